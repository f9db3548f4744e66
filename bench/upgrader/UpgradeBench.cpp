// Upgrade benchmark: writes a 512 KiB image through the boot-loader classes to
// the simulated loader, which paces both directions at the line rate (10 bits
// a byte), and prints the bytes per second of the write phase against the
// wire limit. Goal: at least 90 % of the limit.
//   bench_upgrade [--baud N] [--kb N]
#include "core/QvfFormat.h"
#include "core/QvfUpgrade.h"
#include "core/TBootLdr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {
// Notes when writing starts; shows nothing.
class TimingOutput : public AtUpgradeOutput {
public:
    // Both message calls end in ShowMessageText, so the write-start and failure checks see every
    // message, with empty text when none is given.
    void ShowMessage(int n) override { ShowMessageText(n, QString()); }
    void ShowMessageText(int n, const QString &text) override
    {
        // Message 47 marks the start of writing; only its first arrival is kept, as milliseconds
        // on the clock that main starts just before the upgrade runs.
        if (n == 47 && writeStart < 0)
            writeStart = clock.elapsed();
        if (n == 25)
            std::fprintf(stderr, "upgrade failed: %s\n", qPrintable(text));
    }
    void ShowMessageNumber(int, long) override {}
    // Every question is answered yes, so the upgrade never stops to wait for a choice.
    bool AskOkCancel(int, int) override { return true; }
    void StepShow(qint64, qint64) override {}
    void StepSet(qint64) override {}
    void StepHide() override {}
    void TotalShow(qint64, qint64) override {}
    void TotalSet(qint64) override {}
    void TotalHide() override {}
    bool IsClosing() const override { return false; }

    QElapsedTimer clock;
    // Stays -1 when message 47 never came; main then reports failure instead of printing a rate.
    qint64 writeStart = -1;
};

// Four bytes in the order QvfPutU32 writes them.
QByteArray U32(quint32 v)
{
    std::uint8_t bytes[4];
    QvfPutU32(bytes, v);
    return QByteArray(reinterpret_cast<const char *>(bytes), 4);
}

QByteArray Record(char type, const QByteArray &payload)
{
    // A record is its type letter, a zero byte, the payload length as four bytes, then the
    // payload: Record('T', U32(x)) is 1 + 1 + 4 + 4 = 10 bytes.
    return QByteArray(1, type) + QByteArray(1, '\0') + U32(quint32(payload.size())) + payload;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint32 baud = 115200;
    int kib = 512;
    bool pace = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pace") == 0)
            pace = false;
    }
    // Options are read as pairs starting at argv[1], so a value is found only when its option sits
    // at an odd position.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--baud") == 0)
            baud = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--kb") == 0)
            kib = std::atoi(argv[i + 1]);
    }
    const quint32 size = quint32(kib) * 1024;
    // Rounds up to a whole number of 64 KiB blocks: 512 KiB (0x80000) stays, 100 KiB (0x19000)
    // becomes 0x20000.
    const quint32 flashSize = (size + 0xFFFF) & ~0xFFFFu;

    QTemporaryDir dir;
    QByteArray image(int(size), '\0');
    // The i / 509 term shifts the byte pattern over time, so it does not repeat every 256 bytes
    // and a misplaced block shows in the comparison.
    for (quint32 i = 0; i < size; ++i)
        image[i] = char((i * 31 + i / 509) & 0xFF);
    // The M record gives the block count and block size, 8 blocks of 0x10000 for 512 KiB; E erases
    // from 0 to flashSize before W writes the image.
    QByteArray file = Record('T', U32(BOOTLDR_ID_PRAVO_4B)) +
                      Record('G', QByteArray(1, '\0') + U32(0) + QByteArray(1, '\1') +
                                      U32(flashSize) + QByteArray(1, '\0')) +
                      Record('M', U32(flashSize / 0x10000) + U32(0x10000)) +
                      Record('E', U32(0) + U32(flashSize)) + Record('W', U32(0) + U32(0) + image);
    QFile qvf(dir.filePath("bench.qvf"));
    if (!qvf.open(QIODevice::WriteOnly) || qvf.write(file) != file.size())
        return 1;
    qvf.close();

    QStringList args = {"--flash",    dir.filePath("flash.bin"),
                        "--size",     QString::number(flashSize),
                        "--start",    "loader",
                        "--platform", QString::number(BOOTLDR_ID_PRAVO_4B)};
    if (pace)
        args << "--pace";
    QProcess loader;
    loader.start(QStringLiteral(QV_VLOADER_PATH), args);
    // The loader's first output line names the port device it serves, waited for up to 5 s.
    if (!loader.waitForStarted() || !loader.waitForReadyRead(5000))
        return 1;
    AtSettings settings;
    settings.portDevice = QString::fromLatin1(loader.readLine()).trimmed();
    settings.baud = baud;
    settings.target = BLTGT_PRAVO_4B;
    settings.inLoader = true;
    settings.autoMode = true;

    TimingOutput out;
    out.clock.start();
    QvfUpgrade upgrade(settings, out);
    bool ok = upgrade.Run(qvf.fileName());
    qint64 total = out.clock.elapsed();
    loader.terminate();
    loader.waitForFinished();

    QFile flash(dir.filePath("flash.bin"));
    // Only the first size bytes are compared; the rest of the rounded-up flash is ignored.
    bool same = flash.open(QIODevice::ReadOnly) && flash.read(size) == image;
    if (!ok || !same || out.writeStart < 0) {
        std::fprintf(stderr, "upgrade %s, flash %s\n", ok ? "done" : "failed",
                     same ? "matches" : "differs");
        return 1;
    }
    // Ten bits on the wire per byte: 115200 baud allows 11520 bytes/s.
    double limit = baud / 10.0;
    // The write phase runs from the first message 47 to the end of the run, so the erase before it
    // is excluded.
    double seconds = double(total - out.writeStart) / 1000.0;
    double rate = size / seconds;
    std::printf("image %u bytes at %d baud: wire limit %.0f bytes/s\n", size, baud, limit);
    std::printf("write phase %.2f s: %.0f bytes/s = %.1f %% of the wire limit (goal >= 90 %%)\n",
                seconds, rate, 100.0 * rate / limit);
    std::printf("whole run %.2f s (erase of %u bytes included)\n", total / 1000.0, flashSize);
    return 0;
}
