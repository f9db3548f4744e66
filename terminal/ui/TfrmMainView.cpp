// The main window as the session's view: text in the panes, the status bar
// fields, the lamps, messages and questions, the user-input dialog and the
// clipboard.
#include "ui/TfrmMain.h"

#include "ui/KorvoConfigPage.h"
#include "ui/KorvoDialogs.h"
#include "ui/KorvoPane.h"
#include "ui/KorvoWidgets.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace {

// Any lamp state other than green or red is drawn white.
QColor LampColour(EKorvoLAMPCOLOUR colour)
{
    switch (colour) {
    case KORVO_LAMP_GREEN:
        return QColor(Qt::green);
    case KORVO_LAMP_RED:
        return QColor(Qt::red);
    default:
        return QColor(Qt::white);
    }
}

} // namespace

// Fields 3 and 5 hold the captions, and fields 4 and 6 hold the counts that ShowField also writes.
// A count is filled from the session's totals only where the field is empty, so a value already
// shown is not overwritten.
void TfrmMain::WriteCounterLabels()
{
    for (KorvoPanels *bar : {TermStatus, BasicStatus}) {
        bar->SetText(3, QStringLiteral("Tx"));
        bar->SetText(5, QStringLiteral("Rx"));
        if (bar->Text(4).isEmpty())
            bar->SetText(4, QString::number(mpSession->TxTotal()));
        if (bar->Text(6).isEmpty())
            bar->SetText(6, QString::number(mpSession->RxTotal()));
    }
}

// Any pane other than terminal or basic means the user-input prompt. With no user-line dialog the
// answer is null, and each caller then does nothing, or answers 0 in PaneLength.
KorvoPane *TfrmMain::PaneOf(EKorvoPANE pane) const
{
    switch (pane) {
    case KORVO_PANE_TERMINAL:
        return Terminal;
    case KORVO_PANE_BASIC:
        return Basic;
    default:
        return mpUserLine ? mpUserLine->Prompt : nullptr;
    }
}

void TfrmMain::AppendText(EKorvoPANE pane, const QString &text, EKorvoCOLOUR colour)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->AppendText(text, colour);
}

qint64 TfrmMain::PaneLength(EKorvoPANE pane) const
{
    KorvoPane *widget = PaneOf(pane);
    return widget ? widget->PaneLength() : 0;
}

void TfrmMain::DropFront(EKorvoPANE pane, qint64 count)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->DropFront(count);
}

void TfrmMain::ClearPane(EKorvoPANE pane)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->ClearPane();
}

void TfrmMain::ReplaceLastLine(EKorvoPANE pane, const QString &text)
{
    if (KorvoPane *widget = PaneOf(pane))
        widget->ReplaceLastLine(text);
}

// The field numbers match WriteCounterLabels: 0 connection, 1 peer, 2 engine state, 4 Tx count and
// 6 Rx count. Connection also reaches the Config tab's bar, engine state goes only to the Basic
// bar, and any other field value is ignored.
void TfrmMain::ShowField(EKorvoFIELD field, const QString &text)
{
    switch (field) {
    case KORVO_FIELD_CONNECTION:
        TermStatus->SetText(0, text);
        BasicStatus->SetText(0, text);
        ConfigPage->ConfigStatus->SetText(0, text);
        break;
    case KORVO_FIELD_PEER:
        TermStatus->SetText(1, text);
        BasicStatus->SetText(1, text);
        break;
    case KORVO_FIELD_ENGINE_STATE:
        BasicStatus->SetText(2, text);
        break;
    case KORVO_FIELD_TX_COUNT:
        TermStatus->SetText(4, text);
        BasicStatus->SetText(4, text);
        break;
    case KORVO_FIELD_RX_COUNT:
        TermStatus->SetText(6, text);
        BasicStatus->SetText(6, text);
        break;
    }
}

void TfrmMain::ShowLampsIn(LampRow &row, const KorvoLamps &lamps)
{
    // The lamp row's widgets share the box layout of the CTS lamp's parent, so indexOf and
    // insertWidget move the label within that same row.
    auto *layout = static_cast<QBoxLayout *>(row.cts->parentWidget()->layout());
    // A socket shows one lamp, the DCD lamp, with the DSR label beside it
    // reading "CONNECTED"; a serial port shows the four lamps.
    layout->removeWidget(row.lblDsr);
    if (lamps.socket) {
        layout->insertWidget(layout->indexOf(row.dcd) + 1, row.lblDsr);
        row.lblDsr->setText(lamps.connectedText);
        // In socket mode only the DCD lamp is coloured, and it shows the connected state.
        row.dcd->SetColour(LampColour(lamps.connected));
    } else {
        layout->insertWidget(layout->indexOf(row.dsr) + 1, row.lblDsr);
        row.lblDsr->setText(QStringLiteral("DSR"));
        row.cts->SetColour(LampColour(lamps.cts));
        row.dsr->SetColour(LampColour(lamps.dsr));
        row.dcd->SetColour(LampColour(lamps.dcd));
        row.ri->SetColour(LampColour(lamps.ri));
    }
    // The DCD lamp and the relabelled DSR label stay visible in both modes; these six widgets are
    // hidden only for a socket.
    for (QWidget *widget : {static_cast<QWidget *>(row.cts), static_cast<QWidget *>(row.lblCts),
                            static_cast<QWidget *>(row.dsr), static_cast<QWidget *>(row.lblDcd),
                            static_cast<QWidget *>(row.ri), static_cast<QWidget *>(row.lblRi)})
        widget->setVisible(!lamps.socket);
}

// Both lamp rows receive identical lamps, and the RTS, DTR and BREAK controls are hidden for a
// socket.
void TfrmMain::ShowLamps(const KorvoLamps &lamps)
{
    ShowLampsIn(TermLamps, lamps);
    ShowLampsIn(BasicLamps, lamps);
    for (QCheckBox *box : {cbRTS, cbDTR, cbBREAK})
        box->setVisible(!lamps.socket);
}

void TfrmMain::ShowLoopbackCaption(const QString &caption)
{
    // With no loopback menu item the caption is dropped.
    if (mnuLoopback)
        mnuLoopback->setText(caption);
}

void TfrmMain::ShowMessage(const QString &caption, const QString &text)
{
    showMessage(caption, text);
}

bool TfrmMain::Confirm(const QString &caption, const QString &text)
{
    return askYesNo(caption, text);
}

QString TfrmMain::AskUserInput(bool *ctrlC)
{
    return mpUserLine->Ask(ctrlC);
}

QString TfrmMain::ClipboardText()
{
    // When the clipboard holds no text, QClipboard::text answers an empty string.
    return QGuiApplication::clipboard()->text();
}
