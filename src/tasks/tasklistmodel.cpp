/*
 * Serves a grouped task list to Qt's item views as one flat list, without storing a record per
 * row. A row number becomes a section and an offset through a binary search over the header
 * positions, and data, flags, dragging and the lookups build on that step. Code that changes a
 * section's tasks or the set of sections must place the headers again before the closing Qt change
 * call, and must drop the lookup from group id to section when sections move. Large sets of
 * replaced sections are destroyed in portions from the event loop.
 */
#include "tasklistmodel.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/tolvutask.h>

#include <QMimeData>

#include <algorithm>

namespace tolvu::tasks {

namespace {

QString standaloneTitle() { return QStringLiteral("Standalone Tasks"); }
QString unavailableTitle() { return QStringLiteral("Unavailable Document"); }

} // namespace

TaskListModel::TaskListModel(QObject *parent) : QAbstractListModel(parent) {}

TaskListModel::~TaskListModel() = default;

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_start.back();
}

// The row must lie between 0 and rowCount() - 1; callers check that first. Sections with 2 and 3
// tasks give m_start {0, 3, 7}: the search leaves out the final 7, row 2 stops at the 3 and yields
// section 0, and row 3 finds nothing greater and yields section 1.
int TaskListModel::sectionOfRow(int row) const
{
    // The last section whose header is at or above the row.
    const auto it = std::upper_bound(m_start.begin(), m_start.end() - 1, row);
    return int(it - m_start.begin()) - 1;
}

// Works forward from m_start[section], which must already be right, since only the entries after
// it are written. The resize comes first because sections may have been added or erased; with a
// section index equal to the section count it just trims the list.
void TaskListModel::placeSectionsFrom(size_t section)
{
    m_start.resize(m_sections.size() + 1);
    for (size_t s = section; s < m_sections.size(); ++s)
        m_start[s + 1] = m_start[s] + 1 + int(m_sections[s].tasks.size());
}

std::vector<int> TaskListModel::headerRows() const
{
    return {m_start.begin(), m_start.end() - 1};
}

QString TaskListModel::headerTitle(const Section &section) const
{
    if (!section.documentId)
        return standaloneTitle();
    // A section can name a document id while its document pointer is null; it then shows the
    // trashed title, or the general text when there is none.
    if (!section.document)
        return section.trashedTitle.value_or(unavailableTitle());
    return section.document->displayTitle();
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Section &section = m_sections[size_t(sectionOfRow(index.row()))];
    model::TolvuTask *task = taskAt(index.row());
    switch (role) {
    case RowKindRole: return int(task ? RowKind::Task : RowKind::Header);
    case TaskRole:
        return QVariant::fromValue<tolvu::model::ModelObject *>(task);
    case GroupIdRole: return section.id;
    case DocumentIdRole: return section.documentId ? QVariant(*section.documentId) : QVariant();
    case DocumentRole:
        return QVariant::fromValue<tolvu::model::ModelObject *>(section.document.data());
    case HeaderSymbolRole:
        if (section.trashedTitle)
            return QStringLiteral("trash");
        return section.documentId ? QStringLiteral("doc.text") : QStringLiteral("tray");
    case Qt::DisplayRole:
        if (task)
            return task->title();
        return headerTitle(section);
    case HeaderTitleRole: return headerTitle(section);
    case OpenCountRole: return section.openCount;
    case HeaderIsButtonRole: return !section.document.isNull();
    default: return {};
    }
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (kindAt(index.row()) == RowKind::Header)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RowKindRole, "rowKind");
    names.insert(TaskRole, "task");
    names.insert(GroupIdRole, "groupId");
    names.insert(DocumentIdRole, "documentId");
    names.insert(DocumentRole, "document");
    names.insert(HeaderSymbolRole, "headerSymbol");
    names.insert(HeaderTitleRole, "headerTitle");
    names.insert(OpenCountRole, "openCount");
    names.insert(HeaderIsButtonRole, "headerIsButton");
    return names;
}

QStringList TaskListModel::mimeTypes() const
{
    return {model::TolvuTaskDragItem::mimeType()};
}

