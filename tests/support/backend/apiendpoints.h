// The "/api" endpoints of the test backend: the invitation index, teams and the calendar, with the
// token rules every call shares. Seeding and switches for tests are here; data lives in BackendState.
#pragma once

#include "backendhttp.h"
#include "backendstate.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace tolvu::testsupport {

class TestBackend;

class ApiEndpoints final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiEndpoints)

public:
    // Where the consent page sends the browser back to.
    static constexpr const char *calendarRedirectUri = "tolvu://calendar/callback";

    explicit ApiEndpoints(TestBackend *backend);
    ~ApiEndpoints() override;

    BackendResponse handle(const BackendRequest &request);

    // Calendar. Events are seeded as camelCase records; replies are snake_case unless switched.
    void setCalendarConnected(const QString &userId, bool connected);
    bool isCalendarConnected(const QString &userId) const;
    // Returns the event's id (made when the record has none).
    QString addCalendarEvent(const QString &userId, const QJsonObject &event);
    QList<QJsonObject> calendarEvents(const QString &userId) const;
    void setCalendarSnakeCase(bool snakeCase) { m_snakeCase = snakeCase; }
    // The next consent page sends the browser back with error=access_denied.
    void denyNextConsent() { m_denyConsent = true; }

    // The invitation index as recorded (camelCase records), by invitation id.
    QJsonObject indexRecord(const QString &invitationId) const { return m_index.value(invitationId); }

    // The invitation index and the calendars as state-file records, and back (replacing what is held).
    void saveRecords(StateRecords &records) const;
    void loadRecords(const StateRecords &records);

private:
    struct Calendar
    {
        bool connected = false;
        double connectedAt = 0;
        QList<QJsonObject> events;
    };

    BackendResponse invitations(const BackendRequest &request, const QStringList &parts);
    BackendResponse recordInvitation(const BackendRequest &request);
    BackendResponse listInvitations(const BackendRequest &request);
    BackendResponse answerInvitation(const BackendRequest &request, const QString &id, bool accept);
    BackendResponse teams(const BackendRequest &request, const QStringList &parts);
    BackendResponse teamInvite(const BackendRequest &request, const QString &teamId);
    BackendResponse calendar(const BackendRequest &request, const QStringList &parts);
    BackendResponse consentPage(const BackendRequest &request);
    BackendResponse events(const BackendRequest &request, const QStringList &parts);
    BackendResponse calendarReply(int status, const QJsonObject &reply) const;

    QJsonObject teamJson(const QString &teamId, const QString &userId) const;
    QJsonObject pendingJson(const QString &invitationId) const;
    void violation(const BackendRequest &request, const QString &text);
    void requireJsonHeaders(const BackendRequest &request, bool accept);

    TestBackend *m_backend;
    BackendState *m_state;
    QHash<QString, Calendar> m_calendars;   // by user id
    QHash<QString, QString> m_consents;     // state -> user id
    QHash<QString, QString> m_authCodes;    // one-time code -> user id
    QHash<QString, QJsonObject> m_index;    // invitation id -> index record (and team invitations)
    bool m_snakeCase = true;
    bool m_denyConsent = false;
    quint64 m_counter = 0;
};

// The "/api" endpoints installed on the backend.
ApiEndpoints *apiEndpoints(TestBackend &backend);

} // namespace tolvu::testsupport
