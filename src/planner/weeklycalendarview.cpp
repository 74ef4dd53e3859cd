#include "weeklycalendarview.h"

#include "calendartaskblock.h"
#include "externaleventblock.h"
#include "googlecalendareventdetailview.h"
#include "plannersettings.h"
#include "plannerstate.h"
#include "plannertime.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <core/clock.h>
#include <core/minuteticker.h>
#include <core/uuid.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <tasks/taskcardpainter.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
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
constexpr double kGridPreviewRadius = 6;
// Grids on screen over one calendar service, kept on the service so that every host's grids count.
const char *const kGridPollCounterName = "plannerGridPollCounter";
const char *const kGridPollCountProperty = "shownGrids";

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

void paintGridPreview(QPainter *painter, const QRectF &rect, const QColor &color, double fillOpacity,
                      const QString &title, const QFont &font, const QColor &textColor)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, kGridPreviewRadius, kGridPreviewRadius);
    painter->fillPath(shape, tasks::withAlpha(color, fillOpacity));
    painter->strokePath(shape, QPen(tasks::withAlpha(color, 0.5), 1.5));
    const QRectF text = rect.adjusted(10, 6, -10, 0);
    const QFontMetricsF metrics(font);
    painter->setClipPath(shape);
    painter->setFont(font);
    painter->setPen(textColor);
    painter->drawText(QRectF(text.left(), text.top(), text.width(), metrics.lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(title, Qt::ElideRight, std::max(0.0, text.width())));
    painter->restore();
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
        const QRect buttons = m_view->m_previousButton->geometry().united(m_view->m_nextButton->geometry());
        const QRectF capsule = QRectF(buttons).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, tasks::withAlpha(colors.textPrimary, 0.05));
        painter.strokePath(path, QPen(tasks::withAlpha(colors.borderLight, 0.9), 1));
        painter.setPen(QPen(colors.borderLight, 1));
        for (const QToolButton *button : {m_view->m_todayButton, m_view->m_nextButton}) {
            const double x = button->geometry().left();
            const double middle = buttons.center().y() + 0.5;
            painter.drawLine(QPointF(x, middle - kWeekNavDividerHeight / 2.0),
                             QPointF(x, middle + kWeekNavDividerHeight / 2.0));
        }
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
        setFixedHeight(2 * kDayHeaderInsetY + QFontMetrics(weekday).height() + 2 + kDayHeaderCircle + 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PlannerGridColors colors = PlannerGridColors::of(m_view->m_services.themeManager, palette());
        QPainter painter(this);
        painter.fillRect(rect(), colors.backgroundPrimary);
        painter.setRenderHint(QPainter::Antialiasing);
        const WeekGridLayout &layout = m_view->gridLayout();
        const QFont weekdayFont = tasks::taskViewFont(10, QFont::Medium);
        const int weekdayHeight = QFontMetrics(weekdayFont).height();
        const QLocale locale;
        for (int i = 0; i < layout.days.size(); ++i) {
            const QDate date = layout.days[i].toTimeZone(m_view->m_zone).date();
            const bool today = i == layout.todayIndex;
            const QRectF cell(layout.columnX(i), kDayHeaderInsetY, layout.dayWidth, height() - 2 * kDayHeaderInsetY);
            painter.setFont(weekdayFont);
            painter.setPen(today ? colors.accent : colors.textTertiary);
            painter.drawText(QRectF(cell.left(), cell.top(), cell.width(), weekdayHeight),
                             Qt::AlignHCenter | Qt::AlignVCenter, locale.toString(date, u"ddd").toUpper());
            const QRectF circle(cell.center().x() - kDayHeaderCircle / 2.0, cell.top() + weekdayHeight + 2,
                                kDayHeaderCircle, kDayHeaderCircle);
            if (today) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(colors.accent);
                painter.drawEllipse(circle);
            }
            painter.setFont(tasks::taskViewFont(16, today ? QFont::Bold : QFont::Medium));
            painter.setPen(today ? QColor(Qt::white) : colors.textPrimary);
            painter.drawText(circle, Qt::AlignCenter, locale.toString(date, u"d"));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, height() - 1, width(), 1), colors.borderLight);
    }

