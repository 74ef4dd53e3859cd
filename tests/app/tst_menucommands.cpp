// The menu bar: every item's text, shortcut, enabled state and effect, in declaration order; the
// formatting items on the focused editor; no menu shortcut while a dialog is up.
#include <app/menucommands.h>
#include <app/services.h>

#include "../editor/fakeeditorpage.h"
#include "../editor/screenfixture.h"

#include <core/commands.h>
#include <editor/pagefunctions.h>
#include <editor/ui/documentdetailview.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tolvu;
using app::MenuCommands;

namespace {

// Stands in for the application's main window and logs what the menu asks of it. The type is local
// to this test, so its handlers are reached by name through the meta-object: they have to stay
// slots, and their names have to match the "call:" rows of items_data().
class RecordingMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    QStringList calls;

protected:
    // The base class still accepts the event, so a close really hides the window. The dialog tests
    // rely on that: an unwanted close shows up both as "close" in the log and as a window that is
    // no longer visible.
    void closeEvent(QCloseEvent *event) override
    {
        calls.append(QStringLiteral("close"));
        QMainWindow::closeEvent(event);
    }

public slots:
    void handleCreateNewDocument() { calls.append(QStringLiteral("handleCreateNewDocument")); }
    void handleCreateNewWorkspace() { calls.append(QStringLiteral("handleCreateNewWorkspace")); }
    void handleOpenInNewWindow() { calls.append(QStringLiteral("handleOpenInNewWindow")); }
};

// Logs window requests instead of opening anything. Window ids and document ids go into the same
// list, so a test that compares the list also notices a request of the other kind.
class RecordingOpener final : public app::WindowOpener
{
public:
    QStringList opened;
    // The ids canOpenWindow() agrees to. The default covers the four window items of the menu; a
    // test shortens the list to see the others disabled.
    QStringList openable = {QStringLiteral("community"), QStringLiteral("settings"), QStringLiteral("tasks"),
                            QStringLiteral("planner")};
    void openWindow(const QString &windowId) override { opened.append(windowId); }
    void openDocumentWindow(const QUuid &documentId) override { opened.append(documentId.toString()); }
    bool canOpenWindow(const QString &windowId) const override { return openable.contains(windowId); }
};

// Walks one menu level per path part. For "Format/Heading" the first round searches the bar's
// actions for "Format", whose own actions become the candidates for "Heading" in the second.
// Titles must match exactly. Returns null as soon as a part is not found.
QMenu *menuAt(QMenuBar *bar, const QString &path)
{
    const QStringList titles = path.split(u'/');
    QList<QAction *> actions = bar->actions();
    QMenu *menu = nullptr;
    for (const QString &title : titles) {
        // Reset for each level, so that a missing submenu gives null and not the parent menu found
        // in the round before.
        menu = nullptr;
        for (QAction *action : actions) {
            if (action->menu() && action->text() == title) {
                menu = action->menu();
                break;
            }
        }
        if (!menu)
            return nullptr;
        actions = menu->actions();
    }
    return menu;
}

