// The window-modal sheet that edits one task: title, description, status, duration and due date,
// its completion, and its tags and source document shown.
#pragma once

#include <core/scheduler.h>
#include <model/modelobject.h>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QAbstractButton;
class QDateEdit;
class QDateTime;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvu::theme::ui {
class FlowLayout;
class Motion;
} // namespace tolvu::theme::ui

namespace tolvu::model {
class Document;
class DocumentStore;
class ModelObject;
class TaskStore;
class TolvuTask;
class WindowOpener;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class TaskReconciler;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

// Every edit is written onto the task at once; the reconciler makes it durable: at once for a
// discrete choice, 0.5 s after the last keystroke for typed text, and on closing when typed text
// is still waiting. The sheet closes when its task goes.
class TaskDetailSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailSheet)

public:
    struct DurationOption
    {
        QString label;
        double seconds = 0;
    };
    static const QList<DurationOption> &durationOptions();
    static constexpr qint64 saveDebounceMs = 500;

    // Null services are features the sheet does without: no reconciler saves nothing, no window
    // opener leaves the source button closing the sheet only.
    TaskDetailSheet(model::TolvuTask *task, model::TaskStore *taskStore, model::DocumentStore *documentStore,
                    lifecycle::TaskReconciler *taskReconciler, theme::ThemeManager *themeManager,
                    model::WindowOpener *windowOpener, QWidget *parent = nullptr);
    ~TaskDetailSheet() override;

    model::TolvuTask *task() const;
    // The task's source document among the store's documents, or null.
    model::Document *sourceDocument() const;
    bool hasPendingSave() const { return m_saveDebounce.isActive(); }

    void toggleCompletion();
    void editTitle(const QString &text);
    // An empty text stores no body.
    void editDescription(const QString &text);
    void selectStatus(const QString &label);
    void selectDuration(double seconds);
    void clearDuration();
    // Keeps the due date's time of day (local time); a task without one gets the current time of day.
    void setDueDate(const QDate &date);
    void clearDueDate();
    void addDueDate();
    void openSourceDocument();
    // Cancels a pending debounced save and saves at once; nothing happens when none is pending.
    void flushPendingSave();

    QAbstractButton *completionButton() const;
    QAbstractButton *closeButton() const;
    QLineEdit *titleField() const { return m_titleField; }
    QPlainTextEdit *descriptionField() const { return m_descriptionField; }
    // The chips' labels, and which one is selected (empty when none).
    QStringList statusChipLabels() const;
    QString selectedStatusChip() const;
    QAbstractButton *statusChip(const QString &label) const;
    QString selectedDurationChip() const;
    QAbstractButton *durationChip(const QString &label) const;
    QAbstractButton *clearDurationButton() const { return m_clearDuration; }
    QDateEdit *dueDateEdit() const { return m_dueDateEdit; }
    QAbstractButton *clearDueDateButton() const { return m_clearDueDate; }
    QAbstractButton *addDueDateButton() const { return m_addDueDate; }
    // The tag chips' texts in order; empty with "No tags" shown.
    QStringList tagTexts() const;
    QLabel *noTagsLabel() const { return m_noTags; }
    QAbstractButton *sourceButton() const { return m_sourceButton; }
    QLabel *standaloneLabel() const { return m_standaloneLabel; }

public slots:
    void done(int result) override;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *section(const QString &name, QWidget *content, QWidget *parent);
    void rebuildStatusChips();
    void rebuildTags();
    void sync();
    void syncSource();
    void applyColors();
    void adjustDescriptionHeight();
    void taskWritten(int column);
    void scheduleSave();
    // Writes are done: cancels a pending debounced save (this save covers it) and saves at once.
    void saveNow();
    void save();

    tolvu::model::ModelPointer<model::TolvuTask> m_task;
    QPointer<model::TaskStore> m_taskStore;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<lifecycle::TaskReconciler> m_taskReconciler;
    QPointer<theme::ThemeManager> m_themeManager;
    model::WindowOpener *m_windowOpener = nullptr;
    core::Timer m_saveDebounce{this};
    bool m_flushed = false;
    bool m_syncing = false;
    bool m_applyingColors = false;

    QToolButton *m_completion = nullptr;
    // The completion symbol's replace effect.
    theme::ui::Motion *m_completionMotion = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_heading = nullptr;
    QFrame *m_divider = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<QLabel *> m_captions;
    QLineEdit *m_titleField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
    theme::ui::FlowLayout *m_statusRow = nullptr;
    QList<QToolButton *> m_statusChips;
    QList<QToolButton *> m_durationChips;
    QToolButton *m_clearDuration = nullptr;
    QDateEdit *m_dueDateEdit = nullptr;
    QToolButton *m_clearDueDate = nullptr;
    QToolButton *m_addDueDate = nullptr;
    theme::ui::FlowLayout *m_tagRow = nullptr;
    QList<QLabel *> m_tagChips;
    QLabel *m_noTags = nullptr;
    QFrame *m_sourceBox = nullptr;
    QToolButton *m_sourceButton = nullptr;
    QLabel *m_standaloneLabel = nullptr;
    QStringList m_shownTags;
};

} // namespace tolvu::tasks
