/*
 * Builds the list of cards that filters tasks by source document, and handles hovering, tapping
 * and the moving highlight. Data runs one way: the task store's tally and the listed documents
 * become counts, the counts are ordered by title rank, the ordered counts become rows, and the
 * delegate paints the rows. With few documents the panel does this in one call; with many it works
 * in slices on the event loop, and long lists of new titles are ranked on a worker whose answer
 * starts another refresh. A generation number and a ticket let queued steps and worker answers
 * notice that they are outdated. The model holds the chosen filter value, while the panel keeps
 * the highlight moving between two cards, which the delegate asks for at each paint.
 */
#include "taskdocumentfilterpanel.h"

#include "taskrules.h"

#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/viewstyle.h>

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QtMath>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace tolvu::tasks {

using model::Document;
using model::TolvuTask;

namespace {

// Header rows are measured and painted with this one font; a change here moves both together.
QFont sectionHeaderFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Without a theme manager the standard tokens apply, so layout and painting work with a null one.
const theme::DesignTokens &tokensOf(const theme::ThemeManager *themeManager)
{
    return themeManager ? themeManager->tokens() : theme::DesignTokens::standard();
}

// The stack is inset by `sm` at the top and bottom and its rows are `sm` apart: each row carries the
// gap below it, and the first one the top inset as well.
int rowTopInset(int row, const theme::DesignTokens &tokens)
{
    return row == 0 ? qRound(tokens.spacing.sm) : 0;
}

// The `sm` is the space above the header's text, which paint() takes off again. Rounding up keeps
// the text line from being cut.
int headerHeight(const theme::DesignTokens &tokens)
{
    return qCeil(tokens.spacing.sm + QFontMetricsF(sectionHeaderFont()).height());
}

} // namespace

// For callers that hold a plain list of tasks: the tally is made here, and the total is the list's
// size.
DocumentFilterCounts documentFilterCounts(const QList<TolvuTask *> &tasks, const QList<Document *> &documents)
{
    return documentFilterCounts(model::TaskStore::tallyOf(tasks), int(tasks.size()), documents);
}

// Turns the order of titles in the locale into plain numbers, so that later sorts need no text
// comparison. For the titles "b", "A", "a" the result is A = 0, a = 0, b = 1.
TitleRanks TitleRanks::of(const QStringList &titles, const QLocale &locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // In the C locale a sort key compares the bytes of the text as given, whatever the case setting.
    const bool cLocale = collator.locale().language() == QLocale::C;
    // Each title's key is computed once, while the sort below compares it many times.
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(size_t(titles.size()));
    for (const QString &title : titles)
        sortKeys.push_back(collator.sortKey(cLocale ? title.toCaseFolded() : title));
    // Indexes are sorted instead of titles, so that keys and titles still match by position.
    std::vector<int> order(sortKeys.size());
    std::iota(order.begin(), order.end(), 0);
    // This sort need not be stable: titles that compare equal get the same rank below, whichever
    // comes first.
    std::sort(order.begin(), order.end(),
              [&sortKeys](int a, int b) { return sortKeys[size_t(a)].compare(sortKeys[size_t(b)]) < 0; });
    TitleRanks ranks;
    ranks.m_rank.reserve(titles.size());
    // The first title raises this to 0, so a rank is never negative and -1 can stand for a title
    // without one.
    int rank = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        // Titles that compare equal share a rank: a stable sort by rank keeps their order.
        if (i == 0 || sortKeys[size_t(order[i - 1])].compare(sortKeys[size_t(order[i])]) < 0)
            ++rank;
        // A title that occurs twice is inserted twice with the same rank, because equal texts have
        // equal keys.
        ranks.m_rank.insert(titles.at(order[i]), rank);
    }
    return ranks;
}

// Ranks of titles that are no longer listed do no harm: the order among the others stays right.
// Only a title without a rank makes the answer false.
bool TitleRanks::ranksAll(const QList<DocumentTaskCount> &pairs) const
{
    if (m_rank.isEmpty())
        return pairs.isEmpty();
    return std::all_of(pairs.cbegin(), pairs.cend(),
                       [this](const DocumentTaskCount &pair) { return m_rank.contains(pair.title); });
}

