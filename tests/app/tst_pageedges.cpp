// The editor page's edges in the application's own windows, on the real page: what is typed reaches
// the store whatever takes the page from its document (another document, a deep link, the sidebar, a
// smart list, closing a window, Quit, SIGTERM, SIGHUP, SIGINT, the session's end), also while the page still
// holds the change (its content timer not fired) or has just posted it; and the keys typed at once
// after Create Document or Ctrl+N reach the new document, never the list or the sidebar.
#include "shellfixture.h"
#include "../editor/realpage.h"
#include "../support/collabhost.h"

#if defined(TOLVU_COLLAB_SERVER)
#include "../support/collabserverprocess.h"
#endif

#include <account/onboardingstate.h>
#include <app/application.h>
#include <app/deeplinks.h>
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>
#include <core/commands.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <documentlist/documentlistview.h>
#include <editor/collabserverapi.h>
#include <editor/editorwebpage.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/standalonedocumentview.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarview.h>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using testsupport::ScopedCollabHost;
using testsupport::unusedPort;
using realpage::evaluate;
using realpage::visibleText;
using sidebar::SidebarItemType;

namespace {

// The page posts its content at most this often while the user types.
constexpr int kContentIntervalMs = 250;

// Holds the page's content timer: the change typed stays in the page until the test releases it
// (or a hand-over takes it). Once per page.
void holdContentTimer(editor::EditorWebPage *page)
{
    evaluate(page, u"(() => { if (!window.heldContent) { window.heldContent = []; const set = window.setTimeout;"
                   " window.setTimeout = (f, ms, ...rest) => ms === %1 ? (window.heldContent.push(f), -window.heldContent.length)"
                   " : set(f, ms, ...rest) } return true })()"_s.arg(kContentIntervalMs));
}

int heldContentTimers(editor::EditorWebPage *page)
{
    return evaluate(page, u"window.heldContent.length"_s).toInt();
}

// The held timers fire: the page posts its change. Not waited for: the message is on its way when
// the test goes on.
void releaseContentTimer(editor::EditorWebPage *page)
{
    page->runJavaScript(u"(() => { const held = window.heldContent.splice(0); held.forEach(f => f()); return held.length })()"_s);
}

// The text of a document as a program started on the store would read it.
QString storedText(const QString &storePath, const QUuid &documentId)
{
    model::ModelContext reader;
    if (!reader.open(storePath))
        return u"(the store did not open)"_s;
    const model::Document *document = reader.firstWithId<model::Document>(documentId);
    return document ? document->plainText() : u"(no such document)"_s;
}

bool noPageHandsOver()
{
    const QList<editor::EditorWebPage *> pages = editor::EditorWebPage::all();
    return std::none_of(pages.cbegin(), pages.cend(),
                        [](const editor::EditorWebPage *page) { return page->isHandingOver(); });
}

// One start of the application (the shell as the program runs it) in a home of its own, with the
// test's clock. It leaves its event loop through the test's exit.
struct Launch
{
    explicit Launch(core::Scheduler *scheduler) : scopedScheduler(scheduler)
    {
        // No onboarding window comes over the main window; the sidebar lists the favourites.
        home.settings()->setValue(account::onboardingCompletedKey(), true);
        home.settings()->setValue(u"sidebarShowFavourites"_s, true);
    }
    Q_DISABLE_COPY_MOVE(Launch)
    ~Launch() = default;

    bool start()
    {
        if (!shell.start(home.storePath()))
            return false;
        shell.windows()->setExit([this](int) { ++exits; });
        return true;
    }

    app::MainWindow *mainWindow() const
    {
        const QList<QMainWindow *> windows = shell.windows()->mainWindows();
        return windows.isEmpty() ? nullptr : qobject_cast<app::MainWindow *>(windows.constFirst());
    }

    editor::ui::DocumentDetailView *editor() const
    {
        app::MainWindow *window = mainWindow();
        return window ? qobject_cast<editor::ui::DocumentDetailView *>(window->detailWidget()) : nullptr;
    }

    lifecycle::AutosaveManager *autosave() const { return shell.application()->autosaveManager(); }

