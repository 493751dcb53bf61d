#pragma once

// Outputs and states as one digest (64-bit FNV-1a over their bits), so that a build for another
// processor is checked against this one's bits on the same cases: with the variable OUT naming a
// file, each case adds "key digest" to it; with IN naming one, each case's digest must be the one
// written there for its key.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class BitsDigest {
public:
    template <typename T>
    void add(const T* values, size_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        for (size_t i = 0; i < count * sizeof(T); ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3u;
    }

    void recordOrCheck(const std::string& key, const char* outVariable, const char* inVariable) const {
        char line[160];
        std::snprintf(line, sizeof line, "%s %016llx", key.c_str(), static_cast<unsigned long long>(value_));
        if (const char* out = std::getenv(outVariable)) {
            std::FILE* f = std::fopen(out, "a");
            ASSERT_NE(f, nullptr) << out;
            std::fprintf(f, "%s\n", line);
            std::fclose(f);
        }
        if (const char* in = std::getenv(inVariable)) {
            std::ifstream f(in);
            ASSERT_TRUE(f) << in;
            std::string theirs;
            for (std::string l; std::getline(f, l);) {
                if (l.compare(0, key.size() + 1, key + " ") == 0) theirs = l;
            }
            EXPECT_EQ(line, theirs) << "this build's bits against those of the build that wrote " << in;
        }
    }

private:
    uint64_t value_ = 0xCBF29CE484222325u;
};
