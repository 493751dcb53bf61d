#pragma once

// Stand-in for the platform kit's component layer: the base of every component object, the
// process-wide open mutex, and the entry template that a component's exported entry calls.
#include <pthread.h>

#include <AudioUnit/AudioUnit.h>

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance inInstance) : mComponentInstance(inInstance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Two-phase construction and destruction, so that virtual calls work in both.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}

    virtual OSStatus Version() { return 0x00000001; }

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }
    AudioComponentDescription GetComponentDescription() const;

    // The selectors every component answers: close, version, can-do.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This);

protected:
    ComponentInstance mComponentInstance;
};

// Serialises the construction of every instance in the process.
class ComponentInitLocker {
public:
    ComponentInitLocker() { pthread_mutex_lock(&sComponentOpenMutex); }
    ~ComponentInitLocker() { pthread_mutex_unlock(&sComponentOpenMutex); }
    ComponentInitLocker(const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;

    static pthread_mutex_t sComponentOpenMutex;
};

// An exception escaping a selector becomes its status: out of memory, a thrown 32-bit status, a
// thrown 16-bit error code (sign-extended), or -1 for anything else.
template <typename Call>
OSStatus CatchAsStatus(Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr error) {
        return static_cast<OSStatus>(error);
    } catch (...) {
        return -1;
    }
}

template <class Implementor>
class ComponentEntryPoint {
public:
    static OSStatus Dispatch(ComponentParameters* params, Implementor* obj) {
        return CatchAsStatus([&]() -> OSStatus {
            if (params->what == kComponentOpenSelect) {
#if defined(__APPLE__)
                // macOS opens the unit through its factory; the Component Manager, which would
                // open it here, is gone on Apple silicon, and the bundle registers no entry with it.
                return badComponentSelector;
#else
                auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
                SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(Construct(instance).release()));
                return noErr;
#endif
            }
            if (!obj) return badComponentInstance;
            return Implementor::ComponentEntryDispatch(params, obj);
        });
    }

    static std::unique_ptr<Implementor> Construct(ComponentInstance instance) {
        ComponentInitLocker lock;
        std::unique_ptr<Implementor> created(new Implementor(instance));
        created->PostConstructor();
        return created;
    }
};

// One call of a component's entry as the Component Manager packs it: the instance in params[0],
// then the arguments in forward order, one pointer-sized slot each; a 32-bit value sits in its
// slot's low four bytes.
template <int N>
class ComponentCallRecord {
public:
    template <typename... Args>
    ComponentCallRecord(SInt16 selector, ComponentInstance instance, Args... args) {
        static_assert(sizeof...(Args) == N, "one slot per argument");
        mRecord.flags = 0;
        mRecord.paramSize = static_cast<UInt8>(N * sizeof(long));
        mRecord.what = selector;
        mRecord.padding = 0;
        mRecord.params[0] = reinterpret_cast<long>(instance);
        int slot = 1;
        (Put(slot++, args), ...);
    }
    ComponentParameters* Get() { return reinterpret_cast<ComponentParameters*>(&mRecord); }

private:
    template <typename T>
    void Put(int slot, T value) {
        mRecord.params[slot] = 0;
        if constexpr (std::is_pointer_v<T>) {
            mRecord.params[slot] = reinterpret_cast<long>(value);
        } else {
            static_assert(sizeof(T) <= sizeof(long), "a slot holds one argument");
            std::memcpy(&mRecord.params[slot], &value, sizeof value);
        }
    }

    struct {
        UInt8 flags;
        UInt8 paramSize;
        SInt16 what;
        UInt32 padding;
        long params[N + 1];
    } mRecord;
};

// The AudioComponent factory of a unit whose entry speaks the component convention, as macOS's hosts
// open units since 10.7 (and on Apple silicon alone): the factory allocates a block that begins
// with the plug-in interface; Open constructs the unit in it, Close destroys it and frees the
// block; each method Lookup returns takes its selector's own arguments (never read as variadic:
// on arm64 a host passes them in registers), packs them as the entry takes them and dispatches.
template <class Implementor>
class AUBaseFactory {
public:
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
        auto* block = new (std::nothrow) Block{{Open, Close, Lookup, nullptr}, nullptr, nullptr};
        return block ? &block->interface : nullptr;
    }

