/*
 * Draws the rows of a document list and works out how tall they are, in two styles: a card inset
 * from the edges, and a full-width band that can carry a trash line. Shared helpers supply the
 * fonts and the first line's layout, so height, painting and the tooltip's hit area work from the
 * same numbers. Heights are kept in the model: sizeHint returns a stored one, measures a row whose
 * texts the model holds, and otherwise gives an estimate. measureRows has the model keep the texts
 * of a range, stores the exact heights and reports whether the layout has shifted.
 */
#include "documentrowdelegate.h"

#include <core/platformcolors.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/trashviews.h>
#include <sidebar/sidebaritem.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <array>

namespace tolvu::documentlist {

namespace {

// The document part: 6 above and below, 4 between its lines.
constexpr int kPadding = 6;
constexpr int kSpacing = 4;
// Around the document part: AccentCard 8 outside the card and 12 × 4 inside it; SurfaceBand
// 12 × 4 plus the list row's 2-point insets above and below.
constexpr int kCardInset = 8;
constexpr QMargins kCardMargins{8 + 12, 4, 8 + 12, 4};
constexpr QMargins kBandMargins{12, 4 + 2, 12, 4 + 2};
// The trash line: 4 under the document part, its texts 8 apart.
constexpr int kTrashLineSpacing = 4;
constexpr int kTrashTextSpacing = 8;

// One fixed shade from the light scheme, unlike the pin's orange, which follows the palette's
// scheme; paint passes it through readableOn against the row's background before using it.
const QColor kOrange = core::PlatformColors::color(core::SystemColor::Orange, core::ColorScheme::Light);

struct RowFonts
{
    explicit RowFonts(const QFont &base) : title(base), preview(base), caption(base), trash(base)
    {
        title.setWeight(QFont::DemiBold);
        preview.setPointSizeF(base.pointSizeF() * 0.92);
        caption.setPointSizeF(base.pointSizeF() * 0.82);
        trash.setPointSizeF(base.pointSizeF() * 0.85);
    }
    QFont title;
    QFont preview;
    QFont caption;
    QFont trash;
};

// One line of a QLabel in that font, as the trash line's labels measure it.
QSize labelSize(const QFontMetrics &metrics, const QString &text)
{
    // The 2000 by 2000 rectangle is just ample room, so the result is the text's own size and not
    // the row's.
    return metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text).size();
}

// Adds up the same steps by which paint moves y: padding, title, gap, preview lines with their own
// gap, caption, padding. Without preview lines their gap goes too. A changed term here needs the
// same change in paint, or texts get clipped or leave a hole.
int documentPartHeight(const RowFonts &fonts, int previewLines)
{
    const int preview = previewLines > 0 ? QFontMetrics(fonts.preview).lineSpacing() * previewLines + kSpacing : 0;
    return kPadding * 2 + QFontMetrics(fonts.title).height() + kSpacing + preview + QFontMetrics(fonts.caption).height();
}

// Where the first line's parts go: the title as elided, and the marks (empty rects when absent).
struct TitleLine
{
    QString title;
    QRect titleRect;
    QRect pin;
    QRect shared;
    QRect star;
};

// Lays the line out from both ends inwards: the star takes the right edge, the pin the left, and
// the title gets what remains. With content from x 12, 200 wide, and marks of 12, the star sits at
// 200, the pin at 12 and the title at 30. If the document is also shared, the title's room is 194
// - 30 - 18 = 146. Used by both paint and helpEvent, which keeps the tooltip on the drawn mark.
TitleLine titleLine(const QRect &content, const QModelIndex &index, const RowFonts &fonts)
{
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics captionMetrics(fonts.caption);
    const int y = content.y() + kPadding;
    int x = content.x();
    int right = content.x() + content.width();
    const int mark = captionMetrics.height() - 2;
    const int lineCenter = y + titleMetrics.height() / 2;
    TitleLine line;
    if (index.data(DocumentListModel::IsFavoriteRole).toBool()) {
        right -= mark;
        line.star = QRect(right, lineCenter - mark / 2, mark, mark);
        right -= 6;
    }
    if (index.data(DocumentListModel::IsPinnedRole).toBool()) {
        line.pin = QRect(x, lineCenter - mark / 2, mark, mark);
        x += mark + 6;
    }
    const bool shared = index.data(DocumentListModel::IsSharedWithCurrentUserRole).toBool();
    // The shared mark's space is taken off before eliding, so even a full-width title leaves room
    // for it ahead of the star. On a very narrow row the room stops at 0 instead of turning
    // negative.
    const int titleRoom = qMax(0, right - x - (shared ? mark + 6 : 0));
    line.title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRoom);
    line.titleRect = QRect(x, y, titleRoom, titleMetrics.height());
    // Placed after the elided text's real width, so the mark follows a short title closely instead
    // of standing at the end of its room.
    if (shared)
        line.shared = QRect(x + titleMetrics.horizontalAdvance(line.title) + 6, lineCenter - mark / 2, mark, mark);
    return line;
}

