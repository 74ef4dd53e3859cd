/*
 * Grabs a window as an image and compares pixel colours in it to get contrast ratios for its
 * texts, control edges and checked states. Each measurement works from that one grab: the widget
 * tree and the style say where to look, and the pixels there say what was really drawn. Texts are
 * located by painting the window a second time into a device that keeps text items and drops the
 * rest, so the window must not change between the two passes. Each result ends up in the meter's
 * list together with the ratio it needs, and judging the two is left to the caller.
 */
#include "contrastmeter.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTextItem>
#include <algorithm>
#include <cmath>

namespace contrastmeter {

double ratio(const QColor &a, const QColor &b);

namespace {

// What glyphCore() found: the contrast a text reaches and the pixel colour that reaches it. A
// ratio of 1 means that no ink could be told from the fill.
struct Core
{
    double ratio = 1;
    QColor ink;
};

double channel(double value)
{
    // Undoes the sRGB curve, so that luminance adds up linear light. The input is a channel from 0
    // to 1: 0.5 gives about 0.214, not a half.
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    // The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part, so a
    // translucent colour has to go through over() first.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// Records the text items painted through it; everything else is dropped.
class RecordingEngine final : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating transforms, opacity or clipping with
    // other primitives, so that text still arrives at drawTextItem().
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // A false result here would leave the painter inactive, and nothing would be recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // State changes need no tracking, because drawTextItem() asks the painter itself for
    // transform, clip, pen and opacity.
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    Type type() const override { return QPaintEngine::User; }

    // Turns one text item into a DrawnText: its box is mapped to device coordinates, cut down to
    // the clips in force and stored with the colour and size of the text. Blank items and items
    // clipped away entirely are dropped.
    void drawTextItem(const QPointF &origin, const QTextItem &item) override
    {
        QPainter *p = painter();
        if (!p || item.text().trimmed().isEmpty())
            return;
        // The origin lies on the baseline, so the box starts one ascent above it. With y at 20, an
        // ascent of 12 and a descent of 4 it runs from 8 to 24.
        const QRectF logical(origin.x(), origin.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
        const QTransform transform = p->deviceTransform();
        QRectF place = transform.mapRect(logical);
        // The painter's clip is in logical coordinates and needs the same mapping as the text box,
        // while the system clip below is already in device coordinates.
        if (p->hasClipping())
            place &= transform.mapRect(p->clipBoundingRect());
        // An empty system clip means that none is set, so intersecting with it would wrongly
        // discard the text.
        if (const QRegion clip = systemClip(); !clip.isEmpty())
            place &= QRectF(clip.boundingRect());
        if (place.width() < 1 || place.height() < 1)
            return;
        DrawnText text;
        // The device type has to be checked before the cast, since a painter can also draw on
        // devices that aren't widgets. In that case the widget stays null, and describe() prints a
        // question mark for it.
        if (QPaintDevice *device = p->device(); device && device->devType() == QInternal::Widget)
            text.widget = static_cast<QWidget *>(device);
        text.text = item.text();
        // Rounds outwards, so that partly covered pixels at the border of the text stay inside the
        // region.
        text.place = place.toAlignedRect();
        QColor ink = p->pen().color();
        // A pen at half alpha under a painter at half opacity leaves an alpha of 0.25. The colour
        // stays translucent here, because the fill it is blended with is only known once the image
        // is read.
        ink.setAlphaF(ink.alphaF() * float(p->opacity()));
        text.ink = ink;
        const QFont font = item.font();
        // A font set in points reports a pixel size of -1. It is converted at 96 dpi, the
        // resolution the recording device reports: 12 pt becomes 16 pixels, and 18 pt becomes the
        // 24 that isLarge() compares with.
        text.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        text.bold = font.weight() >= QFont::DemiBold;
        texts.append(text);
    }

    QList<DrawnText> texts;
};

// A paint device without pixels: it answers the size and resolution questions a painter asks and
// hands out the recording engine. It owns the engine, so the recorded texts must be copied out
// before it goes.
class RecordingDevice final : public QPaintDevice
{
public:
    RecordingDevice(QSize size, qreal ratio) : m_size(size), m_ratio(ratio) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    RecordingEngine &engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // At 96 dpi, 960 pixels are ten inches or 254 mm, which keeps the millimetre sizes
            // consistent with the dpi values below.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return int(m_ratio);
        case PdmDevicePixelRatioScaled:
            // The plain ratio above is cut to a whole number. This scaled form carries the
            // fraction, so a ratio of 1.5 survives only here.
            return int(m_ratio * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    qreal m_ratio = 1;
    // Mutable because paintEngine() is const but has to return an engine that can be painted with.
    mutable RecordingEngine m_engine;
};

// Converts a rectangle in a widget's own coordinates to pixels of the grab. One that maps to (10,
// 5) in the window, 30 by 20 in size, becomes (20, 10) and 60 by 40 at a ratio of 2. The result
// can reach beyond the image, so callers intersect it.
QRect placeOf(const QWidget *widget, const QWidget *window, const QRect &local, qreal ratio)
{
    return QRect(widget->mapTo(window, local.topLeft()) * ratio, local.size() * ratio);
}

// Builds the label that identifies a widget in the results, such as QPushButton#save "Save". The
// accessible name is used only where there is no button text, and button text is cut at 40
// characters to keep labels short.
QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("?");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += u'#' + widget->objectName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget);
        button && !button->text().isEmpty())
        text += QStringLiteral(" \"") + button->text().left(40) + u'"';
    else if (!widget->accessibleName().isEmpty())
        text += QStringLiteral(" [") + widget->accessibleName() + u']';
    return text;
}

// The colour around a rectangle: the ring from one to four pixels outside it.
QColor around(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    // For a rectangle of 10 by 10 the outer one is 18 by 18 and the inner one 12 by 12, which
    // leaves 180 pixels to count. The pixel right next to the rectangle is left out, so that an
    // antialiased border bleeding over doesn't count as surroundings.
    const QRect outer = rect.adjusted(-4, -4, 4, 4).intersected(image.rect());
    const QRect inner = rect.adjusted(-1, -1, 1, 1);
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (!inner.contains(x, y))
                ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    // If no part of the ring lies inside the image, nothing is counted and the result is black. On
    // a tie the colour that comes first in hash order wins, which isn't a fixed order.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The pixel of a band inside a rectangle's edge that stands out most from a colour.
double strongestEdge(const QImage &image, const QRect &rect, const QColor &fill, int band)
{
    // 1 is the lowest ratio there is, so an empty rectangle reads as no contrast at all.
    double best = 1.0;
    const QRect r = rect.intersected(image.rect());
    const QRect inner = r.adjusted(band, band, -band, -band);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // A band of 3 in a rectangle of 10 by 10 skips the middle 4 by 4. Once the band takes
            // up half the size or more, the inner rectangle is invalid and every pixel is
            // examined.
            if (inner.isValid() && inner.contains(x, y))
                continue;
            best = qMax(best, ratio(QColor::fromRgb(image.pixel(x, y)), fill));
        }
    }
    return best;
}