// Stable sort by rank: pairs of equal rank keep the order they came in, and titles without a rank
// (-1) go first. Ranks 2, 0, 0 become the keys (2,0), (0,1), (0,2), so the pairs come out as 1, 2,
// 0.
void TitleRanks::sort(QList<DocumentTaskCount> &pairs) const
{
    std::vector<std::pair<int, int>> keyed;
    keyed.reserve(size_t(pairs.size()));
    for (int i = 0; i < int(pairs.size()); ++i)
        keyed.emplace_back(m_rank.value(pairs.at(i).title, -1), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<DocumentTaskCount> sorted;
    sorted.reserve(pairs.size());
    // Each index occurs once in the keys, so no pair is moved from twice.
    for (const auto &[rank, index] : keyed)
        sorted.append(std::move(pairs[index]));
    pairs = std::move(sorted);
}

// Gives the pairs in the order of the tally's ids, which decides between equal titles in the later
// stable sort. An id whose document is not listed gets no pair, but its tasks still count in the
// total.
DocumentFilterCounts unsortedDocumentFilterCounts(const model::TaskStore::DocumentTally &tally, int allTasks,
                                                  const QList<Document *> &documents)
{
    DocumentFilterCounts counts;
    counts.allTasks = allTasks;
    counts.standaloneTasks = tally.standalone;
    const QHash<QUuid, int> &countOf = tally.countOf;
    const QList<QUuid> &keys = tally.documents;
    // The total and the standalone count are set by now, so they hold without a single document.
    if (keys.isEmpty())
        return counts;

    // The first listed document with each counted id.
    QHash<QUuid, Document *> documentOf;
    // One walk over the documents fills a lookup by id, instead of a search through them for each
    // counted id.
    documentOf.reserve(keys.size());
    for (Document *document : documents) {
        if (countOf.contains(document->id()) && !documentOf.contains(document->id()))
            documentOf.insert(document->id(), document);
    }
    counts.documentsWithTasks.reserve(documentOf.size());
    // Goes by the tally's ids, not by the documents: with ids B, A and documents A, C, B the pairs
    // are B, A, and C, which has no tasks, is left out.
    for (const QUuid &key : std::as_const(keys)) {
        if (Document *document = documentOf.value(key))
            counts.documentsWithTasks.append({document, countOf.value(key), document->displayTitle()});
    }
    return counts;
}

// Ranks exactly the titles it is about to sort, so no pair is without a rank here. The panel uses
// the unsorted variant instead, to keep its ranks from one refresh to the next.
DocumentFilterCounts documentFilterCounts(const model::TaskStore::DocumentTally &tally, int allTasks,
                                          const QList<Document *> &documents)
{
    DocumentFilterCounts counts = unsortedDocumentFilterCounts(tally, allTasks, documents);
    QStringList titles;
    titles.reserve(counts.documentsWithTasks.size());
    for (const DocumentTaskCount &pair : std::as_const(counts.documentsWithTasks))
        titles.append(pair.title);
    TitleRanks::of(titles).sort(counts.documentsWithTasks);
    return counts;
}

// ---- Model ------------------------------------------------------------------------------------

bool TaskDocumentFilterModel::Row::operator==(const Row &other) const
{
    // Compares all that a row shows or filters by; setRows() leaves rows that are equal in this
    // sense untouched.
    return kind == other.kind && title == other.title && subtitle == other.subtitle && icon == other.icon
           && count == other.count && filterValue == other.filterValue;
}

TaskDocumentFilterModel::TaskDocumentFilterModel(QObject *parent) : QAbstractListModel(parent) {}

int TaskDocumentFilterModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// An absent subtitle or filter value is returned as an invalid QVariant, which differs from an
// empty text: the delegate picks the card's height by isValid().
QVariant TaskDocumentFilterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.title;
    case KindRole: return int(row.kind);
    case SubtitleRole: return row.subtitle ? QVariant(*row.subtitle) : QVariant();
    case IconRole: return row.icon;
    case CountRole: return row.count;
    case FilterValueRole: return row.filterValue ? QVariant::fromValue(*row.filterValue) : QVariant();
    // Worked out on request from the current selection, not stored in the row, so a new selection
    // needs no new rows.
    case IsSelectedRole: return isSelected(row);
    default: return {};
    }
}

// Rows of the same shape are updated in place, which leaves the hover and a moving highlight
// alone; otherwise the model is reset, which ends both. A renamed document still counts as the
// same card, because cards are matched by filter value and not by title.
void TaskDocumentFilterModel::setRows(const QList<Row> &rows)
{
    const auto sameCard = [](const Row &a, const Row &b) {
        // A subtitle that comes or goes changes the row's height: that needs a new layout.
        return a.kind == b.kind && a.filterValue == b.filterValue && a.subtitle.has_value() == b.subtitle.has_value()
               && (a.kind == RowKind::Card || a.title == b.title);
    };
    // The sizes must be compared first: std::equal reads as many old rows as there are new ones.
    const bool sameShape = rows.size() == m_rows.size()
                           && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), sameCard);
    if (!sameShape) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        // No roles are named, which tells the view that any of them may have changed.
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

namespace {

using FilterRow = TaskDocumentFilterModel::Row;
using FilterRowKind = TaskDocumentFilterModel::RowKind;

// Its filter value is empty, and so is the selection when no filter is set: this card is the
// selected one then.
FilterRow allTasksRow(int count)
{
    return {FilterRowKind::Card, QStringLiteral("All Tasks"), std::nullopt, QStringLiteral("tray.full"), count,
            std::nullopt};
}

// A header has an empty filter value just like the card of all tasks, so a search by value has to
// check the kind as well.
FilterRow documentsHeaderRow()
{
    return {FilterRowKind::Header, QStringLiteral("Documents"), std::nullopt, QString(), 0, std::nullopt};
}

// The title comes from the pair, so the card shows the text it was sorted by. A document without a
// workspace has no subtitle and gets the lower card. The pair's document is read here and must
// still exist.
FilterRow documentRow(const DocumentTaskCount &pair)
{
    const model::Workspace *workspace = pair.document->workspace();
    return {FilterRowKind::Card, pair.title, workspace ? std::optional<QString>(workspace->name()) : std::nullopt,
            QStringLiteral("doc.text"), pair.count, pair.document->id()};
}

// The header and card of the standalone tasks, when there are some.
void appendStandaloneRows(QList<FilterRow> &rows, int count)
{
    if (count < 1)
        return;
    rows.append({FilterRowKind::Header, QStringLiteral("Other"), std::nullopt, QString(), 0, std::nullopt});
    // The card has an id of its own as filter value, since the empty value already means all
    // tasks.
    rows.append({FilterRowKind::Card, QStringLiteral("Standalone Tasks"), std::nullopt, QStringLiteral("checklist"),
                 count, TaskDocumentFilterPanel::standaloneFilterId()});
}

} // namespace

// The 4 are the rows that are not documents: the card of all tasks, two headers and the standalone
// card. Two documents and some standalone tasks give 6 rows; without either there is just the
// first card.
QList<TaskDocumentFilterModel::Row> TaskDocumentFilterModel::rowsFor(const DocumentFilterCounts &counts)
{
    QList<Row> rows;
    rows.reserve(counts.documentsWithTasks.size() + 4);
    rows.append(allTasksRow(counts.allTasks));
    if (!counts.documentsWithTasks.isEmpty()) {
        rows.append(documentsHeaderRow());
        for (const DocumentTaskCount &pair : counts.documentsWithTasks)
            rows.append(documentRow(pair));
    }
    appendStandaloneRows(rows, counts.standaloneTasks);
    return rows;
}

