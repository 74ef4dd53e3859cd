// Strict reading of the calendar replies' JSON objects: the first problem is kept and every later
// read answers a neutral value, so a record reads all its fields and then checks ok().
#pragma once

#include <core/result.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::calendar {

// Reads one JSON object field by field for the fromJson functions and gathers the outcome in a
// single error text. Each typed read looks up its key, tells an absent or null value from one of
// the wrong type, and reports through fail(). Nested records and lists go through T::fromJson,
// whose error comes back wrapped in the outer key. A caller makes its reads first and calls
// result() last, since result() judges only the reads made before it.
class CalendarJsonReader final
{
public:
    // A value that is not an object fails at once.
    explicit CalendarJsonReader(const QJsonValue &value)
    {
        // For anything else m_object stays empty, so every required read also reports its key as
        // missing; fail() drops those and this first error stands.
        if (value.isObject())
            m_object = value.toObject();
        else
            fail(QStringLiteral("expected an object"));
    }

    // The error text doubles as the failure flag, so a text passed to fail() must not be empty.
    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    QString text(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        // The comma records the problem first and then yields the value to return.
        if (!present(value))
            return missing(key), QString();
        if (!value.isString())
            return wrongType(key, "text"), QString();
        return value.toString();
    }

    std::optional<QString> optionalText(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return std::nullopt;
        // Optional covers absence only: a mistyped value still fails the whole record.
        if (!value.isString())
            return wrongType(key, "text"), std::nullopt;
        return value.toString();
    }

    bool boolean(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return missing(key), false;
        if (!value.isBool())
            return wrongType(key, "a boolean"), false;
        return value.toBool();
    }

    std::optional<bool> optionalBoolean(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return std::nullopt;
        if (!value.isBool())
            return wrongType(key, "a boolean"), std::nullopt;
        return value.toBool();
    }

    std::optional<double> optionalNumber(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return std::nullopt;
        // Holds for whole numbers too; a number in quotes is text and fails.
        if (!value.isDouble())
            return wrongType(key, "a number"), std::nullopt;
        return value.toDouble();
    }

    template <typename T>
    std::optional<T> optionalRecord(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return std::nullopt;
        core::Result<T> record = T::fromJson(value);
        // The inner error keeps its path: an organizer without isSelf gives "organizer": "isSelf"
        // is missing.
        if (!record)
            return fail(QStringLiteral("\"%1\": %2").arg(key, record.error())), std::nullopt;
        return std::move(record.value());
    }

    // An absent or null list is none; every element must read.
    template <typename T>
    std::optional<QList<T>> optionalList(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return std::nullopt;
        if (!value.isArray())
            return wrongType(key, "a list"), std::nullopt;
        QList<T> list;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            core::Result<T> element = T::fromJson(array.at(i));
            // One bad element fails the list and, with it, the record. The index counts from 0, so
            // the second attendee shows as "attendees"[1].
            if (!element)
                return fail(QStringLiteral("\"%1\"[%2]: %3").arg(key).arg(i).arg(element.error())), std::nullopt;
            list.append(std::move(element.value()));
        }
        return list;
    }

    // The array under a required key, unread.
    QJsonArray array(const QString &key)
    {
        // For callers that judge elements one by one. An empty array means either an empty list or
        // a failed read; ok() tells which.
        const QJsonValue value = m_object.value(key);
        if (!present(value))
            return missing(key), QJsonArray();
        if (!value.isArray())
            return wrongType(key, "a list"), QJsonArray();
        return value.toArray();
    }

    template <typename T>
    core::Result<T> result(T record) const
    {
        if (!ok())
            return core::Result<T>::failure(m_error);
        return record;
    }

private:
    // A key the object lacks reads as undefined; an explicit null counts the same.
    static bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }
    void missing(const QString &key) { fail(QStringLiteral("\"%1\" is missing").arg(key)); }
    void wrongType(const QString &key, const char *type)
    {
        fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(type)));
    }
    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

    QJsonObject m_object;
    QString m_error;
};

} // namespace tolvu::calendar
