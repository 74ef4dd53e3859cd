// The search of the documents' stored plain texts, answered off the window's thread.
#pragma once

#include <core/executor.h>
#include <model/modelcontext.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::model {

class Database;
class ModelObject;

// The stored documents whose stored plain text contains the text as QString::contains(text,
// Qt::CaseInsensitive) finds it, read through the connection: from the search index when `indexed`
// (the connection knows the index's terms table, see prepareSearchConnection) and the index can
// answer the text, else by reading every stored plain text. None when the store cannot answer.
std::optional<QSet<qint64>> storedPlainTextsHolding(Database &db, bool indexed, const QString &text);
// Makes a connection able to ask the search index (its terms table, in the connection's temporary
// schema); false when the store has no index.
bool prepareSearchConnection(Database &db);

// Row keys as bits, for look-ups that cost the same whatever their number (keys far out in a hash).
class RowKeyBits final
{
public:
    explicit RowKeyBits(const QSet<qint64> &keys);
    bool contains(qint64 key) const
    {
        if (key >= 0 && quint64(key) < quint64(m_bits.size()) * 64)
            return (m_bits[size_t(key / 64)] >> (key % 64)) & 1u;
        return !m_far.isEmpty() && m_far.contains(key);
    }

private:
    std::vector<quint64> m_bits;
    QSet<qint64> m_far;
};

// What a search answered, brought up to date by the caller for the documents written since.
class DocumentTextMatches final
{
public:
    // Whether the document's stored plain text matched, as far as the answer knows, which may be
    // wrong for a document written since the search began (see writtenSince).
    bool contains(qint64 rowKey) const { return m_keys && m_keys->contains(rowKey); }
    // Documents whose plain text was written (or that came into the store) since before the search
    // read the store: the answer may not hold their stored text, which is to be asked again.
    const QSet<qint64> &writtenSince() const { return m_writtenSince; }

private:
    friend class DocumentTextSearch;
    std::shared_ptr<const RowKeyBits> m_keys;
    QSet<qint64> m_writtenSince;
};

// Searches the stored plain texts of a store's documents on a worker (a thread of its own, or the
// installed core::Executor) with a read-only connection of its own, so that the window's thread never
// waits for the store. Only the latest search is answered: the answer of an earlier one is dropped,
// never handed on after a later one. A store that cannot be opened again (an in-memory one) is never
// searched here: available() is false.
class DocumentTextSearch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentTextSearch)

public:
    explicit DocumentTextSearch(ModelContext *context, QObject *parent = nullptr);
    ~DocumentTextSearch() override;

    ModelContext *context() const { return m_context; }
    bool available() const;

    // The answer for the text when the last search was of it and has come in; none otherwise. The
    // store could not answer: an answer without keys (contains() false), with failed() true.
    std::optional<DocumentTextMatches> answer(const QString &text) const;
    bool failed(const QString &text) const { return m_answered && m_answeredText == text && !m_answerKeys; }
    // Starts a search of the text unless it is the last one asked for; answered() follows.
    void search(const QString &text);
    // Drops the search under way: its answer is never handed on.
    void cancel();
    bool isSearching() const { return m_searching; }

signals:
    void answered(const QString &text);

private:
    struct Shared;
    void noteWritten(ModelObject *object, int column);
    void noteInserted(ModelObject *object);
    void noteSaved();
    void deliver(quint64 ticket, const QString &text, std::shared_ptr<const RowKeyBits> keys);

    QPointer<ModelContext> m_context;
    std::shared_ptr<Shared> m_shared;
    core::WorkerExecutor m_worker;
    quint64 m_ticket = 0; // of the last search asked for
    QString m_searchedText;
    bool m_searching = false;
    // The last answer that came in, and the writes it may not hold.
    bool m_answered = false;
    QString m_answeredText;
    std::shared_ptr<const RowKeyBits> m_answerKeys;
    quint64 m_answerSavedThrough = 0;
    // Writes of stored plain texts: each document's last, numbered; the number of the last write a
    // successful save has stored; the saved number when the search under way began.
    quint64 m_writes = 0;
    quint64 m_savedThrough = 0;
    quint64 m_searchSavedThrough = 0;
    QHash<qint64, quint64> m_lastWrite;
};

} // namespace tolvu::model
