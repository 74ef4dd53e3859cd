/*
 * Takes a URL string, has parseDeepLink split it into scheme, route and parameters, and acts on
 * the route. An open link ends in the deepLinkReceived signal, while an accepted invite goes
 * straight to the sync coordinator and the document store.
 */
#include "deeplinks.h"

#include <core/log.h>
#include <core/uuid.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/synccoordinatorinterface.h>

#include <QUuid>

namespace tolvu::app {

DeepLinkHandler::DeepLinkHandler(CoordinatorSource coordinator, model::DocumentStore *documentStore, QObject *parent)
    : QObject(parent), m_coordinator(std::move(coordinator)), m_documentStore(documentStore)
{
}

void DeepLinkHandler::handleOpenURL(const QString &url)
{
    core::Log::write(QStringLiteral("🔗 Deep link received: ") + url);
    const DeepLink link = parseDeepLink(url);
    if (link.scheme != QStringLiteral("tolvu"))
        return;

    if (link.route == QStringLiteral("open")) {
        const auto value = link.parameters.constFind(QStringLiteral("document"));
        if (value == link.parameters.constEnd())
            return;
        // A value that does not parse as a UUID ends here silently, with no signal emitted.
        if (const std::optional<QUuid> documentId = core::parseUuid(*value))
            emit deepLinkReceived(*documentId);
    } else if (link.route == QStringLiteral("invite-accepted")) {
        // An empty source and a null result both skip only the connect; the store is still
        // refreshed.
        if (model::SyncCoordinatorInterface *coordinator = m_coordinator ? m_coordinator() : nullptr)
            coordinator->connect();
        if (m_documentStore)
            m_documentStore->refresh();
    } else {
        core::Log::write(QStringLiteral("🔗 Unknown deep link path: ") + link.route);
    }
}

} // namespace tolvu::app
