// The custom dictionary: its file format, adding and removing words, the system learned-words list.
#include <editor/customdictionarymanager.h>

#include <core/log.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCustomDictionary final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Tolvu/custom-dictionary.txt"));
    }

    void splitWords_followsLineRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("crlf, blank line, blanks")
            << QStringLiteral("Tolvu\r\n\r\n  hygge \r\n") << QStringList{u"Tolvu"_s, u"hygge"_s};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("one word, no line feed") << QStringLiteral("solo") << QStringList{u"solo"_s};
        QTest::newRow("unicode line breaks") << QStringLiteral("a\u2028b\u2029c\u0085d\x0B"
                                                               "e\x0C"
                                                               "f")
                                             << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
        QTest::newRow("tabs trimmed, inner blank kept")
            << QStringLiteral("\tNew York\t\n") << QStringList{u"New York"_s};
        QTest::newRow("duplicates kept in order")
            << QStringLiteral("b\na\nb") << QStringList{u"b"_s, u"a"_s, u"b"_s};
    }

    void splitWords_followsLineRule()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(CustomDictionaryManager::splitWords(text), words);
    }

    void load_readsFileOnceAndLogs()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        writeFile(m_path, "Tolvu\r\n\r\n  hygge \r\n");
        core::LogCapture log;
        CustomDictionaryManager dictionary(m_path);
        QCOMPARE(dictionary.customWordCount(), 2);
        QCOMPARE(dictionary.appWords(), (QStringList{u"Tolvu"_s, u"hygge"_s}));
        QVERIFY(dictionary.isLoaded());
        QCOMPARE(log.lines(),
                 (QStringList{u"ℹ️ No system dictionary found (no words learned via macOS spell check)"_s,
                              u"📖 Loaded 2 app dictionary words"_s}));
        writeFile(m_path, "changed");
        QCOMPARE(dictionary.customWordCount(), 2); // read once per process
    }

    void load_missingFileIsEmptyWithoutLog()
    {
        core::LogCapture log;
        CustomDictionaryManager dictionary(m_path);
        QCOMPARE(dictionary.customWordCount(), 0);
        QCOMPARE(dictionary.systemWordCount(), 0);
        QCOMPARE(
            log.lines(),
            QStringList{u"ℹ️ No system dictionary found (no words learned via macOS spell check)"_s});
    }

    void load_unreadableFileIsEmptyAndLogged()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        writeFile(m_path, QByteArray("ok\n\xff\xfe broken"));
        core::LogCapture log;
        CustomDictionaryManager dictionary(m_path);
        QCOMPARE(dictionary.customWordCount(), 0);
        QVERIFY(log.containsPrefix(QStringLiteral("⚠️ Could not read app dictionary: ")));
    }

    void systemDictionary_firstReadableCandidateWins()
    {
        const QString broken = m_dir->filePath(QStringLiteral("broken"));
        const QString good = m_dir->filePath(QStringLiteral("LocalDictionary"));
        writeFile(broken, QByteArray("\xff"));
        writeFile(good, "learned\nTolvu\n");
        core::LogCapture log;
        CustomDictionaryManager dictionary(
            m_path, {m_dir->filePath(QStringLiteral("absent")), broken, good});
        QCOMPARE(dictionary.systemWordCount(), 2);
        QVERIFY(log.containsPrefix(QStringLiteral("⚠️ Could not read system dictionary at ") + broken +
                                   QStringLiteral(": ")));
        QVERIFY(log.contains(QStringLiteral("📖 Loaded 2 system dictionary words from LocalDictionary")));

        // Union without duplicates; a word only in the system list can still be added.
        dictionary.addWord(QStringLiteral("Tolvu"));
        dictionary.addWord(QStringLiteral("fjord"));
        QStringList all = dictionary.allWords();
        all.sort();
        QCOMPARE(all, (QStringList{u"Tolvu"_s, u"fjord"_s, u"learned"_s}));
        QCOMPARE(dictionary.appWords(), (QStringList{u"Tolvu"_s, u"fjord"_s}));
    }

    void addWord_trimsAndComparesExactly()
    {
        CustomDictionaryManager dictionary(m_path);
        QSignalSpy changed(&dictionary, &CustomDictionaryManager::appWordsChanged);
        core::LogCapture log;
        dictionary.addWord(QStringLiteral("  Hygge \n"));
        QCOMPARE(readFile(m_path), QByteArray("Hygge"));
        dictionary.addWord(QStringLiteral("hygge"));
        QCOMPARE(readFile(m_path), QByteArray("Hygge\nhygge"));
        QVERIFY(log.contains(QStringLiteral("📖 Added 'Hygge' to custom dictionary (1 words)")));
        QVERIFY(log.contains(QStringLiteral("📖 Added 'hygge' to custom dictionary (2 words)")));

        // Already present (also as a canonically equivalent text): no change, no write, no log.
        QFile::remove(m_path);
        log.clear();
        const int before = int(changed.count());
        dictionary.addWord(QStringLiteral("Hygge"));
        dictionary.addWord(QStringLiteral("   "));
        QCOMPARE(changed.count(), before);
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(log.lines().isEmpty());

        dictionary.addWord(QStringLiteral("cafe\u0301"));
        dictionary.addWord(QStringLiteral("caf\u00e9"));
        QCOMPARE(dictionary.customWordCount(), 3);
    }

    void addWord_refusesWordSpanningLines()
    {
        CustomDictionaryManager dictionary(m_path);
        core::LogCapture log;
        dictionary.addWord(QStringLiteral("two\nwords"));
        dictionary.addWord(QStringLiteral("line\u2028separator"));
        QCOMPARE(dictionary.customWordCount(), 0);
        QVERIFY(!QFile::exists(m_path));

        // What is stored reads back as the same entries.
        dictionary.addWord(QStringLiteral("one"));
        CustomDictionaryManager reread(m_path);
        reread.loadIfNeeded();
        QCOMPARE(reread.appWords(), QStringList{u"one"_s});
    }

    void removeWord_removesEveryEqualEntryAndAlwaysSaves()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        writeFile(m_path, "Hygge\nhygge\nfjord\nHygge");
        CustomDictionaryManager dictionary(m_path);
        QSignalSpy changed(&dictionary, &CustomDictionaryManager::appWordsChanged);
        dictionary.loadIfNeeded();
        changed.clear();
        core::LogCapture log;

        dictionary.removeWord(QStringLiteral("Hygge"));
        QCOMPARE(dictionary.appWords(), (QStringList{u"hygge"_s, u"fjord"_s}));
        QCOMPARE(readFile(m_path), QByteArray("hygge\nfjord"));
        QVERIFY(log.contains(QStringLiteral("📖 Removed 'Hygge' from custom dictionary (2 words)")));

        QFile::remove(m_path);
        dictionary.removeWord(QStringLiteral(" fjord")); // not trimmed: nothing matches
        QCOMPARE(readFile(m_path), QByteArray("hygge\nfjord"));
        QVERIFY(log.contains(QStringLiteral("📖 Removed ' fjord' from custom dictionary (2 words)")));
        QCOMPARE(changed.count(), 2);
    }

    void save_emptyDictionaryIsEmptyFile()
    {
        CustomDictionaryManager dictionary(m_path);
        dictionary.save();
        QCOMPARE(readFile(m_path), QByteArray());
    }

    void save_failureKeepsWordsInMemory()
    {
        const QString blocker = m_dir->filePath(QStringLiteral("file"));
        writeFile(blocker, "x");
        CustomDictionaryManager dictionary(blocker + QStringLiteral("/custom-dictionary.txt"));
        core::LogCapture log;
        dictionary.addWord(QStringLiteral("kept"));
        QCOMPARE(dictionary.appWords(), QStringList{u"kept"_s});
        QVERIFY(log.containsPrefix(QStringLiteral("❌ Could not save app dictionary: ")));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestCustomDictionary)
#include "tst_customdictionary.moc"
