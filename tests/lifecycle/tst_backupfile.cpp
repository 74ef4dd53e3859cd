/*
 * Checks the backup file format by reading, writing and comparing it with what Qt's own JSON
 * classes make of the same data. The helpers build input in three ways: a full file as a JSON
 * tree, a record with hard values, and a reference encoding made with QJsonDocument. Rows from the
 * data functions then go through the streaming writer, BackupData::encode and BackupData::decode,
 * and the result must match the reference byte for byte, read back as the same records, or fail
 * with a given error text. The last tests cover dates, file names and the comparison of backup
 * entries.
 */
#include "backupfixture.h"

#include <core/clock.h>
#include <lifecycle/backupfile.h>
#include <lifecycle/jsonstreamwriter.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QBuffer>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <limits>

using namespace tolvu;
using namespace tolvu::lifecycle;
using namespace Qt::StringLiterals;

// Lets QTest carry a whole BackupData as a table column, which addColumn and QFETCH need for a
// type that Qt does not know itself.
Q_DECLARE_METATYPE(tolvu::lifecycle::BackupData)

namespace {

// One document and one workspace with every member present.
QJsonObject fullFile()
{
    // Text that does not parse would give an empty object here without any error, so a slip in
    // this literal shows up only later, as missing members. decode_fullRecord_readsEveryMember
    // reads the same text and would notice that.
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
    // Each call starts from a fresh tree, so one row's change cannot leak into the next.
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
        // Anything other than "root" and "document" ends up at the workspace, so a misspelt place
        // changes the workspace and not nothing.
        const QString arrayKey = where == u"document" ? QStringLiteral("documents") : QStringLiteral("workspaces");
        // Qt's JSON classes hand out copies. The changed object has to be put back into the array,
        // and the array back into the root, or the edit would be lost.
        QJsonArray array = root.value(arrayKey).toArray();
        QJsonObject object = array.at(0).toObject();
        apply(object);
        array.replace(0, object);
        root.insert(arrayKey, array);
    }
    return QJsonDocument(root).toJson();
}

// Feeds a tree to the streaming writer; QJsonObject hands out its keys in the order it writes them.
void writeTree(JsonStreamWriter &writer, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        // The writer is given keys in the order of iteration, which for QJsonObject is sorted
        // order. That is what makes its output comparable with QJsonDocument, whatever order the
        // tree was built in.
        const QJsonObject object = value.toObject();
        writer.beginObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            writer.key(it.key());
            writeTree(writer, it.value());
        }
        writer.endObject();
        break;
    }
    case QJsonValue::Array:
        writer.beginArray();
        for (const QJsonValue &item : value.toArray())
            writeTree(writer, item);
        writer.endArray();
        break;
    case QJsonValue::String:
        writer.value(value.toString());
        break;
    case QJsonValue::Bool:
        writer.value(value.toBool());
        break;
    // QJsonValue has one type for all numbers. Going through QCborValue tells whole numbers from
    // fractions, so that each reaches the matching overload. This matters for large values, as a
    // double cannot hold the largest qint64 exactly.
    case QJsonValue::Double: {
        const QCborValue stored = QCborValue::fromJsonValue(value);
        if (stored.isInteger())
            writer.value(stored.toInteger());
        else
            writer.value(stored.toDouble());
        break;
    }
    // Null lands here, and so would an undefined value, as JSON has no text for the latter.
    default:
        writer.valueNull();
    }
}

// The file as QJsonDocument wrote it before records were streamed: the reference for the writer.
QJsonObject referenceObject(const BackupDocument &d)
{
    // The order of these inserts has no effect, because QJsonObject sorts its keys. In the written
    // text "content" therefore comes before "id", and the encoder under test has to produce that
    // same order.
    QJsonObject object;
    object.insert(u"id"_s, d.id);
    object.insert(u"title"_s, d.title);
    object.insert(u"summary"_s, d.summary);
    object.insert(u"plainText"_s, d.plainText);
    // An optional without a value leaves its key out and is not written as null. Content that is
    // present but empty still gets its key, with an empty string, so the two cases stay apart in
    // the file.
    if (d.content)
        object.insert(u"content"_s, QString::fromLatin1(d.content->toBase64()));
    object.insert(u"wordCount"_s, d.wordCount);
    if (d.workspaceId)
        object.insert(u"workspaceId"_s, *d.workspaceId);
    object.insert(u"tags"_s, QJsonArray::fromStringList(d.tags));
    object.insert(u"isFavorite"_s, d.isFavorite);
    object.insert(u"isPinned"_s, d.isPinned);
    object.insert(u"isTrashed"_s, d.isTrashed);
    if (d.trashedAt)
        object.insert(u"trashedAt"_s, formatBackupDate(*d.trashedAt));
    object.insert(u"createdAt"_s, formatBackupDate(d.createdAt));
    object.insert(u"updatedAt"_s, formatBackupDate(d.updatedAt));
    if (d.ownerId)
        object.insert(u"ownerId"_s, *d.ownerId);
    object.insert(u"ownerType"_s, d.ownerType);
    return object;
}

