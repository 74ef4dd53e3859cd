// An editor screen's surroundings for tests: a store on a temporary file, the document manager,
// autosave, the theme, a signed-in (or not) user, a recording registry, and settings of its own.
#pragma once

#include <editor/editorhostview.h>

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/services.h>
#include <theme/thememanager.h>

#include <QJsonObject>
#include <QList>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace screenfixture {

using namespace tolvu;

class FakeAuth final : public model::AuthManagerInterface
{
public:
    std::optional<QString> userId;
    std::optional<QString> displayName;
    std::optional<QString> currentUserId() const override { return userId; }
    std::optional<QString> currentUserDisplayName() const override { return displayName; }
};

// Records the messages sent on the registry; the typed senders are not used by the editor.
class SendingRegistry final : public model::NativeRegistryServiceInterface
{
public:
    QList<QJsonObject> sent;
    int documentUpdates = 0;
    void createDocument(model::Document *) override {}
    void updateDocument(model::Document *) override { ++documentUpdates; }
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

class FakeCoordinator final : public model::SyncCoordinatorInterface
{
public:
    SendingRegistry registry;
    bool hasRegistry = true;
    model::NativeRegistryServiceInterface *nativeRegistryService() const override
    {
        return hasRegistry ? const_cast<SendingRegistry *>(&registry) : nullptr;
    }
    void documentCreated(model::Document *) override {}
    void documentUpdated(model::Document *d) override { registry.updateDocument(d); }
    void workspaceCreated(model::Workspace *) override {}
    void workspaceUpdated(model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
};

struct Surroundings
{
    QTemporaryDir dir;
    core::Settings settings;
    model::ModelContext context;
    lifecycle::DocumentManager documentManager;
    lifecycle::AutosaveManager autosave;
    theme::ThemeManager theme;
    FakeAuth auth;
    FakeCoordinator coordinator;

    Surroundings()
        : settings(dir.filePath(QStringLiteral("settings.ini"))), theme(&settings)
    {
        core::Settings::setInstance(&settings);
        if (!dir.isValid() || !context.open(dir.filePath(QStringLiteral("store.sqlite"))))
            qFatal("could not open the store");
        documentManager.setModelContext(&context);
        documentManager.setSyncCoordinator(&coordinator);
    }
    ~Surroundings() { core::Settings::setInstance(nullptr); }
    Surroundings(const Surroundings &) = delete;
    Surroundings &operator=(const Surroundings &) = delete;

    model::Document *addDocument(const QString &title, const QString &plainText = {},
                                 const std::optional<QByteArray> &content = std::nullopt)
    {
        auto *document = new model::Document(title, QString(), content, plainText, nullptr);
        document->setWordCount(int(plainText.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
        context.insert(document);
        if (!context.save())
            qFatal("could not save the document");
        return document;
    }

    editor::EditorEnvironment environment() const
    {
        editor::EditorEnvironment env;
        env.documentManager = const_cast<lifecycle::DocumentManager *>(&documentManager);
        env.autosaveManager = const_cast<lifecycle::AutosaveManager *>(&autosave);
        env.themeManager = const_cast<theme::ThemeManager *>(&theme);
        env.authManager = const_cast<FakeAuth *>(&auth);
        return env;
    }
};

} // namespace screenfixture
