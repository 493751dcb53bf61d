/*
 * Answers the component selectors that need no audio knowledge: close, version and can-do. It also
 * looks up the description of the component behind an instance.
 */
#include "ComponentBase.h"

pthread_mutex_t ComponentInitLocker::sComponentOpenMutex = PTHREAD_MUTEX_INITIALIZER;

AudioComponentDescription ComponentBase::GetComponentDescription() const {
    AudioComponentDescription description{};
    AudioComponentGetDescription(AudioComponentInstanceGetComponent(mComponentInstance), &description);
    return description;
}

OSStatus ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This) {
    switch (params->what) {
        case kComponentCloseSelect:
            // PreDestructor runs while the derived object is still whole, so its cleanup can reach
            // the overrides; inside the base destructor, virtual calls no longer would.
            This->PreDestructor();
            delete This;
            return noErr;
        case kComponentVersionSelect: return This->Version();
        case kComponentCanDoSelect: {
            SInt16 selector;
            // Copying the bytes avoids assuming that the parameter slot is aligned for, or typed
            // as, an SInt16.
            std::memcpy(&selector, &params->params[1], sizeof selector);
            switch (selector) {
                case kComponentOpenSelect:
                case kComponentCloseSelect:
                case kComponentCanDoSelect:
                case kComponentVersionSelect: return 1;
                default: return 0;
            }
        }
        default: return badComponentSelector;
    }
}
