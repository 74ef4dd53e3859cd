#pragma once

// The one delegate of the sidebar tree: draws every kind of row and edits a workspace's name in place.

#include <sidebar/sidebarmodel.h>

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace tolvu::sidebar {

class SidebarView;

namespace detail {

inline constexpr int kRowHeight = 28;
inline constexpr int kMenuButtonWidth = 24;

SidebarModel::RowKind kindOf(const QModelIndex &index);
// Where a team row draws its "plus", within the row's text area.
QRect teamCreateButtonRect(const QRect &textRect);

class SidebarRowDelegate final : public QStyledItemDelegate
{
public:
    explicit SidebarRowDelegate(SidebarView *view);

    QPersistentModelIndex hovered;
    QPersistentModelIndex dropTarget;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SidebarView *m_view;
};

} // namespace detail
} // namespace tolvu::sidebar
