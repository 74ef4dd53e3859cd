// The observable store of the documents and workspaces the signed-in user may see.
#pragma once

#include "modelcontext.h"
#include "storescope.h"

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
    void refreshDocuments(ModelContext *context);
    void refreshWorkspaces(ModelContext *context);

    QList<Document *> m_documents;
    QList<Workspace *> m_workspaces;
    QSet<QUuid> m_sharedDocumentIds;
    QSet<QUuid> m_sharedWorkspaceIds;
};

} // namespace tolvu::model
