/*
 * Builds and runs a modal dialog that shows one task and writes edits straight back to it. build()
 * makes the widgets and their signal connections, sync() copies the task's values into them, and
 * applyColors() styles them and marks the selected chips. An edit sets the task's property at
 * once, and the task's change signal then returns through taskWritten() to refresh the fields.
 * Storing goes through save(): typed text waits for a debounce, while the other edits made here
 * save at once. Programmatic field writes run under m_syncing so that they are not taken for user
 * edits, and closing or deleting the sheet flushes text that is still waiting.
 */
#include "taskdetailsheet.h"

#include <core/clock.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/windowopener.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/flowlayout.h>
#include <theme/ui/motion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tolvu::tasks {

using namespace theme::ui;
using model::TolvuTask;

namespace {

constexpr int kSheetWidth = 480;
constexpr int kSheetHeight = 560;
constexpr int kSheetSpacingXs = 4;
constexpr int kSheetSpacingSm = 8;
constexpr int kSheetSpacingMd = 12;
constexpr int kSheetSpacingLg = 16;
constexpr int kSheetSpacingXl = 24;
// Used for the framed boxes inside the sheet (title, description, source), not for the dialog's
// own outline.
constexpr int kSheetCornerRadius = 16;

// The token is chosen by pointer to member, so one helper serves every colour the sheet asks for.
// Without a theme manager the standard tokens are used, and the palette decides which appearance
// of the dynamic colour comes back.
QColor sheetTokenColor(const theme::ThemeManager *manager, theme::DynamicColor theme::ColorTokens::*token,
                       const QPalette &palette)
{
    const theme::ColorTokens &colors = manager ? manager->tokens().colors : theme::ColorTokens::standard();
    return resolvedColor(colors.*token, palette);
}

// The system font at a size in points (logical pixels).
QFont sheetFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Replaces the opacity instead of scaling it: a colour that is already half transparent, given
// 0.12, ends at 0.12 and not at 0.06.
QColor sheetWithAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// A filled dot of a status colour, the chip's leading mark.
QIcon statusDotIcon(const QColor &color)
{
    // 20 × 12 device pixels at ratio 2 make 10 × 6 logical ones, the icon size set on the status
    // chips. The dot fills the left 6, and the 4 left over are the gap before the label.
    QPixmap pixmap(QSize(20, 12));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
    return QIcon(pixmap);
}

// The radius is half of the font size plus both vertical paddings, which gives round ends: size 12
// with padding 6 gives 24 / 2 = 12, and size 11 with padding 4 gives 19 / 2 = 9 in integer
// division. The selector names both classes because buttons and tag labels share this style.
QString capsuleStyle(const QColor &background, const QColor &foreground, int vertical, int horizontal,
                     int pointSize, bool medium)
{
    return QStringLiteral(
               "QToolButton, QLabel { background: %1; color: %2; border: none; border-radius: %3px;"
               " padding: %4px %5px; font-size: %6px; font-weight: %7; }")
        .arg(cssRgba(background), cssRgba(foreground))
        .arg((pointSize + 2 * vertical) / 2)
        .arg(vertical)
        .arg(horizontal)
        .arg(pointSize)
        .arg(medium ? 500 : 400);
}

// With TabFocus a click does not take the keyboard focus, so a text field being edited keeps its
// cursor when a chip is pressed, while the button can still be reached with Tab. Chips of one kind
// share an object name, so the name alone does not identify one of them.
QToolButton *sheetPlainButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The source button: symbol and title, then the "opens elsewhere" symbol at its trailing edge.
class SheetSourceButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // applyColors() reserves the sum of these two, 9 + 4 = 13 pixels, as right padding. Change
    // them here and the padding follows, so the title stays clear of the symbol.
    static constexpr int trailingSymbolSize = 9;
    static constexpr int trailingGap = 4;
    void setTint(const QColor &tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, because the symbol goes on top of it, into the padding at
        // the right edge and centred vertically.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        const QRect box(width() - trailingSymbolSize, (height() - trailingSymbolSize) / 2, trailingSymbolSize,
                        trailingSymbolSize);
        iconForSymbol(QStringLiteral("arrow.up.forward.square"), m_tint).paint(&painter, box);
    }

private:
    QColor m_tint;
};

// The due date's new value: the picked day at the time of day it had, in local time.
QDateTime dueDateOnDay(const QDate &day, const std::optional<QDateTime> &previous)
{
    // Without a previous due date the current time of day is used. The time is taken after the
    // conversion to local time: a task due at 17:30 local stays at 17:30 on the new day, whatever
    // the UTC offset, and only the result is turned back into UTC.
    const QTime time = (previous ? *previous : core::Clock::currentTime()).toLocalTime().time();
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

} // namespace

// Labels with their lengths in seconds. build() makes one chip for each entry in this order, and
// applyColors() pairs chip and option by index, so both must keep walking the same list.
const QList<TaskDetailSheet::DurationOption> &TaskDetailSheet::durationOptions()
{
    static const QList<DurationOption> options{{QStringLiteral("15m"), 900}, {QStringLiteral("30m"), 1800},
                                               {QStringLiteral("1h"), 3600}, {QStringLiteral("1.5h"), 5400},
                                               {QStringLiteral("2h"), 7200}, {QStringLiteral("3h"), 10800}};
    return options;
}

