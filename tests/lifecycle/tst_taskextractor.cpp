// Task cards read from editor JSON, and the repair of missing task ids.
#include <lifecycle/taskextractor.h>
#include <lifecycle/simdjsonzero.h>

#include <core/log.h>
#include <core/uuid.h>
#include <model/document.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using tolvu::lifecycle::ExtractedTask;
using tolvu::lifecycle::TaskCardReading;
using tolvu::lifecycle::TaskExtractor;
using tolvu::model::Document;

namespace {

// A missing fixture ends the whole program through qFatal. An empty array returned instead would
// look like unreadable content and make tests fail, or even pass, for the wrong reason.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TOLVU_FIXTURES_DIR "/editor/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The title "Plans" is part of the log lines expected further down. No value means a document
// without content, which is not the same as empty bytes: those count as unreadable JSON. Each call
// makes a separate document, which matters where new task ids derive from the document.
std::unique_ptr<Document> documentWith(const std::optional<QByteArray> &content)
{
    return std::make_unique<Document>(QStringLiteral("Plans"), QString(), content, QString(), nullptr);
}

// "index|taskId|title|description|done" per record, "-" for an absent value.
QStringList describe(const QList<ExtractedTask> &tasks)
{
    QStringList lines;
    for (const ExtractedTask &t : tasks) {
        // The record's own id is left out, since each extraction gives a new one and no expected
        // text could name it.
        lines << QString::number(t.nodeIndex) + u'|' + (t.taskId ? tolvu::core::uuidText(*t.taskId) : QStringLiteral("-"))
                     + u'|' + t.title + u'|' + t.description.value_or(QStringLiteral("-")) + u'|'
                     + (t.isCompleted ? QStringLiteral("done") : QStringLiteral("open"));
    }
    return lines;
}

// The nodes are pasted in as they are, with commas supplied by the caller. That lets rows build
// broken JSON too, such as a trailing comma, and an empty argument gives an empty content array.
QByteArray doc(const QByteArray &nodes) { return "{\"type\":\"doc\",\"content\":[" + nodes + "]}"; }

// The attributes are raw JSON of any kind, so a row can pass an array where an object belongs.
QByteArray card(const QByteArray &attrs, const QByteArray &children)
{
    return "{\"type\":\"taskCard\",\"attrs\":" + attrs + ",\"content\":[" + children + "]}";
}

// The text is not escaped here, so a JSON escape or a raw control byte in the argument reaches the
// reader unchanged.
QByteArray title(const QByteArray &text)
{
    return "{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"" + text + "\"}]}";
}

// Written in upper case, the form in which ids are reported; tests that need another spelling
// derive it from this one or write it out.
const QByteArray kId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// The item type is a raw JSON value, so a string has to bring its own quotes, while a bare 5 gives
// the item a numeric type.
QByteArray list(const QByteArray &itemType, const QByteArray &itemContent)
{
    return doc("{\"type\":\"bulletList\",\"content\":[{\"type\":" + itemType + ",\"content\":[" +
               itemContent + "]}]}");
}

// Documents where something below the top level cannot be read.
// Documents where something below the top level cannot be read, with the task ids that may sit
// there ("hidden:" lines) and the cards that can be read.
void addDamagedRows()
{
    const QByteArray withId = "{\"taskId\":\"" + kId + "\"}";
    const QString hidden = QStringLiteral("hidden:") + QString::fromLatin1(kId);
    // This card stands after the damage in most rows, to show that reading goes on past it.
    const QByteArray other = card("{\"taskId\":\"9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00\"}", title("seen"));
    // Index 1 is for rows where the damaged card itself was reached: it yields no record but still
    // takes index 0. Where a whole branch is passed over, the cards in it are not numbered and the
    // card after it gets 0.
    const QString seen = QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|seen|-|open");
    // The same nodes as list() without the surrounding document, so that another card can be
    // placed beside the list.
    const auto listNode = [](const QByteArray &itemType, const QByteArray &itemContent) -> QByteArray {
        return "{\"type\":\"bulletList\",\"content\":[{\"type\":" + itemType + ",\"content\":[" + itemContent + "]}]}";
    };
    QTest::newRow("a non-object beside a card in a list item")
        << doc(listNode("\"listItem\"", card(withId, title("x")) + ",null") + "," + other)
        << QStringList{QStringLiteral("0|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|seen|-|open"), hidden};
    QTest::newRow("a container with content and a numeric type")
        << doc(listNode("5", card(withId, title("x"))) + "," + other)
        << QStringList{QStringLiteral("0|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|seen|-|open"), hidden};
    // The hidden card has no id, so there is nothing to report: neither a record nor a hidden id,
    // yet the content as a whole counts as read.
    QTest::newRow("a container with content and no type, its card without id")
        << doc("{\"type\":\"blockquote\",\"content\":[{\"content\":[" + card("{}", title("x")) + "]}]}")
        << QStringList();
    // The null makes the title's content unusable, which leaves the card untitled. It gives no
    // record, but its id is reported as hidden, so it can be told apart from a card that is gone.
    QTest::newRow("a non-object among the title's text runs of an untitled card") << doc(
        card(withId, "{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"x\"},null]}") + ","
        + other) << QStringList{seen, hidden};
    QTest::newRow("a card whose content is an object")
        << doc("{\"type\":\"taskCard\",\"attrs\":" + withId + ",\"content\":" + title("x") + "}," + other)
        << QStringList{seen, hidden};
    // Neither odd node holds a task card, so no hidden id is reported, and neither takes an index:
    // the card after them is number 0.
    QTest::newRow("a node without type and a node with a numeric type beside a card")
        << doc("{\"content\":[{\"type\":\"paragraph\"}]},{\"type\":7,\"content\":[]}," + card(withId, title("x")))
        << QStringList{QStringLiteral("0|") + QString::fromLatin1(kId) + QStringLiteral("|x|-|open")};
    // At the top level one stray element hides both cards, the one before it as well as the one
    // after it. Both ids are then reported as hidden.
    QTest::newRow("a non-object in the root content")
        << doc(card(withId, title("x")) + ",\"stray\"," + other) << QStringList{hidden, QStringLiteral("hidden:9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00")};
}

// The hidden task ids of a reading as sorted "hidden:" lines.
QStringList hiddenIds(const TaskCardReading &read)
{
    QStringList lines;
    for (const QUuid &id : read.hiddenTaskIds)
        lines << QStringLiteral("hidden:") + tolvu::core::uuidText(id);
    // Sorted so that the comparison does not depend on the order in which the ids were collected;
    // expected lists with several hidden ids must be in text order too.
    lines.sort();
    return lines;
}

// `levels` blockquotes around the nodes: each adds an object and an array to the nesting.
QByteArray nested(int levels, const QByteArray &nodes)
{
    // Zero levels give the nodes back unchanged, as repeating a byte array zero times gives an
    // empty one.
    return QByteArray("{\"type\":\"blockquote\",\"content\":[").repeated(levels) + nodes + QByteArray("]}").repeated(levels);
}

// A card at the given nesting depth, counting the root object as one.
QByteArray cardAtDepth(int depth)
{
    // root, root content, card, card content, title, title content, text run, marks: 8 levels
    const QByteArray inner = card("{}", "{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"deep\","
                                        "\"marks\":[]}]}");
    // Each blockquote adds two levels, so the depth has to be even and at least 8. For 1024 this
    // makes 508 quotes, 508 * 2 + 8 = 1024. An odd depth is rounded down, 1025 giving the same
    // document as 1024, which is why the too deep case uses 1026.
    return doc(nested((depth - 8) / 2, inner));
}

// Every task card's attributes in walk order, task cards hidden by a bad node included.
QList<QJsonObject> cardAttributes(const QJsonArray &nodes)
{
    // Walks the tree by its content arrays alone and ignores whether a node's type or its
    // neighbours are valid. It therefore finds cards that extraction skips, and its positions are
    // not the nodeIndex values of the records. A card comes before the cards nested in it.
    QList<QJsonObject> result;
    for (const QJsonValue &value : nodes) {
        // A value that is not an object turns into an empty one here, so it adds nothing and ends
        // its branch without a check.
        const QJsonObject node = value.toObject();
        if (node.value(u"type").toString() == u"taskCard")
            result << node.value(u"attrs").toObject();
        result << cardAttributes(node.value(u"content").toArray());
    }
    return result;
}

} // namespace

