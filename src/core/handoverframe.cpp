#include "handoverframe.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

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
        // A string as QDataStream writes it: its length in bytes (all ones for a null string), then
        // UTF-16 big-endian. Read here so that a claimed length is checked against the bytes that
        // follow before anything is allocated for it.
        quint32 bytes = 0;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        if (bytes == 0xffffffffu) {
            urls.append(QString());
            continue;
        }
        if (bytes % 2 != 0 || qint64(bytes) > frame.size() - stream.device()->pos())
            return std::nullopt;
        const QByteArray raw = frame.mid(stream.device()->pos(), qsizetype(bytes));
        stream.skipRawData(int(bytes));
        QString url(qsizetype(bytes / 2), Qt::Uninitialized);
        for (qsizetype c = 0; c < url.size(); ++c)
            url[c] = QChar(qFromBigEndian<quint16>(raw.constData() + 2 * c));
        urls.append(url);
    }
    return urls;
}

} // namespace tolvu::core
