// Task cards read out of a document's editor JSON, and the repair of their missing ids.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {
class Document;
}

namespace tolvu::lifecycle {

// One titled task card of a document; `id` is fresh per extraction, `taskId` is the card's own id.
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

    // Like extractTasks, but none when content is present and not an editor document: not JSON, a root
    // that is not an object, a root "content" that is missing or not an array, or anything the walk
    // would pass over below it (a non-object in any content array, a node with content and no string
    // "type").
    static std::optional<QList<ExtractedTask>> readTasks(const model::Document *document);

    // healTaskIds then readTasks, as a reconcile runs them: writes healed content into the document and
    // parses the content once. Content that readTasks refuses is not healed either.
    static std::optional<QList<ExtractedTask>> healAndReadTasks(model::Document *document);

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
    static bool isReadable(const QJsonDocument &json);
    static std::optional<QByteArray> healParsed(const model::Document *document, const QJsonDocument &json);
    // Applies `edit` to every card's attributes; the serialised content when any changed, logged as healing.
    static std::optional<QByteArray> rewriteParsed(const model::Document *document, const QJsonDocument &json,
                                                   const std::function<bool(QJsonObject &attrs)> &edit);
    static std::optional<QList<ExtractedTask>> readParsed(const model::Document *document, const QJsonDocument &json);
};

} // namespace tolvu::lifecycle
