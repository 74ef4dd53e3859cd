/*
 * Shows the trashed documents as a list with an emptying button, and one trashed document in a
 * detail view that counts down to its deletion. The list notes in flags and a per-document column
 * mask what has changed, and refreshRows turns those notes into row updates, at once or coalesced
 * through the base class. Fetching is lazy in the same way: a request is only marked, and the next
 * reading of the displayed documents carries it out. The detail view instead reads its document
 * again on every notification, until that document is deleted or restored. Both leave the actual
 * restoring and deleting to the document manager.
 */
#include "trashviews.h"

#include <core/minuteticker.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistquery.h>
#include <documentlist/documentlistview.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <sidebar/sidebaritem.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::documentlist {

using model::Document;

namespace {

// Asks in a modal box whose confirming button carries the title as its label. Cancel is both the
// default and the escape button, so Return, Escape and closing the box all decline. exec() runs a
// nested event loop, so documents can change before this returns.
bool defaultConfirmation(QWidget *parent, const QString &title, const QString &message)
{
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box.setInformativeText(message);
    QPushButton *confirm = box.addButton(title, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

// Newest trash date first; undated documents last; equal dates keep their incoming order.
void sortByTrashDate(QList<Document *> &documents)
{
    // An undated document never sorts before another, which also makes two undated ones equal, as
    // a strict weak ordering requires. With a from May, b undated and c from June, the order
    // becomes c, a, b.
    std::stable_sort(documents.begin(), documents.end(), [](const Document *a, const Document *b) {
        if (!a->trashedAt())
            return false;
        return !b->trashedAt() || *a->trashedAt() > *b->trashedAt();
    });
}

} // namespace

// ---- Texts ------------------------------------------------------------------------------------

std::optional<QString> TrashTexts::deletedText(const Document *document)
{
    // A null document and one without a relative trash date both give no text, and the caller then
    // leaves the line out.
    const std::optional<QString> relative = document ? document->trashedRelativeText() : std::nullopt;
    if (!relative)
        return std::nullopt;
    return QStringLiteral("Deleted ") + *relative;
}

QString TrashTexts::daysLeftText(int days)
{
    // 0 gives "Expires today", 1 gives "1 day left" and 12 gives "12 days left".
    if (days == 0)
        return QStringLiteral("Expires today");
    return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"))
           + QStringLiteral(" left");
}

QString TrashTexts::permanentDeletionText(int days)
{
    // The long form for the detail view: 1 gives "Will be permanently deleted in 1 day", 5 ends in
    // "5 days".
    return QStringLiteral("Will be permanently deleted in ") + QString::number(days)
           + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

QString TrashTexts::emptyTrashMessage(int count)
{
    return QStringLiteral("Are you sure you want to permanently delete ") + QString::number(count)
           + (count == 1 ? QStringLiteral(" document") : QStringLiteral(" documents"))
           + QStringLiteral("? This cannot be undone.");
}

// ---- List -------------------------------------------------------------------------------------

TrashListView::TrashListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                             theme::ThemeManager *themeManager, QWidget *parent)
    : DocumentRowList(DocumentRowDelegate::Style::SurfaceBand, parent), m_documentManager(documentManager),
      m_documentStore(documentStore), m_themeManager(themeManager), m_presenter(defaultConfirmation)
{
    // Must come first: applyColors and refreshRows below use the widgets created here without
    // checking them.
    buildLayout();
    // Evaluated when the delegate asks for the colour, so it follows the current palette and
    // theme. The alpha is scaled, not replaced: an opaque colour ends at 0.3, one at 0.5 ends at
    // 0.15.
    rowDelegate()->setSelectionColor([this] {
        QColor color = palette().color(QPalette::Highlight);
        if (m_themeManager) {
            const theme::ColorScheme scheme = iconpicker::colorSchemeOf(palette());
            color = m_themeManager->tokens().colors.surfaceSelected.resolve(scheme, m_themeManager->accentColor(scheme));
        }
        color.setAlphaF(color.alphaF() * 0.3);
        return color;
    });
    // Any document of the store's context may come into the trash.
    watchStore(m_documentStore);
    if (m_documentStore) {
        // Who may see what follows the signed-in user.
        connect(m_documentStore, &model::DocumentStore::currentUserIdChanged, this, &TrashListView::invalidateList);
        connect(m_documentStore, &model::DocumentStore::isAuthResolvedChanged, this, &TrashListView::invalidateList);
    }
    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &TrashListView::applyColors);
    applyColors();
    // The list is not visible yet, so the rebuild this schedules would only stay pending until it
    // is shown. The direct refreshRows call fills the rows and picks the right page already now.
    refetchDocuments();
    refreshRows();
}

void TrashListView::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    rowModel()->setAuthManager(authManager);
}