// An id that no card has is kept all the same, and its card shows as selected once later rows
// contain it. Only the rows losing and gaining the selection are announced, and either may be
// absent (-1).
void TaskDocumentFilterModel::setSelectedDocumentId(const std::optional<QUuid> &id)
{
    if (id == m_selected)
        return;
    // Has to be looked up before the assignment, which overwrites the old value.
    const int before = rowOfFilterValue(m_selected);
    m_selected = id;
    const int after = rowOfFilterValue(m_selected);
    for (int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {IsSelectedRole});
    }
}

// The check of the kind keeps headers, whose value is empty, from counting as selected while no
// filter is set.
bool TaskDocumentFilterModel::isSelected(const Row &row) const
{
    return row.kind == RowKind::Card && row.filterValue == m_selected;
}

// The first card with the value, or -1. The empty value finds the card of all tasks, as headers
// are passed over.
int TaskDocumentFilterModel::rowOfFilterValue(const std::optional<QUuid> &value) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == RowKind::Card && m_rows.at(i).filterValue == value)
            return int(i);
    }
    return -1;
}

// ---- View -------------------------------------------------------------------------------------

// The list of cards: a card is hovered and tapped within its own shape, not in the gaps between.
class FilterCardListView final : public QListView
{
public:
    FilterCardListView(TaskDocumentFilterPanel *panel, theme::ThemeManager *themeManager)
        : QListView(panel), m_panel(panel), m_themeManager(themeManager)
    {
        // Without tracking, move events would arrive only while a button is held, and there would
        // be no hover.
        setMouseTracking(true);
    }

    TaskDocumentFilterPanel *panel() const { return m_panel; }
    int hoveredRow() const { return m_hoveredRow; }
    void clearHover() { setHoveredRow(-1); }

    // The card's shape in viewport coordinates. It is empty for a header, a row out of range or a
    // view without a model, and an empty rectangle contains no point, so those are never hovered
    // or tapped.
    QRect cardRect(int row) const
    {
        const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
        if (!index.isValid()
            || TaskDocumentFilterModel::RowKind(index.data(TaskDocumentFilterModel::KindRole).toInt())
                   != TaskDocumentFilterModel::RowKind::Card)
            return {};
        return cardRectIn(visualRect(index), row, tokensOf(m_themeManager));
    }

    // Shared by painting and hit testing, so the area that reacts is the area drawn. Were `lg` 16
    // and `sm` 8, a first row of 300 by 68 and a later one of 300 by 60 would both hold a card of
    // 268 by 52.
    static QRect cardRectIn(const QRect &rowRect, int row, const theme::DesignTokens &tokens)
    {
        const int side = qRound(tokens.spacing.lg);
        return rowRect.adjusted(side, rowTopInset(row, tokens), -side, -qRound(tokens.spacing.sm));
    }

protected:
    // The mouse handlers for moving, pressing and releasing do not call the base class: hover and
    // taps are tracked here by card, not by the view's items.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        setHoveredRow(cardRowAt(event->position().toPoint()));
        event->accept();
    }
    void leaveEvent(QEvent *event) override
    {
        QListView::leaveEvent(event);
        setHoveredRow(-1);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press with another button, on a header or in a gap stores -1, which no release can
        // match.
        m_pressedRow = event->button() == Qt::LeftButton ? cardRowAt(event->position().toPoint()) : -1;
        event->accept();
    }
    // A tap needs press and release on the same card; dragging to another card or into a gap
    // cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int row = event->button() == Qt::LeftButton ? cardRowAt(event->position().toPoint()) : -1;
        const bool tapped = row >= 0 && row == m_pressedRow;
        // Forgotten before the tap is passed on, because tapRow() emits a signal and other code
        // runs inside it.
        m_pressedRow = -1;
        event->accept();
        if (tapped)
            m_panel->tapRow(row);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The second click of a double click is one more tap.
        mousePressEvent(event);
    }

private:
    // indexAt() also answers for the margins that belong to a row, so the point is checked against
    // the card's own shape.
    int cardRowAt(const QPoint &position) const
    {
        const QModelIndex index = indexAt(position);
        if (!index.isValid())
            return -1;
        return cardRect(index.row()).contains(position) ? index.row() : -1;
    }
    // Repaints just the row left and the row entered. After a reset the old number may lie beyond
    // the new rows; its index is then invalid and its rectangle empty, so nothing is repainted for
    // it.
    void setHoveredRow(int row)
    {
        if (row == m_hoveredRow)
            return;
        const int before = m_hoveredRow;
        m_hoveredRow = row;
        for (int changed : {before, row}) {
            if (changed >= 0 && model())
                viewport()->update(visualRect(model()->index(changed, 0)));
        }
    }

    TaskDocumentFilterPanel *m_panel;
    theme::ThemeManager *m_themeManager;
    // -1 means no row. A model reset clears it, since the same number may then mean another card.
    int m_hoveredRow = -1;
    int m_pressedRow = -1;
};

namespace {

// Paints headers and cards. Its palette comes from a separate widget, the panel, because
// applyColors() overwrites colours in the list's own palette.
class FilterCardDelegate final : public QStyledItemDelegate
{
public:
    FilterCardDelegate(FilterCardListView *view, QWidget *colorSource, theme::ThemeManager *themeManager)
        : QStyledItemDelegate(view), m_view(view), m_colorSource(colorSource), m_themeManager(themeManager)
    {
    }

    // An empty subtitle still counts as one: only an absent subtitle gives the lower card. The
    // first row is higher by its top inset, which cardRectIn() takes off again.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        Q_UNUSED(option)
        const theme::DesignTokens &tokens = tokensOf(m_themeManager);
        if (!m_heights) {
            // Three heights serve every row; a long list asks for each row's.
            m_heights = Heights{headerHeight(tokens), filterCardHeight(tokens, false), filterCardHeight(tokens, true)};
        }
        int content = m_heights->header;
        if (kindOf(index) == TaskDocumentFilterModel::RowKind::Card)
            content = index.data(TaskDocumentFilterModel::SubtitleRole).isValid() ? m_heights->cardWithSubtitle
                                                                                   : m_heights->card;
        // No width of its own: the list gives each row the viewport's.
        return {0, rowTopInset(index.row(), tokens) + content + qRound(tokens.spacing.sm)};
    }

