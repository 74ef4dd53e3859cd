// A user-defined task status: label, colour name, order and whether it counts as done.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <optional>

namespace tolvu::model {

class StatusDefinition final : public ModelObject
{

public:
    enum Column { IdColumn, LabelColumn, ColorColumn, IconColumn, SortOrderColumn, IsCompletedColumn,
                  WorkspaceIdColumn, UpdatedAtColumn };

    // The stored values of a new status, named at the call site. Every member
    // has an initialiser, so that a call may leave out any of them.
    struct Values
    {
        QUuid id{};
        QString label{};
        QString color{};
        std::optional<QString> icon{};
        int sortOrder = 0;
        bool isCompleted = false;
        std::optional<QUuid> workspaceId{};
        std::optional<QDateTime> updatedAt{};
    };

    explicit StatusDefinition(const Values &values);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QString, label, setLabel, LabelColumn)
    TOLVU_STORED(QString, color, setColor, ColorColumn)
    TOLVU_STORED(std::optional<QString>, icon, setIcon, IconColumn)
    TOLVU_STORED(int, sortOrder, setSortOrder, SortOrderColumn)
    TOLVU_STORED(bool, isCompleted, setIsCompleted, IsCompletedColumn)
    TOLVU_STORED(std::optional<QUuid>, workspaceId, setWorkspaceId, WorkspaceIdColumn)
    // Stored as `updatedAt_`; read through updatedAt().
    const std::optional<QDateTime> &updatedAtValue() const { return m_updatedAt_; }
    void setUpdatedAt(const std::optional<QDateTime> &v) { write(m_updatedAt_, v, UpdatedAtColumn); }

    // The stored time, else the distant past.
    QDateTime updatedAt() const;
    QColor displayColor() const; // follows color

    struct ColorOption
    {
        QString name;
        QColor color;
    };
    static const QList<ColorOption> &availableColors();
    // Four templates built once per process; never inserted.
    static const QList<StatusDefinition *> &defaultStatuses();
    static QColor colorForName(const QString &name);
    static QColor colorForLabel(const QString &label, const QList<StatusDefinition *> &statuses);
    static bool isCompletedLabel(const QString &label, const QList<StatusDefinition *> &statuses);
    static QDateTime distantPast();

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("label", s.m_label); v("color", s.m_color); v("icon", s.m_icon);
        v("sortOrder", s.m_sortOrder); v("isCompleted", s.m_isCompleted); v("workspaceId", s.m_workspaceId);
        v("updatedAt_", s.m_updatedAt_);
    }

private:
    friend struct ModelAccess;
    StatusDefinition() = default;
    QString m_label;
    QString m_color;
    std::optional<QString> m_icon;
    int m_sortOrder = 0;
    bool m_isCompleted = false;
    std::optional<QUuid> m_workspaceId;
    std::optional<QDateTime> m_updatedAt_;
};

} // namespace tolvu::model
