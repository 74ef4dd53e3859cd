/*
 * Writes JSON piece by piece into a byte buffer, laid out and escaped as QJsonDocument does it,
 * without building a document in memory. Every key, value and opening bracket first passes
 * beginValue, which places commas and indentation from two pieces of state: a stack with one flag
 * per open container, and whether a key has just been written. With a device, the buffer is
 * written out whenever it is found full, and the caller must call finish at the end for the
 * remainder. Without one, the text simply gathers in the buffer.
 */
#include "jsonstreamwriter.h"

#include <QIODevice>
#include <QLocale>
#include <charconv>
#include <cmath>

namespace tolvu::lifecycle {

namespace {

constexpr qsizetype kChunkSize = 1 << 20;

// Takes 0 to 15; for 15 it gives 'a' + 5, which is 'f'.
char hexDigit(uint nibble) { return char(nibble < 10 ? '0' + nibble : 'a' + nibble - 10); }

// QJsonDocument's escapes: the short forms, else \u00XX with lower-case digits.
char *escapeAscii(char *out, char16_t u)
{
    *out++ = '\\';
    switch (u) {
    case u'"': *out++ = '"'; break;
    case u'\\': *out++ = '\\'; break;
    case 0x08: *out++ = 'b'; break;
    case 0x0c: *out++ = 'f'; break;
    case 0x0a: *out++ = 'n'; break;
    case 0x0d: *out++ = 'r'; break;
    case 0x09: *out++ = 't'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hexDigit(u >> 4);
        *out++ = hexDigit(u & 0xf);
    }
    return out;
}

// The slash and 0x7f need no escape in JSON and go out as they are.
bool needsEscape(char16_t u) { return u < 0x20 || u == u'"' || u == u'\\'; }

} // namespace

JsonStreamWriter::JsonStreamWriter(QIODevice *device, Format format)
    : m_device(device), m_compact(format == Format::Compact)
{
    // The size is checked only after a value has been appended, so the buffer runs past the chunk
    // size before it is emptied; the extra quarter absorbs the usual overshoot without a
    // reallocation.
    m_text.reserve(device ? kChunkSize + kChunkSize / 4 : 4096);
}

// A value after its key stays on the key's line, and a top-level value needs no separator.
// Otherwise a comma follows an earlier element, and the indented form adds four spaces per open
// container: the second element at depth 2 gets ",\n" and eight spaces.
void JsonStreamWriter::beginValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElements.isEmpty())
        return;
    if (m_hasElements.last())
        m_text.append(m_compact ? "," : ",\n");
    m_hasElements.last() = true;
    if (!m_compact)
        m_text.append(4 * m_hasElements.size(), ' ');
}

void JsonStreamWriter::open(char bracket)
{
    beginValue();
    m_text.append(bracket);
    if (!m_compact)
        m_text.append('\n');
    // Pushed only after beginValue, which must still see the surrounding container as the last
    // one.
    m_hasElements.append(false);
}

// Needs a matching open, as takeLast requires an entry. The entry is removed first, so the bracket
// is indented like the container's own line. An empty container has had its line break from open
// already and gets no second one.
void JsonStreamWriter::close(char bracket)
{
    const bool hadElements = m_hasElements.takeLast();
    if (!m_compact) {
        if (hadElements)
            m_text.append('\n');
        m_text.append(4 * m_hasElements.size(), ' ');
    }
    m_text.append(bracket);
    if (!m_compact && m_hasElements.isEmpty())
        m_text.append('\n');
    flushIfFull();
}

void JsonStreamWriter::beginObject() { open('{'); }
void JsonStreamWriter::endObject() { close('}'); }
void JsonStreamWriter::beginArray() { open('['); }
void JsonStreamWriter::endArray() { close(']'); }

// A key takes the comma and indentation that its value would otherwise get; the flag then makes
// the next beginValue add nothing. Each key must therefore be followed by a value or a container.
template <typename Text>
void JsonStreamWriter::writeKey(Text name)
{
    beginValue();
    m_text.append('"');
    appendEscaped(name);
    m_text.append(m_compact ? "\":" : "\": ");
    m_afterKey = true;
}

void JsonStreamWriter::key(QStringView name) { writeKey(name); }

void JsonStreamWriter::key(QLatin1String name) { writeKey(name); }

