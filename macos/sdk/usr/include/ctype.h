#pragma once
/* Darwin's ctype.h functions (libSystem); the build itself uses none of them. */
#ifdef __cplusplus
extern "C" {
#endif
int isalnum(int);
int isalpha(int);
int isdigit(int);
int isspace(int);
int isupper(int);
int islower(int);
int isxdigit(int);
int isprint(int);
int ispunct(int);
int iscntrl(int);
int isgraph(int);
int isblank(int);
int tolower(int);
int toupper(int);
#ifdef __cplusplus
}
#endif
