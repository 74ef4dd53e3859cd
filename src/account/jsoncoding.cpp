/*
 * Writes values as JSON bytes with snake_case keys and reads reply bodies into JSON values with
 * camelCase keys. Encoding takes the value's own JSON tree, converts its keys recursively and then
 * serialises it. Parsing first rewrites the keys in the raw bytes and converts the parsed tree
 * only when a key cannot be handled there. Dates travel as milliseconds since 1970, and failures
 * come back as a core::Result rather than being thrown.
 */
#include "jsoncoding.h"

#include <core/clock.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <optional>

namespace tolvu::account {

// An underscore goes before a capital that follows a lower-case letter or digit, or that ends a
// run of capitals. In "imageURLPath" the U follows "e", R and L continue the run, and P is
// followed by "a", which gives "image_url_path".
QString snakeCaseKey(const QString &key)
{
    QString out;
    out.reserve(key.size() + 4);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper() && i > 0) {
            const QChar previous = key.at(i - 1);
            const bool afterLower = previous.isLower() || previous.isDigit();
            // The last capital of a run starts the next word when a lower-case letter follows it.
            const bool endsRun = previous.isUpper() && i + 1 < key.size() && key.at(i + 1).isLower();
            if ((afterLower || endsRun) && previous != u'_')
                out.append(u'_');
        }
        out.append(c.toLower());
    }
    return out;
}

// Underscores at either end are kept and only inner ones join words: "_first_name_" becomes
// "_firstName_". This does not fully undo snakeCaseKey, as "userID" becomes "user_id" and comes
// back as "userId".
QString camelCaseKey(const QString &key)
{
    if (!key.contains(u'_'))
        return key;
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == u'_')
        ++first;
    qsizetype last = key.size();
    while (last > first && key.at(last - 1) == u'_')
        --last;
    // The key is nothing but underscores, so there is no word to convert.
    if (first == last)
        return key;
    QString out = key.left(first);
    bool upperNext = false;
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = key.at(i);
        if (c == u'_') {
            upperNext = true;
            continue;
        }
        out.append(upperNext ? c.toUpper() : c);
        upperNext = false;
    }
    out.append(key.mid(last));
    return out;
}

QJsonValue jsonDate(const QDateTime &date)
{
    return QJsonValue(double(date.toMSecsSinceEpoch()));
}

core::Result<QDateTime> dateFromJson(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return core::Result<QDateTime>::failure(QStringLiteral("Expected a date as milliseconds since 1970."));
    // Floor rounds towards the past on both sides of 1970: -0.5 becomes -1, where a bare cast
    // would give 0. The bounding comes before the cast because casting a double outside the range
    // of qint64 is undefined.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(core::boundedMilliseconds(value.toDouble()))), Qt::UTC);
}

namespace {

// Rewrites every object key with the function; fails on a number JSON cannot hold.
core::Result<QJsonValue> convertJsonKeys(const QJsonValue &value, QString (*convert)(const QString &))
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            core::Result<QJsonValue> member = convertJsonKeys(it.value(), convert);
            if (!member)
                return member;
            // Two keys that convert to the same name, such as "first_name" and "firstName",
            // collapse into one member, and the one visited later wins.
            out.insert(convert(it.key()), *member);
        }
        return QJsonValue(out);
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray()) {
            core::Result<QJsonValue> converted = convertJsonKeys(element, convert);
            if (!converted)
                return converted;
            out.append(*converted);
        }
        return QJsonValue(out);
    }
    // JSON has no notation for NaN or infinity, so a single one at any depth fails the whole
    // conversion.
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        return core::Result<QJsonValue>::failure(
            QStringLiteral("The number %1 cannot be written as JSON.").arg(value.toDouble()));
    return value;
}

} // namespace

