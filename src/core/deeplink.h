// Reading a URL of the application's own scheme from its raw text, without Qt's URL normalisation.
#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace tolvu::core {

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

} // namespace tolvu::core
