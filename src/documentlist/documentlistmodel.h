// The rows of a document list or of the trash: one document per row, in the order the list shows.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

namespace tolvu::model {
class AuthManagerInterface;
class Document;
} // namespace tolvu::model

namespace tolvu::documentlist {

// The owner hands in the documents in display order and tells which of them changed; the model turns
// that into the fewest row signals it can (removals, insertions and moves, a layout change when
// much moved), so views redo only what changed. A row's title and preview, which may read the stored
// text, are kept from their first read until the document changes or leaves the rows; the other
// values are read from the documents on every call. Rows hold no strong reference: the owner keeps
// its documents alive while they are listed.
class DocumentListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListModel)

public:
    enum Role {
        DocumentRole = Qt::UserRole + 1, // model::Document * as QObject *
        DocumentIdRole,                  // QUuid
        PreviewRole,                     // QString, empty without a preview
        DateTextRole,                    // the relative date since the last change
        TagsRole,                        // QStringList in stored order
        IsPinnedRole,
        IsFavoriteRole,
        IsSharedWithCurrentUserRole,
        IsSelectedRole,
        DeletedTextRole,                 // "Deleted …", invalid without a trash date
        DaysLeftRole,                    // int, invalid unless trashed with a date
    };
    Q_ENUM(Role)

    explicit DocumentListModel(QObject *parent = nullptr);
    ~DocumentListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<model::Document *> &documents() const { return m_documents; }
    model::Document *documentAt(int row) const;
    // The first row showing the document; -1 when it is not listed.
    int rowOf(const model::Document *document) const;
    // How often rowOf indexed every row (after rows came, went or moved far).
    int rowIndexBuildCount() const { return m_rowIndexBuilds; }

    // Makes the rows the given list, signalling removals, insertions and moves as such.
    void setDocuments(const QList<model::Document *> &documents);
    // One row at a time, for an owner that knows where a document goes: the row is taken out, put in
    // (the document not listed before) or moved to `to`, its row once moved.
    void removeRowOf(int row);
    // The rows taken out together, a run of neighbours at a time.
    void removeRowsOf(QList<int> rows);
    void insertDocument(int row, model::Document *document);
    void moveRow(int from, int to);
    // The listed documents' shown values changed; sizeMayChange when a text that sets a row's
    // height (the preview, the trash line) may differ. Documents not listed are skipped.
    void documentsChanged(const QList<model::Document *> &documents, bool sizeMayChange);
    // The relative dates read again: every row's date texts.
    void datesChanged();

    QSet<QUuid> selectedIds() const { return m_selectedIds; }
    void setSelectedIds(const QSet<QUuid> &ids);
    void setAuthManager(model::AuthManagerInterface *authManager);

    // A height a view computed for a row, kept until the row's document changes in size or
    // invalidateHeights(); -1 when none is kept.
    int cachedHeight(int row) const;
    void setCachedHeight(int row, int height) const;
    void invalidateHeights();

    // Whether the row's title and preview are kept (reading them costs nothing).
    bool holdsTexts(int row) const;
    // Reads and keeps the texts of the rows first..last that are not kept yet, in one batch of reads.
    void keepTexts(int first, int last) const;
    qsizetype keptTextCount() const { return m_texts.size(); }

private:
    struct RowTexts
    {
        QString title;
        QString preview;
    };
    const RowTexts &textsOf(const model::Document *document) const;
    void forgetTexts(const model::Document *document) { m_texts.remove(document); }
    void forgetTextsOutside(const QList<model::Document *> &documents);

    bool isSharedWithCurrentUser(const model::Document *document) const;
    void rebuildRowIndex() const;
    // The index entries of the documents in rows first..last, after those rows changed places.
    void reindexRows(int first, int last) const;
    void invalidateRowIndex() const;
    // Puts the rows in the order of their ranks (new positions), as moves or as one layout change.
    void reorder(const QList<int> &ranks);
    void moveOutOfOrderRows(QList<int> ranks, const QList<int> &fixed);
    void signalRows(const QList<int> &rows, const QList<int> &roles);

    QList<model::Document *> m_documents;
    mutable QList<int> m_heights;
    // Row of each listed document (its first row). A move over a few rows keeps it; other structural
    // changes leave it to be rebuilt lazily, once the look-ups meanwhile have searched as many rows as
    // the list holds (an edited document asks for its row at every key, and it is mostly on top).
    mutable QHash<const model::Document *, int> m_rowIndex;
    mutable bool m_rowIndexValid = true;
    mutable qsizetype m_rowsSearchedWithoutIndex = 0;
    mutable int m_rowIndexBuilds = 0;
    mutable QHash<const model::Document *, RowTexts> m_texts;
    QSet<QUuid> m_selectedIds;
    model::AuthManagerInterface *m_authManager = nullptr;
};

} // namespace tolvu::documentlist
