// The Toolbar page: the toolbar's entries in order with drag to reorder, removal and the delete
// key; the hidden tools to add back; a separator button and the reset to the default layout.
#pragma once

#include <editor/editortool.h>

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::editor {
class ToolbarConfiguration;
}

namespace tolvu::settings {

// The text shown in place of a tool's symbol: "H1", "H2" and "B" for the three text styles.
QString toolIconText(editor::EditorTool tool);

// The rows of "My Tools": one per position of the layout, read from the layout when drawn.
class ToolbarItemsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarItemsModel)

public:
    enum Role { IsSeparatorRole = Qt::UserRole + 1, ToolRole, ShortcutRole };
    static QString mimeType() { return QStringLiteral("application/x-tolvu-toolbar-positions"); }

    explicit ToolbarItemsModel(editor::ToolbarConfiguration *configuration, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {mimeType()}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // The positions a drag carries; empty when the data is not ours.
    static QList<int> positions(const QMimeData *data);

private:
    QPointer<editor::ToolbarConfiguration> m_configuration;
};

// Draws a row: the tool icon or the separator sign, the title, the shortcut or the separator
// picture, and the remove button at the right end.
class ToolbarItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarItemDelegate)

public:
    static constexpr int rowHeight = 32;

    explicit ToolbarItemDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    // The remove button of a row drawn in a rectangle.
    static QRect removeButtonRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void removeClicked(int position);
};

// The list of "My Tools": rows are dragged anywhere on them; Delete or Backspace removes the
// selected rows.
class ToolbarItemsList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarItemsList)

public:
    static constexpr int minimumListHeight = 200;

    explicit ToolbarItemsList(QWidget *parent = nullptr);

    // The position before which a drop at a point of the viewport lands.
    int dropDestination(const QPoint &position) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void moveRequested(const QSet<int> &positions, int destination);
    void deleteRequested(const QList<int> &positions);

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class ToolbarSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarSettingsView)

public:
    explicit ToolbarSettingsView(editor::ToolbarConfiguration *configuration, QWidget *parent = nullptr);
    ~ToolbarSettingsView() override;

    // The delete action: positions handled largest first, each still inside the layout removed.
    void deletePositions(const QList<int> &positions);

    // What is on screen, for tests.
    ToolbarItemsList *itemsList() const { return m_list; }
    ToolbarItemsModel *itemsModel() const { return m_model; }
    // The hidden tools' rows, in order; empty while every tool is shown.
    QList<QPushButton *> hiddenToolButtons() const { return m_hiddenButtons; }
    QLabel *allVisibleText() const { return m_allVisible; }
    QPushButton *addSeparatorButton() const { return m_addSeparator; }
    QPushButton *resetButton() const { return m_reset; }

private:
    void rebuildHiddenTools();
    void fitList();

    QPointer<editor::ToolbarConfiguration> m_configuration;
    ToolbarItemsModel *m_model = nullptr;
    ToolbarItemsList *m_list = nullptr;
    QVBoxLayout *m_hiddenLayout = nullptr;
    QList<QPushButton *> m_hiddenButtons;
    QLabel *m_allVisible = nullptr;
    QPushButton *m_addSeparator = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace tolvu::settings
