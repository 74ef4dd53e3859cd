/*
 * Keeps a flat list of documents in display order and turns each change of it into Qt model
 * signals. setDocuments() compares a whole new list with the rows, then removes, reorders and
 * inserts; the single-row calls do one known step. m_documents and m_heights run in parallel, so a
 * structural change must alter both, and drop or repair the row index, before its end signal, when
 * slots may call back. Titles and previews are cached by document address, filled on demand by
 * data() or ahead of time by keepTexts().
 */
#include "documentlistmodel.h"

#include <documentlist/trashviews.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/ownertype.h>

#include <algorithm>
#include <numeric>

namespace tolvu::documentlist {

using model::Document;

namespace {

// More moved rows than this are announced as one layout change instead of one move each.
constexpr int kMostSingleMoves = 64;
// More separate runs of removed and added rows than this are announced as one reset (a hundred
// documents picked one by one and trashed still leave row by row).
constexpr int kMostRuns = 256;

// Indexes into `values` of one longest strictly increasing subsequence.
QList<int> longestIncreasing(const QList<int> &values)
{
    // For each length, tails holds the index of the smallest value that can end an increasing run
    // of that length, so the values it points to are sorted and can be searched in O(log n). For
    // {2, 0, 1} tails goes [0], [1], [1, 2], and the result is the indexes 1 and 2.
    QList<int> tails;       // index of the smallest tail of each length
    QList<int> previous(values.size(), -1);
    for (int i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values.at(i),
                                         [&values](int index, int value) { return values.at(index) < value; });
        // The element before the found place ends the best run this value can extend; previous
        // links the two so that the run can be walked back from its last element.
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<int> result;
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i))
        result.prepend(i);
    return result;
}

} // namespace

DocumentListModel::DocumentListModel(QObject *parent) : QAbstractListModel(parent) {}

DocumentListModel::~DocumentListModel() = default;

int DocumentListModel::rowCount(const QModelIndex &parent) const
{
    // A row has no children, so a valid parent must report 0.
    return parent.isValid() ? 0 : int(m_documents.size());
}

Document *DocumentListModel::documentAt(int row) const
{
    return row >= 0 && row < m_documents.size() ? m_documents.at(row) : nullptr;
}

QVariant DocumentListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and rows past the end, so the at() below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Document *document = m_documents.at(index.row());
    // A document deleted for good is never read again.
    if (!document || document->isRemoved())
        return role == DocumentRole ? QVariant::fromValue(static_cast<tolvu::model::ModelObject *>(nullptr))
                                    : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return textsOf(document).title;
    case DocumentRole:
        // The variant takes the static type of the pointer, so this cast has to match the null
        // returned above; a reader then unpacks one type in both cases.
        return QVariant::fromValue(
            static_cast<tolvu::model::ModelObject *>(const_cast<Document *>(document)));
    case DocumentIdRole:
        return document->id();
    case PreviewRole:
        return textsOf(document).preview;
    case DateTextRole:
        return document->relativeDateText();
    case TagsRole:
        return document->tags();
    case IsPinnedRole:
        return document->isPinned();
    case IsFavoriteRole:
        return document->isFavorite();
    case IsSharedWithCurrentUserRole:
        return isSharedWithCurrentUser(document);
    case IsSelectedRole:
        return m_selectedIds.contains(document->id());
    case DeletedTextRole:
        if (const std::optional<QString> deleted = TrashTexts::deletedText(document))
            return *deleted;
        return {};
    case DaysLeftRole:
        if (const std::optional<int> days = document->daysUntilPermanentDeletion())
            return *days;
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags DocumentListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> DocumentListModel::roleNames() const
{
    // The base names are kept, so the title stays reachable as "display".
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DocumentRole, "document");
    names.insert(DocumentIdRole, "documentId");
    names.insert(PreviewRole, "preview");
    names.insert(DateTextRole, "dateText");
    names.insert(TagsRole, "tags");
    names.insert(IsPinnedRole, "isPinned");
    names.insert(IsFavoriteRole, "isFavorite");
    names.insert(IsSharedWithCurrentUserRole, "isSharedWithCurrentUser");
    names.insert(IsSelectedRole, "isSelected");
    names.insert(DeletedTextRole, "deletedText");
    names.insert(DaysLeftRole, "daysLeft");
    return names;
}

