/*
 * Shows the documents that match the current sidebar selection, search text and sort order, with a
 * header above and an empty state when nothing matches. Store signals, property changes and the
 * setters lead to scheduleRebuild(), which merges requests and later runs refreshRows(); that asks
 * displayedDocuments() for the list and reuses existing rows. Input travels the other way, from a
 * row through its callbacks to the operations, which change documents through the manager, often
 * refresh the store and report selection changes by signal. A rebuild waits while a row handler is
 * running or the view is hidden, because it may delete rows.
 */
#include "documentlistview.h"

#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/services.h>
#include <model/workspace.h>
#include <sidebar/ownershiprules.h>
#include <sidebar/sidebardragpayload.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::sidebar {

using model::Document;

namespace {

// Written as the owner type by moveToTeam() and compared by the shared mark and the context menu,
// so all of them must use the same text.
const QString kOrganization = QStringLiteral("organization");

QIcon symbol(const QString &name, const QColor &tint = {})
{
    return theme::ui::iconForSymbol(name, tint);
}

// The display of one document: marks, title, preview, relative date and up to two tags.
class DocumentRowDisplay final : public QWidget
{
public:
    DocumentRowDisplay(Document *document, model::AuthManagerInterface *authManager)
        : m_document(document), m_authManager(authManager)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The document may be null, in which case the display stays blank and sizeHint() counts no
        // preview.
        if (document)
            connect(document, &model::ModelObject::propertyChanged, this, [this](int) {
                // Any property may have changed, the preview among them, so the height is asked
                // for again as well as the painting.
                updateGeometry();
                update();
            });
    }