// build() has to come first, since the connections and the first sync use the widgets it creates.
// The task, the stores, the reconciler, the theme manager and the window opener may each be null;
// the code that uses them checks.
TaskDetailSheet::TaskDetailSheet(TolvuTask *task, model::TaskStore *taskStore,
                                 model::DocumentStore *documentStore,
                                 lifecycle::TaskReconciler *taskReconciler, theme::ThemeManager *themeManager,
                                 model::WindowOpener *windowOpener, QWidget *parent)
    : QDialog(parent), m_task(task), m_taskStore(taskStore), m_documentStore(documentStore),
      m_taskReconciler(taskReconciler), m_themeManager(themeManager), m_windowOpener(windowOpener)
{
    setObjectName(QStringLiteral("taskDetailSheet"));
    setWindowTitle(QStringLiteral("Task Details"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetWidth, kSheetHeight);
    setAutoFillBackground(true);
    build();

    // The sheet is the context object of these connections, so they end with it. taskWritten()
    // receives the number of the column that changed and decides how much to refresh.
    if (m_task) {
        // The sheet goes with its task.
        connect(m_task->notifier(), &QObject::destroyed, this, [this] { reject(); });
        // The task's own writes, as they happen: a field must not lag behind text typed into it.
        connect(m_task->notifier(), &model::ModelNotifier::propertyChanged, this,
                &TaskDetailSheet::taskWritten);
    }
    // New chips have neither a style nor a selected mark until applyColors() has run, so it must
    // follow the rebuild.
    if (m_taskStore)
        connect(m_taskStore, &model::TaskStore::statusesChanged, this, [this] {
            rebuildStatusChips();
            applyColors();
        });
    // A change in the document list can only affect the source row, so the other fields are left
    // alone.
    if (m_documentStore)
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, &TaskDetailSheet::syncSource);
    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &TaskDetailSheet::applyColors);
    // The chips must exist before the colours are applied, as applyColors() styles the chips it
    // finds.
    rebuildStatusChips();
    sync();
    // sync() returns early when there is no task, and then this call is the one that colours the
    // sheet.
    applyColors();
}

// done() has normally set m_flushed already, so a sheet that was closed first and deleted later is
// not flushed twice.
TaskDetailSheet::~TaskDetailSheet()
{
    // Deleted without being closed: typed text still waiting is saved all the same.
    if (!m_flushed)
        flushPendingSave();
}

