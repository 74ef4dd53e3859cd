// The changes made here that the registry has not yet confirmed: one entry per row, kept in a table of
// its own in the store file, so that nothing made offline or sent into a dropping socket is lost.
#pragma once

#include <core/onceperturn.h>
#include <model/saveparticipant.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {
class ModelContext;
}

namespace tolvu::sync {

class RegistryOutbox final : public QObject, public model::SaveParticipant
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegistryOutbox)

public:
    // The id of an entry is the row's own id; for documentView and workspaceView it is the id of the
    // document or workspace the view flags belong to.
    enum class Kind { workspace, document, documentView, workspaceView, status, task, schedule };
    enum class Change { create, update, remove };

    struct Entry
    {
        Kind kind = Kind::document;
        QUuid id;
        Change change = Change::update;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // While one is alive, the rows a save writes are changes that came from the registry, not ours.
    class ApplyingRecords final
    {
    public:
        explicit ApplyingRecords(RegistryOutbox *outbox);
        ~ApplyingRecords();
        Q_DISABLE_COPY_MOVE(ApplyingRecords)

    private:
        QPointer<RegistryOutbox> m_outbox;
    };

    // While one is alive, noted changes are stored together when it ends, not one write each.
    class Batch final
    {
    public:
        explicit Batch(RegistryOutbox *outbox);
        ~Batch();
        Q_DISABLE_COPY_MOVE(Batch)

    private:
        QPointer<RegistryOutbox> m_outbox;
    };

    explicit RegistryOutbox(QObject *parent = nullptr);
    ~RegistryOutbox() override;

    // The store whose file holds the entries; its saves carry the entries' writes.
    void setModelContext(model::ModelContext *context);
    // The registry's user the entries are kept for; the entries of another user stay in the file.
    void setUserId(const std::optional<QString> &userId);
    std::optional<QString> userId() const { return m_userId; }

    // Notes a change given to a sender. Stored with the save that made the change: the save that
    // follows, or the one just done (which already holds it), else at once. A later change of the
    // same row replaces the entry, except that an update keeps a pending create.
    void record(Kind kind, const QUuid &id, Change change);
    // The pending change of a row, if any.
    std::optional<Change> pendingChange(Kind kind, const QUuid &id) const;
    // Whether the row's pending create has been written on the open socket.
    bool createWritten(Kind kind, const QUuid &id) const;
    // Forgets the entry of a row (a registry record replaced the local change, or the row is gone), and
    // its hold: a create never sent has nothing left to wait for.
    void discard(Kind kind, const QUuid &id);
    // Every pending entry, in the order they go out again.
    QList<Entry> pendingEntries() const;

    // Sends every pending entry again, built from the rows as they are now: workspaces parents first,
    // documents, views, statuses, tasks, schedules, deletes. Call after a full state is saved and
    // before onFullStateSynced. An entry whose row is gone locally is dropped; one the open socket
    // already carried as it stands, and a held one, are left as they are.
    void resendAll();

    // A new row whose create waits (a workspace whose name is still being typed): its changes are
    // noted but neither sent nor sent again until it is released. Forgotten with the user or context.
    void hold(Kind kind, const QUuid &id);
    // Ends the hold; whether the row was held.
    bool release(Kind kind, const QUuid &id);
    bool isHeld(Kind kind, const QUuid &id) const { return m_held.contains(Key{kind, id}); }
    bool holdsAny() const { return !m_held.isEmpty(); }

    // Sends the pending entry of a row now, built from the row as it is; false when the row is gone. A
    // create already written on the open socket goes in the update form.
    bool sendPending(Kind kind, const QUuid &id);
    // The entry's change went out on an open socket.
    void markSent(Kind kind, const QUuid &id);
    // Whether the open socket carried the entry's latest change; any change of it.
    bool sentAsItStands(Kind kind, const QUuid &id) const;
    bool sentOnOpenSocket(Kind kind, const QUuid &id) const;
    // The registry's full state holds the row: a pending create of it is an update from now on.
    void registryHolds(Kind kind, const QUuid &id);
    // A "ping" went out: the entries sent before it leave when its "pong" arrives (pongReceived),
    // unless their row changed since.
    void pingSent();
    void pongReceived();
    // The socket is gone: the pongs still awaited will not come.
    void connectionLost();

    // Hands a message to an open socket; false when there is none. Set by the registry service.
    std::function<bool(const QJsonObject &message)> transmit;

    // model::SaveParticipant
    core::Status attach(model::Database &db) override;
    bool hasWrites() const override { return !m_unwritten.isEmpty(); }
    bool takesRows() const override { return m_userId && m_attached; }
    core::Status writeInTransaction(model::Database &db, const QList<SavedRow> &rows) override;
    void committed() override;

private:
    struct Key
    {
        Kind kind;
        QUuid id;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, int(key.kind), key.id); }
    };
    struct Item
    {
        Change change = Change::update;
        quint64 sequence = 0;
        quint64 revision = 0;
        // Given to a sender (or read from the file); a row a save wrote that no sender took yet is not.
        bool confirmed = false;
        std::optional<quint64> sentRevision;
        // The create went out on the open socket; what follows it there is an update.
        bool createWritten = false;
    };

    Item &noteChange(const Key &key, Change change, bool confirmed);
    void capture(const SavedRow &row);
    void forget(const Key &key);
    core::Status load(model::Database &db);
    void store();
    void endTurn();
    QList<Key> resendOrder() const;
    bool resend(const Key &key, Change change);

    QPointer<model::ModelContext> m_context;
    std::optional<QString> m_userId;
    QHash<Key, Item> m_items;
    QSet<Key> m_unwritten;   // differ from the file: present ones are stored, absent ones deleted
    QSet<Key> m_writing;     // written by the transaction under way
    QSet<Key> m_held;        // creates that wait (hold)
    QList<QHash<Key, quint64>> m_awaitingPongs; // per ping sent, the revisions it confirms
    quint64 m_sequence = 0;
    int m_applying = 0;
    int m_batching = 0;
    bool m_attached = false;
    core::OncePerTurn m_endOfTurn{this, [this] { endTurn(); }};
};

} // namespace tolvu::sync
