#include "backupfile.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace tolvu::lifecycle {

QString formatBackupDate(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseBackupDate(QStringView text)
{
    // [0-9] rather than \d: the pattern engine would also take other scripts' digits.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!match.hasCaptured(7)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString backupFileName(const QDateTime &time)
{
    // QDateTime::toString(format) is locale-independent, so the digits are always ASCII.
    return QStringLiteral("backup-") + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"))
        + QStringLiteral(".json");
}

bool isBackupFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return fileName.startsWith(QLatin1String("backup-")) && dot >= 0 && fileName.mid(dot + 1) == u"json";
}

namespace {

// Reads the members of one JSON object; the first failure is kept with the member's path.
class ObjectReader final
{
public:
    ObjectReader(const QJsonObject &object, QString path) : m_object(object), m_path(std::move(path)) {}

    bool failed() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }

    QString string(const char *key) { return required(key, &ObjectReader::asString, QString()); }
    std::optional<QString> optionalString(const char *key) { return optional(key, &ObjectReader::asString); }
    int integer(const char *key) { return required(key, &ObjectReader::asInteger, 0); }
    bool boolean(const char *key) { return required(key, &ObjectReader::asBoolean, false); }
    QDateTime date(const char *key) { return required(key, &ObjectReader::asDate, QDateTime()); }
    std::optional<QDateTime> optionalDate(const char *key) { return optional(key, &ObjectReader::asDate); }
    std::optional<QByteArray> optionalData(const char *key) { return optional(key, &ObjectReader::asData); }
    QStringList strings(const char *key) { return required(key, &ObjectReader::asStrings, QStringList()); }
    QJsonArray array(const char *key) { return required(key, &ObjectReader::asArray, QJsonArray()); }

    QString memberPath(const char *key) const
    {
        return m_path.isEmpty() ? QString::fromLatin1(key) : m_path + u'.' + QString::fromLatin1(key);
    }

private:
    template <typename T>
    using Converter = std::optional<T> (ObjectReader::*)(const QJsonValue &, const QString &path);

    template <typename T>
    T required(const char *key, Converter<T> convert, T fallback)
    {
        if (failed())
            return fallback;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            fail(memberPath(key) + QStringLiteral(" is missing"));
            return fallback;
        }
        std::optional<T> converted = (this->*convert)(value, memberPath(key));
        return converted ? std::move(*converted) : fallback;
    }

    template <typename T>
    std::optional<T> optional(const char *key, Converter<T> convert)
    {
        if (failed())
            return std::nullopt;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return (this->*convert)(value, memberPath(key));
    }

    void fail(const QString &message)
    {
        if (!m_error)
            m_error = message;
    }

    std::optional<QString> asString(const QJsonValue &value, const QString &path)
    {
        if (!value.isString()) {
            fail(path + QStringLiteral(" is not a string"));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<int> asInteger(const QJsonValue &value, const QString &path)
    {
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max()) {
            fail(path + QStringLiteral(" is not an integer"));
            return std::nullopt;
        }
        return int(number);
    }

    std::optional<bool> asBoolean(const QJsonValue &value, const QString &path)
    {
        if (!value.isBool()) {
            fail(path + QStringLiteral(" is not a boolean"));
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<QDateTime> asDate(const QJsonValue &value, const QString &path)
    {
        std::optional<QDateTime> date = value.isString() ? parseBackupDate(value.toString()) : std::nullopt;
        if (!date)
            fail(path + QStringLiteral(" is not a date with whole seconds in UTC"));
        return date;
    }

    std::optional<QByteArray> asData(const QJsonValue &value, const QString &path)
    {
        if (value.isString()) {
            const QByteArray text = value.toString().toLatin1();
            // Standard alphabet with padding: whole groups of four, nothing outside the alphabet.
            if (text.size() % 4 == 0) {
                auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
                if (decoded && decoded.decoded.toBase64() == text)
                    return decoded.decoded;
            }
        }
        fail(path + QStringLiteral(" is not Base64 data"));
        return std::nullopt;
    }

    std::optional<QStringList> asStrings(const QJsonValue &value, const QString &path)
    {
        if (!value.isArray()) {
            fail(path + QStringLiteral(" is not an array"));
            return std::nullopt;
        }
        QStringList result;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isString()) {
                fail(path + u'[' + QString::number(i) + QStringLiteral("] is not a string"));
                return std::nullopt;
            }
            result.append(array.at(i).toString());
        }
        return result;
    }

    std::optional<QJsonArray> asArray(const QJsonValue &value, const QString &path)
    {
        if (!value.isArray()) {
            fail(path + QStringLiteral(" is not an array"));
            return std::nullopt;
        }
        return value.toArray();
    }

    QJsonObject m_object;
    QString m_path;
    std::optional<QString> m_error;
};

void insertOptional(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

void insertOptional(QJsonObject &object, const char *key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(QLatin1String(key), formatBackupDate(*value));
}

QString damaged(const QString &detail) { return QStringLiteral("The backup file is damaged: ") + detail; }

template <typename Record>
core::Result<QList<Record>> readRecords(const QJsonArray &array, const QString &path)
{
    QList<Record> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString itemPath = path + u'[' + QString::number(i) + u']';
        if (!array.at(i).isObject())
            return core::Result<QList<Record>>::failure(damaged(itemPath + QStringLiteral(" is not an object")));
        auto record = Record::fromJson(array.at(i).toObject());
        if (!record)
            return core::Result<QList<Record>>::failure(damaged(itemPath + u'.' + record.error()));
        records.append(std::move(record.value()));
    }
    return records;
}

} // namespace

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
    if (document.workspace())
        workspaceId = core::uuidText(document.workspace()->id());
}

