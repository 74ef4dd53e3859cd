// The built editor page in Qt WebEngine: messages on "tiptap", initDocument and editorBridge,
// driven with the page's documented call texts and a local collaboration server.
#include "../support/collabserverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The tests load one of these two built pages. Where the regular page is wanted as HTML text,
// PageHost reads the resource itself and this URL goes unused; the hand-over test loads the
// regular page by its URL.
const QUrl collabPage(QStringLiteral("qrc:/Editor/index-collab.html"));
const QUrl regularPage(QStringLiteral("qrc:/Editor/index.html"));

// The channel object "tiptap": records every message the page posts.
class Recorder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Recorder)

public:
    explicit Recorder(QObject *parent = nullptr) : QObject(parent) {}

    // Invokable so that the page's script can call it through the web channel. A body that is not
    // a JSON object is stored as an empty object, which has no type and so matches none of the
    // lookups by type.
    Q_INVOKABLE void postMessage(const QJsonValue &body) { m_messages.append(body.toObject()); }

    // Filters the log in order of arrival, so first() and last() of the result are the oldest and
    // newest message of that type. Leaving out the document id matches messages of every document,
    // and also those that carry no id. The result is a copy, so a loop over it stays valid while
    // the event loop records more. Callers make sure it is not empty before they use first() or
    // last().
    QList<QJsonObject> of(const QString &type, const QString &documentId = {}) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject &m : m_messages) {
            if (m.value(u"type").toString() == type &&
                (documentId.isEmpty() || m.value(u"documentId").toString() == documentId))
                result.append(m);
        }
        return result;
    }

    // Grows for the life of the page and is not cleared between steps. A wait can therefore be met
    // by a message that came earlier, which is why tests use distinct words and note counts before
    // an action.
    QList<QJsonObject> m_messages;
};

// A fresh id gives each test its own room on the shared server, as the room's path contains the
// id. The form is 36 characters, upper case, without braces.
QString newDocumentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Text arguments are escaped like the stylesheet: backslash, quote, line feed, carriage return.
QString quoted(const QString &text)
{
    QString escaped = text;
    // The backslash must be replaced first. For the text it's the quote step then yields it\'s;
    // were backslashes doubled after that step, the result would be it\\'s, where the quote ends
    // the script literal early.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    escaped.replace(u'\r', QStringLiteral("\\r"));
    return u'\'' + escaped + u'\'';
}

// The fixture folder is a string literal macro set by the build, joined to the slash at compile
// time. A file that cannot be opened aborts the whole run, since no test result would mean
// anything; text that is not a JSON object gives an empty object.
QJsonObject fixture(const QString &name)
{
    QFile file(QStringLiteral(TOLVU_EDITOR_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Builds a document of one paragraph with one text run. The null textAlign is spelled out because
// tests compare what the page posts with this object for equality, and QJsonObject treats a
// missing key and a null value as different.
QJsonObject paragraphDoc(const QString &text)
{
    const QJsonObject textNode{{u"type"_s, u"text"_s}, {u"text"_s, text}};
    const QJsonObject paragraph{{u"type"_s, u"paragraph"_s},
                                {u"attrs"_s, QJsonObject{{u"textAlign"_s, QJsonValue::Null}}},
                                {u"content"_s, QJsonArray{textNode}}};
    return QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, QJsonArray{paragraph}}};
}

// One web view with its own off-the-record profile, so two pages share nothing but the server.
class PageHost final
{
    Q_DISABLE_COPY_MOVE(PageHost)

public:
    explicit PageHost(const QUrl &url, bool asHtml = false)
    {
        // The channel and its object are set up before anything is loaded, so that "tiptap" is
        // there when the page's script connects and the early editorLoaded message is not lost.
        m_channel.registerObject(QStringLiteral("tiptap"), &m_recorder);
        // The view is the page's parent, so the page is deleted together with the view and needs
        // no delete here. Its profile is this object's own member, which must outlive it.
        auto *page = new QWebEnginePage(&m_profile, &m_view);
        page->setWebChannel(&m_channel);
        m_view.setPage(page);
        m_view.resize(900, 700);
        m_view.show();
        if (asHtml) {
            // As the regular page is loaded: its text with the folder as base URL.
            QFile file(QStringLiteral(":/Editor/index.html"));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("regular page missing from the resources");
            // HTML given as text has no location of its own. The folder URL makes its relative
            // links to scripts and styles resolve inside the resources.
            page->setHtml(QString::fromUtf8(file.readAll()), QUrl(QStringLiteral("qrc:/Editor/")));
        } else {
            page->load(url);
        }
    }

    // Makes the asynchronous script call look synchronous by running the event loop until the
    // answer arrives. Messages from this page and other pages are recorded meanwhile, so the log
    // can grow during a call. After ten seconds it logs the script and returns an invalid
    // QVariant, which reads as false, zero or an empty text in the callers' conversions.
    QVariant eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        m_view.page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("script timed out: %s", qPrintable(script));
        return result;
    }

    // Has to succeed before the first call into the page, because the functions the tests use are
    // defined by the page's own script. The limit is generous as it includes starting the web
    // engine.
    bool waitLoaded()
    {
        return QTest::qWaitFor([this] { return !m_recorder.of(u"editorLoaded"_s).isEmpty(); }, 20000);
    }

    // Calls the page's initDocument with the config written as compact JSON, which the script
    // reads as an object literal. The id goes in without escaping, which suits the UUIDs the tests
    // pass. With a default-constructed host the page works without a server. The call returns once
    // the script has run, not once the document is shown, so callers follow it with waitReady or
    // waitContent.
    void initDocument(const QString &documentId, const QString &host, const QJsonObject &content,
                      bool canEdit = true, bool localRoom = false)
    {
        QJsonObject config{{u"partyKitHost"_s, host},
                           {u"userId"_s, u""_s},
                           {u"userName"_s, u"Anonymous"_s},
                           {u"userColor"_s, u"#007AFF"_s},
                           {u"canEdit"_s, canEdit}};
        if (localRoom)
            config.insert(QStringLiteral("localRoom"), true);
        // Empty content is left out altogether, so the page sees no content key instead of an
        // object that is not a document.
        if (!content.isEmpty())
            config.insert(QStringLiteral("content"), content);
        eval(u"initDocument('" + documentId + u"', " +
             QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)) + u')');
    }

    // Met at once if the page has already posted ready for this id, so it tells nothing about a
    // second initDocument of the same document.
    bool waitReady(const QString &documentId)
    {
        return QTest::qWaitFor([&] { return !m_recorder.of(u"ready"_s, documentId).isEmpty(); }, 20000);
    }

    // Searches every change recorded for the document, not just the newest. It proves that the
    // text was posted at some time, not that it still stands, so the needle must be a word that no
    // earlier step brought in.
    bool waitContent(const QString &documentId, const QString &needle)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QJsonObject &m : m_recorder.of(u"contentChange"_s, documentId)) {
                    if (m.value(u"text").toString().contains(needle))
                        return true;
                }
                return false;
            },
            20000);
    }

    // The text shown, without the collaborators' cursor labels.
    QString editorText()
    {
        // Works on a clone, so taking out the cursor labels does not disturb the live editor.
        // Without this step a collaborator's name would count as text and two converged pages
        // would compare as different.
        return eval(QStringLiteral("(() => { const e = document.querySelector('.tiptap').cloneNode(true);"
                                   " e.querySelectorAll('.ProseMirror-yjs-cursor').forEach(n => n.remove());"
                                   " return e.innerText })()"))
            .toString();
    }

    // Sends real key events to the view's focus proxy, the widget that takes the web content's
    // input. It returns before the page has handled the keys, which run in another process, so
    // callers must wait for the text or a change before they check anything.
    void type(const QString &text)
    {
        eval(QStringLiteral("document.querySelector('.tiptap').focus()"));
        QTest::keyClicks(m_view.focusProxy(), text);
    }

    // Declaration order matters, as members are destroyed in reverse: the view goes first and
    // takes its page along, then the channel, then the recorder it refers to, and last the
    // profile, which Qt requires to outlive its pages.
    QWebEngineProfile m_profile;
    Recorder m_recorder;
    QWebChannel m_channel;
    QWebEngineView m_view;
};

} // namespace

