/*
 * Converts UUIDs between QUuid and their 36-character text. Both parsers check the length, the
 * hyphens and the digits, and give nullopt at the first mismatch. Both writers go through one
 * helper and differ only in the digit table they pass.
 */
#include "uuid.h"

namespace tolvu::core {

std::optional<QUuid> parseUuid(QStringView text)
{
    // QUuid::fromString also takes other forms, such as braces, so the strict shape is checked
    // before it is called.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    return id;
}

namespace {

// Gives -1 for a non-digit, since 0 is a valid value; callers must test it before shifting.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QUuid> parseUuidUtf8(QByteArrayView text)
{
    if (text.size() != 36)
        return std::nullopt;
    char bytes[16];
    int next = 0;
    // The groups have even lengths, so a pair starting inside one never crosses a hyphen or the
    // end, and the 32 digits fill exactly 16 bytes.
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 << 4 | 7 = 0xA7.
        bytes[next++] = char(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

namespace {

// The 8-4-4-4-12 form written straight into one string: a backup writes millions of them.
QString uuidTextIn(const QUuid &id, const char16_t (&digits)[17])
{
    // Shifting puts the high byte first on any host: a data1 of 0x12345678 is written as 12 34 56
    // 78.
    const quint8 bytes[16] = {quint8(id.data1 >> 24), quint8(id.data1 >> 16), quint8(id.data1 >> 8), quint8(id.data1),
                              quint8(id.data2 >> 8),  quint8(id.data2),        quint8(id.data3 >> 8), quint8(id.data3),
                              id.data4[0],            id.data4[1],             id.data4[2],           id.data4[3],
                              id.data4[4],            id.data4[5],             id.data4[6],           id.data4[7]};
    // The string starts uninitialized, so the loop must write all 36 places: 32 digits and 4
    // hyphens.
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = QChar(digits[bytes[i] >> 4]);
        *out++ = QChar(digits[bytes[i] & 0xf]);
    }
    return text;
}

} // namespace

QString uuidText(const QUuid &id) { return uuidTextIn(id, u"0123456789ABCDEF"); }

QString uuidTextLower(const QUuid &id) { return uuidTextIn(id, u"0123456789abcdef"); }

QUuid newUuid() { return QUuid::createUuid(); }

} // namespace tolvu::core
