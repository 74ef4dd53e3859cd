/*
 * Turns a sidebar selection, a search text and a sort order into the list of documents to show:
 * the selection filters the store's list, the search narrows it, and a stable sort orders it.
 * Tests on a column that is stored but not held in memory go through keepByStore, which asks each
 * model context once. passesSelection, columnsRead and DocumentListOrder restate parts of the same
 * filter and sort for single documents and columns, so a change to filteredDocuments or
 * sortedDocuments has to be carried into them. The click handling and the view message at the end
 * work apart from that path.
 */
#include "documentlistquery.h"

#include <core/clock.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/keyedsort.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/ownertype.h>
#include <model/workspace.h>

#include <QCollator>
#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <algorithm>
#include <simdjson.h>
#include <string_view>
#include <unordered_set>

namespace tolvu::documentlist {

using model::Document;

namespace {

// The user's locale; the C locale has no collation rules of its own, so English stands in.
QCollator titleCollator()
{
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    return QCollator(locale);
}

// Declared ahead because objectHoldsImage and jsonHoldsImage call each other, one level deeper
// each time.
bool jsonHoldsImage(simdjson::dom::element value, int depth);

// An object's members as a parsed object keeps them: of members with one key, the last.
bool objectHoldsImage(simdjson::dom::object object, int depth)
{
    // Up to this many members, a scan of the rest of the list finds repeated keys without filling
    // a hash set; larger objects use the set, so the cost does not grow with the square of the
    // member count.
    constexpr size_t kFewMembers = 16;
    std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
    for (const simdjson::dom::key_value_pair member : object)
        members.emplace_back(member.key, member.value);
    std::unordered_set<std::string_view> later;
    // For large objects the call itself records the key, so it must be made once per index and
    // from the last index down. Another order would keep the wrong one of two equal keys.
    const auto lastOfItsKey = [&](size_t i) {
        if (members.size() <= kFewMembers) {
            for (size_t j = i + 1; j < members.size(); ++j) {
                if (members[j].first == members[i].first)
                    return false;
            }
            return true;
        }
        return later.insert(members[i].first).second; // walked from the end
    };
    std::vector<simdjson::dom::element> kept;
    // The index is unsigned, so it is tested before it is lowered; an empty object skips the loop.
    // With {"type": "image", "type": "text"} index 1 is kept and is no image, and index 0 is
    // skipped as an earlier duplicate, so the object does not count.
    for (size_t i = members.size(); i-- > 0;) {
        if (!lastOfItsKey(i))
            continue;
        if (members[i].first == "type") {
            std::string_view type;
            // get() returns an error code that is zero on success, so a "type" that is not a
            // string fails here and is kept as an ordinary member.
            if (!members[i].second.get_string().get(type) && type == "image")
                return true;
        }
        kept.push_back(members[i].second);
    }
    // Children are searched only after the object's own "type" has been looked at, so a match at
    // this level ends the search without descending. They come in reverse order, which does not
    // matter for a yes or no.
    for (const simdjson::dom::element &child : kept) {
        if ((child.is_object() || child.is_array()) && jsonHoldsImage(child, depth + 1))
            return true;
    }
    return false;
}

bool jsonHoldsImage(simdjson::dom::element value, int depth)
{
    // Editor documents are shallow; a pathological nesting is not searched further.
    if (depth > 256)
        return false;
    // As with the string above, an error code of zero means the value is an object; otherwise it
    // is tried as an array, and any other value holds no image.
    if (simdjson::dom::object object; !value.get_object().get(object))
        return objectHoldsImage(object, depth);
    if (simdjson::dom::array array; !value.get_array().get(array)) {
        for (const simdjson::dom::element item : array) {
            if (jsonHoldsImage(item, depth + 1))
                return true;
        }
    }
    return false;
}

// Whether editor JSON holds a node of type "image" at any depth; unreadable JSON holds none.
bool contentHoldsImage(simdjson::dom::parser &parser, QByteArrayView content)
{
    // Cheap test first: a document without the word cannot hold such a node.
    if (!content.contains(QByteArrayView("image")))
        return false;
    // The element points into the parser's own document, so it is valid only until this parser
    // parses again or is destroyed. The search therefore finishes before returning.
    simdjson::dom::element root;
    if (parser.parse(content.data(), size_t(content.size())).get(root))
        return false;
    return (root.is_object() || root.is_array()) && jsonHoldsImage(root, 0);
}

// The stored documents of a context whose stored content holds an image; none when the store cannot answer.
std::optional<QSet<qint64>> storedDocumentsWithImages(model::ModelContext *context, const QList<qint64> &)
{
    // One parser serves all contents of this call, which lets it reuse its buffers. The lambda
    // refers to it, so the lambda must not be used after this function returns. The row keys are
    // ignored: the answer covers the whole context, and keepByStore looks up just the keys it
    // needs.
    simdjson::dom::parser parser;
    return context->storedDocumentsWithContent(QStringLiteral("holds an image"), QByteArrayLiteral("image"),
                                               [&parser](QByteArrayView content) {
                                                   return contentHoldsImage(parser, content);
                                               });
}

// Keeps the documents that pass inMemory, in their order. A document whose column is stored and not held
// in memory passes when it passes the cheap test, else by the store's answer for its context (asked once
// for the row keys that need it, and judged in memory when the store cannot answer).
QList<Document *> keepByStore(
    const QList<Document *> &documents, int column, const std::function<bool(const Document *)> &inMemory,
    const std::function<bool(const Document *)> &cheap,
    const std::function<std::optional<QSet<qint64>>(model::ModelContext *, const QList<qint64> &)> &ask)
{
    enum class Verdict { Passes, Fails, Asked };
    // Runs parallel to documents: every branch below appends exactly one verdict, so the second
    // pass can read it by index and keep the incoming order.
    QList<Verdict> verdicts;
    verdicts.reserve(documents.size());
    // Row keys are collected per context because each context is asked separately and its answer
    // holds only its own keys.
    QHash<model::ModelContext *, QList<qint64>> asked;
    for (const Document *document : documents) {
        model::ModelContext *context = document->context();
        // A document without a context has no store to ask, so it is judged in memory like one
        // whose value is already held.
        if (!context || document->holdsValue(column)) {
            verdicts.append(inMemory(document) ? Verdict::Passes : Verdict::Fails);
        } else if (cheap && cheap(document)) {
            verdicts.append(Verdict::Passes);
        } else {
            verdicts.append(Verdict::Asked);
            asked[context].append(document->rowKey());
        }
    }
    QHash<model::ModelContext *, std::optional<QSet<qint64>>> answers;
    // Only contexts with at least one undecided document are in the map, so a list that is settled
    // in memory asks no store.
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        answers.insert(it.key(), ask(it.key(), it.value()));
    QList<Document *> result;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        Document *document = documents[i];
        bool passes = verdicts[i] == Verdict::Passes;
        if (verdicts[i] == Verdict::Asked) {
            // The entry exists, because a document gets the verdict Asked only together with an
            // entry for its context in asked.
            const std::optional<QSet<qint64>> &answer = answers[document->context()];
            // An empty set and an absent answer differ: the empty set rejects every asked
            // document, while an absent one sends them to inMemory. If keys 7 and 9 were asked and
            // the answer is {9}, only the document with key 9 passes.
            passes = answer ? answer->contains(document->rowKey()) : inMemory(document);
        }
        if (passes)
            result.append(document);
    }
    return result;
}

QList<Document *> keep(const QList<Document *> &documents, const std::function<bool(const Document *)> &test)
{
    QList<Document *> result;
    for (Document *document : documents) {
        if (test(document))
            result.append(document);
    }
    return result;
}

} // namespace