// Qt Test runs the private slots in the order declared and calls each with a _data partner once
// per row. One server process serves the whole run; tests stay apart through their own document
// ids and their own PageHost objects. The QVERIFY and QCOMPARE macros leave the slot on failure,
// so later steps can rely on earlier ones.
class EditorPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void editorLoaded_isPostedAndFunctionsExist_data();
    void editorLoaded_isPostedAndFunctionsExist();
    void initDocument_showsStoredContentAsFirstChange_data();
    void initDocument_showsStoredContentAsFirstChange();
    void typing_postsContentChangeWithDocumentId();
    void switchingDocuments_neverPostsOldTextUnderNewId();
    void handOver_keysStillOnTheirWay_reachTheDocumentTheyWereTypedInto_data();
    void handOver_keysStillOnTheirWay_reachTheDocumentTheyWereTypedInto();
    void twoPages_convergeAndEmptyRoomIsSeededOnce_data();
    void twoPages_convergeAndEmptyRoomIsSeededOnce();
    void twoPages_typingAtOnceKeepsEveryCharacterOnce_data();
    void twoPages_typingAtOnceKeepsEveryCharacterOnce();
    void refusingRoom_showsTheHostUnreachable();
    void serverReset_emptiesTheRoom();
    void setEditableFalse_blocksInput();
    void setThemeCSS_appliesEscapedStylesheet();
    void taskCards_getIdsAndFollowToggles();
    void developerCalls_answerDictionaries();
    void localRoom_joiningPageStartsFromTheRoomAndFollowsIt();

private:
    QString host() const { return m_server.host(); }
    // POSTs {"action": action} to the document's room; true when the server took it.
    bool roomAction(const QString &documentId, const QString &action);

    tolvu::testsupport::CollabServerProcess m_server;
};

// A failed check here keeps Qt Test from running the test functions at all, so they can count on a
// server that has a port.
void EditorPageTest::initTestCase()
{
    m_server.start();
    QVERIFY(m_server.port() > 0);
}

void EditorPageTest::cleanupTestCase()
{
    m_server.stop();
}

void EditorPageTest::editorLoaded_isPostedAndFunctionsExist_data()
{
    QTest::addColumn<bool>("regular");
    QTest::newRow("collaborative page") << false;
    QTest::newRow("regular page") << true;
}

void EditorPageTest::editorLoaded_isPostedAndFunctionsExist()
{
    QFETCH(bool, regular);
    // With the second argument true the page comes from the resource's text and not from the URL,
    // so the two rows cover both ways of loading.
    PageHost page(regular ? regularPage : collabPage, regular);
    QVERIFY(page.waitLoaded());
    // Exactly one: a page that announced itself twice would make the native side start its
    // document twice.
    QCOMPARE(page.m_recorder.of(u"editorLoaded"_s).size(), 1);
    QCOMPARE(page.eval(QStringLiteral("typeof initDocument")).toString(), QStringLiteral("function"));
    const QStringList functions{
        u"setEditable"_s,           u"setThemeCSS"_s,       u"nativeSpellCheckResults"_s,
        u"toggleHeading"_s,         u"toggleBold"_s,        u"toggleItalic"_s,
        u"toggleUnderline"_s,       u"toggleStrike"_s,      u"toggleCode"_s,
        u"toggleHighlight"_s,       u"toggleSubscript"_s,   u"toggleSuperscript"_s,
        u"setTextAlign"_s,          u"toggleBulletList"_s,  u"toggleOrderedList"_s,
        u"toggleTaskList"_s,        u"insertTaskCard"_s,    u"toggleBlockquote"_s,
        u"toggleCodeBlock"_s,       u"setHorizontalRule"_s, u"insertTable"_s,
        u"insertPromptSnippet"_s,   u"setHighlightColor"_s, u"setTaskChecked"_s,
        u"setTaskCheckedById"_s,    u"setTaskTextById"_s,   u"enableSpellCheck"_s,  u"disableSpellCheck"_s,
        u"setSpellCheckLanguage"_s, u"debugDocument"_s,     u"healSnippets"_s,
        u"localRoomState"_s,        u"joinLocalRoom"_s,     u"applyLocalUpdate"_s,
        u"showSavedCopy"_s};
    // typeof yields "undefined" for a missing function instead of throwing, so the failure message
    // can name the function concerned.
    for (const QString &name : functions)
        QVERIFY2(page.eval(u"typeof editorBridge." + name).toString() == u"function", qPrintable(name));
}

