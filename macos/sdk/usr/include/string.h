/*
 * Declares memory and C string functions with C linkage, so that calls resolve to libSystem's
 * unmangled names.
 */
#pragma once
/* The Darwin C library's string functions that the build uses (libSystem). */
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memchr(const void*, int, size_t);
int memcmp(const void*, const void*, size_t);
void* memcpy(void*, const void*, size_t);
/* The two regions may overlap here, unlike in memcpy. */
void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t);
char* strchr(const char*, int);
int strcmp(const char*, const char*);
int strncmp(const char*, const char*, size_t);
char* strcpy(char*, const char*);
/* Writes no terminator when the source fills the count. */
char* strncpy(char*, const char*, size_t);
size_t strlen(const char*);
char* strpbrk(const char*, const char*);
char* strrchr(const char*, int);
char* strstr(const char*, const char*);
char* strerror(int);
#ifdef __cplusplus
}
#endif
