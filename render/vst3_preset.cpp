/*
 * Reads and writes the effect's settings as a VST 3 preset: a 48-byte header, the chunks, then a
 * list saying where each chunk lies. Parsing goes from the header to the list to the first "Comp"
 * entry and hands that chunk to readBypassedState(); each offset is checked against the file's
 * size before it is followed. Writing lays down the same parts in file order with a single chunk.
 * Parsing failures are thrown as std::runtime_error naming the preset.
 */
#include "vst3_preset.h"

#include <strings.h>
#include <cstring>
#include <stdexcept>

#include "state_chunk.h"

namespace velostra::render {
namespace {

constexpr size_t kHeaderBytes = 48;                  // 'VST3', version, class ID text, offset of the list
constexpr size_t kEntryBytes = 20;                   // chunk ID, offset, size
constexpr uint32_t kMostEntries = 128;               // as hosts read the list
constexpr size_t kStateBytes = kBypassedStateBytes;  // the VST 2's chunk and the bypass

// Does no bounds check: callers make sure that at + bytes lies within the vector. It starts at the
// last byte, the most significant, so 30 00 reads as 0x30, or 48.
uint64_t little(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[at + k];
    return v;
}

void putLittle(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Writes neither terminator nor padding, so the text's own length fixes where the next field
// falls.
void putText(std::vector<uint8_t>& b, const char* text) {
    for (; *text; ++text) b.push_back(static_cast<uint8_t>(*text));
}

}  // namespace

bool isVst3Preset(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "VST3", 4) == 0;
}

PresetValues parseVst3Preset(const std::vector<uint8_t>& bytes, const std::string& name) {
    // Always throws; the return type only lets callers write "return fail(...)" in a function that
    // returns values.
    auto fail = [&](const std::string& why) -> PresetValues { throw std::runtime_error("'" + name + "' " + why); };
    if (!isVst3Preset(bytes)) return fail("is not a VST 3 preset (it does not start with 'VST3')");
    if (bytes.size() < kHeaderBytes) return fail("is cut short: it ends at byte " + std::to_string(bytes.size()));
    const std::string cid(reinterpret_cast<const char*>(bytes.data()) + 8, 32);
    if (strcasecmp(cid.c_str(), kVelostraVst3Class) != 0) {
        return fail("is a preset of the class " + cid + ", not of Velostra (" + kVelostraVst3Class + ")");
    }
    const uint64_t list = little(bytes, 40, 8);
    // The order matters: list > size is ruled out before the subtraction, which is unsigned and
    // would wrap. The 8 bytes are the "List" tag and the entry count.
    if (list < kHeaderBytes || list > bytes.size() || bytes.size() - list < 8 ||
        std::memcmp(bytes.data() + list, "List", 4) != 0) {
        return fail("has no list of its chunks where its header says");
    }
    const auto entries = static_cast<uint32_t>(little(bytes, list + 4, 4));
    // Dividing the space left avoids a product that could overflow: 50 bytes hold 2 entries of 20,
    // so a count of 3 is refused.
    if (entries > kMostEntries || (bytes.size() - list - 8) / kEntryBytes < entries) {
        return fail("has a list of chunks that does not fit in it");
    }
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = list + 8 + e * kEntryBytes;
        if (std::memcmp(bytes.data() + at, "Comp", 4) != 0) continue;
        const uint64_t offset = little(bytes, at + 4, 8), size = little(bytes, at + 12, 8);
        if (offset > bytes.size() || size > bytes.size() - offset) return fail("has a state that does not fit in it");
        float values[kNumParameters];
        bool bypassed = false;  // the renderer renders the effect whatever the host's switch was
        if (!readBypassedState(bytes.data() + offset, static_cast<int64_t>(size), values, bypassed)) {
            return fail("holds no state of Velostra");
        }
        PresetValues p;
        for (int i = 0; i < kNumParameters; ++i) p[i] = values[i];
        return p;
    }
    return fail("holds no state of the processor");
}

std::vector<uint8_t> makeVst3Preset(const PresetValues& values) {
    std::vector<uint8_t> out;
    putText(out, "VST3");
    putLittle(out, 1, 4);
    putText(out, kVelostraVst3Class);
    // The list's offset is written before the state exists, so the state must fill exactly
    // kStateBytes.
    putLittle(out, kHeaderBytes + kStateBytes, 8);
    unsigned char state[kStateBytes];
    writeBypassedState(ParameterSet(values), false, state);  // not bypassed
    out.insert(out.end(), state, state + kStateBytes);
    putText(out, "List");
    putLittle(out, 1, 4);
    putText(out, "Comp");
    putLittle(out, kHeaderBytes, 8);
    putLittle(out, kStateBytes, 8);
    return out;
}

}  // namespace velostra::render
