// The task detail sheet on a store of its own: when typed text and choices are saved, what each
// control writes, the tags and source shown, and the sheet presented by the tasks view in both hosts.
#include "../support/storefixture.h"

#include <tasks/standalonetaskswindowview.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/tasksview.h>

#include <core/clock.h>
#include <core/scheduler.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/windowopener.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QScrollArea>
#include <QScrollBar>

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using model::TolvuTask;
using tasks::TaskDetailSheet;

namespace {

// Reads the given wall-clock time in the process's local zone, so the result is Berlin time only
// when that zone is Berlin. The tests convert it to UTC before they store or compare it.
QDateTime berlin(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Thursday 2026-03-26 09:15 in Berlin, three days before the change to summer time.
QDateTime sheetNow()
{
    // Winter time still applies on this day, one hour ahead of UTC, so the value is 08:15 UTC.
    return berlin(2026, 3, 26, 9, 15).toUTC();
}

// Stands in for the opener the sheet and the views are given: it opens nothing and keeps the
// requested ids in call order, so a test can compare the whole list and notice a second or a wrong
// request.
class RecordingOpener final : public model::WindowOpener
{
public:
    void openWindow(const QString &windowId) override { windows.append(windowId); }
    void openDocumentWindow(const QUuid &documentId) override { documents.append(documentId); }

    QStringList windows;
    QList<QUuid> documents;
};

// Everything a sheet needs, wired together. Member order matters: the clock comes before the
// scheduler and the scopes that hold its address, and reverse destruction ends those scopes before
// the clock goes. Tests create the sheet or view after the fixture, so it is destroyed first,
// while the stores it points to still exist.
struct SheetFixture : testsupport::TemporaryStore
{
    core::ManualClock clock{sheetNow()};
    core::ScopedClock scopedClock{&clock};
    core::ManualScheduler scheduler{&clock};
    core::ScopedScheduler scopedScheduler{&scheduler};
    model::DocumentStore documents;
    model::TaskStore tasks;
    lifecycle::TaskReconciler reconciler;
    theme::ThemeManager theme{&settings};
    testsupport::FakeRegistry registry;
    testsupport::FakeCoordinator coordinator;
    testsupport::FakeAuth auth;
    RecordingOpener opener;

    // With withStatuses false the store gets no status definitions, which is how a test reaches
    // the sheet's own fallback chips. The stores receive the model context before the default
    // statuses are created and before the first refresh.
    explicit SheetFixture(bool withStatuses = true)
    {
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

    // Inserts a document into the context and returns a plain pointer for the test to use; the
    // test doesn't delete it. It is only written to the store by saveAndRefresh().
    model::Document *document(const QString &title)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), nullptr);
        context.insert(document);
        return document;
    }

    // Makes a "To Do" task dated one hour before the manual clock, so a write that stamped the
    // current time would show as a changed updatedAt. Without a source the document id stays
    // empty, which makes it a standalone task.
    TolvuTask *task(const QString &title, model::Document *source = nullptr)
    {
        TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.status = u"To Do"_s;
        values.sourceDocumentId = source ? std::optional<QUuid>(source->id()) : std::nullopt;
        values.createdAt = clock.now().addSecs(-3600);
        values.updatedAt = values.createdAt;
        auto *made = new TolvuTask(values);
        context.insert(made);
        return made;
    }

    // Ends the setup of a test: writes what was inserted, reloads both stores and then drops the
    // calls recorded so far. Clearing comes last so that updates() counts only what happens from
    // here on. A failed save aborts the run, since no later check would mean anything.
    void saveAndRefresh()
    {
        const core::Status saved = context.save();
        if (!saved)
            qFatal("save: %s", qPrintable(saved.error()));
        documents.refresh();
        tasks.refresh();
        registry.clearCalls();
    }

    // Shows the sheet before returning it, because isVisible() on its controls is false while the
    // window is hidden. The caller owns the sheet, so it outlives being closed and can still be
    // asked about its state afterwards.
    std::unique_ptr<TaskDetailSheet> sheet(TolvuTask *task)
    {
        auto sheet =
            std::make_unique<TaskDetailSheet>(task, &tasks, &documents, &reconciler, &theme, &opener);
        sheet->show();
        return sheet;
    }

    // Saves are observed from outside the sheet, as "updateTask" calls that reach the fake
    // registry behind the coordinator. One call stands for one save of a task.
    int updates() const { return registry.count(u"updateTask"_s); }

