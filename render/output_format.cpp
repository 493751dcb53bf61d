/*
 * Turns an output path, the input's format and the user's --encoding into a libsndfile container
 * and sample encoding, or into an error message for the user. The container has to be settled
 * first, since chooseEncoding tests its candidates against it. Apart from MP3, libsndfile's format
 * check decides what a container can hold, and separate lists of rates cover the lossy codecs. The
 * order of the table entries matters: it sets which match wins and how names are listed in
 * messages.
 */
#include "output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace velostra::render {
namespace {

struct Container {
    const char* extension;
    int format;
};

const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"rf64", SF_FORMAT_RF64}, {"w64", SF_FORMAT_W64},  {"flac", SF_FORMAT_FLAC},
    {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},  {"caf", SF_FORMAT_CAF},  {"ogg", SF_FORMAT_OGG},
    {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},    {"mp3", SF_FORMAT_MPEG},
};

// pcm8 is signed in most containers, unsigned in WAV.
const Encoding kEncodings[] = {
    {"pcm8", SF_FORMAT_PCM_S8, 8},   {"pcm8", SF_FORMAT_PCM_U8, 8},   {"pcm16", SF_FORMAT_PCM_16, 16},
    {"pcm24", SF_FORMAT_PCM_24, 24}, {"pcm32", SF_FORMAT_PCM_32, 32}, {"float", SF_FORMAT_FLOAT, 0},
    {"double", SF_FORMAT_DOUBLE, 0}, {"ulaw", SF_FORMAT_ULAW, 0},     {"alaw", SF_FORMAT_ALAW, 0},
    {"vorbis", SF_FORMAT_VORBIS, 0}, {"opus", SF_FORMAT_OPUS, 0},
};
// An MP3 file's one encoding, chosen by its extension alone.
const Encoding kMp3 = {"mp3", SF_FORMAT_MPEG_LAYER_III, 0};

// Where the input's encoding does not fit, the best each container holds, in this order.
const int kBest[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS, SF_FORMAT_PCM_16};

// The rates the lossy codecs take, which libsndfile's format check does not look at.
bool rateFits(int subtype, int sampleRate, std::string& why) {
    static const int kOpus[] = {8000, 12000, 16000, 24000, 48000};
    static const int kMp3[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // The rates come in as arrays by reference, not as pointers, because std::end needs their
    // differing lengths.
    const auto in = [&](const auto& rates) {
        return std::find(std::begin(rates), std::end(rates), sampleRate) != std::end(rates);
    };
    if (subtype == SF_FORMAT_OPUS && !in(kOpus)) {
        why = "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(sampleRate) +
              ": resample it first (sox IN -r 48000 OUT)";
    } else if (subtype == SF_FORMAT_MPEG_LAYER_III && !in(kMp3)) {
        why = "MP3 takes 8000 to 48000 Hz (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000), not " +
              std::to_string(sampleRate) + ": resample it first (sox IN -r 48000 OUT)";
    }
    // The caller must pass `why` empty: a message left in it from an earlier call would count as a
    // misfit here.
    return why.empty();
}

// Container and subtype occupy separate bits of libsndfile's format word, so OR joins them.
bool holds(int container, int subtype, int channels, int sampleRate) {
    SF_INFO probe{};
    probe.channels = channels;
    probe.samplerate = sampleRate;
    probe.format = container | subtype;
    return sf_format_check(&probe) != 0;
}

}  // namespace

// A name that is only a dot and letters, such as ".wav", counts as having no extension;
// "Take.FLAC" gives ".flac".
std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Through unsigned char, because std::tolower is undefined for the negative values a plain
    // char can have.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The extensions must be given in lower case with their dot, as only the path's side is converted.
bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    const std::string extension = lowerExtension(path);
    return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return extension == e; });
}

