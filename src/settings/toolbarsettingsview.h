// The Toolbar page: the toolbar's entries in order with drag to reorder, removal and the delete
// key; the hidden tools to add back; a separator button and the reset to the default layout.
#pragma once

#include <editor/editortool.h>
#include <editor/toolbarconfiguration.h>

#include <QAbstractListModel>
#include <QMap>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::theme::ui {
class Motion;
}

namespace tolvu::settings {

// The text shown in place of a tool's symbol: "H1", "H2" and "B" for the three text styles.
QString toolIconText(editor::EditorTool tool);

// What a change of the layout did to the rows: from `first` on, `removed` entries gave way to
// `inserted` ones; the rows before and after kept their entries.
struct ToolbarRowsChange
{
    int first = 0;
    int removed = 0;
    int inserted = 0;
    QList<editor::ToolbarEntry> removedEntries;
};

// The rows of "My Tools": one per position of the layout. A change of the layout is told as the
// rows removed and inserted between the unchanged rows before and after, so views keep their rows.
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

signals:
    // After the rows were removed and inserted; nothing when the layout is unchanged.
    void rowsChanged(const tolvu::settings::ToolbarRowsChange &change);

private:
    void configurationChanged();

    QPointer<editor::ToolbarConfiguration> m_configuration;
    QList<editor::ToolbarEntry> m_items;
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
    // A row for an entry, also one no longer in the layout.
    void paintEntry(QPainter *painter, const QStyleOptionViewItem &option, const editor::ToolbarEntry &entry) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void removeClicked(int position);
};

// The list of "My Tools": rows are dragged anywhere on them; Delete or Backspace removes the
// selected rows. A change may be shown with motion: removed rows fold away and fade while inserted
// ones unfold and appear, the rows after them sliding along; the model holds the final rows throughout.
class ToolbarItemsList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarItemsList)

public:
    static constexpr int minimumListHeight = 200;

    explicit ToolbarItemsList(QWidget *parent = nullptr);

    // The position before which a drop at a point of the viewport lands.
    int dropDestination(const QPoint &position) const;
    // The height the rows take now, motion included.
    int contentHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Shows a change of the rows, with motion when `animated` and motion is possible, else at once.
    void showChange(const ToolbarRowsChange &change, bool animated);
    theme::ui::Motion *rowsMotion() const { return m_motion; }

signals:
    void moveRequested(const QSet<int> &positions, int destination);
    void deleteRequested(const QList<int> &positions);
    // The painted height changed during a motion.
    void contentHeightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One painted row during a motion: a row of the model, or an entry that has left.
    struct Slot
    {
        enum class Kind { kept, inserted, removed };
        Kind kind = Kind::kept;
        int row = -1;
        editor::ToolbarEntry entry = editor::ToolbarEntry::separator();
    };
    double slotHeight(const Slot &slot) const;

    theme::ui::Motion *m_motion = nullptr;
    QList<Slot> m_slots;
    double m_progress = 1;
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
    // The hidden tools' rows, in order; empty while every tool is shown. A row leaving with motion
    // is no longer among them.
    QList<QPushButton *> hiddenToolButtons() const { return m_hiddenButtons; }
    theme::ui::Motion *hiddenToolsMotion() const { return m_hiddenMotion; }
    QLabel *allVisibleText() const { return m_allVisible; }
    QPushButton *addSeparatorButton() const { return m_addSeparator; }
    QPushButton *resetButton() const { return m_reset; }

private:
    // Runs a change of the layout with the page's default motion.
    void animated(const std::function<void()> &change);
    void updateHiddenTools(bool animated);
    void fitList();

    QPointer<editor::ToolbarConfiguration> m_configuration;
    ToolbarItemsModel *m_model = nullptr;
    ToolbarItemsList *m_list = nullptr;
    QVBoxLayout *m_hiddenLayout = nullptr;
    QList<QPushButton *> m_hiddenButtons;
    // One row per tool, made once, in the tools' order; shown while the tool is hidden.
    QMap<editor::EditorTool, QPushButton *> m_toolRows;
    theme::ui::Motion *m_hiddenMotion = nullptr;
    bool m_animateChange = false;
    QLabel *m_allVisible = nullptr;
    QPushButton *m_addSeparator = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace tolvu::settings
