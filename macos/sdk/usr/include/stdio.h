#pragma once
/* Darwin's stdio.h, as far as the build uses it (libSystem): formatted output into buffers only. */
#include <stdarg.h>
#include <stddef.h>
typedef struct __sFILE FILE;
#define EOF (-1)
#ifdef __cplusplus
extern "C" {
#endif
int snprintf(char*, size_t, const char*, ...) __attribute__((__format__(__printf__, 3, 4)));
int vsnprintf(char*, size_t, const char*, va_list) __attribute__((__format__(__printf__, 3, 0)));
int remove(const char*);
int rename(const char*, const char*);
#ifdef __cplusplus
}
#endif
