/*
 * Describes task statuses and answers what colour a status has and whether it means done. A row
 * stores only the name of its colour; colorForName() turns that into a platform colour through the
 * fixed table of availableColors(). Tasks are matched to statuses by label, so the lookups by
 * label take the list of statuses to search. The default statuses are templates for that list and
 * go through the same constructor as others.
 */
#include "statusdefinition.h"

#include "modelaccess.h"

#include <core/clock.h>
#include <core/platformcolors.h>
#include <core/uuid.h>

namespace tolvu::model {

namespace {
// The light scheme is fixed here, so the colours below do not follow a dark appearance.
QColor platformColor(core::SystemColor c) { return core::PlatformColors::color(c, core::ColorScheme::Light); }
} // namespace

// Takes the values exactly as given: an id left out stays null, since none is made here.
StatusDefinition::StatusDefinition(const Values &values)
{
    m_id = values.id;
    m_label = values.label;
    m_color = values.color;
    m_icon = values.icon;
    m_sortOrder = values.sortOrder;
    m_isCompleted = values.isCompleted;
    m_workspaceId = values.workspaceId;
    m_updatedAt_ = values.updatedAt;
}

const ModelSchema &StatusDefinition::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<StatusDefinition>("StatusDefinition", 10);
    return schema;
}

TOLVU_MODEL_IO(StatusDefinition)

QDateTime StatusDefinition::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

// A status without a stored time counts as older than any dated one when times are compared. Use
// updatedAtValue() to tell a missing time from a real one.
QDateTime StatusDefinition::updatedAt() const { return m_updatedAt_.value_or(distantPast()); }

// The names are what rows store in their colour column: renaming an entry would send existing rows
// to the fallback of colorForName().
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

// The match is exact and case-sensitive: "gray" is found, while "Gray" or an empty name gets the
// secondary label colour.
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
        // Read once, so that all four templates carry the same time.
        const QDateTime now = core::Clock::currentTime();
        // The icon and the workspace are left out and so stay absent.
        auto status = [&now](const QString &label, const QString &color, int sortOrder, bool isCompleted) {
            return new StatusDefinition({.id = core::newUuid(),
                                         .label = label,
                                         .color = color,
                                         .sortOrder = sortOrder,
                                         .isCompleted = isCompleted,
                                         .updatedAt = now});
        };
        // The ids are made when the list is built, not fixed in the code, so recognise a template
        // by its label and not by a known id. Only "Done" counts as completed.
        return QList<StatusDefinition *>{
            status(QStringLiteral("To Do"), QStringLiteral("gray"), 0, false),
            status(QStringLiteral("In Progress"), QStringLiteral("blue"), 1, false),
            status(QStringLiteral("Blocked"), QStringLiteral("orange"), 2, false),
            status(QStringLiteral("Done"), QStringLiteral("green"), 3, true),
        };
    }();
    return templates;
}

// The first status with the label wins, so the order of the list decides between duplicates. With
// the default statuses "Blocked" leads to "orange" and from there to the platform's orange.
QColor StatusDefinition::colorForLabel(const QString &label, const QList<StatusDefinition *> &statuses)
{
    for (const StatusDefinition *status : statuses) {
        if (status->label() == label)
            return status->displayColor();
    }
    return platformColor(core::SystemColor::SecondaryLabel);
}

// Searches as colorForLabel() does. A label that no status carries, such as one whose status was
// deleted, counts as not completed.
bool StatusDefinition::isCompletedLabel(const QString &label, const QList<StatusDefinition *> &statuses)
{
    for (const StatusDefinition *status : statuses) {
        if (status->label() == label)
            return status->isCompleted();
    }
    return false;
}

} // namespace tolvu::model
