// A bar across the top of the planner's week grid when the calendar did not take a change of an
// event: it says why, and that the event was put back. It stays until the user closes it or
// another failure replaces its text.
#pragma once

#include <theme/ui/noticebar.h>

namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}

namespace tolvu::planner {

class CalendarChangeBanner final : public theme::ui::NoticeBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CalendarChangeBanner)

public:
    // Without a calendar service the bar never shows.
    explicit CalendarChangeBanner(calendar::GoogleCalendarServiceInterface *calendar, QWidget *parent = nullptr);
    ~CalendarChangeBanner() override;

    void showFailure(const QString &text);
};

} // namespace tolvu::planner
