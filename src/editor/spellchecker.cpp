/*
 * Tells whether words are spelled correctly and what to offer instead, using Hunspell dictionaries
 * from the given folders. The calling thread picks a dictionary name for the language in
 * prepare(); the lookup then runs either at once or on the worker, in both cases on the Shared
 * state under its mutex. Answers are cached per dictionary and thrown away when the accepted words
 * change. A worker job holds Shared by its own shared pointer and learns from the receiver in it
 * whether the checker still wants the answer. The free functions at the end read, resolve and
 * apply the stored spelling settings.
 */
#include "spellchecker.h"

#include "customdictionarymanager.h"
#include "pagefunctions.h"

#include <core/commands.h>
#include <core/executor.h>
#include <core/log.h>
#include <core/settings.h>

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>
#include <map>
#include <mutex>

namespace tolvu::editor {

namespace {

// Regions whose English is served by en_GB. AU is left out because the two users of this list
// treat it separately: dictionaryFor() adds it to the British side, resolvedSpellCheckLanguage()
// gives it en_AU.
const QStringList britishRegions{QStringLiteral("GB"), QStringLiteral("UK"), QStringLiteral("IE"),
                                 QStringLiteral("NZ"), QStringLiteral("ZA"), QStringLiteral("IN"),
                                 QStringLiteral("SG"), QStringLiteral("HK"), QStringLiteral("MY"),
                                 QStringLiteral("PK")};

bool hasLetter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The most answers one dictionary's cache holds; a full cache is emptied as a whole, not entry by
// entry.
constexpr int cacheLimit = 50'000;

bool hasUpper(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isUpper(); });
}

// An upper-case first letter followed by lower case only ("Teh", not "TEH" or "teh").
bool isCapitalised(const QString &word)
{
    return word.size() > 1 && word.front().isUpper() && !hasUpper(QStringView(word).mid(1));
}

} // namespace

// One opened dictionary; without Hunspell (nothing installed) every word passes.
struct SpellChecker::Dictionary
{
    QString name;
    std::unique_ptr<Hunspell> hunspell;
    QStringEncoder encoder;
    QStringDecoder decoder;
    QHash<QString, QJsonObject> cache; // a misspelled word's answer holds "suggestions" once guessed

    // Hunspell works on bytes in the dictionary's own encoding, so words are converted on the way
    // in and guesses on the way out.
    std::string encode(const QString &word) { return QByteArray(encoder.encode(word)).toStdString(); }
    QString decode(const std::string &bytes) { return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))); }
    void add(const QString &word)
    {
        if (hunspell && !word.isEmpty())
            hunspell->add(encode(word));
    }
};

// The dictionaries and the words they accept besides their own, used by the worker and by the
// synchronous calls, one word at a time under the mutex (Hunspell is not safe across threads).
struct SpellChecker::Shared
{
    std::mutex mutex;
    QStringList folders;
    std::map<QString, std::unique_ptr<Dictionary>> open; // by dictionary name
    QSet<QString> learned;
    QSet<QString> dictionaryWords; // the custom dictionary's words as last loaded into the dictionaries
    // Null once the checker is being destroyed; read and written under the mutex, after
    // construction.
    SpellChecker *receiver = nullptr;
    // Count the real work: an answer that comes from the cache raises neither number.
    int lookedUp = 0;
    int guessed = 0;

    Dictionary *dictionary(const std::optional<QString> &name);
    std::optional<QString> firstMisspelledIn(Dictionary *dictionary, const QString &text) const;
    QStringList guessesIn(Dictionary *dictionary, const QString &word);
    QJsonObject check(Dictionary *dictionary, const QString &word, bool guesses = true);
};

