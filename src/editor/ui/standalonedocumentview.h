// The content of a document window: the editor screen for the window's document while the store lists
// it, and the "Document Not Found" placeholder while it does not. It never uses the web-view cache.
#pragma once

#include <editor/ui/documentdetailview.h>
#include <editor/ui/editorhostview.h>

#include <model/document.h>
#include <model/documentstore.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QStackedLayout;

namespace tolvu::model {
class Document;
class DocumentStore;
} // namespace tolvu::model

namespace tolvu::editor::ui {

class DocumentDetailView;

// The platform's "unavailable content" placeholder: a symbol, a title and a description.
class UnavailableContentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnavailableContentView)

public:
    UnavailableContentView(const QString &title, const QString &symbol, const QString &description,
                           QWidget *parent = nullptr);
};

class StandaloneDocumentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandaloneDocumentView)

public:
    static inline const QString notFoundTitle = QStringLiteral("Document Not Found");
    static inline const QString notFoundDescription =
        QStringLiteral("This document may have been deleted or is no longer available.");
    static inline const QString notFoundSymbol = QStringLiteral("doc.questionmark");
    static constexpr int minimumWidth = 600;
    static constexpr int minimumHeight = 400;

    // The environment's web-view cache is ignored: a document window always makes its own page.
    StandaloneDocumentView(const EditorEnvironment &environment, model::DocumentStore *documentStore,
                           const QUuid &documentID, QWidget *parent = nullptr);
    ~StandaloneDocumentView() override;

    const QUuid &documentID() const { return m_documentID; }
    // The editor screen while the document is listed; null while the placeholder shows.
    DocumentDetailView *detailView() const { return m_detail; }
    bool isShowingPlaceholder() const { return m_detail == nullptr; }
    // The window title: the document's title and modification time, or the placeholder's title.
    QString titleText() const;

signals:
    void titleChanged();

private:
    // Follows the store: the editor when the document is listed, else the placeholder.
    void follow();
    void applyTitle();

    EditorEnvironment m_environment;
    QPointer<model::DocumentStore> m_documentStore;
    QUuid m_documentID;
    QStackedLayout *m_stack = nullptr;
    UnavailableContentView *m_placeholder = nullptr;
    QPointer<DocumentDetailView> m_detail;
    tolvu::model::ModelPointer<model::Document> m_watched;
};

} // namespace tolvu::editor::ui
