// Document list model: new lists become the fewest row signals (moves, runs of removals and
// insertions, one reset for scattered changes), changed documents and selections signal only their
// rows, and the roles carry what a row shows; everything under QAbstractItemModelTester.
#include "documentlistfixture.h"

#include <documentlist/documentlistmodel.h>
#include <documentlist/documentrowdelegate.h>

#include <QAbstractItemModelTester>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace doclisttest;
using namespace Qt::StringLiterals;
using documentlist::DocumentListModel;
using documentlist::DocumentRowDelegate;
using model::Document;

using Ranges = QList<QPair<int, int>>;

namespace {

// The documents for letters, in the order of the text ("acb" is a, c, b).
QList<Document *> pick(const QList<Document *> &pool, const QString &letters)
{
    // A letter's distance from a is its place in the pool, so acb picks 0, 2, 1. Letters outside
    // the pool are not allowed, as at() does not accept an index out of range.
    QList<Document *> documents;
    for (const QChar letter : letters)
        documents.append(pool.at(letter.unicode() - u'a'));
    return documents;
}

// Counts each kind of signal a model sends.
struct SignalCounts
{
    // Counting starts when this is built, so the tests make it after the first list is set and see
    // the signals of the second step alone.
    explicit SignalCounts(const DocumentListModel *model)
        : removed(model, &QAbstractItemModel::rowsRemoved), inserted(model, &QAbstractItemModel::rowsInserted),
          moved(model, &QAbstractItemModel::rowsMoved), layouts(model, &QAbstractItemModel::layoutChanged),
          resets(model, &QAbstractItemModel::modelReset), changed(model, &QAbstractItemModel::dataChanged)
    {
    }
    QSignalSpy removed;
    QSignalSpy inserted;
    QSignalSpy moved;
    QSignalSpy layouts;
    QSignalSpy resets;
    QSignalSpy changed;
};

} // namespace

// Each test gets a new environment, model and pool of 26 documents from init. The tests set a
// first list, start counting signals, make one change, and then compare both the signals and the
// resulting rows, so neither a right list with wasteful signals nor the reverse can pass.
class TestDocumentListModel final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setDocuments_signalsWhatChanged_data();
    void setDocuments_signalsWhatChanged();
    void setDocuments_manyScatteredChanges_areOneReset();
    void setDocuments_manyMoves_areOneLayoutChange();
    void documentsChanged_signalsOnlyTheirRows_data();
    void documentsChanged_signalsOnlyTheirRows();
    void setSelectedIds_signalsRowsWhoseMarkChanged();
    void roles_showTheDocument();
    void roles_sharedMarkFollowsTheSignedInUser_data();
    void roles_sharedMarkFollowsTheSignedInUser();
    void sharedMark_saysSharedWithYouOnHover();
    void roles_trashLine();
    void cachedHeights_keptUntilSizeMayChange();
    void rowOf_editedRowAfterAMove_readsNoOtherRows_data();
    void rowOf_editedRowAfterAMove_readsNoOtherRows();

private:
    std::unique_ptr<Environment> m_env;
    std::unique_ptr<DocumentListModel> m_model;
    // Watches the model throughout a test and checks its signals and indexes against the rules for
    // item models.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QList<Document *> m_pool; // a .. z
};