// ---- Query ------------------------------------------------------------------------------------

bool DocumentListQuery::filtersOneByOne(const std::optional<sidebar::SidebarItemType> &selection)
{
    using Kind = sidebar::SidebarItemType::Kind;
    // No selection is treated as All Documents, here and in the other switches over the kind,
    // which also makes it valid to dereference selection in the cases that need it.
    switch (selection ? selection->kind() : Kind::AllDocuments) {
    case Kind::AllDocuments:
    case Kind::Trash:
    case Kind::SharedWithMe:
    case Kind::OpenCommunity:
    case Kind::Tasks:
    case Kind::Planner:
    case Kind::Favorites:
    case Kind::Recent:
    case Kind::Tag:
    case Kind::Workspace:
    case Kind::SharedWorkspace:
    case Kind::Team:
        return true;
    case Kind::SharedDocument: // the first document with the id: it depends on the others
        return false;
    case Kind::SmartFilter:
        // The two recent filters move with the clock; "With Images" asks the store.
        return selection->filter() == sidebar::SmartFilterType::LongDocuments;
    }
    return false;
}

// filteredDocuments calls this for Recent, Favorites, Tag and both workspace kinds, but has its
// own form of the Team test, so the two Team conditions must stay the same. For a shared document
// this tests the id alone, while the list takes only the first match.
bool DocumentListQuery::passesSelection(const std::optional<sidebar::SidebarItemType> &selection,
                                        const Document *d)
{
    using Kind = sidebar::SidebarItemType::Kind;
    switch (selection ? selection->kind() : Kind::AllDocuments) {
    case Kind::AllDocuments:
    case Kind::Trash:
    case Kind::SharedWithMe:
    case Kind::OpenCommunity:
        return true;
    case Kind::Tasks:
    case Kind::Planner:
        // These kinds list no documents at all, matching the empty result of filteredDocuments.
        return false;
    case Kind::Favorites:
        return d->isFavorite();
    case Kind::Recent:
        return d->lastOpenedAt().has_value();
    case Kind::Tag:
        // Tags that differ only in case are different tags: "Work" does not select a document
        // tagged "work".
        return d->tags().contains(selection->tagText(), Qt::CaseSensitive);
    case Kind::Workspace:
    case Kind::SharedWorkspace:
        return d->workspace() && d->workspace()->id() == selection->uuid();
    case Kind::SharedDocument:
        return d->id() == selection->uuid();
    case Kind::Team: {
        // The owner id is compared as text, so the selection's UUID is put into its lower case
        // form first. A document that lies in a workspace is left out of the team's own list.
        const QString owner = core::uuidTextLower(selection->uuid());
        return d->ownerType() == model::organizationOwnerType && d->ownerId() && *d->ownerId() == owner &&
               !d->workspace();
    }
    case Kind::SmartFilter:
        // Runs the list filter on a list of one, so both share one definition. The const_cast only
        // fits the pointer into the list type; the filter tests the document and does not change
        // it. The recent filters read the clock again on each call.
        return !applySmartFilter(selection->filter().value_or(sidebar::SmartFilterType::RecentlyEdited),
                                 {const_cast<Document *>(d)})
                    .isEmpty();
    }
    return false;
}

