/*
 * Builds the toolbar settings page from one layout of tools and separators, shown as a reorderable
 * list above a column of rows for the hidden tools. User actions come back as signals carrying row
 * numbers, and the page turns them into calls on the configuration. Nothing edits the model
 * directly: the configuration announces the new layout, the model works out which rows differ, and
 * the list and the hidden-tool rows follow. A flag set for the length of a change decides whether
 * both sides show it with motion. During motion the list paints from its own record of rows while
 * the model already holds the final ones.
 */
#include "toolbarsettingsview.h"

#include "settingsform.h"

#include <editor/toolbarconfiguration.h>
#include <theme/ui/motion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::settings {

namespace {

// Icon slot and spacing are shared by the painted list rows and the widget rows of the hidden
// tools, so icon and title keep the same distance in both sections.
constexpr int toolbarPageIconSlot = 24;
constexpr int toolbarPageSymbol = 14;
constexpr int toolbarPageSpacing = 12;
constexpr int toolbarPageSidePadding = 8;
// Rows come and go with the page's default motion.
const theme::ui::AnimationCurve toolbarPageCurve = theme::ui::defaultAnimationCurve();

// Works on a copy of the base font and sets the size in pixels, so a text icon is sized by the
// same 14 as a drawn symbol.
QFont toolbarPageIconFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(toolbarPageSymbol);
    font.setWeight(QFont::Bold);
    return font;
}

// A symbol at the page's symbol size, centred in a rectangle.
void toolbarPageDrawSymbol(QPainter *painter, const QRect &around, const QString &name, const QColor &color)
{
    // The pixmap is requested for the device's pixel ratio but drawn into a target in logical
    // pixels, so the symbol keeps its size on a scaled screen.
    const QPixmap symbol = theme::ui::SymbolIcon::pixmap(name, QSize(toolbarPageSymbol, toolbarPageSymbol), color,
                                                         painter->device()->devicePixelRatioF());
    // QRect::center() rounds down for even sizes, and the + 1 makes up for it. In a slot from x 0
    // to 23 the centre is 11, so the symbol starts at 11 - 7 + 1 = 5 and ends at 18, with 5 pixels
    // free on both sides.
    const QRect target(around.center().x() - toolbarPageSymbol / 2 + 1,
                       around.center().y() - toolbarPageSymbol / 2 + 1, toolbarPageSymbol, toolbarPageSymbol);
    painter->drawPixmap(target, symbol);
}

// The tool icon in a 24-wide slot: the style texts, else the tool's symbol.
void toolbarPagePaintIcon(QPainter *painter, const QRect &slot, editor::EditorTool tool, const QColor &color,
                          const QFont &base)
{
    const QString text = toolIconText(tool);
    if (!text.isEmpty()) {
        painter->setFont(toolbarPageIconFont(base));
        painter->setPen(color);
        painter->drawText(slot, Qt::AlignCenter, text);
        return;
    }
    toolbarPageDrawSymbol(painter, slot, editor::systemImage(tool), color);
}

