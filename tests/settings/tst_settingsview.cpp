// The settings window's content: the section table, the list whose one row is always selected, the
// pages made afresh on each selection, and pages that open on odd stored values without writing.
#include "../support/storefixture.h"

#include <core/settings.h>
#include <editor/customdictionarymanager.h>
#include <editor/toolbarconfiguration.h>
#include <model/taskstore.h>
#include <settings/editorsettingsview.h>
#include <settings/generalsettingsview.h>
#include <settings/settingspages.h>
#include <settings/settingssection.h>
#include <settings/settingsview.h>
#include <settings/toolbarsettingsview.h>
#include <tasks/taskssettingsview.h>
#include <theme/thememanager.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using settings::SettingsSection;
using settings::SettingsView;

// The section and the optional section are both used as types of data columns, which QTest stores
// by meta type.
Q_DECLARE_METATYPE(tolvu::settings::SettingsSection)
Q_DECLARE_METATYPE(std::optional<tolvu::settings::SettingsSection>)

class SettingsViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sectionTable_data();
    void sectionTable();
    void sectionFromRaw_data();
    void sectionFromRaw();
    void opens_onGeneral_withItsRowSelected();
    void sectionColumn_startsAt180_between160And220();
    void eachSection_showsItsPage_data();
    void eachSection_showsItsPage();
    void clickingTheSelectedRow_keepsThePage();
    void selection_cannotBeCleared();
    void switchingAwayAndBack_dropsAnOpenConfirmation();
    void openingEveryPage_leavesTheSettingsFileUnchanged();

private:
    // A window with every page registered, shown at its usual size.
    std::unique_ptr<SettingsView> openView();
    void clickRow(SettingsView *view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Declared from the base upwards: the temporary store owns the settings and the model context,
    // and the objects after it are given pointers into it.
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<theme::ThemeManager> m_theme;
    std::unique_ptr<editor::ToolbarConfiguration> m_toolbar;
    std::unique_ptr<editor::CustomDictionaryManager> m_dictionary;
};

void SettingsViewTest::init()
{
    m_store = std::make_unique<testsupport::TemporaryStore>();
    m_tasks = std::make_unique<model::TaskStore>();
    // The task store is made without a context and gets the one of the temporary store, so the
    // Tasks page works on data that vanishes with the test.
    m_tasks->setModelContext(&m_store->context);
    m_theme = std::make_unique<theme::ThemeManager>(&m_store->settings);
    m_toolbar = std::make_unique<editor::ToolbarConfiguration>(&m_store->settings);
    // The word list lies in the temporary folder, so no test can touch the dictionary of the
    // person running it.
    m_dictionary = std::make_unique<editor::CustomDictionaryManager>(m_store->dir.filePath(u"words.txt"_s));
}

void SettingsViewTest::cleanup()
{
    // The store goes last, since the others were given pointers to its settings or its context.
    m_dictionary.reset();
    m_toolbar.reset();
    m_theme.reset();
    m_tasks.reset();
    m_store.reset();
}

// The view gets plain pointers to the members, so it has to be gone before cleanup() runs. The
// tests keep it in a local variable, which sees to that.
std::unique_ptr<SettingsView> SettingsViewTest::openView()
{
    auto view = std::make_unique<SettingsView>();
    settings::SettingsServices services;
    services.themeManager = m_theme.get();
    services.toolbarConfiguration = m_toolbar.get();
    services.customDictionary = m_dictionary.get();
    services.settings = &m_store->settings;
    services.taskStore = m_tasks.get();
    // The pages are registered before the window is shown, so the first section already has its
    // real page when a test looks at it.
    settings::registerSettingsPages(view.get(), services);
    view->resize(700, 550);
    view->show();
    return view;
}

