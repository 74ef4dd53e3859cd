#include "menucommands.h"

#include "services.h"

#include <core/notificationcenter.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace tolvu::app {

namespace {

void post(const QString &name) { core::NotificationCenter::defaultCenter()->post(name); }

// Sends a standard editing command to the focused widget: its own slot when it has one (line and
// text edits), else the command's key, which web views and other editors understand.
void sendToFocusWidget(const char *slot, const QKeySequence &shortcut)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfSlot(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
        return;
    }
    if (shortcut.isEmpty())
        return;
    const QKeyCombination combination = shortcut[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
}

} // namespace

MenuCommands::MenuCommands(QMainWindow *mainWindow, WindowOpener *opener, WindowList openWindows)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_opener(opener), m_openWindows(std::move(openWindows))
{
    QMenuBar *bar = mainWindow->menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    addItem(file, QStringLiteral("New Document"), QKeySequence(QStringLiteral("Ctrl+N")),
            [this] { callOnMainWindow("handleCreateNewDocument"); });
    addItem(file, QStringLiteral("New Workspace"), QKeySequence(QStringLiteral("Ctrl+Shift+N")),
            [this] { callOnMainWindow("handleCreateNewWorkspace"); });
    file->addSeparator();
    addItem(file, QStringLiteral("Open in New Window"), QKeySequence(QStringLiteral("Ctrl+Alt+O")),
            [this] { callOnMainWindow("handleOpenInNewWindow"); });
    file->addSeparator();
    QAction *quit = addItem(file, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")),
                            [] { QApplication::closeAllWindows(); });
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    addStandardEditItem(edit, QStringLiteral("Undo"), QKeySequence(QKeySequence::Undo), "undo");
    addStandardEditItem(edit, QStringLiteral("Redo"), QKeySequence(QKeySequence::Redo), "redo");
    edit->addSeparator();
    addStandardEditItem(edit, QStringLiteral("Cut"), QKeySequence(QKeySequence::Cut), "cut");
    addStandardEditItem(edit, QStringLiteral("Copy"), QKeySequence(QKeySequence::Copy), "copy");
    addStandardEditItem(edit, QStringLiteral("Paste"), QKeySequence(QKeySequence::Paste), "paste");
    addStandardEditItem(edit, QStringLiteral("Select All"), QKeySequence(QKeySequence::SelectAll), "selectAll");
    edit->addSeparator();
    addItem(edit, QStringLiteral("Toggle Spell Check"), QKeySequence(QStringLiteral("Ctrl+;")),
            [] { post(core::Notifications::toggleSpellCheck); });
    edit->addSeparator();
    addWindowItem(edit, QStringLiteral("Settings..."), QKeySequence(QStringLiteral("Ctrl+,")),
                  QStringLiteral("settings"))
        ->setMenuRole(QAction::PreferencesRole);

    QMenu *view = bar->addMenu(QStringLiteral("View"));
    view->addSeparator();
    addWindowItem(view, QStringLiteral("Open Community"), QKeySequence(QStringLiteral("Ctrl+Shift+O")),
                  QStringLiteral("community"));

    QMenu *format = bar->addMenu(QStringLiteral("Format"));
    addInertItem(format, QStringLiteral("Bold"), QKeySequence(QStringLiteral("Ctrl+B")));
    addInertItem(format, QStringLiteral("Italic"), QKeySequence(QStringLiteral("Ctrl+I")));
    addInertItem(format, QStringLiteral("Underline"), QKeySequence(QStringLiteral("Ctrl+U")));
    addInertItem(format, QStringLiteral("Strikethrough"), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    format->addSeparator();
    QMenu *heading = format->addMenu(QStringLiteral("Heading"));
    addInertItem(heading, QStringLiteral("Heading 1"), QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    addInertItem(heading, QStringLiteral("Heading 2"), QKeySequence(QStringLiteral("Ctrl+Alt+2")));
    addInertItem(heading, QStringLiteral("Heading 3"), QKeySequence(QStringLiteral("Ctrl+Alt+3")));
    heading->addSeparator();
    addInertItem(heading, QStringLiteral("Paragraph"), QKeySequence(QStringLiteral("Ctrl+Alt+0")));
    format->addSeparator();
    addInertItem(format, QStringLiteral("Bullet List"), QKeySequence(QStringLiteral("Ctrl+Shift+8")));
    addInertItem(format, QStringLiteral("Numbered List"), QKeySequence(QStringLiteral("Ctrl+Shift+7")));
    addInertItem(format, QStringLiteral("Checklist"), QKeySequence(QStringLiteral("Ctrl+Shift+9")));
    addItem(format, QStringLiteral("Prompt Snippet"), QKeySequence(QStringLiteral("Ctrl+Shift+P")),
            [] { post(core::Notifications::insertPromptSnippet); });
    format->addSeparator();
    addInertItem(format, QStringLiteral("Quote"), QKeySequence(QStringLiteral("Ctrl+'")));
    addInertItem(format, QStringLiteral("Code Block"), QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    addInertItem(format, QStringLiteral("Callout"), QKeySequence());

    QMenu *insert = bar->addMenu(QStringLiteral("Insert"));
    addInertItem(insert, QStringLiteral("Image..."), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    addInertItem(insert, QStringLiteral("Link..."), QKeySequence(QStringLiteral("Ctrl+K")));
    insert->addSeparator();
    addInertItem(insert, QStringLiteral("Horizontal Rule"), QKeySequence());
    addInertItem(insert, QStringLiteral("Table..."), QKeySequence());
    insert->addSeparator();
    addItem(insert, QStringLiteral("Insert Prompt Snippet"), QKeySequence(QStringLiteral("Ctrl+Alt+P")),
            [] { post(core::Notifications::insertPromptSnippet); });

    m_windowMenu = bar->addMenu(QStringLiteral("Window"));
    addWindowItem(m_windowMenu, QStringLiteral("Tasks"), QKeySequence(), QStringLiteral("tasks"));
    addWindowItem(m_windowMenu, QStringLiteral("Planner"), QKeySequence(), QStringLiteral("planner"));
    m_windowMenu->addSeparator();
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MenuCommands::rebuildWindowList);
    rebuildWindowList();

    QMenu *help = bar->addMenu(QStringLiteral("Help"));
    addInertItem(help, QStringLiteral("Tolvu Help"), QKeySequence());
    help->addSeparator();
    addInertItem(help, QStringLiteral("Keyboard Shortcuts"), QKeySequence(QStringLiteral("Ctrl+/")));
    addInertItem(help, QStringLiteral("What's New"), QKeySequence());
    help->addSeparator();
    addInertItem(help, QStringLiteral("Send Feedback..."), QKeySequence());
}

QAction *MenuCommands::addItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                               std::function<void()> effect)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [effect = std::move(effect)] { effect(); });
    return action;
}

