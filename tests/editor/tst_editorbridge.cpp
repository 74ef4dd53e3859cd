// The editor page bridge against a recording page: start paths, page state, messages, page calls,
// the web-view cache; exact log lines.
#include "fakeeditorpage.h"

#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/text.h>
#include <core/uuid.h>
#include <editor/collabserverapi.h>
#include <editor/pagefunctions.h>
#include <editor/postedblocks.h>
#include <editor/spellingservice.h>
#include <editor/webengine/editorpagecoordinator.h>
#include <editor/webengine/editorwebviewcache.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::webengine;
using namespace tolvu::editor::test;

namespace {

// Drives EditorPageCoordinator, PageFunctions, PostedBlocks and EditorWebViewCache against a
// FakeEditorPage, which records loads and script calls and takes JSON messages through post().
// Host builds the description a coordinator is given and turns its callbacks into lines in events,
// so order and arguments are compared as string lists. Bridge joins one Host and one coordinator
// without a cache; the cache tests build their own set-up. Some callbacks come at once and others
// on a later event-loop turn, so where a test calls settle() is part of what it checks. Log
// captures are made or cleared after the set-up, so that just the step under test is compared.
const QUuid docA = QUuid(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid docB = QUuid(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
const QUuid docC = QUuid(QStringLiteral("cccccccc-0000-4000-8000-000000000003"));
// The same ids in upper case, the spelling expected from core::uuidText() and in page calls. Each
// id begins with letters, so a change of case would show, and its first eight characters are the
// short form in log and event lines.
const QString idA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString idB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString idC = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");

// What a description without a user, content or host produces. The keys are in alphabetical order
// because QJsonObject keeps them sorted, and the host is empty because initTestCase() clears the
// places it is set.
const QString defaultConfig = QStringLiteral(
    R"({"canEdit":false,"partyKitHost":"","userColor":"#007AFF","userId":"","userName":"Anonymous"})");

// The id goes in as a quoted string, the configuration as bare JSON, which the page's script reads
// as an object literal.
QString initCall(const QString &id, const QString &config = defaultConfig)
{
    return QStringLiteral("initDocument('") + id + QStringLiteral("', ") + config + u')';
}

// Takes its own configuration because the logged text can differ from the call sent: stored
// content and Yjs state are in the call but not in the log.
QString calling(const QString &id, const QString &config = defaultConfig)
{
    return QStringLiteral("📝 Calling: ") + initCall(id, config);
}

// Delivers what was queued for the next event-loop turn. Comparing events before and after this
// call is how tests tell an immediate callback from a queued one.
void settle()
{
    QCoreApplication::processEvents();
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Absence prints as "none" and an empty text as nothing, so an expected line can tell the two
// apart.
QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("none"));
}

// Converted to UTC so that the expected text does not depend on the time zone of the machine. A
// date that is present but cannot be written in ISO form prints as nothing, not as "none".
QString optionalDate(const std::optional<QDateTime> &date)
{
    return date ? date->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

// The host's side: every callback leaves one line.
class Host final
{
public:
    // The callbacks capture this Host, so it must outlive every coordinator given the description
    // and must not move. Fields not set here keep their defaults, and tests change the returned
    // copy before passing it on.
    TiptapCollabDescription describe(const QUuid &documentId, EditorWebViewCache *cache = nullptr)
    {
        TiptapCollabDescription d;
        d.documentId = documentId;
        d.webViewCache = cache;
        // The pointer is copied now: a test that wants a spelling service has to set spelling
        // before it calls describe().
        d.spellingService = spelling;
        d.onReady = [this] { events << QStringLiteral("ready"); };
        // The document id comes with the content because late content of a document no longer
        // shown is still reported. The unnamed bool is left out of the line.
        d.onContentChange = [this](const QUuid &id, const QString &text, const QString &title,
                                   const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
                                   bool, const std::optional<PostedBlocks::Layout> &layout) {
            // The four texts go into one arg() call, which fills the markers in a single pass, so
            // a "%1" inside the document text is not taken for a marker. The Yjs state and layout
            // are appended only when present, which keeps lines without them short.
            events << QStringLiteral("content %1 text=%2 title=%3 json=%4")
                              .arg(core::uuidText(id).left(8), text, title,
                                   json ? QString::fromUtf8(*json) : QStringLiteral("none")) +
                          (yjsState ? QStringLiteral(" yjs=") + QString::fromLatin1(yjsState->toHex())
                                    : QString()) +
                          (layout ? QStringLiteral(" words=%1 blocks=%2").arg(layout->wordCount).arg(layout->blocks.size())
                                  : QString());
        };
        d.onMetaChange = [this](const DocumentMeta &meta) {
            events << QStringLiteral("meta title=%1 deleted=%2 created=%3 tags=%4")
                          .arg(meta.title, boolText(meta.isDeleted), optionalDate(meta.createdAt),
                               meta.tags.join(u','));
        };
        d.onConnectionChange = [this](ConnectionStatus status) {
            events << QStringLiteral("connection ") + rawValue(status);
        };
        d.onSelectionChange = [this](const EditorState &s) {
            // Both strike fields are printed because a message may carry either name. The six
            // texts fill %1 to %6 in one call; the heading level is a number, so it needs a second
            // arg(), which fills the lowest marker left, %7.
            events << QStringLiteral(
                          "selection bold=%1 strike=%2/%3 highlight=%4 color=%5 align=%6 heading=%7")
                          .arg(boolText(s.isBold), boolText(s.isStrikethrough), boolText(s.isStrike),
                               boolText(s.isHighlight), optionalText(s.highlightColor), s.textAlign)
                          .arg(s.headingLevel);
        };
        // A null page gets its own wording, so losing the page cannot be mistaken for receiving
        // one.
        d.webViewRef = [this](EditorWebPage *page) {
            events << (page ? QStringLiteral("webViewRef") : QStringLiteral("webViewRef none"));
        };
        return d;
    }

    // One list for everything the host sees. FakeSpelling writes here too, so the order between
    // spelling calls and callbacks is visible.
    QStringList events;
    // Not owned; null gives descriptions without a spelling service.
    SpellingService *spelling = nullptr;
};

// Records each request in the host's list at the moment it is made. That is what shows whether the
// coordinator called the service directly or on a later turn.
class FakeSpelling final : public SpellingService
{
public:
    // The list is borrowed and has to outlive this object; tests pass the events of a Host
    // declared earlier.
    explicit FakeSpelling(QStringList *events) : m_events(events) {}

    // Gives one result per word in the order asked, with "teh" as the single misspelled word. For
    // "teh" and "the" the answer holds two objects, and only the first is marked misspelled.
    QJsonArray checkWords(const QStringList &words, const std::optional<QString> &language) override
    {
        *m_events << QStringLiteral("spell check %1 %2").arg(words.join(u','), optionalText(language));
        QJsonArray results;
        for (const QString &word : words) {
            QJsonObject result{{QStringLiteral("word"), word},
                               {QStringLiteral("misspelled"), word == u"teh"}};
            // Correct words get no "suggestions" key at all, so the expected page call lists just
            // "misspelled" and "word" for them.
            if (word == u"teh")
                result.insert(QStringLiteral("suggestions"),
                              QJsonArray{QStringLiteral("the"), QStringLiteral("ten")});
            results.append(result);
        }
        return results;
    }
    void addToDictionary(const QString &word) override { *m_events << QStringLiteral("spell add ") + word; }
    void setLanguage(const QString &language) override
    {
        *m_events << QStringLiteral("spell language ") + language;
    }

private:
    QStringList *m_events;
};

// A JSON document is an object or an array at its top level, so the text is wrapped in brackets
// and the first element taken. That lets a bare "ready" or a number pass as a message body. Text
// that does not parse leaves an empty array, and the result is an undefined value.
QJsonValue parseValue(const QString &json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json.toUtf8() + QByteArray("]")).array().first();
}

// A coordinator for document A (its description adjusted first) and the recording page it made.
struct Bridge
{
    using Adjust = std::function<void(TiptapCollabDescription &)>;

    // makeView() already runs here, so a test starts with a new page that was told to load and
    // with document A pending. The cast relies on FakePageSource making FakeEditorPage objects.
    explicit Bridge(const Adjust &adjust = {})
        : coordinator(described(host, adjust), files.source()), view(coordinator.makeView()),
          page(static_cast<FakeEditorPage *>(view.get()))
    {
    }

    // The page's first message. It makes the coordinator send initDocument for the pending
    // document before post() returns, so calls can be read straight after it.
    void editorLoaded() { page->post(R"({"type":"editorLoaded"})"); }
    void update(const TiptapCollabDescription &description) { coordinator.update(view.get(), description); }
    // Carries the default edit right (false) and no stylesheet, so on a ready page it also counts
    // as a change when the last right sent was true.
    void show(const QUuid &documentId) { update(host.describe(documentId)); }

    // The order of these members matters: the coordinator is built from files and host, and the
    // view from the coordinator. Destruction runs backwards, so the page goes first and the host
    // outlives the coordinator that calls it.
    FakePageSource files;
    Host host;
    EditorPageCoordinator coordinator;
    std::unique_ptr<EditorWebPage> view;
    // The same object as view, seen as the fake type. It does not own the page and is valid only
    // while view holds it.
    FakeEditorPage *page;

private:
    // Applies the change before the coordinator is built, so the changed values are its starting
    // description and not an update. The difference matters for the stylesheet, which is recorded
    // as injected only by an update.
    static TiptapCollabDescription described(Host &host, const Adjust &adjust)
    {
        TiptapCollabDescription d = host.describe(docA);
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (adjust)
            adjust(d);
        return d;
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() first and
// cleanupTestCase() last, and calls a slot ending in _data to fill the table of the test it is
// named after. A new test must therefore be declared here to run. Q_OBJECT in a source file also
// needs the .moc include at the end.
class EditorBridgeTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void postedBlocks_countWordsAsTheWholeText_data();
    void postedBlocks_countWordsAsTheWholeText();
    void makeView_takesParkedThenPreWarmedThenNew_data();
    void makeView_takesParkedThenPreWarmedThenNew();
    void loading_fallsBackFromFolderToRootToRegular_data();
    void loading_fallsBackFromFolderToRootToRegular();
    void navigationEvents_areOnlyLogged();
    void updatesBeforeEditorLoaded_initialiseOnlyTheLatestDocument();
    void stylesheet_changedBeforeReady_isSentOnceAtReady();
    void editRight_isSentOnlyAfterReadyAndWhenChanged();
    void initDocument_skipsTheShownDocumentAndSendsEveryOther();
    void initDocument_failedCallLeavesCurrentDocumentAndIsRetried();
    void initDocument_pendingCallIsNotRepeatedAndLateAnswersAreIgnored();
    void sessionConfiguration_defaultsUserAndCarriesContentAndHost();
    void messages_table_data();
    void messages_table();
    void ready_handsOverTheRecordedStylesheet();
    void spellingAnswer_isDroppedWithoutPage();

    void callTexts_data();
    void callTexts();
    void callWithoutPage_sendsNothing();
    void healAndDebugResults_data();
    void healAndDebugResults();

    void cache_preWarmLogsWhereThePageCameFrom_data();
    void cache_preWarmLogsWhereThePageCameFrom();
    void cache_preWarmedFlagFollowsOnlyEditorLoaded_data();
    void cache_preWarmedFlagFollowsOnlyEditorLoaded();
    void cache_preWarmedSlotIsNeverRefilled();
    void cache_preWarmOnRequest_data();
    void cache_preWarmOnRequest();
    void cache_parkKeepsOnlyTheLastPageAndRestoresOnce();
    void cache_parkedPageIsDroppedForAnotherUser_data();
    void cache_parkedPageIsDroppedForAnotherUser();
    void cache_parkedPageReleasesTheClosingCoordinator();

private:
    // Keeps the settings of the run in a folder of its own, removed with this object. It is
    // declared before m_settings, so the settings object is destroyed while the folder still
    // exists.
    QTemporaryDir m_settingsDir;
    std::unique_ptr<core::Settings> m_settings;
    core::ManualScheduler m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
};

void EditorBridgeTest::initTestCase()
{
    // A collaboration host in the environment could end up in the session configuration, and the
    // expected calls are written for an empty host.
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    m_settings = std::make_unique<core::Settings>(m_settingsDir.filePath(QStringLiteral("settings.ini")));
    // The instance is global and read by the code under test, while this object keeps ownership.
    // cleanupTestCase() has to reset it.
    core::Settings::setInstance(m_settings.get());
}

void EditorBridgeTest::cleanupTestCase()
{
    // Clears the global pointer while m_settings is still alive, so nothing can reach the settings
    // after they are destroyed with the test object.
    core::Settings::setInstance(nullptr);
}

// "start" picks the set-up. The logs and calls are those of makeView() alone, the events those
// after the next turn, and the state columns are read after that. The last column holds the calls
// made by one further update with a stylesheet and the right to edit.
void EditorBridgeTest::makeView_takesParkedThenPreWarmedThenNew_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QStringList>("callsAfterUpdate");

    // The marker is filled by the test, because the folder of the page files is known only at run
    // time.
    const QString loading = QStringLiteral("📝 Loading collaborative editor from: %1");
    // Expected only where the page is ready; before that an update sends neither. The stylesheet
    // goes ahead of the edit right.
    const QStringList firstUpdate{QStringLiteral("editorBridge.setThemeCSS('p { color: red; }')"),
                                  QStringLiteral("editorBridge.setEditable(true)")};
    // A page that has just begun to load cannot take calls, so document A stays pending and the
    // later update sends nothing.
    QTest::newRow("no cache: new page")
        << u"no cache"_s << QStringList{loading} << QStringList{} << QStringList{u"webViewRef"_s} << false
        << false << u""_s << idA << QStringList{};
    QTest::newRow("empty cache: new page")
        << u"empty"_s << QStringList{loading} << QStringList{} << QStringList{u"webViewRef"_s} << false
        << false << u""_s << idA << QStringList{};
    // The page reported editorLoaded to the cache before the coordinator took it, so no second
    // report will come and makeView() has to initialise the document itself. The call is logged
    // before the line about using the page. The page is not ready yet, so the update sends
    // nothing.
    QTest::newRow("pre-warmed, loaded")
        << u"pre-warmed loaded"_s
        << QStringList{u"🔥 Pre-warmed WebView taken (editorLoaded: true)"_s, calling(idA),
                       u"🔥 Using pre-warmed editor WebView (editorLoaded: true)"_s}
        << QStringList{initCall(idA)} << QStringList{u"webViewRef"_s} << true << false << idA << u""_s
        << QStringList{};
    // Here editorLoaded is still to come, so the document waits as pending, just as with a new
    // page.
    QTest::newRow("pre-warmed, still loading")
        << u"pre-warmed loading"_s
        << QStringList{u"🔥 Pre-warmed WebView taken (editorLoaded: false)"_s,
                       u"🔥 Using pre-warmed editor WebView (editorLoaded: false)"_s}
        << QStringList{} << QStringList{u"webViewRef"_s} << false << false << u""_s << idA << QStringList{};
    // The page already shows the document, so no initDocument is sent. It counts as ready at once
    // and the host is told so again, as this coordinator has not reported it before. The
    // stylesheet and edit right are not assumed to be in place and go with the update.
    QTest::newRow("parked, same document")
        << u"parked A"_s
        << QStringList{u"🅿️ Parked editor WebView restored (document: AAAAAAAA)"_s,
                       u"🅿️ Restored parked editor WebView (document: AAAAAAAA)"_s}
        << QStringList{} << QStringList{u"webViewRef"_s, u"ready"_s} << true << true << idA << u""_s
        << firstUpdate;
    // The running page is given document A by a call instead of a load. It stays ready meanwhile,
    // so the update does not wait for another "ready" message.
    QTest::newRow("parked, other document")
        << u"parked B"_s
        << QStringList{u"🅿️ Parked editor WebView restored (document: BBBBBBBB)"_s, calling(idA),
                       u"🅿️ Restored parked editor WebView (document: BBBBBBBB)"_s}
        << QStringList{initCall(idA)} << QStringList{u"webViewRef"_s, u"ready"_s} << true << true << idA
        << u""_s << firstUpdate;
}

// Builds a cache in the wanted state, then lets a fresh coordinator choose its page. The choice is
// checked by the number of pages made, the log lines and the state it reports.
void EditorBridgeTest::makeView_takesParkedThenPreWarmedThenNew()
{
    QFETCH(QString, start);
    QFETCH(QStringList, logs);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, events);
    QFETCH(bool, loaded);
    QFETCH(bool, ready);
    QFETCH(QString, current);
    QFETCH(QString, pending);
    QFETCH(QStringList, callsAfterUpdate);

    FakePageSource files;
    core::LogCapture log;
    EditorWebViewCache cache(files.source());
    // The cache starts pre-warming in its constructor by default, so its page is already the last
    // one made.
    FakeEditorPage *preWarmed = files.last();
    QVERIFY(preWarmed);
    if (start == u"pre-warmed loaded")
        preWarmed->post(R"({"type":"editorLoaded"})");
    // The returned page is dropped at once. The slot is not refilled, so the cache stays empty.
    if (start == u"empty")
        cache.takePreWarmed();
    if (start.startsWith(u"parked")) {
        cache.park(std::make_unique<FakeEditorPage>(), start.endsWith(u'A') ? docA : docB);
        // With the pre-warmed page gone as well, what the coordinator finds can only be the parked
        // one.
        cache.takePreWarmed();
    }
    // The cache logs that its page has loaded one turn later. Without this turn that line would
    // land among those of makeView() after the log is cleared.
    settle();
    const int pagesBefore = int(files.made.size());
    log.clear();

    Host host;
    EditorPageCoordinator coordinator(host.describe(docA, start == u"no cache" ? nullptr : &cache),
                                      files.source());
    std::unique_ptr<EditorWebPage> view = coordinator.makeView();
    QVERIFY(view);
    auto *page = static_cast<FakeEditorPage *>(view.get());
    // A page is made only when neither slot of the cache can give one, so the count rises by one
    // in these two cases and stays the same in the others.
    const bool madeNew = start == u"no cache" || start == u"empty";
    QCOMPARE(int(files.made.size()), pagesBefore + (madeNew ? 1 : 0));
    if (madeNew) {
        logs[0] = logs[0].arg(files.path(QStringLiteral("Editor/index-collab.html")));
        QCOMPARE(page->loads,
                 QList<QUrl>{QUrl::fromLocalFile(files.path(QStringLiteral("Editor/index-collab.html")))});
    } else {
        // A parked page was created by the test and has no loads. A pre-warmed one keeps the load
        // its cache started.
        QVERIFY(page->loads.isEmpty() || page == preWarmed);
    }
    QVERIFY(page->hasScriptMessageHandler());
    // Wherever the page came from, the coordinator must have taken over both its messages and its
    // navigation events.
    QCOMPARE(page->navigationDelegate(), static_cast<QObject *>(&coordinator));

    QCOMPARE(log.lines(), logs);
    QCOMPARE(page->calls, calls);
    QVERIFY(host.events.isEmpty()); // the host hears of the page only on the next turn
    settle();
    QCOMPARE(host.events, events);
    QCOMPARE(coordinator.isEditorLoaded(), loaded);
    QCOMPARE(coordinator.isEditorReady(), ready);
    // An absent id becomes an empty text, which is how the table writes "none shown" and "none
    // pending".
    QCOMPARE(coordinator.currentDocumentId() ? core::uuidText(*coordinator.currentDocumentId()) : QString(),
             current);
    QCOMPARE(coordinator.pendingDocumentId() ? core::uuidText(*coordinator.pendingDocumentId()) : QString(),
             pending);
    QCOMPARE(coordinator.webView(), view.get());

    // Second step: the same document again, now with a stylesheet and the right to edit. Calls are
    // cleared so that only those of the update are compared.
    page->calls.clear();
    TiptapCollabDescription next = host.describe(docA, &cache);
    next.themeCSS = QStringLiteral("p { color: red; }");
    next.canEdit = true;
    coordinator.update(view.get(), next);
    QCOMPARE(page->calls, callsAfterUpdate);
}

// "files" is a set of flags for the page files that exist. "loaded" is a path below the source
// folder, empty when nothing can be loaded, and "asHtml" tells whether the page text was handed
// over directly.
void EditorBridgeTest::loading_fallsBackFromFolderToRootToRegular_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("asHtml");
    const QString notFound = QStringLiteral("❌ Collaborative editor HTML not found in bundle");
    const QString fallingBack =
        QStringLiteral("⚠️ Collaborative editor not found, falling back to regular editor");
    QTest::newRow("collaborative page in Editor")
        << int(FakePageSource::CollabInFolder | FakePageSource::CollabAtRoot | FakePageSource::Regular)
        << QStringList{u"📝 Loading collaborative editor from: %1/Editor/index-collab.html"_s}
        << u"Editor/index-collab.html"_s << false;
    QTest::newRow("collaborative page at the root")
        << int(FakePageSource::CollabAtRoot | FakePageSource::Regular)
        << QStringList{u"📝 Loading collaborative editor from root: %1/index-collab.html"_s}
        << u"index-collab.html"_s << false;
    // For the regular page the recorded address is the Editor folder, not a file, and the page
    // text is counted separately in htmls.
    QTest::newRow("regular page only")
        << int(FakePageSource::Regular) << QStringList{notFound, fallingBack} << u"Editor/"_s << true;
    // The same two log lines as with the regular page; that there is nothing to fall back to shows
    // only in the empty load list.
    QTest::newRow("no page at all") << 0 << QStringList{notFound, fallingBack} << u""_s << false;
}

void EditorBridgeTest::loading_fallsBackFromFolderToRootToRegular()
{
    QFETCH(int, files);
    QFETCH(QStringList, logs);
    QFETCH(QString, loaded);
    QFETCH(bool, asHtml);
    FakePageSource source(files);
    core::LogCapture log;
    Host host;
    EditorPageCoordinator coordinator(host.describe(docA), source.source());
    std::unique_ptr<EditorWebPage> view = coordinator.makeView();
    auto *page = static_cast<FakeEditorPage *>(view.get());
    for (QString &line : logs) {
        // Only the lines with a marker are filled: arg() on a text without one prints a warning of
        // its own.
        if (line.contains(u"%1"))
            line = line.arg(source.root());
    }
    QCOMPARE(log.lines(), logs);
    if (loaded.isEmpty())
        QVERIFY(page->loads.isEmpty());
    else
        QCOMPARE(page->loads, QList<QUrl>{QUrl::fromLocalFile(source.path(loaded))});
    QCOMPARE(page->htmls.size(), asHtml ? 1 : 0);
    // Holds for each row, even with no page at all: the document keeps waiting for an editorLoaded
    // message.
    QCOMPARE(coordinator.pendingDocumentId(), std::optional<QUuid>(docA));
}

// The browser's "finished loading" does not mean that the editor script runs; only the
// editorLoaded message counts. A failed navigation is not retried, so there is still just the load
// of the start.
void EditorBridgeTest::navigationEvents_areOnlyLogged()
{
    core::LogCapture log;
    Bridge b;
    log.clear();
    b.page->fireLoadStarted();
    b.page->fireLoadFinished();
    b.page->fireLoadFailed(QStringLiteral("net::ERR_FAILED"));
    QCOMPARE(log.lines(), (QStringList{u"📝 WebView started loading..."_s, u"✅ WebView finished loading"_s,
                                       u"⚠️ WebView navigation failed: net::ERR_FAILED"_s}));
    QVERIFY(!b.coordinator.isEditorLoaded());
    QVERIFY(b.page->calls.isEmpty());
    QCOMPARE(b.page->loads.size(), 1);
}

// Before the page can take calls, each update replaces the pending document: A, then B, then C.
// Only C reaches the page, and the others leave no call behind.
void EditorBridgeTest::updatesBeforeEditorLoaded_initialiseOnlyTheLatestDocument()
{
    core::LogCapture log;
    Bridge b;
    b.show(docB);
    b.show(docC);
    QVERIFY(b.page->calls.isEmpty());
    QCOMPARE(b.coordinator.pendingDocumentId(), std::optional<QUuid>(docC));
    log.clear();

    b.editorLoaded();
    QCOMPARE(log.lines(), (QStringList{u"📝 Collaborative editor loaded, initializing..."_s, calling(idC)}));
    QCOMPARE(b.page->calls, QStringList{initCall(idC)});
    // The fake page answers the call at once, so C has already moved from pending to current.
    // Being ready is a separate step that needs the page's own message.
    QCOMPARE(b.coordinator.currentDocumentId(), std::optional<QUuid>(docC));
    QVERIFY(!b.coordinator.pendingDocumentId());
    QVERIFY(!b.coordinator.isEditorReady());

    log.clear();
    b.page->post(QJsonObject{{u"type"_s, u"ready"_s}, {u"documentId"_s, idC}});
    QCOMPARE(log.lines(), QStringList{u"📝 TipTap editor ready with Yjs!"_s});
    QVERIFY(b.coordinator.isEditorReady());
    // "ready" is reported straight from the message. The webViewRef line is missing because it
    // waits for the next event-loop turn and this test never calls settle().
    QCOMPARE(b.host.events, QStringList{u"ready"_s});
}

// Before "ready" an update only records the stylesheet. Three changes therefore cost one call with
// the last value, not three calls to a page that cannot use them yet.
void EditorBridgeTest::stylesheet_changedBeforeReady_isSentOnceAtReady()
{
    Bridge b;
    b.editorLoaded();
    b.page->calls.clear();
    for (const char *css : {"a { color: red; }", "a { color: green; }", "a { color: blue; }"}) {
        TiptapCollabDescription d = b.host.describe(docA);
        d.themeCSS = QString::fromLatin1(css);
        b.update(d);
    }
    QVERIFY(b.page->calls.isEmpty());
    // Holds the last value recorded although nothing was sent so far; the "ready" message below is
    // what sends it.
    QCOMPARE(b.coordinator.lastInjectedCSS(), std::optional<QString>(QStringLiteral("a { color: blue; }")));

    b.page->post(R"({"type":"ready"})");
    QCOMPARE(b.page->calls, QStringList{u"editorBridge.setThemeCSS('a { color: blue; }')"_s});
    b.page->calls.clear();

    TiptapCollabDescription same = b.host.describe(docA);
    same.themeCSS = QStringLiteral("a { color: blue; }");
    b.update(same);
    // The stylesheet is unchanged and stays out. The edit right goes although it is still the
    // default, because none has been sent to this page since it became ready.
    QCOMPARE(b.page->calls, QStringList{u"editorBridge.setEditable(false)"_s});
    b.page->calls.clear();
    b.show(docA); // stylesheet absent: the page keeps the last one
    QVERIFY(b.page->calls.isEmpty());
    QCOMPARE(b.coordinator.lastInjectedCSS(), std::optional<QString>(QStringLiteral("a { color: blue; }")));
}

// Unlike the stylesheet, an edit right given before "ready" is not remembered and "ready" does not
// send it. The first update after it does, and after that only a change of value.
void EditorBridgeTest::editRight_isSentOnlyAfterReadyAndWhenChanged()
{
    core::LogCapture log;
    Bridge b;
    b.editorLoaded();
    b.page->calls.clear();
    for (bool canEdit : {true, false, true}) {
        TiptapCollabDescription d = b.host.describe(docA);
        d.canEdit = canEdit;
        b.update(d);
    }
    QVERIFY(b.page->calls.isEmpty());
    // Still empty after three updates. If a value were recorded here, the first update after
    // "ready" could look unchanged and send nothing.
    QVERIFY(!b.coordinator.lastCanEdit());
    b.page->post(R"({"type":"ready"})");
    QVERIFY(b.page->calls.isEmpty());

    TiptapCollabDescription editable = b.host.describe(docA);
    editable.canEdit = true;
    b.update(editable);
    // The same value again must not add a second call.
    b.update(editable);
    QCOMPARE(b.page->calls, QStringList{u"editorBridge.setEditable(true)"_s});

    // A failed call is logged and not repeated for the same value.
    b.page->answer = [](const QString &) { return PageCallResult{{}, QStringLiteral("TypeError: boom")}; };
    log.clear();
    // show() asks for false after true was sent, so the first call goes out and fails. The value
    // is recorded all the same, so the second show() sends nothing. That makes two calls in total:
    // one for true and one failed one for false.
    b.show(docA);
    b.show(docA);
    QCOMPARE(log.lines(), QStringList{u"⚠️ Error setting editable: TypeError: boom"_s});
    QCOMPARE(b.page->calls.size(), 2);
    QCOMPARE(b.coordinator.lastCanEdit(), std::optional<bool>(false));
}

// Calling initDocument() directly for the shown document logs that it is skipped, while an update
// with the shown document returns without a log line.
void EditorBridgeTest::initDocument_skipsTheShownDocumentAndSendsEveryOther()
{
    Bridge b;
    b.editorLoaded();
    core::LogCapture log;
    b.coordinator.initDocument(docA, b.view.get());
    QCOMPARE(log.lines(), QStringList{u"📝 Document AAAAAAAA already initialized, skipping"_s});
    log.clear();
    b.show(docB);
    b.show(docB);
    b.show(docA);
    // B appears once although it was shown twice. Going back to A needs a new call even though the
    // page had A before. The first entry is from editorLoaded(), before the log capture began, so
    // it has no line in the log.
    QCOMPARE(b.page->calls, (QStringList{initCall(idA), initCall(idB), initCall(idA)}));
    QCOMPARE(log.lines(), (QStringList{u"📝 Document changed from "_s + idA + u" to "_s + idB, calling(idB),
                                       u"📝 Document changed from "_s + idB + u" to "_s + idA, calling(idA)}));
    QCOMPARE(b.coordinator.currentDocumentId(), std::optional<QUuid>(docA));
}

// A document becomes current only when the page confirms it. After a failure neither the current
// nor the initialising id is set, so the next update for the same document is not taken for a
// repeat.
void EditorBridgeTest::initDocument_failedCallLeavesCurrentDocumentAndIsRetried()
{
    Bridge b;
    b.page->answer = [](const QString &) {
        return PageCallResult{{}, QStringLiteral("ReferenceError: initDocument is not defined")};
    };
    core::LogCapture log;
    b.editorLoaded();
    QCOMPARE(log.lines(),
             (QStringList{u"📝 Collaborative editor loaded, initializing..."_s, calling(idA),
                          u"❌ Error initializing document: ReferenceError: initDocument is not defined"_s}));
    QVERIFY(!b.coordinator.currentDocumentId());
    // Were this id still set, the updates below would be held back as a call on its way.
    QVERIFY(!b.coordinator.initializingDocumentId());

    // The page refusing the document (false) counts as a failure too; the next update tries again.
    b.page->answer = [](const QString &) { return PageCallResult{false, std::nullopt}; };
    b.show(docA);
    QVERIFY(!b.coordinator.currentDocumentId());
    // Without an answer function the fake page accepts calls again.
    b.page->answer = nullptr;
    log.clear();
    b.show(docA);
    // The change is logged as coming from "none" because neither of the two earlier attempts made
    // the document current.
    QCOMPARE(log.lines(), (QStringList{u"📝 Document changed from none to "_s + idA, calling(idA)}));
    QCOMPARE(b.coordinator.currentDocumentId(), std::optional<QUuid>(docA));
    // One call that failed, one that was refused and one that succeeded.
    QCOMPARE(b.page->calls.size(), 3);
}

// Between sending initDocument and its answer the document is kept as initialising. Updates for
// that same document are held back, and an answer counts only if it belongs to the document now
// initialising.
void EditorBridgeTest::initDocument_pendingCallIsNotRepeatedAndLateAnswersAreIgnored()
{
    Bridge b;
    // Calls are still recorded, but their answers wait until release() is called.
    b.page->holdCompletions = true;
    b.editorLoaded();
    QCOMPARE(b.coordinator.initializingDocumentId(), std::optional<QUuid>(docA));
    core::LogCapture log;
    b.show(docA);
    b.show(docA);
    // Neither a call nor a log line, since A is already on its way.
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(b.page->calls.size(), 1);

    // Another document while A is on its way: A's late answer changes nothing.
    b.show(docB);
    QCOMPARE(b.page->calls, (QStringList{initCall(idA), initCall(idB)}));
    // Releases the older answer, the one for A. It must neither make A current nor clear B, whose
    // own answer is still to come.
    b.page->release();
    QVERIFY(!b.coordinator.currentDocumentId());
    QCOMPARE(b.coordinator.initializingDocumentId(), std::optional<QUuid>(docB));
    b.page->release();
    QCOMPARE(b.coordinator.currentDocumentId(), std::optional<QUuid>(docB));
    QVERIFY(!b.coordinator.initializingDocumentId());
}

void EditorBridgeTest::sessionConfiguration_defaultsUserAndCarriesContentAndHost()
{
    // Has to be set before editorLoaded(), because the configuration is part of the call sent
    // there.
    m_settings->setValue(CollabServerAPI::hostSettingKey, QStringLiteral("collab.example.org"));
    Bridge b([](TiptapCollabDescription &d) {
        d.userId = QStringLiteral("user_1");
        d.userName = QStringLiteral("Ann O'Hara");
        d.userColor = QStringLiteral("#FF0000");
        d.canEdit = true;
        // Written with "type" first and expected with "content" first: the stored content is
        // parsed and put into the configuration as an object, whose keys are sorted, and not as a
        // text.
        d.content = QByteArrayLiteral(R"({"type":"doc","content":[]})");
        // The bytes 00 01 ff travel as base64, which is "AAH/" in the call.
        d.yjsState = QByteArray::fromHex("0001ff");
    });
    core::LogCapture log;
    b.editorLoaded();
    // The settings object is shared by the whole run, and later tests, like the check at the end
    // of this one, expect an empty host.
    m_settings->remove(CollabServerAPI::hostSettingKey);
    const QString config = QStringLiteral(
        R"({"canEdit":true,"partyKitHost":"collab.example.org","userColor":"#FF0000","userId":"user_1","userName":"Ann O'Hara"})");
    const QString withContent = QStringLiteral(
        R"({"canEdit":true,"content":{"content":[],"type":"doc"},"partyKitHost":"collab.example.org","userColor":"#FF0000","userId":"user_1","userName":"Ann O'Hara","yjsState":"AAH/"})");
    // The apostrophe in the user name needs no escaping here: the configuration is an object
    // literal whose texts are in double quotes.
    QCOMPARE(b.page->calls, QStringList{initCall(idA, withContent)});
    // The console shows the documented call, without the stored content and Yjs state.
    QCOMPARE(log.lines().last(), calling(idA, config));

    // With no user set the defaults are filled in. With no content or Yjs state their keys are
    // left out, not sent empty.
    Host bare;
    EditorPageCoordinator plain(bare.describe(docB), b.files.source());
    QCOMPARE(
        QString::fromUtf8(QJsonDocument(plain.sessionConfiguration(true)).toJson(QJsonDocument::Compact)),
        defaultConfig);
}

// Each row gives the messages and what they cause: log lines, events seen before the next turn,
// events seen after it, and calls to the page. The event list is not cleared in between, so an
// immediate event appears in both columns. The starting state is a ready page showing document A.
void EditorBridgeTest::messages_table_data()
{
    QTest::addColumn<QStringList>("messages"); // "<channel>|<body JSON>"; no channel means "tiptap"
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QStringList>("immediate");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("calls");

    const QString invalid = QStringLiteral("⚠️ Invalid message format or name");
    const QStringList none;
    // The return type is spelled out because a plain lambda would return QTestData by value, and
    // that type cannot be copied.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    row("another channel name") << QStringList{uR"(other|{"type":"ready"})"_s} << QStringList{invalid} << none
                                << none << none;
    // The body has to be an object with a text as its "type". This row and the next five break
    // that rule in different ways, and each ends with a single log line and nothing else.
    row("text body") << QStringList{uR"("ready")"_s} << QStringList{invalid} << none << none << none;
    row("list body") << QStringList{uR"([{"type":"ready"}])"_s} << QStringList{invalid} << none << none
                     << none;
    row("empty dictionary") << QStringList{u"{}"_s} << QStringList{invalid} << none << none << none;
    row("no type") << QStringList{uR"({"text":"x"})"_s} << QStringList{invalid} << none << none << none;
    row("number as type") << QStringList{uR"({"type":3})"_s} << QStringList{invalid} << none << none << none;
    row("unknown type") << QStringList{uR"({"type":"wat"})"_s}
                        << QStringList{u"⚠️ Unknown message type: wat"_s} << none << none << none;

    // Missing fields do not drop the message: text and title become empty, and no JSON is
    // reported. Without a document id it is taken to be about the shown document.
    row("content without text and title")
        << QStringList{uR"({"type":"contentChange"})"_s} << none << none
        << QStringList{u"content AAAAAAAA text= title= json=none"_s} << none;
    // Only an object counts as document JSON. Text and title still go through, so the caller must
    // expect content without JSON.
    row("content with a list as json")
        << QStringList{uR"({"type":"contentChange","text":"Hi","title":"Hi","json":[1]})"_s} << none << none
        << QStringList{u"content AAAAAAAA text=Hi title=Hi json=none"_s} << none;
    row("content with json")
        << QStringList{uR"({"type":"contentChange","text":"Hi","title":"T","json":{"type":"doc"},"documentId":")"_s +
                       idA + uR"("})"_s}
        << none << none << QStringList{uR"(content AAAAAAAA text=Hi title=T json={"type":"doc"})"_s} << none;
    // The space after the comma is still there in the expected line, which shows that the text is
    // checked but not parsed and written again. An object in "json" is written out compactly
    // instead.
    row("content with json as text is kept as it came")
        << QStringList{uR"({"type":"contentChange","text":"Hi","jsonText":"{\"type\":\"doc\", \"b\":1}"})"_s} << none
        << none << QStringList{uR"(content AAAAAAAA text=Hi title= json={"type":"doc", "b":1})"_s} << none;
    // A list, an empty text and an object in place of a text: each gives content without JSON, and
    // none stops the message.
    row("content with json text that is no object")
        << QStringList{uR"({"type":"contentChange","text":"a","jsonText":"[1]"})"_s,
                       uR"({"type":"contentChange","text":"b","jsonText":""})"_s,
                       uR"({"type":"contentChange","text":"c","jsonText":{"type":"doc"}})"_s}
        << none << none
        << QStringList{u"content AAAAAAAA text=a title= json=none"_s, u"content AAAAAAAA text=b title= json=none"_s,
                       u"content AAAAAAAA text=c title= json=none"_s}
        << none;
    // "AAH/" is base64 for the bytes 00 01 ff, which the host prints in hex.
    row("content with a Yjs state")
        << QStringList{uR"({"type":"contentChange","text":"Hi","yjsState":"AAH/"})"_s} << none << none
        << QStringList{u"content AAAAAAAA text=Hi title= json=none yjs=0001ff"_s} << none;
    // The updates since the page's last post come marked as an appendix to the stored history.
    row("content with Yjs updates, or a state and updates")
        << QStringList{uR"({"type":"contentChange","text":"a","yjsUpdate":"AAH/"})"_s,
                       uR"({"type":"contentChange","text":"b","yjsState":"AAH/","yjsUpdate":"AQ=="})"_s,
                       uR"({"type":"contentChange","text":"c","yjsUpdate":"no base64!"})"_s}
        << none << none
        << QStringList{u"content AAAAAAAA text=a title= json=none yjs=ffffffff0f594831030000000001ff"_s,
                       u"content AAAAAAAA text=b title= json=none yjs=0001ff"_s,
                       u"content AAAAAAAA text=c title= json=none"_s}
        << none;
    // A state that cannot be decoded, or decodes to nothing, is reported as absent and not as an
    // empty state. The text is still delivered.
    row("content with a Yjs state that is not base64 or empty")
        << QStringList{uR"({"type":"contentChange","text":"a","yjsState":"no base64!"})"_s,
                       uR"({"type":"contentChange","text":"b","yjsState":""})"_s,
                       uR"({"type":"contentChange","text":"c","yjsState":7})"_s}
        << none << none
        << QStringList{u"content AAAAAAAA text=a title= json=none"_s, u"content AAAAAAAA text=b title= json=none"_s,
                       u"content AAAAAAAA text=c title= json=none"_s}
        << none;
    // Both are queued for the next turn and neither replaces the other.
    row("two content changes keep their order")
        << QStringList{uR"({"type":"contentChange","text":"one"})"_s,
                       uR"({"type":"contentChange","text":"two"})"_s}
        << none << none
        << QStringList{u"content AAAAAAAA text=one title= json=none"_s,
                       u"content AAAAAAAA text=two title= json=none"_s}
        << none;

    // A large document: whole once, then the run of blocks that changed, put together with what is held.
    const QString whole =
        uR"({"type":"contentChange","blocks":{"seq":1,"head":"{\"content\":[","tail":"],\"type\":\"doc\"}",)"_s
        uR"("jsons":["{\"p\":1}","{\"p\":2}"],"texts":["one","two"]}})"_s;
    // %1 is the text with a blank line between blocks, and %2 is the block JSON joined by commas
    // between the stored head and tail.
    const QString blocksEvent =
        QStringLiteral(R"(content AAAAAAAA text=%1 title= json={"content":[%2],"type":"doc"} words=%3 blocks=%4)");
    // Post 2 replaces block 1 ("two") with two blocks, giving one, three, four. Post 3 removes
    // block 0 and adds nothing, leaving three, four. Post 4 starts at 2, the end of the list, and
    // changes nothing, yet it is still reported. Each post names the one before it as its base.
    row("a large document as blocks, then the blocks that changed")
        << QStringList{whole,
                       uR"({"type":"contentChange","blocks":{"seq":2,"base":1,"from":1,"removed":1,)"_s
                       uR"("jsons":["{\"p\":3}","{\"p\":4}"],"texts":["three","four"]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":3,"base":2,"from":0,"removed":1,"jsons":[],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":4,"base":3,"from":2,"removed":0,"jsons":[],"texts":[]}})"_s}
        << none << none
        << QStringList{blocksEvent.arg(u"one\n\ntwo"_s, uR"({"p":1},{"p":2})"_s, u"2"_s, u"2"_s),
                       blocksEvent.arg(u"one\n\nthree\n\nfour"_s, uR"({"p":1},{"p":3},{"p":4})"_s, u"3"_s, u"3"_s),
                       blocksEvent.arg(u"three\n\nfour"_s, uR"({"p":3},{"p":4})"_s, u"2"_s, u"2"_s),
                       blocksEvent.arg(u"three\n\nfour"_s, uR"({"p":3},{"p":4})"_s, u"2"_s, u"2"_s)}
        << none;
    const QString lost = QStringLiteral("⚠️ Editor page posted blocks of a post not received; asking for the whole document");
    const QString postWhole = u"editorBridge.postWhole('"_s + idA + u"')"_s;
    // First nothing is held; then, after the whole post, come a base of 2 while post 1 is held, a
    // run of two blocks from block 1 of two, and one JSON without a text. All four ask for the
    // whole document. The last post still applies to post 1 and leaves "two", so a refused run
    // must not alter what is held.
    row("blocks patching a post not held ask the page for the whole")
        << QStringList{uR"({"type":"contentChange","blocks":{"seq":2,"base":1,"from":0,"removed":0,"jsons":[],"texts":[]}})"_s,
                       whole,
                       uR"({"type":"contentChange","blocks":{"seq":3,"base":2,"from":0,"removed":0,"jsons":[],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":2,"base":1,"from":1,"removed":2,"jsons":[],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":2,"base":1,"from":0,"removed":0,"jsons":["{}"],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":2,"base":1,"from":0,"removed":1,"jsons":[],"texts":[]}})"_s}
        << QStringList{lost, lost, lost, lost} << none
        << QStringList{blocksEvent.arg(u"one\n\ntwo"_s, uR"({"p":1},{"p":2})"_s, u"2"_s, u"2"_s),
                       blocksEvent.arg(u"two"_s, uR"({"p":2})"_s, u"1"_s, u"1"_s)}
        << QStringList{postWhole, postWhole, postWhole, postWhole};
    // In turn: a list instead of an object, one JSON without a text, no tail, and no sequence
    // number. Unlike a run that does not fit, a bad whole post causes no log line and no request
    // for another one, so the page is not asked again and again.
    row("a whole document as blocks that is no JSON object goes nowhere")
        << QStringList{uR"({"type":"contentChange","blocks":{"seq":1,"head":"[","tail":"]","jsons":[],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":1,"head":"{","tail":"}","jsons":["{}"],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"seq":1,"head":"{","jsons":[],"texts":[]}})"_s,
                       uR"({"type":"contentChange","blocks":{"head":"{","tail":"}","jsons":[],"texts":[]}})"_s}
        << none << none << none << none;

    // A missing or unknown status, as in this row and the next, is reported as disconnected and
    // not ignored.
    row("connection without status") << QStringList{uR"({"type":"connectionStatus"})"_s} << none << none
                                     << QStringList{u"connection disconnected"_s} << none;
    row("connection with another status")
        << QStringList{uR"({"type":"connectionStatus","status":"online"})"_s} << none << none
        << QStringList{u"connection disconnected"_s} << none;
    row("connection syncing") << QStringList{uR"({"type":"connectionStatus","status":"syncing"})"_s} << none
                              << none << QStringList{u"connection syncing"_s} << none;

    // %1 stands twice because in these rows both strike fields end up equal. The rest are the
    // values reported when the page leaves a field out.
    const QString plainState =
        QStringLiteral("selection bold=false strike=%1/%1 highlight=%2 color=%3 align=left heading=0");
    // The short name alone sets both fields.
    row("selection with isStrike only")
        << QStringList{uR"({"type":"selectionChange","state":{"isStrike":true}})"_s} << none << none
        << QStringList{plainState.arg(u"true"_s, u"false"_s, u"none"_s)} << none;
    // When both names are present, isStrikethrough decides, and isStrike true is overruled.
    row("selection with isStrikethrough false and isStrike true")
        << QStringList{uR"({"type":"selectionChange","state":{"isStrikethrough":false,"isStrike":true}})"_s}
        << none << none << QStringList{plainState.arg(u"false"_s, u"false"_s, u"none"_s)} << none;
    // A colour without isHighlight implies that the text is highlighted.
    row("selection with a highlight colour only")
        << QStringList{uR"({"type":"selectionChange","state":{"highlightColor":"#86efac"}})"_s} << none
        << none << QStringList{plainState.arg(u"false"_s, u"true"_s, u"#86efac"_s)} << none;
    // An explicit isHighlight wins over that rule, but the colour is passed on unchanged.
    row("selection with a highlight colour and isHighlight false")
        << QStringList{uR"({"type":"selectionChange","state":{"highlightColor":"#86efac","isHighlight":false}})"_s}
        << none << none << QStringList{plainState.arg(u"false"_s, u"false"_s, u"#86efac"_s)} << none;
    row("selection with an empty state")
        << QStringList{uR"({"type":"selectionChange","state":{}})"_s} << none << none
        << QStringList{plainState.arg(u"false"_s, u"false"_s, u"none"_s)} << none;
    // An empty state is a valid one, as the row before shows, but a state that is not an object
    // drops the message.
    row("selection without a state") << QStringList{uR"({"type":"selectionChange","state":[]})"_s} << none
                                     << none << none << none;

    // createdAt is in milliseconds since 1970: 24 * 60 * 60 * 1000 = 86400000, one day.
    row("meta created one day after 1970")
        << QStringList{uR"({"type":"metaChange","meta":{"title":"T","createdAt":86400000,"tags":["a","b"]}})"_s}
        << none << none
        << QStringList{u"meta title=T deleted=false created=1970-01-02T00:00:00.000Z tags=a,b"_s} << none;
    // Held at the last date a page can hold (year 275760, which has no ISO text).
    row("meta with a date beyond any calendar")
        << QStringList{uR"({"type":"metaChange","meta":{"title":"T","createdAt":1.69e70}})"_s} << none << none
        << QStringList{u"meta title=T deleted=false created= tags="_s} << none;
    // A date that is not a number is left out, and the rest of the message still counts.
    row("meta with a text date")
        << QStringList{uR"({"type":"metaChange","meta":{"createdAt":"yesterday"}})"_s} << none << none
        << QStringList{u"meta title= deleted=false created=none tags="_s} << none;
    row("meta without a dictionary") << QStringList{uR"({"type":"metaChange","meta":"x"})"_s} << none << none
                                     << none << none;

    // No stylesheet was ever given, so no call is made. The host is told at once, before the next
    // turn.
    row("ready without a stylesheet")
        << QStringList{uR"({"type":"ready"})"_s} << QStringList{u"📝 TipTap editor ready with Yjs!"_s}
        << QStringList{u"ready"_s} << QStringList{u"ready"_s} << none;
    row("debug with a message") << QStringList{uR"({"type":"debug","message":"hi"})"_s}
                                << QStringList{u"🐛 JS Debug: hi"_s} << none << none << none;
    row("debug without a message") << QStringList{uR"({"type":"debug"})"_s} << none << none << none << none;
    // The page is initialised already, so the message is logged but initDocument is not sent a
    // second time.
    row("editorLoaded again") << QStringList{uR"({"type":"editorLoaded"})"_s}
                              << QStringList{u"📝 Collaborative editor loaded, initializing..."_s,
                                             u"📝 Document AAAAAAAA already initialized, skipping"_s}
                              << none << none << none;

    // The word reaches the service on the next turn, while checking words and setting the language
    // call it at once.
    row("add to dictionary") << QStringList{uR"({"type":"addToDictionary","word":"Tolvu"})"_s} << none << none
                             << QStringList{u"spell add Tolvu"_s} << none;
    row("add to dictionary without a word")
        << QStringList{uR"({"type":"addToDictionary","word":1})"_s} << none << none << none << none;
    // The service is asked immediately, and its results go back to the page as a call. Keys are in
    // alphabetical order, as QJsonObject writes them.
    row("check spelling")
        << QStringList{uR"({"type":"checkSpelling","words":["teh","the"],"language":"en_GB"})"_s} << none
        << QStringList{u"spell check teh,the en_GB"_s} << QStringList{u"spell check teh,the en_GB"_s}
        << QStringList{
               uR"(editorBridge.nativeSpellCheckResults([{"misspelled":true,"suggestions":["the","ten"],"word":"teh"},{"misspelled":false,"word":"the"}]))"_s};
    row("check spelling without words")
        << QStringList{uR"({"type":"checkSpelling","language":"en_GB"})"_s} << none << none << none << none;
    // One entry that is not a text drops the whole request. The page gets no partial answer, which
    // could not be matched to its list.
    row("check spelling with a number among the words")
        << QStringList{uR"({"type":"checkSpelling","words":["a",1]})"_s} << none << none << none << none;
    row("set spell language") << QStringList{uR"({"type":"setSpellLanguage","language":"de_DE"})"_s} << none
                              << QStringList{u"spell language de_DE"_s}
                              << QStringList{u"spell language de_DE"_s} << none;

    // Messages naming another document than the one shown never reach the open one.
    const QString aboutB = QStringLiteral(R"("documentId":")") + idB + u'"';
    // Content is the exception to the rule above: it may be the last typing before a switch, so it
    // is reported under its own id and not lost.
    row("late content of another document goes to that document")
        << QStringList{uR"({"type":"contentChange","text":"late",)"_s + aboutB + u'}'} << none << none
        << QStringList{u"content BBBBBBBB text=late title= json=none"_s} << none;
    row("meta, selection, connection and ready of another document are dropped")
        << QStringList{uR"({"type":"metaChange","meta":{"title":"B"},)"_s + aboutB + u'}',
                       uR"({"type":"selectionChange","state":{},)"_s + aboutB + u'}',
                       uR"({"type":"connectionStatus","status":"connected",)"_s + aboutB + u'}',
                       uR"({"type":"ready",)"_s + aboutB + u'}'}
        << none << none << none << none;
    // An unreadable id is not treated like a missing one. Taking it for the shown document could
    // store the content of one document in another.
    row("a document id that is no id drops the message")
        << QStringList{uR"({"type":"contentChange","text":"x","documentId":"nope"})"_s,
                       uR"({"type":"metaChange","meta":{},"documentId":7})"_s}
        << none << none << none << none;
}

// Posts the messages of a row to a page restored from the cache and compares the events twice,
// once before and once after the event loop has run.
void EditorBridgeTest::messages_table()
{
    QFETCH(QStringList, messages);
    QFETCH(QStringList, logs);
    QFETCH(QStringList, immediate);
    QFETCH(QStringList, events);
    QFETCH(QStringList, calls);

    FakePageSource files;
    EditorWebViewCache cache(files.source());
    // A page parked for document A makes the coordinator loaded and ready without any call, so the
    // page's call list starts empty and holds just what the messages cause.
    cache.park(std::make_unique<FakeEditorPage>(), docA);
    Host host;
    FakeSpelling spelling(&host.events);
    // Must come before describe(), which copies the pointer.
    host.spelling = &spelling;
    EditorPageCoordinator coordinator(host.describe(docA, &cache), files.source());
    std::unique_ptr<EditorWebPage> view = coordinator.makeView();
    auto *page = static_cast<FakeEditorPage *>(view.get());
    // Takes the webViewRef and ready lines of the restored page out of the way before the messages
    // are sent.
    settle();
    host.events.clear();
    QVERIFY(coordinator.isEditorReady());

    core::LogCapture log;
    for (const QString &message : messages) {
        // A channel name is split off at the first bar, unless the message starts with a brace.
        // Thus "other|{...}" goes to the channel "other", while a bar inside a JSON object stays
        // part of the message.
        const qsizetype bar = message.indexOf(u'|');
        const bool named = bar > 0 && !message.startsWith(u'{');
        page->post(parseValue(named ? message.mid(bar + 1) : message),
                   named ? message.left(bar) : EditorWebPage::channelName);
    }
    QCOMPARE(log.lines(), logs);
    // Compared before the event loop runs, so a callback that should be queued but comes directly
    // fails here.
    QCOMPARE(host.events, immediate);
    settle();
    QCOMPARE(host.events, events);
    QCOMPARE(page->calls, calls);
}

// The stylesheet is in the starting description and no update follows, so "ready" has to send it.
// The quotes inside it are escaped for the single-quoted text of the call.
void EditorBridgeTest::ready_handsOverTheRecordedStylesheet()
{
    Bridge b([](TiptapCollabDescription &d) { d.themeCSS = QStringLiteral("body { x: 'q' }"); });
    b.editorLoaded();
    b.page->calls.clear();
    // Never handed over by an update: the description's stylesheet goes at "ready", every "ready".
    b.page->post(R"({"type":"ready"})");
    b.page->post(R"({"type":"ready"})");
    QCOMPARE(b.page->calls, (QStringList{uR"(editorBridge.setThemeCSS('body { x: \'q\' }'))"_s,
                                         uR"(editorBridge.setThemeCSS('body { x: \'q\' }'))"_s}));
    QCOMPARE(b.host.events, (QStringList{u"ready"_s, u"ready"_s}));
    // Only an update records a stylesheet as injected, so it is still empty although two calls
    // were made.
    QVERIFY(!b.coordinator.lastInjectedCSS());
}

// The words are checked as soon as the message arrives, but the page is destroyed before the event
// loop runs again. The answer then has nowhere to go and must not be sent through a dangling
// pointer.
void EditorBridgeTest::spellingAnswer_isDroppedWithoutPage()
{
    FakePageSource files;
    Host host;
    FakeSpelling spelling(&host.events);
    host.spelling = &spelling;
    EditorPageCoordinator coordinator(host.describe(docA), files.source());
    std::unique_ptr<EditorWebPage> view = coordinator.makeView();
    auto *page = static_cast<FakeEditorPage *>(view.get());
    page->post(R"({"type":"checkSpelling","words":["teh"]})");
    // QPointer becomes null when the page is destroyed, which proves that the coordinator did not
    // keep it alive.
    QPointer<FakeEditorPage> gone(page);
    view.reset();
    QVERIFY(!gone);
    settle();
    // No webViewRef line either: that callback was still queued when the page went away.
    QCOMPARE(host.events, QStringList{u"spell check teh none"_s});
    QVERIFY(!coordinator.webView());
}

// The calls are built here in the table itself, and callTexts() only compares them. They are
// pieces of JavaScript, so what matters is that each text argument stays inside its quotes.
void EditorBridgeTest::callTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Given in lower case and expected in upper case, as with the document ids.
    const QUuid task(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    auto row = [](const char *name, const QString &text, const char *expected) {
        QTest::newRow(name) << text << QString::fromUtf8(expected);
    };
    row("initDocument", PageFunctions::initDocument(docA, QStringLiteral("{}")),
        "initDocument('AAAAAAAA-0000-4000-8000-000000000001', {})");
    row("setEditable true", PageFunctions::setEditable(true), "editorBridge.setEditable(true)");
    row("setEditable false", PageFunctions::setEditable(false), "editorBridge.setEditable(false)");
    // A raw line feed would end a single-quoted JavaScript string with a syntax error, so it is
    // written as a backslash and an n. Backslash and quote are escaped too.
    row("stylesheet with quote, backslash and line feed",
        PageFunctions::setThemeCSS(QStringLiteral("a'b\\c\nd")), R"(editorBridge.setThemeCSS('a\'b\\c\nd'))");
    row("stylesheet with carriage return", PageFunctions::setThemeCSS(QStringLiteral("a\r\nb")),
        R"(editorBridge.setThemeCSS('a\r\nb'))");
    row("spelling answer",
        PageFunctions::nativeSpellCheckResults(
            QJsonArray{QJsonObject{{u"word"_s, u"x"_s}, {u"misspelled"_s, false}}}),
        R"(editorBridge.nativeSpellCheckResults([{"misspelled":false,"word":"x"}]))");
    // The title is level 1, and level 0 turns the text back into body text.
    row("title", PageFunctions::toggleHeading(1), "editorBridge.toggleHeading(1)");
    row("heading", PageFunctions::toggleHeading(2), "editorBridge.toggleHeading(2)");
    row("body", PageFunctions::toggleHeading(0), "editorBridge.toggleHeading(0)");
    row("bold", PageFunctions::toggleBold(), "editorBridge.toggleBold()");
    row("italic", PageFunctions::toggleItalic(), "editorBridge.toggleItalic()");
    row("underline", PageFunctions::toggleUnderline(), "editorBridge.toggleUnderline()");
    row("strike", PageFunctions::toggleStrike(), "editorBridge.toggleStrike()");
    row("code", PageFunctions::toggleCode(), "editorBridge.toggleCode()");
    row("highlight", PageFunctions::toggleHighlight(), "editorBridge.toggleHighlight()");
    row("subscript", PageFunctions::toggleSubscript(), "editorBridge.toggleSubscript()");
    row("superscript", PageFunctions::toggleSuperscript(), "editorBridge.toggleSuperscript()");
    row("align justify", PageFunctions::setTextAlign(QStringLiteral("justify")),
        "editorBridge.setTextAlign('justify')");
    row("align left", PageFunctions::setTextAlign(QStringLiteral("left")),
        "editorBridge.setTextAlign('left')");
    row("bullet list", PageFunctions::toggleBulletList(), "editorBridge.toggleBulletList()");
    row("ordered list", PageFunctions::toggleOrderedList(), "editorBridge.toggleOrderedList()");
    row("task list", PageFunctions::toggleTaskList(), "editorBridge.toggleTaskList()");
    row("task card", PageFunctions::insertTaskCard(), "editorBridge.insertTaskCard()");
    row("blockquote", PageFunctions::toggleBlockquote(), "editorBridge.toggleBlockquote()");
    row("code block", PageFunctions::toggleCodeBlock(), "editorBridge.toggleCodeBlock()");
    row("rule", PageFunctions::setHorizontalRule(), "editorBridge.setHorizontalRule()");
    row("table", PageFunctions::insertTable(), "editorBridge.insertTable()");
    row("prompt snippet", PageFunctions::insertPromptSnippet(), "editorBridge.insertPromptSnippet()");
    // The function returns an optional, as a bad colour gives no call at all. Dereferencing it is
    // fine here because this colour is accepted.
    row("highlight colour", *PageFunctions::setHighlightColor(QStringLiteral("#86EFAC")),
        "editorBridge.setHighlightColor('#86EFAC')");
    row("task by index", PageFunctions::setTaskChecked(3, true), "editorBridge.setTaskChecked(3, true)");
    row("task by id", PageFunctions::setTaskCheckedById(task, false),
        "editorBridge.setTaskCheckedById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', false)");
    row("task text by id", PageFunctions::setTaskTextById(task, QStringLiteral("It's\\done"), QStringLiteral("a\nb")),
        "editorBridge.setTaskTextById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', 'It\\'s\\\\done', 'a\\nb')");
    // The two absent texts differ: the first becomes null, which keeps the title, the second
    // becomes an empty text.
    row("task text keeping the title", PageFunctions::setTaskTextById(task, std::nullopt, std::nullopt),
        "editorBridge.setTaskTextById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', null, '')");
    // The earlier texts are added as a fourth and fifth argument when given, and an absent one is
    // null. Left out, as in the rows before, the call has three arguments.
    row("task text from earlier texts",
        PageFunctions::setTaskTextById(task, QStringLiteral("New"), QString(), QStringLiteral("It's"), std::nullopt),
        "editorBridge.setTaskTextById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', 'New', '', 'It\\'s', null)");
    row("enable spell check", PageFunctions::enableSpellCheck(QStringLiteral("en_GB")),
        "editorBridge.enableSpellCheck('en_GB')");
    row("disable spell check", PageFunctions::disableSpellCheck(), "editorBridge.disableSpellCheck()");
    row("spell check language", PageFunctions::setSpellCheckLanguage(QStringLiteral("de_DE")),
        "editorBridge.setSpellCheckLanguage('de_DE')");
    // The quotes in the value are escaped, so the text that looks like further script stays part
    // of the one string argument.
    row("language cannot leave its quotes",
        PageFunctions::setSpellCheckLanguage(QStringLiteral("x'); alert(1); ('")),
        R"(editorBridge.setSpellCheckLanguage('x\'); alert(1); (\''))");
    row("debug", PageFunctions::debugDocument(), "editorBridge.debugDocument()");
    row("heal", PageFunctions::healSnippets(), "editorBridge.healSnippets()");
}

void EditorBridgeTest::callTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// An absent colour, a colour name and one with five digits give no call text. Without a page the
// completion is not run either, so a caller cannot count on it for cleaning up.
void EditorBridgeTest::callWithoutPage_sendsNothing()
{
    QVERIFY(!PageFunctions::setHighlightColor(std::nullopt));
    QVERIFY(!PageFunctions::setHighlightColor(QStringLiteral("red")));
    QVERIFY(!PageFunctions::setHighlightColor(QStringLiteral("#86efa")));
    bool completed = false;
    PageFunctions::call(nullptr, PageFunctions::toggleBold(),
                        [&](const PageCallResult &) { completed = true; });
    PageFunctions::runHealSnippets(nullptr, [&](int, int) { completed = true; });
    QVERIFY(!completed);
}

// "value" and "error" are what the page answers. "completion" is the pair of counts passed back by
// healing; debugging takes no completion, so it stays empty there.
void EditorBridgeTest::healAndDebugResults_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("completion");
    QTest::newRow("healed and removed")
        << u"heal"_s << QVariant(QVariantMap{{u"healed"_s, 2}, {u"removed"_s, 1}}) << u""_s
        << QStringList{u"✅ Healed document: healed=2, removed=1"_s} << u"2,1"_s;
    // JavaScript numbers can arrive as doubles, so 3.0 is accepted as 3. The missing count becomes
    // 0.
    QTest::newRow("healed without removed")
        << u"heal"_s << QVariant(QVariantMap{{u"healed"_s, 3.0}}) << u""_s
        << QStringList{u"✅ Healed document: healed=3, removed=0"_s} << u"3,0"_s;
    // A text "2" and a fraction 1.5 are not counts, and each becomes 0 instead of being converted
    // or rounded.
    QTest::newRow("heal fields of the wrong kind")
        << u"heal"_s << QVariant(QVariantMap{{u"healed"_s, u"2"_s}, {u"removed"_s, 1.5}}) << u""_s
        << QStringList{u"✅ Healed document: healed=0, removed=0"_s} << u"0,0"_s;
    // The completion runs with 0,0 even when the page returns nothing or fails, so a caller that
    // has a page gets an answer.
    QTest::newRow("heal returning nothing") << u"heal"_s << QVariant() << u""_s << QStringList{} << u"0,0"_s;
    QTest::newRow("heal failing") << u"heal"_s << QVariant() << u"boom"_s
                                  << QStringList{u"❌ Error healing document: boom"_s} << u"0,0"_s;
    QTest::newRow("debug dictionary") << u"debug"_s << QVariant(QVariantMap{{u"nodeCount"_s, 4}}) << u""_s
                                      << QStringList{uR"(📄 Document debug: {"nodeCount":4})"_s} << u""_s;
    // Only a dictionary is printed; any other result passes without a log line.
    QTest::newRow("debug other result") << u"debug"_s << QVariant(7) << u""_s << QStringList{} << u""_s;
    QTest::newRow("debug failing") << u"debug"_s << QVariant() << u"boom"_s
                                   << QStringList{u"❌ Error debugging document: boom"_s} << u""_s;
}

