/*
 * Reads colours from hex texts, writes them back, and resolves colours that depend on light or
 * dark appearance. The readers share scanHexNumber and differ in how they prepare the text and
 * whether its length matters. Writing goes through srgbComponents, which reduces a colour to
 * truncated eight-bit channels. A DynamicColor only records a recipe; resolve turns it into a
 * concrete colour once scheme and accent are known, and applies the opacity last.
 */
#include "color.h"

#include <core/text.h>

#include <algorithm>
#include <cmath>

namespace tolvu::theme {

namespace {

// Accepts ASCII digits and letters of either case; -1 marks the end of a number for the scanner.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Looks at the ends only, so "(#FF-00)" becomes "FF-00". Combining marks are kept like letters.
QString trimNonAlphanumeric(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Surrogate pairs: a letter outside the BMP counts as alphanumeric as a whole.
    auto isAlnumAt = [&](qsizetype i, bool forward) {
        const QChar c = text.at(i);
        if (c.isSurrogate()) {
            char32_t code = 0;
            if (forward && c.isHighSurrogate() && i + 1 < text.size())
                code = QChar::surrogateToUcs4(c, text.at(i + 1));
            else if (!forward && c.isLowSurrogate() && i > 0)
                code = QChar::surrogateToUcs4(text.at(i - 1), c);
            // A lone surrogate leaves the code at 0 and is trimmed like punctuation.
            return code != 0 && (QChar::isLetterOrNumber(code) || QChar::isMark(code));
        }
        return c.isLetterOrNumber() || c.isMark();
    };
    while (begin < end && !isAlnumAt(begin, true))
        ++begin;
    // Stopping at begin keeps the length from going negative: a text without letters or digits
    // comes out empty.
    while (end > begin && !isAlnumAt(end - 1, false))
        --end;
    return text.mid(begin, end - begin);
}

QColor fromRgb8(quint64 r, quint64 g, quint64 b, quint64 a = 255)
{
    // Eight-bit channels divided by 255, held exactly.
    return QColor::fromRgb(int(r), int(g), int(b), int(a));
}

} // namespace

std::optional<quint64> scanHexNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // The prefix is skipped only when a hex digit follows it. "0xFF" reads as 255, while a bare
    // "0x" reads its zero, stops at the x and gives 0.
    if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X') &&
        i + 2 < text.size() && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint64 value = 0;
    bool any = false;
    // Digits beyond sixteen shift the high ones out; only the low bits are ever used.
    for (; i < text.size(); ++i) {
        // Reading stops at the first other character and keeps what came before: "12G4" gives
        // 0x12.
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        value = (value << 4) | quint64(d);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return value;
}

std::optional<QColor> Color::fromHex(const QString &text)
{
    QString prepared = text.trimmed();
    prepared.remove(u'#');
    const std::optional<quint64> number = scanHexNumber(prepared);
    if (!number)
        return std::nullopt;
    const quint64 n = *number;
    // There is no length test, so short forms are not expanded: "F80" is read as 0x000F80 and
    // gives 0, 15, 128. Bits above 23 are dropped and the result is opaque.
    return fromRgb8((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

QColor Color::fromHexLenient(const QString &text)
{
    const QString trimmed = trimNonAlphanumeric(text);
    // The length test below counts characters, not digits read. "12345G" scans as 0x12345 but
    // still takes the six-character branch, giving 1, 35, 69.
    const quint64 n = scanHexNumber(trimmed).value_or(0);
    switch (core::characterCount(trimmed)) {
    case 8:
        return fromRgb8((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, (n >> 24) & 0xFF);
    case 6:
        return fromRgb8((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    case 3:
        // Multiplying by 17 doubles a hex digit, as 0xF * 17 = 0xFF. "F80" becomes 255, 136, 0.
        return fromRgb8(((n >> 8) & 0xF) * 17, ((n >> 4) & 0xF) * 17, (n & 0xF) * 17);
    default:
        return fromRgb8(0, 0, 0);
    }
}

QColor NSColor::fromHex(const QString &text)
{
    const quint64 n = scanHexNumber(trimNonAlphanumeric(text)).value_or(0);
    return fromRgb8((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

DynamicColor Color::adaptive(const QString &lightHex, const QString &darkHex)
{
    return DynamicColor::adaptive(lightHex, darkHex);
}

std::optional<Rgb8> srgbComponents(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // Only the extended format can hold channels outside 0 to 1, or ones that are not finite;
    // these have no eight-bit form.
    if (color.spec() == QColor::ExtendedRgb) {
        const float parts[] = {color.redF(), color.greenF(), color.blueF()};
        for (float p : parts) {
            if (!std::isfinite(p) || p < 0.0f || p > 1.0f)
                return std::nullopt;
        }
    }
    // Integer arithmetic on the 16-bit channels: value / 65535 * 255 truncated is value / 257.
    const QRgba64 c = color.toRgb().rgba64();
    // An eight-bit channel v is held as v * 257, so the division returns it exactly: 128 is held
    // as 32896 and comes back as 128.
    return Rgb8{c.red() / 257, c.green() / 257, c.blue() / 257, double(c.alpha()) / 65535.0};
}

std::optional<QString> Color::hexString(const QColor &color)
{
    const std::optional<Rgb8> c = srgbComponents(color);
    if (!c)
        return std::nullopt;
    // By hand: the theme writes its colours on every save, and asprintf costs more than the rest of it.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Filling all seven places with "#" sets the first one for good; the loop overwrites the other
    // six.
    QString text(7, u'#');
    QChar *out = text.data() + 1;
    for (const int channel : {c->red, c->green, c->blue}) {
        *out++ = digits[(channel >> 4) & 0xF];
        *out++ = digits[channel & 0xF];
    }
    return text;
}

// Each factory sets the kind and just the fields that kind uses; the others keep their defaults
// and resolve does not read them.
DynamicColor DynamicColor::fixed(const QColor &color)
{
    DynamicColor d;
    d.m_kind = Kind::Fixed;
    d.m_color = color;
    return d;
}

DynamicColor DynamicColor::adaptive(const QString &lightHex, const QString &darkHex)
{
    DynamicColor d;
    d.m_kind = Kind::Adaptive;
    d.m_light = lightHex;
    d.m_dark = darkHex;
    return d;
}

DynamicColor DynamicColor::system(SystemColor color)
{
    DynamicColor d;
    d.m_kind = Kind::System;
    d.m_system = color;
    return d;
}

DynamicColor DynamicColor::accent()
{
    DynamicColor d;
    d.m_kind = Kind::Accent;
    return d;
}

DynamicColor DynamicColor::withOpacity(double factor) const
{
    // Works on a copy, so shared tokens stay unchanged. Factors accumulate: 0.5 applied twice
    // gives 0.25.
    DynamicColor d = *this;
    d.m_opacity *= factor;
    return d;
}

// The scheme matters only to adaptive and system colours, the accent only to accent colours.
QColor DynamicColor::resolve(ColorScheme scheme, const QColor &accent) const
{
    QColor c;
    switch (m_kind) {
    case Kind::Fixed:
        c = m_color;
        break;
    case Kind::Adaptive:
        c = NSColor::fromHex(scheme == ColorScheme::Dark ? m_dark : m_light);
        break;
    case Kind::System:
        c = PlatformColors::color(m_system, scheme);
        break;
    case Kind::Accent:
        c = accent;
        break;
    }
    // A factor above 1 strengthens a translucent colour up to opaque: alpha 0.8 with factor 1.5
    // would be 1.2 and is clamped to 1. An invalid colour is returned as it is.
    if (m_opacity != 1.0 && c.isValid())
        c.setAlphaF(float(std::clamp(c.alphaF() * m_opacity, 0.0, 1.0)));
    return c;
}

} // namespace tolvu::theme
