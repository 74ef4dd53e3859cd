// The menu bar: every item's text, shortcut, enabled state and effect, in declaration order.
#include <app/menucommands.h>
#include <app/services.h>

#include <core/notificationcenter.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace tolvu;
using app::MenuCommands;

namespace {

class RecordingMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    QStringList calls;

public slots:
    void handleCreateNewDocument() { calls.append(QStringLiteral("handleCreateNewDocument")); }
    void handleCreateNewWorkspace() { calls.append(QStringLiteral("handleCreateNewWorkspace")); }
    void handleOpenInNewWindow() { calls.append(QStringLiteral("handleOpenInNewWindow")); }
};

class RecordingOpener final : public app::WindowOpener
{
public:
    QStringList opened;
    QStringList openable = {QStringLiteral("community"), QStringLiteral("settings"), QStringLiteral("tasks"),
                            QStringLiteral("planner")};
    void openWindow(const QString &windowId) override { opened.append(windowId); }
    void openDocumentWindow(const QUuid &documentId) override { opened.append(documentId.toString()); }
    bool canOpenWindow(const QString &windowId) const override { return openable.contains(windowId); }
};

QMenu *menuAt(QMenuBar *bar, const QString &path)
{
    const QStringList titles = path.split(u'/');
    QList<QAction *> actions = bar->actions();
    QMenu *menu = nullptr;
    for (const QString &title : titles) {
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

// A menu's items as texts, "-" for a separator and "Name >" for a submenu.
QStringList itemTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-")
                     : action->menu()      ? action->text() + QStringLiteral(" >")
                                           : action->text());
    return texts;
}

} // namespace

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

private:
    std::unique_ptr<RecordingMainWindow> m_window;
    RecordingOpener m_opener;
    QStringList m_posted;
};

void MenuCommandsTest::init()
{
    m_opener = RecordingOpener();
    m_posted.clear();
    m_window = std::make_unique<RecordingMainWindow>();
    new MenuCommands(m_window.get(), &m_opener, [] { return QList<QWidget *>(); });
    connect(core::NotificationCenter::defaultCenter(), &core::NotificationCenter::posted, this,
            [this](const core::Notification &n) {
                QVERIFY(!n.object.isValid());
                QVERIFY(n.userInfo.isEmpty());
                m_posted.append(n.name);
            });
}

void MenuCommandsTest::cleanup()
{
    core::NotificationCenter::defaultCenter()->disconnect(this);
    m_window.reset();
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
    const auto expect = [bar](const QString &path, const QString &items) {
        QMenu *menu = menuAt(bar, path);
        QVERIFY2(menu, qPrintable(path));
        QCOMPARE(itemTexts(menu), items.split(u'|'));
    };
    expect(QStringLiteral("File"), QStringLiteral("New Document|New Workspace|-|Open in New Window|-|Quit"));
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

void MenuCommandsTest::items_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    // "call:<slot of the main window>", "post:<notification>", "open:<window id>" or "nothing".
    QTest::addColumn<QString>("effect");

    const auto row = [](const char *menu, const char *text, const QKeySequence &shortcut, const QString &effect) {
        QTest::newRow(text) << QString::fromUtf8(menu) << QString::fromUtf8(text) << shortcut << effect;
    };
    const auto keys = [](const char *text) { return QKeySequence(QString::fromLatin1(text)); };
    const QString nothing = QStringLiteral("nothing");

    row("File", "New Document", keys("Ctrl+N"), QStringLiteral("call:handleCreateNewDocument"));
    row("File", "New Workspace", keys("Ctrl+Shift+N"), QStringLiteral("call:handleCreateNewWorkspace"));
    row("File", "Open in New Window", keys("Ctrl+Alt+O"), QStringLiteral("call:handleOpenInNewWindow"));
    row("Edit", "Settings...", keys("Ctrl+,"), QStringLiteral("open:settings"));
    row("View", "Open Community", keys("Ctrl+Shift+O"), QStringLiteral("open:community"));
    row("Window", "Tasks", QKeySequence(), QStringLiteral("open:tasks"));
    row("Window", "Planner", QKeySequence(), QStringLiteral("open:planner"));
    row("Format", "Bold", keys("Ctrl+B"), nothing);
    row("Format", "Italic", keys("Ctrl+I"), nothing);
    row("Format", "Underline", keys("Ctrl+U"), nothing);
    row("Format", "Strikethrough", keys("Ctrl+Shift+S"), nothing);
    row("Format/Heading", "Heading 1", keys("Ctrl+Alt+1"), nothing);
    row("Format/Heading", "Heading 2", keys("Ctrl+Alt+2"), nothing);
    row("Format/Heading", "Heading 3", keys("Ctrl+Alt+3"), nothing);
    row("Format/Heading", "Paragraph", keys("Ctrl+Alt+0"), nothing);
    row("Format", "Bullet List", keys("Ctrl+Shift+8"), nothing);
    row("Format", "Numbered List", keys("Ctrl+Shift+7"), nothing);
    row("Format", "Checklist", keys("Ctrl+Shift+9"), nothing);
    row("Format", "Prompt Snippet", keys("Ctrl+Shift+P"), QStringLiteral("post:InsertPromptSnippet"));
    row("Format", "Quote", keys("Ctrl+'"), nothing);
    row("Format", "Code Block", keys("Ctrl+Alt+C"), nothing);
    row("Format", "Callout", QKeySequence(), nothing);
    row("Edit", "Toggle Spell Check", keys("Ctrl+;"), QStringLiteral("post:ToggleSpellCheck"));
    row("Insert", "Image...", keys("Ctrl+Shift+I"), nothing);
    row("Insert", "Link...", keys("Ctrl+K"), nothing);
    row("Insert", "Horizontal Rule", QKeySequence(), nothing);
    row("Insert", "Table...", QKeySequence(), nothing);
    row("Insert", "Insert Prompt Snippet", keys("Ctrl+Alt+P"), QStringLiteral("post:InsertPromptSnippet"));
    row("Help", "Tolvu Help", QKeySequence(), nothing);
    row("Help", "Keyboard Shortcuts", keys("Ctrl+/"), nothing);
    row("Help", "What's New", QKeySequence(), nothing);
    row("Help", "Send Feedback...", QKeySequence(), nothing);
}

