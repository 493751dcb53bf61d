#pragma once
/* Darwin's time.h, as far as libc++'s threading headers name it (libSystem). */
#include <stddef.h>
typedef long time_t;
typedef unsigned long clock_t;
struct timespec {
    long tv_sec;
    long tv_nsec;
};
struct tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};
#define CLOCKS_PER_SEC 1000000
#ifdef __cplusplus
extern "C" {
#endif
clock_t clock(void);
time_t time(time_t*);
double difftime(time_t, time_t);
int nanosleep(const struct timespec*, struct timespec*);
#ifdef __cplusplus
}
#endif