    // Moves the manual scheduler, so a delay of half a second passes without real waiting and its
    // edge can be hit to the millisecond.
    void advance(qint64 ms) { scheduler.advance(ms); }
};

} // namespace

// Each test function builds its own SheetFixture, so no task, call count or clock position carries
// over. A slot ending in _data supplies rows, and Qt Test runs the matching slot once per row.
class TaskDetailSheetTest final : public QObject
{
    Q_OBJECT

private slots:
    void saves_data();
    void saves();
    void closeWithoutEdit_writesNothing();
    void emptyDescription_storesNone();
    void statusChips_followStoreOrDefaults_data();
    void statusChips_followStoreOrDefaults();
    void sheetContent_staysInsideItsWidth_data();
    void sheetContent_staysInsideItsWidth();
    void completedStatus_completesTask();
    void duration_outsideTable_selectsNoChip();
    void sameChipAgain_savesAgain();
    void addDueDate_setsNow();
    void datePicker_keepsTimeOfDay();
    void clearDueDate_showsAddButton();
    void tags_inStoredOrder_data();
    void tags_inStoredOrder();
    void source_showsWhatIsKnown();
    void sourceButton_opensDocumentWindowAndCloses();
    void completionButton_togglesWithoutRefresh_data();
    void completionButton_togglesWithoutRefresh();
    void taskGone_closesSheet();
    void tasksView_presentsSheetWhileSelected();
    void tasksWindow_presentsSheetWithItsOpener();
    void scrollThumb_standsWhereTheSheetIsScrolled_data();
    void scrollThumb_standsWhereTheSheetIsScrolled();
};

void TaskDetailSheetTest::saves_data()
{
    // Steps: "type" a letter into the title, "describe" a letter into the description, "status" picks
    // "In Progress", "duration" picks "1h", "wait N" advances N ms, "close" uses the close button.
    QTest::addColumn<QStringList>("steps");
    // Number of saves expected by the end of the steps, not after each one.
    QTest::addColumn<int>("updates");
    QTest::addColumn<QString>("title");

    // One millisecond short of the delay: the letter is already in the task's title, but nothing
    // is written and the save is still waiting. The next row adds that millisecond.
    QTest::newRow("typing, then the pause") << QStringList{u"type"_s, u"wait 499"_s} << 0 << u"Plana"_s;
    QTest::newRow("typing, pause of 0.5 s") << QStringList{u"type"_s, u"wait 500"_s} << 1 << u"Plana"_s;
    // Each keystroke restarts the delay. The gaps of 400 ms add up to 800 ms without a save, and
    // only the 500 ms after the third letter bring one. A delay counted from the first letter
    // would fire at 500 ms and give a second save later. The final 2000 ms show that nothing
    // follows.
    QTest::newRow("keystrokes under 0.5 s apart")
        << QStringList{u"type"_s, u"wait 400"_s, u"type"_s,     u"wait 400"_s,
                       u"type"_s, u"wait 500"_s, u"wait 2000"_s}
        << 1 << u"Planaaa"_s;
    // Closing writes the waiting text at once, 200 ms after the letter. The long wait afterwards
    // shows that the delayed save doesn't run a second time.
    QTest::newRow("type, close within 0.5 s")
        << QStringList{u"type"_s, u"wait 200"_s, u"close"_s, u"wait 2000"_s} << 1 << u"Plana"_s;
    // A status choice saves at once but leaves the typed text's delayed save running, so two
    // writes result: one at the click and one at 500 ms. Compare the next row, where a duration
    // choice takes over the waiting save and one write covers both.
    QTest::newRow("type and status") << QStringList{u"type"_s, u"status"_s, u"wait 600"_s} << 2 << u"Plana"_s;
    QTest::newRow("type and duration")
        << QStringList{u"type"_s, u"duration"_s, u"wait 600"_s} << 1 << u"Plana"_s;
    // The description shares the save on close with the title, and the title stays as it was.
    QTest::newRow("describe, close") << QStringList{u"describe"_s, u"close"_s, u"wait 600"_s} << 1
                                     << u"Plan"_s;
    QTest::newRow("closed untouched") << QStringList{u"close"_s, u"wait 600"_s} << 0 << u"Plan"_s;
    // The choice was saved when it was clicked, so closing has nothing left to write and the count
    // stays at one.
    QTest::newRow("a choice, then close")
        << QStringList{u"status"_s, u"close"_s, u"wait 600"_s} << 1 << u"Plan"_s;
}

