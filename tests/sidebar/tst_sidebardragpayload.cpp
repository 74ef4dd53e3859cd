// The drag payload of documents and workspaces: text form, import rules, drag data, keyed form.
#include <sidebar/sidebardragpayload.h>

#include <core/uuid.h>

#include <QMimeData>
#include <QTest>
#include <memory>

using tolvu::sidebar::SidebarDragItem;
using tolvu::sidebar::SidebarDragItems;
using Type = SidebarDragItem::ItemType;

// Takes a drag item through its three outside forms, namely a line of text, plain-text mime data
// and a keyed map, and back again. The expected values are literal strings and maps, so an error
// made alike by writer and reader would still show. One UUID in upper and lower case serves nearly
// all cases: the writer produces upper case, while the reader takes both. Input that does not fit
// yields an empty optional or adds nothing to the list of items.
Q_DECLARE_METATYPE(std::optional<SidebarDragItem>)

namespace {
// The same UUID as an id and as two texts, so that a case can vary the spelling and still expect
// the same item.
const QUuid kId = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
const QString kUpper = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
const QString kLower = QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff");
} // namespace

class TestSidebarDragPayload final : public QObject
{
    Q_OBJECT

private slots:
    void transferText_isKindColonUpperCaseUuid_data();
    void transferText_isKindColonUpperCaseUuid();
    void fromTransferText_data();
    void fromTransferText();
    void equality_needsKindAndId();
    void mimeData_roundTripsAndSkipsUnreadableLines();
    void keyedForm_needsBothKeysAndKnownKind_data();
    void keyedForm_needsBothKeysAndKnownKind();
};

void TestSidebarDragPayload::transferText_isKindColonUpperCaseUuid_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // The kind travels as an int, which spares the enum a meta-type registration of its own; the
    // test casts it back.
    QTest::newRow("document") << int(Type::Document) << QStringLiteral("document:") + kUpper;
    QTest::newRow("workspace") << int(Type::Workspace) << QStringLiteral("workspace:") + kUpper;
}

void TestSidebarDragPayload::transferText_isKindColonUpperCaseUuid()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    const SidebarDragItem item(Type(type), kId);
    QCOMPARE(item.transferText(), text);
    const std::optional<SidebarDragItem> back = SidebarDragItem::fromTransferText(text);
    QVERIFY(back.has_value());
    QVERIFY(*back == item);
}

void TestSidebarDragPayload::fromTransferText_data()
{
    QTest::addColumn<QString>("text");
    // Qt Test stores column values as meta types, so the optional has to be declared as one before
    // it can be a column.
    QTest::addColumn<std::optional<SidebarDragItem>>("expected");
    const auto doc = std::optional<SidebarDragItem>(SidebarDragItem(Type::Document, kId));
    const auto ws = std::optional<SidebarDragItem>(SidebarDragItem(Type::Workspace, kId));
    const auto none = std::optional<SidebarDragItem>();
    QTest::newRow("lower-case uuid") << QStringLiteral("document:") + kLower << doc;
    // Empty pieces do not count: "document", "" and the UUID leave two pieces, a kind and an id.
    // The two rows below apply the same rule to a colon at either end.
    QTest::newRow("empty piece between colons") << QStringLiteral("document::") + kUpper << doc;
    QTest::newRow("leading colon") << QStringLiteral(":document:") + kUpper << doc;
    QTest::newRow("trailing colon") << QStringLiteral("workspace:") + kUpper + u':' << ws;
    QTest::newRow("unknown kind") << QStringLiteral("folder:") + kUpper << none;
    QTest::newRow("kind is case-sensitive") << QStringLiteral("Document:") + kUpper << none;
    // Three pieces that are not empty are too many; the surplus is not cut off.
    QTest::newRow("three pieces") << QStringLiteral("workspace:") + kUpper + QStringLiteral(":extra") << none;
    QTest::newRow("not a uuid") << QStringLiteral("workspace:not-a-uuid") << none;
    // QUuid can parse the braced spelling by itself, so this row pins down that the transfer form
    // is stricter than the class behind it.
    QTest::newRow("braced uuid") << QStringLiteral("workspace:{") + kUpper + u'}' << none;
    QTest::newRow("uuid without dashes") << QStringLiteral("document:") + QString(kUpper).remove(u'-') << none;
    QTest::newRow("kind alone") << QStringLiteral("document") << none;
    QTest::newRow("empty") << QString() << none;
    // The text is not trimmed: " document" with its leading space is not a known kind.
    QTest::newRow("spaces around") << QStringLiteral(" document:") + kUpper << none;
}

