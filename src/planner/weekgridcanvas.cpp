/*
 * Draws the planner's week grid and turns mouse, key and drag-and-drop events on it into calls on
 * the calendar view. The view owns the layout, the settings, the drags and the progress of running
 * motions; the canvas keeps the current press, the hovered key and two cached pictures. Painting
 * goes through a picture of the visible area: the content is drawn into it, running motions go on
 * top, and the changed part is copied to the screen. A press on a block is remembered, becomes a
 * drag once the pointer has moved far enough, and ends on release as a finished drag or a tap. Hit
 * tests and painting both read the view's gridLayout(), so what is clicked is what was laid out.
 */
#include "weekgridcanvas.h"

#include "calendartaskblock.h"
#include "externaleventblock.h"
#include "plannersettings.h"
#include "plannerstate.h"
#include "plannertime.h"
#include "weeklycalendarview.h"
#include <calendar/googlecalendarserviceinterface.h>
#include <tasks/taskcardpainter.h>
#include <theme/ui/textcontrast.h>
#include <theme/ui/motion.h>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace tolvu::planner {

namespace {

// Shared by the move previews and the drop previews, so both get the same corners.
constexpr double kGridPreviewRadius = 6;
// How far the week left behind slides while it fades.
constexpr double kWeekSlideDistance = 40;

void paintGridPreview(QPainter *painter, const QRectF &rect, const QColor &color, double fillOpacity,
                      const QString &title, const QFont &font, const QColor &textColor)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, kGridPreviewRadius, kGridPreviewRadius);
    painter->fillPath(shape, tasks::withAlpha(color, fillOpacity));
    painter->strokePath(shape, QPen(tasks::withAlpha(color, 0.5), 1.5));
    // The title is inset by 10 on both sides and 6 from the top. A preview 16 wide leaves 16 - 20
    // = -4 for text, which is why the width given to elidedText is held at 0 or more.
    const QRectF text = rect.adjusted(10, 6, -10, 0);
    const QFontMetricsF metrics(font);
    // The clip comes after the outline: the stroke is centred on the path, so half of its 1.5
    // width lies outside the shape and an earlier clip would cut it off.
    painter->setClipPath(shape);
    painter->setFont(font);
    painter->setPen(textColor);
    painter->drawText(QRectF(text.left(), text.top(), text.width(), metrics.lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(title, Qt::ElideRight, std::max(0.0, text.width())));
    painter->restore();
}

} // namespace

// The view is kept in its own member because parentWidget() is read elsewhere as the viewport that
// shows the canvas.
WeekGridCanvas::WeekGridCanvas(WeeklyCalendarView *view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("weekGridCanvas"));
    // Without tracking, move events arrive only while a button is held, and neither the hover nor
    // the resize cursor would follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    // A click gives the canvas the keyboard focus, which it needs to receive Escape during a drag.
    setFocusPolicy(Qt::ClickFocus);
}