    QSize sizeHint() const override
    {
        // The gap belongs to the preview and disappears with it, so the caption moves up in the
        // same way as in paintEvent().
        const int preview = m_document && !m_document->previewText().isEmpty()
                                ? QFontMetrics(previewFont()).lineSpacing() * previewLines() + kSpacing
                                : 0;
        // The sum must follow the steps of y in paintEvent(), or the last line is cut off. A title
        // of 18, one preview line of 16 and a caption of 14 give 12 + 18 + 4 + 20 + 14 = 68.
        return {240, kPadding * 2 + QFontMetrics(titleFont()).height() + kSpacing + preview
                         + QFontMetrics(captionFont()).height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The preview may wrap differently at the new width.
        const int lines = m_document ? previewLines() : 0;
        // Comparing with the last count keeps a resize from asking for a new layout each time,
        // which could in turn resize the display again.
        if (lines != m_lines) {
            m_lines = lines;
            updateGeometry();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        // A paint can still arrive between the removal of a document and the rebuild that drops
        // its row.
        if (!m_document || m_document->isRemoved())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        // The weaker tones are the text colour with less opacity, so they suit light and dark
        // palettes without colours of their own.
        QColor secondary = primary;
        secondary.setAlphaF(0.6);
        QColor tertiary = primary;
        tertiary.setAlphaF(0.4);
        QColor quaternary = primary;
        quaternary.setAlphaF(0.25);
        const core::ColorScheme scheme = colorSchemeOf(palette());

        // Line 1: pin, title, shared mark, star at the trailing end.
        const QFontMetrics titleMetrics(titleFont());
        int y = kPadding;
        int x = 0;
        int right = width();
        const int mark = QFontMetrics(captionFont()).height() - 2;
        const int lineCenter = y + titleMetrics.height() / 2;
        // The star goes first because it limits how far the title may reach to the right.
        if (m_document->isFavorite()) {
            right -= mark;
            painter.drawPixmap(right, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("star.fill"), QSize(mark, mark),
                                                             core::PlatformColors::color(core::SystemColor::Yellow, scheme),
                                                             devicePixelRatioF()));
            right -= 6;
        }
        if (m_document->isPinned()) {
            painter.drawPixmap(x, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("pin.fill"), QSize(mark, mark),
                                                             core::PlatformColors::color(core::SystemColor::Orange, scheme),
                                                             devicePixelRatioF()));
            x += mark + 6;
        }
        const bool shared = isSharedWithCurrentUser();
        // All marks are subtracted before the title is shortened. At width 300 with marks of 12, a
        // star, a pin and the shared mark leave 282 - 18 - 18 = 246.
        const int titleRoom = right - x - (shared ? mark + 6 : 0);
        // In a very narrow row the room can fall below zero, so it is held at zero for both
        // measuring and drawing.
        const QString title = titleMetrics.elidedText(m_document->displayTitle(), Qt::ElideRight, qMax(0, titleRoom));
        painter.setFont(titleFont());
        painter.setPen(primary);
        painter.drawText(QRect(x, y, qMax(0, titleRoom), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (shared) {
            const int sharedX = x + titleMetrics.horizontalAdvance(title) + 6;
            painter.drawPixmap(sharedX, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("person.2.fill"), QSize(mark, mark),
                                                             secondary, devicePixelRatioF()));
        }
        y += titleMetrics.height() + kSpacing;

        // Line 2: the preview on at most two lines.
        const QString preview = m_document->previewText();
        if (!preview.isEmpty()) {
            const QFontMetrics metrics(previewFont());
            painter.setFont(previewFont());
            painter.setPen(secondary);
            const QStringList lines = wrappedPreview(preview, metrics, width());
            for (const QString &line : lines) {
                painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += metrics.lineSpacing();
            }
            y += kSpacing;
        }

        // Line 3: relative date, then the tag strip at the trailing end.
        const QFontMetrics captionMetrics(captionFont());
        painter.setFont(captionFont());
        painter.setPen(tertiary);
        // The relative date is read from the document at each paint, so it is as fresh as the last
        // repaint.
        painter.drawText(QRect(0, y, width(), captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         m_document->relativeDateText());
        const QStringList tags = m_document->tags();
        if (!tags.isEmpty()) {
            QStringList shown;
            for (qsizetype i = 0; i < std::min<qsizetype>(2, tags.size()); ++i)
                shown.append(QStringLiteral("#") + tags.at(i));
            // The counter appears from the third tag on: three tags show two names and "+1".
            const QString more = tags.size() >= 3 ? QStringLiteral("+") + QString::number(tags.size() - 2) : QString();
            int tagX = width();
            if (!more.isEmpty()) {
                tagX -= captionMetrics.horizontalAdvance(more);
                painter.setPen(quaternary);
                painter.drawText(QRect(tagX, y, captionMetrics.horizontalAdvance(more), captionMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, more);
                tagX -= 4;
            }
            painter.setPen(tertiary);
            const QString text = shown.join(u' ');
            const int w = captionMetrics.horizontalAdvance(text);
            // The counter has already moved tagX to the left, so the names end 4 pixels before it,
            // or at the right edge when there is none.
            painter.drawText(QRect(tagX - w, y, w, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }

private:
    static constexpr int kPadding = 6;
    static constexpr int kSpacing = 4;

    QFont titleFont() const
    {
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QFont previewFont() const
    {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.92);
        return f;
    }
    QFont captionFont() const
    {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.82);
        return f;
    }
    int previewLines() const
    {
        // The lower limit of 240 equals the hinted width, so the first size hint does not depend
        // on whatever width the widget has before its layout.
        return int(wrappedPreview(m_document->previewText(), QFontMetrics(previewFont()), qMax(width(), 240)).size());
    }
    static QStringList wrappedPreview(const QString &text, const QFontMetrics &metrics, int width)
    {
        QStringList lines;
        QString rest = text.simplified();
        while (!rest.isEmpty() && lines.size() < 2) {
            // The last permitted line is not wrapped but shortened, so the reader can see that
            // text was left out.
            if (lines.size() == 1 || metrics.horizontalAdvance(rest) <= width) {
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            qsizetype cut = rest.size();
            // Tries ever shorter beginnings that end at a space. For "one two three" the cut goes
            // from 13 to 7 and then to 3, and it turns negative when the first word alone is too
            // wide.
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width)
                cut = rest.lastIndexOf(u' ', cut - 1);
            if (cut <= 0) {
                // One long word: as many characters as fit.
                cut = 1;
                while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width)
                    ++cut;
            }
            lines.append(rest.left(cut));
            rest = rest.mid(cut).trimmed();
        }
        return lines;
    }
    bool isSharedWithCurrentUser() const
    {
        // Without a manager or a signed-in user nothing counts as shared. With user "a", an owner
        // "b" gives the mark unless the owner type is that of an organization.
        const std::optional<QString> user = m_authManager ? m_authManager->currentUserId() : std::nullopt;
        return user && m_document->ownerId() && *m_document->ownerId() != *user
               && m_document->ownerType() != kOrganization;
    }

    QPointer<Document> m_document;
    // Not owned and not watched for destruction, unlike the document, so it has to stay valid
    // while the display exists.
    model::AuthManagerInterface *m_authManager = nullptr;
    int m_lines = -1;
};

} // namespace

QWidget *createDocumentRowContent(Document *document, model::AuthManagerInterface *authManager)
{
    return new DocumentRowDisplay(document, authManager);
}

// ---- Row --------------------------------------------------------------------------------------

DocumentListRow::DocumentListRow(Document *document, QWidget *content, Style style, Callbacks callbacks,
                                 QWidget *parent)
    : QWidget(parent), m_document(document), m_content(content), m_style(style), m_callbacks(std::move(callbacks))
{
    auto *layout = new QVBoxLayout(this);
    // AccentCard: 8 outside the card, then 12 × 4 inside it.
    // SurfaceBand: 12 × 4 around the content plus the list row's 2-point insets above and below.
    if (m_style == Style::AccentCard)
        layout->setContentsMargins(8 + 12, 4, 8 + 12, 4);
    else
        layout->setContentsMargins(12, 4 + 2, 12, 4 + 2);
    layout->setSpacing(0);
    if (content) {
        // The row becomes the parent and so deletes the content along with itself.
        content->setParent(this);
        // Mouse events pass through the content to the row, which alone tracks clicks and drags.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
}

void DocumentListRow::paintEvent(QPaintEvent *)
{
    // The row asks the list through isSelected() while painting, so a changed selection needs just
    // an update() of the rows and no call that hands it over.
    if (!m_document || !m_callbacks.isSelected || !m_callbacks.isSelected(m_document->id()))
        return;
    const QColor color = m_callbacks.selectionColor ? m_callbacks.selectionColor() : palette().color(QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::AccentCard) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(8, 0, -8, 0), 8, 8);
        painter.fillPath(path, color);
    } else {
        painter.fillRect(rect(), color);
    }
}

void DocumentListRow::setBusy(bool busy)
{
    // In this list the callback leads to setRowBusy(), which counts nested calls. An early return
    // between the two calls would hold back rebuilds for good.
    if (m_callbacks.busy)
        m_callbacks.busy(busy);
}

void DocumentListRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    // Cleared with each press, since m_dragged stays set after a drag has ended.
    m_dragged = false;
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void DocumentListRow::mouseMoveEvent(QMouseEvent *event)
{
    // Once a drag has started, m_pressed is false and m_dragged is true, so later moves of the
    // same gesture stop here.
    if (!m_pressed || !m_callbacks.draggable || !m_document || m_dragged)
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragged = true;
    m_pressed = false;
    // Only this document travels, whatever the selection.
    const SidebarDragItem item(SidebarDragItem::ItemType::Document, m_document->id());
    // exec() below runs a nested event loop in which the store may change. The busy mark keeps the
    // list from deleting this row meanwhile.
    setBusy(true);
    auto *drag = new QDrag(this);
    drag->setMimeData(createDragMimeData(item));
    drag->setPixmap(grab());
    drag->setHotSpot(m_pressPosition);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    setBusy(false);
}

void DocumentListRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the callback, so that the gesture is already over if the callback runs an
    // event loop.
    m_pressed = false;
    if (m_dragged || !m_document || !m_callbacks.clicked)
        return;
    // The callback changes the selection and may reach unrelated listeners; a rebuild they ask for
    // waits until this handler is done.
    setBusy(true);
    m_callbacks.clicked(m_document, event->modifiers());
    setBusy(false);
}

void DocumentListRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_document) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows must not count as another single click.
    m_pressed = false;
    if (!m_callbacks.doubleClicked)
        return;
    // Opening goes through the owner's signal, whose listeners run while this handler is still on
    // the stack.
    setBusy(true);
    m_callbacks.doubleClicked(m_document);
    setBusy(false);
}

void DocumentListRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_document || !m_callbacks.contextMenu)
        return;
    // Set before the menu is created, so that both building it and its nested loop in exec() are
    // covered.
    setBusy(true);
    QMenu *menu = m_callbacks.contextMenu(m_document, this);
    if (menu) {
        menu->exec(event->globalPos());
        menu->deleteLater();
    }
    setBusy(false);
}

// ---- Empty state ------------------------------------------------------------------------------

EmptyDocumentListView::Content EmptyDocumentListView::contentFor(const std::optional<SidebarItemType> &selection)
{
    // Favourites and recent documents have texts of their own; another kind of selection, or none
    // at all, falls through to the general text.
    if (selection && selection->kind() == SidebarItemType::Kind::Favorites)
        return {QStringLiteral("No Favorites"), QStringLiteral("star"),
                QStringLiteral("Star documents to add them to your favorites.")};
    if (selection && selection->kind() == SidebarItemType::Kind::Recent)
        return {QStringLiteral("No Recent Documents"), QStringLiteral("clock"),
                QStringLiteral("Documents you've recently opened will appear here.")};
    return {QStringLiteral("No Documents"), QStringLiteral("doc.text"),
            QStringLiteral("Create a new document to get started.")};
}

EmptyDocumentListView::EmptyDocumentListView(const std::optional<SidebarItemType> &selection,
                                             std::function<void()> onCreate, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_description = new QLabel(this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    // Without a handler there is no button, so a view that cannot create documents shows the text
    // alone.
    if (onCreate) {
        m_button = new QPushButton(QStringLiteral("Create Document"), this);
        m_button->setDefault(true);
        // The function is moved into the connection after the test above, so the parameter must
        // not be used again below.
        connect(m_button, &QPushButton::clicked, this, [onCreate = std::move(onCreate)] { onCreate(); });
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(m_button);
        row->addStretch(1);
        layout->addSpacing(8);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    // Comes last because it writes into the labels made above.
    setSidebarSelection(selection);
}

void EmptyDocumentListView::setSidebarSelection(const std::optional<SidebarItemType> &selection)
{
    const Content content = contentFor(selection);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(content.symbol, QSize(40, 40),
                                                    palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    m_title->setText(content.title);
    m_description->setText(content.description);
}

QString EmptyDocumentListView::title() const { return m_title->text(); }

QString EmptyDocumentListView::description() const { return m_description->text(); }

// ---- List -------------------------------------------------------------------------------------

QString DocumentListView::flagName(DocumentFlag flag)
{
    // These names go out in the message that toggleDocumentFlag() sends, so a change here changes
    // what the receiver gets.
    return flag == DocumentFlag::IsFavorite ? QStringLiteral("isFavorite") : QStringLiteral("isPinned");
}

DocumentListView::DocumentListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                                   theme::ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent), m_documentManager(documentManager), m_documentStore(documentStore),
      m_themeManager(themeManager)
{
    // Must come first: the title, colour and row functions called below use the widgets without
    // testing them.
    buildLayout();
    if (m_documentStore) {
        // The set of documents has changed, so the property connections are renewed before the
        // rows are scheduled.
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, [this] {
            watchDocuments();
            scheduleRebuild();
        });
        // A workspace change can rename the selected list but does not by itself schedule new
        // rows.
        connect(m_documentStore, &model::DocumentStore::workspacesChanged, this, &DocumentListView::updateTitle);
    }
    if (m_themeManager) {
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &DocumentListView::applyColors);
        // Rows ask for their selection colour while painting, and the rebuild repaints each of
        // them with the new accent.
        connect(m_themeManager, &theme::ThemeManager::useSystemAccentChanged, this, [this] { update(); scheduleRebuild(); });
        connect(m_themeManager, &theme::ThemeManager::customAccentColorChanged, this, [this] { update(); scheduleRebuild(); });
    }
    watchDocuments();
    updateTitle();
    applyColors();
    // Called directly, because scheduleRebuild() would merely note the request while the new view
    // is not visible yet.
    refreshRows();
}

