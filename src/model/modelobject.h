// Base of the eleven stored models: change notification and the link to the context.
#pragma once

#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <optional>

namespace tolvu::model {

class ModelContext;
class RowBinding;
struct ModelSchema;
struct RowReader;

class ModelObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelObject)

public:
    ~ModelObject() override;

    virtual const ModelSchema &schema() const = 0;
    // Storage values of every column, in schema order.
    virtual QVariantList storedValues() const = 0;
    // Storage values of the columns whose bits (1 << column) are set, in schema order, as held in
    // memory: lazy columns are not read (see notHeldColumns()).
    virtual QVariantList heldValues(quint32 columns) const = 0;
    // The same values bound to a statement's row in the same order and storage form; models saved by
    // the many bind them without a list of variants.
    virtual void bindStoredValues(RowBinding &row) const;
    virtual void bindHeldValues(RowBinding &row, quint32 columns) const;
    // Bits (1 << column) of lazy columns whose value is not held in memory: a save leaves them alone.
    virtual quint32 notHeldColumns() const { return 0; }
    // The value of an indexed UUID column; models override it for their own indexed columns.
    virtual std::optional<QUuid> indexedValue(int column) const;
    // Fills the members from storage values without notifying.
    virtual void loadValues(RowReader &reader) = 0;

    const QUuid &id() const { return m_id; }
    void setId(const QUuid &id);

    // The context the object was inserted into; none while detached or after removal.
    ModelContext *context() const { return m_removed ? nullptr : m_context; }
    // Internal row key: assigned at insert, never reused; 0 while never inserted.
    qint64 rowKey() const { return m_rowKey; }
    bool isRemoved() const { return m_removed; }

signals:
    // Every write of a stored property, also when the value is unchanged; column in schema order.
    void propertyChanged(int column);

protected:
    explicit ModelObject(QObject *parent = nullptr) : QObject(parent) {}

    template <typename T>
    void write(T &member, const T &value, int column)
    {
        willWrite(column);
        member = value;
        didWrite(column);
    }
    void willWrite(int column);
    void didWrite(int column);

    QUuid m_id;

private:
    friend class ModelContext;
    // Sets relationship back-pointers after loading; does not notify.
    virtual void linkInverse() {}
    // Takes the object out of relationships when removed from the context.
    virtual void unlinkForRemoval() {}
    // Reads every lazy column into memory, so the object keeps its values once detached.
    virtual void holdAll() {}
    // After a save has stored the object: held lazy values may be let go.
    virtual void didSave() {}

    ModelContext *m_context = nullptr;
    qint64 m_rowKey = 0;
    bool m_removed = false;
    bool m_unsaved = false; // inserted since the context's last save
};

} // namespace tolvu::model
