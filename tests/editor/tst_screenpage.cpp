// The stand-alone document window on the real editor page: stored content shown, typing and a task
// card stored (with the task record), reopening, trash and restore, and the cache left alone; one
// document in two windows; a collaboration host that does not answer at first; editing offline
// across restarts with a collaboration host, merged with the room once it answers.
#include "realpage.h"
#include "screenfixture.h"
#include "../support/collabhost.h"

using namespace Qt::StringLiterals;
#if defined(TOLVU_COLLAB_SERVER)
#include "../support/collabserverprocess.h"
#endif

#include <editor/collabserverapi.h>
#include <editor/highlightpalette.h>
#include <editor/localroomrelay.h>
#include <editor/serverroomresets.h>
#include <editor/spellchecker.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/editortoolbar.h>
#include <editor/ui/standalonedocumentview.h>
#include <editor/webengine/editorpagecoordinator.h>
#include <editor/webengine/editorwebviewcache.h>
#include <editor/webengine/webengineeditorpage.h>

#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/yjshistory.h>

#include <theme/ui/motion.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace tolvu;
using editor::ui::StandaloneDocumentView;

namespace {

// Builds the editor's JSON by hand: one paragraph node per string, each holding a single text
// node. For {"a", "b"} the result is a doc whose content array has two paragraphs. An empty list
// gives a doc with an empty content array. The callers pass non-empty strings, because
// ProseMirror, on which tiptap is built, does not accept empty text nodes.
QByteArray paragraphsDoc(const QStringList &texts)
{
    QJsonArray content;
    for (const QString &text : texts) {
        const QJsonObject textNode{{u"type"_s, u"text"_s}, {u"text"_s, text}};
        content.append(QJsonObject{{u"type"_s, u"paragraph"_s}, {u"content"_s, QJsonArray{textNode}}});
    }
    return QJsonDocument(QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, content}})
        .toJson(QJsonDocument::Compact);
}

// The one-paragraph case. The bytes are the same on each call with the same text, so a test can
// keep them and later compare the stored content byte for byte.
QByteArray paragraphDoc(const QString &text)
{
    return paragraphsDoc({text});
}

using testsupport::ScopedCollabHost;
using testsupport::unusedPort;
using realpage::evaluate;
using realpage::typeAtEnd;
using realpage::visibleText;
using realpage::waitReady;

// Asks the page itself whether an editor that is on display takes input. The page may hold more
// than one .tiptap element, and offsetParent is null for one hidden with display: none, so a
// hidden editable editor does not count. A result that is not a boolean true reads as false.
bool isVisibleEditorEditable(editor::EditorWebPage *page)
{
    return evaluate(page, QStringLiteral("[...document.querySelectorAll('.tiptap')]"
                                         ".some(e => e.offsetParent !== null && e.isContentEditable)"))
        .toBool();
}

// One start of the program on the store's file: a context, managers and a document window of its own.
struct ProgramRun
{
    // Wires everything to this run's own context before the window is built. The order matters:
    // the document store must be bound, authenticated and refreshed by the time the window looks
    // up the document. A failed open ends the whole test program through qFatal, because a
    // constructor has no return value with which to report it.
    ProgramRun(screenfixture::Surroundings &s, const QUuid &documentId, editor::SpellChecker *spelling)
        : id(documentId)
    {
        if (!context.open(s.storePath()))
            qFatal("the store could not be opened again");
        documentManager.setModelContext(&context);
        // No task reconciler in these runs: they follow the text and its history, not task
        // records.
        autosave.configure(&documentManager, nullptr);
        documentStore.setModelContext(&context);
        documentStore.setIsAuthResolved(true);
        documentStore.refresh();
        // Starts from the fixture's environment and replaces its managers. Without the
        // replacement, edits in this window would be saved through the fixture's context instead
        // of the one opened here, and document() would not follow them.
        editor::ui::EditorEnvironment env = s.environment();
        env.documentManager = &documentManager;
        env.autosaveManager = &autosave;
        env.spellChecker = spelling;
        window = std::make_unique<StandaloneDocumentView>(env, &documentStore, documentId);
        window->resize(900, 700);
        window->show();
    }
    // The managers and the store hold the address of the context member, and the window holds the
    // addresses of the managers, so a copied or moved run would point into the old object.
    Q_DISABLE_COPY_MOVE(ProgramRun)
    ~ProgramRun() = default;

    // Looked up by id on each call, so nothing is cached between saves. The object belongs to this
    // run's context and must not be used after the run ends; callers carry the id across runs
    // instead.
    model::Document *document() const { return context.firstWithId<model::Document>(id); }

    QUuid id;
    // Declared ahead of everything that points to it. Members are destroyed in reverse order, so
    // the window goes first, then the store and the managers, and the context last, while a save
    // flushed by the closing window can still reach it.
    model::ModelContext context;
    lifecycle::DocumentManager documentManager;
    lifecycle::AutosaveManager autosave;
    model::DocumentStore documentStore;
    // Closed first, which flushes its pending save.
    std::unique_ptr<StandaloneDocumentView> window;
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row and reads its values with
// QFETCH. Each test builds its own surroundings, so none depends on what another left behind.
class ScreenPageTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. Test mode keeps standard paths away from the user's own
    // files, and removing the variable stops a host configured on the developer's machine from
    // leaking in. Tests that want a collaboration host bring one with ScopedCollabHost.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv(editor::CollabServerAPI::hostEnvironmentVariable);
    }
    void standaloneWindow_endToEnd();
    void oneDocumentInTwoWindows_bothTextsReachBothPagesAndTheStore_data();
    void oneDocumentInTwoWindows_bothTextsReachBothPagesAndTheStore();
    void unreachableCollaborationHost_showsSavedCopyUntilTheRoomAnswers();
    void unreachableCollaborationHost_newDocumentIsEditedAcrossRestartsAndMergedWithTheRoom_data();
    void unreachableCollaborationHost_newDocumentIsEditedAcrossRestartsAndMergedWithTheRoom();
    void restoredBackup_openEditorsShowItAndTheStoreKeepsIt_data();
    void restoredBackup_openEditorsShowItAndTheStoreKeepsIt();
    void highlightPalette_opensAtEveryWidthAndColoursTheSelection_data();
    void highlightPalette_opensAtEveryWidthAndColoursTheSelection();
};

