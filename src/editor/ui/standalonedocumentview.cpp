/*
 * Fills a document window with either the editor screen of one document or a centred placeholder,
 * and swaps the two as things change. The constructor, the store's change signal and the
 * document's own notifier all lead to follow(), which looks the document up by id, creates or
 * deletes the editor screen and then refreshes the title. The placeholder lives as long as the
 * view, while the editor screen exists only for a listed document, so m_detail being null is the
 * state that titleText() reads.
 */
#include "standalonedocumentview.h"

#include <editor/ui/documentdetailview.h>

#include <model/document.h>
#include <model/modelcontext.h>
#include <model/documentstore.h>
#include <theme/ui/symbolicon.h>

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolvu::editor::ui {

UnavailableContentView::UnavailableContentView(const QString &title, const QString &symbol,
                                               const QString &description, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // vertically centred.
    column->addStretch(1);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto *icon = new QLabel(this);
    icon->setPixmap(theme::ui::SymbolIcon::pixmap(symbol, QSize(44, 44), secondary, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(4);

    auto *heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    auto *detail = new QLabel(description, this);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    QPalette detailPalette = detail->palette();
    detailPalette.setColor(QPalette::WindowText, secondary);
    detail->setPalette(detailPalette);
    column->addWidget(detail);
    column->addStretch(1);
}

StandaloneDocumentView::StandaloneDocumentView(const EditorEnvironment &environment, model::DocumentStore *documentStore,
                                               const QUuid &documentID, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_documentStore(documentStore), m_documentID(documentID),
      m_stack(new QStackedLayout(this))
{
    // Changes the view's own copy of the environment, and before follow() can build an editor
    // screen from it.
    m_environment.editorWebViewCache = nullptr;
    setMinimumSize(minimumWidth, minimumHeight);
    m_placeholder = new UnavailableContentView(notFoundTitle, notFoundSymbol, notFoundDescription, this);
    m_stack->addWidget(m_placeholder);
    if (m_documentStore)
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, &StandaloneDocumentView::follow);
    // The signal reports later changes only, so the first choice between editor and placeholder is
    // made here.
    follow();
}

StandaloneDocumentView::~StandaloneDocumentView()
{
    // The screen goes first, while the window still exists: it flushes autosave and lets its page go.
    delete m_detail;
}

void StandaloneDocumentView::follow()
{
    // A document trashed in the meantime counts as gone before the store has been refreshed.
    const model::Document *document = m_documentStore ? m_documentStore->documentWithId(m_documentID) : nullptr;
    const bool listed = document && !document->isTrashed();
    // The lookup may give another object for the same id, or null; the connection moves along, or
    // the old object would go on calling follow().
    if (document != m_watched) {
        if (m_watched)
            disconnect(m_watched->notifier(), nullptr, this, nullptr);
        m_watched = const_cast<model::Document *>(document);
        if (m_watched)
            connect(m_watched->notifier(), &model::ModelNotifier::propertyChanged, this, [this](int column) {
                if (column == model::Document::IsTrashedColumn)
                    follow();
            });
    }
    // A listed document that already has its screen matches none of these branches, so a store
    // refresh does not rebuild the page.
    if (listed && !m_detail) {
        m_detail = new DocumentDetailView(m_environment, m_documentID, this);
        connect(m_detail, &DocumentDetailView::titleChanged, this, &StandaloneDocumentView::applyTitle);
        m_stack->addWidget(m_detail);
        m_stack->setCurrentWidget(m_detail);
    } else if (!listed && m_detail) {
        // Switched first, so the stack is not showing the widget being deleted. The QPointer then
        // reads null by itself.
        m_stack->setCurrentWidget(m_placeholder);
        // The screen goes away: autosave flushed, its page released (never parked).
        delete m_detail;
    } else if (!listed) {
        m_stack->setCurrentWidget(m_placeholder);
    }
    applyTitle();
}

QString StandaloneDocumentView::titleText() const
{
    return m_detail ? m_detail->titleText() : notFoundTitle;
}

void StandaloneDocumentView::applyTitle()
{
    setWindowTitle(titleText());
    // A view that is itself the window has its title already.
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(titleText());
    emit titleChanged();
}

} // namespace tolvu::editor::ui
