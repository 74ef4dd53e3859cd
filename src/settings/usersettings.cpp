/*
 * Turns a settings record into JSON and back, and compares two records. Writing goes from toJson,
 * which builds the object, to encode, which walks that object in the order of kUserSettingsKeys
 * and streams it as text; reading goes from decode, which parses the text, to fromJson, which
 * checks it member by member. Two tables of keys and member pointers carry the plain text and
 * Boolean fields through writing, reading and comparing, while the other fields are handled by
 * hand in each place. A key that toJson inserts but kUserSettingsKeys lacks is left out of the
 * encoded text.
 */
#include "usersettings.h"

#include <core/clock.h>
#include <lifecycle/jsonstreamwriter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace tolvu::settings {

using namespace Qt::StringLiterals;

namespace {

// The coding order of the keys.
const QLatin1String kUserSettingsKeys[] = {
    "version"_L1,
    "updatedAt"_L1,
    "deviceId"_L1,
    "themeMode"_L1,
    "selectedThemeId"_L1,
    "customTheme"_L1,
    "accentColorOption"_L1,
    "customAccentColorHex"_L1,
    "editorToolbarItems"_L1,
    "editorToolbarSeparators"_L1,
    "showWordCount"_L1,
    "showCharacterCount"_L1,
    "autosaveEnabled"_L1,
    "spellCheckEnabled"_L1,
    "spellCheckLanguage"_L1,
    "grammarCheckEnabled"_L1,
    "sidebarCollapsed"_L1,
    "defaultSidebarSection"_L1,
    "showDocumentPreviews"_L1,
    "sortOrder"_L1,
    "syncEnabled"_L1,
    "syncOnCellular"_L1,
    "offlineModeEnabled"_L1,
    "notificationsEnabled"_L1,
    "collaborationAlerts"_L1,
    "reminderAlerts"_L1,
    "analyticsEnabled"_L1,
    "crashReportsEnabled"_L1,
};

// Ties a JSON key to the Boolean member it stands for, so that toJson, fromJson and operator== can
// loop over one table instead of naming each field.
struct UserSettingsFlag
{
    QLatin1String key;
    bool UserSettings::*member;
};

// A Boolean added here is written, required on reading and compared. Its key must also go into
// kUserSettingsKeys: without that, encode drops it and decode then refuses the text with "missing
// key".
const UserSettingsFlag kUserSettingsFlags[] = {
    {"showWordCount"_L1, &UserSettings::showWordCount},
    {"showCharacterCount"_L1, &UserSettings::showCharacterCount},
    {"autosaveEnabled"_L1, &UserSettings::autosaveEnabled},
    {"spellCheckEnabled"_L1, &UserSettings::spellCheckEnabled},
    {"grammarCheckEnabled"_L1, &UserSettings::grammarCheckEnabled},
    {"sidebarCollapsed"_L1, &UserSettings::sidebarCollapsed},
    {"showDocumentPreviews"_L1, &UserSettings::showDocumentPreviews},
    {"syncEnabled"_L1, &UserSettings::syncEnabled},
    {"syncOnCellular"_L1, &UserSettings::syncOnCellular},
    {"offlineModeEnabled"_L1, &UserSettings::offlineModeEnabled},
    {"notificationsEnabled"_L1, &UserSettings::notificationsEnabled},
    {"collaborationAlerts"_L1, &UserSettings::collaborationAlerts},
    {"reminderAlerts"_L1, &UserSettings::reminderAlerts},
    {"analyticsEnabled"_L1, &UserSettings::analyticsEnabled},
    {"crashReportsEnabled"_L1, &UserSettings::crashReportsEnabled},
};

struct UserSettingsText
{
    QLatin1String key;
    QString UserSettings::*member;
};

// Only plain texts belong here, because fromJson treats each entry as required. The optional
// texts, which may be absent, have their own handling.
const UserSettingsText kUserSettingsTexts[] = {
    {"themeMode"_L1, &UserSettings::themeMode},
    {"selectedThemeId"_L1, &UserSettings::selectedThemeId},
    {"accentColorOption"_L1, &UserSettings::accentColorOption},
    {"spellCheckLanguage"_L1, &UserSettings::spellCheckLanguage},
    {"defaultSidebarSection"_L1, &UserSettings::defaultSidebarSection},
    {"sortOrder"_L1, &UserSettings::sortOrder},
};

// JSON carries integers as doubles: whole numbers within 64 bits only.
std::optional<qint64> userSettingsInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit lies just under 2^63, about 9.22e18, so the cast below cannot overflow. 3.0 passes
    // and gives 3, while 3.5 differs from its truncated value 3 and is refused.
    if (number != std::trunc(number) || std::abs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// Writes one value of any JSON type, calling itself for the contents of arrays and objects, so
// nested data such as the custom theme needs no code of its own.
void writeUserSettingsValue(lifecycle::JsonStreamWriter &writer, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        writer.value(value.toBool());
        break;
    case QJsonValue::Double:
        // JSON has one number type, so the writer's overload is chosen by value: 1 goes out as an
        // integer, 2.5 as a double.
        if (const auto integer = userSettingsInteger(value))
            writer.value(*integer);
        else
            writer.value(value.toDouble());
        break;
    case QJsonValue::String:
        writer.value(QStringView(value.toString()));
        break;
    case QJsonValue::Array:
        writer.beginArray();
        for (const QJsonValue &element : value.toArray())
            writeUserSettingsValue(writer, element);
        writer.endArray();
        break;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        writer.beginObject();
        // QJsonObject iterates in sorted key order. Nested objects therefore come out sorted by
        // key; only the outermost object follows kUserSettingsKeys.
        for (auto it = object.begin(); it != object.end(); ++it) {
            writer.key(QStringView(it.key()));
            writeUserSettingsValue(writer, it.value());
        }
        writer.endObject();
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        writer.valueNull();
        break;
    }
}

// Puts the reason before the key, as in "missing key: version".
core::Result<UserSettings> userSettingsFailure(QLatin1String key, const QString &why)
{
    return core::Result<UserSettings>::failure(why + u": "_s + key);
}

} // namespace

