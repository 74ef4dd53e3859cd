// Base of the eleven stored models: change notification and the link to the context.
#pragma once

#include <model/objectpool.h>

#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace tolvu::model {

class ModelContext;
class ModelObject;
template <typename T> class ModelPointer;
class RowBinding;
struct ModelSchema;
struct RowReader;

// The signals of one model object. A store holds a hundred thousand objects and a view watches a
// few, so an object is not a QObject itself: it makes its notifier when first asked for it, and
// deletes it when it goes.
class ModelNotifier final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // Every write of a stored property, also when the value is unchanged; column in schema order.
    void propertyChanged(int column);
};

// Deletes the objects it holds when it goes. An object has one owner at most: adopting takes it from
// the one before, and an object deleted by someone else leaves its owner. A context owns what is
// inserted into it; an object made for a view before it is stored has the view's state as its owner.
class ModelObjectOwner
{
    Q_DISABLE_COPY_MOVE(ModelObjectOwner)

public:
    ModelObjectOwner() = default;
    ~ModelObjectOwner();

    void adopt(ModelObject *object);
    // Deletes the objects for which `drop` is true.
    void deleteIf(const std::function<bool(ModelObject *)> &drop);

private:
    friend class ModelObject;
    void release(ModelObject *object);

    QList<ModelObject *> m_objects;
};

// What an object shares with the guarded pointers to it, made at the first pointer or watcher: whether
// the object still exists, and its notifier. Small, as a list may point at every document.
struct ModelObjectLink
{
    std::atomic<int> refs{1}; // the object's own, and one per pointer
    bool alive = true;
    ModelNotifier *notifier = nullptr;

    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    static void release(ModelObjectLink *link)
    {
        if (link && link->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete link;
    }
};

class ModelObject
{
    Q_DISABLE_COPY_MOVE(ModelObject)

public:
    virtual ~ModelObject();

    // From the object pool: a library reads a million objects at launch.
    static void *operator new(std::size_t size) { return ObjectPool::allocate(size); }
    static void operator delete(void *object, std::size_t size) noexcept { ObjectPool::deallocate(object, size); }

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

    // Sends propertyChanged for this object; destroyed with it (so its QObject::destroyed tells that
    // the object is gone).
    ModelNotifier *notifier() const;

protected:
    ModelObject() = default;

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
    friend class ModelObjectOwner;
    template <typename T> friend class ModelPointer;
    ModelObjectLink *link() const;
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
    mutable ModelObjectLink *m_link = nullptr;
    ModelObjectOwner *m_owner = nullptr;
    bool m_removed = false;
    bool m_unsaved = false; // inserted since the context's last save
};

// A guarded pointer to a model object: null once the object is deleted, as QPointer is for a QObject.
template <typename T> class ModelPointer
{
public:
    ModelPointer() = default;
    ModelPointer(T *object) // NOLINT(google-explicit-constructor): as QPointer
        : m_object(object), m_link(object ? object->link() : nullptr)
    {
        if (m_link)
            m_link->retain();
    }
    ModelPointer(const ModelPointer &other) : m_object(other.m_object), m_link(other.m_link)
    {
        if (m_link)
            m_link->retain();
    }
    ModelPointer(ModelPointer &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_link(std::exchange(other.m_link, nullptr))
    {
    }
    ModelPointer &operator=(ModelPointer other) noexcept
    {
        std::swap(m_object, other.m_object);
        std::swap(m_link, other.m_link);
        return *this;
    }
    ModelPointer &operator=(T *object) { return *this = ModelPointer(object); }
    ~ModelPointer() { ModelObjectLink::release(m_link); }

    T *data() const { return m_link && m_link->alive ? m_object : nullptr; }
    T *get() const { return data(); }
    bool isNull() const { return !data(); }
    void clear() { *this = ModelPointer(); }
    operator T *() const { return data(); } // NOLINT(google-explicit-constructor)
    T *operator->() const { return data(); }
    T &operator*() const { return *data(); }

private:
    T *m_object = nullptr;
    ModelObjectLink *m_link = nullptr;
};

} // namespace tolvu::model
