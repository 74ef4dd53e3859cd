// Where the user meets the real editor page while something else is under way. A new document typed
// into as soon as its editor has the keyboard, before the page has drawn. One task card changed in
// two places at once: the task detail sheet changes the card's title or description while the user
// types into the same part in the editor (in the one editor, or in the other of two windows sharing
// the document), before the sheet's change has reached the page or after; both changes stand in the
// card and in the task record, also after a board drop of the task.
#include "realpage.h"
#include "screenfixture.h"
#include "../support/collabhost.h"

#include <editor/collabserverapi.h>
#include <lifecycle/autosavemanager.h>

#include <editor/localroomrelay.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/standalonedocumentview.h>
#include <editor/webengine/editorwebviewcache.h>
#include <lifecycle/taskextractor.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskdetailsheet.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using testsupport::ScopedCollabHost;
using testsupport::unusedPort;
using realpage::evaluate;
using realpage::visibleText;
using realpage::waitReady;

namespace {

const QUuid kTask = QUuid(u"5c3a9d1e-0b7f-4e26-9a41-2f8d6c0e7b13"_s);
const QString kTitle = u"Call Ana"_s;
const QString kDescription = u"Ask about paper"_s;

QJsonObject textRun(const QString &text) { return {{u"type"_s, u"text"_s}, {u"text"_s, text}}; }

QJsonObject part(const QString &type, const QString &text)
{
    return {{u"type"_s, type}, {u"content"_s, QJsonArray{textRun(text)}}};
}

// A paragraph and one task card.
QByteArray plan()
{
    const QJsonObject card{
        {u"type"_s, u"taskCard"_s},
        {u"attrs"_s, QJsonObject{{u"checked"_s, false}, {u"taskId"_s, core::uuidText(kTask)}}},
        {u"content"_s, QJsonArray{part(u"taskCardTitle"_s, kTitle), part(u"taskCardDescription"_s, kDescription)}},
    };
    const QJsonArray nodes{part(u"paragraph"_s, u"Plan"_s), card, QJsonObject{{u"type"_s, u"paragraph"_s}}};
    return QJsonDocument(QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, nodes}}).toJson(QJsonDocument::Compact);
}

// The card part's element in the page, by its class.
QString partSelector(bool title) { return title ? u".task-card-title"_s : u".task-card-description"_s; }

QString shownPart(editor::EditorWebPage *page, bool title)
{
    return evaluate(page, u"(() => { const e = document.querySelector('%1'); return e ? e.innerText : null })()"_s.arg(
                              partSelector(title)))
        .toString();
}

// Types at the end of the card part, as the keyboard's text input does.
void typeIntoPart(editor::EditorWebPage *page, bool title, const QString &text)
{
    evaluate(page, u"(() => { const p = document.querySelector('%1'); p.closest('.tiptap').focus();"
                   " const s = window.getSelection(); s.selectAllChildren(p); s.collapseToEnd();"
                   " return document.execCommand('insertText', false, '%2') })()"_s.arg(partSelector(title), text));
}

// The card as the stored content has it.
std::optional<lifecycle::ExtractedTask> storedCard(const model::Document *document)
{
    for (const lifecycle::ExtractedTask &card : lifecycle::TaskExtractor::extractTasks(document)) {
        if (card.taskId == kTask)
            return card;
    }
    return std::nullopt;
}

void addDefaultStatuses(model::ModelContext &context)
{
    int order = 0;
    for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
        context.insert(new model::StatusDefinition({.id = core::newUuid(),
                                                    .label = entry->label(),
                                                    .color = u"gray"_s,
                                                    .sortOrder = order++,
                                                    .isCompleted = entry->isCompleted()}));
}

// Holds the page's animation frames until releaseFrames: a page that has not drawn yet (the
// pre-warmed one, before its first frame) runs no frame callbacks for a while.
void holdFrames(editor::EditorWebPage *page)
{
    evaluate(page, QStringLiteral("(() => { window.heldFrames = [];"
                                  " window.requestAnimationFrame = f => window.heldFrames.push(f); return true })()"));
}

void releaseFrames(editor::EditorWebPage *page)
{
    evaluate(page, QStringLiteral("(() => { const held = window.heldFrames || []; window.heldFrames = [];"
                                  " held.forEach(f => f(performance.now())); return held.length })()"));
}

} // namespace

class PageMeetingsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanupTestCase() { m_editorPages.reset(); }
    void newDocument_keysTypedOnceTheEditorHasTheKeyboardAreKept_data();
    void newDocument_keysTypedOnceTheEditorHasTheKeyboardAreKept();
    void sheetAndEditorOnOneCard_bothChangesStand_data();
    void sheetAndEditorOnOneCard_bothChangesStand();
    void readOnlyPage_taskChangesStandAcrossARestart_data();
    void readOnlyPage_taskChangesStandAcrossARestart();

private:
    // The main window's editor pages, kept from row to row as the application keeps them: each row's
    // screen takes the page the last one parked.
    std::unique_ptr<editor::webengine::EditorWebViewCache> m_editorPages;
};

void PageMeetingsTest::newDocument_keysTypedOnceTheEditorHasTheKeyboardAreKept_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("first document after launch: the pre-warmed page") << u"pre-warmed"_s;
    QTest::newRow("later document: the same screen switches") << u"same screen"_s;
    QTest::newRow("later document: the parked page") << u"parked"_s;
}

void PageMeetingsTest::newDocument_keysTypedOnceTheEditorHasTheKeyboardAreKept()
{
    QFETCH(QString, page);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    editor::webengine::EditorWebViewCache cache;
    QVERIFY(QTest::qWaitFor([&] { return cache.isEditorLoaded(); }, 30000));
    editor::ui::EditorEnvironment env = s.environment();
    env.editorWebViewCache = &cache;

    // The main window: the keyboard is where "Create Document" was pressed.
    QWidget mainWindow;
    mainWindow.resize(900, 760);
    auto *list = new QLineEdit(&mainWindow);
    list->setGeometry(0, 0, 900, 40);
    mainWindow.show();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    list->setFocus();
    const auto openScreen = [&](const QUuid &id) {
        auto *detail = new editor::ui::DocumentDetailView(env, id, &mainWindow);
        detail->setGeometry(0, 60, 900, 700);
        detail->show();
        return detail;
    };

    editor::ui::DocumentDetailView *detail = nullptr;
    if (page == u"pre-warmed") {
        holdFrames(cache.webView());
    } else {
        model::Document *earlier = s.documentManager.createDocument(QStringLiteral("Untitled"));
        detail = openScreen(earlier->id());
        QVERIFY(waitReady(scheduler, detail));
        holdFrames(detail->webView());
        if (page == u"parked") {
            delete detail; // as the main window lets a screen go: its page is parked
            detail = nullptr;
            QVERIFY(cache.parkedWebView());
        }
        list->setFocus();
    }

    // "Create Document", then the keys at once: as soon as the editor has the keyboard.
    model::Document *created = s.documentManager.createDocument(QStringLiteral("Untitled"));
    if (detail)
        detail->setDocumentId(created->id());
    else
        detail = openScreen(created->id());
    detail->takeKeyboard();
    const auto editorHasKeyboard = [&] {
        const editor::EditorWebPage *shown = detail->webView();
        QWidget *focus = QApplication::focusWidget();
        return shown && shown->widget() && focus &&
               (focus == shown->widget() || shown->widget()->isAncestorOf(focus));
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (detail->host()->bridge()->coordinator()->isEditorReady())
                scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
            return editorHasKeyboard();
        },
        30000));
    const QString typed = QStringLiteral("Firstwords of the day");
    QTest::keyClicks(QApplication::focusWidget(), typed);

    QVERIFY(QTest::qWaitFor([&] { return visibleText(detail->webView()).contains(typed); }, 20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            return created->plainText() == typed && !s.autosave.hasPendingSave(created->id());
        },
        20000));
    QCOMPARE(visibleText(detail->webView()), typed);
    QCOMPARE(created->title(), typed);
    QCOMPARE(QString::fromUtf8(*created->content()).count(typed), 1);
    releaseFrames(detail->webView());
}

