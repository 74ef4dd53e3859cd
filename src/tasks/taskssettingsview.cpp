/*
 * Builds a settings page that shows the store's statuses as rows, each of which can be moved,
 * edited or deleted, above buttons that add a status or restore the defaults. Requests from a row
 * or dialog go to the task store, and the store's change signals lead back to a rebuild of the
 * rows. Rows are addressed by their position in the sorted list, so the list that is drawn and the
 * list that is reordered both come from the same sorting method. The add, edit and reset dialogs
 * open without blocking, and their closing is handled through the finished signal.
 */
#include "taskssettingsview.h"

#include "statusrow.h"
#include "statussheets.h"

#include <core/platformcolors.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::tasks {

namespace {

QColor settingsSystemColor(core::SystemColor color, const QPalette &palette)
{
    return core::PlatformColors::color(color, theme::ui::schemeOf(palette));
}

// A grouped-form section: optional header and footer texts around a rounded panel.
QFrame *settingsSection(QVBoxLayout *form, const QString &header, const QString &footer)
{
    QWidget *host = form->parentWidget();
    if (!header.isEmpty()) {
        QLabel *title = theme::ui::styledLabel(header, theme::ui::TextStyle::Footnote,
                                               theme::ui::secondaryColor(host->palette()), host);
        title->setContentsMargins(12, 0, 0, 0);
        form->addWidget(title);
    }
    auto *panel = new QFrame(host);
    panel->setObjectName(QStringLiteral("settingsSectionPanel"));
    // The rule names the panel by its object name because QLabel derives from QFrame: a plain
    // QFrame rule would also give the labels inside the panel a background and rounded corners.
    panel->setStyleSheet(QStringLiteral("QFrame#settingsSectionPanel { background: palette(base); border-radius: 8px; }"));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 6, 12, 6);
    inner->setSpacing(0);
    form->addWidget(panel);
    if (!footer.isEmpty()) {
        QLabel *note = theme::ui::styledLabel(footer, theme::ui::TextStyle::Footnote,
                                              theme::ui::secondaryColor(host->palette()), host);
        note->setWordWrap(true);
        note->setContentsMargins(12, 0, 12, 0);
        form->addWidget(note);
    }
    form->addSpacing(16);
    return panel;
}

QPushButton *settingsFormButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void setFormButtonColor(QPushButton *button, const QColor &color)
{
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 6px 0; border: none; color: %1; }")
            .arg(theme::ui::cssRgba(color)));
}

} // namespace

// Widgets are made first, then the store's signals are connected, then colours and rows are filled
// in. That order matters: applyColors() uses both buttons and the error label, and rebuildRows()
// uses the empty text and its panel.
TasksSettingsView::TasksSettingsView(model::TaskStore *taskStore, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent, since the scroll area takes ownership in setWidget(). Its layout is
    // set up before that call, as QScrollArea requires.
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::AlternateBase);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(6);

    QFrame *statuses = settingsSection(form, tr("Status Columns"),
                                       tr("Statuses define your Kanban columns. Use arrows to reorder. Tasks are "
                                          "organized into columns by their status."));
    m_rowsLayout = qobject_cast<QVBoxLayout *>(statuses->layout());
    m_emptyText = theme::ui::styledLabel(tr("No statuses configured"), theme::ui::TextStyle::Body,
                                         theme::ui::secondaryColor(palette()), statuses);
    m_emptyText->setContentsMargins(0, 8, 0, 8);
    // This label stays in the layout for good and is shown or hidden as the list changes; rows are
    // appended after it.
    m_rowsLayout->addWidget(m_emptyText);

    QFrame *actions = settingsSection(form, {}, {});
    m_addButton = settingsFormButton(tr("Add Status"), actions);
    m_resetButton = settingsFormButton(tr("Reset to Defaults"), actions);
    actions->layout()->addWidget(m_addButton);
    actions->layout()->addWidget(m_resetButton);
    connect(m_addButton, &QPushButton::clicked, this, &TasksSettingsView::showAddSheet);
    connect(m_resetButton, &QPushButton::clicked, this, &TasksSettingsView::showResetConfirm);

    m_errorSection = settingsSection(form, {}, {});
    m_errorText = theme::ui::styledLabel({}, theme::ui::TextStyle::Caption, {}, m_errorSection);
    m_errorText->setWordWrap(true);
    // Plain text keeps characters such as < or & in a message from being read as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorSection->layout()->addWidget(m_errorText);
    m_errorSection->hide();
    form->addStretch(1);

    scroll->setWidget(content);
    outer->addWidget(scroll);

    if (m_taskStore) {
        // Every status operation that saves refreshes the store; the rows follow the refreshed list.
        connect(m_taskStore, &model::TaskStore::statusesChanged, this, &TasksSettingsView::rebuildRows);
        connect(m_taskStore, &model::TaskStore::refreshIdChanged, this, &TasksSettingsView::rebuildRows);
    }
    applyColors();
    rebuildRows();
}

TasksSettingsView::~TasksSettingsView() = default;

void TasksSettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The button style sheets and the icon hold fixed colour values, so they do not follow a new
    // palette until they are made again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void TasksSettingsView::applyColors()
{
    const QPalette pal = palette();
    const QColor accent = pal.color(QPalette::Link);
    const QColor red = theme::ui::readableInk(settingsSystemColor(core::SystemColor::Red, pal), pal);
    setFormButtonColor(m_addButton, accent);
    m_addButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("plus.circle"), accent));
    setFormButtonColor(m_resetButton, red);
    theme::ui::applyTextStyle(m_errorText, theme::ui::TextStyle::Caption, red);
}

