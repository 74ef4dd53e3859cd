/*
 * Shows tasks as cards in three forms: a widget of its own, a preview for dragging, and a delegate
 * that draws the rows of an item view. Measuring, hit testing and painting go through shared
 * painter classes, fed with content and colours gathered anew for the call, so clicks land where
 * things are drawn. The delegate keeps measured heights by task: rows not measured yet get a
 * common estimate, measureCardsInView replaces it for the rows on screen, and painting corrects a
 * height that has since changed. A click counts only when press and release hit the same part.
 */
#include "taskcard.h"

#include "listmotion.h"

#include <core/clock.h>
#include <core/platformcolors.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <theme/thememanager.h>
#include <theme/ui/viewstyle.h>

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QListView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>

namespace tolvu::tasks {

using model::TolvuTask;

namespace {

// A width to measure with before the card has one.
constexpr int kDefaultCardWidth = 300;

// Tells a change that needs a new layout from one that needs only a repaint.
bool changesHeight(int column)
{
    return column == TolvuTask::TitleColumn || column == TolvuTask::BodyColumn;
}

} // namespace

// ---- TolvuTaskCard

TolvuTaskCard::TolvuTaskCard(TolvuTask *task, const QList<model::StatusDefinition *> &statuses, bool isScheduled,
                             Actions actions, theme::ThemeManager *theme, model::DocumentStore *documents,
                             QWidget *parent)
    : QWidget(parent), m_task(task), m_statuses(statuses), m_isScheduled(isScheduled), m_actions(std::move(actions)),
      m_theme(theme), m_documents(documents)
{
    // Without tracking, move events arrive only while a button is held, and the checkbox highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // QWidget reports height-for-width from its size policy, so without this flag layouts would
    // not ask heightForWidth and wrapped text would not get its room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (task)
        connect(task->notifier(), &model::ModelNotifier::propertyChanged, this, &TolvuTaskCard::taskChanged);
    if (theme)
        connect(theme, &theme::ThemeManager::tokensChanged, this, [this] {
            // Theme tokens carry spacings as well as colours, so a new set can change the height
            // too.
            updateGeometry();
            update();
        });
    if (documents) {
        // QWidget::update has several overloads; qOverload picks the one without arguments.
        connect(documents, &model::DocumentStore::documentsChanged, this, qOverload<>(&QWidget::update));
        connect(documents, &model::DocumentStore::workspacesChanged, this, qOverload<>(&QWidget::update));
        // A document's title or a workspace's name shows in the meta row.
        connect(documents, &model::StoreScope::changed, this, [this](const model::StoreChange &change) {
            if (!change.written.isEmpty())
                update();
        });
    }
}

TolvuTask *TolvuTaskCard::task() const
{
    return m_task;
}

void TolvuTaskCard::setStatuses(const QList<model::StatusDefinition *> &statuses)
{
    m_statuses = statuses;
    update();
}

void TolvuTaskCard::taskChanged(int column)
{
    if (changesHeight(column))
        updateGeometry();
    update();
}

TaskCardContent TolvuTaskCard::content() const
{
    if (!m_task)
        return {};
    // Built afresh on each call with the current time, so nothing has to be invalidated when the
    // task, a document or the clock moves on. Measuring, hit testing and painting all start from
    // here, which keeps them in agreement.
    return TaskCardContent::of(*m_task, m_statuses, m_documents, core::Clock::currentTime(), locale());
}

TaskCardColors TolvuTaskCard::colors() const
{
    return TaskCardColors::of(m_theme, palette());
}

QRect TolvuTaskCard::checkboxRect() const
{
    return TaskCardPainter::checkboxRect(content(), rect(), colors());
}

QRect TolvuTaskCard::textRect() const
{
    return TaskCardPainter::textRect(content(), rect(), colors());
}

int TolvuTaskCard::heightForWidth(int width) const
{
    if (!m_task)
        return 0;
    return TaskCardPainter::heightForWidth(content(), width, colors());
}

QSize TolvuTaskCard::sizeHint() const
{
    // Until a widget has been resized, width() returns a Qt default that says nothing about the
    // card, so 300 is used for measuring. Afterwards the real width counts for the height only: a
    // card resized to 420 still reports a width of 300, with the height it needs at 420.
    const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : kDefaultCardWidth;
    return {kDefaultCardWidth, heightForWidth(width)};
}

QSize TolvuTaskCard::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the card, while the height stays the one measured
    // at 300.
    return {0, heightForWidth(kDefaultCardWidth)};
}

void TolvuTaskCard::paintEvent(QPaintEvent *)
{
    if (!m_task)
        return;
    QPainter painter(this);
    TaskCardPainter::paint(&painter, rect(), content(), colors(), m_hover);
}

