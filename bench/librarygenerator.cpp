/*
 * Builds a store's contents from a few counts, with texts, card ids and schedule times that come
 * out the same for the same shape. Statuses and workspaces are inserted first, then each document
 * followed by the tasks of its cards and their schedules, and one save at the end stores it all.
 * The document's number ties the parts together: it seeds the text, picks the workspace and sets
 * the time, and with the card's number it gives the id written both in the editor JSON and on the
 * task record. The JSON builder also hands back the plain text and card texts, so the records
 * repeat the words of the page.
 */
#include "librarygenerator.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace tolvu::bench {

namespace {

// The first letter of whichever word opens a sentence is raised to upper case, so no entry may be
// empty.
const QStringList kWords = {
    QStringLiteral("plan"),    QStringLiteral("review"),  QStringLiteral("draft"),   QStringLiteral("budget"),
    QStringLiteral("meeting"), QStringLiteral("notes"),   QStringLiteral("design"),  QStringLiteral("release"),
    QStringLiteral("customer"), QStringLiteral("quarter"), QStringLiteral("update"), QStringLiteral("schedule"),
    QStringLiteral("team"),    QStringLiteral("report"),  QStringLiteral("launch"),  QStringLiteral("research"),
};

// Needs at least one word, since the first is capitalised in place. The generator comes by
// reference and moves on with each word drawn, so adding, dropping or reordering calls changes
// every later text of the document.
QString sentence(QRandomGenerator &random, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << kWords.at(random.bounded(int(kWords.size())));
    parts.first()[0] = parts.first().at(0).toUpper();
    return parts.join(QLatin1Char(' ')) + QLatin1Char('.');
}

QJsonObject textNode(const QString &text) { return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}; }

// Leaves out `attrs` and `content` when they are empty rather than writing empty ones: the image
// node ends up with no `content` key, a paragraph with no `attrs`.
QJsonObject block(const QString &type, const QJsonArray &content, const QJsonObject &attrs = {})
{
    QJsonObject node{{QStringLiteral("type"), type}};
    if (!attrs.isEmpty())
        node.insert(QStringLiteral("attrs"), attrs);
    if (!content.isEmpty())
        node.insert(QStringLiteral("content"), content);
    return node;
}

// Card ids are derived from the document's seed so generated tasks match their cards; name-based
// UUIDs are spread like the random ones the page makes.
QUuid cardId(int seed, int card)
{
    // The slash keeps number pairs apart: document 1, card 12 hashes "1/12", while document 11,
    // card 2 hashes "11/2". Changing this UUID or the format changes every card's id, in the JSON
    // and in the records alike.
    static const QUuid space(QStringLiteral("6F1C2A40-8B3D-4E5F-9A61-7C8D9E0F1A2B"));
    return QUuid::createUuidV5(space, QStringLiteral("%1/%2").arg(seed).arg(card));
}

} // namespace

