// Open task cards per document: filled by the reconciler's index pass, forgotten on a content write,
// parsed again only for the written document.
#include "reconcilefakes.h"

#include <core/log.h>
#include <lifecycle/opentaskcounts.h>
#include <lifecycle/taskreconciler.h>

#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace reconcilefakes;
using lifecycle::OpenTaskCounts;
using model::Document;

// Each test builds its own Store and checks a count in two ways: isKnown() tells whether a number
// is kept, and count() answers with the kept number or reads the content. The order matters,
// because count() on a document of the context keeps what it has just read, so isKnown() has to be
// asked first.
class OpenTaskCountsTest final : public QObject
{
    Q_OBJECT

private slots:
    void indexPass_keepsEveryReadDocumentsCount();
    void contentWrite_forgetsOnlyThatDocument_data();
    void contentWrite_forgetsOnlyThatDocument();
    void documentOutsideTheContext_isReadEachTime();
    void anotherContext_startsAfresh();
    void expectedCount_endsWithTheReconcile_data();
    void expectedCount_endsWithTheReconcile();
};

void OpenTaskCountsTest::indexPass_keepsEveryReadDocumentsCount()
{
    Store store;
    // Cards a and c are open and b is done, so the pass has to arrive at 2 and not at the 3 cards
    // present.
    Document *two = store.addDocument(QStringLiteral("Two"), content({{newId(), QStringLiteral("a"), QString(), false},
                                                                      {newId(), QStringLiteral("b"), QString(), true},
                                                                      {newId(), QStringLiteral("c"), QString(), false}}));
    Document *unreadable = store.addDocument(QStringLiteral("Not JSON"), QByteArray("{"));
    Document *blank = store.addDocument(QStringLiteral("Blank"), std::nullopt);
    QVERIFY(store.context.save());
    core::LogCapture quiet;
    lifecycle::TaskReconciler reconciler;
    reconciler.setTaskStore(&store.taskStore);
    reconciler.setModelContext(&store.context);
    OpenTaskCounts *counts = reconciler.openTaskCounts();
    // The counts belong to the reconciler and get their context through its setModelContext(); the
    // test sets none on them directly.
    QCOMPARE(counts->modelContext(), &store.context);
    // Attaching a context reads nothing yet, so what is known further down comes from the index
    // pass.
    QVERIFY(!counts->isKnown(two));

    reconciler.indexAllDocuments();
    QVERIFY(counts->isKnown(two));
    QCOMPARE(counts->count(two), 2);
    // A document that cannot be parsed is still recorded, with 0, so asking for its count again
    // does not need another failed parse.
    QVERIFY(counts->isKnown(unreadable));
    QCOMPARE(counts->count(unreadable), 0);
    // Nothing to read: no count is needed to answer.
    QCOMPARE(counts->count(blank), 0);
}

void OpenTaskCountsTest::contentWrite_forgetsOnlyThatDocument_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("content") << int(Document::ContentColumn) << true;
    QTest::newRow("title") << int(Document::TitleColumn) << false;
    QTest::newRow("plain text") << int(Document::PlainTextColumn) << false;
}

void OpenTaskCountsTest::contentWrite_forgetsOnlyThatDocument()
{
    QFETCH(int, column);
    QFETCH(bool, forgotten);
    Store store;
    // Both documents hold one open card, so the 9 and 4 recorded below cannot come from reading:
    // seeing them again proves that the kept number was used.
    const QByteArray oneOpen = content({{newId(), QStringLiteral("a"), QString(), false}});
    Document *written = store.addDocument(QStringLiteral("Written"), oneOpen);
    Document *other = store.addDocument(QStringLiteral("Other"), oneOpen);
    OpenTaskCounts counts;
    counts.setModelContext(&store.context);
    // Kept counts are answered without reading the content.
    counts.record(written, 9);
    counts.record(other, 4);
    QCOMPARE(counts.count(written), 9);

    // The new content has two open cards. That differs from the old content's 1 and from the
    // recorded 9, so a 2 can come from nothing but a fresh read.
    if (column == Document::ContentColumn)
        written->setContent(content({{newId(), QStringLiteral("x"), QString(), false},
                                     {newId(), QStringLiteral("y"), QString(), false}}));
    else if (column == Document::TitleColumn)
        written->setTitle(QStringLiteral("Renamed"));
    else
        written->setPlainText(QStringLiteral("text"));
    QCOMPARE(counts.isKnown(written), !forgotten);
    QCOMPARE(counts.count(written), forgotten ? 2 : 9);
    // After the content write this holds because count() just above kept its result; in the other
    // two rows the record was there all along.
    QVERIFY(counts.isKnown(written));
    QCOMPARE(counts.count(other), 4);
}