void TolvuTaskCard::setHover(TaskCardHover hover)
{
    // Mouse moves arrive in quick succession; only a change of either flag is worth a repaint.
    if (hover.card == m_hover.card && hover.checkbox == m_hover.checkbox)
        return;
    m_hover = hover;
    update();
}

void TolvuTaskCard::mouseMoveEvent(QMouseEvent *event)
{
    const bool overCheckbox = checkboxRect().contains(event->position().toPoint());
    // While a button is held, moves keep coming from outside the card, so the card flag has to be
    // tested against the rectangle rather than assumed.
    setHover({rect().contains(event->position().toPoint()), overCheckbox});
}

void TolvuTaskCard::enterEvent(QEnterEvent *event)
{
    setHover({true, checkboxRect().contains(event->position().toPoint())});
}

void TolvuTaskCard::leaveEvent(QEvent *)
{
    setHover({});
}

void TolvuTaskCard::mousePressEvent(QMouseEvent *event)
{
    // Any button but the left one records no part, so its release cannot trigger an action.
    m_pressed = event->button() == Qt::LeftButton
        ? TaskCardPainter::hitTest(content(), rect(), event->position().toPoint(), colors())
        : TaskCardPainter::Part::None;
    // Accepted even when no part was hit, so the press does not travel on to the parent widget.
    event->accept();
}

void TolvuTaskCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Read and cleared before an action runs, because the card may no longer exist afterwards.
    const TaskCardPainter::Part pressed = std::exchange(m_pressed, TaskCardPainter::Part::None);
    // Pressing on the checkbox and letting go over the text does nothing, which gives the user a
    // way to back out of a click.
    if (event->button() != Qt::LeftButton
        || TaskCardPainter::hitTest(content(), rect(), event->position().toPoint(), colors()) != pressed)
        return;
    // Actions are copied: the action may delete the card.
    if (pressed == TaskCardPainter::Part::Checkbox && m_actions.onToggle) {
        const auto action = m_actions.onToggle;
        action();
    } else if (pressed == TaskCardPainter::Part::Text && m_actions.onCardTap) {
        const auto action = m_actions.onCardTap;
        action();
    }
}

// ---- TolvuTaskDragPreview

TolvuTaskDragPreview::TolvuTaskDragPreview(TolvuTask *task, const QList<model::StatusDefinition *> &statuses,
                                           double slotHeight, QWidget *parent)
    : QWidget(parent), m_task(task), m_statuses(statuses), m_slotHeight(slotHeight)
{
    setFixedSize(sizeHint());
    if (task) {
        // Any property may be the duration, which sets the height, so the size is worked out again
        // on each change.
        connect(task->notifier(), &model::ModelNotifier::propertyChanged, this, [this] {
            setFixedSize(sizeHint());
            update();
        });
    }
}

double TolvuTaskDragPreview::previewHeight() const
{
    // A missing task is treated like a task without a duration; the painter decides the height for
    // both.
    return TaskDragPreviewPainter::previewHeight(m_task ? m_task->duration() : std::nullopt, m_slotHeight);
}

int TolvuTaskDragPreview::titleLineLimit() const
{
    return TaskDragPreviewPainter::titleLineLimit(previewHeight(), m_slotHeight);
}

QColor TolvuTaskDragPreview::statusColor() const
{
    const QString label = m_task ? m_task->status() : QString();
    // The loop only establishes that some status carries the label. An unknown label, or a missing
    // task, ends in the secondary label colour instead of whatever colorForLabel would answer.
    for (const model::StatusDefinition *status : m_statuses) {
        if (status->label() == label)
            return model::StatusDefinition::colorForLabel(label, m_statuses);
    }
    return core::PlatformColors::color(core::SystemColor::SecondaryLabel, theme::ui::schemeOf(palette()));
}

QSize TolvuTaskDragPreview::sizeHint() const
{
    // Rounded up so that a fractional height is not cut off at the bottom: 41.25 becomes 42. The
    // painting itself uses the exact height.
    return {TaskDragPreviewPainter::kWidth, int(std::ceil(previewHeight()))};
}

void TolvuTaskDragPreview::paintInto(QPainter *painter) const
{
    if (!m_task)
        return;
    TaskDragPreviewPainter::paint(painter, QRectF(QPointF(0, 0), QSizeF(TaskDragPreviewPainter::kWidth, previewHeight())),
                                  m_task->title(), m_task->durationText(), statusColor(), m_slotHeight, palette());
}

void TolvuTaskDragPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintInto(&painter);
}

