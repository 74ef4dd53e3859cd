#include "documentdetailview.h"

#include <editor/bridgetext.h>
#include <editor/editorwebpage.h>
#include <editor/pagefunctions.h>
#include <editor/spellchecker.h>
#include <editor/ui/documentmenus.h>
#include <editor/webengine/editorwebviewcache.h>

#include <core/commands.h>
#include <core/log.h>
#include <core/minuteticker.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/ownershiprules.h>
#include <model/roles.h>
#include <model/teammember.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>

namespace tolvu::editor::ui {

bool canEditDocument(const model::Document *document, const std::optional<QString> &userId,
                     model::ModelContext *context)
{
    return model::mayEditDocument(document, userId, context);
}

namespace {

QString errorText(const PageCallResult &result)
{
    return result.error.value_or(QString());
}

} // namespace

DocumentDetailView::DocumentDetailView(const EditorEnvironment &environment, const QUuid &documentId, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_documentId(documentId)
{
    followSpellCheckToggle(m_environment.commands);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_host = new EditorHostView(m_environment, this);
    layout->addWidget(m_host);

    m_menus = new DocumentMenus(
        DocumentMenus::Context{
            [this] { return m_document.data(); },
            [this] { return webView(); },
            [this] { return canEdit(); },
            m_environment.documentManager,
            [this] { moveToTrash(); },
            m_environment.presentShareSheet ? std::function<void()>([this] {
                if (m_document && m_environment.presentShareSheet)
                    m_environment.presentShareSheet(this, m_document->id(), m_document->displayTitle());
            })
                                            : std::function<void()>(),
        },
        this);
    m_shareButton = m_menus->makeShareButton(this);
    m_moreButton = m_menus->makeMoreButton(this);

    connect(m_host, &EditorHostView::editorBecameReady, this, &DocumentDetailView::editorDidBecomeReady);
    if (m_environment.themeManager) {
        connect(m_environment.themeManager, &theme::ThemeManager::editorSettingsVersionChanged, this, [this] {
            render();
            applyThemeCSS();
        });
    }
    if (m_environment.documentManager) {
        if (model::ModelContext *context = m_environment.documentManager->modelContext())
            // Grants and team records arrive with saves of the context; the edit right follows them.
            connect(context, &model::ModelContext::saved, this, &DocumentDetailView::render);
    }

    if (lifecycle::AutosaveManager *autosave = m_environment.autosaveManager)
        connect(autosave, &lifecycle::AutosaveManager::reloadRequested, this, &DocumentDetailView::reloadDocument);

    if (lifecycle::TaskReconciler *reconciler = m_environment.taskReconciler) {
        connect(reconciler, &lifecycle::TaskReconciler::taskToggled, this, &DocumentDetailView::syncTaskToggle);
        connect(reconciler, &lifecycle::TaskReconciler::taskToggledById, this,
                &DocumentDetailView::syncTaskToggleById);
        connect(reconciler, &lifecycle::TaskReconciler::taskTextChangedById, this,
                &DocumentDetailView::syncTaskTextById, Qt::DirectConnection);
        connect(
            reconciler, &lifecycle::TaskReconciler::editorTakesCardChanges, this,
            [this](const QUuid &documentId, bool *takes) {
                if (takes && documentId == m_documentId && pageTakesTaskChanges())
                    *takes = true;
            },
            Qt::DirectConnection);
    }
    if (m_environment.commands)
        connect(m_environment.commands, &core::Commands::insertPromptSnippet, this,
                &DocumentDetailView::insertPromptSnippet);

    core::Settings *settings = core::Settings::instance();
    m_lastSpellCheckEnabled = storedSpellCheckEnabled(settings);
    m_lastSpellCheckLanguage = storedSpellCheckLanguage(settings);
    connect(settings, &core::Settings::valueChanged, this, &DocumentDetailView::spellCheckSettingChanged);

    m_colorScheme = schemeFromPalette();
    bindDocument();
    // At the same minutes as the document lists, so the subtitle and the rows tell the same age.
    connect(new core::MinuteTicker(this), &core::MinuteTicker::datesChanged, this, &DocumentDetailView::updateTitle);
    render();
    layoutMenuButtons();
}

DocumentDetailView::~DocumentDetailView()
{
    onDisappear();
}

void DocumentDetailView::bindDocument()
{
    disconnect(m_documentConnection);
    m_document = nullptr;
    if (m_environment.documentManager) {
        if (model::ModelContext *context = m_environment.documentManager->modelContext())
            m_document = context->firstWithId<model::Document>(m_documentId);
    }
    if (m_document) {
        m_documentConnection =
            connect(m_document->notifier(), &model::ModelNotifier::propertyChanged, this, [this](int column) {
                switch (column) {
                case model::Document::TitleColumn:
                case model::Document::PlainTextColumn:
                case model::Document::UpdatedAtColumn:
                    updateTitle();
                    break;
                case model::Document::OwnerIdColumn:
                case model::Document::OwnerTypeColumn:
                    render();
                    break;
                case model::Document::ContentColumn:
                    storedContentChanged();
                    break;
                default:
                    break;
                }
            });
    }
    updateTitle();
}

void DocumentDetailView::setDocumentId(const QUuid &documentId)
{
    const QUuid oldId = m_documentId;
    if (oldId == documentId)
        return;
    m_documentId = documentId;
    m_takesKeyboard = false;
    dropHeldKeys();
    bindDocument();
    if (m_appeared && !m_disappeared) {
        handleDocumentChange(oldId, documentId);
        installKeyMonitor();
    }
    render();
}

void DocumentDetailView::handleDocumentChange(const QUuid &oldId, const QUuid &newId)
{
    if (oldId == newId)
        return;
    if (m_environment.autosaveManager && m_currentDocumentId)
        stopEditingAfterHandOver(*m_currentDocumentId);
    m_host->setEditorState(EditorState());
    m_host->setWordCount(m_document ? m_document->wordCount() : 0);
    m_currentDocumentId = newId;
    if (m_environment.autosaveManager && m_document)
        m_environment.autosaveManager->startEditing(m_document);
}

void DocumentDetailView::reloadDocument(const QUuid &documentId)
{
    // Only the screen that edits the document: the page is loaded with the new content first, then
    // autosave counts the page's changes again.
    if (!m_appeared || m_disappeared || m_currentDocumentId != documentId)
        return;
    m_host->reloadDocument();
    m_host->setWordCount(m_document ? m_document->wordCount() : 0);
    m_environment.autosaveManager->restartEditing(documentId);
}

DocumentDetailView *DocumentDetailView::editableWithFocus()
{
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<DocumentDetailView *>(widget))
            return view->webView() && view->canEdit() ? view : nullptr;
    }
    return nullptr;
}