void TrashListView::setConfirmationPresenter(ConfirmationPresenter presenter)
{
    // An empty function brings the standard dialog back, so requestEmptyTrash can call m_presenter
    // without testing it.
    m_presenter = presenter ? std::move(presenter) : ConfirmationPresenter(defaultConfirmation);
}

model::ModelContext *TrashListView::context() const
{
    // The manager's context wins over the store's, so the list reads from where its documents are
    // restored and deleted. The result is null when neither has one, and callers have to allow for
    // that.
    if (m_documentManager && m_documentManager->modelContext())
        return m_documentManager->modelContext();
    return m_documentStore ? m_documentStore->modelContext() : nullptr;
}

void TrashListView::removeFromSelection(const QUuid &id)
{
    // Works on a copy, because applySelection compares the new set with the current one and emits
    // only when they differ. An id that was not selected therefore causes no signal.
    QSet<QUuid> ids = selectedDocumentIds();
    ids.remove(id);
    applySelection(ids);
}

bool TrashListView::isVisibleToCurrentUser(const Document *document) const
{
    // Without a store there is nobody to judge by, and every document counts as visible.
    return !m_documentStore || m_documentStore->isVisibleToCurrentUser(document, context());
}

// Carries out a pending fetch, keeps what is still in the trash, drops what the current user may
// not see and sorts the rest. The trashed state is tested on each call, so a document restored
// since the last fetch is left out without fetching again.
QList<Document *> TrashListView::displayedDocuments() const
{
    fetchIfAsked();
    QList<Document *> trashed;
    if (m_manuallyFetchedDocuments) {
        for (const tolvu::model::ModelPointer<Document> &document : *m_manuallyFetchedDocuments) {
            // A document deleted for good is never read again.
            if (document && !document->isRemoved() && document->isTrashed())
                trashed.append(document);
        }
    } else if (model::ModelContext *ctx = context()) {
        // Until the first successful fetch: what the context holds now.
        for (Document *document : ctx->all<Document>()) {
            if (document->isTrashed())
                trashed.append(document);
        }
    }
    QList<Document *> visible;
    for (Document *document : std::as_const(trashed)) {
        if (isVisibleToCurrentUser(document))
            visible.append(document);
    }
    sortByTrashDate(visible);
    return visible;
}

void TrashListView::refetchDocuments()
{
    // The flag makes fetchIfAsked do its work here and now instead of at the next
    // displayedDocuments call. invalidateList then gets the result into the rows.
    m_fetchAsked = true;
    fetchIfAsked();
    invalidateList();
}

// Const because displayedDocuments, which is const, triggers it.
void TrashListView::fetchIfAsked() const
{
    if (!m_fetchAsked)
        return;
    // Cleared before the attempt: a missing context or a failed fetch is not retried on every call
    // but waits for the next request. The documents fetched earlier stay in use meanwhile.
    m_fetchAsked = false;
    model::ModelContext *ctx = context();
    if (!ctx)
        return;
    const auto fetched = ctx->fetch<Document>();
    if (!fetched)
        return;
    QList<tolvu::model::ModelPointer<Document>> documents;
    documents.reserve(fetched->size());
    for (Document *document : *fetched)
        documents.append(document);
    // A successful fetch that found nothing is kept as well, and from then on displayedDocuments
    // no longer falls back to the context.
    m_manuallyFetchedDocuments = documents;
}