QMimeData *TaskListModel::mimeData(const QModelIndexList &indexes) const
{
    // A row drags its own task only.
    for (const QModelIndex &index : indexes) {
        model::TolvuTask *task = taskAt(index.row());
        if (!task)
            continue;
        auto *mime = new QMimeData;
        mime->setData(model::TolvuTaskDragItem::mimeType(), model::TolvuTaskDragItem{task->id()}.encode());
        return mime;
    }
    return nullptr;
}

void TaskListModel::setGroups(const QList<TaskGroup> &groups, const OpenTaskCounts &counts)
{
    // A section a group: its tasks' list is shared, not copied, and no row is made one by one.
    beginResetModel();
    // The exchange leaves m_sections empty before it is filled again and hands the old sections
    // over whole, so that a large list is not destroyed inside the reset.
    releaseLater(std::exchange(m_sections, {}));
    m_sections.reserve(size_t(groups.size()));
    for (const TaskGroup &group : groups)
        m_sections.push_back({group.id, group.documentId, group.document, counts.count(group),
                              group.document ? group.title : QString(), group.trashedTitle,
                              group.tasks});
    // placeSectionsFrom builds on m_start[0], so the leading 0 has to be there first; with no
    // groups it stays the only entry and the row count is 0.
    m_start.assign(1, 0);
    placeSectionsFrom(0);
    m_groupIndexValid = false;
    endResetModel();
}

void TaskListModel::releaseLater(std::vector<Section> &&sections)
{
    constexpr size_t atOnce = 4096;
    if (sections.size() <= atOnce)
        return; // released here
    m_released.push_back(std::move(sections));
    // One chain of queued calls serves the waiting batches: while m_releasing is set, a new batch
    // only joins m_released and the running chain gets to it.
    if (!std::exchange(m_releasing, true))
        QMetaObject::invokeMethod(this, &TaskListModel::releasePart, Qt::QueuedConnection);
}

// Each turn cuts at most 8192 sections off the end of the newest batch, so no remaining section
// has to be moved, then queues itself again while batches remain. A batch of 20000 takes three
// turns: 8192, 8192 and 3616.
void TaskListModel::releasePart()
{
    constexpr size_t part = 8192;
    if (!m_released.empty()) {
        std::vector<Section> &last = m_released.back();
        last.erase(last.end() - qptrdiff(std::min(part, last.size())), last.end());
        if (last.empty())
            m_released.pop_back();
    }
    if (m_released.empty()) {
        m_releasing = false;
        return;
    }
    QMetaObject::invokeMethod(this, &TaskListModel::releasePart, Qt::QueuedConnection);
}

void TaskListModel::setOpenCounts(const OpenTaskCounts &counts)
{
    for (size_t s = 0; s < m_sections.size(); ++s) {
        Section &section = m_sections[s];
        const int count = counts.count(section.documentId);
        if (count == section.openCount)
            continue;
        section.openCount = count;
        const QModelIndex at = index(m_start[s]);
        emit dataChanged(at, at, {OpenCountRole});
    }
}

void TaskListModel::setGroupOpenCount(const QString &groupId, int count)
{
    const int s = sectionOfGroup(groupId);
    if (s < 0)
        return;
    Section &section = m_sections[size_t(s)];
    if (section.openCount == count)
        return;
    section.openCount = count;
    const QModelIndex at = index(m_start[size_t(s)]);
    emit dataChanged(at, at, {OpenCountRole});
}

TaskListModel::RowKind TaskListModel::kindAt(int row) const
{
    return taskAt(row) ? RowKind::Task : RowKind::Header;
}

model::TolvuTask *TaskListModel::taskAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const int s = sectionOfRow(row);
    const int offset = row - m_start[size_t(s)];
    return offset == 0 ? nullptr : m_sections[size_t(s)].tasks.at(offset - 1);
}

// Rebuilds the hash on the first lookup after sections came or went, so a change that no lookup
// follows costs nothing here. Adding or removing a task inside a section keeps the section
// indexes, so those paths leave the hash valid.
int TaskListModel::sectionOfGroup(const QString &groupId) const
{
    if (!m_groupIndexValid) {
        m_sectionOfGroup.clear();
        m_sectionOfGroup.reserve(qsizetype(m_sections.size()));
        for (size_t s = 0; s < m_sections.size(); ++s)
            m_sectionOfGroup.insert(m_sections[s].id, int(s));
        m_groupIndexValid = true;
    }
    return m_sectionOfGroup.value(groupId, -1);
}

