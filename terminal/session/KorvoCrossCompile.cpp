// Cross-compiling with the compiler copy that matches the module: ask the
// module for its type (AT I 0) and language hash (AT I 13), derive the copy's
// name from the answers, run it on the source as a child process with an
// argument list (never through a shell), and on request download the
// compiled program and start it through the file-write dialogue.
#include "session/KorvoCrossCompile.h"

#include "session/KorvoCompiled.h"
#include "session/KorvoDialogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// Bytes that never start or end a field: controls, space, '~' and DEL, and
// everything above.
bool IsEdgeByte(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 33 || byte > 125;
}

bool IsAsciiNameChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

bool IsHexOrUnderscore(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') ||
           c == u'_';
}

const char kCaption[] = "Failed to X-Compile";

const char kNoNameLines[] = "\n??? It must respond with a checksum to command AT i 13 ???"
                            "\n??? with a response in format, \"10   13   HHHH HHHH\" ???"
                            "\n??? where HHHH HHHH are hex values ???\r\n";

// Where Korvo looks for a compiler copy: the source's folder, then its work
// folder.
QByteArray NotFoundLines(const QString &sourceFolder, const QString &workFolder)
{
    return "\n??? Please save a copy beside the source (" +
           QDir::toNativeSeparators(QDir::cleanPath(sourceFolder)).toUtf8() +
           ") or in Korvo's work folder (" +
           QDir::toNativeSeparators(QDir::cleanPath(QDir(workFolder).absolutePath())).toUtf8() +
           ") ???"
           "\n??? If you cannot locate the file, please contact the supplier ???";
}

// The first path that names a file: folder + name, else the work folder's.
QString FindBeside(const QString &folder, const QString &workFolder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    QFileInfo first(folder + name);
    if (first.isFile())
        return first.absoluteFilePath();
    QFileInfo second(QDir(workFolder).filePath(name));
    return second.isFile() ? second.absoluteFilePath() : QString();
}

// Why the compiled file of an earlier run cannot make way for the new one
// ("" when it can, or there is none): a file that is read-only (its owner may
// not write it), the source itself, or one that is not a compiled program
// (the user's) stays, and the compile must not start. With remove, the file
// is removed.
QString OldCompiledStays(const QString &compiledPath, const QFileInfo &source, bool remove)
{
    QFileInfo old(compiledPath);
    old.stat(); // one snapshot: existence and permissions of the same file
    if (!old.exists())
        return QString();
    const QString cannot = QStringLiteral("The file %1 cannot be deleted").arg(old.fileName());
    if (old == source || !(old.permissions() & QFileDevice::WriteOwner))
        return cannot;
    if (!KorvoMayReplaceCompiled(compiledPath))
        return QStringLiteral("The file %1 is not a compiled program; it is not replaced")
            .arg(old.fileName());
    return remove && !QFile::remove(compiledPath) ? cannot : QString();
}

// The lock that queues compiles of one output; a lock whose process has died
// is taken over.
std::unique_ptr<QLockFile> OutputLock(const QString &compiledPath)
{
    auto lock = std::make_unique<QLockFile>(KorvoCompileLockPath(compiledPath));
    lock->setStaleLockTime(0); // only a dead owner makes it stale
    return lock;
}

// Waits while another compile of the same output runs (in this process or
// another): compiles of one source queue, from removing the old compiled file
// until the new one is open for reading, so none removes or replaces a file
// another is about to read. A lock that cannot be made at all (no temporary
// folder) does not stop the compile. False when the dialogue ended meanwhile.
bool QueueForOutput(std::unique_ptr<QLockFile> &lock, const QString &compiledPath,
                    const std::function<bool()> &ended, const std::function<void()> &waiting)
{
    lock = OutputLock(compiledPath);
    bool told = false;
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            lock.reset();
            return !ended();
        }
        if (!told)
            waiting();
        told = true;
        QCoreApplication::processEvents();
        if (ended())
            return false;
        QThread::msleep(10);
    }
    return !ended();
}

} // namespace

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