private:
    WeeklyCalendarView *m_view;
};

// The grid itself: gutter, slot lines, marker, blocks and previews, painted back to front, with the
// pointer handling of taps, hover, the resize cursor and the block menu.
class WeekGridCanvas final : public QWidget
{
public:
    explicit WeekGridCanvas(WeeklyCalendarView *view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("weekGridCanvas"));
        setMouseTracking(true);
        setAcceptDrops(true);
        setFocusPolicy(Qt::ClickFocus);
    }

    QString hoveredKey() const { return m_hovered; }
    // The block pressed with the left button, until the release or a cancel.
    QString pressedKey() const { return m_press ? m_press->key : QString(); }
    void cancelPress() { m_press.reset(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct GridPress
    {
        QString key;
        WeekGridItem::Kind kind = WeekGridItem::Kind::TaskBlock;
        QPointF start;
        bool dragging = false;
        TaskBlockGrab task;
        EventBlockGrab event;
    };

    void setHovered(const QString &key);
    void paintSlots(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors,
                    const QRect &dirty) const;
    void paintDropPreviews(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors) const;

    WeeklyCalendarView *m_view;
    QString m_hovered;
    std::optional<GridPress> m_press;
    bool m_resizeCursor = false;
};

void WeekGridCanvas::paintSlots(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors,
                                const QRect &dirty) const
{
    const PlannerSettings &settings = *m_view->m_settings;
    const double slotHeight = settings.slotHeight();
    const int startHour = settings.startHour();
    const int first = std::max(0, int(std::floor(dirty.top() / slotHeight)) - 1);
    const int last = std::min(layout.slotCount - 1, int(std::ceil(dirty.bottom() / slotHeight)) + 1);
    const double columnsLeft = kGridGutterWidth;
    const double columnsWidth = layout.dayWidth * layout.days.size();

    if (layout.todayIndex >= 0) {
        painter.fillRect(QRectF(layout.columnX(layout.todayIndex), 0, layout.dayWidth, layout.gridHeight),
                         tasks::withAlpha(colors.accent, 0.02));
    }
    const QColor hourLine = tasks::withAlpha(colors.borderLight, 0.5);
    const QColor halfLine = tasks::withAlpha(colors.borderLight, 0.2);
    for (int s = first; s <= last; ++s) {
        const double y = slotY(s, slotHeight);
        if (s % kSlotsPerHour == 0)
            painter.fillRect(QRectF(columnsLeft, y, columnsWidth, 1), hourLine);
        else if (s % 2 == 0)
            painter.fillRect(QRectF(columnsLeft, y, columnsWidth, 0.5), halfLine);
    }
    const QColor separator = tasks::withAlpha(colors.borderLight, 0.3);
    for (int i = 0; i < layout.days.size(); ++i)
        painter.fillRect(QRectF(layout.columnX(i), 0, 0.5, layout.gridHeight), separator);

    // Hour labels in the gutter, moved 6 up from their row's top.
    const QFont labelFont = tasks::taskViewFont(10);
    const QFontMetricsF metrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(colors.textTertiary);
    const QLocale locale;
    for (int s = first - first % kSlotsPerHour; s <= last; s += kSlotsPerHour) {
        if (s < 0)
            continue;
        const int hour = startHour + s / kSlotsPerHour;
        const QString label = locale.toString(QTime(hour % 24, 0), u"hAP").toLower();
        painter.drawText(QRectF(0, slotY(s, slotHeight) - 6, kGridGutterWidth - 8, metrics.height()),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, label);
    }
}

void WeekGridCanvas::paintDropPreviews(QPainter &painter, const WeekGridLayout &layout,
                                       const PlannerGridColors &colors) const
{
    const QList<DayColumnSlots> &columns = m_view->m_dropColumns;
    for (int i = 0; i < columns.size() && i < layout.days.size(); ++i) {
        const std::optional<QRectF> rect = columns[i].previewRect(layout.columnX(i), layout.dayWidth);
        if (!rect)
            continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(*rect, kGridPreviewRadius, kGridPreviewRadius);
        painter.fillPath(shape, tasks::withAlpha(colors.accent, 0.12));
        painter.strokePath(shape, QPen(tasks::withAlpha(colors.accent, 0.35), 1.5));
        painter.restore();
    }
}

void WeekGridCanvas::paintEvent(QPaintEvent *event)
{
    const WeekGridLayout &layout = m_view->gridLayout();
    const PlannerGridColors colors = PlannerGridColors::of(m_view->m_services.themeManager, palette());
    QPainter painter(this);
    painter.fillRect(event->rect(), colors.backgroundPrimary);
    paintSlots(painter, layout, colors, event->rect());
    paintDropPreviews(painter, layout, colors);

    const PlannerSettings &settings = *m_view->m_settings;
    const PlannerState &state = *m_view->m_state;
    const QList<calendar::GoogleCalendarEvent> events =
        m_view->m_calendar ? m_view->m_calendar->events() : QList<calendar::GoogleCalendarEvent>();
    const QRectF dirty = event->rect();
    for (const WeekGridItem &item : layout.items) {
        if (!item.rect.intersects(dirty) && item.kind != WeekGridItem::Kind::Marker)
            continue;
        switch (item.kind) {
        case WeekGridItem::Kind::Marker: {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.red);
            painter.drawEllipse(QRectF(item.rect.left(), item.rect.top(), item.rect.height(), item.rect.height()));
            painter.fillRect(QRectF(item.rect.left() + item.rect.height(), item.rect.center().y() - 0.75,
                                    item.rect.width() - item.rect.height(), 1.5),
                             colors.red);
            painter.restore();
            break;
        }
        case WeekGridItem::Kind::TaskBlock: {
            CalendarTaskBlock block;
            block.task = item.task;
            block.schedule = item.schedule;
            block.statuses = state.statuses();
            block.slotHeight = settings.slotHeight();
            block.startHour = settings.startHour();
            block.activeDragMode = item.dragMode;
            block.isHovering = item.key == m_hovered;
            block.paint(&painter, item.rect, colors);
            break;
        }
        case WeekGridItem::Kind::EventBlock: {
            if (item.eventIndex < 0 || item.eventIndex >= events.size())
                break;
            ExternalEventBlock block{events[item.eventIndex], settings.slotHeight(), item.externalDragMode,
                                     item.key == m_hovered};
            block.paint(&painter, item.rect, colors);
            break;
        }
        case WeekGridItem::Kind::TaskMovePreview: {
            CalendarTaskBlock block;
            block.task = item.task;
            block.statuses = state.statuses();
            paintGridPreview(&painter, item.rect, block.statusColor(colors.secondary), 0.2, item.title,
                             tasks::taskViewFont(11, QFont::Medium), colors.textPrimary);
            break;
        }
        case WeekGridItem::Kind::EventMovePreview: {
            const QColor color = item.eventIndex >= 0 && item.eventIndex < events.size()
                ? ExternalEventBlock::eventColor(events[item.eventIndex].colorHex, colors.blue)
                : colors.blue;
            paintGridPreview(&painter, item.rect, color, 0.15, item.title, tasks::taskViewFont(10, QFont::Medium),
                             colors.textPrimary);
            break;
        }
        }
    }
}