    core::ScopedScheduler scopedScheduler;
    shelltest::PrivateHome home;
    app::Shell shell;
    int exits = 0;
};

// Waits until the screen's page is ready (its short delay runs on the test's clock).
bool waitReady(core::ManualScheduler &scheduler, editor::ui::DocumentDetailView *detail)
{
    return detail && realpage::waitReady(scheduler, detail);
}

// The keyboard is in the screen's page: its widget has the focus.
bool pageHasKeyboard(const editor::ui::DocumentDetailView *detail)
{
    const editor::EditorWebPage *page = detail ? detail->webView() : nullptr;
    QWidget *focus = QApplication::focusWidget();
    return page && page->widget() && focus && (focus == page->widget() || page->widget()->isAncestorOf(focus));
}

} // namespace

class PageEdgesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedThenTakenAway_storeHoldsEveryCharacter_data();
    void typedThenTakenAway_storeHoldsEveryCharacter();
    void pageThatDoesNotAnswer_isNamedAndItsLastPostedContentStays();
    void firstKeys_reachTheNewDocument_data();
    void firstKeys_reachTheNewDocument();
    void firstKeys_thenSigtermAtOnce_reachTheStore();

private:
    // Opens the main window (again, after a quit) with document A selected and its page ready, the
    // keyboard in it and its content timer held.
    bool showA();
    editor::EditorWebPage *pageOfA() const { return m_launch->editor() ? m_launch->editor()->webView() : nullptr; }
    void clickSidebar(const SidebarItemType &item);

    shelltest::ProgramHome m_programHome;
    core::ManualScheduler m_scheduler;
    // One launch for the whole table: the main window's page is parked and taken again from row to row.
    std::unique_ptr<Launch> m_launch;
    QUuid m_a;
    QUuid m_b;
    QUuid m_c;
};

void PageEdgesTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qunsetenv(editor::CollabServerAPI::hostEnvironmentVariable);
}

void PageEdgesTest::cleanupTestCase()
{
    m_launch.reset();
}

void PageEdgesTest::clickSidebar(const SidebarItemType &item)
{
    sidebar::SidebarView *view = m_launch->mainWindow()->sidebarView();
    const QModelIndex index = view->model()->indexForSelection(item);
    QVERIFY(index.isValid());
    view->treeView()->scrollTo(index);
    QTest::mouseClick(view->treeView()->viewport(), Qt::LeftButton, {}, view->treeView()->visualRect(index).center());
    QCOMPARE(m_launch->mainWindow()->state()->sidebarSelection(), std::optional(item));
}

bool PageEdgesTest::showA()
{
    if (!m_launch->mainWindow())
        m_launch->shell.windows()->openMainWindow();
    app::MainWindow *window = m_launch->mainWindow();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    if (window->state()->sidebarSelection() != std::optional(SidebarItemType::allDocuments()))
        window->state()->setSidebarSelection(SidebarItemType::allDocuments());
    window->state()->setSelectedDocumentIDs({m_a});
    editor::ui::DocumentDetailView *detail = m_launch->editor();
    if (!waitReady(m_scheduler, detail) || detail->documentId() != m_a)
        return false;
    editor::EditorWebPage *page = detail->webView();
    if (!QTest::qWaitFor([&] { return detail->host()->bridge()->coordinator()->currentDocumentId() == m_a; }, 20000))
        return false;
    holdContentTimer(page);
    if (!evaluate(page, u"editorBridge.focusEditor()"_s).toBool())
        return false;
    page->widget()->setFocus(Qt::OtherFocusReason);
    return pageHasKeyboard(detail);
}

void PageEdgesTest::typedThenTakenAway_storeHoldsEveryCharacter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("typedBeforeMs");
    const QStringList paths{u"switch document"_s, u"sidebar click"_s, u"smart list"_s, u"close window"_s,
                            u"Ctrl+Q"_s, u"SIGTERM"_s, u"SIGHUP"_s, u"session end"_s};
    for (const QString &path : paths) {
        for (const int ms : {0, 100, 240})
            QTest::addRow("%s, typed %d ms before", qPrintable(path), ms) << path << ms;
    }
    QTest::addRow("SIGINT, typed 100 ms before") << u"SIGINT"_s << 100;
    for (const int ms : {0, 100})
        QTest::addRow("deep link to another document, typed %d ms before", ms) << u"deep link"_s << ms;
}

