/*
 * Hosts the web page that edits one document, and covers or surrounds it with a text placeholder,
 * a failure message, a toolbar and badges. render() creates the page on its first call and
 * afterwards only passes on a fresh description, whose callbacks bring the page's reports back
 * here. A ready report uncovers the page after a short delay, while a timeout shows the failure
 * message instead. If the room does not connect in time, the page is asked to show the saved copy,
 * and m_connected and m_showsSavedCopy then decide which overlay is visible. Text changes go on to
 * autosave, and trash changes to the document manager.
 */
#include "editorhostview.h"

#include <editor/collabserverapi.h>
#include <editor/editorwebpage.h>
#include <editor/pagefunctions.h>
#include <editor/spellchecker.h>
#include <editor/ui/editortoolbar.h>
#include <editor/webengine/editorwebviewcache.h>
#include <editor/webengine/tiptapcollabwebview.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/text.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <theme/thememanager.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/symbolicon.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tolvu::editor::ui {

int countWords(const QString &text)
{
    return core::countWords(text);
}

// A layout from the page already carries its word count, so the text is not scanned again. Without
// one the words are counted here and no blocks are passed on.
PostedWords postedWords(const QString &text, const std::optional<PostedBlocks::Layout> &layout)
{
    if (!layout)
        return {countWords(text), std::nullopt};
    return {layout->wordCount, lifecycle::ContentBlocks{layout->head, layout->tail, layout->blocks}};
}

namespace {

constexpr QSize kLoadingBarSize(200, 2);

void paintLoadingBar(QPainter &painter, const QRect &rect)
{
    // QRect::right() is left + width - 1, so one is added to span the full width: a bar from 0
    // that is 200 wide has right() 199, and the gradient runs from 0 to 200 with its peak at 100.
    QLinearGradient gradient(rect.left(), 0, rect.right() + 1, 0);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.03f));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect, gradient);
}

// The loading bar: 200 × 2, a faint white gradient swept sideways by its parent.
class LoadingBar final : public QWidget
{
public:
    explicit LoadingBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadingBar"));
        setFixedSize(kLoadingBarSize);
        // Clicks pass through to whatever lies under the moving bar.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintLoadingBar(painter, rect());
    }
};

// Whether the bar changes any pixel of the background it is drawn on (on white it changes none).
bool loadingBarShowsOn(const QColor &background)
{
    // Draws the bar on a copy of a plain image and compares the two, using the same paint routine
    // as the widget so that the answer follows any change to the gradient.
    QImage plain(kLoadingBarSize, QImage::Format_ARGB32_Premultiplied);
    plain.fill(background);
    QImage withBar = plain;
    QPainter painter(&withBar);
    paintLoadingBar(painter, withBar.rect());
    // The painter must be finished before the image it draws on is compared.
    painter.end();
    return withBar != plain;
}

// The badges' body: a capsule filling the widget, with a hairline edge.
void paintCapsule(QWidget *widget, const QColor &fill, const QColor &edge)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one pixel edge is centred on its path, so the box is drawn in by half a pixel on each
    // side; otherwise the outer half of the line would fall outside the widget. A widget 28 high
    // gives a box of 27 and a corner radius of 13.5.
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setPen(edge);
    painter.drawPath(capsule);
}

QColor schemeColor(const QColor &light, const QColor &dark, core::ColorScheme scheme)
{
    return scheme == core::ColorScheme::Dark ? dark : light;
}

} // namespace

// ---- EditorSkeletonView ----