QAction *MenuCommands::addInertItem(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

QAction *MenuCommands::addWindowItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                     const QString &windowId)
{
    QAction *action = addItem(menu, text, shortcut, [this, windowId] {
        if (m_opener)
            m_opener->openWindow(windowId);
    });
    // A window whose content is not part of this build is listed but cannot be chosen.
    action->setEnabled(m_opener && m_opener->canOpenWindow(windowId));
    return action;
}

QAction *MenuCommands::addStandardEditItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                           const char *slot)
{
    QAction *action = addItem(menu, text, shortcut, [slot, shortcut] { sendToFocusWidget(slot, shortcut); });
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

void MenuCommands::callOnMainWindow(const char *slot)
{
    QMetaObject::invokeMethod(m_mainWindow, slot, Qt::DirectConnection);
}

void MenuCommands::rebuildWindowList()
{
    qDeleteAll(m_windowListActions);
    m_windowListActions.clear();
    if (!m_openWindows)
        return;
    const QList<QWidget *> windows = m_openWindows();
    for (QWidget *window : windows) {
        QAction *action = m_windowMenu->addAction(window->windowTitle());
        action->setCheckable(true);
        action->setChecked(window->isActiveWindow());
        QPointer<QWidget> target(window);
        connect(action, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowListActions.append(action);
    }
}

} // namespace tolvu::app
