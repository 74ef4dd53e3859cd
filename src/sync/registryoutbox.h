// The changes made here that the registry has not yet confirmed: one entry per row, kept in a table of
// its own in the store file, so that nothing made offline or sent into a dropping socket is lost.
#pragma once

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

class RegistryOutbox final : public QObject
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

    explicit RegistryOutbox(QObject *parent = nullptr);
    ~RegistryOutbox() override;

    // The store whose file holds the entries; reads the entries of the current user from it.
    void setModelContext(model::ModelContext *context);
    // The registry's user the entries are kept for; the entries of another user stay in the file.
    void setUserId(const std::optional<QString> &userId);

    // Notes a change given to a sender. Committed with the save that made the change (or at once when
    // that save is already done). A create or update after a pending delete of the same row keeps the
    // delete; a delete replaces any pending create or update.
    void record(Kind kind, const QUuid &id, Change change);
    // The pending change of a row, if any.
    std::optional<Change> pendingChange(Kind kind, const QUuid &id) const;
    // Forgets the entry of a row (a registry record replaced the local change, or the row is gone).
    void discard(Kind kind, const QUuid &id);
    // Every pending entry, in the order they go out again.
    QList<Entry> pendingEntries() const;

    // Sends every pending entry again, built from the rows as they are now: workspaces parents first,
    // documents, views, statuses, tasks, schedules, deletes. Call after a full state is saved and
    // before onFullStateSynced. An entry whose row is gone locally is dropped.
    void resendAll();

    // A "ping" went out: the entries sent before it leave when its "pong" arrives (pongReceived),
    // unless their row changed since.
    void pingSent();
    void pongReceived();

    // How a message goes out (set by the registry service).
    std::function<void(const QJsonObject &message)> sendMessage;

private:
    QPointer<model::ModelContext> m_context;
    std::optional<QString> m_userId;
    QList<Entry> m_entries;
};

} // namespace tolvu::sync
