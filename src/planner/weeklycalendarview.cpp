/*
 * Shows one week of tasks and calendar events as a scrolling grid under a month header and a row
 * of day headings, and turns pointer work on it into changes of schedules and events. Changes of
 * the state, settings, calendar, theme or clock only mark the layout stale; the next gridLayout()
 * call gathers the inputs, computes the layout and follows the objects it shows. Drags live in two
 * optional modes that are themselves layout inputs, so a preview comes out of the same
 * computation. Edits are written through ScheduleEdits or the calendar service, and the grid
 * follows them by their signals. The service polls while at least one grid over it is held on
 * screen.
 */
#include "weeklycalendarview.h"

#include "calendarchangebanner.h"
#include "calendartaskblock.h"
#include "externaleventblock.h"
#include "googlecalendareventdetailview.h"
#include "plannersettings.h"
#include "plannerstate.h"
#include "plannertime.h"
#include "weekgridcanvas.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <core/clock.h>
#include <core/minuteticker.h>
#include <core/uuid.h>
#include <model/taskstore.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <tasks/taskcardpainter.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolvu::planner {

namespace {

constexpr int kWeekHeaderInsetX = 16;
constexpr int kWeekHeaderInsetY = 12;
constexpr int kWeekNavHeight = 28;
constexpr int kWeekNavArrowWidth = 32;
constexpr int kWeekNavDividerHeight = 14;
constexpr int kDayHeaderInsetY = 6;
constexpr int kDayHeaderCircle = 28;
// Grids on screen over one calendar service, kept on the service so that every host's grids count.
const char *const kGridPollCounterName = "plannerGridPollCounter";
// A dynamic property on the counter object: how many grids hold polling at present. holdPolling()
// adds one and releasePolling() takes one off.
const char *const kGridPollCountProperty = "shownGrids";

// Finds the counter among the service's direct children, or creates it with a count of 0. As a
// child of the service it is shared by all grids over that service and is deleted along with it.
QObject *gridPollCounter(QObject *service)
{
    auto *counter = service->findChild<QObject *>(QLatin1String(kGridPollCounterName), Qt::FindDirectChildrenOnly);
    if (!counter) {
        counter = new QObject(service);
        counter->setObjectName(QLatin1String(kGridPollCounterName));
        counter->setProperty(kGridPollCountProperty, 0);
    }
    return counter;
}


} // namespace

// The header: month title, and the capsule with previous, "Today" and next; a divider below.
class WeekNavigationHeader final : public QWidget
{
public:
    explicit WeekNavigationHeader(WeeklyCalendarView *view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PlannerGridColors colors = PlannerGridColors::of(m_view->m_services.themeManager, palette());
        QPainter painter(this);
        painter.fillRect(rect(), colors.backgroundPrimary);
        painter.setRenderHint(QPainter::Antialiasing);
        // The three buttons stand side by side without spacing, so the union of the first and the
        // last also covers "Today" between them.
        const QRect buttons = m_view->m_previousButton->geometry().united(m_view->m_nextButton->geometry());
        // Half a pixel inwards puts the one-pixel outline on pixel centres, where antialiasing
        // does not smear it over two rows.
        const QRectF capsule = QRectF(buttons).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, tasks::withAlpha(colors.textPrimary, 0.05));
        painter.strokePath(path, QPen(tasks::withAlpha(colors.borderLight, 0.9), 1));
        painter.setPen(QPen(colors.borderLight, 1));
        // The separators stand at the left edges of "Today" and "next"; the previous button begins
        // the capsule and needs none.
        for (const QToolButton *button : {m_view->m_todayButton, m_view->m_nextButton}) {
            const double x = button->geometry().left();
            const double middle = buttons.center().y() + 0.5;
            painter.drawLine(QPointF(x, middle - kWeekNavDividerHeight / 2.0),
                             QPointF(x, middle + kWeekNavDividerHeight / 2.0));
        }
        // Without antialiasing the divider fills exactly the last pixel row. The header layout's
        // bottom margin is one pixel larger to leave room for it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, height() - 1, width(), 1), colors.borderLight);
    }

private:
    WeeklyCalendarView *m_view;
};

// The row of day headers: abbreviated weekday in capitals and the day number, today in the accent.
class WeekDayHeaderRow final : public QWidget
{
public:
    explicit WeekDayHeaderRow(WeeklyCalendarView *view) : QWidget(view), m_view(view)
    {
        const QFont weekday = tasks::taskViewFont(10, QFont::Medium);
        // Two insets, the weekday text, a gap of 2, the circle and the divider. With a text height
        // of 12 that is 12 + 12 + 2 + 28 + 1 = 55. paintEvent() places its parts by the same sums,
        // so the two must change together.
        setFixedHeight(2 * kDayHeaderInsetY + QFontMetrics(weekday).height() + 2 + kDayHeaderCircle + 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PlannerGridColors colors = PlannerGridColors::of(m_view->m_services.themeManager, palette());
        QPainter painter(this);
        painter.fillRect(rect(), colors.backgroundPrimary);
        painter.setRenderHint(QPainter::Antialiasing);
        // The columns come from the same layout as the grid, which keeps the headings above their
        // days. The call may compute the layout if it is stale.
        const WeekGridLayout &layout = m_view->gridLayout();
        const QFont weekdayFont = tasks::taskViewFont(10, QFont::Medium);
        const int weekdayHeight = QFontMetrics(weekdayFont).height();
        const QLocale locale;
        for (int i = 0; i < layout.days.size(); ++i) {
            // The instant is read in the view's zone; its own zone could give the neighbouring
            // date.
            const QDate date = layout.days[i].toTimeZone(m_view->m_zone).date();
            const bool today = i == layout.todayIndex;
            const QRectF cell(layout.columnX(i), kDayHeaderInsetY, layout.dayWidth, height() - 2 * kDayHeaderInsetY);
            painter.setFont(weekdayFont);
            painter.setPen(theme::ui::readableText(today ? colors.accent : colors.textTertiary,
                                                   colors.backgroundPrimary, weekdayFont));
            painter.drawText(QRectF(cell.left(), cell.top(), cell.width(), weekdayHeight),
                             Qt::AlignHCenter | Qt::AlignVCenter, locale.toString(date, u"ddd").toUpper());
            // The circle's square is also the box in which the day number is centred, so the
            // number stands in the same place with or without the accent behind it.
            const QRectF circle(cell.center().x() - kDayHeaderCircle / 2.0, cell.top() + weekdayHeight + 2,
                                kDayHeaderCircle, kDayHeaderCircle);
            if (today) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(colors.accent);
                painter.drawEllipse(circle);
            }
            painter.setFont(tasks::taskViewFont(16, today ? QFont::Bold : QFont::Medium));
            painter.setPen(today ? theme::inkOn(colors.accent) : colors.textPrimary);
            painter.drawText(circle, Qt::AlignCenter, locale.toString(date, u"d"));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, height() - 1, width(), 1), colors.borderLight);
    }