DocumentListView::~DocumentListView()
{
    // The base class would drop these connections too, but only after this class's members are
    // gone. Doing it here keeps a document change from reaching a half-destroyed view.
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
}

void DocumentListView::setSyncCoordinator(model::SyncCoordinatorInterface *coordinator)
{
    // May be null; toggleDocumentFlag() then saves without sending a message.
    m_syncCoordinator = coordinator;
}

void DocumentListView::setOrganizationService(model::OrganizationServiceInterface *service)
{
    m_organizationService = service;
    // The title may name an organization, so it is worked out again with the new service. The
    // context menu asks the service each time it is built.
    updateTitle();
}

void DocumentListView::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    // Rows read the signed-in user for their shared mark.
    for (DocumentListRow *row : std::as_const(m_rows)) {
        // Hidden at once because deleteLater() removes the row only when the event loop gets to
        // it.
        row->hide();
        row->deleteLater();
    }
    // Emptying the map makes the next refreshRows() create new rows; reused ones would keep the
    // former manager.
    m_rows.clear();
    scheduleRebuild();
}

void DocumentListView::setSidebarSelection(const std::optional<SidebarItemType> &selection)
{
    // Setting the same selection again costs no rebuild and sends no title signal.
    if (m_sidebarSelection == selection)
        return;
    m_sidebarSelection = selection;
    m_emptyView->setSidebarSelection(selection);
    updateTitle();
    scheduleRebuild();
}

void DocumentListView::setSelectedDocumentIds(const QSet<QUuid> &ids)
{
    // The entry for selections set from outside. It emits nothing, so an owner that mirrors the
    // selection is not called back for its own change.
    if (m_selectedDocumentIds == ids)
        return;
    m_selectedDocumentIds = ids;
    for (DocumentListRow *row : std::as_const(m_rows))
        row->update();
}

void DocumentListView::applySelection(const QSet<QUuid> &ids)
{
    // The comparison must precede the assignment, or no change would ever be seen.
    const bool changed = m_selectedDocumentIds != ids;
    m_selectedDocumentIds = ids;
    for (DocumentListRow *row : std::as_const(m_rows))
        row->update();
    // Sent after the state is stored, so a listener that reads the selection back gets the new
    // one. This is the path for changes made within the list.
    if (changed)
        emit selectedDocumentIdsChanged(m_selectedDocumentIds);
}

void DocumentListView::setSearchText(const QString &text)
{
    // Also ends the loop with the search field: setText() below emits textChanged, which calls
    // this method again with a text that is already stored.
    if (m_searchText == text)
        return;
    m_searchText = text;
    // While the user types, the field already holds the text. Setting it again would move the
    // cursor to the end.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    scheduleRebuild();
}

QString DocumentListView::sortOrderRawValue() const { return storedSortOrderRawValue(); }

void DocumentListView::setSortOrder(DocumentSortOrder order)
{
    // Stored first, because neither the menu nor the list is handed the order; both ask for the
    // current one.
    storeSortOrder(order);
    rebuildSortMenu();
    scheduleRebuild();
}

QList<Document *> DocumentListView::displayedDocuments() const
{
    // Worked out anew on each call, and empty without a store. Rows and click handling both use
    // it, so a range covers the documents in the order shown.
    const QList<Document *> store = m_documentStore ? m_documentStore->documents() : QList<Document *>();
    return DocumentListQuery::displayedDocuments(m_sidebarSelection, store, m_searchText, sortOrderRawValue());
}

QList<model::Workspace *> DocumentListView::allWorkspaces() const
{
    // Every stored workspace row, not only those the store lists.
    model::ModelContext *context = m_documentManager ? m_documentManager->modelContext() : nullptr;
    // The manager's context is preferred and the store's is the fallback; with neither, the list
    // is empty.
    if (!context && m_documentStore)
        context = m_documentStore->modelContext();
    return context ? context->all<model::Workspace>() : QList<model::Workspace *>();
}