// Draws the today tint, the slot lines, the day separators and the hour labels. Lines and labels
// are limited to the rows near the dirty area; the tint and the separators run the full height and
// are left to the clip.
void WeekGridCanvas::paintSlots(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors,
                                const QRect &dirty) const
{
    const PlannerSettings &settings = *m_view->m_settings;
    const double slotHeight = settings.slotHeight();
    const int startHour = settings.startHour();
    // One extra row is taken on each side, as lines and labels do not stop exactly at a row's
    // edge, and the range is held to existing slots. With slots 20 high and a dirty area from 100
    // to 199, the rows are 5 - 1 = 4 to 10 + 1 = 11.
    const int first = std::max(0, int(std::floor(dirty.top() / slotHeight)) - 1);
    const int last = std::min(layout.slotCount - 1, int(std::ceil(dirty.bottom() / slotHeight)) + 1);
    const double columnsLeft = kGridGutterWidth;
    const double columnsWidth = layout.dayWidth * layout.days.size();

    // A negative index means that no column gets the tint.
    if (layout.todayIndex >= 0) {
        painter.fillRect(QRectF(layout.columnX(layout.todayIndex), 0, layout.dayWidth, layout.gridHeight),
                         tasks::withAlpha(colors.accent, 0.02));
    }
    const QColor hourLine = tasks::withAlpha(colors.borderLight, 0.5);
    const QColor halfLine = tasks::withAlpha(colors.borderLight, 0.2);
    for (int s = first; s <= last; ++s) {
        const double y = slotY(s, slotHeight);
        // The hour test comes first because a full hour may also be an even slot. With four slots
        // to the hour, slots 0 and 4 get the strong line, slot 2 the faint one, and slots 1 and 3
        // none.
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
    painter.setPen(theme::ui::readableText(colors.textTertiary, colors.backgroundPrimary, labelFont));
    const QLocale locale;
    // Steps back to the full hour at or before the first row, since only those rows carry a label.
    // With four slots to the hour, a first row of 6 starts at 6 - 2 = 4.
    for (int s = first - first % kSlotsPerHour; s <= last; s += kSlotsPerHour) {
        if (s < 0)
            continue;
        // A grid that runs past midnight counts on beyond 23, which QTime does not accept. A start
        // at 22 and a row three hours down gives 25, and 25 % 24 = 1 is labelled as one in the
        // morning.
        const int hour = startHour + s / kSlotsPerHour;
        const QString label = locale.toString(QTime(hour % 24, 0), u"hAP").toLower();
        painter.drawText(QRectF(0, slotY(s, slotHeight) - 6, kGridGutterWidth - 8, metrics.height()),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, label);
    }
}

// Draws the accent-coloured cells where a dragged task would land. While the preview's motion
// runs, only the moving shape is drawn; otherwise each day column gives its own settled rectangle,
// if it has one.
void WeekGridCanvas::paintDropPreviews(QPainter &painter, const WeekGridLayout &layout,
                                       const PlannerGridColors &colors) const
{
    const auto paintPreview = [&](const QRectF &rect, double opacity) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The progress is clamped because QPainter takes an opacity from 0 to 1 only.
        painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
        QPainterPath shape;
        shape.addRoundedRect(rect, kGridPreviewRadius, kGridPreviewRadius);
        painter.fillPath(shape, tasks::withAlpha(colors.accent, 0.12));
        painter.strokePath(shape, QPen(tasks::withAlpha(colors.accent, 0.35), 1.5));
        painter.restore();
    };
    // On its way: it fades in, fades out, or slides from the cell it left to the one it entered.
    if (m_view->m_previewMotion && m_view->m_previewMotion->isRunning()) {
        const double progress = m_view->m_previewProgress;
        const std::optional<QRectF> &from = m_view->m_previewFrom;
        const std::optional<QRectF> &to = m_view->m_previewTo;
        if (from && to) {
            // Position and size are interpolated separately, so a move between cells of unequal
            // size also grows or shrinks. A left edge going from 100 to 220 stands at 130 when the
            // progress is 0.25.
            const QPointF topLeft = from->topLeft() + (to->topLeft() - from->topLeft()) * progress;
            const QSizeF size = from->size() + (to->size() - from->size()) * progress;
            paintPreview(QRectF(topLeft, size), 1);
        } else if (from) {
            paintPreview(*from, 1 - progress);
        } else if (to) {
            paintPreview(*to, progress);
        }
        // The settled previews are left out here; drawn as well, the target cell would show at
        // full strength before the motion got there.
        return;
    }
    const QList<DayColumnSlots> &columns = m_view->m_dropColumns;
    // Both lengths are checked, so a column list that does not match the laid-out days is never
    // read, or placed, past its end.
    for (int i = 0; i < columns.size() && i < layout.days.size(); ++i) {
        if (const std::optional<QRectF> rect = columns[i].previewRect(layout.columnX(i), layout.dayWidth))
            paintPreview(*rect, 1);
    }
}

// The part of the canvas that the viewport shows, in canvas coordinates. Scrolled down by 300 in a
// viewport 600 high, it starts at y 300 and is at most 600 high. Without a parent the whole canvas
// counts as visible.
QRect WeekGridCanvas::visibleArea() const
{
    const QWidget *viewport = parentWidget();
    if (!viewport)
        return rect();
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(rect());
}

