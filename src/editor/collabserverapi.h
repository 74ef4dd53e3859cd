// Document actions on the collaboration server: one POST of {"action": …} to the document's room.
#pragma once

#include <core/hosts.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::editor {

// An error handed to the completion: "PartyKitAPI" errors, or the networking layer's as it came.
struct CollabServerError
{
    QString domain;
    int code = 0;
    QString description;
};

class CollabServerAPI final
{
public:
    // Success is no error.
    using Completion = std::function<void(const std::optional<CollabServerError> &error)>;

    static inline const QString errorDomain = QStringLiteral("PartyKitAPI");
    static inline const QString networkErrorDomain = QStringLiteral("QNetworkReply");
    // The setting that overrides the compiled-in host; the environment variable overrides both.
    static inline const QString hostSettingKey = core::collabHostSource.settingKey;
    static inline const char *hostEnvironmentVariable = core::collabHostSource.environmentVariable;

    CollabServerAPI() = delete;

    // The collaboration server's bare host name (with an optional port); empty when none is set.
    static QString host();
    static bool hasHost() { return !host().isEmpty(); }

    // "doc-" + the document's upper-case UUID text.
    static QString roomId(const QUuid &documentId);

    // The server reset is offered only to someone who may edit the document, and only with a host.
    static bool canResetDocument(bool canEdit);

    // "https://<host>/parties/main/<room id>"; plain http for localhost and 127.0.0.1. None when the
    // host is empty or not a bare host name.
    static std::optional<QUrl> actionUrl(const QString &host, const QString &roomId);

    // Returns at once. An invalid URL completes before this returns; every other outcome completes
    // later on the main thread, and not at all when the context (if given) has been destroyed.
    static void post(const QString &roomId, const QString &action, Completion completion,
                     QObject *context = nullptr);
    // The same against an explicit host (the configured one is read by the overload above).
    static void post(const QString &host, const QString &roomId, const QString &action, Completion completion,
                     QObject *context = nullptr);

    // The answer: a transport error, else an HTTP status with its body, else no HTTP response at all.
    static void handleResponse(const QByteArray &body, std::optional<int> httpStatus,
                               const std::optional<CollabServerError> &transportError,
                               const Completion &completion);
};

} // namespace tolvu::editor
