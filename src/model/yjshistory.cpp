/*
 * Builds and extends a byte format in which Yjs updates follow one eight-byte mark, each preceded
 * by its length. A single update is wrapped as an appendix, whose frames are later joined to the
 * stored history. A stored history that is still a bare update becomes the first frame, so the
 * result carries the mark just once, at its front.
 */
#include "yjshistory.h"

#include <QtEndian>

namespace tolvu::model::yjshistory {

namespace {

// An update starts with its count of clients as a variable-length integer: this one would be 2^32 - 1.
constexpr char mark[] = {'\xff', '\xff', '\xff', '\xff', '\x0f', 'Y', 'H', '1'};
constexpr qsizetype markSize = sizeof mark;

void appendFrame(QByteArray &out, QByteArrayView update)
{
    // The byte order is fixed so that the frames read the same on any machine: 300 bytes give 2C
    // 01 00 00.
    char length[4];
    qToLittleEndian<quint32>(quint32(update.size()), length);
    out.append(length, 4);
    out.append(update);
}

} // namespace

QByteArray appendix(QByteArrayView update)
{
    QByteArray out;
    out.reserve(markSize + 4 + update.size());
    out.append(mark, markSize);
    appendFrame(out, update);
    return out;
}

bool isFramed(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView(mark, markSize));
}

std::optional<QByteArray> appended(const std::optional<QByteArray> &stored, QByteArrayView appendix)
{
    if (!stored || stored->isEmpty() || !isFramed(appendix) || appendix.size() == markSize)
        return std::nullopt;
    // The appendix's own mark is left out, as a second one would be read as a length.
    const QByteArrayView frames = appendix.sliced(markSize);
    QByteArray out;
    if (isFramed(*stored)) {
        out.reserve(stored->size() + frames.size());
        out.append(*stored);
    } else {
        out.reserve(markSize + 4 + stored->size() + frames.size());
        out.append(mark, markSize);
        appendFrame(out, *stored);
    }
    out.append(frames);
    return out;
}

} // namespace tolvu::model::yjshistory
