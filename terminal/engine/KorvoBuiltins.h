// The terminal engine's built-in routines: one list from which the name table
// (KorvoNameTable.cpp) and the runtime's routine table (KorvoBuiltinTable.cpp)
// are made. X(kind FNC or SUB, group, index, "NAME", "letters", routine) as in
// TOK_CORE_BUILTIN_LIST; the routine is RunBi<routine>. Group-0 function 52 is
// unused.
#pragma once

#include "Tok/TokNameTable.h"

// clang-format off
#define KORVO_BUILTIN_LIST(X) \
    TOK_CORE_BUILTIN_LIST(X) \
    /* Functions, group 0 (from 43) */ \
    X(FNC, 0, 43, "FOPEN",            "DEE",   FOPEN) \
    X(FNC, 0, 44, "FCLOSE",           "DD",    FCLOSE) \
    X(FNC, 0, 45, "FWRITEST",         "DDe",   FWRITEST) \
    X(FNC, 0, 46, "FREAD",            "DDeD",  FREAD) \
    X(FNC, 0, 47, "FGETS",            "DDeD",  FGETS) \
    X(FNC, 0, 48, "UARTOPEN",         "DDDDE", UARTOPEN) \
    X(FNC, 0, 49, "UARTINFO",         "DD",    UARTINFO) \
    X(FNC, 0, 50, "UARTWRITE",        "De",    UARTWRITE) \
    X(FNC, 0, 51, "UARTREAD",         "De",    UARTREAD) \
    X(FNC, 0, 53, "UARTREADMATCH",    "DeD",   UARTREADMATCH) \
    X(FNC, 0, 54, "UARTGETCTS",       "D",     UARTGETCTS) \
    X(FNC, 0, 55, "UARTCLOSEEX",      "DD",    UARTCLOSEEX) \
    X(FNC, 0, 56, "UARTGETDSR",       "D",     UARTGETDSR) \
    X(FNC, 0, 57, "UARTGETDCD",       "D",     UARTGETDCD) \
    X(FNC, 0, 58, "UARTGETRI",        "D",     UARTGETRI) \
    X(FNC, 0, 59, "SENDMSGAPP",       "DDD",   SENDMSGAPP) \
    /* Functions, group 1 */ \
    X(FNC, 1, 0,  "GETTICKCOUNT",     "D",     GETTICKCOUNT) \
    X(FNC, 1, 1,  "TIMEELAPSED",      "DD",    TIMEELAPSED) \
    X(FNC, 1, 2,  "INLINE",           "EE",    INLINE) \
    X(FNC, 1, 3,  "INKEY",            "D",     INKEY) \
    /* Subroutines, group 0 (from 10) */ \
    X(SUB, 0, 10, "UARTSETDTR",       "D",     UARTSETDTR) \
    X(SUB, 0, 11, "UARTSETDCD",       "D",     UARTSETDCD) \
    X(SUB, 0, 12, "UARTSETRI",        "D",     UARTSETRI) \
    /* Subroutines, group 1 */ \
    X(SUB, 1, 0,  "SLEEP",            "D",     SLEEP)
// clang-format on
