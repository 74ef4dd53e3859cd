// Document content, plain text and editor state read from the store when asked for.
#include "sqlitefile.h"

#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <core/uuid.h>

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace tolvu;
using namespace tolvu::model;
using tolvu::testing::storedDocumentText;

namespace {

using Step = std::function<void(Document *, Workspace *other)>;

// Holds characters of two, three and four UTF-8 bytes, so a conversion that loses any of them
// changes the bytes.
const QByteArray kContent = QByteArray(R"({"type":"doc","content":[{"type":"paragraph","content":[)"
                                       R"({"type":"text","text":"Grüße — ünïcödé 🚀"}]}]})");
const QString kPlainText = QStringLiteral("Grüße — ünïcödé 🚀\nsecond line");
// The length is given because the bytes contain a zero, at which a constructor taking just the
// pointer would stop.
const QByteArray kYjsState = QByteArray("\x01\x00\x02\xff\xfe", 5);

// Builds the expected row in the order storedDocumentText returns it: content, plain text, Yjs
// state. An absent value becomes an invalid QVariant, which keeps it apart from an empty byte
// array.
QVariantList stored(const std::optional<QByteArray> &content, const QString &plainText,
                    const std::optional<QByteArray> &yjsState)
{
    const auto blob = [](const std::optional<QByteArray> &v) { return v ? QVariant(*v) : QVariant(); };
    return {blob(content), plainText, blob(yjsState)};
}

// JSON content of a chosen size, with the index inside so that a mix-up between documents is seen.
// For example, filler(3, 7) gives {"n":3,"t":"xxxxxxx"}; the whole is a little longer than the
// bytes asked for.
QByteArray filler(int index, int bytes)
{
    QByteArray text = "{\"n\":" + QByteArray::number(index) + ",\"t\":\"";
    text.append(QByteArray(bytes, 'x'));
    return text + "\"}";
}

} // namespace

class LazyContentTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void neverReadDocument_keepsStoredValuesThroughWrites_data();
    void neverReadDocument_keepsStoredValuesThroughWrites();
    void removedDocument_keepsItsStoredValues();
    void unsavedValue_isNeverReplacedByStoredText();
    void partlyChangedDocument_savesOnlyTheChangedColumn();
    void cacheBound_holdsWhenEveryDocumentIsRead();
    void unkeptReads_readTheStoreAndKeepNothingNew();
    void readBatch_letsSavesThroughAndEndsItsSnapshot();
    void contentBatch_readsOnceAndGivesWhatIsWritten();

private:
    // One fixed name in the test's directory, so the contexts a test opens one after another work
    // on the same file.
    QString storePath() const { return m_dir->filePath(QStringLiteral("store.sqlite")); }
    std::unique_ptr<ModelContext> openStore();
    // A store with two workspaces and one document in the first, holding the given values.
    QUuid makeStore(const std::optional<QByteArray> &content, const QString &plainText,
                    const std::optional<QByteArray> &yjsState);

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and each data row, so none sees a store left by
// another.
void LazyContentTest::init() { m_dir = std::make_unique<QTemporaryDir>(); }

// Destroying the QTemporaryDir removes the directory with the store in it.
void LazyContentTest::cleanup() { m_dir.reset(); }

// Each call makes a new context on the same file, which is how a test reads back from the store
// instead of from the objects that wrote it. Returns null, with a warning, when the store can't be
// opened.
std::unique_ptr<ModelContext> LazyContentTest::openStore()
{
    auto context = std::make_unique<ModelContext>();
    if (const core::Status opened = context->open(storePath()); !opened) {
        qWarning("open failed: %s", qPrintable(opened.error()));
        return nullptr;
    }
    return context;
}

