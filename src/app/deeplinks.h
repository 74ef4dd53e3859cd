// URLs of the application's own scheme: "open" selects a document, "invite-accepted" reconnects.
#pragma once

#include <QMap>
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

// A URL read from its raw text: scheme and host keep their letter case and percent-encoding.
struct DeepLink
{
    // None when the text does not start with a scheme.
    std::optional<QString> scheme;
    // The host as written; the path as written (leading slash included) when there is no host.
    QString route;
    // Decoded query items in order: a later value replaces an earlier one, an item without "=" removes it.
    QMap<QString, QString> parameters;
};

DeepLink parseDeepLink(const QString &url);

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
