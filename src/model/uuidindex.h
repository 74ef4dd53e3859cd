// The live objects of a model by the value of one of their UUID columns.
#pragma once

#include <model/objectpool.h>

#include <QList>
#include <QUuid>
#include <QtGlobal>
#include <vector>

namespace tolvu::model {

class ModelObject;

// A table of open addressing whose slots hold an object, or a list of the objects that share a value,
// and the value's hash; the value itself is read from the object, so an object must hold the value it
// was inserted with until it is removed. Twelve bytes a slot: a hash table of nodes that hold the
// value takes several times that.
class UuidIndex final
{
public:
    explicit UuidIndex(int column = 0) : m_column(column) {}

    int column() const { return m_column; }
    // Room for this many values without growing.
    void reserve(qsizetype values);
    void clear();

    // A value held by several objects keeps them in row key order (insertion order).
    void insert(ModelObject *object, const QUuid &value);
    // Nothing when the object is not indexed under the value.
    void remove(ModelObject *object, const QUuid &value);

    // The object holding the value, or the objects (two or more, in row key order); neither when none.
    struct Found
    {
        ModelObject *one = nullptr;
        const std::vector<ModelObject *> *many = nullptr;
    };
    Found find(const QUuid &value) const;
    // The values that several objects hold, in no set order.
    QList<QUuid> sharedValues() const;

private:
    // A slot is empty (0), an object, or (odd) the place in m_lists of a list shifted left by one.
    using Slot = quintptr;

    static quint32 hashOf(const QUuid &value);
    size_t home(quint32 hash) const { return size_t((quint64(hash) * m_slots.size()) >> 32); }
    size_t next(size_t at) const { return at + 1 == m_slots.size() ? 0 : at + 1; }
    ModelObject *firstOf(Slot slot) const;
    // The slot holding the value, or the empty slot where it goes.
    size_t slotOf(const QUuid &value, quint32 hash) const;
    void rehash(size_t count);
    void erase(size_t at);
    Slot keepList(std::vector<ModelObject *> list);

    int m_column;
    qsizetype m_count = 0;
    std::vector<Slot, LargeAllocator<Slot>> m_slots;
    std::vector<quint32, LargeAllocator<quint32>> m_hashes;
    std::vector<std::vector<ModelObject *>> m_lists;
    std::vector<quint32> m_freeLists; // places in m_lists not in use
};

} // namespace tolvu::model
