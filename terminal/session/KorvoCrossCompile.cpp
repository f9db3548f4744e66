// Cross-compiling with the compiler copy that matches the module: ask the
// module for its type (AT I 0) and language hash (AT I 13), derive the copy's
// name from the answers, run it on the source as a child process with an
// argument list (never through a shell), and on request download the
// compiled program and start it through the file-write dialogue.
#include "session/KorvoCrossCompile.h"

#include "session/TWinManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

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

const char kNotFoundLines[] =
    "\n??? Please save a copy to the same folder as Korvo.exe ???"
    "\n??? If you cannot locate the file, please contact the supplier ???";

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

// Removes the compiled file of an earlier run. A file that is read-only (its
// owner may not write it), that is the source itself, or that the system
// refuses to remove stays, and the compile must not start.
bool RemoveOldCompiled(const QString &compiledPath, const QFileInfo &source)
{
    QFileInfo old(compiledPath);
    if (!old.exists())
        return true;
    if (old == source || !(old.permissions() & QFileDevice::WriteOwner))
        return false;
    return QFile::remove(compiledPath);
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

KorvoModuleNameParts KorvoTakeNameParts(const QByteArray &typeReply, const QByteArray &hashReply)
{
    KorvoModuleNameParts parts;
    // Latin-1 keeps one character per byte, so each odd byte becomes one "_".
    QByteArray type = KorvoAnswerField(typeReply);
    if (type.isEmpty())
        return parts;
    parts.type = KorvoSafeNamePart(QString::fromLatin1(type.left(8)));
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

bool TWinManager::BuildCompilerName()
{
    KorvoModuleNameParts parts = KorvoTakeNameParts(mTypeReply, mHashReply);
    if (!parts.type.isEmpty())
        mModuleType = parts.type;
    if (!parts.hashText.isEmpty())
        mHashText = parts.hashText;
    mCompilerName = KorvoModuleToolName("Tarv", parts, KORVO_PROGRAM_SUFFIX);
    return parts.ok;
}

bool TWinManager::BuildFactoryName()
{
    KorvoModuleNameParts parts = KorvoTakeNameParts(mTypeReply, mHashReply);
    mFactoryName = KorvoModuleToolName("Factory", parts, ".qvc");
    return parts.ok;
}

// Absolute paths only: a bare name handed to QProcess would be looked up in
// the PATH instead of the folders named here.
bool TWinManager::FindCompiler()
{
    mCompilerPath = FindBeside(mSourceFolder, workFolder, mCompilerName);
    return !mCompilerPath.isEmpty();
}

bool TWinManager::FindFactoryProgram()
{
    mFactoryPath = FindBeside(mSourceFolder, workFolder, mFactoryName);
    return !mFactoryPath.isEmpty();
}

// ---------------------------------------------------------------------------
// The dialogue
// ---------------------------------------------------------------------------

bool TWinManager::CrossCompile(const QString &sourcePath, bool load, bool run)
{
    QFileInfo source(sourcePath);
    if (!StartDialogue(sourcePath))
        return false;
    mfMultiMode = false;
    mfLoadAfterCompile = load;
    mfRunAfterLoad = run;
    mCurrentPath = source.absoluteFilePath();
    mSourceFolder = source.absolutePath() + QLatin1Char('/');
    mCompiledPath = mSourceFolder + source.completeBaseName() + QStringLiteral(".qvc");
    // Nothing of an earlier compile may stand in for an answer missing now.
    mTypeReply.clear();
    mHashReply.clear();
    mModuleType.clear();
    mHashText.clear();
    mCompilerName.clear();
    mCompilerPath.clear();
    mFactoryName.clear();
    mFactoryPath.clear();

    if (!RemoveOldCompiled(mCompiledPath, source)) {
        const QString why =
            QStringLiteral("The file %1.qvc cannot be deleted").arg(source.completeBaseName());
        mView.ShowMessage(QLatin1String(kCaption), why);
        ShowString("\n<<Cross Compile [" + source.fileName().toUtf8() + "]::FAIL>>\n");
        Conclude(KORVO_OUTCOME_LOCAL, why);
        return false;
    }
    mModuleFileName = source.completeBaseName();
    mFileToSend = mCompiledPath;
    mAction = ACTION_QUERY_TYPE;
    AnnounceAndSend("AT I 0\r", KORVO_CHUNK_TIMEOUT);
    ResetResponseLine();
    return true;
}

void TWinManager::AdvanceCrossCompile()
{
    // While the compiler runs (and its output settles), the state stays
    // ACTION_QUERY_HASH; a stray success answer then is no step, else it
    // would start a second compile inside the first.
    if (mfCompileRunning)
        return;
    StopWatchdog();
    if (mAction == ACTION_QUERY_TYPE) {
        mAction = ACTION_QUERY_HASH;
        AnnounceAndSend("AT I 13\r", KORVO_CHUNK_TIMEOUT);
        ResetResponseLine();
        return;
    }
    if (!BuildCompilerName()) {
        EndCompile();
        ShowString("\n\r??? Could not create cross compiler exe filename ???");
        ShowString("\n??? Check module [" + mModuleType.toUtf8() + "] has latest firmware ???");
        ShowString(kNoNameLines);
        Conclude(KORVO_OUTCOME_MODULE_ERROR,
                 QStringLiteral("the module's answers to AT I 0 and AT I 13 name no compiler"));
        return;
    }
    if (!FindCompiler()) {
        ShowString("\n??? Cross Compiler [" + mCompilerName.toUtf8() + "] not found ???");
        ShowString(kNotFoundLines);
        EndCompile();
        Conclude(KORVO_OUTCOME_LOCAL,
                 QStringLiteral("no compiler copy %1 beside the source or in the current folder "
                                "(tarvik /copy makes one)")
                     .arg(mCompilerName));
        return;
    }
    BuildFactoryName();
    FindFactoryProgram();
    RunCompiler();
}

void TWinManager::EndCompile()
{
    mAction = ACTION_IDLE;
    CloseTransferFile();
}

void TWinManager::RunCompiler()
{
    QFileInfo source(mCurrentPath);
    const QByteArray label = source.fileName().toUtf8();
    ShowString("\n<<Cross Compiling [" + label + "]>>\n");

    // The names go to the compiler as separate arguments: no shell sees them.
    QStringList arguments{QDir::toNativeSeparators(mCurrentPath), QStringLiteral("/W"),
                          QStringLiteral("/V")};
    if (!mFactoryPath.isEmpty())
        arguments << QStringLiteral("/Y") << QDir::toNativeSeparators(mFactoryPath);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    bool started = false;
    if (!mfCompileRunning && !mCompilerPath.isEmpty()) {
        process.start(QDir::toNativeSeparators(mCompilerPath), arguments);
        started = process.waitForStarted();
    }
    if (!started) {
        mView.ShowMessage(QLatin1String(kCaption),
                          QStringLiteral("Could not launch the cross compiler"));
        EndCompile();
        Conclude(KORVO_OUTCOME_LOCAL,
                 QStringLiteral("could not launch the cross compiler ") + mCompilerPath);
        return;
    }
    mfCompileRunning = true;

    // Its output is shown as it comes; the event loop keeps running.
    for (;;) {
        QCoreApplication::processEvents();
        QByteArray output = process.readAll();
        if (!output.isEmpty())
            ShowString(output);
        if (process.state() == QProcess::NotRunning || process.waitForFinished(10))
            break;
    }
    QByteArray rest = process.readAll();
    if (!rest.isEmpty())
        ShowString(rest);
    bool compiled = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;

    // An error line or the module's assertion may have ended the dialogue
    // while the compiler ran: nothing more then.
    if (mAction != ACTION_QUERY_HASH) {
        mfCompileRunning = false;
        return;
    }
    // A compiler that reports success without writing its output has failed:
    // downloading would only delete the module's program.
    if (!compiled || !QFileInfo(mCompiledPath).isFile()) {
        mfCompileRunning = false;
        ShowString("<<Cross Compile [" + label + "]::FAIL>>\n");
        EndCompile();
        Conclude(KORVO_OUTCOME_LOCAL, QStringLiteral("the cross-compile failed"));
        return;
    }
    if (!mfLoadAfterCompile) {
        mfCompileRunning = false;
        ShowString("<<Cross Compile [" + label + "]::SUCCESS>>\n");
        EndCompile();
        Conclude(KORVO_OUTCOME_DONE);
        return;
    }
    // About half a second for the compiled file to settle.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    mfCompileRunning = false;
    if (mAction != ACTION_QUERY_HASH)
        return;
    mModuleFileName = source.completeBaseName();
    DownloadCompiled(mCompiledPath, mModuleFileName);
}
