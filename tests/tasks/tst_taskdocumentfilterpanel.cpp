// The document filter panel: what its cards count and in which order, the rows it shows, the value a
// tap writes, how it follows the stores, and the look of a card by state.
#include "filterpanelfixture.h"

#include <core/executor.h>
#include <core/log.h>
#include <tasks/filtercard.h>
#include <tasks/taskrules.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/themepalette.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/textcontrast.h>

#include <QListView>
#include <QVariantAnimation>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace filterpaneltest;
using tasks::DocumentFilterCounts;
using tasks::TaskDocumentFilterModel;
using tasks::TaskDocumentFilterPanel;

namespace {

// A task that names no listed document.
constexpr int kMissing = -2;
// A task without any source document. Both markers are negative, so a value from 0 up can be used
// as an index into the listed documents, and counts() tells the three cases apart by sign and
// value.
constexpr int kStandalone = -1;

// Flattens the document cards to "title:count" in the order given, so one comparison checks order,
// titles and counts together. The title is asked of the document itself, which is why an untitled
// one appears under the first line of its text.
QStringList countedTitles(const DocumentFilterCounts &counts)
{
    QStringList out;
    for (const tasks::DocumentTaskCount &pair : counts.documentsWithTasks)
        out.append(pair.document->displayTitle() + QLatin1Char(':') + QString::number(pair.count));
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table for
// the one it is named after. The tests share no objects: each builds its own documents, tasks and
// panels, so they can be run singly. One that changes something global, such as the default
// locale, has to put it back before it ends.
class TaskDocumentFilterPanelTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void counts_data();
    void counts();
    void counts_firstListedDocumentOfAnIdWins();
    void counts_inTheCLocaleStillIgnoreCase();
    void rows_headersIconsAndSubtitles();

    void panel_noTasksShowsOnlyAllTasks();
    void panel_followsTheStores();
    void panel_toggleLeavesTheRowsInPlace();
    void panel_documentTextWrittenCountsAgainOnlyForANewTitle();
    void panel_ranksManyTitlesOnAWorker();
    void panel_inSlicesShowsWhatAtOnceShows_data();
    void panel_inSlicesShowsWhatAtOnceShows();
    void tap_writesTheCardsValue_data();
    void tap_writesTheCardsValue();
    void tap_movesTheHighlight_data();
    void tap_movesTheHighlight();
    void tap_inTheGapBetweenCardsDoesNothing();
    void selectedValueWithoutCard_highlightsNothingAndStays();

    void look_data();
    void look();
    void card_tapAndHover();
    void card_longTitleNeverWidensIt();
};

// Runs before the test functions. A failed check here makes Qt Test skip them, so a wrong time
// zone shows up as one clear failure at the start.
void TaskDocumentFilterPanelTest::initTestCase()
{
    pinLocale();
    // 7200 seconds is two hours east of UTC. The date lies in July, so a zone with summer time has
    // to be giving its summer offset.
    QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
}

void TaskDocumentFilterPanelTest::counts_data()
{
    // Each text is a title, or "title|plain text" for a document that also has content; counts()
    // splits it.
    QTest::addColumn<QStringList>("documents");
    // Index into the documents, kStandalone or kMissing; a negative zero is not needed: checked tasks
    // are listed separately.
    QTest::addColumn<QList<int>>("openTasks");
    // Added after the open tasks. That matters where the order of cards depends on which document
    // gets a task first.
    QTest::addColumn<QList<int>>("completedTasks");
    // The sum of the cards and the standalone tasks may be lower than this: tasks of a document
    // that is not listed are counted here and nowhere else.
    QTest::addColumn<int>("all");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<int>("standalone");

    QTest::newRow("no tasks") << QStringList{QStringLiteral("Plan")} << QList<int>{} << QList<int>{} << 0
                              << QStringList{} << 0;
    // Two open tasks and a checked one, none with a document, give 3 and 3. "Plan" is listed but
    // has no task, so it gets no card.
    QTest::newRow("only standalone tasks") << QStringList{QStringLiteral("Plan")}
                                           << QList<int>{kStandalone, kStandalone} << QList<int>{kStandalone} << 3
                                           << QStringList{} << 3;
    // Two of the three tasks carry an id that no listed document has. They make "All Tasks" 3 but
    // are not taken for standalone ones, so the parts add up to only 1 + 0.
    QTest::newRow("document not listed counts in all tasks only")
        << QStringList{QStringLiteral("Plan")} << QList<int>{0, kMissing, kMissing} << QList<int>{} << 3
        << QStringList{QStringLiteral("Plan:1")} << 0;
    // One open and two checked tasks make 3 for "Plan"; the checked standalone task brings the
    // total to 4.
    QTest::newRow("completed tasks count like open ones")
        << QStringList{QStringLiteral("Plan")} << QList<int>{0} << QList<int>{0, 0, kStandalone} << 4
        << QStringList{QStringLiteral("Plan:3")} << 1;
    // The titles tie, so the order of the tasks decides: the first task belongs to document 1,
    // whose count is 2, and its card comes before that of document 0 although document 0 is listed
    // first.
    QTest::newRow("same title, two cards in order of first task")
        << QStringList{QStringLiteral("Same"), QStringLiteral("Same")} << QList<int>{1, 0, 1} << QList<int>{} << 3
        << QStringList{QStringLiteral("Same:2"), QStringLiteral("Same:1")} << 0;
    // Comparing by character code would put capitals first: Apricot, Banana, apple, cherry. The
    // expected order mixes them, and differs from the order of the tasks too.
    QTest::newRow("letter case does not split the order")
        << QStringList{QStringLiteral("Banana"), QStringLiteral("apple"), QStringLiteral("cherry"),
                       QStringLiteral("Apricot")}
        << QList<int>{0, 1, 2, 3} << QList<int>{} << 4
        << QStringList{QStringLiteral("apple:1"), QStringLiteral("Apricot:1"), QStringLiteral("Banana:1"),
                       QStringLiteral("cherry:1")}
        << 0;
    // The code of "É" is higher than that of "Z", so a comparison by code would put "Éclair" last.
    // It has to land between "Drum" and "Zebra".
    QTest::newRow("accents sort with their letter")
        << QStringList{QStringLiteral("Zebra"), QStringLiteral("Éclair"), QStringLiteral("Drum")}
        << QList<int>{0, 1, 2} << QList<int>{} << 3
        << QStringList{QStringLiteral("Drum:1"), QStringLiteral("Éclair:1"), QStringLiteral("Zebra:1")} << 0;
    // The title is empty and the text starts with a line of blanks, which is passed over: the card
    // reads "First line". It is also sorted by that text, after "Alpha"; an empty title would have
    // come first.
    QTest::newRow("untitled document shows its first line")
        << QStringList{QStringLiteral("|  \nFirst line\nsecond"), QStringLiteral("Alpha")} << QList<int>{0, 1}
        << QList<int>{} << 2 << QStringList{QStringLiteral("Alpha:1"), QStringLiteral("First line:1")} << 0;
}

// Turns one row of the table into real documents and tasks, counts them through the free function
// without any store or panel, and compares the three parts of the result.
void TaskDocumentFilterPanelTest::counts()
{
    QFETCH(QStringList, documents);
    QFETCH(QList<int>, openTasks);
    QFETCH(QList<int>, completedTasks);
    QFETCH(int, all);
    QFETCH(QStringList, cards);
    QFETCH(int, standalone);

    // "title|plain text" gives an empty title and that plain text.
    std::vector<std::unique_ptr<model::Document>> owned;
    // Borrowed pointers in listing order, as the counting function takes them. They stay valid
    // while the owning vector grows, because growing moves the unique_ptrs and not the documents
    // they point to.
    QList<model::Document *> listed;
    for (const QString &text : documents) {
        const QStringList parts = text.split(u'|');
        // value(1) gives an empty string when the text has no bar, where at(1) would be out of
        // range. A row with just a title therefore makes a document without text.
        owned.push_back(std::make_unique<model::Document>(parts.at(0), QString(), std::nullopt, parts.value(1), nullptr));
        listed.append(owned.back().get());
    }
    std::vector<std::unique_ptr<model::TolvuTask>> ownedTasks;
    QList<model::TolvuTask *> taskList;
    // Makes one task for a target: an index from 0 up takes the id of that document, kMissing a
    // fresh id that matches none, and kStandalone falls through both branches and leaves the
    // source id unset.
    const auto add = [&](int target, bool checked) {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.checked = checked;
        if (target >= 0)
            values.sourceDocumentId = listed.at(target)->id();
        else if (target == kMissing)
            values.sourceDocumentId = QUuid::createUuid();
        ownedTasks.push_back(std::make_unique<model::TolvuTask>(values));
        taskList.append(ownedTasks.back().get());
    };
    // The open tasks go in before the completed ones, so the first task of a document is looked
    // for in that order.
    for (int target : openTasks)
        add(target, false);
    for (int target : completedTasks)
        add(target, true);

    const DocumentFilterCounts counts = tasks::documentFilterCounts(taskList, listed);
    QCOMPARE(counts.allTasks, all);
    QCOMPARE(countedTitles(counts), cards);
    QCOMPARE(counts.standaloneTasks, standalone);
}

// Two listed documents share an id. The task must lead to one card under the first one's title,
// neither to a card for each nor to one named after the later document.
void TaskDocumentFilterPanelTest::counts_firstListedDocumentOfAnIdWins()
{
    model::Document first(QStringLiteral("First"), QString(), std::nullopt, QString(), nullptr);
    model::Document second(QStringLiteral("Second"), QString(), std::nullopt, QString(), nullptr);
    // Documents get different ids when made, so the duplicate has to be set by hand.
    second.setId(first.id());
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.sourceDocumentId = first.id();
    model::TolvuTask task(values);
    const DocumentFilterCounts counts = tasks::documentFilterCounts({&task}, {&first, &second});
    QCOMPARE(countedTitles(counts), QStringList{QStringLiteral("First:1")});
}

// Collation in the C locale goes by character code, where "B" (66) comes before "a" (97). The
// order of the cards must ignore case even there.
void TaskDocumentFilterPanelTest::counts_inTheCLocaleStillIgnoreCase()
{
    QLocale::setDefault(QLocale::c());
    // A failed QCOMPARE returns from the function at once. The guard puts the pinned locale back
    // on that path as well, so the tests that follow do not run in the C locale.
    const auto restore = qScopeGuard([] { pinLocale(); });
    model::Document banana(QStringLiteral("Banana"), QString(), std::nullopt, QString(), nullptr);
    model::Document apple(QStringLiteral("apple"), QString(), std::nullopt, QString(), nullptr);
    std::vector<std::unique_ptr<model::TolvuTask>> owned;
    // "Banana" gets its task first and is listed first, so neither of those orders could give the
    // expected result by chance.
    for (const model::Document *document : {&banana, &apple}) {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.sourceDocumentId = document->id();
        owned.push_back(std::make_unique<model::TolvuTask>(values));
    }
    const DocumentFilterCounts counts =
        tasks::documentFilterCounts({owned.at(0).get(), owned.at(1).get()}, {&banana, &apple});
    QCOMPARE(countedTitles(counts), (QStringList{QStringLiteral("apple:1"), QStringLiteral("Banana:1")}));
}

// Checks how counts become rows, with hand-made counts and no panel: which headers appear, and the
// title, subtitle, icon and filter value of the cards.
void TaskDocumentFilterPanelTest::rows_headersIconsAndSubtitles()
{
    model::Workspace work(QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    model::Document inWorkspace(QStringLiteral("Plan"), QString(), std::nullopt, QString(), &work);
    model::Document loose(QStringLiteral("Notes"), QString(), std::nullopt, QString(), nullptr);
    DocumentFilterCounts counts;
    counts.allTasks = 6;
    // Each entry is a document, its count and the title to show. They are given already in title
    // order, and the rows are expected to keep it. The numbers agree with the total: 2 + 3 + 1 =
    // 6.
    counts.documentsWithTasks = {{&loose, 2, loose.displayTitle()}, {&inWorkspace, 3, inWorkspace.displayTitle()}};
    counts.standaloneTasks = 1;
    const QList<TaskDocumentFilterModel::Row> rows = TaskDocumentFilterModel::rowsFor(counts);
    // "All Tasks", the "Documents" header, "Notes", "Plan", the "Other" header and "Standalone
    // Tasks". The checks below address the rows by these positions, 0 to 5.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(0).title, QStringLiteral("All Tasks"));
    QCOMPARE(rows.at(0).icon, QStringLiteral("tray.full"));
    QCOMPARE(rows.at(0).count, 6);
    // No value at all means no filter. The standalone card has a real id as its value instead, so
    // the two choices can be told apart.
    QCOMPARE(rows.at(0).filterValue, std::nullopt);
    QCOMPARE(rows.at(1).kind, TaskDocumentFilterModel::RowKind::Header);
    QCOMPARE(rows.at(1).title, QStringLiteral("Documents"));
    QCOMPARE(rows.at(2).title, QStringLiteral("Notes"));
    // A document outside any workspace has no subtitle at all, rather than an empty one; the row
    // after it shows the workspace's name.
    QCOMPARE(rows.at(2).subtitle, std::nullopt);
    QCOMPARE(rows.at(2).icon, QStringLiteral("doc.text"));
    QCOMPARE(rows.at(2).filterValue, std::optional(loose.id()));
    QCOMPARE(rows.at(3).subtitle, std::optional(QStringLiteral("Work")));
    QCOMPARE(rows.at(3).count, 3);
    QCOMPARE(rows.at(4).title, QStringLiteral("Other"));
    QCOMPARE(rows.at(5).title, QStringLiteral("Standalone Tasks"));
    QCOMPARE(rows.at(5).icon, QStringLiteral("checklist"));
    QCOMPARE(rows.at(5).filterValue, std::optional(tasks::standaloneFilterId()));
    // Compared with an id written out here and not with the function in tasks, so a change of the
    // value itself is noticed even if both functions change together.
    QCOMPARE(TaskDocumentFilterPanel::standaloneFilterId(),
             QUuid::fromString(QLatin1StringView("00000000-0000-0000-0000-000000000000")));
}

// A listed document without tasks brings neither a card nor a section header, so "All Tasks"
// stands alone with a count of 0.
void TaskDocumentFilterPanelTest::panel_noTasksShowsOnlyAllTasks()
{
    core::LogCapture quiet;
    Library library;
    library.document(QStringLiteral("Empty"));
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.show();
    QCOMPARE(shownRows(panel), QStringList{QStringLiteral("All Tasks:0")});
    QVERIFY(panel.filterModel()->rows().constFirst().kind == TaskDocumentFilterModel::RowKind::Card);
    // Nothing was tapped or set. The panel starts without a selected id, which is the value of
    // "All Tasks", so that card is the selected one.
    QVERIFY(panel.filterModel()->index(0).data(TaskDocumentFilterModel::IsSelectedRole).toBool());

    // Without stores the panel counts nothing.
    TaskDocumentFilterPanel bare(nullptr, nullptr, nullptr);
    QCOMPARE(shownRows(bare), QStringList{QStringLiteral("All Tasks:0")});
}

// Goes through a series of changes on one panel, each step building on the one before. Inserting
// or moving a step changes the numbers expected further down.
void TaskDocumentFilterPanelTest::panel_followsTheStores()
{
    core::LogCapture quiet;
    Library library;
    model::Workspace *work = library.workspace(QStringLiteral("Work"));
    model::Document *plan = library.document(QStringLiteral("Plan"), work);
    model::Document *notes = library.document(QStringLiteral("Notes"));
    model::TolvuTask *moving = library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), plan, true);
    library.task(QStringLiteral("c"), notes);
    library.task(QStringLiteral("d"), nullptr);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.resize(300, 600);
    panel.show();
    // Four tasks: "a" and the checked "b" in Plan, "c" in Notes and "d" without a document.
    // shownRows writes a header in brackets and a card as "title:count".
    QCOMPARE(shownRows(panel), (QStringList{QStringLiteral("All Tasks:4"), QStringLiteral("[Documents]"),
                                            QStringLiteral("Notes:1"), QStringLiteral("Plan:2"),
                                            QStringLiteral("[Other]"), QStringLiteral("Standalone Tasks:1")}));

