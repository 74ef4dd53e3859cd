// Checks of a JSON object against one message form: which keys, which JSON types, null or absent.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace tolvu::testsupport {

enum class FieldType {
    String,
    StringOrNull,
    Uuid,        // 36-character upper-case UUID text
    UuidOrNull,
    Time,        // a JSON number of milliseconds
    TimeOrNull,
    Number,
    Integer,     // a JSON number without a fraction
    Bool,
    StringArray,
    Object
};

struct FieldRule
{
    const char *key;
    FieldType type;
    bool required = true; // an optional key is left out when it has no value, never null
};

bool isUpperUuid(const QString &text);
// Problems of the object against the form, each naming the key; empty when it fits. A closed form
// allows no other keys.
QStringList checkForm(const QJsonObject &object, const QList<FieldRule> &rules, bool closed = true);

} // namespace tolvu::testsupport