void SettingsViewTest::clickRow(SettingsView *view, int row, Qt::KeyboardModifiers modifiers)
{
    QListWidget *list = view->sectionList();
    const QRect rect = list->visualItemRect(list->item(row));
    // Item views take their mouse events on the viewport, and visualItemRect() uses its
    // coordinates. A real click, unlike setting the row in code, goes through the list's selection
    // rules, which is what the modifier tests need.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

void SettingsViewTest::sectionTable_data()
{
    QTest::addColumn<SettingsSection>("section");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("position");
    // The last column is the place in the list. It equals the numeric value of the section, and
    // the tests that click on a row by int(section) rely on that.
    QTest::newRow("general") << SettingsSection::General << u"general"_s << u"General"_s << u"gearshape"_s << 0;
    QTest::newRow("editor") << SettingsSection::Editor << u"editor"_s << u"Editor"_s << u"pencil"_s << 1;
    QTest::newRow("toolbar") << SettingsSection::Toolbar << u"toolbar"_s << u"Toolbar"_s << u"slider.horizontal.3"_s << 2;
    QTest::newRow("tasks") << SettingsSection::Tasks << u"tasks"_s << u"Tasks"_s << u"checklist"_s << 3;
    QTest::newRow("account") << SettingsSection::Account << u"account"_s << u"Account"_s << u"person.circle"_s << 4;
    QTest::newRow("teams") << SettingsSection::Teams << u"teams"_s << u"Teams"_s << u"person.3"_s << 5;
    QTest::newRow("planner") << SettingsSection::Planner << u"planner"_s << u"Planner"_s << u"calendar"_s << 6;
    QTest::newRow("backup") << SettingsSection::Backup << u"backup"_s << u"Backup"_s << u"externaldrive"_s << 7;
}

void SettingsViewTest::sectionTable()
{
    QFETCH(SettingsSection, section);
    QFETCH(QString, raw);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(int, position);
    QCOMPARE(settings::rawValue(section), raw);
    QCOMPARE(settings::title(section), title);
    QCOMPARE(settings::symbol(section), symbol);
    // The list order is the table's order, and the list shows the titles in it.
    QCOMPARE(int(settings::allSettingsSections().indexOf(section)), position);
    // No pages are registered on this view. The list of sections comes from the table alone and is
    // complete without them.
    SettingsView view;
    QCOMPARE(view.sectionList()->count(), 8);
    QCOMPARE(view.sectionList()->item(position)->text(), title);
}

void SettingsViewTest::sectionFromRaw_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<SettingsSection>>("section");
    // The optional is spelled out because QTest compares the type of the value with that of the
    // column. A bare section would not match the declared type.
    QTest::newRow("general") << u"general"_s << std::optional(SettingsSection::General);
    QTest::newRow("backup") << u"backup"_s << std::optional(SettingsSection::Backup);
    // The text has to match exactly. Case isn't folded and blanks aren't trimmed, so "General" and
    // " general" both give no section.
    QTest::newRow("capitalised") << u"General"_s << std::optional<SettingsSection>();
    QTest::newRow("leading space") << u" general"_s << std::optional<SettingsSection>();
    // A trailing newline gets its own row because some ways of matching, such as a pattern ending
    // in $, let it through.
    QTest::newRow("trailing newline") << u"teams\n"_s << std::optional<SettingsSection>();
    QTest::newRow("empty") << QString() << std::optional<SettingsSection>();
}

void SettingsViewTest::sectionFromRaw()
{
    QFETCH(QString, text);
    QFETCH(std::optional<SettingsSection>, section);
    QCOMPARE(settings::settingsSectionFromRaw(text), section);
}

void SettingsViewTest::opens_onGeneral_withItsRowSelected()
{
    const auto view = openView();
    QCOMPARE(view->selectedSection(), SettingsSection::General);
    // Being the current row and being selected are different things in a list widget, so the
    // selection is checked for itself and not inferred from the section.
    QCOMPARE(view->sectionList()->selectedItems().size(), 1);
    QCOMPARE(view->sectionList()->selectedItems().constFirst()->text(), u"General"_s);
    QVERIFY(qobject_cast<settings::GeneralSettingsView *>(view->currentPage()));
    QVERIFY(view->currentPage()->isVisible());
}

void SettingsViewTest::sectionColumn_startsAt180_between160And220()
{
    SettingsView view;
    view.resize(700, 550);
    view.show();
    // The splitter hands out its widths when the window is laid out, so the sizes are read after
    // the window has appeared.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.splitter()->sizes().constFirst(), 180);
    QCOMPARE(view.sectionColumn()->minimumWidth(), 160);
    QCOMPARE(view.sectionColumn()->maximumWidth(), 220);
    // Dragging the divider stops at the bounds.
    QSplitterHandle *handle = view.splitter()->handle(1);
    // The move is built by hand so that it carries the left button as held down. A splitter handle
    // ignores moves without it, and it works from the global position, which is given as well.
    const auto dragDivider = [handle](int dx) {
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), handle->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
    };
    // From 180 a drag of 200 would lead to 380, but the column stops at its maximum of 220.
    dragDivider(200);
    QCOMPARE(view.sectionColumn()->width(), 220);
    // From 220 a drag of -300 passes the left edge. A splitter may collapse a child that is pulled
    // below its minimum, so this also shows that the column stays open at 160.
    dragDivider(-300);
    QCOMPARE(view.sectionColumn()->width(), 160);
}

