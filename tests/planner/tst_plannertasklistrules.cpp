// The planner task list's rules as tables: the filter bar, the search, and the completed-date window
// in a pinned zone, over a clock-change day included; the kept sections against reading every task.
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <planner/tasklistrules.h>

#include <QHash>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <memory>
#include <vector>

using namespace tolvu;
using namespace Qt::StringLiterals;
using model::TaskSchedule;
using model::TolvuTask;
using planner::PlannerCompletedDateFilter;
using planner::TaskListFilter;
using planner::TaskListQuery;

// Builds small sets of tasks and schedules in memory, puts them through the planner's list rules
// and compares the titles that come out, order included. The table tests take their rows from the
// matching _data slots, and the two metatype declarations let the filter enums travel in those
// columns. The keeper tests hand a TaskListKeeper one change at a time, replay the steps it
// reports on a StepMirror, and hold both against the same lists filtered and split from scratch.
// Current time and zone are passed in as values, so no result hangs on the machine's clock.
Q_DECLARE_METATYPE(tolvu::planner::TaskListFilter)
Q_DECLARE_METATYPE(tolvu::planner::PlannerCompletedDateFilter)

namespace {

// Pinned so that day borders and the clock change fall at the same instants on each machine,
// whatever its local zone.
const QTimeZone berlin("Europe/Berlin");

// Takes wall-clock time in Berlin. Tests often pass the result on through toUTC() with the zone
// beside it, so the rules have to work out the Berlin day themselves.
QDateTime berlinTime(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
}

// Tasks and schedules that the rows of a table refer to by title.
struct Tasks
{
    // The tasks sit behind unique_ptr so that the raw pointers handed out by add and list stay
    // valid while the vector grows. They live as long as this struct, even after a test takes them
    // off its own list.
    std::vector<std::unique_ptr<TolvuTask>> owned;
    std::vector<std::unique_ptr<TaskSchedule>> schedules;

