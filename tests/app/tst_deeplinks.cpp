// Deep links: the raw text decides scheme and route, strict document ids, the exact log lines.
#include "shellfixture.h"

#include <app/deeplinks.h>

#include <core/log.h>
#include <core/uuid.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>

#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using app::DeepLinkHandler;
using testsupport::FakeCoordinator;
using shelltest::PrivateHome;

namespace {

// Checks deep links at two levels, each with a table of rows that Qt Test runs one by one.
// handleOpenURL() sends a link through a DeepLinkHandler with a new store and a fake coordinator,
// then compares everything it caused: log lines, the emitted document id, connects and a store
// refresh. parse() looks only at how parseDeepLink() splits the text. The ids contain letters, so
// that the lower-case row really differs from the expected value.
const QString kId = QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
const QString kOtherId = QStringLiteral("0D4E1B7A-9C2F-4E3D-A1B2-C3D4E5F60718");

// Has to match the handler's log text exactly, since whole lines are compared.
QString received(const QString &url) { return QStringLiteral("🔗 Deep link received: ") + url; }
QString unknown(const QString &route) { return QStringLiteral("🔗 Unknown deep link path: ") + route; }

} // namespace

class DeepLinksTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its table by name: the function ending in "_data" fills the rows
    // for the one without the ending.
    void handleOpenURL_data();
    void handleOpenURL();
    void parse_data();
    void parse();

private:
    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
};

void DeepLinksTest::handleOpenURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("withCoordinator");
    QTest::addColumn<QStringList>("lines");
    // An empty string means that no signal may be emitted.
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<int>("connects");
    QTest::addColumn<bool>("refreshed");

    const auto open = [](const QString &url, const QString &emitted) {
        // Only the "received" line is expected for each of these, also for the refused ones: a bad
        // id or a foreign scheme is dropped without a further log line.
        return std::make_tuple(url, QStringList{received(url)}, emitted);
    };
    // With two document items the later one counts, even if it has no value:
    // "document=<id>&document" ends with no id at all. Values are percent-decoded before the id
    // check, so "%2D" is read as a dash, but an id in braces or without dashes is refused.
    const QList<std::tuple<const char *, QString, QString>> opens = {
        {"open with two slashes", QStringLiteral("tolvu://open?document=") + kId, kId},
        {"open without slashes takes the path", QStringLiteral("tolvu:open?document=") + kId, kId},
        {"lower-case id", QStringLiteral("tolvu://open?document=") + kId.toLower(), kId},
        {"percent-encoded id", QStringLiteral("tolvu://open?document=6F1C2D3E%2D4A5B-4C6D-8E9F-0A1B2C3D4E5F"), kId},
        {"second document item wins", QStringLiteral("tolvu://open?document=%1&document=%2").arg(kOtherId, kId), kId},
        {"other items are ignored", QStringLiteral("tolvu://open?from=mail&document=") + kId + QStringLiteral("&x"), kId},
        {"fragment is not part of the value", QStringLiteral("tolvu://open?document=") + kId + QStringLiteral("#top"), kId},
        {"id not a uuid", QStringLiteral("tolvu://open?document=not-a-uuid"), QString()},
        {"id in braces", QStringLiteral("tolvu://open?document={") + kId + u'}', QString()},
        {"id without dashes", QStringLiteral("tolvu://open?document=6F1C2D3E4A5B4C6D8E9F0A1B2C3D4E5F"), QString()},
        {"item without value removes the earlier one", QStringLiteral("tolvu://open?document=") + kId + QStringLiteral("&document"), QString()},
        {"empty value", QStringLiteral("tolvu://open?document="), QString()},
        {"no query", QStringLiteral("tolvu://open"), QString()},
        {"unreadable query", QStringLiteral("tolvu://open?document=%zz"), QString()},
        {"scheme in other letter case", QStringLiteral("Tolvu://open?document=") + kId, QString()},
        {"scheme in capitals", QStringLiteral("TOLVU://open?document=") + kId, QString()},
        {"foreign scheme", QStringLiteral("https://open?document=") + kId, QString()},
        {"no scheme", QStringLiteral("open?document=") + kId, QString()},
    };
    for (const auto &[name, url, emitted] : opens) {
        const auto [u, lines, p] = open(url, emitted);
        // These rows run without a coordinator and expect no connect and no refresh.
        QTest::newRow(name) << u << false << lines << p << 0 << false;
    }

    const auto unknownRow = [](const char *name, const QString &url, const QString &route) {
        QTest::newRow(name) << url << false << QStringList{received(url), unknown(route)} << QString() << 0 << false;
    };
    // After "tolvu:" a single slash starts a path and not a host, so the route is "/open" with its
    // slash and does not match "open". "tolvu:open" above has the path "open" and does match.
    unknownRow("single slash gives the path with its slash", QStringLiteral("tolvu:/open?document=") + kId,
               QStringLiteral("/open"));
    unknownRow("other route", QStringLiteral("tolvu://settings"), QStringLiteral("settings"));
    unknownRow("route letter case is kept", QStringLiteral("tolvu://Open?document=") + kId, QStringLiteral("Open"));
    // "%65" stands for "e", yet the route is compared undecoded, unlike the values in the query.
    unknownRow("route stays percent-encoded", QStringLiteral("tolvu://op%65n?document=") + kId,
               QStringLiteral("op%65n"));
    unknownRow("empty host gives the path", QStringLiteral("tolvu:///open?document=") + kId, QStringLiteral("/open"));

    const QString invite = QStringLiteral("tolvu://invite-accepted");
    // The missing coordinator only leaves out the connect; the store is still refreshed.
    QTest::newRow("invite accepted without coordinator refreshes only")
        << invite << false << QStringList{received(invite)} << QString() << 0 << true;
    QTest::newRow("invite accepted with coordinator connects and refreshes")
        << invite << true << QStringList{received(invite)} << QString() << 1 << true;
    // The id here is a valid one, so the empty expected value shows that this route never emits a
    // document.
    const QString inviteWithItems = QStringLiteral("tolvu:invite-accepted?document=") + kId;
    QTest::newRow("invite accepted ignores its items")
        << inviteWithItems << true << QStringList{received(inviteWithItems)} << QString() << 1 << true;
    // A coordinator is present, so the expected 0 connects come from the route and not from having
    // nothing to connect.
    QTest::newRow("open never connects")
        << QStringLiteral("tolvu://open?document=") + kId << true
        << QStringList{received(QStringLiteral("tolvu://open?document=") + kId)} << kId << 0 << false;
}

