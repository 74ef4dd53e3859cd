// Access that ends, on the editor's side, against a recording page: the page of the document leaves its
// room at once and what it still reports goes nowhere; the parked page of it is not kept; and the
// page's room is joined with the session token it asks for.
#include "fakeeditorpage.h"

#include <core/uuid.h>
#include <editor/endedaccess.h>
#include <editor/pagefunctions.h>
#include <editor/webengine/editorpagecoordinator.h>
#include <editor/webengine/editorwebviewcache.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::webengine;
using namespace tolvu::editor::test;

namespace {

const QUuid docA = QUuid(u"aaaaaaaa-0000-4000-8000-000000000001"_s);
const QUuid docB = QUuid(u"bbbbbbbb-0000-4000-8000-000000000002"_s);
const QString idA = u"AAAAAAAA-0000-4000-8000-000000000001"_s;

void settle()
{
    QCoreApplication::processEvents();
}

QByteArray contentChange(const QString &id, const QString &text)
{
    return QJsonDocument(QJsonObject{{u"type"_s, u"contentChange"_s}, {u"documentId"_s, id}, {u"text"_s, text},
                                     {u"json"_s, QJsonObject{{u"type"_s, u"doc"_s}}}, {u"roomSeq"_s, 0}})
        .toJson(QJsonDocument::Compact);
}

// The coordinator of a page showing document A, its changes recorded, with the given host and tokens.
struct Bridge
{
    FakePageSource files;
    EndedAccess ended;
    QStringList changes;
    std::optional<std::optional<QString>> token; // what the token source answers; none: no source
    int tokenRequests = 0;
    std::unique_ptr<EditorPageCoordinator> coordinator;
    std::unique_ptr<EditorWebPage> view;
    FakeEditorPage *page = nullptr;

    explicit Bridge(std::optional<std::optional<QString>> tokens = std::nullopt) : token(std::move(tokens))
    {
        coordinator = std::make_unique<EditorPageCoordinator>(describe(docA), files.source());
        view = coordinator->makeView();
        page = static_cast<FakeEditorPage *>(view.get());
        page->post(R"({"type":"editorLoaded"})");
        page->post(QJsonDocument::fromJson(
                       u"{\"type\":\"ready\",\"documentId\":\"%1\"}"_s.arg(idA).toUtf8()).object());
        settle();
    }

    TiptapCollabDescription describe(const QUuid &documentId)
    {
        TiptapCollabDescription d;
        d.documentId = documentId;
        d.endedAccess = &ended;
        d.onContentChange = [this](const QUuid &id, const QString &text, const QString &,
                                   const std::optional<QByteArray> &, const std::optional<QByteArray> &, bool,
                                   const std::optional<PostedBlocks::Layout> &) {
            changes << core::uuidText(id).left(8) + u' ' + text;
        };
        if (token) {
            d.roomToken = [this](QObject *context, std::function<void(const std::optional<QString> &)> done) {
                ++tokenRequests;
                QMetaObject::invokeMethod(context, [done, answer = *token] { done(answer); }, Qt::QueuedConnection);
            };
        }
        return d;
    }

    void post(const QByteArray &json) { page->post(QJsonDocument::fromJson(json).object()); }
    QStringList callsMatching(const QString &name) const { return page->calls.filter(name); }
};

} // namespace

class EndedAccessTest final : public QObject
{
    Q_OBJECT

private slots:
    // The page of the document leaves its room at once; the change it still posts reaches nobody. A page
    // of another document is left alone; the document opened again is followed again.
    void accessEnded_thePageLeavesAndWhatItReportsGoesNowhere()
    {
        Bridge bridge;
        bridge.post(contentChange(idA, u"before"_s));
        settle();
        QCOMPARE(bridge.changes, QStringList{u"AAAAAAAA before"_s});

        bridge.ended.end({docB});
        QVERIFY(bridge.callsMatching(u"endAccess"_s).isEmpty());
        bridge.ended.end({docA});
        QCOMPARE(bridge.callsMatching(u"endAccess"_s), QStringList{PageFunctions::endAccess(docA)});
        QCOMPARE(PageFunctions::endAccess(docA), u"editorBridge.endAccess('"_s + idA + u"')"_s);
        bridge.post(contentChange(idA, u"after"_s));
        settle();
        QCOMPARE(bridge.changes, QStringList{u"AAAAAAAA before"_s});

        // Shared again and opened again: a new session whose changes count.
        bridge.coordinator->update(bridge.view.get(), bridge.describe(docB));
        bridge.coordinator->update(bridge.view.get(), bridge.describe(docA));
        QVERIFY(!bridge.ended.hasEnded(docA));
        bridge.post(contentChange(idA, u"again"_s));
        settle();
        QCOMPARE(bridge.changes, (QStringList{u"AAAAAAAA before"_s, u"AAAAAAAA again"_s}));
    }