// The widget counterpart of the painted icon. It makes the same choice between text and symbol, so
// a tool looks alike in the list and among the hidden tools.
QLabel *toolbarPageIconLabel(editor::EditorTool tool, QWidget *parent)
{
    const QString text = toolIconText(tool);
    QLabel *label = text.isEmpty()
                        ? theme::ui::symbolLabel(editor::systemImage(tool), toolbarPageSymbol, {}, parent)
                        : new QLabel(text, parent);
    if (!text.isEmpty())
        label->setFont(toolbarPageIconFont(label->font()));
    label->setFixedWidth(toolbarPageIconSlot);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// An empty result means that the tool has no text icon; the painting and the label code both test
// for it and fall back to the symbol.
QString toolIconText(editor::EditorTool tool)
{
    switch (tool) {
    case editor::EditorTool::Title:
        return QStringLiteral("H1");
    case editor::EditorTool::Heading:
        return QStringLiteral("H2");
    case editor::EditorTool::Body:
        return QStringLiteral("B");
    default:
        return QString();
    }
}

// --- ToolbarItemsModel

ToolbarItemsModel::ToolbarItemsModel(editor::ToolbarConfiguration *configuration, QObject *parent)
    : QAbstractListModel(parent), m_configuration(configuration)
{
    // The model keeps its own copy of the entries. When the configuration reports a change, this
    // copy is still the old layout and can be compared with the new one. Without a configuration
    // the model stays empty.
    if (m_configuration) {
        m_items = m_configuration->visibleItems();
        connect(m_configuration, &editor::ToolbarConfiguration::visibleItemsChanged, this,
                &ToolbarItemsModel::configurationChanged);
    }
}

// Finds the changed block by counting equal entries from the front and then from the back; what
// lies between was replaced. Going from A B C D to A C D gives before 1 and after 2, so one row is
// removed at 1 and none inserted. Swapping B and C gives before 1 and after 1, so two rows are
// removed and two inserted.
void ToolbarItemsModel::configurationChanged()
{
    const QList<editor::ToolbarEntry> items = m_configuration->visibleItems();
    const qsizetype shorter = std::min(m_items.size(), items.size());
    qsizetype before = 0;
    while (before < shorter && m_items.at(before) == items.at(before))
        ++before;
    qsizetype after = 0;
    // The bound keeps the two counts from overlapping when equal entries stand side by side. From
    // A S S to A S, before is 2 and the shorter length is 2, so after stays 0 and one row is
    // removed. Without it, the S at the end would be counted twice and the number of removed rows
    // would turn negative.
    while (after < shorter - before && m_items.at(m_items.size() - 1 - after) == items.at(items.size() - 1 - after))
        ++after;
    ToolbarRowsChange change;
    change.first = int(before);
    change.removed = int(m_items.size() - before - after);
    change.inserted = int(items.size() - before - after);
    if (change.removed == 0 && change.inserted == 0)
        return;
    // Copied before the rows go, because the list still has to paint the leaving entries after the
    // model has dropped them.
    change.removedEntries = m_items.mid(before, change.removed);
    if (change.removed > 0) {
        beginRemoveRows({}, change.first, change.first + change.removed - 1);
        m_items.remove(before, change.removed);
        endRemoveRows();
    }
    if (change.inserted > 0) {
        beginInsertRows({}, change.first, change.first + change.inserted - 1);
        // Taking the whole new list equals inserting the block at first, since the entries before
        // and after it compare equal. The row count must match what beginInsertRows announced by
        // the time endInsertRows is called.
        m_items = items;
        endInsertRows();
    }
    m_items = items;
    // Sent last, so that receivers asking for the row count get the final number.
    emit rowsChanged(change);
}

// Rows have no children, so a valid parent reports none, as Qt expects of a list model.
int ToolbarItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ToolbarItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const editor::ToolbarEntry entry = m_items.at(index.row());
    // Empty for a separator. The roles below rely on that to choose between the tool's data and
    // the separator's.
    const std::optional<editor::EditorTool> tool = entry.editorTool();
    switch (role) {
    case Qt::DisplayRole:
        return tool ? editor::title(*tool) : QStringLiteral("Separator");
    case IsSeparatorRole:
        return entry.isSeparator();
    case ToolRole:
        return tool ? QVariant(int(*tool)) : QVariant();
    // A tool without a shortcut gives an empty string, a separator an invalid value.
    case ShortcutRole:
        return tool ? QVariant(editor::shortcutText(*tool).value_or(QString())) : QVariant();
    default:
        return {};
    }
}

// The invalid index stands for the space around the rows. Dropping is enabled there and not on the
// rows themselves, so the view offers places between rows rather than a drop onto one.
Qt::ItemFlags ToolbarItemsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// A drag carries row numbers and no entries, so they have meaning only for the layout the drag
// started from. Repeated rows are written once.
QMimeData *ToolbarItemsModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    stream << rows;
    auto *data = new QMimeData;
    data->setData(mimeType(), bytes);
    return data;
}

