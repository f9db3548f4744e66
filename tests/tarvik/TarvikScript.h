// The download script of a compiled file ("/loadlist") read back on the test
// side, independently of Tarvik: its frame is checked and its AT+FWRH lines
// decoded into the bytes they carry.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qvg/QvgTypes.h"

inline std::string hexOf(const std::string &sBytes)
{
    std::string sHex;
    char baByte[3];
    for (char c : sBytes) {
        std::snprintf(baByte, sizeof baByte, "%02X", static_cast<UI8>(c));
        sHex += baByte;
    }
    return sHex;
}

inline std::vector<std::string> crlfLines(const std::string &sText)
{
    std::vector<std::string> aLines;
    size_t nAt = 0;
    for (size_t nEnd; (nEnd = sText.find("\r\n", nAt)) != std::string::npos; nAt = nEnd + 2)
        aLines.push_back(sText.substr(nAt, nEnd - nAt));
    EXPECT_EQ(nAt, sText.size()) << "text after the last CR LF";
    return aLines;
}

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the script writes
}

// The bytes of one AT+FWRH line, or a failure.
inline std::string decodeHexLine(const std::string &sLine)
{
    const std::string sHead = "AT+FWRH \"";
    if (sLine.compare(0, sHead.size(), sHead) != 0 || sLine.size() < sHead.size() + 1 ||
        sLine.back() != '"') {
        ADD_FAILURE() << "not an AT+FWRH line: " << sLine;
        return "";
    }
    std::string sHex = sLine.substr(sHead.size(), sLine.size() - sHead.size() - 1);
    EXPECT_EQ(sHex.size() % 2, 0u) << sLine;
    std::string sBytes;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2) {
        int nHigh = hexDigit(sHex[i]);
        int nLow = hexDigit(sHex[i + 1]);
        EXPECT_TRUE(nHigh >= 0 && nLow >= 0) << sLine;
        sBytes += static_cast<char>(nHigh * 16 + nLow);
    }
    return sBytes;
}

inline const std::string kFrame = "//" + std::string(62, '*');

// Checks the frame of a script for file sName and answers its AT+FWRH lines.
inline std::vector<std::string> scriptBody(const std::string &sScript, const std::string &sName,
                                           const std::string &sTarget, size_t nBytes)
{
    std::vector<std::string> aLines = crlfLines(sScript);
    std::vector<std::string> aHead = {kFrame, "// Compiled file <" + sName + "> ", kFrame};
    std::vector<std::string> aTail = {
        kFrame, "// File <" + sName + "> size <" + std::to_string(nBytes) + "> bytes", kFrame, ""};
    if (!sTarget.empty()) {
        aHead.push_back("AT+DEL \"" + sTarget + "\" +");
        aHead.push_back("AT+FOW \"" + sTarget + "\"");
        aTail.insert(aTail.begin(), "AT+FCL");
    }
    if (aLines.size() < aHead.size() + aTail.size()) {
        ADD_FAILURE() << sScript;
        return {};
    }
    EXPECT_EQ(std::vector<std::string>(aLines.begin(), aLines.begin() + aHead.size()), aHead);
    EXPECT_EQ(std::vector<std::string>(aLines.end() - aTail.size(), aLines.end()), aTail);
    return std::vector<std::string>(aLines.begin() + aHead.size(), aLines.end() - aTail.size());
}

// The bytes a whole script writes (its frame checked as by scriptBody).
inline std::string decodeScript(const std::string &sScript, const std::string &sName,
                                const std::string &sTarget, size_t nBytes)
{
    std::string sBytes;
    for (const std::string &sLine : scriptBody(sScript, sName, sTarget, nBytes))
        sBytes += decodeHexLine(sLine);
    return sBytes;
}
