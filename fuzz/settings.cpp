// The settings file as its owners read it at start: theme, toolbar, planner, the last backup date
// and the configured hosts; and the user settings document. The first byte picks which.
#include "fuzzsupport.h"

#include <core/hosts.h>
#include <core/settings.h>
#include <editor/toolbarconfiguration.h>
#include <lifecycle/localbackupservice.h>
#include <planner/plannersettings.h>
#include <settings/usersettings.h>
#include <theme/thememanager.h>

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size == 0)
        return 0;
    if (data[0] == '{') {
        // A user settings document (it starts with its object).
        const core::Result<settings::UserSettings> decoded = settings::UserSettings::decode(fuzz::bytes(data, size));
        if (decoded)
            (void)settings::UserSettings::decode(decoded->encode());
        return 0;
    }
    static const QString folder = fuzz::scratchFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("settings.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            qFatal("cannot write the settings file");
    }
    core::Settings settings(path);
    core::Settings::setInstance(&settings);
    {
        theme::ThemeManager themes(&settings);
        editor::ToolbarConfiguration toolbar(&settings);
        planner::PlannerSettings planner(&settings);
        lifecycle::LocalBackupService backups(QDir(folder).filePath(QStringLiteral("Backups")));
        (void)backups.lastBackupDate();
        for (const core::HostSource *source : {&core::identityHostSource, &core::apiHostSource, &core::collabHostSource})
            (void)core::hostBaseUrl(core::configuredHost(*source), true);
    }
    core::Settings::setInstance(nullptr);
    return 0;
}
