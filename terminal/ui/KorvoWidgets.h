// Small widgets of Korvo's windows: a round lamp and a status bar of fixed
// panels.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QTimer>
#include <QWidget>

class QLabel;

// A filled circle in one colour (the modem-line lamps).
class KorvoLamp : public QWidget {
    Q_OBJECT
public:
    explicit KorvoLamp(QWidget *parent = nullptr);
    void SetColour(const QColor &colour);
    QColor Colour() const { return mColour; }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor mColour;
};

// A row of sunken text panels of given widths; one of them (the last unless
// said otherwise) also takes what is left of the row.
class KorvoPanels : public QFrame {
    Q_OBJECT
public:
    KorvoPanels(const QList<int> &widths, QWidget *parent = nullptr, int stretch = -1);
    int Count() const { return int(mPanels.size()); }
    void SetText(int panel, const QString &text);
    QString Text(int panel) const;

private:
    static constexpr int kRefreshMs = 40;
    void Refresh();

    QList<QLabel *> mPanels;
    QMap<int, QString> mPending; // texts not yet on their labels
    QTimer mRefresh;
    QElapsedTimer mLastRefresh;
};
