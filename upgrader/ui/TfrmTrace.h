// The trace window: a read-only memo that shows the trace lines as they are
// written.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TfrmTrace : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_LINES = 20000; // older lines are dropped

    explicit TfrmTrace(QWidget *parent = nullptr);

    void AddLine(const QString &line);

    QPlainTextEdit *TraceMemo = nullptr;
};
