// The file player: replays a text file to the module line by line, each line
// paced by the interval of the first message type its beginning matches
// (rows 0 to 6), or by the default interval (row 7).
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QFile;
class QLineEdit;
class QPushButton;
class QTimer;
class KorvoLineSender;

class TfrmFilePlay : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTypeRows = 7;
    static constexpr int kLineMax = 511;

    // Lines go through the sender; the window is shown over the parent.
    TfrmFilePlay(QWidget *parent, KorvoLineSender &sender);
    ~TfrmFilePlay() override;

    // Opens the file (closing one still open), sets the caption and shows
    // the window.
    void Open(const QString &path);

    int PlayState() const { return mPlayState; }
    quint32 LineNumber() const { return mLineNumber; }
    quint32 TotalLines() const { return mTotalLines; }
    bool LinePending() const { return mfLinePending; }

    QPushButton *btnStart = nullptr;
    QPushButton *btnRestart = nullptr;
    QCheckBox *cbAutoRestart = nullptr;
    QLineEdit *edLineNumber = nullptr;
    QLineEdit *edTotalLines = nullptr;
    QLineEdit *edType[kTypeRows + 1] = {};
    QLineEdit *edInterval[kTypeRows + 1] = {};
    QTimer *tmrPlay = nullptr;

public slots:
    void btnStartClick();
    void btnRestartClick();
    void tmrPlayTimer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct TypeRow {
        QByteArray type;
        int interval = 0;
        quint32 lastSent = 0;
    };

    void ReadTable();
    void StartPlaying();
    bool ReadLine(QByteArray *line);
    void PlayLine();
    void ShowCounts();

    KorvoLineSender &mSender;
    QString mPlayPath;
    std::unique_ptr<QFile> mpFile;
    int mPlayState = 0;
    QByteArray mPlayLine;
    bool mfLinePending = false;
    quint32 mLineNumber = 0;
    quint32 mTotalLines = 0;
    TypeRow mRows[kTypeRows];
    int mDefaultInterval = 10;
};