std::optional<QList<model::Organization *>> DocumentListView::organizations() const
{
    // No value means that there is no service, while an empty list means a service without
    // organizations. listTitle() passes this difference on.
    if (!m_organizationService)
        return std::nullopt;
    return m_organizationService->organizations();
}

QString DocumentListView::listTitle() const
{
    return DocumentListQuery::listTitle(m_sidebarSelection, allWorkspaces(), organizations());
}

void DocumentListView::updateTitle()
{
    const QString title = listTitle();
    m_titleLabel->setText(title);
    // The label is set each time, but the signal goes out only for a new text. m_title is updated
    // before the signal, so a listener that leads back here does not cause a second one.
    if (title != m_title) {
        m_title = title;
        emit listTitleChanged(title);
    }
}

// ---- Operations -------------------------------------------------------------------------------

void DocumentListView::createDocument()
{
    if (!m_documentManager)
        return;
    // At most one of workspace and team is set. With any other selection, such as favourites, both
    // stay unset and the document is created without them.
    model::Workspace *workspace = nullptr;
    std::optional<QUuid> team;
    if (m_sidebarSelection && m_sidebarSelection->kind() == SidebarItemType::Kind::Workspace) {
        const QUuid id = m_sidebarSelection->uuid();
        // If no stored workspace has the id, the pointer stays null and a document is still
        // created.
        for (model::Workspace *candidate : allWorkspaces()) {
            if (candidate->id() == id) {
                workspace = candidate;
                break;
            }
        }
    } else if (m_sidebarSelection && m_sidebarSelection->kind() == SidebarItemType::Kind::Team) {
        team = m_sidebarSelection->uuid();
    }
    Document *document = m_documentManager->createDocument(QStringLiteral("Untitled"), workspace, team);
    if (!document)
        return;
    // The store is refreshed before the selection signal, so that listeners can look up the new
    // document there.
    if (m_documentStore)
        m_documentStore->refresh();
    // The new document replaces the whole earlier selection.
    applySelection({document->id()});
}

void DocumentListView::handleRowClick(Document *document, Qt::KeyboardModifiers modifiers)
{
    if (!document)
        return;
    // The result depends on the modifiers, the present selection and the visible order, so the
    // displayed list is passed along.
    applySelection(DocumentSelection::afterClick(m_selectedDocumentIds, displayedDocuments(), document, modifiers));
}

void DocumentListView::selectRange(Document *document)
{
    if (!document)
        return;
    // Works like a click that extends a range, for callers that have no keyboard modifiers to
    // pass.
    applySelection(DocumentSelection::extendedToRange(m_selectedDocumentIds, displayedDocuments(), document));
}

void DocumentListView::openInNewWindow(Document *document)
{
    if (document)
        emit openDocumentInNewWindowRequested(document->id());
}

void DocumentListView::toggleDocumentFlag(Document *document, DocumentFlag flag)
{
    if (!document)
        return;
    bool value = false;
    if (flag == DocumentFlag::IsFavorite) {
        // The new value is taken once and used for both the document and the message, so the two
        // cannot disagree.
        value = !document->isFavorite();
        document->setIsFavorite(value);
    } else {
        value = !document->isPinned();
        document->setIsPinned(value);
    }
    // An edit: stamps updatedAt, stores the flag and announces the metadata.
    if (m_documentManager)
        m_documentManager->saveDocument(document, true);
    // Sending is optional and comes after the save, so the change is kept locally even without a
    // coordinator or registry.
    if (m_syncCoordinator) {
        if (model::NativeRegistryServiceInterface *registry = m_syncCoordinator->nativeRegistryService())
            registry->send(documentViewMessage(document->id(), flagName(flag), value));
    }
}

bool DocumentListView::moveToPersonalLibrary(Document *document)
{
    if (!document || !m_documentManager)
        return false;
    const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
    // The rules get the same user that becomes the owner below, so the right to move is judged for
    // that user.
    const OwnershipRules rules(m_documentManager->modelContext(), user);
    if (!rules.mayChangeOwner(document))
        return false;
    // Owner and dirty mark are set before the save, so that one save covers them together.
    document->setOwnerType(QStringLiteral("user"));
    document->setOwnerId(user);
    document->setIsDirty(true);
    m_documentManager->saveDocument(document, true);
    if (m_documentStore)
        m_documentStore->refresh();
    return true;
}

bool DocumentListView::moveToTeam(Document *document, model::Organization *organization)
{
    if (!document || !organization || !m_documentManager)
        return false;
    const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
    const OwnershipRules rules(m_documentManager->modelContext(), user);
    if (!rules.mayChangeOwner(document))
        return false;
    // The id is written as lower-case text. createContextMenu() compares in the same form to leave
    // out the current team, so both places must agree.
    document->setOwnerId(core::uuidTextLower(organization->id()));
    document->setOwnerType(kOrganization);
    // The document leaves its workspace when a team takes it over; moveToPersonalLibrary() does
    // not touch the workspace.
    document->setWorkspace(nullptr);
    document->setIsDirty(true);
    m_documentManager->saveDocument(document, true);
    if (m_documentStore)
        m_documentStore->refresh();
    // True tells that the owner was set and the save was called; the false returns above leave the
    // document untouched.
    return true;
}

