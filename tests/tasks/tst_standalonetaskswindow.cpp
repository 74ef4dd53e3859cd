// The "Tasks" window's content: its own document filter chosen in its panel, its own selection, and
// the sidebar's width limits.
#include "filterpanelfixture.h"

#include <core/log.h>
#include <tasks/standalonetaskswindowview.h>
#include <tasks/tasksview.h>
#include <tasks/taskrules.h>

#include <QListView>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

using namespace tolvu;
using namespace filterpaneltest;
using tasks::StandaloneTasksWindowView;
using tasks::TaskDocumentFilterModel;

// Each case builds its own Library of stores and then its windows, all as locals. The library
// comes first because the windows keep working on its stores, and C++ destroys locals in reverse
// order, so the windows go before the stores.
class StandaloneTasksWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first case. The cases compare literal card titles, so the
    // locale has to be settled before a window is built.
    void initTestCase() { pinLocale(); }
    void opensWithAllTasksAndNoSelection();
    void choosingACard_givesTheWindowsFilter_data();
    void choosingACard_givesTheWindowsFilter();
    void twoWindows_keepTheirOwnFiltersAndShareTheStores();
    void sidebar_staysBetween220And400();
};

void StandaloneTasksWindowTest::opensWithAllTasksAndNoSelection()
{
    core::LogCapture quiet;
    Library library;
    library.task(QStringLiteral("a"), library.document(QStringLiteral("Plan")));
    library.saveAndRefresh();
    StandaloneTasksWindowView window(&library.tasks, &library.documents, nullptr, nullptr, nullptr);
    window.show();
    QCOMPARE(window.filterDocumentId(), std::nullopt);
    QVERIFY(window.selectedDocumentIDs().isEmpty());
    QCOMPARE(window.filterPanel()->selectedDocumentId(), std::nullopt);
    // No filter is shown as a selected first card: the panel reports nullopt as its document,
    // while row 0, titled "All Tasks", carries the selected role.
    QVERIFY(window.filterPanel()->filterModel()->index(0).data(TaskDocumentFilterModel::IsSelectedRole).toBool());
    QCOMPARE(window.filterPanel()->filterModel()->rows().constFirst().title, QStringLiteral("All Tasks"));
    QCOMPARE(window.tasksView()->objectName(), QStringLiteral("tasksView"));
    QCOMPARE(window.tasksView()->filterDocumentId(), std::nullopt);
    QVERIFY(window.tasksView()->isVisible());
    QCOMPARE(window.filterPanel()->title(), QStringLiteral("Tasks"));
    QVERIFY(window.minimumWidth() >= 700);
    QVERIFY(window.minimumHeight() >= 500);
}

void StandaloneTasksWindowTest::choosingACard_givesTheWindowsFilter_data()
{
    QTest::addColumn<QString>("card");
    QTest::newRow("standalone") << QStringLiteral("Standalone Tasks");
    QTest::newRow("document") << QStringLiteral("Plan");
}

void StandaloneTasksWindowTest::choosingACard_givesTheWindowsFilter()
{
    QFETCH(QString, card);
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), nullptr);
    library.saveAndRefresh();
    StandaloneTasksWindowView window(&library.tasks, &library.documents, nullptr, nullptr, nullptr);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy is attached once the window is up, so its counts cover just the clicks below and not
    // signals sent during construction.
    QSignalSpy changed(&window, &StandaloneTasksWindowView::filterDocumentIdChanged);

    // The row is looked up by title because the list also holds section headings, which shift the
    // positions of the cards. The click goes to the list's viewport, so cardRect() has to be in
    // viewport coordinates.
    const int row = rowTitled(*window.filterPanel(), card);
    QTest::mouseClick(window.filterPanel()->listView()->viewport(), Qt::LeftButton, {},
                      window.filterPanel()->cardRect(row).center());
    // One optional id carries three meanings: nullopt for all tasks, the id from
    // standaloneFilterId() for tasks without a document, and otherwise a document's own id.
    const QUuid expected = card == QStringLiteral("Plan") ? plan->id() : tasks::standaloneFilterId();
    QCOMPARE(window.filterDocumentId(), std::optional(expected));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(window.tasksView()->filterDocumentId(), std::optional(expected));

    // "All Tasks" clears it.
    QTest::mouseClick(window.filterPanel()->listView()->viewport(), Qt::LeftButton, {},
                      window.filterPanel()->cardRect(0).center());
    QCOMPARE(window.filterDocumentId(), std::nullopt);
    // The spy's count is cumulative: one change from the chosen card and one from clearing it. A
    // click that signalled twice would break one of the two counts.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(window.tasksView()->filterDocumentId(), std::nullopt);

    // A value set by code shows in the panel.
    window.setFilterDocumentId(expected);
    QCOMPARE(window.filterPanel()->selectedDocumentId(), std::optional(expected));
}

