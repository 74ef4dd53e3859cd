/*
 * Keeps the lists of documents and workspaces the current user may see, and the ids of those
 * shared with the user. A refresh fetches both kinds from the context, sorts them and, once
 * sign-in is resolved, filters them by owner, grants and organisations; until then the lists are
 * unfiltered. Between refreshes, signals from the context gather touched documents in m_touched,
 * and refreshByChange merges just those into the existing list. That works only against the
 * context, user and sign-in state of the last listing; otherwise it falls back to a full refresh.
 */
#include "documentstore.h"
#include "ownertype.h"

#include "accessgrant.h"
#include "document.h"
#include "keyedsort.h"
#include "modelcontext.h"
#include "teammember.h"
#include "workspace.h"

#include <core/log.h>
#include <core/observable.h>
#include <core/uuid.h>

#include <QCollator>
#include <QLocale>

namespace tolvu::model {

namespace {

// Grants to the user on one kind of item, and the user's organisation ids as lower-case text.
struct Scope
{
    QSet<QUuid> granted;
    // Matched as text against an item's ownerId, so an organisation's id must be stored there in
    // lower case too.
    QSet<QString> organizations;
};

// Failed fetches of grants or memberships count as empty, without a message.
Scope scopeFor(ModelContext *context, const std::optional<QString> &userId, ResourceType kind)
{
    Scope scope;
    if (!userId)
        return scope;
    const QString user = *userId;
    if (const auto grants = context->fetch<AccessGrant>()) {
        for (const AccessGrant *grant : *grants) {
            // Grants on the other kind of item are skipped, so a grant on a workspace does not by
            // itself make its documents visible.
            if (grant->grantedToId() == user && grant->resourceKind() == kind)
                scope.granted.insert(grant->resourceId());
        }
    }
    if (const auto members =
            context->fetch<TeamMember>([&user](const TeamMember *m) { return m->userId() == user; })) {
        for (const TeamMember *member : *members)
            scope.organizations.insert(core::uuidTextLower(member->organizationId()));
    }
    return scope;
}

// An item passes by the first rule that fits: no owner, owned by the user, granted, or owned by
// one of the user's organisations. With no user the scope is empty, and only items without an
// owner pass.
template <typename Item>
bool isVisible(const Item *item, const std::optional<QString> &userId, const Scope &scope)
{
    if (!item->ownerId())
        return true;
    if (userId && *item->ownerId() == *userId)
        return true;
    if (scope.granted.contains(item->id()))
        return true;
    if (item->ownerType() == organizationOwnerType)
        return scope.organizations.contains(*item->ownerId());
    return false;
}

// Owned by someone else and not by one of the user's organisations.
template <typename Item> bool isSharedWithUser(const Item *item, const QString &userId, const Scope &scope)
{
    if (!item->ownerId() || *item->ownerId() == userId)
        return false;
    return !(item->ownerType() == organizationOwnerType && scope.organizations.contains(*item->ownerId()));
}

template <typename Item>
QSet<QUuid> sharedIds(const QList<Item *> &items, const std::optional<QString> &userId, const Scope &scope)
{
    // All grants go in, listed or not: with grants on A and B and only A in items, both ids are in
    // the result.
    QSet<QUuid> shared = scope.granted;
    if (userId) {
        for (const Item *item : items) {
            if (isSharedWithUser(item, *userId, scope))
                shared.insert(item->id());
        }
    }
    return shared;
}

QString orNil(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("nil");
}

} // namespace

DocumentStore::DocumentStore(QObject *parent) : StoreScope(parent) {}

DocumentStore::~DocumentStore() = default;

void DocumentStore::setDocuments(const QList<Document *> &documents)
{
    // Dropped before the change signal can go out, so a slot that calls documentWithId gets an
    // index of the new list.
    m_indexMade = false;
    core::assignIfChanged(this, m_documents, documents, &DocumentStore::documentsChanged);
}

void DocumentStore::setWorkspaces(const QList<Workspace *> &workspaces)
{
    core::assignIfChanged(this, m_workspaces, workspaces, &DocumentStore::workspacesChanged);
}

void DocumentStore::setSharedDocumentIds(const QSet<QUuid> &ids)
{
    core::assignIfChanged(this, m_sharedDocumentIds, ids, &DocumentStore::sharedDocumentIdsChanged);
}

void DocumentStore::setSharedWorkspaceIds(const QSet<QUuid> &ids)
{
    core::assignIfChanged(this, m_sharedWorkspaceIds, ids, &DocumentStore::sharedWorkspaceIdsChanged);
}

bool DocumentStore::follows(const ModelSchema &schema) const
{
    return &schema == &Document::staticSchema() || &schema == &Workspace::staticSchema()
           || &schema == &AccessGrant::staticSchema() || &schema == &TeamMember::staticSchema();
}

// True for writes that can add, drop or reorder rows. For workspaces that includes name and sort
// order, the two sort keys of refreshWorkspaces; a new document title, for one, returns false.
bool DocumentStore::movesRows(const ModelObject *object, int column) const
{
    // A document's updatedAt orders the list too, but every save writes it: the order follows at the
    // next refresh, and the views that sort by it sort themselves.
    if (&object->schema() == &Document::staticSchema())
        return column == Document::IdColumn || column == Document::IsTrashedColumn
               || column == Document::OwnerIdColumn || column == Document::OwnerTypeColumn;
    if (&object->schema() == &Workspace::staticSchema())
        return column == Workspace::IdColumn || column == Workspace::NameColumn
               || column == Workspace::SortOrderColumn || column == Workspace::OwnerIdColumn
               || column == Workspace::OwnerTypeColumn;
    return true; // grants and memberships decide who sees what
}

void DocumentStore::refresh()
{
    ModelContext *context = beginRefresh(QStringLiteral("DocumentStore"));
    if (!context)
        return;
    core::Log::write(QStringLiteral("🔄 [DocumentStore] Refreshing (id: %1)...").arg(refreshId()));
    refreshDocuments(context);
    refreshWorkspaces(context);
}

namespace {

// A document's place in documents(): newest first, then the order of the context (its row key).
bool listedBefore(const Document *a, const Document *b)
{
    const qint64 keyA = dateKey(a->updatedAt());
    const qint64 keyB = dateKey(b->updatedAt());
    // Equal dates fall back to the row key: with the same date, key 3 comes before key 7. A merge
    // and a full listing agree as long as both follow this order.
    return keyA != keyB ? keyA > keyB : a->rowKey() < b->rowKey();
}

// Past this many documents changed between two listings, one listing afresh costs no more.
constexpr qsizetype kMostFollowedDocuments = 4096;

} // namespace

void DocumentStore::modelContextWillChange(ModelContext *context)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_changeConnections))
        disconnect(connection);
    m_changeConnections.clear();
    // With no listed context, noteDocument ignores changes and refreshByChange lists afresh, until
    // refreshDocuments has listed the new context.
    forgetChanges(nullptr);
    if (!context)
        return;
    // A grant or membership can change who sees any number of documents, so a record of single
    // rows no longer suffices and is dropped.
    const auto scopes = [](const ModelObject *o) {
        return &o->schema() == &AccessGrant::staticSchema() || &o->schema() == &TeamMember::staticSchema();
    };
    m_changeConnections = {
        connect(context, &ModelContext::objectInserted, this,
                [this, scopes](ModelObject *o) { scopes(o) ? forgetChanges(nullptr) : noteDocument(o, true); }),
        connect(context, &ModelContext::objectRemoved, this,
                [this, scopes](ModelObject *o) { scopes(o) ? forgetChanges(nullptr) : noteDocument(o, false); }),
        connect(context, &ModelContext::objectWritten, this,
                [this, scopes](ModelObject *o, int column) {
                    // Writes to updatedAt count here though movesRows leaves them out: the
                    // document has to move to its new place at the next merge. Other columns, and
                    // workspaces, leave no note.
                    if (scopes(o))
                        forgetChanges(nullptr);
                    else if (&o->schema() == &Document::staticSchema()
                             && (column == Document::UpdatedAtColumn || movesRows(o, column)))
                        noteDocument(o, true);
                }),
    };
}

