// Internal: builds blank objects and schemas from a model's field list.
#pragma once

#include <model/fields.h>

namespace tolvu::model {

// Derives a model's table description and its row input and output from one place, the model's
// static fields function. A schema is made by running fields over a throwaway object with a
// builder that collects columns; the macros run the same function with a writer, a reader or a
// binder in the builder's place. Values carry no column names on the way, so fields must visit
// members in the same order for every visitor: the context lists SQL columns in schema order and
// binds values in visiting order.
struct ModelAccess
{
    template <typename T>
    static T *blank()
    {
        // The caller owns the bare pointer: makeSchema deletes its prototype itself, while the
        // context adopts the objects it makes for loaded rows.
        return new T();
    }

    // The index must be the model's position in storeSchema(), since the context uses it both for
    // its tables and for that list. A column's position is also its bit in the 32-bit masks of
    // written columns: with id first and a title second, writing the title sets 1u << 1, which is
    // 2. The field list must start with the id, because column 0 is marked indexed whatever it
    // holds, and an empty list would leave no column to mark.
    template <typename T>
    static ModelSchema makeSchema(const char *entity, int index)
    {
        ModelSchema schema;
        schema.entity = QString::fromLatin1(entity);
        schema.index = index;
        T *prototype = blank<T>();
        SchemaBuilder builder;
        T::fields(*prototype, builder);
        delete prototype;
        schema.columns = builder.columns;
        schema.columns[0].indexed = true; // id
        schema.createBlank = [] { return static_cast<ModelObject *>(blank<T>()); };
        return schema;
    }
};

// Row input and output through the model's field list.
#define TOLVU_MODEL_IO(Class)                                                                              \
    QVariantList Class::storedValues() const                                                               \
    {                                                                                                      \
        RowWriter writer;                                                                                  \
        fields(*this, writer);                                                                             \
        return writer.values;                                                                              \
    }                                                                                                      \
    QVariantList Class::heldValues(quint32 columns) const                                                  \
    {                                                                                                      \
        RowWriter writer;                                                                                  \
        writer.selected = columns;                                                                         \
        fields(*this, writer);                                                                             \
        return writer.values;                                                                              \
    }                                                                                                      \
    void Class::loadValues(RowReader &reader) { fields(*this, reader); }

// Row binding through the model's field list, for models saved many rows at a time; the class declares
// bindStoredValues and bindHeldValues.
#define TOLVU_MODEL_BINDING(Class)                                                                         \
    void Class::bindStoredValues(RowBinding &row) const                                                    \
    {                                                                                                      \
        RowBinder binder{row};                                                                             \
        fields(*this, binder);                                                                             \
    }                                                                                                      \
    void Class::bindHeldValues(RowBinding &row, quint32 columns) const                                     \
    {                                                                                                      \
        RowBinder binder{row, columns};                                                                    \
        fields(*this, binder);                                                                             \
    }

} // namespace tolvu::model
