// The settings page of the planner: the calendar account row, the grid's hours, its row height,
// the first day of the week and whether weekends show.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}

namespace tolvu::planner {
class PlannerSettings;
}

namespace tolvu::settings {

// The text of an hour option: 0 reads "12:00 AM", 24 "12:00 AM (end of day)", 12 "12:00 PM", 13 to 23 in
// the afternoon.
QString hourLabel(int hour);

class PlannerSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlannerSettingsView)

public:
    // Shows the stored values as they are and writes only what the user chooses.
    // Without a calendar service the calendar row shows the sign-in hint.
    explicit PlannerSettingsView(planner::PlannerSettings *settings, QWidget *parent = nullptr,
                                 calendar::GoogleCalendarServiceInterface *calendarService = nullptr);

    // The service came into being (the first sign-in) after the page was made.
    void setCalendarService(calendar::GoogleCalendarServiceInterface *calendarService);

    // The text beside the row height slider ("16pt").
    static QString rowHeightText(double slotHeight);

    // What is on screen, for tests.
    QLabel *calendarHint() const { return m_calendarHint; }
    QWidget *calendarHintRow() const { return m_calendarHintRow; }
    QWidget *calendarConnectedRow() const { return m_calendarConnectedRow; }
    QWidget *calendarNotConnectedRow() const { return m_calendarNotConnectedRow; }
    QPushButton *connectButton() const { return m_connectButton; }
    QPushButton *disconnectButton() const { return m_disconnectButton; }
    QLabel *calendarErrorLine() const { return m_calendarError; }
    QComboBox *startHourPicker() const { return m_startHour; }
    QComboBox *endHourPicker() const { return m_endHour; }
    QComboBox *defaultViewStartPicker() const { return m_defaultViewStart; }
    QSlider *rowHeightSlider() const { return m_rowHeight; }
    QLabel *rowHeightLabel() const { return m_rowHeightText; }
    QComboBox *weekStartPicker() const { return m_weekStartsOn; }
    QCheckBox *hideWeekendsToggle() const { return m_hideWeekends; }

private:
    QComboBox *makeHourPicker(int first, int last, QWidget *parent);
    // Puts the stored values into the controls without writing anything back.
    void showStoredValues();
    // Shows the calendar row for the service's state.
    void showCalendarState();

    QPointer<planner::PlannerSettings> m_settings;
    QPointer<calendar::GoogleCalendarServiceInterface> m_calendarService;
    QLabel *m_calendarHint = nullptr;
    QWidget *m_calendarHintRow = nullptr;
    QWidget *m_calendarConnectedRow = nullptr;
    QWidget *m_calendarNotConnectedRow = nullptr;
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_disconnectButton = nullptr;
    QLabel *m_calendarError = nullptr;
    QComboBox *m_startHour = nullptr;
    QComboBox *m_endHour = nullptr;
    QComboBox *m_defaultViewStart = nullptr;
    QSlider *m_rowHeight = nullptr;
    QLabel *m_rowHeightText = nullptr;
    QComboBox *m_weekStartsOn = nullptr;
    QCheckBox *m_hideWeekends = nullptr;
};

} // namespace tolvu::settings
