/*
 * Builds the planner page and keeps it in step with two independent sources, the planner settings
 * and the calendar service. The constructor makes all the widgets, shows the current values and
 * then connects the controls that write. Changes in the settings run showStoredValues and changes
 * in the service run showCalendarState, so neither refresh touches the other's widgets. Both
 * sources may be null: the page then shows default values, or the sign-in hint.
 */
#include "plannersettingsview.h"

#include "pageform.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <planner/plannersettings.h>
#include <theme/ui/viewstyle.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace tolvu::settings {

namespace {

// The slider moves in steps of 2 points: its positions are half the row heights.
constexpr int kPlannerRowHeightMin = 10;
// With the step of 2, 10 to 32 becomes slider positions 5 to 16.
constexpr int kPlannerRowHeightMax = 32;
constexpr int kPlannerRowHeightStep = 2;

// Shows the option holding the value, or no option (with the value's text) when none holds it.
void showPlannerOption(QComboBox *picker, int value, const QString &textWithoutOption)
{
    const QSignalBlocker blocker(picker);
    // findData gives -1 when no option holds the value, and index -1 makes the picker show its
    // placeholder. A stored start hour of 15 is not among 0 to 12, so the picker reads "3:00 PM"
    // with nothing selected.
    const int index = picker->findData(value);
    picker->setPlaceholderText(index < 0 ? textWithoutOption : QString());
    picker->setCurrentIndex(index);
}

} // namespace

QString hourLabel(int hour)
{
    if (hour == 0)
        return QStringLiteral("12:00 AM");
    // The grid's last line is the following midnight, not the first one.
    if (hour == 24)
        return QStringLiteral("12:00 AM (end of day)");
    // Noon needs its own case: the subtraction below would give 0, and the last line would call it
    // AM.
    if (hour == 12)
        return QStringLiteral("12:00 PM");
    // Afternoon hours drop 12, so 15 becomes "3:00 PM"; 1 to 11 go to the last line unchanged.
    if (hour >= 13 && hour <= 23)
        return QString::number(hour - 12) + QStringLiteral(":00 PM");
    return QString::number(hour) + QStringLiteral(":00 AM");
}

QString PlannerSettingsView::rowHeightText(double slotHeight)
{
    // Cuts the fraction off without rounding, so 25.9 reads "25pt". Infinity and NaN have no
    // integer value and converting them would be undefined, so they are printed as doubles.
    const QString number = std::isfinite(slotHeight) ? QString::number(qint64(std::trunc(slotHeight)))
                                                     : QString::number(slotHeight);
    return number + QStringLiteral("pt");
}