bool DocumentDetailView::canEdit() const
{
    model::AuthManagerInterface *auth = m_environment.authManager;
    model::ModelContext *context =
        m_environment.documentManager ? m_environment.documentManager->modelContext() : nullptr;
    return canEditDocument(m_document, auth ? auth->currentUserId() : std::nullopt, context);
}

QString DocumentDetailView::title() const
{
    return m_document ? m_document->displayTitle() : QStringLiteral("Untitled");
}

QString DocumentDetailView::subtitle() const
{
    return m_document ? m_document->relativeDateText() : QString();
}

QString DocumentDetailView::titleText() const
{
    const QString sub = subtitle();
    return sub.isEmpty() ? title() : title() + QStringLiteral(" — ") + sub;
}

void DocumentDetailView::updateTitle()
{
    setWindowTitle(title());
    const QString text = titleText();
    if (text == m_lastTitleText)
        return;
    m_lastTitleText = text;
    emit titleChanged();
}

EditorWebPage *DocumentDetailView::webView() const
{
    return m_host->webView();
}

const EditorState &DocumentDetailView::editorState() const
{
    return m_host->editorState();
}

int DocumentDetailView::wordCount() const
{
    return m_host->wordCount();
}

bool DocumentDetailView::isEditorReady() const
{
    return m_host->isEditorReady();
}

