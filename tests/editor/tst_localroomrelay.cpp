// The local room of a document open in several pages, against recording pages: joining, the state
// handed to a joining page, updates relayed to the document's other pages, and changes made before
// another page's edit arrived kept from the host. With a collaboration host: the server room of a
// replaced document is reset once its pages have left it, then they reload.
#include "fakeeditorpage.h"

#include <core/log.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <editor/collabserverapi.h>
#include <editor/localroomrelay.h>
#include <editor/pagefunctions.h>
#include <editor/serverroomresets.h>
#include <editor/webengine/editorpagecoordinator.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::webengine;
using namespace tolvu::editor::test;

namespace {

const QUuid docA = QUuid(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid docB = QUuid(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
// The text form of docA that pages post as documentId and that the expected scripts contain. It is
// in upper case although docA is written in lower case, so a comparison with it also checks the
// case of the id.
const QString idA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");

// Picks out the calls about the local room by their whole text, and the match is case-sensitive.
// "LocalRoom" finds joinLocalRoom, "localRoom" finds localRoomState, and "LocalUpdate" finds
// applyLocalUpdate. A call that starts with the prefix and only carries a localRoom option counts
// as well, which matters when sizes are compared.
QStringList roomCalls(const FakeEditorPage &page)
{
    QStringList calls;
    for (const QString &call : page.calls) {
        if (call.startsWith(u"editorBridge.") &&
            (call.contains(u"LocalRoom") || call.contains(u"localRoom") || call.contains(u"LocalUpdate")))
            calls.append(call);
    }
    return calls;
}

// A page that answers localRoomState with its own state text.
std::unique_ptr<FakeEditorPage> pageWithState(const QString &state)
{
    auto page = std::make_unique<FakeEditorPage>();
    // The state is captured by value, because the answer is called long after the reference passed
    // to this function may have ended.
    page->answer = [state](const QString &script) {
        if (script.startsWith(u"editorBridge.localRoomState("))
            return PageCallResult{state, std::nullopt};
        // Every other script succeeds with true, so only the question for the state has an answer
        // that matters.
        return PageCallResult{true, std::nullopt};
    };
    return page;
}

// A bridge on a recording page: records the content changes it hands the host.
struct Editor
{
    // The callbacks set here capture this, so an Editor has to stay where it was built. The relay
    // and the resets may be null: the bridge then has no local room, or no server room resets, to
    // work with.
    Editor(LocalRoomRelay *relay, FakePageSource &files, const QUuid &documentId,
           ServerRoomResets *resets = nullptr)
    {
        TiptapCollabDescription d;
        d.documentId = documentId;
        d.canEdit = true;
        d.localRoomRelay = relay;
        d.serverRoomResets = resets;
        d.onContentChange = [this](const QUuid &, const QString &text, const QString &,
                                   const std::optional<QByteArray> &,
                                   const std::optional<QByteArray> &, bool,
                                   const std::optional<PostedBlocks::Layout> &) { contents.append(text); };
        coordinator = std::make_unique<EditorPageCoordinator>(d, files.source());
        view = coordinator->makeView();
        page = static_cast<FakeEditorPage *>(view.get());
        // Set before editorLoaded is posted, because that message starts the loading and may lead
        // to another page's question for this page's state. The state member is read when the
        // question comes, not now.
        page->answer = [this](const QString &script) {
            if (script.startsWith(u"editorBridge.localRoomState("))
                return PageCallResult{state, std::nullopt};
            return PageCallResult{true, std::nullopt};
        };
        page->post(R"({"type":"editorLoaded"})");
        // Lets queued work run, so that a finished Editor has already been sent its initDocument
        // and, as a later page of a local room, the room's state.
        QCoreApplication::processEvents();
    }

    void post(const QString &type, QJsonObject fields)
    {
        // Posts and then gives the event loop its turn, so when this returns the host has received
        // the change or it has been dropped.
        postUnhandled(type, std::move(fields));
        QCoreApplication::processEvents();
    }

    // Received by the bridge, whose hand-over to the host waits for the next turn.
    void postUnhandled(const QString &type, QJsonObject fields)
    {
        // Inserting replaces a field of the same name, so each message goes out under idA,
        // whatever the fields say. An Editor for another document would need another way to post.
        fields.insert(QStringLiteral("type"), type);
        fields.insert(QStringLiteral("documentId"), idA);
        page->post(QJsonValue(fields));
    }

    // Declared before view, so the page is destroyed first, while its coordinator still exists.
    std::unique_ptr<EditorPageCoordinator> coordinator;
    std::unique_ptr<EditorWebPage> view;
    FakeEditorPage *page = nullptr;
    QString state = QStringLiteral("STATE");
    QStringList contents;
};

// Resets sent to the server, answered by the test.
struct ResetServer
{
    ServerRoomResets::Post post()
    {
        // Keeps each request open until answer() is called with its index. The returned function
        // refers to this object, which is why the tests create the server before the
        // ServerRoomResets that uses it.
        return [this](const QString &host, const QString &roomId, const QString &action,
                      CollabServerAPI::Completion completion, QObject *) {
            sent.append(host + u' ' + roomId + u' ' + action);
            pending.append(std::move(completion));
        };
    }
    void answer(int index, std::optional<CollabServerError> error = std::nullopt)
    {
        // Taken out of the list before it is called: a completion that leads to another reset
        // appends to pending, which could move the entries while one of them runs. Entries are
        // never removed, so indexes keep matching those in sent, and each can be answered only
        // once.
        auto completion = std::move(pending[index]);
        completion(error);
    }
    QStringList sent;
    QList<CollabServerAPI::Completion> pending;
};

} // namespace

class LocalRoomRelayTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void join_firstPageLoadsAloneLaterPagesWaitForTheRoom();
    void syncJoiner_handsTheStateOfAPageInTheRoom();
    void syncJoiner_sourceGoneOrElsewhere_data();
    void syncJoiner_sourceGoneOrElsewhere();
    void relay_reachesOnlyTheDocumentsOtherPages();
    void hasSeenAll_followsWhatWasSentToThePage_data();
    void hasSeenAll_followsWhatWasSentToThePage();
    void leaving_lastPageEndsTheRoom();

    void bridge_secondPageWaitsAndUpdatesTravel();
    void bridge_changeMissingAnotherPagesEditIsDropped();
    void bridge_withCollaborationHost_usesNoLocalRoom();
    void bridge_reload_startsTheRoomAfreshAndDropsTheOldSessions();
    void bridge_reloadWithoutRelay_dropsTheOldSessionsChanges();

    void serverRoomResets_resetOnceAfterEveryPageLeft_data();
    void serverRoomResets_resetOnceAfterEveryPageLeft();
    void serverRoomResets_pageAskingDuringAResetWaitsForTheNextOne();
    void bridge_serverRoom_leavesThenReloadsAfterTheReset();

private:
    // Declared before m_settings, so the directory is removed only after the settings object that
    // uses a file in it is gone.
    QTemporaryDir m_settingsDir;
    std::unique_ptr<core::Settings> m_settings;
};

void LocalRoomRelayTest::initTestCase()
{
    // A collaboration host in the caller's environment would switch the bridges from the local
    // room to the server room. Tests that want a host set one themselves.
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    m_settings = std::make_unique<core::Settings>(m_settingsDir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(m_settings.get());
}

void LocalRoomRelayTest::cleanupTestCase()
{
    // Withdrawn here because m_settings dies with the test object, and the global instance would
    // otherwise point to a destroyed object.
    core::Settings::setInstance(nullptr);
}

// The result of join tells whether the page has to wait for a state from the room: false for the
// first page of a document, true for a later one, and false again for a page that is already in
// that room.
void LocalRoomRelayTest::join_firstPageLoadsAloneLaterPagesWaitForTheRoom()
{
    LocalRoomRelay relay;
    FakeEditorPage first, second, other;
    QVERIFY(!relay.join(&first, docA));
    QVERIFY(relay.join(&second, docA));
    QVERIFY(!relay.join(&other, docB));
    // Joining the document it already shows changes nothing.
    QVERIFY(!relay.join(&second, docA));
    // The pages are listed in the order they joined, and the repeated join has not added the
    // second page twice.
    QCOMPARE(relay.pages(docA), (QList<EditorWebPage *>{&first, &second}));
    QCOMPARE(relay.pages(docB), QList<EditorWebPage *>{&other});
    QCOMPARE(relay.documentOf(&second), std::optional<QUuid>(docA));
}

void LocalRoomRelayTest::syncJoiner_handsTheStateOfAPageInTheRoom()
{
    LocalRoomRelay relay;
    auto first = pageWithState(QStringLiteral("AAEC'x"));
    FakeEditorPage second;
    relay.join(first.get(), docA);
    QVERIFY(relay.join(&second, docA));
    relay.syncJoiner(&second);
    QCOMPARE(roomCalls(*first), QStringList{PageFunctions::localRoomState(docA)});
    // Written out by hand instead of built with PageFunctions, so that the escaping is checked:
    // the quote in AAEC'x has to arrive as \' inside the script's string. The last argument is the
    // room's number for this hand-over, the first thing sent in the room.
    QCOMPARE(roomCalls(second), QStringList{QStringLiteral("editorBridge.joinLocalRoom('") + idA +
                                            QStringLiteral("', 'AAEC\\'x', 1)")});
    // Synced once: a second request sends nothing.
    relay.syncJoiner(&second);
    QCOMPARE(roomCalls(second).size(), 1);
}

void LocalRoomRelayTest::syncJoiner_sourceGoneOrElsewhere_data()
{
    QTest::addColumn<QString>("fate");
    QTest::newRow("source destroyed while asked") << QStringLiteral("destroyed");
    QTest::newRow("source shows another document") << QStringLiteral("elsewhere");
}

void LocalRoomRelayTest::syncJoiner_sourceGoneOrElsewhere()
{
    QFETCH(QString, fate);
    LocalRoomRelay relay;
    auto first = std::make_unique<FakeEditorPage>();
    auto second = pageWithState(QStringLiteral("SECOND"));
    auto third = pageWithState(QStringLiteral("THIRD"));
    // Two ways for the source to fail. With held completions the question stays open until the
    // page is destroyed; otherwise the page answers at once, without an error but with an empty
    // value, as one that has no state for this document.
    if (fate == u"destroyed")
        first->holdCompletions = true;
    else
        first->answer = [](const QString &) { return PageCallResult{QVariant(), std::nullopt}; };
    relay.join(first.get(), docA);
    relay.join(second.get(), docA);
    relay.join(third.get(), docA);
    relay.syncJoiner(second.get());
    relay.syncJoiner(third.get());
    if (fate == u"destroyed")
        first.reset();
    // Nobody else has a state: the first waiting page loads the stored content, and the next one
    // starts from that page.
    QCOMPARE(roomCalls(*second), (QStringList{PageFunctions::joinLocalRoom(docA, QString(), 1),
                                              PageFunctions::localRoomState(docA)}));
    // The second page's empty start took number 1, so the state it then gives to the third page is
    // number 2.
    QCOMPARE(roomCalls(*third), QStringList{PageFunctions::joinLocalRoom(docA, QStringLiteral("SECOND"), 2)});
    // The first page is out of the room in both cases, also when it still exists and merely had no
    // state to give.
    QCOMPARE(relay.pages(docA), (QList<EditorWebPage *>{second.get(), third.get()}));
}

void LocalRoomRelayTest::relay_reachesOnlyTheDocumentsOtherPages()
{
    LocalRoomRelay relay;
    FakeEditorPage first, second, other;
    relay.join(&first, docA);
    relay.join(&second, docA);
    relay.join(&other, docB);
    relay.relay(&first, docA, QStringLiteral("AQID"));
    relay.relay(&second, docA, QStringLiteral("BAUG"));
    // Numbers are counted for the room and not for each page: AQID, sent to the second page, is 1,
    // so BAUG, the first thing this page gets, is already 2.
    QCOMPARE(roomCalls(first), QStringList{PageFunctions::applyLocalUpdate(docA, QStringLiteral("BAUG"), 2)});
    QCOMPARE(roomCalls(second),
             QStringList{PageFunctions::applyLocalUpdate(docA, QStringLiteral("AQID"), 1)});
    QVERIFY(roomCalls(other).isEmpty());
    // An edit the page made just before it switched documents still reaches the one it left.
    relay.join(&second, docB);
    // The document is passed along with the update, and it decides who receives it, not the
    // document the sender shows now. The second page is in docB's room by this time, yet the page
    // called other gets nothing.
    relay.relay(&second, docA, QStringLiteral("BwgJ"));
    QCOMPARE(roomCalls(first).last(), PageFunctions::applyLocalUpdate(docA, QStringLiteral("BwgJ"), 3));
    QCOMPARE(roomCalls(other).size(), 0);
}

void LocalRoomRelayTest::hasSeenAll_followsWhatWasSentToThePage_data()
{
    // The two updates sent to the first page are numbered 1 and 2, so a page that reports 0 or 1
    // still lacks one, and 2 is the lowest number that counts as current.
    QTest::addColumn<qint64>("seen");
    QTest::addColumn<bool>("current");
    QTest::newRow("nothing applied") << qint64(0) << false;
    QTest::newRow("first of two applied") << qint64(1) << false;
    QTest::newRow("both applied") << qint64(2) << true;
}

void LocalRoomRelayTest::hasSeenAll_followsWhatWasSentToThePage()
{
    QFETCH(qint64, seen);
    QFETCH(bool, current);
    LocalRoomRelay relay;
    FakeEditorPage first, second, outside;
    relay.join(&first, docA);
    relay.join(&second, docA);
    relay.relay(&second, docA, QStringLiteral("AQ"));
    relay.relay(&second, docA, QStringLiteral("Ag"));
    QCOMPARE(relay.hasSeenAll(&first, docA, seen), current);
    // Its own edits are never sent back to a page.
    QVERIFY(relay.hasSeenAll(&second, docA, 0));
    // A page that never joined has been sent nothing, so there is nothing it could lack.
    QVERIFY(relay.hasSeenAll(&outside, docA, 0));
}

void LocalRoomRelayTest::leaving_lastPageEndsTheRoom()
{
    LocalRoomRelay relay;
    auto first = std::make_unique<FakeEditorPage>();
    FakeEditorPage second;
    relay.join(first.get(), docA);
    relay.join(&second, docA);
    relay.syncJoiner(&second);
    // Destroying a page takes it out of the room without a call to leave().
    first.reset();
    QCOMPARE(relay.pages(docA), QList<EditorWebPage *>{&second});
    relay.leave(&second);
    QVERIFY(relay.pages(docA).isEmpty());
    QVERIFY(!relay.documentOf(&second));
    // The next page starts a room of its own from the stored content.
    FakeEditorPage third;
    // False means that it need not wait: the room ended with its last page, and this one is a
    // first page again.
    QVERIFY(!relay.join(&third, docA));
}

void LocalRoomRelayTest::bridge_secondPageWaitsAndUpdatesTravel()
{
    LocalRoomRelay relay;
    FakePageSource files;
    Editor first(&relay, files, docA);
    Editor second(&relay, files, docA);
    const auto initCall = [](const FakeEditorPage *page) {
        return page->calls.filter(QStringLiteral("initDocument(")).value(0);
    };
    QVERIFY(!initCall(first.page).contains(u"localRoom"));
    QVERIFY(initCall(second.page).contains(u"\"localRoom\":true"));
    // The second page starts from the first one's state, sent after its initDocument.
    const QStringList secondCalls = second.page->calls;
    // A hand-over before initDocument would reach a page that has no document yet. If it had never
    // been sent, indexOf would give -1 and the comparison would fail too.
    QVERIFY(secondCalls.indexOf(PageFunctions::joinLocalRoom(docA, QStringLiteral("STATE"), 1)) >
            secondCalls.indexOf(initCall(second.page)));

    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"AQID"_s}});
    // Number 2, because the state handed over on joining was number 1. The update going the other
    // way below is number 3.
    QCOMPARE(roomCalls(*second.page).last(),
             PageFunctions::applyLocalUpdate(docA, QStringLiteral("AQID"), 2));
    second.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"BAUG"_s}});
    QCOMPARE(roomCalls(*first.page).last(), PageFunctions::applyLocalUpdate(docA, QStringLiteral("BAUG"), 3));
    // An update that is not text is dropped.
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, 5}});
    // Still two calls: the state handed over on joining and the update AQID.
    QCOMPARE(roomCalls(*second.page).size(), 2);
}