void WeekGridCanvas::setHovered(const QString &key)
{
    if (key == m_hovered)
        return;
    // Only the two blocks change; a busy week is not drawn again for a hover.
    const WeekGridLayout &layout = m_view->gridLayout();
    for (const QString &changed : {m_hovered, key}) {
        if (const WeekGridItem *item = changed.isEmpty() ? nullptr : layout.item(changed))
            update(item->rect.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    m_hovered = key;
}

void WeekGridCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press starts afresh: a drag left over from a lost pointer is not continued.
    m_view->cancelBlockDrags();
    const WeekGridItem *item = m_view->gridLayout().blockAt(event->position());
    if (!item)
        return;
    const PlannerSettings &settings = *m_view->m_settings;
    const double slotHeight = settings.slotHeight();
    GridPress press;
    press.key = item->key;
    press.kind = item->kind;
    press.start = event->position();
    if (item->kind == WeekGridItem::Kind::TaskBlock && item->schedule) {
        const model::TaskSchedule &schedule = *item->schedule;
        const int top = blockTopSlot(fractionalHour(schedule.scheduledDate(), m_view->m_zone), settings.startHour());
        press.task = {schedule.id(), item->task ? item->task->id() : schedule.taskId(),
                      slotCountForDuration(schedule.duration()), item->dayIndex, slotY(top, slotHeight)};
    } else if (item->kind == WeekGridItem::Kind::EventBlock && m_view->m_calendar) {
        const QList<calendar::GoogleCalendarEvent> events = m_view->m_calendar->events();
        if (item->eventIndex < 0 || item->eventIndex >= events.size())
            return;
        const calendar::GoogleCalendarEvent &gridEvent = events[item->eventIndex];
        const int top = blockTopSlot(fractionalHour(gridEvent.startDate, m_view->m_zone), settings.startHour());
        press.event = {gridEvent.id, slotCountForDuration(double(gridEvent.startDate.secsTo(gridEvent.endDate))),
                       item->dayIndex, slotY(top, slotHeight)};
    } else {
        return;
    }
    m_press = press;
    setFocus(Qt::MouseFocusReason);
}

void WeekGridCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const WeekGridItem *item = m_view->gridLayout().blockAt(event->position());
    setHovered(item ? item->key : QString());
    // The bottom strip of a task or event block shows the up-down resize cursor.
    const bool overStrip = item
        && ((item->kind == WeekGridItem::Kind::TaskBlock
             && event->position().y() >= item->rect.bottom() - CalendarTaskBlock::kResizeStripHeight)
            || (item->kind == WeekGridItem::Kind::EventBlock
                && event->position().y() >= item->rect.bottom() - ExternalEventBlock::kResizeHandleHeight));
    if (overStrip != m_resizeCursor) {
        m_resizeCursor = overStrip;
        if (overStrip)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    if (!m_press || !(event->buttons() & Qt::LeftButton))
        return;
    if (!m_press->dragging
        && QLineF(m_press->start, event->position()).length() >= kBlockDragMinimumDistance)
        m_press->dragging = true;
    if (!m_press->dragging)
        return;
    if (m_press->kind == WeekGridItem::Kind::TaskBlock)
        m_view->taskDragChanged(m_press->task, m_press->start, event->position());
    else
        m_view->eventDragChanged(m_press->event, m_press->start, event->position());
}

void WeekGridCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<GridPress> press = std::exchange(m_press, std::nullopt);
    if (!press)
        return;
    if (press->dragging) {
        if (press->kind == WeekGridItem::Kind::TaskBlock)
            m_view->taskDragEnded();
        else
            m_view->eventDragEnded();
        return;
    }
    const WeekGridItem *item = m_view->gridLayout().blockAt(event->position());
    if (item && item->key == press->key)
        m_view->tapBlock(*item);
}

