// What a page last posted of a large document, block by block. The page sends such a document whole
// once, then only the run of top-level blocks that changed since its last post; the content is the
// held blocks put together again, so a post costs what changed on both sides of the channel.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class QObject;

namespace tolvu::editor {

class PostedBlocks final
{
public:
    // What this page (an EditorWebPage) posted, kept with it as long as it lives; none without a page.
    static PostedBlocks *of(QObject *page);

    // The separator between the blocks' texts in the document's plain text.
    static inline const QString blockSeparator = QStringLiteral("\n\n");

    // What the held blocks tell of the content beside its JSON and text, worked out block by block as
    // the blocks came: the words of its text, and its JSON's parts (shared with what is held).
    struct Layout
    {
        int wordCount = 0;
        QByteArray head;
        QByteArray tail;
        QList<QByteArray> blocks;
    };

    struct Content
    {
        // The editor JSON as the page wrote it (compact), and the plain text.
        QByteArray json;
        QString text;
        Layout layout;
    };

    // A post's "blocks" field for the document: { seq, head, tail, jsons, texts } (the whole
    // document: its JSON is head, the blocks' JSON texts joined by commas, and tail; its text the
    // blocks' texts joined by blockSeparator) or { seq, base, from, removed, jsons, texts } (removed
    // blocks from index from replaced by these, in the post numbered base). The whole content after
    // it; none when the field is malformed or patches a post not held here (then nothing changes,
    // and the page has to post the whole document again).
    std::optional<Content> apply(const QUuid &documentId, const QJsonObject &blocks);
    // Whether the field is a patch (carries "base"): one that does not apply needs the whole document.
    static bool isPatch(const QJsonObject &blocks) { return blocks.contains(QLatin1String("base")); }

    // Whether a document is held, and which.
    std::optional<QUuid> documentId() const { return m_documentId; }
    void clear();

private:
    Content content() const;

    std::optional<QUuid> m_documentId;
    qint64 m_seq = 0;
    QByteArray m_head;
    QByteArray m_tail;
    QList<QByteArray> m_jsons;
    QStringList m_texts;
    // The words of each block's text, and of all of them.
    QList<int> m_words;
    int m_wordCount = 0;
};

} // namespace tolvu::editor
