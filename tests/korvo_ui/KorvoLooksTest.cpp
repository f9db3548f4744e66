// Texts that must not be cut at the window's smallest size: the byte
// counters at ten digits, the connection text of a device path, a device
// path in the COM box, and the About text.
#include "KorvoUiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// The text fits the widget's contents.
bool Fits(const QWidget *widget, const QString &text, int contentsWidth)
{
    return QFontMetrics(widget->font()).horizontalAdvance(text) <= contentsWidth;
}

} // namespace

TEST(KorvoLooks, NothingIsCutAtTheSmallestWindowSize)
{
    TestFolder folder;
    TestPty pty;
    KorvoWindow korvo({"ACCEPT", "COM=" + pty.Path()});
    korvo->resize(korvo->minimumSizeHint());
    QCoreApplication::processEvents();
    for (KorvoPanels *bar : {korvo->TermStatus, korvo->BasicStatus}) {
        const QList<QLabel *> panels = bar->findChildren<QLabel *>();
        ASSERT_EQ(panels.size(), 7);
        for (int counter : {4, 6})
            EXPECT_TRUE(
                Fits(panels[counter], "4294967295", panels[counter]->contentsRect().width()))
                << "counter panel " << counter;
        const QString connection = " [/dev/ttyUSB10:921600,N,8,1: CLOSED]";
        EXPECT_TRUE(Fits(panels[0], connection, panels[0]->contentsRect().width()));
    }
    QLineEdit *com = korvo->ConfigPage->cbCOM->lineEdit();
    ASSERT_NE(com, nullptr);
    korvo->PageControl->setCurrentIndex(TfrmMain::TAB_CONFIG);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fits(com, "/dev/ttyUSB10", com->contentsRect().width()));
    EXPECT_EQ(korvo->AboutText->lineWrapMode(), QPlainTextEdit::WidgetWidth)
        << "the About text wraps at any width";
}
