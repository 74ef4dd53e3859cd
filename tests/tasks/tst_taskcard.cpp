/*
 * Tests how a task is drawn as a card, by comparing texts, heights, colours and pixels with
 * expected ones. The same card is reached in two ways, as the widget TolvuTaskCard and as a list
 * row painted by TaskCardDelegate, and both are checked against the static functions of
 * TaskCardPainter. A fixed clock, zone and locale make due dates come out the same on any machine.
 * The fixture builds a fresh store holding one workspace and one document for every run, and its
 * helpers create the tasks and widgets on top of it. Several tests change a task, a name or the
 * store after the card exists and expect the same card to follow.
 */
#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/platformcolors.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <tasks/taskcard.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QPainter>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::tasks;
using model::Document;
using model::DocumentStore;
using model::StatusDefinition;
using model::TolvuTask;
using model::Workspace;

namespace {

// Builds a date and time in the process's zone, which main() sets to Berlin before a test runs.
// For example, local(2024, 5, 15, 14, 30) is 12:30 UTC, as Berlin is two hours ahead in May.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Compared with the ends of drawn texts to tell an elided text from a whole one. It is one
// character, so chopped(1) removes it entirely.
const QString kEllipsis = QString(QChar(0x2026));

// As the application's card lists do, the cards in view are measured as the list paints.
struct CardListView : QListView
{
    // Set before the view is shown, since paintEvent() passes it on without a check. The delegate
    // is a child of the view, so the view does not delete it through this pointer.
    const TaskCardDelegate *cards = nullptr;
    void paintEvent(QPaintEvent *event) override
    {
        // Measuring comes before the base class paints, so that rows whose estimate was wrong can
        // be given their real height first.
        measureCardsInView(this, cards);
        QListView::paintEvent(event);
    }
};

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each row of
// its data table, so nothing a run changes in the store, the names or the clock reaches the next
// one. A slot ending in _data fills the table for the slot of the same name.
class TaskCardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void metaRow_data();
    void metaRow();
    void overdue_data();
    void overdue();
    void factsShowAtBoardWidth_data();
    void factsShowAtBoardWidth();
    void estimatedHeightMatchesMeasured_data();
    void estimatedHeightMatchesMeasured();
    void delegateMeasuresOnlyRowsInView();
    void delegate_laysOutAgainWhenTheNamesTakeALineOfTheirOwn();
    void checkedCard();
    void checkboxSymbol_changesWithEffect_data();
    void checkboxSymbol_changesWithEffect();
    void statusColour();
    void overlongTextsAreElided();
    void clicks_data();
    void clicks();
    void hover();
    void followsTaskAndStore();
    void documentInTrash_data();
    void documentInTrash();
    void dragPreview_data();
    void dragPreview();
    void delegatePaintsTheSameCard();
    void delegateClicks();
    void delegateHoverEndsWithLeaveAndWithTheView();

private:
    // Returns a task owned by m_owned; the pointer is valid until cleanup().
    TolvuTask *task(TolvuTask::Values values);
    // The caller owns the card, which must go before cleanup() deletes the task, store and theme
    // it was given. A local variable in the test does that.
    std::unique_ptr<TolvuTaskCard> card(TolvuTask *task, TolvuTaskCard::Actions actions = {});

    // Declared and created before m_scopedClock, which is given a plain pointer to it.
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<DocumentStore> m_store;
    std::unique_ptr<theme::ThemeManager> m_theme;
    // Keeps the workspace, the document and the tasks of the current run alive, since the store,
    // the cards and the model items are given plain pointers to them.
    std::vector<std::unique_ptr<tolvu::model::ModelObject>> m_owned;
    // This and m_document point into m_owned. They are set anew by init() and must not be used
    // after cleanup().
    Workspace *m_workspace = nullptr;
    Document *m_document = nullptr;
};

void TaskCardTest::init()
{
    // The test's present is 15 May 2024, 14:30 in Berlin. The manual clock is given it in UTC,
    // 12:30, and the overdue rows are chosen around that minute.
    m_clock = std::make_unique<core::ManualClock>(local(2024, 5, 15, 14, 30).toUTC());
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_store = std::make_unique<DocumentStore>();
    m_theme = std::make_unique<theme::ThemeManager>();
    auto workspace = std::make_unique<Workspace>(QStringLiteral("Home"), QString(), QString(), nullptr);
    auto document = std::make_unique<Document>(QStringLiteral("Plan"), QString(), std::nullopt, QString(), nullptr);
    m_workspace = workspace.get();
    m_document = document.get();
    // The store gets plain pointers, taken before ownership moves to m_owned below. Moving a
    // unique_ptr does not move the object, so they stay valid.
    m_store->setWorkspaces({m_workspace});
    m_store->setDocuments({m_document});
    m_owned.push_back(std::move(workspace));
    m_owned.push_back(std::move(document));
}

void TaskCardTest::cleanup()
{
    m_owned.clear();
    m_store.reset();
    m_theme.reset();
    // The scoped clock goes before the manual clock it points to; the other order would leave it
    // with a dangling pointer while it is destroyed.
    m_scopedClock.reset();
    m_clock.reset();
}

TolvuTask *TaskCardTest::task(TolvuTask::Values values)
{
    // A task without a status would leave the expected meta rows without their last text. Tests
    // that say nothing about status can therefore count on the label "To Do".
    if (values.status.isEmpty())
        values.status = QStringLiteral("To Do");
    auto owned = std::make_unique<TolvuTask>(values);
    TolvuTask *raw = owned.get();
    m_owned.push_back(std::move(owned));
    return raw;
}

