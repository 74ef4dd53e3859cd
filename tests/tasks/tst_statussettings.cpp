/*
 * Drives the task status settings page through its real widgets and checks both the rows on screen
 * and the model objects behind them. Each case inserts statuses and tasks into a temporary store,
 * calls showPage() to save them and build the page, then clicks, types or calls the page directly.
 * Deferred deletes are flushed after actions that close a sheet or change the rows, and only then
 * are rows and sheets read again. Statuses that belong to a workspace share the store but stay out
 * of the list, so many cases add one to prove it is left alone.
 */
#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/log.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/statusrow.h>
#include <tasks/statussheets.h>
#include <tasks/taskssettingsview.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::tasks;
using model::StatusDefinition;
using model::TolvuTask;

// Qt Test calls init() and cleanup() around each case, and around each data row of a case, so no
// status, task or clock change carries over to the next run.
class StatusSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noGlobalStatuses_showsEmptyText();
    void rowsFollowSortOrder_workspaceStatusesHidden();
    void arrowsDisabledAtTheEnds_data();
    void arrowsDisabledAtTheEnds();
    void moveSecondUp_renumbersEveryListedStatus();
    void moveAtTheEnds_doesNothing();
    void deleteRefusedWhileUsed_thenDeleteClearsMessage();
    void completedStatus_showsBadge();
    void addSheet_label_data();
    void addSheet_label();
    void addSheet_returnAdds_startsEmptyEachTime();
    void editSheet_copiesStatusAndSavesTrimmed();
    void editSheet_cancelOrEscape_leavesStatus_data();
    void editSheet_cancelOrEscape_leavesStatus();
    void editSheet_renameCarriesTasks();
    void editSheet_keepsTheStatusIcon();
    void duplicateLabel_disablesConfirm_data();
    void duplicateLabel_disablesConfirm();
    void swatches_oneRingAndTap_data();
    void swatches_oneRingAndTap();
    void reset_cancelChangesNothing();
    void reset_restoresDefaults_keepsWorkspaceStatus();

private:
    StatusDefinition *addStatus(const QString &label, int sortOrder, const QString &color = u"gray"_s,
                                bool completed = false, std::optional<QUuid> workspace = std::nullopt,
                                std::optional<QString> icon = std::nullopt);
    TolvuTask *addTask(const QString &title, const QString &status);
    void showPage();
    QStringList rowLabels() const;
    QList<int> sortOrders(const QStringList &labels) const;
    StatusDefinition *statusNamed(const QString &label) const;
    static void flushDeletes();

    // Declared in the order they depend on each other: the scoped clock points at the manual
    // clock, the task store at the temporary store's context, and the page at the task store.
    // Members are destroyed from the bottom up, which matches cleanup().
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<TasksSettingsView> m_page;
};

void StatusSettingsTest::init()
{
    // Time stands still unless a case advances it, so timestamps can be compared exactly.
    m_clock = std::make_unique<core::ManualClock>(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC));
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_log = std::make_unique<core::LogCapture>();
    m_store = std::make_unique<testsupport::TemporaryStore>();
    m_tasks = std::make_unique<model::TaskStore>();
    m_tasks->setModelContext(&m_store->context);
}

void StatusSettingsTest::cleanup()
{
    // The page goes first because it was given a raw pointer to the task store. The flush then
    // finishes widgets that are waiting for deletion while the stores they may refer to still
    // exist; the rest is released in the reverse order of init().
    m_page.reset();
    flushDeletes();
    m_tasks.reset();
    m_store.reset();
    m_log.reset();
    m_scopedClock.reset();
    m_clock.reset();
}

// Inserts a status into the context without saving; showPage() does that for the whole set.
// Passing a workspace id makes it a workspace status, which the page doesn't list. Cases keep the
// returned pointer to check the object later and don't delete it.
StatusDefinition *StatusSettingsTest::addStatus(const QString &label, int sortOrder, const QString &color,
                                                bool completed, std::optional<QUuid> workspace,
                                                std::optional<QString> icon)
{
    auto *status = new StatusDefinition({.id = QUuid::createUuid(), .label = label, .color = color, .icon = icon,
                                         .sortOrder = sortOrder, .isCompleted = completed,
                                         .workspaceId = workspace, .updatedAt = m_clock->now()});
    m_store->context.insert(status);
    return status;
}

