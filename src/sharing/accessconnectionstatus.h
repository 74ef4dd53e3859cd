// The access room's connection state as the share sheet shows it.
#pragma once

#include <QString>

namespace tolvu::sharing {

class AccessConnectionStatus final
{
public:
    enum class Kind { error, disconnected, connecting, connected };

    static AccessConnectionStatus error(QString text) { return {Kind::error, std::move(text)}; }
    static AccessConnectionStatus disconnected() { return {Kind::disconnected, {}}; }
    static AccessConnectionStatus connecting() { return {Kind::connecting, {}}; }
    static AccessConnectionStatus connected() { return {Kind::connected, {}}; }

    Kind kind() const { return m_kind; }
    // Only for error: why the join failed or reconnection gave up.
    const QString &errorText() const { return m_errorText; }
    // The case name; an error adds its text in double quotes within parentheses.
    QString logText() const;

    friend bool operator==(const AccessConnectionStatus &, const AccessConnectionStatus &) = default;

private:
    AccessConnectionStatus(Kind kind, QString text) : m_kind(kind), m_errorText(std::move(text)) {}
    Kind m_kind = Kind::disconnected;
    QString m_errorText;
};

} // namespace tolvu::sharing
