/*
 * Fixes the binary contract by which a host lists and creates a module's classes: it calls
 * countClasses, reads a record for each index and passes that record's cid to createInstance. Each
 * later factory interface extends the one before, so its new methods follow the inherited vtable
 * slots. Fields and methods must keep their order, since the host is compiled separately against
 * the same layout.
 */
#pragma once

// The module's factory and the class records it hands out; the base of a plug-in's objects.
#include <cstddef>

#include "funknown.h"

namespace Steinberg {

class IPluginBase : public FUnknown {
public:
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;
    static constexpr FUID iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
};

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion widen to 16-bit characters; both category texts stay
// 8-bit.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

static_assert(sizeof(PFactoryInfo) == 452 && sizeof(PClassInfo) == 116, "factory records");
static_assert(sizeof(PClassInfo2) == 440 && sizeof(PClassInfoW) == 696, "class records");
// classFlags follows 16 + 4 + 32 + 128 = 180 bytes. From there 4 + 128 + 128 + 128 more bytes put
// sdkVersion at 568.
static_assert(offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, sdkVersion) == 568, "PClassInfoW");

class IPluginFactory : public FUnknown {
public:
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both IDs are 16 raw bytes, not terminated texts, despite their type. On success the caller
    // owns one reference to the object in obj.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static constexpr FUID iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static constexpr FUID iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;
    static constexpr FUID iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
};

}  // namespace Steinberg
