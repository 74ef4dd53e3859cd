#include "modelobject.h"

#include "modelcontext.h"

namespace tolvu::model {

ModelObject::~ModelObject() = default;

void ModelObject::setId(const QUuid &id) { write(m_id, id, 0); }

void ModelObject::didWrite(int column)
{
    if (m_context && !m_removed)
        m_context->didWrite(this, column);
    emit propertyChanged(column);
}

} // namespace tolvu::model
