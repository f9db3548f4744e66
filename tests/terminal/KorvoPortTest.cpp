// Korvo's ports against real peers: serial ports over pseudo-terminal pairs
// (the test plays the device on the master side) and sockets over 127.0.0.1.
#include "session/KorvoSerialPort.h"
#include "session/KorvoSocketPort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Readable failure messages (found by argument-dependent lookup).
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.left(64).toPercentEncoding(" ").toStdString()
         << (bytes.size() > 64 ? "\"..." : "\"") << " (" << bytes.size() << " bytes)";
}

namespace {

// Processes events until the condition holds; false when it still does not
// after timeoutMs.
template <typename Condition> bool WaitUntil(Condition condition, int timeoutMs = 10000)
{
    // The 5 ms tick makes WaitForMoreEvents return at least that often, so the condition and the
    // deadline are rechecked even when the condition changes without any Qt event, as with
    // Pty::Take reading the descriptor directly.
    QTimer tick; // wakes the wait when nothing else happens
    tick.start(5);
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even with a zero timeout.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // A condition that never holds costs about timeoutMs of event processing (10 s by default)
        // before the caller's ASSERT fails.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Processes events for a while, before checking that something did not happen.
void Settle(int ms = 300)
{
    // The inner timeout is ms + 1000, so WaitUntil ends on this deadline rather than its own; its
    // result is deliberately ignored.
    const QDeadlineTimer deadline(ms);
    WaitUntil([&] { return deadline.hasExpired(); }, ms + 1000);
}

// Byte i is (i * 31 + i / 251) & 0xFF; for example, i = 1 gives 31 and i = 251 gives 7782 & 0xFF =
// 102. Shifting by 256 moves i * 31 by 7936, a multiple of 256, so only the i / 251 term changes
// and a chunk read at the wrong 256-byte offset still compares unequal.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

// Drains the port in 4096-byte chunks until Read returns zero or less, so the result is whatever
// was buffered at that moment, possibly empty.
QByteArray ReadAll(KorvoPort &port)
{
    QByteArray bytes;
    char buffer[4096];
    qint64 count;
    while ((count = port.Read(buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, count);
    }
    return bytes;
}

QByteArray ReadExactly(KorvoPort &port, qint64 count)
{
    // The result is shrunk to what Read actually returned, so a port holding fewer bytes yields a
    // shorter array and the comparison that follows fails visibly.
    QByteArray bytes(count, '\0');
    bytes.resize(port.Read(bytes.data(), count));
    return bytes;
}

// What a port signalled.
struct Events {
    // Every connection uses context as its receiver, so the lambdas, which capture this, stop
    // being called once this Events object and its context are destroyed.
    explicit Events(KorvoPort &port)
    {
        QObject::connect(&port, &KorvoPort::DataAvailable, &context,
                         [this, &port](qint64 count) { data.emplace_back(count, port.InCount()); });
        QObject::connect(&port, &KorvoPort::ModemStatusChanged, &context, [this] { ++modem; });
        QObject::connect(&port, &KorvoPort::Connected, &context, [this] { ++connected; });
        QObject::connect(&port, &KorvoPort::Disconnected, &context, [this] { ++disconnected; });
        QObject::connect(
            &port, &KorvoPort::Accepted, &context,
            [this](quint32 ipv4, const QString &address) { accepted.emplace_back(ipv4, address); });
        QObject::connect(&port, &KorvoPort::SocketError, &context,
                         [this](const QString &message) { errors.push_back(message); });
    }

    // Every DataAvailable's count must be InCount() at that moment.
    bool CountsMatch() const
    {
        // True when no DataAvailable was recorded.
        return std::all_of(data.begin(), data.end(),
                           [](const auto &event) { return event.first == event.second; });
    }
    qint64 MaxCount() const
    {
        // Zero when nothing was signalled, which passes every EXPECT_LE against a positive limit.
        qint64 most = 0;
        for (const auto &event : data) {
            most = std::max(most, event.first);
        }
        return most;
    }

    // Receiver object for every connection made in the constructor.
    QObject context;
    // Pairs of (signalled count, InCount() at the time of the signal).
    std::vector<std::pair<qint64, qint64>> data; // (signalled, InCount() then)
    std::vector<std::pair<quint32, QString>> accepted;
    std::vector<QString> errors;
    int modem = 0;
    int connected = 0;
    int disconnected = 0;
};

// A pseudo-terminal pair. The port opens the slave by its path; the test is
// the device on the master side.
class Pty {
public:
    Pty()
    {
        // If openpty fails, both descriptors stay -1, Path is empty and Ok() returns false, which
        // each test asserts before going on.
        char name[256] = {};
        if (::openpty(&mMaster, &mSlave, name, nullptr, nullptr) != 0) {
            mMaster = mSlave = -1;
            return;
        }
        mPath = QString::fromLocal8Bit(name);
        // cfmakeraw turns off echo, signal characters and line-ending translation, so CR, LF, ^C
        // and XON/XOFF bytes cross the terminal unchanged.
        termios raw{};
        ::tcgetattr(mSlave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(mSlave, TCSANOW, &raw);
        ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
        // The master is nonblocking so Take and Flush return when there is nothing to read or no
        // room. The write notifier stays disabled until Flush leaves bytes pending.
        mpWriter = std::make_unique<QSocketNotifier>(mMaster, QSocketNotifier::Write);
        mpWriter->setEnabled(false);
        // Called when the master becomes writable again, to push out the rest of mPending.
        QObject::connect(mpWriter.get(), &QSocketNotifier::activated, [this] { Flush(); });
    }
    ~Pty()
    {
        // Closes the master and drops its notifier before the slave is closed.
        CloseMaster();
        if (mSlave >= 0) {
            ::close(mSlave);
        }
    }
    // Copying is deleted because the object owns two descriptors and the notifier's lambda
    // captures this.
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool Ok() const { return mMaster >= 0; }
    const QString &Path() const { return mPath; }

    // Queues bytes for the port; they go out as the terminal takes them.
    void Send(const QByteArray &bytes)
    {
        // Bytes are appended behind any still unsent, so order is kept across calls, and the first
        // attempt to write happens at once.
        mPending += bytes;
        Flush();
    }
    // What the port wrote and the test has not taken yet.
    QByteArray Take()
    {
        QByteArray bytes;
        char buffer[4096];
        ssize_t count;
        // Reads until read returns 0 or -1 (EAGAIN on the nonblocking master); after CloseMaster
        // the descriptor check makes this return an empty array.
        while (mMaster >= 0 && (count = ::read(mMaster, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, count);
        }
        return bytes;
    }
    // Takes what the port wrote until there are count bytes.
    QByteArray TakeExactly(qsizetype count)
    {
        QByteArray bytes;
        // Accumulates across event processing. On timeout it returns the shorter array it has, and
        // it may return more than count if more arrived.
        WaitUntil([&] {
            bytes += Take();
            return bytes.size() >= count;
        });
        return bytes;
    }
    termios Attributes() const
    {
        // Zero-initialized, so a failed tcgetattr yields all-zero attributes. The slave's
        // attributes are the terminal's, so they show what the port set on its own descriptor.
        termios attributes{};
        ::tcgetattr(mSlave, &attributes);
        return attributes;
    }
    // The device vanishes: the slave side hangs up.
    void CloseMaster()
    {
        // The notifier watches mMaster, so it is destroyed before the descriptor is closed. A
        // second call does nothing.
        mpWriter.reset();
        if (mMaster >= 0) {
            ::close(mMaster);
            mMaster = -1;
        }
    }

private:
    void Flush()
    {
        // mSent is the offset of the first unsent byte, so a partial write resumes where it
        // stopped; a count of zero or -1 (the terminal is full) ends the attempt.
        while (mSent < mPending.size()) {
            const ssize_t count = ::write(mMaster, mPending.constData() + mSent,
                                          static_cast<size_t>(mPending.size() - mSent));
            if (count <= 0) {
                break;
            }
            mSent += count;
        }
        // The buffer is cleared only once everything has gone; for example, a 200000-byte Send
        // that the terminal takes only partly keeps mSent at the accepted amount.
        if (mSent == mPending.size()) {
            mPending.clear();
            mSent = 0;
        }
        // The notifier is enabled only while bytes remain, so an empty queue does not wake the
        // event loop on every write-ready event.
        mpWriter->setEnabled(!mPending.isEmpty());
    }

    int mMaster = -1;
    int mSlave = -1;
    QString mPath;
    QByteArray mPending;
    qsizetype mSent = 0;
    std::unique_ptr<QSocketNotifier> mpWriter;
};

KorvoSerialSettings SettingsFor(const Pty &pty, int flowControl = 0)
{
    // Every field other than the device and flow control keeps the KorvoSerialSettings defaults.
    KorvoSerialSettings settings;
    settings.device = pty.Path();
    settings.flowControl = flowControl;
    return settings;
}

// A local port number on which nothing listens.
quint16 ClosedTcpPort()
{
    // Listening on port 0 lets the system choose a free port. Once closed, nothing listens there,
    // and 0 is returned if listening failed, which the caller asserts against.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// ---------------------------------------------------------------- serial

TEST(KorvoPortSerial, OpenAppliesLineSettingsToTheDevice)
{
    // speed, twoStops and hardwareFlow are what the terminal's attributes must show after Open.
    struct Case {
        qint32 baud;
        int parity;
        int dataBits;
        int stopBits;
        int flowControl;
        speed_t speed;
        bool twoStops;
        bool hardwareFlow;
    };
    // The pseudo-terminal driver forces eight data bits without parity, so
    // only the speed, the stop bits and the flow control show on it; values
    // outside the known ones take the defaults.
    const Case cases[] = {
        {115200, 0, 8, 1, 0, B115200, false, false},
        {9600, 2, 7, 2, 1, B9600, true, true},
        {57600, 1, 8, 2, 0, B57600, true, false},
        {19200, 5, 9, 3, 2, B19200, false, false},
    };
    // For example, the second case (9600 baud, two stop bits, flow control 1) must show B9600 in
    // both directions, CSTOPB and CRTSCTS. The last case's flow control 2 shows neither CRTSCTS
    // nor the IXON and IXOFF bits.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        KorvoSerialSettings settings = SettingsFor(pty, c.flowControl);
        settings.baud = c.baud;
        settings.parity = c.parity;
        settings.dataBits = c.dataBits;
        settings.stopBits = c.stopBits;

        KorvoSerialPort port;
        // Preset to "stale" so success must clear the text rather than leave it untouched.
        QString text = "stale";
        ASSERT_EQ(port.Open(settings, &text), KORVO_OPEN_OK) << text.toStdString();
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.Tag(), KORVO_PORT_SERIAL);
        EXPECT_EQ(port.Settings().device, pty.Path());
        // Right after Open the whole output buffer is free.
        EXPECT_EQ(port.OutFree(), KORVO_OUT_SIZE);

        const termios attributes = pty.Attributes();
        EXPECT_EQ(::cfgetospeed(&attributes), c.speed);
        EXPECT_EQ(::cfgetispeed(&attributes), c.speed);
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ((attributes.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
        EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF), 0u);

        port.Close();
        EXPECT_FALSE(port.IsOpen());
        // A closed port reports no room.
        EXPECT_EQ(port.OutFree(), 0);
        // Closing released the device.
        KorvoSerialPort other;
        // A second port opens the same device successfully, which shows the lock was released. It
        // closes when it leaves scope.
        EXPECT_EQ(other.Open(settings), KORVO_OPEN_OK);
    }
}

TEST(KorvoPortSerial, ReopenAndReconfigureKeepTheDevice)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    KorvoSerialPort port;
    ASSERT_EQ(port.Open(SettingsFor(pty)), KORVO_OPEN_OK);
    // Opening again closes first, so the port's own lock does not stand in
    // its way.
    KorvoSerialSettings settings = SettingsFor(pty);
    settings.baud = 9600;
    // Opening an already open port on the same device must succeed, so Open releases its own hold
    // before taking the device again.
    ASSERT_EQ(port.Open(settings), KORVO_OPEN_OK);
    termios attributes = pty.Attributes();
    EXPECT_EQ(::cfgetospeed(&attributes), B9600);

    KorvoSerialSettings changed;
    changed.device = "/dev/korvo-elsewhere";
    changed.baud = 38400;
    changed.stopBits = 2;
    changed.flowControl = 1;
    QString text;
    // changed names another device, yet Reconfigure keeps the open device and applies only the
    // line settings.
    ASSERT_TRUE(port.Reconfigure(changed, &text)) << text.toStdString();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Settings().device, pty.Path());
    EXPECT_EQ(port.Settings().baud, 38400);
    attributes = pty.Attributes();
    EXPECT_EQ(::cfgetospeed(&attributes), B38400);
    EXPECT_NE(attributes.c_cflag & CSTOPB, 0u);
    EXPECT_NE(attributes.c_cflag & CRTSCTS, 0u);
    pty.Send("after");
    // Reading still works on the reconfigured descriptor.
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 5; }));
    EXPECT_EQ(ReadAll(port), "after");

    // Settings the device refuses leave the port open with the old ones.
    KorvoSerialSettings bad = changed;
    // A baud of zero is refused, and the previous baud must remain both in Settings() and on the
    // terminal.
    bad.baud = 0;
    EXPECT_FALSE(port.Reconfigure(bad, &text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Settings().baud, 38400);
    attributes = pty.Attributes();
    EXPECT_EQ(::cfgetospeed(&attributes), B38400);

    port.Close();
    text.clear();
    // Reconfigure on a closed port fails with a message rather than opening anything.
    EXPECT_FALSE(port.Reconfigure(changed, &text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(port.IsOpen());
}

TEST(KorvoPortSerial, BytesTravelBothWaysUnchanged)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    KorvoSerialPort port;
    ASSERT_EQ(port.Open(SettingsFor(pty)), KORVO_OPEN_OK);
    Events events(port);

    // Line ends, NUL, XON/XOFF, ^C and high bytes pass as they are.
    const QByteArray in("ok\r\n\0\x11\x13\x03\xff\x80", 10);
    pty.Send(in);
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == in.size(); }));
    ASSERT_FALSE(events.data.empty());
    EXPECT_TRUE(events.CountsMatch());
    // The last signal reports all 10 bytes, the total buffered rather than the size of the latest
    // arrival.
    EXPECT_EQ(events.data.back().first, in.size());
    EXPECT_EQ(ReadExactly(port, 4), in.left(4));
    // A partial read leaves the rest queued: 10 - 4 = 6.
    EXPECT_EQ(port.InCount(), in.size() - 4);
    EXPECT_EQ(ReadAll(port), in.mid(4));

    const QByteArray out("AT\r\n\0\xfe", 6);
    EXPECT_EQ(port.Write(out.constData(), out.size()), out.size());
    EXPECT_EQ(pty.TakeExactly(out.size()), out);

    char buffer[4];
    // A null buffer and a negative length are rejected without writing, and a zero-length read
    // returns zero.
    EXPECT_EQ(port.Write(nullptr, 3), 0);
    EXPECT_EQ(port.Write("abc", -1), 0);
    EXPECT_EQ(port.Read(buffer, 0), 0);

    pty.Send("stale");
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 5; }));
    // FlushInput discards "stale", so only bytes sent afterwards are read.
    port.FlushInput();
    EXPECT_EQ(port.InCount(), 0);
    pty.Send("fresh");
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 5; }));
    EXPECT_EQ(ReadAll(port), "fresh");
    EXPECT_EQ(events.disconnected, 0);
}