EditorSkeletonView::EditorSkeletonView(theme::ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent), m_themeManager(themeManager), m_scroll(new QScrollArea(this)), m_column(new QWidget),
      m_text(new QLabel), m_bar(new LoadingBar(this)), m_sweep(new QVariantAnimation(this))
{
    // The children created without a parent get one as they are put into the layouts and the
    // scroll area, which then own them.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Transparent all the way down, so the background filled in by paintEvent shows behind the
    // text.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    // With stretch 100 against 1 and 1 the column takes nearly the whole width until it reaches
    // the maximum set in restyle(). What is left then goes equally to both sides: 1020 wide with a
    // maximum of 700 leaves 160 on each side.
    centre->addWidget(m_column, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(0);
    column->addWidget(m_text);
    // Leaves at least 100 below the text, and the stretch after it keeps a short text at the top.
    column->addSpacing(100);
    column->addStretch(1);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    // Set only after the page has its layout, because QScrollArea does not show a widget whose
    // layout is added later.
    m_scroll->setWidget(page);

    // 400 left of centre to 400 right of centre every 1.5 s, jumping back at each repeat.
    m_sweep->setStartValue(-400.0);
    m_sweep->setEndValue(400.0);
    m_sweep->setDuration(1500);
    m_sweep->setEasingCurve(QEasingCurve::InOutQuad);
    // Repeats without end, so it runs until hideEvent stops it.
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &offset) {
        // A bar that shows nothing on this background is left where it is: each move repaints the
        // window, which with a web page in it is composed again as a whole, frame after frame.
        if (m_barShows)
            m_bar->move(width() / 2 - m_bar->width() / 2 + int(offset.toDouble()), 4);
    });
    // The first position of the sweep: 100 is half the bar's width and 400 the distance the sweep
    // starts left of centre. A bar that does not show on the background stays here.
    m_bar->move(width() / 2 - 100 - 400, 4);
    m_bar->raise();

    if (m_themeManager) {
        connect(m_themeManager, &theme::ThemeManager::editorSettingsVersionChanged, this, &EditorSkeletonView::restyle);
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &EditorSkeletonView::restyle);
    }
    // Needed before the first show, since this is where m_barShows and the text for an empty
    // document are set.
    restyle();
}

// Cuts at a line break if one lies in the second half of the allowed length, else at a space
// there, else in mid-word. With maxLength 10, "hello wide world" has a space at index 10 and
// becomes "hello wide…". The ellipsis is added on top, so the result can be one longer than
// maxLength, which must be at least 1.
QString skeletonExcerpt(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength;
    // The search runs backwards from index maxLength itself, so a break just behind the last
    // allowed character counts and costs no text.
    const qsizetype lineBreak = text.lastIndexOf(u'\n', maxLength);
    if (lineBreak > maxLength / 2) {
        cut = lineBreak;
    } else {
        // A cut in mid-word must not separate a surrogate pair: when the last kept unit is a high
        // surrogate it is dropped too.
        const qsizetype space = text.lastIndexOf(u' ', maxLength);
        if (space > maxLength / 2)
            cut = space;
        else if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return text.left(cut) + u'…';
}

void EditorSkeletonView::setContent(const QString &plainText, core::ColorScheme scheme)
{
    // Only an excerpt is kept, so the label does not have to lay out a long document in full.
    m_plainText = skeletonExcerpt(plainText);
    m_scheme = scheme;
    restyle();
}

QString EditorSkeletonView::shownText() const
{
    return m_plainText.isEmpty() ? emptyText : m_plainText;
}

void EditorSkeletonView::restyle()
{
    theme::ThemeManager *manager = m_themeManager;
    // Worked out before the early return below, because the sweep needs it with or without a
    // theme.
    m_barShows = loadingBarShowsOn(background());
    if (!manager) {
        // Without a theme: the shown text in the widget's own font and colours.
        m_text->setText(shownText().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
        update();
        return;
    }
    const double size = manager->editorFontSize();
    const double padding = manager->editorPadding();
    QFont font = this->font();
    font.setPointSizeF(size * 0.75); // points of the page's CSS pixels
    font.setWeight(QFont::Normal);
    m_text->setFont(font);

    QColor textColor;
    // An empty document shows emptyText in the placeholder colour, without the page's line height.
    if (m_plainText.isEmpty()) {
        m_text->setText(emptyText.toHtmlEscaped());
        textColor = palette().color(QPalette::PlaceholderText);
    } else {
        // Verbatim text at the page's line height.
        QString html = m_plainText.toHtmlEscaped();
        // Done after escaping, as the inserted tags would otherwise be escaped and shown as text.
        html.replace(u'\n', QStringLiteral("<br>"));
        // The text is filled in last, since a "%1" typed in the document would be taken as a place
        // marker by a later arg(). A line height of 1.5 gives 150%.
        m_text->setText(QStringLiteral("<div style=\"line-height: %1%;\">%2</div>")
                            .arg(int(manager->editorLineHeight() * 100))
                            .arg(html));
        textColor = manager->tokens().colors.textPrimary.resolve(m_scheme, manager->accentColor(m_scheme));
        // Scales the colour's own opacity instead of replacing it: 1.0 becomes 0.6, and 0.8
        // becomes 0.48.
        textColor.setAlphaF(textColor.alphaF() * 0.6f);
    }
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, textColor);
    m_text->setPalette(textPalette);

    // This maximum is what makes the side stretches centre the column on a wide window.
    m_column->setMaximumWidth(int(manager->editorContentWidth()));
    // The top margin is 52 more than the others: a padding of 24 gives 76 above and 24 on the
    // other sides.
    m_column->layout()->setContentsMargins(int(padding), int(padding + 52), int(padding), int(padding));
    update();
}

QColor EditorSkeletonView::background() const
{
    const theme::ThemeManager *manager = m_themeManager;
    return manager ? schemeColor(manager->editorBackgroundColorLight(), manager->editorBackgroundColorDark(), m_scheme)
                   : palette().color(QPalette::Base);
}

void EditorSkeletonView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

void EditorSkeletonView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With motion reduced the bar stands still in the middle.
    if (theme::ui::reducesMotion()) {
        m_bar->move(width() / 2 - m_bar->width() / 2, 4);
        return;
    }
    // Reached only when motion is not reduced, so m_isAnimating stays false while the bar stands
    // still.
    m_isAnimating = true;
    m_sweep->start();
}

