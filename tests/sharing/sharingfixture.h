// A sharing service over a temporary store, with a document manager, a document store scoped to a
// signed-in user, captured log lines and a token source that tests answer or leave waiting.
#pragma once

#include <account/tokensource.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/invitation.h>
#include <model/modelcontext.h>
#include <sharing/sharingservice.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

namespace tolvu::testsupport {

// Signed in means userId is set. Without it the name and email read as absent even when they hold
// values.
class SharingAuth final : public model::AuthManagerInterface
{
public:
    std::optional<QString> currentUserId() const override { return userId; }
    std::optional<QString> currentUserDisplayName() const override { return userId ? displayName : std::nullopt; }
    std::optional<QString> currentUserEmail() const override { return userId ? email : std::nullopt; }
    std::optional<QString> userId;
    std::optional<QString> displayName;
    std::optional<QString> email;
};

// Answers on the next turn of the event loop with the fallback token, or keeps every request waiting.
class SharingTokens final : public account::TokenSource
{
public:
    void getToken(QObject *context, TokenCallback done) override
    {
        ++calls;
        // Kept callbacks are not run by this class. A test takes them out of waiting and calls
        // them itself, or leaves the request open.
        if (waitForever) {
            waiting.append(done);
            return;
        }
        // Scripted answers go first, in the order they were added, and fallback serves once the
        // list is empty.
        const account::TokenResult result = answers.isEmpty() ? account::TokenResult(fallback) : answers.takeFirst();
        // The queued call keeps done from running inside getToken, and Qt drops it if context is
        // destroyed before the event loop gets to it.
        QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
    }

    bool waitForever = false;
    QList<TokenCallback> waiting;
    QList<account::TokenResult> answers;
    QString fallback;
    int calls = 0;
};

// Mixed into a test class, it lives as long as the test object, so startFixture and stopFixture
// rebuild the store and the service around a single test.
class SharingFixture
{
protected:
    SharingFixture() = default;
    ~SharingFixture() = default;
    SharingFixture(const SharingFixture &) = delete;
    SharingFixture &operator=(const SharingFixture &) = delete;

    [[nodiscard]] bool startFixture(const QString &userId)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The manual clock and scheduler are installed before the context, manager, store and
        // service are built, so those run on controlled time from the start.
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        m_log = std::make_unique<core::LogCapture>();
        m_context = std::make_unique<model::ModelContext>();
        if (!m_dir->isValid() || !m_context->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok())
            return false;
        m_auth.userId = userId;
        // The test object outlives one test, so a fresh source clears waiting callbacks, scripted
        // answers and the call count.
        m_tokens = SharingTokens();
        m_manager = std::make_unique<lifecycle::DocumentManager>();
        m_manager->setModelContext(m_context.get());
        m_manager->setAuthManager(&m_auth);
        m_store = std::make_unique<model::DocumentStore>();
        m_store->setModelContext(m_context.get());
        m_store->setCurrentUserId(userId);
        m_store->setIsAuthResolved(true);
        // The user and the resolved flag are set before this refresh, so it already runs for the
        // signed-in user.
        m_store->refresh();
        m_service = std::make_unique<sharing::SharingService>(&m_auth, &m_tokens);
        m_service->setDocumentManager(m_manager.get());
        m_service->setDocumentStore(m_store.get());
        return true;
    }

    void stopFixture()
    {
        // The service goes first because it was handed bare pointers to the manager and the store.
        // The rest follows in the reverse of the build order.
        m_service.reset();
        // Calls still queued are delivered here, while the store and the context exist.
        QCoreApplication::processEvents();
        m_store.reset();
        m_manager.reset();
        m_context.reset();
        m_log.reset();
        m_scopedScheduler.reset();
        m_scopedClock.reset();
        m_dir.reset();
    }

    model::Document *addDocument(const QString &title, const std::optional<QString> &ownerId)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), nullptr);
        document->setOwnerId(ownerId);
        m_context->insert(document);
        (void)m_context->save();
        // The store refreshes after the save so that it can pick up the new row.
        m_store->refresh();
        return document;
    }

    QList<model::AccessGrant *> storedGrants() const { return m_context->all<model::AccessGrant>(); }
    QList<model::Invitation *> storedInvitations() const { return m_context->all<model::Invitation>(); }

    // Members are destroyed in reverse order, so the clock, auth and token source outlive the
    // service.
    core::ManualClock m_clock;
    core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<model::ModelContext> m_context;
    SharingAuth m_auth;
    SharingTokens m_tokens;
    std::unique_ptr<lifecycle::DocumentManager> m_manager;
    std::unique_ptr<model::DocumentStore> m_store;
    std::unique_ptr<sharing::SharingService> m_service;
};

} // namespace tolvu::testsupport
