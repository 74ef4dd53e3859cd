// The local room of a document open in several editor pages while no collaboration host is set:
// each page's Yjs updates go to the document's other pages, and a joining page starts from their state.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <vector>

namespace tolvu::editor {

class EditorWebPage;

// Every update sent to a page carries the room's next sequence number; the page reports the highest
// one it has applied with each content change, so a change made before another page's edit arrived
// can be told apart and kept from the store.
class LocalRoomRelay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalRoomRelay)

public:
    explicit LocalRoomRelay(QObject *parent = nullptr);
    ~LocalRoomRelay() override;

    // The page opens documentId and leaves the room of the document it showed before. True when
    // other pages show the document: the page must then wait for the room's state (the session
    // configuration's "localRoom"), which syncJoiner sends once "initDocument" has gone out.
    bool join(EditorWebPage *page, const QUuid &documentId);
    void syncJoiner(EditorWebPage *page);
    // The page shows no document of a local room any more.
    void leave(EditorWebPage *page);

    // The document's stored content was replaced and the page loads it again in a new session. The
    // first page of the room to do so starts the room afresh (it loads the stored content); the
    // room's other pages are cut off until they reload too, and then wait for the new state
    // (joinsRoom, served by syncJoiner). seq: the number the page's new session counts from; its
    // old session's changes and updates, numbered lower, are dropped.
    struct Reload
    {
        bool joinsRoom = false;
        qint64 seq = 0;
    };
    Reload reload(EditorWebPage *page, const QUuid &documentId);

    // An update the page made to documentId (also just after it left the room), handed to the
    // room's other pages. seq: the highest room update the page had applied when it made it.
    void relay(EditorWebPage *from, const QUuid &documentId, const QString &update, qint64 seq = 0);
    // Whether a change the page posted after applying the room's updates up to seq has seen every
    // update sent to it. A page outside the document's room has.
    bool hasSeenAll(EditorWebPage *page, const QUuid &documentId, qint64 seq) const;

    // The pages in the document's room, in the order they joined.
    QList<EditorWebPage *> pages(const QUuid &documentId) const;
    std::optional<QUuid> documentOf(EditorWebPage *page) const;

private:
    struct Member
    {
        QPointer<EditorWebPage> page;
        // The sequence number of the last update or state sent to the page.
        qint64 sent = 0;
        // The page has the room's state, or loaded as the room's first page.
        bool synced = false;
        // The page whose state is being fetched for this one.
        const EditorWebPage *source = nullptr;
        // The page still shows content that was replaced: it neither sends nor receives updates.
        bool stale = false;
        // The number the page's current session counts from.
        qint64 loadSeq = 0;
    };
    struct Room
    {
        qint64 seq = 0;
        std::vector<Member> members;
    };

    Member *member(const QUuid &documentId, const EditorWebPage *page);
    void sendState(const QUuid &documentId, const EditorWebPage *page, const QString &state);
    // Hands every waiting page of the room the state of a page that has one.
    void serve(const QUuid &documentId);
    void forget(const EditorWebPage *page);

    std::map<QUuid, Room> m_rooms;
    QHash<const EditorWebPage *, QUuid> m_documents;
};

} // namespace tolvu::editor
