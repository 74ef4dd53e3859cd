/*
 * Measures and draws the rows of the task list, and tells where their clickable parts are. A row
 * is a section header, drawn here, or a task, whose card is left to TaskCardPainter. Measuring,
 * painting and hit testing of a task row all build its content and colours from the same option,
 * so an option with another rectangle or palette gives places that don't match the painted card.
 * Cheap estimates stand beside the exact sizeHint; they and the header height are cached on first
 * use, in mutable fields, as the methods are const.
 */
#include "tasklistdelegate.h"

#include "listmotion.h"
#include "taskcardpainter.h"
#include "tasklistmodel.h"
#include "tasklistview.h"

#include <core/clock.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QPainter>

namespace tolvu::tasks {

using namespace theme::ui;

namespace {

constexpr int kHeaderSymbolSize = 13;
constexpr int kHeaderLabelSpacing = 6;
constexpr int kSectionHeaderSpacing = 8;

bool isHeader(const QModelIndex &index)
{
    return index.data(TaskListModel::RowKindRole).toInt() == int(TaskListModel::RowKind::Header);
}

// Null when the role holds nothing or an object that is not a task, so callers check the result
// before using it.
model::TolvuTask *taskOf(const QModelIndex &index)
{
    return dynamic_cast<model::TolvuTask *>(
        index.data(TaskListModel::TaskRole).value<tolvu::model::ModelObject *>());
}

} // namespace

// A change of the theme's tokens only marks both estimates as unknown with -1; the next call that
// needs one measures it again.
TaskListDelegate::TaskListDelegate(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                                   theme::ThemeManager *themeManager, QObject *parent)
    : QStyledItemDelegate(parent), m_taskStore(taskStore), m_documentStore(documentStore),
      m_themeManager(themeManager)
{
    // The card's look follows the theme; the estimates follow the fonts and spacings it sets.
    if (themeManager)
        connect(themeManager, &theme::ThemeManager::tokensChanged, this, [this] { m_estimates[0] = m_estimates[1] = -1; });
}

TaskListDelegate::~TaskListDelegate() = default;

// The taller of the title's font and the symbol decides, within the insets: a font height of 17
// gives 2 * 10 + 17 = 37, one of 11 gives 2 * 10 + 13 = 33.
int TaskListDelegate::headerHeight(const QFont &font) const
{
    Q_UNUSED(font)
    // The header's fonts are the fixed text styles: one height for every header.
    if (m_headerHeight < 0) {
        const QFontMetrics headline(textStyleFont(TextStyle::Headline));
        m_headerHeight = 2 * kHeaderInsetY + std::max(headline.height(), kHeaderSymbolSize);
    }
    return m_headerHeight;
}

// A row of 300 by 64 at the origin gives a card of 268 by 60 at (16, 2). sizeHint adds and
// subtracts the same insets, so a change here must be made there too.
QRect TaskListDelegate::cardRect(const QRect &rowRect)
{
    return rowRect.adjusted(kCardInsetX, kCardInsetY, -kCardInsetX, -kCardInsetY);
}

QList<model::StatusDefinition *> TaskListDelegate::statuses() const
{
    const QList<model::StatusDefinition *> stored =
        m_taskStore ? m_taskStore->statuses() : QList<model::StatusDefinition *>();
    return stored.isEmpty() ? model::StatusDefinition::defaultStatuses() : stored;
}

int TaskListDelegate::estimatedHeight(const QModelIndex &index, const QFont &font) const
{
    if (isHeader(index))
        return headerHeight(font);
    return estimatedTaskHeight(taskOf(index));
}

// One measured card serves all tasks of its kind, with or without a body; a null task counts as
// one without. The row's insets are added after the cache, so a stored 40 is returned as 44.
int TaskListDelegate::estimatedTaskHeight(const model::TolvuTask *task) const
{
    const bool hasBody = task && task->body() && !task->body()->isEmpty();
    int &estimate = m_estimates[hasBody ? 1 : 0];
    if (estimate < 0) {
        const TaskCardColors colors = TaskCardColors::of(m_themeManager, QPalette());
        // The width of 10000 keeps the one-letter texts on a single line, whatever the width of
        // the list.
        estimate = TaskCardPainter::heightForWidth(QStringLiteral("x"), hasBody ? QStringLiteral("x") : QString(),
                                                   10000, colors);
    }
    return estimate + 2 * kCardInsetY;
}

// The height depends on the row's width, since the card is measured at the width left between its
// insets: a row 300 wide is measured at 268, and a card 60 high there makes a row of 64. A row
// without a task takes no height.
QSize TaskListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (isHeader(index))
        return {option.rect.width(), headerHeight(option.font)};
    const model::TolvuTask *task = taskOf(index);
    if (!task)
        return {option.rect.width(), 0};
    const int width = std::max(0, option.rect.width() - 2 * kCardInsetX);
    const int height =
        TaskCardPainter::heightForWidth(contentOf(*task, option), width, TaskCardColors::of(m_themeManager, option.palette));
    return {option.rect.width(), height + 2 * kCardInsetY};
}