// Plays the steps of a row in order on one sheet, then compares the totals. The sheet object
// survives "close", which lets later waits show whether a closed sheet still writes.
void TaskDetailSheetTest::saves()
{
    QFETCH(QStringList, steps);
    QFETCH(int, updates);
    QFETCH(QString, title);
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    for (const QString &step : std::as_const(steps)) {
        if (step == u"type"_s) {
            sheet->titleField()->setFocus();
            // Puts the cursor behind the existing text without selecting it, so the letter is
            // appended: "Plan" becomes "Plana". With the text selected, the letter would replace
            // it.
            sheet->titleField()->end(false);
            QTest::keyClicks(sheet->titleField(), u"a"_s);
        } else if (step == u"describe"_s) {
            QTest::keyClicks(sheet->descriptionField(), u"a"_s);
        } else if (step == u"status"_s) {
            sheet->statusChip(u"In Progress"_s)->click();
        } else if (step == u"duration"_s) {
            sheet->durationChip(u"1h"_s)->click();
        } else if (step.startsWith(u"wait "_s)) {
            // Skips the five characters of "wait ", so "wait 499" advances 499 ms.
            f.advance(step.mid(5).toLongLong());
        } else if (step == u"close"_s) {
            sheet->closeButton()->click();
            QVERIFY(!sheet->isVisible());
        }
    }
    QCOMPARE(f.updates(), updates);
    QCOMPARE(task->title(), title);
    // Only the row that stops 1 ms early may end with a save waiting; in the other rows it has
    // run, was covered by another save or never started.
    QCOMPARE(sheet->hasPendingSave(), steps.last() == u"wait 499"_s);
    // What a save wrote is what the store holds: nothing is left unsaved once a save ran.
    if (updates > 0)
        QVERIFY(!f.context.hasChanges());
}

// Opening and dismissing a sheet must leave no trace: no write, no new timestamp and no refresh of
// the task list.
void TaskDetailSheetTest::closeWithoutEdit_writesNothing()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    const QDateTime updatedAt = task->updatedAt();
    QSignalSpy refreshed(&f.tasks, &model::TaskStore::tasksChanged);
    auto sheet = f.sheet(task);
    // Moves the time on by a minute, so that a stray write stamping the current time would give a
    // different updatedAt.
    f.clock.advance(60'000);
    // Dismisses the dialog through reject(), as the Escape key does, rather than through the close
    // button. The wait after it is longer than the 500 ms delay, so a late save would be caught
    // too.
    sheet->reject();
    f.advance(1000);
    QCOMPARE(f.updates(), 0);
    QCOMPARE(task->updatedAt(), updatedAt);
    QCOMPARE(refreshed.count(), 0);
}

// An emptied description becomes no value at all instead of an empty string, while an emptied
// title stays an empty title. Both edits reach the task as they are typed, and since they fall
// within one delay a single save writes them.
void TaskDetailSheetTest::emptyDescription_storesNone()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    task->setBody(u"Notes"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->descriptionField()->toPlainText(), u"Notes"_s);
    sheet->descriptionField()->selectAll();
    QTest::keyClick(sheet->descriptionField(), Qt::Key_Delete);
    QCOMPARE(task->body(), std::nullopt);
    sheet->titleField()->selectAll();
    QTest::keyClick(sheet->titleField(), Qt::Key_Delete);
    QCOMPARE(task->title(), QString());
    f.advance(500);
    QCOMPARE(f.updates(), 1);
    QCOMPARE(task->body(), std::nullopt);
}

void TaskDetailSheetTest::statusChips_followStoreOrDefaults_data()
{
    QTest::addColumn<bool>("withStatuses");
    QTest::addColumn<QStringList>("chips");
    // Both rows expect the same labels in the same order, so the sheet's fallback has to match the
    // statuses the store creates by default.
    const QStringList defaults{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"Done"_s};
    QTest::newRow("store statuses") << true << defaults;
    QTest::newRow("no statuses in the store") << false << defaults;
}

