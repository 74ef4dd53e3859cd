/*
 * Keeps model objects owned by one holder at a time and passes each property write on to the
 * context and to watchers. A write calls willWrite, stores the member, then calls didWrite; the
 * link and notifier are made on first request, so unwatched objects carry neither.
 */
#include "modelobject.h"

#include "database.h"
#include "fields.h"
#include "modelcontext.h"

namespace tolvu::model {

ModelObjectOwner::~ModelObjectOwner()
{
    // The list is emptied and each m_owner cleared before the delete, so the object's destructor
    // does not call release back into this owner.
    const QList<ModelObject *> objects = std::exchange(m_objects, {});
    for (ModelObject *object : objects) {
        object->m_owner = nullptr;
        delete object;
    }
}

void ModelObjectOwner::adopt(ModelObject *object)
{
    if (!object || object->m_owner == this)
        return;
    // Leaves the old list first; otherwise both owners would delete the object.
    if (object->m_owner)
        object->m_owner->release(object);
    object->m_owner = this;
    m_objects.append(object);
}

void ModelObjectOwner::deleteIf(const std::function<bool(ModelObject *)> &drop)
{
    QList<ModelObject *> dropped;
    m_objects.removeIf([&](ModelObject *object) {
        if (!drop(object))
            return false;
        dropped.append(object);
        return true;
    });
    // Deleted only after removeIf has finished, so no destructor runs while the list is being
    // compacted.
    for (ModelObject *object : std::as_const(dropped)) {
        object->m_owner = nullptr;
        delete object;
    }
}

void ModelObjectOwner::release(ModelObject *object)
{
    // From the end: the objects let go of one at a time are mostly the latest.
    const qsizetype at = m_objects.lastIndexOf(object);
    if (at >= 0)
        m_objects.remove(at);
    object->m_owner = nullptr;
}

ModelObject::~ModelObject()
{
    if (m_link) {
        // Cleared before the notifier goes, so slots on its destroyed signal already see guarded
        // pointers as null. The link itself lives until the last pointer releases it.
        m_link->alive = false;
        delete std::exchange(m_link->notifier, nullptr);
        ModelObjectLink::release(m_link);
    }
    if (m_owner)
        m_owner->release(this);
}

ModelObjectLink *ModelObject::link() const
{
    if (!m_link)
        m_link = new ModelObjectLink;
    return m_link;
}

ModelNotifier *ModelObject::notifier() const
{
    ModelObjectLink *shared = link();
    if (!shared->notifier)
        shared->notifier = new ModelNotifier;
    return shared->notifier;
}

void ModelObject::bindStoredValues(RowBinding &row) const
{
    for (const QVariant &value : storedValues())
        row.variant(value);
}

void ModelObject::bindHeldValues(RowBinding &row, quint32 columns) const
{
    for (const QVariant &value : heldValues(columns))
        row.variant(value);
}

void ModelObject::setId(const QUuid &id) { write(m_id, id, 0); }

void ModelObject::willWrite(int column)
{
    if (ModelContext *context = m_removed ? nullptr : m_context)
        context->willWrite(this, column);
}

void ModelObject::didWrite(int column)
{
    ModelContext *context = m_removed ? nullptr : m_context;
    if (context)
        context->didWrite(this, column);
    if (m_link && m_link->notifier)
        emit m_link->notifier->propertyChanged(column);
    if (context)
        emit context->objectWritten(this, column);
}

std::optional<QUuid> ModelObject::indexedValue(int column) const
{
    if (column == 0 && !m_id.isNull())
        return m_id;
    // The mask picks one column: column 3 gives 8, and its value is at position 0, not 3. An empty
    // list gives an invalid variant, hence nullopt.
    const QVariant v = heldValues(1u << column).value(0);
    if (v.isNull())
        return std::nullopt;
    std::optional<QUuid> key;
    storage::decode(v, key);
    return key;
}

} // namespace tolvu::model