    // A task moved to another document, unsaved: counted there on the next turn.
    moving->setSourceDocumentId(notes->id());
    // The panel does not count inside the setter but on a later turn of the event loop, so the
    // events have to run before the rows are read.
    drainEvents();
    // mid(2, 2) skips "All Tasks" and the "Documents" header and takes the two document cards.
    QCOMPARE(shownRows(panel).mid(2, 2), (QStringList{QStringLiteral("Notes:2"), QStringLiteral("Plan:1")}));

    // A new title and a new workspace name are shown, in title order.
    plan->setTitle(QStringLiteral("Agenda"));
    // Both names change before the events run, so the panel has to show the two together.
    work->setName(QStringLiteral("Office"));
    drainEvents();
    QCOMPARE(shownRows(panel).mid(2, 2), (QStringList{QStringLiteral("Agenda:1"), QStringLiteral("Notes:2")}));
    QCOMPARE(panel.filterModel()->rows().at(2).subtitle, std::optional(QStringLiteral("Office")));

    // A trashed document loses its card; its tasks still count in "All Tasks".
    notes->setIsTrashed(true);
    library.saveAndRefresh();
    drainEvents();
    // Notes held two tasks. They are still in the 4 but on no card, and they do not become
    // standalone: the cards add up to 1 + 1.
    QCOMPARE(shownRows(panel), (QStringList{QStringLiteral("All Tasks:4"), QStringLiteral("[Documents]"),
                                            QStringLiteral("Agenda:1"), QStringLiteral("[Other]"),
                                            QStringLiteral("Standalone Tasks:1")}));