void TaskDetailSheetTest::statusChips_followStoreOrDefaults()
{
    QFETCH(bool, withStatuses);
    QFETCH(QStringList, chips);
    SheetFixture f(withStatuses);
    // Confirms the precondition of the row: without it, the fallback row could pass on statuses
    // that are in the store after all.
    QCOMPARE(f.tasks.statuses().isEmpty(), !withStatuses);
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->statusChipLabels(), chips);
    QCOMPARE(sheet->selectedStatusChip(), u"To Do"_s);
    sheet->statusChip(u"Blocked"_s)->click();
    QCOMPARE(task->status(), u"Blocked"_s);
    QCOMPARE(sheet->selectedStatusChip(), u"Blocked"_s);
    QCOMPARE(f.updates(), 1);
    // A status no chip has selects none.
    task->setStatus(u"blocked"_s);
    // The comparison is case-sensitive, so "blocked" doesn't match the chip "Blocked". The status
    // is set on the task directly, which also shows that the selection follows the task and not
    // just the last click.
    QCOMPARE(sheet->selectedStatusChip(), QString());
}

void TaskDetailSheetTest::sheetContent_staysInsideItsWidth_data()
{
    // Statuses added after the four defaults, with their labels.
    QTest::addColumn<QStringList>("added");
    QTest::newRow("the four defaults") << QStringList{};
    QTest::newRow("a fifth status") << QStringList{u"Review"_s};
    QTest::newRow("many statuses, long labels")
        << QStringList{u"Review"_s, u"Waiting for the customer's answer"_s, u"Ready to ship"_s, u"Archived"_s};
}

// Fills the sheet with as much as it has to lay out, then measures each visible widget against the
// viewport. The fixed width of 480 leaves long chip rows no room to grow sideways.
void TaskDetailSheetTest::sheetContent_staysInsideItsWidth()
{
    QFETCH(QStringList, added);
    SheetFixture f;
    // Numbering continues after the defaults: with four of them, the first added status gets sort
    // order 4, the next 5.
    int order = int(f.tasks.statuses().size());
    for (const QString &label : std::as_const(added))
        f.context.insert(new model::StatusDefinition(
            {.id = QUuid::createUuid(), .label = label, .color = u"purple"_s, .sortOrder = order++}));
    TolvuTask *task = f.task(u"Write the announcement for the spring release"_s, f.document(u"Launch plan"_s));
    task->setTags({u"launch"_s, u"writing"_s, u"team"_s, u"spring"_s, u"announcements"_s, u"review"_s});
    // 5400 seconds are 1.5 hours, so a duration is set when the sheet is measured.
    task->setDuration(5400);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    // Geometry is only settled once posted layout events are delivered; measuring before that
    // could read sizes from an unfinished layout.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(sheet->width(), 480);
    QCOMPARE(sheet->statusChipLabels().size(), 4 + added.size());
    // Every control of the sheet, and every chip, stands whole inside the scroll area's viewport,
    // left of its scroll bar: nothing is cut on the right.
    auto *scroll = sheet->findChild<QScrollArea *>();
    QVERIFY(scroll);
    const QWidget *viewport = scroll->viewport();
    // Content as wide as the viewport means there is nothing to scroll to sideways.
    QCOMPARE(scroll->widget()->width(), viewport->width());
    int checked = 0;
    for (const QWidget *widget : scroll->widget()->findChildren<QWidget *>()) {
        // Hidden controls are skipped because they take no part in the layout and their geometry
        // says nothing.
        if (!widget->isVisibleTo(scroll->widget()) || widget->parentWidget() == nullptr)
            continue;
        // Nested widgets have positions relative to their own parents, so each is mapped to the
        // viewport before its edges are compared.
        const QRect inViewport(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        // QRect::right() is the last column inside the rectangle, left + width - 1, so a widget
        // that touches the edge of a viewport 460 wide has right() 459 and still passes.
        QVERIFY2(inViewport.left() >= 0 && inViewport.right() < viewport->width(),
                 qPrintable(widget->objectName() + u' ' + QString::number(inViewport.right())));
        ++checked;
    }
    // Guards against a loop that passes because it found few or no widgets to check.
    QVERIFY(checked > 10);
    // The framed title field keeps the sheet's inset on the right as on the left.
    const QWidget *title = sheet->findChild<QWidget *>(u"titleField"_s);
    const QRect field(title->mapTo(viewport, QPoint(0, 0)), title->size());
    // The 1 again accounts for right() being the last column inside. In a viewport 460 wide, a
    // field from column 24 to column 435 leaves 460 - 1 - 435 = 24 on the right, equal to its
    // left.
    QCOMPARE(viewport->width() - 1 - field.right(), field.left());
}

// Status, completion flag, completion time and button symbol move together in both directions:
// leaving "Done" clears the time again. Each of the two clicks is a save of its own.
void TaskDetailSheetTest::completedStatus_completesTask()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    sheet->statusChip(u"Done"_s)->click();
    QVERIFY(task->checked());
    // An exact comparison works because the manual clock stands still between the click and this
    // line.
    QCOMPARE(task->completedAt(), std::optional(f.clock.now()));
    QCOMPARE(sheet->completionButton()->accessibleName(), u"checkmark.circle.fill"_s);
    sheet->statusChip(u"In Progress"_s)->click();
    QVERIFY(!task->checked());
    QCOMPARE(task->completedAt(), std::nullopt);
    QCOMPARE(f.updates(), 2);
}

