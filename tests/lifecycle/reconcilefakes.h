// A store on a temporary file whose pushes are recorded, and editor JSON with task cards.
#pragma once

#include "../support/fakes.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace reconcilefakes {

using namespace tolvu;

// Describes one task card in plain values. cardNode() turns it into the nested editor JSON, so a
// test can name the few things that matter to it.
struct Card
{
    QString taskId; // empty: no "taskId" attribute
    QString title;
    QString description;
    bool checked = false;
};

// A run of text, the innermost node of titles, descriptions and paragraphs. cardNode() makes none
// for an empty text.
inline QJsonObject textNode(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

inline QJsonObject cardNode(const Card &card)
{
    QJsonObject attrs{{QStringLiteral("checked"), card.checked}};
    // The attribute is left out, not written as an empty text: this is how a test gets a card that
    // no task belongs to yet.
    if (!card.taskId.isEmpty())
        attrs.insert(QStringLiteral("taskId"), card.taskId);
    QJsonArray titleRuns;
    // An empty title gives a title node with an empty content list instead of a text node without
    // text. The description below is treated alike, and both nodes are present in every card.
    if (!card.title.isEmpty())
        titleRuns.append(textNode(card.title));
    QJsonArray descriptionRuns;
    if (!card.description.isEmpty())
        descriptionRuns.append(textNode(card.description));
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("taskCard")},
        {QStringLiteral("attrs"), attrs},
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardTitle")}, {QStringLiteral("content"), titleRuns}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardDescription")},
                                {QStringLiteral("content"), descriptionRuns}}}}};
}

// An editor document with a heading paragraph followed by the cards.
inline QByteArray content(const QList<Card> &cards, const QString &heading = QStringLiteral("Notes"))
{
    // The heading is the first node even when there are no cards, so a test can count on finding a
    // paragraph at index 0.
    QJsonArray nodes{QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")},
                                 {QStringLiteral("content"), QJsonArray{textNode(heading)}}}};
    for (const Card &card : cards)
        nodes.append(cardNode(card));
    // QJsonObject keeps its keys sorted and the compact form adds no spaces, so equal cards and
    // headings give equal bytes. Tests rely on that when they report the "same" content twice.
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), nodes}})
        .toJson(QJsonDocument::Compact);
}

// A node of the given type around its children.
inline QJsonObject containerNode(const QJsonValue &type, const QJsonArray &children)
{
    // The type is any JSON value, so a node whose type is not a text can be built too.
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("content"), children}};
}

// An editor document made of these top-level nodes.
inline QByteArray documentOf(const QJsonArray &nodes)
{
    return QJsonDocument(containerNode(QStringLiteral("doc"), nodes)).toJson(QJsonDocument::Compact);
}

// The "taskId" of every task card, in walk order.
inline QStringList cardTaskIds(const QJsonArray &nodes)
{
    // Goes depth first: a card's own id comes before those of cards nested in its content. A card
    // without an id adds an empty text, so the length of the list is still the number of cards.
    QStringList ids;
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("type")).toString() == QStringLiteral("taskCard"))
            ids << node.value(QStringLiteral("attrs")).toObject().value(QStringLiteral("taskId")).toString();
        // The recursion ends by itself, since a missing or non-array "content" reads as an empty
        // array.
        ids << cardTaskIds(node.value(QStringLiteral("content")).toArray());
    }
    return ids;
}

// No content gives an empty list. So does text that is not valid JSON, because the parsed document
// then holds an empty object.
inline QStringList cardTaskIds(const std::optional<QByteArray> &json)
{
    return json ? cardTaskIds(
                      QJsonDocument::fromJson(*json).object().value(QStringLiteral("content")).toArray())
                : QStringList();
}

// Gives the same text form as recordPush() uses for task ids, so the result can be compared with a
// recorded push directly.
inline QString newId() { return core::uuidText(core::newUuid()); }

// An open store on a temporary file with the default statuses plus "Shipped", a done status of the user.
struct Store
{
    // Declared before the context, so it is destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir;
    model::ModelContext context;
    model::TaskStore taskStore;
    testsupport::FakeRegistry registry;
    testsupport::FakeCoordinator coordinator;
    // Every push as "<operation>:<title or upper-case id>"; the coordinator's go through the
    // registry, as the real coordinator's do.
    QStringList pushed;
    // Counts the context's saved signals. Tests set it back to 0 after their own preparations.
    int saves = 0;

