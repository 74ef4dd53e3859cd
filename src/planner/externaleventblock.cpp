/*
 * Sizes, words and paints a calendar event's block, and turns the event's link into a web address.
 * displayHeight takes the event's span, or the slots of a resize under way, and paint reads from
 * it how many texts fit. paint lays down an opaque base, the tint and the colour bar, then gathers
 * the lines of text, measures them and draws them, with the border last.
 */
#include "externaleventblock.h"

#include <tasks/taskcardpainter.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/themepalette.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tolvu::planner {

namespace {

constexpr double kEventBlockRadius = 6;
constexpr double kEventBarWidth = 3;
constexpr double kEventBarInset = 3;
constexpr double kEventRowSpacing = 4;
constexpr double kEventLeadingPadding = 2;
constexpr double kEventTrailingPadding = 4;
constexpr double kEventTextTopPadding = 4;
constexpr double kEventLineSpacing = 2;

// Up to maxLines lines of plain text wrapped into width, the last one elided.
QStringList eventBlockLines(const QString &text, const QFontMetricsF &metrics, double width, int maxLines)
{
    QStringList lines;
    if (width <= 0)
        return lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        // The last allowed line takes all the remaining text and is elided; an earlier line takes
        // it when it fits, and elidedText then leaves it whole.
        if (lines.size() == maxLines - 1 || metrics.horizontalAdvance(rest) <= width) {
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Break at the last blank that fits, else at the last character that fits.
        qsizetype fit = 1;
        // fit starts at 1 and grows while one more character fits, so even a width below one
        // character uses up text and the loop ends.
        while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width)
            ++fit;
        // The blank may stand right after the last fitting character: for "abc def" with fit 3,
        // the blank at index 3 gives "abc" and leaves "def". Without a blank lastIndexOf returns
        // -1 and the word is cut at fit.
        qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), fit);
        if (cut <= 0)
            cut = fit;
        lines.append(rest.left(cut));
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}

} // namespace

QColor ExternalEventBlock::eventColor(const std::optional<QString> &colorHex, const QColor &systemBlue)
{
    return calendar::eventColor(colorHex).value_or(systemBlue);
}

QString ExternalEventBlock::durationText(const calendar::GoogleCalendarEvent &event)
{
    // Division cuts toward zero: 59 min 59 s read "59m", and 90 min split into 1 and 30 for "1h
    // 30m".
    const qint64 minutes = event.startDate.msecsTo(event.endDate) / 1000 / 60;
    if (minutes <= 59)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

double ExternalEventBlock::displayHeight(const calendar::GoogleCalendarEvent &event, double slotHeight,
                                         const std::optional<ExternalEventDragMode> &dragMode)
{
    double span = 0;
    if (dragMode && dragMode->isResizing())
        span = dragMode->resizing()->currentSlots;
    else
        span = double(event.startDate.msecsTo(event.endDate)) / 1000.0 / 900.0;
    // An event of 1800 s spans 2 slots and one of 1200 s 1.33, about 21.3 at 16 per slot; an end
    // at or before the start gives one slot.
    return std::max(slotHeight, span * slotHeight);
}

QString ExternalEventBlock::helpText(const calendar::GoogleCalendarEvent &event)
{
    if (!event.calendarName)
        return event.title;
    return event.title + QStringLiteral(" (") + *event.calendarName + QLatin1Char(')');
}

std::optional<QUrl> ExternalEventBlock::webLink(const calendar::GoogleCalendarEvent &event)
{
    if (!event.htmlLink || event.htmlLink->isEmpty())
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it; a mailto address is well
    // formed but fails on its scheme.
    const QUrl url(*event.htmlLink, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

void ExternalEventBlock::paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors) const
{
    const QColor tint = color(colors);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(painter->opacity() * opacity());
    QPainterPath shape;
    shape.addRoundedRect(rect, kEventBlockRadius, kEventBlockRadius);
    painter->setClipPath(shape, Qt::IntersectClip);
    // Opaque under the tint, so that a block stacked above another hides its text.
    painter->fillPath(shape, colors.backgroundPrimary);
    painter->fillPath(shape, tasks::withAlpha(tint, fillOpacity()));
    // What the texts stand on: the event's colour stays, the texts take the shade that reads on it.
    const QColor fill =
        theme::ThemePalette::over(tasks::withAlpha(tint, fillOpacity()), colors.backgroundPrimary);

    const bool compact = isCompact();
    const QRectF row = rect.adjusted(kEventLeadingPadding, 0, 0, 0);
    // The colour bar, vertically centred in the row, 3 in from the top and bottom.
    const QRectF bar(row.left(), row.top() + kEventBarInset, kEventBarWidth,
                     std::max(0.0, row.height() - 2 * kEventBarInset));
    QPainterPath barPath;
    barPath.addRoundedRect(bar, 1.5, 1.5);
    painter->fillPath(barPath, tint);

    const QFont titleFont = tasks::taskViewFont(10, QFont::Medium);
    const QFont smallFont = tasks::taskViewFont(9);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF smallMetrics(smallFont);
    const double textLeft = bar.right() + kEventRowSpacing;
    const double textWidth = std::max(0.0, row.right() - kEventTrailingPadding - textLeft);
    const QStringList titleLines = eventBlockLines(event.title, titleMetrics, textWidth, compact ? 1 : 2);

    struct Line
    {
        QString text;
        // Points at the fonts and metrics declared above, which outlive the list.
        const QFont *font;
        const QFontMetricsF *metrics;
        QColor color;
        // True for the first title line, the duration and the calendar name: the extra spacing
        // goes above these, not between the wrapped lines of one title.
        bool startsItem;
    };
    QList<Line> lines;
    for (const QString &title : titleLines)
        lines.append({title, &titleFont, &titleMetrics, colors.textPrimary, lines.isEmpty()});
    if (showsDuration())
        lines.append({durationText(event), &smallFont, &smallMetrics, colors.textTertiary, true});
    if (showsCalendarName())
        lines.append({smallMetrics.elidedText(*event.calendarName, Qt::ElideRight, textWidth), &smallFont,
                      &smallMetrics, colors.textTertiary, true});
    double textHeight = 0;
    // This sum must follow the same spacing rule as the drawing loop below, or the text of a
    // compact block would sit off centre.
    for (qsizetype i = 0; i < lines.size(); ++i)
        textHeight += lines[i].metrics->height() + (i > 0 && lines[i].startsItem ? kEventLineSpacing : 0);
    // A compact row 16 high with 12 of text starts 2 below the top.
    double y = compact ? row.top() + (row.height() - textHeight) / 2 : row.top() + kEventTextTopPadding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0 && lines[i].startsItem)
            y += kEventLineSpacing;
        painter->setFont(*lines[i].font);
        painter->setPen(theme::ui::readableText(lines[i].color, fill, painter->font()));
        painter->drawText(QRectF(textLeft, y, textWidth, lines[i].metrics->height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i].text);
        y += lines[i].metrics->height();
    }
    // Stroked last, so the border lies over the bar and the tint; the clip leaves the inner half
    // of its line.
    painter->strokePath(shape, QPen(tasks::withAlpha(tint, strokeOpacity()), 1));
    painter->restore();
}

} // namespace tolvu::planner