// Records that a document came, changed or went; live is false only for a removal. Workspaces
// arrive here from the insert and remove signals and are turned away by their schema.
void DocumentStore::noteDocument(ModelObject *object, bool live)
{
    if (!m_changesContext || &object->schema() != &Document::staticSchema())
        return;
    auto *document = static_cast<Document *>(object);
    // The last event wins: inserted and then removed ends as false.
    m_touched.insert(document, live);
    // Keeps pace with the context, so that in refreshByChange a differing revision points to a
    // change that was not noted here.
    m_seenRevision = m_changesContext->liveRevision(Document::staticSchema());
    if (m_touched.size() > kMostFollowedDocuments)
        forgetChanges(nullptr);
}

// Starts a new record against listed, or against nothing when it is null. The sign-in state, user
// and revision taken here are what refreshByChange compares with, so call this once the rows have
// been fetched and before listeners can change them.
void DocumentStore::forgetChanges(ModelContext *listed)
{
    m_touched.clear();
    m_changesContext = listed;
    m_changesAuthResolved = isAuthResolved();
    m_changesUserId = currentUserId();
    m_seenRevision = listed ? listed->liveRevision(Document::staticSchema()) : 0;
}

void DocumentStore::refreshByChange()
{
    ModelContext *context = modelContext();
    // The record counts only for the same context, sign-in state, user and document revision as at
    // the last listing or note; any difference leads to a full refresh.
    if (!context || context != m_changesContext || m_changesAuthResolved != isAuthResolved()
        || m_changesUserId != currentUserId() || context->liveRevision(Document::staticSchema()) != m_seenRevision) {
        refresh();
        return;
    }
    // Nothing came, went, moved or changed scope: the lists are what a listing would give.
    if (!listsMayBeStale() && m_touched.isEmpty())
        return;
    beginRefresh(QStringLiteral("DocumentStore"));
    if (!m_touched.isEmpty())
        listDocumentsByChange(context);
    refreshWorkspaces(context);
}

