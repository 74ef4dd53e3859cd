/*
 * Draws symbols from the bundled SVG outlines as tinted pixmaps. An icon holds a symbol name and a
 * tint; when Qt paints it, the engine picks a colour for the icon's mode and asks for a pixmap,
 * which comes from the global pixmap cache or is built from an alpha mask flooded with that
 * colour. The mask of a filled symbol is worked out from its outline: each element is rasterised
 * alone, a flood from the border finds the silhouette, and inner shapes are cut out. The SVG text
 * takes a shorter path that edits attributes in the file's text. The pixmap cache and the
 * application palette tie this code to the GUI thread.
 */
#include "symbolicon.h"

#include <theme/color.h>
#include <theme/symbols.h>

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>

namespace tolvu::theme::ui {

using namespace Qt::StringLiterals;

namespace {

// A colour that hexString gives no text for becomes black, so the SVG attribute still gets a
// usable value.
QByteArray colorText(const QColor &color)
{
    return Color::hexString(color).value_or(u"#000000"_s).toLatin1();
}

// Keeps no pixels: each paint works out the colour anew, and a changed palette simply leads to
// another entry in the pixmap cache.
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(QString symbol, QColor tint) : m_symbol(std::move(symbol)), m_tint(std::move(tint)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter without a device counts as ratio 1. At ratio 2 a 16 by 16 rect gets a drawing
        // of 32 by 32 pixels, so the symbol is not stretched from a smaller one.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, SymbolIcon::pixmap(m_symbol, rect.size(), colorFor(mode), dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return SymbolIcon::pixmap(m_symbol, size, colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return SymbolIcon::pixmap(m_symbol, size, colorFor(mode), scale);
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_symbol, m_tint); }
    QString key() const override { return u"tolvu-symbol"_s; }
    QString iconName() override { return m_symbol; }

private:
    // The order of the tests is the rule: a disabled icon turns grey even when it has a tint, and
    // a tinted one keeps its colour in a selected row, where an untinted one takes the highlighted
    // text colour. Active mode is treated as normal.
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        if (m_tint.isValid())
            return m_tint;
        if (mode == QIcon::Selected)
            return palette.color(QPalette::HighlightedText);
        return palette.color(QPalette::WindowText);
    }

    QString m_symbol;
    // Invalid when the icon was made without a tint, which is what sends colorFor to the palette.
    QColor m_tint;
};

// The drawing elements of an icon file, each with the file's root tag so it renders alone.
struct IconSource
{
    struct Shape
    {
        QString element;
        // Decides how a filled symbol cuts this shape out: whole when closed, along its stroke
        // when open.
        bool closed = false;
    };
    QString root; // the <svg …> start tag
    QList<Shape> shapes;
};

