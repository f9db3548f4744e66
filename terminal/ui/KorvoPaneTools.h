// What both panes of the main window offer in their pop-up menus, shown there
// with their keys: Copy (Ctrl+Shift+C) and Paste (Ctrl+Shift+V). Ctrl+C and
// Ctrl+V stay the terminal's own keys (0x03 to the module, the pane's paste).
#pragma once

#include <QObject>

#include <functional>

class KorvoPane;
class QAction;
class QKeyEvent;
class QMenu;

class KorvoPaneTools : public QObject {
    Q_OBJECT
public:
    // The actions go to the top of the pane's menu; paste is the pane's own
    // paste (as Ctrl+V types it).
    KorvoPaneTools(KorvoPane *pane, QMenu *menu, std::function<void()> paste);

    // A key typed in the pane: answers whether it was one of the tools'.
    bool Key(const QKeyEvent *key);

    QAction *copy = nullptr;
    QAction *paste = nullptr;

private:
    KorvoPane *mpPane;
};