void LocalRoomRelayTest::bridge_changeMissingAnotherPagesEditIsDropped()
{
    LocalRoomRelay relay;
    FakePageSource files;
    Editor first(&relay, files, docA);
    Editor second(&relay, files, docA);
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"AQID"_s}});
    // The second page typed before the first page's edit (number 2) arrived: its change would
    // write over that edit.
    second.post(QStringLiteral("contentChange"),
                QJsonObject{{u"text"_s, u"B"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 1}});
    QVERIFY(second.contents.isEmpty());
    second.post(QStringLiteral("contentChange"),
                QJsonObject{{u"text"_s, u"AB"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 2}});
    // The same page passes once it reports 2: its text now includes the first page's edit.
    QCOMPARE(second.contents, QStringList{QStringLiteral("AB")});
    // The first page has been sent nothing: all its changes pass.
    first.post(QStringLiteral("contentChange"), QJsonObject{{u"text"_s, u"A"_s}, {u"json"_s, QJsonObject{}}});
    QCOMPARE(first.contents, QStringList{QStringLiteral("A")});
}

void LocalRoomRelayTest::bridge_withCollaborationHost_usesNoLocalRoom()
{
    qputenv(CollabServerAPI::hostEnvironmentVariable, "127.0.0.1:9");
    LocalRoomRelay relay;
    FakePageSource files;
    Editor first(&relay, files, docA);
    Editor second(&relay, files, docA);
    // Cleared once both pages are built and before the first check, since a failed check returns
    // from the method and would leave the host set for the tests that follow.
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    QVERIFY(relay.pages(docA).isEmpty());
    QVERIFY(!second.page->calls.filter(QStringLiteral("initDocument(")).value(0).contains(u"localRoom"));
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"AQID"_s}});
    QVERIFY(roomCalls(*second.page).isEmpty());
}

