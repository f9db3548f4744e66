// Operators: the handlers of every arithmetic, bitwise, logical and
// comparison instruction on 32-bit values, signed (SLONG, field 4) or
// unsigned (ULONG, field 3). Their rules are in RunHot.h, where the slice
// loop runs them inline.
#include <string>

#include "Run/RunHot.h"

SRunREGS RunOperatorTypeError(SRunCONTEXT *c, const UI16 *pc, UI16 *tos, const char *pName)
{
    std::string sText = std::string(pName) + ": unknown type";
    return RunCorruptAt(c, pc, tos, sText.c_str());
}

SRunREGS RunExcPOSITIVE(SRunCONTEXT *, const UI16 *pc, UI16 *tos)
{
    return RunNext(pc, tos);
}

RUN_HOT_HANDLER(NEGATE, RunHotUnary<RunOpNegate>)
RUN_HOT_HANDLER(NOT, RunHotUnary<RunOpNot>)
RUN_HOT_HANDLER(COMPLEMENT, RunHotUnary<RunOpComplement>)
RUN_HOT_HANDLER(ADD, RunHotBinary<RunOpAdd>)
RUN_HOT_HANDLER(SUBTRACT, RunHotBinary<RunOpSubtract>)
RUN_HOT_HANDLER(MUL, RunHotBinary<RunOpMul>)
RUN_HOT_HANDLER(DIV, RunHotBinary<RunOpDiv>)
RUN_HOT_HANDLER(MOD, RunHotBinary<RunOpMod>)
RUN_HOT_HANDLER(SHIFTLEFT, RunHotBinary<RunOpShiftLeft>)
RUN_HOT_HANDLER(SHIFTRIGHT, RunHotBinary<RunOpShiftRight>)
RUN_HOT_HANDLER(BITSAND, RunHotBinary<RunOpBitsAnd>)
RUN_HOT_HANDLER(BITSOR, RunHotBinary<RunOpBitsOr>)
RUN_HOT_HANDLER(BITSXOR, RunHotBinary<RunOpBitsXor>)
RUN_HOT_HANDLER(LT, RunHotBinary<RunOpLt>)
RUN_HOT_HANDLER(LE, RunHotBinary<RunOpLe>)
RUN_HOT_HANDLER(GT, RunHotBinary<RunOpGt>)
RUN_HOT_HANDLER(GE, RunHotBinary<RunOpGe>)
RUN_HOT_HANDLER(EQ, RunHotBinary<RunOpEq>)
RUN_HOT_HANDLER(NOTEQ, RunHotBinary<RunOpNotEq>)
RUN_HOT_HANDLER(LOGICALAND, RunHotBinary<RunOpLogicalAnd>)
RUN_HOT_HANDLER(LOGICALOR, RunHotBinary<RunOpLogicalOr>)
RUN_HOT_HANDLER(LOGICALXOR, RunHotBinary<RunOpLogicalXor>)
