/*
 * Shows the local backups on a settings page and turns clicks into calls on the backup service.
 * Creating, checking and restoring report back through callbacks, while deleting returns its
 * status at once. A restore passes through askToRestore, backupChecked, the confirmation,
 * restoreSelected and restoreEnded in that order. The busy flags and file names set along the way
 * decide what showRestoreProgress and showProgress display. A successful backup or deletion reads
 * the list again and replaces the rows, which keep the same order as m_backups.
 */
#include "backupsettingsview.h"

#include "pageform.h"

#include <core/clock.h>
#include <core/relativedate.h>
#include <lifecycle/documentmanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::settings {

namespace {

QLabel *backupValueLabel(const QString &text, theme::ui::TextStyle style, const QColor &color,
                         QWidget *parent)
{
    QLabel *label = theme::ui::styledLabel(text, style, color, parent);
    // Label texts can hold paths, error messages and notes from a backup. Under Qt's automatic
    // format, text that looks like markup would be rendered as rich text instead of being shown
    // literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Both paths are cleaned first, so a trailing slash or a ".." does not spoil the comparison. With
// the home "/home/me", the folder "/home/me/Tolvu/backups" becomes "~/Tolvu/backups/".
QString BackupSettingsView::locationText(const QString &folder, const QString &home)
{
    QString path = QDir::cleanPath(folder);
    const QString cleanHome = QDir::cleanPath(home);
    // A home of "/" is not abbreviated, since "~" would then stand for the root itself.
    if (!cleanHome.isEmpty() && cleanHome != u"/") {
        if (path == cleanHome)
            path = QStringLiteral("~");
        else if (path.startsWith(cleanHome + u'/'))
            path = u'~' + path.mid(cleanHome.size());
    }
    // A path that already ends in a slash, such as the root, does not get a second one.
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// The date pattern fixes the order of day, month and year, and the locale supplies the month name
// and the short time format. The moment is converted to local time first, so a backup stamped in
// UTC can show the neighbouring day.
QString BackupSettingsView::dateText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// Sizes use decimal units: 12345 bytes read as "12.3 kB", not as a count of 1024-byte units. The
// nouns stay plural for a count of one.
QString BackupSettingsView::detailText(const lifecycle::BackupInfo &backup)
{
    return QString::number(backup.documentCount) + QStringLiteral(" docs, ") +
           QString::number(backup.workspaceCount) + QStringLiteral(" workspaces • ") +
           QLocale().formattedDataSize(backup.fileSize, 1, QLocale::DataSizeSIFormat);
}

namespace {

// A missing count reads as 0, so callers ask holdsTasks first to avoid a sentence made only of
// missing counts. With 5 tasks, no status count and 2 schedules it gives "5 tasks, 0 statuses and
// 2 planner placements".
QString alsoRestoredText(const lifecycle::RestoreSummary &summary)
{
    return QString::number(summary.tasks.value_or(0)) + BackupSettingsView::tr(" tasks, ")
        + QString::number(summary.statuses.value_or(0)) + BackupSettingsView::tr(" statuses and ")
        + QString::number(summary.schedules.value_or(0)) + BackupSettingsView::tr(" planner placements");
}

// Tests whether a count is present, not whether it is above zero: a summary with a task count of 0
// still returns true and gets the extra wording.
bool holdsTasks(const lifecycle::RestoreSummary &summary)
{
    return summary.tasks || summary.statuses || summary.schedules;
}

// Returns an empty string when there are no notes, so callers can append it unconditionally.
// Otherwise it brings its own blank line, which sets the list apart from the sentence before it.
QString notesText(const lifecycle::RestoreSummary &summary)
{
    if (summary.notes.isEmpty())
        return {};
    QString text = BackupSettingsView::tr("\n\nNot everything in this backup is restored as it was saved:");
    for (const QString &note : summary.notes)
        text += QStringLiteral("\n• ") + note;
    return text;
}

} // namespace

QString BackupSettingsView::restoreQuestion(const lifecycle::RestoreSummary &summary, const QDateTime &createdAt)
{
    QString text = tr("This will restore ") + QString::number(summary.documents) + tr(" documents and ")
        + QString::number(summary.workspaces) + tr(" workspaces from ") + dateText(createdAt)
        + tr(". Existing items with the same ID will be updated.");
    if (holdsTasks(summary))
        text += tr(" It also restores ") + alsoRestoredText(summary) + u'.';
    return text + notesText(summary);
}

// With 3 documents, 1 workspace and no task counts this gives "Restored 3 documents and 1
// workspaces." Task counts are joined before the full stop, and the notes follow after it.
QString BackupSettingsView::restoreResult(const lifecycle::RestoreSummary &summary)
{
    QString text = tr("Restored ") + QString::number(summary.documents) + tr(" documents and ")
        + QString::number(summary.workspaces) + tr(" workspaces");
    if (holdsTasks(summary))
        text += tr(", ") + alsoRestoredText(summary);
    return text + u'.' + notesText(summary);
}

BackupSettingsView::BackupSettingsView(lifecycle::LocalBackupService *backupService,
                                       lifecycle::DocumentManager *documentManager, QWidget *parent)
    : QWidget(parent), m_backupService(backupService), m_documentManager(documentManager)
{
    PageForm form(this);
    const QColor secondary = pageSecondaryColor(this);

    QFrame *automatic = form.addSection(tr("Automatic Backups"));
    m_status = backupValueLabel({}, theme::ui::TextStyle::Body, secondary, automatic);
    form.addRow(automatic, tr("Status"))->addWidget(m_status);
    form.addRow(automatic, tr("Schedule"))
        ->addWidget(
            backupValueLabel(tr("Hourly (keeps last 24)"), theme::ui::TextStyle::Body, secondary, automatic));
    const QString folder = m_backupService ? m_backupService->backupsDirectory() : QString();
    m_location = backupValueLabel(locationText(folder, QDir::homePath()), theme::ui::TextStyle::Caption,
                                  pageTertiaryColor(this), automatic);
    // The label may show the home folder as "~", so the tooltip keeps the folder exactly as the
    // service gave it.
    m_location->setToolTip(folder);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form.addRow(automatic, tr("Location"))->addWidget(m_location);

    QFrame *actions = form.addSection();
    QHBoxLayout *createRow = form.addRow(actions);
    m_createButton = new QPushButton(tr("Create Backup Now"), actions);
    m_createButton->setFlat(true);
    m_createButton->setCursor(Qt::PointingHandCursor);
    m_createButton->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0; color: palette(link); }"
                       "QPushButton:disabled { color: %1; }")
            .arg(theme::ui::cssRgba(pageTertiaryColor(this))));
    m_progress = new QProgressBar(actions);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 6);
    m_progress->setRange(0, 100);
    m_progress->hide();
    createRow->addWidget(m_createButton);
    createRow->addStretch(1);
    createRow->addWidget(m_progress);
    connect(m_createButton, &QPushButton::clicked, this, &BackupSettingsView::createBackup);

    m_listSection = form.addSection(tr("Available Backups"));
    m_empty =
        backupValueLabel(tr("No backups available"), theme::ui::TextStyle::Body, secondary, m_listSection);
    m_empty->setContentsMargins(0, 6, 0, 6);
    m_listSection->layout()->addWidget(m_empty);

    // The error and result sections are built once and kept hidden. showError and showResult only
    // change their text and visibility, so the layout need not be rebuilt for a message.
    m_errorSection = form.addSection();
    m_errorText = backupValueLabel({}, theme::ui::TextStyle::Body, pageRedColor(this), m_errorSection);
    m_errorText->setWordWrap(true);
    m_errorText->setContentsMargins(0, 6, 0, 6);
    m_errorSection->layout()->addWidget(m_errorText);
    m_errorSection->hide();
    m_resultSection = form.addSection();
    m_resultText = backupValueLabel({}, theme::ui::TextStyle::Body, secondary, m_resultSection);
    m_resultText->setWordWrap(true);
    m_resultText->setContentsMargins(0, 6, 0, 6);
    m_resultSection->layout()->addWidget(m_resultText);
    m_resultSection->hide();
    form.finish();

    if (m_backupService) {
        connect(m_backupService, &lifecycle::LocalBackupService::lastBackupDateChanged, this,
                &BackupSettingsView::showStatus);
        connect(m_backupService, &lifecycle::LocalBackupService::progress, this,
                &BackupSettingsView::showProgress);
    }
    // Both calls write into widgets made above, so they must stay after the sections are built.
    // They give the page its first content without waiting for a signal from the service.
    showStatus();
    reloadBackups();
}

