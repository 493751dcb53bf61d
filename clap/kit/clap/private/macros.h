#pragma once

// Every function pointer of the format is C's calling convention on Windows, the platform's
// default elsewhere; the entry is the one exported symbol.
#if defined(_WIN32) || defined(__CYGWIN__)
#define CLAP_ABI __cdecl
#define CLAP_EXPORT __attribute__((dllexport))
#else
#define CLAP_ABI
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif
