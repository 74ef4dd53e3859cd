// The edit road: content changes applied to open documents, debounced saves and reconciles.
#include "reconcilefakes.h"
#include "../support/writermidway.h"

#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskextractor.h>
#include <lifecycle/taskreconciler.h>

#include <core/executor.h>
#include <core/log.h>
#include <model/database.h>
#include <model/yjshistory.h>
#include <model/modelcontext.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace reconcilefakes;
using tolvu::core::LogCapture;
using tolvu::lifecycle::AutosaveManager;
using tolvu::lifecycle::DocumentManager;
using tolvu::lifecycle::TaskExtractor;
using tolvu::lifecycle::TaskReconciler;
using tolvu::model::Document;

namespace {

// Written in upper case, as ids appear in recorded pushes, so "createTask:" + kTask can be
// compared as it stands.
const QString kTask = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");

// The three things an editor page reports at once: its JSON, the plain text and the word count.
struct Page
{
    QByteArray json;
    QString plainText;
    int words = 0;
};

// What the page reports for a text: each line a paragraph, plus optional cards.
Page page(const QString &plainText, const QList<Card> &cards = {})
{
    // Only the first line goes into the JSON, as the heading; the others are in the plain text
    // alone. Words are split at spaces, not at line breaks, so "Plan\nsecond line" counts as 2.
    const QStringList lines = plainText.split(u'\n');
    return Page{content(cards, lines.first()), plainText, int(plainText.split(u' ', Qt::SkipEmptyParts).size())};
}

// Connects the real managers to a store in a temporary file and to manual time. The time member
// comes first, so the manual clock and scheduler are in force before the managers are made and
// stay so until they are gone.
struct Road
{
    Time time;
    Store store;
    DocumentManager documentManager;
    TaskReconciler reconciler;
    AutosaveManager autosave;
    QObject observer;
    // Counts the saves that are announced, which is not the same as store.saves: a silent save of
    // the context raises only the latter.
    QSignalSpy didSave{&documentManager, &DocumentManager::documentDidSave};

    Road()
    {
        // Both managers get the same context and coordinator as the store, so task and document
        // pushes end up in one ordered list. The autosave knows the store only through these two
        // managers.
        documentManager.setModelContext(&store.context);
        documentManager.setSyncCoordinator(&store.coordinator);
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setSyncCoordinator(&store.coordinator);
        reconciler.setModelContext(&store.context);
        autosave.configure(&documentManager, &reconciler);
    }

    // A stored document exactly as the page will report it.
    Document *stored(const QString &title, const Page &p)
    {
        Document *document = store.addDocument(title, p.json);
        // addDocument() has put the title here. Now it becomes the page's own text, so that a
        // first report of the same page finds nothing to change.
        document->setPlainText(p.plainText);
        document->setWordCount(p.words);
        if (!store.context.save())
            qFatal("the fixture's store could not save");
        store.saves = 0;
        return document;
    }

    // Without an id the report goes to the current document; the overload below names its
    // document, which tests with two editors need.
    void report(const Page &p) { autosave.contentDidChange(p.json, p.plainText, p.words); }
    void report(Document *document, const Page &p)
    {
        autosave.contentDidChange(document->id(), p.json, p.plainText, p.words);
    }
    QStringList documentPushes() const
    {
        // A plain search for the text: it keeps "createDocument:" and "updateDocument:" and drops
        // task pushes, whose entries read "createTask:" and an id.
        return store.pushes().filter(QStringLiteral("Document:"));
    }
};

// These lines tell that a save was announced. They don't prove that the store file has the text
// yet, which is what storedTitles() is for.
QStringList savedLines(const LogCapture &log) { return log.lines().filter(QStringLiteral("💾 Saved: ")); }

// Editor pages of one document that share its room, as the task operations reach them: every page
// flips a card on taskToggledById; the first page to take taskTextChangedById writes the texts.
struct SharedRoom
{
    // One text for all pages, as the room's content is shared: what one page changes, the other
    // sees.
    QByteArray json;
    int textWrites = 0;
    QObject pages[2];

    SharedRoom(TaskReconciler &reconciler, int pageCount, const QByteArray &stored) : json(stored)
    {
        // With a count of 0 nothing is connected, so nobody answers the reconciler: this is the
        // case of a closed document. The pages are the receivers, so the connections end with
        // them.
        for (int i = 0; i < pageCount; ++i) {
            QObject::connect(&reconciler, &TaskReconciler::editorTakesCardChanges, &pages[i],
                             [](const QUuid &, bool *takes) { *takes = true; });
            QObject::connect(&reconciler, &TaskReconciler::taskToggledById, &pages[i],
                             [this](const tolvu::lifecycle::TaskToggleByIdInfo &info) {
                                 // Sets the state it is given instead of turning it over. With two
                                 // pages the slot runs twice on the shared text, and the second
                                 // run must not undo the first.
                                 if (auto flipped = TaskExtractor::setTaskChecked(json, info.taskId, info.isCompleted))
                                     json = *flipped;
                             });
            QObject::connect(&reconciler, &TaskReconciler::taskTextChangedById, &pages[i],
                             [this](const tolvu::lifecycle::TaskTextByIdInfo &info, bool *applied) {
                                 // The flag is shared by the slots of one emission, which run one
                                 // after the other. The page that finds it false takes the write,
                                 // and the next one leaves it alone.
                                 if (*applied)
                                     return;
                                 *applied = true;
                                 // Counted so that a test can tell one write from two, which the
                                 // resulting text would not show.
                                 ++textWrites;
                                 if (auto written = TaskExtractor::setTaskText(
                                         json, info.taskId, {info.title, info.description}))
                                     json = *written;
                             });
        }
    }
};

// The content with the first paragraph's text replaced: what typing above the cards gives.
QByteArray typedAbove(const QByteArray &json, const QString &text)
{
    // Expects a document whose first node is a paragraph, as content() builds it. The cards after
    // it are left as they are, with their ids.
    QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonArray nodes = root.value(QStringLiteral("content")).toArray();
    QJsonObject first = nodes.at(0).toObject();
    first.insert(QStringLiteral("content"), QJsonArray{textNode(text)});
    // Values read from a QJsonArray or QJsonObject are copies. The changed paragraph has to be put
    // back into the array, and the array into the root, or the typed text would be lost.
    nodes.replace(0, first);
    root.insert(QStringLiteral("content"), nodes);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

// The tests share no members: each builds the documents, store and clock it needs, so they can run
// alone and in any order.
class AutosaveManagerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row. Renaming one
    // without the other would leave the test without its rows.
    void deriveTitleAndSummary_data();
    void deriveTitleAndSummary();
    void firstReport_equalToStoredWritesNothing();
    void firstReport_bringsStoredCopyInLineSilently_data();
    void firstReport_bringsStoredCopyInLineSilently();
    void repeatedOpenedReport_isIgnored();
    void yjsState_isStoredWithTheContent_data();
    void yjsState_isStoredWithTheContent();
    void yjsUpdates_ofReportsThatChangeNoContent_goOnAfterTheHistory();
    void change_appliesFieldsAndLogs();
    void changesHalfASecondApart_saveOnceAfterTheLast();
    void typingWithoutPause_savesAtLeastEveryFiveSeconds();
    void readOnlyStore_keepsTheChangeAndSavesItOnceWritable();
    void editRoad_reconcileCreatesTasksAndPushes();
    void switchingDocuments_savesFirstAtOnce();
    void stopEditing_savesOnlyDirtyDocument();
    void disabledOrClosed_changeHasNoEffect();
    void twoEditors_keepTheirOwnDocuments();
    void twoEditorsOnOneDocument_shareOneSession();
    void secondEditorOpening_keepsEditsAsEdits();
    void ownKeysArrivingFirstThroughTheOtherPage_areStillAnEdit();
    void formattingOnlyChange_isSaved();
    void undoBackToOpenedText_isSaved();
    void changeWithoutJson_changesNothing();
    void quitting_flushesPendingSave();
    void debouncedSave_theWriterStoresTheDocument_data();
    void debouncedSave_theWriterStoresTheDocument();
    void withoutManagers_changesApplyAndSavesAreOnlyLogged();
    void restoredBackup_dropsPendingSaveAndNeverWritesTheOldText();
    void restoredBackup_unchangedOrClosedDocumentsAskNoReload();
    void documentDeletedWhileOpen_writesAndAnnouncesNothing();
    void taskEditedOutsideEditor_standsAfterEditAndRestart_data();
    void taskEditedOutsideEditor_standsAfterEditAndRestart();
};

void AutosaveManagerTest::deriveTitleAndSummary_data()
{
    // The title is optional because a text can have no title at all, which is a different result
    // from an empty one. The summary has no such case.
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("summary");
    const QString a150(150, u'a');
    const QString b150(150, u'b');
    const QString c150(150, u'c');
    // Lines with nothing but white space are skipped, and the title loses the spaces and tabs
    // around it.
    QTest::newRow("leading blank lines") << QStringLiteral("\n   \n\t Title \nnext") << std::optional<QString>(QStringLiteral("Title"))
                                         << QStringLiteral("next");
    // The title is cut at 100 characters. The summary joins lines with a space and is cut at 200:
    // 150 times b, the space and 49 times c.
    QTest::newRow("long lines are cut") << a150 + u'\n' + b150 + u'\n' + c150 << std::optional<QString>(QString(100, u'a'))
                                        << b150 + u' ' + QString(49, u'c');
    // The blank line between 1 and 2 doesn't count as one of the three, so 3 still gets in while 4
    // and 5 are left out.
    QTest::newRow("only three lines after the title") << QStringLiteral("T\n1\n\n2\n3\n4\n5") << std::optional<QString>(QStringLiteral("T"))
                                                      << QStringLiteral("1 2 3");
    // A carriage return with a line feed ends one line, and the Unicode line separator U+2028 ends
    // a line too, so x and y are two lines.
    QTest::newRow("carriage return and line feed") << QStringLiteral("T\r\nx\u2028y") << std::optional<QString>(QStringLiteral("T"))
                                                   << QStringLiteral("x y");
    // Gives no title, so a caller can tell this from a title to be stored.
    QTest::newRow("no non-empty line") << QStringLiteral(" \n\t\n") << std::optional<QString>() << QString();
    // An e with a combining accent is two code units but one visible character. The text has 103
    // units and 101 characters. The cut keeps 100 characters, which are 101 units, and doesn't
    // part an e from its accent.
    QTest::newRow("grapheme clusters count as one")
        << QString(99, u'x') + QStringLiteral("e\u0301e\u0301") << std::optional<QString>(QString(99, u'x') + QStringLiteral("e\u0301"))
        << QString();
}

void AutosaveManagerTest::deriveTitleAndSummary()
{
    QFETCH(QString, plainText);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, summary);
    const auto derived = tolvu::lifecycle::deriveTitleAndSummary(plainText);
    QCOMPARE(derived.title, title);
    QCOMPARE(derived.summary, summary);
}