// Links the task to a status by label text, not by id, so the spelling and case of the label
// matter. The clock moves on by 1000 first, which gives every task made here its own creation
// time.
TolvuTask *StatusSettingsTest::addTask(const QString &title, const QString &status)
{
    m_clock->advance(1000);
    auto *task = new TolvuTask({.id = QUuid::createUuid(), .title = title, .status = status,
                                .createdAt = m_clock->now(), .updatedAt = m_clock->now()});
    m_store->context.insert(task);
    return task;
}

// Call this after the statuses and tasks are added. The order matters: save the context, refresh
// the task store from it, and only then build the page, which reads its rows from that store.
void StatusSettingsTest::showPage()
{
    QVERIFY(m_store->context.save());
    m_tasks->refresh();
    m_page = std::make_unique<TasksSettingsView>(m_tasks.get());
    m_page->resize(560, 640);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

// Reads the labels from the row widgets, not from the store, so a comparison fails if the data
// changed but the list on screen did not follow.
QStringList StatusSettingsTest::rowLabels() const
{
    QStringList out;
    for (const StatusRow *row : m_page->rows())
        out.append(row->labelView()->text());
    return out;
}

// Searches the task store's statuses, workspace ones included, for an exact, case-sensitive label.
// Returns the first match, or nullptr if there is none.
StatusDefinition *StatusSettingsTest::statusNamed(const QString &label) const
{
    for (StatusDefinition *status : m_tasks->statuses()) {
        if (status->label() == label)
            return status;
    }
    return nullptr;
}

// Gives the sort orders in the order of the labels passed in. A missing label yields -1, so the
// comparison fails with a readable list instead of following a null pointer.
QList<int> StatusSettingsTest::sortOrders(const QStringList &labels) const
{
    QList<int> out;
    for (const QString &label : labels)
        out.append(statusNamed(label) ? statusNamed(label)->sortOrder() : -1);
    return out;
}

// deleteLater() takes effect when control returns to an event loop, and a test body has none
// running. Sending the DeferredDelete events by hand destroys closed sheets and replaced widgets
// at a known point, so the checks that follow don't see leftovers.
void StatusSettingsTest::flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void StatusSettingsTest::noGlobalStatuses_showsEmptyText()
{
    // The store isn't empty here: it holds a workspace status. The empty text must depend on the
    // rows that are listed, not on the number of stored statuses.
    addStatus(u"Team Review"_s, 0, u"blue"_s, false, QUuid::createUuid());
    showPage();
    QVERIFY(m_page->rows().isEmpty());
    QVERIFY(m_page->emptyText()->isVisible());
    QCOMPARE(m_page->emptyText()->text(), u"No statuses configured"_s);
    QVERIFY(!m_page->deleteErrorText()->isVisible());
}

// Insertion order differs from sort order on purpose. "Team" has order 1 and would come between
// "First" and the ties if workspace statuses were listed; the two ties share order 2 and are
// expected as inserted.
void StatusSettingsTest::rowsFollowSortOrder_workspaceStatusesHidden()
{
    addStatus(u"Later"_s, 5);
    addStatus(u"First"_s, 0);
    addStatus(u"Tie A"_s, 2);
    addStatus(u"Team"_s, 1, u"blue"_s, false, QUuid::createUuid());
    addStatus(u"Tie B"_s, 2);
    showPage();
    QCOMPARE(rowLabels(), (QStringList{u"First"_s, u"Tie A"_s, u"Tie B"_s, u"Later"_s}));
    QVERIFY(!m_page->emptyText()->isVisible());
}

void StatusSettingsTest::arrowsDisabledAtTheEnds_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one status") << 1;
    QTest::newRow("three statuses") << 3;
}

