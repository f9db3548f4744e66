// Result codes of the core library, the compiler, the runtime and the command
// processor: one list from which the QVRC_ constants below and the name tables
// of QvgResultNames.cpp are made. A code below QVRC_FIRST_FAILURE (0x100) is
// success, 0x100 and above a failure (QvgIsFailure).
#pragma once

#include "Qvg/QvgTypes.h"

// X(ID, code, variants): the constant QVRC_<ID> = code, whose name is "ID";
// E(ID, code, variants) the same for the command processor's errors, whose
// names have no module prefix: their constants are QVRC_E_<ID>.
// variants: BOTH; TARVIK or KORVO when only that variant names the code (the
// constant exists in both); TARVIK_ONLY or KORVO_ONLY when the code exists in
// that variant alone, constant and name.
// clang-format off
#define QVG_RESULT_LIST(X, E) \
    /* Success */ \
    X(SUCCESS,                            0x0000, BOTH) \
    /* Generic */ \
    X(GENERIC_FAIL,                       0x0200, BOTH) \
    X(MALLOC_FAIL,                        0x0201, BOTH) \
    X(NULL_POINTER,                       0x0202, BOTH) \
    X(CODE_TOBE_WRITTEN,                  0x0204, BOTH) \
    X(RESOURCE_FULL,                      0x0205, BOTH) \
    X(RESOURCE_EMPTY,                     0x0206, BOTH) \
    X(RESOURCE_DELETED,                   0x0207, BOTH) \
    X(ACCESS_DENIED,                      0x0208, BOTH) \
    X(INCORRECT_MODE,                     0x0209, BOTH) \
    X(EOF,                                0x020A, BOTH) \
    X(OPEN_FAIL,                          0x020B, BOTH) \
    X(INVALID_HANDLE,                     0x020C, BOTH) \
    X(IGNORED,                            0x020D, BOTH) \
    X(PARAM_CLIPPED,                      0x020E, BOTH) \
    X(NOT_IMPLEMENTED,                    0x020F, BOTH) \
    X(INVALID_KEY_SIZE,                   0x0210, BOTH) \
    X(INVALID_PARAM,                      0x0211, BOTH) \
    X(INVALID_KEYID,                      0x0213, TARVIK) \
    X(INVALID_KEYVALUE,                   0x0214, TARVIK) \
    /* Compiler, prefix TOK_ */ \
    X(TOK_SCRIPTNAME_TOO_LONG,            0x0401, BOTH) \
    X(TOK_PCODE_WRITE_OVERRUN,            0x0402, BOTH) \
    X(TOK_PCODE_WRITE_ERROR,              0x0403, BOTH) \
    X(TOK_UNTERMINATED_STRING,            0x0404, BOTH) \
    X(TOK_UNKNOWN_KEYWORD,                0x0405, BOTH) \
    X(TOK_NOT_PRIMARY_KEYWORD,            0x0406, BOTH) \
    X(TOK_INCOMPLETE_STATEMENT,           0x0407, BOTH) \
    X(TOK_NOT_ARRAY_BRACKET,              0x0408, BOTH) \
    X(TOK_MISSING_NAME,                   0x0409, BOTH) \
    X(TOK_VARIABLE_NAME_IS_KEYWORD,       0x040A, BOTH) \
    X(TOK_VARIABLE_NAME_TOO_LONG,         0x040B, BOTH) \
    X(TOK_ILLEGAL_NAME,                   0x040C, BOTH) \
    X(TOK_UNKNOWN_VARIABLE_TYPE,          0x040D, BOTH) \
    X(TOK_FILE_SEEK_ERROR,                0x040F, BOTH) \
    X(TOK_ARRAY_INDEX_TOO_LARGE,          0x0410, BOTH) \
    X(TOK_INVALID_CONSTANT_CHAR,          0x0411, BOTH) \
    X(TOK_ARRAY_INDEX_NEGATIVE,           0x0412, BOTH) \
    X(TOK_ARRAY_INDEX_0_OR_1,             0x0413, BOTH) \
    X(TOK_ARRAY_NOT_ALLOWED,              0x0414, BOTH) \
    X(TOK_MISSING_CLOSING_SQUARE_BRACKET, 0x0415, BOTH) \
    X(TOK_NOT_END_OF_STATEMENT,           0x0416, BOTH) \
    X(TOK_UNEXPECTED_CLOSE_BRACKET,       0x0417, BOTH) \
    X(TOK_MISSING_OPEN_BRACKET,           0x0418, BOTH) \
    X(TOK_MISSING_CLOSE_BRACKET,          0x0419, BOTH) \
    X(TOK_BRACKET_MISMATCH,               0x041A, BOTH) \
    X(TOK_UNEXPECTED_WHITESPACE_IN_CONST, 0x041B, BOTH) \
    X(TOK_EMPTY,                          0x041C, BOTH) \
    X(TOK_INCOMPLETE_VAR_LIST,            0x041D, BOTH) \
    X(TOK_LABEL_MISSING,                  0x041E, BOTH) \
    X(TOK_DUPLICATE_LABEL,                0x0420, BOTH) \
    X(TOK_NESTED_ROUTINE_BLOCK,           0x0421, BOTH) \
    X(TOK_ORPHAN_END_EXIT,                0x0422, BOTH) \
    X(TOK_NAME_REDEFINITION,              0x0423, BOTH) \
    X(TOK_HEADER_POS_NOT_AS_EXPECTED,     0x0425, BOTH) \
    X(TOK_EMPTY_EXPRESSION,               0x0426, BOTH) \
    X(TOK_INVALID_EXPRESSION_TYPE,        0x0427, BOTH) \
    X(TOK_CONSTANT_OUTOF_RANGE,           0x0428, BOTH) \
    X(TOK_TYPE_MISMATCH,                  0x0429, BOTH) \
    X(TOK_VARIABLE_NOT_AN_ARRAY,          0x042A, BOTH) \
    X(TOK_VARIABLE_IS_ARRAY,              0x042B, BOTH) \
    X(TOK_TOO_FEW_EXPR,                   0x042C, BOTH) \
    X(TOK_INVALID_LINE_POSITION,          0x042D, BOTH) \
    X(TOK_UNEXPECTED_OPERATOR,            0x042E, BOTH) \
    X(TOK_EXPRESSION_INCOMPLETE,          0x042F, BOTH) \
    X(TOK_NOT_CONSTANT,                   0x0430, BOTH) \
    X(TOK_CONST_STACK_OVERFLOW,           0x0431, BOTH) \
    X(TOK_EXPRESSION_NOT_CONSTANT,        0x0432, BOTH) \
    X(TOK_UNEXPECTED_TOKEN_IN_EXPR,       0x0433, BOTH) \
    X(TOK_UNEXPECTED_OPERATOR_IN_EXPR,    0x0434, BOTH) \
    X(TOK_EXPR_TOO_COMPLEX,               0x0435, BOTH) \
    X(TOK_EXPR_RPN_UNDERFLOW,             0x0436, BOTH) \
    X(TOK_EXPR_RPN_OVERFLOW,              0x0437, BOTH) \
    X(TOK_CONST_EXPR_ERROR,               0x0438, BOTH) \
    X(TOK_ARRINDEX_OUTOF_RANGE,           0x0439, BOTH) \
    X(TOK_VAR_MEMSPACE_OVERFLOW,          0x043A, BOTH) \
    X(TOK_TOKEN_IS_NOT_SUBROUTINE,        0x043B, BOTH) \
    X(TOK_MISSING_COMMA,                  0x043C, BOTH) \
    X(TOK_MISSING_EQUAL,                  0x043D, BOTH) \
    X(TOK_MISSING_OPEN_SQUARE_BRACKET,    0x043E, BOTH) \
    X(TOK_UNKNOWN_VARTYPE_INBUILTIN,      0x043F, BOTH) \
    X(TOK_VARIABLE_EXPECTED,              0x0440, BOTH) \
    X(TOK_INVALID_STRING,                 0x0441, BOTH) \
    X(TOK_UNEXPECTED_ARRAY,               0x0442, BOTH) \
    X(TOK_CANNOT_END_IN_ROUTINE_BLOCK,    0x0443, BOTH) \
    X(TOK_BUILTIN_FNC_LHS_NOTALLOWED,     0x0444, BOTH) \
    X(TOK_FUNCTION_MUST_RETURN_TYPE,      0x0445, BOTH) \
    X(TOK_TOKEN_IS_NOT_FUNCTION,          0x0446, BOTH) \
    X(TOK_UNKNOWN_TOKENISER_CMD,          0x0447, BOTH) \
    X(TOK_UNEXPECTED_TOKEN_IN_CMD,        0x0448, BOTH) \
    X(TOK_INVALID_TOKENISER_CMD,          0x0449, BOTH) \
    X(TOK_UNKNOWN_TOKENISER_CMDID,        0x044A, BOTH) \
    X(TOK_INVALID_TOKENISER_CMDVAL,       0x044B, BOTH) \
    X(TOK_MISSING_THEN,                   0x044C, BOTH) \
    X(TOK_IF_NESTING_OVERFLOW,            0x044D, BOTH) \
    X(TOK_IF_NESTING_UNDERFLOW,           0x044E, BOTH) \
    X(TOK_OPEN_CODE_BLOCK,                0x044F, BOTH) \
    X(TOK_ROUTINE_LOCATION,               0x0450, BOTH) \
    X(TOK_BLOCK_END_MISMATCH,             0x0451, BOTH) \
    X(TOK_INVALID_EVENT_NUMBER,           0x0452, BOTH) \
    X(TOK_UNKNOWN_EVENTFUNC,              0x0453, BOTH) \
    X(TOK_INCOMPATIBLE_ROUTINE,           0x0454, BOTH) \
    X(TOK_SYNTAX_ERROR,                   0x0455, BOTH) \
    X(TOK_UNEXPECTED_BREAK,               0x0456, BOTH) \
    X(TOK_UNEXPECTED_CONTINUE,            0x0457, BOTH) \
    X(TOK_EXPECTED_TO_OR_DOWNTO,          0x0458, BOTH) \
    X(TOK_EXPECTING_STEP,                 0x0459, BOTH) \
    X(TOK_VARINDEX_NOT_ALLOWED,           0x045A, BOTH) \
    X(TOK_LOCAL_SIMPLE_FRAME_OVERFLOW,    0x045B, BOTH) \
    X(TOK_LOCAL_COMPLEX_FRAME_OVERFLOW,   0x045C, BOTH) \
    X(TOK_DIVIDE_BY_0_IN_CONST_EXPR,      0x045D, BOTH) \
    X(TOK_EXPECTED_ENDSUB,                0x045E, BOTH) \
    X(TOK_EXPECTED_ENDFUNC,               0x045F, BOTH) \
    X(TOK_EXPECTED_EXITSUB,               0x0460, BOTH) \
    X(TOK_EXPECTED_EXITFUNC,              0x0461, BOTH) \
    X(TOK_MISSING_CASE_ELSE,              0x0462, BOTH) \
    X(TOK_UNEXPECTED_CASE,                0x0463, BOTH) \
    X(TOK_RANGE_ERROR,                    0x0464, BOTH) \
    X(TOK_ILLEGAL_PRINT_WIDTH,            0x0465, BOTH) \
    X(TOK_DISK_FULL,                      0x0466, BOTH) \
    X(TOK_MISSING_CASE_XX,                0x0468, BOTH) \
    X(TOK_ILLEGAL_CASE_RANGE,             0x0469, BOTH) \
    X(TOK_EXPRESSION_NOT_TYPED,           0x046A, BOTH) \
    X(TOK_IS_SUBROUTINE,                  0x046B, BOTH) \
    X(TOK_SUBROUTINE_IN_EXPR,             0x046C, BOTH) \
    X(TOK_VALUE_OUT_OF_BOUND,             0x046D, BOTH) \
    X(TOK_UNKNOWN_SYMBOL,                 0x046E, BOTH) \
    X(TOK_EMPTY_STRING,                   0x046F, BOTH) \
    X(TOK_NOT_BUILTIN_ROUTINE,            0x0470, BOTH) \
    X(TOK_CHANNEL_NOT_ALLOWED,            0x0471, BOTH) \
    X(TOK_UNKNOWN_ERRHANDLER,             0x0472, BOTH) \
    X(TOK_INVALID_FILENAME,               0x0473, BOTH) \
    X(TOK_CANNOT_REOPEN,                  0x0474, BOTH) \
    X(TOK_INVALID_APP_PARM,               0x0476, BOTH) \
    X(TOK_CHANNEL_MISSING,                0x0478, BOTH) \
    X(TOK_CASE_DUPLICATE,                 0x0479, BOTH) \
    X(TOK_FILE_OPEN_ERROR,                0x047A, BOTH) \
    X(TOK_HASH_MISMATCH,                  0x047B, BOTH) \
    X(TOK_TO_BE_CODED,                    0x047C, BOTH) \
    X(TOK_UNEXPECTED_TOKEN_IN_VARDEC,     0x047D, BOTH) \
    X(TOK_UNEXPECTED_BYXXX,               0x047E, BOTH) \
    X(TOK_NAME_DUPLICATEorCOLLISION,      0x047F, BOTH) \
    /* Runtime, non-fatal, prefix RUN_ */ \
    X(RUN_INDEX_TOO_LARGE,                0x0601, BOTH) \
    X(RUN_DIVIDE_BY_0,                    0x0602, BOTH) \
    X(RUN_CONTINUE,                       0x0603, BOTH) \
    X(RUN_STRING_ODDSIZE,                 0x0604, BOTH) \
    X(RUN_STRING_TOOLONG,                 0x0605, BOTH) \
    X(RUN_INDEX_NEGATIVE,                 0x0606, BOTH) \
    X(RUN_INV_PARM_1,                     0x0607, BOTH) \
    X(RUN_INV_PARM_2,                     0x0608, BOTH) \
    X(RUN_INV_PARM_3,                     0x0609, BOTH) \
    X(RUN_INV_PARM_4,                     0x060A, BOTH) \
    X(RUN_INV_PARM_5,                     0x060B, BOTH) \
    X(RUN_INV_PARM_6,                     0x060C, BOTH) \
    X(RUN_INV_PARM_7,                     0x060D, BOTH) \
    X(RUN_INV_PARM_8,                     0x060E, BOTH) \
    X(RUN_INV_PARM_9,                     0x060F, BOTH) \
    X(RUN_INV_PARM_10,                    0x0610, BOTH) \
    X(RUN_INV_PARM_11,                    0x0611, BOTH) \
    X(RUN_INV_PARM_12,                    0x0612, BOTH) \
    X(RUN_INV_PARM_13,                    0x0613, BOTH) \
    X(RUN_INV_PARM_14,                    0x0614, BOTH) \
    X(RUN_INV_PARM_15,                    0x0615, BOTH) \
    X(RUN_INV_PARM_16,                    0x0616, BOTH) \
    /* Runtime, fatal, prefix RUN_ */ \
    X(RUN_END,                            0x0701, BOTH) \
    X(RUN_STOP,                           0x0702, BOTH) \
    X(RUN_BREAKPOINT,                     0x0703, BOTH) \
    X(RUN_UNDEFINED_PCODE,                0x0704, BOTH) \
    X(RUN_NOT_DIRECT_ADDRESSABLE,         0x0705, BOTH) \
    X(RUN_INVALID_CONTEXT,                0x0706, BOTH) \
    X(RUN_CORRUPT_FILE,                   0x0707, BOTH) \
    X(RUN_UNKNOWN_VAR_TYPE,               0x0708, BOTH) \
    X(RUN_UNKNOWN_VAR_SPACE,              0x0709, BOTH) \
    X(RUN_INVALID_VAR_OFFSET,             0x070A, BOTH) \
    X(RUN_SUPERSPACE_MISSING,             0x070B, BOTH) \
    X(RUN_VERSION_MISMATCH,               0x070C, BOTH) \
    X(RUN_NOGLOBALS_TO_PROMOTE,           0x070D, BOTH) \
    X(RUN_SIMPLESTACK_OVERFLOW,           0x070E, BOTH) \
    X(RUN_SIMPLESTACK_UNDERFLOW,          0x070F, BOTH) \
    X(RUN_COMPLEXSTACK_OVERFLOW,          0x0710, BOTH) \
    X(RUN_COMPLEXSTACK_UNDERFLOW,         0x0711, BOTH) \
    X(RUN_CANNOT_DEREFERENCE,             0x0712, BOTH) \
    X(RUN_USER_RTN_NEST_OVERFLOW,         0x0713, BOTH) \
    X(RUN_USER_RTN_NEST_UNDERFLOW,        0x0714, BOTH) \
    X(RUN_SIMPLE_LOCALFRAME_OVERFLOW,     0x0715, BOTH) \
    X(RUN_COMPLEX_LOCALFRAME_OVERFLOW,    0x0716, BOTH) \
    X(RUN_TYPE_MISMATCH,                  0x0717, BOTH) \
    X(RUN_REFTYPE_EXPECTED,               0x0718, BOTH) \
    X(RUN_UNKNOWN_OPERATION,              0x0719, BOTH) \
    X(RUN_UNTESTED_PCODE,                 0x071A, BOTH) \
    X(RUN_CANNOT_RESUME,                  0x071B, BOTH) \
    X(RUN_CACHE_FAIL,                     0x071C, BOTH) \
    X(RUN_FILE_READ_ERROR,                0x071D, BOTH) \
    X(RUN_ABORTED_FILE,                   0x071E, BOTH) \
    X(RUN_UNEXPECTED_END,                 0x071F, BOTH) \
    X(RUN_TOCODE,                         0x0720, BOTH) \
    X(RUN_CANNOT_NEST_RUNSCRIPT,          0x0722, BOTH) \
    X(RUN_MEMACCESS_EXCEPTION,            0x0723, BOTH) \
    X(RUN_AUTORUN_ERROR,                  0x0724, BOTH) \
    X(RUN_INVALID_TIMER,                  0x0725, BOTH) \
    X(RUN_RUNSCRIPT_BLOCK,                0x0726, BOTH) \
    X(RUN_RUNSCRIPT_ASYNC,                0x0727, BOTH) \
    X(RUN_SCRIPT_ASYNC_NOFILE,            0x0728, BOTH) \
    X(RUN_APPID_INVALID,                  0x0729, BOTH) \
    X(RUN_SINGLE_APP_ONLY,                0x072A, BOTH) \
    X(RUN_APP_CONTEXT_BUSY,               0x072B, BOTH) \
    X(RUN_NOT_PARENTAPP,                  0x072C, BOTH) \
    X(RUN_RESOURCE_FAIL,                  0x072D, BOTH) \
    X(RUN_FACTORY_CLONE_FAIL,             0x072E, BOTH) \
    X(RUN_RUNASYNC_DISABLED,              0x072F, BOTH) \
    X(RUN_RUNASYNC_KILLED,                0x0730, BOTH) \
    X(RUN_FUNC_DISABLED,                  0x0731, BOTH) \
    X(RUN_ILLEGAL_LOGCHAN,                0x0732, BOTH) \
    X(RUN_INV_MSG_QUEUE,                  0x0733, BOTH) \
    X(RUN_INV_MSG_ID,                     0x0734, BOTH) \
    X(RUN_NO_MSG_HANDLER,                 0x0735, BOTH) \
    X(RUN_MSGQUEUE_FULL,                  0x0736, BOTH) \
    X(RUN_NO_FREE_HANDLES,                0x073C, BOTH) \
    X(RUN_INV_CIRCBUF_HANDLE,             0x073D, BOTH) \
    /* Korvo has no ADC codes and uses 0x073E for RUN_COMPILER_MISMATCH. */ \
    X(RUN_INV_ADC_GAIN,                   0x073E, TARVIK_ONLY) \
    X(RUN_COMPILER_MISMATCH,              0x073E, KORVO_ONLY) \
    X(RUN_INV_ADC_RESOLUTION,             0x073F, TARVIK_ONLY) \
    X(RUN_INV_ADC_ACQUIRE_TIME,           0x0740, TARVIK_ONLY) \
    X(RUN_COMPILER_MISMATCH,              0x0741, TARVIK_ONLY) \
    /* A KX31 routine that the simulated module (vmodule) does not simulate. */ \
    X(RUN_NOT_SIMULATED,                  0x0742, TARVIK) \
    /* Configuration keys, prefix CFG_ */ \
    X(CFG_READ_ERROR,                     0x1000, BOTH) \
    X(CFG_UNKNOWN_KEY,                    0x1001, BOTH) \
    X(CFG_RECORD_TOO_SMALL,               0x1002, BOTH) \
    X(CFG_RECORD_TOO_BIG,                 0x1003, BOTH) \
    X(CFG_INVALID_USER_KEY,               0x1004, BOTH) \
    X(CFG_NOT_PARSING_CONFIG,             0x1005, BOTH) \
    X(CFG_INV_LOG_KEYTYPE,                0x1006, BOTH) \
    X(CFG_INV_LOG_KEYID,                  0x1007, BOTH) \
    X(CFG_INV_LOG_SEGMENT,                0x1008, BOTH) \
    X(CFG_NO_ACCESS_RIGHTS,               0x1009, BOTH) \
    X(CFG_KEY_MISMATCH,                   0x100A, BOTH) \
    X(CFG_INV_PARAMETER,                  0x100B, BOTH) \
    X(CFG_PSWD_FAIL,                      0x100C, BOTH) \
    /* Strings, prefix STR_ */ \
    X(STR_EMPTY,                          0x1200, BOTH) \
    X(STR_SIZE_LIMIT,                     0x1201, BOTH) \
    /* Token extraction, prefix TKN_ */ \
    X(TKN_UNTERMINATED_STRING,            0x1500, BOTH) \
    X(TKN_UNEXPECTED_WHITESPACE_IN_CONST, 0x1501, BOTH) \
    X(TKN_INVALID_CONSTANT_CHAR,          0x1502, BOTH) \
    X(TKN_CONSTANT_TOO_BIG,               0x1503, BOTH) \
    X(TKN_END_OF_LINE,                    0x1504, BOTH) \
    X(TKN_UNEXPECTED_WHITESPACE,          0x1505, BOTH) \
    /* Value types, prefix QVL_ */ \
    X(QVL_TYPE_MISMATCH,                  0x1600, BOTH) \
    X(QVL_UNKNOWN_VAR_TYPE,               0x1601, BOTH) \
    X(QVL_UNKNOWN_VAR_SPACE,              0x1602, BOTH) \
    /* Immediate command parsing, prefix IMM_ */ \
    X(IMM_INCOMPLETE_COMMAND,             0x1700, BOTH) \
    X(IMM_PARM_NOT_STRING,                0x1701, BOTH) \
    X(IMM_UNEXPECTED_ARGS,                0x1702, BOTH) \
    X(IMM_PARM_NOT_INTEGER,               0x1703, BOTH) \
    X(IMM_UNEXPECTED_TOKEN,               0x1704, BOTH) \
    X(IMM_CONSTANT_NOT_WORD,              0x1705, BOTH) \
    X(IMM_OUTPUT_FILE_EXISTS,             0x1706, BOTH) \
    X(IMM_SOURCE_FILE_MISSING,            0x1707, BOTH) \
    X(IMM_RUNCONTEXT_FAIL,                0x1708, BOTH) \
    X(IMM_SVAR_ARGx_MISSING,              0x1709, BOTH) \
    X(IMM_INVALID_NVR_TYPE,               0x170A, BOTH) \
    X(IMM_INVALID_NVR_KEY,                0x170B, BOTH) \
    X(IMM_INV_PSWRD_TYPE,                 0x170C, BOTH) \
    X(IMM_CMD_UNAVIALABLE,                0x170D, BOTH) \
    X(IMM_INV_KEY_TYPE,                   0x170E, BOTH) \
    X(IMM_KEYTYPE_EXPECTED,               0x170F, BOTH) \
    X(IMM_UNEXPECTED_PARM,                0x1710, BOTH) \
    X(IMM_INV_STRING,                     0x1711, BOTH) \
    X(IMM_WRITEONLY,                      0x1712, BOTH) \
    X(IMM_KEY_PROTECTED,                  0x1713, BOTH) \
    X(IMM_INVALID_DICTIONARYID,           0x1714, BOTH) \
    X(IMM_INVALID_DICTIONARY_KEY,         0x1715, BOTH) \
    X(IMM_INVALID_WORM_KEY,               0x1716, BOTH) \
    /* File adapter, prefix FSA_ */ \
    X(FSA_FILENAME_INVALID_CHR,           0x1800, BOTH) \
    X(FSA_FILENAME_EMPTY,                 0x1801, BOTH) \
    X(FSA_FILENAME_UNTERMINATED,          0x1802, BOTH) \
    X(FSA_FILENAME_TOO_LONG,              0x1803, BOTH) \
    X(FSA_OPENMODE_NOTALLOWED,            0x1804, BOTH) \
    X(FSA_MEDIA_FULL,                     0x1805, BOTH) \
    X(FSA_OPEN_FAIL,                      0x1806, BOTH) \
    X(FSA_ERASE_FAIL,                     0x1807, BOTH) \
    X(FSA_NO_FREE_HANDLES,                0x1808, BOTH) \
    X(FSA_FAIL_OPENFILE,                  0x1809, BOTH) \
    X(FSA_FILE_MISSING,                   0x180A, BOTH) \
    X(FSA_FFS_FULL,                       0x180B, BOTH) \
    X(FSA_RENAME_ERROR,                   0x180C, BOTH) \
    X(FSA_FAT_FULL,                       0x180D, BOTH) \
    X(FSA_FILE_CORRUPT,                   0x180E, BOTH) \
    X(FSA_SEEK_ERROR,                     0x180F, BOTH) \
    X(FSA_TELL_ERROR,                     0x1810, BOTH) \
    X(FSA_INVALID_FILEHANDLE,             0x1811, BOTH) \
    /* Non-volatile objects, prefix NVO_ */ \
    X(NVO_NO_ANCHOR,                      0x1900, BOTH) \
    X(NVO_SECTOR_FULL,                    0x1901, BOTH) \
    X(NVO_INVALID_SEGMENT,                0x1902, BOTH) \
    X(NVO_DELETED_OBJECT_ACCESS,          0x1903, BOTH) \
    X(NVO_NO_MORE_CHILDREN,               0x1904, BOTH) \
    X(NVO_NO_MORE_SIBLINGS,               0x1905, BOTH) \
    X(NVO_NO_MORE_CHANGED,                0x1906, BOTH) \
    X(NVO_ORPHANED,                       0x1907, BOTH) \
    X(NVO_SEARCH_FAIL,                    0x1908, BOTH) \
    X(NVO_LINK_NOT_EMPTY,                 0x1909, BOTH) \
    X(NVO_FIRST_FILEDATA_MISSING,         0x190A, BOTH) \
    X(NVO_CHANGE_NOT_ALLOWED,             0x190B, BOTH) \
    X(NVO_WRITEOPEN_TOOMANY,              0x190C, BOTH) \
    X(NVO_OPEN_TOOMANY,                   0x190D, BOTH) \
    X(NVO_FILE_EXISTS,                    0x190E, BOTH) \
    X(NVO_TAGTYPE_MISMATCH,               0x190F, BOTH) \
    X(NVO_FILE_MISSING,                   0x1910, BOTH) \
    X(NVO_INVALID_FILE_HANDLE,            0x1911, BOTH) \
    X(NVO_FILE_NOTOPEN,                   0x1912, BOTH) \
    X(NVO_FILE_READOPEN,                  0x1913, BOTH) \
    X(NVO_FILE_POS_ERROR,                 0x1914, BOTH) \
    X(NVO_FILE_TOO_BIG,                   0x1915, BOTH) \
    X(NVO_FILE_CORRUPT,                   0x1916, BOTH) \
    X(NVO_OPEN_FOR_WRITE,                 0x1917, BOTH) \
    X(NVO_OBJECT_MISSING,                 0x1918, BOTH) \
    X(NVO_END_OF_OBJECT,                  0x1919, BOTH) \
    X(NVO_INV_CONFIG_ITEM_ID,             0x191A, BOTH) \
    X(NVO_NO_CONFIG_ITEM_ID,              0x191B, BOTH) \
    X(NVO_UNEXPECTED_TAGID,               0x191C, BOTH) \
    X(NVO_CONFIG_ITEM_CREATE_FAIL,        0x191D, BOTH) \
    X(NVO_CONFIG_ITEM_TOO_BIG,            0x191E, BOTH) \
    X(NVO_SEGMENT_CORRUPT,                0x191F, BOTH) \
    X(NVO_SEGMENT_FULL,                   0x1920, BOTH) \
    X(NVO_LOC_NOT_FREE,                   0x1921, BOTH) \
    X(NVO_NOT_FIRST_CHILD,                0x1922, BOTH) \
    X(NVO_NVHEAP_SIZE_INVALID,            0x1923, BOTH) \
    X(NVO_NVHEAP_INVALID_ID,              0x1924, BOTH) \
    X(NVO_NVHEAP_NOFREE_BLOCKS,           0x1925, BOTH) \
    X(NVO_NVHEAP_SEGMENT_FULL,            0x1926, BOTH) \
    X(NVO_NVHEAP_BUSY,                    0x1927, BOTH) \
    X(NVO_NVWORM_INVALID_ID,              0x1928, BOTH) \
    X(NVO_NVWORM_TOO_BIG,                 0x1929, BOTH) \
    X(NVO_NVWORM_EXISTS,                  0x192A, BOTH) \
    X(NVO_NVWORM_SEGMENT_FULL,            0x192B, BOTH) \
    X(NVO_NVWORM_SIZE_INVALID,            0x192C, BOTH) \
    X(NVO_CONFIG_CORRUPT,                 0x192D, BOTH) \
    X(NVO_CONFIG_ITEM_ILLEGAL,            0x192E, BOTH) \
    X(NVO_FATSEGMENT_FULL,                0x192F, BOTH) \
    X(NVO_SEQFILE_CORRUPT,                0x1930, BOTH) \
    X(NVO_SEQFILE_ILLEGAL_LEN,            0x1931, BOTH) \
    X(NVO_INVALID_STATE,                  0x1932, BOTH) \
    X(NVO_INVALID_DICTIONARYID,           0x1933, BOTH) \
    /* Non-volatile sequential files, prefix NVOSF_ */ \
    X(NVOSF_SEGMENT_FULL,                 0x1981, BOTH) \
    X(NVOSF_FILEID_EXHAUSTED,             0x1982, BOTH) \
    X(NVOSF_NOFREE_HANDLES,               0x1983, BOTH) \
    X(NVOSF_BLOCK_WRITE_FAIL,             0x1984, BOTH) \
    X(NVOSF_FILE_EXISTS,                  0x1985, BOTH) \
    X(NVOSF_INVALID_FILETYPE,             0x1986, BOTH) \
    X(NVOSF_INVALID_HANDLE,               0x1987, BOTH) \
    X(NVOSF_FILE_NOT_OPEN,                0x1988, BOTH) \
    X(NVOSF_NULL_POINTER,                 0x1989, BOTH) \
    X(NVOSF_FILE_MISSING,                 0x198A, BOTH) \
    X(NVOSF_FILE_OPEN,                    0x198B, BOTH) \
    X(NVOSF_FILE_UNCAPPED,                0x198C, BOTH) \
    X(NVOSF_NOT_FILEINFO,                 0x198D, BOTH) \
    X(NVOSF_EOF,                          0x198E, BOTH) \
    X(NVOSF_NOT_WRITE_MODE,               0x198F, BOTH) \
    X(NVOSF_NOT_READ_MODE,                0x1990, BOTH) \
    X(NVOSF_SECTOR_ERASE_FAIL,            0x1991, BOTH) \
    X(NVOSF_BLOCK_TOO_BIG,                0x1992, BOTH) \
    X(NVOSF_MALLOC_FAIL,                  0x1993, BOTH) \
    X(NVOSF_CACHE_TOO_SMALL,              0x1994, BOTH) \
    X(NVOSF_CACHE_TOO_BIG,                0x1995, BOTH) \
    X(NVOSF_CACHE_GRANULARITY,            0x1996, BOTH) \
    X(NVOSF_ILLEGAL_USERDATA,             0x1997, BOTH) \
    X(NVOSF_ILLEGAL_MODE,                 0x1998, BOTH) \
    X(NVOSF_NOTOPEN,                      0x1999, BOTH) \
    /* Non-volatile key tables, prefix NVOTC_ */ \
    X(NVOTC_WRITE_BUSY,                   0x19C0, BOTH) \
    X(NVOTC_INVALID_GROUP,                0x19C1, BOTH) \
    X(NVOTC_WRITE_CLOSED,                 0x19C2, BOTH) \
    X(NVOTC_GROUP_MISMATCH,               0x19C3, BOTH) \
    X(NVOTC_KEY_EXISTS,                   0x19C4, BOTH) \
    X(NVOTC_KEYOPEN_BUSY,                 0x19C5, BOTH) \
    X(NVOTC_TOO_MANY_ITEMS,               0x19C6, BOTH) \
    X(NVOTC_KEY_MISSING,                  0x19C7, BOTH) \
    X(NVOTC_INDEX_TOO_LARGE,              0x19C8, BOTH) \
    X(NVOTC_GROUP_NOT_OPEN,               0x19C9, BOTH) \
    X(NVOTC_INVALID_KEYID,                0x19CA, BOTH) \
    /* Flash device, prefix FDV_ */ \
    X(FDV_NOT_ACCESSIBLE,                 0x1A00, BOTH) \
    X(FDV_WRITE_FAIL,                     0x1A01, BOTH) \
    X(FDV_WRITE_BLOCK_BOUND,              0x1A02, BOTH) \
    X(FDV_READ_BLOCK_BOUND,               0x1A03, BOTH) \
    X(FDV_SECTOR_ERASE_FAIL,              0x1A04, BOTH) \
    X(FDV_WRITE_TO_INV_ADDR,              0x1A05, BOTH) \
    X(FDV_READ_FROM_INV_ADDR,             0x1A06, BOTH) \
    X(FDV_ERASE_FAIL,                     0x1A07, BOTH) \
    X(FDV_ERASE_TIMEOUT,                  0x1A08, BOTH) \
    X(FDV_WRITE_TIMEOUT,                  0x1A09, BOTH) \
    X(FDV_ERASE_VPP_INV,                  0x1A0A, BOTH) \
    X(FDV_WRITE_VPP_INV,                  0x1A0B, BOTH) \
    X(FDV_ERASE_PROTECTED,                0x1A0C, BOTH) \
    X(FDV_WRITE_PROTECTED,                0x1A0D, BOTH) \
    X(FDV_ERASE_SEQ_ERR,                  0x1A0E, BOTH) \
    X(FDV_UNLOCK_FAIL,                    0x1A0F, BOTH) \
    X(FDV_LOCKED_DOWN,                    0x1A10, BOTH) \
    X(FDV_READ_FAIL,                      0x1A11, BOTH) \
    X(FDV_READ_TIMEOUT,                   0x1A12, BOTH) \
    X(FDV_ERASE_INV_ADDR,                 0x1A13, TARVIK) \
    X(FDV_INVALID_OFFSET,                 0x1A14, TARVIK) \
    X(FDV_VERIFY_FAIL,                    0x1A15, TARVIK) \
    X(FDV_OFFSET_OVERFLOW,                0x1A16, TARVIK) \
    /* Application context, prefix APP_ */ \
    X(APP_INVALID_BRIDGE,                 0x2000, BOTH) \
    X(APP_INVALID_APPID,                  0x2001, BOTH) \
    X(APP_CONTEXT_BUSY,                   0x2002, BOTH) \
    X(APP_NOT_RUNNING,                    0x2003, BOTH) \
    X(APPCONTEXT_CORRUPT,                 0x2004, BOTH) \
    X(APP_INVALID_PARAM,                  0x2005, BOTH) \
    X(APP_ERASE_FFS_NOT_ALLOWED,          0x2006, BOTH) \
    X(APP_CFGKEY_WRITE_DISALLOWED,        0x2007, BOTH) \
    /* Utilities, prefix MSC_ */ \
    X(MSC_INVALID_STRING,                 0x2400, BOTH) \
    X(MSC_INVALID_PRIORITY,               0x2401, BOTH) \
    X(MSC_SUBST_NOARGC,                   0x2402, BOTH) \
    X(MSC_SUBST_OVERFLOW,                 0x2403, BOTH) \
    X(MSC_CONTINUE,                       0x2404, BOTH) \
    X(MSC_SUBST_INV_CHAR,                 0x2405, BOTH) \
    X(MSC_SUBST_INV_INDEX,                0x2406, BOTH) \
    X(MSC_DEESC_ERROR,                    0x2407, BOTH) \
    X(MSC_CONSTANT_TOO_BIG,               0x2408, BOTH) \
    X(MSC_INVALID_CONSTANT_CHAR,          0x2409, BOTH) \
    X(MSC_INVALID_HEXSTRING,              0x240A, BOTH) \
    /* Prefix NVW_ (Korvo only) */ \
    X(NVW_WORM_MISSING,                   0x2A00, KORVO) \
    /* Preprocessor, prefix PPR_ */ \
    X(PPR_NOT_OPEN,                       0x2D00, BOTH) \
    X(PPR_ALREADY_OPEN,                   0x2D01, BOTH) \
    X(PPR_DEFNAME_EMPTY,                  0x2D02, BOTH) \
    X(PPR_MALLOC_FAIL,                    0x2D03, BOTH) \
    X(PPR_DEFINE_VALUE_DIFF,              0x2D04, BOTH) \
    X(PPR_MISSING_NAME,                   0x2D05, BOTH) \
    X(PPR_INVALID_DEFINE_NAME,            0x2D06, BOTH) \
    X(PPR_INVALID_DEFINE_VAL,             0x2D07, BOTH) \
    X(PPR_LINE_TOO_BIG,                   0x2D08, BOTH) \
    X(PPR_EXPANSION_OVERRUN,              0x2D09, BOTH) \
    X(PPR_ABSORBED_COMMAND,               0x2D0A, BOTH) \
    X(PPR_INCLUDE_FILE_MISSING,           0x2D0B, BOTH) \
    /* Prefix ENC_ (Korvo only) */ \
    X(ENC_BLOCKSIZE_ERROR,                0x2F00, KORVO) \
    /* Shutdown list, prefix SYS_ (Korvo only) */ \
    X(SYS_NO_SHUTDOWN_LIST,               0x3C00, KORVO) \
    X(SYS_SHUTDOWN_FAIL,                  0x3C01, KORVO) \
    X(SYS_SHAREOBJ_ACCESS_ERR,            0x3C02, KORVO) \
    X(SYS_SHAREOBJ_ISFREE,                0x3C03, KORVO) \
    /* Compiled-file writer, prefix TKS_ */ \
    X(TKS_FP_NULL,                        0x5000, BOTH) \
    X(TKS_NOT_VALID,                      0x5001, BOTH) \
    X(TKS_FILEWRITE_TRUNCATED,            0x5002, BOTH) \
    X(TKS_FILE_READ_ERROR,                0x5003, BOTH) \
    X(TKS_PCODEFILE_INVALID,              0x5004, BOTH) \
    X(TKS_FILE_SEEK_ERROR,                0x5005, BOTH) \
    X(TKS_VARIABLE_UNKNOWN,               0x5006, BOTH) \
    /* Ring and wrap buffers, prefix RBF_ */ \
    X(RBF_INVALID_LEN,                    0x5100, BOTH) \
    X(RBF_WRAP_BUF_FULL,                  0x5101, BOTH) \
    X(RBF_WRAP_BUF_EMPTY,                 0x5102, BOTH) \
    X(RBF_WRAP_BUF_WAS_FULL,              0x5103, BOTH) \
    /* Immediate command errors (E: constants QVRC_E_<ID>) */ \
    E(PARM_OUT_OF_RANGE,                  0xE001, BOTH) \
    E(UNEXPECTED_PARM,                    0xE002, BOTH) \
    E(NO_NETWORK_FOUND,                   0xE003, BOTH) \
    E(NAMED_NETWORK_NOT_FOUND,            0xE004, BOTH) \
    E(SYNTAX_ERROR,                       0xE005, BOTH) \
    E(ATTACH_FAILURE,                     0xE006, BOTH) \
    E(UNKNOWN_COMMAND,                    0xE007, BOTH) \
    E(NOTHING_TO_DETACH,                  0xE008, BOTH) \
    E(INVALID_FILENAME,                   0xE009, BOTH) \
    E(GENERIC_ERROR,                      0xE00A, BOTH) \
    E(EMPTY_FILENAME,                     0xE00B, BOTH) \
    E(FILENAME_TOO_LONG,                  0xE00C, BOTH) \
    E(UNKNOWN_SUBCOMMAND,                 0xE00D, BOTH) \
    E(INCORRECT_MODE,                     0xE00E, BOTH) \
    E(ALREADY_COMPILING,                  0xE00F, BOTH) \
    E(MEDIA_FULL,                         0xE010, BOTH) \
    E(OPEN_FAIL,                          0xE011, BOTH) \
    E(FILE_EXISTS,                        0xE012, BOTH) \
    E(ERASE_FAIL,                         0xE013, BOTH) \
    E(TOKENISE_FAIL,                      0xE014, BOTH) \
    E(NOT_COMPILING,                      0xE015, BOTH) \
    E(UNTERMINATED_ROUTINE,               0xE016, BOTH) \
    E(UNTERMINATED_BLOCK,                 0xE017, BOTH) \
    E(FILE_MISSING,                       0xE018, BOTH) \
    E(OUT_OF_HEAPMEM,                     0xE019, BOTH) \
    E(CORRUPT_FILE,                       0xE01A, BOTH) \
    E(NOT_DIRECT_ADDRESSABLE,             0xE01B, BOTH) \
    E(FILE_READ_ERROR,                    0xE01C, BOTH) \
    E(NULL_POINTER,                       0xE01D, BOTH) \
    E(INTEGER_EXPECTED,                   0xE01E, BOTH) \
    E(DBKEY_UNKNOWN,                      0xE01F, BOTH) \
    E(DBKEY_TRUNCATED,                    0xE020, BOTH) \
    E(CONST_TRUNCATION,                   0xE021, BOTH) \
    E(CONFIG_FAIL,                        0xE022, BOTH) \
    E(VAR_EXPECTED,                       0xE023, BOTH) \
    E(INDEX_MISSING,                      0xE024, BOTH) \
    E(INDEX_INVALID,                      0xE025, BOTH) \
    E(VALUE_EXPECTED,                     0xE026, BOTH) \
    E(TYPE_MISMATCH,                      0xE027, BOTH) \
    E(VALUE_OVERFLOW,                     0xE028, BOTH) \
    E(CANNOT_RESUME,                      0xE029, BOTH) \
    E(NO_FACTORY_DEF,                     0xE02A, BOTH) \
    E(ABORTED_FILE,                       0xE02B, BOTH) \
    E(FAIL_OPENFILE,                      0xE02C, BOTH) \
    E(UNKNOWN_PARM,                       0xE02D, BOTH) \
    E(CMDBUF_OVERFLOW,                    0xE02E, BOTH) \
    E(STOPPED,                            0xE02F, BOTH) \
    E(RUNTIME_ERROR,                      0xE030, BOTH) \
    E(DISK_FULL,                          0xE031, BOTH) \
    E(RTN_NAME_EXPECTED,                  0xE032, BOTH) \
    E(MISSING_ARGS,                       0xE033, BOTH) \
    E(ARG_ERROR,                          0xE034, BOTH) \
    E(REF_EXPECTED,                       0xE035, BOTH) \
    E(NO_SCRIPT_CONTEXT,                  0xE036, BOTH) \
    E(NO_FILE_TO_CLOSE,                   0xE037, BOTH) \
    E(FILE_NOT_OPEN,                      0xE038, BOTH) \
    E(FILE_WRITE_ERROR,                   0xE039, BOTH) \
    E(BREAKPOINTED,                       0xE03A, BOTH) \
    E(CANNOT_STEPOVER,                    0xE03B, BOTH) \
    E(MEDIA_CORRUPT,                      0xE03C, BOTH) \
    E(FILENAME_SAME,                      0xE03D, BOTH) \
    E(NOT_COMPILING_TABLE,                0xE03E, BOTH) \
    E(SKEY_CONTEXT_MISSING,               0xE03F, BOTH) \
    E(DISABLED_COMMAND,                   0xE040, BOTH) \
    E(RTC_INVALID_TIME,                   0xE041, TARVIK) \
    E(RTC_INVALID_TIME_STRING,            0xE042, TARVIK) \
    E(RTC_INVALID_DATE,                   0xE043, TARVIK) \
    E(RTC_INVALID_DATE_STRING,            0xE044, TARVIK)
