/*
 * Tests a JSON object against a list of field rules and collects the problems as text instead of
 * stopping at the first. checkForm walks the rules, asks fieldFits about each key that is present,
 * and for a closed form then walks the object's own keys to find strays.
 */
#include "formcheck.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace tolvu::testsupport {

namespace {

bool fieldFits(const QJsonValue &value, FieldType type)
{
    switch (type) {
    case FieldType::String: return value.isString();
    case FieldType::StringOrNull: return value.isString() || value.isNull();
    case FieldType::Uuid: return value.isString() && isUpperUuid(value.toString());
    case FieldType::UuidOrNull: return value.isNull() || (value.isString() && isUpperUuid(value.toString()));
    case FieldType::Time:
    // A time is checked like a number, so its range is not looked at.
    case FieldType::Number: return value.isDouble() && std::isfinite(value.toDouble());
    case FieldType::TimeOrNull: return value.isNull() || (value.isDouble() && std::isfinite(value.toDouble()));
    // Compares the value with its floor: 3.0 passes as an integer, 3.5 does not.
    case FieldType::Integer: return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
    case FieldType::Bool: return value.isBool();
    case FieldType::Object: return value.isObject();
    case FieldType::StringArray: {
        if (!value.isArray())
            return false;
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &item) { return item.isString(); });
    }
    }
    return false;
}

} // namespace

bool isUpperUuid(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

QStringList checkForm(const QJsonObject &object, const QList<FieldRule> &rules, bool closed)
{
    QStringList problems;
    QSet<QString> known;
    for (const FieldRule &rule : rules) {
        const QString key = QString::fromLatin1(rule.key);
        known.insert(key);
        // Absent and null differ here: an optional key may be missing, but a null under it goes on
        // to fieldFits and fails for a type such as String.
        if (!object.contains(key)) {
            if (rule.required)
                problems.append(QStringLiteral("missing \"%1\"").arg(key));
            continue;
        }
        if (!fieldFits(object.value(key), rule.type))
            problems.append(QStringLiteral("\"%1\" has the wrong form").arg(key));
    }
    if (closed) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!known.contains(it.key()))
                problems.append(QStringLiteral("unexpected \"%1\"").arg(it.key()));
        }
    }
    return problems;
}

} // namespace tolvu::testsupport