// Everything is drawn from one generator seeded by `seed`, so a document's text does not depend on
// which others were made before it. `plainText` is overwritten, while `cardTexts` is appended to
// and should arrive empty if its indexes are to match the card numbers.
QByteArray documentJson(int seed, int cards, qsizetype targetBytes, QString *plainText,
                        QList<QPair<QString, QString>> *cardTexts, bool image)
{
    // The product wraps at 32 bits; as the factor is odd, different seeds still give different
    // starting values (0 gives 1, 1 gives 2654435762).
    QRandomGenerator random(quint32(seed) * 2654435761u + 1);
    QJsonArray content;
    QStringList plain;
    const QString heading = sentence(random, 4);
    content.append(block(QStringLiteral("heading"), {textNode(heading)}, {{QStringLiteral("level"), 1}}));
    plain << heading;
    for (int i = 0; i < 3; ++i) {
        const QString text = sentence(random, 20);
        content.append(block(QStringLiteral("paragraph"), {textNode(text)}));
        plain << text;
    }
    QJsonArray items;
    for (int i = 0; i < 3; ++i) {
        const QString text = sentence(random, 6);
        items.append(block(QStringLiteral("listItem"), {block(QStringLiteral("paragraph"), {textNode(text)})}));
        plain << text;
    }
    content.append(block(QStringLiteral("bulletList"), items));
    // The image draws nothing from the generator, so the cards after it read the same with or
    // without it. Its alt text is the heading, which the plain text already holds.
    if (image) {
        content.append(block(QStringLiteral("image"), {},
                             {{QStringLiteral("src"), QStringLiteral("https://example.com/images/%1.png").arg(seed)}, {QStringLiteral("alt"), heading}}));
    }
    for (int card = 0; card < cards; ++card) {
        const QString title = sentence(random, 5);
        const QString description = sentence(random, 10);
        content.append(block(QStringLiteral("taskCard"),
                             {block(QStringLiteral("taskCardTitle"), {textNode(title)}),
                              block(QStringLiteral("taskCardDescription"), {textNode(description)})},
                             {{QStringLiteral("checked"), card % 3 == 0}, {QStringLiteral("taskId"), core::uuidText(cardId(seed, card))}}));
        plain << title << description;
        if (cardTexts)
            cardTexts->append({title, description});
    }
    QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), content}}).toJson(QJsonDocument::Compact);
    // Padding in batches of 200 paragraphs; each adds its compact size and a comma to the whole.
    qsizetype size = json.size();
    // The size is tested only between batches, so the result can pass the target by up to a batch
    // of paragraphs. A target of 0 skips the loop.
    while (size < targetBytes) {
        for (int i = 0; i < 200; ++i) {
            const QString text = sentence(random, 40);
            const QJsonObject paragraph = block(QStringLiteral("paragraph"), {textNode(text)});
            size += QJsonDocument(paragraph).toJson(QJsonDocument::Compact).size() + 1;
            content.append(paragraph);
            plain << text;
        }
    }
    // Serialises again only when padding was added; the running size spares doing so after each
    // batch to learn the length.
    if (size != json.size())
        json = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), content}}).toJson(QJsonDocument::Compact);
    if (plainText)
        *plainText = plain.join(QStringLiteral("\n\n"));
    return json;
}

