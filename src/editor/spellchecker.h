// The program's spell checker: Hunspell dictionaries per language, the custom dictionary loaded into
// each, and the rules that switch the page's spell checking. The page's requests are checked on a
// worker (a thread of its own, or the installed core::Executor): a guess takes tens of milliseconds.
#pragma once

#include <core/executor.h>
#include <editor/spellingservice.h>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>

namespace tolvu::core {
class Commands;
class Settings;
} // namespace tolvu::core

namespace tolvu::editor {

class CustomDictionaryManager;

namespace SpellCheckKeys {
inline const QString enabled = QStringLiteral("spellCheckEnabled");                           // default true
inline const QString language = QStringLiteral("spellCheckLanguage");                         // default "auto"
inline const QString migrated = QStringLiteral("migratedCustomWordsToNSSpellChecker");        // default false
} // namespace SpellCheckKeys

class SpellChecker final : public QObject, public SpellingService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpellChecker)

public:
    static constexpr int maximumSuggestions = 5;

    // Dictionaries ("<language>.aff" + ".dic") are looked up in `dictionaryFolders` in order. The
    // checker starts with `language`; every dictionary it opens also accepts the custom dictionary's words.
    explicit SpellChecker(CustomDictionaryManager *dictionary, const QString &language,
                          const QStringList &dictionaryFolders = {QStringLiteral("/usr/share/hunspell")},
                          QObject *parent = nullptr);
    ~SpellChecker() override;

    // The custom dictionary whose words every dictionary accepts; null when there is none.
    CustomDictionaryManager *customDictionary() const;
    // The language last set, as given.
    QString language() const { return m_language; }
    // The installed dictionary used for a language: its own, else the closest one; absent when none is installed.
    std::optional<QString> dictionaryFor(const QString &language) const;
    QStringList availableDictionaries() const;

    // The first word of the text that is misspelled in the current language; absent when none is.
    std::optional<QString> firstMisspelledWord(const QString &text);
    // The dictionary's guesses for a word, best first: for a capitalised word ("Teh") those of its
    // lower-case form, capitalised ("The"), before its own.
    QStringList guesses(const QString &word);

    // Accepted from now on in every language, until the custom dictionary drops the word.
    void learnWord(const QString &word);
    bool hasLearnedWord(const QString &word) const;

    // {"word", "misspelled"[, "suggestions" (at most five)]} for one text in the current language. The
    // synchronous calls check on the calling thread, waiting for a word the worker is checking.
    QJsonObject checkWord(const QString &word);

    QJsonArray checkWords(const QStringList &words, const std::optional<QString> &language) override;
    void checkWordsLater(const QStringList &words, const std::optional<QString> &language, bool guesses,
                         QObject *context, std::function<void(const QJsonArray &)> answer) override;
    // Learns the word as given; the custom dictionary keeps it trimmed.
    void addToDictionary(const QString &word) override;
    // Stays in force for every later check until another language is set.
    void setLanguage(const QString &language) override;

    QMetaObject::Connection onWordsChanged(QObject *context, std::function<void(const QStringList &)> changed) override;
    QStringList changedWords() const override { return m_changedWords; }

    // Requests asked with checkWordsLater whose answer has not been handed on or dropped yet.
    int pendingRequestCount() const { return int(m_requests.size()); }
    // The work done so far: words asked about with checkWordsLater, words looked up in a dictionary
    // (an answer kept is not looked up again), and words whose guesses were made.
    int wordsAsked() const { return m_wordsAsked; }
    int wordsLookedUp() const;
    int wordsGuessed() const;

signals:
    // Words the custom dictionary took in or let go, checked anew from now on.
    void wordsChanged(const QStringList &words);

private:
    struct Request
    {
        bool owned = false;
        QPointer<QObject> context;
        std::function<void(const QJsonArray &)> answer;
    };
    struct Dictionary;
    struct Shared;

    // The dictionary name for a language (looked up once, a fallback logged once), with the custom
    // dictionary's words read the first time.
    std::optional<QString> prepare(const QString &language);
    void dictionaryWordsChanged();
    void deliver(quint64 request, const QJsonArray &results);

    QPointer<CustomDictionaryManager> m_dictionary;
    QString m_language;
    QStringList m_folders;
    QHash<QString, std::optional<QString>> m_resolved; // language → dictionary name, looked up once
    QSet<QString> m_fallbackLogged;
    bool m_customWordsRead = false;
    bool m_readingCustomWords = false;
    QStringList m_changedWords;
    std::shared_ptr<Shared> m_shared;
    core::WorkerExecutor m_worker;
    quint64 m_lastRequest = 0;
    int m_wordsAsked = 0;
    QHash<quint64, Request> m_requests;
};

// The stored preferences as their readers take them (settings null: the process-wide settings):
// "spellCheckEnabled", true when absent or unreadable; "spellCheckLanguage", "auto" when absent.
bool storedSpellCheckEnabled(core::Settings *settings = nullptr);
QString storedSpellCheckLanguage(core::Settings *settings = nullptr);

// "spellCheckLanguage" unless it is "auto"; then by region: "AU" gives "en_AU", the British-spelling
// regions "en_GB", every other region (or none) "en_US".
QString resolvedSpellCheckLanguage(const QString &stored, const QString &region);
// The same from the stored preference and the system locale's region.
QString resolvedSpellCheckLanguage(core::Settings *settings = nullptr);

// Every toggleSpellCheck of the commands flips "spellCheckEnabled" once in the process-wide settings,
// whether or not an editor screen is open; open screens follow the preference. Installed once per
// commands object; nothing without one.
void followSpellCheckToggle(core::Commands *commands);

// "editorBridge.enableSpellCheck('<language>')" or "editorBridge.disableSpellCheck()".
QString spellCheckSettingScript(bool enabled, const QString &language);
QString setSpellCheckLanguageScript(const QString &language);
// Switches the page's spell checking with the resolved language; nothing before the editor is
// ready or without a web view (an empty runner).
void applySpellCheckSetting(bool enabled, bool editorReady, const std::function<void(const QString &)> &runScript,
                            core::Settings *settings = nullptr);

// Once per settings store: teaches the checker every word of the custom dictionary. Without a checker
// or a dictionary there is nothing to teach and the flag stays as it is.
void migrateCustomWords(SpellChecker *checker, CustomDictionaryManager *dictionary,
                        core::Settings *settings = nullptr);

} // namespace tolvu::editor