namespace {

// The Recent selection's order: the most recently opened first (an absent date as the distant past).
bool openedLater(const Document *a, const Document *b)
{
    // The comparison is strict, so two documents opened at the same time, or both never opened,
    // count as equal and a stable sort leaves them in store order.
    return a->lastOpenedAt().value_or(QDateTime()) > b->lastOpenedAt().value_or(QDateTime());
}

} // namespace

QList<Document *>
DocumentListQuery::filteredDocuments(const std::optional<sidebar::SidebarItemType> &selection,
                                     const QList<Document *> &storeDocuments, const QString &searchText)
{
    QList<Document *> listed;
    using Kind = sidebar::SidebarItemType::Kind;
    const Kind kind = selection ? selection->kind() : Kind::AllDocuments;
    switch (kind) {
    case Kind::AllDocuments:
    case Kind::Trash:
    case Kind::SharedWithMe:
    case Kind::OpenCommunity:
        // These kinds make no test of their own: the list handed in decides what they show.
        listed = storeDocuments;
        break;
    case Kind::Tasks:
    case Kind::Planner:
        break;
    case Kind::Recent:
        listed = keep(storeDocuments, [&selection](const Document *d) { return passesSelection(selection, d); });
        // When sortedDocuments runs afterwards, this order remains only among documents with equal
        // sort keys. Two documents with the same title, opened at 9:00 and 10:00, end up with the
        // 10:00 one first.
        std::stable_sort(listed.begin(), listed.end(), openedLater);
        break;
    case Kind::SharedDocument: {
        const QUuid id = selection->uuid();
        const auto it = std::find_if(storeDocuments.cbegin(), storeDocuments.cend(),
                                     [&id](const Document *d) { return d->id() == id; });
        // An id that is not in the store's list gives an empty list rather than an error.
        if (it != storeDocuments.cend())
            listed.append(*it);
        break;
    }
    case Kind::SmartFilter:
        listed = applySmartFilter(selection->filter().value_or(sidebar::SmartFilterType::RecentlyEdited),
                                  storeDocuments);
        break;
    case Kind::Team: {
        // Made once outside the lambda, so the text is not built again for every document.
        const QString owner = core::uuidTextLower(selection->uuid());
        listed = keep(storeDocuments, [&owner](const Document *d) {
            return d->ownerType() == model::organizationOwnerType && d->ownerId() && *d->ownerId() == owner &&
                   !d->workspace();
        });
        break;
    }
    case Kind::Favorites:
    case Kind::Tag:
    case Kind::Workspace:
    case Kind::SharedWorkspace:
        listed = keep(storeDocuments, [&selection](const Document *d) { return passesSelection(selection, d); });
        break;
    }
    // The search only narrows what the selection listed and keeps its order, so it never brings in
    // documents from outside the selection.
    if (searchText.isEmpty())
        return listed;
    return matchingSearch(listed, searchText);
}