// Brings m_documents up to date without fetching the whole library. With A at 90, B at 70 and C at
// 50, saving B at 95 puts B in both left and came, and the merge gives B, A, C. The untouched rows
// of m_documents must already be in the order of listedBefore.
void DocumentStore::listDocumentsByChange(ModelContext *context)
{
    const bool resolved = isAuthResolved();
    const std::optional<QString> user = currentUserId();
    const Scope scope = resolved ? scopeFor(context, user, ResourceType::document) : Scope();
    // Emptied before the lists are set, so changes that listeners make during the signals are
    // noted for the next pass.
    const QHash<Document *, bool> touched = std::exchange(m_touched, {});
    // The documents that belong in the list now, in its order.
    QList<Document *> came;
    for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
        Document *document = it.key();
        // The flag comes first, so a document noted as removed serves only as a key and is not
        // read through its pointer.
        if (it.value() && !document->isRemoved() && !document->isTrashed()
            && (!resolved || isVisible(document, user, scope)))
            came.append(document);
    }
    std::sort(came.begin(), came.end(), listedBefore);
    // One pass: the touched documents leave their places, those that belong come in at theirs. The
    // others keep their order, which is the order of their keys.
    ListChange change;
    QList<Document *> next;
    next.reserve(m_documents.size() + came.size());
    auto coming = came.cbegin();
    for (Document *document : std::as_const(m_documents)) {
        if (touched.contains(document)) {
            change.left.append(document);
            continue;
        }
        while (coming != came.cend() && listedBefore(*coming, document))
            next.append(*coming++);
        next.append(document);
    }
    // Those that sort after every untouched document go last.
    while (coming != came.cend())
        next.append(*coming++);
    change.came = came;
    const qsizetype left = change.left.size();
    // Stored before setDocuments, so a listener to documentsChanged can already see what left and
    // came; a full listing clears it instead.
    m_lastListChange = std::move(change);
    setDocuments(next);
    // Until sign-in is resolved the shared ids stay as they were.
    if (resolved)
        setSharedDocumentIds(sharedIds(m_documents, user, scope));
    core::Log::write(QStringLiteral("🔄 [DocumentStore] Listed %1 documents by change (id: %2, left: %3, came: %4)")
                         .arg(QString::number(m_documents.size()), QString::number(refreshId()),
                              QString::number(left), QString::number(came.size())));
}

