// An observable holder of one settings record, its unsaved-changes flag and its running sync task.
#pragma once

#include <settings/usersettings.h>

#include <QFuture>
#include <QObject>
#include <optional>

namespace tolvu::settings {

class SettingsManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsManager)

public:
    explicit SettingsManager(QObject *parent = nullptr);

    const UserSettings &settings() const { return m_settings; }
    bool isDirty() const { return m_isDirty; }
    const std::optional<QFuture<void>> &syncTask() const { return m_syncTask; }

    // Every write notifies, also of an equal value.
    void setSettings(const UserSettings &settings);
    void setIsDirty(bool dirty);
    void setSyncTask(const std::optional<QFuture<void>> &task);

signals:
    void settingsChanged();
    void isDirtyChanged();
    void syncTaskChanged();

private:
    UserSettings m_settings;
    bool m_isDirty = false;
    std::optional<QFuture<void>> m_syncTask;
};

} // namespace tolvu::settings