QList<Document *> DocumentListQuery::matchingSearch(const QList<Document *> &documents, const QString &searchText)
{
    // The title is in memory; the plain text is asked of the store only for documents the title leaves out.
    const DocumentSearch search(searchText);
    // The title test is the cheap one, so a title hit needs no store query. The full match is used
    // for plain text held in memory, and again for every undecided document when the store gives
    // no answer.
    return keepByStore(
        documents, Document::PlainTextColumn, [&search](const Document *d) { return search.matches(d); },
        [&search](const Document *d) { return search.titleHolds(d); },
        [&searchText](model::ModelContext *context, const QList<qint64> &keys) {
            return context->storedDocumentsWithPlainTextContaining(searchText, keys);
        });
}

QList<Document *> DocumentListQuery::sortedDocuments(const QList<Document *> &documents,
                                                     const QString &sortOrderRawValue)
{
    // Sorting works on a copy, so the caller's list keeps its order.
    QList<Document *> sorted = documents;
    switch (effectiveSortOrder(sortOrderRawValue)) {
    case DocumentSortOrder::DateModified:
        // The keys and directions here must agree with DocumentListOrder::compareKeys, or a
        // document placed singly would land in another row than a full sort gives it.
        model::stableSortByKeyDescending(sorted, [](const Document *d) { return model::dateKey(d->updatedAt()); });
        break;
    case DocumentSortOrder::DateCreated:
        model::stableSortByKeyDescending(sorted, [](const Document *d) { return model::dateKey(d->createdAt()); });
        break;
    case DocumentSortOrder::Title: {
        // The stored title, so untitled (empty) documents come first.
        const QCollator collator = titleCollator();
        std::stable_sort(sorted.begin(), sorted.end(), [&collator](const Document *a, const Document *b) {
            return collator.compare(a->title(), b->title()) < 0;
        });
        break;
    }
    }
    return sorted;
}

QList<Document *>
DocumentListQuery::displayedDocuments(const std::optional<sidebar::SidebarItemType> &selection,
                                      const QList<Document *> &storeDocuments, const QString &searchText,
                                      const QString &sortOrderRawValue)
{
    // The filter has to come first: its Recent order survives as the tie-break of the stable sort,
    // and fewer documents are sorted.
    return sortedDocuments(filteredDocuments(selection, storeDocuments, searchText), sortOrderRawValue);
}

QList<Document *> DocumentListQuery::applySmartFilter(sidebar::SmartFilterType filter,
                                                      const QList<Document *> &documents)
{
    // Seven calendar days back from now, computed once per evaluation.
    const QDateTime now = core::Clock::currentTime();
    // Days are counted in local time, so the clock time stays the same across a daylight saving
    // change. At 15:00 on 10 March the cutoff is 15:00 on 3 March, and a document dated exactly
    // then is left out because the tests are strict.
    QDateTime cutoff = now.toLocalTime().addDays(-7);
    // An invalid date sorts before every valid one and would let all dated documents through; with
    // now as the cutoff only documents dated after the present moment pass.
    if (!cutoff.isValid())
        cutoff = now;
    switch (filter) {
    case sidebar::SmartFilterType::RecentlyEdited:
        return keep(documents, [&cutoff](const Document *d) { return d->updatedAt() > cutoff; });
    case sidebar::SmartFilterType::RecentlyCreated:
        return keep(documents, [&cutoff](const Document *d) { return d->createdAt() > cutoff; });
    case sidebar::SmartFilterType::LongDocuments:
        // The bound is exclusive: 1000 words do not pass, 1001 do.
        return keep(documents, [](const Document *d) { return d->wordCount() > 1000; });
    case sidebar::SmartFilterType::HasImages:
        // No cheap test is given, so every document whose content is not in memory is left to the
        // store's answer, with containsImage as the fallback.
        return keepByStore(documents, Document::ContentColumn, containsImage, {}, storedDocumentsWithImages);
    }
    return documents;
}