// A pattern scan, not an XML parse: it finds self-closing shape tags in file order and ignores
// groups, so attributes set on a surrounding group do not reach the shapes. Without an svg tag the
// root stays empty, which symbolMask takes as no icon.
IconSource parseIcon(const QByteArray &data)
{
    static const QRegularExpression rootTag(uR"(<svg\b[^>]*>)"_s);
    static const QRegularExpression shapeTag(uR"(<(path|circle|rect|ellipse|line|polyline|polygon)\b[^>]*/>)"_s);
    // The space before the d keeps attributes that merely end in d, such as id, from matching.
    static const QRegularExpression pathData(uR"re(\sd="([^"]*)")re"_s);
    const QString text = QString::fromUtf8(data);
    IconSource source;
    source.root = rootTag.match(text).captured();
    for (const QRegularExpressionMatch &match : shapeTag.globalMatch(text)) {
        const QString tag = match.captured(1);
        bool closed = tag != u"path" && tag != u"line" && tag != u"polyline";
        if (tag == u"path") {
            const QString d = pathData.match(match.captured()).captured(1).trimmed();
            // The end of the path data decides: "M4 4h8v8z" is closed, "M4 4h8v8" is open. A path
            // of several subpaths is judged by its last one.
            closed = d.endsWith(u'z') || d.endsWith(u'Z');
        }
        source.shapes.append({match.captured(), closed});
    }
    return source;
}

// The alpha of one element (or of several) drawn in black into the target square.
QImage renderMask(const QString &root, const QString &elements, bool fill, const QSize &pixels, const QRectF &target,
                  qreal strokeScale = 1.0)
{
    // Colour, fill and stroke width are changed on the root tag alone; the elements inherit them,
    // and an element with an attribute of its own keeps it.
    QString header = root;
    header.replace(u"currentColor"_s, u"#000000"_s);
    if (fill)
        header.replace(u"fill=\"none\""_s, u"fill=\"#000000\""_s);
    if (strokeScale != 1.0) {
        static const QRegularExpression strokeWidth(uR"re(stroke-width="([0-9.]+)")re"_s);
        const QRegularExpressionMatch match = strokeWidth.match(header);
        // A root stroke width of 2 with a scale of 1.7 becomes 3.4. A root without the attribute
        // is left as it is.
        if (match.hasMatch())
            header.replace(match.capturedStart(1), match.capturedLength(1),
                           QString::number(match.captured(1).toDouble() * strokeScale));
    }
    // A new QImage has undefined pixels, so it is cleared first. If the SVG does not load, the
    // mask stays empty and counts as having no opaque pixel.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer((header + elements + u"</svg>"_s).toUtf8());
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole drawing area is mapped to the target, so an element rendered alone lands where
        // it lies in the full icon and masks can be compared pixel by pixel.
        renderer.render(&painter, target);
    }
    return image;
}

// Half coverage divides ink from empty: an alpha of 128 counts as ink, 127 does not.
bool opaque(QRgb pixel)
{
    return qAlpha(pixel) > 127;
}

// Reads rows as QRgb, which fits the 32-bit format renderMask produces; a mask in a format of
// another depth would be misread.
qint64 opaqueCount(const QImage &image)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        count += std::count_if(line, line + image.width(), opaque);
    }
    return count;
}

// The share of the part's pixels that lie on the body.
double overlap(const QImage &part, const QImage &body, qint64 partCount)
{
    // A part without ink has no share to give, and dividing by its count would fail.
    if (partCount == 0)
        return 0;
    // Rows of both images are read side by side, so they must have the same size. With 40 of the
    // part's 100 pixels on the body the result is 0.4.
    qint64 shared = 0;
    for (int y = 0; y < part.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(part.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(body.constScanLine(y));
        for (int x = 0; x < part.width(); ++x)
            shared += opaque(p[x]) && opaque(b[x]);
    }
    return double(shared) / double(partCount);
}

// Destination-out erases by the layer's alpha, so a half-covered edge pixel erases half and the
// cut stays smooth.
void drawOver(QImage &target, const QImage &layer, QPainter::CompositionMode mode)
{
    QPainter painter(&target);
    painter.setCompositionMode(mode);
    painter.drawImage(0, 0, layer);
}

// The pixels outside the drawing: reached from the border without crossing an opaque pixel.
QList<bool> exteriorOf(const QImage &mask)
{
    const int w = mask.width();
    const int h = mask.height();
    QList<bool> outside(qsizetype(w) * h, false);
    QList<QPoint> pending;
    const auto visit = [&](int x, int y) {
        // The bounds come first because the later tests index the list and the mask.
        if (x < 0 || y < 0 || x >= w || y >= h || outside[qsizetype(y) * w + x] || opaque(mask.pixel(x, y)))
            return;
        // Marked before it is queued, so a pixel is queued at most once and the flood ends.
        outside[qsizetype(y) * w + x] = true;
        pending.append(QPoint(x, y));
    };
    // The whole border seeds the flood, since a drawing that touches it can split the outside into
    // separate regions.
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    // Only the four direct neighbours are followed, so a diagonal line one pixel wide still holds
    // the flood back.
    while (!pending.isEmpty()) {
        const QPoint p = pending.takeLast();
        visit(p.x() + 1, p.y());
        visit(p.x() - 1, p.y());
        visit(p.x(), p.y() + 1);
        visit(p.x(), p.y() - 1);
    }
    return outside;
}

// The share of the stroke's pixels that touch the outside.
double outsideTouch(const QImage &stroke, const QList<bool> &outside)
{
    const int w = stroke.width();
    const int h = stroke.height();
    qint64 count = 0;
    qint64 touching = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!opaque(stroke.pixel(x, y)))
                continue;
            ++count;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    // A neighbour beyond the image counts as outside, so a stroke along the
                    // image's edge touches it.
                    near = nx < 0 || ny < 0 || nx >= w || ny >= h || outside[qsizetype(ny) * w + nx];
                }
            }
            touching += near;
        }
    }
    // A stroke without ink reports full contact, which keeps solidMask from cutting it out.
    return count == 0 ? 1.0 : double(touching) / double(count);
}