std::unique_ptr<TolvuTaskCard> TaskCardTest::card(TolvuTask *task, TolvuTaskCard::Actions actions)
{
    auto card = std::make_unique<TolvuTaskCard>(task, StatusDefinition::defaultStatuses(), false, std::move(actions),
                                                m_theme.get(), m_store.get());
    // The painter lays texts out in the rectangle it is given, and tests pass the card's rect(),
    // so the card needs a real size without being shown. Tests of other widths resize it again.
    card->resize(360, card->heightForWidth(360));
    return card;
}

void TaskCardTest::metaRow_data()
{
    // Which sources the task names (w: workspace found, W: workspace not found, d/D likewise),
    // its duration in seconds (0: none), body, tags; the texts of the meta row and body lines.
    QTest::addColumn<QString>("sources");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("meta");
    QTest::addColumn<int>("bodyLines");

    // This row and the next expect the same card from different tasks: here the body is left
    // unset, there it is set to an empty string. metaRow() tells them apart by this row's name.
    QTest::newRow("plain task: only the status") << "" << 0.0 << "" << QStringList() << QStringList{u"To Do"_s} << 0;
    QTest::newRow("empty body: no description") << "" << 0.0 << "" << QStringList() << QStringList{u"To Do"_s} << 0;
    QTest::newRow("body") << "" << 0.0 << "Details" << QStringList() << QStringList{u"To Do"_s} << 1;
    QTest::newRow("workspace and document") << "wd" << 0.0 << "" << QStringList()
                                            << QStringList{u"Home"_s, u"Plan"_s, u"To Do"_s} << 0;
    QTest::newRow("missing document, no duration: no duration item")
        << "WD" << 0.0 << "" << QStringList() << QStringList{u"To Do"_s} << 0;
    QTest::newRow("workspace found, document not") << "wD" << 0.0 << "" << QStringList()
                                                   << QStringList{u"Home"_s, u"To Do"_s} << 0;
    // 5400 seconds are 90 minutes, shown as "1h 30m". The duration stands after the names and
    // before the tags and the status.
    QTest::newRow("duration") << "d" << 5400.0 << "" << QStringList() << QStringList{u"Plan"_s, u"1h 30m"_s, u"To Do"_s} << 0;
    // 2700 seconds give "45m". Of the five tags a and b are drawn; c, d and e are left out, and
    // the status still closes the row.
    QTest::newRow("five tags: two chips") << "" << 2700.0 << "" << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
                                          << QStringList{u"45m"_s, u"a"_s, u"b"_s, u"To Do"_s} << 0;
}

void TaskCardTest::metaRow()
{
    QFETCH(QString, sources);
    QFETCH(double, duration);
    QFETCH(QString, body);
    QFETCH(QStringList, tags);
    QFETCH(QStringList, meta);
    QFETCH(int, bodyLines);
    TolvuTask::Values v{.title = QStringLiteral("Task"), .tags = tags};
    // The text must match the row's name in metaRow_data(). If the row were renamed, its body
    // would be set to an empty string and the case of an unset body would no longer be tested.
    if (QTest::currentDataTag() != QByteArray("plain task: only the status"))
        v.body = body;
    if (duration > 0)
        v.duration = duration;
    if (sources.contains(QLatin1Char('w')))
        v.sourceWorkspaceId = m_workspace->id();
    // A fresh id matches nothing in the store, so the task names a source that cannot be found.
    // The expected row then simply lacks that name.
    if (sources.contains(QLatin1Char('W')))
        v.sourceWorkspaceId = QUuid::createUuid();
    if (sources.contains(QLatin1Char('d')))
        v.sourceDocumentId = m_document->id();
    if (sources.contains(QLatin1Char('D')))
        v.sourceDocumentId = QUuid::createUuid();
    auto c = card(task(v));
    const auto drawn = TaskCardPainter::drawnTexts(c->content(), c->rect(), c->colors());
    // Compares the whole list, so the order of the texts counts as well as their presence.
    QCOMPARE(drawn.metaTexts, meta);
    QCOMPARE(drawn.bodyLines.size(), bodyLines);
    QCOMPARE(drawn.titleLines, QStringList{QStringLiteral("Task")});
    QCOMPARE(drawn.checkboxSymbol, QStringLiteral("circle"));
}

void TaskCardTest::overdue_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("overdue");
    // Now is 15 May 2024, 14:30 in Berlin.
    // The instant decides, not the day.
    QTest::newRow("yesterday evening") << local(2024, 5, 14, 23, 59) << false << true;
    // Earlier on the same day is already overdue: comparing dates alone would miss this row, while
    // comparing instants finds 09:00 before 14:30.
    QTest::newRow("09:00 today, now 14:30") << local(2024, 5, 15, 9, 0) << false << true;
    QTest::newRow("a minute ago") << local(2024, 5, 15, 14, 29) << false << true;
    // Equal to the clock's time to the minute, so this row fixes the boundary: a task becomes
    // overdue after its due time, not at it.
    QTest::newRow("due now: not yet past") << local(2024, 5, 15, 14, 30) << false << false;
    QTest::newRow("later today") << local(2024, 5, 15, 18, 0) << false << false;
    QTest::newRow("tomorrow") << local(2024, 5, 16, 0, 0) << false << false;
    // Two weeks past, yet not overdue, because a checked task is never shown as late. The row
    // below repeats this one minute past the due time, next to the boundary.
    QTest::newRow("past but checked") << local(2024, 5, 1, 9, 0) << true << false;
    QTest::newRow("a minute ago but checked") << local(2024, 5, 15, 14, 29) << true << false;
    // 23:30 UTC on the 14th is 01:30 on the 15th in Berlin: shown as today, and past.
    QTest::newRow("UTC yesterday, local today") << QDateTime(QDate(2024, 5, 14), QTime(23, 30), Qt::UTC) << false
                                                << true;
}

