/*
 * Keeps the stored team and member rows in line with the team API and publishes them as lists,
 * with a loading flag and an error. Operations go through request, which obtains a token, sends
 * one HTTP call and turns the reply into a body or an OrganizationError; sendEmpty wraps it where
 * the reply body is not read. The server answers first: a failed request leaves the rows as they
 * were, while success changes rows in the model context, saves them and reloads the published
 * lists. setModelContext has to come before any of this local work, which is not done without a
 * context.
 */
#include "organizationservice.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <core/log.h>
#include <core/uuid.h>
#include <net/httpcall.h>
#include <model/authmanagerinterface.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/teammember.h>

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

namespace tolvu::sharing {

namespace {

void orgLog(const QString &line)
{
    core::Log::write(line);
}

OrganizationError orgError(const QString &domain, int code, const QString &description)
{
    return OrganizationError{domain, code, description};
}

OrganizationError orgUrlError(OrganizationError::URLCode code)
{
    // There is no default branch: unknown leaves the switch and shares the last return with any
    // value outside the enumerators, so the function has a result on every path.
    switch (code) {
    case OrganizationError::badURL:
        return orgError(OrganizationError::urlDomain, code, QStringLiteral("unsupported URL"));
    case OrganizationError::badServerResponse:
        return orgError(OrganizationError::urlDomain, code, QStringLiteral("bad server response"));
    case OrganizationError::dataLengthExceedsMaximum:
        return orgError(OrganizationError::urlDomain, code, QStringLiteral("resource exceeds maximum size"));
    case OrganizationError::unknown:
        break;
    }
    return orgError(OrganizationError::urlDomain, code, QStringLiteral("unknown error"));
}

// Decoding failures share one domain and one code, so the text is what tells them apart.
OrganizationError orgDecodingError(const QString &text)
{
    return orgError(OrganizationError::decodingDomain, 4864, text);
}

// Role text of a member row made here: stored as received, so an unknown role gives no rights.
QString orgStoredRole(const QString &received)
{
    return received;
}

// Fallback address for a membership row when the server's member list lacks the signed-in user;
// none without an auth manager.
std::optional<QString> orgSignedInEmail(model::AuthManagerInterface *auth)
{
    return auth ? auth->currentUserEmail() : std::nullopt;
}

} // namespace

// One-line form for the log. Code 0 with the description abc ends in: Code=0 "abc". Quotes inside
// the description are not escaped.
QString OrganizationError::text() const
{
    return u"Error Domain=" + domain + u" Code=" + QString::number(code) + u" \"" + description + u'"';
}

namespace {

// A team reply as the call's result: the body of a status below 400, or the error.
OrganizationResult<QByteArray> orgResult(const net::HttpReply &reply)
{
    // Tested first, so an oversized reply is reported as such even when it also has no status or
    // counts as a failed transport.
    if (reply.tooLarge)
        return orgUrlError(OrganizationError::dataLengthExceedsMaximum);
    if (!reply.status || reply.transportFailed()) {
        // There is no network error to quote here, so the general bad-response error stands in;
        // otherwise the network error's own number and text are passed on.
        if (reply.error == QNetworkReply::NoError)
            return orgUrlError(OrganizationError::badServerResponse);
        return orgError(OrganizationError::networkDomain, int(reply.error), reply.errorText);
    }
    const int code = *reply.status;
    // Status 399 still yields the body; from 400 on, the body becomes the text of the error.
    if (code < 400)
        return reply.body;
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held back for more input. The bytes are decoded when the result is assigned to the QString,
    // so hasError has to be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(reply.body);
    if (utf8.hasError())
        text = QStringLiteral("Unknown error");
    return orgError(OrganizationError::serviceDomain, code, text);
}

// Answers are given through the call's finish, so failures found before anything is sent end the
// call the same way as a reply. The lambda copies done and result, because both references may end
// with the caller's frame.
void orgAnswer(net::HttpCall *call, const OrganizationService::DataCallback &done,
               const OrganizationResult<QByteArray> &result)
{
    call->finish([done, result] { done(result); });
}

} // namespace

OrganizationService::OrganizationService(model::AuthManagerInterface *authManager, account::TokenSource *tokens,
                                         QObject *parent, core::Scheduler *scheduler)
    : QObject(parent), m_authManager(authManager), m_tokens(tokens), m_scheduler(scheduler),
      m_session(new QNetworkAccessManager(this)), m_baseUrl(account::apiBaseUrl())
{
}

OrganizationService::~OrganizationService() = default;

void OrganizationService::setModelContext(model::ModelContext *context)
{
    m_modelContext = context;
}

// Root of the paths for one team; the member, invite and leave paths append to it. The id is
// written in lower case, unlike the upper-case ids of the access room's messages.
QString OrganizationService::teamPath(const QUuid &teamId)
{
    return u"/organizations/" + core::uuidTextLower(teamId);
}

// The user id is free text, so it is encoded as one path segment: a/b becomes a%2Fb and cannot add
// a level to the path.
QString OrganizationService::memberPath(const QUuid &teamId, const QString &userId)
{
    return teamPath(teamId) + u"/members/" + QString::fromLatin1(QUrl::toPercentEncoding(userId));
}

// --- Observed fields ---

void OrganizationService::setOrganizations(const QList<model::Organization *> &list)
{
    if (list == m_organizations)
        return;
    m_organizations = list;
    emit organizationsChanged();
}

void OrganizationService::setCurrentOrgMembers(const QList<model::TeamMember *> &list)
{
    if (list == m_currentOrgMembers)
        return;
    m_currentOrgMembers = list;
    emit currentOrgMembersChanged();
}

void OrganizationService::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void OrganizationService::setError(const std::optional<QString> &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

// --- Local rows ---

void OrganizationService::loadLocalOrganizations()
{
    if (!m_modelContext)
        return;
    // Orders names as people expect: numeric mode puts "Team 2" before "Team 10", and upper and
    // lower case sort together.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const auto rows = m_modelContext->fetch<model::Organization>(
        {}, [&collator](const model::Organization *a, const model::Organization *b) {
            return collator.compare(a->name(), b->name()) < 0;
        });
    // The list published earlier stays in place when the fetch fails.
    if (!rows) {
        orgLog(u"❌ [OrganizationService] Failed to load local orgs: " + rows.error());
        return;
    }
    setOrganizations(*rows);
}

void OrganizationService::loadMembers(const QUuid &teamId)
{
    if (!m_modelContext)
        return;
    const auto rows = m_modelContext->fetch<model::TeamMember>(
        [&teamId](const model::TeamMember *m) { return m->organizationId() == teamId; },
        [](const model::TeamMember *a, const model::TeamMember *b) { return a->joinedAt() < b->joinedAt(); });
    if (!rows) {
        orgLog(u"❌ [OrganizationService] Failed to load members: " + rows.error());
        return;
    }
    // Set once the fetch has succeeded, so after a failure the previous team's id still goes with
    // the previous team's rows. dropTeamLocally compares against this id to decide whether the
    // published list must be cleared.
    m_currentOrgId = teamId;
    // The rows may be the same objects with new values (a changed role): announce them either way.
    m_currentOrgMembers = *rows;
    emit currentOrgMembersChanged();
}

// Called after team or membership rows change, because the documents a user sees and may edit
// depend on them. Does nothing without a document store.
void OrganizationService::refreshDocuments()
{
    if (m_documentStore)
        m_documentStore->refresh();
}

// --- The request ---

void OrganizationService::request(const QString &path, const QByteArray &method,
                                  const std::optional<QJsonObject> &body, QObject *context, DataCallback done)
{
    // Created ahead of the checks so that a bad address or a missing token source can be answered
    // through it as well.
    auto *call = new net::HttpCall(this, context, net::HttpCall::Limits{timeoutMs, maxReplyBytes}, m_scheduler);
    const QUrl url(m_baseUrl + path, QUrl::StrictMode);
    if (m_baseUrl.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) {
        orgAnswer(call, done, orgUrlError(OrganizationError::badURL));
        return;
    }
    QNetworkRequest request(url);
    // Redirects are not followed, so the bearer token is not sent on to an address named by a
    // reply; a 3xx status reaches orgResult as it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    if (!m_tokens) {
        orgAnswer(call, done,
                  orgError(OrganizationError::authDomain, 0, QStringLiteral("Failed to get auth token: not signed in")));
        return;
    }
    // The network manager is a child of this service and can be deleted while the token is
    // awaited. The lambda therefore holds a guarded pointer and does not capture this. It is
    // mutable because the Authorization header is added to its own copy of the request.
    QPointer<QNetworkAccessManager> session = m_session;
    m_tokens->getToken(call, [call, session, request, method, bytes, done](const account::TokenResult &token) mutable {
        if (const auto *failure = std::get_if<account::AuthError>(&token)) {
            orgAnswer(call, done, orgError(OrganizationError::authDomain, 0, failure->description()));
            return;
        }
        if (!session)
            return;
        request.setRawHeader("Authorization", "Bearer " + std::get<QString>(token).toUtf8());
        call->send(session, request, method, bytes,
                   [call, done](const net::HttpReply &reply) { orgAnswer(call, done, orgResult(reply)); });
    });
}