// Follows one document through its life in a single test. The page is real and answers in real
// time, while the program's delays run on a manual scheduler, so the waits poll with qWaitFor and
// move the scheduler inside the poll where a delay has to pass.
void ScreenPageTest::standaloneWindow_endToEnd()
{
    // Declared before everything that may schedule work, so it is destroyed after all of it; the
    // scoped object then puts it in force for the rest of the test.
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::TaskStore taskStore;
    lifecycle::TaskReconciler reconciler;
    model::DocumentStore documentStore;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});

    taskStore.setModelContext(&s.context);
    // Gives the store its statuses under fresh ids; the counter numbers them 0, 1, 2 and so on, in
    // the order in which defaultStatuses lists them.
    int order = 0;
    for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
        s.context.insert(new model::StatusDefinition({.id = core::newUuid(),
                                                      .label = entry->label(),
                                                      .color = QStringLiteral("gray"),
                                                      .sortOrder = order++,
                                                      .isCompleted = entry->isCompleted()}));
    // The reconciler and autosave need each other: the reconciler is told about autosave here, and
    // autosave receives the reconciler in its configure call below. With nullptr there, as in the
    // other tests, a save would have no reconciler to hand task cards to.
    reconciler.setTaskStore(&taskStore);
    reconciler.setModelContext(&s.context);
    reconciler.setAutosaveManager(&s.autosave);
    s.autosave.configure(&s.documentManager, &reconciler);

    const QString stored = QStringLiteral("Stored words here");
    model::Document *document = s.addDocument(QStringLiteral("Stored words here"), stored, paragraphDoc(stored));
    taskStore.refresh();
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    // Refreshed after the document was added, so that the window finds it in the store when it
    // opens.
    documentStore.refresh();

    // The main window's cache exists; the document window must leave both of its slots alone.
    editor::webengine::EditorWebViewCache cache;
    // The pointer is kept for two comparisons: the window's page must be a different one, and at
    // the end the cache must still hand out this one.
    editor::EditorWebPage *preWarmed = cache.webView();
    QVERIFY(preWarmed);

    editor::ui::EditorEnvironment env = s.environment();
    // The window is deliberately given the cache. Leaving it out would make the checks on the
    // cache's slots pass without proving anything.
    env.editorWebViewCache = &cache;
    env.spellChecker = &spelling;

    // Each call builds a new window on the same document and environment, as closing and reopening
    // it would.
    auto open = [&] {
        auto view = std::make_unique<StandaloneDocumentView>(env, &documentStore, document->id());
        view->resize(900, 700);
        view->show();
        return view;
    };
    // Hides the shared waitReady inside this test, because here the detail view itself may come
    // and go. The view is asked for again on each poll: it is null while the placeholder shows,
    // and a restored document may bring a new one.
    auto waitReady = [&](StandaloneDocumentView *view) {
        return QTest::qWaitFor(
            [&] {
                editor::ui::DocumentDetailView *detail = view->detailView();
                if (!detail)
                    return false;
                // The short delay after "ready" runs on the test's timers.
                if (detail->host()->bridge()->coordinator()->isEditorReady())
                    scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
                return detail->isEditorReady();
            },
            30000);
    };
    auto shownText = [](StandaloneDocumentView *view) {
        return evaluate(view->detailView()->webView(), QStringLiteral("document.querySelector('.tiptap').innerText"))
            .toString();
    };

    // Opened on the stored document: its content shows.
    auto window = open();
    QCOMPARE(window->minimumSize(), QSize(600, 400));
    QVERIFY(!window->isShowingPlaceholder());
    QVERIFY(waitReady(window.get()));
    QVERIFY(window->detailView()->webView() != preWarmed);
    QVERIFY(shownText(window.get()).contains(stored));
    // Compares just the first 17 characters, the length of the stored text, so whatever the window
    // adds after the title does not matter here.
    QCOMPARE(window->titleText().left(stored.size()), stored);

    // Typing text and a task card reaches the stored document and makes the task record.
    editor::EditorWebPage *page = window->detailView()->webView();
    // The three steps build on one another: the text goes to the end of the document, the card is
    // inserted, and execCommand then writes at the page's selection. That relies on insertTaskCard
    // leaving the caret in the card's title, which the task record's title later confirms.
    typeAtEnd(page, QStringLiteral(" and typed more"));
    evaluate(page, QStringLiteral("editorBridge.insertTaskCard()"));
    evaluate(page, QStringLiteral("document.execCommand('insertText', false, 'Buy milk')"));
    // Collects the matches instead of stopping at the first, so the size comparison also fails
    // when a card has produced two records. Both the source document and the title must match.
    auto taskRecords = [&] {
        QList<model::TolvuTask *> found;
        for (model::TolvuTask *task : s.context.all<model::TolvuTask>()) {
            if (task->sourceDocumentId() == document->id() && task->title() == u"Buy milk")
                found.append(task);
        }
        return found;
    };
    // All four conditions sit in one predicate because they come true at different moments: the
    // page reports text in real time, whereas the record and the save also need the scheduler to
    // move, 600 ms per poll.
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(600);
            return document->plainText().contains(QStringLiteral("and typed more")) &&
                   document->plainText().contains(QStringLiteral("Buy milk")) && taskRecords().size() == 1 &&
                   !s.autosave.hasPendingSave(document->id());
        },
        30000));
    QVERIFY(document->content()->contains("taskCard"));
    // Six words of text, "Stored words here and typed more", and two in the card, "Buy milk", so a
    // card's title counts towards the total.
    QCOMPARE(window->detailView()->wordCount(), 8);

    // Reopening shows what was typed.
    // Let go once the page has handed over what it held.
    window.reset();
    QVERIFY(QTest::qWaitFor([&] { return !s.autosave.isEditing(document->id()); }, 20000));
    window = open();
    QVERIFY(waitReady(window.get()));
    QVERIFY(QTest::qWaitFor([&] { return shownText(window.get()).contains(QStringLiteral("Buy milk")); }, 20000));
    QVERIFY(shownText(window.get()).contains(QStringLiteral("and typed more")));
    // Loading a stored card again must find the existing record and not add a second one.
    QCOMPARE(taskRecords().size(), 1);

    // Trashed: the placeholder; restored: the editor again.
    s.documentManager.moveToTrash(document);
    // The window follows the document store, which learns of the trashing through this refresh.
    // The checks come straight after it without a wait, so the switch to the placeholder has to be
    // finished when refresh returns.
    documentStore.refresh();
    QVERIFY(window->isShowingPlaceholder());
    QCOMPARE(window->titleText(), StandaloneDocumentView::notFoundTitle);
    QVERIFY(QTest::qWaitFor([&] { return !s.autosave.isEditing(document->id()); }, 20000));
    s.documentManager.restoreFromTrash(document);
    documentStore.refresh();
    QVERIFY(!window->isShowingPlaceholder());
    // The editor is loaded again after the restore, so readiness and content are waited for as on
    // a first opening.
    QVERIFY(waitReady(window.get()));
    QVERIFY(QTest::qWaitFor([&] { return shownText(window.get()).contains(QStringLiteral("Buy milk")); }, 20000));

    // Ctrl+B typed into the page goes through the editor's shortcuts to the page.
    window->activateWindow();
    // Qt gives keyboard focus to a widget only in the active window; without this wait focusWidget
    // could still be null.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->detailView()->webView()->widget()->setFocus();
    // A web view passes its focus to an inner widget, so the key is sent to whichever widget
    // really has the focus, after checking that it lies inside this window's editor.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && window->detailView()->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_B, Qt::ControlModifier);
    // The page reports the bold mark at the caret.
    QVERIFY(QTest::qWaitFor([&] { return window->detailView()->editorState().isBold; }, 20000));

    window.reset();
    // Checked after the window is gone, since closing is when a page could be parked: the first
    // slot still holds the same page, and the parking slot has neither page nor document id.
    QCOMPARE(cache.webView(), preWarmed);
    QVERIFY(!cache.parkedWebView());
    QVERIFY(!cache.parkedDocumentId());
}

