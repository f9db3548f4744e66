// A compile run over a fuzz input, for the targets that compile source text:
// the input is split into virtual files, the first of them is compiled line by
// line through the preprocessor and the compiler, and "#INCLUDE" is answered
// from the others.
//
// Input layout: a line that starts with FUZZ_FILE_MARKER begins a new virtual
// file named by the rest of that line; the text before the first marker is the
// main source. "#INCLUDE "name"" (or without quotes) opens the virtual file of
// that name. A virtual file named FUZZ_FACTORY_NAME is not a source: its bytes
// become the compiled factory-default program the compile is opened with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Qvg/QvgTypes.h"

inline constexpr char FUZZ_FILE_MARKER[] = "@@@ ";
// The output, written into the current folder (a scratch folder).
inline constexpr char FUZZ_OUTPUT_NAME[] = "FUZZ.QVC";
inline constexpr char FUZZ_FACTORY_NAME[] = "Korvo.def";

// Compiles the input into FUZZ_OUTPUT_NAME. Answers the first failure (of the
// preprocessor, the compiler, the end check or the close), or QVRC_SUCCESS
// when the output is a complete program. A failed compile must leave an
// invalidated file (word 0 is 0), and without a factory program the compile
// must open; anything else is reported as a finding.
QVRESULTCODE FuzzCompileSource(const std::uint8_t *pData, std::size_t nSize);