// Records made at different moments differ in updatedAt and so compare unequal, even when the rest
// is at its defaults.
UserSettings::UserSettings() : updatedAt(core::Clock::currentTime()) {}

// The order of the inserts has no effect, since QJsonObject sorts its keys; encode is what
// restores the field order.
QJsonObject UserSettings::toJson() const
{
    QJsonObject o;
    o.insert(u"version"_s, version);
    o.insert(u"updatedAt"_s, updatedAt.toUTC().toString(Qt::ISODateWithMs));
    // An unset value leaves no key, which fromJson reads back as unset. An empty text is still
    // written, so "empty" and "absent" stay apart over a round trip.
    if (deviceId)
        o.insert(u"deviceId"_s, *deviceId);
    for (const UserSettingsText &field : kUserSettingsTexts)
        o.insert(field.key, this->*field.member);
    if (customTheme)
        o.insert(u"customTheme"_s, customTheme->toJson());
    if (customAccentColorHex)
        o.insert(u"customAccentColorHex"_s, *customAccentColorHex);
    // Both toolbar lists are written even when empty, because fromJson fails if either key is
    // missing.
    o.insert(u"editorToolbarItems"_s, QJsonArray::fromStringList(editorToolbarItems));
    QJsonArray separators;
    for (qint64 separator : editorToolbarSeparators)
        separators.append(separator);
    o.insert(u"editorToolbarSeparators"_s, separators);
    for (const UserSettingsFlag &field : kUserSettingsFlags)
        o.insert(field.key, this->*field.member);
    return o;
}

QByteArray UserSettings::encode() const
{
    const QJsonObject object = toJson();
    lifecycle::JsonStreamWriter writer(nullptr, lifecycle::JsonStreamWriter::Format::Compact);
    writer.beginObject();
    for (QLatin1String key : kUserSettingsKeys) {
        // Keys without a value are skipped, not written as null. With no deviceId, for example,
        // "updatedAt" is followed directly by "themeMode".
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            continue;
        writer.key(key);
        writeUserSettingsValue(writer, it.value());
    }
    writer.endObject();
    (void)writer.finish();
    return writer.takeText();
}

