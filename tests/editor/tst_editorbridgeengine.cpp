// The bridge with the real editor page in Qt WebEngine: pre-warmed page, "ready" and content
// changes, page calls and their errors, parking and taking the page over for another document.
#include <core/settings.h>
#include <core/uuid.h>
#include <editor/collabserverapi.h>
#include <editor/pagefunctions.h>
#include <editor/webengine/editorwebviewcache.h>
#include <editor/webengine/tiptapcollabwebview.h>
#include <editor/webengine/webengineeditorpage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::webengine;

namespace {

// Wraps the text in the smallest tree the tests need: a doc node holding one paragraph holding one
// text node, written as compact JSON. For "Alpha text" the text node is
// {"type":"text","text":"Alpha text"}. Both callers pass text that is not empty.
QByteArray paragraphDoc(const QString &text)
{
    const QJsonObject textNode{{u"type"_s, u"text"_s}, {u"text"_s, text}};
    const QJsonObject paragraph{{u"type"_s, u"paragraph"_s}, {u"content"_s, QJsonArray{textNode}}};
    return QJsonDocument(QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, QJsonArray{paragraph}}})
        .toJson(QJsonDocument::Compact);
}

// A host of one bridge: re-renders on "ready" and records what the page reported.
class Host final
{
public:
    // The callbacks put into the description capture this, so a Host has to stay at the address
    // where it was built. Build it in place or behind a unique_ptr, as the test does, and do not
    // move it.
    Host(const QUuid &documentId, const QString &text, EditorWebViewCache *cache)
    {
        m_description.documentId = documentId;
        m_description.canEdit = true;
        m_description.themeCSS = QStringLiteral("#editor { color: rgb(1, 2, 3); }");
        m_description.webViewCache = cache;
        m_description.content = paragraphDoc(text);
        m_description.onReady = [this] {
            ++readyCount;
            // The member is still null while the web view's constructor runs. A "ready" reported
            // that early is counted but renders nothing, so the check keeps the callback from
            // going through a null pointer.
            if (bridge)
                bridge->updateDescription(m_description);
        };
        m_description.onContentChange = [this](const QUuid &id, const QString &changed, const QString &,
                                               const std::optional<QByteArray> &json,
                                               const std::optional<QByteArray> &, bool,
                                               const std::optional<PostedBlocks::Layout> &) {
            contents.append({id, changed});
            // The JSON is optional in a report. A report without it leaves the last JSON in place,
            // so lastJson may be older than the last entry of contents.
            if (json)
                lastJson = *json;
        };
        bridge = std::make_unique<TiptapCollabWebView>(m_description);
        bridge->resize(800, 600);
        bridge->show();
    }

    bool hasContent(const QUuid &id, const QString &needle) const
    {
        for (const auto &[documentId, text] : contents) {
            if (documentId == id && text.contains(needle))
                return true;
        }
        return false;
    }

    std::unique_ptr<TiptapCollabWebView> bridge;
    int readyCount = 0;
    QList<QPair<QUuid, QString>> contents;
    QByteArray lastJson;

private:
    TiptapCollabDescription m_description;
};

// Turns the asynchronous script call into a plain return value. The wait runs the event loop, so
// other page messages and host callbacks may arrive meanwhile. After 10 seconds without an answer,
// the result carries the error "timed out".
PageCallResult evaluate(EditorWebPage *page, const QString &script)
{
    PageCallResult result;
    bool done = false;
    page->runJavaScript(script, [&](const PageCallResult &r) {
        result = r;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        result.error = QStringLiteral("timed out");
    return result;
}

} // namespace

class EditorBridgeEngineTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void realPage_opensParksAndIsTakenOverWithoutReloading();

private:
    QTemporaryDir m_dir;
    // Declared after the folder, so it is destroyed first and its file still has a place to be
    // written. cleanupTestCase clears the global instance before either goes.
    std::unique_ptr<core::Settings> m_settings;
};

void EditorBridgeEngineTest::initTestCase()
{
    // A host set in the environment of the machine would otherwise reach the code under test.
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    m_settings = std::make_unique<core::Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(m_settings.get());
}

void EditorBridgeEngineTest::cleanupTestCase()
{
    core::Settings::setInstance(nullptr);
}

