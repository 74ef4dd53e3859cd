/*
 * Checks how request and reply bodies are turned into JSON and back, how API errors are worded and
 * sorted, and how a queued operation survives being stored. Two sample types play the request and
 * the reply: their own code knows camelCase keys alone, so the tests show that the encoder writes
 * snake_case and the decoder undoes it. Queued operations are tested both through their plain JSON
 * form and through the same coders. Slots ending in _data fill the rows for the test of the same
 * name. No server is contacted; the inputs are literals or values built on the spot.
 */
#include <account/apiclient.h>
#include <account/apierror.h>
#include <account/jsoncoding.h>
#include <account/queuedoperation.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <limits>

using namespace tolvu::account;
using namespace Qt::StringLiterals;

namespace {

// A request body. toJson() writes camelCase keys and leaves their conversion to the encoder;
// photoURL is there because its run of capitals must become one word, photo_url.
struct SampleRecord
{
    QString redirectUri;
    QDateTime startDateTime;
    QString photoURL;

    QJsonObject toJson() const
    {
        return {{u"redirectUri"_s, redirectUri}, {u"startDateTime"_s, jsonDate(startDateTime)}, {u"photoURL"_s, photoURL}};
    }
};

// A reply body. fromJson() looks for camelCase keys alone, so a snake_case body can fill it only
// if the decoder has rewritten the keys beforehand.
struct SampleReply
{
    QString eventId;
    QDateTime createdAt;

    static tolvu::core::Result<SampleReply> fromJson(const QJsonValue &value)
    {
        // A value that is no object becomes an empty one here, so an array or null fails at the
        // eventId check below.
        const QJsonObject object = value.toObject();
        if (!object.value(u"eventId").isString())
            return tolvu::core::Result<SampleReply>::failure(u"missing eventId"_s);
        // A missing or malformed date fails the whole record, and the date's own error text is
        // passed on.
        tolvu::core::Result<QDateTime> createdAt = dateFromJson(object.value(u"createdAt"));
        if (!createdAt)
            return tolvu::core::Result<SampleReply>::failure(createdAt.error());
        return SampleReply{object.value(u"eventId").toString(), createdAt.value()};
    }
};

// Encodes a value and reads the bytes back with Qt's parser. JsonDecoder would turn the keys into
// camelCase again and hide what was sent. A failed encoding gives an empty object, which then
// fails the caller's comparison of keys.
QJsonObject encodedObject(const AnyEncodable &value)
{
    tolvu::core::Result<QByteArray> bytes = JsonEncoder().encode(value);
    return bytes ? QJsonDocument::fromJson(bytes.value()).object() : QJsonObject{};
}

// An operation with fixed values and without lastAttempt and lastError. The time ends in 123 ms so
// that rounding to seconds would show, and the lower-case id lets a test see the upper-case form
// it is written in.
QueuedOperation sampleOperation()
{
    QueuedOperation operation;
    operation.id = QUuid(u"{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"_s);
    operation.type = OperationType::updateWorkspace;
    operation.entityId = u"WS-1"_s;
    operation.payload = QByteArray("{\"name\":\"Home\"}");
    operation.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    operation.retryCount = 2;
    return operation;
}

// One body and the JSON it should equal after its keys are rewritten. Both sides are compared as
// parsed documents, so spacing and the order of keys don't matter.
struct KeyRewriteCase
{
    const char *name;
    QByteArray body;
    QByteArray expected;
};

QList<KeyRewriteCase> keyRewriteCases()
{
    return {
        {"nested in arrays", R"({"events":[{"start_date":1,"is_all_day":false,"attendees":[{"is_self":true}]}]})",
         R"({"events":[{"attendees":[{"isSelf":true}],"isAllDay":false,"startDate":1}]})"},
        {"string values stay", R"({"html_link" : "a_b", "list":["c_d"]})", R"({"htmlLink":"a_b","list":["c_d"]})"},
        {"escaped key", R"({"color\u005fhex":"#fff","calendar_name":"W\"o_rk"})", R"({"calendarName":"W\"o_rk","colorHex":"#fff"})"},
        {"non-ASCII key", "{\"caf\xc3\xa9_au_lait\":1}", "{\"caf\xc3\xa9" "AuLait\":1}"},
        {"underscores only", R"({"_":1,"__id__":2})", R"({"_":1,"__id__":2})"},
        {"array root", R"([{"a_b":1}])", R"([{"aB":1}])"},
    };
}

// The comma before the brace makes the body invalid after a key that gets shorter: long_key_name
// has 13 characters, longKeyName 11. An offset counted in the rewritten text would therefore be
// two too small.
QByteArray trailingCommaBody() { return R"({"long_key_name":1,})"; }

} // namespace

// QtTest runs the private slots as tests. They share no fields, so one can be run alone or moved
// without upsetting another.
class TestApiCoding final : public QObject
{
    Q_OBJECT

private slots:
    // The descriptions are worked out while the rows are built, so the test itself merely compares
    // two strings. An HTTP error without a message falls back to "Unknown error" after its status.
    void descriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("decoding") << APIError::decodingError(u"bad"_s).description() << u"Failed to decode response: bad"_s;
        QTest::newRow("encoding") << APIError::encodingError(u"bad"_s).description() << u"Failed to encode request: bad"_s;
        QTest::newRow("http without message") << APIError::httpError(418).description() << u"HTTP error 418: Unknown error"_s;
        QTest::newRow("http with message") << APIError::httpError(418, u"Teapot"_s).description() << u"HTTP error 418: Teapot"_s;
        QTest::newRow("rate limited") << APIError::httpError(429, u"Rate limited"_s).description()
                                      << u"HTTP error 429: Rate limited"_s;
        QTest::newRow("network") << APIError::networkError(QNetworkReply::TimeoutError, u"timed out"_s).description()
                                 << u"Network error: timed out"_s;
        QTest::newRow("server") << APIError::serverError(u"Internal server error"_s).description()
                                << u"Server error: Internal server error"_s;
        QTest::newRow("invalid URL") << APIError::invalidURL().description() << u"Invalid URL"_s;
        QTest::newRow("no data") << APIError::noData().description() << u"No data received"_s;
        QTest::newRow("unauthorized") << APIError::unauthorized().description() << u"Authentication required"_s;
        QTest::newRow("not found") << APIError::notFound().description() << u"Resource not found"_s;
    }

