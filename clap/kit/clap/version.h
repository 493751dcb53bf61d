/*
 * Gives the format version that descriptors, hosts and the module entry carry, and the test for a
 * usable one. Only major counts, so 1.0.0 passes and 0.26.0 fails.
 */
#pragma once

#include <cstdint>

#include "private/macros.h"

struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
using clap_version_t = clap_version;

constexpr uint32_t CLAP_VERSION_MAJOR = 1;
constexpr uint32_t CLAP_VERSION_MINOR = 2;
constexpr uint32_t CLAP_VERSION_REVISION = 10;
constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

// 0.x were development versions, incompatible with 1.x.
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }
