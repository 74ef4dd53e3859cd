// Readable colours: the contrast of two colours, the shade of a colour that reads on a background,
// the ink on a fill, the label colours' rank, and the palettes of both appearances with every accent.
#include <theme/appearance.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/themepalette.h>

#include <QTest>

using namespace tolvu;
using namespace tolvu::theme;

// Lets ColorScheme travel in a QVariant, which is how test rows store the values of the
// ColorScheme columns below. The macro has to stand at global scope with the type's full name.
Q_DECLARE_METATYPE(tolvu::theme::ColorScheme)

namespace {

// Hue in degrees; -1 for a grey.
int hueOf(const QColor &color)
{
    // Hues lie on a circle with 359 next to 0, so a plain difference of two results means
    // something only for colours away from that seam.
    return color.toHsl().hslHue();
}

// Collects the accents the palette test runs through: the options that have a colour of their own,
// the platform accent of the scheme, and custom extremes. Options without a fixed colour are
// skipped.
QList<QColor> accentsOf(ColorScheme scheme)
{
    QList<QColor> accents;
    for (const AccentColorOption option : allAccentColorOptions()) {
        // The theme:: prefix is needed because the new variable color already hides the function
        // of that name in its own initialiser.
        if (const std::optional<QColor> color = theme::color(option))
            accents.append(*color);
    }
    accents.append(PlatformColors::accent(scheme));
    // Custom accents at both ends.
    accents.append(QColor(0xFF, 0xE0, 0x20));
    accents.append(QColor(0x1C, 0x1C, 0x4A));
    // White and black have no hue and sit at the ends of the lightness scale, so shading can move
    // them in one direction only.
    accents.append(QColor(Qt::white));
    accents.append(QColor(Qt::black));
    return accents;
}

} // namespace

// The tests build on one another: contrastRatio is checked against known figures first, then
// serves as the measure for readableOn, inkOn, the label colours and whole palettes. If the first
// test fails, the results of the others mean little.
class ContrastTest final : public QObject
{
    Q_OBJECT

private slots:
    void contrastRatio_followsRelativeLuminance_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same") << QColor(0x80, 0x40, 0x20) << QColor(0x80, 0x40, 0x20) << 1.0;
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // Alpha 128 over white leaves a grey of about 127, with a luminance near 0.212, so the
        // ratio is 1.05 / 0.262 = 4.0. Ignoring alpha would give 21.
        QTest::newRow("half black laid over white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }

    void contrastRatio_followsRelativeLuminance()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        // Compares to two decimals as whole numbers: both 4.542 and 4.54 become 454.
        QCOMPARE(qRound(contrastRatio(a, b) * 100), qRound(expected * 100));
    }

