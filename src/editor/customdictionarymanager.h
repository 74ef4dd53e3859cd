// The custom spelling dictionary: "custom-dictionary.txt" in the application's folder, one word per line.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tolvu::editor {

class CustomDictionaryManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomDictionaryManager)

public:
    static const QString fileName; // "custom-dictionary.txt"

    // `dictionaryPath` is the file to keep; `systemCandidates` the learned-words files to read, never
    // written: every readable one, in order, each word once.
    explicit CustomDictionaryManager(const QString &dictionaryPath, const QStringList &systemCandidates = {},
                                     QObject *parent = nullptr);

    // The file in the application's folder.
    static QString defaultPath();
    // The user's learned words of the language ("en_US"): Hunspell's personal dictionary
    // ("~/.hunspell_en_US") and the desktop spell checker's list ("<config>/enchant/en_US.dic").
    // Without arguments, the user's home and configuration folders.
    static QStringList systemCandidates(const QString &language, const QString &homeFolder = {},
                                        const QString &configFolder = {});
    // The words of a learned-words file. Hunspell's personal dictionary ("~/.hunspell_*") marks
    // forbidden words with a leading "*" (left out) and may follow a word with "/" and a model word
    // (dropped); other lists hold one word a line.
    static QStringList systemWordsOf(const QString &path, const QString &text);

    QString dictionaryPath() const { return m_dictionaryPath; }
    QStringList appWords() const { return m_appWords; }
    QStringList systemWords() const { return m_systemWords; }
    bool isLoaded() const { return m_isLoaded; }

    void setAppWords(const QStringList &words);
    void setSystemWords(const QStringList &words);
    void setIsLoaded(bool loaded);

    // Both lists without duplicates; loads if needed.
    QStringList allWords();
    int customWordCount();
    int systemWordCount();
    // Adds the trimmed word unless it is empty, holds a line break, or is already present; then saves.
    void addWord(const QString &word);
    // Removes every entry equal to the word as given, saves, and logs even when nothing was removed.
    void removeWord(const QString &word);

    void loadIfNeeded();
    void loadSystemDictionary();
    void loadAppDictionary();
    void save();

    // Splits at every line break, trims each piece and drops empty ones; file order, duplicates kept.
    static QStringList splitWords(const QString &text);
    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators.
    static bool isLineBreak(QChar c);
    static QString trimmedWord(const QString &word);

signals:
    void appWordsChanged();
    void systemWordsChanged();
    void isLoadedChanged();

private:
    QString m_dictionaryPath;
    QStringList m_systemCandidates;
    QStringList m_appWords;
    QStringList m_systemWords;
    bool m_isLoaded = false;
};

} // namespace tolvu::editor