void SettingsViewTest::eachSection_showsItsPage_data()
{
    QTest::addColumn<SettingsSection>("section");
    QTest::addColumn<QString>("page");
    // The pages are named by the class name in their meta object, with its namespaces. Renaming a
    // page class or moving it to another namespace means changing the text here.
    QTest::newRow("general") << SettingsSection::General << u"tolvu::settings::GeneralSettingsView"_s;
    QTest::newRow("editor") << SettingsSection::Editor << u"tolvu::settings::EditorSettingsView"_s;
    QTest::newRow("toolbar") << SettingsSection::Toolbar << u"tolvu::settings::ToolbarSettingsView"_s;
    QTest::newRow("tasks") << SettingsSection::Tasks << u"tolvu::tasks::TasksSettingsView"_s;
    QTest::newRow("account") << SettingsSection::Account << u"tolvu::settings::AccountSettingsView"_s;
    QTest::newRow("teams") << SettingsSection::Teams << u"tolvu::sharing::ui::TeamSettingsView"_s;
    QTest::newRow("planner") << SettingsSection::Planner << u"tolvu::settings::PlannerSettingsView"_s;
    QTest::newRow("backup") << SettingsSection::Backup << u"tolvu::settings::BackupSettingsView"_s;
}

void SettingsViewTest::eachSection_showsItsPage()
{
    QFETCH(SettingsSection, section);
    QFETCH(QString, page);
    const auto view = openView();
    // The row number is the value of the section, which holds as long as the enum and the list
    // keep the same order. sectionTable checks the list's order.
    clickRow(view.get(), int(section));
    QCOMPARE(view->selectedSection(), section);
    QWidget *shown = view->currentPage();
    QVERIFY(shown);
    const QString name = page.startsWith(u"tolvu::"_s) ? QString::fromLatin1(shown->metaObject()->className())
                                                       : shown->objectName();
    QCOMPARE(name, page);
    // A page could be the current one and still be hidden, so its visibility is checked
    // separately.
    QVERIFY(shown->isVisible());
    if (name == u"settingsPlaceholder"_s) {
        const QList<QLabel *> lines = shown->findChildren<QLabel *>();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.constFirst()->text().startsWith(settings::title(section)));
    }
    // Only the one page is in the detail column.
    QCOMPARE(view->currentPage()->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(),
             1);
}

void SettingsViewTest::clickingTheSelectedRow_keepsThePage()
{
    const auto view = openView();
    clickRow(view.get(), int(SettingsSection::Tasks));
    // A QPointer turns null when its widget is deleted. Comparing addresses alone could be fooled,
    // as a new page may be given the memory of the old one.
    const QPointer<QWidget> page = view->currentPage();
    // The spy starts after the first click, which is a real change. The second click and the call
    // from code both name the current section and must stay silent.
    QSignalSpy changes(view.get(), &SettingsView::selectedSectionChanged);
    clickRow(view.get(), int(SettingsSection::Tasks));
    view->setSelectedSection(SettingsSection::Tasks);
    QCOMPARE(view->currentPage(), page.data());
    // Needed beside the comparison above, which would also hold if both sides were null.
    QVERIFY(page);
    QCOMPARE(changes.size(), 0);
}

void SettingsViewTest::selection_cannotBeCleared()
{
    const auto view = openView();
    // In an ordinary list a click with Ctrl toggles a row: the first selects Editor and the second
    // would clear it again. Here the second one must change nothing, because the window needs a
    // section to show.
    clickRow(view.get(), int(SettingsSection::Editor), Qt::ControlModifier);
    QCOMPARE(view->selectedSection(), SettingsSection::Editor);
    clickRow(view.get(), int(SettingsSection::Editor), Qt::ControlModifier);
    QCOMPARE(view->sectionList()->selectedItems().size(), 1);
    QCOMPARE(view->selectedSection(), SettingsSection::Editor);
    // Empty space below the rows selects nothing else.
    QTest::mouseClick(view->sectionList()->viewport(), Qt::LeftButton, {},
                      QPoint(20, view->sectionList()->viewport()->height() - 4));
    QCOMPARE(view->sectionList()->selectedItems().size(), 1);
    QCOMPARE(view->selectedSection(), SettingsSection::Editor);
}

