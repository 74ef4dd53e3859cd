// A model context on a temporary file with a document manager, a store and the recording fakes of
// the neighbouring services, for the sidebar's tests.
#pragma once

#include "../support/storefixture.h"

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

using testsupport::Call;
using testsupport::FakeAuth;
using testsupport::FakeCoordinator;
using testsupport::FakeOrganizations;
using testsupport::FakeSharing;

// Puts a real model context on a store file in a temporary directory, and hangs a document
// manager, a document store and fakes for sign-in and sync on it. A test calls signIn() before it
// builds items, because workspace() and document() stamp the owner from auth.userId as it stands
// at that moment. refresh() then ends the setup: it saves, reloads the store and empties events,
// so that what is recorded afterwards comes from the action under test.
class SidebarFixture final
{
public:
    SidebarFixture()
    {
        // A constructor has no return value to report with and QVERIFY belongs in a test function,
        // so a store that fails to open ends the run through qFatal.
        if (!dir.isValid() || !context.open(dir.filePath(u"store.sqlite"_s)).ok())
            qFatal("cannot open the test store");
        settings = std::make_unique<core::Settings>(dir.filePath(u"settings.ini"_s));
        preferences = std::make_unique<SidebarPreferences>(settings.get());
        auth.state = model::AuthState::unauthenticated;
        // The callback holds this, so it is tied to the address of this fixture.
        coordinator.onCall = [this](const Call &call) { recordEvent(call); };
        manager.setModelContext(&context);
        manager.setAuthManager(&auth);
        manager.setSyncCoordinator(&coordinator);
        store.setModelContext(&context);
    }

    void signIn(const QString &user = u"me"_s)
    {
        auth.userId = user;
        auth.state = model::AuthState::authenticated;
        // Sign-in stays unresolved for the store, which then lists everything unfiltered.
        store.setCurrentUserId(user);
    }

    model::Workspace *workspace(const QString &name, int sortOrder, model::Workspace *parent = nullptr,
                                const QString &icon = u"folder"_s, const QString &color = u"systemBlue"_s)
    {
        // Nothing in the fixture deletes the new object; it is handed to the context by insert().
        // A null parent makes a root workspace.
        auto *w = new model::Workspace(name, icon, color, parent);
        w->setSortOrder(sortOrder);
        w->setOwnerId(auth.userId);
        context.insert(w);
        return w;
    }

    model::Document *document(const QString &title, model::Workspace *workspace = nullptr,
                              const std::optional<QByteArray> &content = std::nullopt)
    {
        auto *d = new model::Document(title, QString(), content, QString(), workspace);
        d->setOwnerId(auth.userId);
        context.insert(d);
        return d;
    }

    void refresh()
    {
        // Saving comes before the store's reload, and events is cleared last so that nothing
        // announced during setup or reload is left in it.
        if (!context.save().ok())
            qFatal("cannot save the test store");
        store.refresh();
        events.clear();
    }

    // The coordinator's announcements as "<what> <workspace name or document title>"; a deletion
    // names nothing.
    void recordEvent(const Call &call)
    {
        // The object decides the text: an updated document titled Plan gives "documentUpdated
        // Plan". A call that carries neither kind of object and is not workspaceDeleted leaves no
        // entry.
        if (const auto *document = call.objectAs<model::Document>())
            events.append(call.name + u' ' + document->title());
        else if (const auto *workspace = call.objectAs<model::Workspace>())
            events.append(call.name + u' ' + workspace->name());
        else if (call.name == u"workspaceDeleted")
            events.append(call.name);
    }

    // Declared first and so destroyed last: the directory is removed after the context that has
    // its store file open there.
    QTemporaryDir dir;
    core::LogCapture log;
    model::ModelContext context;
    model::DocumentStore store;
    lifecycle::DocumentManager manager;
    FakeAuth auth;
    QStringList events;
    FakeCoordinator coordinator;
    std::unique_ptr<core::Settings> settings;
    // Declared after settings, whose raw pointer it was given, so it is destroyed before them.
    std::unique_ptr<SidebarPreferences> preferences;
};

} // namespace tolvu::sidebar::testing
