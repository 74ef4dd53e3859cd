// The Hunspell-backed checker: results for the page, custom words, languages, and the page's requests
// checked on a worker (run by hand through an installed executor).
#include <editor/customdictionarymanager.h>
#include <editor/spellchecker.h>

#include <core/executor.h>
#include <core/log.h>
#include <core/settings.h>

#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;

namespace {

// The folder is fixed at build time through TOLVU_SPELLING_FIXTURES. Checkers that are to find
// tv_TV get this folder, so those tests don't depend on which dictionaries the machine has.
const QString fixtures = QStringLiteral(TOLVU_SPELLING_FIXTURES);
// The tests built on this folder look for the .dic file they need first, and skip or leave out a
// row when it is absent.
const QString installed = QStringLiteral("/usr/share/hunspell");

// QJsonObject keeps its keys sorted, so the expected texts in the tests list misspelled,
// suggestions and word in that order. Compact output keeps line breaks and indentation out of the
// comparison.
QString json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A result without a suggestions key and one with an empty array both give an empty list here.
// Tests that must tell the two apart compare the JSON text or call contains().
QStringList suggestionsOf(const QJsonObject &result)
{
    QStringList list;
    for (const QJsonValue &value : result.value(QStringLiteral("suggestions")).toArray())
        list.append(value.toString());
    return list;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row starts with an empty custom
// word list, empty settings and a new log capture. The tests build their own SpellChecker on top
// of these, with the language and dictionary folders they need. Words are asked about directly
// through checkWord(), checkWords() and guesses(), or through checkWordsLater(), whose work runs
// on an executor and whose answer arrives as a posted event. The later tests cover the free
// functions that read the stored preferences and build the page's scripts.
class TestSpellChecker final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The folder comes first because the dictionary and settings paths are built from it.
        // Assigning a new one deletes the folder of the row before.
        m_dir = std::make_unique<QTemporaryDir>();
        m_dictionary = std::make_unique<CustomDictionaryManager>(m_dir->filePath(QStringLiteral("custom-dictionary.txt")));
        m_settings = std::make_unique<core::Settings>(m_dir->filePath(QStringLiteral("settings.ini")));
        m_log = std::make_unique<core::LogCapture>();
    }

    // The settings write their file when they go: they go before init() replaces their folder, or they
    // make it again. The folder stays until then, since a _data() function names it.
    void cleanup()
    {
        m_log.reset();
        m_settings.reset();
        m_dictionary.reset();
    }