// The rows without a host load the content locally; the others go through a room on the server,
// where the new id means the page has to bring the content itself.
void EditorPageTest::initDocument_showsStoredContentAsFirstChange_data()
{
    QTest::addColumn<bool>("collaborative");
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("local, task cards") << false << QStringLiteral("taskcards.json");
    QTest::newRow("local, formatting") << false << QStringLiteral("formatting.json");
    QTest::newRow("local, blocks") << false << QStringLiteral("blocks.json");
    QTest::newRow("room, task cards") << true << QStringLiteral("taskcards.json");
    QTest::newRow("room, blocks") << true << QStringLiteral("blocks.json");
}

void EditorPageTest::initDocument_showsStoredContentAsFirstChange()
{
    QFETCH(bool, collaborative);
    QFETCH(QString, fixtureName);
    const QJsonObject stored = fixture(fixtureName);
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, collaborative ? host() : QString(), stored);
    QVERIFY(page.waitReady(id));
    QTRY_VERIFY_WITH_TIMEOUT(!page.m_recorder.of(u"contentChange"_s, id).isEmpty(), 20000);
    // The very first change must equal the stored document. A page that first posted an empty or
    // altered document would have that written over the stored copy.
    const QJsonObject first = page.m_recorder.of(u"contentChange"_s, id).first();
    QCOMPARE(first.value(u"json").toObject(), stored);
    const QString firstText = first.value(u"text").toString();
    QVERIFY(!firstText.isEmpty());
    // Only the first line is compared, for example "Title" out of "Title\nBody", because innerText
    // need not break lines between blocks the way the message's text does.
    QVERIFY(page.editorText().contains(firstText.section(u'\n', 0, 0)));
    QVERIFY(!page.m_recorder.of(u"selectionChange"_s, id).isEmpty());
    if (collaborative)
        QTRY_VERIFY_WITH_TIMEOUT(
            !page.m_recorder.of(u"connectionStatus"_s, id).isEmpty() &&
                page.m_recorder.of(u"connectionStatus"_s, id).last().value(u"status").toString() ==
                    u"connected",
            10000);
}

void EditorPageTest::typing_postsContentChangeWithDocumentId()
{
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, QString(), paragraphDoc(QStringLiteral("Start")));
    QVERIFY(page.waitReady(id));
    page.eval(QStringLiteral("editorBridge.setEditable(true)"));
    // Counted before typing so that the change posted for loading the document is not taken for
    // one caused by a key.
    const qsizetype before = page.m_recorder.of(u"contentChange"_s, id).size();
    const QString typed = QStringLiteral("quickbrownfoxjumps");
    page.type(typed);
    QVERIFY(page.waitContent(id, typed));
    const QList<QJsonObject> changes = page.m_recorder.of(u"contentChange"_s, id);
    const QJsonObject last = changes.last();
    QCOMPARE(last.value(u"documentId").toString(), id);
    QVERIFY(last.value(u"json").toObject().value(u"type").toString() == u"doc");
    QVERIFY(!last.value(u"title").toString().isEmpty());
    // Coalesced: fewer posts than keystrokes.
    QVERIFY2(changes.size() - before < typed.size(), qPrintable(QString::number(changes.size() - before)));
}

void EditorPageTest::switchingDocuments_neverPostsOldTextUnderNewId()
{
    const QString a = newDocumentId();
    const QString b = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(a, QString(), paragraphDoc(QStringLiteral("Alphaonly")));
    QVERIFY(page.waitReady(a));
    page.type(QStringLiteral("Typedinalpha"));
    // Waits only until the text is shown, not until it is posted. The switch to the second
    // document can then come while the change is still pending, which is the case under test.
    QTRY_VERIFY_WITH_TIMEOUT(page.editorText().contains(u"Typedinalpha"), 10000);
    page.initDocument(b, QString(), paragraphDoc(QStringLiteral("Betaonly")));
    QVERIFY(page.waitReady(b));
    QVERIFY(page.waitContent(b, QStringLiteral("Betaonly")));
    // The pending change of A went out under A before the switch.
    QVERIFY(page.waitContent(a, QStringLiteral("Typedinalpha")));
    page.type(QStringLiteral("Typedinbeta"));
    QVERIFY(page.waitContent(b, QStringLiteral("Typedinbeta")));
    for (const QJsonObject &m : page.m_recorder.m_messages) {
        // The whole message is searched as JSON, so text of the wrong document is found in any
        // field, be it the title, the plain text or the document tree.
        const QString text = QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
        if (m.value(u"documentId").toString() == b)
            QVERIFY2(!text.contains(u"Alphaonly") && !text.contains(u"Typedinalpha"), qPrintable(text));
        if (m.value(u"documentId").toString() == a)
            QVERIFY2(!text.contains(u"Betaonly") && !text.contains(u"Typedinbeta"), qPrintable(text));
    }
    for (const QJsonObject &m : page.m_recorder.of(u"contentChange"_s))
        QVERIFY(m.contains(u"documentId"));
}

// The column names what is called after the hand-over and before the keys arrive.
void EditorPageTest::handOver_keysStillOnTheirWay_reachTheDocumentTheyWereTypedInto_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("another document") << u"another"_s;
    QTest::newRow("another document, then a third") << u"third"_s;
    QTest::newRow("read-only") << u"read-only"_s;
    QTest::newRow("a call that fails, then another document") << u"failing"_s;
}

