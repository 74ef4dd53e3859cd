/*
 * Turns model objects into plain backup records, the records into JSON text, and JSON text back
 * into records. Writing goes from the record constructors through BackupFileWriter, which opens
 * the sections in sorted key order and so needs its calls in that order. Reading goes from decode
 * or decodeFile to a parsed root, then through readBackup and readRecords to one reader per record
 * type. FastValue and QtValue give both parsers the same face, so the readers are templates
 * written once. Reading stops at a failure and reports it with the path of the value at fault; no
 * partial backup is returned.
 */
#include "backupfile.h"
#include "simdjsonzero.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <simdjson.h>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#include <unistd.h>

namespace tolvu::lifecycle {

// Writes the time in UTC with whole seconds, the form parseBackupDate reads back. Milliseconds are
// cut off, not rounded: 10:30:00.999 becomes 10:30:00Z, so a time that went through a backup can
// be up to a second earlier than the one in the store.
QString formatBackupDate(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate day = utc.date();
    // Digits written by hand: a backup writes a few dates for each of a million tasks, and the
    // locale's formatting is most of a record's cost. Years outside 1 to 9999 go the locale's way.
    if (!utc.isValid() || day.year() < 1 || day.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    const QTime clock = utc.time();
    // Exactly the 20 characters of yyyy-MM-ddTHH:mm:ssZ, with no terminating zero; the QString at
    // the end is therefore built with an explicit length.
    char16_t text[20];
    // Fills the digits from right to left, so short values get leading zeros: put(5, 7, 2) writes
    // '7' at index 6, then '0' at index 5. A value with more digits than asked for would lose its
    // leading ones, which is why the year is limited to 9999 above.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, day.year(), 4);
    text[4] = u'-';
    put(5, day.month(), 2);
    text[7] = u'-';
    put(8, day.day(), 2);
    text[10] = u'T';
    put(11, clock.hour(), 2);
    text[13] = u':';
    put(14, clock.minute(), 2);
    text[16] = u':';
    put(17, clock.second(), 2);
    text[19] = u'Z';
    return QString(reinterpret_cast<const QChar *>(text), 20);
}

// Accepts the two fixed layouts only and returns the time in UTC. The length is settled before any
// other character is looked at, since at() needs a valid index. Fractions of a second, a missing
// zone and a lower-case 'z' are all refused.
std::optional<QDateTime> parseBackupDate(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss then Z or +HH:mm / -HH:mm, ASCII digits only. One final line feed is let
    // through, as a pattern's "$" lets it through.
    if (text.endsWith(u'\n'))
        text.chop(1);
    const bool zulu = text.size() == 20 && text.at(19) == u'Z';
    const bool offset = text.size() == 25 && (text.at(19) == u'+' || text.at(19) == u'-') && text.at(22) == u':';
    if ((!zulu && !offset) || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T'
        || text.at(13) != u':' || text.at(16) != u':')
        return std::nullopt;
    // The number lambda clears this instead of stopping, so the fields can be read in one go and
    // judged together below. Until that check passes, a value it returned may come from characters
    // that are not digits.
    bool digitsOnly = true;
    const auto number = [&](qsizetype at, qsizetype count) {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text.at(i).unicode();
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    // Out-of-range fields, such as month 13, February 30 or second 60, give an invalid QDate or
    // QTime and are refused below.
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    int offsetSeconds = 0;
    if (offset) {
        const int hours = number(20, 2);
        const int minutes = number(23, 2);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: -05:30 gives -(5 * 3600 + 30 * 60) =
        // -19800.
        offsetSeconds = (hours * 3600 + minutes * 60) * (text.at(19) == u'-' ? -1 : 1);
    }
    if (!digitsOnly || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The text shows local time, so the offset is taken away to reach UTC: 10:30:00+02:00 has an
    // offset of 7200 seconds and becomes 08:30:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// The name carries local time, unlike the dates inside the file, which are UTC. It contains no
// colons, and its fields run from year to second.
QString backupFileName(const QDateTime &time)
{
    // QDateTime::toString(format) is locale-independent, so the digits are always ASCII.
    return QStringLiteral("backup-") + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"))
        + QStringLiteral(".json");
}

// Checks only the prefix and what follows the last dot, not that a date stands between them:
// backup-old.json passes, while backup-2024.json.tmp does not, because its last extension is tmp.
// Both comparisons are case-sensitive.
bool isBackupFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return fileName.startsWith(QLatin1String("backup-")) && dot >= 0 && fileName.mid(dot + 1) == u"json";
}

namespace {

// The common opening of the messages about unreadable content. It is added once, where the full
// path is known: the record readers return bare messages such as "title is missing".
QString damaged(const QString &detail) { return QStringLiteral("The backup file is damaged: ") + detail; }

// Standard Base64 with padding, and only the form toBase64() gives: whole groups of four, nothing
// outside the alphabet, '=' only as the last one or two characters, unused bits zero.
std::optional<QByteArray> decodeCanonicalBase64(QByteArrayView text)
{
    // Maps each possible byte to its 6-bit value, or to -1 when it is outside the alphabet. It is
    // built at compile time and covers all 256 byte values, so the lookups below need no range
    // check.
    static constexpr auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[uchar(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    // Three bytes for each group of four characters, less one for each padding character: 8
    // characters ending in a single '=' give 8 / 4 * 3 - 1 = 5 bytes. Empty text gives empty data,
    // which stays distinct from a member that is absent.
    QByteArray bytes(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    char *out = bytes.data();
    const qsizetype groups = text.size() / 4;
    for (qsizetype g = 0; g < groups; ++g, in += 4) {
        const bool last = g + 1 == groups;
        const int a = table[in[0]];
        const int b = table[in[1]];
        // Padding is excused only in the last group and only in the places counted above. An '='
        // anywhere else is looked up like other characters, gets -1 and fails the check below.
        const int c = last && padding == 2 ? 0 : table[in[2]];
        const int d = last && padding >= 1 ? 0 : table[in[3]];
        // The valid values are 0 to 63, so the OR of the four is negative exactly when at least
        // one of them is -1. One test thus covers the whole group.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const uint group = uint(a) << 18 | uint(b) << 12 | uint(c) << 6 | uint(d);
        if (!last || padding == 0) {
            *out++ = char(group >> 16);
            *out++ = char(group >> 8);
            *out++ = char(group);
        } else if (padding == 1) {
            // Two bytes use 16 of the 18 bits in three characters, so the low two bits of the
            // third must be zero: "QUI=" decodes to "AB", while "QUJ=" would give the same bytes
            // and is refused.
            if (c & 0x03)
                return std::nullopt;
            *out++ = char(group >> 16);
            *out++ = char(group >> 8);
        } else {
            // One byte uses 8 of the 12 bits in two characters, so the low four bits of the second
            // must be zero: "QQ==" decodes to "A", while "QR==" is refused.
            if (b & 0x0f)
                return std::nullopt;
            *out++ = char(group >> 16);
        }
    }
    return bytes;
}

// One JSON value as the record readers see it. Files go through simdjson; QJsonDocument reads the
// few that simdjson refuses or might read otherwise, so every file reads as it always has.
class FastValue final
{
public:
    // Stands for a member the object does not have. Its element refers to no parsed text, so
    // missing() has to be asked before the type tests.
    FastValue() = default;
    explicit FastValue(simdjson::dom::element element) : m_element(element), m_present(true) {}

    // The order of the two tests matters: the element is asked only when there is one. JSON null
    // counts as missing, so the readers treat "dueDate": null like no dueDate at all.
    bool missing() const { return !m_present || m_element.is_null(); }
    bool isString() const { return m_element.is_string(); }
    QString toString() const
    {
        // value_unsafe() skips the type check, so the caller must have seen isString() return
        // true. The same holds for the other conversions of this class with their own tests.
        const std::string_view text = m_element.get_string().value_unsafe();
        // Copies the text into a QString, so the result outlives the parser.
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    // The string's characters as Latin-1 where they are ASCII; anything else fails Base64 either way.
    QByteArray asciiBytes() const
    {
        const std::string_view text = m_element.get_string().value_unsafe();
        // Borrows the parser's memory instead of copying a document's whole content. The bytes
        // must be used up while the parser lives, as asData does by decoding them at once.
        return QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    }
    bool isNumber() const { return m_element.is_number(); }
    double toDouble() const { return m_element.get_double().value_unsafe(); }
    bool isBool() const { return m_element.is_bool(); }
    bool toBool() const { return m_element.get_bool().value_unsafe(); }
    bool isArray() const { return m_element.is_array(); }
    bool isObject() const { return m_element.is_object(); }

    // Calls visit with index and value until it returns false, and returns whether the walk
    // reached the end. The caller must have checked isArray() first.
    template <typename Visit>
    bool forEachElement(Visit &&visit) const
    {
        qsizetype index = 0;
        const simdjson::dom::array array = m_element.get_array().value_unsafe();
        for (const simdjson::dom::element item : array) {
            if (!visit(index++, FastValue(item)))
                return false;
        }
        return true;
    }

    // The last member with each key wins, as in QJsonObject.
    template <std::size_t N>
    void members(const std::array<std::string_view, N> &keys, std::array<FastValue, N> &values) const
    {
        const simdjson::dom::object object = m_element.get_object().value_unsafe();
        // One pass over the object fills all the wanted values. A later duplicate simply
        // overwrites an earlier one, unknown keys are skipped, and keys that are not found leave
        // their default, missing value.
        for (const simdjson::dom::key_value_pair member : object) {
            for (std::size_t i = 0; i < N; ++i) {
                if (member.key == keys[i]) {
                    values[i] = FastValue(member.value);
                    break;
                }
            }
        }
    }

private:
    simdjson::dom::element m_element;
    // Tells an absent member from one that exists; without it missing() would query an element
    // that points nowhere.
    bool m_present = false;
};

// The same interface as FastValue on top of QJsonValue, for the texts that QJsonDocument has to
// read. The templates below use the two interchangeably, so a method added to one is needed in the
// other, with the same meaning for null, absent and duplicate members.
class QtValue final
{
public:
    QtValue() = default;
    explicit QtValue(QJsonValue value) : m_value(std::move(value)) {}

    // QJsonObject::value gives Undefined for an absent key, while a default-constructed QJsonValue
    // is Null; both count as missing here.
    bool missing() const { return m_value.isUndefined() || m_value.isNull(); }
    bool isString() const { return m_value.isString(); }
    QString toString() const { return m_value.toString(); }
    QByteArray asciiBytes() const { return m_value.toString().toLatin1(); }
    bool isNumber() const { return m_value.isDouble(); }
    double toDouble() const { return m_value.toDouble(); }
    bool isBool() const { return m_value.isBool(); }
    bool toBool() const { return m_value.toBool(); }
    bool isArray() const { return m_value.isArray(); }
    bool isObject() const { return m_value.isObject(); }

    template <typename Visit>
    bool forEachElement(Visit &&visit) const
    {
        const QJsonArray array = m_value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!visit(i, QtValue(array.at(i))))
                return false;
        }
        return true;
    }

    template <std::size_t N>
    void members(const std::array<std::string_view, N> &keys, std::array<QtValue, N> &values) const
    {
        const QJsonObject object = m_value.toObject();
        for (std::size_t i = 0; i < N; ++i)
            values[i] = QtValue(object.value(QLatin1String(keys[i].data(), qsizetype(keys[i].size()))));
    }

private:
    QJsonValue m_value;
};

// Reads the members of one JSON object; the first failure is kept with the member's path.
template <typename Value, std::size_t N>
class ObjectReader final
{
public:
    // Collects all members up front, so each read afterwards is a lookup and the order of the
    // reads need not follow the file. The key list is kept by reference and must outlive the
    // reader, which the constant tables below do.
    ObjectReader(const Value &object, const std::array<std::string_view, N> &keys) : m_keys(keys)
    {
        object.members(keys, m_values);
    }

    // Asked once after all reads are done: after the first failure the remaining reads return
    // fallbacks without looking at anything, so no check is needed between them.
    bool failed() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }

    QString string(std::string_view key) { return required(key, &ObjectReader::asString, QString()); }
    std::optional<QString> optionalString(std::string_view key) { return optional(key, &ObjectReader::asString); }
    int integer(std::string_view key) { return required(key, &ObjectReader::asInteger, 0); }
    bool boolean(std::string_view key) { return required(key, &ObjectReader::asBoolean, false); }
    QDateTime date(std::string_view key) { return required(key, &ObjectReader::asDate, QDateTime()); }
    std::optional<QDateTime> optionalDate(std::string_view key) { return optional(key, &ObjectReader::asDate); }
    std::optional<QByteArray> optionalData(std::string_view key) { return optional(key, &ObjectReader::asData); }
    QStringList strings(std::string_view key) { return required(key, &ObjectReader::asStrings, QStringList()); }
    double number(std::string_view key) { return required(key, &ObjectReader::asNumber, 0.0); }
    std::optional<double> optionalNumber(std::string_view key) { return optional(key, &ObjectReader::asNumber); }
    Value array(std::string_view key) { return required(key, &ObjectReader::asArray, Value()); }
    std::optional<Value> optionalArray(std::string_view key) { return optional(key, &ObjectReader::asArray); }

private:
    // A conversion returns nothing when the value has the wrong form, and must have called fail()
    // with the path by then; required() and optional() rely on that and add no message of their
    // own.
    template <typename T>
    using Converter = std::optional<T> (ObjectReader::*)(const Value &, const QString &path);

    static QString memberPath(std::string_view key) { return QString::fromLatin1(key.data(), qsizetype(key.size())); }

    // The key must be in the table given to the constructor. One that is not reaches
    // Q_UNREACHABLE, which is undefined behaviour and not a reported failure, so a new member has
    // to be added to its table before it is read.
    const Value &valueOf(std::string_view key) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (m_keys[i] == key)
                return m_values[i];
        }
        Q_UNREACHABLE();
    }

    template <typename T>
    T required(std::string_view key, Converter<T> convert, T fallback)
    {
        if (failed())
            return fallback;
        const Value &value = valueOf(key);
        // Absent and null are both errors for a required member. The fallback returned then is
        // only a placeholder; the record is thrown away once failed() is seen.
        if (value.missing()) {
            fail(memberPath(key) + QStringLiteral(" is missing"));
            return fallback;
        }
        std::optional<T> converted = (this->*convert)(value, memberPath(key));
        return converted ? std::move(*converted) : fallback;
    }

    template <typename T>
    std::optional<T> optional(std::string_view key, Converter<T> convert)
    {
        if (failed())
            return std::nullopt;
        const Value &value = valueOf(key);
        // Absent or null is fine for an optional member, but one that is present with the wrong
        // type still fails the record: "dueDate": 5 is an error, not "no due date".
        if (value.missing())
            return std::nullopt;
        return (this->*convert)(value, memberPath(key));
    }

    void fail(const QString &message)
    {
        // The earliest failure wins. Since the readers ask for members in their own order, this is
        // the first in reading order, which may differ from the order in the file.
        if (!m_error)
            m_error = message;
    }

    std::optional<QString> asString(const Value &value, const QString &path)
    {
        if (!value.isString()) {
            fail(path + QStringLiteral(" is not a string"));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<int> asInteger(const Value &value, const QString &path)
    {
        // JSON has one number type, so 3.0 passes as 3 while 3.5 is refused. The range is tested
        // on the double before the cast, because converting 2147483648 to a 32-bit int would be
        // undefined.
        const double number = value.isNumber() ? value.toDouble() : 0;
        if (!value.isNumber() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max()) {
            fail(path + QStringLiteral(" is not an integer"));
            return std::nullopt;
        }
        return int(number);
    }

    std::optional<double> asNumber(const Value &value, const QString &path)
    {
        if (!value.isNumber()) {
            fail(path + QStringLiteral(" is not a number"));
            return std::nullopt;
        }
        return value.toDouble();
    }

    std::optional<bool> asBoolean(const Value &value, const QString &path)
    {
        if (!value.isBool()) {
            fail(path + QStringLiteral(" is not a boolean"));
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<QDateTime> asDate(const Value &value, const QString &path)
    {
        // A value that is not a string and a string that is no date give the same message, since
        // both leave the optional empty.
        std::optional<QDateTime> date = value.isString() ? parseBackupDate(value.toString()) : std::nullopt;
        if (!date)
            fail(path + QStringLiteral(" is not a date with whole seconds in UTC"));
        return date;
    }

    std::optional<QByteArray> asData(const Value &value, const QString &path)
    {
        std::optional<QByteArray> data = value.isString() ? decodeCanonicalBase64(value.asciiBytes()) : std::nullopt;
        if (!data)
            fail(path + QStringLiteral(" is not Base64 data"));
        return data;
    }

    std::optional<QStringList> asStrings(const Value &value, const QString &path)
    {
        if (!value.isArray()) {
            fail(path + QStringLiteral(" is not an array"));
            return std::nullopt;
        }
        QStringList result;
        const bool complete = value.forEachElement([&](qsizetype i, const Value &item) {
            if (!item.isString()) {
                // The index goes into the path, so a wrong third tag is reported as "tags[2] is
                // not a string". Returning false ends the walk at the first such item.
                fail(path + u'[' + QString::number(i) + QStringLiteral("] is not a string"));
                return false;
            }
            result.append(item.toString());
            return true;
        });
        if (!complete)
            return std::nullopt;
        return result;
    }

    std::optional<Value> asArray(const Value &value, const QString &path)
    {
        if (!value.isArray()) {
            fail(path + QStringLiteral(" is not an array"));
            return std::nullopt;
        }
        // Checks the type only; the elements are looked at later by readRecords. The returned
        // value is a handle, and with FastValue it stays bound to the parser's tape.
        return value;
    }

    const std::array<std::string_view, N> &m_keys;
    std::array<Value, N> m_values;
    std::optional<QString> m_error;
};

// These tables list the members the reader of each record may ask for. A new member needs its
// entry here with the array's size raised, a line in the read function, and a line in the write
// function at its sorted place.
constexpr std::array<std::string_view, 16> kDocumentKeys{
    "id", "title", "summary", "plainText", "content", "wordCount", "workspaceId", "tags", "isFavorite",
    "isPinned", "isTrashed", "trashedAt", "createdAt", "updatedAt", "ownerId", "ownerType"};
constexpr std::array<std::string_view, 11> kWorkspaceKeys{
    "id", "name", "icon", "color", "sortOrder", "parentId", "isExpanded", "createdAt", "updatedAt",
    "ownerId", "ownerType"};
constexpr std::array<std::string_view, 20> kTaskKeys{
    "id", "title", "body", "checked", "status", "duration", "dueDate", "sourceDocumentId", "sourceWorkspaceId",
    "ownerId", "createdBy", "assigneeId", "tags", "sortOrder", "recurrence", "completedAt", "createdAt",
    "updatedAt", "isDeleted", "deletedAt"};
constexpr std::array<std::string_view, 8> kStatusKeys{
    "id", "label", "color", "icon", "sortOrder", "isCompleted", "workspaceId", "updatedAt"};
constexpr std::array<std::string_view, 6> kScheduleKeys{
    "id", "taskId", "userId", "scheduledDate", "duration", "calendarEventId"};
constexpr std::array<std::string_view, 7> kRootKeys{"version", "createdAt", "documents", "workspaces",
                                                    "tasks", "statusDefinitions", "taskSchedules"};

template <typename Value>
core::Result<BackupDocument> readDocument(const Value &object)
{
    // The readers of all record types work like this one: build the reader, fill a record, check
    // for failure once at the end. Members are checked for type and form, not against each other,
    // and ids stay plain text.
    ObjectReader r(object, kDocumentKeys);
    BackupDocument d;
    d.id = r.string("id");
    d.title = r.string("title");
    d.summary = r.string("summary");
    d.plainText = r.string("plainText");
    // Optional, so a document without content stays distinct from one whose content is empty.
    d.content = r.optionalData("content");
    d.wordCount = r.integer("wordCount");
    d.workspaceId = r.optionalString("workspaceId");
    d.tags = r.strings("tags");
    d.isFavorite = r.boolean("isFavorite");
    d.isPinned = r.boolean("isPinned");
    d.isTrashed = r.boolean("isTrashed");
    d.trashedAt = r.optionalDate("trashedAt");
    d.createdAt = r.date("createdAt");
    d.updatedAt = r.date("updatedAt");
    d.ownerId = r.optionalString("ownerId");
    d.ownerType = r.string("ownerType");
    // The message holds only the member's path, such as "content is not Base64 data". readRecords
    // puts the array and index before it, giving "documents[3].content is not Base64 data".
    if (r.failed())
        return core::Result<BackupDocument>::failure(r.error());
    return d;
}

template <typename Value>
core::Result<BackupWorkspace> readWorkspace(const Value &object)
{
    ObjectReader r(object, kWorkspaceKeys);
    BackupWorkspace w;
    w.id = r.string("id");
    w.name = r.string("name");
    w.icon = r.string("icon");
    w.color = r.string("color");
    w.sortOrder = r.integer("sortOrder");
    w.parentId = r.optionalString("parentId");
    w.isExpanded = r.boolean("isExpanded");
    w.createdAt = r.date("createdAt");
    w.updatedAt = r.date("updatedAt");
    w.ownerId = r.optionalString("ownerId");
    w.ownerType = r.string("ownerType");
    if (r.failed())
        return core::Result<BackupWorkspace>::failure(r.error());
    return w;
}

template <typename Value>
core::Result<BackupTask> readTask(const Value &object)
{
    ObjectReader r(object, kTaskKeys);
    BackupTask t;
    t.id = r.string("id");
    t.title = r.string("title");
    t.body = r.optionalString("body");
    t.checked = r.boolean("checked");
    t.status = r.string("status");
    // Optional here but required in a schedule, which matches the writers: a task's length can be
    // left out, a schedule's is always written.
    t.duration = r.optionalNumber("duration");
    t.dueDate = r.optionalDate("dueDate");
    t.sourceDocumentId = r.optionalString("sourceDocumentId");
    t.sourceWorkspaceId = r.optionalString("sourceWorkspaceId");
    t.ownerId = r.optionalString("ownerId");
    t.createdBy = r.string("createdBy");
    t.assigneeId = r.optionalString("assigneeId");
    t.tags = r.strings("tags");
    t.sortOrder = r.integer("sortOrder");
    t.recurrence = r.optionalString("recurrence");
    t.completedAt = r.optionalDate("completedAt");
    t.createdAt = r.date("createdAt");
    t.updatedAt = r.date("updatedAt");
    t.isDeleted = r.boolean("isDeleted");
    t.deletedAt = r.optionalDate("deletedAt");
    if (r.failed())
        return core::Result<BackupTask>::failure(r.error());
    return t;
}

template <typename Value>
core::Result<BackupStatus> readStatus(const Value &object)
{
    ObjectReader r(object, kStatusKeys);
    BackupStatus s;
    s.id = r.string("id");
    s.label = r.string("label");
    s.color = r.string("color");
    s.icon = r.optionalString("icon");
    s.sortOrder = r.integer("sortOrder");
    s.isCompleted = r.boolean("isCompleted");
    s.workspaceId = r.optionalString("workspaceId");
    // Optional for a status, while documents, workspaces and tasks must have their updatedAt.
    s.updatedAt = r.optionalDate("updatedAt");
    if (r.failed())
        return core::Result<BackupStatus>::failure(r.error());
    return s;
}

template <typename Value>
core::Result<BackupSchedule> readSchedule(const Value &object)
{
    ObjectReader r(object, kScheduleKeys);
    BackupSchedule s;
    s.id = r.string("id");
    s.taskId = r.string("taskId");
    s.userId = r.string("userId");
    s.scheduledDate = r.date("scheduledDate");
    s.duration = r.number("duration");
    s.calendarEventId = r.optionalString("calendarEventId");
    if (r.failed())
        return core::Result<BackupSchedule>::failure(r.error());
    return s;
}

// Large arrays are read in parts side by side; the failure reported is still the first in file order.
template <typename Record, typename Value, typename Read>
core::Result<QList<Record>> readRecords(const Value &array, const QString &path, Read read)
{
    // The elements are gathered first because the parts need access by index, and a simdjson array
    // can only be walked from its start. With FastValue each item is a small handle into the tape,
    // not a copy of the record.
    std::vector<Value> items;
    array.forEachElement([&](qsizetype, const Value &item) {
        items.push_back(item);
        return true;
    });
    const qsizetype count = qsizetype(items.size());
    // Only simdjson's read-only tape is shared between threads; QJsonDocument's rare files stay on one.
    const bool parallel = std::is_same_v<Value, FastValue> && count >= 1024;
    // Between one and four, also when hardware_concurrency() does not know and returns 0. The
    // calling thread is one of the workers.
    const int workers = parallel ? int(qBound(1u, std::thread::hardware_concurrency(), 4u)) : 1;
    // Each part writes its records in place: the list's room is taken once.
    QList<Record> records(count);
    // Taken once, before the threads start: data() may detach the list, and that must not happen
    // while several threads write. Each thread then touches only its own range of records and its
    // own entry in errors, so no lock is needed.
    Record *into = records.data();
    std::vector<std::optional<QString>> errors(workers);
    const auto readPart = [&](int w) {
        // Neighbouring parts share their boundary, so no record is skipped or read twice. With
        // 1026 records and four workers the parts are 0-256, 256-513, 513-769 and 769-1026, each
        // end excluded.
        const qsizetype begin = count * w / workers;
        const qsizetype end = count * (w + 1) / workers;
        for (qsizetype i = begin; i < end; ++i) {
            // A lambda, so that the path text is built only for a record that fails and not for
            // every one of a large array.
            const auto itemPath = [&path, i]() -> QString { return path + u'[' + QString::number(i) + u']'; };
            if (!items[i].isObject()) {
                errors[w] = damaged(itemPath() + QStringLiteral(" is not an object"));
                return;
            }
            auto record = read(items[i]);
            if (!record) {
                // A part stops at its first failure. The other parts run on to their own end or
                // failure, and the results are compared after they have joined.
                errors[w] = damaged(itemPath() + u'.' + record.error());
                return;
            }
            into[i] = std::move(record.value());
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(readPart, w);
    // Part 0 runs on the calling thread, so with one worker no thread is started at all. The joins
    // must come before errors and records are read, and before these locals go out of scope.
    readPart(0);
    for (std::thread &thread : threads)
        thread.join();

    // Parts are in file order and each kept its first failure, so the first entry found here is
    // the earliest bad record in the array, whichever thread noticed it first.
    for (const std::optional<QString> &error : errors) {
        if (error)
            return core::Result<QList<Record>>::failure(*error);
    }
    return records;
}

template <typename Value>
core::Result<BackupData> readBackup(const Value &root)
{
    // Checked before the ObjectReader is built, because members() takes the value for an object
    // without asking.
    if (!root.isObject())
        return core::Result<BackupData>::failure(damaged(QStringLiteral("the top level is not an object")));
    ObjectReader r(root, kRootKeys);
    BackupData data;
    // Any integer is accepted here; the version is handed on in the result without being compared
    // to anything.
    data.version = r.integer("version");
    data.createdAt = r.date("createdAt");
    const Value documentArray = r.array("documents");
    const Value workspaceArray = r.array("workspaces");
    // Tasks, statuses and schedules may be absent. They stay empty optionals in the result, which
    // differs from a file that holds an empty array, and encode() keeps the difference.
    const std::optional<Value> taskArray = r.optionalArray("tasks");
    const std::optional<Value> statusArray = r.optionalArray("statusDefinitions");
    const std::optional<Value> scheduleArray = r.optionalArray("taskSchedules");
    // The top-level members are all checked before a single record is read, so a missing
    // "workspaces" is reported without first reading the documents.
    if (r.failed())
        return core::Result<BackupData>::failure(damaged(r.error()));

    auto documentRecords =
        readRecords<BackupDocument>(documentArray, QStringLiteral("documents"), readDocument<Value>);
    if (!documentRecords)
        return core::Result<BackupData>::failure(documentRecords.error());
    auto workspaceRecords =
        readRecords<BackupWorkspace>(workspaceArray, QStringLiteral("workspaces"), readWorkspace<Value>);
    if (!workspaceRecords)
        return core::Result<BackupData>::failure(workspaceRecords.error());
    data.documents = std::move(documentRecords.value());
    data.workspaces = std::move(workspaceRecords.value());

    // Leaves the target unset when the array is absent and returns a message only on failure. The
    // two value_type steps go from optional<QList<Record>> to QList<Record> and then to Record, so
    // the record type follows from the field that is passed.
    const auto readOptional = [](const std::optional<Value> &array, const QString &path, auto read, auto &into)
        -> std::optional<QString> {
        if (!array)
            return std::nullopt;
        using Record = typename std::remove_reference_t<decltype(into)>::value_type::value_type;
        auto records = readRecords<Record>(*array, path, read);
        if (!records)
            return records.error();
        into = std::move(records.value());
        return std::nullopt;
    };
    // Sections are read one after the other, so with several damaged ones the order of these calls
    // decides which is reported: documents, workspaces, statuses, schedules, then tasks.
    if (auto error = readOptional(statusArray, QStringLiteral("statusDefinitions"), readStatus<Value>,
                                  data.statusDefinitions))
        return core::Result<BackupData>::failure(*error);
    if (auto error = readOptional(scheduleArray, QStringLiteral("taskSchedules"), readSchedule<Value>,
                                  data.taskSchedules))
        return core::Result<BackupData>::failure(*error);
    if (auto error = readOptional(taskArray, QStringLiteral("tasks"), readTask<Value>, data.tasks))
        return core::Result<BackupData>::failure(*error);
    return data;
}

void writeOptional(JsonStreamWriter &writer, QLatin1String key, const std::optional<QString> &value)
{
    // A value that is not set leaves out the key as well; null is not written. The readers take
    // both as missing.
    if (value) {
        writer.key(key);
        writer.value(*value);
    }
}

void writeDate(JsonStreamWriter &writer, QLatin1String key, const QDateTime &value)
{
    writer.key(key);
    writer.value(formatBackupDate(value));
}

void writeOptional(JsonStreamWriter &writer, QLatin1String key, const std::optional<QDateTime> &value)
{
    if (value)
        writeDate(writer, key, *value);
}

void writeString(JsonStreamWriter &writer, QLatin1String key, const QString &value)
{
    writer.key(key);
    writer.value(value);
}

// The type is deduced, so a bool reaches the writer as a bool and an int as a number. A date or an
// optional has its own function above or below.
template <typename T>
void writeScalar(JsonStreamWriter &writer, QLatin1String key, T value)
{
    writer.key(key);
    writer.value(value);
}

void writeTags(JsonStreamWriter &writer, const QStringList &tags);

// Members in sorted key order, as QJsonObject keeps them.
void writeDocument(JsonStreamWriter &writer, const BackupDocument &d)
{
    writer.beginObject();
    // Left out when the document has no content; empty content is still written, and reads back as
    // empty data.
    if (d.content) {
        writer.key(QLatin1String("content"));
        writer.base64Value(*d.content);
    }
    writeDate(writer, QLatin1String("createdAt"), d.createdAt);
    writeString(writer, QLatin1String("id"), d.id);
    writeScalar(writer, QLatin1String("isFavorite"), d.isFavorite);
    writeScalar(writer, QLatin1String("isPinned"), d.isPinned);
    writeScalar(writer, QLatin1String("isTrashed"), d.isTrashed);
    writeOptional(writer, QLatin1String("ownerId"), d.ownerId);
    writeString(writer, QLatin1String("ownerType"), d.ownerType);
    writeString(writer, QLatin1String("plainText"), d.plainText);
    writeString(writer, QLatin1String("summary"), d.summary);
    writeTags(writer, d.tags);
    writeString(writer, QLatin1String("title"), d.title);
    writeOptional(writer, QLatin1String("trashedAt"), d.trashedAt);
    writeDate(writer, QLatin1String("updatedAt"), d.updatedAt);
    writeScalar(writer, QLatin1String("wordCount"), d.wordCount);
    writeOptional(writer, QLatin1String("workspaceId"), d.workspaceId);
    writer.endObject();
}

void writeWorkspace(JsonStreamWriter &writer, const BackupWorkspace &w)
{
    // The order of the calls is the order in the file, since the stream writer has no object to
    // sort. A new member must be put at its alphabetical place by hand, here as in the other write
    // functions.
    writer.beginObject();
    writeString(writer, QLatin1String("color"), w.color);
    writeDate(writer, QLatin1String("createdAt"), w.createdAt);
    writeString(writer, QLatin1String("icon"), w.icon);
    writeString(writer, QLatin1String("id"), w.id);
    writeScalar(writer, QLatin1String("isExpanded"), w.isExpanded);
    writeString(writer, QLatin1String("name"), w.name);
    writeOptional(writer, QLatin1String("ownerId"), w.ownerId);
    writeString(writer, QLatin1String("ownerType"), w.ownerType);
    writeOptional(writer, QLatin1String("parentId"), w.parentId);
    writeScalar(writer, QLatin1String("sortOrder"), w.sortOrder);
    writeDate(writer, QLatin1String("updatedAt"), w.updatedAt);
    writer.endObject();
}

void writeOptional(JsonStreamWriter &writer, QLatin1String key, const std::optional<double> &value)
{
    // A length that is not a finite number has no JSON form; it is left out as no length.
    if (value && std::isfinite(*value)) {
        writer.key(key);
        writer.value(*value);
    }
}

void writeTags(JsonStreamWriter &writer, const QStringList &tags)
{
    // Written even when the list is empty, because the readers require "tags".
    writer.key(QLatin1String("tags"));
    writer.beginArray();
    for (const QString &tag : tags)
        writer.value(tag);
    writer.endArray();
}

void writeTask(JsonStreamWriter &writer, const BackupTask &t)
{
    writer.beginObject();
    writeOptional(writer, QLatin1String("assigneeId"), t.assigneeId);
    writeOptional(writer, QLatin1String("body"), t.body);
    writeScalar(writer, QLatin1String("checked"), t.checked);
    writeOptional(writer, QLatin1String("completedAt"), t.completedAt);
    writeDate(writer, QLatin1String("createdAt"), t.createdAt);
    writeString(writer, QLatin1String("createdBy"), t.createdBy);
    writeOptional(writer, QLatin1String("deletedAt"), t.deletedAt);
    writeOptional(writer, QLatin1String("dueDate"), t.dueDate);
    writeOptional(writer, QLatin1String("duration"), t.duration);
    writeString(writer, QLatin1String("id"), t.id);
    writeScalar(writer, QLatin1String("isDeleted"), t.isDeleted);
    writeOptional(writer, QLatin1String("ownerId"), t.ownerId);
    writeOptional(writer, QLatin1String("recurrence"), t.recurrence);
    writeScalar(writer, QLatin1String("sortOrder"), t.sortOrder);
    writeOptional(writer, QLatin1String("sourceDocumentId"), t.sourceDocumentId);
    writeOptional(writer, QLatin1String("sourceWorkspaceId"), t.sourceWorkspaceId);
    writeString(writer, QLatin1String("status"), t.status);
    writeTags(writer, t.tags);
    writeString(writer, QLatin1String("title"), t.title);
    writeDate(writer, QLatin1String("updatedAt"), t.updatedAt);
    writer.endObject();
}

void writeStatus(JsonStreamWriter &writer, const BackupStatus &s)
{
    writer.beginObject();
    writeString(writer, QLatin1String("color"), s.color);
    writeOptional(writer, QLatin1String("icon"), s.icon);
    writeString(writer, QLatin1String("id"), s.id);
    writeScalar(writer, QLatin1String("isCompleted"), s.isCompleted);
    writeString(writer, QLatin1String("label"), s.label);
    writeScalar(writer, QLatin1String("sortOrder"), s.sortOrder);
    writeOptional(writer, QLatin1String("updatedAt"), s.updatedAt);
    writeOptional(writer, QLatin1String("workspaceId"), s.workspaceId);
    writer.endObject();
}

void writeSchedule(JsonStreamWriter &writer, const BackupSchedule &s)
{
    writer.beginObject();
    writeOptional(writer, QLatin1String("calendarEventId"), s.calendarEventId);
    writer.key(QLatin1String("duration"));
    // The reader requires a schedule's duration, so a value that has no JSON form is written as 0
    // where a task's would be left out.
    writer.value(std::isfinite(s.duration) ? s.duration : 0.0);
    writeString(writer, QLatin1String("id"), s.id);
    writeDate(writer, QLatin1String("scheduledDate"), s.scheduledDate);
    writeString(writer, QLatin1String("taskId"), s.taskId);
    writeString(writer, QLatin1String("userId"), s.userId);
    writer.endObject();
}

std::optional<QString> optionalUuidText(const std::optional<QUuid> &id)
{
    return id ? std::optional<QString>(core::uuidText(*id)) : std::nullopt;
}

// Fresh memory is costly to touch page by page; a backup's buffers run to tens of megabytes.
void adviseLargePages(const void *data, qsizetype size)
{
#ifdef Q_OS_LINUX
    constexpr quintptr page = 4096;
    // Rounded inwards to whole pages, because madvise wants an aligned start and the advice must
    // not reach into memory beside the buffer. A buffer at 0x1010 starts at 0x2000 here. Buffers
    // under 8 MiB are left alone.
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (size >= qsizetype(8 << 20) && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // only advice: a failure is harmless
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

// Allocates the parser's buffers for the whole text up front, so that they can take the advice above.
// The parser would otherwise allocate the same sizes inside parse().
void reserveParser(simdjson::dom::parser &parser, size_t size)
{
    if (parser.allocate(size) != simdjson::SUCCESS || parser.doc.allocate(size) != simdjson::SUCCESS)
        return; // parse() retries and reports the failure
    // The sizes follow simdjson's own buffers: up to 5/3 bytes of string data, one 8-byte tape
    // word and one 4-byte index for each byte of text. A text of 30 MB thus takes about 50, 240
    // and 120 MB. The advice has to be given before parse() first touches the pages.
    adviseLargePages(parser.doc.string_buf.get(), qsizetype(5 * size / 3));
    adviseLargePages(parser.doc.tape.get(), qsizetype(8 * size));
    adviseLargePages(parser.implementation->structural_indexes.get(), qsizetype(4 * size));
}

} // namespace

// Takes a snapshot of the document's fields, with its id turned into text, so that the record can
// be written without going back to the model object.
BackupDocument::BackupDocument(const model::Document &document)
    : id(core::uuidText(document.id())),
      title(document.title()),
      summary(document.summary()),
      plainText(document.plainText()),
      content(document.content()),
      wordCount(document.wordCount()),
      tags(document.tags()),
      isFavorite(document.isFavorite()),
      isPinned(document.isPinned()),
      isTrashed(document.isTrashed()),
      trashedAt(document.trashedAt()),
      createdAt(document.createdAt()),
      updatedAt(document.updatedAt()),
      ownerId(document.ownerId()),
      ownerType(document.ownerType())
{
    // A document outside any workspace keeps workspaceId unset, and the key is then missing from
    // the file.
    if (document.workspace())
        workspaceId = core::uuidText(document.workspace()->id());
}

BackupWorkspace::BackupWorkspace(const model::Workspace &workspace)
    : id(core::uuidText(workspace.id())),
      name(workspace.name()),
      icon(workspace.icon()),
      color(workspace.color()),
      sortOrder(workspace.sortOrder()),
      isExpanded(workspace.isExpanded()),
      createdAt(workspace.createdAt()),
      updatedAt(workspace.updatedAt()),
      ownerId(workspace.ownerId()),
      ownerType(workspace.ownerType())
{
    // Only the parent's id is kept, so the tree is stored as links between flat records. A
    // workspace at the top level has no parentId.
    if (workspace.parentWorkspace())
        parentId = core::uuidText(workspace.parentWorkspace()->id());
}

BackupTask::BackupTask(const model::TolvuTask &task)
    : id(core::uuidText(task.id())),
      title(task.title()),
      body(task.body()),
      checked(task.checked()),
      status(task.status()),
      duration(task.duration()),
      dueDate(task.dueDate()),
      sourceDocumentId(optionalUuidText(task.sourceDocumentId())),
      sourceWorkspaceId(optionalUuidText(task.sourceWorkspaceId())),
      ownerId(task.ownerId()),
      createdBy(task.createdBy()),
      assigneeId(task.assigneeId()),
      tags(task.tags()),
      sortOrder(task.sortOrder()),
      recurrence(task.recurrence()),
      completedAt(task.completedAt()),
      createdAt(task.createdAt()),
      updatedAt(task.updatedAt()),
      isDeleted(task.isDeleted()),
      deletedAt(task.deletedAt())
{
    // Dropped already in the record, so that it holds what a reader of the written file would get.
    // The writer tests again, since a record can also be filled in another way.
    if (duration && !std::isfinite(*duration))
        duration.reset();
}

BackupStatus::BackupStatus(const model::StatusDefinition &status)
    : id(core::uuidText(status.id())),
      label(status.label()),
      color(status.color()),
      icon(status.icon()),
      sortOrder(status.sortOrder()),
      isCompleted(status.isCompleted()),
      workspaceId(optionalUuidText(status.workspaceId())),
      updatedAt(status.updatedAtValue())
{
}

// A length that is not finite becomes 0 here, matching what writeSchedule does, because the field
// cannot be empty.
BackupSchedule::BackupSchedule(const model::TaskSchedule &schedule)
    : id(core::uuidText(schedule.id())),
      taskId(core::uuidText(schedule.taskId())),
      userId(schedule.userId()),
      scheduledDate(schedule.scheduledDate()),
      duration(std::isfinite(schedule.duration()) ? schedule.duration() : 0.0),
      calendarEventId(schedule.calendarEventId())
{
}

// Opens the top-level object and its documents array at once, so addDocument can be called
// straight away. With a null device, as encode() passes, the text is fetched with takeText() after
// finish().
BackupFileWriter::BackupFileWriter(QIODevice *device, int version, const QDateTime &createdAt)
    : m_writer(device), m_version(version)
{
    m_writer.beginObject();
    writeDate(m_writer, QLatin1String("createdAt"), createdAt);
    m_writer.key(QLatin1String("documents"));
    m_writer.beginArray();
}

// Closes the array of the current section and opens the next one. Sections can be skipped but not
// revisited: the order is documents, statuses, schedules, tasks, workspaces, which is the sorted
// order of their keys ("taskSchedules" comes before "tasks" because 'S' sorts before 's').
void BackupFileWriter::enter(Section section)
{
    Q_ASSERT(section >= m_section);
    // Entering the current section again does nothing, which lets addWorkspace call this for every
    // workspace and finish() call it in any state.
    if (section <= m_section)
        return;
    m_section = section;
    m_writer.endArray();
    switch (section) {
    case Section::Documents: break;
    case Section::Statuses: m_writer.key(QLatin1String("statusDefinitions")); break;
    case Section::Schedules: m_writer.key(QLatin1String("taskSchedules")); break;
    case Section::Tasks: m_writer.key(QLatin1String("tasks")); break;
    case Section::Workspaces:
        // "version" sorts between "tasks" and "workspaces", so it is written here. This is why the
        // workspaces section is entered for every file, even one without workspaces.
        writeScalar(m_writer, QLatin1String("version"), m_version);
        m_writer.key(QLatin1String("workspaces"));
        break;
    }
    m_writer.beginArray();
}

void BackupFileWriter::addDocument(const BackupDocument &document)
{
    Q_ASSERT(m_section == Section::Documents);
    writeDocument(m_writer, document);
}

// Calling this without adding a status writes an empty array; not calling it leaves the key out.
// The same goes for schedules and tasks.
void BackupFileWriter::beginStatuses() { enter(Section::Statuses); }

void BackupFileWriter::addStatus(const BackupStatus &status)
{
    Q_ASSERT(m_section == Section::Statuses);
    writeStatus(m_writer, status);
}

void BackupFileWriter::beginSchedules() { enter(Section::Schedules); }

void BackupFileWriter::addSchedule(const BackupSchedule &schedule)
{
    Q_ASSERT(m_section == Section::Schedules);
    writeSchedule(m_writer, schedule);
}

void BackupFileWriter::beginTasks() { enter(Section::Tasks); }

void BackupFileWriter::addTask(const BackupTask &task)
{
    Q_ASSERT(m_section == Section::Tasks);
    writeTask(m_writer, task);
}

// Needs no begin call of its own, but once the first workspace is added, no record of another kind
// can follow.
void BackupFileWriter::addWorkspace(const BackupWorkspace &workspace)
{
    enter(Section::Workspaces);
    writeWorkspace(m_writer, workspace);
}

bool BackupFileWriter::finish()
{
    // Makes sure that "version" and "workspaces" are in the file, since the reader requires both.
    // With no workspaces this gives an empty array. Nothing may be added afterwards.
    enter(Section::Workspaces);
    m_writer.endArray();
    m_writer.endObject();
    return m_writer.finish();
}

QByteArray BackupFileWriter::takeText() { return m_writer.takeText(); }

QByteArray BackupData::encode() const
{
    // Without a device the whole text is gathered in memory. The calls below follow the writer's
    // section order, and an optional list that is set but empty still begins its section, so
    // decode() gets back the same difference between empty and absent.
    BackupFileWriter writer(nullptr, version, createdAt);
    for (const BackupDocument &document : documents)
        writer.addDocument(document);
    if (statusDefinitions) {
        writer.beginStatuses();
        for (const BackupStatus &status : *statusDefinitions)
            writer.addStatus(status);
    }
    if (taskSchedules) {
        writer.beginSchedules();
        for (const BackupSchedule &schedule : *taskSchedules)
            writer.addSchedule(schedule);
    }
    if (tasks) {
        writer.beginTasks();
        for (const BackupTask &task : *tasks)
            writer.addTask(task);
    }
    for (const BackupWorkspace &workspace : workspaces)
        writer.addWorkspace(workspace);
    writer.finish();
    return writer.takeText();
}

QByteArray readBackupBytes(QIODevice &device)
{
    // Counts from the device's current position, so a device that was partly read gives only the
    // rest. A size that is unknown or smaller than the position counts as 0.
    const qint64 expected = qMax<qint64>(0, device.size() - device.pos());
    QByteArray bytes;
    // The spare room behind the text is what decode() looks for to parse without a copy. It is
    // reserved in one step with the text, since growing later would copy everything.
    bytes.reserve(expected + simdjson::SIMDJSON_PADDING);
    adviseLargePages(bytes.constData(), expected);
    bytes.resize(expected);
    const qint64 read = expected > 0 ? device.read(bytes.data(), expected) : 0;
    // A failed read returns -1 and leaves the array empty here; a short one cuts it to the bytes
    // that arrived. The room reserved above remains.
    bytes.resize(qMax<qint64>(0, read));
    // A device that grew or reports no size: read the rest, then make room again.
    if (!device.atEnd() || expected == 0) {
        bytes.append(device.readAll());
        // Appending may have used up the spare room or moved the data, so it is asked for again at
        // the new size.
        bytes.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    }
    return bytes;
}

namespace {

// The text parsed where it lies when `padded` (SIMDJSON_PADDING readable bytes follow it), else copied.
core::Result<BackupData> decodeText(const QByteArray &bytes, bool padded)
{
    // Owns the tape and the strings that every FastValue refers to, so it has to live until
    // readBackup has returned. The records it returns hold copies.
    simdjson::dom::parser parser;
    reserveParser(parser, size_t(bytes.size()));
    simdjson::dom::element root;
    // The last argument asks simdjson to copy the text into a padded buffer of its own, which is
    // needed when the bytes behind it may not be readable.
    const simdjson::error_code error = parser.parse(bytes.constData(), size_t(bytes.size()), !padded).get(root);
    // The document is inspected only after a parse without error. Anything refused here, including
    // a lone number or string at the top level, is parsed again from the start by QJsonDocument,
    // whose verdict and error text then count.
    if (!error && (root.is_object() || root.is_array()) && !holdsZeroDouble(parser.doc))
        return readBackup(FastValue(root));

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return core::Result<BackupData>::failure(damaged(QStringLiteral("not valid JSON (")
                                                         + parseError.errorString() + QStringLiteral(" at offset ")
                                                         + QString::number(parseError.offset) + u')'));
    // object() would give an empty object for an array, and the message would then be about a
    // missing version; this names the real problem.
    if (json.isArray())
        return core::Result<BackupData>::failure(damaged(QStringLiteral("the top level is not an object")));
    return readBackup(QtValue(json.object()));
}

} // namespace

core::Result<BackupData> BackupData::decode(const QByteArray &bytes)
{
    // Capacity beyond the size is memory the array owns, so simdjson may read past the text there.
    // Bytes from readBackupBytes have that room; an array without enough of it is copied by the
    // parser instead.
    return decodeText(bytes, bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING));
}

core::Result<BackupData> BackupData::decodeFile(QFile &file)
{
    // The bytes past the end of the file's last page read as zeros: where there are enough of them, the
    // text is parsed in the file's own pages, not copied into fresh memory first.
    const qint64 size = file.size();
    const qint64 page = qint64(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a file of 10000 bytes uses 1808 bytes of its last page and leaves 2288
    // readable behind the text, which is enough. A file of 8192 bytes ends exactly at a page
    // boundary, where reading on would fault, so it takes the other way.
    if (size > 0 && page > 0 && size % page != 0 && page - size % page >= qint64(simdjson::SIMDJSON_PADDING)) {
        if (uchar *mapped = file.map(0, size)) {
            core::Result<BackupData> decoded =
                decodeText(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)), true);
            // Possible only because the decoded records share nothing with the mapping: strings
            // were converted and Base64 was decoded into new memory. A record that borrowed its
            // bytes would dangle from here on.
            file.unmap(mapped);
            return decoded;
        }
    }
    // Also reached when map() fails, so a file that cannot be mapped is still read in the ordinary
    // way.
    return decode(readBackupBytes(file));
}

} // namespace tolvu::lifecycle
