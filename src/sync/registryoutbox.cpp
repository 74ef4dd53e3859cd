/*
 * Keeps the local changes the registry has not yet confirmed, one entry per kind and id, in memory
 * and in a table keyed by user, so they can be sent again after a crash or a lost connection. A
 * model save notes its rows as unconfirmed entries in its own transaction; record() then confirms
 * those that a sender takes, and endTurn() drops the rest. Sending stamps an entry with its
 * revision, a ping takes a snapshot of the stamped entries, and the matching pong removes those
 * unchanged since. m_unwritten lists the keys whose table row is out of date, until committed()
 * clears them.
 */
#include "registryoutbox.h"

#include "registrymessages.h"

#include <core/log.h>
#include <core/uuid.h>
#include <model/database.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <algorithm>
#include <tuple>

namespace tolvu::sync {

namespace {

const QString kOutboxTable = QStringLiteral("RegistryOutbox");

// These names are stored in the table, so renaming one makes load() skip the rows written under
// the old name.
QString kindName(RegistryOutbox::Kind kind)
{
    switch (kind) {
    case RegistryOutbox::Kind::workspace: return QStringLiteral("workspace");
    case RegistryOutbox::Kind::document: return QStringLiteral("document");
    case RegistryOutbox::Kind::documentView: return QStringLiteral("documentView");
    case RegistryOutbox::Kind::workspaceView: return QStringLiteral("workspaceView");
    case RegistryOutbox::Kind::status: return QStringLiteral("status");
    case RegistryOutbox::Kind::task: return QStringLiteral("task");
    case RegistryOutbox::Kind::schedule: return QStringLiteral("schedule");
    }
    return {};
}

// Searches through kindName(), so both directions share one set of names. A new kind must join
// this list too, or its stored rows are skipped on load.
std::optional<RegistryOutbox::Kind> kindNamed(const QString &name)
{
    for (auto kind : {RegistryOutbox::Kind::workspace, RegistryOutbox::Kind::document,
                      RegistryOutbox::Kind::documentView, RegistryOutbox::Kind::workspaceView,
                      RegistryOutbox::Kind::status, RegistryOutbox::Kind::task, RegistryOutbox::Kind::schedule}) {
        if (kindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

QString changeName(RegistryOutbox::Change change)
{
    switch (change) {
    case RegistryOutbox::Change::create: return QStringLiteral("create");
    case RegistryOutbox::Change::update: return QStringLiteral("update");
    case RegistryOutbox::Change::remove: return QStringLiteral("delete");
    }
    return {};
}

std::optional<RegistryOutbox::Change> changeNamed(const QString &name)
{
    for (auto change : {RegistryOutbox::Change::create, RegistryOutbox::Change::update, RegistryOutbox::Change::remove}) {
        if (changeName(change) == name)
            return change;
    }
    return std::nullopt;
}

// The outbox kind of a model's rows, none for models the registry does not take from here.
std::optional<RegistryOutbox::Kind> outboxKindOf(const model::ModelSchema *schema)
{
    // Schemas are compared by address, which relies on each model having one static schema object.
    // documentView is not found here; capture() derives it from a document row.
    if (schema == &model::Workspace::staticSchema())
        return RegistryOutbox::Kind::workspace;
    if (schema == &model::Document::staticSchema())
        return RegistryOutbox::Kind::document;
    if (schema == &model::StatusDefinition::staticSchema())
        return RegistryOutbox::Kind::status;
    if (schema == &model::TolvuTask::staticSchema())
        return RegistryOutbox::Kind::task;
    if (schema == &model::TaskSchedule::staticSchema())
        return RegistryOutbox::Kind::schedule;
    return std::nullopt;
}

// The columns of a changed row that its registry message carries: a save that wrote none of them (a
// flag kept on this device only, a relationship's other side) is no change of what the registry holds.
quint32 registryColumns(RegistryOutbox::Kind kind)
{
    using model::Document;
    using model::Workspace;
    // Bit n stands for column n, matching SavedRow's columns mask. A save that wrote only
    // IsFavoriteColumn shares no bit with the document mask, so it makes no document entry.
    switch (kind) {
    case RegistryOutbox::Kind::document:
        return (1u << Document::TitleColumn) | (1u << Document::SummaryColumn) | (1u << Document::WorkspaceColumn)
            | (1u << Document::IsTrashedColumn) | (1u << Document::TrashedAtColumn)
            | (1u << Document::OwnerIdColumn) | (1u << Document::OwnerTypeColumn);
    case RegistryOutbox::Kind::workspace:
        return (1u << Workspace::NameColumn) | (1u << Workspace::IconColumn) | (1u << Workspace::ColorColumn)
            | (1u << Workspace::SortOrderColumn) | (1u << Workspace::ParentColumn)
            | (1u << Workspace::OwnerIdColumn) | (1u << Workspace::OwnerTypeColumn);
    // For the other kinds, a write to any column counts as a change.
    default:
        return ~0u;
    }
}

// Lower groups go first, so what a message refers to goes ahead of it: workspaces before the
// documents that name them, tasks before their schedules. Removals come last, so a document moved
// out of a workspace is updated before that workspace is deleted.
int resendGroup(RegistryOutbox::Kind kind, RegistryOutbox::Change change)
{
    if (change == RegistryOutbox::Change::remove)
        return 7;
    switch (kind) {
    case RegistryOutbox::Kind::workspace: return 0;
    case RegistryOutbox::Kind::document: return 1;
    case RegistryOutbox::Kind::documentView: return 2;
    case RegistryOutbox::Kind::workspaceView: return 3;
    case RegistryOutbox::Kind::status: return 4;
    case RegistryOutbox::Kind::task: return 5;
    case RegistryOutbox::Kind::schedule: return 6;
    }
    return 7;
}


} // namespace

// While at least one of these guards lives, writeInTransaction() captures no saved rows, so
// applied records do not come back as local changes. It is a counter, so guards may nest. A null
// outbox is allowed; any other must outlive the guard.
RegistryOutbox::ApplyingRecords::ApplyingRecords(RegistryOutbox *outbox) : m_outbox(outbox)
{
    if (m_outbox)
        ++m_outbox->m_applying;
}

RegistryOutbox::ApplyingRecords::~ApplyingRecords()
{
    if (m_outbox)
        --m_outbox->m_applying;
}

// Holds back the immediate store() in record(), so many recorded changes are written together.
RegistryOutbox::Batch::Batch(RegistryOutbox *outbox) : m_outbox(outbox)
{
    if (m_outbox)
        ++m_outbox->m_batching;
}

RegistryOutbox::Batch::~Batch()
{
    // The decrement has to run before the other tests so that the count stays right. Only the
    // outermost batch stores, and not while the context has unsaved changes, as their save writes
    // the entries along with it.
    if (m_outbox && --m_outbox->m_batching == 0 && m_outbox->m_context && !m_outbox->m_context->hasChanges())
        m_outbox->store();
}

RegistryOutbox::RegistryOutbox(QObject *parent) : QObject(parent) {}

RegistryOutbox::~RegistryOutbox()
{
    // The context must not keep a pointer to a destroyed participant.
    if (m_context)
        (void)m_context->setSaveParticipant(nullptr);
}

void RegistryOutbox::setModelContext(model::ModelContext *context)
{
    if (context == m_context)
        return;
    // What is noted goes to the old context first, as store() works through m_context.
    if (m_context) {
        store();
        (void)m_context->setSaveParticipant(nullptr);
    }
    m_context = context;
    m_attached = false;
    // Entries, snapshots and holds belong to the old context. Keys left in m_unwritten without
    // their items would be written as deletions in the new database.
    m_items.clear();
    m_unwritten.clear();
    m_awaitingPongs.clear();
    m_held.clear();
    if (m_context) {
        if (const core::Status attached = m_context->setSaveParticipant(this); !attached)
            core::Log::write(u"❌ [NativeRegistry] Could not open the outbox: " + attached.error());
    }
}

void RegistryOutbox::setUserId(const std::optional<QString> &userId)
{
    if (userId == m_userId)
        return;
    store(); // what is noted belongs to the user it was noted for
    m_userId = userId;
    // m_items and m_unwritten must be emptied together: a key without an item means DELETE, and
    // would run under the new user's id.
    m_items.clear();
    m_unwritten.clear();
    m_awaitingPongs.clear();
    m_held.clear();
    if (!m_userId)
        return;
    if (m_context && m_attached) {
        (void)m_context->setSaveParticipant(this); // reads the new user's entries
    }
}

// m_attached stays false until the table exists, so after a failed CREATE the saves go on without
// outbox writes. The primary key allows one row per user, kind and id, which INSERT OR REPLACE
// relies on.
core::Status RegistryOutbox::attach(model::Database &db)
{
    m_attached = false;
    if (auto s = db.exec(u"CREATE TABLE IF NOT EXISTS \"" + kOutboxTable
                         + u"\" (\"userId\" TEXT NOT NULL, \"kind\" TEXT NOT NULL, \"id\" TEXT NOT NULL, "
                           u"\"change\" TEXT NOT NULL, \"sequence\" INTEGER NOT NULL, "
                           u"PRIMARY KEY (\"userId\", \"kind\", \"id\"))");
        !s)
        return s;
    m_attached = true;
    return load(db);
}

// Rebuilds the entries from the table and puts the noted but unwritten ones on top. These get new
// sequence numbers after the highest one read: with 4 and 9 in the file and a lower counter
// before, the first kept entry gets 10.
core::Status RegistryOutbox::load(model::Database &db)
{
    QHash<Key, Item> kept; // what was noted before the file was read goes on
    for (const Key &key : std::as_const(m_unwritten)) {
        if (m_items.contains(key))
            kept.insert(key, m_items.value(key));
    }
    m_items.clear();
    if (!m_userId)
        return {};
    const core::Status read = db.forEachRow(
        u"SELECT \"kind\", \"id\", \"change\", \"sequence\" FROM \"" + kOutboxTable
            + u"\" WHERE \"userId\" = ? ORDER BY \"sequence\"",
        [this](const model::RowCursor &row) {
            const auto kind = kindNamed(row.text(0));
            const QUuid id = QUuid::fromString(row.text(1));
            const auto change = changeNamed(row.text(2));
            // A row whose kind, id or change cannot be read is passed over and stays in the table.
            if (!kind || id.isNull() || !change)
                return;
            Item item;
            item.change = *change;
            item.sequence = quint64(row.int64(3));
            // A loaded entry has a revision but no sentRevision, so it counts as unsent. It is
            // taken as confirmed because the process may have ended between the save and the send.
            item.revision = 1;
            item.confirmed = true;
            m_sequence = std::max(m_sequence, item.sequence);
            m_items.insert(Key{*kind, id}, item);
        },
        {*m_userId});
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        Item item = it.value();
        item.sequence = ++m_sequence;
        m_items.insert(it.key(), item);
    }
    return read;
}

// Merges a change into the entry for its key. An update on a pending create stays a create, since
// the registry may not have the row yet; otherwise the newer change wins, so create then remove
// gives remove. The sequence keeps its first value, and confirmed is not taken back. The revision
// grows with each call, which keeps a pong for an older state from removing the entry. The
// returned reference holds only until m_items changes.
RegistryOutbox::Item &RegistryOutbox::noteChange(const Key &key, Change change, bool confirmed)
{
    auto it = m_items.find(key);
    if (it == m_items.end()) {
        Item item;
        item.change = change;
        item.sequence = ++m_sequence;
        item.confirmed = confirmed;
        it = m_items.insert(key, item);
    } else if (!(change == Change::update && it->change == Change::create)) {
        it->change = change;
    }
    it->confirmed = it->confirmed || confirmed;
    ++it->revision;
    m_unwritten.insert(key);
    return *it;
}

// Called for a change a sender takes, which turns an entry captured by a save into a confirmed one
// that endTurn() keeps. Without a user there is nobody to note it for, so it is ignored.
void RegistryOutbox::record(Kind kind, const QUuid &id, Change change)
{
    if (!m_userId || id.isNull())
        return;
    const Key key{kind, id};
    const auto before = m_items.constFind(key);
    // Must be read before noteChange(), which puts the key into m_unwritten. If a save already
    // wrote "update" and this records an update, the table is right and no second write is needed.
    const std::optional<Change> inFile = before != m_items.cend() && !m_unwritten.contains(key)
                                             ? std::optional<Change>(before->change)
                                             : std::nullopt;
    // A save just done that wrote this row already holds its entry in the file.
    if (noteChange(key, change, true).change == inFile)
        m_unwritten.remove(key);
    // Stored at once only when no save or batch is about to carry it.
    if (!m_unwritten.isEmpty() && m_context && !m_context->hasChanges() && m_batching == 0)
        store();
    else if (!m_unwritten.isEmpty())
        m_endOfTurn.schedule(); // the save that follows takes it; if none comes, it goes on its own
}

// An entry that a save captured but no sender has taken yet is reported as not pending.
std::optional<RegistryOutbox::Change> RegistryOutbox::pendingChange(Kind kind, const QUuid &id) const
{
    const auto it = m_items.constFind(Key{kind, id});
    if (it == m_items.cend() || !it->confirmed)
        return std::nullopt;
    return it->change;
}

// Tells whether the create went out on the present connection; connectionLost() resets it.
bool RegistryOutbox::createWritten(Kind kind, const QUuid &id) const
{
    const auto it = m_items.constFind(Key{kind, id});
    return it != m_items.cend() && it->change == Change::create && it->createWritten;
}

// Drops the entry and its hold without sending. The table row goes when the turn ends or with an
// earlier save.
void RegistryOutbox::discard(Kind kind, const QUuid &id)
{
    const Key key{kind, id};
    m_held.remove(key);
    if (!m_items.contains(key))
        return;
    forget(key);
    m_endOfTurn.schedule();
}

// A key in m_unwritten without an item is what makes writeInTransaction() delete the table row.
void RegistryOutbox::forget(const Key &key)
{
    m_items.remove(key);
    m_unwritten.insert(key);
}

QList<RegistryOutbox::Entry> RegistryOutbox::pendingEntries() const
{
    QList<Entry> entries;
    for (const Key &key : resendOrder())
        entries.append(Entry{key.kind, key.id, m_items.value(key).change});
    return entries;
}

// Sorts by group, then workspace depth, then sequence, so a parent goes before its child even if
// it was noted later. A child workspace with sequence 3, its root parent with 5 and a document
// with 1 come out as parent, child, document. Unconfirmed entries are left out.
QList<RegistryOutbox::Key> RegistryOutbox::resendOrder() const
{
    struct Place
    {
        Key key;
        int group;
        int depth;
        quint64 sequence;
    };
    QList<Place> places;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (!it->confirmed)
            continue;
        int depth = 0;
        if (it.key().kind == Kind::workspace && it->change != Change::remove && m_context) {
            if (const auto *workspace = m_context->firstWithId<model::Workspace>(it.key().id))
                depth = int(workspace->ancestors().size());
        }
        places.append(Place{it.key(), resendGroup(it.key().kind, it->change), depth, it->sequence});
    }
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return std::tie(a.group, a.depth, a.sequence) < std::tie(b.group, b.depth, b.sequence);
    });
    QList<Key> keys;
    keys.reserve(places.size());
    for (const Place &place : places)
        keys.append(place.key);
    return keys;
}

