/*
 * Cuts, counts, splits, trims and repairs strings for other code. The functions share no state and
 * leave the caller's string unchanged. Limits and counts of characters are in grapheme clusters,
 * while the loops and offsets inside work on UTF-16 code units.
 */
#include "text.h"

#include <QTextBoundaryFinder>

namespace tolvu::core {

QString prefixCharacters(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (text.size() <= n)
        return text; // a grapheme is at least one code unit
    // The finder starts at 0 and reports each later boundary, the end of the text included, then
    // -1. For "e", U+0301, "x" and n = 1 the first boundary is 2, so the accent stays with its
    // letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == n)
            return text.left(finder.position());
    }
    return text;
}

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

static bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // "a\r\nb" gives "a", "" and "b". The piece after the last newline is appended even when
    // empty, so the result has at least one entry.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

static bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // In a text of spaces alone begin reaches end here, the second loop does not run, and the
    // result is empty.
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

int countWords(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

QString replaceLoneSurrogates(QString text)
{
    const qsizetype size = text.size();
    const QChar *in = text.constData();
    qsizetype i = 0;
    // Most texts hold none: they are returned without a copy.
    for (; i < size; ++i) {
        if (in[i].isSurrogate())
            break;
    }
    if (i == size)
        return text;
    // data() detaches from the caller's string, so `in` must not be used past this point.
    QChar *out = text.data();
    for (; i < size; ++i) {
        const char16_t unit = out[i].unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        // A complete pair is stepped over as one. A high surrogate followed by "a" is replaced
        // alone, and "a" is looked at next; one unit replaces one, so the length stays.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(out[i + 1].unicode())) {
            ++i;
            continue;
        }
        out[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace tolvu::core
