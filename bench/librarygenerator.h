// Writes realistic libraries into a store: nested workspaces, documents of editor JSON with task cards,
// the default statuses, a task record per card and schedules for some of them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

namespace tolvu::model {
class ModelContext;
}

namespace tolvu::bench {

struct LibraryShape
{
    int documents = 1000;
    int cardsPerDocument = 10;
    int workspaces = 60;       // nested three levels deep
    int scheduledPercent = 20; // share of tasks with a schedule
    // Empty: no owner and schedules of the signed-out stand-in user, as rows made offline.
    QString owner = QStringLiteral("bench-user");
    int imageEvery = 20; // one document in so many holds an image
    // When set, the last document made (the most recently modified, listed first) is padded to this
    // many bytes of editor JSON and holds `largeDocumentCards` task cards instead.
    qsizetype largeDocumentBytes = 0;
    int largeDocumentCards = 0;
};

// Editor JSON of one document: a heading, paragraphs, a list and the given task cards.
// `targetBytes` pads the document with further paragraphs until it is at least that large.
// `cardTexts` receives each card's title and description, in order. `image` adds an image after the list.
QByteArray documentJson(int seed, int cards, qsizetype targetBytes = 0, QString *plainText = nullptr,
                        QList<QPair<QString, QString>> *cardTexts = nullptr, bool image = false);

// Fills an empty, open context and saves it; returns the number of tasks made.
int generateLibrary(model::ModelContext &context, const LibraryShape &shape);

} // namespace tolvu::bench