void TrashListView::invalidateList()
{
    // Tells refreshRows to set the whole list anew; without it only the rows of written documents
    // would be updated.
    m_listChanged = true;
    scheduleRebuild();
}

// Sorts a write into one of three cases: the list itself changes, only a row changes, or nothing
// shown here is affected. Being trashed or restored is tested first, since a document just
// restored no longer counts as trashed and would otherwise be ignored while its row remained.
void TrashListView::documentWritten(Document *document, int column)
{
    // Edits of documents outside the trash (typing, for one) do not concern the list.
    if (column == Document::IsTrashedColumn) {
        m_listChanged = true;
    } else if (document->isTrashed()) {
        // The trash date orders the list; the owner decides who sees it.
        if (column == Document::TrashedAtColumn || column == Document::OwnerIdColumn
            || column == Document::OwnerTypeColumn)
            m_listChanged = true;
        // One bit per column, gathered over all writes until the next refreshRows, so column has
        // to stay below 32. Writes to columns 2 and 5 leave the mask 0b100100.
        m_writtenColumns[document] |= 1u << column;
    } else {
        return;
    }
    scheduleRebuild();
}

void TrashListView::documentsInsertedOrRemoved(const QList<model::Document *> &)
{
    // The documents themselves are not looked at: a new fetch finds those that came and leaves out
    // those that went. The base class refreshes the rows right after this call if the list is
    // visible.
    m_fetchAsked = true;
    invalidateList();
}

void TrashListView::showEvent(QShowEvent *event)
{
    // Updates wait while the list is hidden, so everything is taken as outdated here. Calling
    // refreshRows directly brings the rows up to date without waiting for a turn of the event
    // loop.
    QWidget::showEvent(event);
    m_fetchAsked = true;
    m_listChanged = true;
    refreshRows();
}

void TrashListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The stack stands for the widgets of buildLayout, which applyColors needs. applyColors writes
    // only the children's palettes, so it does not bring this event back for the list itself.
    if (event->type() == QEvent::PaletteChange && m_stack)
        applyColors();
}

void TrashListView::requestEmptyTrash()
{
    // The dialog's count and the deletion work on the same snapshot.
    const QList<Document *> shown = displayedDocuments();
    // An empty trash is not worth a question, and the presenter is not called.
    if (shown.isEmpty())
        return;
    // Kept as model pointers rather than plain ones, because the question can keep the event loop
    // running while documents are restored or deleted elsewhere.
    QList<tolvu::model::ModelPointer<Document>> snapshot(shown.cbegin(), shown.cend());
    const QString title = QStringLiteral("Empty Trash");
    if (!m_presenter(this, title, TrashTexts::emptyTrashMessage(int(snapshot.size()))))
        return;
    // Those who follow the selection hear of it before the documents go, not afterwards. The
    // selection is cleared even when there is no manager to delete anything.
    applySelection({});
    if (!m_documentManager)
        return;
    QList<Document *> doomed;
    for (const tolvu::model::ModelPointer<Document> &document : std::as_const(snapshot)) {
        // Restored or already deleted meanwhile: not ours to delete any more.
        if (document && !document->isRemoved() && document->isTrashed())
            doomed.append(document);
    }
    // Deleted together, with one save.
    m_documentManager->permanentlyDelete(doomed);
}

void TrashListView::restore(Document *document)
{
    // The menu action may pass null when its document has gone in the meantime.
    if (!document)
        return;
    removeFromSelection(document->id());
    if (m_documentManager)
        m_documentManager->restoreFromTrash(document);
}

void TrashListView::deletePermanently(Document *document)
{
    if (!document)
        return;
    // The id is read while the document still exists, and the selection lets go of it before the
    // manager deletes it.
    removeFromSelection(document->id());
    if (m_documentManager)
        m_documentManager->permanentlyDelete(document);
}

