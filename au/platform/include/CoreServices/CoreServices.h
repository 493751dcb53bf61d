#pragma once

// Stand-in for the Mac types and the Component Manager entry convention that an Audio Unit
// speaks: a component's entry routine receives a ComponentParameters record and the storage it
// registered with SetComponentInstanceStorage.
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 OSType;
typedef UInt32 FourCharCode;
typedef char* Ptr;
typedef Ptr* Handle;
typedef SInt32 ComponentResult;

enum {
    noErr = 0,
    unimpErr = -4,
    paramErr = -50,
    memFullErr = -108,
    kAudio_FileNotFoundError = -43,
};

enum {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

#define badComponentInstance ((OSStatus)0x80008001)
#define badComponentSelector ((OSStatus)0x80008002)

// Laid out as on x86-64: the instance in params[0], then the call's arguments in forward order,
// one pointer-sized slot each.
typedef struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    UInt32 padding;
    long params[1];
} ComponentParameters;

typedef struct ComponentInstanceRecord ComponentInstanceRecord;
typedef ComponentInstanceRecord* ComponentInstance;

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* cp, Handle componentStorage);

typedef struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} ComponentDescription;

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage);
Handle GetComponentInstanceStorage(ComponentInstance instance);
// The generic component calls: the instance's own version number, and whether it answers a selector.
ComponentResult CallComponentVersion(ComponentInstance instance);
ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector);

#ifdef __cplusplus
}
#endif
