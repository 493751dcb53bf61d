/*
 * Defines the records behind the opaque component and instance pointers, and builds the argument
 * record used to call a component's entry. A ComponentCall fills its slots on construction; send()
 * then goes from instance to component to entry, passing the storage held at that moment. The
 * instance must be non-null and alive when send() runs.
 */
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <cstring>
#include <string>
#include <type_traits>

struct OpaqueAudioComponent {
    AudioComponentDescription description;
    std::string name;
    UInt32 version;
    void* library;
    ComponentRoutineProcPtr entry;
};

struct ComponentInstanceRecord {
    AudioComponent component;
    Handle storage;
};

// One call into a component's entry: the instance in params[0], then N arguments in forward
// order, one pointer-sized slot each; 32-bit values sit in a slot's low four bytes.
template <int N>
class ComponentCall {
public:
    template <typename... Args>
    ComponentCall(SInt16 selector, ComponentInstance instance, Args... args) : instance_(instance) {
        static_assert(sizeof...(Args) == N, "one slot per argument");
        record_.flags = 0;
        // Counts the arguments without the instance slot: five arguments give 40.
        record_.paramSize = static_cast<UInt8>(N * sizeof(long));
        record_.what = selector;
        record_.padding = 0;
        record_.params[0] = reinterpret_cast<long>(instance);
        int slot = 1;
        (put(slot++, args), ...);
    }

    OSStatus send() {
        return instance_->component->entry(reinterpret_cast<ComponentParameters*>(&record_), instance_->storage);
    }

private:
    template <typename T>
    void put(int slot, T value) {
        // Clears the bytes above a narrower value.
        record_.params[slot] = 0;
        if constexpr (std::is_pointer_v<T>) {
            record_.params[slot] = reinterpret_cast<long>(value);
        } else {
            static_assert(sizeof(T) <= sizeof(long), "a slot holds one argument");
            std::memcpy(&record_.params[slot], &value, sizeof value);
        }
    }

    // Must match ComponentParameters field for field, because send() casts it to that type.
    struct {
        UInt8 flags;
        UInt8 paramSize;
        SInt16 what;
        UInt32 padding;
        long params[N + 1];
    } record_;
    ComponentInstance instance_;
};
