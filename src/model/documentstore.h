// The observable store of the documents and workspaces the signed-in user may see.
#pragma once

#include "modelcontext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {

class Document;
class ModelContext;
class Workspace;

class DocumentStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentStore)

public:
    explicit DocumentStore(QObject *parent = nullptr);
    ~DocumentStore() override;

    // The shared fallback store; it never gets a model context.
    static DocumentStore *defaultStore();

    // Array and set setters notify only when the value differs (arrays element by element, by identity).
    const QList<Document *> &documents() const { return m_documents; }
    void setDocuments(const QList<Document *> &documents);
    const QList<Workspace *> &workspaces() const { return m_workspaces; }
    void setWorkspaces(const QList<Workspace *> &workspaces);
    const QSet<QUuid> &sharedDocumentIds() const { return m_sharedDocumentIds; }
    void setSharedDocumentIds(const QSet<QUuid> &ids);
    const QSet<QUuid> &sharedWorkspaceIds() const { return m_sharedWorkspaceIds; }
    void setSharedWorkspaceIds(const QSet<QUuid> &ids);

    qint64 refreshId() const { return m_refreshId; }
    void setRefreshId(qint64 refreshId);

    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    void setCurrentUserId(const std::optional<QString> &userId);
    bool isAuthResolved() const { return m_isAuthResolved; }
    void setIsAuthResolved(bool resolved);

    // Weak: the application owns the context.
    ModelContext *modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext *context);

    void refresh();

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

    static bool documentMatchesId(const Document *document, const QUuid &id);
    static bool workspaceMatchesId(const Workspace *workspace, const QUuid &id);
    // First listed item with the id; an item that is not listed is not found.
    Document *documentWithId(const QUuid &id) const;
    Workspace *workspaceWithId(const QUuid &id) const;

signals:
    void documentsChanged();
    void workspacesChanged();
    void sharedDocumentIdsChanged();
    void sharedWorkspaceIdsChanged();
    void refreshIdChanged();
    void currentUserIdChanged();
    void isAuthResolvedChanged();
    void modelContextChanged();

private:
    void refreshDocuments(ModelContext *context);
    void refreshWorkspaces(ModelContext *context);

    QList<Document *> m_documents;
    QList<Workspace *> m_workspaces;
    QSet<QUuid> m_sharedDocumentIds;
    QSet<QUuid> m_sharedWorkspaceIds;
    qint64 m_refreshId = 0;
    std::optional<QString> m_currentUserId;
    bool m_isAuthResolved = false;
    QPointer<ModelContext> m_modelContext;
};

} // namespace tolvu::model