SpellChecker::SpellChecker(CustomDictionaryManager *dictionary, const QString &language,
                           const QStringList &dictionaryFolders, QObject *parent)
    : QObject(parent), m_dictionary(dictionary), m_language(language), m_folders(dictionaryFolders),
      m_shared(std::make_shared<Shared>())
{
    m_shared->folders = dictionaryFolders;
    m_shared->receiver = this;
    if (m_dictionary) {
        connect(m_dictionary, &CustomDictionaryManager::appWordsChanged, this,
                &SpellChecker::dictionaryWordsChanged);
        connect(m_dictionary, &CustomDictionaryManager::systemWordsChanged, this,
                &SpellChecker::dictionaryWordsChanged);
    }
}

SpellChecker::~SpellChecker()
{
    {
        // A running job tests the receiver under the same mutex before each word, so from here on
        // it gives up at its next word and no longer touches the checker.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    m_worker.stop();
}

CustomDictionaryManager *SpellChecker::customDictionary() const { return m_dictionary; }

QStringList SpellChecker::availableDictionaries() const
{
    QStringList names;
    for (const QString &folder : m_folders) {
        const QDir dir(folder);
        for (const QFileInfo &aff : dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable)) {
            const QString name = aff.completeBaseName();
            // A name counts only when both of its files are readable in the same folder, and is
            // listed once however many folders have it.
            if (QFileInfo(dir.filePath(name + QStringLiteral(".dic"))).isReadable() && !names.contains(name))
                names.append(name);
        }
    }
    // Sorting makes the last resort in dictionaryFor(), the first available name, independent of
    // the order of the folders.
    names.sort();
    return names;
}

