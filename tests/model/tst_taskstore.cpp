// Task store: scoping, refresh, schedules, start-up maintenance and status operations.
#include "../support/storefixture.h"

#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <climits>
#include <memory>

using namespace tolvu;
using namespace tolvu::model;
using namespace Qt::StringLiterals;
using tolvu::testsupport::optionalText;
using tolvu::testsupport::titles;

namespace {

// A push as the row stood when it was sent: "createTask <title>", "updateTask <title> -> <status>",
// "<create|update>StatusDefinition <label> @<sortOrder>", "deleteStatusDefinition <id>", or the bare
// name of any other sender.
QString pushText(const testsupport::Call &call)
{
    // Both pointers come from the object that went with the call; a call whose object is neither a
    // task nor a status falls through to the name checks below.
    if (const auto *task = call.objectAs<TolvuTask>()) {
        // The status is added for updates alone, so a rename test can read from the push that the
        // task already held its new status when it was sent, as in "updateTask t1 -> Doing".
        if (call.name == u"updateTask")
            return call.name + u' ' + task->title() + u" -> " + task->status();
        return call.name + u' ' + task->title();
    }
    if (const auto *status = call.objectAs<StatusDefinition>())
        return call.name + u' ' + status->label() + u" @" + QString::number(status->sortOrder());
    // A delete is sent with an id in its first argument instead of an object, so this branch comes
    // after both object checks.
    if (call.name == u"deleteStatusDefinition")
        return call.name + u' ' + core::uuidText(call.arguments.value(0).toUuid());
    return call.name;
}

// Default creation, update and schedule time of the rows below. It is a fixed UTC instant, so
// comparisons don't depend on the machine's time zone or on the current time.
const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);

// The schema index is how failFetch() is told which model's fetch is to fail. This one makes a
// task fetch fail and leaves schedule and status fetches working.
int taskIndex()
{
    return TolvuTask::staticSchema().index;
}
int scheduleIndex()
{
    return TaskSchedule::staticSchema().index;
}
int statusIndex()
{
    return StatusDefinition::staticSchema().index;
}

// Keeps the order of the given list, so comparing the result checks order as well as content.
QStringList labels(const QList<StatusDefinition *> &statuses)
{
    return testsupport::textsOf(statuses, [](const StatusDefinition *s) { return s->label(); });
}

// Gives the owner of each schedule in list order. The scope and order tests give each schedule its
// own user id, so these texts identify the rows.
QStringList users(const QList<TaskSchedule *> &schedules)
{
    return testsupport::textsOf(schedules, [](const TaskSchedule *s) { return s->userId(); });
}

} // namespace

// Each test runs a real store on a real SQLite context in a temporary directory, with fakes
// standing in for the coordinator and registry. A test writes rows through the helpers, calls the
// store, then reads its lists, its signals, the captured log and m_pushes. Failures are armed on
// the context by failFetch() and failNextSave(), and an armed failure waits until the matching
// operation meets it. Several tests use that to show that a fetch or a save did not happen.
class TaskStoreTest final : public QObject
{
    Q_OBJECT

private:
    // Holds the database file, so it has to outlive m_context, which keeps that file open.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelContext> m_context;
    // The store is given plain pointers to m_context and m_coordinator, so both must exist for as
    // long as it does.
    std::unique_ptr<TaskStore> m_store;
    std::unique_ptr<testsupport::FakeRegistry> m_registry;
    std::unique_ptr<testsupport::FakeCoordinator> m_coordinator;
    // Every push, and whether unsaved changes were pending at that moment.
    QStringList m_pushes;
    // Runs parallel to m_pushes: entry i is true when push i was sent before its changes were
    // saved, and false when it was sent after the save.
    QList<bool> m_pendingAtSend;
    // m_scopedClock holds a plain pointer to this clock, so the scoped clock has to be destroyed
    // first.
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;

    // Inserts a live task without saving it; a test that needs stored rows calls save()
    // afterwards. A null id gets a new one, while passing the same id twice makes the duplicates
    // that the id index and deduplication tests need. An invalid createdAt is allowed and is used
    // by the sorting tests.
    TolvuTask *addTask(const QString &title, const QString &status = QStringLiteral("To Do"),
                       const std::optional<QString> &owner = std::nullopt, int sortOrder = 0,
                       const QDateTime &createdAt = kBase, bool isDeleted = false,
                       const std::optional<QUuid> &sourceDocument = std::nullopt, const QUuid &id = QUuid())
    {
        // updatedAt starts equal to createdAt, which is a day or more before the test clock in the
        // default case. An operation that stamps the task therefore leaves a visible difference.
        auto *task = new TolvuTask({.id = id.isNull() ? core::newUuid() : id,
                                    .title = title,
                                    .status = status,
                                    .sourceDocumentId = sourceDocument,
                                    .ownerId = owner,
                                    .createdBy = QStringLiteral("tester"),
                                    .sortOrder = sortOrder,
                                    .createdAt = createdAt,
                                    .updatedAt = createdAt,
                                    .isDeleted = isDeleted});
        m_context->insert(task);
        return task;
    }
    // Leaving out the workspace makes a global status. updatedAt is kBase, a day before the test
    // clock, so a stamp made by the store can't be mistaken for the original value.
    StatusDefinition *addStatusRow(const QString &label, int sortOrder,
                                   const std::optional<QUuid> &workspace = std::nullopt)
    {
        auto *status = new StatusDefinition({.id = core::newUuid(),
                                             .label = label,
                                             .color = QStringLiteral("gray"),
                                             .sortOrder = sortOrder,
                                             .workspaceId = workspace,
                                             .updatedAt = kBase});
        m_context->insert(status);
        return status;
    }
    // The schedule refers to a random task id that matches no task row, which is enough here
    // because these tests read the schedule's own fields and order.
    TaskSchedule *addSchedule(const QString &userId, const QDateTime &date = kBase)
    {
        auto *schedule = new TaskSchedule(core::newUuid(), core::newUuid(), userId, date, 1800, std::nullopt);
        m_context->insert(schedule);
        return schedule;
    }
    // QVERIFY returns from this helper alone. After a failed save the calling test is marked as
    // failed but carries on to its next line.
    void save() { QVERIFY(m_context->save().ok()); }

private slots:
    // Qt Test runs this before each test function, and again for each data row, so no rows, pushes
    // or armed failures carry over from one row to the next.
    void init()
    {
        // The clock stands at kBase plus one day until it is told otherwise. Tests compare stamps
        // with m_clock->now() exactly, and a row the store did not touch still shows kBase.
        m_clock = std::make_unique<core::ManualClock>(kBase.addDays(1));
        // Installed before the context and store are made, so that nothing created below reads the
        // real time.
        m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_context = std::make_unique<ModelContext>();
        QVERIFY(m_context->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok());
        m_store = std::make_unique<TaskStore>();
        m_store->setModelContext(m_context.get());
        m_pushes.clear();
        m_pendingAtSend.clear();
        m_registry = std::make_unique<testsupport::FakeRegistry>();
        // The handler runs inside each call to the fake registry, so it sees the context exactly
        // as it stood at the moment of the push. It uses m_context, which is why cleanup()
        // destroys the registry before the context.
        m_registry->onCall = [this](const testsupport::Call &call) {
            // A call named "send" is left out of the record, so the expected lists hold the
            // individual create, update and delete calls alone.
            if (call.name == u"send")
                return;
            m_pushes.append(pushText(call));
            m_pendingAtSend.append(m_context->hasChanges());
        };
        // The coordinator is how the store reaches the registry. Setting its registry to null, as
        // one test does, gives a store with a coordinator but nobody to send to.
        m_coordinator = std::make_unique<testsupport::FakeCoordinator>();
        m_coordinator->registry = m_registry.get();
        m_store->setSyncCoordinator(m_coordinator.get());
    }

    // Takes things down in the reverse order of use: the store before the coordinator and context
    // it points to, the context before the directory with its open file, and the scoped clock
    // before the clock it refers to. Qt Test calls this after a failed test too.
    void cleanup()
    {
        m_store.reset();
        m_coordinator.reset();
        m_registry.reset();
        m_context.reset();
        m_dir.reset();
        m_scopedClock.reset();
        m_clock.reset();
    }

    // --- following the context ---

    // A burst of writes in one turn: one announcement on the next turn, with every written column,
    // and the rows that came and went are in the lists without a refresh from anyone.
    void burstOfWrites_isAnnouncedOnceOnTheNextTurn()
    {
        // The sort orders 1 and 2 leave room for "made", inserted later with 0, to land in front
        // of both.
        TolvuTask *kept = addTask(QStringLiteral("kept"), QStringLiteral("To Do"), std::nullopt, 1);
        TolvuTask *dropped = addTask(QStringLiteral("dropped"), QStringLiteral("To Do"), std::nullopt, 2);
        save();
        m_store->refresh();
        // Delivers whatever the set-up writes queued before the spies are attached; otherwise the
        // count of one further down would include the set-up.
        QCoreApplication::processEvents();
        QSignalSpy changed(m_store.get(), &StoreScope::changed);
        QSignalSpy refreshed(m_store.get(), &StoreScope::refreshIdChanged);

        // Fifty writes to one column have to fold into a single announcement, with the last value,
        // "kept 49", being the one seen.
        for (int i = 0; i < 50; ++i)
            kept->setTitle(QStringLiteral("kept %1").arg(i));
        kept->setChecked(true);
        TolvuTask *made = addTask(QStringLiteral("made"), QStringLiteral("To Do"), std::nullopt, 0);
        m_context->remove(dropped);
        // Made and gone within the turn: nobody saw it.
        m_context->remove(addTask(QStringLiteral("fleeting")));
        // Nothing is announced while the turn is still running. tasks() keeps its old membership,
        // with "dropped" still in it, but shows the new title because the list holds pointers to
        // the live tasks.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(titles(m_store->tasks()), (QStringList{QStringLiteral("kept 49"), QStringLiteral("dropped")}));

        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        // "made" leads with sort order 0 before "kept 49" with 1, although the test itself never
        // called refresh() after the writes.
        QCOMPARE(titles(m_store->tasks()), (QStringList{QStringLiteral("made"), QStringLiteral("kept 49")}));
        // The signal's first argument carries the whole change. Rows that came or went are listed
        // apart from rows that were written, so "made" and "dropped" do not appear in written.
        const auto change = changed.at(0).at(0).value<StoreChange>();
        QCOMPARE(change.inserted, QList<ModelObject *>{made});
        QCOMPARE(change.removed, QList<ModelObject *>{dropped});
        // The columns come as a bit mask with one bit per column number. Fifty title writes set
        // the same bit once, and the checked write adds the second.
        QCOMPARE(change.columns(kept), (1u << TolvuTask::TitleColumn) | (1u << TolvuTask::CheckedColumn));
        QCOMPARE(change.written.size(), 1);

        // Writes that move no row are announced without listing anything again.
        kept->setBody(QStringLiteral("notes"));
        // The body takes no part in scope or order, so the change is announced while the refresh
        // id stays where it was.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(refreshed.count(), 1);
        // Nothing written: nothing announced.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 2);
    }

    // A schedule written into the context reaches schedules() on the next turn.
    void scheduleInsertedOrMoved_isListedOnTheNextTurn()
    {
        // Scoping by user starts only once sign-in is resolved. Without this line the schedule of
        // "someone else" would be listed too.
        m_store->setIsAuthResolved(true);
        m_store->setCurrentUserId(QStringLiteral("u1"));
        TaskSchedule *later = addSchedule(QStringLiteral("u1"), kBase.addSecs(3600));
        // Lists the unsaved schedule at once, since a refresh sees rows that are inserted but not
        // yet saved. The two inserts that follow are left to the next turn.
        m_store->refresh();
        TaskSchedule *earlier = addSchedule(QStringLiteral("u1"), kBase);
        addSchedule(QStringLiteral("someone else"), kBase);
        QCoreApplication::processEvents();
        QCOMPARE(m_store->schedules(), (QList<TaskSchedule *>{earlier, later}));
        // Moves the schedule from kBase to two hours after it, past the other one at one hour, so
        // the two swap places.
        earlier->setScheduledDate(kBase.addSecs(7200));
        QCoreApplication::processEvents();
        QCOMPARE(m_store->schedules(), (QList<TaskSchedule *>{later, earlier}));

        // Nothing of the schedules changed (a task's save): they are not fetched again, so the failure
        // waiting for the next fetch is not met.
        const QString failed = QStringLiteral("❌ [TaskStore] Failed to fetch schedules: disk gone");
        // Arms one failure for the next schedule fetch. It acts as a probe: it stays armed through
        // a refresh that fetches no schedules, and is logged by the first one that does.
        m_context->failFetch(scheduleIndex(), 1, QStringLiteral("disk gone"));
        {
            core::LogCapture log;
            m_store->refresh();
            QVERIFY(!log.contains(failed));
        }
        // One gone: fetched again (the failure met, the list kept), then listed at the next refresh.
        m_context->remove(later);
        {
            core::LogCapture log;
            m_store->refresh();
            // The failure logged here is the one armed before the previous refresh, which shows
            // both that the earlier refresh did not fetch and that this one did.
            QVERIFY(log.contains(failed));
        }
        // The failed attempt must not count as done. The removal is still outstanding, so this
        // refresh fetches again and drops the removed row.
        m_store->refresh();
        QCOMPARE(m_store->schedules(), QList<TaskSchedule *>{earlier});
        // Another user: listed for that user.
        m_store->setCurrentUserId(QStringLiteral("someone else"));
        // The schedule of "u1" drops out and the one hidden until now appears. No schedule row was
        // written in between, so the change of user alone has to renew the list.
        m_store->refresh();
        QCOMPARE(m_store->schedules().size(), 1);
        QCOMPARE(m_store->schedules().constFirst()->userId(), QStringLiteral("someone else"));
    }