// Runs request for operations whose reply body is not read, so any status below 400 is a success.
// onSuccess updates the local rows first and done follows with no error, which lets the caller's
// done find the new state. After a failure onSuccess is skipped and done gets the error. done may
// be empty; onSuccess must be callable, as it is invoked without a check.
void OrganizationService::sendEmpty(const QString &path, const QByteArray &method,
                                    const std::optional<QJsonObject> &body, QObject *context, StatusCallback done,
                                    std::function<void()> onSuccess)
{
    request(path, method, body, context,
            [this, done = std::move(done), onSuccess = std::move(onSuccess)](const OrganizationResult<QByteArray> &r) {
                if (const auto *failure = std::get_if<OrganizationError>(&r)) {
                    if (done)
                        done(*failure);
                    return;
                }
                Q_UNUSED(this)
                onSuccess();
                if (done)
                    done(std::nullopt);
            });
}

// --- Team operations ---

void OrganizationService::insertMembers(const QUuid &teamId, const QList<APIMember> &members)
{
    // Adds rows without looking for existing ones and without saving; both are left to the caller,
    // as is making sure that m_modelContext is set.
    for (const APIMember &entry : members) {
        auto *row = new model::TeamMember(teamId, entry.userId, entry.email, entry.displayName, model::TeamRole::member);
        // The constructor takes an enum value, so member merely fills the place until the received
        // text replaces it.
        row->setRole(orgStoredRole(entry.role));
        // An id that does not parse is replaced by a fresh one, so the row is kept and still has
        // an id of its own.
        row->setId(core::parseUuid(entry.id).value_or(core::newUuid()));
        row->setJoinedAt(dateFromMilliseconds(entry.joinedAt));
        m_modelContext->insert(row);
    }
}

