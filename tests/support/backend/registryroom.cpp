/*
 * Plays the server end of the registry sockets for tests: a user has one room, named "registry-"
 * plus the user's id, and every device of that user connects to it. checkUpgrade decides whether a
 * connection may open and accept wires its frames to receive, which checks each frame against a
 * table of forms before anything is stored. A valid frame then answers its sender or changes the
 * rows in the backend's shared BackendState, and fanOut passes the change to the rooms of the
 * users who can see the row. Changes made in that state from elsewhere arrive as signals and leave
 * through the same fanOut.
 */
#include "registryroom.h"

#include "formcheck.h"
#include "testbackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace tolvu::testsupport {

namespace {

using F = FieldType;

// The form getters return function-local statics. registryForms keeps pointers to them, so they
// have to live as long as the program, and being built on first use they are ready whichever
// getter is called first.
const QList<FieldRule> &documentCreateForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},          {"title", F::String},     {"description", F::String},
                                        {"workspaceId", F::UuidOrNull}, {"ownerId", F::String}, {"ownerType", F::String},
                                        {"createdAt", F::Time},   {"updatedAt", F::Time},   {"isTrashed", F::Bool},
                                        {"trashedAt", F::TimeOrNull}};
    return rules;
}

// Differs from the create form in having no createdAt or updatedAt and in letting ownerId be null.
// storeRecord fills these in before the record is stored, so a field dropped here needs a matching
// step there.
const QList<FieldRule> &documentUpdateForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},          {"title", F::String},        {"description", F::String},
                                        {"workspaceId", F::UuidOrNull}, {"ownerId", F::StringOrNull},
                                        {"ownerType", F::String}, {"isTrashed", F::Bool},      {"trashedAt", F::TimeOrNull}};
    return rules;
}

const QList<FieldRule> &workspaceCreateForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},        {"name", F::String},      {"icon", F::String},
                                        {"color", F::String},   {"parentId", F::UuidOrNull}, {"ownerId", F::String},
                                        {"ownerType", F::String}, {"sortOrder", F::Integer}, {"createdAt", F::Time},
                                        {"updatedAt", F::Time}};
    return rules;
}

// As with documents, the times are absent and ownerId may be null, and storeRecord completes the
// record.
const QList<FieldRule> &workspaceUpdateForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},          {"name", F::String},       {"icon", F::String},
                                        {"color", F::String},     {"parentId", F::UuidOrNull}, {"ownerId", F::StringOrNull},
                                        {"ownerType", F::String}, {"sortOrder", F::Integer}};
    return rules;
}

// Serves both createTask and updateTask, so an update brings the whole task with its own times.
// storeRecord stores those as sent, unlike the times of documents and workspaces.
const QList<FieldRule> &taskForm()
{
    static const QList<FieldRule> rules{
        {"id", F::Uuid},          {"title", F::String},         {"checked", F::Bool},
        {"status", F::String},    {"createdBy", F::String},     {"tags", F::StringArray},
        {"sortOrder", F::Integer}, {"createdAt", F::Time},      {"updatedAt", F::Time},
        {"isDeleted", F::Bool},   {"body", F::String, false},   {"duration", F::Number, false},
        {"dueDate", F::Time, false}, {"sourceDocumentId", F::Uuid, false}, {"sourceWorkspaceId", F::Uuid, false},
        {"ownerId", F::String, false}, {"assigneeId", F::String, false}, {"recurrence", F::String, false},
        {"completedAt", F::Time, false}, {"deletedAt", F::Time, false}};
    return rules;
}

const QList<FieldRule> &taskScheduleForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},           {"taskId", F::Uuid},    {"userId", F::String},
                                        {"scheduledDate", F::Time}, {"duration", F::Number},
                                        {"calendarEventId", F::String, false}};
    return rules;
}

const QList<FieldRule> &statusForm()
{
    static const QList<FieldRule> rules{{"id", F::Uuid},        {"label", F::String},      {"color", F::String},
                                        {"sortOrder", F::Integer}, {"isCompleted", F::Bool}, {"updatedAt", F::Time},
                                        {"icon", F::String, false}, {"workspaceId", F::Uuid, false}};
    return rules;
}