private:
    WeeklyCalendarView *m_view;
};


// The order matters here: the week is settled before the state's signals are connected, the canvas
// exists before the first layout is asked for, and the motions come last because they need the
// canvas. Polling does not begin here but in showEvent().
WeeklyCalendarView::WeeklyCalendarView(PlannerState *state, const PlannerServices &services, QWidget *parent)
    : QWidget(parent),
      m_state(state),
      m_services(services),
      m_settings(new PlannerSettings(services.settings, this)),
      m_calendar(services.calendarService),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("WeeklyCalendarView"));
    // A valid week in the shared state is kept. Only an unset one becomes the current week, before
    // weekStartChanged is connected, so that this does not run the view's own slot.
    if (!m_state->weekStart().isValid())
        m_state->setWeekStart(startOfWeek(core::Clock::currentTime(), m_settings->weekStartsOn(), m_zone));

    auto *header = new WeekNavigationHeader(this);
    m_header = header;
    // A long month name gives way to the week navigation in a narrow column.
    m_monthLabel = new theme::ui::ElidedLabel(QString(), header);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setFont(tasks::taskViewFont(24, QFont::Bold));
    auto makeButton = [&](const QString &name) {
        auto *button = new QToolButton(header);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(kWeekNavHeight);
        // No background of their own: the header paints the capsule behind the buttons and it has
        // to show through.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        return button;
    };
    m_previousButton = makeButton(QStringLiteral("previousWeekButton"));
    m_previousButton->setFixedWidth(kWeekNavArrowWidth);
    m_previousButton->setToolTip(QStringLiteral("Previous Week"));
    m_todayButton = makeButton(QStringLiteral("todayButton"));
    m_todayButton->setText(QStringLiteral("Today"));
    m_todayButton->setFont(tasks::taskViewFont(12, QFont::Medium));
    // The width is fixed from the text in the button's own font plus 24 pixels of room, so the
    // font has to be set before this.
    m_todayButton->setFixedWidth(QFontMetrics(m_todayButton->font()).horizontalAdvance(m_todayButton->text()) + 24);
    m_nextButton = makeButton(QStringLiteral("nextWeekButton"));
    m_nextButton->setFixedWidth(kWeekNavArrowWidth);
    m_nextButton->setToolTip(QStringLiteral("Next Week"));
    connect(m_previousButton, &QToolButton::clicked, this, [this] { navigateWeek(-1); });
    connect(m_nextButton, &QToolButton::clicked, this, [this] { navigateWeek(1); });
    connect(m_todayButton, &QToolButton::clicked, this, &WeeklyCalendarView::goToToday);

    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(kWeekHeaderInsetX, kWeekHeaderInsetY, kWeekHeaderInsetX, kWeekHeaderInsetY + 1);
    headerLayout->addWidget(m_monthLabel);
    headerLayout->addStretch(1);
    auto *navigation = new QHBoxLayout;
    navigation->setSpacing(0);
    navigation->addWidget(m_previousButton);
    navigation->addWidget(m_todayButton);
    navigation->addWidget(m_nextButton);
    headerLayout->addLayout(navigation);

    m_dayHeader = new WeekDayHeaderRow(this);
    m_dayHeader->setObjectName(QStringLiteral("dayHeaderRow"));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("gridScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas takes the viewport's width, while its fixed height makes the area scroll
    // vertically. Column widths therefore follow the size of the view.
    m_scrollArea->setWidgetResizable(true);
    m_canvas = new WeekGridCanvas(this);
    m_scrollArea->setWidget(m_canvas);
    // The viewport's Show and Resize events tell when the first scroll position can be set; see
    // eventFilter().
    m_scrollArea->viewport()->installEventFilter(this);

    // Says why a change of an event did not reach the calendar.
    auto *changeBanner = new CalendarChangeBanner(m_calendar, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(changeBanner);
    column->addWidget(m_header);
    column->addWidget(m_dayHeader);
    column->addWidget(m_scrollArea, 1);

    connect(m_state, &PlannerState::weekStartChanged, this, &WeeklyCalendarView::weekStartChanged);
    // The index must be emptied first: it may hold tasks that have left the list, and
    // cancelDragsOfGoneBlocks() can compute a new layout right away, which would look them up
    // there.
    connect(m_state, &PlannerState::tasksChanged, this, [this] {
        m_taskIndex.clear();
        invalidate();
        cancelDragsOfGoneBlocks();
    });
    // Invalidate before cancelling, otherwise the check for gone blocks would read the old layout
    // and find them still present.
    connect(m_state, &PlannerState::schedulesChanged, this, [this] {
        invalidate();
        cancelDragsOfGoneBlocks();
    });
    connect(m_state, &PlannerState::statusesChanged, this, &WeeklyCalendarView::invalidate);
    connect(m_settings, &PlannerSettings::changed, this, &WeeklyCalendarView::settingsChanged);
    if (m_calendar)
        connect(m_calendar, &calendar::GoogleCalendarServiceInterface::eventsChanged, this, [this] {
            invalidate();
            cancelDragsOfGoneBlocks();
        });
    // The block menu's commands.
    connect(this, &WeeklyCalendarView::removeScheduleRequested, this, [this](model::TaskSchedule *schedule) {
        if (schedule)
            removeFromCalendar(schedule->id());
    });
    connect(this, &WeeklyCalendarView::durationChangeRequested, this,
            [this](model::TaskSchedule *schedule, double seconds) {
                if (schedule)
                    changeDuration(schedule->id(), seconds);
            });
    // The label's palette, the button's style sheet and the icons have colours baked in, so a
    // repaint alone would not recolour them; updateHeader() sets them again.
    if (theme::ThemeManager *themeManager = m_services.themeManager) {
        for (auto signal : {&theme::ThemeManager::tokensChanged, &theme::ThemeManager::useSystemAccentChanged,
                            &theme::ThemeManager::customAccentColorChanged}) {
            connect(themeManager, signal, this, [this] {
                updateHeader();
                invalidate();
            });
        }
    }
    // The marker and today's column follow the clock.
    m_ticker = new core::MinuteTicker(this);
    connect(m_ticker, &core::MinuteTicker::datesChanged, this, &WeeklyCalendarView::invalidate);

    // The first height comes from a computed layout; later ones are worked out in invalidate()
    // without computing one.
    m_canvas->setFixedHeight(int(std::ceil(gridLayout().gridHeight)));
    updateHeader();

    m_weekMotion = new theme::ui::Motion(m_canvas, QStringLiteral("weekChange"));
    m_appearMotion = new theme::ui::Motion(m_canvas, QStringLiteral("blockAppear"));
    m_removeMotion = new theme::ui::Motion(m_canvas, QStringLiteral("blockRemove"));
    m_previewMotion = new theme::ui::Motion(m_canvas, QStringLiteral("dropPreview"));
}

// Gives up the polling hold in case the view goes without having been hidden, then cuts the
// connections to schedules and tasks, so that no later write reaches invalidate() while the
// members are being destroyed.
WeeklyCalendarView::~WeeklyCalendarView()
{
    releasePolling();
    for (const QMetaObject::Connection &connection : std::as_const(m_objectConnections))
        disconnect(connection);
}

// The zone decides on which day and at which hour an instant lies, so the whole layout has to be
// computed again. The week start in the state stays as it is.
void WeeklyCalendarView::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    invalidate();
}

