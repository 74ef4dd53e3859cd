// Stable sorts that read each element's key once: for long lists whose comparison would read the objects
// again at every step.
#pragma once

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>
#include <vector>

namespace tolvu::model {

// A date as a number in QDateTime's order: an invalid date before every valid one.
inline qint64 dateKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : LLONG_MIN;
}

// The same order as std::stable_sort with `compare(keyOf(a), keyOf(b))`, ascending unless told.
template <typename T, typename KeyOf, typename Compare = std::less<>>
void stableSortByKey(QList<T *> &items, KeyOf keyOf, Compare compare = {})
{
    using Key = decltype(keyOf(static_cast<const T *>(nullptr)));
    std::vector<std::pair<Key, T *>> keyed;
    keyed.reserve(size_t(items.size()));
    for (T *item : std::as_const(items))
        keyed.emplace_back(keyOf(item), item);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&compare](const auto &a, const auto &b) { return compare(a.first, b.first); });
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
