// Stable sorts that read each element's key once: for long lists whose comparison would read the objects
// again at every step.
#pragma once

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvu::model {

// A date as a number in QDateTime's order: an invalid date before every valid one.
inline qint64 dateKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : LLONG_MIN;
}

// Sorts by the integral keys ascending, keeping the order of equal keys: a radix sort over the bits in
// which the keys differ (a few passes of 11 bits for a million dates), std::stable_sort for short lists.
// Nothing moves when the keys are in order already.
template <typename Key, typename Value>
void stableSortPairsByIntegralKey(std::vector<std::pair<Key, Value>> &items)
{
    static_assert(std::is_integral_v<Key>);
    const size_t n = items.size();
    if (n < 2)
        return;
    const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (std::is_sorted(items.begin(), items.end(), byKey))
        return;
    if (n < 4096) {
        std::stable_sort(items.begin(), items.end(), byKey);
        return;
    }
    // Keys as distances from the smallest: exact in 64 unsigned bits for any signed or unsigned key.
    const auto [low, high] = std::minmax_element(items.begin(), items.end(), byKey);
    const quint64 least = quint64(low->first);
    const quint64 span = quint64(high->first) - least;
    const int bits = 64 - std::countl_zero(span);
    constexpr int kDigit = 11;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    const int passes = (bits + kDigit - 1) / kDigit;
    std::vector<std::pair<Key, Value>> other(n);
    std::vector<size_t> counts(kBuckets);
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = pass * kDigit;
        std::fill(counts.begin(), counts.end(), 0);
        for (const auto &item : items)
            ++counts[((quint64(item.first) - least) >> shift) & (kBuckets - 1)];
        size_t start = 0;
        for (size_t &count : counts)
            start += std::exchange(count, start);
        for (auto &item : items)
            other[counts[((quint64(item.first) - least) >> shift) & (kBuckets - 1)]++] = std::move(item);
        items.swap(other);
    }
}

// Sorts unsigned keys ascending: a radix sort over the bits below the largest key's highest bit.
template <typename Allocator>
void sortUnsignedKeys(std::vector<quint64, Allocator> &keys)
{
    const size_t n = keys.size();
    if (n < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    if (std::is_sorted(keys.begin(), keys.end()))
        return;
    const quint64 largest = *std::max_element(keys.begin(), keys.end());
    const int bits = 64 - std::countl_zero(largest);
    constexpr int kDigit = 11;
    constexpr size_t kBuckets = size_t(1) << kDigit;
    const int passes = (bits + kDigit - 1) / kDigit;
    std::vector<quint64, Allocator> other(n);
    std::vector<size_t> counts(kBuckets);
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = pass * kDigit;
        std::fill(counts.begin(), counts.end(), 0);
        for (const quint64 key : keys)
            ++counts[(key >> shift) & (kBuckets - 1)];
        size_t start = 0;
        for (size_t &count : counts)
            start += std::exchange(count, start);
        for (const quint64 key : keys)
            other[counts[(key >> shift) & (kBuckets - 1)]++] = key;
        keys.swap(other);
    }
}

// The sort of sortUnsignedKeys() a pass at a time: the first step() looks at the keys (a short list is
// sorted then), each next one orders them by one more digit; true once they are sorted. The keys are
// not touched by anyone else meanwhile.
template <typename Allocator>
class UnsignedKeySort
{
public:
    explicit UnsignedKeySort(std::vector<quint64, Allocator> &keys) : m_keys(keys) {}

    bool step()
    {
        if (m_pass == m_passes)
            return true;
        const size_t n = m_keys.size();
        if (m_passes < 0) {
            m_passes = 0;
            m_pass = 0;
            if (n < 4096) {
                std::sort(m_keys.begin(), m_keys.end());
                return true;
            }
            if (std::is_sorted(m_keys.begin(), m_keys.end()))
                return true;
            const quint64 largest = *std::max_element(m_keys.begin(), m_keys.end());
            m_passes = (64 - std::countl_zero(largest) + kDigit - 1) / kDigit;
            m_other.resize(n);
            m_counts.resize(kBuckets);
            return false;
        }
        const int shift = m_pass * kDigit;
        std::fill(m_counts.begin(), m_counts.end(), 0);
        for (const quint64 key : m_keys)
            ++m_counts[(key >> shift) & (kBuckets - 1)];
        size_t start = 0;
        for (size_t &count : m_counts)
            start += std::exchange(count, start);
        for (const quint64 key : m_keys)
            m_other[m_counts[(key >> shift) & (kBuckets - 1)]++] = key;
        m_keys.swap(m_other);
        if (++m_pass < m_passes)
            return false;
        m_other = {};
        return true;
    }

private:
    static constexpr int kDigit = 11;
    static constexpr size_t kBuckets = size_t(1) << kDigit;
    std::vector<quint64, Allocator> &m_keys;
    std::vector<quint64, Allocator> m_other;
    std::vector<size_t> m_counts;
    int m_passes = -1; // unknown until the first step
    int m_pass = -2;
};

// The same order as std::stable_sort with `compare(keyOf(a), keyOf(b))`, ascending unless told.
template <typename T, typename KeyOf, typename Compare = std::less<>>
void stableSortByKey(QList<T *> &items, KeyOf keyOf, Compare compare = {})
{
    using Key = decltype(keyOf(static_cast<const T *>(nullptr)));
    std::vector<std::pair<Key, T *>> keyed;
    keyed.reserve(size_t(items.size()));
    constexpr qsizetype ahead = 16;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Long lists of objects lie scattered in memory: each is asked for while the next ones come.
        if (i + ahead < items.size())
            __builtin_prefetch(items.at(i + ahead));
        keyed.emplace_back(keyOf(items.at(i)), items.at(i));
    }
    constexpr bool integral = std::is_integral_v<Key> && !std::is_same_v<Key, bool>;
    if constexpr (integral && std::is_same_v<Compare, std::less<>>) {
        stableSortPairsByIntegralKey(keyed);
    } else if constexpr (integral && std::is_same_v<Compare, std::greater<>> && std::is_signed_v<Key>) {
        // Descending: the complement of each key ascending (~k is -k - 1, no overflow).
        for (auto &entry : keyed)
            entry.first = ~entry.first;
        stableSortPairsByIntegralKey(keyed);
    } else {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&compare](const auto &a, const auto &b) { return compare(a.first, b.first); });
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = keyed[size_t(i)].second;
}

// The same order as std::stable_sort with `keyOf(a) > keyOf(b)`.
template <typename T, typename KeyOf>
void stableSortByKeyDescending(QList<T *> &items, KeyOf keyOf)
{
    stableSortByKey(items, keyOf, std::greater<>());
}

} // namespace tolvu::model
