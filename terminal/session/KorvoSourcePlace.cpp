// The source place of the BASIC engine's last command: asked of the engine
// after the command, formatted for the BASIC pane and korvo-cli.
#include "session/KorvoSourcePlace.h"

#include "App/AppPublic.h"
#include "Imm/ImmPublic.h"
#include "Tok/TokPublic.h"

QByteArray KorvoSourcePlace(const SAppContext *app)
{
    if (!app || !app->mpImmContext)
        return QByteArray();
    SImmCOMPILEFAULT fault;
    if (ImmPubCompileFault(app->mpImmContext, &fault)) {
        const std::string report =
            TokPubErrorReport(fault.mFile, fault.mLine, fault.mText, fault.mColumn, fault.mCode);
        return QByteArray(report.data(), qsizetype(report.size()));
    }
    STksPLACE place;
    if (!ImmPubStopPlace(app->mpImmContext, &place))
        return QByteArray();
    return QByteArray::fromStdString(place.mFile) + ':' + QByteArray::number(place.mLine) + ": " +
           QByteArray::fromStdString(place.mText).trimmed() + '\n';
}

void KorvoWriteSourcePlace(std::FILE *stream, const SAppContext *app)
{
    const QByteArray text = KorvoSourcePlace(app);
    if (text.isEmpty())
        return;
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}
