// Every shortcut the menus show, pressed on the real editor page while the editor has the keyboard:
// the key an item shows does what the item does, and every item with a key is tried.
#include "../editor/realpage.h"
#include "../editor/screenfixture.h"

#include <app/menucommands.h>

#include <core/commands.h>
#include <core/log.h>
#include <editor/editorstate.h>
#include <editor/spellchecker.h>
#include <editor/ui/documentdetailview.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTest>

using namespace tolvu;
using namespace Qt::StringLiterals;
using realpage::evaluate;

namespace {

// Records the main window's commands; a close (Close Window) is noted and refused, so the
// window stays for the next key.
class RecordingMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // Names in the order they arrive. The row test clears the list just before the key and
    // compares all of it afterwards, so a second or unexpected call fails as well.
    QStringList calls;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        calls.append(u"close"_s);
        event->ignore();
    }

public slots:
    // Each slot records its own name, and a "call:" row is compared with exactly that string, so a
    // renamed slot needs its string and its row changed together.
    void handleCreateNewDocument() { calls.append(u"handleCreateNewDocument"_s); }
    void handleCreateNewWorkspace() { calls.append(u"handleCreateNewWorkspace"_s); }
    void handleOpenInNewWindow() { calls.append(u"handleOpenInNewWindow"_s); }
};

// Notes the id and opens nothing. Document ids go into the same list as window ids, so a document
// window opened by the wrong key also shows up in the comparison.
class RecordingOpener final : public app::WindowOpener
{
public:
    QStringList opened;
    void openWindow(const QString &windowId) override { opened.append(windowId); }
    void openDocumentWindow(const QUuid &documentId) override { opened.append(documentId.toString()); }
};

// A document of one block of that type ("paragraph", or "heading" at level 2) holding the text.
QByteArray blockDoc(const QString &type, const QString &text)
{
    // With "paragraph" and "Row words" the document is
    // {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Row
    // words"}]}]}, apart from the order of the keys.
    QJsonObject block{{u"type"_s, type}, {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}}};
    if (type == u"heading")
        block.insert(u"attrs"_s, QJsonObject{{u"level"_s, 2}});
    return QJsonDocument(QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, QJsonArray{block}}})
        .toJson(QJsonDocument::Compact);
}

// Every item of the menu bar with a shortcut, as "Menu/Submenu/Item".
QStringList itemsWithShortcuts(const QList<QAction *> &actions, const QString &path)
{
    // Goes down into each submenu before moving to the next action. An action that opens a menu
    // adds its text to the path and is not listed itself; separators and items without a key drop
    // out.
    QStringList items;
    for (QAction *action : actions) {
        const QString name = path.isEmpty() ? action->text() : path + u'/' + action->text();
        if (action->menu())
            items.append(itemsWithShortcuts(action->menu()->actions(), name));
        else if (!action->shortcut().isEmpty())
            items.append(name);
    }
    return items;
}

// Follows the path one menu level per name: "Format/Heading/Heading 1" takes three rounds. The
// result is null when a name is missing or when a name before the last has no submenu. Names are
// split at the slash, so an item's text must not contain one.
QAction *itemAt(QMenuBar *bar, const QString &path)
{
    QList<QAction *> actions = bar->actions();
    const QStringList names = path.split(u'/');
    for (int i = 0; i < names.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : std::as_const(actions)) {
            if (action->text() == names.at(i))
                found = action;
        }
        if (!found || i == names.size() - 1)
            return found;
        if (!found->menu())
            return nullptr;
        actions = found->menu()->actions();
    }
    // Not reached in practice: split gives at least one part even for an empty path, and the loop
    // returns at the last part.
    return nullptr;
}

// One item with a shortcut and what its key does on the page.
struct Row
{
    QString item;
    QString block;                 // what the document holds: a paragraph, or with "heading" a heading of level 2
    // The only key steps the test carries out are Ctrl+Z and Shift+Home, because each has its own
    // wait for what the page shows. Another sequence needs a branch of its own there.
    QStringList steps;             // before the key: "type:<text>", "key:<sequence>", "clipboard:<text>"
    QString typed;                 // typed after the key, once the page reports the mark it gives the caret
    // "page:<test of t, the editor's element>", "call:<main window slot>", "open:<window id>",
    // "emitted:<command>" (the command goes to the shell, which quits), "spellCheck" (the setting flips),
    // "clipboard:<text>", "log:<line>" (the page unchanged),
    // "nothing" (the page unchanged).
    QString effect;
};

