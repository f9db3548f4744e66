// The panes' Copy and Paste.
#include "ui/KorvoPaneTools.h"

#include "ui/KorvoPane.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace {

constexpr auto kToolModifiers = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

KorvoPaneTools::KorvoPaneTools(KorvoPane *pane, QMenu *menu, std::function<void()> pasteText)
    : QObject(pane), mpPane(pane)
{
    // The keys are the pane's (Key below): the menu only shows them.
    copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    paste = new QAction(QStringLiteral("Paste"), this);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    for (QAction *action : {copy, paste})
        action->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, pane, [pane] {
        pane->Flush();
        pane->copy();
    });
    connect(paste, &QAction::triggered, this, [pasteText] { pasteText(); });
    QAction *first = menu->actions().value(0);
    menu->insertActions(first, {copy, paste});
    if (first)
        menu->insertSeparator(first);
    connect(menu, &QMenu::aboutToShow, this,
            [this] { copy->setEnabled(mpPane->textCursor().hasSelection()); });
}

bool KorvoPaneTools::Key(const QKeyEvent *key)
{
    if ((key->modifiers() & kToolModifiers) != kToolModifiers)
        return false;
    if (key->key() == Qt::Key_C) {
        copy->trigger();
        return true;
    }
    if (key->key() == Qt::Key_V) {
        paste->trigger();
        return true;
    }
    return false;
}
