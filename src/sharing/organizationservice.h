// The team service: the signed-in user's teams and the members of the team being looked at, kept in the
// local Organization and TeamMember rows and changed over the backend's "/organizations" endpoints.
#pragma once

#include "teamrecords.h"

#include <core/scheduler.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organizationserviceinterface.h>
#include <model/roles.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace tolvu::account {
class TokenSource;
}
namespace tolvu::model {
class AuthManagerInterface;
class Organization;
class TeamMember;
} // namespace tolvu::model

namespace tolvu::sharing {

// A failed team call: the domain says where it came from; the description is the text shown.
struct OrganizationError
{
    // The backend answered with a status of 400 or more: code is the status, the description the body.
    static inline const QString serviceDomain = QStringLiteral("OrganizationService");
    // The URL could not be formed, the reply was not HTTP, too large, or the store was missing.
    static inline const QString urlDomain = QStringLiteral("URLError");
    static inline const QString authDomain = QStringLiteral("AuthError");
    static inline const QString networkDomain = QStringLiteral("NetworkError");
    static inline const QString decodingDomain = QStringLiteral("DecodingError");
    static inline const QString storeDomain = QStringLiteral("StoreError");

    enum URLCode { badURL = -1000, badServerResponse = -1011, unknown = -1, dataLengthExceedsMaximum = -1103 };

    QString domain;
    int code = 0;
    QString description;

    QString localizedDescription() const { return description; }
    // domain, code and description, as a log line shows an error value.
    QString text() const;
};

template <typename T>
using OrganizationResult = std::variant<T, OrganizationError>;
// Success, or the error.
using OrganizationStatus = std::optional<OrganizationError>;

class OrganizationService final : public QObject, public model::OrganizationServiceInterface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrganizationService)

public:
    static constexpr qint64 timeoutMs = 60'000;
    // Larger replies fail; a team list of this size is far beyond any real one.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    // The manager must outlive the service; the token source (often the same object) gives a token per
    // call. The base URL is read from the configured API host now.
    OrganizationService(model::AuthManagerInterface *authManager, account::TokenSource *tokens,
                        QObject *parent = nullptr, core::Scheduler *scheduler = nullptr);
    ~OrganizationService() override;

    const QString &baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }

    void setModelContext(model::ModelContext *context);
    model::ModelContext *modelContext() const { return m_modelContext; }
    // Refreshed after the team list changes what the user may see.
    void setDocumentStore(model::DocumentStore *store) { m_documentStore = store; }

    // model::OrganizationServiceInterface
    QList<model::Organization *> organizations() const override { return m_organizations; }
    void fetchOrganizations(std::function<void()> done) override;

    QList<model::TeamMember *> currentOrgMembers() const { return m_currentOrgMembers; }
    // The team whose members currentOrgMembers holds; none before the first load.
    std::optional<QUuid> currentOrgId() const { return m_currentOrgId; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }

    void loadLocalOrganizations();
    void loadMembers(const QUuid &teamId);

    using DataCallback = std::function<void(const OrganizationResult<QByteArray> &)>;
    using StatusCallback = std::function<void(const OrganizationStatus &)>;

    // One authorised JSON call on base URL + path; answers later on the main thread, not at all once
    // context is destroyed.
    void request(const QString &path, const QByteArray &method, const std::optional<QJsonObject> &body,
                 QObject *context, DataCallback done);

    void createOrganization(const QString &name, QObject *context,
                            std::function<void(const OrganizationResult<model::Organization *> &)> done);
    void fetchOrganizations() { fetchOrganizations([] {}); }
    void fetchOrganizationDetails(const QUuid &teamId, std::function<void()> done = {});
    void inviteMember(const QUuid &teamId, const QString &email, model::TeamRole role, QObject *context,
                      StatusCallback done);
    void removeMember(const QUuid &teamId, const QString &userId, QObject *context, StatusCallback done);
    void updateMemberRole(const QUuid &teamId, const QString &userId, model::TeamRole role, QObject *context,
                          StatusCallback done);
    void leaveOrganization(const QUuid &teamId, QObject *context, StatusCallback done);
    void deleteOrganization(const QUuid &teamId, QObject *context, StatusCallback done);
    // The signed-in user is no longer in the team (the registry said so): its rows go, and with its
    // memberships the team's documents and workspaces leave the user's view.
    void forgetTeam(const QUuid &teamId);

    std::optional<model::TeamRole> currentUserRole(const QUuid &teamId) const;

    model::AuthManagerInterface *authManager() const { return m_authManager; }

    // "/organizations/<lower-case id>", and a member's path with the user id percent-encoded.
    static QString teamPath(const QUuid &teamId);
    static QString memberPath(const QUuid &teamId, const QString &userId);

signals:
    void organizationsChanged();
    // A fetch of the team list from the server was stored: organizations() is the server's list.
    void organizationsFetched();
    void currentOrgMembersChanged();
    // The signed-in user is no longer in the team (left, removed, the team deleted; learnt here or from
    // the registry): its local rows are gone. name is the team's as it was kept here.
    void teamLeft(const QUuid &teamId, const QString &name);
    void isLoadingChanged();
    void errorChanged();

private:
    void setOrganizations(const QList<model::Organization *> &list);
    void setCurrentOrgMembers(const QList<model::TeamMember *> &list);
    void setIsLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void finishFetch(const std::optional<OrganizationError> &failure, const std::function<void()> &done);
    std::optional<OrganizationError> applyOrganizationList(const QList<APIOrganization> &teams);
    // The signed-in user's own membership row of a team, made or updated from the reply.
    void upsertOwnMembership(const QUuid &teamId, const QString &myRole, const std::optional<QList<APIMember>> &members);
    void insertMembers(const QUuid &teamId, const QList<APIMember> &members);
    void dropTeamLocally(const QUuid &teamId, bool keepOtherMembers = false);
    void refreshDocuments();
    void sendEmpty(const QString &path, const QByteArray &method, const std::optional<QJsonObject> &body,
                   QObject *context, StatusCallback done, std::function<void()> onSuccess);

    model::AuthManagerInterface *m_authManager;
    account::TokenSource *m_tokens;
    core::Scheduler *m_scheduler;
    QNetworkAccessManager *m_session;
    QString m_baseUrl;
    QPointer<model::ModelContext> m_modelContext;
    QPointer<model::DocumentStore> m_documentStore;
    QList<model::Organization *> m_organizations;
    QList<model::TeamMember *> m_currentOrgMembers;
    std::optional<QUuid> m_currentOrgId;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace tolvu::sharing
