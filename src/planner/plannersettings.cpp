/*
 * Reads and writes the planner's values in a shared settings object, falling back to a default for
 * an absent key or absent settings. The readers of the hours, the slot height and the first
 * weekday start from the stored values and repair them on the way out. Setters pass their argument
 * on unchecked; news of a change comes from the settings object's own signal, which the
 * constructor narrows to planner keys.
 */
#include "plannersettings.h"

#include <core/settings.h>

#include <algorithm>
#include <cmath>

namespace tolvu::planner {

bool PlannerSettings::isPlannerKey(const QString &key)
{
    // A new planner key has to be added here too, or the constructor's handler drops its changes
    // and changed() is not emitted for it.
    return key == startHourKey() || key == endHourKey() || key == defaultViewStartKey() || key == slotHeightKey()
        || key == weekStartsOnKey() || key == hideWeekendsKey();
}

// The settings object is borrowed, not owned. If the process-wide one is null as well, readers
// return the defaults and setters do nothing.
PlannerSettings::PlannerSettings(core::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : core::Settings::instance())
{
    if (!m_settings)
        return;
    connect(m_settings, &core::Settings::valueChanged, this, [this](const QString &key) {
        if (!isPlannerKey(key))
            return;
        emit changed(key);
        if (key == weekStartsOnKey())
            emit weekStartsOnChanged();
    });
}

int PlannerSettings::storedStartHour() const
{
    return m_settings ? m_settings->integer(startHourKey(), defaultStartHour) : defaultStartHour;
}

int PlannerSettings::storedEndHour() const
{
    return m_settings ? m_settings->integer(endHourKey(), defaultEndHour) : defaultEndHour;
}

double PlannerSettings::storedSlotHeight() const
{
    return m_settings ? m_settings->number(slotHeightKey(), defaultSlotHeight) : defaultSlotHeight;
}

int PlannerSettings::storedWeekStartsOn() const
{
    return m_settings ? m_settings->integer(weekStartsOnKey(), defaultWeekStartsOn) : defaultWeekStartsOn;
}

int PlannerSettings::startHour() const
{
    // The same clamp and test as in endHour, so that the two always form one range with the end
    // above the start. Stored 22 and 30 read as 22 and 24; stored 18 and 9 read as 0 and 24.
    const int start = std::clamp(storedStartHour(), 0, 24);
    const int end = std::clamp(storedEndHour(), 0, 24);
    return end > start ? start : 0;
}

int PlannerSettings::endHour() const
{
    const int start = std::clamp(storedStartHour(), 0, 24);
    const int end = std::clamp(storedEndHour(), 0, 24);
    return end > start ? end : 24;
}

int PlannerSettings::defaultViewStart() const
{
    return m_settings ? m_settings->integer(defaultViewStartKey(), defaultDefaultViewStart) : defaultDefaultViewStart;
}

double PlannerSettings::slotHeight() const
{
    const double height = storedSlotHeight();
    // Infinity would pass the test above 0, so finiteness is checked as well.
    return std::isfinite(height) && height > 0 ? height : defaultSlotHeight;
}

int PlannerSettings::weekStartsOn() const
{
    const int weekday = storedWeekStartsOn();
    return weekday >= 1 && weekday <= 7 ? weekday : defaultWeekStartsOn;
}

bool PlannerSettings::hideWeekends() const
{
    return m_settings ? m_settings->boolean(hideWeekendsKey(), defaultHideWeekends) : defaultHideWeekends;
}

void PlannerSettings::setStartHour(int hour)
{
    if (m_settings)
        m_settings->setValue(startHourKey(), hour);
}

void PlannerSettings::setEndHour(int hour)
{
    if (m_settings)
        m_settings->setValue(endHourKey(), hour);
}

void PlannerSettings::setDefaultViewStart(int hour)
{
    if (m_settings)
        m_settings->setValue(defaultViewStartKey(), hour);
}

void PlannerSettings::setSlotHeight(double height)
{
    if (m_settings)
        m_settings->setValue(slotHeightKey(), height);
}

void PlannerSettings::setWeekStartsOn(int weekday)
{
    if (m_settings)
        m_settings->setValue(weekStartsOnKey(), weekday);
}

void PlannerSettings::setHideWeekends(bool hide)
{
    if (m_settings)
        m_settings->setValue(hideWeekendsKey(), hide);
}

} // namespace tolvu::planner
