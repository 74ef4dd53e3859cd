// The plain text of editor JSON as the page reports it, for documents whose JSON the native side writes.
#include <lifecycle/editortext.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using tolvu::lifecycle::editorPlainText;

namespace {

// Ends the whole run through qFatal when a file cannot be opened. Empty bytes would otherwise
// reach a row as if they were the fixture's content, and the failure would look like a wrong text.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TOLVU_FIXTURES_DIR "/editor/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class EditorTextTest final : public QObject
{
    Q_OBJECT

private slots:
    void editorPlainText_isThePagesText_data();
    void editorPlainText_isThePagesText();
};

void EditorTextTest::editorPlainText_isThePagesText_data()
{
    QTest::addColumn<QByteArray>("content");
    // Two different answers share this column: an empty QString is a document that was read and
    // holds no text, nullopt is content that could not be taken as a document.
    QTest::addColumn<std::optional<QString>>("text");
    // The texts the page's editor gives for these fixtures; its own test checks them there.
    const QJsonObject texts = QJsonDocument::fromJson(fixture(QStringLiteral("plaintext.json"))).object();
    // A plaintext.json that does not parse gives an empty object. Without this check the loop
    // would add no rows and the test would pass on the inline rows alone.
    QVERIFY(!texts.isEmpty());
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        QTest::newRow(qPrintable(it.key())) << fixture(it.key()) << std::optional<QString>(it.value().toString());
    QTest::newRow("empty document") << QByteArray(R"({"type":"doc","content":[]})") << std::optional<QString>(QString());
    QTest::newRow("one empty paragraph") << QByteArray(R"({"type":"doc","content":[{"type":"paragraph"}]})")
                                         << std::optional<QString>(QString());
    QTest::newRow("not JSON") << QByteArray("plain words") << std::optional<QString>();
    QTest::newRow("a root that is an array") << QByteArray("[]") << std::optional<QString>();
    // Unlike the empty document above, content is absent here rather than an empty array, so
    // nullopt is expected, not an empty text.
    QTest::newRow("a root without content") << QByteArray(R"({"type":"doc"})") << std::optional<QString>();
}

void EditorTextTest::editorPlainText_isThePagesText()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(editorPlainText(content), text);
}

QTEST_GUILESS_MAIN(EditorTextTest)
#include "tst_editortext.moc"
