// The rows of the tasks view's list: a header per group and a row per task of the group, in the
// order of the grouped list.
#pragma once

#include <model/modelobject.h>
#include <tasks/taskrules.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace tolvu::model {
class Document;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::tasks {

// Rows hold the tasks and documents without a reference: the owner keeps them listed only while the
// stores hold them (a refresh of a store gives the model its groups again).
class TaskListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListModel)

public:
    enum class RowKind { Header, Task };
    enum Role {
        RowKindRole = Qt::UserRole + 1, // int of RowKind
        TaskRole,                       // model::TolvuTask * as QObject *, task rows only
        GroupIdRole,                    // QString, "standalone" or the document id in upper case
        DocumentIdRole,                 // QUuid, invalid for the standalone group
        DocumentRole,                   // model::Document * as QObject *, null without a document
        HeaderSymbolRole,               // QString, the symbol before the header's title
        HeaderTitleRole,                // QString
        OpenCountRole,                  // int, the header's open-task count
        HeaderIsButtonRole,             // bool: the header selects its document
    };
    Q_ENUM(Role)

    explicit TaskListModel(QObject *parent = nullptr);
    ~TaskListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    // Replaces every row.
    void setGroups(const QList<TaskGroup> &groups, const OpenTaskCounts &counts);
    // Sets the headers' counts; signals only the headers whose count changed.
    void setOpenCounts(const OpenTaskCounts &counts);
    // Sets one group's count; nothing when the group is not listed.
    void setGroupOpenCount(const QString &groupId, int count);

    RowKind kindAt(int row) const;
    model::TolvuTask *taskAt(int row) const;
    // -1 when the task is not listed.
    int rowOf(const model::TolvuTask *task) const;
    // The header row of the section that holds the row.
    int headerRowOf(int row) const;
    // The header row of the group with that id; -1 when there is none.
    int headerRowOfGroup(const QString &groupId) const;
    // The tasks of the section whose header is at that row, in order.
    QList<model::TolvuTask *> sectionTasks(int headerRow) const;
    int taskCount() const { return m_start.back() - int(m_sections.size()); }
    // The header rows, in order.
    std::vector<int> headerRows() const;

    // Takes the task's row out, and its header with it when the section is left empty.
    void removeTask(const model::TolvuTask *task);
    // Puts the task into the section whose header is at that row, at a position among its tasks.
    void insertTask(model::TolvuTask *task, int headerRow, int position);
    // The task's shown values changed.
    void taskChanged(const model::TolvuTask *task);
    // The documents' shown values (titles) changed: every header.
    void headersChanged();
    // Whether the document's section is listed under a title other than the document's title now.
    bool isTitleStale(const QUuid &documentId) const;

private:
    struct Section
    {
        QString id;
        std::optional<QUuid> documentId;
        tolvu::model::ModelPointer<model::Document> document;
        int openCount = 0;
        QString title; // the document's title when the section was made
        std::optional<QString> trashedTitle;
        QList<model::TolvuTask *> tasks;
    };
    // The section that holds the row (its header or one of its tasks).
    int sectionOfRow(int row) const;
    int sectionOfGroup(const QString &groupId) const;
    // The header rows from the section on, after its size changed or sections came or went.
    void placeSectionsFrom(size_t section);
    QString headerTitle(const Section &section) const;

    // The rows are the sections' own lists: a header row, then its tasks; m_start holds each
    // section's header row and, last, the row count.
    std::vector<Section> m_sections;
    // Sections let go of, released a part a turn: a hundred thousand of them at once (each with its
    // document's pointer to take back) would hold the window.
    void releaseLater(std::vector<Section> &&sections);
    void releasePart();
    std::vector<std::vector<Section>> m_released;
    bool m_releasing = false;
    std::vector<int> m_start{0};
    mutable QHash<QString, int> m_sectionOfGroup;
    mutable bool m_groupIndexValid = false;
};

} // namespace tolvu::tasks
