// The Audio Unit suites, against this build's bundle or, with --mac-bundle=PATH, a macOS bundle.
#include <gtest/gtest.h>

#include <string>

#include "au_host.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--mac-bundle=", 0) == 0) auhost::useMacBundle(a.substr(13));
    }
    return RUN_ALL_TESTS();
}
