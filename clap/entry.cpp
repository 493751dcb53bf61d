// The module's entry and its factory of one plug-in.
#include <cstring>
#include <mutex>
#include <new>

#include "velostra_clap.h"

namespace {

// init and deinit may come in pairs more than once (a host and a wrapper inside it); nothing is
// set up, but the count tells whether the module is initialised.
std::mutex initMutex;
int initCount = 0;

bool initialised() {
    std::lock_guard<std::mutex> lock(initMutex);
    return initCount > 0;
}

bool CLAP_ABI entryInit(const char*) {
    std::lock_guard<std::mutex> lock(initMutex);
    ++initCount;
    return true;
}

void CLAP_ABI entryDeinit() {
    std::lock_guard<std::mutex> lock(initMutex);
    if (initCount > 0) --initCount;
}

uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &VelostraClap::kDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!host || !clap_version_is_compatible(host->clap_version) || !id ||
        std::strcmp(id, VelostraClap::kDescriptor.id) != 0) {
        return nullptr;
    }
    VelostraClap* plugin = new (std::nothrow) VelostraClap(host);
    return plugin ? plugin->plugin() : nullptr;
}

const clap_plugin_factory_t factory = {pluginCount, pluginDescriptor, createPlugin};

const void* CLAP_ABI entryFactory(const char* id) {
    return id && initialised() && !std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) ? &factory : nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, entryInit, entryDeinit, entryFactory};
