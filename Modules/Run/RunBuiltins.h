// The terminal engine's built-in routines, one function per routine, and what
// a reset and the end of a run do for them. The routine table of the target
// (terminal/engine/KorvoBuiltinTable.cpp) points at them.
#pragma once

#include <array>
#include <cstddef>

#include "Run/RunPublic.h"
#include "Tok/TokNameTable.h"

// What a reset and the end of a run do for the routines: both close the files
// the program left open; a reset also frees the circular buffers' slots and
// forgets a SLEEP.
void RunBiOnReset(SRunCONTEXT *c);
void RunBiOnEnd(SRunCONTEXT *c);

// ---------------------------------------------------------------------------
// The routines, by name.
// ---------------------------------------------------------------------------

#define RUN_BI_DECLARE(name) ERunBUILTIN RunBi##name(SRunCONTEXT *c, const SRunARGS *a);

// Strings and numbers (RunBiString.cpp)
RUN_BI_DECLARE(STRLEN)
RUN_BI_DECLARE(LEFT)
RUN_BI_DECLARE(RIGHT)
RUN_BI_DECLARE(MID)
RUN_BI_DECLARE(STRPOS)
RUN_BI_DECLARE(MIN)
RUN_BI_DECLARE(MAX)
RUN_BI_DECLARE(ABS)
RUN_BI_DECLARE(STRCMP)
RUN_BI_DECLARE(STRVALDEC)
RUN_BI_DECLARE(STRESCAPE)
RUN_BI_DECLARE(STRESCAPEEX)
RUN_BI_DECLARE(STRDEESCAPE)
RUN_BI_DECLARE(STRGETCHR)
RUN_BI_DECLARE(STRSETCHR)
RUN_BI_DECLARE(STRSETBLOCK)
RUN_BI_DECLARE(STRFILL)
RUN_BI_DECLARE(STRHEX2BIN)
RUN_BI_DECLARE(STRSUM)
RUN_BI_DECLARE(STRXOR)
RUN_BI_DECLARE(STRHEXIZE)
RUN_BI_DECLARE(STRDEHEXIZE)
RUN_BI_DECLARE(STRSHIFTLEFT)
RUN_BI_DECLARE(STRSPLITLEFT)
RUN_BI_DECLARE(EXTRACTSTRTOKEN)
RUN_BI_DECLARE(EXTRACTINTTOKEN)
RUN_BI_DECLARE(TABLEINIT)
RUN_BI_DECLARE(TABLEADD)
RUN_BI_DECLARE(TABLELOOKUP)

// System, errors, configuration, messages (RunBiSystem.cpp)
RUN_BI_DECLARE(GETLASTERROR)
RUN_BI_DECLARE(RESETLASTERROR)
RUN_BI_DECLARE(SYSINFO)
RUN_BI_DECLARE(SYSINFOSTR)
RUN_BI_DECLARE(EXITCODE)
RUN_BI_DECLARE(NVRECORD)
RUN_BI_DECLARE(NVCFGKEYGET)
RUN_BI_DECLARE(NVCFGKEYSET)
RUN_BI_DECLARE(SENDMSGAPP)
// A target routine this engine does not simulate (the KX31 table's
// NOTSIMULATED entries): writes its name, raises RUN_NOT_SIMULATED.
RUN_BI_DECLARE(NOTSIMULATED)

// Circular buffers (RunBiCircBuf.cpp)
RUN_BI_DECLARE(CIRCBUFCREATE)
RUN_BI_DECLARE(CIRCBUFWRITE)
RUN_BI_DECLARE(CIRCBUFOVERWRITE)
RUN_BI_DECLARE(CIRCBUFREAD)
RUN_BI_DECLARE(CIRCBUFITEMS)
RUN_BI_DECLARE(CIRCBUFDESTROY)

// PC files (RunBiFile.cpp)
RUN_BI_DECLARE(FOPEN)
RUN_BI_DECLARE(FCLOSE)
RUN_BI_DECLARE(FCLOSEREF) // FCLOSE as a subroutine with the handle by reference
RUN_BI_DECLARE(FWRITEST)
RUN_BI_DECLARE(FREAD)
RUN_BI_DECLARE(FGETS)

// The port to the module (RunBiUart.cpp)
RUN_BI_DECLARE(UARTOPEN)
RUN_BI_DECLARE(UARTINFO)
RUN_BI_DECLARE(UARTWRITE)
RUN_BI_DECLARE(UARTREAD)
RUN_BI_DECLARE(UARTREADMATCH)
RUN_BI_DECLARE(UARTGETCTS)
RUN_BI_DECLARE(UARTGETDSR)
RUN_BI_DECLARE(UARTGETDCD)
RUN_BI_DECLARE(UARTGETRI)
RUN_BI_DECLARE(UARTSETRTS)
RUN_BI_DECLARE(UARTSETDTR)
RUN_BI_DECLARE(UARTSETDCD)
RUN_BI_DECLARE(UARTSETRI)
RUN_BI_DECLARE(UARTBREAK)
RUN_BI_DECLARE(UARTFLUSH)
RUN_BI_DECLARE(UARTCLOSE)
RUN_BI_DECLARE(UARTCLOSEEX)

