// The recently read content of stored documents, bounded by bytes.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>
#include <optional>

namespace tolvu::model {

// The columns of a stored document that are read only when asked for.
struct DocumentText
{
    std::optional<QByteArray> content;
    QString plainText;
    std::optional<QByteArray> yjsState;

    qint64 bytes() const;
};

class DocumentTextCache final
{
public:
    // Big enough for the working set of one editing session (a 15 MB document and the ones around it),
    // small beside the rows of a 10,000-document library.
    static constexpr qint64 kDefaultMaxBytes = 32 * 1024 * 1024;

    DocumentTextCache() : m_entries(kDefaultMaxBytes) {}

    // Marks the entry as the most recently used; none when not kept.
    const DocumentText *find(qint64 rowKey) { return m_entries.object(rowKey); }
    // Evicts the least recently used entries beyond the bound; a value larger than the bound is not kept.
    void put(qint64 rowKey, const DocumentText &text) { m_entries.insert(rowKey, new DocumentText(text), text.bytes()); }
    void remove(qint64 rowKey) { m_entries.remove(rowKey); }
    void clear() { m_entries.clear(); }

    qint64 maxBytes() const { return m_entries.maxCost(); }
    void setMaxBytes(qint64 bytes) { m_entries.setMaxCost(bytes); }
    qint64 bytes() const { return m_entries.totalCost(); }

private:
    QCache<qint64, DocumentText> m_entries;
};

} // namespace tolvu::model