double strongest(const QImage &image, const QRect &rect, const QColor &fill)
{
    // A band as wide as the longer side leaves no inner rectangle, which turns the edge scan into
    // a scan of the whole area.
    return strongestEdge(image, rect, fill, qMax(rect.width(), rect.height()));
}

bool shown(const QWidget *widget, const QWidget *window)
{
    // The window comparison leaves out children that are windows of their own, such as dialogs,
    // since the grab doesn't contain them. The visible region is empty for a widget scrolled out
    // of view, whose place in the image shows something else.
    return widget->isVisibleTo(window) && widget->window() == window && widget->isEnabled() &&
           !widget->visibleRegion().isEmpty();
}

// What a text's glyphs reach as drawn: of the pixels they ink (those at least a tenth of the way from
// the fill towards the ink, and near the line between the two), the strongest tenth. A small
// antialiased glyph's strokes are thinner than a pixel and never reach the text's colour: they read
// by what their cores do reach, not by the colour asked for.
Core glyphCore(const QImage &image, const QRect &region, const QColor &fill, const QColor &ink)
{
    const double er = ink.red() - fill.red();
    const double eg = ink.green() - fill.green();
    const double eb = ink.blue() - fill.blue();
    const double length2 = er * er + eg * eg + eb * eb;
    // Ink and fill are the same colour here. Returning early also keeps the projection below from
    // dividing by zero.
    if (length2 < 1)
        return {1.0, fill};
    // How far a pixel may stray from the line: a quarter of its length, but at least 12. Black on
    // white is about 442 long and allows about 110; a line of 40 would allow only 10 and gets 12.
    const double tolerance = std::max(0.25 * std::sqrt(length2), 12.0);
    QList<std::pair<double, QRgb>> inked;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const double dr = qRed(pixel) - fill.red();
            const double dg = qGreen(pixel) - fill.green();
            const double db = qBlue(pixel) - fill.blue();
            // The position along the line: 0 at the fill, 1 at the full ink colour. A pixel
            // halfway through antialiasing gives about 0.5.
            const double t = (dr * er + dg * eg + db * eb) / length2;
            if (t < 0.1)
                continue;
            const double pr = dr - t * er;
            const double pg = dg - t * eg;
            const double pb = db - t * eb;
            // What is left after removing the part along the line is the distance from it. Pixels
            // of another hue, such as an icon or a border within the region, fall out here.
            if (std::sqrt(pr * pr + pg * pg + pb * pb) > tolerance)
                continue;
            inked.append({ratio(QColor::fromRgb(pixel), fill), pixel});
        }
    }
    if (inked.isEmpty())
        return {1.0, fill};
    std::sort(inked.begin(), inked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // With 50 inked pixels this takes the sixth strongest, so a few stray ones can't decide the
    // result. With fewer than ten it takes the strongest.
    const auto &core = inked.at(inked.size() / 10);
    return {core.first, QColor::fromRgb(core.second)};
}

} // namespace