bool DocumentDetailView::spellCheckEnabled() const
{
    return storedSpellCheckEnabled();
}

QString DocumentDetailView::spellCheckLanguage() const
{
    return storedSpellCheckLanguage();
}

QString DocumentDetailView::themeCSS() const
{
    // Without a theme the page keeps its own look.
    return m_environment.themeManager ? m_environment.themeManager->generateEditorCSS(m_colorScheme) : QString();
}

void DocumentDetailView::render()
{
    // Saves that flush autosave while the screen goes away re-render nothing.
    if (m_disappeared)
        return;
    EditorHostView::Inputs inputs;
    inputs.documentId = m_documentId;
    inputs.document = m_document;
    inputs.themeCSS = themeCSS();
    inputs.colorScheme = m_colorScheme;
    inputs.canEdit = canEdit();
    inputs.onShowImagePicker = [] { core::Log::write(QStringLiteral("Show image picker")); };
    inputs.onShowLinkDialog = [] { core::Log::write(QStringLiteral("Show link dialog")); };
    inputs.onShowColorPicker = [] { core::Log::write(QStringLiteral("Show color picker")); };
    m_host->render(inputs);
    m_shareButton->raise();
    m_moreButton->raise();
}

void DocumentDetailView::moveToTrash()
{
    model::Document *document = m_document;
    if (!document || document->isTrashed() || !m_environment.documentManager)
        return;
    const QUuid id = document->id();
    m_environment.documentManager->moveToTrash(document);
    emit movedToTrash(id);
}

void DocumentDetailView::applyThemeCSS()
{
    EditorWebPage *page = webView();
    if (!page || !isEditorReady() || !m_environment.themeManager)
        return;
    PageFunctions::call(page, PageFunctions::setThemeCSS(themeCSS()), [](const PageCallResult &result) {
        if (!result.ok())
            core::Log::write(QStringLiteral("⚠️ Error applying theme CSS: ") + errorText(result));
    });
}

void DocumentDetailView::onAppear()
{
    m_appeared = true;
    installKeyMonitor();
    m_currentDocumentId = m_documentId;
    if (m_environment.autosaveManager && m_document)
        m_environment.autosaveManager->startEditing(m_document);
}

void DocumentDetailView::onDisappear()
{
    if (m_disappeared)
        return;
    m_disappeared = true;
    removeKeyMonitor();
    dropHeldKeys();
    QPointer<lifecycle::AutosaveManager> autosave(m_environment.autosaveManager);
    const std::optional<QUuid> editing = m_appeared && autosave ? m_currentDocumentId : std::nullopt;
    // The host goes with the screen: what the page posts from here on goes to autosave directly.
    EditorWebPage::MessageHandler relay;
    if (webengine::TiptapCollabWebView *bridge = m_host->bridge()) {
        relay = bridge->coordinator()->contentRelay(
            [autosave](const QUuid &documentId, const QString &text, const QString &,
                       const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
                       bool localEdit, const std::optional<PostedBlocks::Layout> &layout) {
                if (!autosave)
                    return;
                const PostedWords posted = postedWords(text, layout);
                autosave->contentDidChange(documentId, json, text, posted.wordCount, yjsState, localEdit,
                                           posted.blocks);
            });
    }
    // What the page posted and the host has not passed on yet is passed on as it is taken out.
    std::unique_ptr<EditorWebPage> page = m_host->takeWebView();
    const auto stop = [autosave, editing](bool) {
        if (autosave && editing)
            autosave->stopEditing(*editing);
    };
    if (!page) {
        stop(true);
        return;
    }
    // The document is edited until the page has handed over the change it holds, wherever it goes.
    // Asked before the cache takes it: the cache may let it go at once (access ended), which ends the
    // hand-over unanswered.
    EditorWebPage *handing = page.get();
    if (webengine::EditorWebViewCache *cache = m_environment.editorWebViewCache) {
        handing->handOver(stop, relay);
        model::AuthManagerInterface *auth = m_environment.authManager;
        cache->park(std::move(page), m_documentId, auth ? auth->currentUserId() : std::nullopt);
        return;
    }
    // Without a cache the page is let go once it has handed over.
    page.release();
    handing->handOver(
        [stop, handing = QPointer<EditorWebPage>(handing)](bool answered) {
            stop(answered);
            if (handing)
                handing->deleteLater();
        },
        relay);
}