// The tests hand JSON bytes to TaskExtractor and judge the outcome in two ways: extracted records
// as describe() lines, and rewritten content by parsing it again with QJsonDocument and comparing
// card attributes. Healing and the setters return new bytes, or no value when nothing has to be
// written, and leave storing them to the caller; healAndReadTasks stores healed content in the
// document itself.
class TaskExtractorTest final : public QObject
{
    Q_OBJECT

private slots:
    void extractTasks_data();
    void extractTasks();
    void extractTasks_unparsableContentLogsAndYieldsNothing();
    void extractTasks_logsTheReadersMessage_data();
    void extractTasks_logsTheReadersMessage();
    void extractTasks_twiceGivesEqualRecordsButForId();
    void extractTasks_recordCarriesDocument();
    void readTasks_tellsUnreadableFromEmpty_data();
    void readTasks_tellsUnreadableFromEmpty();
    void healTaskIds_leavesContentAlone_data();
    void healTaskIds_leavesContentAlone();
    void healTaskIds_givesInvalidIdsUpperCaseUuids_data();
    void healTaskIds_givesInvalidIdsUpperCaseUuids();
    void healTaskIds_twiceGivesDifferentIds();
    void healTaskIds_givesLaterDuplicatesIdsOfTheirOwn_data();
    void healTaskIds_givesLaterDuplicatesIdsOfTheirOwn();
    void healTaskIds_reissuedIdAvoidsIdsInUse();
    void healTaskIds_unparsableContentLogs();
    void setTaskChecked_writesOnlyThatCard();
    void setTaskText_writesOnlyTheTextsThatDiffer_data();
    void setTaskText_writesOnlyTheTextsThatDiffer();
    void healAndReadTasks_matchesHealThenRead_data();
    void healAndReadTasks_matchesHealThenRead();
    void healAndReadTasks_readsAroundHiddenBranches_data();
    void healAndReadTasks_readsAroundHiddenBranches();
    void holdsZeroDouble_readsEveryNumber_data();
    void holdsZeroDouble_readsEveryNumber();
    void replaceTaskId_writesOnlyThatCard();
};