void JsonStreamWriter::value(QStringView text)
{
    beginValue();
    m_text.append('"');
    appendEscaped(text);
    m_text.append('"');
    flushIfFull();
}

void JsonStreamWriter::value(QLatin1String text)
{
    beginValue();
    m_text.append('"');
    appendEscaped(text);
    m_text.append('"');
    flushIfFull();
}

void JsonStreamWriter::value(qint64 number)
{
    beginValue();
    // The longest qint64, -9223372036854775808, takes 20 characters, and to_chars adds no
    // terminating zero.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    m_text.append(digits, end - digits);
}

void JsonStreamWriter::value(double number)
{
    beginValue();
    // Infinities and NaN have no JSON form; QJsonDocument writes them as null.
    if (std::isfinite(number))
        m_text.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    else
        m_text.append("null");
}

void JsonStreamWriter::value(bool flag)
{
    beginValue();
    m_text.append(flag ? "true" : "false");
}

void JsonStreamWriter::valueNull()
{
    beginValue();
    m_text.append("null");
}

void JsonStreamWriter::base64Value(QByteArrayView bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    beginValue();
    // Taken after beginValue, which may itself append a comma and spaces.
    const qsizetype start = m_text.size();
    // Two quotes plus four characters for each started group of three bytes: 4 bytes need 2 + 4 *
    // 2 = 10. The code below fills exactly this size, so nothing is trimmed afterwards; empty
    // input gives just the quotes.
    m_text.resize(start + 2 + 4 * ((bytes.size() + 2) / 3));
    char *out = m_text.data() + start;
    *out++ = '"';
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype whole = bytes.size() - bytes.size() % 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        const uint group = uint(in[i]) << 16 | uint(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = alphabet[group & 63];
    }
    // One or two bytes left over are padded to a full group: the single byte 0x4d gives "TQ==",
    // while 0x4d 0x61 gives "TWE=".
    if (const qsizetype rest = bytes.size() - whole; rest > 0) {
        const uint group = uint(in[whole]) << 16 | (rest == 2 ? uint(in[whole + 1]) << 8 : 0u);
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '"';
    flushIfFull();
}

void JsonStreamWriter::appendEscaped(QStringView text)
{
    const qsizetype start = m_text.size();
    m_text.resize(start + 6 * text.size()); // the longest form of one UTF-16 unit is \uXXXX
    char *out = m_text.data() + start;
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (needsEscape(u))
                out = escapeAscii(out, u);
            else
                *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            // Consumes the low half too, so the pair becomes one four-byte sequence: D83D DE00 is
            // U+1F600 and is written as F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form: QJsonDocument escapes the unit itself.
            *out++ = '\\';
            *out++ = 'u';
            *out++ = hexDigit((u >> 12) & 0xf);
            *out++ = hexDigit((u >> 8) & 0xf);
            *out++ = hexDigit((u >> 4) & 0xf);
            *out++ = hexDigit(u & 0xf);
        }
    }
    // Cuts the worst-case size back to the bytes really written.
    m_text.resize(out - m_text.constData());
}

void JsonStreamWriter::appendEscaped(QLatin1String text)
{
    const qsizetype start = m_text.size();
    m_text.resize(start + 6 * text.size());
    char *out = m_text.data() + start;
    for (const char c : text) {
        // Going through uchar keeps bytes from 0x80 up positive where char is signed. A Latin-1
        // character needs at most two UTF-8 bytes: 0xe9 becomes C3 A9.
        const auto u = char16_t(uchar(c));
        if (u >= 0x80) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (needsEscape(u)) {
            out = escapeAscii(out, u);
        } else {
            *out++ = c;
        }
    }
    m_text.resize(out - m_text.constData());
}

// Strings, base64 values and closing brackets end here; numbers, flags and nulls do not, so their
// bytes wait for the next of those or for finish.
void JsonStreamWriter::flushIfFull()
{
    if (m_device && m_text.size() >= kChunkSize)
        finish();
}

bool JsonStreamWriter::finish()
{
    if (m_device && !m_text.isEmpty()) {
        // A short write counts as a failure. It is final: later text is discarded unwritten and
        // every further finish returns false, so checking the last call is enough.
        if (!m_failed && m_device->write(m_text) != m_text.size())
            m_failed = true;
        // Unlike clear(), resize(0) keeps the reserved memory for the next chunk.
        m_text.resize(0);
    }
    return !m_failed;
}

} // namespace tolvu::lifecycle