PlannerSettingsView::PlannerSettingsView(planner::PlannerSettings *settings, QWidget *parent,
                                         calendar::GoogleCalendarServiceInterface *calendarService)
    : QWidget(parent), m_settings(settings)
{
    PageForm form(this);

    // One of three rows shows: the sign-in hint, connected, or not connected; the red error line
    // shows under it while the service holds an error.
    QFrame *calendar = form.addSection(tr("Google Calendar"));
    QHBoxLayout *account = form.addRow(calendar);
    // Puts a row widget into the one shared form row, so the three states take the same place with
    // no hairline between them. It returns the inner layout; the row itself is reached through
    // parentWidget(), to be shown or hidden as a whole.
    const auto calendarRow = [calendar, account] {
        auto *row = new QWidget(calendar);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        account->addWidget(row, 1);
        return layout;
    };
    QHBoxLayout *hint = calendarRow();
    m_calendarHintRow = hint->parentWidget();
    hint->addWidget(theme::ui::symbolLabel(QStringLiteral("person.crop.circle.badge.questionmark"), 18,
                                           pageSecondaryColor(this), m_calendarHintRow));
    m_calendarHint = theme::ui::styledLabel(tr("Sign in to connect Google Calendar"),
                                            theme::ui::TextStyle::Body, pageSecondaryColor(this), m_calendarHintRow);
    hint->addWidget(m_calendarHint);
    hint->addStretch(1);

    QHBoxLayout *connected = calendarRow();
    m_calendarConnectedRow = connected->parentWidget();
    connected->addWidget(theme::ui::symbolLabel(QStringLiteral("checkmark.circle.fill"), 18,
                                                pageGreenColor(this), m_calendarConnectedRow));
    connected->addWidget(theme::ui::styledLabel(tr("Connected"), theme::ui::TextStyle::Body,
                                                pageSecondaryColor(this), m_calendarConnectedRow));
    connected->addStretch(1);
    m_disconnectButton = new QPushButton(tr("Disconnect"), m_calendarConnectedRow);
    // Changes one role in a copy of the button's palette, so its other colours stay as they were.
    QPalette destructive = m_disconnectButton->palette();
    destructive.setColor(QPalette::ButtonText, pageRedColor(this));
    m_disconnectButton->setPalette(destructive);
    connected->addWidget(m_disconnectButton);

    QHBoxLayout *notConnected = calendarRow();
    m_calendarNotConnectedRow = notConnected->parentWidget();
    notConnected->addWidget(theme::ui::symbolLabel(QStringLiteral("calendar.badge.plus"), 18,
                                                   pageSecondaryColor(this), m_calendarNotConnectedRow));
    notConnected->addWidget(theme::ui::styledLabel(tr("Not connected"), theme::ui::TextStyle::Body,
                                                   pageSecondaryColor(this), m_calendarNotConnectedRow));
    notConnected->addStretch(1);
    m_connectButton = new QPushButton(tr("Connect Google Calendar"), m_calendarNotConnectedRow);
    m_connectButton->setDefault(true);
    notConnected->addWidget(m_connectButton);

    m_calendarError = theme::ui::styledLabel({}, theme::ui::TextStyle::Caption, pageRedColor(this), calendar);
    m_calendarError->setWordWrap(true);
    // The text comes from the service, so anything in it that looks like markup is shown
    // literally.
    m_calendarError->setTextFormat(Qt::PlainText);
    m_calendarError->setContentsMargins(12, 0, 12, 8);
    // Added straight to the panel's layout, because addRow would draw a hairline above it.
    calendar->layout()->addWidget(m_calendarError);

    // The page shows no progress: the rows follow the service.
    connect(m_connectButton, &QPushButton::clicked, this, [this] {
        // The member is read at the time of the click, so this connection stays right after
        // setCalendarService swaps the service.
        if (m_calendarService)
            m_calendarService->connectAccount();
    });
    connect(m_disconnectButton, &QPushButton::clicked, this, [this] {
        if (m_calendarService)
            m_calendarService->disconnectAccount();
    });

    QFrame *range = form.addSection(tr("Calendar Range"));
    // Start ends at 12 and end begins at 12, so hours chosen in these two pickers cannot be in
    // reverse order, though both can be 12.
    m_startHour = makeHourPicker(0, 12, range);
    form.addRow(range, tr("Start hour"))->addWidget(m_startHour);
    m_endHour = makeHourPicker(12, 24, range);
    form.addRow(range, tr("End hour"))->addWidget(m_endHour);
    // Stops at 23: the closing midnight is an end, not an hour to open at.
    m_defaultViewStart = makeHourPicker(0, 23, range);
    form.addRow(range, tr("Scroll to on open"))->addWidget(m_defaultViewStart);

    QFrame *display = form.addSection(tr("Display"));
    m_rowHeight = new QSlider(Qt::Horizontal, display);
    m_rowHeight->setRange(kPlannerRowHeightMin / kPlannerRowHeightStep,
                          kPlannerRowHeightMax / kPlannerRowHeightStep);
    m_rowHeight->setSingleStep(1);
    m_rowHeight->setPageStep(1);
    m_rowHeight->setFixedWidth(160);
    m_rowHeightText =
        theme::ui::styledLabel({}, theme::ui::TextStyle::Body, pageSecondaryColor(this), display);
    m_rowHeightText->setFixedWidth(32);
    m_rowHeightText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QHBoxLayout *rowHeight = form.addRow(display, tr("Row height"));
    rowHeight->addWidget(m_rowHeight);
    rowHeight->addWidget(m_rowHeightText);

    m_weekStartsOn = new QComboBox(display);
    // The data is what gets saved, not the position in the list: Saturday is the third item but
    // stores 7.
    m_weekStartsOn->addItem(tr("Sunday"), 1);
    m_weekStartsOn->addItem(tr("Monday"), 2);
    m_weekStartsOn->addItem(tr("Saturday"), 7);
    form.addRow(display, tr("Week starts on"))->addWidget(m_weekStartsOn);

    m_hideWeekends = new QCheckBox(display);
    // The box has no text of its own, since the row's label is a separate widget; this gives
    // assistive tools a name for it.
    m_hideWeekends->setAccessibleName(tr("Hide weekends"));
    form.addRow(display, tr("Hide weekends"))->addWidget(m_hideWeekends);
    form.finish();

    // Runs before the connections below, so the first fill cannot reach a slot that writes.
    showStoredValues();
    setCalendarService(calendarService);

    // Only the user's own choices write: showing a value never does.
    connect(m_startHour, &QComboBox::activated, this, [this](int index) {
        if (m_settings)
            m_settings->setStartHour(m_startHour->itemData(index).toInt());
    });
    connect(m_endHour, &QComboBox::activated, this, [this](int index) {
        if (m_settings)
            m_settings->setEndHour(m_endHour->itemData(index).toInt());
    });
    connect(m_defaultViewStart, &QComboBox::activated, this, [this](int index) {
        if (m_settings)
            m_settings->setDefaultViewStart(m_defaultViewStart->itemData(index).toInt());
    });
    // valueChanged also fires when code moves the slider, unlike the activated and clicked signals
    // used for the other controls. What keeps a refresh from writing is the blocker in
    // showStoredValues. Position 12 is saved as 24.0.
    connect(m_rowHeight, &QSlider::valueChanged, this, [this](int position) {
        if (m_settings)
            m_settings->setSlotHeight(double(position * kPlannerRowHeightStep));
    });
    connect(m_weekStartsOn, &QComboBox::activated, this, [this](int index) {
        if (m_settings)
            m_settings->setWeekStartsOn(m_weekStartsOn->itemData(index).toInt());
    });
    connect(m_hideWeekends, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_settings)
            m_settings->setHideWeekends(checked);
    });
    // A write made by a control on this page comes back here too, so the row height text follows
    // the slider.
    if (m_settings)
        connect(m_settings, &planner::PlannerSettings::changed, this, &PlannerSettingsView::showStoredValues);
}