core::Result<QByteArray> JsonEncoder::encode(const AnyEncodable &value) const
{
    core::Result<QJsonValue> json = value.encode();
    if (!json)
        return core::Result<QByteArray>::failure(json.error());
    core::Result<QJsonValue> converted = convertJsonKeys(*json, &snakeCaseKey);
    if (!converted)
        return core::Result<QByteArray>::failure(converted.error());
    if (converted->isObject())
        return QJsonDocument(converted->toObject()).toJson(QJsonDocument::Compact);
    if (converted->isArray())
        return QJsonDocument(converted->toArray()).toJson(QJsonDocument::Compact);
    // A bare value: wrap it in an array and take the element's text.
    QByteArray text = QJsonDocument(QJsonArray{*converted}).toJson(QJsonDocument::Compact);
    // For the number 5 the text is "[5]", three bytes long, and the one byte after the bracket is
    // kept.
    return text.mid(1, text.size() - 2);
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The body with its object keys in camelCase, rewritten in the text so that a large reply is not
// rebuilt object by object after parsing. Only plain ASCII keys are rewritten here; nullopt when a key
// holds an escape (it may stand for an underscore) or other bytes, which the parsed tree then converts.
std::optional<QByteArray> camelCaseKeysInText(const QByteArray &body)
{
    QByteArray out;
    // Everything before this offset has already gone to `out`. It stays 0 until a key is replaced,
    // which is how the end of the function knows that the body can be returned unchanged.
    qsizetype copied = 0;
    const qsizetype size = body.size();
    const char *bytes = body.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (bytes[i] != '"')
            continue;
        const qsizetype start = i + 1;
        bool plain = true;
        bool underscore = false;
        qsizetype end = start;
        for (; end < size && bytes[end] != '"'; ++end) {
            const char c = bytes[end];
            if (c == '\\') {
                plain = false;
                ++end; // the escaped character cannot end the string
            } else if (c == '_') {
                underscore = true;
            } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
                plain = false;
            }
        }
        if (end >= size)
            break; // unterminated: the parser reports it
        // Continues from the closing quote, so that quotes and colons inside a string are never
        // taken for structure.
        i = end;
        if (!underscore && plain)
            continue;
        qsizetype next = end + 1;
        while (next < size && isJsonSpace(bytes[next]))
            ++next;
        if (next >= size || bytes[next] != ':')
            continue; // a string value, not a key
        if (!plain)
            return std::nullopt;
        const QByteArray key(bytes + start, end - start);
        // Latin-1 loses nothing here because only plain ASCII keys get this far.
        const QByteArray converted = camelCaseKey(QString::fromLatin1(key)).toLatin1();
        if (converted == key)
            continue;
        if (out.isEmpty())
            out.reserve(size);
        // Copies up to and including the opening quote, then the new key. For {"first_name":1}
        // start is 2 and end is 12, so two bytes are copied, firstName follows, and copying
        // resumes at the closing quote.
        out.append(bytes + copied, start - copied);
        out.append(converted);
        copied = end;
    }
    if (copied == 0)
        return body;
    out.append(bytes + copied, size - copied);
    return out;
}

} // namespace

core::Result<QJsonValue> JsonDecoder::parse(const QByteArray &body) const
{
    if (body.trimmed().isEmpty())
        return core::Result<QJsonValue>::failure(QStringLiteral("The response body is empty."));
    const std::optional<QByteArray> rewritten = camelCaseKeysInText(body);
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(rewritten ? *rewritten : body, &error);
    if (error.error != QJsonParseError::NoError && rewritten)
        document = QJsonDocument::fromJson(body, &error); // the offset of the body as it came
    if (error.error != QJsonParseError::NoError)
        return core::Result<QJsonValue>::failure(
            QStringLiteral("The response is not valid JSON (%1 at offset %2).").arg(error.errorString()).arg(error.offset));
    if (!document.isArray() && !document.isObject())
        return core::Result<QJsonValue>::failure(QStringLiteral("The response is neither a JSON object nor an array."));
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // A rewritten text already has camelCase keys; only when the rewriting gave up does the parsed
    // tree still need converting.
    if (rewritten)
        return root;
    return convertJsonKeys(root, &camelCaseKey);
}

} // namespace tolvu::account
