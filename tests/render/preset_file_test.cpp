// VST 2 preset files: what a host saves for the plug-in comes back as the plug-in's parameters,
// what the renderer saves the plug-in restores, and a file that is not one of ours changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "preset_file.h"
#include "vst3_preset.h"
#include "vst_host.h"

using velostra::render::makePreset;
using velostra::render::parsePreset;
using velostra::render::PresetValues;

namespace {

// Files laid out field by field as hosts write them: big-endian words, the chunk as the plug-in
// gave it.
struct Bytes {
    std::vector<uint8_t> b;
    // Shifts instead of copying memory, so the order of the bytes does not depend on the machine:
    // word(4) appends 00 00 00 04.
    Bytes& word(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
        return *this;
    }
    // Takes four ASCII characters and puts the first in the top byte, so that word() writes them
    // in reading order: "CcnK" becomes 43 63 6E 4B.
    Bytes& text(const char* s) { return word(static_cast<uint32_t>(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3]); }
    // Passes on the bit pattern, not a converted number, so 1.0f gives 3F 80 00 00 and a NaN or an
    // infinity reaches the file as it is.
    Bytes& floatBigEndian(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return word(v);
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // At most 27 bytes are copied into the 28, so the field ends in a zero however long the name
    // is; "Take" is followed by 24 zeros.
    Bytes& name(const std::string& s) {
        std::vector<uint8_t> field(28, 0);
        std::memcpy(field.data(), s.data(), std::min<size_t>(s.size(), 27));
        return raw(field);
    }
    // Writes byteSize: everything after the first two words.
    std::vector<uint8_t> done() {
        // Needs the first two words to be there already, or the unsigned subtraction wraps. A
        // program with a 16-byte chunk is 76 bytes long, so it states 68.
        const uint32_t size = static_cast<uint32_t>(b.size() - 8);
        // Overwrites the second word, which the builders below write as 0 to hold the place until
        // the length is known.
        for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(size >> (24 - 8 * k));
        return b;
    }
};

constexpr uint32_t kId = 0x766C7261;  // 'vlra'

// The order the values have inside a chunk, the reverse of the words around it: 1.0f becomes 00 00
// 80 3F here and 3F 80 00 00 in a parameter list.
std::vector<uint8_t> littleEndianChunk(const PresetValues& v) {
    std::vector<uint8_t> c;
    for (float f : v) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int shift = 0; shift < 32; shift += 8) c.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return c;
}

// The header takes 60 bytes, the last four of them the chunk's length. The id can be changed so
// that a test can make a well-formed preset of another plug-in.
std::vector<uint8_t> programChunkFile(const std::vector<uint8_t>& chunk, uint32_t id = kId,
                                      const std::string& name = "Take") {
    return Bytes{}
        .text("CcnK")
        .word(0)
        .text("FPCh")
        .word(1)
        .word(id)
        .word(1)
        .word(4)
        .name(name)
        .word(static_cast<uint32_t>(chunk.size()))
        .raw(chunk)
        .done();
}

// The values follow the name directly, with no length before them: 56 bytes of header and four
// floats make 72.
std::vector<uint8_t> programListFile(const PresetValues& v, const std::string& name = "Take") {
    Bytes f;
    f.text("CcnK").word(0).text("FxCk").word(1).word(kId).word(1).word(4).name(name);
    for (float x : v) f.floatBigEndian(x);
    return f.done();
}

std::vector<uint8_t> bankChunkFile(const std::vector<uint8_t>& chunk) {
    return Bytes{}
        .text("CcnK")
        .word(0)
        .text("FBCh")
        .word(2)
        .word(kId)
        .word(1)
        .word(1)
        .word(0)
        .zeros(124)
        .word(static_cast<uint32_t>(chunk.size()))
        .raw(chunk)
        .done();
}

// Each program is a complete file with its own 'CcnK' and byteSize, so lists and chunks can be
// mixed in one bank. current counts from 0, unlike the program number given to parsePreset.
std::vector<uint8_t> bankOfPrograms(const std::vector<std::vector<uint8_t>>& programs, uint32_t current) {
    Bytes f;
    f.text("CcnK")
        .word(0)
        .text("FxBk")
        .word(2)
        .word(kId)
        .word(1)
        .word(static_cast<uint32_t>(programs.size()))
        .word(current)
        .zeros(124);
    for (const auto& p : programs) f.raw(p);
    return f.done();
}

// Gives the message of the refusal, or an empty string if the preset was accepted, in which a
// search for the expected words then fails. Another type of exception is not caught and fails the
// test by itself.
std::string refusal(const std::vector<uint8_t>& bytes, int program = 0) {
    try {
        parsePreset(bytes, program, "take.fxp");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The plug-in is loaded once for the suite and shared by its tests. Each test's Effect is a local
// made from the library, so it is gone before the library is reset.
class PresetThroughPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = std::make_unique<vsthost::PluginLibrary>(VELOSTRA_VST_PLUGIN); }
    static void TearDownTestSuite() { library.reset(); }
    static inline std::unique_ptr<vsthost::PluginLibrary> library;
};

// Both ends of the range, decimals that a float cannot hold exactly, and 1e-30, tiny but still a
// normal float: a detour through text or a rounding on the way would show in the exact
// comparisons.
const PresetValues kSettings[] = {{0.7f, 0.3f, 0.55f, 0.9f},
                                  {0.0f, 1.0f, 0.0f, 1.0f},
                                  {0.2f, 0.0f, 1.0f, 0.0f},
                                  {0.123456789f, 0.987654321f, 1e-30f, 0.5f}};

}  // namespace

