/*
 * Keeps two word lists: the app's own, which is edited and saved, and one gathered from other
 * spell checkers' files, which is only read. allWords(), the two counts and the edits first call
 * loadIfNeeded(), so the files are read on first use. An edit changes the app list in memory,
 * signals it, then rewrites the whole file. Words are compared in Unicode normalization form C but
 * kept as they were spelled, so a composed and a decomposed "é" count as the same letter.
 */
#include "customdictionarymanager.h"

#include <core/filereplace.h>
#include <core/log.h>
#include <core/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>

namespace tolvu::editor {

namespace {

// Reads the whole file as strict UTF-8; the error text on failure.
bool readUtf8(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and reports no failure itself; without this check a read
    // that broke off would pass for a shorter file.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    // Stateless makes a character cut off at the end of the bytes an error; a stateful decoder
    // would hold it back and wait for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so the text has to be stored
    // before hasError() is asked.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("The file is not valid UTF-8 text.");
        return false;
    }
    *text = std::move(decoded);
    return true;
}

} // namespace

const QString CustomDictionaryManager::fileName = QStringLiteral("custom-dictionary.txt");

CustomDictionaryManager::CustomDictionaryManager(const QString &dictionaryPath, const QStringList &systemCandidates,
                                                 QObject *parent)
    : QObject(parent), m_dictionaryPath(dictionaryPath), m_systemCandidates(systemCandidates)
{
}

QString CustomDictionaryManager::defaultPath()
{
    return QDir(core::applicationFolder()).filePath(fileName);
}

QStringList CustomDictionaryManager::systemCandidates(const QString &language, const QString &homeFolder,
                                                      const QString &configFolder)
{
    // A language that could leave its folder names no file.
    if (language.isEmpty() || language.contains(u'/') || language.contains(u'\\') || language.startsWith(u'.'))
        return {};
    const QString home = homeFolder.isEmpty() ? QDir::homePath() : homeFolder;
    const QString config =
        configFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : configFolder;
    QStringList candidates{QDir(home).filePath(QStringLiteral(".hunspell_") + language)};
    // With an empty folder the path would be relative to the working directory, so that candidate
    // is left out.
    if (!config.isEmpty())
        candidates.append(QDir(config).filePath(QStringLiteral("enchant/") + language + QStringLiteral(".dic")));
    return candidates;
}

// The file name in the path picks the format; the text is passed in, so nothing is read here.
QStringList CustomDictionaryManager::systemWordsOf(const QString &path, const QString &text)
{
    const QStringList lines = splitWords(text);
    if (!QFileInfo(path).fileName().startsWith(QStringLiteral(".hunspell_")))
        return lines;
    QStringList words;
    for (const QString &line : lines) {
        if (line.startsWith(u'*'))
            continue;
        // "word/model": the part after an unescaped slash names the word whose affixes it takes.
        QString word;
        // For example "and\/or/cat" gives "and/or": the escaped slash is kept without its
        // backslash, and the bare one ends the word. A backslash before another character stays.
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line.at(i) == u'\\' && i + 1 < line.size() && line.at(i + 1) == u'/') {
                word.append(u'/');
                ++i;
            } else if (line.at(i) == u'/') {
                break;
            } else {
                word.append(line.at(i));
            }
        }
        // Cutting at the slash can leave a blank ("word /model") or nothing at all ("/model"), so
        // the piece is trimmed and tested again.
        word = trimmedWord(word);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

// Changes memory only and does not save. Words set before the first load are replaced by that
// load.
void CustomDictionaryManager::setAppWords(const QStringList &words)
{
    if (words == m_appWords)
        return;
    m_appWords = words;
    emit appWordsChanged();
}

void CustomDictionaryManager::setSystemWords(const QStringList &words)
{
    if (words == m_systemWords)
        return;
    m_systemWords = words;
    emit systemWordsChanged();
}

void CustomDictionaryManager::setIsLoaded(bool loaded)
{
    if (loaded == m_isLoaded)
        return;
    m_isLoaded = loaded;
    emit isLoadedChanged();
}

// The app's words come first, so where both lists hold a word, the app's spelling and position
// win.
QStringList CustomDictionaryManager::allWords()
{
    loadIfNeeded();
    QStringList result;
    QSet<QString> seen;
    for (const QStringList *list : {&m_appWords, &m_systemWords}) {
        for (const QString &word : *list) {
            const QString key = word.normalized(QString::NormalizationForm_C);
            if (!seen.contains(key)) {
                seen.insert(key);
                result.append(word);
            }
        }
    }
    return result;
}

// Counts entries with their repeats, so the two counts together can exceed the size of allWords().
int CustomDictionaryManager::customWordCount()
{
    loadIfNeeded();
    return int(m_appWords.size());
}

int CustomDictionaryManager::systemWordCount()
{
    loadIfNeeded();
    return int(m_systemWords.size());
}

// Only the app's list is searched for a duplicate, so a word known from a system list is still
// added. The comparison respects case: "Paris" and "paris" are two entries.
void CustomDictionaryManager::addWord(const QString &word)
{
    loadIfNeeded();
    const QString trimmed = trimmedWord(word);
    if (trimmed.isEmpty())
        return;
    // One entry per line: a word that still spans lines would read back as several.
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), isLineBreak))
        return;
    const QString key = trimmed.normalized(QString::NormalizationForm_C);
    for (const QString &existing : std::as_const(m_appWords)) {
        if (existing.normalized(QString::NormalizationForm_C) == key)
            return;
    }
    // The signal goes out before the file is written, so a slot that reads the file still finds
    // the old content.
    m_appWords.append(trimmed);
    emit appWordsChanged();
    save();
    core::Log::write(QStringLiteral("📖 Added '") + trimmed + QStringLiteral("' to custom dictionary (") +
                     QString::number(m_appWords.size()) + QStringLiteral(" words)"));
}

