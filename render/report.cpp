/*
 * Turns a finished FileReport, with the RenderSettings it was rendered under, into strings: a text
 * line, a JSON line and three optional warnings. A failed report ends early in both forms, with
 * its error and before any setting or level is read. Otherwise the meter decides which levels
 * appear: the text leaves out or explains what was not measured, while the JSON keeps the key and
 * gives null. JSON strings pass through quoted() and fractional figures through number(), which
 * keep the line parsable. The functions share no state and can be called in any order.
 */
#include "report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host_values.h"
#include "loudness.h"

namespace velostra::render {
namespace {

// For the text lines only: reportJson gives null for the demo and leaves "-" as it is, so scripts
// need not match these words.
std::string inputName(const FileReport& r) {
    return r.input.empty() ? "the demo" : r.input == "-" ? "standard input" : r.input;
}

// Takes a linear magnitude, full scale being 1: 0.5 gives "-6.02" and 1 gives "0.00". Zero is
// caught first because its logarithm is not finite.
std::string decibels(double peak) {
    if (peak <= 0.0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(peak));
    return text;
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are none.
size_t utf8Sequence(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    // The lead byte's top bits give the length. A continuation byte (10xxxxxx) matches no case and
    // gets 0, so a sequence cannot start in its middle.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    // The size is checked before any continuation byte is read; a sequence cut off by the end of
    // the string counts as malformed.
    if (length == 0 || i + length > s.size()) return 0;
    // The mask keeps the lead's payload bits: five for length 2, four for 3, three for 4. Each
    // further byte adds six. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 is 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes. C0 AF decodes to 0x2F,
    // below 0x80, and is refused as overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;  // overlong, beyond, surrogate
    return length;
}

// A string as JSON writes it. File names are bytes, not always UTF-8: each byte that belongs to no
// well-formed sequence becomes U+FFFD, so that every line is valid UTF-8 JSON.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t length = utf8Sequence(s, i);
        // Only one byte is skipped, so a good sequence right after a stray byte is still found.
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else {
            // The whole sequence is copied at once; advancing by one byte would land on a
            // continuation byte and take it for malformed.
            out.append(s, i, length);
            i += length;
        }
    }
    return out + "\"";
}

// A parameter's key is its symbol, but where the report has a field of that name: "output" names
// the output file, so Output is "output_level".
std::string reportKey(int index) {
    const std::string symbol = kParameters[index].symbol;
    return symbol == "output" ? "output_level" : symbol;
}

// JSON has no NaN or infinity: a figure that is none is null.
std::string number(double v) {
    // Callers rely on this: they pass NAN for a figure that was not measured, and the -inf of a
    // silent peak comes out as null too.
    if (!std::isfinite(v)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string reportText(const FileReport& r, const RenderSettings& s) {
    if (!r.ok) return inputName(r) + ": " + r.error;
    const ParameterSet p(s.parameters);
    std::string levels = "peak " + decibels(r.peak) + " dBFS, true peak " + decibels(r.truePeak) + " dBTP";
    // The meter is asked before loudnessMeasured, which is false for a peak-only run as well; the
    // other way round, that run would be blamed on the sample rate. Silence matches no branch,
    // since its loudness is -inf, and shows its peaks alone.
    if (r.meter == Meter::kOff) {
        levels = "levels not measured (--meter off)";
    } else if (r.meter == Meter::kPeak) {
        levels += ", loudness not measured (--meter peak)";
    } else if (!r.loudnessMeasured) {
        levels += ", loudness not measured (below " + std::to_string(kLowestLoudnessRate) + " Hz)";
    } else if (std::isfinite(r.loudnessLufs)) {
        char loudness[64];
        std::snprintf(loudness, sizeof loudness, ", loudness %.1f LUFS, range %.1f LU", r.loudnessLufs,
                      r.loudnessRangeLu);
        levels += loudness;
    }
    if (r.atFullScale) levels += "; " + std::to_string(r.atFullScale) + " samples reached full scale";
    if (r.clipped) levels += "; " + std::to_string(r.clipped) + " samples clipped to full scale";
    char line[768];
    // Stays empty at 0 dB, so the line mentions a gain only when one was applied; the sign is
    // always printed, as in "+3.00 dB".
    char gain[48] = "";
    if (r.gainDb != 0.0) {
        std::snprintf(gain, sizeof gain, ", gain %+.2f dB%s", r.gainDb,
                      r.gainCappedByTruePeak ? " (held to the true peak)" : "");
    }
    std::snprintf(line, sizeof line, "%s -> %s: %s at %d Hz, %d-bit path%s, %s%s; %s; %.2f s", inputName(r).c_str(),
                  r.output.c_str(), describeShown(p).c_str(), r.sampleRate, s.precision, gain, r.encoding.c_str(),
                  r.dithered ? " with TPDF dither" : "", levels.c_str(), r.seconds);
    return line;
}

std::string droppedWarning(const FileReport& r) {
    if (r.droppedMetadata.empty()) return {};
    std::string names;
    for (const std::string& d : r.droppedMetadata) names += (names.empty() ? "" : ", ") + d;
    return "'" + r.output + "' cannot hold the input's " + names + "; dropped";
}

std::string clippedWarning(const FileReport& r) {
    if (!r.ok || r.clipped == 0) return {};
    std::string clipped = "'" + r.output + "': " + std::to_string(r.clipped) + " samples clipped to full scale";
    // Without a meter there is no true peak to quote, but the count of clipped samples still
    // stands.
    if (r.meter == Meter::kOff) return clipped;
    return clipped + "; the true peak is " + decibels(r.truePeak) + " dBTP";
}

std::string truncatedWarning(const FileReport& r) {
    if (!r.truncated) return {};
    return inputName(r) + " is cut short: its header promises " + std::to_string(r.promisedFrames) + " frames, " +
           std::to_string(r.frames) + " are there; those were rendered";
}

std::string reportJson(const FileReport& r, const RenderSettings& s) {
    std::string json = "{\"input\":" + (r.input.empty() ? std::string("null") : quoted(r.input)) +
                       ",\"output\":" + quoted(r.output) + ",\"ok\":" + (r.ok ? "true" : "false");
    if (!r.ok) return json + ",\"error\":" + quoted(r.error) + "}";
    // The parameters become top-level keys beside the report's own, which is why reportKey() must
    // keep them from colliding. The values are those a host would display, not the stored 0..1
    // ones.
    for (int i = 0; i < kNumParameters; ++i)
        json += ",\"" + reportKey(i) + "\":" + number(displayedValue(i, s.parameters[i]));
    json += ",\"sample_rate\":" + std::to_string(r.sampleRate) + ",\"frames\":" + std::to_string(r.frames) +
            ",\"truncated\":" + (r.truncated ? "true" : "false") + ",\"precision\":" + std::to_string(s.precision) +
            ",\"gain_db\":" + number(r.gainDb) +
            ",\"gain_held_to_true_peak\":" + (r.gainCappedByTruePeak ? "true" : "false") +
            ",\"encoding\":" + quoted(r.encoding) + ",\"dither\":" + (r.dithered ? "true" : "false") +
            ",\"meter\":" + quoted(meterName(r.meter)) +
            ",\"peak_dbfs\":" + number(r.meter == Meter::kOff ? NAN : 20.0 * std::log10(r.peak)) +
            ",\"true_peak_dbtp\":" + number(20.0 * std::log10(r.truePeak)) +
            ",\"loudness_lufs\":" + number(r.loudnessMeasured ? r.loudnessLufs : NAN) +
            ",\"loudness_range_lu\":" + number(r.loudnessMeasured ? r.loudnessRangeLu : NAN) +
            ",\"at_full_scale\":" + (r.meter == Meter::kOff ? std::string("null") : std::to_string(r.atFullScale)) +
            ",\"clipped\":" + std::to_string(r.clipped) + ",\"dropped_metadata\":[" +
            [&] {
                // Builds the array's contents in place; with nothing dropped it is empty and the
                // array reads [].
                std::string list;
                for (const std::string& d : r.droppedMetadata) list += (list.empty() ? "" : ",") + quoted(d);
                return list;
            }() +
            "],\"seconds\":" + number(r.seconds) + "}";
    return json;
}

}  // namespace velostra::render