QPixmap TolvuTaskDragPreview::render(qreal devicePixelRatio) const
{
    // Allocated in device pixels: at a ratio of 2, a height of 42 becomes 84. The ratio has to be
    // set before the painter starts, so that paintInto can go on drawing in logical units.
    QPixmap pixmap(sizeHint() * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, and whatever the card does not cover must stay
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintInto(&painter);
    return pixmap;
}

// ---- TaskCardDelegate

namespace {

// The task's description, or an empty text.
QString bodyText(const TolvuTask &task) { return task.body().value_or(QString()); }

} // namespace

TaskCardDelegate::TaskCardDelegate(theme::ThemeManager *theme, model::DocumentStore *documents, QAbstractItemView *view)
    : QStyledItemDelegate(view), m_theme(theme), m_documents(documents), m_view(view),
      m_viewport(view ? view->viewport() : nullptr)
{
    if (view) {
        // Lets move events without a pressed button reach editorEvent, which tracks the checkbox
        // highlight.
        view->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
        auto repaint = [view] { view->viewport()->update(); };
        if (documents) {
            // The view is the connection's context, so the captured pointer is not used once the
            // view is gone.
            connect(documents, &model::DocumentStore::documentsChanged, view, repaint);
            connect(documents, &model::DocumentStore::workspacesChanged, view, repaint);
        }
        if (theme)
            connect(theme, &theme::ThemeManager::tokensChanged, view, [this, view] {
                // Heights go first, because the layout asks sizeHint, which would otherwise answer
                // with values measured under the old tokens.
                forgetHeights();
                view->doItemsLayout();
            });
    }
}

void TaskCardDelegate::setStatuses(std::function<QList<model::StatusDefinition *>()> statuses)
{
    m_statuses = std::move(statuses);
}

TolvuTask *TaskCardDelegate::taskAt(const QModelIndex &index)
{
    // The role holds a task or nothing; no cast that reads the object, as laying out a long list asks
    // for every row's task.
    return static_cast<TolvuTask *>(index.data(TaskRole).value<tolvu::model::ModelObject *>());
}

TaskCardContent TaskCardDelegate::contentOf(const TolvuTask &task) const
{
    // The statuses come from a function asked on each call, so a changed list needs no call to the
    // delegate. Without a function the card is built with no statuses.
    return TaskCardContent::of(task, m_statuses ? m_statuses() : QList<model::StatusDefinition *>(), m_documents,
                               core::Clock::currentTime(), m_view ? m_view->locale() : QLocale());
}

TaskCardColors TaskCardDelegate::colors(const QPalette &palette) const
{
    return TaskCardColors::of(m_theme, palette);
}

int TaskCardDelegate::rowHeight(const TolvuTask &task, int width, const QPalette &palette) const
{
    // Measures in full each time, neither reading nor filling the kept heights. The margins come
    // off the width before measuring and go back onto the height after it.
    const int cardWidth = width - m_margins.left() - m_margins.right();
    return TaskCardPainter::heightForWidth(contentOf(task), cardWidth, colors(palette)) + m_margins.top()
        + m_margins.bottom();
}

int TaskCardDelegate::keptRowHeight(const TolvuTask &task, int width, const QPalette &palette) const
{
    const int cardWidth = width - m_margins.left() - m_margins.right();
    // Text wraps differently at another width, so every kept height and the estimate are void; -1
    // marks the estimate as not worked out.
    if (cardWidth != m_keptWidth) {
        m_kept.clear();
        m_keptWidth = cardWidth;
        m_estimate = -1;
    }
    const int margins = m_margins.top() + m_margins.bottom();
    const auto kept = m_kept.constFind(&task);
    // A kept height holds only for the text it was measured with. After a retitling the row falls
    // back to the estimate until it is measured again.
    if (kept != m_kept.constEnd() && kept->title == task.title() && kept->body == bodyText(task))
        return kept->height + margins;
    // A card not in view yet is laid out at the height of a one-line card without a description,
    // which reads nothing of the task: laying out a long list costs little more than its row count.
    return estimatedRowHeight(width, palette);
}

int TaskCardDelegate::estimatedRowHeight(int width, const QPalette &palette) const
{
    const int cardWidth = width - m_margins.left() - m_margins.right();
    // The same reset as in keptRowHeight, needed because this method can also be called by itself.
    if (cardWidth != m_keptWidth) {
        m_kept.clear();
        m_keptWidth = cardWidth;
        m_estimate = -1;
    }
    const int margins = m_margins.top() + m_margins.bottom();
    // The colours are resolved once per palette: only the spacings and the shadow's room count here.
    if (!m_estimateColors || m_estimatePalette != palette.cacheKey()) {
        m_estimateColors = colors(palette);
        m_estimatePalette = palette.cacheKey();
        m_estimate = -1;
    }
    // One number serves every unmeasured row at this width and palette, so the painter is asked
    // once and not per row.
    if (m_estimate < 0)
        m_estimate = TaskCardPainter::estimatedHeightForWidth(QString(), QString(), cardWidth, *m_estimateColors);
    return m_estimate + margins;
}

bool TaskCardDelegate::isMeasured(const TolvuTask &task) const
{
    // Entries are keyed by the task's address, so the text has to match as well before an entry
    // counts.
    const auto kept = m_kept.constFind(&task);
    return kept != m_kept.constEnd() && kept->title == task.title() && kept->body == bodyText(task);
}

bool TaskCardDelegate::measureRowsInView(QAbstractItemView *view) const
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model || model->rowCount() == 0)
        return false;
    const QRect area = view->viewport()->rect();
    // Probes the middle of the top edge to find the first visible row. If no item lies there, the
    // walk starts at row 0.
    const QModelIndex top = view->indexAt(QPoint(area.center().x(), area.top()));
    const QPalette palette = view->palette();
    const int width = view->viewport()->width();
    const int cardWidth = width - m_margins.left() - m_margins.right();
    const TaskCardColors cardColors = colors(palette);
    bool changed = false;
    for (int row = top.isValid() ? top.row() : 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect rect = view->visualRect(index);
        // Rows run downwards, so the first one below the area ends the walk; so does one without a
        // rectangle, such as a row a batched layout has not reached.
        if (!rect.isValid() || rect.top() > area.bottom())
            break;
        const TolvuTask *task = taskAt(index);
        if (!task || isMeasured(*task))
            continue;
        // Taken before the insert below, after which the same call would return the new height. It
        // also drops heights kept for another width, so the insert cannot mix widths.
        const int estimate = keptRowHeight(*task, width, palette) - m_margins.top() - m_margins.bottom();
        const QString title = task->title();
        const QString body = task->body().value_or(QString());
        const int height = TaskCardPainter::heightForWidth(contentOf(*task), cardWidth, cardColors);
        m_kept.insert(task, {title, body, height});
        // A card that turns out exactly as tall as estimated needs no new layout, so only a
        // difference is reported.
        changed = changed || height != estimate;
    }
    return changed;
}

