// The calendar backend's replies, the calendar callback URL and the sign-in callback request: the
// first byte picks what reads the rest.
#include "fuzzsupport.h"

#include <account/browsersignin.h>
#include <account/jsoncoding.h>
#include <calendar/calendarmessages.h>
#include <calendar/googlecalendarservice.h>
#include <calendar/webauthentication.h>

#include <QUrl>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

namespace {

// A session whose consent page opens nowhere; it waits for a callback with state "fuzz-state".
class CalendarFuzzSession final : public calendar::CallbackWebAuthentication
{
protected:
    void open(const QUrl &) override {}
};

template <typename T>
void calendarFuzzDecode(const QByteArray &body)
{
    (void)account::JsonDecoder().decode<T>(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 12) {
    case 0: {
        // An events reply as the service takes it: decoded, then each event converted.
        const core::Result<calendar::EventsResponse> events = account::JsonDecoder().decode<calendar::EventsResponse>(body);
        if (events)
            (void)calendar::convertEvents(events->events);
        break;
    }
    case 1: {
        const core::Result<calendar::APICalendarEvent> event = account::JsonDecoder().decode<calendar::APICalendarEvent>(body);
        if (event)
            (void)calendar::convertEvent(*event);
        break;
    }
    case 2:
        (void)calendar::parseEventDate(QString::fromUtf8(body));
        break;
    case 3:
        calendarFuzzDecode<calendar::AuthURLResponse>(body);
        break;
    case 4:
        calendarFuzzDecode<calendar::ExchangeResponse>(body);
        break;
    case 5:
        calendarFuzzDecode<calendar::DisconnectResponse>(body);
        break;
    case 6:
        calendarFuzzDecode<calendar::StatusResponse>(body);
        break;
    case 7:
        calendarFuzzDecode<calendar::CreateEventResponse>(body);
        break;
    case 8:
        calendarFuzzDecode<calendar::UpdateEventResponse>(body);
        break;
    case 9: {
        static auto *session = new CalendarFuzzSession;
        if (!session->isWaiting())
            session->start(QUrl(QStringLiteral("https://accounts.example.com/consent?state=fuzz-state")),
                           QStringLiteral("tolvu"), session, [](const calendar::WebAuthenticationResult &) {});
        (void)session->takeCallback(QString::fromUtf8(body));
        break;
    }
    case 10: {
        // An events reply applied by the service, on top of what earlier replies left.
        static auto *service = new calendar::GoogleCalendarService(nullptr, nullptr);
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        (void)service->applyEventsReply(body, start, start.addDays(49));
        break;
    }
    case 11:
        // The request head the browser sends to the sign-in listener.
        (void)account::BrowserSignIn::readCallbackHead(body, QStringLiteral("fuzz-state"));
        break;
    }
    return 0;
}