void StatusSettingsTest::arrowsDisabledAtTheEnds()
{
    QFETCH(int, count);
    for (int i = 0; i < count; ++i)
        addStatus(u"S%1"_s.arg(i), i);
    showPage();
    const QList<StatusRow *> rows = m_page->rows();
    QCOMPARE(rows.size(), count);
    // With a count of 1 the same row is both first and last, so both of its arrows are disabled
    // and faded to 0.25. With 3, the middle row keeps both arrows.
    for (int i = 0; i < count; ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == count;
        QCOMPARE(rows.at(i)->moveUpButton()->isEnabled(), !first);
        QCOMPARE(rows.at(i)->moveDownButton()->isEnabled(), !last);
        QCOMPARE(StatusRow::arrowOpacity(rows.at(i)->moveUpButton()), first ? 0.25 : 1.0);
        QCOMPARE(StatusRow::arrowOpacity(rows.at(i)->moveDownButton()), last ? 0.25 : 1.0);
    }
}

// A move rewrites the order of the whole list, not just of the two rows that swap. Orders 0, 1, 7,
// 9 become 0, 1, 2, 3 by position: B takes 0, A takes 1, C drops from 7 to 2 and D from 9 to 3.
// The workspace status keeps its 4.
void StatusSettingsTest::moveSecondUp_renumbersEveryListedStatus()
{
    addStatus(u"A"_s, 0);
    addStatus(u"B"_s, 1);
    addStatus(u"C"_s, 7);
    addStatus(u"D"_s, 9);
    StatusDefinition *team = addStatus(u"Team"_s, 4, u"blue"_s, false, QUuid::createUuid());
    showPage();
    QTest::mouseClick(m_page->rows().at(1)->moveUpButton(), Qt::LeftButton);
    flushDeletes();
    QCOMPARE(sortOrders({u"B"_s, u"A"_s, u"C"_s, u"D"_s}), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(team->sortOrder(), 4);
    QCOMPARE(rowLabels(), (QStringList{u"B"_s, u"A"_s, u"C"_s, u"D"_s}));
    // The arrow state must follow the position and not the status: B is now at the top and loses
    // its up arrow, while A gains one.
    QVERIFY(!m_page->rows().at(0)->moveUpButton()->isEnabled());
    QVERIFY(m_page->rows().at(1)->moveUpButton()->isEnabled());
}

// Calls the page directly, since the arrows at the ends are disabled and can't be clicked. The
// orders 3 and 8 are not 0 and 1, so a renumbering without a visible move would also be caught.
void StatusSettingsTest::moveAtTheEnds_doesNothing()
{
    addStatus(u"A"_s, 3);
    addStatus(u"B"_s, 8);
    showPage();
    m_page->moveStatusUp(0);
    m_page->moveStatusDown(1);
    QCOMPARE(sortOrders({u"A"_s, u"B"_s}), (QList<int>{3, 8}));
}

// Three tasks carry the label "Blocked", so deleting that status is refused and the message names
// the count, 3. The message then stays through a move and goes away only with the delete that
// succeeds.
void StatusSettingsTest::deleteRefusedWhileUsed_thenDeleteClearsMessage()
{
    addStatus(u"Blocked"_s, 0);
    addStatus(u"Spare"_s, 1);
    for (int i = 0; i < 3; ++i)
        addTask(u"Task %1"_s.arg(i), u"Blocked"_s);
    showPage();
    QTest::mouseClick(m_page->rows().at(0)->deleteButton(), Qt::LeftButton);
    flushDeletes();
    const QString refusal = u"Cannot delete \"Blocked\" \u2014 3 task(s) still use this status. Reassign them first."_s;
    QCOMPARE(m_page->deleteError(), std::optional<QString>(refusal));
    QVERIFY(m_page->deleteErrorText()->isVisible());
    QCOMPARE(m_page->deleteErrorText()->text(), refusal);
    QCOMPARE(rowLabels(), (QStringList{u"Blocked"_s, u"Spare"_s}));

    // Adding and moving leave the message as it is.
    m_page->moveStatusDown(0);
    flushDeletes();
    QCOMPARE(m_page->deleteErrorText()->text(), refusal);

    QTest::mouseClick(m_page->rows().at(0)->deleteButton(), Qt::LeftButton); // "Spare" is first now
    flushDeletes();
    QVERIFY(!m_page->deleteError());
    QVERIFY(!m_page->deleteErrorText()->isVisible());
    QCOMPARE(rowLabels(), (QStringList{u"Blocked"_s}));
}

void StatusSettingsTest::completedStatus_showsBadge()
{
    addStatus(u"Open"_s, 0);
    addStatus(u"Shipped"_s, 1, u"green"_s, true);
    showPage();
    // A row that isn't completed has no badge widget at all, so the check is for a null pointer
    // and not for a hidden label.
    QCOMPARE(m_page->rows().at(0)->completedBadge(), nullptr);
    QLabel *badge = m_page->rows().at(1)->completedBadge();
    QVERIFY(badge);
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), u"Completed"_s);
    QCOMPARE(m_page->rows().at(1)->editButton()->toolTip(), u"Edit status"_s);
    QCOMPARE(m_page->rows().at(1)->deleteButton()->toolTip(), u"Delete status"_s);
}

