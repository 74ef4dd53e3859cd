// A recording registry and coordinator, a store on a temporary file, and editor JSON with task cards.
#pragma once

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
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace reconcilefakes {

using namespace tolvu;

// Every call as "<operation>:<upper-case id or title>".
class RecordingRegistry final : public model::NativeRegistryServiceInterface
{
public:
    QStringList calls;
    void createDocument(model::Document *d) override { calls << QStringLiteral("createDocument:") + d->title(); }
    void updateDocument(model::Document *d) override { calls << QStringLiteral("updateDocument:") + d->title(); }
    void createWorkspace(model::Workspace *) override { calls << QStringLiteral("createWorkspace"); }
    void updateWorkspace(model::Workspace *) override { calls << QStringLiteral("updateWorkspace"); }
    void deleteWorkspace(const QUuid &) override { calls << QStringLiteral("deleteWorkspace"); }
    void createTask(model::TolvuTask *t) override { calls << QStringLiteral("createTask:") + core::uuidText(t->id()); }
    void updateTask(model::TolvuTask *t) override { calls << QStringLiteral("updateTask:") + core::uuidText(t->id()); }
    void createStatusDefinition(model::StatusDefinition *) override { calls << QStringLiteral("createStatusDefinition"); }
    void updateStatusDefinition(model::StatusDefinition *) override { calls << QStringLiteral("updateStatusDefinition"); }
    void deleteStatusDefinition(const QUuid &) override { calls << QStringLiteral("deleteStatusDefinition"); }
};

// Hands documents straight to the registry, as the real coordinator does.
class RecordingCoordinator final : public model::SyncCoordinatorInterface
{
public:
    RecordingRegistry registry;
    bool hasRegistry = true;
    model::NativeRegistryServiceInterface *nativeRegistryService() const override
    {
        return hasRegistry ? const_cast<RecordingRegistry *>(&registry) : nullptr;
    }
    void documentCreated(model::Document *d) override { registry.createDocument(d); }
    void documentUpdated(model::Document *d) override { registry.updateDocument(d); }
    void workspaceCreated(model::Workspace *w) override { registry.createWorkspace(w); }
    void workspaceUpdated(model::Workspace *w) override { registry.updateWorkspace(w); }
    void workspaceDeleted(const QUuid &id) override { registry.deleteWorkspace(id); }
};

struct Card
{
    QString taskId; // empty: no "taskId" attribute
    QString title;
    QString description;
    bool checked = false;
};

inline QJsonObject textNode(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

inline QJsonObject cardNode(const Card &card)
{
    QJsonObject attrs{{QStringLiteral("checked"), card.checked}};
    if (!card.taskId.isEmpty())
        attrs.insert(QStringLiteral("taskId"), card.taskId);
    QJsonArray titleRuns;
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
    QJsonArray nodes{QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")},
                                 {QStringLiteral("content"), QJsonArray{textNode(heading)}}}};
    for (const Card &card : cards)
        nodes.append(cardNode(card));
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), nodes}})
        .toJson(QJsonDocument::Compact);
}

// A node of the given type around its children.
inline QJsonObject containerNode(const QJsonValue &type, const QJsonArray &children)
{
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
    QStringList ids;
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("type")).toString() == QStringLiteral("taskCard"))
            ids << node.value(QStringLiteral("attrs")).toObject().value(QStringLiteral("taskId")).toString();
        ids << cardTaskIds(node.value(QStringLiteral("content")).toArray());
    }
    return ids;
}

inline QStringList cardTaskIds(const std::optional<QByteArray> &json)
{
    return json ? cardTaskIds(
                      QJsonDocument::fromJson(*json).object().value(QStringLiteral("content")).toArray())
                : QStringList();
}

inline QString newId() { return core::uuidText(core::newUuid()); }

// An open store on a temporary file with the default statuses plus "Shipped", a done status of the user.
struct Store
{
    QTemporaryDir dir;
    model::ModelContext context;
    model::TaskStore taskStore;
    RecordingCoordinator coordinator;
    int saves = 0;

    Store()
    {
        if (!dir.isValid() || !context.open(dir.filePath(QStringLiteral("store.sqlite"))))
            qFatal("could not open the store");
        QObject::connect(&context, &model::ModelContext::saved, &taskStore, [this] { ++saves; });
        taskStore.setModelContext(&context);
        int order = 0;
        for (const model::StatusDefinition *entry : model::StatusDefinition::defaultStatuses())
            addStatus(entry->label(), entry->isCompleted(), order++);
        addStatus(QStringLiteral("Shipped"), true, order++);
        if (!context.save())
            qFatal("could not save the statuses");
        taskStore.refresh();
        saves = 0;
    }

    void addStatus(const QString &label, bool completed, int order)
    {
        context.insert(new model::StatusDefinition(core::newUuid(), label, QStringLiteral("gray"), std::nullopt, order,
                                                   completed, std::nullopt, std::nullopt));
    }

    model::Document *addDocument(const QString &title, const std::optional<QByteArray> &json,
                                 model::Workspace *workspace = nullptr)
    {
        auto *document = new model::Document(title, QString(), json, title, workspace);
        context.insert(document);
        return document;
    }

    model::TolvuTask *addTask(const QString &id, const QString &title, const std::optional<QUuid> &documentId,
                              bool checked = false, const QString &status = QStringLiteral("To Do"))
    {
        const QDateTime then = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
        auto *task = new model::TolvuTask(*core::parseUuid(id), title, std::nullopt, checked, status, std::nullopt,
                                          std::nullopt, documentId, std::nullopt, QStringLiteral("owner"),
                                          QStringLiteral("owner"), std::nullopt, {}, 0, std::nullopt, std::nullopt,
                                          then, then, false, std::nullopt);
        context.insert(task);
        return task;
    }

    model::TolvuTask *task(const QString &id) const { return context.firstWithId<model::TolvuTask>(*core::parseUuid(id)); }

    QStringList &pushes() { return coordinator.registry.calls; }
};

// A manual clock that the manual scheduler moves.
struct Time
{
    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    core::ScopedClock clockGuard{&clock};
    core::ScopedScheduler schedulerGuard{&scheduler};

    QDateTime now() const { return clock.now(); }
    void advance(qint64 ms) { scheduler.advance(ms); }
};

} // namespace reconcilefakes