// Runs once, from the constructor. It sets neither task values nor colours, and it leaves the
// status and tag rows without chips because those are rebuilt whenever their lists change; the
// duration chips are fixed and made here.
void TaskDetailSheet::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("sheetHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSheetSpacingXl, kSheetSpacingLg, kSheetSpacingXl, kSheetSpacingLg);
    m_completion = sheetPlainButton(QStringLiteral("completionButton"), header);
    m_completion->setIconSize(QSize(20, 20));
    connect(m_completion, &QToolButton::clicked, this, &TaskDetailSheet::toggleCompletion);
    m_completionMotion = new theme::ui::Motion(m_completion, QStringLiteral("completionSymbol"));
    headerRow->addWidget(m_completion);
    m_heading = styledLabel(QStringLiteral("Task Details"), TextStyle::Headline, {}, header);
    headerRow->addWidget(m_heading);
    headerRow->addStretch(1);
    m_close = sheetPlainButton(QStringLiteral("closeButton"), header);
    m_close->setIconSize(QSize(18, 18));
    m_close->setAccessibleName(QStringLiteral("Close"));
    // Rejecting does not discard anything: QDialog::reject() ends in done(), which saves typed
    // text that is still waiting.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(m_close);
    root->addWidget(header);

    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("sheetDivider"));
    m_divider->setFixedHeight(1);
    root->addWidget(m_divider);

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    // The body takes the width of the viewport, which is what makes the chip rows wrap instead of
    // running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the body's width the same when the content grows past the
    // view. A bar that came and went would change the width, and with it the description's line
    // count.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("sheetBody"));
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(kSheetSpacingXl, kSheetSpacingXl, kSheetSpacingXl, kSheetSpacingXl);
    sections->setSpacing(kSheetSpacingXl);

    // Title.
    m_titleField = new QLineEdit(body);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setPlaceholderText(QStringLiteral("Task title"));
    m_titleField->setFont(sheetFont(16, QFont::Medium));
    // textEdited is emitted for the user's typing and not for setText(), so this handler needs no
    // m_syncing check, unlike the description's.
    connect(m_titleField, &QLineEdit::textEdited, this, &TaskDetailSheet::editTitle);
    sections->addWidget(section(QStringLiteral("Title"), m_titleField, body));

    // Description.
    m_descriptionField = new QPlainTextEdit(body);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setPlaceholderText(QStringLiteral("Add description"));
    // Tab moves on to the next control instead of inserting a tab character into the description.
    m_descriptionField->setTabChangesFocus(true);
    m_descriptionField->setFont(sheetFont(13));
    m_descriptionField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter watches the field's resizes, since its height depends on the width its text wraps
    // at.
    m_descriptionField->installEventFilter(this);
    // textChanged is also emitted for setPlainText(). The height has to follow in both cases, but
    // only a user's change may be written to the task; without the check, refreshing the field
    // would count as an edit and schedule a save.
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this, [this] {
        adjustDescriptionHeight();
        if (!m_syncing)
            editDescription(m_descriptionField->toPlainText());
    });
    sections->addWidget(section(QStringLiteral("Description"), m_descriptionField, body));

    // Status.
    auto *statusHost = new QWidget(body);
    // Chips that do not fit the sheet's width go on to the next line.
    m_statusRow = new theme::ui::FlowLayout(statusHost, kSheetSpacingSm, kSheetSpacingSm);
    sections->addWidget(section(QStringLiteral("Status"), statusHost, body));

    // Duration.
    auto *durationHost = new QWidget(body);
    auto *durationRow = new theme::ui::FlowLayout(durationHost, kSheetSpacingSm, kSheetSpacingSm);
    for (const DurationOption &option : durationOptions()) {
        auto *chip = sheetPlainButton(QStringLiteral("durationChip"), durationHost);
        chip->setText(option.label);
        chip->setAccessibleName(option.label);
        // Copied into the handler by value, so a click does not depend on the loop's reference.
        const double seconds = option.seconds;
        connect(chip, &QToolButton::clicked, this, [this, seconds] { selectDuration(seconds); });
        durationRow->addWidget(chip);
        m_durationChips.append(chip);
    }
    m_clearDuration = sheetPlainButton(QStringLiteral("clearDurationButton"), durationHost);
    m_clearDuration->setToolTip(QStringLiteral("Clear duration"));
    m_clearDuration->setIconSize(QSize(14, 14));
    connect(m_clearDuration, &QToolButton::clicked, this, &TaskDetailSheet::clearDuration);
    durationRow->addWidget(m_clearDuration);
    sections->addWidget(section(QStringLiteral("Duration"), durationHost, body));

    // Due date.
    auto *dueHost = new QWidget(body);
    auto *dueRow = new QHBoxLayout(dueHost);
    dueRow->setContentsMargins(0, 0, 0, 0);
    m_dueDateEdit = new QDateEdit(dueHost);
    m_dueDateEdit->setObjectName(QStringLiteral("dueDatePicker"));
    m_dueDateEdit->setCalendarPopup(true);
    m_dueDateEdit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // dateChanged is emitted for setDate() as well, so the check keeps sync() from writing the
    // shown day back as a new due date.
    connect(m_dueDateEdit, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (!m_syncing)
            setDueDate(date);
    });
    dueRow->addWidget(m_dueDateEdit);
    m_clearDueDate = sheetPlainButton(QStringLiteral("clearDueDateButton"), dueHost);
    m_clearDueDate->setToolTip(QStringLiteral("Clear due date"));
    m_clearDueDate->setIconSize(QSize(14, 14));
    connect(m_clearDueDate, &QToolButton::clicked, this, &TaskDetailSheet::clearDueDate);
    dueRow->addWidget(m_clearDueDate);
    m_addDueDate = sheetPlainButton(QStringLiteral("addDueDateButton"), dueHost);
    m_addDueDate->setText(QStringLiteral("Add due date"));
    m_addDueDate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addDueDate->setIconSize(QSize(12, 12));
    connect(m_addDueDate, &QToolButton::clicked, this, &TaskDetailSheet::addDueDate);
    // The row holds both states: picker and clear button for a task with a due date, this button
    // for one without. sync() shows one set or the other.
    dueRow->addWidget(m_addDueDate);
    dueRow->addStretch(1);
    sections->addWidget(section(QStringLiteral("Due Date"), dueHost, body));

    // Tags.
    auto *tagHost = new QWidget(body);
    // The "No tags" label stays in this row for good and is shown or hidden by rebuildTags(); the
    // chips come and go around it.
    m_tagRow = new theme::ui::FlowLayout(tagHost, kSheetSpacingXs, kSheetSpacingXs);
    m_noTags = new QLabel(QStringLiteral("No tags"), tagHost);
    m_noTags->setObjectName(QStringLiteral("noTags"));
    m_noTags->setFont(sheetFont(12));
    m_tagRow->addWidget(m_noTags);
    sections->addWidget(section(QStringLiteral("Tags"), tagHost, body));

    // Source.
    m_sourceBox = new QFrame(body);
    m_sourceBox->setObjectName(QStringLiteral("sourceBox"));
    auto *sourceLayout = new QVBoxLayout(m_sourceBox);
    sourceLayout->setContentsMargins(kSheetSpacingMd, kSheetSpacingMd, kSheetSpacingMd, kSheetSpacingMd);
    sourceLayout->setSpacing(kSheetSpacingSm);
    m_sourceButton = new SheetSourceButton(m_sourceBox);
    m_sourceButton->setObjectName(QStringLiteral("sourceButton"));
    m_sourceButton->setAutoRaise(true);
    m_sourceButton->setCursor(Qt::PointingHandCursor);
    m_sourceButton->setToolTip(QStringLiteral("Open in new window"));
    m_sourceButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sourceButton->setIconSize(QSize(11, 11));
    // The extra symbol is painted at the right edge in any locale, so the button's icon and text
    // must start from the left or they would run into it.
    m_sourceButton->setLayoutDirection(Qt::LeftToRight);
    connect(m_sourceButton, &QToolButton::clicked, this, &TaskDetailSheet::openSourceDocument);
    // Left alignment keeps the button at its natural width, so the symbol at its right edge sits
    // just after the title and not at the far side of the box.
    sourceLayout->addWidget(m_sourceButton, 0, Qt::AlignLeft);
    m_standaloneLabel = new QLabel(QStringLiteral("Standalone task"), m_sourceBox);
    m_standaloneLabel->setObjectName(QStringLiteral("standaloneTask"));
    m_standaloneLabel->setFont(sheetFont(12));
    sourceLayout->addWidget(m_standaloneLabel, 0, Qt::AlignLeft);
    // 2 × 12 + 16 = 40 pixels. The box keeps this height even when the button and the label are
    // both hidden, as they are for a task whose document is not in the store.
    m_sourceBox->setMinimumHeight(2 * kSheetSpacingMd + 16);
    sections->addWidget(section(QStringLiteral("Source"), m_sourceBox, body));

    // Takes up spare height, so the sections stay at the top instead of spreading apart.
    sections->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
}