void TestDocumentListModel::init()
{
    m_env = std::make_unique<Environment>();
    m_pool.clear();
    // Document a is the newest and each later letter is a minute older, down to z at 25 minutes.
    for (int i = 0; i < 26; ++i)
        m_pool.append(m_env->document(QString(QChar(u'a' + i)), i * 60));
    m_model = std::make_unique<DocumentListModel>();
    // In this mode a broken model rule fails the running test instead of only being logged.
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDocumentListModel::cleanup()
{
    // Taken apart from the outside in: the tester looks at the model, and the model points to
    // documents of the environment.
    m_tester.reset();
    m_model.reset();
    m_env.reset();
}

void TestDocumentListModel::setDocuments_signalsWhatChanged_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // These columns count signals, not rows: a run of neighbours that leaves together is one.
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("resets");
    QTest::newRow("same list: nothing") << "abcde" << "abcde" << 0 << 0 << 0 << 0;
    QTest::newRow("first list: one reset") << "" << "abc" << 0 << 0 << 0 << 1;
    QTest::newRow("emptied: one reset") << "abc" << "" << 0 << 0 << 0 << 1;
    QTest::newRow("one removed") << "abcde" << "abde" << 1 << 0 << 0 << 0;
    QTest::newRow("a run removed at once") << "abcdef" << "aef" << 1 << 0 << 0 << 0;
    // Here a, c and e leave, and since a kept row stands between them they cannot share a signal:
    // three in all.
    QTest::newRow("two runs removed") << "abcdef" << "bdf" << 3 << 0 << 0 << 0;
    QTest::newRow("one added on top") << "abc" << "zabc" << 0 << 1 << 0 << 0;
    QTest::newRow("a run added in the middle") << "abc" << "abxyzc" << 0 << 1 << 0 << 0;
    QTest::newRow("one edited to the top") << "abcde" << "dabce" << 0 << 0 << 1 << 0;
    QTest::newRow("top one to the bottom") << "abcde" << "bcdea" << 0 << 0 << 1 << 0;
    // Two moves are enough: e up behind a gives aebcd, then b to the end gives aecdb. The rows a,
    // c and d never move.
    QTest::newRow("two swapped") << "abcde" << "aecdb" << 0 << 0 << 2 << 0;
    // One row can stay where it is and the other three go around it: dabc, dcab, dcba.
    QTest::newRow("reversed") << "abcd" << "dcba" << 0 << 0 << 3 << 0;
    // All three kinds at once: c and e leave as two runs, f moves above a, b and d, and x is
    // inserted on top.
    QTest::newRow("removed, moved and added") << "abcdef" << "xfabd" << 2 << 1 << 1 << 0;
}

void TestDocumentListModel::setDocuments_signalsWhatChanged()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    QFETCH(int, moved);
    QFETCH(int, resets);

    m_model->setDocuments(pick(m_pool, before));
    const SignalCounts counts(m_model.get());
    m_model->setDocuments(pick(m_pool, after));

    QCOMPARE(m_model->documents(), pick(m_pool, after));
    QCOMPARE(counts.removed.count(), removed);
    QCOMPARE(counts.inserted.count(), inserted);
    QCOMPARE(counts.moved.count(), moved);
    QCOMPARE(counts.resets.count(), resets);
    // Short reorders must go out as row moves; the single layout change is for long ones.
    QCOMPARE(counts.layouts.count(), 0);
    // Asks for each row both ways, which would catch a lookup from document to row that was not
    // brought up to date with the change.
    for (int row = 0; row < after.size(); ++row)
        QCOMPARE(m_model->rowOf(m_model->documentAt(row)), row);
}

void TestDocumentListModel::setDocuments_manyScatteredChanges_areOneReset()
{
    // Four hundred separate runs (a hundred still leave row by row).
    QList<Document *> many;
    for (int i = 0; i < 800; ++i)
        many.append(m_env->document(QStringLiteral("n%1").arg(i), i));
    m_model->setDocuments(many);
    QList<Document *> everyOther;
    // Keeps the even rows, so no two of the 400 removed ones are neighbours and no removal can be
    // merged with another.
    for (int i = 0; i < many.size(); i += 2)
        everyOther.append(many.at(i));
    const SignalCounts counts(m_model.get());
    m_model->setDocuments(everyOther);
    QCOMPARE(m_model->documents(), everyOther);
    QCOMPARE(counts.resets.count(), 1);
    QCOMPARE(counts.removed.count(), 0);
}

void TestDocumentListModel::setDocuments_manyMoves_areOneLayoutChange()
{
    QList<Document *> many;
    for (int i = 0; i < 400; ++i)
        many.append(m_env->document(QStringLiteral("n%1").arg(i), i));
    m_model->setDocuments(many);
    // Points at row 10 before the change. Reversing 400 rows takes row r to 399 - r, so the index
    // has to end at 389.
    const QPersistentModelIndex tenth(m_model->index(10));
    QList<Document *> reversed(many.crbegin(), many.crend());
    const SignalCounts counts(m_model.get());
    // Row by row this would take 399 moves, as one row at most can stay in place; the model has to
    // fold them into one layout change.
    m_model->setDocuments(reversed);
    QCOMPARE(m_model->documents(), reversed);
    QCOMPARE(counts.layouts.count(), 1);
    QCOMPARE(counts.moved.count(), 0);
    // Persistent indexes follow their documents.
    QCOMPARE(tenth.row(), 389);
}