// One incoming message type: the key of its payload, the payload's form, and what it does.
struct RegistryForm
{
    QString payloadKey;              // empty for ping and getFullState
    // Ping, getFullState and the view change have nullptr here as well. The view change does carry
    // an object, but its form depends on which flag it brings, so receive builds that form itself.
    const QList<FieldRule> *rules;   // nullptr: the payload is a UUID text (deletes)
    // The BackendState table that the action works on, empty where no table is touched. Change
    // messages derive their names from it through recordName.
    QString table;
    enum class Action { Ping, FullState, Create, Update, Delete, View } action;
};

// Maps the "type" of a frame to its handling; a type that is not a key here is reported by receive
// as a violation. Tasks have no delete message: their form carries isDeleted, so a client marks a
// task as deleted through updateTask.
const QHash<QString, RegistryForm> &registryForms()
{
    using A = RegistryForm::Action;
    static const QHash<QString, RegistryForm> forms{
        {QStringLiteral("ping"), {{}, nullptr, {}, A::Ping}},
        {QStringLiteral("getFullState"), {{}, nullptr, {}, A::FullState}},
        {QStringLiteral("createDocument"), {QStringLiteral("document"), &documentCreateForm(), QStringLiteral("documents"), A::Create}},
        {QStringLiteral("updateDocument"), {QStringLiteral("document"), &documentUpdateForm(), QStringLiteral("documents"), A::Update}},
        {QStringLiteral("createWorkspace"), {QStringLiteral("workspace"), &workspaceCreateForm(), QStringLiteral("workspaces"), A::Create}},
        {QStringLiteral("updateWorkspace"), {QStringLiteral("workspace"), &workspaceUpdateForm(), QStringLiteral("workspaces"), A::Update}},
        {QStringLiteral("deleteDocument"), {QStringLiteral("documentId"), nullptr, QStringLiteral("documents"), A::Delete}},
        {QStringLiteral("deleteWorkspace"), {QStringLiteral("workspaceId"), nullptr, QStringLiteral("workspaces"), A::Delete}},
        {QStringLiteral("createTask"), {QStringLiteral("task"), &taskForm(), QStringLiteral("tasks"), A::Create}},
        {QStringLiteral("updateTask"), {QStringLiteral("task"), &taskForm(), QStringLiteral("tasks"), A::Update}},
        {QStringLiteral("createTaskSchedule"), {QStringLiteral("taskSchedule"), &taskScheduleForm(), QStringLiteral("taskSchedules"), A::Create}},
        {QStringLiteral("updateTaskSchedule"), {QStringLiteral("taskSchedule"), &taskScheduleForm(), QStringLiteral("taskSchedules"), A::Update}},
        {QStringLiteral("deleteTaskSchedule"), {QStringLiteral("taskScheduleId"), nullptr, QStringLiteral("taskSchedules"), A::Delete}},
        {QStringLiteral("createStatusDefinition"), {QStringLiteral("statusDefinition"), &statusForm(), QStringLiteral("statusDefinitions"), A::Create}},
        {QStringLiteral("updateStatusDefinition"), {QStringLiteral("statusDefinition"), &statusForm(), QStringLiteral("statusDefinitions"), A::Update}},
        {QStringLiteral("deleteStatusDefinition"), {QStringLiteral("statusDefinitionId"), nullptr, QStringLiteral("statusDefinitions"), A::Delete}},
        {QStringLiteral("updateDocumentView"), {QStringLiteral("view"), nullptr, QStringLiteral("documentViews"), A::View}},
    };
    return forms;
}

// "documents" -> "document", the stem of the change messages ("documentCreated", "documentId").
QString recordName(const QString &table)
{
    return table.chopped(1);
}

QJsonObject changeMessage(const QString &type, const QString &key, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {key, value}};
}

// Gives the user a registry path belongs to, or an empty string for another kind of room. The
// prefix is cut by its length without being compared, so the path must already be known to start
// with it. After the cut, "registry-u1" loses the 9 characters of "registry-" and leaves "u1".
QString roomUser(const QString &path)
{
    const QString room = path.mid(int(qstrlen(RegistryRoom::prefix)));
    return room.startsWith(QLatin1String("registry-")) ? room.mid(9) : QString();
}

} // namespace

// The backend is the QObject parent and so deletes the room, which is why the plain m_backend
// pointer can be used for the room's whole life. The three signals cover changes that no socket of
// this room asked for.
RegistryRoom::RegistryRoom(TestBackend *backend) : QObject(backend), m_backend(backend)
{
    connect(&backend->state(), &BackendState::visibilityChanged, this, &RegistryRoom::onVisibilityChanged);
    connect(&backend->state(), &BackendState::rowChanged, this, &RegistryRoom::onRowChanged);
    connect(&backend->state(), &BackendState::membershipEnded, this, &RegistryRoom::onMembershipEnded);
}