void AutosaveManagerTest::firstReport_equalToStoredWritesNothing()
{
    Road road;
    const Page opened = page(QStringLiteral("Plan\nsecond line"));
    Document *document = road.stored(QStringLiteral("Plan"), opened);
    road.autosave.startEditing(document);
    // Opening stamps the document itself, so this write belongs to startEditing() and not to the
    // report that follows.
    QCOMPARE(document->lastOpenedAt(), std::optional<QDateTime>(road.time.now()));
    const QDateTime updated = document->updatedAt();
    road.store.saves = 0;
    LogCapture log;
    int writes = 0;
    // Connected only after the opening, so the stamp of lastOpenedAt is not counted. From here on
    // a single changed property would fail the test.
    QObject::connect(document->notifier(), &tolvu::model::ModelNotifier::propertyChanged, &road.observer,
                     [&writes] { ++writes; });

    road.report(opened);

    QCOMPARE(writes, 0);
    QCOMPARE(road.store.saves, 0);
    // The tasks are reconciled even when the text is unchanged, since the cards may still differ
    // from the task records. The document itself waits for no save.
    QVERIFY(road.reconciler.hasPendingReconcile(document->id()));
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
    QCOMPARE(document->updatedAt(), updated);
    QVERIFY(!document->isDirty());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📝 [Autosave] Initial load - storing content hash, skipping timestamp update")});
}

void AutosaveManagerTest::firstReport_bringsStoredCopyInLineSilently_data()
{
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QByteArray>("storedJson");
    // An empty storedJson means that the document keeps the page's own JSON, so that each row has
    // just one difference.
    QTest::newRow("stored title differs") << QStringLiteral("Old name") << QByteArray();
    QTest::newRow("stored JSON differs") << QStringLiteral("Plan") << QByteArray("{\"type\":\"doc\",\"content\":[]}");
}

void AutosaveManagerTest::firstReport_bringsStoredCopyInLineSilently()
{
    QFETCH(QString, storedTitle);
    QFETCH(QByteArray, storedJson);
    Road road;
    const Page opened = page(QStringLiteral("Plan\nsecond line"));
    Document *document = road.stored(storedTitle, opened);
    if (!storedJson.isEmpty())
        document->setContent(storedJson);
    // The page's text would give "second line" as its summary. A text that could not come from
    // there shows whether the first report derives a new one.
    document->setSummary(QStringLiteral("kept"));
    QVERIFY(road.store.context.save());
    road.autosave.startEditing(document);
    road.store.saves = 0;
    const QDateTime updated = document->updatedAt();

    road.report(opened);

    QCOMPARE(document->title(), QStringLiteral("Plan"));
    QCOMPARE(document->content(), std::optional<QByteArray>(opened.json));
    QCOMPARE(document->summary(), QStringLiteral("kept"));
    QCOMPARE(document->updatedAt(), updated);
    QVERIFY(!document->isDirty());
    // The correction is saved at once and a single time, but without the announcement, the push
    // and the new date that an edit brings.
    QCOMPARE(road.store.saves, 1);
    QCOMPARE(road.didSave.count(), 0);
    QCOMPARE(road.documentPushes(), QStringList());
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
}

void AutosaveManagerTest::repeatedOpenedReport_isIgnored()
{
    Road road;
    const Page opened = page(QStringLiteral("Plan"));
    Document *document = road.stored(QStringLiteral("Plan"), opened);
    road.autosave.startEditing(document);
    road.report(opened);
    // Lets the reconcile of the first report run. Otherwise it would still be pending below, and
    // the test could not tell whether the second report asked for another.
    road.time.advance(500);
    LogCapture log;
    road.report(opened);
    // The repeat takes another path than the first report, as the different log line shows, and
    // this one doesn't plan a reconcile.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📝 [Autosave] Content unchanged from initial state, skipping timestamp update")});
    QVERIFY(!road.reconciler.hasPendingReconcile(document->id()));
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
    QVERIFY(!document->isDirty());
}

// Empty texts stand for no state.
void AutosaveManagerTest::yjsState_isStoredWithTheContent_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("opened");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QByteArray>("expected");
    // Counts the saves that the first report alone causes: 1 when it changes what is stored, 0
    // when it doesn't.
    QTest::addColumn<int>("silentSaves");
    QTest::newRow("first report brings the room's history to a document without one")
        << QByteArray() << QByteArray("S1") << false << QByteArray() << QByteArray("S1") << 1;
    QTest::newRow("first report with the stored history writes nothing")
        << QByteArray("S1") << QByteArray("S1") << false << QByteArray() << QByteArray("S1") << 0;
    // A first report without a history is no reason to drop the stored one. An edit without a
    // history is treated differently, as a later row shows.
    QTest::newRow("first report without a history keeps the stored one")
        << QByteArray("S1") << QByteArray() << false << QByteArray() << QByteArray("S1") << 0;
    QTest::newRow("an edit stores its history") << QByteArray("S1") << QByteArray("S1") << true
                                                << QByteArray("S2") << QByteArray("S2") << 0;
    // Here the content has changed and no history came with it, so the stored one doesn't stay
    // beside the new text.
    QTest::newRow("an edit without a history clears the stored one")
        << QByteArray("S1") << QByteArray() << true << QByteArray() << QByteArray() << 0;
    // Updates posted since the history went whole follow it, each after its length.
    const QByteArray mark("\xff\xff\xff\xff\x0fYH1", 8);
    // The length is written as the fixed bytes of a 2, lowest byte first, so this helper suits
    // two-letter updates such as "S1" only. The size 4 must be given, as the literal contains zero
    // bytes that would otherwise end it.
    const auto frame = [](const QByteArray &update) -> QByteArray { return QByteArray("\x02\0\0\0", 4) + update; };
    // The stored whole history gets the mark in front and becomes the first framed entry, and the
    // update follows as the second.
    QTest::newRow("an edit's updates go on after the stored history")
        << QByteArray("S1") << QByteArray("S1") << true << model::yjshistory::appendix("U1")
        << mark + frame("S1") + frame("U1") << 0;
    // The stored history has the mark already, so only one more frame is added: the mark stands
    // once, at the start.
    QTest::newRow("updates go on after a history with updates")
        << mark + frame("S1") + frame("U1") << QByteArray() << true << model::yjshistory::appendix("U2")
        << mark + frame("S1") + frame("U1") + frame("U2") << 0;
    // The content is the same, but the history grows, so the first report has something to store
    // and makes its one silent save.
    QTest::newRow("the first report's updates go on after the stored history")
        << QByteArray("S1") << model::yjshistory::appendix("U1") << false << QByteArray()
        << mark + frame("S1") + frame("U1") << 1;
    // Updates alone cannot be read without the history they build on, so the document is left with
    // none instead of with a loose end.
    QTest::newRow("updates without a history to go on from leave none")
        << QByteArray() << QByteArray() << true << model::yjshistory::appendix("U1") << QByteArray() << 0;
}

