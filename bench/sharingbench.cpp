/*
 * Times the sharing service on an access list message for one document of a generated library. The
 * message text is built once and handed straight to the service, so no network takes part. Before
 * each run the stored grants are removed and the removal saved, so the timed part inserts them
 * again instead of updating them.
 */
#include "sharingbench.h"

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
#include <sharing/sharingservice.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tolvu::bench {

namespace {

const QString kSharingUser = QStringLiteral("bench-user");

// One object fills both constructor parameters of the sharing service. The token callback is
// dropped without being called, so nothing that waits for a token goes on.
class SharingBenchAuth final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    std::optional<QString> currentUserId() const override { return kSharingUser; }
    // The room is never opened: the resource only has to be current.
    void getToken(QObject *, TokenCallback) override {}
};

// Builds the message with grants keyed by id, the same id being repeated inside each record. Roles
// alternate from viewer: three grants give viewer, editor, viewer.
QString accessListOf(const QUuid &resourceId, int grantCount)
{
    QJsonObject grants;
    for (int i = 0; i < grantCount; ++i) {
        // A fresh id per grant keeps the entries apart; inserting an existing key would replace
        // its value.
        const QString id = core::uuidText(core::newUuid());
        grants.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                      {QStringLiteral("resourceId"), core::uuidText(resourceId)},
                                      {QStringLiteral("resourceType"), QStringLiteral("document")},
                                      {QStringLiteral("grantedToId"), QStringLiteral("user_%1").arg(i)},
                                      {QStringLiteral("grantedToType"), QStringLiteral("user")},
                                      {QStringLiteral("role"), i % 2 ? QStringLiteral("editor") : QStringLiteral("viewer")},
                                      {QStringLiteral("grantedBy"), kSharingUser},
                                      {QStringLiteral("grantedAt"), 1.7e12 + i}});
    }
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("accessList")},
                              {QStringLiteral("grants"), grants},
                              {QStringLiteral("invitations"), QJsonObject()}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace

void benchmarkAccessList(int documentCount, int grantCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    model::ModelContext context;
    if (!context.open(folder.filePath(QStringLiteral("sharing-%1.store").arg(documentCount))))
        return;
    generateLibrary(context, {documentCount, 10, 60, 20});
    const QList<model::Document *> documents = context.all<model::Document>();
    if (documents.isEmpty())
        return;
    // The same id names the room and fills the grants' resourceId, so the message matches the
    // current resource.
    const QUuid resourceId = documents.first()->id();

    SharingBenchAuth auth;
    lifecycle::DocumentManager manager;
    manager.setModelContext(&context);
    model::DocumentStore store;
    store.setModelContext(&context);
    store.setCurrentUserId(kSharingUser);
    store.setIsAuthResolved(true);
    store.refresh();
    // Declared after everything it is given a pointer to, so on return it is destroyed first.
    sharing::SharingService service(&auth, &auth);
    service.setDocumentManager(&manager);
    service.setDocumentStore(&store);
    // Comes before the first message, since the service needs a current resource to apply the list
    // to.
    service.connectToAccessRoom(resourceId);

    const QString text = accessListOf(resourceId, grantCount);
    report({QStringLiteral("access list of %1 grants: apply, save, refresh").arg(grantCount), documentCount,
            measure(
                runs, [&] { service.handleMessage(text); },
                [&] {
                    // Each run stores the grants anew.
                    for (model::AccessGrant *grant : context.all<model::AccessGrant>())
                        context.remove(grant);
                    (void)context.save();
                    // Done in the untimed step, so clearing the captured log does not count
                    // towards a sample.
                    quiet.clear();
                }),
            50});
}

} // namespace tolvu::bench
