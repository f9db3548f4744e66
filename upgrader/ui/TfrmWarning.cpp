// The Usage window.
#include "ui/TfrmWarning.h"

#include "ui/PelvoBanner.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

// These lines are shown in order and measured again by FitUsageText, so editing them also resizes
// the dialog. Only the MULTI line holds a tab.
static const char *const kUsageLines[] = {
    "This application is used to upgrade the firmware of a Halvern Module.",
    "",
    "Command line options are:-",
    "  ACCEPT             Bypass the Startup screen",
    "  AUTOMODE           Fully automatic mode",
    "  AUTOEXIT           On completion, close application if success",
    "  MULTI\t             Allow multiple upgrades",
    "  COM=n               [1..255] specifies a comport number",
    "  QVF=Filename    Filename of module upgrade file (with .qvf extension)",
    "  TGT=type           Target Type=(Pravo4MB_Banked, selkvehicleunit, LegacyPravo)",
    "  VIRTUAL            The serial port is a virtual serial port",
    "  TEST=nn            Test number to run after successful upgrade",
    "  TDATA=\"something\"  This is passed to the test routine",
    "",
    "  BAUD=n             [300..921600]  On some hardware limited to 115200",
    "  PAR=n               [0=None,1=Odd,2=Even]",
    "  STOP=n             [1..2] Stop Bits",
    "  AUTOMODE       No User Confirmation required to upgrade",
    "  AUTOBAUD        Try other comms parameters",
};

QString PelvoUsageText()
{
    QStringList lines;
    for (const char *line : kUsageLines)
        lines << QString::fromLatin1(line);
    // The lines are joined with newlines, with no newline after the last one.
    return lines.join(u'\n');
}

TfrmWarning::TfrmWarning(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWarning"));
    setWindowTitle(PelvoWindowTitle(QStringLiteral(" : Usage")));

    txtUsage = new QPlainTextEdit(this);
    txtUsage->setObjectName(QStringLiteral("txtUsage"));
    txtUsage->setReadOnly(true);
    txtUsage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // With wrapping off, each entry stays one visual line, so FitUsageText's width and height
    // count match what is shown.
    txtUsage->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtUsage->setPlainText(PelvoUsageText());
    // This must come after setFont, because the measurement uses the memo's current font.
    FitUsageText();

    btnAccept = new QPushButton(QStringLiteral("OK"), this);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    // As the default button, OK is pressed by Enter.
    btnAccept->setDefault(true);
    connect(btnAccept, &QPushButton::clicked, this, &TfrmWarning::btnAcceptClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAccept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PelvoCreateBanner(this));
    layout->addWidget(txtUsage);
    layout->addLayout(buttons);
}

void TfrmWarning::FitUsageText()
{
    // The whole text fits without scrolling: as wide as its widest line (a
    // tab counted as far as the next tab stop), as high as all its lines.
    const QFontMetrics metrics(txtUsage->font());
    const qreal tabStop = txtUsage->tabStopDistance();
    int widest = 0;
    int lines = 0;
    for (const char *line : kUsageLines) {
        qreal x = 0;
        for (const QString &piece : QString::fromLatin1(line).split(u'\t')) {
            if (x > 0)
                x = (std::floor(x / tabStop) + 1) * tabStop;
            x += metrics.horizontalAdvance(piece);
        }
        // Rounding up keeps a fractional width from clipping the last pixel.
        widest = qMax(widest, int(std::ceil(x)));
        ++lines;
    }
    const int margins = 2 * (txtUsage->frameWidth() + int(txtUsage->document()->documentMargin())) +
                        txtUsage->contentsMargins().left() + txtUsage->contentsMargins().right();
    // Room for a vertical scroll bar should the platform's style show one.
    const int scrollBar = txtUsage->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    txtUsage->setMinimumWidth(widest + margins + scrollBar + metrics.averageCharWidth());
    // Empty entries count as lines too; one extra line spacing is added as slack.
    txtUsage->setMinimumHeight(lines * metrics.lineSpacing() + margins + metrics.lineSpacing());
}

void TfrmWarning::btnAcceptClick()
{
    // This closes the dialog with the Accepted result.
    accept();
}
