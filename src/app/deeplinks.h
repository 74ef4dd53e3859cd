// URLs of the application's own scheme: "open" selects a document, "invite-accepted" reconnects.
#pragma once

#include <core/deeplink.h>

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {
class DocumentStore;
class SyncCoordinatorInterface;
} // namespace tolvu::model

namespace tolvu::app {

using core::DeepLink;
using core::parseDeepLink;

class DeepLinkHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepLinkHandler)

public:
    // The coordinator is read afresh for every URL: it comes into being after start-up.
    using CoordinatorSource = std::function<model::SyncCoordinatorInterface *()>;

    explicit DeepLinkHandler(CoordinatorSource coordinator, model::DocumentStore *documentStore,
                             QObject *parent = nullptr);

    // Logs every URL; emits deepLinkReceived with the document's UUID for "open".
    void handleOpenURL(const QString &url);

signals:
    // A link asked to open the document; every main window selects it.
    void deepLinkReceived(const QUuid &documentId);

private:
    CoordinatorSource m_coordinator;
    model::DocumentStore *m_documentStore = nullptr;
};

} // namespace tolvu::app
