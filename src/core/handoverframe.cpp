#include "handoverframe.h"

#include <QDataStream>
#include <QIODevice>

namespace tolvu::core {

QByteArray handOverFrame(const QStringList &urls)
{
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream << urls;
    return frame;
}

std::optional<QStringList> readHandOverFrame(const QByteArray &frame)
{
    QDataStream stream(frame);
    quint32 count = 0;
    stream >> count;
    // Each string takes at least its 4-byte length, so the count is bounded by the bytes that follow;
    // the list is never sized from the count alone.
    if (stream.status() != QDataStream::Ok || count > quint32((frame.size() - 4) / 4))
        return std::nullopt;
    QStringList urls;
    urls.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        QString url;
        stream >> url;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        urls.append(url);
    }
    return urls;
}

} // namespace tolvu::core