void PageEdgesTest::typedThenTakenAway_storeHoldsEveryCharacter()
{
    QFETCH(QString, path);
    QFETCH(int, typedBeforeMs);
    if (!m_launch) {
        m_launch = std::make_unique<Launch>(&m_scheduler);
        QVERIFY(m_launch->start());
        lifecycle::DocumentManager *documents = m_launch->shell.application()->documentManager();
        m_a = documents->createDocument(u"Untitled"_s)->id();
        m_b = documents->createDocument(u"Untitled"_s)->id();
        m_c = documents->createDocument(u"Untitled"_s)->id();
        m_launch->shell.application()->documentStore()->refresh();
    }
    // A word of its own for each row, letters only.
    const QString timing = typedBeforeMs == 0 ? u"Atonce"_s : typedBeforeMs < 200 ? u"Held"_s : u"Posted"_s;
    const QString word = u" Typed"_s + QString(path).remove(QRegularExpression(u"[^A-Za-z]"_s)) + timing;
    const bool inDocumentWindow = path == u"close window";
    const QUuid documentId = inDocumentWindow ? m_c : m_a;

    editor::ui::DocumentDetailView *detail = nullptr;
    QPointer<QWidget> documentWindow;
    if (inDocumentWindow) {
        m_launch->shell.windows()->openDocumentWindow(m_c);
        documentWindow = m_launch->shell.windows()->documentWindow(m_c);
        documentWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(documentWindow));
        auto *content = documentWindow->findChild<editor::ui::StandaloneDocumentView *>();
        QVERIFY(content && content->detailView());
        detail = content->detailView();
        QVERIFY(waitReady(m_scheduler, detail));
        QVERIFY(QTest::qWaitFor(
            [&] { return detail->host()->bridge()->coordinator()->currentDocumentId() == m_c; }, 20000));
        holdContentTimer(detail->webView());
        QVERIFY(evaluate(detail->webView(), u"editorBridge.focusEditor()"_s).toBool());
        detail->webView()->widget()->setFocus(Qt::OtherFocusReason);
        QVERIFY(pageHasKeyboard(detail));
    } else {
        QVERIFY(showA());
        detail = m_launch->editor();
    }
    editor::EditorWebPage *page = detail->webView();
    const QString before = storedText(m_launch->home.storePath(), documentId);
    QVERIFY(!before.contains(word.trimmed()));
    // What the page and the store did, shown if a character goes missing.
    core::LogCapture log;

    // The keys, as the keyboard sends them to the page.
    QTest::keyClicks(QApplication::focusWidget(), word);
    if (typedBeforeMs > 0) {
        // The page has the keys; its change waits for the content timer, which has not fired.
        QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(word.trimmed()); }, 20000));
        // The page saw every key the window passed on, as a hand-over counts them.
        QCOMPARE(evaluate(page, u"editorBridge.keysSeen()"_s).toLongLong(), page->keysSent());
        QVERIFY(heldContentTimers(page) > 0);
        QVERIFY(!storedText(m_launch->home.storePath(), documentId).contains(word.trimmed()));
        // Just before the path: the timer fires and the change is on its way to the window.
        if (typedBeforeMs >= kContentIntervalMs - 10)
            releaseContentTimer(page);
    }

    const QPointer<editor::EditorWebPage> pageLeft(page);
    const int exitsBefore = m_launch->exits;
    bool quits = false;
    if (path == u"switch document") {
        m_launch->mainWindow()->state()->setSelectedDocumentIDs({m_b});
    } else if (path == u"deep link") {
        m_launch->shell.deepLinks()->handleOpenURL(u"tolvu://open?document="_s + core::uuidText(m_b));
        QCOMPARE(m_launch->mainWindow()->state()->selectedDocumentIDs(), QSet<QUuid>{m_b});
    } else if (path == u"sidebar click") {
        clickSidebar(SidebarItemType::tasks());
    } else if (path == u"smart list") {
        clickSidebar(SidebarItemType::favorites());
    } else if (path == u"close window") {
        documentWindow->close();
    } else if (path == u"Ctrl+Q") {
        quits = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    } else if (path == u"SIGTERM" || path == u"SIGHUP" || path == u"SIGINT") {
        quits = true;
        ::raise(path == u"SIGTERM" ? SIGTERM : path == u"SIGHUP" ? SIGHUP : SIGINT);
    } else if (path == u"session end") {
        quits = true;
        // What the session manager's "save yourself" calls: everything is stored when it returns.
        m_launch->shell.windows()->commitSessionData();
        QVERIFY2(storedText(m_launch->home.storePath(), documentId).contains(word.trimmed()),
                 qPrintable(storedText(m_launch->home.storePath(), documentId)));
        // Then its "die": the application is asked to quit.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }

    if (quits) {
        QVERIFY(QTest::qWaitFor([&] { return m_launch->exits > exitsBefore; }, 30000));
        QVERIFY(m_launch->shell.windows()->mainWindows().isEmpty());
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_launch->autosave()->isEditing(documentId) && noPageHandsOver(); }, 30000));
    }
    // As the next start reads the store: every character is there, once.
    const QString stored = storedText(m_launch->home.storePath(), documentId);
    QString keys;
    if (stored.count(word.trimmed()) != 1 && pageLeft)
        keys = u"; keys passed to the page %1, seen by it %2"_s.arg(pageLeft->keysSent())
                   .arg(evaluate(pageLeft, u"editorBridge.keysSeen()"_s).toLongLong());
    if (stored.count(word.trimmed()) != 1)
        keys += u"; log:\n"_s + log.lines().join(u'\n');
    QVERIFY2(stored.count(word.trimmed()) == 1, qPrintable(u"stored: \"%1\"%2"_s.arg(stored, keys)));
    QVERIFY2(stored.startsWith(before), qPrintable(stored));
}