    // A hidden panel counts again when it is shown.
    panel.hide();
    library.task(QStringLiteral("e"), nullptr);
    library.saveAndRefresh();
    drainEvents();
    panel.show();
    // The rows are read straight after show(), with no events run in between, so the new count
    // must already be there when show() returns. The earlier drain ran while the panel was hidden.
    QCOMPARE(shownRows(panel).constLast(), QStringLiteral("Standalone Tasks:2"));
}

// Many titles are put in order on a worker: the rows come when it answers, an answer for titles that
// changed since is dropped, and what shows is what a panel ordering them at once shows.
void TaskDocumentFilterPanelTest::panel_ranksManyTitlesOnAWorker()
{
    core::LogCapture quiet;
    // Holds the work given to it until the test runs it, so the test decides when an answer comes.
    // It is declared before the scope object and the panel and therefore outlives both.
    core::ManualExecutor worker;
    const core::ScopedExecutor scoped(&worker);
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    model::Document *notes = library.document(QStringLiteral("notes"));
    model::Document *agenda = library.document(QStringLiteral("Agenda"));
    // Plan is in the list twice and so gets two tasks, which tells its count from the others.
    for (model::Document *document : {plan, notes, agenda, plan})
        library.task(QStringLiteral("t"), document);
    library.saveAndRefresh();
    // Made with the titles ordered at once; from then on two titles are many.
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    // Set after the panel was made, so its first order did not need the worker; the check for no
    // pending work below rests on this.
    panel.setRankOnWorkerFrom(2);
    panel.resize(300, 600);
    panel.show();
    drainEvents();
    QCOMPARE(worker.pendingCount(), 0);
    // Agenda, notes, Plan ignores case. By character code "notes" would come last.
    const QStringList ordered{QStringLiteral("All Tasks:4"), QStringLiteral("[Documents]"), QStringLiteral("Agenda:1"),
                              QStringLiteral("notes:1"), QStringLiteral("Plan:2")};
    QCOMPARE(shownRows(panel), ordered);

    // A change of the tasks alone keeps the order it has: nothing is asked of the worker.
    library.task(QStringLiteral("u"), notes);
    library.saveAndRefresh();
    drainEvents();
    // The count of "notes" changes but no title does, so the order already known is used again and
    // the new count shows without an answer from the worker.
    QCOMPARE(worker.pendingCount(), 0);
    QCOMPARE(shownRows(panel).at(3), QStringLiteral("notes:2"));

    // Two renames, each before the worker answers: the rows shown stay, and the first answer is for
    // titles gone by then.
    plan->setTitle(QStringLiteral("Backlog"));
    drainEvents();
    QVERIFY(panel.isRanking());
    agenda->setTitle(QStringLiteral("Zebra"));
    drainEvents();
    // The second rename asks again without waiting for the first answer, so two requests are
    // pending at once.
    QCOMPARE(worker.pendingCount(), 2);
    // Until a valid answer arrives the old titles and their order stay, Plan and Agenda included.
    // The total is 5 because of the task added above.
    QCOMPARE(shownRows(panel), (QStringList{QStringLiteral("All Tasks:5"), ordered.at(1), ordered.at(2),
                                            QStringLiteral("notes:2"), ordered.at(4)}));
    // Runs the older request alone. It ranked "Backlog" beside "Agenda", which is "Zebra" by now,
    // so the panel must drop it and go on waiting.
    worker.run(0);
    drainEvents();
    QVERIFY(panel.isRanking());
    worker.runAll();
    drainEvents();
    QVERIFY(!panel.isRanking());
    // A second panel on the same stores with the default limits serves as the reference: it orders
    // these few titles as it is shown, without the worker.
    TaskDocumentFilterPanel atOnce(&library.tasks, &library.documents, nullptr);
    atOnce.show();
    QCOMPARE(shownRows(panel), shownRows(atOnce));
    // The old second and last places have changed: "Agenda" left the front as "Zebra", and "Plan"
    // left the end as "Backlog". The counts 2 + 2 + 1 make the 5 tasks.
    QCOMPARE(shownRows(panel).mid(2), (QStringList{QStringLiteral("Backlog:2"), QStringLiteral("notes:2"),
                                                   QStringLiteral("Zebra:1")}));
}

