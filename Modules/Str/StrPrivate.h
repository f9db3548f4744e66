// Helpers shared by the sources of the string module.
#pragma once

#include "Str/StrPublic.h"

// Asserts a record that must be a string.
void strCheck(const SStrSTRING *pDestString);
// First data byte of the block, or null without one.
UI8 *strData(const SStrSTRING *pDestString);
// Frees a heap block.
void strFreeBlock(void *pBlock);

// Holds a block that a string grew out of until the caller has finished
// reading from it (a source may lie inside the string being grown).
class StrKeptBlock {
public:
    StrKeptBlock() = default;
    ~StrKeptBlock() { strFreeBlock(mpBlock); }
    StrKeptBlock(const StrKeptBlock &) = delete;
    StrKeptBlock &operator=(const StrKeptBlock &) = delete;
    void keep(void *pBlock)
    {
        strFreeBlock(mpBlock);
        mpBlock = pBlock;
    }

private:
    void *mpBlock = nullptr;
};

// StrPubGrow and StrPubEnsureCapacity that keep the old block in psKept.
QVRESULTCODE strGrow(SStrSTRING *pDestString, UI32 nExtra, StrKeptBlock *psKept);
QVRESULTCODE strEnsureCapacity(SStrSTRING *pDestString, UI32 nCapacity, StrKeptBlock *psKept);
// Replaces the content with as many of the bytes as fit.
QVRESULTCODE strSetBytes(SStrSTRING *pDestString, const UI8 *pBytes, UI32 nBytes);