void DocumentStore::refreshDocuments(ModelContext *context)
{
    m_lastListChange.reset();
    auto fetched = context->fetch<Document>([](const Document *d) { return !d->isTrashed(); });
    if (!fetched) {
        core::Log::write(QStringLiteral("❌ [DocumentStore] Failed to fetch documents: ") + fetched.error());
        // The old list stays, but with its record dropped the next refreshByChange tries a full
        // listing again.
        forgetChanges(nullptr);
        return;
    }
    // Placed before setDocuments, so changes that listeners make while the list is set are noted
    // against this listing.
    forgetChanges(context);
    // Newest first; the keys are read once, not at every comparison.
    stableSortByKeyDescending(fetched.value(), [](const Document *d) { return dateKey(d->updatedAt()); });
    const QList<Document *> &all = *fetched;
    if (!isAuthResolved()) {
        setDocuments(all);
        core::Log::write(
            QStringLiteral("🔄 [DocumentStore] Auth pending - showing all %1 documents (no owner filtering)")
                .arg(all.size()));
    } else {
        const std::optional<QString> user = currentUserId();
        const Scope scope = scopeFor(context, user, ResourceType::document);
        QList<Document *> visible;
        for (Document *document : all) {
            if (isVisible(document, user, scope))
                visible.append(document);
        }
        setDocuments(visible);
        const QSet<QUuid> shared = sharedIds(m_documents, user, scope);
        setSharedDocumentIds(shared);
        // The inferred count is what ownership adds to the grants: 7 shared ids with 5 grants
        // makes 2. It cannot be negative, as sharedIds starts from the grants.
        core::Log::write(
            QStringLiteral("🔄 [DocumentStore] Loaded %1 documents (user: %2, shared: %3, grants: %4, "
                           "inferred: %5, orgs: %6, total in store: %7)")
                .arg(QString::number(m_documents.size()), orNil(user), QString::number(shared.size()),
                     QString::number(scope.granted.size()),
                     QString::number(shared.size() - scope.granted.size()),
                     QString::number(scope.organizations.size()), QString::number(all.size())));
        for (const Document *document : std::as_const(m_documents)) {
            if (!shared.contains(document->id()))
                continue;
            const QString workspace =
                document->workspace() ? document->workspace()->name() : QStringLiteral("none");
            core::Log::write(
                QStringLiteral("🔄 [DocumentStore]   📤 Shared doc: \"%1\" (owner: %2, type: %3, ws: %4)")
                    .arg(document->displayTitle(), orNil(document->ownerId()), document->ownerType(),
                         workspace));
        }
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(3, m_documents.size()); ++i) {
        const Document *document = m_documents.at(i);
        core::Log::write(
            QStringLiteral("🔄 [DocumentStore]   - \"%1\" (owner: %2, id: %3)")
                .arg(document->displayTitle(), orNil(document->ownerId()), core::uuidText(document->id())));
    }
}

