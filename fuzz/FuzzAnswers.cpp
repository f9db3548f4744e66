// Fuzz target: the module's answers as Korvo's dialogues parse them. The first
// byte picks the dialogue state the session is in, the rest arrives through a
// port of this target in pieces of changing size (each piece's size is the
// byte before it). Whatever the module says, the session must neither crash
// nor leak, keep its line buffer bounded, and end in a state it knows.
#include "FuzzTarget.h"

#include "session/TWinManager.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

// The states in which received bytes are answers.
constexpr qint32 kStates[] = {
    ACTION_SOURCE_DELETING, ACTION_SOURCE_SENDING,    ACTION_SOURCE_ENDING, ACTION_FILE_DELETING,
    ACTION_FILE_WRITING,    ACTION_FILE_CLOSING,      ACTION_KEYS_SENDING,  ACTION_KEYS_CLOSING,
    ACTION_BATCH,           ACTION_COMPILED_DELETING, ACTION_QUERY_TYPE,    ACTION_QUERY_HASH,
    ACTION_UKEY_CLEARED,    ACTION_UKEY_APPENDED,     ACTION_UKEY_SAVED,
};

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
    qint64 OutFree() const override { return KORVO_OUT_SIZE; }
    qint64 Write(const char *, qint64 count) override { return count; }
    void FlushInput() override { mIn.clear(); }
    void FlushOutput() override {}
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
    NullView view;
    {
        TWinManager session(view);
        session.workFolder = QString::fromStdString(FuzzScratchFolder::Path());
        auto *port = new FeedPort;
        session.UsePort(port);
        session.SetActionState(kStates[pData[0] % std::size(kStates)]);
        std::size_t pos = 1;
        while (pos < nSize) {
            std::size_t piece = std::min<std::size_t>(1 + pData[pos - 1] % 64, nSize - pos);
            port->Feed(reinterpret_cast<const char *>(pData + pos), qint64(piece));
            pos += piece;
            if (port->InCount() > KORVO_RX_LINE_MAX + 64)
                FuzzFail("answer bytes pile up in the port");
        }
        qint32 state = session.actionState();
        bool known = state == ACTION_IDLE ||
                     std::find(std::begin(kStates), std::end(kStates), state) != std::end(kStates);
        if (!known)
            FuzzFail("the session ended in an unknown state");
        if (view.PaneLength(KORVO_PANE_TERMINAL) > KORVO_PANE_MAX_CHARS)
            FuzzFail("the terminal pane grew past its bound");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