void measureCardsInView(QListView *view, const TaskCardDelegate *cards)
{
    if (!view || !cards || !cards->measureRowsInView(view))
        return;
    // Laid out again from the first row: a batched layout's first batch reaches past the rows in
    // view, so the scroll range keeps the place.
    QScrollBar *bar = view->verticalScrollBar();
    const int value = bar->value();
    const QModelIndex top = view->indexAt(QPoint(view->viewport()->width() / 2, 0));
    const int batch = view->batchSize();
    // With a batch size of 100 and row 250 at the top, the first batch becomes max(100, 250 + 200)
    // = 450 rows, enough to include the rows on screen. A single-pass layout covers all rows
    // anyway.
    if (view->layoutMode() == QListView::Batched)
        view->setBatchSize(std::max(batch, (top.isValid() ? top.row() : 0) + 2 * batch));
    view->doItemsLayout();
    // The larger batch was meant for this one layout; later ones use the view's own size again.
    view->setBatchSize(batch);
    // Measured cards may make the list shorter than before, and then the view ends up at the
    // bottom.
    bar->setValue(std::min(value, bar->maximum()));
}

QSize TaskCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TolvuTask *task = taskAt(index);
    if (!task)
        return QStyledItemDelegate::sizeHint(option, index);
    // The viewport's width is also what measureRowsInView uses, so both look up heights for the
    // same card width. Another width here would clear the kept heights on every switch.
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    return {width, keptRowHeight(*task, width, option.palette)};
}

void TaskCardDelegate::setMotion(const ListMotion *motion)
{
    m_motion = motion;
}

void TaskCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TolvuTask *task = taskAt(index);
    if (!task) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    ++m_paintCount;
    TaskCardHover hover;
    hover.card = option.state.testFlag(QStyle::State_MouseOver);
    // The remembered checkbox row counts only while the style also reports the pointer over this
    // row.
    hover.checkbox = hover.card && m_checkboxHover == index;
    const TaskCardContent content = contentOf(*task);
    const TaskCardColors cardColors = colors(option.palette);
    // Uses the content already gathered for drawing, so a height that no longer fits is noticed
    // without building it twice.
    keepPaintedHeight(*task, content, option.rect, cardColors);
    if (!m_motion) {
        TaskCardPainter::paint(painter, cardRect(option.rect), content, cardColors, hover);
        return;
    }
    const quintptr key = ListMotion::keyOf(task);
    // The lambda captures locals by reference, so paintItem has to run it before returning.
    m_motion->paintItem(painter, key, [&] {
        TaskCardPainter::paint(painter, cardRect(option.rect), content, cardColors, hover,
                               m_motion->symbolProgress(key));
    });
}

