/*
 * Keeps a text behind a single pointer to a reference-counted block. A block is a small header
 * followed either by UTF-8 bytes or, in the shared form, by a QString; the empty and the null
 * string are two static blocks, and no block at all means none. Copies of a PackedText only raise
 * the count, and the last one to go frees the block by the route it was allocated. The text of a
 * block is not altered after construction, which is what lets its holders share it.
 */
#include "storedtext.h"

#include "objectpool.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <new>

namespace tolvu::model {

struct PackedText::Block
{
    // Starts at 1 for whoever creates the block; the private constructor takes that reference over
    // without calling retain().
    std::atomic<int> refs;
    // The UTF-8 bytes that follow, or one of the marks below.
    qint32 size;
};

namespace {

// The marks are negative so that they cannot collide with a byte count; utf8() relies on this.
constexpr qint32 kBoxed = -1;      // a QString follows
constexpr qint32 kNullString = -2; // the null string

// Never freed; copies of them count nothing.
constinit PackedText::Block g_empty{{1}, 0};
constinit PackedText::Block g_null{{1}, kNullString};

PackedText::Block *emptyBlock() { return &g_empty; }
PackedText::Block *nullBlock() { return &g_null; }
bool isStatic(const PackedText::Block *block) { return block == &g_empty || block == &g_null; }

// There is no virtual destructor, so a boxed block must be deleted as a BoxedBlock or its QString
// would leak.
struct BoxedBlock : PackedText::Block
{
    QString text;
};

char *bytesOf(PackedText::Block *block) { return reinterpret_cast<char *>(block + 1); }

// The caller must fill in the bytes, and the size must fit the header's qint32. No terminator is
// stored: "Hello" takes the header and 5 bytes.
PackedText::Block *newUtf8Block(qsizetype size)
{
    void *memory = ObjectPool::allocate(sizeof(PackedText::Block) + size_t(size));
    return new (memory) PackedText::Block{{1}, qint32(size)};
}

} // namespace

PackedText::PackedText(QStringView text, TextForm form)
{
    // A null view ends up here too; a caller that must keep null apart tests for it first, as
    // StoredText does.
    if (text.isEmpty()) {
        m_block = emptyBlock();
        return;
    }
    if (form == TextForm::shared) {
        // The values written to such a column repeat (a status, the user's id): the last few written
        // on this thread are shared again.
        constexpr int kRecent = 8;
        // One cache per thread needs no lock. Its entries hold references of their own, so a
        // cached block outlives the rows that used it.
        thread_local PackedText recent[kRecent];
        thread_local int next = 0;
        for (const PackedText &kept : recent) {
            if (kept.m_block && static_cast<const BoxedBlock *>(kept.m_block)->text == text) {
                *this = kept;
                return;
            }
        }
        *this = shared(text.toString());
        // Only non-empty texts get this far, so each filled slot is a boxed block, as the cast
        // above requires. The ninth distinct value takes the slot of the first, whose block lives
        // on with its other holders.
        recent[next] = *this;
        next = (next + 1) % kRecent;
        return;
    }
    // ASCII narrowed in place; anything else through Qt's encoder.
    const char16_t *in = text.utf16();
    // For "Café" the scan stops at 3 of 4 units, and the encoder produces 5 bytes.
    qsizetype ascii = 0;
    while (ascii < text.size() && in[ascii] < 0x80)
        ++ascii;
    if (ascii == text.size()) {
        m_block = newUtf8Block(ascii);
        char *out = bytesOf(m_block);
        for (qsizetype i = 0; i < ascii; ++i)
            out[i] = char(in[i]);
        return;
    }
    *this = fromUtf8(text.toUtf8());
}

PackedText PackedText::fromUtf8(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return PackedText(emptyBlock());
    Block *block = newUtf8Block(utf8.size());
    std::memcpy(bytesOf(block), utf8.data(), size_t(utf8.size()));
    return PackedText(block);
}

PackedText PackedText::shared(const QString &text)
{
    if (text.isNull())
        return nullString();
    if (text.isEmpty())
        return PackedText(emptyBlock());
    return PackedText(new BoxedBlock{{{1}, kBoxed}, text});
}

PackedText PackedText::nullString() { return PackedText(nullBlock()); }

QString PackedText::toString() const
{
    if (!m_block || m_block->size == kNullString)
        return {};
    if (m_block->size == kBoxed)
        return static_cast<const BoxedBlock *>(m_block)->text;
    if (m_block->size == 0)
        return QStringLiteral("");
    return QString::fromUtf8(reinterpret_cast<const char *>(m_block + 1), m_block->size);
}

// Empty for none, for the null string and for the shared form; the empty string gives a view of
// length 0. The view is valid only while a holder keeps the block.
std::optional<QByteArrayView> PackedText::utf8() const
{
    if (!m_block || m_block->size < 0)
        return std::nullopt;
    return QByteArrayView(reinterpret_cast<const char *>(m_block + 1), m_block->size);
}

void PackedText::retain() const noexcept
{
    // Relaxed order is enough, because the copied holder already keeps the block alive.
    if (m_block && !isStatic(m_block))
        m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

void PackedText::release() noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. Its
    // acquire side makes the other threads' use of the block finish before it is destroyed.
    if (!m_block || isStatic(m_block) || m_block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_block->size == kBoxed) {
        delete static_cast<BoxedBlock *>(m_block);
    } else {
        // Computed before the header is destroyed, and equal to the amount newUtf8Block() asked
        // for.
        const size_t bytes = sizeof(Block) + size_t(m_block->size);
        m_block->~Block();
        ObjectPool::deallocate(m_block, bytes);
    }
    m_block = nullptr;
}

} // namespace tolvu::model
