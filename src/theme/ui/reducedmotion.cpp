#include "reducedmotion.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
#include <optional>

namespace tolvu::theme::ui {

namespace {

std::optional<bool> gnomeReducesMotion()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    const QByteArray answer = process.readAllStandardOutput().trimmed();
    if (process.exitCode() != 0)
        return std::nullopt;
    if (answer == "false")
        return true;
    if (answer == "true")
        return false;
    return std::nullopt;
}

std::optional<bool> settingsFileReducesMotion(const QString &fileName, const QString &key,
                                              const std::function<bool(const QVariant &)> &reduces)
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, fileName);
    if (path.isEmpty())
        return std::nullopt;
    const QSettings file(path, QSettings::IniFormat);
    if (!file.contains(key))
        return std::nullopt;
    return reduces(file.value(key));
}

bool readDesktopSetting()
{
    if (const std::optional<bool> gnome = gnomeReducesMotion())
        return *gnome;
    if (const std::optional<bool> kde = settingsFileReducesMotion(
            QStringLiteral("kdeglobals"), QStringLiteral("KDE/AnimationDurationFactor"),
            [](const QVariant &value) {
                bool ok = false;
                const double factor = value.toString().toDouble(&ok);
                return ok && factor == 0;
            }))
        return *kde;
    if (const std::optional<bool> gtk = settingsFileReducesMotion(
            QStringLiteral("gtk-3.0/settings.ini"), QStringLiteral("Settings/gtk-enable-animations"),
            [](const QVariant &value) {
                const QString text = value.toString().trimmed().toLower();
                return text == u"false" || text == u"0";
            }))
        return *gtk;
    return false;
}

} // namespace

bool desktopReducesMotion()
{
    static const bool reduces = readDesktopSetting();
    return reduces;
}

namespace {
std::optional<bool> g_override;
} // namespace

bool reducesMotion()
{
    return g_override ? *g_override : desktopReducesMotion();
}

ReducedMotionOverride::ReducedMotionOverride(bool reduces) : m_previous(g_override)
{
    g_override = reduces;
}

ReducedMotionOverride::~ReducedMotionOverride()
{
    g_override = m_previous;
}

} // namespace tolvu::theme::ui