// Tries the exact name, then for English the nearer variant, then any dictionary of the same
// language, then en_US, then whatever comes first. Candidates need not be installed; the last loop
// skips those that are not. With en_GB and en_US installed, "en-AU" has no exact match and gets
// en_GB; with only de_DE and en_US, "de-AT" gets de_DE. The result is empty only when there is no
// dictionary at all.
std::optional<QString> SpellChecker::dictionaryFor(const QString &language) const
{
    const QStringList available = availableDictionaries();
    const QString wanted = QString(language).replace(u'-', u'_');
    if (available.contains(wanted))
        return wanted;
    const QString prefix = wanted.section(u'_', 0, 0).toLower();
    const QString region = wanted.section(u'_', 1).toUpper();
    QStringList candidates;
    if (prefix == QStringLiteral("en")) {
        candidates = britishRegions.contains(region) || region == QStringLiteral("AU")
                         ? QStringList{QStringLiteral("en_GB"), QStringLiteral("en_US")}
                         : QStringList{QStringLiteral("en_US"), QStringLiteral("en_GB")};
    }
    for (const QString &name : available) {
        if (name == prefix || name.startsWith(prefix + u'_'))
            candidates.append(name);
    }
    candidates.append(QStringLiteral("en_US"));
    if (!available.isEmpty())
        candidates.append(available.first());
    for (const QString &candidate : std::as_const(candidates)) {
        if (available.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Callers run this before they lock the mutex, because dictionaryWordsChanged() locks it too and a
// std::mutex cannot be locked twice by one thread. It also works on members that no lock guards,
// so it stays out of the worker's job.
std::optional<QString> SpellChecker::prepare(const QString &language)
{
    // The choice is kept per language, so a dictionary installed later is not noticed for a
    // language already resolved.
    auto resolved = m_resolved.constFind(language);
    if (resolved == m_resolved.cend())
        resolved = m_resolved.insert(language, dictionaryFor(language));
    const std::optional<QString> name = *resolved;
    // Logged once per language. Hyphens are replaced before comparing, so "en-GB" served by en_GB
    // is no fallback.
    if (!m_fallbackLogged.contains(language) && name.value_or(QString()) != QString(language).replace(u'-', u'_')) {
        m_fallbackLogged.insert(language);
        const QString outcome = name ? QStringLiteral("; using ") + *name : QStringLiteral("; words are not checked");
        core::Log::write(QStringLiteral("⚠️ No spelling dictionary for ") + language + outcome);
    }
    // The custom dictionary's words as they are now go into every dictionary; later changes follow.
    if (m_dictionary && !m_customWordsRead) {
        m_customWordsRead = true;
        // No page holds an answer yet: the words read now change none.
        m_readingCustomWords = true;
        m_dictionary->loadIfNeeded();
        // Takes the words over even when loading announced no change; if it did, this second pass
        // finds no difference.
        dictionaryWordsChanged();
        m_readingCustomWords = false;
    }
    return name;
}

// Opens a dictionary on first use and keeps it. The mutex must be held, and the pointer is good
// only until it is released, because dictionaryWordsChanged() may drop all open dictionaries.
SpellChecker::Dictionary *SpellChecker::Shared::dictionary(const std::optional<QString> &name)
{
    // No name is stored under the empty key, as an entry without Hunspell.
    const QString key = name.value_or(QString());
    if (auto found = open.find(key); found != open.end())
        return found->second.get();
    auto made = std::make_unique<Dictionary>();
    made->name = key;
    if (name) {
        for (const QString &folder : std::as_const(folders)) {
            const QDir dir(folder);
            const QString aff = dir.filePath(key + QStringLiteral(".aff"));
            const QString dic = dir.filePath(key + QStringLiteral(".dic"));
            if (QFileInfo(aff).isReadable() && QFileInfo(dic).isReadable()) {
                made->hunspell =
                    std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
                break;
            }
        }
    }
    const QString encoding = made->hunspell ? QString::fromStdString(made->hunspell->get_dict_encoding())
                                            : QStringLiteral("UTF-8");
    // An encoding name that Qt does not know falls back to UTF-8.
    const auto converter =
        QStringConverter::encodingForName(encoding.toLatin1().constData()).value_or(QStringConverter::Utf8);
    made->encoder = QStringEncoder(converter);
    made->decoder = QStringDecoder(converter);
    // A dictionary opened late gets all the words added so far, so it accepts the same ones as
    // those that were already open.
    for (const QString &word : std::as_const(dictionaryWords))
        made->add(word);
    for (const QString &word : std::as_const(learned))
        made->add(word);
    Dictionary *result = made.get();
    open.emplace(key, std::move(made));
    return result;
}

// Cuts the text at Unicode word boundaries and returns the first piece with a letter that is
// neither learned nor known to Hunspell. Spaces, punctuation and bare numbers are pieces too and
// are passed over: "the 42 catz" gives "the", " ", "42", " " and "catz", and the last one is
// returned. The mutex must be held.
std::optional<QString> SpellChecker::Shared::firstMisspelledIn(Dictionary *dictionary, const QString &text) const
{
    if (!dictionary->hunspell)
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when there is no further boundary; the rest then counts as one
        // piece and the loop ends.
        if (end < 0)
            end = text.size();
        const QString piece = text.mid(start, end - start);
        if (hasLetter(piece) && !learned.contains(piece) && !dictionary->hunspell->spell(dictionary->encode(piece)))
            return piece;
        start = end;
    }
    return std::nullopt;
}

std::optional<QString> SpellChecker::firstMisspelledWord(const QString &text)
{
    const std::optional<QString> name = prepare(m_language);
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->firstMisspelledIn(m_shared->dictionary(name), text);
}

QStringList SpellChecker::guesses(const QString &word)
{
    const std::optional<QString> name = prepare(m_language);
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->guessesIn(m_shared->dictionary(name), word);
}

// Keeps Hunspell's order and drops repeats, which do occur because a capitalised word is asked for
// in two forms.
QStringList SpellChecker::Shared::guessesIn(Dictionary *dictionary, const QString &word)
{
    QStringList result;
    if (!dictionary->hunspell)
        return result;
    const auto add = [&result](const QString &guess) {
        if (!result.contains(guess))
            result.append(guess);
    };
    // Hunspell lists a capitalised word's own guesses before those of its lower-case form, so "Teh"
    // at the start of a sentence would offer "Te", "Th", "Eh" … long before "The". The lower-case
    // form's guesses, capitalised, come first; the word's own follow.
    if (isCapitalised(word)) {
        for (const std::string &bytes : dictionary->hunspell->suggest(dictionary->encode(word.toLower()))) {
            QString guess = dictionary->decode(bytes);
            // For "Teh" the guess "the" becomes "The". A guess that already has an upper-case
            // letter, such as a name, keeps its own spelling.
            if (!guess.isEmpty() && !hasUpper(guess))
                guess[0] = guess.front().toUpper();
            add(guess);
        }
    }
    for (const std::string &guess : dictionary->hunspell->suggest(dictionary->encode(word)))
        add(dictionary->decode(guess));
    return result;
}

// Accepts the word from now on in every open dictionary; those opened later take it from the
// learned set. Nothing is stored here: addToDictionary() also hands the word to the custom
// dictionary.
void SpellChecker::learnWord(const QString &word)
{
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->learned.contains(word))
        return;
    m_shared->learned.insert(word);
    for (auto &[name, dictionary] : m_shared->open) {
        dictionary->add(word);
        // Any cached answer may rest on the word having been unknown, so the whole cache goes.
        dictionary->cache.clear();
    }
}

bool SpellChecker::hasLearnedWord(const QString &word) const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->learned.contains(word);
}