void TaskCardTest::overdue()
{
    QFETCH(QDateTime, due);
    QFETCH(bool, checked);
    QFETCH(bool, overdue);
    auto c = card(task({.title = QStringLiteral("Due"), .checked = checked, .dueDate = due}));
    const TaskCardContent content = c->content();
    QCOMPARE(content.overdue, overdue);
    // The date shown is the local one in the short US form. For the row given in UTC, 23:30 on 14
    // May becomes 01:30 on 15 May, so "5/15/24" is expected.
    QCOMPARE(content.dueText, std::optional(QLocale(QLocale::English, QLocale::UnitedStates)
                                                .toString(due.toLocalTime().date(), QLocale::ShortFormat)));
}

void TaskCardTest::factsShowAtBoardWidth_data()
{
    // The card's width, the workspace and document names; the meta row's texts (an ellipsis marks an
    // elided text, checked by its start) and how many lines it takes.
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("meta");
    QTest::addColumn<int>("lines");
    const QString longName = QStringLiteral("Quarterly planning and roadmap review");
    // A board column of 260 (the narrowest, and the default at the main window's size) holds a card 240 wide.
    QTest::newRow("wide card, short names: one line")
        << 320 << u"Home"_s << u"Plan"_s << QStringList{u"Home"_s, u"Plan"_s, u"1h"_s, u"6/17/24"_s, u"To Do"_s} << 1;
    QTest::newRow("board width, short names: both kept, on a line of their own")
        << 240 << u"Home"_s << u"Plan"_s << QStringList{u"Home"_s, u"Plan"_s, u"1h"_s, u"6/17/24"_s, u"To Do"_s} << 2;
    // The expected "Quar…" is a minimum: the test asks for a text that starts with "Quar" and ends
    // in an ellipsis. "Quarterly…" would pass too, so small differences in font width do not break
    // the row.
    QTest::newRow("board width, long names: both elided on their line, facts whole")
        << 240 << longName << longName << QStringList{u"Quar…"_s, u"Quar…"_s, u"1h"_s, u"6/17/24"_s, u"To Do"_s} << 2;
    // At 340 the names fit beside the facts, with the short workspace name whole and the long
    // document name cut. The card therefore keeps one meta line even though a text is elided.
    QTest::newRow("room for both beside the facts: the document elided there")
        << 340 << u"Home"_s << longName << QStringList{u"Home"_s, u"Quarterly plan…"_s, u"1h"_s, u"6/17/24"_s, u"To Do"_s}
        << 1;
    // At 180 the date gives way as well: "6/17/24" becomes "6/17", while the duration and the
    // status stay whole.
    QTest::newRow("narrow card: names kept, date without its year")
        << 180 << longName << longName << QStringList{u"Qu…"_s, u"Qu…"_s, u"1h"_s, u"6/17"_s, u"To Do"_s} << 2;
}

void TaskCardTest::factsShowAtBoardWidth()
{
    QFETCH(int, width);
    QFETCH(QString, workspace);
    QFETCH(QString, document);
    QFETCH(QStringList, meta);
    QFETCH(int, lines);
    // The names are changed on the objects already in the store, before the card is built, so the
    // card looks up the new ones by id.
    m_workspace->setName(workspace);
    m_document->setTitle(document);
    auto c = card(task({.title = QStringLiteral("Call the venue"), .duration = 3600.0,
                        .dueDate = local(2024, 6, 17, 9, 0), .sourceDocumentId = m_document->id(),
                        .sourceWorkspaceId = m_workspace->id()}));
    // The date's form depends on the widget's locale, so it is fixed before the height is asked
    // for and the texts are read.
    c->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    c->resize(width, c->heightForWidth(width));
    const QStringList drawn = TaskCardPainter::drawnTexts(c->content(), c->rect(), c->colors()).metaTexts;
    // Checked before the loop, which indexes both lists with the same i. On failure the message
    // shows the drawn texts joined by bars.
    QVERIFY2(drawn.size() == meta.size(), qPrintable(drawn.join(u'|')));
    for (int i = 0; i < meta.size(); ++i) {
        if (meta[i].endsWith(kEllipsis)) {
            // For "Quar…" chopped(1) leaves "Quar" as the required start. The ending is checked
            // too, because the full name also starts with "Quar" and must not pass.
            QVERIFY2(drawn[i].endsWith(kEllipsis) && drawn[i].startsWith(meta[i].chopped(1)), qPrintable(drawn[i]));
        } else {
            QCOMPARE(drawn[i], meta[i]);
        }
    }
    // A line of names of their own makes the card that much taller; the card is painted in it.
    const int oneLine = TaskCardPainter::heightForWidth(QStringLiteral("Call the venue"), QString(), width, c->colors());
    QCOMPARE(c->heightForWidth(width) > oneLine, lines == 2);
    const QImage image = c->grab().toImage();
    // The image is counted in device pixels and the height in logical ones, so the two agree at a
    // device pixel ratio of 1.
    QCOMPARE(image.height(), c->heightForWidth(width));
}