// Returns the HTTP status to refuse with, or 0 when there is nothing to refuse. The order matters:
// a path that names no registry room is 404 whatever the token, an invalid token is 401, and only
// with a valid token is the user compared, giving 403 for someone else's room.
int RegistryRoom::checkUpgrade(const BackendRequest &request) const
{
    const QString user = roomUser(request.path);
    // A slash means a longer path below the room, such as "registry-u1/x", which is no room of its
    // own.
    if (user.isEmpty() || user.contains(QLatin1Char('/')))
        return 404;
    if (request.tokenStatus != TokenStatus::Valid)
        return 401;
    return request.userId == user ? 0 : 403;
}

void RegistryRoom::accept(BackendSocket *socket)
{
    // With this as the context object the connection ends when the room or the socket is
    // destroyed, so the lambda does not run with a dangling pointer to either.
    connect(socket, &BackendSocket::textReceived, this, [this, socket](const QByteArray &text) { receive(socket, text); });
}

// Records a breach of the protocol with the backend, under the path of the socket. Nothing is sent
// to the client, in contrast to refuse, which answers a well-formed change that the user may not
// make.
void RegistryRoom::violation(BackendSocket *socket, const QString &text)
{
    m_backend->addViolation(QStringLiteral("%1: %2").arg(socket->path(), text));
}

// The role is the sender's role on the item, and an empty one means the item is not visible to the
// sender. That alone picks between the two kinds of answer, so callers must pass the role as
// looked up and not a placeholder.
void RegistryRoom::refuse(BackendSocket *socket, const QString &table, const QString &holder, const QString &id,
                          const QString &role, const QString &text)
{
    // Only the sender hears of it, with the stored record when the sender may see it, so that it can
    // put its copy back. A sender who may no longer see the row is told its id and then that it is gone.
    const QString name = recordName(table);
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("changeRefused")}, {QStringLiteral("message"), text}};
    if (!role.isEmpty()) {
        // The row may not be there; the refusal then goes out without a record.
        if (const std::optional<QJsonObject> stored = m_backend->state().row(holder, table, id))
            message.insert(name, *stored);
        socket->sendJson(message);
        return;
    }
    // These are the tables whose rows can be seen by users other than the holder. For schedules
    // and status definitions the sender gets only the type and the text, with no id and no
    // deletion.
    const bool seenByRow = table == QLatin1String("documents") || table == QLatin1String("workspaces")
        || table == QLatin1String("tasks");
    if (seenByRow)
        message.insert(name + QStringLiteral("Id"), id);
    socket->sendJson(message);
    // Sent after the refusal, so the client knows why the row goes before it is told to drop it.
    if (seenByRow)
        socket->sendJson(changeMessage(name + QStringLiteral("Deleted"), name + QStringLiteral("Id"), id));
}

// Checks a frame in stages and stops at the first that fails: JSON object, known type, envelope,
// payload. Only a frame that passes them all reaches the switch, so the handlers below can read
// the fields their form lists without testing them again.
void RegistryRoom::receive(BackendSocket *socket, const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        violation(socket, QStringLiteral("frame is not a JSON object"));
        return;
    }
    const QJsonObject message = document.object();
    // A missing or non-text "type" becomes an empty string, which is no key of the table, so it
    // ends as an unknown type.
    const QString type = message.value(QStringLiteral("type")).toString();
    const auto form = registryForms().constFind(type);
    if (form == registryForms().constEnd()) {
        violation(socket, QStringLiteral("unknown message type \"%1\"").arg(type));
        return;
    }
    QList<FieldRule> envelope{{"type", F::String}};
    // Kept in a named variable because the envelope rule is given a pointer into its bytes, which
    // must stay valid until checkForm has run.
    const QByteArray payloadKey = form->payloadKey.toLatin1();
    if (!form->payloadKey.isEmpty())
        envelope.append({payloadKey.constData(), form->action == RegistryForm::Action::Delete ? F::Uuid : F::Object});
    QStringList problems = checkForm(message, envelope);
    // For a delete the payload is text, so toObject gives an empty object here. It goes unused:
    // deletes have no rules, and the switch reads the id from the message itself.
    const QJsonObject payload = message.value(form->payloadKey).toObject();
    // Looked at only when the envelope is in order, since a payload of the wrong type would by now
    // be an empty object and its real problem would be lost.
    if (problems.isEmpty() && form->rules)
        problems = checkForm(payload, *form->rules);
    if (problems.isEmpty() && form->action == RegistryForm::Action::View) {
        // A view change sets one flag. If isFavorite is there the form asks for it, otherwise for
        // isPinned, so a payload with only documentId is measured against the isPinned form.
        const bool favorite = payload.contains(QStringLiteral("isFavorite"));
        problems = checkForm(payload, {{"documentId", F::Uuid}, {favorite ? "isFavorite" : "isPinned", F::Bool}});
    }
    if (!problems.isEmpty()) {
        violation(socket, QStringLiteral("%1: %2").arg(type, problems.join(QStringLiteral("; "))));
        return;
    }
    switch (form->action) {
    case RegistryForm::Action::Ping:
        // A muted socket gets no pong, which lets a test play a server that has gone silent. The
        // other actions do not look at the mute here.
        if (!socket->isMuted())
            socket->sendJson({{QStringLiteral("type"), QStringLiteral("pong")}});
        break;
    case RegistryForm::Action::FullState:
        socket->sendJson(fullState(socket->userId()));
        break;
    case RegistryForm::Action::Create:
    case RegistryForm::Action::Update:
        storeRecord(socket, form->table, type, payload, form->action == RegistryForm::Action::Create);
        break;
    case RegistryForm::Action::Delete:
        deleteRecord(socket, form->table, message.value(form->payloadKey).toString());
        break;
    case RegistryForm::Action::View:
        updateView(socket, payload);
        break;
    }
}