void DeepLinksTest::handleOpenURL()
{
    QFETCH(QString, url);
    QFETCH(bool, withCoordinator);
    QFETCH(QStringList, lines);
    QFETCH(QString, emitted);
    QFETCH(int, connects);
    QFETCH(bool, refreshed);

    // Home, store and coordinator are made anew for each row, so no count or refresh carries over.
    PrivateHome home;
    model::ModelContext context;
    QVERIFY(context.open(home.storePath()));
    model::DocumentStore store;
    store.setModelContext(&context);
    FakeCoordinator coordinator;
    // The handler gets a function instead of a pointer, which lets a row answer with null for "no
    // coordinator".
    DeepLinkHandler handler([&]() -> model::SyncCoordinatorInterface * { return withCoordinator ? &coordinator : nullptr; },
                            &store);
    QSignalSpy links(&handler, &DeepLinkHandler::deepLinkReceived);

    // Read after the store is set up and directly before the call, so that only a refresh caused
    // by the link counts.
    const qint64 refreshBefore = store.refreshId();
    core::LogCapture log;
    handler.handleOpenURL(url);

    QStringList own;
    for (const QString &line : log.lines()) {
        // The store and the fake coordinator log as well; their lines are left out, so that the
        // handler's own are compared in number and order.
        if (!line.startsWith(QStringLiteral("🔄 [DocumentStore]")) && !line.startsWith(QStringLiteral("[fake]")))
            own.append(line);
    }
    QCOMPARE(own, lines);
    if (emitted.isEmpty()) {
        QVERIFY(links.isEmpty());
    } else {
        QCOMPARE(links.size(), 1);
        // Compared as QUuid and not as text, so the link with the lower-case id matches kId.
        QCOMPARE(links.constFirst().constFirst().value<QUuid>(), QUuid::fromString(emitted));
    }
    QCOMPARE(coordinator.count(QStringLiteral("connect")), connects);
    // Asks only whether the id has grown, so more than one refresh passes as well.
    QCOMPARE(store.refreshId() > refreshBefore, refreshed);
}

void DeepLinksTest::parse_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("document");

    QTest::newRow("host") << QStringLiteral("tolvu://open?document=a") << QStringLiteral("tolvu") << QStringLiteral("open")
                          << QStringLiteral("a");
    // The route is the bare host: from "me@open:8080/x" the user, the port and the path are all
    // left out.
    QTest::newRow("user and port are not the host")
        << QStringLiteral("tolvu://me@open:8080/x?document=a") << QStringLiteral("tolvu") << QStringLiteral("open")
        << QStringLiteral("a");
    // Without a host the whole path is the route, inner slash included, while "%41" in the value
    // is decoded to "A".
    QTest::newRow("path") << QStringLiteral("tolvu:a/b?document=%41") << QStringLiteral("tolvu") << QStringLiteral("a/b")
                          << QStringLiteral("A");
    // The query is not read as form data, where a plus would mean a space.
    QTest::newRow("plus stays a plus") << QStringLiteral("tolvu:x?document=a+b") << QStringLiteral("tolvu")
                                       << QStringLiteral("x") << QStringLiteral("a+b");
}

void DeepLinksTest::parse()
{
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    QFETCH(QString, route);
    QFETCH(QString, document);
    const app::DeepLink link = app::parseDeepLink(url);
    // The parsed scheme is optional, and QCOMPARE needs the same type on both sides; a link
    // without a scheme would fail here.
    QCOMPARE(link.scheme, std::optional<QString>(scheme));
    QCOMPARE(link.route, route);
    QCOMPARE(link.parameters.value(QStringLiteral("document")), document);
}

QTEST_MAIN(DeepLinksTest)
#include "tst_deeplinks.moc"
