// The record of a server operation that waits for the network, with its coding. Nothing makes or sends
// one: changes made offline wait in the registry outbox (sync/registryoutbox.h) instead.
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::account {

enum class OperationType {
    createDocument,
    updateDocument,
    deleteDocument,
    createWorkspace,
    updateWorkspace,
    deleteWorkspace,
    updateSettings,
    uploadFile,
};

QString operationTypeRawValue(OperationType type);
std::optional<OperationType> operationTypeFromRawValue(const QString &rawValue);

struct QueuedOperation
{
    QUuid id;
    OperationType type = OperationType::createDocument;
    QString entityId;
    QByteArray payload;
    QDateTime createdAt;
    int retryCount = 0;
    std::optional<QDateTime> lastAttempt;
    std::optional<QString> lastError;

    // Keys as listed ("entityId", …): the REST encoder turns them into snake_case. The id is upper-case
    // UUID text, the payload base64, dates milliseconds since 1970; absent optionals are left out.
    QJsonObject toJson() const;
    // Strict: a missing or wrongly typed field, or a type outside the eight, fails the whole record.
    static core::Result<QueuedOperation> fromJson(const QJsonValue &value);

    bool operator==(const QueuedOperation &) const = default;
};

} // namespace tolvu::account
