#include "statusdefinition.h"

#include "modelaccess.h"

#include <core/clock.h>
#include <core/platformcolors.h>
#include <core/uuid.h>

namespace tolvu::model {

namespace {
QColor platformColor(core::SystemColor c) { return core::PlatformColors::color(c, core::ColorScheme::Light); }
} // namespace

StatusDefinition::StatusDefinition(const QUuid &id, const QString &label, const QString &color,
                                   const std::optional<QString> &icon, int sortOrder, bool isCompleted,
                                   const std::optional<QUuid> &workspaceId,
                                   const std::optional<QDateTime> &updatedAt)
{
    m_id = id;
    m_label = label;
    m_color = color;
    m_icon = icon;
    m_sortOrder = sortOrder;
    m_isCompleted = isCompleted;
    m_workspaceId = workspaceId;
    m_updatedAt_ = updatedAt;
}

const ModelSchema &StatusDefinition::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<StatusDefinition>("StatusDefinition", 10);
    return schema;
}

TOLVU_MODEL_IO(StatusDefinition)

QDateTime StatusDefinition::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime StatusDefinition::updatedAt() const { return m_updatedAt_.value_or(distantPast()); }

const QList<StatusDefinition::ColorOption> &StatusDefinition::availableColors()
{
    static const QList<ColorOption> colors{
        {QStringLiteral("gray"), platformColor(core::SystemColor::Gray)},
        {QStringLiteral("blue"), platformColor(core::SystemColor::Blue)},
        {QStringLiteral("orange"), platformColor(core::SystemColor::Orange)},
        {QStringLiteral("yellow"), platformColor(core::SystemColor::Yellow)},
        {QStringLiteral("green"), platformColor(core::SystemColor::Green)},
        {QStringLiteral("red"), platformColor(core::SystemColor::Red)},
        {QStringLiteral("purple"), platformColor(core::SystemColor::Purple)},
    };
    return colors;
}

QColor StatusDefinition::colorForName(const QString &name)
{
    for (const ColorOption &option : availableColors()) {
        if (option.name == name)
            return option.color;
    }
    return platformColor(core::SystemColor::SecondaryLabel);
}

QColor StatusDefinition::displayColor() const { return colorForName(m_color); }

const QList<StatusDefinition *> &StatusDefinition::defaultStatuses()
{
    // Built once; the templates are never inserted into a context.
    static const QList<StatusDefinition *> templates = [] {
        const QDateTime now = core::Clock::currentTime();
        return QList<StatusDefinition *>{
            new StatusDefinition(core::newUuid(), QStringLiteral("To Do"), QStringLiteral("gray"), std::nullopt, 0,
                                 false, std::nullopt, now),
            new StatusDefinition(core::newUuid(), QStringLiteral("In Progress"), QStringLiteral("blue"),
                                 std::nullopt, 1, false, std::nullopt, now),
            new StatusDefinition(core::newUuid(), QStringLiteral("Blocked"), QStringLiteral("orange"),
                                 std::nullopt, 2, false, std::nullopt, now),
            new StatusDefinition(core::newUuid(), QStringLiteral("Done"), QStringLiteral("green"), std::nullopt, 3,
                                 true, std::nullopt, now),
        };
    }();
    return templates;
}

QColor StatusDefinition::colorForLabel(const QString &label, const QList<StatusDefinition *> &statuses)
{
    for (const StatusDefinition *status : statuses) {
        if (status->label() == label)
            return status->displayColor();
    }
    return platformColor(core::SystemColor::SecondaryLabel);
}

bool StatusDefinition::isCompletedLabel(const QString &label, const QList<StatusDefinition *> &statuses)
{
    for (const StatusDefinition *status : statuses) {
        if (status->label() == label)
            return status->isCompleted();
    }
    return false;
}

} // namespace tolvu::model