void MenuCommandsTest::items()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, effect);

    QAction *action = itemAt(m_window->menuBar(), menu, text);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), shortcut);
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());

    action->trigger();
    const QString kind = effect.section(u':', 0, 0);
    const QString what = effect.section(u':', 1);
    QCOMPARE(m_window->calls, kind == QStringLiteral("call") ? QStringList{what} : QStringList());
    QCOMPARE(m_posted, kind == QStringLiteral("post") ? QStringList{what} : QStringList());
    QCOMPARE(m_opener.opened, kind == QStringLiteral("open") ? QStringList{what} : QStringList());
    // An item that does nothing leaves its key to the focused editor.
    if (kind == QStringLiteral("nothing") && !shortcut.isEmpty())
        QCOMPARE(action->shortcutContext(), Qt::WidgetShortcut);
    else if (!shortcut.isEmpty())
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
}

void MenuCommandsTest::windowItems_withoutContent_areDisabled()
{
    RecordingOpener partial;
    partial.openable = {QStringLiteral("community")};
    RecordingMainWindow window;
    new MenuCommands(&window, &partial, {});
    QMenuBar *bar = window.menuBar();
    QVERIFY(itemAt(bar, QStringLiteral("View"), QStringLiteral("Open Community"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Edit"), QStringLiteral("Settings..."))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Window"), QStringLiteral("Tasks"))->isEnabled());
    QVERIFY(!itemAt(bar, QStringLiteral("Window"), QStringLiteral("Planner"))->isEnabled());
}

void MenuCommandsTest::fileMenu_hasNoItemForANewMainWindow()
{
    for (QAction *action : menuAt(m_window->menuBar(), QStringLiteral("File"))->actions())
        QVERIFY2(!action->text().contains(QStringLiteral("Window")) || action->text() == QStringLiteral("Open in New Window"),
                 qPrintable(action->text()));
}

void MenuCommandsTest::selectAll_goesToTheFocusedField()
{
    auto *field = new QLineEdit(QStringLiteral("some text"), m_window.get());
    m_window->setCentralWidget(field);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    field->setFocus();
    if (QApplication::focusWidget() != field)
        QSKIP("The platform gives no keyboard focus here");
    QAction *selectAll = itemAt(m_window->menuBar(), QStringLiteral("Edit"), QStringLiteral("Select All"));
    QCOMPARE(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));
    selectAll->trigger();
    QCOMPARE(field->selectedText(), QStringLiteral("some text"));
}

QTEST_MAIN(MenuCommandsTest)
#include "tst_menucommands.moc"
