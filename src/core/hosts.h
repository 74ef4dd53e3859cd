// The servers' hosts: bare host names ("name" or "name:port") read from the environment, a setting or
// the compiled-in default, and turned into base URLs by one rule.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#ifndef TOLVU_IDENTITY_HOST
// Empty: no identity service, so nobody can sign in and the application works offline.
#define TOLVU_IDENTITY_HOST ""
#endif
#ifndef TOLVU_API_HOST
// Empty: no REST backend.
#define TOLVU_API_HOST ""
#endif
#ifndef TOLVU_COLLAB_HOST
// Empty: local-only editing, no collaborative session, no server actions and no registry room.
#define TOLVU_COLLAB_HOST ""
#endif

namespace tolvu::core {

struct HostSource
{
    const char *environmentVariable;
    QString settingKey;
    QString compiledDefault;
};

inline const HostSource identityHostSource{"TOLVU_IDENTITY_HOST", QStringLiteral("identityHost"),
                                           QStringLiteral(TOLVU_IDENTITY_HOST)};
inline const HostSource apiHostSource{"TOLVU_API_HOST", QStringLiteral("apiHost"), QStringLiteral(TOLVU_API_HOST)};
// The collaboration server: the editor's rooms and actions, and the registry room.
inline const HostSource collabHostSource{"TOLVU_COLLAB_HOST", QStringLiteral("collaborationHost"),
                                         QStringLiteral(TOLVU_COLLAB_HOST)};

// The environment variable when set, else the setting, else the compiled-in default; trimmed.
QString configuredHost(const HostSource &source);

// "http://host[:port]" for localhost and 127.0.0.1, else "https://…" ("ws"/"wss" for a WebSocket),
// with an empty path. None when the text is empty or not a bare host name with an optional port.
std::optional<QUrl> hostBaseUrl(const QString &host, bool webSocket = false);

// The identity service's, the REST backend's and the collaboration server's configured hosts.
inline QString identityHost() { return configuredHost(identityHostSource); }
inline QString apiHost() { return configuredHost(apiHostSource); }
inline QString collabHost() { return configuredHost(collabHostSource); }

} // namespace tolvu::core
