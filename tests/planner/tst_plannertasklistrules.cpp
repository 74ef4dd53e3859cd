// The planner task list's rules as tables: the filter bar, the search, and the completed-date window
// in a pinned zone, over a clock-change day included.
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <planner/tasklistrules.h>

#include <QTest>
#include <QTimeZone>
#include <memory>
#include <vector>

using namespace tolvu;
using namespace Qt::StringLiterals;
using model::TaskSchedule;
using model::TolvuTask;
using planner::PlannerCompletedDateFilter;
using planner::TaskListFilter;
using planner::TaskListQuery;

Q_DECLARE_METATYPE(tolvu::planner::TaskListFilter)
Q_DECLARE_METATYPE(tolvu::planner::PlannerCompletedDateFilter)

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime berlinTime(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
}

// Tasks and schedules that the rows of a table refer to by title.
struct Tasks
{
    std::vector<std::unique_ptr<TolvuTask>> owned;
    std::vector<std::unique_ptr<TaskSchedule>> schedules;

    TolvuTask *add(const QString &title, bool checked = false, std::optional<QDateTime> completedAt = std::nullopt,
                   const QStringList &tags = {}, const QString &body = {})
    {
        TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.checked = checked;
        values.completedAt = completedAt;
        values.tags = tags;
        if (!body.isEmpty())
            values.body = body;
        owned.push_back(std::make_unique<TolvuTask>(values));
        return owned.back().get();
    }
    void schedule(const TolvuTask *task, const QDateTime &start)
    {
        schedules.push_back(std::make_unique<TaskSchedule>(QUuid::createUuid(), task->id(), u"u"_s, start, 1800.0,
                                                           std::nullopt));
    }
    QList<TolvuTask *> list() const
    {
        QList<TolvuTask *> out;
        for (const auto &task : owned)
            out.append(task.get());
        return out;
    }
    QList<TaskSchedule *> scheduleList() const
    {
        QList<TaskSchedule *> out;
        for (const auto &schedule : schedules)
            out.append(schedule.get());
        return out;
    }
};

QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

} // namespace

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
    void durationChoices_areTheMenusEntries();
};

void PlannerTaskListRulesTest::rawValues_inCaseOrder()
{
    QStringList filters;
    for (const TaskListFilter filter : planner::allTaskListFilters())
        filters.append(planner::rawValue(filter));
    QCOMPARE(filters, (QStringList{u"All"_s, u"Unscheduled"_s, u"Scheduled"_s}));
    QStringList dates;
    for (const PlannerCompletedDateFilter filter : planner::allCompletedDateFilters())
        dates.append(planner::rawValue(filter));
    QCOMPARE(dates, (QStringList{u"Today"_s, u"Last 7 Days"_s, u"Last 30 Days"_s, u"All Time"_s}));
}

void PlannerTaskListRulesTest::fromRaw_acceptsOnlyRawValues()
{
    QCOMPARE(planner::taskListFilterFromRaw(u"Scheduled"_s), std::optional(TaskListFilter::scheduled));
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
    tasks.add(u"done free"_s, true, now.addSecs(-60));
    tasks.schedule(past, now.addDays(-400));
    tasks.schedule(twice, now.addDays(3));
    tasks.schedule(twice, now.addDays(90));
    const QSet<QUuid> ids = planner::scheduledTaskIds(tasks.scheduleList());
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
    QTest::newRow("space is not trimmed") << u"report "_s << QStringList{};
    QTest::newRow("inner space") << u"l a"_s << QStringList{u"Call Anna"_s};
    QTest::newRow("not across title and tag") << u"annahome"_s << QStringList{};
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
    QCOMPARE(titlesOf(planner::filteredPanelTasks(tasks.list(), {}, query, now, berlin)), expected);
    // The search index of the list finds the same.
    const planner::TaskSearchIndex index(tasks.list());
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
    QTest::newRow("today") << sunday << PlannerCompletedDateFilter::today << berlinTime(2026, 3, 15, 0, 0)
                           << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s};
    QTest::newRow("last 7 days") << sunday << PlannerCompletedDateFilter::last7Days << berlinTime(2026, 3, 8, 0, 0)
                                 << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s, u"yesterday evening"_s,
                                                u"a week ago"_s};
    QTest::newRow("last 30 days") << sunday << PlannerCompletedDateFilter::last30Days
                                  << berlinTime(2026, 2, 13, 0, 0)
                                  << QStringList{u"open"_s, u"no date"_s, u"at midnight"_s, u"yesterday evening"_s,
                                                 u"a week ago"_s, u"evening before"_s};
    QTest::newRow("all time") << sunday << PlannerCompletedDateFilter::allTime << QDateTime() << all;
    // Berlin moves its clocks on 2026-03-29: seven calendar days back from 2026-04-02 is 00:00 CET, not
    // seven times 24 hours (which would reach 23:00 the day before).
    const QDateTime afterChange = berlinTime(2026, 4, 2, 12, 0);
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
        QCOMPARE(computed->toMSecsSinceEpoch(), cutoff.toMSecsSinceEpoch());
    } else {
        QCOMPARE(computed, std::nullopt);
    }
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
    const planner::TaskListSections sections = planner::taskListSections(tasks.list());
    QCOMPARE(titlesOf(sections.incomplete), (QStringList{u"b"_s, u"d"_s}));
    QCOMPARE(titlesOf(sections.completed), (QStringList{u"a"_s, u"c"_s}));
}

void PlannerTaskListRulesTest::durationChoices_areTheMenusEntries()
{
    QStringList labels;
    QList<int> minutes;
    for (const planner::DurationChoice &choice : planner::durationChoices()) {
        labels.append(choice.label);
        minutes.append(choice.minutes);
    }
    QCOMPARE(labels, (QStringList{u"30 minutes"_s, u"1 hour"_s, u"1.5 hours"_s, u"2 hours"_s, u"3 hours"_s}));
    QCOMPARE(minutes, (QList<int>{30, 60, 90, 120, 180}));
}

QTEST_GUILESS_MAIN(PlannerTaskListRulesTest)
#include "tst_plannertasklistrules.moc"