// Both ends are included. The hour is kept as item data because the index differs from it: in the
// 12 to 24 picker, index 0 is 12.
QComboBox *PlannerSettingsView::makeHourPicker(int first, int last, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    for (int hour = first; hour <= last; ++hour)
        picker->addItem(hourLabel(hour), hour);
    // The lists 0 to 12 and 12 to 24 have 13 entries each and open in full; the one to 23 scrolls.
    picker->setMaxVisibleItems(13);
    return picker;
}

// Shows each value as the settings report it and never corrects it there, even when no option or
// slider position matches.
void PlannerSettingsView::showStoredValues()
{
    using Settings = planner::PlannerSettings;
    const int startHour = m_settings ? m_settings->storedStartHour() : Settings::defaultStartHour;
    const int endHour = m_settings ? m_settings->storedEndHour() : Settings::defaultEndHour;
    const int viewStart = m_settings ? m_settings->defaultViewStart() : Settings::defaultDefaultViewStart;
    const double slotHeight = m_settings ? m_settings->storedSlotHeight() : Settings::defaultSlotHeight;
    const int weekStartsOn = m_settings ? m_settings->storedWeekStartsOn() : Settings::defaultWeekStartsOn;
    const bool hideWeekends = m_settings ? m_settings->hideWeekends() : Settings::defaultHideWeekends;

    showPlannerOption(m_startHour, startHour, hourLabel(startHour));
    showPlannerOption(m_endHour, endHour, hourLabel(endHour));
    showPlannerOption(m_defaultViewStart, viewStart, hourLabel(viewStart));
    showPlannerOption(m_weekStartsOn, weekStartsOn, QString());
    {
        // Without the blocker a refresh would change the setting: a stored height of 25 gives
        // position 12, and the slot would save 24.
        const QSignalBlocker blocker(m_rowHeight);
        const double position =
            std::isfinite(slotHeight) ? std::floor(slotHeight / kPlannerRowHeightStep) : 0.0;
        // The clamp works on doubles and comes before the cast, since a huge height would not fit
        // an int. A non-finite height counts as 0 and lands on the lowest position.
        m_rowHeight->setValue(
            int(std::clamp(position, double(m_rowHeight->minimum()), double(m_rowHeight->maximum()))));
    }
    // Uses the stored height, not the slider's. For 40 the slider stands at its end, 32, while the
    // text says "40pt".
    m_rowHeightText->setText(rowHeightText(slotHeight));
    const QSignalBlocker blocker(m_hideWeekends);
    m_hideWeekends->setChecked(hideWeekends);
}

void PlannerSettingsView::setCalendarService(calendar::GoogleCalendarServiceInterface *calendarService)
{
    // Drops all connections from the old service to this page, so it can no longer trigger a
    // refresh, and setting the same service twice does not double them. The buttons' connections
    // have other senders and stay.
    if (m_calendarService)
        disconnect(m_calendarService, nullptr, this, nullptr);
    m_calendarService = calendarService;
    if (calendarService) {
        using Service = calendar::GoogleCalendarServiceInterface;
        connect(calendarService, &Service::isConnectedChanged, this, &PlannerSettingsView::showCalendarState);
        connect(calendarService, &Service::errorChanged, this, &PlannerSettingsView::showCalendarState);
        connect(calendarService, &Service::isSignedInChanged, this, &PlannerSettingsView::showCalendarState);
    }
    // Also runs for a null service, which brings up the sign-in hint.
    showCalendarState();
}

void PlannerSettingsView::showCalendarState()
{
    const bool present = m_calendarService && m_calendarService->isSignedIn();
    // Counts as connected only while signed in, so exactly one of the three rows is shown: signed
    // out gives the hint whatever the connection says.
    const bool connected = present && m_calendarService->isConnected();
    m_calendarHintRow->setVisible(!present);
    m_calendarConnectedRow->setVisible(connected);
    m_calendarNotConnectedRow->setVisible(present && !connected);
    // An error is shown only while signed in; signing out hides it even if the service still holds
    // one.
    const std::optional<QString> error = present ? m_calendarService->error() : std::nullopt;
    m_calendarError->setText(error.value_or(QString()));
    // Depends on whether there is an error, not on its text.
    m_calendarError->setVisible(error.has_value());
}

} // namespace tolvu::settings