void RegistryOutbox::resendAll()
{
    // The keys are copied first, because forget() and the transmit callback may change m_items
    // during the loop. For the same reason each entry is looked up again before it is sent.
    QList<Key> keys;
    for (const Key &key : resendOrder()) {
        // A held create waits for its release. What the open socket carried as it stands needs nothing:
        // the socket keeps order, so the server has it whatever the full state showed.
        if (!m_held.contains(key) && !sentAsItStands(key.kind, key.id))
            keys.append(key);
    }
    if (keys.isEmpty())
        return;
    core::Log::write(u"📝 [NativeRegistry] Re-sending " + QString::number(keys.size()) + u" unconfirmed change(s)");
    for (const Key &key : std::as_const(keys)) {
        const auto it = m_items.constFind(key);
        if (it == m_items.cend())
            continue;
        if (!resend(key, it->change))
            forget(key); // the row is gone here
    }
    store();
}

// A hold affects resendAll() alone; sendPending() does not look at it. Holds live in memory and
// are not stored.
void RegistryOutbox::hold(Kind kind, const QUuid &id)
{
    if (!id.isNull())
        m_held.insert(Key{kind, id});
}

// Returns whether the key was held. It sends nothing, so that is left to the caller.
bool RegistryOutbox::release(Kind kind, const QUuid &id)
{
    return m_held.remove(Key{kind, id});
}