// Puts a caption above the content and moves the content into a new box, which owns it from then
// on. The caption is also kept in m_captions, because applyColors() colours the captions from that
// list. The name is used unchanged in the object name, so "Due Date" gives "sectionDue Date".
QWidget *TaskDetailSheet::section(const QString &name, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("section") + name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSheetSpacingXs);
    auto *caption = new QLabel(name.toUpper(), box);
    caption->setObjectName(QStringLiteral("sectionLabel"));
    caption->setFont(sheetFont(11, QFont::DemiBold));
    m_captions.append(caption);
    column->addWidget(caption);
    content->setParent(box);
    column->addWidget(content);
    return box;
}

// Falls back to the default statuses when there is no store or its list is empty, so the row still
// offers choices. Callers must run applyColors() afterwards.
void TaskDetailSheet::rebuildStatusChips()
{
    qDeleteAll(m_statusChips);
    m_statusChips.clear();
    const QList<model::StatusDefinition *> &statuses = m_taskStore && !m_taskStore->statuses().isEmpty()
                                                           ? m_taskStore->statuses()
                                                           : model::StatusDefinition::defaultStatuses();
    QWidget *host = m_statusRow->parentWidget();
    for (const model::StatusDefinition *status : statuses) {
        auto *chip = sheetPlainButton(QStringLiteral("statusChip"), host);
        chip->setText(status->label());
        chip->setAccessibleName(status->label());
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIconSize(QSize(10, 6));
        chip->setIcon(statusDotIcon(status->displayColor()));
        // Kept on the chip so that applyColors() can restyle it without looking its status up
        // again.
        chip->setProperty("statusColor", status->displayColor());
        // The handler captures a copy of the label and not the status pointer, so a click does not
        // depend on the status object still being there.
        const QString label = status->label();
        connect(chip, &QToolButton::clicked, this, [this, label] { selectStatus(label); });
        m_statusRow->addWidget(chip);
        m_statusChips.append(chip);
    }
}

// Returns early when the shown list is still right, so the chips are not remade at every sync. On
// a first call without tags it also returns early, and the "No tags" label stays visible as built.
// New chips get their style from the applyColors() call that follows in sync().
void TaskDetailSheet::rebuildTags()
{
    const QStringList tags = m_task ? m_task->tags() : QStringList();
    if (tags == m_shownTags && (!m_tagChips.isEmpty() || tags.isEmpty()))
        return;
    m_shownTags = tags;
    qDeleteAll(m_tagChips);
    m_tagChips.clear();
    QWidget *host = m_tagRow->parentWidget();
    for (const QString &tag : tags) {
        auto *chip = new QLabel(tag, host);
        chip->setObjectName(QStringLiteral("tagChip"));
        // A tag that happens to look like HTML is shown letter for letter.
        chip->setTextFormat(Qt::PlainText);
        m_tagRow->addWidget(chip);
        m_tagChips.append(chip);
    }
    m_noTags->setVisible(tags.isEmpty());
}

// Searched anew at each call, so no document pointer is kept between calls. Null means that there
// is no task, no source id, no store, or no document with that id in the store's list.
model::Document *TaskDetailSheet::sourceDocument() const
{
    if (!m_task || !m_task->sourceDocumentId() || !m_documentStore)
        return nullptr;
    const QUuid id = *m_task->sourceDocumentId();
    for (model::Document *document : m_documentStore->documents()) {
        if (document->id() == id)
            return document;
    }
    return nullptr;
}