// Leaves one row for the signed-in user in the team, carrying myRole: an existing row is updated,
// further ones are removed, and a missing one is built from the user's entry in members where
// there is one. Nothing happens without a signed-in user or a context, or when the fetch fails.
// The caller saves.
void OrganizationService::upsertOwnMembership(const QUuid &teamId, const QString &myRole,
                                              const std::optional<QList<APIMember>> &members)
{
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    if (!userId || !m_modelContext)
        return;
    std::optional<APIMember> listed;
    if (members) {
        for (const APIMember &member : *members) {
            if (member.userId == *userId) {
                listed = member;
                break;
            }
        }
    }
    const auto rows = m_modelContext->fetch<model::TeamMember>([&](const model::TeamMember *m) {
        return m->organizationId() == teamId && m->userId() == *userId;
    });
    if (!rows)
        return;
    if (!rows->isEmpty()) {
        model::TeamMember *row = rows->first();
        if (row->role() != myRole)
            row->setRole(myRole);
        // Starts at 1 to keep the row updated above: of three rows, the second and third go.
        for (qsizetype i = 1; i < rows->size(); ++i)
            m_modelContext->remove(rows->at(i));
        return;
    }
    // Without an entry in members the row is pieced together locally: the auth manager's address
    // or empty text, no display name, a new id and the present time in UTC.
    const QString email = listed ? listed->email : orgSignedInEmail(m_authManager).value_or(QString());
    auto *row = new model::TeamMember(teamId, *userId, email, listed ? listed->displayName : std::nullopt,
                                      model::TeamRole::member);
    row->setRole(myRole);
    row->setId(listed ? core::parseUuid(listed->id).value_or(core::newUuid()) : core::newUuid());
    row->setJoinedAt(listed ? dateFromMilliseconds(listed->joinedAt) : QDateTime::currentDateTimeUtc());
    m_modelContext->insert(row);
}