    // Has to run before the rows are laid out with new tokens; otherwise sizeHint() goes on using
    // the old measurements.
    void forgetHeights() { m_heights.reset(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const theme::DesignTokens &tokens = tokensOf(m_themeManager);
        const QPalette &palette = m_colorSource->palette();
        const theme::ColorScheme scheme = theme::ui::schemeOf(palette);
        const QColor accent = accentColorFor(m_themeManager, scheme, palette.color(QPalette::Highlight));
        const QRect card = FilterCardListView::cardRectIn(option.rect, index.row(), tokens);
        if (kindOf(index) == TaskDocumentFilterModel::RowKind::Header) {
            const int inset = qRound(tokens.spacing.xs);
            // The `sm` that headerHeight() added on top is removed here, which leaves the height
            // of the text line.
            const QRect text = card.adjusted(inset, qRound(tokens.spacing.sm), -inset, 0);
            painter->save();
            painter->setFont(sectionHeaderFont());
            painter->setPen(tokens.colors.textTertiary.resolve(scheme, accent));
            // Upper case is applied only when painting; the row's title stays as the model gives
            // it.
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              QLocale().toUpper(index.data(Qt::DisplayRole).toString()));
            painter->restore();
            return;
        }
        FilterCardContent content;
        content.title = index.data(Qt::DisplayRole).toString();
        const QVariant subtitle = index.data(TaskDocumentFilterModel::SubtitleRole);
        if (subtitle.isValid())
            content.subtitle = subtitle.toString();
        content.icon = index.data(TaskDocumentFilterModel::IconRole).toString();
        content.count = index.data(TaskDocumentFilterModel::CountRole).toInt();
        // Asked of the panel instead of read from IsSelectedRole, because a moving highlight lies
        // between 0 and 1.
        const double highlight = m_view->panel()->highlightOf(index.row());
        // The flag can only be on or off, so it flips halfway, while the colours below blend
        // gradually: at 0.25 the card is unselected with a quarter of the selected look.
        content.isSelected = highlight >= 0.5;
        const bool hovering = m_view->hoveredRow() == index.row();
        const FilterCardLook look =
            highlight <= 0   ? filterCardLook(tokens, scheme, accent, false, hovering)
            : highlight >= 1 ? filterCardLook(tokens, scheme, accent, true, hovering)
                             : blendFilterCardLooks(filterCardLook(tokens, scheme, accent, false, hovering),
                                                    filterCardLook(tokens, scheme, accent, true, hovering), highlight);
        paintFilterCard(painter, QRectF(card), content, look, tokens, m_view->devicePixelRatioF());
    }

private:
    static TaskDocumentFilterModel::RowKind kindOf(const QModelIndex &index)
    {
        return TaskDocumentFilterModel::RowKind(index.data(TaskDocumentFilterModel::KindRole).toInt());
    }

    // Heights of the content alone: the top inset of the first row and the gap below each row are
    // added in sizeHint().
    struct Heights
    {
        int header = 0;
        int card = 0;
        int cardWithSubtitle = 0;
    };

    FilterCardListView *m_view;
    QWidget *m_colorSource;
    theme::ThemeManager *m_themeManager;
    // Empty until the first size is asked for; mutable because sizeHint() is const.
    mutable std::optional<Heights> m_heights;
};

} // namespace

// ---- Panel ------------------------------------------------------------------------------------