// Symmetric in its arguments and never below 1, since the lighter colour always goes on top. Black
// and white give 1.05 / 0.05 = 21, the highest value.
double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor over(const QColor &foreground, const QColor &background)
{
    const double a = foreground.alphaF();
    // Ordinary alpha blending per channel: black at half alpha over white gives a middle grey. The
    // background's own alpha is ignored and the result is opaque.
    auto mix = [a](double f, double b) { return f * a + b * (1.0 - a); };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
                            float(mix(foreground.greenF(), background.greenF())),
                            float(mix(foreground.blueF(), background.blueF())));
}

// Works for text because glyphs usually cover less than their background and antialiasing spreads
// their pixels over many shades. A region outside the image counts nothing and gives black.
QColor dominant(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QList<DrawnText> recordTexts(QWidget *window, qreal devicePixelRatio)
{
    RecordingDevice device(window->size(), devicePixelRatio);
    // The empty region stands for the whole window. Children are painted by the same call, so the
    // texts come in the order in which they were painted.
    window->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QList<DrawnText> texts = device.engine().texts;
    for (DrawnText &text : texts)
        text.place = QRect(text.place.topLeft() * devicePixelRatio, text.place.size() * devicePixelRatio);
    return texts;
}

void Meter::measure(QWidget *window, const QString &name)
{
    // The conversion drops alpha, so later pixel reads compare opaque colours, and it keeps the
    // device pixel ratio that the measuring methods take from the image.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    m_images.append({name, image});
    measureTexts(window, image, name);
    measureControls(window, image, name);
}

// Measures each recorded text against the most frequent colour in its own box. Disabled widgets
// are passed over, while a text whose widget is unknown is still measured.
void Meter::measureTexts(QWidget *window, const QImage &image, const QString &name)
{
    const QList<DrawnText> texts = recordTexts(window, image.devicePixelRatio());
    for (const DrawnText &text : texts) {
        if (text.widget && !text.widget->isEnabled())
            continue;
        // Punctuation alone (a separator dot) carries no words, and no pixel of a glyph that small
        // reaches its colour.
        if (std::none_of(text.text.cbegin(), text.text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QRect region = text.place.intersected(image.rect());
        // A sliver left by clipping has too few pixels to tell fill from ink.
        if (region.width() < 2 || region.height() < 4)
            continue;
        const QColor fill = dominant(image, region);
        // The colour the ink would have at full coverage. glyphCore() needs it as the end of its
        // line, and with the translucent pen colour it would look in the wrong direction.
        const QColor expected = over(text.ink, fill);
        const Core core = glyphCore(image, region, fill, expected);
        const QString where = name + QStringLiteral(" › ") + describe(text.widget) +
                              QStringLiteral(" text \"") + text.text.left(40) + u'"';
        add(where, core.ratio, text.isLarge() ? largeText : bodyText, core.ink, fill);
    }
}

// Walks the child widgets and measures check boxes, radio buttons, sliders and framed fields, each
// in its own way, then compares checked buttons with their neighbours in a second pass. A widget
// of any other kind is passed over in the walk.
void Meter::measureControls(QWidget *window, const QImage &image, const QString &name)
{
    const qreal dpr = image.devicePixelRatio();
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *widget : children) {
        if (!shown(widget, window))
            continue;
        const QString where = name + QStringLiteral(" › ") + describe(widget);
        if (auto *box = qobject_cast<QAbstractButton *>(widget);
            box && (qobject_cast<QCheckBox *>(box) || qobject_cast<QRadioButton *>(box))) {
            // Filled by hand because the button's own initStyleOption() is protected. The style
            // needs these values to place the indicator.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            option.icon = box->icon();
            option.iconSize = box->iconSize();
            const bool radio = qobject_cast<QRadioButton *>(box);
            const QRect local = box->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
            const QRect indicator = placeOf(box, window, local, dpr).intersected(image.rect());
            if (indicator.width() < 4 || indicator.height() < 4)
                continue;
            const QColor fill = around(image, indicator);
            add(where + QStringLiteral(" box edge"), strongestEdge(image, indicator, fill, 3), controls,
                QColor(), fill);
            if (box->isChecked()) {
                // Takes off the three pixels already measured as the edge, so that a strong border
                // can't pass for a check mark. An indicator of 16 pixels leaves 10.
                const QRect inner = indicator.adjusted(3, 3, -3, -3);
                const QColor boxFill = dominant(image, inner);
                add(where + QStringLiteral(" check mark"), strongest(image, inner, boxFill), controls,
                    QColor(), boxFill);
            }
            continue;
        }
        if (auto *slider = qobject_cast<QSlider *>(widget)) {
            measureSlider(slider, window, image, where);
            continue;
        }
        // A field without a frame of its own may show where it is by the box it sits in.
        QWidget *box = nullptr;
        if (auto *field = qobject_cast<QLineEdit *>(widget); field && !field->hasFrame() && field->parentWidget() &&
                                                             field->parentWidget() != window)
            box = field->parentWidget();
        const bool framedField = [widget] {
            // A field shows where it is by its edge, whether a frame or a style sheet draws it; so does
            // a cell of the sign-in code.
            if (widget->inherits("tolvu::account::ui::DigitBox"))
                return true;
            // The line edit inside a spin box or an editable combo box is left out, because the
            // widget around it draws the frame and is measured itself.
            if (auto *field = qobject_cast<QLineEdit *>(widget))
                return !field->isReadOnly() && !qobject_cast<QAbstractSpinBox *>(field->parentWidget()) &&
                       !qobject_cast<QComboBox *>(field->parentWidget());
            // QPlainTextEdit doesn't derive from QTextEdit, so each needs its own cast.
            if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
                return !text->isReadOnly();
            if (auto *text = qobject_cast<QTextEdit *>(widget))
                return !text->isReadOnly();
            if (auto *combo = qobject_cast<QComboBox *>(widget))
                return combo->hasFrame();
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
                return spin->hasFrame();
            if (auto *button = qobject_cast<QPushButton *>(widget))
                return !button->isFlat();
            return false;
        }();
        if (framedField) {
            const QRect place = placeOf(widget, window, widget->rect(), dpr).intersected(image.rect());
            if (place.width() < 6 || place.height() < 6)
                continue;
            QColor fill = around(image, place);
            double edge = strongestEdge(image, place, fill, 3);
            // The parent is consulted only when the field's own edge falls short, and the stronger
            // edge wins along with the colour it was measured against. A field at 1.2 in a box at
            // 3.4 is reported as 3.4.
            if (box && edge < controls) {
                const QRect boxPlace = placeOf(box, window, box->rect(), dpr).intersected(image.rect());
                const QColor boxFill = around(image, boxPlace);
                const double boxEdge = strongestEdge(image, boxPlace, boxFill, 3);
                if (boxEdge > edge) {
                    edge = boxEdge;
                    fill = boxFill;
                }
            }
            add(where + QStringLiteral(" edge"), edge, controls, QColor(), fill);
        }
    }

    // Segments: of checkable buttons side by side (an exclusive group, or siblings of which one is
    // checked), the checked one stands apart from the others, by its fill or its edge.
    QList<QList<QAbstractButton *>> sets;
    for (QButtonGroup *group : window->findChildren<QButtonGroup *>()) {
        if (group->exclusive())
            sets.append(group->buttons());
    }
    // A set, because several buttons share a parent and their row should be compared only once.
    // Buttons in a group are left to the loop above.
    QSet<QWidget *> parents;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isCheckable() && !qobject_cast<QCheckBox *>(button) &&
            !qobject_cast<QRadioButton *>(button) && !button->group() && button->parentWidget())
            parents.insert(button->parentWidget());
    }
    for (QWidget *parent : std::as_const(parents)) {
        QList<QAbstractButton *> siblings;
        for (QAbstractButton *button :
             parent->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (button->isCheckable() && !qobject_cast<QCheckBox *>(button) &&
                !qobject_cast<QRadioButton *>(button))
                siblings.append(button);
        }
        const auto checkedCount = std::count_if(siblings.cbegin(), siblings.cend(),
                                                [](const QAbstractButton *b) { return b->isChecked(); });
        // Exactly one checked button suggests a choice between them. Independent toggles with none
        // or several checked have no single one to set apart.
        if (siblings.size() >= 2 && checkedCount == 1)
            sets.append(siblings);
    }
    for (const QList<QAbstractButton *> &set : std::as_const(sets)) {
        QAbstractButton *checked = nullptr;
        QList<QAbstractButton *> others;
        for (QAbstractButton *button : set) {
            if (!shown(button, window))
                continue;
            if (button->isChecked())
                checked = button;
            else
                others.append(button);
        }
        // Hidden and disabled buttons were skipped above, so the checked one or all of the others
        // may be absent, leaving nothing to compare.
        if (!checked || others.isEmpty())
            continue;
        const QRect checkedPlace = placeOf(checked, window, checked->rect(), dpr).intersected(image.rect());
        // Two pixels are trimmed from each side so that the border doesn't count towards the fill.
        const QColor checkedFill = dominant(image, checkedPlace.adjusted(2, 2, -2, -2));
        for (QAbstractButton *other : std::as_const(others)) {
            const QRect otherPlace = placeOf(other, window, other->rect(), dpr).intersected(image.rect());
            const QColor otherFill = dominant(image, otherPlace.adjusted(2, 2, -2, -2));
            // The fills differ, or the checked one has an edge that the others lack.
            double state = ratio(checkedFill, otherFill);
            // An edge sets the checked button apart only if the other one has hardly any. With
            // fills at 1.1, the other's edge at 1.3 and the checked one's at 4, the state is 4;
            // were the other's edge 2 or more, it would stay 1.1.
            if (strongestEdge(image, otherPlace, otherFill, 2) < 2.0)
                state = qMax(state, strongestEdge(image, checkedPlace, otherFill, 2));
            add(name + QStringLiteral(" › segment ") + describe(checked) + QStringLiteral(" against ") +
                    describe(other),
                state, controls, checkedFill, otherFill);
        }
    }
}

