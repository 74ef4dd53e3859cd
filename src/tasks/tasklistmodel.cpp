#include "tasklistmodel.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/tolvutask.h>

#include <QMimeData>

namespace tolvu::tasks {

namespace {

QString standaloneTitle() { return QStringLiteral("Standalone Tasks"); }
QString unavailableTitle() { return QStringLiteral("Unavailable Document"); }

} // namespace

TaskListModel::TaskListModel(QObject *parent) : QAbstractListModel(parent) {}

TaskListModel::~TaskListModel() = default;

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString TaskListModel::headerTitle(const Section &section) const
{
    if (!section.documentId)
        return standaloneTitle();
    if (!section.document)
        return section.trashedTitle.value_or(unavailableTitle());
    return section.document->displayTitle();
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const Section &section = m_sections[size_t(row.section)];
    switch (role) {
    case RowKindRole: return int(row.task ? RowKind::Task : RowKind::Header);
    case TaskRole:
        return QVariant::fromValue<tolvu::model::ModelObject *>(row.task);
    case GroupIdRole: return section.id;
    case DocumentIdRole: return section.documentId ? QVariant(*section.documentId) : QVariant();
    case DocumentRole:
        return QVariant::fromValue<tolvu::model::ModelObject *>(section.document.data());
    case HeaderSymbolRole:
        if (section.trashedTitle)
            return QStringLiteral("trash");
        return section.documentId ? QStringLiteral("doc.text") : QStringLiteral("tray");
    case Qt::DisplayRole:
        if (row.task)
            return row.task->title();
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
    beginResetModel();
    m_sections.clear();
    m_rows.clear();
    m_sections.reserve(size_t(groups.size()));
    size_t rows = 0;
    for (const TaskGroup &group : groups)
        rows += size_t(group.tasks.size()) + 1;
    m_rows.reserve(rows);
    for (const TaskGroup &group : groups) {
        const int section = int(m_sections.size());
        m_sections.push_back({group.id, group.documentId, group.document, counts.count(group),
                              group.document ? group.document->displayTitle() : QString(), group.trashedTitle});
        m_rows.push_back({section, nullptr});
        for (model::TolvuTask *task : group.tasks)
            m_rows.push_back({section, task});
    }
    m_sectionAlive = groups.size();
    m_indexValid = false;
    endResetModel();
}

void TaskListModel::setOpenCounts(const OpenTaskCounts &counts)
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].task)
            continue;
        Section &section = m_sections[size_t(m_rows[r].section)];
        const int count = counts.count(section.documentId);
        if (count == section.openCount)
            continue;
        section.openCount = count;
        const QModelIndex at = index(int(r));
        emit dataChanged(at, at, {OpenCountRole});
    }
}

void TaskListModel::setGroupOpenCount(const QString &groupId, int count)
{
    const int row = headerRowOfGroup(groupId);
    if (row < 0)
        return;
    Section &section = m_sections[size_t(m_rows[size_t(row)].section)];
    if (section.openCount == count)
        return;
    section.openCount = count;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {OpenCountRole});
}

TaskListModel::RowKind TaskListModel::kindAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return RowKind::Header;
    return m_rows[size_t(row)].task ? RowKind::Task : RowKind::Header;
}

model::TolvuTask *TaskListModel::taskAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(row)].task;
}

void TaskListModel::rebuildIndex() const
{
    m_rowOfTask.clear();
    m_rowOfHeader.clear();
    m_rowOfTask.reserve(qsizetype(m_rows.size()));
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        if (row.task)
            m_rowOfTask.insert(row.task, int(r));
        else
            m_rowOfHeader.insert(m_sections[size_t(row.section)].id, int(r));
    }
    m_indexValid = true;
}

int TaskListModel::rowOf(const model::TolvuTask *task) const
{
    if (!m_indexValid)
        rebuildIndex();
    return m_rowOfTask.value(task, -1);
}

int TaskListModel::headerRowOf(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return -1;
    while (row > 0 && m_rows[size_t(row)].task)
        --row;
    return row;
}

int TaskListModel::headerRowOfGroup(const QString &groupId) const
{
    if (!m_indexValid)
        rebuildIndex();
    return m_rowOfHeader.value(groupId, -1);
}

QList<model::TolvuTask *> TaskListModel::sectionTasks(int headerRow) const
{
    QList<model::TolvuTask *> tasks;
    for (size_t r = size_t(headerRow) + 1; r < m_rows.size() && m_rows[r].task; ++r)
        tasks.append(m_rows[r].task);
    return tasks;
}

void TaskListModel::removeTask(const model::TolvuTask *task)
{
    const int row = rowOf(task);
    if (row < 0)
        return;
    const int header = headerRowOf(row);
    const bool lastOfSection = row == header + 1 &&
                               (size_t(row) + 1 == m_rows.size() || !m_rows[size_t(row) + 1].task);
    const int first = lastOfSection ? header : row;
    beginRemoveRows({}, first, row);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + row + 1);
    if (lastOfSection)
        --m_sectionAlive;
    m_indexValid = false;
    endRemoveRows();
}

void TaskListModel::insertTask(model::TolvuTask *task, int headerRow, int position)
{
    if (headerRow < 0 || headerRow >= int(m_rows.size()) || m_rows[size_t(headerRow)].task)
        return;
    const int row = headerRow + 1 + position;
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, Row{m_rows[size_t(headerRow)].section, task});
    m_indexValid = false;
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
    const int row = headerRowOfGroup(core::uuidText(documentId));
    if (row < 0)
        return false;
    const Section &section = m_sections[size_t(m_rows[size_t(row)].section)];
    return section.document && section.document->displayTitle() != section.title;
}

void TaskListModel::headersChanged()
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].task)
            continue;
        const QModelIndex at = index(int(r));
        emit dataChanged(at, at, {Qt::DisplayRole, HeaderTitleRole, HeaderIsButtonRole});
    }
}

} // namespace tolvu::tasks