// A long list of documents is listed a slice a turn as the panel is shown or follows a change: the
// cards of all and of the standalone tasks show meanwhile, and what shows at the end is what a panel
// listing at once shows, whatever changed between the slices.
void TaskDocumentFilterPanelTest::panel_inSlicesShowsWhatAtOnceShows_data()
{
    // How many documents are listed in one turn. 0 sets no number and lets the time of the turn
    // decide.
    QTest::addColumn<int>("slice");
    // What happens while the listing is under way; empty for nothing. The test compares these
    // words, so a new one needs a branch there.
    QTest::addColumn<QString>("change");
    QTest::newRow("one document a turn") << 1 << QString();
    QTest::newRow("three documents a turn") << 3 << QString();
    QTest::newRow("as many as the turn's time allows") << 0 << QString();
    QTest::newRow("a document trashed between slices") << 1 << QStringLiteral("trash");
    QTest::newRow("a title written between slices, ranked on the worker") << 1 << QStringLiteral("rename");
    QTest::newRow("a workspace renamed between slices") << 2 << QStringLiteral("workspace");
    QTest::newRow("a task moved between slices") << 1 << QStringLiteral("move");
    QTest::newRow("a document and its task added between slices") << 2 << QStringLiteral("add");
    QTest::newRow("hidden between slices, shown again") << 1 << QStringLiteral("hide");
}