// The workspace counterpart follows the same rules: parentId and ownerId are left out when unset,
// and the other members are written even when they hold defaults.
QJsonObject referenceObject(const BackupWorkspace &w)
{
    QJsonObject object;
    object.insert(u"id"_s, w.id);
    object.insert(u"name"_s, w.name);
    object.insert(u"icon"_s, w.icon);
    object.insert(u"color"_s, w.color);
    object.insert(u"sortOrder"_s, w.sortOrder);
    if (w.parentId)
        object.insert(u"parentId"_s, *w.parentId);
    object.insert(u"isExpanded"_s, w.isExpanded);
    object.insert(u"createdAt"_s, formatBackupDate(w.createdAt));
    object.insert(u"updatedAt"_s, formatBackupDate(w.updatedAt));
    if (w.ownerId)
        object.insert(u"ownerId"_s, *w.ownerId);
    object.insert(u"ownerType"_s, w.ownerType);
    return object;
}

// Builds the expected bytes for a whole backup. Only documents and workspaces are covered, so it
// can be compared with encode just for data whose tasks, status definitions and task schedules are
// unset. Data with those arrays is checked in taskArrays_roundTripAndStayOptional.
QByteArray referenceEncode(const BackupData &data)
{
    QJsonArray documents;
    for (const BackupDocument &document : data.documents)
        documents.append(referenceObject(document));
    QJsonArray workspaces;
    for (const BackupWorkspace &workspace : data.workspaces)
        workspaces.append(referenceObject(workspace));
    QJsonObject root;
    root.insert(u"version"_s, data.version);
    root.insert(u"createdAt"_s, formatBackupDate(data.createdAt));
    root.insert(u"documents"_s, documents);
    root.insert(u"workspaces"_s, workspaces);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Text with a lone surrogate, every control character, quotes, slashes and characters beyond the BMP.
QString awkwardText()
{
    QString text = QStringLiteral("a/b\\c\"d\u007f\u00e9\u2028\uffff\U0001F600 end");
    // Control characters are appended as QChar one by one, starting with zero, which would be easy
    // to get wrong inside a literal.
    for (char16_t c = 0; c < 0x20; ++c)
        text += QChar(c);
    text += QChar(0xd800);
    // The letter keeps the two surrogates apart. Directly after each other, 0xd800 and 0xdc00
    // would form a valid pair for U+10000 and the text would no longer hold lone ones.
    text += u'x';
    text += QChar(0xdc00);
    return text;
}

// Gives a document whose dates sit at the edges. Half a second before 1970 is -500 ms since the
// epoch: cutting the fraction must give 23:59:59 of 1969, while dividing towards zero would give
// 1970. The other date is the last second with a four-digit year. Callers change the rest as their
// row needs.
BackupDocument trickyDocument()
{
    BackupDocument d;
    d.id = QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
    d.createdAt = backupfixture::utc("1969-12-31T23:59:59.500Z");
    d.updatedAt = backupfixture::utc("9999-12-31T23:59:59Z");
    d.ownerType = QStringLiteral("user");
    return d;
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills a table first, and
// the slot of the same name without that ending then runs once per row. The two names must stay in
// step, or QFETCH finds no data.
class TestBackupFile final : public QObject
{
    Q_OBJECT

private slots:
    void encode_fixtureStore_givesGoldenText()
    {
        // The directory is declared before the context so that it is destroyed after it: the store
        // is let go before its files are removed.
        QTemporaryDir dir;
        model::ModelContext context;
        QVERIFY(context.open(dir.filePath(QStringLiteral("store.sqlite"))).ok());
        backupfixture::fill(context);
        // Comparing as text and not as bytes makes a mismatch readable in the test output.
        QCOMPARE(QString::fromUtf8(backupfixture::snapshot(context).encode()), QString::fromUtf8(backupfixture::golden()));
    }

    void streamingWriter_matchesQJsonDocument_data()
    {
        QTest::addColumn<QJsonValue>("tree");
        // Takes rows written as JSON text, whose top level must be an object: for an array,
        // object() gives an empty one and the row would test nothing.
        const auto parsed = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
        QTest::newRow("empty object") << QJsonValue(QJsonObject());
        QTest::newRow("empty array") << QJsonValue(QJsonArray());
        QTest::newRow("empty members") << QJsonValue(parsed(R"({"a":[],"b":{},"c":[[],{}]})"));
        // The strings serve as key and as value, since both need escaping. The second member adds
        // the empty key with an empty value.
        QTest::newRow("awkward strings") << QJsonValue(QJsonObject{{awkwardText(), awkwardText()}, {u""_s, u""_s}});
        QTest::newRow("non-ASCII keys in order")
            << QJsonValue(QJsonObject{{QString::fromUtf8("é"), 1}, {u"Z"_s, 2}, {u"a"_s, 3}, {QString::fromUtf8("😀"), 4}});
        // The smallest and largest int and qint64 are the ends of the integer path. The last
        // value, 2 to the power of 53, is where a double stops holding each whole number exactly.
        QTest::newRow("integers") << QJsonValue(QJsonArray{0, -1, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max(),
                                                          QJsonValue(std::numeric_limits<qint64>::min()),
                                                          QJsonValue(std::numeric_limits<qint64>::max()),
                                                          QJsonValue(qint64(1) << 53)});
        // These values mix whole and fractional doubles, a negative zero, numbers usually written
        // with an exponent, and the smallest and largest positive doubles. The writer must pick
        // the same shortest digits and the same notation as Qt.
        QTest::newRow("doubles") << QJsonValue(QJsonArray{0.1, 1e21, 1e-7, -0.0, 100.0, 1e16, 123456789012.0, 5e-324,
                                                         1.7976931348623157e308, -2.5, 1.0 / 3});
        // JSON has no text for infinity or NaN. QJsonDocument writes null for them, so the writer
        // has to do the same.
        QTest::newRow("not finite") << QJsonValue(QJsonArray{std::numeric_limits<double>::infinity(),
                                                            std::numeric_limits<double>::quiet_NaN()});
        // The letter in the second string takes two bytes in UTF-8, so 700,000 characters become
        // 1,400,000 bytes. Size must be reckoned in bytes, and text must stay whole where output
        // is handed on in pieces.
        QTest::newRow("past one written chunk")
            << QJsonValue(QJsonArray{QString(700'000, u'x'), QString(700'000, QChar(0xe9)), awkwardText()});
        QTest::newRow("literals") << QJsonValue(QJsonArray{true, false, QJsonValue(QJsonValue::Null)});
        QTest::newRow("nested") << QJsonValue(parsed(
            R"({"doc":{"content":[{"type":"paragraph","attrs":{"level":1,"x":null},"content":[{"text":"Grüße\n","type":"text"}]}],"type":"doc"},"list":[1,[2,[3,{"k":[]}]]]})"));
    }

    // Each tree is written four times: indented and compact, each once into memory and once to a
    // device. All must equal the text from QJsonDocument.
    void streamingWriter_matchesQJsonDocument()
    {
        QFETCH(QJsonValue, tree);
        for (const auto format : {JsonStreamWriter::Format::Indented, JsonStreamWriter::Format::Compact}) {
            const auto qtFormat = format == JsonStreamWriter::Format::Indented ? QJsonDocument::Indented
                                                                                : QJsonDocument::Compact;
            // QJsonDocument takes only an object or an array at the top, so the rows use nothing
            // else. A bare string or number would turn into an empty object here.
            const QByteArray expected = tree.isArray() ? QJsonDocument(tree.toArray()).toJson(qtFormat)
                                                       : QJsonDocument(tree.toObject()).toJson(qtFormat);
            // Without a device the writer keeps the text itself and takeText hands it over. With a
            // device, as below, the text is read from there. On both paths finish comes first and
            // must report success.
            JsonStreamWriter inMemory(nullptr, format);
            writeTree(inMemory, tree);
            QVERIFY(inMemory.finish());
            QCOMPARE(inMemory.takeText(), expected);

            QBuffer device;
            QVERIFY(device.open(QIODevice::WriteOnly));
            JsonStreamWriter streamed(&device, format);
            writeTree(streamed, tree);
            QVERIFY(streamed.finish());
            QCOMPARE(device.data(), expected);
        }
    }

    // Base64 turns three bytes into four characters and pads the rest, so the lengths 0, 1, 2 and
    // 3 cover each kind of ending. For example, the single byte 0xff gives "/w==" and the two
    // bytes 0x00 0x80 give "AIA=".
    void streamingWriter_base64MatchesToBase64_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\xff");
        // The length is given because the constructor would otherwise stop at the leading zero
        // byte and yield an empty array.
        QTest::newRow("two bytes") << QByteArray("\x00\x80", 2);
        QTest::newRow("three bytes") << QByteArray("abc");
        // All 256 byte values bring in the whole Base64 alphabet. As 256 is 85 times 3 plus 1, the
        // text also ends with two padding characters.
        QByteArray every;
        for (int i = 0; i < 256; ++i)
            every += char(i);
        QTest::newRow("every byte") << every;
    }

    // The value is wrapped in an array to give the writer a valid document. In the compact format
    // this adds just the brackets and quotes around the expected text.
    void streamingWriter_base64MatchesToBase64()
    {
        QFETCH(QByteArray, bytes);
        JsonStreamWriter writer(nullptr, JsonStreamWriter::Format::Compact);
        writer.beginArray();
        writer.base64Value(bytes);
        writer.endArray();
        QCOMPARE(writer.takeText(), "[\"" + bytes.toBase64() + "\"]");
    }

    void encode_trickyRecords_matchesOldEncoderAndReadsBack_data()
    {
        QTest::addColumn<BackupData>("data");
        // Wraps one changed document in a backup with a fixed time. The change is applied before
        // the document is appended, because the list stores its own copy.
        const auto withDocument = [](const std::function<void(BackupDocument &)> &change) {
            BackupData data;
            data.createdAt = backupfixture::backupTime();
            BackupDocument d = trickyDocument();
            change(d);
            data.documents.append(d);
            return data;
        };
        QTest::newRow("no records") << BackupData{1, backupfixture::backupTime(), {}, {}, {}, {}, {}};
        QTest::newRow("awkward text everywhere") << withDocument([](BackupDocument &d) {
            // Owner type, owner id and workspace id also get odd text. The row has to read back,
            // so decode must accept these as plain strings and not insist on known owner types or
            // well-formed UUIDs.
            d.title = d.summary = d.plainText = d.ownerType = awkwardText();
            d.tags = QStringList{awkwardText(), QString(), QStringLiteral("/")};
            d.ownerId = awkwardText();
            d.workspaceId = QStringLiteral("not/a\\uuid");
        });
        QTest::newRow("null optionals") << withDocument([](BackupDocument &d) {
            d.content.reset();
            d.trashedAt.reset();
            d.ownerId.reset();
            d.workspaceId.reset();
        });
        QTest::newRow("empty and binary content") << withDocument([](BackupDocument &d) {
            // The literal has 18 bytes before its closing zero: 4 binary ones and 14 of JSON text.
            // The length 19 takes in that closing zero too, so the content both starts and ends
            // with a zero byte.
            d.content = QByteArray("\x00\x01\xfe\xff{\"a\":\"\\u00e9\"}", 19);
            d.trashedAt = backupfixture::utc("2024-02-29T23:59:59.999Z");
        });
        // Empty content is not the same as no content: the optional holds a value, and the
        // comparison after decoding tells the two apart.
        QTest::newRow("empty content") << withDocument([](BackupDocument &d) { d.content = QByteArray(""); });
        QTest::newRow("smallest word count") << withDocument([](BackupDocument &d) {
            d.wordCount = std::numeric_limits<int>::min();
            d.isFavorite = d.isPinned = d.isTrashed = true;
        });
        QTest::newRow("largest word count") << withDocument([](BackupDocument &d) {
            d.wordCount = std::numeric_limits<int>::max();
        });
        BackupData workspaces;
        // The version is stored and read as a plain number, so even a negative one has to survive
        // the round trip.
        workspaces.version = -7;
        workspaces.createdAt = backupfixture::utc("2000-01-01T00:00:00Z");
        BackupWorkspace w;
        w.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
        w.name = awkwardText();
        w.sortOrder = -42;
        w.isExpanded = false;
        w.parentId = QStringLiteral("22222222-2222-4222-8222-222222222222");
        w.ownerId = QString::fromUtf8("ünïcode");
        w.createdAt = w.updatedAt = backupfixture::utc("2024-01-01T00:00:00Z");
        workspaces.workspaces = {w, BackupWorkspace()};
        // The second workspace keeps its defaults except for the dates. These must be valid, since
        // an invalid date is written as empty text, which decode would refuse.
        workspaces.workspaces[1].createdAt = workspaces.workspaces[1].updatedAt = w.createdAt;
        QTest::newRow("workspaces without documents") << workspaces;
    }

    // Compares encode with the reference, then decodes the bytes and encodes them again. The
    // second encoding must give the same bytes, which shows that nothing is lost after the first
    // cut of the fractions.
    void encode_trickyRecords_matchesOldEncoderAndReadsBack()
    {
        QFETCH(BackupData, data);
        const QByteArray bytes = data.encode();
        // The text comparison gives a readable message. The byte comparison after it is still
        // needed, because fromUtf8 replaces malformed input and could make two different byte
        // strings look alike.
        QCOMPARE(QString::fromUtf8(bytes), QString::fromUtf8(referenceEncode(data)));
        QCOMPARE(bytes, referenceEncode(data));
        const auto decoded = BackupData::decode(bytes);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        // Dates come back in whole seconds; everything else as it was.
        QCOMPARE(decoded->encode(), bytes);
        // Checking the sizes first keeps the indexing in the loop within the decoded list.
        QCOMPARE(decoded->documents.size(), data.documents.size());
        for (qsizetype i = 0; i < data.documents.size(); ++i) {
            QCOMPARE(decoded->documents[i].title, data.documents[i].title);
            QCOMPARE(decoded->documents[i].content, data.documents[i].content);
            QCOMPARE(decoded->documents[i].tags, data.documents[i].tags);
        }
    }

    void decode_unusualButValidJson_readsAsQJsonDocumentDoes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");   // of the one document, when readable
        QTest::addColumn<QString>("error");   // when not readable
        // Builds a valid file with two places for odd input. Text passed as document goes after
        // the regular members, so a member repeated there is the second of its name. Text passed
        // as extra becomes the value of an unknown member: it is not kept, yet it still has to
        // parse.
        const auto file = [](const QByteArray &document, const QByteArray &extra = "1") -> QByteArray {
            return R"({"version":1,"createdAt":"2024-01-01T00:00:00Z","extra":)" + extra
                + R"(,"workspaces":[],"documents":[{"id":"x","title":"T","summary":"","plainText":"",)"
                + R"("wordCount":0,"tags":[],"isFavorite":false,"isPinned":false,"isTrashed":false,)"
                + R"("createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z","ownerType":"user")"
                + document + "}]}";
        };
        // The escape takes exactly four hex digits, so the b after d800 is an ordinary letter. The
        // surrogate has no partner and must still be kept as it is.
        QTest::newRow("lone surrogate escape") << file(R"(,"title":"a\ud800b")") << (QStringLiteral("a") + QChar(0xd800) + u'b') << "";
        QTest::newRow("raw control character") << file(",\"title\":\"a\tb\"") << "a\tb" << "";
        QTest::newRow("last of a repeated key wins") << file(R"(,"title":"second")") << "second" << "";
        QTest::newRow("escaped key") << file(R"(,"\u0074itle":"escaped")") << "escaped" << "";
        QTest::newRow("number with a bare point") << file("", "1.") << "T" << "";
        QTest::newRow("zero as a double") << file("", "[0.0,-0e5]") << "T" << "";
        QTest::newRow("huge integer") << file("", "123456789012345678901234567890") << "T" << "";
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + file("") << "T" << "";
        // The root object counts as a level too, so this is 1021 levels deep. The refused row
        // below goes past the limit of 1024.
        QTest::newRow("deep but allowed") << file("", QByteArray(1020, '[') + QByteArray(1020, ']')) << "T" << "";
        // The repeated wordCount replaces the earlier 0. The number itself is valid JSON, so the
        // error comes from the check of the member and names its path.
        QTest::newRow("word count beyond int")
            << file(R"(,"wordCount":1e30)") << ""
            << "The backup file is damaged: documents[0].wordCount is not an integer";
        // The value starts after 56 bytes and is 6 characters long, so offset 62 is the place just
        // behind it. A nonzero number too small for a double is refused, while the zeros written
        // as doubles above are accepted.
        QTest::newRow("number that underflows")
            << file("", "1e-400") << "" << "The backup file is damaged: not valid JSON (illegal number at offset 62)";
        // The root object is the first level, so the 1024th bracket is the first one too many. The
        // value starts after 56 bytes, and 56 plus 1024 gives offset 1080.
        QTest::newRow("too deep") << file("", QByteArray(1030, '[') + QByteArray(1030, ']')) << ""
                                  << "The backup file is damaged: not valid JSON (too deeply nested document at offset 1080)";
        QTest::newRow("top level number") << QByteArray("3") << ""
                                          << "The backup file is damaged: not valid JSON (illegal value at offset 1)";
        QTest::newRow("empty") << QByteArray() << ""
                               << "The backup file is damaged: not valid JSON (illegal value at offset 0)";
        QTest::newRow("top level array") << QByteArray("[1]") << ""
                                         << "The backup file is damaged: the top level is not an object";
    }

    void decode_unusualButValidJson_readsAsQJsonDocumentDoes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, error);
        const auto data = BackupData::decode(bytes);
        // An empty error column marks a row that must be readable. Otherwise the full message has
        // to match, offset included, and there are no records to look at.
        if (!error.isEmpty()) {
            QCOMPARE(data.error(), error);
            return;
        }
        QVERIFY2(data.ok(), qPrintable(data.error()));
        QCOMPARE(data->documents.size(), 1);
        QCOMPARE(data->documents[0].title, title);
    }

    // Reads the golden text through readBackupBytes from a device and decodes it next to a plain
    // copy. The bytes are compared by length as well as content, so any spare room behind the text
    // must not count as part of it.
    void decode_paddedRead_givesTheSameRecords()
    {
        QBuffer device;
        device.setData(backupfixture::golden());
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QByteArray bytes = readBackupBytes(device);
        QCOMPARE(bytes, backupfixture::golden());
        const auto padded = BackupData::decode(bytes);
        const auto copied = BackupData::decode(backupfixture::golden());
        QVERIFY(padded.ok() && copied.ok());
        QVERIFY(padded.value() == copied.value());
    }

    // Long arrays are read on up to four threads: every record comes back, in order, and a damaged record in
    // the last part fails the whole file as one in the first does.
    void decode_manyRecords_readInOrderOnSeveralThreads_data()
    {
        // 1023 and 1024 lie on either side of the threshold. 4099 is 4 times 1024 plus 3, so it
        // does not divide evenly into four parts, and index 4098 is its very last record.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("damaged"); // -1: none
        QTest::newRow("below the threshold") << 1023 << -1;
        QTest::newRow("at the threshold") << 1024 << -1;
        QTest::newRow("several parts") << 4099 << -1;
        QTest::newRow("damaged in the last part") << 4099 << 4098;
        QTest::newRow("damaged in the first part") << 4099 << 0;
    }

    // Encodes a numbered list of documents, damages one if the row asks for it, and decodes the
    // result. The number in each title is what reveals records that are swapped, lost or doubled.
    void decode_manyRecords_readInOrderOnSeveralThreads()
    {
        QFETCH(int, count);
        QFETCH(int, damaged);
        const auto golden = BackupData::decode(backupfixture::golden());
        QVERIFY(golden.ok());
        BackupData data;
        data.createdAt = golden->createdAt;
        for (int i = 0; i < count; ++i) {
            // Alternates between the two golden documents, so neighbours differ in more than their
            // title. Their ids repeat across the list, which decode has to accept.
            BackupDocument document = golden->documents.at(i % 2);
            document.title = u"Document "_s + QString::number(i);
            data.documents.append(document);
        }
        QByteArray bytes = data.encode();
        if (damaged >= 0) {
            // The quotes belong to the searched text, so the whole string is replaced and the
            // title becomes the bare number 7. The file stays valid JSON, and only the check of
            // the title's type can refuse it.
            const QByteArray title = "\"Document " + QByteArray::number(damaged) + '"';
            QVERIFY(bytes.contains(title));
            bytes.replace(title, "7");
        }
        const auto read = BackupData::decode(bytes);
        if (damaged >= 0) {
            QVERIFY(!read.ok());
            // The index in the message has to be the position in the whole file, 4098 in the
            // last-part row, and not the position within one thread's share.
            QVERIFY2(read.error().contains(u"documents["_s + QString::number(damaged) + u"]"_s), qPrintable(read.error()));
            return;
        }
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read->documents.size(), count);
        // Full equality is possible here because the dates come from decoded golden text and are
        // in whole seconds already.
        QVERIFY(read.value() == data);
    }

    // Spot checks values from the golden text, then encodes the result and expects the same bytes
    // again. The second document covers absent optionals, and the second workspace covers a parent
    // link to the first.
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
        // The fraction of 999 ms would turn into second 31 if it were rounded. The expected text
        // ends in 30, so it must be cut off.
        data.createdAt = backupfixture::utc("2024-03-05T10:20:30.999Z");
        const QJsonObject root = QJsonDocument::fromJson(data.encode()).object();
        QCOMPARE(root.keys(), (QStringList{u"createdAt"_s, u"documents"_s, u"version"_s, u"workspaces"_s}));
        QCOMPARE(root.value(u"version"_s).toInt(), 1);
        QCOMPARE(root.value(u"createdAt"_s).toString(), QStringLiteral("2024-03-05T10:20:30Z"));
        QVERIFY(root.value(u"documents"_s).toArray().isEmpty());
        QVERIFY(root.value(u"workspaces"_s).toArray().isEmpty());
    }

    // Covers the three arrays that a backup may lack. Each is an optional list: unset means that
    // no key is written, as the four keys in encode_emptyStore_givesVersionDateAndEmptyArrays
    // show.
    void taskArrays_roundTripAndStayOptional()
    {
        BackupData data;
        data.createdAt = backupfixture::utc("2024-03-05T10:20:30Z");
        BackupTask task;
        task.id = u"33333333-3333-4333-8333-333333333333"_s;
        task.title = u"Call"_s;
        task.body = u"About paper"_s;
        task.status = u"Review"_s;
        // A duration may have a fraction, unlike the integer members. 5400.5 would lose its half
        // if it went through an integer on the way.
        task.duration = 5400.5;
        task.dueDate = backupfixture::utc("2024-04-01T09:00:00Z");
        task.sourceDocumentId = u"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"_s;
        task.createdBy = u"user-1"_s;
        task.tags = {u"work"_s};
        task.sortOrder = -3;
        task.createdAt = task.updatedAt = backupfixture::utc("2024-01-01T00:00:00Z");
        task.isDeleted = true;
        task.deletedAt = backupfixture::utc("2024-01-02T00:00:00Z");
        BackupStatus status;
        status.id = u"44444444-4444-4444-8444-444444444444"_s;
        status.label = u"Review"_s;
        status.color = u"purple"_s;
        status.isCompleted = true;
        BackupSchedule schedule;
        schedule.id = u"55555555-5555-4555-8555-555555555555"_s;
        schedule.taskId = task.id;
        schedule.userId = u"user-1"_s;
        schedule.scheduledDate = backupfixture::utc("2024-03-06T09:00:00Z");
        schedule.duration = 900;
        data.tasks = QList<BackupTask>{task};
        data.statusDefinitions = QList<BackupStatus>{status};
        data.taskSchedules = QList<BackupSchedule>{schedule};

        const QByteArray bytes = data.encode();
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(root.keys(), (QStringList{u"createdAt"_s, u"documents"_s, u"statusDefinitions"_s, u"taskSchedules"_s,
                                           u"tasks"_s, u"version"_s, u"workspaces"_s}));
        // The same bytes as QJsonDocument gives the tree: sorted keys, absent optionals left out.
        QCOMPARE(bytes, QJsonDocument(root).toJson());
        // The status was given no updatedAt, so its key must be missing and not present as null.
        QVERIFY(!root.value(u"statusDefinitions"_s).toArray().at(0).toObject().contains(u"updatedAt"_s));
        const auto decoded = BackupData::decode(bytes);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QVERIFY(decoded.value() == data);

        // A file without the arrays reads as holding none; a damaged task fails the whole file.
        QVERIFY(!BackupData::decode(backupfixture::golden().replace("\"tasks\": [\n    ],", ""))->tasks);
        // Editing a copy of the tree leaves root as it was. As in withMember, the changed object
        // and array must be put back level by level to take effect.
        QJsonObject damaged = root;
        QJsonArray tasks = damaged.value(u"tasks"_s).toArray();
        QJsonObject first = tasks.at(0).toObject();
        first.insert(u"duration"_s, u"long"_s);
        tasks.replace(0, first);
        damaged.insert(u"tasks"_s, tasks);
        const auto refused = BackupData::decode(QJsonDocument(damaged).toJson());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error(), u"The backup file is damaged: tasks[0].duration is not a number"_s);
    }

    // Each row changes one member of an otherwise complete file. In the readable rows the change
    // is an unknown member, an unset optional, another version or a zone offset. The others break
    // a rule on presence, type or form.
    void decode_leniencyAndStrictness_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("readable");

        const QJsonValue absent(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("unknown member in root") << "root" << "extra" << QJsonValue(u"x"_s) << true;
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
        // 11:20:30 at an offset of one hour is 10:20:30 in UTC, the same moment as the value it
        // replaces.
        QTest::newRow("numeric zone offset") << "root" << "createdAt" << QJsonValue(u"2024-03-05T11:20:30+01:00"_s) << true;

        QTest::newRow("fraction in root date") << "root" << "createdAt" << QJsonValue(u"2024-03-05T10:20:30.5Z"_s) << false;
        // Even a fraction of zero is refused, so the rule is about the form of the text and not
        // about lost precision.
        QTest::newRow("fraction in trashedAt") << "document" << "trashedAt" << QJsonValue(u"2024-01-01T00:00:00.000Z"_s) << false;
        QTest::newRow("date without zone") << "workspace" << "createdAt" << QJsonValue(u"2024-01-01T00:00:00"_s) << false;
        QTest::newRow("date only") << "document" << "createdAt" << QJsonValue(u"2024-01-01"_s) << false;
        QTest::newRow("impossible day") << "document" << "updatedAt" << QJsonValue(u"2024-02-30T00:00:00Z"_s) << false;
        QTest::newRow("date as number") << "document" << "updatedAt" << QJsonValue(1700000000) << false;
        QTest::newRow("missing title") << "document" << "title" << absent << false;
        QTest::newRow("null title") << "document" << "title" << null << false;
        QTest::newRow("missing version") << "root" << "version" << absent << false;
        QTest::newRow("missing workspaces") << "root" << "workspaces" << absent << false;
        QTest::newRow("wordCount as text") << "document" << "wordCount" << QJsonValue(u"2"_s) << false;
        QTest::newRow("wordCount with fraction") << "document" << "wordCount" << QJsonValue(2.5) << false;
        QTest::newRow("isFavorite as number") << "document" << "isFavorite" << QJsonValue(1) << false;
        QTest::newRow("tag not a string") << "document" << "tags" << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("content not Base64") << "document" << "content" << QJsonValue(u"@@@@"_s) << false;
        // The two bytes of "ab" are "YWI=" in Base64. Without the final sign the length is no
        // longer a multiple of four, and the text is refused rather than completed.
        QTest::newRow("content without padding") << "document" << "content" << QJsonValue(u"YWI"_s) << false;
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
            // The expected side comes from a file with the member removed. Comparing whole records
            // also shows that the odd member did not disturb its neighbours.
            const auto expected = BackupData::decode(
                withMember(where, key, QJsonValue(QJsonValue::Undefined)));
            QVERIFY(expected.ok());
            QVERIFY(data.value() == expected.value());
        }
    }

    // Reads the unchanged full file, the base for the rows of the leniency test. If this one
    // fails, failures there say little about the changed members.
    void decode_fullRecord_readsEveryMember()
    {
        const auto data = BackupData::decode(QJsonDocument(fullFile()).toJson());
        QVERIFY2(data.ok(), qPrintable(data.error()));
        const BackupDocument &d = data->documents.at(0);
        QCOMPARE(d.content, std::optional<QByteArray>("abc"));
        QCOMPARE(d.wordCount, 2);
        QCOMPARE(d.tags, QStringList{u"x"_s});
        QVERIFY(d.isFavorite && !d.isPinned && d.isTrashed);
        QCOMPARE(d.ownerId, std::optional<QString>(u"u"_s));
        const BackupWorkspace &w = data->workspaces.at(0);
        QCOMPARE(w.sortOrder, 4);
        QCOMPARE(w.isExpanded, false);
        QCOMPARE(w.parentId, std::optional<QString>(u"22222222-2222-4222-8222-222222222222"_s));
        QCOMPARE(w.ownerType, QStringLiteral("team"));
    }

    void decode_damagedFile_fails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("this is not JSON");
        // 200 bytes end inside the root object, so the text breaks off before its closing brace,
        // as after an interrupted write.
        QTest::newRow("truncated") << backupfixture::golden().left(200);
        QTest::newRow("top level array") << QByteArray("[]");
        QTest::newRow("document not an object") << QByteArray(
            R"({"version":1,"createdAt":"2024-01-01T00:00:00Z","documents":[3],"workspaces":[]})");
        QTest::newRow("empty file") << QByteArray();
    }

    // Only the common start of the message is checked, so the rows hold for syntax errors as well
    // as for wrong structure.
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
        // An invalid QDateTime stands for text that must be refused.
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("utc") << "2024-03-05T10:20:30Z" << backupfixture::utc("2024-03-05T10:20:30Z");
        // Five hours behind UTC means adding five hours: 05:20:30 becomes 10:20:30.
        QTest::newRow("negative offset") << "2024-03-05T05:20:30-05:00" << backupfixture::utc("2024-03-05T10:20:30Z");
        QTest::newRow("fraction") << "2024-03-05T10:20:30.000Z" << QDateTime();
        QTest::newRow("lower-case z") << "2024-03-05T10:20:30z" << QDateTime();
        QTest::newRow("space for T") << "2024-03-05 10:20:30Z" << QDateTime();
        // ISO 8601 knows 24:00:00 as the end of a day, but this reader takes hours only up to 23.
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << QDateTime();
        // These are digits by Unicode, though not ASCII ones. A check based on QChar::isDigit
        // would let them through.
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

    // The rows aim at the places where computing a date by hand goes wrong: times before the
    // epoch, leap days, offsets that change the day, and years that do not have four digits.
    void formatBackupDate_writesWhatTheLocaleFormatWrites_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("epoch") << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // One millisecond before the epoch belongs to 1969-12-31T23:59:59Z. Dividing -1 by 1000
        // towards zero would give second 0 and so the first second of 1970.
        QTest::newRow("before the epoch, fraction") << QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC);
        QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
        // In zones that move from 02:00 to 03:00 that night, as central Europe does, this local
        // time does not exist. Whatever Qt makes of it, both sides must agree.
        QTest::newRow("local time") << QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::LocalTime);
        // Half past midnight at one hour ahead is 23:30 of the day before in UTC, which here is
        // 2025-12-31, so day, month and year all change.
        QTest::newRow("offset crossing the day") << QDateTime(QDate(2026, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600);
        QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("year 0") << QDateTime(QDate(0, 6, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("before year 0") << QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC);
        QTest::newRow("invalid") << QDateTime();
    }

    // Written by hand for speed; the same text as the locale's formatting gives.
    void formatBackupDate_writesWhatTheLocaleFormatWrites()
    {
        QFETCH(QDateTime, time);
        // The expected text is made at run time, so the years outside 1 to 9999 and the invalid
        // date follow whatever Qt gives for them.
        QCOMPARE(formatBackupDate(time), time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    }

    void formatBackupDate_dropsFractionAndWritesUtc()
    {
        QCOMPARE(formatBackupDate(backupfixture::utc("2024-03-05T10:20:30.999Z")), QStringLiteral("2024-03-05T10:20:30Z"));
        // 12:20:30 at two hours ahead is 10:20:30 in UTC. The offset has to be applied before
        // writing, as the text ends in Z.
        const QDateTime offset(QDate(2024, 3, 5), QTime(12, 20, 30), Qt::OffsetFromUTC, 2 * 3600);
        QCOMPARE(formatBackupDate(offset), QStringLiteral("2024-03-05T10:20:30Z"));
    }

    // A name belongs to the set if it starts with "backup-" and ends with ".json", both with exact
    // case. What stands between is not checked, which is why the bare prefix counts and a suffix
    // such as _2 does no harm.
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

    // File names use local time, while the dates inside the file are in UTC. The expected name is
    // worked out with the zone of the machine running the test, so no zone is assumed.
    void backupFileName_usesLocalTime()
    {
        const QDateTime moment = backupfixture::utc("2024-03-05T10:20:30.750Z");
        QCOMPARE(backupFileName(moment),
                 QStringLiteral("backup-") + moment.toLocalTime().toString(u"yyyy-MM-dd-HH-mm-ss"_s) + u".json"_s);
    }

    // Two entries are the same if name, date and size agree. Changing both counts leaves them
    // equal, and one byte more in size makes them differ.
    void backupInfo_equalityIgnoresCounts()
    {
        const BackupInfo a{u"backup-1.json"_s, backupfixture::utc("2024-01-01T00:00:00Z"), 1, 2, 100};
        BackupInfo b = a;
        b.documentCount = 9;
        b.workspaceCount = 0;
        QVERIFY(a == b);
        b.fileSize = 101;
        QVERIFY(!(a == b));
    }
};

// The guiless main starts a QCoreApplication only, so the tests run without a display. The moc
// output is included at the end because the class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestBackupFile)
#include "tst_backupfile.moc"