bool DocumentListQuery::containsImage(const Document *document)
{
    // The array is kept in a local because contentHoldsImage takes only a view of its bytes.
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return false;
    simdjson::dom::parser parser;
    return contentHoldsImage(parser, *content);
}

// A column read by the filter or sort but missing here would let a write to it go by as if the
// list were unaffected. The result can name a column twice, for example UpdatedAtColumn for
// Recently Edited sorted by modification date, so it is to be used as a set.
QList<int> DocumentListQuery::columnsRead(const std::optional<sidebar::SidebarItemType> &selection,
                                          const QString &searchText, const QString &sortOrderRawValue)
{
    QList<int> columns;
    using Kind = sidebar::SidebarItemType::Kind;
    switch (selection ? selection->kind() : Kind::AllDocuments) {
    case Kind::AllDocuments:
    case Kind::Trash:
    case Kind::SharedWithMe:
    case Kind::OpenCommunity:
    case Kind::Tasks:
    case Kind::Planner:
        break;
    case Kind::Favorites:
        columns << Document::IsFavoriteColumn;
        break;
    case Kind::Recent:
        columns << Document::LastOpenedAtColumn;
        break;
    case Kind::Tag:
        columns << Document::TagsColumn;
        break;
    case Kind::Workspace:
    case Kind::SharedWorkspace:
        columns << Document::WorkspaceColumn;
        break;
    case Kind::SharedDocument:
        columns << Document::IdColumn;
        break;
    case Kind::Team:
        // One column for each of the three parts of the Team test.
        columns << Document::OwnerTypeColumn << Document::OwnerIdColumn << Document::WorkspaceColumn;
        break;
    case Kind::SmartFilter:
        switch (selection->filter().value_or(sidebar::SmartFilterType::RecentlyEdited)) {
        case sidebar::SmartFilterType::RecentlyEdited:
            columns << Document::UpdatedAtColumn;
            break;
        case sidebar::SmartFilterType::RecentlyCreated:
            columns << Document::CreatedAtColumn;
            break;
        case sidebar::SmartFilterType::LongDocuments:
            columns << Document::WordCountColumn;
            break;
        case sidebar::SmartFilterType::HasImages:
            columns << Document::ContentColumn;
            break;
        }
        break;
    }
    // Both are listed whenever there is a search, since a change of either can turn a match on or
    // off, even if the title alone decided it before.
    if (!searchText.isEmpty())
        columns << Document::TitleColumn << Document::PlainTextColumn;
    // The sort column is added for every selection. Recent with a search, sorted by title, gives
    // LastOpenedAtColumn, TitleColumn, PlainTextColumn and TitleColumn again.
    switch (effectiveSortOrder(sortOrderRawValue)) {
    case DocumentSortOrder::DateModified: columns << Document::UpdatedAtColumn; break;
    case DocumentSortOrder::DateCreated: columns << Document::CreatedAtColumn; break;
    case DocumentSortOrder::Title: columns << Document::TitleColumn; break;
    }
    return columns;
}

bool DocumentListQuery::matchesSearch(const Document *document, const QString &searchText)
{
    // Prepares the text anew on each call; for many documents one DocumentSearch, as in
    // matchingSearch, does that work once.
    return DocumentSearch(searchText).matches(document);
}

namespace {
// Independent of the locale, and leaves bytes beyond ASCII as they are.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
} // namespace

DocumentSearch::DocumentSearch(const QString &text) : m_text(text)
{
    // all_of is also true for an empty text, so emptiness is checked separately below. Text with
    // any other character, such as "é", leaves m_asciiLower empty, and that sends titleHolds to
    // the QString search.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && !text.isEmpty())
        m_asciiLower = text.toLatin1().toLower();
}