void ScreenPageTest::oneDocumentInTwoWindows_bothTextsReachBothPagesAndTheStore_data()
{
    QTest::addColumn<bool>("waitBetween");
    // With the wait, the second text is typed on a page that already shows the first. Without it,
    // the two edits may cross on their way, and both pages must still arrive at the same result.
    QTest::newRow("window first, then main") << true;
    QTest::newRow("both at once") << false;
}

// No collaboration host is set, so the relay is the one link between the two pages. The test
// checks the pages first and then the store, because a correct display does not prove that the
// last save holds both texts.
void ScreenPageTest::oneDocumentInTwoWindows_bothTextsReachBothPagesAndTheStore()
{
    QFETCH(bool, waitBetween);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::DocumentStore documentStore;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});
    editor::LocalRoomRelay relay;
    editor::webengine::EditorWebViewCache cache;

    const QString stored = QStringLiteral("Stored words here");
    model::Document *document = s.addDocument(stored, stored, paragraphDoc(stored));
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();

    editor::ui::EditorEnvironment env = s.environment();
    env.spellChecker = &spelling;
    env.localRoomRelay = &relay;
    // A copy that differs in one field: the main view gets the cache and the stand-alone window
    // does not. Both keep the same relay pointer, which is what lets their pages meet.
    editor::ui::EditorEnvironment mainEnv = env;
    mainEnv.editorWebViewCache = &cache;

    // The main window's editor, then File › Open in New Window.
    QWidget mainWindow;
    // Owned by mainWindow as its child. mainWindow is declared after the relay and the cache, so
    // the view is gone before either of them is destroyed.
    auto *main = new editor::ui::DocumentDetailView(mainEnv, document->id(), &mainWindow);
    main->resize(900, 700);
    mainWindow.resize(900, 700);
    mainWindow.show();
    QVERIFY(waitReady(scheduler, main));
    auto window = std::make_unique<StandaloneDocumentView>(env, &documentStore, document->id());
    window->resize(900, 700);
    window->show();
    QVERIFY(window->detailView());
    QVERIFY(waitReady(scheduler, window->detailView()));
    editor::EditorWebPage *mainPage = main->webView();
    editor::EditorWebPage *windowPage = window->detailView()->webView();
    // Both pages must have joined the document's room, in the order in which they were opened,
    // before any typing; otherwise a text missing later could not be told from a page that never
    // joined.
    QCOMPARE(relay.pages(document->id()), (QList<editor::EditorWebPage *>{mainPage, windowPage}));
    QVERIFY(QTest::qWaitFor([&] { return visibleText(windowPage).contains(stored); }, 20000));

    typeAtEnd(windowPage, QStringLiteral(" Awindow"));
    if (waitBetween)
        QVERIFY(QTest::qWaitFor([&] { return visibleText(mainPage).contains(u"Awindow"); }, 20000));
    typeAtEnd(mainPage, QStringLiteral(" Bmain"));

    // The count of the stored text matters as much as the two additions. Two Yjs histories started
    // separately from the same content would merge into that content twice, and contains alone
    // would not notice.
    const auto hasBoth = [](const QString &text) {
        return text.contains(u"Awindow") && text.contains(u"Bmain") && text.count(u"Stored words here") == 1;
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return hasBoth(visibleText(mainPage)) && hasBoth(visibleText(windowPage)); }, 20000));
    // hasBoth ignores the order of the two additions; equality demands that both pages settled on
    // the same one.
    QCOMPARE(visibleText(mainPage), visibleText(windowPage));
    // Every change goes through autosave's delay; the last one saved holds both texts.
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            return hasBoth(document->plainText()) && !s.autosave.hasPendingSave(document->id());
        },
        20000));
    // The plain text and the document's JSON are separate fields, so the JSON is checked for both
    // texts as well.
    QVERIFY(document->content()->contains("Awindow") && document->content()->contains("Bmain"));

    // Closing the window keeps both texts in the main window and in the store.
    // The window's page goes once it has handed over what it held.
    window.reset();
    // The page outlives its window for a moment. Typing before it has left the room would not show
    // that the main window carries on alone.
    QVERIFY(QTest::qWaitFor(
        [&] { return relay.pages(document->id()) == QList<editor::EditorWebPage *>{mainPage}; }, 20000));
    typeAtEnd(mainPage, QStringLiteral(" Cafter"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            return hasBoth(document->plainText()) && document->plainText().contains(u"Cafter") &&
                   !s.autosave.hasPendingSave(document->id());
        },
        20000));
}

