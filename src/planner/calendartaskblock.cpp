/*
 * Resolves the grid's colours for one appearance, then sizes, words and paints a scheduled task's
 * block. The height comes first: displayHeight decides whether the block is compact and whether it
 * has a status row, and drawnTexts and paint both follow those answers. A drag in activeDragMode
 * changes the height while resizing and the opacity while moving. paint takes its lines from
 * drawnTexts, so the title is wrapped for the width it is drawn in. The menu hands each choice to
 * a callback.
 */
#include "calendartaskblock.h"

#include <core/platformcolors.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <tasks/taskcardpainter.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/viewstyle.h>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tolvu::planner {

namespace {

constexpr double kBlockRadius = 6;
constexpr double kBlockBarWidth = 3;
constexpr double kBlockBarInset = 3;
constexpr double kBlockLeading = 2;
constexpr double kBlockRowSpacing = 4;
constexpr double kBlockTrailing = 4;
constexpr double kBlockTop = 4;
constexpr double kBlockLineSpacing = 2;
constexpr double kBlockDot = 5;
constexpr double kBlockDotSpacing = 3;

// Measuring in drawnTexts and drawing in paint share the title font; with a different font in one
// of them the wrapped lines would no longer fit the column.
QFont blockTitleFont() { return tasks::taskViewFont(11, QFont::Medium); }
QFont blockDurationFont() { return tasks::taskViewFont(9); }
QFont blockStatusFont() { return tasks::taskViewFont(9, QFont::Medium); }

// The text column of a block drawn in `rect`.
QRectF blockTextRect(const QRectF &rect, bool compact)
{
    // 2 + 3 + 4 = 9 before the text and 4 after it, so a block 100 wide leaves 87 for text. Below
    // 13 the width is held at 0 instead of going negative.
    const double left = kBlockLeading + kBlockBarWidth + kBlockRowSpacing;
    // A compact block drops the top padding because its one line is centred over the full height.
    return QRectF(rect.left() + left, rect.top() + (compact ? 0 : kBlockTop),
                  std::max(0.0, rect.width() - left - kBlockTrailing),
                  std::max(0.0, rect.height() - (compact ? 0 : kBlockTop)));
}

} // namespace

PlannerGridColors PlannerGridColors::of(const theme::ThemeManager *theme, const QPalette &palette)
{
    using theme::ui::resolvedColor;
    const theme::DesignTokens &tokens = theme ? theme->tokens() : theme::DesignTokens::standard();
    // The palette decides between light and dark, with or without a theme, so that tokens and
    // platform colours match.
    const theme::ColorScheme scheme = theme::ui::schemeOf(palette);
    PlannerGridColors c;
    c.backgroundPrimary = resolvedColor(tokens.colors.backgroundPrimary, palette);
    c.textPrimary = resolvedColor(tokens.colors.textPrimary, palette);
    c.textSecondary = resolvedColor(tokens.colors.textSecondary, palette);
    c.textTertiary = resolvedColor(tokens.colors.textTertiary, palette);
    c.borderLight = resolvedColor(tokens.colors.borderLight, palette);
    // The accent setting in force (the platform's or the custom colour); the palette's highlight without a
    // theme.
    c.accent = theme ? tokens.colors.accentPrimary.resolve(scheme, theme->accentColor(scheme))
                     : resolvedColor(tokens.colors.accentPrimary, palette);
    c.secondary = core::PlatformColors::color(core::SystemColor::SecondaryLabel, scheme);
    c.red = core::PlatformColors::color(core::SystemColor::Red, scheme);
    c.blue = core::PlatformColors::color(core::SystemColor::Blue, scheme);
    return c;
}

double CalendarTaskBlock::blockHeight(double durationSeconds, double slotHeight)
{
    // 900 s make one slot: at 16 per slot, 2700 s give 48 and 1000 s about 17.8, while 300 s are
    // raised to 16.
    const double proportional = durationSeconds / 900.0 * slotHeight;
    // An infinite result would pass through std::max, so a duration that is not finite falls back
    // to one slot.
    return std::isfinite(proportional) ? std::max(slotHeight, proportional) : slotHeight;
}

