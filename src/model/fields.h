// Column descriptions of the stored models, derived from each model's ordered field list.
#pragma once

#include <model/modelobject.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

namespace tolvu::model {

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
    template <typename T>
    void operator()(const char *, const T &member)
    {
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

// Reads storage values into the members without notifying; to-one links are resolved later.
struct RowReader
{
    const QVariantList *values = nullptr;
    int next = 0;
    // Row keys are unique across all tables, so a key alone finds the target.
    QList<std::pair<qint64, std::function<void(ModelObject *)>>> pendingLinks;

    template <typename T>
    void operator()(const char *, T &member)
    {
        const QVariant &v = values->at(next++);
        if constexpr (IsModelPointer<T>::value) {
            member = nullptr;
            if (!v.isNull())
                pendingLinks.append({v.toLongLong(), [&member](ModelObject *target) {
                                         member = qobject_cast<std::remove_pointer_t<T> *>(target);
                                     }});
        } else if constexpr (IsModelList<T>::value) {
            member.clear(); // rebuilt from the to-one side
        } else {
            storage::decode(v, member);
        }
    }
};

} // namespace tolvu::model