void TestDocumentListModel::documentsChanged_signalsOnlyTheirRows_data()
{
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("sizeMayChange");
    QTest::addColumn<Ranges>("ranges");
    QTest::newRow("one row") << "c" << false << Ranges{{2, 2}};
    // The documents are handed over as d, c, yet the expected range runs from row 2 to 3: rows are
    // sorted and joined before the signal goes out.
    QTest::newRow("neighbours in one range") << "dc" << true << Ranges{{2, 3}};
    QTest::newRow("apart in two ranges") << "ae" << false << Ranges{{0, 0}, {4, 4}};
    QTest::newRow("a document not listed is skipped") << "z" << false << Ranges{};
}

void TestDocumentListModel::documentsChanged_signalsOnlyTheirRows()
{
    QFETCH(QString, changed);
    QFETCH(bool, sizeMayChange);
    QFETCH(Ranges, ranges);
    m_model->setDocuments(pick(m_pool, QStringLiteral("abcde")));
    const SignalCounts counts(m_model.get());
    m_model->documentsChanged(pick(m_pool, changed), sizeMayChange);

    QCOMPARE(counts.changed.count(), ranges.size());
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // The signal carries the first index, the last index and the list of changed roles.
        const QList<QVariant> arguments = counts.changed.at(i);
        QCOMPARE(arguments.at(0).toModelIndex().row(), ranges.at(i).first);
        QCOMPARE(arguments.at(1).toModelIndex().row(), ranges.at(i).second);
        // The size role may be named only when the height can have changed. An empty role list,
        // which in Qt means all roles, would not pass the rows that expect it.
        QCOMPARE(arguments.at(2).value<QList<int>>().contains(Qt::SizeHintRole), sizeMayChange);
    }
    QCOMPARE(counts.moved.count() + counts.inserted.count() + counts.removed.count() + counts.resets.count(), 0);
}

void TestDocumentListModel::setSelectedIds_signalsRowsWhoseMarkChanged()
{
    m_model->setDocuments(pick(m_pool, QStringLiteral("abcde")));
    m_model->setSelectedIds({m_pool.at(1)->id(), m_pool.at(3)->id()});
    const SignalCounts counts(m_model.get());
    // b stays, d leaves, e joins; an id of no listed document changes no row.
    m_model->setSelectedIds({m_pool.at(1)->id(), m_pool.at(4)->id(), QUuid::createUuid()});

    // Rows 3 and 4, for d and e, are neighbours and so share one signal; b was selected before and
    // after and is left out of it.
    QCOMPARE(counts.changed.count(), 1);
    QCOMPARE(counts.changed.first().at(0).toModelIndex().row(), 3);
    QCOMPARE(counts.changed.first().at(1).toModelIndex().row(), 4);
    // Nothing but the mark is named, so a view has no cause to measure or reread the rest of the
    // row.
    QCOMPARE(counts.changed.first().at(2).value<QList<int>>(), QList<int>{DocumentListModel::IsSelectedRole});
    QList<bool> selected;
    for (int row = 0; row < 5; ++row)
        selected.append(m_model->index(row).data(DocumentListModel::IsSelectedRole).toBool());
    QCOMPARE(selected, QList<bool>({false, true, false, false, true}));
}

void TestDocumentListModel::roles_showTheDocument()
{
    Document *document = m_pool.at(0);
    // With no title the first line of the text takes its place, and the preview starts at the
    // second line with line breaks turned into spaces.
    document->setTitle(QString());
    document->setPlainText(QStringLiteral("First line\nSecond line\nThird"));
    document->setTags({QStringLiteral("x"), QStringLiteral("y")});
    document->setIsPinned(true);
    document->setIsFavorite(true);
    document->setUpdatedAt(kNow.addSecs(-300));
    m_model->setDocuments({document});
    const QModelIndex index = m_model->index(0);

    QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("First line"));
    QCOMPARE(index.data(DocumentListModel::DocumentRole).value<tolvu::model::ModelObject *>(), document);
    QCOMPARE(index.data(DocumentListModel::DocumentIdRole).toUuid(), document->id());
    QCOMPARE(index.data(DocumentListModel::PreviewRole).toString(), QStringLiteral("Second line Third"));
    // Compared with the document's own wording, so a change to how dates are phrased does not
    // break this test.
    QCOMPARE(index.data(DocumentListModel::DateTextRole).toString(), document->relativeDateText());
    QCOMPARE(index.data(DocumentListModel::TagsRole).toStringList(), QStringList({u"x"_s, u"y"_s}));
    QVERIFY(index.data(DocumentListModel::IsPinnedRole).toBool());
    QVERIFY(index.data(DocumentListModel::IsFavoriteRole).toBool());
    QVERIFY(!index.data(DocumentListModel::IsSelectedRole).toBool());

    // A document deleted for good is never read again.
    m_env->context->remove(document);
    // The list is not set again after the removal, so the same index is still asked; it has to
    // answer with nothing rather than reach for the deleted object.
    QVERIFY(!index.data(Qt::DisplayRole).isValid());
    QCOMPARE(index.data(DocumentListModel::DocumentRole).value<tolvu::model::ModelObject *>(), nullptr);
}