    // --- state and refresh ---

    // The count per document is kept while the list and the tasks' documents stay, and counted again
    // after either changes.
    void documentTally_followsTheListAndTheTasksDocuments()
    {
        const QUuid first = core::newUuid();
        const QUuid second = core::newUuid();
        // Turns the tally into lines in the order of its documents, so a comparison checks that
        // order, the count of each document and the number of tasks without one.
        const auto tally = [this, first] {
            const TaskStore::DocumentTally &t = m_store->documentTally();
            QStringList lines;
            for (const QUuid &document : t.documents)
                lines << QStringLiteral("%1 %2").arg(document == first ? QStringLiteral("first") : QStringLiteral("second")).arg(t.countOf.value(document));
            lines << QStringLiteral("standalone %1").arg(t.standalone);
            return lines;
        };
        // This task comes first in the list, so its document "second" comes first in the tally:
        // documents appear in the order in which the list first meets them, not by count or by
        // creation.
        TolvuTask *a = addTask(QStringLiteral("a"), QStringLiteral("To Do"), std::nullopt, 1, kBase, false, second);
        addTask(QStringLiteral("b"), QStringLiteral("To Do"), std::nullopt, 2, kBase, false, first);
        addTask(QStringLiteral("c"), QStringLiteral("To Do"), std::nullopt, 3, kBase, false, second);
        addTask(QStringLiteral("alone"), QStringLiteral("To Do"), std::nullopt, 4);
        save();
        m_store->refresh();
        // The tasks a and c belong to "second", b to "first", and "alone" to no document, which
        // gives 2, 1 and 1.
        QCOMPARE(tally(), (QStringList{QStringLiteral("second 2"), QStringLiteral("first 1"), QStringLiteral("standalone 1")}));
        const TaskStore::DocumentTally *kept = &m_store->documentTally();
        QCOMPARE(&m_store->documentTally(), kept);

        // A task moved to another document, with the list unchanged.
        a->setSourceDocumentId(first);
        // No save or refresh lies between the write and this call, so the tally has to notice the
        // changed document itself. The list now meets "first" at a and b and "second" at c, which
        // also swaps their order.
        QCOMPARE(tally(), (QStringList{QStringLiteral("first 2"), QStringLiteral("second 1"), QStringLiteral("standalone 1")}));
        // A task left out of the list (deleted), then one more in it.
        a->markDeleted(kBase);
        save();
        m_store->refresh();
        // With a gone, b and c leave one task for each document. The list begins with b, so
        // "first" stays in front.
        QCOMPARE(tally(), (QStringList{QStringLiteral("first 1"), QStringLiteral("second 1"), QStringLiteral("standalone 1")}));
        // Added without a document, so it raises the standalone count from 1 to 2 and leaves the
        // document counts alone.
        addTask(QStringLiteral("d"));
        save();
        m_store->refresh();
        QCOMPARE(tally(), (QStringList{QStringLiteral("first 1"), QStringLiteral("second 1"), QStringLiteral("standalone 2")}));
    }

    // A store without a context has to survive each call: refresh() logs a warning and returns
    // before it raises the refresh id, so a reader is not told of a listing that did not take
    // place.
    void refresh_withoutContext_logsWarningAndChangesNothing()
    {
        TaskStore store;
        QSignalSpy refreshSpy(&store, &TaskStore::refreshIdChanged);
        core::LogCapture log;
        store.refresh();
        QCOMPARE(log.lines(), QStringList{QStringLiteral("⚠️ [TaskStore] No model context configured")});
        QCOMPARE(store.refreshId(), 0);
        QCOMPARE(refreshSpy.count(), 0);
        QVERIFY(store.tasks().isEmpty());
        // The other operations do nothing without a context.
        store.ensureDefaultStatuses();
        store.addStatus(QStringLiteral("X"), QStringLiteral("gray"), std::nullopt, StatusCompletion::Open);
        // The missing context is checked before the status is looked at, so a null status is fine
        // here. A returned text means the status was not deleted; success is an empty optional.
        QCOMPARE(store.deleteStatus(nullptr), std::optional<QString>(QStringLiteral("No model context")));
        // Still the single line from refresh(): the status operations return without a warning of
        // their own.
        QCOMPARE(log.lines().size(), 1);
    }

    // Setting the value a property already holds, including its initial one, sends no signal. The
    // coordinator is the exception, as its setter notifies on each call.
    void scalarSetters_notifyOnlyOnChange()
    {
        TaskStore store;
        QSignalSpy user(&store, &TaskStore::currentUserIdChanged);
        QSignalSpy resolved(&store, &TaskStore::isAuthResolvedChanged);
        QSignalSpy context(&store, &TaskStore::modelContextChanged);
        QSignalSpy coordinator(&store, &TaskStore::syncCoordinatorChanged);
        store.setCurrentUserId(std::nullopt);
        store.setCurrentUserId(QStringLiteral("u1"));
        store.setCurrentUserId(QStringLiteral("u1"));
        store.setIsAuthResolved(false);
        store.setIsAuthResolved(true);
        store.setModelContext(nullptr);
        store.setModelContext(m_context.get());
        store.setModelContext(m_context.get());
        store.setSyncCoordinator(nullptr);
        store.setSyncCoordinator(nullptr);
        // Of the three user writes, the first repeats the initial empty value and the last repeats
        // "u1", which leaves one signal. The same reasoning gives one for the resolved flag and
        // one for the context.
        QCOMPARE(user.count(), 1);
        QCOMPARE(resolved.count(), 1);
        QCOMPARE(context.count(), 1);
        // Both calls pass null to a store that has no coordinator, and both are announced.
        QCOMPARE(coordinator.count(), 2);
    }