void TaskExtractorTest::extractTasks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    // Stated per row although it equals the number of "open" lines in expected, because
    // openTaskCount() is a call of its own that must agree with extractTasks().
    QTest::addColumn<int>("openCount");

    QTest::newRow("shared task cards fixture")
        << fixture(QStringLiteral("taskcards.json"))
        << QStringList{QStringLiteral("0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the report|Two pages, with figures|open"),
                       QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|Book the room|-|done"),
                       QStringLiteral("2|0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B|Nested card|-|open")}
        << 2;
    QTest::newRow("blocks without task cards") << fixture(QStringLiteral("blocks.json")) << QStringList() << 0;
    // The numbering starts at 1 because the untitled card before these takes index 0 without
    // giving a record. A title of a single space is still a title, so card 2 is kept.
    QTest::newRow("untitled card, list, card nested in a description")
        << fixture(QStringLiteral("taskcards-nested.json"))
        << QStringList{QStringLiteral("1|22222222-2222-4222-8222-222222222222|In a list|firstsecond  third |done"),
                       QStringLiteral("2|33333333-3333-4333-8333-333333333333| |-|open"),
                       QStringLiteral("3|-|Without id|kept|open")}
        << 2;
    // The fixture holds six cards but five are listed. The one below a numeric type is skipped
    // without using an index, so the braced card after it is number 4. An id in braces counts as
    // no id, while a lower-case one is accepted and reported in upper case.
    QTest::newRow("invalid, lower-case and braced ids; a numeric type hides its cards")
        << fixture(QStringLiteral("taskcards-invalid-ids.json"))
        << QStringList{QStringLiteral("0|-|Three letters|-|done"),
                       QStringLiteral("1|AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE|Lower case|-|open"),
                       QStringLiteral("2|-|No attributes|-|open"), QStringLiteral("3|-|Numeric id|-|open"),
                       QStringLiteral("4|-|Braced|-|open")}
        << 4;
    QTest::newRow("a non-object element in the root content hides everything")
        << fixture(QStringLiteral("taskcards-nonobject.json")) << QStringList() << 0;
    // Runs are joined with nothing between them and their spaces are kept: "Call" and "  Anna"
    // give two spaces. The mention has no text and adds nothing.
    QTest::newRow("title of several runs")
        << doc(card("{\"taskId\":\"" + kId + "\"}",
                    "{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"marks\":[{\"type\":\"bold\"}],"
                    "\"text\":\"Call\"},{\"type\":\"text\",\"text\":\"  Anna\"},{\"type\":\"mention\"}]}"))
        << QStringList{QStringLiteral("0|") + QString::fromLatin1(kId) + QStringLiteral("|Call  Anna|-|open")} << 1;
    // The last title child decides even when it is empty. The first card ends up untitled and is
    // dropped, but keeps index 0, so the next one is number 1.
    QTest::newRow("a later empty title child removes the title")
        << doc(card("{}", title("first") + ",{\"type\":\"taskCardTitle\"}") + "," + card("{}", title("next")))
        << QStringList{QStringLiteral("1|-|next|-|open")} << 1;
    // Unlike the title, an empty later description does not erase an earlier one: of a, b and an
    // empty part, b remains.
    QTest::newRow("a later description wins only when not empty")
        << doc(card("{}", title("t") + ",{\"type\":\"taskCardDescription\",\"content\":[{\"type\":\"text\",\"text\":\"a\"}]},"
                          "{\"type\":\"taskCardDescription\",\"content\":[{\"type\":\"text\",\"text\":\"b\"}]},"
                          "{\"type\":\"taskCardDescription\",\"content\":[]}"))
        << QStringList{QStringLiteral("0|-|t|b|open")} << 1;
    // A 1 is not taken for true, so the first card is open.
    QTest::newRow("checked that is not a boolean counts as open")
        << doc(card("{\"checked\":1}", title("one")) + "," + card("{\"checked\":true}", title("two")))
        << QStringList{QStringLiteral("0|-|one|-|open"), QStringLiteral("1|-|two|-|done")} << 1;
    QTest::newRow("attrs that is not an object counts as empty")
        << doc(card("[true]", title("x"))) << QStringList{QStringLiteral("0|-|x|-|open")} << 1;
    // A node without a type is not looked into, so the card in it is neither listed nor numbered
    // and the visible card gets index 0.
    QTest::newRow("empty nodes and nodes without type end their branch")
        << doc("{},{\"content\":[" + card("{}", title("hidden")) + "]}," + card("{}", title("seen")))
        << QStringList{QStringLiteral("0|-|seen|-|open")} << 1;
    // One bad element makes the whole array unusable, including the valid card in front of it.
    QTest::newRow("a child content array with a non-object is not looked into")
        << doc("{\"type\":\"blockquote\",\"content\":[" + card("{}", title("hidden")) + ",1]}")
        << QStringList() << 0;
    // The next rows are well-formed JSON without usable root content. They give no cards and,
    // unlike a parse error, no log line.
    QTest::newRow("root that is an array") << QByteArray("[" + card("{}", title("x")) + "]") << QStringList() << 0;
    QTest::newRow("root without content") << QByteArray("{\"type\":\"doc\"}") << QStringList() << 0;
    QTest::newRow("empty root content") << doc("") << QStringList() << 0;

    const QString id = QString::fromLatin1(kId);
    // The first node ends up as a paragraph and gives nothing. The second ends up as a card, so a
    // reader that stopped at the first type key would list the wrong one.
    QTest::newRow("duplicate type keys: the last one counts")
        << doc("{\"type\":\"taskCard\",\"type\":\"paragraph\",\"content\":[" + title("hidden") + "]},"
               "{\"type\":\"paragraph\",\"type\":\"taskCard\",\"attrs\":{},\"content\":[" + title("shown") + "]}")
        << QStringList{QStringLiteral("0|-|shown|-|open")} << 1;
    // Card a ends with checked false and a valid id. Card b ends with checked true and a numeric
    // id, which counts as none although a valid one came first.
    QTest::newRow("duplicate attribute keys: the last one counts")
        << doc(card("{\"checked\":true,\"taskId\":\"bad\",\"checked\":false,\"taskId\":\"" + kId + "\"}", title("a")) + ","
               + card("{\"taskId\":\"" + kId + "\",\"checked\":false,\"taskId\":7,\"checked\":true}", title("b")))
        << QStringList{QStringLiteral("0|") + id + QStringLiteral("|a|-|open"), QStringLiteral("1|-|b|-|done")} << 1;
    // The rule holds at the root as well: the first content array with its card is replaced as a
    // whole, not merged with the second.
    QTest::newRow("duplicate content and text keys: the last one counts")
        << QByteArray("{\"type\":\"doc\",\"content\":[" + card("{}", title("hidden")) + "],\"content\":["
                      + card("{}", "{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"a\",\"text\":\"b\"}]}")
                      + "]}")
        << QStringList{QStringLiteral("0|-|b|-|open")} << 1;
    // Keys and types are compared after their escapes are decoded, so an escaped spelling of
    // "type" or "taskCard" still works. The escaped zero character stays in the title and does not
    // cut it short.
    QTest::newRow("unicode escapes in keys, types and text")
        << doc("{\"\\u0074ype\":\"task\\u0043ard\",\"attrs\":{\"task\\u0049d\":\"\\u0033F2504E0-4F89-41D3-9A0C-0305E82C3301\"},"
               "\"content\":[" + title("\\u00e9t\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\/ \\u0000") + "]}")
        << QStringList{QStringLiteral("0|") + id + QStringLiteral("|\u00e9t\u00e9 \U0001F600 \"q\" / ") + QChar(0) + QStringLiteral("|-|open")}
        << 1;
    // The zero-width space at the end is kept: titles are not trimmed or cleaned of invisible
    // characters.
    QTest::newRow("raw multibyte text")
        << doc(card("{}", title("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\x8b")))
        << QStringList{QStringLiteral("0|-|\u00e9t\u00e9 \U0001F600 \u200b|-|open")} << 1;
    // A lone surrogate is read as U+FFFD, which the store can hold as it is.
    QTest::newRow("lone surrogate escapes")
        << doc(card("{}", title("a\\ud800b\\udc00")))
        << QStringList{QStringLiteral("0|-|a\uFFFDb\uFFFD|-|open")} << 1;
    // The two halves belong together and give one character, so the replacement for lone
    // surrogates must not touch them.
    QTest::newRow("an escaped surrogate pair")
        << doc(card("{}", title("a\\ud83d\\ude00")))
        << QStringList{QStringLiteral("0|-|a\U0001F600|-|open")} << 1;
    // Strict JSON does not know this escape. The reader drops the backslash and keeps the letter,
    // instead of giving up the document.
    QTest::newRow("an unknown escape")
        << doc(card("{}", title("a\\qb"))) << QStringList{QStringLiteral("0|-|aqb|-|open")} << 1;
    // Strict JSON allows neither raw tabs and line breaks inside a string nor a digit-less
    // fraction; this reader takes the former, as here, and skips a leading byte order mark.
    QTest::newRow("raw control characters in text and a byte order mark")
        << QByteArray("\xef\xbb\xbf" + doc(card("{}", title("a\tb\nc"))))
        << QStringList{QStringLiteral("0|-|a\tb\nc|-|open")} << 1;
    // These numbers sit at or past the edges of 64-bit integers (2^64, and one below the smallest
    // signed value) or use loose spelling such as "1." without digits. None may make the document
    // unreadable. A number as checked or taskId counts as open or as no id.
    QTest::newRow("numbers in attrs")
        << doc(card("{\"checked\":1e5,\"taskId\":123456789012345678901234567890,\"a\":1.,\"b\":-0,\"c\":18446744073709551616}",
                    title("n")) + "," + card("{\"checked\":true,\"n\":-9223372036854775809,\"m\":1E-300}", title("m")))
        << QStringList{QStringLiteral("0|-|n|-|open"), QStringLiteral("1|-|m|-|done")} << 1;
    // All four have the right length in bytes, so length alone cannot decide. The first has a G,
    // the second a dash one place late, and the third ends in one accented letter of two bytes.
    // The last is valid, and its mixed case is reported in upper case.
    QTest::newRow("ids of 36 bytes that are not ids, and one in mixed case")
        << doc(card("{\"taskId\":\"3F2504E0-4F89-41D3-9A0C-0305E82C330G\"}", title("g")) + ","
               + card("{\"taskId\":\"3F2504E04-F89-41D3-9A0C-0305E82C3301\"}", title("dash")) + ","
               + card("{\"taskId\":\"3F2504E0-4F89-41D3-9A0C-0305E82C33\xc3\xa9\"}", title("accent")) + ","
               + card("{\"taskId\":\"3f2504e0-4F89-41d3-9A0C-0305e82c3301\"}", title("mixed")))
        << QStringList{QStringLiteral("0|-|g|-|open"), QStringLiteral("1|-|dash|-|open"),
                       QStringLiteral("2|-|accent|-|open"), QStringLiteral("3|") + id + QStringLiteral("|mixed|-|open")}
        << 4;
    QTest::newRow("a card nested 1,000 deep") << cardAtDepth(1000) << QStringList{QStringLiteral("0|-|deep|-|open")} << 1;
    // The deepest nesting that is still read. The row with 1026 levels in the parse error test
    // holds the other side of this limit.
    QTest::newRow("a card at the deepest nesting read") << cardAtDepth(1024)
                                                      << QStringList{QStringLiteral("0|-|deep|-|open")} << 1;
}

void TaskExtractorTest::extractTasks()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(int, openCount);
    // Set up before the first call, so that the last check covers both calls: passing over damaged
    // or odd nodes is not an error and must not be logged.
    tolvu::core::LogCapture log;
    const auto document = documentWith(content);
    QCOMPARE(describe(TaskExtractor::extractTasks(document.get())), expected);
    QCOMPARE(TaskExtractor::openTaskCount(document.get()), openCount);
    QCOMPARE(log.lines(), QStringList());
}

void TaskExtractorTest::extractTasks_unparsableContentLogsAndYieldsNothing()
{
    tolvu::core::LogCapture log;
    // Cut off inside the word true, so the parse fails in the middle of a value.
    const auto document = documentWith(QByteArray("{\"content\": [tru"));
    QVERIFY(TaskExtractor::extractTasks(document.get()).isEmpty());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith(QStringLiteral("❌ Failed to parse document content for tasks: ")));
    // The line must carry a reason after the prefix, whatever its wording.
    QVERIFY(log.lines().first().size() > QStringLiteral("❌ Failed to parse document content for tasks: ").size());

    // No content is an ordinary state of a document: no cards, a count of zero and nothing to
    // heal.
    const auto empty = documentWith(std::nullopt);
    QVERIFY(TaskExtractor::extractTasks(empty.get()).isEmpty());
    QCOMPARE(TaskExtractor::openTaskCount(empty.get()), 0);
    QVERIFY(!TaskExtractor::healTaskIds(empty.get()));
}

void TaskExtractorTest::extractTasks_logsTheReadersMessage_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty bytes are a parse error, unlike a document that has no content value at all.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("spaces") << QByteArray(" \n");
    // Cuts off the closing bracket and brace of the root, leaving the card itself complete. It
    // could be read, yet nothing may be returned from a truncated document.
    QTest::newRow("truncated") << doc(card("{}", title("x"))).chopped(2);
    QTest::newRow("garbage after the root") << QByteArray(doc("") + "x");
    QTest::newRow("two roots") << QByteArray(doc("") + doc(""));
    // General JSON allows a bare number, string or null as the root, but QJsonDocument refuses it,
    // and the logged message has to be the one it gives.
    QTest::newRow("a number root") << QByteArray("5");
    QTest::newRow("a string root") << QByteArray("\"doc\"");
    QTest::newRow("a null root") << QByteArray("null");
    QTest::newRow("a comma before the end") << doc(card("{}", title("x")) + ",");
    QTest::newRow("invalid UTF-8 in text") << doc(card("{}", title("\xff\xfe")));
    // These three bytes encode U+D800, which UTF-8 does not permit. As an escape the same
    // surrogate is accepted and read as U+FFFD.
    QTest::newRow("an encoded surrogate in text") << doc(card("{}", title("\xed\xa0\x80")));
    // The largest double is about 1.8e308, so this value has no finite form. The next row is the
    // opposite end: 1E-400 would round to zero, while 1E-300 in a row further up is readable.
    QTest::newRow("a number too large") << doc(card("{\"n\":1e400}", title("x")));
    QTest::newRow("a number too small") << doc(card("{\"n\":1E-400}", title("x")));
    QTest::newRow("a number with a leading zero") << doc(card("{\"n\":01}", title("x")));
    // The first depth above 1024 that cardAtDepth() can build, as it adds two levels at a time.
    QTest::newRow("a card nested too deep") << cardAtDepth(1026);
}

void TaskExtractorTest::extractTasks_logsTheReadersMessage()
{
    QFETCH(QByteArray, content);
    QJsonParseError error;
    QJsonDocument::fromJson(content, &error);
    // The expected text is taken from QJsonDocument at run time, so the test does not depend on
    // its wording. It also means that a row belongs here just when QJsonDocument itself refuses
    // the content.
    QVERIFY(error.error != QJsonParseError::NoError);
    tolvu::core::LogCapture log;
    const auto document = documentWith(content);
    QVERIFY(TaskExtractor::extractTasks(document.get()).isEmpty());
    QVERIFY(!TaskExtractor::readTasks(document.get()));
    QVERIFY(!TaskExtractor::holdsTask(document.get(), *tolvu::core::parseUuid(QString::fromLatin1(kId))));
    // Three calls but two lines: extractTasks() and readTasks() each log the failure, holdsTask()
    // answers false without a word.
    QCOMPARE(log.lines(), QStringList(2, QStringLiteral("❌ Failed to parse document content for tasks: ")
                                             + error.errorString()));
    // Cleared so that the next comparison sees the lines of healAndReadTasks() alone.
    log.clear();
    QVERIFY(!TaskExtractor::healAndReadTasks(document.get()));
    // The combined call reports the failure twice, first as healing and then as reading, because
    // that is what the two separate calls would log.
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("❌ [TaskExtractor] Failed to heal taskIds: ") + error.errorString(),
                                       QStringLiteral("❌ Failed to parse document content for tasks: ")
                                           + error.errorString()}));
    // Content that cannot be parsed is left as it was, byte for byte, and is not replaced by an
    // empty document.
    QCOMPARE(document->content(), std::optional<QByteArray>(content));
}

void TaskExtractorTest::extractTasks_twiceGivesEqualRecordsButForId()
{
    const auto document = documentWith(fixture(QStringLiteral("taskcards.json")));
    // Not const, because the ids are overwritten below.
    QList<ExtractedTask> first = TaskExtractor::extractTasks(document.get());
    const QList<ExtractedTask> second = TaskExtractor::extractTasks(document.get());
    QCOMPARE(first.size(), 3);
    // The lists differ through their record ids alone, which shows that the comparison of records
    // includes the id.
    QVERIFY(first != second);
    for (int i = 0; i < first.size(); ++i) {
        QVERIFY(first[i].id != second[i].id);
        QVERIFY(!first[i].id.isNull());
        // With the ids made equal, the final comparison covers all the other compared fields at
        // once.
        first[i].id = second[i].id;
    }
    QVERIFY(first == second);
}

void TaskExtractorTest::extractTasks_recordCarriesDocument()
{
    // The stored title and the text disagree on purpose. The record takes its title from the first
    // line of text that is not blank, trimmed: "Week plan", not "Untitled".
    Document document(QStringLiteral("Untitled"), QString(), fixture(QStringLiteral("taskcards.json")),
                      QStringLiteral("\n  Week plan \nmore"), nullptr);
    const QList<ExtractedTask> tasks = TaskExtractor::extractTasks(&document);
    QVERIFY(!tasks.isEmpty());
    QCOMPARE(tasks.first().documentID, document.id());
    QCOMPARE(tasks.first().documentTitle, QStringLiteral("Week plan"));
}

void TaskExtractorTest::readTasks_tellsUnreadableFromEmpty_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    // False stands for a result without a value, true for a reading that may well be empty. A
    // caller needs the difference to tell a document without cards from one whose cards are
    // unknown.
    QTest::addColumn<bool>("readable");
    QTest::newRow("no content") << std::optional<QByteArray>() << true;
    QTest::newRow("empty root content") << std::optional<QByteArray>(doc("")) << true;
    QTest::newRow("cards") << std::optional<QByteArray>(fixture(QStringLiteral("taskcards.json"))) << true;
    QTest::newRow("not JSON") << std::optional<QByteArray>("plain words") << false;
    // Well-formed JSON whose root has no content array counts as unreadable here, while
    // extractTasks() turns the same case into an empty list without logging. The next two rows are
    // of the same kind.
    QTest::newRow("root is an array") << std::optional<QByteArray>("[]") << false;
    QTest::newRow("root without content") << std::optional<QByteArray>("{\"type\":\"doc\"}") << false;
    QTest::newRow("content is a string") << std::optional<QByteArray>("{\"content\":\"x\"}") << false;
    // Readable although no card can be seen: the content array is there, and the reading can still
    // name the hidden ids.
    QTest::newRow("content holds a non-object")
        << std::optional<QByteArray>(fixture(QStringLiteral("taskcards-nonobject.json"))) << true;
    QTest::newRow("nested cards") << std::optional<QByteArray>(
                                         fixture(QStringLiteral("taskcards-nested.json")))
                                  << true;
    // A missing or numeric type matters on a node that has content. Leaves like these hide
    // nothing.
    QTest::newRow("leaves without content, typed or not")
        << std::optional<QByteArray>(
               doc("{\"type\":\"paragraph\",\"content\":[{},{\"type\":5},{\"text\":\"x\"}]}"))
        << true;
    QTest::newRow("a non-object below the top level")
        << std::optional<QByteArray>(list("\"listItem\"", card("{}", title("x")) + ",null")) << true;
    QTest::newRow("a container with content and a numeric type")
        << std::optional<QByteArray>(list("5", card("{}", title("x")))) << true;
    QTest::newRow("a scalar root") << std::optional<QByteArray>("7") << false;
    // The last key decides readability too: an array after a number is fine, while the row with a
    // string after an array is not.
    QTest::newRow("duplicate content keys, the last an array")
        << std::optional<QByteArray>("{\"content\":5,\"content\":[]}") << true;
    QTest::newRow("duplicate content keys, the last a string")
        << std::optional<QByteArray>("{\"content\":[],\"content\":\"x\"}") << false;
    // A numeric type closes off its own branch and does not make the document unreadable.
    QTest::newRow("a container whose last type is a number")
        << std::optional<QByteArray>(doc("{\"type\":\"p\",\"type\":1,\"content\":[]}")) << true;
    QTest::newRow("a container whose last type is a string")
        << std::optional<QByteArray>(doc("{\"type\":1,\"type\":\"p\",\"content\":[{}]}")) << true;
    QTest::newRow("a card at the deepest nesting read") << std::optional<QByteArray>(cardAtDepth(1024)) << true;
}

