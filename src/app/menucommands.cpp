/*
 * Builds the menu bar of one window and connects its entries to what they do. Both constructors
 * end in build, which creates the menus through the add...Item helpers; the fixed entries that
 * work pass through addItem, so the check for a modal dialog sits in one place. From there a
 * choice may call a slot by name on the main window, emit a signal on the shared commands object,
 * run a script in the focused editor, open a window by its id, or send an edit to the focused
 * widget. Two things are refreshed later: whether the editor entries are enabled, and the list of
 * open windows.
 */
#include "menucommands.h"

#include "services.h"

#include <core/commands.h>
#include <editor/pagefunctions.h>
#include <editor/ui/documentdetailview.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QPointer>

namespace tolvu::app {

namespace {

// Sends a standard editing command to the focused widget: its own slot when it has one (line and
// text edits), else the command's key, which web views and other editors understand.
void sendToFocusWidget(const char *slot, const QKeySequence &shortcut)
{
    // Null when no widget of the application has the keyboard focus; the command is then dropped.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // indexOfSlot needs the full signature, while invokeMethod takes the bare name: "undo" is
    // looked up as "undo()". A slot that cannot be called without arguments is not found, and the
    // key is sent instead.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfSlot(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
        return;
    }
    // A standard key can have no binding on a platform; its sequence is then empty and has no
    // first key to read.
    if (shortcut.isEmpty())
        return;
    // A sequence can hold several key presses in a row; just the first is sent.
    const QKeyCombination combination = shortcut[0];
    // The events can live on the stack because sendEvent delivers them before it returns and does
    // not take ownership.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
}

} // namespace

// The finder returns this same window, so callOnMainWindow works alike for both constructors. The
// window is also the QObject parent, which keeps m_window valid for this object's lifetime.
MenuCommands::MenuCommands(QMainWindow *mainWindow, WindowOpener *opener, core::Commands *commands,
                           WindowList openWindows)
    : QObject(mainWindow), m_window(mainWindow), m_mainWindow([mainWindow] { return mainWindow; }),
      m_opener(opener), m_commands(commands), m_openWindows(std::move(openWindows))
{
    build(mainWindow->menuBar());
}

// The finder is stored and run at each choice, not here, so a main window need not exist yet when
// the menus are made.
MenuCommands::MenuCommands(QWidget *window, QMenuBar *bar, WindowOpener *opener, core::Commands *commands,
                           WindowList openWindows, MainWindowFinder mainWindow)
    : QObject(window), m_window(window), m_mainWindow(std::move(mainWindow)), m_opener(opener),
      m_commands(commands), m_openWindows(std::move(openWindows))
{
    build(bar);
}

// A layout places its menu bar above its other contents, so the window's own widgets need no
// change. Call this once for a window that is not a main window, since each call creates another
// bar.
QMenuBar *MenuCommands::menuBarFor(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        return main->menuBar();
    auto *bar = new QMenuBar(window);
    QLayout *layout = window->layout();
    // The bar needs a layout to hold it; a window without one gets an empty layout with no
    // margins, so the bar reaches the edges.
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setMenuBar(bar);
    return bar;
}