// Builds the message from the row as it is now, not as it was when noted. The result tells whether
// a message could be built, not whether it was sent: false means the entry has nothing to send,
// and resendAll() then drops it.
bool RegistryOutbox::resend(const Key &key, Change change)
{
    std::optional<QList<QJsonObject>> messages;
    const QString user = m_userId.value_or(QString());
    if (change == Change::remove) {
        switch (key.kind) {
        case Kind::workspace: messages = QList{deleteWorkspaceMessage(key.id)}; break;
        case Kind::status: messages = QList{deleteStatusDefinitionMessage(key.id)}; break;
        case Kind::schedule: messages = QList{deleteTaskScheduleMessage(key.id)}; break;
        case Kind::document: messages = QList{deleteDocumentMessage(key.id)}; break;
        default: break; // nothing else is deleted through the registry
        }
    } else if (m_context) {
        const auto item = m_items.constFind(key);
        // A row created and then edited on one connection still has a create entry, but its create
        // message has gone out, so the edit is sent as an update.
        const bool create = change == Change::create && !(item != m_items.cend() && item->createWritten);
        switch (key.kind) {
        case Kind::workspace:
            if (const auto *row = m_context->firstWithId<model::Workspace>(key.id))
                messages = QList{create ? createWorkspaceMessage(*row, user) : updateWorkspaceMessage(*row)};
            break;
        case Kind::document:
            if (const auto *row = m_context->firstWithId<model::Document>(key.id))
                messages = QList{create ? createDocumentMessage(*row, user) : updateDocumentMessage(*row)};
            break;
        case Kind::documentView:
            // The entry does not say which flag changed, so both go out with their present values.
            if (const auto *row = m_context->firstWithId<model::Document>(key.id))
                messages = QList{updateDocumentViewMessage(key.id, DocumentViewFlag::isFavorite, row->isFavorite()),
                                 updateDocumentViewMessage(key.id, DocumentViewFlag::isPinned, row->isPinned())};
            break;
        case Kind::workspaceView: break; // kept empty here; nothing to send
        case Kind::status:
            if (const auto *row = m_context->firstWithId<model::StatusDefinition>(key.id))
                messages = QList{create ? createStatusDefinitionMessage(*row) : updateStatusDefinitionMessage(*row)};
            break;
        case Kind::task:
            if (const auto *row = m_context->firstWithId<model::TolvuTask>(key.id))
                messages = QList{create ? createTaskMessage(*row) : updateTaskMessage(*row)};
            break;
        case Kind::schedule:
            if (const auto *row = m_context->firstWithId<model::TaskSchedule>(key.id))
                messages = QList{create ? createTaskScheduleMessage(*row) : updateTaskScheduleMessage(*row)};
            break;
        }
    }
    if (!messages)
        return false;
    bool sent = !messages->isEmpty();
    // transmit stands before sent in the condition, so a failed message does not stop the next
    // one. The entry is marked only if all went through; with no transmit set it stays unsent and
    // is kept.
    for (const QJsonObject &message : std::as_const(*messages))
        sent = (transmit && transmit(message)) && sent;
    if (sent)
        markSent(key.kind, key.id);
    return true;
}