void TaskExtractorTest::readTasks_tellsUnreadableFromEmpty()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, readable);
    // The unreadable rows may log, and the capture keeps those lines out of the test output. What
    // they say is checked elsewhere.
    tolvu::core::LogCapture log;
    const auto document = documentWith(content);
    QCOMPARE(TaskExtractor::readTasks(document.get()).has_value(), readable);
}

void TaskExtractorTest::healTaskIds_leavesContentAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    // The fixture's own spacing and key order would be lost if it were written out again, so
    // healing may not hand back a re-serialised copy when no id needs changing.
    QTest::newRow("all ids valid, with spacing and key order of its own") << fixture(QStringLiteral("taskcards.json"));
    // A valid id in lower case is left as it is; upper case is used for newly given ids, not
    // forced on existing ones.
    QTest::newRow("lower-case id") << doc(card("{\"taskId\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}", title("x")));
    QTest::newRow("no task cards") << fixture(QStringLiteral("blocks.json"));
    // The card has no id, but the walk does not reach it, so it gets none.
    QTest::newRow("card hidden under a numeric type")
        << doc("{\"type\":1,\"content\":[" + card("{}", title("x")) + "]}");
    QTest::newRow("non-object element in the root content") << fixture(QStringLiteral("taskcards-nonobject.json"));
    QTest::newRow("empty root object") << QByteArray("{}");
    // A root that extraction cannot use is not an error for healing either: nothing is returned
    // and nothing logged.
    QTest::newRow("root that is an array") << QByteArray("[" + card("{}", title("x")) + "]");
    QTest::newRow("empty root content") << doc("");
    QTest::newRow("duplicate id keys, the last one valid")
        << doc(card("{\"taskId\":\"bad\",\"taskId\":\"" + kId + "\"}", title("x")));
    QTest::newRow("an escaped valid id") << doc(card("{\"taskId\":\"\\u0033F2504E0-4F89-41D3-9A0C-0305E82C3301\"}", title("x")));
    // The id is put in by replacing the helper's empty attributes. If that text were not found,
    // the card would stay without an id, be healed and fail the test. The attributes lie well
    // above the deepest level, so the depth remains 1024.
    QTest::newRow("a card at the deepest nesting read, with an id")
        << cardAtDepth(1024).replace("{\"type\":\"taskCard\",\"attrs\":{}", QByteArray("{\"type\":\"taskCard\",\"attrs\":{\"taskId\":\"" + kId + "\"}"));
}

void TaskExtractorTest::healTaskIds_leavesContentAlone()
{
    QFETCH(QByteArray, content);
    tolvu::core::LogCapture log;
    const auto document = documentWith(content);
    QVERIFY(!TaskExtractor::healTaskIds(document.get()));
    // Compared as bytes, not as parsed JSON, so a change in spacing or key order would show.
    QCOMPARE(document->content(), std::optional<QByteArray>(content));
    QCOMPARE(log.lines(), QStringList());
}

void TaskExtractorTest::healTaskIds_givesInvalidIdsUpperCaseUuids_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keptIds"); // valid ids before healing, in walk order; "" = healed
    // The fifth entry, "bad", is not a valid id and still stays: that card lies under a numeric
    // type, where healing does not go, though cardAttributes() does. The lower-case id in second
    // place also keeps its spelling.
    QTest::newRow("invalid, missing, numeric and braced ids")
        << fixture(QStringLiteral("taskcards-invalid-ids.json"))
        << QStringList{QString(), QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"), QString(), QString(),
                       QStringLiteral("bad"), QString()};
    QTest::newRow("untitled card, card without id nested deep")
        << fixture(QStringLiteral("taskcards-nested.json"))
        << QStringList{QStringLiteral("11111111-1111-4111-8111-111111111111"),
                       QStringLiteral("22222222-2222-4222-8222-222222222222"),
                       QStringLiteral("33333333-3333-4333-8333-333333333333"), QString()};
}

void TaskExtractorTest::healTaskIds_givesInvalidIdsUpperCaseUuids()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keptIds);
    tolvu::core::LogCapture log;
    Document document(QStringLiteral("Plans"), QString(), content, QString(), nullptr);
    const std::optional<QByteArray> healed = TaskExtractor::healTaskIds(&document);
    QVERIFY(healed);
    // One line per document, not per card: the first row heals four cards and logs once.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"Plans\"")});
    QCOMPARE(document.content(), std::optional<QByteArray>(content)); // the caller stores the result

    // Both versions are read with QJsonDocument, so the result is judged without relying on the
    // extractor's own reading.
    const QJsonObject before = QJsonDocument::fromJson(content).object();
    const QJsonObject after = QJsonDocument::fromJson(*healed).object();
    const QList<QJsonObject> oldCards = cardAttributes(before.value(u"content").toArray());
    const QList<QJsonObject> newCards = cardAttributes(after.value(u"content").toArray());
    // Healing must neither drop nor add a card. The loop also relies on equal sizes, as it uses
    // one index for the old cards, the new cards and keptIds.
    QCOMPARE(newCards.size(), keptIds.size());
    for (int i = 0; i < newCards.size(); ++i) {
        const QString id = newCards[i].value(u"taskId").toString();
        if (!keptIds[i].isEmpty()) {
            QCOMPARE(id, keptIds[i]);
            continue;
        }
        // A new id must be valid and already in upper case, the same form that extraction reports.
        QVERIFY2(tolvu::core::parseUuid(id) && id == id.toUpper(), qPrintable(id));
        // Every other attribute survives.
        QJsonObject rest = newCards[i];
        rest.remove(u"taskId");
        QJsonObject old = oldCards[i];
        old.remove(u"taskId");
        QCOMPARE(rest, old);
    }
    // Keys outside the cards survive.
    QCOMPARE(after.keys(), before.keys());
    // The comparison of keys above does not look at values, so the root's attributes are compared
    // separately.
    QCOMPARE(after.value(u"attrs"), before.value(u"attrs"));
    // The healed document needs no further healing.
    Document again(QStringLiteral("Plans"), QString(), healed, QString(), nullptr);
    QVERIFY(!TaskExtractor::healTaskIds(&again));
}

