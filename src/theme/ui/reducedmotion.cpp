/*
 * Decides whether views should skip their animations. reducesMotion() takes the override if one is
 * set, else an answer computed once per process from the desktop's name, its configuration files
 * and gsettings. The readers return an empty optional for "no answer", which is distinct from
 * "animations are on" and decides whether the GTK files are consulted. The sources are passed in
 * as a struct, so the decision itself does not touch the environment.
 */
#include "reducedmotion.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace tolvu::theme::ui {

namespace {

std::optional<QString> readGsettings()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    // Blocks the caller for up to a second, plus a tenth more after a kill. A process that failed
    // to start also ends here, with no answer.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput().trimmed());
}

// The value of the first file of that name, in the folders' order, that holds the key: the user's
// file overrides the system's.
std::optional<QString> settingsValue(const QStringList &dirs, const QString &fileName, const QString &key)
{
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        const QSettings file(path, QSettings::IniFormat);
        // The search goes by key, not by file: a user's file without the key does not hide a
        // system file that has it.
        if (file.contains(key))
            return file.value(key).toString().trimmed();
    }
    return std::nullopt;
}

bool isOff(const QString &value)
{
    // Anything else, such as "no", counts as on.
    return value.compare(u"false", Qt::CaseInsensitive) == 0 || value == u"0";
}

std::optional<bool> gnomeReduces(const DesktopMotionSources &sources)
{
    const std::optional<QString> answer =
        sources.gnomeEnableAnimations ? sources.gnomeEnableAnimations() : std::nullopt;
    // An empty optional equals neither string, so a failed read and unexpected output both fall
    // through to no answer.
    if (answer == u"false")
        return true;
    if (answer == u"true")
        return false;
    return std::nullopt;
}

std::optional<bool> kdeReduces(const DesktopMotionSources &sources)
{
    const std::optional<QString> factor =
        settingsValue(sources.configDirs, QStringLiteral("kdeglobals"), QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor)
        return std::nullopt;
    bool ok = false;
    const double value = factor->toDouble(&ok);
    // Only a factor of zero asks for less motion: "0" does, "0.5" merely changes the speed, and
    // text that is not a number counts as not reducing.
    return ok && value == 0;
}

std::optional<bool> gtkReduces(const DesktopMotionSources &sources)
{
    std::optional<bool> reduces;
    for (const QString &file : {QStringLiteral("gtk-3.0/settings.ini"), QStringLiteral("gtk-4.0/settings.ini")}) {
        const std::optional<QString> enabled =
            settingsValue(sources.configDirs, file, QStringLiteral("Settings/gtk-enable-animations"));
        // Either file can ask for less motion: with "true" for GTK 3 and "false" for GTK 4 the
        // result is true. It stays empty when neither holds the key.
        if (enabled)
            reduces = reduces.value_or(false) || isOff(*enabled);
    }
    return reduces;
}

bool readDesktopSetting()
{
    return desktopReducesMotion(DesktopMotionSources::system());
}

std::optional<bool> g_override;

} // namespace

DesktopMotionSources DesktopMotionSources::system()
{
    DesktopMotionSources sources;
    sources.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    sources.configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // Stored, not called: the process is started only if the decision asks for GNOME's answer.
    sources.gnomeEnableAnimations = readGsettings;
    return sources;
}

bool desktopReducesMotion(const DesktopMotionSources &sources)
{
    bool gnome = false;
    bool kde = false;
    // Whole names are compared in any case, so "ubuntu:GNOME" sets gnome through its second part.
    for (const QString &name : sources.currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        gnome = gnome || name.trimmed().compare(u"GNOME", Qt::CaseInsensitive) == 0;
        kde = kde || name.trimmed().compare(u"KDE", Qt::CaseInsensitive) == 0;
    }
    // gsettings answers its schema's default wherever GNOME does not run, so it is asked only there.
    std::optional<bool> gnomeAnswer;
    if (gnome)
        gnomeAnswer = gnomeReduces(sources);
    if (gnomeAnswer.value_or(false))
        return true;
    // A "no" from KDE does not settle it: with a factor of 1 and GTK animations off, the check
    // below still returns true.
    if (kde && kdeReduces(sources).value_or(false))
        return true;
    // GTK's file where GNOME's own setting is not there to be read.
    if (!gnomeAnswer && gtkReduces(sources).value_or(false))
        return true;
    return false;
}

bool desktopReducesMotion()
{
    // The first call may wait for gsettings; later calls reuse its result, so a change on the
    // desktop shows only after a restart.
    static const bool reduces = readDesktopSetting();
    return reduces;
}

bool reducesMotion()
{
    // While an override is set the desktop is not asked at all, so no process is started.
    return g_override ? *g_override : desktopReducesMotion();
}

// Saves the whole optional, so the outermost override restores "none" and the desktop's answer
// returns. Nested overrides must end in reverse order.
ReducedMotionOverride::ReducedMotionOverride(bool reduces) : m_previous(g_override)
{
    g_override = reduces;
}

ReducedMotionOverride::~ReducedMotionOverride()
{
    g_override = m_previous;
}

} // namespace tolvu::theme::ui