// Both windows are built on the same stores, so filter and selection must live in the window and
// task data in the stores. The case sets each kind of state and checks which side of that line it
// falls on.
void StandaloneTasksWindowTest::twoWindows_keepTheirOwnFiltersAndShareTheStores()
{
    core::LogCapture quiet;
    Library library;
    model::Document *plan = library.document(QStringLiteral("Plan"));
    model::Document *notes = library.document(QStringLiteral("Notes"));
    model::TolvuTask *moving = library.task(QStringLiteral("a"), plan);
    library.task(QStringLiteral("b"), notes);
    library.saveAndRefresh();
    StandaloneTasksWindowView first(&library.tasks, &library.documents, nullptr, nullptr, nullptr);
    StandaloneTasksWindowView second(&library.tasks, &library.documents, nullptr, nullptr, nullptr);
    first.show();
    second.show();
    first.filterPanel()->tapRow(rowTitled(*first.filterPanel(), QStringLiteral("Plan")));
    second.filterPanel()->tapRow(rowTitled(*second.filterPanel(), QStringLiteral("Notes")));
    QCOMPARE(first.filterDocumentId(), std::optional(plan->id()));
    QCOMPARE(second.filterDocumentId(), std::optional(notes->id()));

    first.setSelectedDocumentIDs({plan->id()});
    QVERIFY(second.selectedDocumentIDs().isEmpty());

    // A change to a task shows in both.
    moving->setSourceDocumentId(notes->id());
    // No save or refresh follows the change to the task, so the panels have to pick it up from the
    // model through the event queue. Both tasks now belong to "Notes", which gives counts of 2 and
    // leaves "Plan" without a card.
    drainEvents();
    for (const StandaloneTasksWindowView *window : {&first, &second})
        QCOMPARE(shownRows(*window->filterPanel()), (QStringList{QStringLiteral("All Tasks:2"),
                                                                 QStringLiteral("[Documents]"), QStringLiteral("Notes:2")}));
    // The filter outlives its card: the first window still filters on "Plan" although no task
    // points there now.
    QCOMPARE(first.filterDocumentId(), std::optional(plan->id()));
}

void StandaloneTasksWindowTest::sidebar_staysBetween220And400()
{
    // Width limits don't depend on content, so the view is built without stores and has to cope
    // with null pointers.
    StandaloneTasksWindowView window(nullptr, nullptr, nullptr, nullptr, nullptr);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *sidebar = window.sidebarColumn();
    QVERIFY(sidebar->width() >= 220 && sidebar->width() <= 400);
    // Both requests add up to the window's 1000 but ask for a sidebar outside the limits: 900 is
    // cut to 400, and 50 is raised to 220.
    window.splitView()->setSizes({900, 100});
    QCOMPARE(sidebar->width(), 400);
    window.splitView()->setSizes({50, 950});
    QCOMPARE(sidebar->width(), 220);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(StandaloneTasksWindowTest)
#include "tst_standalonetaskswindow.moc"