void TaskCardTest::estimatedHeightMatchesMeasured_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("width");
    const QString words = QStringLiteral("Book the room for the planning day and send the agenda to everyone");
    QTest::newRow("short title") << u"Call"_s << QString() << 240;
    QTest::newRow("empty title") << QString() << QString() << 240;
    QTest::newRow("title of two lines") << words << QString() << 240;
    // Three copies of the sentence would fill more than two lines, so this row depends on the
    // estimate applying the same limit of two title lines as the measurement.
    QTest::newRow("title of many lines: two") << words + words + words << QString() << 240;
    QTest::newRow("one body line") << u"Call"_s << u"Ask about Friday"_s << 240;
    QTest::newRow("two body lines") << u"Call"_s << words << 240;
    QTest::newRow("long title and body, wide card") << words << words << 900;
    // Eighty letters without a space leave no word boundary to wrap at, so the estimate has to
    // deal with a break inside a word.
    QTest::newRow("a word longer than the card") << QString(80, QLatin1Char('x')) << QString() << 240;
}

void TaskCardTest::estimatedHeightMatchesMeasured()
{
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(int, width);
    const TaskCardColors colors = TaskCardColors::of(m_theme.get(), QPalette());
    // The two must agree to the pixel. Both get the same title, body, width and colours, so a
    // difference can come only from how the lines are counted.
    QCOMPARE(TaskCardPainter::estimatedHeightForWidth(title, body, width, colors),
             TaskCardPainter::heightForWidth(title, body, width, colors));
}

void TaskCardTest::delegateMeasuresOnlyRowsInView()
{
    // A long list: laying it out measures no card; painting measures those in view, and a card
    // estimated wrong is laid out at its measured height before it shows.
    QListView view;
    QStandardItemModel model;
    const QString longTitle = QStringLiteral("A title long enough to wrap onto a second line in a narrow card");
    QList<TolvuTask *> tasks;
    for (int i = 0; i < 2000; ++i) {
        // Cards of one and two title lines, some with a description: the estimate (a one-line card
        // without one) is wrong for many of them.
        tasks.append(task({.title = i % 3 == 0 ? longTitle : QStringLiteral("Task %1").arg(i),
                           .body = i % 5 == 0 ? std::optional(QStringLiteral("Line\none")) : std::nullopt}));
        auto *item = new QStandardItem;
        item->setData(QVariant::fromValue<tolvu::model::ModelObject *>(tasks.last()),
                      TaskCardDelegate::TaskRole);
        // The model takes ownership of the item; the task inside it stays with m_owned.
        model.appendRow(item);
    }
    CardListView list;
    list.setModel(&model);
    auto *delegate = new TaskCardDelegate(m_theme.get(), m_store.get(), &list);
    list.cards = delegate;
    list.setItemDelegate(delegate);
    // Uniform sizes would let the view take one row's height for all of them, and the differing
    // heights could not be checked.
    list.setUniformItemSizes(false);
    // A single pass lays out all 2000 rows at once. That gives the check on the last task its
    // meaning: its row has been laid out, and still it must not have been measured.
    list.setLayoutMode(QListView::SinglePass);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Exposure alone does not prove that a card was painted, and the checks below need the
    // measuring done by the first paint.
    QTRY_VERIFY(delegate->paintCount() > 0);
    QVERIFY(delegate->isMeasured(*tasks.first()));
    QVERIFY(!delegate->isMeasured(*tasks.last()));
    int measured = 0;
    for (const TolvuTask *t : std::as_const(tasks))
        measured += delegate->isMeasured(*t) ? 1 : 0;
    // The list is 400 pixels high, so 40 rows would mean cards of 10 pixels. The bound leaves room
    // for a few rows beyond the visible ones, but fails if the layout measures the whole list.
    QVERIFY2(measured < 40, qPrintable(QString::number(measured)));
    // The rows in view stand at their measured heights.
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(list.visualRect(model.index(row, 0)).height(),
                 delegate->rowHeight(*tasks[row], list.viewport()->width(), list.palette()));
    }
    // Scrolled to the end: the cards there are measured, the ones skipped are not.
    list.scrollToBottom();
    QTRY_VERIFY(delegate->isMeasured(*tasks.last()));
    // Row 1000 lies far from both ends. Had the view painted its way down, or measured the rows it
    // skipped, this card would be measured.
    QVERIFY(!delegate->isMeasured(*tasks[1000]));
    const int last = int(tasks.size()) - 1;
    QCOMPARE(list.visualRect(model.index(last, 0)).height(),
             delegate->rowHeight(*tasks[last], list.viewport()->width(), list.palette()));
    // A changed title is measured again when it is in view.
    tasks.last()->setTitle(longTitle);
    // Checked before the next paint: the change of title alone must make the old measurement void.
    QVERIFY(!delegate->isMeasured(*tasks.last()));
    // repaint() paints at once, where update() would wait for the event loop, so the next line can
    // check the result directly.
    list.viewport()->repaint();
    QVERIFY(delegate->isMeasured(*tasks.last()));
}