const QList<Row> &rows()
{
    // Built on the first call and shared by both tests. Each item appears once, since duplicates
    // would upset the comparison with the menus. An empty block means a paragraph. For Select All
    // the typed "y" is the proof: it replaces everything only if all the text was selected.
    static const QList<Row> table{
        {u"File/New Document"_s, {}, {}, {}, u"call:handleCreateNewDocument"_s},
        {u"File/New Workspace"_s, {}, {}, {}, u"call:handleCreateNewWorkspace"_s},
        {u"File/Open in New Window"_s, {}, {}, {}, u"call:handleOpenInNewWindow"_s},
        {u"File/Close Window"_s, {}, {}, {}, u"call:close"_s},
        {u"File/Quit"_s, {}, {}, {}, u"emitted:quit"_s},
        {u"Edit/Undo"_s, {}, {u"type:xyz"_s}, {}, u"page:!t.textContent.includes('xyz')"_s},
        {u"Edit/Redo"_s, {}, {u"type:xyz"_s, u"key:Ctrl+Z"_s}, {}, u"page:t.textContent.endsWith('xyz')"_s},
        {u"Edit/Cut"_s, {}, {u"key:Shift+Home"_s}, {}, u"page:t.textContent === ''"_s},
        {u"Edit/Copy"_s, {}, {u"key:Shift+Home"_s}, {}, u"clipboard:Row words"_s},
        {u"Edit/Paste"_s, {}, {u"clipboard:pasted"_s}, {}, u"page:t.textContent.endsWith('pasted')"_s},
        {u"Edit/Select All"_s, {}, {}, u"y"_s, u"page:t.textContent === 'y'"_s},
        {u"Edit/Toggle Spell Check"_s, {}, {}, {}, u"spellCheck"_s},
        {u"Edit/Settings..."_s, {}, {}, {}, u"open:settings"_s},
        {u"View/Open Community"_s, {}, {}, {}, u"open:community"_s},
        {u"Format/Bold"_s, {}, {}, u"x"_s, u"page:[...t.querySelectorAll('strong')].some(e => e.textContent === 'x')"_s},
        {u"Format/Italic"_s, {}, {}, u"x"_s, u"page:[...t.querySelectorAll('em')].some(e => e.textContent === 'x')"_s},
        {u"Format/Underline"_s, {}, {}, u"x"_s, u"page:[...t.querySelectorAll('u')].some(e => e.textContent === 'x')"_s},
        {u"Format/Strikethrough"_s, {}, {}, u"x"_s,
         u"page:[...t.querySelectorAll('s')].some(e => e.textContent === 'x')"_s},
        {u"Format/Heading/Heading 1"_s, {}, {}, {}, u"page:t.querySelector('h1')"_s},
        {u"Format/Heading/Heading 2"_s, {}, {}, {}, u"page:t.querySelector('h2')"_s},
        {u"Format/Heading/Heading 3"_s, {}, {}, {}, u"page:t.querySelector('h3')"_s},
        {u"Format/Heading/Paragraph"_s, u"heading"_s, {}, {}, u"page:!t.querySelector('h2') && t.querySelector('p')"_s},
        {u"Format/Bullet List"_s, {}, {}, {}, u"page:t.querySelector('ul:not([data-type]) > li')"_s},
        {u"Format/Numbered List"_s, {}, {}, {}, u"page:t.querySelector('ol > li')"_s},
        {u"Format/Checklist"_s, {}, {}, {}, u"page:t.querySelector('ul[data-type=\"taskList\"] > li')"_s},
        {u"Format/Prompt Snippet"_s, {}, {}, {}, u"page:t.querySelector('[data-type=\"promptSnippet\"]')"_s},
        {u"Format/Quote"_s, {}, {}, {}, u"page:t.querySelector('blockquote')"_s},
        {u"Format/Code Block"_s, {}, {}, {}, u"page:t.querySelector('pre')"_s},
        // No image picker or link dialog exists: their keys only write the line that says so.
        {u"Insert/Image..."_s, {}, {}, {}, u"log:Show image picker"_s},
        {u"Insert/Link..."_s, {}, {}, {}, u"log:Show link dialog"_s},
        {u"Insert/Insert Prompt Snippet"_s, {}, {}, {}, u"page:t.querySelector('[data-type=\"promptSnippet\"]')"_s},
        {u"Help/Keyboard Shortcuts"_s, {}, {}, {}, u"nothing"_s},
    };
    return table;
}

} // namespace

