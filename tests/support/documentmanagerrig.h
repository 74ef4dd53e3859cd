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
#include <functional>
#include <optional>
#include <memory>

namespace tolvu::testsupport {

// The text an id is written as in the recorded lines.
using Labeler = std::function<QString(const QUuid &)>;

// Records "<call> <label>": "documentCreated X", "workspaceUpdated X", "workspaceDeleted X", ...
class EventRecordingCoordinator final : public model::SyncCoordinatorInterface
{
public:
    EventRecordingCoordinator(QStringList *events, Labeler label) : m_events(events), m_label(std::move(label)) {}
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(model::Document *d) override { record("documentCreated", d->id()); }
    void documentUpdated(model::Document *d) override { record("documentUpdated", d->id()); }
    void workspaceCreated(model::Workspace *w) override { record("workspaceCreated", w->id()); }
    void workspaceUpdated(model::Workspace *w) override { record("workspaceUpdated", w->id()); }
    void workspaceDeleted(const QUuid &id) override { record("workspaceDeleted", id); }

private:
    void record(const char *what, const QUuid &id) { m_events->append(QLatin1String(what) + u' ' + m_label(id)); }
    QStringList *m_events;
    Labeler m_label;
};

// Records "childAdded <document> '<title>' to <workspace>" and "childRemoved <document> from <workspace>".
class EventRecordingSharing final : public model::SharingServiceInterface
{
public:
    EventRecordingSharing(QStringList *events, Labeler label) : m_events(events), m_label(std::move(label)) {}
    void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) override
    {
        m_events->append(
            QStringLiteral("childAdded %1 '%2' to %3").arg(m_label(documentId), title, m_label(workspaceId)));
    }
    void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) override
    {
        m_events->append(QStringLiteral("childRemoved %1 from %2").arg(m_label(documentId), m_label(workspaceId)));
    }

private:
    QStringList *m_events;
    Labeler m_label;
};

// Meant as a base of a test class: startRig() in init(), stopRig() in cleanup(). The coordinator and
// the sharing service write to m_events, naming each id by its label (its id text without one).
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
        const Labeler labeler = [this](const QUuid &id) { return labelOf(id); };
        m_auth = std::make_unique<FakeAuth>();
        m_coordinator = std::make_unique<EventRecordingCoordinator>(&m_events, labeler);
        m_sharing = std::make_unique<EventRecordingSharing>(&m_events, labeler);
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

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<model::ModelContext> m_ctx;
    QStringList m_events;
    QHash<QUuid, QString> m_labels;
    std::unique_ptr<FakeAuth> m_auth;
    std::unique_ptr<EventRecordingCoordinator> m_coordinator;
    std::unique_ptr<EventRecordingSharing> m_sharing;
    std::unique_ptr<lifecycle::DocumentManager> m_manager;
};

} // namespace tolvu::testsupport