// The word is not trimmed here, unlike in addWord(). The system list is untouched, so allWords()
// may still return the word afterwards.
void CustomDictionaryManager::removeWord(const QString &word)
{
    loadIfNeeded();
    const QString key = word.normalized(QString::NormalizationForm_C);
    // A loaded file may repeat a word or spell it in another normalization form; all such entries
    // go at once, or the word would still be known.
    m_appWords.removeIf([&key](const QString &entry) { return entry.normalized(QString::NormalizationForm_C) == key; });
    emit appWordsChanged();
    save();
    core::Log::write(QStringLiteral("📖 Removed '") + word + QStringLiteral("' from custom dictionary (") +
                     QString::number(m_appWords.size()) + QStringLiteral(" words)"));
}

void CustomDictionaryManager::loadIfNeeded()
{
    if (m_isLoaded)
        return;
    // The flag is set before reading, so a slot that asks for words during the load returns from
    // loadIfNeeded() at once and does not start a second load. Such a slot can still see lists
    // that are not filled yet.
    setIsLoaded(true);
    loadSystemDictionary();
    loadAppDictionary();
}

void CustomDictionaryManager::loadSystemDictionary()
{
    QStringList words;
    QSet<QString> seen;
    bool found = false;
    // A candidate that is absent or unreadable is passed over, and the remaining ones are still
    // tried.
    for (const QString &path : std::as_const(m_systemCandidates)) {
        if (!QFileInfo::exists(path))
            continue;
        QString text;
        QString error;
        if (!readUtf8(path, &text, &error)) {
            core::Log::write(QStringLiteral("⚠️ Could not read system dictionary at ") + path + QStringLiteral(": ") +
                             error);
            continue;
        }
        found = true;
        const QStringList fileWords = systemWordsOf(path, text);
        // A word another list already gave is kept once; a list's own repeats stay, as in the file.
        QSet<QString> fromEarlierLists = seen;
        // With a first file of a, b and a second of b, c, c the result is a, b, c, c. The snapshot
        // is what lets the second c through, since `seen` already holds it by then.
        for (const QString &word : fileWords) {
            const QString key = word.normalized(QString::NormalizationForm_C);
            if (fromEarlierLists.contains(key))
                continue;
            seen.insert(key);
            words.append(word);
        }
        // This is the number of words in the file, including those skipped because an earlier list
        // had them.
        core::Log::write(QStringLiteral("📖 Loaded ") + QString::number(fileWords.size()) +
                         QStringLiteral(" system dictionary words from ") + QFileInfo(path).fileName());
    }
    if (!found)
        core::Log::write(
            QStringLiteral("ℹ️ No system dictionary found (no words learned via Hunspell or the desktop spell checker)"));
    // Set once after the last file, so listeners get at most one signal per load.
    setSystemWords(words);
}

// An absent or unreadable file leaves the app list empty, replacing what was in memory.
void CustomDictionaryManager::loadAppDictionary()
{
    if (m_dictionaryPath.isEmpty() || !QFileInfo::exists(m_dictionaryPath)) {
        setAppWords({});
        return;
    }
    QString text;
    QString error;
    if (!readUtf8(m_dictionaryPath, &text, &error)) {
        core::Log::write(QStringLiteral("⚠️ Could not read app dictionary: ") + error);
        setAppWords({});
        return;
    }
    const QStringList words = splitWords(text);
    setAppWords(words);
    core::Log::write(QStringLiteral("📖 Loaded ") + QString::number(words.size()) +
                     QStringLiteral(" app dictionary words"));
}

// Without a path the list lives in memory only.
void CustomDictionaryManager::save()
{
    if (m_dictionaryPath.isEmpty())
        return;
    // QSaveFile does not create missing folders, so the folder must exist before open().
    QDir().mkpath(QFileInfo(m_dictionaryPath).absolutePath());
    QSaveFile file(m_dictionaryPath);
    const QByteArray bytes = m_appWords.join(u'\n').toUtf8();
    QString error;
    // The chain stops at the first failure, so a short write is never committed. QSaveFile writes
    // to a temporary file, which leaves the old dictionary in place until the commit. Only the
    // commit can fill `error`; for the earlier steps the file's own text is logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !core::commitSaveFile(file, &error)) {
        core::Log::write(QStringLiteral("❌ Could not save app dictionary: ") + (error.isEmpty() ? file.errorString() : error));
    }
}

QStringList CustomDictionaryManager::splitWords(const QString &text)
{
    QStringList words;
    qsizetype start = 0;
    // The loop runs one step past the end to close a last line without a break; the size test
    // comes first so that at() is not called there. "a\r\nb" splits into "a", "" and "b", and the
    // empty piece is dropped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            const QString word = trimmedWord(text.mid(start, i - start));
            if (!word.isEmpty())
                words.append(word);
            start = i + 1;
        }
    }
    return words;
}

// splitWords() and addWord() share this test, so a word that addWord() accepts is not split when
// the file is read back. Change it for both or neither.
bool CustomDictionaryManager::isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString CustomDictionaryManager::trimmedWord(const QString &word)
{
    // QChar::isSpace covers the white space and line-break characters, tab included.
    return word.trimmed();
}

} // namespace tolvu::editor
