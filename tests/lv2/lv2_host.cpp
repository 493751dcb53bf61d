/*
 * Loads a plug-in binary, finds one descriptor by its URI and runs instances through that
 * descriptor's functions. An instance keeps only the descriptor pointer, so the binary must
 * outlive it. Activation is tracked so that destruction can deactivate before cleanup.
 */
#include "lv2_host.h"

#include <dlfcn.h>

#include <stdexcept>

namespace lv2host {

PluginBinary::PluginBinary(const std::string& path, const std::string& uri)
    : bundle_(path.substr(0, path.find_last_of('/') + 1)) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("dlopen failed: " + std::string(dlerror()));
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
    for (uint32_t i = 0; entry && entry(i); ++i) {
        if (uri == entry(i)->URI) descriptor_ = entry(i);
    }
    if (!descriptor_) {
        // The destructor does not run when a constructor throws, so the library is closed here.
        dlclose(handle_);
        throw std::runtime_error(path + (entry ? " describes no " + uri : " exports no lv2_descriptor"));
    }
}

PluginBinary::~PluginBinary() {
    if (handle_) dlclose(handle_);
}

Instance::Instance(const PluginBinary& binary, double sampleRate) : d_(binary.descriptor()) {
    const LV2_Feature* const features[] = {nullptr};
    handle_ = d_->instantiate(d_, sampleRate, binary.bundlePath().c_str(), features);
    if (!handle_) throw std::runtime_error("instantiate gave no instance");
}

Instance::~Instance() {
    if (active_) deactivate();
    d_->cleanup(handle_);
}

void Instance::activate() {
    // LV2 lets a plug-in leave this function null; the instance counts as active all the same.
    if (d_->activate) d_->activate(handle_);
    active_ = true;
}

void Instance::deactivate() {
    if (d_->deactivate) d_->deactivate(handle_);
    active_ = false;
}

}  // namespace lv2host
