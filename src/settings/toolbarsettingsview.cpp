#include "toolbarsettingsview.h"

#include "settingsform.h"

#include <editor/toolbarconfiguration.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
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

constexpr int toolbarPageIconSlot = 24;
constexpr int toolbarPageSymbol = 14;
constexpr int toolbarPageSpacing = 12;
constexpr int toolbarPageSidePadding = 8;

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
    const QPixmap symbol = theme::ui::SymbolIcon::pixmap(name, QSize(toolbarPageSymbol, toolbarPageSymbol), color,
                                                         painter->device()->devicePixelRatioF());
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
    if (m_configuration) {
        connect(m_configuration, &editor::ToolbarConfiguration::visibleItemsChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
}

int ToolbarItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_configuration ? 0 : int(m_configuration->visibleItems().size());
}

QVariant ToolbarItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_configuration)
        return {};
    const QList<editor::ToolbarEntry> items = m_configuration->visibleItems();
    if (index.row() >= items.size())
        return {};
    const editor::ToolbarEntry entry = items.at(index.row());
    const std::optional<editor::EditorTool> tool = entry.editorTool();
    switch (role) {
    case Qt::DisplayRole:
        return tool ? editor::title(*tool) : QStringLiteral("Separator");
    case IsSeparatorRole:
        return entry.isSeparator();
    case ToolRole:
        return tool ? QVariant(int(*tool)) : QVariant();
    case ShortcutRole:
        return tool ? QVariant(editor::shortcut(*tool).value_or(QString())) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags ToolbarItemsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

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
    const int side = 20;
    return {row.right() - toolbarPageSidePadding - side + 1, row.center().y() - side / 2 + 1, side, side};
}

QSize ToolbarItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

void ToolbarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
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
    const bool separator = index.data(ToolbarItemsModel::IsSeparatorRole).toBool();
    int right = remove.left() - toolbarPageSpacing;

    if (separator) {
        toolbarPageDrawSymbol(painter, slot, QStringLiteral("minus"), secondary);
        // The separator picture: a dot, a bar and a dot.
        const QColor fill = theme::ui::quaternaryColor(palette);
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
        const auto tool = editor::EditorTool(index.data(ToolbarItemsModel::ToolRole).toInt());
        toolbarPagePaintIcon(painter, slot, tool, primary, option.font);
        const QString shortcut = index.data(ToolbarItemsModel::ShortcutRole).toString();
        if (!shortcut.isEmpty()) {
            const QFont caption = theme::ui::textStyleFont(theme::ui::TextStyle::Caption);
            painter->setFont(caption);
            painter->setPen(secondary);
            const int width = QFontMetrics(caption).horizontalAdvance(shortcut);
            painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignVCenter, shortcut);
            right -= width + toolbarPageSpacing;
        }
    }

    painter->setFont(option.font);
    painter->setPen(separator ? secondary : primary);
    const QRect titleRect(slot.right() + 1 + toolbarPageSpacing, row.top(),
                          std::max(0, right - slot.right() - toolbarPageSpacing), row.height());
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));

    toolbarPageDrawSymbol(painter, remove, QStringLiteral("xmark.circle.fill"), secondary);
    painter->restore();
}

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
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
}

QSize ToolbarItemsList::sizeHint() const
{
    const int rows = model() ? model()->rowCount() : 0;
    return {QListView::sizeHint().width(), std::max(minimumListHeight, rows * ToolbarItemDelegate::rowHeight + 4)};
}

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
    QListView::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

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
    const QRect rect = visualRect(indexes.constFirst());
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void ToolbarItemsList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        QList<int> positions;
        for (const QModelIndex &index : selectionModel()->selectedIndexes())
            positions.append(index.row());
        if (!positions.isEmpty())
            emit deleteRequested(positions);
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
    m_model = new ToolbarItemsModel(configuration, this);
    m_list = new ToolbarItemsList(tools);
    auto *delegate = new ToolbarItemDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    SettingsForm::panelLayout(tools)->addWidget(m_list);
    connect(delegate, &ToolbarItemDelegate::removeClicked, this, [this](int position) {
        if (m_configuration)
            m_configuration->removeItem(position);
    });
    connect(m_list, &ToolbarItemsList::moveRequested, this, [this](const QSet<int> &positions, int destination) {
        if (m_configuration)
            m_configuration->moveItems(positions, destination);
    });
    connect(m_list, &ToolbarItemsList::deleteRequested, this, &ToolbarSettingsView::deletePositions);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ToolbarSettingsView::fitList);

    QFrame *separator = form->addSection(QString());
    m_addSeparator = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("minus")), QStringLiteral("Add Separator"),
                                     separator);
    SettingsForm::panelLayout(separator)->addWidget(m_addSeparator, 0, Qt::AlignLeft);
    connect(m_addSeparator, &QPushButton::clicked, this, [this] {
        if (m_configuration)
            m_configuration->addSeparator();
    });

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
        if (!m_configuration)
            return;
        // Saved even when the layout already is the default one.
        m_configuration->setVisibleItems(editor::ToolbarConfiguration::defaultLayout());
        m_configuration->save();
    });
    form->finish();

    if (m_configuration) {
        connect(m_configuration, &editor::ToolbarConfiguration::visibleItemsChanged, this,
                &ToolbarSettingsView::rebuildHiddenTools);
    }
    rebuildHiddenTools();
    fitList();
}

ToolbarSettingsView::~ToolbarSettingsView() = default;

void ToolbarSettingsView::deletePositions(const QList<int> &positions)
{
    if (!m_configuration)
        return;
    QList<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int position : std::as_const(sorted)) {
        if (position >= 0 && position < m_configuration->visibleItems().size())
            m_configuration->removeItem(position);
    }
}

void ToolbarSettingsView::fitList()
{
    m_list->setFixedHeight(m_list->sizeHint().height());
}

void ToolbarSettingsView::rebuildHiddenTools()
{
    for (QPushButton *button : std::as_const(m_hiddenButtons)) {
        // The clicked button may be the caller: it goes once the event loop is back.
        button->hide();
        button->deleteLater();
    }
    m_hiddenButtons.clear();
    const QList<editor::EditorTool> hidden = m_configuration ? m_configuration->hiddenTools() : QList<editor::EditorTool>();
    m_allVisible->setVisible(hidden.isEmpty());
    QWidget *panel = m_allVisible->parentWidget();
    for (editor::EditorTool tool : hidden) {
        auto *button = new QPushButton(panel);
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
        for (QLabel *label : {icon, title, plus})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(plus);
        button->setMinimumHeight(toolbarPageIconSlot + 8);
        connect(button, &QPushButton::clicked, this, [this, tool] {
            if (m_configuration)
                m_configuration->addTool(tool);
        });
        m_hiddenLayout->addWidget(button);
        m_hiddenButtons.append(button);
    }
}

} // namespace tolvu::settings