int TaskListModel::rowOf(const model::TolvuTask *task) const
{
    if (!task || m_sections.empty())
        return -1;
    // The task's own section first; one whose source changed since is looked for in every section.
    const QString groupId = task->sourceDocumentId() ? core::uuidText(*task->sourceDocumentId())
                                                     : QString(kStandaloneGroupId);
    const int own = sectionOfGroup(groupId);
    if (own >= 0) {
        const qsizetype at = m_sections[size_t(own)].tasks.indexOf(task);
        if (at >= 0)
            return m_start[size_t(own)] + 1 + int(at);
    }
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (int(s) == own)
            continue;
        const qsizetype at = m_sections[s].tasks.indexOf(task);
        if (at >= 0)
            return m_start[s] + 1 + int(at);
    }
    return -1;
}

int TaskListModel::headerRowOf(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_start[size_t(sectionOfRow(row))];
}

int TaskListModel::headerRowOfGroup(const QString &groupId) const
{
    const int s = sectionOfGroup(groupId);
    return s < 0 ? -1 : m_start[size_t(s)];
}

QList<model::TolvuTask *> TaskListModel::sectionTasks(int headerRow) const
{
    if (headerRow < 0 || headerRow >= rowCount())
        return {};
    const int s = sectionOfRow(headerRow);
    if (m_start[size_t(s)] != headerRow)
        return {};
    return m_sections[size_t(s)].tasks;
}

void TaskListModel::removeTask(const model::TolvuTask *task)
{
    const int row = rowOf(task);
    if (row < 0)
        return;
    const int s = sectionOfRow(row);
    const int header = m_start[size_t(s)];
    const bool lastOfSection = m_sections[size_t(s)].tasks.size() == 1;
    // When the section's only task goes, the header directly above it goes too: with a header at
    // row 3 and its task at row 4, rows 3 to 4 are announced as one removal.
    const int first = lastOfSection ? header : row;
    beginRemoveRows({}, first, row);
    if (lastOfSection) {
        m_sections.erase(m_sections.begin() + s);
        m_groupIndexValid = false;
    } else {
        m_sections[size_t(s)].tasks.removeAt(row - header - 1);
    }
    // After an erase the section that followed has index s, and m_start[s] still holds the removed
    // header's row, which is exactly where that section now begins. If the last section went, the
    // same value becomes the row count.
    placeSectionsFrom(size_t(s));
    endRemoveRows();
}

void TaskListModel::insertTask(model::TolvuTask *task, int headerRow, int position)
{
    if (headerRow < 0 || headerRow >= rowCount())
        return;
    const int s = sectionOfRow(headerRow);
    if (m_start[size_t(s)] != headerRow)
        return;
    QList<model::TolvuTask *> &tasks = m_sections[size_t(s)].tasks;
    // A position outside the section lands at its nearest end: with a header at row 3 and two
    // tasks, position 9 becomes 2 and the new row is 6.
    position = std::clamp(position, 0, int(tasks.size()));
    const int row = headerRow + 1 + position;
    beginInsertRows({}, row, row);
    tasks.insert(position, task);
    placeSectionsFrom(size_t(s));
    endInsertRows();
}

void TaskListModel::taskChanged(const model::TolvuTask *task)
{
    const int row = rowOf(task);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

bool TaskListModel::isTitleStale(const QUuid &documentId) const
{
    const int s = sectionOfGroup(core::uuidText(documentId));
    if (s < 0)
        return false;
    const Section &section = m_sections[size_t(s)];
    // headerTitle reads the live title, so the copy in section.title, taken by setGroups, is what
    // tells that the document's title has changed since the groups were made.
    return section.document && section.document->displayTitle() != section.title;
}

void TaskListModel::headersChanged()
{
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const QModelIndex at = index(m_start[s]);
        emit dataChanged(at, at, {Qt::DisplayRole, HeaderTitleRole, HeaderIsButtonRole});
    }
}

} // namespace tolvu::tasks