// Trimming takes spaces and tabs from both ends and nothing else. In " Review\n" the leading space
// goes but the line break stays. Text that trims to nothing can't be added, so those rows have no
// stored value to compare.
void StatusSettingsTest::addSheet_label_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("stored");
    QTest::newRow("spaces only") << u"   "_s << false << QString();
    QTest::newRow("tabs and spaces") << u" \t "_s << false << QString();
    QTest::newRow("spaces around") << u"  Review \t"_s << true << u"Review"_s;
    QTest::newRow("line break kept") << u" Review\n"_s << true << u"Review\n"_s;
}

void StatusSettingsTest::addSheet_label()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QFETCH(QString, stored);
    addStatus(u"To Do"_s, 0);
    showPage();
    QTest::mouseClick(m_page->addButton(), Qt::LeftButton);
    StatusAddSheet *sheet = m_page->addSheet();
    QVERIFY(sheet);
    QVERIFY(m_page->showingAddSheet());
    sheet->labelField()->setText(typed);
    QCOMPARE(sheet->confirmButton()->isEnabled(), enabled);
    // A blank label disables the button without counting as a duplicate, so the hint must stay
    // hidden in every row of this case.
    QVERIFY(!sheet->duplicateHint()->isVisible());
    QTest::keyClick(sheet->labelField(), Qt::Key_Return);
    flushDeletes();
    // Return must obey the same rule as the button: with a blank label the sheet stays open and no
    // row is added.
    if (!enabled) {
        QVERIFY(m_page->addSheet());
        QCOMPARE(rowLabels(), (QStringList{u"To Do"_s}));
        return;
    }
    QVERIFY(!m_page->addSheet());
    QVERIFY(!m_page->showingAddSheet());
    QCOMPARE(rowLabels(), (QStringList{u"To Do"_s, stored}));
}

// Adds one status with no setting left at its default, then opens the sheet again to show that
// nothing of the first entry is carried over.
void StatusSettingsTest::addSheet_returnAdds_startsEmptyEachTime()
{
    addStatus(u"To Do"_s, 0);
    addStatus(u"Done"_s, 5, u"green"_s, true);
    showPage();
    QTest::mouseClick(m_page->addButton(), Qt::LeftButton);
    StatusAddSheet *sheet = m_page->addSheet();
    QCOMPARE(sheet->windowTitle(), u"Add Status"_s);
    QCOMPARE(sheet->confirmButton()->text(), u"Add"_s);
    QCOMPARE(sheet->size(), QSize(400, 360));
    QCOMPARE(sheet->labelField()->placeholderText(), u"Status name"_s);
    QVERIFY(!sheet->confirmButton()->isEnabled());
    QTest::keyClicks(sheet->labelField(), u"Waiting"_s);
    sheet->colorPicker()->setSelectedColor(u"purple"_s);
    sheet->completedToggle()->setChecked(true);
    QTest::keyClick(sheet->labelField(), Qt::Key_Return);
    flushDeletes();
    StatusDefinition *added = statusNamed(u"Waiting"_s);
    QVERIFY(added);
    QCOMPARE(added->color(), u"purple"_s);
    QVERIFY(added->isCompleted());
    // A new status goes after the largest order in use: 5 + 1 = 6. Using the number of statuses
    // would give 2 and place it ahead of "Done".
    QCOMPARE(added->sortOrder(), 6);
    QVERIFY(!added->icon());
    QCOMPARE(rowLabels(), (QStringList{u"To Do"_s, u"Done"_s, u"Waiting"_s}));

    QTest::mouseClick(m_page->addButton(), Qt::LeftButton);
    sheet = m_page->addSheet();
    QVERIFY(sheet);
    // Back to an empty label, gray and not completed, although the sheet before it was left on
    // "Waiting", purple and completed.
    QCOMPARE(sheet->labelField()->text(), QString());
    QCOMPARE(sheet->selectedColor(), u"gray"_s);
    QVERIFY(!sheet->isCompleted());
    sheet->reject();
}