void DocumentDetailView::stopEditingAfterHandOver(const QUuid &documentId)
{
    QPointer<lifecycle::AutosaveManager> autosave(m_environment.autosaveManager);
    const auto stop = [autosave, documentId](bool) {
        if (autosave)
            autosave->stopEditing(documentId);
    };
    // Sent before the page opens the next document, so the page posts the old one's change first.
    if (EditorWebPage *page = webView())
        page->handOver(stop);
    else
        stop(true);
}

void DocumentDetailView::installKeyMonitor()
{
    removeKeyMonitor();
    m_keyMonitor = std::make_unique<EditorKeyMonitor>(this, m_documentId);
}

void DocumentDetailView::removeKeyMonitor()
{
    m_keyMonitor.reset();
}

void DocumentDetailView::runEditorScript(const QString &script)
{
    PageFunctions::call(webView(), script);
}

void DocumentDetailView::toggleSpellCheckPreference()
{
    core::Settings *settings = core::Settings::instance();
    settings->setValue(SpellCheckKeys::enabled, !storedSpellCheckEnabled(settings));
}

void DocumentDetailView::toggleHighlightColors()
{
    if (m_environment.commands)
        emit m_environment.commands->toggleHighlightColors();
}

void DocumentDetailView::editorDidBecomeReady()
{
    emit editorReady();
    EditorWebPage *page = webView();
    if (!page)
        return;
    if (SpellChecker *checker = m_environment.spellChecker)
        migrateCustomWords(checker, checker->customDictionary());
    if (spellCheckEnabled())
        PageFunctions::call(page, PageFunctions::enableSpellCheck(resolvedSpellCheckLanguage()));
    // A document without text yet was just made: it takes the keyboard at once.
    const model::Document *shown = document();
    if (m_takesKeyboard || (shown && shown->plainText().trimmed().isEmpty()))
        focusPage();
}

void DocumentDetailView::takeKeyboard()
{
    m_takesKeyboard = true;
    holdKeys();
    if (isEditorReady())
        focusPage();
}

void DocumentDetailView::focusPage()
{
    m_takesKeyboard = false;
    EditorWebPage *page = webView();
    if (!page || !canEdit()) {
        dropHeldKeys();
        return;
    }
    // Queued behind the switch to this document, so the caret lands in its text. The keyboard goes to
    // the page only once its editor has the caret: keys the page gets before that are dropped, so
    // the screen holds them until then. While the page hands over the document before, the switch
    // waits in the page for keys typed into that one; the caret is asked for once it has answered.
    QPointer<DocumentDetailView> self(this);
    QPointer<EditorWebPage> asked(page);
    const QUuid documentId = m_documentId;
    if (page->isHandingOver()) {
        page->afterHandOvers([self, asked, documentId] {
            if (self && asked && self->webView() == asked && self->m_documentId == documentId)
                self->focusPage();
        });
        return;
    }
    PageFunctions::call(page, PageFunctions::focusEditor(), [self, asked, documentId](const PageCallResult &result) {
        if (!self || !asked || self->webView() != asked || self->m_documentId != documentId)
            return;
        QWidget *widget = asked->widget();
        if (!widget || !result.ok() || !result.value.toBool()) {
            self->dropHeldKeys();
            return;
        }
        widget->setFocus(Qt::OtherFocusReason);
        self->replayHeldKeys(widget);
    });
}

void DocumentDetailView::holdKeys()
{
    if (!canEdit())
        return;
    // The screen takes the keyboard from the list, the sidebar or the page (still showing the
    // document before) at once; the page gets it, with what was typed, once it can take typing.
    m_holdsKeys = true;
    setFocus(Qt::OtherFocusReason);
}