// A stored duration needn't match a chip: 2700 seconds are 45 minutes, so no chip is selected, yet
// the clear button is there because a value exists. Picking "1.5h" stores 5400 seconds, and
// clearing removes the value and hides the button.
void TaskDetailSheetTest::duration_outsideTable_selectsNoChip()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    task->setDuration(2700.0);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->selectedDurationChip(), QString());
    QVERIFY(sheet->clearDurationButton()->isVisible());
    sheet->durationChip(u"1.5h"_s)->click();
    QCOMPARE(task->duration(), std::optional(5400.0));
    QCOMPARE(sheet->selectedDurationChip(), u"1.5h"_s);
    sheet->clearDurationButton()->click();
    QCOMPARE(task->duration(), std::nullopt);
    QCOMPARE(sheet->selectedDurationChip(), QString());
    QVERIFY(!sheet->clearDurationButton()->isVisible());
    QCOMPARE(f.updates(), 2);
}

// A click saves even when it changes nothing: "30m" twice and the status the task already has make
// three writes, with 1800 seconds stored throughout.
void TaskDetailSheetTest::sameChipAgain_savesAgain()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    sheet->durationChip(u"30m"_s)->click();
    sheet->durationChip(u"30m"_s)->click();
    sheet->statusChip(u"To Do"_s)->click();
    QCOMPARE(task->duration(), std::optional(1800.0));
    QCOMPARE(f.updates(), 3);
}

// Without a due date only the add button shows. Adding one takes the current moment, time of day
// included, and swaps that button for the date edit and the clear button in the same click.
void TaskDetailSheetTest::addDueDate_setsNow()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QVERIFY(sheet->addDueDateButton()->isVisible());
    QVERIFY(!sheet->dueDateEdit()->isVisible());
    sheet->addDueDateButton()->click();
    QCOMPARE(task->dueDate(), std::optional(f.clock.now()));
    QVERIFY(!sheet->addDueDateButton()->isVisible());
    QVERIFY(sheet->dueDateEdit()->isVisible());
    QVERIFY(sheet->clearDueDateButton()->isVisible());
    QCOMPARE(sheet->dueDateEdit()->date(), QDate(2026, 3, 26));
    QCOMPARE(f.updates(), 1);
}

// The date edit replaces only the date; the time of day comes from the stored due date, read in
// local time.
void TaskDetailSheetTest::datePicker_keepsTimeOfDay()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    task->setDueDate(berlin(2026, 3, 27, 18, 30).toUTC());
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->dueDateEdit()->date(), QDate(2026, 3, 27));
    QTest::keyClicks(sheet->titleField(), u"x"_s);
    // Across the change to summer time the wall-clock time stays 18:30.
    sheet->dueDateEdit()->setDate(QDate(2026, 3, 30));
    // 18:30 is 17:30 UTC on the 27th but 16:30 UTC on the 30th, as the clocks change on the 29th.
    // Adding three times 24 hours to the stored value would give 17:30 UTC, which is 19:30 on the
    // wall.
    QCOMPARE(task->dueDate(), std::optional(berlin(2026, 3, 30, 18, 30).toUTC()));
    // The picked date's save covers the typed text: no second save follows.
    f.advance(1000);
    QCOMPARE(f.updates(), 1);
    QVERIFY(!f.context.hasChanges());
}

// The reverse of adding a due date: the value is removed, not reset to some other date, the add
// button returns, and the one click makes one write.
void TaskDetailSheetTest::clearDueDate_showsAddButton()
{
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    task->setDueDate(sheetNow());
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    sheet->clearDueDateButton()->click();
    QCOMPARE(task->dueDate(), std::nullopt);
    QVERIFY(sheet->addDueDateButton()->isVisible());
    QVERIFY(!sheet->dueDateEdit()->isVisible());
    QCOMPARE(f.updates(), 1);
}