// The room's numbers run on through the reloads: 1 is the state given to the second page, 2 the
// update AQID, 3 the first page's reload, 4 the second page's reload, 5 the state handed to it,
// and 6 the update NEW. A session's reload number is the lowest roomSeq accepted from it, which is
// how messages from before the reload are told apart.
void LocalRoomRelayTest::bridge_reload_startsTheRoomAfreshAndDropsTheOldSessions()
{
    LocalRoomRelay relay;
    FakePageSource files;
    Editor first(&relay, files, docA);
    Editor second(&relay, files, docA);
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"AQID"_s}, {u"roomSeq"_s, 0}});
    QCOMPARE(roomCalls(*second.page).last(), PageFunctions::applyLocalUpdate(docA, QStringLiteral("AQID"), 2));
    // A change the second page made before the content was replaced, not yet handed on.
    second.postUnhandled(QStringLiteral("contentChange"),
                         QJsonObject{{u"text"_s, u"typed before"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 2}});

    // The first page to reload loads the stored content alone; the second one is cut off.
    first.coordinator->reloadDocument();
    const QStringList firstReloads = first.page->calls.filter(QStringLiteral("editorBridge.reloadDocument("));
    QCOMPARE(firstReloads.size(), 1);
    QVERIFY(!firstReloads.first().contains(u"localRoom"));
    QVERIFY(firstReloads.first().endsWith(u", 3)"));
    // The first page has already been asked for its state, so the count is compared with this one
    // and not with zero.
    const qsizetype firstRoomCalls = roomCalls(*first.page).size();
    second.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"OLD1"_s}, {u"roomSeq"_s, 2}});
    QCOMPARE(roomCalls(*first.page).size(), firstRoomCalls);
    // The second page has applied everything up to 2, which was enough before. The first page's
    // reload started the room afresh at 3, so this page is no longer current until it reloads too.
    QVERIFY(!relay.hasSeenAll(second.page, docA, 2));
    // The first page's old session, numbered below 3, reaches nobody either.
    first.post(QStringLiteral("contentChange"),
               QJsonObject{{u"text"_s, u"old first"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 2}});
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"OLD2"_s}, {u"roomSeq"_s, 2}});
    QVERIFY(first.contents.isEmpty());
    // OLD2 has not travelled either: the second page still has only its starting state and AQID.
    QCOMPARE(roomCalls(*second.page).size(), 2);

    // The second page reloads and waits for the first page's new state.
    second.coordinator->reloadDocument();
    // Gives the hand-over of the first page's state its turn, after the reload has been sent.
    QCoreApplication::processEvents();
    const QString secondReload = second.page->calls.filter(QStringLiteral("editorBridge.reloadDocument(")).value(0);
    QVERIFY(secondReload.contains(u"\"localRoom\":true"));
    QVERIFY(secondReload.endsWith(u", 4)"));
    QCOMPARE(roomCalls(*second.page).last(), PageFunctions::joinLocalRoom(docA, QStringLiteral("STATE"), 5));
    // The state has to follow the reload, or the page would apply it to the session that the
    // reload then throws away.
    QVERIFY(second.page->calls.indexOf(roomCalls(*second.page).last()) > second.page->calls.indexOf(secondReload));
    // The change held back before the first reload has had its turn of the event loop by now and
    // was dropped instead of being written over the replaced content.
    QVERIFY(second.contents.isEmpty());

    // The new sessions' changes and edits travel as before.
    first.post(QStringLiteral("contentChange"),
               QJsonObject{{u"text"_s, u"restored"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 3}});
    // Roomseq 3 is enough although the room has reached 5: numbers 4 and 5 concerned only the
    // second page, and this one has been sent nothing since its reload.
    QCOMPARE(first.contents, QStringList{QStringLiteral("restored")});
    first.post(QStringLiteral("localUpdate"), QJsonObject{{u"update"_s, u"NEW"_s}, {u"roomSeq"_s, 3}});
    QCOMPARE(roomCalls(*second.page).last(), PageFunctions::applyLocalUpdate(docA, QStringLiteral("NEW"), 6));
    second.post(QStringLiteral("contentChange"),
                QJsonObject{{u"text"_s, u"restored"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 6}});
    QCOMPARE(second.contents, QStringList{QStringLiteral("restored")});
}

