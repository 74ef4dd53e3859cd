/*
 * Checks the rules that turn a flat list of tasks into list and board views: parsing option texts,
 * filtering by document, state and completion date, sorting, grouping by document, counting open
 * tasks and laying out board columns. Most checks are table-driven: a _data slot lists rows, and
 * the slot of the same name fetches one row, builds throwaway tasks and compares titles or ids in
 * order. Sorting, grouping and board building are each also run in small steps, whose result must
 * equal that of the one-pass function. Date and collation results depend on the process's time
 * zone and default locale, so main() sets both before the test object runs, and initTestCase()
 * confirms them.
 */
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>
#include <tasks/taskrules.h>

#include <QCoreApplication>
#include <QTest>
#include <ctime>
#include <memory>
#include <vector>

using namespace tolvu;
using namespace tolvu::tasks;
using model::Document;
using model::StatusDefinition;
using model::TolvuTask;

// QFETCH and addColumn move row values through Qt's metatype system, so an enumeration used as a
// column type has to be known there.
Q_DECLARE_METATYPE(TaskViewMode)
Q_DECLARE_METATYPE(TaskSortOption)
Q_DECLARE_METATYPE(TaskFilterOption)
Q_DECLARE_METATYPE(CompletedDateFilter)

namespace {

// Wall-clock time in the test's time zone (Europe/Berlin).
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    // Qt::LocalTime is resolved against the process time zone, so the instant is right only once
    // main() has set TZ. The same wall-clock hour is UTC+1 in January and UTC+2 in May.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Gives the same id for the same number on each call, so a row can name a document by a small
// integer and the test body can rebuild its id.
QUuid docId(int n)
{
    // The number is written in decimal and zero-padded to the 12 digits of the last UUID group: 7
    // ends in 000000000007 and 99 in 000000000099. More than 12 digits would no longer form a
    // valid UUID.
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Tasks made in a test, kept alive for its duration; list() is the order they were made in.
class Tasks
{
public:
    // Fills in an id and a creation time only where the caller left them out. The default creation
    // time is one fixed instant, not the current time, so tasks made without one tie on it and
    // runs stay repeatable. The returned pointer is owned by this object.
    TolvuTask *add(TolvuTask::Values values)
    {
        if (values.id.isNull())
            values.id = QUuid::createUuid();
        if (!values.createdAt.isValid())
            values.createdAt = local(2024, 1, 1, 12, 0);
        // The vector may reallocate as it grows, but that moves only the unique_ptrs. The tasks
        // stay at their addresses, so the raw pointers in m_list remain valid.
        m_owned.push_back(std::make_unique<TolvuTask>(values));
        m_list.append(m_owned.back().get());
        return m_owned.back().get();
    }
    // The pointers are borrowed: they dangle once this object is destroyed, so it has to outlive
    // any list, group or column built from them.
    const QList<TolvuTask *> &list() const { return m_list; }

private:
    std::vector<std::unique_ptr<TolvuTask>> m_owned;
    QList<TolvuTask *> m_list;
};

// Comparing titles instead of pointers makes a failed QCOMPARE readable. Tests that need to tell
// apart tasks with equal titles compare the pointer lists directly.
QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

// Reads UTF-8, so rows can spell accented letters as byte escapes. Empty parts are dropped and
// spaces are kept, so "Newest First" stays one entry. An entry can't contain a comma.
QStringList split(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs initTestCase() first and pairs
// each slot with the one named the same plus _data. A slot declared elsewhere than under "private
// slots" would not be run. As the class has Q_OBJECT inside a .cpp file, the moc output is
// included at the end of the file.
class TaskRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rawValues();
    void fromRaw_data();
    void fromRaw();

    void cutoffDate_data();
    void cutoffDate();
    void completedDateFilter_data();
    void completedDateFilter();

    void filteredTasks_data();
    void filteredTasks();

    void sortedTasks_data();
    void sortedTasks();

    void groupOrder_data();
    void groupOrder();
    void groupsKeepSortedOrderAndIds();
    void slicedSortAndGrouping_giveWhatOnePassGives_data();
    void slicedSortAndGrouping_giveWhatOnePassGives();
    void openTaskCount_data();
    void openTaskCount();

    void boardStatusesDefault();
    void columnWidth_data();
    void columnWidth();
    void columnTasks_data();
    void columnTasks();
};

// If a check fails here, Qt Test skips the remaining test functions, so a machine without the
// expected zone data reports one clear cause instead of many wrong dates.
void TaskRulesTest::initTestCase()
{
    // The two dates lie on either side of the spring clock change: 3600 seconds is UTC+1 in March,
    // 7200 is UTC+2 in April. A fixed-offset zone would fail one of them.
    QCOMPARE(local(2024, 3, 20, 12, 0).offsetFromUtc(), 3600);
    QCOMPARE(local(2024, 4, 19, 12, 0).offsetFromUtc(), 7200);
    // The alphabetical sort collates by locale, so its expected orders hold for this default
    // locale and might differ under another.
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
}

// Pins both the exact texts and the order in which allCases() yields them. Changing a text breaks
// whatever matches on it, as fromRaw() accepts the exact text alone.
void TaskRulesTest::rawValues()
{
    QStringList modes, sorts, filters, windows;
    for (auto v : allCases<TaskViewMode>())
        modes << rawValue(v);
    for (auto v : allCases<TaskSortOption>())
        sorts << rawValue(v);
    for (auto v : allCases<TaskFilterOption>())
        filters << rawValue(v);
    for (auto v : allCases<CompletedDateFilter>())
        windows << rawValue(v);
    QCOMPARE(modes, split("List,Kanban"));
    QCOMPARE(sorts, split("Newest First,Alphabetical,Manual,Due Date"));
    QCOMPARE(filters, split("All Tasks,Incomplete Only,Completed Only"));
    QCOMPARE(windows, split("Today,Last 7 Days,Last 30 Days,All Time"));
    const TaskListOptions defaults;
    QCOMPARE(defaults.sortOption, TaskSortOption::newest);
    QCOMPARE(defaults.filterOption, TaskFilterOption::all);
    QCOMPARE(defaults.completedDateFilter, CompletedDateFilter::today);
    // An unset filter means tasks of any document. Picking the standalone tasks is a different
    // request, made with the reserved id checked next.
    QVERIFY(!defaults.filterDocumentId);
    QCOMPARE(standaloneFilterId().toString(QUuid::WithoutBraces),
             QStringLiteral("00000000-0000-0000-0000-000000000000"));
}

// Matching is exact: a change of case, a trailing space, the enumerator's own name or an empty
// text all yield no value rather than a fallback.
void TaskRulesTest::fromRaw_data()
{
    // Which enumeration, the text, and the case index it must yield (-1: none).
    QTest::addColumn<int>("enumeration");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("expected");
    QTest::newRow("List") << 0 << "List" << 0;
    QTest::newRow("Kanban") << 0 << "Kanban" << 1;
    QTest::newRow("lower-case list") << 0 << "list" << -1;
    QTest::newRow("Newest First") << 1 << "Newest First" << 0;
    QTest::newRow("Due Date") << 1 << "Due Date" << 3;
    QTest::newRow("case name is not raw") << 1 << "dueDate" << -1;
    QTest::newRow("trailing space") << 1 << "Manual " << -1;
    QTest::newRow("Incomplete Only") << 2 << "Incomplete Only" << 1;
    QTest::newRow("upper-case ALL TASKS") << 2 << "ALL TASKS" << -1;
    QTest::newRow("Last 30 Days") << 3 << "Last 30 Days" << 2;
    QTest::newRow("All Time") << 3 << "All Time" << 3;
    QTest::newRow("empty") << 3 << "" << -1;
}

void TaskRulesTest::fromRaw()
{
    QFETCH(int, enumeration);
    QFETCH(QString, raw);
    QFETCH(int, expected);
    // The four enumerations have different types, so each result is reduced to its integer value
    // to share one comparison. A text that is not recognised leaves this empty, which becomes -1
    // below.
    std::optional<int> got;
    switch (enumeration) {
    case 0: if (auto v = tasks::fromRaw<TaskViewMode>(raw)) got = int(*v); break;
    case 1: if (auto v = tasks::fromRaw<TaskSortOption>(raw)) got = int(*v); break;
    case 2: if (auto v = tasks::fromRaw<TaskFilterOption>(raw)) got = int(*v); break;
    case 3: if (auto v = tasks::fromRaw<CompletedDateFilter>(raw)) got = int(*v); break;
    }
    QCOMPARE(got.value_or(-1), expected);
}

// The cut-off is local midnight of the day that lies 0, 7 or 30 calendar days before now. It is
// counted in days, not in blocks of 24 hours, which is what the rows around the clock changes
// prove.
void TaskRulesTest::cutoffDate_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<CompletedDateFilter>("filter");
    QTest::addColumn<QDateTime>("expected"); // invalid: no cut-off

    QTest::newRow("today") << local(2024, 5, 15, 14, 30) << CompletedDateFilter::today << local(2024, 5, 15, 0, 0);
    // 15 May minus 7 days is 8 May at 00:00, so the window holds seven full days plus the part of
    // today that has passed.
    QTest::newRow("last 7 days on the 15th")
        << local(2024, 5, 15, 14, 30) << CompletedDateFilter::last7Days << local(2024, 5, 8, 0, 0);
    // April has 30 days, so 30 days before 15 May is 15 April.
    QTest::newRow("last 30 days") << local(2024, 5, 15, 14, 30) << CompletedDateFilter::last30Days
                                  << local(2024, 4, 15, 0, 0);
    QTest::newRow("all time") << local(2024, 5, 15, 14, 30) << CompletedDateFilter::allTime << QDateTime();
    // 22:30 UTC on the 14th is already the 15th in Berlin.
    QTest::newRow("local day, not UTC day")
        << QDateTime(QDate(2024, 5, 14), QTime(22, 30), Qt::UTC) << CompletedDateFilter::today
        << local(2024, 5, 15, 0, 0);
    // Spring forward on 31 March 2024: seven calendar days back is midnight CET, 167 hours earlier.
    QTest::newRow("last 7 days across spring DST")
        << local(2024, 4, 2, 9, 0).toUTC() << CompletedDateFilter::last7Days << local(2024, 3, 26, 0, 0);
    // Fall back on 27 October 2024.
    QTest::newRow("last 7 days across autumn DST")
        << local(2024, 10, 30, 9, 0).toUTC() << CompletedDateFilter::last7Days << local(2024, 10, 23, 0, 0);
    // Clocks jump from 02:00 to 03:00 that morning, so only 11 hours have passed at noon.
    // Subtracting 12 hours from now would land at 23:00 on the 30th instead of at midnight.
    QTest::newRow("today on the DST day")
        << local(2024, 3, 31, 12, 0).toUTC() << CompletedDateFilter::today << local(2024, 3, 31, 0, 0);
}

void TaskRulesTest::cutoffDate()
{
    QFETCH(QDateTime, now);
    QFETCH(CompletedDateFilter, filter);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> cutoff = tasks::cutoffDate(filter, now);
    // An invalid expected date stands for "no cut-off", so presence is compared first and the
    // instants only if there is a value.
    QCOMPARE(cutoff.has_value(), expected.isValid());
    if (cutoff) {
        // Comparing milliseconds since the epoch checks the instant whichever time spec the result
        // carries. The next check then makes sure that the instant is midnight on the local clock.
        QCOMPARE(cutoff->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QCOMPARE(cutoff->toLocalTime().time(), QTime(0, 0));
    }
}

// With now at 15 May 14:30, the cut-offs are 15 May 00:00 for today and 8 May 00:00 for the week.
// The cut-off itself is inside the window.
void TaskRulesTest::completedDateFilter_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QDateTime>("completedAt"); // invalid: none
    QTest::addColumn<CompletedDateFilter>("filter");
    QTest::addColumn<bool>("passes");

    const auto today = CompletedDateFilter::today;
    const auto week = CompletedDateFilter::last7Days;
    // The window applies to completed tasks alone: this one carries an old completion date but is
    // unchecked, so it passes.
    QTest::newRow("open task") << false << local(2020, 1, 1, 0, 0) << today << true;
    QTest::newRow("completed before midnight") << true << local(2024, 5, 14, 23, 59) << today << false;
    QTest::newRow("completed at midnight") << true << local(2024, 5, 15, 0, 0) << today << true;
    // A completed task without a date can't be placed in time and is kept, so it doesn't vanish
    // from the narrower windows.
    QTest::newRow("completed without completedAt") << true << QDateTime() << today << true;
    QTest::newRow("week: the 8th at 00:00") << true << local(2024, 5, 8, 0, 0) << week << true;
    QTest::newRow("week: the 7th at 23:59") << true << local(2024, 5, 7, 23, 59) << week << false;
    QTest::newRow("week: one ms before the cut-off")
        << true << local(2024, 5, 8, 0, 0).addMSecs(-1) << week << false;
    QTest::newRow("all time: years ago") << true << local(2001, 1, 1, 0, 0) << CompletedDateFilter::allTime << true;
}

void TaskRulesTest::completedDateFilter()
{
    QFETCH(bool, checked);
    QFETCH(QDateTime, completedAt);
    QFETCH(CompletedDateFilter, filter);
    QFETCH(bool, passes);
    // Passed in UTC (12:30) on purpose, so that the rule itself has to convert to local time to
    // find the day.
    const QDateTime now = local(2024, 5, 15, 14, 30).toUTC();
    TolvuTask task({.title = QStringLiteral("t"), .checked = checked,
                    .completedAt = completedAt.isValid() ? std::optional(completedAt) : std::nullopt});
    QCOMPARE(passesCompletedDateFilter(task, filter, now), passes);
}

// Expected titles follow the order in which the test body adds the tasks, as filtering must not
// reorder. With now at 15 May, the today window drops doneOld (1 May) and sDone (10 May), while
// noDate stays because it has no completion date.
void TaskRulesTest::filteredTasks_data()
{
    QTest::addColumn<int>("document"); // -1: no document filter, 0: standalone, n: docId(n)
    QTest::addColumn<TaskFilterOption>("filterOption");
    QTest::addColumn<CompletedDateFilter>("window");
    QTest::addColumn<QStringList>("expected");

    const auto all = TaskFilterOption::all;
    QTest::newRow("defaults") << -1 << all << CompletedDateFilter::today << split("open1,doneToday,open2,noDate,s1");
    QTest::newRow("all time") << -1 << all << CompletedDateFilter::allTime
                              << split("open1,doneToday,doneOld,open2,noDate,s1,sDone");
    QTest::newRow("incomplete ignores the window")
        << -1 << TaskFilterOption::incomplete << CompletedDateFilter::today << split("open1,open2,s1");
    // The 30-day cut-off is 15 April, so doneOld from 1 May is still inside. The open tasks are
    // dropped by the option, not by the window.
    QTest::newRow("completed") << -1 << TaskFilterOption::completed << CompletedDateFilter::last30Days
                               << split("doneToday,doneOld,noDate,sDone");
    QTest::newRow("document 1") << 1 << all << CompletedDateFilter::allTime << split("open1,doneToday,doneOld");
    QTest::newRow("document without tasks") << 9 << all << CompletedDateFilter::allTime << QStringList();
    QTest::newRow("standalone only") << 0 << all << CompletedDateFilter::allTime << split("s1,sDone");
}

void TaskRulesTest::filteredTasks()
{
    QFETCH(int, document);
    QFETCH(TaskFilterOption, filterOption);
    QFETCH(CompletedDateFilter, window);
    QFETCH(QStringList, expected);

    Tasks t;
    const QDateTime now = local(2024, 5, 15, 14, 30).toUTC();
    t.add({.title = QStringLiteral("open1"), .sourceDocumentId = docId(1)});
    t.add({.title = QStringLiteral("doneToday"), .checked = true, .sourceDocumentId = docId(1),
           .completedAt = local(2024, 5, 15, 8, 0)});
    t.add({.title = QStringLiteral("doneOld"), .checked = true, .sourceDocumentId = docId(1),
           .completedAt = local(2024, 5, 1, 8, 0)});
    t.add({.title = QStringLiteral("open2"), .sourceDocumentId = docId(2)});
    t.add({.title = QStringLiteral("noDate"), .checked = true, .sourceDocumentId = docId(2)});
    t.add({.title = QStringLiteral("s1")});
    t.add({.title = QStringLiteral("sDone"), .checked = true, .completedAt = local(2024, 5, 10, 8, 0)});

    // Three cases must stay apart: -1 leaves the filter unset, 0 asks for tasks without a
    // document, and a positive number asks for that document.
    std::optional<QUuid> filter;
    if (document == 0)
        filter = standaloneFilterId();
    else if (document > 0)
        filter = docId(document);
    QCOMPARE(titlesOf(tasks::filteredTasks(t.list(), filter, filterOption, window, now)), expected);
    // The options carry an alphabetical sort, yet the expected list stays in store order: this
    // overload filters and leaves sorting to sortedTasks().
    const TaskListOptions options{filter, filterOption, window, TaskSortOption::alphabetical};
    QCOMPARE(titlesOf(tasks::filteredTasks(t.list(), options, now)), expected);
}

void TaskRulesTest::sortedTasks_data()
{
    // Tasks as "title/createdAt day/sortOrder/due day" (due 0: none), in store order.
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<TaskSortOption>("option");
    QTest::addColumn<QStringList>("expected");

    // Comparing raw characters would put "Banana" first, since capitals come before small letters
    // there.
    QTest::newRow("alphabetical: apple before Banana")
        << split("Banana/1/0/0,apple/1/0/0,cherry/1/0/0") << TaskSortOption::alphabetical
        << split("apple,Banana,cherry");
    QTest::newRow("alphabetical: case-only differences keep their order")
        << split("task/1/0/0,Task/1/0/0,a/1/0/0,TASK/1/0/0") << TaskSortOption::alphabetical
        << split("a,task,Task,TASK");
    // By code point é comes after Z, but the locale sorts it beside e. The literal is split after
    // \xa9 because the c that follows is a hex digit and would be read as part of the escape.
    QTest::newRow("alphabetical: accents collate by the locale")
        << split("eclair/1/0/0,Zebra/1/0/0,\xc3\xa9" "clair2/1/0/0") << TaskSortOption::alphabetical
        << split("eclair,\xc3\xa9" "clair2,Zebra");
    // Undated tasks go last instead of counting as the earliest date, and none1 stays ahead of
    // none2 as in the input.
    QTest::newRow("due date: dated ascending, undated after in their order")
        << split("none1/1/0/0,third/1/0/3,none2/1/0/0,first/1/0/1") << TaskSortOption::dueDate
        << split("first,third,none1,none2");
    // "newer" and "older" share sortOrder 0 and so precede "b" with 1, although "b" was stored
    // first.
    QTest::newRow("manual: equal sortOrder keeps the store's order")
        << split("b/2/1/0,newer/5/0/0,older/3/0/0") << TaskSortOption::manual << split("newer,older,b");
    // z is from day 4, x and y from day 2, w from day 1. The tie between x and y is settled by
    // input order, so the sort has to be stable.
    QTest::newRow("newest: later first, same instant keeps the order")
        << split("x/2/0/0,y/2/0/0,z/4/0/0,w/1/0/0") << TaskSortOption::newest << split("z,x,y,w");
}

void TaskRulesTest::sortedTasks()
{
    QFETCH(QStringList, tasks);
    QFETCH(TaskSortOption, option);
    QFETCH(QStringList, expected);
    Tasks t;
    for (const QString &entry : std::as_const(tasks)) {
        // The four fields are read by position, so a title can't contain a slash. The created day
        // falls in January and the due day in June; due day 0 becomes no due date at all.
        const QStringList f = entry.split(QLatin1Char('/'));
        const int due = f[3].toInt();
        t.add({.title = f[0], .dueDate = due ? std::optional(local(2024, 6, due, 9, 0)) : std::nullopt,
               .sortOrder = f[2].toInt(), .createdAt = local(2024, 1, f[1].toInt(), 12, 0)});
    }
    QCOMPARE(titlesOf(tasks::sortedTasks(t.list(), option)), expected);
}

// Groups come out as standalone first, then unlisted documents, then listed ones by title. Titles
// compare by code point with canonically equal spellings treated as the same, unlike the
// locale-based order of sortedTasks(). In the last row é (U+00E9) precedes ÿ (U+00FF), and the two
// spellings of é tie, so the lower id wins even though its task comes last.
void TaskRulesTest::groupOrder_data()
{
    // Documents as titles (index n has id docId(n + 1)); tasks name the document index they belong
    // to (-1: standalone, 99: a document not in the list). Expected: the groups as titles, with
    // "standalone" and "missing" for the groups without document.
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<QList<int>>("taskDocuments");
    QTest::addColumn<QStringList>("expected");

    // "Alpha" precedes "alpha" because A (U+0041) is below a (U+0061), and both precede "beta".
    QTest::newRow("beta, Alpha, alpha") << split("beta,Alpha,alpha") << QList<int>{0, 1, 2, -1}
                                        << split("standalone,Alpha,alpha,beta");
    QTest::newRow("Z before lower-case a") << split("apple,Zoo") << QList<int>{0, 1} << split("Zoo,apple");
    QTest::newRow("missing document among the first groups")
        << split("Alpha") << QList<int>{0, 99, -1} << split("standalone,missing,Alpha");
    // Documents "one" and "two" have no task, so they get no group.
    QTest::newRow("only documents with tasks") << split("one,two,three") << QList<int>{2} << split("three");
    // U+FF21 (FULLWIDTH A) is below U+1F600 by code point, above it by UTF-16 unit.
    QTest::newRow("code points, not UTF-16 units")
        << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("\xef\xbc\xa1")} << QList<int>{0, 1}
        << QStringList{QString::fromUtf8("\xef\xbc\xa1"), QString::fromUtf8("\xf0\x9f\x98\x80")};
    // Precomposed and decomposed é are the same title: the tie goes by id (index 1 before 2).
    QTest::newRow("NFC-equal titles by id")
        << QStringList{QString::fromUtf8("\xc3\xbf"), QString::fromUtf8("e\xcc\x81"), QString::fromUtf8("\xc3\xa9")}
        << QList<int>{2, 0, 1}
        << QStringList{QString::fromUtf8("e\xcc\x81"), QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xc3\xbf")};
}

void TaskRulesTest::groupOrder()
{
    QFETCH(QStringList, documents);
    QFETCH(QList<int>, taskDocuments);
    QFETCH(QStringList, expected);
    std::vector<std::unique_ptr<Document>> owned;
    QList<Document *> docs;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        owned.push_back(std::make_unique<Document>(documents[i], QString(), std::nullopt, QString(), nullptr));
        // Ids start at 1, so title index 0 has docId(1). The tasks below apply the same shift,
        // except that 99 is used as it stands and matches no listed document.
        owned.back()->setId(docId(int(i + 1)));
        docs.append(owned.back().get());
    }
    Tasks t;
    for (int d : std::as_const(taskDocuments))
        t.add({.title = QStringLiteral("t"),
               .sourceDocumentId = d < 0 ? std::nullopt : std::optional(docId(d == 99 ? 99 : d + 1))});
    QStringList got;
    for (const TaskGroup &group : groupedTasks(t.list(), docs)) {
        QVERIFY(!group.tasks.isEmpty());
        // The two kinds of group without a document have to be ruled out before the title is read
        // through the document pointer.
        if (group.isStandalone())
            got << QStringLiteral("standalone");
        else if (group.isUnavailable())
            got << QStringLiteral("missing");
        else
            got << group.document->title();
    }
    QCOMPARE(got, expected);
}