void EditorBridgeTest::healAndDebugResults()
{
    QFETCH(QString, call);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    QFETCH(QStringList, logs);
    QFETCH(QString, completion);
    FakeEditorPage page;
    // Captures by reference, which is fine because the page does not outlive this function.
    page.answer = [&](const QString &) {
        return PageCallResult{value, error.isEmpty() ? std::nullopt : std::optional<QString>(error)};
    };
    core::LogCapture log;
    QString got;
    if (call == u"heal")
        PageFunctions::runHealSnippets(
            &page, [&](int healed, int removed) { got = QStringLiteral("%1,%2").arg(healed).arg(removed); });
    else
        PageFunctions::runDebugDocument(&page);
    QCOMPARE(page.calls,
             QStringList{call == u"heal" ? PageFunctions::healSnippets() : PageFunctions::debugDocument()});
    QCOMPARE(log.lines(), logs);
    QCOMPARE(got, completion);
}

// "loaded" is the path of the page below the source folder. Empty means that nothing is
// pre-warmed, and the log line is then compared without a path.
void EditorBridgeTest::cache_preWarmLogsWhereThePageCameFrom_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("in Editor") << int(FakePageSource::CollabInFolder | FakePageSource::CollabAtRoot)
                               << u"🔥 Pre-warming editor WebView from: %1"_s << u"Editor/index-collab.html"_s;
    QTest::newRow("at the root") << int(FakePageSource::CollabAtRoot)
                                 << u"🔥 Pre-warming editor WebView from root: %1"_s << u"index-collab.html"_s;
    QTest::newRow("regular page is never pre-warmed")
        << int(FakePageSource::Regular) << u"⚠️ Cannot pre-warm editor: HTML not found in bundle"_s
        << u""_s;
}