void TestSidebarDragPayload::fromTransferText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<SidebarDragItem>, expected);
    const std::optional<SidebarDragItem> item = SidebarDragItem::fromTransferText(text);
    QCOMPARE(item.has_value(), expected.has_value());
    // The value is compared just where one is expected; dereferencing an empty optional would be
    // undefined.
    if (expected)
        QVERIFY(*item == *expected);
}

void TestSidebarDragPayload::equality_needsKindAndId()
{
    // A fresh id, to show that the same kind with another id is another item.
    const QUuid other = tolvu::core::newUuid();
    QVERIFY(SidebarDragItem(Type::Document, kId) == SidebarDragItem(Type::Document, kId));
    QVERIFY(SidebarDragItem(Type::Document, kId) != SidebarDragItem(Type::Workspace, kId));
    QVERIFY(SidebarDragItem(Type::Document, kId) != SidebarDragItem(Type::Document, other));
}

void TestSidebarDragPayload::mimeData_roundTripsAndSkipsUnreadableLines()
{
    const SidebarDragItem document(Type::Document, kId);
    const SidebarDragItem workspace(Type::Workspace, tolvu::core::newUuid());

    // The function returns a bare pointer, and the test takes ownership of it.
    std::unique_ptr<QMimeData> single(tolvu::sidebar::createDragMimeData(document));
    QCOMPARE(single->text(), document.transferText());
    // Plain text is the sole format offered, so the text is also what the import has to work from.
    QCOMPARE(single->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(tolvu::sidebar::dragItemsFromMimeData(single.get()), SidebarDragItems{document});

    std::unique_ptr<QMimeData> both(tolvu::sidebar::createDragMimeData(SidebarDragItems{document, workspace}));
    // The order of the dragged items survives the round trip.
    QCOMPARE(tolvu::sidebar::dragItemsFromMimeData(both.get()), (SidebarDragItems{document, workspace}));

    // Plain text from outside the application is read the same way; lines that fail add nothing.
    QMimeData outside;
    // Three hurdles in one text: an unknown kind on the first line, a Windows line break, and a
    // newline at the end. What remains is one workspace, whose lower-case UUID equals kId.
    outside.setText(QStringLiteral("folder:") + kUpper + QStringLiteral("\r\nworkspace:") + kLower + u'\n');
    QCOMPARE(tolvu::sidebar::dragItemsFromMimeData(&outside), SidebarDragItems{SidebarDragItem(Type::Workspace, kId)});

    QMimeData noText;
    // The bytes begin like a transfer line but lie under another format, so they are not looked at
    // as text.
    noText.setData(QStringLiteral("application/octet-stream"), QByteArray("document:x"));
    QVERIFY(!tolvu::sidebar::mimeDataMayHoldDragItems(&noText));
    QVERIFY(tolvu::sidebar::dragItemsFromMimeData(&noText).isEmpty());
    // A null pointer is accepted and gives an empty list.
    QVERIFY(tolvu::sidebar::dragItemsFromMimeData(nullptr).isEmpty());
}

void TestSidebarDragPayload::keyedForm_needsBothKeysAndKnownKind_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("decodes");
    // Both keys are required and the kind must be a known one; the rows below break one of these
    // conditions at a time.
    QTest::newRow("both keys") << QVariantMap{{QStringLiteral("type"), QStringLiteral("workspace")},
                                              {QStringLiteral("id"), kUpper}} << true;
    QTest::newRow("missing id") << QVariantMap{{QStringLiteral("type"), QStringLiteral("workspace")}} << false;
    QTest::newRow("missing type") << QVariantMap{{QStringLiteral("id"), kUpper}} << false;
    QTest::newRow("unknown kind") << QVariantMap{{QStringLiteral("type"), QStringLiteral("folder")},
                                                 {QStringLiteral("id"), kUpper}} << false;
}

void TestSidebarDragPayload::keyedForm_needsBothKeysAndKnownKind()
{
    QFETCH(QVariantMap, map);
    QFETCH(bool, decodes);
    const std::optional<SidebarDragItem> item = SidebarDragItem::fromMap(map);
    QCOMPARE(item.has_value(), decodes);
    if (decodes) {
        QVERIFY(*item == SidebarDragItem(Type::Workspace, kId));
        // The map comes back exactly as it went in: the same two keys, and the UUID in upper case.
        QCOMPARE(item->toMap(), map);
    }
}

// Neither QMimeData nor the drag items need a GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestSidebarDragPayload)
#include "tst_sidebardragpayload.moc"
