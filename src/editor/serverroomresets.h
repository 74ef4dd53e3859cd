// After a document's stored content was replaced (a restored backup), its collaboration room still
// holds the old text and would hand it back to every page that opens it. Each such room is reset
// once, after this application's pages of the document have left it; then those pages open new
// sessions, and the first one seeds the empty room with the stored content.
#pragma once

#include "collabserverapi.h"

#include <core/onceperturn.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>

namespace tolvu::editor {

class ServerRoomResets final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerRoomResets)

public:
    // Sends one action to a room; CollabServerAPI::post unless a test hands in its own.
    using Post = std::function<void(const QString &host, const QString &roomId, const QString &action,
                                    CollabServerAPI::Completion completion, QObject *context)>;
    // Takes a page out of the room; runs `left` once it has (or could not be reached).
    using Leave = std::function<void(std::function<void()> left)>;

    // An empty host means the configured one, read when the resets are sent.
    explicit ServerRoomResets(QObject *parent = nullptr, Post post = {}, QString host = {});

    // The stored content of these documents was replaced: with a host, each one's room is reset.
    void contentReplaced(const QList<QUuid> &documentIds);
    // A page of a replaced document: it leaves the room now and reopens once the room was reset
    // (also when the reset failed: the page then shows what the room holds). A page destroyed
    // before it left counts as gone; reopen is not run for it.
    void reopenAfterReset(QObject *page, const QUuid &documentId, const Leave &leave, std::function<void()> reopen);

    // Rooms waiting for their pages or for the server's answer.
    bool isIdle() const { return m_rooms.isEmpty(); }

signals:
    void roomReset(const QUuid &documentId, bool succeeded);

private:
    struct Page
    {
        QPointer<QObject> page;
        bool left = false;
        std::function<void()> reopen;
    };
    struct Room
    {
        QList<Page> pages;
        bool posted = false;
        // Counts the resets sent; only the answer to the latest one finishes the room.
        int round = 0;
    };

    void sendReady();
    void finish(const QUuid &documentId, bool succeeded);
    QString host() const;

    Post m_post;
    QString m_host;
    QHash<QUuid, Room> m_rooms;
    // Pages asked for in one turn all leave before the rooms are reset.
    core::OncePerTurn m_send;
};

} // namespace tolvu::editor
