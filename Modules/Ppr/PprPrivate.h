// The preprocessor manager and its definition lists, shared by the sources of
// the module.
#pragma once

#include "Ppr/PprPublic.h"
#include "Tkn/TknPublic.h"

// One definition. The name and the value follow the record in the same heap
// block, each zero-terminated; the value may be empty.
struct SPprDEFINITION {
    SPprDEFINITION *mpNext;
    UI16 mNameLen;
    UI16 mValueLen;
};

inline const char *PprDefName(const SPprDEFINITION *pDef)
{
    return reinterpret_cast<const char *>(pDef + 1);
}
inline const char *PprDefValue(const SPprDEFINITION *pDef)
{
    return PprDefName(pDef) + pDef->mNameLen + 1;
}

// The three lists, in the order in which expansion searches them.
enum EPprLIST : UI8 { PPR_LIST_DEFINE = 0, PPR_LIST_SUPERDEF = 1, PPR_LIST_MACRO = 2 };
inline constexpr UI8 PPR_LIST_COUNT = 3;

struct SPprMANAGER {
    UI32 mnMagic;
    UI16 mCommandMask;
    SPprDEFINITION *mpLists[PPR_LIST_COUNT];
    char mBuffers[2][PPR_BUFFER_SIZE + 8]; // used alternately by the passes
    UI16 mBufferSize;
    STknLINEEXTRACT msLine; // the line being processed
    PprIncludeFunc mpIncludeFunc;
    void *mpIncludeHost;
    UI16 mIncludeColumn; // where the file name of the last #INCLUDE stood in its line
};

// Definition lists (names compare as exact bytes).
const SPprDEFINITION *PprFindDefinition(const SPprDEFINITION *pList, const char *pName,
                                        UI16 nNameLen);
// Adds a definition; the same name with the same value is accepted without
// change, with another value QVRC_PPR_DEFINE_VALUE_DIFF; QVRC_PPR_MALLOC_FAIL.
QVRESULTCODE PprAddDefinition(SPprDEFINITION **ppList, const char *pName, UI16 nNameLen,
                              const char *pValue, UI16 nValueLen);
void PprRemoveDefinition(SPprDEFINITION **ppList, const char *pName, UI16 nNameLen);
void PprFreeList(SPprDEFINITION **ppList);