void DocumentStore::refreshWorkspaces(ModelContext *context)
{
    // The order a file browser uses: case-insensitive, numbers by value. The C locale has no collation
    // rules (numbers would compare as text), so it falls back to English ones.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // The name only breaks ties of sortOrder: at the same order, "Plan 9" comes before "plan 10".
    const auto fetched = context->fetch<Workspace>({}, [&collator](const Workspace *a, const Workspace *b) {
        if (a->sortOrder() != b->sortOrder())
            return a->sortOrder() < b->sortOrder();
        return collator.compare(a->name(), b->name()) < 0;
    });
    if (!fetched) {
        core::Log::write(QStringLiteral("❌ [DocumentStore] Failed to fetch workspaces: ") + fetched.error());
        return;
    }
    const QList<Workspace *> &all = *fetched;
    if (!isAuthResolved()) {
        setWorkspaces(all);
        core::Log::write(
            QStringLiteral("🔄 [DocumentStore] Auth pending - showing all %1 workspaces (no owner filtering)")
                .arg(all.size()));
        return;
    }
    const std::optional<QString> user = currentUserId();
    const Scope scope = scopeFor(context, user, ResourceType::workspace);
    QList<Workspace *> visible;
    for (Workspace *workspace : all) {
        if (isVisible(workspace, user, scope))
            visible.append(workspace);
    }
    setWorkspaces(visible);
    const QSet<QUuid> shared = sharedIds(m_workspaces, user, scope);
    setSharedWorkspaceIds(shared);
    core::Log::write(
        QStringLiteral("🔄 [DocumentStore] Loaded %1 workspaces (shared: %2, orgs: %3, total in store: %4)")
            .arg(QString::number(m_workspaces.size()), QString::number(shared.size()),
                 QString::number(scope.organizations.size()), QString::number(all.size())));
}

// A null document and an unresolved sign-in both give true. Without any context the scope is
// empty, so only the user's own and ownerless documents pass.
bool DocumentStore::isVisibleToCurrentUser(const Document *document, ModelContext *context) const
{
    if (!document || !isAuthResolved())
        return true;
    if (!context)
        context = modelContext();
    const Scope scope = context ? scopeFor(context, currentUserId(), ResourceType::document) : Scope();
    return isVisible(document, currentUserId(), scope);
}

namespace {

// One scope serves the whole list, where a call of isVisibleToCurrentUser per document would read
// grants and memberships each time. Null items are left out.
template <typename Item>
QSet<QUuid> visibleAmong(const QList<Item *> &items, bool authResolved, ModelContext *context,
                         const std::optional<QString> &userId, ResourceType kind)
{
    QSet<QUuid> visible;
    // The scope walks every grant: not for nothing to judge.
    if (items.isEmpty())
        return visible;
    const Scope scope = authResolved && context ? scopeFor(context, userId, kind) : Scope();
    for (const Item *item : items) {
        if (item && (!authResolved || isVisible(item, userId, scope)))
            visible.insert(item->id());
    }
    return visible;
}

} // namespace

QSet<QUuid> DocumentStore::visibleIds(const QList<Document *> &documents, ModelContext *context) const
{
    return visibleAmong(documents, isAuthResolved(), context ? context : modelContext(), currentUserId(),
                        ResourceType::document);
}

QSet<QUuid> DocumentStore::visibleIds(const QList<Workspace *> &workspaces, ModelContext *context) const
{
    return visibleAmong(workspaces, isAuthResolved(), context ? context : modelContext(), currentUserId(),
                        ResourceType::workspace);
}

// Narrower than the shared ids: documents owned by an organisation are left out even when granted,
// and so are those of other owners that lie in a workspace of the user.
QList<Document *> DocumentStore::sharedDocuments() const
{
    QList<Document *> result;
    if (!currentUserId())
        return result;
    const QString &user = *currentUserId();
    for (Document *document : m_documents) {
        if (!document->ownerId() || *document->ownerId() == user ||
            document->ownerType() == organizationOwnerType)
            continue;
        const Workspace *workspace = document->workspace();
        if (workspace && workspace->ownerId() && *workspace->ownerId() == user)
            continue;
        result.append(document);
    }
    return result;
}