TaskDocumentFilterPanel::TaskDocumentFilterPanel(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                                                 theme::ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore), m_documentStore(documentStore), m_themeManager(themeManager),
      m_model(new TaskDocumentFilterModel(this))
{
    setObjectName(QStringLiteral("TaskDocumentFilterPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A child carries the background, so that the panel's own palette can stay as it is.
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = theme::ui::styledLabel(QString(), theme::ui::TextStyle::Title2, {}, m_body, QFont::Bold);
    m_title->setObjectName(QStringLiteral("filterPanelTitle"));
    m_title->setContentsMargins(16, 12, 16, 4);
    // Stays hidden until setTitle() gets a text that is not empty.
    m_title->hide();
    layout->addWidget(m_title);
    m_list = new FilterCardListView(this, m_themeManager);
    m_list->setObjectName(QStringLiteral("filterCards"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The chosen card is kept in the model and drawn by the delegate; the view's own selection
    // takes no part.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *delegate = new FilterCardDelegate(m_list, this, m_themeManager);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    layout->addWidget(m_list, 1);
    // Row numbers mean other cards after a reset, so a remembered hover would light up the wrong
    // one.
    connect(m_model, &QAbstractItemModel::modelReset, m_list, &FilterCardListView::clearHover);
    m_selectionMotion = new theme::ui::Motion(m_list, QStringLiteral("filterSelection"));
    // New rows show the highlight where it ends.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, m_selectionMotion, &theme::ui::Motion::finish);

    // A change of the set of tasks always asks for a refresh, while single writes go through
    // taskStoreChanged(), which first looks at the columns.
    if (m_taskStore) {
        connect(m_taskStore, &model::TaskStore::tasksChanged, this, &TaskDocumentFilterPanel::scheduleRefresh);
        connect(m_taskStore, &model::StoreScope::changed, this, &TaskDocumentFilterPanel::taskStoreChanged);
    }
    if (m_documentStore) {
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, &TaskDocumentFilterPanel::scheduleRefresh);
        connect(m_documentStore, &model::StoreScope::changed, this, &TaskDocumentFilterPanel::documentStoreChanged);
    }
    if (m_themeManager) {
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, [this, delegate] {
            delegate->forgetHeights();
            applyColors();
            // Spacing and radii are tokens too: the rows are laid out anew.
            m_list->doItemsLayout();
        });
        // The accent changes colours but no sizes, so a repaint is enough and no new layout is
        // needed.
        const auto repaint = [this] { m_list->viewport()->update(); };
        connect(m_themeManager, &theme::ThemeManager::useSystemAccentChanged, this, repaint);
        connect(m_themeManager, &theme::ThemeManager::customAccentColorChanged, this, repaint);
    }
    applyColors();
    // Called directly rather than scheduled, because scheduleRefresh() would only mark the panel
    // stale while it is not yet visible.
    refresh();
}

TaskDocumentFilterPanel::~TaskDocumentFilterPanel() = default;

const QUuid &TaskDocumentFilterPanel::standaloneFilterId()
{
    return tasks::standaloneFilterId();
}

// For the host: unlike a tap, it moves no highlight and does not emit selectedDocumentIdChanged().
// Setting the value already selected lets a running highlight go on, so a host may hand back the
// value just tapped.
void TaskDocumentFilterPanel::setSelectedDocumentId(const std::optional<QUuid> &id)
{
    // The host's value shows at once, also over a moving highlight.
    if (id != m_model->selectedDocumentId())
        m_selectionMotion->finish();
    m_model->setSelectedDocumentId(id);
}

void TaskDocumentFilterPanel::setTitle(const QString &title)
{
    m_title->setText(title);
    // An empty title hides the label, and its margins with it.
    m_title->setVisible(!title.isEmpty());
}

QString TaskDocumentFilterPanel::title() const
{
    return m_title->text();
}

QListView *TaskDocumentFilterPanel::listView() const
{
    return m_list;
}

QRect TaskDocumentFilterPanel::cardRect(int row) const
{
    return m_list->cardRect(row);
}

// Counts everything in one call. Any refresh in slices is dropped, and the raised generation makes
// its queued step return without doing anything.
void TaskDocumentFilterPanel::refresh()
{
    m_stale = false;
    m_refreshAsked = false;
    m_sliced.reset();
    ++m_refreshGeneration;
    ++m_refreshCount;
    const QList<Document *> noDocuments;
    const QList<Document *> &documents = m_documentStore ? m_documentStore->documents() : noDocuments;
    // The store keeps its tally of the tasks per document until they change.
    DocumentFilterCounts counts =
        m_taskStore
            ? unsortedDocumentFilterCounts(m_taskStore->documentTally(), int(m_taskStore->tasks().size()), documents)
            : unsortedDocumentFilterCounts(model::TaskStore::DocumentTally(), 0, documents);
    // The titles' order is kept while no title comes that it does not rank: a refresh after a change
    // of the tasks sorts by numbers. New titles are ranked again, on a worker when there are many.
    if (!m_titleRanks.ranksAll(counts.documentsWithTasks)) {
        // The new titles replace the ranks as a whole instead of being added, since one new title
        // can shift the numbers of all that follow it.
        QStringList titles;
        titles.reserve(counts.documentsWithTasks.size());
        for (const DocumentTaskCount &pair : std::as_const(counts.documentsWithTasks))
            titles.append(pair.title);
        // Below the limit the ranks are ready at once and the refresh goes on; from the limit
        // upwards it ends here, and takeRanks() starts another one.
        if (titles.size() < m_rankOnWorkerFrom) {
            m_titleRanks = TitleRanks::of(titles);
        } else {
            rankOnWorker(titles);
            return; // the rows shown stay until the titles are ranked
        }
    }
    m_titleRanks.sort(counts.documentsWithTasks);
    // Kept in step with the rows shown: documentStoreChanged() uses it to pass over documents
    // without a card.
    m_shownDocumentIds.clear();
    for (const DocumentTaskCount &pair : counts.documentsWithTasks)
        m_shownDocumentIds.insert(pair.document->id());
    m_model->setRows(TaskDocumentFilterModel::rowsFor(counts));
}

// A refresh in slices: the documents of the tally found, their titles read and checked for a rank, the
// ranks looked up and sorted, the rows made, each a slice a turn; the rows shown stay until the last.
struct TaskDocumentFilterPanel::SlicedRefresh
{
    // This copy shares its data with the store's list, so the store has to detach before it
    // changes the list. That is how slicedRefreshValid() can notice a change by comparing two
    // pointers.
    QList<Document *> documents;
    model::TaskStore::DocumentTally tally;
    int allTasks = 0;
    // The revisions when the slices began; a different number later means the pointers gathered so
    // far can no longer be relied on.
    quint64 documentsLive = 0;
    quint64 workspacesLive = 0;
    // 0 finds the documents, 1 reads their titles, 2 ranks new titles, 3 sorts, 4 makes the rows
    // and 5 shows them.
    int step = 0;
    // How far the current step has come; refreshSlice() sets it back to 0 when the step is
    // through, ready for the next one.
    qsizetype done = 0;
    QHash<QUuid, Document *> documentOf;
    DocumentFilterCounts counts;
    QStringList titles;
    bool allRanked = true;
    // Pairs of rank and position in the counts, as in TitleRanks::sort().
    std::vector<std::pair<int, int>> keyed;
    QList<TaskDocumentFilterModel::Row> rows;
    QSet<QUuid> shownIds;
};

// The number of documents decides, not that of tasks, since the slices walk over the documents.
bool TaskDocumentFilterPanel::refreshesInSlices() const
{
    return m_documentStore && m_documentStore->documents().size() >= m_slicedFrom;
}

void TaskDocumentFilterPanel::refreshNowOrInSlices()
{
    if (refreshesInSlices())
        startSlicedRefresh();
    else
        refresh();
}

// Takes the lists, numbers and revisions now and queues the first step, so this call itself stays
// short. A refresh already under way is replaced.
void TaskDocumentFilterPanel::startSlicedRefresh()
{
    if (!m_documentStore) {
        refresh();
        return;
    }
    // Cleared at the start, so that a change arriving during the slices can ask for a refresh
    // again.
    m_stale = false;
    m_refreshAsked = false;
    auto sliced = std::make_unique<SlicedRefresh>();
    sliced->documents = m_documentStore->documents();
    if (m_taskStore) {
        sliced->tally = m_taskStore->documentTally();
        sliced->allTasks = int(m_taskStore->tasks().size());
    }
    if (const model::ModelContext *context = m_documentStore->modelContext()) {
        sliced->documentsLive = context->liveRevision(Document::staticSchema());
        sliced->workspacesLive = context->liveRevision(model::Workspace::staticSchema());
    }
    sliced->counts.allTasks = sliced->allTasks;
    sliced->counts.standaloneTasks = sliced->tally.standalone;
    m_sliced = std::move(sliced);
    // The queued step carries this number; once a newer refresh raises it, the step is void.
    const quint64 generation = ++m_refreshGeneration;
    QMetaObject::invokeMethod(this, [this, generation] { refreshStep(generation); }, Qt::QueuedConnection);
}

// Needs a refresh under way, as m_sliced is read unchecked. Without a model context only the list
// of documents can be compared.
bool TaskDocumentFilterPanel::slicedRefreshValid() const
{
    if (!m_documentStore || m_documentStore->documents().constData() != m_sliced->documents.constData())
        return false;
    const model::ModelContext *context = m_documentStore->modelContext();
    return !context
           || (context->liveRevision(Document::staticSchema()) == m_sliced->documentsLive
               && context->liveRevision(model::Workspace::staticSchema()) == m_sliced->workspacesLive);
}

// Works on from where the step stopped and returns true once all of it is done. 5000 entries are
// handled as 0 to 2048, 2048 to 4096 and 4096 to 5000, within one turn if time allows. With a
// slice size set, each turn does just one slice. For size 0 the work is called once with an empty
// range and the step is done.
bool TaskDocumentFilterPanel::refreshSlice(qsizetype size, const std::function<void(qsizetype, qsizetype)> &work)
{
    // Chunks of a few thousand documents until the turn has had its share of time (or the slice set).
    constexpr qsizetype chunk = 2048;
    // 12 ms in nanoseconds. It is checked after each chunk, so every turn gets at least one chunk
    // done, however slow.
    constexpr qint64 turnBudgetNs = 12'000'000;
    QElapsedTimer turn;
    turn.start();
    do {
        const qsizetype end = std::min(size, m_sliced->done + (m_refreshSlice > 0 ? m_refreshSlice : chunk));
        work(m_sliced->done, end);
        m_sliced->done = end;
    } while (m_sliced->done < size && m_refreshSlice == 0 && turn.nsecsElapsed() < turnBudgetNs);
    if (m_sliced->done < size)
        return false;
    m_sliced->done = 0;
    return true;
}

// Does one turn of work and queues the next. Branches that leave with return end the refresh or
// hand it over; those that break go on to the call at the end.
void TaskDocumentFilterPanel::refreshStep(quint64 generation)
{
    if (!m_sliced || generation != m_refreshGeneration)
        return;
    if (!isVisible()) {
        // Counted again when shown.
        m_sliced.reset();
        m_stale = true;
        return;
    }
    // Checked at every turn before anything else, because the gathered documents are plain
    // pointers that may have gone stale between turns.
    if (!slicedRefreshValid()) {
        // A document or a workspace read by the slices so far came or went: over again with the new ones.
        startSlicedRefresh();
        return;
    }
    SlicedRefresh &r = *m_sliced;
    switch (r.step) {
    case 0:
        // The first listed document with each counted id.
        if (r.tally.documents.isEmpty()) {
            // Without counted ids nothing has to be found, read or ranked; steps 3 and 4 then pass
            // over empty lists and leave only the fixed rows.
            r.step = 3;
            break;
        }
        // True only in the step's first turn, so the space is reserved once.
        if (r.done == 0)
            r.documentOf.reserve(r.tally.documents.size());
        if (refreshSlice(r.documents.size(), [&r](qsizetype from, qsizetype to) {
                for (qsizetype i = from; i < to; ++i) {
                    Document *document = r.documents.at(i);
                    const QUuid id = document->id();
                    if (r.tally.countOf.contains(id) && !r.documentOf.contains(id))
                        r.documentOf.insert(id, document);
                }
            }))
            r.step = 1;
        break;
    case 1:
        // The documents in the order of their first tasks, with their titles; whether each is ranked.
        if (r.done == 0) {
            r.counts.documentsWithTasks.reserve(r.documentOf.size());
            r.titles.reserve(r.documentOf.size());
        }
        if (refreshSlice(r.tally.documents.size(), [&r, this](qsizetype from, qsizetype to) {
                for (qsizetype i = from; i < to; ++i) {
                    const QUuid &key = r.tally.documents.at(i);
                    Document *document = r.documentOf.value(key);
                    // An id without a listed document is skipped for titles and pairs alike.
                    if (!document)
                        continue;
                    QString title = document->displayTitle();
                    // Checked while the title is at hand, which spares another walk in step 2. One
                    // title without a rank settles it, and the rest are not looked up.
                    r.allRanked = r.allRanked && m_titleRanks.rankOf(title) >= 0;
                    r.titles.append(title);
                    r.counts.documentsWithTasks.append({document, r.tally.countOf.value(key), std::move(title)});
                }
            })) {
            r.documentOf = {};
            r.step = 2;
        }
        break;
    case 2:
        // New titles are ranked, at once for a few, else on the worker: the rows shown stay until it answers.
        if (!r.allRanked && !r.counts.documentsWithTasks.isEmpty()) {
            if (r.titles.size() >= m_rankOnWorkerFrom) {
                // The titles are taken out first, because the reset destroys what `r` refers to;
                // nothing may use `r` after it. The worker's answer starts a refresh from the
                // beginning.
                const QStringList titles = std::exchange(r.titles, {});
                m_sliced.reset();
                rankOnWorker(titles);
                return;
            }
            m_titleRanks = TitleRanks::of(r.titles);
        }
        r.titles = {};
        r.keyed.reserve(size_t(r.counts.documentsWithTasks.size()));
        r.step = 3;
        break;
    case 3:
        // The ranks looked up, then a stable sort of the numbers.
        if (!refreshSlice(r.counts.documentsWithTasks.size(), [&r, this](qsizetype from, qsizetype to) {
                for (qsizetype i = from; i < to; ++i)
                    r.keyed.emplace_back(m_titleRanks.rankOf(r.counts.documentsWithTasks.at(i).title), int(i));
            }))
            break;
        {
            // Runs in a single turn, which is affordable because only numbers are compared.
            std::stable_sort(r.keyed.begin(), r.keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            QList<DocumentTaskCount> sorted;
            sorted.reserve(r.counts.documentsWithTasks.size());
            for (const auto &[rank, index] : r.keyed)
                sorted.append(std::move(r.counts.documentsWithTasks[index]));
            r.counts.documentsWithTasks = std::move(sorted);
            r.keyed = {};
        }
        // The same rows in the same order as rowsFor() makes, with room for the 4 that are not
        // documents.
        r.rows.reserve(r.counts.documentsWithTasks.size() + 4);
        r.rows.append(allTasksRow(r.counts.allTasks));
        if (!r.counts.documentsWithTasks.isEmpty())
            r.rows.append(documentsHeaderRow());
        r.shownIds.reserve(r.counts.documentsWithTasks.size());
        r.step = 4;
        break;
    case 4:
        // The cards' rows.
        if (!refreshSlice(r.counts.documentsWithTasks.size(), [&r](qsizetype from, qsizetype to) {
                for (qsizetype i = from; i < to; ++i) {
                    const DocumentTaskCount &pair = r.counts.documentsWithTasks.at(i);
                    r.shownIds.insert(pair.document->id());
                    r.rows.append(documentRow(pair));
                }
            }))
            break;
        // Reached only when every document has its row, so these rows come last.
        appendStandaloneRows(r.rows, r.counts.standaloneTasks);
        r.step = 5;
        break;
    default: {
        // Everything needed is moved out before the reset, and the reset comes before setRows(),
        // whose signals then find no refresh under way.
        m_shownDocumentIds = std::move(r.shownIds);
        const QList<TaskDocumentFilterModel::Row> rows = std::move(r.rows);
        m_sliced.reset();
        m_model->setRows(rows);
        return;
    }
    }
    // Queued rather than called, so the event loop can handle input and painting between turns.
    QMetaObject::invokeMethod(this, [this, generation] { refreshStep(generation); }, Qt::QueuedConnection);
}

// While the same titles are being ranked their answer is awaited instead of asking twice.
// Different titles take a new ticket, which makes the earlier answer void.
void TaskDocumentFilterPanel::rankOnWorker(const QStringList &titles)
{
    if (m_rankingTitles == titles)
        return; // the same titles are ranked already
    const quint64 ticket = ++m_rankTicket;
    m_rankingTitles = titles;
    // The panel may be gone when the ranks are ready. The pointer is tested only in the queued
    // call, which runs on the application object's thread.
    const QPointer<TaskDocumentFilterPanel> panel(this);
    m_ranker.get()->post([panel, ticket, titles, locale = QLocale()] {
        auto ranks = std::make_shared<const TitleRanks>(TitleRanks::of(titles, locale));
        // Posted to the application object, which does not depend on the panel's lifetime as a
        // receiver.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [panel, ticket, ranks] {
                if (panel)
                    panel->takeRanks(ticket, *ranks);
            },
            Qt::QueuedConnection);
    });
}

void TaskDocumentFilterPanel::takeRanks(quint64 ticket, const TitleRanks &ranks)
{
    if (ticket != m_rankTicket)
        return; // other titles were asked for since
    m_rankingTitles.clear();
    m_titleRanks = ranks;
    // Hidden meanwhile: the ranks are kept, and the refresh waits until the panel is shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Counts afresh instead of using the old counts, since tasks or documents may have changed
    // during the ranking.
    refreshNowOrInSlices();
}

// Writes the new value and tells the host first; the highlight only follows. Headers and rows out
// of range are ignored.
void TaskDocumentFilterPanel::tapRow(int row)
{
    if (row < 0 || row >= m_model->rows().size())
        return;
    if (m_model->rows().at(row).kind != TaskDocumentFilterModel::RowKind::Card)
        return;
    const std::optional<QUuid> value = m_model->rows().at(row).filterValue;
    // A tap during a moving highlight shows its card selected at once.
    const bool moving = m_selectionMotion->isRunning();
    // Ends the earlier highlight, and its end callback clears the old values before new ones are
    // set.
    m_selectionMotion->finish();
    const std::optional<QUuid> before = m_model->selectedDocumentId();
    m_model->setSelectedDocumentId(value);
    // Emitted for a tap on the card already selected as well; only the highlight is skipped then.
    emit selectedDocumentIdChanged();
    if (moving || before == value)
        return;
    // The value is written; only the highlight moves to the card.
    m_highlightFrom.reset();
    // Looked up after the signal, whose receivers may have changed the rows. If the former card is
    // not listed, the new one brightens with none fading.
    if (m_model->rowOfFilterValue(before) >= 0)
        m_highlightFrom = before;
    m_highlightTo = value;
    m_selectionMotion->start(
        theme::ui::AnimationCurve::easeInOut(0.15),
        [this](double progress) {
            m_highlightProgress = progress;
            // The rows are found by value at every step, not by a remembered number.
            updateRow(m_model->rowOfFilterValue(m_highlightTo));
            if (m_highlightFrom)
                updateRow(m_model->rowOfFilterValue(*m_highlightFrom));
        },
        [this] {
            // The rows must be found before the values are cleared, and repainted after it, so
            // that they are drawn in their final state.
            const int fromRow = m_highlightFrom ? m_model->rowOfFilterValue(*m_highlightFrom) : -1;
            const int toRow = m_model->rowOfFilterValue(m_highlightTo);
            m_highlightFrom.reset();
            m_highlightTo.reset();
            m_highlightProgress = 1;
            updateRow(fromRow);
            updateRow(toRow);
        });
}

// How strongly a card is highlighted, from 0 to 1. At a progress of 0.25 the tapped card gives
// 0.25, the former one 0.75 and the others 0.
double TaskDocumentFilterPanel::highlightOf(int row) const
{
    if (row < 0 || row >= m_model->rows().size())
        return 0;
    const TaskDocumentFilterModel::Row &card = m_model->rows().at(row);
    if (card.kind != TaskDocumentFilterModel::RowKind::Card)
        return 0;
    // During the motion the model already has the tapped card as selected, so the moving values
    // must be looked at before the model is asked.
    if (m_selectionMotion->isRunning()) {
        if (card.filterValue == m_highlightTo)
            return m_highlightProgress;
        if (m_highlightFrom && card.filterValue == *m_highlightFrom)
            return 1 - m_highlightProgress;
    }
    return m_model->isSelected(card) ? 1 : 0;
}

// Accepts -1 from a failed lookup and does nothing then.
void TaskDocumentFilterPanel::updateRow(int row)
{
    if (row >= 0)
        m_list->viewport()->update(m_list->visualRect(m_model->index(row)));
}

void TaskDocumentFilterPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing changed while the panel was hidden, so the rows are still right.
    if (!m_stale)
        return;
    if (!refreshesInSlices()) {
        refresh();
        return;
    }
    // What was listed before may count what changed since: until the slices are done the cards of all
    // tasks and of the standalone ones show, whose numbers are known now.
    QList<TaskDocumentFilterModel::Row> rows{allTasksRow(m_taskStore ? int(m_taskStore->tasks().size()) : 0)};
    appendStandaloneRows(rows, m_taskStore ? m_taskStore->documentTally().standalone : 0);
    // Emptied together with the cards: no document is shown until the slices are through.
    m_shownDocumentIds.clear();
    m_model->setRows(rows);
    startSlicedRefresh();
}

void TaskDocumentFilterPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event can arrive before the constructor has made the list.
    if (event->type() == QEvent::PaletteChange && m_list)
        applyColors();
}

void TaskDocumentFilterPanel::scheduleRefresh()
{
    // A hidden panel counts again when it is shown.
    if (!isVisible()) {
        // The flag alone is enough while hidden, however many changes come. Slices under way are
        // dropped, and the raised generation voids their queued step.
        m_stale = true;
        m_sliced.reset();
        ++m_refreshGeneration;
        return;
    }
    // Stays set until a refresh starts, so several requests within one store change lead to one
    // refresh.
    m_refreshAsked = true;
    m_refresh.schedule();
}

// Called at the end of both store handlers, once all writes have been looked at, so a refresh they
// need starts right there.
void TaskDocumentFilterPanel::refreshIfAsked()
{
    if (m_refreshAsked)
        refreshNowOrInSlices();
}

void TaskDocumentFilterPanel::taskStoreChanged(const model::StoreChange &change)
{
    // A toggle or a status change leaves the counts alone; a move to another document does not.
    change.forEachWritten<TolvuTask>([this](TolvuTask *, int column) {
        if (column == TolvuTask::SourceDocumentIdColumn)
            scheduleRefresh();
    });
    refreshIfAsked();
}

