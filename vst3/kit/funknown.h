#pragma once

// The base of every VST 3 interface: the calling convention, the basic types, result codes,
// 16-byte identifiers and FUnknown. Interfaces are classes of pure virtual methods without data or
// a virtual destructor; their vtable slot order is the declaration order, base slots first.
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
#define PLUGIN_API __attribute__((stdcall))
#else
#define PLUGIN_API
#endif

#if defined(_WIN32)
#define SMTG_EXPORT_SYMBOL __declspec(dllexport)
#else
#define SMTG_EXPORT_SYMBOL __attribute__((visibility("default")))
#endif

namespace Steinberg {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using TUID = char[16];
using FIDString = const char8*;
using CString = const char8*;
using TSize = int64;

// "True" is 0 and "false" 1: a tresult is never a bool. Windows uses the COM values.
#if defined(_WIN32)
enum : tresult {
    kNoInterface = static_cast<tresult>(0x80004002),
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = static_cast<tresult>(0x80070057),
    kNotImplemented = static_cast<tresult>(0x80004001),
    kInternalError = static_cast<tresult>(0x80004005),
    kNotInitialized = static_cast<tresult>(0x8000FFFF),
    kOutOfMemory = static_cast<tresult>(0x8007000E),
};
#else
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};
#endif

// An interface or class ID, written as four 32-bit words. In memory Linux keeps each word's most
// significant byte first; Windows lays the first eight bytes out as a GUID's fields, least
// significant byte first, and the last eight as on Linux.
struct FUID {
    char bytes[16];

    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) : bytes{} {
        const uint32 words[4] = {l1, l2, l3, l4};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<char>(words[w] >> (24 - 8 * b));
        }
#if defined(_WIN32)
        const uint32 high = l2 >> 16, low = l2 & 0xFFFFu;
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>(l1 >> (8 * b));
        bytes[4] = static_cast<char>(high), bytes[5] = static_cast<char>(high >> 8);
        bytes[6] = static_cast<char>(low), bytes[7] = static_cast<char>(low >> 8);
#endif
    }

    // IDs reach the plug-in as pointers to 16 bytes, not necessarily aligned.
    bool operator==(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    void toTUID(TUID out) const { std::memcpy(out, bytes, 16); }
};

class FUnknown {
public:
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;
    static constexpr FUID iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
};

}  // namespace Steinberg
