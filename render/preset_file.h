#pragma once

// Preset files for Velostra: a VST 2 program (.fxp) or bank (.fxb) as hosts save them for a
// plug-in whose programs are chunks, the chunk being the plug-in's 16 bytes (four floats in the
// x86 order, little-endian), and a VST 3 preset (.vstpreset, vst3_preset.h). Readers also take the
// parameter-list forms other hosts write.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "parameter_set.h"

namespace velostra::render {

constexpr int32_t kVelostraId = 0x766C7261;  // 'vlra'

// The plug-in's 0..1 values, in parameter order.
using PresetValues = ParameterSet::Values;

// The parameter values a preset holds, clamped to 0..1 as the plug-in clamps a restored
// chunk. `program` picks a program of a bank of programs, from 1; 0 takes the bank's current
// one. Throws std::runtime_error saying what is wrong: not a preset, another plug-in's, cut
// short, values that are not numbers. `name` names the file in messages.
PresetValues parsePreset(const std::vector<uint8_t>& bytes, int program, const std::string& name);
PresetValues readPreset(const std::string& path, int program);

// A program file with the chunk of these values; writePreset writes a VST 3 preset instead when
// the path ends in .vstpreset.
std::vector<uint8_t> makePreset(const PresetValues& values, const std::string& programName);
void writePreset(const std::string& path, const PresetValues& values);

}  // namespace velostra::render
