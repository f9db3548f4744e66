// Helpers of the session tests.
#include "TerminalTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Every append lands in the pane, and text in the note colour is also collected in notes, so a
// test can check the notes apart from the rest of the pane.
void RecordingView::AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour)
{
    panes[pane] += text;
    if (colour == KORVO_COLOUR_NOTE)
        notes += text;
}

void RecordingView::ReplaceLastLine(EKorvoPANE pane, const QString &text)
{
    QString &p = panes[pane];
    // The text through the last newline is kept and the rest is replaced: "ab\ncd" with "xy"
    // becomes "ab\nxy". With no newline (cut is -1), the whole pane is replaced.
    qsizetype cut = p.lastIndexOf(QLatin1Char('\n'));
    p.truncate(cut < 0 ? 0 : cut + 1);
    p += text;
}

QString RecordingView::AskUserInput(bool *ctrlC)
{
    // Records what the prompt pane held when the request came, so a test can match each request
    // with the prompt it showed.
    promptsSeen.append(panes[KORVO_PANE_PROMPT]);
    // Once the list runs out, every further request gets an empty answer, not Ctrl+C.
    QString answer = inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    *ctrlC = answer == QStringLiteral("^C");
    // A "^C" answer sets the flag and returns empty text, never the literal "^C".
    return *ctrlC ? QString() : answer;
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // done() is checked before the clock, so it runs at least once even with a zero timeout. The
    // wait can run past timeoutMs by up to one round (about 20 ms of events plus 1 ms).
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from spinning flat out when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

void Pump(int ms)
{
    // The condition is never met, so the loop runs for the whole ms and the false result is
    // dropped.
    WaitFor([] { return false; }, ms);
}

COMMS_PARAMETERS SerialComms(const std::string &device)
{
    COMMS_PARAMETERS comms;
    comms.transportType = KORVO_TRANSPORT_SERIAL;
    KorvoSetComPort(comms, QString::fromStdString(device));
    comms.baudRate = 115200;
    return comms;
}

COMMS_PARAMETERS TcpClientComms(const std::string &hostPort)
{
    COMMS_PARAMETERS comms;
    comms.transportType = KORVO_TRANSPORT_SOCKET;
    QString text = QString::fromStdString(hostPort);
    comms.ipAddress = text.section(QLatin1Char(':'), 0, 0);
    comms.tcpPort = text.section(QLatin1Char(':'), 1, 1).toInt();
    comms.isClient = true;
    return comms;
}

void TypeLine(TWinManager &session, const std::string &text)
{
    // The cast keeps bytes above 0x7F from reaching TerminalKey as negative values.
    for (char c : text)
        session.TerminalKey(static_cast<unsigned char>(c));
    session.TerminalKey(KORVO_KEY_ENTER);
}

void TypeBasic(TWinManager &session, const std::string &text)
{
    for (char c : text)
        session.BasicKey(static_cast<unsigned char>(c));
    session.BasicKey(KORVO_KEY_ENTER);
}

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

TestPty::TestPty()
{
    termios raw{};
    // Raw attributes stop the line discipline from echoing or translating CR and LF, so both ends
    // see the bytes exactly as sent.
    cfmakeraw(&raw);
    char name[256] = {};
    // If openpty fails, master and slave stay -1 and path stays empty.
    if (openpty(&master, &slave, name, &raw, nullptr) == 0) {
        path = name;
        // A non-blocking master lets Write and Read poll between event-loop rounds instead of
        // stalling.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // A child process must not keep the pair alive when the test closes it.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
}

TestPty::~TestPty()
{
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
}

void TestPty::Write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes may be partial. When nothing is taken (a full buffer gives an error), events are
        // pumped so the session can drain the slave, and the loop retries until every byte is
        // written.
        ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else
            Pump(1);
    }
}

std::string TestPty::Read(int ms, size_t wanted)
{
    std::string got;
    QElapsedTimer clock;
    clock.start();
    // Stops at the deadline or once at least wanted bytes arrived. One read takes up to 4096
    // bytes, so the result can exceed wanted.
    while (clock.elapsed() < ms && got.size() < wanted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, size_t(n));
        else
            QThread::msleep(1);
    }
    return got;
}

void WriteProgram(const std::string &name, const std::string &source)
{
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns. Binary mode keeps line ends unchanged.
    std::ofstream(name, std::ios::binary) << source;
}

#include <random>

