#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The class word of every string literal in Mac code: the compiler emits each as a record that
// begins with this symbol's address (bound from CoreFoundation by the dynamic linker).
extern "C" __attribute__((visibility("default"))) const uintptr_t __CFConstantStringClassReference[12] = {};

// Every CF object of the stand-in is one of these, counted; a constant string is never freed.
struct __CFType {
    explicit __CFType(CFTypeID t) : type(t) {}
    virtual ~__CFType() = default;
    CFTypeID type;
    std::atomic<CFIndex> references{1};
    // Set for constant strings alone; CFRetain and CFRelease then leave the count untouched, so
    // unbalanced calls cannot delete one.
    bool immortal = false;
};

namespace {

enum : CFTypeID { kStringType = 7, kNumberType = 22, kDataType = 20, kArrayType = 19, kDictionaryType = 18 };

// A Mac literal's record, as clang emits it for CFSTR: the class word, flags (0x7c8 for ASCII
// characters, 0x7d0 for UTF-16 units), the characters and their count. It lives in the binary,
// immutable and never freed.
struct LiteralRecord {
    const void* isa;
    int32_t flags;
    const void* characters;
    long length;
};
constexpr int32_t kLiteralUtf16 = 0x7d0;

// An object of the stand-in begins with its vtable, never with the class word of a literal.
bool isLiteral(CFTypeRef cf) {
    return *static_cast<const void* const*>(cf) == static_cast<const void*>(__CFConstantStringClassReference);
}

// The cast from void* is valid only for the address of the __CFType base itself, which is why the
// create functions cast to __CFType* before they reinterpret the pointer.
const __CFType* object(CFTypeRef cf) { return static_cast<const __CFType*>(cf); }
__CFType* mutableObject(CFTypeRef cf) { return const_cast<__CFType*>(object(cf)); }

struct StringObject : __CFType {
    explicit StringObject(std::string s) : __CFType(kStringType), text(std::move(s)) {}
    std::string text;
};

// A string's characters in UTF-8, whichever kind of string it is. The unit's literals are all
// ASCII; one of UTF-16 units would be read wrongly, so the stand-in refuses it outright.
std::string textOf(CFStringRef string) {
    if (!isLiteral(string)) return static_cast<const StringObject*>(object(string))->text;
    const auto* r = reinterpret_cast<const LiteralRecord*>(string);
    if (r->flags == kLiteralUtf16) {
        std::fputs("CoreFoundation stand-in: a non-ASCII string literal\n", stderr);
        std::abort();
    }
    return {static_cast<const char*>(r->characters), static_cast<size_t>(r->length)};
}

struct NumberObject : __CFType {
    NumberObject(CFNumberType t, double v) : __CFType(kNumberType), numberType(t), value(v) {}
    CFNumberType numberType;
    double value;  // exact for every type the stand-in offers except the widest integers
};

struct DataObject : __CFType {
    // Copies the n bytes, so the caller's buffer may go once the object exists.
    DataObject(const uint8_t* b, CFIndex n) : __CFType(kDataType), bytes(b, b + n) {}
    std::vector<uint8_t> bytes;
};

struct ArrayObject : __CFType {
    ArrayObject() : __CFType(kArrayType) {}
    // Gives back the reference CFArrayCreate took on each value; null elements pass through
    // CFRelease unharmed.
    ~ArrayObject() override {
        for (const void* v : values) CFRelease(v);
    }
    std::vector<const void*> values;
};

struct DictionaryObject : __CFType {
    DictionaryObject() : __CFType(kDictionaryType) {}
    ~DictionaryObject() override {
        for (auto& entry : entries) {
            CFRelease(entry.first);
            CFRelease(entry.second);
        }
    }
    // In order of insertion and searched linearly. CFDictionarySetValue keeps the keys distinct
    // under equalKeys, and each pair owns a reference to its key and its value.
    std::vector<std::pair<const void*, const void*>> entries;
};

bool equalKeys(const void* a, const void* b) {
    if (a == b) return true;
    if (CFGetTypeID(a) != kStringType || CFGetTypeID(b) != kStringType) return false;
    return textOf(static_cast<CFStringRef>(a)) == textOf(static_cast<CFStringRef>(b));
}

// As the platform converts: an approximation when the value does not fit - saturated at the
// type's limits, truncated toward zero, 0 for NaN - and false for it.
template <typename Integer>
bool toInteger(double v, Integer* out) {
    // The upper bound is tested as -lowest, since the maximum itself may not be a double: for 64
    // bits it would round up to 2^63. For int32_t, 2147483648.0 meets the bound and gives
    // 2147483647 and false.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());  // -2^(n-1), exact
    if (std::isnan(v)) {
        *out = 0;
    } else if (v < lowest) {
        *out = std::numeric_limits<Integer>::min();
    } else if (v >= -lowest) {
        *out = std::numeric_limits<Integer>::max();
    } else {
        *out = static_cast<Integer>(v);
        // The range tests come first because casting an out-of-range double is undefined.
        // Converting back shows whether a fraction was lost: 3.0 gives 3 and true, -3.7 gives -3
        // and false.
        return static_cast<double>(*out) == v;
    }
    return false;
}

}  // namespace

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf && !isLiteral(cf) && !object(cf)->immortal) mutableObject(cf)->references.fetch_add(1);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (!cf || isLiteral(cf) || object(cf)->immortal) return;
    if (mutableObject(cf)->references.fetch_sub(1) == 1) delete mutableObject(cf);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return isLiteral(cf) ? kStringType : object(cf)->type; }