QMenu *TrashListView::createContextMenu(Document *document, QWidget *parent)
{
    // The caller deletes the menu when done with it; the parent is only a fallback owner.
    auto *menu = new QMenu(parent ? parent : this);
    // Captured by both actions in place of a plain pointer, as the document may disappear while
    // the menu is open.
    const tolvu::model::ModelPointer<Document> target(document);
    QAction *restoreAction = menu->addAction(theme::ui::iconForSymbol(QStringLiteral("arrow.uturn.backward")),
                                             QStringLiteral("Restore"));
    connect(restoreAction, &QAction::triggered, this, [this, target] { restore(target); });
    menu->addSeparator();
    QAction *deleteAction = menu->addAction(theme::ui::iconForSymbol(QStringLiteral("trash.slash")),
                                            QStringLiteral("Delete Permanently"));
    connect(deleteAction, &QAction::triggered, this, [this, target] { deletePermanently(target); });
    return menu;
}

// ---- Layout -----------------------------------------------------------------------------------

void TrashListView::buildLayout()
{
    // A header above a stack of two pages, the rows and the empty state; refreshRows chooses
    // between them.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    QWidget *header = m_header;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 8);
    m_titleLabel = new QLabel(QStringLiteral("Trash"), header);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    // The stretch gives the title all spare width, which keeps the button at the right edge.
    headerLayout->addWidget(m_titleLabel, 1);
    m_emptyTrashButton = new QToolButton(header);
    m_emptyTrashButton->setText(QStringLiteral("Empty Trash"));
    m_emptyTrashButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("trash.slash")));
    m_emptyTrashButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_emptyTrashButton->setAutoRaise(true);
    connect(m_emptyTrashButton, &QToolButton::clicked, this, &TrashListView::requestEmptyTrash);
    headerLayout->addWidget(m_emptyTrashButton);
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);

    m_emptyState = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setSpacing(8);
    // Equal stretches here and at the end keep the icon and texts vertically centred.
    emptyLayout->addStretch(1);
    auto *icon = new QLabel(m_emptyState);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("trash"), QSize(40, 40), theme::ui::secondaryText(palette()),
                                                  devicePixelRatioF()));
    auto *title = new QLabel(QStringLiteral("Trash is Empty"), m_emptyState);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont emptyFont = title->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.35);
    emptyFont.setBold(true);
    title->setFont(emptyFont);
    auto *description = new QLabel(
        QStringLiteral("Deleted documents will appear here for 30 days before being permanently removed."), m_emptyState);
    description->setObjectName(QStringLiteral("emptyDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    // Set as a role instead of a fixed colour, so the text follows the palette when it changes.
    description->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(title);
    emptyLayout->addWidget(description);
    emptyLayout->addStretch(1);

    // The base class created the view as a child of this widget; adding it here moves it into the
    // stack.
    m_stack->addWidget(listView());
    m_stack->addWidget(m_emptyState);
    layout->addWidget(m_stack, 1);
}

void TrashListView::applyColors()
{
    // The viewport is coloured as well as the view, because the rows' view lets it paint its
    // background with the window colour, the role fillBackground sets.
    const QColor background = backgroundPrimary(m_themeManager, this);
    // Children only: this widget's own palette stays the application's, which tells the scheme.
    for (QWidget *widget : QList<QWidget *>{m_header, m_stack, listView(), listView()->viewport(), m_emptyState})
        fillBackground(widget, background);
}

bool TrashListView::showsEmptyState() const { return m_stack->currentWidget() == m_emptyState; }

void TrashListView::refreshRows()
{
    // Marked done before the work starts, so that an update asked for while the rows are being
    // changed counts as a new one and is not lost.
    markRebuilt();
    if (m_listChanged) {
        m_listChanged = false;
        // The new list goes in before the written documents are reported, so that those reports
        // meet the rows as they now stand.
        rowModel()->setDocuments(displayedDocuments());
    }
    QList<Document *> shown;
    QList<Document *> resized;
    for (auto it = m_writtenColumns.cbegin(); it != m_writtenColumns.cend(); ++it) {
        // The columns that can alter a row's height: the preview's text and the trash line. A
        // document with only its title written goes to shown, one with title and summary written
        // goes to resized, never to both.
        constexpr quint32 kSizeColumns = (1u << Document::SummaryColumn) | (1u << Document::PlainTextColumn)
                                         | (1u << Document::TrashedAtColumn);
        (it.value() & kSizeColumns ? resized : shown).append(it.key());
    }
    // Emptied before the model is told, so the mask is ready to collect writes for the next
    // refresh.
    m_writtenColumns.clear();
    rowModel()->documentsChanged(shown, false);
    rowModel()->documentsChanged(resized, true);

    // Judged by the rows, not by the whole trash: if the current user may see none of the trashed
    // documents, the empty state shows and the button is hidden.
    const bool empty = rowModel()->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_emptyState : static_cast<QWidget *>(listView()));
    m_emptyTrashButton->setVisible(!empty);
}

