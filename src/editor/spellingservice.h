// What the page bridge needs of spell checking; the Hunspell-backed checker implements it.
#pragma once

#include <core/scheduler.h>

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolvu::editor {

class SpellingService
{
public:
    virtual ~SpellingService() = default;

    // One result object per word, in order: "word", "misspelled", and "suggestions" (at most five) when misspelled.
    virtual QJsonArray checkWords(const QStringList &words, const std::optional<QString> &language) = 0;
    // "checkSpelling" without holding up the caller: the language is set at once, the results come
    // to `answer` on a later turn of the event loop, and only while `context` lives. Answers keep the
    // order of requests. Without `guesses` a misspelled word's "suggestions" may be left out: marking
    // words needs none, and guessing costs far more than checking. (This default checks at once; the
    // Hunspell checker checks on a worker.)
    virtual void checkWordsLater(const QStringList &words, const std::optional<QString> &language, bool guesses,
                                 QObject *context, std::function<void(const QJsonArray &)> answer)
    {
        Q_UNUSED(guesses);
        const QJsonArray results = checkWords(words, language);
        core::Scheduler::current()->schedule(0, false, context, [results, answer = std::move(answer)] { answer(results); });
    }
    // "addToDictionary": learns the word and keeps it in the custom dictionary.
    virtual void addToDictionary(const QString &word) = 0;
    // "setSpellLanguage".
    virtual void setLanguage(const QString &language) = 0;
    // `changed` gets the words whose answer changed (the custom dictionary took them in or let them
    // go), while `context` lives; pages that hold answers for them get new ones. None by default.
    virtual QMetaObject::Connection onWordsChanged(QObject *context, std::function<void(const QStringList &)> changed)
    {
        Q_UNUSED(context);
        Q_UNUSED(changed);
        return {};
    }
    // Every word whose answer changed in this run, for a page that was away meanwhile.
    virtual QStringList changedWords() const { return {}; }
};

} // namespace tolvu::editor