double CalendarTaskBlock::displayHeight(double durationSeconds, double slotHeight,
                                        const std::optional<CalendarDragMode> &dragMode)
{
    // While a resize is under way its slot count stands in for the duration; a move keeps the
    // height of the duration.
    if (dragMode && dragMode->isResizing())
        return std::max(slotHeight, dragMode->resizing()->currentSlots * slotHeight);
    return blockHeight(durationSeconds, slotHeight);
}

double CalendarTaskBlock::blockHeight() const
{
    return blockHeight(schedule ? schedule->duration() : 0, slotHeight);
}

double CalendarTaskBlock::displayHeight() const
{
    return displayHeight(schedule ? schedule->duration() : 0, slotHeight, activeDragMode);
}

bool CalendarTaskBlock::isCompact() const
{
    // Together with showsStatusRow this makes three sizes: 900 s (1 slot) is compact, 1800 s (2
    // slots) adds the duration, 2700 s (3 slots) adds the status.
    return displayHeight() <= 1.5 * slotHeight;
}

bool CalendarTaskBlock::showsStatusRow() const
{
    return displayHeight() > 2 * slotHeight;
}

bool CalendarTaskBlock::isStressed() const
{
    return isHovering || (activeDragMode && activeDragMode->isResizing());
}

bool CalendarTaskBlock::isMoving() const
{
    return activeDragMode && activeDragMode->isMoving();
}

QColor CalendarTaskBlock::statusColor(const QColor &secondary) const
{
    if (task) {
        // Statuses are matched by their label text, and null entries in the list are passed over.
        for (const model::StatusDefinition *status : statuses) {
            if (status && status->label() == task->status())
                return status->displayColor();
        }
    }
    return secondary;
}

CalendarTaskBlock::Drawn CalendarTaskBlock::drawnTexts(double width) const
{
    Drawn drawn;
    const bool compact = isCompact();
    // Measured from the origin because just the width counts here; paint places the same column in
    // the real rectangle.
    const QRectF text = blockTextRect(QRectF(0, 0, width, displayHeight()), compact);
    const QString title = task ? task->title() : QString();
    drawn.titleLines = tasks::wrapTextLines(title, blockTitleFont(), text.width(), compact ? 1 : 3);
    if (!compact && schedule)
        drawn.durationText = schedule->durationText();
    if (showsStatusRow() && task)
        drawn.statusText = task->status();
    return drawn;
}