void TaskCardTest::delegate_laysOutAgainWhenTheNamesTakeALineOfTheirOwn()
{
    // Heights are kept per title and body; a renamed document that now needs a line of its own (or
    // no longer does) is laid out at its new height once painted.
    QStandardItemModel model;
    TolvuTask *t = task({.title = QStringLiteral("Call the venue"), .duration = 3600.0,
                         .sourceDocumentId = m_document->id(), .sourceWorkspaceId = m_workspace->id()});
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue<tolvu::model::ModelObject *>(t), TaskCardDelegate::TaskRole);
    model.appendRow(item);
    CardListView list;
    list.setModel(&model);
    auto *delegate = new TaskCardDelegate(m_theme.get(), m_store.get(), &list);
    list.cards = delegate;
    list.setItemDelegate(delegate);
    list.setUniformItemSizes(false);
    // The list is as wide as a board column, where short names still fit beside the duration but
    // the long ones set below do not.
    list.resize(260, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTRY_VERIFY(delegate->isMeasured(*t));
    const int width = list.viewport()->width();
    // Reads the row's rectangle anew on each call, so the QTRY_COMPARE checks below see the height
    // change while the event loop runs.
    const auto shownHeight = [&] { return list.visualRect(model.index(0, 0)).height(); };
    QCOMPARE(shownHeight(), delegate->rowHeight(*t, width, list.palette()));
    // The height with the short names, used as the baseline for growing and for returning to it.
    const int oneLine = shownHeight();

    // The task's own title and body stay as they are, so heights kept under those two alone would
    // not show that anything changed.
    m_document->setTitle(QStringLiteral("Quarterly planning and roadmap review"));
    m_workspace->setName(QStringLiteral("Operations and finance"));
    list.viewport()->repaint();
    // The paint finds the new height, and the view may lay the row out only after it, so the check
    // is repeated while events are handled. The delegate's answer is asked for again each time.
    QTRY_COMPARE(shownHeight(), delegate->rowHeight(*t, width, list.palette()));
    // Agreement with the delegate would also hold if neither had noticed the new names, so the
    // growth is checked by itself.
    QVERIFY(shownHeight() > oneLine);

    m_document->setTitle(QStringLiteral("Plan"));
    m_workspace->setName(QStringLiteral("Home"));
    list.viewport()->repaint();
    QTRY_COMPARE(shownHeight(), oneLine);
}

void TaskCardTest::checkedCard()
{
    auto c = card(task({.title = QStringLiteral("Done thing"), .checked = true, .status = QStringLiteral("Done")}));
    // The counterpart of metaRow(), where unchecked tasks show "circle".
    QCOMPARE(TaskCardPainter::drawnTexts(c->content(), c->rect(), c->colors()).checkboxSymbol,
             QStringLiteral("checkmark.circle.fill"));
}

void TaskCardTest::checkboxSymbol_changesWithEffect_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("shows");
    // "old" stands for the finished symbol of the opposite state, "new" for that of the task's own
    // state, and "between" for a picture equal to neither.
    QTest::newRow("checking, at the start: the circle") << true << 0.0 << u"old"_s;
    QTest::newRow("checking, a quarter in: the circle shrinking") << true << 0.25 << u"between"_s;
    QTest::newRow("checking, three quarters in: the check growing") << true << 0.75 << u"between"_s;
    QTest::newRow("checking, at the end: the check") << true << 1.0 << u"new"_s;
    QTest::newRow("reopening, a quarter in: the check shrinking") << false << 0.25 << u"between"_s;
    QTest::newRow("reopening, at the end: the circle") << false << 1.0 << u"new"_s;
}

void TaskCardTest::checkboxSymbol_changesWithEffect()
{
    QFETCH(bool, checked);
    QFETCH(double, progress);
    QFETCH(QString, shows);
    auto c = card(task({.title = QStringLiteral("Thing"), .checked = checked,
                        .status = checked ? QStringLiteral("Done") : QStringLiteral("To Do")}));
    const TaskCardColors colors = c->colors();
    const QRect box = c->checkboxRect();
    // Paints the whole card with the given state and progress on plain white and returns the part
    // around the checkbox. Pictures of equal state and progress come out identical, so they can be
    // compared pixel by pixel.
    const auto paint = [&](bool shownChecked, double symbolProgress) {
        QImage image(c->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        TaskCardContent content = c->content();
        content.checked = shownChecked;
        // The title's strike-through follows the state; only the checkbox is compared.
        TaskCardPainter::paint(&painter, c->rect(), content, colors, {}, symbolProgress);
        // Painting has to be finished before the image is copied.
        painter.end();
        return image.copy(box);
    };
    const QImage image = paint(checked, progress);
    // Progress 1.0 gives a finished symbol. For a task being checked, "before" is the complete
    // circle and "after" the complete check; for one being reopened it is the other way round.
    const QImage before = paint(!checked, 1.0);
    const QImage after = paint(checked, 1.0);
    // If the two end pictures were equal, the comparisons below could not tell the start of the
    // change from its end.
    QVERIFY(before != after);
    if (shows == u"old") {
        QCOMPARE(image, before);
    } else if (shows == u"new") {
        QCOMPARE(image, after);
    } else {
        QVERIFY(image != before);
        QVERIFY(image != after);
    }
}

void TaskCardTest::statusColour()
{
    const auto statuses = StatusDefinition::defaultStatuses();
    auto known = card(task({.title = QStringLiteral("a"), .status = QStringLiteral("In Progress")}));
    QCOMPARE(known->content().statusColor, std::optional(StatusDefinition::colorForName(QStringLiteral("blue"))));
    auto unknown = card(task({.title = QStringLiteral("b"), .status = QStringLiteral("Someday")}));
    // No status has the label: the chip takes the secondary colour of the card's appearance.
    const QColor secondary = StatusDefinition::colorForLabel(QStringLiteral("Someday"), {});
    QCOMPARE(unknown->content().statusColor, std::nullopt);
    QCOMPARE(unknown->colors().secondary, secondary);
    QPalette dark = unknown->palette();
    // Only the window colour is darkened; that alone must make the colours follow the dark scheme.
    dark.setColor(QPalette::Window, Qt::black);
    QCOMPARE(TaskCardColors::of(m_theme.get(), dark).secondary,
             core::PlatformColors::color(core::SystemColor::SecondaryLabel, core::ColorScheme::Dark));
    TolvuTaskDragPreview preview(unknown->task(), statuses, 16);
    QCOMPARE(preview.statusColor(), secondary);
}

void TaskCardTest::overlongTextsAreElided()
{
    const QString longWord = QString(400, QLatin1Char('x'));
    auto c = card(task({.title = QStringLiteral("A title ") + longWord + QStringLiteral(" end"),
                        .status = QStringLiteral("A status label far too long to sit in any card at all ") + longWord,
                        .tags = {longWord}}));
    const int width = 360;
    c->resize(width, c->heightForWidth(width));
    QCOMPARE(c->width(), width);
    const auto drawn = TaskCardPainter::drawnTexts(c->content(), c->rect(), c->colors());
    // The 400 letters would need far more than two lines, so the title is cut at the second and
    // ends in an ellipsis.
    QCOMPARE(drawn.titleLines.size(), 2);
    QVERIFY(drawn.titleLines.last().endsWith(kEllipsis));
    // The status is the last text of the row. It is shortened rather than dropped, even with an
    // overlong tag beside it.
    QVERIFY(drawn.metaTexts.last().endsWith(kEllipsis));
    // The card's height holds two title lines whatever the title's length.
    auto shorter = card(task({.title = QStringLiteral("A title ") + longWord.left(100)}));
    // A hundred letters instead of 400 still need the second line at this width, so both cards
    // have the same height.
    QCOMPARE(shorter->heightForWidth(width), c->heightForWidth(width));
    // A long word must not raise the card's minimum width, or a layout would be forced to make its
    // column wider.
    QVERIFY(c->minimumSizeHint().width() <= width);
}

void TaskCardTest::clicks_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("withActions");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<int>("taps");
    // A click on the checkbox toggles and does not count as a tap on the card as well; the title
    // rows check the reverse.
    QTest::newRow("checkbox") << "checkbox" << true << 1 << 0;
    QTest::newRow("title") << "title" << true << 0 << 1;
    QTest::newRow("blank of the text column") << "blank" << true << 0 << 1;
    QTest::newRow("checkbox without actions") << "checkbox" << false << 0 << 0;
    QTest::newRow("title without actions") << "title" << false << 0 << 0;
}

