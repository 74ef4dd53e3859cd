#include "backupfixture.h"

#include <core/clock.h>
#include <lifecycle/backupfile.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace tolvu::lifecycle;

namespace {

BackupData fixtureData(model::ModelContext &context)
{
    BackupData data;
    data.createdAt = backupfixture::backupTime();
    for (const model::Document *document : context.all<model::Document>())
        data.documents.append(BackupDocument(*document));
    for (const model::Workspace *workspace : context.all<model::Workspace>())
        data.workspaces.append(BackupWorkspace(*workspace));
    return data;
}

// One document and one workspace with every member present.
QJsonObject fullFile()
{
    return QJsonDocument::fromJson(R"({
        "version": 1, "createdAt": "2024-03-05T10:20:30Z",
        "documents": [{
            "id": "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA", "title": "T", "summary": "S", "plainText": "P",
            "content": "YWJj", "wordCount": 2, "workspaceId": "11111111-1111-4111-8111-111111111111",
            "tags": ["x"], "isFavorite": true, "isPinned": false, "isTrashed": true,
            "trashedAt": "2024-01-01T00:00:00Z", "createdAt": "2024-01-01T00:00:00Z",
            "updatedAt": "2024-01-02T00:00:00Z", "ownerId": "u", "ownerType": "user"}],
        "workspaces": [{
            "id": "11111111-1111-4111-8111-111111111111", "name": "N", "icon": "folder", "color": "blue",
            "sortOrder": 4, "parentId": "22222222-2222-4222-8222-222222222222", "isExpanded": false,
            "createdAt": "2024-01-01T00:00:00Z", "updatedAt": "2024-01-02T00:00:00Z",
            "ownerId": "u", "ownerType": "team"}]
    })").object();
}

// Sets (or with an undefined value removes) a member of the root, the document or the workspace.
QByteArray withMember(const QString &where, const QString &key, const QJsonValue &value)
{
    QJsonObject root = fullFile();
    const auto apply = [&](QJsonObject &object) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    };
    if (where == u"root") {
        apply(root);
    } else {
        const QString arrayKey = where == u"document" ? QStringLiteral("documents") : QStringLiteral("workspaces");
        QJsonArray array = root.value(arrayKey).toArray();
        QJsonObject object = array.at(0).toObject();
        apply(object);
        array.replace(0, object);
        root.insert(arrayKey, array);
    }
    return QJsonDocument(root).toJson();
}

} // namespace

class TestBackupFile final : public QObject
{
    Q_OBJECT

private slots:
    void encode_fixtureStore_givesGoldenText()
    {
        QTemporaryDir dir;
        model::ModelContext context;
        QVERIFY(context.open(dir.filePath(QStringLiteral("store.sqlite"))).ok());
        backupfixture::fill(context);
        QCOMPARE(QString::fromUtf8(fixtureData(context).encode()), QString::fromUtf8(backupfixture::golden()));
    }

    void decode_goldenText_roundTrips()
    {
        const auto data = BackupData::decode(backupfixture::golden());
        QVERIFY2(data.ok(), qPrintable(data.error()));
        QCOMPARE(data->version, 1);
        QCOMPARE(data->documents.size(), 2);
        QCOMPARE(data->documents[0].content, std::optional<QByteArray>(R"({"type":"doc","text":"Grüße"})"));
        QCOMPARE(data->documents[0].trashedAt, std::optional<QDateTime>(backupfixture::utc("2024-02-10T12:00:00Z")));
        QVERIFY(!data->documents[1].content);
        QVERIFY(!data->documents[1].workspaceId);
        QCOMPARE(data->workspaces[1].parentId, std::optional<QString>(data->workspaces[0].id));
        QCOMPARE(data->encode(), backupfixture::golden());
    }

    void encode_emptyStore_givesVersionDateAndEmptyArrays()
    {
        BackupData data;
        data.createdAt = backupfixture::utc("2024-03-05T10:20:30.999Z");
        const QJsonObject root = QJsonDocument::fromJson(data.encode()).object();
        QCOMPARE(root.keys(), (QStringList{"createdAt", "documents", "version", "workspaces"}));
        QCOMPARE(root.value("version").toInt(), 1);
        QCOMPARE(root.value("createdAt").toString(), QStringLiteral("2024-03-05T10:20:30Z"));
        QVERIFY(root.value("documents").toArray().isEmpty());
        QVERIFY(root.value("workspaces").toArray().isEmpty());
    }

