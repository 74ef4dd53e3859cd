// Column descriptions of the stored models, derived from each model's ordered field list.
#pragma once

#include <model/modelobject.h>
#include <model/storedtext.h>
#include <model/storedvalue.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvu::model {

class RowBinding;
class RowCursor;

// Texts repeated across the rows of a column (a status, an owner, a list of tags) shared by the
// rows that hold them, as Qt's implicit sharing shares a copy: a write to one row detaches it.
// A column whose values turn out to be mostly distinct stops being looked up.
class TextPool final
{
public:
    class Column final
    {
    public:
        QString text(QByteArrayView utf8);
        // A value kept is held as a QString shared by its rows; the others as UTF-8 of their own.
        PackedText packed(QByteArrayView utf8);
        QStringList list(QByteArrayView text, QStringList (*parse)(QByteArrayView));

    private:
        struct Hash
        {
            using is_transparent = void;
            size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
        };
        template <typename V>
        using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;
        // Kept while the values seen so far are few or often repeated.
        bool keeps(size_t distinct);
        static constexpr size_t kMostValues = 256;
        Map<QString> m_texts;
        Map<PackedText> m_packed;
        Map<QStringList> m_lists;
        size_t m_repeats = 0;
        bool m_closed = false;
    };
    // The pool of one column; the key names the column (its description's address).
    Column &column(const void *key) { return m_columns[key]; }

private:
    std::unordered_map<const void *, Column> m_columns;
};

enum class ColumnType {
    Uuid,
    OptionalUuid,
    String,
    OptionalString,
    Int,
    Bool,
    Double,
    OptionalDouble,
    Date,
    OptionalDate,
    OptionalData,
    StringArray,
    ToOne,
    ToMany,
};

struct ColumnInfo
{
    QString name;
    ColumnType type = ColumnType::String;
    QVariant defaultValue; // only for declared defaults
    QString relationship;  // description for relationships, else empty
    bool indexed = false;  // kept in an in-memory index by value (UUID columns)
    bool lazy = false;     // not read when rows load; the object reads it from the store when asked
};

struct ModelSchema
{
    QString entity;
    int index = 0; // position among the eleven models
    QList<ColumnInfo> columns;
    std::function<ModelObject *()> createBlank;

    int column(QStringView name) const;
};