bool DocumentSearch::titleHolds(const Document *document) const
{
    if (m_text.isEmpty())
        return true;
    if (!m_asciiLower.isEmpty()) {
        // Without a UTF-8 view of the title the search falls through to the QString comparison at
        // the end.
        if (const std::optional<QByteArrayView> utf8 = document->titleUtf8()) {
            // A character beyond ASCII may fold to an ASCII one (the Kelvin sign to "k"): such a title
            // is searched as a QString.
            const bool ascii = std::all_of(utf8->cbegin(), utf8->cend(), [](char c) { return uchar(c) < 0x80; });
            if (ascii) {
                const qsizetype length = m_asciiLower.size();
                const char *needle = m_asciiLower.constData();
                const char *title = utf8->data();
                // Tries each start at which the whole needle still fits. For "plan" in "My Plan"
                // (4 in 7 bytes) the starts are 0 to 3, and the one at 3 matches. A needle longer
                // than the title gives no start and so no match.
                for (qsizetype at = 0; at + length <= utf8->size(); ++at) {
                    qsizetype i = 0;
                    // Only the title's byte is lowered here; the needle was lowered in the
                    // constructor.
                    while (i < length && asciiLower(title[at + i]) == needle[i])
                        ++i;
                    if (i == length)
                        return true;
                }
                return false;
            }
        }
    }
    return document->title().contains(m_text, Qt::CaseInsensitive);
}

// Goes from the cheapest source to the dearest: title, then the stored answer, then the plain text
// itself.
bool DocumentSearch::matches(const Document *document, const StoredTextAnswer &stored) const
{
    if (m_text.isEmpty() || titleHolds(document))
        return true;
    if (stored && !document->holdsValue(Document::PlainTextColumn)) {
        // An answer of false is final and ends the search; only an absent answer goes on to read
        // the plain text.
        if (const std::optional<bool> answer = stored(document))
            return *answer;
    }
    return document->plainText().contains(m_text, Qt::CaseInsensitive);
}

QString DocumentListQuery::listTitle(const std::optional<sidebar::SidebarItemType> &selection,
                                     const QList<model::Workspace *> &workspaces,
                                     const std::optional<QList<model::Organization *>> &organizations)
{
    // No selection lists the same documents as All Documents but carries a different title.
    if (!selection)
        return QStringLiteral("Documents");
    // The fallback covers a workspace id that is not among the rows handed in.
    const auto workspaceName = [&workspaces](const QUuid &id, const QString &fallback) {
        for (const model::Workspace *workspace : workspaces) {
            if (workspace->id() == id)
                return workspace->name();
        }
        return fallback;
    };
    using Kind = sidebar::SidebarItemType::Kind;
    switch (selection->kind()) {
    case Kind::AllDocuments:
        return QStringLiteral("All Documents");
    case Kind::Favorites:
        return QStringLiteral("Favorites");
    case Kind::Recent:
        return QStringLiteral("Recent");
    case Kind::Trash:
        return QStringLiteral("Trash");
    case Kind::SharedWithMe:
        return QStringLiteral("Shared with Me");
    case Kind::Tasks:
        return QStringLiteral("Tasks");
    case Kind::Planner:
        return QStringLiteral("Planner");
    case Kind::OpenCommunity:
        return QStringLiteral("Documents");
    case Kind::SharedDocument:
        return QStringLiteral("Shared Document");
    case Kind::Workspace:
        return workspaceName(selection->uuid(), QStringLiteral("Workspace"));
    case Kind::SharedWorkspace:
        return workspaceName(selection->uuid(), QStringLiteral("Shared Workspace"));
    case Kind::Tag:
        return QStringLiteral("#") + selection->tagText();
    case Kind::SmartFilter:
        // An absent filter is named Recently Edited, the same default that filteredDocuments
        // applies, so title and content agree.
        return sidebar::smartFilterRawValue(
            selection->filter().value_or(sidebar::SmartFilterType::RecentlyEdited));
    case Kind::Team:
        // The generic title serves both when there is no organization list and when the list lacks
        // the id; null entries are passed over.
        if (organizations) {
            for (const model::Organization *organization : *organizations) {
                if (organization && organization->id() == selection->uuid())
                    return organization->name();
            }
        }
        return QStringLiteral("Team");
    }
    return QStringLiteral("Documents");
}

// ---- Order ------------------------------------------------------------------------------------

DocumentListOrder::DocumentListOrder(const std::optional<sidebar::SidebarItemType> &selection,
                                     const QString &sortOrderRawValue)
    : m_order(effectiveSortOrder(sortOrderRawValue)),
      m_recent(selection && selection->kind() == sidebar::SidebarItemType::Kind::Recent),
      m_collator(titleCollator())
{
}