void TaskExtractorTest::healTaskIds_twiceGivesDifferentIds()
{
    tolvu::core::LogCapture log;
    const auto document = documentWith(doc(card("{\"checked\":true}", title("x"))));
    // Healing does not write to the document, so the second call starts from the same content
    // without an id and has to find a new one again.
    const auto first = TaskExtractor::healTaskIds(document.get());
    const auto second = TaskExtractor::healTaskIds(document.get());
    QVERIFY(first && second);
    const auto idOf = [](const QByteArray &json) {
        return cardAttributes(QJsonDocument::fromJson(json).object().value(u"content").toArray())
            .first()
            .value(u"taskId")
            .toString();
    };
    // A card without an id gets a random one. Nothing in it could tell it apart from another such
    // card, unlike a duplicate, whose new id derives from the old one.
    QVERIFY(idOf(*first) != idOf(*second));
    // Adding the id must keep the attributes that were already there.
    QCOMPARE(cardAttributes(QJsonDocument::fromJson(*first).object().value(u"content").toArray())
                 .first()
                 .value(u"checked"),
             QJsonValue(true));
}

void TaskExtractorTest::healTaskIds_givesLaterDuplicatesIdsOfTheirOwn_data()
{
    // Per card in walk order: the id it keeps, "derived" (a new id, the same at every heal of
    // this content) or "fresh" (a new random id).
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    const QByteArray withId = "{\"checked\":true,\"taskId\":\"" + kId + "\"}";
    // The same id in other letters. Ids are compared as UUIDs, so this card is a duplicate even
    // though its text differs.
    const QByteArray lower = "{\"taskId\":\"" + kId.toLower() + "\"}";
    const QString id = QString::fromLatin1(kId);
    const QString derived = QStringLiteral("derived");
    QTest::newRow("two cards with one id")
        << doc(card(withId, title("First")) + "," + card(withId, title("Second")))
        << QStringList{id, derived};
    QTest::newRow("ids that differ in case only")
        << doc(card(withId, title("a")) + "," + card(lower, title("b"))) << QStringList{id, derived};
    // The outer card comes first in the walk, so it keeps the id and the nested one is given
    // another.
    QTest::newRow("a card nested in a card with its id")
        << doc(card(withId, title("outer") + ",{\"type\":\"taskCardDescription\",\"content\":[" +
                                card(withId, title("inner")) + "]}"))
        << QStringList{id, derived};
    // The second and third card both derive a new id from the same old one, and the two must still
    // differ from each other.
    QTest::newRow("three cards with one id, in a list")
        << list("\"listItem\"",
                card(withId, title("a")) + "," + card(withId, title("b")) + "," + card(withId, title("c")))
        << QStringList{id, derived, derived};
    // A card without a title gives no record but still owns its id, so the titled card after it is
    // the duplicate. The card in between has no id to derive from and gets a random one.
    QTest::newRow("an untitled duplicate and a card without id")
        << doc(card(withId, "{\"type\":\"taskCardTitle\"}") + "," + card("{}", title("b")) + "," +
               card(withId, title("c")))
        << QStringList{id, QStringLiteral("fresh"), derived};
    // Comparing the raw bytes would miss this pair: the second id spells its first digit as an
    // escape.
    QTest::newRow("ids equal once escapes are read")
        << doc(card(withId, title("a")) + "," + card("{\"taskId\":\"\\u0033F2504E0-4F89-41D3-9A0C-0305E82C3301\"}", title("b")))
        << QStringList{id, derived};
    // The first id key is invalid and does not count. The card therefore needs a new id because it
    // is a duplicate, and the derived id must come from the last key.
    QTest::newRow("duplicate id keys: the last one is the card's")
        << doc(card(withId, title("a")) + "," + card("{\"taskId\":\"bad\",\"taskId\":\"" + kId + "\"}", title("b")))
        << QStringList{id, derived};
}

void TaskExtractorTest::healTaskIds_givesLaterDuplicatesIdsOfTheirOwn()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    tolvu::core::LogCapture log;
    const auto document = documentWith(content);
    const std::optional<QByteArray> healed = TaskExtractor::healTaskIds(document.get());
    // Heals the same unchanged content once more; comparing the two results tells derived ids from
    // random ones.
    const std::optional<QByteArray> again = TaskExtractor::healTaskIds(document.get());
    QVERIFY(healed && again);
    QCOMPARE(log.lines(), QStringList(2, QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"Plans\"")));

    const QList<QJsonObject> before =
        cardAttributes(QJsonDocument::fromJson(content).object().value(u"content").toArray());
    const QList<QJsonObject> after =
        cardAttributes(QJsonDocument::fromJson(*healed).object().value(u"content").toArray());
    const QList<QJsonObject> repeated =
        cardAttributes(QJsonDocument::fromJson(*again).object().value(u"content").toArray());
    QCOMPARE(after.size(), expected.size());
    // Collects every id of the healed document, kept ones included, so a new id that equals any
    // earlier one fails.
    QSet<QString> seen;
    for (int i = 0; i < after.size(); ++i) {
        const QString id = after[i].value(u"taskId").toString();
        QVERIFY2(tolvu::core::parseUuid(id) && id == id.toUpper(), qPrintable(id));
        QVERIFY2(!seen.contains(id), qPrintable(id));
        seen.insert(id);
        const QString repeatedId = repeated[i].value(u"taskId").toString();
        // A derived id must be the same at both heals, so that healing the same content twice does
        // not make one card look like two. A random id must differ, and any other expected text is
        // the id itself.
        if (expected[i] == u"derived")
            QCOMPARE(repeatedId, id);
        else if (expected[i] == u"fresh")
            QVERIFY(repeatedId != id);
        else
            QCOMPARE(id, expected[i]);
        // With the id set aside, the card must be unchanged; checked: true, for instance, has to
        // survive.
        QJsonObject rest = after[i];
        rest.remove(u"taskId");
        QJsonObject old = before[i];
        old.remove(u"taskId");
        QCOMPARE(rest, old);
    }
    // The ids derive from the document: another document gets others.
    const auto other = documentWith(content);
    const std::optional<QByteArray> elsewhere = TaskExtractor::healTaskIds(other.get());
    QVERIFY(elsewhere);
    const QList<QJsonObject> otherCards =
        cardAttributes(QJsonDocument::fromJson(*elsewhere).object().value(u"content").toArray());
    // The second card is the one to compare, as in each row it is given a new id. The first keeps
    // kId in both documents and would show nothing.
    QVERIFY(otherCards[1].value(u"taskId") != after[1].value(u"taskId"));

    const auto healedDocument = documentWith(*healed);
    // Healing has to settle at once. If its result still held a duplicate or invalid id, each pass
    // would rewrite the document again.
    QVERIFY(!TaskExtractor::healTaskIds(healedDocument.get()));
}

void TaskExtractorTest::healTaskIds_reissuedIdAvoidsIdsInUse()
{
    tolvu::core::LogCapture log;
    // Created without content, because the new id depends on the document's id and has to be known
    // before the content that uses it can be built.
    const auto document = documentWith(std::nullopt);
    const QUuid id = *tolvu::core::parseUuid(QString::fromLatin1(kId));
    const QUuid reissued = TaskExtractor::reissuedTaskId(document->id(), id);
    QVERIFY(reissued != id);
    // The same document and the same old id give the same result, which is what makes a derived id
    // repeatable.
    QCOMPARE(TaskExtractor::reissuedTaskId(document->id(), id), reissued);
    const QByteArray taken = "{\"taskId\":\"" + tolvu::core::uuidText(reissued).toLatin1() + "\"}";
    const QByteArray withId = "{\"taskId\":\"" + kId + "\"}";
    // Card b repeats the id of a and would be given exactly the id that c already has. As c comes
    // after b in the walk, checking the cards before b is not enough: ids further down must be
    // known too.
    document->setContent(
        doc(card(withId, title("a")) + "," + card(withId, title("b")) + "," + card(taken, title("c"))));

    const std::optional<QByteArray> healed = TaskExtractor::healTaskIds(document.get());
    QVERIFY(healed);
    const QList<QJsonObject> cards =
        cardAttributes(QJsonDocument::fromJson(*healed).object().value(u"content").toArray());
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards[0].value(u"taskId").toString(), QString::fromLatin1(kId));
    // The card that already had the id keeps it; the duplicate has to move on to another one.
    QCOMPARE(cards[2].value(u"taskId").toString(), tolvu::core::uuidText(reissued));
    const QString second = cards[1].value(u"taskId").toString();
    QVERIFY(tolvu::core::parseUuid(second));
    // The second card needs a third id, neither the shared one nor the one derived first.
    QVERIFY(second != QString::fromLatin1(kId) && second != tolvu::core::uuidText(reissued));
}