// Starts a listing in slices, makes at most one change in the middle of it, runs on until the
// panel is idle, and compares the result with a panel that lists at once.
void TaskDocumentFilterPanelTest::panel_inSlicesShowsWhatAtOnceShows()
{
    QFETCH(int, slice);
    QFETCH(QString, change);
    core::LogCapture quiet;
    core::ManualExecutor worker;
    const core::ScopedExecutor scoped(&worker);
    Library library;
    model::Workspace *work = library.workspace(QStringLiteral("Work"));
    QList<model::Document *> documents;
    // Two titles are equal and two differ only in case, so the sliced listing must also settle
    // ties the way the direct one does.
    const QStringList titles{QStringLiteral("Plan"),  QStringLiteral("notes"), QStringLiteral("Agenda"),
                             QStringLiteral("zebra"), QStringLiteral("Notes"), QStringLiteral("budget"),
                             QStringLiteral("Plan"),  QStringLiteral("Ideas")};
    // Documents 0, 3 and 6 are in the workspace. Among them are both documents called "Plan", so
    // their subtitles do not tell them apart.
    for (qsizetype i = 0; i < titles.size(); ++i)
        documents.append(library.document(titles.at(i), i % 3 == 0 ? work : nullptr));
    // 5 and 8 have no common factor, so eight tasks in a row reach eight different documents, in
    // the order 0, 5, 2, 7, 4, 1, 6, 3. Twenty tasks give each document two or three. Every fourth
    // task is checked.
    for (qsizetype i = 0; i < 20; ++i)
        library.task(QStringLiteral("t%1").arg(i), documents.at((i * 5) % documents.size()), i % 4 == 0);
    library.task(QStringLiteral("standalone"), nullptr);
    model::TolvuTask *moving = library.task(QStringLiteral("moving"), documents.at(1));
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    // From one document on a list counts as long, so these eight are enough. Like the other limits
    // it is set once the panel exists, so it governs the listing started by show() below.
    panel.setSlicedFrom(1);
    panel.setRefreshSlice(slice);
    // New titles are ranked on the worker.
    panel.setRankOnWorkerFrom(2);
    panel.resize(300, 600);

    // A change while hidden: shown, the panel lists in slices.
    library.task(QStringLiteral("late"), documents.at(2));
    library.task(QStringLiteral("late standalone"), nullptr);
    library.saveAndRefresh();
    panel.show();
    // Right after show() the listing must still be running, or the changes below would not fall
    // between slices.
    QVERIFY(panel.isRefreshing());
    // 20 numbered tasks, "standalone", "moving", "late" and "late standalone" make 24, two of them
    // without a document. No document is listed yet, so the "Documents" header is missing too.
    QCOMPARE(shownRows(panel), (QStringList{QStringLiteral("All Tasks:24"), QStringLiteral("[Other]"),
                                            QStringLiteral("Standalone Tasks:2")}));
    int turns = 0;
    bool changed = change.isEmpty();
    // Goes on until both the listing and the ranking are done and the change has been made. The
    // limit of 500 turns keeps a panel that never settles from hanging the test; the checks after
    // the loop then fail.
    while ((panel.isRefreshing() || panel.isRanking() || !changed) && turns < 500) {
        // The change waits for two turns so that it falls in the middle of the listing and not
        // before it.
        if (turns == 2 && !changed) {
            changed = true;
            if (change == QLatin1String("trash")) {
                documents.at(0)->setIsTrashed(true);
                library.saveAndRefresh();
            } else if (change == QLatin1String("rename")) {
                documents.at(3)->setTitle(QStringLiteral("Aardvark"));
            } else if (change == QLatin1String("workspace")) {
                work->setName(QStringLiteral("Office"));
            } else if (change == QLatin1String("move")) {
                moving->setSourceDocumentId(documents.at(5)->id());
            } else if (change == QLatin1String("add")) {
                model::Document *added = library.document(QStringLiteral("Added"));
                library.task(QStringLiteral("new"), added);
                library.saveAndRefresh();
            } else if (change == QLatin1String("hide")) {
                // Hiding ends the listing under way, and showing the panel again starts one anew.
                panel.hide();
                QCoreApplication::processEvents();
                QVERIFY(!panel.isRefreshing());
                panel.show();
                QVERIFY(panel.isRefreshing());
            }
        }
        // The worker answers before the events run, so an answer can reach the panel within the
        // same turn.
        worker.runAll();
        QCoreApplication::processEvents();
        ++turns;
    }
    QVERIFY(!panel.isRefreshing());
    QVERIFY(!panel.isRanking());
    // With a fixed slice the work must have taken several turns, which shows that it was really
    // split up. Where time decides, a fast machine may finish sooner, so no number is asked for.
    if (slice > 0)
        QVERIFY2(turns > 4, qPrintable(QString::number(turns)));
    TaskDocumentFilterPanel atOnce(&library.tasks, &library.documents, nullptr);
    atOnce.show();
    QCOMPARE(shownRows(panel), shownRows(atOnce));
    // The text from shownRows has only titles and counts, and two cards are called "Plan".
    // Comparing the rows themselves goes further than that text.
    QVERIFY(panel.filterModel()->rows() == atOnce.filterModel()->rows());
    // Two panels that both show next to nothing would be equal as well; this makes sure the
    // document cards are there.
    QVERIFY(shownRows(panel).size() > 5);
}

// Checked tasks count like open ones, so ticking one off changes no card and the model must stay
// silent. A real change of a count is then reported for the rows in place.
void TaskDocumentFilterPanelTest::panel_toggleLeavesTheRowsInPlace()
{
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    model::TolvuTask *task = library.task(QStringLiteral("a"), plan);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.show();
    // The spies are made after show(), so they do not record the first filling of the model.
    QSignalSpy reset(panel.filterModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(panel.filterModel(), &QAbstractItemModel::dataChanged);
    task->setChecked(true);
    task->setStatus(QStringLiteral("Done"));
    drainEvents();
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 0);

    // A new task changes counts in place.
    library.task(QStringLiteral("b"), plan);
    library.saveAndRefresh();
    drainEvents();
    // A reset makes a view drop its current item and its selection, so a change that only touches
    // counts must not cause one.
    QCOMPARE(reset.count(), 0);
    // Both "All Tasks" and "Plan" go from 1 to 2. Whether that is told in one signal or two is
    // left open.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(shownRows(panel), (QStringList{QStringLiteral("All Tasks:2"), QStringLiteral("[Documents]"),
                                            QStringLiteral("Plan:2")}));
}

// A card's document written in its text (a task's title typed into its stored content) keeps the cards
// as they are while the card's title and workspace stay; a new first line of an untitled one is shown.
void TaskDocumentFilterPanelTest::panel_documentTextWrittenCountsAgainOnlyForANewTitle()
{
    core::LogCapture quiet;
    Library library;
    model::Workspace *work = library.workspace(QStringLiteral("Work"));
    model::Document *plan = library.document(QStringLiteral("Plan"), work);
    model::Document *untitled = library.document(QString());
    // The title is empty, so the card takes its name from the first line of this text. Typing on a
    // later line must leave the name alone.
    untitled->setPlainText(QStringLiteral("First line\nmore"));
    library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), untitled);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.resize(300, 600);
    panel.show();
    drainEvents();
    QCOMPARE(shownRows(panel).mid(2), (QStringList{QStringLiteral("First line:1"), QStringLiteral("Plan:1")}));
    // The number of counts made so far. Equal rows could also come from counting again, so the
    // test looks at this number to see that no work was done.
    const int counted = panel.refreshCount();

    // Plan has a title of its own and does not show its text, and the untitled document keeps its
    // first line. Neither write changes what a card says.
    plan->setPlainText(QStringLiteral("a task's title, typed"));
    untitled->setPlainText(QStringLiteral("First line\nmore, typed"));
    drainEvents();
    QCOMPARE(panel.refreshCount(), counted);

    untitled->setPlainText(QStringLiteral("Agenda\nmore"));
    drainEvents();
    QCOMPARE(shownRows(panel).mid(2), (QStringList{QStringLiteral("Agenda:1"), QStringLiteral("Plan:1")}));
    const int renamed = panel.refreshCount();
    // The workspace gives the card its subtitle, so leaving it has to lead to a new count although
    // the titles and tasks stay.
    plan->setWorkspace(nullptr);
    drainEvents();
    QVERIFY(panel.refreshCount() > renamed);
    // Row 3 is "Plan": "All Tasks", the header and "Agenda" come before it.
    QCOMPARE(panel.filterModel()->rows().at(3).subtitle, std::nullopt);
}