// ---- Detail -----------------------------------------------------------------------------------

TrashDetailView::TrashDetailView(Document *document, lifecycle::DocumentManager *documentManager,
                                 theme::ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent), m_document(document), m_documentId(document ? document->id() : QUuid()),
      m_documentManager(documentManager), m_themeManager(themeManager)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    layout->setAlignment(Qt::AlignHCenter);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("trash"), QSize(64, 64), theme::ui::secondaryText(palette()),
                                                    devicePixelRatioF()));
    layout->addWidget(m_icon);

    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    // Titles are user text; with the label's automatic detection, one that looks like markup would
    // be rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    m_deleted = new QLabel(this);
    m_deleted->setAlignment(Qt::AlignCenter);
    QPalette deletedPalette = m_deleted->palette();
    deletedPalette.setColor(QPalette::WindowText, theme::ui::secondaryText(palette()));
    m_deleted->setPalette(deletedPalette);
    m_countdown = new QLabel(this);
    m_countdown->setAlignment(Qt::AlignCenter);
    QPalette countdownPalette = m_countdown->palette();
    countdownPalette.setColor(QPalette::WindowText, core::PlatformColors::color(core::SystemColor::Orange,
                                                                                core::ColorScheme::Light));
    m_countdown->setPalette(countdownPalette);
    texts->addWidget(m_deleted);
    texts->addWidget(m_countdown);
    layout->addLayout(texts);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    m_restoreButton = new QPushButton(QStringLiteral("Restore"), this);
    m_deleteButton = new QPushButton(QStringLiteral("Delete Permanently"), this);
    connect(m_restoreButton, &QPushButton::clicked, this, &TrashDetailView::restore);
    connect(m_deleteButton, &QPushButton::clicked, this, &TrashDetailView::deletePermanently);
    buttons->addWidget(m_restoreButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &TrashDetailView::applyColors);
    // Whichever property was written, everything is read again; refresh also notices this way that
    // the document was restored.
    if (m_document)
        connect(m_document->notifier(), &model::ModelNotifier::propertyChanged, this,
                [this](int) { refresh(); });
    // The relative date and the countdown grow old without any write to the document, so the clock
    // has to trigger a refresh too.
    connect(new core::MinuteTicker(this), &core::MinuteTicker::datesChanged, this, &TrashDetailView::refresh);
    applyColors();
    refresh();
}

// Follows at most one store: the connection to the previous one is dropped first, and null leaves
// the view following none.
void TrashDetailView::setDocumentStore(model::DocumentStore *store)
{
    disconnect(m_storeConnection);
    if (!store)
        return;
    m_storeConnection = connect(store, &model::StoreScope::changed, this, [this](const model::StoreChange &change) {
        // Only the address is compared with the removed objects, so nothing of a deleted document
        // is read. Other changes reach the view through the document's own notifier.
        if (!m_document || change.removed.contains(m_document.data()))
            refresh();
    });
}

QString TrashDetailView::titleText() const { return m_title->text(); }

// isHidden() tells whether the label itself was hidden. isVisible() would also be false while the
// whole view is not on screen, and the text would then seem missing.
QString TrashDetailView::deletedText() const { return m_deleted->isHidden() ? QString() : m_deleted->text(); }

