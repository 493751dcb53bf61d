/* Darwin's assert: __assert_rtn (libSystem) reports the failure and aborts. */
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
#ifdef __cplusplus
extern "C"
#endif
    void
    __assert_rtn(const char*, const char*, int, const char*) __attribute__((__noreturn__));
#define assert(e) (__builtin_expect(!(e), 0) ? __assert_rtn(__func__, __FILE__, __LINE__, #e) : (void)0)
#endif