void TaskCardTest::clicks()
{
    QFETCH(QString, where);
    QFETCH(bool, withActions);
    QFETCH(int, toggles);
    QFETCH(int, taps);
    int toggled = 0, tapped = 0;
    TolvuTaskCard::Actions actions;
    // The first action is the toggle, the second the tap. The counters are declared before the
    // card, so they outlive the functions that refer to them.
    if (withActions)
        actions = {[&toggled] { ++toggled; }, [&tapped] { ++tapped; }};
    auto c = card(task({.title = QStringLiteral("Click")}), actions);
    c->show();
    QPoint point;
    if (where == QLatin1String("checkbox"))
        point = c->checkboxRect().center();
    else if (where == QLatin1String("title"))
        point = c->textRect().topLeft() + QPoint(5, 5);
    else
        point = QPoint(c->textRect().right() - 4, c->textRect().center().y());
    QTest::mouseClick(c.get(), Qt::LeftButton, {}, point);
    QCOMPARE(toggled, toggles);
    QCOMPARE(tapped, taps);
}

void TaskCardTest::hover()
{
    auto c = card(task({.title = QStringLiteral("Hover")}));
    c->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.get()));
    QEvent leave(QEvent::Leave);
    // The pointer may already lie over the window when it opens, so the hover is cleared first and
    // the test starts from a known state.
    QApplication::sendEvent(c.get(), &leave);
    QVERIFY(!c->isHovering());
    QTest::mouseMove(c.get(), c->textRect().center());
    QTRY_VERIFY(c->isHovering());
    QVERIFY(!c->isCheckboxHovering());
    QTest::mouseMove(c.get(), c->checkboxRect().center());
    QTRY_VERIFY(c->isCheckboxHovering());
    // Over the checkbox the card still counts as hovered; the two states are not exclusive.
    QVERIFY(c->isHovering());
    QApplication::sendEvent(c.get(), &leave);
    QVERIFY(!c->isHovering());
    QVERIFY(!c->isCheckboxHovering());
}

void TaskCardTest::followsTaskAndStore()
{
    // The random document id matches nothing yet; further down a document with this very id joins
    // the store.
    TolvuTask *t = task({.title = QStringLiteral("Short"), .sourceDocumentId = QUuid::createUuid()});
    auto c = card(t);
    const int oneLine = c->heightForWidth(360);
    t->setTitle(QStringLiteral("A much longer title that needs a second line in a card that is this narrow"));
    QVERIFY(c->heightForWidth(360) > oneLine);
    QCOMPARE(c->content().documentTitle, std::nullopt);
    auto found = std::make_unique<Document>(QStringLiteral("Found again"), QString(), std::nullopt, QString(), nullptr);
    // Taking over the id the task already names lets the card find the document, with no change to
    // the task or the card.
    found->setId(*t->sourceDocumentId());
    m_store->setDocuments({m_document, found.get()});
    QCOMPARE(c->content().documentTitle, std::optional(QStringLiteral("Found again")));
    // The found document is deleted at the end of this function while the card and the store still
    // exist, so it is taken out of the store first.
    m_store->setDocuments({m_document});
}

