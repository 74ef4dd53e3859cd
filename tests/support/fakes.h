// One recording fake per service interface: every call is recorded with its arguments, succeeds,
// does nothing and returns an empty value unless the test sets an answer.
#pragma once

#include <core/result.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/organizationserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>

namespace tolvu::testsupport {

// One call to a fake: the member's name and its arguments. A model object is recorded as its id and
// held weakly in `object`, so that a hook can read it as it stands at the call.
struct Call
{
    QString name;
    QVariantList arguments;
    tolvu::model::ModelPointer<tolvu::model::ModelObject> object;

    // The object the call names as a T; null when it names none, another kind or a deleted one.
    template <typename T> T *objectAs() const { return dynamic_cast<T *>(object.data()); }
};

// The record shared by the fakes. Const members record too: a getter is a call like any other.
class Recorder
{
public:
    // Runs at each call, after it is recorded and before the fake answers.
    std::function<void(const Call &)> onCall;

    const QList<Call> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // The names of the calls in call order; only those named in `only` when it is not empty.
    QStringList names(const QStringList &only = {}) const
    {
        QStringList out;
        for (const Call &call : m_calls) {
            if (only.isEmpty() || only.contains(call.name))
                out.append(call.name);
        }
        return out;
    }

    int count(const QString &name) const
    {
        int n = 0;
        for (const Call &call : m_calls)
            n += call.name == name ? 1 : 0;
        return n;
    }

    // The argument at `index` of every call with that name, in call order.
    template <typename T>
    QList<T> argumentsOf(const QString &name, qsizetype index = 0) const
    {
        QList<T> out;
        for (const Call &call : m_calls) {
            if (call.name == name)
                out.append(call.arguments.value(index).template value<T>());
        }
        return out;
    }

protected:
    Recorder() = default;
    ~Recorder() = default;
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    void record(const char *name, QVariantList arguments = {},
                tolvu::model::ModelObject *object = nullptr) const
    {
        m_calls.append(Call{QString::fromLatin1(name), std::move(arguments), object});
        if (onCall)
            onCall(m_calls.constLast());
    }
    // A model object as its id, keeping the object itself on the call.
    template <typename T>
    void recordObject(const char *name, T *object) const
    {
        record(name, {object ? QVariant::fromValue(object->id()) : QVariant()}, object);
    }

private:
    mutable QList<Call> m_calls;
};

// Signed in as userId (signed out while it is empty).
class FakeAuth final : public model::AuthManagerInterface, public Recorder
{
public:
    std::optional<QString> userId;
    std::optional<QString> displayName;
    // None: the interface's own rule (signed in exactly while there is a user id).
    std::optional<model::AuthState> state;

    std::optional<QString> currentUserId() const override
    {
        record("currentUserId");
        return userId;
    }
    std::optional<QString> currentUserDisplayName() const override
    {
        record("currentUserDisplayName");
        return displayName;
    }
    model::AuthState authState() const override
    {
        record("authState");
        return state ? *state : AuthManagerInterface::authState();
    }
};

// Records every sender; `send` records the message itself.
class FakeRegistry final : public model::NativeRegistryServiceInterface, public Recorder
{
public:
    void createDocument(model::Document *document) override { recordObject("createDocument", document); }
    void updateDocument(model::Document *document) override { recordObject("updateDocument", document); }
    void deleteDocument(const QUuid &documentId) override { record("deleteDocument", {documentId}); }
    void createWorkspace(model::Workspace *workspace) override { recordObject("createWorkspace", workspace); }
    void updateWorkspace(model::Workspace *workspace) override { recordObject("updateWorkspace", workspace); }
    void deleteWorkspace(const QUuid &workspaceId) override { record("deleteWorkspace", {workspaceId}); }
    void createTask(model::TolvuTask *task) override { recordObject("createTask", task); }
    void updateTask(model::TolvuTask *task) override { recordObject("updateTask", task); }
    void createStatusDefinition(model::StatusDefinition *status) override
    {
        recordObject("createStatusDefinition", status);
    }
    void updateStatusDefinition(model::StatusDefinition *status) override
    {
        recordObject("updateStatusDefinition", status);
    }
    void deleteStatusDefinition(const QUuid &statusId) override { record("deleteStatusDefinition", {statusId}); }
    void createTaskSchedule(model::TaskSchedule *schedule) override { recordObject("createTaskSchedule", schedule); }
    void updateTaskSchedule(model::TaskSchedule *schedule) override { recordObject("updateTaskSchedule", schedule); }
    void deleteTaskSchedule(const QUuid &scheduleId) override { record("deleteTaskSchedule", {scheduleId}); }
    // Recorded as the message the registry client sends for it.
    void updateDocumentView(const QUuid &documentId, model::DocumentViewFlag flag, bool value) override
    {
        const QString flagName = flag == model::DocumentViewFlag::isFavorite ? QStringLiteral("isFavorite")
                                                                              : QStringLiteral("isPinned");
        record("send", {QJsonObject{
                           {QStringLiteral("type"), QStringLiteral("updateDocumentView")},
                           {QStringLiteral("view"), QJsonObject{{QStringLiteral("documentId"),
                                                                 documentId.toString(QUuid::WithoutBraces).toUpper()},
                                                                {flagName, value}}},
                       }});
    }
    void send(const QJsonObject &message) override { record("send", {message}); }
    void holdWorkspaceCreate(const QUuid &workspaceId) override { record("holdWorkspaceCreate", {workspaceId}); }
    void releaseWorkspaceCreate(const QUuid &workspaceId) override
    {
        record("releaseWorkspaceCreate", {workspaceId});
    }