// Finds the first action with exactly this text in the menu at the path. A submenu's own entry
// counts as well: "Heading" in "Format" gives the action that opens the submenu. Null means that
// either the menu or the item is missing.
QAction *itemAt(QMenuBar *bar, const QString &path, const QString &text)
{
    QMenu *menu = menuAt(bar, path);
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Every command signal, by its name.
const QList<std::pair<QString, void (core::Commands::*)()>> kCommandSignals{
    {QStringLiteral("createNewDocument"), &core::Commands::createNewDocument},
    {QStringLiteral("createNewWorkspace"), &core::Commands::createNewWorkspace},
    {QStringLiteral("openDocumentInNewWindow"), &core::Commands::openDocumentInNewWindow},
    {QStringLiteral("toggleSpellCheck"), &core::Commands::toggleSpellCheck},
    {QStringLiteral("insertPromptSnippet"), &core::Commands::insertPromptSnippet},
    {QStringLiteral("toggleHighlightColors"), &core::Commands::toggleHighlightColors},
};

// A menu's items as texts, "-" for a separator and "Name >" for a submenu.
QStringList itemTexts(QMenu *menu)
{
    // Separators are tested first because they have no text of their own to show. The Format menu,
    // for example, gives "Strikethrough", "-", "Heading >", "-", so one string list pins the
    // order, the grouping and the nesting at once.
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-")
                     : action->menu()      ? action->text() + QStringLiteral(" >")
                                           : action->text());
    return texts;
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and around every data row, so each
// row gets a new window and menu bar, and empty logs.
class MenuCommandsTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menus_inDeclarationOrder();
    void items_data();
    void items();
    void windowItems_withoutContent_areDisabled();
    void fileMenu_hasNoItemForANewMainWindow();
    void selectAll_goesToTheFocusedField();
    void editorItems_actOnTheFocusedEditor_data();
    void editorItems_actOnTheFocusedEditor();
    void editorItems_readOnlyDocument_areDisabled();
    void menuShortcuts_whileADialogIsUp_reachNoItem();
    void menuItems_triggeredWhileADialogIsUp_doNothing();
    void commandItems_withoutCommands_doNothing();

private:
    // The menu code and the editor screens receive raw pointers to these members. The fixture owns
    // them for the length of one test, and cleanup() sets the order in which they go.
    std::unique_ptr<RecordingMainWindow> m_window;
    RecordingOpener m_opener;
    std::unique_ptr<core::Commands> m_commands;
    QStringList m_emitted;
};

void MenuCommandsTest::init()
{
    // Assigning a new value empties the log and restores the default ids while the member keeps
    // its address, which is what gets passed to MenuCommands below.
    m_opener = RecordingOpener();
    m_emitted.clear();
    m_commands = std::make_unique<core::Commands>();
    // Logs every listed signal under its name, in the order of emission. A signal missing from
    // kCommandSignals would go unnoticed, so a new command needs an entry there. The name is
    // copied into the lambda because the handler outlives this loop.
    for (const auto &[name, signal] : kCommandSignals)
        connect(m_commands.get(), signal, this, [this, name = name] { m_emitted.append(name); });
    m_window = std::make_unique<RecordingMainWindow>();
    new MenuCommands(m_window.get(), &m_opener, m_commands.get(), [] { return QList<QWidget *>(); });
}

void MenuCommandsTest::cleanup()
{
    // The window goes first: its menu bar was set up with a pointer to the commands, which
    // therefore have to outlive it.
    m_window.reset();
    m_commands.reset();
}

void MenuCommandsTest::menus_inDeclarationOrder()
{
    QStringList titles;
    for (QAction *action : m_window->menuBar()->actions())
        titles.append(action->text());
    QCOMPARE(titles, QStringList({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                  QStringLiteral("Format"), QStringLiteral("Insert"), QStringLiteral("Window"),
                                  QStringLiteral("Help")}));

    QMenuBar *bar = m_window->menuBar();
    // A failed check returns only from the lambda, not from the test function. The failure is
    // still recorded, and the remaining menus are compared as well, so one run can report several
    // wrong menus.
    const auto expect = [bar](const QString &path, const QString &items) {
        QMenu *menu = menuAt(bar, path);
        QVERIFY2(menu, qPrintable(path));
        QCOMPARE(itemTexts(menu), items.split(u'|'));
    };
    expect(QStringLiteral("File"), QStringLiteral("New Document|New Workspace|-|Open in New Window|-|Close Window|Quit"));
    expect(QStringLiteral("Edit"), QStringLiteral("Undo|Redo|-|Cut|Copy|Paste|Select All|-|Toggle Spell Check|-|Settings..."));
    expect(QStringLiteral("View"), QStringLiteral("-|Open Community"));
    expect(QStringLiteral("Format"), QStringLiteral("Bold|Italic|Underline|Strikethrough|-|Heading >|-|Bullet List|"
                                                    "Numbered List|Checklist|Prompt Snippet|-|Quote|Code Block|Callout"));
    expect(QStringLiteral("Format/Heading"), QStringLiteral("Heading 1|Heading 2|Heading 3|-|Paragraph"));
    expect(QStringLiteral("Insert"),
           QStringLiteral("Image...|Link...|-|Horizontal Rule|Table...|-|Insert Prompt Snippet"));
    expect(QStringLiteral("Window"), QStringLiteral("Tasks|Planner|-"));
    expect(QStringLiteral("Help"), QStringLiteral("Tolvu Help|-|Keyboard Shortcuts|What's New|-|Send Feedback..."));
}

