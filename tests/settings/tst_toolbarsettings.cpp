// The Toolbar page: rows by position, the remove buttons and the delete action, drops, the hidden
// tools, separators and the reset; every change saved, and the editor's toolbar following.
#include <core/settings.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/editortoolbar.h>
#include <settings/toolbarsettingsview.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QVariantAnimation>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using editor::EditorTool;
using editor::ToolbarConfiguration;
using editor::ToolbarEntry;
using settings::ToolbarItemDelegate;
using settings::ToolbarItemsModel;
using settings::ToolbarSettingsView;

namespace {

// "Title", "|" for a separator, ...
QStringList rowTexts(const QAbstractItemModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // A separator becomes a "|" so that a whole layout can be compared as one list or one
        // joined string, such as Title,Heading,Body,| for the first four default rows.
        out.append(index.data(ToolbarItemsModel::IsSeparatorRole).toBool() ? u"|"_s : index.data().toString());
    }
    return out;
}

// Reads the titles from the labels inside the buttons, so a test sees what the page shows rather
// than what the layout says. It relies on each button having its title as the second label found.
QStringList hiddenTitles(const ToolbarSettingsView &page)
{
    QStringList out;
    for (QPushButton *button : page.hiddenToolButtons()) {
        const QList<QLabel *> labels = button->findChildren<QLabel *>();
        // The icon, the title and the plus sign.
        out.append(labels.at(1)->text());
    }
    return out;
}

} // namespace

// Drives the page through its buttons, keys and viewport events, or changes the layout object
// directly, and then compares up to three views of the result: the rows of the model, the entries
// in the layout object and the bytes kept in the settings.
class ToolbarSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultLayout_elevenRows_eighteenHiddenInCaseOrder();
    void rows_iconTextsAndShortcuts_data();
    void rows_iconTextsAndShortcuts();
    void everyToolShown_hiddenSectionSaysSo();
    void removingEverything_keepsA200HighList_allToolsHidden();
    void removeButton_removesItsRow_withItsTooltip_data();
    void removeButton_removesItsRow_withItsTooltip();
    void deleteAction_largestFirst_savesOncePerRow();
    void deleteKey_removesTheSelectedRows();
    void drop_handsPositionsAndDestinationToTheLayout_data();
    void drop_handsPositionsAndDestinationToTheLayout();
    void addSeparatorTwice_twoAtTheEnd_saved();
    void hiddenTool_click_appendsItAfterATrailingSeparator();
    void reset_onTheDefaultLayout_writesAgainWithoutNotifying();
    void editorToolbar_followsThePage();
    void actions_moveTheRowsWithTheirMotion_data();
    void actions_moveTheRowsWithTheirMotion();

private:
    // Decodes the stored value afresh instead of asking the layout object, so comparing it with
    // visibleItems() shows that the change was really written.
    QList<ToolbarEntry> saved() const;

    // Each member uses the one above it. Keep this order, since members are destroyed from the
    // last to the first and the page must go before the layout, the settings and the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<ToolbarConfiguration> m_config;
    std::unique_ptr<ToolbarSettingsView> m_page;
};

// Qt Test calls this before every test function and again for every data row, so each case starts
// from an empty settings file and therefore from the default layout.
void ToolbarSettingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
    m_config = std::make_unique<ToolbarConfiguration>(m_settings.get());
    m_page = std::make_unique<ToolbarSettingsView>(m_config.get());
    m_page->resize(520, 900);
    // The page has to be shown because tests ask isVisible(), which is false for any child of a
    // hidden window, and because they aim mouse events at row rectangles.
    m_page->show();
}

void ToolbarSettingsTest::cleanup()
{
    // Takes things down against the order of init(): the page holds a pointer to the layout, and
    // the layout one to the settings.
    m_page.reset();
    // Widgets given to deleteLater() would otherwise wait for an event loop. Delivering the
    // deletions here lets them finish while the layout and the settings still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_config.reset();
    m_settings.reset();
    m_dir.reset();
}