// Copies the whole task into the widgets. The flag covers the writes to the fields; the tags and
// the source row come after it because they have no edit handlers. applyColors() goes last, since
// it styles the tag chips made just before and works out which chips are selected.
void TaskDetailSheet::sync()
{
    if (!m_task)
        return;
    m_syncing = true;
    const TolvuTask &task = *m_task;
    // Written only when different: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the title.
    if (m_titleField->text() != task.title())
        m_titleField->setText(task.title());
    // The same care for the description, where setPlainText() would also drop the undo history. A
    // missing body counts as empty text.
    if (m_descriptionField->toPlainText() != task.body().value_or(QString()))
        m_descriptionField->setPlainText(task.body().value_or(QString()));
    adjustDescriptionHeight();
    m_dueDateEdit->setVisible(task.dueDate().has_value());
    m_clearDueDate->setVisible(task.dueDate().has_value());
    m_addDueDate->setVisible(!task.dueDate().has_value());
    // The day is taken in local time: 22:00 UTC falls on the next day in a zone three hours ahead.
    // Without a due date the hidden picker keeps its old day.
    if (task.dueDate())
        m_dueDateEdit->setDate(task.dueDate()->toLocalTime().date());
    m_clearDuration->setVisible(task.duration().has_value());
    m_syncing = false;
    rebuildTags();
    syncSource();
    applyColors();
}

// Three outcomes: a document found shows the button, a task without a source id shows the
// standalone label, and an id that matches no document hides both.
void TaskDetailSheet::syncSource()
{
    model::Document *document = sourceDocument();
    m_sourceButton->setVisible(document != nullptr);
    if (document)
        m_sourceButton->setText(document->displayTitle());
    m_standaloneLabel->setVisible(!document && m_task && !m_task->sourceDocumentId());
}