void TaskDocumentFilterPanelTest::tap_writesTheCardsValue_data()
{
    // The title of the card to tap. The test finds the row by it and also derives the expected
    // value from it, so a new row here needs a case there.
    QTest::addColumn<QString>("card");
    QTest::newRow("all tasks") << QStringLiteral("All Tasks");
    QTest::newRow("document") << QStringLiteral("Plan");
    QTest::newRow("standalone") << QStringLiteral("Standalone Tasks");
}

void TaskDocumentFilterPanelTest::tap_writesTheCardsValue()
{
    QFETCH(QString, card);
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), nullptr);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.resize(300, 600);
    panel.show();
    // The clicks go through the window as real mouse events, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Start elsewhere, so that every card's tap is a change.
    const QUuid elsewhere = QUuid::createUuid();
    // A fresh id matches no card. It is set before the spy is made, so this signal is not in the
    // counts below.
    panel.setSelectedDocumentId(elsewhere);
    QSignalSpy written(&panel, &TaskDocumentFilterPanel::selectedDocumentIdChanged);

    const int row = rowTitled(panel, card);
    QVERIFY(row >= 0);
    const std::optional<QUuid> expected = card == QStringLiteral("All Tasks") ? std::nullopt
                                          : card == QStringLiteral("Plan")    ? std::optional(plan->id())
                                                                              : std::optional(tasks::standaloneFilterId());
    const QPoint centre = panel.cardRect(row).center();
    // The click goes to the viewport of the list, since that is the widget whose coordinates
    // cardRect uses.
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(written.count(), 1);
    QCOMPARE(panel.selectedDocumentId(), expected);
    QVERIFY(panel.filterModel()->index(row).data(TaskDocumentFilterModel::IsSelectedRole).toBool());
    // The way back from a value to its row must agree with the row that was tapped, for the card
    // without a value as well.
    QCOMPARE(panel.filterModel()->rowOfFilterValue(expected), row);

    // A tap on the selected card writes the same value again.
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(written.count(), 2);
    QCOMPARE(panel.selectedDocumentId(), expected);
}

// The highlight moves over time only if the panel is shown and motion is not reduced; the other
// two rows each break one of these conditions.
void TaskDocumentFilterPanelTest::tap_movesTheHighlight_data()
{
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("animates");
    QTest::newRow("highlight moves ease-in-out over 0.15 s") << false << true << true;
    QTest::newRow("reduced motion: at once") << true << true << false;
    QTest::newRow("hidden panel: at once") << false << false << false;
}

// Checks that the value and the highlight are apart: the value is written within the tap, while
// the highlight may take its time. After the first move it goes on to the cases that cut a move
// short.
void TaskDocumentFilterPanelTest::tap_movesTheHighlight()
{
    QFETCH(bool, reduced);
    QFETCH(bool, shown);
    QFETCH(bool, animates);
    // Holds for the whole test and is in place before the panel is made, so the setting of the
    // machine does not decide the result.
    const theme::ui::ReducedMotionOverride motion(reduced);
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), nullptr);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.resize(300, 600);
    if (shown) {
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }
    // The row numbers are looked up once and used to the end. That works because the tasks, and
    // with them the rows, do not change in this test.
    const int all = rowTitled(panel, QStringLiteral("All Tasks"));
    const int planRow = rowTitled(panel, QStringLiteral("Plan"));
    const int standalone = rowTitled(panel, QStringLiteral("Standalone Tasks"));
    // highlightOf runs from 0.0 for a plain card to 1.0 for a fully selected one. "All Tasks" is
    // selected at the start.
    QCOMPARE(panel.highlightOf(all), 1.0);
    QCOMPARE(panel.highlightOf(planRow), 0.0);

    const theme::ui::MotionProbe probe;
    QSignalSpy written(&panel, &TaskDocumentFilterPanel::selectedDocumentIdChanged);
    // Taps by row number instead of a mouse click, so the same step also works for the hidden
    // panel.
    panel.tapRow(planRow);
    // The filter is written at once, whatever the highlight does.
    QCOMPARE(written.count(), 1);
    QCOMPARE(panel.selectedDocumentId(), std::optional(plan->id()));
    QVERIFY(panel.filterModel()->index(planRow).data(TaskDocumentFilterModel::IsSelectedRole).toBool());
    if (!animates) {
        QVERIFY(probe.started().isEmpty());
        QCOMPARE(panel.highlightOf(planRow), 1.0);
        QCOMPARE(panel.highlightOf(all), 0.0);
        return;
    }
    QCOMPARE(probe.names(), QStringList{QStringLiteral("filterSelection")});
    QCOMPARE(probe.started().first().durationMs, 150);
    QCOMPARE(probe.started().first().curve.kind, theme::ui::AnimationCurve::Kind::easeInOut);
    // The move has started but no time has passed: the model already names Plan as selected while
    // the picture still shows "All Tasks".
    QCOMPARE(panel.highlightOf(planRow), 0.0);
    QCOMPARE(panel.highlightOf(all), 1.0);
    QCOMPARE(panel.highlightOf(standalone), 0.0);
    const QRect card = panel.cardRect(planRow);
    // The picture of the card before any movement. The later grabs are compared with it and with
    // each other to see that the highlight is painted and not just computed.
    const QImage before = panel.listView()->viewport()->grab(card).toImage();

    QAbstractAnimation *animation = probe.started().first().motion->animation();
    // The test sets the time itself rather than waiting: 75 ms is half of the 150, so the outcome
    // does not depend on the speed of the machine.
    animation->setCurrentTime(75);
    // Somewhere between the ends is enough; the exact value at half time is not pinned down.
    QVERIFY(panel.highlightOf(planRow) > 0.0 && panel.highlightOf(planRow) < 1.0);
    // What one card loses the other gains, so together they always make one full highlight.
    QCOMPARE(panel.highlightOf(all) + panel.highlightOf(planRow), 1.0);
    const QImage middle = panel.listView()->viewport()->grab(card).toImage();
    QVERIFY(middle != before);
    // Setting the time to the full duration ends the animation, which is why the motion no longer
    // runs below.
    animation->setCurrentTime(150);
    QCOMPARE(panel.highlightOf(planRow), 1.0);
    QCOMPARE(panel.highlightOf(all), 0.0);
    QVERIFY(!panel.selectionMotion()->isRunning());
    QVERIFY(panel.listView()->viewport()->grab(card).toImage() != middle);

    // A tap while the highlight moves shows its card selected at once.
    panel.tapRow(all);
    // The last move has ended, so this tap starts the second one.
    QCOMPARE(probe.started().size(), 2);
    panel.tapRow(standalone);
    // The second move is still at its start, as no events have run. The tap into it starts no
    // third one but sets the highlights at once, including that of "Plan", which must not keep a
    // remainder.
    QCOMPARE(probe.started().size(), 2);
    QCOMPARE(panel.selectedDocumentId(), std::optional(tasks::standaloneFilterId()));
    QCOMPARE(panel.highlightOf(standalone), 1.0);
    QCOMPARE(panel.highlightOf(all), 0.0);
    QCOMPARE(panel.highlightOf(planRow), 0.0);
    // So does a value set by the host.
    panel.tapRow(planRow);
    // The cut-off move is over, so a tap animates again. This third move is the one the host's
    // value interrupts.
    QCOMPARE(probe.started().size(), 3);
    panel.setSelectedDocumentId(std::nullopt);
    QVERIFY(!panel.selectionMotion()->isRunning());
    QCOMPARE(panel.highlightOf(all), 1.0);
    QCOMPARE(panel.highlightOf(planRow), 0.0);
    QCOMPARE(panel.highlightOf(standalone), 0.0);
}