QList<ToolbarEntry> ToolbarSettingsTest::saved() const
{
    // A value that does not decode gives an empty list, the same result as a saved layout with no
    // entries.
    return ToolbarConfiguration::decode(m_settings->value(ToolbarConfiguration::settingsKey).toByteArray())
        .value_or(QList<ToolbarEntry>());
}

void ToolbarSettingsTest::defaultLayout_elevenRows_eighteenHiddenInCaseOrder()
{
    QCOMPARE(rowTexts(m_page->itemsModel()),
             (QStringList{u"Title"_s, u"Heading"_s, u"Body"_s, u"|"_s, u"Bold"_s, u"Italic"_s, u"|"_s, u"Bullets"_s,
                          u"Task Card"_s, u"Table"_s, u"Prompt Snippet"_s}));
    // The layout shows 9 tools and 2 separators. Of the 27 tools that leaves 18 here, because
    // separators do not count as tools.
    QCOMPARE(hiddenTitles(*m_page),
             (QStringList{u"Underline"_s, u"Strikethrough"_s, u"Code"_s, u"Highlight"_s, u"Subscript"_s,
                          u"Superscript"_s, u"Align Left"_s, u"Align Center"_s, u"Align Right"_s, u"Align Justify"_s,
                          u"Numbers"_s, u"Tasks"_s, u"Quote"_s, u"Code Block"_s, u"Divider"_s, u"Image"_s, u"Link"_s,
                          u"Text Color"_s}));
    QVERIFY(!m_page->allVisibleText()->isVisible());
    QCOMPARE(m_page->addSeparatorButton()->text(), u"Add Separator"_s);
    QCOMPARE(m_page->resetButton()->text(), u"Reset to Defaults"_s);
}

// Qt Test pairs this function with the test of the same name without "_data" and runs that test
// once per row. The column names must match the names and types used in QFETCH.
void ToolbarSettingsTest::rows_iconTextsAndShortcuts_data()
{
    QTest::addColumn<EditorTool>("tool");
    QTest::addColumn<QString>("iconText");
    QTest::addColumn<QString>("shortcut");
    // Shortcuts as this platform writes them, as the menus do.
    QTest::newRow("title") << EditorTool::Title << u"H1"_s << u"Ctrl+1"_s;
    QTest::newRow("heading") << EditorTool::Heading << u"H2"_s << u"Ctrl+2"_s;
    QTest::newRow("body") << EditorTool::Body << u"B"_s << u"Ctrl+0"_s;
    // An empty icon text stands for a tool that is not drawn as letters.
    QTest::newRow("bold: symbol") << EditorTool::Bold << QString() << u"Ctrl+B"_s;
    QTest::newRow("bullets: with Shift") << EditorTool::BulletList << QString() << u"Ctrl+Shift+8"_s;
    QTest::newRow("code block: with Alt") << EditorTool::CodeBlock << QString() << u"Ctrl+Alt+C"_s;
    QTest::newRow("table: no shortcut") << EditorTool::Table << QString() << QString();
    QTest::newRow("text colour: no shortcut") << EditorTool::TextColor << QString() << QString();
}

void ToolbarSettingsTest::rows_iconTextsAndShortcuts()
{
    QFETCH(EditorTool, tool);
    QFETCH(QString, iconText);
    QFETCH(QString, shortcut);
    QCOMPARE(settings::toolIconText(tool), iconText);
    // With a single entry in the layout the tool is at row 0, so tools missing from the default
    // layout, such as the code block, can be checked in the same way.
    m_config->setVisibleItems({ToolbarEntry::tool(tool)});
    const QModelIndex index = m_page->itemsModel()->index(0, 0);
    QCOMPARE(index.data(ToolbarItemsModel::ShortcutRole).toString(), shortcut);
    QCOMPARE(index.data().toString(), editor::title(tool));
}