    // A page parked with a document whose access ends is dropped; one closing after it is not kept.
    void cache_doesNotKeepAPageWhoseAccessEnded_data()
    {
        QTest::addColumn<bool>("parkedFirst");
        QTest::newRow("parked, then access ends") << true;
        QTest::newRow("access ends, then the page closes") << false;
    }

    void cache_doesNotKeepAPageWhoseAccessEnded()
    {
        QFETCH(bool, parkedFirst);
        FakePageSource files;
        EditorWebViewCache cache(files.source(), nullptr, EditorWebViewCache::PreWarmStart::OnRequest);
        EndedAccess ended;
        cache.setEndedAccess(&ended);
        auto page = std::make_unique<FakeEditorPage>();
        QPointer<FakeEditorPage> watched(page.get());
        if (parkedFirst) {
            cache.park(std::move(page), docA);
            QVERIFY(cache.parkedWebView());
            ended.end({docA});
        } else {
            ended.end({docA});
            cache.park(std::move(page), docA);
        }
        QVERIFY(!cache.parkedWebView());
        QVERIFY(!watched);
        // Another document's page is kept as ever.
        cache.park(std::make_unique<FakeEditorPage>(), docB);
        ended.end({docA});
        QCOMPARE(cache.parkedDocumentId(), std::optional<QUuid>(docB));
    }

    // With a host and a token source the page asks for the room's token and is given it; without a source
    // it joins as before. A token arriving after access ended goes nowhere.
    void roomToken_isGivenWhenThePageAsks_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("source");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("call");
        QTest::newRow("a token") << u"127.0.0.1:1"_s << true << std::optional<QString>(u"tok'en"_s)
                                 << u"editorBridge.setRoomToken('"_s + idA + u"', 'tok\\'en')"_s;
        QTest::newRow("no token: signed out") << u"127.0.0.1:1"_s << true << std::optional<QString>()
                                              << u"editorBridge.setRoomToken('"_s + idA + u"', null)"_s;
        QTest::newRow("no token source") << u"127.0.0.1:1"_s << false << std::optional<QString>() << QString();
        QTest::newRow("no host") << QString() << true << std::optional<QString>(u"t"_s) << QString();
    }

    void roomToken_isGivenWhenThePageAsks()
    {
        QFETCH(QString, host);
        QFETCH(bool, source);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, call);
        qputenv("TOLVU_COLLAB_HOST", host.toUtf8());
        Bridge bridge(source ? std::optional<std::optional<QString>>(answer) : std::nullopt);
        const QStringList inits = bridge.callsMatching(u"initDocument("_s);
        QCOMPARE(inits.size(), 1);
        QCOMPARE(inits.first().contains(u"\"roomAuth\":true"_s), !call.isEmpty());
        bridge.post(u"{\"type\":\"roomTokenNeeded\",\"documentId\":\"%1\"}"_s.arg(idA).toUtf8());
        settle();
        settle();
        QCOMPARE(bridge.callsMatching(u"setRoomToken"_s), call.isEmpty() ? QStringList() : QStringList{call});
        // After access ended, a request asks nothing and a late answer is dropped.
        if (!call.isEmpty()) {
            bridge.post(u"{\"type\":\"roomTokenNeeded\",\"documentId\":\"%1\"}"_s.arg(idA).toUtf8());
            bridge.ended.end({docA});
            settle();
            settle();
            QCOMPARE(bridge.callsMatching(u"setRoomToken"_s).size(), 1);
            const int asked = bridge.tokenRequests;
            bridge.post(u"{\"type\":\"roomTokenNeeded\",\"documentId\":\"%1\"}"_s.arg(idA).toUtf8());
            settle();
            QCOMPARE(bridge.tokenRequests, asked);
        }
        qunsetenv("TOLVU_COLLAB_HOST");
    }
};

QTEST_GUILESS_MAIN(EndedAccessTest)
#include "tst_endedaccess.moc"
