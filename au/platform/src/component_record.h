#pragma once

#include <AudioUnit/AudioUnit.h>

#include <string>

struct OpaqueAudioComponent {
    AudioComponentDescription description;
    std::string name;
    UInt32 version;
    void* library;
    AudioComponentFactoryFunction factory;
};

struct ComponentInstanceRecord {
    AudioComponent component;
    Handle storage;                         // the Component Manager's, for units opened through an entry
    AudioComponentPlugInInterface* plugIn;  // what the factory made for this instance
};