// Storage form of each field type: UUIDs upper-case text, dates milliseconds, arrays JSON text.
namespace storage {
QVariant encode(const QUuid &v);
QVariant encode(const std::optional<QUuid> &v);
QVariant encode(const QString &v);
QVariant encode(const std::optional<QString> &v);
QVariant encode(int v);
QVariant encode(bool v);
QVariant encode(double v);
QVariant encode(const std::optional<double> &v);
QVariant encode(const QDateTime &v);
QVariant encode(const std::optional<QDateTime> &v);
QVariant encode(const std::optional<QByteArray> &v);
QVariant encode(const QStringList &v);
QVariant encode(const StoredText &v);
QVariant encode(const OptionalStoredText &v);
QVariant encode(const OptionalStoredDate &v);
QVariant encode(const OptionalStoredReal &v);

void decode(const QVariant &s, QUuid &v);
void decode(const QVariant &s, std::optional<QUuid> &v);
void decode(const QVariant &s, QString &v);
void decode(const QVariant &s, std::optional<QString> &v);
void decode(const QVariant &s, int &v);
void decode(const QVariant &s, bool &v);
void decode(const QVariant &s, double &v);
void decode(const QVariant &s, std::optional<double> &v);
void decode(const QVariant &s, QDateTime &v);
void decode(const QVariant &s, std::optional<QDateTime> &v);
void decode(const QVariant &s, std::optional<QByteArray> &v);
void decode(const QVariant &s, QStringList &v);
void decode(const QVariant &s, OptionalStoredDate &v);
void decode(const QVariant &s, OptionalStoredReal &v);

// The same decodings straight from a row being read, with no QVariant in between.
void read(const RowCursor &row, int column, QUuid &v);
void read(const RowCursor &row, int column, std::optional<QUuid> &v);
void read(const RowCursor &row, int column, QString &v, TextPool::Column *pool = nullptr);
void read(const RowCursor &row, int column, std::optional<QString> &v, TextPool::Column *pool = nullptr);
void read(const RowCursor &row, int column, int &v);
void read(const RowCursor &row, int column, bool &v);
void read(const RowCursor &row, int column, double &v);
void read(const RowCursor &row, int column, std::optional<double> &v);
void read(const RowCursor &row, int column, QDateTime &v);
void read(const RowCursor &row, int column, std::optional<QDateTime> &v);
void read(const RowCursor &row, int column, std::optional<QByteArray> &v);
void read(const RowCursor &row, int column, QStringList &v, TextPool::Column *pool = nullptr);
void read(const RowCursor &row, int column, StoredText &v, TextPool::Column *pool = nullptr);
void read(const RowCursor &row, int column, OptionalStoredText &v, TextPool::Column *pool = nullptr);
void read(const RowCursor &row, int column, OptionalStoredDate &v);
void read(const RowCursor &row, int column, OptionalStoredReal &v);
qint64 readKey(const RowCursor &row, int column); // 0 for NULL

// The same encodings bound straight to a statement's row, with no QVariant in between.
void bind(RowBinding &row, const QUuid &v);
void bind(RowBinding &row, const std::optional<QUuid> &v);
void bind(RowBinding &row, const QString &v);
void bind(RowBinding &row, const std::optional<QString> &v);
void bind(RowBinding &row, int v);
void bind(RowBinding &row, bool v);
void bind(RowBinding &row, double v);
void bind(RowBinding &row, const std::optional<double> &v);
void bind(RowBinding &row, const QDateTime &v);
void bind(RowBinding &row, const std::optional<QDateTime> &v);
void bind(RowBinding &row, const std::optional<QByteArray> &v);
void bind(RowBinding &row, const QStringList &v);
void bind(RowBinding &row, const StoredText &v);
void bind(RowBinding &row, const OptionalStoredText &v);
void bind(RowBinding &row, const OptionalStoredDate &v);
void bind(RowBinding &row, const OptionalStoredReal &v);
void bind(RowBinding &row, const QVariant &v); // as Database::exec binds it

template <typename T> constexpr ColumnType typeOf();
template <> constexpr ColumnType typeOf<QUuid>() { return ColumnType::Uuid; }
template <> constexpr ColumnType typeOf<std::optional<QUuid>>() { return ColumnType::OptionalUuid; }
template <> constexpr ColumnType typeOf<QString>() { return ColumnType::String; }
template <> constexpr ColumnType typeOf<std::optional<QString>>() { return ColumnType::OptionalString; }
template <> constexpr ColumnType typeOf<int>() { return ColumnType::Int; }
template <> constexpr ColumnType typeOf<bool>() { return ColumnType::Bool; }
template <> constexpr ColumnType typeOf<double>() { return ColumnType::Double; }
template <> constexpr ColumnType typeOf<std::optional<double>>() { return ColumnType::OptionalDouble; }
template <> constexpr ColumnType typeOf<QDateTime>() { return ColumnType::Date; }
template <> constexpr ColumnType typeOf<std::optional<QDateTime>>() { return ColumnType::OptionalDate; }
template <> constexpr ColumnType typeOf<std::optional<QByteArray>>() { return ColumnType::OptionalData; }
template <> constexpr ColumnType typeOf<QStringList>() { return ColumnType::StringArray; }
template <> constexpr ColumnType typeOf<StoredText>() { return ColumnType::String; }
template <> constexpr ColumnType typeOf<OptionalStoredText>() { return ColumnType::OptionalString; }
template <> constexpr ColumnType typeOf<OptionalStoredDate>() { return ColumnType::OptionalDate; }
template <> constexpr ColumnType typeOf<OptionalStoredReal>() { return ColumnType::OptionalDouble; }
} // namespace storage