QJsonObject SpellChecker::checkWord(const QString &word)
{
    const std::optional<QString> name = prepare(m_language);
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->check(m_shared->dictionary(name), word);
}

// Fills a cached answer in two steps. The first lookup stores whether the word is misspelled;
// "suggestions" is added to the same entry when guesses are first asked for. A correct word gets
// no such key, and a call without guesses still returns those an earlier call has found. The mutex
// must be held.
QJsonObject SpellChecker::Shared::check(Dictionary *dictionary, const QString &word, bool guesses)
{
    static const QString suggestionsKey = QStringLiteral("suggestions");
    static const QString misspelledKey = QStringLiteral("misspelled");
    auto cached = dictionary->cache.find(word);
    if (cached == dictionary->cache.end()) {
        ++lookedUp;
        QJsonObject result{{QStringLiteral("word"), word}, {misspelledKey, false}};
        if (firstMisspelledIn(dictionary, word))
            result.insert(misspelledKey, true);
        // Emptied before the insertion, because clearing afterwards would invalidate the iterator
        // used below.
        if (dictionary->cache.size() >= cacheLimit)
            dictionary->cache.clear();
        cached = dictionary->cache.insert(word, result);
    }
    // Guessing costs far more than looking up: only for the words whose guesses are asked for.
    if (guesses && cached->value(misspelledKey).toBool() && !cached->contains(suggestionsKey)) {
        ++guessed;
        QJsonArray suggestions;
        // The word may consist of several pieces, and the guesses belong to the first wrong one:
        // for "well-knwon" they are guesses for "knwon", not for the whole.
        if (const std::optional<QString> misspelled = firstMisspelledIn(dictionary, word)) {
            for (const QString &guess : guessesIn(dictionary, *misspelled)) {
                if (suggestions.size() == maximumSuggestions)
                    break;
                suggestions.append(guess);
            }
        }
        // Stored even when empty, so a word without guesses is not guessed again.
        cached->insert(suggestionsKey, suggestions);
    }
    return *cached;
}

// A language given here stays the current one for later calls as well.
QJsonArray SpellChecker::checkWords(const QStringList &words, const std::optional<QString> &language)
{
    if (language)
        setLanguage(*language);
    const std::optional<QString> name = prepare(m_language);
    QJsonArray results;
    for (const QString &word : words) {
        // Locked for one word at a time, so the worker can get in between. The dictionary is
        // therefore looked up again for each word, as it may have been dropped meanwhile.
        const std::lock_guard lock(m_shared->mutex);
        results.append(m_shared->check(m_shared->dictionary(name), word));
    }
    return results;
}