void DocumentDetailView::dropHeldKeys()
{
    const bool held = std::exchange(m_holdsKeys, false);
    if (m_heldKeys.isEmpty()) {
        if (held)
            emit keysReleased();
        return;
    }
    int presses = 0;
    for (const std::shared_ptr<QKeyEvent> &key : std::as_const(m_heldKeys))
        presses += key->type() == QEvent::KeyPress ? 1 : 0;
    m_heldKeys.clear();
    core::Log::write(QStringLiteral("⌨️ ") + QString::number(presses) +
                     QStringLiteral(" keys typed before the editor of document ") + shortId(m_documentId) +
                     QStringLiteral(" took the keyboard were not handed to it"));
    emit keysReleased();
}

void DocumentDetailView::replayHeldKeys(QWidget *pageWidget)
{
    m_holdsKeys = false;
    const QList<std::shared_ptr<QKeyEvent>> held = std::exchange(m_heldKeys, {});
    // The widget that takes the page's keys; sent through the application, so the editor's shortcuts
    // see them as they would have.
    QWidget *target = pageWidget->focusProxy() ? pageWidget->focusProxy() : pageWidget;
    for (const std::shared_ptr<QKeyEvent> &key : held) {
        if (!target)
            break;
        QCoreApplication::sendEvent(target, key.get());
    }
    emit keysReleased();
}