void TestDocumentListModel::roles_sharedMarkFollowsTheSignedInUser_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("ownerType");
    QTest::addColumn<bool>("shared");
    // The mark needs a signed-in user and a different owner of the type user. Empty text in these
    // rows stands for no user or no owner.
    QTest::newRow("another user's document") << "me" << "other" << "user" << true;
    QTest::newRow("own document") << "me" << "me" << "user" << false;
    QTest::newRow("no owner") << "me" << "" << "user" << false;
    QTest::newRow("team document") << "me" << "team" << "organization" << false;
    QTest::newRow("nobody signed in") << "" << "other" << "user" << false;
}

void TestDocumentListModel::roles_sharedMarkFollowsTheSignedInUser()
{
    QFETCH(QString, user);
    QFETCH(QString, owner);
    QFETCH(QString, ownerType);
    QFETCH(bool, shared);
    FakeAuth auth;
    if (!user.isEmpty())
        auth.userId = user;
    Document *document = m_pool.at(0);
    document->setOwnerId(owner.isEmpty() ? std::nullopt : std::optional<QString>(owner));
    document->setOwnerType(ownerType);
    m_model->setDocuments({document});
    // Before an auth manager is set there is no user to compare with, so no row counts as shared.
    QVERIFY(!m_model->index(0).data(DocumentListModel::IsSharedWithCurrentUserRole).toBool());

    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->setAuthManager(&auth);
    // Setting the manager signals the row once in all five cases, also where the mark stays off.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->index(0).data(DocumentListModel::IsSharedWithCurrentUserRole).toBool(), shared);
}

void TestDocumentListModel::sharedMark_saysSharedWithYouOnHover()
{
    FakeAuth auth;
    auth.userId = QStringLiteral("me");
    Document *theirs = m_pool.at(0);
    theirs->setOwnerId(QStringLiteral("other"));
    Document *mine = m_pool.at(1);
    mine->setOwnerId(QStringLiteral("me"));
    m_model->setAuthManager(&auth);
    m_model->setDocuments({theirs, mine});
    QListView view;
    view.setModel(m_model.get());
    auto *delegate = new DocumentRowDelegate(DocumentRowDelegate::Style::AccentCard, m_model.get(), &view);
    view.setItemDelegate(delegate);
    view.resize(320, 400);
    view.show();
    // Row rectangles and tool tips depend on a window that is really on screen, so the test waits
    // for it.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Every point of the row's first lines: only the shared mark of the shared row answers.
    const auto helpedPoints = [&](int row) {
        const QModelIndex index = m_model->index(row);
        // Filled in by hand because the delegate is called directly, without the view preparing
        // the rectangle and font.
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.rect = view.visualRect(index);
        option.font = view.font();
        int answered = 0;
        // Probes every second pixel of the row's top 40, so the test need not know where the mark
        // is drawn, only that it is at least two pixels wide and high.
        for (int y = option.rect.top(); y < option.rect.top() + 40; y += 2) {
            for (int x = option.rect.left(); x < option.rect.right(); x += 2) {
                QHelpEvent event(QEvent::ToolTip, QPoint(x, y), view.viewport()->mapToGlobal(QPoint(x, y)));
                // A point counts only when the delegate took the event and the text is the mark's
                // own, so tips from other parts of the row are not mixed in.
                if (delegate->helpEvent(&event, &view, option, index) && QToolTip::text() == u"Shared with you")
                    ++answered;
                QToolTip::hideText();
            }
        }
        return answered;
    };
    // Any number above zero will do, as the count changes with the size of the mark and the font.
    QVERIFY(helpedPoints(0) > 0);
    QCOMPARE(helpedPoints(1), 0);
}

