#include "preset_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host_values.h"
#include "output_file.h"
#include "state_chunk.h"
#include "vst3_preset.h"

namespace velostra::render {
namespace {

constexpr size_t kProgramNameBytes = 28;
constexpr size_t kBankFutureBytes = 124;
constexpr long long kLargestPresetBytes = 1 << 20;

std::string fourCharCode(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return "'" + text + "'";
}

// Reads a file's fields, never past its end; every field is big-endian.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, const std::string& name) : bytes_(bytes), name_(name) {}

    size_t at() const { return at_; }
    void skip(size_t n) {
        need(n);
        at_ += n;
    }
    uint32_t word() {
        need(4);
        const uint32_t v = (uint32_t{bytes_[at_]} << 24) | (uint32_t{bytes_[at_ + 1]} << 16) |
                           (uint32_t{bytes_[at_ + 2]} << 8) | uint32_t{bytes_[at_ + 3]};
        at_ += 4;
        return v;
    }
    float bigEndianFloat() {
        const uint32_t bits = word();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // The plug-in's chunk holds its floats in the x86 order.
    float littleEndianFloat() {
        need(4);
        const uint32_t bits = uint32_t{bytes_[at_]} | (uint32_t{bytes_[at_ + 1]} << 8) |
                              (uint32_t{bytes_[at_ + 2]} << 16) | (uint32_t{bytes_[at_ + 3]} << 24);
        at_ += 4;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    [[noreturn]] void fail(const std::string& why) const { throw std::runtime_error("'" + name_ + "' " + why); }

private:
    void need(size_t n) const {
        if (bytes_.size() - at_ < n) fail("is cut short: it ends at byte " + std::to_string(bytes_.size()));
    }

    const std::vector<uint8_t>& bytes_;
    const std::string& name_;
    size_t at_ = 0;
};

constexpr uint32_t code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint8_t(c[3]);
}

// The values as the plug-in restores them from its chunk: clamped to 0..1. A file with a value
// that the plug-in would not take as a setting is refused, as the plug-in refuses such a chunk.
PresetValues fromValues(const float (&values)[kNumParameters], const Reader& r) {
    PresetValues p;
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isPlausibleSetting(values[i])) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", values[i]);
            r.fail("holds no setting for " + std::string(kParameters[i].name) + " (" + value + ")");
        }
        p[i] = std::clamp(values[i], 0.0f, 1.0f);
    }
    return p;
}

struct Header {
    uint32_t kind;  // FxCk, FPCh, FxBk or FBCh
    size_t end;     // where the record ends by its own count, within the file
};

Header header(Reader& r, size_t fileSize) {
    const size_t start = r.at();
    const uint32_t magic = r.word();
    if (magic != code("CcnK")) r.fail("is not a VST preset (it starts with " + fourCharCode(magic) + ", not 'CcnK')");
    const uint32_t byteSize = r.word();
    const uint32_t kind = r.word();
    if (kind != code("FxCk") && kind != code("FPCh") && kind != code("FxBk") && kind != code("FBCh")) {
        r.fail("is a VST file of the unknown kind " + fourCharCode(kind));
    }
    r.word();  // format version
    const uint32_t id = r.word();
    if (static_cast<int32_t>(id) != kVelostraId) {
        r.fail("is a preset of the plug-in " + fourCharCode(id) + ", not of Velostra (" + fourCharCode(kVelostraId) +
               ")");
    }
    r.word();  // the plug-in's version
    // Hosts are known to write a wrong size; only a program inside a bank needs it to find the next.
    const size_t claimed = start + 8 + static_cast<size_t>(byteSize);
    return {kind, std::min(claimed, fileSize)};
}

PresetValues values(Reader& r, uint32_t kind) {
    float v[kNumParameters];
    const PresetValues defaults = ParameterSet::defaults();
    std::copy(defaults.begin(), defaults.end(), v);  // for parameters added since the file was written
    if (kind == code("FxCk")) {                      // a program as a parameter list
        const uint32_t count = r.word();
        if (count < kFirstStateParameters || count > kNumParameters) {
            r.fail("holds " + std::to_string(count) + " parameters; Velostra has " + std::to_string(kNumParameters));
        }
        r.skip(kProgramNameBytes);
        for (uint32_t i = 0; i < count; ++i) v[i] = r.bigEndianFloat();
        return fromValues(v, r);
    }
    r.word();  // a program chunk's parameter count, or a bank chunk's program count
    r.skip(kind == code("FPCh") ? kProgramNameBytes : 4 + kBankFutureBytes);
    const uint32_t size = r.word();
    if (size < kFirstStateBytes) {
        r.fail("holds a chunk of " + std::to_string(size) + " bytes; Velostra's has " +
               std::to_string(kStateChunkBytes));
    }
    const size_t start = r.at();
    for (int i = 0; i < kNumParameters && stateOffsetOf(i) + 4 <= size; ++i) {
        r.skip(start + stateOffsetOf(i) - r.at());
        v[i] = r.littleEndianFloat();
    }
    r.skip(start + size - r.at());  // the whole chunk lies inside the file
    return fromValues(v, r);
}

}  // namespace

