/*
 * Computes the byte cost DocumentTextCache charges for each entry.
 */
#include "documenttextcache.h"

namespace tolvu::model {

qint64 DocumentText::bytes() const
{
    constexpr qint64 kEntryOverhead = 96;
    // QString::size() counts UTF-16 units, so 10 units weigh 20 bytes.
    return kEntryOverhead + (content ? content->size() : 0) + plainText.size() * qint64(sizeof(QChar))
           + (yjsState ? yjsState->size() : 0);
}

} // namespace tolvu::model
