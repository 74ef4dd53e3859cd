// A look at the editor screen with a document open (not a test): screen_preview light|dark.
// Prints "READY" once the page shows the document and stays open until it is closed.
#include "screenfixture.h"

#include <editor/webengine/editorpagecoordinator.h>

#include <editor/spellchecker.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/standalonedocumentview.h>

#include <model/documentstore.h>
#include <theme/appearance.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

using namespace tolvu;

namespace {

// Opens one sample document in a standalone editor window and reports on standard output when it
// can be looked at. The helpers build the document as nested JSON nodes, and main() stores the
// serialized form next to a plain text before it makes the view from the document's id. A timer
// then polls the view, because its detail view and the page behind it become available only after
// the event loop runs.
QJsonObject text(const QString &t, const QJsonArray &marks = {})
{
    QJsonObject node{{"type", "text"}, {"text", t}};
    if (!marks.isEmpty())
        node.insert(QStringLiteral("marks"), marks);
    return node;
}

// Attributes left empty are omitted from the node altogether, not written as an empty object;
// text() treats marks the same way.
QJsonObject block(const QString &type, const QJsonArray &content, const QJsonObject &attrs = {})
{
    QJsonObject node{{"type", type}, {"content", content}};
    if (!attrs.isEmpty())
        node.insert(QStringLiteral("attrs"), attrs);
    return node;
}

QByteArray sampleContent()
{
    const QJsonArray bold{QJsonObject{{"type", "bold"}}};
    QJsonArray nodes{
        block("heading", {text("Launch plan")}, {{"level", 1}}),
        block("paragraph", {text("The beta goes out on "), text("Friday", bold),
                            text(". Everything below has to be settled before then.")}),
        block("heading", {text("Open questions")}, {{"level", 2}}),
        block("bulletList", {block("listItem", {block("paragraph", {text("Which regions get the first wave?")})}),
                             block("listItem", {block("paragraph", {text("Who answers support mail on the weekend?")})})}),
        block("taskCard", {block("taskCardTitle", {text("Write the release notes")}),
                           block("taskCardDescription", {text("Short, with the three headline changes")})},
              {{"checked", false}, {"taskId", "5D0C61A4-27D7-4E4C-9A57-0C4C3F1C2B11"}}),
        block("paragraph", {text("Notes from the last call follow in the next section.")}),
    };
    return QJsonDocument(QJsonObject{{"type", "doc"}, {"content", nodes}}).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Anything but exactly "dark", including no argument, gives the light theme.
    const bool dark = argc > 1 && QByteArray(argv[1]) == "dark";
    // Sends the standard writable locations to test folders, and has to come before the objects
    // below, which may look those paths up while they are built.
    QStandardPaths::setTestModeEnabled(true);

    screenfixture::Surroundings s;
    s.theme.setMode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
    theme::ui::ThemeApplier applier(&s.theme);
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});
    const QString plain = QStringLiteral("Launch plan\nThe beta goes out on Friday.");
    model::Document *document = s.addDocument(QStringLiteral("Launch plan"), plain, sampleContent());
    model::DocumentStore store;
    store.setModelContext(&s.context);
    store.setIsAuthResolved(true);
    store.refresh();

    editor::ui::EditorEnvironment env = s.environment();
    // Set on the local copy before the view receives it, since environment() leaves this field
    // unset.
    env.spellChecker = &spelling;
    editor::ui::StandaloneDocumentView view(env, &store, document->id());
    view.resize(1100, 720);
    view.move(0, 0);
    view.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &view, [&] {
        // The detail view can still be null on early ticks, so it is tested before the chain to
        // the coordinator is followed.
        if (view.detailView() && view.detailView()->host()->bridge()->coordinator()->isEditorReady()) {
            // Leaves the page another 1.5 seconds after it says it is ready. Stopping the poll in
            // the same tick keeps this from being scheduled twice, so READY is printed once.
            QTimer::singleShot(1500, &view, [] {
                std::puts("READY");
                // Output to a pipe is buffered, so without the flush a program waiting for the
                // word would not see it while the window stays open.
                std::fflush(stdout);
            });
            poll.stop();
        }
    });
    poll.start(100);
    return app.exec();
}
