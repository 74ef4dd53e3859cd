// The task card as a widget and as an item delegate, and the drag preview of a task. Both card forms
// draw with TaskCardPainter, so a list of cards is model/view and a single card is a widget.
#pragma once

#include "taskcardpainter.h"

#include <model/tolvutask.h>

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractItemView;
class QListView;

namespace tolvu::model {
class DocumentStore;
class StatusDefinition;
} // namespace tolvu::model

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

// One task as a card: checkbox, title, description and the meta row. Redraws when the task, the
// document store's lists or the theme change; the two actions are the caller's.
class TolvuTaskCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TolvuTaskCard)

public:
    struct Actions
    {
        std::function<void()> onToggle;
        std::function<void()> onCardTap;
    };

    TolvuTaskCard(model::TolvuTask *task, const QList<model::StatusDefinition *> &statuses, bool isScheduled,
                  Actions actions, theme::ThemeManager *theme, model::DocumentStore *documents,
                  QWidget *parent = nullptr);

    model::TolvuTask *task() const;
    void setStatuses(const QList<model::StatusDefinition *> &statuses);
    bool isScheduled() const { return m_isScheduled; }
    bool isHovering() const { return m_hover.card; }
    bool isCheckboxHovering() const { return m_hover.checkbox; }

    // What the card shows now.
    TaskCardContent content() const;
    TaskCardColors colors() const;
    QRect checkboxRect() const;
    QRect textRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(TaskCardHover hover);
    void taskChanged(int column);

    tolvu::model::ModelPointer<model::TolvuTask> m_task;
    QList<model::StatusDefinition *> m_statuses;
    bool m_isScheduled = false;
    Actions m_actions;
    QPointer<theme::ThemeManager> m_theme;
    QPointer<model::DocumentStore> m_documents;
    TaskCardHover m_hover;
    TaskCardPainter::Part m_pressed = TaskCardPainter::Part::None;
};

// The image of a task dragged toward the calendar: 140 points wide, as tall as its block.
class TolvuTaskDragPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TolvuTaskDragPreview)

public:
    TolvuTaskDragPreview(model::TolvuTask *task, const QList<model::StatusDefinition *> &statuses,
                         double slotHeight, QWidget *parent = nullptr);

    double previewHeight() const;
    int titleLineLimit() const;
    QColor statusColor() const;
    QSize sizeHint() const override;
    // The preview drawn into a pixmap, for a drag's image.
    QPixmap render(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintInto(QPainter *painter) const;

    tolvu::model::ModelPointer<model::TolvuTask> m_task;
    QList<model::StatusDefinition *> m_statuses;
    double m_slotHeight;
};

// Paints the rows of a list as task cards. The task of a row is read from `TaskRole` (a
// TolvuTask pointer); the card's actions come out as signals. The view's viewport gets mouse
// tracking for the checkbox's hover.
class ListMotion;

class TaskCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskCardDelegate)

public:
    static constexpr int TaskRole = Qt::UserRole + 0x7a5c;

    TaskCardDelegate(theme::ThemeManager *theme, model::DocumentStore *documents, QAbstractItemView *view);

    // The statuses that colour the chips; read on every paint.
    void setStatuses(std::function<QList<model::StatusDefinition *>()> statuses);
    // The list's motion: cards are drawn on their way while it runs.
    void setMotion(const ListMotion *motion);
    // Room around every card inside its row.
    void setMargins(const QMargins &margins) { m_margins = margins; }
    QMargins margins() const { return m_margins; }

    static model::TolvuTask *taskAt(const QModelIndex &index);
    // The card's rectangle inside a row.
    QRect cardRect(const QRect &rowRect) const { return rowRect.marginsRemoved(m_margins); }
    // The height of a row at a width, computed afresh.
    int rowHeight(const model::TolvuTask &task, int width, const QPalette &palette) const;
    // The height a list lays a row out with: the card's measured height when it has been in view at
    // this width, else the height of a one-line card (nothing of the task read), so that laying out a
    // long list costs little.
    int keptRowHeight(const model::TolvuTask &task, int width, const QPalette &palette) const;
    // The height of a row whose card is not measured: a one-line card without a description.
    int estimatedRowHeight(int width, const QPalette &palette) const;
    bool isMeasured(const model::TolvuTask &task) const;
    // Measures the cards in the view's viewport not measured yet and keeps their heights; true when
    // one differs from the estimate the view laid it out with.
    bool measureRowsInView(QAbstractItemView *view) const;
    // A task's title or body changed, or every card's look did.
    void forgetHeight(const model::TolvuTask *task) { m_kept.remove(task); }
    void forgetHeights() const
    {
        m_kept.clear();
        m_estimateColors.reset();
        m_estimate = -1;
    }
    // How many cards have been painted.
    int paintCount() const { return m_paintCount; }
    TaskCardContent contentOf(const model::TolvuTask &task) const;
    TaskCardColors colors(const QPalette &palette) const;
    // The row whose checkbox is under the pointer.
    QPersistentModelIndex checkboxHoverIndex() const { return m_checkboxHover; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void toggleRequested(model::TolvuTask *task);
    void cardTapped(model::TolvuTask *task);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setCheckboxHover(const QModelIndex &index);
    void keepPaintedHeight(const model::TolvuTask &task, const TaskCardContent &content, const QRect &rowRect,
                           const TaskCardColors &cardColors) const;

    QPointer<theme::ThemeManager> m_theme;
    QPointer<model::DocumentStore> m_documents;
    QAbstractItemView *m_view;
    // The view's viewport, kept: the view cannot be asked for it while it is being destroyed.
    QPointer<QWidget> m_viewport;
    std::function<QList<model::StatusDefinition *>()> m_statuses;
    QPointer<const ListMotion> m_motion;
    QMargins m_margins;
    QPersistentModelIndex m_checkboxHover;
    QPersistentModelIndex m_pressedIndex;
    TaskCardPainter::Part m_pressedPart = TaskCardPainter::Part::None;
    // Measured card heights (margins excluded) with the texts they were measured for, at one width.
    struct Kept
    {
        QString title;
        QString body;
        int height = 0;
    };
    mutable QHash<const model::TolvuTask *, Kept> m_kept;
    mutable int m_keptWidth = -1;
    mutable std::optional<TaskCardColors> m_estimateColors;
    mutable qint64 m_estimatePalette = 0;
    mutable int m_estimate = -1;
    mutable int m_paintCount = 0;
    mutable bool m_relayoutQueued = false;
};

// Lists of cards call this as their paint begins: the cards in view are measured, and when one was
// estimated wrong the list is laid out again where it stands.
void measureCardsInView(QListView *view, const TaskCardDelegate *cards);

} // namespace tolvu::tasks
