/*
 * Gives C and C++ callers the math library: constants and classification macros expand to compiler
 * builtins, while the functions are plain prototypes resolved in libSystem. Two helper macros
 * stamp out the double, float and long double forms where arguments and result share one type. The
 * other shapes, such as those with integer or pointer parameters, are written out by hand. The
 * helpers are undefined at the end so that they don't leak into including code.
 */
#pragma once
/* Darwin's libm as libc++'s <cmath> names it: every C99 function in its double, float and long
   double forms (libSystem), and the classification macros on clang's builtins. */
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
/* The builtin takes its five results by position: NaN, infinite, normal, subnormal, zero. That is
   not the numeric order of the constants, so swapping two would misreport classes without a
   compile error. fpclassify(0.0) yields 3. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, (x))
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
/* Unlike the < and > operators, these yield 0 for a quiet NaN operand without raising the invalid
   exception; isunordered is the one that yields 1 then. */
#define isgreater(x, y) __builtin_isgreater((x), (y))
#define isgreaterequal(x, y) __builtin_isgreaterequal((x), (y))
#define isless(x, y) __builtin_isless((x), (y))
#define islessequal(x, y) __builtin_islessequal((x), (y))
#define islessgreater(x, y) __builtin_islessgreater((x), (y))
#define isunordered(x, y) __builtin_isunordered((x), (y))
/* These tell callers that float and double expressions are evaluated in their own type, without
   wider intermediates. */
typedef float float_t;
typedef double double_t;
/* One line per function, its three forms side by side. */
/* clang-format off */
#define VELOSTRA_MATH_1(name) \
    double name(double);      \
    float name##f(float);     \
    long double name##l(long double);
/* The ## pastes the suffix onto the name, so VELOSTRA_MATH_2(pow) declares pow, powf and powl. The
   expansion ends in its own semicolon, which is why the uses below have none. */
#define VELOSTRA_MATH_2(name)    \
    double name(double, double); \
    float name##f(float, float); \
    long double name##l(long double, long double);
#ifdef __cplusplus
extern "C" {
#endif
VELOSTRA_MATH_1(acos)
VELOSTRA_MATH_1(asin) VELOSTRA_MATH_1(atan) VELOSTRA_MATH_2(atan2) VELOSTRA_MATH_1(cos) VELOSTRA_MATH_1(sin)
    VELOSTRA_MATH_1(tan) VELOSTRA_MATH_1(acosh) VELOSTRA_MATH_1(asinh) VELOSTRA_MATH_1(atanh) VELOSTRA_MATH_1(cosh)
        VELOSTRA_MATH_1(sinh) VELOSTRA_MATH_1(tanh) VELOSTRA_MATH_1(exp) VELOSTRA_MATH_1(exp2) VELOSTRA_MATH_1(expm1)
            VELOSTRA_MATH_1(log) VELOSTRA_MATH_1(log10) VELOSTRA_MATH_1(log1p) VELOSTRA_MATH_1(log2)
                VELOSTRA_MATH_1(logb) VELOSTRA_MATH_1(cbrt) VELOSTRA_MATH_1(fabs) VELOSTRA_MATH_2(hypot)
                    VELOSTRA_MATH_2(pow) VELOSTRA_MATH_1(sqrt) VELOSTRA_MATH_1(erf) VELOSTRA_MATH_1(erfc)
                        VELOSTRA_MATH_1(lgamma) VELOSTRA_MATH_1(tgamma) VELOSTRA_MATH_1(ceil) VELOSTRA_MATH_1(floor)
                            VELOSTRA_MATH_1(nearbyint) VELOSTRA_MATH_1(rint) VELOSTRA_MATH_1(round)
                                VELOSTRA_MATH_1(trunc) VELOSTRA_MATH_2(fmod) VELOSTRA_MATH_2(remainder)
                                    VELOSTRA_MATH_2(copysign) VELOSTRA_MATH_2(nextafter) VELOSTRA_MATH_2(fdim)
                                        VELOSTRA_MATH_2(fmax) VELOSTRA_MATH_2(fmin) double fma(double, double, double);
float fmaf(float, float, float);
long double fmal(long double, long double, long double);
double frexp(double, int*);
float frexpf(float, int*);
long double frexpl(long double, int*);
double ldexp(double, int);
float ldexpf(float, int);
long double ldexpl(long double, int);
double scalbn(double, int);
float scalbnf(float, int);
long double scalbnl(long double, int);
double scalbln(double, long);
float scalblnf(float, long);
long double scalblnl(long double, long);
int ilogb(double);
int ilogbf(float);
int ilogbl(long double);
/* The lrint family rounds by the current rounding mode, the lround family takes halfway cases away
   from zero: by default lrint(2.5) is 2 and lround(2.5) is 3. */
long lrint(double);
long lrintf(float);
long lrintl(long double);
long long llrint(double);
long long llrintf(float);
long long llrintl(long double);
long lround(double);
long lroundf(float);
long lroundl(long double);
long long llround(double);
long long llroundf(float);
long long llroundl(long double);
double modf(double, double*);
float modff(float, float*);
long double modfl(long double, long double*);
double remquo(double, double, int*);
float remquof(float, float, int*);
long double remquol(long double, long double, int*);
double nan(const char*);
float nanf(const char*);
long double nanl(const char*);
double nexttoward(double, long double);
float nexttowardf(float, long double);
long double nexttowardl(long double, long double);
#ifdef __cplusplus
}
#endif
/* clang-format on */
#undef VELOSTRA_MATH_1
#undef VELOSTRA_MATH_2