TEST(KorvoPortSerial, WriteQueuesOnlyWhatFits)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    KorvoSerialPort port;
    ASSERT_EQ(port.Open(SettingsFor(pty)), KORVO_OPEN_OK);

    const QByteArray data = Pattern(40000);
    // Write accepts only what fits in KORVO_OUT_SIZE and reports that count; the other 40000 -
    // KORVO_OUT_SIZE bytes are refused, not queued.
    EXPECT_EQ(port.Write(data.constData(), data.size()), KORVO_OUT_SIZE);
    // A write hands what it can to the device at once; room comes back only
    // as the device takes bytes, so the buffer is still nearly full.
    EXPECT_LT(port.OutFree(), KORVO_OUT_SIZE / 2);
    // Exactly the bytes that fitted arrive, in order.
    EXPECT_EQ(pty.TakeExactly(KORVO_OUT_SIZE), data.left(KORVO_OUT_SIZE));
    // Free room returns to the full size once the device has taken everything.
    ASSERT_TRUE(WaitUntil([&] { return port.OutFree() == KORVO_OUT_SIZE; }));
    Settle(100);
    // After a pause nothing more arrives, so the refused bytes were never sent.
    EXPECT_TRUE(pty.Take().isEmpty());

    // With nobody reading the terminal, FlushOutput drops what is queued.
    EXPECT_EQ(port.Write(data.constData(), data.size()), KORVO_OUT_SIZE);
    port.FlushOutput();
    EXPECT_EQ(port.OutFree(), KORVO_OUT_SIZE);
}