void OpenTaskCountsTest::documentOutsideTheContext_isReadEachTime()
{
    Store store;
    OpenTaskCounts counts;
    counts.setModelContext(&store.context);
    Document detached(QStringLiteral("Loose"), QString(), content({{newId(), QStringLiteral("a"), QString(), false}}),
                      QString(), nullptr);
    // Recording for a document that is not in the context has no effect: the next check finds
    // nothing kept, and the count is the 1 card read from the content, not 7.
    counts.record(&detached, 7);
    QVERIFY(!counts.isKnown(&detached));
    QCOMPARE(counts.count(&detached), 1);
    // Had the previous count() kept its 1, this write would go unnoticed and the answer would
    // still be 1.
    detached.setContent(content({}));
    QCOMPARE(counts.count(&detached), 0);
}

void OpenTaskCountsTest::anotherContext_startsAfresh()
{
    Store first;
    Store second;
    Document *document = first.addDocument(QStringLiteral("A"), content({{newId(), QStringLiteral("a"), QString(), false}}));
    OpenTaskCounts counts;
    counts.setModelContext(&first.context);
    counts.record(document, 5);
    // Changing the context drops the counts, and going back to the first one does not bring them
    // back: the final count is the 1 card in the content, not the recorded 5.
    counts.setModelContext(&second.context);
    QVERIFY(!counts.isKnown(document));
    counts.setModelContext(&first.context);
    QVERIFY(!counts.isKnown(document));
    QCOMPARE(counts.count(document), 1);
}

void OpenTaskCountsTest::expectedCount_endsWithTheReconcile_data()
{
    QTest::addColumn<QByteArray>("written");
    // An open count of -1 stands for a reconciler without a task store, whose reconcile ends
    // without recording a number.
    QTest::addColumn<int>("open");
    QTest::newRow("read") << content({{newId(), QStringLiteral("x"), QString(), false},
                                      {newId(), QStringLiteral("y"), QString(), false},
                                      {newId(), QStringLiteral("z"), QString(), true}})
                          << 2;
    QTest::newRow("unreadable") << QByteArray("{") << 0;
    QTest::newRow("not configured") << content({{newId(), QStringLiteral("x"), QString(), false}}) << -1;
}

// A scheduled reconcile is awaited for the document's count: it ends with the count recorded, or with
// none when the reconcile could not read it, and each time with countRecorded.
void OpenTaskCountsTest::expectedCount_endsWithTheReconcile()
{
    QFETCH(QByteArray, written);
    QFETCH(int, open);
    Time time;
    Store store;
    Document *document = store.addDocument(QStringLiteral("Typed"), content({{newId(), QStringLiteral("a"), QString(), false}}));
    QVERIFY(store.context.save());
    core::LogCapture quiet;
    lifecycle::TaskReconciler reconciler;
    // The task store is left out for the -1 row. Counting by reading works without it, as the
    // count of 1 below shows in all three rows.
    if (open >= 0)
        reconciler.setTaskStore(&store.taskStore);
    reconciler.setModelContext(&store.context);
    OpenTaskCounts *counts = reconciler.openTaskCounts();
    // This read makes the count known, so that the content write below has something to forget.
    QCOMPARE(counts->count(document), 1);
    // The spy keeps the signal's argument as a QVariant, which needs the pointer type registered
    // with the meta-object system.
    qRegisterMetaType<const Document *>();
    QSignalSpy recorded(counts, &OpenTaskCounts::countRecorded);

    document->setContent(written);
    reconciler.scheduleReconcile(document);
    QVERIFY(counts->isExpected(document));
    QVERIFY(!counts->isKnown(document));
    time.advance(300);
    reconciler.scheduleReconcile(document); // written again: the same wait, put off
    // If the second call had not restarted the wait, the first one would have run out by now,
    // since 300 + delay - 1 ms have passed since it began. The 300 ms must stay shorter than the
    // delay, or the first wait would end before the second call.
    time.advance(lifecycle::TaskReconciler::debounceDelayMs - 1);
    QCOMPARE(recorded.count(), 0);
    QVERIFY(counts->isExpected(document));

    time.advance(1);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorded.first().at(0).value<const Document *>(), document);
    QVERIFY(!counts->isExpected(document));
    // Asked before count(), which would itself read the document and make it known. In the row
    // without a task store count() then reads 1 from the written content.
    QCOMPARE(counts->isKnown(document), open >= 0);
    QCOMPARE(counts->count(document), open >= 0 ? open : 1);
}

QTEST_GUILESS_MAIN(OpenTaskCountsTest)
#include "tst_opentaskcounts.moc"
