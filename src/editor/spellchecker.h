// The program's spell checker: Hunspell dictionaries per language, the custom dictionary loaded into
// each, and the rules that switch the page's spell checking.
#pragma once

#include <editor/spellingservice.h>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>

class Hunspell;

namespace tolvu::core {
class Settings;
}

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
    bool hasLearnedWord(const QString &word) const { return m_learned.contains(word); }

    // {"word", "misspelled"[, "suggestions" (at most five)]} for one text in the current language.
    QJsonObject checkWord(const QString &word);

    QJsonArray checkWords(const QStringList &words, const std::optional<QString> &language) override;
    void checkWordsLater(const QStringList &words, const std::optional<QString> &language, QObject *context,
                         std::function<void(const QJsonArray &)> answer) override;
    // Learns the word as given; the custom dictionary keeps it trimmed.
    void addToDictionary(const QString &word) override;
    // Stays in force for every later check until another language is set.
    void setLanguage(const QString &language) override;

    // How much one turn of the event loop may spend on a queued request.
    void setSliceLimits(int milliseconds, int words);
    int pendingRequestCount() const { return int(m_jobs.size()); }

private:
    struct Job
    {
        QStringList words;
        QString language;
        qsizetype next = 0;
        QJsonArray results;
        bool owned = false;
        QPointer<QObject> context;
        std::function<void(const QJsonArray &)> answer;
    };
    struct Dictionary;

    Dictionary *dictionaryForLanguage(const QString &language);
    QJsonObject checkWordIn(const QString &word, const QString &language);
    QStringList guessesIn(Dictionary *dictionary, const QString &word);
    std::optional<QString> firstMisspelledIn(Dictionary *dictionary, const QString &text) const;
    void dictionaryWordsChanged();
    void scheduleSlice();
    void runSlice();

    QPointer<CustomDictionaryManager> m_dictionary;
    QString m_language;
    QStringList m_folders;
    std::map<QString, std::unique_ptr<Dictionary>> m_open; // by dictionary name
    QHash<QString, std::optional<QString>> m_resolved; // language → dictionary name, looked up once
    QSet<QString> m_fallbackLogged;
    QSet<QString> m_learned;
    QSet<QString> m_dictionaryWords; // the custom dictionary's words as last loaded into the dictionaries
    std::deque<Job> m_jobs;
    bool m_sliceScheduled = false;
    int m_sliceMilliseconds = 8;
    int m_sliceWords = 1000;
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