    // The task column holds titles and the schedule column holds user ids, each in listed order.
    // Until sign-in is resolved nothing is filtered by user, even when a user is already set.
    void refresh_scopesByUser_data()
    {
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("schedules");
        QTest::newRow("unresolved lists everyone's rows")
            << false << QString() << QStringList{u"mine"_s, u"none"_s, u"other"_s, u"upper"_s}
            << QStringList{u"alice"_s, u"ALICE"_s, u"bob"_s, u"current-user"_s};
        QTest::newRow("unresolved ignores a set user")
            << false << QStringLiteral("alice") << QStringList{u"mine"_s, u"none"_s, u"other"_s, u"upper"_s}
            << QStringList{u"alice"_s, u"ALICE"_s, u"bob"_s, u"current-user"_s};
        // Tasks without an owner are shown in each of these scopes. For schedules the same role
        // falls to the fixed id "current-user", since a schedule holds a plain user id rather than
        // an optional one.
        QTest::newRow("resolved and signed out: only the schedules made signed out")
            << true << QString() << QStringList{u"none"_s} << QStringList{u"current-user"_s};
        // The match is exact, so a task owned by "ALICE" is not listed for "alice".
        QTest::newRow("resolved and signed in; letter case makes another user")
            << true << QStringLiteral("alice") << QStringList{u"mine"_s, u"none"_s}
            << QStringList{u"alice"_s, u"current-user"_s};
    }
    void refresh_scopesByUser()
    {
        QFETCH(bool, resolved);
        QFETCH(QString, user);
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, schedules);
        // Sort orders 0 to 5 fix the order of the tasks, so the expected titles can be written
        // down without depending on ties.
        addTask(QStringLiteral("mine"), QStringLiteral("To Do"), QStringLiteral("alice"), 0);
        addTask(QStringLiteral("none"), QStringLiteral("To Do"), std::nullopt, 1);
        addTask(QStringLiteral("other"), QStringLiteral("To Do"), QStringLiteral("bob"), 2);
        addTask(QStringLiteral("upper"), QStringLiteral("To Do"), QStringLiteral("ALICE"), 3);
        // The two deleted tasks, one owned by alice and one by nobody, would pass the owner test
        // for alice. Their absence from the result is therefore due to the deleted flag alone.
        addTask(QStringLiteral("deleted mine"), QStringLiteral("To Do"), QStringLiteral("alice"), 4, kBase,
                true);
        addTask(QStringLiteral("deleted none"), QStringLiteral("To Do"), std::nullopt, 5, kBase, true);
        // Each schedule is a minute after the one before, which fixes their order for the
        // comparison below.
        addSchedule(QStringLiteral("alice"), kBase);
        addSchedule(QStringLiteral("ALICE"), kBase.addSecs(60));
        addSchedule(QStringLiteral("bob"), kBase.addSecs(120));
        addSchedule(QStringLiteral("current-user"), kBase.addSecs(180));
        save();
        m_store->setIsAuthResolved(resolved);
        m_store->setCurrentUserId(optionalText(user));
        m_store->refresh();
        QCOMPARE(titles(m_store->tasks()), tasks);
        QCOMPARE(users(m_store->schedules()), schedules);
    }

    // Tasks go by rising sort order, then newest first, then insertion order; schedules go by
    // rising date; statuses go by rising sort order, whatever their workspace.
    void refresh_ordersEachArray()
    {
        addTask(QStringLiteral("late sort"), QStringLiteral("To Do"), std::nullopt, 5, kBase);
        addTask(QStringLiteral("older"), QStringLiteral("To Do"), std::nullopt, 1, kBase);
        addTask(QStringLiteral("newer"), QStringLiteral("To Do"), std::nullopt, 1, kBase.addSecs(300));
        // "tie a" and "tie b" are equal in sort order and creation time, so only the order of
        // insertion can place them.
        addTask(QStringLiteral("tie a"), QStringLiteral("To Do"), std::nullopt, 2, kBase);
        addTask(QStringLiteral("tie b"), QStringLiteral("To Do"), std::nullopt, 2, kBase);
        addSchedule(QStringLiteral("later"), kBase.addDays(2));
        addSchedule(QStringLiteral("sooner"), kBase);
        addStatusRow(QStringLiteral("Third"), 2);
        // A workspace status is sorted among the global ones: with 0 it comes before "Second" with
        // 1 and "Third" with 2.
        addStatusRow(QStringLiteral("Workspace first"), 0, core::newUuid());
        addStatusRow(QStringLiteral("Second"), 1);
        save();
        m_store->refresh();
        QCOMPARE(titles(m_store->tasks()),
                 (QStringList{u"newer"_s, u"older"_s, u"tie a"_s, u"tie b"_s, u"late sort"_s}));
        QCOMPARE(users(m_store->schedules()), (QStringList{u"sooner"_s, u"later"_s}));
        QCOMPARE(labels(m_store->statuses()), (QStringList{u"Workspace first"_s, u"Second"_s, u"Third"_s}));
    }

    // The order kept across refreshes is the order of a full sort after any mix of changes.
    void refresh_afterRandomChanges_ordersAsAFullSort()
    {
        // The fixed seed replays the same sequence on each run, so a failing step can be
        // reproduced. Adding or removing a call to random shifts everything drawn after it.
        QRandomGenerator random(2024);
        // Gives a number from 0 up to but not including bound, so pick(4) - 1 ranges from -1 to 2.
        const auto pick = [&](int bound) { return int(random.bounded(bound)); };
        // Few sort orders and dates, so ties are common; some dates are invalid.
        const auto anyDate = [&] { return pick(6) == 0 ? QDateTime() : kBase.addSecs(60 * pick(4)); };
        const QStringList owners{QStringLiteral("me"), QStringLiteral("other")};
        // About a third of the tasks have no owner, which keeps them visible to each user when the
        // scope is switched below.
        const auto anyOwner = [&] { return pick(3) == 0 ? std::nullopt : std::optional<QString>(owners[pick(2)]); };
        int made = 0;
        // Titles are numbered and not reused, so comparing titles is as strict as comparing the
        // tasks. About one task in eight starts out deleted.
        const auto addAny = [&] {
            addTask(QStringLiteral("t%1").arg(made++), QStringLiteral("To Do"), anyOwner(), pick(4) - 1, anyDate(),
                    pick(8) == 0);
        };
        // The reference answer, worked out from the context on each call without the store's kept
        // order. The stable sort leaves ties in the order in which the context lists the rows,
        // which the store has to match.
        const auto fullSort = [&] {
            auto live = m_context->all<TolvuTask>();
            live.removeIf([](const TolvuTask *t) { return t->isDeleted(); });
            // An invalid date counts as the smallest possible instant. As newer tasks come first,
            // tasks without a valid date go to the end of their sort order.
            const auto created = [](const TolvuTask *t) {
                return t->createdAt().isValid() ? t->createdAt().toMSecsSinceEpoch() : LLONG_MIN;
            };
            std::stable_sort(live.begin(), live.end(), [&](const TolvuTask *a, const TolvuTask *b) {
                if (a->sortOrder() != b->sortOrder())
                    return a->sortOrder() < b->sortOrder();
                return created(a) > created(b);
            });
            // Filtering after the sort gives the same result as before it, since removing rows
            // doesn't change the order of the rest.
            if (m_store->isAuthResolved()) {
                live.removeIf([&](const TolvuTask *t) {
                    return t->ownerId() && (!m_store->currentUserId() || *t->ownerId() != *m_store->currentUserId());
                });
            }
            return titles(live);
        };
        const auto fullScheduleSort = [&] {
            auto all = m_context->all<TaskSchedule>();
            std::stable_sort(all.begin(), all.end(), [](const TaskSchedule *a, const TaskSchedule *b) {
                return a->scheduledDate() < b->scheduledDate();
            });
            // With nobody signed in, the comparison with the empty optional is unequal for each
            // user id, so just the schedules of "current-user" remain.
            if (m_store->isAuthResolved())
                all.removeIf([&](const TaskSchedule *s) {
                    return s->userId() != m_store->currentUserId() && s->userId() != u"current-user"_s;
                });
            return all;
        };
        const auto scheduleDate = [&] { return kBase.addSecs(3600 * pick(3)); };

        // Enough tasks at the start that a step with one to four changes touches a small share of
        // them.
        for (int i = 0; i < 80; ++i)
            addAny();
        save();
        m_store->refresh();
        QCOMPARE(titles(m_store->tasks()), fullSort());

        // Keeps tasks taken out of the context so that case 5 can insert the very same object
        // again later.
        QList<TolvuTask *> removed;
        for (int step = 0; step < 300; ++step) {
            // Mostly a few changes; now and then enough to take the path for many.
            const int changes = step % 10 == 9 ? 40 + pick(60) : 1 + pick(4);
            // Nine steps in ten make 1 to 4 changes and the tenth makes 40 to 99, so that both
            // small and large batches have to end in the right order.
            for (int c = 0; c < changes; ++c) {
                // Read again for each change, because an earlier change in the same step may have
                // added or removed a task.
                const QList<TolvuTask *> live = m_context->all<TolvuTask>();
                TolvuTask *task = live.isEmpty() ? nullptr : live.at(pick(int(live.size())));
                // With no task left the choice is forced to 0, which adds one, so the cases that
                // use task are never reached with a null pointer.
                switch (task ? pick(8) : 0) {
                case 0:
                    addAny();
                    break;
                case 1:
                    task->setSortOrder(pick(4) - 1);
                    break;
                case 2:
                    task->setCreatedAt(anyDate());
                    break;
                case 3:
                    // Toggling makes deleted tasks come back as well, so a row has to be able to
                    // re-enter the kept order at its right place.
                    task->setIsDeleted(!task->isDeleted());
                    break;
                case 4:
                    m_context->remove(task);
                    removed.append(task);
                    break;
                case 5:
                    if (!removed.isEmpty()) {
                        // Writes while detached are not seen by the context; the re-insert is.
                        TolvuTask *back = removed.takeAt(pick(int(removed.size())));
                        // Each key is changed in about half of the re-inserts, so a returning task
                        // may belong somewhere other than where it was when it left.
                        if (pick(2) == 0)
                            back->setIsDeleted(!back->isDeleted());
                        if (pick(2) == 0)
                            back->setSortOrder(pick(4) - 1);
                        m_context->insert(back);
                    }
                    break;
                case 6:
                    task->setOwnerId(anyOwner());
                    break;
                case 7:
                    task->setSortOrder(task->sortOrder()); // an equal write
                    break;
                }
                const QList<TaskSchedule *> schedules = m_context->all<TaskSchedule>();
                // Without schedules pick(1) can only give 0, which adds one, so cases 1 and 2
                // never draw from an empty list. The value 3 leaves the schedules alone.
                switch (pick(schedules.isEmpty() ? 1 : 4)) {
                case 0:
                    addSchedule(owners[pick(2)], scheduleDate());
                    break;
                case 1:
                    schedules.at(pick(int(schedules.size())))->setScheduledDate(scheduleDate());
                    break;
                case 2:
                    m_context->remove(schedules.at(pick(int(schedules.size()))));
                    break;
                default:
                    break;
                }
            }
            // Saving in just a quarter of the steps makes most refreshes work from changes that
            // are still pending.
            if (pick(4) == 0)
                save();
            // Switching the scope now and then checks that a change of user, with or without row
            // changes in the same step, also lists the right rows.
            if (pick(20) == 0)
                m_store->setIsAuthResolved(!m_store->isAuthResolved());
            if (pick(20) == 0)
                m_store->setCurrentUserId(pick(3) == 0 ? std::nullopt : std::optional<QString>(owners[pick(2)]));
            // Checked after each step rather than at the end, so a wrong place is caught at the
            // step that caused it and can't be hidden by later changes.
            m_store->refresh();
            QCOMPARE(titles(m_store->tasks()), fullSort());
            QCOMPARE(m_store->schedules(), fullScheduleSort());
        }
    }

    // More writes than tasks between two refreshes: the order is still that of a full sort.
    void refresh_firstSortOfManyTasks_ordersAsAFullSort_data()
    {
        // The column orders gives the number of different sort orders among the tasks, and
        // invalidDate puts a single task without a valid date among them.
        QTest::addColumn<bool>("invalidDate");
        QTest::addColumn<int>("orders");
        QTest::newRow("dates and orders in one number") << false << 5;
        QTest::newRow("one sort order") << false << 1;
        QTest::newRow("an invalid date among them") << true << 5;
    }

    // The first sort of many tasks, by one number per task when the keys' spans fit in it, else by
    // comparing them: both give the order of a full sort, ties by insertion.
    void refresh_firstSortOfManyTasks_ordersAsAFullSort()
    {
        QFETCH(bool, invalidDate);
        QFETCH(int, orders);
        QRandomGenerator random(99);
        // There are 5,000 tasks, all unsorted at the first refresh, with dates spread over 400,000
        // seconds around kBase. That is a span of 400 million milliseconds, small enough to share
        // one number with a few sort orders.
        for (int i = 0; i < 5000; ++i) {
            // One invalid date is enough to change the path: it sorts as LLONG_MIN, which
            // stretches the span of the dates beyond what fits in one number.
            const QDateTime created = invalidDate && i == 1234 ? QDateTime()
                                                               : kBase.addSecs(qint64(random.bounded(400'000)) - 200'000);
            // With 5 orders this gives -2 to 2, so negative sort orders are covered; with 1 it
            // gives 0 for each task, leaving the date to decide.
            addTask(QStringLiteral("t%1").arg(i), QStringLiteral("To Do"), std::nullopt,
                    int(random.bounded(orders)) - orders / 2, created, random.bounded(10) == 0);
        }
        save();
        m_store->refresh();
        auto live = m_context->all<TolvuTask>();
        live.removeIf([](const TolvuTask *t) { return t->isDeleted(); });
        const auto created = [](const TolvuTask *t) {
            return t->createdAt().isValid() ? t->createdAt().toMSecsSinceEpoch() : LLONG_MIN;
        };
        // The same reference order as in the random test above: sort order up, creation time down,
        // and ties as the context lists them.
        std::stable_sort(live.begin(), live.end(), [&](const TolvuTask *a, const TolvuTask *b) {
            if (a->sortOrder() != b->sortOrder())
                return a->sortOrder() < b->sortOrder();
            return created(a) > created(b);
        });
        QCOMPARE(titles(m_store->tasks()), titles(live));
    }

    // Writes to the same task pile up between two refreshes, and the last value is the one that
    // counts.
    void refresh_afterManyWritesPerTask_ordersAsAFullSort()
    {
        TolvuTask *a = addTask(QStringLiteral("a"), QStringLiteral("To Do"), std::nullopt, 1);
        TolvuTask *b = addTask(QStringLiteral("b"), QStringLiteral("To Do"), std::nullopt, 2);
        addTask(QStringLiteral("c"), QStringLiteral("To Do"), std::nullopt, 3);
        save();
        m_store->refresh();
        // The loop ends with i at 9, which leaves a at sort order 14 and b not deleted, since 9 is
        // odd. The expected order is then b with 2, c with 3, d with 4 and a with 14.
        for (int i = 0; i < 10; ++i) {
            a->setSortOrder(5 + i);
            b->setIsDeleted(i % 2 == 0);
        }
        addTask(QStringLiteral("d"), QStringLiteral("To Do"), std::nullopt, 4);
        m_store->refresh();
        QCOMPARE(titles(m_store->tasks()), (QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s}));
        // A single write after the large batch must still be placed correctly: 20 puts b behind a
        // with 14.
        b->setSortOrder(20);
        m_store->refresh();
        QCOMPARE(titles(m_store->tasks()), (QStringList{u"c"_s, u"d"_s, u"a"_s, u"b"_s}));
    }

    // Tasks with few sort orders and dates (ties are common; with invalidDates some are invalid), some
    // deleted, owned by "me", "other" or nobody; schedules of those users and of the signed-out one.
    void addMixedTasks(int tasks, int schedules, bool invalidDates)
    {
        // Seeded here rather than shared, so each data row with the same arguments gets the same
        // tasks. The tests that pick a task by position rely on this.
        QRandomGenerator random(77);
        const auto pick = [&](int bound) { return int(random.bounded(bound)); };
        const QStringList owners{QStringLiteral("me"), QStringLiteral("other")};
        for (int i = 0; i < tasks; ++i) {
            const QDateTime created = invalidDates && pick(6) == 0 ? QDateTime() : kBase.addSecs(60 * pick(4));
            addTask(QStringLiteral("t%1").arg(i), QStringLiteral("To Do"),
                    pick(3) == 0 ? std::nullopt : std::optional<QString>(owners[pick(2)]), pick(4) - 1, created,
                    pick(8) == 0);
        }
        // A third of the schedules on average belong to the signed-out id, and these stay listed
        // for a signed-in user.
        const QStringList users{QStringLiteral("me"), QStringLiteral("other"), TaskSchedule::signedOutUserId()};
        for (int i = 0; i < schedules; ++i)
            addSchedule(users[pick(3)], kBase.addSecs(3600 * pick(3)));
        save();
    }
    // A store of its own on the same context, in the same scope, listed by one refresh.
    void expectListedAsOneRefresh()
    {
        // The second store starts with nothing listed, so its one refresh() builds the lists
        // without any kept state. It sees the same rows because it shares the context.
        TaskStore fresh;
        fresh.setModelContext(m_context.get());
        // Flag and user are copied from the store under test; with a different scope the two would
        // rightly list different rows.
        fresh.setIsAuthResolved(m_store->isAuthResolved());
        fresh.setCurrentUserId(m_store->currentUserId());
        fresh.refresh();
        // Titles go first so that a mismatch shows readable names; the comparison after it is by
        // pointer and therefore strict.
        QCOMPARE(titles(m_store->tasks()), titles(fresh.tasks()));
        QCOMPARE(m_store->tasks(), fresh.tasks());
        QCOMPARE(m_store->schedules(), fresh.schedules());
        QCOMPARE(m_store->statuses(), fresh.statuses());
    }

    // The first listing in parts ends in the lists of one refresh, announced once, whatever the part.
    void refreshPart_listsAsOneRefresh_data()
    {
        // The column part is passed to setListingPart() and limits how much one call of
        // refreshPart() does.
        QTest::addColumn<int>("tasks");
        QTest::addColumn<bool>("invalidDates");
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("signedIn");
        // An invalid date makes the keys too wide for one number: they are sorted as one refresh does.
        QTest::newRow("a task a part, signed out, invalid dates") << 300 << true << 1 << false;
        QTest::newRow("parts of 7, signed in") << 300 << false << 7 << true;
        QTest::newRow("every task in one part") << 300 << true << 10'000 << true;
        // The larger count makes the sorting itself run over several calls instead of ending in
        // one.
        QTest::newRow("6,000 tasks, a pass of the sort a part") << 6000 << false << 500 << true;
    }
    void refreshPart_listsAsOneRefresh()
    {
        QFETCH(int, tasks);
        QFETCH(bool, invalidDates);
        QFETCH(int, part);
        QFETCH(bool, signedIn);
        addMixedTasks(tasks, 40, invalidDates);
        addStatusRow(QStringLiteral("Second"), 1);
        addStatusRow(QStringLiteral("First"), 0);
        save();
        // The signed-out rows leave the flag unresolved, so they list the tasks of each owner; the
        // signed-in rows list those of "me" and of nobody.
        m_store->setIsAuthResolved(signedIn);
        m_store->setCurrentUserId(signedIn ? std::optional<QString>(u"me"_s) : std::nullopt);
        m_store->setListingPart(part);
        QSignalSpy tasksChanged(m_store.get(), &TaskStore::tasksChanged);
        QSignalSpy refreshed(m_store.get(), &TaskStore::refreshIdChanged);
        // Starts at 1 to count the last call, the one that returns false and ends the loop.
        int calls = 1;
        // True means that work is left. Until then neither signal may be sent, so a reader never
        // sees a half-made list.
        while (m_store->refreshPart(0)) {
            QCOMPARE(tasksChanged.count(), 0);
            QCOMPARE(refreshed.count(), 0);
            ++calls;
        }
        // A part a call.
        QVERIFY(calls > tasks / part);
        // The whole listing counts as one refresh: one change of the tasks and one new refresh id,
        // however many calls it took.
        QCOMPARE(tasksChanged.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        expectListedAsOneRefresh();
        // Listed: a call is a refresh, which finds nothing new.
        QVERIFY(!m_store->refreshPart(0));
        // The lists are the same as before, so this extra call sends no second tasksChanged.
        QCOMPARE(tasksChanged.count(), 1);
        expectListedAsOneRefresh();
    }

    // What changes between parts, before the tasks are sorted (which starts the listing over) or after
    // (listed by change at the end), shows in the lists as in a fresh refresh's.
    void refreshPart_changeBetweenParts_listsAsAFreshRefresh_data()
    {
        // Each kind of change is combined with each stage of the listing: four stages and nine
        // changes make 36 rows.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("calls"); // before the change
        // 300 tasks in parts of 7: the members are made until the 44th call, their keys until the 87th,
        // sorted in the 88th, the places read until the 126th, tasks() made until the 164th.
        const QList<std::pair<int, QString>> stages{{10, u"while the members are made"_s},
                                                    {60, u"while their keys are made"_s},
                                                    {100, u"while the sorted places are read"_s},
                                                    {140, u"while the tasks are listed"_s}};
        for (const auto &[calls, when] : stages) {
            for (const QString &change : {u"inserted"_s, u"removed"_s, u"order"_s, u"date"_s, u"flag"_s,
                                          u"owner"_s, u"signed in"_s, u"schedule"_s, u"refreshed"_s})
                QTest::newRow(qPrintable(change + u' ' + when)) << change << calls;
        }
    }
    void refreshPart_changeBetweenParts_listsAsAFreshRefresh()
    {
        QFETCH(QString, change);
        QFETCH(int, calls);
        // Valid dates only, so the keys fit in one number and the listing goes through the stages
        // the call counts were chosen for.
        addMixedTasks(300, 40, false);
        m_store->setListingPart(7);
        // The check proves that the listing is still under way at the chosen point; had it ended
        // early, the change below would test an ordinary refresh.
        for (int call = 0; call < calls; ++call)
            QVERIFY(m_store->refreshPart(0));
        // The seed is fixed, so position 150 is the same task in each row and some way from either
        // end of the context's list.
        const QList<TolvuTask *> tasks = m_context->all<TolvuTask>();
        TolvuTask *task = tasks.at(150);
        // The mixed tasks have sort orders from -1 to 2, so -5 puts the new task ahead of them.
        if (change == u"inserted") {
            addTask(QStringLiteral("new"), QStringLiteral("To Do"), std::nullopt, -5);
        } else if (change == u"removed") {
            // The first task is among the earliest that the listing handles, so it is removed
            // after the store has already taken it in.
            m_context->remove(tasks.first());
            save();
        } else if (change == u"order") {
            // At -9 the task belongs ahead of the lowest sort order the mixed tasks have, far from
            // where its old key would put it.
            task->setSortOrder(-9);
        } else if (change == u"date") {
            // Three days after kBase is newer than the other tasks, which are at most three
            // minutes after it, so the task goes to the front of its sort order.
            task->setCreatedAt(kBase.addDays(3));
        } else if (change == u"flag") {
            task->setIsDeleted(!task->isDeleted());
        } else if (change == u"owner") {
            // The new owner matters only once the user is known, so this case also signs in as
            // "me", for whom the task must then be hidden.
            task->setOwnerId(QStringLiteral("other"));
            m_store->setIsAuthResolved(true);
            m_store->setCurrentUserId(QStringLiteral("me"));
        } else if (change == u"signed in") {
            // Changes the scope without writing a row: members chosen while nobody was resolved
            // have to be narrowed to "me" and to tasks without an owner.
            m_store->setIsAuthResolved(true);
            m_store->setCurrentUserId(QStringLiteral("me"));
        } else if (change == u"schedule") {
            // One minute before the earliest mixed schedule, so the new one has to appear first in
            // schedules().
            addSchedule(QStringLiteral("me"), kBase.addSecs(-60));
        } else {
            // A full refresh in the middle of a listing has to give complete lists at once, and
            // the calls below must then finish without disturbing them.
            m_store->refresh();
            expectListedAsOneRefresh();
        }
        // Carries the listing to its end, whatever the change made of the parts done before it.
        while (m_store->refreshPart(0)) {
        }
        expectListedAsOneRefresh();
    }

    // A failed fetch leaves the kept order to the next refresh, which still sees every change.
    void refresh_afterFailedFetch_seesEarlierChanges()
    {
        // Starts in front with 1. The later write to 3 should put it behind "second" with 2, a
        // move that the failed refresh must not lose.
        TolvuTask *first = addTask(QStringLiteral("first"), QStringLiteral("To Do"), std::nullopt, 1);
        addTask(QStringLiteral("second"), QStringLiteral("To Do"), std::nullopt, 2);
        save();
        m_store->refresh();
        first->setSortOrder(3);
        // A task that came makes the refresh fetch (writes alone are read without one).
        addTask(QStringLiteral("third"), QStringLiteral("To Do"), std::nullopt, 4);
        m_context->failFetch(taskIndex(), 1, QStringLiteral("disk gone"));
        core::LogCapture log;
        m_store->refresh();
        // The refresh that failed keeps the old list unchanged: neither the new order nor the new
        // task shows.
        QCOMPARE(titles(m_store->tasks()), (QStringList{u"first"_s, u"second"_s}));
        m_store->refresh();
        // Both earlier changes arrive together: "second" with 2, "first" with 3 and "third" with
        // 4.
        QCOMPARE(titles(m_store->tasks()), (QStringList{u"second"_s, u"first"_s, u"third"_s}));
    }

    // After writes alone (a tick, a drop) the refresh reads the written tasks and fetches nothing; a
    // task that came or went is fetched for.
    void refresh_afterWritesAlone_fetchesNothing_data()
    {
        // fetches tells whether the refresh after the change is expected to read the task table
        // and so to meet the armed failure.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("an order written") << u"order"_s << false;
        QTest::newRow("a status written") << u"status"_s << false;
        QTest::newRow("a task deleted by its flag") << u"flag"_s << false;
        QTest::newRow("a task inserted") << u"inserted"_s << true;
        QTest::newRow("a task removed") << u"removed"_s << true;
    }
    void refresh_afterWritesAlone_fetchesNothing()
    {
        QFETCH(QString, change);
        QFETCH(bool, fetches);
        QList<TolvuTask *> tasks;
        for (int i = 0; i < 6; ++i)
            tasks.append(addTask(QStringLiteral("t%1").arg(i), QStringLiteral("To Do"), std::nullopt, i));
        save();
        m_store->refresh();
        // Sort order 9 moves the task behind the last one, which has 5, so the written task really
        // has to change its place for the lists to match.
        if (change == u"order")
            tasks[1]->setSortOrder(9);
        else if (change == u"status")
            tasks[2]->setStatus(QStringLiteral("Done"));
        else if (change == u"flag")
            tasks[3]->setIsDeleted(true);
        else if (change == u"inserted")
            addTask(QStringLiteral("new"), QStringLiteral("To Do"), std::nullopt, 2);
        else
            m_context->remove(tasks[4]);
        save();
        // The probe is armed after the save and just before the refresh, so that no earlier fetch
        // can use it up.
        m_context->failFetch(taskIndex(), 1, QStringLiteral("disk gone"));
        core::LogCapture log;
        m_store->refresh();
        // A single log line means that the refresh fetched and met the failure; none means that it
        // got by without fetching.
        QCOMPARE(log.lines().size(), fetches ? 1 : 0);
        TaskStore fresh;
        fresh.setModelContext(m_context.get());
        if (!fetches)
            fresh.refresh(); // takes the failure the store did not meet
        // By now the failure has been used up either way, so this refresh gives the correct list
        // to compare with.
        fresh.refresh();
        if (!fetches)
            QCOMPARE(titles(m_store->tasks()), titles(fresh.tasks()));
        // The next refresh sees what the failed one could not.
        m_store->refresh();
        // After a failed fetch the insert or removal is still outstanding and is caught up with
        // here; after a write alone this simply repeats the same list.
        QCOMPARE(titles(m_store->tasks()), titles(fresh.tasks()));
    }

    // failing is a position in the list of models built in the test: 0 for tasks, 1 for schedules
    // and 2 for statuses.
    void refresh_failingFetch_keepsThatArrayOnly_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("line");
        QTest::newRow("tasks") << 0 << QStringLiteral("❌ [TaskStore] Failed to fetch tasks: disk gone");
        QTest::newRow("schedules") << 1
                                   << QStringLiteral("❌ [TaskStore] Failed to fetch schedules: disk gone");
        QTest::newRow("statuses") << 2 << QStringLiteral("❌ [TaskStore] Failed to fetch statuses: disk gone");
    }
    void refresh_failingFetch_keepsThatArrayOnly()
    {
        QFETCH(int, failing);
        QFETCH(QString, line);
        addTask(QStringLiteral("t1"));
        addSchedule(QStringLiteral("s1"));
        addStatusRow(QStringLiteral("S1"), 0);
        save();
        m_store->refresh();
        // A second row of each kind is added, so a list that was refreshed has two entries and the
        // one whose fetch failed still has one.
        addTask(QStringLiteral("t2"), QStringLiteral("To Do"), std::nullopt, 1);
        addSchedule(QStringLiteral("s2"), kBase.addDays(1));
        addStatusRow(QStringLiteral("S2"), 1);
        save();
        // The order here must match the numbers in the data rows.
        const int model = QList<int>{taskIndex(), scheduleIndex(), statusIndex()}.at(failing);
        m_context->failFetch(model, 1, QStringLiteral("disk gone"));
        core::LogCapture log;
        m_store->refresh();
        QCOMPARE(log.lines(), QStringList{line});
        // The failure of one fetch doesn't stop the refresh: the other two lists are renewed and
        // the refresh id still goes from 1 to 2.
        QCOMPARE(m_store->refreshId(), 2);
        QCOMPARE(m_store->tasks().size(), failing == 0 ? 1 : 2);
        QCOMPARE(m_store->schedules().size(), failing == 1 ? 1 : 2);
        QCOMPARE(m_store->statuses().size(), failing == 2 ? 1 : 2);
    }

    // The refresh id tells that a refresh took place, while the three list signals tell that a
    // list differs. A refresh that finds nothing new sends the first kind alone.
    void refresh_secondIdenticalRefresh_notifiesOnlyRefreshId()
    {
        addTask(QStringLiteral("t"));
        addSchedule(QStringLiteral("u"));
        addStatusRow(QStringLiteral("S"), 0);
        save();
        m_store->refresh();
        QSignalSpy tasks(m_store.get(), &TaskStore::tasksChanged);
        QSignalSpy schedules(m_store.get(), &TaskStore::schedulesChanged);
        QSignalSpy statuses(m_store.get(), &TaskStore::statusesChanged);
        QSignalSpy refreshId(m_store.get(), &TaskStore::refreshIdChanged);
        m_store->refresh();
        QCOMPARE(m_store->refreshId(), 2);
        QCOMPARE(refreshId.count(), 1);
        QCOMPARE(tasks.count() + schedules.count() + statuses.count(), 0);
        // A different order of the same rows does notify.
        m_store->tasks().first()->setSortOrder(0);
        // The new task at -1 goes ahead of "t", whose sort order is 0, so the task list changes
        // and is announced once.
        addTask(QStringLiteral("t0"), QStringLiteral("To Do"), std::nullopt, -1);
        m_store->refresh();
        QCOMPARE(tasks.count(), 1);
    }

    // A few tasks whose sort keys alone were written move in tasks() by themselves, to where a store
    // listing every task afresh puts them, and the store says which moved instead of sending a new list;
    // a task that came or went makes a new list.
    void sortKeyWrites_moveTheirTasksAlone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("moves");
        QTest::newRow("to the first place") << u"first"_s << true;
        QTest::newRow("to the middle, among equal orders") << u"middle"_s << true;
        QTest::newRow("to the last place") << u"last"_s << true;
        QTest::newRow("newer: before its equals") << u"created"_s << true;
        QTest::newRow("two tasks") << u"two"_s << true;
        QTest::newRow("and a task inserted") << u"inserted"_s << false;
        QTest::newRow("and a task deleted") << u"deleted"_s << false;
    }

    void sortKeyWrites_moveTheirTasksAlone()
    {
        QFETCH(QString, change);
        QFETCH(bool, moves);
        QList<TolvuTask *> tasks;
        // Sort orders run 0, 0, 0, 1, 1, 1, 2, 2, 2 and each task is a second newer than the one
        // before. With newer tasks first among equals, the list starts as t2, t1, t0, t5, t4, t3,
        // t8, t7, t6.
        for (int i = 0; i < 9; ++i)
            tasks.append(addTask(QStringLiteral("t%1").arg(i), QStringLiteral("To Do"), std::nullopt, i / 3,
                                 kBase.addSecs(i)));
        save();
        m_store->refresh();
        // A view holds the list meanwhile.
        const QList<TolvuTask *> held = m_store->tasks();
        QSignalSpy changed(m_store.get(), &TaskStore::tasksChanged);
        QList<QList<TolvuTask *>> moved;
        // movedTasks() is read inside the signal, at the time a view would read it, and each
        // signal adds one entry.
        connect(m_store.get(), &TaskStore::tasksMoved, this, [&moved, this] { moved.append(m_store->movedTasks()); });
        QList<TolvuTask *> written;
        if (change == u"first") {
            tasks[4]->setSortOrder(-1);
            written = {tasks[4]};
        } else if (change == u"middle") {
            // t0 is the oldest task, so among the tasks with sort order 1 it comes last, behind t3
            // and ahead of the first with 2.
            tasks[0]->setSortOrder(1);
            written = {tasks[0]};
        } else if (change == u"last") {
            tasks[3]->setSortOrder(7);
            written = {tasks[3]};
        } else if (change == u"created") {
            // The sort order stays 1. Sixty seconds after kBase makes t3 newer than t5 and t4, so
            // it moves from last to first of its three.
            tasks[3]->setCreatedAt(kBase.addSecs(60));
            written = {tasks[3]};
        } else if (change == u"two") {
            // With 0, t8 is the newest of its new group and becomes the first of the list; with 2,
            // t1 is older than t6 and becomes the last.
            tasks[8]->setSortOrder(0);
            tasks[1]->setSortOrder(2);
            written = {tasks[8], tasks[1]};
        } else if (change == u"inserted") {
            // The same kind of move as before, but together with a new row. Moves alone can't
            // describe that, so one tasksChanged is expected instead.
            tasks[8]->setSortOrder(0);
            addTask(u"new"_s, u"To Do"_s, std::nullopt, 1);
        } else {
            // A move together with a task that leaves the list, which likewise has to come as a
            // new list.
            tasks[8]->setSortOrder(0);
            tasks[2]->setIsDeleted(true);
        }
        save();
        m_store->refresh();

        TaskStore fresh;
        fresh.setModelContext(m_context.get());
        fresh.refresh();
        QCOMPARE(m_store->tasks(), fresh.tasks());
        // One signal or the other is sent, not both, so a view handles each refresh once.
        QCOMPARE(changed.count(), moves ? 0 : 1);
        QCOMPARE(moved.count(), moves ? 1 : 0);
        if (moves) {
            // Both lists are sorted by address, because the test asks which tasks were named as
            // moved and not in what order.
            QList<TolvuTask *> said = moved.first();
            std::sort(said.begin(), said.end());
            std::sort(written.begin(), written.end());
            QCOMPARE(said, written);
        }
        // The held list is the one it was.
        QCOMPARE(held.size(), 9);
        // t2 was first at the start. The copy taken earlier must still say so, even where the
        // store moved tasks within its own list.
        QCOMPARE(held.first(), tasks[2]);
        // The next move follows on from this one.
        m_store->tasks().constLast()->setSortOrder(-5);
        save();
        m_store->refresh();
        fresh.refresh();
        // A second move builds on the order left by the first, so an error in the first one's
        // bookkeeping would show here.
        QCOMPARE(m_store->tasks(), fresh.tasks());
    }

    // The id index answers for tasks() as a look through the list would: the first listed task with
    // the id, null when none is listed; nothing while a write has not been listed yet or for another list.
    void listedTaskWithId_answersAsTheList_data()
    {
        // The column write names the change made between two listings; the rows without one check
        // the answers for a single listing.
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("write");
        QTest::newRow("signed out, unresolved") << false << QString();
        QTest::newRow("signed in: other owners are not listed") << true << QString();
        QTest::newRow("a sort order written") << true << u"sortOrder"_s;
        QTest::newRow("a task deleted") << true << u"deleted"_s;
        QTest::newRow("a task given to another owner") << false << u"owner"_s;
        QTest::newRow("a task inserted") << true << u"insert"_s;
    }
    void listedTaskWithId_answersAsTheList()
    {
        QFETCH(bool, resolved);
        QFETCH(QString, write);
        // Shared by two listed tasks with sort orders 5 and 1. The answer must be the one listed
        // first, "twice sooner", although it was inserted second.
        const QUuid twice = core::newUuid();
        // Shared by bob's task and a deleted one without an owner. For alice, once resolved,
        // neither is listed, so the answer is null; unresolved, bob's task is the answer.
        const QUuid hidden = core::newUuid();
        QList<TolvuTask *> made{
            addTask(u"first"_s, u"To Do"_s, u"alice"_s, 3),
            addTask(u"twice later"_s, u"To Do"_s, std::nullopt, 5, kBase, false, std::nullopt, twice),
            addTask(u"twice sooner"_s, u"To Do"_s, std::nullopt, 1, kBase, false, std::nullopt, twice),
            addTask(u"deleted"_s, u"To Do"_s, std::nullopt, 0, kBase, true),
            addTask(u"bob's"_s, u"To Do"_s, u"bob"_s, 0, kBase, false, std::nullopt, hidden),
            addTask(u"bob's deleted twin"_s, u"To Do"_s, std::nullopt, 0, kBase, true, std::nullopt, hidden),
        };
        save();
        m_store->setIsAuthResolved(resolved);
        m_store->setCurrentUserId(u"alice"_s);
        m_store->refresh();
        // The list starts with an id that belongs to no task, to check the answer for an unknown
        // id.
        QList<QUuid> ids{core::newUuid()};
        for (const TolvuTask *task : std::as_const(made))
            ids.append(task->id());
        // The plain search through tasks() that the index has to agree with, including which of
        // two tasks with one id comes first.
        const auto lookThrough = [this](const QUuid &id) -> TolvuTask * {
            for (TolvuTask *task : m_store->tasks()) {
                if (task->id() == id)
                    return task;
            }
            return nullptr;
        };
        const auto answersAsTheList = [&] {
            const QList<TolvuTask *> listed = m_store->tasks();
            for (const QUuid &id : std::as_const(ids)) {
                // Two levels of answer: an empty optional means that the index can't speak for
                // this list, while a null pointer inside it means that no listed task has the id.
                const std::optional<TolvuTask *> told = m_store->listedTaskWithId(listed, id);
                QVERIFY2(told.has_value(), qPrintable(core::uuidText(id)));
                QCOMPARE(*told, lookThrough(id));
            }
        };
        answersAsTheList();
        // A failed check inside the lambda returns from the lambda alone, so the test has to ask
        // for itself whether to stop.
        if (QTest::currentTestFailed())
            return;
        // The copy has the same tasks in the same order but storage of its own after detach(). The
        // index must refuse it, as it answers for the store's own list and does not compare
        // contents.
        QList<TolvuTask *> copy = m_store->tasks();
        copy.detach();
        QVERIFY(!m_store->listedTaskWithId(copy, made[0]->id()).has_value());

        // Sort order 0 puts "twice later" ahead of "twice sooner" with 1, so the answer for the
        // shared id has to change after the refresh.
        if (write == u"sortOrder")
            made[1]->setSortOrder(0);
        else if (write == u"deleted")
            made[2]->setIsDeleted(true);
        else if (write == u"owner")
            made[0]->setOwnerId(u"bob"_s);
        else if (write == u"insert")
            ids.append(addTask(u"new"_s, u"To Do"_s, std::nullopt, -1, kBase, false, std::nullopt, twice)->id());
        // The rows without a write end here, since the rest is about an index that has gone out of
        // date.
        if (write.isEmpty())
            return;
        // Between the write and the next refresh the index gives no answer at all, rather than one
        // from the old listing.
        QVERIFY(!m_store->listedTaskWithId(m_store->tasks(), made[1]->id()).has_value());
        save();
        m_store->refresh();
        answersAsTheList();
    }

    // The instants of schedules() as sorted, in its order; none once a date is written until the next
    // listing, or for another list.
    void scheduleInstantsOf_followTheListing_data()
    {
        QTest::addColumn<bool>("resolved");
        QTest::newRow("every user's") << false;
        QTest::newRow("signed in: alice's and those made signed out") << true;
    }
    void scheduleInstantsOf_followTheListing()
    {
        QFETCH(bool, resolved);
        // Three days after kBase makes this the last schedule at first; it is later moved to the
        // front.
        TaskSchedule *moved = addSchedule(u"alice"_s, kBase.addDays(3));
        addSchedule(u"bob"_s, kBase.addDays(1));
        addSchedule(TaskSchedule::signedOutUserId(), kBase);
        // A schedule without a valid date is listed too. Its instant is LLONG_MIN, which sorts
        // before the others.
        addSchedule(u"alice"_s, QDateTime());
        addSchedule(u"alice"_s, kBase.addSecs(-60));
        save();
        m_store->setIsAuthResolved(resolved);
        m_store->setCurrentUserId(u"alice"_s);
        m_store->refresh();
        // Works the instants out from the dates of the list as it stands, in list order, for
        // comparison with the ones the store kept from sorting.
        const auto instantsOfTheList = [this] {
            QList<qint64> instants;
            for (const TaskSchedule *schedule : m_store->schedules()) {
                const QDateTime &date = schedule->scheduledDate();
                instants.append(date.isValid() ? date.toMSecsSinceEpoch() : LLONG_MIN);
            }
            return instants;
        };
        // A pointer to the store's own instants, or null when they don't belong to the given list,
        // so it has to be checked before use.
        const QList<qint64> *instants = m_store->scheduleInstantsOf(m_store->schedules());
        QVERIFY(instants);
        QCOMPARE(*instants, instantsOfTheList());
        QVERIFY(std::is_sorted(instants->cbegin(), instants->cend()));
        // The signed-in listing leaves out bob's schedule and keeps alice's three and the
        // signed-out one.
        QCOMPARE(instants->size(), resolved ? 4 : 5);
        // As with the id index, an equal list with its own storage is not recognised.
        QList<TaskSchedule *> copy = m_store->schedules();
        copy.detach();
        QVERIFY(!m_store->scheduleInstantsOf(copy));

        // Two days before kBase moves it ahead of the other dated schedules, with just the undated
        // one before it.
        moved->setScheduledDate(kBase.addDays(-2));
        QVERIFY(!m_store->scheduleInstantsOf(m_store->schedules()));
        save();
        m_store->refresh();
        // Asked for again after the refresh, since the earlier pointer belongs to the listing
        // before it.
        instants = m_store->scheduleInstantsOf(m_store->schedules());
        QVERIFY(instants);
        QCOMPARE(*instants, instantsOfTheList());
        QVERIFY(std::is_sorted(instants->cbegin(), instants->cend()));
    }

    // A standalone task is one without a source document. The matching functions are static and
    // look at nothing but the task and id passed in.
    void standaloneTasks_andPredicates()
    {
        const QUuid doc = core::newUuid();
        TolvuTask *a =
            addTask(QStringLiteral("a"), QStringLiteral("To Do"), std::nullopt, 0, kBase, false, doc);
        TolvuTask *b = addTask(QStringLiteral("b"), QStringLiteral("To Do"), std::nullopt, 1);
        TolvuTask *c = addTask(QStringLiteral("c"), QStringLiteral("To Do"), std::nullopt, 2);
        save();
        m_store->refresh();
        QCOMPARE(m_store->standaloneTasks(), (QList<TolvuTask *>{b, c}));
        QVERIFY(TaskStore::taskMatchesId(a, a->id()));
        QVERIFY(!TaskStore::taskMatchesId(a, b->id()));
        QVERIFY(TaskStore::taskMatchesDocument(a, doc));
        QVERIFY(!TaskStore::taskMatchesDocument(a, core::newUuid()));
        // A task without a document matches no document id.
        QVERIFY(!TaskStore::taskMatchesDocument(b, doc));
        b->setSourceDocumentId(doc);
        c->setSourceDocumentId(doc);
        // No refresh has run since the two writes, so the result follows the tasks' current
        // documents and not those at the last listing.
        QVERIFY(m_store->standaloneTasks().isEmpty());
    }

    // --- schedules ---

    void upsertSchedule_existingId_copiesFiveFields()
    {
        // The row that has to survive. The update below carries its id but differs in each of the
        // other fields.
        TaskSchedule *stored = addSchedule(QStringLiteral("alice"));
        save();
        const QUuid task = core::newUuid();
        // This object lives on the stack, so the store must copy from it and not insert it; its
        // context is checked to be null further down.
        TaskSchedule update(stored->id(), task, QStringLiteral("bob"), kBase.addDays(3), 3600,
                            QStringLiteral("event-1"));
        const qint64 before = m_store->refreshId();
        m_store->upsertSchedule(&update);
        // The upsert refreshes the store itself, once, after it has saved.
        QCOMPARE(m_store->refreshId(), before + 1);
        QCOMPARE(m_store->schedules(), QList<TaskSchedule *>{stored});
        // One row with the original address: the stored schedule was changed in place and no
        // second one was added.
        QCOMPARE(m_context->all<TaskSchedule>(), QList<TaskSchedule *>{stored});
        QVERIFY(!update.context());
        QCOMPARE(stored->taskId(), task);
        QCOMPARE(stored->userId(), QStringLiteral("bob"));
        QCOMPARE(stored->scheduledDate(), kBase.addDays(3));
        QCOMPARE(stored->duration(), 3600.0);
        QCOMPARE(stored->calendarEventId(), std::optional<QString>(QStringLiteral("event-1")));
        QVERIFY(!m_context->hasChanges());
        // Writing a schedule sends nothing to the registry.
        QVERIFY(m_pushes.isEmpty());
    }

    void upsertSchedule_newId_insertsGivenObject()
    {
        // Allocated on the heap, unlike the update above, because with a new id the context takes
        // this very object as the row.
        auto *schedule = new TaskSchedule(core::newUuid(), core::newUuid(), QStringLiteral("alice"), kBase,
                                          60, std::nullopt);
        const qint64 before = m_store->refreshId();
        m_store->upsertSchedule(schedule);
        QCOMPARE(schedule->context(), m_context.get());
        QVERIFY(!m_context->hasChanges());
        // A saved schedule reaches every reader of the store at once.
        QCOMPARE(m_store->refreshId(), before + 1);
        QCOMPARE(m_store->schedules(), QList<TaskSchedule *>{schedule});
    }

    void upsertSchedule_failures_areLogged()
    {
        core::LogCapture log;
        // The fetch that looks for an existing row fails first, so this stack object is not
        // inserted and its context stays null.
        TaskSchedule detached(core::newUuid(), core::newUuid(), QStringLiteral("a"), kBase, 60, std::nullopt);
        const qint64 before = m_store->refreshId();
        m_context->failFetch(scheduleIndex(), 1, QStringLiteral("no read"));
        m_store->upsertSchedule(&detached);
        QVERIFY(!detached.context());
        // This time the lookup succeeds and the insert takes place; it is the save after it that
        // fails.
        auto *schedule =
            new TaskSchedule(core::newUuid(), core::newUuid(), QStringLiteral("a"), kBase, 60, std::nullopt);
        m_context->failNextSave(QStringLiteral("no write"));
        m_store->upsertSchedule(schedule);
        QCOMPARE(log.lines(), (QStringList{u"❌ [TaskStore] Failed to upsert schedule: no read"_s,
                                           u"❌ [TaskStore] Failed to upsert schedule: no write"_s}));
        QVERIFY(m_context->hasChanges()); // pending for the next save
        // Neither failure refreshes the store, so readers are not told of a schedule that was not
        // saved.
        QCOMPARE(m_store->refreshId(), before);
    }

    void removeSchedule_deletesFirstMatch_orNothing()
    {
        TaskSchedule *first = addSchedule(QStringLiteral("a"));
        save();
        core::LogCapture log;
        m_store->refresh();
        QCOMPARE(m_store->schedules(), QList<TaskSchedule *>{first});
        const qint64 before = m_store->refreshId();
        // Armed as a probe: removing an unknown id must not save, and so must leave this failure
        // for the save below.
        m_context->failNextSave(QStringLiteral("must stay unused"));
        m_store->removeSchedule(core::newUuid());
        QVERIFY(!m_context->save().ok()); // the unknown id saved nothing, so the fault is still armed
        QCOMPARE(m_store->refreshId(), before);
        // The failure has been used up by the save above, so this removal goes through, saves and
        // refreshes once.
        m_store->removeSchedule(first->id());
        QVERIFY(first->isRemoved());
        QVERIFY(!m_context->hasChanges());
        QCOMPARE(m_store->refreshId(), before + 1);
        QVERIFY(m_store->schedules().isEmpty());
        m_context->failFetch(scheduleIndex(), 1, QStringLiteral("no read"));
        m_store->removeSchedule(first->id());
        // A failed lookup removes nothing and doesn't refresh; it is just logged.
        QCOMPARE(m_store->refreshId(), before + 1);
        QCOMPARE(log.lines(), QStringList{u"❌ [TaskStore] Failed to remove schedule: no read"_s});
    }

    // --- start-up maintenance ---

    void ensureDefaultStatuses_emptyTable_insertsDefaults()
    {
        core::LogCapture log;
        QSignalSpy saved(m_context.get(), &ModelContext::saved);
        m_store->ensureDefaultStatuses();
        QCOMPARE(log.lines(), QStringList{u"📦 [TaskStore] No statuses found — inserting defaults"_s});
        // The four rows are saved together, so a failure can't leave some of them stored.
        QCOMPARE(saved.count(), 1);
        const auto rows = m_context->all<StatusDefinition>();
        QCOMPARE(labels(rows), (QStringList{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"Done"_s}));
        QSet<QUuid> ids;
        for (int i = 0; i < rows.size(); ++i) {
            // The defaults act as a pattern. Everything but the id and the time is copied from
            // them in the same order.
            const StatusDefinition *entry = StatusDefinition::defaultStatuses().at(i);
            QCOMPARE(rows[i]->sortOrder(), entry->sortOrder());
            QCOMPARE(rows[i]->color(), entry->color());
            QCOMPARE(rows[i]->isCompleted(), entry->isCompleted());
            QVERIFY(!rows[i]->workspaceId());
            QCOMPARE(rows[i]->updatedAtValue(), std::optional<QDateTime>(m_clock->now()));
            // The rows get ids of their own instead of those of the pattern, and the set shows
            // that the four differ from each other.
            QVERIFY(rows[i]->id() != entry->id());
            ids.insert(rows[i]->id());
        }
        QCOMPARE(ids.size(), 4);
        QVERIFY(m_store->statuses().isEmpty()); // no refresh
    }

    // A status of any workspace makes the table count as filled, so the global defaults aren't
    // inserted beside it.
    void ensureDefaultStatuses_workspaceStatusesOnly_insertsNothing()
    {
        addStatusRow(QStringLiteral("Mine"), 0, core::newUuid());
        save();
        core::LogCapture log;
        m_store->ensureDefaultStatuses();
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(m_context->all<StatusDefinition>().size(), 1);
    }

    // When the count can't be read the store goes on as if the table were empty. That may make a
    // duplicate, which the deduplication in the same start-up work then folds.
    void ensureDefaultStatuses_failedCount_insertsDefaults_andDedupFolds()
    {
        addStatusRow(QStringLiteral("To Do"), 0);
        save();
        m_context->failFetch(statusIndex(), 1);
        m_store->ensureDefaultStatuses();
        // The one row already stored plus four defaults; "To Do" is now there twice.
        QCOMPARE(m_context->all<StatusDefinition>().size(), 5);
        m_store->deduplicateStatuses();
        // The two "To Do" rows are both global and fold into one, which leaves the four default
        // labels.
        QCOMPARE(m_context->all<StatusDefinition>().size(), 4);
    }

    void ensureDefaultStatuses_saveFailure_isLogged()
    {
        core::LogCapture log;
        m_context->failNextSave(QStringLiteral("full"));
        m_store->ensureDefaultStatuses();
        // Checks the last line because the message about inserting the defaults is logged before
        // the save is tried.
        QCOMPARE(log.lines().last(), QStringLiteral("❌ [TaskStore] Failed to insert default statuses: full"));
    }

    void migrateLegacyStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("todo") << "todo" << false << "To Do";
        QTest::newRow("TODO") << "TODO" << false << "To Do";
        QTest::newRow("ToDo") << "ToDo" << false << "To Do";
        QTest::newRow("tOdO") << "tOdO" << false << "To Do";
        QTest::newRow("To Do stays") << "To Do" << false << "To Do";
        QTest::newRow("to do stays") << "to do" << false << "to do";
        QTest::newRow("trailing space stays") << "todo " << false << "todo ";
        QTest::newRow("soft-deleted stays") << "todo" << true << "todo";
    }
    void migrateLegacyStatuses()
    {
        QFETCH(QString, status);
        QFETCH(bool, deleted);
        QFETCH(QString, expected);
        TolvuTask *task = addTask(QStringLiteral("t"), status, std::nullopt, 0, kBase, deleted);
        save();
        core::LogCapture log;
        // One armed failure serves both outcomes: a migration meets it and logs it, while a row
        // that needs no change leaves it for the check at the end.
        m_context->failNextSave(QStringLiteral("armed"));
        m_store->migrateLegacyStatuses();
        QCOMPARE(task->status(), expected);
        const bool migrated = expected != status;
        // The time is stamped with the new status, and both stay on the task although the save
        // failed. An untouched task keeps kBase.
        QCOMPARE(task->updatedAt(), migrated ? m_clock->now() : kBase);
        if (migrated) {
            QCOMPARE(log.lines(),
                     (QStringList{u"🔄 [TaskStore] Migrating 1 task(s) with old todo status → 'To Do'"_s,
                                  u"❌ [TaskStore] Failed to migrate task statuses: armed"_s}));
        } else {
            QVERIFY(log.lines().isEmpty());
            QVERIFY(!m_context->save().ok()); // nothing saved: the fault is still armed
        }
    }

    void migrateLegacyStatuses_countsAndFetchFailure()
    {
        addTask(QStringLiteral("a"), QStringLiteral("todo"));
        addTask(QStringLiteral("b"), QStringLiteral("TODO"));
        addTask(QStringLiteral("c"), QStringLiteral("Done"));
        save();
        core::LogCapture log;
        // The first of the two calls fails on its fetch and changes nothing; the second finds the
        // same two tasks still to be migrated.
        m_context->failFetch(taskIndex(), 1, QStringLiteral("no read"));
        m_store->migrateLegacyStatuses();
        m_store->migrateLegacyStatuses();
        QCOMPARE(log.lines(),
                 (QStringList{u"❌ [TaskStore] Failed to migrate task statuses: no read"_s,
                              u"🔄 [TaskStore] Migrating 2 task(s) with old todo status → 'To Do'"_s}));
        // The second call saved its changes, so nothing is left pending.
        QVERIFY(!m_context->hasChanges());
    }

    void deduplicateStatuses_data()
    {
        // Rows "label|workspace letter or -|sortOrder", in insertion order; survivors in insertion order.
        QTest::addColumn<QStringList>("rows");
        // The expected rows are written in the same text form as the input, so a survivor is
        // identified by its whole row and not just by its label.
        QTest::addColumn<QStringList>("survivors");
        QTest::newRow("lowest sort order wins")
            << QStringList{u"Done|-|7"_s, u"Done|-|3"_s} << QStringList{u"Done|-|3"_s};
        // The text after # only tells two otherwise equal rows apart in the test; it is cut off
        // before the row is read.
        QTest::newRow("equal sort order: first fetched wins")
            << QStringList{u"Done|-|3#first"_s, u"Done|-|3#second"_s} << QStringList{u"Done|-|3#first"_s};
        QTest::newRow("letter case makes another label")
            << QStringList{u"Done|-|3"_s, u"done|-|4"_s} << QStringList{u"Done|-|3"_s, u"done|-|4"_s};
        QTest::newRow("global and workspace scopes differ")
            << QStringList{u"Done|-|3"_s, u"Done|A|4"_s} << QStringList{u"Done|-|3"_s, u"Done|A|4"_s};
        // Workspace A has two rows and keeps the one with 4; the row of workspace B has the same
        // label but a scope of its own.
        QTest::newRow("same workspace folds") << QStringList{u"Done|A|5"_s, u"Done|A|4"_s, u"Done|B|6"_s}
                                              << QStringList{u"Done|A|4"_s, u"Done|B|6"_s};
    }
    void deduplicateStatuses()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, survivors);
        const QHash<QString, QUuid> workspaces{{QStringLiteral("A"), core::newUuid()},
                                               {QStringLiteral("B"), core::newUuid()}};
        // Leads from each stored row back to its text, which is the only way to tell apart two
        // rows with equal fields.
        QHash<StatusDefinition *, QString> names;
        for (const QString &row : rows) {
            // "Done|-|3#first" becomes the label "Done", the scope "-" for global, and the sort
            // order 3.
            const QStringList parts = row.split(u'#').first().split(u'|');
            const std::optional<QUuid> ws =
                parts[1] == u"-" ? std::nullopt : std::optional<QUuid>(workspaces.value(parts[1]));
            names.insert(addStatusRow(parts[0], parts[2].toInt(), ws), row);
        }
        save();
        core::LogCapture log;
        m_store->deduplicateStatuses();
        QStringList kept;
        // The rows come back in insertion order, the order in which the survivors are written
        // down.
        for (StatusDefinition *s : m_context->all<StatusDefinition>())
            kept.append(names.value(s));
        QCOMPARE(kept, survivors);
        // The log must give the number of removed rows, and there must be no line when nothing was
        // removed.
        const qsizetype removed = rows.size() - survivors.size();
        if (removed == 0)
            QVERIFY(log.lines().isEmpty());
        else
            QCOMPARE(
                log.lines(),
                QStringList{QStringLiteral("🧹 [TaskStore] Removing %1 duplicate status(es) at startup")
                                .arg(removed)});
        QVERIFY(!m_context->hasChanges());
    }

    void deduplicateStatuses_saveFailure_logsAfterRemovingLine()
    {
        addStatusRow(QStringLiteral("Done"), 1);
        addStatusRow(QStringLiteral("Done"), 2);
        save();
        core::LogCapture log;
        m_context->failNextSave(QStringLiteral("full"));
        m_store->deduplicateStatuses();
        // The line about removing is logged before the save, so it appears even though the save
        // then fails.
        QCOMPARE(log.lines(), (QStringList{u"🧹 [TaskStore] Removing 1 duplicate status(es) at startup"_s,
                                           u"❌ [TaskStore] Failed to deduplicate statuses: full"_s}));
    }

    void deduplicateTasks_data()
    {
        // Rows "name|minutes after 10:00|live or deleted", all with one id, in insertion order.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("survivor");
        QTest::newRow("oldest wins") << QStringList{u"late|5|live"_s, u"early|0|live"_s} << "early";
        QTest::newRow("equal age: first fetched wins")
            << QStringList{u"first|0|live"_s, u"second|0|live"_s} << "first";
        // Being live counts before age: the deleted row is five minutes older and still loses.
        // Otherwise a task in use could disappear in favour of its deleted twin.
        QTest::newRow("live wins over an older soft-deleted row")
            << QStringList{u"old deleted|0|deleted"_s, u"new live|5|live"_s} << "new live";
        // With no live row to prefer, age decides again.
        QTest::newRow("among soft-deleted rows the oldest wins")
            << QStringList{u"newer|5|deleted"_s, u"older|0|deleted"_s} << "older";
        QTest::newRow("three rows") << QStringList{u"b|5|live"_s, u"a|1|live"_s, u"c|9|live"_s} << "a";
    }
    void deduplicateTasks()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, survivor);
        const QUuid id = core::newUuid();
        for (const QString &row : rows) {
            const QStringList p = row.split(u'|');
            // The second part of the row is in minutes, so 5 becomes 300 seconds after kBase. The
            // shared id is what makes the rows duplicates.
            addTask(p[0], QStringLiteral("To Do"), std::nullopt, 0, kBase.addSecs(p[1].toInt() * 60),
                    p[2] == u"deleted", std::nullopt, id);
        }
        // Has an id of its own and the same other fields as some duplicates, so it shows that rows
        // are matched by id.
        TolvuTask *single = addTask(QStringLiteral("single"));
        save();
        core::LogCapture log;
        m_store->deduplicateTasks();
        QCOMPARE(titles(m_context->all<TolvuTask>()), (QStringList{survivor, single->title()}));
        // One row is kept, so the count is one less than the number of rows: three rows give 2.
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🧹 [TaskStore] Removed %1 duplicate task(s) at startup")
                                 .arg(rows.size() - 1)});
        QVERIFY(!m_context->hasChanges());
    }

    // A second start on tidy data has to cost no write: the armed failure is still there after the
    // four maintenance calls, so none of them saved.
    void maintenance_nothingToDo_savesNothingAndLogsNothing()
    {
        addStatusRow(QStringLiteral("To Do"), 0);
        addTask(QStringLiteral("a"));
        addTask(QStringLiteral("b"));
        save();
        core::LogCapture log;
        m_context->failNextSave(QStringLiteral("armed"));
        m_store->ensureDefaultStatuses();
        m_store->migrateLegacyStatuses();
        m_store->deduplicateStatuses();
        m_store->deduplicateTasks();
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!m_context->save().ok());
        QVERIFY(m_pushes.isEmpty());
        // Maintenance does not refresh the store; the id is still the initial 0.
        QCOMPARE(m_store->refreshId(), 0);
    }

    void deduplicateTasks_failures_areLogged()
    {
        const QUuid id = core::newUuid();
        addTask(QStringLiteral("a"), QStringLiteral("To Do"), std::nullopt, 0, kBase, false, std::nullopt,
                id);
        addTask(QStringLiteral("b"), QStringLiteral("To Do"), std::nullopt, 0, kBase, false, std::nullopt,
                id);
        save();
        core::LogCapture log;
        // Each failure is armed just before its own call, so the first call stops at the fetch and
        // the second gets as far as the save.
        m_context->failFetch(taskIndex(), 1, QStringLiteral("no read"));
        m_store->deduplicateTasks();
        m_context->failNextSave(QStringLiteral("full"));
        m_store->deduplicateTasks();
        // When the save fails there is no line about removed tasks: unlike the one for statuses,
        // that line is logged after a successful save.
        QCOMPARE(log.lines(), (QStringList{u"❌ [TaskStore] Failed to deduplicate tasks: no read"_s,
                                           u"❌ [TaskStore] Failed to deduplicate tasks: full"_s}));
    }

    // --- status operations ---

    void updateStatus_rename_carriesTasksAndSends()
    {
        // The rename has to carry along each live task with exactly the old label, whoever owns
        // it; otherwise tasks would be left with a label that no status has.
        StatusDefinition *status = addStatusRow(QStringLiteral("In Progress"), 1);
        addTask(QStringLiteral("t1"), QStringLiteral("In Progress"), std::nullopt, 0);
        addTask(QStringLiteral("t2"), QStringLiteral("In Progress"), QStringLiteral("bob"), 1);
        addTask(QStringLiteral("t3"), QStringLiteral("In Progress"), QStringLiteral("alice"), 2);
        // A deleted task keeps the old label and is neither counted nor sent.
        TolvuTask *gone =
            addTask(QStringLiteral("gone"), QStringLiteral("In Progress"), std::nullopt, 3, kBase, true);
        addTask(QStringLiteral("lower"), QStringLiteral("in progress"), std::nullopt, 4);
        save();
        // Signing in as alice hides bob's t2 from the store's lists, yet the rename below must
        // still reach it.
        m_store->setIsAuthResolved(true);
        m_store->setCurrentUserId(QStringLiteral("alice"));
        m_store->refresh();
        core::LogCapture log;
        m_store->updateStatus(status, QStringLiteral("Doing"), QStringLiteral("purple"),
                              QStringLiteral("bolt"), StatusCompletion::Completed);
        // Three tasks count: t1, t2 and t3. The deleted one and the one with "in progress" in
        // lower case don't.
        QCOMPARE(log.lines(),
                 QStringList{u"🔄 [TaskStore] Renaming status 'In Progress' → 'Doing' on 3 task(s)"_s});
        // The tasks are sent first, in order, and the status last.
        QCOMPARE(m_pushes, (QStringList{u"updateTask t1 -> Doing"_s, u"updateTask t2 -> Doing"_s,
                                        u"updateTask t3 -> Doing"_s, u"updateStatusDefinition Doing @1"_s}));
        // The tasks are sent while the change is still unsaved and the status after the save.
        // Moving the save would change this pattern.
        QCOMPARE(m_pendingAtSend, (QList<bool>{true, true, true, false}));
        QCOMPARE(gone->status(), QStringLiteral("In Progress"));
        QCOMPARE(status->color(), QStringLiteral("purple"));
        QCOMPARE(status->icon(), std::optional<QString>(QStringLiteral("bolt")));
        QVERIFY(status->isCompleted());
        QCOMPARE(status->updatedAtValue(), std::optional<QDateTime>(m_clock->now()));
        // One refresh by the test and one by the operation.
        QCOMPARE(m_store->refreshId(), 2);
        QCOMPARE(m_store->tasks().first()->updatedAt(), m_clock->now());
    }

    void updateStatus_sameLabel_fetchesNoTasks()
    {
        StatusDefinition *status = addStatusRow(QStringLiteral("Blocked"), 0);
        addTask(QStringLiteral("t"), QStringLiteral("Blocked"));
        save();
        core::LogCapture log;
        // The first task fetch from here fails; it must be the refresh's, not the edit's.
        m_context->failFetch(taskIndex(), 1, QStringLiteral("probe"));
        // The label stays the same, so the edit has no tasks to carry along and goes straight to
        // writing and saving the status.
        m_store->updateStatus(status, QStringLiteral("Blocked"), QStringLiteral("red"), std::nullopt,
                              StatusCompletion::Open);
        // One line, and it is the message of refresh(). Had the edit fetched tasks, it would have
        // met the failure itself and logged an update error instead.
        QCOMPARE(log.lines(), QStringList{u"❌ [TaskStore] Failed to fetch tasks: probe"_s});
        QCOMPARE(m_pushes, QStringList{u"updateStatusDefinition Blocked @0"_s});
        QCOMPARE(status->color(), QStringLiteral("red"));
    }

    // Labels are compared with their letter case, so "Done" to "DONE" counts as a rename and the
    // task has to follow.
    void updateStatus_caseOnlyRename_isARename()
    {
        StatusDefinition *status = addStatusRow(QStringLiteral("Done"), 0);
        TolvuTask *task = addTask(QStringLiteral("t"), QStringLiteral("Done"));
        save();
        m_store->updateStatus(status, QStringLiteral("DONE"), QStringLiteral("green"), std::nullopt,
                              StatusCompletion::Completed);
        QCOMPARE(task->status(), QStringLiteral("DONE"));
        QCOMPARE(m_pushes, (QStringList{u"updateTask t -> DONE"_s, u"updateStatusDefinition DONE @0"_s}));
    }

    void updateStatus_failedTaskFetch_writesAndSendsNothing()
    {
        StatusDefinition *status = addStatusRow(QStringLiteral("Done"), 0);
        TolvuTask *task = addTask(QStringLiteral("t"), QStringLiteral("Done"));
        save();
        core::LogCapture log;
        // The tasks to rename are fetched before anything is written, so this failure stops the
        // operation while status and task are still as they were.
        m_context->failFetch(taskIndex(), 1, QStringLiteral("no read"));
        m_store->updateStatus(status, QStringLiteral("Finished"), QStringLiteral("blue"), std::nullopt,
                              StatusCompletion::Open);
        QCOMPARE(status->label(), QStringLiteral("Done"));
        QCOMPARE(status->color(), QStringLiteral("gray"));
        QCOMPARE(task->status(), QStringLiteral("Done"));
        // Nothing half done is left pending that a later save could store by accident.
        QVERIFY(!m_context->hasChanges());
        QVERIFY(m_pushes.isEmpty());
        QCOMPARE(log.lines(), QStringList{u"❌ [TaskStore] Failed to update status definition: no read"_s});
    }

    void reorderStatuses_numbersFromZero_withOneTime()
    {
        // The old sort orders 9, 4, 7 and 1 have gaps and no relation to the new order, so a right
        // result can't come from values left over.
        const QList<StatusDefinition *> rows{
            addStatusRow(QStringLiteral("A"), 9), addStatusRow(QStringLiteral("B"), 4),
            addStatusRow(QStringLiteral("C"), 7), addStatusRow(QStringLiteral("D"), 1)};
        save();
        // C, A, D, B: the position in this list becomes the sort order, from 0 to 3.
        const QList<StatusDefinition *> order{rows[2], rows[0], rows[3], rows[1]};
        m_store->reorderStatuses(order);
        for (int i = 0; i < order.size(); ++i) {
            QCOMPARE(order[i]->sortOrder(), i);
            // The four rows carry the same time, that of the one operation.
            QCOMPARE(order[i]->updatedAtValue(), std::optional<QDateTime>(m_clock->now()));
        }
        QCOMPARE(m_pushes, (QStringList{u"updateStatusDefinition C @0"_s, u"updateStatusDefinition A @1"_s,
                                        u"updateStatusDefinition D @2"_s, u"updateStatusDefinition B @3"_s}));
        // The operation refreshed the store by itself, so the list already follows the new order.
        QCOMPARE(labels(m_store->statuses()), (QStringList{u"C"_s, u"A"_s, u"D"_s, u"B"_s}));
    }

    // A status in use is not deleted; the caller gets a text with the number of tasks that block
    // it. Nothing is written, saved or sent.
    void deleteStatus_inUse_refusesWithCount()
    {
        StatusDefinition *blocked = addStatusRow(QStringLiteral("Blocked"), 2);
        // Of the five tasks, a and b count. The other three are deleted, owned by someone alice
        // can't see, or spelt in another letter case.
        addTask(QStringLiteral("a"), QStringLiteral("Blocked"), std::nullopt, 0);
        addTask(QStringLiteral("b"), QStringLiteral("Blocked"), QStringLiteral("alice"), 1);
        addTask(QStringLiteral("deleted"), QStringLiteral("Blocked"), std::nullopt, 2, kBase, true);
        addTask(QStringLiteral("other owner"), QStringLiteral("Blocked"), QStringLiteral("bob"), 3);
        addTask(QStringLiteral("case"), QStringLiteral("blocked"), std::nullopt, 4);
        save();
        m_store->setIsAuthResolved(true);
        m_store->setCurrentUserId(QStringLiteral("alice"));
        // Brings the store's lists in line with alice's scope before the count is made.
        m_store->refresh();
        const auto message = m_store->deleteStatus(blocked);
        QCOMPARE(
            message,
            std::optional<QString>(QString::fromUtf8(
                "Cannot delete \"Blocked\" \u2014 2 task(s) still use this status. Reassign them first.")));
        QVERIFY(!blocked->isRemoved());
        QVERIFY(!m_context->hasChanges());
        QVERIFY(m_pushes.isEmpty());
    }

    void deleteStatus_unused_deletesAndSendsId()
    {
        StatusDefinition *keep = addStatusRow(QStringLiteral("Keep"), 0);
        StatusDefinition *spare = addStatusRow(QStringLiteral("Spare"), 1);
        save();
        m_store->refresh();
        // Read before the deletion, so the expected push doesn't depend on what a removed row
        // still says.
        const QUuid id = spare->id();
        // An empty optional means that the status was deleted.
        QVERIFY(!m_store->deleteStatus(spare));
        QVERIFY(spare->isRemoved());
        QCOMPARE(m_store->statuses(), QList<StatusDefinition *>{keep});
        QCOMPARE(m_pushes, QStringList{u"deleteStatusDefinition " + core::uuidText(id)});
        // The deletion is sent after the save, so nothing was pending at that moment.
        QCOMPARE(m_pendingAtSend, QList<bool>{false});
    }

    void addStatus_takesNextSortOrder_data()
    {
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QList<int>{} << 0;
        QTest::newRow("0 to 3") << QList<int>{0, 1, 2, 3} << 4;
        // The next number is one above the highest, 5 + 1 = 6; the free places 2 to 4 are not
        // filled.
        QTest::newRow("gaps remain") << QList<int>{0, 1, 5} << 6;
    }
    void addStatus_takesNextSortOrder()
    {
        QFETCH(QList<int>, existing);
        QFETCH(int, expected);
        for (int order : existing)
            addStatusRow(QStringLiteral("S%1").arg(order), order);
        save();
        // Lists the existing statuses first, so that the store knows the highest sort order when
        // it adds one.
        m_store->refresh();
        m_store->addStatus(QStringLiteral("Review"), QStringLiteral("yellow"), QStringLiteral("eye"),
                           StatusCompletion::Open);
        // The new status has the highest sort order and so is the last in the list, which the
        // operation has already refreshed.
        StatusDefinition *added = m_store->statuses().last();
        QCOMPARE(added->label(), QStringLiteral("Review"));
        QCOMPARE(added->sortOrder(), expected);
        QCOMPARE(added->color(), QStringLiteral("yellow"));
        QCOMPARE(added->icon(), std::optional<QString>(QStringLiteral("eye")));
        QVERIFY(!added->workspaceId());
        QCOMPARE(added->updatedAtValue(), std::optional<QDateTime>(m_clock->now()));
        QCOMPARE(m_pushes,
                 QStringList{QStringLiteral("createStatusDefinition Review @%1").arg(expected)});
        QCOMPARE(m_pendingAtSend, QList<bool>{false}); // sent after the save
    }

    void resetStatuses_replacesGlobalStatuses_sendingBeforeSave()
    {
        const QList<StatusDefinition *> global{addStatusRow(QStringLiteral("A"), 0),
                                               addStatusRow(QStringLiteral("B"), 1),
                                               addStatusRow(QStringLiteral("C"), 2)};
        // Belongs to a workspace, so the reset has to leave it in place and send nothing about it.
        StatusDefinition *scoped = addStatusRow(QStringLiteral("W"), 3, core::newUuid());
        TolvuTask *task = addTask(QStringLiteral("t"), QStringLiteral("B"));
        save();
        m_store->refresh();
        m_store->resetStatuses();
        // First the three deletions in list order, then the four defaults in theirs: seven pushes
        // in all.
        QStringList expected;
        for (const StatusDefinition *s : global)
            expected.append(u"deleteStatusDefinition " + core::uuidText(s->id()));
        expected << u"createStatusDefinition To Do @0"_s
                 << u"createStatusDefinition In Progress @1"_s
                 << u"createStatusDefinition Blocked @2"_s
                 << u"createStatusDefinition Done @3"_s;
        QCOMPARE(m_pushes, expected);
        // Unlike adding or deleting one status, the reset sends each of its seven pushes before it
        // saves.
        QCOMPARE(m_pendingAtSend, QList<bool>(7, true));
        QVERIFY(!scoped->isRemoved());
        // "W" and "Done" both have sort order 3. "W" was inserted earlier, so it comes first.
        QCOMPARE(labels(m_store->statuses()),
                 (QStringList{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"W"_s, u"Done"_s}));
        // The reset doesn't touch tasks: this one keeps the label "B" although no status has it
        // any more.
        QCOMPARE(task->status(), QStringLiteral("B"));
    }

    // The column sent gives the pushes expected in spite of the failed save. The reset has 6: two
    // deletions and four new defaults.
    void statusOperations_saveFailure_logsSendsAndSkipsRefresh_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("sent");
        QTest::newRow("update") << "update"
                                << "❌ [TaskStore] Failed to update status definition: full" << 1;
        QTest::newRow("reorder") << "reorder"
                                 << "❌ [TaskStore] Failed to reorder statuses: full" << 2;
        QTest::newRow("delete") << "delete"
                                << "❌ [TaskStore] Failed to delete status: full" << 1;
        QTest::newRow("add") << "add"
                             << "❌ [TaskStore] Failed to add status: full" << 1;
        QTest::newRow("reset") << "reset"
                               << "❌ [TaskStore] Failed to reset statuses: full" << 6;
    }
    void statusOperations_saveFailure_logsSendsAndSkipsRefresh()
    {
        QFETCH(QString, operation);
        QFETCH(QString, line);
        QFETCH(int, sent);
        StatusDefinition *a = addStatusRow(QStringLiteral("A"), 0);
        StatusDefinition *b = addStatusRow(QStringLiteral("B"), 1);
        save();
        m_store->refresh();
        // Kept from before the operation, to compare the list row by row afterwards.
        const QList<StatusDefinition *> before = m_store->statuses();
        core::LogCapture log;
        // Armed after the set-up has saved, so that the operation's own save is the one that
        // fails.
        m_context->failNextSave(QStringLiteral("full"));
        if (operation == u"update")
            m_store->updateStatus(a, QStringLiteral("A"), QStringLiteral("red"), std::nullopt,
                                  StatusCompletion::Open);
        else if (operation == u"reorder")
            m_store->reorderStatuses({b, a});
        else if (operation == u"delete")
            m_store->deleteStatus(b);
        else if (operation == u"add")
            m_store->addStatus(QStringLiteral("New"), QStringLiteral("gray"), std::nullopt,
                               StatusCompletion::Open);
        else
            m_store->resetStatuses();
        QCOMPARE(log.lines(), QStringList{line});
        QCOMPARE(m_pushes.size(), sent);
        // Still 1 from the refresh in the set-up: a failed save ends the operation before it
        // refreshes, so the store keeps showing the old list.
        QCOMPARE(m_store->refreshId(), 1);
        QCOMPARE(m_store->statuses(), before);
        QVERIFY(m_context->hasChanges()); // kept for the next save
    }

    void statusOperations_withoutRegistry_stillSaveAndRefresh_data()
    {
        QTest::addColumn<bool>("withCoordinator");
        QTest::newRow("no coordinator") << false;
        QTest::newRow("coordinator without a client") << true;
    }
    void statusOperations_withoutRegistry_stillSaveAndRefresh()
    {
        QFETCH(bool, withCoordinator);
        // Both rows run without a registry; the first also takes away the coordinator, so each of
        // the two missing links is covered.
        m_coordinator->registry = nullptr;
        if (!withCoordinator)
            m_store->setSyncCoordinator(nullptr);
        StatusDefinition *a = addStatusRow(QStringLiteral("A"), 0);
        addTask(QStringLiteral("t"), QStringLiteral("A"));
        save();
        m_store->updateStatus(a, QStringLiteral("A2"), QStringLiteral("gray"), std::nullopt,
                              StatusCompletion::Open);
        m_store->addStatus(QStringLiteral("B"), QStringLiteral("gray"), std::nullopt, StatusCompletion::Open);
        // Uses the list as the refresh in addStatus() left it, so it reorders both statuses.
        m_store->reorderStatuses(m_store->statuses());
        m_store->resetStatuses();
        // Four operations, one refresh each; the set-up made none.
        QCOMPARE(m_store->refreshId(), 4);
        QCOMPARE(labels(m_store->statuses()),
                 (QStringList{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"Done"_s}));
        // The rename reached the task without anyone to send to, and the later reset left the
        // task's status alone.
        QCOMPARE(m_store->tasks().first()->status(), QStringLiteral("A2"));
        QVERIFY(!m_context->hasChanges());
        QVERIFY(m_pushes.isEmpty());
    }
};

// Runs the class with a core application and no window system, which is enough for processEvents()
// to deliver the queued announcements.
QTEST_GUILESS_MAIN(TaskStoreTest)
#include "tst_taskstore.moc"
