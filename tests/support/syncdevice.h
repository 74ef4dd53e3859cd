// One person's device against the test backend, wired as the application wires it: a store file, the
// document manager, the stores, autosave and the synchronisation coordinator with its server clients;
// and the rows the tests seed on the server.
#pragma once

#include <account/tokensource.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/authmanagerinterface.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <sharing/organizationservice.h>
#include <sharing/sharingservice.h>
#include <sync/synccoordinator.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tolvu::testsupport {

// Signed in for good; tokens are answered on the next turn of the event loop.
class SignedIn final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    QString userId;
    QString email;
    QString token;
    std::optional<QString> currentUserId() const override { return userId; }
    std::optional<QString> currentUserEmail() const override { return email; }
    model::AuthState authState() const override { return model::AuthState::authenticated; }
    void getToken(QObject *context, TokenCallback done) override
    {
        QMetaObject::invokeMethod(
            context, [done, token = token] { done(token); }, Qt::QueuedConnection);
    }
};

struct SyncDevice
{
    SignedIn auth;
    QTemporaryDir dir;
    model::ModelContext context;
    model::DocumentStore documents;
    model::TaskStore tasks;
    lifecycle::DocumentManager manager;
    lifecycle::AutosaveManager autosave;
    std::unique_ptr<sync::SyncCoordinator> coordinator;

    SyncDevice() = default;
    SyncDevice(const SyncDevice &) = delete;
    SyncDevice &operator=(const SyncDevice &) = delete;
    virtual ~SyncDevice() { coordinator.reset(); }

    // Opens the store and wires the device as the person; the coordinator is not connected yet.
    bool wire(const QString &userId, const QString &email, const QString &token)
    {
        auth.userId = userId;
        auth.email = email;
        auth.token = token;
        if (!dir.isValid() || !context.open(dir.filePath(QStringLiteral("store.sqlite"))))
            return false;
        manager.setModelContext(&context);
        manager.setAuthManager(&auth);
        documents.setModelContext(&context);
        tasks.setModelContext(&context);
        autosave.configure(&manager, nullptr);
        coordinator = std::make_unique<sync::SyncCoordinator>(&auth, &auth);
        coordinator->configure(&manager, &context, &documents, &tasks);
        manager.setSyncCoordinator(coordinator.get());
        manager.setSharingService(coordinator->sharing());
        coordinator->registry()->setDocumentManager(&manager);
        return true;
    }

    // Wired and connecting.
    bool start(const QString &userId, const QString &email, const QString &token)
    {
        if (!wire(userId, email, token))
            return false;
        coordinator->connect();
        return true;
    }

    sync::NativeRegistryService *registry() const { return coordinator->registry(); }
    sharing::OrganizationService *teams() const { return coordinator->teamService(); }
    bool connected() const
    {
        return registry()->connectionStatus().kind() == sync::NativeRegistryConnectionStatus::Kind::connected;
    }
};

// A workspace row as the server holds it.
inline QJsonObject workspaceRow(const QString &id, const QString &name, const QString &ownerId,
                                const QString &ownerType)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("icon"), QStringLiteral("folder")},
            {QStringLiteral("color"), QStringLiteral("systemBlue")},
            {QStringLiteral("parentId"), QJsonValue::Null},
            {QStringLiteral("ownerId"), ownerId},
            {QStringLiteral("ownerType"), ownerType},
            {QStringLiteral("sortOrder"), 0},
            {QStringLiteral("createdAt"), 1.7e12},
            {QStringLiteral("updatedAt"), 1.7e12}};
}

// A document row as the server holds it; an empty workspace id is a document outside any workspace.
inline QJsonObject documentRow(const QString &id, const QString &title, const QString &workspaceId,
                               const QString &ownerId, const QString &ownerType)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("description"), QStringLiteral("")},
            {QStringLiteral("workspaceId"),
             workspaceId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(workspaceId)},
            {QStringLiteral("ownerId"), ownerId},
            {QStringLiteral("ownerType"), ownerType},
            {QStringLiteral("createdAt"), 1.7e12},
            {QStringLiteral("updatedAt"), 1.7e12},
            {QStringLiteral("isTrashed"), false},
            {QStringLiteral("trashedAt"), QJsonValue::Null}};
}

} // namespace tolvu::testsupport