// Three clicks that hit the list but no card. They must neither send the signal nor change the
// value.
void TaskDocumentFilterPanelTest::tap_inTheGapBetweenCardsDoesNothing()
{
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    library.task(QStringLiteral("a"), plan);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.resize(300, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy written(&panel, &TaskDocumentFilterPanel::selectedDocumentIdChanged);
    // The card is smaller than the row that holds it, so a point outside this rectangle can still
    // belong to the row. The offsets of 4 and 3 pixels are meant to stay within those margins.
    const QRect card = panel.cardRect(rowTitled(panel, QStringLiteral("Plan")));
    // Beside the card (the column's inset) and below it (the gap to the next row).
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {}, QPoint(card.left() - 4, card.center().y()));
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() + 3));
    // The section header is no card.
    QTest::mouseClick(panel.listView()->viewport(), Qt::LeftButton, {},
                      panel.listView()->visualRect(panel.filterModel()->index(1)).center());
    // One check serves the three clicks. The signal is sent even for a tap on the selected card,
    // so a count of 0 means no card took a click.
    QCOMPARE(written.count(), 0);
    QCOMPARE(panel.selectedDocumentId(), std::nullopt);
}

void TaskDocumentFilterPanelTest::selectedValueWithoutCard_highlightsNothingAndStays()
{
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    // Kept because it is Plan's only task: deleting it takes the whole card away and not just one
    // from its count.
    model::TolvuTask *only = library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), nullptr);
    library.saveAndRefresh();
    TaskDocumentFilterPanel panel(&library.tasks, &library.documents, nullptr);
    panel.show();
    panel.setSelectedDocumentId(plan->id());
    QVERIFY(panel.filterModel()->index(rowTitled(panel, QStringLiteral("Plan")))
                .data(TaskDocumentFilterModel::IsSelectedRole)
                .toBool());

    // The document's last task goes: no card, nothing highlighted, the value stays.
    only->setIsDeleted(true);
    library.saveAndRefresh();
    drainEvents();
    QCOMPARE(rowTitled(panel, QStringLiteral("Plan")), -1);
    // Goes over each row, "All Tasks" included: the panel must not fall back to that card, since
    // the filter is still set.
    for (int row = 0; row < panel.filterModel()->rowCount(); ++row)
        QVERIFY(!panel.filterModel()->index(row).data(TaskDocumentFilterModel::IsSelectedRole).toBool());
    QCOMPARE(panel.selectedDocumentId(), std::optional(plan->id()));
}

// The eight combinations of scheme, selection and hovering. Hovering changes a plain card, in its
// background and the start of its border from 0.08 to 0.1, but leaves a selected one as it is.
void TaskDocumentFilterPanelTest::look_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<QString>("background"); // "accent:<opacity>", "surfacePrimary" or "surfaceHover"
    // The border runs between two opacities of one colour. A selected card has the same at both
    // ends, 0.3, and so an even border.
    QTest::addColumn<double>("borderStartOpacity");
    QTest::addColumn<double>("borderEndOpacity");

    QTest::newRow("light") << false << false << false << QStringLiteral("surfacePrimary") << 0.08 << 0.02;
    QTest::newRow("light hovered") << false << false << true << QStringLiteral("surfaceHover") << 0.1 << 0.02;
    QTest::newRow("light selected") << false << true << false << QStringLiteral("accent:0.06") << 0.3 << 0.3;
    QTest::newRow("light selected hovered") << false << true << true << QStringLiteral("accent:0.06") << 0.3 << 0.3;
    QTest::newRow("dark") << true << false << false << QStringLiteral("surfacePrimary") << 0.08 << 0.02;
    QTest::newRow("dark hovered") << true << false << true << QStringLiteral("surfaceHover") << 0.1 << 0.02;
    // On dark the accent is laid on twice as strongly as on light, 0.12 against 0.06; the border
    // keeps its 0.3.
    QTest::newRow("dark selected") << true << true << false << QStringLiteral("accent:0.12") << 0.3 << 0.3;
    QTest::newRow("dark selected hovered") << true << true << true << QStringLiteral("accent:0.12") << 0.3 << 0.3;
}

