/*
 * Keeps one entry per document whose collaboration room has to be reset, and sends the reset once
 * no page of that entry is still in the room. New requests, departures and destroyed pages
 * schedule sendReady(), which goes through the entries and posts for those that are ready. The
 * answer leads to finish(), which drops the entry, emits the signal and reopens the pages.
 */
#include "serverroomresets.h"

#include <core/log.h>

namespace tolvu::editor {

ServerRoomResets::ServerRoomResets(QObject *parent, Post post, QString host)
    : QObject(parent), m_post(std::move(post)), m_host(std::move(host)), m_send(this, [this] { sendReady(); })
{
    if (!m_post) {
        m_post = [](const QString &roomHost, const QString &roomId, const QString &action,
                    CollabServerAPI::Completion completion,
                    QObject *context) { CollabServerAPI::post(roomHost, roomId, action, std::move(completion), context); };
    }
}

QString ServerRoomResets::host() const
{
    return m_host.isEmpty() ? CollabServerAPI::host() : m_host;
}

void ServerRoomResets::contentReplaced(const QList<QUuid> &documentIds)
{
    if (host().isEmpty())
        return;
    // The lookup creates an entry without pages where there is none, and leaves a waiting one as
    // it is.
    for (const QUuid &id : documentIds)
        m_rooms[id];
    m_send.schedule();
}

void ServerRoomResets::reopenAfterReset(QObject *page, const QUuid &documentId, const Leave &leave,
                                        std::function<void()> reopen)
{
    Room &room = m_rooms[documentId];
    // A room being reset already is reset once more after this page has left.
    room.posted = false;
    room.pages.append({page, false, std::move(reopen)});
    QPointer<QObject> guard(page);
    const QUuid id = documentId;
    if (page) {
        // A page destroyed before it left may never report back, so its end has to trigger another
        // look.
        connect(page, &QObject::destroyed, this, [this] { m_send.schedule(); });
    }
    // The answer may come after the entry was finished, so it looks the room up by id and does not
    // keep the reference from above.
    leave([this, guard, id] {
        const auto found = m_rooms.find(id);
        if (found == m_rooms.end())
            return;
        for (Page &entry : found->pages) {
            if (entry.page == guard)
                entry.left = true;
        }
        m_send.schedule();
    });
    m_send.schedule();
}

void ServerRoomResets::sendReady()
{
    const QString roomHost = host();
    // The keys are copied because finish() takes entries out of the hash during the loop.
    const QList<QUuid> ids = m_rooms.keys();
    for (const QUuid &id : ids) {
        Room &room = m_rooms[id];
        if (room.posted)
            continue;
        // True for a room without pages too, which is therefore reset at once.
        const bool allLeft = std::all_of(room.pages.cbegin(), room.pages.cend(),
                                         [](const Page &entry) { return entry.left || !entry.page; });
        if (!allLeft)
            continue;
        if (roomHost.isEmpty()) {
            finish(id, false);
            continue;
        }
        room.posted = true;
        // If a page joins after round 1 was sent, posted turns false and answer 1 finishes
        // nothing; once the page has left, round 2 goes out and its answer counts.
        const int round = ++room.round;
        m_post(
            roomHost, CollabServerAPI::roomId(id), QStringLiteral("reset"),
            [this, id, round](const std::optional<CollabServerError> &error) {
                if (error)
                    core::Log::write(QStringLiteral("Failed to reset document: ") + error->description);
                // A page that asked again meanwhile waits for the reset sent after it left.
                const auto found = m_rooms.constFind(id);
                if (found != m_rooms.cend() && found->posted && found->round == round)
                    finish(id, !error);
            },
            this);
    }
}

void ServerRoomResets::finish(const QUuid &documentId, bool succeeded)
{
    // Taken out before anyone is told, so a slot or a reopened page that asks for another reset
    // starts a new entry.
    const Room room = m_rooms.take(documentId);
    emit roomReset(documentId, succeeded);
    for (const Page &entry : room.pages) {
        if (entry.page && entry.reopen)
            entry.reopen();
    }
}

} // namespace tolvu::editor