QWidget *WeeklyCalendarView::gridCanvas() const
{
    return m_canvas;
}

bool WeeklyCalendarView::isAnimating() const
{
    return m_weekMotion->isRunning() || m_appearMotion->isRunning() || m_removeMotion->isRunning()
        || m_previewMotion->isRunning();
}

QString WeeklyCalendarView::hoveredBlockKey() const
{
    return static_cast<const WeekGridCanvas *>(m_canvas)->hoveredKey();
}

// Gathers everything the layout depends on at this moment. Whatever is added here also needs a
// path to invalidate(), or the kept layout will not notice its changes.
WeekGridInput WeeklyCalendarView::gridInput() const
{
    WeekGridInput input;
    input.weekStart = m_state->weekStart();
    input.zone = m_zone;
    input.now = core::Clock::currentTime();
    input.startHour = m_settings->startHour();
    input.endHour = m_settings->endHour();
    input.slotHeight = m_settings->slotHeight();
    input.hideWeekends = m_settings->hideWeekends();
    // The canvas width counts because blocks are drawn and hit in canvas coordinates; the view's
    // own width stands in until there is a canvas.
    input.width = m_canvas ? m_canvas->width() : width();
    input.tasks = m_state->tasks();
    // Passed by address so that lookups made by one layout serve the next ones, until tasksChanged
    // empties the index.
    input.taskIndex = &m_taskIndex;
    input.schedules = m_state->schedules();
    if (const model::TaskStore *store = m_services.taskStore) {
        // While the copies are the store's lists, its order and id index answer for them.
        input.scheduleInstants = store->scheduleInstantsOf(input.schedules);
        // The lambda holds its own copy of the task list, so the store is asked about exactly the
        // list this input carries.
        input.findTask = [store, tasks = input.tasks](const QUuid &id) { return store->listedTaskWithId(tasks, id); };
    }
    // Without a service the events stay unset, which means no event layer; an empty list would
    // mean a layer without events.
    if (m_calendar)
        input.events = m_calendar->events();
    input.activeDrag = m_activeDrag;
    input.activeExternalDrag = m_activeExternalDrag;
    return input;
}

// Computes on demand and keeps the result until invalidate(). The reference, and each item pointer
// taken from it, refers to m_layout and must not be used after a later call has recomputed it;
// callers that write to the model in between copy what they need first.
const WeekGridLayout &WeeklyCalendarView::gridLayout() const
{
    if (!m_layoutValid) {
        m_layout = WeekGridLayout::compute(gridInput());
        m_layoutValid = true;
        followDisplayedObjects();
    }
    return m_layout;
}

// Runs after each new layout and replaces the former connections as a whole; without the
// disconnecting they would pile up with every recomputation and keep following objects no longer
// shown.
void WeeklyCalendarView::followDisplayedObjects() const
{
    // The drawn blocks follow writes to their schedule and task; other changes come as list changes.
    for (const QMetaObject::Connection &connection : std::as_const(m_objectConnections))
        disconnect(connection);
    m_objectConnections.clear();
    // The layout is computed inside a const getter, but the receiver of a connection has to be
    // non-const.
    auto *self = const_cast<WeeklyCalendarView *>(this);
    // A task with three blocks in the week gets three connections here. One write then calls
    // invalidate() three times, which costs little, since that only marks the layout stale and the
    // repaints are merged.
    for (const WeekGridItem &item : m_layout.items) {
        if (item.schedule)
            m_objectConnections.append(connect(item.schedule->notifier(),
                                               &model::ModelNotifier::propertyChanged, self,
                                               &WeeklyCalendarView::invalidate));
        if (item.task)
            m_objectConnections.append(connect(item.task->notifier(), &model::ModelNotifier::propertyChanged,
                                               self, &WeeklyCalendarView::invalidate));
    }
}

