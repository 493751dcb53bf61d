#pragma once

// A minimal LV2 host for tests: opens a plug-in binary by path and drives one plug-in through its
// descriptor only, as a host does after reading the bundle.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>

namespace lv2host {

class PluginBinary {
public:
    PluginBinary(const std::string& path, const std::string& uri);  // throws std::runtime_error
    ~PluginBinary();
    PluginBinary(const PluginBinary&) = delete;
    PluginBinary& operator=(const PluginBinary&) = delete;

    const LV2_Descriptor* descriptor() const { return descriptor_; }
    const std::string& bundlePath() const { return bundle_; }

private:
    void* handle_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    std::string bundle_;
};

// One instance, cleaned up on destruction (deactivated first if the test left it active).
class Instance {
public:
    Instance(const PluginBinary& binary, double sampleRate);  // throws when instantiate gives none
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void connect(uint32_t port, void* data) { d_->connect_port(handle_, port, data); }
    void activate();
    void deactivate();
    void run(uint32_t frames) { d_->run(handle_, frames); }

private:
    const LV2_Descriptor* d_;
    LV2_Handle handle_;
    bool active_ = false;
};

}  // namespace lv2host