    void decode_leniencyAndStrictness_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("readable");

        const QJsonValue absent(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("unknown member in root") << "root" << "extra" << QJsonValue("x") << true;
        QTest::newRow("unknown member in document") << "document" << "yjsState" << QJsonValue(1) << true;
        QTest::newRow("unknown member in workspace") << "workspace" << "children" << QJsonValue(QJsonArray{}) << true;
        QTest::newRow("version 2") << "root" << "version" << QJsonValue(2) << true;
        QTest::newRow("null content") << "document" << "content" << null << true;
        QTest::newRow("null workspaceId") << "document" << "workspaceId" << null << true;
        QTest::newRow("null trashedAt") << "document" << "trashedAt" << null << true;
        QTest::newRow("null document ownerId") << "document" << "ownerId" << null << true;
        QTest::newRow("null parentId") << "workspace" << "parentId" << null << true;
        QTest::newRow("null workspace ownerId") << "workspace" << "ownerId" << null << true;
        QTest::newRow("absent optional") << "document" << "content" << absent << true;
        QTest::newRow("numeric zone offset") << "root" << "createdAt" << QJsonValue("2024-03-05T11:20:30+01:00") << true;

        QTest::newRow("fraction in root date") << "root" << "createdAt" << QJsonValue("2024-03-05T10:20:30.5Z") << false;
        QTest::newRow("fraction in trashedAt") << "document" << "trashedAt" << QJsonValue("2024-01-01T00:00:00.000Z") << false;
        QTest::newRow("date without zone") << "workspace" << "createdAt" << QJsonValue("2024-01-01T00:00:00") << false;
        QTest::newRow("date only") << "document" << "createdAt" << QJsonValue("2024-01-01") << false;
        QTest::newRow("impossible day") << "document" << "updatedAt" << QJsonValue("2024-02-30T00:00:00Z") << false;
        QTest::newRow("date as number") << "document" << "updatedAt" << QJsonValue(1700000000) << false;
        QTest::newRow("missing title") << "document" << "title" << absent << false;
        QTest::newRow("null title") << "document" << "title" << null << false;
        QTest::newRow("missing version") << "root" << "version" << absent << false;
        QTest::newRow("missing workspaces") << "root" << "workspaces" << absent << false;
        QTest::newRow("wordCount as text") << "document" << "wordCount" << QJsonValue("2") << false;
        QTest::newRow("wordCount with fraction") << "document" << "wordCount" << QJsonValue(2.5) << false;
        QTest::newRow("isFavorite as number") << "document" << "isFavorite" << QJsonValue(1) << false;
        QTest::newRow("tag not a string") << "document" << "tags" << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("content not Base64") << "document" << "content" << QJsonValue("@@@@") << false;
        QTest::newRow("content without padding") << "document" << "content" << QJsonValue("YWI") << false;
        QTest::newRow("id as number") << "workspace" << "id" << QJsonValue(7) << false;
    }

    void decode_leniencyAndStrictness()
    {
        QFETCH(QString, where);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);

