/*
 * Keeps which Library entries the sidebar shows as one boolean per entry in the settings store.
 * setShown() only writes: changed() is emitted when the store reports the key's new value, so
 * writes made elsewhere are announced the same way. An entry never written reads as its default.
 */
#include "sidebarpreferences.h"

#include <core/settings.h>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;

namespace {
// The valueChanged handler walks this table, so an entry missing here would be stored but never
// announced.
constexpr SidebarPreferences::Entry allEntries[] = {
    SidebarPreferences::Entry::Tasks,   SidebarPreferences::Entry::Planner, SidebarPreferences::Entry::Favourites,
    SidebarPreferences::Entry::Recents, SidebarPreferences::Entry::Trash,
};
} // namespace

SidebarPreferences::SidebarPreferences(core::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : core::Settings::instance())
{
    connect(m_settings, &core::Settings::valueChanged, this, [this](const QString &changedKey) {
        for (Entry entry : allEntries) {
            if (key(entry) == changedKey)
                emit changed(entry);
        }
    });
}

QString SidebarPreferences::key(Entry entry)
{
    switch (entry) {
    case Entry::Tasks:
        return u"sidebarShowTasks"_s;
    case Entry::Planner:
        return u"sidebarShowPlanner"_s;
    case Entry::Favourites:
        return u"sidebarShowFavourites"_s;
    case Entry::Recents:
        return u"sidebarShowRecents"_s;
    case Entry::Trash:
        return u"sidebarShowTrash"_s;
    }
    return QString();
}

bool SidebarPreferences::defaultValue(Entry entry)
{
    return entry == Entry::Tasks || entry == Entry::Planner || entry == Entry::Trash;
}

bool SidebarPreferences::isShown(Entry entry) const
{
    // The QPointer turns null once the settings object is destroyed; from then on reads give the
    // defaults and setShown() does nothing.
    if (!m_settings)
        return defaultValue(entry);
    return m_settings->boolean(key(entry), defaultValue(entry));
}

void SidebarPreferences::setShown(Entry entry, bool shown)
{
    if (m_settings)
        m_settings->setValue(key(entry), shown);
}

} // namespace tolvu::sidebar
