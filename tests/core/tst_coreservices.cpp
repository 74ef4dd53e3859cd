// The notification bus, the log sink and the settings wrapper.
#include <core/log.h>
#include <core/notificationcenter.h>
#include <core/settings.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu::core;

class CoreServicesTest final : public QObject
{
    Q_OBJECT

private slots:
    void notification_reachesObserversOfItsNameOnly();
    void notification_stopsWhenReceiverIsDestroyed();
    void notification_namesAreTheApplicationTexts();
    void logCapture_collectsLinesAndNests();
    void settings_readsNumbersWrittenAsText_data();
    void settings_readsNumbersWrittenAsText();
    void settings_writesSignalAndSurviveReopen();
};

void CoreServicesTest::notification_reachesObserversOfItsNameOnly()
{
    NotificationCenter center;
    QObject receiver;
    QList<Notification> seen;
    int otherCalls = 0;
    center.observe(Notifications::taskToggledById, &receiver, [&](const Notification &n) { seen.append(n); });
    center.observe(Notifications::documentDidSave, &receiver, [&](const Notification &) { ++otherCalls; });

    const QVariantMap info{{QStringLiteral("key"), 7}};
    center.post(Notifications::taskToggledById, QVariant(QStringLiteral("object")), info);
    center.post(QStringLiteral("unrelated"));

    QCOMPARE(seen.size(), 1); // delivered at once, on the posting thread
    QCOMPARE(seen[0].name, Notifications::taskToggledById);
    QCOMPARE(seen[0].object.toString(), QStringLiteral("object"));
    QCOMPARE(seen[0].userInfo, info);
    QCOMPARE(otherCalls, 0);

    center.post(Notifications::documentDidSave);
    QCOMPARE(otherCalls, 1);
    QVERIFY(NotificationCenter::defaultCenter() == NotificationCenter::defaultCenter());
}

void CoreServicesTest::notification_stopsWhenReceiverIsDestroyed()
{
    NotificationCenter center;
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    QObject survivor;
    const auto connection = center.observe(Notifications::createNewDocument, receiver.get(),
                                           [&](const Notification &) { ++calls; });
    int survivorCalls = 0;
    const auto second = center.observe(Notifications::createNewDocument, &survivor,
                                       [&](const Notification &) { ++survivorCalls; });
    center.post(Notifications::createNewDocument);
    receiver.reset();
    center.post(Notifications::createNewDocument);
    QCOMPARE(calls, 1);
    QCOMPARE(survivorCalls, 2);
    QObject::disconnect(second);
    center.post(Notifications::createNewDocument);
    QCOMPARE(survivorCalls, 2);
}

void CoreServicesTest::notification_namesAreTheApplicationTexts()
{
    QCOMPARE(Notifications::createNewDocument, QStringLiteral("createNewDocument"));
    QCOMPARE(Notifications::createNewWorkspace, QStringLiteral("createNewWorkspace"));
    QCOMPARE(Notifications::openDocumentInNewWindow, QStringLiteral("openDocumentInNewWindow"));
    QCOMPARE(Notifications::taskToggledById, QStringLiteral("taskToggledById"));
    QCOMPARE(Notifications::documentDidSave, QStringLiteral("DocumentDidSave"));
    QCOMPARE(Notifications::workspaceDidChange, QStringLiteral("WorkspaceDidChange"));
    QCOMPARE(Notifications::documentManagerDidRefresh, QStringLiteral("DocumentManagerDidRefresh"));
}

void CoreServicesTest::logCapture_collectsLinesAndNests()
{
    LogCapture outer;
    Log::write(QStringLiteral("📝 [NativeRegistry] Created task: A"));
    {
        LogCapture inner;
        Log::write(QStringLiteral("inner line"));
        Log::write(QStringLiteral("inner line"));
        QCOMPARE(inner.lines(), (QStringList{QStringLiteral("inner line"), QStringLiteral("inner line")}));
        QCOMPARE(inner.count(QStringLiteral("inner line")), 2);
    }
    Log::write(QStringLiteral("after"));
    QCOMPARE(outer.lines(),
             (QStringList{QStringLiteral("📝 [NativeRegistry] Created task: A"), QStringLiteral("after")}));
    QVERIFY(outer.contains(QStringLiteral("after")));
    QVERIFY(outer.containsPrefix(QStringLiteral("📝 [NativeRegistry] Created task: ")));
    QVERIFY(!outer.containsPrefix(QStringLiteral("inner")));
    outer.clear();
    QVERIFY(outer.lines().isEmpty());
}

void CoreServicesTest::settings_readsNumbersWrittenAsText_data()
{
    QTest::addColumn<QByteArray>("stored"); // the INI text of the value; empty: key missing
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("integer");
    QTest::newRow("decimal") << QByteArray("1.5") << 1.5 << -1;
    QTest::newRow("whole") << QByteArray("42") << 42.0 << 42;
    QTest::newRow("negative") << QByteArray("-3") << -3.0 << -3;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0 << -1;
    QTest::newRow("text") << QByteArray("abc") << -1.0 << -1;
    QTest::newRow("not a number") << QByteArray("nan") << -1.0 << -1;
    QTest::newRow("infinite") << QByteArray("inf") << -1.0 << -1;
    QTest::newRow("missing") << QByteArray() << -1.0 << -1;
}

void CoreServicesTest::settings_readsNumbersWrittenAsText()
{
    QFETCH(QByteArray, stored);
    QFETCH(double, number);
    QFETCH(int, integer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n");
    if (!stored.isEmpty())
        file.write("value=" + stored + "\n");
    file.close();

    Settings settings(path);
    QCOMPARE(settings.contains(QStringLiteral("value")), !stored.isEmpty());
    QCOMPARE(settings.number(QStringLiteral("value"), -1.0), number);
    QCOMPARE(settings.integer(QStringLiteral("value"), -1), integer);
}

void CoreServicesTest::settings_writesSignalAndSurviveReopen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        Settings settings(path);
        QSignalSpy changed(&settings, &Settings::valueChanged);
        settings.setValue(QStringLiteral("width"), 12.25);
        settings.setValue(QStringLiteral("flag"), true);
        settings.setValue(QStringLiteral("name"), QStringLiteral("x"));
        settings.remove(QStringLiteral("name"));
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("width"));
        QCOMPARE(changed.at(3).at(0).toString(), QStringLiteral("name"));
        settings.sync();
    }
    Settings reopened(path);
    QCOMPARE(reopened.number(QStringLiteral("width"), 0), 12.25);
    QCOMPARE(reopened.boolean(QStringLiteral("flag"), false), true);
    QCOMPARE(reopened.string(QStringLiteral("name"), QStringLiteral("fallback")), QStringLiteral("fallback"));

    Settings::setInstance(&reopened);
    QCOMPARE(Settings::instance(), &reopened);
    Settings::setInstance(nullptr);
}

QTEST_GUILESS_MAIN(CoreServicesTest)
#include "tst_coreservices.moc"