// A report of content the document holds already still carries the updates of the history, which the
// updates posted next follow.
void AutosaveManagerTest::yjsUpdates_ofReportsThatChangeNoContent_goOnAfterTheHistory()
{
    Road road;
    const Page start = page(QStringLiteral("Plan"));
    Document *document = road.stored(QStringLiteral("Plan"), start);
    QVERIFY(road.store.context.save());
    road.autosave.startEditing(document);
    // The first report sets the whole history, and the next one brings U1 with the very same
    // content. Neither is an edit, yet U1 must not be lost, because U2 and U3 build on it.
    road.autosave.contentDidChange(document->id(), start.json, start.plainText, start.words, QByteArray("S1"));
    road.autosave.contentDidChange(document->id(), start.json, start.plainText, start.words,
                                   model::yjshistory::appendix("U1"));
    const Page next = page(QStringLiteral("Plan typed"));
    road.autosave.contentDidChange(document->id(), next.json, next.plainText, next.words,
                                   model::yjshistory::appendix("U2"));
    // The same case after an edit: the content is what the document holds already, and only the
    // update is new.
    road.autosave.contentDidChange(document->id(), next.json, next.plainText, next.words,
                                   model::yjshistory::appendix("U3"));
    road.autosave.stopEditing(document->id());
    const std::optional<QByteArray> history = document->yjsState();
    QVERIFY(history);
    // Built in the order in which the updates were reported. A missing or swapped update would
    // give other bytes.
    QCOMPARE(*history, model::yjshistory::appended(
                           model::yjshistory::appended(
                               model::yjshistory::appended(QByteArray("S1"), model::yjshistory::appendix("U1")),
                               model::yjshistory::appendix("U2")),
                           model::yjshistory::appendix("U3")));
    // Of the four reports only one changed the text, and closing the editor saves it together with
    // the history, so there is one announced save.
    QCOMPARE(road.didSave.count(), 1);
}

void AutosaveManagerTest::yjsState_isStoredWithTheContent()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, opened);
    QFETCH(bool, edit);
    QFETCH(QByteArray, edited);
    QFETCH(QByteArray, expected);
    QFETCH(int, silentSaves);
    // Turns the table's empty texts into an absent history, which is what the document and the
    // report use.
    const auto state = [](const QByteArray &bytes) {
        return bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
    };
    Road road;
    const Page start = page(QStringLiteral("Plan"));
    Document *document = road.stored(QStringLiteral("Plan"), start);
    document->setYjsState(state(stored));
    // Saved before the opening, so that the saves counted below are those of the report.
    QVERIFY(road.store.context.save());
    road.autosave.startEditing(document);
    road.store.saves = 0;

    road.autosave.contentDidChange(document->id(), start.json, start.plainText, start.words, state(opened));
    QCOMPARE(road.store.saves, silentSaves);
    // Even when the first report stored a history, the document has no unsaved edit afterwards.
    QVERIFY(!document->isDirty());
    if (edit) {
        const Page next = page(QStringLiteral("Plan typed"));
        road.autosave.contentDidChange(document->id(), next.json, next.plainText, next.words, state(edited));
        QVERIFY(document->isDirty());
        // Closing stores the edit without waiting for the delay, so no time has to pass here.
        road.autosave.stopEditing(document->id());
        QCOMPARE(road.didSave.count(), 1);
    }
    QCOMPARE(document->yjsState(), state(expected));
}

void AutosaveManagerTest::change_appliesFieldsAndLogs()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    // Moves the clock away from the moment of opening. Otherwise the check of updatedAt below
    // would pass even if the edit did not stamp it.
    road.time.advance(5000);
    LogCapture log;
    const Page edited = page(QStringLiteral("Better plan\nfirst\nsecond"));

    road.report(edited);

    QCOMPARE(document->content(), std::optional<QByteArray>(edited.json));
    QCOMPARE(document->plainText(), edited.plainText);
    QCOMPARE(document->wordCount(), edited.words);
    QCOMPARE(document->title(), QStringLiteral("Better plan"));
    // The first line has become the title and is not repeated in the summary, which joins the
    // lines after it.
    QCOMPARE(document->summary(), QStringLiteral("first second"));
    QCOMPARE(document->updatedAt(), road.time.now());
    QVERIFY(document->isDirty());
    // One change starts two separate waits: the reconcile of its cards and the save of the
    // document.
    QVERIFY(road.reconciler.hasPendingReconcile(document->id()));
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    // The title is logged only because it changed, and before the fields. The dots after the
    // summary are part of the message and are there for a short text as well.
    QCOMPARE(log.lines(),
             (QStringList{QStringLiteral("📝 [Autosave] Title extracted: \"Better plan\" (was: \"Plan\")"),
                          QStringLiteral("📝 [Autosave] contentDidChange: title=\"Better plan\", summary=\"first second...\", "
                                         "wordCount=") + QString::number(edited.words)}));
}

void AutosaveManagerTest::changesHalfASecondApart_saveOnceAfterTheLast()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    LogCapture log;
    road.report(page(QStringLiteral("Plan a")));
    // Half of the delay has passed when the next change comes and starts it anew.
    road.time.advance(500);
    road.report(page(QStringLiteral("Plan ab")));
    // This is 1499 ms after the first change but only 999 ms after the second, so nothing may be
    // saved yet. The single millisecond that follows completes the delay.
    road.time.advance(999);
    QCOMPARE(savedLines(log), QStringList());
    QCOMPARE(road.documentPushes(), QStringList());
    road.time.advance(1);
    // The size in the message is that of the JSON content, not of the plain text.
    const QString bytes = QString::number(page(QStringLiteral("Plan ab")).json.size());
    QCOMPARE(savedLines(log), QStringList{QStringLiteral("💾 Saved: Plan ab (") + bytes + QStringLiteral(" bytes)")});
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan ab")});
    QCOMPARE(road.didSave.count(), 1);
    // No timer may be left over from the first change, which would save the same text again.
    road.time.advance(10'000);
    QCOMPARE(road.didSave.count(), 1);
}