void DocumentListView::trashDocument(Document *document)
{
    if (!document)
        return;
    // The document leaves the selection before it goes to the trash, so listeners do not keep a
    // selected id that is about to vanish from the list. Other selected documents stay selected.
    if (m_selectedDocumentIds.contains(document->id())) {
        // A copy is needed: applySelection() compares its argument with the member and would see
        // no change if the member itself had been edited.
        QSet<QUuid> ids = m_selectedDocumentIds;
        ids.remove(document->id());
        applySelection(ids);
    }
    if (m_documentManager)
        m_documentManager->moveToTrash(document);
    if (m_documentStore)
        m_documentStore->refresh();
}

void DocumentListView::trashSelection()
{
    // The documents are gathered first, because applySelection({}) below clears the ids they are
    // matched against.
    QList<Document *> chosen;
    if (m_documentStore) {
        // Goes through the store and not the displayed list, so a selected document that the
        // search text hides at the moment is trashed too.
        for (Document *document : m_documentStore->documents()) {
            if (m_selectedDocumentIds.contains(document->id()))
                chosen.append(document);
        }
    }
    applySelection({});
    // Trashing one document may destroy others in the list; guarded pointers turn null then and
    // are skipped.
    QList<QPointer<Document>> guarded(chosen.cbegin(), chosen.cend());
    for (const QPointer<Document> &document : std::as_const(guarded)) {
        if (document && m_documentManager)
            m_documentManager->moveToTrash(document);
    }
    // One refresh after the loop is enough for the whole batch.
    if (m_documentStore)
        m_documentStore->refresh();
}

// ---- Context menu -----------------------------------------------------------------------------

QMenu *DocumentListView::createContextMenu(Document *document, QWidget *parent)
{
    // The caller runs and deletes the menu, as the row does; the parent is a backstop. A null
    // document gives an empty menu and not a null pointer.
    auto *menu = new QMenu(parent ? parent : this);
    if (!document)
        return menu;
    // The actions run later, when the document may be gone. The guarded pointer is then null,
    // which each operation called below tests for.
    const QPointer<Document> target(document);

    // The batch menu needs two or more selected documents, with the clicked one among them. With
    // three selected, a click on one of them offers "Move 3 to Trash", while a click on a fourth
    // gives the menu for that document alone.
    if (m_selectedDocumentIds.size() >= 2 && m_selectedDocumentIds.contains(document->id())) {
        QAction *trash = menu->addAction(symbol(QStringLiteral("trash")),
                                         QStringLiteral("Move %1 to Trash").arg(m_selectedDocumentIds.size()));
        trash->setObjectName(QStringLiteral("trashSelection"));
        connect(trash, &QAction::triggered, this, &DocumentListView::trashSelection);
        return menu;
    }

    QAction *open = menu->addAction(symbol(QStringLiteral("macwindow.badge.plus")), QStringLiteral("Open in New Window"));
    connect(open, &QAction::triggered, this, [this, target] { openInNewWindow(target); });
    menu->addSeparator();

    // Read here just for the label and icon; toggleDocumentFlag() reads the flag again when the
    // action is triggered.
    const bool favorite = document->isFavorite();
    QAction *favoriteAction =
        menu->addAction(symbol(favorite ? QStringLiteral("star.slash") : QStringLiteral("star")),
                        favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"));
    connect(favoriteAction, &QAction::triggered, this,
            [this, target] { toggleDocumentFlag(target, DocumentFlag::IsFavorite); });
    const bool pinned = document->isPinned();
    QAction *pinAction = menu->addAction(symbol(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")),
                                         pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    connect(pinAction, &QAction::triggered, this, [this, target] { toggleDocumentFlag(target, DocumentFlag::IsPinned); });
    menu->addSeparator();

    const std::optional<QList<model::Organization *>> teams = organizations();
    // A missing service and an empty list are treated alike: the submenu is left out.
    if (teams && !teams->isEmpty()) {
        QMenu *move = menu->addMenu(symbol(QStringLiteral("arrow.right.doc.on.clipboard")), QStringLiteral("Move to..."));
        // Only someone who may change the owner can move the document to another owner.
        const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
        const OwnershipRules rules(m_documentManager ? m_documentManager->modelContext() : nullptr, user);
        // The submenu stays visible but disabled without the right to move, and the move methods
        // test the same rule again before they change anything.
        move->setEnabled(rules.mayChangeOwner(document));
        const bool teamOwned = document->ownerType() == kOrganization;
        // Offered only for a document that belongs to a team, since otherwise it is not in a team
        // to be taken out of.
        if (teamOwned) {
            QAction *personal = move->addAction(symbol(QStringLiteral("person")), QStringLiteral("Personal Library"));
            connect(personal, &QAction::triggered, this, [this, target] { moveToPersonalLibrary(target); });
            move->addSeparator();
        }
        for (model::Organization *organization : *teams) {
            if (!organization)
                continue;
            // The team that already owns the document is not offered as a target.
            if (teamOwned && document->ownerId() == core::uuidTextLower(organization->id()))
                continue;
            QAction *team = move->addAction(symbol(QStringLiteral("person.3")), organization->name());
            // The organization may also disappear while the menu is open; moveToTeam() returns
            // false for a null one.
            const QPointer<model::Organization> chosen(organization);
            connect(team, &QAction::triggered, this, [this, target, chosen] { moveToTeam(target, chosen); });
        }
        menu->addSeparator();
    }

    QAction *trash = menu->addAction(symbol(QStringLiteral("trash")), QStringLiteral("Move to Trash"));
    trash->setObjectName(QStringLiteral("trashDocument"));
    connect(trash, &QAction::triggered, this, [this, target] { trashDocument(target); });
    return menu;
}

// ---- Layout and rows --------------------------------------------------------------------------

void DocumentListView::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    QWidget *header = m_header;
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 8);
    headerLayout->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    m_titleLabel = new QLabel(header);
    // The title can come from a name that users choose, so markup in it is shown as typed and not
    // interpreted.
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    titleRow->addWidget(m_titleLabel, 1);

    m_sortButton = new QToolButton(header);
    m_sortButton->setIcon(symbol(QStringLiteral("arrow.up.arrow.down")));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setAutoRaise(true);
    // No menu indicator.
    m_sortButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The menu starts empty and must exist before rebuildSortMenu() runs at the end of this
    // method.
    m_sortButton->setMenu(new QMenu(m_sortButton));
    titleRow->addWidget(m_sortButton);

    m_newDocumentButton = new QToolButton(header);
    m_newDocumentButton->setAutoRaise(true);
    m_newDocumentButton->setToolTip(QStringLiteral("New Document"));
    connect(m_newDocumentButton, &QToolButton::clicked, this, &DocumentListView::createDocument);
    titleRow->addWidget(m_newDocumentButton);
    headerLayout->addLayout(titleRow);

    m_searchField = new QLineEdit(header);
    m_searchField->setPlaceholderText(QStringLiteral("Search documents"));
    m_searchField->setClearButtonEnabled(true);
    // This is one half of a two-way link: typing calls setSearchText(), which writes to the field
    // only if the texts differ.
    connect(m_searchField, &QLineEdit::textChanged, this, &DocumentListView::setSearchText);
    headerLayout->addWidget(m_searchField);
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);
    m_scrollArea = new QScrollArea(m_stack);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Lets the host of the rows follow the width of the view, so the rows can fill it without
    // scrolling sideways.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_scrollArea);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(0);
    // The stretch takes up the free space below, so a few rows stay at the top and do not spread
    // out.
    m_rowsLayout->addStretch(1);
    m_scrollArea->setWidget(m_rowsHost);
    // The empty view gets a handler, so its create button is present and does the same as the
    // header button.
    m_emptyView = new EmptyDocumentListView(m_sidebarSelection, [this] { createDocument(); }, m_stack);
    m_stack->addWidget(m_scrollArea);
    m_stack->addWidget(m_emptyView);
    layout->addWidget(m_stack, 1);

    rebuildSortMenu();
}

