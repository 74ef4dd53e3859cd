/*
 * Converts field values between their C++ types and their stored form, along two parallel routes.
 * encode() and decode() go through QVariant, while bind() and read() work directly on a
 * statement's row, so a change to one type's stored form has to be made in all four. Text and list
 * columns may also pass through a TextPool::Column, which hands out shared copies of repeated
 * values until it finds too few repeats and closes. Relationships are written by RowWriter as row
 * keys, taken only from objects that have a key and are not removed.
 */
#include "fields.h"

#include "database.h"

#include <core/uuid.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace tolvu::model {

// Scans in column order and compares names exactly, including case. The result may be -1, so check
// it before using it as an index or a shift count.
int ModelSchema::column(QStringView name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name)
            return i;
    }
    return -1;
}

namespace storage {

QVariant encode(const QUuid &v) { return core::uuidText(v); }
QVariant encode(const std::optional<QUuid> &v) { return v ? encode(*v) : QVariant(); }
// A null QString is turned into a non-null empty one, which leaves NULL to mean an absent
// optional.
QVariant encode(const QString &v) { return v.isNull() ? QStringLiteral("") : v; }
QVariant encode(const std::optional<QString> &v) { return v ? encode(*v) : QVariant(); }
QVariant encode(int v) { return v; }
QVariant encode(bool v) { return v ? 1 : 0; }
QVariant encode(double v) { return v; }
QVariant encode(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
// Only the instant is kept: the date's time zone is not stored, and decode() returns the same
// moment in UTC. An invalid date becomes NULL and comes back invalid.
QVariant encode(const QDateTime &v) { return v.isValid() ? QVariant(v.toMSecsSinceEpoch()) : QVariant(); }
// An optional that holds an invalid date also ends up as NULL, so it is read back as nullopt.
QVariant encode(const std::optional<QDateTime> &v) { return v ? encode(*v) : QVariant(); }
QVariant encode(const std::optional<QByteArray> &v)
{
    if (!v)
        return {};
    // An empty value is still present: keep it distinct from NULL.
    return v->isNull() ? QByteArray("") : *v;
}
QVariant encode(const QStringList &v)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(v)).toJson(QJsonDocument::Compact));
}
QVariant encode(const StoredText &v) { return encode(v.toString()); }
QVariant encode(const OptionalStoredText &v) { return encode(v.toOptional()); }
QVariant encode(const OptionalStoredDate &v) { return encode(v.toOptional()); }
QVariant encode(const OptionalStoredReal &v) { return encode(v.toOptional()); }

// Text that does not parse gives the null UUID instead of an error.
void decode(const QVariant &s, QUuid &v) { v = core::parseUuid(s.toString()).value_or(QUuid()); }
void decode(const QVariant &s, std::optional<QUuid> &v)
{
    // NULL and unparsable text both end as nullopt, so the two cannot be told apart afterwards.
    v = s.isNull() ? std::nullopt : core::parseUuid(s.toString());
}
void decode(const QVariant &s, QString &v) { v = s.isNull() ? QStringLiteral("") : s.toString(); }
void decode(const QVariant &s, std::optional<QString> &v)
{
    v = s.isNull() ? std::nullopt : std::optional<QString>(s.toString());
}
void decode(const QVariant &s, int &v) { v = s.toInt(); }
void decode(const QVariant &s, bool &v) { v = s.toLongLong() != 0; }
void decode(const QVariant &s, double &v) { v = s.toDouble(); }
void decode(const QVariant &s, std::optional<double> &v)
{
    v = s.isNull() ? std::nullopt : std::optional<double>(s.toDouble());
}
void decode(const QVariant &s, QDateTime &v)
{
    v = s.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(s.toLongLong(), Qt::UTC);
}
void decode(const QVariant &s, std::optional<QDateTime> &v)
{
    v = s.isNull() ? std::nullopt : std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(s.toLongLong(), Qt::UTC));
}
void decode(const QVariant &s, OptionalStoredDate &v)
{
    std::optional<QDateTime> date;
    decode(s, date);
    v = date;
}
void decode(const QVariant &s, OptionalStoredReal &v)
{
    std::optional<double> value;
    decode(s, value);
    v = value;
}
void decode(const QVariant &s, std::optional<QByteArray> &v)
{
    v = s.isNull() ? std::nullopt : std::optional<QByteArray>(s.toByteArray());
}
void decode(const QVariant &s, QStringList &v)
{
    v.clear();
    // Text that is not a JSON array yields an empty array and thus an empty list. An item that is
    // not a string becomes an empty string, which keeps the positions of the others.
    const QJsonArray array = QJsonDocument::fromJson(s.toString().toUtf8()).array();
    for (const QJsonValue &item : array)
        v.append(item.toString());
}

