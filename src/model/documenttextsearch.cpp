#include "documenttextsearch.h"

#include <core/executor.h>
#include <model/database.h>
#include <model/document.h>
#include <model/modelcontext.h>

#include <QFileInfo>
#include <QList>
#include <atomic>
#include <mutex>

namespace tolvu::model {

namespace {

// The index's answer (and a scan of the documents it does not hold yet); none when the index cannot
// answer the text.
std::optional<QSet<qint64>> indexedPlainTextsHolding(Database &db, const QString &text)
{
    const QString folded = Database::foldedForSearch(text);
    const QList<uint> points = folded.toUcs4();
    if (points.isEmpty() || points.contains(Database::kSearchTextEnd.unicode()))
        return std::nullopt;
    qint64 through = 0;
    qint64 target = 0;
    if (!db.forEachRow(QStringLiteral("SELECT \"through\", \"target\" FROM \"DocumentSearchFill\""),
                       [&](const RowCursor &row) {
                           through = row.int64(0);
                           target = row.int64(1);
                       }))
        return std::nullopt;
    QSet<qint64> keys;
    const auto add = [&keys](const RowCursor &row) { keys.insert(row.int64(0)); };
    core::Status read;
    if (points.size() >= 3) {
        // A phrase of trigrams at consecutive places: the folded text holds the folded needle.
        const QString phrase = u'"' + QString(folded).replace(u'"', QStringLiteral("\"\"")) + u'"';
        read = db.forEachRow(QStringLiteral("SELECT rowid FROM \"DocumentSearch\" WHERE \"DocumentSearch\" MATCH ?"),
                             add, {phrase});
    } else {
        // Every place of a stored text starts a trigram (the end marks see to the last two), so a needle
        // of one or two characters is in the texts holding a trigram that starts with it.
        char32_t last = points.last() + 1;
        if (last >= 0xD800 && last <= 0xDFFF)
            last = 0xE000;
        QList<uint> above = points;
        above.last() = last;
        const QString from = QStringLiteral("SELECT DISTINCT doc FROM temp.\"DocumentSearchTerms\" WHERE term >= ?");
        read = last > 0x10FFFF ? db.forEachRow(from, add, {folded})
                               : db.forEachRow(from + QStringLiteral(" AND term < ?"), add,
                                               {folded, QString::fromUcs4(reinterpret_cast<const char32_t *>(above.constData()),
                                                                          above.size())});
    }
    if (!read)
        return std::nullopt;
    if (through < target) {
        // The range the fill has yet to index is read as stored: what the index holds of a document there
        // may be older than its text.
        keys.removeIf([through, target](qint64 key) { return key > through && key <= target; });
        const QString sql = QStringLiteral("SELECT \"pk\" FROM %1 WHERE \"pk\" > ? AND \"pk\" <= ? AND text_contains(%2, ?)")
                                .arg(Database::quotedName(Document::staticSchema().entity),
                                     Database::quotedName(Document::staticSchema().columns[Document::PlainTextColumn].name));
        if (!db.forEachRow(sql, add, {through, target, text}))
            return std::nullopt;
    }
    return keys;
}

} // namespace

std::optional<QSet<qint64>> storedPlainTextsHolding(Database &db, bool indexed, const QString &text)
{
    if (indexed) {
        if (std::optional<QSet<qint64>> keys = indexedPlainTextsHolding(db, text))
            return keys;
    }
    const QString sql = QStringLiteral("SELECT \"pk\" FROM %1 WHERE text_contains(%2, ?)")
                            .arg(Database::quotedName(Document::staticSchema().entity),
                                 Database::quotedName(Document::staticSchema().columns[Document::PlainTextColumn].name));
    QSet<qint64> keys;
    if (!db.forEachRow(sql, [&keys](const RowCursor &row) { keys.insert(row.int64(0)); }, {text}))
        return std::nullopt;
    return keys;
}

bool prepareSearchConnection(Database &db)
{
    bool exists = false;
    if (!db.forEachRow(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'DocumentSearch'"),
                       [&exists](const RowCursor &) { exists = true; }) ||
        !exists)
        return false;
    return bool(db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.\"DocumentSearchTerms\" "
                                       "USING fts5vocab(main, 'DocumentSearch', 'instance')")));
}

RowKeyBits::RowKeyBits(const QSet<qint64> &keys)
{
    // Keys come from one sequence from 1: the bits reach the largest key unless it lies far beyond the
    // others (then those beyond are looked up in a hash).
    constexpr qint64 kMostBits = qint64(1) << 27;
    qint64 largest = 0;
    for (qint64 key : keys) {
        if (key >= 0 && key < kMostBits)
            largest = qMax(largest, key);
    }
    m_bits.assign(size_t(keys.isEmpty() ? 0 : largest / 64 + 1), 0);
    for (qint64 key : keys) {
        if (key >= 0 && key < kMostBits)
            m_bits[size_t(key / 64)] |= quint64(1) << (key % 64);
        else
            m_far.insert(key);
    }
}

