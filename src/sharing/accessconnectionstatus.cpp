/*
 * Gives a connection state as a short fixed word for the log, adding the stored text for the error
 * kind alone.
 */
#include "accessconnectionstatus.h"

namespace tolvu::sharing {

QString AccessConnectionStatus::logText() const
{
    switch (m_kind) {
    case Kind::error:
        return u"error(\"" + m_errorText + u"\")";
    case Kind::disconnected:
        return QStringLiteral("disconnected");
    case Kind::connecting:
        return QStringLiteral("connecting");
    case Kind::connected:
        return QStringLiteral("connected");
    }
    // Reached only when m_kind holds none of the listed values.
    return {};
}

} // namespace tolvu::sharing