QByteArray KorvoAnswerField(const QByteArray &line)
{
    QByteArray text = line.left(32);
    qsizetype first = text.indexOf('\t');
    qsizetype second = first < 0 ? -1 : text.indexOf('\t', first + 1);
    if (second < 0)
        return QByteArray();
    qsizetype begin = second + 1;
    qsizetype end = text.size();
    while (begin < end && IsEdgeByte(text[begin]))
        ++begin;
    while (end > begin && IsEdgeByte(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString KorvoSafeNamePart(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        if (!IsAsciiNameChar(c.unicode()))
            c = QLatin1Char('_');
    }
    return safe;
}

QString KorvoModuleTypeOf(const QByteArray &typeReply)
{
    // Latin-1 keeps one character per byte, so each odd byte becomes one "_".
    return KorvoSafeNamePart(QString::fromLatin1(KorvoAnswerField(typeReply).left(8)));
}

KorvoModuleNameParts KorvoTakeNameParts(const QByteArray &typeReply, const QByteArray &hashReply)
{
    KorvoModuleNameParts parts;
    parts.type = KorvoModuleTypeOf(typeReply);
    if (parts.type.isEmpty())
        return parts;
    QByteArray hash = KorvoAnswerField(hashReply);
    if (hash.isEmpty())
        return parts;
    parts.hashText = QString::fromLatin1(hash);
    parts.safeHash = KorvoSafeNamePart(parts.hashText);
    for (QChar c : parts.safeHash) {
        if (!IsHexOrUnderscore(c.unicode()))
            return parts;
    }
    parts.ok = true;
    return parts;
}

QString KorvoModuleToolName(const char *prefix, const KorvoModuleNameParts &parts,
                            const char *extension)
{
    if (!parts.ok)
        return QString();
    return QLatin1String(prefix) + QLatin1Char('_') + parts.type + QLatin1Char('_') +
           parts.safeHash + QLatin1String(extension);
}

QString KorvoCompileLockPath(const QString &compiledPath)
{
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(compiledPath).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(20);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("korvo-compile-%1.lock").arg(key));
}

QString KorvoCompilerMessages(const QString &output)
{
    QString messages = output;
    return messages.remove(QStringLiteral("\nHit any key to exit\n"));
}

// ---------------------------------------------------------------------------
// The dialogue
// ---------------------------------------------------------------------------

KorvoCrossCompileDialogue::KorvoCrossCompileDialogue(TWinManager &session,
                                                     const QString &sourcePath, bool load, bool run)
    : KorvoFileWriteDialogue(session, WRITE_COMPILED, {}), mfLoad(load)
{
    QFileInfo source(sourcePath);
    mSource = source.absoluteFilePath();
    mSourceFolder = source.absolutePath() + QLatin1Char('/');
    mCompiledPath = mSourceFolder + source.completeBaseName() + QStringLiteral(".qvc");
    SetRunAfterLoad(run);
}

// An old compiled file that must stay stops the dialogue before anything is
// sent; it is removed only once the compile's turn has come. While another
// compile of the same output holds its turn, the file may be half written or
// about to go: the check then waits for this compile's own turn.
bool KorvoCrossCompileDialogue::Start()
{
    std::unique_ptr<QLockFile> lock = OutputLock(mCompiledPath);
    const bool othersIdle = lock->tryLock(0) || lock->error() != QLockFile::LockFailedError;
    if (othersIdle && !OldCompiledGoes(false))
        return false;
    lock.reset();
    mAction = ACTION_QUERY_TYPE;
    return Send("AT I 0\r", KORVO_CHUNK_TIMEOUT, true);
}

bool KorvoCrossCompileDialogue::OldCompiledGoes(bool remove)
{
    QFileInfo source(mSource);
    const QString why = OldCompiledStays(mCompiledPath, source, remove);
    if (why.isEmpty())
        return true;
    mpLock.reset();
    Message(QLatin1String(kCaption), why);
    Show("\n<<Cross Compile [" + source.fileName().toUtf8() + "]::FAIL>>\n");
    End(KORVO_OUTCOME_LOCAL, why);
    return false;
}

void KorvoCrossCompileDialogue::OnInfo(const QByteArray &line)
{
    if (!mfQuerying)
        return;
    (mAction == ACTION_QUERY_TYPE ? mTypeReply : mHashReply) = line;
    mSession.ResetResponseLine();
}

void KorvoCrossCompileDialogue::OnSuccess(const QByteArray &line)
{
    if (!mfQuerying) {
        KorvoFileWriteDialogue::OnSuccess(line);
        return;
    }
    if (mAction == ACTION_QUERY_TYPE) {
        mAction = ACTION_QUERY_HASH;
        Send("AT I 13\r", KORVO_CHUNK_TIMEOUT, true);
        return;
    }
    Compile();
}

// The module answered both queries: its compiler copy compiles the source.
void KorvoCrossCompileDialogue::Compile()
{
    KorvoModuleNameParts parts = KorvoTakeNameParts(mTypeReply, mHashReply);
    const QString compilerName = KorvoModuleToolName("Tarv", parts, KORVO_PROGRAM_SUFFIX);
    mSession.mCompilerName = compilerName;
    if (!parts.ok) {
        Show("\n\r??? Could not create cross compiler exe filename ???");
        Show("\n??? Check module [" + parts.type.toUtf8() + "] has latest firmware ???");
        Show(kNoNameLines);
        End(KORVO_OUTCOME_MODULE_ERROR,
            QStringLiteral("the module's answers to AT I 0 and AT I 13 name no compiler"));
        return;
    }
    const QString compilerPath = FindBeside(mSourceFolder, mSession.workFolder, compilerName);
    if (compilerPath.isEmpty()) {
        Show("\n??? Cross Compiler [" + compilerName.toUtf8() + "] not found ???");
        Show(NotFoundLines(mSourceFolder, mSession.workFolder));
        End(KORVO_OUTCOME_LOCAL,
            QStringLiteral("no compiler copy %1 beside the source or in the current folder "
                           "(tarvik /copy makes one)")
                .arg(compilerName));
        return;
    }
    const QString factoryPath = FindBeside(mSourceFolder, mSession.workFolder,
                                           KorvoModuleToolName("Factory", parts, ".qvc"));
    mfQuerying = false;
    mAction = ACTION_QUERY_HASH; // while the compiler runs
    QPointer<KorvoDialogue> self(this);
    const QString label = QFileInfo(mSource).fileName();
    if (!QueueForOutput(
            mpLock, mCompiledPath, [&] { return !self || Ended(); },
            [&] { Show("\n<<Waiting for another compile of [" + label.toUtf8() + "]>>\n"); }) ||
        !OldCompiledGoes(true))
        return;
    Show("\n<<Cross Compiling [" + label.toUtf8() + "]>>\n");

    // The names go to the compiler as separate arguments: no shell sees them.
    QStringList arguments{QDir::toNativeSeparators(mSource), QStringLiteral("/W"),
                          QStringLiteral("/V")};
    if (!factoryPath.isEmpty())
        arguments << QStringLiteral("/Y") << QDir::toNativeSeparators(factoryPath);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QDir::toNativeSeparators(compilerPath), arguments);
    if (!process.waitForStarted()) {
        mpLock.reset();
        Message(QLatin1String(kCaption), QStringLiteral("Could not launch the cross compiler"));
        End(KORVO_OUTCOME_LOCAL,
            QStringLiteral("could not launch the cross compiler ") + compilerPath);
        return;
    }
    // Its output is shown as it comes; the event loop keeps running, and an
    // ending meanwhile (abort, port lost) stops the compiler.
    for (;;) {
        QCoreApplication::processEvents();
        if (!self || Ended()) {
            process.kill();
            process.waitForFinished(1000);
            return;
        }
        QByteArray output = process.readAll();
        if (!output.isEmpty()) {
            mOutcome.compilerOutput += QString::fromLocal8Bit(output);
            Show(output);
        }
        if (process.state() == QProcess::NotRunning || process.waitForFinished(10))
            break;
    }
    QByteArray rest = process.readAll();
    if (!rest.isEmpty()) {
        mOutcome.compilerOutput += QString::fromLocal8Bit(rest);
        Show(rest);
    }
    const bool compiled = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // A compiler that reports success without writing its output has failed:
    // downloading would only delete the module's program. The output is
    // opened while the compile's turn lasts: what is read is this compile's.
    auto *output = new QFile(mCompiledPath);
    if (!compiled || !QFileInfo(mCompiledPath).isFile() || !output->open(QIODevice::ReadOnly)) {
        delete output;
        mpLock.reset();
        Show("<<Cross Compile [" + label.toUtf8() + "]::FAIL>>\n");
        End(KORVO_OUTCOME_LOCAL, QStringLiteral("the cross-compile failed"));
        return;
    }
    mOutcome.compiled = true;
    mpLock.reset();
    if (!mfLoad) {
        delete output;
        Show("<<Cross Compile [" + label.toUtf8() + "]::SUCCESS>>\n");
        End(KORVO_OUTCOME_DONE);
        return;
    }
    SetOpenedFile(output);
    if (!HashAccepted(mCompiledPath, mHashReply))
        return;
    // About half a second for the compiled file to settle.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        if (!self || Ended())
            return;
        QThread::msleep(10);
    }
    mPaths = {mCompiledPath};
    SetCompiled(QFileInfo(mSource).completeBaseName(), KORVO_DELETE_TIMEOUT);
    StartFile();
}

bool TWinManager::CrossCompile(const QString &sourcePath, bool load, bool run)
{
    return RunDialogue(new KorvoCrossCompileDialogue(*this, sourcePath, load, run), sourcePath);
}