        const auto data = BackupData::decode(withMember(where, key, value));
        QCOMPARE(data.ok(), readable);
        if (!readable) {
            QVERIFY(data.error().startsWith(QStringLiteral("The backup file is damaged: ")));
            return;
        }
        // A null or unknown member reads exactly as if it were absent.
        if (value.isNull() || value.isUndefined() || key == u"extra" || key == u"yjsState" || key == u"children") {
            const auto expected = BackupData::decode(
                withMember(where, key, QJsonValue(QJsonValue::Undefined)));
            QVERIFY(expected.ok());
            QVERIFY(data.value() == expected.value());
        }
    }

    void decode_fullRecord_readsEveryMember()
    {
        const auto data = BackupData::decode(QJsonDocument(fullFile()).toJson());
        QVERIFY2(data.ok(), qPrintable(data.error()));
        const BackupDocument &d = data->documents.at(0);
        QCOMPARE(d.content, std::optional<QByteArray>("abc"));
        QCOMPARE(d.wordCount, 2);
        QCOMPARE(d.tags, QStringList{"x"});
        QVERIFY(d.isFavorite && !d.isPinned && d.isTrashed);
        QCOMPARE(d.ownerId, std::optional<QString>("u"));
        const BackupWorkspace &w = data->workspaces.at(0);
        QCOMPARE(w.sortOrder, 4);
        QCOMPARE(w.isExpanded, false);
        QCOMPARE(w.parentId, std::optional<QString>("22222222-2222-4222-8222-222222222222"));
        QCOMPARE(w.ownerType, QStringLiteral("team"));
    }

    void decode_damagedFile_fails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("this is not JSON");
        QTest::newRow("truncated") << backupfixture::golden().left(200);
        QTest::newRow("top level array") << QByteArray("[]");
        QTest::newRow("document not an object") << QByteArray(
            R"({"version":1,"createdAt":"2024-01-01T00:00:00Z","documents":[3],"workspaces":[]})");
        QTest::newRow("empty file") << QByteArray();
    }

    void decode_damagedFile_fails()
    {
        QFETCH(QByteArray, bytes);
        const auto data = BackupData::decode(bytes);
        QVERIFY(!data.ok());
        QVERIFY(data.error().startsWith(QStringLiteral("The backup file is damaged: ")));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("utc") << "2024-03-05T10:20:30Z" << backupfixture::utc("2024-03-05T10:20:30Z");
        QTest::newRow("negative offset") << "2024-03-05T05:20:30-05:00" << backupfixture::utc("2024-03-05T10:20:30Z");
        QTest::newRow("fraction") << "2024-03-05T10:20:30.000Z" << QDateTime();
        QTest::newRow("lower-case z") << "2024-03-05T10:20:30z" << QDateTime();
        QTest::newRow("space for T") << "2024-03-05 10:20:30Z" << QDateTime();
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << QDateTime();
        QTest::newRow("other digits") << QString::fromUtf8("٢٠٢٤-03-05T10:20:30Z") << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = parseBackupDate(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void formatBackupDate_dropsFractionAndWritesUtc()
    {
        QCOMPARE(formatBackupDate(backupfixture::utc("2024-03-05T10:20:30.999Z")), QStringLiteral("2024-03-05T10:20:30Z"));
        const QDateTime offset(QDate(2024, 3, 5), QTime(12, 20, 30), Qt::OffsetFromUTC, 2 * 3600);
        QCOMPARE(formatBackupDate(offset), QStringLiteral("2024-03-05T10:20:30Z"));
    }

    void backupSetMembership_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("member");
        QTest::newRow("written name") << "backup-2024-03-05-10-20-30.json" << true;
        QTest::newRow("second in same second") << "backup-2024-03-05-10-20-30_2.json" << true;
        QTest::newRow("bare prefix") << "backup-.json" << true;
        QTest::newRow("capital extension") << "backup-2024-03-05-10-20-30.JSON" << false;
        QTest::newRow("capital B") << "Backup-2024-03-05-10-20-30.json" << false;
        QTest::newRow("other extension") << "backup-2024-03-05-10-20-30.json.tmp" << false;
        QTest::newRow("no extension") << "backup-2024" << false;
        QTest::newRow("other name") << "notes.json" << false;
    }

    void backupSetMembership()
    {
        QFETCH(QString, name);
        QFETCH(bool, member);
        QCOMPARE(isBackupFileName(name), member);
    }

    void backupFileName_usesLocalTime()
    {
        const QDateTime moment = backupfixture::utc("2024-03-05T10:20:30.750Z");
        QCOMPARE(backupFileName(moment),
                 QStringLiteral("backup-") + moment.toLocalTime().toString("yyyy-MM-dd-HH-mm-ss") + ".json");
    }

    void backupInfo_equalityIgnoresCounts()
    {
        const BackupInfo a{"backup-1.json", backupfixture::utc("2024-01-01T00:00:00Z"), 1, 2, 100};
        BackupInfo b = a;
        b.documentCount = 9;
        b.workspaceCount = 0;
        QVERIFY(a == b);
        b.fileSize = 101;
        QVERIFY(!(a == b));
    }
};

QTEST_GUILESS_MAIN(TestBackupFile)
#include "tst_backupfile.moc"