// Lists who is to hear of a change to a row: the holder first, then the viewers. A task is seen
// through its source document, so the viewers of that document are asked for. Rows of the other
// tables concern the holder alone.
QStringList RegistryRoom::audience(const QString &holder, const QString &table, const QJsonObject &record) const
{
    BackendState &state = m_backend->state();
    QStringList users{holder};
    const auto addViewers = [&](const QString &viewersTable, const QString &id) {
        for (const QString &user : state.viewersOf(viewersTable, id)) {
            // The holder can be among the viewers too, and fanOut sends once per entry, so a
            // repeated name would get the message twice.
            if (!users.contains(user))
                users.append(user);
        }
    };
    if (table == QLatin1String("documents") || table == QLatin1String("workspaces"))
        addViewers(table, record.value(QStringLiteral("id")).toString());
    else if (table == QLatin1String("tasks") && record.value(QStringLiteral("sourceDocumentId")).isString())
        addViewers(QStringLiteral("documents"), record.value(QStringLiteral("sourceDocumentId")).toString());
    return users;
}

// Sends to every open registry socket of the given users, leaving out the socket the change came
// from. The sender's other devices do get it. A nullptr sender, as the signal handlers pass,
// matches no socket, so nobody is left out.
void RegistryRoom::fanOut(BackendSocket *sender, const QStringList &users, const QJsonObject &message)
{
    // With this switch on, the sending socket gets its own change back as well.
    const bool echo = m_backend->isSwitchOn(QStringLiteral("registry/echoToSender"));
    for (const QString &user : users) {
        for (BackendSocket *socket : m_backend->sockets(QLatin1String(prefix) + QStringLiteral("registry-") + user)) {
            // The full path is compared, so that a socket at "registry-u10" gets nothing meant for
            // "u1", whatever the lookup returned.
            if (socket->path() != QLatin1String(prefix) + QStringLiteral("registry-") + user)
                continue;
            if (socket != sender || echo)
                socket->sendJson(message);
        }
    }
}