void PageEdgesTest::pageThatDoesNotAnswer_isNamedAndItsLastPostedContentStays()
{
    if (!m_launch) {
        m_launch = std::make_unique<Launch>(&m_scheduler);
        QVERIFY(m_launch->start());
        m_a = m_launch->shell.application()->documentManager()->createDocument(u"Untitled"_s)->id();
        m_b = m_launch->shell.application()->documentManager()->createDocument(u"Untitled"_s)->id();
        m_launch->shell.application()->documentStore()->refresh();
    }
    QVERIFY(showA());
    editor::EditorWebPage *page = pageOfA();
    // Posted: this stays.
    QTest::keyClicks(QApplication::focusWidget(), u" Postedwords"_s);
    QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(u"Postedwords"); }, 20000));
    releaseContentTimer(page);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const model::Document *document =
                m_launch->shell.application()->modelContext()->firstWithId<model::Document>(m_a);
            return document && document->plainText().contains(u"Postedwords");
        },
        20000));
    // Then held in the page, which stops answering hand-overs.
    QTest::keyClicks(QApplication::focusWidget(), u" Heldwords"_s);
    QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(u"Heldwords"); }, 20000));
    evaluate(page, u"(() => { editorBridge.handOver = () => true; return true })()"_s);
    core::LogCapture log;
    m_launch->mainWindow()->state()->setSelectedDocumentIDs({m_b});
    // The document stays open for its page's answer, until the time limit.
    QVERIFY(m_launch->autosave()->isEditing(m_a));
    m_scheduler.advance(editor::EditorWebPage::handOverTimeoutMs);
    QVERIFY(QTest::qWaitFor([&] { return !m_launch->autosave()->isEditing(m_a); }, 20000));
    QVERIFY2(log.contains(u"⚠️ The editor page of document "_s + core::uuidText(m_a).left(8) +
                          u" did not hand over its last change; what it posted last stays"_s),
             qPrintable(log.lines().join(u'\n')));
    const QString stored = storedText(m_launch->home.storePath(), m_a);
    QVERIFY2(stored.contains(u"Postedwords") && !stored.contains(u"Heldwords"), qPrintable(stored));
    // The page that broke goes with its launch.
    m_launch.reset();
}

void PageEdgesTest::firstKeys_reachTheNewDocument_data()
{
    QTest::addColumn<bool>("ctrlN");
    QTest::addColumn<bool>("hostUp");
    for (const bool ctrlN : {false, true}) {
        for (const bool up : {true, false}) {
            QTest::addRow("%s, host %s: first document of the session, then a later one",
                          ctrlN ? "Ctrl+N" : "Create Document", up ? "up" : "down")
                << ctrlN << up;
        }
    }
}

