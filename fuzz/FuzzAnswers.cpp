// Fuzz target: the module's answers as Korvo's dialogue objects take them.
// The first byte picks the dialogue to start (a file write, a replace, a
// compiled load, a cross-compile, a line download, user keys, a one-shot
// command) and how it ends if the answers do not end it (abort, the port
// lost, or answers that finish any clean-up); the rest arrives through a port
// of this target in pieces of changing size (each piece's size is the byte
// before it). Whatever the module says, the session must neither crash nor
// leak, keep its line buffer bounded, end each dialogue exactly once with an
// outcome, and be idle afterwards.
#include "FuzzTarget.h"

#include "session/TWinManager.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// The dialogues, started on the scratch folder's files.
using Starter = bool (*)(TWinManager &);
const Starter kStarters[] = {
    [](TWinManager &s) { return s.WriteDataFile(QStringLiteral("data.bin")); },
    [](TWinManager &s) { return s.ReplaceDataFile(QStringLiteral("data.bin")); },
    [](TWinManager &s) {
        return s.ReplaceDataFiles({QStringLiteral("data.bin"), QStringLiteral("two.txt")});
    },
    [](TWinManager &s) { return s.LoadPrecompiled(QStringLiteral("data.bin")); },
    [](TWinManager &s) { return s.CrossCompile(QStringLiteral("prog.sb"), true, true); },
    [](TWinManager &s) { return s.DownloadSource(QStringLiteral("prog.sb")); },
    [](TWinManager &s) {
        return s.DownloadSources({QStringLiteral("prog.sb"), QStringLiteral("prog.sb")});
    },
    [](TWinManager &s) { return s.RunBatch(QStringLiteral("prog.sb")); },
    [](TWinManager &s) { return s.DownloadKeyFile(QStringLiteral("two.txt")); },
    [](TWinManager &s) {
        TWinManager::UserKeyParameters keys;
        keys.startKey = 3;
        keys.maxBytesPerKey = 30;
        keys.keyFilePath = QStringLiteral("data.bin");
        return s.DownloadUserKeys(keys);
    },
    [](TWinManager &s) { return s.ListDirectory(); },
    [](TWinManager &s) { return s.SendCommand("AT I 13"); },
    [](TWinManager &s) { return s.RunApplication(QStringLiteral("prog")); },
    [](TWinManager &s) { return s.EraseDataFile(QStringLiteral("data.bin")); },
};

void WriteFile(const char *name, const QByteArray &bytes)
{
    QFile file(QString::fromLatin1(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A port that holds what the test feeds and drops what the session sends.
class FeedPort : public KorvoPort {
public:
    int Tag() const override { return KORVO_PORT_SOCKET; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    qint64 InCount() const override { return qint64(mIn.size()); }
    qint64 Read(char *buffer, qint64 max) override
    {
        qint64 n = std::min<qint64>(max, qint64(mIn.size()));
        std::memcpy(buffer, mIn.data(), size_t(n));
        mIn.remove(0, n);
        return n;
    }
    qint64 Peek(char *buffer, qint64 max) override
    {
        qint64 n = std::min<qint64>(max, qint64(mIn.size()));
        std::memcpy(buffer, mIn.data(), size_t(n));
        return n;
    }
    qint64 OutFree() const override { return KORVO_OUT_SIZE; }
    qint64 Write(const char *, qint64 count) override { return count; }
    void FlushInput() override { mIn.clear(); }
    void FlushOutput() override {}
    void Lose() { emit Disconnected(); }
    void Feed(const char *bytes, qint64 count)
    {
        mIn.append(bytes, count);
        emit DataAvailable(InCount());
    }

private:
    QByteArray mIn;
};

// Shows nothing, answers nothing.
class NullView : public KorvoView {
public:
    void AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR) override
    {
        mLength[pane] += text.size();
    }
    qint64 PaneLength(EKorvoPANE pane) const override { return mLength[pane]; }
    void DropFront(EKorvoPANE pane, qint64 count) override { mLength[pane] -= count; }
    void ClearPane(EKorvoPANE pane) override { mLength[pane] = 0; }
    void ReplaceLastLine(EKorvoPANE, const QString &) override {}
    void ShowField(EKorvoFIELD, const QString &) override {}
    void ShowLamps(const KorvoLamps &) override {}
    void ShowLoopbackCaption(const QString &) override {}
    void ShowMessage(const QString &, const QString &) override {}
    QString AskUserInput(bool *ctrlC) override
    {
        *ctrlC = false;
        return QString();
    }
    QString ClipboardText() override { return QString(); }

    qint64 mLength[KORVO_PANE_COUNT] = {};
};

QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "fuzz_answers";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t nSize)
{
    FuzzInstallHandlers();
    Application();
    if (nSize < 1)
        return 0;
    FuzzScratchFolder folder;
    WriteFile("data.bin", QByteArray(100, '\x22') + "tail\r\n");
    WriteFile("two.txt", "one\ntwo\n");
    WriteFile("prog.sb", "#define X 5\nPRINT X\n\nPRINT 2\n");
    NullView view;
    {
        TWinManager session(view);
        session.workFolder = QString::fromStdString(FuzzScratchFolder::Path());
        auto *port = new FeedPort;
        session.UsePort(port);
        int ends = 0;
        QObject::connect(&session, &TWinManager::DialogueEnded, [&ends] { ++ends; });
        const std::size_t pick = pData[0] % std::size(kStarters);
        const int ending = pData[0] / std::size(kStarters) % 3;
        kStarters[pick](session);
        std::size_t pos = 1;
        while (pos < nSize) {
            std::size_t piece = std::min<std::size_t>(1 + pData[pos - 1] % 64, nSize - pos);
            port->Feed(reinterpret_cast<const char *>(pData + pos), qint64(piece));
            pos += piece;
            if (port->InCount() > KORVO_RX_LINE_MAX + 64)
                FuzzFail("answer bytes pile up in the port");
        }
        if (session.DialogueRunning()) {
            if (ending == 0)
                session.AbortDialogue(QStringLiteral("fuzz"));
            else if (ending == 1)
                port->Lose();
        }
        // Success answers finish whatever is left (a clean-up, the next step).
        for (int i = 0; i < 2000 && session.DialogueRunning(); ++i)
            port->Feed("\n00\r", 4);
        if (session.DialogueRunning() && ending != 2)
            FuzzFail("a dialogue did not end");
        if (!session.DialogueRunning()) {
            if (ends > 1)
                FuzzFail("a dialogue ended more than once");
            if (session.actionState() != ACTION_IDLE)
                FuzzFail("the session is not idle after its dialogue");
        }
        if (view.PaneLength(KORVO_PANE_TERMINAL) > KORVO_PANE_MAX_CHARS)
            FuzzFail("the terminal pane grew past its bound");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
