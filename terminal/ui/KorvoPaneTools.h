// What both panes of the main window offer in their pop-up menus, shown there
// with their keys: Copy (Ctrl+Shift+C), Paste (Ctrl+Shift+V), Find (Ctrl+F,
// a bar below the pane) and "Save pane as...". Ctrl+C and Ctrl+V stay the
// terminal's own keys (0x03 to the module, the pane's paste).
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

class KorvoPane;
class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

// The find bar below a pane: a text, "Next" (down), "Previous" (up), both
// going round at the end, and whether the text was found.
class KorvoFindBar : public QWidget {
    Q_OBJECT
public:
    explicit KorvoFindBar(KorvoPane *pane);
    void Open();
    // Selects the next (or previous) place of the text; false when none.
    bool FindNext(bool backward = false);

    QLineEdit *edText;
    QToolButton *btnNext;
    QToolButton *btnPrevious;
    QToolButton *btnClose;
    QLabel *lblStatus;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KorvoPane *mpPane;
};

class KorvoPaneTools : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<void()> paste; // the pane's own paste, as Ctrl+V types it
        std::function<QString(const QString &title)> askSaveFile;
        std::function<void(const QString &caption, const QString &text)> showMessage;
    };
    // The actions go to the top of the pane's menu; the find bar below the
    // pane in its layout.
    KorvoPaneTools(KorvoPane *pane, QMenu *menu, Services services);

    // A key typed in the pane: answers whether it was one of the tools'.
    bool Key(const QKeyEvent *key);
    // Writes the pane's text to a file, whole or not at all; false (with a
    // message) when it could not be written.
    bool SavePane(const QString &path);

    QAction *copy = nullptr;
    QAction *paste = nullptr;
    QAction *find = nullptr;
    QAction *save = nullptr;
    KorvoFindBar *findBar = nullptr;

private:
    KorvoPane *mpPane;
    Services mServices;
};