// Restyles the whole sheet from the theme tokens and the task's present state. It also sets the
// "selected" property on the chips, so it is needed after a status or duration change and not just
// after a theme change.
void TaskDetailSheet::applyColors()
{
    // setPalette() below sends a palette change, which changeEvent() answers by calling this
    // method again; the flag stops that recursion. It is cleared on the last line, so a return
    // added in between would leave the sheet unable to recolour.
    if (m_applyingColors)
        return;
    m_applyingColors = true;
    QPalette pal = palette();
    // The scheme comes from what the sheet inherits: its own window colour is the one set here.
    const QPalette inherited = theme::ui::inheritedPalette(this);
    const theme::ThemeManager *manager = m_themeManager;
    const QColor background = sheetTokenColor(manager, &theme::ColorTokens::backgroundPrimary, inherited);
    const QColor surface = sheetTokenColor(manager, &theme::ColorTokens::surfaceSecondary, inherited);
    const QColor primary = sheetTokenColor(manager, &theme::ColorTokens::textPrimary, inherited);
    const QColor secondary = sheetTokenColor(manager, &theme::ColorTokens::textSecondary, inherited);
    const QColor tertiary = sheetTokenColor(manager, &theme::ColorTokens::textTertiary, inherited);
    const QColor accent = sheetTokenColor(manager, &theme::ColorTokens::accentPrimary, inherited);
    // Goes into the copy before the calls further down that read `pal`, so they see the new
    // background.
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    const bool checked = m_task && m_task->checked();

    m_completion->setIcon(
        iconForSymbol(checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                      checked ? model::StatusDefinition::colorForName(QStringLiteral("green")) : tertiary));
    m_completion->setAccessibleName(checked ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("circle"));
    m_close->setIcon(iconForSymbol(QStringLiteral("xmark.circle.fill"), tertiary));
    m_divider->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(cssRgba(quaternaryFill(pal))));
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(cssRgba(primary)));
    // The thumb in a label colour on a clear track: drawn in the button colour, it matched the
    // sheet's own background and only the track showed, at the far end, looking like the thumb.
    m_scroll->verticalScrollBar()->setStyleSheet(theme::ui::scrollBarStyleSheet(
        Qt::Vertical, sheetWithAlpha(primary, 0.28), sheetWithAlpha(primary, 0.45)));
    for (QLabel *caption : std::as_const(m_captions))
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(cssRgba(tertiary)));

    // The framed box: the surface in a rounded rectangle, its edge a faint diagonal gradient.
    const QColor edge = schemeOf(pal) == theme::ColorScheme::Dark ? QColor(Qt::white) : QColor(Qt::black);
    // Holds declarations without a selector. Each user wraps them in its own selector, which keeps
    // the frame off child widgets.
    const QString frame =
        QStringLiteral(
            "background: %1; border-radius: %2px; border: 1px solid qlineargradient(x1:0, y1:0, x2:1, y2:1,"
            " stop:0 %3, stop:1 %4);")
            .arg(cssRgba(surface))
            .arg(kSheetCornerRadius)
            .arg(cssRgba(sheetWithAlpha(edge, 0.08)), cssRgba(sheetWithAlpha(edge, 0.02)));
    // The text colours go in the palette: a colour in the style sheet would also make the
    // placeholder that colour at half strength, too faint to read.
    const auto setInk = [&](QWidget *field, const QColor &ink) {
        QPalette fieldPalette = field->palette();
        fieldPalette.setColor(QPalette::Text, ink);
        fieldPalette.setColor(QPalette::PlaceholderText, tertiary);
        field->setPalette(fieldPalette);
    };
    m_titleField->setStyleSheet(
        QStringLiteral("QLineEdit { %1 padding: %2px; }").arg(frame).arg(kSheetSpacingSm));
    // A completed task's title is dimmed to the tertiary colour; the description keeps the primary
    // one.
    setInk(m_titleField, checked ? tertiary : primary);
    // 8 - 4 = 4 pixels, because the text document inside adds a margin of its own, 4 by default.
    // The text then starts at the same inset as the title's.
    m_descriptionField->setStyleSheet(
        QStringLiteral("QPlainTextEdit { %1 padding: %2px; }").arg(frame).arg(kSheetSpacingSm - 4));
    setInk(m_descriptionField, primary);
    // The object name in the selector matters: QLabel derives from QFrame, so a plain QFrame rule
    // would draw a second frame around the label inside the box.
    m_sourceBox->setStyleSheet(QStringLiteral("QFrame#sourceBox { %1 }").arg(frame));

    // Statuses are matched by label. A task whose status is not among the chips leaves them all
    // unselected.
    const QString selectedStatus = m_task ? m_task->status() : QString();
    for (QToolButton *chip : std::as_const(m_statusChips)) {
        const QColor color = chip->property("statusColor").value<QColor>();
        const bool selected = chip->text() == selectedStatus;
        chip->setProperty("selected", selected);
        // The status colour stays; the label takes the ink that reads on it.
        const QColor fill =
            selected ? color : theme::ThemePalette::over(sheetWithAlpha(color, 0.12), background);
        chip->setStyleSheet(capsuleStyle(fill, selected ? theme::inkOn(fill) : theme::ui::readableText(color, fill, sheetFont(12, QFont::Medium)),
                                         6, 10, 12, true));
    }
    // -1 stands for no duration and equals none of the options. The exact comparison works because
    // selectDuration() stores the option's own number. A task of 1200 seconds lights no chip,
    // although its clear button is shown.
    const double duration = m_task ? m_task->duration().value_or(-1.0) : -1.0;
    const QList<DurationOption> &options = durationOptions();
    for (int i = 0; i < m_durationChips.size(); ++i) {
        const bool selected = duration == options.at(i).seconds;
        m_durationChips.at(i)->setProperty("selected", selected);
        m_durationChips.at(i)->setStyleSheet(capsuleStyle(selected ? sheetWithAlpha(accent, 0.12) : surface,
                                                          selected ? primary : secondary, 6, 10, 12, true));
    }
    m_clearDuration->setIcon(iconForSymbol(QStringLiteral("xmark.circle.fill"), tertiary));
    m_clearDueDate->setIcon(iconForSymbol(QStringLiteral("xmark.circle.fill"), tertiary));
    // The tint is flattened onto the background first, so the ink is chosen against the colour
    // that is really seen and not against a translucent one.
    const QColor dueFill = theme::ThemePalette::over(sheetWithAlpha(accent, 0.12), background);
    const QColor dueInk = theme::ui::readableText(accent, dueFill, sheetFont(12));
    m_addDueDate->setIcon(iconForSymbol(QStringLiteral("calendar.badge.plus"), dueInk));
    m_addDueDate->setStyleSheet(capsuleStyle(dueFill, dueInk, 6, 10, 12, false));
    for (QLabel *chip : std::as_const(m_tagChips))
        chip->setStyleSheet(capsuleStyle(surface, secondary, 4, 8, 11, false));
    m_noTags->setStyleSheet(QStringLiteral("color: %1;").arg(cssRgba(tertiary)));
    m_standaloneLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(cssRgba(tertiary)));
    const QColor link = theme::ui::readableText(accent, background, sheetFont(12));
    m_sourceButton->setIcon(iconForSymbol(QStringLiteral("doc.text"), link));
    m_sourceButton->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                       " font-size: 12px; padding-right: %2px; }")
            .arg(cssRgba(link))
            .arg(SheetSourceButton::trailingSymbolSize + SheetSourceButton::trailingGap));
    // The cast holds because build() creates this button as a SheetSourceButton; another type
    // there would break it.
    static_cast<SheetSourceButton *>(m_sourceButton)->setTint(link);
    m_applyingColors = false;
}

// Estimates the wrapped lines from the text's width, without asking the layout. Each paragraph
// counts its width divided by the usable width, rounded up, and at least one line when empty. In a
// field 400 wide, 400 - 16 - 8 = 376 are usable, so a paragraph of 800 counts as 3 lines. Breaks
// at word ends can make the real count differ.
void TaskDetailSheet::adjustDescriptionHeight()
{
    // Grows with its text from 3 to 8 lines, never under 80 points.
    const QFontMetrics metrics(m_descriptionField->font());
    int lines = 0;
    // At least 1, so a field that has no width yet does not cause a division by zero or a negative
    // count.
    const int width = qMax(1, m_descriptionField->width() - 2 * kSheetSpacingSm - 8);
    for (QTextBlock block = m_descriptionField->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, int(std::ceil(double(metrics.horizontalAdvance(block.text())) / width)));
    lines = qBound(3, lines, 8);
    // With a line spacing of 16, three lines give 48 + 20 = 68, raised to 80, while five lines
    // give 80 + 20 = 100.
    const int height = qMax(80, lines * metrics.lineSpacing() + 2 * kSheetSpacingSm + 4);
    m_descriptionField->setFixedHeight(height);
}