void AutosaveManagerTest::typingWithoutPause_savesAtLeastEveryFiveSeconds()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    LogCapture log;
    // A key every 400 ms for 12 s: the 1 s pause never comes.
    QString text = QStringLiteral("Plan ");
    QList<qint64> savedAt;
    // Changes come at 0, 400 and so on up to 11,600 ms, 30 in all, each before the step of time
    // that follows it.
    for (qint64 elapsed = 0; elapsed < 12'000; elapsed += 400) {
        text += u'a';
        road.report(page(text));
        // Taken after the report and before the time moves, so a new line can only come from the
        // timer within this step.
        const qsizetype before = savedLines(log).size();
        road.time.advance(400);
        if (savedLines(log).size() > before)
            savedAt.append(elapsed + 400);
    }
    // Saved 5 s after the first unsaved change, each time; what was typed by then is stored.
    QCOMPARE(savedAt, (QList<qint64>{5'200, 10'400}));
    // The save due at 5,000 ms shows at the end of its step, at 5,200. The next change comes at
    // 5,200, so the second save is due at 10,200 and shows at 10,400. What is typed from 10,400 on
    // is still waiting when the loop ends.
    QCOMPARE(road.documentPushes().size(), 2);
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    QVERIFY(road.store.context.hasChanges());

    // Typing stops: the rest is saved one second after the last change, once.
    road.time.advance(1'000);
    // The last change was at 11,600 ms, so the pause is over at 12,600, well before the limit of
    // that third round at 15,400.
    QCOMPARE(savedLines(log).size(), 3);
    QVERIFY(!road.store.context.hasChanges());
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
    road.time.advance(10'000);
    QCOMPARE(savedLines(log).size(), 3);
    QCOMPARE(road.documentPushes().size(), 3);
}

void AutosaveManagerTest::readOnlyStore_keepsTheChangeAndSavesItOnceWritable()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    // Switched on after the opening, so that only the edit meets the refusal.
    QVERIFY(road.store.context.setRefusesWrites(true));
    LogCapture log;
    const Page edited = page(QStringLiteral("Plan for Monday"));
    road.report(edited);
    road.time.advance(AutosaveManager::debounceDelayMs);

    // Reported as a failure, never as saved; the change stays on the document and in the context.
    QCOMPARE(savedLines(log), QStringList());
    QVERIFY(log.contains(QStringLiteral("❌ Failed to save document: attempt to write a readonly database")));
    QVERIFY(road.store.context.saveError());
    QCOMPARE(road.documentPushes(), QStringList());
    QCOMPARE(road.didSave.count(), 0);
    // A failed save must not take the text back: the document keeps the new content, and the
    // context still counts it as a change.
    QCOMPARE(document->content(), std::optional<QByteArray>(edited.json));
    QVERIFY(road.store.context.hasChanges());

    // Closing the editor tries once more and still keeps it.
    road.autosave.stopEditing(document->id());
    QCOMPARE(savedLines(log), QStringList());
    QVERIFY(road.store.context.hasChanges());

    // Lifting the refusal stores nothing yet. The save comes with the document manager's own
    // retry, which works although the editor is closed by now.
    QVERIFY(road.store.context.setRefusesWrites(false));
    road.time.advance(DocumentManager::saveRetryDelayMs);
    QVERIFY(!road.store.context.hasChanges());
    QCOMPARE(road.store.context.saveError(), std::nullopt);
    // Pushed once, after the attempt that succeeded. The failed attempts left no push behind.
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan for Monday")});
    QCOMPARE(road.didSave.count(), 1);

    // A second context reads the file itself, so the check doesn't rest on what the first one has
    // in memory.
    tolvu::model::ModelContext reopened;
    QVERIFY(reopened.open(road.store.dir.filePath(QStringLiteral("store.sqlite"))));
    const auto stored = reopened.withId<Document>(document->id());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst()->content(), std::optional<QByteArray>(edited.json));
    QCOMPARE(stored.constFirst()->title(), QStringLiteral("Plan for Monday"));
}

void AutosaveManagerTest::editRoad_reconcileCreatesTasksAndPushes()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    // Runs the reconcile of the opening, so that the pushes from here on belong to the edit alone.
    road.time.advance(500);
    road.store.pushes().clear();

    road.report(page(QStringLiteral("Plan\nCall Anna"), {{kTask, QStringLiteral("Call Anna"), QString(), false}}));
    road.time.advance(500); // the reconcile
    // The task is created half a second before its document is saved, so only the task has been
    // pushed at this point.
    QCOMPARE(road.store.pushes(), QStringList{QStringLiteral("createTask:") + kTask});
    road.time.advance(500); // the save
    QCOMPARE(road.store.pushes(),
             (QStringList{QStringLiteral("createTask:") + kTask, QStringLiteral("updateDocument:Plan")}));
    QVERIFY(!road.store.context.hasChanges());

    // A card without id is healed by the reconcile; the healed content goes with the autosave's save.
    road.store.pushes().clear();
    road.report(page(QStringLiteral("Plan\nCall Anna\nNew"), {{kTask, QStringLiteral("Call Anna"), QString(), false},
                                                              {QString(), QStringLiteral("New"), QString(), false}}));
    // Covers both steps: the reconcile at 500 ms gives the new card an id and writes it into the
    // content, and the save at 1,000 ms takes that along. No second save is needed for it.
    road.time.advance(1000);
    const auto cards = tolvu::lifecycle::TaskExtractor::extractTasks(document);
    QCOMPARE(cards.size(), 2);
    QVERIFY(cards.at(1).taskId);
    QVERIFY(!road.store.context.hasChanges());
    // Only the new card leads to a task push; the one that has its task already adds none. The
    // pushed id is the one now found in the content, so card and record belong together.
    QCOMPARE(road.store.pushes(),
             (QStringList{QStringLiteral("createTask:") + tolvu::core::uuidText(*cards.at(1).taskId),
                          QStringLiteral("updateDocument:Plan")}));
}

void AutosaveManagerTest::switchingDocuments_savesFirstAtOnce()
{
    Road road;
    Document *a = road.stored(QStringLiteral("A"), page(QStringLiteral("A")));
    Document *b = road.stored(QStringLiteral("B"), page(QStringLiteral("B")));
    road.autosave.startEditing(a);
    road.report(page(QStringLiteral("A")));
    road.report(page(QStringLiteral("A edited")));
    // Less than the delay, so the save found below can only come from opening the other document.
    road.time.advance(400);
    road.autosave.startEditing(b);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:A edited")});
    QVERIFY(!road.autosave.hasPendingSave(a->id()));
    QCOMPARE(road.autosave.currentDocument(), b);
    // Waits far past the delay and the five-second limit: the first document's timer must be gone,
    // or its text would be pushed twice.
    road.time.advance(5000);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:A edited")});
}

void AutosaveManagerTest::stopEditing_savesOnlyDirtyDocument()
{
    Road road;
    Document *clean = road.stored(QStringLiteral("Clean"), page(QStringLiteral("Clean")));
    road.autosave.startEditing(clean);
    road.report(page(QStringLiteral("Clean")));
    LogCapture log;
    road.autosave.stopEditing();
    // Nothing was changed, so closing leaves only its own log line and no save.
    QCOMPARE(road.didSave.count(), 0);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📝 Stopped editing: Clean")});
    QCOMPARE(road.autosave.currentDocument(), nullptr);

    Document *dirty = road.stored(QStringLiteral("Dirty"), page(QStringLiteral("Dirty")));
    road.autosave.startEditing(dirty);
    road.report(page(QStringLiteral("Dirty")));
    road.report(page(QStringLiteral("Dirty now")));
    road.autosave.stopEditing(dirty->id());
    QCOMPARE(road.didSave.count(), 1);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Dirty now")});
    // Closing has saved the text already. The timer that the change had started must not save it a
    // second time.
    road.time.advance(5000);
    QCOMPARE(road.didSave.count(), 1);
}

void AutosaveManagerTest::disabledOrClosed_changeHasNoEffect()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    LogCapture log;
    // No editor has opened the document, so this report has nowhere to go and is dropped.
    road.report(page(QStringLiteral("Nobody editing")));
    road.autosave.startEditing(document);
    road.autosave.setIsEnabled(false);
    // Removes what the opening logged, so that the check at the end is about the disabled report
    // alone.
    log.clear();
    road.report(page(QStringLiteral("Disabled")));
    QCOMPARE(document->plainText(), QStringLiteral("Plan"));
    // The dropped report doesn't count as the first one. The session still waits for it, so the
    // next report after switching on again is compared with the stored text and not taken for an
    // edit.
    QVERIFY(road.autosave.isInitialLoad(document->id()));
    QVERIFY(!road.reconciler.hasPendingReconcile(document->id()));
    QCOMPARE(log.lines(), QStringList());
}

