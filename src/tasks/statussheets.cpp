/*
 * Builds the sheets that edit or add a status, together with the swatch grid that picks its
 * colour. The base sheet lays out the form and checks the label on every text change, so the
 * confirming button is enabled only for a label that can be stored. Confirming checks once more,
 * lets the subclass write through the store, then accepts the dialog. Subclasses fill the shared
 * fields after the base constructor, because the controls do not exist before it. The store is
 * held by a guarded pointer, so each use tests whether it still exists.
 */
#include "statussheets.h"

#include <core/text.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <theme/ui/viewstyle.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvu::tasks {

namespace {

// The ring is 32 wide and the fill 28, which leaves 2 on each side; the selection outline is drawn
// in that gap. A cell is never planned narrower than 36, so neighbouring rings cannot touch.
constexpr int kSwatchCellMin = 36;
constexpr int kSwatchSpacing = 8;
constexpr int kSwatchRing = 32;
constexpr int kSwatchFill = 28;
constexpr int kSwatchInset = 4;

QFrame *statusSheetDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A grouped-form section: an optional small header over a rounded panel holding one control.
QWidget *statusSheetSection(const QString &header, QWidget *content, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // An empty header leaves out the label altogether, so the completed toggle's panel has no gap
    // above it.
    if (!header.isEmpty()) {
        QLabel *title = theme::ui::styledLabel(header, theme::ui::TextStyle::Footnote,
                                               theme::ui::secondaryColor(section->palette()), section);
        title->setContentsMargins(8, 0, 0, 0);
        layout->addWidget(title);
    }
    auto *panel = new QFrame(section);
    panel->setObjectName(QStringLiteral("statusSheetPanel"));
    // The object name in the selector keeps the style on the panel; a bare rule would also reach
    // the control inside it.
    panel->setStyleSheet(QStringLiteral("QFrame#statusSheetPanel { background: palette(base); border-radius: 6px; }"));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(10, 6, 10, 6);
    // The controls are created without a parent, so this is where they get an owner: they are
    // deleted with the panel.
    content->setParent(panel);
    inner->addWidget(content);
    layout->addWidget(panel);
    return section;
}

} // namespace

