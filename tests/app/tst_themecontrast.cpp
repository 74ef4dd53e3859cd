// Every window and page, light and dark, and after a switch either way: no text is drawn in a
// colour too close to what it is drawn on, and a window made before the switch looks as one made
// after it. Measured on the rendered windows: each text widget's colour against the colour that
// fills its place, and for painted rows and headers the strongest ink against their fill.
#include "shellfixture.h"

#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>

#include <core/scheduler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <settings/settingssection.h>
#include <settings/settingsview.h>
#include <sidebar/sidebaritem.h>
#include <tasks/kanbancolumn.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/tasksview.h>
#include <theme/themepalette.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeZone>

using namespace tolvu;
using app::TolvuApp;
using app::WindowManager;
using shelltest::PrivateHome;
using theme::ColorScheme;
using theme::ThemeMode;

namespace {

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The colour that covers most of a region: what the text there is drawn on.
QColor fillOf(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The pixel of a region that stands out most from its fill.
double strongestInk(const QImage &image, const QRect &region, const QColor &fill)
{
    double best = 1.0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            best = qMax(best, contrast(QColor::fromRgb(image.pixel(x, y)), fill));
    }
    return best;
}

class ContrastWalk
{
public:
    // Body text must reach 4.5:1. Text in a quieter colour (the secondary and tertiary labels,
    // section titles, counts, accent-tinted buttons, finished tasks) and painted rows, whose colour
    // is not known, must stand clear of their fill: 1.5:1, well above the 1.1:1 of light text left
    // on a light fill.
    static constexpr double bodyText = 4.5;
    static constexpr double quietText = 1.5;

    explicit ContrastWalk(QString mode) : m_mode(std::move(mode)) {}

    void check(QWidget *window, const QString &name)
    {
        // Measured as the window in front: a selection looks different in a window behind.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        drainEvents();
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        const QRect bounds = image.rect();
        const QColor body = QApplication::palette().color(QPalette::WindowText);
        ++m_windows;
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *widget : children) {
            if (!widget->isVisibleTo(window) || widget->window() != window || !widget->isEnabled())
                continue;
            const QRect region = placeOf(widget, window, widget->visibleRegion().boundingRect(), ratio)
                                     .intersected(bounds);
            if (region.width() < 2 || region.height() < 2)
                continue;
            const QString where = name + QStringLiteral(" › ") + describe(widget);
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                if (label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText)
                    continue;
                expect(where, label->palette().color(QPalette::Active, label->foregroundRole()),
                       fillOf(image, region), body);
            } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                if (button->text().trimmed().isEmpty())
                    continue;
                // A check box's text stands beside the box, on the window.
                const QRect textRegion = qobject_cast<QCheckBox *>(button)
                                             ? region.adjusted(region.height(), 0, 0, 0)
                                             : region;
                const QColor fill = fillOf(image, textRegion);
                if (button->styleSheet().isEmpty() && !button->isChecked()) {
                    expect(where, button->palette().color(QPalette::Active, button->foregroundRole()), fill, body);
                } else {
                    // A style sheet or a checked state may colour the text its own way: what is drawn counts.
                    record(where, strongestInk(image, textRegion, fill), quietText, QColor(), fill);
                }
            } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
                if (field->text().isEmpty())
                    continue;
                const QRect inner = region.adjusted(4, 4, -4, -4);
                expect(where, field->palette().color(QPalette::Active, QPalette::Text), fillOf(image, inner), body);
            } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
                checkRows(image, window, view, where);
            } else if (auto *column = qobject_cast<tasks::KanbanColumn *>(widget)) {
                // The column header is painted: its title is the strongest ink on it.
                QWidget *header = column->childAt(column->width() / 2, 4);
                if (!header)
                    continue;
                const QRect headerPlace =
                    placeOf(header, window, header->visibleRegion().boundingRect(), ratio).intersected(bounds);
                if (headerPlace.width() < 8 || headerPlace.height() < 8)
                    continue;
                const QColor fill = fillOf(image, headerPlace);
                record(where + QStringLiteral(" header ") + column->headerLabel(),
                       strongestInk(image, headerPlace, fill), quietText, QColor(), fill);
            }
        }
    }

    const QStringList &failures() const { return m_failures; }
    int checked() const { return m_checked; }
    // Each place measured, in walk order (a repeated name gets its count), and its contrast.
    const QList<std::pair<QString, double>> &measured() const { return m_measured; }
    // The colours of a place measured, for messages.
    QString colorsAt(const QString &where) const { return m_colors.value(where); }

