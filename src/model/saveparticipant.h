// Writes of another module that a save of the model context carries in its own transaction.
#pragma once

#include <core/result.h>
#include <model/fields.h>

#include <QList>
#include <QUuid>

namespace tolvu::model {

class Database;

class SaveParticipant
{
public:
    enum class RowChange { inserted, changed, removed };
    // One row a save writes: its model, id, how, and for a changed row the bits (1 << column) written.
    struct SavedRow
    {
        const ModelSchema *schema = nullptr;
        QUuid id;
        RowChange change = RowChange::changed;
        quint32 columns = 0;
    };

    virtual ~SaveParticipant() = default;
    // The store is open (or was already when the participant was set): create and read what it keeps.
    virtual core::Status attach(Database &db) = 0;
    // Whether it has something to write even when no row changed.
    virtual bool hasWrites() const = 0;
    // Whether its writes may follow from the rows a save writes; when not, a save may store new rows
    // without it (ModelContext::saveOnWriter).
    virtual bool takesRows() const { return true; }
    // Inside the save's transaction, after the rows; a failure rolls the whole save back.
    virtual core::Status writeInTransaction(Database &db, const QList<SavedRow> &rows) = 0;
    // The transaction of the last writeInTransaction committed.
    virtual void committed() = 0;
};

} // namespace tolvu::model