void TaskExtractorTest::healTaskIds_unparsableContentLogs()
{
    tolvu::core::LogCapture log;
    const auto document = documentWith(QByteArray("{\"content\":"));
    QVERIFY(!TaskExtractor::healTaskIds(document.get()));
    QCOMPARE(log.lines().size(), 1);
    // Healing has a prefix of its own, so the log tells a failed heal from a failed read.
    QVERIFY(log.lines().first().startsWith(QStringLiteral("❌ [TaskExtractor] Failed to heal taskIds: ")));
}

void TaskExtractorTest::setTaskChecked_writesOnlyThatCard()
{
    const QByteArray content = fixture(QStringLiteral("taskcards.json"));
    const QUuid nested = *tolvu::core::parseUuid(u"0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B");
    // The setter takes the content and a task id and works on bytes alone, without a document.
    const auto checked = TaskExtractor::setTaskChecked(content, nested, true);
    QVERIFY(checked);
    const auto document = documentWith(*checked);
    QCOMPARE(describe(TaskExtractor::extractTasks(document.get())),
             (QStringList{QStringLiteral("0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the report|Two pages, with figures|open"),
                          QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|Book the room|-|done"),
                          QStringLiteral("2|0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B|Nested card|-|done")}));
    // No value means that there is nothing to store, either because the card is already in that
    // state or because no card has the id, as in the next check. The caller can skip the write in
    // both cases.
    QVERIFY(!TaskExtractor::setTaskChecked(content, nested, false)); // already so
    QVERIFY(!TaskExtractor::setTaskChecked(content, QUuid::createUuid(), true));
}

void TaskExtractorTest::setTaskText_writesOnlyTheTextsThatDiffer_data()
{
    QTest::addColumn<QString>("taskId");
    // The two optional texts do not mean the same when they hold no value: a missing title leaves
    // the title as it is, while a missing description removes the one that is there.
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<std::optional<QString>>("description");
    QTest::addColumn<QStringList>("expected");
    // Asks whether the bold mark in the fixture survives. A title equal to the present one must
    // not be written again, as plain text would replace its formatting.
    QTest::addColumn<bool>("boldKept");
    const QString first = QStringLiteral("0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the report|Two pages, with figures|open");
    const QString second = QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|Book the room|-|done");
    const QString nested = QStringLiteral("2|0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B|Nested card|-|open");
    QTest::newRow("new title, same description")
        << QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301") << std::optional<QString>(QStringLiteral("Write the summary"))
        << std::optional<QString>(QStringLiteral("Two pages, with figures"))
        << QStringList{QStringLiteral("0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the summary|Two pages, with figures|open"),
                       second, nested}
        << true;
    // The description without a value takes the old one away. The title passed in equals the
    // present one and is not rewritten.
    QTest::newRow("description removed")
        << QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301") << std::optional<QString>(QStringLiteral("Write the report"))
        << std::optional<QString>()
        << QStringList{QStringLiteral("0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the report|-|open"), second, nested}
        << true;
    // The card had no description, and its text now has two lines; the line break must come back
    // when the card is read.
    QTest::newRow("two-line description into an empty part, formatted title kept")
        << QStringLiteral("9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00") << std::optional<QString>(QStringLiteral("Book the room"))
        << std::optional<QString>(QStringLiteral("Ask Ann\nfirst"))
        << QStringList{first, QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|Book the room|Ask Ann\nfirst|done"), nested}
        << true;
    // Here the title holds no value and "Nested card" stays, although the description is written
    // in the same call.
    QTest::newRow("card inside a quote; no title keeps the title")
        << QStringLiteral("0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B") << std::optional<QString>()
        << std::optional<QString>(QStringLiteral("later"))
        << QStringList{first, second, QStringLiteral("2|0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B|Nested card|later|open")}
        << true;
}

void TaskExtractorTest::setTaskText_writesOnlyTheTextsThatDiffer()
{
    QFETCH(QString, taskId);
    QFETCH(std::optional<QString>, title);
    QFETCH(std::optional<QString>, description);
    QFETCH(QStringList, expected);
    QFETCH(bool, boldKept);
    const QByteArray content = fixture(QStringLiteral("taskcards.json"));
    const QUuid id = *tolvu::core::parseUuid(taskId);
    const auto written = TaskExtractor::setTaskText(content, id, {title, description});
    QVERIFY(written);
    const auto document = documentWith(*written);
    // All three cards are compared, so a change that spills over to a neighbour is caught.
    QCOMPARE(describe(TaskExtractor::extractTasks(document.get())), expected);
    QCOMPARE(written->contains("\"bold\""), boldKept);
    // Writing the same texts a second time must find no difference. This also covers the removed
    // description, which is then equal to having none.
    QVERIFY(!TaskExtractor::setTaskText(*written, id, {title, description})); // already so
    QVERIFY(!TaskExtractor::setTaskText(content, QUuid::createUuid(), {title, description}));
}

// The macro defines main() and finds the tests through the class's meta-object, so slots may be
// defined after it. No window system is needed.
QTEST_GUILESS_MAIN(TaskExtractorTest)
void TaskExtractorTest::healAndReadTasks_matchesHealThenRead_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::newRow("no content") << std::optional<QByteArray>();
    QTest::newRow("cards with ids") << std::optional<QByteArray>(fixture(QStringLiteral("taskcards.json")));
    QTest::newRow("cards needing ids")
        << std::optional<QByteArray>(fixture(QStringLiteral("taskcards-nested.json")));
    // Two cards with this one id make the combined call derive a new id, just as the separate
    // steps do.
    const QByteArray withId = "{\"taskId\":\"" + kId + "\"}";
    QTest::newRow("cards sharing an id")
        << std::optional<QByteArray>(doc(card(withId, title("a")) + "," + card(withId, title("b"))));
    QTest::newRow("not JSON") << std::optional<QByteArray>("{\"type\":");
    QTest::newRow("root not an object") << std::optional<QByteArray>("[1, 2]");
    QTest::newRow("a scalar root") << std::optional<QByteArray>("7");
    QTest::newRow("ids equal once escapes are read")
        << std::optional<QByteArray>(doc(card(withId, title("a")) + ","
                                         + card("{\"taskId\":\"\\u0033F2504E0-4F89-41D3-9A0C-0305E82C3301\"}", title("b"))));
    // The valid id comes first and the invalid one last, so the card has to be healed.
    QTest::newRow("duplicate id keys")
        << std::optional<QByteArray>(doc(card("{\"taskId\":\"" + kId + "\",\"taskId\":\"bad\"}", title("a"))));
    // Strict JSON has no such escape, and the lone surrogate has to be replaced; the combined call
    // must tolerate both just as the two steps do.
    QTest::newRow("lone surrogates and an unknown escape")
        << std::optional<QByteArray>(doc(card("{}", title("a\\ud800\\q"))));
    QTest::newRow("a card at the deepest nesting read") << std::optional<QByteArray>(cardAtDepth(1024));
    // One document with visible cards to heal and a hidden card to leave alone, so that healing
    // and the reading of hidden ids meet in one pass.
    QTest::newRow("ids to heal beside a numeric type that hides a card")
        << std::optional<QByteArray>(fixture(QStringLiteral("taskcards-invalid-ids.json")));
    QTest::newRow("a non-object in the root content")
        << std::optional<QByteArray>(fixture(QStringLiteral("taskcards-nonobject.json")));
}