TEST(KorvoPortSerial, InputStaysBoundedAndLosesNothing)
{
    struct Case {
        int flowControl;
        // Flow control 0 fills the input buffer to KORVO_IN_SIZE; flow control 1 stops reading at
        // kBufferFull.
        qint64 stop; // where reading stops while nobody reads
    };
    const Case cases[] = {{0, KORVO_IN_SIZE}, {1, KorvoSerialPort::kBufferFull}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flowControl);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        KorvoSerialPort port;
        ASSERT_EQ(port.Open(SettingsFor(pty, c.flowControl)), KORVO_OPEN_OK);
        Events events(port);
        const QByteArray data = Pattern(200000);
        pty.Send(data);

        // 200000 bytes is more than either stop point, so reading must halt there while the rest
        // waits in the terminal and in the Pty queue.
        ASSERT_TRUE(WaitUntil([&] { return port.InCount() == c.stop; }));
        Settle();
        // After several polling periods the count has not moved past the stop point.
        EXPECT_EQ(port.InCount(), c.stop);
        EXPECT_LE(events.MaxCount(), c.stop);
        EXPECT_TRUE(events.CountsMatch());

        QByteArray got;
        if (c.flowControl == 1) {
            // Reading stays stopped until the buffer is drained to
            // kBufferResume.
            got += ReadExactly(port, c.stop - KorvoSerialPort::kBufferResume - 1);
            Settle();
            EXPECT_EQ(port.InCount(), KorvoSerialPort::kBufferResume + 1);
            // One more byte brings the count down to kBufferResume, and reading must start again,
            // so InCount climbs past it.
            got += ReadExactly(port, 1);
            ASSERT_TRUE(WaitUntil([&] { return port.InCount() > KorvoSerialPort::kBufferResume; }));
        }
        // Draining with a 30-second limit; byte-for-byte equality with the Pattern data shows
        // nothing was lost, doubled or reordered across the pauses.
        ASSERT_TRUE(WaitUntil(
            [&] {
                got += ReadAll(port);
                return got.size() >= data.size();
            },
            30000));
        EXPECT_TRUE(got == data);
        EXPECT_LE(events.MaxCount(), c.stop);
    }
}