void CalendarTaskBlock::paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors) const
{
    const QColor color = statusColor(colors.secondary);
    // The tint the texts stand on; the status colour stays, its label takes a shade that reads on it.
    const QColor fill =
        theme::ThemePalette::over(tasks::withAlpha(color, fillOpacity()), colors.backgroundPrimary);
    const bool compact = isCompact();
    const Drawn drawn = drawnTexts(rect.width());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Multiplied, not replaced, so an opacity set by the caller still counts: 0.5 outside and 0.3
    // while moving give 0.15.
    painter->setOpacity(painter->opacity() * opacity());
    QPainterPath shape;
    shape.addRoundedRect(rect, kBlockRadius, kBlockRadius);
    // Intersecting keeps the caller's clip in force while the block is cut to its rounded corners.
    painter->setClipPath(shape, Qt::IntersectClip);

    // Opaque under the tint, so that a block stacked above another hides the text below it.
    painter->fillPath(shape, colors.backgroundPrimary);
    painter->fillPath(shape, tasks::withAlpha(color, fillOpacity()));
    // The clip hides the outer half of the border's line.
    painter->strokePath(shape, QPen(tasks::withAlpha(color, borderOpacity()), 1));

    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const QRectF bar(rect.left() + kBlockLeading, rect.top() + kBlockBarInset, kBlockBarWidth,
                     std::max(0.0, rect.height() - 2 * kBlockBarInset));
    painter->drawRoundedRect(bar, 1.5, 1.5);

    const QRectF text = blockTextRect(rect, compact);
    const QFont titleFont = blockTitleFont();
    const QFontMetricsF titleMetrics(titleFont);
    painter->setFont(titleFont);
    // Contrast is judged against fill, the tint blended over the background, because that is what
    // lies under the text. The font must be set before this line, as painter->font() is part of
    // the judgement.
    painter->setPen(theme::ui::readableText(colors.textPrimary, fill, painter->font()));
    if (compact) {
        // value(0) yields an empty string when the list has no lines.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn.titleLines.value(0));
        // The early return needs its own restore to match the save above.
        painter->restore();
        return;
    }
    double y = text.top();
    for (const QString &line : drawn.titleLines) {
        painter->drawText(QRectF(text.left(), y, text.width(), titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += titleMetrics.lineSpacing();
    }
    const QFont durationFont = blockDurationFont();
    const double durationLine = QFontMetricsF(durationFont).lineSpacing();
    y += kBlockLineSpacing;
    painter->setFont(durationFont);
    painter->setPen(theme::ui::readableText(colors.textTertiary, fill, painter->font()));
    painter->drawText(QRectF(text.left(), y, text.width(), durationLine),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn.durationText);
    y += durationLine;
    if (!drawn.statusText.isEmpty()) {
        const QFont statusFont = blockStatusFont();
        const QFontMetricsF statusMetrics(statusFont);
        const double line = statusMetrics.lineSpacing();
        y += kBlockLineSpacing;
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QRectF(text.left(), y + (line - kBlockDot) / 2, kBlockDot, kBlockDot));
        const double textLeft = text.left() + kBlockDot + kBlockDotSpacing;
        const double textWidth = std::max(0.0, text.right() - textLeft);
        painter->setFont(statusFont);
        painter->setPen(theme::ui::readableText(color, fill, painter->font()));
        // The status is shortened here, not in drawnTexts, to the width left after the dot (5) and
        // its gap (3).
        painter->drawText(QRectF(textLeft, y, textWidth, line),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          statusMetrics.elidedText(drawn.statusText, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// Built on first use and shared by all blocks; its order is the order of the submenu.
const QList<CalendarTaskBlock::DurationChoice> &CalendarTaskBlock::durationChoices()
{
    static const QList<DurationChoice> choices{
        {QStringLiteral("15 minutes"), 900},   {QStringLiteral("30 minutes"), 1800},
        {QStringLiteral("1 hour"), 3600},      {QStringLiteral("1.5 hours"), 5400},
        {QStringLiteral("2 hours"), 7200},     {QStringLiteral("3 hours"), 10800},
    };
    return choices;
}

void CalendarTaskBlock::populateMenu(QMenu *menu) const
{
    QAction *remove = menu->addAction(QStringLiteral("Remove from Calendar"));
    remove->setObjectName(QStringLiteral("removeFromCalendarAction"));
    // The lambda holds a copy of the callback and not the block, so the menu works even after the
    // block is gone. With the menu as context the connection ends with it.
    QObject::connect(remove, &QAction::triggered, menu, [action = onRemove] {
        if (action)
            action();
    });
    menu->addSeparator();
    QMenu *durations = menu->addMenu(QStringLiteral("Change Duration"));
    durations->setObjectName(QStringLiteral("changeDurationMenu"));
    for (const DurationChoice &choice : durationChoices()) {
        QAction *item = durations->addAction(choice.text);
        // Each entry carries its own seconds, so "1.5 hours" passes 5400.
        QObject::connect(item, &QAction::triggered, menu, [action = onDurationChange, seconds = choice.seconds] {
            if (action)
                action(seconds);
        });
    }
}

} // namespace tolvu::planner
