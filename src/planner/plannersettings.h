// The six planner settings on the user's settings, shared by every planner view and the settings
// window. Readers get safe values; stored values are never rewritten.
#pragma once

#include <QObject>
#include <QString>

namespace tolvu::core {
class Settings;
}

namespace tolvu::planner {

class PlannerSettings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlannerSettings)

public:
    static constexpr int defaultStartHour = 0;
    static constexpr int defaultEndHour = 24;
    static constexpr int defaultDefaultViewStart = 8;
    static constexpr double defaultSlotHeight = 16.0;
    static constexpr int defaultWeekStartsOn = 2;
    static constexpr bool defaultHideWeekends = false;

    static QString startHourKey() { return QStringLiteral("plannerStartHour"); }
    static QString endHourKey() { return QStringLiteral("plannerEndHour"); }
    static QString defaultViewStartKey() { return QStringLiteral("plannerDefaultViewStart"); }
    static QString slotHeightKey() { return QStringLiteral("plannerSlotHeight"); }
    static QString weekStartsOnKey() { return QStringLiteral("plannerWeekStartsOn"); }
    static QString hideWeekendsKey() { return QStringLiteral("plannerHideWeekends"); }
    static bool isPlannerKey(const QString &key);

    // settings null: the process-wide settings.
    explicit PlannerSettings(core::Settings *settings = nullptr, QObject *parent = nullptr);

    // Hours clamp to 0-24; an end not after the start gives 0-24.
    int startHour() const;
    int endHour() const;
    int defaultViewStart() const;
    // Not finite or not above 0 gives 16.
    double slotHeight() const;
    // 1 = Sunday ... 7 = Saturday; outside 1-7 gives 2.
    int weekStartsOn() const;
    bool hideWeekends() const;

    // The stored values as they stand (the defaults when absent), for the settings window.
    int storedStartHour() const;
    int storedEndHour() const;
    double storedSlotHeight() const;
    int storedWeekStartsOn() const;

    void setStartHour(int hour);
    void setEndHour(int hour);
    void setDefaultViewStart(int hour);
    void setSlotHeight(double height);
    void setWeekStartsOn(int weekday);
    void setHideWeekends(bool hide);

    core::Settings *settings() const { return m_settings; }

signals:
    // One of the six keys changed; `weekStartsOnChanged` also follows a change of its key.
    void changed(const QString &key);
    void weekStartsOnChanged();

private:
    core::Settings *m_settings = nullptr;
};

} // namespace tolvu::planner
