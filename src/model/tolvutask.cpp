/*
 * Fills a task from its Values, marks it deleted, turns a duration into text and carries a task's
 * id through a drag as JSON. The constructor sets the members directly, while markDeleted goes
 * through the setters. staticSchema and indexedValue belong together: a column flagged as indexed
 * in the first needs its value returned by the second. encode and decode share the key taskID and
 * must change together.
 */
#include "tolvutask.h"

#include "modelaccess.h"

#include <core/uuid.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tolvu::model {

TolvuTask::TolvuTask(const Values &values)
{
    m_id = values.id;
    // The TextForm given for each text here is the one its property names in the header; change
    // both together.
    m_title = StoredText(values.title, TextForm::utf8);
    m_body = OptionalStoredText(values.body, TextForm::utf8);
    m_checked = values.checked;
    m_status = StoredText(values.status, TextForm::shared);
    m_duration = values.duration;
    m_dueDate = values.dueDate;
    m_sourceDocumentId = values.sourceDocumentId;
    m_sourceWorkspaceId = values.sourceWorkspaceId;
    m_ownerId = OptionalStoredText(values.ownerId, TextForm::shared);
    m_createdBy = StoredText(values.createdBy, TextForm::shared);
    m_assigneeId = OptionalStoredText(values.assigneeId, TextForm::shared);
    m_tags = values.tags;
    m_sortOrder = values.sortOrder;
    m_recurrence = OptionalStoredText(values.recurrence, TextForm::shared);
    m_completedAt = values.completedAt;
    m_createdAt = values.createdAt;
    m_updatedAt = values.updatedAt;
    m_isDeleted = values.isDeleted;
    m_deletedAt = values.deletedAt;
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
TOLVU_MODEL_BINDING(TolvuTask)

QString TolvuTask::durationText() const { return model::durationText(duration().value_or(30 * 60)); }

void TolvuTask::markDeleted(const QDateTime &at)
{
    setIsDeleted(true);
    // One time serves both dates, so updatedAt equals deletedAt after the call.
    setDeletedAt(at);
    setUpdatedAt(at);
}

QString durationText(double seconds)
{
    // Drops the part minute towards zero: 119 seconds give 1m, and -90 seconds give -1m.
    const double minutes = std::trunc(seconds / 60.0);
    // Values from outside can be anything; keep a text for those instead of overflowing.
    if (!std::isfinite(minutes) || minutes < -9.2e18 || minutes > 9.2e18)
        return QStringLiteral("—");
    const qint64 m = qint64(minutes);
    // 90 minutes read "1h 30m" and 60 read "1h"; negative values stay in minutes, so -90 reads
    // "-90m".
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
    // A missing key gives an undefined value, which the string test below turns away too; other
    // keys are ignored.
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
