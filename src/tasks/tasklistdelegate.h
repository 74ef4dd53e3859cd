// Paints the rows of the tasks view's list: a section header, or a task as its card (drawn by the
// card's painter), inset in the row.
#pragma once

#include <tasks/taskcardpainter.h>

#include <QPointer>
#include <QStyledItemDelegate>

namespace tolvu::model {
class DocumentStore;
class StatusDefinition;
class TaskStore;
class TolvuTask;
} // namespace tolvu::model
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

class TaskListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListDelegate)

public:
    // The card's insets in its row.
    static constexpr int kCardInsetX = 16;
    static constexpr int kCardInsetY = 2;
    // The header's insets.
    static constexpr int kHeaderInsetX = 16;
    static constexpr int kHeaderInsetY = 10;

    TaskListDelegate(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                     theme::ThemeManager *themeManager, QObject *parent = nullptr);
    ~TaskListDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A cheap height for a row not measured yet: a one-line title, and a one-line description when
    // there is one.
    int estimatedHeight(const QModelIndex &index, const QFont &font) const;
    // The same for a task row, from its task alone (no model index): for lists of a million rows.
    int estimatedTaskHeight(const model::TolvuTask *task) const;
    int headerHeight(const QFont &font) const;
    // Paints a header over the rectangle (the pinned header too).
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The part of a header that selects its document: the symbol and the title.
    QRect headerLabelRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Where a task row's checkbox is, and where its text is, within the row's rectangle.
    QRect checkboxRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect textColumnRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The card's rectangle within the row.
    static QRect cardRect(const QRect &rowRect);
    // The task's card as it is now, in a row that no longer holds it (a ticked task leaving the list).
    void paintCard(QPainter *painter, const QStyleOptionViewItem &option, const model::TolvuTask &task) const;
    // How many task rows have been painted.
    int paintCount() const { return m_paintCount; }

private:
    TaskCardContent contentOf(const model::TolvuTask &task, const QStyleOptionViewItem &option) const;
    // The store's statuses, or the default ones when it has none.
    QList<model::StatusDefinition *> statuses() const;

    QPointer<model::TaskStore> m_taskStore;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<theme::ThemeManager> m_themeManager;
    mutable int m_headerHeight = -1;
    mutable int m_paintCount = 0;
    // Estimated card heights without and with a description, for the palette they were made in.
    mutable int m_estimates[2] = {-1, -1};
};

} // namespace tolvu::tasks
