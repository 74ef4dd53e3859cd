// A store of its own for a test: the store file and settings in a temporary folder, and fakes of the
// sign-in, the registry and the sync coordinator that record what they are told.
#pragma once

#include <core/settings.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/synccoordinatorinterface.h>

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>

namespace tolvu::testsupport {

// The store file and the settings (an INI file) in one temporary folder; the settings are the
// process's settings while the store lives.
class TemporaryStore
{
public:
    TemporaryStore() : settings(dir.filePath(QStringLiteral("settings.ini")))
    {
        core::Settings::setInstance(&settings);
        if (!dir.isValid())
            qFatal("no temporary folder for the store");
        const core::Status opened = context.open(storePath());
        if (!opened)
            qFatal("store: %s", qPrintable(opened.error()));
    }
    ~TemporaryStore() { core::Settings::setInstance(nullptr); }
    TemporaryStore(const TemporaryStore &) = delete;
    TemporaryStore &operator=(const TemporaryStore &) = delete;

    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    QTemporaryDir dir;
    core::Settings settings;
    model::ModelContext context;
};

// Signed in as userId (signed out while it is empty).
class FakeAuth final : public model::AuthManagerInterface
{
public:
    std::optional<QString> userId;
    std::optional<QString> displayName;
    std::optional<QString> currentUserId() const override { return userId; }
    std::optional<QString> currentUserDisplayName() const override { return displayName; }
};

// Keeps every message sent; the typed senders do nothing.
class RecordingRegistry final : public model::NativeRegistryServiceInterface
{
public:
    QList<QJsonObject> sent;
    void createDocument(model::Document *) override {}
    void updateDocument(model::Document *) override {}
    void createWorkspace(model::Workspace *) override {}
    void updateWorkspace(model::Workspace *) override {}
    void deleteWorkspace(const QUuid &) override {}
    void createTask(model::TolvuTask *) override {}
    void updateTask(model::TolvuTask *) override {}
    void createStatusDefinition(model::StatusDefinition *) override {}
    void updateStatusDefinition(model::StatusDefinition *) override {}
    void deleteStatusDefinition(const QUuid &) override {}
    void send(const QJsonObject &message) override { sent.append(message); }
};

// Hands out registry (none while it is null) and notes the id of every updated document.
class RecordingCoordinator final : public model::SyncCoordinatorInterface
{
public:
    RecordingRegistry *registry = nullptr;
    QList<QUuid> updated;
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return registry; }
    void documentCreated(model::Document *) override {}
    void documentUpdated(model::Document *document) override { updated.append(document->id()); }
    void workspaceCreated(model::Workspace *) override {}
    void workspaceUpdated(model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
};

} // namespace tolvu::testsupport
