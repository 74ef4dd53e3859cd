// What the page bridge needs of spell checking; the Hunspell-backed checker implements it.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::editor {

class SpellingService
{
public:
    virtual ~SpellingService() = default;

    // One result object per word, in order: "word", "misspelled", and "suggestions" (at most five) when misspelled.
    virtual QJsonArray checkWords(const QStringList &words, const std::optional<QString> &language) = 0;
    // "addToDictionary": learns the word and keeps it in the custom dictionary.
    virtual void addToDictionary(const QString &word) = 0;
    // "setSpellLanguage".
    virtual void setLanguage(const QString &language) = 0;
};

} // namespace tolvu::editor
