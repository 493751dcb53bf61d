/*
 * Declares the wide-character types and the search, length and memory functions over them, with C
 * linkage for libSystem.
 */
#pragma once
/* Darwin's wide-character declarations as far as libc++'s headers name them. */
#include <stddef.h>
/* The long long member gives the 128 bytes of conversion state 8-byte alignment. */
typedef union {
    char __mbstate8[128];
    long long _mbstateL;
} __mbstate_t;
typedef __mbstate_t mbstate_t;
typedef int wint_t;
#define WEOF ((wint_t)-1)
#ifdef __cplusplus
extern "C" {
#endif
wchar_t* wcschr(const wchar_t*, wchar_t);
wchar_t* wcspbrk(const wchar_t*, const wchar_t*);
wchar_t* wcsrchr(const wchar_t*, wchar_t);
wchar_t* wcsstr(const wchar_t*, const wchar_t*);
size_t wcslen(const wchar_t*);
/* The counts here are in wchar_t elements, not bytes. */
int wmemcmp(const wchar_t*, const wchar_t*, size_t);
wchar_t* wmemchr(const wchar_t*, wchar_t, size_t);
wchar_t* wmemcpy(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemmove(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemset(wchar_t*, wchar_t, size_t);
#ifdef __cplusplus
}
#endif