void WeekGridCanvas::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape
        && (m_press || m_view->activeDrag() || m_view->activeExternalDrag())) {
        m_view->cancelBlockDrags();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WeekGridCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the format is looked at while the drag hovers; the payload is read at the drop.
    if (!event->mimeData() || !event->mimeData()->hasFormat(model::TolvuTaskDragItem::mimeType())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_view->dropTargetMoved(event->position());
}

void WeekGridCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(model::TolvuTaskDragItem::mimeType())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_view->dropTargetMoved(event->position());
}

void WeekGridCanvas::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_view->dropTargetLeft();
    QWidget::dragLeaveEvent(event);
}

void WeekGridCanvas::dropEvent(QDropEvent *event)
{
    if (m_view->dropPayload(event->mimeData(), event->position()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WeekGridCanvas::leaveEvent(QEvent *event)
{
    setHovered(QString());
    if (m_resizeCursor) {
        m_resizeCursor = false;
        unsetCursor();
    }
    QWidget::leaveEvent(event);
}

bool WeekGridCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const WeekGridItem *item = m_view->gridLayout().blockAt(help->pos());
        if (const std::optional<calendar::GoogleCalendarEvent> shown = item ? m_view->eventOfItem(*item) : std::nullopt) {
            // Always rich text holding the escaped title, so that an event's title shows as typed and
            // never renders as markup.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<qt>") + ExternalEventBlock::helpText(*shown).toHtmlEscaped()
                                   + QStringLiteral("</qt>"),
                               this,
                               item->rect.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void WeekGridCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    const WeekGridItem *item = m_view->gridLayout().blockAt(event->pos());
    if (item && item->kind == WeekGridItem::Kind::EventBlock) {
        if (QMenu *menu = m_view->createEventMenu(item->key, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
        return;
    }
    if (!item || item->kind != WeekGridItem::Kind::TaskBlock) {
        QWidget::contextMenuEvent(event);
        return;
    }
    m_view->contextMenuForBlock(*item, event->globalPos());
}

void WeekGridCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->invalidate();
}

WeeklyCalendarView::WeeklyCalendarView(PlannerState *state, const PlannerServices &services, QWidget *parent)
    : QWidget(parent),
      m_state(state),
      m_services(services),
      m_settings(new PlannerSettings(services.settings, this)),
      m_calendar(services.calendarService),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("WeeklyCalendarView"));
    if (!m_state->weekStart().isValid())
        m_state->setWeekStart(startOfWeek(core::Clock::currentTime(), m_settings->weekStartsOn(), m_zone));

    auto *header = new WeekNavigationHeader(this);
    m_header = header;
    m_monthLabel = new QLabel(header);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setFont(tasks::taskViewFont(24, QFont::Bold));
    auto makeButton = [&](const QString &name) {
        auto *button = new QToolButton(header);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(kWeekNavHeight);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        return button;
    };
    m_previousButton = makeButton(QStringLiteral("previousWeekButton"));
    m_previousButton->setFixedWidth(kWeekNavArrowWidth);
    m_previousButton->setToolTip(QStringLiteral("Previous Week"));
    m_todayButton = makeButton(QStringLiteral("todayButton"));
    m_todayButton->setText(QStringLiteral("Today"));
    m_todayButton->setFont(tasks::taskViewFont(12, QFont::Medium));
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
    m_scrollArea->setWidgetResizable(true);
    m_canvas = new WeekGridCanvas(this);
    m_scrollArea->setWidget(m_canvas);
    m_scrollArea->viewport()->installEventFilter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_dayHeader);
    column->addWidget(m_scrollArea, 1);

    connect(m_state, &PlannerState::weekStartChanged, this, &WeeklyCalendarView::weekStartChanged);
    connect(m_state, &PlannerState::tasksChanged, this, [this] {
        m_taskIndexValid = false;
        invalidate();
        cancelDragsOfGoneBlocks();
    });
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

    m_canvas->setFixedHeight(int(std::ceil(gridLayout().gridHeight)));
    updateHeader();
}

WeeklyCalendarView::~WeeklyCalendarView()
{
    releasePolling();
    for (const QMetaObject::Connection &connection : std::as_const(m_objectConnections))
        disconnect(connection);
}

void WeeklyCalendarView::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    invalidate();
}