// Once the request has succeeded the team exists on the server, and the steps after it mirror the
// team locally. An error from decoding, from the id or from the store therefore does not mean that
// no team was created. done is called without a check and must not be empty.
void OrganizationService::createOrganization(const QString &name, QObject *context,
                                             std::function<void(const OrganizationResult<model::Organization *> &)> done)
{
    request(QStringLiteral("/organizations"), "POST", QJsonObject{{QStringLiteral("name"), name}}, context,
            [this, done = std::move(done)](const OrganizationResult<QByteArray> &reply) {
                if (const auto *failure = std::get_if<OrganizationError>(&reply)) {
                    done(*failure);
                    return;
                }
                const core::Result<APIOrganization> decoded = decodeOrganization(std::get<QByteArray>(reply));
                if (!decoded) {
                    done(orgDecodingError(decoded.error()));
                    return;
                }
                if (!m_modelContext) {
                    done(orgUrlError(OrganizationError::unknown));
                    return;
                }
                // Checked before any row is made, so an unusable id leaves the store unchanged.
                const std::optional<QUuid> id = core::parseUuid(decoded->id);
                if (!id) {
                    orgLog(u"⚠️ [OrganizationService] Skipping team with an invalid id: " + decoded->id);
                    done(orgDecodingError(QStringLiteral("The team's id is not a UUID")));
                    return;
                }
                auto *org = new model::Organization(decoded->name, decoded->ownerId);
                org->setId(*id);
                org->setCreatedAt(dateFromMilliseconds(decoded->createdAt));
                m_modelContext->insert(org);
                if (decoded->members)
                    insertMembers(*id, *decoded->members);
                if (decoded->myRole)
                    upsertOwnMembership(*id, *decoded->myRole, decoded->members);
                // A single save covers the team, its members and the user's own membership. The
                // list is reloaded and the row handed to done after it succeeds.
                if (const core::Status saved = m_modelContext->save(); !saved) {
                    done(orgError(OrganizationError::storeDomain, 0, saved.error()));
                    return;
                }
                loadLocalOrganizations();
                refreshDocuments();
                done(org);
            });
}

// Shared ending of fetchOrganizations. The error is published before the loading flag drops, so
// whoever reacts to isLoadingChanged already finds it. done comes last and carries no result; the
// outcome is in the published error.
void OrganizationService::finishFetch(const std::optional<OrganizationError> &failure,
                                      const std::function<void()> &done)
{
    if (failure) {
        setError(failure->localizedDescription());
        orgLog(u"❌ [OrganizationService] Failed to fetch organizations: " + failure->text());
    }
    setIsLoading(false);
    if (done)
        done();
}

void OrganizationService::fetchOrganizations(std::function<void()> done)
{
    setIsLoading(true);
    setError(std::nullopt);
    request(QStringLiteral("/organizations"), "GET", std::nullopt, this,
            [this, done = std::move(done)](const OrganizationResult<QByteArray> &reply) {
                if (const auto *failure = std::get_if<OrganizationError>(&reply)) {
                    finishFetch(*failure, done);
                    return;
                }
                const core::Result<QList<APIOrganization>> decoded = decodeOrganizationList(std::get<QByteArray>(reply));
                if (!decoded) {
                    finishFetch(orgDecodingError(decoded.error()), done);
                    return;
                }
                // Having no context is not treated as an error: loading ends normally, but
                // organizationsFetched is not emitted because nothing was stored.
                if (!m_modelContext) {
                    finishFetch(std::nullopt, done);
                    return;
                }
                // A failure here, including a failed save, leaves the published list as it was. On
                // success organizationsFetched follows finishFetch, so its receivers see loading
                // already off and the new list in place.
                std::optional<OrganizationError> failure = applyOrganizationList(*decoded);
                if (!failure) {
                    loadLocalOrganizations();
                    refreshDocuments();
                }
                finishFetch(failure, done);
                if (!failure)
                    emit organizationsFetched();
            });
}

