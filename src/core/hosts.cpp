/*
 * Picks a server's host from its configured sources and turns it into a base URL, refusing
 * whatever is not a plain name with an optional port. An empty host fails the pattern, so an
 * unconfigured server yields no URL.
 */
#include "hosts.h"

#include "settings.h"

#include <QRegularExpression>

namespace tolvu::core {

QString configuredHost(const HostSource &source)
{
    // Trimmed before the test, so a variable holding only spaces counts as unset and the setting
    // is used.
    const QString fromEnvironment = qEnvironmentVariable(source.environmentVariable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return Settings::instance()->string(source.settingKey, source.compiledDefault).trimmed();
}

std::optional<QUrl> hostBaseUrl(const QString &host, bool webSocket)
{
    // A bare host name or address, optionally with a port: no scheme, path, user or query.
    static const QRegularExpression bareHost(
        QStringLiteral("^([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?)(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = bareHost.match(host);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1);
    const bool local = name == u"localhost" || name == u"127.0.0.1";
    QUrl url;
    if (webSocket)
        url.setScheme(local ? QStringLiteral("ws") : QStringLiteral("wss"));
    else
        url.setScheme(local ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(name, QUrl::StrictMode);
    if (match.hasCaptured(2)) {
        // The pattern admits five digits, so "name:70000" gets this far and is refused by the
        // range check.
        const int port = match.captured(2).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        url.setPort(port);
    }
    // A name can match the pattern and still be rejected by QUrl's strict parsing, which leaves
    // the host empty.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace tolvu::core