    // checked and completedAt are set independently, which allows a checked task without a date.
    // Each task gets a fresh id, so schedules and lookups tell tasks apart even if their titles
    // are the same.
    TolvuTask *add(const QString &title, bool checked = false, std::optional<QDateTime> completedAt = std::nullopt,
                   const QStringList &tags = {}, const QString &body = {})
    {
        TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.checked = checked;
        values.completedAt = completedAt;
        values.tags = tags;
        // An empty body leaves the field at its default instead of setting an empty text.
        if (!body.isEmpty())
            values.body = body;
        owned.push_back(std::make_unique<TolvuTask>(values));
        return owned.back().get();
    }
    // Can be called repeatedly for one task; each call adds a separate schedule, which is how
    // tests get a task with two.
    void schedule(const TolvuTask *task, const QDateTime &start)
    {
        schedules.push_back(std::make_unique<TaskSchedule>(QUuid::createUuid(), task->id(), u"u"_s, start, 1800.0,
                                                           std::nullopt));
    }
    // A snapshot in order of creation. A task added later is not in a list taken earlier, so tests
    // insert it themselves at the place they want.
    QList<TolvuTask *> list() const
    {
        QList<TolvuTask *> out;
        for (const auto &task : owned)
            out.append(task.get());
        return out;
    }
    // Also in order of creation. Some tests pick schedules by position, so the order of the
    // schedule() calls matters to them.
    QList<TaskSchedule *> scheduleList() const
    {
        QList<TaskSchedule *> out;
        for (const auto &schedule : schedules)
            out.append(schedule.get());
        return out;
    }
};

// Keeps the order and any duplicates, so comparing the result checks the sorting as well as the
// selection.
QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
// table for the test of the same name. There are no member fields: each test builds its own tasks,
// so none depends on another having run.
class PlannerTaskListRulesTest final : public QObject
{
    Q_OBJECT

private slots:
    void rawValues_inCaseOrder();
    void fromRaw_acceptsOnlyRawValues();
    void filter_keepsByScheduleWhateverTheWeek_data();
    void filter_keepsByScheduleWhateverTheWeek();
    void search_titleAndTagsIgnoringCase_data();
    void search_titleAndTagsIgnoringCase();
    void completedWindow_countsCalendarDays_data();
    void completedWindow_countsCalendarDays();
    void sections_openFirstThenChecked();
    void keeper_changeEqualsReadingAgain_data();
    void keeper_changeEqualsReadingAgain();
    void keeper_changeReadsWhatItTouched();
    void keeper_countsManySchedulesInSlices();
    void taskIdCounts_followAddsAndRemovals();
    void durationChoices_areTheMenusEntries();
};

void PlannerTaskListRulesTest::rawValues_inCaseOrder()
{
    QStringList filters;
    for (const TaskListFilter filter : planner::allTaskListFilters())
        filters.append(planner::rawValue(filter));
    // Compares whole lists, so a changed spelling, a changed order and an added or dropped case
    // each fail here.
    QCOMPARE(filters, (QStringList{u"All"_s, u"Unscheduled"_s, u"Scheduled"_s}));
    QStringList dates;
    for (const PlannerCompletedDateFilter filter : planner::allCompletedDateFilters())
        dates.append(planner::rawValue(filter));
    QCOMPARE(dates, (QStringList{u"Today"_s, u"Last 7 Days"_s, u"Last 30 Days"_s, u"All Time"_s}));
}

void PlannerTaskListRulesTest::fromRaw_acceptsOnlyRawValues()
{
    QCOMPARE(planner::taskListFilterFromRaw(u"Scheduled"_s), std::optional(TaskListFilter::scheduled));
    // Matching is exact: a different case or an empty string gives nullopt, not a default filter.
    // Further down, "Last 30 days" fails on its small d alone.
    QCOMPARE(planner::taskListFilterFromRaw(u"scheduled"_s), std::nullopt);
    QCOMPARE(planner::taskListFilterFromRaw(QString()), std::nullopt);
    QCOMPARE(planner::completedDateFilterFromRaw(u"Last 30 Days"_s),
             std::optional(PlannerCompletedDateFilter::last30Days));
    QCOMPARE(planner::completedDateFilterFromRaw(u"Last 30 days"_s), std::nullopt);
}

void PlannerTaskListRulesTest::filter_keepsByScheduleWhateverTheWeek_data()
{
    QTest::addColumn<TaskListFilter>("filter");
    QTest::addColumn<QStringList>("expected");
    // Expected titles follow the order of the task list, since filtering only leaves tasks out and
    // does not sort.
    QTest::newRow("all") << TaskListFilter::all << QStringList{u"free"_s, u"past"_s, u"twice"_s, u"done free"_s};
    QTest::newRow("unscheduled") << TaskListFilter::unscheduled << QStringList{u"free"_s, u"done free"_s};
    QTest::newRow("scheduled, each task once") << TaskListFilter::scheduled << QStringList{u"past"_s, u"twice"_s};
}

void PlannerTaskListRulesTest::filter_keepsByScheduleWhateverTheWeek()
{
    QFETCH(TaskListFilter, filter);
    QFETCH(QStringList, expected);
    const QDateTime now = berlinTime(2026, 3, 15, 12, 0);
    Tasks tasks;
    tasks.add(u"free"_s);
    TolvuTask *past = tasks.add(u"past"_s);
    TolvuTask *twice = tasks.add(u"twice"_s);
    // Finished at 11:59 on the same day, because the query keeps its default completed window,
    // which is today. An older date would drop the task for a reason this test is not about.
    tasks.add(u"done free"_s, true, now.addSecs(-60));
    // 400 days back, and further down 3 and 90 days ahead: a schedule counts however far it lies
    // from now.
    tasks.schedule(past, now.addDays(-400));
    tasks.schedule(twice, now.addDays(3));
    tasks.schedule(twice, now.addDays(90));
    const QSet<QUuid> ids = planner::scheduledTaskIds(tasks.scheduleList());
    // Three schedules but two ids: the set folds the two schedules of "twice" into one, so the
    // task is listed once.
    QCOMPARE(ids.size(), 2);
    TaskListQuery query;
    query.filter = filter;
    QCOMPARE(titlesOf(planner::filteredPanelTasks(tasks.list(), ids, query, now.toUTC(), berlin)), expected);
}

void PlannerTaskListRulesTest::search_titleAndTagsIgnoringCase_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty: all") << QString() << QStringList{u"Write report"_s, u"Call Anna"_s, u"Plan trip"_s};
    QTest::newRow("capitals find lower case") << u"REPORT"_s << QStringList{u"Write report"_s};
    QTest::newRow("a tag") << u"urgent"_s << QStringList{u"Call Anna"_s};
    QTest::newRow("part of a tag") << u"gen"_s << QStringList{u"Call Anna"_s};
    QTest::newRow("only in the body") << u"passport"_s << QStringList{};
    // The title ends in "report" with nothing after it, so the trailing space finds no match.
    // Trimming the search text would break this row.
    QTest::newRow("space is not trimmed") << u"report "_s << QStringList{};
    // Matches inside "Call Anna", from the last l over the space to the A, so the text is searched
    // as one run of characters and not word by word.
    QTest::newRow("inner space") << u"l a"_s << QStringList{u"Call Anna"_s};
    // The title ends in "Anna" and the first tag is "home". Joining title and tags without a
    // separator would make this row match.
    QTest::newRow("not across title and tag") << u"annahome"_s << QStringList{};
    // The tag is "été", so folding case for ASCII letters alone would not find it.
    QTest::newRow("accented capitals") << u"ÉTÉ"_s << QStringList{u"Plan trip"_s};
}