QWidget *WeeklyCalendarView::gridCanvas() const
{
    return m_canvas;
}

QString WeeklyCalendarView::hoveredBlockKey() const
{
    return static_cast<const WeekGridCanvas *>(m_canvas)->hoveredKey();
}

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
    input.width = m_canvas ? m_canvas->width() : width();
    input.tasks = m_state->tasks();
    if (!m_taskIndexValid) {
        m_taskIndex = taskIndexOf(input.tasks);
        m_taskIndexValid = true;
    }
    input.taskIndex = &m_taskIndex;
    input.schedules = m_state->schedules();
    if (m_calendar)
        input.events = m_calendar->events();
    input.activeDrag = m_activeDrag;
    input.activeExternalDrag = m_activeExternalDrag;
    return input;
}

const WeekGridLayout &WeeklyCalendarView::gridLayout() const
{
    if (!m_layoutValid) {
        m_layout = WeekGridLayout::compute(gridInput());
        m_layoutValid = true;
        followDisplayedObjects();
    }
    return m_layout;
}

void WeeklyCalendarView::followDisplayedObjects() const
{
    // The drawn blocks follow writes to their schedule and task; other changes come as list changes.
    for (const QMetaObject::Connection &connection : std::as_const(m_objectConnections))
        disconnect(connection);
    m_objectConnections.clear();
    auto *self = const_cast<WeeklyCalendarView *>(this);
    for (const WeekGridItem &item : m_layout.items) {
        if (item.schedule)
            m_objectConnections.append(
                connect(item.schedule, &model::ModelObject::propertyChanged, self, &WeeklyCalendarView::invalidate));
        if (item.task)
            m_objectConnections.append(
                connect(item.task, &model::ModelObject::propertyChanged, self, &WeeklyCalendarView::invalidate));
    }
}