// Destroying an open question does not emit its finished signal, and a queued release aimed at
// this page is dropped with it, so the records are released here as well. The guarded pointer is
// null if the service went first.
BackupSettingsView::~BackupSettingsView()
{
    // A question still open goes with the page, and so do the records read for it.
    if (m_backupService)
        m_backupService->releaseInspected();
}

void BackupSettingsView::showStatus()
{
    // A missing service and a service without a last backup give the same text. The relative
    // wording is worked out against the clock at the moment of this call.
    const std::optional<QDateTime> last = m_backupService ? m_backupService->lastBackupDate() : std::nullopt;
    m_status->setText(last ? tr("Last backup: ") + core::relativeDateText(*last, core::Clock::currentTime(),
                                                                          core::RelativeStyle::Full)
                           : tr("No backups yet"));
}

void BackupSettingsView::reloadBackups()
{
    m_backups = m_backupService ? m_backupService->listBackups() : QList<lifecycle::BackupInfo>();
    rebuildRows();
}

// Replaces the whole list instead of patching it. The new rows are appended in the order of
// m_backups, and showRestoreProgress relies on that when it pairs the two lists by index.
void BackupSettingsView::rebuildRows()
{
    // A row may go away from inside its own button's click.
    for (const Row &row : std::as_const(m_rows)) {
        // Deferred deletion leaves the widget alive until control is back in the event loop, so it
        // is hidden now to keep old and new rows from showing together.
        row.widget->hide();
        row.widget->deleteLater();
    }
    m_rows.clear();
    const QColor secondary = pageSecondaryColor(this);
    const QColor red = pageRedColor(this);
    for (qsizetype i = 0; i < m_backups.size(); ++i) {
        // The click handlers below capture this copy by value, so a button keeps acting on its own
        // backup even after m_backups has been replaced.
        const lifecycle::BackupInfo backup = m_backups.at(i);
        Row row;
        row.widget = new QWidget(m_listSection);
        auto *outer = new QVBoxLayout(row.widget);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        // The separator belongs to the row beneath it, so the first row has none and the line goes
        // away together with its row.
        if (i > 0)
            outer->addWidget(pageSeparator(row.widget));
        auto *layout = new QHBoxLayout;
        layout->setContentsMargins(0, 4 + 4, 0, 4 + 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        row.date =
            backupValueLabel(dateText(backup.createdAt), theme::ui::TextStyle::Headline, {}, row.widget);
        row.detail =
            backupValueLabel(detailText(backup), theme::ui::TextStyle::Caption, secondary, row.widget);
        texts->addWidget(row.date);
        texts->addWidget(row.detail);
        layout->addLayout(texts);
        layout->addStretch(1);
        row.restore = new QPushButton(tr("Restore"), row.widget);
        row.restore->setEnabled(!m_isRestoring);
        row.remove = new QToolButton(row.widget);
        row.remove->setAutoRaise(true);
        row.remove->setIcon(theme::ui::iconForSymbol(QStringLiteral("trash"), red));
        row.remove->setToolTip(tr("Delete"));
        row.remove->setAccessibleName(tr("Delete"));
        row.remove->setCursor(Qt::PointingHandCursor);
        row.progress = new QProgressBar(row.widget);
        row.progress->setTextVisible(false);
        row.progress->setFixedSize(80, 6);
        row.progress->setRange(0, 100);
        row.progress->setAccessibleName(tr("Restoring"));
        row.progress->hide();
        layout->addWidget(row.progress, 0, Qt::AlignVCenter);
        layout->addWidget(row.restore);
        layout->addWidget(row.remove);
        outer->addLayout(layout);
        connect(row.restore, &QPushButton::clicked, this, [this, backup] { askToRestore(backup); });
        connect(row.remove, &QToolButton::clicked, this, [this, backup] { askToDelete(backup); });
        m_listSection->layout()->addWidget(row.widget);
        m_rows.append(row);
    }
    m_empty->setVisible(m_backups.isEmpty());
    // A backup can finish and rebuild the list while a restore or a check is running. Fresh rows
    // start with a hidden bar, so the busy state has to be applied to them again.
    showRestoreProgress();
}

// No value hides the section, while a present but empty message would still show it. Actions pass
// std::nullopt at their start to clear what the previous one left.
void BackupSettingsView::showError(const std::optional<QString> &message)
{
    m_errorMessage = message;
    m_errorText->setText(message.value_or(QString()));
    m_errorSection->setVisible(message.has_value());
}

void BackupSettingsView::showResult(const std::optional<QString> &message)
{
    m_resultMessage = message;
    m_resultText->setText(message.value_or(QString()));
    m_resultSection->setVisible(message.has_value());
}

// Serves both ends of a run. A range of 0 to 0 makes Qt draw a moving busy bar, and showProgress
// sets the range back to 0 to 100 with the first usable figure.
void BackupSettingsView::setIsCreatingBackup(bool creating)
{
    m_isCreatingBackup = creating;
    m_createButton->setEnabled(!creating);
    // Busy until the run reports how far it has got.
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->setVisible(creating);
}

// The percentage goes back to -1 at both the start and the end, so a new restore begins as busy
// and not at the figure where the last one stopped.
void BackupSettingsView::setIsRestoring(bool restoring, const QString &fileName)
{
    m_isRestoring = restoring;
    m_restoringFile = restoring ? fileName : QString();
    m_restorePercent = -1;
    for (const Row &row : std::as_const(m_rows))
        row.restore->setEnabled(!restoring);
    showRestoreProgress();
}

// Derives the bars and the Restore buttons from the current state, so it can be called after any
// change to that state. The busy row is found by file name, while the Restore buttons of all rows
// are disabled during a check or a restore.
void BackupSettingsView::showRestoreProgress()
{
    for (qsizetype i = 0; i < m_rows.size() && i < m_backups.size(); ++i) {
        const Row &row = m_rows.at(i);
        const QString &file = m_backups.at(i).filename;
        const bool restoring = m_isRestoring && file == m_restoringFile;
        const bool checking = file == m_checkingFile;
        if (restoring) {
            // A percentage of -1 gives the range 0 to 0, a busy bar. A percentage of 40 gives 0 to
            // 100 with the value 40.
            row.progress->setRange(0, m_restorePercent < 0 ? 0 : 100);
            row.progress->setValue(std::max(m_restorePercent, 0));
        } else if (checking) {
            row.progress->setRange(0, 0);
        }
        row.progress->setVisible(restoring || checking);
        row.restore->setEnabled(!m_isRestoring && !isCheckingBackup());
    }
}

// One signal reports both kinds of work, so the activity picks which bar moves. Reports are
// ignored unless this page is itself running that kind of work.
void BackupSettingsView::showProgress(lifecycle::LocalBackupService::Activity activity, int completed,
                                      int total)
{
    if (activity == lifecycle::LocalBackupService::Activity::Restore) {
        if (!m_isRestoring)
            return;
        // Multiplying in 64 bits avoids overflow, which an int would reach at about 21.5 million
        // completed steps. 37 of 120 gives 3700 / 120, cut down to 30. An unknown total gives -1,
        // which keeps the bar busy.
        const int percent = total > 0 ? int(qint64(completed) * 100 / total) : -1;
        // Many steps can fall within one percent, so the rows are touched only when the whole
        // number changes.
        if (percent != m_restorePercent) {
            m_restorePercent = percent;
            showRestoreProgress();
        }
        return;
    }
    if (!m_isCreatingBackup || total <= 0)
        return;
    const int percent = int(qint64(completed) * 100 / total);
    // Only a repeat of the latest figure is skipped, so m_shownProgress records the changes in the
    // order they were shown.
    if (!m_shownProgress.isEmpty() && m_shownProgress.constLast() == percent)
        return;
    m_shownProgress.append(percent);
    m_progress->setRange(0, 100);
    m_progress->setValue(percent);
}

void BackupSettingsView::createBackup()
{
    if (m_isCreatingBackup)
        return;
    m_shownProgress.clear();
    // The flag must be set before the service starts, because showProgress drops reports while it
    // is false. It also makes a second call return early until backupEnded clears it.
    setIsCreatingBackup(true);
    showError(std::nullopt);
    showResult(std::nullopt);
    if (!m_backupService) {
        // Ending through backupEnded, as a real run does, enables the button again and hides the
        // bar, so a missing service cannot leave the page busy.
        backupEnded(core::Status::failure(lifecycle::BackupError::notConfigured().errorDescription()));
        return;
    }
    // The backup is written in slices or on a worker; the page may close before it ends.
    m_backupService->startBackup(this, [this](const core::Status &status) { backupEnded(status); });
}

// A failure leaves the list as it was and shows the reason. The busy state is cleared in both
// cases.
void BackupSettingsView::backupEnded(const core::Status &status)
{
    if (status)
        reloadBackups();
    else
        showError(tr("Failed to create backup: ") + status.error());
    setIsCreatingBackup(false);
}

void BackupSettingsView::restoreSelected(const lifecycle::BackupInfo &backup)
{
    if (m_isRestoring)
        return;
    // Set before the restore starts, so that its first progress report is accepted and matched to
    // the right row.
    setIsRestoring(true, backup.filename);
    showError(std::nullopt);
    showResult(std::nullopt);
    if (!m_backupService) {
        restoreEnded(core::Status::failure(lifecycle::BackupError::notConfigured().errorDescription()), {});
        return;
    }
    // The file is read on a worker and the records' tasks follow in slices; the restore outlives a page
    // closed meanwhile, and the lists and open editors still hear of what came back.
    m_backupService->startRestore(
        backup, m_backupService,
        [page = QPointer<BackupSettingsView>(this), documentManager = m_documentManager](
            const core::Status &status, const lifecycle::LocalBackupService::RestoreResult &result) {
            // The callback holds guarded pointers instead of the page itself, because either
            // object may be gone by now. The announcement does not depend on the page and comes
            // before the page's own update.
            if (status && documentManager)
                documentManager->announceRefresh(result.replacedContent);
            if (page)
                page->restoreEnded(status, result);
        });
}

void BackupSettingsView::restoreEnded(const core::Status &status,
                                      const lifecycle::LocalBackupService::RestoreResult &result)
{
    // The busy state ends before the outcome is examined, so a failed restore also gives the
    // buttons back. The restored signal is emitted only on success, after the result text is in
    // place.
    setIsRestoring(false);
    if (!status) {
        showError(tr("Failed to restore: ") + status.error());
        return;
    }
    showResult(restoreResult(result.summary));
    emit restored();
}

void BackupSettingsView::deleteSelected(const lifecycle::BackupInfo &backup)
{
    showError(std::nullopt);
    showResult(std::nullopt);
    // Deletion is a direct call whose status is known on return, so it needs no busy state. On
    // failure the rows stay and the error appears below them.
    const core::Status status =
        m_backupService ? m_backupService->deleteBackup(backup)
                        : core::Status::failure(lifecycle::BackupError::notConfigured().errorDescription());
    if (status)
        reloadBackups();
    else
        showError(tr("Failed to delete: ") + status.error());
}

void BackupSettingsView::askToRestore(const lifecycle::BackupInfo &backup)
{
    // The confirmation pointers become null when their boxes are deleted, so this refuses a new
    // request while a question is open or a file is still being checked.
    if (m_restoreConfirm || m_deleteConfirm || isCheckingBackup())
        return;
    m_selectedBackup = backup;
    // The whole file is read and checked before anything is asked: a file that cannot be restored
    // says why, and the question gives what will really come back. The reading goes on a worker,
    // the row showing that it is busy meanwhile.
    showError(std::nullopt);
    showResult(std::nullopt);
    if (!m_backupService) {
        backupChecked(backup, core::Result<lifecycle::RestoreSummary>::failure(
                                  lifecycle::BackupError::notConfigured().errorDescription()));
        return;
    }
    // A non-empty name is what isCheckingBackup tests, so it must be set before the rows are
    // refreshed and before the reading starts.
    m_checkingFile = backup.filename;
    showRestoreProgress();
    m_backupService->startInspect(backup, this, [this, backup](const core::Result<lifecycle::RestoreSummary> &checked) {
        backupChecked(backup, checked);
    });
}

void BackupSettingsView::backupChecked(const lifecycle::BackupInfo &backup,
                                       const core::Result<lifecycle::RestoreSummary> &checked)
{
    // Cleared first so that the row stops looking busy on both paths, before either the error or
    // the question appears.
    m_checkingFile.clear();
    showRestoreProgress();
    if (!checked) {
        showError(tr("Failed to restore: ") + checked.error());
        return;
    }
    const QString message = restoreQuestion(checked.value(), backup.createdAt);
    m_restoreConfirm = openConfirmation(QMessageBox::Question, tr("Restore Backup?"), message, tr("Restore"),
                                        QMessageBox::AcceptRole, [this] {
                                            if (m_selectedBackup)
                                                restoreSelected(*m_selectedBackup);
                                        });
    // The file's records, kept for the restore since they were read, go once the question is answered
    // (after the restore has taken them).
    connect(m_restoreConfirm, &QDialog::finished, this, [this] {
        // Runs for either answer. The queued delivery puts it after the handling of the click, in
        // which restoreSelected starts the restore. Called directly, it could release the records
        // before the restore has asked for them.
        if (m_backupService)
            m_backupService->releaseInspected();
    }, Qt::QueuedConnection);
}

void BackupSettingsView::askToDelete(const lifecycle::BackupInfo &backup)
{
    if (m_restoreConfirm || m_deleteConfirm)
        return;
    m_selectedBackup = backup;
    m_deleteConfirm = openConfirmation(QMessageBox::Warning, tr("Delete Backup?"),
                                       tr("This backup will be permanently deleted."), tr("Delete"),
                                       QMessageBox::DestructiveRole, [this] {
                                           if (m_selectedBackup)
                                               deleteSelected(*m_selectedBackup);
                                       });
}

// Returns as soon as the box is open, without waiting for an answer. The confirmed callback runs
// only from a click on the confirming button, while Cancel and Escape close the box without
// calling it.
QMessageBox *BackupSettingsView::openConfirmation(QMessageBox::Icon icon, const QString &title,
                                                  const QString &message, const QString &confirmText,
                                                  QMessageBox::ButtonRole confirmRole,
                                                  std::function<void()> confirmed)
{
    // The title is passed twice on purpose of display: once for the window title and once as the
    // main text, because some platforms do not show a title on a message box. The message goes
    // below it as informative text.
    auto *box = new QMessageBox(icon, title, title, QMessageBox::NoButton, this);
    box->setInformativeText(message);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself once answered, which resets the guarded pointers kept by the callers
    // and so allows the next question.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *confirm = box->addButton(confirmText, confirmRole);
    // A destructive choice is never the default.
    box->setDefaultButton(confirmRole == QMessageBox::DestructiveRole ? cancel : confirm);
    box->setEscapeButton(cancel);
    connect(confirm, &QPushButton::clicked, this, std::move(confirmed));
    box->open();
    return box;
}

} // namespace tolvu::settings