void TaskDetailSheetTest::tags_inStoredOrder_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("none") << QStringList();
    // The order is deliberately not alphabetical: sorting would move "alpha" ahead of "work". The
    // umlaut shows that text beyond ASCII arrives unchanged.
    QTest::newRow("stored order") << QStringList{u"work"_s, u"alpha"_s, u"ärger"_s};
}

void TaskDetailSheetTest::tags_inStoredOrder()
{
    QFETCH(QStringList, tags);
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    task->setTags(tags);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->tagTexts(), tags);
    // The placeholder shows only when there are no tags, so it never stands beside a chip.
    QCOMPARE(sheet->noTagsLabel()->isVisible(), tags.isEmpty());
    QCOMPARE(sheet->noTagsLabel()->text(), u"No tags"_s);
}

// Three cases for the source: no document id, an id with a known document, and an id that no
// document has. The last shows neither the button nor the standalone label, since the task isn't
// standalone but there is no title to show.
void TaskDetailSheetTest::source_showsWhatIsKnown()
{
    SheetFixture f;
    model::Document *document = f.document(u"Roadmap"_s);
    TolvuTask *standalone = f.task(u"Alone"_s);
    TolvuTask *fromDocument = f.task(u"Linked"_s, document);
    TolvuTask *orphan = f.task(u"Orphan"_s);
    // A fresh random id that belongs to no document in the store.
    orphan->setSourceDocumentId(QUuid::createUuid());
    f.saveAndRefresh();

    auto alone = f.sheet(standalone);
    QVERIFY(alone->standaloneLabel()->isVisible());
    QCOMPARE(alone->standaloneLabel()->text(), u"Standalone task"_s);
    QVERIFY(!alone->sourceButton()->isVisible());

    auto linked = f.sheet(fromDocument);
    QVERIFY(linked->sourceButton()->isVisible());
    QCOMPARE(linked->sourceButton()->text(), u"Roadmap"_s);
    QCOMPARE(linked->sourceButton()->toolTip(), u"Open in new window"_s);
    QVERIFY(!linked->standaloneLabel()->isVisible());

    auto missing = f.sheet(orphan);
    QVERIFY(!missing->sourceButton()->isVisible());
    QVERIFY(!missing->standaloneLabel()->isVisible());
}

// One click does two things: it asks the opener for the document's window and closes the sheet,
// with finished emitted exactly once. No edit was made, so closing writes nothing.
void TaskDetailSheetTest::sourceButton_opensDocumentWindowAndCloses()
{
    SheetFixture f;
    model::Document *document = f.document(u"Roadmap"_s);
    TolvuTask *task = f.task(u"Linked"_s, document);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    sheet->sourceButton()->click();
    QCOMPARE(f.opener.documents, QList<QUuid>{document->id()});
    QCOMPARE(f.opener.windows, QStringList());
    QCOMPARE(finished.count(), 1);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(f.updates(), 0);
}

void TaskDetailSheetTest::completionButton_togglesWithoutRefresh_data()
{
    QTest::addColumn<bool>("reduced");
    QTest::newRow("symbol replaced in 0.2 s") << false;
    QTest::newRow("reduced motion: at once") << true;
}

