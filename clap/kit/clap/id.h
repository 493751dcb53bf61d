/*
 * Holds the identifier type and the fixed sizes of text buffers.
 */
#pragma once

#include <cstdint>

using clap_id = uint32_t;
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

constexpr uint32_t CLAP_NAME_SIZE = 256;
constexpr uint32_t CLAP_PATH_SIZE = 1024;