void AutosaveManagerTest::twoEditors_keepTheirOwnDocuments()
{
    Road road;
    Document *main = road.stored(QStringLiteral("Main"), page(QStringLiteral("Main")));
    Document *window = road.stored(QStringLiteral("Window"), page(QStringLiteral("Window")));
    road.autosave.startEditing(main);
    road.report(main, page(QStringLiteral("Main")));
    road.autosave.startEditing(window); // a document window opens beside the main window
    road.report(window, page(QStringLiteral("Window")));

    // Both documents now have a change of their own waiting, each with its own delay.
    road.report(main, page(QStringLiteral("Main typed")));
    road.report(window, page(QStringLiteral("Window typed")));
    QCOMPARE(main->plainText(), QStringLiteral("Main typed"));
    QCOMPARE(window->plainText(), QStringLiteral("Window typed"));

    road.time.advance(300);
    road.autosave.stopEditing(window->id()); // closing the window saves it, not the main editor
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Window typed")});
    // Closing the other window has neither saved this document nor ended its wait.
    QVERIFY(road.autosave.hasPendingSave(main->id()));
    // With the window's session gone, the main document is the current one again, so the report
    // without an id below reaches it.
    QCOMPARE(road.autosave.currentDocument(), main);

    road.report(page(QStringLiteral("Main typed more")));
    QCOMPARE(main->plainText(), QStringLiteral("Main typed more"));
    QCOMPARE(window->plainText(), QStringLiteral("Window typed"));
    // The main document was changed again at 300 ms, so its save comes one second after that, and
    // only with the latest text.
    road.time.advance(1000);
    QCOMPARE(road.documentPushes(),
             (QStringList{QStringLiteral("updateDocument:Window typed"), QStringLiteral("updateDocument:Main typed more")}));
}

void AutosaveManagerTest::twoEditorsOnOneDocument_shareOneSession()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(document, page(QStringLiteral("Plan")));
    // A second opening joins the session that is there. Openings are counted, and each needs its
    // own stopEditing().
    road.autosave.startEditing(document);
    road.report(document, page(QStringLiteral("Plan")));
    road.report(document, page(QStringLiteral("Plan typed")));
    road.autosave.stopEditing(document->id());
    // One page has closed and the other is still open: the session goes on, and the pending change
    // keeps its normal delay instead of being saved at once.
    QVERIFY(road.autosave.isEditing(document->id()));
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    road.time.advance(1000);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan typed")});
    // The second call matches the second opening and ends the session.
    road.autosave.stopEditing(document->id());
    QVERIFY(!road.autosave.isEditing(document->id()));
}

void AutosaveManagerTest::secondEditorOpening_keepsEditsAsEdits()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(document, page(QStringLiteral("Plan")));
    road.time.advance(5000);
    // A second window opens the document; the first one's edit arrives before the new page reports.
    road.autosave.startEditing(document);
    // The session must not take this for the new page's first report. It would then be written
    // without a date, an announcement or a push, and the edit would never be sent.
    road.report(document, page(QStringLiteral("Plan typed")));
    QCOMPARE(document->plainText(), QStringLiteral("Plan typed"));
    QCOMPARE(document->updatedAt(), road.time.now());
    QVERIFY(document->isDirty());
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    // Both pages then report the same text: what the document holds already is no new edit.
    const QDateTime edited = road.time.now();
    road.time.advance(500);
    // One report from each page, so neither the page that typed nor the one that just opened may
    // renew the date.
    road.report(document, page(QStringLiteral("Plan typed")));
    road.report(document, page(QStringLiteral("Plan typed")));
    QCOMPARE(document->updatedAt(), edited);
    // Exactly one second after the edit. The two reports in between did not restart the delay, or
    // the push would not be there yet.
    road.time.advance(500);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan typed")});
}

// Two windows on one room: the other page passes this user's keys on and reports them (as the room's)
// before the typing page does. The typing page's report is still an edit: stamped, saved and sent.
void AutosaveManagerTest::ownKeysArrivingFirstThroughTheOtherPage_areStillAnEdit()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    const QDateTime opened = document->updatedAt();
    road.autosave.startEditing(document);
    road.report(document, page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(document, page(QStringLiteral("Plan")));
    road.time.advance(5000);
    const Page typed = page(QStringLiteral("Plan typed"));
    // The false marks the change as the room's and not this page's own. Its text is taken over,
    // but the date stays, as nothing says yet that this user typed it.
    road.autosave.contentDidChange(document->id(), typed.json, typed.plainText, typed.words, std::nullopt, false);
    QCOMPARE(document->plainText(), QStringLiteral("Plan typed"));
    QCOMPARE(document->updatedAt(), opened);
    // The document holds this text already, so comparing the contents alone would find no change
    // here. The report still has to count as the edit, as it is the first to claim the text for
    // this user.
    road.report(document, typed);
    const QDateTime stamped = road.time.now();
    QCOMPARE(document->updatedAt(), stamped);
    QVERIFY(document->isDirty());
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    road.time.advance(1000);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan typed")});
    // Once stamped, the same text again is no new edit.
    road.time.advance(500);
    // The claim has been made, so the rule for repeated reports applies again and the date stays.
    road.report(document, typed);
    QCOMPARE(document->updatedAt(), stamped);
}

void AutosaveManagerTest::formattingOnlyChange_isSaved()
{
    Road road;
    const Page opened = page(QStringLiteral("Plan"), {{kTask, QStringLiteral("Call"), QString(), false}});
    Document *document = road.stored(QStringLiteral("Plan"), opened);
    road.autosave.startEditing(document);
    road.report(opened);
    // The card is checked in the page: the JSON changes, the plain text does not.
    const Page checked{content({{kTask, QStringLiteral("Call"), QString(), true}}, QStringLiteral("Plan")), opened.plainText,
                       opened.words};
    road.report(checked);
    QCOMPARE(document->content(), std::optional<QByteArray>(checked.json));
    // An edit is recognised by the JSON. Going by the plain text alone, which is the same here,
    // would lose the tick.
    QVERIFY(document->isDirty());
    road.time.advance(1000);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan")});
}

void AutosaveManagerTest::undoBackToOpenedText_isSaved()
{
    Road road;
    const Page opened = page(QStringLiteral("Plan"));
    Document *document = road.stored(QStringLiteral("Plan"), opened);
    road.autosave.startEditing(document);
    road.report(opened);
    road.report(page(QStringLiteral("Plan x")));
    // The first change is stored before the undo, so the store and the opened text differ when the
    // next report comes.
    road.time.advance(1000);
    QCOMPARE(document->plainText(), QStringLiteral("Plan x"));
    road.report(opened); // undo
    // The report equals the one the session was opened with, which is skipped as long as nothing
    // else was typed. Here the document holds "Plan x", so skipping it would bring the undone text
    // back at the next opening.
    QCOMPARE(document->plainText(), QStringLiteral("Plan"));
    QCOMPARE(document->content(), std::optional<QByteArray>(opened.json));
    road.time.advance(1000);
    QCOMPARE(road.documentPushes(), (QStringList{QStringLiteral("updateDocument:Plan x"), QStringLiteral("updateDocument:Plan")}));
}

void AutosaveManagerTest::changeWithoutJson_changesNothing()
{
    Road road;
    const Page opened = page(QStringLiteral("Plan"));
    Document *document = road.stored(QStringLiteral("Plan"), opened);
    road.autosave.startEditing(document);
    road.autosave.contentDidChange(std::nullopt, QString(), 0); // first report without JSON
    QCOMPARE(document->content(), std::optional<QByteArray>(opened.json));
    // A report without JSON doesn't use up the first report, so the real one below is still taken
    // as the opening.
    QVERIFY(road.autosave.isInitialLoad(document->id()));
    road.report(opened);
    // The text and the count in this report are dropped along with the missing JSON, so that the
    // plain text never describes other content than the one stored.
    road.autosave.contentDidChange(std::nullopt, QStringLiteral("Other"), 1);
    QCOMPARE(document->content(), std::optional<QByteArray>(opened.json));
    QCOMPARE(document->plainText(), QStringLiteral("Plan"));
    QVERIFY(!document->isDirty());
}