// Advances of the Latin-1 characters of the last font asked for.
class AdvanceTable
{
public:
    // Holds one font at a time: asking for another refills the table, which also changes the
    // contents behind a reference returned earlier. It pays off while successive calls use the
    // same font, as when many previews are measured in a row.
    const std::array<qreal, 256> &of(const QFont &font)
    {
        if (!m_filled || font != m_font) {
            const QFontMetricsF metrics(font);
            for (int c = 0; c < 256; ++c)
                m_advances[c] = metrics.horizontalAdvance(QChar(c));
            m_font = font;
            m_filled = true;
        }
        return m_advances;
    }

private:
    QFont m_font;
    std::array<qreal, 256> m_advances{};
    bool m_filled = false;
};

// Summed character advances are within a few percent of the shaped width, so only a sum near
// the width (or a character that needs shaping) takes the exact, much slower measure.
bool fitsOnOneLine(const QString &text, const QFont &font, int width)
{
    // Static, so the advances survive from one row to the next and are shared by all callers.
    static AdvanceTable latin1;
    const std::array<qreal, 256> &advances = latin1.of(font);
    const QFontMetrics metrics(font);
    const QFontMetricsF metricsF(font);
    // For a width of 200, a sum above 224 counts as too long and one below 176 as fitting;
    // anything between is measured exactly. Stopping at the upper bound also means a long preview
    // is read just a little past one line's worth of characters.
    const qreal surelyLonger = width * 1.1 + 4;
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.unicode() < 256)
            sum += advances[c.unicode()];
        else if (c.isSurrogate() || c.isMark())
            return metrics.horizontalAdvance(text) <= width;
        else
            sum += metricsF.horizontalAdvance(c);
        if (sum > surelyLonger)
            return false;
    }
    if (sum < width * 0.9 - 4)
        return true;
    return metrics.horizontalAdvance(text) <= width;
}

} // namespace

// Breaks the text greedily at spaces into at most two lines, the second elided if more remains.
// Runs of white space, line breaks included, are first reduced to single spaces. If "alpha beta
// gamma" has room for "alpha beta", cut goes from 16 to the space at 10, leaving "gamma" for the
// second line. Empty or blank text gives no lines.
QStringList wrappedPreview(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString rest = text.simplified();
    while (!rest.isEmpty() && lines.size() < 2) {
        // The second line takes all that is left, so it needs no search for a break; elidedText
        // shortens it where necessary.
        if (lines.size() == 1 || metrics.horizontalAdvance(rest) <= width) {
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        qsizetype cut = rest.size();
        while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width)
            cut = rest.lastIndexOf(u' ', cut - 1);
        if (cut <= 0) {
            // One long word: as many characters as fit.
            cut = 1;
            // Starting from one character guarantees progress even when the width holds none.
            while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width)
                ++cut;
        }
        lines.append(rest.left(cut));
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}

