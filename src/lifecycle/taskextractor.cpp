#include "taskextractor.h"
#include "simdjsonzero.h"

#include <core/log.h>
#include <core/text.h>
#include <core/uuid.h>
#include <model/document.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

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

std::optional<QUuid> validTaskId(const QJsonObject &attrs)
{
    const QJsonValue value = attrs.value(kTaskId);
    if (!value.isString())
        return std::nullopt;
    return core::parseUuid(value.toString());
}

// Every valid "taskId" of an object anywhere in the value: the cards that may sit there.
void collectTaskIds(const QJsonValue &value, QSet<QUuid> &ids)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            collectTaskIds(element, ids);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() != kTaskId) {
            collectTaskIds(it.value(), ids);
        } else if (it.value().isString()) {
            if (const std::optional<QUuid> id = core::parseUuid(it.value().toString()))
                ids.insert(*id);
        }
    }
}

// The text of a title or description part as extractText reads it, or none when anything in the part
// cannot be read (what a walk passes over there): such a part says nothing of its field.
bool appendPartText(const QJsonObject &node, QString &text)
{
    if (!node.contains(kContent))
        return true;
    const std::optional<QJsonArray> children = nodeArray(node.value(kContent));
    if (!children)
        return false;
    for (const QJsonValue &value : *children) {
        const QJsonObject child = value.toObject();
        if (!isWalkable(child))
            return false;
        const QJsonValue childText = child.value(kText);
        if (child.value(kType).toString() == kText && childText.isString())
            text += childText.toString();
        else if (!appendPartText(child, text))
            return false;
    }
    return true;
}

std::optional<QString> partText(const QJsonObject &part)
{
    QString text;
    if (!appendPartText(part, text))
        return std::nullopt;
    return core::replaceLoneSurrogates(std::move(text));
}

// What the parts of one card say of its title and description.
struct CardParts
{
    bool unreadableDescription = false;

    // A title part that cannot be read leaves the card without a title: it makes no task, and its
    // task, whose title may lie in that part, is kept.
    void title(ExtractedTask &task, const std::optional<QString> &text) { task.title = text.value_or(QString()); }
    void description(ExtractedTask &task, std::optional<QString> text)
    {
        if (!text) {
            unreadableDescription = true;
            return;
        }
        task.holdsDescription = true;
        if (!text->isEmpty())
            task.description = std::move(*text);
    }
    // A description part that cannot be read leaves the task's description as it is.
    void finish(ExtractedTask &task) const
    {
        if (!unreadableDescription)
            return;
        task.holdsDescription = false;
        task.description.reset();
    }
};

// The cards of one document in order: a card with a title becomes a task; every card counts
// toward the node index. What the walk passes over is counted, with the task ids found there.
struct CardList
{
    const model::Document *document;
    QString documentTitle;
    int counter = 0;
    QList<ExtractedTask> tasks;
    QSet<QUuid> hiddenTaskIds;
    int hiddenParts = 0;

    // True when the card became a task.
    bool add(ExtractedTask &&task)
    {
        ++counter;
        if (task.title.isEmpty())
            return false;
        task.documentID = document->id();
        task.documentTitle = documentTitle;
        task.nodeIndex = counter - 1;
        // Room for a document's usual cards at once, rather than a move of every card at each growth.
        if (tasks.isEmpty())
            tasks.reserve(16);
        tasks.append(std::move(task));
        return true;
    }

    // An untitled card whose subtree holds a part the walk passed over may have lost its title there.
    void keepUntitled(const std::optional<QUuid> &untitledId, int hiddenBefore)
    {
        if (untitledId && hiddenParts > hiddenBefore)
            hiddenTaskIds.insert(*untitledId);
    }

    TaskCardReading reading() { return {std::move(tasks), std::move(hiddenTaskIds)}; }
};

struct Walk : CardList
{
    void hide(const QJsonValue &value)
    {
        ++hiddenParts;
        collectTaskIds(value, hiddenTaskIds);
    }

    void visit(const QJsonObject &node)
    {
        if (!isWalkable(node)) {
            hide(node);
            return;
        }
        const int hiddenBefore = hiddenParts;
        const QJsonValue content = node.value(kContent);
        const std::optional<QJsonArray> children = nodeArray(content);
        if (!children && node.contains(kContent))
            hide(content);
        std::optional<QUuid> untitledId;
        if (node.value(kType).toString() == kTaskCard)
            untitledId = card(node, children);
        if (children) {
            for (const QJsonValue &child : *children)
                visit(child.toObject());
        }
        keepUntitled(untitledId, hiddenBefore);
    }

