// Preset files of any content: a file is refused with a message or gives four values in 0..1,
// which save and load again unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "preset_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int program = data[0] % 4;  // the bank's current one, or one of the first three
    const std::vector<uint8_t> bytes(data + 1, data + size);
    velostra::render::PresetValues values;
    try {
        values = velostra::render::parsePreset(bytes, program, "fuzz.fxp");
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (float v : values) {
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    }
    if (velostra::render::parsePreset(velostra::render::makePreset(values, "again"), 0, "again.fxp") != values)
        std::abort();
    return 0;
}
