// UUIDs as the program writes them: 36 characters, upper case.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::core {

// Accepts only the canonical 8-4-4-4-12 form, either case; no braces.
std::optional<QUuid> parseUuid(QStringView text);
// The same, read from UTF-8 bytes without making a string.
std::optional<QUuid> parseUuidUtf8(QByteArrayView text);
QString uuidText(const QUuid &id);
QString uuidTextLower(const QUuid &id);
QUuid newUuid();

} // namespace tolvu::core
