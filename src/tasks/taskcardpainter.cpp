/*
 * Turns a task into a card: a TaskCardContent snapshot and a set of resolved colours go in, and
 * heights, hit areas, drawn texts or the painted card come out. The meta row is planned first,
 * since whether the names need a second line decides the height; layoutCard then places title,
 * body and meta, and layoutMeta places the items. Painting, hit testing and exact heights go
 * through the same wrapping and planning, so they agree as long as they get the same content,
 * width and colours. Fonts and character widths sit in one unlocked static cache, so calls belong
 * on one thread. The drag preview shares the fonts and the wrapping but has its own simpler
 * layout.
 */
#include "taskcardpainter.h"

#include "taskrules.h"

#include <core/platformcolors.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <array>
#include <cmath>
#include <memory>

namespace tolvu::tasks {

using model::TolvuTask;

namespace {

constexpr int kCheckboxSize = 18;
constexpr int kBodyTop = 2;
constexpr int kMetaTop = 8;
constexpr int kMetaSpacing = 4;
constexpr int kItemSymbol = 8;
// Stands between a symbol and its text, and also between the status dot and its label.
constexpr int kItemSpacing = 3;
constexpr int kTagInsetX = 5;
constexpr int kTagInsetY = 2;
constexpr int kStatusInsetX = 6;
constexpr int kStatusInsetY = 2;
constexpr int kStatusDot = 6;
// Caps shadowMargin, so a theme with a wide shadow takes at most 8 pixels from each side of a
// card.
constexpr int kMaxShadowMargin = 8;
// The narrowest a meta item may be elided to before it is left out.
constexpr int kMinElidedItem = 28;
// What a workspace name or document title needs beside the facts to stay readable; with less, the
// names take a line of their own above them.
constexpr int kReadableName = 80;
// Between the two lines of a meta row whose names stand on a line of their own.
constexpr int kMetaLineSpacing = 3;

// The advances of single characters in one font, looked up once each: a text's width summed from
// them is close to its shaped width without shaping it.
class AdvanceTable
{
public:
    // -1 marks a character not looked up yet. Zero would not do as the mark, because a character
    // may have an advance of zero.
    explicit AdvanceTable(const QFont &font) : m_metrics(font) { m_ascii.fill(-1); }