// The window passed keys on, then asked for the page's change and switched; the page gets the
// calls before the keys (they come by another route). The keys still go into the document they
// were typed into.
void EditorPageTest::handOver_keysStillOnTheirWay_reachTheDocumentTheyWereTypedInto()
{
    QFETCH(QString, then);
    const QString a = newDocumentId();
    const QString b = newDocumentId();
    const QString c = newDocumentId();
    PageHost page(regularPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(a, QString(), paragraphDoc(QStringLiteral("Alphaonly")));
    QVERIFY(page.waitReady(a));
    page.eval(QStringLiteral("document.querySelector('.tiptap').focus()"));
    const QString word = QStringLiteral("Typedbeforetheswitch");
    // The number of keys the page must have seen before the hand-over is complete: those it has
    // counted so far plus the word still to come. With none seen yet that is 0 + 20 = 20. The 7 is
    // a token that the answer has to bring back.
    const qint64 keys = page.eval(QStringLiteral("editorBridge.keysSeen()")).toLongLong() + word.size();
    QVERIFY(page.eval(u"editorBridge.handOver(7, %1)"_s.arg(keys)).toBool());
    if (then == u"read-only") {
        page.eval(QStringLiteral("editorBridge.setEditable(false)"));
    } else {
        // The getter throws as soon as the page reads canEdit, so this call fails in the middle of
        // the held calls. The document after it must still open; one failing call may not block
        // the rest.
        if (then == u"failing")
            page.eval(u"initDocument('%1', { get canEdit () { throw new Error('refused') } })"_s.arg(c));
        page.initDocument(b, QString(), paragraphDoc(QStringLiteral("Betaonly")));
        if (then == u"third") {
            // No key has been sent since the first hand-over, so the same count holds. The
            // different token tells the two answers apart.
            QVERIFY(page.eval(u"editorBridge.handOver(8, %1)"_s.arg(keys)).toBool());
            page.initDocument(c, QString(), paragraphDoc(QStringLiteral("Gammaonly")));
        }
    }
    // The keys go out only now, after all calls. type() is not used, since its script to set the
    // focus would be one more call after the hand-over; the focus was set before it.
    QTest::keyClicks(page.m_view.focusProxy(), word);

    // Each handOver call is answered once, so the row with a third document expects two answers
    // and the others one. The first must carry token 7 and the key count it was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(page.m_recorder.of(u"handedOver"_s).size(), then == u"third" ? 2 : 1, 10000);
    const QJsonObject answer = page.m_recorder.of(u"handedOver"_s).first();
    QCOMPARE(answer.value(u"token").toInteger(), 7);
    QCOMPARE(answer.value(u"keys").toInteger(), keys);
    QVERIFY(page.waitContent(a, word));
    if (then == u"read-only") {
        // Polled, because setEditable(false) was called before the keys but may take effect only
        // after them.
        QTRY_VERIFY(!page.eval(QStringLiteral("editorBridge.debugDocument().editable")).toBool());
    } else {
        QVERIFY(page.waitReady(then == u"third" ? c : b));
        QCOMPARE(page.m_recorder.of(u"handedOver"_s).last().value(u"token").toInteger(), then == u"third" ? 8 : 7);
    }
    if (then == u"failing") {
        const QList<QJsonObject> debug = page.m_recorder.of(u"debug"_s);
        QVERIFY(std::any_of(debug.begin(), debug.end(), [](const QJsonObject &m) {
            return m.value(u"message").toString() == u"A call after a hand-over failed: refused";
        }));
    }
    // Messages without a document id are included here, so the word may appear only in messages
    // that name the first document.
    for (const QJsonObject &m : page.m_recorder.m_messages) {
        if (m.value(u"documentId").toString() != a)
            QVERIFY2(!QJsonDocument(m).toJson().contains(word.toUtf8()), QJsonDocument(m).toJson().constData());
    }
}

void EditorPageTest::twoPages_convergeAndEmptyRoomIsSeededOnce_data()
{
    QTest::addColumn<bool>("together");
    QTest::newRow("one after the other") << false;
    QTest::newRow("both at once") << true;
}

// Both pages bring the same stored copy to a room that starts empty. In the "both at once" row the
// second page starts before the first has shown its content, so either may find the room empty and
// try to fill it.
void EditorPageTest::twoPages_convergeAndEmptyRoomIsSeededOnce()
{
    QFETCH(bool, together);
    const QString id = newDocumentId();
    const QJsonObject stored = paragraphDoc(QStringLiteral("Seededonce"));
    PageHost first(collabPage);
    PageHost second(collabPage);
    QVERIFY(first.waitLoaded());
    QVERIFY(second.waitLoaded());
    first.initDocument(id, host(), stored);
    if (!together)
        QVERIFY(first.waitContent(id, QStringLiteral("Seededonce")));
    second.initDocument(id, host(), stored);
    QVERIFY(first.waitReady(id));
    QVERIFY(second.waitReady(id));
    QVERIFY(second.waitContent(id, QStringLiteral("Seededonce")));
    // The first change of each page must be the stored document as it is, neither empty nor
    // doubled, as the native side would store whatever is posted.
    QCOMPARE(second.m_recorder.of(u"contentChange"_s, id).first().value(u"json").toObject(), stored);
    QCOMPARE(first.m_recorder.of(u"contentChange"_s, id).first().value(u"json").toObject(), stored);

    first.type(QStringLiteral("Fromfirst"));
    QVERIFY(second.waitContent(id, QStringLiteral("Fromfirst")));
    second.type(QStringLiteral("Fromsecond"));
    QVERIFY(first.waitContent(id, QStringLiteral("Fromsecond")));
    QTRY_COMPARE_WITH_TIMEOUT(first.editorText(), second.editorText(), 10000);
    // If both pages had put their copy into the room, the merged document would hold the word
    // twice and the count would be 2. Equality of the pages alone would not show this, as both
    // would have the same doubled text.
    QCOMPARE(first.editorText().count(u"Seededonce"), 1);
    // Each page shows where the other's caret is: the first page the second's, just after what it typed.
    const QString textBeforeCursor = QStringLiteral(
        "(() => { const e = document.querySelector('.tiptap'); const c = e.querySelector('.ProseMirror-yjs-cursor');"
        " if (!c) return null; const r = document.createRange(); r.setStart(e, 0); r.setEndBefore(c);"
        " return r.toString(); })()");
    // The script measures the text from the start of the editor up to the other page's cursor
    // element. While no cursor is shown it returns null, which reads as an empty text and lets the
    // polling go on.
    QTRY_VERIFY_WITH_TIMEOUT(first.eval(textBeforeCursor).toString().endsWith(u"Fromsecond"), 10000);
    QCOMPARE(first.m_recorder.of(u"contentChange"_s, id).last().value(u"json"),
             second.m_recorder.of(u"contentChange"_s, id).last().value(u"json"));
}

// Steers one document's room over HTTP on the same server the pages are connected to. Waiting runs
// the event loop, so the pages carry on meanwhile. A timeout, a failed connection or any status
// other than 200 gives false.
bool EditorPageTest::roomAction(const QString &documentId, const QString &action)
{
    QNetworkAccessManager network;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.port());
    url.setPath(u"/parties/main/doc-" + documentId);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{u"action"_s, action}}).toJson(QJsonDocument::Compact);
    // Declared after the network manager, so the reply is destroyed first, while its manager still
    // exists.
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return false;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Both pages type before either has the other's keys: the room holds what they send until both
// have typed, passes it on, and holds again while both pages type on, before either has what the
// other did on getting its keys. With the host cut, the room takes nothing while both pages type,
// drops their connections (losing what it had not taken) and takes nothing again while they type
// on; once it is back, what they typed reaches it as they join again.
void EditorPageTest::twoPages_typingAtOnceKeepsEveryCharacterOnce_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("cut");
    QTest::newRow("empty paragraph") << QString() << false;
    QTest::newRow("non-empty paragraph") << u"Start"_s << false;
    QTest::newRow("empty paragraph, host cut and restored") << QString() << true;
    QTest::newRow("non-empty paragraph, host cut and restored") << u"Start"_s << true;
}

