/*
 * Cuts a link's raw text into scheme, route and parameters using views of one string: the scheme
 * comes off the front, then the fragment, then the query, and the rest is read as
 * "//authority/path" or a plain path. Only the query is percent-decoded, after its escapes have
 * been checked. Parsing never fails as a whole; a part the text lacks is left empty.
 */
#include "deeplink.h"

#include <QRegularExpression>
#include <QUrl>

namespace tolvu::core {

namespace {

bool deepLinkIsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A stray "%" makes the components unreadable.
bool hasValidPercentEncoding(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%')
            continue;
        // An escape needs two characters after the "%", so a text ending in "%4" is refused here
        // before at() could read past the end.
        if (i + 2 >= text.size() || !deepLinkIsHexDigit(text.at(i + 1)) || !deepLinkIsHexDigit(text.at(i + 2)))
            return false;
        i += 2;
    }
    return true;
}

QString decoded(QStringView text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

QMap<QString, QString> queryParameters(QStringView query)
{
    QMap<QString, QString> parameters;
    if (query.isEmpty() || !hasValidPercentEncoding(query))
        return parameters;
    // Split first and decode after, so an escaped separator stays inside its value: "a=1%262"
    // gives a the value "1&2".
    for (QStringView item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            parameters.remove(decoded(item));
        else
            parameters.insert(decoded(item.left(equals)), decoded(item.mid(equals + 1)));
    }
    return parameters;
}

QString hostOf(QStringView authority)
{
    // Without an "@" lastIndexOf gives -1, so mid(0) keeps the whole authority. A bracketed host
    // is handled before the search for a port, since its own colons would otherwise cut it short.
    QStringView host = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return (close < 0 ? host : host.left(close + 1)).toString();
    }
    const qsizetype colon = host.indexOf(u':');
    return (colon < 0 ? host : host.left(colon)).toString();
}

} // namespace

DeepLink parseDeepLink(const QString &url)
{
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    DeepLink link;
    QStringView rest(url);
    const QRegularExpressionMatch match = schemePattern.match(url);
    if (match.hasMatch()) {
        link.scheme = match.captured(1);
        rest = rest.mid(match.capturedLength(0));
    }
    // The fragment goes first, so a "?" after the "#" is not taken for a query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.left(hash);
    QStringView query;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    if (rest.startsWith(QStringLiteral("//"))) {
        const QStringView afterSlashes = rest.mid(2);
        const qsizetype slash = afterSlashes.indexOf(u'/');
        const QString host = hostOf(slash < 0 ? afterSlashes : afterSlashes.left(slash));
        link.route = !host.isEmpty() ? host : (slash < 0 ? QString() : afterSlashes.mid(slash).toString());
    } else {
        link.route = rest.toString();
    }
    link.parameters = queryParameters(query);
    return link;
}

} // namespace tolvu::core