// The sheet works on copies of the label, color and completed flag, and writes them to the status
// only when confirmed. The status object stays the same one throughout, so the pointer from
// addStatus() shows the result.
void StatusSettingsTest::editSheet_copiesStatusAndSavesTrimmed()
{
    StatusDefinition *status = addStatus(u"Review"_s, 0, u"orange"_s, true);
    showPage();
    QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
    StatusEditSheet *sheet = m_page->editSheet();
    QVERIFY(sheet);
    QCOMPARE(m_page->editingStatus(), status);
    QCOMPARE(sheet->windowTitle(), u"Edit Status"_s);
    QCOMPARE(sheet->confirmButton()->text(), u"Save"_s);
    QCOMPARE(sheet->labelField()->text(), u"Review"_s);
    QCOMPARE(sheet->selectedColor(), u"orange"_s);
    QVERIFY(sheet->isCompleted());
    QVERIFY(sheet->confirmButton()->isEnabled()); // its own label is no duplicate
    // The tab and spaces around the new label must be gone once it is saved, as they are when
    // adding.
    sheet->labelField()->setText(u"\t Checked  "_s);
    sheet->colorPicker()->setSelectedColor(u"yellow"_s);
    sheet->completedToggle()->setChecked(false);
    QCOMPARE(status->label(), u"Review"_s); // nothing written before Save
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!m_page->editSheet());
    QCOMPARE(m_page->editingStatus(), nullptr);
    QCOMPARE(status->label(), u"Checked"_s);
    QCOMPARE(status->color(), u"yellow"_s);
    QVERIFY(!status->isCompleted());
    QCOMPARE(rowLabels(), (QStringList{u"Checked"_s}));
}

void StatusSettingsTest::editSheet_cancelOrEscape_leavesStatus_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void StatusSettingsTest::editSheet_cancelOrEscape_leavesStatus()
{
    QFETCH(bool, escape);
    StatusDefinition *status = addStatus(u"Review"_s, 0, u"orange"_s);
    showPage();
    // The clock moves on after this value is taken. If cancelling still wrote to the status with a
    // new timestamp, updatedAt would differ even with label and color unchanged.
    const QDateTime before = status->updatedAt();
    m_clock->advance(60'000);
    QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
    StatusEditSheet *sheet = m_page->editSheet();
    sheet->labelField()->setText(u"Other"_s);
    sheet->colorPicker()->setSelectedColor(u"red"_s);
    if (escape)
        QTest::keyClick(sheet->labelField(), Qt::Key_Escape);
    else
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!m_page->editSheet());
    QCOMPARE(m_page->editingStatus(), nullptr);
    QCOMPARE(status->label(), u"Review"_s);
    QCOMPARE(status->color(), u"orange"_s);
    QCOMPARE(status->updatedAt(), before);
}

// Tasks store the status label as text, so a rename has to rewrite the tasks that use it. The
// match is case-sensitive: the task with "In Progress" moves to "Doing", the one with "in
// progress" keeps its text.
void StatusSettingsTest::editSheet_renameCarriesTasks()
{
    addStatus(u"In Progress"_s, 0);
    TolvuTask *a = addTask(u"A"_s, u"In Progress"_s);
    TolvuTask *b = addTask(u"B"_s, u"in progress"_s);
    showPage();
    QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
    StatusEditSheet *sheet = m_page->editSheet();
    sheet->labelField()->setText(u"Doing"_s);
    QTest::keyClick(sheet->labelField(), Qt::Key_Return);
    flushDeletes();
    QCOMPARE(a->status(), u"Doing"_s);
    QCOMPARE(b->status(), u"in progress"_s);
}