// Handles creates and updates alike. It settles whose table the row lives in and whether the user
// may write there, completes the record, stores it, and only then announces it. The record is
// taken by value because the steps in between fill in and override fields; the others receive that
// final form.
void RegistryRoom::storeRecord(BackendSocket *socket, const QString &table, const QString &type, QJsonObject record,
                               bool create)
{
    if (refuseTeamWrite(socket, table, record))
        return;
    BackendState &state = m_backend->state();
    const QString user = socket->userId();
    const QString id = record.value(QStringLiteral("id")).toString();
    // The row stays in the table of whoever holds it, even when a collaborator writes it. If
    // nobody holds the id yet, the writer becomes the holder, also when the message was an update.
    QString holder = state.rowOwner(table, id);
    // Stays empty when the user holds the row or the row is new. Past the check below, a role that
    // is set therefore means the user is writing into someone else's table.
    QString role;
    if (holder.isEmpty()) {
        holder = user;
    } else if (holder != user) {
        role = table == QLatin1String("tasks") || table == QLatin1String("documents")
                || table == QLatin1String("workspaces")
            ? state.roleOf(table == QLatin1String("tasks") ? record.value(QStringLiteral("sourceDocumentId")).toString() : id, user)
            : QString();
        // A viewer ends here with a role, so refuse sends the stored record back. A user with no
        // role at all is told that the row is gone.
        if (role != QLatin1String("owner") && role != QLatin1String("admin") && role != QLatin1String("editor")) {
            refuse(socket, table, holder, id, role,
                   QStringLiteral("%1 of %2, which the user may not change").arg(type, id));
            return;
        }
    }
    const std::optional<QJsonObject> existing = state.row(holder, table, id);
    // Without the switch a repeated create simply overwrites the stored row and is announced as an
    // update.
    if (create && existing && m_backend->isSwitchOn(QStringLiteral("registry/refuseRepeatedCreates"))) {
        violation(socket, QStringLiteral("%1 of %2, which is already stored").arg(type, id));
        return;
    }
    const bool hasTimes = table == QLatin1String("documents") || table == QLatin1String("workspaces");
    // A create brings its own times and owner and is left as sent. As an example, an update with a
    // null ownerId for a document that is not stored gets the present time as createdAt and
    // updatedAt and the writer as ownerId; for a stored document createdAt and a text ownerId are
    // kept from the row.
    if (hasTimes && !create) {
        // The update forms carry no times and may carry no owner: the stored ones stay.
        const QJsonObject base = existing.value_or(QJsonObject{{QStringLiteral("createdAt"), state.nowMs()}});
        record.insert(QStringLiteral("createdAt"), base.value(QStringLiteral("createdAt")));
        record.insert(QStringLiteral("updatedAt"), state.nowMs());
        if (record.value(QStringLiteral("ownerId")).isNull())
            record.insert(QStringLiteral("ownerId"), base.value(QStringLiteral("ownerId")).isString()
                                                         ? base.value(QStringLiteral("ownerId"))
                                                         : QJsonValue(holder));
    }
    if (existing && !role.isEmpty() && role != QLatin1String("owner")) {
        // Where the owner keeps the item is the owner's: a collaborator's placement does not move it.
        const QStringList placement = table == QLatin1String("documents")
            ? QStringList{QStringLiteral("workspaceId")}
            : table == QLatin1String("workspaces") ? QStringList{QStringLiteral("parentId"), QStringLiteral("sortOrder")}
                                                   : QStringList();
        // If an editor sends workspaceId W2 for a document the owner keeps in W1, W1 is stored and
        // announced. A key the stored row lacks reads as undefined, and inserting that into a
        // QJsonObject removes the key, so the record then lacks it too.
        for (const QString &key : placement)
            record.insert(key, existing->value(key));
    }
    state.putRow(holder, table, record);
    if (table == QLatin1String("documents") || table == QLatin1String("workspaces")) {
        // The first write registers the item for access checks with the owner it names. Later
        // writes find the resource there and leave it alone, so a changed ownerId in a record does
        // not alter who has access.
        if (!state.resource(id))
            state.setOwner(id, recordName(table), record.value(QStringLiteral("ownerId")).toString(),
                           record.value(QStringLiteral("ownerType")).toString());
    }
    const QString name = recordName(table);
    // Named after what was stored before, not after the message type: an update of an unknown id
    // is announced as "Created", a create of a known one as "Updated".
    const QJsonObject message = changeMessage(name + (existing ? QStringLiteral("Updated") : QStringLiteral("Created")), name, record);
    QStringList users = audience(holder, table, record);
    // The writer need not be in the audience, but the writer's other devices must still hear of
    // the change.
    if (!users.contains(user))
        users.append(user);
    fanOut(socket, users, message);
}