void EditorBridgeEngineTest::realPage_opensParksAndIsTakenOverWithoutReloading()
{
    const QUuid docA = core::newUuid();
    const QUuid docB = core::newUuid();
    EditorWebViewCache cache;
    // Asking for the view must yield a page before any host exists. The test then waits until the
    // editor is loaded, because the load counter below must start from a finished page.
    QVERIFY(cache.webView());
    QTRY_VERIFY_WITH_TIMEOUT(cache.isEditorLoaded(), 30000);

    auto *engine = static_cast<WebEngineEditorPage *>(cache.webView());
    QWebEngineSettings *settings = engine->page()->settings();
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    QCOMPARE(engine->page()->url(), QUrl(QStringLiteral("qrc:/Editor/index-collab.html")));
    int loadsStarted = 0;
    // Connected after the first load has ended, so the counter sees reloads alone. It has to stay
    // at 0 through opening, parking and taking over.
    QObject::connect(engine->page(), &QWebEnginePage::loadStarted, engine, [&] { ++loadsStarted; });

    auto first = std::make_unique<Host>(docA, QStringLiteral("Alpha text"), &cache);
    EditorWebPage *page = first->bridge->webView();
    QCOMPARE(page, static_cast<EditorWebPage *>(engine));
    // The bridge has taken the page, so the cache no longer offers it; one page serves one owner
    // at a time.
    QVERIFY(!cache.webView());
    QTRY_VERIFY_WITH_TIMEOUT(first->readyCount > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(first->hasContent(docA, QStringLiteral("Alpha text")), 20000);
    QVERIFY(first->lastJson.contains("Alpha text"));
    // The id is taken when initDocument's answer comes back, which may follow the page's first messages.
    QTRY_COMPARE_WITH_TIMEOUT(first->bridge->coordinator()->currentDocumentId(), std::optional<QUuid>(docA), 20000);
    QCOMPARE(first->bridge->coordinator()->lastCanEdit(), std::optional<bool>(true));

    // Page calls run the documented texts; their values and errors come back.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, QStringLiteral("document.getElementById('tolvu-theme').textContent")).value.toString(),
        QStringLiteral("#editor { color: rgb(1, 2, 3); }"), 10000);
    // The text holds an apostrophe, a single backslash and a line break, which would end or change
    // a script string if they were not escaped. Reading the same text back shows that the escaping
    // keeps it whole.
    const QString css = QStringLiteral("/* it's a \\ test */\n#editor { color: rgb(4, 5, 6); }");
    QVERIFY(evaluate(page, PageFunctions::setThemeCSS(css)).ok());
    QCOMPARE(
        evaluate(page, QStringLiteral("document.getElementById('tolvu-theme').textContent")).value.toString(),
        css);
    const PageCallResult failed = evaluate(page, QStringLiteral("editorBridge.noSuchFunction()"));
    QVERIFY(failed.error);
    QVERIFY2(failed.error->contains(u"noSuchFunction"), qPrintable(*failed.error));
    QCOMPARE(
        evaluate(page, QStringLiteral("document.querySelector('.tiptap').getAttribute('contenteditable')"))
            .value.toString(),
        QStringLiteral("true"));

    // Closing the editor parks its page; the next editor takes it over for another document.
    cache.park(first->bridge->takeWebView(), docA);
    first.reset();
    QCOMPARE(cache.parkedWebView(), page);

    Host second(docB, QStringLiteral("Beta text"), &cache);
    QCOMPARE(second.bridge->webView(), page);
    QVERIFY(!cache.parkedWebView());
    QTRY_VERIFY_WITH_TIMEOUT(second.hasContent(docB, QStringLiteral("Beta text")), 20000);
    QVERIFY(second.readyCount > 0);
    QTRY_COMPARE_WITH_TIMEOUT(second.bridge->coordinator()->currentDocumentId(), std::optional<QUuid>(docB), 20000);
    // Goes through each report the second host received, not just the last. A late message that
    // still carried the first document's id or text would fail here.
    for (const auto &[documentId, text] : second.contents) {
        QCOMPARE(documentId, docB);
        QVERIFY(!text.contains(u"Alpha"));
    }
    QCOMPARE(loadsStarted, 0);
    // Asks the page itself which document it holds, so the bridge and the page are shown to agree.
    QCOMPARE(evaluate(page, QStringLiteral("editorBridge.debugDocument().documentId")).value.toString(),
             core::uuidText(docB));
}

QTEST_MAIN(EditorBridgeEngineTest)
#include "tst_editorbridgeengine.moc"