void TaskCardTest::documentInTrash_data()
{
    // The signed-in user (none: sign-in not resolved yet) and the document's owner.
    QTest::addColumn<std::optional<QString>>("user");
    QTest::addColumn<std::optional<QString>>("owner");
    QTest::addColumn<bool>("named");
    // With the user unknown, ownership cannot be judged yet, and the document is named although it
    // has an owner.
    QTest::newRow("before sign-in is known") << std::optional<QString>() << std::optional(u"anna"_s) << true;
    QTest::newRow("the user's own document") << std::optional(u"anna"_s) << std::optional(u"anna"_s) << true;
    QTest::newRow("a document without owner") << std::optional(u"anna"_s) << std::optional<QString>() << true;
    QTest::newRow("another user's document") << std::optional(u"anna"_s) << std::optional(u"ben"_s) << false;
}

// A task whose document is in the trash names it as such, rather than looking like a stray task.
void TaskCardTest::documentInTrash()
{
    QFETCH(std::optional<QString>, user);
    QFETCH(std::optional<QString>, owner);
    QFETCH(bool, named);
    // A store of its own, backed by a model context, as the test has to save a document and load
    // it again. It is declared before the DocumentStore that uses it and so outlives it.
    testsupport::TemporaryStore stored;
    DocumentStore documents;
    documents.setModelContext(&stored.context);
    // Without a user, sign-in stays unresolved, which is the state the first data row describes.
    if (user) {
        documents.setIsAuthResolved(true);
        documents.setCurrentUserId(user);
    }
    auto *document = new Document(QStringLiteral("Launch plan"), QString(), std::nullopt, QString(), nullptr);
    document->setOwnerId(owner);
    stored.context.insert(document);
    QVERIFY(stored.context.save());
    documents.refresh();
    TolvuTask *t = task({.title = QStringLiteral("Task"), .sourceDocumentId = document->id()});
    TolvuTaskCard c(t, StatusDefinition::defaultStatuses(), false, {}, m_theme.get(), &documents);
    c.resize(360, c.heightForWidth(360));
    // Computed anew on each call, so the same card is read before, during and after the document's
    // time in the trash.
    const auto metaTexts = [&] { return TaskCardPainter::drawnTexts(c.content(), c.rect(), c.colors()).metaTexts; };
    if (named)
        QCOMPARE(metaTexts(), (QStringList{u"Launch plan"_s, u"To Do"_s}));

    document->setIsTrashed(true);
    QVERIFY(stored.context.save());
    documents.refresh();
    // The store no longer lists the trashed document, so a name shown below cannot come from this
    // list.
    QVERIFY(documents.documents().isEmpty());
    QCOMPARE(c.content().documentInTrash, named);
    // For the user's own document the name stays, marked "(in Trash)". For Ben's document nothing
    // is named, neither here nor after it is restored, and the row holds just the status.
    QCOMPARE(metaTexts(), named ? (QStringList{u"Launch plan (in Trash)"_s, u"To Do"_s}) : QStringList{u"To Do"_s});

    document->setIsTrashed(false);
    QVERIFY(stored.context.save());
    documents.refresh();
    QVERIFY(!c.content().documentInTrash);
    QCOMPARE(metaTexts(), named ? (QStringList{u"Launch plan"_s, u"To Do"_s}) : QStringList{u"To Do"_s});
}

void TaskCardTest::dragPreview_data()
{
    QTest::addColumn<double>("duration"); // 0: none
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lines");
    // The preview is built with 16 points for a quarter of an hour. Ten minutes would be 10.7
    // points, so the height is held at 16, the same as for 15 minutes.
    QTest::newRow("10 minutes") << 600.0 << 16 << 1;
    QTest::newRow("15 minutes") << 900.0 << 16 << 1;
    // 1200 / 900 × 16 is 21.3, rounded up to 22. That is still too low for more than one title
    // line.
    QTest::newRow("20 minutes: 21.3 points") << 1200.0 << 22 << 1;
    // A task without a duration gets 32 points, as much as half an hour, and may use three title
    // lines, like the 48 points of 45 minutes.
    QTest::newRow("no duration") << 0.0 << 32 << 3;
    QTest::newRow("45 minutes") << 2700.0 << 48 << 3;
}

void TaskCardTest::dragPreview()
{
    QFETCH(double, duration);
    QFETCH(int, height);
    QFETCH(int, lines);
    TolvuTask *t = task({.title = QStringLiteral("Drag"),
                         .duration = duration > 0 ? std::optional(duration) : std::nullopt});
    TolvuTaskDragPreview preview(t, StatusDefinition::defaultStatuses(), 16);
    QCOMPARE(preview.size(), QSize(140, height));
    // The limit on title lines follows from the height and not from the title, which is the same
    // short word in every row.
    QCOMPARE(preview.titleLineLimit(), lines);
    QCOMPARE(preview.render().size(), QSize(140, height));
}