void ScreenPageTest::unreachableCollaborationHost_showsSavedCopyUntilTheRoomAnswers()
{
#if !defined(TOLVU_COLLAB_SERVER)
    // Reported as skipped and not as passed, since without the server the rest of the body is not
    // even compiled.
    QSKIP("node is needed for the collaboration server");
#else
    // The port must be free twice: now, so that nobody answers, and later, when the server starts
    // on this same number. The address given to the page therefore stays valid throughout.
    const int port = unusedPort();
    QVERIFY(port > 0);
    ScopedCollabHost host(QStringLiteral("127.0.0.1:%1").arg(port));
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::DocumentStore documentStore;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});

    const QString stored = QStringLiteral("Saved words here");
    // Kept to prove below that showing the saved copy writes nothing back. Even a reformatting of
    // the same text by the page would change these bytes.
    const QByteArray storedJson = paragraphDoc(stored);
    model::Document *document = s.addDocument(stored, stored, storedJson);
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    editor::ui::EditorEnvironment env = s.environment();
    env.spellChecker = &spelling;

    StandaloneDocumentView window(env, &documentStore, document->id());
    window.resize(900, 700);
    window.show();
    editor::ui::DocumentDetailView *detail = window.detailView();
    QVERIFY(detail);
    editor::ui::EditorHostView *hostView = detail->host();
    // The page must have taken on the document before the saved-copy delay is moved, so that the
    // step below measures the wait for the room and not the loading of the page.
    QVERIFY(QTest::qWaitFor(
        [&] { return hostView->bridge()->coordinator()->currentDocumentId() == document->id(); }, 30000));
    // Nobody answers: the placeholder stays until the delay has passed.
    QVERIFY(hostView->isSkeletonShown());
    QVERIFY(!hostView->connectionStatusBadge()->isVisible());
    scheduler.advance(editor::ui::EditorHostView::savedCopyDelayMs);
    QVERIFY(QTest::qWaitFor([&] { return hostView->isShowingSavedCopy(); }, 20000));
    QVERIFY(waitReady(scheduler, detail));
    QVERIFY(hostView->connectionStatusBadge()->isVisible());
    QCOMPARE(hostView->connectionStatusBadge()->text(),
             QStringLiteral("Can't reach the collaboration server; showing the saved copy"));
    QVERIFY(!hostView->toolbar()->isVisible());
    editor::EditorWebPage *page = detail->webView();
    QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(stored); }, 20000));
    QVERIFY(!isVisibleEditorEditable(page));
    // Typing is attempted on purpose. The text must neither appear in the page nor reach the
    // store, which a check of the editable flag alone would not show.
    typeAtEnd(page, QStringLiteral(" nottyped"));
    QVERIFY(!visibleText(page).contains(u"nottyped"));
    QCOMPARE(document->content(), std::optional<QByteArray>(storedJson));

    // The server starts listening: the room's editor takes over, editable, with the stored text.
    testsupport::CollabServerProcess server;
    server.start(port);
    // Another program may have taken the port in the meantime; then this comparison fails at once
    // instead of the next wait running out.
    QCOMPARE(server.port(), port);
    // Waits in real time without moving the scheduler, so the switch to the room has to follow
    // from the connection itself.
    QVERIFY(QTest::qWaitFor([&] { return !hostView->isShowingSavedCopy(); }, 30000));
    QVERIFY(!hostView->connectionStatusBadge()->isVisible());
    QVERIFY(hostView->toolbar()->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return isVisibleEditorEditable(page); }, 20000));
    // Exactly one occurrence: the room must take over from the saved copy, not add its text to it.
    QCOMPARE(visibleText(page).count(stored), 1);
    typeAtEnd(page, QStringLiteral(" typedlive"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            return document->plainText().contains(u"typedlive") && document->plainText().count(stored) == 1 &&
                   !s.autosave.hasPendingSave(document->id());
        },
        20000));
#endif
}

void ScreenPageTest::unreachableCollaborationHost_newDocumentIsEditedAcrossRestartsAndMergedWithTheRoom_data()
{
    QTest::addColumn<bool>("longDocument");
    QTest::newRow("new document") << false;
    // A long document's posts carry the updates since the last post, which the store appends to its history.
    QTest::newRow("long document, its history from the room") << true;
}