void TaskCardDelegate::keepPaintedHeight(const TolvuTask &task, const TaskCardContent &content, const QRect &rowRect,
                                         const TaskCardColors &cardColors) const
{
    // Heights are kept per title and body; what the meta row shows (a renamed document, a due date
    // set) may take it to two lines or back. A card found at another height is laid out again.
    const auto kept = m_kept.find(&task);
    const int cardWidth = rowRect.width() - m_margins.left() - m_margins.right();
    // A row that was never measured, or one painted at another width, is left alone: its height
    // here would not belong to the kept set.
    if (kept == m_kept.end() || cardWidth != m_keptWidth)
        return;
    const int height = TaskCardPainter::heightForWidth(content, cardWidth, cardColors);
    if (height == kept->height)
        return;
    // Stored at once, so the queued layout already gets the new height from sizeHint.
    kept->height = height;
    // Several rows may change in one paint pass; the flag folds them into a single layout.
    if (m_relayoutQueued || !m_view)
        return;
    m_relayoutQueued = true;
    // Queued because a layout must not start in the middle of painting. The delegate is the
    // context object, so the call is dropped if it is destroyed first; the cast is needed because
    // paint is const and invokeMethod takes a non-const object.
    QMetaObject::invokeMethod(
        const_cast<TaskCardDelegate *>(this),
        [this] {
            // Cleared before the layout, so paints that follow can queue another one. The view is
            // tested again, as it may have gone in the meantime.
            m_relayoutQueued = false;
            if (m_view)
                m_view->doItemsLayout();
        },
        Qt::QueuedConnection);
}

void TaskCardDelegate::setCheckboxHover(const QModelIndex &index)
{
    if (m_checkboxHover == index)
        return;
    // The old row is remembered because two rows need a repaint: the one losing the highlight and
    // the one gaining it.
    const QModelIndex previous = m_checkboxHover;
    m_checkboxHover = index;
    if (!m_view)
        return;
    if (previous.isValid())
        m_view->viewport()->update(m_view->visualRect(previous));
    if (index.isValid())
        m_view->viewport()->update(m_view->visualRect(index));
}

bool TaskCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    TolvuTask *task = taskAt(index);
    if (!task)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Tests against the same content and card rectangle that paint draws with, so a hit matches
    // what is on screen.
    const auto part = [&](const QMouseEvent *mouse) {
        return TaskCardPainter::hitTest(contentOf(*task), cardRect(option.rect), mouse->position().toPoint(),
                                        colors(option.palette));
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A move over any other part passes an invalid index, which clears the highlight.
        // Returning false leaves the move to the view as well.
        setCheckboxHover(part(mouse) == TaskCardPainter::Part::Checkbox ? index : QModelIndex());
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: { // the second click of a double click is a click of its own
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressedIndex = index;
        m_pressedPart = mouse->button() == Qt::LeftButton ? part(mouse) : TaskCardPainter::Part::None;
        // The checkbox is a button: pressing it does not select the row.
        return m_pressedPart == TaskCardPainter::Part::Checkbox;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const TaskCardPainter::Part pressed = std::exchange(m_pressedPart, TaskCardPainter::Part::None);
        // Row and part must both match the press: pressing the checkbox in row 3 and releasing
        // over the one in row 4 toggles neither. The pressed part has already been cleared, so a
        // stray second release does nothing.
        if (mouse->button() != Qt::LeftButton || m_pressedIndex != index || part(mouse) != pressed)
            return false;
        if (pressed == TaskCardPainter::Part::Checkbox) {
            emit toggleRequested(task);
            return true;
        }
        if (pressed == TaskCardPainter::Part::Text) {
            emit cardTapped(task);
            return true;
        }
        return false;
    }
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

bool TaskCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Events reach here while the view is being destroyed: only the kept viewport is touched, never the view.
    if (watched == m_viewport) {
        // No move event follows once the pointer has left, so without this the last checkbox would
        // stay highlighted. The whole viewport is repainted because finding the row's rectangle
        // would need the view.
        if (event->type() == QEvent::Leave && m_checkboxHover.isValid()) {
            m_checkboxHover = QPersistentModelIndex();
            m_viewport->update();
        }
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace tolvu::tasks