// Top level only: a shared workspace with a parent is not in the result.
QList<Workspace *> DocumentStore::sharedWorkspaces() const
{
    QList<Workspace *> result;
    if (!currentUserId())
        return result;
    for (Workspace *workspace : m_workspaces) {
        if (!workspace->parentWorkspace() && workspace->ownerId() &&
            *workspace->ownerId() != *currentUserId() && workspace->ownerType() != organizationOwnerType)
            result.append(workspace);
    }
    return result;
}

// Includes workspaces that others share with the user, so all of sharedWorkspaces is found here
// too.
QList<Workspace *> DocumentStore::rootWorkspaces() const
{
    QList<Workspace *> result;
    for (Workspace *workspace : m_workspaces) {
        if (!workspace->parentWorkspace() && workspace->ownerType() != organizationOwnerType)
            result.append(workspace);
    }
    return result;
}

// The owner id is compared in lower-case text form, the one scopeFor uses for organisations.
QList<Workspace *> DocumentStore::organizationRootWorkspaces(const QUuid &organizationId) const
{
    const QString key = core::uuidTextLower(organizationId);
    QList<Workspace *> result;
    for (Workspace *workspace : m_workspaces) {
        if (!workspace->parentWorkspace() && workspace->ownerType() == organizationOwnerType &&
            workspace->ownerId() && *workspace->ownerId() == key)
            result.append(workspace);
    }
    return result;
}

bool DocumentStore::documentMatchesId(const Document *document, const QUuid &id)
{
    return document->id() == id;
}

bool DocumentStore::workspaceMatchesId(const Workspace *workspace, const QUuid &id)
{
    return workspace->id() == id;
}

// Rebuilds the index when setDocuments has dropped it, or when the refresh id or the list's size
// differs from what it was made with. Null means not listed; the document may still exist in the
// context.
Document *DocumentStore::documentWithId(const QUuid &id) const
{
    // Cards ask for their document at every paint: an index of the list, made again after a refresh,
    // instead of a walk over a hundred thousand documents. The first document with the id wins.
    if (!m_indexMade || m_indexRefreshId != refreshId() || m_indexSize != m_documents.size()) {
        m_index.clear();
        m_index.reserve(m_documents.size());
        for (Document *document : m_documents) {
            auto it = m_index.find(document->id());
            if (it == m_index.end())
                m_index.insert(document->id(), document);
        }
        m_indexMade = true;
        m_indexRefreshId = refreshId();
        m_indexSize = m_documents.size();
    }
    Document *found = m_index.value(id);
    // The hit is checked against the id the document has now, since an id can be written after the
    // index was made.
    if (found && documentMatchesId(found, id))
        return found;
    // An id written since the index was made leaves the lists stale until the next refresh: the list
    // itself answers meanwhile. Otherwise the index is exact, and a task whose document is not listed
    // (in the trash, not shared) costs no walk over the library at each paint of its card.
    if (!listsMayBeStale())
        return nullptr;
    for (Document *document : m_documents) {
        if (documentMatchesId(document, id))
            return document;
    }
    return nullptr;
}

// Looks in the context, as m_documents is listed without the trash. The walk goes on past rows
// with this id that are not trashed or not visible, so a later match can still answer.
Document *DocumentStore::trashedDocumentWithId(const QUuid &id) const
{
    ModelContext *context = modelContext();
    if (!context)
        return nullptr;
    for (Document *document : context->withId<Document>(id)) {
        if (!document->isTrashed())
            continue;
        // The user's own and ownerless documents pass without reading grants and teams.
        const std::optional<QString> &owner = document->ownerId();
        if (!owner || owner == currentUserId() || isVisibleToCurrentUser(document, context))
            return document;
    }
    return nullptr;
}

// Searches the listed workspaces only, so one hidden from the user gives null as well.
Workspace *DocumentStore::workspaceWithId(const QUuid &id) const
{
    for (Workspace *workspace : m_workspaces) {
        if (workspaceMatchesId(workspace, id))
            return workspace;
    }
    return nullptr;
}

} // namespace tolvu::model
