/*
 * Declares threads, mutexes, conditions, one-time calls and thread-specific data. Callers allocate
 * the objects themselves, so the struct sizes must match what libSystem reads and writes. A mutex
 * or condition starts from a static initializer or its init function, is then used through its
 * address, and ends with its destroy function. Failures of the lock, condition and thread calls
 * come back as the returned error number, not in errno.
 */
#pragma once
/* Darwin's pthread types (LP64: a long signature, then opaque bytes) and the functions libc++'s
   threading support names (libSystem). */
#include <sched.h>
#include <time.h>
struct _opaque_pthread_t;
typedef struct _opaque_pthread_t* pthread_t;
/* The signature takes 8 bytes and the opaque part 56, 64 in all; a shorter array would let the
   library write past the caller's storage. */
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_attr_t;
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_mutex_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_mutexattr_t;
typedef struct {
    long __sig;
    char __opaque[40];
} pthread_cond_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_condattr_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_once_t;
typedef struct {
    long __sig;
    char __opaque[192];
} pthread_rwlock_t;
typedef struct {
    long __sig;
    char __opaque[16];
} pthread_rwlockattr_t;
typedef unsigned long pthread_key_t;
/* Sets the signature and zeroes the opaque bytes, so a static mutex is ready without a
   pthread_mutex_init call. */
#define PTHREAD_MUTEX_INITIALIZER \
    {                             \
        0x32AAABA7, { 0 }         \
    }
#define PTHREAD_RECURSIVE_MUTEX_INITIALIZER \
    {                                       \
        0x32AAABA2, { 0 }                   \
    }
#define PTHREAD_COND_INITIALIZER \
    {                            \
        0x3CB0B1BB, { 0 }        \
    }
#define PTHREAD_ONCE_INIT \
    {                     \
        0x30B1BCBA, { 0 } \
    }
#define PTHREAD_MUTEX_NORMAL 0
#define PTHREAD_MUTEX_ERRORCHECK 1
#define PTHREAD_MUTEX_RECURSIVE 2
#define PTHREAD_MUTEX_DEFAULT PTHREAD_MUTEX_NORMAL
#ifdef __cplusplus
extern "C" {
#endif
int pthread_mutex_init(pthread_mutex_t*, const pthread_mutexattr_t*);
int pthread_mutex_lock(pthread_mutex_t*);
int pthread_mutex_trylock(pthread_mutex_t*);
int pthread_mutex_unlock(pthread_mutex_t*);
int pthread_mutex_destroy(pthread_mutex_t*);
int pthread_mutexattr_init(pthread_mutexattr_t*);
int pthread_mutexattr_settype(pthread_mutexattr_t*, int);
int pthread_mutexattr_destroy(pthread_mutexattr_t*);
int pthread_cond_init(pthread_cond_t*, const pthread_condattr_t*);
int pthread_cond_wait(pthread_cond_t*, pthread_mutex_t*);
/* The timespec is an absolute time, not a duration. As with pthread_cond_wait, the caller holds
   the mutex and rechecks its condition on return, since a wakeup can be spurious. */
int pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
int pthread_cond_signal(pthread_cond_t*);
int pthread_cond_broadcast(pthread_cond_t*);
int pthread_cond_destroy(pthread_cond_t*);
int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int pthread_join(pthread_t, void**);
int pthread_detach(pthread_t);
pthread_t pthread_self(void);
int pthread_equal(pthread_t, pthread_t);
int pthread_once(pthread_once_t*, void (*)(void));
/* The destructor runs at thread exit for a thread whose value is not null. */
int pthread_key_create(pthread_key_t*, void (*)(void*));
int pthread_key_delete(pthread_key_t);
void* pthread_getspecific(pthread_key_t);
int pthread_setspecific(pthread_key_t, const void*);
#ifdef __cplusplus
}
#endif
