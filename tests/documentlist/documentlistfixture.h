// Shared pieces of the document list and trash tests: a store file, settings and a fixed clock; the
// recording fakes come from the test support.
#pragma once

#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/organizationserviceinterface.h>
#include <model/teammember.h>
#include <model/workspace.h>

#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace doclisttest {

using namespace tolvu;

using testsupport::FakeAuth;
using testsupport::FakeOrganizations;

// Gives a test a throwaway store and a fixed time to work against. Environment wires context,
// manager and store together in its constructor, and its helpers insert objects into the context
// with dates counted back from kNow. Inserted objects are not saved until saveAndRefresh, which
// writes them and then has the store read again. Teardown runs the other way round, users before
// what they use. The two constants are in seconds, to match addSecs.
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

// The menu's first action with that text; null when there is none.
inline QAction *actionNamed(const QMenu *menu, const QString &text)
{
    // Compares the whole text as the action holds it, including any ampersand that marks a
    // shortcut letter; of two equal texts the first wins.
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Noon in UTC leaves twelve hours on both sides before the date changes, whatever time zone the
// machine is in.
inline const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

// One store file, the process settings in an INI file of its own and a clock standing at kNow.
struct Environment
{
    // First member, so destroyed last: the folder outlives everything that keeps a file in it.
    QTemporaryDir dir;
    std::unique_ptr<core::Settings> settings;
    core::ManualClock clock{kNow};
    // Must follow the clock it points to. Members are set up before the constructor's body runs,
    // so everything made there already sees the fixed time.
    core::ScopedClock scopedClock{&clock};
    std::unique_ptr<model::ModelContext> context;
    std::unique_ptr<lifecycle::DocumentManager> manager;
    std::unique_ptr<model::DocumentStore> store;
    FakeAuth auth;

    Environment()
    {
        settings = std::make_unique<core::Settings>(dir.filePath(QStringLiteral("settings.ini")));
        core::Settings::setInstance(settings.get());
        context = std::make_unique<model::ModelContext>();
        const core::Status opened = context->open(storePath());
        // Ends the whole test program, since no test could say anything useful without a store.
        if (!opened)
            qFatal("store: %s", qPrintable(opened.error()));
        manager = std::make_unique<lifecycle::DocumentManager>();
        manager->setModelContext(context.get());
        manager->setAuthManager(&auth);
        store = std::make_unique<model::DocumentStore>();
        store->setModelContext(context.get());
    }
    ~Environment()
    {
        // The store and the manager were given a plain pointer to the context, so they go first.
        // The settings object is freed after this body, by which time the process no longer points
        // to it.
        store.reset();
        manager.reset();
        context.reset();
        core::Settings::setInstance(nullptr);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    // Signs a user in as the store sees it (resolved sign-in, that user's scope).
    void signIn(const QString &user)
    {
        auth.userId = user;
        store->setCurrentUserId(user);
        store->setIsAuthResolved(true);
    }

    model::Document *document(const QString &title, qint64 updatedSecondsAgo, model::Workspace *workspace = nullptr)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), workspace);
        document->setUpdatedAt(kNow.addSecs(-updatedSecondsAgo));
        document->setCreatedAt(kNow.addSecs(-updatedSecondsAgo));
        context->insert(document);
        return document;
    }
    model::Workspace *workspace(const QString &name, model::Workspace *parent = nullptr)
    {
        auto *workspace = new model::Workspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
        context->insert(workspace);
        return workspace;
    }
    model::Organization *team(const QString &name, const QString &member, model::TeamRole role)
    {
        auto *organization = new model::Organization(name, member);
        context->insert(organization);
        context->insert(new model::TeamMember(organization->id(), member, member + QStringLiteral("@example.com"),
                                              std::nullopt, role));
        return organization;
    }
    void saveAndRefresh()
    {
        // The order matters: refreshing first would have the store read before the new rows are
        // written.
        const core::Status saved = context->save();
        if (!saved)
            qFatal("save: %s", qPrintable(saved.error()));
        store->refresh();
    }
};

} // namespace doclisttest