void EditorPageTest::twoPages_typingAtOnceKeepsEveryCharacterOnce()
{
    QFETCH(QString, start);
    QFETCH(bool, cut);
    const QString id = newDocumentId();
    // An empty paragraph has no content key at all: the editor's document model does not allow a
    // text node without text, so paragraphDoc with an empty text would not do.
    const QJsonObject emptyParagraph{{u"type"_s, u"paragraph"_s},
                                     {u"attrs"_s, QJsonObject{{u"textAlign"_s, QJsonValue::Null}}}};
    const QJsonObject stored = start.isEmpty()
        ? QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, QJsonArray{emptyParagraph}}}
        : paragraphDoc(start);
    PageHost first(collabPage);
    PageHost second(collabPage);
    QVERIFY(first.waitLoaded());
    QVERIFY(second.waitLoaded());
    first.initDocument(id, host(), stored);
    QVERIFY(first.waitReady(id));
    second.initDocument(id, host(), stored);
    QVERIFY(second.waitReady(id));
    // Reads the log afresh on each call, so it can be polled. No status yet gives an empty text,
    // which equals neither "connected" nor "disconnected".
    const auto lastStatus = [&](PageHost &page) {
        const QList<QJsonObject> statuses = page.m_recorder.of(u"connectionStatus"_s, id);
        return statuses.isEmpty() ? QString() : statuses.last().value(u"status").toString();
    };
    const auto connected = [&](PageHost &page) {
        return QTest::qWaitFor([&] { return lastStatus(page) == u"connected"; }, 20000);
    };
    // Both pages must be connected before the hold. Otherwise what they type could reach the room
    // as part of joining it instead of as concurrent edits.
    QVERIFY(connected(first));
    QVERIFY(connected(second));

    QVERIFY(roomAction(id, u"hold"_s));
    first.type(QStringLiteral("Fq"));
    second.type(QStringLiteral("Wb"));
    // Each page must have posted its own letters before the room is told anything further;
    // otherwise the keys might still be on their way and the edits would not be concurrent.
    QVERIFY(first.waitContent(id, QStringLiteral("Fq")));
    QVERIFY(second.waitContent(id, QStringLiteral("Wb")));
    if (cut) {
        QVERIFY(roomAction(id, u"fail"_s));
        QVERIFY(QTest::qWaitFor([&] { return lastStatus(first) == u"disconnected"; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return lastStatus(second) == u"disconnected"; }, 20000));
    } else {
        // After this each page has the other's first two letters. The next letters are then typed
        // into a paragraph that both have changed, with the room holding again.
        QVERIFY(roomAction(id, u"deliver"_s));
        QVERIFY(first.waitContent(id, QStringLiteral("Wb")));
        QVERIFY(second.waitContent(id, QStringLiteral("Fq")));
    }
    first.type(QStringLiteral("gh"));
    second.type(QStringLiteral("jk"));
    QVERIFY(first.waitContent(id, QStringLiteral("gh")));
    QVERIFY(second.waitContent(id, QStringLiteral("jk")));
    if (cut) {
        // Proves that the cut was real: neither page has seen the other's letters so far, so all
        // merging happens after the release.
        QVERIFY(!first.editorText().contains(u"Wb"));
        QVERIFY(!second.editorText().contains(u"Fq"));
    }
    QVERIFY(roomAction(id, u"release"_s));

    // The last letters of each page must first show in the other one. Only then does comparing the
    // texts say that both ended with the same order of characters.
    QTRY_VERIFY_WITH_TIMEOUT(first.editorText().contains(u"jk") && second.editorText().contains(u"gh"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(first.editorText(), second.editorText(), 10000);
    if (cut) {
        // Back together, both type on at once into what the other typed while cut.
        QVERIFY(connected(first));
        QVERIFY(connected(second));
        QVERIFY(roomAction(id, u"hold"_s));
        first.type(QStringLiteral("Mx"));
        second.type(QStringLiteral("Pv"));
        QVERIFY(first.waitContent(id, QStringLiteral("Mx")));
        QVERIFY(second.waitContent(id, QStringLiteral("Pv")));
        QVERIFY(roomAction(id, u"release"_s));
        QTRY_VERIFY_WITH_TIMEOUT(first.editorText().contains(u"Pv") && second.editorText().contains(u"Mx"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(first.editorText(), second.editorText(), 10000);
    }
    // All letters typed differ from each other and from those in "Start", so each can be counted
    // by itself: 8 letters without the cut, 12 with it. A count of 0 means a lost key, 2 means one
    // applied twice.
    const QString typed = cut ? u"FqghWbjkMxPv"_s : u"FqghWbjk"_s;
    // Returns a description of the first fault, or an empty text if there is none. The caller does
    // the QVERIFY2, because that macro returns from the function it stands in and would only leave
    // the lambda.
    const auto checkOnce = [&](const QString &text, const char *where) -> QString {
        for (const QChar c : typed) {
            if (text.count(c) != 1)
                return u"'"_s + c + u"' in "_s + QString::fromLatin1(where) + u": "_s + text;
        }
        if (text.count(u"Start"_s) != (start.isEmpty() ? 0 : 1))
            return u"the start in "_s + QString::fromLatin1(where) + u": "_s + text;
        return QString();
    };
    QString fault = checkOnce(first.editorText(), "the pages");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(connected(first));
    QVERIFY(connected(second));
    // What each page gives its store.
    QTRY_COMPARE_WITH_TIMEOUT(first.m_recorder.of(u"contentChange"_s, id).last().value(u"json"),
                              second.m_recorder.of(u"contentChange"_s, id).last().value(u"json"), 10000);
    // The posted text is checked as well as the shown one, since the newest contentChange is what
    // would be saved.
    for (PageHost *page : {&first, &second}) {
        fault = checkOnce(page->m_recorder.of(u"contentChange"_s, id).last().value(u"text").toString(), "a store");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // What the room holds: a page that joins it afterwards starts from it.
    PageHost third(collabPage);
    QVERIFY(third.waitLoaded());
    third.initDocument(id, host(), stored);
    QVERIFY(third.waitReady(id));
    QVERIFY(connected(third));
    QTRY_COMPARE_WITH_TIMEOUT(third.editorText(), first.editorText(), 10000);
    // The first change is checked, not the last: a page that joins may not post its own older copy
    // before it has taken over the room's.
    fault = checkOnce(third.m_recorder.of(u"contentChange"_s, id).first().value(u"text").toString(), "the room");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// A room that closes the connection over the page's update (here: a host's frame limit) holds
// none of the document: the page shows the host as unreachable, also after it connects again.
void EditorPageTest::refusingRoom_showsTheHostUnreachable()
{
    // A server of its own, so the frame limit does not touch the rooms of the other tests.
    tolvu::testsupport::CollabServerProcess limited;
    limited.start(0, {{u"TOLVU_COLLAB_MAX_FRAME"_s, u"4096"_s}});
    QVERIFY(limited.port() > 0);
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    // 8000 letters against a limit of 4096: the update that carries the document cannot pass. The
    // page still has to become ready, as showing the document does not depend on the room taking
    // it.
    page.initDocument(id, limited.host(), paragraphDoc(QString(8000, u'w')));
    QVERIFY(page.waitReady(id));
    const auto refusals = [&] {
        int count = 0;
        for (const QJsonObject &m : page.m_recorder.of(u"debug"_s, id))
            count += m.value(u"message").toString().contains(u"refused") ? 1 : 0;
        return count;
    };
    // Refused, connected again and refused again.
    QTRY_VERIFY_WITH_TIMEOUT(refusals() >= 2, 20000);
    const QList<QJsonObject> statuses = page.m_recorder.of(u"connectionStatus"_s, id);
    QCOMPARE(statuses.last().value(u"status").toString(), u"disconnected"_s);
    // Finds where in the log the first refusal stands. One exists, as two were waited for, so the
    // index points at a real refusal and does not just keep its starting value of 0.
    qsizetype firstRefusal = 0;
    for (qsizetype i = 0; i < page.m_recorder.m_messages.size(); ++i) {
        if (page.m_recorder.m_messages.at(i).value(u"message").toString().contains(u"refused")) {
            firstRefusal = i;
            break;
        }
    }
    // From the first refusal on, every status must be "disconnected". Looking at the newest alone
    // would miss a "connected" posted for a moment between the two refusals.
    for (qsizetype i = firstRefusal; i < page.m_recorder.m_messages.size(); ++i) {
        const QJsonObject &m = page.m_recorder.m_messages.at(i);
        if (m.value(u"type").toString() == u"connectionStatus")
            QCOMPARE(m.value(u"status").toString(), u"disconnected"_s);
    }

    // A room that fails once but holds the document: connected again.
    const QString kept = newDocumentId();
    PageHost other(collabPage);
    QVERIFY(other.waitLoaded());
    other.initDocument(kept, host(), paragraphDoc(u"Keptdoc"_s));
    QVERIFY(other.waitReady(kept));
    const auto lastStatus = [&] {
        const QList<QJsonObject> list = other.m_recorder.of(u"connectionStatus"_s, kept);
        return list.isEmpty() ? QString() : list.last().value(u"status").toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), u"connected"_s, 20000);
    QVERIFY(other.waitContent(kept, u"Keptdoc"_s));
    QVERIFY(roomAction(kept, u"fail"_s));
    // The refusal has to be seen before the status is checked again. Otherwise "connected" from
    // before the failure would pass without any new connection.
    QTRY_VERIFY_WITH_TIMEOUT(!other.m_recorder.of(u"debug"_s, kept).isEmpty() &&
                                 other.m_recorder.of(u"debug"_s, kept).last().value(u"message").toString().contains(u"refused"),
                             20000);
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), u"connected"_s, 20000);
}

void EditorPageTest::serverReset_emptiesTheRoom()
{
    const QString id = newDocumentId();
    {
        // The page lives in its own block, so it is gone before the reset. A page still connected
        // could send its copy back into the room just emptied.
        PageHost page(collabPage);
        QVERIFY(page.waitLoaded());
        page.initDocument(id, host(), paragraphDoc(QStringLiteral("Beforereset")));
        QVERIFY(page.waitContent(id, QStringLiteral("Beforereset")));
    }
    QNetworkAccessManager network;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.port());
    url.setPath(u"/parties/main/doc-" + id);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Sent by hand instead of through roomAction, because the answer's body is checked as well as
    // its status.
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArrayLiteral("{\"action\":\"reset\"}")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(u"success").toBool(), true);

    // A new page with different content. If the room still held the old document, the page would
    // take that over; that it shows its own text proves it found the room empty.
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, host(), paragraphDoc(QStringLiteral("Afterreset")));
    QVERIFY(page.waitContent(id, QStringLiteral("Afterreset")));
    QVERIFY(!page.editorText().contains(u"Beforereset"));
}

