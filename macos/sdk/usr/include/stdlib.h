/*
 * Declares the allocation, number parsing, integer division and process functions, with C linkage
 * so that they resolve in libSystem.
 */
#pragma once
/* Darwin's stdlib.h, as far as the build uses it (libSystem). */
#include <stddef.h>
/* Division truncates toward zero, so div(-7, 2) gives quot -3 and rem -1. */
typedef struct {
    int quot, rem;
} div_t;
typedef struct {
    long quot, rem;
} ldiv_t;
typedef struct {
    long long quot, rem;
} lldiv_t;
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#ifdef __cplusplus
extern "C" {
#endif
void abort(void) __attribute__((__noreturn__));
int abs(int);
long labs(long);
long long llabs(long long);
div_t div(int, int);
ldiv_t ldiv(long, long);
lldiv_t lldiv(long long, long long);
void* malloc(size_t);
void* calloc(size_t, size_t);
void* realloc(void*, size_t);
void free(void*);
/* Returns an error number instead of setting errno; the alignment must be a power of two and a
   multiple of sizeof(void*). */
int posix_memalign(void**, size_t, size_t);
double strtod(const char*, char**);
float strtof(const char*, char**);
long strtol(const char*, char**, int);
unsigned long strtoul(const char*, char**, int);
long long strtoll(const char*, char**, int);
unsigned long long strtoull(const char*, char**, int);
char* getenv(const char*);
int rand(void);
void srand(unsigned);
#ifdef __cplusplus
}
#endif
