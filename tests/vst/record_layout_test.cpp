// The host's view of the effect record against the published layout, for the pointer size this
// test is built with (the suite runs as a 64-bit and as a 32-bit program).
#include <gtest/gtest.h>

#include <cstddef>

#include "aeffect.h"

// Compares the offsets the compiler gives AEffect with fixed numbers for both pointer sizes, so a
// changed packing, type or field order shows up under the field's name.
TEST(RecordLayout, SizeAndFieldOffsets) {
    constexpr bool k64 = sizeof(void*) == 8;
    const struct {
        const char* field;
        // Pointers take 4 or 8 bytes and are aligned to their size: with 64 bits, flags ends at 60
        // but resvd1 starts at 64, leaving 4 bytes of padding.
        size_t offset, at32, at64;
    } fields[] = {
        {"magic", offsetof(AEffect, magic), 0, 0},
        {"dispatcher", offsetof(AEffect, dispatcher), 4, 8},
        {"process", offsetof(AEffect, process), 8, 16},
        {"setParameter", offsetof(AEffect, setParameter), 12, 24},
        {"getParameter", offsetof(AEffect, getParameter), 16, 32},
        {"numPrograms", offsetof(AEffect, numPrograms), 20, 40},
        {"numParams", offsetof(AEffect, numParams), 24, 44},
        {"numInputs", offsetof(AEffect, numInputs), 28, 48},
        {"numOutputs", offsetof(AEffect, numOutputs), 32, 52},
        {"flags", offsetof(AEffect, flags), 36, 56},
        {"resvd1", offsetof(AEffect, resvd1), 40, 64},
        {"resvd2", offsetof(AEffect, resvd2), 44, 72},
        {"initialDelay", offsetof(AEffect, initialDelay), 48, 80},
        {"realQualities", offsetof(AEffect, realQualities), 52, 84},
        {"offQualities", offsetof(AEffect, offQualities), 56, 88},
        {"ioRatio", offsetof(AEffect, ioRatio), 60, 92},
        {"object", offsetof(AEffect, object), 64, 96},
        {"user", offsetof(AEffect, user), 68, 104},
        {"uniqueID", offsetof(AEffect, uniqueID), 72, 112},
        {"version", offsetof(AEffect, version), 76, 116},
        {"processReplacing", offsetof(AEffect, processReplacing), 80, 120},
        {"processDoubleReplacing", offsetof(AEffect, processDoubleReplacing), 84, 128},
        {"future", offsetof(AEffect, future), 88, 136},
    };
    for (const auto& f : fields) EXPECT_EQ(f.offset, k64 ? f.at64 : f.at32) << f.field;
    // The total also fixes the length of `future`, which the offsets cannot show: 192 - 136 and
    // 144 - 88 both leave 56 bytes.
    EXPECT_EQ(sizeof(AEffect), k64 ? 192u : 144u);
    // VstIntPtr carries addresses through the dispatcher, so it must be as wide as a pointer.
    EXPECT_EQ(sizeof(VstIntPtr), sizeof(void*));
    EXPECT_EQ(kEffectMagic, 0x56737450);
}
