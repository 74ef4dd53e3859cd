/*
 * Turns JSON objects into typed records and maps connection states to and from their names. The
 * helpers return a value only when a key holds exactly the expected type, and the fromJson()
 * methods then choose a fallback or leave the field unset. Bad input therefore never fails a whole
 * record, only the field it belongs to.
 */
#include "editorstate.h"

#include <core/clock.h>

#include <QJsonArray>
#include <cmath>

namespace tolvu::editor {

namespace {

// Nothing is converted: 1 or "true" gives none. The optional lets a caller tell an explicit false
// from a missing key, which the strikethrough and highlight rules need.
std::optional<bool> boolean(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// An empty string counts as a value; JSON null gives none.
std::optional<QString> text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Milliseconds since 1970 → date, fractions kept; anything but a number gives none.
std::optional<QDateTime> date(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double milliseconds = value.toDouble();
    if (!std::isfinite(milliseconds))
        return std::nullopt;
    // The number goes through boundedMilliseconds() before the cast because converting a double
    // that does not fit qint64 is undefined in C++.
    return QDateTime::fromMSecsSinceEpoch(qint64(core::boundedMilliseconds(milliseconds)), Qt::UTC);
}

} // namespace

EditorState EditorState::fromJson(const QJsonObject &state)
{
    EditorState result;
    result.isBold = boolean(state, "isBold").value_or(false);
    result.isItalic = boolean(state, "isItalic").value_or(false);
    result.isUnderline = boolean(state, "isUnderline").value_or(false);
    // isStrike is read only when isStrikethrough is missing or not a boolean. With isStrikethrough
    // false and isStrike true, the result is false.
    std::optional<bool> strike = boolean(state, "isStrikethrough");
    if (!strike)
        strike = boolean(state, "isStrike");
    result.isStrikethrough = strike.value_or(false);
    // Both fields carry the same answer, whichever key it came from.
    result.isStrike = result.isStrikethrough;
    result.isCode = boolean(state, "isCode").value_or(false);
    result.isLink = boolean(state, "isLink").value_or(false);
    result.isBulletList = boolean(state, "isBulletList").value_or(false);
    result.isOrderedList = boolean(state, "isOrderedList").value_or(false);
    result.isTaskList = boolean(state, "isTaskList").value_or(false);
    result.isTaskCard = boolean(state, "isTaskCard").value_or(false);
    result.isBlockquote = boolean(state, "isBlockquote").value_or(false);
    result.isCodeBlock = boolean(state, "isCodeBlock").value_or(false);
    result.highlightColor = text(state, "highlightColor");
    // Needs highlightColor to be read first: without a flag of its own, the presence of a colour
    // decides. An explicit false wins even when a colour is given.
    result.isHighlight = boolean(state, "isHighlight").value_or(result.highlightColor.has_value());
    result.isSubscript = boolean(state, "isSubscript").value_or(false);
    result.isSuperscript = boolean(state, "isSuperscript").value_or(false);
    // toInt() gives 0 for a number that is not whole, so 2.5 reads as 0, the same as a missing
    // level.
    const QJsonValue level = state.value(QLatin1String("headingLevel"));
    if (level.isDouble())
        result.headingLevel = level.toInt();
    result.textColor = text(state, "textColor");
    result.textAlign = text(state, "textAlign").value_or(QStringLiteral("left"));
    result.fontSize = text(state, "fontSize");
    result.fontFamily = text(state, "fontFamily");
    return result;
}

// Dates and the workspace id stay unset when missing, so callers can tell "not given" from a real
// value; the title and the flags have plain defaults instead.
DocumentMeta DocumentMeta::fromJson(const QJsonObject &meta)
{
    DocumentMeta result;
    result.title = text(meta, "title").value_or(QString());
    result.isDeleted = boolean(meta, "isDeleted").value_or(false);
    result.deletedAt = date(meta, "deletedAt");
    result.workspaceId = text(meta, "workspaceId");
    const QJsonValue tags = meta.value(QLatin1String("tags"));
    if (tags.isArray()) {
        // Entries that are not strings are skipped one by one: ["a", 3, "b"] gives a and b.
        for (const QJsonValue &tag : tags.toArray()) {
            if (tag.isString())
                result.tags.append(tag.toString());
        }
    }
    result.isFavorite = boolean(meta, "isFavorite").value_or(false);
    result.isPinned = boolean(meta, "isPinned").value_or(false);
    result.createdAt = date(meta, "createdAt");
    result.updatedAt = date(meta, "updatedAt");
    return result;
}

// The match is exact and respects case, so "Connected" gives none.
std::optional<ConnectionStatus> connectionStatusFromRaw(const QString &raw)
{
    if (raw == QLatin1String("connected"))
        return ConnectionStatus::Connected;
    if (raw == QLatin1String("disconnected"))
        return ConnectionStatus::Disconnected;
    if (raw == QLatin1String("syncing"))
        return ConnectionStatus::Syncing;
    return std::nullopt;
}

QString rawValue(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::Connected:
        return QStringLiteral("connected");
    case ConnectionStatus::Disconnected:
        return QStringLiteral("disconnected");
    // Leaves the switch for the last return, so that the function returns a string on every path.
    case ConnectionStatus::Syncing:
        break;
    }
    return QStringLiteral("syncing");
}

} // namespace tolvu::editor
