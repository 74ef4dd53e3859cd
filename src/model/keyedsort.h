// Stable sorts that read each element's key once: for long lists whose comparison would read the objects
// again at every step.
#pragma once

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace tolvu::model {

// A date as a number in QDateTime's order: an invalid date before every valid one.
inline qint64 dateKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : LLONG_MIN;
}

// The same order as std::stable_sort with `keyOf(a) < keyOf(b)`.
template <typename T, typename KeyOf>
void stableSortByKey(QList<T *> &items, KeyOf keyOf)
{
    using Key = decltype(keyOf(static_cast<const T *>(nullptr)));
    std::vector<std::pair<Key, T *>> keyed;
    keyed.reserve(size_t(items.size()));
    for (T *item : std::as_const(items))
        keyed.emplace_back(keyOf(item), item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = keyed[size_t(i)].second;
}

// The same order as std::stable_sort with `keyOf(a) > keyOf(b)`.
template <typename T, typename KeyOf>
void stableSortByKeyDescending(QList<T *> &items, KeyOf keyOf)
{
    using Key = decltype(keyOf(static_cast<const T *>(nullptr)));
    std::vector<std::pair<Key, T *>> keyed;
    keyed.reserve(size_t(items.size()));
    for (T *item : std::as_const(items))
        keyed.emplace_back(keyOf(item), item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = keyed[size_t(i)].second;
}

} // namespace tolvu::model