void EditorPageTest::setEditableFalse_blocksInput()
{
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, QString(), paragraphDoc(QStringLiteral("Readonly")));
    QVERIFY(page.waitReady(id));
    page.eval(QStringLiteral("editorBridge.setEditable(false)"));
    QCOMPARE(page.eval(QStringLiteral("document.querySelector('.tiptap').getAttribute('contenteditable')"))
                 .toString(),
             QStringLiteral("false"));
    const qsizetype before = page.m_recorder.of(u"contentChange"_s, id).size();
    // Counts released keys in the capture phase at the document, ahead of the editor's own
    // handlers. Waiting until all three have arrived makes the next checks meaningful: without it
    // the text could be missing merely because the keys had not got there yet.
    page.eval(QStringLiteral(
        "window.keysSeen = 0; document.addEventListener('keyup', () => { window.keysSeen += 1 }, true)"));
    page.type(QStringLiteral("zzz"));
    QTRY_COMPARE_WITH_TIMEOUT(page.eval(QStringLiteral("window.keysSeen")).toInt(), 3, 10000);
    QVERIFY(!page.editorText().contains(u"zzz"));
    QCOMPARE(page.m_recorder.of(u"contentChange"_s, id).size(), before);

    page.eval(QStringLiteral("editorBridge.setEditable(true)"));
    page.type(QStringLiteral("yes"));
    QVERIFY(page.waitContent(id, QStringLiteral("yes")));
    // Checked again after editing is allowed, so keys refused earlier are not kept and put in
    // later.
    QVERIFY(!page.editorText().contains(u"zzz"));
}