int containerForPath(const std::string& path, int inputContainer) {
    // With an error code, a path that cannot be examined does not throw here but goes on to be
    // judged by its extension.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::path(path).has_extension()) {
        return inputContainer;
    }
    std::string extension = lowerExtension(path);
    // A name ending in a bare dot becomes empty here too and is reported as having no extension.
    if (!extension.empty()) extension.erase(0, 1);
    for (const Container& c : kContainers) {
        if (extension == c.extension) return c.format;
    }
    std::string known;
    for (const Container& c : kContainers) known += (known.empty() ? "" : ", ") + std::string(".") + c.extension;
    throw std::runtime_error("'" + path + "' has " +
                             (extension.empty() ? "no extension" : "the extension ." + extension) +
                             ", which names no audio file type this can write (" + known + ")");
}

// Tries in turn the MP3 rule, the encoding asked for, the input's own and the kBest list; an
// encoding that was asked for is never silently replaced by another.
Encoding chooseEncoding(int container, int channels, int sampleRate, int inputSubtype, const std::string& asked) {
    // MP3 needs its own branch: kMp3 is not in kEncodings, so the searches below could not find
    // it.
    if (container == SF_FORMAT_MPEG) {
        if (!asked.empty()) {
            // Even --encoding mp3 ends here, as "mp3" is not among the names in kEncodings.
            if (!isEncodingName(asked))
                throw std::runtime_error("--encoding " + asked + " is none of " + encodingNames());
            throw std::runtime_error("an MP3 file holds MP3 alone: leave out --encoding " + asked);
        }
        // This branch does not call holds, so it must check the channel count itself.
        if (channels > 2) throw std::runtime_error("MP3 holds one or two channels, not " + std::to_string(channels));
        std::string why;
        if (!rateFits(kMp3.subtype, sampleRate, why)) throw std::runtime_error(why);
        return kMp3;
    }
    if (!asked.empty()) {
        for (const Encoding& e : kEncodings) {
            // A refused entry does not end the search, since a name can occur twice: for pcm8 in a
            // WAV the signed entry fails and the unsigned one after it is taken.
            if (asked == e.name && holds(container, e.subtype, channels, sampleRate)) {
                std::string why;
                // Opus asked for at 44100 Hz stops here with the advice to resample.
                if (!rateFits(e.subtype, sampleRate, why)) throw std::runtime_error(why);
                return e;
            }
        }
        if (!isEncodingName(asked)) throw std::runtime_error("--encoding " + asked + " is none of " + encodingNames());
        throw std::runtime_error("this file type cannot hold --encoding " + asked);
    }
    // An input encoding that does not fit is no error, so its message is dropped and the search
    // goes on below.
    for (const Encoding& e : kEncodings) {
        std::string ignored;
        if (e.subtype == inputSubtype && holds(container, e.subtype, channels, sampleRate) &&
            rateFits(e.subtype, sampleRate, ignored))
            return e;
    }
    std::string why;
    // The outer loop runs over kBest so that its order decides, not that of kEncodings. A pcm16
    // input written to Ogg fails the search above, then float and pcm24 here, and becomes Vorbis.
    for (int subtype : kBest) {
        for (const Encoding& e : kEncodings) {
            if (e.subtype == subtype && holds(container, e.subtype, channels, sampleRate) &&
                rateFits(e.subtype, sampleRate, why))
                return e;
        }
    }
    if (!why.empty()) throw std::runtime_error(why);
    throw std::runtime_error("this file type holds none of the encodings this can write at " +
                             std::to_string(sampleRate) + " Hz with " + std::to_string(channels) + " channels");
}

bool isEncodingName(const std::string& name) {
    for (const Encoding& e : kEncodings) {
        if (name == e.name) return true;
    }
    return false;
}

std::string encodingNames() {
    std::string names, previous;  // pcm8 has two entries
    for (const Encoding& e : kEncodings) {
        // Only neighbours are compared, so entries that share a name must stay next to each other
        // in kEncodings.
        if (e.name != previous) names += (names.empty() ? "" : ", ") + std::string(e.name);
        previous = e.name;
    }
    return names;
}

}  // namespace velostra::render