// Without a relay the bridge numbers its own reloads, starting at 1. A change from before the
// reload carries 0, or no roomSeq at all as the one called late, and both are dropped; a change
// with 1 passes.
void LocalRoomRelayTest::bridge_reloadWithoutRelay_dropsTheOldSessionsChanges()
{
    FakePageSource files;
    Editor alone(nullptr, files, docA);
    alone.postUnhandled(QStringLiteral("contentChange"),
                        QJsonObject{{u"text"_s, u"typed before"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 0}});
    alone.coordinator->reloadDocument();
    const QStringList reloads = alone.page->calls.filter(QStringLiteral("editorBridge.reloadDocument("));
    QCOMPARE(reloads.size(), 1);
    QVERIFY(reloads.first().endsWith(u", 1)"));
    alone.post(QStringLiteral("contentChange"), QJsonObject{{u"text"_s, u"late"_s}, {u"json"_s, QJsonObject{}}});
    QVERIFY(alone.contents.isEmpty());
    alone.post(QStringLiteral("contentChange"),
               QJsonObject{{u"text"_s, u"restored"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 1}});
    QCOMPARE(alone.contents, QStringList{QStringLiteral("restored")});
}

void LocalRoomRelayTest::serverRoomResets_resetOnceAfterEveryPageLeft_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("destroyOne");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("host");
    QTest::newRow("no page open") << 0 << false << false << u"127.0.0.1:9"_s;
    QTest::newRow("two pages") << 2 << false << false << u"127.0.0.1:9"_s;
    QTest::newRow("a page closed before it left") << 2 << true << false << u"127.0.0.1:9"_s;
    QTest::newRow("the reset fails") << 1 << false << true << u"127.0.0.1:9"_s;
    QTest::newRow("no host") << 0 << false << false << QString();
}

