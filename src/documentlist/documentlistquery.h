// Which documents the content column lists for a sidebar selection, in which order, under which title.
#pragma once

#include "documentsortorder.h"

#include <sidebar/sidebaritem.h>

#include <QCollator>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <Qt>
#include <functional>
#include <optional>

namespace tolvu::model {
class Document;
class Organization;
class Workspace;
} // namespace tolvu::model

namespace tolvu::documentlist {

// A pure computation over what it is handed; holds nothing between calls.
class DocumentListQuery final
{
public:
    DocumentListQuery() = delete;

    // The selection filter (store order kept, Recent reordered by last opening), then the search.
    static QList<model::Document *>
    filteredDocuments(const std::optional<sidebar::SidebarItemType> &selection,
                      const QList<model::Document *> &storeDocuments, const QString &searchText);
    // A stable sort of a copy by the stored order's key.
    static QList<model::Document *> sortedDocuments(const QList<model::Document *> &documents,
                                                    const QString &sortOrderRawValue);
    // sortedDocuments(filteredDocuments(...)): the one list the view shows and ranges over.
    static QList<model::Document *>
    displayedDocuments(const std::optional<sidebar::SidebarItemType> &selection,
                       const QList<model::Document *> &storeDocuments, const QString &searchText,
                       const QString &sortOrderRawValue);

    // Whether the selection filter tests each document alone, on its own values: not on the time, the
    // store's other documents or its stored content. Then a written document can be placed on its own.
    static bool filtersOneByOne(const std::optional<sidebar::SidebarItemType> &selection);
    // The selection filter of one document, for the selections that filter one by one.
    static bool passesSelection(const std::optional<sidebar::SidebarItemType> &selection,
                                const model::Document *document);

    // Keeps the documents that pass, in their incoming order.
    static QList<model::Document *> applySmartFilter(sidebar::SmartFilterType filter,
                                                     const QList<model::Document *> &documents);
    // Whether the editor JSON holds a node of type "image" at any depth; unreadable content holds none.
    static bool containsImage(const model::Document *document);

    // The Document columns (model::Document::Column) that filteredDocuments and sortedDocuments read
    // for these inputs: writes of other columns leave the list's members and order as they are.
    static QList<int> columnsRead(const std::optional<sidebar::SidebarItemType> &selection,
                                  const QString &searchText, const QString &sortOrderRawValue);

    // Localised case-insensitive containment in the title, else in the plain text. Not trimmed.
    // DocumentSearch::matches with the text.
    static bool matchesSearch(const model::Document *document, const QString &searchText);
    // The documents that match the search, in their order; stored plain text is searched by the store.
    static QList<model::Document *> matchingSearch(const QList<model::Document *> &documents,
                                                   const QString &searchText);

    // workspaces: every stored workspace row; organizations: the organisation service's list, absent
    // when there is no service.
    static QString listTitle(const std::optional<sidebar::SidebarItemType> &selection,
                             const QList<model::Workspace *> &workspaces,
                             const std::optional<QList<model::Organization *>> &organizations);
};

// The search of the list for one text, made once for the documents it tests: a document matches
// when its title, else its plain text, contains the text as QString::contains(text,
// Qt::CaseInsensitive) finds it. Not trimmed; the empty text matches every document.
class DocumentSearch final
{
public:
    // An answer about a document's stored plain text (a search index's); absent: the answer does
    // not know the document, whose plain text is then read.
    using StoredTextAnswer = std::function<std::optional<bool>(const model::Document *)>;

    explicit DocumentSearch(const QString &text);

    const QString &text() const { return m_text; }
    bool titleHolds(const model::Document *document) const;
    // The stored answer is asked only for a document whose plain text is not held in memory.
    bool matches(const model::Document *document, const StoredTextAnswer &stored = {}) const;

private:
    QString m_text;
    // The text in lower case when it is all ASCII: then a title of ASCII bytes is searched as bytes
    // (no other character folds to ASCII within ASCII); empty otherwise.
    QByteArray m_asciiLower;
};

// The order of displayedDocuments as a comparison of two documents, for placing a document among rows
// already in that order: the sort key, then for Recent the last opening (the order the selection
// filter gives), then the place in the store's list, which both stable sorts keep.
class DocumentListOrder final
{
public:
    DocumentListOrder(const std::optional<sidebar::SidebarItemType> &selection, const QString &sortOrderRawValue);

    // Negative, zero or positive as a comes before, with, or after b by their keys alone.
    int compareKeys(const model::Document *a, const model::Document *b) const;
    // Whether a comes before b; storeIndex gives a document's place in the store's list, and is asked
    // only when the keys are equal.
    bool lessThan(const model::Document *a, const model::Document *b,
                  const std::function<qsizetype(const model::Document *)> &storeIndex) const;

private:
    DocumentSortOrder m_order;
    bool m_recent = false;
    QCollator m_collator;
};

// How a click on a row changes the window's document selection.
class DocumentSelection final
{
public:
    DocumentSelection() = delete;

    // Command (with or without Shift) toggles; Shift with a non-empty selection extends a range;
    // anything else selects exactly the clicked document. displayed gives the listed documents in
    // their order; it is called only for a range (listing a large library in order is not free).
    static QSet<QUuid> afterClick(const QSet<QUuid> &selection,
                                  const std::function<QList<model::Document *>()> &displayed,
                                  const model::Document *clicked, Qt::KeyboardModifiers modifiers);
    // The range from the topmost selected listed document to the clicked one joins the selection.
    static QSet<QUuid> extendedToRange(const QSet<QUuid> &selection, const QList<model::Document *> &displayed,
                                       const model::Document *clicked);
};

// The registry message that announces one toggled per-user flag of a document:
// {"type": "updateDocumentView", "view": {"documentId": <UUID upper case>, <flag>: <bool>}}.
QJsonObject documentViewMessage(const QUuid &documentId, const QString &flagName, bool value);

} // namespace tolvu::documentlist