// Asks the style where groove and handle lie, then measures the track on both sides of the handle
// and the handle's edge, all against the colour around the slider.
void Meter::measureSlider(QSlider *slider, QWidget *window, const QImage &image, const QString &where)
{
    const qreal dpr = image.devicePixelRatio();
    // QSlider's own initStyleOption() is protected, so its values are copied here one by one.
    // Position and range decide where the style puts the handle.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    // For a horizontal slider, inversion and right-to-left layout cancel each other out: either
    // one alone puts the minimum on the right, both together put it back on the left.
    option.upsideDown = slider->orientation() == Qt::Horizontal
                            ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
                            : !slider->invertedAppearance();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    QStyle *style = slider->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect place = placeOf(slider, window, slider->rect(), dpr).intersected(image.rect());
    if (place.width() < 6 || place.height() < 6)
        return;
    // What the slider lies on: the colour around it.
    const QColor fill = around(image, place);
    // The track on each side of the thumb, away from the thumb and its shadow.
    const bool horizontal = slider->orientation() == Qt::Horizontal;
    const int margin = 3;
    QRect before = groove;
    QRect after = groove;
    if (horizontal) {
        // With a handle from 40 to 55, the part before it ends at 37 and the part after it starts
        // at 58.
        before.setRight(handle.left() - margin);
        after.setLeft(handle.right() + margin);
    } else {
        before.setBottom(handle.top() - margin);
        after.setTop(handle.bottom() + margin);
    }
    const bool filledBefore = horizontal ? !option.upsideDown : option.upsideDown;
    const QRect filledPart = filledBefore ? before : after;
    const QRect emptyPart = filledBefore ? after : before;
    const auto measurePart = [&](const QRect &part, const QString &what) {
        const QRect drawn = placeOf(slider, window, part, dpr).intersected(image.rect());
        if (drawn.width() < 2 || drawn.height() < 2)
            return;
        // The strongest pixel of the whole part counts, since the groove's rectangle can be larger
        // than the line drawn in it.
        add(where + what, strongest(image, drawn, fill), controls, QColor(), fill);
    };
    // A slider at its end has no track on that side to speak of.
    if (slider->value() > slider->minimum())
        measurePart(filledPart, QStringLiteral(" filled track"));
    if (slider->value() < slider->maximum())
        measurePart(emptyPart, QStringLiteral(" track"));
    const QRect thumb = placeOf(slider, window, handle, dpr).intersected(image.rect());
    if (thumb.width() >= 4 && thumb.height() >= 4)
        add(where + QStringLiteral(" thumb edge"), strongestEdge(image, thumb, fill, 2), controls, QColor(), fill);
}

void Meter::add(const QString &where, double value, double needed, const QColor &ink, const QColor &fill)
{
    // A new key starts at 0, so the first use of a name keeps it plain and the second gets " (2)".
    // Counts last as long as the meter, so measuring a window again under the same name also
    // numbers its places.
    const int seen = ++m_seen[where];
    m_measures.append(
        {seen == 1 ? where : where + QStringLiteral(" (%1)").arg(seen), value, needed, ink, fill});
}

} // namespace contrastmeter