// A host saves what the plug-in's getChunk gives, as a program or as a bank; the same four values
// come out, bit for bit.
TEST_F(PresetThroughPlugin, ChunksAHostSavesGiveThePluginsParameters) {
    for (const PresetValues& v : kSettings) {
        vsthost::Effect effect(*library);
        for (int i = 0; i < 4; ++i) effect.setParameter(i, v[i]);
        EXPECT_EQ(parsePreset(programChunkFile(effect.chunk(true)), 0, "take.fxp"), v);
        EXPECT_EQ(parsePreset(bankChunkFile(effect.chunk(false)), 0, "take.fxb"), v);
    }
}

// What the renderer saves, a host hands to the plug-in's setChunk: the plug-in then holds the values.
TEST_F(PresetThroughPlugin, SavedPresetsRestoreThePlugin) {
    for (const PresetValues& v : kSettings) {
        const std::vector<uint8_t> file = makePreset(v, "Bright");
        // Taken with .b and not done(), since the size must count the 16 bytes of values that are
        // not in this header: 68, where done() would write 52.
        const std::vector<uint8_t> header = Bytes{}
                                                .text("CcnK")
                                                .word(static_cast<uint32_t>(file.size() - 8))
                                                .text("FPCh")
                                                .word(1)
                                                .word(kId)
                                                .word(1)
                                                .word(4)
                                                .name("Bright")
                                                .word(16)
                                                .b;
        // Has to stop the test on failure: the comparison below and setChunk both read the file up
        // to this length.
        ASSERT_EQ(file.size(), header.size() + 16);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));

        vsthost::Effect effect(*library);
        effect.setChunk(file.data() + header.size(), 16, true);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(effect.getParameter(i), v[i]) << i;
        EXPECT_EQ(parsePreset(file, 0, "bright.fxp"), v);
    }
}

// Parameter lists as some hosts write them, banks of several programs, and the plug-in's clamp.
TEST(PresetFile, ProgramListsBanksAndClamping) {
    const PresetValues a{0.1f, 0.2f, 0.3f, 0.4f}, b{0.5f, 0.6f, 0.7f, 0.8f}, c{0.9f, 1.0f, 0.0f, 0.25f};
    EXPECT_EQ(parsePreset(programListFile(a), 0, "a.fxp"), a);
    // Three programs of both kinds with index 1 current. Asking for program 0 means the current
    // one, here b, while 1 and 3 count from one and give a and c.
    const auto bank =
        bankOfPrograms({programListFile(a), programChunkFile(littleEndianChunk(b)), programListFile(c)}, 1);
    EXPECT_EQ(parsePreset(bank, 0, "bank.fxb"), b) << "the bank's current program";
    EXPECT_EQ(parsePreset(bank, 1, "bank.fxb"), a);
    EXPECT_EQ(parsePreset(bank, 3, "bank.fxb"), c);
    EXPECT_EQ(parsePreset(programListFile({1.5f, -0.5f, 2.0f, -3.0f}), 0, "loud.fxp"),
              (PresetValues{1.0f, 0.0f, 1.0f, 0.0f}));
    // Some hosts write a longer chunk than the plug-in's; the four values lead it.
    std::vector<uint8_t> longer = littleEndianChunk(a);
    // 24 bytes of filler after the 16 that count.
    longer.resize(40, 0xAB);
    EXPECT_EQ(parsePreset(programChunkFile(longer), 0, "a.fxp"), a);
}

