// The panes' Copy, Paste, Find and "Save pane as...".
#include "ui/KorvoPaneTools.h"

#include "ui/KorvoPane.h"

#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QToolButton>

namespace {

// A flat tool button owned by the find bar.
QToolButton *BarButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// The find bar
// ---------------------------------------------------------------------------

KorvoFindBar::KorvoFindBar(KorvoPane *pane) : QWidget(pane->parentWidget()), mpPane(pane)
{
    // The bar is a child of the pane's parent, not of the pane, so it can sit next to the pane in
    // the parent's layout.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Find"), this));
    edText = new QLineEdit(this);
    // The filter catches Escape in the edit.
    edText->installEventFilter(this);
    layout->addWidget(edText, 1);
    btnNext = BarButton(QStringLiteral("Next"), this);
    btnPrevious = BarButton(QStringLiteral("Previous"), this);
    lblStatus = new QLabel(this);
    btnClose = BarButton(QStringLiteral("Close"), this);
    layout->addWidget(btnNext);
    layout->addWidget(btnPrevious);
    layout->addWidget(lblStatus);
    layout->addWidget(btnClose);
    connect(btnNext, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(btnPrevious, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(btnClose, &QToolButton::clicked, this, [this] {
        hide();
        mpPane->setFocus();
    });
    connect(edText, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    // The bar stays hidden until Open.
    hide();
}

void KorvoFindBar::Open()
{
    // Selecting the old text lets a new search replace it at the first key.
    show();
    edText->setFocus();
    edText->selectAll();
}

bool KorvoFindBar::FindNext(bool backward)
{
    const QString text = edText->text();
    if (text.isEmpty())
        return false;
    // Queued text and pending drops go into the document first, so text just received can be
    // found.
    mpPane->Flush();
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts from the pane's caret, and a match becomes the selection.
    bool found = mpPane->find(text, flags);
    if (!found) {
        // Round from the other end.
        QTextCursor from = mpPane->textCursor();
        // When nothing turns up, the caret jumps to the start (forward) or the end (backward) and
        // one more search runs. On a second miss the caret stays at that end.
        from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        mpPane->setTextCursor(from);
        found = mpPane->find(text, flags);
    }
    lblStatus->setText(found ? QString() : QStringLiteral("not found"));
    return found;
}

bool KorvoFindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Escape acts like "Close": the bar hides and the pane gets focus back. The key is consumed
    // there.
    if (watched == edText && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        btnClose->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The tools
// ---------------------------------------------------------------------------

KorvoPaneTools::KorvoPaneTools(KorvoPane *pane, QMenu *menu, Services services)
    : QObject(pane), mpPane(pane), mServices(std::move(services))
{
    // The keys are the pane's (Key below): the menu only shows them.
    copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    paste = new QAction(QStringLiteral("Paste"), this);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    find = new QAction(QStringLiteral("Find..."), this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // "Save pane as..." has no key, so only the other three get the widget-only shortcut context.
    save = new QAction(QStringLiteral("Save pane as..."), this);
    for (QAction *action : {copy, paste, find})
        action->setShortcutContext(Qt::WidgetShortcut);
    // The pane is flushed before its selection is copied.
    connect(copy, &QAction::triggered, pane, [pane] {
        pane->Flush();
        pane->copy();
    });
    connect(paste, &QAction::triggered, this, [this] { mServices.paste(); });
    findBar = new KorvoFindBar(pane);
    // The bar goes right after the pane only when the parent's layout is a box layout; otherwise
    // it is left unplaced.
    if (auto *layout = qobject_cast<QBoxLayout *>(pane->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(pane) + 1, findBar);
    connect(find, &QAction::triggered, findBar, &KorvoFindBar::Open);
    connect(save, &QAction::triggered, this, [this] {
        // An empty path, as from a cancelled dialog, saves nothing.
        const QString path = mServices.askSaveFile(QStringLiteral("Save pane as"));
        if (!path.isEmpty())
            SavePane(path);
    });
    // value(0) gives nullptr on an empty menu, and then the actions are appended. The separator is
    // added only when earlier actions follow the tools.
    QAction *first = menu->actions().value(0);
    menu->insertActions(first, {copy, paste, find, save});
    if (first)
        menu->insertSeparator(first);
    // Copy is enabled only while text is selected when the menu opens.
    connect(menu, &QMenu::aboutToShow, this,
            [this] { copy->setEnabled(mpPane->textCursor().hasSelection()); });
}

bool KorvoPaneTools::Key(const QKeyEvent *key)
{
    // Only Ctrl, Shift and Alt count, and they must match exactly. Ctrl+Shift+C picks copy, while
    // Ctrl+C or Ctrl+Alt+Shift+C answer false and stay with the terminal.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QAction *action = nullptr;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        action = key->key() == Qt::Key_C ? copy : key->key() == Qt::Key_V ? paste : nullptr;
    else if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_F)
        action = find;
    if (!action)
        return false;
    // trigger runs the same handler as the menu item.
    action->trigger();
    return true;
}

bool KorvoPaneTools::SavePane(const QString &path)
{
    mpPane->Flush();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any old file untouched.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(mpPane->toPlainText().toUtf8());
        if (file.commit())
            return true;
    }
    // This is reached when either open or commit fails, and errorString tells why.
    mServices.showMessage(QStringLiteral("Save pane as"),
                          QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return false;
}
