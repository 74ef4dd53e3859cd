// The frame a second start sends the running instance: its URLs as one QDataStream string list.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace tolvu::core {

QByteArray handOverFrame(const QStringList &urls);
// The URLs of a whole frame; none when it is empty, cut short, or claims more strings than it can hold.
std::optional<QStringList> readHandOverFrame(const QByteArray &frame);

} // namespace tolvu::core