void TaskDocumentFilterPanel::documentStoreChanged(const model::StoreChange &change)
{
    // A set, because one document can be written in several columns and needs only one look.
    QSet<Document *> written;
    change.forEachWritten<Document>([this, &written](Document *document, int column) {
        const bool shown = column == Document::TitleColumn || column == Document::PlainTextColumn
                           || column == Document::WorkspaceColumn;
        // A refresh under way may have read the title already.
        if (shown && m_sliced)
            scheduleRefresh();
        else if (shown && m_shownDocumentIds.contains(document->id()))
            written.insert(document);
    });
    // A card's document written (a task's title typed into its stored content) keeps its card while
    // the card shows the same title and workspace: its order and counts stay. A few are looked at.
    constexpr qsizetype kMostLookedAt = 8;
    // Up to 8 documents are compared one by one; from 9 on a refresh is asked for without looking,
    // as each look searches the rows.
    if (written.size() > kMostLookedAt) {
        scheduleRefresh();
    } else {
        for (const Document *document : std::as_const(written)) {
            const int row = m_model->rowOfFilterValue(document->id());
            const model::Workspace *workspace = document->workspace();
            // The same title and workspace name that documentRow() would give now are compared
            // with the row. One difference is enough, as the refresh covers all cards.
            if (row < 0 || m_model->rows().at(row).title != document->displayTitle()
                || m_model->rows().at(row).subtitle
                       != (workspace ? std::optional<QString>(workspace->name()) : std::nullopt)) {
                scheduleRefresh();
                break;
            }
        }
    }
    // A workspace's name is the subtitle of its documents' cards, and any renamed workspace leads
    // to a refresh, with or without a card.
    change.forEachWritten<model::Workspace>([this](model::Workspace *, int column) {
        if (column == model::Workspace::NameColumn)
            scheduleRefresh();
    });
    refreshIfAsked();
}

// Resolves the background against the panel's own palette and gives it to the children. The
// panel's palette is not written, so changeEvent() is not set off again by this.
void TaskDocumentFilterPanel::applyColors()
{
    const QColor background =
        m_themeManager ? theme::ui::resolvedColor(m_themeManager->tokens().colors.backgroundPrimary, palette())
                       : palette().color(QPalette::Base);
    // Children only: this widget's own palette stays the application's, which tells the scheme.
    for (QWidget *widget : {m_body, static_cast<QWidget *>(m_list), m_list->viewport()}) {
        widget->setAutoFillBackground(true);
        // Starts from the widget's present palette, so that only the two background roles change.
        QPalette colors = widget->palette();
        colors.setColor(QPalette::Window, background);
        colors.setColor(QPalette::Base, background);
        widget->setPalette(colors);
    }
    // The cards take their colours from the panel's palette when painted, so they need a repaint
    // even if the background stays the same.
    m_list->viewport()->update();
}

} // namespace tolvu::tasks
