#include "modelobject.h"

#include "database.h"
#include "fields.h"
#include "modelcontext.h"

namespace tolvu::model {

ModelObject::~ModelObject() = default;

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
    emit propertyChanged(column);
    if (context)
        emit context->objectWritten(this, column);
}

std::optional<QUuid> ModelObject::indexedValue(int column) const
{
    if (column == 0 && !m_id.isNull())
        return m_id;
    const QVariant v = heldValues(1u << column).value(0);
    if (v.isNull())
        return std::nullopt;
    std::optional<QUuid> key;
    storage::decode(v, key);
    return key;
}

} // namespace tolvu::model