namespace {

// Parses like decode() for a QStringList, but from UTF-8 bytes. It is a plain function so that its
// address can be passed to TextPool::Column::list().
QStringList stringList(QByteArrayView json)
{
    QStringList list;
    const QJsonArray array = QJsonDocument::fromJson(json.toByteArray()).array();
    for (const QJsonValue &item : array)
        list.append(item.toString());
    return list;
}

QString textOf(const RowCursor &row, int column, TextPool::Column *pool)
{
    // Empty text returns before the pool is asked, so it takes no pool entry and does not count as
    // a repeat.
    const QByteArrayView utf8 = row.utf8(column);
    if (utf8.isEmpty())
        return QStringLiteral("");
    return pool ? pool->text(utf8) : QString::fromUtf8(utf8);
}

PackedText packedTextOf(const RowCursor &row, int column, TextPool::Column *pool)
{
    const QByteArrayView utf8 = row.utf8(column);
    return pool && !utf8.isEmpty() ? pool->packed(utf8) : PackedText::fromUtf8(utf8);
}

void bindPacked(RowBinding &row, const PackedText &text)
{
    // Text already held as UTF-8 is bound from its own bytes. Otherwise it goes through a
    // temporary QString, which lives until the end of the statement and so outlasts the view
    // passed to the call.
    if (const std::optional<QByteArrayView> utf8 = text.utf8())
        row.text(*utf8);
    else
        row.text(QStringView(text.toString()));
}

} // namespace

void read(const RowCursor &row, int column, QUuid &v) { v = core::parseUuidUtf8(row.utf8(column)).value_or(QUuid()); }
void read(const RowCursor &row, int column, std::optional<QUuid> &v)
{
    v = row.isNull(column) ? std::nullopt : core::parseUuidUtf8(row.utf8(column));
}
void read(const RowCursor &row, int column, QString &v, TextPool::Column *pool)
{
    v = row.isNull(column) ? QStringLiteral("") : textOf(row, column, pool);
}
void read(const RowCursor &row, int column, std::optional<QString> &v, TextPool::Column *pool)
{
    v = row.isNull(column) ? std::nullopt : std::optional<QString>(textOf(row, column, pool));
}
void read(const RowCursor &row, int column, int &v) { v = int(row.int64(column)); }
void read(const RowCursor &row, int column, bool &v) { v = row.int64(column) != 0; }
void read(const RowCursor &row, int column, double &v) { v = row.real(column); }
void read(const RowCursor &row, int column, std::optional<double> &v)
{
    v = row.isNull(column) ? std::nullopt : std::optional<double>(row.real(column));
}
void read(const RowCursor &row, int column, QDateTime &v)
{
    v = row.isNull(column) ? QDateTime() : QDateTime::fromMSecsSinceEpoch(row.int64(column), Qt::UTC);
}
void read(const RowCursor &row, int column, std::optional<QDateTime> &v)
{
    v = row.isNull(column) ? std::nullopt
                           : std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(row.int64(column), Qt::UTC));
}
void read(const RowCursor &row, int column, std::optional<QByteArray> &v)
{
    v = row.isNull(column) ? std::nullopt : std::optional<QByteArray>(row.blob(column));
}
void read(const RowCursor &row, int column, QStringList &v, TextPool::Column *pool)
{
    v.clear();
    const QByteArrayView text = row.utf8(column);
    // bind() writes an empty list as exactly "[]", so this comparison spares both the JSON parse
    // and the pool lookup. The list was cleared above, so returning here leaves it empty.
    if (text == "[]" || row.isNull(column))
        return;
    v = pool ? pool->list(text, stringList) : stringList(text);
}
void read(const RowCursor &row, int column, StoredText &v, TextPool::Column *pool)
{
    // A NULL reads as the empty string, as for a QString.
    v = StoredText(packedTextOf(row, column, pool));
}
void read(const RowCursor &row, int column, OptionalStoredText &v, TextPool::Column *pool)
{
    v = row.isNull(column) ? OptionalStoredText() : OptionalStoredText(packedTextOf(row, column, pool));
}
void read(const RowCursor &row, int column, OptionalStoredDate &v)
{
    std::optional<QDateTime> date;
    read(row, column, date);
    v = date;
}
void read(const RowCursor &row, int column, OptionalStoredReal &v)
{
    std::optional<double> value;
    read(row, column, value);
    v = value;
}
// 0 can stand for "no link" because RowWriter::keyOf() never writes a key of 0, and RowReader
// queues a link only for a non-zero key.
qint64 readKey(const RowCursor &row, int column) { return row.isNull(column) ? 0 : row.int64(column); }

