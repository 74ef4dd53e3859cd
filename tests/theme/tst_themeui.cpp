// The widget side: the symbol table's icons, tinting, the accent card and the applied palettes.
#include <theme/contrast.h>
#include <theme/symbols.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/accentcolorcard.h>
#include <theme/ui/controlstyle.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/textcontrast.h>
#include <theme/ui/themeapplier.h>
#include <theme/ui/viewstyle.h>

#include <core/settings.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <cmath>

using namespace tolvu;
using namespace tolvu::theme;
using namespace tolvu::theme::ui;
using namespace Qt::StringLiterals;

// Lets the curve travel through QTest::addColumn and QFETCH in the motion test. The macro
// specialises a Qt template, so it has to stand outside the namespaces and before that use.
Q_DECLARE_METATYPE(tolvu::theme::ui::AnimationCurve)

namespace {

// The share of pixels close to a colour.
double coverage(const QImage &image, const QColor &color)
{
    // A pixel counts when it is nearly opaque and every channel lies less than 12 from the colour,
    // so the half-transparent rims of antialiased shapes are left out.
    int hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - color.red()) < 12 && qAbs(c.green() - color.green()) < 12 &&
                qAbs(c.blue() - color.blue()) < 12)
                ++hits;
        }
    }
    // Transparent pixels stay in the divisor. For a 48 by 48 icon with 2304 pixels, a share above
    // 0.2 takes at least 461 hits. The image must not be empty.
    return double(hits) / (image.width() * image.height());
}

// The colour that covers most of an image and the strongest contrast of any pixel against it.
std::pair<QColor, double> fillAndStrongest(const QImage &image, const QRect &region)
{
    // The first pass counts how often each pixel value occurs, the second measures all pixels
    // against the commonest. The region has to lie inside the image; QRect's bottom and right are
    // inclusive, hence the <= in the loops.
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb fill = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            fill = it.key();
        }
    }
    // 1 is the lowest possible contrast ratio, so a region of a single colour returns 1. fromRgb
    // drops the alpha channel, so the image should be opaque.
    double strongest = 1;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            strongest =
                std::max(strongest, contrastRatio(QColor::fromRgb(image.pixel(x, y)), QColor::fromRgb(fill)));
    }
    return {QColor::fromRgb(fill), strongest};
}

} // namespace

// Most tests build settings, a ThemeManager and, where colours matter, a ThemeApplier, in this
// order, so that each object outlives the one using it. The applier changes the palette and style
// of the whole application. Tests therefore set a mode themselves and read QApplication::palette()
// afterwards instead of relying on what an earlier test left behind.
class ThemeUiTest final : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests, which keep apart by using different file names in it.
    QTemporaryDir m_dir;

