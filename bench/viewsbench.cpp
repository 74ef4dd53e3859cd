// Benchmarks of what a person meets in the windows; prints one table row per measurement.
//   tolvu_bench_views [--sizes 1000,10000] [--runs N] [--start-up | --edits [--library STORE]]
//   (--start-up: only the program's start; --edits: only the editor change and the rename in the views,
//   on a library of `tolvu_bench --generate ... --signed-out` when one is given, written to in place)
#include "benchtable.h"
#include "librarygenerator.h"
#include "../tests/support/blankframes.h"

#include <app/mainwindow.h>
#include <app/services.h>
#include <app/tolvuapp.h>
#include <core/log.h>
#include <core/settings.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistview.h>
#include <editor/spellchecker.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/editorhostview.h>
#include <editor/ui/standalonedocumentview.h>
#include <editor/webengine/editorpagecoordinator.h>
#include <editor/webengine/tiptapcollabwebview.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/workspace.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarpreferences.h>
#include <sidebar/sidebarview.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QStringListModel>
#include <QStyledItemDelegate>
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

// Counts every event the application delivers, to tell when nothing is left to do.
class EventCounter final : public QObject
{
public:
    int events = 0;
    bool eventFilter(QObject *, QEvent *) override
    {
        ++events;
        return false;
    }
};

