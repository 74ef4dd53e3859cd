// A document manager on a store file, with a manual clock, captured log lines and fakes of its
// neighbours that record every announcement as one line of text, for the tests that drive it.
#pragma once

#include "storefixture.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <model/synccoordinatorinterface.h>
#include <model/workspace.h>

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <memory>

namespace tolvu::testsupport {

// Meant as a base of a test class: startRig() in init(), stopRig() in cleanup(). The coordinator's and
// the sharing service's announcements go to m_events as lines, naming each id by its label (its id
// text without one): "documentCreated X", "workspaceDeleted X", "childAdded X 'title' to W",
// "childRemoved X from W".
class DocumentManagerRig
{
protected:
    DocumentManagerRig() = default;
    ~DocumentManagerRig() = default;
    DocumentManagerRig(const DocumentManagerRig &) = delete;
    DocumentManagerRig &operator=(const DocumentManagerRig &) = delete;

    // False when the store file cannot be opened.
    // The clock stands at `now`, or at its own default start.
    [[nodiscard]] bool startRig(const std::optional<QDateTime> &now = std::nullopt)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        m_clock = now ? std::make_unique<core::ManualClock>(*now) : std::make_unique<core::ManualClock>();
        m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
        m_log = std::make_unique<core::LogCapture>();
        m_ctx = std::make_unique<model::ModelContext>();
        if (!m_ctx->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok())
            return false;
        m_events.clear();
        m_labels.clear();
        m_auth = std::make_unique<FakeAuth>();
        m_coordinator = std::make_unique<FakeCoordinator>();
        m_sharing = std::make_unique<FakeSharing>();
        m_coordinator->onCall = [this](const Call &call) { recordEvent(call); };
        m_sharing->onCall = [this](const Call &call) { recordEvent(call); };
        m_manager = std::make_unique<lifecycle::DocumentManager>();
        m_manager->setModelContext(m_ctx.get());
        m_manager->setAuthManager(m_auth.get());
        m_manager->setSyncCoordinator(m_coordinator.get());
        m_manager->setSharingService(m_sharing.get());
        return true;
    }

    void stopRig()
    {
        m_manager.reset();
        m_sharing.reset();
        m_coordinator.reset();
        m_auth.reset();
        m_ctx.reset();
        m_log.reset();
        m_scopedClock.reset();
        m_clock.reset();
        m_dir.reset();
    }

    QString labelOf(const QUuid &id) const { return m_labels.value(id, core::uuidText(id)); }

    void recordEvent(const Call &call)
    {
        const auto label = [&call, this](qsizetype i) { return labelOf(call.arguments.value(i).toUuid()); };
        if (call.name == u"notifyChildAdded")
            m_events.append(QStringLiteral("childAdded %1 '%2' to %3")
                                .arg(label(0), call.arguments.value(1).toString(), label(2)));
        else if (call.name == u"notifyChildRemoved")
            m_events.append(QStringLiteral("childRemoved %1 from %2").arg(label(0), label(1)));
        else if (call.name.startsWith(u"document") || call.name.startsWith(u"workspace"))
            m_events.append(call.name + u' ' + label(0));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<model::ModelContext> m_ctx;
    QStringList m_events;
    QHash<QUuid, QString> m_labels;
    std::unique_ptr<FakeAuth> m_auth;
    std::unique_ptr<FakeCoordinator> m_coordinator;
    std::unique_ptr<FakeSharing> m_sharing;
    std::unique_ptr<lifecycle::DocumentManager> m_manager;
};

} // namespace tolvu::testsupport