void WeeklyCalendarView::invalidate()
{
    m_layoutValid = false;
    if (m_canvas) {
        const int height = int(std::ceil(gridSlotCount(m_settings->startHour(), m_settings->endHour())
                                         * m_settings->slotHeight()));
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
    const QDate month = m_state->weekStart().toTimeZone(m_zone).date();
    m_monthLabel->setText(QLocale().toString(month, u"MMMM"));
    QPalette labelPalette = m_monthLabel->palette();
    labelPalette.setColor(QPalette::WindowText, colors.textPrimary);
    m_monthLabel->setPalette(labelPalette);
    m_todayButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                     .arg(colors.textPrimary.name(QColor::HexArgb)));
    const QSize arrow(11, 11);
    m_previousButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("chevron.left"), colors.textSecondary));
    m_previousButton->setIconSize(arrow);
    m_nextButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("chevron.right"), colors.textSecondary));
    m_nextButton->setIconSize(arrow);
}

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
    if (key == PlannerSettings::weekStartsOnKey())
        m_state->setWeekStart(startOfWeek(m_state->weekStart(), m_settings->weekStartsOn(), m_zone));
    invalidate();
}

void WeeklyCalendarView::navigateWeek(int weeks)
{
    m_state->setWeekStart(addWeeks(m_state->weekStart(), weeks, m_zone));
}

void WeeklyCalendarView::goToToday()
{
    m_state->setWeekStart(startOfWeek(core::Clock::currentTime(), m_settings->weekStartsOn(), m_zone));
}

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
    auto *sheet = new GoogleCalendarEventDetailView(*m_selectedEvent, m_services.themeManager, m_calendar.data(),
                                                    m_services.openUrl, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_eventSheet != sheet)
            return;
        m_eventSheet = nullptr;
        clearSelectedExternalEvent();
    });
    m_eventSheet = sheet;
    sheet->open();
}

void WeeklyCalendarView::tapBlock(const WeekGridItem &item)
{
    if (item.kind == WeekGridItem::Kind::TaskBlock && item.task) {
        m_state->setSelectedTask(item.task);
    } else if (item.kind == WeekGridItem::Kind::EventBlock && m_calendar) {
        const QList<calendar::GoogleCalendarEvent> events = m_calendar->events();
        if (item.eventIndex >= 0 && item.eventIndex < events.size()) {
            m_selectedEvent = events[item.eventIndex];
            emit selectedExternalEventChanged();
            presentEventSheet();
        }
    }
}

QMenu *WeeklyCalendarView::createBlockMenu(const QString &key, QWidget *parent)
{
    const WeekGridItem *item = gridLayout().item(key);
    if (!item || item->kind != WeekGridItem::Kind::TaskBlock || !item->schedule)
        return nullptr;
    CalendarTaskBlock block;
    block.task = item->task;
    block.schedule = item->schedule;
    const QPointer<model::TaskSchedule> schedule = item->schedule;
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

void WeeklyCalendarView::contextMenuForBlock(const WeekGridItem &item, const QPoint &globalPos)
{
    QMenu *menu = createBlockMenu(item.key, m_canvas);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

std::optional<calendar::GoogleCalendarEvent> WeeklyCalendarView::eventOfItem(const WeekGridItem &item) const
{
    if (item.kind != WeekGridItem::Kind::EventBlock || !m_calendar)
        return std::nullopt;
    const QList<calendar::GoogleCalendarEvent> events = m_calendar->events();
    if (item.eventIndex < 0 || item.eventIndex >= events.size())
        return std::nullopt;
    return events[item.eventIndex];
}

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
        menu->addAction(QStringLiteral("Open in Google Calendar"), menu, [this, url] { openEventLink(url); });
    }
    return menu;
}

