// The Usage window: banner, the list of command-line options and an OK button.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The option list shown in the Usage window.
QString PelvoUsageText();

class TfrmWarning : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWarning(QWidget *parent = nullptr);

    QPlainTextEdit *txtUsage = nullptr;
    QPushButton *btnAccept = nullptr;

public slots:
    void btnAcceptClick();

private:
    void FitUsageText();
};