// Runs the program twice on one store file and then lets the room answer. Text typed in the first
// run, text typed in the second and text from another client must each end up exactly once in the
// page, in the room and in the store. Any of them twice would mean a history had been started anew
// instead of continued.
void ScreenPageTest::unreachableCollaborationHost_newDocumentIsEditedAcrossRestartsAndMergedWithTheRoom()
{
#if !defined(TOLVU_COLLAB_SERVER)
    QSKIP("node is needed for the collaboration server");
#else
    QFETCH(bool, longDocument);
    const int port = unusedPort();
    QVERIFY(port > 0);
    const QString hostName = QStringLiteral("127.0.0.1:%1").arg(port);
    ScopedCollabHost host(hostName);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});
    // Created while nothing answers: no content and no history yet. The long one was written without a
    // host: it takes its history from the room the first time.
    QStringList paragraphs;
    // The flag is part of the loop condition, so the list stays empty for the new document. Each
    // paragraph is its sentence twice over, about 190 characters, which makes well over 200,000
    // characters for the 1200 paragraphs.
    for (int i = 0; longDocument && i < 1200; ++i)
        paragraphs << QStringLiteral("Paragraph %1 of a long document, written out at some length so that it weighs "
                                     "what long ones do.").arg(i).repeated(2);
    // Just the id is kept. The object belongs to the fixture's context, while each run opens the
    // file through a context of its own and finds its own object by that id.
    const QUuid id = longDocument ? s.addDocument(QStringLiteral("Paragraph 0"), paragraphs.join(u'\n'),
                                                  paragraphsDoc(paragraphs))->id()
                                  : s.addDocument(QString())->id();

    // Text in the document is not enough: the pending save must be gone too, since the next start
    // reads the file and not this run's memory.
    const auto savedWith = [&](ProgramRun &run, const QString &text) {
        return QTest::qWaitFor(
            [&] {
                scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
                return run.document()->plainText().contains(text) && !run.autosave.hasPendingSave(id);
            },
            20000);
    };
    // True when the page can be edited and there is no sign of a missing host: no saved copy, no
    // badge, and the toolbar in place. This is the opposite of a document without history of its
    // own, which falls back to the read-only copy after the same delay.
    const auto editableAtOnce = [&](ProgramRun &run) {
        editor::ui::DocumentDetailView *detail = run.window->detailView();
        if (!detail || !waitReady(scheduler, detail))
            return false;
        editor::ui::EditorHostView *hostView = detail->host();
        // The room's delay passes without a saved copy: the page edits its own history.
        scheduler.advance(editor::ui::EditorHostView::savedCopyDelayMs);
        // The value is of no interest. The round trip gives the page time to handle what the delay
        // set off, and processEvents delivers its reply, so a late switch to the saved copy would
        // be seen by the checks below.
        evaluate(detail->webView(), QStringLiteral("0"));
        QCoreApplication::processEvents();
        return isVisibleEditorEditable(detail->webView()) && !hostView->isShowingSavedCopy() &&
               !hostView->connectionStatusBadge()->isVisible() && hostView->toolbar()->isVisible();
    };

    {
        // The long document needs a room in its first run. The room is declared before the run, so
        // the window closes while the server is still up; both are gone at the end of the block,
        // which leaves the second start without a host and the port free.
        std::optional<testsupport::CollabServerProcess> room;
        if (longDocument) {
            room.emplace();
            room->start(port);
        }
        ProgramRun first(s, id, &spelling);
        QVERIFY(editableAtOnce(first));
        typeAtEnd(first.window->detailView()->webView(), QStringLiteral("Offlinefirst"));
        QVERIFY(savedWith(first, QStringLiteral("Offlinefirst")));
        // The new document was stored with no title and takes its first text as one. The long
        // document already has a title, so the typed text does not show there.
        if (!longDocument)
            QCOMPARE(first.document()->title(), QStringLiteral("Offlinefirst"));
        QVERIFY(first.document()->yjsState());
        // The two rows must store their history in different forms: framed for the long document,
        // whose updates are appended, and unframed for the short one. The row's own flag is the
        // expected value.
        QCOMPARE(model::yjshistory::isFramed(*first.document()->yjsState()), longDocument);
    }

    // The program starts again, still without the server: the page goes on from the stored history.
    ProgramRun second(s, id, &spelling);
    QVERIFY(editableAtOnce(second));
    editor::EditorWebPage *page = second.window->detailView()->webView();
    QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(u"Offlinefirst"); }, 20000));
    typeAtEnd(page, QStringLiteral(" Offlinesecond"));
    QVERIFY(savedWith(second, QStringLiteral("Offlinesecond")));

    // The server starts listening, and another client writes into the room meanwhile.
    testsupport::CollabServerProcess server;
    server.start(port);
    QCOMPARE(server.port(), port);
    testsupport::YjsClientProcess other;
    // The other client joins under the same room name as the page. With a different prefix or id
    // form it would sit alone in a room of its own, and the waits below would run out.
    other.start(hostName, QStringLiteral("doc-") + core::uuidText(id), QStringLiteral("Fromelsewhere"));
    // Takes an optional because the other client may not have reported any text yet, which counts
    // as not there; a plain QString converts to it. Counting to exactly one catches text that was
    // lost and text that was merged in twice.
    const auto eachOnce = [](const std::optional<QString> &text) {
        return text && text->count(u"Offlinefirst") == 1 && text->count(u"Offlinesecond") == 1 &&
               text->count(u"Fromelsewhere") == 1;
    };
    // Both directions are checked: the page must receive the other client's text, and the room
    // must receive what was typed while nobody answered.
    QVERIFY(QTest::qWaitFor([&] { return eachOnce(visibleText(page)); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return eachOnce(other.roomText()); }, 30000));
    QVERIFY(savedWith(second, QStringLiteral("Fromelsewhere")));
    // savedWith looked for the newest text alone; this confirms that the two earlier ones survived
    // in the same save.
    QVERIFY(eachOnce(second.document()->plainText()));
    QVERIFY(isVisibleEditorEditable(page));

    // A second context opened on the file sees what was really written, whereas the run's own
    // context could still show values that exist only in memory.
    model::ModelContext reader;
    QVERIFY(reader.open(s.storePath()));
    const model::Document *stored = reader.firstWithId<model::Document>(id);
    QVERIFY(stored);
    QVERIFY(eachOnce(stored->plainText()));
    QVERIFY(stored->content()->contains("Fromelsewhere"));
    QVERIFY(stored->yjsState());