ScheduleEdits WeeklyCalendarView::edits() const
{
    PlannerServices services = m_services;
    services.calendarService = m_calendar.data();
    return ScheduleEdits(m_state, services, m_settings->startHour(), m_zone);
}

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

std::optional<std::pair<int, int>> WeeklyCalendarView::dropCellAt(const QPointF &point) const
{
    const WeekGridLayout &layout = gridLayout();
    const double slotHeight = m_settings->slotHeight();
    if (layout.days.isEmpty() || layout.dayWidth <= 0 || slotHeight <= 0)
        return std::nullopt;
    const double column = std::floor((point.x() - kGridGutterWidth) / layout.dayWidth);
    const double slot = std::floor(point.y() / slotHeight);
    if (!(column >= 0 && column < layout.days.size() && slot >= 0 && slot < layout.slotCount))
        return std::nullopt;
    return std::pair(int(column), int(slot));
}

void WeeklyCalendarView::dropTargetMoved(const QPointF &point)
{
    syncDropColumns();
    const std::optional<std::pair<int, int>> cell = dropCellAt(point);
    if (cell == m_dropCell)
        return;
    // The cell left, then the cell entered: the columns keep whichever was entered last.
    if (m_dropCell && m_dropCell->first < m_dropColumns.size())
        m_dropColumns[m_dropCell->first].targeted(m_dropCell->second, false);
    if (cell)
        m_dropColumns[cell->first].targeted(cell->second, true);
    m_dropCell = cell;
    m_canvas->update();
}

void WeeklyCalendarView::dropTargetLeft()
{
    m_dropCell.reset();
    bool any = false;
    for (DayColumnSlots &column : m_dropColumns) {
        any = any || column.externalTargetedSlot();
        column.clearTargeted();
    }
    if (any && m_canvas)
        m_canvas->update();
}

