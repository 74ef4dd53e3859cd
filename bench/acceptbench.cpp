/*
 * Times SharingService from the call of acceptInvitation to its callback, with a server on the
 * loopback address in place of the real one. Client and server run on the caller's thread, so a
 * nested event loop drives both and the measured span holds the whole round trip. Before a run, a
 * preparing step takes the last accepted workspace out of the library, makes a new workspace id
 * and puts it into both the server's reply and the invitation. One failed run turns the whole
 * measurement into a message instead of a table row.
 */
#include "acceptbench.h"

#include "benchtable.h"
#include "librarygenerator.h"

#include <account/tokensource.h>
#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/workspace.h>
#include <sharing/sharingservice.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace tolvu::bench {

namespace {

// The signed-in user, the store's current user and the grantee in the replies all share this id,
// so the accepted grants belong to the user whose store is refreshed.
const QString kAcceptUser = QStringLiteral("bench-user");
const QString kAcceptInviter = QStringLiteral("bench-inviter");

// Serves as both the auth manager and the token source of the service. getToken calls back before
// it returns, so fetching a token adds no turn of the event loop to the measured time.
class AcceptBenchAuth final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    std::optional<QString> currentUserId() const override { return kAcceptUser; }
    void getToken(QObject *, TokenCallback done) override { done(QStringLiteral("bench-token")); }
};

