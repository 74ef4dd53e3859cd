// The planner window over a large library (ten tasks per document, a schedule for one task in five):
// the window filled and its first list screen beside a bare window with a list of as many rows, a
// keystroke in its search field, and a tick and a drop with the window open beside the same writes
// with no window following. The load average is printed before and after.
//   tolvu_bench_plannerpanel [--sizes 1000,10000] [--runs N]
#include "benchtable.h"
#include "tasklibrary.h"
#include "widgetbench.h"

#include <core/log.h>
#include <planner/plannerservices.h>
#include <planner/plannerstate.h>
#include <planner/plannertaskcolumn.h>
#include <planner/standaloneplannerwindowview.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <lifecycle/taskreconciler.h>
#include <model/taskschedule.h>
#include <tasks/taskcard.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <memory>

using namespace tolvu;

namespace {

// Runs the event loop until the condition holds (ten minutes at most).
void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int paintedCards(planner::StandalonePlannerWindowView &window)
{
    return window.taskListPanel()->cardDelegate()->paintCount();
}

// Until the task list has painted cards since `before`.
void waitForCards(planner::StandalonePlannerWindowView &window, int before)
{
    waitFor([&] { return paintedCards(window) > before; });
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The floor: rows of text, made on demand.
class FloorModel final : public QAbstractListModel
{
public:
    explicit FloorModel(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("Row %1").arg(index.row())) : QVariant();
    }

private:
    int m_rows;
};

// Counts the paints of the floor list's rows.
class FloorList final : public QListView
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QListView::paintEvent(event);
        ++paints;
    }
};

// A bare window of the same size with a list of `rows` rows, until its rows are painted.
QList<double> floorWindow(int runs, int rows)
{
    FloorModel model(rows);
    std::unique_ptr<QWidget> window;
    return bench::measure(
        runs,
        [&] {
            window = std::make_unique<QWidget>();
            window->resize(1200, 800);
            auto *list = new FloorList;
            list->setParent(window.get());
            list->setGeometry(0, 100, 280, 700);
            list->setModel(&model);
            window->show();
            waitFor([&] { return list->paints > 0; });
        },
        [&] { window.reset(); });
}

planner::PlannerServices plannerServices(bench::TaskLibrary &library)
{
    planner::PlannerServices services;
    services.taskStore = &library.tasks;
    services.documentStore = &library.documents;
    services.taskReconciler = &library.reconciler;
    services.themeManager = library.theme.get();
    services.settings = library.settings.get();
    return services;
}

std::unique_ptr<planner::StandalonePlannerWindowView> showWindow(bench::TaskLibrary &library)
{
    auto window = std::make_unique<planner::StandalonePlannerWindowView>(plannerServices(library));
    window->resize(1200, 800);
    window->show();
    waitForCards(*window, 0);
    return window;
}

void benchmarkPlanner(int documentCount, int runs)
{
    core::LogCapture quiet;
    bench::TaskLibrary library(documentCount);

    bench::print(QStringLiteral("load average before: %1").arg(loadAverage()));
    std::unique_ptr<planner::StandalonePlannerWindowView> window;
    const QList<double> opening =
        bench::measure(runs, [&] { window = showWindow(library); }, [&] { window.reset(); });
    const int listed = window ? window->taskListPanel()->listModel()->rowCount() : 0;
    window.reset();
    bench::report({QStringLiteral("Planner window with cards"), documentCount, opening, 150, QStringLiteral("ms"),
                   floorWindow(runs, std::max(listed, 1))});

    // A tick and a drop while the window lists every task, beside the same writes with no window.
    {
        window = showWindow(library);
        planner::TaskListPanel *panel = window->taskListPanel();
        panel->setFilter(planner::TaskListFilter::unscheduled);
        panel->applyPendingChanges();
        model::TolvuTask *task = panel->listModel()->taskAt(0);
        const auto tick = [&] {
            library.reconciler.toggleTask(task, !task->checked(), lifecycle::StoreRefresh::Skip);
            QCoreApplication::sendPostedEvents();
        };
        const QList<double> ticks = bench::measure(runs, [&] {
            tick();
            panel->applyPendingChanges();
        });
        model::TolvuTask *dropped = panel->listModel()->taskAt(1);
        QList<model::TaskSchedule *> before = window->taskListPanel()->state()->schedules();
        auto *schedule = new model::TaskSchedule(QUuid::createUuid(), dropped->id(), QStringLiteral("user"),
                                                 QDateTime::currentDateTimeUtc(), 1800, std::nullopt);
        QList<model::TaskSchedule *> with = before;
        with.append(schedule);
        int next = 0;
        const QList<double> drops = bench::measure(2 * runs, [&] {
            panel->state()->setSchedules(next++ % 2 ? before : with);
            panel->applyPendingChanges();
        });
        window.reset();
        delete schedule;
        const QList<double> limit = bench::measure(runs, tick);
        bench::report({QStringLiteral("planner tick, window open"), documentCount, ticks, 100, QStringLiteral("ms"),
                       limit});
        bench::report({QStringLiteral("planner drop and take back, window open"), documentCount, drops, 100});
    }

    // Typing a word and taking it back, one keystroke at a time, with every task listed.
    window = showWindow(library);
    const int shown = paintedCards(*window);
    window->taskListPanel()->setFilter(planner::TaskListFilter::all);
    waitForCards(*window, shown);
    QLineEdit *search = window->sidebarColumn()->searchField();
    const QString word = QStringLiteral("launch");
    QStringList texts;
    for (int i = 1; i <= word.size(); ++i)
        texts.append(word.left(i));
    for (int i = word.size() - 1; i >= 0; --i)
        texts.append(word.left(i));
    int next = 0;
    const QList<double> samples = bench::measure(std::max(runs, int(texts.size())), [&] {
        const int before = paintedCards(*window);
        search->setText(texts.at(next++ % texts.size()));
        // A keystroke that leaves the rows as they were paints them too.
        window->taskListPanel()->listView()->viewport()->update();
        waitForCards(*window, before);
    });
    bench::report({QStringLiteral("planner search keystroke, all tasks"), documentCount, samples, 30});
    if (window->taskListPanel()->listModel()->rowCount() == 0 && library.taskCount > 0)
        qFatal("nothing listed");
    bench::print(QStringLiteral("load average after: %1").arg(loadAverage()));
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWidgetBenchmark(argc, argv, {1000, 10000}, 5,
                                     [](int size, int runs, QTemporaryDir &) { benchmarkPlanner(size, runs); });
}
