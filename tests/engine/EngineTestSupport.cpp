// The engine tests' host, folder and escape helpers.
#include "EngineTestSupport.h"

#include <cstdio>

std::string EngineEscape(const std::string &sBytes)
{
    std::string sText;
    // Iterating as unsigned char keeps bytes from 128 up as values above 127, so they take the hex
    // branch instead of comparing as negative.
    for (unsigned char c : sBytes) {
        switch (c) {
        case '\n':
            sText += "\\n";
            break;
        case '\r':
            // Only CR gets a real line break after it, so each response line that ends in CR
            // becomes one line of text.
            sText += "\\r\n";
            break;
        case '\t':
            sText += "\\t";
            break;
        case '\\':
            sText += "\\\\";
            break;
        default:
            // For example, byte 0x7F becomes the four characters \x7F; the 8-byte buffer holds
            // those four plus the terminator.
            if (c < 32 || c >= 127) {
                char baHex[8];
                std::snprintf(baHex, sizeof baHex, "\\x%02X", c);
                sText += baHex;
            } else {
                sText += char(c);
            }
        }
    }
    return sText;
}

// Returns -1 for any character that is not a hex digit, and EngineUnescape uses that to reject a
// \x escape.
static int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string EngineUnescape(const std::string &sText)
{
    std::string sBytes;
    for (size_t i = 0; i < sText.size(); ++i) {
        char c = sText[i];
        // A backslash that is the last character has nothing to escape, so it is copied unchanged.
        if (c != '\\' || i + 1 >= sText.size()) {
            sBytes += c;
            continue;
        }
        char d = sText[++i];
        switch (d) {
        case 'n':
            sBytes += '\n';
            break;
        case 'r':
            sBytes += '\r';
            break;
        case 't':
            sBytes += '\t';
            break;
        case '\\':
        case '"':
            sBytes += d;
            break;
        case 'x':
            // Two hex digits must follow the x. In "\x4" at the end of a text the test fails, the
            // fallthrough writes "\x", and the next pass copies the "4".
            if (i + 2 < sText.size() && hexValue(sText[i + 1]) >= 0 &&
                hexValue(sText[i + 2]) >= 0) {
                sBytes += char(hexValue(sText[i + 1]) * 16 + hexValue(sText[i + 2]));
                i += 2;
                break;
            }
            // The default keeps both the backslash and the character, so an unknown escape such as
            // \q reaches the bytes unchanged.
            [[fallthrough]];
        default:
            sBytes += '\\';
            sBytes += d;
        }
    }
    return sBytes;
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

static UI16 hostSend(void *pContext, const UI8 *pBytes, UI16 nBytes)
{
    auto *h = static_cast<EngineHost *>(pContext);
    // Accepts at most mOutputLimit bytes per call and returns that count, leaving the rest with
    // the engine.
    UI16 nTake = nBytes < h->mOutputLimit ? nBytes : UI16(h->mOutputLimit);
    h->mOutput.append(reinterpret_cast<const char *>(pBytes), nTake);
    return nTake;
}

static QVRESULTCODE hostFull(void *)
{
    return QVRC_SUCCESS;
}

static void hostShare(void *pContext)
{
    auto *h = static_cast<EngineHost *>(pContext);
    // Every share is counted before the optional per-test hook runs, so the hook already sees the
    // new count.
    ++h->mRunShares;
    if (h->mpfOnShare) {
        h->mpfOnShare(h);
    }
}

static void hostState(void *pContext, UI16 nState)
{
    // Each state change is appended in order, which is what the start-up test compares with its
    // expected sequence.
    static_cast<EngineHost *>(pContext)->maStates.push_back(nState);
}

// A clock that moves 7 ms at every reading.
static UI32 hostTick(void *pContext)
{
    // The first reading returns 7, the next 14, and so on, so any two readings always differ.
    return static_cast<EngineHost *>(pContext)->mTick += 7;
}

EngineHost::EngineHost()
{
    // Both callback contexts point at this object so that the static callbacks can cast back to
    // it; this is also why copying is deleted.
    msHost.mpContext = this;
    msHost.mpfStdOutSendData = hostSend;
    msHost.mpfStdOutFull = hostFull;
    msHost.mpfOnRunShare = hostShare;
    msHost.mpfOnStateChange = hostState;
    msHost.msServices.mpContext = this;
    msHost.msServices.mpfTickCount = hostTick;
}

EngineHost::~EngineHost()
{
    close();
}

QVRESULTCODE EngineHost::open()
{
    QVRESULTCODE nResult = QVRC_SUCCESS;
    mpApp = AppPubEngineOpen(&msHost, &nResult);
    // EXPECT rather than ASSERT lets a failed open still return its result code to the caller.
    EXPECT_NE(mpApp, nullptr);
    return nResult;
}

void EngineHost::close()
{
    AppPubEngineClose(&mpApp);
}

void EngineHost::feed(const std::string &sBytes)
{
    AppPubEngineFeed(mpApp, reinterpret_cast<const UI8 *>(sBytes.data()), UI32(sBytes.size()));
}

std::string EngineHost::take()
{
    std::string sOut;
    // The swap hands over the collected output and leaves mOutput empty for the next take.
    sOut.swap(mOutput);
    return sOut;
}

// ---------------------------------------------------------------------------
// Folder
// ---------------------------------------------------------------------------

EngineFolder::EngineFolder() : mPrevious(std::filesystem::current_path())
{
    // mPrevious already holds the old current path from the initializer, so the destructor can go
    // back to it.
    std::filesystem::current_path(mDir.path());
}

EngineFolder::~EngineFolder()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if the old folder can no longer
    // be entered.
    std::filesystem::current_path(mPrevious, ec);
}

void EngineWriteSource(const std::string &sName, const std::string &sText)
{
    TestWriteFile(sName, sText);
}

void EngineCompile(EngineHost &sHost, const std::string &sName,
                   const std::vector<std::string> &aLines)
{
    sHost.send("AT+CMP \"" + sName + "\"");
    for (const std::string &sLine : aLines) {
        sHost.send(sLine);
    }
    sHost.send("AT+CMP END");
    std::string sExpected;
    // Each line, plus the opening command and AT+CMP END, answers once, so three lines expect five
    // success lines.
    for (size_t i = 0; i < aLines.size() + 2; ++i) {
        sExpected += "\n00\r";
    }
    // Comparing the escaped forms gives readable control bytes in the failure message.
    EXPECT_EQ(EngineEscape(sHost.take()), EngineEscape(sExpected)) << sName;
}