// Tasks of one document are gathered even when others lie between them, and keep their incoming
// order within the group: a and b stay in that order although s came in between.
void TaskRulesTest::groupsKeepSortedOrderAndIds()
{
    Document doc(QStringLiteral("Doc"), QString(), std::nullopt, QString(), nullptr);
    doc.setId(QUuid(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}")));
    Tasks t;
    t.add({.title = QStringLiteral("a"), .sourceDocumentId = doc.id()});
    t.add({.title = QStringLiteral("s"), .sourceDocumentId = std::nullopt});
    t.add({.title = QStringLiteral("b"), .sourceDocumentId = doc.id()});
    t.add({.title = QStringLiteral("trashed"), .sourceDocumentId = docId(7)});
    // The null entry checks that the document list may hold null pointers and that they are
    // skipped.
    const QList<TaskGroup> groups = groupedTasks(t.list(), {&doc, nullptr});
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].id, QStringLiteral("standalone"));
    QVERIFY(groups[0].document.isNull());
    // A group for an unlisted document takes its id from the tasks' own document id, so two
    // different missing documents would not be merged.
    QCOMPARE(groups[1].id, QStringLiteral("00000000-0000-0000-0000-000000000007"));
    QVERIFY(groups[1].isUnavailable());
    // Group ids are the UUID in upper case without braces. The lower-case id set above shows the
    // conversion; code that compares these strings has to use the same form.
    QCOMPARE(groups[2].id, QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789"));
    QCOMPARE(groups[2].document.data(), &doc);
    QCOMPARE(titlesOf(groups[2].tasks), split("a,b"));
}