TEST(KorvoPort, ClosedPortsDoNothing)
{
    KorvoSerialPort serial;
    KorvoSocketPort socket;
    char buffer[8];
    // Both port types must treat every call on a closed port as a harmless no-op returning zero,
    // including a second Close.
    for (KorvoPort *port : std::initializer_list<KorvoPort *>{&serial, &socket}) {
        SCOPED_TRACE(port->Tag());
        EXPECT_FALSE(port->IsOpen());
        EXPECT_EQ(port->Write("abc", 3), 0);
        EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
        EXPECT_EQ(port->InCount(), 0);
        EXPECT_EQ(port->OutFree(), 0);
        port->FlushInput();
        port->FlushOutput();
        port->Close();
        port->Close();
        EXPECT_FALSE(port->IsOpen());
    }
    // Modem-line setters on a closed serial port do nothing, and every modem input reads as
    // inactive.
    serial.SetDtr(true);
    serial.SetRts(true);
    serial.SetBreak(true);
    EXPECT_FALSE(serial.Cts() || serial.Dsr() || serial.Dcd() || serial.Ri());
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.ListenPort(), 0);
}

TEST(KorvoPortSerial, OpenFailuresAreClassified)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    struct Case {
        QString device;
        qint32 baud;
        EKorvoOPEN result;
    };
    // A missing or empty path is NOT_FOUND; an existing non-terminal (/dev/null, the /tmp
    // directory) or a non-positive baud on a real terminal is OTHER.
    const Case cases[] = {
        {"", 115200, KORVO_OPEN_NOT_FOUND},
        {"/dev/korvo-no-such-device", 115200, KORVO_OPEN_NOT_FOUND},
        {"/dev/null", 115200, KORVO_OPEN_OTHER}, // not a terminal
        {"/tmp", 115200, KORVO_OPEN_OTHER},
        {pty.Path(), 0, KORVO_OPEN_OTHER},
        {pty.Path(), -9600, KORVO_OPEN_OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device.toStdString() + " " + std::to_string(c.baud));
        KorvoSerialSettings settings;
        settings.device = c.device;
        settings.baud = c.baud;
        KorvoSerialPort port;
        QString text;
        EXPECT_EQ(port.Open(settings, &text), c.result);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(port.IsOpen());
        // Probe takes only the device, so the baud cases have no Probe counterpart.
        if (c.baud > 0) {
            EXPECT_EQ(KorvoSerialPort::Probe(c.device), c.result);
        }
    }
    // None of the failures left the terminal locked.
    EXPECT_EQ(KorvoSerialPort::Probe(pty.Path()), KORVO_OPEN_OK);
}