    // Every message sent, in order.
    QList<QJsonObject> sent() const { return argumentsOf<QJsonObject>(QStringLiteral("send")); }
};

// Hands out `registry` and `sharing` (none while null) and keeps what `configure` gave it.
class FakeCoordinator final : public model::SyncCoordinatorInterface,
                              public lifecycle::SyncCoordinatorSetup,
                              public Recorder
{
public:
    model::NativeRegistryServiceInterface *registry = nullptr;
    model::SharingServiceInterface *sharing = nullptr;
    lifecycle::DocumentManager *configuredDocumentManager = nullptr;
    model::ModelContext *configuredContext = nullptr;
    model::DocumentStore *configuredDocumentStore = nullptr;
    model::TaskStore *configuredTaskStore = nullptr;

    model::NativeRegistryServiceInterface *nativeRegistryService() const override
    {
        record("nativeRegistryService");
        return registry;
    }
    void documentCreated(model::Document *document) override { recordObject("documentCreated", document); }
    void documentUpdated(model::Document *document) override { recordObject("documentUpdated", document); }
    void documentDeletedPermanently(const QUuid &documentId) override
    {
        record("documentDeletedPermanently", {documentId});
    }
    void workspaceCreated(model::Workspace *workspace) override { recordObject("workspaceCreated", workspace); }
    void workspaceUpdated(model::Workspace *workspace) override { recordObject("workspaceUpdated", workspace); }
    void workspaceDeleted(const QUuid &workspaceId) override { record("workspaceDeleted", {workspaceId}); }
    void configure(lifecycle::DocumentManager *documentManager, model::ModelContext *context,
                   model::DocumentStore *documentStore, model::TaskStore *taskStore) override
    {
        configuredDocumentManager = documentManager;
        configuredContext = context;
        configuredDocumentStore = documentStore;
        configuredTaskStore = taskStore;
        record("configure", {QVariant::fromValue<void *>(documentManager), QVariant::fromValue<void *>(context),
                             QVariant::fromValue<void *>(documentStore), QVariant::fromValue<void *>(taskStore)});
    }
    void connect() override { record("connect"); }
    model::SharingServiceInterface *sharingService() const override
    {
        record("sharingService");
        return sharing;
    }
};

// Lists `pending`; answers succeed at once, unless `holdAnswers` keeps them until complete().
class FakeSharing final : public model::SharingServiceInterface, public Recorder
{
public:
    QList<model::PendingInvitation> pending;
    bool holdAnswers = false;
    // The answers held, oldest first.
    QList<std::pair<model::PendingInvitation, model::ServiceCompletion>> waiting;

    QList<model::PendingInvitation> pendingInvitations() const override
    {
        record("pendingInvitations");
        return pending;
    }
    void acceptInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override
    {
        record("acceptInvitation", {invitation.id});
        answer(invitation, std::move(done));
    }
    void declineInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override
    {
        record("declineInvitation", {invitation.id});
        answer(invitation, std::move(done));
    }
    void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) override
    {
        record("notifyChildAdded", {documentId, title, workspaceId});
    }
    void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) override
    {
        record("notifyChildRemoved", {documentId, workspaceId});
    }

    // Completes the oldest held answer; success removes the invitation first, as the service does.
    void complete(const core::Status &status)
    {
        auto [invitation, done] = waiting.takeFirst();
        finish(invitation, status, done);
    }

private:
    void answer(const model::PendingInvitation &invitation, model::ServiceCompletion done)
    {
        if (holdAnswers)
            waiting.append({invitation, std::move(done)});
        else
            finish(invitation, core::Status(), done);
    }
    void finish(const model::PendingInvitation &invitation, const core::Status &status,
                const model::ServiceCompletion &done)
    {
        if (status)
            pending.removeIf([&invitation](const model::PendingInvitation &p) { return p.id == invitation.id; });
        done(status);
    }
};

// Lists `teams`; a fetch completes at once.
class FakeOrganizations final : public model::OrganizationServiceInterface, public Recorder
{
public:
    QList<model::Organization *> teams;

    QList<model::Organization *> organizations() const override
    {
        record("organizations");
        return teams;
    }
    void fetchOrganizations(std::function<void()> done) override
    {
        record("fetchOrganizations");
        done();
    }
};

} // namespace tolvu::testsupport