void ToolbarSettingsTest::everyToolShown_hiddenSectionSaysSo()
{
    QList<ToolbarEntry> all;
    for (EditorTool tool : editor::allEditorTools())
        all.append(ToolbarEntry::tool(tool));
    // The change goes to the layout object and not through the page, so the checks below also show
    // that the page follows changes made elsewhere.
    m_config->setVisibleItems(all);
    QVERIFY(m_page->hiddenToolButtons().isEmpty());
    QVERIFY(m_page->allVisibleText()->isVisible());
    QCOMPARE(m_page->allVisibleText()->text(), u"All tools are visible in the toolbar"_s);
    QCOMPARE(m_page->itemsModel()->rowCount(), 27);
}

void ToolbarSettingsTest::removingEverything_keepsA200HighList_allToolsHidden()
{
    // Entries move up after each removal, so position 0 stays valid until the list is empty. From
    // the default layout this takes 11 passes, and both separators go as well.
    while (m_config->visibleItems().size() > 0)
        m_config->removeItem(0);
    QCOMPARE(m_page->itemsModel()->rowCount(), 0);
    // The list never gets lower than 200, so an empty one still has an area to drop on or look at.
    // Any larger height comes from the number of rows.
    QCOMPARE(m_page->itemsList()->height(), 200);
    QCOMPARE(m_page->hiddenToolButtons().size(), 27);
    QVERIFY(saved().isEmpty());
}

void ToolbarSettingsTest::removeButton_removesItsRow_withItsTooltip_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("left");
    // Row 1 is Heading and row 3 is the first separator of the default layout. The tooltip differs
    // by kind of row, so both kinds are needed.
    QTest::newRow("tool") << 1 << u"Remove from toolbar"_s << u"Title,Body,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("separator") << 3 << u"Remove separator"_s << u"Title,Heading,Body,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
}

void ToolbarSettingsTest::removeButton_removesItsRow_withItsTooltip()
{
    QFETCH(int, row);
    QFETCH(QString, tooltip);
    QFETCH(QString, left);
    settings::ToolbarItemsList *list = m_page->itemsList();
    const QRect rowRect = list->visualRect(m_page->itemsModel()->index(row, 0));
    // The button is addressed as a rectangle inside the row and not as a child widget, so both the
    // tooltip event and the click go to the viewport at this point.
    const QPoint button = ToolbarItemDelegate::removeButtonRect(rowRect).center();

    // Sending the event directly avoids waiting for the hover delay. It needs the point twice, in
    // viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, button, list->viewport()->mapToGlobal(button));
    QCoreApplication::sendEvent(list->viewport(), &help);
    QCOMPARE(QToolTip::text(), tooltip);
    // The tooltip text is global to the application, so it is cleared before it can answer for the
    // next data row.
    QToolTip::hideText();

    // Created only now, so that it counts the writes of the click and none from the setup.
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button);
    QCOMPARE(rowTexts(m_page->itemsModel()).join(u','), left);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(saved(), m_config->visibleItems());
    // A click on the row's text removes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect.topLeft() + QPoint(60, 10));
    QCOMPARE(rowTexts(m_page->itemsModel()).join(u','), left);
}

void ToolbarSettingsTest::deleteAction_largestFirst_savesOncePerRow()
{
    m_config->setVisibleItems({ToolbarEntry::tool(EditorTool::Bold), ToolbarEntry::tool(EditorTool::Italic),
                               ToolbarEntry::separator(), ToolbarEntry::tool(EditorTool::Code),
                               ToolbarEntry::tool(EditorTool::Link)});
    QSignalSpy changes(m_config.get(), &ToolbarConfiguration::visibleItemsChanged);
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    // Position 9 does not exist and is passed over, hence two changes and two writes below. The
    // order matters: removing 3 (Code) and then 1 (Italic) leaves Bold,|,Link, whereas removing 1
    // first would shift Link to position 3 and take it instead of Code.
    m_page->deletePositions({1, 3, 9});
    QCOMPARE(rowTexts(m_page->itemsModel()), (QStringList{u"Bold"_s, u"|"_s, u"Link"_s}));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(saved(), m_config->visibleItems());
}

