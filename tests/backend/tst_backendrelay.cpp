// Two editor pages edit one document through tolvu-test-backend, which relays "/parties/main/…"
// to the collaboration server it started.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

// The channel object "tiptap": keeps the texts of the page's "contentChange" messages.
class ContentRecorder final : public QObject
{
    Q_OBJECT

public:
    // Invoked by the page's script over the web channel, so it must stay invokable under this
    // name. A body that is not a JSON object converts to an empty one, matches no type below and
    // is ignored.
    Q_INVOKABLE void postMessage(const QJsonValue &body)
    {
        const QJsonObject message = body.toObject();
        if (message.value(u"type"_s) == u"editorLoaded"_s)
            loaded = true;
        if (message.value(u"type"_s) == u"ready"_s)
            ready = true;
        if (message.value(u"type"_s) == u"contentChange"_s)
            texts.append(message.value(u"text"_s).toString());
    }

    // Both flags latch: once set they stay set, so a wait that starts after the message arrived
    // still succeeds.
    bool loaded = false;
    bool ready = false;
    // Grows with each content change and is not cleared, so a text counts as shown even if a later
    // change removed it.
    QStringList texts;
};

// The page is a child of m_view, the last member, so it is destroyed before the channel, the
// profile and the recorder it uses.
class RelayedPage final
{
public:
    RelayedPage()
    {
        m_channel.registerObject(u"tiptap"_s, &recorder);
        // A profile without a storage name is off the record, so the two pages share no cookies or
        // storage.
        auto *page = new QWebEnginePage(&m_profile, &m_view);
        page->setWebChannel(&m_channel);
        m_view.setPage(page);
        m_view.resize(800, 600);
        m_view.show();
        page->load(QUrl(u"qrc:/Editor/index-collab.html"_s));
    }

    // Runs the script and waits until the page has run it.
    void run(const QString &script)
    {
        bool done = false;
        m_view.page()->runJavaScript(script, [&done](const QVariant &) { done = true; });
        // The result comes back through the event loop, which qWaitFor keeps running; a plain
        // blocking wait would never see it.
        if (!QTest::qWaitFor([&done] { return done; }, 10000))
            qWarning("script did not run: %s", qPrintable(script));
    }

    void open(const QString &documentId, const QString &host)
    {
        const QJsonObject config{{u"partyKitHost"_s, host}, {u"userId"_s, u""_s}, {u"userName"_s, u"Anonymous"_s},
                                 {u"userColor"_s, u"#007AFF"_s}, {u"canEdit"_s, true}};
        // Compact JSON is also a valid script literal, so the call reads like initDocument('ID',
        // {"canEdit":true,...}). The id goes in unescaped and must not contain a quote.
        run(u"initDocument('"_s + documentId + u"', "_s
            + QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)) + u')');
    }

    void type(const QString &text)
    {
        run(u"document.querySelector('.tiptap').focus()"_s);
        // Key events must go to the focus proxy, the child widget that takes the view's input. The
        // editor element is focused first so that the keys land in it.
        QTest::keyClicks(m_view.focusProxy(), text);
    }

    bool shows(const QString &needle) const
    {
        return std::any_of(recorder.texts.begin(), recorder.texts.end(),
                           [&](const QString &text) { return text.contains(needle); });
    }

    ContentRecorder recorder;

private:
    QWebEngineProfile m_profile;
    QWebChannel m_channel;
    QWebEngineView m_view;
};

} // namespace

class BackendRelayTest final : public QObject
{
    Q_OBJECT

private slots:
    void editorSession_convergesThroughTheBackend()
    {
        QProcess backend;
        backend.start(QStringLiteral(TOLVU_TEST_BACKEND), {});
        QVERIFY(backend.waitForStarted(10000));
        QByteArray out;
        const QRegularExpression listening(u"listening on (127\\.0\\.0\\.1:\\d+)"_s);
        // Output can arrive in pieces, so each poll appends what is new and matches the whole
        // again. The extra parentheses keep the comma expression one macro argument.
        QTRY_VERIFY_WITH_TIMEOUT((out += backend.readAllStandardOutput(), listening.match(QString::fromUtf8(out)).hasMatch()),
                                 15000);
        const QString host = listening.match(QString::fromUtf8(out)).captured(1);

        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        RelayedPage first, second;
        // initDocument is called only after both pages report editorLoaded, and typing starts only
        // after both report ready.
        QTRY_VERIFY_WITH_TIMEOUT(first.recorder.loaded && second.recorder.loaded, 20000);
        first.open(id, host);
        second.open(id, host);
        QTRY_VERIFY_WITH_TIMEOUT(first.recorder.ready && second.recorder.ready, 20000);
        first.type(u"Relayedfirst"_s);
        // Checking the typing page first tells a failure to type from a failure to relay.
        QTRY_VERIFY_WITH_TIMEOUT(first.shows(u"Relayedfirst"_s), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(second.shows(u"Relayedfirst"_s), 20000);
        second.type(u"Relayedsecond"_s);
        QTRY_VERIFY_WITH_TIMEOUT(first.shows(u"Relayedsecond"_s), 20000);

        // The room's HTTP reset is relayed too.
        QNetworkAccessManager network;
        QNetworkRequest reset(QUrl(u"http://"_s + host + u"/parties/main/doc-"_s + id));
        reset.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        QNetworkReply *reply = network.post(reset, R"({"action":"reset"})");
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(answer.value(u"action"_s).toString(), u"reset"_s);
        // The room exists by now because both pages have edited the document in it.
        QCOMPARE(answer.value(u"existed"_s).toBool(), true);
        delete reply;

        backend.terminate();
        QVERIFY(backend.waitForFinished(10000));
    }
};

QTEST_MAIN(BackendRelayTest)
#include "tst_backendrelay.moc"
