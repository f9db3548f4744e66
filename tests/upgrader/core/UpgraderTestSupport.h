// Helpers for the upgrade-core tests: a recording user-interface output, the
// boot-loader simulator as a child process on a pseudo-terminal, and builders
// for upgrade-file bytes.
#pragma once

#include "core/AtUpgradeOutput.h"

#include <QProcess>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Records every message, prompt and bar movement.
class RecordingOutput : public AtUpgradeOutput {
public:
    struct Message {
        int number;
        QString argument;
    };

    void ShowMessage(int n) override;
    void ShowMessageText(int n, const QString &text) override;
    void ShowMessageNumber(int n, long number) override;
    bool AskOkCancel(int textNo, int captionNo) override;
    void StepShow(qint64 min, qint64 max) override;
    void StepSet(qint64 position) override;
    void StepHide() override {}
    void TotalShow(qint64 min, qint64 max) override;
    void TotalSet(qint64 position) override;
    void TotalHide() override {}
    bool IsClosing() const override { return closing; }

    int Count(int number) const;
    // Argument of the first message with this number ("" when none).
    std::string Argument(int number) const;
    // The message numbers in order, for failure output.
    std::string Numbers() const;

    std::vector<Message> messages;
    std::vector<std::pair<int, int>> prompts; // (text, caption)
    std::vector<bool> answers;                // answers to give, in order; then OK
    bool closing = false;
    std::function<void(int)> onMessage; // called after each message
    qint64 totalMax = -1;
    qint64 totalPosition = -1;
    qint64 stepMax = -1;
    qint64 stepPosition = -1;
};

// vloader on a pseudo-terminal, with its flash and log in a folder. The flash
// file is written before the start when contents are given.
class Vloader {
public:
    Vloader(const std::string &folder, const std::vector<std::string> &arguments,
            const std::string &flashContents);
    ~Vloader();
    Vloader(const Vloader &) = delete;
    Vloader &operator=(const Vloader &) = delete;

    const QString &Path() const { return mPath; }
    // Lines of the request log so far.
    std::vector<std::string> Log() const;
    // Ends the simulator and answers its flash contents.
    std::string StopAndReadFlash();

private:
    std::string mFolder;
    QProcess mProcess;
    QString mPath;
};

// Upgrade-file bytes.
std::string QvfU32(std::uint32_t value);
std::string QvfRecord(char type, const std::string &payload);
std::string QvfRecordWithLength(char type, const std::string &payload, std::uint32_t length);

// Bytes that need erasing before they can be programmed (no 0xFF run).
std::string TestPattern(std::size_t size);
// Log lines that begin with the prefix.
std::vector<std::string> LinesStarting(const std::vector<std::string> &lines,
                                       const std::string &prefix);