void AutosaveManagerTest::quitting_flushesPendingSave()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    road.report(page(QStringLiteral("Plan, last word")));
    // Leaving the event loop is how the application quits; that emits aboutToQuit.
    QTimer::singleShot(0, &road.observer, [] { QCoreApplication::exit(0); });
    // Runs a real event loop until the posted exit. Manual time does not move here, so the save
    // cannot come from the delay, only from quitting.
    QCoreApplication::exec();
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan, last word")});
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
}

namespace {

// What happens while the debounced save of an edit is with the store's writer.
enum class WhileHanded {
    writerStores,
    writerFails,
    typedAgain,
    // Queued means that the save's job has been handed over but not begun; running means that the
    // writer is in the middle of it. A caller that needs the text stored has to cope with both.
    flushWhileQueued,
    flushWhileRunning,
    closeWhileQueued,
    closeWhileRunning,
    switchWhileQueued,
    quitWhileQueued,
    quitWhileRunning,
};

// The stored title of each document, as another connection reads the store.
QStringList storedTitles(const Road &road)
{
    // A connection of its own sees only what has been committed to the file, not what the context
    // holds in memory.
    tolvu::model::Database db;
    QStringList titles;
    // The rows are read only if the store could be opened. A failure adds a text that no document
    // has, so a comparison fails and says why. The order by pk is the order of insertion: "Plan",
    // then "Other".
    if (!db.open(road.store.dir.filePath(QStringLiteral("store.sqlite")))
        || !db.forEachRow(QStringLiteral("SELECT title FROM \"Document\" ORDER BY pk"),
                          [&titles](const tolvu::model::RowCursor &row) { titles.append(row.text(0)); }))
        titles.append(QStringLiteral("(unreadable)"));
    return titles;
}

} // namespace

void AutosaveManagerTest::debouncedSave_theWriterStoresTheDocument_data()
{
    // The enum travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("the writer stores it") << int(WhileHanded::writerStores);
    QTest::newRow("the writer fails, the retry stores it") << int(WhileHanded::writerFails);
    QTest::newRow("typed into again") << int(WhileHanded::typedAgain);
    QTest::newRow("flushed while it waits for the writer") << int(WhileHanded::flushWhileQueued);
    QTest::newRow("flushed while the writer stores it") << int(WhileHanded::flushWhileRunning);
    QTest::newRow("closed while it waits for the writer") << int(WhileHanded::closeWhileQueued);
    QTest::newRow("closed while the writer stores it") << int(WhileHanded::closeWhileRunning);
    QTest::newRow("another document opened while it waits") << int(WhileHanded::switchWhileQueued);
    QTest::newRow("quit while it waits for the writer") << int(WhileHanded::quitWhileQueued);
    QTest::newRow("quit while the writer stores it") << int(WhileHanded::quitWhileRunning);
}

