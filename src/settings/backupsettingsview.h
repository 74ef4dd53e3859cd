// The settings page of the local backups: their state and folder, a backup made at once with its
// progress, and the list of backup files to restore or delete after a confirmation.
#pragma once

#include <lifecycle/backupfile.h>
#include <lifecycle/localbackupservice.h>

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tolvu::lifecycle {
class DocumentManager;
}

namespace tolvu::settings {

class BackupSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupSettingsView)

public:
    // documentManager announces what a restore brought back; null announces nothing.
    BackupSettingsView(lifecycle::LocalBackupService *backupService,
                       lifecycle::DocumentManager *documentManager, QWidget *parent = nullptr);
    ~BackupSettingsView() override;

    // A folder as shown under "Location": the home folder as "~", ending in "/".
    static QString locationText(const QString &folder, const QString &home);
    // "Dec 14, 2026, 5:29 AM" in the user's locale.
    static QString dateText(const QDateTime &date);
    // "3 docs, 1 workspaces • 12.3 kB"
    static QString detailText(const lifecycle::BackupInfo &backup);
    // What the restore confirmation says of a checked backup file.
    static QString restoreQuestion(const lifecycle::RestoreSummary &summary, const QDateTime &createdAt);
    // What the page says after a restore.
    static QString restoreResult(const lifecycle::RestoreSummary &summary);

    const QList<lifecycle::BackupInfo> &backups() const { return m_backups; }
    bool isCreatingBackup() const { return m_isCreatingBackup; }
    bool isRestoring() const { return m_isRestoring; }
    // A backup's file is being read and checked before its restore is asked for.
    bool isCheckingBackup() const { return !m_checkingFile.isEmpty(); }
    const std::optional<lifecycle::BackupInfo> &selectedBackup() const { return m_selectedBackup; }
    // A confirmation is shown from its row's button until it is answered.
    bool showRestoreConfirmation() const { return m_restoreConfirm && m_restoreConfirm->isVisible(); }
    bool showDeleteConfirmation() const { return m_deleteConfirm && m_deleteConfirm->isVisible(); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // What the last restore from this page brought back; cleared when an action starts.
    const std::optional<QString> &resultMessage() const { return m_resultMessage; }

    // The page's actions: the buttons and the confirmations run them.
    void createBackup();
    void restoreSelected(const lifecycle::BackupInfo &backup);
    void deleteSelected(const lifecycle::BackupInfo &backup);
    // A row's buttons: select the backup and ask.
    void askToRestore(const lifecycle::BackupInfo &backup);
    void askToDelete(const lifecycle::BackupInfo &backup);

    // What is on screen, for tests.
    QLabel *statusLabel() const { return m_status; }
    QLabel *locationLabel() const { return m_location; }
    QPushButton *createButton() const { return m_createButton; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *errorLabel() const { return m_errorText; }
    QFrame *errorSection() const { return m_errorSection; }
    QLabel *resultLabel() const { return m_resultText; }
    QFrame *resultSection() const { return m_resultSection; }
    // Per listed backup, in order: the date and detail labels and the two buttons.
    struct Row
    {
        QWidget *widget = nullptr;
        QLabel *date = nullptr;
        QLabel *detail = nullptr;
        QPushButton *restore = nullptr;
        QToolButton *remove = nullptr;
        // Shown while this backup is being restored.
        QProgressBar *progress = nullptr;
    };
    const QList<Row> &rows() const { return m_rows; }
    QMessageBox *restoreConfirmation() const { return m_restoreConfirm; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirm; }
    // Every progress step the last backup from this page showed, as percentages.
    const QList<int> &shownProgress() const { return m_shownProgress; }

signals:
    // A restore from this page stored what the backup held.
    void restored();

private:
    void reloadBackups();
    void rebuildRows();
    void showStatus();
    void showError(const std::optional<QString> &message);
    void showResult(const std::optional<QString> &message);
    void setIsCreatingBackup(bool creating);
    void setIsRestoring(bool restoring, const QString &fileName = {});
    void showRestoreProgress();
    void backupChecked(const lifecycle::BackupInfo &backup, const core::Result<lifecycle::RestoreSummary> &checked);
    void restoreEnded(const core::Status &status, const lifecycle::LocalBackupService::RestoreResult &result);
    void showProgress(lifecycle::LocalBackupService::Activity activity, int completed, int total);
    void backupEnded(const core::Status &status);
    // A window-modal question with "Cancel" and one confirming button.
    QMessageBox *openConfirmation(QMessageBox::Icon icon, const QString &title, const QString &message,
                                  const QString &confirmText, QMessageBox::ButtonRole confirmRole,
                                  std::function<void()> confirmed);

    QPointer<lifecycle::LocalBackupService> m_backupService;
    QPointer<lifecycle::DocumentManager> m_documentManager;
    QList<lifecycle::BackupInfo> m_backups;
    bool m_isCreatingBackup = false;
    bool m_isRestoring = false;
    QString m_restoringFile;
    QString m_checkingFile;
    int m_restorePercent = -1; // busy until the restore reports how far it has got
    std::optional<lifecycle::BackupInfo> m_selectedBackup;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_resultMessage;

    QLabel *m_status = nullptr;
    QLabel *m_location = nullptr;
    QPushButton *m_createButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QFrame *m_listSection = nullptr;
    QLabel *m_empty = nullptr;
    QList<Row> m_rows;
    QFrame *m_errorSection = nullptr;
    QLabel *m_errorText = nullptr;
    QFrame *m_resultSection = nullptr;
    QLabel *m_resultText = nullptr;
    QPointer<QMessageBox> m_restoreConfirm;
    QPointer<QMessageBox> m_deleteConfirm;
    QList<int> m_shownProgress;
};

} // namespace tolvu::settings