// Gives the number of lines wrappedPreview would produce without looking for the break, which is
// all a height needs. Its rule for fitting has to stay in step with wrappedPreview, since paint
// draws the lines from there.
int previewLineCount(const QString &text, const QFont &font, int width)
{
    const QString simplified = text.simplified();
    if (simplified.isEmpty())
        return 0;
    // A text that does not fit always gives a second line: the rest after the first break.
    return fitsOnOneLine(simplified, font, width) ? 1 : 2;
}

// The view becomes the QObject parent and therefore deletes the delegate; its viewport's width is
// what rows are measured against.
DocumentRowDelegate::DocumentRowDelegate(Style style, DocumentListModel *model, QAbstractItemView *view)
    : QStyledItemDelegate(view), m_style(style), m_model(model), m_view(view)
{
}

namespace {

// Either value is enough for a trash line, matching paint, which draws whichever of the two is
// present.
bool hasTrashLine(const QModelIndex &index)
{
    return index.data(DocumentListModel::DeletedTextRole).isValid()
           || index.data(DocumentListModel::DaysLeftRole).isValid();
}

// Measured on the bullet alone, so the height is known without fetching the row's deletion texts.
int trashLineHeight(const RowFonts &fonts)
{
    return kTrashLineSpacing + labelSize(QFontMetrics(fonts.trash), QStringLiteral("•")).height();
}

} // namespace

// The exact height, which needs the preview text and so is asked for once the model holds it. The
// margins come off the width before the preview is counted: a row 300 wide leaves 260 in the card
// style and 276 in the band.
int DocumentRowDelegate::rowHeight(const QModelIndex &index, int rowWidth, const QFont &font) const
{
    const RowFonts fonts(font);
    const QMargins margins = m_style == Style::AccentCard ? kCardMargins : kBandMargins;
    const int width = qMax(0, rowWidth - margins.left() - margins.right());
    const int lines = previewLineCount(index.data(DocumentListModel::PreviewRole).toString(), fonts.preview, width);
    int height = margins.top() + documentPartHeight(fonts, lines) + margins.bottom();
    if (m_style == Style::SurfaceBand && hasTrashLine(index))
        height += trashLineHeight(fonts);
    return height;
}

// Stands in for rowHeight while a row's preview is not at hand, by assuming two preview lines. The
// two possible results are kept for the last font and viewport width, so asking for many rows
// costs little more than the trash line test.
int DocumentRowDelegate::estimatedHeight(const QModelIndex &index, const QFont &font) const
{
    const int width = m_view->viewport()->width();
    if (m_estimate.width != width || m_estimate.font != font) {
        const RowFonts fonts(font);
        const QMargins margins = m_style == Style::AccentCard ? kCardMargins : kBandMargins;
        m_estimate.font = font;
        m_estimate.width = width;
        m_estimate.plain = margins.top() + documentPartHeight(fonts, 2) + margins.bottom();
        m_estimate.withTrashLine = m_estimate.plain + trashLineHeight(fonts);
    }
    return m_style == Style::SurfaceBand && hasTrashLine(index) ? m_estimate.withTrashLine : m_estimate.plain;
}

// A negative cached height means the row has not been measured. The cached value is returned
// without comparing font or width, so the cache has to be emptied whenever either changes.
QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ++m_sizeHints;
    int height = m_model->cachedHeight(index.row());
    if (height < 0) {
        // The estimate is not stored: a cached value would make measureRows skip the row and the
        // guess would stay.
        if (!m_model->holdsTexts(index.row()))
            return {1, estimatedHeight(index, option.font)};
        height = rowHeight(index, m_view->viewport()->width(), option.font);
        m_model->setCachedHeight(index.row(), height);
    }
    // As narrow as can be: the list view widens every row to the viewport.
    return {1, height};
}