StatusColorPicker::StatusColorPicker(QWidget *parent) : QWidget(parent)
{
    // Fixed vertically, so spare height in a layout does not stretch the grid past the rows it
    // needs.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusColorPicker::setSelectedColor(const QString &name)
{
    // Setting the same name again emits nothing. A name outside the available colours is accepted,
    // and then no swatch shows a ring.
    if (m_selectedColor == name)
        return;
    m_selectedColor = name;
    update();
    emit selectedColorChanged(name);
}

int StatusColorPicker::columnsFor(int width) const
{
    // A row of n cells needs n * 36 + (n - 1) * 8, hence the extra spacing in the division. A
    // width of 300 gives 308 / 44 = 7 columns, which fill it exactly. The minimum of 1 keeps
    // callers from dividing by zero.
    return qMax(1, (width + kSwatchSpacing) / (kSwatchCellMin + kSwatchSpacing));
}

int StatusColorPicker::heightForWidth(int width) const
{
    const int count = int(model::StatusDefinition::availableColors().size());
    const int columns = columnsFor(width);
    // Rounds up, so a partly filled row counts: 10 colours in 7 columns give 16 / 7 = 2 rows and a
    // height of 8 + 64 + 8 = 80. With no colours there are 0 rows and only the insets remain.
    const int rows = (count + columns - 1) / columns;
    return 2 * kSwatchInset + rows * kSwatchRing + qMax(0, rows - 1) * kSwatchSpacing;
}

QSize StatusColorPicker::sizeHint() const
{
    const int count = int(model::StatusDefinition::availableColors().size());
    // Exactly the width at which columnsFor returns the full count, so the preferred shape is a
    // single row.
    const int width = count * kSwatchCellMin + (count - 1) * kSwatchSpacing;
    return {width, heightForWidth(width)};
}

// One column is the narrowest grid and therefore the tallest one.
QSize StatusColorPicker::minimumSizeHint() const { return {kSwatchCellMin, heightForWidth(kSwatchCellMin)}; }

QRect StatusColorPicker::swatchRect(int index) const
{
    const int count = int(model::StatusDefinition::availableColors().size());
    if (index < 0 || index >= count)
        return {};
    const int columns = columnsFor(width());
    // Adaptive columns share the width; each swatch is centred in its cell.
    const double cell = double(width() - (columns - 1) * kSwatchSpacing) / columns;
    const int column = index % columns;
    const int row = index / columns;
    // At width 340 there are 7 columns with cells of about 41.7; column 1 is centred at 49.7 +
    // 20.9, cut to 70, so its ring starts at x = 54.
    const int centreX = int(column * (cell + kSwatchSpacing) + cell / 2);
    const int top = kSwatchInset + row * (kSwatchRing + kSwatchSpacing);
    return {centreX - kSwatchRing / 2, top, kSwatchRing, kSwatchRing};
}

int StatusColorPicker::ringWidth(const QString &name) const { return name == m_selectedColor ? 2 : 0; }

void StatusColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &options = model::StatusDefinition::availableColors();
    const QColor ringColor = palette().color(QPalette::WindowText);
    for (int i = 0; i < options.size(); ++i) {
        const QRectF ring = swatchRect(i);
        const qreal inset = (kSwatchRing - kSwatchFill) / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(options.at(i).color);
        painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
        if (const int line = ringWidth(options.at(i).name); line > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ringColor, line));
            // A pen is centred on its path, so moving the path in by half the line keeps the
            // stroke inside the swatch rectangle: a line of 2 covers the outer 2 and ends where
            // the fill begins.
            painter.drawEllipse(ring.adjusted(line / 2.0, line / 2.0, -line / 2.0, -line / 2.0));
        }
    }
}

void StatusColorPicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto &options = model::StatusDefinition::availableColors();
    for (int i = 0; i < options.size(); ++i) {
        // The whole 32 by 32 square counts as the swatch, corners included; a release in the
        // spacing changes nothing.
        if (swatchRect(i).contains(event->position().toPoint())) {
            setSelectedColor(options.at(i).name);
            return;
        }
    }
}

