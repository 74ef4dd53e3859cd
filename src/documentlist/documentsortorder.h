// The document list's sort order and its preference ("documentSortOrder"); widget-free.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvu::documentlist {

// Declaration order is the order of the sort menu.
enum class DocumentSortOrder { DateModified, DateCreated, Title };

QString documentSortOrderRawValue(DocumentSortOrder order);
// Only an exact raw value gives an order.
std::optional<DocumentSortOrder> documentSortOrderFromRawValue(const QString &rawValue);
QList<DocumentSortOrder> allDocumentSortOrders();

// The preference holding the raw value of the chosen order; absent means "Date Modified".
inline const QString kDocumentSortOrderKey = QStringLiteral("documentSortOrder");
// The order a stored text sorts by: an unknown text is left stored but sorts as "Date Modified".
DocumentSortOrder effectiveSortOrder(const QString &storedRawValue);
// The stored text (the default when absent), read from the process-wide settings.
QString storedSortOrderRawValue();
void storeSortOrder(DocumentSortOrder order);

} // namespace tolvu::documentlist
