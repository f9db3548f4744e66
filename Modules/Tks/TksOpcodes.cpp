// The opcode table made from the instruction list: one entry per code 0..255,
// "UNKNOWN" where the list has no instruction.
#include <array>

#include "Tks/TksOpcodes.h"

static constexpr std::array<STksOPINFO, 256> buildTable()
{
    std::array<STksOPINFO, 256> aTable{};
    for (STksOPINFO &rInfo : aTable) {
        rInfo = STksOPINFO{"UNKNOWN", "", 0, 0, 0};
    }
#define TKS_X_INFO(code, id, name, minw, maxw, flags, meaning)                                     \
    aTable[code] = STksOPINFO{name, meaning, minw, maxw, flags};
    TKS_OPCODE_LIST(TKS_X_INFO)
#undef TKS_X_INFO
    return aTable;
}

static constexpr std::array<STksOPINFO, 256> gaOpcodeTable = buildTable();

const STksOPINFO *TksPubOpcodeInfo(UI8 nOpcode)
{
    return &gaOpcodeTable[nOpcode];
}

const char *TksPubOpcodeName(UI8 nOpcode)
{
    return gaOpcodeTable[nOpcode].mpName;
}
