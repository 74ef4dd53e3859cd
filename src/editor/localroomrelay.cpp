#include "localroomrelay.h"

#include "editorwebpage.h"
#include "pagefunctions.h"

#include <algorithm>

namespace tolvu::editor {

LocalRoomRelay::LocalRoomRelay(QObject *parent) : QObject(parent) {}

LocalRoomRelay::~LocalRoomRelay() = default;

LocalRoomRelay::Member *LocalRoomRelay::member(const QUuid &documentId, const EditorWebPage *page)
{
    const auto room = m_rooms.find(documentId);
    if (room == m_rooms.end() || !page)
        return nullptr;
    for (Member &m : room->second.members) {
        if (m.page == page)
            return &m;
    }
    return nullptr;
}

bool LocalRoomRelay::join(EditorWebPage *page, const QUuid &documentId)
{
    if (!page)
        return false;
    if (const std::optional<QUuid> shown = documentOf(page)) {
        if (*shown == documentId)
            return false;
        leave(page);
    }
    Room &room = m_rooms[documentId];
    const bool others = !room.members.empty();
    room.members.push_back(Member{page, 0, !others, nullptr, false, 0});
    m_documents.insert(page, documentId);
    // A destroyed page (closed or dropped from the cache) is no longer a source of state.
    connect(page, &QObject::destroyed, this, [this, page] { forget(page); });
    return others;
}

void LocalRoomRelay::syncJoiner(EditorWebPage *page)
{
    if (const std::optional<QUuid> documentId = documentOf(page))
        serve(*documentId);
}

void LocalRoomRelay::leave(EditorWebPage *page)
{
    if (!page || !m_documents.contains(page))
        return;
    disconnect(page, &QObject::destroyed, this, nullptr);
    forget(page);
}

void LocalRoomRelay::forget(const EditorWebPage *page)
{
    const auto shown = m_documents.constFind(page);
    if (shown == m_documents.cend())
        return;
    const QUuid documentId = *shown;
    m_documents.erase(shown);
    const auto room = m_rooms.find(documentId);
    if (room == m_rooms.end())
        return;
    std::vector<Member> &members = room->second.members;
    // Compared by address: a page being destroyed has already cleared its QPointers.
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [page](const Member &m) { return m.page.isNull() || m.page == page; }),
                  members.end());
    if (members.empty()) {
        // The next page to open the document starts a new room from the stored content.
        m_rooms.erase(room);
        return;
    }
    // A page waiting for the state of the page that left asks another one.
    for (Member &m : members) {
        if (m.source == page)
            m.source = nullptr;
    }
    serve(documentId);
}

void LocalRoomRelay::sendState(const QUuid &documentId, const EditorWebPage *page, const QString &state)
{
    Member *joiner = member(documentId, page);
    if (!joiner || joiner->synced)
        return;
    Room &room = m_rooms[documentId];
    joiner->sent = ++room.seq;
    joiner->synced = true;
    joiner->source = nullptr;
    joiner->page->runJavaScript(PageFunctions::joinLocalRoom(documentId, state, joiner->sent));
}

void LocalRoomRelay::serve(const QUuid &documentId)
{
    for (;;) {
        const auto room = m_rooms.find(documentId);
        if (room == m_rooms.end())
            return;
        std::vector<Member> &members = room->second.members;
        const auto waiting = std::find_if(members.begin(), members.end(), [](const Member &m) {
            return m.page && !m.synced && !m.source && !m.stale;
        });
        if (waiting == members.end())
            return;
        const auto source = std::find_if(members.begin(), members.end(),
                                         [](const Member &m) { return m.page && m.synced && !m.stale; });
        QPointer<EditorWebPage> joiner = waiting->page;
        if (source == members.end()) {
            // Nobody has a state: the page loads the stored content as the room's first page.
            sendState(documentId, joiner, QString());
            continue;
        }
        EditorWebPage *from = source->page;
        waiting->source = from;
        QPointer<LocalRoomRelay> self(this);
        from->runJavaScript(PageFunctions::localRoomState(documentId),
                            [self, documentId, joiner, from](const PageCallResult &result) {
                                if (!self || !joiner)
                                    return;
                                Member *j = self->member(documentId, joiner);
                                if (!j || j->synced || j->source != from)
                                    return;
                                if (result.ok() && result.value.typeId() == QMetaType::QString) {
                                    self->sendState(documentId, joiner, result.value.toString());
                                } else {
                                    // The page no longer shows the document: it leaves the room.
                                    j->source = nullptr;
                                    if (self->member(documentId, from))
                                        self->leave(const_cast<EditorWebPage *>(from));
                                }
                                self->serve(documentId);
                            });
    }
}

LocalRoomRelay::Reload LocalRoomRelay::reload(EditorWebPage *page, const QUuid &documentId)
{
    if (!page)
        return {};
    if (documentOf(page) != documentId)
        join(page, documentId);
    Room &room = m_rooms[documentId];
    Member *self = member(documentId, page);
    if (!self)
        return {};
    // A page that held the room's state starts the room afresh; the others still hold what was replaced.
    if (!self->stale) {
        for (Member &m : room.members) {
            if (&m == self)
                continue;
            m.stale = true;
            m.synced = false;
            m.source = nullptr;
        }
    }
    const bool joins = std::any_of(room.members.begin(), room.members.end(), [self](const Member &m) {
        return &m != self && m.page && !m.stale;
    });
    self->stale = false;
    self->synced = !joins;
    self->source = nullptr;
    self->loadSeq = self->sent = ++room.seq;
    return {joins, self->loadSeq};
}

void LocalRoomRelay::relay(EditorWebPage *from, const QUuid &documentId, const QString &update, qint64 seq)
{
    // A page that switched documents a moment ago may still post an edit of the one it left.
    const auto found = m_rooms.find(documentId);
    if (found == m_rooms.end())
        return;
    Room &room = found->second;
    // An edit of content that was replaced never reaches the room.
    if (const Member *sender = member(documentId, from); sender && (sender->stale || seq < sender->loadSeq))
        return;
    const qint64 next = ++room.seq;
    // Calls are made after the loop: a page's call may answer at once and change the room.
    QList<QPointer<EditorWebPage>> targets;
    for (Member &m : room.members) {
        if (!m.page || m.page == from || m.stale)
            continue;
        m.sent = next;
        targets.append(m.page);
    }
    const QString call = PageFunctions::applyLocalUpdate(documentId, update, next);
    for (const QPointer<EditorWebPage> &target : std::as_const(targets)) {
        if (target)
            target->runJavaScript(call);
    }
}

bool LocalRoomRelay::hasSeenAll(EditorWebPage *page, const QUuid &documentId, qint64 seq) const
{
    const auto room = m_rooms.find(documentId);
    if (room == m_rooms.end())
        return true;
    for (const Member &m : room->second.members) {
        if (m.page == page)
            return !m.stale && seq >= m.sent;
    }
    return true;
}

QList<EditorWebPage *> LocalRoomRelay::pages(const QUuid &documentId) const
{
    QList<EditorWebPage *> result;
    const auto room = m_rooms.find(documentId);
    if (room == m_rooms.end())
        return result;
    for (const Member &m : room->second.members) {
        if (m.page)
            result.append(m.page);
    }
    return result;
}

std::optional<QUuid> LocalRoomRelay::documentOf(EditorWebPage *page) const
{
    const auto shown = m_documents.constFind(page);
    return shown == m_documents.cend() ? std::nullopt : std::optional<QUuid>(*shown);
}

} // namespace tolvu::editor