namespace {
// Unqualified bind() here finds the overloads declared in fields.h. One declared only further down
// would not be found, since argument-dependent lookup on RowBinding searches tolvu::model and not
// storage. Byte arrays have no bind() overload of their own, hence the separate blob branch.
template <typename T>
void bindOptional(RowBinding &row, const std::optional<T> &v)
{
    if (!v)
        row.null();
    else if constexpr (std::is_same_v<T, QByteArray>)
        row.blob(*v);
    else
        bind(row, *v);
}
} // namespace

void bind(RowBinding &row, const QUuid &v)
{
    // core::uuidText's form, upper-case, written without a string in between.
    static constexpr char digits[] = "0123456789ABCDEF";
    // The integer parts are split with their highest byte first, whatever the machine's byte
    // order: data1 0x12ABCDEF gives 12 AB CD EF and prints as "12ABCDEF".
    const unsigned char bytes[16] = {uchar(v.data1 >> 24), uchar(v.data1 >> 16), uchar(v.data1 >> 8), uchar(v.data1),
                                     uchar(v.data2 >> 8),  uchar(v.data2),        uchar(v.data3 >> 8), uchar(v.data3),
                                     v.data4[0], v.data4[1], v.data4[2], v.data4[3],
                                     v.data4[4], v.data4[5], v.data4[6], v.data4[7]};
    char text[36];
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 make groups of 8-4-4-4-12 digits. The 32 digits and
        // 4 hyphens fill the 36 characters exactly; there is no terminator, so the length is
        // passed along with the text.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0xF];
    }
    row.text(QByteArrayView(text, 36));
}
void bind(RowBinding &row, const std::optional<QUuid> &v) { bindOptional(row, v); }
void bind(RowBinding &row, const QString &v) { row.text(QStringView(v)); }
void bind(RowBinding &row, const std::optional<QString> &v) { bindOptional(row, v); }
void bind(RowBinding &row, int v) { row.int64(v); }
void bind(RowBinding &row, bool v) { row.int64(v ? 1 : 0); }
void bind(RowBinding &row, double v) { row.real(v); }
void bind(RowBinding &row, const std::optional<double> &v) { bindOptional(row, v); }
void bind(RowBinding &row, const QDateTime &v)
{
    if (v.isValid())
        row.int64(v.toMSecsSinceEpoch());
    else
        row.null();
}
void bind(RowBinding &row, const std::optional<QDateTime> &v) { bindOptional(row, v); }
void bind(RowBinding &row, const std::optional<QByteArray> &v) { bindOptional(row, v); }
void bind(RowBinding &row, const OptionalStoredDate &v) { bindOptional(row, v.toOptional()); }
void bind(RowBinding &row, const OptionalStoredReal &v) { bindOptional(row, v.toOptional()); }
void bind(RowBinding &row, const QStringList &v)
{
    // Gives the same text as encode() would, without building a JSON document.
    if (v.isEmpty())
        row.text("[]");
    else
        row.text(encode(v).toString().toUtf8());
}
void bind(RowBinding &row, const QVariant &v) { row.variant(v); }
void bind(RowBinding &row, const StoredText &v) { bindPacked(row, v.packed()); }
void bind(RowBinding &row, const OptionalStoredText &v)
{
    if (v.hasValue())
        bindPacked(row, v.packed());
    else
        row.null();
}

} // namespace storage