void PageEdgesTest::firstKeys_reachTheNewDocument()
{
    QFETCH(bool, ctrlN);
    QFETCH(bool, hostUp);
#if defined(TOLVU_COLLAB_SERVER)
    testsupport::CollabServerProcess server;
    if (hostUp)
        server.start();
    const int port = hostUp ? server.port() : unusedPort();
#else
    if (hostUp)
        QSKIP("node is needed for the collaboration server");
    const int port = unusedPort();
#endif
    QVERIFY(port > 0);
    ScopedCollabHost host(u"127.0.0.1:%1"_s.arg(port));
    m_launch.reset();
    Launch launch(&m_scheduler);
    QVERIFY(launch.start());
    app::MainWindow *window = launch.mainWindow();
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    lifecycle::DocumentManager *documents = launch.shell.application()->documentManager();
    model::DocumentStore *store = launch.shell.application()->documentStore();

    for (const bool first : {true, false}) {
        const QString label = first ? u"first document"_s : u"later document"_s;
        // The keyboard is in the list (or, for the later one, in the page of the document before).
        const std::optional<SidebarItemType> sidebarBefore = window->state()->sidebarSelection();
        const QList<model::Document *> before = store->documents();
        if (first) {
            window->documentListView()->setFocus(Qt::OtherFocusReason);
            QVERIFY(window->documentListView()->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == window->documentListView());
        }
        if (ctrlN) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        } else if (first) {
            // The empty list's button.
            QPushButton *create = nullptr;
            for (QPushButton *button : window->documentListView()->findChildren<QPushButton *>()) {
                if (button->text() == u"Create Document" && button->isVisible())
                    create = button;
            }
            QVERIFY(create);
            QTest::mouseClick(create, Qt::LeftButton);
        } else {
            QToolButton *create = window->documentListView()->newDocumentButton();
            QVERIFY(create && create->isVisible());
            QTest::mouseClick(create, Qt::LeftButton);
        }
        // At once, with no wait: wherever the keyboard is now.
        const QString typed = first ? u"Firstwords of the day"_s : u"Laterwords come next"_s;
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, qPrintable(label));
        QTest::keyClicks(focus, typed);

        // One document was made, it is the one shown, and nothing else changed.
        QCOMPARE(store->documents().size(), before.size() + 1);
        model::Document *created = nullptr;
        for (model::Document *document : store->documents()) {
            if (!before.contains(document))
                created = document;
        }
        QVERIFY(created);
        QCOMPARE(window->state()->selectedDocumentIDs(), QSet<QUuid>{created->id()});
        QCOMPARE(window->state()->sidebarSelection(), sidebarBefore);
        editor::ui::DocumentDetailView *detail = launch.editor();
        QVERIFY(detail && detail->documentId() == created->id());
        // Every key reaches the new document's page, in order, once.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (detail->host()->bridge()->coordinator()->isEditorReady())
                             m_scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
                         return detail->webView() && visibleText(detail->webView()) == typed;
                     },
                     30000),
                 qPrintable(label + u": \""_s + (detail->webView() ? visibleText(detail->webView()) : QString()) +
                            u'"'));
        QVERIFY(pageHasKeyboard(detail));
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
                return created->plainText() == typed && !launch.autosave()->hasPendingSave(created->id());
            },
            20000));
        QCOMPARE(created->title(), typed);
        QCOMPARE(documents->modelContext()->all<model::Document>().size(), before.size() + 1);
    }
    // The launch's own quit, so the page's last change goes with it.
    launch.shell.windows()->quit(app::WindowManager::QuitReason::Command);
    QVERIFY(QTest::qWaitFor([&] { return launch.exits == 1; }, 30000));
}

// A logout right after Ctrl+N and the first words: the quit waits for the keys the new screen holds
// until its page has taken them, then takes the page's change.
void PageEdgesTest::firstKeys_thenSigtermAtOnce_reachTheStore()
{
    m_launch.reset();
    Launch launch(&m_scheduler);
    QVERIFY(launch.start());
    app::MainWindow *window = launch.mainWindow();
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    model::DocumentStore *store = launch.shell.application()->documentStore();
    const QList<model::Document *> before = store->documents();
    window->documentListView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    const QString typed = u"Signalwords at once"_s;
    QTest::keyClicks(QApplication::focusWidget(), typed);
    editor::ui::DocumentDetailView *detail = launch.editor();
    QVERIFY(detail && detail->isHoldingKeys() && detail->heldKeyCount() > 0);
    QUuid created;
    for (model::Document *document : store->documents()) {
        if (!before.contains(document))
            created = document->id();
    }
    QVERIFY(!created.isNull());
    ::raise(SIGTERM);
    // The page becomes ready on the test's clock (once: the quit's own limit runs on it too).
    bool advanced = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (!advanced && launch.editor() && launch.editor()->host()->bridge()->coordinator()->isEditorReady()) {
                advanced = true;
                m_scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
            }
            return launch.exits == 1;
        },
        30000));
    QCOMPARE(storedText(launch.home.storePath(), created), typed);
}

QTEST_MAIN(PageEdgesTest)
#include "tst_pageedges.moc"
