// What happened to the rows of a store's models during one turn of the event loop.
#pragma once

#include <model/fields.h>
#include <model/modelobject.h>

#include <QHash>
#include <QList>
#include <algorithm>

namespace tolvu::model {

struct StoreChange
{
    // Became live, in order.
    QList<ModelObject *> inserted;
    // Stopped being live, in order; compare them, do not read them.
    QList<ModelObject *> removed;
    // Live objects written, with the bits (1 << column) of the columns written.
    QHash<ModelObject *, quint32> written;

    bool isEmpty() const { return inserted.isEmpty() && removed.isEmpty() && written.isEmpty(); }
    quint32 columns(const ModelObject *object) const { return written.value(const_cast<ModelObject *>(object)); }

    // Whether a row of the model came, went or was written.
    template <typename T>
    bool touches() const
    {
        const ModelSchema *schema = &T::staticSchema();
        const auto isOf = [schema](const ModelObject *o) { return &o->schema() == schema; };
        return std::any_of(inserted.cbegin(), inserted.cend(), isOf)
               || std::any_of(removed.cbegin(), removed.cend(), isOf)
               || std::any_of(written.keyBegin(), written.keyEnd(), isOf);
    }

    // Calls visit(object, column) for every column written of every written object of the model.
    template <typename T, typename Visit>
    void forEachWritten(Visit &&visit) const
    {
        const ModelSchema *schema = &T::staticSchema();
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (&it.key()->schema() != schema)
                continue;
            for (quint32 bits = it.value(), column = 0; bits; bits >>= 1, ++column) {
                if (bits & 1u)
                    visit(static_cast<T *>(it.key()), int(column));
            }
        }
    }
};

} // namespace tolvu::model