// A document or workspace written into a team needs a member of it (or a writer's grant on the item or its
// workspace). A refused write is answered to its socket with "changeRefused" and the server's row as it
// stands, or its deletion when the user does not see it, so that the client takes the stored state back.
bool RegistryRoom::refuseTeamWrite(BackendSocket *socket, const QString &table, const QJsonObject &record)
{
    if (table != QLatin1String("documents") && table != QLatin1String("workspaces"))
        return false;
    BackendState &state = m_backend->state();
    const QString user = socket->userId();
    // An empty team means the write touches none, and a member may write into the team freely, so
    // both go on to the checks in storeRecord.
    const QString team = state.teamOfWrite(table, record);
    if (team.isEmpty() || state.teamsOf(user).contains(team))
        return false;
    const QString id = record.value(QStringLiteral("id")).toString();
    const auto writes = [&state, &user](const QString &resourceId) {
        const QString role = state.roleOf(resourceId, user);
        return role == QLatin1String("admin") || role == QLatin1String("editor");
    };
    const QJsonValue workspaceId = record.value(QStringLiteral("workspaceId"));
    // For a document the grant may also sit on the workspace the record names. workspaceId can be
    // null, hence the test for text first.
    if (writes(id) || (table == QLatin1String("documents") && workspaceId.isString() && writes(workspaceId.toString())))
        return false;
    const QString name = recordName(table);
    socket->sendJson({{QStringLiteral("type"), QStringLiteral("changeRefused")},
                      {QStringLiteral("message"), QStringLiteral("Not a member of this team")},
                      {QStringLiteral("organizationId"), team},
                      {name + QStringLiteral("Id"), id}});
    const QString holder = state.rowOwner(table, id);
    const std::optional<QJsonObject> stored = holder.isEmpty() ? std::nullopt : state.row(holder, table, id);
    // When a user creates a new document in a team they do not belong to, nobody holds the id, so
    // nothing is stored and the sender gets "changeRefused" followed by "documentDeleted". If the
    // row exists and the user can see it, the second message is "documentUpdated" with the
    // server's row.
    if (stored && state.hasAccess(id, user))
        socket->sendJson(changeMessage(name + QStringLiteral("Updated"), name, *stored));
    else
        socket->sendJson(changeMessage(name + QStringLiteral("Deleted"), name + QStringLiteral("Id"), id));
    return true;
}

// Deleting an id that nobody holds is no error: the user counts as the holder and the deletion is
// announced as usual, so a repeated delete gives the same messages.
void RegistryRoom::deleteRecord(BackendSocket *socket, const QString &table, const QString &id)
{
    BackendState &state = m_backend->state();
    const QString user = socket->userId();
    QString holder = state.rowOwner(table, id);
    if (holder.isEmpty())
        holder = user;
    if (holder != user && !state.canManage(id, user)) {
        refuse(socket, table, holder, id, state.roleOf(id, user),
               QStringLiteral("delete of %1, which the user may not change").arg(id));
        return;
    }
    // The row and its audience are read before the removal, because a task's viewers are found
    // through the sourceDocumentId in its record. Without a row a stub holding just the id stands
    // in.
    const std::optional<QJsonObject> existing = state.row(holder, table, id);
    QStringList users = audience(holder, table, existing.value_or(QJsonObject{{QStringLiteral("id"), id}}));
    if (!users.contains(user))
        users.append(user);
    state.removeRow(holder, table, id);
    if (table == QLatin1String("documents")) {
        // The people's own views of a deleted document go with it.
        for (const QString &viewer : state.tableHolders())
            state.removeRow(viewer, QStringLiteral("documentViews"), id);
    }
    const QString name = recordName(table);
    fanOut(socket, users, changeMessage(name + QStringLiteral("Deleted"), name + QStringLiteral("Id"), id));
}

// Merges one flag into the user's own view of a document. Views are private, so the result goes
// only to the user's other devices, and always as the complete view rather than the change.
void RegistryRoom::updateView(BackendSocket *socket, const QJsonObject &change)
{
    BackendState &state = m_backend->state();
    const QString user = socket->userId();
    const QString documentId = change.value(QStringLiteral("documentId")).toString();
    // A first change starts from these defaults. Pinning an unseen document stores isPinned true,
    // isFavorite false, no tags and sortOrder 0. Later changes start from the stored view, so the
    // other fields keep their values.
    QJsonObject view = state.row(user, QStringLiteral("documentViews"), documentId)
                           .value_or(QJsonObject{{QStringLiteral("documentId"), documentId},
                                                 {QStringLiteral("isFavorite"), false},
                                                 {QStringLiteral("isPinned"), false},
                                                 {QStringLiteral("myTags"), QJsonArray()},
                                                 {QStringLiteral("sortOrder"), 0},
                                                 {QStringLiteral("lastViewedAt"), state.nowMs()}});
    for (auto it = change.begin(); it != change.end(); ++it)
        view.insert(it.key(), it.value());
    state.putRow(user, QStringLiteral("documentViews"), view);
    fanOut(socket, {user}, {{QStringLiteral("type"), QStringLiteral("documentViewUpdated")}, {QStringLiteral("view"), view}});
}