void TestDocumentListModel::roles_trashLine()
{
    Document *dated = m_pool.at(0);
    dated->setIsTrashed(true);
    dated->setTrashedAt(kNow.addSecs(-3 * kDay));
    Document *undated = m_pool.at(1);
    undated->setIsTrashed(true);
    m_model->setDocuments({dated, undated, m_pool.at(2)});

    QCOMPARE(m_model->index(0).data(DocumentListModel::DeletedTextRole).toString(),
             QStringLiteral("Deleted 3 days ago"));
    // Three of thirty days are gone, which leaves 27.
    QCOMPARE(m_model->index(0).data(DocumentListModel::DaysLeftRole).toInt(), 27);
    // A trashed document without a date has nothing to count from, so both roles are invalid
    // rather than zero; a document outside the trash has no days left either.
    QVERIFY(!m_model->index(1).data(DocumentListModel::DeletedTextRole).isValid());
    QVERIFY(!m_model->index(1).data(DocumentListModel::DaysLeftRole).isValid());
    QVERIFY(!m_model->index(2).data(DocumentListModel::DaysLeftRole).isValid());
}

void TestDocumentListModel::cachedHeights_keptUntilSizeMayChange()
{
    m_model->setDocuments(pick(m_pool, QStringLiteral("abc")));
    // The heights 50, 51 and 52 differ, so a height left behind on the wrong row shows up after
    // the reorder.
    for (int row = 0; row < 3; ++row)
        m_model->setCachedHeight(row, 50 + row);
    m_model->setDocuments(pick(m_pool, QStringLiteral("cab")));
    // Heights travel with their rows.
    QCOMPARE(m_model->cachedHeight(0), 52);
    QCOMPARE(m_model->cachedHeight(1), 50);
    m_model->documentsChanged({m_pool.at(0)}, false);
    QCOMPARE(m_model->cachedHeight(1), 50);
    m_model->documentsChanged({m_pool.at(0)}, true);
    // Minus one means no height is known and the row has to be measured again. Only the changed
    // document loses its height; b keeps 51 until all are dropped below.
    QCOMPARE(m_model->cachedHeight(1), -1);
    QCOMPARE(m_model->cachedHeight(2), 51);
    m_model->invalidateHeights();
    QCOMPARE(m_model->cachedHeight(2), -1);
}

void TestDocumentListModel::rowOf_editedRowAfterAMove_readsNoOtherRows_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("opened near the top, edited to the top") << 2 << 0;
    QTest::newRow("a few rows down") << 3 << 9;
    // The long way covers 1,500 rows, so a cost that grows with the distance moved would show
    // here.
    QTest::newRow("from far down to the top") << 1500 << 0;
}

void TestDocumentListModel::rowOf_editedRowAfterAMove_readsNoOtherRows()
{
    // Each key typed into a document asks for its row: in a long list that must not index every row.
    QFETCH(int, from);
    QFETCH(int, to);
    QList<Document *> many;
    for (int i = 0; i < 2000; ++i)
        many.append(m_env->document(QStringLiteral("n%1").arg(i), i));
    m_model->setDocuments(many);
    QCOMPARE(m_model->rowOf(many.at(1999)), 1999);
    // Looks up 64 rows from the end, so whatever index the model builds for such requests exists
    // before the count is read and is not charged to the edited row.
    for (int i = 0; i < 64; ++i)
        QCOMPARE(m_model->rowOf(many.at(1999 - i)), 1999 - i);
    const int builds = m_model->rowIndexBuildCount();

    Document *edited = many.at(from);
    m_model->moveRow(from, to);
    // The same move on the plain list gives the expected order, and shows that the second argument
    // is the row where the document ends up.
    many.move(from, to);
    QCOMPARE(m_model->documents(), many);
    for (int key = 0; key < 200; ++key)
        QCOMPARE(m_model->rowOf(edited), to);
    // Two hundred lookups of the moved document must not have caused a single rebuild. The check
    // stands before the loop over all rows, which is free to build an index again.
    QCOMPARE(m_model->rowIndexBuildCount(), builds);
    // Every row is still found where it is.
    for (int row = 0; row < many.size(); ++row)
        QCOMPARE(m_model->rowOf(many.at(row)), row);
}

// Needs the full application object, since one test shows a list view and tool tips.
QTEST_MAIN(TestDocumentListModel)
#include "tst_documentlistmodel.moc"
