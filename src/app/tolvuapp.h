// The application object: creates every long-lived object once and wires them when a main window appears.
#pragma once

#include <core/result.h>

#include <QObject>
#include <memory>

namespace tolvu::model {
class ModelContext;
class DocumentStore;
class TaskStore;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
class AutosaveManager;
class TaskReconciler;
class LocalBackupService;
} // namespace tolvu::lifecycle
namespace tolvu::theme {
class ThemeManager;
} // namespace tolvu::theme

namespace tolvu::app {

class TolvuApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TolvuApp)

public:
    explicit TolvuApp(QObject *parent = nullptr);
    ~TolvuApp() override;

    // Opens the persistent store at the path; the error text follows "Could not create ModelContainer: ".
    core::Status makeModelContainer(const QString &storePath);

    // Run whenever a main window's content comes on screen.
    void wireServicesOnAppear();
    // The launch task; runs after the wiring has returned.
    void bootstrapAuth();

    theme::ThemeManager *themeManager() const { return m_themeManager; }
    lifecycle::DocumentManager *documentManager() const { return m_documentManager; }
    lifecycle::AutosaveManager *autosaveManager() const { return m_autosaveManager; }
    model::DocumentStore *documentStore() const { return m_documentStore; }
    model::TaskStore *taskStore() const { return m_taskStore; }
    lifecycle::TaskReconciler *taskReconciler() const { return m_taskReconciler; }
    lifecycle::LocalBackupService *backupService() const { return m_backupService; }
    model::ModelContext *modelContext() const { return m_modelContext; }

private:
    theme::ThemeManager *m_themeManager = nullptr;
    lifecycle::DocumentManager *m_documentManager = nullptr;
    lifecycle::AutosaveManager *m_autosaveManager = nullptr;
    model::DocumentStore *m_documentStore = nullptr;
    model::TaskStore *m_taskStore = nullptr;
    lifecycle::TaskReconciler *m_taskReconciler = nullptr;
    lifecycle::LocalBackupService *m_backupService = nullptr;
    model::ModelContext *m_modelContext = nullptr;
};

} // namespace tolvu::app
