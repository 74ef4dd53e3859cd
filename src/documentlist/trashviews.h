// The trash: the list of trashed documents with "Empty Trash", and the detail of one trashed document.
#pragma once

#include <documentlist/documentrowlist.h>
#include <model/document.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
class DocumentStore;
class ModelContext;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::documentlist {

// Texts of the trash views.
class TrashTexts final
{
public:
    TrashTexts() = delete;

    // "Deleted " and the relative time since trashing; none without a trash date.
    static std::optional<QString> deletedText(const model::Document *document);
    // "Expires today" for 0, else "1 day left" / "n days left".
    static QString daysLeftText(int days);
    // Orange up to 7 days left, the secondary style from 8 on.
    static bool isDaysLeftUrgent(int days) { return days <= 7; }
    // "Will be permanently deleted in n day(s)"; 0 reads "0 days".
    static QString permanentDeletionText(int days);
    // "Are you sure you want to permanently delete n document(s)? This cannot be undone."
    static QString emptyTrashMessage(int count);
};

// Lists only the trashed documents the current user may see (the document store's visibility
// rule), newest trash date first; the selection works as DocumentRowList says; "Empty Trash" deletes exactly the documents its dialog counted.
// The list refetches when it comes on screen and when documents come into the store's context or
// leave it (on the store's turn), and drops a document as soon as it leaves the trash or is deleted
// for good.
class TrashListView final : public DocumentRowList
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrashListView)

public:
    // Answers whether the user confirmed; the default shows a modal dialog.
    using ConfirmationPresenter =
        std::function<bool(QWidget *parent, const QString &title, const QString &message)>;

    TrashListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                  theme::ThemeManager *themeManager, QWidget *parent = nullptr);

    void setAuthManager(model::AuthManagerInterface *authManager);
    void setConfirmationPresenter(ConfirmationPresenter presenter);

    QList<model::Document *> displayedDocuments() const override;
    // Whether the signed-in user may see a document (everything while sign-in is unresolved).
    bool isVisibleToCurrentUser(const model::Document *document) const;

    QMenu *createContextMenu(model::Document *document, QWidget *parent = nullptr) override;

    void refreshRows() override;
    QToolButton *emptyTrashButton() const { return m_emptyTrashButton; }
    bool showsEmptyState() const;

public slots:
    // Fetches every document again; a failed fetch keeps the previous result.
    void refetchDocuments();
    // Asks for confirmation of the count shown; on yes empties the selection and then deletes
    // exactly those documents for good.
    void requestEmptyTrash();
    void restore(model::Document *document);
    void deletePermanently(model::Document *document);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void documentWritten(model::Document *document, int column) override;
    void documentsInsertedOrRemoved(const QList<model::Document *> &documents) override;

private:
    void buildLayout();
    void removeFromSelection(const QUuid &id);
    // Does the refetch asked for by the manager's refresh signal, if any.
    void fetchIfAsked() const;
    void invalidateList();
    void applyColors();
    model::ModelContext *context() const;

    QPointer<lifecycle::DocumentManager> m_documentManager;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<theme::ThemeManager> m_themeManager;
    model::AuthManagerInterface *m_authManager = nullptr;
    ConfirmationPresenter m_presenter;

    mutable std::optional<QList<tolvu::model::ModelPointer<model::Document>>> m_manuallyFetchedDocuments;
    mutable bool m_fetchAsked = false;
    bool m_listChanged = true;
    QHash<model::Document *, quint32> m_writtenColumns;

    QWidget *m_header = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_emptyTrashButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyState = nullptr;
};

// The detail column for one trashed document. It never changes the selection; it tells its owner
// when the document left the trash or was deleted for good, and then shows nothing of it again.
class TrashDetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrashDetailView)

public:
    TrashDetailView(model::Document *document, lifecycle::DocumentManager *documentManager,
                    theme::ThemeManager *themeManager, QWidget *parent = nullptr);

    model::Document *document() const { return m_document; }
    QString titleText() const;
    QString deletedText() const;
    QString countdownText() const;
    QPushButton *restoreButton() const { return m_restoreButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    // Notices the document deleted for good elsewhere on the store's turn; the application's store.
    void setDocumentStore(model::DocumentStore *store);

public slots:
    void restore();
    void deletePermanently();
    // Re-reads the document's texts (also at every new minute); notices a restore or a deletion.
    void refresh();

signals:
    void documentRestored(const QUuid &documentId);
    void documentDeleted(const QUuid &documentId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    bool m_applyingColors = false;
    tolvu::model::ModelPointer<model::Document> m_document;
    QUuid m_documentId;
    QPointer<lifecycle::DocumentManager> m_documentManager;
    QPointer<theme::ThemeManager> m_themeManager;
    QMetaObject::Connection m_storeConnection;
    bool m_gone = false;

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_deleted = nullptr;
    QLabel *m_countdown = nullptr;
    QPushButton *m_restoreButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace tolvu::documentlist