// Reads back the list of rows written by mimeData. Null data, another format or a stream that
// fails to read all give an empty list, which the drag and drop handlers take as a refusal.
QList<int> ToolbarItemsModel::positions(const QMimeData *data)
{
    if (!data || !data->hasFormat(mimeType()))
        return {};
    QByteArray bytes = data->data(mimeType());
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QList<int> rows;
    stream >> rows;
    return stream.status() == QDataStream::Ok ? rows : QList<int>();
}

// --- ToolbarItemDelegate

QRect ToolbarItemDelegate::removeButtonRect(const QRect &row)
{
    // Painting, clicks and tool tips all take the button's place from here, so they agree. For a
    // row 300 wide and 32 high at the origin, x is 299 - 8 - 20 + 1 = 272, which leaves 8 pixels
    // at the right; y is 15 - 10 + 1 = 6, which leaves 6 above and below.
    const int side = 20;
    return {row.right() - toolbarPageSidePadding - side + 1, row.center().y() - side / 2 + 1, side, side};
}

// The height must stay rowHeight for all rows: the list computes its content height and its motion
// from that constant, not from this method.
QSize ToolbarItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

// Turns the model's roles back into an entry, so that model rows and removed entries share one
// painting method. Separators are handled first because their ToolRole is invalid and would
// convert to 0, which would then be taken for a tool.
void ToolbarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(ToolbarItemsModel::IsSeparatorRole).toBool()) {
        paintEntry(painter, option, editor::ToolbarEntry::separator());
        return;
    }
    paintEntry(painter, option,
               editor::ToolbarEntry::tool(editor::EditorTool(index.data(ToolbarItemsModel::ToolRole).toInt())));
}

void ToolbarItemDelegate::paintEntry(QPainter *painter, const QStyleOptionViewItem &option,
                                     const editor::ToolbarEntry &entry) const
{
    // The same painter goes on to other rows, so pen, brush, font and render hints are put back at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, theme::ui::quaternaryFill(palette));
    const QColor primary = palette.color(QPalette::Text);
    const QColor secondary = theme::ui::secondaryColor(palette);
    const QRect row = option.rect.adjusted(toolbarPageSidePadding, 4, -toolbarPageSidePadding, -4);
    const QRect slot(row.left(), row.top(), toolbarPageIconSlot, row.height());
    const QRect remove = removeButtonRect(option.rect);
    const std::optional<editor::EditorTool> tool = entry.editorTool();
    // The right limit for what is still to be drawn; it moves left as things are placed. In a row
    // 300 wide it starts at 272 - 12 = 260. The separator picture takes 36 and a gap of 12, which
    // leaves 212 for the title's end.
    int right = remove.left() - toolbarPageSpacing;

    if (!tool) {
        toolbarPageDrawSymbol(painter, slot, QStringLiteral("minus"), secondary);
        // The separator picture: a dot, a bar and a dot.
        const QColor fill = theme::ui::quaternaryColor(palette);
        // Dot, gap, bar, gap and dot make 36. The offsets 8 and 32 used below follow from these
        // widths and must change with them.
        const int pictureWidth = 4 + 4 + 20 + 4 + 4;
        const int left = right - pictureWidth;
        const int cy = row.center().y();
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(QRectF(left, cy - 1.5, 4, 4));
        painter->drawRect(QRectF(left + 8, cy - 0.5, 20, 2));
        painter->drawEllipse(QRectF(left + 32, cy - 1.5, 4, 4));
        right = left - toolbarPageSpacing;
    } else {
        toolbarPagePaintIcon(painter, slot, *tool, primary, option.font);
        const QString shortcut = editor::shortcutText(*tool).value_or(QString());
        if (!shortcut.isEmpty()) {
            const QFont caption = theme::ui::textStyleFont(theme::ui::TextStyle::Caption);
            painter->setFont(caption);
            painter->setPen(secondary);
            // The shortcut is measured in its own font and placed against the right limit, so the
            // title gets whatever width remains.
            const int width = QFontMetrics(caption).horizontalAdvance(shortcut);
            painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignVCenter, shortcut);
            right -= width + toolbarPageSpacing;
        }
    }

    // The icon text and the shortcut may have left their own fonts and pens on the painter.
    painter->setFont(option.font);
    painter->setPen(tool ? primary : secondary);
    // With the slot ending at 31 and a right limit of 212, the title starts at 44 and is 212 - 31
    // - 12 = 169 wide, so it ends exactly at 212. In a very narrow row the width stops at 0
    // instead of going negative.
    const QRect titleRect(slot.right() + 1 + toolbarPageSpacing, row.top(),
                          std::max(0, right - slot.right() - toolbarPageSpacing), row.height());
    const QString title = tool ? editor::title(*tool) : QStringLiteral("Separator");
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(option.font).elidedText(title, Qt::ElideRight, titleRect.width()));

    toolbarPageDrawSymbol(painter, remove, QStringLiteral("xmark.circle.fill"), secondary);
    painter->restore();
}

