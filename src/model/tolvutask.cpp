#include "tolvutask.h"

#include "modelaccess.h"

#include <core/uuid.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tolvu::model {

TolvuTask::TolvuTask(const QUuid &id, const QString &title, const std::optional<QString> &body, bool checked,
                     const QString &status, const std::optional<double> &duration,
                     const std::optional<QDateTime> &dueDate, const std::optional<QUuid> &sourceDocumentId,
                     const std::optional<QUuid> &sourceWorkspaceId, const std::optional<QString> &ownerId,
                     const QString &createdBy, const std::optional<QString> &assigneeId, const QStringList &tags,
                     int sortOrder, const std::optional<QString> &recurrence,
                     const std::optional<QDateTime> &completedAt, const QDateTime &createdAt,
                     const QDateTime &updatedAt, bool isDeleted, const std::optional<QDateTime> &deletedAt)
{
    m_id = id;
    m_title = title;
    m_body = body;
    m_checked = checked;
    m_status = status;
    m_duration = duration;
    m_dueDate = dueDate;
    m_sourceDocumentId = sourceDocumentId;
    m_sourceWorkspaceId = sourceWorkspaceId;
    m_ownerId = ownerId;
    m_createdBy = createdBy;
    m_assigneeId = assigneeId;
    m_tags = tags;
    m_sortOrder = sortOrder;
    m_recurrence = recurrence;
    m_completedAt = completedAt;
    m_createdAt = createdAt;
    m_updatedAt = updatedAt;
    m_isDeleted = isDeleted;
    m_deletedAt = deletedAt;
}

const ModelSchema &TolvuTask::staticSchema()
{
    static const ModelSchema schema = [] {
        ModelSchema s = ModelAccess::makeSchema<TolvuTask>("TolvuTask", 8);
        s.columns[SourceDocumentIdColumn].indexed = true;
        return s;
    }();
    return schema;
}

TOLVU_MODEL_IO(TolvuTask)

QString TolvuTask::durationText() const { return model::durationText(m_duration.value_or(30 * 60)); }

QString durationText(double seconds)
{
    const double minutes = std::trunc(seconds / 60.0);
    // Values from outside can be anything; keep a text for those instead of overflowing.
    if (!std::isfinite(minutes) || minutes < -9.2e18 || minutes > 9.2e18)
        return QStringLiteral("—");
    const qint64 m = qint64(minutes);
    if (m > 59) {
        const qint64 h = m / 60;
        const qint64 r = m % 60;
        return r != 0 ? QStringLiteral("%1h %2m").arg(h).arg(r) : QStringLiteral("%1h").arg(h);
    }
    return QStringLiteral("%1m").arg(m);
}

QByteArray TolvuTaskDragItem::encode() const
{
    QJsonObject object{{QStringLiteral("taskID"), core::uuidText(taskID)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TolvuTaskDragItem> TolvuTaskDragItem::decode(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue value = doc.object().value(QStringLiteral("taskID"));
    if (!value.isString())
        return std::nullopt;
    const auto id = core::parseUuid(value.toString());
    if (!id)
        return std::nullopt;
    return TolvuTaskDragItem{*id};
}

std::optional<QUuid> TolvuTask::indexedValue(int column) const
{
    if (column == SourceDocumentIdColumn)
        return m_sourceDocumentId;
    return ModelObject::indexedValue(column);
}

} // namespace tolvu::model
