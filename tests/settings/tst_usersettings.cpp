/*
 * Tests the settings record and the manager that holds it. One group encodes a UserSettings to
 * JSON text and decodes it again, checking key order, required and optional keys and the refusal
 * of wrong types. A second group checks operator== by changing one field of a copy at a time. The
 * last test counts the signals SettingsManager sends on writes. The helpers at the top build a
 * filled record that the decode and equality tests start from, and QtTest pairs a _data function
 * with the test of the same name.
 */
#include <core/clock.h>
#include <settings/settingsmanager.h>
#include <settings/usersettings.h>

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace tolvu::settings;
using namespace Qt::StringLiterals;

namespace {

// The trailing Z in the text makes the result UTC. Text that doesn't parse gives an invalid
// QDateTime rather than an error.
QDateTime usUtc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

theme::EditorTheme sampleTheme()
{
    theme::EditorTheme t;
    t.id = u"focus"_s;
    t.name = u"Focus"_s;
    t.description = u"Quiet"_s;
    t.category = theme::ThemeCategory::Focused;
    t.fontFamily = u"Inter"_s;
    t.fontSize = 17;
    t.lineHeight = 1.5;
    t.contentWidth = 680;
    t.padding = 24;
    t.version = 2;
    t.createdAt = usUtc("2024-01-01T00:00:00.000Z");
    t.updatedAt = usUtc("2024-01-02T00:00:00.000Z");
    return t;
}

// Every field away from its default.
UserSettings fullRecord()
{
    UserSettings s;
    s.version = 7;
    s.updatedAt = usUtc("2024-05-06T07:08:09.123Z");
    s.deviceId = u"device-1"_s;
    s.themeMode = u"dark"_s;
    s.selectedThemeId = u"focus"_s;
    // deviceId, customTheme and customAccentColorHex are optional and absent from a default
    // record. Setting the three here lifts the encoded key count from 25 to 28.
    s.customTheme = sampleTheme();
    s.accentColorOption = u"Custom"_s;
    s.customAccentColorHex = u"#112233"_s;
    s.editorToolbarItems = QStringList{u"bold"_s, u"italic"_s};
    s.editorToolbarSeparators = {1, 4};
    s.showWordCount = false;
    s.showCharacterCount = true;
    s.spellCheckLanguage = u"en_GB"_s;
    s.sortOrder = u"title"_s;
    s.crashReportsEnabled = false;
    return s;
}

// Text that isn't a JSON object gives an empty object here, so a size check on it fails.
// QJsonObject sorts its keys, so key order has to be checked on the raw bytes instead.
QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestUserSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults_encodeTwentyFiveKeysInOrder()
    {
        // The clock must be in place before the record is built, because a default UserSettings
        // takes updatedAt from it. With the manual clock the timestamp in the expected text is
        // exact.
        core::ManualClock clock(usUtc("2025-01-02T03:04:05.678Z"));
        core::ScopedClock scoped(&clock);
        const UserSettings s;
        QCOMPARE(s.updatedAt, clock.now());
        const QByteArray text = s.encode();
        QCOMPARE(objectOf(text).size(), 25);
        // Comparing bytes pins the order of the keys and the compact form, which comparing parsed
        // objects would miss. The absent optionals leave no key behind, not even a null.
        QCOMPARE(
            text,
            QByteArray(R"({"version":1,"updatedAt":"2025-01-02T03:04:05.678Z","themeMode":"system",)"
                       R"("selectedThemeId":"default","accentColorOption":"Orange","editorToolbarItems":[],)"
                       R"("editorToolbarSeparators":[],"showWordCount":true,"showCharacterCount":false,)"
                       R"("autosaveEnabled":true,"spellCheckEnabled":true,"spellCheckLanguage":"auto",)"
                       R"("grammarCheckEnabled":false,"sidebarCollapsed":false,)"
                       R"("defaultSidebarSection":"allDocuments","showDocumentPreviews":true,)"
                       R"("sortOrder":"dateModified","syncEnabled":true,"syncOnCellular":false,)"
                       R"("offlineModeEnabled":true,"notificationsEnabled":true,"collaborationAlerts":true,)"
                       R"("reminderAlerts":true,"analyticsEnabled":true,"crashReportsEnabled":true})"));
    }