void LocalRoomRelayTest::serverRoomResets_resetOnceAfterEveryPageLeft()
{
    QFETCH(int, pages);
    QFETCH(bool, destroyOne);
    QFETCH(bool, fails);
    QFETCH(QString, host);
    if (host.isEmpty())
        qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    ResetServer server;
    ServerRoomResets resets(nullptr, server.post(), host);
    QSignalSpy done(&resets, &ServerRoomResets::roomReset);

    // Each plain object stands for an open page; destroying it is how a page closes while the
    // reset still waits for it.
    std::vector<std::unique_ptr<QObject>> owners;
    // The callbacks by which pages report that they have left. They are kept here and called
    // later, so the time between asking and leaving can be checked.
    QList<std::function<void()>> leaveAnswers;
    QStringList reopened;
    resets.contentReplaced({docA});
    for (int i = 0; i < pages; ++i) {
        owners.push_back(std::make_unique<QObject>());
        resets.reopenAfterReset(
            owners.back().get(), docA, [&](std::function<void()> left) { leaveAnswers.append(std::move(left)); },
            [&reopened, i] { reopened.append(QString::number(i)); });
    }
    // The reset is decided in a later turn and not inside contentReplaced. Pages that ask in the
    // same turn, as those in the loop above, are therefore still waited for.
    QCoreApplication::processEvents();
    if (host.isEmpty()) {
        QVERIFY(server.sent.isEmpty());
        QVERIFY(resets.isIdle());
        return;
    }
    // Nothing is sent while a page is still in the room.
    QCOMPARE(server.sent.size(), pages == 0 ? 1 : 0);
    if (destroyOne)
        owners.front().reset();
    // The closed page's callback is never called, and the reset has to go out all the same.
    for (int i = destroyOne ? 1 : 0; i < leaveAnswers.size(); ++i)
        leaveAnswers[i]();
    QCoreApplication::processEvents();
    // Exactly one request in each row. With no page open it went out in the earlier turn, and this
    // further turn must not add a second.
    QCOMPARE(server.sent, QStringList{host + u" doc-AAAAAAAA-0000-4000-8000-000000000001 reset"_s});
    QVERIFY(reopened.isEmpty());

    // Starts only now, so the lines compared below come from the answer to the reset alone.
    core::LogCapture log;
    server.answer(0, fails ? std::optional(CollabServerError{CollabServerAPI::errorDomain, 500, u"boom"_s})
                           : std::nullopt);
    QCOMPARE(done.size(), 1);
    // The signal's second argument tells whether the reset succeeded.
    QCOMPARE(done.first().at(1).toBool(), !fails);
    QCOMPARE(log.lines(), fails ? QStringList{u"Failed to reset document: boom"_s} : QStringList());
    // Every page still open reloads, also after a failed reset.
    QStringList expected;
    // The page closed early is left out: with two pages and the first one destroyed, only "1" is
    // expected.
    for (int i = destroyOne ? 1 : 0; i < pages; ++i)
        expected.append(QString::number(i));
    QCOMPARE(reopened, expected);
    QVERIFY(resets.isIdle());
}