bool DocumentListModel::isSharedWithCurrentUser(const Document *document) const
{
    // Without a manager, a signed-in user or an owner id the answer is false, as it is for
    // documents owned by an organization.
    const std::optional<QString> user = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    return user && document->ownerId() && *document->ownerId() != *user &&
           document->ownerType() != model::organizationOwnerType;
}

void DocumentListModel::invalidateRowIndex() const
{
    // The search budget starts again with each structural change, so a list that changes often may
    // never need the index built.
    m_rowIndexValid = false;
    m_rowsSearchedWithoutIndex = 0;
}

void DocumentListModel::rebuildRowIndex() const
{
    m_rowIndex.clear();
    m_rowIndex.reserve(m_documents.size());
    // Bottom up, so that a repeated document keeps its first row.
    for (int row = int(m_documents.size()) - 1; row >= 0; --row)
        m_rowIndex.insert(m_documents.at(row), row);
    m_rowIndexValid = true;
    ++m_rowIndexBuilds;
}

int DocumentListModel::rowOf(const Document *document) const
{
    // Searching a row costs its place, indexing every row about the list's length: the index is made
    // once the searches have cost that much.
    if (!m_rowIndexValid && m_rowsSearchedWithoutIndex < m_documents.size()) {
        // In a list of 1000 rows a document on row 0 costs 1 a search, so 1000 searches pass
        // before the index is built; one that is not listed costs 1000, and the next search builds
        // it.
        const qsizetype row = m_documents.indexOf(document);
        m_rowsSearchedWithoutIndex += row < 0 ? m_documents.size() : row + 1;
        return int(row);
    }
    if (!m_rowIndexValid)
        rebuildRowIndex();
    return m_rowIndex.value(document, -1);
}

void DocumentListModel::removeRowOf(int row)
{
    // A -1 from rowOf() ends here, so a document that is not listed needs no test by the caller.
    if (row < 0 || row >= m_documents.size())
        return;
    const Document *document = m_documents.at(row);
    beginRemoveRows(QModelIndex(), row, row);
    m_documents.remove(row);
    m_heights.remove(row);
    invalidateRowIndex();
    endRemoveRows();
    if (!m_documents.contains(document))
        forgetTexts(document);
}

void DocumentListModel::removeRowsOf(QList<int> rows)
{
    if (rows.size() == 1) {
        removeRowOf(rows.constFirst());
        return;
    }
    // Descending order without repeats lets the loop below find runs by counting down: {7, 3, 2,
    // 7} becomes {7, 3, 2} and is removed as 7..7, then 2..3.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QSet<const Document *> gone;
    // Bottom up, so that the rows below a run are taken before it moves them.
    for (qsizetype at = 0; at < rows.size();) {
        const int last = rows.at(at);
        int first = last;
        while (++at < rows.size() && rows.at(at) == first - 1)
            --first;
        if (first < 0 || last >= m_documents.size())
            continue;
        for (int row = first; row <= last; ++row)
            gone.insert(m_documents.at(row));
        beginRemoveRows(QModelIndex(), first, last);
        m_documents.remove(first, last - first + 1);
        m_heights.remove(first, last - first + 1);
        invalidateRowIndex();
        endRemoveRows();
    }
    // A document listed twice keeps its texts while a row shows it.
    for (const Document *document : std::as_const(m_documents))
        gone.remove(document);
    for (const Document *document : std::as_const(gone))
        forgetTexts(document);
}

