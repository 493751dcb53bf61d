#pragma once

#include <cstdint>

#include "private/macros.h"

// A read or write may move fewer bytes than asked: read gives > 0 bytes, 0 at the end, -1 on
// error; write gives >= 0 bytes, -1 on error.
struct clap_istream {
    void* ctx;
    int64_t(CLAP_ABI* read)(const clap_istream* stream, void* buffer, uint64_t size);
};
using clap_istream_t = clap_istream;

struct clap_ostream {
    void* ctx;
    int64_t(CLAP_ABI* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};
using clap_ostream_t = clap_ostream;
