// Hex readers and writer, adaptive colours, the platform colour table and the emoji test.
#include <theme/color.h>
#include <theme/symbols.h>

#include <QTest>

using namespace tolvu::theme;
using namespace Qt::StringLiterals;

namespace {
// Writes the 8-bit channels in decimal, so a row can name a colour as plain text and a failed
// compare prints readable numbers. Comparing QColor objects would also compare their spec and
// 16-bit channels. An invalid QColor prints as 0,0,0,255.
QString rgba(const QColor &c)
{
    return u"%1,%2,%3,%4"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and QFETCH looks a
// column up by name. Column names, fetched variable names and the order of the << values therefore
// have to agree. Slots without a _data partner run once.
class ColorsTest final : public QObject
{
    Q_OBJECT

private slots:
    void fromHex_readsLikeAScanner_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "r,g,b,a" or empty for absent
        QTest::newRow("hash upper") << u"#FF8000"_s << u"255,128,0,255"_s;
        QTest::newRow("bare lower") << u"ff8000"_s << u"255,128,0,255"_s;
        QTest::newRow("0x prefix") << u"0xff8000"_s << u"255,128,0,255"_s;
        QTest::newRow("spaces and line break") << u"   #ff8000\n"_s << u"255,128,0,255"_s;
        // A # is dropped wherever it stands, so it does not end the number the way a space or a
        // letter does.
        QTest::newRow("hash inside") << u"ff#8000"_s << u"255,128,0,255"_s;
        // The digits are one number, not three channels: F00 is 0x000F00, so red is 0, green is
        // 0x0F = 15 and blue is 0.
        QTest::newRow("three digits not expanded") << u"#F00"_s << u"0,15,0,255"_s;
        // Only the low 24 bits count. The leading 80 is lost here, while fromHexLenient below
        // reads it as alpha.
        QTest::newRow("eight digits lose the top") << u"80FF0000"_s << u"255,0,0,255"_s;
        // Reading ends at the first character that does not belong and keeps what came before: ff
        // is 0x0000FF, pure blue.
        QTest::newRow("stops at a space") << u"ff 80 00"_s << u"0,0,255,255"_s;
        QTest::newRow("stops at a letter") << u"12zz"_s << u"0,0,18,255"_s;
        // These 22 digits overflow 64 bits, yet the last six must still decide the colour. A
        // reader that stuck at the largest value would give white.
        QTest::newRow("more than sixteen digits") << u"123456789ABCDEF0FF8000"_s << u"255,128,0,255"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("lone hash") << u"#"_s << QString();
        QTest::newRow("no digits") << u"zz"_s << QString();
        QTest::newRow("lone space") << u" "_s << QString();
    }
    void fromHex_readsLikeAScanner()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QColor> c = Color::fromHex(text);
        QCOMPARE(c.has_value(), !expected.isEmpty());
        // An absent colour is the right answer for rows with an empty expected text, and an empty
        // optional must not be dereferenced.
        if (c)
            QCOMPARE(rgba(*c), expected);
    }

