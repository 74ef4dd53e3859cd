// The settings file as the widget-free owners read it at start: theme, toolbar, the last backup
// date and the configured hosts.
#include "fuzzsupport.h"

#include <core/hosts.h>
#include <core/settings.h>
#include <editor/toolbarconfiguration.h>
#include <lifecycle/localbackupservice.h>
#include <theme/thememanager.h>

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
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
        lifecycle::LocalBackupService backups(QDir(folder).filePath(QStringLiteral("Backups")));
        (void)backups.lastBackupDate();
        for (const core::HostSource *source : {&core::identityHostSource, &core::apiHostSource, &core::collabHostSource})
            (void)core::hostBaseUrl(core::configuredHost(*source), true);
    }
    core::Settings::setInstance(nullptr);
    return 0;
}