private:
    static QRect placeOf(const QWidget *widget, const QWidget *window, const QRect &local, qreal ratio)
    {
        return QRect(widget->mapTo(window, local.topLeft()) * ratio, local.size() * ratio);
    }

    static QString describe(const QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            text += u'#' + widget->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            text += QStringLiteral(" \"") + label->text().left(40) + u'"';
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text += QStringLiteral(" \"") + button->text().left(40) + u'"';
        return text;
    }

    void expect(const QString &where, const QColor &ink, const QColor &fill, const QColor &body)
    {
        const QColor drawn = ink.alpha() < 255 ? theme::ThemePalette::over(ink, fill) : ink;
        // Text in the palette's own text colour is body text; any other colour is a quieter label.
        const QColor bodyOnFill = theme::ThemePalette::over(body, fill);
        const bool isBody = qAbs(drawn.red() - bodyOnFill.red()) <= 3 && qAbs(drawn.green() - bodyOnFill.green()) <= 3
                            && qAbs(drawn.blue() - bodyOnFill.blue()) <= 3;
        record(where, contrast(drawn, fill), isBody ? bodyText : quietText, drawn, fill);
    }

    void checkRows(const QImage &image, QWidget *window, QAbstractItemView *view, const QString &where)
    {
        const qreal ratio = image.devicePixelRatio();
        QList<QModelIndex> pending;
        const QAbstractItemModel *model = view->model();
        if (!model)
            return;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            pending.append(model->index(row, 0, view->rootIndex()));
        int rows = 0;
        while (!pending.isEmpty() && rows < 200) {
            const QModelIndex index = pending.takeFirst();
            for (int row = 0; row < model->rowCount(index); ++row)
                pending.append(model->index(row, 0, index));
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect visual =
                view->visualRect(index).intersected(view->viewport()->visibleRegion().boundingRect());
            if (text.trimmed().isEmpty() || visual.height() < 8 || view->indexWidget(index))
                continue;
            ++rows;
            const QRect region = placeOf(view->viewport(), window, visual, ratio).intersected(image.rect());
            if (region.isEmpty())
                continue;
            const QColor fill = fillOf(image, region);
            record(where + QStringLiteral(" row \"") + text.left(40) + u'"', strongestInk(image, region, fill),
                   quietText, QColor(), fill);
        }
    }

    void record(const QString &where, double ratio, double needed, const QColor &ink, const QColor &fill)
    {
        ++m_checked;
        const int seen = ++m_seen[where];
        const QString key = seen == 1 ? where : where + QStringLiteral(" (%1)").arg(seen);
        m_measured.append({key, ratio});
        m_colors.insert(key, (ink.isValid() ? ink.name() : QStringLiteral("ink")) + QStringLiteral(" on ") + fill.name());
        if (ratio + 1e-6 >= needed)
            return;
        m_failures.append(QStringLiteral("%1: %2 %3 on %4 is %5:1, needs %6:1")
                              .arg(m_mode, where, ink.isValid() ? ink.name() : QStringLiteral("ink"), fill.name())
                              .arg(ratio, 0, 'f', 2)
                              .arg(needed, 0, 'f', 1));
    }

    QString m_mode;
    QStringList m_failures;
    int m_checked = 0;
    int m_windows = 0;
    QHash<QString, int> m_seen;
    QList<std::pair<QString, double>> m_measured;
    QHash<QString, QString> m_colors;
};

} // namespace

class ThemeContrastTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyWindowAndPage_keepsItsTextReadable_data();
    void everyWindowAndPage_keepsItsTextReadable();

private:
    void seed();
    void walk(ContrastWalk &walk);

    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
    core::ManualScheduler m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<TolvuApp> m_app;
    std::unique_ptr<theme::ui::ThemeApplier> m_applier;
    std::unique_ptr<WindowManager> m_windows;
};

void ThemeContrastTest::init()
{
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_home = std::make_unique<PrivateHome>();
    m_app = std::make_unique<TolvuApp>();
    QVERIFY(m_app->makeModelContainer(m_home->storePath()));
    m_applier = std::make_unique<theme::ui::ThemeApplier>(m_app->themeManager(), [] { return ColorScheme::Light; });
    m_windows = std::make_unique<WindowManager>(m_app.get());
}

void ThemeContrastTest::cleanup()
{
    m_windows.reset();
    drainEvents();
    m_applier.reset();
    m_app.reset();
    m_home.reset();
    m_scopedScheduler.reset();
}

void ThemeContrastTest::seed()
{
    model::ModelContext *context = m_app->modelContext();
    auto *workspace = new model::Workspace(QStringLiteral("Product"), QStringLiteral("folder"),
                                           QStringLiteral("systemBlue"), nullptr);
    context->insert(workspace);
    auto *document = new model::Document(QStringLiteral("Spring release plan"), QString(), std::nullopt,
                                         QStringLiteral("Spring release plan"), workspace);
    context->insert(document);
    const QStringList statuses = {QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("Blocked"),
                                  QStringLiteral("Done")};
    for (int i = 0; i < statuses.size(); ++i) {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = QStringLiteral("Write the %1 notes").arg(i + 1);
        values.status = statuses.at(i);
        values.checked = statuses.at(i) == u"Done";
        values.duration = 3600;
        values.sortOrder = i;
        values.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
        values.updatedAt = values.createdAt;
        context->insert(new model::TolvuTask(values));
    }
    QVERIFY(context->save());
    m_app->documentStore()->refresh();
    m_app->taskStore()->refresh();
}