#endif
}

void ScreenPageTest::restoredBackup_openEditorsShowItAndTheStoreKeepsIt_data()
{
    QTest::addColumn<bool>("secondWindow");
    QTest::addColumn<bool>("serverRoom");
    // The rows combine the number of windows with the kind of room. Those with a server room are
    // compiled in only where the server can be started.
    QTest::newRow("main window") << false << false;
    QTest::newRow("main and document window sharing a room") << true << false;
#if defined(TOLVU_COLLAB_SERVER)
    QTest::newRow("main window in a server room") << false << true;
    QTest::newRow("main and document window in a server room") << true << true;
#endif
}

// Restoring a backup has two opponents: the open pages, which still hold the newer text, and an
// edit waiting to be saved. The test makes sure that both are present at the moment of the restore
// and that neither writes the old text back afterwards.
void ScreenPageTest::restoredBackup_openEditorsShowItAndTheStoreKeepsIt()
{
    QFETCH(bool, secondWindow);
    QFETCH(bool, serverRoom);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
#if defined(TOLVU_COLLAB_SERVER)
    testsupport::CollabServerProcess server;
    std::optional<ScopedCollabHost> host;
    // The host is set after the start because the port is read from the running server. Without a
    // server room the optional stays empty, and the windows are joined by the relay alone.
    if (serverRoom) {
        server.start();
        host.emplace(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
#endif
    screenfixture::Surroundings s;
    s.autosave.configure(&s.documentManager, nullptr);
    model::DocumentStore documentStore;
    editor::LocalRoomRelay relay;
    editor::webengine::EditorWebViewCache cache;
    // As the application does: a replaced document's server room is reset.
    editor::ServerRoomResets resets;
    // Connected before any window opens, so that no replacement can be announced without the
    // server room being told.
    QObject::connect(&s.documentManager, &lifecycle::DocumentManager::documentContentReplaced, &resets,
                     &editor::ServerRoomResets::contentReplaced);

    // The backup holds one text; the document has moved on since.
    const QString backedUp = QStringLiteral("Backed up words");
    // The order makes the case: the backup is taken while the document holds the old text, and the
    // document is then changed and saved, so that restoring has something to undo.
    model::Document *document = s.addDocument(backedUp, backedUp, paragraphDoc(backedUp));
    QTemporaryDir folder;
    lifecycle::LocalBackupService backups(folder.path());
    backups.setModelContext(&s.context);
    QVERIFY(backups.createBackup());
    const QList<lifecycle::BackupInfo> listed = backups.listBackups();
    QCOMPARE(listed.size(), 1);
    const QString newer = QStringLiteral("Newer words");
    // Written straight to the model without an editor, so the content, plain text and title all
    // have to be set here to agree with one another.
    document->setContent(paragraphDoc(newer));
    document->setPlainText(newer);
    document->setTitle(newer);
    QVERIFY(s.context.save());
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();

    editor::ui::EditorEnvironment env = s.environment();
    env.localRoomRelay = &relay;
    env.serverRoomResets = &resets;
    editor::ui::EditorEnvironment mainEnv = env;
    mainEnv.editorWebViewCache = &cache;
    QWidget mainWindow;
    auto *main = new editor::ui::DocumentDetailView(mainEnv, document->id(), &mainWindow);
    main->resize(900, 700);
    mainWindow.resize(900, 700);
    mainWindow.show();
    QVERIFY(waitReady(scheduler, main));
    QList<editor::EditorWebPage *> pages{main->webView()};
    std::unique_ptr<StandaloneDocumentView> window;
    if (secondWindow) {
        window = std::make_unique<StandaloneDocumentView>(env, &documentStore, document->id());
        window->resize(900, 700);
        window->show();
        QVERIFY(window->detailView());
        QVERIFY(waitReady(scheduler, window->detailView()));
        pages.append(window->detailView()->webView());
        // In a server room the pages meet on the server and must not join the relay as well, so
        // its list is empty. Otherwise it holds both pages, main window first.
        QCOMPARE(relay.pages(document->id()), serverRoom ? QList<editor::EditorWebPage *>() : pages);
    }
    // Exact equality, not contains: leftovers of the newer text beside the restored one must fail.
    const auto allShow = [&](const QString &text) {
        return std::all_of(pages.begin(), pages.end(),
                           [&](editor::EditorWebPage *page) { return visibleText(page) == text; });
    };
    QVERIFY(QTest::qWaitFor([&] { return allShow(newer); }, 20000));

    // Typed and not yet saved when the backup is restored.
    typeAtEnd(pages.last(), QStringLiteral(" typed"));
    // The other window's page may pass the keys on before the typing page reports them: wait for the edit.
    QVERIFY(QTest::qWaitFor([&] { return document->plainText() == newer + QStringLiteral(" typed"); }, 20000));
    // The scheduler is not moved between typing and restoring, so the save's delay cannot run out,
    // and the edit is certain to be pending when the backup comes in.
    QVERIFY(QTest::qWaitFor([&] { return s.autosave.hasPendingSave(document->id()); }, 20000));
    QList<QUuid> replaced;
    // The service fills the list with the ids it replaced, and passing them to announceRefresh is
    // what tells the open editors. The restore alone changes the store, not the pages.
    QVERIFY(backups.restoreBackup(listed.first(), &replaced));
    s.documentManager.announceRefresh(replaced);
    // The waiting save must have been dropped. Had it stayed, the next autosave would put "Newer
    // words typed" over the restored text.
    QVERIFY(!s.autosave.hasPendingSave(document->id()));

    // Every page shows the restored text, and after the autosave delays the store still holds it.
    QVERIFY(QTest::qWaitFor([&] { return allShow(backedUp); }, 20000));
    // Each round gives the page 100 ms of real time to report something and then moves the
    // scheduler by autosave's longest delay, so a stale report would have been saved by the end of
    // the five rounds.
    for (int round = 0; round < 5; ++round) {
        QTest::qWait(100);
        scheduler.advance(lifecycle::AutosaveManager::maxSaveDelayMs);
    }
    QVERIFY(allShow(backedUp));
    QCOMPARE(document->plainText(), backedUp);
    QVERIFY(resets.isIdle());
    // The page's first report after the reload puts its own form of the restored content in the store.
    QVERIFY(document->content()->contains(backedUp.toUtf8()) && !document->content()->contains("typed"));
    {
        // The block closes this reader before the editing below goes on. It confirms the restored
        // text in the file itself, with the same content as the object in memory.
        model::ModelContext reader;
        QVERIFY(reader.open(s.storePath()));
        const model::Document *stored = reader.firstWithId<model::Document>(document->id());
        QVERIFY(stored);
        QCOMPARE(stored->plainText(), backedUp);
        QCOMPARE(stored->content(), document->content());
    }

    // The editors keep working: a new edit reaches every page and the store.
    typeAtEnd(pages.first(), QStringLiteral(" again"));
    const QString edited = backedUp + QStringLiteral(" again");
    QVERIFY(QTest::qWaitFor([&] { return allShow(edited); }, 20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            return document->plainText() == edited && !s.autosave.hasPendingSave(document->id());
        },
        20000));

    // A window opened afterwards gets the same text from the room (or from the local room).
    auto late = std::make_unique<StandaloneDocumentView>(env, &documentStore, document->id());
    late->resize(900, 700);
    late->show();
    QVERIFY(late->detailView());
    QVERIFY(waitReady(scheduler, late->detailView()));
    QVERIFY(QTest::qWaitFor([&] { return visibleText(late->detailView()->webView()) == edited; }, 20000));
}

void ScreenPageTest::highlightPalette_opensAtEveryWidthAndColoursTheSelection_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("fromShortcut");
    // The editor's column in a narrow main window, the smallest document window, a 1200-point one.
    for (const int width : {440, 600, 1200}) {
        QTest::addRow("%d points, toolbar button", width) << width << false;
        QTest::addRow("%d points, Ctrl+Shift+H", width) << width << true;
    }
}