// Picks the language and the dictionary on the calling thread, then leaves the lookups to the
// worker. The answer is kept in m_requests under its number and does not travel with the job.
void SpellChecker::checkWordsLater(const QStringList &words, const std::optional<QString> &language, bool guesses,
                                   QObject *context, std::function<void(const QJsonArray &)> answer)
{
    if (language)
        setLanguage(*language);
    const std::optional<QString> name = prepare(m_language);
    const quint64 request = ++m_lastRequest;
    m_wordsAsked += int(words.size());
    m_requests.insert(request, Request{context != nullptr, context, std::move(answer)});
    // The job captures the shared state and not the checker, so the state lives as long as the job
    // does.
    m_worker.get()->post([shared = m_shared, request, name, words, guesses] {
        QJsonArray results;
        // A word at a time, so that a synchronous call or a learned word waits for one word at most.
        for (const QString &word : words) {
            const std::lock_guard lock(shared->mutex);
            if (!shared->receiver)
                return;
            results.append(shared->check(shared->dictionary(name), word, guesses));
        }
        // Held while the answer is queued, so the destructor cannot get past clearing the receiver
        // between the test and the call. The queued call runs in the checker's thread, and Qt
        // discards it if the checker is destroyed first.
        const std::lock_guard lock(shared->mutex);
        if (SpellChecker *receiver = shared->receiver) {
            QMetaObject::invokeMethod(
                receiver, [receiver, request, results] { receiver->deliver(request, results); }, Qt::QueuedConnection);
        }
    });
}

int SpellChecker::wordsLookedUp() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->lookedUp;
}

int SpellChecker::wordsGuessed() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->guessed;
}

void SpellChecker::deliver(quint64 request, const QJsonArray &results)
{
    // Taken out, so each request is answered at most once. owned records that a context was given;
    // a null context then means that it is gone, and the answer is dropped.
    const Request asked = m_requests.take(request);
    if (!asked.owned || asked.context)
        asked.answer(results);
}

void SpellChecker::addToDictionary(const QString &word)
{
    // Learned first, so the word passes at once even when there is no custom dictionary to keep
    // it.
    learnWord(word);
    if (m_dictionary)
        m_dictionary->addWord(word);
}

void SpellChecker::setLanguage(const QString &language)
{
    // Takes effect with the next prepare(). Caches belong to dictionaries and not to the language,
    // so none has to be emptied.
    m_language = language;
}

// Brings the dictionaries in line with the custom words by comparing them with the set taken over
// last. If {a, b} was held and {b, c} is current, a was removed and c added; because of the
// removal all dictionaries are closed, and they get b and c when they are next opened. With
// additions only, the open ones are extended in place.
void SpellChecker::dictionaryWordsChanged()
{
    if (!m_dictionary)
        return;
    QSet<QString> current;
    for (const QStringList &list : {m_dictionary->appWords(), m_dictionary->systemWords()})
        current.unite(QSet<QString>(list.cbegin(), list.cend()));
    QSet<QString> removed;
    QSet<QString> added;
    {
        // The lock ends with this block, before the signal below: a slot may call the checker
        // again, which would lock the same mutex.
        const std::lock_guard lock(m_shared->mutex);
        removed = m_shared->dictionaryWords - current;
        added = current - m_shared->dictionaryWords;
        m_shared->dictionaryWords = current;
        if (!removed.isEmpty()) {
            // Hunspell cannot forget a word without forbidding it, so dictionaries reopen without it.
            for (const QString &word : removed)
                m_shared->learned.remove(word);
            m_shared->open.clear();
        } else {
            for (auto &[name, dictionary] : m_shared->open) {
                for (const QString &word : added)
                    dictionary->add(word);
                if (!added.isEmpty())
                    dictionary->cache.clear();
            }
        }
    }
    // Only answers given before can be out of date.
    if (!m_customWordsRead || m_readingCustomWords)
        return;
    QStringList changed(removed.cbegin(), removed.cend());
    changed.append(QStringList(added.cbegin(), added.cend()));
    if (changed.isEmpty())
        return;
    // A QSet has no fixed order; sorting gives listeners a stable one.
    changed.sort();
    for (const QString &word : std::as_const(changed)) {
        if (!m_changedWords.contains(word))
            m_changedWords.append(word);
    }
    emit wordsChanged(changed);
}