void EditorSkeletonView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The animation does not follow the widget's visibility by itself and would keep ticking while
    // hidden.
    m_sweep->stop();
    m_isAnimating = false;
}

// ---- ViewOnlyBadge ----

ViewOnlyBadge::ViewOnlyBadge(QWidget *parent) : QWidget(parent)
{
    // The icon and label take their colours from the palette once, here, while paintEvent reads
    // the capsule's colours at each paint.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    auto *eye = new QLabel(this);
    eye->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("eye"), QSize(13, 13), palette().color(QPalette::PlaceholderText),
                                                 devicePixelRatioF()));
    auto *label = new QLabel(text, this);
    label->setFont(font);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    label->setPalette(labelPalette);
    row->addWidget(eye);
    row->addWidget(label);
    // The corners outside the capsule are left unpainted and let what is behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void ViewOnlyBadge::paintEvent(QPaintEvent *)
{
    QColor glass = palette().color(QPalette::Window);
    glass.setAlphaF(0.85f);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12f);
    paintCapsule(this, glass, edge);
}

// ---- ConnectionStatusBadge ----

ConnectionStatusBadge::ConnectionStatusBadge(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(savedCopyText, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const QColor tone = palette().color(QPalette::WindowText);
    auto *symbol = new QLabel(this);
    // The symbol's amber is the same value that paintEvent uses for the edge, so the two have to
    // be changed together.
    symbol->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    QSize(13, 13), QColor(0xE5, 0x8A, 0x00),
                                                    devicePixelRatioF()));
    m_label->setFont(font);
    // Keeps the label from guessing at rich text, so the message appears exactly as written.
    m_label->setTextFormat(Qt::PlainText);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, tone);
    m_label->setPalette(labelPalette);
    row->addWidget(symbol);
    row->addWidget(m_label);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString ConnectionStatusBadge::text() const
{
    return m_label->text();
}