void PlannerTaskListRulesTest::search_titleAndTagsIgnoringCase()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    Tasks tasks;
    tasks.add(u"Write report"_s);
    tasks.add(u"Call Anna"_s, false, std::nullopt, {u"home"_s, u"Urgent"_s});
    tasks.add(u"Plan trip"_s, false, std::nullopt, {u"été"_s}, u"Bring the passport"_s);
    TaskListQuery query;
    query.filter = TaskListFilter::all;
    query.searchText = search;
    const QDateTime now = berlinTime(2026, 3, 15, 12, 0);
    // The set of scheduled ids can stay empty because the filter is "all", and the tasks are open,
    // so the completed window drops none of them. What remains is the effect of the search.
    QCOMPARE(titlesOf(planner::filteredPanelTasks(tasks.list(), {}, query, now, berlin)), expected);
    // The search index of the list finds the same.
    const planner::TaskSearchIndex index(tasks.list());
    // One entry for each of the three tasks, including those without tags.
    QCOMPARE(index.size(), 3);
    QCOMPARE(titlesOf(planner::filteredPanelTasks(tasks.list(), {}, query, now, berlin, &index)), expected);
}

void PlannerTaskListRulesTest::completedWindow_countsCalendarDays_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<PlannerCompletedDateFilter>("filter");
    QTest::addColumn<QDateTime>("cutoff");
    QTest::addColumn<QStringList>("expected");
    const QDateTime sunday = berlinTime(2026, 3, 15, 12, 0);
    const QStringList all{u"open"_s,       u"no date"_s,          u"at midnight"_s, u"yesterday evening"_s,
                          u"a week ago"_s, u"evening before"_s, u"long ago"_s};
    // The cutoff itself is inside the window: "at midnight" is completed at exactly 00:00 and
    // stays. Open tasks and checked tasks without a date stay in each window.
    QTest::newRow("today") << sunday << PlannerCompletedDateFilter::today << berlinTime(2026, 3, 15, 0, 0)
                           << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s};
    // Seven days back from 15 March is 8 March 00:00. "a week ago" lies exactly on it and stays;
    // "evening before", at 23:30 on 7 March, misses it by half an hour.
    QTest::newRow("last 7 days") << sunday << PlannerCompletedDateFilter::last7Days << berlinTime(2026, 3, 8, 0, 0)
                                 << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s, u"yesterday evening"_s,
                                                u"a week ago"_s};
    // Thirty days back from 15 March 2026 is 13 February. "long ago" is 31 days back at noon, 12
    // February 12:00, and so falls out by twelve hours.
    QTest::newRow("last 30 days") << sunday << PlannerCompletedDateFilter::last30Days
                                  << berlinTime(2026, 2, 13, 0, 0)
                                  << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s, u"yesterday evening"_s,
                                                 u"a week ago"_s, u"evening before"_s};
    // An invalid QDateTime in the cutoff column stands for "no cutoff"; the test then expects
    // nullopt.
    QTest::newRow("all time") << sunday << PlannerCompletedDateFilter::allTime << QDateTime() << all;
    // Berlin moves its clocks on 2026-03-29: seven calendar days back from 2026-04-02 is 00:00 CET, not
    // seven times 24 hours (which would reach 23:00 the day before).
    const QDateTime afterChange = berlinTime(2026, 4, 2, 12, 0);
    // "evening before" is 25 March 23:30 here. A cutoff of 23:00 that day would let it in, so the
    // expected titles catch a count in hours as well as the cutoff comparison does.
    QTest::newRow("7 days over the clock change")
        << afterChange << PlannerCompletedDateFilter::last7Days << berlinTime(2026, 3, 26, 0, 0)
        << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s, u"yesterday evening"_s, u"a week ago"_s};
}