PresetValues parsePreset(const std::vector<uint8_t>& bytes, int program, const std::string& name) {
    Reader r(bytes, name);
    if (isVst3Preset(bytes)) {
        if (program > 1) r.fail("is a VST 3 preset of one state: --program " + std::to_string(program) + " has none");
        return parseVst3Preset(bytes, name);
    }
    const Header top = header(r, bytes.size());
    if (top.kind == code("FxCk") || top.kind == code("FPCh")) {
        if (program > 1)
            r.fail("is one program, not a bank: --program " + std::to_string(program) + " has none to pick");
        return values(r, top.kind);
    }
    if (top.kind == code("FBCh")) {  // the bank chunk of a plug-in with one set of values
        if (program > 1)
            r.fail("is a bank of one program, the plug-in's; --program " + std::to_string(program) +
                   " has none to pick");
        return values(r, top.kind);
    }
    const uint32_t programs = r.word();
    const uint32_t current = r.word();  // version 2; 0 in version 1
    r.skip(kBankFutureBytes);
    const uint32_t wanted = program >= 1 ? static_cast<uint32_t>(program - 1) : current;
    if (wanted >= programs) {
        r.fail("is a bank of " + std::to_string(programs) + " programs; there is no program " +
               std::to_string(wanted + 1));
    }
    for (uint32_t i = 0;; ++i) {
        const size_t start = r.at();
        const Header record = header(r, bytes.size());
        if (record.kind != code("FxCk") && record.kind != code("FPCh")) r.fail("holds a bank inside a bank");
        if (i == wanted) return values(r, record.kind);
        if (record.end <= start + 8) r.fail("has a program with no size");
        r.skip(record.end - r.at());
    }
}

PresetValues readPreset(const std::string& path, int program) {
    // A program is a few dozen bytes and a bank of many a few kilobytes: a device, a pipe or a
    // file of gigabytes is no preset, and is not read until memory runs out.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot read the preset '" + path + "': " + std::strerror(errno) +
                                 " (a preset is a file: .fxp, .fxb or .vstpreset; the LV2's factory presets are "
                                 "not files, give their settings as options)");
    }
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("the preset '" + path + "' is not a regular file");
    if (st.st_size > kLargestPresetBytes) {
        throw std::runtime_error("'" + path + "' is " + std::to_string(st.st_size) +
                                 " bytes, too large for a preset (at most " + std::to_string(kLargestPresetBytes) +
                                 ")");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the preset '" + path + "'");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));  // what is there, if the file shrank since
    return parsePreset(bytes, program, path);
}

std::vector<uint8_t> makePreset(const PresetValues& values, const std::string& programName) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    word(code("CcnK"));
    word(0);  // the size, once known
    word(code("FPCh"));
    word(1);
    word(static_cast<uint32_t>(kVelostraId));
    word(1);  // the plug-in's version
    word(kNumParameters);
    std::string name = programName.substr(0, kProgramNameBytes - 1);
    name.resize(kProgramNameBytes, '\0');
    out.insert(out.end(), name.begin(), name.end());
    word(kStateChunkBytes);
    unsigned char chunk[kStateChunkBytes];
    writeStateChunk(ParameterSet(values), chunk);
    out.insert(out.end(), chunk, chunk + kStateChunkBytes);
    const uint32_t size = static_cast<uint32_t>(out.size() - 8);
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(size >> (24 - 8 * k));
    return out;
}

void writePreset(const std::string& path, const PresetValues& values) {
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    const bool vst3 = path.size() > 10 && strcasecmp(path.c_str() + path.size() - 10, ".vstpreset") == 0;
    const std::vector<uint8_t> bytes = vst3 ? makeVst3Preset(values) : makePreset(values, name);
    OutputFile file(path);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.descriptor(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write the preset '" + path + "'");
        done += static_cast<size_t>(n);
    }
    file.commit();
}

}  // namespace velostra::render
