/*
 * Finds objects by a UUID they hold, with linear probing over two parallel arrays of slots and
 * hashes. insert, remove and find let slotOf walk from the value's home slot, then act on what it
 * meets: nothing, one object or a list. A slot becomes a list when a second object brings the same
 * value, and a plain object again when one is left. Probes stop at an empty slot, so one must stay
 * free and none may lie between a value and its home.
 */
#include "uuidindex.h"

#include "modelobject.h"

#include <QHashFunctions>
#include <algorithm>

namespace tolvu::model {

namespace {

// Slots a table of this many values needs: at most four in five are full, so a probe ends soon.
size_t slotsForValues(qsizetype values)
{
    // The result is above the number of values, so a slot stays empty: 4 values need 6 slots, 100
    // need 126.
    return size_t(values) + size_t(values) / 4 + 1;
}

bool insertedBefore(const ModelObject *a, const ModelObject *b)
{
    return a->rowKey() < b->rowKey();
}

} // namespace

quint32 UuidIndex::hashOf(const QUuid &value)
{
    const size_t hash = qHash(value);
    // Folds the upper half in; the widening keeps the shift defined where size_t has 32 bits.
    return quint32(hash ^ (quint64(hash) >> 32));
}

ModelObject *UuidIndex::firstOf(Slot slot) const
{
    return (slot & 1) ? m_lists[slot >> 1].front() : reinterpret_cast<ModelObject *>(slot);
}

size_t UuidIndex::slotOf(const QUuid &value, quint32 hash) const
{
    size_t at = home(hash);
    // Hashes are compared first, so an object is read only when they agree.
    while (m_slots[at] != 0 && (m_hashes[at] != hash || firstOf(m_slots[at])->indexedValue(m_column) != value))
        at = next(at);
    return at;
}

void UuidIndex::reserve(qsizetype values)
{
    if (slotsForValues(values) > m_slots.size())
        rehash(slotsForValues(values));
}

void UuidIndex::clear()
{
    m_count = 0;
    m_slots = {};
    m_hashes = {};
    m_lists = {};
    m_freeLists = {};
}

// Moves slots by their stored hashes, without reading an object. count must leave a slot empty, or
// a later probe for an absent value would not end.
void UuidIndex::rehash(size_t count)
{
    const auto oldSlots = std::exchange(m_slots, decltype(m_slots)(count, 0));
    const auto oldHashes = std::exchange(m_hashes, decltype(m_hashes)(count, 0));
    // The values are distinct: each goes to the first empty slot from its home.
    for (size_t i = 0; i < oldSlots.size(); ++i) {
        if (oldSlots[i] == 0)
            continue;
        size_t at = home(oldHashes[i]);
        while (m_slots[at] != 0)
            at = next(at);
        m_slots[at] = oldSlots[i];
        m_hashes[at] = oldHashes[i];
    }
}

UuidIndex::Slot UuidIndex::keepList(std::vector<ModelObject *> list)
{
    size_t place = m_lists.size();
    if (!m_freeLists.empty()) {
        place = m_freeLists.back();
        m_freeLists.pop_back();
        m_lists[place] = std::move(list);
    } else {
        m_lists.push_back(std::move(list));
    }
    // The low bit marks a list, as object addresses are even: place 3 becomes 7.
    return (Slot(place) << 1) | 1;
}

void UuidIndex::insert(ModelObject *object, const QUuid &value)
{
    // Grows before a slot is chosen, since a rehash moves them. With 100 values in 126 slots the
    // next one needs 127, so the table doubles to 252.
    if (slotsForValues(m_count + 1) > m_slots.size())
        rehash(std::max(slotsForValues(m_count + 1), m_slots.size() * 2));
    const quint32 hash = hashOf(value);
    const size_t at = slotOf(value, hash);
    Slot &slot = m_slots[at];
    if (slot == 0) {
        slot = Slot(object);
        m_hashes[at] = hash;
        ++m_count;
        return;
    }
    if (slot & 1) {
        std::vector<ModelObject *> &list = m_lists[slot >> 1];
        const auto pos = std::lower_bound(list.begin(), list.end(), object, insertedBefore);
        if (pos == list.end() || *pos != object)
            list.insert(pos, object);
        return;
    }
    ModelObject *other = reinterpret_cast<ModelObject *>(slot);
    if (other == object)
        return;
    slot = keepList(insertedBefore(other, object) ? std::vector<ModelObject *>{other, object}
                                            : std::vector<ModelObject *>{object, other});
}

void UuidIndex::remove(ModelObject *object, const QUuid &value)
{
    if (m_slots.empty())
        return;
    // The probe compares with what the objects report now, so remove must run before the value
    // changes.
    const size_t at = slotOf(value, hashOf(value));
    const Slot slot = m_slots[at];
    if (slot == 0)
        return;
    if (!(slot & 1)) {
        if (slot == Slot(object))
            erase(at);
        return;
    }
    std::vector<ModelObject *> &list = m_lists[slot >> 1];
    const auto pos = std::find(list.begin(), list.end(), object);
    if (pos == list.end())
        return;
    list.erase(pos);
    // Lists keep at least two objects: the last one returns to the slot, whose hash still fits,
    // and keepList can reuse the place.
    if (list.size() == 1) {
        m_slots[at] = Slot(list.front());
        list = {};
        m_freeLists.push_back(quint32(slot >> 1));
    }
}

void UuidIndex::erase(size_t at)
{
    // Later slots of the same run move back into the hole when their home is not after it, so that
    // every probe still meets its value before an empty slot.
    const auto distance = [this](size_t from, size_t to) { return to >= from ? to - from : to + m_slots.size() - from; };
    size_t hole = at;
    for (size_t i = next(hole); m_slots[i] != 0; i = next(i)) {
        // With the hole at 4, an entry at 5 whose home is 3 moves back (2 >= 1); one whose home is
        // 5 stays (0 < 1).
        if (distance(home(m_hashes[i]), i) >= distance(hole, i)) {
            m_slots[hole] = m_slots[i];
            m_hashes[hole] = m_hashes[i];
            hole = i;
        }
    }
    m_slots[hole] = 0;
    m_hashes[hole] = 0;
    --m_count;
}

UuidIndex::Found UuidIndex::find(const QUuid &value) const
{
    if (m_slots.empty())
        return {};
    const Slot slot = m_slots[slotOf(value, hashOf(value))];
    if (slot == 0)
        return {};
    // The pointer leads into m_lists, so it must not be kept across an insert, remove or clear.
    if (slot & 1)
        return {nullptr, &m_lists[slot >> 1]};
    return {reinterpret_cast<ModelObject *>(slot), nullptr};
}

QList<QUuid> UuidIndex::sharedValues() const
{
    QList<QUuid> values;
    for (const Slot slot : m_slots) {
        if (slot & 1)
            values.append(*firstOf(slot)->indexedValue(m_column));
    }
    return values;
}

} // namespace tolvu::model
