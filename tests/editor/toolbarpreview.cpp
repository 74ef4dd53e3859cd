// Shows the toolbar over the editor page with a sample document, for looking at it: toolbar_preview [png].
#include <editor/highlightpalette.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/editortoolbar.h>

#include <core/settings.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::ui;

namespace {

// The "tiptap" channel object: hands the page's messages on.
class Channel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Channel)

public:
    explicit Channel(QObject *parent = nullptr) : QObject(parent) {}
    // Q_INVOKABLE lets the page call this through the web channel. A body that is not an object
    // becomes an empty one, whose type is an empty string, so the handler in main() ignores it.
    Q_INVOKABLE void postMessage(const QJsonValue &body) { emit message(body.toObject()); }

signals:
    void message(const QJsonObject &body);
};

// Builds the document as a JSON object, not as bytes, because main() nests it in the session
// object and serializes both together. It covers headings, bold, a highlight and a list, so the
// toolbar has different states to show as the caret moves.
QJsonObject sampleDocument()
{
    const auto text = [](const QString &value, const QJsonArray &marks = {}) {
        QJsonObject node{{"type", "text"}, {"text", value}};
        if (!marks.isEmpty())
            node.insert(QStringLiteral("marks"), marks);
        return node;
    };
    const auto block = [](const char *type, const QJsonArray &content, const QJsonObject &attrs = {}) {
        QJsonObject node{{"type", QString::fromUtf8(type)}, {"content", content}};
        if (!attrs.isEmpty())
            node.insert(QStringLiteral("attrs"), attrs);
        return node;
    };
    const QJsonArray bold{QJsonObject{{"type", "bold"}}};
    // A highlight, unlike bold, carries its colour in an attrs object inside the mark.
    const QJsonArray highlight{QJsonObject{{"type", "highlight"}, {"attrs", QJsonObject{{"color", "#FEF08A"}}}}};
    return QJsonObject{
        {"type", "doc"},
        {"content",
         QJsonArray{
             block("heading", {text(QStringLiteral("Launch plan"))}, {{"level", 1}}),
             block("paragraph", {text(QStringLiteral("The first release ships with the ")),
                                 text(QStringLiteral("floating toolbar"), bold),
                                 text(QStringLiteral(" and spell checking. Words that matter can be ")),
                                 text(QStringLiteral("highlighted"), highlight), text(QStringLiteral("."))}),
             block("heading", {text(QStringLiteral("Open questions"))}, {{"level", 2}}),
             block("bulletList",
                   {block("listItem", {block("paragraph", {text(QStringLiteral("Which colours belong in the palette?"))})}),
                    block("listItem", {block("paragraph", {text(QStringLiteral("Should the toolbar follow the caret?"))})})}),
         }}};
}

} // namespace

// Control passes from here to the page and back. The page is loaded, it posts editorLoaded through
// the channel, the handler answers with the sample document, and each later selectionChange
// updates the toolbar. Three single-shot timers open the palette, report on it and end the
// program.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The settings live in the temporary folder, so each run starts from none and leaves none
    // behind. The folder is declared first and therefore removed after the settings object is
    // gone.
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager theme(&settings);
    ToolbarConfiguration config(&settings);
    using T = EditorTool;
    // Fixes the toolbar's content to ten tools in groups of three, three and four, so the picture
    // does not depend on the default layout.
    config.setVisibleItems({ToolbarEntry::tool(T::Title), ToolbarEntry::tool(T::Heading), ToolbarEntry::tool(T::Body),
                            ToolbarEntry::separator(), ToolbarEntry::tool(T::Bold), ToolbarEntry::tool(T::Italic),
                            ToolbarEntry::tool(T::Highlight), ToolbarEntry::separator(),
                            ToolbarEntry::tool(T::BulletList), ToolbarEntry::tool(T::TaskCard),
                            ToolbarEntry::tool(T::Table), ToolbarEntry::tool(T::PromptSnippet)});

    QWidget window;
    window.resize(1000, 640);
    // The window owns the view and the view owns the page. The channel and its object are locals,
    // which the page only points to.
    auto *view = new QWebEngineView(&window);
    auto *page = new QWebEnginePage(view);
    QWebChannel channel;
    Channel tiptap;
    // The object is registered and the channel set before load(), so that the page finds "tiptap"
    // when its script connects.
    channel.registerObject(QStringLiteral("tiptap"), &tiptap);
    page->setWebChannel(&channel);
    view->setPage(page);
    // There is no layout: view and toolbar get their size once, from the 1000 by 640 window, and
    // do not follow a later resize.
    view->setGeometry(window.rect());

    auto *toolbar = new EditorToolbar(&config, &theme, {}, nullptr, &window);
    toolbar->setScriptRunner([page](const QString &script) { page->runJavaScript(script); });
    toolbar->setGeometry(0, 8, window.width(), toolbar->sizeHint().height());
    // Toolbar and web view are siblings that overlap, so the toolbar has to be on top to be seen.
    toolbar->raise();

    // Upper-case digits with hyphens and no braces. The id therefore contains nothing that needs
    // escaping inside the quoted script argument below.
    const QString documentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QObject::connect(&tiptap, &Channel::message, toolbar, [&](const QJsonObject &message) {
        const QString type = message.value(u"type").toString();
        // initDocument is called only after the page has announced itself, since a script run
        // earlier could find the function undefined.
        if (type == QStringLiteral("editorLoaded")) {
            const QJsonObject session{{"partyKitHost", ""}, {"userId", ""}, {"userName", "Anonymous"},
                                      {"userColor", "#007AFF"}, {"canEdit", true}, {"content", sampleDocument()}};
            // Compact JSON is pasted in as the second argument, where JavaScript reads it as an
            // object literal.
            page->runJavaScript(QStringLiteral("initDocument('") + documentId + QStringLiteral("', ") +
                                QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact)) + u')');
            // The toolbar covers the top of the page instead of pushing it down, so the text is
            // moved out from under it.
            page->runJavaScript(QStringLiteral("document.body.style.paddingTop = '64px'"));
        } else if (type == QStringLiteral("selectionChange")) {
            toolbar->setEditorState(EditorState::fromJson(message.value(u"state").toObject()));
        }
    });
    page->load(QUrl(QStringLiteral("qrc:/Editor/index-collab.html")));
    window.show();

    // Open the palette once the page is up, then show the result for a while.
    QTimer::singleShot(2500, toolbar, [toolbar] { toolbar->toggleHighlightPalette(); });
    const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Runs 1.5 seconds after the palette is toggled at 2500 ms. The state is logged in any case,
    // the picture saved only when a path was given.
    QTimer::singleShot(4000, &window, [&window, shot, toolbar] {
        qInfo("palette shown: %d, colours: %d", toolbar->highlightPalette()->showColorPicker(),
              toolbar->highlightPalette()->visibleColorCount());
        if (!shot.isEmpty())
            window.grab().save(shot);
    });
    // An optional second argument sets the running time in milliseconds. It has to exceed 4000 for
    // the picture to be taken, and text that is not a number becomes 0, which quits at once.
    QTimer::singleShot(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 6000, &app, &QApplication::quit);
    return app.exec();
}

#include "toolbarpreview.moc"