// Marks the layout stale, drops the canvas's kept picture of the week and asks for repaints, but
// computes nothing itself. Many changes in a row thus lead to a single new layout, at the next
// gridLayout() call. The null checks allow calls before the constructor has made the children.
void WeeklyCalendarView::invalidate()
{
    m_layoutValid = false;
    if (m_canvas) {
        static_cast<WeekGridCanvas *>(m_canvas)->m_weekFrame = QPixmap();
        // Taken from the settings rather than from gridLayout(), which would compute the layout at
        // once. Rounded up so that the last slot is not cut: 49 slots of 12.5 give 612.5, hence
        // 613 pixels.
        const int height = int(std::ceil(gridSlotCount(m_settings->startHour(), m_settings->endHour())
                                         * m_settings->slotHeight()));
        // Setting the height again could start layout work in the scroll area for nothing. The
        // minimum is compared too, since a matching height alone does not show that it has been
        // fixed.
        if (m_canvas->height() != height || m_canvas->minimumHeight() != height)
            m_canvas->setFixedHeight(height);
        m_canvas->update();
    }
    if (m_dayHeader)
        m_dayHeader->update();
    if (m_header)
        m_header->update();
}

void WeeklyCalendarView::updateHeader()
{
    const PlannerGridColors colors = PlannerGridColors::of(m_services.themeManager, palette());
    // The month is that of the week's first day: a week that starts on 29 January is headed
    // January, though most of its days lie in February.
    const QDate month = m_state->weekStart().toTimeZone(m_zone).date();
    m_monthLabel->setText(QLocale().toString(month, u"MMMM"));
    QPalette labelPalette = m_monthLabel->palette();
    labelPalette.setColor(QPalette::WindowText, colors.textPrimary);
    m_monthLabel->setPalette(labelPalette);
    // HexArgb keeps the colour's alpha in the style sheet; the short form would lose it.
    m_todayButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                     .arg(colors.textPrimary.name(QColor::HexArgb)));
    const QSize arrow(11, 11);
    m_previousButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("chevron.left"), colors.textSecondary));
    m_previousButton->setIconSize(arrow);
    m_nextButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("chevron.right"), colors.textSecondary));
    m_nextButton->setIconSize(arrow);
}

// Reacts to the state, whoever changed the week, so changeWeek() does not have to do these steps
// itself. The drags are checked after the invalidation, against the blocks of the new week.
void WeeklyCalendarView::weekStartChanged()
{
    invalidate();
    cancelDragsOfGoneBlocks();
    updateHeader();
    if (m_calendar)
        m_calendar->loadWeek(m_state->weekStart());
}

void WeeklyCalendarView::settingsChanged(const QString &key)
{
    // With a new first weekday the shown week is moved to the start that contains its present
    // first day. The invalidation below is still needed for the other keys, and when changeWeek()
    // finds the same start and returns.
    if (key == PlannerSettings::weekStartsOnKey())
        changeWeek(startOfWeek(m_state->weekStart(), m_settings->weekStartsOn(), m_zone));
    invalidate();
}

// Negative numbers go back. The step is counted from the week in the state, not from today.
void WeeklyCalendarView::navigateWeek(int weeks)
{
    changeWeek(addWeeks(m_state->weekStart(), weeks, m_zone));
}

void WeeklyCalendarView::goToToday()
{
    changeWeek(startOfWeek(core::Clock::currentTime(), m_settings->weekStartsOn(), m_zone));
}

// Moves the state to another week and, if motions are to be shown, fades between the old week's
// picture and the new grid. The picture has to be taken before setWeekStart(), because afterwards
// the canvas draws the new week.
void WeeklyCalendarView::changeWeek(const QDateTime &weekStart)
{
    const QDateTime from = m_state->weekStart();
    if (weekStart == from)
        return;
    // The old week's picture, taken only when it will be shown.
    QPixmap ghost;
    QPoint at;
    // Only the visible part is pictured, and its corner is remembered, since the picture is placed
    // in canvas coordinates. The frame already shown is preferred; grabbing the widget is the
    // fallback when there is none.
    if (m_weekMotion->willAnimate()) {
        const auto *canvas = static_cast<const WeekGridCanvas *>(m_canvas);
        const QRect visible = canvas->visibleArea();
        if (!visible.isEmpty()) {
            at = visible.topLeft();
            ghost = canvas->shownFrame(visible);
            if (ghost.isNull())
                ghost = m_canvas->grab(visible);
        }
    }
    m_state->setWeekStart(weekStart);
    // No picture was taken, so a transition still running from an earlier change is ended instead
    // of playing on over this week.
    if (ghost.isNull()) {
        m_weekMotion->finish();
        return;
    }
    m_weekGhost = ghost;
    m_weekGhostAt = at;
    // -1 when going to an earlier week, 1 when going to a later one; equal weeks have returned
    // above.
    m_weekDirection = weekStart < from ? -1 : 1;
    m_weekMotion->start(
        theme::ui::AnimationCurve::easeInOut(0.2),
        [this](double progress) {
            m_weekProgress = progress;
            m_canvas->update();
        },
        [this] {
            m_weekGhost = QPixmap();
            m_canvas->update();
        });
}

// The drag is a layout input, since it yields the preview and the blocks' drag modes, so each
// change invalidates. An equal value returns early and keeps the layout.
void WeeklyCalendarView::setActiveDrag(const std::optional<CalendarDragMode> &drag)
{
    if (drag == m_activeDrag)
        return;
    m_activeDrag = drag;
    invalidate();
}

void WeeklyCalendarView::setActiveExternalDrag(const std::optional<ExternalEventDragMode> &drag)
{
    if (drag == m_activeExternalDrag)
        return;
    m_activeExternalDrag = drag;
    invalidate();
}

