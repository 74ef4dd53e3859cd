// The visibility of the Library entries, kept in the user's settings and shared with the settings window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace tolvu::core {
class Settings;
}

namespace tolvu::sidebar {

class SidebarPreferences final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarPreferences)

public:
    enum class Entry { Tasks, Planner, Favourites, Recents, Trash };

    // settings null: the process-wide settings.
    explicit SidebarPreferences(core::Settings *settings = nullptr, QObject *parent = nullptr);

    // "sidebarShowTasks" ... "sidebarShowTrash".
    static QString key(Entry entry);
    static bool defaultValue(Entry entry);

    bool isShown(Entry entry) const;
    void setShown(Entry entry, bool shown);

    bool showTasks() const { return isShown(Entry::Tasks); }
    bool showPlanner() const { return isShown(Entry::Planner); }
    bool showFavourites() const { return isShown(Entry::Favourites); }
    bool showRecents() const { return isShown(Entry::Recents); }
    bool showTrash() const { return isShown(Entry::Trash); }

signals:
    // Any of the five keys changed, here or through another writer of the same settings.
    void changed(tolvu::sidebar::SidebarPreferences::Entry entry);

private:
    QPointer<core::Settings> m_settings;
};

} // namespace tolvu::sidebar