// The context ends with this function, so callers must open their own and find the document by the
// returned id. A failed save gives just a warning here and shows up later, when the stored row is
// compared.
QUuid LazyContentTest::makeStore(const std::optional<QByteArray> &content, const QString &plainText,
                                 const std::optional<QByteArray> &yjsState)
{
    auto context = openStore();
    auto *first = new Workspace(QStringLiteral("First"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    auto *second = new Workspace(QStringLiteral("Second"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    context->insert(first);
    context->insert(second);
    auto *document = new Document(QStringLiteral("Notes"), QStringLiteral("summary"), content, plainText, first);
    // The constructor takes no Yjs state, so it is set before the insert and goes out with the
    // first save.
    document->setYjsState(yjsState);
    context->insert(document);
    context->insert(new Document(QStringLiteral("Other"), QString(), QByteArray("{}"), QStringLiteral("other"), second));
    const core::Status saved = context->save();
    if (!saved)
        qWarning("save failed: %s", qPrintable(saved.error()));
    return document->id();
}

void LazyContentTest::neverReadDocument_keepsStoredValuesThroughWrites_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    // The row carries the code to run, so one test body serves every kind of write.
    QTest::addColumn<Step>("step");

    const Step rename = [](Document *d, Workspace *) { d->setTitle(QStringLiteral("Renamed")); };
    const Step move = [](Document *d, Workspace *other) { d->setWorkspace(other); };
    // What moving to the trash and restoring write.
    const Step trash = [](Document *d, Workspace *) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        d->setIsTrashed(true);
        d->setTrashedAt(now);
        d->setUpdatedAt(now);
        d->setIsDirty(true);
    };
    const Step restore = [](Document *d, Workspace *) {
        d->setIsTrashed(false);
        d->setTrashedAt(std::nullopt);
        d->setIsDirty(true);
    };
    // Captures by copy: the rows run after this function has returned, when its local steps no
    // longer exist.
    const Step all = [=](Document *d, Workspace *other) {
        rename(d, other);
        move(d, other);
        trash(d, other);
        restore(d, other);
    };
    const std::optional<QByteArray> json = kContent;
    QTest::newRow("rename") << json << rename;
    QTest::newRow("move to another workspace") << json << move;
    QTest::newRow("trash") << json << trash;
    QTest::newRow("restore") << json << restore;
    QTest::newRow("rename, move, trash, restore") << json << all;
    // QByteArray("") is empty but not null. This row and the next check that empty content and
    // absent content stay different in the store.
    QTest::newRow("empty content") << std::optional<QByteArray>(QByteArray("")) << all;
    QTest::newRow("no content") << std::optional<QByteArray>() << all;
}

// Compares the raw row before and after a step that touches no text, then reads the values through
// a new context. A save that wrote unread fields as they stand in memory would blank the columns
// and fail the first comparison.
void LazyContentTest::neverReadDocument_keepsStoredValuesThroughWrites()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(Step, step);
    const QUuid id = makeStore(content, kPlainText, kYjsState);
    const QVariantList before = storedDocumentText(storePath(), id);
    QCOMPARE(before, stored(content, kPlainText, kYjsState));
    {
        auto context = openStore();
        QVERIFY(context);
        Document *document = context->firstWithId<Document>(id);
        QVERIFY(document);
        // makeStore inserted two workspaces; the one at index 1 serves as the target of the move.
        step(document, context->all<Workspace>().at(1));
        QVERIFY(context->save());
        QCOMPARE(storedDocumentText(storePath(), id), before);
        QCOMPARE(context->textCacheBytes(), 0); // nothing was read to save it
    }
    auto context = openStore();
    QVERIFY(context);
    const Document *document = context->firstWithId<Document>(id);
    QVERIFY(document);
    QCOMPARE(document->content(), content);
    QCOMPARE(document->plainText(), kPlainText);
    QCOMPARE(document->yjsState(), std::optional<QByteArray>(kYjsState));
}

void LazyContentTest::removedDocument_keepsItsStoredValues()
{
    const QUuid id = makeStore(kContent, kPlainText, kYjsState);
    auto context = openStore();
    QVERIFY(context);
    Document *document = context->firstWithId<Document>(id);
    // No text of this document has been read yet, and the save deletes its row. Its values must
    // therefore be fetched before they are gone, since the getters below have no row left to read.
    context->remove(document);
    QVERIFY(context->save());
    QVERIFY(storedDocumentText(storePath(), id).isEmpty());
    QCOMPARE(document->content(), std::optional<QByteArray>(kContent));
    QCOMPARE(document->plainText(), kPlainText);

    // Inserted again, it is stored with the values it kept.
    context->insert(document);
    QVERIFY(context->save());
    QCOMPARE(storedDocumentText(storePath(), id), stored(kContent, kPlainText, kYjsState));
}

void LazyContentTest::unsavedValue_isNeverReplacedByStoredText()
{
    const QUuid id = makeStore(kContent, kPlainText, kYjsState);
    // Each filler is saved through a context of its own, so the context under test starts with
    // none of them in memory.
    for (int i = 0; i < 20; ++i) {
        auto context = openStore();
        context->insert(new Document(QStringLiteral("filler %1").arg(i), QString(), filler(i, 2'000),
                                     QStringLiteral("filler"), nullptr));
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    // The twenty fillers hold over 2'000 bytes of content each, so reading them all goes far past
    // this limit and pushes out older texts.
    context->setTextCacheLimit(4'000); // room for about one document
    Document *document = context->firstWithId<Document>(id);
    QCOMPARE(document->content(), std::optional<QByteArray>(kContent));
    const QByteArray edited = R"({"type":"doc","content":[]})";
    document->setContent(edited);

    const auto readEverything = [&] {
        for (const Document *d : context->all<Document>()) {
            // The edited document is left out, so its own checks come after the others have filled
            // the cache. A failing QVERIFY leaves just this lambda; the failure is still recorded
            // for the test.
            if (d != document)
                QVERIFY(d->content() && !d->plainText().isEmpty());
        }
    };
    readEverything();
    QCOMPARE(document->content(), std::optional<QByteArray>(edited));
    // The plain text was not edited, so it may be read from the store again beside the pending
    // content.
    QCOMPARE(document->plainText(), kPlainText);

    // A failed save keeps the value pending and in memory.
    context->failNextSave();
    QVERIFY(!context->save());
    readEverything();
    QCOMPARE(document->content(), std::optional<QByteArray>(edited));
    QCOMPARE(storedDocumentText(storePath(), id), stored(kContent, kPlainText, kYjsState));

    // failNextSave covers one save, so this one goes through and writes the value that stayed
    // pending.
    QVERIFY(context->save());
    QCOMPARE(storedDocumentText(storePath(), id), stored(edited, kPlainText, kYjsState));
    // Once saved, the edited content may be dropped from memory like any other text; a later read
    // must then find the new value.
    readEverything();
    QCOMPARE(document->content(), std::optional<QByteArray>(edited));
    QCOMPARE(document->plainText(), kPlainText);
}

void LazyContentTest::partlyChangedDocument_savesOnlyTheChangedColumn()
{
    const QUuid id = makeStore(kContent, kPlainText, kYjsState);
    auto context = openStore();
    QVERIFY(context);
    Document *document = context->firstWithId<Document>(id);
    // Content and Yjs state have not been read at this point, so the save must leave their columns
    // as they are.
    document->setPlainText(QStringLiteral("new text"));
    QVERIFY(context->save());
    QCOMPARE(storedDocumentText(storePath(), id), stored(kContent, QStringLiteral("new text"), kYjsState));
    QCOMPARE(document->plainText(), QStringLiteral("new text"));
    QCOMPARE(document->content(), std::optional<QByteArray>(kContent));
}

void LazyContentTest::cacheBound_holdsWhenEveryDocumentIsRead()
{
    constexpr int kDocuments = 120;
    // The contents come to over 360'000 bytes against 65'536, so by content alone about 21 of the
    // 120 documents fit at once.
    constexpr qint64 kLimit = 64 * 1024;
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < kDocuments; ++i) {
            context->insert(new Document(QStringLiteral("doc %1").arg(i), QString(), filler(i, 3'000),
                                         QStringLiteral("text %1").arg(i), nullptr));
        }
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    context->setTextCacheLimit(kLimit);
    // The checks below index this list by insertion number, so they rely on all() giving the
    // documents in the order they were inserted.
    const QList<Document *> documents = context->all<Document>();
    QCOMPARE(documents.size(), kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        QCOMPARE(documents[i]->content(), std::optional<QByteArray>(filler(i, 3'000)));
        QCOMPARE(documents[i]->plainText(), QStringLiteral("text %1").arg(i));
        // Checked after each document, so going over the limit for a while fails too, not just
        // ending above it.
        QVERIFY2(context->textCacheBytes() <= kLimit, qPrintable(QString::number(context->textCacheBytes())));
    }
    // A cache that kept nothing would also stay under the limit; this makes sure it is really
    // used.
    QVERIFY(context->textCacheBytes() > kLimit / 2);
}

void LazyContentTest::unkeptReads_readTheStoreAndKeepNothingNew()
{
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < 3; ++i) {
            context->insert(new Document(QStringLiteral("doc %1").arg(i), QString(), filler(i, 3'000),
                                         QStringLiteral("text %1").arg(i), nullptr));
        }
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const QList<Document *> documents = context->all<Document>();
    QCOMPARE(documents.size(), 3);
    // One text read before, kept.
    QCOMPARE(documents[0]->plainText(), QStringLiteral("text 0"));
    const qint64 kept = context->textCacheBytes();
    QVERIFY(kept > 0);
    {
        // Works for as long as the object lives, so it needs a name: an unnamed temporary would
        // end with its own statement.
        const ModelContext::UnkeptReads unkept(context.get());
        for (int i = 0; i < 3; ++i) {
            // The content of all three and the texts of documents 1 and 2 are not cached yet, so
            // growth would show in the size checked below.
            QCOMPARE(documents[i]->content(), std::optional<QByteArray>(filler(i, 3'000)));
            QCOMPARE(documents[i]->plainText(), QStringLiteral("text %1").arg(i));
        }
        QCOMPARE(context->textCacheBytes(), kept);
    }
    // Reads after it are kept again.
    QCOMPARE(documents[1]->plainText(), QStringLiteral("text 1"));
    QVERIFY(context->textCacheBytes() > kept);
}

void LazyContentTest::readBatch_letsSavesThroughAndEndsItsSnapshot()
{
    QList<QUuid> ids;
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < 4; ++i) {
            auto *document = new Document(QStringLiteral("doc %1").arg(i), QString(), filler(i, 100),
                                          QStringLiteral("text %1").arg(i), nullptr);
            context->insert(document);
            // Ids are kept instead of pointers, because the documents are looked up again in
            // another context.
            ids << document->id();
        }
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const auto document = [&context, &ids](int i) { return context->firstWithId<Document>(ids[i]); };
    {
        const ModelContext::ReadBatch reads(context.get());
        QCOMPARE(document(0)->content(), std::optional<QByteArray>(filler(0, 100)));
        document(0)->setTitle(QStringLiteral("renamed"));
        // A failed save inside the batch must leave things so that the next save and the next
        // reads still work.
        context->failNextSave();
        QVERIFY(!context->save());
        QVERIFY(context->save());
        QCOMPARE(document(1)->plainText(), QStringLiteral("text 1"));
        document(1)->setPlainText(QStringLiteral("changed in the batch"));
        QVERIFY(context->save());
        QCOMPARE(document(3)->plainText(), QStringLiteral("text 3")); // a read after the save
    }
    QCOMPARE(storedDocumentText(storePath(), ids[1]), stored(filler(1, 100), QStringLiteral("changed in the batch"), {}));

    // Another connection writes after the batch: this one reads what it wrote, not an older snapshot.
    {
        auto other = openStore();
        QVERIFY(other);
        QCOMPARE(other->firstWithId<Document>(ids[0])->title(), QStringLiteral("renamed"));
        other->firstWithId<Document>(ids[2])->setPlainText(QStringLiteral("written elsewhere"));
        QVERIFY(other->save());
    }
    // Document 2 was not read before, so its text comes from the store now. A read transaction
    // left open by the batch would still show "text 2", as SQLite keeps a reader on its snapshot.
    QCOMPARE(document(2)->plainText(), QStringLiteral("written elsewhere"));
}

void LazyContentTest::contentBatch_readsOnceAndGivesWhatIsWritten()
{
    QList<QUuid> ids;
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < 5; ++i) {
            // The last document has no content, so the batch has to tell "absent" from "not read".
            auto *document = new Document(QStringLiteral("doc %1").arg(i), QString(),
                                          i == 4 ? std::nullopt : std::optional<QByteArray>(filler(i, 100)),
                                          QStringLiteral("text %1").arg(i), nullptr);
            context->insert(document);
            ids << document->id();
        }
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    QList<Document *> documents;
    for (const QUuid &id : std::as_const(ids))
        documents << context->firstWithId<Document>(id);
    documents[3]->setContent(filler(3, 7)); // held, unsaved: the batch leaves it alone
    {
        const ModelContext::ContentBatch batch(context.get(), documents);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(documents[i]->content(), std::optional<QByteArray>(filler(i, 100)));
        QCOMPARE(documents[3]->content(), std::optional<QByteArray>(filler(3, 7)));
        QCOMPARE(documents[4]->content(), std::nullopt);
        // Nothing read for the batch went into the cache.
        QCOMPARE(context->textCacheBytes(), 0);

        documents[0]->setContent(filler(0, 9));
        QCOMPARE(documents[0]->content(), std::optional<QByteArray>(filler(0, 9)));
        QVERIFY(context->save());
        // The batch read filler(0, 100) for this document; neither the change nor the save may
        // bring that older value back.
        QCOMPARE(documents[0]->content(), std::optional<QByteArray>(filler(0, 9)));
        QCOMPARE(documents[3]->content(), std::optional<QByteArray>(filler(3, 7)));
        // Removing a document while the batch is open must not lose its content, though nothing
        // but the batch has read it.
        context->remove(documents[1]);
        QCOMPARE(documents[1]->content(), std::optional<QByteArray>(filler(1, 100)));
        QVERIFY(context->save());
    }
    // With the batch over, this content is fetched from the store as usual.
    QCOMPARE(documents[2]->content(), std::optional<QByteArray>(filler(2, 100)));
    QCOMPARE(documents[2]->plainText(), QStringLiteral("text 2"));
    QCOMPARE(storedDocumentText(storePath(), ids[0]), stored(filler(0, 9), QStringLiteral("text 0"), {}));
}

QTEST_GUILESS_MAIN(LazyContentTest)
#include "tst_lazycontent.moc"