void ConnectionStatusBadge::paintEvent(QPaintEvent *)
{
    QColor glass = palette().color(QPalette::Window);
    // More opaque than the view-only badge, 0.92 against 0.85, so less shows through behind the
    // warning.
    glass.setAlphaF(0.92f);
    QColor edge(0xE5, 0x8A, 0x00);
    edge.setAlphaF(0.45f);
    paintCapsule(this, glass, edge);
}

// ---- EditorHostView ----

EditorHostView::EditorHostView(EditorEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment)), m_readyDelay(this), m_readyTimeout(this),
      m_savedCopyDelay(this)
{
    // The overlay widgets exist from the start and the page only from the first render(), so code
    // that touches the page has to check m_bridge or m_webView.
    m_skeleton = new EditorSkeletonView(m_environment.themeManager, this);
    m_failure = new QLabel(loadFailedText, this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->hide();
    m_badge = new ViewOnlyBadge(this);
    m_badge->hide();
    m_statusBadge = new ConnectionStatusBadge(this);
    m_statusBadge->hide();
    m_toolbar = new EditorToolbar(m_environment.toolbarConfiguration, m_environment.themeManager, m_editorState,
                                  m_environment.commands, this);
    // Both lambdas read m_webView when they are called, so the toolbar follows a replaced or
    // removed page without being set up again.
    m_toolbar->setScriptRunner([this](const QString &script) { PageFunctions::call(m_webView, script); },
                               [this] { return m_webView != nullptr; });
    m_toolbar->hide();
    // The palette's room: the toolbar grows, or folds groups, as it comes and goes.
    connect(m_toolbar, &EditorToolbar::sizeHintChanged, this, &EditorHostView::layoutOverlay);
    // The callback is looked up in m_inputs when the signal arrives, so a later render() can
    // replace it without reconnecting. An unset one makes the button do nothing; the two
    // connections below work the same way.
    connect(m_toolbar, &EditorToolbar::showImagePickerRequested, this, [this] {
        if (m_inputs.onShowImagePicker)
            m_inputs.onShowImagePicker();
    });
    connect(m_toolbar, &EditorToolbar::showLinkDialogRequested, this, [this] {
        if (m_inputs.onShowLinkDialog)
            m_inputs.onShowLinkDialog();
    });
    connect(m_toolbar, &EditorToolbar::showColorPickerRequested, this, [this] {
        if (m_inputs.onShowColorPicker)
            m_inputs.onShowColorPicker();
    });
}

EditorHostView::~EditorHostView() = default;

// A snapshot of the inputs and the document as they are now; it has to be made again and handed to
// the bridge after either changes. The callbacks capture this view, so they may be called only
// while it exists.
webengine::TiptapCollabDescription EditorHostView::makeDescription()
{
    webengine::TiptapCollabDescription d;
    model::Document *document = m_inputs.document;
    d.documentId = m_inputs.documentId;
    model::AuthManagerInterface *auth = m_environment.authManager;
    // Without an auth manager or a user id the display name is not asked for at all, and the
    // fallback name below applies.
    d.userId = auth ? auth->currentUserId() : std::nullopt;
    // An empty display name is sent as it is; only a missing one becomes "Anonymous".
    std::optional<QString> name = d.userId && auth ? auth->currentUserDisplayName() : std::nullopt;
    d.userName = name.value_or(QStringLiteral("Anonymous"));
    d.userColor = userColor;
    d.themeCSS = m_inputs.themeCSS;
    d.canEdit = m_inputs.canEdit;
    d.webViewCache = m_environment.editorWebViewCache;
    // A missing document gives neither content nor state, which differs from a document whose
    // content is empty.
    d.content = document ? document->content() : std::nullopt;
    d.yjsState = document ? document->yjsState() : std::nullopt;
    d.spellingService = m_environment.spellChecker;
    d.localRoomRelay = m_environment.localRoomRelay;
    d.serverRoomResets = m_environment.serverRoomResets;
    d.endedAccess = m_environment.endedAccess;
    d.roomToken = m_environment.roomToken;

    d.onReady = [this] { handleReady(); };
    // The unnamed third argument is not used; the rest goes on unchanged.
    d.onContentChange = [this](const QUuid &documentId, const QString &text, const QString &,
                               const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
                               bool localEdit, const std::optional<PostedBlocks::Layout> &layout) {
        handleContentChange(documentId, text, json, yjsState, localEdit, layout);
    };
    // The queued lambda holds its own copy of meta, as the reference ends with this call, and Qt
    // drops it if this view is destroyed before its turn comes.
    d.onMetaChange = [this](const DocumentMeta &meta) {
        // Applied on a later turn, as the page's other reports are.
        QMetaObject::invokeMethod(this, [this, meta] { applyMetaChange(meta); }, Qt::QueuedConnection);
    };
    d.onConnectionChange = [this](ConnectionStatus status) { handleConnectionChange(status); };
    d.onSelectionChange = [this](const EditorState &state) { setEditorState(state); };
    // A page reported a second time is ignored, so webViewChanged is emitted only when the pointer
    // really changes.
    d.webViewRef = [this](EditorWebPage *page) {
        if (m_webView == page)
            return;
        m_webView = page;
        emit webViewChanged();
    };
    return d;
}

void EditorHostView::render(const Inputs &inputs)
{
    // Has to be compared before m_inputs is overwritten on the next line.
    const bool documentChanged = m_inputs.documentId != inputs.documentId;
    m_inputs = inputs;
    if (!m_bridge) {
        m_bridge = new webengine::TiptapCollabWebView(makeDescription(), this, m_environment.pageSource);
        // The page is created after the overlay widgets and would otherwise lie on top of them. A
        // child added to a parent that is already visible also stays hidden until show() is
        // called.
        m_bridge->lower();
        m_bridge->show();
        // Started once, with the page, so later renders do not extend the time it has to report
        // ready.
        m_readyTimeout.start(readyTimeoutMs, [this] { showLoadFailed(); });
        watchConnection();
    } else {
        m_bridge->updateDescription(makeDescription());
        // Only a new document restarts the wait for the room; a render for a theme or permission
        // change must not push the saved copy further away.
        if (documentChanged)
            watchConnection();
    }
    // Once the page is ready the placeholder is out of use, so its text is not laid out again on
    // each render.
    if (documentChanged || !m_isEditorReady)
        m_skeleton->setContent(m_inputs.document ? m_inputs.document->plainText() : QString(), m_inputs.colorScheme);
    updateOverlay();
    layoutOverlay();
    update();
}

void EditorHostView::reloadDocument()
{
    if (!m_bridge)
        return;
    // The description carries the new content; a page still loading opens it as it is.
    m_bridge->updateDescription(makeDescription());
    // Comes after the description is updated, so the reload finds the new content.
    m_bridge->coordinator()->reloadDocument();
    if (!m_isEditorReady)
        m_skeleton->setContent(m_inputs.document ? m_inputs.document->plainText() : QString(), m_inputs.colorScheme);
}

void EditorHostView::storedContentChanged()
{
    // Recorded even when the method returns below, because showSavedCopy() may run later and then
    // has to send the newer content.
    m_storedContentChanged = true;
    // A ready page that does not show the saved copy is left alone. The new content is passed on
    // only while the page is loading or when the saved copy is what the reader sees.
    if (!m_bridge || (m_isEditorReady && !m_showsSavedCopy))
        return;
    m_bridge->updateDescription(makeDescription());
    if (m_showsSavedCopy)
        showSavedCopy();
}

// The caller becomes the owner of the page. m_webView is cleared so that the toolbar stops
// offering scripts to it, and listeners are told only if it was still set.
std::unique_ptr<EditorWebPage> EditorHostView::takeWebView()
{
    if (!m_bridge)
        return nullptr;
    std::unique_ptr<EditorWebPage> page = m_bridge->takeWebView();
    if (m_webView) {
        m_webView = nullptr;
        emit webViewChanged();
    }
    return page;
}

void EditorHostView::setEditorState(const EditorState &state)
{
    m_editorState = state;
    m_toolbar->setEditorState(state);
    emit editorStateChanged();
}

void EditorHostView::setWordCount(int count)
{
    // Text posts come often, so listeners hear only of a count that differs.
    if (m_wordCount == count)
        return;
    m_wordCount = count;
    emit wordCountChanged();
}

bool EditorHostView::isSkeletonShown() const
{
    // Turns false as soon as the editor is ready, although the placeholder may still be fading out
    // on the screen.
    return !m_isEditorReady && !m_loadFailed;
}

bool EditorHostView::isToolbarShown() const
{
    // The same condition decides the toolbar's visibility in updateOverlay(), so the two must be
    // kept alike, as must the one for the view-only badge below.
    return m_inputs.canEdit && !m_showsSavedCopy;
}

bool EditorHostView::isViewOnlyBadgeShown() const
{
    return !m_inputs.canEdit && !m_showsSavedCopy;
}

// Starts the wait for the room afresh, forgetting what was known of the previous document.
void EditorHostView::watchConnection()
{
    m_connected = false;
    m_storedContentChanged = false;
    if (m_showsSavedCopy) {
        m_showsSavedCopy = false;
        updateOverlay();
    }
    // A delay left from the previous document has to end even when no new one is started, which is
    // the case when no server host is set.
    m_savedCopyDelay.stop();
    if (CollabServerAPI::hasHost())
        m_savedCopyDelay.start(savedCopyDelayMs, [this] { showSavedCopy(); });
}

void EditorHostView::showSavedCopy()
{
    // The timer or storedContentChanged() can lead here after the room has answered; the live
    // editor then stays.
    if (m_connected || !m_bridge)
        return;
    const QUuid documentId = m_inputs.documentId;
    // The page has not opened the document yet: asked again a little later.
    if (m_bridge->coordinator()->currentDocumentId() != documentId) {
        // Uses the same timer again, so a connection or a change of document ends these retries
        // just as it ends the first wait.
        m_savedCopyDelay.start(readyDelayMs, [this] { showSavedCopy(); });
        return;
    }
    // The page answers later, when this view may already be gone.
    QPointer<EditorHostView> self(this);
    // The page opened the document with its stored content; only a change since goes again.
    model::Document *document = m_inputs.document;
    const std::optional<QByteArray> stored =
        m_storedContentChanged && document ? document->content() : std::optional<QByteArray>();
    // The state changes only once the page confirms it, so the badge does not appear over a live
    // editor. An answer for a document that has been left, or one that comes after the room
    // connected, is dropped.
    PageFunctions::call(m_webView, PageFunctions::showSavedCopy(documentId, stored),
                        [self, documentId](const PageCallResult &result) {
                            // False: the room answered meanwhile (or the page shows another document).
                            if (!self || !result.value.toBool() || self->m_connected ||
                                self->m_inputs.documentId != documentId)
                                return;
                            // Changed content sends the copy again while it is already shown; the
                            // log gets one line for the switch, not one for each repeat.
                            if (!self->m_showsSavedCopy)
                                core::Log::write(QStringLiteral("⚠️ ") + ConnectionStatusBadge::savedCopyText);
                            self->m_showsSavedCopy = true;
                            self->updateOverlay();
                            self->layoutOverlay();
                        });
}

void EditorHostView::handleConnectionChange(ConnectionStatus status)
{
    // Other states change nothing: after a first connection, a later loss does not bring the saved
    // copy back, and m_connected stays true until watchConnection() runs again.
    if (status != ConnectionStatus::Connected)
        return;
    m_connected = true;
    m_savedCopyDelay.stop();
    if (!m_showsSavedCopy)
        return;
    // The page has left the saved copy for the room's editor.
    m_showsSavedCopy = false;
    updateOverlay();
}

void EditorHostView::handleReady()
{
    core::Log::write(QStringLiteral("📝 TipTap collaborative editor ready!"));
    m_readyTimeout.stop();
    // The page is ready for the edit right now; the next description carries it.
    if (m_bridge)
        m_bridge->updateDescription(makeDescription());
    // A repeated ready report only refreshes the description above and does not run the fade
    // again.
    if (m_isEditorReady)
        return;
    // The placeholder stays for a moment longer after the report before the page is uncovered.
    m_readyDelay.start(readyDelayMs, [this] { setEditorReady(); });
}

void EditorHostView::setEditorReady()
{
    if (m_isEditorReady)
        return;
    m_isEditorReady = true;
    m_failure->hide();
    // After a failure the placeholder is already hidden, so there is nothing to fade. This is also
    // how a page that reports ready late still replaces the failure message.
    if (m_loadFailed || theme::ui::reducesMotion()) {
        m_loadFailed = false;
        m_skeleton->hide();
    } else {
        // The placeholder fades out over the page.
        auto *fade = new QGraphicsOpacityEffect(m_skeleton);
        // The widget takes ownership of the effect, so it is not deleted separately.
        m_skeleton->setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", m_skeleton);
        animation->setDuration(200);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        // The effect is removed once the fade ends, as it would leave the placeholder invisible at
        // opacity 0 if it were shown again. Hiding comes first, or it would flash up at full
        // strength.
        connect(animation, &QPropertyAnimation::finished, m_skeleton, [skeleton = m_skeleton] {
            skeleton->hide();
            skeleton->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Emitted when the fade begins, not when it ends.
    emit editorBecameReady();
}

void EditorHostView::showLoadFailed()
{
    // Guards against a timeout that arrives after the editor is ready.
    if (m_isEditorReady)
        return;
    m_loadFailed = true;
    core::Log::write(QStringLiteral("⚠️ Editor page did not report ready"));
    m_skeleton->hide();
    m_failure->show();
    m_failure->raise();
}

void EditorHostView::handleContentChange(const QUuid &documentId, const QString &text,
                                         const std::optional<QByteArray> &json,
                                         const std::optional<QByteArray> &yjsState, bool localEdit,
                                         const std::optional<PostedBlocks::Layout> &layout)
{
    const PostedWords posted = postedWords(text, layout);
    // A post may still arrive for a document that was just left. It must not change the count on
    // show, but it goes to autosave below under its own id so that its text is kept.
    if (documentId == m_inputs.documentId)
        setWordCount(posted.wordCount);
    if (m_environment.autosaveManager)
        m_environment.autosaveManager->contentDidChange(documentId, json, text, posted.wordCount, yjsState, localEdit,
                                                        posted.blocks);
}

void EditorHostView::applyMetaChange(const DocumentMeta &meta)
{
    model::Document *document = m_inputs.document;
    if (!document)
        return;
    // A trashing done here wins over a room that still says the document is not deleted.
    if (document->isTrashed() && !meta.isDeleted) {
        core::Log::write(QStringLiteral("⚠️ Ignoring Yjs restore for locally-trashed document: ")
                         + document->displayTitle());
        return;
    }
    // After this check one case remains: the room says deleted and the document is not yet in the
    // trash. The code below therefore only ever trashes and never restores.
    if (meta.isDeleted == document->isTrashed())
        return;
    // Trashed as the document manager trashes: stored, announced, and the lists told.
    if (lifecycle::DocumentManager *manager = m_environment.documentManager; manager && manager->modelContext()) {
        manager->moveToTrash(document);
        // A move whose save failed was put back: nothing to date.
        if (document->isTrashed() && meta.deletedAt && document->trashedAt() != meta.deletedAt) {
            // The room's deletion date replaces the local one, and this needs a second save
            // because it happens after the move.
            document->setTrashedAt(meta.deletedAt);
            (void)manager->saveDocument(document, lifecycle::SaveOption::Notify);
        }
        return;
    }
    // Without a manager or model context only the object in memory is changed, dated with the
    // current time if the room gave no date.
    document->setIsTrashed(true);
    document->setTrashedAt(meta.deletedAt ? meta.deletedAt : std::optional<QDateTime>(core::Clock::currentTime()));
}

void EditorHostView::updateOverlay()
{
    // Exactly one of the three is visible: the status badge whenever the saved copy is shown,
    // otherwise the toolbar or the view-only badge according to the edit right.
    const bool canEdit = m_inputs.canEdit;
    m_toolbar->setVisible(canEdit && !m_showsSavedCopy);
    m_badge->setVisible(!canEdit && !m_showsSavedCopy);
    m_statusBadge->setVisible(m_showsSavedCopy);
}

void EditorHostView::layoutOverlay()
{
    // The toolbar (or badge) has a strip of its own above the page: widgets drawn over a web view
    // do not show on every graphics stack, and the page keeps every click of its own area.
    const QRect area = rect();
    const QSize hint = m_toolbar->sizeHint();
    // The page starts below the taller of the two values, so a toolbar that grows pushes it down
    // instead of covering it.
    const int strip = qMax(hint.height(), toolbarStripHeight);
    const QRect page = area.adjusted(0, strip, 0, 0);
    // The page does not exist before the first render(), while a resize can already lead here.
    if (m_bridge)
        m_bridge->setGeometry(page);
    m_skeleton->setGeometry(page);
    m_failure->setGeometry(page.adjusted(32, 32, -32, -32));
    // Centred on the whole width while that keeps clear of the trailing buttons, else left of them.
    const int room = qMax(0, area.width() - m_trailingInset);
    // With a width of 1000 and an inset of 300 the room is 700: an item 300 wide is centred at
    // 350, while one 600 wide would be centred at 200 and is moved to 100 so that it ends at 700.
    // One wider than the room starts at 0.
    const auto left = [&area, room](int width) {
        return qMax(0, qMin((area.width() - width) / 2, room - width));
    };
    const int toolbarWidth = qMin(hint.width(), room);
    // Told the whole room rather than the width it gets now, so it knows how far it may grow.
    m_toolbar->setAvailableWidth(room);
    m_toolbar->setGeometry(left(toolbarWidth), 0, toolbarWidth, hint.height());
    m_toolbar->raise();
    // Hidden widgets are placed as well, so they are already in position when updateOverlay()
    // shows them.
    const QSize badge = m_badge->sizeHint();
    m_badge->setGeometry(left(badge.width()), 10, badge.width(), badge.height());
    m_badge->raise();
    const QSize status = m_statusBadge->sizeHint();
    // Centred on the whole width without regard to the trailing inset, and narrowed only when the
    // view itself is too small.
    const int statusWidth = qMin(status.width(), area.width());
    m_statusBadge->setGeometry((area.width() - statusWidth) / 2, 10, statusWidth, status.height());
    m_statusBadge->raise();
}

void EditorHostView::setTrailingInset(int inset)
{
    if (inset == m_trailingInset)
        return;
    m_trailingInset = inset;
    layoutOverlay();
}

void EditorHostView::paintEvent(QPaintEvent *)
{
    const theme::ThemeManager *manager = m_environment.themeManager;
    QPainter painter(this);
    // Fills the strip above the page too, in the same background colour that the placeholder uses.
    painter.fillRect(rect(), manager ? schemeColor(manager->editorBackgroundColorLight(),
                                                   manager->editorBackgroundColorDark(), m_inputs.colorScheme)
                                     : palette().color(QPalette::Base));
}

void EditorHostView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is placed by hand and not by a layout, so each resize has to place it again.
    layoutOverlay();
}

} // namespace tolvu::editor::ui