// Built anew at each call with the current time, so it shows the task as it is at that moment.
TaskCardContent TaskListDelegate::contentOf(const model::TolvuTask &task, const QStyleOptionViewItem &option) const
{
    return TaskCardContent::of(task, statuses(), m_documentStore, core::Clock::currentTime(), option.locale);
}

void TaskListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With another widget, or none, there is no motion and no checkbox hover, and the row is drawn
    // directly.
    const auto *view = qobject_cast<const TaskListView *>(option.widget);
    const ListMotion *motion = view ? view->motion() : nullptr;
    const quintptr key = view ? view->motionKeyOf(index) : 0;
    if (isHeader(index)) {
        if (motion)
            motion->paintItem(painter, key, [&] { paintHeader(painter, option, index); });
        else
            paintHeader(painter, option, index);
        return;
    }
    const model::TolvuTask *task = taskOf(index);
    if (!task)
        return;
    // Counted after the early returns, so headers and rows without a task are left out.
    ++m_paintCount;
    TaskCardHover hover;
    hover.card = option.state.testFlag(QStyle::State_MouseOver);
    hover.checkbox = hover.card && view && view->checkboxHoverRow() == index.row();
    // Captures the locals by reference, so it must run before paint returns.
    const auto paintCard = [&] {
        TaskCardPainter::paint(painter, cardRect(option.rect), contentOf(*task, option),
                               TaskCardColors::of(m_themeManager, option.palette), hover,
                               motion ? motion->symbolProgress(key) : 1.0);
    };
    if (motion)
        motion->paintItem(painter, key, paintCard);
    else
        paintCard();
}

// Takes the task itself, as no index leads to it any more. It draws without hover or motion and
// leaves the paint count alone.
void TaskListDelegate::paintCard(QPainter *painter, const QStyleOptionViewItem &option,
                                 const model::TolvuTask &task) const
{
    TaskCardPainter::paint(painter, cardRect(option.rect), contentOf(task, option),
                           TaskCardColors::of(m_themeManager, option.palette), TaskCardHover());
}

// Follows the layout of paintHeader. In a row 300 wide the content is 268; with a count 7 wide,
// the title has 268 - 13 - 6 - (7 + 8) = 234 left. A title of 80 gives a rectangle 99 wide, a
// title of 400 one of 253.
QRect TaskListDelegate::headerLabelRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect content = option.rect.adjusted(kHeaderInsetX, kHeaderInsetY, -kHeaderInsetX, -kHeaderInsetY);
    const QFontMetrics headline(textStyleFont(TextStyle::Headline));
    const QString count = QString::number(index.data(TaskListModel::OpenCountRole).toInt());
    const int countWidth = QFontMetrics(textStyleFont(TextStyle::Caption)).horizontalAdvance(count) + kSectionHeaderSpacing;
    const int titleRoom = std::max(0, content.width() - kHeaderSymbolSize - kHeaderLabelSpacing - countWidth);
    const int titleWidth =
        std::min(titleRoom, headline.horizontalAdvance(index.data(TaskListModel::HeaderTitleRole).toString()));
    return QRect(content.left(), content.top(), kHeaderSymbolSize + kHeaderLabelSpacing + titleWidth,
                 content.height());
}