// Crosses each sort option with step budgets from one, where pausing is most frequent, to far more
// than the 301 tasks of the test.
void TaskRulesTest::slicedSortAndGrouping_giveWhatOnePassGives_data()
{
    QTest::addColumn<TaskSortOption>("option");
    QTest::addColumn<int>("budget");
    for (TaskSortOption option : allCases<TaskSortOption>()) {
        for (int budget : {1, 2, 3, 7, 64, 1'000'000})
            QTest::addRow("%s, parts of %d", qPrintable(rawValue(option)), budget) << option << budget;
    }
}

// A sort and a grouping made in parts of any size give what one pass gives: the same tasks in the same
// order, ties kept in the order handed in.
void TaskRulesTest::slicedSortAndGrouping_giveWhatOnePassGives()
{
    QFETCH(TaskSortOption, option);
    QFETCH(int, budget);
    // A fixed sequence of few distinct keys, so that ties abound; titles differ by case as well.
    std::vector<std::unique_ptr<Document>> owned;
    QList<Document *> docs;
    // Seven titles are spread over 14 documents, so each is used twice and the order among equals
    // has to come from the id. The two spellings of é make a tie of four.
    const QStringList docTitles = split("beta,Alpha,alpha,gamma,Beta,e\xcc\x81,\xc3\xa9");
    for (int i = 0; i < 14; ++i) {
        owned.push_back(
            std::make_unique<Document>(docTitles.at(i % docTitles.size()), QString(), std::nullopt, QString(), nullptr));
        owned.back()->setId(docId(i + 1));
        docs.append(owned.back().get());
    }
    const QStringList titles = split("task,Task,apple,Banana,b,TASK,\xc3\xa9" "clair,eclair");
    Tasks t;
    // The seed is fixed, so each run and each row sees the same tasks and a failure can be
    // repeated. The arithmetic wraps modulo 2^32, which is well defined for unsigned values, and
    // the low 8 bits are dropped because they repeat quickly in such a generator.
    quint32 seed = 12345;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 301; ++i) {
        const quint32 doc = next(17); // 14 and 15: standalone, 16: a document not listed
        // Yields 0 to 3: 0 is undated, the others are three days in June. Hundreds of tasks on so
        // few values give the many ties that an unstable merge would get wrong.
        const quint32 due = next(4);
        // Initialisers in braces are evaluated left to right, so the calls to next() inside them
        // happen in a fixed order. Moving a field would change the generated data.
        t.add({.title = titles.at(qsizetype(next(quint32(titles.size())))),
               .dueDate = due ? std::optional(local(2024, 6, int(due), 9, 0)) : std::nullopt,
               .sourceDocumentId = doc < 14 ? std::optional(docId(int(doc) + 1))
                                            : (doc == 16 ? std::optional(docId(99)) : std::nullopt),
               .sortOrder = int(next(5)) - 2,
               .createdAt = local(2024, 1, 1 + int(next(3)), 12, 0)});
    }
    const QList<TolvuTask *> oneSort = tasks::sortedTasks(t.list(), option);
    SlicedTaskSort sort(t.list(), option);
    int parts = 0;
    // step() returns true once the work is finished, and takeResult() is called only after that.
    // The counter therefore holds the steps that ended unfinished.
    while (!sort.step(budget))
        ++parts;
    QVERIFY(sort.isDone());
    // With a budget below the task count, at least two steps must stop early. Without this, a
    // step() that ignored its budget and did all the work at once would pass.
    QVERIFY(budget >= 301 || parts > 1);
    // Compares pointers, not titles, so two swapped tasks with equal keys are noticed.
    QCOMPARE(sort.takeResult(), oneSort);

    const QList<TaskGroup> oneGrouping = groupedTasks(oneSort, docs);
    // Starts from the one-pass sort, so a difference found below can only come from the grouping.
    SlicedTaskGrouping grouping(oneSort, docs);
    while (!grouping.step(budget)) {
    }
    const QList<TaskGroup> groups = grouping.takeResult();
    QCOMPARE(groups.size(), oneGrouping.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        QCOMPARE(groups[i].id, oneGrouping[i].id);
        QCOMPARE(groups[i].document.data(), oneGrouping[i].document.data());
        QCOMPARE(groups[i].tasks, oneGrouping[i].tasks);
    }
    // The order is the rules' own, not merely the one-pass code's: standalone, unlisted, then by title.
    QCOMPARE(groups.first().id, QStringLiteral("standalone"));
    // Tasks of the one unlisted id share a single group, placed right after the standalone one.
    QVERIFY(groups.at(1).isUnavailable());
}