// Closes the sheet along with the selection. The selection and m_eventSheet are both cleared
// before reject(), because that emits finished at once: the sheet's handler then sees that it is
// no longer the current sheet and does not come back here.
void WeeklyCalendarView::clearSelectedExternalEvent()
{
    if (!m_selectedEvent)
        return;
    m_selectedEvent.reset();
    emit selectedExternalEventChanged();
    if (GoogleCalendarEventDetailView *sheet = std::exchange(m_eventSheet, nullptr))
        sheet->reject();
}

void WeeklyCalendarView::presentEventSheet()
{
    // One sheet, keyed by the event: another event's sheet closes first (and saves).
    if (GoogleCalendarEventDetailView *previous = std::exchange(m_eventSheet, nullptr))
        previous->reject();
    if (!m_selectedEvent)
        return;
    // The sheet works on the selected event's copy and belongs to the window, not to the grid.
    auto *sheet = new GoogleCalendarEventDetailView(*m_selectedEvent, m_services.themeManager, m_calendar.data(),
                                                    m_services.openUrl, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet that was replaced or closed by code is no longer m_eventSheet and is ignored. Only
    // one the user closes clears the selection.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_eventSheet != sheet)
            return;
        m_eventSheet = nullptr;
        clearSelectedExternalEvent();
    });
    m_eventSheet = sheet;
    // open() returns at once; the result arrives through finished.
    sheet->open();
}

// A task block selects its task in the shared state, an event block opens the event's sheet. Other
// kinds of item do nothing.
void WeeklyCalendarView::tapBlock(const WeekGridItem &item)
{
    if (item.kind == WeekGridItem::Kind::TaskBlock && item.task) {
        m_state->setSelectedTask(item.task);
    } else if (item.kind == WeekGridItem::Kind::EventBlock && m_calendar) {
        const QList<calendar::GoogleCalendarEvent> events = m_calendar->events();
        // The index was set when the layout was computed, while the list is read now and may have
        // become shorter.
        if (item.eventIndex >= 0 && item.eventIndex < events.size()) {
            m_selectedEvent = events[item.eventIndex];
            emit selectedExternalEventChanged();
            presentEventSheet();
        }
    }
}

// Returns null unless the key names a task block with a schedule in the present layout. The menu
// belongs to the given parent, or to the view without one, and the caller shows it and sees to its
// deletion.
QMenu *WeeklyCalendarView::createBlockMenu(const QString &key, QWidget *parent)
{
    const WeekGridItem *item = gridLayout().item(key);
    if (!item || item->kind != WeekGridItem::Kind::TaskBlock || !item->schedule)
        return nullptr;
    CalendarTaskBlock block;
    block.task = item->task;
    block.schedule = item->schedule;
    // The menu can outlive both the layout item and the schedule. The commands therefore hold a
    // ModelPointer and test it when they are chosen, and they do not capture the item.
    const tolvu::model::ModelPointer<model::TaskSchedule> schedule = item->schedule;
    block.onRemove = [this, schedule] {
        if (schedule)
            emit removeScheduleRequested(schedule);
    };
    block.onDurationChange = [this, schedule](double seconds) {
        if (schedule)
            emit durationChangeRequested(schedule, seconds);
    };
    auto *menu = new QMenu(parent ? parent : this);
    menu->setObjectName(QStringLiteral("calendarTaskBlockMenu"));
    block.populateMenu(menu);
    return menu;
}

