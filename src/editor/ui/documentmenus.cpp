/*
 * Fills two popup menus for the editor screen and carries out what is chosen in them. Both are
 * filled once on construction and again whenever they are about to open, reading the document, its
 * flags and the edit right through the callbacks in m_context at that moment. The handlers look up
 * the document or page again when triggered, so they act on what is current then. The work goes to
 * the context's own callbacks, the web page, the document manager with its registry, or the
 * collaboration server.
 */
#include "documentmenus.h"

#include <editor/collabserverapi.h>
#include <editor/pagefunctions.h>

#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/synccoordinatorinterface.h>
#include <theme/ui/symbolicon.h>

#include <QJsonObject>
#include <QMenu>
#include <QToolButton>

namespace tolvu::editor::ui {

namespace {

// The action belongs to the menu, so menu->clear() deletes it, and the connections made from it go
// with it.
QAction *addItem(QMenu *menu, const QString &title, const QString &symbol)
{
    return menu->addAction(theme::ui::iconForSymbol(symbol), title);
}

// Listed where the feature will be, but not offered until it exists.
QAction *addUnavailableItem(QMenu *menu, const QString &title, const QString &symbol)
{
    QAction *action = addItem(menu, title, symbol);
    action->setEnabled(false);
    return action;
}

// The parent owns the button, but setMenu leaves ownership of the menu where it was, so the same
// menu can serve several buttons.
QToolButton *menuButton(QMenu *menu, const QString &symbol, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(theme::ui::iconForSymbol(symbol));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // No menu indicator: the symbol alone is the button's face.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    button->setMenu(menu);
    return button;
}

} // namespace

DocumentMenus::DocumentMenus(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_shareMenu(new QMenu), m_moreMenu(new QMenu)
{
    // A QMenu takes only a widget as parent and this is a plain QObject, so both menus are created
    // without one and the destructor has to delete them. They are also filled here so that
    // shareMenu() and moreMenu() hold items before the first opening.
    connect(m_shareMenu, &QMenu::aboutToShow, this, &DocumentMenus::rebuildShareMenu);
    connect(m_moreMenu, &QMenu::aboutToShow, this, &DocumentMenus::rebuildMoreMenu);
    rebuildShareMenu();
    rebuildMoreMenu();
}

DocumentMenus::~DocumentMenus()
{
    delete m_shareMenu;
    delete m_moreMenu;
}

void DocumentMenus::rebuildShareMenu()
{
    QMenu *menu = m_shareMenu;
    menu->clear();
    // The share item and the separator under it come and go together, so the menu does not begin
    // with a separator when sharing is missing.
    if (isSharingAvailable()) {
        QAction *share = addItem(menu, QStringLiteral("Share with People..."), QStringLiteral("person.badge.plus"));
        // Greyed out both when no document callback is set and when the callback returns null.
        share->setEnabled(m_context.document && m_context.document());
        connect(share, &QAction::triggered, this, [this] {
            if (m_context.share)
                m_context.share();
        });
        menu->addSeparator();
    }
    addUnavailableItem(menu, QStringLiteral("Export to Google Docs"), QStringLiteral("doc.text"));
    addUnavailableItem(menu, QStringLiteral("Export to Confluence"), QStringLiteral("link"));
    menu->addSeparator();
    addUnavailableItem(menu, QStringLiteral("Export as PDF"), QStringLiteral("doc.richtext"));
    addUnavailableItem(menu, QStringLiteral("Export as Word"), QStringLiteral("doc.text.fill"));
    menu->addSeparator();
    addUnavailableItem(menu, QStringLiteral("Copy Link"), QStringLiteral("link"));
}

void DocumentMenus::rebuildMoreMenu()
{
    QMenu *menu = m_moreMenu;
    menu->clear();
    // An unset callback and a null document are treated alike: both flags read false, the labels
    // become "Add to Favorites" and "Pin to Top", and choosing either changes nothing because
    // updateDocumentView returns first.
    const model::Document *document = m_context.document ? m_context.document() : nullptr;
    const bool favorite = document && document->isFavorite();
    const bool pinned = document && document->isPinned();

    QAction *favoriteItem =
        addItem(menu, favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
                favorite ? QStringLiteral("star.fill") : QStringLiteral("star"));
    // The lambda keeps no document pointer; updateDocumentView asks the context again, so nothing
    // stale is used if the document went away while the menu was open.
    connect(favoriteItem, &QAction::triggered, this, [this] { updateDocumentView(favoriteFlag); });
    QAction *pinItem = addItem(menu, pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"),
                               pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"));
    connect(pinItem, &QAction::triggered, this, [this] { updateDocumentView(pinnedFlag); });
    menu->addSeparator();
    addUnavailableItem(menu, QStringLiteral("Document Info"), QStringLiteral("info.circle"));
    addUnavailableItem(menu, QStringLiteral("Version History"), QStringLiteral("clock.arrow.circlepath"));
    menu->addSeparator();

    QMenu *cleanup = menu->addMenu(theme::ui::iconForSymbol(QStringLiteral("wand.and.stars")), QStringLiteral("Cleanup"));
    QAction *debug = addItem(cleanup, QStringLiteral("Debug Document Structure"), QStringLiteral("ladybug"));
    connect(debug, &QAction::triggered, this, &DocumentMenus::debugDocument);
    QAction *heal = addItem(cleanup, QStringLiteral("Heal Corrupted Snippets"), QStringLiteral("bandage"));
    connect(heal, &QAction::triggered, this, &DocumentMenus::healSnippets);
    // Resetting the room discards everyone's content: only with a server and only for someone who may edit.
    if (CollabServerAPI::canResetDocument(m_context.canEdit ? m_context.canEdit() : false)) {
        // An unset canEdit was passed on as false above, so without that callback the edit right
        // counts as missing here.
        cleanup->addSeparator();
        QAction *reset =
            addItem(cleanup, QStringLiteral("Reset Document (Server)"), QStringLiteral("arrow.counterclockwise.circle"));
        connect(reset, &QAction::triggered, this, &DocumentMenus::resetDocumentOnServer);
    }
    // Trashing changes the document for everyone who sees it: offered to who may change it.
    if (m_context.canEdit && !m_context.canEdit())
        return;
    // An unset canEdit also leads here, since the early return needs the callback to exist and to
    // say no. Items added below this point are left out together with the trash item.
    menu->addSeparator();
    QAction *trash = addItem(menu, QStringLiteral("Move to Trash"), QStringLiteral("trash"));
    // Someone who may edit still sees the item greyed out when there is no document, when it is
    // already in the trash, or when no trash callback is set.
    trash->setEnabled(document && !document->isTrashed() && m_context.moveToTrash);
    connect(trash, &QAction::triggered, this, [this] {
        if (m_context.moveToTrash)
            m_context.moveToTrash();
    });
}

QToolButton *DocumentMenus::makeShareButton(QWidget *parent) const
{
    return menuButton(m_shareMenu, QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"), parent);
}

QToolButton *DocumentMenus::makeMoreButton(QWidget *parent) const
{
    return menuButton(m_moreMenu, QStringLiteral("ellipsis"), QStringLiteral("More"), parent);
}

// Flips the flag in memory first, then saves, then tells the registry; a missing manager,
// coordinator or registry ends the chain at that step and leaves the earlier steps done. A flag
// other than favoriteFlag is taken as the pin.
void DocumentMenus::updateDocumentView(const QString &flag)
{
    model::Document *document = m_context.document ? m_context.document() : nullptr;
    if (!document)
        return;
    const bool isFavorite = flag == favoriteFlag;
    if (isFavorite)
        document->setIsFavorite(!document->isFavorite());
    else
        document->setIsPinned(!document->isPinned());
    // Read back after the flip, so the registry gets the resulting state and not a request to
    // toggle: pinning an unpinned document sends true.
    const bool value = isFavorite ? document->isFavorite() : document->isPinned();

    lifecycle::DocumentManager *manager = m_context.documentManager;
    if (!manager)
        return;
    // Stored at once, so the flag survives a quit before the next save of the shared context.
    (void)manager->saveDocument(document, lifecycle::SaveOption::StoreOnly);

    model::SyncCoordinatorInterface *coordinator = manager->syncCoordinator();
    model::NativeRegistryServiceInterface *registry = coordinator ? coordinator->nativeRegistryService() : nullptr;
    if (!registry)
        return;
    registry->updateDocumentView(document->id(),
                                 isFavorite ? model::DocumentViewFlag::isFavorite : model::DocumentViewFlag::isPinned,
                                 value);
}

void DocumentMenus::debugDocument()
{
    if (EditorWebPage *page = m_context.webView ? m_context.webView() : nullptr)
        PageFunctions::runDebugDocument(page);
}

void DocumentMenus::healSnippets()
{
    EditorWebPage *page = m_context.webView ? m_context.webView() : nullptr;
    if (!page)
        return;
    // The callback captures nothing, so it does not depend on this object still existing when the
    // page answers.
    PageFunctions::runHealSnippets(page, [](int healed, int removed) {
        core::Log::write(QStringLiteral("Heal complete: healed=%1, removed=%2").arg(healed).arg(removed));
    });
}

void DocumentMenus::resetDocumentOnServer()
{
    const model::Document *document = m_context.document ? m_context.document() : nullptr;
    if (!document)
        return;
    CollabServerAPI::post(
        CollabServerAPI::roomId(document->id()), QStringLiteral("reset"),
        [](const std::optional<CollabServerError> &error) {
            // Only a failure leaves a trace; a successful reset is not reported here.
            if (error)
                core::Log::write(QStringLiteral("Failed to reset document: ") + error->description);
        },
        this);
}

} // namespace tolvu::editor::ui