// Sends one entry now, even if it is held or unconfirmed. True means a message was built, not that
// it arrived.
bool RegistryOutbox::sendPending(Kind kind, const QUuid &id)
{
    const Key key{kind, id};
    const auto it = m_items.constFind(key);
    return it != m_items.cend() && resend(key, it->change);
}

// Remembers which revision went out. A later noteChange() raises the revision, and the entry
// counts as unsent again.
void RegistryOutbox::markSent(Kind kind, const QUuid &id)
{
    const auto it = m_items.find(Key{kind, id});
    if (it == m_items.end())
        return;
    it->sentRevision = it->revision;
    if (it->change == Change::create)
        it->createWritten = true;
}

// An empty sentRevision equals no revision, so an entry not sent on this connection gives false.
bool RegistryOutbox::sentAsItStands(Kind kind, const QUuid &id) const
{
    const auto it = m_items.constFind(Key{kind, id});
    return it != m_items.cend() && it->sentRevision == it->revision;
}

// Also true if an older state was sent: with revision 1 sent and revision 2 current, this is true
// and sentAsItStands() is false.
bool RegistryOutbox::sentOnOpenSocket(Kind kind, const QUuid &id) const
{
    const auto it = m_items.constFind(Key{kind, id});
    return it != m_items.cend() && it->sentRevision.has_value();
}

