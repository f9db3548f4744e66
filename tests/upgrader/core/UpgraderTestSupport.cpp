// Helpers for the upgrade-core tests.
#include "UpgraderTestSupport.h"

#include "support/TestProcess.h"

#include <QStringList>

#include <fstream>
#include <sstream>
#include <stdexcept>

void RecordingOutput::ShowMessage(int n)
{
    // Routing every message through ShowMessageText keeps all messages in one list; ShowMessage
    // stores an empty argument.
    ShowMessageText(n, QString());
}

void RecordingOutput::ShowMessageText(int n, const QString &text)
{
    messages.push_back({n, text});
    // The callback runs after the message is stored, so it already sees it in messages.
    if (onMessage)
        onMessage(n);
}

void RecordingOutput::ShowMessageNumber(int n, long number)
{
    ShowMessageText(n, QString::number(number));
}

bool RecordingOutput::AskOkCancel(int textNo, int captionNo)
{
    prompts.emplace_back(textNo, captionNo);
    // The n-th prompt takes the n-th scripted answer, and prompts beyond the script are answered
    // true.
    if (prompts.size() <= answers.size())
        return answers[prompts.size() - 1];
    return true;
}

void RecordingOutput::StepShow(qint64, qint64 max)
{
    stepMax = max;
    // Showing a new step range resets the position to 0. The first argument is ignored.
    stepPosition = 0;
}

void RecordingOutput::StepSet(qint64 position)
{
    stepPosition = position;
}

void RecordingOutput::TotalShow(qint64, qint64 max)
{
    totalMax = max;
    totalPosition = 0;
}

void RecordingOutput::TotalSet(qint64 position)
{
    totalPosition = position;
}

int RecordingOutput::Count(int number) const
{
    int count = 0;
    for (const Message &m : messages)
        count += m.number == number;
    return count;
}

std::string RecordingOutput::Argument(int number) const
{
    for (const Message &m : messages) {
        // Only the first matching message counts. A missing number gives an empty string, the same
        // as a message with an empty argument.
        if (m.number == number)
            return m.argument.toStdString();
    }
    return std::string();
}

std::string RecordingOutput::Numbers() const
{
    std::string text;
    for (const Message &m : messages)
        text += std::to_string(m.number) + " ";
    return text;
}

Vloader::Vloader(const std::string &folder, const std::vector<std::string> &arguments,
                 const std::string &flashContents)
    : mFolder(folder)
{
    // flash.bin is written only when contents are given; otherwise vloader is still pointed at
    // that path.
    if (!flashContents.empty())
        TestWriteFile(folder + "/flash.bin", flashContents);
    QStringList args = {"--flash", QString::fromStdString(folder + "/flash.bin"), "--log",
                        QString::fromStdString(folder + "/vloader.log")};
    for (const std::string &a : arguments)
        args << QString::fromStdString(a);
    mProcess.start(QStringLiteral(QV_VLOADER_PATH), args);
    if (!mProcess.waitForStarted(5000))
        throw std::runtime_error("vloader did not start");
    // The first line on standard output is taken as the path. Each wait lasts up to 5 s, and on
    // timeout standard error goes into the exception text.
    while (!mProcess.canReadLine()) {
        if (!mProcess.waitForReadyRead(5000))
            throw std::runtime_error("vloader printed no path: " +
                                     mProcess.readAllStandardError().toStdString());
    }
    mPath = QString::fromLatin1(mProcess.readLine()).trimmed();
}

Vloader::~Vloader()
{
    if (mProcess.state() != QProcess::NotRunning) {
        // Terminate first, and kill only if the process has not ended within 5 s.
        mProcess.terminate();
        if (!mProcess.waitForFinished(5000))
            mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

std::vector<std::string> Vloader::Log() const
{
    std::vector<std::string> lines;
    std::ifstream in(mFolder + "/vloader.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Vloader::StopAndReadFlash()
{
    // The flash file is read only after the process has been asked to stop and waited for, so its
    // last writes are included.
    mProcess.terminate();
    mProcess.waitForFinished(5000);
    return TestReadFile(mFolder + "/flash.bin");
}

std::string QvfU32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    // Least significant byte first; for example, 0x100000 becomes 00 00 10 00.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string QvfRecordWithLength(char type, const std::string &payload, std::uint32_t length)
{
    // The header is the type, a zero byte and a 4-byte length, 6 bytes in all. length may differ
    // from payload.size() to build malformed records.
    return std::string(1, type) + '\0' + QvfU32(length) + payload;
}

std::string QvfRecord(char type, const std::string &payload)
{
    return QvfRecordWithLength(type, payload, std::uint32_t(payload.size()));
}

std::string TestPattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0x7F); // bit 7 always clear
    return bytes;
}

std::vector<std::string> LinesStarting(const std::vector<std::string> &lines,
                                       const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &line : lines) {
        // rfind with position 0 only matches at the start, so this tests for the prefix.
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}