private:
    struct Block {
        AudioComponentPlugInInterface interface;  // first: a host's self is the block
        ComponentInstance instance;
        Implementor* unit;
    };

    static OSStatus Open(void* self, AudioComponentInstance instance) {
        auto* block = static_cast<Block*>(self);
        const OSStatus status = CatchAsStatus([&]() -> OSStatus {
            block->instance = instance;
            block->unit = ComponentEntryPoint<Implementor>::Construct(instance).release();
            return noErr;
        });
        if (status != noErr) delete block;  // a host does not close what failed to open
        return status;
    }

    static OSStatus Close(void* self) {
        auto* block = static_cast<Block*>(self);
        const OSStatus status = Call<kComponentCloseSelect>(self);
        if (status == noErr) delete block;  // a unit that refuses to close stays open
        return status;
    }

    template <SInt16 kSelector, typename... Args>
    static OSStatus Call(void* self, Args... args) {
        auto* block = static_cast<Block*>(self);
        ComponentCallRecord<sizeof...(Args)> call(kSelector, block->instance, args...);
        return ComponentEntryPoint<Implementor>::Dispatch(call.Get(), block->unit);
    }

    template <SInt16 kSelector, typename... Args>
    static AudioComponentMethod Method() {
        OSStatus (*method)(void*, Args...) = &Call<kSelector, Args...>;
        return reinterpret_cast<AudioComponentMethod>(method);
    }

    // The selectors the unit's entry answers (AUBase's can-do set), each with its prototype.
    static AudioComponentMethod Lookup(SInt16 selector) {
        using Element = AudioUnitElement;
        using Id = AudioUnitPropertyID;
        using Scope = AudioUnitScope;
        switch (selector) {
            case kAudioUnitInitializeSelect: return Method<kAudioUnitInitializeSelect>();
            case kAudioUnitUninitializeSelect: return Method<kAudioUnitUninitializeSelect>();
            case kAudioUnitGetPropertyInfoSelect:
                return Method<kAudioUnitGetPropertyInfoSelect, Id, Scope, Element, UInt32*, Boolean*>();
            case kAudioUnitGetPropertySelect:
                return Method<kAudioUnitGetPropertySelect, Id, Scope, Element, void*, UInt32*>();
            case kAudioUnitSetPropertySelect:
                return Method<kAudioUnitSetPropertySelect, Id, Scope, Element, const void*, UInt32>();
            case kAudioUnitGetParameterSelect:
                return Method<kAudioUnitGetParameterSelect, AudioUnitParameterID, Scope, Element,
                              AudioUnitParameterValue*>();
            case kAudioUnitSetParameterSelect:
                return Method<kAudioUnitSetParameterSelect, AudioUnitParameterID, Scope, Element,
                              AudioUnitParameterValue, UInt32>();
            case kAudioUnitResetSelect: return Method<kAudioUnitResetSelect, Scope, Element>();
            case kAudioUnitAddPropertyListenerSelect:
                return Method<kAudioUnitAddPropertyListenerSelect, Id, AudioUnitPropertyListenerProc, void*>();
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return Method<kAudioUnitRemovePropertyListenerWithUserDataSelect, Id, AudioUnitPropertyListenerProc,
                              void*>();
            case kAudioUnitRenderSelect:
                return Method<kAudioUnitRenderSelect, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                              UInt32, AudioBufferList*>();
            case kAudioUnitAddRenderNotifySelect:
                return Method<kAudioUnitAddRenderNotifySelect, AURenderCallback, void*>();
            case kAudioUnitRemoveRenderNotifySelect:
                return Method<kAudioUnitRemoveRenderNotifySelect, AURenderCallback, void*>();
            case kAudioUnitScheduleParametersSelect:
                return Method<kAudioUnitScheduleParametersSelect, const AudioUnitParameterEvent*, UInt32>();
            default: return nullptr;
        }
    }
};