// Fills a local record and returns at the first fault, so the caller gets either a complete record
// or an error, never a half-read one. With several faults, the error names the first in the order
// of the checks below, not in the order of the text.
core::Result<UserSettings> UserSettings::fromJson(const QJsonObject &o)
{
    UserSettings s;
    // Only looks the key up and fails nothing by itself: a missing key comes back as Undefined,
    // which each use below must test for.
    const auto required = [&o](QLatin1String key) { return o.value(key); };

    const QJsonValue version = required("version"_L1);
    // Undefined means the key is missing. A null is a present value, so it passes this test and
    // fails the next one as "not an integer".
    if (version.isUndefined())
        return userSettingsFailure("version"_L1, u"missing key"_s);
    const auto versionNumber = userSettingsInteger(version);
    if (!versionNumber)
        return userSettingsFailure("version"_L1, u"not an integer"_s);
    s.version = *versionNumber;

    const QJsonValue updatedAt = required("updatedAt"_L1);
    if (updatedAt.isUndefined())
        return userSettingsFailure("updatedAt"_L1, u"missing key"_s);
    // A value that is not text becomes an invalid date, so a wrong type and unreadable text share
    // the one error below.
    const QDateTime date =
        updatedAt.isString() ? QDateTime::fromString(updatedAt.toString(), Qt::ISODateWithMs) : QDateTime();
    if (!date.isValid())
        return userSettingsFailure("updatedAt"_L1, u"not a date"_s);
    // Dates are kept in UTC: a time of 12:00 with offset +02:00 is stored as 10:00. Text without
    // an offset is read as local time first.
    s.updatedAt = date.toUTC();

    const std::pair<QLatin1String, std::optional<QString> UserSettings::*> optionalTexts[] = {
        {"deviceId"_L1, &UserSettings::deviceId},
        {"customAccentColorHex"_L1, &UserSettings::customAccentColorHex},
    };
    // Absent and null both leave the member unset, while any other non-text value fails the whole
    // record.
    for (const auto &[key, member] : optionalTexts) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return userSettingsFailure(key, u"not a text"_s);
        s.*member = v.toString();
    }

    const QJsonValue theme = o.value("customTheme"_L1);
    if (!theme.isUndefined() && !theme.isNull()) {
        if (!theme.isObject())
            return userSettingsFailure("customTheme"_L1, u"not an object"_s);
        QString why;
        // The theme decoder puts its reason in why, which is passed on with the key "customTheme"
        // added.
        const auto decoded = theme::EditorTheme::fromJson(theme.toObject(), &why);
        if (!decoded)
            return userSettingsFailure("customTheme"_L1, why);
        s.customTheme = *decoded;
    }

    for (const UserSettingsText &field : kUserSettingsTexts) {
        const QJsonValue v = required(field.key);
        if (v.isUndefined())
            return userSettingsFailure(field.key, u"missing key"_s);
        // Only the type is checked. Any text is accepted for these fields, including one that
        // matches no known theme mode or sort order.
        if (!v.isString())
            return userSettingsFailure(field.key, u"not a text"_s);
        s.*field.member = v.toString();
    }

    const QJsonValue items = required("editorToolbarItems"_L1);
    if (items.isUndefined())
        return userSettingsFailure("editorToolbarItems"_L1, u"missing key"_s);
    if (!items.isArray())
        return userSettingsFailure("editorToolbarItems"_L1, u"not a list"_s);
    s.editorToolbarItems.clear();
    for (const QJsonValue &item : items.toArray()) {
        // A single item that is not text fails the whole record instead of being skipped. Order
        // and duplicates are kept as received.
        if (!item.isString())
            return userSettingsFailure("editorToolbarItems"_L1, u"not a text"_s);
        s.editorToolbarItems.append(item.toString());
    }

    const QJsonValue separators = required("editorToolbarSeparators"_L1);
    if (separators.isUndefined())
        return userSettingsFailure("editorToolbarSeparators"_L1, u"missing key"_s);
    if (!separators.isArray())
        return userSettingsFailure("editorToolbarSeparators"_L1, u"not a list"_s);
    s.editorToolbarSeparators.clear();
    for (const QJsonValue &separator : separators.toArray()) {
        // 4 is accepted and 4.5 is not. The number is not compared with the count of toolbar
        // items.
        const auto number = userSettingsInteger(separator);
        if (!number)
            return userSettingsFailure("editorToolbarSeparators"_L1, u"not an integer"_s);
        s.editorToolbarSeparators.append(*number);
    }

    for (const UserSettingsFlag &field : kUserSettingsFlags) {
        const QJsonValue v = required(field.key);
        if (v.isUndefined())
            return userSettingsFailure(field.key, u"missing key"_s);
        // There is no conversion: 1 and "true" are both refused.
        if (!v.isBool())
            return userSettingsFailure(field.key, u"not a Boolean"_s);
        s.*field.member = v.toBool();
    }
    return s;
}

core::Result<UserSettings> UserSettings::decode(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return core::Result<UserSettings>::failure(u"not JSON: "_s + error.errorString());
    // Valid JSON can still be an array, which parses without error and is turned away here.
    if (!document.isObject())
        return core::Result<UserSettings>::failure(u"not a JSON object"_s);
    return fromJson(document.object());
}

bool operator==(const UserSettings &a, const UserSettings &b)
{
    // Dates compare as moments, so the same instant given in two time zones counts as equal.
    if (a.version != b.version || a.updatedAt != b.updatedAt || a.deviceId != b.deviceId)
        return false;
    // Presence is compared first, so when the themes themselves are compared both sides hold one.
    if (a.customTheme.has_value() != b.customTheme.has_value() ||
        (a.customTheme && !(*a.customTheme == *b.customTheme)))
        return false;
    // List order counts: the same toolbar items in another order make the records unequal.
    if (a.customAccentColorHex != b.customAccentColorHex || a.editorToolbarItems != b.editorToolbarItems ||
        a.editorToolbarSeparators != b.editorToolbarSeparators)
        return false;
    for (const UserSettingsText &field : kUserSettingsTexts) {
        if (a.*field.member != b.*field.member)
            return false;
    }
    for (const UserSettingsFlag &field : kUserSettingsFlags) {
        if (a.*field.member != b.*field.member)
            return false;
    }
    return true;
}

} // namespace tolvu::settings
