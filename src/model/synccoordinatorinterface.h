// What the stores, the document manager and the views use of synchronisation; implemented by the sync
// module.
#pragma once

#include <model/nativeregistryserviceinterface.h>
#include <model/organizationserviceinterface.h>
#include <model/sharingserviceinterface.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {

class Document;
class Workspace;
class TolvuTask;
class StatusDefinition;
class TaskSchedule;

// The rows a restore from a backup wrote, saved, to be sent as the user's own changes.
struct RestoredRows
{
    QList<Workspace *> workspaces; // parents before their children
    QList<Document *> documents;
    QList<StatusDefinition *> statuses;
    QList<TolvuTask *> tasks;
    QList<TaskSchedule *> schedules;
    QSet<QUuid> inserted; // ids of the rows the restore made; the others were updated
};

// What the sync status shows of the registry client.
struct RegistrySyncStatus
{
    bool isConnected = false;
    // When the last full state was applied; none before the first.
    std::optional<QDateTime> lastSyncDate;
};

// The coordinator's announcements; owned by the coordinator.
class SyncCoordinatorSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncCoordinatorSignals)

public:
    using QObject::QObject;

signals:
    // What registrySyncStatus() answers, or the sign-in state, may have changed.
    void syncStatusChanged();
    // A sign-in, a sign-out or a change of user was seen (none: nobody is signed in).
    void userDidChange(const std::optional<QString> &userId);
    // The server refused a change of the user's and it was undone here; the text says so.
    void changeRefused(const QString &text);
    // The user may no longer see these documents (access ended, or they were deleted): every page of one
    // leaves its room; their rows leave the store right after. The notice is for the window; empty when
    // there is nothing to tell.
    void accessEnded(const QList<QUuid> &documentIds, const QString &notice);
};

class SyncCoordinatorInterface
{
public:
    virtual ~SyncCoordinatorInterface() = default;
    // Absent until the coordinator has created its client; read afresh for every push.
    virtual NativeRegistryServiceInterface *nativeRegistryService() const = 0;
    virtual void documentCreated(Document *document) = 0;
    virtual void documentUpdated(Document *document) = 0;
    // A document left the store for good (deleted from the trash, the trash emptied or purged).
    virtual void documentDeletedPermanently(const QUuid &documentId) = 0;
    virtual void workspaceCreated(Workspace *workspace) = 0;
    virtual void workspaceUpdated(Workspace *workspace) = 0;
    virtual void workspaceDeleted(const QUuid &workspaceId) = 0;
    // Sends every restored row as a create or update, each kept until the registry confirms it.
    virtual void sendRestoredRows(const RestoredRows &rows) { Q_UNUSED(rows) }
    // Does nothing while nobody is signed in.
    virtual void connect() {}
    // The coordinator's own sharing service; none until it has made one.
    virtual SharingServiceInterface *sharingService() const { return nullptr; }
    // The coordinator's own team service; none until it has made one.
    virtual OrganizationServiceInterface *organizationService() const { return nullptr; }
    // The registry client's connection and last sync; none while there is no client.
    virtual std::optional<RegistrySyncStatus> registrySyncStatus() const { return std::nullopt; }
    // None when the coordinator announces nothing.
    virtual SyncCoordinatorSignals *coordinatorSignals() const { return nullptr; }
};

} // namespace tolvu::model