// Turns a pending create into an update once the registry is known to have the row. The revision
// stays, so a ping already under way can still confirm the entry.
void RegistryOutbox::registryHolds(Kind kind, const QUuid &id)
{
    const Key key{kind, id};
    const auto it = m_items.find(key);
    if (it == m_items.end() || it->change != Change::create)
        return;
    it->change = Change::update;
    m_unwritten.insert(key);
    m_endOfTurn.schedule();
}

// To be called for each ping, as pongs are matched by order alone; even an empty snapshot is
// queued to keep the count even. A pong shows that what the socket carried before its ping has
// arrived.
void RegistryOutbox::pingSent()
{
    QHash<Key, quint64> confirms;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it->confirmed && it->sentRevision == it->revision)
            confirms.insert(it.key(), it->revision);
    }
    m_awaitingPongs.append(confirms);
}

void RegistryOutbox::pongReceived()
{
    if (m_awaitingPongs.isEmpty())
        return;
    // The oldest snapshot belongs to this pong. If an entry was at revision 2 at the ping and has
    // since been edited to 3, it stays for a later pong.
    const QHash<Key, quint64> confirms = m_awaitingPongs.takeFirst();
    bool left = false;
    for (auto it = confirms.cbegin(); it != confirms.cend(); ++it) {
        const auto item = m_items.constFind(it.key());
        if (item != m_items.cend() && item->revision == it.value()) {
            forget(it.key());
            left = true;
        }
    }
    if (left)
        m_endOfTurn.schedule();
}