QString TrashDetailView::countdownText() const { return m_countdown->isHidden() ? QString() : m_countdown->text(); }

void TrashDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Our own palette writes come back here too.
    if (event->type() == QEvent::PaletteChange && m_deleteButton && !m_applyingColors)
        applyColors();
}

void TrashDetailView::applyColors()
{
    m_applyingColors = true;
    fillBackground(this, backgroundPrimary(m_themeManager, this));
    const theme::ColorScheme scheme = iconpicker::colorSchemeOf(palette());
    // Without a theme manager the palette's highlight serves as the accent.
    const QColor accent = m_themeManager ? m_themeManager->accentColor(scheme) : palette().color(QPalette::Highlight);
    const QColor red = core::PlatformColors::color(core::SystemColor::Red, scheme);
    // "Restore" is the prominent button (filled with the accent); "Delete Permanently" is destructive.
    m_restoreButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("arrow.uturn.backward"), Qt::white));
    // Pressed, the accent's brightness is divided by 1.15, so a value of 230 becomes 200. name()
    // yields "#rrggbb" without alpha, hence the fill is opaque.
    m_restoreButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " padding: 5px 12px; } QPushButton:pressed { background: %2; }"
                       " QPushButton:disabled { background: %3; }")
            .arg(accent.name(), accent.darker(115).name(), palette().color(QPalette::Mid).name()));
    m_deleteButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("trash.slash"), red));
    // The 4px vertical padding and the 1px border add up to the 5px padding of the borderless
    // restore button, which keeps the two equally high.
    m_deleteButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; padding: 4px 12px;"
                       " background: transparent; } QPushButton:disabled { color: %2; }")
            .arg(red.name(), palette().color(QPalette::Mid).name()));
    m_applyingColors = false;
}

// Brings the view in line with its document, or ends it. Deletion and restoring both set m_gone,
// after which each further call returns at once, so at most one of the two signals is emitted, and
// only once, however many notifications arrive for the same event.
void TrashDetailView::refresh()
{
    if (m_gone)
        return;
    if (!m_document || m_document->isRemoved()) {
        // Deleted for good: nothing of it is read again.
        m_gone = true;
        m_document = nullptr;
        m_title->clear();
        m_deleted->hide();
        m_countdown->hide();
        m_restoreButton->setEnabled(false);
        m_deleteButton->setEnabled(false);
        // The id was copied at construction, because the document can no longer be asked for it.
        emit documentDeleted(m_documentId);
        return;
    }
    if (!m_document->isTrashed()) {
        // The document lives on, so the title and texts stay as they were; only the buttons are
        // disabled.
        m_gone = true;
        m_restoreButton->setEnabled(false);
        m_deleteButton->setEnabled(false);
        emit documentRestored(m_documentId);
        return;
    }
    m_title->setText(m_document->displayTitle());
    const std::optional<QString> deleted = TrashTexts::deletedText(m_document);
    // A missing date hides the label, and deletedText then reports an empty string; the countdown
    // below works the same way.
    m_deleted->setVisible(deleted.has_value());
    m_deleted->setText(deleted.value_or(QString()));
    const std::optional<int> days = m_document->daysUntilPermanentDeletion();
    m_countdown->setVisible(days.has_value());
    m_countdown->setText(days ? TrashTexts::permanentDeletionText(*days) : QString());
}

void TrashDetailView::restore()
{
    if (m_document && !m_gone && m_documentManager)
        m_documentManager->restoreFromTrash(m_document);
    // The manager's change may already have refreshed the view through the notifier, in which case
    // m_gone makes this call do nothing. Otherwise the outcome is picked up here.
    refresh();
}

void TrashDetailView::deletePermanently()
{
    // Once the view has ended, no further request reaches the manager.
    if (m_document && !m_gone && m_documentManager)
        m_documentManager->permanentlyDelete(m_document);
    refresh();
}

} // namespace tolvu::documentlist