void DocumentListView::rebuildSortMenu()
{
    // The actions stay (one of them may be the one being triggered); only the check mark moves.
    QMenu *menu = m_sortButton->menu();
    const QList<DocumentSortOrder> orders = allDocumentSortOrders();
    // Filled just once. Later calls skip this and move the mark, so setSortOrder() can be called
    // from one of these actions without deleting it.
    if (menu->actions().isEmpty()) {
        for (DocumentSortOrder order : orders) {
            QAction *action = menu->addAction(documentSortOrderRawValue(order));
            connect(action, &QAction::triggered, this, [this, order] { setSortOrder(order); });
        }
    }
    const DocumentSortOrder current = currentSortOrder();
    const QList<QAction *> actions = menu->actions();
    // Actions and orders are matched by position, so nothing else may be inserted into this menu.
    // The second bound guards against lists of unequal length.
    for (qsizetype i = 0; i < actions.size() && i < orders.size(); ++i)
        actions.at(i)->setIcon(orders.at(i) == current ? symbol(QStringLiteral("checkmark")) : QIcon());
}

void DocumentListView::applyColors()
{
    const theme::ColorScheme scheme = colorSchemeOf(palette());
    // Without a theme manager the palette's own base colour is used.
    const QColor background = m_themeManager
                                  ? m_themeManager->tokens().colors.backgroundPrimary.resolve(scheme, accentColor())
                                  : palette().color(QPalette::Base);
    // Children only: this widget's own palette stays the application's, which tells the scheme.
    const QList<QWidget *> filled{m_header, m_stack, m_scrollArea->viewport(), m_rowsHost, m_emptyView};
    for (QWidget *widget : filled) {
        widget->setAutoFillBackground(true);
        // Starts from the widget's current palette and replaces only the window role, so the other
        // colours remain.
        QPalette p = widget->palette();
        p.setColor(QPalette::Window, background);
        widget->setPalette(p);
    }
    m_newDocumentButton->setIcon(symbol(QStringLiteral("square.and.pencil"), accentColor()));
}

void DocumentListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyColors() needs the widgets of buildLayout(), hence the test. It sets palettes on
    // children alone, so it does not bring this event back to the view itself.
    if (event->type() == QEvent::PaletteChange && m_stack)
        applyColors();
}

void DocumentListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on a rebuild that was asked for while hidden. It runs directly, so the view does
    // not first appear with old rows.
    if (m_rebuildPending)
        refreshRows();
}

QColor DocumentListView::accentColor() const
{
    const theme::ColorScheme scheme = colorSchemeOf(palette());
    return m_themeManager ? m_themeManager->accentColor(scheme) : palette().color(QPalette::Highlight);
}

void DocumentListView::watchDocuments()
{
    // Old connections go first; a document that is still in the store would otherwise be connected
    // twice and report each change twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    if (!m_documentStore)
        return;
    // Filters, order and row texts read these; any write re-evaluates the list.
    for (Document *document : m_documentStore->documents())
        m_documentConnections.append(
            connect(document, &model::ModelObject::propertyChanged, this, [this](int) { scheduleRebuild(); }));
}

void DocumentListView::scheduleRebuild()
{
    // Two flags work together here: m_rebuildPending says that the rows are out of date,
    // m_rebuildQueued that a call already waits in the event loop. Three property writes in a row
    // set the first flag three times but queue a single call, so the rows are refreshed once.
    m_rebuildPending = true;
    // A hidden list catches up when it is shown.
    if (m_busyDepth > 0 || m_rebuildQueued || !isVisible())
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a change made during it can queue another call.
            m_rebuildQueued = false;
            // Tested again, because a row handler may have started since the call was queued, or
            // showEvent() may have done the work already.
            if (m_rebuildPending && m_busyDepth == 0)
                refreshRows();
        },
        Qt::QueuedConnection);
}

void DocumentListView::setRowBusy(bool busy)
{
    // A counter and not a flag, since handlers can nest through menu and drag loops. Two starts
    // and one end leave 1, and rebuilding still waits.
    m_busyDepth += busy ? 1 : -1;
    // The last handler to end picks up the rebuild that was held back. It is queued and not run
    // here, because that handler's row is still on the stack.
    if (m_busyDepth == 0 && m_rebuildPending)
        scheduleRebuild();
}

QWidget *DocumentListView::createRowContent(Document *document)
{
    // The display gets the manager as it is now, which is why setAuthManager() discards the
    // existing rows.
    return createDocumentRowContent(document, m_authManager);
}

void DocumentListView::refreshRows()
{
    // Cleared at the start, so that a request arriving during the work is not lost.
    m_rebuildPending = false;
    const QList<Document *> documents = displayedDocuments();
    m_stack->setCurrentWidget(documents.isEmpty() ? static_cast<QWidget *>(m_emptyView) : m_scrollArea);

    QHash<Document *, DocumentListRow *> kept;
    for (Document *document : documents) {
        // Takes the row out of the old map, so what remains there at the end is no longer needed.
        // With rows for A, B and C and the list B, D, row B is kept, D is created, and A and C are
        // left over.
        DocumentListRow *row = m_rows.take(document);
        if (!row) {
            DocumentListRow::Callbacks callbacks;
            callbacks.isSelected = [this](const QUuid &id) { return m_selectedDocumentIds.contains(id); };
            callbacks.selectionColor = [this] {
                QColor color = accentColor();
                // The accent is used at 12 % opacity, so the row's text stays readable on the
                // selected card.
                color.setAlphaF(0.12);
                return color;
            };
            callbacks.clicked = [this](Document *d, Qt::KeyboardModifiers m) { handleRowClick(d, m); };
            callbacks.doubleClicked = [this](Document *d) { openInNewWindow(d); };
            callbacks.contextMenu = [this](Document *d, QWidget *parent) { return createContextMenu(d, parent); };
            callbacks.draggable = true;
            callbacks.busy = [this](bool busy) { setRowBusy(busy); };
            row = new DocumentListRow(document, createRowContent(document), DocumentListRow::Style::AccentCard,
                                      std::move(callbacks), m_rowsHost);
        }
        kept.insert(document, row);
    }
    // Rows of documents that left the list go; no row handler is running now.
    for (DocumentListRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows = kept;

    // Deleting a layout item does not delete its widget. The rows survive and are added again
    // below, along with a new stretch.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    // The map has no order of its own, so the rows are laid out by going through the sorted list
    // once more.
    for (Document *document : documents) {
        DocumentListRow *row = m_rows.value(document);
        m_rowsLayout->addWidget(row);
        row->show();
        // A kept row is repainted too, since its relative date or selection may have changed
        // without a new widget.
        row->content()->update();
        row->update();
    }
    m_rowsLayout->addStretch(1);
    updateTitle();
}

QList<DocumentListRow *> DocumentListView::rows() const
{
    QList<DocumentListRow *> ordered;
    // Read from the layout and not from m_rows, because just the layout holds the order on screen.
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        // The stretch at the end has no widget; the cast gives null for it and it is skipped.
        if (auto *row = qobject_cast<DocumentListRow *>(m_rowsLayout->itemAt(i)->widget()))
            ordered.append(row);
    }
    return ordered;
}

} // namespace tolvu::sidebar