// Makes the stored teams match the server's list by id. With teams 1 and 2 stored and 2 and 3
// listed, 2 is updated, 3 is inserted, and 1 is removed and announced if the user was a member of
// it. An empty list removes all teams and memberships, so this must not be called with a list that
// merely failed to load. The caller has to make sure that m_modelContext is set.
std::optional<OrganizationError> OrganizationService::applyOrganizationList(const QList<APIOrganization> &teams)
{
    const auto local = m_modelContext->fetch<model::Organization>();
    if (!local)
        return orgError(OrganizationError::storeDomain, 0, local.error());
    // With duplicate ids the first row is kept and updated.
    QHash<QUuid, model::Organization *> byId;
    QList<model::Organization *> duplicates;
    for (model::Organization *row : *local) {
        if (byId.contains(row->id()))
            duplicates.append(row);
        else
            byId.insert(row->id(), row);
    }
    QSet<QUuid> listed;
    for (const APIOrganization &team : teams) {
        const std::optional<QUuid> id = core::parseUuid(team.id);
        if (!id) {
            orgLog(u"⚠️ [OrganizationService] Skipping team with an invalid id: " + team.id);
            continue;
        }
        // byId is not extended with the rows inserted below, so a repeated id would create a
        // second row. The first entry for an id counts.
        if (listed.contains(*id))
            continue;
        listed.insert(*id);
        if (model::Organization *row = byId.value(*id)) {
            // Name and owner are written just when they differ, which leaves an unchanged row
            // untouched.
            if (row->name() != team.name)
                row->setName(team.name);
            if (row->ownerId() != team.ownerId)
                row->setOwnerId(team.ownerId);
        } else {
            auto *org = new model::Organization(team.name, team.ownerId);
            org->setId(*id);
            org->setCreatedAt(dateFromMilliseconds(team.createdAt));
            m_modelContext->insert(org);
        }
        // Without a role in the reply the user's stored membership stays as it is.
        if (team.myRole)
            upsertOwnMembership(*id, *team.myRole, team.members);
    }
    for (model::Organization *row : std::as_const(duplicates))
        m_modelContext->remove(row);
    // Teams the signed-in user was in that the list no longer names: the user left them elsewhere.
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    // Ids and names are copied here because the rows are removed below, while the signal waits
    // until the save has succeeded.
    QList<std::pair<QUuid, QString>> left;
    for (model::Organization *row : *local) {
        // Surplus rows removed above are still in the fetched list; skipping them keeps a team
        // from being announced twice.
        if (row->isRemoved() || listed.contains(row->id()))
            continue;
        // Has to be counted before the memberships are removed further down. With nobody signed in
        // the condition matches no row, so the team is still removed but not announced as left.
        const auto mine = m_modelContext->count<model::TeamMember>([&](const model::TeamMember *m) {
            return userId && m->organizationId() == row->id() && m->userId() == *userId;
        });
        if (mine && *mine > 0)
            left.append({row->id(), row->name()});
        m_modelContext->remove(row);
    }
    // Memberships of teams no longer listed go too, so their documents and edit rights go with them.
    if (const auto members = m_modelContext->fetch<model::TeamMember>(
            [&listed](const model::TeamMember *m) { return !listed.contains(m->organizationId()); })) {
        for (model::TeamMember *member : *members)
            m_modelContext->remove(member);
    } else {
        return orgError(OrganizationError::storeDomain, 0, members.error());
    }
    if (const core::Status saved = m_modelContext->save(); !saved)
        return orgError(OrganizationError::storeDomain, 0, saved.error());
    for (const auto &[teamId, name] : std::as_const(left))
        emit teamLeft(teamId, name);
    return std::nullopt;
}