TEST(KorvoPortSerial, DeviceHeldByAnotherPortIsInUse)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    // A probe leaves the device free.
    EXPECT_EQ(KorvoSerialPort::Probe(pty.Path()), KORVO_OPEN_OK);
    KorvoSerialPort first;
    ASSERT_EQ(first.Open(SettingsFor(pty)), KORVO_OPEN_OK);

    KorvoSerialPort second;
    QString text;
    // While the first port holds the device, both Open and Probe report IN_USE.
    EXPECT_EQ(second.Open(SettingsFor(pty), &text), KORVO_OPEN_IN_USE);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(KorvoSerialPort::Probe(pty.Path()), KORVO_OPEN_IN_USE);

    // The holder is undisturbed.
    pty.Send("still");
    ASSERT_TRUE(WaitUntil([&] { return first.InCount() == 5; }));
    EXPECT_EQ(ReadAll(first), "still");

    // Closing the holder frees the device for the other port.
    first.Close();
    EXPECT_EQ(KorvoSerialPort::Probe(pty.Path()), KORVO_OPEN_OK);
    EXPECT_EQ(second.Open(SettingsFor(pty)), KORVO_OPEN_OK);
}

TEST(KorvoPortSerial, TerminalWithoutModemLinesReadsThemInactive)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    KorvoSerialPort port;
    // Events is attached before Open so that any signal during opening is counted.
    Events events(port);
    ASSERT_EQ(port.Open(SettingsFor(pty)), KORVO_OPEN_OK);
    // A pseudo-terminal has no modem lines; driving DTR, RTS and break must neither fail nor close
    // the port.
    port.SetDtr(true);
    port.SetRts(false);
    port.SetBreak(true);
    port.SetBreak(false);
    Settle(); // several polling periods
    EXPECT_FALSE(port.Cts() || port.Dsr() || port.Dcd() || port.Ri());
    // Polling never sees a change, so ModemStatusChanged is not emitted.
    EXPECT_EQ(events.modem, 0);
    EXPECT_EQ(events.disconnected, 0);
    ASSERT_TRUE(port.IsOpen());

    pty.Send("ping");
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 4; }));
    EXPECT_EQ(ReadAll(port), "ping");
    EXPECT_EQ(port.Write("pong", 4), 4);
    EXPECT_EQ(pty.TakeExactly(4), "pong");
}