// Builds everything the user can see: for each registry table the user's own rows, then those that
// other holders share with the user, and last the grants that explain the sharing.
QJsonObject RegistryRoom::fullState(const QString &userId) const
{
    const BackendState &state = m_backend->state();
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("fullState")}};
    const QStringList holders = state.tableHolders();
    for (const QString &table : BackendState::registryTables()) {
        QJsonArray list;
        const bool ownable = table == QLatin1String("documents") || table == QLatin1String("workspaces");
        for (const QJsonObject &row : state.rows(userId, table)) {
            // A team's row the user wrote is the team's: gone with the membership.
            if (!ownable || state.hasAccess(row.value(QStringLiteral("id")).toString(), userId))
                list.append(row);
        }
        // Only these tables can hold rows of others that the user may see; the rest contain the
        // user's own rows and nothing more.
        const bool shared = ownable || table == QLatin1String("tasks");
        for (const QString &holder : holders) {
            if (!shared || holder == userId)
                continue;
            for (const QJsonObject &row : state.rows(holder, table)) {
                const QString id = table == QLatin1String("tasks") ? row.value(QStringLiteral("sourceDocumentId")).toString()
                                                                   : row.value(QStringLiteral("id")).toString();
                // A task is visible through its source document. One without a source document has
                // an empty id here and stays with its holder.
                if (!id.isEmpty() && state.hasAccess(id, userId))
                    list.append(row);
            }
        }
        // Normally an empty table is sent as an empty list. With the switch on, the key is left
        // out, so that a test can see how a client copes with its absence.
        if (!list.isEmpty() || !m_backend->isSwitchOn(QStringLiteral("registry/omitEmptyLists")))
            message.insert(table, list);
    }
    // Must come after the loop, since it works from the lists just put into the message. A list
    // that was left out reads as an empty array, which has the same effect.
    const QJsonArray grants = grantsOfShared(userId, message.value(QStringLiteral("workspaces")).toArray(),
                                             message.value(QStringLiteral("documents")).toArray());
    if (!grants.isEmpty() || !m_backend->isSwitchOn(QStringLiteral("registry/omitEmptyLists")))
        message.insert(QStringLiteral("grants"), grants);
    return message;
}

QJsonArray RegistryRoom::grantsOfShared(const QString &userId, const QJsonArray &workspaces,
                                        const QJsonArray &documents) const
{
    // The user's own grants on the documents and workspaces that others share with them. A document seen
    // only through its workspace gets the workspace's grant as an inherited one, under an id derived from
    // the two, so that every full state names it alike.
    const BackendState &state = m_backend->state();
    QJsonArray grants;
    const auto grantsToUser = [&](const QString &resourceId) {
        // The grants are copied, so the inherited ones can be rewritten below without touching
        // those in the state.
        QList<AccessGrant> mine;
        if (const AccessResource *resource = state.resource(resourceId)) {
            for (const AccessGrant &grant : resource->grants) {
                if (grant.grantedToType == QLatin1String("user") && grant.grantedToId == userId)
                    mine.append(grant);
            }
        }
        return mine;
    };
    for (const QString &table : {QStringLiteral("workspaces"), QStringLiteral("documents")}) {
        for (const QJsonValue &value : table == QLatin1String("workspaces") ? workspaces : documents) {
            const QJsonObject row = value.toObject();
            const QString id = row.value(QStringLiteral("id")).toString();
            // The user's own rows need no grant to explain why they are visible.
            if (state.rowOwner(table, id) == userId)
                continue;
            const QList<AccessGrant> direct = grantsToUser(id);
            for (const AccessGrant &grant : direct)
                grants.append(grant.toJson());
            // A direct grant takes the place of inherited ones: a document with one of its own is
            // not given its workspaces' grants as well. Workspaces have nothing to inherit from
            // here.
            if (!direct.isEmpty() || table != QLatin1String("documents"))
                continue;
            // The workspaces the document may be seen through: the one its row names, then those
            // passed in whose resource lists it as a child. The first is looked up even when no
            // workspaces were passed, which onVisibilityChanged relies on for a single document.
            QStringList holding;
            if (const QString workspaceId = row.value(QStringLiteral("workspaceId")).toString(); !workspaceId.isEmpty())
                holding.append(workspaceId);
            for (const QJsonValue &other : workspaces) {
                const QString workspaceId = other.toObject().value(QStringLiteral("id")).toString();
                const AccessResource *resource = state.resource(workspaceId);
                if (resource && resource->children.contains(id) && !holding.contains(workspaceId))
                    holding.append(workspaceId);
            }
            for (const QString &workspaceId : std::as_const(holding)) {
                for (AccessGrant grant : grantsToUser(workspaceId)) {
                    // A version 5 UUID is a hash of a namespace and a name, here the grant's id
                    // and the document's id. The same pair gives the same id every time, while
                    // another document under the same workspace grant gets a different one.
                    const QUuid derived = QUuid::createUuidV5(QUuid::fromString(grant.id), id.toUtf8());
                    grant.id = derived.toString(QUuid::WithoutBraces).toUpper();
                    grant.resourceId = id;
                    grant.resourceType = QStringLiteral("document");
                    grant.inheritedFromWorkspaceId = workspaceId;
                    grants.append(grant.toJson());
                }
            }
        }
    }
    return grants;
}

