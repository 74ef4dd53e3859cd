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

// The environment variable when set, else the setting, else the compiled-in default; trimmed.
QString configuredHost(const HostSource &source);

// "http://host[:port]" for localhost and 127.0.0.1, else "https://…" ("ws"/"wss" for a WebSocket),
// with an empty path. None when the text is empty or not a bare host name with an optional port.
std::optional<QUrl> hostBaseUrl(const QString &host, bool webSocket = false);

// The identity service's and the REST backend's configured hosts.
inline QString identityHost() { return configuredHost(identityHostSource); }
inline QString apiHost() { return configuredHost(apiHostSource); }

} // namespace tolvu::core