TEST(KorvoPortSerial, VanishedDeviceClosesThePort)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    KorvoSerialPort port;
    Events events(port);
    ASSERT_EQ(port.Open(SettingsFor(pty)), KORVO_OPEN_OK);
    // Closing the master hangs up the slave, which the port must notice without any read or write
    // from the test.
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return events.disconnected > 0; }));
    Settle();
    // After a further pause the count is still one, so the hang-up is reported only once.
    EXPECT_EQ(events.disconnected, 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_EQ(port.InCount(), 0);

    // The terminal is gone with its master side.
    QString text;
    // Once its master has been closed the slave path no longer exists, so reopening reports
    // NOT_FOUND.
    EXPECT_EQ(port.Open(SettingsFor(pty), &text), KORVO_OPEN_NOT_FOUND);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(port.IsOpen());
}

// ---------------------------------------------------------------- sockets

TEST(KorvoPortSocket, ClientExchangesBytesAndSeesThePeerLeave)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    KorvoSocketPort port;
    Events events(port);
    QString text = "stale";
    // Open returns true as soon as the connection attempt starts; Connected follows
    // asynchronously.
    ASSERT_TRUE(port.Open("127.0.0.1", server.serverPort(), true, &text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsClient());
    EXPECT_EQ(port.Tag(), KORVO_PORT_SOCKET);
    // Waits for both sides, since the server's pending connection and the port's Connected signal
    // can arrive in either order.
    ASSERT_TRUE(WaitUntil([&] { return events.connected == 1 && server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(port.OutFree(), KORVO_OUT_SIZE);

    // The NUL and 0xff bytes check that socket data passes unchanged.
    const QByteArray in("hello\0\xff", 7);
    peer->write(in);
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == in.size(); }));
    EXPECT_TRUE(events.CountsMatch());
    EXPECT_EQ(events.data.back().first, in.size());
    EXPECT_EQ(ReadAll(port), in);

    EXPECT_EQ(port.Write("world", 5), 5);
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() == 5; }));
    EXPECT_EQ(peer->readAll(), "world");

    peer->write("stale");
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 5; }));
    port.FlushInput();
    EXPECT_EQ(port.InCount(), 0);

    // Bytes sent just before leaving stay readable after Disconnected.
    peer->write("bye");
    peer->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return events.disconnected == 1; }));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.IsConnected());
    EXPECT_EQ(port.Write("late", 4), 0);
    EXPECT_EQ(port.OutFree(), 0);
    EXPECT_EQ(ReadAll(port), "bye");
    // An orderly close by the peer raises no SocketError.
    EXPECT_TRUE(events.errors.empty());
}