CFTypeID CFStringGetTypeID(void) { return kStringType; }
CFTypeID CFNumberGetTypeID(void) { return kNumberType; }
CFTypeID CFDataGetTypeID(void) { return kDataType; }
CFTypeID CFArrayGetTypeID(void) { return kArrayType; }
CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryType; }

// Equal texts yield the same object, so two constants with the same characters compare equal by
// pointer.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
    // Constants live as long as the process, past static destruction: the table is never freed.
    static std::mutex mutex;
    static auto& constants = *new std::map<std::string, StringObject*>;
    std::lock_guard<std::mutex> lock(mutex);
    // A text not seen before gets a null slot here. The reference lets the new object go straight
    // into the table, with the lock held from lookup to insertion so that two threads cannot both
    // create it.
    StringObject*& s = constants[cStr];
    if (!s) {
        s = new StringObject(cStr);
        s->immortal = true;
    }
    return reinterpret_cast<CFStringRef>(static_cast<__CFType*>(s));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding) {
    return reinterpret_cast<CFStringRef>(static_cast<__CFType*>(new StringObject(cStr)));
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!string || !buffer || bufferSize <= 0 || encoding != kCFStringEncodingUTF8) return false;
    const std::string text = textOf(string);
    if (static_cast<CFIndex>(text.size()) >= bufferSize) return false;  // would not fit with its NUL
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

CFIndex CFStringGetLength(CFStringRef string) {
    if (isLiteral(string)) return reinterpret_cast<const LiteralRecord*>(string)->length;
    return static_cast<CFIndex>(static_cast<const StringObject*>(object(string))->text.size());
}

// Reads valuePtr as the C type that the number type names, so the two must agree. A type not
// listed gives null and valuePtr is not read.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    double v = 0;
    switch (type) {
        case kCFNumberSInt32Type: v = *static_cast<const int32_t*>(valuePtr); break;
        // A double holds integers exactly up to 2^53: 9007199254740993 is stored as
        // 9007199254740992.
        case kCFNumberSInt64Type: v = static_cast<double>(*static_cast<const int64_t*>(valuePtr)); break;
        case kCFNumberFloat32Type: v = *static_cast<const float*>(valuePtr); break;
        case kCFNumberFloat64Type: v = *static_cast<const double*>(valuePtr); break;
        default: return nullptr;
    }
    return reinterpret_cast<CFNumberRef>(static_cast<__CFType*>(new NumberObject(type, v)));
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    if (!number) return false;
    const double v = static_cast<const NumberObject*>(object(number))->value;
    switch (type) {
        case kCFNumberSInt32Type: return toInteger(v, static_cast<int32_t*>(valuePtr));
        case kCFNumberSInt64Type: return toInteger(v, static_cast<int64_t*>(valuePtr));
        case kCFNumberFloat32Type: *static_cast<float*>(valuePtr) = static_cast<float>(v); return true;
        case kCFNumberFloat64Type: *static_cast<double*>(valuePtr) = v; return true;
        default: return false;
    }
}

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length) {
    return reinterpret_cast<CFDataRef>(static_cast<__CFType*>(new DataObject(bytes, length)));
}

CFIndex CFDataGetLength(CFDataRef data) {
    return static_cast<CFIndex>(static_cast<const DataObject*>(object(data))->bytes.size());
}

// Points into the object's own storage, so it is valid only while the caller keeps the data alive.
const uint8_t* CFDataGetBytePtr(CFDataRef data) { return static_cast<const DataObject*>(object(data))->bytes.data(); }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks*) {
    auto* a = new ArrayObject;
    // The array takes its own reference to each value, so the caller can release its own
    // afterwards.
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(CFRetain(values[i]));
    return reinterpret_cast<CFArrayRef>(static_cast<__CFType*>(a));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    return static_cast<CFIndex>(static_cast<const ArrayObject*>(object(array))->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    // at() throws std::out_of_range for an index past the end; a negative one becomes a huge
    // size_t and throws too.
    return static_cast<const ArrayObject*>(object(array))->values.at(static_cast<size_t>(index));
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return reinterpret_cast<CFMutableDictionaryRef>(static_cast<__CFType*>(new DictionaryObject));
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    auto* d = static_cast<DictionaryObject*>(mutableObject(dict));
    // Retained before the old value is released: if both are the same object and the dictionary
    // holds its last reference, releasing first would delete it.
    CFRetain(value);
    for (auto& entry : d->entries) {
        if (equalKeys(entry.first, key)) {
            CFRelease(entry.second);
            // The entry keeps its original key, and the equal key passed in is not retained.
            entry.second = value;
            return;
        }
    }
    d->entries.emplace_back(CFRetain(key), value);
}

// Returns the value without retaining it: a caller that needs it after the entry is replaced or
// the dictionary is freed must call CFRetain.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    for (const auto& entry : static_cast<const DictionaryObject*>(object(dict))->entries) {
        if (equalKeys(entry.first, key)) return entry.second;
    }
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    return static_cast<CFIndex>(static_cast<const DictionaryObject*>(object(dict))->entries.size());
}

}  // extern "C"