// The group index relies on the group order: 0 is standalone, 1 the unlisted document, 2 the
// listed one.
void TaskRulesTest::openTaskCount_data()
{
    QTest::addColumn<int>("group"); // index into the groups of the completed-only view
    QTest::addColumn<int>("expected");
    QTest::newRow("standalone: open standalone tasks") << 0 << 2;
    QTest::newRow("missing document: open tasks of its own id") << 1 << 1;
    QTest::newRow("document: open tasks though only completed shown") << 2 << 3;
}

void TaskRulesTest::openTaskCount()
{
    QFETCH(int, group);
    QFETCH(int, expected);
    Document doc(QStringLiteral("Doc"), QString(), std::nullopt, QString(), nullptr);
    Tasks t;
    for (int i = 0; i < 3; ++i)
        t.add({.title = QStringLiteral("open"), .sourceDocumentId = doc.id()});
    t.add({.title = QStringLiteral("done"), .checked = true, .sourceDocumentId = doc.id()});
    t.add({.title = QStringLiteral("sOpen")});
    t.add({.title = QStringLiteral("sOpen2")});
    t.add({.title = QStringLiteral("sDone"), .checked = true});
    t.add({.title = QStringLiteral("gone"), .sourceDocumentId = docId(5)});
    t.add({.title = QStringLiteral("goneDone"), .checked = true, .sourceDocumentId = docId(5)});
    // Leaves done, sDone and goneDone: one completed task per group, so all three groups exist
    // although none of them holds an open task.
    const QList<TolvuTask *> shown = tasks::filteredTasks(t.list(), std::nullopt, TaskFilterOption::completed,
                                                          CompletedDateFilter::allTime, local(2024, 5, 15, 12, 0));
    const QList<TaskGroup> groups = groupedTasks(shown, {&doc});
    QCOMPARE(groups.size(), 3);
    // Counting runs over the full list, not over the group's own tasks, which would give 0 here.
    // OpenTaskCounts is built once from the list and then asked per group; it must agree with the
    // single count.
    QCOMPARE(tasks::openTaskCount(groups[group], t.list()), expected);
    QCOMPARE(OpenTaskCounts(t.list()).count(groups[group]), expected);
}