void LocalRoomRelayTest::serverRoomResets_pageAskingDuringAResetWaitsForTheNextOne()
{
    ResetServer server;
    ServerRoomResets resets(nullptr, server.post(), u"127.0.0.1:9"_s);
    QObject first;
    QObject second;
    QStringList reopened;
    const auto leaveAtOnce = [](std::function<void()> left) { left(); };
    resets.reopenAfterReset(&first, docA, leaveAtOnce, [&] { reopened.append(u"first"_s); });
    QCoreApplication::processEvents();
    QCOMPARE(server.sent.size(), 1);
    resets.reopenAfterReset(&second, docA, leaveAtOnce, [&] { reopened.append(u"second"_s); });
    QCoreApplication::processEvents();
    // The second reset goes out without waiting for the answer to the first, because the first may
    // have emptied the room before the second page left it.
    QCOMPARE(server.sent.size(), 2);
    // The answer to the first reset may come before the second page left: it finishes nothing.
    server.answer(0);
    QVERIFY(reopened.isEmpty());
    server.answer(1);
    // One answer, to the latest reset, releases both pages, in the order they asked.
    QCOMPARE(reopened, (QStringList{u"first"_s, u"second"_s}));
    QVERIFY(resets.isIdle());
}

void LocalRoomRelayTest::bridge_serverRoom_leavesThenReloadsAfterTheReset()
{
    qputenv(CollabServerAPI::hostEnvironmentVariable, "127.0.0.1:9");
    ResetServer server;
    // No host is passed here, so it comes from the environment variable set above, which has to be
    // set before this line.
    ServerRoomResets resets(nullptr, server.post());
    FakePageSource files;
    Editor first(nullptr, files, docA, &resets);
    Editor second(nullptr, files, docA, &resets);
    // Held only after the page has loaded, so what stays unanswered is its leaveRoom call.
    second.page->holdCompletions = true;
    // A change the page made before the content was replaced, not yet handed on.
    first.postUnhandled(QStringLiteral("contentChange"),
                        QJsonObject{{u"text"_s, u"typed before"_s}, {u"json"_s, QJsonObject{}}});

    resets.contentReplaced({docA});
    first.coordinator->reloadDocument();
    second.coordinator->reloadDocument();
    QCoreApplication::processEvents();
    QCOMPARE(first.page->calls.filter(u"editorBridge.leaveRoom("_s), QStringList{PageFunctions::leaveRoom(docA)});
    QVERIFY(first.contents.isEmpty());
    // The second page has not answered yet: the room is not reset and nobody reloads.
    QVERIFY(server.sent.isEmpty());
    second.page->release();
    QCoreApplication::processEvents();
    QCOMPARE(server.sent.size(), 1);
    // Sending the reset is not enough: a page that rejoined before the answer could bring the
    // replaced content back into the room.
    QVERIFY(first.page->calls.filter(u"editorBridge.reloadDocument("_s).isEmpty());

    server.answer(0);
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    for (Editor *editor : {&first, &second}) {
        const QStringList reloads = editor->page->calls.filter(u"editorBridge.reloadDocument("_s);
        QCOMPARE(reloads.size(), 1);
        QVERIFY(reloads.first().contains(u"\"partyKitHost\":\"127.0.0.1:9\""));
        // Both end in 1: with no relay between them, each bridge counts its own reloads.
        QVERIFY(reloads.first().endsWith(u", 1)"));
    }
    // The old session's changes are dropped; the new session's pass.
    first.post(QStringLiteral("contentChange"),
               QJsonObject{{u"text"_s, u"old"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 0}});
    first.post(QStringLiteral("contentChange"),
               QJsonObject{{u"text"_s, u"restored"_s}, {u"json"_s, QJsonObject{}}, {u"roomSeq"_s, 1}});
    QCOMPARE(first.contents, QStringList{QStringLiteral("restored")});
}

QTEST_MAIN(LocalRoomRelayTest)
#include "tst_localroomrelay.moc"
