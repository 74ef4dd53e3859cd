// The REST client's JSON coding: records give camelCase JSON, the encoder writes snake_case keys, the
// decoder turns snake_case keys back into camelCase; dates travel as milliseconds since 1970.
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <concepts>
#include <functional>
#include <type_traits>

namespace tolvu::account {

// "redirectUri" -> "redirect_uri"; a run of capitals is one word ("photoURL" -> "photo_url").
QString snakeCaseKey(const QString &key);
// "event_id" -> "eventId": each "_" dropped and the letter after it upper-cased; leading and trailing
// underscores stay. A key without "_" is unchanged.
QString camelCaseKey(const QString &key);

// A date as a JSON number of milliseconds since 1970, and back (a fraction is dropped).
QJsonValue jsonDate(const QDateTime &date);
core::Result<QDateTime> dateFromJson(const QJsonValue &value);

template <typename T>
concept JsonWritable = requires(const T &value) {
    { value.toJson() };
};

// A type-erased encodable value: encoding it gives the wrapped value's own JSON, with no envelope.
class AnyEncodable final
{
public:
    using EncodeFunction = std::function<core::Result<QJsonValue>()>;

    template <typename T>
        requires(!std::same_as<std::remove_cvref_t<T>, AnyEncodable>)
    explicit AnyEncodable(T value)
        : m_encode([value = std::move(value)]() -> core::Result<QJsonValue> { return encodeValue(value); })
    {
    }

    core::Result<QJsonValue> encode() const { return m_encode(); }

private:
    template <typename T>
    static core::Result<QJsonValue> encodeValue(const T &value)
    {
        if constexpr (std::is_convertible_v<T, QJsonValue>) {
            return QJsonValue(value);
        } else {
            static_assert(JsonWritable<T>, "the value needs a toJson()");
            auto json = value.toJson();
            if constexpr (std::is_convertible_v<decltype(json), QJsonValue>)
                return QJsonValue(json);
            else
                return json; // already a core::Result<QJsonValue>
        }
    }

    EncodeFunction m_encode;
};

class JsonEncoder final
{
public:
    // Compact JSON with every object key in snake_case. Numbers that JSON cannot hold fail.
    core::Result<QByteArray> encode(const AnyEncodable &value) const;
};

class JsonDecoder final
{
public:
    // The body's JSON with every object key in camelCase; fails when the body is empty or not JSON.
    core::Result<QJsonValue> parse(const QByteArray &body) const;

    // T::fromJson(const QJsonValue &) -> core::Result<T>
    template <typename T>
    core::Result<T> decode(const QByteArray &body) const
    {
        core::Result<QJsonValue> json = parse(body);
        if (!json)
            return core::Result<T>::failure(json.error());
        return T::fromJson(*json);
    }
};

} // namespace tolvu::account