    // The summed advances; -1 for a text with a line break.
    qreal width(const QString &text)
    {
        qreal sum = 0;
        for (const QChar ch : text) {
            const char16_t code = ch.unicode();
            // The sum stops here because a total width says nothing about a text that breaks by
            // itself; estimatedLines takes the -1 as two lines.
            if (code == u'\n' || code == QChar::LineSeparator)
                return -1;
            if (code < 128) {
                // A reference into the table, so the lookup below fills the entry for later calls.
                float &advance = m_ascii[code];
                if (advance < 0)
                    advance = float(m_metrics.horizontalAdvance(ch));
                sum += advance;
                continue;
            }
            auto it = m_other.constFind(code);
            if (it == m_other.constEnd())
                it = m_other.insert(code, float(m_metrics.horizontalAdvance(ch)));
            sum += *it;
        }
        return sum;
    }

private:
    QFontMetricsF m_metrics;
    std::array<float, 128> m_ascii;
    QHash<char16_t, float> m_other;
};

// The members' order matters: the advance tables and line spacings are initialised from `title`
// and `body`, which must therefore be declared before them.
struct CardFonts
{
    QFont title = taskViewFont(13, QFont::Medium);
    QFont body = taskViewFont(12);
    QFont meta = taskViewFont(10);
    QFont tag = taskViewFont(9);
    QFont status = taskViewFont(10, QFont::Medium);
    AdvanceTable titleAdvances{title};
    AdvanceTable bodyAdvances{body};
    // Kept for the estimates, which run for every row of a long list.
    int titleLineSpacing = QFontMetrics(title).lineSpacing();
    int bodyLineSpacing = QFontMetrics(body).lineSpacing();
    // -1 until estimatedCardHeight first needs it. Replacing the whole struct on a font change
    // resets it too.
    int metaHeight = -1;
};

CardFonts &cardFonts()
{
    // Rebuilt when the application font changes.
    static QFont base;
    static std::unique_ptr<CardFonts> fonts;
    // The whole set is replaced at once, so no advance or spacing measured in the old font
    // survives. A reference returned earlier dangles after that; fetch it afresh in each function
    // and don't store it.
    if (!fonts || base != QGuiApplication::font()) {
        base = QGuiApplication::font();
        fonts = std::make_unique<CardFonts>();
    }
    return *fonts;
}

// The text broken into lines of the width, at most `maxLines`; the last one elided when text is left.
QStringList wrapLines(const QString &text, const QFont &f, qreal width, int maxLines)
{
    // One empty line instead of none: a task without a title keeps the height of a title line.
    // Callers that want no room for an empty body test for that themselves.
    if (text.isEmpty() || width <= 0)
        return {QString()};
    QTextLayout layout(text, f);
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the line, so a long unbroken string
    // doesn't run out of the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last line allowed takes the whole remaining text, not just what createLine gave it,
        // so that the ellipsis appears when more follows. simplified() folds line breaks in that
        // rest into spaces. With `maxLines` 2 this happens on the second line, with 1 on the
        // first. `maxLines` must be at least 1: 0 never meets this test and the text would wrap
        // without limit.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(f).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// The tallest of the three item kinds, whether or not the card has them. The height thus depends
// on the fonts alone, and a card doesn't grow when it gets its first tag.
int metaRowHeight(const CardFonts &f)
{
    const int item = std::max(QFontMetrics(f.meta).height(), kItemSymbol);
    const int tag = QFontMetrics(f.tag).height() + 2 * kTagInsetY;
    const int status = QFontMetrics(f.status).height() + 2 * kStatusInsetY;
    return std::max({item, tag, status});
}

// planMeta fills in texts and colours and, for the status chip only, the width of `rect`;
// positions come from layoutMeta. `symbol` stays empty for tags and the status.
struct MetaItem
{
    enum Kind { Symbol, Tag, Status } kind;
    QString symbol;
    QString text;
    QColor color;
    QRect rect;
};

// The rectangles are in the coordinates of the rectangle given to layoutCard. `card` is that
// rectangle less the shadow room, and `meta` is the lower part of `text`. `bodyTop` means
// something only when `bodyLines` isn't empty.
struct CardLayout
{
    QRect card;
    QRect checkbox;
    QRect text;
    QStringList titleLines;
    QStringList bodyLines;
    int titleTop = 0;
    int bodyTop = 0;
    QRect meta;
};

// `metaLines`: 2 when the names stand on a line of their own above the facts.
CardLayout layoutCard(const QString &title, const QString &body, int metaLines, const QRect &rect,
                      const TaskCardColors &colors)
{
    const CardFonts &f = cardFonts();
    const int margin = TaskCardPainter::shadowMargin(colors);
    const int md = int(colors.md);
    const int vertical = int(colors.sm) + 2;
    CardLayout l;
    l.card = rect.adjusted(margin, margin, -margin, -margin);
    const QRect inner = l.card.adjusted(md, vertical, -md, -vertical);
    const int textLeft = inner.left() + kCheckboxSize + int(colors.sm);
    // QRect::right() is the last pixel inside, hence the +1. For a 300 wide rectangle with margin
    // 4, md 12 and sm 8, the inner area runs from 16 to 283 and the text starts at 42, which
    // leaves 242, the same as textColumnWidth gives.
    const int textWidth = std::max(0, inner.right() + 1 - textLeft);

    l.titleLines = wrapLines(title, f.title, textWidth, 2);
    const int titleHeight = int(l.titleLines.size()) * QFontMetrics(f.title).lineSpacing();
    int bodyHeight = 0;
    if (!body.isEmpty()) {
        l.bodyLines = wrapLines(body, f.body, textWidth, 2);
        bodyHeight = kBodyTop + int(l.bodyLines.size()) * QFontMetrics(f.body).lineSpacing();
    }
    const int metaHeight = metaRowHeight(f) * metaLines + kMetaLineSpacing * (metaLines - 1);
    const int columnHeight = titleHeight + bodyHeight + kMetaTop + metaHeight;
    const int rowHeight = std::max(kCheckboxSize, columnHeight);
    // The checkbox and the text column are centred on each other, and the taller one starts at the
    // inner top. A rectangle taller than cardHeight leaves its spare room at the bottom.
    const int top = inner.top() + (rowHeight - columnHeight) / 2;
    l.text = QRect(textLeft, top, textWidth, columnHeight);
    l.titleTop = top;
    l.bodyTop = top + titleHeight + kBodyTop;
    l.meta = QRect(textLeft, top + titleHeight + bodyHeight + kMetaTop, textWidth, metaHeight);
    l.checkbox = QRect(inner.left(), inner.top() + (rowHeight - kCheckboxSize) / 2, kCheckboxSize, kCheckboxSize);
    return l;
}

int cardHeight(const QString &title, const QString &body, int metaLines, int width, const TaskCardColors &colors)
{
    // Repeats the arithmetic of layoutCard without building the rectangles. A change to padding,
    // spacing or line limits in one must go into the other, or rows come out too short or too tall
    // for what is painted. With a title line of 16, no body, one meta line of 18, sm 8 and margin
    // 4, the column is 16 + 8 + 18 = 42 and the card 42 + 20 + 8 = 70.
    const CardFonts &f = cardFonts();
    const int margin = TaskCardPainter::shadowMargin(colors);
    const int textWidth = width - 2 * margin - 2 * int(colors.md) - kCheckboxSize - int(colors.sm);
    const int titleHeight = int(wrapLines(title, f.title, textWidth, 2).size()) * QFontMetrics(f.title).lineSpacing();
    const int bodyHeight = body.isEmpty()
        ? 0
        : kBodyTop + int(wrapLines(body, f.body, textWidth, 2).size()) * QFontMetrics(f.body).lineSpacing();
    const int metaHeight = metaRowHeight(f) * metaLines + kMetaLineSpacing * (metaLines - 1);
    const int column = titleHeight + bodyHeight + kMetaTop + metaHeight;
    return std::max(kCheckboxSize, column) + 2 * (int(colors.sm) + 2) + 2 * margin;
}

// The width of the text column of a card (shadow room included) of that width.
int textColumnWidth(int width, const TaskCardColors &colors)
{
    // The same width as `textWidth` in layoutCard, available before any layout because the number
    // of meta lines must be known first.
    const int margin = TaskCardPainter::shadowMargin(colors);
    return std::max(0, width - 2 * margin - 2 * int(colors.md) - kCheckboxSize - int(colors.sm));
}

// The lines a text wraps to, at most two, from its summed advances: one when it fits the width.
int estimatedLines(const QString &text, AdvanceTable &advances, qreal width)
{
    // Matches wrapLines, which also gives one line for an empty text or no width.
    if (text.isEmpty() || width <= 0)
        return 1;
    const qreal advance = advances.width(text);
    // Two covers longer texts as well, since the card cuts title and body at two lines. Near the
    // edge the answer can differ from the real wrapping, which shapes the text.
    return advance >= 0 && advance <= width ? 1 : 2;
}

int estimatedCardHeight(const QString &title, const QString &body, int width, const TaskCardColors &colors)
{
    CardFonts &f = cardFonts();
    // Measured once per set of fonts, so later estimates create no font metrics for the meta row.
    if (f.metaHeight < 0)
        f.metaHeight = metaRowHeight(f);
    const int margin = TaskCardPainter::shadowMargin(colors);
    const int textWidth = width - 2 * margin - 2 * int(colors.md) - kCheckboxSize - int(colors.sm);
    const int titleHeight = estimatedLines(title, f.titleAdvances, textWidth) * f.titleLineSpacing;
    const int bodyHeight = body.isEmpty() ? 0 : kBodyTop + estimatedLines(body, f.bodyAdvances, textWidth) * f.bodyLineSpacing;
    // Counts a single meta line, as the names aren't known here. A card whose names take a line of
    // their own is taller than this by another meta line and kMetaLineSpacing.
    const int column = titleHeight + bodyHeight + kMetaTop + f.metaHeight;
    return std::max(kCheckboxSize, column) + 2 * (int(colors.sm) + 2) + 2 * margin;
}

// What the meta row shows before it is placed: the status chip at its ideal width (elided only when
// the row is narrower), the duration and the due date, which are the card's facts and keep their full
// width (the date shortened to day and month when the row is short), and the names.
struct MetaPlan
{
    MetaItem status;
    std::optional<MetaItem> duration;
    std::optional<MetaItem> due;
    QList<MetaItem> names;
    // The room beside the status chip, and what the facts take of it.
    int room = 0;
    // Includes one kMetaSpacing after each fact, so it can be subtracted from `room` directly.
    int facts = 0;
    // Names that would be cut below a readable width beside the facts stand on a line of their own.
    bool namesOnOwnLine = false;
};

int idealMetaWidth(const MetaItem &item)
{
    // Covers tags and symbol items only. The status chip has other insets and its own font, and
    // planMeta measures it there.
    const CardFonts &f = cardFonts();
    return item.kind == MetaItem::Tag ? 2 * kTagInsetX + QFontMetrics(f.tag).horizontalAdvance(item.text)
                                      : kItemSymbol + kItemSpacing + QFontMetrics(f.meta).horizontalAdvance(item.text);
}

MetaPlan planMeta(const TaskCardContent &c, int width, const TaskCardColors &colors)
{
    // Room is given out by rank: first the status chip, then duration and due date, then the
    // names. The result depends only on the arguments, so that metaLineCount, which sets the
    // height, and layoutMeta, which places the items, reach the same decision at the same width.
    const CardFonts &f = cardFonts();
    const auto symbolItem = [&](const QString &symbol, const QString &text, const QColor &color) {
        return MetaItem{MetaItem::Symbol, symbol, text, color, {}};
    };
    MetaPlan plan;
    const QFontMetrics statusMetrics(f.status);
    // What the chip needs besides its label: 2 * 6 + 6 + 3 = 21 pixels. Painting uses the same
    // parts, 15 on the left and 6 on the right.
    const int statusChrome = 2 * kStatusInsetX + kStatusDot + kItemSpacing;
    const int statusIdeal = statusChrome + statusMetrics.horizontalAdvance(c.status);
    const int statusWidth = std::min(statusIdeal, width);
    // A status without a colour, because its label is in none of the definitions, falls back to
    // the secondary label colour.
    plan.status = {MetaItem::Status, {}, c.status, c.statusColor.value_or(colors.secondary), {}};
    if (statusIdeal > statusWidth)
        plan.status.text = statusMetrics.elidedText(c.status, Qt::ElideRight, std::max(0, statusWidth - statusChrome));
    plan.status.rect.setWidth(statusWidth);
    // Comes out as -4 when the chip fills the row, so code that uses it must cope with a negative
    // room.
    plan.room = width - statusWidth - kMetaSpacing;

    if (c.durationText)
        plan.duration = symbolItem(QStringLiteral("clock"), *c.durationText, colors.textSecondary);
    if (c.dueText)
        plan.due = symbolItem(QStringLiteral("calendar"), *c.dueText, c.overdue ? colors.red : colors.textSecondary);
    // Reads the items anew at each call, so that the second call sees the shortened date.
    const auto factsWidth = [&] {
        int facts = 0;
        for (const std::optional<MetaItem> *item : {&plan.duration, &plan.due}) {
            if (*item)
                facts += idealMetaWidth(**item) + kMetaSpacing;
        }
        return facts;
    };
    // Done before the names are weighed, because the pixels won here may keep them on the same
    // line.
    if (plan.due && factsWidth() > plan.room && c.dueShortText)
        plan.due->text = *c.dueShortText;
    plan.facts = factsWidth();

    if (c.workspaceName)
        plan.names.append(symbolItem(QStringLiteral("folder"), *c.workspaceName, colors.textSecondary));
    if (c.documentTitle)
        plan.names.append(symbolItem(c.documentInTrash ? QStringLiteral("trash") : QStringLiteral("doc.text"),
                                     *c.documentTitle, colors.textSecondary));
    // Each name asks for its own width, but for no more than 80. With a width of 240 and a chip of
    // 70, the room is 166; facts of 98 leave 68. A name 50 wide asks for 54 and stays beside them,
    // while one 120 wide asks for 84 and moves to its own line.
    int readable = 0;
    for (const MetaItem &name : std::as_const(plan.names))
        readable += std::min(idealMetaWidth(name), kReadableName) + kMetaSpacing;
    plan.namesOnOwnLine = !plan.names.isEmpty() && plan.room - plan.facts < readable;
    return plan;
}

// The widths, spacing included, that the names take of `room`: their own when they fit, else an even
// share each when both are too long; with no room for two, the document, which says more about the
// task, takes it alone and the workspace is left out.
QList<int> shareNames(QList<MetaItem> &names, int room)
{
    // `widths` runs parallel to `names`. Dropping the workspace also changes the caller's list, so
    // callers pass a copy and must use the list as it is afterwards.
    QList<int> widths;
    for (const MetaItem &name : std::as_const(names))
        widths.append(idealMetaWidth(name) + kMetaSpacing);
    if (widths.size() == 2 && widths[0] + widths[1] > room) {
        // The even split yields to a name that needs less than half: widths 60 and 180 in a room
        // of 200 become 60 and 140, whereas 150 and 160 become 100 each.
        const int half = room / 2;
        // In a room of 50, half is 25, below the 32 that an elided name needs with its spacing. A
        // workspace wider than 18 would leave the document less than 32, so it goes. It is the
        // first entry because planMeta appends it first.
        if (half < kMinElidedItem + kMetaSpacing && widths[0] > room - kMinElidedItem - kMetaSpacing) {
            names.removeFirst();
            widths = {std::min(widths[1], room)};
        } else if (widths[0] <= half)
            widths[1] = room - widths[0];
        else if (widths[1] <= half)
            widths[0] = room - widths[1];
        else
            widths = {half, room - half};
    } else if (widths.size() == 1) {
        widths[0] = std::min(widths[0], room);
    }
    return widths;
}

int metaLineCount(const TaskCardContent &c, int width, const TaskCardColors &colors)
{
    return planMeta(c, width, colors).namesOnOwnLine ? 2 : 1;
}

CardLayout layoutCard(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors)
{
    // The width planned with here equals the width of the `meta` rectangle that comes out, with
    // which layoutMeta plans again. If they differed, the names line could be placed in a row only
    // one line tall.
    return layoutCard(content.title, content.body, metaLineCount(content, textColumnWidth(rect.width(), colors), colors),
                      rect, colors);
}

// The meta row's items in order, the status chip at the trailing edge. The names share what the facts
// leave, elided, or stand on a line of their own above the facts (`meta` is then two lines tall); the
// tags take what is left and an item with too little room is left out.
QList<MetaItem> layoutMeta(const TaskCardContent &c, const QRect &meta, const TaskCardColors &colors)
{
    const CardFonts &f = cardFonts();
    const QFontMetrics metaMetrics(f.meta);
    const QFontMetrics tagMetrics(f.tag);
    MetaPlan plan = planMeta(c, meta.width(), colors);
    const int lineHeight = metaRowHeight(f);
    const QRect namesLine(meta.left(), meta.top(), meta.width(), lineHeight);
    // Without a names line both rectangles are the same one, and names and facts share it.
    const QRect factsLine = plan.namesOnOwnLine ? namesLine.translated(0, lineHeight + kMetaLineSpacing) : namesLine;

    MetaItem status = plan.status;
    const int statusWidth = status.rect.width();
    const int statusHeight = QFontMetrics(f.status).height() + 2 * kStatusInsetY;
    status.rect = QRect(factsLine.right() + 1 - statusWidth, factsLine.top() + (factsLine.height() - statusHeight) / 2,
                        statusWidth, statusHeight);

    QList<MetaItem> placed;
    // Places a run of items from the left of the line up to `end`; an allotted width of -1 is what is left.
    const auto placeRun = [&](const QList<MetaItem> &items, const QList<int> &allotted, const QRect &line, int end) {
        int x = line.left();
        for (int i = 0; i < items.size(); ++i) {
            MetaItem item = items[i];
            const bool isTag = item.kind == MetaItem::Tag;
            const QFontMetrics &metrics = isTag ? tagMetrics : metaMetrics;
            const int chrome = isTag ? 2 * kTagInsetX : kItemSymbol + kItemSpacing;
            const int height = isTag ? metrics.height() + 2 * kTagInsetY : std::max(metrics.height(), kItemSymbol);
            int width = idealMetaWidth(item);
            // An allotment includes the spacing after the item, so 100 allows a width of 96. `end`
            // limits it as well, so no item reaches past the line or into the status chip.
            const int share = allotted[i] < 0 ? end - x : std::min(end - x, allotted[i] - kMetaSpacing);
            if (width > share) {
                // Only items that would have to be cut are dropped here; a short item that fits
                // whole is kept even when it is narrower than kMinElidedItem. `x` stays where it
                // is, so a dropped item leaves no gap.
                if (share < kMinElidedItem)
                    continue; // left out: the items after it may still fit
                width = share;
                item.text = metrics.elidedText(item.text, Qt::ElideRight, width - chrome);
            }
            item.rect = QRect(x, line.top() + (line.height() - height) / 2, width, height);
            placed.append(item);
            x += width + kMetaSpacing;
        }
    };

    QList<MetaItem> ordered;
    QList<int> allotted; // the width each item may take, its spacing included; -1: what is left
    if (plan.namesOnOwnLine) {
        QList<MetaItem> names = plan.names;
        // The last name needs no spacing after it, so one spacing is added to the room. Two long
        // names on a line of 200 share 204, get 102 each, and are drawn 98 + 4 + 98 = 200 wide.
        const QList<int> widths = shareNames(names, namesLine.width() + kMetaSpacing);
        placeRun(names, widths, namesLine, namesLine.right() + 1);
    } else {
        QList<MetaItem> names = plan.names;
        // Facts can exceed the room, so the difference is kept from going negative.
        const QList<int> widths = shareNames(names, std::max(0, plan.room - plan.facts));
        ordered = names;
        allotted = widths;
    }
    for (const std::optional<MetaItem> *item : {&plan.duration, &plan.due}) {
        if (*item) {
            ordered.append(**item);
            allotted.append(-1);
        }
    }
    // Tags come last in the run, so they are the first to be elided or dropped when room runs
    // short.
    for (const QString &tag : c.tags) {
        ordered.append({MetaItem::Tag, {}, tag, colors.textSecondary, {}});
        allotted.append(-1);
    }
    placeRun(ordered, allotted, factsLine, status.rect.left() - kMetaSpacing);
    // The status is appended without a test for room, so it ends the list even when everything
    // else was left out.
    placed.append(status);
    return placed;
}

void drawSymbol(QPainter *painter, const QString &symbol, const QRect &rect, const QColor &color)
{
    // The pixmap is requested for the device's pixel ratio so that it is sharp on scaled screens;
    // a painter without a device counts as 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, theme::ui::SymbolIcon::pixmap(symbol, rect.size(), color, dpr));
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const qreal r = rect.height() / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

// The locale's short date format without its year: "M/d/yy" gives "M/d", "dd.MM.yy" gives "dd.MM".
QString dayAndMonthFormat(const QLocale &locale)
{
    // Takes the year together with the separators on both sides: "yyyy-MM-dd" becomes "MM-dd".
    static const QRegularExpression year(QStringLiteral("[^dM]*y+[^dM]*"));
    QString format = locale.dateFormat(QLocale::ShortFormat);
    format.remove(year);
    // A year that stood between day and month leaves no separator: put one back.
    static const QRegularExpression joined(QStringLiteral("(d)(M)|(M)(d)"));
    // Of the four groups only one pair matches at a time and the others insert nothing:
    // "dd/yyyy/MM" has become "ddMM" by now and turns into "dd MM".
    format.replace(joined, QStringLiteral("\\1\\3 \\2\\4"));
    return format.isEmpty() ? QStringLiteral("d MMM") : format;
}

} // namespace

QColor withAlpha(QColor color, double alpha)
{
    // Scales the alpha the colour already has instead of replacing it: 0.12 on a colour at 0.5
    // gives 0.06, so translucent theme colours stay translucent.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QStringList wrapTextLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    return wrapLines(text, font, width, maxLines);
}

QFont taskViewFont(int pixels, QFont::Weight weight)
{
    // Starts from the application font, so family and style follow it; only size and weight are
    // set. cardFonts relies on this when it rebuilds its set on a change of that font.
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

TaskCardContent TaskCardContent::of(const TolvuTask &task, const QList<model::StatusDefinition *> &statuses,
                                    const model::DocumentStore *documents, const QDateTime &now,
                                    const QLocale &locale)
{
    // Copies what the card needs, so layout and painting don't go back to the task. `now` and
    // `locale` are arguments, so the same input gives the same content. Without a document store,
    // the workspace and document names stay unset.
    TaskCardContent c;
    c.title = task.title();
    c.body = task.body().value_or(QString());
    c.checked = task.checked();
    c.status = task.status();
    // The colour is set only when a definition carries the task's label. Left unset, it tells
    // planMeta to use its own fallback.
    for (const model::StatusDefinition *status : statuses) {
        if (status->label() == task.status()) {
            c.statusColor = model::StatusDefinition::colorForLabel(task.status(), statuses);
            break;
        }
    }
    if (documents) {
        if (const auto &id = task.sourceWorkspaceId()) {
            if (const model::Workspace *workspace = documents->workspaceWithId(*id))
                c.workspaceName = workspace->name();
        }
        if (const auto &id = task.sourceDocumentId()) {
            // Live documents are tried first, then the trash. An id found in neither leaves the
            // title unset, and the card shows no document item.
            if (const model::Document *document = documents->documentWithId(*id)) {
                c.documentTitle = document->displayTitle();
            } else if (const model::Document *trashed = documents->trashedDocumentWithId(*id)) {
                // Its tasks stay open until the document is deleted; the card tells where it went.
                c.documentTitle = trashedDocumentTitle(*trashed);
                c.documentInTrash = true;
            }
        }
    }
    if (task.duration())
        c.durationText = task.durationText();
    if (const auto &due = task.dueDate()) {
        // The day shown is the one in the user's time zone, which can differ from the day of the
        // stored time.
        const QDate day = due->toLocalTime().date();
        c.dueText = locale.toString(day, QLocale::ShortFormat);
        c.dueShortText = locale.toString(day, dayAndMonthFormat(locale));
        // Compares moments, not days: a task due at 09:00 is overdue at 09:01 on the same day. A
        // checked task is never overdue.
        c.overdue = !task.checked() && *due < now;
    }
    c.tags = task.tags().mid(0, 2);
    return c;
}

TaskCardColors TaskCardColors::of(const theme::ThemeManager *theme, const QPalette &palette)
{
    // Without a theme manager the standard tokens apply, so a card can be laid out and drawn
    // before or after a manager exists.
    return of(theme ? theme->tokens() : theme::DesignTokens::standard(), palette);
}

TaskCardColors TaskCardColors::of(const theme::DesignTokens &tokens, const QPalette &palette)
{
    using theme::ui::resolvedColor;
    // Taken from the same palette as the token colours below, so the system colours match them in
    // light and dark. The result is a plain snapshot and must be built again when the theme or
    // palette changes.
    const theme::ColorScheme scheme = theme::ui::schemeOf(palette);
    TaskCardColors c;
    c.surfacePrimary = resolvedColor(tokens.colors.surfacePrimary, palette);
    c.surfaceSecondary = resolvedColor(tokens.colors.surfaceSecondary, palette);
    c.textPrimary = resolvedColor(tokens.colors.textPrimary, palette);
    c.textSecondary = resolvedColor(tokens.colors.textSecondary, palette);
    c.textTertiary = resolvedColor(tokens.colors.textTertiary, palette);
    c.borderLight = resolvedColor(tokens.colors.borderLight, palette);
    c.shadow = resolvedColor(tokens.shadows.card.color, palette);
    c.shadowRadius = tokens.shadows.card.radius;
    c.shadowX = tokens.shadows.card.x;
    c.shadowY = tokens.shadows.card.y;
    c.cornerRadius = tokens.card.cornerRadius;
    c.sm = tokens.spacing.sm;
    c.md = tokens.spacing.md;
    c.green = core::PlatformColors::color(core::SystemColor::Green, scheme);
    c.red = core::PlatformColors::color(core::SystemColor::Red, scheme);
    c.secondary = core::PlatformColors::color(core::SystemColor::SecondaryLabel, scheme);
    return c;
}

int TaskCardPainter::shadowMargin(const TaskCardColors &colors)
{
    // Half the blur radius plus the larger offset, used on all four sides so that the card stays
    // centred. Radius 8 with a y offset of 2 gives 4 + 2 = 6; radius 30 with an offset of 4 gives
    // 19 and is cut to 8.
    const double reach = colors.shadowRadius / 2 + std::max(std::abs(colors.shadowX), std::abs(colors.shadowY));
    return std::clamp(int(std::ceil(reach)), 0, kMaxShadowMargin);
}

int TaskCardPainter::heightForWidth(const QString &title, const QString &body, int width, const TaskCardColors &colors)
{
    // Counts one meta line because it knows no names. For a card whose names may need their own
    // line, use the overload that takes the content.
    return cardHeight(title, body, 1, width, colors);
}

int TaskCardPainter::heightForWidth(const TaskCardContent &content, int width, const TaskCardColors &colors)
{
    return cardHeight(content.title, content.body, metaLineCount(content, textColumnWidth(width, colors), colors),
                      width, colors);
}

int TaskCardPainter::estimatedHeightForWidth(const QString &title, const QString &body, int width,
                                             const TaskCardColors &colors)
{
    return estimatedCardHeight(title, body, width, colors);
}

QRect TaskCardPainter::checkboxRect(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors)
{
    return layoutCard(content, rect, colors).checkbox;
}

QRect TaskCardPainter::textRect(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors)
{
    const CardLayout l = layoutCard(content, rect, colors);
    // The text column takes clicks over its whole rectangle: the card's height inside its padding.
    const int vertical = int(colors.sm) + 2;
    // Taller than `l.text` when the rectangle has spare height, so a click below a short text
    // still counts as one on the text.
    return QRect(l.text.left(), l.card.top() + vertical, l.text.width(), l.card.height() - 2 * vertical);
}

TaskCardPainter::Part TaskCardPainter::hitTest(const TaskCardContent &content, const QRect &rect, const QPoint &point,
                                               const TaskCardColors &colors)
{
    // `rect` must be the rectangle the card was painted in, shadow room included, and `point` in
    // the same coordinates. The shadow room gives None, and the gap between checkbox and text
    // gives Card.
    const CardLayout l = layoutCard(content, rect, colors);
    if (!l.card.contains(point))
        return Part::None;
    if (l.checkbox.contains(point))
        return Part::Checkbox;
    if (textRect(content, rect, colors).contains(point))
        return Part::Text;
    return Part::Card;
}

TaskCardPainter::Drawn TaskCardPainter::drawnTexts(const TaskCardContent &content, const QRect &rect,
                                                   const TaskCardColors &colors)
{
    const CardLayout l = layoutCard(content, rect, colors);
    Drawn drawn;
    drawn.titleLines = l.titleLines;
    drawn.bodyLines = l.bodyLines;
    // Runs the same layout as paint, so elided texts appear as drawn, items without room are
    // missing, and the status label comes last.
    for (const MetaItem &item : layoutMeta(content, l.meta, colors))
        drawn.metaTexts.append(item.text);
    drawn.checkboxSymbol = content.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    return drawn;
}

void TaskCardPainter::paint(QPainter *painter, const QRect &rect, const TaskCardContent &content,
                            const TaskCardColors &colors, TaskCardHover hover, double symbolProgress)
{
    const CardFonts &f = cardFonts();
    const CardLayout l = layoutCard(content, rect, colors);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Limited to half the card's height, so a large theme radius gives round ends instead of
    // overlapping corners.
    const qreal radius = std::min<qreal>(colors.cornerRadius, l.card.height() / 2.0);
    // Moved in by half a pixel so that the one pixel border falls on whole pixels rather than
    // blurring over two.
    const QRectF card = QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5);

    // Shadow: rings fading outwards over the blur radius.
    const int margin = shadowMargin(colors);
    if (margin > 0 && colors.shadow.alpha() > 0) {
        painter->setPen(Qt::NoPen);
        const QRectF shadowBase = card.translated(colors.shadowX, colors.shadowY);
        const int steps = std::max(1, margin);
        // Drawn from the largest ring inwards, so the rings overlap and the shadow deepens toward
        // the card. With 4 steps the factors are about 0.09, 0.19, 0.28 and 0.38 of the shadow's
        // alpha. The card is painted afterwards, over the middle.
        for (int i = steps; i >= 1; --i) {
            const qreal grow = i;
            painter->setBrush(withAlpha(colors.shadow, 1.5 / steps * (1.0 - qreal(i - 1) / steps)));
            painter->drawRoundedRect(shadowBase.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
    }

    painter->setPen(QPen(withAlpha(colors.borderLight, hover.card ? 0.9 : 0.6), 1));
    painter->setBrush(colors.surfacePrimary);
    painter->drawRoundedRect(card, radius, radius);

    if (symbolProgress >= 1) {
        const QColor checkColor = content.checked || hover.checkbox ? colors.green : colors.textTertiary;
        drawSymbol(painter, content.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   l.checkbox, checkColor);
    } else {
        // The change of symbol in two halves: the old one shrinks to half size and fades out, then
        // the new one grows and fades in. `content.checked` must already hold the new state, as
        // the old one is taken to be its opposite. At progress 0.25 the old symbol has scale 0.75
        // and opacity 0.5; at 0.75 the new one has the same.
        const bool second = symbolProgress >= 0.5;
        const bool checked = second ? content.checked : !content.checked;
        const double half = second ? (symbolProgress - 0.5) * 2 : symbolProgress * 2;
        const double scale = second ? 0.5 + 0.5 * half : 1 - 0.5 * half;
        const QColor checkColor = checked || hover.checkbox ? colors.green : colors.textTertiary;
        const QSizeF size = QSizeF(l.checkbox.size()) * scale;
        const QRectF target(QPointF(l.checkbox.center()) + QPointF(0.5, 0.5) - QPointF(size.width(), size.height()) / 2,
                            size);
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->save();
        // Multiplied into the current opacity, so a card that is itself being faded by its caller
        // keeps that fade.
        painter->setOpacity(painter->opacity() * (second ? half : 1 - half));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is made at full checkbox size and scaled by the target rectangle, so one
        // image serves the whole animation. The empty source rectangle means the entire pixmap.
        painter->drawPixmap(target,
                            theme::ui::SymbolIcon::pixmap(checked ? QStringLiteral("checkmark.circle.fill")
                                                                  : QStringLiteral("circle"),
                                                          l.checkbox.size(), checkColor, dpr),
                            QRectF());
        painter->restore();
    }

    // A copy, because the cached font is shared by all cards and must not keep the strike-out.
    QFont titleFont = f.title;
    titleFont.setStrikeOut(content.checked);
    painter->setFont(titleFont);
    painter->setPen(content.checked ? colors.textTertiary : colors.textPrimary);
    const QFontMetrics titleMetrics(f.title);
    int y = l.titleTop;
    for (const QString &line : l.titleLines) {
        painter->drawText(QRect(l.text.left(), y, l.text.width(), titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        // Steps by the line spacing that layoutCard counted with; another step would push the
        // title into the body or leave a gap.
        y += titleMetrics.lineSpacing();
    }
    if (!l.bodyLines.isEmpty()) {
        painter->setFont(f.body);
        painter->setPen(colors.textSecondary);
        const QFontMetrics bodyMetrics(f.body);
        y = l.bodyTop;
        for (const QString &line : l.bodyLines) {
            painter->drawText(QRect(l.text.left(), y, l.text.width(), bodyMetrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += bodyMetrics.lineSpacing();
        }
    }

    for (const MetaItem &item : layoutMeta(content, l.meta, colors)) {
        const QRect r = item.rect;
        switch (item.kind) {
        case MetaItem::Symbol: {
            drawSymbol(painter, item.symbol,
                       QRect(r.left(), r.top() + (r.height() - kItemSymbol) / 2, kItemSymbol, kItemSymbol), item.color);
            painter->setFont(f.meta);
            painter->setPen(theme::ui::readableText(item.color, colors.surfacePrimary, painter->font()));
            painter->drawText(r.adjusted(kItemSymbol + kItemSpacing, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
            break;
        }
        case MetaItem::Tag:
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.surfaceSecondary);
            painter->drawPath(capsule(r));
            painter->setFont(f.tag);
            // The background for the contrast is the chip's colour laid over the card, since the
            // chip's own colour may be translucent.
            painter->setPen(theme::ui::readableText(
                item.color, theme::ThemePalette::over(colors.surfaceSecondary, colors.surfacePrimary), painter->font()));
            painter->drawText(r.adjusted(kTagInsetX, 0, -kTagInsetX, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
            break;
        case MetaItem::Status: {
            // The status colour stays; its label takes a shade of it that reads on the chip.
            const QColor chip = theme::ThemePalette::over(withAlpha(item.color, 0.12), colors.surfacePrimary);
            painter->setPen(Qt::NoPen);
            painter->setBrush(withAlpha(item.color, 0.12));
            painter->drawPath(capsule(r));
            painter->setBrush(item.color);
            painter->drawEllipse(QRectF(r.left() + kStatusInsetX, r.center().y() + 0.5 - kStatusDot / 2.0,
                                        kStatusDot, kStatusDot));
            painter->setFont(f.status);
            painter->setPen(theme::ui::readableText(item.color, chip, painter->font()));
            painter->drawText(r.adjusted(kStatusInsetX + kStatusDot + kItemSpacing, 0, -kStatusInsetX, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
            break;
        }
        }
    }
    painter->restore();
}

double TaskDragPreviewPainter::previewHeight(const std::optional<double> &duration, double slotHeight)
{
    // One slot per 900 of duration, and two slots when there is none. With a slot height of 20, a
    // duration of 2700 gives 60, while 600 would give 13.3 and is raised to one slot, 20.
    const double slotCount = duration ? *duration / 900.0 : 2.0;
    return std::max(slotHeight, slotCount * slotHeight);
}

int TaskDragPreviewPainter::titleLineLimit(double previewHeight, double slotHeight)
{
    // With a slot height of 20, a preview 30 high keeps one title line and one 31 high gets three.
    // A task without a duration, at two slots, therefore gets three.
    return previewHeight > 1.5 * slotHeight ? 3 : 1;
}

void TaskDragPreviewPainter::paint(QPainter *painter, const QRectF &rect, const QString &title,
                                   const QString &durationText, const QColor &statusColor, double slotHeight,
                                   const QPalette &palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(withAlpha(statusColor, 0.4), 1));
    painter->setBrush(withAlpha(statusColor, 0.12));
    painter->drawRoundedRect(frame, 6, 6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(statusColor);
    painter->drawRoundedRect(QRectF(rect.left(), rect.top(), 4, rect.height()), 2, 2);

    const QFont titleFont = taskViewFont(11, QFont::Medium);
    const QFont durationFont = taskViewFont(9);
    // The left inset is the 4 pixel colour bar plus 6 of padding.
    const QRectF text = rect.adjusted(4 + 6, 4, -6, -4);
    // Goes by the height actually painted, not the task's duration, so the limit fits whatever
    // rectangle the caller passes.
    const int lines = titleLineLimit(rect.height(), slotHeight);
    const QStringList titleLines = wrapLines(title, titleFont, text.width(), lines);
    const QFontMetricsF titleMetrics(titleFont);
    painter->save();
    // A preview one slot high may be too low for a title line and the duration below it; the clip
    // cuts off what doesn't fit instead of letting it run over the frame.
    painter->setClipRect(text);
    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::Text));
    qreal y = text.top();
    for (const QString &line : titleLines) {
        painter->drawText(QRectF(text.left(), y, text.width(), titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += titleMetrics.lineSpacing();
    }
    painter->setFont(durationFont);
    painter->setPen(theme::ui::secondaryColor(palette));
    painter->drawText(QRectF(text.left(), y + 2, text.width(), QFontMetricsF(durationFont).lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, durationText);
    // Ends the clip; the restore after it gives the caller back its own pen, brush and render
    // hints.
    painter->restore();
    painter->restore();
}

} // namespace tolvu::tasks
