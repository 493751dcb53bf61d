#pragma once

// VST 3 preset files (.vstpreset) of Velostra: a header naming the plug-in's class, the
// processor's state (the VST 2's chunk and the bypass) as the 'Comp' chunk, and a list of chunks.
// All integers little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "preset_file.h"

namespace velostra::render {

// The class ID of the VST 3, as the file names it.
constexpr const char* kVelostraVst3Class = "565354766C726176656C6F7374726100";

bool isVst3Preset(const std::vector<uint8_t>& bytes);

// The four values of the state the file holds, clamped to 0..1 as the plug-in restores them; the
// bypass is not a setting of the sound and is left out. Throws std::runtime_error saying what is
// wrong; `name` names the file in messages.
PresetValues parseVst3Preset(const std::vector<uint8_t>& bytes, const std::string& name);

// A preset of these values, not bypassed.
std::vector<uint8_t> makeVst3Preset(const PresetValues& values);

}  // namespace velostra::render