// Takes left presses and releases on the remove button and leaves the rest to the base class. The
// row number is read for the signal and the index is not used afterwards, since the removal can
// change the model before the emit returns.
bool ToolbarItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && removeButtonRect(option.rect).contains(mouse->position().toPoint())) {
            // The press is taken so that it neither selects nor starts a drag; the release removes.
            if (event->type() == QEvent::MouseButtonRelease)
                emit removeClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Tool tips are answered here in full: over the button one is shown, elsewhere an old one is
// hidden and the event ignored. Returning true in both cases keeps the base class from showing a
// tip of its own. Other help events still go to it.
bool ToolbarItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid() && removeButtonRect(option.rect).contains(event->pos())) {
        const bool separator = index.data(ToolbarItemsModel::IsSeparatorRole).toBool();
        QToolTip::showText(event->globalPos(),
                           separator ? QStringLiteral("Remove separator") : QStringLiteral("Remove from toolbar"),
                           view->viewport());
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- ToolbarItemsList

ToolbarItemsList::ToolbarItemsList(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The page sets the list's height to fit its rows, so the list itself needs no scroll bars.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
    m_motion = new theme::ui::Motion(this, QStringLiteral("toolbarRows"));
}

// At a progress of 0.25 an inserted row is 8 high, a removed one 24 and a kept one 32. A removed
// and an inserted row together always make 32, so a reorder, which replaces as many rows as it
// removes, keeps its total height.
double ToolbarItemsList::slotHeight(const Slot &slot) const
{
    switch (slot.kind) {
    case Slot::Kind::inserted:
        return ToolbarItemDelegate::rowHeight * m_progress;
    case Slot::Kind::removed:
        return ToolbarItemDelegate::rowHeight * (1 - m_progress);
    case Slot::Kind::kept:
        break;
    }
    return ToolbarItemDelegate::rowHeight;
}

// At rest the model's row count is enough. During motion the model already has its final rows, so
// the height is summed from the slots, and rounded once at the end so that fractions of single
// rows do not add up to an error.
int ToolbarItemsList::contentHeight() const
{
    if (!m_motion->isRunning()) {
        const int rows = model() ? model()->rowCount() : 0;
        return rows * ToolbarItemDelegate::rowHeight;
    }
    double height = 0;
    for (const Slot &slot : m_slots)
        height += slotHeight(slot);
    return int(std::lround(height));
}

// Six rows need 192 + 4 = 196 and get the minimum of 200; seven need 224 + 4 = 228 and make the
// list grow.
QSize ToolbarItemsList::sizeHint() const
{
    return {QListView::sizeHint().width(), std::max(minimumListHeight, contentHeight() + 4)};
}

// Must be called after the model has changed, because kept and inserted slots refer to rows of the
// new layout. With no motion to show it returns early and the ordinary painting serves.
void ToolbarItemsList::showChange(const ToolbarRowsChange &change, bool animated)
{
    // A change during a motion shows at once, and so does the motion's own end.
    const bool interrupting = m_motion->isRunning();
    m_motion->finish();
    if (!animated || interrupting || !m_motion->willAnimate() || !model())
        return;
    const int rows = model()->rowCount();
    // The slots list the rows from top to bottom with the removed ones put back in place. For
    // first 1, one removed entry, two inserted and five final rows, they are kept 0, the removed
    // entry, inserted 1 and 2, kept 3 and 4. The removed one has row -1 and carries its entry, as
    // the model no longer has it.
    m_slots.clear();
    for (int row = 0; row < change.first; ++row)
        m_slots.append({Slot::Kind::kept, row});
    for (const editor::ToolbarEntry &entry : change.removedEntries)
        m_slots.append({Slot::Kind::removed, -1, entry});
    for (int row = change.first; row < change.first + change.inserted; ++row)
        m_slots.append({Slot::Kind::inserted, row});
    for (int row = change.first + change.inserted; row < rows; ++row)
        m_slots.append({Slot::Kind::kept, row});
    m_motion->start(
        toolbarPageCurve,
        [this](double progress) {
            // Clamped because a progress beyond the range would give impossible sizes: at 1.1 a
            // removed row would be 32 * -0.1 = -3.2 high. The signal after it lets the page refit
            // the list at each step.
            m_progress = std::clamp(progress, 0.0, 1.0);
            viewport()->update();
            emit contentHeightChanged();
        },
        [this] {
            m_slots.clear();
            m_progress = 1;
            viewport()->update();
            emit contentHeightChanged();
        });
}

// At rest the view paints itself. In motion the base class is passed over, because it would draw
// the final rows at full height; the slots are stacked from the top of the viewport instead.
void ToolbarItemsList::paintEvent(QPaintEvent *event)
{
    if (!m_motion->isRunning() || !model()) {
        QListView::paintEvent(event);
        return;
    }
    // The rows as they fold and unfold: each clipped to its height now, the leaving and arriving ones faded.
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    auto *delegate = qobject_cast<ToolbarItemDelegate *>(itemDelegate());
    const int width = viewport()->width();
    double y = 0;
    for (const Slot &slot : std::as_const(m_slots)) {
        const double height = slotHeight(slot);
        if (height <= 0)
            continue;
        painter.save();
        painter.setClipRect(QRectF(0, y, width, height));
        QStyleOptionViewItem rowOption = option;
        // The rectangle keeps the full row height while the clip above cuts it, so a folding row
        // is covered from below and its contents are not squeezed. y stays fractional and is
        // rounded just for this rectangle.
        rowOption.rect = QRect(0, int(std::lround(y)), width, ToolbarItemDelegate::rowHeight);
        if (slot.kind == Slot::Kind::removed) {
            painter.setOpacity(1 - m_progress);
            // Drawn from the stored entry, since there is no index to ask. This needs the page's
            // own delegate; with another one the space still folds but stays blank.
            if (delegate)
                delegate->paintEntry(&painter, rowOption, slot.entry);
        } else {
            const QModelIndex index = model()->index(slot.row, 0);
            if (slot.kind == Slot::Kind::inserted)
                painter.setOpacity(m_progress);
            // The base class would set the selection state; as it is bypassed here, the state has
            // to be added by hand.
            if (selectionModel() && selectionModel()->isSelected(index))
                rowOption.state |= QStyle::State_Selected;
            itemDelegate()->paint(&painter, rowOption, index);
        }
        painter.restore();
        y += height;
    }
}

// The upper part of a row means before it, the rest after it. Row 2 covers y 64 to 95 with its
// centre at 79, so 78 gives 2 and 79 gives 3. A point on no row gives the end of the list. The
// result counts the rows as they stand before the move.
int ToolbarItemsList::dropDestination(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

void ToolbarItemsList::dragMoveEvent(QDragMoveEvent *event)
{
    if (ToolbarItemsModel::positions(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // The base class handles the drop indicator and scrolling but may refuse the position, so the
    // event is accepted after this call and not before it.
    QListView::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// The base class is not called, so the view does not hand the data to the model itself; the move
// is requested from the page instead. That leaves the end of the drag to this method:
// auto-scrolling is stopped, the state reset and the viewport repainted to clear the drop
// indicator, all before the signal changes the rows.
void ToolbarItemsList::dropEvent(QDropEvent *event)
{
    const QList<int> positions = ToolbarItemsModel::positions(event->mimeData());
    if (positions.isEmpty()) {
        event->ignore();
        return;
    }
    const int destination = dropDestination(event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    emit moveRequested(QSet<int>(positions.cbegin(), positions.cend()), destination);
}

void ToolbarItemsList::startDrag(Qt::DropActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    // The drop makes the whole change; the rows are not removed here afterwards as a moving view would.
    auto *drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(indexes));
    // The picture shows the first selected row even when several are dragged. The hot spot is the
    // cursor's place relative to that row, so the picture starts out where the row lies.
    const QRect rect = visualRect(indexes.constFirst());
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    // Blocks until the drop is over. By then the drop may have changed the model, so the indexes
    // above are not used any more.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void ToolbarItemsList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        QList<int> positions;
        // The rows are gathered before the signal because deleting changes the selection. They
        // come in selection order; the receiver sorts them.
        for (const QModelIndex &index : selectionModel()->selectedIndexes())
            positions.append(index.row());
        if (!positions.isEmpty())
            emit deleteRequested(positions);
        // Accepted even with nothing selected, so the keys do not travel on to a parent widget.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// --- ToolbarSettingsView

ToolbarSettingsView::ToolbarSettingsView(editor::ToolbarConfiguration *configuration, QWidget *parent)
    : QWidget(parent), m_configuration(configuration)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    outer->addWidget(form);

    QFrame *tools = form->addSection(QStringLiteral("My Tools"),
                                     QStringLiteral("Drag to reorder. Click the × button to remove items. Add "
                                                    "separators to create visual groups in your toolbar."));
    // The model connects to the configuration in its constructor, ahead of the page's own
    // connection further down, so the list's rows change before the hidden tools do.
    m_model = new ToolbarItemsModel(configuration, this);
    m_list = new ToolbarItemsList(tools);
    auto *delegate = new ToolbarItemDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    SettingsForm::panelLayout(tools)->addWidget(m_list);
    // The configuration is used without a check here because animated() does not run the change
    // when there is none.
    connect(delegate, &ToolbarItemDelegate::removeClicked, this, [this](int position) {
        animated([this, position] { m_configuration->removeItem(position); });
    });
    // Moves do not go through animated(), so the rows take their new places at once. Deleting by
    // key works the same way.
    connect(m_list, &ToolbarItemsList::moveRequested, this, [this](const QSet<int> &positions, int destination) {
        if (m_configuration)
            m_configuration->moveItems(positions, destination);
    });
    connect(m_list, &ToolbarItemsList::deleteRequested, this, &ToolbarSettingsView::deletePositions);
    connect(m_model, &ToolbarItemsModel::rowsChanged, this, [this](const ToolbarRowsChange &change) {
        // The motion is set up first, because the fitted height is read from the slots while it
        // runs. Later steps come through contentHeightChanged.
        m_list->showChange(change, m_animateChange);
        fitList();
    });
    connect(m_list, &ToolbarItemsList::contentHeightChanged, this, &ToolbarSettingsView::fitList);

    QFrame *separator = form->addSection(QString());
    m_addSeparator = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("minus")), QStringLiteral("Add Separator"),
                                     separator);
    SettingsForm::panelLayout(separator)->addWidget(m_addSeparator, 0, Qt::AlignLeft);
    connect(m_addSeparator, &QPushButton::clicked, this,
            [this] { animated([this] { m_configuration->addSeparator(); }); });

    QFrame *hidden = form->addSection(QStringLiteral("Hidden Tools"),
                                      QStringLiteral("These tools are available via the + button in the toolbar."));
    m_hiddenLayout = SettingsForm::panelLayout(hidden);
    m_hiddenLayout->setSpacing(0);
    m_allVisible = settingsSecondaryText(QStringLiteral("All tools are visible in the toolbar"), hidden);
    m_allVisible->setContentsMargins(0, 8, 0, 8);
    m_hiddenLayout->addWidget(m_allVisible);

    QFrame *reset = form->addSection(QString());
    m_reset = new QPushButton(QStringLiteral("Reset to Defaults"), reset);
    SettingsForm::panelLayout(reset)->addWidget(m_reset, 0, Qt::AlignLeft);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        animated([this] {
            // Saved even when the layout already is the default one.
            m_configuration->setVisibleItems(editor::ToolbarConfiguration::defaultLayout());
            m_configuration->save();
        });
    });
    form->finish();

    m_hiddenMotion = new theme::ui::Motion(hidden, QStringLiteral("hiddenToolRows"));
    // A row is made for every tool and starts hidden. Adding and removing tools later just shows
    // and hides these rows, so their order on the page is fixed by this loop.
    for (editor::EditorTool tool : editor::allEditorTools()) {
        auto *button = new QPushButton(hidden);
        button->setObjectName(QStringLiteral("addTool-") + editor::rawValue(tool));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(toolbarPageSpacing);
        QLabel *icon = toolbarPageIconLabel(tool, button);
        auto *title = new QLabel(editor::title(tool), button);
        title->setTextFormat(Qt::PlainText);
        QLabel *plus = theme::ui::symbolLabel(QStringLiteral("plus.circle"), toolbarPageSymbol,
                                              theme::ui::secondaryColor(palette()), button);
        // The labels lie on top of the button and would otherwise receive the mouse in its place;
        // this way the whole row can be clicked.
        for (QLabel *label : {icon, title, plus})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(plus);
        // 24 + 8 = 32, the height of a list row. The motion lowers this minimum while a row folds
        // and restores it at the end.
        button->setMinimumHeight(toolbarPageIconSlot + 8);
        button->setVisible(false);
        connect(button, &QPushButton::clicked, this,
                [this, tool] { animated([this, tool] { m_configuration->addTool(tool); }); });
        m_hiddenLayout->addWidget(button);
        m_toolRows.insert(tool, button);
    }

    if (m_configuration) {
        connect(m_configuration, &editor::ToolbarConfiguration::visibleItemsChanged, this,
                [this] { updateHiddenTools(m_animateChange); });
    }
    // The first fill comes without motion, as there is no earlier state to move from.
    updateHiddenTools(false);
    fitList();
}

// The flag is read by the slots that run while change() is under way. It works because the signals
// are delivered directly; a queued one would arrive after the reset and find it false.
void ToolbarSettingsView::animated(const std::function<void()> &change)
{
    if (!m_configuration)
        return;
    m_animateChange = true;
    change();
    m_animateChange = false;
}

ToolbarSettingsView::~ToolbarSettingsView() = default;

// Going from the largest position down keeps the smaller ones valid: for 1, 3, 3 it removes 3 and
// then 1, whereas removing 1 first would shift the old 3 to 2. Duplicates are dropped because a
// second removal at 3 would hit the entry that slid into its place.
void ToolbarSettingsView::deletePositions(const QList<int> &positions)
{
    if (!m_configuration)
        return;
    QList<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int position : std::as_const(sorted)) {
        // Checked against the current size in each round, since the layout shrinks as entries go.
        if (position >= 0 && position < m_configuration->visibleItems().size())
            m_configuration->removeItem(position);
    }
}