// Brings one team's stored members in line with the server's list, matching on the member record's
// id rather than the user id. Failures go to the log and leave the published error alone; done
// runs after failure and success alike and does not say which it was.
void OrganizationService::fetchOrganizationDetails(const QUuid &teamId, std::function<void()> done)
{
    const auto fail = [done](const QString &text) {
        orgLog(u"❌ [OrganizationService] Failed to fetch org details: " + text);
        if (done)
            done();
    };
    request(teamPath(teamId), "GET", std::nullopt, this,
            [this, teamId, done, fail](const OrganizationResult<QByteArray> &reply) {
                if (const auto *failure = std::get_if<OrganizationError>(&reply)) {
                    fail(failure->text());
                    return;
                }
                const core::Result<OrgDetail> decoded = decodeOrgDetail(std::get<QByteArray>(reply));
                if (!decoded) {
                    fail(orgDecodingError(decoded.error()).text());
                    return;
                }
                if (!m_modelContext) {
                    if (done)
                        done();
                    return;
                }
                const auto local = m_modelContext->fetch<model::TeamMember>(
                    [&teamId](const model::TeamMember *m) { return m->organizationId() == teamId; });
                if (!local) {
                    fail(local.error());
                    return;
                }
                QHash<QUuid, model::TeamMember *> byId;
                QList<model::TeamMember *> duplicates;
                for (model::TeamMember *row : *local) {
                    if (byId.contains(row->id()))
                        duplicates.append(row);
                    else
                        byId.insert(row->id(), row);
                }
                QSet<QUuid> listed;
                for (const APIMember &member : decoded->members) {
                    const std::optional<QUuid> parsed = core::parseUuid(member.id);
                    // An id that does not parse gets a fresh one, which matches no row, so the
                    // member is inserted as new. It is not put into listed, yet the row survives
                    // this pass because the removal below walks the rows fetched before the
                    // insert.
                    const QUuid id = parsed.value_or(core::newUuid());
                    if (parsed)
                        listed.insert(id);
                    if (model::TeamMember *row = byId.value(id)) {
                        // The user id and the joining time of an existing row are left as first
                        // stored.
                        row->setEmail(member.email);
                        row->setDisplayName(member.displayName);
                        row->setRole(member.role);
                    } else {
                        // insertMembers parses the id again and would make up another for an
                        // invalid text, so the id settled above is passed on as text.
                        APIMember copy = member;
                        copy.id = core::uuidText(id);
                        insertMembers(teamId, {copy});
                    }
                }
                for (model::TeamMember *row : std::as_const(duplicates))
                    m_modelContext->remove(row);
                // Goes over the rows fetched at the start, so members inserted in this pass are
                // not considered. Duplicates already removed are skipped.
                for (model::TeamMember *row : *local) {
                    if (!row->isRemoved() && !listed.contains(row->id()))
                        m_modelContext->remove(row);
                }
                if (const core::Status saved = m_modelContext->save(); !saved) {
                    fail(saved.error());
                    return;
                }
                // Also makes this team the current one and announces its members even when the row
                // objects are the same as before.
                loadMembers(teamId);
                refreshDocuments();
                if (done)
                    done();
            });
}

// Inviting changes no stored row, so the success step is empty; it still has to be given because
// sendEmpty calls it without a check.
void OrganizationService::inviteMember(const QUuid &teamId, const QString &email, model::TeamRole role,
                                       QObject *context, StatusCallback done)
{
    sendEmpty(teamPath(teamId) + u"/invite", "POST",
              QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("role"), model::rawValue(role)}}, context,
              std::move(done), [] {});
}

// The row goes after the server has accepted the removal. If none is stored for this user, the
// published list is left alone; otherwise the reload makes teamId the current team.
void OrganizationService::removeMember(const QUuid &teamId, const QString &userId, QObject *context,
                                       StatusCallback done)
{
    sendEmpty(memberPath(teamId, userId), "DELETE", std::nullopt, context, std::move(done), [this, teamId, userId] {
        if (!m_modelContext)
            return;
        const auto rows = m_modelContext->fetch<model::TeamMember>([&](const model::TeamMember *m) {
            return m->organizationId() == teamId && m->userId() == userId;
        });
        if (!rows || rows->isEmpty())
            return;
        m_modelContext->remove(rows->first());
        (void)m_modelContext->save();
        loadMembers(teamId);
    });
}

