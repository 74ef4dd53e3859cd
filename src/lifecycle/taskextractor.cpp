#include "taskextractor.h"

#include <core/log.h>
#include <core/uuid.h>
#include <model/document.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <algorithm>

namespace tolvu::lifecycle {

namespace {

const QString kType = QStringLiteral("type");
const QString kContent = QStringLiteral("content");
const QString kAttrs = QStringLiteral("attrs");
const QString kText = QStringLiteral("text");
const QString kTaskCard = QStringLiteral("taskCard");
const QString kTaskCardTitle = QStringLiteral("taskCardTitle");
const QString kTaskCardDescription = QStringLiteral("taskCardDescription");
const QString kChecked = QStringLiteral("checked");
const QString kTaskId = QStringLiteral("taskId");

// A "content" value counts only when it is an array made of objects alone.
std::optional<QJsonArray> nodeArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// Nodes that are empty or have no string "type" end their branch.
bool isWalkable(const QJsonObject &node)
{
    return !node.isEmpty() && node.value(kType).isString();
}

// False when the walk would pass over something below these nodes: a non-object in a content array,
// or a node with content and no string "type". Cards hidden there would look removed.
bool isIntact(const QJsonArray &nodes)
{
    for (const QJsonValue &value : nodes) {
        if (!value.isObject())
            return false;
        const QJsonObject node = value.toObject();
        if (!node.contains(kContent))
            continue;
        if (!node.value(kType).isString())
            return false;
        const QJsonValue children = node.value(kContent);
        if (children.isArray() && !isIntact(children.toArray()))
            return false;
    }
    return true;
}

std::optional<QUuid> validTaskId(const QJsonObject &attrs)
{
    const QJsonValue value = attrs.value(kTaskId);
    if (!value.isString())
        return std::nullopt;
    return core::parseUuid(value.toString());
}

struct Walk
{
    const model::Document *document;
    QString documentTitle;
    int counter = 0;
    QList<ExtractedTask> tasks;

    void visit(const QJsonObject &node)
    {
        if (!isWalkable(node))
            return;
        const std::optional<QJsonArray> children = nodeArray(node.value(kContent));
        if (node.value(kType).toString() == kTaskCard)
            card(node, children);
        if (children) {
            for (const QJsonValue &child : *children)
                visit(child.toObject());
        }
    }

    void card(const QJsonObject &node, const std::optional<QJsonArray> &children)
    {
        const QJsonObject attrs = node.value(kAttrs).toObject();
        const QJsonValue checked = attrs.value(kChecked);
        ExtractedTask task;
        task.isCompleted = checked.isBool() && checked.toBool();
        task.taskId = validTaskId(attrs);
        if (children) {
            for (const QJsonValue &value : *children) {
                const QJsonObject child = value.toObject();
                if (!isWalkable(child))
                    continue;
                const QString type = child.value(kType).toString();
                if (type == kTaskCardTitle) {
                    task.title = TaskExtractor::extractText(child);
                } else if (type == kTaskCardDescription) {
                    const QString text = TaskExtractor::extractText(child);
                    if (!text.isEmpty())
                        task.description = text;
                }
            }
        }
        if (!task.title.isEmpty()) {
            task.id = core::newUuid();
            task.documentID = document->id();
            task.documentTitle = documentTitle;
            task.nodeIndex = counter;
            tasks.append(task);
        }
        ++counter;
    }
};

// Applies `edit` to the attributes of every task card in walk order; true when anything changed.
bool rewriteCards(QJsonArray &array, const std::function<bool(QJsonObject &attrs)> &edit)
{
    bool changed = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonObject node = array.at(i).toObject();
        if (!isWalkable(node))
            continue;
        bool nodeChanged = false;
        if (node.value(kType).toString() == kTaskCard) {
            QJsonObject attrs = node.value(kAttrs).toObject();
            if (edit(attrs)) {
                node.insert(kAttrs, attrs);
                nodeChanged = true;
            }
        }
        if (std::optional<QJsonArray> children = nodeArray(node.value(kContent))) {
            if (rewriteCards(*children, edit)) {
                node.insert(kContent, *children);
                nodeChanged = true;
            }
        }
        if (nodeChanged) {
            array.replace(i, node);
            changed = true;
        }
    }
    return changed;
}

// The valid task id of every card in walk order.
QList<QUuid> cardTaskIds(const QJsonArray &nodes)
{
    QList<QUuid> ids;
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        if (!isWalkable(node))
            continue;
        if (node.value(kType).toString() == kTaskCard) {
            if (const std::optional<QUuid> id = validTaskId(node.value(kAttrs).toObject()))
                ids.append(*id);
        }
        if (const std::optional<QJsonArray> children = nodeArray(node.value(kContent)))
            ids.append(cardTaskIds(*children));
    }
    return ids;
}