std::string RandomBytes(size_t size, unsigned seed)
{
    // std::mt19937 is fully specified by the standard, so the same seed gives the same bytes on
    // every platform and run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

std::string CompiledBytes(unsigned hash0, unsigned hash1)
{
    // Each word is emitted little-endian, low byte first, so the 12 words make 24 bytes. The
    // default hash0 0xF870 becomes bytes 0x70, 0xF8.
    const unsigned words[] = {0x90FE, 0x0205, 12,    0,      0,      0xFFFF,
                              0xFFFF, hash0,  hash1, 0x1FF9, 0x10FD, 0x10FF};
    std::string bytes;
    for (unsigned word : words) {
        bytes += char(word & 0xFF);
        bytes += char(word >> 8);
    }
    return bytes;
}

ScriptedModule::ScriptedModule()
    : ScriptedModule([](const std::string &) { return std::string("\n00\r"); })
{
}

ScriptedModule::ScriptedModule(std::function<std::string(const std::string &)> answerOf)
    : answer(std::move(answerOf)), mNotifier(mPty.master, QSocketNotifier::Read)
{
    QObject::connect(&mNotifier, &QSocketNotifier::activated, [this] { OnReadable(); });
}

void ScriptedModule::Vanish()
{
    // The notifier is disabled before the descriptors close. Setting them to -1 stops the TestPty
    // destructor from closing them a second time.
    mNotifier.setEnabled(false);
    for (int *fd : {&mPty.master, &mPty.slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void ScriptedModule::OnReadable()
{
    char buffer[4096];
    ssize_t n;
    // Reads until the non-blocking master has nothing left, so one activation drains everything
    // buffered.
    while ((n = ::read(mPty.master, buffer, sizeof buffer)) > 0) {
        raw.append(buffer, size_t(n));
        mPending.append(buffer, size_t(n));
        size_t cr;
        // A command can be split across reads: mPending keeps the tail until its CR comes. "AT\rAT
        // I 0\rAT" yields the lines "AT" and "AT I 0", and "AT" waits.
        while ((cr = mPending.find('\r')) != std::string::npos) {
            std::string line = mPending.substr(0, cr);
            mPending.erase(0, cr + 1);
            lines.push_back(line);
            // Answers are written from inside the notifier's handler, in the order the lines came.
            std::string reply = answer(line);
            if (!reply.empty())
                mPty.Write(reply);
        }
    }
}

void SessionFolderTest::SetUp()
{
    // The old folder is saved so TearDown can restore it. Meanwhile, files the engine writes with
    // relative paths land in mDir.
    mOldDir = std::filesystem::current_path();
    std::filesystem::current_path(mDir.path());
}

void SessionFolderTest::TearDown()
{
    std::filesystem::current_path(mOldDir);
}

void SessionFolderTest::Open(SessionFixture &f, const std::string &device)
{
    f.session.comms = SerialComms(device);
    ASSERT_TRUE(f.session.OpenTransport(f.session.comms));
}

void SessionFolderTest::OpenServerSession(SessionFixture &f)
{
    f.session.comms.transportType = KORVO_TRANSPORT_SOCKET;
    f.session.comms.isClient = false;
    f.session.comms.tcpPort = 0;
    ASSERT_TRUE(f.session.OpenSession());
    ASSERT_NE(f.session.Engine(), nullptr);
}

QString SessionFolderTest::Basic(SessionFixture &f, const std::string &line)
{
    // The length is taken before typing, so the returned text is only what this command added.
    qsizetype before = f.view.panes[KORVO_PANE_BASIC].size();
    TypeBasic(f.session, line);
    return f.view.panes[KORVO_PANE_BASIC].mid(before);
}

bool SessionFolderTest::WaitIdle(SessionFixture &f, int ms)
{
    return WaitFor([&] { return f.session.actionState() == ACTION_IDLE; }, ms);
}

QString SessionFolderTest::PcFile(const std::string &name, const std::string &bytes)
{
    std::string path = mPcDir.file(name);
    // Makes the parent folders, so a name such as "sub/a.bin" works.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestWriteFile(path, bytes);
    return QString::fromStdString(path);
}

int OpenFilesBelow(const std::string &folder)
{
    int count = 0;
    std::error_code ec;
    // Each entry of /proc/self/fd is a link to what that descriptor opens (Linux only). The
    // error_code overloads do not throw, and a descriptor that closes mid-scan only sets ec and is
    // skipped.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind(folder, 0) == 0)
            ++count;
    }
    return count;
}

std::string WrittenBytes(const std::vector<std::string> &lines, const std::string &name)
{
    const std::string open = "AT+FOW \"" + name + "\"";
    size_t from = lines.size();
    // The last match wins, so earlier writes of the same name are ignored. Without a match, from
    // stays at lines.size() and the result is empty.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == open)
            from = i;
    std::string bytes;
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // Every AT+FWRH line after the open is used, whatever other commands come between.
        if (line.rfind("AT+FWRH \"", 0) != 0 || line.size() < 10)
            continue;
        // Drops the 9-character prefix `AT+FWRH "` and the closing quote: `AT+FWRH "4142"` gives
        // "4142" and so the bytes "AB". A trailing odd digit is ignored.
        const std::string hex = line.substr(9, line.size() - 10);
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            bytes += char(std::stoi(hex.substr(k, 2), nullptr, 16));
    }
    return bytes;
}