void TaskDocumentFilterPanelTest::look()
{
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    QFETCH(bool, hovering);
    QFETCH(QString, background);
    QFETCH(double, borderStartOpacity);
    QFETCH(double, borderEndOpacity);

    const theme::DesignTokens &tokens = theme::DesignTokens::standard();
    const theme::ColorScheme scheme = dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
    // A colour unlike black and white, so a border or fill taken from the wrong base is noticed.
    const QColor accent(255, 100, 0);
    const tasks::FilterCardLook look = tasks::filterCardLook(tokens, scheme, accent, selected, hovering);
    const auto resolve = [&](const theme::DynamicColor &color) { return color.resolve(scheme, accent); };

    if (background.startsWith(QStringLiteral("accent:"))) {
        // rgb() leaves the opacity out, so colour and opacity are checked separately.
        QCOMPARE(look.background.rgb(), accent.rgb());
        // mid(7) cuts off "accent:" and leaves the number, so "accent:0.12" gives 12. QColor
        // stores opacity in steps, so 0.12 does not come back exactly; both sides are rounded to
        // whole percents.
        QCOMPARE(qRound(look.background.alphaF() * 100), qRound(background.mid(7).toDouble() * 100));
    } else {
        QCOMPARE(look.background, resolve(background == QStringLiteral("surfaceHover") ? tokens.colors.surfaceHover
                                                                                     : tokens.colors.surfacePrimary));
    }
    // The accent for a selected card, otherwise white on dark and black on light. The border
    // differs from this base in opacity alone.
    const QColor base = selected ? accent : dark ? QColor(Qt::white) : QColor(Qt::black);
    QCOMPARE(look.borderStart.rgb(), base.rgb());
    QCOMPARE(look.borderEnd.rgb(), base.rgb());
    QCOMPARE(qRound(look.borderStart.alphaF() * 100), qRound(borderStartOpacity * 100));
    QCOMPARE(qRound(look.borderEnd.alphaF() * 100), qRound(borderEndOpacity * 100));

    // The texts and the symbol are their colours, or the nearest shade of them that reads on the
    // card (laid on the primary background) and, for the small count, that reads on its capsule as
    // its glyphs are drawn.
    const QColor card = theme::ThemePalette::over(look.background, resolve(tokens.colors.backgroundPrimary));
    // The symbol is held to the contrast for controls, while the title and subtitle use the
    // default of readableOn.
    QCOMPARE(look.icon, theme::readableOn(selected ? accent : resolve(tokens.colors.textSecondary), card,
                                          theme::kControlContrast));
    QCOMPARE(look.title, theme::readableOn(resolve(tokens.colors.textPrimary), card));
    QCOMPARE(look.subtitle, theme::readableOn(resolve(tokens.colors.textTertiary), card));
    const QColor capsule = theme::ThemePalette::over(look.capsule, card);
    const QFont countFont = tasks::filterCardCountFont();
    QCOMPARE(look.count, theme::ui::readableText(selected ? accent : resolve(tokens.colors.textTertiary), capsule,
                                                 countFont));
    // Checks the drawn ink and not the nominal colour: small glyphs are smoothed at their edges
    // and look fainter than the colour they are painted in.
    QVERIFY(theme::contrastRatio(theme::ui::drawnInk(look.count, capsule, countFont), capsule) >=
            theme::kTextContrast);
    QVERIFY(theme::contrastRatio(look.subtitle, card) >= theme::kTextContrast);
    if (selected) {
        QCOMPARE(look.capsule.rgb(), accent.rgb());
        QCOMPARE(qRound(look.capsule.alphaF() * 100), 12);
    } else {
        QCOMPARE(look.capsule, resolve(tokens.colors.surfaceSecondary));
    }
    QCOMPARE(tasks::filterCardTitleFont(selected).weight(), selected ? QFont::DemiBold : QFont::Normal);
}

// Tests the card as a widget of its own, without a list or a panel: a left click taps, a right
// click does not, and hovering changes the background and gives it back.
void TaskDocumentFilterPanelTest::card_tapAndHover()
{
    int taps = 0;
    tasks::FilterCard card(QStringLiteral("Plan"), QStringLiteral("Work"), QStringLiteral("doc.text"), 3, false,
                           [&taps] { ++taps; }, nullptr);
    card.resize(260, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // x = 250 on a card 260 wide is close to the right edge, beyond the texts on the left: the
    // whole surface takes the tap.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(250, card.height() / 2));
    QCOMPARE(taps, 1);
    QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(taps, 1);

    // The clicks brought the pointer over the card; it leaves first.
    QEvent leave(QEvent::Leave);
    // Sent straight to the card and handled before the call returns, so the result does not depend
    // on where the pointer of the machine is.
    QCoreApplication::sendEvent(&card, &leave);
    QVERIFY(!card.isHovering());
    // Taken once the card is known not to be hovered; otherwise the comparison would be between
    // two hovered looks.
    const tasks::FilterCardLook resting = card.look();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&card, &enter);
    QVERIFY(card.isHovering());
    QVERIFY(card.look().background != resting.background);
    QCoreApplication::sendEvent(&card, &leave);
    QVERIFY(!card.isHovering());
    QCOMPARE(card.look().background, resting.background);
}

// A list column gives the width and the card fits its texts into it, so the size it asks for must
// not grow with a title, a subtitle or a count.
void TaskDocumentFilterPanelTest::card_longTitleNeverWidensIt()
{
    tasks::FilterCard shortCard(QStringLiteral("A"), std::nullopt, QStringLiteral("doc.text"), 1, false, {}, nullptr);
    // Everything that could widen the card comes together: 400 wide letters, a long subtitle, a
    // count of six digits and the heavier title font of a selected card.
    tasks::FilterCard longCard(QString(400, u'W'), QString(300, u'x'), QStringLiteral("doc.text"), 123456, true, {},
                               nullptr);
    QCOMPARE(longCard.sizeHint().width(), shortCard.sizeHint().width());
    QCOMPARE(longCard.minimumSizeHint().width(), shortCard.minimumSizeHint().width());
    // The second card has a subtitle and the first has none. Its line may add height, though no
    // width.
    QVERIFY(longCard.sizeHint().height() > shortCard.sizeHint().height());
}

// Makes the main function with an application object, which widgets need before they can be
// created. The moc output is included below because the class with Q_OBJECT is defined in a source
// file.
QTEST_MAIN(TaskDocumentFilterPanelTest)
#include "tst_taskdocumentfilterpanel.moc"
