// A store of its own for the planner's task list and window tests: the task store, the reconciler,
// a recording registry behind a coordinator, a fake calendar account and a manual clock.
#pragma once

#include "../support/fakecalendar.h"
#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/log.h>
#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <planner/plannerservices.h>
#include <theme/thememanager.h>

#include <QCoreApplication>
#include <QLocale>

namespace plannertest {

using namespace tolvu;

// Local wall-clock time in the test's zone (Europe/Berlin).
inline QDateTime local(int y, int mo, int d, int h, int mi)
{
    // Qt::LocalTime means the zone of the process, so the times are Berlin times just when the
    // test runs with that zone set.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Sunday 2026-03-15 12:00 in Berlin.
inline QDateTime fixtureNow()
{
    // Berlin is still on winter time on this date, so the result is 11:00 UTC.
    return local(2026, 3, 15, 12, 0).toUTC();
}

// The order of the members matters. The base class is built first, so its settings are ready for
// the theme manager, and the clock comes before the scope object that points at it. Destruction
// runs in reverse, which takes the scope object away while its clock still exists.
struct PlannerFixture : testsupport::TemporaryStore
{
    core::LogCapture log;
    core::ManualClock clock{fixtureNow()};
    core::ScopedClock scopedClock{&clock};
    model::DocumentStore documents;
    model::TaskStore tasks;
    lifecycle::TaskReconciler reconciler;
    theme::ThemeManager theme{&settings};
    testsupport::FakeAuth auth;
    testsupport::FakeRegistry registry;
    testsupport::FakeCoordinator coordinator;
    testsupport::FakeCalendar calendar;

    // Wires stores, reconciler and coordinator to the one context of the base class, then
    // refreshes both stores. Pass false to start without the default statuses.
    explicit PlannerFixture(bool withStatuses = true)
    {
        // Fixes the language of formatted dates and numbers whatever the machine uses. The default
        // locale belongs to the whole process and stays set after the fixture is gone.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        coordinator.registry = &registry;
        documents.setModelContext(&context);
        tasks.setModelContext(&context);
        if (withStatuses)
            tasks.ensureDefaultStatuses();
        reconciler.setTaskStore(&tasks);
        reconciler.setModelContext(&context);
        reconciler.setSyncCoordinator(&coordinator);
        documents.refresh();
        tasks.refresh();
    }

    // The result holds plain pointers to members, so it must not be used after the fixture is
    // destroyed.
    planner::PlannerServices services()
    {
        planner::PlannerServices s;
        s.taskStore = &tasks;
        s.documentStore = &documents;
        s.taskReconciler = &reconciler;
        s.themeManager = &theme;
        s.authManager = &auth;
        s.syncCoordinator = &coordinator;
        s.calendarService = &calendar;
        s.settings = &settings;
        return s;
    }

    // Inserts the task without saving; call saveAndRefresh() to save it and reload the stores. A
    // larger minutesAgo makes an older task: 90 gives 10:30 on the fixture's day.
    model::TolvuTask *task(const QString &title, bool checked = false,
                           std::optional<QDateTime> completedAt = std::nullopt, int minutesAgo = 0)
    {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.checked = checked;
        values.status = checked ? QStringLiteral("Done") : QStringLiteral("To Do");
        values.completedAt = completedAt;
        values.createdAt = fixtureNow().addSecs(-60 * qint64(minutesAgo));
        values.updatedAt = values.createdAt;
        auto *task = new model::TolvuTask(values);
        context.insert(task);
        return task;
    }

    // The duration is in seconds, so the default is half an hour. Like task(), this inserts
    // without saving.
    model::TaskSchedule *schedule(const model::TolvuTask *task, const QDateTime &start, double duration = 1800,
                                  const std::optional<QString> &eventId = std::nullopt)
    {
        auto *schedule = new model::TaskSchedule(QUuid::createUuid(), task->id(), QStringLiteral("user-1"), start,
                                                 duration, eventId);
        context.insert(schedule);
        return schedule;
    }

    void saveAndRefresh()
    {
        const core::Status saved = context.save();
        // A failed save ends the test program at once, since checks on a half-filled store would
        // mislead.
        if (!saved)
            qFatal("save: %s", qPrintable(saved.error()));
        // The refresh comes after the save so that both stores read the saved rows.
        documents.refresh();
        tasks.refresh();
    }

    // The stored rows of a kind, unsaved changes included.
    template <typename T>
    int stored()
    {
        return int(context.all<T>().size());
    }
};

inline void drainEvents()
{
    // Several passes, because handling one event may queue another. It does not wait for timers
    // that are not yet due.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace plannertest
