// Texts of the many model objects (tasks, documents, schedules), each held in a pointer's width.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace tolvu::model {

// How a text is held. `utf8`: its UTF-8 bytes, half the size of UTF-16 for most texts, made into a
// QString at each read (titles, bodies: texts that differ from row to row). `shared`: a QString, read
// without a copy (a status, an owner: a value repeated down a column, whose holders share one block).
enum class TextForm { utf8, shared };

// One block shared by the copies of a text, as Qt's implicit sharing shares a string; a write to a
// holder gives it another block. Besides texts it holds "none" (no block), a null string and the
// empty string, so that the types below keep what a QString or a std::optional<QString> told apart.
class PackedText
{
public:
    PackedText() noexcept = default; // none
    PackedText(QStringView text, TextForm form); // an empty view: the empty string
    PackedText(const PackedText &other) noexcept : m_block(other.m_block) { retain(); }
    PackedText(PackedText &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PackedText &operator=(PackedText other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~PackedText() { release(); }

    static PackedText fromUtf8(QByteArrayView utf8); // an empty view: the empty string
    static PackedText shared(const QString &text);   // as a QString is: null, empty or a text
    static PackedText nullString();

    struct Block; // internal: see storedtext.cpp

    bool isNone() const { return !m_block; }
    // None and a null string read as a null QString, the empty string as an empty one.
    QString toString() const;
    // The UTF-8 bytes when held so (a save binds them as they are).
    std::optional<QByteArrayView> utf8() const;

private:
    explicit PackedText(Block *block) noexcept : m_block(block) {}
    void retain() const noexcept;
    void release() noexcept;

    Block *m_block = nullptr;
};

// A text that is always there, where a QString member was: a null string stays null.
class StoredText
{
public:
    StoredText() noexcept = default;
    StoredText(const QString &text, TextForm form)
        : m_text(text.isNull() ? PackedText() : PackedText(text, form))
    {
    }
    explicit StoredText(PackedText text) noexcept : m_text(std::move(text)) {}

    QString toString() const { return m_text.toString(); }
    const PackedText &packed() const { return m_text; }

private:
    PackedText m_text; // none: a null string
};

// A text that may be absent, where a std::optional<QString> member was.
class OptionalStoredText
{
public:
    OptionalStoredText() noexcept = default;
    OptionalStoredText(const std::optional<QString> &text, TextForm form)
        : m_text(!text ? PackedText() : text->isNull() ? PackedText::nullString() : PackedText(*text, form))
    {
    }
    explicit OptionalStoredText(PackedText text) noexcept : m_text(std::move(text)) {}

    bool hasValue() const { return !m_text.isNone(); }
    std::optional<QString> toOptional() const
    {
        return m_text.isNone() ? std::nullopt : std::optional<QString>(m_text.toString());
    }
    const PackedText &packed() const { return m_text; }

private:
    PackedText m_text; // none: absent
};

} // namespace tolvu::model
