// The observable store of the documents and workspaces the signed-in user may see.
#pragma once

#include "modelcontext.h"
#include "storescope.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {

class Document;
class ModelContext;
class Workspace;

class DocumentStore final : public StoreScope
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentStore)

public:
    explicit DocumentStore(QObject *parent = nullptr);
    ~DocumentStore() override;

    // Array and set setters notify only when the value differs (arrays element by element, by identity).
    const QList<Document *> &documents() const { return m_documents; }
    void setDocuments(const QList<Document *> &documents);
    const QList<Workspace *> &workspaces() const { return m_workspaces; }
    void setWorkspaces(const QList<Workspace *> &workspaces);
    const QSet<QUuid> &sharedDocumentIds() const { return m_sharedDocumentIds; }
    void setSharedDocumentIds(const QSet<QUuid> &ids);
    const QSet<QUuid> &sharedWorkspaceIds() const { return m_sharedWorkspaceIds; }
    void setSharedWorkspaceIds(const QSet<QUuid> &ids);

    void refresh() override;
    // Lists again only the documents that came, went or had a column written that places or scopes
    // them since the last listing, when every such change was seen; otherwise as refresh().
    void refreshByChange() override;

    // What the last listing changed in documents(), when it listed by change (none after a listing
    // afresh): the documents that left the list (compare them, do not read them: some may be gone) and
    // those that came into it, in the list's order; a document placed again is in both.
    struct ListChange
    {
        QList<Document *> left;
        QList<Document *> came;
    };
    const std::optional<ListChange> &lastListChange() const { return m_lastListChange; }

    // Follow documentsChanged / workspacesChanged and, for the shared lists, currentUserIdChanged.
    QList<Document *> sharedDocuments() const;
    QList<Workspace *> sharedWorkspaces() const;
    QList<Workspace *> rootWorkspaces() const;
    QList<Workspace *> organizationRootWorkspaces(const QUuid &organizationId) const;

    // The rule refresh() lists documents by, for one document: every document until sign-in is
    // resolved; then ownerless documents, the user's own, those granted to the user and those owned by
    // one of the user's teams. Grants and memberships are read from the context (the store's own when
    // null); without any context only ownerless and own documents pass.
    bool isVisibleToCurrentUser(const Document *document, ModelContext *context = nullptr) const;
    // The same rule for many items at once (grants and memberships read once): the ids of those the
    // current user may see.
    QSet<QUuid> visibleIds(const QList<Document *> &documents, ModelContext *context = nullptr) const;
    QSet<QUuid> visibleIds(const QList<Workspace *> &workspaces, ModelContext *context = nullptr) const;

    static bool documentMatchesId(const Document *document, const QUuid &id);
    static bool workspaceMatchesId(const Workspace *workspace, const QUuid &id);
    // First listed item with the id; an item that is not listed is not found.
    Document *documentWithId(const QUuid &id) const;
    Workspace *workspaceWithId(const QUuid &id) const;
    // First document in the trash with the id that the current user may see; none without a context.
    Document *trashedDocumentWithId(const QUuid &id) const;

signals:
    void documentsChanged();
    void workspacesChanged();
    void sharedDocumentIdsChanged();
    void sharedWorkspaceIdsChanged();

private:
    bool follows(const ModelSchema &schema) const override;
    bool movesRows(const ModelObject *object, int column) const override;
    void modelContextWillChange(ModelContext *context) override;
    void refreshDocuments(ModelContext *context);
    void listDocumentsByChange(ModelContext *context);
    void noteDocument(ModelObject *object, bool live);
    void forgetChanges(ModelContext *listed);
    void refreshWorkspaces(ModelContext *context);

    QList<Document *> m_documents;
    // documentWithId's index of m_documents, as of a refresh and a list size.
    mutable QHash<QUuid, Document *> m_index;
    mutable bool m_indexMade = false;
    mutable qint64 m_indexRefreshId = 0;
    mutable qsizetype m_indexSize = 0;
    QList<Workspace *> m_workspaces;
    QSet<QUuid> m_sharedDocumentIds;
    QSet<QUuid> m_sharedWorkspaceIds;

    // Since the last listing: the documents that came, went (false: not to be read) or had a column
    // written that places or scopes them, while the listing can follow them by change.
    QHash<Document *, bool> m_touched;
    std::optional<ListChange> m_lastListChange;
    ModelContext *m_changesContext = nullptr; // the context the changes are of; none when not followed
    bool m_changesAuthResolved = false;
    std::optional<QString> m_changesUserId;
    quint64 m_seenRevision = 0; // the context's revision of the live documents as last seen
    QList<QMetaObject::Connection> m_changeConnections;
};

} // namespace tolvu::model