    void fullRecord_roundTrips()
    {
        const UserSettings s = fullRecord();
        const QByteArray text = s.encode();
        QCOMPARE(objectOf(text).size(), 28);
        const auto keys = objectOf(text).keys();
        QVERIFY(keys.contains(u"customTheme"_s));
        // An absent key gives index -1, which would pass as the smaller side, so these order
        // checks lean on the key count tested above.
        QVERIFY(text.indexOf("\"deviceId\"") < text.indexOf("\"themeMode\""));
        QVERIFY(text.indexOf("\"customTheme\"") < text.indexOf("\"accentColorOption\""));
        const auto decoded = UserSettings::decode(text);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QVERIFY(decoded.value() == s);
        QCOMPARE(decoded->customTheme->name, u"Focus"_s);
        QCOMPARE(decoded->editorToolbarSeparators, (QList<qint64>{1, 4}));
    }

    void decode_fails_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QJsonObject good = fullRecord().toJson();
        // Both helpers change a copy of the good record by one key, so a row can fail for that key
        // alone.
        const auto without = [&good](const QString &key) {
            QJsonObject o = good;
            o.remove(key);
            return QJsonDocument(o).toJson();
        };
        const auto with = [&good](const QString &key, const QJsonValue &value) {
            QJsonObject o = good;
            o.insert(key, value);
            return QJsonDocument(o).toJson();
        };
        QTest::newRow("no spellCheckLanguage") << without(u"spellCheckLanguage"_s);
        QTest::newRow("no version") << without(u"version"_s);
        QTest::newRow("no updatedAt") << without(u"updatedAt"_s);
        QTest::newRow("no crashReportsEnabled") << without(u"crashReportsEnabled"_s);
        QTest::newRow("no editorToolbarItems") << without(u"editorToolbarItems"_s);
        QTest::newRow("version as text") << with(u"version"_s, u"1"_s);
        // 1.5 is a JSON number but not a whole one, so version needs more than a type check.
        QTest::newRow("version fraction") << with(u"version"_s, 1.5);
        QTest::newRow("flag as number") << with(u"showWordCount"_s, 1);
        // Null is refused for a required key, while the optional keys accept it in
        // decode_optionalsAndUnknownKeys.
        QTest::newRow("flag null") << with(u"syncEnabled"_s, QJsonValue::Null);
        QTest::newRow("text as number") << with(u"themeMode"_s, 3);
        QTest::newRow("date not a date") << with(u"updatedAt"_s, u"yesterday"_s);
        QTest::newRow("items hold a number") << with(u"editorToolbarItems"_s, QJsonArray{u"bold"_s, 2});
        QTest::newRow("separators hold text") << with(u"editorToolbarSeparators"_s, QJsonArray{u"1"_s});
        // Being optional lets a key be absent or null, but a present value still needs the right
        // type.
        QTest::newRow("deviceId a number") << with(u"deviceId"_s, 5);
        QTest::newRow("customTheme not an object") << with(u"customTheme"_s, u"focus"_s);
        QTest::newRow("customTheme missing a key") << with(u"customTheme"_s, QJsonObject{{u"id"_s, u"x"_s}});
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("number") << QByteArray("42");
        const QByteArray full = fullRecord().encode();
        // Half the text ends inside the object, so the JSON itself can't be parsed.
        QTest::newRow("truncated") << full.left(full.size() / 2);
        QTest::newRow("empty") << QByteArray();
    }

    void decode_fails()
    {
        QFETCH(QByteArray, text);
        const auto decoded = UserSettings::decode(text);
        QVERIFY(!decoded.ok());
        QVERIFY(!decoded.error().isEmpty());
    }

    void decode_optionalsAndUnknownKeys()
    {
        QJsonObject o = fullRecord().toJson();
        // Null and a missing key both decode to an empty optional: deviceId and customTheme take
        // the first way, customAccentColorHex the second.
        o.insert(u"deviceId"_s, QJsonValue::Null);
        o.remove(u"customAccentColorHex"_s);
        o.insert(u"customTheme"_s, QJsonValue::Null);
        o.insert(u"fontSize"_s, 99);
        const auto decoded = UserSettings::fromJson(o);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QVERIFY(!decoded->deviceId.has_value());
        QVERIFY(!decoded->customAccentColorHex.has_value());
        QVERIFY(!decoded->customTheme.has_value());
        QCOMPARE(decoded->version, 7);
        QCOMPARE(decoded->updatedAt, usUtc("2024-05-06T07:08:09.123Z"));
        // What was read is what a record of those values would encode: the extra key is gone.
        QVERIFY(!decoded->toJson().contains(u"fontSize"_s));
    }

    void equality_data()
    {
        // The number selects a case in equality(). A row without a matching case would leave b
        // equal to a and fail the last check.
        QTest::addColumn<int>("change");
        QTest::newRow("updatedAt") << 0;
        QTest::newRow("deviceId absent") << 1;
        QTest::newRow("theme field") << 2;
        QTest::newRow("theme absent") << 3;
        QTest::newRow("separator") << 4;
        QTest::newRow("last flag") << 5;
        QTest::newRow("text case") << 6;
    }

    void equality()
    {
        QFETCH(int, change);
        const UserSettings a = fullRecord();
        UserSettings b = a;
        QVERIFY(a == b);
        switch (change) {
        case 0:
            b.updatedAt = b.updatedAt.addMSecs(1);
            break;
        case 1:
            b.deviceId.reset();
            break;
        case 2:
            b.customTheme->fontSize = 18;
            break;
        case 3:
            b.customTheme.reset();
            break;
        case 4:
            // Same length as the original {1, 4}, so the elements have to be compared, not just
            // the size.
            b.editorToolbarSeparators = {1, 5};
            break;
        case 5:
            b.crashReportsEnabled = true;
            break;
        case 6:
            b.themeMode = u"Dark"_s;
            break;
        }
        QVERIFY(!(a == b));
    }

    void equality_comparesInstants()
    {
        UserSettings a = fullRecord();
        UserSettings b = a;
        // One hour of offset turns 07:08:09.123Z into 08:08:09.123+01:00, which is the same
        // instant written differently, so the records stay equal.
        b.updatedAt = a.updatedAt.toOffsetFromUtc(3600);
        QVERIFY(a == b);
    }

    void manager_notifiesEveryWrite()
    {
        SettingsManager manager;
        QVERIFY(!manager.isDirty());
        QVERIFY(!manager.syncTask().has_value());
        QCOMPARE(manager.settings().accentColorOption, u"Orange"_s);
        QSignalSpy settings(&manager, &SettingsManager::settingsChanged);
        QSignalSpy dirty(&manager, &SettingsManager::isDirtyChanged);
        QSignalSpy task(&manager, &SettingsManager::syncTaskChanged);

        UserSettings changed = manager.settings();
        changed.sortOrder = u"title"_s;
        manager.setSettings(changed);
        // Writing an equal value again still signals, hence the count of 2 for settings. Listeners
        // can't take a signal as proof that a value changed.
        manager.setSettings(changed);
        manager.setIsDirty(true);
        manager.setSyncTask(QtFuture::makeReadyFuture());
        manager.setSyncTask(std::nullopt);
        QCOMPARE(settings.count(), 2);
        QCOMPARE(dirty.count(), 1);
        // One signal comes from setting the finished future and one from clearing it with nullopt.
        QCOMPARE(task.count(), 2);
        QCOMPARE(manager.settings().sortOrder, u"title"_s);
        QVERIFY(manager.isDirty());
        QVERIFY(!manager.syncTask().has_value());
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
