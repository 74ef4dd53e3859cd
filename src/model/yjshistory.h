// The stored Yjs history of a document: one update, or that update followed by the updates a page
// posted since (a page posts a long document's history whole only now and then), each framed by its
// length after a mark no single update starts with.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tolvu::model::yjshistory {

// A posted update, marked as one to append to the stored history.
QByteArray appendix(QByteArrayView update);

// Whether the bytes are framed updates (an appendix, or a history with updates appended).
bool isFramed(QByteArrayView bytes);

// The stored history with the appendix's updates after it; none when there is no history to continue
// or the appendix is not one.
std::optional<QByteArray> appended(const std::optional<QByteArray> &stored, QByteArrayView appendix);

} // namespace tolvu::model::yjshistory