void StatusSettingsTest::editSheet_keepsTheStatusIcon()
{
    // The case changes only the label in the sheet. Saving must leave the icon as it was and not
    // reset it to empty.
    StatusDefinition *status = addStatus(u"Review"_s, 0, u"blue"_s, false, std::nullopt, u"star"_s);
    showPage();
    QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
    StatusEditSheet *sheet = m_page->editSheet();
    sheet->labelField()->setText(u"Reviewed"_s);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    flushDeletes();
    QCOMPARE(status->label(), u"Reviewed"_s);
    QCOMPARE(status->icon(), std::optional<QString>(u"star"_s));
}

// A label counts as a duplicate if, once trimmed, it equals that of another listed status with the
// same case. " Done\t" is refused and "done" is allowed. The status being edited doesn't clash
// with itself, and workspace labels don't count.
void StatusSettingsTest::duplicateLabel_disablesConfirm_data()
{
    QTest::addColumn<bool>("editSheet");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("add: another status's label") << false << u"Done"_s << false;
    QTest::newRow("add: trimmed to another's label") << false << u" Done\t"_s << false;
    QTest::newRow("add: differs in case") << false << u"done"_s << true;
    QTest::newRow("add: a workspace status's label") << false << u"Team"_s << true;
    QTest::newRow("edit: another status's label") << true << u"Done"_s << false;
    QTest::newRow("edit: its own label") << true << u"Review"_s << true;
    QTest::newRow("edit: a workspace status's label") << true << u"Team"_s << true;
}

void StatusSettingsTest::duplicateLabel_disablesConfirm()
{
    QFETCH(bool, editSheet);
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    StatusDefinition *review = addStatus(u"Review"_s, 0);
    addStatus(u"Done"_s, 1, u"green"_s, true);
    addStatus(u"Team"_s, 2, u"blue"_s, false, QUuid::createUuid());
    showPage();
    // Both sheets share this base type, so the steps after the branch are the same for adding and
    // editing.
    StatusSheet *sheet = nullptr;
    if (editSheet) {
        QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
        sheet = m_page->editSheet();
    } else {
        QTest::mouseClick(m_page->addButton(), Qt::LeftButton);
        sheet = m_page->addSheet();
    }
    QVERIFY(sheet);
    sheet->labelField()->setText(typed);
    QCOMPARE(sheet->confirmButton()->isEnabled(), enabled);
    QCOMPARE(sheet->duplicateHint()->isVisible(), !enabled);
    // Return is pressed in every row, to show that the keyboard can't get round the disabled
    // button. The allowed rows end here, since their label has been accepted and the checks below
    // describe a refusal.
    QTest::keyClick(sheet->labelField(), Qt::Key_Return);
    flushDeletes();
    if (enabled)
        return;
    QVERIFY(editSheet ? bool(m_page->editSheet()) : bool(m_page->addSheet()));
    QCOMPARE(review->label(), u"Review"_s);
    // The three include the workspace status, so the count shows that nothing was added.
    QCOMPARE(m_tasks->statuses().size(), 3);
}

void StatusSettingsTest::swatches_oneRingAndTap_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("rings");
    // A stored color outside the seven offered is possible, as "teal" shows. No swatch matches it,
    // so the picker opens with no ring.
    QTest::newRow("one of the seven") << u"orange"_s << 1;
    QTest::newRow("another name") << u"teal"_s << 0;
}