// Takes the height from sizeHint, which follows the motion, so repeated calls make the page below
// the list slide along.
void ToolbarSettingsView::fitList()
{
    m_list->setFixedHeight(m_list->sizeHint().height());
}

void ToolbarSettingsView::updateHiddenTools(bool animated)
{
    // Read before finish(), which ends the motion; a change arriving during one is shown without a
    // new motion.
    const bool interrupting = m_hiddenMotion->isRunning();
    m_hiddenMotion->finish();
    const QList<editor::EditorTool> hidden = m_configuration ? m_configuration->hiddenTools() : QList<editor::EditorTool>();
    m_allVisible->setVisible(hidden.isEmpty());
    m_hiddenButtons.clear();
    QList<QPushButton *> arriving;
    QList<QPushButton *> leaving;
    for (auto it = m_toolRows.cbegin(); it != m_toolRows.cend(); ++it) {
        const bool wanted = hidden.contains(it.key());
        // isHidden() tells whether the row itself was hidden, whatever the state of the page, so
        // this also works before the page is on screen. Rows already in the wanted state enter
        // neither list.
        if (wanted != !it.value()->isHidden())
            (wanted ? arriving : leaving).append(it.value());
    }
    // Filled at once from the new state, in the configuration's order, so callers do not have to
    // wait for the motion to end.
    for (editor::EditorTool tool : hidden)
        m_hiddenButtons.append(m_toolRows.value(tool));
    if (!animated || interrupting || (arriving.isEmpty() && leaving.isEmpty()) || !m_hiddenMotion->willAnimate()) {
        for (QPushButton *button : std::as_const(arriving))
            button->setVisible(true);
        for (QPushButton *button : std::as_const(leaving))
            button->setVisible(false);
        return;
    }
    // Arriving rows unfold and appear, leaving ones fold away and fade; a leaving row takes no clicks.
    const auto fade = [](QPushButton *button, double opacity) {
        // The effect is created on the first step and reused on later ones. The button owns it,
        // and it is deleted when the end of the motion sets the effect to null.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    };
    for (QPushButton *button : std::as_const(arriving)) {
        button->setMaximumHeight(0);
        // Made transparent before it is shown, so that the row does not flash up at full opacity.
        fade(button, 0);
        button->setVisible(true);
    }
    for (QPushButton *button : std::as_const(leaving))
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Arriving or leaving has a member here, and both are drawn from m_toolRows, so first() has a
    // row to return.
    const int rowHeight = std::max(toolbarPageIconSlot + 8, m_toolRows.first()->sizeHint().height());
    m_hiddenMotion->start(
        toolbarPageCurve,
        [arriving, leaving, rowHeight, fade](double progress) {
            const double shown = std::clamp(progress, 0.0, 1.0);
            for (QPushButton *button : arriving) {
                button->setMaximumHeight(int(std::lround(rowHeight * shown)));
                // The minimum has to follow the maximum down, or its 32 would hold the row open.
                // With a row height of 32 and a progress of 0.25, both are 8 for an arriving row
                // and 24 for a leaving one.
                button->setMinimumHeight(std::min(button->maximumHeight(), toolbarPageIconSlot + 8));
                fade(button, shown);
            }
            for (QPushButton *button : leaving) {
                button->setMaximumHeight(int(std::lround(rowHeight * (1 - shown))));
                button->setMinimumHeight(std::min(button->maximumHeight(), toolbarPageIconSlot + 8));
                fade(button, 1 - shown);
            }
        },
        [arriving, leaving] {
            // Leaving rows are hidden before their height limits are lifted, otherwise they would
            // spring back to full size. They take clicks again from here on, ready for the next
            // time the tool is hidden.
            for (QPushButton *button : leaving) {
                button->setVisible(false);
                button->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            }
            for (QPushButton *button : arriving + leaving) {
                button->setGraphicsEffect(nullptr);
                button->setMaximumHeight(QWIDGETSIZE_MAX);
                button->setMinimumHeight(toolbarPageIconSlot + 8);
            }
        });
}

} // namespace tolvu::settings