void ToolbarSettingsTest::deleteKey_removesTheSelectedRows()
{
    settings::ToolbarItemsList *list = m_page->itemsList();
    list->setFocus();
    QItemSelectionModel *selection = list->selectionModel();
    // The Select flag adds to the selection without clearing it, so rows 0 (Title) and 4 (Bold)
    // are both selected when the key arrives.
    selection->select(m_page->itemsModel()->index(0, 0), QItemSelectionModel::Select);
    selection->select(m_page->itemsModel()->index(4, 0), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(rowTexts(m_page->itemsModel()),
             (QStringList{u"Heading"_s, u"Body"_s, u"|"_s, u"Italic"_s, u"|"_s, u"Bullets"_s, u"Task Card"_s,
                          u"Table"_s, u"Prompt Snippet"_s}));
    // Nine rows are left and row 2 is now a separator. Backspace must work like Delete and take
    // this one row alone, which leaves eight.
    selection->select(m_page->itemsModel()->index(2, 0), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(m_config->visibleItems().size(), 8);
}

void ToolbarSettingsTest::drop_handsPositionsAndDestinationToTheLayout_data()
{
    QTest::addColumn<QList<int>>("dragged");
    // The row under the pointer, or -1 for the empty space below the last row, where the lowerHalf
    // column has no effect.
    QTest::addColumn<int>("onto");
    QTest::addColumn<bool>("lowerHalf");
    QTest::addColumn<QString>("after");
    QTest::newRow("first below the third")
        << QList<int>{0} << 2 << true << u"Heading,Body,Title,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("last above the first")
        << QList<int>{10} << 0 << false << u"Prompt Snippet,Title,Heading,Body,|,Bold,Italic,|,Bullets,Task Card,Table"_s;
    // Title and Bold are not neighbours, yet they land next to each other at the end and keep
    // their order.
    QTest::newRow("two onto the end")
        << QList<int>{0, 4} << -1 << false << u"Heading,Body,|,Italic,|,Bullets,Task Card,Table,Prompt Snippet,Title,Bold"_s;
}

void ToolbarSettingsTest::drop_handsPositionsAndDestinationToTheLayout()
{
    QFETCH(QList<int>, dragged);
    QFETCH(int, onto);
    QFETCH(bool, lowerHalf);
    QFETCH(QString, after);
    settings::ToolbarItemsList *list = m_page->itemsList();
    QModelIndexList indexes;
    for (int row : dragged)
        indexes.append(m_page->itemsModel()->index(row, 0));
    // mimeData() hands over a new object that the caller owns. The events below only point to it,
    // so it has to outlive all three.
    std::unique_ptr<QMimeData> data(m_page->itemsModel()->mimeData(indexes));
    QPoint point;
    if (onto < 0) {
        // Below the last row.
        const QRect last = list->visualRect(m_page->itemsModel()->index(10, 0));
        point = QPoint(last.center().x(), last.bottom() + 5);
    } else {
        const QRect rect = list->visualRect(m_page->itemsModel()->index(onto, 0));
        // Three pixels inside the edge puts the point clearly in one half of the row: the lower
        // half inserts after the row, the upper half before it.
        point = lowerHalf ? QPoint(rect.center().x(), rect.bottom() - 3) : QPoint(rect.center().x(), rect.top() + 3);
    }
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    // Enter, move and drop are sent by hand in the order a real drag delivers them, so the test
    // does not depend on a drag loop or on the system pointer.
    QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(point), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(rowTexts(m_page->itemsModel()).join(u','), after);
    // One drop is one write, also when it moves two rows.
    QCOMPARE(writes.size(), 1);
}

void ToolbarSettingsTest::addSeparatorTwice_twoAtTheEnd_saved()
{
    m_page->addSeparatorButton()->click();
    m_page->addSeparatorButton()->click();
    const QStringList rows = rowTexts(m_page->itemsModel());
    // The 11 default rows plus two. Separators side by side are kept and not merged into one.
    QCOMPARE(rows.size(), 13);
    QCOMPARE(rows.mid(10), (QStringList{u"Prompt Snippet"_s, u"|"_s, u"|"_s}));
    QCOMPARE(saved(), m_config->visibleItems());
}

void ToolbarSettingsTest::hiddenTool_click_appendsItAfterATrailingSeparator()
{
    m_config->addSeparator();
    // The buttons are found by object name, "addTool-" followed by the tool's identifier, so a
    // change to that naming breaks this lookup and those further down.
    QPushButton *underline = m_page->findChild<QPushButton *>(u"addTool-underline"_s);
    QVERIFY(underline);
    underline->click();
    QCOMPARE(rowTexts(m_page->itemsModel()).mid(10), (QStringList{u"Prompt Snippet"_s, u"|"_s, u"Underline"_s}));
    QVERIFY(!hiddenTitles(*m_page).contains(u"Underline"_s));
    QCOMPARE(m_page->hiddenToolButtons().size(), 17);
    QCOMPARE(saved(), m_config->visibleItems());
    // Runs deletions that the click may have put off, while the page and the layout are still
    // there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ToolbarSettingsTest::reset_onTheDefaultLayout_writesAgainWithoutNotifying()
{
    QSignalSpy changes(m_config.get(), &ToolbarConfiguration::visibleItemsChanged);
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    m_page->resetButton()->click();
    // The layout is already the default, so listeners hear nothing, but the value is still written
    // once.
    QCOMPARE(changes.size(), 0);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(m_page->itemsModel()->rowCount(), 11);

    // Title is removed and Quote added, so the reset has a missing tool to bring back and an extra
    // one to take out. Listeners must hear of both as one change.
    m_config->removeItem(0);
    m_config->addTool(EditorTool::Quote);
    // Drops the signals from the two edits above, so that the count below belongs to the reset
    // alone.
    changes.clear();
    m_page->resetButton()->click();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(m_config->visibleItems(), ToolbarConfiguration::defaultLayout());
    QCOMPARE(saved(), ToolbarConfiguration::defaultLayout());
}

void ToolbarSettingsTest::editorToolbar_followsThePage()
{
    // The toolbar and the page share one layout object and do not know each other. As a local
    // variable the toolbar is gone before cleanup() deletes that object.
    editor::ui::EditorToolbar toolbar(m_config.get());
    toolbar.resize(1200, 60);
    toolbar.show();
    QVERIFY(!toolbar.findChild<QToolButton *>(u"tool-underline"_s));
    m_page->findChild<QPushButton *>(u"addTool-underline"_s)->click();
    QVERIFY(toolbar.findChild<QToolButton *>(u"tool-underline"_s));
    m_page->deletePositions({0});
    // This lookup runs before any deferred deletion is delivered, so the old button must already
    // be out of the toolbar's children under that name, not merely waiting to be deleted.
    QVERIFY(!toolbar.findChild<QToolButton *>(u"tool-title"_s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ToolbarSettingsTest::actions_moveTheRowsWithTheirMotion_data()
{
    // A small command: the first word picks the branch in the test, the rest are its arguments.
    // "remove 1" clicks the remove button of row 1, and "drop 0 2" drops row 0 below row 2.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<QStringList>("motions");
    QTest::addColumn<QString>("after");
    const QString defaults = u"Title,Heading,Body,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    // The names of the motions expected, in the order they start. A tool that changes sides moves
    // rows in both lists, while a separator never joins the hidden tools and moves only the
    // toolbar rows.
    const QStringList both{u"toolbarRows"_s, u"hiddenToolRows"_s};
    const QStringList rows{u"toolbarRows"_s};
    QTest::newRow("remove a tool: its row folds away, it joins the hidden tools")
        << u"remove 1"_s << false << both << u"Title,Body,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("remove a separator: only its row folds away")
        << u"remove 3"_s << false << rows << u"Title,Heading,Body,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("add separator: a row unfolds at the end") << u"separator"_s << false << rows << defaults + u",|"_s;
    QTest::newRow("add a hidden tool: it moves from one list to the other")
        << u"add quote"_s << false << both << defaults + u",Quote"_s;
    QTest::newRow("reset: the missing row unfolds") << u"reset"_s << false << both << defaults;
    QTest::newRow("delete key: at once") << u"delete 1"_s << false << QStringList()
                                         << u"Title,Body,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("drop: at once") << u"drop 0 2"_s << false << QStringList()
                                   << u"Heading,Body,Title,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("remove, reduced motion: at once")
        << u"remove 1"_s << true << QStringList() << u"Title,Body,|,Bold,Italic,|,Bullets,Task Card,Table,Prompt Snippet"_s;
    QTest::newRow("add a hidden tool, reduced motion: at once")
        << u"add quote"_s << true << QStringList() << defaults + u",Quote"_s;
    QTest::newRow("reset, reduced motion: at once") << u"reset"_s << true << QStringList() << defaults;
}

void ToolbarSettingsTest::actions_moveTheRowsWithTheirMotion()
{
    QFETCH(QString, action);
    QFETCH(bool, reduced);
    QFETCH(QStringList, motions);
    QFETCH(QString, after);
    // Holds for the rest of the scope, so it has to stand before the action that decides whether
    // to animate.
    const theme::ui::ReducedMotionOverride motion(reduced);
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // Gives the reset something to restore: Heading leaves the layout here and has to unfold again
    // when the button is clicked.
    if (action == u"reset"_s)
        m_config->removeItem(1); // not through the page: at once
    settings::ToolbarItemsList *list = m_page->itemsList();
    // For the reset case these values are taken after Heading was removed, so they describe the
    // ten-row list from which the motion starts.
    const int heightBefore = list->height();
    const QStringList hiddenBefore = hiddenTitles(*m_page);

    // Created after the setup so that it records only what the action starts.
    const theme::ui::MotionProbe probe;
    const QStringList words = action.split(u' ');
    if (words.first() == u"remove"_s) {
        const QRect rect = list->visualRect(m_page->itemsModel()->index(words.at(1).toInt(), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ToolbarItemDelegate::removeButtonRect(rect).center());
    } else if (words.first() == u"separator"_s) {
        m_page->addSeparatorButton()->click();
    } else if (words.first() == u"add"_s) {
        m_page->findChild<QPushButton *>(u"addTool-"_s + words.at(1))->click();
    } else if (words.first() == u"reset"_s) {
        m_page->resetButton()->click();
    } else if (words.first() == u"delete"_s) {
        list->setFocus();
        list->selectionModel()->select(m_page->itemsModel()->index(words.at(1).toInt(), 0), QItemSelectionModel::Select);
        QTest::keyClick(list, Qt::Key_Delete);
    } else if (words.first() == u"drop"_s) {
        // Raises the list's signal directly, without drag events. The destination counts positions
        // before the move, so "drop 0 2" asks for 3, which puts Title behind Body.
        emit list->moveRequested({words.at(1).toInt()}, words.at(2).toInt() + 1);
    }

    // The layout, the model and its save are final at once, whatever is painted.
    QCOMPARE(rowTexts(m_page->itemsModel()).join(u','), after);
    QCOMPARE(m_config->visibleItems().size(), after.split(u',').size());
    QCOMPARE(saved(), m_config->visibleItems());
    const QStringList hiddenAfter = hiddenTitles(*m_page);
    // The height follows from the rows plus 4 pixels, but is at least 200. It is worked out from
    // the expected text, where each comma separates two entries, and not read from the list.
    const int heightAfter = std::max(200, int(after.split(u',').size()) * ToolbarItemDelegate::rowHeight + 4);
    QCOMPARE(probe.names(), motions);
    if (motions.isEmpty()) {
        QCOMPARE(list->height(), heightAfter);
        QVERIFY(!list->rowsMotion()->isRunning());
        QVERIFY(!m_page->hiddenToolsMotion()->isRunning());
        // Goes through every add button, including those of tools now in the toolbar. isHidden()
        // tells whether the button itself was hidden, whatever the state of its parents.
        for (QPushButton *button : m_page->findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(u"addTool-"_s))
                QCOMPARE(!button->isHidden(), m_page->hiddenToolButtons().contains(button));
        }
        return;
    }
    for (const theme::ui::MotionProbe::Started &started : probe.started()) {
        QCOMPARE(started.durationMs, 350);
        QCOMPARE(started.curve.kind, theme::ui::AnimationCurve::Kind::easeInOut);
    }
    // Halfway the list is between its heights and paints rows on their way.
    QAbstractAnimation *rows = probe.last(u"toolbarRows"_s)->animation();
    // The model has already changed, but at the start of the motion the list keeps its old height.
    QCOMPARE(list->height(), heightBefore);
    // Setting the time by hand reaches the middle of the 350 ms without waiting. The strict
    // comparison below needs two different heights, so a case whose layouts both fit into the 200
    // minimum would fail here.
    rows->setCurrentTime(175);
    QVERIFY(list->height() > std::min(heightBefore, heightAfter) && list->height() < std::max(heightBefore, heightAfter));
    const QImage middle = list->viewport()->grab().toImage();
    if (motions.contains(u"hiddenToolRows"_s)) {
        // The row that comes or goes is half folded and faded; it takes no click while it leaves.
        QStringList changed = hiddenBefore.size() > hiddenAfter.size() ? hiddenBefore : hiddenAfter;
        // Strikes every title of the shorter list from the longer one, which leaves the tool that
        // changed sides. For "add quote" the hidden tools go from 18 to 17 and Quote remains.
        for (const QString &title : (hiddenBefore.size() > hiddenAfter.size() ? hiddenAfter : hiddenBefore))
            changed.removeOne(title);
        QCOMPARE(changed.size(), 1);
        QPushButton *moving = nullptr;
        // Searches all buttons of the page because a leaving one is no longer in
        // hiddenToolButtons(). The size check comes before labels.at(1), which would be out of
        // range for a button without labels.
        for (QPushButton *button : m_page->findChildren<QPushButton *>()) {
            const QList<QLabel *> labels = button->findChildren<QLabel *>();
            if (button->objectName().startsWith(u"addTool-"_s) && labels.size() == 3 && labels.at(1)->text() == changed.first())
                moving = button;
        }
        QVERIFY(moving);
        // The hidden tools have an animation of their own, so it is moved separately from that of
        // the toolbar rows.
        probe.last(u"hiddenToolRows"_s)->animation()->setCurrentTime(175);
        QVERIFY(moving->isVisible());
        QVERIFY(moving->maximumHeight() > 0 && moving->maximumHeight() < moving->sizeHint().height() + 8);
        QCOMPARE(moving->testAttribute(Qt::WA_TransparentForMouseEvents), hiddenAfter.size() < hiddenBefore.size());
        probe.last(u"hiddenToolRows"_s)->animation()->setCurrentTime(350);
        // At the end a leaving button is hidden and an arriving one stays. The fading effect and
        // the mouse attribute must be gone in both cases, or a button shown again later would stay
        // faded or ignore clicks.
        QCOMPARE(moving->isVisible(), hiddenAfter.size() > hiddenBefore.size());
        QVERIFY(!moving->graphicsEffect());
        QVERIFY(!moving->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // Reaching the full duration also stops the animation, which is why the next check can follow
    // without an event loop.
    rows->setCurrentTime(350);
    QVERIFY(!list->rowsMotion()->isRunning());
    QCOMPARE(list->height(), heightAfter);
    QVERIFY(list->viewport()->grab().toImage() != middle);

    // A change while the rows move shows at once.
    m_page->addSeparatorButton()->click();
    // The click above started a motion that is still running. The count is taken after it, so the
    // next click must add none and must end the running one.
    const qsizetype started = probe.started().size();
    m_page->addSeparatorButton()->click();
    QCOMPARE(probe.started().size(), started);
    QVERIFY(!list->rowsMotion()->isRunning());
    // The height fits both new separators at once, with no step in between.
    QCOMPARE(list->height(), std::max(200, int(m_config->visibleItems().size()) * ToolbarItemDelegate::rowHeight + 4));
}

// Supplies main() with an application object and runs the test slots in the order of their
// declaration.
QTEST_MAIN(ToolbarSettingsTest)
#include "tst_toolbarsettings.moc"
