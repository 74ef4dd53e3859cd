// The stand-alone document window on the real editor page: stored content shown, typing and a task
// card stored (with the task record), reopening, trash and restore, and the cache left alone.
#include "screenfixture.h"

#include <editor/documentdetailview.h>
#include <editor/editorpagecoordinator.h>
#include <editor/editorwebviewcache.h>
#include <editor/spellchecker.h>
#include <editor/standalonedocumentview.h>
#include <editor/webengineeditorpage.h>

#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tolvu;
using editor::StandaloneDocumentView;

namespace {

QByteArray paragraphDoc(const QString &text)
{
    const QJsonObject textNode{{"type", "text"}, {"text", text}};
    const QJsonObject paragraph{{"type", "paragraph"}, {"content", QJsonArray{textNode}}};
    return QJsonDocument(QJsonObject{{"type", "doc"}, {"content", QJsonArray{paragraph}}}).toJson(QJsonDocument::Compact);
}

QVariant evaluate(editor::EditorWebPage *page, const QString &script)
{
    QVariant value;
    bool done = false;
    page->runJavaScript(script, [&](const editor::PageCallResult &result) {
        value = result.value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("script timed out: %s", qPrintable(script));
    return value;
}

} // namespace

class ScreenPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void standaloneWindow_endToEnd();
};

void ScreenPageTest::standaloneWindow_endToEnd()
{
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    screenfixture::Surroundings s;
    model::TaskStore taskStore;
    lifecycle::TaskReconciler reconciler;
    model::DocumentStore documentStore;
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});

    taskStore.setModelContext(&s.context);
    int order = 0;
    for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
        s.context.insert(new model::StatusDefinition(core::newUuid(), entry->label(), QStringLiteral("gray"), std::nullopt,
                                                     order++, entry->isCompleted(), std::nullopt, std::nullopt));
    reconciler.setTaskStore(&taskStore);
    reconciler.setModelContext(&s.context);
    reconciler.setAutosaveManager(&s.autosave);
    s.autosave.configure(&s.documentManager, &reconciler);

    const QString stored = QStringLiteral("Stored words here");
    model::Document *document = s.addDocument(QStringLiteral("Stored words here"), stored, paragraphDoc(stored));
    taskStore.refresh();
    documentStore.setModelContext(&s.context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();

    // The main window's cache exists; the document window must leave both of its slots alone.
    editor::EditorWebViewCache cache;
    editor::EditorWebPage *preWarmed = cache.webView();
    QVERIFY(preWarmed);

    editor::EditorEnvironment env = s.environment();
    env.editorWebViewCache = &cache;
    env.spellingService = &spelling;

    auto open = [&] {
        auto view = std::make_unique<StandaloneDocumentView>(env, &documentStore, document->id());
        view->resize(900, 700);
        view->show();
        return view;
    };
    auto waitReady = [&](StandaloneDocumentView *view) {
        return QTest::qWaitFor(
            [&] {
                editor::DocumentDetailView *detail = view->detailView();
                if (!detail)
                    return false;
                // The short delay after "ready" runs on the test's timers.
                if (detail->host()->bridge()->coordinator()->isEditorReady())
                    scheduler.advance(editor::EditorHostView::readyDelayMs);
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
    QCOMPARE(window->titleText().left(stored.size()), stored);

    // Typing text and a task card reaches the stored document and makes the task record.
    editor::EditorWebPage *page = window->detailView()->webView();
    evaluate(page, QStringLiteral("(() => { const e = document.querySelector('.tiptap'); e.focus();"
                                  " const s = window.getSelection(); s.selectAllChildren(e); s.collapseToEnd();"
                                  " return document.execCommand('insertText', false, ' and typed more'); })()"));
    evaluate(page, QStringLiteral("editorBridge.insertTaskCard()"));
    evaluate(page, QStringLiteral("document.execCommand('insertText', false, 'Buy milk')"));
    auto taskRecords = [&] {
        QList<model::TolvuTask *> found;
        for (model::TolvuTask *task : s.context.all<model::TolvuTask>()) {
            if (task->sourceDocumentId() == document->id() && task->title() == u"Buy milk")
                found.append(task);
        }
        return found;
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            scheduler.advance(600);
            return document->plainText().contains(QStringLiteral("and typed more")) &&
                   document->plainText().contains(QStringLiteral("Buy milk")) && taskRecords().size() == 1 &&
                   !s.autosave.hasPendingSave(document->id());
        },
        30000));
    QVERIFY(document->content()->contains("taskCard"));
    QCOMPARE(window->detailView()->wordCount(), 8);

    // Reopening shows what was typed.
    window.reset();
    QVERIFY(!s.autosave.isEditing(document->id()));
    window = open();
    QVERIFY(waitReady(window.get()));
    QVERIFY(QTest::qWaitFor([&] { return shownText(window.get()).contains(QStringLiteral("Buy milk")); }, 20000));
    QVERIFY(shownText(window.get()).contains(QStringLiteral("and typed more")));
    QCOMPARE(taskRecords().size(), 1);

    // Trashed: the placeholder; restored: the editor again.
    s.documentManager.moveToTrash(document);
    documentStore.refresh();
    QVERIFY(window->isShowingPlaceholder());
    QCOMPARE(window->titleText(), StandaloneDocumentView::notFoundTitle);
    QVERIFY(!s.autosave.isEditing(document->id()));
    s.documentManager.restoreFromTrash(document);
    documentStore.refresh();
    QVERIFY(!window->isShowingPlaceholder());
    QVERIFY(waitReady(window.get()));
    QVERIFY(QTest::qWaitFor([&] { return shownText(window.get()).contains(QStringLiteral("Buy milk")); }, 20000));

    // Ctrl+B typed into the page goes through the editor's shortcuts to the page.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->detailView()->webView()->widget()->setFocus();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && window->detailView()->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_B, Qt::ControlModifier);
    // The page reports the bold mark at the caret.
    QVERIFY(QTest::qWaitFor([&] { return window->detailView()->editorState().isBold; }, 20000));

    window.reset();
    QCOMPARE(cache.webView(), preWarmed);
    QVERIFY(!cache.parkedWebView());
    QVERIFY(!cache.parkedDocumentId());
}

QTEST_MAIN(ScreenPageTest)
#include "tst_screenpage.moc"