void AutosaveManagerTest::debouncedSave_theWriterStoresTheDocument()
{
    QFETCH(int, meanwhile);
    const auto what = WhileHanded(meanwhile);
    // Keeps the writer's jobs until the test runs them, which makes the time between handing over
    // and storing as long as a case needs. It is put in place before the store is made and taken
    // away after it.
    tolvu::core::ManualExecutor writer;
    const tolvu::core::ScopedExecutor scoped(&writer);
    Road road;
    tolvu::model::ModelContext &context = road.store.context;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    Document *other = road.stored(QStringLiteral("Other"), page(QStringLiteral("Other")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    LogCapture log;
    // Set after the saves that prepare the documents, so the failure meets the save of the edit.
    if (what == WhileHanded::writerFails)
        context.failNextSave(QStringLiteral("disk full"));
    road.report(page(QStringLiteral("Plan for Monday")));
    road.time.advance(AutosaveManager::debounceDelayMs);

    // Handed over: announced as saved, stored once the writer has run.
    QVERIFY(context.writerHolds());
    // One job is waiting, and the save has been logged, pushed and announced without it. The
    // context counts the change as handed over, while the file still has the old title.
    QCOMPARE(writer.pendingCount(), 1);
    QCOMPARE(savedLines(log).size(), 1);
    QCOMPARE(road.documentPushes(), QStringList{QStringLiteral("updateDocument:Plan for Monday")});
    QCOMPARE(road.didSave.count(), 1);
    QVERIFY(!context.hasChanges());
    QCOMPARE(storedTitles(road), (QStringList{QStringLiteral("Plan"), QStringLiteral("Other")}));

    // The title expected in the file at the end. Only the case that types again changes it.
    QString last = QStringLiteral("Plan for Monday");
    switch (what) {
    case WhileHanded::writerStores:
        writer.run(0);
        // The writer's result comes to the context as a posted event. No event loop runs in this
        // test, so the event is delivered by hand.
        QCoreApplication::sendPostedEvents(&context);
        break;
    case WhileHanded::writerFails:
        writer.run(0);
        QCoreApplication::sendPostedEvents(&context);
        // The failure is known only now, after the save was announced. The change counts as
        // unsaved again, so it isn't lost.
        QCOMPARE(context.saveError(), std::optional<QString>(QStringLiteral("disk full")));
        QVERIFY(context.hasChanges());
        QCOMPARE(storedTitles(road).first(), QStringLiteral("Plan"));
        // No job is run after this, so the checks at the end hold only if the retry itself stores
        // the document.
        road.time.advance(DocumentManager::saveRetryDelayMs);
        break;
    case WhileHanded::typedAgain:
        // Typed after the text was handed over. The writer stores the text as it was then, and the
        // newer one stays behind as a change.
        road.report(page(QStringLiteral("Plan for Monday, Tuesday")));
        writer.run(0);
        QCoreApplication::sendPostedEvents(&context);
        QCOMPARE(storedTitles(road).first(), QStringLiteral("Plan for Monday"));
        // Finishing the first save must not mark the newer text as stored. It gets its own delay
        // and its own job.
        QVERIFY(context.hasChanges());
        road.time.advance(AutosaveManager::debounceDelayMs);
        QCOMPARE(writer.pendingCount(), 1);
        writer.run(0);
        QCoreApplication::sendPostedEvents(&context);
        last = QStringLiteral("Plan for Monday, Tuesday");
        break;
    case WhileHanded::flushWhileQueued:
        // The job has not begun and the test doesn't run it, so the flush has to see to it that
        // the text is in the file when it returns.
        road.autosave.flushPendingSave(document);
        break;
    // The braces give the local object its own scope, as a later case label may not jump past its
    // initialisation. The flush starts while the writer is midway, so it has to wait for it or
    // join it.
    case WhileHanded::flushWhileRunning: {
        const tolvu::testsupport::WriterMidway midway(writer, context);
        road.autosave.flushPendingSave(document);
        break;
    }
    case WhileHanded::closeWhileQueued:
        road.autosave.stopEditing(document->id());
        break;
    case WhileHanded::closeWhileRunning: {
        const tolvu::testsupport::WriterMidway midway(writer, context);
        road.autosave.stopEditing(document->id());
        break;
    }
    case WhileHanded::switchWhileQueued:
        // Opening another document closes the first one's session, and that too may only return
        // once the text is stored.
        road.autosave.startEditing(other);
        break;
    case WhileHanded::quitWhileQueued:
        // The step that quitting takes, called directly: after it no event loop would be there to
        // finish a waiting job.
        road.autosave.flushAllPendingSaves();
        break;
    case WhileHanded::quitWhileRunning: {
        const tolvu::testsupport::WriterMidway midway(writer, context);
        road.autosave.flushAllPendingSaves();
        break;
    }
    }
    // Stored when the call returns.
    QVERIFY(!context.writerHolds());
    QVERIFY(!context.hasChanges());
    QCOMPARE(context.saveError(), std::nullopt);
    // The second title shows that storing one document has left the other alone.
    QCOMPARE(storedTitles(road), (QStringList{last, QStringLiteral("Other")}));
    writer.runAll(); // finds what is left done
}

void AutosaveManagerTest::withoutManagers_changesApplyAndSavesAreOnlyLogged()
{
    // Made before the store and the autosave, so that both work on manual time.
    Time time;
    Store store;
    AutosaveManager autosave;
    Document *document = store.addDocument(QStringLiteral("Plan"), page(QStringLiteral("Plan")).json);
    autosave.startEditing(document);
    // The first report has to come before the edit, or the edit would be taken for the opening.
    autosave.contentDidChange(page(QStringLiteral("Plan")).json, QStringLiteral("Plan"), 1);
    LogCapture log;
    const Page edited = page(QStringLiteral("Plan b"));
    autosave.contentDidChange(edited.json, edited.plainText, edited.words);
    QCOMPARE(document->plainText(), QStringLiteral("Plan b"));
    time.advance(1000);
    // The save is logged at its normal time, but with no document manager nothing has stored it,
    // so the context still has its changes and there is no push.
    QCOMPARE(savedLines(log),
             QStringList{QStringLiteral("💾 Saved: Plan b (") + QString::number(edited.json.size()) + QStringLiteral(" bytes)")});
    QVERIFY(store.context.hasChanges());
    QCOMPARE(store.pushes(), QStringList());
}

void AutosaveManagerTest::restoredBackup_dropsPendingSaveAndNeverWritesTheOldText()
{
    Road road;
    const Page backedUp = page(QStringLiteral("Backed up text"));
    Document *document = road.stored(QStringLiteral("Backed up text"), backedUp);
    // The backups have their own folder, apart from that of the store.
    QTemporaryDir folder;
    tolvu::lifecycle::LocalBackupService backups(folder.path());
    backups.setModelContext(&road.store.context);
    QVERIFY(backups.createBackup());
    const QList<tolvu::lifecycle::BackupInfo> listed = backups.listBackups();
    QCOMPARE(listed.size(), 1);

    road.autosave.startEditing(document);
    road.report(document, backedUp);
    road.time.advance(5000);
    // Leaves a save waiting, which is what makes the restore dangerous: run later, it would write
    // the typed text over the restored one.
    road.report(document, page(QStringLiteral("Typed over it")));
    QVERIFY(road.autosave.hasPendingSave(document->id()));
    QSignalSpy reloads(&road.autosave, &AutosaveManager::reloadRequested);
    QSignalSpy refreshed(&road.documentManager, &DocumentManager::documentManagerDidRefresh);

    // The restore fills this with the documents whose content it replaced. The same list then goes
    // into announceRefresh(), which is how the autosave learns which sessions are out of date.
    QList<QUuid> replaced;
    QVERIFY(backups.restoreBackup(listed.first(), &replaced));
    QCOMPARE(replaced, QList<QUuid>{document->id()});
    // The restore saves the context itself, so the count starts after it.
    road.store.saves = 0;
    LogCapture log;
    road.documentManager.announceRefresh(replaced);

    // The pending save of the typed text is dropped, not flushed, and the editor is asked to reload.
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(reloads.first().first().value<QUuid>(), document->id());
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
    QVERIFY(road.autosave.awaitsReload(document->id()));
    // The page still shows the old text until it reloads: what it reports is never written.
    road.report(document, page(QStringLiteral("Typed over it, and more")));
    // Twice the longest wait, so neither the delay nor the five-second limit can have a save
    // outstanding. The flush after it asks for one outright.
    road.time.advance(AutosaveManager::maxSaveDelayMs * 2);
    road.autosave.flushAllPendingSaves();
    QCOMPARE(document->plainText(), backedUp.plainText);
    QCOMPARE(document->content(), std::optional<QByteArray>(backedUp.json));
    QCOMPARE(road.store.saves, 0);
    QCOMPARE(savedLines(log), QStringList());
    QCOMPARE(road.documentPushes().filter(QStringLiteral("Typed over it")), QStringList());

    // Reloaded: the page's first report is what it loaded, later ones are edits again.
    road.autosave.restartEditing(document->id());
    // The session starts over: the block on reports is lifted, and the next report is once more a
    // first one.
    QVERIFY(!road.autosave.awaitsReload(document->id()));
    QVERIFY(road.autosave.isInitialLoad(document->id()));
    const QDateTime restoredUpdatedAt = document->updatedAt();
    // Equal to what was restored, so it causes no save and leaves the date that came with the
    // backup.
    road.report(document, backedUp);
    QCOMPARE(document->updatedAt(), restoredUpdatedAt);
    QVERIFY(!road.autosave.hasPendingSave(document->id()));
    QCOMPARE(road.store.saves, 0);
    road.report(document, page(QStringLiteral("Backed up text, edited")));
    road.time.advance(AutosaveManager::debounceDelayMs);
    QCOMPARE(document->plainText(), QStringLiteral("Backed up text, edited"));
    QCOMPARE(savedLines(log).size(), 1);
}

void AutosaveManagerTest::restoredBackup_unchangedOrClosedDocumentsAskNoReload()
{
    Road road;
    Document *open = road.stored(QStringLiteral("Open"), page(QStringLiteral("Open")));
    Document *closed = road.stored(QStringLiteral("Closed"), page(QStringLiteral("Closed")));
    QTemporaryDir folder;
    tolvu::lifecycle::LocalBackupService backups(folder.path());
    backups.setModelContext(&road.store.context);
    QVERIFY(backups.createBackup());
    const tolvu::lifecycle::BackupInfo backup = backups.listBackups().first();

    // Nothing changed since the backup: no document's content is replaced.
    QList<QUuid> replaced{QUuid::createUuid()};
    // The list starts with an unrelated id. Finding it empty shows that the restore replaces what
    // is in it instead of adding to it.
    QVERIFY(backups.restoreBackup(backup, &replaced));
    QCOMPARE(replaced, QList<QUuid>());

    // Only the open document's editors are asked; a second editor shares the one request.
    road.autosave.startEditing(open);
    road.autosave.startEditing(open);
    road.report(open, page(QStringLiteral("Open")));
    // Changing the plain text is enough for a document to count as replaced by the next restore.
    closed->setPlainText(QStringLiteral("Closed, edited elsewhere"));
    open->setPlainText(QStringLiteral("Open, edited"));
    QVERIFY(road.store.context.save());
    QVERIFY(backups.restoreBackup(backup, &replaced));
    QCOMPARE(replaced.size(), 2);
    QSignalSpy reloads(&road.autosave, &AutosaveManager::reloadRequested);
    road.documentManager.announceRefresh(replaced);
    // Two documents were replaced and one of them is open twice, yet there is one request: it goes
    // out per open document, not per editor or per replaced document.
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(reloads.first().first().value<QUuid>(), open->id());
    QVERIFY(!road.autosave.awaitsReload(closed->id()));
    // An editor that opens the document afresh starts with what is stored.
    road.autosave.stopEditing(open->id());
    // Two openings need two closings. Only after the second does the session end, and its wait for
    // a reload with it.
    road.autosave.stopEditing(open->id());
    road.autosave.startEditing(open);
    QVERIFY(!road.autosave.awaitsReload(open->id()));
}

// The ways in which a task changes outside the editor: moved on the board, typed in the sheet, or
// ticked in a list or the planner. The two sheet edits change texts, the others the done state.
enum class TaskEdit { DropIntoDone, DropOutOfDone, SheetTitle, SheetDescription, ListTick, PlannerUntick };

void AutosaveManagerTest::taskEditedOutsideEditor_standsAfterEditAndRestart_data()
{
    QTest::addColumn<TaskEdit>("edit");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    const QString title = QStringLiteral("Buy milk");
    // Crossed with the six edits below, this gives 18 rows. The number is how many pages have the
    // document open while the task is edited.
    const QList<std::pair<const char *, int>> openings{{"closed", 0}, {"one editor", 1}, {"two windows", 2}};
    for (const auto &entry : openings) {
        const char *opening = entry.first;
        const int pages = entry.second;
        // The return type is written out as a reference because the values have to go into the row
        // that Qt Test keeps.
        const auto row = [opening](const char *name) -> QTestData & {
            return QTest::addRow("%s, document %s", name, opening);
        };
        // The values are the checked state, status, title and description expected in the end,
        // both in the record and in the card.
        row("board drop into Done") << TaskEdit::DropIntoDone << pages << true << QStringLiteral("Done") << title << QString();
        row("board drop out of Done") << TaskEdit::DropOutOfDone << pages << false << QStringLiteral("In Progress")
                                      << title << QString();
        row("sheet title") << TaskEdit::SheetTitle << pages << false << QStringLiteral("To Do")
                           << QStringLiteral("Buy oat milk") << QString();
        row("sheet description") << TaskEdit::SheetDescription << pages << false << QStringLiteral("To Do") << title
                                 << QStringLiteral("At the corner shop\nbefore noon");
        row("list tick") << TaskEdit::ListTick << pages << true << QStringLiteral("Done") << title << QString();
        row("planner untick") << TaskEdit::PlannerUntick << pages << false << QStringLiteral("To Do") << title
                              << QString();
    }
}

void AutosaveManagerTest::taskEditedOutsideEditor_standsAfterEditAndRestart()
{
    QFETCH(TaskEdit, edit);
    QFETCH(int, pages);
    QFETCH(bool, checked);
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(QString, description);
    Road road;
    // These two edits take a task out of Done, so its card has to start out ticked.
    const bool startsDone = edit == TaskEdit::DropOutOfDone || edit == TaskEdit::PlannerUntick;
    Document *document = road.stored(QStringLiteral("Notes"),
                                     page(QStringLiteral("Notes"), {{kTask, QStringLiteral("Buy milk"), QString(), startsDone}}));
    // Creates the task from the card, with the card's id. The test needs the two linked before it
    // changes one of them.
    road.reconciler.reconcileTasks(document);
    tolvu::model::TolvuTask *task = road.store.task(kTask);
    QVERIFY(task);
    QCOMPARE(task->checked(), startsDone);

    // Taken after the reconcile, so the pages start from the content as it left it.
    SharedRoom room(road.reconciler, pages, *document->content());
    const auto open = [&] {
        road.autosave.startEditing(document);
        road.report(document, Page{room.json, QStringLiteral("Notes"), 1});
    };
    // In the closed case the document is opened only after the edit, further down.
    if (pages > 0)
        open();

    switch (edit) {
    case TaskEdit::DropIntoDone: // as the kanban column does before it asks for the status update
        task->setStatus(QStringLiteral("Done"));
        task->setChecked(true);
        task->setCompletedAt(road.time.now());
        // The fields are already changed when this is called. It has to bring the card in line
        // with the record and not the record with the card.
        road.reconciler.updateTaskStatus(task, tolvu::lifecycle::StoreRefresh::Skip);
        break;
    case TaskEdit::DropOutOfDone:
        task->setStatus(QStringLiteral("In Progress"));
        task->setChecked(false);
        task->setCompletedAt(std::nullopt);
        road.reconciler.updateTaskStatus(task, tolvu::lifecycle::StoreRefresh::Skip);
        break;
    case TaskEdit::SheetTitle: // the sheet's typing, then its debounced save
        // Comes before the title changes, as in the sheet, where typing begins before there is
        // anything to save.
        road.reconciler.beginTextEdit(task);
        task->setTitle(title);
        road.reconciler.updateTaskStatus(task, tolvu::lifecycle::StoreRefresh::Refresh);
        break;
    case TaskEdit::SheetDescription:
        road.reconciler.beginTextEdit(task);
        task->setBody(description);
        road.reconciler.updateTaskStatus(task, tolvu::lifecycle::StoreRefresh::Refresh);
        break;
    case TaskEdit::ListTick:
    case TaskEdit::PlannerUntick:
        // Unlike in the board cases, the task is still unchanged here: the call gets the wanted
        // state, the opposite of the present one, and sets it itself.
        road.reconciler.toggleTask(task, !task->checked(), tolvu::lifecycle::StoreRefresh::Skip);
        break;
    }
    const bool textEdit = edit == TaskEdit::SheetTitle || edit == TaskEdit::SheetDescription;
    // One write even with two windows open, as the first page takes it and the second stands back.
    // With the document closed no page is there to write.
    QCOMPARE(room.textWrites, pages > 0 && textEdit ? 1 : 0);
    if (pages > 0) {
        // The page's change comes back as an edit.
        road.report(document, Page{room.json, QStringLiteral("Notes"), 1});
    } else {
        QVERIFY(!road.store.context.hasChanges()); // the card went with the task's save
        room.json = *document->content();          // what the page loads
        open();
    }

    // Past the toggle's protection, the document is edited and reconciled.
    road.time.advance(TaskReconciler::toggleProtectionMs + 100);
    // Typing above the card leads to a new reconcile of a content that includes it. A card left
    // with the old state or text would now overwrite the task.
    const QByteArray typed = typedAbove(room.json, QStringLiteral("Notes and more"));
    road.report(document, Page{typed, QStringLiteral("Notes and more"), 3});
    // Long enough for both the reconcile and the save, which the next two checks confirm.
    road.time.advance(5000);
    QVERIFY(!road.reconciler.hasPendingReconcile(document->id()));
    QVERIFY(!road.store.context.hasChanges());
    QCOMPARE(task->checked(), checked);
    QCOMPARE(task->status(), status);
    QCOMPARE(task->title(), title);
    // A task without a description has no body at all, so the table's empty text stands for an
    // absent one.
    QCOMPARE(task->body(), description.isEmpty() ? std::nullopt : std::optional<QString>(description));

    // After a restart the record and the stored card say the same.
    road.autosave.stopEditing(document->id());
    tolvu::model::ModelContext reopened;
    QVERIFY(reopened.open(road.store.dir.filePath(QStringLiteral("store.sqlite"))));
    const auto storedTask = reopened.withId<tolvu::model::TolvuTask>(task->id());
    QCOMPARE(storedTask.size(), 1);
    QCOMPARE(storedTask.constFirst()->checked(), checked);
    QCOMPARE(storedTask.constFirst()->status(), status);
    QCOMPARE(storedTask.constFirst()->title(), title);
    QCOMPARE(storedTask.constFirst()->body(), task->body());
    // The reconcile has not mistaken the changed task for one whose card is gone.
    QCOMPARE(storedTask.constFirst()->isDeleted(), false);
    const auto storedDocument = reopened.withId<Document>(document->id());
    QCOMPARE(storedDocument.size(), 1);
    const QList<tolvu::lifecycle::ExtractedTask> cards = TaskExtractor::extractTasks(storedDocument.constFirst());
    QCOMPARE(cards.size(), 1);
    // The card in the file must agree with the record. If it did not, the next reconcile after a
    // restart would change one of them.
    QCOMPARE(cards.constFirst().isCompleted, checked);
    QCOMPARE(cards.constFirst().title, title);
    QCOMPARE(cards.constFirst().description, task->body());
    // The text typed in the page has to be stored as well: neither the outside edit nor the typing
    // may replace the other.
    QCOMPARE(TaskExtractor::extractText(QJsonDocument::fromJson(*storedDocument.constFirst()->content())
                                            .object()
                                            .value(QStringLiteral("content"))
                                            .toArray()
                                            .at(0)
                                            .toObject()),
             QStringLiteral("Notes and more"));
}

// Runs the tests with a QCoreApplication, so no display is needed, and
// quitting_flushesPendingSave() has an application whose event loop it can leave. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(AutosaveManagerTest)
#include "tst_autosavemanager.moc"

void AutosaveManagerTest::documentDeletedWhileOpen_writesAndAnnouncesNothing()
{
    Road road;
    Document *document = road.stored(QStringLiteral("Plan"), page(QStringLiteral("Plan")));
    road.autosave.startEditing(document);
    road.report(page(QStringLiteral("Plan")));
    road.report(page(QStringLiteral("Plan a")));
    // Deleted elsewhere while the change waits for its save.
    road.store.context.remove(document);
    QVERIFY(road.store.context.save());
    LogCapture log;
    // The session is still open and the page doesn't know of the deletion, so it goes on
    // reporting.
    road.report(page(QStringLiteral("Plan ab")));
    // Past the delay and the limit, and then a flush and a close: every way that leads to a save
    // is tried once.
    road.time.advance(10'000);
    road.autosave.flushAllPendingSaves();
    road.autosave.stopEditing(document->id());
    QCOMPARE(savedLines(log), QStringList());
    QCOMPARE(road.documentPushes(), QStringList());
    QCOMPARE(road.didSave.count(), 0);
    // The last report was not applied: the title is still the one from before the deletion. The
    // object can still be read here, although it has left the store.
    QCOMPARE(document->title(), QStringLiteral("Plan a"));
    // A late save must not bring the deleted document back, and the context is left without
    // changes.
    QCOMPARE(road.store.context.all<Document>().size(), 0);
    QVERIFY(!road.store.context.hasChanges());
}