// clang-format on

#define QVG_CONSTANT_BOTH(name, code) inline constexpr QVRESULTCODE name = code;
// TARVIK and KORVO marks map to the same expansion as BOTH, so X(INVALID_KEYID, 0x0213, TARVIK)
// still yields QVRC_INVALID_KEYID = 0x0213 in a Korvo build.
#define QVG_CONSTANT_TARVIK QVG_CONSTANT_BOTH
#define QVG_CONSTANT_KORVO QVG_CONSTANT_BOTH
// Expands to nothing, so an entry that the running variant lacks defines no constant at all.
#define QVG_CONSTANT_NONE(name, code)
#if QV_VARIANT_KORVO
// Korvo build: the four TARVIK_ONLY entries (three ADC codes and RUN_COMPILER_MISMATCH at 0x0741)
// give no constants, and the KORVO_ONLY entry defines QVRC_RUN_COMPILER_MISMATCH as 0x073E.
#define QVG_CONSTANT_TARVIK_ONLY QVG_CONSTANT_NONE
#define QVG_CONSTANT_KORVO_ONLY QVG_CONSTANT_BOTH
#else
// Tarvik build: the reverse, so QVRC_RUN_COMPILER_MISMATCH is 0x0741 and QVRC_RUN_INV_ADC_GAIN
// takes 0x073E. Exactly one entry of each such pair expands, so the name is defined once; if both
// entries expanded, the same inline constexpr would be defined twice and fail to compile.
#define QVG_CONSTANT_TARVIK_ONLY QVG_CONSTANT_BOTH
#define QVG_CONSTANT_KORVO_ONLY QVG_CONSTANT_NONE
#endif
// The variants column is pasted onto QVG_CONSTANT_, so X(EOF, 0x020A, BOTH) becomes
// QVG_CONSTANT_BOTH(QVRC_EOF, 0x020A) and then an inline constexpr QVRESULTCODE QVRC_EOF. A
// variants value with no QVG_CONSTANT_ macro of that name leaves an unexpanded call at namespace
// scope, which does not compile.
#define QVG_X_CONSTANT(id, code, variants) QVG_CONSTANT_##variants(QVRC_##id, code)
// The same for E entries, with the prefix QVRC_E_: E(SYNTAX_ERROR, 0xE005, BOTH) gives
// QVRC_E_SYNTAX_ERROR, a separate constant from QVRC_TOK_SYNTAX_ERROR at 0x0455.
#define QVG_X_COMMAND_CONSTANT(id, code, variants) QVG_CONSTANT_##variants(QVRC_E_##id, code)
// One constant for each entry that the running variant has; the helper macros are undefined right
// after, so code that includes this header does not see them.
QVG_RESULT_LIST(QVG_X_CONSTANT, QVG_X_COMMAND_CONSTANT)
#undef QVG_X_COMMAND_CONSTANT
#undef QVG_X_CONSTANT
#undef QVG_CONSTANT_KORVO_ONLY
#undef QVG_CONSTANT_TARVIK_ONLY
#undef QVG_CONSTANT_NONE
#undef QVG_CONSTANT_KORVO
#undef QVG_CONSTANT_TARVIK
#undef QVG_CONSTANT_BOTH