// One table serves two tests: items() reads it with no editor in focus,
// editorItems_actOnTheFocusedEditor() with one. The effect string tells both what to expect. The
// item's text is also the row's name, so it should stay unique across the menus.
void MenuCommandsTest::items_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    // "call:<slot of the main window>" ("call:close" closes the window), "emit:<command>", "open:<window id>", "editor:<page call>"
    // (needs the focused editor), "editorEmit:<command>" (emits, needs the focused editor) or
    // "unavailable" (disabled until its feature exists).
    QTest::addColumn<QString>("effect");

    const auto row = [](const char *menu, const char *text, const QKeySequence &shortcut, const QString &effect) {
        QTest::newRow(text) << QString::fromUtf8(menu) << QString::fromUtf8(text) << shortcut << effect;
    };
    const auto keys = [](const char *text) { return QKeySequence(QString::fromLatin1(text)); };
    // The expected script comes from PageFunctions, so a change to a script's wording there needs
    // no change here. The return type is spelled out because string concatenation may yield a lazy
    // builder instead of a QString, depending on build settings.
    const auto editor = [](const QString &script) -> QString { return QStringLiteral("editor:") + script; };
    const QString unavailable = QStringLiteral("unavailable");
    using editor::PageFunctions;

    row("File", "New Document", keys("Ctrl+N"), QStringLiteral("call:handleCreateNewDocument"));
    row("File", "New Workspace", keys("Ctrl+Shift+N"), QStringLiteral("call:handleCreateNewWorkspace"));
    row("File", "Open in New Window", keys("Ctrl+Alt+O"), QStringLiteral("call:handleOpenInNewWindow"));
    row("File", "Close Window", keys("Ctrl+W"), QStringLiteral("call:close"));
    row("Edit", "Settings...", keys("Ctrl+,"), QStringLiteral("open:settings"));
    row("View", "Open Community", keys("Ctrl+Shift+O"), QStringLiteral("open:community"));
    row("Window", "Tasks", QKeySequence(), QStringLiteral("open:tasks"));
    row("Window", "Planner", QKeySequence(), QStringLiteral("open:planner"));
    row("Format", "Bold", keys("Ctrl+B"), editor(PageFunctions::toggleBold()));
    row("Format", "Italic", keys("Ctrl+I"), editor(PageFunctions::toggleItalic()));
    row("Format", "Underline", keys("Ctrl+U"), editor(PageFunctions::toggleUnderline()));
    row("Format", "Strikethrough", keys("Ctrl+Shift+S"), editor(PageFunctions::toggleStrike()));
    row("Format/Heading", "Heading 1", keys("Ctrl+Alt+1"), editor(PageFunctions::toggleHeading(1)));
    row("Format/Heading", "Heading 2", keys("Ctrl+Alt+2"), editor(PageFunctions::toggleHeading(2)));
    row("Format/Heading", "Heading 3", keys("Ctrl+Alt+3"), editor(PageFunctions::toggleHeading(3)));
    row("Format/Heading", "Paragraph", keys("Ctrl+Alt+0"), editor(PageFunctions::toggleHeading(0)));
    row("Format", "Bullet List", keys("Ctrl+Shift+8"), editor(PageFunctions::toggleBulletList()));
    row("Format", "Numbered List", keys("Ctrl+Shift+7"), editor(PageFunctions::toggleOrderedList()));
    row("Format", "Checklist", keys("Ctrl+Shift+9"), editor(PageFunctions::toggleTaskList()));
    // This row and "Insert Prompt Snippet" below share one command but have different keys,
    // Ctrl+Shift+P and Ctrl+Alt+P. Two window shortcuts on the same key would be ambiguous, and
    // neither would trigger.
    row("Format", "Prompt Snippet", keys("Ctrl+Shift+P"), QStringLiteral("editorEmit:insertPromptSnippet"));
    row("Format", "Quote", keys("Ctrl+Shift+B"), editor(PageFunctions::toggleBlockquote()));
    row("Format", "Code Block", keys("Ctrl+Alt+C"), editor(PageFunctions::toggleCodeBlock()));
    row("Format", "Callout", QKeySequence(), unavailable);
    row("Edit", "Toggle Spell Check", keys("Ctrl+;"), QStringLiteral("emit:toggleSpellCheck"));
    row("Insert", "Image...", keys("Ctrl+Shift+I"), unavailable);
    row("Insert", "Link...", keys("Ctrl+K"), unavailable);
    row("Insert", "Horizontal Rule", QKeySequence(), editor(PageFunctions::setHorizontalRule()));
    row("Insert", "Table...", QKeySequence(), editor(PageFunctions::insertTable()));
    row("Insert", "Insert Prompt Snippet", keys("Ctrl+Alt+P"),
        QStringLiteral("editorEmit:insertPromptSnippet"));
    row("Help", "Tolvu Help", QKeySequence(), unavailable);
    row("Help", "Keyboard Shortcuts", keys("Ctrl+/"), unavailable);
    row("Help", "What's New", QKeySequence(), unavailable);
    row("Help", "Send Feedback...", QKeySequence(), unavailable);
}

