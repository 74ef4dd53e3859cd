/*
 * Stores each new value before emitting its signal, so a slot that reads the getter already finds
 * the value just written.
 */
#include "settingsmanager.h"

namespace tolvu::settings {

SettingsManager::SettingsManager(QObject *parent) : QObject(parent) {}

void SettingsManager::setSettings(const UserSettings &settings)
{
    m_settings = settings;
    emit settingsChanged();
}

void SettingsManager::setIsDirty(bool dirty)
{
    m_isDirty = dirty;
    emit isDirtyChanged();
}

void SettingsManager::setSyncTask(const std::optional<QFuture<void>> &task)
{
    m_syncTask = task;
    emit syncTaskChanged();
}

} // namespace tolvu::settings
