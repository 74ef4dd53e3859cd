// The sections of the settings window, in list order, with their stored texts, titles and symbols.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvu::settings {

enum class SettingsSection { General, Editor, Toolbar, Tasks, Account, Teams, Planner, Backup };

// All eight sections in list order.
const QList<SettingsSection> &allSettingsSections();
// "general" ... "backup"; also the section's identity.
QString rawValue(SettingsSection section);
// Only an exact, case-sensitive match of a raw value makes a section.
std::optional<SettingsSection> settingsSectionFromRaw(const QString &text);
QString title(SettingsSection section);
QString symbol(SettingsSection section);

} // namespace tolvu::settings
