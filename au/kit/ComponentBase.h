#pragma once

// Stand-in for the platform kit's component layer: the base of every component object, the
// process-wide open mutex, and the entry template that a component's exported entry calls.
#include <pthread.h>

#include <AudioUnit/AudioUnit.h>

#include <cstring>
#include <memory>
#include <new>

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
                auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
                ComponentInitLocker lock;
                std::unique_ptr<Implementor> created(new Implementor(instance));
                created->PostConstructor();
                SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(created.release()));
                return noErr;
            }
            if (!obj) return badComponentInstance;
            return Implementor::ComponentEntryDispatch(params, obj);
        });
    }
};