void EditorBridgeTest::cache_preWarmLogsWhereThePageCameFrom()
{
    QFETCH(int, files);
    QFETCH(QString, log);
    QFETCH(QString, loaded);
    FakePageSource source(files);
    core::LogCapture capture;
    EditorWebViewCache cache(source.source());
    QCOMPARE(capture.lines(), QStringList{loaded.isEmpty() ? log : log.arg(source.path(loaded))});
    if (loaded.isEmpty()) {
        QVERIFY(!cache.webView());
        // Taking from an empty cache gives a null page, which the caller has to check for.
        QVERIFY(!cache.takePreWarmed().webView);
        return;
    }
    auto *page = static_cast<FakeEditorPage *>(cache.webView());
    QCOMPARE(page->loads, QList<QUrl>{QUrl::fromLocalFile(source.path(loaded))});
    QVERIFY(page->hasScriptMessageHandler());
    // A pre-warmed page reports only its messages, to a handler of the cache. Navigation events
    // have no receiver until a coordinator takes the page.
    QVERIFY(!page->navigationDelegate());
    QVERIFY(cache.preWarmHandler());
}

// Just one message on the right channel sets the flag. "ready" must not, since a coordinator uses
// the flag to decide whether it may send initDocument at once.
void EditorBridgeTest::cache_preWarmedFlagFollowsOnlyEditorLoaded_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("editorLoaded") << u"tiptap"_s << uR"({"type":"editorLoaded"})"_s << true;
    QTest::newRow("another message") << u"tiptap"_s << uR"({"type":"ready"})"_s << false;
    QTest::newRow("another channel") << u"other"_s << uR"({"type":"editorLoaded"})"_s << false;
    QTest::newRow("type as number") << u"tiptap"_s << uR"({"type":1})"_s << false;
}

