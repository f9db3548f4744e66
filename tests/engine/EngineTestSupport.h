// Helpers of the engine tests: a host that records everything the engine
// writes, every state change and every turn it gets, opened in a fresh
// folder that becomes the current folder (the engine's file system), and the
// readable escaped form that transcripts use for bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "App/AppPublic.h"
#include "Imm/ImmPublic.h"
#include "support/TestProcess.h"

// Bytes as transcripts write them: \n \r \t \\ and \xHH for other bytes below
// 32 or from 127 on; a real line break follows every \r so that a response
// line is a line of text.
std::string EngineEscape(const std::string &sBytes);
// The reverse of the escapes (without the line breaks): \n \r \t \\ \" \xHH.
// A backslash before any other character stays as it is.
std::string EngineUnescape(const std::string &sText);

// The test's host of the engine.
class EngineHost {
public:
    EngineHost();
    ~EngineHost();
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // Opens the engine in the current folder; the start-up's code.
    QVRESULTCODE open();
    void close();
    bool isOpen() const { return mpApp != nullptr; }
    SAppContext *app() const { return mpApp; }

    // Sends bytes as received from the wire; a line with CR added.
    void feed(const std::string &sBytes);
    void send(const std::string &sLine) { feed(sLine + "\r"); }
    // The output written since the last take, and forgetting it.
    std::string take();
    UI16 state() const { return AppPubGetState(mpApp); }

    // What the host saw.
    std::string mOutput;
    std::vector<UI16> maStates;
    UI32 mRunShares = 0;
    UI32 mWaitingShares = 0; // shares at which the program waited
    UI32 mTick = 0; // the tick count the built-in routines read
    // Extra host behaviour of some tests.
    SAppHOST msHost{};
    void (*mpfOnShare)(EngineHost *) = nullptr; // called on every run share
    UI32 mOutputLimit = 0xFFFF;                 // bytes accepted per write (the rest waits)

private:
    SAppContext *mpApp = nullptr;
};

// A fresh folder as the current folder for one test, restored afterwards.
class EngineFolder {
public:
    EngineFolder();
    ~EngineFolder();
    EngineFolder(const EngineFolder &) = delete;
    EngineFolder &operator=(const EngineFolder &) = delete;
    std::string file(const std::string &sName) const { return mDir.file(sName); }
    const std::string &path() const { return mDir.path(); }

private:
    TestTempDir mDir;
    std::filesystem::path mPrevious;
};

// Compiles lines with AT+CMP into file sName of the current folder, expecting
// a success line for every command and line.
void EngineCompile(EngineHost &sHost, const std::string &sName,
                   const std::vector<std::string> &aLines);

// A Veltra source in the current folder.
void EngineWriteSource(const std::string &sName, const std::string &sText);
