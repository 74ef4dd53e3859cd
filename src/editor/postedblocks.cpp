/*
 * Keeps the last posted document for each page object as separate blocks and turns every further
 * post into the whole content. A post is parsed and checked first; then it either replaces all
 * that is held or splices a run of blocks into it, and content() joins the blocks again. The lists
 * of JSON, texts and word counts share one index per block, so a change to one has to be made to
 * all three. A patch must name the number of the last accepted post, so posts have to be applied
 * in the order they were made.
 */
#include "postedblocks.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>

#include <core/text.h>

#include <numeric>

namespace tolvu::editor {

namespace {

// The strings of an array; none when it is no array or holds anything else.
std::optional<QStringList> strings(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &each : array) {
        if (!each.isString())
            return std::nullopt;
        list.append(each.toString());
    }
    return list;
}

// A whole number, as JSON numbers come; none otherwise.
std::optional<qint64> whole(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that qint64 cannot hold is
    // undefined. The upper limit is 2^53 - 1, up to which a double holds every whole number
    // exactly. 2.5 is refused because it comes back from the cast as 2.
    if (number < 0 || number > 9007199254740991.0 || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

QList<int> wordCounts(const QStringList &texts)
{
    QList<int> words;
    words.reserve(texts.size());
    for (const QString &text : texts)
        words.append(core::countWords(text));
    return words;
}

QList<QByteArray> utf8(const QStringList &texts)
{
    QList<QByteArray> bytes;
    bytes.reserve(texts.size());
    for (const QString &text : texts)
        bytes.append(text.toUtf8());
    return bytes;
}

// A child of the page, found by its name.
class Holder final : public QObject
{
public:
    explicit Holder(QObject *page) : QObject(page) { setObjectName(QStringLiteral("tolvuPostedBlocks")); }
    PostedBlocks blocks;
};

} // namespace

PostedBlocks *PostedBlocks::of(QObject *page)
{
    if (!page)
        return nullptr;
    // Holder has no Q_OBJECT macro, so it is looked up as a plain QObject and cast. That is right
    // only as long as no other direct child of the page carries this name.
    auto *holder = static_cast<Holder *>(
        page->findChild<QObject *>(QStringLiteral("tolvuPostedBlocks"), Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new Holder(page);
    return &holder->blocks;
}

void PostedBlocks::clear()
{
    // With no document id held, a patch for any document is refused, so the next post has to be a
    // whole one.
    m_documentId.reset();
    m_seq = 0;
    m_head.clear();
    m_tail.clear();
    m_jsons.clear();
    m_texts.clear();
    m_words.clear();
    m_wordCount = 0;
}

std::optional<PostedBlocks::Content> PostedBlocks::apply(const QUuid &documentId, const QJsonObject &blocks)
{
    const std::optional<qint64> seq = whole(blocks.value(QLatin1String("seq")));
    const std::optional<QStringList> jsons = strings(blocks.value(QLatin1String("jsons")));
    const std::optional<QStringList> texts = strings(blocks.value(QLatin1String("texts")));
    // Both kinds of post need these fields, and jsons and texts pair up by index, so unequal
    // lengths are refused before anything held is touched.
    if (!seq || !jsons || !texts || jsons->size() != texts->size())
        return std::nullopt;

    if (!blocks.contains(QLatin1String("base"))) {
        const QJsonValue head = blocks.value(QLatin1String("head"));
        const QJsonValue tail = blocks.value(QLatin1String("tail"));
        if (!head.isString() || !tail.isString())
            return std::nullopt;
        // Text that cannot make a JSON object is no document.
        const QString first = head.toString();
        // Without blocks, head and tail meet directly and the closing brace may stand in either:
        // head "{}" with an empty tail passes. With blocks in between, the tail has to bring the
        // brace itself.
        const QString last = jsons->isEmpty() ? first + tail.toString() : tail.toString();
        if (!first.startsWith(u'{') || !last.endsWith(u'}'))
            return std::nullopt;
        m_documentId = documentId;
        m_seq = *seq;
        m_head = first.toUtf8();
        m_tail = tail.toString().toUtf8();
        m_jsons = utf8(*jsons);
        m_texts = *texts;
        // The separator between blocks is white space: no word spans two blocks.
        m_words = wordCounts(m_texts);
        m_wordCount = std::accumulate(m_words.cbegin(), m_words.cend(), 0);
        return content();
    }

    const std::optional<qint64> base = whole(blocks.value(QLatin1String("base")));
    const std::optional<qint64> from = whole(blocks.value(QLatin1String("from")));
    const std::optional<qint64> removed = whole(blocks.value(QLatin1String("removed")));
    // With five blocks held, from 3 and removed 2 just fits; from 5 and removed 0 appends. whole()
    // keeps both numbers below 2^53, so their sum cannot overflow.
    if (!base || !from || !removed || m_documentId != documentId || *base != m_seq ||
        *from + *removed > m_jsons.size())
        return std::nullopt;
    m_seq = *seq;
    // The old counts leave the total while they are still in the list. A total of 10 that loses
    // blocks of 2 and 3 words and gains one of 4 ends at 9.
    for (qsizetype i = *from; i < *from + *removed; ++i)
        m_wordCount -= m_words.at(i);
    m_jsons.remove(*from, *removed);
    m_texts.remove(*from, *removed);
    m_words.remove(*from, *removed);
    // Empty places are made in one step and filled below, so the blocks behind them move once and
    // not once per new block.
    m_jsons.insert(*from, jsons->size(), QByteArray());
    m_texts.insert(*from, texts->size(), QString());
    m_words.insert(*from, texts->size(), 0);
    for (qsizetype i = 0; i < jsons->size(); ++i) {
        m_jsons[*from + i] = jsons->at(i).toUtf8();
        m_texts[*from + i] = texts->at(i);
        m_words[*from + i] = core::countWords(texts->at(i));
        m_wordCount += m_words.at(*from + i);
    }
    return content();
}

PostedBlocks::Content PostedBlocks::content() const
{
    Content built;
    // n blocks are joined by n - 1 commas; the maximum keeps an empty list from counting -1.
    qsizetype jsonSize = m_head.size() + m_tail.size() + std::max<qsizetype>(0, m_jsons.size() - 1);
    for (const QByteArray &json : m_jsons)
        jsonSize += json.size();
    built.json.reserve(jsonSize);
    built.json.append(m_head);
    for (qsizetype i = 0; i < m_jsons.size(); ++i) {
        if (i > 0)
            built.json.append(',');
        built.json.append(m_jsons.at(i));
    }
    built.json.append(m_tail);
    built.text = m_texts.join(blockSeparator);
    built.layout = {m_wordCount, m_head, m_tail, m_jsons};
    return built;
}

} // namespace tolvu::editor
