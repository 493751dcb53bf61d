#pragma once
/* Darwin's sched.h (libSystem). */
#ifdef __cplusplus
extern "C" {
#endif
int sched_yield(void);
#ifdef __cplusplus
}
#endif