// Answers every request, once its head has arrived, with 200 and the body of the moment.
class AcceptBenchServer final : public QTcpServer
{
public:
    // Read when a request's head is complete, not when the connection opens, so it must be set
    // before the invitation is accepted.
    QByteArray body;

protected:
    // Takes the raw descriptor itself, so nothing goes through nextPendingConnection. The socket
    // is a child of the server and deletes itself once disconnected, which keeps sockets from
    // piling up over the runs.
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A head may come in several reads. The bytes are gathered per socket until the blank
            // line that ends the head; a read that stops in the middle of a header line gets no
            // answer yet.
            m_heads[socket] += socket->readAll();
            if (!m_heads[socket].contains("\r\n\r\n"))
                return;
            // Forgotten before the answer: bytes that arrive later start from an empty buffer and
            // cannot match the same head a second time.
            m_heads.remove(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the written bytes have gone out, so the reply is not cut short.
            socket->disconnectFromHost();
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// Each call makes a new grant id. Children pass the workspace as inheritedFrom; the workspace's
// own grant passes nothing and then lacks that key altogether.
QJsonObject acceptBenchGrant(const QString &resourceId, const QString &resourceType,
                             const std::optional<QString> &inheritedFrom)
{
    QJsonObject grant{{QStringLiteral("id"), core::uuidText(core::newUuid())},
                      {QStringLiteral("resourceId"), resourceId},
                      {QStringLiteral("resourceType"), resourceType},
                      {QStringLiteral("grantedToId"), kAcceptUser},
                      {QStringLiteral("grantedToType"), QStringLiteral("user")},
                      {QStringLiteral("role"), QStringLiteral("editor")},
                      {QStringLiteral("grantedBy"), kAcceptInviter},
                      {QStringLiteral("grantedAt"), 1.7e12}};
    if (inheritedFrom)
        grant.insert(QStringLiteral("inheritedFromWorkspaceId"), *inheritedFrom);
    return grant;
}

// A reply naming the workspace's grant, its children and a grant for each child.
QByteArray acceptBenchReply(const QString &workspaceId, int childCount)
{
    QJsonObject children;
    QJsonArray childGrants;
    for (int i = 0; i < childCount; ++i) {
        const QString id = core::uuidText(core::newUuid());
        // The id is the key, the child's own id and the resourceId of its grant, and the three
        // must agree for a grant to find its page. With 1,000 children the reply holds 1,000
        // entries here and 1,001 grants, the workspace's own included.
        children.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("title"), QStringLiteral("Shared page %1").arg(i)}});
        childGrants.append(acceptBenchGrant(id, QStringLiteral("document"), workspaceId));
    }
    const QJsonObject reply{{QStringLiteral("success"), true},
                            {QStringLiteral("resourceType"), QStringLiteral("workspace")},
                            {QStringLiteral("grant"), acceptBenchGrant(workspaceId, QStringLiteral("workspace"), {})},
                            {QStringLiteral("children"), children},
                            {QStringLiteral("childGrants"), childGrants}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace

void benchmarkAcceptWorkspace(int documentCount, int childCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    model::ModelContext context;
    // The document count in the name keeps the stores of different sizes apart in the shared
    // folder.
    if (!context.open(folder.filePath(QStringLiteral("accept-%1.store").arg(documentCount))))
        return;
    generateLibrary(context, {documentCount, 10, 60, 20});

    AcceptBenchServer server;
    // No port is given, so the system picks a free one. This has to come before setBaseUrl, which
    // reads it.
    if (!server.listen(QHostAddress::LocalHost))
        return;
    AcceptBenchAuth auth;
    lifecycle::DocumentManager manager;
    manager.setModelContext(&context);
    model::DocumentStore store;
    store.setModelContext(&context);
    store.setCurrentUserId(kAcceptUser);
    store.setIsAuthResolved(true);
    store.refresh();
    sharing::SharingService service(&auth, &auth);
    service.setDocumentManager(&manager);
    service.setDocumentStore(&store);
    service.setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort()));

    model::PendingInvitation invitation;
    std::optional<QUuid> lastWorkspace;
    bool failed = false;
    const QList<double> samples = measure(
        runs,
        [&] {
            // Connection, request, reply and the service's work on it all happen inside exec. The
            // callback refers to this loop, which lives until exec returns.
            QEventLoop loop;
            service.acceptInvitation(invitation, nullptr, [&](const sharing::SharingOutcome &outcome) {
                // An outcome that holds a value counts as a failure. The flag is not reset between
                // runs.
                failed = failed || outcome.has_value();
                loop.quit();
            });
            loop.exec();
        },
        [&] {
            // Each run accepts a new workspace into the library as it was generated.
            if (lastWorkspace) {
                // Takes the grants of the whole context, without matching them to the last
                // workspace. The documents go next, while the workspace still lists them, and the
                // workspace last.
                for (model::AccessGrant *grant : context.all<model::AccessGrant>())
                    context.remove(grant);
                if (model::Workspace *workspace = manager.workspaceWithId(core::uuidText(*lastWorkspace))) {
                    for (model::Document *document : workspace->documents())
                        context.remove(document);
                    context.remove(workspace);
                }
                (void)context.save();
                // After the save, so that the next timed accept starts from a list without the
                // removed documents.
                store.refresh();
            }
            // The same id goes into lastWorkspace for the next clean-up, into the reply and into
            // the invitation's resourceId.
            const QUuid workspaceId = core::newUuid();
            lastWorkspace = workspaceId;
            server.body = acceptBenchReply(core::uuidText(workspaceId), childCount);
            invitation = model::PendingInvitation{};
            invitation.id = core::uuidText(core::newUuid());
            invitation.email = QStringLiteral("bench@example.com");
            invitation.resourceId = core::uuidText(workspaceId);
            invitation.resourceType = QStringLiteral("workspace");
            invitation.role = QStringLiteral("editor");
            invitation.invitedBy = kAcceptInviter;
            invitation.resourceTitle = QStringLiteral("Big shared workspace");
            invitation.status = QStringLiteral("pending");
            quiet.clear();
        });
    if (failed) {
        print(QStringLiteral("accepting a workspace failed"));
        return;
    }
    report({QStringLiteral("accept a workspace of %1 children").arg(QLocale(QLocale::English).toString(childCount)), documentCount, samples, 200});
}

} // namespace tolvu::bench