int generateLibrary(model::ModelContext &context, const LibraryShape &shape)
{
    using namespace model;
    // Used for the schedules alone, as the texts have their own generators. A task without a
    // schedule takes one draw and a scheduled one three, so a change of shape shifts the schedules
    // that follow.
    QRandomGenerator random(42);
    const QDateTime base = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    const std::optional<QString> owner =
        shape.owner.isEmpty() ? std::nullopt : std::optional<QString>(shape.owner);
    // Schedules placed while signed out carry the stand-in user.
    const QString scheduleUser = owner ? shape.owner : TaskSchedule::signedOutUserId();

    // The defaults serve as templates: the store gets copies with fresh ids, and the default
    // objects themselves are not inserted.
    for (StatusDefinition *status : StatusDefinition::defaultStatuses()) {
        context.insert(new StatusDefinition({.id = QUuid::createUuid(),
                                             .label = status->label(),
                                             .color = status->color(),
                                             .icon = status->icon(),
                                             .sortOrder = status->sortOrder(),
                                             .isCompleted = status->isCompleted(),
                                             .updatedAt = base}));
    }

    // Roots with children and grandchildren.
    QList<Workspace *> workspaces;
    // With 60 workspaces there are 10 roots (0 to 9), 20 children (10 to 29) and 30 grandchildren
    // (30 to 59).
    const int roots = qMax(1, shape.workspaces / 6);
    for (int i = 0; i < shape.workspaces; ++i) {
        Workspace *parent = nullptr;
        // Workspace 12 goes under root 2, and workspace 45 under 10 + 45 % 20 = 15. The parent's
        // index is always lower than the child's, so the parent is already in the list.
        if (i >= roots)
            parent = workspaces.at(i < roots * 3 ? i % roots : roots + (i % (roots * 2)));
        auto *workspace = new Workspace(QStringLiteral("Workspace %1").arg(i + 1), QStringLiteral("folder"),
                                        QStringLiteral("systemBlue"), parent);
        workspace->setSortOrder(i);
        workspace->setCreatedAt(base);
        workspace->setUpdatedAt(base);
        workspace->setOwnerId(owner);
        context.insert(workspace);
        workspaces << workspace;
    }

    const QStringList statuses = {QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("Done")};
    int tasks = 0;
    for (int d = 0; d < shape.documents; ++d) {
        QString plain;
        QList<QPair<QString, QString>> cardTexts;
        // The large document comes last because times rise with the number, which makes it the
        // newest. It takes its own card count, even when that is 0.
        const bool large = shape.largeDocumentBytes > 0 && d == shape.documents - 1;
        const int cards = large ? shape.largeDocumentCards : shape.cardsPerDocument;
        const QByteArray json = documentJson(d, cards, large ? shape.largeDocumentBytes : 0, &plain, &cardTexts,
                                             shape.imageEvery > 0 && d % shape.imageEvery == 0);
        // Every tenth document stays outside the workspaces. With 60 workspaces, document 13 goes
        // into workspace 13 and document 73 does too, while workspaces 0, 10, 20 and so on stay
        // empty.
        Workspace *workspace = d % 10 == 0 ? nullptr : workspaces.at(d % workspaces.size());
        auto *document = new Document(QStringLiteral("Document %1").arg(d + 1), QString(), json, plain, workspace);
        // One minute apart, so no two documents tie when sorted by time.
        const QDateTime when = base.addSecs(qint64(d) * 60);
        document->setCreatedAt(when);
        document->setUpdatedAt(when);
        document->setWordCount(int(plain.split(QLatin1Char(' ')).size()));
        document->setOwnerId(owner);
        document->setIsFavorite(d % 17 == 0);
        document->setIsPinned(d % 53 == 0);
        context.insert(document);

        // `cardTexts` holds exactly `cards` entries here, because the same count was passed to
        // documentJson and the list is new for each document.
        for (int card = 0; card < cards; ++card) {
            // Must stay the same rule as the `checked` attribute in documentJson, or records and
            // cards would disagree. Of ten cards 0, 3, 6 and 9 are checked, and get "Done" and a
            // completion time; card 1 is "In Progress", cards 2 and 4 are "To Do".
            const bool checked = card % 3 == 0;
            // Records already follow their cards, as after a first index.
            auto *task = new TolvuTask(
                {.id = cardId(d, card),
                 .title = cardTexts.at(card).first,
                 .body = cardTexts.at(card).second,
                 .checked = checked,
                 .status = checked ? statuses.at(2) : statuses.at(card % 2),
                 .duration = card % 4 == 0 ? std::optional<double>(30) : std::nullopt,
                 .sourceDocumentId = document->id(),
                 .sourceWorkspaceId = workspace ? std::optional<QUuid>(workspace->id()) : std::nullopt,
                 .ownerId = owner,
                 .createdBy = shape.owner,
                 .sortOrder = card,
                 .completedAt = checked ? std::optional<QDateTime>(when) : std::nullopt,
                 .createdAt = when,
                 .updatedAt = when});
            context.insert(task);
            ++tasks;
            // The draw runs from 0 to 99, so 20 schedules about a fifth of the tasks, 0 none and
            // 100 all of them.
            if (int(random.bounded(100)) < shape.scheduledPercent) {
                // Falls on one of 60 days from 1 January 2026, on a quarter hour from 9:00 to
                // 18:45 UTC (39 quarters after 9:00).
                context.insert(new TaskSchedule(QUuid::createUuid(), task->id(), scheduleUser,
                                                base.addDays(random.bounded(60)).addSecs(15 * 60 * random.bounded(40)),
                                                30, std::nullopt));
            }
        }
    }
    (void)context.save();
    return tasks;
}

} // namespace tolvu::bench
