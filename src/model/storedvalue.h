// Optional dates and numbers of the many model objects (tasks), each held in the width of
// its value: std::optional would add a flag and its padding to every one of a hundred thousand tasks.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <bit>
#include <optional>

namespace tolvu::model {

// A date that may be absent, where a std::optional<QDateTime> member was. The null date stands for
// "absent": a present null date is stored as NULL all the same (only a valid date has a stored form),
// so it reads back as absent.
class OptionalStoredDate
{
public:
    OptionalStoredDate() = default;
    OptionalStoredDate(const std::optional<QDateTime> &date) // NOLINT(google-explicit-constructor): as the optional
        : m_date(date ? *date : QDateTime())
    {
    }

    bool hasValue() const { return !m_date.isNull(); }
    std::optional<QDateTime> toOptional() const
    {
        return m_date.isNull() ? std::nullopt : std::optional<QDateTime>(m_date);
    }

private:
    QDateTime m_date;
};

// A number that may be absent, where a std::optional<double> member was. One NaN, of a payload no
// arithmetic makes, stands for "absent"; every other value, other NaNs too, is held as it came.
class OptionalStoredReal
{
public:
    OptionalStoredReal() = default;
    OptionalStoredReal(const std::optional<double> &value) // NOLINT(google-explicit-constructor): as the optional
        : m_bits(value ? std::bit_cast<quint64>(*value) : kAbsent)
    {
    }

    bool hasValue() const { return m_bits != kAbsent; }
    std::optional<double> toOptional() const
    {
        return m_bits == kAbsent ? std::nullopt : std::optional<double>(std::bit_cast<double>(m_bits));
    }

private:
    static constexpr quint64 kAbsent = 0x7ff4'0000'7f1d'ab5eULL; // a signalling NaN
    quint64 m_bits = kAbsent;
};

} // namespace tolvu::model