void EditorPageTest::setThemeCSS_appliesEscapedStylesheet()
{
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, QString(), paragraphDoc(QStringLiteral("Styled")));
    QVERIFY(page.waitReady(id));
    // Holds the characters that need escaping in a script literal: single quotes, line feeds and a
    // backslash.
    const QString css = QStringLiteral("#editor { background-color: rgb(1, 2, 3); }\n"
                                       ".tiptap { font-family: 'Tolvu Test Font'; color: rgb(4, 5, 6); }\n"
                                       "/* a \\ backslash */");
    page.eval(u"editorBridge.setThemeCSS(" + quoted(css) + u')');
    QCOMPARE(page.eval(QStringLiteral("getComputedStyle(document.getElementById('editor')).backgroundColor"))
                 .toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(
        page.eval(QStringLiteral("getComputedStyle(document.querySelector('.tiptap')).color")).toString(),
        QStringLiteral("rgb(4, 5, 6)"));
    QVERIFY(page.eval(QStringLiteral("getComputedStyle(document.querySelector('.tiptap')).fontFamily"))
                .toString()
                .contains(u"Tolvu Test Font"));
    // The computed styles show that the rules apply; this shows that the text came through
    // unchanged, including the comment, which no style would reveal.
    QCOMPARE(page.eval(QStringLiteral("document.getElementById('tolvu-theme').textContent")).toString(), css);

    // A later stylesheet has to take effect over the earlier one, as happens when the theme
    // changes while a document is open.
    page.eval(QStringLiteral("editorBridge.setThemeCSS('#editor { background-color: rgb(7, 8, 9); }')"));
    QCOMPARE(page.eval(QStringLiteral("getComputedStyle(document.getElementById('editor')).backgroundColor"))
                 .toString(),
             QStringLiteral("rgb(7, 8, 9)"));
}