const QString kReadFailure = QStringLiteral("❌ Failed to parse document content for tasks: ");
const QString kHealFailure = QStringLiteral("❌ [TaskExtractor] Failed to heal taskIds: ");

} // namespace

std::optional<QByteArray> TaskExtractor::setTaskChecked(const QByteArray &content, const QUuid &taskId, bool checked)
{
    const QJsonDocument json = QJsonDocument::fromJson(content);
    if (!json.isObject())
        return std::nullopt;
    QJsonObject root = json.object();
    std::optional<QJsonArray> top = nodeArray(root.value(kContent));
    const auto edit = [&](QJsonObject &attrs) {
        const QJsonValue current = attrs.value(kChecked);
        if (validTaskId(attrs) != taskId || (current.isBool() && current.toBool()) == checked)
            return false;
        attrs.insert(kChecked, checked);
        return true;
    };
    if (!top || !rewriteCards(*top, edit))
        return std::nullopt;
    root.insert(kContent, *top);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString TaskExtractor::extractText(const QJsonObject &node)
{
    const std::optional<QJsonArray> children = nodeArray(node.value(kContent));
    if (!children)
        return {};
    QString text;
    for (const QJsonValue &value : *children) {
        const QJsonObject child = value.toObject();
        if (!isWalkable(child))
            continue;
        const QJsonValue childText = child.value(kText);
        if (child.value(kType).toString() == kText && childText.isString())
            text += childText.toString();
        else
            text += extractText(child);
    }
    return text;
}

std::optional<QList<ExtractedTask>> TaskExtractor::readTasks(const model::Document *document)
{
    if (!document || !document->content())
        return QList<ExtractedTask>();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*document->content(), &error);
    if (error.error != QJsonParseError::NoError) {
        core::Log::write(kReadFailure + error.errorString());
        return std::nullopt;
    }
    if (!isReadable(json))
        return std::nullopt;
    return readParsed(document, json);
}

bool TaskExtractor::isReadable(const QJsonDocument &json)
{
    if (!json.isObject())
        return false;
    const QJsonValue top = json.object().value(kContent);
    return top.isArray() && isIntact(top.toArray());
}

std::optional<QList<ExtractedTask>> TaskExtractor::readParsed(const model::Document *document, const QJsonDocument &json)
{
    if (!json.isObject())
        return std::nullopt;
    const std::optional<QJsonArray> top = nodeArray(json.object().value(kContent));
    if (!top)
        return std::nullopt;
    Walk walk{document, document->displayTitle(), 0, {}};
    for (const QJsonValue &node : *top)
        walk.visit(node.toObject());
    return walk.tasks;
}

std::optional<QList<ExtractedTask>> TaskExtractor::healAndReadTasks(model::Document *document)
{
    if (!document || !document->content())
        return QList<ExtractedTask>();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*document->content(), &error);
    if (error.error != QJsonParseError::NoError) {
        core::Log::write(kHealFailure + error.errorString());
        core::Log::write(kReadFailure + error.errorString());
        return std::nullopt;
    }
    if (!isReadable(json))
        return std::nullopt;
    if (const std::optional<QByteArray> healed = healParsed(document, json)) {
        document->setContent(*healed);
        return readTasks(document);
    }
    return readParsed(document, json);
}