// Each refusal names what is wrong.
TEST(PresetFile, RefusesWhatIsNotOneOfOurs) {
    const PresetValues v{0.1f, 0.2f, 0.3f, 0.4f};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Only the first four bytes change, so the refusal can come from nothing but the opening mark.
    std::vector<uint8_t> riff = programListFile(v);
    std::memcpy(riff.data(), "RIFF", 4);
    std::vector<uint8_t> shortChunk = programChunkFile({1, 2, 3, 4, 5, 6, 7, 8});
    const auto bank = bankOfPrograms({programListFile(v), programListFile(v)}, 1);  // the second is current
    // A value somewhat out of range is clamped, as 2.0 is above, but 1e30 is refused. In the row
    // with swapped bytes, 3F 80 00 00 read from the low end is 0x0000803F, about 4.6e-41; the two
    // zeros before it read as zero either way, so Output is the first setting named.
    const struct {
        std::vector<uint8_t> bytes;
        int program;
        const char* says;
    } cases[] = {
        {programChunkFile(littleEndianChunk(v), 0x4E6F4566), 0,
         "'take.fxp' is a preset of the plug-in 'NoEf', not of Velostra ('vlra')"},
        {riff, 0, "is not a VST preset (it starts with 'RIFF', not 'CcnK')"},
        {programListFile({0.1f, nan, 0.3f, 0.4f}), 0, "holds no setting for Highpass (nan)"},
        {programChunkFile(littleEndianChunk({0.1f, 0.2f, 0.3f, inf})), 0, "holds no setting for Dry/Wet (inf)"},
        {shortChunk, 0, "holds a chunk of 8 bytes; Velostra's has 16"},
        // The default chunk with its bytes in the big-endian order: Output and Dry/Wet subnormal.
        {programChunkFile({0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0}), 0,
         "holds no setting for Output (4.6"},
        {programListFile({0.1f, 0.2f, 1e30f, 0.4f}), 0, "holds no setting for Output (1e+30)"},
        {bank, 3, "is a bank of 2 programs; there is no program 3"},
        {programListFile(v), 2, "is one program, not a bank"},
        {{}, 0, "is cut short"},
    };
    for (const auto& c : cases) {
        const std::string said = refusal(c.bytes, c.program);
        EXPECT_NE(said.find(c.says), std::string::npos) << "said: '" << said << "', expected: " << c.says;
    }
    // Cut short anywhere, every kind of file is refused rather than read past its end.
    for (const auto& whole :
         {programListFile(v), programChunkFile(littleEndianChunk(v)), bankChunkFile(littleEndianChunk(v)), bank}) {
        // Stops one byte short of the whole file, which is valid. The byteSize in the header still
        // states the full length, so the reader has to check it against the bytes it was given.
        for (size_t size = 0; size < whole.size(); ++size) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_NE(refusal(cut).find("is cut short"), std::string::npos) << size << " of " << whole.size();
        }
    }
}