int DocumentListOrder::compareKeys(const Document *a, const Document *b) const
{
    // Compares rather than subtracts, as a difference of two 64-bit keys could overflow. The
    // larger, later key comes first: 20 against 10 gives -1.
    const auto descending = [](qint64 x, qint64 y) { return x > y ? -1 : (x < y ? 1 : 0); };
    int order = 0;
    switch (m_order) {
    case DocumentSortOrder::DateModified:
        order = descending(model::dateKey(a->updatedAt()), model::dateKey(b->updatedAt()));
        break;
    case DocumentSortOrder::DateCreated:
        order = descending(model::dateKey(a->createdAt()), model::dateKey(b->createdAt()));
        break;
    case DocumentSortOrder::Title: {
        // As the sort's comparison: only "less than" orders, so both ways are asked.
        if (m_collator.compare(a->title(), b->title()) < 0)
            order = -1;
        else if (m_collator.compare(b->title(), a->title()) < 0)
            order = 1;
        break;
    }
    }
    // The last opening only breaks ties, and only for Recent, just as that filter's order survives
    // the later stable sort.
    if (order != 0 || !m_recent)
        return order;
    if (openedLater(a, b))
        return -1;
    return openedLater(b, a) ? 1 : 0;
}

bool DocumentListOrder::lessThan(const Document *a, const Document *b,
                                 const std::function<qsizetype(const Document *)> &storeIndex) const
{
    const int order = compareKeys(a, b);
    if (order != 0)
        return order < 0;
    // Strict as well, so a document never comes before itself. The index must come from the same
    // store list that the displayed rows were built from.
    return storeIndex(a) < storeIndex(b);
}

// ---- Selection --------------------------------------------------------------------------------

QSet<QUuid> DocumentSelection::afterClick(const QSet<QUuid> &selection,
                                          const std::function<QList<Document *>()> &displayed,
                                          const Document *clicked, Qt::KeyboardModifiers modifiers)
{
    // Without a clicked document the selection stays as it is.
    if (!clicked)
        return selection;
    // Tested before Shift, so that both keys together toggle. On macOS Qt reports the Command key
    // as ControlModifier.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<QUuid> toggled = selection;
        // remove() returns false when the id was not selected, and in that case the click adds it.
        if (!toggled.remove(clicked->id()))
            toggled.insert(clicked->id());
        return toggled;
    }
    // If displayed is an empty function the list is empty too, and extendedToRange then selects
    // just the clicked document.
    if (modifiers.testFlag(Qt::ShiftModifier) && !selection.isEmpty())
        return extendedToRange(selection, displayed ? displayed() : QList<Document *>(), clicked);
    return {clicked->id()};
}

QSet<QUuid> DocumentSelection::extendedToRange(const QSet<QUuid> &selection, const QList<Document *> &displayed,
                                               const Document *clicked)
{
    // The anchor is the first selected document in list order, not the one clicked last: the
    // selection is an unordered set and does not record that.
    const auto anchor = std::find_if(displayed.cbegin(), displayed.cend(),
                                     [&selection](const Document *d) { return selection.contains(d->id()); });
    const qsizetype target = displayed.indexOf(const_cast<Document *>(clicked));
    // With no selected document in the list, or the clicked one not listed, there is no range, so
    // the click acts like a plain one.
    if (anchor == displayed.cend() || target < 0)
        return {clicked->id()};
    // The click may lie above or below the anchor. In A B C D E with D selected, a click on B
    // gives anchor 3 and target 1, so indexes 1 to 3 add B, C and D.
    const qsizetype from = std::min<qsizetype>(anchor - displayed.cbegin(), target);
    const qsizetype to = std::max<qsizetype>(anchor - displayed.cbegin(), target);
    // Starts from the old selection, so documents outside the range stay selected, including those
    // the list does not show at present.
    QSet<QUuid> extended = selection;
    for (qsizetype i = from; i <= to; ++i)
        extended.insert(displayed.at(i)->id());
    return extended;
}

QJsonObject documentViewMessage(const QUuid &documentId, const QString &flagName, bool value)
{
    QJsonObject view;
    view.insert(QStringLiteral("documentId"), core::uuidText(documentId));
    // insert() replaces a value already under the same key, so the flag must not be named
    // "documentId".
    view.insert(flagName, value);
    QJsonObject message;
    message.insert(QStringLiteral("type"), QStringLiteral("updateDocumentView"));
    message.insert(QStringLiteral("view"), view);
    return message;
}

} // namespace tolvu::documentlist