void TaskDetailSheetTest::completionButton_togglesWithoutRefresh()
{
    QFETCH(bool, reduced);
    // Both objects are created before the sheet and last until the end of the test, so the motion
    // setting is in force, and started animations are recorded, from the first click on.
    const theme::ui::ReducedMotionOverride motion(reduced);
    const theme::ui::MotionProbe probe;
    SheetFixture f;
    TolvuTask *task = f.task(u"Plan"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QCOMPARE(sheet->completionButton()->accessibleName(), u"circle"_s);
    QSignalSpy refreshed(&f.tasks, &model::TaskStore::tasksChanged);
    // Leaves a delayed save waiting before the toggle, which the end of the test relies on.
    QTest::keyClicks(sheet->titleField(), u"s"_s);
    sheet->completionButton()->click();
    QVERIFY(task->checked());
    QCOMPARE(task->status(), u"Done"_s);
    QCOMPARE(sheet->completionButton()->accessibleName(), u"checkmark.circle.fill"_s);
    QCOMPARE(refreshed.count(), 0);
    // The stored state is final; the symbol only paints the way there, ease-in-out over 0.2 s.
    if (reduced || !sheet->isVisible()) {
        QVERIFY(probe.started().isEmpty());
    } else {
        QCOMPARE(probe.names(), QStringList{u"completionSymbol"_s});
        QCOMPARE(probe.started().first().durationMs, 200);
        QCOMPARE(probe.started().first().curve.kind, theme::ui::AnimationCurve::Kind::easeInOut);
        // Takes the symbol before the animation is moved to its end at 200 ms. The two pictures
        // must differ, otherwise the animation would run without painting anything new. Setting
        // the time directly avoids a real wait.
        const QImage middle = sheet->completionButton()->icon().pixmap(20).toImage();
        probe.started().first().motion->animation()->setCurrentTime(200);
        QVERIFY(middle != sheet->completionButton()->icon().pixmap(20).toImage());
    }
    // The toggle leaves the typed text's save running.
    QVERIFY(sheet->hasPendingSave());
    f.advance(500);
    // One write comes from the toggle and one from the typed text, whose delay ran out on its own.
    QCOMPARE(f.updates(), 2);
}

// Deleting the task closes the sheet by itself. The letter typed before leaves a delayed save
// waiting, and that save must not run for a task that no longer exists, hence no writes even after
// a full second.
void TaskDetailSheetTest::taskGone_closesSheet()
{
    SheetFixture f;
    // A task of no store: the sheet holds it weakly and goes with it.
    auto *task = new TolvuTask({.id = QUuid::createUuid(), .title = u"Loose"_s, .status = u"To Do"_s});
    auto sheet = f.sheet(task);
    QTest::keyClicks(sheet->titleField(), u"r"_s);
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    delete task;
    QCOMPARE(finished.count(), 1);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(sheet->task(), nullptr);
    f.advance(1000);
    QCOMPARE(f.updates(), 0);
}

// The view's selection and its sheet are tied both ways: selecting a task opens a sheet, changing
// or clearing the selection closes it, and closing the sheet clears the selection.
void TaskDetailSheetTest::tasksView_presentsSheetWhileSelected()
{
    SheetFixture f;
    TolvuTask *first = f.task(u"First"_s);
    TolvuTask *second = f.task(u"Second"_s);
    f.saveAndRefresh();
    tasks::TasksView view(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
    view.setWindowOpener(&f.opener);
    view.resize(900, 700);
    view.show();
    QCOMPARE(view.detailSheet(), nullptr);
    QSignalSpy selected(&view, &tasks::TasksView::selectedTaskChanged);

    view.setSelectedTask(first);
    // A QPointer turns null when the sheet is deleted, so the test can hold on to it past closing
    // and later check that the object is really gone.
    QPointer<TaskDetailSheet> sheet = view.detailSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->task(), first);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->size(), QSize(480, 560));
    QCOMPARE(sheet->parentWidget(), &view);

    // Another selection closes this sheet, saving its waiting text, and opens one on the other task.
    QTest::keyClicks(sheet->titleField(), u"!"_s);
    view.setSelectedTask(second);
    QCOMPARE(f.updates(), 1);
    QCOMPARE(first->title(), u"First!"_s);
    // Compares addresses: the view makes a new sheet for the other task instead of pointing the
    // old one at it.
    QVERIFY(view.detailSheet() != sheet.data());
    QCOMPARE(view.detailSheet()->task(), second);

    // Closing the sheet clears the selection; the sheet is gone soon after.
    sheet = view.detailSheet();
    sheet->closeButton()->click();
    QCOMPARE(view.selectedTask(), nullptr);
    QCOMPARE(view.detailSheet(), nullptr);
    // The three changes are the first task, the second task and the null that closing the sheet
    // caused.
    QCOMPARE(selected.count(), 3);
    QCOMPARE(selected.last().constFirst().value<TolvuTask *>(), nullptr);
    // Deferred deletions normally wait for control to return to the event loop; sending them here
    // makes the deletion happen now, so the next check doesn't depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!sheet);

    // "New Task" opens the sheet on the new task.
    view.createNewTask();
    QVERIFY(view.detailSheet());
    QCOMPARE(view.detailSheet()->task()->title(), u"New Task"_s);
    view.setSelectedTask(nullptr);
    QCOMPARE(view.detailSheet(), nullptr);
}