// The last painted picture, given only if it is complete and lies exactly on the asked area;
// otherwise a null pixmap, which the caller has to expect. QPixmap is implicitly shared, so the
// copy is cheap and later painting into m_frame does not alter it.
QPixmap WeekGridCanvas::shownFrame(const QRect &area) const
{
    return m_frameValid && m_frameAt == area.topLeft() && m_frame.deviceIndependentSize().toSize() == area.size()
        ? m_frame
        : QPixmap();
}

void WeekGridCanvas::paintEvent(QPaintEvent *event)
{
    // Everything is drawn into a picture of the visible area first, so that a motion can start from
    // what is on screen without drawing it again.
    const QRect area = visibleArea();
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    // The picture serves the screen; a device of another kind (a print, a recording of what is
    // drawn) gets the content itself.
    if (area.isEmpty() || painter.paintEngine()->type() != QPaintEngine::Raster) {
        // The cached pictures are neither read nor changed on this path, and running motions are
        // not drawn.
        paintContent(painter, event->rect());
        return;
    }
    // The picture is made anew when the visible area moved or changed size, or when the canvas
    // came to a screen of another pixel ratio.
    if (m_frameAt != area.topLeft() || m_frame.deviceIndependentSize().toSize() != area.size()
        || m_frame.devicePixelRatio() != ratio) {
        QPixmap frame(area.size() * ratio);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        // Old pixels can be taken over only at the same ratio and only if they were complete.
        const bool keeps = m_frameValid && m_frame.devicePixelRatio() == ratio;
        if (keeps) {
            QPainter copy(&frame);
            // The offset keeps the content at its place in the grid. After scrolling from 300 to
            // 340 it is -40, so the old picture goes in 40 higher and the strip at the bottom is
            // left for this paint.
            copy.drawPixmap(m_frameAt - area.topLeft(), m_frame);
        }
        m_frame = frame;
        m_frameAt = area.topLeft();
        // What the old picture did not cover is in this paint's region when the area moved or grew.
        m_frameValid = keeps || event->region().contains(area);
    } else if (!m_frameValid) {
        // An incomplete picture becomes valid only by a paint that covers the whole area; after a
        // partial one shownFrame() still returns nothing.
        m_frameValid = event->region().contains(area);
    }
    const QRect dirty = event->rect().intersected(area);
    {
        // This painter lives in its own block so that it has finished with m_frame before the
        // picture is copied to the screen below.
        QPainter framePainter(&m_frame);
        // Shifts canvas coordinates so that the area's corner falls on the picture's origin;
        // everything below can go on drawing in grid coordinates.
        framePainter.translate(-area.topLeft());
        framePainter.setClipRect(dirty);
        // During a week change the new week is drawn once and its picture reused for every frame.
        if (!m_view->m_weekGhost.isNull() && m_view->m_weekProgress < 1) {
            if (m_weekFrame.isNull()) {
                m_weekFrame = QPixmap(area.size() * ratio);
                m_weekFrame.setDevicePixelRatio(ratio);
                QPainter weekPainter(&m_weekFrame);
                weekPainter.translate(-area.topLeft());
                // The whole area is drawn, not just the dirty part, because later frames of the
                // motion may need the rest of the picture.
                paintContent(weekPainter, area);
                m_weekFrameAt = area.topLeft();
            }
            framePainter.drawPixmap(m_weekFrameAt, m_weekFrame);
        } else if (!m_weekFrame.isNull() && m_weekFrameAt == area.topLeft()
                   && m_weekFrame.deviceIndependentSize().toSize() == area.size()) {
            // The week change's last frame: the new week as already drawn, once.
            framePainter.drawPixmap(m_weekFrameAt, m_weekFrame);
            // Dropped after this one use, so the next paint draws the live content again and does
            // not show a stale week.
            m_weekFrame = QPixmap();
        } else {
            // A week picture that no longer fits the area, or none at all, ends here and the
            // content is drawn directly.
            m_weekFrame = QPixmap();
            paintContent(framePainter, dirty);
        }
        // The motion is painted into the picture as well, so that shownFrame() returns the grid as
        // it looked halfway through a fade.
        paintMotion(framePainter);
    }
    // The target is in canvas units but the source rectangle is in the picture's device pixels.
    // With the area at 300, a dirty top of 340 and a ratio of 2, the source starts at pixel 80.
    painter.drawPixmap(
        dirty, m_frame,
        QRectF(QPointF(dirty.topLeft() - area.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    // Outside the visible area (a grab of the whole grid) it is drawn directly.
    const QRegion rest = event->region() - QRegion(area);
    // The bounding rectangle may reach back over the visible area. That does no harm, since
    // paintContent() fills the background before it draws and the motion is added after it.
    if (!rest.isEmpty()) {
        paintContent(painter, rest.boundingRect());
        paintMotion(painter);
    }
}

// Draws the grid itself, without the fading pictures, from back to front: background, slots, drop
// previews, then the layout's items in their order, so later items cover earlier ones. It writes
// no member, which lets the same code serve the screen picture, the week picture and other
// devices.
void WeekGridCanvas::paintContent(QPainter &painter, const QRect &dirtyRect) const
{
    if (dirtyRect.isEmpty())
        return;
    const WeekGridLayout &layout = m_view->gridLayout();
    const PlannerGridColors colors = PlannerGridColors::of(m_view->m_services.themeManager, palette());
    painter.save();
    painter.setClipRect(dirtyRect);
    painter.fillRect(dirtyRect, colors.backgroundPrimary);
    paintSlots(painter, layout, colors, dirtyRect);
    paintDropPreviews(painter, layout, colors);

    const PlannerSettings &settings = *m_view->m_settings;
    const PlannerState &state = *m_view->m_state;
    // Items refer to events by position in this list. Without a calendar the list is empty, and
    // the range checks below then skip every event block.
    const QList<calendar::GoogleCalendarEvent> events =
        m_view->m_calendar ? m_view->m_calendar->events() : QList<calendar::GoogleCalendarEvent>();
    const QRectF dirty = dirtyRect;
    for (const WeekGridItem &item : layout.items) {
        // A marker is drawn on each pass whatever the dirty area; the clip set above removes what
        // falls outside.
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
            // Only the block with the appearing key is faded in; its opacity must be undone
            // afterwards or the following items would be faded too.
            const bool appearing = item.key == m_view->m_appearingKey && m_view->m_appearProgress < 1;
            if (appearing) {
                painter.save();
                painter.setOpacity(std::clamp(m_view->m_appearProgress, 0.0, 1.0));
            }
            paintTaskBlock(painter, item, colors);
            if (appearing)
                painter.restore();
            break;
        }
        case WeekGridItem::Kind::EventBlock: {
            // Leaves the switch, not the loop: an event whose index is out of range is skipped and
            // the other items are still drawn.
            if (item.eventIndex < 0 || item.eventIndex >= events.size())
                break;
            ExternalEventBlock block{events[item.eventIndex], settings.slotHeight(), item.externalDragMode,
                                     item.key == m_hovered};
            block.paint(&painter, item.rect, colors);
            break;
        }
        case WeekGridItem::Kind::TaskMovePreview: {
            // This block is never painted; it is filled just far enough to find the colour of the
            // task's status.
            CalendarTaskBlock block;
            block.task = item.task;
            block.statuses = state.statuses();
            paintGridPreview(&painter, item.rect, block.statusColor(colors.secondary), 0.2, item.title,
                             tasks::taskViewFont(11, QFont::Medium), colors.textPrimary);
            break;
        }
        case WeekGridItem::Kind::EventMovePreview: {
            // Unlike an event block, the preview is still drawn when its index is out of range,
            // with blue in place of the event's own colour.
            const QColor color = item.eventIndex >= 0 && item.eventIndex < events.size()
                ? ExternalEventBlock::eventColor(events[item.eventIndex].colorHex, colors.blue)
                : colors.blue;
            paintGridPreview(&painter, item.rect, color, 0.15, item.title, tasks::taskViewFont(10, QFont::Medium),
                             colors.textPrimary);
            break;
        }
        }
    }
    painter.restore();
}

// Used by both paintContent() and renderBlock(), so a block's still picture looks the same as the
// block in the grid, its hover state included.
void WeekGridCanvas::paintTaskBlock(QPainter &painter, const WeekGridItem &item, const PlannerGridColors &colors) const
{
    const PlannerSettings &settings = *m_view->m_settings;
    CalendarTaskBlock block;
    block.task = item.task;
    block.schedule = item.schedule;
    block.statuses = m_view->m_state->statuses();
    block.slotHeight = settings.slotHeight();
    block.startHour = settings.startHour();
    block.activeDragMode = item.dragMode;
    block.isHovering = item.key == m_hovered;
    block.paint(&painter, item.rect, colors);
}

QPixmap WeekGridCanvas::renderBlock(const WeekGridItem &item) const
{
    const QRectF rect = item.rect;
    const qreal ratio = devicePixelRatioF();
    // Two spare pixels make room for fractions lost to rounding and for soft edges. A block 120.4
    // wide at a ratio of 2 needs 240.8 pixels, rounded to 241, and gets 243.
    QPixmap image((rect.size() * ratio).toSize() + QSize(2, 2));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Moves the block's corner to the picture's origin, as the block is painted at its place in
    // the grid.
    painter.translate(-rect.topLeft());
    paintTaskBlock(painter, item, PlannerGridColors::of(m_view->m_services.themeManager, palette()));
    return image;
}

// Draws the pictures that fade out over the finished content: a removed block and the week left
// behind. Each is skipped when its picture is null or its progress has reached 1.
void WeekGridCanvas::paintMotion(QPainter &painter) const
{
    // A removed block fades out where it stood.
    if (!m_view->m_removedGhost.isNull() && m_view->m_removeProgress < 1) {
        painter.save();
        painter.setOpacity(std::clamp(1 - m_view->m_removeProgress, 0.0, 1.0));
        painter.drawPixmap(m_view->m_removedAt, m_view->m_removedGhost);
        painter.restore();
    }
    // The week left behind fades out while sliding away from the new one; the gutter stays.
    if (!m_view->m_weekGhost.isNull() && m_view->m_weekProgress < 1) {
        const double progress = std::clamp(m_view->m_weekProgress, 0.0, 1.0);
        const QRectF ghost(m_view->m_weekGhostAt, m_view->m_weekGhost.deviceIndependentSize());
        painter.save();
        // Moves the clip's left edge to the gutter's right edge wherever the picture starts. The
        // clip stays still while the picture slides, so the old week never runs over the hour
        // labels.
        painter.setClipRect(ghost.adjusted(kGridGutterWidth - ghost.left(), 0, 0, 0));
        painter.setOpacity(1 - progress);
        // A direction of 1 slides the old week to the left and -1 to the right. Halfway through,
        // the shift is 40 * 0.5 = 20.
        painter.drawPixmap(ghost.topLeft() + QPointF(-m_view->m_weekDirection * kWeekSlideDistance * progress, 0),
                           m_view->m_weekGhost);
        painter.restore();
    }
}

// Takes the key of the block under the pointer, or an empty string for none.
void WeekGridCanvas::setHovered(const QString &key)
{
    if (key == m_hovered)
        return;
    // Only the two blocks change; a busy week is not drawn again for a hover.
    const WeekGridLayout &layout = m_view->gridLayout();
    for (const QString &changed : {m_hovered, key}) {
        // An empty key, or one whose block has left the layout, has nothing to repaint. The extra
        // pixel on each side takes in edges that are drawn softly.
        if (const WeekGridItem *item = changed.isEmpty() ? nullptr : layout.item(changed))
            update(item->rect.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    // Setting the key after the updates is fine: update() only schedules a paint, which then reads
    // the new key.
    m_hovered = key;
}

// Remembers what was pressed but starts no drag; mouseMoveEvent() does that after a minimum
// distance, and mouseReleaseEvent() otherwise treats the press as a tap.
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
    // Filled in locally and stored only at the end, so that the early returns below leave no
    // half-filled press behind.
    GridPress press;
    press.key = item->key;
    press.kind = item->kind;
    press.start = event->position();
    if (item->kind == WeekGridItem::Kind::TaskBlock && item->schedule) {
        const model::TaskSchedule &schedule = *item->schedule;
        // The block's resting position is worked out from the scheduled time in the view's time
        // zone and snapped to a slot, not read from the drawn rectangle.
        const int top = blockTopSlot(fractionalHour(schedule.scheduledDate(), m_view->m_zone), settings.startHour());
        // Where the item has no task, the id kept in the schedule stands in for it.
        press.task = {schedule.id(), item->task ? item->task->id() : schedule.taskId(),
                      slotCountForDuration(schedule.duration()), item->dayIndex, slotY(top, slotHeight)};
    } else if (item->kind == WeekGridItem::Kind::EventBlock && m_view->m_calendar) {
        const QList<calendar::GoogleCalendarEvent> events = m_view->m_calendar->events();
        if (item->eventIndex < 0 || item->eventIndex >= events.size())
            return;
        const calendar::GoogleCalendarEvent &gridEvent = events[item->eventIndex];
        const int top = blockTopSlot(fractionalHour(gridEvent.startDate, m_view->m_zone), settings.startHour());
        // The event's length is passed in seconds: an event of 90 minutes gives 5400.
        press.event = {gridEvent.id, slotCountForDuration(double(gridEvent.startDate.secsTo(gridEvent.endDate))),
                       item->dayIndex, slotY(top, slotHeight)};
    } else {
        // Markers and move previews cannot be pressed, nor can a task block without a schedule.
        return;
    }
    m_press = press;
    setFocus(Qt::MouseFocusReason);
}

// Hover and cursor are updated on every move, with or without a button held; only then is a drag
// looked at.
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
    // The cursor is touched only when the pointer enters or leaves a strip, not on each move.
    if (overStrip != m_resizeCursor) {
        m_resizeCursor = overStrip;
        if (overStrip)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    // The button is checked as well as the press, because a release that never reached the canvas
    // leaves m_press set.
    if (!m_press || !(event->buttons() & Qt::LeftButton))
        return;
    // Once set, the flag stays set: moving back to within the minimum distance goes on with the
    // drag and does not turn it into a tap.
    if (!m_press->dragging
        && QLineF(m_press->start, event->position()).length() >= kBlockDragMinimumDistance)
        m_press->dragging = true;
    if (!m_press->dragging)
        return;
    // A stored press is either a task block or an event block, so the other branch is always an
    // event.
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
    // The press is taken out before the view is called, so it is already cleared whatever the view
    // does in response, and each press ends only once.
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
    // The layout may have been rebuilt since the press, so the blocks are compared by key and not
    // by pointer. A release over another block or empty grid does nothing.
    const WeekGridItem *item = m_view->gridLayout().blockAt(event->position());
    if (item && item->key == press->key)
        m_view->tapBlock(*item);
}

void WeekGridCanvas::keyPressEvent(QKeyEvent *event)
{
    // Escape is taken only while there is something to cancel; otherwise it goes on to the base
    // class and can serve the widgets around the grid.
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
    // Qt sends the following move and drop events only to a widget that accepted the enter event.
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
    // Lets the view drop its target when the drag leaves without a drop.
    m_view->dropTargetLeft();
    QWidget::dragLeaveEvent(event);
}

void WeekGridCanvas::dropEvent(QDropEvent *event)
{
    // The view reads the payload and reports whether it was used; a refused drop is ignored, which
    // tells the drag's source that nothing was taken.
    if (m_view->dropPayload(event->mimeData(), event->position()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// No move event follows once the pointer is outside, so the hover and the resize cursor have to be
// cleared here.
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
        // Qt delivers tool tip events as QHelpEvent, which makes the cast valid after the type
        // check.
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
            // With no event under the pointer, a tip still showing from an earlier block is taken
            // away.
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
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
        // An event block uses up the request even when the view gives no menu, so no surrounding
        // widget opens its own over the event.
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
    // The item rectangles are in canvas coordinates, so a layout made for the old size no longer
    // fits.
    m_view->invalidate();
}

} // namespace tolvu::planner