// Tells a user's devices that an item has come into view or left it. The signal does not say which
// kind of item it is, so both tables are tried and the one where nobody holds the id is skipped. A
// holder who gains sight of an own row needs no message.
void RegistryRoom::onVisibilityChanged(const QString &userId, const QString &resourceId, bool visible)
{
    BackendState &state = m_backend->state();
    for (const QString &table : {QStringLiteral("workspaces"), QStringLiteral("documents")}) {
        const QString holder = state.rowOwner(table, resourceId);
        // A row of the user's own table is lost too when it was the team's.
        if (holder.isEmpty() || (holder == userId && visible))
            continue;
        const QString name = recordName(table);
        QList<QJsonObject> messages;
        if (visible) {
            // Each record comes with the user's grants on it, as in a full state, so every device shows it
            // as shared.
            const QJsonObject row = *state.row(holder, table, resourceId);
            const bool isWorkspace = table == QLatin1String("workspaces");
            QJsonObject created = changeMessage(name + QStringLiteral("Created"), name, row);
            created.insert(QStringLiteral("grants"), grantsOfShared(userId, isWorkspace ? QJsonArray{row} : QJsonArray{},
                                                                    isWorkspace ? QJsonArray{} : QJsonArray{row}));
            messages.append(created);
            if (isWorkspace) {
                // A workspace brings the holder's documents in it along, each in a message of its
                // own. They follow the workspace, so a client knows it before the first document
                // that refers to it arrives.
                for (const QJsonObject &document : state.rows(holder, QStringLiteral("documents"))) {
                    if (document.value(QStringLiteral("workspaceId")).toString() == resourceId)
                        messages.append({{QStringLiteral("type"), QStringLiteral("documentCreated")},
                                         {QStringLiteral("document"), document},
                                         {QStringLiteral("grants"), grantsOfShared(userId, {row}, {document})}});
                }
            }
        } else {
            messages.append(changeMessage(name + QStringLiteral("Deleted"), name + QStringLiteral("Id"), resourceId));
        }
        for (const QJsonObject &message : messages)
            fanOut(nullptr, {userId}, message);
    }
}

// Announces a row changed directly in the state, with no sending socket to spare. A row that can
// no longer be found is reported as deleted whatever the kind says, since there is no record left
// to send.
void RegistryRoom::onRowChanged(const QString &holder, const QString &table, const QString &id, const QString &kind)
{
    BackendState &state = m_backend->state();
    const QString name = recordName(table);
    const std::optional<QJsonObject> row = state.row(holder, table, id);
    if (kind == QLatin1String("deleted") || !row) {
        fanOut(nullptr, audience(holder, table, QJsonObject{{QStringLiteral("id"), id}}),
               changeMessage(name + QStringLiteral("Deleted"), name + QStringLiteral("Id"), id));
        return;
    }
    // Any kind other than "created" and "deleted" counts as an update.
    fanOut(nullptr, audience(holder, table, *row),
           changeMessage(name + (kind == QLatin1String("created") ? QStringLiteral("Created") : QStringLiteral("Updated")), name, *row));
}

// Goes to the devices of the user who left and to nobody else. It names only the team; rows that
// drop out of sight are the business of onVisibilityChanged.
void RegistryRoom::onMembershipEnded(const QString &userId, const QString &teamId)
{
    fanOut(nullptr, {userId},
           {{QStringLiteral("type"), QStringLiteral("organizationRemoved")}, {QStringLiteral("organizationId"), teamId}});
}

} // namespace tolvu::testsupport
