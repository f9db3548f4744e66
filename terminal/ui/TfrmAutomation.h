// The automation window: a store of up to 1000 prepared lines, ten on show,
// each sent through the terminal with the "Send" button beside it. The store
// is loaded from and saved to text files ("Korvo.aut.txt" at start and close).
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class KorvoPanels;
class QCheckBox;
class QLineEdit;
class QPushButton;
class KorvoLineSender;

class TfrmAutomation : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLines = 1000;
    static constexpr int kRows = 10;
    static constexpr int kLastTop = kLines - kRows;
    // Characters a stored line holds; a longer line goes on as the next one.
    static constexpr int kLineMax = 127;

    // Lines go through the sender; the window is shown over the parent.
    TfrmAutomation(QWidget *parent, KorvoLineSender &sender);

    // Replaces the store with the file's lines (nothing changes when it
    // cannot be read) and shows the first page.
    void LoadLines(const QString &path);
    // Takes the rows on show into the store and writes it up to its last
    // non-empty line, each line ended by LF. False when it cannot be written.
    bool SaveLines(const QString &path);
    // Moves the first row by delta lines (clamped) and refills the rows.
    void MoveTop(int delta);

    const QStringList &Lines() const { return mLines; }
    int LinesLoaded() const { return mLinesLoaded; }
    int TopLine() const { return mTopLine; }

    // File dialogs of "Load" and "Save"; tests replace them.
    std::function<QString()> askLoadFile;
    std::function<QString()> askSaveFile;
    // Called after a line is sent or a file loaded: the focus goes back to
    // the terminal.
    std::function<void()> focusTerminal;

    QPushButton *btnSend[kRows] = {};
    QLineEdit *txtLine[kRows] = {};
    QPushButton *btnLoad = nullptr;
    QPushButton *btnSave = nullptr;
    QCheckBox *cbDeEscape = nullptr;
    QPushButton *btnPageUp = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    QPushButton *btnPageDown = nullptr;
    QPushButton *btnClose = nullptr;
    KorvoPanels *Status = nullptr;

public slots:
    void btnLoadClick();
    void btnSaveClick();
    void SendRow(int row);

private:
    void ShowPage();

    KorvoLineSender &mSender;
    QStringList mLines;
    int mLinesLoaded = 0;
    int mTopLine = 0;
};