// Checks one row without an editor: the shortcut, the enabled state, the effect of a trigger, and
// the scope of the shortcut. Only "editor" and "unavailable" items keep their key to the widget;
// an "editorEmit" item has a window-wide shortcut even though it starts disabled.
void MenuCommandsTest::items()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, effect);

    QAction *action = itemAt(m_window->menuBar(), menu, text);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), shortcut);
    QVERIFY(action->isVisible());
    // Splits at the first colon only, so a script that contains colons itself stays whole.
    // "open:settings" gives "open" and "settings"; "unavailable" has no colon and gives itself and
    // an empty string.
    const QString kind = effect.section(u':', 0, 0);
    const QString what = effect.section(u':', 1);
    // No editor has the focus here: the editor's items wait for one; the others act.
    const bool needsEditor = kind == QStringLiteral("editor") || kind == QStringLiteral("editorEmit");
    QCOMPARE(action->isEnabled(), !needsEditor && kind != QStringLiteral("unavailable"));

    // Disabled items are triggered too. For them all three logs must stay empty, which shows that
    // being disabled also stops a trigger made from code.
    action->trigger();
    // Each log is compared on every row, not just the one the row is about. A "call" row therefore
    // also fails if the item emits a command or opens a window on the side.
    QCOMPARE(m_window->calls, kind == QStringLiteral("call") ? QStringList{what} : QStringList());
    QCOMPARE(m_emitted, kind == QStringLiteral("emit") ? QStringList{what} : QStringList());
    QCOMPARE(m_opener.opened, kind == QStringLiteral("open") ? QStringList{what} : QStringList());
    // The editor handles the keys of its own items; a disabled item leaves its key alone.
    if (!shortcut.isEmpty() && (kind == QStringLiteral("editor") || kind == QStringLiteral("unavailable")))
        QCOMPARE(action->shortcutContext(), Qt::WidgetShortcut);
    else if (!shortcut.isEmpty())
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
}