    Store() : Store(QString()) {}
    // On the store file at path (a file of its own when empty), as a launch opens it; a new file gets the statuses.
    explicit Store(const QString &path)
    {
        // Both fakes are hooked up before the store is opened, and both feed the one list, so
        // pushes stand in the order of the calls whichever fake took them.
        coordinator.registry = &registry;
        coordinator.onCall = [this](const testsupport::Call &call) { recordPush(call); };
        registry.onCall = [this](const testsupport::Call &call) { recordPush(call); };
        // A constructor has no result to report a failure with, and tests on a store that is not
        // open would mislead, so the program ends here.
        if (!dir.isValid() || !context.open(path.isEmpty() ? dir.filePath(QStringLiteral("store.sqlite")) : path))
            qFatal("could not open the store");
        QObject::connect(&context, &model::ModelContext::saved, &taskStore, [this] { ++saves; });
        taskStore.setModelContext(&context);
        // A path may name a store that an earlier Store has filled. Adding the statuses only when
        // there are none keeps them from being doubled.
        if (context.all<model::StatusDefinition>().isEmpty()) {
            int order = 0;
            // The sort order counts up from 0 through the default statuses, and "Shipped" takes
            // the next number, which puts it last.
            for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
                addStatus(entry->label(), entry->isCompleted(), order++);
            addStatus(QStringLiteral("Shipped"), true, order++);
            if (!context.save())
                qFatal("could not save the statuses");
        }
        // Comes after the statuses are stored, so the task store reads them. Then the count starts
        // anew, so that it leaves out the save made above.
        taskStore.refresh();
        saves = 0;
    }

    // Only inserts; the constructor saves once after the last status.
    void addStatus(const QString &label, bool completed, int order)
    {
        context.insert(new model::StatusDefinition({.id = core::newUuid(),
                                                    .label = label,
                                                    .color = QStringLiteral("gray"),
                                                    .sortOrder = order,
                                                    .isCompleted = completed}));
    }

    // The title also serves as the plain text. The document is inserted but not saved, so the
    // context has changes until the caller saves.
    model::Document *addDocument(const QString &title, const std::optional<QByteArray> &json,
                                 model::Workspace *workspace = nullptr)
    {
        auto *document = new model::Document(title, QString(), json, title, workspace);
        context.insert(document);
        return document;
    }

    // The id must be the text of a valid UUID. Both dates are one fixed moment in 2020 instead of
    // the clock's time, so a later stamp on the task can be told from the one it was made with.
    // The task is not saved here.
    model::TolvuTask *addTask(const QString &id, const QString &title, const std::optional<QUuid> &documentId,
                              bool checked = false, const QString &status = QStringLiteral("To Do"))
    {
        const QDateTime then = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
        auto *task = new model::TolvuTask({.id = *core::parseUuid(id),
                                           .title = title,
                                           .checked = checked,
                                           .status = status,
                                           .sourceDocumentId = documentId,
                                           .ownerId = QStringLiteral("owner"),
                                           .createdBy = QStringLiteral("owner"),
                                           .createdAt = then,
                                           .updatedAt = then});
        context.insert(task);
        return task;
    }

    model::TolvuTask *task(const QString &id) const { return context.firstWithId<model::TolvuTask>(*core::parseUuid(id)); }

    QStringList &pushes() { return pushed; }
    const QStringList &pushes() const { return pushed; }

    void recordPush(const testsupport::Call &call)
    {
        // Brings the coordinator's names to the registry's, so tests read one vocabulary:
        // documentUpdated for a document titled "Plan a" becomes "updateDocument:Plan a". A name
        // that is not in the table stays as it is.
        static const QHash<QString, QString> forwarded{
            {QStringLiteral("documentCreated"), QStringLiteral("createDocument")},
            {QStringLiteral("documentUpdated"), QStringLiteral("updateDocument")},
            {QStringLiteral("workspaceCreated"), QStringLiteral("createWorkspace")},
            {QStringLiteral("workspaceUpdated"), QStringLiteral("updateWorkspace")},
            {QStringLiteral("workspaceDeleted"), QStringLiteral("deleteWorkspace")},
        };
        const QString name = forwarded.value(call.name, call.name);
        // The title is read at the moment of the call, so the entry shows what was pushed then,
        // whatever is typed later. Workspaces and statuses leave only the name of the operation,
        // and a call that fits no branch is not recorded.
        if (const auto *document = call.objectAs<model::Document>())
            pushed << name + u':' + document->title();
        else if (name == u"createTask" || name == u"updateTask")
            pushed << name + u':' + core::uuidText(call.arguments.value(0).toUuid());
        else if (name.contains(u"Workspace") || name.contains(u"StatusDefinition"))
            pushed << name;
    }
};

// A manual clock that the manual scheduler moves.
struct Time
{
    // The order of the members matters: the scheduler and the guards take addresses of members
    // above them, and on destruction the guards end first, while the clock and the scheduler still
    // exist.
    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    core::ScopedClock clockGuard{&clock};
    core::ScopedScheduler schedulerGuard{&scheduler};

    QDateTime now() const { return clock.now(); }
    void advance(qint64 ms) { scheduler.advance(ms); }
};

} // namespace reconcilefakes