void SettingsViewTest::switchingAwayAndBack_dropsAnOpenConfirmation()
{
    // The statuses exist and are loaded before the window opens, so the Tasks page starts with
    // something to list.
    m_tasks->ensureDefaultStatuses();
    m_tasks->refresh();
    const auto view = openView();
    clickRow(view.get(), int(SettingsSection::Tasks));
    QPointer<tasks::TasksSettingsView> page = qobject_cast<tasks::TasksSettingsView *>(view->currentPage());
    QVERIFY(page);
    // The click returns while the question is still open, so the dialog doesn't block. That makes
    // it possible to switch sections behind it.
    page->resetButton()->click();
    QVERIFY(page->showingResetConfirm());
    const QPointer<QMessageBox> confirm = page->resetConfirm();
    QVERIFY(confirm);

    view->setSelectedSection(SettingsSection::Editor);
    view->setSelectedSection(SettingsSection::Tasks);
    // No events are processed between the switch and this check, so the old page has to be deleted
    // at once and not at some later turn of the event loop. Its message box must go with it, or an
    // answer could arrive for a page that no longer exists.
    QVERIFY(!page);
    QVERIFY(!confirm);
    auto *fresh = qobject_cast<tasks::TasksSettingsView *>(view->currentPage());
    // The page is made again on return, so none of its transient state may survive: no question,
    // no sheet, no status being edited and no error.
    QVERIFY(fresh);
    QVERIFY(!fresh->showingResetConfirm());
    QVERIFY(!fresh->showingAddSheet());
    QCOMPARE(fresh->editingStatus(), nullptr);
    QCOMPARE(fresh->deleteError(), std::nullopt);
    // The section was changed from code this time, and the list has to follow just as it leads
    // when it is clicked.
    QCOMPARE(view->sectionList()->currentRow(), int(SettingsSection::Tasks));
}

void SettingsViewTest::openingEveryPage_leavesTheSettingsFileUnchanged()
{
    core::Settings &stored = m_store->settings;
    // Several of these values have no counterpart in the controls. The font doesn't exist, the
    // week start of 4 isn't offered and the row height of 40 is above the slider's 32. A page that
    // corrected them while loading would change the file.
    stored.setValue(u"spellCheckLanguage"_s, u"de_DE"_s);
    stored.setValue(u"spellCheckEnabled"_s, false);
    stored.setValue(u"sidebarShowTrash"_s, false);
    stored.setValue(u"plannerWeekStartsOn"_s, 4);
    stored.setValue(u"plannerSlotHeight"_s, 40);
    stored.setValue(u"theme.editorFontFamily"_s, u"No Such Family"_s);
    stored.setValue(u"theme.editorFontSize"_s, 40);
    stored.setValue(u"theme.editorContentWidth"_s, 1234);
    stored.sync();
    // The manager reads what was stored, then the file is what the pages must leave alone.
    m_theme = std::make_unique<theme::ThemeManager>(&stored);
    m_toolbar = std::make_unique<editor::ToolbarConfiguration>(&stored);
    // The managers were just rebuilt over these values. A second sync puts anything they wrote
    // themselves into the bytes taken as the starting point, so that later differences come from
    // the pages.
    stored.sync();
    QFile file(m_store->dir.filePath(u"settings.ini"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Guards the comparison at the end: two files without the stored values would also be equal.
    QVERIFY(before.contains("de_DE"));

    const auto view = openView();
    // General is already open when the first round begins, so selecting it there makes no new
    // page. In the second round it is reached from another section and built again like the rest.
    for (int round = 0; round < 2; ++round) {
        for (SettingsSection section : settings::allSettingsSections()) {
            view->setSelectedSection(section);
            // Gives work that a page put off until the event loop a chance to run while that page
            // is still the current one.
            QCoreApplication::processEvents();
        }
    }
    view->setSelectedSection(SettingsSection::Editor);
    auto *editor = qobject_cast<settings::EditorSettingsView *>(view->currentPage());
    QVERIFY(editor);
    // The language and the font have no entry in their pickers, so nothing is selected. Falling
    // back to a first entry here would show a choice the user never made.
    QCOMPARE(editor->languagePicker()->currentIndex(), -1);
    QCOMPARE(editor->fontPicker()->currentIndex(), -1);
    // Changes still held in memory have to be on disk before the file is read, or the comparison
    // would miss them.
    stored.sync();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// The application object made here is shared by all the tests in the class, whereas init() and
// cleanup() renew everything else around each of them.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