// SUCCESS is the one listed code of the success class.
#define QVG_X_SUCCESS(id, code, variants) +((code) < QVRC_FIRST_FAILURE)
static_assert(0 QVG_RESULT_LIST(QVG_X_SUCCESS, QVG_X_SUCCESS) == 1 && QVRC_SUCCESS == 0,
              "a listed code below QVRC_FIRST_FAILURE would count as success");
#undef QVG_X_SUCCESS

// Runtime split: 0x0600..0x06FF non-fatal, 0x0700..0x07FF fatal; the upper half
// of each holds the target-specific codes without individual names.
inline constexpr QVRESULTCODE QVRC_RUN_NONFATAL_TARGET_FIRST = 0x0680;
// Ends the non-fatal range and starts the fatal one; the ranges are half-open, so 0x06FF is
// non-fatal and 0x0700 is fatal.
inline constexpr QVRESULTCODE QVRC_RUN_FATAL_FIRST = 0x0700;
// The named fatal codes run from 0x0701 to 0x0742, all below this value. A code such as 0x0785
// falls in 0x0780..0x07FF, so it is a target-specific fatal code with no name of its own. The
// named non-fatal codes likewise stop at 0x0616, below QVRC_RUN_NONFATAL_TARGET_FIRST.
inline constexpr QVRESULTCODE QVRC_RUN_FATAL_TARGET_FIRST = 0x0780;
// One past the last runtime code; 0x0800 itself lies outside the runtime range.
inline constexpr QVRESULTCODE QVRC_RUN_FATAL_END = 0x0800;