void EditorBridgeTest::cache_preWarmedFlagFollowsOnlyEditorLoaded()
{
    QFETCH(QString, channel);
    QFETCH(QString, body);
    QFETCH(bool, loaded);
    FakePageSource files;
    EditorWebViewCache cache(files.source());
    core::LogCapture log;
    files.last()->post(parseValue(body), channel);
    // Set as soon as the message arrives, so a page taken within the same turn carries the right
    // value. The log line follows a turn later.
    QCOMPARE(cache.isEditorLoaded(), loaded);
    settle();
    QCOMPARE(log.lines(),
             loaded ? QStringList{u"🔥 Pre-warm: editor HTML + JS loaded and ready"_s} : QStringList{});
    log.clear();
    EditorWebViewCache::PreWarmed taken = cache.takePreWarmed();
    QVERIFY(taken.webView);
    QCOMPARE(taken.isEditorLoaded, loaded);
    // The cache removes its own handler when it gives the page away, so the coordinator can
    // install its own. The flag and handler left in the cache are reset as well.
    QVERIFY(!taken.webView->hasScriptMessageHandler());
    QVERIFY(!cache.isEditorLoaded());
    QVERIFY(!cache.preWarmHandler());
    QCOMPARE(
        log.lines(),
        QStringList{QStringLiteral("🔥 Pre-warmed WebView taken (editorLoaded: %1)").arg(boolText(loaded))});
}

