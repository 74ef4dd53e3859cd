/*
 * Tests the calendar part of the backend over HTTP: connecting an account through a consent
 * redirect and code exchange, then listing, creating, updating and deleting events. A test
 * prepares data directly through the ApiEndpoints object, sends requests through HttpClient, and
 * checks both the replies and what was stored. Malformed requests are answered with 400 and also
 * recorded as violations on the backend. Cleanup fails a test that leaves any violation behind, so
 * a test that provokes one must count it and then clear it. Replies come with snake_case or
 * camelCase keys, as set on the endpoints, while events are stored in camelCase.
 */
#include "backendfixture.h"
#include "httpclient.h"

#include <backend/apiendpoints.h>
#include <backend/testbackend.h>

#include <QTest>
#include <QUrlQuery>

using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

class TestBackendCalendar final : public BackendFixture
{
    Q_OBJECT

private:
    // Refers to the backend of the current test, so it is created after startBackend() and
    // released before stopBackend().
    std::unique_ptr<HttpClient> m_http;
    // Obtained from the backend anew in init() and never deleted here; it must not be used once
    // that backend is gone.
    ApiEndpoints *m_api = nullptr;
    QString m_user;
    QString m_token;

    // Builds an event in the stored camelCase form. The id doubles as the title, and the times
    // stay plain strings, so a test can pass a bare date or an unusual offset.
    QJsonObject event(const QString &id, const QString &start, const QString &end) const
    {
        return {{u"id"_s, id}, {u"title"_s, id}, {u"startDate"_s, start}, {u"endDate"_s, end}, {u"isAllDay"_s, false}};
    }

    // Returns the ids in the order of the reply. The query goes out unescaped, and an error reply
    // gives an empty list because it has no "events" array.
    QStringList windowIds(const QByteArray &query)
    {
        const HttpResult reply = m_http->api("GET", "/api/calendar/events?" + query, m_token);
        QStringList ids;
        for (const QJsonValue &each : reply.object().value("events"_L1).toArray())
            ids.append(each.toObject().value("id"_L1).toString());
        return ids;
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        m_http = std::make_unique<HttpClient>(*m_backend);
        m_api = apiEndpoints(*m_backend);
        m_user = m_state->addUser(u"cal@example.com"_s, u"Cal"_s, {});
        m_token = m_state->issueToken(m_user);
    }

    void cleanup()
    {
        // Turns every unexpected violation into a failure, also in tests that look only at
        // replies. It has to run before stopBackend(), which destroys the backend holding the
        // record.
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        m_http.reset();
        stopBackend();
    }

    void connect_throughTheConsentPage_data()
    {
        QTest::addColumn<bool>("snakeCase");
        QTest::newRow("snake_case") << true;
        QTest::newRow("camelCase") << false;
    }