    void fromHexLenient_choosesChannelsByLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short white") << u"#FFF"_s << u"255,255,255,255"_s;
        QTest::newRow("six digits") << u"#ABCDEF"_s << u"171,205,239,255"_s;
        // Eight digits put alpha first: 80 is 128 and moves to the end of the expected text. Three
        // digits are doubled, F to FF, and six are plain red, green and blue.
        QTest::newRow("argb") << u"#80FF0000"_s << u"255,0,0,128"_s;
        QTest::newRow("punctuation at the ends") << u"(#abcdef);"_s << u"171,205,239,255"_s;
        // Five digits fit no channel layout, so the result is opaque black, where Color::fromHex
        // would read a number.
        QTest::newRow("five digits") << u"12345"_s << u"0,0,0,255"_s;
        QTest::newRow("empty") << QString() << u"0,0,0,255"_s;
        QTest::newRow("no hex digits") << u"#GG"_s << u"0,0,0,255"_s;
        QTest::newRow("six letters without digits") << u"GGGGGG"_s << u"0,0,0,255"_s;
    }
    void fromHexLenient_choosesChannelsByLength()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(rgba(Color::fromHexLenient(text)), expected);
    }

    void nsColorFromHex_neverFails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("six digits") << u"#131316"_s << u"19,19,22,255"_s;
        // The same number reading as Color::fromHex: FFF is 0x000FFF, green 15 and blue 255.
        QTest::newRow("three digits") << u"FFF"_s << u"0,15,255,255"_s;
        // Where Color::fromHex has no value, this reader gives opaque black, so its callers have
        // nothing to unwrap.
        QTest::newRow("empty") << QString() << u"0,0,0,255"_s;
        QTest::newRow("eight digits") << u"#80FF0000"_s << u"255,0,0,255"_s;
    }
    void nsColorFromHex_neverFails()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(rgba(NSColor::fromHex(text)), expected);
    }

    void hexString_writesTruncatedUpperCase_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read back") << *Color::fromHex(u"#fef08a"_s) << u"#FEF08A"_s;
        QTest::newRow("opacity dropped") << QColor::fromRgbF(1, 0, 0, 0.5) << u"#FF0000"_s;
        // 0.999 * 255 is 254.7 and 0.5 * 255 is 127.5. Cutting gives FE and 7F; rounding would
        // give FF and 80.
        QTest::newRow("truncated not rounded") << QColor::fromRgbF(0.999f, 0.5f, 0) << u"#FE7F00"_s;
        QTest::newRow("black") << QColor(Qt::black) << u"#000000"_s;
        QTest::newRow("from hsv") << QColor::fromHsv(0, 255, 255) << u"#FF0000"_s;
        QTest::newRow("invalid") << QColor() << QString();
        // A red of 1.5 has no two-digit form, so there is no text, just as for an invalid colour.
        QTest::newRow("extended range") << QColor::fromRgbF(1.5f, 0, 0).toExtendedRgb() << QString();
    }
    void hexString_writesTruncatedUpperCase()
    {
        QFETCH(QColor, color);
        QFETCH(QString, expected);
        QCOMPARE(Color::hexString(color).value_or(QString()), expected);
    }

    void hexString_roundTripsEveryChannelValue()
    {
        // The writer truncates, so a channel stored a hair too low on reading would come back one
        // less. Red and green run through all 256 values in opposite directions; v = 200 gives
        // #C83764.
        for (int v = 0; v < 256; ++v) {
            const QString text = QString::asprintf("#%02X%02X%02X", v, 255 - v, v / 2);
            QCOMPARE(Color::hexString(*Color::fromHex(text)).value(), text);
        }
    }

    void adaptive_resolvesPerScheme()
    {
        const DynamicColor c = Color::adaptive(u"F7F7F8"_s, u"131316"_s);
        QCOMPARE(rgba(c.resolve(ColorScheme::Light, {})), u"247,247,248,255"_s);
        QCOMPARE(rgba(c.resolve(ColorScheme::Dark, {})), u"19,19,22,255"_s);
        // Half of 255 is 127.5, which is reported as 128. The call returns a new colour and leaves
        // c as it was.
        QCOMPARE(rgba(c.withOpacity(0.5).resolve(ColorScheme::Light, {})), u"247,247,248,128"_s);
    }

    void dynamicColor_multipliesOpacityAndClamps()
    {
        const DynamicColor separator = DynamicColor::system(SystemColor::Separator);
        const double base = separator.resolve(ColorScheme::Light, {}).alphaF();
        // The separator is translucent itself, so a factor above 1 must raise its alpha. Cutting
        // the factor to 1 before multiplying would break this.
        QVERIFY(separator.withOpacity(1.5).resolve(ColorScheme::Light, {}).alphaF() > base);
        QVERIFY(separator.withOpacity(0.5).resolve(ColorScheme::Light, {}).alphaF() < base);
        // Here the product is 3, and the resolved alpha stops at 1.
        QCOMPARE(DynamicColor::fixed(Qt::red).withOpacity(3).resolve(ColorScheme::Dark, {}).alphaF(), 1.0f);
        QCOMPARE(DynamicColor::accent().resolve(ColorScheme::Dark, Qt::green), QColor(Qt::green));
    }

    void platformColors_haveNamesAndFixedValues()
    {
        QCOMPARE(PlatformColors::fromName(u"systemBlue"_s), SystemColor::Blue);
        QCOMPARE(PlatformColors::name(SystemColor::SecondaryLabel), u"secondaryLabelColor"_s);
        // Names match by exact case, and an unknown name gives no value.
        QCOMPARE(PlatformColors::fromName(u"SystemBlue"_s), std::nullopt);
        QCOMPARE(Color::hexString(PlatformColors::color(SystemColor::Blue, ColorScheme::Light)),
                 u"#007AFF"_s);
        QCOMPARE(Color::hexString(PlatformColors::accent(ColorScheme::Light)), u"#007AFF"_s);
        // Labels are translucent: light ones dark on light, dark ones light on dark.
        QVERIFY(PlatformColors::color(SystemColor::Label, ColorScheme::Light).lightness() < 50);
        QVERIFY(PlatformColors::color(SystemColor::Label, ColorScheme::Dark).lightness() > 200);
    }

    void isEmojiIcon_countsUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("symbol name") << u"folder"_s << false;
        QTest::newRow("two ascii") << u"ab"_s << false;
        QTest::newRow("one ascii") << u"a"_s << false;
        QTest::newRow("grinning face") << u"😀"_s << true;
        QTest::newRow("two faces") << u"😀😀"_s << true;
        QTest::newRow("three faces") << u"😀😀😀"_s << false;
        // One or two ASCII characters fail but an accented letter passes, so the rule is about
        // count and ASCII, not about emoji as such.
        QTest::newRow("accented letter") << u"é"_s << true;
        QTest::newRow("flag") << u"🇮🇸"_s << true;
        QTest::newRow("two flags") << u"🇮🇸🇳🇴"_s << true;
        QTest::newRow("thumbs up with skin tone") << u"👍🏽"_s << true;
        // Three people held together by zero-width joiners take eight UTF-16 units but are one
        // perceived character, so QString::size() cannot do the counting.
        QTest::newRow("family sequence") << u"👨‍👩‍👧"_s << true;
        QTest::newRow("heart with selector") << u"❤️"_s << true;
        QTest::newRow("emoji and two letters") << u"😀ab"_s << false;
    }
    void isEmojiIcon_countsUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, emoji);
        QCOMPARE(isEmojiIcon(text), emoji);
    }
};

// QColor is a plain value type, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(ColorsTest)
#include "tst_colors.moc"
