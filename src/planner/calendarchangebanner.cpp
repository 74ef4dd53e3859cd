/*
 * Shows a warning bar with the text of a calendar change that failed, fed by the service's
 * eventChangeFailed signal.
 */
#include "calendarchangebanner.h"

#include <calendar/googlecalendarserviceinterface.h>

namespace tolvu::planner {

CalendarChangeBanner::CalendarChangeBanner(calendar::GoogleCalendarServiceInterface *calendar, QWidget *parent)
    : NoticeBar(QStringLiteral("calendarChangeBanner"), QStringLiteral("calendarChangeText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("Calendar change not saved"));
    addCloseButton(QStringLiteral("calendarChangeClose"));
    // Hidden from the start, as there is no failure to report yet.
    hide();

    // Without a service nothing is connected, and the bar changes only through direct calls of
    // showFailure.
    if (calendar)
        connect(calendar, &calendar::GoogleCalendarServiceInterface::eventChangeFailed, this,
                &CalendarChangeBanner::showFailure);
}

CalendarChangeBanner::~CalendarChangeBanner() = default;

void CalendarChangeBanner::showFailure(const QString &text)
{
    showNoticeText(text);
}

} // namespace tolvu::planner