// One window and one editor page serve all rows, and each row loads a fresh document into them. Qt
// Test runs initTestCase first and cleanupTestCase last.
class MenuShortcutsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyItemWithAShortcut_isTried();
    void shownShortcut_doesWhatItsItemDoes_data();
    void shownShortcut_doesWhatItsItemDoes();

private:
    // The page's editor as HTML, and a test of it in JavaScript over `t`, its element.
    QString editorHtml();
    bool pageHolds(const QString &test);

    // Declared before the scoped scheduler that is given its address, so it is destroyed after it.
    core::ManualScheduler m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<screenfixture::Surroundings> m_s;
    std::unique_ptr<editor::SpellChecker> m_spelling;
    std::unique_ptr<RecordingMainWindow> m_window;
    RecordingOpener m_opener;
    QStringList m_emitted;
    // The window owns the view as its central widget, so this pointer is dangling once m_window is
    // reset.
    editor::ui::DocumentDetailView *m_detail = nullptr;
    // Counts up across the rows to give each document a title of its own: "Row 1", "Row 2" and so
    // on.
    int m_row = 0;
};

void MenuShortcutsTest::initTestCase()
{
    // From here on QStandardPaths gives test locations in place of the user's own. It comes first
    // so that nothing built below has asked for a path yet.
    QStandardPaths::setTestModeEnabled(true);
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_s = std::make_unique<screenfixture::Surroundings>();
    m_spelling = std::make_unique<editor::SpellChecker>(nullptr, u"en_US"_s, QStringList());
    // The list needs one element type, so the three signals must share a signature. The lambda
    // copies the name because the pairs are gone after the loop, while the connections live on.
    for (const auto &[name, signal] : {std::pair{u"toggleSpellCheck"_s, &core::Commands::toggleSpellCheck},
                                       std::pair{u"insertPromptSnippet"_s, &core::Commands::insertPromptSnippet},
                                       std::pair{u"quit"_s, &core::Commands::quit}})
        connect(&m_s->commands, signal, this, [this, name = name] { m_emitted.append(name); });

    m_window = std::make_unique<RecordingMainWindow>();
    new app::MenuCommands(m_window.get(), &m_opener, &m_s->commands, [] { return QList<QWidget *>(); });
    // Only gives the view something to open; each row replaces it with a document of its own.
    model::Document *first = m_s->addDocument(u"First"_s, u"First words"_s, blockDoc(u"paragraph"_s, u"First words"_s));
    editor::ui::EditorEnvironment environment = m_s->environment();
    // A borrowed pointer: m_spelling keeps the ownership and has to outlive the view. It is set
    // before the view is built from this environment.
    environment.spellChecker = m_spelling.get();
    m_detail = new editor::ui::DocumentDetailView(environment, first->id(), m_window.get());
    m_window->setCentralWidget(m_detail);
    m_window->resize(1000, 700);
    m_window->show();
    m_window->activateWindow();
    // Menu shortcuts fire only in the active window, so the tests can't start before it is active.
    // A failure here in initTestCase makes Qt Test skip the rows.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(realpage::waitReady(m_scheduler, m_detail));
}

void MenuShortcutsTest::cleanupTestCase()
{
    // The window goes first because its view was built on the spell checker and the surroundings.
    // The scheduler was installed before them all and is removed last.
    m_window.reset();
    m_spelling.reset();
    m_s.reset();
    m_scopedScheduler.reset();
}

QString MenuShortcutsTest::editorHtml()
{
    // Markup and not just text, so a changed mark or block shows even where the words stay the
    // same.
    return evaluate(m_detail->webView(), u"document.querySelector('.tiptap').innerHTML"_s).toString();
}

