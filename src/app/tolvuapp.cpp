#include "tolvuapp.h"

#include <core/log.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <theme/thememanager.h>

namespace tolvu::app {

TolvuApp::TolvuApp(QObject *parent)
    : QObject(parent),
      m_themeManager(new theme::ThemeManager(nullptr, this)),
      m_documentManager(new lifecycle::DocumentManager(this)),
      m_autosaveManager(new lifecycle::AutosaveManager(this)),
      m_documentStore(new model::DocumentStore(this)),
      m_taskStore(new model::TaskStore(this)),
      m_taskReconciler(new lifecycle::TaskReconciler(this)),
      m_backupService(new lifecycle::LocalBackupService(this))
{
}

TolvuApp::~TolvuApp() = default;

core::Status TolvuApp::makeModelContainer(const QString &storePath)
{
    auto *context = new model::ModelContext(this);
    if (core::Status opened = context->open(storePath); !opened) {
        delete context;
        return opened;
    }
    m_modelContext = context;
    return {};
}

void TolvuApp::wireServicesOnAppear()
{
    model::ModelContext *context = m_modelContext;
    m_documentManager->setModelContext(context);
    core::Log::write(QStringLiteral("✅ DocumentManager configured with model context"));
    m_autosaveManager->configure(m_documentManager, m_taskReconciler);
    m_documentStore->setModelContext(context);
    m_documentStore->refresh();
    m_taskStore->setModelContext(context);
    m_taskStore->ensureDefaultStatuses();
    m_taskStore->migrateLegacyStatuses();
    m_taskStore->deduplicateStatuses();
    m_taskStore->deduplicateTasks();
    m_taskStore->refresh();
    m_taskReconciler->setTaskStore(m_taskStore);
    m_taskReconciler->setModelContext(context);
    m_documentManager->cleanupExpiredTrash();
    m_taskReconciler->indexAllDocuments();
    m_backupService->setModelContext(context);
    m_backupService->startAutomaticBackups();
}

void TolvuApp::bootstrapAuth()
{
    // No identity client yet: nobody is signed in, so both stores show the local data.
    core::Log::write(QStringLiteral(
        "🖥️ [macOS App] No user after identity client loaded, marking auth resolved for offline mode"));
    m_documentStore->setIsAuthResolved(true);
    m_documentStore->refresh();
    m_taskStore->setIsAuthResolved(true);
    m_taskStore->refresh();
}

} // namespace tolvu::app
