// A team the signed-in user belongs to.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>

#include <QDateTime>

namespace tolvu::model {

// Carries one team's name, owner and timestamps as stored properties on top of ModelObject. Each
// generated setter hands its Column value to write(), which ties the changed member to its column.
// fields() passes the id and the four members, in the order of Column and under their text names,
// to the visitor it is given.
class Organization final : public ModelObject
{

public:
    enum Column { IdColumn, NameColumn, OwnerIdColumn, CreatedAtColumn, UpdatedAtColumn };

    Organization(const QString &name, const QString &ownerId);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QString, name, setName, NameColumn)
    TOLVU_STORED(QString, ownerId, setOwnerId, OwnerIdColumn)
    TOLVU_STORED(QDateTime, createdAt, setCreatedAt, CreatedAtColumn)
    TOLVU_STORED(QDateTime, updatedAt, setUpdatedAt, UpdatedAtColumn)

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("name", s.m_name); v("ownerId", s.m_ownerId); v("createdAt", s.m_createdAt);
        v("updatedAt", s.m_updatedAt);
    }

private:
    // ModelAccess needs the friendship to reach the private default constructor, which leaves
    // texts and dates null.
    friend struct ModelAccess;
    Organization() = default;
    QString m_name;
    QString m_ownerId;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};

} // namespace tolvu::model