template <typename T> struct IsModelPointer : std::false_type {};
template <typename U> struct IsModelPointer<U *> : std::is_base_of<ModelObject, U> {};
template <typename T> struct IsModelList : std::false_type {};
template <typename U> struct IsModelList<QList<U *>> : std::is_base_of<ModelObject, U> {};

// Visitors over a model's field list (name, member) in column order.
struct SchemaBuilder
{
    QList<ColumnInfo> columns;
    template <typename T>
    void operator()(const char *name, T &)
    {
        if constexpr (IsModelPointer<T>::value)
            columns.append({QString::fromLatin1(name), ColumnType::ToOne, {}, {}, false});
        else if constexpr (IsModelList<T>::value)
            columns.append({QString::fromLatin1(name), ColumnType::ToMany, {}, {}, false});
        else
            columns.append({QString::fromLatin1(name), storage::typeOf<T>(), {}, {}, false});
    }
};

// Writes every column's storage value; relationships as row keys.
struct RowWriter
{
    QVariantList values;
    // Bits (1 << column) of the columns written; the others are skipped unencoded.
    quint32 selected = ~0u;
    int column = 0;
    template <typename T>
    void operator()(const char *, const T &member)
    {
        if (!(selected & (1u << column++)))
            return;
        if constexpr (IsModelPointer<T>::value)
            values.append(keyOf(member));
        else if constexpr (IsModelList<T>::value)
            values.append(keysOf(QList<const ModelObject *>(member.cbegin(), member.cend())));
        else
            values.append(storage::encode(member));
    }
    static QVariant keyOf(const ModelObject *object);
    static QVariant keysOf(const QList<const ModelObject *> &objects);
};

// Binds what RowWriter writes, in the same order, to a statement's row.
struct RowBinder
{
    RowBinding &row;
    quint32 selected = ~0u;
    int column = 0;
    template <typename T>
    void operator()(const char *, const T &member)
    {
        if (!(selected & (1u << column++)))
            return;
        if constexpr (IsModelPointer<T>::value)
            storage::bind(row, RowWriter::keyOf(member));
        else if constexpr (IsModelList<T>::value)
            storage::bind(row, RowWriter::keysOf(QList<const ModelObject *>(member.cbegin(), member.cend())));
        else
            storage::bind(row, member);
    }
};

// Reads a row's storage values into the members without notifying; to-one links are resolved later.
// Lazy columns are neither selected nor read.
struct RowReader
{
    const RowCursor *row = nullptr;
    int next = 0; // the cursor's column of the next selected field
    const QList<ColumnInfo> *columns = nullptr;
    int field = 0;
    TextPool *texts = nullptr;
    // Row keys are unique across all tables, so a key alone finds the target.
    struct Link
    {
        qint64 key;
        void *member;
        void (*assign)(void *member, ModelObject *target); // a target of another model links to nothing
    };
    QList<Link> pendingLinks;

    template <typename T>
    void operator()(const char *, T &member)
    {
        const ColumnInfo *info = columns ? &(*columns)[field] : nullptr;
        ++field;
        if (info && info->lazy)
            return;
        const int column = next++;
        if constexpr (IsModelPointer<T>::value) {
            member = nullptr;
            if (const qint64 key = storage::readKey(*row, column))
                pendingLinks.append({key, &member, [](void *m, ModelObject *target) {
                                         *static_cast<T *>(m) = dynamic_cast<T>(target);
                                     }});
        } else if constexpr (IsModelList<T>::value) {
            member.clear(); // rebuilt from the to-one side
        } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::optional<QString>>
                             || std::is_same_v<T, QStringList> || std::is_same_v<T, StoredText>
                             || std::is_same_v<T, OptionalStoredText>) {
            storage::read(*row, column, member, texts && info ? &texts->column(info) : nullptr);
        } else {
            storage::read(*row, column, member);
        }
    }
};

} // namespace tolvu::model