private slots:
    void symbolTable_everyEntryHasAnSvg()
    {
        const QList<SymbolEntry> table = Symbols::table();
        // A lower bound on the size, so that an empty table cannot pass by giving the loop nothing
        // to check.
        QVERIFY(table.size() > 50);
        // The fallback file is checked along with the table, since unknown symbols resolve to it.
        QStringList files{Symbols::fallbackFile()};
        for (const SymbolEntry &e : table)
            files << e.file;
        for (const QString &file : files) {
            const QString path = Symbols::resourcePath(file);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // Existence alone is not enough: the renderer has to parse the file, or the icon would
            // come out blank.
            QSvgRenderer renderer(path);
            QVERIFY2(renderer.isValid(), qPrintable(path));
        }
        QVERIFY(QFile::exists(u":/tolvu/icons/LICENSE"_s));
    }

    void symbolTable_namesTheToolbarAndMenuSymbols_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const char *name : {"textformat.size.larger",
                                 "bold",
                                 "chevron.left.forwardslash.chevron.right",
                                 "checklist.unchecked",
                                 "text.quote",
                                 "curlybraces",
                                 "tablecells",
                                 "sparkles",
                                 "paintpalette",
                                 "square.and.arrow.up",
                                 "ellipsis",
                                 "star",
                                 "checkmark",
                                 "trash",
                                 "magnifyingglass",
                                 "doc.text",
                                 "tray",
                                 "tray.full",
                                 "folder",
                                 "plus",
                                 "xmark.circle.fill"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void symbolTable_namesTheToolbarAndMenuSymbols()
    {
        QFETCH(QString, symbol);
        QVERIFY(Symbols::hasIcon(symbol));
        // An unknown name resolves to the fallback file, so comparing the returned entry's own
        // symbol shows that the name was really found.
        QCOMPARE(Symbols::resolve(symbol).symbol, symbol);
    }

    // An unknown name must still give something to draw, so that a button with a mistyped symbol
    // does not turn up empty.
    void unknownSymbol_getsTheFallback()
    {
        QVERIFY(!Symbols::hasIcon(u"no.such.symbol"_s));
        QCOMPARE(Symbols::resolve(u"no.such.symbol"_s).file, Symbols::fallbackFile());
        QVERIFY(!iconForSymbol(u"no.such.symbol"_s).pixmap(24, 24).isNull());
    }

    void icon_isTintedAtPaintTime()
    {
        const QColor red(220, 30, 30);
        const QImage tinted = SymbolIcon::pixmap(u"star.fill"_s, QSize(48, 48), red).toImage();
        QVERIFY(coverage(tinted, red) > 0.2); // filled shape
        const QImage outline = SymbolIcon::pixmap(u"star"_s, QSize(48, 48), red).toImage();
        QVERIFY(coverage(outline, red) > 0.02);
        // Both shapes pass their own minimum, so this comparison is what shows that the plain star
        // is an outline and not the filled one.
        QVERIFY(coverage(outline, red) < coverage(tinted, red));
        // No solid black may remain, or part of the drawing would have escaped the tint.
        QCOMPARE(coverage(outline, Qt::black), 0.0);
        // 220 is DC and 30 is 1E in hex, so the tint appears in the SVG text as #DC1E1E.
        QVERIFY(SymbolIcon::svg(u"bold"_s, red).contains("#DC1E1E"));
    }

    void filledSymbol_isSolidWithItsDetailsCutOut_data()
    {
        // Points in the icon's 24-unit square: solid, or left clear.
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("solid");
        // The same point is clear in the outline symbol and solid in the filled one below, which
        // tells the two drawings apart.
        QTest::newRow("play.circle: ring only") << u"play.circle"_s << QPointF(12, 5) << false;
        QTest::newRow("play.circle.fill: disc") << u"play.circle.fill"_s << QPointF(12, 5) << true;
        QTest::newRow("play.circle.fill: triangle cut out") << u"play.circle.fill"_s << QPointF(12.5, 12) << false;
        QTest::newRow("camera.fill: body") << u"camera.fill"_s << QPointF(5, 11) << true;
        QTest::newRow("camera.fill: lens cut out") << u"camera.fill"_s << QPointF(12, 13) << false;
        QTest::newRow("archivebox.fill: box") << u"archivebox.fill"_s << QPointF(7, 16) << true;
        QTest::newRow("archivebox.fill: handle cut out") << u"archivebox.fill"_s << QPointF(12, 12) << false;
        QTest::newRow("mic.fill: head") << u"mic.fill"_s << QPointF(12, 6) << true;
        QTest::newRow("mic.fill: stand stays open") << u"mic.fill"_s << QPointF(7, 11) << false;
        QTest::newRow("person.fill: body") << u"person.fill"_s << QPointF(12, 18) << true;
        QTest::newRow("bolt.circle.fill: disc") << u"bolt.circle.fill"_s << QPointF(19, 16) << true;
        QTest::newRow("bolt.circle.fill: bolt cut out") << u"bolt.circle.fill"_s << QPointF(12, 12) << false;
        QTest::newRow("bolt.circle: inside the ring") << u"bolt.circle"_s << QPointF(6, 12) << false;
    }

    void filledSymbol_isSolidWithItsDetailsCutOut()
    {
        QFETCH(QString, symbol);
        QFETCH(QPointF, point);
        QFETCH(bool, solid);
        const QImage image = SymbolIcon::pixmap(symbol, QSize(48, 48), Qt::black).toImage();
        // The image has 48 pixels for 24 units, so coordinates double: the point (12.5, 12) is
        // read at pixel (25, 24).
        const QColor pixel = image.pixelColor((point * 2).toPoint());
        // Two thresholds leave a gap between solid and clear. An alpha of 100 passes this line
        // when solid is false, but fails the stricter limit of 60 below.
        QCOMPARE(pixel.alpha() > 200, solid);
        if (!solid)
            QVERIFY(pixel.alpha() < 60);
    }

    void icon_withoutTintFollowsThePalette()
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        core::Settings settings(m_dir.filePath(u"icon.ini"_s));
        ThemeManager manager(&settings);
        manager.setMode(ThemeMode::Dark);
        // The desktop reports Light throughout, so the dark colours further down can come from the
        // manager's mode alone.
        ThemeApplier applier(&manager, [] { return ColorScheme::Light; });
        const QIcon icon = iconForSymbol(u"square.fill.unknown"_s);
        const QColor darkText = QApplication::palette().color(QPalette::WindowText);
        QVERIFY(coverage(icon.pixmap(48, 48).toImage(), darkText) > 0.01);
        manager.setMode(ThemeMode::Light);
        const QColor lightText = QApplication::palette().color(QPalette::WindowText);
        // Without a difference between the two text colours, the last check would also pass for an
        // icon that had kept its old colour.
        QVERIFY(lightText != darkText);
        // The same QIcon object is asked again, so the colour has to be looked up at each drawing
        // and not fixed when the icon was made.
        QVERIFY(coverage(icon.pixmap(48, 48).toImage(), lightText) > 0.01);
    }

    void applier_followsModeAndSystemPreference()
    {
        core::Settings settings(m_dir.filePath(u"applier.ini"_s));
        ThemeManager manager(&settings);
        // Captured by reference, so the test can change the desktop's preference after the applier
        // exists.
        ColorScheme desktop = ColorScheme::Dark;
        ThemeApplier applier(&manager, [&] { return desktop; });
        // Fusion, with the controls drawn readable over it.
        const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
        QVERIFY(style && style->baseStyle());
        QCOMPARE(style->baseStyle()->name().toLower(), u"fusion"_s);
        QCOMPARE(applier.currentScheme(), ColorScheme::Dark); // "System" follows the desktop
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);
        // The spy starts after the applier has set its first scheme, so the single signal counted
        // is the change from Dark to Light.
        QSignalSpy spy(&applier, &ThemeApplier::schemeChanged);
        manager.setMode(ThemeMode::Light);
        QCOMPARE(applier.currentScheme(), ColorScheme::Light);
        QCOMPARE(spy.count(), 1);
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 200);
        manager.selectAccentOption(AccentColorOption::Green);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), *color(AccentColorOption::Green));
        manager.setMode(ThemeMode::System);
        desktop = ColorScheme::Light;
        // Changing the variable sends no signal, so the applier has to be told to ask for the
        // preference again.
        applier.refresh();
        QCOMPARE(applier.currentScheme(), ColorScheme::Light);
    }

    void applier_modeChange_reachesStyledWidgetsAndLabelColours()
    {
        core::Settings settings(m_dir.filePath(u"restyle.ini"_s));
        ThemeManager manager(&settings);
        ThemeApplier applier(&manager, [] { return ColorScheme::Light; });
        manager.setMode(ThemeMode::Light);
        QWidget window;
        // Everything inside a widget with a style sheet, and a label in a label colour.
        auto *styled = new QWidget(&window);
        // The rule names an object that does not occur here, so it styles nothing. It still puts
        // the widget and its children under Qt's style sheet handling, the case in which a new
        // application palette has to arrive as well.
        styled->setStyleSheet(u"QWidget#nothing { border: none; }"_s);
        auto *inside = new QLabel(u"inside"_s, styled);
        QLabel *quiet = styledLabel(u"quiet"_s, ui::TextStyle::Body, tertiaryColor(window.palette()), &window);
        QLabel *fixed = styledLabel(u"fixed"_s, ui::TextStyle::Body, QColor(0x12, 0x34, 0x56), &window);
        window.show();
        // The window starts in Light, so each of the three steps is a real change and both
        // directions are covered.
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light, ThemeMode::Dark}) {
            manager.setMode(mode);
            // Lets events posted by the mode change run before the palettes are read.
            QCoreApplication::processEvents();
            const QPalette app = QApplication::palette();
            QCOMPARE(inside->palette().color(QPalette::Window), app.color(QPalette::Window));
            QCOMPARE(inside->palette().color(QPalette::WindowText), app.color(QPalette::WindowText));
            // The label colour of the scheme, in the shade its type reads in on what labels lie on.
            const QColor window = app.color(QPalette::Window);
            const QColor quietInk = quiet->palette().color(QPalette::WindowText);
            // The label may lie on either background, so its ink is worked out against Window and
            // Base together, for its own font.
            QCOMPARE(quietInk, ui::readableText(tertiaryColor(app), {window, app.color(QPalette::Base)},
                                                quiet->font()));
            // Contrast is measured on the ink as drawn with this font, not on the palette colour,
            // which may come out differently on screen.
            QVERIFY(contrastRatio(ui::drawnInk(quietInk, window, quiet->font()), window) >= kTextContrast);
            // A label given a fixed colour must keep it through the switches, unlike the one above
            // that was given a label colour of the palette.
            QCOMPARE(fixed->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
        }
    }

    // The parent is black and the child white, so the dark result can come from the parent alone.
    void inheritedPalette_isTheParentsOrTheApplications()
    {
        QWidget window;
        QPalette own = window.palette();
        own.setColor(QPalette::Window, Qt::black);
        window.setPalette(own);
        auto *child = new QWidget(&window);
        QPalette childOwn = child->palette();
        childOwn.setColor(QPalette::Window, Qt::white);
        child->setPalette(childOwn);
        // The child's own colour never decides its scheme.
        QCOMPARE(schemeOf(inheritedPalette(child)), ColorScheme::Dark);
        // The window has no parent, so its own black is passed over and the application's colour
        // is returned.
        QCOMPARE(inheritedPalette(&window).color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    }

    void accentCard_drawsSwatchBorderAndCheck_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("swatch");
        QTest::newRow("blue selected")
            << int(AccentColorOption::Blue) << true << *color(AccentColorOption::Blue);
        QTest::newRow("red unselected")
            << int(AccentColorOption::Red) << false << *color(AccentColorOption::Red);
        QTest::newRow("system shows the platform accent")
            << int(AccentColorOption::System) << true << PlatformColors::accent(ColorScheme::Light);
        // The card is given an option and no manager, so Custom shows the platform accent instead
        // of a stored custom colour.
        QTest::newRow("custom shows the platform accent")
            << int(AccentColorOption::Custom) << false << PlatformColors::accent(ColorScheme::Light);
    }
    void accentCard_drawsSwatchBorderAndCheck()
    {
        QFETCH(int, option);
        QFETCH(bool, selected);
        QFETCH(QColor, swatch);
        // The rows share this file name and may find values of the row before. That does no harm,
        // because the mode is set again and the card gets its option and selection as arguments.
        core::Settings settings(m_dir.filePath(u"card.ini"_s));
        ThemeManager manager(&settings);
        manager.setMode(ThemeMode::Light);
        ThemeApplier applier(&manager, [] { return ColorScheme::Light; });
        int taps = 0;
        AccentColorCard card(AccentColorOption(option), selected, [&] { ++taps; });
        // The card is never shown in a layout, so it has to be given its size before grab() draws
        // it.
        card.resize(card.sizeHint());
        QVERIFY(card.width() >= 52 + 8 && card.width() <= 70 + 8);
        QCOMPARE(card.swatchColor(), swatch);
        // An unselected card reports a transparent border colour instead of an invalid one.
        QCOMPARE(card.borderColor(), selected ? swatch : QColor(Qt::transparent));
        const QImage image = card.grab().toImage();
        QVERIFY(coverage(image, swatch) > 0.15);
        // The white checkmark shows only on a selected card.
        const QRect checkArea((card.width() - 12) / 2, 8 + 10, 12, 12);
        // The comparison works both ways: a selected card needs at least 3 of the 144 pixels in
        // white, an unselected one must stay below that.
        QCOMPARE(coverage(image.copy(checkArea), Qt::white) > 0.02, selected);
        QTest::mouseClick(&card, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    // The inner override wins while it lives, and its end brings back the outer value, not the
    // desktop's. The desktop's own setting returns when the outer one ends.
    void reducedMotionOverride_isScopedAndNests()
    {
        const bool desktop = reducesMotion();
        {
            ReducedMotionOverride on(true);
            QVERIFY(reducesMotion());
            {
                ReducedMotionOverride off(false);
                QVERIFY(!reducesMotion());
            }
            QVERIFY(reducesMotion());
        }
        QCOMPARE(reducesMotion(), desktop);
    }

    // The rows fix the order of the sources: GNOME asks gsettings first and falls back to GTK's
    // file, KDE reads its speed factor as well as GTK's file, and other desktops go by GTK's file.
    void desktopReducesMotion_readsTheRunningDesktopsSetting_data()
    {
        // Files are "<folder>/<path>=<contents>", the user's folder first; gsettings "-" is unreadable.
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("gsettings");
        QTest::addColumn<bool>("reduces");
        // Another section stands before [KDE], so the reader has to find the right section and not
        // just the first lines.
        const QString kdeOff = u"user/kdeglobals=[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n"_s;
        const QString kdeHalf = u"user/kdeglobals=[KDE]\nAnimationDurationFactor=0.5\n"_s;
        const QString gtkOff = u"user/gtk-3.0/settings.ini=[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations=false\n"_s;
        const QString gtkOn = u"user/gtk-3.0/settings.ini=[Settings]\ngtk-enable-animations=true\n"_s;
        QTest::newRow("GNOME off") << u"GNOME"_s << QStringList{} << u"false"_s << true;
        QTest::newRow("GNOME on, whatever GTK's file says") << u"GNOME"_s << QStringList{gtkOff} << u"true"_s << false;
        QTest::newRow("Ubuntu's GNOME off") << u"ubuntu:GNOME"_s << QStringList{} << u"false"_s << true;
        QTest::newRow("GNOME without gsettings: GTK's file") << u"GNOME"_s << QStringList{gtkOff} << u"-"_s << true;
        QTest::newRow("KDE at speed 0, gsettings at its default") << u"KDE"_s << QStringList{kdeOff} << u"true"_s << true;
        QTest::newRow("KDE at half speed") << u"KDE"_s << QStringList{kdeHalf} << u"true"_s << false;
        QTest::newRow("KDE, Plasma's GTK file off") << u"KDE"_s << QStringList{gtkOff} << u"true"_s << true;
        // The user's factor of 1 settles the matter, so the system's 0 is not consulted.
        QTest::newRow("KDE, the user's speed over the system's")
            << u"KDE"_s << QStringList{u"user/kdeglobals=[KDE]\nAnimationDurationFactor=1\n"_s,
                                       u"system/kdeglobals=[KDE]\nAnimationDurationFactor=0\n"_s}
            << u"-"_s << false;
        QTest::newRow("KDE, the system's speed 0") << u"KDE"_s << QStringList{u"system/kdeglobals=[KDE]\nAnimationDurationFactor=0\n"_s}
                                                   << u"-"_s << true;
        QTest::newRow("XFCE, GTK's file off, gsettings at its default") << u"XFCE"_s << QStringList{gtkOff} << u"true"_s << true;
        // gsettings says false here, which would mean reduced motion if it were asked outside
        // GNOME.
        QTest::newRow("XFCE, GTK's file on") << u"XFCE"_s << QStringList{gtkOn} << u"false"_s << false;
        // Covers two things at once: GTK 4's file counts as well, and 0 means the same as false.
        QTest::newRow("no desktop named, GTK 4's file off")
            << QString() << QStringList{u"user/gtk-4.0/settings.ini=[Settings]\ngtk-enable-animations=0\n"_s} << u"true"_s << true;
        QTest::newRow("KDE's speed 0 outside KDE") << u"XFCE"_s << QStringList{kdeOff} << u"true"_s << false;
        // Without any source the answer is full motion.
        QTest::newRow("nothing to read") << u"LXQt"_s << QStringList{} << u"-"_s << false;
    }

    void desktopReducesMotion_readsTheRunningDesktopsSetting()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, files);
        QFETCH(QString, gsettings);
        QFETCH(bool, reduces);
        // A new folder for each row, so files written for an earlier row cannot be found.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : std::as_const(files)) {
            // The contents hold equals signs of their own, so the first one is the separator:
            // "user/kdeglobals=[KDE]..." splits into the path user/kdeglobals and everything after
            // it.
            const qsizetype split = file.indexOf(u'=');
            const QString path = dir.filePath(file.left(split));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // The file is closed at the end of each pass, so its contents are on disk before the
            // function under test reads them.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.mid(split + 1).toUtf8());
        }
        bool gsettingsAsked = false;
        DesktopMotionSources sources;
        sources.currentDesktop = desktop;
        sources.configDirs = {dir.filePath(u"user"_s), dir.filePath(u"system"_s)};
        // Stands in for the gsettings call and records that it was made. No value means that
        // gsettings could not be read, which differs from an answer of false.
        sources.gnomeEnableAnimations = [&]() -> std::optional<QString> {
            gsettingsAsked = true;
            return gsettings == u"-" ? std::nullopt : std::optional<QString>(gsettings);
        };
        QCOMPARE(desktopReducesMotion(sources), reduces);
        // gsettings answers its default where GNOME does not run: it is not asked there.
        if (!desktop.contains(u"GNOME"))
            QVERIFY(!gsettingsAsked);
    }

    void motion_runsWithItsCurveAndEndsAtTheFinalState_data()
    {
        QTest::addColumn<AnimationCurve>("curve");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("ease-in-out 0.2 s") << AnimationCurve::easeInOut(0.2) << 200;
        QTest::newRow("ease-out 0.15 s") << AnimationCurve::easeOut(0.15) << 150;
        // A spring runs until it has settled, so its length comes from settlingTime() and not from
        // the 0.35 seconds it is built with.
        QTest::newRow("spring 0.35 s / 0.75") << AnimationCurve::spring(0.35, 0.75)
                                              << int(std::lround(AnimationCurve::spring(0.35, 0.75).settlingTime() * 1000));
    }

    void motion_runsWithItsCurveAndEndsAtTheFinalState()
    {
        QFETCH(AnimationCurve, curve);
        QFETCH(int, durationMs);
        // Motion is switched on explicitly and the owner is shown, since reduced motion or a
        // hidden owner would skip the animation.
        ReducedMotionOverride motionOn(false);
        MotionProbe probe;
        QWidget owner;
        owner.show();
        Motion motion(&owner, u"fade"_s);
        QList<double> steps;
        int finished = 0;
        // start() returns true when an animation really runs. It also delivers the first step, 0,
        // before returning, which is checked below without waiting.
        QVERIFY(motion.start(curve, [&](double p) { steps.append(p); }, [&] { ++finished; }));
        QCOMPARE(probe.names(), QStringList{u"fade"_s});
        QCOMPARE(probe.started().first().durationMs, durationMs);
        QCOMPARE(probe.started().first().curve.kind, curve.kind);
        QVERIFY(motion.isRunning());
        QCOMPARE(steps.first(), 0.0);

        // The time is set by hand, so the test does not wait for the clock: with 200 ms this is
        // the state at 100 ms.
        motion.animation()->setCurrentTime(durationMs / 2);
        // The limit above 1 leaves room for a spring that overshoots its target.
        QVERIFY(motion.progress() > 0.05 && motion.progress() < 1.2);
        QCOMPARE(finished, 0);
        // Reaching the full duration ends the animation: the last step has to be exactly 1 and the
        // finish callback has to run once.
        motion.animation()->setCurrentTime(durationMs);
        QCOMPARE(motion.progress(), 1.0);
        QCOMPARE(steps.last(), 1.0);
        QCOMPARE(finished, 1);
        QVERIFY(!motion.isRunning());
    }

    // Each row gives a different reason for not animating. In all of them start() returns false,
    // passes on the single step 1 and calls the finish callback before it returns.
    void motion_appliesTheFinalStateAtOnce_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("alreadyRunning");
        QTest::newRow("reduced motion") << true << true << false;
        QTest::newRow("hidden owner") << false << false << false;
        QTest::newRow("change during a running motion") << false << true << true;
    }

    void motion_appliesTheFinalStateAtOnce()
    {
        QFETCH(bool, reduced);
        QFETCH(bool, visible);
        QFETCH(bool, alreadyRunning);
        ReducedMotionOverride motion_(reduced);
        MotionProbe probe;
        QWidget owner;
        if (visible)
            owner.show();
        Motion motion(&owner, u"move"_s);
        int firstFinished = 0;
        if (alreadyRunning) {
            QVERIFY(motion.start(AnimationCurve::easeInOut(0.2), [](double) {}, [&] { ++firstFinished; }));
            // 50 of 200 ms, so the first motion is under way when the second change arrives.
            motion.animation()->setCurrentTime(50);
        }
        QList<double> steps;
        int finished = 0;
        QVERIFY(!motion.start(AnimationCurve::easeInOut(0.2), [&](double p) { steps.append(p); },
                              [&] { ++finished; }));
        QCOMPARE(steps, QList<double>{1.0});
        QCOMPARE(finished, 1);
        // The interrupted motion still gets its finish callback once, so work tied to its end is
        // not lost.
        QCOMPARE(firstFinished, alreadyRunning ? 1 : 0);
        QVERIFY(!motion.isRunning());
        // The probe records motions that ran, so the change applied at once leaves no entry.
        QCOMPARE(probe.started().size(), alreadyRunning ? 1 : 0);
    }

    void controlStyle_boxesShowTheirEdgeAndState_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("accent");
        for (const bool dark : {false, true}) {
            // The accents include a bright yellow and a very dark blue, which lie close to a light
            // and a dark window and are the hardest to keep visible. Five accents in two schemes
            // make ten rows.
            for (const QColor &accent :
                 {QColor(0xFF, 0x95, 0x00), QColor(0x34, 0xC7, 0x59), QColor(0x00, 0x7A, 0xFF),
                  QColor(0xFF, 0xE0, 0x20), QColor(0x1C, 0x1C, 0x4A)}) {
                QTest::addRow("%s, %s", dark ? "dark" : "light", qPrintable(accent.name())) << dark << accent;
            }
        }
    }

    // An unchecked box stands 3:1 against the window by its edge, a checked one by its fill, and its
    // mark 3:1 against that fill; a checked button's fill stands 3:1 against an unchecked one's.
    void controlStyle_boxesShowTheirEdgeAndState()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, accent);
        const ColorScheme scheme = dark ? ColorScheme::Dark : ColorScheme::Light;
        // Built directly and handed over in the style option, so the application's palette is
        // neither used nor changed.
        const QPalette palette = ThemePalette::build(ColorTokens::standard(), scheme, accent);
        ControlStyle style;
        const QColor window = palette.color(QPalette::Window);
        // Draws one control part on a plain window background. RGB32 has no transparency, so the
        // pixels can be compared as they are.
        const auto render = [&](QStyle::PrimitiveElement element, QStyle::State state) {
            QImage image(QSize(24, 24), QImage::Format_RGB32);
            image.fill(window);
            QPainter painter(&image);
            QStyleOptionButton option;
            option.palette = palette;
            option.rect = QRect(4, 4, 16, 16);
            option.state = QStyle::State_Enabled | state;
            style.drawPrimitive(element, &option, &painter);
            return image;
        };
        for (const QStyle::PrimitiveElement element :
             {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
            const QImage off = render(element, QStyle::State_Off);
            // The box takes 16 x 16 = 256 of 576 pixels, so with the drawing kept inside it at
            // least 320 show the window. That makes the window the commonest colour, and the
            // strongest contrast found is that of the control against it.
            QVERIFY2(fillAndStrongest(off, off.rect()).second >= kControlContrast, "unchecked edge");
            const QImage on = render(element, QStyle::State_On);
            // Three pixels below the top of the box and centred, this point lies inside the edge
            // and above the mark, so it shows the fill.
            const QColor fill = on.pixelColor(12, 7);
            QVERIFY2(contrastRatio(fill, window) >= kControlContrast, qPrintable(fill.name()));
            // The region covers pixels 8 to 16 in both directions, inside the box, so the window
            // plays no part and the mark is measured against the fill around it.
            QVERIFY2(fillAndStrongest(on, QRect(8, 8, 9, 9)).second >= kControlContrast, "mark");
        }
        const QImage button = render(QStyle::PE_PanelButtonCommand, QStyle::State_On);
        // The palette's Button colour stands for the unchecked button, and the centre pixel shows
        // the checked one's fill.
        QVERIFY(contrastRatio(button.pixelColor(12, 12), palette.color(QPalette::Button)) >=
                kControlContrast);
        // One edge colour has to stand out on both backgrounds, Window here and Base below.
        QVERIFY(contrastRatio(ControlStyle::edgeColor(palette), window) >= kControlContrast);
        QVERIFY(contrastRatio(ControlStyle::edgeColor(palette), palette.color(QPalette::Base)) >=
                kControlContrast);
    }

    // The limits say that long text must not grow the card: 78 is 70 + 8, the greatest width the
    // drawing test allows, and a height below 80 leaves no second line. The card is not drawn, so
    // no manager or applier is needed.
    void accentCard_cutsLongTextToOneLine()
    {
        AccentColorCard card(AccentColorOption::Purple, false, {});
        const QSize hint = card.sizeHint();
        QVERIFY(hint.width() <= 78);
        QVERIFY(hint.height() < 80);
    }
};

// Widgets and palettes need a QApplication, which this variant creates before the tests run.
QTEST_MAIN(ThemeUiTest)
#include "tst_themeui.moc"