// The delegate and the widget draw one card identically.
void TaskCardTest::delegatePaintsTheSameCard()
{
    TolvuTask *t = task({.title = QStringLiteral("Same card"), .body = QStringLiteral("Body"),
                         .duration = 1800.0, .sourceDocumentId = m_document->id(), .tags = {QStringLiteral("tag")}});
    CardListView view;
    QStandardItemModel model;
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue<tolvu::model::ModelObject *>(t), TaskCardDelegate::TaskRole);
    model.appendRow(item);
    view.setModel(&model);
    auto *delegate = new TaskCardDelegate(m_theme.get(), m_store.get(), &view);
    // The widget below gets the same statuses, so the chip has the same colour in both pictures.
    delegate->setStatuses([] { return StatusDefinition::defaultStatuses(); });
    view.cards = delegate;
    view.setItemDelegate(delegate);
    // Without a frame the viewport takes up the view's full size, so no border narrows the card.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(360, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(delegate->paintCount() > 0);
    const QRect row = view.visualRect(model.index(0, 0));
    QCOMPARE(row.height(), delegate->rowHeight(*t, view.viewport()->width(), view.palette()));

    TolvuTaskCard widget(t, StatusDefinition::defaultStatuses(), false, {}, m_theme.get(), m_store.get());
    // Colours are derived from the palette, so the widget must have that of the viewport the
    // delegate paints in.
    widget.setPalette(view.viewport()->palette());
    widget.resize(row.size());
    QImage fromWidget(row.size(), QImage::Format_ARGB32_Premultiplied);
    // The view paints its base colour behind the rows. The widget is rendered without a background
    // of its own, so the image is filled with that colour beforehand.
    fromWidget.fill(view.viewport()->palette().color(QPalette::Base));
    widget.render(&fromWidget, {}, {}, QWidget::DrawChildren);
    // Images of different formats do not compare equal, so the grab is brought to the format of
    // the widget's image.
    const QImage fromView = view.viewport()->grab(row).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(fromView.size(), fromWidget.size());
    QCOMPARE(fromView, fromWidget);
}

void TaskCardTest::delegateClicks()
{
    TolvuTask *t = task({.title = QStringLiteral("Row")});
    QListView view;
    QStandardItemModel model;
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue<tolvu::model::ModelObject *>(t), TaskCardDelegate::TaskRole);
    model.appendRow(item);
    view.setModel(&model);
    auto *delegate = new TaskCardDelegate(m_theme.get(), m_store.get(), &view);
    view.setItemDelegate(delegate);
    view.resize(360, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy toggles(delegate, &TaskCardDelegate::toggleRequested);
    QSignalSpy taps(delegate, &TaskCardDelegate::cardTapped);
    const QRect row = view.visualRect(model.index(0, 0));
    // The click points are computed from the delegate's own content, colours and card rectangle,
    // so they land where the card was drawn, whatever the font's size.
    const TaskCardContent content = delegate->contentOf(*t);
    const TaskCardColors colors = delegate->colors(view.palette());
    const QRect card = delegate->cardRect(row);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      TaskCardPainter::checkboxRect(content, card, colors).center());
    QCOMPARE(toggles.size(), 1);
    QCOMPARE(toggles.first().first().value<TolvuTask *>(), t);
    QCOMPARE(taps.size(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      TaskCardPainter::textRect(content, card, colors).topLeft() + QPoint(4, 4));
    QCOMPARE(taps.size(), 1);
    // The earlier toggle is still the only one: a tap on the text must not toggle the task too.
    QCOMPARE(toggles.size(), 1);
    QTest::mouseMove(view.viewport(), TaskCardPainter::checkboxRect(content, card, colors).center());
    QTRY_COMPARE(delegate->checkboxHoverIndex(), QPersistentModelIndex(model.index(0, 0)));
}

// Leaving the viewport clears the checkbox hover; a view destroyed while a checkbox is hovered sends the
// delegate events while it goes, which touch only the viewport (the sanitizer build checks that).
void TaskCardTest::delegateHoverEndsWithLeaveAndWithTheView()
{
    TolvuTask *t = task({.title = QStringLiteral("Row")});
    // Declared before the view so that it outlives it; the view is destroyed in the middle of the
    // test while the model is still in use.
    QStandardItemModel model;
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue<tolvu::model::ModelObject *>(t), TaskCardDelegate::TaskRole);
    model.appendRow(item);
    auto view = std::make_unique<QListView>();
    view->setModel(&model);
    auto *delegate = new TaskCardDelegate(m_theme.get(), m_store.get(), view.get());
    // Becomes null when the delegate is deleted, which shows at the end that the delegate went
    // with its parent, the view.
    QPointer<TaskCardDelegate> alive(delegate);
    view->setItemDelegate(delegate);
    view->resize(360, 200);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const QRect card = delegate->cardRect(view->visualRect(model.index(0, 0)));
    const QPoint checkbox =
        TaskCardPainter::checkboxRect(delegate->contentOf(*t), card, delegate->colors(view->palette())).center();

    // Starts from a point away from the checkbox, so that the next move is a real change of
    // position even if the pointer was already there.
    QTest::mouseMove(view->viewport(), QPoint(1, 1));
    QTest::mouseMove(view->viewport(), checkbox);
    QTRY_COMPARE(delegate->checkboxHoverIndex(), QPersistentModelIndex(model.index(0, 0)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(delegate->checkboxHoverIndex(), QPersistentModelIndex());

    // A move to the same place would not be delivered.
    QTest::mouseMove(view->viewport(), checkbox + QPoint(0, 1));
    QTRY_COMPARE(delegate->checkboxHoverIndex(), QPersistentModelIndex(model.index(0, 0)));
    // The checkbox is hovered again at this point, so the view is destroyed with a hover still
    // recorded in the delegate.
    view.reset();
    QVERIFY(alive.isNull());
}

int main(int argc, char **argv)
{
    // The zone is set before the application exists and before any local time is computed. In
    // another zone the row at 23:30 UTC could fall on a different day.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // New widgets take the default locale, so the expected dates in the form "5/15/24" depend on
    // it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    TaskCardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_taskcard.moc"
