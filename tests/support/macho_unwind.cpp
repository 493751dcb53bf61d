#include "macho_unwind.h"

#include <cstring>
#include <map>
#include <stdexcept>

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace macho {
namespace {

// What the compact encoding of a function says, for the two processors.
constexpr uint32_t kHasLsda = 0x40000000, kPersonalityMask = 0x30000000, kModeMask = 0x0F000000;
#if defined(__aarch64__)
constexpr uint32_t kFrameMode = 0x04000000, kDwarfMode = 0x03000000;
constexpr unsigned kFramePointer = 29, kReturnAddress = 30;
#else
constexpr uint32_t kFrameMode = 0x01000000, kDwarfMode = 0x04000000;
constexpr unsigned kFramePointer = 6, kReturnAddress = 16;  // rbp, the return address column
#endif

template <typename T>
T read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    template <typename T>
    void put(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    void uleb(uint64_t v) {
        do {
            const uint8_t b = v & 0x7F;
            v >>= 7;
            u8(v ? b | 0x80 : b);
        } while (v);
    }
    void offset(unsigned reg, unsigned factored) {  // DW_CFA_offset_extended: REG at CFA - 8 * FACTORED
        u8(0x05);
        uleb(reg);
        uleb(factored);
    }
    size_t begin() {  // an entry's length word, written by end()
        const size_t at = bytes.size();
        put<uint32_t>(0);
        return at;
    }
    void end(size_t at) {
        while ((bytes.size() - at) % 8) u8(0);  // DW_CFA_nop
        const auto length = static_cast<uint32_t>(bytes.size() - at - 4);
        std::memcpy(&bytes[at], &length, 4);
    }
};

// Where a frame-keeping function saved the registers it preserves, from the frame pointer down.
void savedRegisters(Writer& w, uint32_t encoding) {
#if defined(__aarch64__)
    // Pairs below the frame record (x29, x30 at CFA - 16): x19 x20, ..., x27 x28, then d8 d9, ...,
    // d14 d15, each pair's first register the higher in memory.
    unsigned at = 3;
    for (unsigned pair = 0; pair < 5; ++pair) {
        if (encoding & (1u << pair)) w.offset(19 + 2 * pair, at++), w.offset(20 + 2 * pair, at++);
    }
    for (unsigned pair = 0; pair < 4; ++pair) {
        if (encoding & (0x100u << pair)) w.offset(64 + 8 + 2 * pair, at++), w.offset(64 + 9 + 2 * pair, at++);
    }
#else
    // Up to five registers, three bits each (rbx, r12, r13, r14, r15), from rbp - 8 * offset upward.
    static constexpr unsigned kDwarfNumber[] = {0, 3, 12, 13, 14, 15};
    const uint32_t offset = (encoding >> 16) & 0xFF;
    for (unsigned i = 0; i < 5; ++i) {
        const uint32_t reg = (encoding >> (3 * i)) & 7;
        if (reg > 5) throw std::runtime_error("compact unwind: a register number out of range");
        if (reg) w.offset(kDwarfNumber[reg], 2 + offset - i);
    }
#endif
}

struct Function {
    uint64_t start, end;
    uint32_t encoding;
};

}  // namespace

std::vector<uint8_t> dwarfFramesFromCompactUnwind(const uint8_t* base, uint64_t unwindInfo, uint64_t size) {
    const uint8_t* u = base + unwindInfo;
    if (size < 28 || read<uint32_t>(u) != 1) throw std::runtime_error("compact unwind: not version 1");
    const uint32_t commonAt = read<uint32_t>(u + 4), commonCount = read<uint32_t>(u + 8);
    const uint32_t personalityAt = read<uint32_t>(u + 12), personalityCount = read<uint32_t>(u + 16);
    const uint32_t indexAt = read<uint32_t>(u + 20), indexCount = read<uint32_t>(u + 24);

    // Every function's start and encoding, from the second-level pages of each index entry (the
    // last entry only marks where the code ends).
    std::vector<Function> functions;
    for (uint32_t i = 0; i + 1 < indexCount; ++i) {
        const uint8_t* entry = u + indexAt + 12 * size_t{i};
        const uint32_t first = read<uint32_t>(entry), pageAt = read<uint32_t>(entry + 4);
        if (!pageAt) continue;
        const uint8_t* page = u + pageAt;
        const uint32_t kind = read<uint32_t>(page);
        const uint16_t entriesAt = read<uint16_t>(page + 4), entries = read<uint16_t>(page + 6);
        for (uint16_t k = 0; k < entries; ++k) {
            if (kind == 2) {  // regular: offset and encoding, each a word
                functions.push_back(
                    {read<uint32_t>(page + entriesAt + 8 * k), 0, read<uint32_t>(page + entriesAt + 8 * k + 4)});
            } else if (kind == 3) {  // compressed: a 24-bit offset from the index entry's, an encoding index
                const uint32_t e = read<uint32_t>(page + entriesAt + 4 * k), which = e >> 24;
                const uint16_t localAt = read<uint16_t>(page + 8);
                const uint32_t encoding = which < commonCount
                                              ? read<uint32_t>(u + commonAt + 4 * which)
                                              : read<uint32_t>(page + localAt + 4 * (which - commonCount));
                functions.push_back({first + (e & 0xFFFFFF), 0, encoding});
            } else {
                throw std::runtime_error("compact unwind: an unknown page kind");
            }
        }
    }
    const uint64_t codeEnd = read<uint32_t>(u + indexAt + 12 * size_t{indexCount - 1});
    for (size_t f = 0; f < functions.size(); ++f)
        functions[f].end = f + 1 < functions.size() ? functions[f + 1].start : codeEnd;

    // The language-specific data of the functions that have some.
    std::map<uint64_t, uint64_t> lsda;
    const uint32_t lsdaFrom = read<uint32_t>(u + indexAt + 8),
                   lsdaTo = read<uint32_t>(u + indexAt + 12 * size_t{indexCount - 1} + 8);
    for (uint32_t at = lsdaFrom; at + 8 <= lsdaTo; at += 8) lsda[read<uint32_t>(u + at)] = read<uint32_t>(u + at + 4);

    // One entry of common information per personality (and one for none): the frame record at the
    // frame pointer, the caller's frame 16 bytes above it, every pointer absolute.
    Writer w;
    std::vector<size_t> cies;
    for (uint32_t p = 0; p <= personalityCount; ++p) {
        cies.push_back(w.begin());
        w.put<uint32_t>(0);  // a CIE
        w.u8(1);
        const char* augmentation = p ? "zPLR" : "zR";
        w.bytes.insert(w.bytes.end(), augmentation, augmentation + std::strlen(augmentation) + 1);
        w.uleb(1);   // code alignment
        w.u8(0x78);  // data alignment -8
        w.uleb(kReturnAddress);
        if (p) {
            w.uleb(11);
            w.u8(0x00);  // the personality, an absolute pointer: what the image's slot was bound to
            w.put(read<uint64_t>(base + read<uint32_t>(u + personalityAt + 4 * (p - 1))));
            w.u8(0x00);  // absolute LSDA pointers
        } else {
            w.uleb(1);
        }
        w.u8(0x00);  // absolute code addresses
        w.u8(0x0c);  // DW_CFA_def_cfa: the frame pointer + 16
        w.uleb(kFramePointer);
        w.uleb(16);
        w.offset(kReturnAddress, 1);
        w.offset(kFramePointer, 2);
        w.end(cies.back());
    }
    for (const Function& f : functions) {
        const uint32_t mode = f.encoding & kModeMask;
        if (mode == kDwarfMode) throw std::runtime_error("compact unwind: a function described in DWARF");
        if (mode != kFrameMode) continue;
        const uint32_t p = (f.encoding & kPersonalityMask) >> 28;
        if (p > personalityCount) throw std::runtime_error("compact unwind: a personality out of range");
        const size_t at = w.begin();
        w.put(static_cast<uint32_t>(at + 4 - cies[p]));
        w.put(reinterpret_cast<uint64_t>(base + f.start));
        w.put(f.end - f.start);
        if (p) {
            w.uleb(8);
            const auto data = lsda.find(f.start);
            w.put((f.encoding & kHasLsda) && data != lsda.end() ? reinterpret_cast<uint64_t>(base + data->second) : 0);
        } else {
            w.uleb(0);
        }
        savedRegisters(w, f.encoding);
        w.end(at);
    }
    w.put<uint32_t>(0);  // the list's end
    return std::move(w.bytes);
}

RegisteredFrames::RegisteredFrames(std::vector<uint8_t> frames) : frames_(std::move(frames)) {
    __register_frame(frames_.data());
}

RegisteredFrames::~RegisteredFrames() { __deregister_frame(frames_.data()); }

}  // namespace macho