QJsonObject BackupDocument::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("id"), id);
    object.insert(QLatin1String("title"), title);
    object.insert(QLatin1String("summary"), summary);
    object.insert(QLatin1String("plainText"), plainText);
    if (content)
        object.insert(QLatin1String("content"), QString::fromLatin1(content->toBase64()));
    object.insert(QLatin1String("wordCount"), wordCount);
    insertOptional(object, "workspaceId", workspaceId);
    object.insert(QLatin1String("tags"), QJsonArray::fromStringList(tags));
    object.insert(QLatin1String("isFavorite"), isFavorite);
    object.insert(QLatin1String("isPinned"), isPinned);
    object.insert(QLatin1String("isTrashed"), isTrashed);
    insertOptional(object, "trashedAt", trashedAt);
    object.insert(QLatin1String("createdAt"), formatBackupDate(createdAt));
    object.insert(QLatin1String("updatedAt"), formatBackupDate(updatedAt));
    insertOptional(object, "ownerId", ownerId);
    object.insert(QLatin1String("ownerType"), ownerType);
    return object;
}

core::Result<BackupDocument> BackupDocument::fromJson(const QJsonObject &object)
{
    ObjectReader r(object, QString());
    BackupDocument d;
    d.id = r.string("id");
    d.title = r.string("title");
    d.summary = r.string("summary");
    d.plainText = r.string("plainText");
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
    if (r.failed())
        return core::Result<BackupDocument>::failure(r.error());
    return d;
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
    if (workspace.parentWorkspace())
        parentId = core::uuidText(workspace.parentWorkspace()->id());
}

QJsonObject BackupWorkspace::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("id"), id);
    object.insert(QLatin1String("name"), name);
    object.insert(QLatin1String("icon"), icon);
    object.insert(QLatin1String("color"), color);
    object.insert(QLatin1String("sortOrder"), sortOrder);
    insertOptional(object, "parentId", parentId);
    object.insert(QLatin1String("isExpanded"), isExpanded);
    object.insert(QLatin1String("createdAt"), formatBackupDate(createdAt));
    object.insert(QLatin1String("updatedAt"), formatBackupDate(updatedAt));
    insertOptional(object, "ownerId", ownerId);
    object.insert(QLatin1String("ownerType"), ownerType);
    return object;
}

core::Result<BackupWorkspace> BackupWorkspace::fromJson(const QJsonObject &object)
{
    ObjectReader r(object, QString());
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

QByteArray BackupData::encode() const
{
    // QJsonObject keeps its keys sorted, which gives the sorted member order on output.
    QJsonArray documentArray;
    for (const BackupDocument &document : documents)
        documentArray.append(document.toJson());
    QJsonArray workspaceArray;
    for (const BackupWorkspace &workspace : workspaces)
        workspaceArray.append(workspace.toJson());
    QJsonObject root;
    root.insert(QLatin1String("version"), version);
    root.insert(QLatin1String("createdAt"), formatBackupDate(createdAt));
    root.insert(QLatin1String("documents"), documentArray);
    root.insert(QLatin1String("workspaces"), workspaceArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

core::Result<BackupData> BackupData::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return core::Result<BackupData>::failure(damaged(QStringLiteral("not valid JSON (")
                                                         + parseError.errorString() + QStringLiteral(" at offset ")
                                                         + QString::number(parseError.offset) + u')'));
    if (!json.isObject())
        return core::Result<BackupData>::failure(damaged(QStringLiteral("the top level is not an object")));

    ObjectReader r(json.object(), QString());
    BackupData data;
    data.version = r.integer("version");
    data.createdAt = r.date("createdAt");
    const QJsonArray documentArray = r.array("documents");
    const QJsonArray workspaceArray = r.array("workspaces");
    if (r.failed())
        return core::Result<BackupData>::failure(damaged(r.error()));

    auto documentRecords = readRecords<BackupDocument>(documentArray, QStringLiteral("documents"));
    if (!documentRecords)
        return core::Result<BackupData>::failure(documentRecords.error());
    auto workspaceRecords = readRecords<BackupWorkspace>(workspaceArray, QStringLiteral("workspaces"));
    if (!workspaceRecords)
        return core::Result<BackupData>::failure(workspaceRecords.error());
    data.documents = std::move(documentRecords.value());
    data.workspaces = std::move(workspaceRecords.value());
    return data;
}

} // namespace tolvu::lifecycle
