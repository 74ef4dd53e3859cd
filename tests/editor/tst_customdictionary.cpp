// The custom dictionary: its file format, adding and removing words, the system learned-words list.
#include <editor/customdictionarymanager.h>

#include <core/log.h>

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;

namespace {

// Checks CustomDictionaryManager against real files, comparing the bytes on disk, the change
// signal and the captured log lines with what each operation should leave behind. The helpers read
// and write raw bytes without going through the manager, so a test can plant invalid UTF-8 and see
// exactly what was saved. init() gives each test an empty folder and only names the dictionary's
// path; a test that needs an existing file creates its folder first. The manager reads its file
// once, so the content has to be in place before that.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker text tells a file that cannot be opened from one that is empty, a difference
// save_emptyDictionaryIsEmptyFile relies on.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The line expected whenever a manager is built without system lists; several tests compare their
// log with it.
const QString kNoSystemDictionary =
    QStringLiteral("ℹ️ No system dictionary found (no words learned via Hunspell or the desktop spell checker)");

} // namespace

class TestCustomDictionary final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. Assigning the new folder deletes the
    // previous one, so no dictionary carries over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Tolvu/custom-dictionary.txt"));
    }

    void splitWords_followsLineRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // Three lines come out of this text: the blank one is dropped and the last is trimmed,
        // which leaves two words.
        QTest::newRow("crlf, blank line, blanks")
            << QStringLiteral("Tolvu\r\n\r\n  hygge \r\n") << QStringList{u"Tolvu"_s, u"hygge"_s};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("one word, no line feed") << QStringLiteral("solo") << QStringList{u"solo"_s};
        // Each of these characters ends a line: U+2028, U+2029, U+0085, vertical tab and form
        // feed. The literal is split because a hexadecimal escape takes in all hex digits that
        // follow, so \x0B directly before "e" would be read as a single longer number.
        QTest::newRow("unicode line breaks") << QStringLiteral("a\u2028b\u2029c\u0085d\x0B"
                                                               "e\x0C"
                                                               "f")
                                             << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
        QTest::newRow("tabs trimmed, inner blank kept")
            << QStringLiteral("\tNew York\t\n") << QStringList{u"New York"_s};
        // Splitting does not remove duplicates or sort; the file's order is kept.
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
        // The system lists are reported before the app dictionary, and nothing else is logged.
        QCOMPARE(log.lines(),
                 (QStringList{kNoSystemDictionary,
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
        // A missing app dictionary is an ordinary state, so there is neither a warning nor a
        // "Loaded 0" line.
        QCOMPARE(
            log.lines(),
            QStringList{kNoSystemDictionary});
    }

    void load_unreadableFileIsEmptyAndLogged()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The bytes FF and FE never occur in UTF-8. The first line would be readable by itself,
        // but the file is refused as a whole, so the count is 0 and not 1.
        writeFile(m_path, QByteArray("ok\n\xff\xfe broken"));
        core::LogCapture log;
        CustomDictionaryManager dictionary(m_path);
        QCOMPARE(dictionary.customWordCount(), 0);
        QVERIFY(log.containsPrefix(QStringLiteral("⚠️ Could not read app dictionary: ")));
    }

    void systemDictionary_readsEveryReadableCandidate()
    {
        const QString broken = m_dir->filePath(QStringLiteral("broken"));
        const QString hunspell = m_dir->filePath(QStringLiteral(".hunspell_en_US"));
        const QString enchant = m_dir->filePath(QStringLiteral("en_US.dic"));
        writeFile(broken, QByteArray("\xff"));
        writeFile(hunspell, "learned\nTolvu\n");
        writeFile(enchant, "Tolvu\nfika\n");
        core::LogCapture log;
        // One path that does not exist, one file with invalid text and two good lists: a bad
        // candidate must not stop the later ones from being read.
        CustomDictionaryManager dictionary(
            m_path, {m_dir->filePath(QStringLiteral("absent")), broken, hunspell, enchant});
        // Two lists of two words share "Tolvu", so three remain, in the order in which they were
        // first met.
        QCOMPARE(dictionary.systemWordCount(), 3);
        QCOMPARE(dictionary.systemWords(), (QStringList{u"learned"_s, u"Tolvu"_s, u"fika"_s}));
        QVERIFY(log.containsPrefix(QStringLiteral("⚠️ Could not read system dictionary at ") + broken +
                                   QStringLiteral(": ")));
        QVERIFY(log.contains(QStringLiteral("📖 Loaded 2 system dictionary words from .hunspell_en_US")));
        QVERIFY(log.contains(QStringLiteral("📖 Loaded 2 system dictionary words from en_US.dic")));
        QVERIFY(!log.contains(kNoSystemDictionary));

        // Union without duplicates; a word only in the system list can still be added.
        dictionary.addWord(QStringLiteral("Tolvu"));
        dictionary.addWord(QStringLiteral("fjord"));
        QStringList all = dictionary.allWords();
        // Sorted because only the content of the union matters here. QString compares by character
        // code, which puts the capital T ahead of the lower-case words.
        all.sort();
        QCOMPARE(all, (QStringList{u"Tolvu"_s, u"fika"_s, u"fjord"_s, u"learned"_s}));
        QCOMPARE(dictionary.appWords(), (QStringList{u"Tolvu"_s, u"fjord"_s}));
        // Read, never written.
        QCOMPARE(readFile(hunspell), QByteArray("learned\nTolvu\n"));
        QCOMPARE(readFile(enchant), QByteArray("Tolvu\nfika\n"));
    }

    // The file name decides the format. In the .hunspell_ lists a leading star forbids a word, a
    // slash starts a model word to cut off, and a backslash before the slash keeps it; in the .dic
    // list these characters are ordinary text.
    void systemWordsOf_readsEachListsFormat_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("hunspell: plain words") << u".hunspell_en_US"_s << u"Tolvu\nfika\n"_s
                                               << QStringList{u"Tolvu"_s, u"fika"_s};
        QTest::newRow("hunspell: forbidden word left out")
            << u".hunspell_en_GB"_s << u"*colour\ncolor\n"_s << QStringList{u"color"_s};
        // "Tolvus/Tolvu" keeps only the part before the slash, and "wiki/" loses the slash alone.
        QTest::newRow("hunspell: model word dropped")
            << u".hunspell_en_US"_s << u"Tolvus/Tolvu\nwiki/\n"_s << QStringList{u"Tolvus"_s, u"wiki"_s};
        QTest::newRow("hunspell: escaped slash kept")
            << u".hunspell_en_US"_s << u"km\\/h\n"_s << QStringList{u"km/h"_s};
        // Nothing stands before the slash, so no word is left and no empty entry may appear.
        QTest::newRow("hunspell: only a model word") << u".hunspell_en_US"_s << u"/x\n"_s << QStringList{};
        QTest::newRow("desktop list: one word a line")
            << u"en_US.dic"_s << u"km/h\r\n*star\n"_s << QStringList{u"km/h"_s, u"*star"_s};
    }

    void systemWordsOf_readsEachListsFormat()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        // No such file is created; the text is passed in, and the path serves only for its name.
        QCOMPARE(CustomDictionaryManager::systemWordsOf(m_dir->filePath(fileName), text), words);
    }

    void systemCandidates_areTheUsersLists()
    {
        // A temporary home with both lists; the configuration folder follows the home.
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // An unset variable and an empty one are different states, and the value alone cannot tell
        // them apart.
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        // A guard, because a failing QCOMPARE returns early and later tests would otherwise run
        // with a home folder that has been deleted.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        QDir().mkpath(home.filePath(QStringLiteral(".config/enchant")));
        writeFile(home.filePath(QStringLiteral(".hunspell_en_GB")), "hygge\n");
        writeFile(home.filePath(QStringLiteral(".config/enchant/en_GB.dic")), "fika\n");
        // A list for another language, which must not turn up among the candidates for en_GB.
        writeFile(home.filePath(QStringLiteral(".hunspell_en_US")), "other\n");

        const QStringList candidates = CustomDictionaryManager::systemCandidates(QStringLiteral("en_GB"));
        QCOMPARE(candidates, (QStringList{home.filePath(QStringLiteral(".hunspell_en_GB")),
                                          home.filePath(QStringLiteral(".config/enchant/en_GB.dic"))}));
        CustomDictionaryManager dictionary(m_path, candidates);
        QCOMPARE(dictionary.systemWordCount(), 2);
        QCOMPARE(dictionary.systemWords(), (QStringList{u"hygge"_s, u"fika"_s}));

        // A language that would leave the folders names no file.
        QVERIFY(CustomDictionaryManager::systemCandidates(QStringLiteral("../en_GB")).isEmpty());
        QVERIFY(CustomDictionaryManager::systemCandidates(QString()).isEmpty());
    }

    void addWord_trimsAndComparesExactly()
    {
        CustomDictionaryManager dictionary(m_path);
        QSignalSpy changed(&dictionary, &CustomDictionaryManager::appWordsChanged);
        core::LogCapture log;
        dictionary.addWord(QStringLiteral("  Hygge \n"));
        // Words are joined by line feeds with none after the last, so a single word is the whole
        // file.
        QCOMPARE(readFile(m_path), QByteArray("Hygge"));
        // Comparison respects case, so this is a second word and not a repeat.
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

        // "é" written as e plus a combining accent and as one character counts as the same word.
        // The total therefore goes from 2 to 3, not to 4.
        dictionary.addWord(QStringLiteral("cafe\u0301"));
        dictionary.addWord(QStringLiteral("caf\u00e9"));
        QCOMPARE(dictionary.customWordCount(), 3);
    }

    void addWord_refusesWordSpanningLines()
    {
        CustomDictionaryManager dictionary(m_path);
        core::LogCapture log;
        // The file holds one word per line, so a word with a line break in it would come back as
        // two entries. U+2028 is refused as well, because splitWords() breaks there too.
        dictionary.addWord(QStringLiteral("two\nwords"));
        dictionary.addWord(QStringLiteral("line\u2028separator"));
        QCOMPARE(dictionary.customWordCount(), 0);
        QVERIFY(!QFile::exists(m_path));

        // What is stored reads back as the same entries.
        dictionary.addWord(QStringLiteral("one"));
        // A second manager on the same path sees only what reached the disk.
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
        // Loading may already have emitted the signal; clearing the spy leaves only the removals
        // to be counted.
        changed.clear();
        core::LogCapture log;

        dictionary.removeWord(QStringLiteral("Hygge"));
        // Both "Hygge" entries go, while "hygge" stays because its case differs, so four entries
        // become two.
        QCOMPARE(dictionary.appWords(), (QStringList{u"hygge"_s, u"fjord"_s}));
        QCOMPARE(readFile(m_path), QByteArray("hygge\nfjord"));
        QVERIFY(log.contains(QStringLiteral("📖 Removed 'Hygge' from custom dictionary (2 words)")));

        // Deleting the file makes the next save visible: it is written again although the removal
        // matches no entry.
        QFile::remove(m_path);
        dictionary.removeWord(QStringLiteral(" fjord")); // not trimmed: nothing matches
        QCOMPARE(readFile(m_path), QByteArray("hygge\nfjord"));
        QVERIFY(log.contains(QStringLiteral("📖 Removed ' fjord' from custom dictionary (2 words)")));
        // One signal for each removeWord() call, including the one that removed nothing.
        QCOMPARE(changed.count(), 2);
    }

    void save_emptyDictionaryIsEmptyFile()
    {
        CustomDictionaryManager dictionary(m_path);
        dictionary.save();
        // An empty result means that the file exists, since readFile() would otherwise return its
        // marker. save() has also created the missing folder, as the test did not.
        QCOMPARE(readFile(m_path), QByteArray());
    }

    void save_failureKeepsWordsInMemory()
    {
        // An ordinary file stands where the dictionary's folder would have to be, so saving fails
        // whatever rights the user running the test has.
        const QString blocker = m_dir->filePath(QStringLiteral("file"));
        writeFile(blocker, "x");
        CustomDictionaryManager dictionary(blocker + QStringLiteral("/custom-dictionary.txt"));
        core::LogCapture log;
        dictionary.addWord(QStringLiteral("kept"));
        // The word stays usable in this process even though it could not be stored; the failure
        // shows only in the log.
        QCOMPARE(dictionary.appWords(), QStringList{u"kept"_s});
        QVERIFY(log.containsPrefix(QStringLiteral("❌ Could not save app dictionary: ")));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestCustomDictionary)
#include "tst_customdictionary.moc"