// The solid form of an outline icon, the way filled symbols are drawn: everything the outlines
// enclose is filled (an open shape too, unless it cradles another one, as a microphone's stand
// cradles its head), and the shapes drawn inside the silhouette, which hardly reach its outside,
// are cut out of it (closed shapes whole, open ones along their stroke).
QImage solidMask(const IconSource &source, const QSize &pixels, const QRectF &target, qreal strokeScale = 1.0)
{
    // One shape rendered both ways at the full icon size, so its masks line up with those of the
    // other parts.
    struct Part
    {
        QImage filled;
        QImage stroked;
        bool closed = false;
        bool cradle = false; // an open shape holding another one: drawn as its stroke
    };
    QList<Part> parts;
    for (const IconSource::Shape &shape : source.shapes) {
        Part part;
        part.filled = renderMask(source.root, shape.element, true, pixels, target, strokeScale);
        part.stroked = renderMask(source.root, shape.element, false, pixels, target, strokeScale);
        part.closed = shape.closed;
        parts.append(std::move(part));
    }
    // Shape i cradles another when at least a quarter of the other's ink lies on i's filled form:
    // 25 of 100 pixels are enough, 24 are not.
    const auto cradles = [&parts](qsizetype i) {
        for (qsizetype j = 0; j < parts.size(); ++j) {
            if (j == i)
                continue;
            const QImage &other = opaqueCount(parts.at(j).filled) > 0 ? parts.at(j).filled : parts.at(j).stroked;
            const qint64 count = opaqueCount(other);
            if (count > 0 && overlap(other, parts.at(i).filled, count) >= 0.25)
                return true;
        }
        return false;
    };
    QImage body(pixels, QImage::Format_ARGB32_Premultiplied);
    body.fill(Qt::transparent);
    // Closed shapes are never cradles. The flags must be set before the body is joined, as they
    // choose between stroke and filled form.
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i].cradle = !parts.at(i).closed && cradles(i);
    for (const Part &part : std::as_const(parts))
        drawOver(body, part.cradle ? part.stroked : part.filled, QPainter::CompositionMode_SourceOver);
    const QList<bool> outside = exteriorOf(body);
    for (int y = 0; y < body.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(body.scanLine(y));
        for (int x = 0; x < body.width(); ++x) {
            // Whatever the flood did not reach becomes solid, gaps enclosed by several shapes
            // together included. Faint edge pixels on the outside keep their soft alpha.
            if (!outside[qsizetype(y) * body.width() + x])
                line[x] = qRgba(0, 0, 0, 255);
        }
    }
    // A stroke with 10 of 100 pixels near the outside lies within the silhouette and is cut out;
    // one with 60 forms its edge and stays. The outside was found before any cut, so a hole made
    // here does not turn the next shape into an edge.
    for (const Part &part : std::as_const(parts)) {
        if (!part.cradle && outsideTouch(part.stroked, outside) < 0.2)
            drawOver(body, part.closed ? part.filled : part.stroked, QPainter::CompositionMode_DestinationOut);
    }
    return body;
}