void PlannerTaskListRulesTest::completedWindow_countsCalendarDays()
{
    QFETCH(QDateTime, now);
    QFETCH(PlannerCompletedDateFilter, filter);
    QFETCH(QDateTime, cutoff);
    QFETCH(QStringList, expected);
    const std::optional<QDateTime> computed = planner::completedCutoff(filter, now.toUTC(), berlin);
    if (cutoff.isValid()) {
        QVERIFY(computed);
        // Compared as instants, so it does not matter in which zone the computed cutoff is
        // expressed.
        QCOMPARE(computed->toMSecsSinceEpoch(), cutoff.toMSecsSinceEpoch());
    } else {
        QCOMPARE(computed, std::nullopt);
    }
    // The Berlin date, because now was built in that zone. The completion times below are set from
    // it by calendar date, so the same titles sit at the same borders in each row.
    const QDate today = now.date();
    Tasks tasks;
    tasks.add(u"open"_s);
    tasks.add(u"no date"_s, true);
    tasks.add(u"at midnight"_s, true, QDateTime(today, QTime(0, 0), berlin));
    tasks.add(u"yesterday evening"_s, true, QDateTime(today.addDays(-1), QTime(21, 0), berlin));
    tasks.add(u"a week ago"_s, true, QDateTime(today.addDays(-7), QTime(0, 0), berlin));
    tasks.add(u"evening before"_s, true, QDateTime(today.addDays(-8), QTime(23, 30), berlin));
    tasks.add(u"long ago"_s, true, QDateTime(today.addDays(-31), QTime(12, 0), berlin));
    TaskListQuery query;
    query.filter = TaskListFilter::all;
    query.completedDateFilter = filter;
    QCOMPARE(titlesOf(planner::filteredPanelTasks(tasks.list(), {}, query, now.toUTC(), berlin)), expected);
}

void PlannerTaskListRulesTest::sections_openFirstThenChecked()
{
    Tasks tasks;
    tasks.add(u"a"_s, true);
    tasks.add(u"b"_s);
    tasks.add(u"c"_s, true);
    tasks.add(u"d"_s);
    // Both sections keep the order of the list: a, b, c, d with a and c checked gives b, d and a,
    // c.
    const planner::TaskListSections sections = planner::taskListSections(tasks.list());
    QCOMPARE(titlesOf(sections.incomplete), (QStringList{u"b"_s, u"d"_s}));
    QCOMPARE(titlesOf(sections.completed), (QStringList{u"a"_s, u"c"_s}));
}

namespace {

// The sections read from scratch, by the rules the panel listed with before it kept them.
std::pair<QStringList, QStringList> sectionsFromScratch(const QList<TolvuTask *> &list,
                                                        const QList<TaskSchedule *> &schedules,
                                                        const TaskListQuery &query, const QDateTime &now)
{
    // The order is schedules to ids, then the filter, then the split. Nothing is kept between
    // calls, which makes this the reference for a keeper that carries state from change to change.
    const planner::TaskListSections sections = planner::taskListSections(planner::filteredPanelTasks(
        list, planner::scheduledTaskIds(schedules), query, now.toUTC(), berlin));
    return {titlesOf(sections.incomplete), titlesOf(sections.completed)};
}

// A list shown from the keeper's steps, as the panel's rows follow them.
struct StepMirror
{
    QList<TolvuTask *> incomplete;
    QList<TolvuTask *> completed;

    // Replays the steps in the order given; each position refers to the section as the steps
    // before it left it. Call it after each change that is to be compared, since it builds on the
    // rows from the last call.
    void follow(planner::TaskListKeeper &keeper)
    {
        planner::TaskListKeeper::Steps steps = keeper.takeSteps();
        // After a restart the old rows are no base for steps, so both sections are copied whole
        // and no step is applied.
        if (steps.restarted) {
            incomplete = keeper.incomplete();
            completed = keeper.completed();
            return;
        }
        for (const planner::TaskListKeeper::Step &step : steps.steps) {
            QList<TolvuTask *> &section = step.completed ? completed : incomplete;
            // A position equal to the size is allowed, because an insert there appends.
            QVERIFY(step.at >= 0 && step.at <= section.size());
            if (step.insert) {
                QCOMPARE(step.count, step.tasks.size());
                // Counting the position up keeps the tasks in order: two tasks inserted at 2 land
                // at 2 and 3.
                for (qsizetype i = 0; i < step.tasks.size(); ++i)
                    section.insert(step.at + i, step.tasks.at(i));
            } else {
                QVERIFY(step.at + step.count <= section.size());
                section.remove(step.at, step.count);
            }
        }
    }
};

// The returned function holds a reference, so the Tasks must outlive the keeper that uses it; the
// tests declare them first. It searches the owned tasks at call time, so it finds tasks added
// later and also those already taken off a test's list.
planner::TaskListKeeper::TasksWithId lookupIn(const Tasks &tasks)
{
    return [&tasks](const QUuid &id) {
        QList<TolvuTask *> out;
        for (const auto &task : tasks.owned) {
            if (task->id() == id)
                out.append(task.get());
        }
        return out;
    };
}

} // namespace