// The first coordinator uses the one pre-warmed page, so the count stays at 1. The second finds
// the slot empty and loads a page of its own, and the cache does not start another in the
// background.
void EditorBridgeTest::cache_preWarmedSlotIsNeverRefilled()
{
    FakePageSource files;
    EditorWebViewCache cache(files.source());
    Host host;
    EditorPageCoordinator first(host.describe(docA, &cache), files.source());
    std::unique_ptr<EditorWebPage> firstView = first.makeView();
    QCOMPARE(files.made.size(), 1);
    core::LogCapture log;
    EditorPageCoordinator second(host.describe(docB, &cache), files.source());
    std::unique_ptr<EditorWebPage> secondView = second.makeView();
    QCOMPARE(files.made.size(), 2);
    QVERIFY(secondView.get() != firstView.get());
    QCOMPARE(log.lines(), QStringList{u"📝 Loading collaborative editor from: "_s +
                                      files.path(u"Editor/index-collab.html"_s)});
    QVERIFY(!cache.webView());
}

void EditorBridgeTest::cache_preWarmOnRequest_data()
{
    QTest::addColumn<bool>("takenFirst");
    QTest::addColumn<int>("pagesMade");
    QTest::newRow("requested twice: one page") << false << 1;
    QTest::newRow("taken before the request: never filled") << true << 0;
}