// The count is placed first, from the right, because its width decides where the title must be
// cut.
void TaskListDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QPalette &pal = option.palette;
    QColor background = m_themeManager ? resolvedColor(m_themeManager->tokens().colors.backgroundSecondary, pal)
                                       : pal.color(QPalette::AlternateBase);
    // Scales the colour's own alpha instead of replacing it, so a background already half
    // transparent goes from 0.5 to 0.475.
    background.setAlphaF(background.alphaF() * 0.95f);
    painter->save();
    painter->fillRect(option.rect, background);

    const QRect content = option.rect.adjusted(kHeaderInsetX, kHeaderInsetY, -kHeaderInsetX, -kHeaderInsetY);
    const QFont headlineFont = textStyleFont(TextStyle::Headline);
    const QFont captionFont = textStyleFont(TextStyle::Caption);
    const QColor primary = pal.color(QPalette::Text);
    const QColor tertiary = tertiaryColor(pal);

    const int count = index.data(TaskListModel::OpenCountRole).toInt();
    // The last pixel inside the content, not the one after it, hence the + 1 in the widths below.
    // With content from 16 to 283, a count 7 wide starts at 277 and `right` becomes 268; the
    // title, from 35, then has 234.
    int right = content.right();
    // Without open tasks no number is drawn and the title may use the whole width.
    if (count > 0) {
        painter->setFont(captionFont);
        painter->setPen(tertiary);
        const QString text = QString::number(count);
        const int width = QFontMetrics(captionFont).horizontalAdvance(text);
        painter->drawText(QRect(right - width + 1, content.top(), width, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter, text);
        right -= width + kSectionHeaderSpacing;
    }

    const QString symbol = index.data(TaskListModel::HeaderSymbolRole).toString();
    const QSize symbolSize(kHeaderSymbolSize, kHeaderSymbolSize);
    const QPixmap pixmap = SymbolIcon::pixmap(symbol, symbolSize, tertiary, painter->device()->devicePixelRatioF());
    // Half of 13 rounds down to 6, which leaves six pixels above and six below the centre line.
    painter->drawPixmap(QPoint(content.left(), content.center().y() - kHeaderSymbolSize / 2), pixmap);

    const int titleLeft = content.left() + kHeaderSymbolSize + kHeaderLabelSpacing;
    // In a very narrow row the title's left edge can pass `right`; the width then stays at 0.
    const QRect titleRect(titleLeft, content.top(), std::max(0, right - titleLeft + 1), content.height());
    painter->setFont(headlineFont);
    painter->setPen(primary);
    const QString title = QFontMetrics(headlineFont)
                              .elidedText(index.data(TaskListModel::HeaderTitleRole).toString(), Qt::ElideRight,
                                          titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}

// Uses the card rectangle and content that paint uses, so the place matches the drawn checkbox.
// Empty when the index has no task.
QRect TaskListDelegate::checkboxRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const model::TolvuTask *task = taskOf(index);
    if (!task)
        return {};
    return TaskCardPainter::checkboxRect(contentOf(*task, option), cardRect(option.rect),
                                         TaskCardColors::of(m_themeManager, option.palette));
}

QRect TaskListDelegate::textColumnRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const model::TolvuTask *task = taskOf(index);
    if (!task)
        return {};
    return TaskCardPainter::textRect(contentOf(*task, option), cardRect(option.rect),
                                     TaskCardColors::of(m_themeManager, option.palette));
}

} // namespace tolvu::tasks