// Runs the event loop until a pass delivers no event: every queued update, layout and paint is done
// (timers due later, such as the autosave's delayed save, are not waited for).
void settle()
{
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    do {
        counter.events = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (counter.events > 0);
    QCoreApplication::instance()->removeEventFilter(&counter);
}

// The views over a generated library of `documentCount` documents of the bench user, wired as the
// application wires them: one editor change (the autosave's seven writes) and a workspace rename,
// each until every view has settled; first with the sidebar alone, then in the main window.
void benchmarkSidebar(int documentCount, int runs, QTemporaryDir &folder, const QString &library = {})
{
    core::LogCapture quiet;
    // A given library is the signed-out user's.
    const std::optional<QString> owner =
        library.isEmpty() ? std::optional<QString>(QStringLiteral("bench-user")) : std::nullopt;
    const QString storePath =
        library.isEmpty() ? folder.filePath(QStringLiteral("views-%1.store").arg(documentCount)) : library;
    if (library.isEmpty()) {
        model::ModelContext context;
        if (!context.open(storePath)) {
            bench::print(QStringLiteral("cannot create %1").arg(storePath));
            return;
        }
        bench::generateLibrary(context, {documentCount, 10, 60, 20});
    }
    core::Settings settings(folder.filePath(QStringLiteral("views-settings.ini")));
    core::Settings::setInstance(&settings);
    model::ModelContext context;
    (void)context.open(storePath);
    lifecycle::DocumentManager documentManager;
    documentManager.setModelContext(&context);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    if (owner)
        documentStore.setCurrentUserId(*owner);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    if (owner)
        taskStore.setCurrentUserId(*owner);
    taskStore.setIsAuthResolved(true);
    taskStore.refresh();
    lifecycle::TaskReconciler reconciler;
    reconciler.setTaskStore(&taskStore);
    reconciler.setModelContext(&context);
    reconciler.indexAllDocuments();
    lifecycle::AutosaveManager autosave;
    autosave.configure(&documentManager, &reconciler);
    theme::ThemeManager theme(&settings);
    editor::ToolbarConfiguration toolbarConfiguration(&settings);

    // The edited document: the most recent one, open in an editor whose page reported what it loaded.
    model::Document *edited = documentStore.documents().first();
    autosave.startEditing(edited);
    autosave.contentDidChange(edited->id(), edited->content(), edited->plainText(), edited->wordCount());
    int edits = 0;
    auto editorChange = [&] {
        QString plain;
        const QByteArray content = bench::documentJson(1'000 + edits % 2, 10, 0, &plain);
        ++edits;
        autosave.contentDidChange(edited->id(), content, plain, int(plain.split(QLatin1Char(' ')).size()));
    };
    // Untimed: the delayed save and the reconcile of the last change run before the next one.
    auto quietDown = [&] {
        autosave.flushPendingSave(edited);
        waitFor([&] { return !reconciler.hasPendingReconcile(edited->id()); });
        settle();
    };
    model::Workspace *renamed = documentStore.rootWorkspaces().first();
    int renames = 0;
    auto rename = [&](sidebar::SidebarModel *model) {
        model->commitRename(model->indexForWorkspace(renamed->id()), QStringLiteral("Renamed %1").arg(++renames));
        settle();
    };
    quiet.clear();

    const QList<double> floor = bench::measure(runs, [&] { editorChange(); settle(); }, quietDown);
    {
        sidebar::SidebarPreferences preferences(&settings);
        sidebar::SidebarView sidebarView(&documentManager, &documentStore, &preferences);
        sidebarView.setOpenTaskCounts(reconciler.openTaskCounts());
        sidebarView.resize(260, 800);
        sidebarView.show();
        settle();
        bench::report({QStringLiteral("editor change (7 writes) settled: sidebar"), documentCount,
                       bench::measure(runs, [&] { editorChange(); settle(); }, quietDown), 16});
        bench::report({QStringLiteral("  floor: the same writes, no view"), documentCount, floor, 16});
        bench::report({QStringLiteral("  its delayed save settled: sidebar"), documentCount,
                       bench::measure(runs, [&] { autosave.flushPendingSave(edited); settle(); },
                                      [&] { quietDown(); editorChange(); settle(); }),
                       16});
        bench::report({QStringLiteral("workspace rename settled: sidebar"), documentCount,
                       bench::measure(runs, [&] { rename(sidebarView.model()); }, quietDown), 16});
        quiet.clear();
    }

    app::Services services;
    services.themeManager = &theme;
    services.toolbarConfiguration = &toolbarConfiguration;
    services.documentManager = &documentManager;
    services.autosaveManager = &autosave;
    services.documentStore = &documentStore;
    services.taskStore = &taskStore;
    services.taskReconciler = &reconciler;
    services.modelContext = &context;
    QElapsedTimer shown;
    shown.start();
    app::MainWindow window(services);
    window.show();
    settle();
    bench::print(QStringLiteral("main window with %1 documents shown and settled in %2 ms")
                     .arg(documentCount)
                     .arg(shown.elapsed()));
    quiet.clear();
    bench::report({QStringLiteral("editor change (7 writes) settled: main window"), documentCount,
                   bench::measure(runs, [&] { editorChange(); settle(); }, quietDown), 16});
    bench::report({QStringLiteral("  floor: one repaint of the main window"), documentCount,
                   bench::measure(runs, [&] { window.repaint(); settle(); }, quietDown), 16});
    bench::report({QStringLiteral("workspace rename settled: main window"), documentCount,
                   bench::measure(runs, [&] { rename(window.sidebarView()->model()); }, quietDown), 16});

    // The first typed change of a document down the list: its row moves to the top of All Documents,
    // until the rows are painted with it there.
    const documentlist::DocumentListView *list = window.documentListView();
    const documentlist::DocumentRowDelegate *delegate = list->rowDelegate();
    model::Document *moved = nullptr;
    int picked = 0;
    const auto quietDownMoved = [&] {
        if (!moved)
            return;
        autosave.flushPendingSave(moved);
        waitFor([&] { return !reconciler.hasPendingReconcile(moved->id()); });
        autosave.stopEditing(moved->id());
        settle();
    };
    const QList<double> movedRow = bench::measure(
        runs,
        [&] {
            const int painted = delegate->paintedRows();
            QString plain;
            const QByteArray content = bench::documentJson(999, 10, 0, &plain);
            autosave.contentDidChange(moved->id(), content, plain, int(plain.split(QLatin1Char(' ')).size()));
            waitFor([&] { return list->rowModel()->documentAt(0) == moved && delegate->paintedRows() > painted; });
        },
        [&] {
            quietDownMoved();
            quietDown();
            moved = documentStore.documents().at(qMin<qsizetype>(documentStore.documents().size() - 1,
                                                                 documentCount / 2 + 100 * picked++));
            autosave.startEditing(moved);
            autosave.contentDidChange(moved->id(), moved->content(), moved->plainText(), moved->wordCount());
            settle();
        });
    bench::report({QStringLiteral("a typed edit down the list: its row moved to the top, painted"), documentCount,
                   movedRow, 50});
    quietDownMoved();
    autosave.stopEditing(edited->id());
    quiet.clear();
    core::Settings::setInstance(nullptr);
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
    editor::ToolbarConfiguration toolbarConfiguration(&settings);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    editor::SpellChecker spelling(nullptr, QStringLiteral("en_US"), {});

    editor::ui::EditorEnvironment env;
    env.documentManager = &documentManager;
    env.autosaveManager = &autosave;
    env.themeManager = &theme;
    env.toolbarConfiguration = &toolbarConfiguration;
    env.spellChecker = &spelling;

    // A document window from its creation until its page reports ready; the longest blocked turn of
    // the window's event loop meanwhile goes to stalls.
    auto openWindow = [&](const QUuid &id, QList<double> &stalls) {
        longestTurnMs = 0;
        auto view = std::make_unique<editor::ui::StandaloneDocumentView>(env, &documentStore, id);
        view->resize(900, 700);
        view->show();
        const bool ready = waitFor([&] {
            editor::ui::DocumentDetailView *detail = view->detailView();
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

// Counts the rows a plain list view paints.
class RowPaintCounter final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable int rows = 0;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++rows;
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// Milliseconds from the action until done() holds and the window has painted what was pending.
double settle(const std::function<void()> &action, const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    action();
    if (!waitFor(done, 120'000))
        bench::print(QStringLiteral("a view never settled"));
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes the bench library of that size, once per folder.
QString libraryFile(QTemporaryDir &folder, int documents)
{
    const QString path = folder.filePath(QStringLiteral("views-%1.store").arg(documents));
    if (QFile::exists(path))
        return path;
    model::ModelContext context;
    if (!context.open(path))
        return {};
    bench::generateLibrary(context, {documents, 10, 60, 20});
    return path;
}

const QString kBenchOwner = QStringLiteral("bench-user");

// The main window over the application object's services, as a user with a large library meets it.
void benchmarkDocumentList(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = libraryFile(folder, documentCount);
    core::Settings settings(folder.filePath(QStringLiteral("list-settings-%1.ini").arg(documentCount)));
    core::Settings::setInstance(&settings);
    app::TolvuApp tolvu;
    if (!tolvu.makeModelContainer(storePath)) {
        bench::print(QStringLiteral("cannot open %1").arg(storePath));
        return;
    }
    tolvu.wireServicesOnAppear();
    settle(); // the index pass and the start-up backup, queued by the wiring
    // The library's documents belong to this user.
    model::DocumentStore *store = tolvu.documentStore();
    store->setCurrentUserId(kBenchOwner);
    store->setIsAuthResolved(true);
    store->refresh();
    tolvu.taskStore()->setCurrentUserId(kBenchOwner);
    tolvu.taskStore()->setIsAuthResolved(true);
    tolvu.taskStore()->refresh();
    model::ModelContext *context = tolvu.modelContext();

    // A workspace of 500 documents.
    auto *large = new model::Workspace(QStringLiteral("Five hundred"), QStringLiteral("folder"),
                                       QStringLiteral("systemBlue"), nullptr);
    large->setOwnerId(kBenchOwner);
    context->insert(large);
    const QList<model::Document *> all = store->documents();
    for (qsizetype i = 0; i < all.size() && i < 500 * 2; i += 2)
        all.at(i)->setWorkspace(large);
    (void)context->save();
    store->refresh();
    quiet.clear();

    // Shown with All Documents, the default selection: from creating the window until the row
    // delegate has painted rows.
    std::unique_ptr<app::MainWindow> window;
    const auto openWindow = [&] {
        window = std::make_unique<app::MainWindow>(tolvu.services(app::WindowKind::Main));
        const documentlist::DocumentRowDelegate *delegate = window->documentListView()->rowDelegate();
        window->resize(1200, 800);
        window->show();
        waitFor([&] { return delegate->paintedRows() > 0; });
    };
    const QList<double> shown = bench::measure(runs, openWindow, [&] { window.reset(); });
    quiet.clear();
    bench::report({QStringLiteral("main window shown with All Documents, rows painted"), documentCount, shown, 300});
    documentlist::DocumentListView *list = window->documentListView();
    documentlist::DocumentListModel *rows = list->rowModel();
    const QList<double> floor = bench::measure(runs, [&] {
        QStringListModel model;
        QStringList texts;
        texts.reserve(rows->rowCount());
        for (int i = 0; i < rows->rowCount(); ++i)
            texts << QStringLiteral("Document %1").arg(i);
        model.setStringList(texts);
        QListView view;
        view.setModel(&model);
        RowPaintCounter painted(&view);
        view.setItemDelegate(&painted);
        view.resize(340, 800);
        view.show();
        waitFor([&] { return painted.rows > 0; });
    });
    bench::report({QStringLiteral("  floor: bare QListView, as many plain rows"), documentCount, floor, 300});

    // A workspace of 500 documents selected, from All Documents.
    const auto allDocuments = sidebar::SidebarItemType::allDocuments();
    const auto workspace = sidebar::SidebarItemType::workspace(large->id());
    const auto select = [&](const sidebar::SidebarItemType &item, int expected) {
        return settle([&] { window->state()->setSidebarSelection(item); },
                      [&] { return rows->rowCount() == expected; });
    };
    QList<double> selected;
    for (int i = 0; i < runs; ++i) {
        select(allDocuments, int(store->documents().size()));
        selected << select(workspace, 500);
    }
    quiet.clear();
    bench::report({QStringLiteral("select a workspace of 500 documents"), documentCount, selected, 50});
    select(allDocuments, int(store->documents().size()));

    // A title rename of the top document, saved as the editor saves it.
    QList<double> renamed;
    for (int i = 0; i < runs; ++i) {
        model::Document *top = rows->documentAt(0);
        const QString title = QStringLiteral("Renamed %1").arg(i);
        renamed << settle(
            [&] {
                top->setTitle(title);
                // Timed, as the window does it.
                (void)tolvu.documentManager()->saveDocument(top, lifecycle::SaveOption::Edit);
            },
            [&] { return rows->index(0).data().toString() == title; });
    }
    quiet.clear();
    bench::report({QStringLiteral("a title rename"), documentCount, renamed, 16});

    // One keystroke after another of a search in the list.
    QList<double> keystrokes;
    const QString word = QStringLiteral("Document 42");
    for (int i = 0; i < runs; ++i) {
        for (qsizetype length = 1; length <= word.size(); ++length) {
            const QString text = word.left(length);
            const int expected = int(documentlist::DocumentListQuery::displayedDocuments(
                                         allDocuments, store->documents(), text, list->sortOrderRawValue())
                                         .size());
            keystrokes << settle([&] { list->searchField()->setText(text); },
                                 [&] { return list->searchText() == text && rows->rowCount() == expected; });
        }
        settle([&] { list->searchField()->clear(); },
               [&] { return rows->rowCount() == int(store->documents().size()); });
    }
    quiet.clear();
    bench::report({QStringLiteral("search keystroke in the list"), documentCount, keystrokes, 30});

    // 100 selected documents moved to the trash from the list's menu, until the list has painted its
    // rows again; a paint of the list without a row in it is a blank frame.
    QList<double> trashed;
    int blankFrames = 0;
    const documentlist::DocumentRowDelegate *delegate = list->rowDelegate();
    testsupport::BlankFrames frames(list->listView()->viewport(), delegate);
    for (int i = 0; i < runs; ++i) {
        QSet<QUuid> hundred;
        for (int row = 0; row < 100; ++row)
            hundred.insert(rows->documentAt(row)->id());
        list->setSelectedDocumentIds(hundred);
        settle();
        const int expected = rows->rowCount() - 100;
        const int paintedBefore = delegate->paintedRows();
        frames.takeBlank();
        trashed << settle([&] { list->trashSelection(); },
                          [&] { return rows->rowCount() == expected && delegate->paintedRows() > paintedBefore; });
        settle();
        blankFrames += frames.takeBlank();
    }
    quiet.clear();
    bench::report({QStringLiteral("100 documents to the trash, rows painted"), documentCount, trashed, 100});
    bench::print(QStringLiteral("blank list frames while trashing: %1").arg(blankFrames));
    window.reset();
    core::Settings::setInstance(nullptr);
}

// Milliseconds from starting the program until each marker appears in its output (its console lines and
// the widgets' paint log, whose "Flushing" line says a painted frame reached the screen); -1 for a marker
// that never came. The process is ended after the last marker.
QList<double> runUntil(const QString &program, const QStringList &arguments, const QProcessEnvironment &base,
                       const QList<QByteArray> &markers)
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    QList<double> seen(markers.size(), -1);
    while (seen.contains(-1) && timer.elapsed() < 120'000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(5);
        const qsizetype searched = output.size();
        output += process.readAll();
        for (qsizetype i = 0; i < markers.size(); ++i) {
            // Only the new output, and as much before it as a marker cut in two needs.
            const qsizetype from = qMax<qsizetype>(0, searched - markers.at(i).size());
            if (seen.at(i) < 0 && output.indexOf(markers.at(i), from) >= 0)
                seen[i] = double(timer.nsecsElapsed()) / 1e6;
        }
    }
    process.kill();
    process.waitForFinished();
    return seen;
}

// Writes the library of documents made offline (no owner: the user without an account sees them all).
QString offlineLibraryFile(QTemporaryDir &folder, int documents)
{
    const QString path = folder.filePath(QStringLiteral("offline-%1.store").arg(documents));
    if (QFile::exists(path))
        return path;
    core::LogCapture quiet;
    model::ModelContext context;
    if (!context.open(path))
        return {};
    bench::LibraryShape shape{documents, 10, 60, 20};
    shape.owner.clear();
    bench::generateLibrary(context, shape);
    return path;
}

// The tolvu process on the library, from its start to the first flush of a painted window, then until
// the work it leaves for after that frame (the index pass and the start-up backup) is done. The floor: a
// process of the same libraries showing an empty main window.
void benchmarkStartUp(int documentCount, int runs, QTemporaryDir &folder)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tolvu");
    if (!QFile::exists(program)) {
        bench::print(QStringLiteral("no tolvu executable beside the benchmarks"));
        return;
    }
    const QString library = offlineLibraryFile(folder, documentCount);
    QList<double> painted;
    QList<double> rowsShown;
    QList<double> settled;
    for (int run = 0; run < runs; ++run) {
        // A home of its own each run, so every start finds the bare library and no backup yet.
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/Tolvu"));
        QFile::copy(library, data + QStringLiteral("/Tolvu/Tolvu.store"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // The rows' line is written when the list's delegate has painted rows.
        const QList<double> seen =
            runUntil(program, {}, environment,
                     {QByteArrayLiteral("Flushing"), QByteArrayLiteral("First rows of the document list painted"),
                      QByteArrayLiteral("✅ [Backup] Created backup: ")});
        if (seen.at(0) < 0)
            bench::print(QStringLiteral("tolvu never painted its window"));
        if (seen.at(1) < 0)
            bench::print(QStringLiteral("tolvu never painted the rows of All Documents"));
        if (seen.at(2) < 0)
            bench::print(QStringLiteral("tolvu never wrote its start-up backup"));
        painted << seen.at(0);
        rowsShown << seen.at(1);
        settled << seen.at(2);
    }
    QList<double> floor;
    for (int run = 0; run < runs; ++run) {
        floor << runUntil(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")},
                          QProcessEnvironment::systemEnvironment(), {QByteArrayLiteral("Flushing")})
                     .constFirst();
    }
    bench::report({QStringLiteral("tolvu started until its window is painted"), documentCount, painted, 1000,
                   QStringLiteral("ms"), floor});
    bench::report({QStringLiteral("start-up to the first rows of All Documents"), documentCount, rowsShown, 1000,
                   QStringLiteral("ms"), floor});
    bench::report({QStringLiteral("  until its start-up backup is written"), documentCount, settled, 0});
}

// The floor of a start: this process's libraries showing an empty main window.
int bareWindow(QApplication &app)
{
    QMainWindow window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--bare-window")))
        return bareWindow(app);
    QStandardPaths::setTestModeEnabled(true);
    QStringList arguments = app.arguments();
    const bool startUpOnly = arguments.removeAll(QStringLiteral("--start-up")) > 0;
    const bool editsOnly = arguments.removeAll(QStringLiteral("--edits")) > 0;
    QString library;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--library")); at > 0 && at + 1 < arguments.size()) {
        library = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const bench::Options options = bench::parseOptions(arguments, {1000, 10000}, 5);
    const QList<int> &sizes = options.sizes;
    const int runs = options.runs;
    QTemporaryDir folder;
    bench::printHeader();
    if (!startUpOnly && !editsOnly)
        benchmarkLargeDocument(runs, folder);
    for (const int size : std::as_const(sizes)) {
        if (editsOnly) {
            benchmarkSidebar(size, runs, folder, library);
            continue;
        }
        if (!startUpOnly) {
            benchmarkSidebar(size, runs, folder);
            benchmarkDocumentList(size, runs, folder);
        }
        benchmarkStartUp(size, runs, folder);
    }
    return 0;
}
