// Draws the document list and the trash with sample documents and saves them as PNG files:
// doclistshots <output folder> [n]. With n, n more documents are listed, and the list is also drawn
// scrolled to the bottom, with the longest repaint of a scroll step through it printed.
// Not a test; run it under a display to look at the views.
#include <core/clock.h>
#include <core/settings.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistview.h>
#include <documentlist/trashviews.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/workspace.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tolvu;

namespace {

// Fills a store in a temporary folder with sample documents, shows the two windows on it and saves
// pictures of them. The helper dates a document back from the current time and inserts it unsaved;
// main then sets marks and trash dates, saves once and refreshes the store before it builds the
// views. Two chained timers, started before the event loop, refresh the rows, take the pictures
// and end the program.
model::Document *add(model::ModelContext &context, const QString &title, const QString &text, qint64 minutesAgo,
                     const QStringList &tags = {})
{
    // The editor's plain text starts with the title line.
    const QString plainText = title.isEmpty() || title == u"Untitled" ? text : title + u'\n' + text;
    auto *document = new model::Document(title, QString(), std::nullopt, plainText, nullptr);
    const QDateTime now = core::Clock::currentTime();
    document->setUpdatedAt(now.addSecs(-60 * minutesAgo));
    document->setCreatedAt(now.addSecs(-60 * minutesAgo - 3600));
    document->setTags(tags);
    context.insert(document);
    return document;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Declared before the settings and the model context, so it is destroyed after them and the
    // folder goes only once they are done with their files.
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    // The colour scheme is fixed to light, so the pictures do not change with the desktop's
    // setting.
    theme::ui::ThemeApplier applier(&themeManager, [] { return theme::ColorScheme::Light; });

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    lifecycle::DocumentManager manager;
    manager.setModelContext(&context);
    model::DocumentStore store;
    store.setModelContext(&context);

    model::Document *pinned = add(context, QStringLiteral("Roadmap 2027"),
                                  QStringLiteral("Themes for the coming year.\nShip offline sync, planner polish and "
                                                 "team spaces before the spring release."),
                                  60 * 24 * 6, {QStringLiteral("planning"), QStringLiteral("product"),
                                                QStringLiteral("q1"), QStringLiteral("team")});
    pinned->setIsPinned(true);
    model::Document *favorite = add(context, QStringLiteral("Reading notes"),
                                    QStringLiteral("Chapter four argues that small teams move faster when the "
                                                   "written plan is short."),
                                    35, {QStringLiteral("books")});
    favorite->setIsFavorite(true);
    model::Document *both = add(context, QStringLiteral("Weekly review"),
                                QStringLiteral("Wins, misses and what to change next week."), 5,
                                {QStringLiteral("review"), QStringLiteral("habits")});
    both->setIsFavorite(true);
    both->setIsPinned(true);
    add(context, QStringLiteral("Meeting with the design team"),
        QStringLiteral("Agreed on the new sidebar spacing and the icon set."), 60 * 3);
    // The two awkward cases: a document with no title, whose text has to supply one, and one
    // called Untitled with no text at all.
    add(context, QString(), QStringLiteral("Groceries\nOat milk, lemons, rye bread"), 60 * 26);
    add(context, QStringLiteral("Untitled"), QString(), 60 * 24 * 40);

    model::Document *t1 = add(context, QStringLiteral("Old draft"), QStringLiteral("A first go at the intro."), 60 * 24 * 5);
    model::Document *t2 = add(context, QStringLiteral("Scratch pad"), QStringLiteral("Numbers to check."), 60 * 24 * 30);
    model::Document *t3 = add(context, QStringLiteral("Trip ideas"), QStringLiteral("Lisbon in May?"), 60 * 24 * 40);
    const QDateTime now = core::Clock::currentTime();
    // Minutes since each was trashed: 3 days, 24 days, and 29 days 20 hours (42,960 minutes),
    // which is four hours short of thirty days.
    const std::pair<model::Document *, qint64> trash[] = {{t1, 3 * 24 * 60}, {t2, 24 * 24 * 60}, {t3, 29 * 24 * 60 + 20 * 60}};
    for (const auto &[document, minutes] : trash) {
        document->setIsTrashed(true);
        document->setTrashedAt(now.addSecs(-60 * minutes));
    }
    // Text that is no number converts to 0, which adds no documents and skips the scrolling part
    // below.
    const int extra = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    for (int i = 0; i < extra; ++i) {
        // Each is a minute older than the one before, starting at a week (10,080 minutes), so no
        // two of them share a date. Every third one carries a tag, which mixes rows with and
        // without tags.
        add(context, QStringLiteral("Document %1").arg(i + 1),
            QStringLiteral("Notes for the review of the quarter, number %1.\nMore lines follow here.").arg(i + 1),
            60 * 24 * 7 + i, i % 3 == 0 ? QStringList{QStringLiteral("bulk")} : QStringList{});
    }
    // Saving comes before the store's refresh, so the views start from rows that are already in
    // the file.
    if (!context.save())
        return 1;
    store.refresh();

    documentlist::DocumentListView list(&manager, &store, &themeManager);
    list.setSidebarSelection(sidebar::SidebarItemType::allDocuments());
    list.setSelectedDocumentIds({favorite->id()});
    list.resize(400, 640);
    list.show();

    QWidget trashWindow;
    auto *layout = new QHBoxLayout(&trashWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto *trashList = new documentlist::TrashListView(&manager, &store, &themeManager, &trashWindow);
    trashList->setSelectedDocumentIds({t2->id()});
    trashList->setFixedWidth(380);
    layout->addWidget(trashList);
    // The stretch of 1 gives this view what the fixed list leaves: 900 - 380 - 1 of spacing = 519
    // pixels.
    layout->addWidget(new documentlist::TrashDetailView(t2, &manager, &themeManager, &trashWindow), 1);
    trashWindow.resize(900, 560);
    trashWindow.show();

    // Runs once the event loop is going. The rows are refreshed first and the pictures wait
    // another 300 ms, so layout and painting can settle in between. The captured locals stay alive
    // because main does not leave exec before the inner timer calls quit.
    QTimer::singleShot(400, &app, [&] {
        list.refreshRows();
        trashList->refreshRows();
        QTimer::singleShot(300, &app, [&] {
            list.grab().save(out + QStringLiteral("/doclist.png"));
            trashWindow.grab().save(out + QStringLiteral("/trash.png"));
            if (extra > 0) {
                QScrollBar *bar = list.listView()->verticalScrollBar();
                QList<double> repaints;
                // Steps by whole pages, so each repaint has a fresh screen of rows to draw. The
                // loop starts at 0 and so records at least one time, which the indexing further
                // down needs.
                for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
                    bar->setValue(value);
                    QElapsedTimer timer;
                    timer.start();
                    // Paints before it returns, unlike update, which would only queue the work and
                    // leave the timer measuring nothing.
                    list.listView()->viewport()->repaint();
                    repaints.append(double(timer.nsecsElapsed()) / 1e6);
                }
                // The median, the 99th percentile and the longest time are read by position, so
                // the list must be in order. With 100 steps or fewer the 99th is the last entry:
                // 50 * 99 / 100 is 49.
                std::sort(repaints.begin(), repaints.end());
                bar->setValue(bar->maximum());
                list.grab().save(out + QStringLiteral("/doclist-bottom.png"));
                std::printf("%d rows, %d scroll steps, repaint median %.2f ms, 99th %.2f ms, longest %.2f ms\n",
                            list.rowModel()->rowCount(), int(repaints.size()), repaints.at(repaints.size() / 2),
                            repaints.at(repaints.size() * 99 / 100), repaints.last());
            }
            app.quit();
        });
    });
    return app.exec();
}