StatusSheet::StatusSheet(model::TaskStore *taskStore, const QString &title, const QString &confirmText,
                         const model::StatusDefinition *edited, QWidget *parent)
    : QDialog(parent), m_taskStore(taskStore), m_edited(edited)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(400, 360);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(theme::ui::styledLabel(title, theme::ui::TextStyle::Headline, {}, this));
    header->addStretch(1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over the
    // Return key from the confirming button.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_cancelButton);
    stack->addLayout(header);
    stack->addWidget(statusSheetDivider(this));

    auto *form = new QWidget(this);
    form->setAutoFillBackground(true);
    form->setBackgroundRole(QPalette::AlternateBase);
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(16, 12, 16, 12);
    sections->setSpacing(12);
    m_labelField = new QLineEdit;
    m_labelField->setPlaceholderText(tr("Status name"));
    m_labelField->setFrame(false);
    sections->addWidget(statusSheetSection(tr("Label"), m_labelField, form));
    m_colorPicker = new StatusColorPicker;
    sections->addWidget(statusSheetSection(tr("Color"), m_colorPicker, form));
    m_completedToggle = new QCheckBox(tr("Marks task as completed"));
    sections->addWidget(statusSheetSection({}, m_completedToggle, form));
    sections->addStretch(1);
    stack->addWidget(form, 1);
    stack->addWidget(statusSheetDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    m_duplicateHint = theme::ui::styledLabel(tr("Another status already has this name."),
                                             theme::ui::TextStyle::Caption, theme::ui::secondaryColor(palette()), this);
    m_duplicateHint->hide();
    footer->addWidget(m_duplicateHint);
    footer->addStretch(1);
    m_confirmButton = new QPushButton(confirmText, this);
    m_confirmButton->setDefault(true);
    connect(m_confirmButton, &QPushButton::clicked, this, &StatusSheet::confirm);
    footer->addWidget(m_confirmButton);
    stack->addLayout(footer);

    // Connected once the hint and the confirming button exist, since updateConfirm uses both. The
    // direct call sets the starting state: the field is empty, so the button begins disabled.
    connect(m_labelField, &QLineEdit::textChanged, this, &StatusSheet::updateConfirm);
    updateConfirm();
    m_labelField->setFocus();
}

QString StatusSheet::trimmedLabel() const { return core::trimSpaces(m_labelField->text()); }

QString StatusSheet::selectedColor() const { return m_colorPicker->selectedColor(); }

bool StatusSheet::isCompleted() const { return m_completedToggle->isChecked(); }

bool StatusSheet::canConfirm() const
{
    const QString label = trimmedLabel();
    return !label.isEmpty() && !labelTakenByAnother(label);
}

bool StatusSheet::labelTakenByAnother(const QString &label) const
{
    // The store's start-up clean-up keeps one workspace-less status per label, so a copy would go.
    if (!m_taskStore)
        return false;
    for (const model::StatusDefinition *status : m_taskStore->statuses()) {
        // The edited status is skipped by address, so saving without renaming is allowed. Statuses
        // that belong to a workspace never conflict, and the comparison is exact, so "Done" and
        // "done" count as different labels.
        if (status != m_edited && !status->workspaceId() && status->label() == label)
            return true;
    }
    return false;
}

void StatusSheet::updateConfirm()
{
    const QString label = trimmedLabel();
    const bool taken = !label.isEmpty() && labelTakenByAnother(label);
    // The hint appears only for a taken name; an empty label just disables the button.
    m_duplicateHint->setVisible(taken);
    m_confirmButton->setEnabled(!label.isEmpty() && !taken);
}

void StatusSheet::confirm()
{
    // Return reaches here only through the enabled default button, but the label may have been taken meanwhile.
    if (!canConfirm()) {
        updateConfirm();
        return;
    }
    // Writes before accepting, so whoever listens for the dialog's acceptance runs after the store
    // call.
    commit();
    accept();
}

StatusEditSheet::StatusEditSheet(model::TaskStore *taskStore, model::StatusDefinition *status, QWidget *parent)
    : StatusSheet(taskStore, tr("Edit Status"), tr("Save"), status, parent), m_status(status)
{
    // The status must not be null here. Setting the text triggers updateConfirm through the base's
    // connection, which enables Save for a usable label.
    labelField()->setText(status->label());
    colorPicker()->setSelectedColor(status->color());
    completedToggle()->setChecked(status->isCompleted());
}

void StatusEditSheet::commit()
{
    // The status or the store may have gone while the sheet was open; nothing is written then, and
    // the sheet still closes.
    if (!m_status || !taskStore())
        return;
    // The status keeps its own icon; the sheet does not edit it.
    taskStore()->updateStatus(m_status, trimmedLabel(), selectedColor(), m_status->icon(),
                              isCompleted() ? model::StatusCompletion::Completed : model::StatusCompletion::Open);
}

StatusAddSheet::StatusAddSheet(model::TaskStore *taskStore, QWidget *parent)
    : StatusSheet(taskStore, tr("Add Status"), tr("Add"), nullptr, parent)
{
}

void StatusAddSheet::commit()
{
    if (!taskStore())
        return;
    taskStore()->addStatus(trimmedLabel(), selectedColor(), std::nullopt,
                           isCompleted() ? model::StatusCompletion::Completed : model::StatusCompletion::Open);
}

} // namespace tolvu::tasks