void DocumentListModel::insertDocument(int row, Document *document)
{
    // A row out of range goes to the nearest end: in a list of 5, -1 inserts at 0 and 100 at 5.
    row = std::clamp(row, 0, int(m_documents.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_documents.insert(row, document);
    m_heights.insert(row, -1);
    invalidateRowIndex();
    endInsertRows();
}

void DocumentListModel::moveRow(int from, int to)
{
    if (from < 0 || from >= m_documents.size() || to < 0 || to >= m_documents.size() || from == to)
        return;
    // Qt wants the row that the moved one will stand before, counted before the move. Going down,
    // that is one past the final place: from 2 to 5 passes 6, from 5 to 2 passes 2.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to < from ? to : to + 1);
    m_documents.move(from, to);
    m_heights.move(from, to);
    // Only the rows between the two places changed: over a few, the index follows them.
    constexpr int kMostRowsReindexed = 64;
    // An index that is already invalid is not repaired, since its entries may be wrong outside the
    // range too.
    if (m_rowIndexValid && std::abs(from - to) <= kMostRowsReindexed)
        reindexRows(std::min(from, to), std::max(from, to));
    else
        invalidateRowIndex();
    endMoveRows();
}

void DocumentListModel::reindexRows(int first, int last) const
{
    // Bottom up, so that a document listed twice in the range keeps its first row; one listed above
    // the range keeps that row.
    for (int row = last; row >= first; --row) {
        const Document *document = m_documents.at(row);
        const auto it = m_rowIndex.find(document);
        if (it == m_rowIndex.end() || *it >= first)
            m_rowIndex.insert(document, row);
    }
}

void DocumentListModel::setDocuments(const QList<Document *> &documents)
{
    // Compares addresses only. When the same documents have new contents nothing is signalled
    // here; documentsChanged() announces that.
    if (documents == m_documents)
        return;
    // A document that leaves may be deleted, and another one made at its address.
    forgetTextsOutside(documents);
    // The new row of each document. A repeated document takes one entry, so a size smaller than
    // the list's reveals the repeat further down.
    QHash<const Document *, int> target;
    target.reserve(documents.size());
    for (int i = 0; i < documents.size(); ++i)
        target.insert(documents.at(i), i);

    // What leaves: rows whose document is not in the new list, and the second row of a repeated one.
    QList<bool> leaves(m_documents.size());
    QSet<const Document *> present;
    int runs = 0;
    for (int row = 0; row < m_documents.size(); ++row) {
        const Document *document = m_documents.at(row);
        leaves[row] = !target.contains(document) || present.contains(document);
        present.insert(document);
        if (leaves.at(row) && (row == 0 || !leaves.at(row - 1)))
            ++runs;
    }
    // At this point present holds every old document. From A B C D to A X Y D E there is one
    // leaving run (B C) and two arriving ones (X Y and E), so runs is 3.
    for (int i = 0; i < documents.size(); ++i) {
        if (!present.contains(documents.at(i)) && (i == 0 || present.contains(documents.at(i - 1))))
            ++runs;
    }
    // A document listed twice cannot be followed row by row; scattered changes are one reset.
    if (target.size() != documents.size() || m_documents.isEmpty() || documents.isEmpty() || runs > kMostRuns) {
        // A reset drops every cached height, but the texts of documents that stay are still kept.
        beginResetModel();
        m_documents = documents;
        m_heights = QList<int>(documents.size(), -1);
        invalidateRowIndex();
        endResetModel();
        return;
    }

    // 1. Rows that leave, bottom up, a run at a time.
    for (int last = int(m_documents.size()) - 1; last >= 0;) {
        if (!leaves.at(last)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && leaves.at(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_documents.remove(first, last - first + 1);
        m_heights.remove(first, last - first + 1);
        invalidateRowIndex();
        endRemoveRows();
        last = first - 1;
    }

    // 2. The rows that stay into their new relative order.
    QList<int> ranks;
    // A rank is a row in the new list. Documents yet to be inserted leave gaps, so ranks such as
    // {5, 0, 3} are normal here, and later steps may only compare them, not use them as rows.
    ranks.reserve(m_documents.size());
    for (const Document *document : std::as_const(m_documents))
        ranks.append(target.value(document));
    if (!std::is_sorted(ranks.cbegin(), ranks.cend())) {
        // The rows of the longest increasing run can stay where they are, so the others are the
        // fewest that have to move.
        const QList<int> fixed = longestIncreasing(ranks);
        if (ranks.size() - fixed.size() > kMostSingleMoves)
            reorder(ranks);
        else
            moveOutOfOrderRows(ranks, fixed);
    }

    // 3. New documents at their final rows, top down, a run at a time.
    present = QSet<const Document *>(m_documents.cbegin(), m_documents.cend());
    // Going top down, every row above `first` is already final, so the new list's row numbers
    // serve as insert positions. With rows A C and the new list A B C, B goes in at 1 and C is
    // pushed to 2.
    for (int first = 0; first < documents.size();) {
        if (present.contains(documents.at(first))) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < documents.size() && !present.contains(documents.at(last + 1)))
            ++last;
        const int count = last - first + 1;
        beginInsertRows(QModelIndex(), first, last);
        m_documents = m_documents.first(first) + documents.mid(first, count) + m_documents.sliced(first);
        m_heights = m_heights.first(first) + QList<int>(count, -1) + m_heights.sliced(first);
        invalidateRowIndex();
        endInsertRows();
        first = last + 1;
    }
    Q_ASSERT(m_documents == documents);
}

void DocumentListModel::reorder(const QList<int> &ranks)
{
    // Must come before persistentIndexList() is read, because views may create persistent indexes
    // in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<int> order(ranks.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting the old rows by rank copes with gaps: {5, 0, 3} gives the order {1, 2, 0}, and
    // newRowOf, its inverse, is {2, 0, 1}.
    std::sort(order.begin(), order.end(), [&ranks](int a, int b) { return ranks.at(a) < ranks.at(b); });
    QList<int> newRowOf(ranks.size());
    QList<Document *> documents;
    QList<int> heights;
    documents.reserve(order.size());
    heights.reserve(order.size());
    for (int i = 0; i < order.size(); ++i) {
        newRowOf[order.at(i)] = i;
        documents.append(m_documents.at(order.at(i)));
        heights.append(m_heights.at(order.at(i)));
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Persistent indexes such as the selection or the current row are mapped to the rows where
    // their documents end up. The row count does not change, so index() accepts the new rows
    // before the lists are swapped.
    for (const QModelIndex &index : before)
        after.append(this->index(newRowOf.at(index.row()), 0));
    changePersistentIndexList(before, after);
    m_documents = documents;
    m_heights = heights;
    invalidateRowIndex();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DocumentListModel::moveOutOfOrderRows(QList<int> ranks, const QList<int> &fixed)
{
    // Every row outside the longest ordered run goes right after its predecessor in the target
    // order, smallest rank first: what is already placed stays ordered.
    QList<int> sortedRanks = ranks;
    std::sort(sortedRanks.begin(), sortedRanks.end());
    QSet<int> stay;
    for (int index : fixed)
        stay.insert(ranks.at(index));
    // Example: ranks {2, 0, 1} keep 0 and 1. Rank 2 is at row 0 and its predecessor, rank 1, at
    // row 2; taking row 0 out shifts that one up, so the target is 2 and the ranks become {0, 1,
    // 2}.
    for (qsizetype i = 0; i < sortedRanks.size(); ++i) {
        const int rank = sortedRanks.at(i);
        if (stay.contains(rank))
            continue;
        // Positions are looked up anew each time, since earlier moves have shifted the rows; ranks
        // is moved along with the rows below to keep this true. Ranks are unique, so indexOf()
        // finds the right one.
        const int from = int(ranks.indexOf(rank));
        int to = 0;
        if (i > 0) {
            const int predecessor = int(ranks.indexOf(sortedRanks.at(i - 1)));
            // A predecessor below the moved row slides up by one when that row is taken out, so
            // its old place is the place right after it.
            to = predecessor < from ? predecessor + 1 : predecessor;
        }
        if (to == from)
            continue;
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to < from ? to : to + 1);
        m_documents.move(from, to);
        m_heights.move(from, to);
        ranks.move(from, to);
        invalidateRowIndex();
        endMoveRows();
    }
}

void DocumentListModel::signalRows(const QList<int> &rows, const QList<int> &roles)
{
    // Views get one signal for each run of neighbours: {5, 2, 3, 3} is signalled as 2..3 and 5..5.
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        while (j + 1 < sorted.size() && sorted.at(j + 1) == sorted.at(j) + 1)
            ++j;
        emit dataChanged(index(sorted.at(i)), index(sorted.at(j)), roles);
        i = j + 1;
    }
}

void DocumentListModel::documentsChanged(const QList<Document *> &documents, bool sizeMayChange)
{
    QList<int> rows;
    for (const Document *document : documents) {
        const int row = rowOf(document);
        if (row < 0)
            continue;
        // The old texts and height go before signalRows() emits, because a view may read the row
        // again inside that signal and would otherwise get the old values.
        forgetTexts(document);
        rows.append(row);
        if (sizeMayChange)
            m_heights[row] = -1;
    }
    if (rows.isEmpty())
        return;
    // An empty role list: everything shown may differ; the size hint only when asked.
    QList<int> roles{Qt::DisplayRole, DocumentIdRole, PreviewRole, DateTextRole, TagsRole, IsPinnedRole,
                     IsFavoriteRole, IsSharedWithCurrentUserRole, IsSelectedRole, DeletedTextRole, DaysLeftRole};
    // data() has no value for this role; naming it tells views that the row's height has to be
    // worked out again.
    if (sizeMayChange)
        roles.append(Qt::SizeHintRole);
    signalRows(rows, roles);
}

void DocumentListModel::datesChanged()
{
    if (m_documents.isEmpty())
        return;
    // These values are not cached by the model, so the signal is enough to have them read again.
    emit dataChanged(index(0), index(int(m_documents.size()) - 1), {DateTextRole, DeletedTextRole, DaysLeftRole});
}

void DocumentListModel::setSelectedIds(const QSet<QUuid> &ids)
{
    if (ids == m_selectedIds)
        return;
    // Leaves the ids whose state flips: from {A, B} to {B, C} the union {A, B, C} loses the common
    // B, and only the rows of A and C are signalled.
    QSet<QUuid> changed = ids;
    changed.unite(m_selectedIds);
    changed.subtract(QSet<QUuid>(ids).intersect(m_selectedIds));
    // Set before signalling, as data() answers IsSelectedRole from this set.
    m_selectedIds = ids;
    QList<int> rows;
    for (int row = 0; row < m_documents.size(); ++row) {
        const Document *document = m_documents.at(row);
        if (document && changed.contains(document->id()))
            rows.append(row);
    }
    signalRows(rows, {IsSelectedRole});
}

void DocumentListModel::setAuthManager(model::AuthManagerInterface *authManager)
{
    if (m_authManager == authManager)
        return;
    // The pointer is not owned and is used at each read of the shared role, so the manager must
    // outlive the model or be replaced by null first.
    m_authManager = authManager;
    if (!m_documents.isEmpty())
        emit dataChanged(index(0), index(int(m_documents.size()) - 1), {IsSharedWithCurrentUserRole});
}

int DocumentListModel::cachedHeight(int row) const
{
    return row >= 0 && row < m_heights.size() ? m_heights.at(row) : -1;
}

void DocumentListModel::setCachedHeight(int row, int height) const
{
    // Const, so that a view can store a height while measuring rows; no signal is sent.
    if (row >= 0 && row < m_heights.size())
        m_heights[row] = height;
}

void DocumentListModel::invalidateHeights()
{
    // Sends no signal either, so having the rows measured again is up to the caller.
    m_heights.fill(-1);
}

const DocumentListModel::RowTexts &DocumentListModel::textsOf(const Document *document) const
{
    // The returned reference points into the hash, and a later insertion or removal may invalidate
    // it: copy what is needed before touching another document's texts.
    auto it = m_texts.find(document);
    if (it == m_texts.end()) {
        // The row keeps what it shows; the store's cache of whole texts is left to the editor's reads.
        const model::ModelContext::UnkeptReads unkept(document->context());
        it = m_texts.insert(document, {document->displayTitle(), document->previewText()});
    }
    return *it;
}

bool DocumentListModel::holdsTexts(int row) const
{
    const Document *document = documentAt(row);
    return document && m_texts.contains(document);
}

void DocumentListModel::keepTexts(int first, int last) const
{
    // Clamping allows a range that is larger than the list: -3..500 over 20 rows reads 0..19, and
    // an empty list reads nothing.
    first = qMax(0, first);
    last = qMin(last, int(m_documents.size()) - 1);
    std::optional<model::ModelContext::ReadBatch> reads;
    for (int row = first; row <= last; ++row) {
        const Document *document = m_documents.at(row);
        if (!document || document->isRemoved() || m_texts.contains(document))
            continue;
        // The batch is opened at the first row that needs reading, so a range whose texts are all
        // kept opens none. It lasts until the function returns and spans all the reads.
        if (!reads)
            reads.emplace(document->context());
        textsOf(document);
    }
}

void DocumentListModel::forgetTextsOutside(const QList<Document *> &documents)
{
    if (m_texts.isEmpty())
        return;
    if (documents.isEmpty()) {
        m_texts.clear();
        return;
    }
    // Keys are compared by address and never dereferenced here.
    const QSet<const Document *> staying(documents.cbegin(), documents.cend());
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        if (staying.contains(it.key()))
            ++it;
        else
            it = m_texts.erase(it);
    }
}

} // namespace tolvu::sidebar
