/*
 * Turns the bytes of one registry message into a ServerMessage, or into a failure whose text says
 * where the first problem lies. decodeServerMessage parses the JSON and hands the root object to
 * an EnvelopeReader, which takes the envelope keys one after another; for a nested record it
 * builds a FieldReader and passes it to the matching read function. Both readers keep an error
 * string as their only success state: while it is empty reads go on, and once it is set the later
 * ones do nothing, so callers check ok() once at the end. In a "fullState" message a bad list
 * element is skipped and counted, while in other messages it fails the whole message.
 */
#include "registryrecords.h"

#include <core/clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace tolvu::sync {

namespace {

// The key that names a record of a full-state list.
const char *skippedIdKey(const char *list)
{
    // View records carry no "id" of their own; the document or workspace they belong to names
    // them. These keys must agree with what readDocumentView and readWorkspaceView read, or the
    // ids of skipped views would not be found.
    if (qstrcmp(list, "documentViews") == 0)
        return "documentId";
    if (qstrcmp(list, "workspaceViews") == 0)
        return "workspaceId";
    return "id";
}

// Reads the fields of one JSON object in order; the first failure is kept and later reads are skipped.
class FieldReader final
{
public:
    // The object is kept by value, so a temporary such as value.toObject() may be passed in. The
    // second argument is the prefix of the error text: with "documents[2]" a missing title reads:
    // documents[2]: "title" is missing.
    FieldReader(const QJsonObject &object, QString where) : m_object(object), m_where(std::move(where)) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // After a failure these getters hand back plain defaults (empty string, false, 0), which look
    // like real values. A record filled from them may be used only if ok() still holds after the
    // last read.
    QString string(const char *key) { return required(key, &FieldReader::asString).value_or(QString()); }
    std::optional<QString> optionalString(const char *key) { return optional(key, &FieldReader::asString); }
    bool boolean(const char *key) { return required(key, &FieldReader::asBool).value_or(false); }
    std::optional<bool> optionalBoolean(const char *key) { return optional(key, &FieldReader::asBool); }
    int integer(const char *key) { return required(key, &FieldReader::asInt).value_or(0); }
    double time(const char *key) { return required(key, &FieldReader::asTime).value_or(0); }
    std::optional<double> optionalTime(const char *key) { return optional(key, &FieldReader::asTime); }
    double seconds(const char *key) { return required(key, &FieldReader::asSeconds).value_or(0); }
    std::optional<double> optionalSeconds(const char *key) { return optional(key, &FieldReader::asSeconds); }
    QStringList strings(const char *key) { return required(key, &FieldReader::asStrings).value_or(QStringList()); }

private:
    // A pointer to one of the as… converters below. T is deduced from the converter passed in, so
    // a getter's result type follows from its converter.
    template <typename T>
    using Convert = std::optional<T> (FieldReader::*)(const QJsonValue &, const char *);

    template <typename T>
    std::optional<T> required(const char *key, Convert<T> convert)
    {
        if (!ok())
            return std::nullopt;
        const QJsonValue value = m_object.value(QLatin1String(key));
        // QJsonValue tells an absent key (undefined) from an explicit null; both are refused here,
        // with different texts so that the sender's mistake can be told from the log or message.
        if (value.isUndefined())
            return fail(key, "is missing"), std::nullopt;
        if (value.isNull())
            return fail(key, "is null"), std::nullopt;
        return (this->*convert)(value, key);
    }

    // Absent and null both mean "no value" and are not errors, but a value that is present with
    // the wrong type still fails the record. An optional field is therefore not a lenient one.
    template <typename T>
    std::optional<T> optional(const char *key, Convert<T> convert)
    {
        if (!ok())
            return std::nullopt;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return (this->*convert)(value, key);
    }

    void fail(const char *key, const char *problem)
    {
        // Built only while no error is set, so the text names the first bad field in reading
        // order. The text is never empty, which ok() relies on.
        if (ok())
            m_error = m_where + u": \"" + QLatin1String(key) + u"\" " + QLatin1String(problem);
    }

    std::optional<QString> asString(const QJsonValue &value, const char *key)
    {
        if (!value.isString())
            return fail(key, "is not a string"), std::nullopt;
        return value.toString();
    }

    std::optional<bool> asBool(const QJsonValue &value, const char *key)
    {
        if (!value.isBool())
            return fail(key, "is not a boolean"), std::nullopt;
        return value.toBool();
    }

    std::optional<int> asInt(const QJsonValue &value, const char *key)
    {
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number
            || number < double(std::numeric_limits<int>::min()) || number > double(std::numeric_limits<int>::max()))
            return fail(key, "is not an integer in range"), std::nullopt;
        return int(number);
    }