// Layout motions and the colours' appearance are stepped by hand, frame by frame, so the checks
// along the way do not depend on how fast the machine draws.
void ScreenPageTest::highlightPalette_opensAtEveryWidthAndColoursTheSelection()
{
    QFETCH(int, width);
    QFETCH(bool, fromShortcut);
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});
    using T = editor::EditorTool;
    // Fixes the toolbar's contents, so the widths below do not depend on the default set: ten
    // tools in three groups, with a separator before each group but the first, which makes 12
    // entries.
    QList<editor::ToolbarEntry> layout;
    for (const QList<T> &group : QList<QList<T>>{{T::Title, T::Heading, T::Body},
                                                 {T::Bold, T::Italic},
                                                 {T::BulletList, T::TaskCard, T::Table, T::PromptSnippet, T::Highlight}}) {
        if (!layout.isEmpty())
            layout.append(editor::ToolbarEntry::separator());
        for (T tool : group)
            layout.append(editor::ToolbarEntry::tool(tool));
    }
    s.toolbarConfiguration.setVisibleItems(layout);

    // The selection script below uses offsets 5 and 16 into this text: "Mark " takes 0 to 4, and
    // "these words" the 11 characters from 5 to 15. Changing the text means changing the offsets
    // too.
    const QString stored = QStringLiteral("Mark these words please");
    model::Document *document = s.addDocument(stored, stored, paragraphDoc(stored));
    editor::ui::EditorEnvironment env = s.environment();
    env.spellChecker = &spelling;
    // A plain widget holds the detail view because the stand-alone window has a minimum width of
    // 600, which would rule out the 440-point rows.
    QWidget window;
    window.resize(width, 600);
    auto *detail = new editor::ui::DocumentDetailView(env, document->id(), &window);
    detail->resize(width, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(waitReady(scheduler, detail));
    editor::EditorWebPage *page = detail->webView();
    QVERIFY(QTest::qWaitFor([&] { return visibleText(page).contains(stored); }, 20000));
    editor::ui::EditorToolbar *toolbar = detail->host()->toolbar();
    QVERIFY(toolbar->isVisible());
    // Remembered so that the end of the test can tell whether the groups folded away for the
    // palette have all come back.
    const int shownBefore = toolbar->shownGroupCount();

    // "these words" selected in the page.
    evaluate(page, QStringLiteral("(() => { const e = document.querySelector('.tiptap'); e.focus();"
                                  " const t = e.querySelector('p').firstChild; const r = document.createRange();"
                                  " r.setStart(t, 5); r.setEnd(t, 16); const s = window.getSelection();"
                                  " s.removeAllRanges(); s.addRange(r); })()"));
    // Advancing by 0 runs what is already due without letting time pass, so waiting for the page
    // does not push the motions forward.
    const auto settle = [&](const std::function<bool()> &done) {
        return QTest::qWaitFor(
            [&] {
                scheduler.advance(0);
                return done();
            },
            20000);
    };

    // The palette's capsule, drawn whole inside the toolbar, which stays clear of the screen's buttons.
    auto *palette = toolbar->findChild<QWidget *>(QStringLiteral("highlightPalette"));
    QVERIFY(palette);
    const auto paletteShownWhole = [&] {
        // The palette's geometry is in the toolbar's coordinates and the limits are in the host's,
        // hence the mapping. It must lie wholly inside the toolbar and end more than 80 points
        // before the right edge of the view.
        const QRect inHost(toolbar->mapTo(detail->host(), palette->geometry().topLeft()), palette->size());
        return palette->isVisible() && toolbar->rect().contains(palette->geometry()) &&
               inHost.right() < detail->width() - 80 && inHost.left() >= 0;
    };
    QVERIFY(!palette->isVisible());

    auto *highlight = toolbar->findChild<QToolButton *>(QStringLiteral("tool-highlight"));
    QVERIFY(highlight);
    // Motions of the layout (groups folding to make room) are held and moved with the test's clock.
    const theme::ui::MotionProbe probe;
    // There are three ways in, and the width decides between the last two: a visible button is
    // clicked, a folded one is triggered through its menu entry. The shortcut needs the page to
    // have the focus first.
    if (fromShortcut) {
        detail->webView()->widget()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    } else if (highlight->isVisible()) {
        QTest::mouseClick(highlight, Qt::LeftButton);
    } else {
        // Folded into the overflow menu at this width.
        QMenu *menu = toolbar->findChild<QToolButton *>(QStringLiteral("overflowMenu"))->menu();
        QAction *item = menu->findChild<QAction *>(QStringLiteral("tool-highlight"));
        QVERIFY(item);
        item->trigger();
    }
    // True before any frame has run: the request takes effect at once, and only the drawing takes
    // time.
    QVERIFY(toolbar->highlightPalette()->showColorPicker());

    // The colours come one by one, each growing in over frames of its own.
    QList<double> firstSwatch;
    int lastCount = 0;
    // Goes through 61 frames, from 0 to 600 ms. Running motions are set to the loop's time, capped
    // at their own duration, so a motion of 200 ms stands at its end from the frame at 200 on.
    // Finished or vanished motions are skipped.
    for (int ms = 0; ms <= 600; ms += 10) {
        scheduler.advance(ms == 0 ? 0 : 10);
        for (const theme::ui::MotionProbe::Started &started : probe.started()) {
            if (started.motion && started.motion->isRunning())
                started.motion->animation()->setCurrentTime(std::min(ms, started.durationMs));
        }
        const int count = toolbar->highlightPalette()->visibleColorCount();
        // The count may stand still between frames but must not drop, which would show as a colour
        // flickering away.
        QVERIFY2(count >= lastCount, "the colours only come");
        lastCount = count;
        firstSwatch.append(toolbar->paletteLook().swatches.constFirst());
        QVERIFY2(ms < 20 || palette->isVisible(), qPrintable(u"frame at %1 ms"_s.arg(ms)));
    }
    QCOMPARE(lastCount, 6);
    // At least one frame must catch the first colour part-way. A value that jumped from 0 to 1
    // would satisfy the final count but not this.
    QVERIFY(std::any_of(firstSwatch.cbegin(), firstSwatch.cend(), [](double v) { return v > 0.05 && v < 0.95; }));
    QVERIFY(paletteShownWhole());
    QCOMPARE(palette->width(), editor::HighlightPalette::width(6));
    // The group that holds the highlight tool stands beside it, unless the column is too narrow for both.
    QCOMPARE(highlight->isVisible(), toolbar->width() >= 32 + 160 + 16 + 156 + 16 + 32);
    QVERIFY(toolbar->geometry().right() < detail->width() - 80);

    // A colour highlights the selection with it.
    auto *green = toolbar->findChild<QAbstractButton *>(QStringLiteral("swatch-Green"));
    QVERIFY(green && green->isVisible());
    QTest::mouseClick(green, Qt::LeftButton);
    // The script returns the first mark's text and colour joined by a bar, or an empty string
    // while there is none, so the poll simply goes on. Comparing the text as well shows that the
    // whole selection lies in one mark; case is ignored because the hex digits may come back in
    // either.
    QVERIFY(settle([&] {
        return evaluate(page, QStringLiteral("(() => { const m = document.querySelector('.tiptap mark');"
                                             " return m ? m.textContent + '|' + m.getAttribute('data-color') : ''; })()"))
                   .toString()
                   .compare(u"these words|#86EFAC"_s, Qt::CaseInsensitive) == 0;
    }));
    // The way back: the page reports the colour at the selection, and the swatch is marked from
    // that state. It is therefore waited for before the swatches are checked.
    QVERIFY(settle([&] { return detail->editorState().highlightColor.value_or(QString()).toLower() == u"#86efac"; }));
    QVERIFY(green->property("selected").toBool());
    QVERIFY(!toolbar->findChild<QAbstractButton *>(QStringLiteral("swatch-Yellow"))->property("selected").toBool());

    // Ctrl+Shift+H folds it away again, and the toolbar comes back as it was.
    detail->webView()->widget()->setFocus();
    // The selection is highlighted by now, so the same shortcut that opened the palette takes the
    // highlight off again; the page's state is awaited before the folding is stepped.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(settle([&] { return !detail->editorState().isHighlight; }));
    // One second in steps of 10 ms, so that delays which start further delays get their turn.
    // Motions held by the probe do not end by themselves and are finished in the loop after this.
    for (int ms = 0; ms < 1000; ms += 10)
        scheduler.advance(10);
    for (const theme::ui::MotionProbe::Started &started : probe.started()) {
        if (started.motion)
            started.motion->finish();
    }
    QVERIFY(!toolbar->highlightPalette()->showColorPicker());
    QVERIFY(!palette->isVisible());
    QCOMPARE(toolbar->shownGroupCount(), shownBefore);
}

// Provides main with the application object the widgets need. The test class is declared in this
// source file, so moc's output has to be included after it.
QTEST_MAIN(ScreenPageTest)
#include "tst_screenpage.moc"