void PlannerTaskListRulesTest::keeper_changeEqualsReadingAgain_data()
{
    QTest::addColumn<TaskListFilter>("filter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("readFirst"); // tasks read before the change; -1 all
    QTest::addColumn<QString>("change");
    // Each name must match a branch of the test exactly; an unknown one ends in QFAIL. Seventeen
    // changes with nine filter rows and one search row each make 170 rows.
    const QStringList changes{u"add"_s,
                              u"add at the top"_s,
                              u"remove"_s,
                              u"delete with its schedules"_s,
                              u"tick"_s,
                              u"untick"_s,
                              u"completed long ago"_s,
                              u"schedule"_s,
                              u"unschedule"_s,
                              u"schedule twice, unschedule once"_s,
                              u"retarget"_s,
                              u"schedules in another order"_s,
                              u"rename"_s,
                              u"reorder"_s,
                              u"filter"_s,
                              u"search"_s,
                              u"filter, then a schedule"_s};
    const QList<std::pair<const char *, TaskListFilter>> filters{{"all", TaskListFilter::all},
                                                                 {"unscheduled", TaskListFilter::unscheduled},
                                                                 {"scheduled", TaskListFilter::scheduled}};
    for (const QString &change : changes) {
        for (const auto &[name, filter] : filters) {
            // Of twelve tasks, reading all, none or the first five puts a change on tasks already
            // read and on tasks still to come. With 5, the rename touches read tasks (1 and 4)
            // while the tick of 6 touches an unread one.
            for (const int readFirst : {-1, 0, 5}) {
                QTest::addRow("%s, %s, read %d", qPrintable(change), name, readFirst)
                    << filter << QString() << readFirst << change;
            }
        }
        // "plan" finds tasks 0, 4 and 8, and also the titles that the add and rename changes bring
        // in.
        QTest::addRow("%s, searching", qPrintable(change)) << TaskListFilter::all << u"plan"_s << -1 << change;
    }
}

void PlannerTaskListRulesTest::keeper_changeEqualsReadingAgain()
{
    QFETCH(TaskListFilter, filter);
    QFETCH(QString, search);
    QFETCH(int, readFirst);
    QFETCH(QString, change);
    const QDateTime now = berlinTime(2026, 3, 15, 12, 0);
    Tasks tasks;
    // Tasks 2, 5, 8 and 11 are checked, each completed i minutes before noon and so inside today's
    // window. Tasks 0, 4 and 8 are called "Plan", which makes 8 both checked and found by the
    // search.
    for (int i = 0; i < 12; ++i) {
        const bool checked = i % 3 == 2;
        tasks.add((i % 4 == 0 ? u"Plan %1"_s : u"Task %1"_s).arg(i), checked,
                  checked ? std::optional(now.addSecs(-60 * i)) : std::nullopt);
    }
    QList<TolvuTask *> list = tasks.list();
    // The branches below rely on these positions: schedule 0 belongs to task 1, schedules 1 and 2
    // to task 4, schedule 3 to task 8.
    tasks.schedule(list.at(1), now.addDays(1));
    tasks.schedule(list.at(4), now.addDays(2));
    tasks.schedule(list.at(4), now.addDays(3));
    tasks.schedule(list.at(8), now.addDays(-3));
    QList<TaskSchedule *> schedules = tasks.scheduleList();
    TaskListQuery query;
    query.filter = filter;
    query.searchText = search;

    planner::TaskListKeeper keeper;
    keeper.setTasksWithId(lookupIn(tasks));
    // Built before the change, so an added task is not in the list it came from. The sections must
    // still equal those read from scratch, which use no index.
    const planner::TaskSearchIndex index(list);
    keeper.reset(list, schedules, query, now.toUTC(), berlin, &index);
    keeper.readMore(readFirst < 0 ? list.size() : readFirst);
    StepMirror mirror;
    // Brings the mirror level with the keeper before the change, so the next follow shows what the
    // change alone did.
    mirror.follow(keeper);
    const qint64 counted = keeper.schedulesCounted();

    if (change == u"add" || change == u"add at the top") {
        TolvuTask *added = tasks.add(u"Plan added"_s);
        list.insert(change == u"add" ? 6 : 0, added);
        keeper.setTasks(list);
    } else if (change == u"remove") {
        // The higher position goes first, so that position 3 still means task 3 afterwards.
        list.removeAt(7);
        list.removeAt(3);
        keeper.setTasks(list);
    } else if (change == u"delete with its schedules") {
        TolvuTask *deleted = list.takeAt(4);
        schedules.removeIf([&](const TaskSchedule *schedule) { return schedule->taskId() == deleted->id(); });
        // The keeper hears of the schedules before the list, so for a moment task 4 is unscheduled
        // but still listed. The steps have to come out right through that state too.
        keeper.setSchedules(schedules);
        keeper.setTasks(list);
    } else if (change == u"schedules in another order") {
        // Each task has as many schedules as before, so the sections must not change even though
        // nearly every position in the list does.
        std::reverse(schedules.begin(), schedules.end());
        keeper.setSchedules(schedules);
    } else if (change == u"search") {
        query.searchText = search.isEmpty() ? u"task"_s : QString();
        keeper.reset(list, schedules, query, now.toUTC(), berlin);
        // The schedules did not change: none is counted again.
        QCOMPARE(keeper.schedulesCounted(), counted);
    } else if (change == u"filter, then a schedule") {
        // The new filter always differs from the old one and depends on schedules: "all" and
        // "scheduled" become "unscheduled", "unscheduled" becomes "scheduled".
        query.filter = filter == TaskListFilter::unscheduled ? TaskListFilter::scheduled : TaskListFilter::unscheduled;
        keeper.reset(list, schedules, query, now.toUTC(), berlin);
        QCOMPARE(keeper.schedulesCounted(), counted);
        keeper.readMore(readFirst < 0 ? list.size() : readFirst);
        mirror.follow(keeper);
        tasks.schedule(list.at(2), now);
        schedules = tasks.scheduleList();
        keeper.setSchedules(schedules);
        // Four schedules were known and one was appended, so one is counted. The reset in between
        // must not have thrown the earlier counts away.
        QCOMPARE(keeper.schedulesCounted(), counted + 1);
    } else if (change == u"tick" || change == u"untick" || change == u"completed long ago") {
        // Task 5 starts out checked and task 6 open, so each change really flips the state.
        TolvuTask *task = list.at(change == u"untick" ? 5 : 6);
        task->setChecked(change != u"untick");
        task->setCompletedAt(change == u"tick" ? std::optional(now) : std::nullopt);
        // Three days back is outside the default window of today, so the task leaves the open
        // section without appearing in the completed one.
        if (change == u"completed long ago")
            task->setCompletedAt(now.addDays(-3));
        // The task was changed in place and the list holds the same pointers, so comparing lists
        // would show nothing; the keeper has to be told.
        keeper.taskWritten(task);
    } else if (change == u"schedule" || change == u"schedule twice, unschedule once") {
        tasks.schedule(list.at(6), now);
        if (change != u"schedule") {
            // Takes task 6 from no schedule to two and then back to one. It must stay scheduled,
            // which a plain yes or no per task would get wrong.
            tasks.schedule(list.at(6), now.addDays(1));
            schedules = tasks.scheduleList();
            keeper.setSchedules(schedules);
            schedules.removeLast();
        } else {
            schedules = tasks.scheduleList();
        }
        keeper.setSchedules(schedules);
    } else if (change == u"unschedule") {
        // From the higher position down again. Task 8 loses its one schedule, while task 4 keeps
        // one of two and must still count as scheduled.
        schedules.removeAt(3); // the one of task 8
        schedules.removeAt(1); // one of the two of task 4
        keeper.setSchedules(schedules);
    } else if (change == u"retarget") {
        TaskSchedule *schedule = schedules.at(0);
        // By the time the keeper is told, the schedule already names task 9. To take the count off
        // task 1 it must have kept the old id itself.
        schedule->setTaskId(list.at(9)->id());
        keeper.scheduleWritten(schedule);
    } else if (change == u"rename") {
        // Under the search for "plan", task 1 starts to match and task 4 stops, so one rename adds
        // a row and the other takes one away.
        list.at(1)->setTitle(u"Plan renamed"_s);
        keeper.taskWritten(list.at(1));
        list.at(4)->setTitle(u"Renamed"_s);
        keeper.taskWritten(list.at(4));
    } else if (change == u"reorder") {
        // Task 2 is checked, so with the "all" filter the completed section goes from 2, 5, 8, 11
        // to 5, 8, 2, 11.
        list.move(2, 9);
        keeper.setTasks(list);
    } else if (change == u"filter") {
        query.filter = filter == TaskListFilter::all ? TaskListFilter::scheduled : TaskListFilter::all;
        keeper.reset(list, schedules, query, now.toUTC(), berlin);
        QCOMPARE(keeper.schedulesCounted(), counted);
    } else {
        QFAIL("unknown change");
    }
    // The rows shown after the change, as its steps left them, before the rest is read.
    mirror.follow(keeper);
    // Compares pointers, so it would also notice two different tasks with the same title changing
    // places.
    QCOMPARE(mirror.incomplete, keeper.incomplete());
    QCOMPARE(mirror.completed, keeper.completed());
    keeper.readMore(list.size());
    QVERIFY(keeper.isComplete());
    mirror.follow(keeper);
    const auto [incomplete, completed] = sectionsFromScratch(list, schedules, query, now);
    QCOMPARE(titlesOf(keeper.incomplete()), incomplete);
    QCOMPARE(titlesOf(keeper.completed()), completed);
    QCOMPARE(titlesOf(mirror.incomplete), incomplete);
    QCOMPARE(titlesOf(mirror.completed), completed);
    // The kept counts say what counting every schedule again says.
    const QSet<QUuid> scheduled = planner::scheduledTaskIds(schedules);
    // Runs over the owned tasks and not the list, so a task deleted from the list is checked for a
    // leftover count as well.
    for (const auto &task : tasks.owned)
        QCOMPARE(keeper.isScheduled(task->id()), scheduled.contains(task->id()));
}

void PlannerTaskListRulesTest::keeper_changeReadsWhatItTouched()
{
    const QDateTime now = berlinTime(2026, 3, 15, 12, 0);
    Tasks tasks;
    for (int i = 0; i < 500; ++i)
        tasks.add(u"Task %1"_s.arg(i));
    QList<TolvuTask *> list = tasks.list();
    // Every fifth task is scheduled: 100 of 500, which leaves 400 for the default filter.
    for (int i = 0; i < 500; i += 5)
        tasks.schedule(list.at(i), now.addDays(i % 7));
    QList<TaskSchedule *> schedules = tasks.scheduleList();
    TaskListQuery query; // unscheduled, today
    planner::TaskListKeeper keeper;
    keeper.setTasksWithId(lookupIn(tasks));
    keeper.reset(list, schedules, query, now.toUTC(), berlin);
    // Read in slices, from the top.
    QVERIFY(keeper.readMore(100));
    // Reads count tasks looked at, not tasks kept: of the first 100, 20 are scheduled and 80 are
    // listed. The true result above says there is more to read.
    QCOMPARE(keeper.reads(), 100);
    QCOMPARE(keeper.incompleteCount(), 80);
    // Asking for more than is left stops at the end of the list, so the total is 500 and the
    // result is false.
    QVERIFY(!keeper.readMore(1000));
    QCOMPARE(keeper.reads(), 500);
    QCOMPARE(keeper.incompleteCount(), 400);

    qint64 reads = keeper.reads();
    // Returns the reads since its last call and moves the baseline on, so each check below covers
    // just the change before it.
    const auto readsSince = [&] { return keeper.reads() - std::exchange(reads, keeper.reads()); };
    // A tick reads its task.
    list.at(101)->setChecked(true);
    list.at(101)->setCompletedAt(now);
    keeper.taskWritten(list.at(101));
    QCOMPARE(readsSince(), 1);
    QCOMPARE(keeper.completed(), QList<TolvuTask *>{list.at(101)});
    // A drop onto the grid reads the task it scheduled; taking it off again the same.
    tasks.schedule(list.at(102), now);
    schedules = tasks.scheduleList();
    keeper.setSchedules(schedules);
    QCOMPARE(readsSince(), 1);
    QVERIFY(!keeper.incomplete().contains(list.at(102)));
    schedules.removeLast();
    keeper.setSchedules(schedules);
    QCOMPARE(readsSince(), 1);
    QVERIFY(keeper.incomplete().contains(list.at(102)));
    // A task added in the middle is read alone; one removed is not read at all.
    TolvuTask *added = tasks.add(u"added"_s);
    list.insert(250, added);
    keeper.setTasks(list);
    QCOMPARE(readsSince(), 1);
    list.removeAt(10);
    keeper.setTasks(list);
    QCOMPARE(readsSince(), 0);
    // A title written elsewhere reads its task.
    list.at(300)->setTitle(u"renamed"_s);
    keeper.taskWritten(list.at(300));
    QCOMPARE(readsSince(), 1);
    // 400, less the ticked task, plus the added one. The removed task 10 and the renamed task 300
    // are scheduled, so neither was in the section; the rename still costs a read.
    QCOMPARE(keeper.incompleteCount(), 400);
    // The same list again reads nothing.
    keeper.setTasks(QList<TolvuTask *>(list));
    keeper.setSchedules(schedules);
    QCOMPARE(readsSince(), 0);
}

void PlannerTaskListRulesTest::keeper_countsManySchedulesInSlices()
{
    const QDateTime now = berlinTime(2026, 3, 15, 12, 0);
    Tasks tasks;
    for (int i = 0; i < 40; ++i)
        tasks.add(u"Task %1"_s.arg(i));
    const QList<TolvuTask *> list = tasks.list();
    // Many schedules for the first ten tasks.
    for (int i = 0; i < 20000; ++i)
        tasks.schedule(list.at(i % 10), now);
    QList<TaskSchedule *> schedules = tasks.scheduleList();
    TaskListQuery query; // unscheduled
    planner::TaskListKeeper keeper;
    keeper.setTasksWithId(lookupIn(tasks));
    keeper.reset(list, schedules, query, now.toUTC(), berlin);
    // The first slices count schedules and read no task.
    QVERIFY(keeper.isCounting());
    // The budget covers schedules as well as tasks: 8192 of the 20000 schedules use it up, so no
    // task has been read yet.
    QVERIFY(keeper.readMore(8192));
    QCOMPARE(keeper.reads(), 0);
    QVERIFY(!keeper.isComplete());
    // The list changes while they are counted: the count goes on from where the lists differ.
    schedules.remove(15000, 5000); // the last 5,000 go
    keeper.setSchedules(schedules);
    // The cut above lies beyond the 8192 already counted, but the schedules of task 3 start at
    // position 3. This removal therefore also has to correct counts already made.
    schedules.removeIf([&](const TaskSchedule *schedule) { return schedule->taskId() == list.at(3)->id(); });
    keeper.setSchedules(schedules);
    while (keeper.readMore(8192)) {
    }
    QVERIFY(keeper.isComplete());
    QVERIFY(!keeper.isCounting());
    // Each of the 40 tasks is read once, although the schedules changed twice during the count.
    QCOMPARE(keeper.reads(), 40);
    const auto [incomplete, completed] = sectionsFromScratch(list, schedules, query, now);
    QCOMPARE(titlesOf(keeper.incomplete()), incomplete);
    // Tasks 10 to 39 never had a schedule, which makes 30; task 3 has lost all of its own and is
    // the thirty-first.
    QCOMPARE(incomplete.size(), 31);
    QVERIFY(completed.isEmpty());
    // Counted: a later change is read at once, by its tasks.
    schedules.removeIf([&](const TaskSchedule *schedule) { return schedule->taskId() == list.at(4)->id(); });
    keeper.setSchedules(schedules);
    QVERIFY(keeper.isComplete());
    QCOMPARE(titlesOf(keeper.incomplete()), sectionsFromScratch(list, schedules, query, now).first);
}

void PlannerTaskListRulesTest::taskIdCounts_followAddsAndRemovals()
{
    // Ids made from numbers (alike but for a few bytes), counted up and down in an order that empties
    // slots in the middle of runs; the table must agree with a plain map throughout.
    planner::TaskIdCounts counts;
    QHash<QUuid, int> expected;
    // Gives a different id for each n below 300: n is split into n % 7 in the first field and n /
    // 7, at most 42, in the last byte. For example, 23 becomes 2 and 3.
    const auto idOf = [](int n) { return QUuid(uint(n % 7), 0, 0, 0, 0, 0, 0, 0, 0, 0, uchar(n / 7)); };
    // A fixed seed, so that a failure comes back at the same step on each run.
    quint32 seed = 12345;
    // Relies on unsigned arithmetic wrapping at 32 bits. The shift drops the lowest bits, which
    // repeat after short periods in this kind of generator and would show in the remainders taken
    // below.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 4000; ++i) {
        const QUuid id = idOf(int(next() % 300));
        const int step = next() % 3 == 0 ? -1 : 1;
        // Creates a zero entry for an id not yet in the map. The reference is valid until the
        // remove below, so want must not be used after that.
        int &want = expected[id];
        // Counts stop at zero: taking one off an id without a count must return 0, not -1.
        want = std::max(0, want + step);
        QCOMPARE(counts.add(id, step), want);
        if (want == 0)
            expected.remove(id);
        // Comparing all 300 ids is costly next to one add, so it is done every 97 steps. It also
        // asks for absent ids, which shows whether emptying a slot cut off or revived another
        // entry.
        if (i % 97 == 0) {
            for (int n = 0; n < 300; ++n)
                QCOMPARE(counts.contains(idOf(n)), expected.contains(idOf(n)));
        }
    }
    // The map drops ids that reach zero, so size() must be the number of ids with a count above
    // zero, not the sum of the counts.
    QCOMPARE(counts.size(), expected.size());
    for (int n = 0; n < 300; ++n)
        QCOMPARE(counts.contains(idOf(n)), expected.contains(idOf(n)));
}

void PlannerTaskListRulesTest::durationChoices_areTheMenusEntries()
{
    QStringList labels;
    QList<int> minutes;
    // Labels and minutes are collected side by side, so the two comparisons together tie each
    // label to its value, such as "1.5 hours" to 90.
    for (const planner::DurationChoice &choice : planner::durationChoices()) {
        labels.append(choice.label);
        minutes.append(choice.minutes);
    }
    QCOMPARE(labels, (QStringList{u"30 minutes"_s, u"1 hour"_s, u"1.5 hours"_s, u"2 hours"_s, u"3 hours"_s}));
    QCOMPARE(minutes, (QList<int>{30, 60, 90, 120, 180}));
}

// Runs the tests under a QCoreApplication, without a GUI. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PlannerTaskListRulesTest)
#include "tst_plannertasklistrules.moc"