    std::optional<double> asTime(const QJsonValue &value, const char *key)
    {
        // The limit applies to the magnitude, so times before the epoch pass. Fractions of a
        // millisecond are kept here and dropped only in registryDate.
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::abs(number) > kMaxRegistryTimeMilliseconds)
            return fail(key, "is not a time in range"), std::nullopt;
        return number;
    }

    std::optional<double> asSeconds(const QJsonValue &value, const char *key)
    {
        // Only finiteness is checked: negative and fractional values pass, and a caller that needs
        // a narrower range has to check it itself.
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number))
            return fail(key, "is not a finite number"), std::nullopt;
        return number;
    }

    std::optional<QStringList> asStrings(const QJsonValue &value, const char *key)
    {
        if (!value.isArray())
            return fail(key, "is not an array of strings"), std::nullopt;
        QStringList result;
        // One element that is not a string refuses the whole list instead of being left out; an
        // empty array is valid and gives an empty list.
        for (const QJsonValue element : value.toArray()) {
            if (!element.isString())
                return fail(key, "is not an array of strings"), std::nullopt;
            result.append(element.toString());
        }
        return result;
    }

    QJsonObject m_object;
    QString m_where;
    QString m_error;
};

// The order of the reads decides which problem is reported when several fields are bad. The record
// is filled regardless and handed out only if all reads succeeded. "isTrashed" must be present,
// whereas "isDeleted" may be missing and then stays unset, which differs from false.
core::Result<RegistryDocument> readDocument(FieldReader &r)
{
    RegistryDocument d;
    d.id = r.string("id");
    d.title = r.string("title");
    d.description = r.optionalString("description");
    d.workspaceId = r.optionalString("workspaceId");
    d.ownerId = r.string("ownerId");
    d.ownerType = r.string("ownerType");
    d.createdAt = r.time("createdAt");
    d.updatedAt = r.time("updatedAt");
    d.isTrashed = r.boolean("isTrashed");
    d.trashedAt = r.optionalTime("trashedAt");
    d.isDeleted = r.optionalBoolean("isDeleted");
    d.deletedAt = r.optionalTime("deletedAt");
    return r.ok() ? core::Result<RegistryDocument>(d) : core::Result<RegistryDocument>::failure(r.error());
}

// "parentId" may be missing or null, which leaves it unset; an empty string is kept as a value.
// Whether the parent exists is not checked here.
core::Result<RegistryWorkspace> readWorkspace(FieldReader &r)
{
    RegistryWorkspace w;
    w.id = r.string("id");
    w.name = r.string("name");
    w.icon = r.string("icon");
    w.color = r.string("color");
    w.parentId = r.optionalString("parentId");
    w.ownerId = r.string("ownerId");
    w.ownerType = r.string("ownerType");
    w.sortOrder = r.integer("sortOrder");
    w.createdAt = r.time("createdAt");
    w.updatedAt = r.time("updatedAt");
    w.isDeleted = r.optionalBoolean("isDeleted");
    w.deletedAt = r.optionalTime("deletedAt");
    return r.ok() ? core::Result<RegistryWorkspace>(w) : core::Result<RegistryWorkspace>::failure(r.error());
}

// "myTags" must be present even when there are none: an empty array passes, a missing key or null
// does not.
core::Result<RegistryDocumentView> readDocumentView(FieldReader &r)
{
    RegistryDocumentView v;
    v.documentId = r.string("documentId");
    v.myWorkspaceId = r.optionalString("myWorkspaceId");
    v.isFavorite = r.boolean("isFavorite");
    v.isPinned = r.boolean("isPinned");
    v.myTags = r.strings("myTags");
    v.sortOrder = r.integer("sortOrder");
    v.lastViewedAt = r.time("lastViewedAt");
    return r.ok() ? core::Result<RegistryDocumentView>(v) : core::Result<RegistryDocumentView>::failure(r.error());
}

core::Result<RegistryWorkspaceView> readWorkspaceView(FieldReader &r)
{
    RegistryWorkspaceView v;
    v.workspaceId = r.string("workspaceId");
    v.myParentId = r.optionalString("myParentId");
    v.mySortOrder = r.integer("mySortOrder");
    v.isExpanded = r.boolean("isExpanded");
    return r.ok() ? core::Result<RegistryWorkspaceView>(v) : core::Result<RegistryWorkspaceView>::failure(r.error());
}

// The types and the role stay plain strings; a word unknown to the caller passes through here and
// is the caller's to handle.
core::Result<RegistryAccessGrant> readAccessGrant(FieldReader &r)
{
    RegistryAccessGrant g;
    g.id = r.string("id");
    g.resourceId = r.string("resourceId");
    g.resourceType = r.string("resourceType");
    g.grantedToId = r.string("grantedToId");
    g.grantedToType = r.string("grantedToType");
    g.role = r.string("role");
    g.grantedBy = r.string("grantedBy");
    g.grantedAt = r.time("grantedAt");
    g.inheritedFromWorkspaceId = r.optionalString("inheritedFromWorkspaceId");
    return r.ok() ? core::Result<RegistryAccessGrant>(g) : core::Result<RegistryAccessGrant>::failure(r.error());
}