bool TaskDetailSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Setting the height causes another resize and so another call. That settles at once, because
    // the result depends on the text and the width and not on the height.
    if (watched == m_descriptionField && event->type() == QEvent::Resize)
        adjustDescriptionHeight();
    return QDialog::eventFilter(watched, event);
}

void TaskDetailSheet::changeEvent(QEvent *event)
{
    // The base class handles the event first. Palette changes caused by applyColors() itself also
    // arrive here and are turned away by its flag.
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Called for each property the task reports as changed, including those this sheet has just set.
// After a keystroke the field already equals the task, so nothing is rewritten and the cursor
// stays put. The modification time is not shown here, so its changes are ignored.
void TaskDetailSheet::taskWritten(int column)
{
    if (!m_task || column == TolvuTask::UpdatedAtColumn)
        return;
    if (column == TolvuTask::TitleColumn || column == TolvuTask::BodyColumn) {
        // A keystroke: only the texts can differ.
        m_syncing = true;
        if (m_titleField->text() != m_task->title())
            m_titleField->setText(m_task->title());
        if (m_descriptionField->toPlainText() != m_task->body().value_or(QString()))
            m_descriptionField->setPlainText(m_task->body().value_or(QString()));
        m_syncing = false;
        return;
    }
    // The other columns may affect visibility, chips and colours together, so they get the full
    // refresh.
    sync();
}

// ---- Actions -------------------------------------------------------------------------------------

void TaskDetailSheet::toggleCompletion()
{
    // Needs the reconciler as well as the task, because the toggle is done by the reconciler and
    // not by setting a property here.
    if (!m_task || !m_taskReconciler)
        return;
    // Must be read before the toggle, since the change signal or applyColors() can replace the
    // icon right after it. During a running animation this is the frame shown at that moment.
    const QIcon before = m_completion->icon();
    m_taskReconciler->toggleTask(m_task, !m_task->checked(), lifecycle::StoreRefresh::Skip);
    // Puts the new symbol on the button, from where it is read back as the animation's end.
    applyColors();
    // The old symbol shrinks and fades, then the new one grows in.
    const QIcon after = m_completion->icon();
    const QSize size = m_completion->iconSize();
    const qreal ratio = m_completion->devicePixelRatioF();
    // Each step draws one frame into a pixmap and sets it as the button's icon. The closing
    // callback applies the colours again, which replaces the last frame with the real icon.
    m_completionMotion->start(
        theme::ui::AnimationCurve::easeInOut(0.2),
        [this, before, after, size, ratio](double progress) {
            // At progress 0.25 the old symbol is at scale 0.75 and opacity 0.5; at 0.5 the new one
            // starts at scale 0.5, fully transparent; at 0.75 it has reached scale 0.75 and
            // opacity 0.5.
            const bool second = progress >= 0.5;
            const double half = second ? (progress - 0.5) * 2 : progress * 2;
            const double scale = second ? 0.5 + 0.5 * half : 1 - 0.5 * half;
            // Sized in device pixels, so the symbol stays sharp on a scaled screen; the drawing
            // below is in logical units. At ratio 1.5 a 20 pixel icon gets a pixmap of 30.
            QPixmap frame(size * ratio);
            frame.setDevicePixelRatio(ratio);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setOpacity(second ? half : 1 - half);
            const QSizeF drawn = QSizeF(size) * scale;
            // Centres the scaled symbol: at scale 0.75 a 20 pixel icon is drawn 15 wide, 2.5 from
            // each side.
            const QRectF target(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2),
                                drawn);
            // The empty source rectangle means the whole pixmap.
            painter.drawPixmap(target, (second ? after : before).pixmap(size, ratio), QRectF());
            // Ended by hand, so that the pixmap is no longer being painted on when the icon takes
            // it.
            painter.end();
            m_completion->setIcon(QIcon(frame));
        },
        [this] { applyColors(); });
}

// The task gets the new title with each keystroke, and only the saving waits. beginTextEdit() is
// called before the title changes, so the reconciler hears of the edit while the task still has
// its old text.
void TaskDetailSheet::editTitle(const QString &text)
{
    if (!m_task)
        return;
    if (m_taskReconciler)
        m_taskReconciler->beginTextEdit(m_task);
    m_task->setTitle(text);
    scheduleSave();
}