// With OnRequest the constructor makes no page; startPreWarm() does, and a second call adds none.
// Taking from the slot closes it even while it is still empty, so a request after that makes
// nothing.
void EditorBridgeTest::cache_preWarmOnRequest()
{
    QFETCH(bool, takenFirst);
    QFETCH(int, pagesMade);
    FakePageSource files;
    EditorWebViewCache cache(files.source(), nullptr, EditorWebViewCache::PreWarmStart::OnRequest);
    QCOMPARE(files.made.size(), 0);
    QVERIFY(!cache.webView());
    if (takenFirst)
        QVERIFY(!cache.takePreWarmed().webView);
    cache.startPreWarm();
    cache.startPreWarm();
    QCOMPARE(files.made.size(), pagesMade);
    QCOMPARE(cache.webView() != nullptr, pagesMade > 0);
}

// There is one place for a parked page. Parking a second one destroys the first, and restoring
// empties the place.
void EditorBridgeTest::cache_parkKeepsOnlyTheLastPageAndRestoresOnce()
{
    FakePageSource files;
    EditorWebViewCache cache(files.source());
    core::LogCapture log;
    auto first = std::make_unique<FakeEditorPage>();
    QPointer<FakeEditorPage> firstPage(first.get());
    auto second = std::make_unique<FakeEditorPage>();
    // Kept to compare the identity of the page after ownership has moved into the cache.
    EditorWebPage *secondPage = second.get();
    cache.park(std::move(first), docA);
    cache.park(std::move(second), docB);
    QVERIFY(!firstPage);
    QCOMPARE(cache.parkedWebView(), secondPage);
    QCOMPARE(cache.parkedDocumentId(), std::optional<QUuid>(docB));
    std::optional<EditorWebViewCache::Parked> restored = cache.restoreParked();
    QVERIFY(restored);
    QCOMPARE(restored->webView.get(), secondPage);
    QCOMPARE(restored->documentId, docB);
    // A second restore has to give nothing, or two coordinators could own the same page.
    QVERIFY(!cache.restoreParked());
    QVERIFY(!cache.parkedDocumentId());
    // The page pushed out by the second park() is destroyed without a log line of its own.
    QCOMPARE(log.lines(), (QStringList{u"🅿️ Editor WebView parked (document: AAAAAAAA)"_s,
                                       u"🅿️ Editor WebView parked (document: BBBBBBBB)"_s,
                                       u"🅿️ Parked editor WebView restored (document: BBBBBBBB)"_s}));
}