    void descriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    // A run of capitals counts as one word, but its last capital belongs to the next word if
    // lower-case letters follow: myURLProperty splits into my, URL and Property. A key that is
    // already snake_case passes through unchanged.
    void snakeCaseKeys_data()
    {
        QTest::addColumn<QString>("camel");
        QTest::addColumn<QString>("snake");
        QTest::newRow("two words") << u"redirectUri"_s << u"redirect_uri"_s;
        QTest::newRow("three words") << u"startDateTime"_s << u"start_date_time"_s;
        QTest::newRow("one word") << u"summary"_s << u"summary"_s;
        QTest::newRow("capital run at the end") << u"photoURL"_s << u"photo_url"_s;
        QTest::newRow("capital run inside") << u"myURLProperty"_s << u"my_url_property"_s;
        QTest::newRow("already snake") << u"event_id"_s << u"event_id"_s;
    }

    void snakeCaseKeys()
    {
        QFETCH(QString, camel);
        QFETCH(QString, snake);
        QCOMPARE(snakeCaseKey(camel), snake);
    }

    // Leading underscores stay, and a key made of underscores alone has no word to join. The
    // conversion does not fully reverse snakeCaseKey(): photoURL goes out as photo_url, which
    // these rules read back as photoUrl.
    void camelCaseKeys_data()
    {
        QTest::addColumn<QString>("snake");
        QTest::addColumn<QString>("camel");
        QTest::newRow("two words") << u"event_id"_s << u"eventId"_s;
        QTest::newRow("three words") << u"start_date_time"_s << u"startDateTime"_s;
        QTest::newRow("no underscore") << u"eventId"_s << u"eventId"_s;
        QTest::newRow("leading underscore kept") << u"_private_key"_s << u"_privateKey"_s;
        QTest::newRow("only underscores") << u"__"_s << u"__"_s;
    }

