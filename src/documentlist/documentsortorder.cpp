/*
 * Turns sort orders into the texts stored for them in the settings and back, with one table
 * serving both directions. Reading is lenient: a stored text that matches no entry still yields a
 * usable order.
 */
#include "documentsortorder.h"

#include <core/settings.h>

namespace tolvu::documentlist {

namespace {

struct SortOrderName
{
    DocumentSortOrder order;
    const char *raw;
};

// The first entry doubles as the fallback of documentSortOrderRawValue, so keep "Date Modified"
// there. Changing a text orphans what is already stored under the old one.
constexpr SortOrderName kSortOrders[] = {
    {DocumentSortOrder::DateModified, "Date Modified"},
    {DocumentSortOrder::DateCreated, "Date Created"},
    {DocumentSortOrder::Title, "Title"},
};

} // namespace

QString documentSortOrderRawValue(DocumentSortOrder order)
{
    for (const SortOrderName &entry : kSortOrders) {
        if (entry.order == order)
            return QString::fromLatin1(entry.raw);
    }
    return QString::fromLatin1(kSortOrders[0].raw);
}

std::optional<DocumentSortOrder> documentSortOrderFromRawValue(const QString &rawValue)
{
    for (const SortOrderName &entry : kSortOrders) {
        if (rawValue == QLatin1String(entry.raw))
            return entry.order;
    }
    return std::nullopt;
}

QList<DocumentSortOrder> allDocumentSortOrders()
{
    return {DocumentSortOrder::DateModified, DocumentSortOrder::DateCreated, DocumentSortOrder::Title};
}

DocumentSortOrder effectiveSortOrder(const QString &storedRawValue)
{
    // The comparison is exact: "Title" gives Title, while "title" matches nothing and sorts by
    // DateModified.
    return documentSortOrderFromRawValue(storedRawValue).value_or(DocumentSortOrder::DateModified);
}

QString storedSortOrderRawValue()
{
    return core::Settings::instance()->string(kDocumentSortOrderKey,
                                              documentSortOrderRawValue(DocumentSortOrder::DateModified));
}

void storeSortOrder(DocumentSortOrder order)
{
    // The enum value itself is never stored, so reordering the enum leaves stored preferences
    // intact.
    core::Settings::instance()->setValue(kDocumentSortOrderKey, documentSortOrderRawValue(order));
}

} // namespace tolvu::documentlist