void TaskDetailSheet::editDescription(const QString &text)
{
    if (!m_task)
        return;
    if (m_taskReconciler)
        m_taskReconciler->beginTextEdit(m_task);
    // Empty text is stored as no description at all, which sync() and taskWritten() read back as
    // an empty field.
    m_task->setBody(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    scheduleSave();
}

// The chip is not marked here: the task's change signal leads to sync() and from there to
// applyColors().
void TaskDetailSheet::selectStatus(const QString &label)
{
    if (!m_task)
        return;
    m_task->setStatus(label);
    // A pending debounced save keeps running.
    save();
}

// Clicking the selected chip again sets the same length and does not clear it; clearing has its
// own button. Saving now also covers typed text that was still waiting.
void TaskDetailSheet::selectDuration(double seconds)
{
    if (!m_task)
        return;
    m_task->setDuration(seconds);
    saveNow();
}

void TaskDetailSheet::clearDuration()
{
    if (!m_task)
        return;
    m_task->setDuration(std::nullopt);
    saveNow();
}

void TaskDetailSheet::setDueDate(const QDate &date)
{
    // An invalid date is refused before it can be combined with a time of day.
    if (!m_task || !date.isValid())
        return;
    m_task->setDueDate(dueDateOnDay(date, m_task->dueDate()));
    saveNow();
}

void TaskDetailSheet::clearDueDate()
{
    if (!m_task)
        return;
    m_task->setDueDate(std::nullopt);
    saveNow();
}

void TaskDetailSheet::addDueDate()
{
    if (!m_task)
        return;
    // Starts from the present moment. The picker then appears with today's date through sync(),
    // whose flag keeps that from being written a second time.
    m_task->setDueDate(core::Clock::currentTime());
    saveNow();
}

void TaskDetailSheet::openSourceDocument()
{
    // Looked up at the click and not remembered from the last refresh. If the document has gone
    // from the list, nothing happens and the sheet stays open.
    model::Document *document = sourceDocument();
    if (!document)
        return;
    if (m_windowOpener)
        m_windowOpener->openDocumentWindow(document->id());
    // The sheet closes even without a window opener. accept() passes through done(), so waiting
    // text is saved first.
    accept();
}

void TaskDetailSheet::scheduleSave()
{
    m_saveDebounce.start(saveDebounceMs, [this] { save(); });
}

// Stops the timer first: this save already includes the typed text, and the waiting one would only
// repeat it.
void TaskDetailSheet::saveNow()
{
    m_saveDebounce.stop();
    save();
}

// Used for every kind of edit made here, not just the status. Without a reconciler the changes
// stay on the task object and nothing is passed on.
void TaskDetailSheet::save()
{
    if (m_task && m_taskReconciler)
        m_taskReconciler->updateTaskStatus(m_task, lifecycle::StoreRefresh::Refresh);
}

void TaskDetailSheet::flushPendingSave()
{
    // Set even when nothing is waiting, so that done() followed by the destructor does its work
    // once.
    m_flushed = true;
    // Only typed text still waiting is saved: a sheet only looked at writes nothing, so it never
    // bumps the modification time over an edit made elsewhere.
    if (!m_saveDebounce.isActive())
        return;
    saveNow();
}

// accept() and reject() both end here, which makes it the one place for saving on close. The flush
// comes before the base class, which hides the dialog and emits its finished signal.
void TaskDetailSheet::done(int result)
{
    if (!m_flushed)
        flushPendingSave();
    QDialog::done(result);
}

// ---- Test access ---------------------------------------------------------------------------------

TolvuTask *TaskDetailSheet::task() const
{
    // Null when the sheet was made without a task.
    return m_task.data();
}

QAbstractButton *TaskDetailSheet::completionButton() const
{
    return m_completion;
}

QAbstractButton *TaskDetailSheet::closeButton() const
{
    return m_close;
}

QStringList TaskDetailSheet::statusChipLabels() const
{
    QStringList labels;
    for (const QToolButton *chip : m_statusChips)
        labels.append(chip->text());
    return labels;
}

// Reads the mark that applyColors() left on the chips, so it tells what is shown. Empty when the
// task's status has no chip; if two statuses share a label, both are marked and the first is
// returned.
QString TaskDetailSheet::selectedStatusChip() const
{
    for (const QToolButton *chip : m_statusChips) {
        if (chip->property("selected").toBool())
            return chip->text();
    }
    return {};
}

// The first chip with exactly this label, or null.
QAbstractButton *TaskDetailSheet::statusChip(const QString &label) const
{
    for (QToolButton *chip : m_statusChips) {
        if (chip->text() == label)
            return chip;
    }
    return nullptr;
}

// Empty for a task without a duration and also for one whose length is not among the options.
QString TaskDetailSheet::selectedDurationChip() const
{
    for (const QToolButton *chip : m_durationChips) {
        if (chip->property("selected").toBool())
            return chip->text();
    }
    return {};
}

QAbstractButton *TaskDetailSheet::durationChip(const QString &label) const
{
    for (QToolButton *chip : m_durationChips) {
        if (chip->text() == label)
            return chip;
    }
    return nullptr;
}

// The texts of the chips now shown, in the task's order; the "No tags" label is not among them.
QStringList TaskDetailSheet::tagTexts() const
{
    QStringList texts;
    for (const QLabel *chip : m_tagChips)
        texts.append(chip->text());
    return texts;
}

} // namespace tolvu::tasks
