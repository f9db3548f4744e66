// The terminal engine's built-in routine tables: group 0 subroutines (16
// entries), group 0 functions (64), group 1 subroutines (4) and group 1
// functions (4), indexed by the routine index of the call instructions. An
// entry is made with RunPubBuiltin from the letters of the name table; an
// entry without a routine is unused, and a call of it ends the run.
#include "Run/RunBiPrivate.h"

namespace {

// The four counts are both the lengths of the four arrays and the sizes recorded in gsBuiltins, so
// the limits an index is checked against match the storage. A list shorter than its count leaves
// the rest value-initialized: group 0 subroutines list 13 entries, so indexes 13 to 15 are unused.
constexpr UI16 NUM_SUBS0 = 16;
constexpr UI16 NUM_FUNCS0 = 64;
constexpr UI16 NUM_SUBS1 = 4;
constexpr UI16 NUM_FUNCS1 = 4;

// The first argument of RunPubBuiltin is true for a function entry and false for a subroutine
// entry; fnc and sub only fix that flag, so each table line reads as letters plus routine.
constexpr SRunBUILTINENTRY fnc(const char *pLetters, RunBuiltinRoutine pfRoutine)
{
    return RunPubBuiltin(true, pLetters, pfRoutine);
}
constexpr SRunBUILTINENTRY sub(const char *pLetters, RunBuiltinRoutine pfRoutine)
{
    return RunPubBuiltin(false, pLetters, pfRoutine);
}

// Entries in index order; the comment is the index.
const SRunBUILTINENTRY gaSubs0[NUM_SUBS0] = {
    sub("", RunBiRESETLASTERROR),  // 0
    sub("e", RunBiSTRDEESCAPE),    // 1
    sub("eD", RunBiSTRSHIFTLEFT),  // 2
    sub("d", RunBiCIRCBUFDESTROY), // 3
    sub("DDD", RunBiTIMERSTART),   // 4
    sub("D", RunBiTIMERCANCEL),    // 5
    sub("", RunBiUARTCLOSE),       // 6
    sub("D", RunBiUARTSETRTS),     // 7
    sub("D", RunBiUARTBREAK),      // 8
    sub("D", RunBiUARTFLUSH),      // 9
    sub("D", RunBiUARTSETDTR),     // 10
    sub("D", RunBiUARTSETDCD),     // 11
    sub("D", RunBiUARTSETRI),      // 12
};

// Sixty entries are listed, so indexes 60 to 63 are empty, as is the explicit empty entry at 52.
// Indexes 19, 20 and 21 all name RunBiNVRECORD; their letters differ only in that 20 has one more.
const SRunBUILTINENTRY gaFuncs0[NUM_FUNCS0] = {
    fnc("De", RunBiSTRLEN),            // 0
    fnc("D", RunBiGETLASTERROR),       // 1
    fnc("EeD", RunBiLEFT),             // 2
    fnc("EeD", RunBiRIGHT),            // 3
    fnc("EeDD", RunBiMID),             // 4
    fnc("DeeD", RunBiSTRPOS),          // 5
    fnc("DDD", RunBiMIN),              // 6
    fnc("DDD", RunBiMAX),              // 7
    fnc("DD", RunBiABS),               // 8
    fnc("DeE", RunBiSTRCMP),           // 9
    fnc("De", RunBiSTRVALDEC),         // 10
    fnc("Ee", RunBiSTRESCAPE),         // 11
    fnc("Eee", RunBiSTRESCAPEEX),      // 12
    fnc("DeD", RunBiSTRGETCHR),        // 13
    fnc("DeDD", RunBiSTRSETCHR),       // 14
    fnc("DeDDD", RunBiSTRSETBLOCK),    // 15
    fnc("De", RunBiTABLEINIT),         // 16
    fnc("DeED", RunBiTABLEADD),        // 17
    fnc("DeE", RunBiTABLELOOKUP),      // 18
    fnc("DDe", RunBiNVRECORD),         // 19 NVRECORDGET
    fnc("DDeE", RunBiNVRECORD),        // 20 NVRECORDGETEX
    fnc("DDe", RunBiNVRECORD),         // 21 NVRECORDSET
    fnc("DeDD", RunBiSTRFILL),         // 22
    fnc("DD", RunBiSYSINFO),           // 23
    fnc("D", RunBiEXITCODE),           // 24
    fnc("DeD", RunBiSTRHEX2BIN),       // 25
    fnc("DeDDD", RunBiSTRSUM),         // 26
    fnc("DeDDD", RunBiSTRXOR),         // 27
    fnc("Ee", RunBiSTRHEXIZE),         // 28
    fnc("Ee", RunBiSTRDEHEXIZE),       // 29
    fnc("EeD", RunBiSTRSPLITLEFT),     // 30
    fnc("DDd", RunBiCIRCBUFCREATE),    // 31
    fnc("DDD", RunBiCIRCBUFWRITE),     // 32
    fnc("DDD", RunBiCIRCBUFOVERWRITE), // 33
    fnc("DDd", RunBiCIRCBUFREAD),      // 34
    fnc("DDd", RunBiCIRCBUFITEMS),     // 35
    fnc("ED", RunBiSYSINFOSTR),        // 36
    fnc("Dee", RunBiEXTRACTSTRTOKEN),  // 37
    fnc("Ded", RunBiEXTRACTINTTOKEN),  // 38
    fnc("DDd", RunBiNVCFGKEYGET),      // 39
    fnc("DDD", RunBiNVCFGKEYSET),      // 40
    fnc("DD", RunBiTIMERRUNNING),      // 41
    fnc("DDDd", RunBiTIMERIOCTL),      // 42
    fnc("DEE", RunBiFOPEN),            // 43
    fnc("DD", RunBiFCLOSE),            // 44
    fnc("DDe", RunBiFWRITEST),         // 45
    fnc("DDeD", RunBiFREAD),           // 46
    fnc("DDeD", RunBiFGETS),           // 47
    fnc("DDDDE", RunBiUARTOPEN),       // 48
    fnc("DD", RunBiUARTINFO),          // 49
    fnc("De", RunBiUARTWRITE),         // 50
    fnc("De", RunBiUARTREAD),          // 51
    {},                                // 52 unused
    fnc("DeD", RunBiUARTREADMATCH),    // 53
    fnc("D", RunBiUARTGETCTS),         // 54
    fnc("DD", RunBiUARTCLOSEEX),       // 55
    fnc("D", RunBiUARTGETDSR),         // 56
    fnc("D", RunBiUARTGETDCD),         // 57
    fnc("D", RunBiUARTGETRI),          // 58
    fnc("DDD", RunBiSENDMSGAPP),       // 59
};

// Only index 0 is filled; group 1 subroutine indexes 1 to 3 are unused.
const SRunBUILTINENTRY gaSubs1[NUM_SUBS1] = {
    sub("D", RunBiSLEEP), // 0
};

// All four group 1 function entries are filled.
const SRunBUILTINENTRY gaFuncs1[NUM_FUNCS1] = {
    fnc("D", RunBiGETTICKCOUNT), // 0
    fnc("DD", RunBiTIMEELAPSED), // 1
    fnc("EE", RunBiINLINE),      // 2
    fnc("D", RunBiINKEY),        // 3
};

// The members are, in order: the subroutine arrays of groups 0 and 1, their lengths, the function
// arrays of groups 0 and 1, their lengths, then the reset and end hooks. RunPubReset calls the
// reset hook through mpfOnReset on every reset.
const SRunBUILTINTABLE gsBuiltins = {
    {gaSubs0, gaSubs1},       {NUM_SUBS0, NUM_SUBS1}, {gaFuncs0, gaFuncs1},
    {NUM_FUNCS0, NUM_FUNCS1}, RunBiOnReset,           RunBiOnEnd,
};

} // namespace

// Returns the address of the one static table, so every context made by RunPubCreate, which stores
// this pointer, shares the same read-only entries.
const SRunBUILTINTABLE *RunPubDefaultBuiltins(void)
{
    return &gsBuiltins;
}