// Time, timers, keys, user input (RunBiHost.cpp)
RUN_BI_DECLARE(GETTICKCOUNT)
RUN_BI_DECLARE(TIMEELAPSED)
RUN_BI_DECLARE(SLEEP)
RUN_BI_DECLARE(TIMERSTART)
RUN_BI_DECLARE(TIMERCANCEL)
RUN_BI_DECLARE(TIMERRUNNING)
RUN_BI_DECLARE(TIMERIOCTL)
RUN_BI_DECLARE(INKEY)
RUN_BI_DECLARE(INLINE)

#undef RUN_BI_DECLARE

// ---------------------------------------------------------------------------
// A target's routine tables, made at compile time from its routine list
// (X(kind, group, index, "NAME", "letters", routine) as in
// TOK_CORE_BUILTIN_LIST, the routine being RunBi<routine>):
//   constexpr SRunROUTINEDEF gaDefs[] = {LIST(RUN_X_ROUTINE)};
//   constexpr auto gsTables = RunPubRoutineTables<16, 64, 4, 4>(gaDefs);
//   constexpr SRunBUILTINTABLE gsBuiltins = gsTables.Table();
// The four counts are the sizes of the tables of group 0 subroutines and
// functions and group 1 subroutines and functions.
// ---------------------------------------------------------------------------

struct SRunROUTINEDEF {
    ETokHANDLER meKind;
    UI8 mGroup;
    UI8 mIndex;
    const char *mpName;
    const char *mpLetters;
    RunBuiltinRoutine mpfRoutine;
};

#define RUN_X_ROUTINE(kind, group, index, name, letters, routine)                                  \
    SRunROUTINEDEF{TOK_HANDLER_BUILTIN_##kind, group, index, name, letters, RunBi##routine},

// The routines of one kind and group at their indexes (an index the list does
// not name stays unused: a call of it ends the run); an index beyond the
// table stops the compilation.
template <std::size_t N, std::size_t NDefs>
constexpr std::array<SRunBUILTINENTRY, N> RunPubRoutineTable(const SRunROUTINEDEF (&aDefs)[NDefs],
                                                             ETokHANDLER eKind, UI8 nGroup)
{
    std::array<SRunBUILTINENTRY, N> aTable{};
    for (const SRunROUTINEDEF &sDef : aDefs) {
        if (sDef.meKind == eKind && sDef.mGroup == nGroup) {
            TokTableCheck(sDef.mIndex < N, "routine index beyond its table");
            aTable[sDef.mIndex] = RunPubBuiltin(eKind == TOK_HANDLER_BUILTIN_FNC, sDef.mpLetters,
                                                sDef.mpfRoutine, sDef.mpName);
        }
    }
    return aTable;
}

// The four tables, and the table record that points at them (with the
// routines' reset and end of RunBiOnReset and RunBiOnEnd).
template <UI16 NSubs0, UI16 NFuncs0, UI16 NSubs1, UI16 NFuncs1> struct SRunROUTINETABLES {
    std::array<SRunBUILTINENTRY, NSubs0> maSubs0;
    std::array<SRunBUILTINENTRY, NFuncs0> maFuncs0;
    std::array<SRunBUILTINENTRY, NSubs1> maSubs1;
    std::array<SRunBUILTINENTRY, NFuncs1> maFuncs1;

    constexpr SRunBUILTINTABLE Table() const
    {
        return {{maSubs0.data(), maSubs1.data()},
                {NSubs0, NSubs1},
                {maFuncs0.data(), maFuncs1.data()},
                {NFuncs0, NFuncs1},
                RunBiOnReset,
                RunBiOnEnd};
    }
};

template <UI16 NSubs0, UI16 NFuncs0, UI16 NSubs1, UI16 NFuncs1, std::size_t NDefs>
constexpr SRunROUTINETABLES<NSubs0, NFuncs0, NSubs1, NFuncs1>
RunPubRoutineTables(const SRunROUTINEDEF (&aDefs)[NDefs])
{
    return {RunPubRoutineTable<NSubs0>(aDefs, TOK_HANDLER_BUILTIN_SUB, 0),
            RunPubRoutineTable<NFuncs0>(aDefs, TOK_HANDLER_BUILTIN_FNC, 0),
            RunPubRoutineTable<NSubs1>(aDefs, TOK_HANDLER_BUILTIN_SUB, 1),
            RunPubRoutineTable<NFuncs1>(aDefs, TOK_HANDLER_BUILTIN_FNC, 1)};
}