// What the jobs share with the search: its connection (made by the first job) and the number of the
// latest search, which a job compares with its own before it reads and before it answers.
struct DocumentTextSearch::Shared
{
    QString path;
    std::atomic<quint64> latest = 0;
    std::mutex mutex; // guards receiver and the connection
    DocumentTextSearch *receiver = nullptr;
    std::unique_ptr<Database> db;
    bool opened = false;
    bool indexed = false;
};

DocumentTextSearch::DocumentTextSearch(ModelContext *context, QObject *parent)
    : QObject(parent), m_context(context), m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
    if (!context)
        return;
    m_shared->path = context->path();
    connect(context, &ModelContext::objectWritten, this, &DocumentTextSearch::noteWritten);
    connect(context, &ModelContext::objectInserted, this, &DocumentTextSearch::noteInserted);
    connect(context, &ModelContext::saved, this, &DocumentTextSearch::noteSaved);
}

DocumentTextSearch::~DocumentTextSearch()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    m_shared->latest = 0;
    m_worker.stop();
}

bool DocumentTextSearch::available() const
{
    const QString &path = m_shared->path;
    return m_context && !path.isEmpty() && path != QLatin1String(":memory:");
}

std::optional<DocumentTextMatches> DocumentTextSearch::answer(const QString &text) const
{
    if (!m_answered || m_answeredText != text)
        return std::nullopt;
    DocumentTextMatches matches;
    matches.m_keys = m_answerKeys;
    for (auto it = m_lastWrite.cbegin(); it != m_lastWrite.cend(); ++it) {
        if (it.value() > m_answerSavedThrough)
            matches.m_writtenSince.insert(it.key());
    }
    return matches;
}

void DocumentTextSearch::search(const QString &text)
{
    if (!available() || (m_searching && m_searchedText == text) || (m_answered && m_answeredText == text))
        return;
    const quint64 ticket = ++m_ticket;
    m_searchedText = text;
    m_searching = true;
    m_answered = false;
    m_answerKeys.reset();
    // The store the worker reads holds at least what was saved by now.
    m_searchSavedThrough = m_savedThrough;
    m_shared->latest = ticket;
    m_worker.get()->post([shared = m_shared, ticket, text] {
        if (shared->latest.load() != ticket)
            return; // a later search came before this one started
        std::unique_lock lock(shared->mutex);
        if (!shared->opened) {
            shared->opened = true;
            auto db = std::make_unique<Database>();
            if (QFileInfo::exists(shared->path) && db->open(shared->path)) {
                shared->indexed = prepareSearchConnection(*db);
                if (db->exec(QStringLiteral("PRAGMA query_only = ON")))
                    shared->db = std::move(db);
            }
        }
        std::optional<QSet<qint64>> keys;
        if (shared->db && shared->latest.load() == ticket)
            keys = storedPlainTextsHolding(*shared->db, shared->indexed, text);
        std::shared_ptr<const RowKeyBits> found = keys ? std::make_shared<const RowKeyBits>(*keys) : nullptr;
        if (!shared->receiver || shared->latest.load() != ticket)
            return;
        DocumentTextSearch *receiver = shared->receiver;
        QMetaObject::invokeMethod(
            receiver, [receiver, ticket, text, found] { receiver->deliver(ticket, text, found); },
            Qt::QueuedConnection);
    });
}

void DocumentTextSearch::cancel()
{
    if (!m_searching)
        return;
    ++m_ticket;
    m_shared->latest = 0;
    m_searching = false;
    m_searchedText.clear();
}

void DocumentTextSearch::deliver(quint64 ticket, const QString &text, std::shared_ptr<const RowKeyBits> keys)
{
    if (ticket != m_ticket || !m_searching)
        return; // a later search or a cancel came since
    m_searching = false;
    m_answered = true;
    m_answeredText = text;
    m_answerKeys = std::move(keys);
    m_answerSavedThrough = m_searchSavedThrough;
    emit answered(text);
}

void DocumentTextSearch::noteWritten(ModelObject *object, int column)
{
    if (column == Document::PlainTextColumn && &object->schema() == &Document::staticSchema())
        m_lastWrite.insert(object->rowKey(), ++m_writes);
}

void DocumentTextSearch::noteSaved()
{
    const quint64 before = std::exchange(m_savedThrough, m_writes);
    if (!m_context)
        return;
    // A save the store's writer held stored the documents as they were handed over: those written
    // since are still unsaved, and stay written after it.
    const ModelContext::UnsavedRows unsaved = m_context->unsavedRowsOf(Document::staticSchema());
    for (const QList<ModelObject *> *objects : {&unsaved.inserted, &unsaved.written}) {
        for (const ModelObject *object : *objects) {
            if (m_lastWrite.value(object->rowKey()) > before)
                m_lastWrite.insert(object->rowKey(), ++m_writes);
        }
    }
}

void DocumentTextSearch::noteInserted(ModelObject *object)
{
    if (&object->schema() == &Document::staticSchema())
        m_lastWrite.insert(object->rowKey(), ++m_writes);
}

} // namespace tolvu::model