    void connect_throughTheConsentPage()
    {
        QFETCH(bool, snakeCase);
        m_api->setCalendarSnakeCase(snakeCase);
        const QString redirectKey = snakeCase ? u"redirect_uri"_s : u"redirectUri"_s;
        const QJsonObject authUrl = m_http->api("GET", "/api/calendar/auth/url", m_token).object();
        // keys() is sorted, which puts either spelling of the redirect key before "url"; comparing
        // the whole list also rules out extra keys.
        QCOMPARE(authUrl.keys(), (QStringList{redirectKey, u"url"_s}));
        const QUrl consent(authUrl.value("url"_L1).toString());
        // The consent page is served on the local machine, so the test can play the browser: it
        // strips scheme and host from the URL and sends the rest through its own client.
        QCOMPARE(consent.host(), u"127.0.0.1"_s);
        const QString state = QUrlQuery(consent).queryItemValue(u"state"_s);

        // The browser carries no token.
        const HttpResult page = m_http->send("GET", consent.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        // The redirect can be seen because HttpClient does not follow it; its target has the
        // application's own scheme and could not be fetched over HTTP.
        QCOMPARE(page.status, 302);
        const QUrl back = QUrl::fromEncoded(page.header("location"));
        QCOMPARE(back.scheme(), u"tolvu"_s);
        // The state has to come back unchanged, since it ties the redirect to the request that
        // began it.
        QCOMPARE(QUrlQuery(back).queryItemValue(u"state"_s), state);
        const QString code = QUrlQuery(back).queryItemValue(u"code"_s);
        QVERIFY(!code.isEmpty());

        // Consent alone does not connect the account; that takes the exchange of the code below.
        QCOMPARE(m_http->api("GET", "/api/calendar/auth/status", m_token).object(), (QJsonObject{{u"connected"_s, false}}));
        // The request body uses redirect_uri in both rows; only the key under which the value is
        // read from the earlier reply changes with the case.
        const HttpResult exchanged = m_http->api("POST", "/api/calendar/auth/exchange", m_token,
                                                 QJsonObject{{u"code"_s, code}, {u"redirect_uri"_s, authUrl.value(redirectKey)}});
        QCOMPARE(exchanged.status, 200);
        QCOMPARE(exchanged.object().value("success"_L1).toBool(), true);
        const QJsonObject status = m_http->api("GET", "/api/calendar/auth/status", m_token).object();
        QCOMPARE(status.value("connected"_L1).toBool(), true);
        QVERIFY(status.value(snakeCase ? "connected_at"_L1 : "connectedAt"_L1).isDouble());

        // The code is single-use; disconnecting ends the connection.
        QCOMPARE(m_http->api("POST", "/api/calendar/auth/exchange", m_token,
                             QJsonObject{{u"code"_s, code}, {u"redirect_uri"_s, authUrl.value(redirectKey)}}).status, 400);
        // The second exchange gets 400 but leaves no violation, or cleanup would fail: a used code
        // is a refusal, not a malformed request. The connection made by the first exchange lasts
        // until this call.
        QCOMPARE(m_http->api("POST", "/api/calendar/auth/disconnect", m_token).status, 200);
        QVERIFY(!m_api->isCalendarConnected(m_user));
    }

    void exchange_wrongShaped()
    {
        const QJsonObject authUrl = m_http->api("GET", "/api/calendar/auth/url", m_token).object();
        // The value is right and only the key is wrong: requests must say redirect_uri. Reading it
        // under that name from the reply relies on snake_case being the default.
        const HttpResult reply = m_http->api("POST", "/api/calendar/auth/exchange", m_token,
                                             QJsonObject{{u"code"_s, u"c"_s}, {u"redirectUri"_s, authUrl.value("redirect_uri"_L1)}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
    }

    void consent_denied()
    {
        const QUrl consent(m_http->api("GET", "/api/calendar/auth/url", m_token).object().value("url"_L1).toString());
        // Must be set before the consent page is fetched, because the answer is decided there. The
        // page still redirects, with an error in place of the code.
        m_api->denyNextConsent();
        const HttpResult page = m_http->send("GET", consent.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        const QUrlQuery back(QUrl::fromEncoded(page.header("location")));
        QCOMPARE(back.queryItemValue(u"error"_s), u"access_denied"_s);
        QVERIFY(!back.hasQueryItem(u"code"_s));
    }

    void window_overlapFilter()
    {
        // An event belongs to the window when it starts before the window's end and ends after its
        // start. With the window from March 1 to March 8, "endsAtStart" ends exactly on March 1 at
        // 00:00 and "after" starts exactly on March 8 at 00:00, so both stay out, while events
        // crossing either edge are in.
        m_api->setCalendarConnected(m_user, true);
        m_api->addCalendarEvent(m_user, event(u"inside"_s, u"2026-03-03T10:00:00Z"_s, u"2026-03-03T11:00:00Z"_s));
        m_api->addCalendarEvent(m_user, event(u"crossesStart"_s, u"2026-02-28T23:00:00Z"_s, u"2026-03-01T01:00:00Z"_s));
        // Stored times may have fractions and a numeric offset, although the bounds of a request
        // may not, as window_strictBounds shows.
        m_api->addCalendarEvent(m_user, event(u"crossesEnd"_s, u"2026-03-07T23:30:00.250+00:00"_s, u"2026-03-08T02:00:00Z"_s));
        m_api->addCalendarEvent(m_user, event(u"endsAtStart"_s, u"2026-02-28T10:00:00Z"_s, u"2026-03-01T00:00:00Z"_s));
        m_api->addCalendarEvent(m_user, event(u"after"_s, u"2026-03-08T00:00:00Z"_s, u"2026-03-08T01:00:00Z"_s));
        m_api->addCalendarEvent(m_user, event(u"allDay"_s, u"2026-03-05"_s, u"2026-03-06"_s));
        // The expected ids stand in the order in which the events were added, not by start time:
        // "crossesStart" begins first but comes second.
        QCOMPARE(windowIds("start=2026-03-01T00:00:00Z&end=2026-03-08T00:00:00Z"),
                 (QStringList{u"inside"_s, u"crossesStart"_s, u"crossesEnd"_s, u"allDay"_s}));
    }

    void window_nestedRecordsInReplyCase()
    {
        m_api->setCalendarConnected(m_user, true);
        // Has nested records and an array of records, so that the change of case must reach every
        // level and not just the top keys.
        QJsonObject rich = event(u"rich"_s, u"2026-03-03T10:00:00Z"_s, u"2026-03-03T11:00:00Z"_s);
        rich.insert(u"organizer"_s, QJsonObject{{u"email"_s, u"o@example.com"_s}, {u"displayName"_s, u"Org"_s}, {u"isSelf"_s, false}});
        rich.insert(u"attendees"_s, QJsonArray{QJsonObject{{u"email"_s, u"a@example.com"_s}, {u"responseStatus"_s, u"accepted"_s},
                                                           {u"isOrganizer"_s, false}, {u"isSelf"_s, true}, {u"isOptional"_s, false}}});
        rich.insert(u"isBusy"_s, false);
        m_api->addCalendarEvent(m_user, rich);
        const QByteArray window = "/api/calendar/events?start=2026-03-01T00:00:00Z&end=2026-03-08T00:00:00Z";
        const QJsonObject snake = m_http->api("GET", window, m_token).object().value("events"_L1).toArray().first().toObject();
        QCOMPARE(snake.value("start_date"_L1).toString(), u"2026-03-03T10:00:00Z"_s);
        QCOMPARE(snake.value("organizer"_L1).toObject().value("display_name"_L1).toString(), u"Org"_s);
        QCOMPARE(snake.value("attendees"_L1).toArray().first().toObject().value("is_self"_L1).toBool(), true);
        // The default of true makes a missing is_busy fail the check; a plain toBool() would read
        // it as the expected false.
        QCOMPARE(snake.value("is_busy"_L1).toBool(true), false);
        m_api->setCalendarSnakeCase(false);
        const QJsonObject camel = m_http->api("GET", window, m_token).object().value("events"_L1).toArray().first().toObject();
        // In camelCase the reply must equal the stored event as a whole, so nothing may be added,
        // dropped or altered on the way.
        QCOMPARE(camel, rich);
    }

    void window_strictBounds_data()
    {
        // Every row departs in one point from the accepted form, start before end, both in UTC as
        // yyyy-MM-ddTHH:mm:ssZ. The offset row writes its plus sign as %2B because a bare plus in
        // a query can be read as a space.
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("fraction") << QByteArray("start=2026-03-01T00:00:00.000Z&end=2026-03-08T00:00:00Z");
        QTest::newRow("offset") << QByteArray("start=2026-03-01T00:00:00%2B00:00&end=2026-03-08T00:00:00Z");
        QTest::newRow("no zone") << QByteArray("start=2026-03-01T00:00:00&end=2026-03-08T00:00:00Z");
        QTest::newRow("bare date") << QByteArray("start=2026-03-01&end=2026-03-08T00:00:00Z");
        QTest::newRow("end missing") << QByteArray("start=2026-03-01T00:00:00Z");
        QTest::newRow("swapped order") << QByteArray("end=2026-03-08T00:00:00Z&start=2026-03-01T00:00:00Z");
        QTest::newRow("no such day") << QByteArray("start=2026-02-30T00:00:00Z&end=2026-03-08T00:00:00Z");
    }

    void window_strictBounds()
    {
        QFETCH(QByteArray, query);
        // A missing connection also gives 400, so the account is connected first to leave the
        // query as the only cause.
        m_api->setCalendarConnected(m_user, true);
        const HttpResult reply = m_http->api("GET", "/api/calendar/events?" + query, m_token);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.error().isEmpty());
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
    }

    void events_createUpdateDelete()
    {
        m_api->setCalendarConnected(m_user, true);
        const HttpResult created = m_http->api("POST", "/api/calendar/events", m_token,
                                               QJsonObject{{u"summary"_s, u"Write"_s},
                                                           {u"start_date_time"_s, u"2026-03-03T09:00:00Z"_s},
                                                           {u"end_date_time"_s, u"2026-03-03T10:00:00Z"_s}});
        QCOMPARE(created.status, 200);
        // The reply to a create carries the new id as event_id; the update and delete paths below
        // are built from it.
        const QString id = created.object().value("event_id"_L1).toString();
        QVERIFY(!id.isEmpty());
        // A field left out of the request is not stored at all, not even as an empty string.
        QVERIFY(!m_api->calendarEvents(m_user).first().contains("description"_L1));

        // A partial update changes only what it names; an empty description clears it.
        QCOMPARE(m_http->api("PUT", "/api/calendar/events/" + id.toUtf8(), m_token,
                             QJsonObject{{u"start_date_time"_s, u"2026-03-03T11:00:00Z"_s}, {u"end_date_time"_s, u"2026-03-03T12:00:00Z"_s}}).status, 200);
        QCOMPARE(m_http->api("PUT", "/api/calendar/events/" + id.toUtf8(), m_token,
                             QJsonObject{{u"location"_s, u"Room 1"_s}, {u"description"_s, u""_s}}).status, 200);
        // Both updates must show in one event: the start time from the first survives the second,
        // and the title, named by neither, is still the one from creation. Requests say summary
        // and start_date_time where the stored event has title and startDate.
        const QJsonObject stored = m_api->calendarEvents(m_user).first();
        QCOMPARE(stored.value("title"_L1).toString(), u"Write"_s);
        QCOMPARE(stored.value("startDate"_L1).toString(), u"2026-03-03T11:00:00Z"_s);
        QCOMPARE(stored.value("location"_L1).toString(), u"Room 1"_s);
        QVERIFY(!stored.contains("description"_L1));

        const HttpResult deleted = m_http->api("DELETE", "/api/calendar/events/" + id.toUtf8(), m_token);
        QCOMPARE(deleted.status, 204);
        QVERIFY(deleted.body.isEmpty());
        // Once deleted, the id is unknown to DELETE and PUT alike. Neither 404 counts as a
        // violation, since the requests are well formed.
        QCOMPARE(m_http->api("DELETE", "/api/calendar/events/" + id.toUtf8(), m_token).status, 404);
        QCOMPARE(m_http->api("PUT", "/api/calendar/events/" + id.toUtf8(), m_token, QJsonObject{{u"summary"_s, u"x"_s}}).status, 404);
    }

    void events_wrongShapedBodies_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QJsonObject>("body");
        const QString start = u"2026-03-03T09:00:00Z"_s;
        QTest::newRow("camelCase keys") << QByteArray("POST") << QJsonObject{{u"summary"_s, u"s"_s}, {u"startDateTime"_s, start}, {u"endDateTime"_s, start}};
        // Null is not the same as leaving the description out, which a create allows, or as the
        // empty string, which an update accepts.
        QTest::newRow("null description") << QByteArray("POST") << QJsonObject{{u"summary"_s, u"s"_s}, {u"description"_s, QJsonValue()},
                                                                              {u"start_date_time"_s, start}, {u"end_date_time"_s, start}};
        QTest::newRow("time with fraction") << QByteArray("POST") << QJsonObject{{u"summary"_s, u"s"_s}, {u"start_date_time"_s, u"2026-03-03T09:00:00.5Z"_s},
                                                                                {u"end_date_time"_s, start}};
        // "title" is the name in the stored event; a request has to call it summary.
        QTest::newRow("update with unknown key") << QByteArray("PUT") << QJsonObject{{u"title"_s, u"s"_s}};
        QTest::newRow("update with number") << QByteArray("PUT") << QJsonObject{{u"summary"_s, 5}};
    }

    void events_wrongShapedBodies()
    {
        QFETCH(QByteArray, method);
        QFETCH(QJsonObject, body);
        m_api->setCalendarConnected(m_user, true);
        // The PUT rows need an existing event, so that they are refused for their body and not
        // with 404 for an unknown id.
        const QString id = m_api->addCalendarEvent(m_user, event(u"e1"_s, u"2026-03-03T10:00:00Z"_s, u"2026-03-03T11:00:00Z"_s));
        // An update names its event in the path, while a create posts to the collection.
        const QByteArray path = method == "PUT" ? "/api/calendar/events/" + id.toUtf8() : QByteArray("/api/calendar/events");
        QCOMPARE(m_http->api(method, path, m_token, body).status, 400);
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
    }

    void scriptedReplies_comeBeforeTheEndpoint()
    {
        m_api->setCalendarConnected(m_user, true);
        // The route is given without a query, yet it matches the requests below, which have one.
        // Each request uses up one scripted reply in order: 503, then 500, and the third reaches
        // the real endpoint.
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s,
                               {ScriptedReply::jsonError(503, u"Busy"_s), ScriptedReply::html(500, "<html>down</html>")});
        const QByteArray window = "/api/calendar/events?start=2026-03-01T00:00:00Z&end=2026-03-08T00:00:00Z";
        const HttpResult busy = m_http->api("GET", window, m_token);
        QCOMPARE(busy.status, 503);
        QCOMPARE(busy.error(), u"Busy"_s);
        QCOMPARE(m_http->api("GET", window, m_token).status, 500);
        const HttpResult real = m_http->api("GET", window, m_token);
        QCOMPARE(real.status, 200);
        QVERIFY(real.object().value("events"_L1).isArray());
    }

    void requests_carryJsonHeadersAndAConnection()
    {
        const HttpResult notConnected = m_http->api("GET", "/api/calendar/events?start=2026-03-01T00:00:00Z&end=2026-03-08T00:00:00Z", m_token);
        QCOMPARE(notConnected.status, 400);
        QCOMPARE(notConnected.error(), u"Calendar not connected"_s);
        // Uses send() rather than api() because api() would add the two headers whose absence is
        // tested. The request still succeeds: violations are recorded beside the reply and do not
        // change it.
        QCOMPARE(m_http->send("GET", "/api/calendar/auth/status", {}, {{"Authorization", "Bearer " + m_token.toUtf8()}}).status, 200);
        // One violation for each absent header. The refused request above adds none, as its form
        // was right and only the connection was lacking.
        QCOMPARE(m_backend->violations().size(), 2); // no Content-Type, no Accept
        m_backend->clearViolations();
    }
};

QTEST_GUILESS_MAIN(TestBackendCalendar)
#include "tst_backendcalendar.moc"