// An empty user in "parkedFor" or after the step name means that nobody is signed in. "kept" tells
// whether the page is still alive after the step.
void EditorBridgeTest::cache_parkedPageIsDroppedForAnotherUser_data()
{
    QTest::addColumn<QString>("parkedFor");
    QTest::addColumn<QString>("step"); // "restore <user>", "user <user>", "drop"
    QTest::addColumn<bool>("kept");
    QTest::newRow("restored for the same user") << u"u1"_s << u"restore u1"_s << true;
    QTest::newRow("restored for another user") << u"u1"_s << u"restore u2"_s << false;
    // No user and some user count as different users, in both directions, as the next row shows.
    QTest::newRow("restored after signing in") << u""_s << u"restore u1"_s << false;
    QTest::newRow("signed out") << u"u1"_s << u"user "_s << false;
    QTest::newRow("same user again") << u"u1"_s << u"user u1"_s << true;
    QTest::newRow("dropped on sign-out") << u"u1"_s << u"drop"_s << false;
}

// A parked page still holds the document of the user it was parked for, so it must be destroyed,
// and not merely withheld, when the user differs.
void EditorBridgeTest::cache_parkedPageIsDroppedForAnotherUser()
{
    QFETCH(QString, parkedFor);
    QFETCH(QString, step);
    QFETCH(bool, kept);
    auto user = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    FakePageSource files;
    EditorWebViewCache cache(files.source());
    auto page = std::make_unique<FakeEditorPage>();
    QPointer<FakeEditorPage> parked(page.get());
    cache.park(std::move(page), docA, user(parkedFor));
    core::LogCapture log;
    std::optional<EditorWebViewCache::Parked> restored;
    if (step.startsWith(u"restore "))
        restored = cache.restoreParked(user(step.mid(8)));
    else if (step.startsWith(u"user "))
        cache.userDidChange(user(step.mid(5)));
    else
        cache.dropParked();
    // For a page that was restored, the variable "restored" keeps it alive at this point;
    // otherwise the cache does.
    QCOMPARE(bool(parked), kept);
    if (!kept) {
        QVERIFY(!restored);
        QVERIFY(!cache.parkedWebView());
        QCOMPARE(log.lines(), QStringList{u"🧹 Parked editor WebView dropped (document: AAAAAAAA)"_s});
    }
}

