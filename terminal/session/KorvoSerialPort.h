// Korvo's serial port on QSerialPort: opening with the failures told apart,
// line settings, modem lines, and reading held back by CTS/RTS flow control.
#pragma once

#include "session/KorvoPort.h"

class QSerialPort;
class QTimer;

// Outcome of opening a serial port (the classes of failure the session tells apart).
enum EKorvoOPEN {
    KORVO_OPEN_OK = 0,
    KORVO_OPEN_NOT_FOUND, // no such device ("bad identifier")
    KORVO_OPEN_IN_USE,    // already open, here or elsewhere
    KORVO_OPEN_IO_ERROR,  // the device failed to open or configure
    KORVO_OPEN_OTHER,     // anything else (permission, ...)
};

struct KorvoSerialSettings {
    QString device; // device path as QSerialPort takes it
    qint32 baud = 115200;
    int parity = 0; // 1 odd, 2 even, any other value none
    int dataBits = 8;
    int stopBits = 1;
    int flowControl = 0; // 1: CTS/RTS
};

class KorvoSerialPort : public KorvoPort {
    Q_OBJECT
public:
    explicit KorvoSerialPort(QObject *parent = nullptr);
    ~KorvoSerialPort() override;

    int Tag() const override { return KORVO_PORT_SERIAL; }
    // Applies the settings and opens the device; a port already open is
    // closed first. errorText (when given) receives the system's message.
    EKorvoOPEN Open(const KorvoSerialSettings &settings, QString *errorText = nullptr);
    // Changes the line settings of the open device (closing and opening it
    // again); false when it cannot be opened with them.
    bool Reconfigure(const KorvoSerialSettings &settings, QString *errorText = nullptr);
    const KorvoSerialSettings &Settings() const { return mSettings; }
    bool IsOpen() const override;
    void Close() override;

    qint64 InCount() const override;
    qint64 Read(char *buffer, qint64 max) override;
    qint64 Peek(char *buffer, qint64 max) override;
    qint64 OutFree() const override;
    qint64 Write(const char *bytes, qint64 count) override;
    void FlushInput() override;
    void FlushOutput() override;

    // Modem input lines; a line the device does not have reads inactive.
    bool Cts() const;
    bool Dsr() const;
    bool Dcd() const;
    bool Ri() const;
    // Output lines and the break condition; no effect while closed or where
    // the device lacks them.
    void SetDtr(bool on);
    void SetRts(bool on);
    void SetBreak(bool on);

    // With CTS/RTS flow: reading stops at this many buffered bytes (90 % of
    // the input buffer) and resumes at or below the second (10 %).
    static constexpr qint64 kBufferFull = KORVO_IN_SIZE * 9 / 10;
    static constexpr qint64 kBufferResume = KORVO_IN_SIZE / 10;

    // Probes a device: opens and closes it with a temporary port. Answers
    // KORVO_OPEN_OK when it is present and free.
    static EKorvoOPEN Probe(const QString &device);

private:
    void PushQueue() override;
    void ApplySettings();
    void PollModemLines();
    void OnReadyRead();
    void OnError(int error);
    void OnDeviceFailed();
    void UpdateReadLimit();

    QSerialPort *mpPort;
    QTimer *mpModemTimer;
    KorvoSerialSettings mSettings;
    int mLines = 0;           // the last modem input lines seen
    bool mfLinesKnown = true; // false once the device failed to report them
    bool mfHeld = false;      // flow control: reading stopped until drained
    bool mfFailing = false;   // a device failure is queued for handling
};