// The opener is given to the window, not to the tasks view inside it. The click on the source
// button shows that it is passed on to the sheet, and closing the sheet clears the inner view's
// selection here as well.
void TaskDetailSheetTest::tasksWindow_presentsSheetWithItsOpener()
{
    SheetFixture f;
    model::Document *document = f.document(u"Roadmap"_s);
    TolvuTask *task = f.task(u"Linked"_s, document);
    f.saveAndRefresh();
    tasks::StandaloneTasksWindowView window(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
    window.setWindowOpener(&f.opener);
    window.resize(1000, 700);
    window.show();
    window.tasksView()->setSelectedTask(task);
    TaskDetailSheet *sheet = window.tasksView()->detailSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    sheet->sourceButton()->click();
    QCOMPARE(f.opener.documents, QList<QUuid>{document->id()});
    QCOMPARE(window.tasksView()->selectedTask(), nullptr);
    // The host's selection stays as it was.
    QCOMPARE(window.selectedDocumentIDs(), QSet<QUuid>());
}

// The macro needs only the class declaration, so the scroll test below can be defined after it.
QTEST_MAIN(TaskDetailSheetTest)

namespace {

// The middle of the rows of a scroll bar's image that stand out from the sheet's background: the
// thumb's centre as a share of the bar's height; -1 when nothing stands out.
double thumbCentre(const QImage &bar, const QColor &background, int *inkRows)
{
    // Adds up the row numbers that stand out. In a bar 400 rows high with a thumb from row 10 to
    // row 109, the mean is 59.5 and the result about 0.15. An empty image never enters the loop
    // and gives -1 without a division.
    double sum = 0;
    int rows = 0;
    for (int y = 0; y < bar.height(); ++y) {
        // One column through the middle is enough, as the thumb is vertical.
        const QColor c = bar.pixelColor(bar.width() / 2, y);
        const int distance = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                             + qAbs(c.blue() - background.blue());
        // The distance adds the differences of the three colour channels. Against a background of
        // 240 in each, a pixel of 225 in each gives 45 and counts, while 232 gives 24 and is
        // ignored as too faint.
        if (distance > 30) {
            sum += y;
            ++rows;
        }
    }
    *inkRows = rows;
    return rows == 0 ? -1.0 : sum / rows / bar.height();
}

} // namespace

void TaskDetailSheetTest::scrollThumb_standsWhereTheSheetIsScrolled_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Checks the painted picture, not just the scroll bar's value: the sheet is grabbed at both ends
// of its range, in each colour scheme, and the thumb is located by its contrast with the
// background.
void TaskDetailSheetTest::scrollThumb_standsWhereTheSheetIsScrolled()
{
    QFETCH(bool, dark);
    SheetFixture f;
    // Created before the sheet, so the chosen colours already apply when the sheet is built and
    // shown.
    theme::ui::ThemeApplier applier(&f.theme, [dark] { return dark ? theme::ColorScheme::Dark
                                                                     : theme::ColorScheme::Light; });
    TolvuTask *task = f.task(u"Plan the release"_s);
    f.saveAndRefresh();
    auto sheet = f.sheet(task);
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    auto *scroll = sheet->findChild<QScrollArea *>(u"sheetScroll"_s);
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    // The range is set by the layout, which may finish after the window is exposed, so this
    // retries until there is something to scroll.
    QTRY_VERIFY(bar->maximum() > 0);
    const QColor background = sheet->palette().color(QPalette::Window);
    const auto measure = [&](int *inkRows) {
        const QImage image = sheet->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // The grabbed image is in device pixels while widget positions are in logical ones. At a
        // ratio of 2, a bar starting at x 460 is found at 920 in the image; without scaling the
        // wrong strip would be cut out.
        const QRect place(bar->mapTo(sheet.get(), QPoint(0, 0)) * ratio, bar->size() * ratio);
        return thumbCentre(image.copy(place), background, inkRows);
    };

    // At the top the thumb is in the upper part of the bar, and it is drawn, not just the track.
    bar->setValue(bar->minimum());
    int inkRows = 0;
    const double top = measure(&inkRows);
    // The lower bound rejects the -1 that means no thumb was found, which would otherwise pass as
    // being below 0.5.
    QVERIFY2(top >= 0 && top < 0.5, qPrintable(QString::number(top)));
    QVERIFY(inkRows > 10);
    // At the bottom it is in the lower part.
    bar->setValue(bar->maximum());
    const double bottom = measure(&inkRows);
    QVERIFY2(bottom > 0.5, qPrintable(QString::number(bottom)));
    QVERIFY(bottom > top);
}

#include "tst_taskdetailsheet.moc"