// The built-in statuses stand in only when none are given. A single own status replaces them all;
// the two sets are not merged.
void TaskRulesTest::boardStatusesDefault()
{
    const QList<StatusDefinition *> statuses = boardStatuses({});
    QStringList labels, colors;
    for (const StatusDefinition *s : statuses) {
        labels << s->label();
        colors << s->color();
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("Blocked"),
                                  QStringLiteral("Done")}));
    QCOMPARE(colors, split("gray,blue,orange,green"));
    StatusDefinition own({.label = QStringLiteral("Mine")});
    QCOMPARE(boardStatuses({&own}), QList<StatusDefinition *>{&own});
}

// The expected values fit 32 taken off the width, 8 between neighbouring columns and a floor of
// 260. For 1400 and four columns: 1400 - 32 - 24 = 1344, and a quarter of that is 336. For 1000
// the share would be 236, so the floor applies.
void TaskRulesTest::columnWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("statuses");
    QTest::addColumn<double>("expected");
    QTest::newRow("1000, four: the minimum") << 1000.0 << 4 << 260.0;
    QTest::newRow("1400, four") << 1400.0 << 4 << 336.0;
    QTest::newRow("single status") << 600.0 << 1 << 568.0;
    // Zero statuses is treated as one, which also keeps the count usable as a divisor.
    QTest::newRow("no status counts as one") << 600.0 << 0 << 568.0;
    QTest::newRow("narrow single") << 250.0 << 1 << 260.0;
}

