/*
 * Works out whether the desktop prefers dark or light. Collecting and deciding are separate steps:
 * gather fills a Sources value from the environment, the GTK files and gsettings, and decide ranks
 * those texts without touching the system. A source that gives no clear answer passes the question
 * on to the next one.
 */
#include "systemcolorscheme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tolvu::theme {

using namespace Qt::StringLiterals;

namespace {

// Recognises dark names only. A plain name such as "Adwaita" yields nothing rather than light, so
// later sources still get a say, while "Foo-Dark-Blue" is lowercased and matches "-dark-".
std::optional<ColorScheme> fromThemeName(QString name)
{
    name = name.trimmed().toLower();
    if (name.isEmpty())
        return std::nullopt;
    if (name.endsWith(u":dark"_s) || name.endsWith(u"-dark"_s) || name.endsWith(u"_dark"_s) ||
        name.contains(u"-dark-"_s))
        return ColorScheme::Dark;
    return std::nullopt;
}

std::optional<ColorScheme> fromGtkSettings(const QString &text)
{
    static const QRegularExpression preferDark(u"^\\s*gtk-application-prefer-dark-theme\\s*=\\s*(\\S+)"_s,
                                               QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = preferDark.match(text);
    // A value of 0 or false does not mean light here; the theme name below is still examined.
    if (m.hasMatch()) {
        const QString v = m.captured(1).toLower();
        if (v == u"1"_s || v == u"true"_s)
            return ColorScheme::Dark;
    }
    static const QRegularExpression themeName(u"^\\s*gtk-theme-name\\s*=\\s*(.+)$"_s,
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch t = themeName.match(text);
    if (t.hasMatch())
        return fromThemeName(t.captured(1).remove(u'"'));
    return std::nullopt;
}

} // namespace

ColorScheme SystemColorScheme::decide(const Sources &sources)
{
    const QString gnome = sources.gnomeColorScheme.trimmed().remove(u'\'').remove(u'"');
    if (gnome == u"prefer-dark"_s)
        return ColorScheme::Dark;
    // Other values, such as 'default' or an empty text, state no preference and fall through.
    if (gnome == u"prefer-light"_s)
        return ColorScheme::Light;
    if (const auto s = fromThemeName(sources.gtkThemeVariable))
        return *s;
    if (const auto s = fromGtkSettings(sources.gtkSettings))
        return *s;
    if (sources.platformPalette) {
        const QPalette &p = *sources.platformPalette;
        // Text lighter than its window means a dark palette; equal lightness counts as light.
        if (p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness())
            return ColorScheme::Dark;
    }
    return ColorScheme::Light;
}

SystemColorScheme::Sources SystemColorScheme::gather(const std::optional<QPalette> &platformPalette)
{
    Sources sources;
    sources.platformPalette = platformPalette;
    sources.gtkThemeVariable = qEnvironmentVariable("GTK_THEME");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // match() finds the first occurrence, so where both files set the same key the GTK 4 value
    // decides.
    for (const QString &name : {u"gtk-4.0/settings.ini"_s, u"gtk-3.0/settings.ini"_s}) {
        QFile file(QDir(config).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            sources.gtkSettings += QString::fromUtf8(file.readAll()) + u'\n';
    }
    const QString gsettings = QStandardPaths::findExecutable(u"gsettings"_s);
    if (!gsettings.isEmpty()) {
        QProcess process;
        process.start(gsettings, {u"get"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s});
        // Waits at most one second. On a timeout or failed run the field stays empty, and decide
        // moves on to GTK_THEME.
        if (process.waitForFinished(1000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            sources.gnomeColorScheme = QString::fromUtf8(process.readAllStandardOutput());
        else
            process.kill();
    }
    return sources;
}

} // namespace tolvu::theme
