/*
 * Holds the sections' texts in one table and answers the lookups from it. Going from a section to
 * its text uses the enum value as the row index, while going from a stored text to a section scans
 * the rows. The table must therefore have one row per enum value, in the order of the enum.
 */
#include "settingssection.h"

namespace tolvu::settings {

namespace {

struct SectionText
{
    SettingsSection section;
    QString raw;
    QString title;
    QString symbol;
};

const QList<SectionText> &sectionTexts()
{
    // Built at the first call and kept for the rest of the run, so the references handed out stay
    // valid.
    static const QList<SectionText> texts = {
        {SettingsSection::General, QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape")},
        {SettingsSection::Editor, QStringLiteral("editor"), QStringLiteral("Editor"), QStringLiteral("pencil")},
        {SettingsSection::Toolbar, QStringLiteral("toolbar"), QStringLiteral("Toolbar"),
         QStringLiteral("slider.horizontal.3")},
        {SettingsSection::Tasks, QStringLiteral("tasks"), QStringLiteral("Tasks"), QStringLiteral("checklist")},
        {SettingsSection::Account, QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("person.circle")},
        {SettingsSection::Teams, QStringLiteral("teams"), QStringLiteral("Teams"), QStringLiteral("person.3")},
        {SettingsSection::Planner, QStringLiteral("planner"), QStringLiteral("Planner"), QStringLiteral("calendar")},
        {SettingsSection::Backup, QStringLiteral("backup"), QStringLiteral("Backup"), QStringLiteral("externaldrive")},
    };
    return texts;
}

const SectionText &textOf(SettingsSection section)
{
    // Tasks has the enum value 3 and so reads the fourth row. A row added or moved without the
    // same change in the enum would give sections each other's texts.
    return sectionTexts().at(int(section));
}

} // namespace

const QList<SettingsSection> &allSettingsSections()
{
    // Derived from the table, so a section's position here equals its enum value. SettingsView
    // relies on this when it turns list rows into sections and back.
    static const QList<SettingsSection> sections = [] {
        QList<SettingsSection> out;
        for (const SectionText &text : sectionTexts())
            out.append(text.section);
        return out;
    }();
    return sections;
}

QString rawValue(SettingsSection section)
{
    return textOf(section).raw;
}

std::optional<SettingsSection> settingsSectionFromRaw(const QString &text)
{
    // A text that equals no raw value, such as the title "Editor" in place of "editor", runs
    // through the loop and gives nullopt.
    for (const SectionText &entry : sectionTexts()) {
        if (entry.raw == text)
            return entry.section;
    }
    return std::nullopt;
}

QString title(SettingsSection section)
{
    return textOf(section).title;
}

QString symbol(SettingsSection section)
{
    return textOf(section).symbol;
}

} // namespace tolvu::settings
