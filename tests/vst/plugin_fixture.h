#pragma once

// The suite's fixture: the plug-in file named on the command line, loaded once for every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "vst_host.h"

extern std::string pluginPath, referencePath;

class VelostraVst : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = std::make_unique<vsthost::PluginLibrary>(pluginPath); }
    static void TearDownTestSuite() { library.reset(); }

    // srand(1) on this thread first, so the instance's seeds are the runtime's first two draws.
    static std::unique_ptr<vsthost::Effect> fresh() {
        std::srand(1);
        return std::make_unique<vsthost::Effect>(*library);
    }

    static inline std::unique_ptr<vsthost::PluginLibrary> library;
};
