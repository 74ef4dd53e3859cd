// Shared by the shell's tests: a private home for the store and settings, and fakes of the
// authentication manager and the synchronisation coordinator.
#pragma once

#include <core/log.h>
#include <core/settings.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <model/authmanagerinterface.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <model/synccoordinatorinterface.h>

#include <QTemporaryDir>
#include <memory>

namespace shelltest {

// Points HOME and the XDG folders at a temporary folder and installs settings of its own, so the
// user's store and preferences are never touched.
class PrivateHome final
{
public:
    PrivateHome()
    {
        const QString root = m_dir.path();
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        m_settings = std::make_unique<tolvu::core::Settings>(root + QStringLiteral("/settings.ini"));
        m_previous = tolvu::core::Settings::instance();
        tolvu::core::Settings::setInstance(m_settings.get());
    }
    ~PrivateHome() { tolvu::core::Settings::setInstance(m_previous); }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString storePath() const { return m_dir.path() + QStringLiteral("/Tolvu.store"); }
    tolvu::core::Settings *settings() const { return m_settings.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<tolvu::core::Settings> m_settings;
    tolvu::core::Settings *m_previous = nullptr;
};

class FakeAuth final : public tolvu::model::AuthManagerInterface
{
public:
    std::optional<QString> user;
    std::optional<QString> currentUserId() const override { return user; }
};

class FakeSharing final : public tolvu::model::SharingServiceInterface
{
public:
    void notifyChildAdded(const QUuid &, const QString &, const QUuid &) override {}
    void notifyChildRemoved(const QUuid &, const QUuid &) override {}
};

// Writes its calls to the log so that they interleave with the real objects' lines.
class FakeCoordinator final : public tolvu::model::SyncCoordinatorInterface,
                              public tolvu::lifecycle::SyncCoordinatorSetup
{
public:
    FakeSharing sharing;
    int connects = 0;
    tolvu::lifecycle::DocumentManager *configuredDocumentManager = nullptr;
    tolvu::model::ModelContext *configuredContext = nullptr;
    tolvu::model::DocumentStore *configuredDocumentStore = nullptr;
    tolvu::model::TaskStore *configuredTaskStore = nullptr;

    tolvu::model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(tolvu::model::Document *) override {}
    void documentUpdated(tolvu::model::Document *) override {}
    void workspaceCreated(tolvu::model::Workspace *) override {}
    void workspaceUpdated(tolvu::model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
    void configure(tolvu::lifecycle::DocumentManager *documentManager, tolvu::model::ModelContext *context,
                   tolvu::model::DocumentStore *documentStore, tolvu::model::TaskStore *taskStore) override
    {
        configuredDocumentManager = documentManager;
        configuredContext = context;
        configuredDocumentStore = documentStore;
        configuredTaskStore = taskStore;
        tolvu::core::Log::write(QStringLiteral("[fake] coordinator configured"));
    }
    void connect() override
    {
        ++connects;
        tolvu::core::Log::write(QStringLiteral("[fake] coordinator connect"));
    }
    tolvu::model::SharingServiceInterface *sharingService() const override
    {
        return const_cast<FakeSharing *>(&sharing);
    }
};

} // namespace shelltest