// VST 3 presets as the format lays them out: 'VST3', version, the class ID as text, the list's
// offset; the processor's state as the 'Comp' chunk; the list of chunks at the end.
namespace {

// The header is 4 + 4 + 32 + 8 = 48 bytes, so cid must have 32 characters or the offsets written
// here are wrong.
std::vector<uint8_t> vst3Preset(const std::vector<uint8_t>& state, const char* cid = "565354766C726176656C6F7374726100",
                                bool withOtherChunk = false) {
    std::vector<uint8_t> b;
    // Writes the low byte first, the opposite of Bytes::word: put(1, 4) appends 01 00 00 00.
    auto put = [&](uint64_t v, int n) {
        for (int k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto text = [&](const char* t) {
        for (; *t; ++t) b.push_back(static_cast<uint8_t>(*t));
    };
    text("VST3");
    put(1, 4);
    text(cid);
    // Five bytes of another chunk move the state from 48 to 53, so a reader that assumes its place
    // instead of looking it up gets the wrong values.
    const uint64_t other = withOtherChunk ? 5 : 0;
    put(48 + other + state.size(), 8);
    for (uint64_t k = 0; k < other; ++k) b.push_back('x');
    b.insert(b.end(), state.begin(), state.end());
    text("List");
    put(withOtherChunk ? 2 : 1, 4);
    // Listed ahead of 'Comp', so that the reader must search by name and not take the first entry.
    if (withOtherChunk) {
        text("Cont");
        put(48, 8);
        put(other, 8);
    }
    // Kept last in the list: the test below damages this 20-byte entry by counting back from the
    // end of the file, to the name at 20 and the offset at 16.
    text("Comp");
    put(48 + other, 8);
    put(state.size(), 8);
    return b;
}

}  // namespace

TEST(Vst3PresetFile, ReadsTheStateAndWritesWhatItReads) {
    const PresetValues v = {0.7f, 0.3f, 0.9f, 0.8f};
    std::vector<uint8_t> state = littleEndianChunk(v);
    const std::vector<uint8_t> bypass = {0, 0, 0x80, 0x3F};  // 1.0f: not a setting of the sound
    state.insert(state.end(), bypass.begin(), bypass.end());
    // A state with the bypass flag, one behind another chunk with the class ID in lower case, and
    // one of just the four values are all accepted.
    for (const auto& file : {vst3Preset(state), vst3Preset(state, "565354766c726176656c6f7374726100", true),
                             vst3Preset(littleEndianChunk(v))}) {
        EXPECT_EQ(parsePreset(file, 0, "take.vstpreset"), v);
    }
    const std::vector<uint8_t> written = velostra::render::makeVst3Preset(v);
    EXPECT_EQ(parsePreset(written, 0, "x"), v);
    std::vector<uint8_t> notBypassed = littleEndianChunk(v);
    // Four zero bytes are 0.0f, bypass off; the writer must match this layout byte for byte.
    notBypassed.resize(20, 0);
    EXPECT_EQ(written, vst3Preset(notBypassed));

    std::vector<uint8_t> cut = vst3Preset(state);
    // Keeps the header and 12 bytes of the state, while the list is stated to start at 48 + 20 =
    // 68.
    cut.resize(60);
    std::vector<uint8_t> listOutside = vst3Preset(state);
    // The low byte of the list's offset: 68 becomes 240, past the end of the 96-byte file.
    listOutside[40] = 0xF0;
    std::vector<uint8_t> compOutside = vst3Preset(state);
    // The low byte of the state's offset: 48 becomes 240, also past the end.
    compOutside[compOutside.size() - 16] = 0xF0;
    std::vector<uint8_t> noComp = vst3Preset(state);
    noComp[noComp.size() - 20] = 'X';
    auto withBypass = [&](float flag) {
        std::vector<uint8_t> b = state;
        std::memcpy(b.data() + 16, &flag, 4);
        return vst3Preset(b);
    };
    std::vector<uint8_t> bigEndian = vst3Preset(state);
    // Turns round the four settings and leaves the bypass alone. 0.9f then reads as about 2.7e23,
    // which cannot be a setting.
    for (int i = 0; i < 4; ++i) std::reverse(bigEndian.begin() + 48 + 4 * i, bigEndian.begin() + 52 + 4 * i);
    const struct {
        std::vector<uint8_t> bytes;
        const char* says;
    } refused[] = {
        {vst3Preset(state, "00000000000000000000000000000000"), "is a preset of the class"},
        {cut, "has no list"},
        {listOutside, "has no list"},
        {compOutside, "does not fit"},
        {noComp, "holds no state of the processor"},
        {bigEndian, "holds no state of Velostra"},
        {withBypass(0.5f), "holds no state of Velostra"},  // the plug-in refuses a bypass neither on nor off
        {withBypass(std::nanf("")), "holds no state of Velostra"},
        {vst3Preset(std::vector<uint8_t>(state.begin(), state.begin() + 12)), "holds no state of Velostra"},
        {{'V', 'S', 'T', '3', 1}, "cut short"},
    };
    for (const auto& r : refused) {
        // A preset that is wrongly accepted is recorded as a failure without ending the loop, so
        // the remaining rows still run.
        try {
            parsePreset(r.bytes, 0, "bad.vstpreset");
            ADD_FAILURE() << r.says;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
    // The same bytes are accepted above as program 0; a VST 3 preset has no second program to
    // choose.
    EXPECT_THROW(parsePreset(written, 2, "x"), std::runtime_error);
}