// One parse must give what the two steps give: results, healing and log lines.
void TaskExtractorTest::healAndReadTasks_matchesHealThenRead()
{
    QFETCH(std::optional<QByteArray>, content);
    // Ids of visible cards are reduced to present or absent, because new ones are random or depend
    // on the document and differ between the two sides. Hidden ids are compared in full, as
    // healing leaves them alone.
    const auto summary = [](const std::optional<TaskCardReading> &read) {
        if (!read)
            return QStringList{QStringLiteral("unreadable")};
        QStringList lines;
        for (const ExtractedTask &task : read->cards)
            lines << QStringLiteral("%1|%2|%3|%4").arg(task.nodeIndex).arg(task.title).arg(task.isCompleted).arg(bool(task.taskId));
        lines << hiddenIds(*read);
        return lines;
    };

    // The two steps by hand: heal, store the result if there is one, then read what is stored.
    // Without the write the reading would still see the old ids.
    auto apart = documentWith(content);
    tolvu::core::LogCapture apartLog;
    if (const std::optional<QByteArray> healed = TaskExtractor::healTaskIds(apart.get()))
        apart->setContent(*healed);
    const QStringList expected = summary(TaskExtractor::readTasks(apart.get()));
    const QStringList expectedLog = apartLog.lines();

    // A document of its own with the same content, so that the first round's healing does not
    // leave the combined call with nothing to do.
    auto together = documentWith(content);
    tolvu::core::LogCapture togetherLog;
    const QStringList actual = summary(TaskExtractor::healAndReadTasks(together.get()));
    QCOMPARE(actual, expected);
    QCOMPARE(togetherLog.lines(), expectedLog);
    // The combined call must store healed content exactly when the two steps do. Whether it
    // changed is compared and not the bytes, since the new ids differ.
    QCOMPARE(together->content() != content, apart->content() != content);
}

// What the walk passes over hides only itself: the cards beside it are read, and the ids below it are
// told apart. Both readers agree (a double that reads as zero sends content the QJsonDocument way).
void TaskExtractorTest::healAndReadTasks_readsAroundHiddenBranches_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    addDamagedRows();
}

void TaskExtractorTest::healAndReadTasks_readsAroundHiddenBranches()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    // The next step cuts off the first byte and puts another object start in its place, which
    // works just for content that opens with a root object.
    QVERIFY(content.startsWith("{\"type\":\"doc\","));
    // Adds a root key that plays no part in reading cards, giving {"zero":0.0,"type":"doc", and so
    // on. The cards are the same; the zero sends them through the other reader.
    const QByteArray slowWay = QByteArray("{\"zero\":0.0,") + content.mid(1);
    for (const QByteArray &json : {content, slowWay}) {
        tolvu::core::LogCapture log;
        const auto document = documentWith(json);
        const std::optional<TaskCardReading> read = TaskExtractor::healAndReadTasks(document.get());
        QVERIFY(read);
        QCOMPARE(describe(read->cards) + hiddenIds(*read), expected);
        // Plain reading must agree with healing and reading, for the visible cards and for the
        // hidden ids.
        const std::optional<TaskCardReading> again = TaskExtractor::readTasks(document.get());
        QVERIFY(again);
        QCOMPARE(describe(again->cards) + hiddenIds(*again), expected);
        // No row has a visible card without an id, and hidden cards are not healed, so the content
        // must stay as it was.
        QCOMPARE(document->content(), std::optional<QByteArray>(json));
        QCOMPARE(log.lines(), QStringList());
    }
}

// The check that sends content the QJsonDocument way, over each kind of value around the numbers.
void TaskExtractorTest::holdsZeroDouble_readsEveryNumber_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("zero");
    // A zero without a fraction or exponent is an integer, and so is -0; the check is about
    // doubles.
    QTest::newRow("integers only") << QByteArray(R"({"a":0,"b":[-0,1,18446744073709551615]})") << false;
    QTest::newRow("non-zero doubles") << QByteArray(R"([0.5,-1e-300,1e300,{"x":2.25}])") << false;
    QTest::newRow("zero double") << QByteArray(R"({"a":0.0})") << true;
    QTest::newRow("negative zero") << QByteArray("[-0.0]") << true;
    // The number 1e-400 is too small for a double and becomes zero, so the parsed value decides,
    // not the spelling. The text "0.0" in the same array is a string and does not count.
    QTest::newRow("underflow, deep") << QByteArray(R"({"a":[{"b":[true,null,"0.0",{"c":1e-400}]}]})") << true;
    // A number's second word holds bits that read as a type elsewhere on the tape.
    QTest::newRow("zero after integers") << QByteArray(R"([34,100,9223372036854775807,0.0])") << true;
    QTest::newRow("zero in a string only") << QByteArray(R"({"0.0":"0.0","t":"1e-400"})") << false;
    // Empty containers and nesting must not throw the scan off its path; the one double here is
    // 1.5.
    QTest::newRow("empty containers") << QByteArray(R"([[],{},[1.5],{"a":{}}])") << false;
}

void TaskExtractorTest::holdsZeroDouble_readsEveryNumber()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, zero);
    // The parser owns the parsed document that is handed to the check below, so it has to live
    // until the end of the test.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The check reads parser.doc, which holds this JSON just when the parse succeeded, so this
    // comparison has to come first.
    QCOMPARE(parser.parse(json.constData(), size_t(json.size())).get(root), simdjson::SUCCESS);
    QCOMPARE(tolvu::lifecycle::holdsZeroDouble(parser.doc), zero);
}

void TaskExtractorTest::replaceTaskId_writesOnlyThatCard()
{
    tolvu::core::LogCapture log;
    const auto document = documentWith(fixture(QStringLiteral("taskcards.json")));
    const QUuid nested = *tolvu::core::parseUuid(u"0C8A5F2E-1B3D-4E6F-9A7B-8C9D0E1F2A3B");
    const QUuid fresh = *tolvu::core::parseUuid(u"DDDDDDDD-0000-4000-8000-000000000004");
    // Replacing one id returns new bytes in the same way as healing and logs the same line, though
    // the old id was valid.
    const std::optional<QByteArray> replaced = TaskExtractor::replaceTaskId(document.get(), nested, fresh);
    QVERIFY(replaced);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"Plans\"")});
    const auto after = documentWith(*replaced);
    // The new id stands in the third card, and the other two keep ids, texts and state.
    QCOMPARE(describe(TaskExtractor::extractTasks(after.get())),
             (QStringList{
                 QStringLiteral(
                     "0|3F2504E0-4F89-41D3-9A0C-0305E82C3301|Write the report|Two pages, with figures|open"),
                 QStringLiteral("1|9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00|Book the room|-|done"),
                 QStringLiteral("2|DDDDDDDD-0000-4000-8000-000000000004|Nested card|-|open")}));
    log.clear();
    // An id that no card has gives no value and no log line, since nothing was rewritten.
    QVERIFY(!TaskExtractor::replaceTaskId(document.get(), QUuid::createUuid(), fresh));
    QCOMPARE(log.lines(), QStringList());
}

#include "tst_taskextractor.moc"
