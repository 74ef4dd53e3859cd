// The task card as a widget and as an item delegate, and the drag preview of a task. Both card forms
// draw with TaskCardPainter, so a list of cards is model/view and a single card is a widget.
#pragma once

#include "taskcardpainter.h"

#include <model/tolvutask.h>

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QAbstractItemView;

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

    QPointer<model::TolvuTask> m_task;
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

    QPointer<model::TolvuTask> m_task;
    QList<model::StatusDefinition *> m_statuses;
    double m_slotHeight;
};

// Paints the rows of a list as task cards. The task of a row is read from `TaskRole` (a
// TolvuTask pointer); the card's actions come out as signals. The view's viewport gets mouse
// tracking for the checkbox's hover.
class TaskCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskCardDelegate)

public:
    static constexpr int TaskRole = Qt::UserRole + 0x7a5c;

    TaskCardDelegate(theme::ThemeManager *theme, model::DocumentStore *documents, QAbstractItemView *view);

    // The statuses that colour the chips; read on every paint.
    void setStatuses(std::function<QList<model::StatusDefinition *>()> statuses);
    // Room around every card inside its row.
    void setMargins(const QMargins &margins) { m_margins = margins; }
    QMargins margins() const { return m_margins; }

    static model::TolvuTask *taskAt(const QModelIndex &index);
    // The card's rectangle inside a row.
    QRect cardRect(const QRect &rowRect) const { return rowRect.marginsRemoved(m_margins); }
    // The height of a row at a width, computed afresh.
    int rowHeight(const model::TolvuTask &task, int width, const QPalette &palette) const;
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

    QPointer<theme::ThemeManager> m_theme;
    QPointer<model::DocumentStore> m_documents;
    QAbstractItemView *m_view;
    // The view's viewport, kept: the view cannot be asked for it while it is being destroyed.
    QPointer<QWidget> m_viewport;
    std::function<QList<model::StatusDefinition *>()> m_statuses;
    QMargins m_margins;
    QPersistentModelIndex m_checkboxHover;
    QPersistentModelIndex m_pressedIndex;
    TaskCardPainter::Part m_pressedPart = TaskCardPainter::Part::None;
};

} // namespace tolvu::tasks
