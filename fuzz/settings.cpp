// The settings file as its owners read it at start: theme, toolbar, sidebar, the document order, planner,
// spelling, the last backup date, onboarding and the configured hosts; and the user settings document.
// The first byte picks which.
#include "fuzzsupport.h"

#include <account/onboardingstate.h>
#include <core/hosts.h>
#include <core/settings.h>
#include <documentlist/documentsortorder.h>
#include <editor/spellchecker.h>
#include <editor/toolbarconfiguration.h>
#include <lifecycle/localbackupservice.h>
#include <planner/plannersettings.h>
#include <settings/usersettings.h>
#include <sidebar/sidebarpreferences.h>
#include <theme/thememanager.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tolvu;

namespace {

// The settings file of every input, in memory where there is such a file system, so that the
// settings' own write-back (lock file, synced save) costs no disk flush.
class SettingsFuzzFile final
{
public:
    SettingsFuzzFile()
        : m_root(QDir(QStringLiteral("/dev/shm")).exists() ? std::make_unique<QTemporaryDir>(
                     QStringLiteral("/dev/shm/tolvu-fuzz-settings-XXXXXX"))
                                                          : std::make_unique<QTemporaryDir>())
    {
        if (!m_root->isValid())
            qFatal("no folder for the settings file");
        m_path = m_root->filePath(QStringLiteral("settings.ini"));
        m_backups = m_root->filePath(QStringLiteral("Backups"));
    }

    // The input written as the settings file, without a sync.
    const QString &write(const uint8_t *data, size_t size)
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            qFatal("cannot write the settings file");
        return m_path;
    }

    // Once no settings object has the file open. QSettings keeps what it parsed of a closed file and
    // trusts it while size and modification time (in milliseconds) agree, which the next input could
    // meet by chance; opened once more after the file is gone, it lets go of it. Nothing the input
    // made stays allocated either.
    void forget()
    {
        QFile::remove(m_path);
        const QSettings emptied(m_path, QSettings::IniFormat);
    }

    const QString &backups() const { return m_backups; }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_path;
    QString m_backups;
};

constexpr sidebar::SidebarPreferences::Entry kSettingsFuzzSidebarEntries[] = {
    sidebar::SidebarPreferences::Entry::Tasks,   sidebar::SidebarPreferences::Entry::Planner,
    sidebar::SidebarPreferences::Entry::Favourites, sidebar::SidebarPreferences::Entry::Recents,
    sidebar::SidebarPreferences::Entry::Trash,
};

} // namespace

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
    // Removed with its folder when the run ends.
    static SettingsFuzzFile file;
    {
        core::Settings settings(file.write(data, size));
        core::Settings::setInstance(&settings);
        {
            theme::ThemeManager themes(&settings);
            editor::ToolbarConfiguration toolbar(&settings);
            const sidebar::SidebarPreferences sidebarPreferences(&settings);
            for (const sidebar::SidebarPreferences::Entry entry : kSettingsFuzzSidebarEntries)
                (void)sidebarPreferences.isShown(entry);
            (void)documentlist::effectiveSortOrder(documentlist::storedSortOrderRawValue());
            planner::PlannerSettings planner(&settings);
            (void)editor::storedSpellCheckEnabled(&settings);
            (void)editor::resolvedSpellCheckLanguage(&settings);
            lifecycle::LocalBackupService backups(file.backups());
            (void)backups.lastBackupDate();
            (void)account::isOnboardingCompleted(&settings);
            for (const core::HostSource *source : {&core::identityHostSource, &core::apiHostSource, &core::collabHostSource})
                (void)core::hostBaseUrl(core::configuredHost(*source), true);
        }
        core::Settings::setInstance(nullptr);
    }
    file.forget();
    return 0;
}
