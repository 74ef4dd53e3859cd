// Benchmarks of what a person meets in the windows; prints one table row per measurement.
//   tolvu_bench_views [--runs N]
#include "benchtable.h"
#include "librarygenerator.h"

#include <core/log.h>
#include <core/settings.h>
#include <editor/documentdetailview.h>
#include <editor/editorhostview.h>
#include <editor/editorpagecoordinator.h>
#include <editor/spellchecker.h>
#include <editor/standalonedocumentview.h>
#include <editor/tiptapcollabwebview.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <memory>

using namespace tolvu;

namespace {

// The longest single turn of the event loop seen by waitFor: how long the window was blocked.
double longestTurnMs = 0;

// Runs the event loop until the condition holds; false after the limit.
bool waitFor(const std::function<bool()> &condition, int limitMs = 600'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurnMs = qMax(longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
    }
    return true;
}

void benchmarkLargeDocument(int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    core::Settings settings(folder.filePath(QStringLiteral("settings.ini")));
    model::ModelContext context;
    if (!context.open(folder.filePath(QStringLiteral("large.store")))) {
        bench::print(QStringLiteral("cannot create the store"));
        return;
    }
    QString plain;
    const QByteArray content = bench::documentJson(7'777'777, 10, 3 << 20, &plain);
    auto *document = new model::Document(QStringLiteral("Three megabytes"), QString(), content, plain, nullptr);
    context.insert(document);
    QString smallPlain;
    const QByteArray smallContent = bench::documentJson(7'777'778, 10, 0, &smallPlain);
    auto *small = new model::Document(QStringLiteral("Small"), QString(), smallContent, smallPlain, nullptr);
    context.insert(small);
    (void)context.save();

    lifecycle::DocumentManager documentManager;
    documentManager.setModelContext(&context);
    lifecycle::AutosaveManager autosave;
    autosave.configure(&documentManager, nullptr);
    theme::ThemeManager theme(&settings);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});

    editor::EditorEnvironment env;
    env.documentManager = &documentManager;
    env.autosaveManager = &autosave;
    env.themeManager = &theme;
    env.spellingService = &spelling;

    // A document window from its creation until its page reports ready; the longest blocked turn of
    // the window's event loop meanwhile goes to stalls.
    auto openWindow = [&](const QUuid &id, QList<double> &stalls) {
        longestTurnMs = 0;
        auto view = std::make_unique<editor::StandaloneDocumentView>(env, &documentStore, id);
        view->resize(900, 700);
        view->show();
        const bool ready = waitFor([&] {
            editor::DocumentDetailView *detail = view->detailView();
            return detail && detail->host()->bridge()->coordinator()->isEditorReady();
        });
        if (!ready)
            bench::print(QStringLiteral("the page never reported ready"));
        stalls << longestTurnMs;
    };
    QList<double> smallStalls;
    const QList<double> smallOpen = bench::measure(runs, [&] { openWindow(small->id(), smallStalls); });
    QList<double> stalls;
    const QList<double> open = bench::measure(runs, [&] { openWindow(document->id(), stalls); });
    quiet.clear();
    bench::report({QStringLiteral("open a 3 MB document until the page is ready"), 1, open, 3000});
    bench::report({QStringLiteral("  longest blocked window turn meanwhile"), 1, stalls, 100});
    bench::report({QStringLiteral("  the same for a 3 KB document"), 1, smallOpen, 3000});
    bench::report({QStringLiteral("  longest blocked window turn meanwhile"), 1, smallStalls, 100});

    // The machine's floor: a blank page in the same engine loads and parses the same JSON.
    const QString script = QStringLiteral("JSON.parse(%1).type")
                               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(content)})
                                                          .toJson(QJsonDocument::Compact))
                                        .mid(1)
                                        .chopped(1));
    const QList<double> floor = bench::measure(runs, [&] {
        QWebEnginePage page;
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&] { loaded = true; });
        page.setHtml(QStringLiteral("<html><body></body></html>"));
        waitFor([&] { return loaded; });
        bool parsed = false;
        page.runJavaScript(script, [&](const QVariant &) { parsed = true; });
        waitFor([&] { return parsed; });
    });
    bench::report({QStringLiteral("  floor: blank page, 3 MB JSON parsed"), 1, floor, 3000});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    int runs = 5;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--runs"))
            runs = qMax(1, arguments.at(i + 1).toInt());
    }
    QTemporaryDir folder;
    bench::printHeader();
    benchmarkLargeDocument(runs, folder);
    return 0;
}