TEST(KorvoPortSocket, ClientFailuresAreReported)
{
    const quint16 closed = ClosedTcpPort();
    ASSERT_NE(closed, 0);
    KorvoSocketPort port;
    Events events(port);
    QString text;
    // Open succeeds even though nothing listens, because the refusal only arrives later as a
    // SocketError.
    ASSERT_TRUE(port.Open("127.0.0.1", closed, true, &text));
    ASSERT_TRUE(WaitUntil([&] { return !events.errors.empty(); }));
    EXPECT_FALSE(events.errors.front().isEmpty());
    EXPECT_EQ(events.connected, 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write("x", 1), 0);

    // An empty or blank address is rejected at once with a message and leaves the port closed.
    for (const QString &address : {QString(), QString("  ")}) {
        text.clear();
        EXPECT_FALSE(port.Open(address, 23, true, &text));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(KorvoPortSocket, ServerServesOnePeerAtATime)
{
    KorvoSocketPort port;
    Events events(port);
    QString text;
    // An empty address with port 0 in server mode listens on a port the system chooses, which
    // ListenPort then reports.
    ASSERT_TRUE(port.Open(QString(), 0, false, &text)) << text.toStdString();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_FALSE(port.IsClient());
    const quint16 listening = port.ListenPort();
    ASSERT_NE(listening, 0);
    EXPECT_EQ(port.Write("x", 1), 0); // nobody to send to

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, listening);
    ASSERT_TRUE(WaitUntil([&] { return events.accepted.size() == 1; }));
    // The IPv4 value holds the first octet, 127, in its lowest byte and the last octet, 1, in its
    // highest.
    EXPECT_EQ(events.accepted[0].first, 0x0100007Fu);
    EXPECT_EQ(events.accepted[0].second, "127.0.0.1");
    EXPECT_TRUE(port.IsConnected());
    first.write("from first");
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 10; }));
    EXPECT_EQ(ReadAll(port), "from first");
    EXPECT_EQ(port.Write("to first", 8), 8);
    ASSERT_TRUE(WaitUntil([&] { return first.bytesAvailable() == 8; }));
    EXPECT_EQ(first.readAll(), "to first");

    // A second peer gets through to the kernel but waits for its turn.
    QTcpSocket second;
    // The kernel completes the second handshake from the listen backlog, so the client sees itself
    // connected while the port has not accepted it.
    second.connectToHost(QHostAddress::LocalHost, listening);
    ASSERT_TRUE(WaitUntil([&] { return second.state() == QAbstractSocket::ConnectedState; }));
    second.write("from second");
    Settle();
    // The port neither accepts nor reads the waiting peer while the first one is connected.
    EXPECT_EQ(events.accepted.size(), 1u);
    EXPECT_EQ(port.InCount(), 0);

    first.disconnectFromHost();
    // When the first peer leaves, the port reports one Disconnected, stays open and accepts the
    // waiting peer, whose earlier bytes then arrive.
    ASSERT_TRUE(WaitUntil([&] { return events.accepted.size() == 2; }));
    EXPECT_EQ(events.disconnected, 1);
    EXPECT_EQ(events.accepted[1].second, "127.0.0.1");
    EXPECT_TRUE(port.IsOpen());
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == 11; }));
    EXPECT_EQ(ReadAll(port), "from second");
    EXPECT_EQ(port.Write("to second", 9), 9);
    ASSERT_TRUE(WaitUntil([&] { return second.bytesAvailable() == 9; }));
    EXPECT_EQ(second.readAll(), "to second");

    // The server stays open once its peer left, and takes the next one.
    second.disconnectFromHost();
    // A server port stays open with no peer, refuses writes and still accepts a third client.
    ASSERT_TRUE(WaitUntil([&] { return events.disconnected == 2; }));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_FALSE(port.IsConnected());
    EXPECT_EQ(port.Write("x", 1), 0);
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, listening);
    ASSERT_TRUE(WaitUntil([&] { return events.accepted.size() == 3; }));
    EXPECT_TRUE(events.errors.empty());

    // Closing stops listening and drops the connected third client, which then sees itself
    // unconnected.
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ListenPort(), 0);
    EXPECT_TRUE(WaitUntil([&] { return third.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(KorvoPortSocket, ServerCannotTakeAPortInUse)
{
    KorvoSocketPort first;
    ASSERT_TRUE(first.Open(QString(), 0, false));
    KorvoSocketPort second;
    QString text;
    // Listening on a port another server already holds fails with a message and leaves the holder
    // open.
    EXPECT_FALSE(second.Open(QString(), first.ListenPort(), false, &text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(first.IsOpen());
}

TEST(KorvoPortSocket, InputStaysBoundedAndLosesNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    KorvoSocketPort port;
    Events events(port);
    ASSERT_TRUE(port.Open("127.0.0.1", server.serverPort(), true));
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // Four times the input buffer plus a remainder, so reading has to stall and resume several
    // times.
    const QByteArray data = Pattern(4 * KORVO_IN_SIZE + 1234);
    peer->write(data);
    // Reading stops at exactly KORVO_IN_SIZE and stays there through Settle, while the rest waits
    // in the socket.
    ASSERT_TRUE(WaitUntil([&] { return port.InCount() == KORVO_IN_SIZE; }));
    Settle();
    EXPECT_EQ(port.InCount(), KORVO_IN_SIZE);
    EXPECT_TRUE(events.CountsMatch());

    QByteArray got;
    ASSERT_TRUE(WaitUntil(
        [&] {
            got += ReadAll(port);
            return got.size() >= data.size();
        },
        30000));
    // Everything arrives once the port is drained, and no signal ever reported more than the
    // buffer size.
    EXPECT_TRUE(got == data);
    EXPECT_LE(events.MaxCount(), KORVO_IN_SIZE);
}

// ---------------------------------------------------------------- names

TEST(KorvoPortName, ComSettingNamesTheDevice)
{
    // For comPort 1 to 255, with no name given, the device is /dev/ttyS(comPort - 1); for example,
    // 4 gives /dev/ttyS3. 0, 256 and -1 give an empty name, and a non-empty comName is used as it
    // stands whatever comPort is.
    const struct {
        int comPort;
        QString comName;
        QString device;
    } cases[] = {
        {1, "", "/dev/ttyS0"},
        {4, "", "/dev/ttyS3"},
        {255, "", "/dev/ttyS254"},
        {0, "", ""},
        {256, "", ""},
        {-1, "", ""},
        {3, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {0, "/dev/pts/7", "/dev/pts/7"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KorvoDeviceName(c.comPort, c.comName), c.device) << c.comPort;
    }
}

} // namespace