// Unlike in documents and workspaces, "ownerId" may be absent here, while "createdBy" may not.
// "duration" is optional for a task but required for a schedule.
core::Result<RegistryTask> readTask(FieldReader &r)
{
    RegistryTask t;
    t.id = r.string("id");
    t.title = r.string("title");
    t.body = r.optionalString("body");
    t.checked = r.boolean("checked");
    t.status = r.string("status");
    t.duration = r.optionalSeconds("duration");
    t.dueDate = r.optionalTime("dueDate");
    t.sourceDocumentId = r.optionalString("sourceDocumentId");
    t.sourceWorkspaceId = r.optionalString("sourceWorkspaceId");
    t.ownerId = r.optionalString("ownerId");
    t.createdBy = r.string("createdBy");
    t.assigneeId = r.optionalString("assigneeId");
    t.tags = r.strings("tags");
    t.sortOrder = r.integer("sortOrder");
    t.recurrence = r.optionalString("recurrence");
    t.completedAt = r.optionalTime("completedAt");
    t.createdAt = r.time("createdAt");
    t.updatedAt = r.time("updatedAt");
    t.isDeleted = r.optionalBoolean("isDeleted");
    t.deletedAt = r.optionalTime("deletedAt");
    return r.ok() ? core::Result<RegistryTask>(t) : core::Result<RegistryTask>::failure(r.error());
}

// The two numbers have different checks: "scheduledDate" must lie within the registry's time
// limit, "duration" need only be finite.
core::Result<RegistryTaskSchedule> readTaskSchedule(FieldReader &r)
{
    RegistryTaskSchedule s;
    s.id = r.string("id");
    s.taskId = r.string("taskId");
    s.userId = r.string("userId");
    s.scheduledDate = r.time("scheduledDate");
    s.duration = r.seconds("duration");
    s.calendarEventId = r.optionalString("calendarEventId");
    return r.ok() ? core::Result<RegistryTaskSchedule>(s) : core::Result<RegistryTaskSchedule>::failure(r.error());
}

// "updatedAt" is optional here, unlike in documents, workspaces and tasks, so code comparing ages
// must cope with a definition that has none.
core::Result<RegistryStatusDefinition> readStatusDefinition(FieldReader &r)
{
    RegistryStatusDefinition s;
    s.id = r.string("id");
    s.label = r.string("label");
    s.color = r.string("color");
    s.icon = r.optionalString("icon");
    s.sortOrder = r.integer("sortOrder");
    s.isCompleted = r.boolean("isCompleted");
    s.workspaceId = r.optionalString("workspaceId");
    s.updatedAt = r.optionalTime("updatedAt");
    return r.ok() ? core::Result<RegistryStatusDefinition>(s)
                  : core::Result<RegistryStatusDefinition>::failure(r.error());
}

// Reads the envelope's keys in order; the first failure is kept.
class EnvelopeReader final
{
public:
    // The root and the message are held by reference and must outlive the reader. Decoded values
    // go straight into the message, so after a failure it may be partly filled.
    EnvelopeReader(const QJsonObject &root, ServerMessage &message, bool skipBadElements)
        : m_root(root), m_message(message), m_skipBadElements(skipBadElements)
    {
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // Reads one nested object with the given read function. A missing or null key leaves the
    // target unset without an error; the target is assigned only once the whole record has been
    // read. A bad record fails the message even in a full state, since skipping applies to list
    // elements alone.
    template <typename T>
    void record(const char *key, std::optional<T> &target, core::Result<T> (*read)(FieldReader &))
    {
        const QJsonValue value = m_root.value(QLatin1String(key));
        if (!ok() || value.isUndefined() || value.isNull())
            return;
        if (!value.isObject())
            return fail(key, "is not an object");
        FieldReader reader(value.toObject(), QLatin1String(key));
        core::Result<T> result = read(reader);
        if (!result)
            return fail(result.error());
        target = std::move(result.value());
    }

    // A missing key, null and an empty array all leave the target empty, so the caller cannot tell
    // them apart. A value that is not an array fails the message even where bad elements are
    // skipped.
    template <typename T>
    void list(const char *key, QList<T> &target, core::Result<T> (*read)(FieldReader &))
    {
        const QJsonValue value = m_root.value(QLatin1String(key));
        if (!ok() || value.isUndefined() || value.isNull())
            return;
        if (!value.isArray())
            return fail(key, "is not an array");
        const QJsonArray array = value.toArray();
        target.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString where = QLatin1String(key) + u'[' + QString::number(i) + u']';
            QString problem = where + u": not an object";
            if (array.at(i).isObject()) {
                FieldReader reader(array.at(i).toObject(), where);
                core::Result<T> result = read(reader);
                if (result) {
                    target.append(std::move(result.value()));
                    continue;
                }
                problem = result.error();
            }
            // Elements before the bad one are already in the target at this point;
            // decodeServerMessage drops the whole message on failure, so they do not reach its
            // caller.
            if (!m_skipBadElements)
                return fail(problem);
            // The count and the ids let the caller know that the list is incomplete, so a skipped
            // row need not be mistaken for one the registry lacks. With three documents where the
            // second, "b", has no title, two are appended, the count rises by 1 and "b" is noted
            // under "documents".
            ++m_message.skippedRecords;
            // An element that is not an object turns into an empty one here, so it has no id: it
            // is counted but not named. The count can thus exceed the number of ids.
            if (const QJsonValue id = array.at(i).toObject().value(QLatin1String(skippedIdKey(key))); id.isString())
                m_message.skippedIds[QLatin1String(key)].insert(id.toString());
        }
    }

