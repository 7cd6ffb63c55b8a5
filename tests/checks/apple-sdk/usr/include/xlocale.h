// Stand-in for the C library's xlocale.h, written by this project for the Apple-target compile check
// (scripts/check-apple.sh); not Apple's header. libc++ reaches a Mac's C library through these
// extended-locale functions (each one the function of the same name without "_l", in a given locale)
// and its character classes. The standard C and POSIX functions underneath come from glibc's headers
// of the same architecture, which the check puts behind this folder.
// Written from:
// https://developer.apple.com/library/archive/documentation/System/Conceptual/ManPages_iPhoneOS/man3/xlocale.3.html
// (xlocale(3): the _l functions and MB_CUR_MAX_L) and the manual pages of each function it lists.
#pragma once

#include <ctype.h>
#include <locale.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

// The character classes of ctype(3) as bits of one mask. Distinct bits of this stand-in's own choosing:
// nothing compiled against it runs.
#define _CTYPE_A 0x00000100L
#define _CTYPE_C 0x00000200L
#define _CTYPE_D 0x00000400L
#define _CTYPE_G 0x00000800L
#define _CTYPE_L 0x00001000L
#define _CTYPE_P 0x00002000L
#define _CTYPE_S 0x00004000L
#define _CTYPE_U 0x00008000L
#define _CTYPE_X 0x00010000L
#define _CTYPE_B 0x00020000L
#define _CTYPE_R 0x00040000L
#define _CTYPE_Q 0x00200000L
#define _CTYPE_BL _CTYPE_B

// A Mac's isdigit_l and isxdigit_l are functions that take a null locale for the C locale; glibc's
// macros of the same name reach into the locale instead. The functions stay declared by <ctype.h>.
#undef isdigit_l
#undef isxdigit_l

#ifdef __cplusplus
extern "C" {
#endif

int ___mb_cur_max_l(locale_t);
#define MB_CUR_MAX_L(locale) (___mb_cur_max_l(locale))

wint_t btowc_l(int, locale_t);
int wctob_l(wint_t, locale_t);
size_t wcrtomb_l(char*, wchar_t, mbstate_t*, locale_t);
size_t wcsnrtombs_l(char*, const wchar_t**, size_t, size_t, mbstate_t*, locale_t);
size_t mbrtowc_l(wchar_t*, const char*, size_t, mbstate_t*, locale_t);
int mbtowc_l(wchar_t*, const char*, size_t, locale_t);
size_t mbrlen_l(const char*, size_t, mbstate_t*, locale_t);
size_t mbsrtowcs_l(wchar_t*, const char**, size_t, mbstate_t*, locale_t);
size_t mbsnrtowcs_l(wchar_t*, const char**, size_t, size_t, mbstate_t*, locale_t);
struct lconv* localeconv_l(locale_t);

int snprintf_l(char*, size_t, locale_t, const char*, ...) __attribute__((format(printf, 4, 5)));
int asprintf_l(char**, locale_t, const char*, ...) __attribute__((format(printf, 3, 4)));
int sscanf_l(const char*, locale_t, const char*, ...) __attribute__((format(scanf, 3, 4)));

long long strtoll_l(const char*, char**, int, locale_t);
unsigned long long strtoull_l(const char*, char**, int, locale_t);
float strtof_l(const char*, char**, locale_t);
double strtod_l(const char*, char**, locale_t);
long double strtold_l(const char*, char**, locale_t);

#ifdef __cplusplus
} // extern "C"
#endif