QList<ExtractedTask> TaskExtractor::extractTasks(const model::Document *document)
{
    if (!document || !document->content())
        return {};
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*document->content(), &error);
    if (error.error != QJsonParseError::NoError) {
        core::Log::write(kReadFailure + error.errorString());
        return {};
    }
    return readParsed(document, json).value_or(QList<ExtractedTask>());
}

bool TaskExtractor::holdsTask(const model::Document *document, const QUuid &taskId)
{
    if (!document || !document->content())
        return false;
    const QJsonDocument json = QJsonDocument::fromJson(*document->content());
    const std::optional<QList<ExtractedTask>> cards = readParsed(document, json);
    return cards && std::any_of(cards->cbegin(), cards->cend(),
                                [&](const ExtractedTask &card) { return card.taskId == taskId; });
}

QUuid TaskExtractor::reissuedTaskId(const QUuid &documentId, const QUuid &taskId)
{
    return QUuid::createUuidV5(documentId, core::uuidText(taskId));
}

std::optional<QByteArray> TaskExtractor::replaceTaskId(const model::Document *document, const QUuid &taskId,
                                                       const QUuid &newId)
{
    if (!document || !document->content())
        return std::nullopt;
    const auto edit = [&](QJsonObject &attrs) {
        if (validTaskId(attrs) != taskId)
            return false;
        attrs.insert(kTaskId, core::uuidText(newId));
        return true;
    };
    return rewriteParsed(document, QJsonDocument::fromJson(*document->content()), edit);
}

int TaskExtractor::openTaskCount(const model::Document *document)
{
    int open = 0;
    for (const ExtractedTask &task : extractTasks(document)) {
        if (!task.isCompleted)
            ++open;
    }
    return open;
}

std::optional<QByteArray> TaskExtractor::healTaskIds(const model::Document *document)
{
    if (!document || !document->content())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(*document->content(), &error);
    if (error.error != QJsonParseError::NoError) {
        core::Log::write(kHealFailure + error.errorString());
        return std::nullopt;
    }
    return healParsed(document, json);
}

std::optional<QByteArray> TaskExtractor::healParsed(const model::Document *document, const QJsonDocument &json)
{
    // As the page does: a card keeps its id unless the id is invalid or an earlier card holds it. A
    // repeated id is reissued from the document and itself, so healing the same content again gives
    // the same ids; an invalid one gets a random id.
    const std::optional<QJsonArray> top =
        json.isObject() ? nodeArray(json.object().value(kContent)) : std::nullopt;
    if (!top)
        return std::nullopt;
    const QList<QUuid> ids = cardTaskIds(*top);
    QSet<QUuid> taken(ids.cbegin(), ids.cend());
    QSet<QUuid> seen;
    const auto edit = [&](QJsonObject &attrs) {
        const std::optional<QUuid> id = validTaskId(attrs);
        if (id && !seen.contains(*id)) {
            seen.insert(*id);
            return false;
        }
        QUuid fresh = id.value_or(QUuid());
        for (qsizetype tries = 0; id && tries <= taken.size() && taken.contains(fresh); ++tries)
            fresh = reissuedTaskId(document->id(), fresh);
        if (!id || taken.contains(fresh))
            fresh = core::newUuid();
        seen.insert(fresh);
        taken.insert(fresh);
        attrs.insert(kTaskId, core::uuidText(fresh));
        return true;
    };
    return rewriteParsed(document, json, edit);
}

std::optional<QByteArray> TaskExtractor::rewriteParsed(const model::Document *document,
                                                       const QJsonDocument &json,
                                                       const std::function<bool(QJsonObject &attrs)> &edit)
{
    if (!json.isObject())
        return std::nullopt;
    QJsonObject root = json.object();
    if (root.isEmpty())
        return std::nullopt;
    std::optional<QJsonArray> top = nodeArray(root.value(kContent));
    if (!top || !rewriteCards(*top, edit))
        return std::nullopt;
    root.insert(kContent, *top);
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (data.isEmpty()) {
        core::Log::write(kHealFailure + QStringLiteral("could not serialise the document"));
        return std::nullopt;
    }
    core::Log::write(QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"") + document->displayTitle()
                     + QStringLiteral("\""));
    return data;
}

} // namespace tolvu::lifecycle