// The glyph's mask for an entry: as drawn, solid, or small inside a ring or a disc.
QImage symbolMask(const SymbolEntry &entry, const QSize &pixels)
{
    // A null image, for a file that does not open or holds no shapes, makes pixmap() fall back to
    // a transparent drawing.
    QFile file(Symbols::resourcePath(entry.file));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const IconSource source = parseIcon(file.readAll());
    // Square icons stay square inside any rectangle.
    const int side = qMin(pixels.width(), pixels.height());
    // In 40 by 20 pixels the side is 20 and the square starts at x 10, y 0.
    const QRectF square((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side);
    if (source.root.isEmpty() || source.shapes.isEmpty())
        return {};
    QString all;
    for (const IconSource::Shape &shape : source.shapes)
        all += shape.element;
    if (!entry.enclosed) {
        return entry.filled ? solidMask(source, pixels, square)
                            : renderMask(source.root, all, false, pixels, square);
    }
    // The glyph at half size keeps the ring's line weight.
    constexpr qreal scale = 0.5;
    // With a side of 24 the inner square runs from 6 to 18.
    const QRectF inner(square.center().x() - side * scale / 2, square.center().y() - side * scale / 2, side * scale,
                       side * scale);
    // The ring is drawn with the icon's own root tag and so takes its stroke; it is centred when
    // that root's drawing area is 24 by 24 units.
    const QString circle = u"<circle cx=\"12\" cy=\"12\" r=\"10\" />"_s;
    if (!entry.filled) {
        QImage mask = renderMask(source.root, circle, false, pixels, square);
        // Half size with strokes widened 1.7 times leaves them at 0.85 of the ring's: 1.7 pixels
        // beside a ring of 2.
        drawOver(mask, renderMask(source.root, all, false, pixels, inner, 0.85 / scale),
                 QPainter::CompositionMode_SourceOver);
        return mask;
    }
    QImage mask = renderMask(source.root, circle, true, pixels, square);
    // The glyph is punched out of the disc, so whatever lies behind the icon shows through it.
    drawOver(mask, solidMask(source, pixels, inner, 0.85 / scale), QPainter::CompositionMode_DestinationOut);
    return mask;
}

} // namespace

// Edits the file's text without going through symbolMask, so just colour, fill and opacity are
// applied.
QByteArray SymbolIcon::svg(const QString &symbol, const QColor &tint)
{
    const SymbolEntry entry = Symbols::resolve(symbol);
    QFile file(Symbols::resourcePath(entry.file));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    const QByteArray color = colorText(tint);
    data.replace("currentColor", color);
    if (entry.filled)
        data.replace("fill=\"none\"", QByteArray("fill=\"" + color + '"'));
    // A tint with alpha 51 of 255 gives an opacity of 0.200; an opaque tint adds no attribute.
    if (tint.alphaF() < 1.0)
        data.replace("<svg", QByteArray("<svg opacity=\"" + QByteArray::number(tint.alphaF(), 'f', 3) + '"'));
    return data;
}

QPixmap SymbolIcon::pixmap(const QString &symbol, const QSize &size, const QColor &tint,
                           qreal devicePixelRatio)
{
    if (size.isEmpty())
        return {};
    const QSize pixels = size * devicePixelRatio;
    const QString cacheKey = u"tolvu-symbol:%1:%2x%3:%4"_s.arg(symbol)
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap result;
    if (QPixmapCache::find(cacheKey, &result))
        return result;
    QImage image = symbolMask(Symbols::resolve(symbol), pixels);
    if (image.isNull()) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else {
        QPainter painter(&image);
        // Source-in keeps the mask's shape and multiplies the alphas: an edge pixel at 0.5 under a
        // tint at 0.5 ends at 0.25.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(cacheKey, result);
    return result;
}

QIcon SymbolIcon::icon(const QString &symbol, const QColor &tint)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(symbol, tint));
}

} // namespace tolvu::theme::ui