void PageMeetingsTest::sheetAndEditorOnOneCard_bothChangesStand_data()
{
    QTest::addColumn<bool>("title");
    QTest::addColumn<int>("typingAfterMs");
    QTest::addColumn<bool>("twoWindows");
    for (const bool title : {true, false}) {
        for (const int after : {0, 200, 1000}) {
            for (const bool two : {false, true}) {
                const QByteArray name = QByteArray(title ? "sheet title" : "sheet description") + ", typing " +
                                        QByteArray::number(after) + " ms after, " +
                                        (two ? "two windows" : "one editor");
                QTest::newRow(name.constData()) << title << after << two;
            }
        }
    }
}

void PageMeetingsTest::sheetAndEditorOnOneCard_bothChangesStand()
{
    QFETCH(bool, title);
    QFETCH(int, typingAfterMs);
    QFETCH(bool, twoWindows);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::TaskStore taskStore;
    model::DocumentStore documentStore;
    editor::LocalRoomRelay relay;

    taskStore.setModelContext(&s.context);
    int order = 0;
    for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
        s.context.insert(new model::StatusDefinition({.id = core::newUuid(),
                                                      .label = entry->label(),
                                                      .color = u"gray"_s,
                                                      .sortOrder = order++,
                                                      .isCompleted = entry->isCompleted()}));
    s.reconciler.setTaskStore(&taskStore);
    s.reconciler.setModelContext(&s.context);
    s.autosave.configure(&s.documentManager, &s.reconciler);
    model::Document *document = s.addDocument(u"Plan"_s, u"Plan"_s, plan());
    s.reconciler.reconcileTasks(document);
    taskStore.refresh();
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    model::TolvuTask *task = s.context.firstWithId<model::TolvuTask>(kTask);
    QVERIFY(task);
    const auto recordText = [&] { return title ? task->title() : task->body().value_or(QString()); };
    const auto storedText = [&]() -> std::optional<QString> {
        const std::optional<lifecycle::ExtractedTask> card = storedCard(document);
        if (!card)
            return std::nullopt;
        return title ? card->title : card->description;
    };
    const QString before = title ? kTitle : kDescription;
    QCOMPARE(recordText(), before);

    // The document open in an editor (and in a second window), the Tasks window's sheet beside it.
    editor::ui::EditorEnvironment env = s.environment();
    env.localRoomRelay = &relay;
    if (!m_editorPages)
        m_editorPages = std::make_unique<editor::webengine::EditorWebViewCache>();
    editor::ui::EditorEnvironment mainEnv = env;
    mainEnv.editorWebViewCache = m_editorPages.get();
    QWidget mainWindow;
    mainWindow.resize(900, 700);
    auto *main = new editor::ui::DocumentDetailView(mainEnv, document->id(), &mainWindow);
    main->resize(900, 700);
    mainWindow.show();
    QVERIFY(waitReady(scheduler, main));
    std::unique_ptr<editor::ui::StandaloneDocumentView> window;
    QList<editor::EditorWebPage *> pages{main->webView()};
    if (twoWindows) {
        window = std::make_unique<editor::ui::StandaloneDocumentView>(env, &documentStore, document->id());
        window->resize(900, 700);
        window->show();
        QVERIFY(window->detailView());
        QVERIFY(waitReady(scheduler, window->detailView()));
        pages.append(window->detailView()->webView());
    }
    for (editor::EditorWebPage *page : std::as_const(pages))
        QVERIFY(QTest::qWaitFor([&] { return shownPart(page, title) == before; }, 20000));
    // What opening the document started has run its course.
    scheduler.advance(lifecycle::AutosaveManager::maxSaveDelayMs);
    QVERIFY(!s.reconciler.hasPendingReconcile(document->id()));
    tasks::TaskDetailSheet sheet(task, &taskStore, &documentStore, &s.reconciler, &s.theme, nullptr);
    sheet.show();

    // The sheet's change, then the typing in the editor (in the other window when there are two).
    const QString fromSheet = u" fromsheet"_s;
    const QString fromEditor = u" fromeditor"_s;
    if (title) {
        sheet.titleField()->setFocus();
        sheet.titleField()->end(false);
        QTest::keyClicks(sheet.titleField(), fromSheet);
    } else {
        sheet.descriptionField()->setFocus();
        sheet.descriptionField()->moveCursor(QTextCursor::End);
        QTest::keyClicks(sheet.descriptionField(), fromSheet);
    }
    QCOMPARE(recordText(), before + fromSheet);
    scheduler.advance(typingAfterMs);
    if (typingAfterMs >= tasks::TaskDetailSheet::saveDebounceMs) {
        // By then the page shows the sheet's change.
        QVERIFY(QTest::qWaitFor([&] { return shownPart(pages.first(), title) == before + fromSheet; }, 20000));
    }
    editor::EditorWebPage *typedInto = pages.last();
    typeIntoPart(typedInto, title, fromEditor);

    const auto holdsBoth = [&](const std::optional<QString> &text) {
        return text && text->count(fromSheet) == 1 && text->count(fromEditor) == 1 && text->startsWith(before);
    };
    const auto settled = [&] {
        if (!holdsBoth(recordText()) || storedText() != recordText())
            return false;
        for (editor::EditorWebPage *page : std::as_const(pages)) {
            if (shownPart(page, title) != recordText())
                return false;
        }
        return !s.autosave.hasPendingSave(document->id()) && !s.reconciler.hasPendingReconcile(document->id()) &&
               !sheet.hasPendingSave();
    };
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     scheduler.advance(250);
                     return settled();
                 },
                 20000),
             qPrintable(u"record \"%1\", stored card \"%2\", page \"%3\""_s.arg(
                 recordText(), storedText().value_or(u"(none)"_s), shownPart(typedInto, title))));
    const QString both = recordText();
    QCOMPARE(title ? sheet.titleField()->text() : sheet.descriptionField()->toPlainText(), both);

    // Typed again, and the task dropped on the board into another column before the record has
    // caught up with the card: the drop writes the done state only, the card keeps what was typed.
    const QString later = u" later"_s;
    typeIntoPart(typedInto, title, later);
    QVERIFY(QTest::qWaitFor([&] { return storedText() == both + later; }, 20000));
    QCOMPARE(recordText(), both);
    task->setStatus(u"In Progress"_s);
    s.reconciler.placeTask(task, {}, 0, true, lifecycle::StoreRefresh::Skip);
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(250);
            return settled() && recordText() == both + later;
        },
        20000));
    QCOMPARE(task->status(), u"In Progress"_s);
}

