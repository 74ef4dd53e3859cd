// Task cards read out of a document's editor JSON, and the repair of their missing ids.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

namespace tolvu::model {
class Document;
}

namespace tolvu::lifecycle {

// One titled task card of a document; `taskId` is the card's own id. `id` is fresh per extraction from
// extractTasks; the readings a reconcile takes (readTasks, healAndReadTasks) leave it null, as nothing reads it.
struct ExtractedTask
{
    QUuid id;
    std::optional<QUuid> taskId;
    QString title;
    std::optional<QString> description;
    // The card has a description part (possibly empty); a card without one says nothing about it.
    bool holdsDescription = false;
    bool isCompleted = false;
    QUuid documentID;
    QString documentTitle;
    int nodeIndex = 0;

    friend bool operator==(const ExtractedTask &, const ExtractedTask &) = default;
};

// What a reconcile reads of a document: the titled cards the walk reaches, and the task ids that may
// belong to cards it cannot read (under a node without a string "type", in a "content" that is not an
// array of objects, or an untitled card whose title lies there). Those tasks are not known to be gone.
struct TaskCardReading
{
    QList<ExtractedTask> cards;
    QSet<QUuid> hiddenTaskIds;
};

// A document's editor JSON as its top-level blocks: head, the blocks' JSON texts joined by commas, and
// tail (as an editor page posts a large document).
struct ContentBlocks
{
    QByteArray head;
    QByteArray tail;
    QList<QByteArray> blocks;
};

// What a reading of one top-level block found, kept by block while the block stays the same.
struct BlockCards
{
    // The block is an object the fast reader takes alone.
    bool readable = false;
    // Cards of the block (titled and not), and the task id of each in walk order.
    int cards = 0;
    QList<std::optional<QUuid>> cardIds;
    // The titled ones, their node index counted within the block.
    QList<ExtractedTask> tasks;
    QSet<QUuid> hiddenTaskIds;
};

// Readings of blocks by the block's data, each holding its block so that no other block can take its
// place; a reading drops those of blocks it no longer met.
using BlockCardsCache = QHash<const char *, std::pair<QByteArray, BlockCards>>;

class TaskExtractor final
{
public:
    TaskExtractor() = delete;

    // The content rewritten so that every task card has a valid "taskId" that no earlier card holds;
    // none when nothing needed one or the content cannot be read (the content is then left exactly as
    // it was).
    static std::optional<QByteArray> healTaskIds(const model::Document *document);

    // The titled task cards in walk order; empty when there are none or the content cannot be read.
    static QList<ExtractedTask> extractTasks(const model::Document *document);

    // The cards of extractTasks with the ids hidden from it; none when content is present and not an
    // editor document: not JSON, a root that is not an object, or a root "content" that is missing or
    // not an array. A root "content" holding a non-object reads as no cards, everything in it hidden.
    static std::optional<TaskCardReading> readTasks(const model::Document *document);

    // healTaskIds then readTasks, as a reconcile runs them: writes healed content into the document and
    // parses the content once. Content that readTasks refuses is not healed either.
    static std::optional<TaskCardReading> healAndReadTasks(model::Document *document);

    // What readTasks gives for the document when its content is these blocks put together, read block by
    // block (blocks read before are taken from the cache); none when that reading could differ from
    // readTasks' or healing would change the content (a card without an id or with an earlier card's, a
    // block the fast reader does not take alone, a head and tail that do not make the blocks the root's
    // content): the caller then reads the whole content.
    static std::optional<TaskCardReading> readBlocks(const model::Document *document, const ContentBlocks &content,
                                                     BlockCardsCache &cache);

    // Whether a titled card of the document carries the task id; unreadable content holds none. Logs nothing.
    static bool holdsTask(const model::Document *document, const QUuid &taskId);

    // The id a card gives up `taskId` for in that document: always the same for the same two ids.
    static QUuid reissuedTaskId(const QUuid &documentId, const QUuid &taskId);

    // The content with every card of that task id given `newId`, logged as healing; none when no card has it.
    static std::optional<QByteArray> replaceTaskId(const model::Document *document, const QUuid &taskId,
                                                   const QUuid &newId);

    // Titled cards that are not checked.
    static int openTaskCount(const model::Document *document);

    // The content with "checked" of every card with that task id set; none when no card needed it.
    static std::optional<QByteArray> setTaskChecked(const QByteArray &content, const QUuid &taskId, bool checked);

    // What a task record says of its card. An absent title leaves the card's title as it is.
    struct CardText
    {
        std::optional<QString> title;
        std::optional<QString> description;
    };
    // The content with the title and description of every card with that task id set to these texts
    // (as one text run each; parts that already read so are left alone, marks included); none when no
    // card needed it or the content cannot be read.
    static std::optional<QByteArray> setTaskText(const QByteArray &content, const QUuid &taskId,
                                                 const CardText &text);

    // Text runs below a node, joined with nothing between them.
    static QString extractText(const QJsonObject &node);

private:
    static std::optional<QByteArray> healParsed(const model::Document *document, const QJsonDocument &json);
    // Applies `edit` to every card's attributes; the serialised content when any changed, logged as healing.
    static std::optional<QByteArray> rewriteParsed(const model::Document *document, const QJsonDocument &json,
                                                   const std::function<bool(QJsonObject &attrs)> &edit);
    static std::optional<TaskCardReading> readParsed(const model::Document *document, const QJsonDocument &json);
};

} // namespace tolvu::lifecycle