// popup() does not wait for a choice, so the menu is set to delete itself when it closes.
void WeeklyCalendarView::contextMenuForBlock(const WeekGridItem &item, const QPoint &globalPos)
{
    QMenu *menu = createBlockMenu(item.key, m_canvas);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// The event behind an event block, as a copy. Empty for other kinds, without a service, and when
// the index no longer fits the present list.
std::optional<calendar::GoogleCalendarEvent> WeeklyCalendarView::eventOfItem(const WeekGridItem &item) const
{
    if (item.kind != WeekGridItem::Kind::EventBlock || !m_calendar)
        return std::nullopt;
    const QList<calendar::GoogleCalendarEvent> events = m_calendar->events();
    if (item.eventIndex < 0 || item.eventIndex >= events.size())
        return std::nullopt;
    return events[item.eventIndex];
}

// Opens only valid http and https links; a mailto: or file: address is ignored. The host's openUrl
// takes precedence over the desktop's handler.
void WeeklyCalendarView::openEventLink(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    if (m_services.openUrl)
        m_services.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

// Null when the key names no event block. An event without a web link gives a menu without
// actions, so callers should expect an empty one.
QMenu *WeeklyCalendarView::createEventMenu(const QString &key, QWidget *parent)
{
    const WeekGridItem *item = gridLayout().item(key);
    const std::optional<calendar::GoogleCalendarEvent> shown = item ? eventOfItem(*item) : std::nullopt;
    if (!shown)
        return nullptr;
    auto *menu = new QMenu(parent ? parent : this);
    menu->setObjectName(QStringLiteral("externalEventBlockMenu"));
    if (const std::optional<QUrl> link = ExternalEventBlock::webLink(*shown)) {
        const QUrl url = *link;
        // The menu is the action's context object, so the connection ends with it; the link is
        // captured by value because the event is a local copy.
        menu->addAction(QStringLiteral("Open in Google Calendar"), menu, [this, url] { openEventLink(url); });
    }
    return menu;
}

// Built afresh for each edit, so that it works with the start hour and zone in force at that
// moment. The service is taken from m_calendar, the pointer the rest of the view tests for null,
// rather than from the copy in m_services.
ScheduleEdits WeeklyCalendarView::edits() const
{
    PlannerServices services = m_services;
    services.calendarService = m_calendar.data();
    return ScheduleEdits(m_state, services, m_settings->startHour(), m_zone);
}

// Brings the drop columns in line with the present layout, one for each displayed day. The
// existing objects are updated rather than replaced, so a highlighted slot survives as long as its
// column still shows the same day.
void WeeklyCalendarView::syncDropColumns() const
{
    const WeekGridLayout &layout = gridLayout();
    m_dropColumns.resize(layout.days.size());
    auto *self = const_cast<WeeklyCalendarView *>(this);
    for (int i = 0; i < layout.days.size(); ++i) {
        DayColumnSlots &column = m_dropColumns[i];
        if (column.day != layout.days[i])
            column.clearTargeted();
        column.day = layout.days[i];
        column.slotCount = layout.slotCount;
        column.slotHeight = m_settings->slotHeight();
        column.isToday = i == layout.todayIndex;
        column.draggingTask = m_state->draggingTask();
        // Captures the column's index, not its date; handleExternalDrop() looks the day up in the
        // layout at the time of the drop.
        column.onExternalDrop = [self, i](const QUuid &taskId, int startSlot) {
            self->handleExternalDrop(i, taskId, startSlot);
        };
    }
}

const QList<DayColumnSlots> &WeeklyCalendarView::dropColumns() const
{
    syncDropColumns();
    return m_dropColumns;
}

// The day column and slot under a point of the canvas, or nothing outside the cells. With a column
// width of 100 and slots of 16, the point (270, 40) gives (270 - 56) / 100 = 2.14 and 40 / 16 =
// 2.5, hence column 2 and slot 2.
std::optional<std::pair<int, int>> WeeklyCalendarView::dropCellAt(const QPointF &point) const
{
    const WeekGridLayout &layout = gridLayout();
    const double slotHeight = m_settings->slotHeight();
    if (layout.days.isEmpty() || layout.dayWidth <= 0 || slotHeight <= 0)
        return std::nullopt;
    // Rounded down, not cut off: x = 50 lies in the gutter and gives -0.06, which must become -1
    // and be refused, where a plain cast would make it column 0.
    const double column = std::floor((point.x() - kGridGutterWidth) / layout.dayWidth);
    const double slot = std::floor(point.y() / slotHeight);
    // Compared as doubles before the cast, so values too large for an int are refused. The negated
    // form also refuses NaN, for which each comparison is false.
    if (!(column >= 0 && column < layout.days.size() && slot >= 0 && slot < layout.slotCount))
        return std::nullopt;
    return std::pair(int(column), int(slot));
}

// The rectangle of the first column that has a preview. The columns are not synced here, so their
// number can differ from the layout's days and the loop is bounded by both.
std::optional<QRectF> WeeklyCalendarView::dropPreviewRect() const
{
    const WeekGridLayout &layout = gridLayout();
    for (int i = 0; i < m_dropColumns.size() && i < layout.days.size(); ++i) {
        if (const std::optional<QRectF> rect = m_dropColumns[i].previewRect(layout.columnX(i), layout.dayWidth))
            return rect;
    }
    return std::nullopt;
}

// Call it after the columns have changed, with the rectangle read before the change. Either side
// may be empty: then the preview appears or goes instead of moving. Equal rectangles start
// nothing.
void WeeklyCalendarView::animateDropPreview(const std::optional<QRectF> &before)
{
    const std::optional<QRectF> after = dropPreviewRect();
    if (before == after)
        return;
    m_previewFrom = before;
    m_previewTo = after;
    m_previewMotion->start(theme::ui::AnimationCurve::easeOut(0.15), [this](double progress) {
        m_previewProgress = progress;
        if (m_canvas)
            m_canvas->update();
    });
}

void WeeklyCalendarView::dropTargetMoved(const QPointF &point)
{
    syncDropColumns();
    const std::optional<std::pair<int, int>> cell = dropCellAt(point);
    // Pointer moves within one cell end here, without a repaint or a restarted motion.
    if (cell == m_dropCell)
        return;
    const std::optional<QRectF> before = dropPreviewRect();
    // The cell left, then the cell entered: the columns keep whichever was entered last.
    if (m_dropCell && m_dropCell->first < m_dropColumns.size())
        m_dropColumns[m_dropCell->first].targeted(m_dropCell->second, false);
    if (cell)
        m_dropColumns[cell->first].targeted(cell->second, true);
    m_dropCell = cell;
    m_canvas->update();
    animateDropPreview(before);
}

// Clears the highlight in each column, not just the one under the pointer. The old rectangle is
// read before the clearing, as the start of the motion; a repaint follows only if a slot was
// highlighted.
void WeeklyCalendarView::dropTargetLeft()
{
    m_dropCell.reset();
    const std::optional<QRectF> before = dropPreviewRect();
    bool any = false;
    for (DayColumnSlots &column : m_dropColumns) {
        any = any || column.externalTargetedSlot();
        column.clearTargeted();
    }
    if (any && m_canvas) {
        m_canvas->update();
        animateDropPreview(before);
    }
}

// Hands a dropped task to the column under the point, whose onExternalDrop leads back to
// handleExternalDrop(). Returns whether the column took it; outside the cells the answer is false.
bool WeeklyCalendarView::dropPayload(const QMimeData *data, const QPointF &point)
{
    syncDropColumns();
    bool accepted = false;
    if (const std::optional<std::pair<int, int>> cell = dropCellAt(point)) {
        // Stays empty when the data carries no task, and the column decides what to do with an
        // empty list.
        QList<model::TolvuTaskDragItem> items;
        if (const std::optional<model::TolvuTaskDragItem> item = taskPayloadOf(data))
            items.append(*item);
        // A copy: the drop may change the columns.
        DayColumnSlots column = m_dropColumns[cell->first];
        accepted = column.handleDrop(items, cell->second);
    }
    // Accepted or refused, the highlight goes.
    dropTargetLeft();
    return accepted;
}

void WeeklyCalendarView::handleExternalDrop(int dayIndex, const QUuid &taskId, int startSlot)
{
    // A copy, because scheduling the task can make the layout stale and have it computed again
    // while the day is still in use.
    const QList<QDateTime> days = gridLayout().days;
    if (dayIndex < 0 || dayIndex >= days.size())
        return;
    // The payload brings only an id, so the task is looked up among the present ones. If it has
    // gone in the meantime, nothing happens.
    for (model::TolvuTask *task : m_state->tasks()) {
        if (task && task->id() == taskId) {
            scheduleTaskAtSlot(task, days[dayIndex], startSlot);
            return;
        }
    }
}

// Writes the schedule first and starts the fade only if one came back. The appearing block is
// remembered by its layout key, which stays the same when the layout is recomputed, as an item
// pointer would not.
void WeeklyCalendarView::scheduleTaskAtSlot(model::TolvuTask *task, const QDateTime &day, int slot)
{
    const model::TaskSchedule *schedule = edits().scheduleTaskAtSlot(task, day, slot);
    if (!schedule)
        return;
    // The block is in the grid already; it fades in where it landed.
    m_appearingKey = QStringLiteral("task-") + core::uuidText(schedule->id());
    m_appearMotion->start(
        theme::ui::AnimationCurve::easeInOut(0.2),
        [this](double progress) {
            m_appearProgress = progress;
            m_canvas->update();
        },
        [this] { m_appearingKey.clear(); });
}

// Only writes the change. The layout becomes stale through the signals connected in the
// constructor and in followDisplayedObjects().
void WeeklyCalendarView::moveSchedule(const QUuid &scheduleId, const QDateTime &day, int slot)
{
    edits().moveSchedule(scheduleId, day, slot);
}

void WeeklyCalendarView::changeDuration(const QUuid &scheduleId, double seconds)
{
    edits().changeDuration(scheduleId, seconds);
}

// Pictures the block, removes the schedule, then fades the picture. The order is fixed: once the
// schedule is gone, the layout has no item left to draw.
void WeeklyCalendarView::removeFromCalendar(const QUuid &scheduleId)
{
    // The block's picture, faded out where it stood after the schedule is gone.
    QPixmap ghost;
    QPointF at;
    if (m_removeMotion->willAnimate()) {
        if (const WeekGridItem *item = gridLayout().item(QStringLiteral("task-") + core::uuidText(scheduleId))) {
            ghost = static_cast<const WeekGridCanvas *>(m_canvas)->renderBlock(*item);
            at = item->rect.topLeft();
        }
    }
    edits().removeFromCalendar(scheduleId);
    // No picture means no motion or no such block in this week; a fade left over from an earlier
    // removal is then ended.
    if (ghost.isNull()) {
        m_removeMotion->finish();
    } else {
        m_removedGhost = ghost;
        m_removedAt = at;
        m_removeMotion->start(
            theme::ui::AnimationCurve::easeInOut(0.2),
            [this](double progress) {
                m_removeProgress = progress;
                m_canvas->update();
            },
            [this] {
                m_removedGhost = QPixmap();
                m_canvas->update();
            });
    }
}

// The measures the drag functions calculate with, taken from the present layout and settings at
// each step, so a change of size during a drag is followed.
GridDragMetrics WeeklyCalendarView::dragMetrics() const
{
    const WeekGridLayout &layout = gridLayout();
    return {m_settings->slotHeight(), layout.slotCount, int(layout.days.size()), layout.dayWidth};
}

void WeeklyCalendarView::taskDragChanged(const TaskBlockGrab &grab, const QPointF &start, const QPointF &location)
{
    // The qualifier is needed: inside the class the plain name would find this member instead of
    // the free function. The present mode goes in as well, so a running drag is carried on,
    // whereas an event drag is worked out from the grab and the two points alone.
    setActiveDrag(planner::taskDragChanged(m_activeDrag, grab, start, location, dragMetrics()));
}

// Commits the drag, if it changed something, and ends it. A resize writes a new duration, a move a
// new day and slot.
void WeeklyCalendarView::taskDragEnded()
{
    if (!m_activeDrag)
        return;
    // A copy, since the edit below can lead to cancelDragsOfGoneBlocks() and so clear m_activeDrag
    // while it is still being read.
    const CalendarDragMode drag = *m_activeDrag;
    if (const CalendarDragMode::Resizing *resizing = drag.resizing()) {
        // From 2 slots to 3 the new duration is 3 * kSlotSeconds. Back at the starting size
        // nothing is written, so a duration that is no whole number of slots is not rounded by a
        // mere touch.
        if (resizing->currentSlots != resizing->baseSlots)
            changeDuration(resizing->scheduleId, double(resizing->currentSlots) * kSlotSeconds);
    } else if (const CalendarDragMode::Moving *moving = drag.moving()) {
        const QList<QDateTime> days = gridLayout().days;
        const int newSlot = movedTaskSlot(moving->currentY, moving->slotCount, dragMetrics());
        const model::TaskSchedule *schedule = nullptr;
        // The drag knows only the id. The schedule is looked up again because it may have been
        // removed or changed since the drag began.
        for (const model::TaskSchedule *each : m_state->schedules()) {
            if (each && each->id() == moving->scheduleId) {
                schedule = each;
                break;
            }
        }
        if (schedule && !days.isEmpty()) {
            const QDateTime start = schedule->scheduledDate();
            const int presentSlot = blockTopSlot(fractionalHour(start, m_zone), m_settings->startHour());
            // The target is compared with where the schedule lies now, not where it was grabbed.
            // The original column serves only if its day is not among those displayed.
            int presentColumn = moving->originalDayIndex;
            for (int i = 0; i < days.size(); ++i) {
                if (isSameDay(days[i], start, m_zone)) {
                    presentColumn = i;
                    break;
                }
            }
            if (newSlot != presentSlot || moving->currentDayIndex != presentColumn) {
                // The column is held within the displayed days: with 5 days, an index of 5 becomes
                // 4 and -1 becomes 0.
                const QDateTime day = days[std::clamp(moving->currentDayIndex, 0, int(days.size()) - 1)];
                moveSchedule(moving->scheduleId, day, newSlot);
            }
        }
    }
    setActiveDrag(std::nullopt);
}

void WeeklyCalendarView::eventDragChanged(const EventBlockGrab &grab, const QPointF &start, const QPointF &location)
{
    setActiveExternalDrag(planner::eventDragChanged(grab, start, location, dragMetrics()));
}

// Looks the event up by id in the present list and sends its new times to the service. If the
// event has gone, or eventDragCommit() gives no result, nothing is sent; the drag ends either way.
void WeeklyCalendarView::eventDragEnded()
{
    if (!m_activeExternalDrag)
        return;
    const ExternalEventDragMode drag = *m_activeExternalDrag;
    if (m_calendar) {
        // The service may change its events during updateExternalEvent(), so the loop runs over a
        // copy, and it stops at the first match.
        const QList<calendar::GoogleCalendarEvent> events = m_calendar->events();
        for (const calendar::GoogleCalendarEvent &event : events) {
            if (event.id != drag.eventId())
                continue;
            if (const std::optional<EventDragCommit> commit = eventDragCommit(
                    drag, event, gridLayout().days, dragMetrics(), m_settings->startHour(), m_zone))
                m_calendar->updateExternalEvent(event.id, commit->start, commit->end);
            break;
        }
    }
    setActiveExternalDrag(std::nullopt);
}

// Drops the canvas's press and both drag modes without committing anything. Changes are written
// only by the two functions that end a drag.
void WeeklyCalendarView::cancelBlockDrags()
{
    static_cast<WeekGridCanvas *>(m_canvas)->cancelPress();
    setActiveDrag(std::nullopt);
    setActiveExternalDrag(std::nullopt);
}

// Must be called after invalidate(), since it asks the new layout whether the pressed or dragged
// blocks still exist. One missing block cancels every press and drag.
void WeeklyCalendarView::cancelDragsOfGoneBlocks()
{
    auto *canvas = static_cast<WeekGridCanvas *>(m_canvas);
    // Keys are put together just as the layout does it, a prefix and the id; a different spelling
    // would make each drag look gone.
    QStringList keys;
    if (!canvas->pressedKey().isEmpty())
        keys.append(canvas->pressedKey());
    if (m_activeDrag)
        keys.append(QStringLiteral("task-") + core::uuidText(m_activeDrag->scheduleId()));
    if (m_activeExternalDrag)
        keys.append(QStringLiteral("event-") + m_activeExternalDrag->eventId());
    // Without a press or drag it returns before gridLayout(), so ordinary changes do not compute a
    // layout here.
    if (keys.isEmpty())
        return;
    const WeekGridLayout &layout = gridLayout();
    for (const QString &key : std::as_const(keys)) {
        if (!layout.item(key)) {
            cancelBlockDrags();
            return;
        }
    }
}

// Counts this grid once, however often it is called, because m_holdsPolling remembers the hold.
// Polling is started with this grid's week even if another grid already holds it.
void WeeklyCalendarView::holdPolling()
{
    if (m_holdsPolling || !m_calendar)
        return;
    m_holdsPolling = true;
    QObject *counter = gridPollCounter(m_calendar);
    counter->setProperty(kGridPollCountProperty, counter->property(kGridPollCountProperty).toInt() + 1);
    m_calendar->startPolling(m_state->weekStart());
}

// The counterpart of holdPolling(), harmless to call without a hold, as hideEvent() and the
// destructor may both do so. The flag is cleared even when the service has gone.
void WeeklyCalendarView::releasePolling()
{
    if (!m_holdsPolling)
        return;
    m_holdsPolling = false;
    if (!m_calendar)
        return;
    // Polling stops only when no grid over the service is on screen.
    QObject *counter = gridPollCounter(m_calendar);
    // With two grids shown the count goes from 2 to 1 and polling continues; the second release
    // brings it to 0 and stops it.
    const int shown = std::max(0, counter->property(kGridPollCountProperty).toInt() - 1);
    counter->setProperty(kGridPollCountProperty, shown);
    if (shown == 0)
        m_calendar->stopPolling();
}

// The layout is invalidated because the present time has moved on while the grid was hidden.
void WeeklyCalendarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    holdPolling();
    invalidate();
}

void WeeklyCalendarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden grid has lost the pointer.
    cancelBlockDrags();
    // A drag from outside may not report leaving a hidden grid, so its highlight is cleared here.
    dropTargetLeft();
    // A minimised window still shows its grid.
    if (!event->spontaneous())
        releasePolling();
}

void WeeklyCalendarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // Palette and font events can arrive while the constructor is still running; without the
        // label the header has nothing to update yet.
        if (m_monthLabel)
            updateHeader();
        invalidate();
    }
}

void WeeklyCalendarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlannerGridColors::of(m_services.themeManager, palette()).backgroundPrimary);
}

// Only watches: the event goes on to the base class and from there to the viewport as usual.
bool WeeklyCalendarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea->viewport() && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        scrollToDefaultViewStartOnce();
    return QWidget::eventFilter(watched, event);
}

// Scrolls to the default hour a single time in the life of the view. After that the position
// belongs to the user, also across hiding, resizing and changes of the settings.
void WeeklyCalendarView::scrollToDefaultViewStartOnce()
{
    QWidget *viewport = m_scrollArea->viewport();
    // Before the viewport is visible and has a height, the scroll bar may have no range yet and
    // would hold the value at 0. The flag is therefore set only after this test, and a later event
    // tries again.
    if (m_scrolledOnce || !viewport->isVisible() || viewport->height() <= 0)
        return;
    m_scrolledOnce = true;
    const double target = gridScrollTarget(m_settings->defaultViewStart(), m_settings->startHour(),
                                           m_settings->endHour(), m_settings->slotHeight());
    // The scroll bar limits the value to its range, so a late hour ends at the bottom of the grid
    // rather than at the top of the view.
    m_scrollArea->verticalScrollBar()->setValue(int(std::lround(target)));
}

} // namespace tolvu::planner