// Runs once, from a constructor, after the members are set: addWindowItem already asks m_opener,
// and rebuildWindowList already calls m_openWindows. Menus appear in the bar in the order they are
// added here.
void MenuCommands::build(QMenuBar *bar)
{
    QMenu *file = bar->addMenu(QStringLiteral("File"));
    // The slot names are plain strings resolved when the item is chosen. Renaming such a slot on
    // the main window compiles without error but leaves the item without effect, so change both
    // together.
    addItem(file, QStringLiteral("New Document"), QKeySequence(QStringLiteral("Ctrl+N")),
            [this] { callOnMainWindow("handleCreateNewDocument"); });
    addItem(file, QStringLiteral("New Workspace"), QKeySequence(QStringLiteral("Ctrl+Shift+N")),
            [this] { callOnMainWindow("handleCreateNewWorkspace"); });
    file->addSeparator();
    addItem(file, QStringLiteral("Open in New Window"), QKeySequence(QStringLiteral("Ctrl+Alt+O")),
            [this] { callOnMainWindow("handleOpenInNewWindow"); });
    file->addSeparator();
    // close() sends a close event, which the window can refuse.
    addItem(file, QStringLiteral("Close Window"), QKeySequence(QStringLiteral("Ctrl+W")), [this] {
        if (m_window)
            m_window->close();
    });
    // With a commands object, quitting is left to whoever listens to its signal; without one, the
    // windows are closed directly. Which applies is decided at the moment of choice, since
    // m_commands becomes null when its object is destroyed.
    QAction *quit = addItem(file, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] {
        if (m_commands)
            emit m_commands->quit();
        else
            QApplication::closeAllWindows();
    });
    // On macOS the role moves the item to the application menu; set explicitly, it does not depend
    // on Qt guessing from the text.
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
    // Added as an ordinary item, so it stays enabled and its key works in the whole window even
    // when no editor has the focus.
    addItem(edit, QStringLiteral("Toggle Spell Check"), QKeySequence(QStringLiteral("Ctrl+;")),
            [this] {
                if (m_commands)
                    emit m_commands->toggleSpellCheck();
            });
    edit->addSeparator();
    addWindowItem(edit, QStringLiteral("Settings..."), QKeySequence(QStringLiteral("Ctrl+,")),
                  QStringLiteral("settings"))
        ->setMenuRole(QAction::PreferencesRole);

    QMenu *view = bar->addMenu(QStringLiteral("View"));
    view->addSeparator();
    addWindowItem(view, QStringLiteral("Open Community"), QKeySequence(QStringLiteral("Ctrl+Shift+O")),
                  QStringLiteral("community"));

    using editor::PageFunctions;
    QMenu *format = bar->addMenu(QStringLiteral("Format"));
    addEditorItem(format, QStringLiteral("Bold"), QKeySequence(QStringLiteral("Ctrl+B")),
                  PageFunctions::toggleBold());
    addEditorItem(format, QStringLiteral("Italic"), QKeySequence(QStringLiteral("Ctrl+I")),
                  PageFunctions::toggleItalic());
    addEditorItem(format, QStringLiteral("Underline"), QKeySequence(QStringLiteral("Ctrl+U")),
                  PageFunctions::toggleUnderline());
    addEditorItem(format, QStringLiteral("Strikethrough"), QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                  PageFunctions::toggleStrike());
    format->addSeparator();
    QMenu *heading = format->addMenu(QStringLiteral("Heading"));
    addEditorItem(heading, QStringLiteral("Heading 1"), QKeySequence(QStringLiteral("Ctrl+Alt+1")),
                  PageFunctions::toggleHeading(1));
    addEditorItem(heading, QStringLiteral("Heading 2"), QKeySequence(QStringLiteral("Ctrl+Alt+2")),
                  PageFunctions::toggleHeading(2));
    addEditorItem(heading, QStringLiteral("Heading 3"), QKeySequence(QStringLiteral("Ctrl+Alt+3")),
                  PageFunctions::toggleHeading(3));
    heading->addSeparator();
    // Level 0 stands for plain text here; the headings above pass 1 to 3.
    addEditorItem(heading, QStringLiteral("Paragraph"), QKeySequence(QStringLiteral("Ctrl+Alt+0")),
                  PageFunctions::toggleHeading(0));
    format->addSeparator();
    addEditorItem(format, QStringLiteral("Bullet List"), QKeySequence(QStringLiteral("Ctrl+Shift+8")),
                  PageFunctions::toggleBulletList());
    addEditorItem(format, QStringLiteral("Numbered List"), QKeySequence(QStringLiteral("Ctrl+Shift+7")),
                  PageFunctions::toggleOrderedList());
    addEditorItem(format, QStringLiteral("Checklist"), QKeySequence(QStringLiteral("Ctrl+Shift+9")),
                  PageFunctions::toggleTaskList());
    addEditorCommandItem(format, QStringLiteral("Prompt Snippet"), QKeySequence(QStringLiteral("Ctrl+Shift+P")),
                         &core::Commands::insertPromptSnippet);
    format->addSeparator();
    addEditorItem(format, QStringLiteral("Quote"), QKeySequence(QStringLiteral("Ctrl+Shift+B")),
                  PageFunctions::toggleBlockquote());
    addEditorItem(format, QStringLiteral("Code Block"), QKeySequence(QStringLiteral("Ctrl+Alt+C")),
                  PageFunctions::toggleCodeBlock());
    addUnavailableItem(format, QStringLiteral("Callout"), QKeySequence());

    QMenu *insert = bar->addMenu(QStringLiteral("Insert"));
    addUnavailableItem(insert, QStringLiteral("Image..."), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    addUnavailableItem(insert, QStringLiteral("Link..."), QKeySequence(QStringLiteral("Ctrl+K")));
    insert->addSeparator();
    addEditorItem(insert, QStringLiteral("Horizontal Rule"), QKeySequence(),
                  PageFunctions::setHorizontalRule());
    addEditorItem(insert, QStringLiteral("Table..."), QKeySequence(), PageFunctions::insertTable());
    insert->addSeparator();
    // Emits the same signal as the Format entry but has its own key: Qt treats one key on two
    // enabled actions of a window as ambiguous and triggers neither.
    addEditorCommandItem(insert, QStringLiteral("Insert Prompt Snippet"), QKeySequence(QStringLiteral("Ctrl+Alt+P")),
                         &core::Commands::insertPromptSnippet);
    // This is the entry that opens the submenu, so Heading is greyed out as a whole along with its
    // items.
    m_editorActions.append(heading->menuAction());
    // The edit right and the page can change while the focus stays: checked again when a menu opens.
    for (QMenu *menu : {format, heading, insert})
        connect(menu, &QMenu::aboutToShow, this, &MenuCommands::updateEditorItems);
    // The signal covers the whole application, so a focus change in another window updates this
    // bar too.
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::updateEditorItems);
    // New actions start enabled; this sets their first state and so must follow the last append to
    // m_editorActions.
    updateEditorItems();

    m_windowMenu = bar->addMenu(QStringLiteral("Window"));
    addWindowItem(m_windowMenu, QStringLiteral("Tasks"), QKeySequence(), QStringLiteral("tasks"));
    addWindowItem(m_windowMenu, QStringLiteral("Planner"), QKeySequence(), QStringLiteral("planner"));
    m_windowMenu->addSeparator();
    // Titles and the active mark are read when the menu opens, so no window has to report changes
    // to them. The list is filled once right away as well, below the fixed entries and their
    // separator.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MenuCommands::rebuildWindowList);
    rebuildWindowList();

    QMenu *help = bar->addMenu(QStringLiteral("Help"));
    addUnavailableItem(help, QStringLiteral("Tolvu Help"), QKeySequence());
    help->addSeparator();
    addUnavailableItem(help, QStringLiteral("Keyboard Shortcuts"), QKeySequence(QStringLiteral("Ctrl+/")));
    addUnavailableItem(help, QStringLiteral("What's New"), QKeySequence());
    help->addSeparator();
    addUnavailableItem(help, QStringLiteral("Send Feedback..."), QKeySequence());
}