void ThemeContrastTest::walk(ContrastWalk &walk)
{
    auto *main = qobject_cast<app::MainWindow *>(m_windows->mainWindows().constLast());
    QVERIFY(main);
    main->state()->setSidebarSelection(sidebar::SidebarItemType::allDocuments());
    main->state()->setSelectedDocumentIDs({});
    walk.check(main, QStringLiteral("main window, All Documents"));
    main->state()->setSidebarSelection(sidebar::SidebarItemType::tasks());
    for (const tasks::TaskViewMode mode : {tasks::TaskViewMode::list, tasks::TaskViewMode::kanban}) {
        main->tasksView()->setViewMode(mode);
        walk.check(main, QStringLiteral("main window, Tasks ") + (mode == tasks::TaskViewMode::list
                                                                       ? QStringLiteral("list")
                                                                       : QStringLiteral("board")));
    }
    main->state()->setSidebarSelection(sidebar::SidebarItemType::planner());
    walk.check(main, QStringLiteral("main window, Planner"));
    main->state()->setSidebarSelection(sidebar::SidebarItemType::trash());
    walk.check(main, QStringLiteral("main window, Trash"));

    for (const QString &id : {QStringLiteral("tasks"), QStringLiteral("planner"), QStringLiteral("community")}) {
        m_windows->openWindow(id);
        QWidget *window = m_windows->singleWindow(id);
        QVERIFY2(window, qPrintable(id));
        walk.check(window, window->windowTitle());
    }
    m_windows->openWindow(QStringLiteral("settings"));
    auto *settingsWindow = qobject_cast<settings::SettingsView *>(m_windows->singleWindow(QStringLiteral("settings")));
    QVERIFY(settingsWindow);
    for (const settings::SettingsSection section : settings::allSettingsSections()) {
        settingsWindow->setSelectedSection(section);
        walk.check(settingsWindow, QStringLiteral("Settings, ") + settings::title(section));
    }

    const QList<model::TolvuTask *> &shown = m_app->taskStore()->tasks();
    QVERIFY(!shown.isEmpty());
    tasks::TaskDetailSheet sheet(shown.constFirst(), m_app->taskStore(), m_app->documentStore(), m_app->taskReconciler(),
                                 m_app->themeManager(), nullptr, main);
    sheet.show();
    walk.check(&sheet, QStringLiteral("task detail sheet"));
    sheet.hide();
}

void ThemeContrastTest::everyWindowAndPage_keepsItsTextReadable_data()
{
    QTest::addColumn<ThemeMode>("start");
    QTest::addColumn<ThemeMode>("end");
    QTest::newRow("light") << ThemeMode::Light << ThemeMode::Light;
    QTest::newRow("dark") << ThemeMode::Dark << ThemeMode::Dark;
    QTest::newRow("light, then dark") << ThemeMode::Light << ThemeMode::Dark;
    QTest::newRow("dark, then light") << ThemeMode::Dark << ThemeMode::Light;
}

void ThemeContrastTest::everyWindowAndPage_keepsItsTextReadable()
{
    QFETCH(ThemeMode, start);
    QFETCH(ThemeMode, end);
    core::LogCapture quiet;
    seed();
    m_app->themeManager()->setMode(start);
    QMainWindow *main = m_windows->openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    drainEvents();

    // Every window and page is made in the first mode, then the mode changes under them.
    ContrastWalk before(QStringLiteral("before the switch"));
    walk(before);
    m_app->themeManager()->setMode(end);
    drainEvents();
    ContrastWalk after(QString::fromLatin1(QTest::currentDataTag()));
    walk(after);
    QVERIFY(after.checked() > 100);

    // The same windows made anew in the final mode measure the same.
    QMainWindow *fresh = m_windows->openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(fresh));
    const QList<QWidget *> open = m_windows->openWindows();
    for (QWidget *window : open) {
        if (window != fresh)
            window->close();
    }
    drainEvents();
    ContrastWalk made(QStringLiteral("made after the switch"));
    walk(made);
    QHash<QString, double> reference;
    for (const auto &[where, ratio] : made.measured())
        reference.insert(where, ratio);
    QStringList failures = after.failures();
    int compared = 0;
    for (const auto &[where, ratio] : after.measured()) {
        const auto found = reference.constFind(where);
        if (found == reference.constEnd())
            continue;
        ++compared;
        if (qAbs(ratio - *found) > 0.1 * *found)
            failures.append(QStringLiteral("%1: %2 is %3 (%4:1), made in this mode %5 (%6:1)")
                                .arg(QString::fromLatin1(QTest::currentDataTag()), where, after.colorsAt(where))
                                .arg(ratio, 0, 'f', 2)
                                .arg(made.colorsAt(where))
                                .arg(*found, 0, 'f', 2));
    }
    QVERIFY(compared > 100);
    for (const QString &failure : std::as_const(failures))
        qWarning().noquote() << failure;
    QCOMPARE(failures.size(), 0);
}

QTEST_MAIN(ThemeContrastTest)
#include "tst_themecontrast.moc"
