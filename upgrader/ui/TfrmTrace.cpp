// The trace window.
#include "ui/TfrmTrace.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

// Qt::Window makes it a separate top-level window even when it has a parent.
TfrmTrace::TfrmTrace(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmTrace"));
    setWindowTitle(QStringLiteral("Ormet Serial Module Upgrader: Trace Window"));
    TraceMemo = new QPlainTextEdit(this);
    TraceMemo->setObjectName(QStringLiteral("TraceMemo"));
    TraceMemo->setReadOnly(true);
    TraceMemo->setMaximumBlockCount(MAX_LINES);
    TraceMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TraceMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TraceMemo);
    // About 100 columns, so that the trace lines seldom wrap.
    const QFontMetrics metrics(TraceMemo->font());
    // The width is 100 'x' glyphs of the fixed font plus a scroll bar, but never under 600. An 8
    // px glyph gives 800 plus the bar.
    resize(qMax(600, 100 * metrics.horizontalAdvance(u'x') +
                         style()->pixelMetric(QStyle::PM_ScrollBarExtent)),
           400);
}

void TfrmTrace::AddLine(const QString &line)
{
    // Each call adds one paragraph, scrolling the memo to it.
    TraceMemo->appendPlainText(line);
}
