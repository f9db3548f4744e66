// The upgrader's assertion channel.
#include "session/PelvoAssert.h"

#include "session/PelvoTrace.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// PelvoInstallAssertHandler sets gpTrace and gPreviousHandler, and PelvoSetAssertBox sets gpBox.
// Each stays null until its setter runs.
static PelvoTraceLog *gpTrace = nullptr;
static QtMessageHandler gPreviousHandler = nullptr;
static PelvoAssertBox gpBox = nullptr;

void PelvoSetAssertBox(PelvoAssertBox box)
{
    gpBox = box;
}

void PelvoAssertReport(const QString &text, bool fatal)
{
    // Stderr is written and flushed first, so the text is already out before the box is shown or
    // the process exits.
    std::fprintf(stderr, "ASSERT/FAIL: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (gpTrace)
        gpTrace->Trace(QStringLiteral("###UI### ") + text);
    if (gpBox)
        gpBox(text);
    if (fatal)
        std::_Exit(1);
}

static void HandleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Non-fatal messages go to the previous handler, or to stderr in Qt's format. Only fatal ones
    // reach the report.
    if (type != QtFatalMsg) {
        if (gPreviousHandler)
            gPreviousHandler(type, context, text);
        else
            std::fprintf(stderr, "%s\n",
                         qFormatLogMessage(type, context, text).toLocal8Bit().constData());
        return;
    }
    QString where = text;
    if (context.file)
        where +=
            QStringLiteral(" (%1:%2)").arg(QString::fromLocal8Bit(context.file)).arg(context.line);
    PelvoAssertReport(where, true);
}

void PelvoInstallAssertHandler(PelvoTraceLog *trace)
{
    gpTrace = trace;
    QtMessageHandler previous = qInstallMessageHandler(HandleMessage);
    // A second install would otherwise store HandleMessage as its own previous handler and call
    // itself without end.
    if (previous != HandleMessage)
        gPreviousHandler = previous;
}