// Pongs for the old socket will not come, and what was sent on it may be lost. The entries count
// as unsent again, and a create goes out as a create once more. The table is unaffected, as it has
// no column for this.
void RegistryOutbox::connectionLost()
{
    m_awaitingPongs.clear();
    for (Item &item : m_items) {
        item.sentRevision.reset();
        item.createWritten = false;
    }
}

// Notes a saved row as unconfirmed, since it is not yet known whether a sender will take it. An
// entry already confirmed stays so.
void RegistryOutbox::capture(const SavedRow &row)
{
    const std::optional<Kind> kind = outboxKindOf(row.schema);
    if (!kind || row.id.isNull())
        return;
    if (row.change == RowChange::removed) {
        // Tasks are never deleted through the registry (they are marked deleted).
        if (*kind != Kind::task)
            noteChange(Key{*kind, row.id}, Change::remove, false);
        return;
    }
    // A row the save only wrote local columns of keeps its entry as it was, so the pong that confirms
    // what was sent still takes it out.
    if (row.change == RowChange::inserted || (row.columns & registryColumns(*kind)))
        noteChange(Key{*kind, row.id}, row.change == RowChange::inserted ? Change::create : Change::update, false);
    constexpr quint32 viewFlags =
        (1u << model::Document::IsFavoriteColumn) | (1u << model::Document::IsPinnedColumn);
    // The flags lie outside the document mask and get an entry of their own. A save that wrote the
    // title and the pinned flag thus makes two entries, document and documentView.
    if (*kind == Kind::document && row.change == RowChange::changed && (row.columns & viewFlags))
        noteChange(Key{Kind::documentView, row.id}, Change::update, false);
}