// Takes the number of distinct values including the one about to be added, and closes the column
// for good when there are 256 or more and fewer repeats than that. At the 256th value, 100 repeats
// close it while 300 keep it open. The repeat count is shared by the three maps and never goes
// down.
bool TextPool::Column::keeps(size_t distinct)
{
    if (m_closed)
        return false;
    if (distinct < kMostValues || m_repeats >= distinct)
        return true;
    // Mostly distinct values (titles, bodies): sharing gains nothing, so stop looking them up.
    m_closed = true;
    // Frees the pool's own copies; strings already handed to rows stay valid through Qt's
    // reference counting.
    m_texts = {};
    m_packed = {};
    m_lists = {};
    return false;
}

QString TextPool::Column::text(QByteArrayView utf8)
{
    if (m_closed)
        return QString::fromUtf8(utf8);
    // The transparent hash lets the map be searched with a view of the row's bytes, so a hit
    // builds no std::string. Only an insertion copies the bytes, because the map outlives the row.
    const std::string_view key(utf8.data(), size_t(utf8.size()));
    if (const auto it = m_texts.find(key); it != m_texts.end()) {
        ++m_repeats;
        return it->second;
    }
    QString text = QString::fromUtf8(utf8);
    // keeps() runs first because it may close the column and empty the map. The size check then
    // caps the map at 256 entries: in a column that stays open, later new values are returned
    // unshared while known ones are still found.
    if (keeps(m_texts.size() + 1) && m_texts.size() < kMostValues)
        m_texts.emplace(std::string(key), text);
    return text;
}

PackedText TextPool::Column::packed(QByteArrayView utf8)
{
    if (m_closed)
        return PackedText::fromUtf8(utf8);
    const std::string_view key(utf8.data(), size_t(utf8.size()));
    if (const auto it = m_packed.find(key); it != m_packed.end()) {
        ++m_repeats;
        return it->second;
    }
    // A value that will not be pooled stays as its own UTF-8. Only a pooled one is turned into a
    // shared QString, starting with its first occurrence.
    if (!keeps(m_packed.size() + 1) || m_packed.size() >= kMostValues)
        return PackedText::fromUtf8(utf8);
    PackedText text = PackedText::shared(QString::fromUtf8(utf8));
    m_packed.emplace(std::string(key), text);
    return text;
}

// The text alone is the key, so one column has to be used with the same parse function throughout;
// a hit returns the earlier result without calling it.
QStringList TextPool::Column::list(QByteArrayView text, QStringList (*parse)(QByteArrayView))
{
    if (m_closed)
        return parse(text);
    const std::string_view key(text.data(), size_t(text.size()));
    if (const auto it = m_lists.find(key); it != m_lists.end()) {
        ++m_repeats;
        return it->second;
    }
    QStringList list = parse(text);
    if (keeps(m_lists.size() + 1) && m_lists.size() < kMostValues)
        m_lists.emplace(std::string(key), list);
    return list;
}

QVariant RowWriter::keyOf(const ModelObject *object)
{
    // A null pointer, an object without a row key and a removed object all give a null QVariant,
    // so a link to a removed object is written as NULL.
    if (!object || !object->rowKey() || object->isRemoved())
        return {};
    return object->rowKey();
}

QVariant RowWriter::keysOf(const QList<const ModelObject *> &objects)
{
    QJsonArray keys;
    // Entries must not be null here, unlike the argument of keyOf(). Objects without a key or
    // already removed are left out: keys 3, 0 and 7 give "[3,7]". RowReader does not read this
    // text back, as it clears to-many members.
    for (const ModelObject *o : objects) {
        if (o->rowKey() && !o->isRemoved())
            keys.append(o->rowKey());
    }
    return QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}

} // namespace tolvu::model
