/*
 * Turns a queued operation into a JSON object and back. Both directions share one table for the
 * type's text and use the same camelCase keys, so any change of key style has to happen outside
 * these functions. Reading checks the fields one after another and stops at the first bad one,
 * whose key goes into the error text. The record under construction is a local, so a failure never
 * hands out a half-filled one.
 */
#include "queuedoperation.h"

#include "jsoncoding.h"

#include <core/uuid.h>

#include <array>
#include <cmath>
#include <utility>

namespace tolvu::account {

namespace {

// Both lookups walk this table, so a new operation type needs a row here and a larger array size.
// A type without a row would be written as an empty string, which fromJson then refuses.
const std::array<std::pair<OperationType, const char16_t *>, 8> kOperationTypeRawValues{{
    {OperationType::createDocument, u"createDocument"},
    {OperationType::updateDocument, u"updateDocument"},
    {OperationType::deleteDocument, u"deleteDocument"},
    {OperationType::createWorkspace, u"createWorkspace"},
    {OperationType::updateWorkspace, u"updateWorkspace"},
    {OperationType::deleteWorkspace, u"deleteWorkspace"},
    {OperationType::updateSettings, u"updateSettings"},
    {OperationType::uploadFile, u"uploadFile"},
}};

core::Result<QueuedOperation> badOperation(const QString &key)
{
    return core::Result<QueuedOperation>::failure(QStringLiteral("The field \"%1\" is missing or malformed.").arg(key));
}

} // namespace

QString operationTypeRawValue(OperationType type)
{
    for (const auto &[value, raw] : kOperationTypeRawValues) {
        if (value == type)
            return QString::fromUtf16(raw);
    }
    return {};
}

std::optional<OperationType> operationTypeFromRawValue(const QString &rawValue)
{
    for (const auto &[value, raw] : kOperationTypeRawValues) {
        if (rawValue == QStringView(raw))
            return value;
    }
    return std::nullopt;
}

QJsonObject QueuedOperation::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), core::uuidText(id)},
        {QStringLiteral("type"), operationTypeRawValue(type)},
        {QStringLiteral("entityId"), entityId},
        {QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
        {QStringLiteral("createdAt"), jsonDate(createdAt)},
        {QStringLiteral("retryCount"), retryCount},
    };
    if (lastAttempt)
        object.insert(QStringLiteral("lastAttempt"), jsonDate(*lastAttempt));
    if (lastError)
        object.insert(QStringLiteral("lastError"), *lastError);
    return object;
}

core::Result<QueuedOperation> QueuedOperation::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return core::Result<QueuedOperation>::failure(QStringLiteral("A queued operation must be an object."));
    const QJsonObject object = value.toObject();
    QueuedOperation operation;

    // A missing or non-string id turns into empty text here, so its rejection rests on parseUuid.
    const std::optional<QUuid> id = core::parseUuid(object.value(u"id").toString());
    if (!id)
        return badOperation(QStringLiteral("id"));
    operation.id = *id;

    const QJsonValue type = object.value(u"type");
    const std::optional<OperationType> operationType = type.isString() ? operationTypeFromRawValue(type.toString())
                                                                       : std::nullopt;
    if (!operationType)
        return badOperation(QStringLiteral("type"));
    operation.type = *operationType;

    // Only the JSON type is checked: an empty entity id is accepted.
    const QJsonValue entityId = object.value(u"entityId");
    if (!entityId.isString())
        return badOperation(QStringLiteral("entityId"));
    operation.entityId = entityId.toString();

    const QJsonValue payload = object.value(u"payload");
    // Without the abort option Qt skips characters outside the base64 alphabet and returns altered
    // bytes instead of an error.
    const auto decodedPayload = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
    // A missing payload also decodes, to zero bytes, so only the isString test tells it from a
    // genuine empty payload, which is valid.
    if (!payload.isString() || !decodedPayload)
        return badOperation(QStringLiteral("payload"));
    operation.payload = *decodedPayload;

    core::Result<QDateTime> createdAt = dateFromJson(object.value(u"createdAt"));
    if (!createdAt)
        return badOperation(QStringLiteral("createdAt"));
    operation.createdAt = createdAt.value();

    const QJsonValue retryCount = object.value(u"retryCount");
    const double count = retryCount.toDouble();
    if (!retryCount.isDouble() || count != std::trunc(count) || std::abs(count) > 2147483647.0)
        return badOperation(QStringLiteral("retryCount"));
    operation.retryCount = int(count);

    // Absent and null both mean no attempt yet; a value of the wrong type fails the record instead
    // of being dropped.
    const QJsonValue lastAttempt = object.value(u"lastAttempt");
    if (!lastAttempt.isUndefined() && !lastAttempt.isNull()) {
        core::Result<QDateTime> date = dateFromJson(lastAttempt);
        if (!date)
            return badOperation(QStringLiteral("lastAttempt"));
        operation.lastAttempt = date.value();
    }

    const QJsonValue lastError = object.value(u"lastError");
    if (!lastError.isUndefined() && !lastError.isNull()) {
        if (!lastError.isString())
            return badOperation(QStringLiteral("lastError"));
        operation.lastError = lastError.toString();
    }
    return operation;
}

} // namespace tolvu::account