    // The card's task id when it has one and made no task.
    std::optional<QUuid> card(const QJsonObject &node, const std::optional<QJsonArray> &children)
    {
        const QJsonObject attrs = node.value(kAttrs).toObject();
        const QJsonValue checked = attrs.value(kChecked);
        ExtractedTask task;
        task.isCompleted = checked.isBool() && checked.toBool();
        task.taskId = validTaskId(attrs);
        CardParts parts;
        if (children) {
            for (const QJsonValue &value : *children) {
                const QJsonObject child = value.toObject();
                if (!isWalkable(child))
                    continue;
                const QString type = child.value(kType).toString();
                if (type == kTaskCardTitle)
                    parts.title(task, partText(child));
                else if (type == kTaskCardDescription)
                    parts.description(task, partText(child));
            }
        }
        parts.finish(task);
        const std::optional<QUuid> taskId = task.taskId;
        return add(std::move(task)) ? std::nullopt : taskId;
    }
};

// Applies `edit` to every task card node in walk order, cards inside cards included; true when
// anything changed.
bool rewriteCardNodes(QJsonArray &array, const std::function<bool(QJsonObject &card)> &edit)
{
    bool changed = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonObject node = array.at(i).toObject();
        if (!isWalkable(node))
            continue;
        bool nodeChanged = node.value(kType).toString() == kTaskCard && edit(node);
        if (std::optional<QJsonArray> children = nodeArray(node.value(kContent))) {
            if (rewriteCardNodes(*children, edit)) {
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

// Applies `edit` to the attributes of every task card in walk order; true when anything changed.
bool rewriteCards(QJsonArray &array, const std::function<bool(QJsonObject &attrs)> &edit)
{
    return rewriteCardNodes(array, [&edit](QJsonObject &card) {
        QJsonObject attrs = card.value(kAttrs).toObject();
        if (!edit(attrs))
            return false;
        card.insert(kAttrs, attrs);
        return true;
    });
}

// A title or description part holding `text` as one run (no run for an empty text).
QJsonObject cardPart(const QString &type, const QString &text)
{
    QJsonArray runs;
    if (!text.isEmpty())
        runs.append(QJsonObject{{kType, QStringLiteral("text")}, {kText, text}});
    return QJsonObject{{kType, type}, {kContent, runs}};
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

// ---- The fast reader -----------------------------------------------------------------------------
// Content is read with simdjson when it accepts it and the root is an object or an array; everything
// it accepts QJsonDocument reads alike, so the answers are the same. Anything else (including what
// only QJsonDocument accepts, and every parse error with its message) goes the QJsonDocument way.

namespace dom = simdjson::dom;

constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kContentKey = "content";
constexpr std::string_view kAttrsKey = "attrs";
constexpr std::string_view kTextKey = "text";

// One parse of editor JSON, with a root only when the fast reader takes the content. One parser per
// thread is reused: its buffers grow to the largest document read and stay, so that the autosave of a
// large document does not pay for fresh memory at every reconcile.
class FastParse final
{
public:
    explicit FastParse(const QByteArray &content)
    {
        thread_local dom::parser parser;
        thread_local std::vector<char> padded;
        const size_t size = size_t(content.size());
        if (padded.size() < size + simdjson::SIMDJSON_PADDING)
            padded.resize(size + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.data(), content.constData(), size);
        dom::element root;
        if (parser.parse(padded.data(), size, false).get(root) != simdjson::SUCCESS)
            return;
        if ((!root.is_object() && !root.is_array()) || holdsZeroDouble(parser.doc))
            return;
        m_root = root;
    }
    Q_DISABLE_COPY_MOVE(FastParse)

    // Valid until the next parse on this thread.
    const std::optional<dom::element> &root() const { return m_root; }

private:
    std::optional<dom::element> m_root;
};

// The members a walk looks at; a repeated key keeps its last value, as QJsonObject does.
struct FastNode
{
    bool isObject = false;
    std::optional<dom::element> type;
    std::optional<dom::element> content;
    std::optional<dom::element> attrs;
    std::optional<dom::element> text;

    // Non-empty with a string "type", as isWalkable.
    bool isWalkable() const { return type && type->is_string(); }
    // Only for a walkable node.
    std::string_view typeName() const { return type->get_string().value_unsafe(); }
};

FastNode fastNode(dom::element element)
{
    FastNode node;
    dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return node;
    node.isObject = true;
    for (const dom::key_value_pair field : object) {
        if (field.key == kTypeKey)
            node.type = field.value;
        else if (field.key == kContentKey)
            node.content = field.value;
        else if (field.key == kAttrsKey)
            node.attrs = field.value;
        else if (field.key == kTextKey)
            node.text = field.value;
    }
    return node;
}

// As nodeArray: an array made of objects alone.
std::optional<dom::array> fastNodeArray(const std::optional<dom::element> &value)
{
    dom::array array;
    if (!value || value->get_array().get(array) != simdjson::SUCCESS)
        return std::nullopt;
    for (const dom::element element : array) {
        if (!element.is_object())
            return std::nullopt;
    }
    return array;
}

// The root's node array when the root is an object, as readParsed wants it.
std::optional<dom::array> fastTop(dom::element root)
{
    if (!root.is_object())
        return std::nullopt;
    return fastNodeArray(fastNode(root).content);
}

// The root's "content" when the root is an object and it is an array, whatever the array holds.
std::optional<dom::array> fastRootContent(dom::element root)
{
    dom::array top;
    if (!root.is_object())
        return std::nullopt;
    const std::optional<dom::element> content = fastNode(root).content;
    if (!content || content->get_array().get(top) != simdjson::SUCCESS)
        return std::nullopt;
    return top;
}

// As collectTaskIds; a repeated "taskId" key counts with its last value.
void fastCollectTaskIds(dom::element value, QSet<QUuid> &ids)
{
    dom::array array;
    if (value.get_array().get(array) == simdjson::SUCCESS) {
        for (const dom::element element : array)
            fastCollectTaskIds(element, ids);
        return;
    }
    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return;
    std::optional<dom::element> taskId;
    for (const dom::key_value_pair field : object) {
        if (field.key == "taskId")
            taskId = field.value;
        else
            fastCollectTaskIds(field.value, ids);
    }
    std::string_view text;
    if (!taskId || taskId->get_string().get(text) != simdjson::SUCCESS)
        return;
    if (const std::optional<QUuid> id = core::parseUuidUtf8(QByteArrayView(text.data(), qsizetype(text.size()))))
        ids.insert(*id);
}

// As appendPartText, gathering UTF-8.
bool fastAppendPartText(const FastNode &node, std::string &text)
{
    if (!node.content)
        return true;
    const std::optional<dom::array> children = fastNodeArray(node.content);
    if (!children)
        return false;
    for (const dom::element value : *children) {
        const FastNode child = fastNode(value);
        if (!child.isWalkable())
            return false;
        if (child.typeName() == kTextKey && child.text && child.text->is_string())
            text.append(child.text->get_string().value_unsafe());
        else if (!fastAppendPartText(child, text))
            return false;
    }
    return true;
}

std::optional<QString> fastPartText(const FastNode &node)
{
    std::string text;
    if (!fastAppendPartText(node, text))
        return std::nullopt;
    return core::replaceLoneSurrogates(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::optional<QUuid> fastTaskId(const FastNode &card)
{
    dom::object attrs;
    if (!card.attrs || card.attrs->get_object().get(attrs) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<dom::element> value;
    for (const dom::key_value_pair field : attrs) {
        if (field.key == "taskId")
            value = field.value;
    }
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return core::parseUuidUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

bool fastIsChecked(const FastNode &card)
{
    dom::object attrs;
    if (!card.attrs || card.attrs->get_object().get(attrs) != simdjson::SUCCESS)
        return false;
    bool checked = false;
    for (const dom::key_value_pair field : attrs) {
        if (field.key == "checked")
            checked = field.value.is_bool() && field.value.get_bool().value_unsafe();
    }
    return checked;
}

// As Walk, and also tells whether healing would change anything: a card (titled or not) whose id is
// invalid or held by an earlier card.
struct FastWalk : CardList
{
    QSet<QUuid> seenIds;
    bool needsHealing = false;
    // With keepsIds, the task id of every card in walk order.
    bool keepsIds = false;
    QList<std::optional<QUuid>> cardIds;

    void hide(dom::element value)
    {
        ++hiddenParts;
        fastCollectTaskIds(value, hiddenTaskIds);
    }

    void visit(dom::element element)
    {
        const FastNode node = fastNode(element);
        if (!node.isWalkable()) {
            hide(element);
            return;
        }
        const int hiddenBefore = hiddenParts;
        const std::optional<dom::array> children = fastNodeArray(node.content);
        if (!children && node.content)
            hide(*node.content);
        std::optional<QUuid> untitledId;
        if (node.typeName() == "taskCard")
            untitledId = card(node, children);
        if (children) {
            for (const dom::element child : *children)
                visit(child);
        }
        keepUntitled(untitledId, hiddenBefore);
    }

    std::optional<QUuid> card(const FastNode &node, const std::optional<dom::array> &children)
    {
        ExtractedTask task;
        task.isCompleted = fastIsChecked(node);
        task.taskId = fastTaskId(node);
        if (!task.taskId || seenIds.contains(*task.taskId))
            needsHealing = true;
        else
            seenIds.insert(*task.taskId);
        if (keepsIds)
            cardIds.append(task.taskId);
        CardParts parts;
        if (children) {
            for (const dom::element value : *children) {
                const FastNode child = fastNode(value);
                if (!child.isWalkable())
                    continue;
                const std::string_view type = child.typeName();
                if (type == "taskCardTitle")
                    parts.title(task, fastPartText(child));
                else if (type == "taskCardDescription")
                    parts.description(task, fastPartText(child));
            }
        }
        parts.finish(task);
        const std::optional<QUuid> taskId = task.taskId;
        return add(std::move(task)) ? std::nullopt : taskId;
    }
};

// One top-level block read alone, as the walk of its document reads it there.
BlockCards readBlock(const model::Document *document, const QByteArray &json)
{
    BlockCards read;
    const FastParse parse(json);
    const std::optional<dom::element> &root = parse.root();
    if (!root || !root->is_object())
        return read;
    FastWalk walk{{document, QString(), 0, {}, {}, 0}, {}, false, true, {}};
    walk.visit(*root);
    read.readable = true;
    read.cards = walk.counter;
    read.cardIds = std::move(walk.cardIds);
    read.tasks = std::move(walk.tasks);
    read.hiddenTaskIds = std::move(walk.hiddenTaskIds);
    return read;
}

// Whether head and tail around blocks make a root whose content the blocks are, each as it stands.
bool holdsBlocks(const ContentBlocks &content)
{
    static const QByteArray probe = QByteArrayLiteral("{}");
    const bool any = !content.blocks.isEmpty();
    const FastParse parse(content.head + (any ? probe : QByteArray()) + content.tail);
    const std::optional<dom::element> &root = parse.root();
    const std::optional<dom::array> top = root ? fastRootContent(*root) : std::nullopt;
    if (!top)
        return false;
    qsizetype size = 0;
    bool isProbe = true;
    for (const dom::element element : *top) {
        ++size;
        dom::object object;
        isProbe = isProbe && element.get_object().get(object) == simdjson::SUCCESS && object.size() == 0;
    }
    return any ? size == 1 && isProbe : size == 0;
}

FastWalk fastWalk(const model::Document *document, dom::array top)
{
    FastWalk walk{{document, document->displayTitle(), 0, {}, {}, 0}, {}, false, false, {}};
    for (const dom::element node : top)
        walk.visit(node);
    return walk;
}

// The walk of a readable root: a root "content" holding a non-object hides all of it, walking nothing.
FastWalk fastWalkRoot(const model::Document *document, dom::array top)
{
    for (const dom::element node : top) {
        if (node.is_object())
            continue;
        FastWalk walk{{document, document->displayTitle(), 0, {}, {}, 0}, {}, false, false, {}};
        for (const dom::element each : top)
            walk.hide(each);
        return walk;
    }
    return fastWalk(document, top);
}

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

std::optional<QByteArray> TaskExtractor::setTaskText(const QByteArray &content, const QUuid &taskId,
                                                     const CardText &text)
{
    const QJsonDocument json = QJsonDocument::fromJson(content);
    if (!json.isObject())
        return std::nullopt;
    QJsonObject root = json.object();
    std::optional<QJsonArray> top = nodeArray(root.value(kContent));
    const QString description = text.description.value_or(QString());
    const auto edit = [&](QJsonObject &card) {
        if (validTaskId(card.value(kAttrs).toObject()) != taskId)
            return false;
        // Parts that the walk would not read are left alone.
        const QJsonValue children = card.value(kContent);
        if (!children.isUndefined() && !nodeArray(children))
            return false;
        QJsonArray parts = children.toArray();
        bool changed = false;
        // The last part of a kind is the one read, so that one is written.
        qsizetype titleAt = -1;
        qsizetype descriptionAt = -1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QJsonObject part = parts.at(i).toObject();
            if (!isWalkable(part))
                continue;
            const QString type = part.value(kType).toString();
            if (type == kTaskCardTitle)
                titleAt = i;
            else if (type == kTaskCardDescription)
                descriptionAt = i;
        }
        const bool hasTitle = titleAt >= 0;
        const bool hasDescription = descriptionAt >= 0;
        if (text.title && !text.title->isEmpty()) {
            if (!hasTitle) {
                parts.prepend(cardPart(kTaskCardTitle, *text.title));
                if (hasDescription)
                    ++descriptionAt;
                changed = true;
            } else if (extractText(parts.at(titleAt).toObject()) != *text.title) {
                QJsonObject part = parts.at(titleAt).toObject();
                part.insert(kContent, cardPart(kTaskCardTitle, *text.title).value(kContent));
                parts.replace(titleAt, part);
                changed = true;
            }
        }
        if (!hasDescription) {
            if (!description.isEmpty()) {
                parts.append(cardPart(kTaskCardDescription, description));
                changed = true;
            }
        } else if (extractText(parts.at(descriptionAt).toObject()) != description) {
            QJsonObject part = parts.at(descriptionAt).toObject();
            part.insert(kContent, cardPart(kTaskCardDescription, description).value(kContent));
            parts.replace(descriptionAt, part);
            changed = true;
        }
        if (changed)
            card.insert(kContent, parts);
        return changed;
    };
    if (!top || !rewriteCardNodes(*top, edit))
        return std::nullopt;
    root.insert(kContent, *top);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {

void appendText(const QJsonObject &node, QString &text)
{
    const std::optional<QJsonArray> children = nodeArray(node.value(kContent));
    if (!children)
        return;
    for (const QJsonValue &value : *children) {
        const QJsonObject child = value.toObject();
        if (!isWalkable(child))
            continue;
        const QJsonValue childText = child.value(kText);
        if (child.value(kType).toString() == kText && childText.isString())
            text += childText.toString();
        else
            appendText(child, text);
    }
}

} // namespace

QString TaskExtractor::extractText(const QJsonObject &node)
{
    QString text;
    appendText(node, text);
    return core::replaceLoneSurrogates(std::move(text));
}

namespace {

// What simdjson did not take, read as QJsonDocument does; a parse error is logged under each prefix.
std::optional<QJsonDocument> fallbackParse(const QByteArray &content, std::initializer_list<QString> failurePrefixes)
{
    QJsonParseError error;
    QJsonDocument json = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError)
        return json;
    for (const QString &prefix : failurePrefixes)
        core::Log::write(prefix + error.errorString());
    return std::nullopt;
}

} // namespace

std::optional<TaskCardReading> TaskExtractor::readTasks(const model::Document *document)
{
    if (!document)
        return TaskCardReading();
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return TaskCardReading();
    const FastParse parse(*content);
    if (const std::optional<dom::element> &root = parse.root()) {
        const std::optional<dom::array> top = fastRootContent(*root);
        if (!top)
            return std::nullopt;
        return fastWalkRoot(document, *top).reading();
    }
    const std::optional<QJsonDocument> json = fallbackParse(*content, {kReadFailure});
    if (!json)
        return std::nullopt;
    return readParsed(document, *json);
}

std::optional<TaskCardReading> TaskExtractor::readParsed(const model::Document *document, const QJsonDocument &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue content = json.object().value(kContent);
    if (!content.isArray())
        return std::nullopt;
    Walk walk{{document, document->displayTitle(), 0, {}, {}, 0}};
    if (const std::optional<QJsonArray> top = nodeArray(content)) {
        for (const QJsonValue &node : *top)
            walk.visit(node.toObject());
    } else {
        walk.hide(content);
    }
    return walk.reading();
}

std::optional<TaskCardReading> TaskExtractor::healAndReadTasks(model::Document *document)
{
    if (!document)
        return TaskCardReading();
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return TaskCardReading();
    const FastParse parse(*content);
    if (const std::optional<dom::element> &root = parse.root()) {
        const std::optional<dom::array> top = fastRootContent(*root);
        if (!top)
            return std::nullopt;
        FastWalk walk = fastWalkRoot(document, *top);
        if (!walk.needsHealing)
            return walk.reading();
    }
    const std::optional<QJsonDocument> json = fallbackParse(*content, {kHealFailure, kReadFailure});
    if (!json)
        return std::nullopt;
    std::optional<TaskCardReading> read = readParsed(document, *json);
    if (!read)
        return std::nullopt;
    if (const std::optional<QByteArray> healed = healParsed(document, *json)) {
        document->setContent(*healed);
        return readTasks(document);
    }
    return read;
}

std::optional<TaskCardReading> TaskExtractor::readBlocks(const model::Document *document,
                                                         const ContentBlocks &content, BlockCardsCache &cache)
{
    if (!document || !holdsBlocks(content))
        return std::nullopt;
    BlockCardsCache kept;
    kept.reserve(content.blocks.size());
    TaskCardReading reading;
    QSet<QUuid> seen;
    const QString title = document->displayTitle();
    const QUuid documentId = document->id();
    int counter = 0;
    for (const QByteArray &block : content.blocks) {
        auto found = cache.find(block.constData());
        if (found == cache.end() || found->first.size() != block.size())
            found = cache.insert(block.constData(), {block, readBlock(document, block)});
        const BlockCards &read = kept.insert(block.constData(), *found)->second;
        if (!read.readable)
            return std::nullopt;
        for (const std::optional<QUuid> &id : read.cardIds) {
            if (!id || seen.contains(*id))
                return std::nullopt;
            seen.insert(*id);
        }
        for (ExtractedTask task : read.tasks) {
            task.documentID = documentId;
            task.documentTitle = title;
            task.nodeIndex += counter;
            reading.cards.append(std::move(task));
        }
        reading.hiddenTaskIds.unite(read.hiddenTaskIds);
        counter += read.cards;
    }
    cache = std::move(kept);
    return reading;
}

QList<ExtractedTask> TaskExtractor::extractTasks(const model::Document *document)
{
    if (!document)
        return {};
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return {};
    QList<ExtractedTask> tasks;
    const FastParse parse(*content);
    if (const std::optional<dom::element> &root = parse.root()) {
        if (const std::optional<dom::array> top = fastTop(*root))
            tasks = fastWalk(document, *top).tasks;
    } else if (const std::optional<QJsonDocument> json = fallbackParse(*content, {kReadFailure})) {
        if (std::optional<TaskCardReading> read = readParsed(document, *json))
            tasks = std::move(read->cards);
    }
    // Each record of a listing gets a fresh id of its own; the readings a reconcile takes make none.
    for (ExtractedTask &task : tasks)
        task.id = core::newUuid();
    return tasks;
}

bool TaskExtractor::holdsTask(const model::Document *document, const QUuid &taskId)
{
    if (!document)
        return false;
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return false;
    std::optional<QList<ExtractedTask>> cards;
    const FastParse parse(*content);
    if (const std::optional<dom::element> &root = parse.root()) {
        if (const std::optional<dom::array> top = fastTop(*root))
            cards = fastWalk(document, *top).tasks;
    } else if (std::optional<TaskCardReading> read = readParsed(document, QJsonDocument::fromJson(*content))) {
        cards = std::move(read->cards);
    }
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
    if (!document)
        return std::nullopt;
    const std::optional<QByteArray> content = document->content();
    if (!content)
        return std::nullopt;
    const FastParse parse(*content);
    if (const std::optional<dom::element> &root = parse.root()) {
        const std::optional<dom::array> top = fastTop(*root);
        if (!top || !fastWalk(document, *top).needsHealing)
            return std::nullopt;
    }
    const std::optional<QJsonDocument> json = fallbackParse(*content, {kHealFailure});
    if (!json)
        return std::nullopt;
    return healParsed(document, *json);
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