void EditorPageTest::taskCards_getIdsAndFollowToggles()
{
    const QString id = newDocumentId();
    QJsonObject stored = fixture(QStringLiteral("taskcards.json"));
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, QString(), stored);
    QVERIFY(page.waitReady(id));

    // Loading must leave the stored cards as they are, with the ids they already have.
    QCOMPARE(page.m_recorder.of(u"contentChange"_s, id).last().value(u"json").toObject(), stored);
    page.eval(QStringLiteral("editorBridge.insertTaskCard()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        page.m_recorder.of(u"contentChange"_s, id).last().value(u"json").toObject() != stored, 10000);
    QJsonArray cards;
    // Goes through the whole tree, as cards may be nested in other blocks. It is a std::function
    // because a lambda stored in an auto variable cannot call itself by name.
    const std::function<void(const QJsonArray &)> walk = [&](const QJsonArray &nodes) {
        for (const QJsonValue &n : nodes) {
            if (n[u"type"].toString() == u"taskCard")
                cards.append(n);
            walk(n[u"content"].toArray());
        }
    };
    walk(page.m_recorder.of(u"contentChange"_s, id)
             .last()
             .value(u"json")
             .toObject()
             .value(u"content")
             .toArray());
    QCOMPARE(cards.size(), 5);
    // An upper-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, A or
    // B, as in 3F2504E0-4F89-41D3-9A0C-0305E82C3301.
    const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QStringList ids;
    for (const QJsonValue &card : cards)
        ids.append(card[u"attrs"][u"taskId"].toString());
    // Five ids must remain after duplicates are removed, so no two cards share one;
    // setTaskCheckedById could not tell such cards apart.
    ids.removeDuplicates();
    QCOMPARE(ids.size(), 5);
    QVERIFY(std::any_of(ids.cbegin(), ids.cend(),
                        [&](const QString &t) { return upperUuid.match(t).hasMatch(); }));

    QCOMPARE(page.eval(QStringLiteral(
                           "editorBridge.setTaskCheckedById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', true)"))
                 .toBool(),
             true);
    // The exact text can be matched because QJsonObject writes its keys in sorted order, so
    // checked comes before taskId. The closing brace also shows that the card has no further
    // attributes after the id.
    QTRY_VERIFY_WITH_TIMEOUT(
        QString::fromUtf8(
            QJsonDocument(page.m_recorder.of(u"contentChange"_s, id).last()).toJson(QJsonDocument::Compact))
            .contains(u"{\"checked\":true,\"taskId\":\"3F2504E0-4F89-41D3-9A0C-0305E82C3301\"}"),
        10000);
    QCOMPARE(page.eval(QStringLiteral("editorBridge.setTaskChecked(1, false)")).toBool(), true);
    // With five cards an index of 42 points at none, and the call must say so by returning false.
    QCOMPARE(page.eval(QStringLiteral("editorBridge.setTaskChecked(42, false)")).toBool(), false);

    // Title and description from the task record; a two-line description stays two lines.
    const QString textCall = QStringLiteral("editorBridge.setTaskTextById('3F2504E0-4F89-41D3-9A0C-0305E82C3301', "
                                             "'Write the \\'summary\\'', 'One page\\nno figures')");
    QCOMPARE(page.eval(textCall).toBool(), true);
    // Looks the card up in the newest change posted, so it can be polled. If there is no such card
    // it returns an empty object, whose parts read as empty text.
    const auto cardOf = [&](const QString &taskId) {
        QJsonObject found;
        std::function<void(const QJsonArray &)> find = [&](const QJsonArray &nodes) {
            for (const QJsonValue &n : nodes) {
                if (n[u"type"].toString() == u"taskCard" && n[u"attrs"][u"taskId"].toString() == taskId)
                    found = n.toObject();
                find(n[u"content"].toArray());
            }
        };
        find(page.m_recorder.of(u"contentChange"_s, id).last().value(u"json").toObject().value(u"content").toArray());
        return found;
    };
    // Joins the text runs of one child of the card; the title is child 0 and the description child
    // 1. A part can consist of several runs, and a missing part gives an empty text.
    const auto partText = [](const QJsonObject &card, int part) {
        QString text;
        for (const QJsonValue &run : card[u"content"][part][u"content"].toArray())
            text += run[u"text"].toString();
        return text;
    };
    QTRY_COMPARE_WITH_TIMEOUT(partText(cardOf(u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s), 0), u"Write the 'summary'"_s, 10000);
    QCOMPARE(partText(cardOf(u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s), 1), u"One page\nno figures"_s);
    // Taken once the new texts have been posted, so it is the baseline for the calls below.
    // Setting the same texts again, the refused call and the toggle together may add exactly one
    // post.
    const qsizetype changes = page.m_recorder.of(u"contentChange"_s, id).size();
    // Texts that already stand are a no-op; an unknown card is refused.
    QCOMPARE(page.eval(textCall).toBool(), true);
    QCOMPARE(page.eval(QStringLiteral("editorBridge.setTaskTextById('0A0B0C0D-0000-4000-8000-00000000ABCD', 'x', '')"))
                 .toBool(),
             false);
    // The next change is the next call's alone.
    QCOMPARE(page.eval(QStringLiteral("editorBridge.setTaskChecked(0, true)")).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(page.m_recorder.of(u"contentChange"_s, id).size() > changes, 10000);
    QCOMPARE(page.m_recorder.of(u"contentChange"_s, id).size(), changes + 1);
    QCOMPARE(partText(cardOf(u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s), 0), u"Write the 'summary'"_s);
}

void EditorPageTest::developerCalls_answerDictionaries()
{
    const QString id = newDocumentId();
    PageHost page(collabPage);
    QVERIFY(page.waitLoaded());
    page.initDocument(id, QString(), fixture(QStringLiteral("blocks.json")));
    QVERIFY(page.waitReady(id));
    page.eval(QStringLiteral("editorBridge.insertPromptSnippet()"));

    // The script's objects arrive as QVariantMap. One snippet is expected to be removed and none
    // healed, and debugDocument is asked afterwards, so its count covers what the healing left.
    const QVariantMap healed = page.eval(QStringLiteral("editorBridge.healSnippets()")).toMap();
    QCOMPARE(healed.value(QStringLiteral("healed")).toInt(), 0);
    QCOMPARE(healed.value(QStringLiteral("removed")).toInt(), 1);

    const QVariantMap debug = page.eval(QStringLiteral("editorBridge.debugDocument()")).toMap();
    QCOMPARE(debug.value(QStringLiteral("documentId")).toString(), id);
    QCOMPARE(debug.value(QStringLiteral("promptSnippetCount")).toInt(), 1);
}

// What the native side does for pages of one document without a host, done by hand.
void EditorPageTest::localRoom_joiningPageStartsFromTheRoomAndFollowsIt()
{
    const QString id = newDocumentId();
    PageHost first(collabPage);
    PageHost second(collabPage);
    QVERIFY(first.waitLoaded());
    QVERIFY(second.waitLoaded());
    first.initDocument(id, QString(), paragraphDoc(QStringLiteral("Roomstart")));
    QVERIFY(first.waitContent(id, QStringLiteral("Roomstart")));
    // The joining page waits for the room instead of loading its own (older) stored copy.
    second.initDocument(id, QString(), paragraphDoc(QStringLiteral("Olderstart")), true, true);
    QCOMPARE(second.eval(QStringLiteral("editorBridge.debugDocument().loaded")).toBool(), false);
    const QString state = first.eval(u"editorBridge.localRoomState('" + id + u"')").toString();
    QVERIFY(!state.isEmpty());
    // Asked for a document it does not show, the page gives no state, instead of the state of the
    // document that is open.
    QCOMPARE(first.eval(QStringLiteral("editorBridge.localRoomState('%1')").arg(newDocumentId())),
             QVariant());
    QVERIFY(second.eval(u"editorBridge.joinLocalRoom('" + id + u"', " + quoted(state) + u", 1)").toBool());
    QVERIFY(second.waitContent(id, QStringLiteral("Roomstart")));
    // The join passed sequence number 1 along with the state, and the first change the page posts
    // must carry that number back as roomSeq.
    QCOMPARE(second.m_recorder.of(u"contentChange"_s, id).first().value(u"roomSeq").toInt(), 1);
    QVERIFY(!second.editorText().contains(u"Olderstart"));

    // Each page's edits go out as updates; applied in the other page, they show there.
    const auto forward = [&](PageHost &from, PageHost &to, qsizetype &sent, int &seq) {
        const QList<QJsonObject> updates = from.m_recorder.of(u"localUpdate"_s, id);
        for (; sent < updates.size(); ++sent)
            to.eval(u"editorBridge.applyLocalUpdate('" + id + u"', " +
                    quoted(updates.at(sent).value(u"update").toString()) + u", " + QString::number(++seq) +
                    u')');
    };
    qsizetype fromFirst = 0;
    qsizetype fromSecond = 0;
    int seq = 1;
    first.type(QStringLiteral("Fromfirst"));
    QTRY_VERIFY_WITH_TIMEOUT(!first.m_recorder.of(u"localUpdate"_s, id).isEmpty(), 10000);
    // The condition does the forwarding itself. Typing can produce several updates over time, so
    // each round passes on what is new before it looks at the text.
    QVERIFY(QTest::qWaitFor(
        [&] {
            forward(first, second, fromFirst, seq);
            return second.editorText().contains(u"Fromfirst");
        },
        10000));
    QVERIFY(second.waitContent(id, QStringLiteral("Fromfirst")));
    // The newest change must carry the number of the last update applied. Had the typing produced
    // three updates after the join, seq would be 4 and roomSeq has to reach 4.
    QTRY_COMPARE_WITH_TIMEOUT(second.m_recorder.of(u"contentChange"_s, id).last().value(u"roomSeq").toInt(),
                              seq, 10000);
    second.type(QStringLiteral("Fromsecond"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            forward(second, first, fromSecond, seq);
            return first.editorText().contains(u"Fromsecond");
        },
        10000));
    QTRY_COMPARE_WITH_TIMEOUT(first.editorText(), second.editorText(), 10000);
    // Once only: the joining page took over the room's state and did not add a second copy of the
    // text.
    QCOMPARE(first.editorText().count(u"Roomstart"), 1);

    // A page that joins a room nobody has a state of loads its own stored copy.
    const QString alone = newDocumentId();
    PageHost third(collabPage);
    QVERIFY(third.waitLoaded());
    third.initDocument(alone, QString(), paragraphDoc(QStringLiteral("Ownstart")), true, true);
    QVERIFY(third.eval(u"editorBridge.joinLocalRoom('" + alone + u"', '', 1)").toBool());
    QVERIFY(third.waitContent(alone, QStringLiteral("Ownstart")));
    // Its own copy also goes out as an update, so that pages joining the room later can be given
    // it.
    QVERIFY(!third.m_recorder.of(u"localUpdate"_s, alone).isEmpty());
}

// Creates the application object that the web view, being a widget, needs. The generated moc file
// is included after it because the classes with Q_OBJECT are defined in this source file and not
// in a header.
QTEST_MAIN(EditorPageTest)
#include "editorpagetest.moc"