// Takes the statuses that have no workspace id, in ascending sort order. The sort is stable, so
// equal orders keep the store's sequence: A(1), B(0), C(1) gives B, A, C. Without a store the list
// is empty.
QList<model::StatusDefinition *> TasksSettingsView::sortedStatuses() const
{
    QList<model::StatusDefinition *> out;
    if (!m_taskStore)
        return out;
    for (model::StatusDefinition *status : m_taskStore->statuses()) {
        if (!status->workspaceId())
            out.append(status);
    }
    std::stable_sort(out.begin(), out.end(), [](const model::StatusDefinition *a, const model::StatusDefinition *b) {
        return a->sortOrder() < b->sortOrder();
    });
    return out;
}

void TasksSettingsView::rebuildRows()
{
    // A row may be rebuilt from inside its own button's click.
    for (StatusRow *row : std::as_const(m_rows)) {
        // deleteLater() leaves the row alive until control returns to the event loop, so it is
        // hidden at once to keep old and new rows from showing together.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QList<model::StatusDefinition *> statuses = sortedStatuses();
    QWidget *panel = m_emptyText->parentWidget();
    for (int i = 0; i < statuses.size(); ++i) {
        model::StatusDefinition *status = statuses.at(i);
        // The two flags mark the first and last row; a single status is both.
        auto *row = new StatusRow(status, i == 0, i + 1 == statuses.size(), panel);
        // The captured index matches the list drawn here. A change of the list must therefore
        // rebuild the rows, or a click would move a different status.
        connect(row, &StatusRow::moveUpRequested, this, [this, i] { moveStatusUp(i); });
        connect(row, &StatusRow::moveDownRequested, this, [this, i] { moveStatusDown(i); });
        const tolvu::model::ModelPointer<model::StatusDefinition> guarded(status);
        connect(row, &StatusRow::editRequested, this, [this, guarded] { editStatus(guarded); });
        connect(row, &StatusRow::deleteRequested, this, [this, guarded] { deleteStatus(guarded); });
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    m_emptyText->setVisible(statuses.isEmpty());
}

void TasksSettingsView::moveStatusUp(int position) { swapAndReorder(position, position - 1); }

void TasksSettingsView::moveStatusDown(int position) { swapAndReorder(position, position + 1); }

// Swaps two neighbours in a freshly sorted list and hands the whole new order to the store. With
// B, A, C, moving position 0 down gives A, B, C; moving it up asks for position -1 and does
// nothing. The range check also covers a missing store, whose list is empty.
void TasksSettingsView::swapAndReorder(int position, int other)
{
    QList<model::StatusDefinition *> statuses = sortedStatuses();
    if (position < 0 || position >= statuses.size() || other < 0 || other >= statuses.size())
        return;
    statuses.swapItemsAt(position, other);
    m_taskStore->reorderStatuses(statuses);
}

void TasksSettingsView::editStatus(model::StatusDefinition *status)
{
    // A null status is ignored, and so is a request made while an edit sheet is set.
    if (!status || m_editSheet)
        return;
    m_editingStatus = status;
    m_editSheet = new StatusEditSheet(m_taskStore, status, this);
    m_editSheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the edited status is cleared when the sheet finishes, whether
    // accepted or rejected.
    connect(m_editSheet, &QDialog::finished, this, [this] { m_editingStatus = nullptr; });
    m_editSheet->open();
}

void TasksSettingsView::deleteStatus(model::StatusDefinition *status)
{
    if (!status || !m_taskStore)
        return;
    // A returned value is the error text to show; no value means success, which also clears and
    // hides an earlier message. The status is not used after this call.
    m_deleteError = m_taskStore->deleteStatus(status);
    m_errorText->setText(m_deleteError.value_or(QString()));
    m_errorSection->setVisible(m_deleteError.has_value());
}

void TasksSettingsView::showAddSheet()
{
    if (m_addSheet)
        return;
    m_showingAddSheet = true;
    m_addSheet = new StatusAddSheet(m_taskStore, this);
    m_addSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_addSheet, &QDialog::finished, this, [this] { m_showingAddSheet = false; });
    m_addSheet->open();
}

void TasksSettingsView::showResetConfirm()
{
    if (m_resetConfirm)
        return;
    m_showingResetConfirm = true;
    m_resetConfirm = new QMessageBox(QMessageBox::Warning, tr("Reset to Defaults?"),
                                     tr("This will remove all custom statuses and restore the defaults: To Do, In "
                                        "Progress, Blocked, and Done. Tasks using removed statuses will need to be "
                                        "reassigned."),
                                     QMessageBox::NoButton, this);
    m_resetConfirm->setWindowModality(Qt::WindowModal);
    m_resetConfirm->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = m_resetConfirm->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *reset = m_resetConfirm->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Enter on opening nor Escape
    // resets anything.
    m_resetConfirm->setDefaultButton(cancel);
    m_resetConfirm->setEscapeButton(cancel);
    // The reset hangs on this button's own click rather than on finished, which is also emitted
    // when the box is cancelled.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (m_taskStore)
            m_taskStore->resetStatuses();
    });
    connect(m_resetConfirm, &QMessageBox::finished, this, [this] { m_showingResetConfirm = false; });
    m_resetConfirm->open();
}

} // namespace tolvu::tasks
