// The menu bar of every window: new documents and workspaces, the single windows, Format, Insert,
// the spell-check toggle, Help, and the standard editing items, Close Window, Quit and the window
// list. No item acts while a modal dialog waits for an answer.
#pragma once

#include <model/windowopener.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QKeySequence;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace tolvu::core {
class Commands;
}

namespace tolvu::app {

using WindowOpener = model::WindowOpener;

class MenuCommands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuCommands)

public:
    using WindowList = std::function<QList<QWidget *>()>;
    // The main window the document and workspace items act on, opened or brought to the front
    // first; null when there is none to be had.
    using MainWindowFinder = std::function<QMainWindow *()>;

    // Fills the window's menu bar. The document and workspace items call that window's
    // handleCreateNewDocument, handleCreateNewWorkspace and handleOpenInNewWindow slots, so one
    // choice acts on one main window however many are open. The spell-check and prompt-snippet
    // items emit on `commands`; without it they do nothing.
    explicit MenuCommands(QMainWindow *mainWindow, WindowOpener *opener, core::Commands *commands,
                          WindowList openWindows);
    // The menus of another window (document, tasks, planner, settings, community) in `bar`: the
    // same items, the document and workspace ones acting on the main window `mainWindow` gives.
    MenuCommands(QWidget *window, QMenuBar *bar, WindowOpener *opener, core::Commands *commands,
                 WindowList openWindows, MainWindowFinder mainWindow);

    // The window's menu bar: a main window's own, else a new one at the top of its layout.
    static QMenuBar *menuBarFor(QWidget *window);

    QMenu *windowMenu() const { return m_windowMenu; }

private:
    QAction *addItem(QMenu *menu, const QString &text, const QKeySequence &shortcut, std::function<void()> effect);
    // Runs a page command in the editor with the keyboard focus; disabled while no editor that may be
    // edited has it. The key stays with that editor, whose own shortcuts handle it.
    QAction *addEditorItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                           const QString &script);
    // An item that needs the focused editor but reaches it another way (a command signal).
    QAction *addEditorCommandItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                  void (core::Commands::*command)());
    // Listed where a feature will be; disabled until it exists.
    QAction *addUnavailableItem(QMenu *menu, const QString &text, const QKeySequence &shortcut);
    QAction *addWindowItem(QMenu *menu, const QString &text, const QKeySequence &shortcut, const QString &windowId);
    QAction *addStandardEditItem(QMenu *menu, const QString &text, const QKeySequence &shortcut, const char *slot);
    void build(QMenuBar *bar);
    void callOnMainWindow(const char *slot);
    void rebuildWindowList();
    void updateEditorItems();

    QWidget *m_window = nullptr;
    MainWindowFinder m_mainWindow;
    WindowOpener *m_opener = nullptr;
    QPointer<core::Commands> m_commands;
    WindowList m_openWindows;
    QMenu *m_windowMenu = nullptr;
    QList<QAction *> m_windowListActions;
    QList<QAction *> m_editorActions;
};

} // namespace tolvu::app
