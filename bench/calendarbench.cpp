// Benchmark of the calendar window's reply: a busy account's 5,000 events, as the backend sends them in
// snake_case, read into records and converted into the planner's events.
//   tolvu_bench_calendar [--runs N]
#include "benchtable.h"

#include <account/jsoncoding.h>
#include <calendar/calendarmessages.h>
#include <core/log.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace tolvu;

namespace {

// Builds the reply in memory from the index alone, so the same count gives the same bytes on every
// run and machine.
QByteArray calendarBenchReply(int count)
{
    const QDateTime first(QDate(2024, 4, 15), QTime(7, 0), QTimeZone::utc());
    QJsonArray events;
    for (int i = 0; i < count; ++i) {
        // Starts lie 20 minutes apart, so 5,000 events cover about 69 days. Widening i to 64 bits
        // first keeps the product from overflowing at large counts.
        const QDateTime start = first.addSecs(qint64(i) * 1200);
        // Even events last 20 minutes and end as the next begins; odd ones last 45 and overlap the
        // next two. Event 1 runs from 07:20 to 08:05, while events 2 and 3 start at 07:40 and
        // 08:00. Starts carry milliseconds and ends do not, so both date forms get read.
        QJsonObject event{{QStringLiteral("id"), QStringLiteral("evt%1").arg(i)},
                          {QStringLiteral("title"), QStringLiteral("Meeting %1").arg(i)},
                          {QStringLiteral("start_date"), start.toString(Qt::ISODateWithMs)},
                          {QStringLiteral("end_date"), start.addSecs(i % 2 ? 2700 : 1200).toString(Qt::ISODate)},
                          {QStringLiteral("is_all_day"), false},
                          {QStringLiteral("color_hex"), QStringLiteral("#039be5")},
                          {QStringLiteral("calendar_name"), QStringLiteral("Work")},
                          {QStringLiteral("html_link"), QStringLiteral("https://calendar.example.com/e/%1").arg(i)}};
        // One event in four has the long form with description, organizer, four attendees and a
        // video link: 1,250 of 5,000. The others leave these keys out altogether.
        if (i % 4 == 0) {
            event.insert(QStringLiteral("description"), QStringLiteral("Agenda and notes for the meeting."));
            event.insert(QStringLiteral("organizer"),
                         QJsonObject{{QStringLiteral("email"), QStringLiteral("o@example.com")}, {QStringLiteral("is_self"), false}});
            QJsonArray attendees;
            for (int a = 0; a < 4; ++a)
                attendees.append(QJsonObject{{QStringLiteral("email"), QStringLiteral("p%1@example.com").arg(a)},
                                             {QStringLiteral("response_status"), QStringLiteral("accepted")},
                                             {QStringLiteral("is_organizer"), a == 0},
                                             {QStringLiteral("is_self"), false},
                                             {QStringLiteral("is_optional"), false}});
            event.insert(QStringLiteral("attendees"), attendees);
            event.insert(QStringLiteral("conferencing"),
                         QJsonObject{{QStringLiteral("video_uri"), QStringLiteral("https://meet.example.com/x")}});
        }
        events.append(event);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(app.arguments(), {5000}, 7);
    bench::printHeader();
    const account::JsonDecoder decoder;
    for (int count : options.sizes) {
        // Built once per size and outside the timing; the measurements below all read these same
        // bytes.
        const QByteArray reply = calendarBenchReply(count);
        core::LogCapture quiet;
        bench::print(QStringLiteral("a window reply of %1 events, %2 KB").arg(count).arg(reply.size() / 1024));
        // The whole path, decoding and conversion together, against a target of 100 ms.
        bench::report({QStringLiteral("calendar: a window reply decoded and converted"), count,
                       bench::measure(options.runs, [&] {
                           const core::Result<calendar::EventsResponse> decoded =
                               decoder.decode<calendar::EventsResponse>(reply);
                           // A failed decode stops the test before decoded is dereferenced. A
                           // wrong event count ends the program, so a partial read cannot pass as
                           // a fast one.
                           if (!decoded || calendar::convertEvents(decoded->events).size() != count)
                               qFatal("the reply was not read whole");
                       }), 100});
        // The two parts are timed in runs of their own, not split out of the row above, so they
        // need not add up to it. Their target of 0 prints a dash and no verdict.
        bench::report({QStringLiteral("  of which: JSON read with camelCase keys"), count,
                       bench::measure(options.runs, [&] { (void)decoder.parse(reply); }), 0});
        // Decoded ahead of the timer so that the last row holds conversion alone. It is used
        // unchecked because the first measurement has already decoded the same bytes at least
        // once.
        const core::Result<calendar::EventsResponse> decoded = decoder.decode<calendar::EventsResponse>(reply);
        bench::report({QStringLiteral("  of which: events converted"), count,
                       bench::measure(options.runs, [&] { (void)calendar::convertEvents(decoded->events); }), 0});
    }
    return 0;
}