void PageMeetingsTest::readOnlyPage_taskChangesStandAcrossARestart_data()
{
    QTest::addColumn<QString>("change");
    for (const QString &change : {u"sheet title"_s, u"sheet description"_s, u"board drop"_s, u"list tick"_s})
        QTest::newRow(qPrintable(change)) << change;
}

// The collaboration host does not answer: the page shows the document's saved copy read-only. A
// change of its task card made in the task views cannot go through the page: it goes into the stored
// content, the saved copy shows it, and after a restart (whose index pass reconciles every
// document) the record and the card still hold it.
void PageMeetingsTest::readOnlyPage_taskChangesStandAcrossARestart()
{
    QFETCH(QString, change);
    const int port = unusedPort();
    QVERIFY(port > 0);
    ScopedCollabHost host(u"127.0.0.1:%1"_s.arg(port));
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::TaskStore taskStore;
    model::DocumentStore documentStore;
    taskStore.setModelContext(&s.context);
    addDefaultStatuses(s.context);
    s.reconciler.setTaskStore(&taskStore);
    s.reconciler.setModelContext(&s.context);
    s.autosave.configure(&s.documentManager, &s.reconciler);
    // Stored without a Yjs history of its own: the page waits for the room, which does not answer.
    model::Document *document = s.addDocument(u"Plan"_s, u"Plan"_s, plan());
    s.reconciler.reconcileTasks(document);
    taskStore.refresh();
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    model::TolvuTask *task = s.context.firstWithId<model::TolvuTask>(kTask);
    QVERIFY(task && !task->checked());

    if (!m_editorPages)
        m_editorPages = std::make_unique<editor::webengine::EditorWebViewCache>();
    editor::ui::EditorEnvironment env = s.environment();
    env.editorWebViewCache = m_editorPages.get();
    auto window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto *detail = new editor::ui::DocumentDetailView(env, document->id(), window.get());
    detail->resize(900, 700);
    window->show();
    QVERIFY(QTest::qWaitFor(
        [&] { return detail->host()->bridge()->coordinator()->currentDocumentId() == document->id(); }, 30000));
    scheduler.advance(editor::ui::EditorHostView::savedCopyDelayMs);
    QVERIFY(QTest::qWaitFor([&] { return detail->host()->isShowingSavedCopy(); }, 20000));
    QVERIFY(waitReady(scheduler, detail));
    editor::EditorWebPage *page = detail->webView();
    QVERIFY(QTest::qWaitFor([&] { return shownPart(page, true) == kTitle; }, 20000));

    // The change, as the task views make it.
    std::unique_ptr<tasks::TaskDetailSheet> sheet;
    QString title = kTitle;
    QString description = kDescription;
    bool checked = false;
    if (change == u"sheet title" || change == u"sheet description") {
        sheet = std::make_unique<tasks::TaskDetailSheet>(task, &taskStore, &documentStore, &s.reconciler, &s.theme,
                                                         nullptr);
        sheet->show();
        if (change == u"sheet title") {
            sheet->titleField()->setFocus();
            sheet->titleField()->end(false);
            QTest::keyClicks(sheet->titleField(), u" soon"_s);
            title += u" soon"_s;
        } else {
            sheet->descriptionField()->setFocus();
            sheet->descriptionField()->moveCursor(QTextCursor::End);
            QTest::keyClicks(sheet->descriptionField(), u" first"_s);
            description += u" first"_s;
        }
        scheduler.advance(tasks::TaskDetailSheet::saveDebounceMs);
        QVERIFY(!sheet->hasPendingSave());
    } else if (change == u"board drop") {
        task->setStatus(u"Done"_s);
        s.reconciler.placeTask(task, {}, 0, true, lifecycle::StoreRefresh::Skip);
        checked = true;
    } else {
        s.reconciler.toggleTask(task, true, lifecycle::StoreRefresh::Skip);
        checked = true;
    }
    const auto holds = [&](const std::optional<lifecycle::ExtractedTask> &card) {
        return card && card->title == title && card->description.value_or(QString()) == description &&
               card->isCompleted == checked;
    };
    QVERIFY(holds(storedCard(document)));
    // Past the holds that keep a change from the card (the sheet's, a toggle's) and the reconciles
    // after them: the card in the stored content leads, and it holds the change.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
        scheduler.advance(lifecycle::TaskReconciler::toggleProtectionMs / 2);
    }
    QVERIFY(holds(storedCard(document)));
    QCOMPARE(task->title(), title);
    QCOMPARE(task->body().value_or(QString()), description);
    QCOMPARE(task->checked(), checked);
    QCOMPARE(task->status(), checked ? u"Done"_s : u"To Do"_s);
    // The saved copy shows what is stored.
    if (change == u"sheet title" || change == u"sheet description")
        QVERIFY(QTest::qWaitFor([&] { return shownPart(page, change == u"sheet title") == (change == u"sheet title" ? title : description); },
                                20000));
    QVERIFY(!s.context.hasChanges());

    // The program ends (the screen hands its page over and goes) and starts again on the store.
    sheet.reset();
    window.reset();
    QVERIFY(QTest::qWaitFor([&] { return !s.autosave.isEditing(document->id()); }, 20000));
    QVERIFY(!s.context.hasChanges());
    model::ModelContext restarted;
    QVERIFY(restarted.open(s.storePath()));
    model::TaskStore restartedTasks;
    restartedTasks.setModelContext(&restarted);
    lifecycle::TaskReconciler restartedReconciler;
    restartedReconciler.setTaskStore(&restartedTasks);
    restartedReconciler.setModelContext(&restarted);
    restartedReconciler.indexAllDocuments();
    const model::TolvuTask *record = restarted.firstWithId<model::TolvuTask>(kTask);
    QVERIFY(record);
    QCOMPARE(record->title(), title);
    QCOMPARE(record->body().value_or(QString()), description);
    QCOMPARE(record->checked(), checked);
    QCOMPARE(record->status(), checked ? u"Done"_s : u"To Do"_s);
    QVERIFY(holds(storedCard(restarted.firstWithId<model::Document>(document->id()))));
}

QTEST_MAIN(PageMeetingsTest)
#include "tst_pagemeetings.moc"