// Replaces estimates with exact heights for the rows first to last, both included and clamped to
// the model. Returns true when a newly measured row differs from its estimate, for instance one
// with a single preview line, which is one line spacing shorter; positions below it are then out
// of date. An empty model gives false.
bool DocumentRowDelegate::measureRows(int first, int last, const QFont &font) const
{
    first = qMax(0, first);
    last = qMin(last, m_model->rowCount() - 1);
    // Has to come before the loop, because rowHeight reads the previews.
    m_model->keepTexts(first, last);
    bool moved = false;
    for (int row = first; row <= last; ++row) {
        if (m_model->cachedHeight(row) >= 0)
            continue;
        const QModelIndex index = m_model->index(row);
        const int height = rowHeight(index, m_view->viewport()->width(), font);
        m_model->setCachedHeight(row, height);
        // The list laid the row out at its estimate.
        moved = moved || height != estimatedHeight(index, font);
    }
    return moved;
}

bool DocumentRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QRect content = option.rect.marginsRemoved(m_style == Style::AccentCard ? kCardMargins : kBandMargins);
        const QRect shared = titleLine(content, index, RowFonts(option.font)).shared;
        // Two extra pixels on all sides make the small mark easier to hit. A null rectangle means
        // the document is not shared, and the event goes on to the base class.
        if (!shared.isNull() && shared.adjusted(-2, -2, 2, 2).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), sharedMarkHelp, view, shared);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void DocumentRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ++m_paintedRows;
    const QRect row = option.rect;
    const QPalette &palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Symbols are rendered at the device's pixel ratio to stay sharp on scaled screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // What the texts stand on: the list, or the selection laid over it.
    QColor behind = palette.color(QPalette::Window);
    if (index.data(DocumentListModel::IsSelectedRole).toBool()) {
        const QColor color = m_selectionColor ? m_selectionColor() : palette.color(QPalette::Highlight);
        // The selection colour may be translucent, so contrast is judged against the blend that is
        // really seen, not against the colour itself.
        behind = theme::ThemePalette::over(color, behind);
        if (m_style == Style::AccentCard) {
            QPainterPath path;
            path.addRoundedRect(QRectF(row).adjusted(kCardInset, 0, -kCardInset, 0), 8, 8);
            painter->fillPath(path, color);
        } else {
            painter->fillRect(row, color);
        }
    }

    const RowFonts fonts(option.font);
    const QRect content = row.marginsRemoved(m_style == Style::AccentCard ? kCardMargins : kBandMargins);
    // Nothing of the texts reaches into the margins, not even their antialiasing.
    painter->setClipRect(content, Qt::IntersectClip);
    // The quieter texts keep their order of strength as far as each still reads on the row.
    const QColor primary = theme::readableOn(palette.color(QPalette::WindowText), behind);
    const auto quieter = [&](double opacity) {
        QColor color = primary;
        color.setAlphaF(float(opacity));
        // As drawn in the small caption type these texts use.
        return theme::ui::readableText(color, behind, fonts.caption);
    };
    const QColor secondary = quieter(0.6);
    const QColor tertiary = quieter(0.4);
    const QColor quaternary = quieter(0.25);
    const core::ColorScheme scheme = iconpicker::colorSchemeOf(palette);
    const int left = content.x();
    const int width = content.width();

    // Line 1: pin, title, shared mark, star at the trailing end.
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics captionMetrics(fonts.caption);
    int y = content.y() + kPadding;
    const TitleLine line = titleLine(content, index, fonts);
    if (!line.star.isNull()) {
        painter->drawPixmap(line.star.topLeft(),
                            theme::ui::SymbolIcon::pixmap(QStringLiteral("star.fill"), line.star.size(),
                                                          core::PlatformColors::color(core::SystemColor::Yellow, scheme),
                                                          ratio));
    }
    if (!line.pin.isNull()) {
        painter->drawPixmap(line.pin.topLeft(),
                            theme::ui::SymbolIcon::pixmap(QStringLiteral("pin.fill"), line.pin.size(),
                                                          core::PlatformColors::color(core::SystemColor::Orange, scheme),
                                                          ratio));
    }
    painter->setFont(fonts.title);
    painter->setPen(primary);
    painter->drawText(line.titleRect, Qt::AlignLeft | Qt::AlignVCenter, line.title);
    if (!line.shared.isNull()) {
        painter->drawPixmap(line.shared.topLeft(),
                            theme::ui::SymbolIcon::pixmap(QStringLiteral("person.2.fill"), line.shared.size(), secondary,
                                                          ratio));
    }
    y += titleMetrics.height() + kSpacing;

    // Line 2: the preview on at most two lines.
    const QString preview = index.data(DocumentListModel::PreviewRole).toString();
    if (!preview.isEmpty()) {
        const QFontMetrics metrics(fonts.preview);
        painter->setFont(fonts.preview);
        painter->setPen(secondary);
        // The real line breaks are worked out here, on painting; measuring a row gets by with the
        // count.
        for (const QString &line : wrappedPreview(preview, metrics, width)) {
            painter->drawText(QRect(left, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
        y += kSpacing;
    }

    // Line 3: relative date, then the tag strip at the trailing end.
    painter->setFont(fonts.caption);
    painter->setPen(tertiary);
    painter->drawText(QRect(left, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(DocumentListModel::DateTextRole).toString());
    const QStringList tags = index.data(DocumentListModel::TagsRole).toStringList();
    if (!tags.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, tags.size()); ++i)
            shown.append(QStringLiteral("#") + tags.at(i));
        // At most two tags are named and the rest are counted: five tags show two names and "+3",
        // while two tags show no count.
        const QString more = tags.size() >= 3 ? QStringLiteral("+") + QString::number(tags.size() - 2) : QString();
        // Built from the right edge inwards: the count first, then a gap of 4, then the names
        // ending where that gap begins.
        int tagX = left + width;
        if (!more.isEmpty()) {
            tagX -= captionMetrics.horizontalAdvance(more);
            painter->setPen(quaternary);
            painter->drawText(QRect(tagX, y, captionMetrics.horizontalAdvance(more), captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, more);
            tagX -= 4;
        }
        painter->setPen(tertiary);
        const QString text = shown.join(u' ');
        const int w = captionMetrics.horizontalAdvance(text);
        painter->drawText(QRect(tagX - w, y, w, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // y now stands at the bottom of the document part, where trashLineHeight starts counting.
    y += captionMetrics.height() + kPadding;

    // The trash line: "Deleted …", then "•" and the days left, orange when few are left.
    if (m_style == Style::SurfaceBand) {
        const QVariant deleted = index.data(DocumentListModel::DeletedTextRole);
        const QVariant days = index.data(DocumentListModel::DaysLeftRole);
        // Collected first so that nothing is drawn, and no gap added, when neither value is there.
        // With days but no deletion text, the line starts with the bullet.
        QList<std::pair<QString, QColor>> texts;
        const QColor placeholder = theme::ui::readableText(palette.color(QPalette::PlaceholderText), behind, fonts.caption);
        if (deleted.isValid())
            texts.append({deleted.toString(), placeholder});
        if (days.isValid()) {
            texts.append({QStringLiteral("•"), placeholder});
            texts.append({TrashTexts::daysLeftText(days.toInt()), TrashTexts::isDaysLeftUrgent(days.toInt())
                                                                      ? theme::readableOn(kOrange, behind)
                                                                      : placeholder});
        }
        if (!texts.isEmpty()) {
            const QFontMetrics metrics(fonts.trash);
            painter->setFont(fonts.trash);
            y += kTrashLineSpacing;
            int textX = left;
            for (const auto &[text, color] : std::as_const(texts)) {
                const QSize size = labelSize(metrics, text);
                painter->setPen(color);
                painter->drawText(QRect(textX, y, size.width(), size.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
                // A first text 60 wide starting at 12 puts the bullet at 80.
                textX += size.width() + kTrashTextSpacing;
            }
        }
    }
    painter->restore();
}

} // namespace tolvu::documentlist