// The effect must be callable, as it is run without a test. Using this object as the connection's
// context ends the connection with it, which matters because many effects capture it.
QAction *MenuCommands::addItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                               std::function<void()> effect)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [effect = std::move(effect)] {
        // A platform menu bar can trigger items while a dialog waits for its answer; Quit would
        // close the dialog unanswered along with every window.
        if (QApplication::activeModalWidget())
            return;
        effect();
    });
    return action;
}

// The script is fixed when the menu is built, but the editor is looked up at each choice, so one
// action serves whichever editor has the focus then. Without an editable one, nothing happens.
QAction *MenuCommands::addEditorItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                     const QString &script)
{
    QAction *action = addItem(menu, text, shortcut, [script] {
        if (editor::ui::DocumentDetailView *view = editor::ui::DocumentDetailView::editableWithFocus())
            view->runEditorScript(script);
    });
    // In this context the menu shows the key without taking it from the focused editor.
    action->setShortcutContext(Qt::WidgetShortcut);
    m_editorActions.append(action);
    return action;
}

// The shortcut keeps its window-wide default here, unlike in addEditorItem: the key triggers this
// action itself while it is enabled.
QAction *MenuCommands::addEditorCommandItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                            void (core::Commands::*command)())
{
    QAction *action = addItem(menu, text, shortcut, [this, command] {
        if (core::Commands *commands = m_commands.data())
            emit (commands->*command)();
    });
    m_editorActions.append(action);
    return action;
}

// Bypasses addItem, so nothing is connected, and stays out of m_editorActions, so
// updateEditorItems cannot enable it.
QAction *MenuCommands::addUnavailableItem(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setEnabled(false);
    return action;
}

// Whether the window can be opened is asked once, as the menu is built; without an opener the item
// stays disabled.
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

// The slot name is captured as a bare pointer, so pass a string literal or something that outlives
// the action. The key stays with the focused widget, and choosing the item goes through
// sendToFocusWidget.
QAction *MenuCommands::addStandardEditItem(QMenu *menu, const QString &text, const QKeySequence &shortcut,
                                           const char *slot)
{
    QAction *action = addItem(menu, text, shortcut, [slot, shortcut] { sendToFocusWidget(slot, shortcut); });
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

// The finder may have to open a window first and can return null, in which case the choice has no
// effect. The slot has finished when this returns.
void MenuCommands::callOnMainWindow(const char *slot)
{
    if (QMainWindow *window = m_mainWindow ? m_mainWindow() : nullptr)
        QMetaObject::invokeMethod(window, slot, Qt::DirectConnection);
}

void MenuCommands::updateEditorItems()
{
    const bool available = editor::ui::DocumentDetailView::editableWithFocus() != nullptr;
    for (QAction *action : std::as_const(m_editorActions))
        action->setEnabled(available);
}

void MenuCommands::rebuildWindowList()
{
    // Deleting an action also takes it out of the menu. The list must be cleared afterwards, or
    // the next rebuild would delete the same actions again; the fixed entries are not in it and
    // stay.
    qDeleteAll(m_windowListActions);
    m_windowListActions.clear();
    if (!m_openWindows)
        return;
    const QList<QWidget *> windows = m_openWindows();
    for (QWidget *window : windows) {
        QAction *action = m_windowMenu->addAction(window->windowTitle());
        action->setCheckable(true);
        action->setChecked(window->isActiveWindow());
        // The window may be destroyed between the opening of the menu and the choice; the guarded
        // pointer is then null and the entry does nothing.
        QPointer<QWidget> target(window);
        connect(action, &QAction::triggered, this, [target] {
            if (!target)
                return;
            // Raising a minimized window does not bring it back on screen, so it is restored
            // first.
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowListActions.append(action);
    }
}

} // namespace tolvu::app