void MenuCommandsTest::windowItems_withoutContent_areDisabled()
{
    // Only "community" can be opened here, so the other three window items must follow
    // canOpenWindow() and be disabled. The opener is declared before the window and so outlives
    // the menu that points to it.
    RecordingOpener partial;
    partial.openable = {QStringLiteral("community")};
    RecordingMainWindow window;
    new MenuCommands(&window, &partial, nullptr, {});
    QMenuBar *bar = window.menuBar();
    QVERIFY(itemAt(bar, QStringLiteral("View"), QStringLiteral("Open Community"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Edit"), QStringLiteral("Settings..."))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Window"), QStringLiteral("Tasks"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Window"), QStringLiteral("Planner"))->isEnabled());
}

void MenuCommandsTest::fileMenu_hasNoItemForANewMainWindow()
{
    // Goes by the word "Window" in the text: any such item other than the two named here fails the
    // test and is printed by name.
    for (QAction *action : menuAt(m_window->menuBar(), QStringLiteral("File"))->actions())
        QVERIFY2(!action->text().contains(QStringLiteral("Window")) || action->text() == QStringLiteral("Open in New Window")
                     || action->text() == QStringLiteral("Close Window"),
                 qPrintable(action->text()));
}

void MenuCommandsTest::selectAll_goesToTheFocusedField()
{
    auto *field = new QLineEdit(QStringLiteral("some text"), m_window.get());
    m_window->setCentralWidget(field);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    field->setFocus();
    // Select All acts on whichever widget has the focus, so without keyboard focus the trigger
    // below would prove nothing. The test is skipped then, not failed.
    if (QApplication::focusWidget() != field)
        QSKIP("The platform gives no keyboard focus here");
    QAction *selectAll = itemAt(m_window->menuBar(), QStringLiteral("Edit"), QStringLiteral("Select All"));
    // Compared with the platform's standard key, not with a fixed combination, since this binding
    // can differ between systems.
    QCOMPARE(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));
    selectAll->trigger();
    QCOMPARE(field->selectedText(), QStringLiteral("some text"));
}

namespace {

// An editor screen in the test's main window, beside a search field, on a fake page.
struct EditorBench
{
    // The order of these members matters: the scheduler needs the clock, and the scoped objects
    // put both in place before the surroundings and the page source are built. Destruction runs
    // the other way round.
    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    core::ScopedClock scopedClock{&clock};
    core::ScopedScheduler scopedScheduler{&scheduler};
    screenfixture::Surroundings s;
    editor::test::FakePageSource pages;
    editor::ui::DocumentDetailView *view = nullptr;
    QLineEdit *field = nullptr;
    // The window takes ownership as soon as this becomes its central widget. If the window has
    // already deleted it, the QPointer is null and the delete in the destructor does nothing.
    QPointer<QWidget> central;

    // The screen goes before the store and the managers it uses.
    ~EditorBench() { delete central.data(); }

    // Builds the screen and shows it in the given window. The commands passed here should be the
    // same object the menu emits on, or an "editorEmit" item would signal to nobody. The document
    // is used by its id, so it has to be in the store already.
    void open(QMainWindow *window, model::Document *document, core::Commands *commands)
    {
        central = new QWidget(window);
        auto *layout = new QHBoxLayout(central);
        field = new QLineEdit(central);
        layout->addWidget(field);
        editor::ui::EditorEnvironment environment = s.environment();
        environment.pageSource = pages.source();
        environment.commands = commands;
        view = new editor::ui::DocumentDetailView(environment, document->id(), central);
        view->host()->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(view, 1);
        window->setCentralWidget(central);
        window->resize(1000, 600);
        window->show();
        // activateWindow() only asks the window system, which may answer later or not at all.
        // setActiveWindow() makes Qt itself treat the window as active at once, so that focus
        // changes take effect.
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    // Null when the view's web view is not the fake page, so callers check the result before they
    // read its calls.
    editor::test::FakeEditorPage *page() const
    {
        return qobject_cast<editor::test::FakeEditorPage *>(view->webView());
    }
};

} // namespace

void MenuCommandsTest::editorItems_actOnTheFocusedEditor_data()
{
    items_data();
}

// Runs the table again with an editor on screen: the item must be enabled while the editor has the
// focus, act on it exactly once, and be disabled when the focus moves to the search field. Rows
// that have nothing to do with the editor are skipped.
void MenuCommandsTest::editorItems_actOnTheFocusedEditor()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QString, effect);
    const QString kind = effect.section(u':', 0, 0);
    if (kind != QStringLiteral("editor") && kind != QStringLiteral("editorEmit") &&
        kind != QStringLiteral("unavailable"))
        QSKIP("Not an editor item");

    // Local to the test, so the screen is deleted before cleanup() destroys the window and the
    // commands it uses.
    EditorBench bench;
    bench.open(m_window.get(), bench.s.addDocument(QStringLiteral("Doc"), QStringLiteral("Some text")),
               m_commands.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QAction *action = itemAt(m_window->menuBar(), menu, text);
    QVERIFY(action);
    editor::test::FakeEditorPage *page = bench.page();
    QVERIFY(page);

    bench.view->host()->setFocus();
    QCOMPARE(action->isEnabled(), kind != QStringLiteral("unavailable"));
    // Drops the calls the page received while it was being opened and focused, so that only the
    // trigger's own call is left to compare.
    page->calls.clear();
    action->trigger();
    // The command items reach the same editor through their signal.
    const QString call = kind == QStringLiteral("editor")       ? effect.section(u':', 1)
                         : kind == QStringLiteral("editorEmit") ? editor::PageFunctions::insertPromptSnippet()
                                                                : QString();
    // An "editorEmit" row has to show up twice: "Prompt Snippet" logs one insertPromptSnippet
    // signal and one page call with that script. An "editor" row shows only the page call, and an
    // "unavailable" row shows neither.
    QCOMPARE(page->calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(m_emitted,
             kind == QStringLiteral("editorEmit") ? QStringList{effect.section(u':', 1)} : QStringList());

    // The focus leaves the editor: the item waits for it again and does nothing meanwhile.
    bench.field->setFocus();
    QVERIFY(!action->isEnabled());
    page->calls.clear();
    action->trigger();
    QVERIFY(page->calls.isEmpty());
}

void MenuCommandsTest::editorItems_readOnlyDocument_areDisabled()
{
    EditorBench bench;
    bench.s.auth.userId = QStringLiteral("user-1");
    model::Document *document = bench.s.addDocument(QStringLiteral("Theirs"), QStringLiteral("Text"));
    // The signed-in user is "user-1" and the owner "user-2", which makes the document read-only.
    // The owner is set before the screen opens, so the editor starts in that state.
    document->setOwnerId(QStringLiteral("user-2"));
    bench.open(m_window.get(), document, m_commands.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    bench.view->host()->setFocus();
    // Confirms the precondition first; otherwise the items below could be disabled merely because
    // the document setup had changed.
    QVERIFY(!bench.view->canEdit());
    QMenuBar *bar = m_window->menuBar();
    QVERIFY(!itemAt(bar, QStringLiteral("Format"), QStringLiteral("Bold"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Format"), QStringLiteral("Heading"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Insert"), QStringLiteral("Table..."))->isEnabled());
}

namespace {

// The "Empty Trash" confirmation as the trash list asks it; `whileUp` runs while it waits for an
// answer and ends by answering.
QAbstractButton *confirmEmptyTrash(QWidget *parent,
                                   const std::function<void(QMessageBox &, QPushButton *)> &whileUp)
{
    // The box lives on this stack frame and owns both buttons, so callers use the returned pointer
    // only as a yes or no.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Empty Trash"), QStringLiteral("Empty Trash"),
                    QMessageBox::NoButton, parent);
    QPushButton *confirm = box.addButton(QStringLiteral("Empty Trash"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    // Escape, or closing the box by other means, counts as Cancel, so a dialog that is closed from
    // outside makes this function return null.
    box.setEscapeButton(cancel);
    // Queued before exec(), the callback runs once the dialog's own event loop is turning, with
    // the box already shown. The references stay valid because exec() holds this frame open. The
    // callback has to answer the box, or exec() does not return.
    QTimer::singleShot(0, &box, [&box, confirm, &whileUp] { whileUp(box, confirm); });
    box.exec();
    return box.clickedButton() == confirm ? confirm : nullptr;
}

} // namespace

void MenuCommandsTest::menuShortcuts_whileADialogIsUp_reachNoItem()
{
    m_window->show();
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // The results are stored in flags and checked after the dialog has gone. A failing QVERIFY
    // inside the callback would return before the click, and the dialog would then wait forever
    // for an answer.
    bool dialogStayed = false;
    bool windowStayed = false;
    QAbstractButton *answer = confirmEmptyTrash(m_window.get(), [&](QMessageBox &box, QPushButton *confirm) {
        // Even while the main window still counts as active, keys at the dialog or at the
        // blocked window reach none of its menus.
        QApplication::setActiveWindow(m_window.get());
        // Sends both keys to both windows, four key presses in all. Ctrl+N would log a handler
        // call, and a quit would show as a hidden dialog or window.
        for (QWindow *target : {box.windowHandle(), m_window->windowHandle()}) {
            QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
        }
        dialogStayed = box.isVisible();
        windowStayed = m_window->isVisible();
        confirm->click();
    });
    QVERIFY(dialogStayed);
    QVERIFY(windowStayed);
    QVERIFY(answer);
    QVERIFY(m_window->calls.isEmpty());

    // With the dialog gone the same keys act again.
    QApplication::setActiveWindow(m_window.get());
    // The counterpart to the check above: the same key sent to the same window now works, so the
    // earlier silence came from the dialog and not from keys that never arrive.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(m_window->calls, QStringList{QStringLiteral("handleCreateNewDocument")});
}

void MenuCommandsTest::menuItems_triggeredWhileADialogIsUp_doNothing()
{
    m_window->show();
    QAction *quit = itemAt(m_window->menuBar(), QStringLiteral("File"), QStringLiteral("Quit"));
    QAction *newDocument =
        itemAt(m_window->menuBar(), QStringLiteral("File"), QStringLiteral("New Document"));
    QVERIFY(quit && newDocument);

    bool dialogStayed = false;
    bool windowStayed = false;
    QAbstractButton *answer = confirmEmptyTrash(m_window.get(), [&](QMessageBox &box, QPushButton *confirm) {
        // A platform menu bar triggers items itself, past the dialog's modality. Quit would close
        // the confirmation (as a Cancel) and every window: the trash stays full and the program ends.
        quit->trigger();
        // Triggered right after Quit, so the block has to hold for an ordinary item as well as for
        // one that closes windows.
        newDocument->trigger();
        // Lets anything the triggers have queued take effect before the visibility is read; a
        // close that happens a moment later would otherwise be missed.
        QCoreApplication::processEvents();
        dialogStayed = box.isVisible();
        windowStayed = m_window->isVisible();
        // If Quit did close the dialog, there is nothing left to click: the answer is then null,
        // and the checks below fail instead of the test hanging.
        if (box.isVisible())
            confirm->click();
    });
    QVERIFY(dialogStayed);
    QVERIFY(windowStayed);
    QVERIFY(answer);
    QVERIFY(m_window->calls.isEmpty());

    newDocument->trigger();
    QCOMPARE(m_window->calls, QStringList{QStringLiteral("handleCreateNewDocument")});
}

void MenuCommandsTest::commandItems_withoutCommands_doNothing()
{
    RecordingMainWindow window;
    // With null commands the menu still has to work as a whole: the spell check item stays enabled
    // but its trigger has no effect, while New Document goes straight to the window's slot and
    // needs no commands.
    new MenuCommands(&window, &m_opener, nullptr, {});
    QAction *spellCheck = itemAt(window.menuBar(), QStringLiteral("Edit"), QStringLiteral("Toggle Spell Check"));
    QVERIFY(spellCheck && spellCheck->isEnabled());
    spellCheck->trigger();
    QAction *newDocument = itemAt(window.menuBar(), QStringLiteral("File"), QStringLiteral("New Document"));
    newDocument->trigger();
    QCOMPARE(window.calls, QStringList{QStringLiteral("handleCreateNewDocument")});
    // This log listens to the fixture's own commands object, which the local menu was not given,
    // so it shows that nothing was emitted there by mistake.
    QVERIFY(m_emitted.isEmpty());
}

// Provides main() with an application object and runs the tests. The moc file is included after it
// because the Q_OBJECT classes are defined in this source file and must be complete by then.
QTEST_MAIN(MenuCommandsTest)
#include "tst_menucommands.moc"