    // The whole JSON text is compared because the presence of a key matters: a correct word has no
    // suggestions key, while a misspelled word without guesses has an empty array. Text that is
    // empty or has no letters counts as correct.
    void checkWord_resultShape_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::newRow("correct") << QStringLiteral("hello") << QStringLiteral("{\"misspelled\":false,\"word\":\"hello\"}");
        QTest::newRow("empty text") << QString() << QStringLiteral("{\"misspelled\":false,\"word\":\"\"}");
        QTest::newRow("no letters") << QStringLiteral("42") << QStringLiteral("{\"misspelled\":false,\"word\":\"42\"}");
        QTest::newRow("capitalised at sentence start") << QStringLiteral("Hello")
                                                       << QStringLiteral("{\"misspelled\":false,\"word\":\"Hello\"}");
        QTest::newRow("apostrophe") << QStringLiteral("tolvu's")
                                    << QStringLiteral("{\"misspelled\":false,\"word\":\"tolvu's\"}");
        QTest::newRow("non-ASCII") << QStringLiteral("naïve") << QStringLiteral("{\"misspelled\":false,\"word\":\"naïve\"}");
        QTest::newRow("misspelled without guesses")
            << QStringLiteral("qqqqqqqq") << QStringLiteral("{\"misspelled\":true,\"suggestions\":[],\"word\":\"qqqqqqqq\"}");
        QTest::newRow("misspelled with a guess")
            << QStringLiteral("helo") << QStringLiteral("{\"misspelled\":true,\"suggestions\":[\"hello\"],\"word\":\"helo\"}");
    }

    void checkWord_resultShape()
    {
        QFETCH(QString, word);
        QFETCH(QString, expected);
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        QCOMPARE(json(checker.checkWord(word)), expected);
    }

    void checkWords_keepsAtMostFiveGuessesInOrder()
    {
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        // This guards the test itself: with five guesses or fewer, the cut to five below would
        // prove nothing.
        QVERIFY(checker.guesses(QStringLiteral("zat")).size() > 5);
        // Passing nullopt names no language, so the words are checked in the one the checker
        // already has, here tv_TV.
        const QJsonArray results = checker.checkWords({QStringLiteral("zat"), QStringLiteral("cat")}, std::nullopt);
        QCOMPARE(results.size(), 2);
        const QJsonObject first = results.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("word")).toString(), QStringLiteral("zat"));
        // The kept guesses must be the first five of the full list, in the same order, not just
        // some five of them.
        QCOMPARE(suggestionsOf(first), checker.guesses(QStringLiteral("zat")).mid(0, 5));
        QVERIFY(!results.at(1).toObject().contains(QStringLiteral("suggestions")));
        // An empty request still gives an array, so the caller needs no special case for it.
        QCOMPARE(json(checker.checkWords({}, std::nullopt)), QStringLiteral("[]"));
    }

    void installedEnglish_findsMisspellingsWithSuggestions()
    {
        if (!QFile::exists(installed + QStringLiteral("/en_US.dic")))
            QSKIP("en_US is not installed");
        // The checker starts in en_GB so that the en_US passed with the words makes a visible
        // difference: "color" is accepted below only if the language really changed.
        SpellChecker checker(m_dictionary.get(), QStringLiteral("en_GB"), {installed});
        const QJsonArray results = checker.checkWords(
            {QStringLiteral("receive"), QStringLiteral("recieve"), QStringLiteral("color"), QStringLiteral("don’t")},
            QStringLiteral("en_US"));
        // The language passed with a request stays set after the call, so later checks without a
        // language use it too.
        QCOMPARE(checker.language(), QStringLiteral("en_US"));
        QCOMPARE(results.at(0).toObject().value(QStringLiteral("misspelled")).toBool(), false);
        QCOMPARE(results.at(1).toObject().value(QStringLiteral("misspelled")).toBool(), true);
        QVERIFY(suggestionsOf(results.at(1).toObject()).contains(QStringLiteral("receive")));
        QVERIFY(suggestionsOf(results.at(1).toObject()).size() <= 5);
        QCOMPARE(results.at(2).toObject().value(QStringLiteral("misspelled")).toBool(), false);
        // The word was given with a typographic apostrophe, so this fails if the dictionary is
        // asked about that character without "don’t" being matched to its entry.
        QCOMPARE(results.at(3).toObject().value(QStringLiteral("misspelled")).toBool(), false);
    }

    // The first guess follows the case of the typed word: "teh" gives "the", "Teh" gives "The" and
    // "TEH" gives "THE".
    void installedEnglish_capitalisedWordGetsItsLowerCaseGuessesFirst_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("first");
        QTest::newRow("sentence start") << QStringLiteral("Teh") << QStringLiteral("The");
        QTest::newRow("lower case") << QStringLiteral("teh") << QStringLiteral("the");
        QTest::newRow("all capitals") << QStringLiteral("TEH") << QStringLiteral("THE");
        QTest::newRow("transposed letters") << QStringLiteral("Thier") << QStringLiteral("Their");
        QTest::newRow("ie for ei") << QStringLiteral("Recieve") << QStringLiteral("Receive");
    }

    void installedEnglish_capitalisedWordGetsItsLowerCaseGuessesFirst()
    {
        QFETCH(QString, word);
        QFETCH(QString, first);
        if (!QFile::exists(installed + QStringLiteral("/en_US.dic")))
            QSKIP("en_US is not installed");
        SpellChecker checker(m_dictionary.get(), QStringLiteral("en_US"), {installed});
        const QStringList guesses = checker.guesses(word);
        QCOMPARE(guesses.value(0), first);
        // A set drops repeats, so equal sizes mean that no guess is listed twice.
        QCOMPARE(QSet<QString>(guesses.cbegin(), guesses.cend()).size(), guesses.size());
        const QJsonObject result = checker.checkWord(word);
        QCOMPARE(result.value(QStringLiteral("misspelled")).toBool(), true);
        // checkWord() must offer the same guesses in the same order as guesses(), cut to five.
        QCOMPARE(suggestionsOf(result), guesses.mid(0, 5));
    }

    void customWords_acceptedThenRejectedAfterRemoval()
    {
        if (!QFile::exists(installed + QStringLiteral("/en_US.dic")))
            QSKIP("en_US is not installed");
        // The file is written after m_dictionary was made but before the checker exists, so the
        // words count only if they are read later than the manager's construction.
        QFile file(m_dictionary->dictionaryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last word has no line break after it, so this also covers a final line that is not
        // terminated.
        file.write("Tolvu\nzyxxy");
        file.close();

        // Two folders are needed because en_US comes from the installed dictionaries and tv_TV
        // from the fixtures.
        SpellChecker checker(m_dictionary.get(), QStringLiteral("en_US"), {installed, fixtures});
        // Loaded into every dictionary the checker opens.
        for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("tv_TV")}) {
            checker.setLanguage(language);
            // firstMisspelledWord() gives an empty result when it finds nothing wrong, so the
            // negation means that the word was accepted.
            QVERIFY2(!checker.firstMisspelledWord(QStringLiteral("Tolvu")), qPrintable(language));
            QVERIFY2(!checker.firstMisspelledWord(QStringLiteral("zyxxy")), qPrintable(language));
        }
        checker.setLanguage(QStringLiteral("en_US"));
        // The word must be rejected first, or its acceptance after addWord() would show nothing.
        // The en_US dictionary has already been used by then, so the addition has to reach a
        // dictionary that is in use.
        QVERIFY(checker.firstMisspelledWord(QStringLiteral("hyggelig")));
        m_dictionary->addWord(QStringLiteral("hyggelig"));
        QVERIFY(!checker.firstMisspelledWord(QStringLiteral("hyggelig")));

        // Removing a custom word makes every dictionary reject it again; the rest stay accepted.
        m_dictionary->removeWord(QStringLiteral("zyxxy"));
        QCOMPARE(checker.checkWord(QStringLiteral("zyxxy")).value(QStringLiteral("misspelled")).toBool(), true);
        // The removal was made while en_US was the current language. Switching to tv_TV, which was
        // also used before the removal, shows that it reached that dictionary as well.
        checker.setLanguage(QStringLiteral("tv_TV"));
        QVERIFY(checker.firstMisspelledWord(QStringLiteral("zyxxy")));
        QVERIFY(!checker.firstMisspelledWord(QStringLiteral("Tolvu")));
        QVERIFY(!checker.firstMisspelledWord(QStringLiteral("hyggelig")));
        // A dictionary word that is also removed from the custom list stays correct.
        m_dictionary->addWord(QStringLiteral("hello"));
        m_dictionary->removeWord(QStringLiteral("hello"));
        QVERIFY(!checker.firstMisspelledWord(QStringLiteral("hello")));
    }

    void addToDictionary_learnsAsGivenAndStoresTrimmed()
    {
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        QCOMPARE(checker.checkWord(QStringLiteral("fjord")).value(QStringLiteral("misspelled")).toBool(), true);
        // The spaces are deliberate. The learned word is looked up with them, as " fjord ", while
        // the custom list stores "fjord" and the trimmed form is the one that later passes the
        // check.
        checker.addToDictionary(QStringLiteral(" fjord "));
        QVERIFY(checker.hasLearnedWord(QStringLiteral(" fjord ")));
        QCOMPARE(m_dictionary->appWords(), QStringList{u"fjord"_s});
        // The earlier answer was cached; learning a word drops it.
        QCOMPARE(checker.checkWord(QStringLiteral("fjord")).value(QStringLiteral("misspelled")).toBool(), false);

        // A word learned through the page is forgotten when the user removes it from the list.
        m_dictionary->removeWord(QStringLiteral("fjord"));
        QCOMPARE(checker.checkWord(QStringLiteral("fjord")).value(QStringLiteral("misspelled")).toBool(), true);
    }

    // An empty dictionary column stands for no usable dictionary, and an empty logLine for no
    // warning.
    void language_missingDictionaryFallsBackAndLogsOnce_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dictionary");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("own") << QStringList{fixtures} << QStringLiteral("tv_TV") << QStringLiteral("tv_TV") << QString();
        // The dash form names the same dictionary: nothing to warn about.
        QTest::newRow("dash form") << QStringList{fixtures} << QStringLiteral("tv-TV") << QStringLiteral("tv_TV")
                                   << QString();
        // "tv" is a bare language without a region. It is served by tv_TV, but unlike the dash
        // form it counts as a fallback and is logged.
        QTest::newRow("same language") << QStringList{fixtures} << QStringLiteral("tv") << QStringLiteral("tv_TV")
                                       << QStringLiteral("⚠️ No spelling dictionary for tv; using tv_TV");
        QTest::newRow("nothing installed") << QStringList{m_dir->path()} << QStringLiteral("en_US") << QString()
                                           << QStringLiteral("⚠️ No spelling dictionary for en_US; words are not checked");
        // The row makes sense only where en_GB is present and en_AU is not; with en_AU installed
        // there would be no fallback to see.
        if (QFile::exists(installed + QStringLiteral("/en_GB.dic")) && !QFile::exists(installed + QStringLiteral("/en_AU.dic")))
            QTest::newRow("en_AU uses en_GB") << QStringList{installed} << QStringLiteral("en_AU") << QStringLiteral("en_GB")
                                              << QStringLiteral("⚠️ No spelling dictionary for en_AU; using en_GB");
        if (QFile::exists(installed + QStringLiteral("/en_US.dic")))
            QTest::newRow("other language uses en_US") << QStringList{installed} << QStringLiteral("fr_FR")
                                                       << QStringLiteral("en_US")
                                                       << QStringLiteral("⚠️ No spelling dictionary for fr_FR; using en_US");
    }

    void language_missingDictionaryFallsBackAndLogsOnce()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, language);
        QFETCH(QString, dictionary);
        QFETCH(QString, logLine);
        SpellChecker checker(m_dictionary.get(), language, folders);
        // value_or() turns a missing dictionary into the empty string that the data rows use for
        // it.
        QCOMPARE(checker.dictionaryFor(language).value_or(QString()), dictionary);
        // Two different words are checked, so a warning made per check, or per word, would show up
        // twice in the log.
        checker.checkWord(QStringLiteral("helo"));
        checker.checkWord(QStringLiteral("wrld"));
        // The filter text occurs in each expected warning, so unrelated log lines don't disturb
        // the comparison.
        const QStringList warnings = m_log->lines().filter(QStringLiteral("spelling dictionary"));
        QCOMPARE(warnings, logLine.isEmpty() ? QStringList{} : QStringList{logLine});
        // Without a dictionary nothing can be called wrong, so even "helo", which tv_TV rejects,
        // is reported as correct.
        if (dictionary.isEmpty())
            QCOMPARE(checker.checkWord(QStringLiteral("helo")).value(QStringLiteral("misspelled")).toBool(), false);
    }

    void checkWordsLater_checksOnTheWorkerAndAnswersInOrder()
    {
        core::ManualExecutor worker;
        // The executor has to be installed before checkWordsLater() is called. Both it and the
        // worker are declared before the checker, so they outlive it when the locals are destroyed
        // in reverse order.
        core::ScopedExecutor scoped(&worker);
        SpellChecker checker(m_dictionary.get(), QStringLiteral("en_US"), {fixtures});
        QObject bridge;
        QList<QJsonArray> answers;
        // The checker starts in en_US and the request names tv_TV, which lets the test see when
        // the language changes: at the call, before the worker has run.
        checker.checkWordsLater({QStringLiteral("hello"), QStringLiteral("helo"), QStringLiteral("cat"),
                                 QStringLiteral("Zat"), QStringLiteral("world")},
                                QStringLiteral("tv_TV"), true, &bridge, [&answers](const QJsonArray &a) { answers.append(a); });
        // The empty request is queued like any other rather than answered at once, so it can't
        // overtake the one before it.
        checker.checkWordsLater({}, std::nullopt, true, &bridge, [&answers](const QJsonArray &a) { answers.append(a); });
        QCOMPARE(checker.language(), QStringLiteral("tv_TV")); // set at once
        // The window's thread checks nothing, guesses included: the words wait for the worker.
        QCoreApplication::sendPostedEvents();
        // Posted events were delivered just above, so an answer made without the worker would
        // already be in the list.
        QVERIFY(answers.isEmpty());
        QCOMPARE(worker.pendingCount(), 2);
        QCOMPARE(checker.pendingRequestCount(), 2);

        // run(0) runs the job at the front of the queue. The second request then moves to the
        // front, which is why the later call also passes 0.
        worker.run(0);
        QVERIFY(answers.isEmpty()); // handed on by the window's thread
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).size(), 5);
        const QJsonObject misspelled = answers.at(0).at(1).toObject();
        QCOMPARE(json(misspelled), QStringLiteral("{\"misspelled\":true,\"suggestions\":[\"hello\"],\"word\":\"helo\"}"));
        // The guesses made on the worker must equal those made by a direct call. The next check
        // makes sure that this did not just compare two empty lists.
        QCOMPARE(suggestionsOf(answers.at(0).at(3).toObject()), checker.guesses(QStringLiteral("Zat")).mid(0, 5));
        QVERIFY(!suggestionsOf(answers.at(0).at(3).toObject()).isEmpty());
        worker.run(0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answers.size(), 2); // the first request, then the empty one, in order
        QCOMPARE(json(answers.at(1)), QStringLiteral("[]"));
        // A request stays counted until it has been dealt with: two were pending after the calls,
        // none once both answers are delivered.
        QCOMPARE(checker.pendingRequestCount(), 0);
    }

    // Marking words looks each one up once and guesses none; a word's guesses are made when asked
    // for, once; asking again for what was answered does no work.
    void checkWordsLater_withoutGuesses_looksUpOnlyWhatIsNew()
    {
        core::ManualExecutor worker;
        core::ScopedExecutor scoped(&worker);
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        QObject bridge;
        QList<QJsonArray> answers;
        // Each call is a full round trip: it queues the request, runs the worker and delivers the
        // answer. The counters and answers can therefore be read straight after it.
        const auto ask = [&](const QStringList &words, bool guesses) {
            checker.checkWordsLater(words, std::nullopt, guesses, &bridge, [&answers](const QJsonArray &a) { answers.append(a); });
            worker.runAll();
            QCoreApplication::sendPostedEvents();
        };
        ask({u"hello"_s, u"helo"_s, u"zat"_s, u"cat"_s}, false);
        QCOMPARE(checker.wordsLookedUp(), 4);
        QCOMPARE(checker.wordsGuessed(), 0);
        // Misspelled words carry no suggestions key here. That means their guesses were not made,
        // whereas an empty array means that there were none to offer.
        QCOMPARE(json(answers.constLast()),
                 uR"([{"misspelled":false,"word":"hello"},{"misspelled":true,"word":"helo"},)"
                 uR"({"misspelled":true,"word":"zat"},{"misspelled":false,"word":"cat"}])"_s);

        // Nothing new: nothing looked up again.
        ask({u"helo"_s, u"hello"_s}, false);
        QCOMPARE(checker.wordsLookedUp(), 4);
        QCOMPARE(checker.wordsGuessed(), 0);

        // The guesses of one word, when asked for: that word only, once.
        ask({u"zat"_s}, true);
        QCOMPARE(checker.wordsGuessed(), 1);
        const QJsonObject zat = answers.constLast().at(0).toObject();
        QVERIFY(zat.value(u"misspelled"_s).toBool());
        // This direct call to guesses() leaves the counter alone: it still reads 1 below.
        QCOMPARE(suggestionsOf(zat), checker.guesses(u"zat"_s).mid(0, 5));
        ask({u"zat"_s, u"hello"_s}, true);
        // Guesses were requested for both words, but those of "zat" exist already and "hello" is
        // correct, so nothing is added.
        QCOMPARE(checker.wordsGuessed(), 1);
        QCOMPARE(checker.wordsLookedUp(), 4);
        // Guesses once made come with the word's later answers.
        ask({u"zat"_s}, false);
        // The request asks for no guesses, yet the answer equals the earlier one, suggestions
        // included. Callers must accept guesses that they did not ask for.
        QCOMPARE(answers.constLast().at(0).toObject(), zat);
        // One new word: one look-up.
        ask({u"hello"_s, u"sat"_s, u"zat"_s}, false);
        // Four words were looked up at the start and only "sat" is new in this request, so the
        // count goes from 4 to 5.
        QCOMPARE(checker.wordsLookedUp(), 5);
        QCOMPARE(checker.wordsGuessed(), 1);
    }

    void checkWordsLater_onItsOwnThread_answersLongRequestInOrder()
    {
        // No manual executor is installed in this test, so the work runs by itself and the test
        // has to wait for it.
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        QStringList words;
        // The generated words, w0x to w19999x, are all different, so no answer can be reused from
        // an earlier word and the request stays long.
        for (int i = 0; i < 20000; ++i)
            words.append(QStringLiteral("w%1x").arg(i));
        words.append(QStringLiteral("helo"));
        QObject bridge;
        // The optional separates no answer yet from an answer that is an empty array.
        std::optional<QJsonArray> answer;
        checker.checkWordsLater(words, std::nullopt, true, &bridge, [&answer](const QJsonArray &a) { answer = a; });
        // The macro keeps the event loop running while it waits; a plain sleep would never let the
        // posted answer in.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60'000);
        // 20000 generated words and the final "helo" make 20001 results. The number in a generated
        // word equals its index, so w19999x at 19999 confirms the order.
        QCOMPARE(answer->size(), 20001);
        QCOMPARE(answer->at(19999).toObject().value(QStringLiteral("word")).toString(), QStringLiteral("w19999x"));
        QCOMPARE(suggestionsOf(answer->last().toObject()), QStringList{u"hello"_s});
        QCOMPARE(checker.pendingRequestCount(), 0);
    }

    void checkWordsLater_dropsAnswerWhenReceiverIsGone()
    {
        core::ManualExecutor worker;
        core::ScopedExecutor scoped(&worker);
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        bool answered = false;
        {
            // The receiver lives only in this block, so it is gone before the worker starts. The
            // flag is declared outside because the callback refers to it.
            QObject bridge;
            checker.checkWordsLater({QStringLiteral("hello")}, std::nullopt, true, &bridge,
                                    [&answered](const QJsonArray &) { answered = true; });
        }
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!answered);
        // A dropped answer must still end its request, or the pending count would never return to
        // zero.
        QCOMPARE(checker.pendingRequestCount(), 0);
    }

    void checkWordsLater_checkerGoneBeforeTheWorker_answersNothing()
    {
        core::ManualExecutor worker;
        core::ScopedExecutor scoped(&worker);
        QObject bridge;
        bool answered = false;
        {
            // Here the checker goes first and the receiver stays. The queued job runs afterwards
            // and must manage without the checker that made it.
            SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
            checker.checkWordsLater({QStringLiteral("helo")}, std::nullopt, true, &bridge,
                                    [&answered](const QJsonArray &) { answered = true; });
        }
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!answered);
    }

    // Only the exact text "auto" is resolved by region; any other stored value is returned as it
    // is, whatever the region. Under "auto", AU has its own language, the listed regions get
    // en_GB, and US, DE and an empty region get en_US.
    void resolvedLanguage_byStoredValueAndRegion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("language");
        QTest::newRow("auto, NZ") << "auto" << "NZ" << "en_GB";
        QTest::newRow("auto, no region") << "auto" << "" << "en_US";
        QTest::newRow("auto, AU") << "auto" << "AU" << "en_AU";
        QTest::newRow("auto, US") << "auto" << "US" << "en_US";
        QTest::newRow("auto, DE") << "auto" << "DE" << "en_US";
        // These regions share one expected result. The region is part of the row name so that a
        // failure tells which one broke.
        for (const char *region : {"GB", "UK", "IE", "ZA", "IN", "SG", "HK", "MY", "PK"})
            QTest::newRow(qPrintable(QStringLiteral("auto, ") + QLatin1String(region))) << "auto" << region << "en_GB";
        QTest::newRow("stored en_AU, region GB") << "en_AU" << "GB" << "en_AU";
        QTest::newRow("stored other text") << "de_DE" << "US" << "de_DE";
        QTest::newRow("Auto is not auto") << "Auto" << "NZ" << "Auto";
    }

    void resolvedLanguage_byStoredValueAndRegion()
    {
        QFETCH(QString, stored);
        QFETCH(QString, region);
        QFETCH(QString, language);
        QCOMPARE(resolvedSpellCheckLanguage(stored, region), language);
    }

    // An absent or unreadable flag means enabled, and an absent language means "auto". An empty
    // language that is present in the file is kept as empty and not replaced by the default.
    void storedPreferences_readFromTheSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("language");
        QTest::newRow("absent") << QByteArray() << true << "auto";
        QTest::newRow("off, language set") << QByteArray("[General]\nspellCheckEnabled=false\nspellCheckLanguage=en_GB\n")
                                           << false << "en_GB";
        // This row and the next ones have no [General] header, so keys at the top of the file must
        // be read as well.
        QTest::newRow("zero") << QByteArray("spellCheckEnabled=0\n") << false << "auto";
        QTest::newRow("unreadable flag") << QByteArray("spellCheckEnabled=maybe\n") << true << "auto";
        QTest::newRow("empty language kept") << QByteArray("spellCheckLanguage=\n") << true << "";
    }

    void storedPreferences_readFromTheSettingsFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, enabled);
        QFETCH(QString, language);
        const QString path = m_dir->filePath(QStringLiteral("stored.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(ini), ini.size());
        // The file is closed before the settings open it, so that the bytes are on disk and not in
        // the write buffer.
        file.close();
        core::Settings stored(path);
        QCOMPARE(storedSpellCheckEnabled(&stored), enabled);
        QCOMPARE(storedSpellCheckLanguage(&stored), language);
        // The functions called without an argument read the installed instance, so this store is
        // installed to check that both forms agree.
        core::Settings::setInstance(&stored);
        // The instance points to a local object and must be cleared before that object goes. The
        // guard is declared after it and so runs first, also when a failing comparison returns
        // early.
        const auto restore = qScopeGuard([] { core::Settings::setInstance(nullptr); });
        QCOMPARE(storedSpellCheckEnabled(), enabled);
        QCOMPARE(storedSpellCheckLanguage(), language);
    }

    void settingScripts_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::newRow("on") << true << "en_GB" << "editorBridge.enableSpellCheck('en_GB')";
        QTest::newRow("off") << false << "en_GB" << "editorBridge.disableSpellCheck()";
        // The quote in the language must reach the script as \', so that the text stays one string
        // argument and can't end it and add code of its own.
        QTest::newRow("quote stays inside") << true << "x');alert(1)//" << "editorBridge.enableSpellCheck('x\\');alert(1)//')";
    }

    void settingScripts()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, language);
        QFETCH(QString, script);
        QCOMPARE(spellCheckSettingScript(enabled, language), script);
        // This check doesn't depend on the row; it covers the script that changes the language
        // without switching checking on or off.
        QCOMPARE(setSpellCheckLanguageScript(QStringLiteral("en_AU")),
                 QStringLiteral("editorBridge.setSpellCheckLanguage('en_AU')"));
    }

    void applySetting_sendsOnlyWhenReadyWithWebView()
    {
        m_settings->setValue(SpellCheckKeys::language, QStringLiteral("en_AU"));
        QStringList sent;
        const auto run = [&sent](const QString &script) { sent.append(script); };
        // The page is not ready in this call, and in the next one there is no function to run
        // scripts with. Both must send nothing and must not fail.
        applySpellCheckSetting(true, false, run, m_settings.get());
        applySpellCheckSetting(true, true, {}, m_settings.get());
        QVERIFY(sent.isEmpty());
        applySpellCheckSetting(true, true, run, m_settings.get());
        applySpellCheckSetting(false, true, run, m_settings.get());
        // The language comes from the settings, while on or off comes from the argument. The extra
        // parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(sent, (QStringList{u"editorBridge.enableSpellCheck('en_AU')"_s,
                                    u"editorBridge.disableSpellCheck()"_s}));
    }

    void migrateCustomWords_runsOncePerSettingsStore()
    {
        QFile file(m_dictionary->dictionaryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("fjord\nhygge");
        file.close();
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        // The words from the file become learned words of this checker, and a flag in the settings
        // records that this was done.
        migrateCustomWords(&checker, m_dictionary.get(), m_settings.get());
        QVERIFY(checker.hasLearnedWord(QStringLiteral("fjord")));
        QVERIFY(checker.hasLearnedWord(QStringLiteral("hygge")));
        QCOMPARE(m_settings->boolean(SpellCheckKeys::migrated, false), true);

        // A second checker on the same settings stands for a later start. The flag is set by then,
        // so the words are not copied into its learned words.
        SpellChecker later(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        migrateCustomWords(&later, m_dictionary.get(), m_settings.get());
        QVERIFY(!later.hasLearnedWord(QStringLiteral("fjord")));
        // Custom words are accepted anyway: every dictionary is opened with them.
        QVERIFY(!later.firstMisspelledWord(QStringLiteral("fjord")));
    }

    // The flag records that the migration ran, not that it found words, so an empty list sets it
    // too.
    void migrateCustomWords_setsFlagWithoutWords()
    {
        SpellChecker checker(m_dictionary.get(), QStringLiteral("tv_TV"), {fixtures});
        migrateCustomWords(&checker, m_dictionary.get(), m_settings.get());
        QVERIFY(m_settings->boolean(SpellCheckKeys::migrated, false));
    }

private:
    // Members are destroyed in reverse order, so the folder is declared first and outlasts the
    // objects whose files lie in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CustomDictionaryManager> m_dictionary;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<core::LogCapture> m_log;
};

// This main creates a QCoreApplication, which the posted answers and the waiting test need, and no
// GUI. The include after it brings in the moc output, needed because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestSpellChecker)
#include "tst_spellchecker.moc"