    void text(const char *key, std::optional<QString> &target)
    {
        const QJsonValue value = m_root.value(QLatin1String(key));
        if (!ok() || value.isUndefined() || value.isNull())
            return;
        if (!value.isString())
            return fail(key, "is not a string");
        target = value.toString();
    }

private:
    void fail(const char *key, const char *problem)
    {
        fail(u'"' + QLatin1String(key) + u"\" " + QLatin1String(problem));
    }
    void fail(const QString &problem)
    {
        if (ok())
            m_error = problem;
    }

    const QJsonObject &m_root;
    ServerMessage &m_message;
    bool m_skipBadElements;
    QString m_error;
};

} // namespace

// The type must be a string, but an unknown one is not refused: it is passed on for the caller to
// judge. The envelope keys are read whatever the type, so a malformed "tasks" fails a message of
// another type too.
core::Result<ServerMessage> decodeServerMessage(const QByteArray &utf8)
{
    using R = core::Result<ServerMessage>;
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return R::failure(u"not JSON (" + parseError.errorString() + u" at offset "
                          + QString::number(parseError.offset) + u')');
    if (!json.isObject())
        return R::failure(QStringLiteral("the message is not a JSON object"));
    const QJsonObject root = json.object();
    const QJsonValue type = root.value(QLatin1String("type"));
    if (type.isUndefined())
        return R::failure(QStringLiteral("\"type\" is missing"));
    if (!type.isString())
        return R::failure(QStringLiteral("\"type\" is not a string"));

    ServerMessage message;
    message.type = type.toString();
    // Set from the type before any list is read, because it decides how their bad elements are
    // treated.
    EnvelopeReader e(root, message, message.type == u"fullState");
    e.record("document", message.document, readDocument);
    e.record("workspace", message.workspace, readWorkspace);
    e.record("view", message.view, readDocumentView);
    e.record("workspaceView", message.workspaceView, readWorkspaceView);
    e.text("documentId", message.documentId);
    e.text("workspaceId", message.workspaceId);
    e.list("documents", message.documents, readDocument);
    e.list("workspaces", message.workspaces, readWorkspace);
    e.list("documentViews", message.documentViews, readDocumentView);
    e.list("workspaceViews", message.workspaceViews, readWorkspaceView);
    e.record("task", message.task, readTask);
    e.record("taskSchedule", message.taskSchedule, readTaskSchedule);
    e.record("statusDefinition", message.statusDefinition, readStatusDefinition);
    e.text("taskId", message.taskId);
    e.text("taskScheduleId", message.taskScheduleId);
    e.text("statusDefinitionId", message.statusDefinitionId);
    e.text("organizationId", message.organizationId);
    e.list("tasks", message.tasks, readTask);
    e.list("taskSchedules", message.taskSchedules, readTaskSchedule);
    e.list("statusDefinitions", message.statusDefinitions, readStatusDefinition);
    e.text("message", message.message);
    e.list("grants", message.grants, readAccessGrant);
    // One check covers all the reads above, as the reader keeps its first error and ignores the
    // keys after it.
    if (!e.ok())
        return R::failure(e.error());
    return message;
}

QDateTime registryDate(double milliseconds)
{
    // Bounded before the cast, as a double outside the range of qint64 has no defined conversion.
    // Rounding goes down, not towards zero, so times before the epoch behave like later ones:
    // 1500.7 becomes 1500 and -1.5 becomes -2.
    const double whole = std::floor(core::boundedMilliseconds(milliseconds));
    return QDateTime::fromMSecsSinceEpoch(qint64(whole), Qt::UTC);
}

} // namespace tolvu::sync