    void readableOn_keepsTheColourOrShadesItJustEnough_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("kept");
        // Orange reaches only about 2.2:1 on white, so it has to be shaded. The last column says
        // whether the colour must come back unchanged.
        QTest::newRow("orange on white: darker")
            << QColor(0xFF, 0x95, 0x00) << QColor(Qt::white) << 4.5 << false;
        QTest::newRow("orange on a dark window: as it is")
            << QColor(0xFF, 0x9F, 0x0A) << QColor(0x32, 0x32, 0x32) << 4.5 << true;
        // Navy and this window are both dark, about 1.25:1 apart, and the way to more contrast is
        // up. The direction depends on the background.
        QTest::newRow("navy on a dark window: lighter")
            << QColor(0x1C, 0x1C, 0x4A) << QColor(0x32, 0x32, 0x32) << 4.5 << false;
        QTest::newRow("yellow on white: darker")
            << QColor(0xFF, 0xCC, 0x00) << QColor(Qt::white) << 4.5 << false;
        // The ratio is an argument, so an edge can ask for less than text. This green starts near
        // 1.9:1.
        QTest::newRow("green for an edge: 3:1")
            << QColor(0x34, 0xC7, 0x59) << QColor(0xEC, 0xEC, 0xEC) << 3.0 << false;
        QTest::newRow("black on white: as it is") << QColor(Qt::black) << QColor(Qt::white) << 4.5 << true;
    }

    void readableOn_keepsTheColourOrShadesItJustEnough()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        QFETCH(bool, kept);
        const QColor readable = readableOn(color, background, ratio);
        QVERIFY2(contrastRatio(readable, background) >= ratio, qPrintable(readable.name()));
        QCOMPARE(readable == color, kept);
        // A kept colour may lie far above the ratio, as black on white does with 21 against 4.5,
        // so the upper limit below holds only for shaded ones.
        if (kept)
            return;
        // The same hue, and no further than needed (a little over, for rounding on screen).
        QVERIFY(qAbs(hueOf(readable) - hueOf(color)) <= 2);
        // For 4.5 the limit is 4.725. Without it, jumping straight to black or white could pass as
        // readable.
        QVERIFY2(contrastRatio(readable, background) <= ratio * 1.05, qPrintable(readable.name()));
    }

    void readableOn_translucentColourCountsAsLaidOver()
    {
        // Over white this black shows as grey 165, about 2.5:1, though its own channels would
        // suggest 21:1.
        const QColor quiet(0, 0, 0, 90);
        const QColor readable = readableOn(quiet, QColor(Qt::white));
        // The opacity is already worked into the shade. If the result stayed translucent, it would
        // be laid over the background a second time and lose contrast.
        QCOMPARE(readable.alpha(), 255);
        QVERIFY(contrastRatio(readable, QColor(Qt::white)) >= kTextContrast);
    }

    void readableOn_severalBackgroundsReadsOnEach()
    {
        const QList<QColor> backgrounds = {QColor(Qt::white), QColor(0xEC, 0xEC, 0xEC),
                                           QColor(0xF7, 0xF7, 0xF8)};
        // A shade that just reaches 4.5:1 on white has only about 3.8:1 on 0xECECEC, so the
        // darkest of these backgrounds decides how dark the result must be.
        const QColor readable =
            readableOn(QColor(0xFF, 0x95, 0x00), {backgrounds.at(0), backgrounds.at(1), backgrounds.at(2)});
        for (const QColor &background : backgrounds)
            QVERIFY2(contrastRatio(readable, background) >= kTextContrast, qPrintable(background.name()));
    }

    void readableOn_unreachableRatioGivesTheBestEnd()
    {
        // Nothing stands 21:1 against mid grey; black comes closest.
        const QColor grey(0x77, 0x77, 0x77);
        // On this grey, black reaches about 4.7:1 and white about 4.5:1. When the ratio is out of
        // reach, the hue is given up and the better end is returned.
        const QColor readable = readableOn(QColor(0x80, 0x80, 0xFF), grey, 21.0);
        QCOMPARE(readable, QColor(Qt::black));
    }

    void inkOn_isWhiteWhereWhiteReadsElseBlack_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("deep blue") << QColor(0x00, 0x58, 0xD0) << QColor(Qt::white);
        QTest::newRow("orange") << QColor(0xFF, 0x95, 0x00) << QColor(Qt::black);
        QTest::newRow("yellow") << QColor(0xFF, 0xE0, 0x20) << QColor(Qt::black);
        QTest::newRow("navy") << QColor(0x1C, 0x1C, 0x4A) << QColor(Qt::white);
    }

    void inkOn_isWhiteWhereWhiteReadsElseBlack()
    {
        QFETCH(QColor, fill);
        QFETCH(QColor, ink);
        QCOMPARE(inkOn(fill), ink);
        // Holds for opaque fills in general: the contrasts with white and with black multiply to
        // 21, so where white falls below 4.5, black has more than 21 / 4.5 = 4.67.
        QVERIFY(contrastRatio(inkOn(fill), fill) >= kTextContrast);
    }

    void labelColours_keepTheirRankAndReadOnEveryBackground_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::newRow("light") << ColorScheme::Light;
        QTest::newRow("dark") << ColorScheme::Dark;
    }

    void labelColours_keepTheirRankAndReadOnEveryBackground()
    {
        QFETCH(ColorScheme, scheme);
        const ColorTokens &c = ColorTokens::standard();
        const QColor accent = PlatformColors::accent(scheme);
        // Tokens are recipes, not colours. This resolves them all with the same scheme and accent,
        // so that labels and backgrounds belong to one appearance.
        const auto r = [&](const DynamicColor &color) { return color.resolve(scheme, accent); };
        const QList<QColor> backgrounds = {r(c.backgroundPrimary),  r(c.backgroundSecondary),
                                           r(c.backgroundElevated), r(c.surfacePrimary),
                                           r(c.editorBackground),   r(c.sidebarBackground)};
        const QList<std::pair<const char *, DynamicColor>> labels = {
            {"primary", c.textPrimary},
            {"secondary", c.textSecondary},
            {"tertiary", c.textTertiary},
            {"placeholder", DynamicColor::system(SystemColor::PlaceholderText)}};
        for (const QColor &background : backgrounds) {
            for (const auto &[name, label] : labels) {
                // The label goes first because it may be translucent and is laid over the second
                // colour; its ratio therefore changes with each background.
                const double ratio = contrastRatio(r(label), background);
                QVERIFY2(ratio >= kTextContrast,
                         qPrintable(QStringLiteral("%1 on %2: %3")
                                        .arg(QLatin1StringView(name), background.name())
                                        .arg(ratio)));
            }
            // Each quieter than the one before: less contrast on the same background.
            const double primary = contrastRatio(r(c.textPrimary), background);
            const double secondary = contrastRatio(r(c.textSecondary), background);
            const double tertiary = contrastRatio(r(c.textTertiary), background);
            // The order must be strict, so two labels with equal contrast fail. The placeholder
            // only has to be readable and has no place in the ranking.
            QVERIFY2(primary > secondary && secondary > tertiary, qPrintable(background.name()));
        }
    }

    void palette_accentTextAndInkReadWithEveryAccent_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::newRow("light") << ColorScheme::Light;
        QTest::newRow("dark") << ColorScheme::Dark;
    }

    void palette_accentTextAndInkReadWithEveryAccent()
    {
        QFETCH(ColorScheme, scheme);
        for (const QColor &accent : accentsOf(scheme)) {
            const QPalette palette = ThemePalette::build(ColorTokens::standard(), scheme, accent);
            // The accent's name goes into the failure messages, since the loop runs inside a
            // single row and the row name tells only the scheme.
            const QString what = accent.name();
            // Links and window text appear both on windows and in fields, so one colour has to
            // read on two backgrounds. Placeholders are measured on Base alone.
            for (const QPalette::ColorRole behind : {QPalette::Window, QPalette::Base}) {
                QVERIFY2(contrastRatio(palette.color(QPalette::Link), palette.color(behind)) >= kTextContrast,
                         qPrintable(what));
                QVERIFY2(contrastRatio(palette.color(QPalette::WindowText), palette.color(behind)) >=
                             kTextContrast,
                         qPrintable(what));
                QVERIFY2(contrastRatio(palette.color(QPalette::PlaceholderText),
                                       palette.color(QPalette::Base)) >= kTextContrast,
                         qPrintable(what));
            }
            // Selected text has to read in windows with and without focus. The group is named
            // because color(role) alone reads the palette's current group.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                QVERIFY2(contrastRatio(palette.color(group, QPalette::HighlightedText),
                                       palette.color(group, QPalette::Highlight)) >= kTextContrast,
                         qPrintable(what));
            }
        }
    }
};

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
