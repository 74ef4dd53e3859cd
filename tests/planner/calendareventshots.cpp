// Draws the planner's week grid with calendar events among the task blocks (one hovered, one being
// resized, one whose move the calendar did not take, told in the bar above the grid) and the detail sheet of an event with conferencing, rooms, attendees and attachments, light
// and dark: calendareventshots <output folder>. Not a test; run it under a display to look at them.
#include "../support/fakecalendar.h"
#include "weekgridfixture.h"

#include <core/clock.h>
#include <core/settings.h>
#include <planner/googlecalendareventdetailview.h>
#include <planner/plannerstate.h>
#include <planner/plannertime.h>
#include <planner/weeklycalendarview.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace tolvu;

namespace {

// Fills a week with sample tasks and calendar events, draws it in the week grid and saves pictures
// of the grid and of one event's detail sheet. The event built here goes both into the fake
// calendar and straight into the sheet. The main function pins the clock, loads the planner state
// and the calendar, builds the view and then works from timers, so that pictures are taken once
// the event loop is running. The light and dark rounds share one scheme variable, which the theme
// applier reads through a lambda.
calendar::GoogleCalendarEvent richEvent(const QDateTime &start, const QDateTime &end)
{
    // The angle brackets in the title show whether the text is drawn as it stands or taken for
    // markup.
    calendar::GoogleCalendarEvent event =
        testsupport::WeekGridFixture::event(QStringLiteral("rich"), QStringLiteral("Quarterly planning <draft>"), start,
                                            end, false, QStringLiteral("#039be5"));
    // The line break shows how the sheet lays out a description of more than one line.
    event.description = QStringLiteral("Goals for the quarter, then the hiring plan.\nBring last quarter's numbers.");
    event.location = QStringLiteral("Building 2, floor 3");
    event.timeZone = QStringLiteral("Europe/Berlin");
    event.isRecurring = true;
    event.calendarName = QStringLiteral("Work");
    event.htmlLink = QStringLiteral("https://calendar.example.com/event/rich");
    event.organizer = calendar::EventPerson{QStringLiteral("ana@example.com"), QStringLiteral("Ana Lima"), false};
    calendar::EventConferencing conferencing;
    conferencing.videoUri = QStringLiteral("https://meet.example.com/abc-defg-hij");
    conferencing.videoLabel = QStringLiteral("meet.example.com/abc-defg-hij");
    conferencing.solutionName = QStringLiteral("Example Meet");
    conferencing.phoneUri = QStringLiteral("tel:+49-30-1234567");
    conferencing.phoneLabel = QStringLiteral("+49 30 1234567 (PIN 4242)");
    conferencing.notes = QStringLiteral("Dial in if the video drops.");
    event.conferencing = conferencing;
    calendar::EventRoom aurora{QStringLiteral("aurora@rooms.example.com"), QStringLiteral("Aurora (12)"),
                               QStringLiteral("accepted")};
    // This room has no display name, so the sheet has just the address to go by, beside a room
    // that has both.
    calendar::EventRoom borealis{QStringLiteral("borealis@rooms.example.com"), std::nullopt,
                                 QStringLiteral("needsAction")};
    event.rooms = {aurora, borealis};
    calendar::EventAttendee ana{QStringLiteral("ana@example.com"), QStringLiteral("Ana Lima"),
                                QStringLiteral("accepted"), true, false, false};
    calendar::EventAttendee bo{QStringLiteral("bo@example.com"), std::nullopt, QStringLiteral("tentative"), false,
                               false, true};
    calendar::EventAttendee cy{QStringLiteral("cy@example.com"), QStringLiteral("Cy Park"), QStringLiteral("declined"),
                               false, true, false};
    // An attendee without address, name or response: the row for him has to cope with all three
    // being absent.
    calendar::EventAttendee dee{std::nullopt, std::nullopt, std::nullopt, false, false, false};
    event.attendees = {ana, bo, cy, dee};
    // One attachment has a web link and the other a file link, so both kinds of address reach the
    // sheet.
    event.attachments = {calendar::EventAttachment{QStringLiteral("Q3 numbers.xlsx"),
                                                   QStringLiteral("https://files.example.com/q3"), std::nullopt,
                                                   std::nullopt},
                         calendar::EventAttachment{QStringLiteral("Local notes"), QStringLiteral("file:///tmp/notes"),
                                                   std::nullopt, std::nullopt}};
    event.eventType = QStringLiteral("fromGmail");
    event.visibility = QStringLiteral("private");
    return event;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Declared before the settings, so the folder is removed after the settings object that uses a
    // file in it is gone.
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ColorScheme scheme = theme::ColorScheme::Light;
    // The scheme is captured by reference: a later assignment to it is what the lambda returns the
    // next time it is called.
    theme::ui::ThemeApplier applier(&themeManager, [&scheme] { return scheme; });

    const QTimeZone zone = QTimeZone::systemTimeZone();
    testsupport::WeekGridFixture f(zone);
    // Reads the clock before the manual one is installed below, so the grid shows the real current
    // week.
    const QDateTime weekStart = planner::startOfWeek(core::Clock::currentTime(), 2, zone);
    // The date has to be taken in the zone of the grid. Monday 00:00 in Berlin is still Sunday in
    // UTC, and every day offset below would then be one day off.
    const QDate monday = weekStart.toTimeZone(zone).date();
    // Day 0 is the Monday, and adding days to a date carries over month ends: at(4, 0, 0) is
    // Friday at midnight.
    auto at = [&](int day, int hour, int minute) {
        const QDate d = monday.addDays(day);
        return f.at(d.year(), d.month(), d.day(), hour, minute);
    };
    // Stops planner time at Wednesday 10:30 of the shown week, so the time of day in the pictures
    // does not depend on when they are taken. The clock is declared before its scope object and so
    // outlives it.
    core::ManualClock clock(at(2, 10, 30).toUTC());
    core::ScopedClock scopedClock(&clock);

    planner::PlannerState state;
    state.setWeekStart(weekStart);
    QList<model::TolvuTask *> tasks;
    QList<model::TaskSchedule *> schedules;
    // The duration is in seconds: 5400 from 9:00 fills the grid until 10:30. The task goes into
    // one list and its schedule into the other, and both lists are handed to the state afterwards.
    auto add = [&](const QString &title, const QString &status, int day, int hour, int minute, double duration) {
        model::TolvuTask *task = f.task(title, status);
        tasks.append(task);
        schedules.append(f.schedule(task, at(day, hour, minute), duration, std::nullopt));
    };
    // The four tasks overlap events on purpose of layout: on Monday 9:00 to 10:30 meets the
    // standup at 9:30 and the design review at 10:00, and on Thursday 11:00 to 12:00 lies inside
    // the planning event.
    add(QStringLiteral("Write the release notes"), QStringLiteral("In Progress"), 0, 9, 0, 5400);
    add(QStringLiteral("Review pull requests"), QStringLiteral("To Do"), 1, 9, 0, 3600);
    add(QStringLiteral("Fix the sync retry"), QStringLiteral("Blocked"), 2, 9, 15, 2700);
    add(QStringLiteral("Interview"), QStringLiteral("To Do"), 3, 11, 0, 3600);
    state.setTasks(tasks);
    state.setSchedules(schedules);

    using testsupport::WeekGridFixture;
    testsupport::FakeCalendar calendar;
    calendar.setConnected(true);
    // The sample colours come with a leading #, without one, and not at all, so the three forms
    // can be compared in one picture.
    calendar::GoogleCalendarEvent standup =
        WeekGridFixture::event(QStringLiteral("e1"), QStringLiteral("Standup"), at(0, 9, 30), at(0, 9, 50), false,
                               QStringLiteral("#7B61FF"));
    calendar::GoogleCalendarEvent design = WeekGridFixture::event(
        QStringLiteral("e2"), QStringLiteral("Design review"), at(0, 10, 0), at(0, 10, 45), false, QStringLiteral("E67C73"));
    design.calendarName = QStringLiteral("Work");
    calendar::GoogleCalendarEvent sync = WeekGridFixture::event(QStringLiteral("e3"), QStringLiteral("1:1 with Bo"),
                                                                at(1, 9, 30), at(1, 10, 15), false);
    sync.calendarName = QStringLiteral("Personal");
    calendar::GoogleCalendarEvent coffee = WeekGridFixture::event(
        QStringLiteral("e4"), QStringLiteral("Coffee"), at(2, 9, 0), at(2, 9, 20), false, QStringLiteral("33B679"));
    calendar::GoogleCalendarEvent resized = WeekGridFixture::event(
        QStringLiteral("e5"), QStringLiteral("Customer call"), at(2, 13, 0), at(2, 13, 45), false, QStringLiteral("F4511E"));
    resized.calendarName = QStringLiteral("Sales");
    calendar::GoogleCalendarEvent rich = richEvent(at(3, 10, 30), at(3, 12, 0));
    // The all-day event ends at the midnight after its day: Friday 0:00 to Saturday 0:00 is Friday
    // alone.
    calendar.setEvents({standup, design, sync, coffee, resized, rich,
                        WeekGridFixture::event(QStringLiteral("e7"), QStringLiteral("Holiday"), at(4, 0, 0), at(5, 0, 0), true)});

    planner::PlannerServices services;
    services.settings = &settings;
    services.themeManager = &themeManager;
    services.calendarService = &calendar;
    // Links in the view go nowhere, so a click while the window is up opens no browser.
    services.openUrl = [](const QUrl &) {};
    planner::WeeklyCalendarView view(&state, services);
    view.resize(1100, 560);
    view.show();
    // Puts the view into a resize without a pointer: the 45-minute call has 3 slots of 15 minutes
    // and is shown at 5, that is 13:00 to 14:15.
    view.setActiveExternalDrag(planner::ExternalEventDragMode(planner::ExternalEventDragResizing{QStringLiteral("e5"), 3, 5}));
    // The signal is sent by hand, with no change attempted. It must follow the construction of the
    // view, since a signal sent before anyone is connected is lost.
    emit calendar.eventChangeFailed(QStringLiteral("Your change to \u201C1:1 with Bo\u201D was not saved in Google Calendar: "
                                                   "HTTP error 400: Calendar not connected. It has been put back."));

    // Sends a mouse move straight to the canvas, so the real pointer need not be there. The layout
    // knows an event as "event-" plus its id, and the result is used at once, so e2 must stay
    // among the week's events.
    auto hover = [&] {
        QWidget *canvas = view.gridCanvas();
        const QRectF rect = view.gridLayout().item(QStringLiteral("event-e2"))->rect;
        QMouseEvent move(QEvent::MouseMove, rect.center(), canvas->mapToGlobal(rect.center()), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(canvas, &move);
    };
    // Saves calendar-week-light.png, calendar-sheet-light.png and, if the sheet scrolls,
    // calendar-sheet-light-end.png, then the same with "dark". The sheet is built anew for each
    // scheme, and its events are processed before the grab so that it is laid out.
    auto shoot = [&](const QString &name) {
        hover();
        view.grab().save(out + QStringLiteral("/calendar-week-") + name + QStringLiteral(".png"));
        planner::GoogleCalendarEventDetailView sheet(rich, &themeManager, nullptr, [](const QUrl &) {});
        sheet.show();
        QApplication::processEvents();
        sheet.grab().save(out + QStringLiteral("/calendar-sheet-") + name + QStringLiteral(".png"));
        if (auto *scroll = sheet.findChild<QScrollArea *>()) {
            // The first picture shows the top of the sheet. This one jumps to the end, where the
            // part below the fold is visible.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QApplication::processEvents();
            sheet.grab().save(out + QStringLiteral("/calendar-sheet-") + name + QStringLiteral("-end.png"));
        }
        sheet.hide();
    };
    // Leaves the window 400 ms in the event loop to appear and settle before the first grab. The
    // references captured here stay valid because main does not return until exec does.
    QTimer::singleShot(400, &app, [&] {
        shoot(QStringLiteral("light"));
        // The scheme changes before the refresh: the other way round the lambda would still answer
        // light.
        scheme = theme::ColorScheme::Dark;
        applier.refresh();
        // A second wait gives the restyled widgets time to settle before the dark pictures.
        QTimer::singleShot(400, &app, [&] {
            shoot(QStringLiteral("dark"));
            app.quit();
        });
    });
    return app.exec();
}