bool DocumentDetailView::event(QEvent *event)
{
    // Held keys skip the focus chain's own use of them (Tab moving the focus).
    if (m_holdsKeys && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        m_heldKeys.append(std::shared_ptr<QKeyEvent>(static_cast<QKeyEvent *>(event->clone())));
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void DocumentDetailView::storedContentChanged()
{
    // Only a page that shows no edits yet (loading, or the saved copy) needs telling; a live page
    // wrote the content itself.
    m_host->storedContentChanged();
}

bool DocumentDetailView::pageTakesTaskChanges() const
{
    const webengine::TiptapCollabWebView *bridge = m_host->bridge();
    return webView() && bridge && isEditorReady() && !m_host->isShowingSavedCopy() && !m_host->hasLoadFailed() &&
           bridge->coordinator()->currentDocumentId() == m_documentId;
}

void DocumentDetailView::pageMissedTaskChange(const QUuid &taskId, bool withText)
{
    if (lifecycle::TaskReconciler *reconciler = m_environment.taskReconciler)
        reconciler->writeCardToStoredContent(taskId, withText);
}

void DocumentDetailView::spellCheckSettingChanged(const QString &key)
{
    if (key == SpellCheckKeys::enabled) {
        const bool enabled = spellCheckEnabled();
        if (enabled == m_lastSpellCheckEnabled)
            return;
        m_lastSpellCheckEnabled = enabled;
        EditorWebPage *page = webView();
        applySpellCheckSetting(enabled, isEditorReady() && page,
                               [page](const QString &script) { PageFunctions::call(page, script); });
    } else if (key == SpellCheckKeys::language) {
        const QString language = spellCheckLanguage();
        if (language == m_lastSpellCheckLanguage)
            return;
        m_lastSpellCheckLanguage = language;
        if (EditorWebPage *page = webView(); page && isEditorReady() && spellCheckEnabled())
            PageFunctions::call(page, PageFunctions::setSpellCheckLanguage(resolvedSpellCheckLanguage()));
    }
}

void DocumentDetailView::syncTaskToggle(const lifecycle::TaskToggleInfo &info)
{
    EditorWebPage *page = webView();
    if (info.documentID != m_documentId || !page)
        return;
    PageFunctions::call(page, PageFunctions::setTaskChecked(info.nodeIndex, info.isCompleted),
                        [](const PageCallResult &result) {
                            if (result.ok())
                                core::Log::write(QStringLiteral("✅ Synced task toggle to editor"));
                            else
                                core::Log::write(QStringLiteral("❌ Error syncing task toggle: ") + errorText(result));
                        });
}

void DocumentDetailView::syncTaskToggleById(const lifecycle::TaskToggleByIdInfo &info)
{
    EditorWebPage *page = webView();
    if (info.documentID != m_documentId || !page)
        return;
    const QString taskId = core::uuidText(info.taskId);
    QPointer<DocumentDetailView> self(this);
    PageFunctions::call(page, PageFunctions::setTaskCheckedById(info.taskId, info.isCompleted),
                        [self, taskId, id = info.taskId](const PageCallResult &result) {
                            if (result.ok())
                                core::Log::write(QStringLiteral("✅ Synced task toggle by ID to editor: ") + taskId);
                            else
                                core::Log::write(QStringLiteral("❌ Error syncing task toggle by ID: ")
                                                 + errorText(result));
                            // A page that did not write it (loading, the saved copy, no such card):
                            // the stored content takes it.
                            if (self && !(result.ok() && result.value.toBool()))
                                self->pageMissedTaskChange(id, false);
                        });
}

void DocumentDetailView::syncTaskTextById(const lifecycle::TaskTextByIdInfo &info, bool *applied)
{
    // One page writes it: pages that share the document's room would each insert the new text.
    EditorWebPage *page = webView();
    if (info.documentID != m_documentId || !page || !pageTakesTaskChanges() || !applied || *applied)
        return;
    *applied = true;
    const QString taskId = core::uuidText(info.taskId);
    QPointer<lifecycle::TaskReconciler> reconciler(m_environment.taskReconciler);
    PageFunctions::call(page,
                        PageFunctions::setTaskTextById(info.taskId, info.title, info.description, info.baseTitle,
                                                       info.baseDescription),
                        [taskId, reconciler, id = info.taskId](const PageCallResult &result) {
                            if (!result.ok())
                                core::Log::write(QStringLiteral("❌ Error syncing task text: ") + errorText(result));
                            if (!reconciler)
                                return;
                            // The page stopped posting its changes meanwhile (or has no such card):
                            // the stored content takes the texts.
                            if (!result.ok() || !result.value.toBool()) {
                                reconciler->writeCardToStoredContent(id, true);
                                return;
                            }
                            core::Log::write(QStringLiteral("✅ Synced task text to editor: ") + taskId);
                            // The page posted its content with the texts before it answered; that
                            // content reaches autosave on the next turn, and the card leads after it.
                            QMetaObject::invokeMethod(
                                reconciler, [reconciler, id] { reconciler->editorShowedText(id); },
                                Qt::QueuedConnection);
                        });
}

void DocumentDetailView::insertPromptSnippet()
{
    // The menu command carries no document: it goes to the editor with the keyboard focus.
    EditorWebPage *page = webView();
    if (!page || !hasFocusInside() || !canEdit())
        return;
    PageFunctions::call(page, PageFunctions::insertPromptSnippet());
}

bool DocumentDetailView::hasFocusInside() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

core::ColorScheme DocumentDetailView::schemeFromPalette() const
{
    return palette().color(QPalette::Window).lightness() < 128 ? core::ColorScheme::Dark : core::ColorScheme::Light;
}

void DocumentDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !m_appeared)
        onAppear();
}

void DocumentDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    const core::ColorScheme scheme = schemeFromPalette();
    if (scheme == m_colorScheme)
        return;
    m_colorScheme = scheme;
    render();
    applyThemeCSS();
    update();
}

void DocumentDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutMenuButtons();
}

void DocumentDetailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const theme::ThemeManager *manager = m_environment.themeManager;
    painter.fillRect(rect(), manager ? manager->tokens().colors.editorBackground.resolve(
                                           m_colorScheme, manager->accentColor(m_colorScheme))
                                     : palette().color(QPalette::Base));
}

void DocumentDetailView::layoutMenuButtons()
{
    // The window toolbar's trailing items, floating over the editor's top-right corner.
    const int size = 32;
    const int top = 8;
    m_moreButton->setGeometry(width() - 12 - size, top, size, size);
    m_shareButton->setGeometry(width() - 12 - 2 * size - 4, top, size, size);
    m_shareButton->raise();
    m_moreButton->raise();
    // The host spans the whole screen: its toolbar keeps out from under the two buttons.
    m_host->setTrailingInset(width() - m_shareButton->x());
}

} // namespace tolvu::editor::ui