// Follows one page through two editors. Parking must cut it off from the coordinator that is
// closing, and the next coordinator must become the only receiver of its messages.
void EditorBridgeTest::cache_parkedPageReleasesTheClosingCoordinator()
{
    FakePageSource files;
    EditorWebViewCache cache(files.source());
    Host host;
    auto closing = std::make_unique<EditorPageCoordinator>(host.describe(docA, &cache), files.source());
    std::unique_ptr<EditorWebPage> view = closing->makeView();
    auto *page = static_cast<FakeEditorPage *>(view.get());
    page->post(R"({"type":"editorLoaded"})");
    page->post(QJsonObject{{u"type"_s, u"ready"_s}, {u"documentId"_s, idA}});
    settle();
    host.events.clear();
    cache.park(std::move(view), docA);
    // Parking removes the handler, so content posted while the page is parked reaches nobody.
    QVERIFY(!page->hasScriptMessageHandler());
    page->post(R"({"type":"contentChange","text":"after park"})");
    settle();
    QVERIFY(host.events.isEmpty());

    // The next editor takes the running page over for another document, without loading it again.
    Host next;
    EditorPageCoordinator opening(next.describe(docB, &cache), files.source());
    std::unique_ptr<EditorWebPage> reused = opening.makeView();
    QCOMPARE(reused.get(), static_cast<EditorWebPage *>(page));
    // The single load is the one made when the cache pre-warmed the page.
    QCOMPARE(page->loads.size(), 1);
    QCOMPARE(page->calls.last(), initCall(idB));
    page->post(
        QJsonObject{{u"type"_s, u"contentChange"_s}, {u"text"_s, u"B text"_s}, {u"documentId"_s, idB}});
    settle();
    // "ready" is reported although the page did not send it again: a restored page counts as ready
    // from the start.
    QCOMPARE(next.events,
             (QStringList{u"webViewRef"_s, u"ready"_s, u"content BBBBBBBB text=B text title= json=none"_s}));
    QVERIFY(host.events.isEmpty());
}

// Defines main() with a QCoreApplication and no GUI, which is enough for processEvents(). The
// definitions after it still belong to the test, because the slots are found through the class
// declaration.
QTEST_GUILESS_MAIN(EditorBridgeTest)
void EditorBridgeTest::postedBlocks_countWordsAsTheWholeText_data()
{
    // Each post: the whole document's block texts ("whole a|b|c"), or a run replacing blocks
    // ("from,removed:x|y", no texts after the colon for none).
    QTest::addColumn<QStringList>("posts");
    // Word counts by hand: 3, then 4 with "three fo", still 4 with "three four", then 7. The last
    // run starts at 2, the end of the list, and removes nothing, so it appends.
    QTest::newRow("typing at the end of a block, then a new block")
        << QStringList{u"whole one two|three"_s, u"1,1:three fo"_s, u"1,1:three four"_s, u"2,0:five six seven"_s};
    // The split turns 4 words into 5, since "be" and "ta" now lie in separate blocks, and joining
    // them gives 4 again.
    QTest::newRow("a block split inside a word, then joined")
        << QStringList{u"whole alpha beta gamma|delta"_s, u"0,1:alpha be|ta gamma"_s, u"0,2:alpha beta gamma"_s};
    // Blocks 1 and 2 are deleted, which leaves two. The first of these is replaced by an empty
    // block and "  x  ", making three, and the last run deletes all three, so the document ends up
    // empty.
    QTest::newRow("blocks deleted, emptied and of white space alone")
        << QStringList{u"whole a b| |c\td|e\u00a0f"_s, u"1,2:"_s, u"0,1:|  x  "_s, u"0,3:"_s};
    // "0,0:w" inserts in front without removing anything. The whole post then has to discard the
    // counts of every block held before.
    QTest::newRow("a whole post after runs")
        << QStringList{u"whole x|y"_s, u"0,0:w"_s, u"whole fresh start|and more words"_s, u"1,1:and fewer"_s};
}

// A large document's word count, kept by block as runs of blocks come, is that of its whole text.
void EditorBridgeTest::postedBlocks_countWordsAsTheWholeText()
{
    QFETCH(QStringList, posts);
    PostedBlocks posted;
    const QUuid documentId = QUuid::fromString(idA);
    qint64 seq = 0;
    for (const QString &post : posts) {
        // Sequence numbers start at 1 and rise by one per post. Each run names the number before
        // its own as its base, so none is refused for its order.
        QJsonObject blocks{{u"seq"_s, double(++seq)}};
        QString texts = post;
        if (post.startsWith(u"whole "_s)) {
            texts = post.mid(6);
            blocks.insert(u"head"_s, u"{\"content\":["_s);
            blocks.insert(u"tail"_s, u"]}"_s);
        } else {
            const qsizetype colon = post.indexOf(u':');
            const QStringList run = post.left(colon).split(u',');
            texts = post.mid(colon + 1);
            blocks.insert(u"base"_s, double(seq - 1));
            blocks.insert(u"from"_s, run.at(0).toDouble());
            blocks.insert(u"removed"_s, run.at(1).toDouble());
        }
        // Splitting an empty text gives one empty entry, not none. For a run that would insert an
        // empty block where the row means none, so it is turned into an empty list. A whole post
        // with no text keeps its one empty block.
        const QStringList list = texts.isEmpty() && !post.startsWith(u"whole "_s) ? QStringList() : texts.split(u'|');
        QJsonArray jsons;
        // Gives each block its own JSON, for example 200 and 201 in the second post, so a block
        // kept from an earlier post can be told from its replacement.
        for (qsizetype i = 0; i < list.size(); ++i)
            jsons.append(u"{\"n\":%1}"_s.arg(seq * 100 + i));
        blocks.insert(u"jsons"_s, jsons);
        blocks.insert(u"texts"_s, QJsonArray::fromStringList(list));
        const std::optional<PostedBlocks::Content> content = posted.apply(documentId, blocks);
        QVERIFY2(content, qPrintable(post));
        // The count kept block by block must equal a fresh count over the joined text. This fails
        // if a run forgets to subtract the words of the blocks it removed.
        QCOMPARE(content->layout.wordCount, core::countWords(content->text));
        // The layout holds the pieces of the document, so head, blocks joined by commas, and tail
        // must give exactly the JSON reported with it.
        QCOMPARE(content->layout.head + content->layout.blocks.join(',') + content->layout.tail, content->json);
    }
}

#include "tst_editorbridge.moc"
