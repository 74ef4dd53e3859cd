// A model context on a temporary file with a document manager, a store and recording fakes of the
// neighbouring services, for the sidebar's tests.
#pragma once

#include <core/log.h>
#include <core/settings.h>
#include <lifecycle/documentmanager.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/organization.h>
#include <model/organizationserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <model/synccoordinatorinterface.h>
#include <model/workspace.h>
#include <sidebar/sidebarpreferences.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tolvu::sidebar::testing {

using namespace Qt::StringLiterals;

class FakeAuth final : public model::AuthManagerInterface
{
public:
    std::optional<QString> user;
    model::AuthState state = model::AuthState::unauthenticated;
    std::optional<QString> currentUserId() const override { return user; }
    model::AuthState authState() const override { return state; }
};

// Records every announcement as "<what> <workspace name or document title>".
class FakeCoordinator final : public model::SyncCoordinatorInterface
{
public:
    QStringList events;
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(model::Document *d) override { events.append(u"documentCreated "_s + d->title()); }
    void documentUpdated(model::Document *d) override { events.append(u"documentUpdated "_s + d->title()); }
    void workspaceCreated(model::Workspace *w) override { events.append(u"workspaceCreated "_s + w->name()); }
    void workspaceUpdated(model::Workspace *w) override { events.append(u"workspaceUpdated "_s + w->name()); }
    void workspaceDeleted(const QUuid &) override { events.append(u"workspaceDeleted"_s); }
};

// Answers held until the test completes them, as the server would later.
class FakeSharing final : public model::SharingServiceInterface
{
public:
    QList<model::PendingInvitation> pending;
    QStringList calls;
    QList<std::pair<model::PendingInvitation, model::ServiceCompletion>> waiting;

    void notifyChildAdded(const QUuid &, const QString &, const QUuid &) override {}
    void notifyChildRemoved(const QUuid &, const QUuid &) override {}
    QList<model::PendingInvitation> pendingInvitations() const override { return pending; }
    void acceptInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override
    {
        calls.append(u"accept "_s + invitation.id);
        waiting.append({invitation, std::move(done)});
    }
    void declineInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override
    {
        calls.append(u"decline "_s + invitation.id);
        waiting.append({invitation, std::move(done)});
    }
    // Completes the oldest answer; success removes the invitation first, as the service does.
    void complete(const core::Status &status, QStringList *order = nullptr)
    {
        auto [invitation, done] = waiting.takeFirst();
        if (status) {
            pending.removeIf([&invitation](const model::PendingInvitation &p) { return p.id == invitation.id; });
        }
        if (order)
            order->append(u"answered"_s);
        done(status);
    }
};

class FakeOrganizations final : public model::OrganizationServiceInterface
{
public:
    QList<model::Organization *> teams;
    QStringList *calls = nullptr;
    QList<model::Organization *> organizations() const override { return teams; }
    void fetchOrganizations(std::function<void()> done) override
    {
        if (calls)
            calls->append(u"fetchOrganizations"_s);
        done();
    }
};

class SidebarFixture final
{
public:
    SidebarFixture()
    {
        if (!dir.isValid() || !context.open(dir.filePath(u"store.sqlite"_s)).ok())
            qFatal("cannot open the test store");
        settings = std::make_unique<core::Settings>(dir.filePath(u"settings.ini"_s));
        preferences = std::make_unique<SidebarPreferences>(settings.get());
        manager.setModelContext(&context);
        manager.setAuthManager(&auth);
        manager.setSyncCoordinator(&coordinator);
        store.setModelContext(&context);
    }

    void signIn(const QString &user = u"me"_s)
    {
        auth.user = user;
        auth.state = model::AuthState::authenticated;
        // Sign-in stays unresolved for the store, which then lists everything unfiltered.
        store.setCurrentUserId(user);
    }

    model::Workspace *workspace(const QString &name, int sortOrder, model::Workspace *parent = nullptr,
                                const QString &icon = u"folder"_s, const QString &color = u"systemBlue"_s)
    {
        auto *w = new model::Workspace(name, icon, color, parent);
        w->setSortOrder(sortOrder);
        w->setOwnerId(auth.user);
        context.insert(w);
        return w;
    }

    model::Document *document(const QString &title, model::Workspace *workspace = nullptr,
                              const std::optional<QByteArray> &content = std::nullopt)
    {
        auto *d = new model::Document(title, QString(), content, QString(), workspace);
        d->setOwnerId(auth.user);
        context.insert(d);
        return d;
    }

    void refresh()
    {
        if (!context.save().ok())
            qFatal("cannot save the test store");
        store.refresh();
        coordinator.events.clear();
    }

    QTemporaryDir dir;
    core::LogCapture log;
    model::ModelContext context;
    model::DocumentStore store;
    lifecycle::DocumentManager manager;
    FakeAuth auth;
    FakeCoordinator coordinator;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<SidebarPreferences> preferences;
};

} // namespace tolvu::sidebar::testing