QMetaObject::Connection SpellChecker::onWordsChanged(QObject *context,
                                                     std::function<void(const QStringList &)> changed)
{
    // Without a context the connection lasts as long as the checker itself.
    return connect(this, &SpellChecker::wordsChanged, context ? context : this, std::move(changed));
}

void followSpellCheckToggle(core::Commands *commands)
{
    // The observer is a child of the commands it follows, so it goes with them.
    static const QString observerName = QStringLiteral("spellCheckToggleObserver");
    // A second observer on the same commands would flip the setting twice per toggle and so leave
    // it unchanged.
    if (!commands || commands->findChild<QObject *>(observerName, Qt::FindDirectChildrenOnly))
        return;
    auto *observer = new QObject(commands);
    observer->setObjectName(observerName);
    QObject::connect(commands, &core::Commands::toggleSpellCheck, observer, [] {
        core::Settings *settings = core::Settings::instance();
        settings->setValue(SpellCheckKeys::enabled, !storedSpellCheckEnabled(settings));
    });
}

bool storedSpellCheckEnabled(core::Settings *settings)
{
    // Null settings stand for the application's shared instance; with nothing stored, checking is
    // on.
    core::Settings *store = settings ? settings : core::Settings::instance();
    return store->boolean(SpellCheckKeys::enabled, true);
}

QString storedSpellCheckLanguage(core::Settings *settings)
{
    core::Settings *store = settings ? settings : core::Settings::instance();
    return store->string(SpellCheckKeys::language, QStringLiteral("auto"));
}

// The region matters only for "auto"; any other stored value is returned as it is. "NZ" gives
// en_GB, "AU" gives en_AU, and an empty region counts as US and gives en_US.
QString resolvedSpellCheckLanguage(const QString &stored, const QString &region)
{
    if (stored != QStringLiteral("auto"))
        return stored;
    const QString effective = region.isEmpty() ? QStringLiteral("US") : region;
    if (effective == QStringLiteral("AU"))
        return QStringLiteral("en_AU");
    if (britishRegions.contains(effective))
        return QStringLiteral("en_GB");
    return QStringLiteral("en_US");
}

QString resolvedSpellCheckLanguage(core::Settings *settings)
{
    // A system locale without a territory is passed on as an empty region.
    const QLocale locale = QLocale::system();
    const QString region =
        locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    return resolvedSpellCheckLanguage(storedSpellCheckLanguage(settings), region);
}

QString spellCheckSettingScript(bool enabled, const QString &language)
{
    return enabled ? PageFunctions::enableSpellCheck(language) : PageFunctions::disableSpellCheck();
}

QString setSpellCheckLanguageScript(const QString &language)
{
    return PageFunctions::setSpellCheckLanguage(language);
}

// Before the editor is ready nothing is sent or remembered, so the caller has to apply the setting
// again once it is. The language is resolved only for enabling, since the disabling call takes
// none.
void applySpellCheckSetting(bool enabled, bool editorReady, const std::function<void(const QString &)> &runScript,
                            core::Settings *settings)
{
    if (!editorReady || !runScript)
        return;
    runScript(spellCheckSettingScript(enabled, enabled ? resolvedSpellCheckLanguage(settings) : QString()));
}

// Teaches the checker the custom dictionary's words once per settings store. Without a checker or
// dictionary it returns before the mark is set, so a later call can still do the work.
void migrateCustomWords(SpellChecker *checker, CustomDictionaryManager *dictionary, core::Settings *settings)
{
    if (!checker || !dictionary)
        return;
    core::Settings *store = settings ? settings : core::Settings::instance();
    if (store->boolean(SpellCheckKeys::migrated, false))
        return;
    for (const QString &word : dictionary->allWords()) {
        if (!checker->hasLearnedWord(word))
            checker->learnWord(word);
    }
    // Set after the words were learned, and also when there were none.
    store->setValue(SpellCheckKeys::migrated, true);
}

} // namespace tolvu::editor
