// The registry connection's state as the sync status shows it.
#pragma once

#include <QString>

namespace tolvu::sync {

class NativeRegistryConnectionStatus final
{
public:
    enum class Kind { error, disconnected, connecting, connected };

    static NativeRegistryConnectionStatus error(QString text) { return {Kind::error, std::move(text)}; }
    static NativeRegistryConnectionStatus disconnected() { return {Kind::disconnected, {}}; }
    static NativeRegistryConnectionStatus connecting() { return {Kind::connecting, {}}; }
    static NativeRegistryConnectionStatus connected() { return {Kind::connected, {}}; }

    Kind kind() const { return m_kind; }
    // Only for error: why the last attempt gave up.
    const QString &errorText() const { return m_errorText; }

    // Two errors are equal when their texts are.
    friend bool operator==(const NativeRegistryConnectionStatus &, const NativeRegistryConnectionStatus &) = default;

private:
    NativeRegistryConnectionStatus(Kind kind, QString text) : m_kind(kind), m_errorText(std::move(text)) {}
    Kind m_kind = Kind::disconnected;
    QString m_errorText;
};

} // namespace tolvu::sync
