/*
 * Implements the editor page on a QWebEnginePage, with a view to show it and a web channel to hear
 * from it. Messages travel from the page's script through ChannelObject to deliverScriptMessage,
 * while calls go the other way through runJavaScript, where guarded wraps the script and
 * readResult unpacks the answer if the caller wants one. Load states are passed on to the base
 * class. The view may sit in a host's widget tree, so it is held by a guarded pointer.
 */
#include "webengineeditorpage.h"

#include <QChildEvent>
#include <QJsonValue>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tolvu::editor::webengine {

namespace {

// The page's object on the channel; the page calls postMessage for every message it posts.
class ChannelObject final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChannelObject)

public:
    explicit ChannelObject(EditorWebPage *page) : QObject(page), m_page(page) {}

    Q_INVOKABLE void postMessage(const QJsonValue &body)
    {
        m_page->deliverScriptMessage(EditorWebPage::channelName, body);
    }

private:
    EditorWebPage *m_page;
};

// Runs the call text unchanged and reports what it raised, which runJavaScript alone does not tell.
QString guarded(const QString &script)
{
    // The script stands in parentheses and must be an expression: "1 + 1" answers { ok: true,
    // value: 2 }. The line breaks around it keep a trailing // comment from swallowing the closing
    // parenthesis.
    return QStringLiteral("(() => { try { return { ok: true, value: (\n") + script +
           QStringLiteral(
               "\n) } } catch (e) { return { ok: false, error: String(e && e.message !== undefined ? "
               "e.message : e) } } })()");
}

PageCallResult readResult(const QVariant &answer)
{
    const QVariantMap map = answer.toMap();
    // A syntax error stops the whole wrapper from being parsed, so its catch never runs and the
    // answer has no "ok".
    if (!map.contains(QStringLiteral("ok")))
        return {{}, QStringLiteral("The page did not evaluate the script")};
    if (!map.value(QStringLiteral("ok")).toBool())
        return {{}, map.value(QStringLiteral("error")).toString()};
    return {map.value(QStringLiteral("value")), std::nullopt};
}

} // namespace

// Counts the key presses the view's widgets pass on to the page (the view's own widget is made
// when the page first renders, as a child of the view).
bool WebEngineEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses are counted on the children only, so one that travels up from a child to the
    // view is not counted twice.
    if (watched == m_view.data()) {
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress) {
        noteKeySent();
    }
    // The event is only observed and still reaches its target.
    return false;
}

WebEngineEditorPage::WebEngineEditorPage(QObject *parent)
    : EditorWebPage(parent), m_page(new QWebEnginePage(QWebEngineProfile::defaultProfile(), this)),
      m_channel(new QWebChannel(this))
{
    m_channel->registerObject(channelName, new ChannelObject(this));
    m_page->setWebChannel(m_channel);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_page->setBackgroundColor(Qt::transparent);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            notifyLoadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            notifyLoadFinished();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            notifyLoadFailed(info.errorString());
            break;
        // A stopped load is reported neither as finished nor as failed.
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
    // Created without a parent; it belongs to this object until a host puts it into its own widget
    // tree.
    m_view = new QWebEngineView;
    m_view->installEventFilter(this);
    m_view->setPage(m_page);
    // Covers children that were added before the filter was installed. Installing the same filter
    // twice on an object has no added effect.
    for (QObject *child : m_view->children())
        child->installEventFilter(this);
}

WebEngineEditorPage::~WebEngineEditorPage()
{
    // Set first, because deleting the page can run callbacks still waiting for an answer, and the
    // guarded pointer is not yet null at that point.
    m_destroying = true;
    // Null when a host has already deleted the view with its widget tree; deleting null does
    // nothing.
    delete m_view.data();
    delete m_page;
}

void WebEngineEditorPage::runJavaScript(const QString &script, Completion completion)
{
    if (!completion) {
        // With nobody waiting for a result the script runs unwrapped, so it may consist of
        // statements.
        m_page->runJavaScript(script);
        return;
    }
    QPointer<WebEngineEditorPage> self(this);
    m_page->runJavaScript(guarded(script),
                          [self, completion = std::move(completion)](const QVariant &answer) {
                              if (!self || self->m_destroying)
                                  return;
                              completion(readResult(answer));
                          });
}

void WebEngineEditorPage::load(const QUrl &url)
{
    m_page->load(url);
}

void WebEngineEditorPage::setHtml(const QString &html, const QUrl &baseUrl)
{
    m_page->setHtml(html, baseUrl);
}

QWidget *WebEngineEditorPage::widget() const
{
    return m_view;
}

void WebEngineEditorPage::detachWidget()
{
    if (!m_view)
        return;
    m_view->hide();
    // Without a parent the view no longer dies with its host, and the destructor here deletes it.
    m_view->setParent(nullptr);
}

} // namespace tolvu::editor::webengine

#include "webengineeditorpage.moc"