void StatusSettingsTest::swatches_oneRingAndTap()
{
    QFETCH(QString, stored);
    QFETCH(int, rings);
    addStatus(u"Review"_s, 0, stored);
    showPage();
    QTest::mouseClick(m_page->rows().at(0)->editButton(), Qt::LeftButton);
    StatusColorPicker *picker = m_page->editSheet()->colorPicker();
    QVERIFY(QTest::qWaitForWindowExposed(m_page->editSheet()));
    const auto &options = StatusDefinition::availableColors();
    QCOMPARE(options.size(), 7);
    // Lists the colors whose swatch has a ring. The only valid widths are 2 for the selected
    // swatch and 0 for the others; any other width adds "bad width", which makes the comparisons
    // below fail.
    auto ringed = [&] {
        QStringList out;
        for (const auto &option : options) {
            if (picker->ringWidth(option.name) == 2)
                out.append(option.name);
            else if (picker->ringWidth(option.name) != 0)
                out.append(u"bad width"_s);
        }
        return out;
    };
    QCOMPARE(ringed().size(), rings);
    // The clicks below aim at swatch centers inside the picker, so each swatch must lie fully
    // within it.
    for (int i = 0; i < options.size(); ++i)
        QVERIFY(picker->rect().contains(picker->swatchRect(i)));

    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->swatchRect(5).center());
    QCOMPARE(ringed(), (QStringList{u"red"_s}));
    // A second tap on the selected swatch must keep it selected and not switch it off, so there is
    // still one ring.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->swatchRect(5).center());
    QCOMPARE(ringed(), (QStringList{u"red"_s}));
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->swatchRect(0).center());
    QCOMPARE(ringed(), (QStringList{u"gray"_s}));
    // Closes the sheet without saving, so that it isn't left open when cleanup() destroys the
    // page.
    m_page->editSheet()->reject();
}

void StatusSettingsTest::reset_cancelChangesNothing()
{
    addStatus(u"Custom"_s, 0, u"purple"_s);
    showPage();
    QTest::mouseClick(m_page->resetButton(), Qt::LeftButton);
    QMessageBox *box = m_page->resetConfirm();
    QVERIFY(box);
    QVERIFY(m_page->showingResetConfirm());
    QCOMPARE(box->windowTitle(), u"Reset to Defaults?"_s);
    QCOMPARE(box->text(), u"This will remove all custom statuses and restore the defaults: To Do, In Progress, "
                          "Blocked, and Done. Tasks using removed statuses will need to be reassigned."_s);
    // The texts are collected in the order of buttons(), so an index found in one list is valid in
    // the other. Looking buttons up by text avoids relying on their order, which can vary by
    // platform.
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    QCOMPARE(texts.size(), 2);
    QVERIFY(texts.contains(u"Cancel"_s) && texts.contains(u"Reset"_s));
    QCOMPARE(box->buttonRole(box->buttons().at(texts.indexOf(u"Reset"_s))), QMessageBox::DestructiveRole);
    box->buttons().at(texts.indexOf(u"Cancel"_s))->click();
    flushDeletes();
    QVERIFY(!m_page->resetConfirm());
    QVERIFY(!m_page->showingResetConfirm());
    QCOMPARE(rowLabels(), (QStringList{u"Custom"_s}));
}

// A reset replaces the listed statuses with the four defaults but touches neither workspace
// statuses nor tasks.
void StatusSettingsTest::reset_restoresDefaults_keepsWorkspaceStatus()
{
    addStatus(u"Custom"_s, 0, u"purple"_s);
    addStatus(u"Later"_s, 1);
    StatusDefinition *team = addStatus(u"Team"_s, 0, u"blue"_s, false, QUuid::createUuid());
    TolvuTask *task = addTask(u"A"_s, u"Custom"_s);
    showPage();
    QTest::mouseClick(m_page->resetButton(), Qt::LeftButton);
    QMessageBox *box = m_page->resetConfirm();
    // The list of buttons is taken once before the first click, so closing the box doesn't disturb
    // the loop. The deferred deletes are flushed only after it.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Reset")
            button->click();
    }
    flushDeletes();
    QVERIFY(!m_page->showingResetConfirm());
    QCOMPARE(rowLabels(), (QStringList{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"Done"_s}));
    // Compares pointers, so the workspace status must be the same object as before and not a copy
    // made by the reset.
    QVERIFY(m_tasks->statuses().contains(team));
    QCOMPARE(team->label(), u"Team"_s);
    // The task keeps the label "Custom" even though that status is gone. Reassigning is left to
    // the user, as the confirmation text says.
    QCOMPARE(task->status(), u"Custom"_s);
    // Row 3 is "Done", the last of the defaults, and it has to come back marked as completed.
    QVERIFY(m_page->rows().at(3)->completedBadge());
}

QTEST_MAIN(StatusSettingsTest)
#include "tst_statussettings.moc"