    void camelCaseKeys()
    {
        QFETCH(QString, snake);
        QFETCH(QString, camel);
        QCOMPARE(camelCaseKey(snake), camel);
    }

    // QJsonObject::keys() is sorted, hence the alphabetical list. One second after the epoch must
    // come out as the number 1000, so dates travel as milliseconds, neither as seconds nor as
    // text.
    void encoder_writesSnakeCaseKeysAndMilliseconds()
    {
        const SampleRecord record{u"tolvu://cb"_s, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), u"p"_s};
        const QJsonObject object = encodedObject(AnyEncodable(record));
        QCOMPARE(object.keys(), (QStringList{u"photo_url"_s, u"redirect_uri"_s, u"start_date_time"_s}));
        QCOMPARE(object.value(u"start_date_time").toDouble(), 1000.0);
        QCOMPARE(object.value(u"redirect_uri").toString(), u"tolvu://cb"_s);
    }

    // The inner key sits in an object inside an array, so the rewriting has to go through both.
    // That outer_key is the sole key at the top shows that the encoder adds no wrapper of its own.
    void encoder_convertsNestedKeysWithoutEnvelope()
    {
        const QJsonObject nested{{u"outerKey"_s, QJsonArray{QJsonObject{{u"innerKey"_s, 1}}}}};
        const QJsonObject object = encodedObject(AnyEncodable(nested));
        QCOMPARE(object.keys(), QStringList{u"outer_key"_s});
        QCOMPARE(object.value(u"outer_key").toArray().at(0).toObject().keys(), QStringList{u"inner_key"_s});
    }

    // JSON has no infinity, and Qt's own writer would put null in its place. The encoder has to
    // fail with a reason instead of sending a changed value.
    void encoder_failsOnNumbersJsonCannotHold()
    {
        const QJsonObject object{{u"value"_s, std::numeric_limits<double>::infinity()}};
        tolvu::core::Result<QByteArray> bytes = JsonEncoder().encode(AnyEncodable(object));
        QVERIFY(!bytes.ok());
        QVERIFY(!bytes.error().isEmpty());
    }

    void decoder_fillsCamelCaseFieldsFromEitherSpelling_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("snake_case") << QByteArray("{\"event_id\":\"E1\",\"created_at\":1000}");
        QTest::newRow("camelCase") << QByteArray("{\"eventId\":\"E1\",\"createdAt\":1000}");
    }

    // Both rows must give the same record, so a server may use either spelling.
    void decoder_fillsCamelCaseFieldsFromEitherSpelling()
    {
        QFETCH(QByteArray, body);
        tolvu::core::Result<SampleReply> reply = JsonDecoder().decode<SampleReply>(body);
        QVERIFY2(reply.ok(), qPrintable(reply.error()));
        QCOMPARE(reply->eventId, u"E1"_s);
        QCOMPARE(reply->createdAt, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    }

    // Keys are rewritten in camelCase at any depth; strings and escaped keys are read as they are.
    void decoder_parseRewritesKeysOnly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        for (const KeyRewriteCase &row : keyRewriteCases())
            QTest::newRow(row.name) << row.body << row.expected;
    }

    void decoder_parseRewritesKeysOnly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const tolvu::core::Result<QJsonValue> parsed = JsonDecoder().parse(body);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
        const QJsonDocument want = QJsonDocument::fromJson(expected);
        // Guards the table itself: a mistyped expected text would parse to a null document, and
        // the comparison below would then blame the decoder.
        QVERIFY(!want.isNull());
        // A document is built from an array or an object, so the parsed value is wrapped according
        // to its kind. A plain number or string would become an empty object and fail the
        // comparison.
        QCOMPARE(parsed->isArray() ? QJsonDocument(parsed->toArray()) : QJsonDocument(parsed->toObject()), want);
    }

    // Qt's parser, run on the untouched body, supplies the offset to look for. The decoder's error
    // must name that same place, so that a reader can find it in the text that arrived and not in
    // a rewritten copy.
    void decoder_reportsTheOffsetOfTheBodyAsItCame()
    {
        const QByteArray body = trailingCommaBody();
        QJsonParseError error;
        (void)QJsonDocument::fromJson(body, &error);
        const tolvu::core::Result<QJsonValue> parsed = JsonDecoder().parse(body);
        QVERIFY(!parsed.ok());
        QVERIFY2(parsed.error().contains(u"offset %1)"_s.arg(error.offset)), qPrintable(parsed.error()));
    }

    // The first three bodies fail as JSON. The last two parse well and are turned down by
    // SampleReply::fromJson(), one for its missing eventId and one for a date given as text.
    void decoder_failsOnBodiesThatAreNoRecord_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("HTML") << QByteArray("<html>oops</html>");
        QTest::newRow("truncated") << QByteArray("{\"event_id\":\"E");
        QTest::newRow("field missing") << QByteArray("{\"created_at\":1000}");
        QTest::newRow("date as text") << QByteArray("{\"event_id\":\"E1\",\"created_at\":\"1000\"}");
    }

    void decoder_failsOnBodiesThatAreNoRecord()
    {
        QFETCH(QByteArray, body);
        tolvu::core::Result<SampleReply> reply = JsonDecoder().decode<SampleReply>(body);
        QVERIFY(!reply.ok());
        // decodingError() puts its reason after a colon and a space, so a description ending there
        // would mean that the reason was empty.
        QVERIFY(!APIError::decodingError(reply.error()).description().endsWith(u": "_s));
    }

    // A text under "error" is the one thing a body needs to count as an error response. Details
    // and stack are optional and appear together in these rows, so a single column covers both.
    void errorResponse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasDetails");
        QTest::newRow("error only") << QByteArray("{\"error\":\"Boom\"}") << true << u"Boom"_s << false;
        QTest::newRow("with details and stack") << QByteArray("{\"error\":\"Boom\",\"details\":\"d\",\"stack\":\"s\"}") << true
                                                << u"Boom"_s << true;
        QTest::newRow("no error key") << QByteArray("{\"message\":\"Boom\"}") << false << QString() << false;
        QTest::newRow("error not text") << QByteArray("{\"error\":5}") << false << QString() << false;
        QTest::newRow("not JSON") << QByteArray("<h1>502</h1>") << false << QString() << false;
    }

    void errorResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(QString, error);
        QFETCH(bool, hasDetails);
        tolvu::core::Result<ErrorResponse> response = JsonDecoder().decode<ErrorResponse>(body);
        QCOMPARE(response.ok(), decodes);
        // A failed result holds no response, so the checks below must not be reached.
        if (!decodes)
            return;
        QCOMPARE(response->error, error);
        QCOMPARE(response->details.has_value(), hasDetails);
        QCOMPARE(response->stack.has_value(), hasDetails);
        // An absent detail has to be left out when written again, not put in as null.
        QCOMPARE(response->toJson().contains(u"details"), hasDetails);
    }

    // Failures to reach the server or keep the connection count as connectivity, a failed TLS
    // handshake among them. A cancelled request, a malformed reply, a server error status and an
    // unknown error do not. The codes travel as int and are cast back in the test.
    void connectivityErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("connectivity");
        QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << true;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << true;
        QTest::newRow("remote closed") << int(QNetworkReply::RemoteHostClosedError) << true;
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << true;
        QTest::newRow("temporary failure") << int(QNetworkReply::TemporaryNetworkFailureError) << true;
        QTest::newRow("no network") << int(QNetworkReply::NetworkSessionFailedError) << true;
        QTest::newRow("TLS handshake") << int(QNetworkReply::SslHandshakeFailedError) << true;
        QTest::newRow("cancelled") << int(QNetworkReply::OperationCanceledError) << false;
        QTest::newRow("bad server response") << int(QNetworkReply::ProtocolFailure) << false;
        QTest::newRow("unknown network error") << int(QNetworkReply::UnknownNetworkError) << false;
        QTest::newRow("server error status") << int(QNetworkReply::InternalServerError) << false;
        QTest::newRow("none") << int(QNetworkReply::NoError) << false;
    }

    void connectivityErrors()
    {
        QFETCH(int, error);
        QFETCH(bool, connectivity);
        QCOMPARE(APIClient::isConnectivityError(QNetworkReply::NetworkError(error)), connectivity);
    }

    // The six keys are those of an operation that was never tried: lastAttempt and lastError must
    // be missing altogether. The id is written in upper case without braces, and reading that form
    // back has to give an equal operation.
    void queuedOperation_leavesAbsentOptionalsOut()
    {
        const QueuedOperation operation = sampleOperation();
        const QJsonObject object = operation.toJson();
        QCOMPARE(object.keys(), (QStringList{u"createdAt"_s, u"entityId"_s, u"id"_s, u"payload"_s, u"retryCount"_s,
                                             u"type"_s}));
        QCOMPARE(object.value(u"id").toString(), u"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"_s);
        QCOMPARE(object.value(u"type").toString(), u"updateWorkspace"_s);
        QCOMPARE(object.value(u"createdAt").toDouble(), 1700000000123.0);
        tolvu::core::Result<QueuedOperation> back = QueuedOperation::fromJson(object);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back.value(), operation);
        QVERIFY(!back->lastAttempt && !back->lastError);
    }

    // Sets both optional fields so that they make the trip too. The check for snake_case keys in
    // the bytes matters: without it, coders that left the keys alone in both directions would pass
    // as well.
    void queuedOperation_roundTripsThroughTheRestCoders()
    {
        QueuedOperation operation = sampleOperation();
        operation.lastAttempt = QDateTime::fromMSecsSinceEpoch(1700000100000, Qt::UTC);
        operation.lastError = u"Network error: timed out"_s;
        tolvu::core::Result<QByteArray> bytes = JsonEncoder().encode(AnyEncodable(operation));
        QVERIFY(bytes.ok());
        QVERIFY(bytes->contains("\"entity_id\"") && bytes->contains("\"last_attempt\""));
        tolvu::core::Result<QueuedOperation> back = JsonDecoder().decode<QueuedOperation>(bytes.value());
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back.value(), operation);
    }

    // Goes from raw text to type and back again. These strings are what a written operation
    // carries, so renaming one would make operations stored under the old name unreadable.
    void queuedOperation_operationTypes()
    {
        const QStringList raw{u"createDocument"_s, u"updateDocument"_s, u"deleteDocument"_s, u"createWorkspace"_s,
                              u"updateWorkspace"_s, u"deleteWorkspace"_s, u"updateSettings"_s, u"uploadFile"_s};
        for (const QString &value : raw) {
            const std::optional<OperationType> type = operationTypeFromRawValue(value);
            QVERIFY2(type, qPrintable(value));
            QCOMPARE(operationTypeRawValue(*type), value);
        }
    }

    // Each row spoils one key of an otherwise sound record, so a rejection can be laid to that
    // key. Type names are matched with their case, a retry count of 1.5 is refused and not cut to
    // 1, and lastError, though optional, must be text when it is there.
    void queuedOperation_rejectsMalformedRecords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("unknown type") << u"type"_s << QJsonValue(u"renameDocument"_s);
        QTest::newRow("type in other case") << u"type"_s << QJsonValue(u"CreateDocument"_s);
        QTest::newRow("id not a UUID") << u"id"_s << QJsonValue(u"42"_s);
        QTest::newRow("missing entity") << u"entityId"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("payload not base64") << u"payload"_s << QJsonValue(u"***"_s);
        QTest::newRow("retry count fraction") << u"retryCount"_s << QJsonValue(1.5);
        QTest::newRow("created at as text") << u"createdAt"_s << QJsonValue(u"2024-01-01"_s);
        QTest::newRow("last error not text") << u"lastError"_s << QJsonValue(3);
    }

    void queuedOperation_rejectsMalformedRecords()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject object = sampleOperation().toJson();
        // An Undefined value in a row means that the key is to be taken out, which is how the
        // missing entity is made.
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        QVERIFY(!QueuedOperation::fromJson(object).ok());
    }
};

// The guiless main sets up a core application, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestApiCoding)
#include "tst_apicoding.moc"