core::Status RegistryOutbox::writeInTransaction(model::Database &db, const QList<SavedRow> &rows)
{
    m_writing.clear();
    if (!m_userId || !m_attached)
        return {};
    // Each row this save writes may be about to go to a sender; noted in the same transaction, the
    // change survives a crash between the save and the send.
    if (m_applying == 0) {
        for (const SavedRow &row : rows)
            capture(row);
        // One unconfirmed entry is enough to need endTurn(), which drops it if no sender takes it
        // by then.
        for (const Item &item : std::as_const(m_items)) {
            if (!item.confirmed) {
                m_endOfTurn.schedule();
                break;
            }
        }
    }
    // Copied after the capture, so this save's rows are included. m_unwritten itself stays as it
    // is until committed(), and a rolled back save loses nothing.
    m_writing = m_unwritten;
    for (const Key &key : std::as_const(m_writing)) {
        const auto it = m_items.constFind(key);
        const core::Status written =
            it == m_items.cend()
                ? db.exec(u"DELETE FROM \"" + kOutboxTable + u"\" WHERE \"userId\" = ? AND \"kind\" = ? AND \"id\" = ?",
                          {*m_userId, kindName(key.kind), core::uuidText(key.id)})
                : db.exec(u"INSERT OR REPLACE INTO \"" + kOutboxTable
                              + u"\" (\"userId\", \"kind\", \"id\", \"change\", \"sequence\") VALUES (?, ?, ?, ?, ?)",
                          {*m_userId, kindName(key.kind), core::uuidText(key.id), changeName(it->change),
                           qint64(it->sequence)});
        if (!written) {
            // Emptied so that committed() could not strike out keys whose write failed.
            m_writing.clear();
            return written;
        }
    }
    return {};
}

// Must run after the transaction has succeeded. It removes just the keys that transaction wrote.
void RegistryOutbox::committed()
{
    for (const Key &key : std::as_const(m_writing))
        m_unwritten.remove(key);
    m_writing.clear();
}

// Writes the open entries without a model save of its own. If that fails, the keys stay in
// m_unwritten and a later save tries them again.
void RegistryOutbox::store()
{
    if (m_unwritten.isEmpty() || !m_context || !m_attached)
        return;
    if (const core::Status stored = m_context->saveParticipantWrites(); !stored)
        core::Log::write(u"❌ [NativeRegistry] Could not store the outbox: " + stored.error());
}

void RegistryOutbox::endTurn()
{
    // The rows saved this turn that no sender took are not changes for the registry.
    QList<Key> untaken;
    // Collected first, as forget() removes from m_items and must not run during the iteration.
    // store() then deletes their table rows.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (!it->confirmed)
            untaken.append(it.key());
    }
    for (const Key &key : std::as_const(untaken))
        forget(key);
    store();
}

} // namespace tolvu::sync
