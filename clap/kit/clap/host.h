/*
 * Describes the host to a plug-in and carries the calls the plug-in may make back.
 */
#pragma once

#include "version.h"

struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(CLAP_ABI* get_extension)(const clap_host* host, const char* extension_id);
    void(CLAP_ABI* request_restart)(const clap_host* host);
    void(CLAP_ABI* request_process)(const clap_host* host);
    void(CLAP_ABI* request_callback)(const clap_host* host);
};
using clap_host_t = clap_host;

/* Twelve bytes of version, padded to 16 on 64 bits, then nine pointers: 16 + 72 = 88. */
static_assert(sizeof(clap_host) == (sizeof(void*) == 8 ? 88 : 48), "clap_host");
