// The crash supervisor's ledger and folder check on hand-made folders: a row whose creation was stored
// but not announced before a kill, then touched by a step the next kill interrupts, is no loss; a row
// acknowledged as deleted that is back still is.
#include "crashledger.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::reliability;

namespace {

const QString kParent = u"00000000-0000-4000-8000-000000000001"_s;
const QString kWorkspace = u"00000000-0000-4000-8000-000000000002"_s;
const QString kDocument = u"00000000-0000-4000-8000-000000000003"_s;

// A store with the workspace kWorkspace under kParent and the document kDocument ("v0") in no workspace.
bool writeStore(const QString &path)
{
    model::ModelContext context;
    if (!context.open(path))
        return false;
    auto *parent = new model::Workspace(u"space"_s, u"folder"_s, u"blue"_s, nullptr);
    parent->setId(QUuid::fromString(kParent));
    context.insert(parent);
    auto *workspace = new model::Workspace(u"space"_s, u"folder"_s, u"blue"_s, parent);
    workspace->setId(QUuid::fromString(kWorkspace));
    context.insert(workspace);
    auto *document = new model::Document(u"v0"_s, QString(), std::nullopt, u"v0"_s, nullptr);
    document->setId(QUuid::fromString(kDocument));
    context.insert(document);
    return context.save().ok();
}

} // namespace

class CrashLedgerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the driver's lines before the first kill and before the second, and what the second
    // check reports. The store is the same at both checks: the second run's step never saved.
    void check_afterTwoKills_data()
    {
        QTest::addColumn<QString>("firstRun");
        QTest::addColumn<QString>("secondRun");
        QTest::addColumn<QString>("problem");
        const QString parentAcked = u"I w "_s + kParent + u" p-\nA\n"_s;
        QTest::newRow("workspace stored unannounced, its delete under way")
            << parentAcked << u"I w "_s + kWorkspace + u" x\n"_s << QString();
        QTest::newRow("document stored unannounced, an edit under way")
            << parentAcked << u"I d "_s + kDocument + u" v1 t0 w-\n"_s << QString();
        QTest::newRow("workspace acknowledged deleted, back")
            << parentAcked + u"I w "_s + kWorkspace + u" p"_s + kParent + u"\nA\n"_s
            << u"I w "_s + kWorkspace + u" x\nA\n"_s
            << u"w "_s + kWorkspace + u" is \"p"_s + kParent + u"\", acknowledged \"x\""_s;
    }

    void check_afterTwoKills()
    {
        QFETCH(QString, firstRun);
        QFETCH(QString, secondRun);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeStore(dir.filePath(u"store.sqlite"_s)));
        CrashLedger ledger;
        CrashChecker checker(dir.path());

        ledger.take(firstRun.toUtf8());
        QCOMPARE(checker.check(ledger), QStringList());
        ledger.take(secondRun.toUtf8());
        QCOMPARE(checker.check(ledger), problem.isEmpty() ? QStringList() : QStringList{problem});
    }
};

QTEST_GUILESS_MAIN(CrashLedgerTest)
#include "tst_crashledger.moc"