void OrganizationService::updateMemberRole(const QUuid &teamId, const QString &userId, model::TeamRole role,
                                           QObject *context, StatusCallback done)
{
    sendEmpty(memberPath(teamId, userId) + u"/role", "PUT", QJsonObject{{QStringLiteral("role"), model::rawValue(role)}},
              context, std::move(done), [this, teamId, userId, role] {
                  if (!m_modelContext)
                      return;
                  const auto rows = m_modelContext->fetch<model::TeamMember>([&](const model::TeamMember *m) {
                      return m->organizationId() == teamId && m->userId() == userId;
                  });
                  if (!rows || rows->isEmpty())
                      return;
                  // Stores the same text that was sent to the server, so the row agrees with it
                  // without another fetch. The row object stays the same, which is why the reload
                  // goes through loadMembers: it announces the list regardless.
                  rows->first()->setRole(model::rawValue(role));
                  (void)m_modelContext->save();
                  loadMembers(teamId);
              });
}

// Removes the team's row and its memberships, saves, and reloads what is published. No request is
// sent; leaving and deleting call this after the server has agreed. With keepOtherMembers set, the
// published member list is cleared just when it belongs to this team, otherwise whichever team it
// shows.
void OrganizationService::dropTeamLocally(const QUuid &teamId, bool keepOtherMembers)
{
    if (!m_modelContext)
        return;
    // Set when a membership or the team's own row was found. A repeated call for a team already
    // gone finds neither and emits no second teamLeft.
    bool wasKnown = false;
    if (const auto members = m_modelContext->fetch<model::TeamMember>(
            [&teamId](const model::TeamMember *m) { return m->organizationId() == teamId; })) {
        wasKnown = !members->isEmpty();
        for (model::TeamMember *member : *members)
            m_modelContext->remove(member);
    }
    QString name;
    if (const auto rows = m_modelContext->fetch<model::Organization>(
            [&teamId](const model::Organization *o) { return o->id() == teamId; });
        rows && !rows->isEmpty()) {
        wasKnown = true;
        // Copied before the row is removed, as teamLeft needs it at the end. It stays empty when
        // memberships were stored without a team row.
        name = rows->first()->name();
        m_modelContext->remove(rows->first());
    }
    (void)m_modelContext->save();
    loadLocalOrganizations();
    // While team 1's members are shown, forgetting team 2 keeps them and forgetting team 1 clears
    // them.
    if (!keepOtherMembers || m_currentOrgId == teamId)
        setCurrentOrgMembers({});
    refreshDocuments();
    if (wasKnown)
        emit teamLeft(teamId, name);
}

// Purely local, unlike leaving and deleting, and it spares the member list of another team.
void OrganizationService::forgetTeam(const QUuid &teamId)
{
    dropTeamLocally(teamId, true);
}

// The local rows are dropped after the server has accepted; if it refuses, the team stays and done
// gets the error.
void OrganizationService::leaveOrganization(const QUuid &teamId, QObject *context, StatusCallback done)
{
    sendEmpty(teamPath(teamId) + u"/leave", "POST", std::nullopt, context, std::move(done),
              [this, teamId] { dropTeamLocally(teamId); });
}

// Ends in the same local cleanup as leaving, so receivers of teamLeft cannot tell the two apart by
// the signal.
void OrganizationService::deleteOrganization(const QUuid &teamId, QObject *context, StatusCallback done)
{
    sendEmpty(teamPath(teamId), "DELETE", std::nullopt, context, std::move(done),
              [this, teamId] { dropTeamLocally(teamId); });
}

// Answers from the stored rows without a request, so it reflects the last state written locally.
// No signed-in user, no context, a failed fetch and a missing row all give none. Rows keep the
// role text as received, so it is mapped to the enum here, when read.
std::optional<model::TeamRole> OrganizationService::currentUserRole(const QUuid &teamId) const
{
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    if (!userId || !m_modelContext)
        return std::nullopt;
    const auto rows = m_modelContext->fetch<model::TeamMember>([&](const model::TeamMember *m) {
        return m->organizationId() == teamId && m->userId() == *userId;
    });
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return model::teamRoleFromRaw(rows->first()->role());
}

} // namespace tolvu::sharing