bool WeeklyCalendarView::dropPayload(const QMimeData *data, const QPointF &point)
{
    syncDropColumns();
    bool accepted = false;
    if (const std::optional<std::pair<int, int>> cell = dropCellAt(point)) {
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
    const QList<QDateTime> days = gridLayout().days;
    if (dayIndex < 0 || dayIndex >= days.size())
        return;
    for (model::TolvuTask *task : m_state->tasks()) {
        if (task && task->id() == taskId) {
            scheduleTaskAtSlot(task, days[dayIndex], startSlot);
            return;
        }
    }
}

void WeeklyCalendarView::scheduleTaskAtSlot(model::TolvuTask *task, const QDateTime &day, int slot)
{
    edits().scheduleTaskAtSlot(task, day, slot);
}

void WeeklyCalendarView::moveSchedule(const QUuid &scheduleId, const QDateTime &day, int slot)
{
    edits().moveSchedule(scheduleId, day, slot);
}

void WeeklyCalendarView::changeDuration(const QUuid &scheduleId, double seconds)
{
    edits().changeDuration(scheduleId, seconds);
}

void WeeklyCalendarView::removeFromCalendar(const QUuid &scheduleId)
{
    edits().removeFromCalendar(scheduleId);
}

GridDragMetrics WeeklyCalendarView::dragMetrics() const
{
    const WeekGridLayout &layout = gridLayout();
    return {m_settings->slotHeight(), layout.slotCount, int(layout.days.size()), layout.dayWidth};
}

void WeeklyCalendarView::taskDragChanged(const TaskBlockGrab &grab, const QPointF &start, const QPointF &location)
{
    setActiveDrag(planner::taskDragChanged(m_activeDrag, grab, start, location, dragMetrics()));
}

void WeeklyCalendarView::taskDragEnded()
{
    if (!m_activeDrag)
        return;
    const CalendarDragMode drag = *m_activeDrag;
    if (const CalendarDragMode::Resizing *resizing = drag.resizing()) {
        if (resizing->currentSlots != resizing->baseSlots)
            changeDuration(resizing->scheduleId, double(resizing->currentSlots) * kSlotSeconds);
    } else if (const CalendarDragMode::Moving *moving = drag.moving()) {
        const QList<QDateTime> days = gridLayout().days;
        const int newSlot = movedTaskSlot(moving->currentY, moving->slotCount, dragMetrics());
        const model::TaskSchedule *schedule = nullptr;
        for (const model::TaskSchedule *each : m_state->schedules()) {
            if (each && each->id() == moving->scheduleId) {
                schedule = each;
                break;
            }
        }
        if (schedule && !days.isEmpty()) {
            const QDateTime start = schedule->scheduledDate();
            const int presentSlot = blockTopSlot(fractionalHour(start, m_zone), m_settings->startHour());
            int presentColumn = moving->originalDayIndex;
            for (int i = 0; i < days.size(); ++i) {
                if (isSameDay(days[i], start, m_zone)) {
                    presentColumn = i;
                    break;
                }
            }
            if (newSlot != presentSlot || moving->currentDayIndex != presentColumn) {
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

void WeeklyCalendarView::eventDragEnded()
{
    if (!m_activeExternalDrag)
        return;
    const ExternalEventDragMode drag = *m_activeExternalDrag;
    if (m_calendar) {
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

void WeeklyCalendarView::cancelBlockDrags()
{
    static_cast<WeekGridCanvas *>(m_canvas)->cancelPress();
    setActiveDrag(std::nullopt);
    setActiveExternalDrag(std::nullopt);
}

void WeeklyCalendarView::cancelDragsOfGoneBlocks()
{
    auto *canvas = static_cast<WeekGridCanvas *>(m_canvas);
    QStringList keys;
    if (!canvas->pressedKey().isEmpty())
        keys.append(canvas->pressedKey());
    if (m_activeDrag)
        keys.append(QStringLiteral("task-") + core::uuidText(m_activeDrag->scheduleId()));
    if (m_activeExternalDrag)
        keys.append(QStringLiteral("event-") + m_activeExternalDrag->eventId());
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

void WeeklyCalendarView::holdPolling()
{
    if (m_holdsPolling || !m_calendar)
        return;
    m_holdsPolling = true;
    QObject *counter = gridPollCounter(m_calendar);
    counter->setProperty(kGridPollCountProperty, counter->property(kGridPollCountProperty).toInt() + 1);
    m_calendar->startPolling(m_state->weekStart());
}

void WeeklyCalendarView::releasePolling()
{
    if (!m_holdsPolling)
        return;
    m_holdsPolling = false;
    if (!m_calendar)
        return;
    // Polling stops only when no grid over the service is on screen.
    QObject *counter = gridPollCounter(m_calendar);
    const int shown = std::max(0, counter->property(kGridPollCountProperty).toInt() - 1);
    counter->setProperty(kGridPollCountProperty, shown);
    if (shown == 0)
        m_calendar->stopPolling();
}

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
    dropTargetLeft();
    // A minimised window still shows its grid.
    if (!event->spontaneous())
        releasePolling();
}

void WeeklyCalendarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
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

bool WeeklyCalendarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea->viewport() && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        scrollToDefaultViewStartOnce();
    return QWidget::eventFilter(watched, event);
}

void WeeklyCalendarView::scrollToDefaultViewStartOnce()
{
    QWidget *viewport = m_scrollArea->viewport();
    if (m_scrolledOnce || !viewport->isVisible() || viewport->height() <= 0)
        return;
    m_scrolledOnce = true;
    const double target = gridScrollTarget(m_settings->defaultViewStart(), m_settings->startHour(),
                                           m_settings->endHour(), m_settings->slotHeight());
    m_scrollArea->verticalScrollBar()->setValue(int(std::lround(target)));
}

} // namespace tolvu::planner