void TaskRulesTest::columnWidth()
{
    QFETCH(double, width);
    QFETCH(int, statuses);
    QFETCH(double, expected);
    QCOMPARE(kanbanColumnWidth(width, statuses), expected);
}

void TaskRulesTest::columnTasks_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("includeUnmatched");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first column takes the unmatched") << "To Do" << true << split("odd,todo2,todo1");
    QTest::newRow("other columns do not") << "Blocked" << false << QStringList();
    QTest::newRow("exact label only") << "Done" << false << split("done");
    QTest::newRow("unmatched in no other column") << "In Progress" << false << QStringList();
}

void TaskRulesTest::columnTasks()
{
    QFETCH(QString, label);
    QFETCH(bool, includeUnmatched);
    QFETCH(QStringList, expected);
    Tasks t;
    t.add({.title = QStringLiteral("todo1"), .status = QStringLiteral("To Do"), .sortOrder = 2});
    t.add({.title = QStringLiteral("odd"), .status = QStringLiteral("Someday"), .sortOrder = 0});
    t.add({.title = QStringLiteral("todo2"), .status = QStringLiteral("To Do"), .sortOrder = 0});
    t.add({.title = QStringLiteral("done"), .checked = true, .status = QStringLiteral("Done")});
    // Labels match by exact case, so "done" belongs to no column and falls to the one that takes
    // the unmatched.
    t.add({.title = QStringLiteral("lower"), .status = QStringLiteral("done"), .sortOrder = 5});
    const QList<StatusDefinition *> statuses = boardStatuses({});
    QList<TolvuTask *> got = tasks::columnTasks(label, t.list(), statuses, includeUnmatched);
    if (includeUnmatched) // "done" names no column either
        expected.append(QStringLiteral("lower"));
    QCOMPARE(titlesOf(got), expected);
    // The board's one pass gives every column the same list.
    const QList<QList<TolvuTask *>> board = tasks::boardColumnTasks(t.list(), statuses);
    QCOMPARE(board.size(), statuses.size());
    for (int i = 0; i < int(statuses.size()); ++i) {
        // Passing true for index 0 alone gives the first column the unmatched tasks, so each such
        // task appears once on the board.
        QCOMPARE(titlesOf(board.at(i)),
                 titlesOf(tasks::columnTasks(statuses.at(i)->label(), t.list(), statuses, i == 0)));
    }
    // Two statuses with one label each show its tasks.
    StatusDefinition twin({.label = QStringLiteral("To Do"), .color = QStringLiteral("red"), .sortOrder = 9});
    const QList<StatusDefinition *> twins = statuses + QList<StatusDefinition *>{&twin};
    const QList<QList<TolvuTask *>> twinBoard = tasks::boardColumnTasks(t.list(), twins);
    // The second "To Do" column shows the matching tasks but not odd or lower, as it isn't the
    // first column.
    QCOMPARE(titlesOf(twinBoard.last()), split("todo2,todo1"));

    // Tasks read from a store share one text per status, in runs and interleaved.
    const QString todo = QStringLiteral("To Do");
    const QString done = QStringLiteral("Done");
    const QString someday = QStringLiteral("Someday");
    Tasks shared;
    // Counts down from 9 to 2, so the store order is the reverse of the column order and the sort
    // has work to do. The first column should read 2,4,5,6,8,9, with the "Someday" tasks 4 and 5
    // merged in, and "Done" 3,7. The title is initialised before sortOrder, so it shows the value
    // before the decrement.
    int order = 9;
    for (const QString *status : {&todo, &todo, &done, &todo, &someday, &someday, &done, &todo})
        shared.add({.title = QString::number(order), .status = *status, .sortOrder = order--});
    const QList<QList<TolvuTask *>> sharedBoard = tasks::boardColumnTasks(shared.list(), statuses);
    for (int i = 0; i < int(statuses.size()); ++i) {
        QCOMPARE(titlesOf(sharedBoard.at(i)),
                 titlesOf(tasks::columnTasks(statuses.at(i)->label(), shared.list(), statuses, i == 0)));
    }
    // In parts of one task each, for a build that gives way: a part a turn, the same columns.
    tasks::SlicedBoardColumns sliced(shared.list(), twins);
    // Starts at 1 to count the final step, the one that returns true, so this is the total number
    // of calls.
    int parts = 1;
    while (!sliced.step(1))
        ++parts;
    // A step with budget 1 may place no more than one task, so the eight tasks need at least eight
    // calls.
    QVERIFY(parts >= int(shared.list().size()));
    const QList<QList<TolvuTask *>> slicedBoard = sliced.takeResult();
    QCOMPARE(slicedBoard.size(), twins.size());
    for (int i = 0; i < int(twins.size()); ++i) {
        QCOMPARE(titlesOf(slicedBoard.at(i)),
                 titlesOf(tasks::columnTasks(twins.at(i)->label(), shared.list(), twins, i == 0)));
    }
}

int main(int argc, char **argv)
{
    // Has to come before any local time is computed. tzset() then makes the C library read the
    // variable again, and a test main generated by Qt would leave no such early place for it.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // Replaces the machine's own locale, so collation doesn't vary with the user's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication app(argc, argv);
    TaskRulesTest test;
    // Returns nonzero if a check failed, which makes the process exit code usable by a test
    // runner.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_taskrules.moc"