bool MenuShortcutsTest::pageHolds(const QString &test)
{
    // The test must be a single JavaScript expression. The double negation turns a found element
    // into true and null into false, so "t.querySelector('h1')" works as a yes-or-no answer.
    return evaluate(m_detail->webView(),
                    u"(() => { const t = document.querySelector('.tiptap'); return !!(%1); })()"_s.arg(test))
        .toBool();
}

void MenuShortcutsTest::everyItemWithAShortcut_isTried()
{
    QStringList tried;
    for (const Row &row : rows())
        tried.append(row.item);
    // Fails both ways: for an item that has a key but no row, and for a row whose item is gone,
    // renamed or without a key. Both lists are sorted, so the order of the menus doesn't matter.
    QStringList shown = itemsWithShortcuts(m_window->menuBar()->actions(), QString());
    shown.sort();
    tried.sort();
    QCOMPARE(shown, tried);
}

void MenuShortcutsTest::shownShortcut_doesWhatItsItemDoes_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("effect");
    // The values must follow the order of the columns above. The item's path is also the row's
    // name, so a failure names the menu item.
    for (const Row &row : rows())
        QTest::newRow(qPrintable(row.item)) << row.item << row.block << row.steps << row.typed << row.effect;
}

void MenuShortcutsTest::shownShortcut_doesWhatItsItemDoes()
{
    QFETCH(QString, item);
    QFETCH(QString, block);
    QFETCH(QStringList, steps);
    QFETCH(QString, typed);
    QFETCH(QString, effect);
    // Only the first colon separates. "page:t.querySelector('ul:not([data-type]) > li')" gives
    // "page" and the whole selector test, inner colon included; "nothing" gives an empty second
    // part.
    const QString kind = effect.section(u':', 0, 0);
    const QString what = effect.section(u':', 1);

    QAction *action = itemAt(m_window->menuBar(), item);
    QVERIFY(action);
    // The key comes from the action and not from the table, so what is pressed is what the menu
    // shows.
    const QKeySequence shortcut = action->shortcut();
    QVERIFY(!shortcut.isEmpty());

    // A document of its own, in the same editor.
    const QString text = u"Row words"_s;
    model::Document *document =
        m_s->addDocument(u"Row %1"_s.arg(++m_row), text, blockDoc(block.isEmpty() ? u"paragraph"_s : block, text));
    m_detail->setDocumentId(document->id());
    QVERIFY(realpage::waitReady(m_scheduler, m_detail));
    editor::EditorWebPage *page = m_detail->webView();
    QVERIFY(page);
    // Keys sent before the page is editable and holds the text would be lost or land in the wrong
    // content.
    QVERIFY(QTest::qWaitFor([&] { return pageHolds(u"t.isContentEditable && t.textContent === 'Row words'"_s); }, 20000));

    // The keyboard at the end of the text.
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    page->widget()->setFocus();
    QVERIFY(evaluate(page, u"editorBridge.focusEditor()"_s).toBool());
    // Keys go to whichever widget really has the keyboard, which may be a child of the page's
    // widget, as long as it lies inside the view.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && m_detail->isAncestorOf(focus));
    // Each step shown on the page before the next.
    for (const QString &step : std::as_const(steps)) {
        const QString argument = step.section(u':', 1);
        if (step.startsWith(u"type:")) {
            QTest::keyClicks(focus, argument);
            QVERIFY(QTest::qWaitFor([&] { return pageHolds(u"t.textContent.endsWith('%1')"_s.arg(argument)); }, 20000));
        } else if (step == u"key:Ctrl+Z") {
            QTest::keySequence(focus, QKeySequence(argument));
            QVERIFY(QTest::qWaitFor([&] { return pageHolds(u"t.textContent === 'Row words'"_s); }, 20000));
        } else if (step == u"key:Shift+Home") {
            QTest::keySequence(focus, QKeySequence(argument));
            // The caret stands at the end of a single line, so Shift+Home selects the whole text.
            // Cut and Copy need that selection in place before their key.
            QVERIFY(QTest::qWaitFor([&] { return evaluate(page, u"String(window.getSelection())"_s) == text; }, 20000));
        } else if (step.startsWith(u"clipboard:")) {
            QGuiApplication::clipboard()->setText(argument);
        }
    }
    // Taken after the steps, so a later comparison shows only what the shortcut itself did.
    const QString before = editorHtml();
    const bool spellCheck = m_spelling && core::Settings::instance()->value(editor::SpellCheckKeys::enabled, true).toBool();
    // The steps may have left records behind; from here the lists hold only what the shortcut
    // causes.
    m_window->calls.clear();
    m_opener.opened.clear();
    m_emitted.clear();
    core::LogCapture log;

    QTest::keySequence(focus, shortcut);
    if (!typed.isEmpty()) {
        // A mark the editor sets by a page call reaches the page on a way of its own, beside the keys.
        const auto marked = [&] {
            const editor::EditorState state = m_detail->editorState();
            // Picks the state by the tag named in the effect. The quotes are part of the match, so
            // 's' isn't found inside 'strong'. Select All names no tag and goes on at once.
            return effect.contains(u"'strong'") ? state.isBold
                   : effect.contains(u"'em'")   ? state.isItalic
                   : effect.contains(u"'u'")    ? state.isUnderline
                   : effect.contains(u"'s'")    ? state.isStrike
                                                : true;
        };
        QVERIFY(QTest::qWaitFor(marked, 20000));
        QTest::keyClicks(focus, typed);
    }

    if (kind == u"page") {
        QVERIFY2(QTest::qWaitFor([&] { return pageHolds(what); }, 20000), qPrintable(editorHtml()));
    } else if (kind == u"call") {
        // No wait here, unlike the page rows: the call must have been made by the time keySequence
        // returns.
        QCOMPARE(m_window->calls, QStringList{what});
    } else if (kind == u"open") {
        QCOMPARE(m_opener.opened, QStringList{what});
    } else if (kind == u"emitted") {
        QCOMPARE(m_emitted, QStringList{what});
        // Quit must go out as a command and not as a close of this window, which would be noted as
        // "close".
        QVERIFY(m_window->calls.isEmpty());
    } else if (kind == u"spellCheck") {
        QCOMPARE(core::Settings::instance()->value(editor::SpellCheckKeys::enabled, true).toBool(), !spellCheck);
        // Once: the editor's key, not the item as well.
        QVERIFY(m_emitted.isEmpty());
        // The second press shows that the key also switches back, and leaves the setting as the
        // row found it.
        QTest::keySequence(focus, shortcut);
        QCOMPARE(core::Settings::instance()->value(editor::SpellCheckKeys::enabled, true).toBool(), spellCheck);
    } else if (kind == u"clipboard") {
        // The copy is made by the page, so it may reach the clipboard some time after the key.
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == what; }, 20000));
    } else if (kind == u"log") {
        QCOMPARE(log.lines(), QStringList{what});
    }
    // These are the kinds whose key must leave the page alone. The clipboard row stays out because
    // its text is still selected, and the "k" would replace it.
    if (kind == u"log" || kind == u"nothing" || kind == u"call" || kind == u"open" || kind == u"emitted" ||
        kind == u"spellCheck") {
        // A round trip through the page: a key it had taken would show by now.
        QTest::keyClicks(focus, u"k"_s);
        QVERIFY(QTest::qWaitFor([&] { return pageHolds(u"t.textContent === 'Row wordsk'"_s); }, 20000));
        // Apart from the added letter the markup must be identical: "<p>Row words</p>" may only
        // become "<p>Row wordsk</p>".
        QCOMPARE(editorHtml(), QString(before).replace(u"Row words"_s, u"Row wordsk"_s));
    }
    // A key must not set off a second command as well: outside its own kind of row, a window slot,
    // a close or an opened window is a failure.
    if (kind != u"call")
        QVERIFY(m_window->calls.isEmpty());
    if (kind != u"open")
        QVERIFY(m_opener.opened.isEmpty());
}

// The classes with Q_OBJECT are defined in this source file, so their moc output has to be
// included here, after them.
QTEST_MAIN(MenuShortcutsTest)
#include "tst_menushortcuts.moc"
