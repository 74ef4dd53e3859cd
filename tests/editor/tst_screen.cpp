// The editor screen against recording pages: edit right, shortcuts, menus, document switching,
// typing into autosave, page metadata, the ready time-out, the menu commands and task toggles.
#include "fakeeditorpage.h"
#include "notypeinfo.h"
#include "screenfixture.h"

#include <editor/collabserverapi.h>
#include <editor/customdictionarymanager.h>
#include <editor/endedaccess.h>
#include <editor/pagefunctions.h>
#include <editor/spellchecker.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/documentmenus.h>
#include <editor/ui/editorshortcuts.h>
#include <editor/ui/editortoolbar.h>
#include <editor/webengine/editorwebviewcache.h>

#include <core/executor.h>
#include <core/log.h>
#include <core/commands.h>
#include <lifecycle/taskreconciler.h>
#include <model/accessgrant.h>
#include <model/teammember.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using namespace tolvu;
using editor::test::FakeEditorPage;
using editor::test::FakePageSource;
using editor::ui::DocumentDetailView;
using editor::ui::ShortcutEffect;
using editor::ui::ShortcutGroup;
using screenfixture::Surroundings;

// Runs real DocumentDetailView widgets with a fake page in place of the web engine, and checks two
// sides: the scripts the page was asked to run, and the documents, settings and store behind the
// screen. A test that needs a whole screen builds a Bench, opens a document in a window, posts
// JSON messages as the page would and moves time by hand, so a delay passes when the test advances
// the scheduler. A page counts as ready after it has posted "editorLoaded", then "ready" for its
// document, and the ready delay has run out. What was stored is read back through a second
// ModelContext. The table tests for edit right, shortcuts, word count and excerpt call those rules
// directly, without a screen.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The tests sign in as the first user and give a document to the second where the screen has to
// treat the signed-in user as a visitor.
const QString kUser = QStringLiteral("user-1");
const QString kOther = QStringLiteral("user-2");

// One test's clock, timers, store and page factory.
struct Bench
{
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the scheduler finds its clock, and the surroundings and pages are built and
    // taken down while this bench's clock and scheduler are in place. Moving the surroundings
    // above the scoped members would change that.
    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    core::ScopedClock scopedClock{&clock};
    core::ScopedScheduler scopedScheduler{&scheduler};
    Surroundings s;
    FakePageSource pages;
    // No custom dictionary stands behind this checker. The spelling tests that need learned words
    // build a checker of their own and pass it in through the environment.
    editor::SpellChecker spelling{nullptr, QStringLiteral("en_US"), {}};

    // Takes the environment of the surroundings and puts this bench's page factory and checker
    // into it. The result points into the bench, so it must not be used after the bench is gone.
    // Tests that want a cache or another checker change a copy of it and hand that to window().
    editor::ui::EditorEnvironment environment()
    {
        editor::ui::EditorEnvironment env = s.environment();
        env.pageSource = pages.source();
        env.spellChecker = &spelling;
        return env;
    }

    // A screen in a window of its own, shown, with its page loaded and ready.
    std::unique_ptr<QWidget> window(DocumentDetailView *&view, model::Document *document, bool ready = true,
                                    editor::ui::EditorEnvironment env = {})
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // A missing autosave manager marks the environment as "not given", and the bench's own is
        // used instead. A test that passes its own environment therefore has to start from
        // environment(): one filled in from an empty struct without that manager would be dropped
        // without a word.
        view = new DocumentDetailView(env.autosaveManager ? env : environment(), document->id(), window.get());
        layout->addWidget(view);
        window->resize(800, 600);
        window->show();
        QCoreApplication::processEvents();
        if (ready)
            makeReady(view);
        return window;
    }

    // Null when the view has no page or the page is not a fake one, so callers that go on to use
    // the page check it first.
    FakeEditorPage *pageOf(DocumentDetailView *view) { return qobject_cast<FakeEditorPage *>(view->webView()); }

    // The window is the one owner here: the view is its child and goes with it, and the page is a
    // plain pointer that the screen may let go of or hand on. Resetting the window is how a test
    // closes the screen.
    struct Screen
    {
        std::unique_ptr<QWidget> window;
        DocumentDetailView *view = nullptr;
        FakeEditorPage *page = nullptr;
    };

    // window() for one document, with the page the screen drives.
    Screen open(model::Document *document, bool ready = true)
    {
        Screen screen;
        screen.window = window(screen.view, document, ready);
        screen.page = pageOf(screen.view);
        return screen;
    }

    // Plays the start of a page in the order the screen expects. QVERIFY returns from this
    // function alone, so after a failure here the test is marked as failed but the caller still
    // runs on.
    void makeReady(DocumentDetailView *view)
    {
        FakeEditorPage *page = pageOf(view);
        QVERIFY(page);
        page->post(R"({"type":"editorLoaded"})");
        post(page, QStringLiteral("ready"), view->documentId());
        // The "ready" message is not enough by itself: the screen waits for this delay, and since
        // the clock is manual it would wait for ever without this step.
        scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
        QVERIFY(view->isEditorReady());
    }

    void post(FakeEditorPage *page, const QString &type, const QUuid &documentId, QJsonObject fields = {})
    {
        // The type and document id go in last, so they replace fields of the same name that a
        // caller passed. The id is written as core::uuidText gives it, in capitals, as the
        // expected scripts further down show.
        fields.insert(QStringLiteral("type"), type);
        fields.insert(QStringLiteral("documentId"), core::uuidText(documentId));
        page->post(QJsonValue(fields));
        // Lets work that the message queued run before the caller checks its effect.
        QCoreApplication::processEvents();
    }

    // Posts a whole document as a small page does. The text serves as title and plain text too,
    // and sits in one text node even when it holds line breaks or tabs, so the JSON stays a single
    // paragraph.
    void type(FakeEditorPage *page, const QUuid &documentId, const QString &text)
    {
        const QJsonObject paragraph{
            {u"type"_s, u"paragraph"_s},
            {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}}};
        post(page, QStringLiteral("contentChange"), documentId,
             QJsonObject{
                 {u"text"_s, text},
                 {u"title"_s, text},
                 {u"json"_s, QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, QJsonArray{paragraph}}}}});
    }

    // The same, as a large document posts it: whole as blocks the first time, then the block replaced.
    void typeBlocks(FakeEditorPage *page, const QUuid &documentId, const QString &text)
    {
        const QJsonObject paragraph{
            {u"type"_s, u"paragraph"_s},
            {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}}};
        const QString json = QString::fromUtf8(QJsonDocument(paragraph).toJson(QJsonDocument::Compact));
        // The number goes up before it is sent, so the first post carries 1 and the branch below
        // can tell it from later ones. The block itself travels as JSON text, not as a nested
        // object.
        QJsonObject blocks{{u"seq"_s, ++blocksSeq}, {u"jsons"_s, QJsonArray{json}}, {u"texts"_s, QJsonArray{text}}};
        // The first post carries the text around the blocks as well. Head, block and tail joined
        // give {"content":[ ... ],"type":"doc"}, which is the whole document.
        if (blocksSeq == 1) {
            blocks.insert(u"head"_s, uR"({"content":[)"_s);
            blocks.insert(u"tail"_s, uR"(],"type":"doc"})"_s);
        } else {
            // A later post names the number it builds on and the blocks it replaces. The second
            // call sends seq 2 with base 1, from 0 and removed 1: take out the one block at the
            // start and put the new one there.
            blocks.insert(u"base"_s, blocksSeq - 1);
            blocks.insert(u"from"_s, 0);
            blocks.insert(u"removed"_s, 1);
        }
        post(page, QStringLiteral("contentChange"), documentId, QJsonObject{{u"title"_s, text}, {u"blocks"_s, blocks}});
    }
    // Counted for the bench and not for a page, so typeBlocks() suits one page and one document in
    // a test. A second page would begin with a change built on a number it had not posted.
    qint64 blocksSeq = 0;
};

// The document's text as another connection to the store reads it.
QString storedPlainText(const Surroundings &s, const QUuid &documentId)
{
    // A fresh context has none of the test's objects in memory, so it shows what was really saved.
    // The two texts in brackets make a failed comparison say whether the store or the document was
    // missing.
    model::ModelContext reader;
    if (!reader.open(s.storePath()))
        return QStringLiteral("(no store)");
    const model::Document *document = reader.firstWithId<model::Document>(documentId);
    return document ? document->plainText() : QStringLiteral("(no document)");
}

// Compares whole scripts, so a call with other arguments does not count. A missing page gives 0 as
// well, which means that an expected 0 proves something only when the page is known to exist.
int countCalls(const FakeEditorPage *page, const QString &call)
{
    return page ? int(page->calls.count(call)) : 0;
}

// Makes the window active before it sets the focus, because QApplication::focusWidget() follows
// the active window. The tests then send keys to that widget, not to the host, since the focus may
// come to rest on another widget than the one asked.
void focusInside(DocumentDetailView *view)
{
    view->host()->setFocusPolicy(Qt::StrongFocus);
    view->window()->activateWindow();
    QApplication::setActiveWindow(view->window());
    QVERIFY(QTest::qWaitForWindowActive(view->window()));
    view->host()->setFocus();
    QCoreApplication::processEvents();
}

} // namespace

// Each test builds the objects it needs for itself, so tests can be run alone or in another order.
// One with a "_data" twin runs once for each row of that table.
class ScreenTest final : public QObject
{
    Q_OBJECT

private slots:
    // Sends the standard paths to test locations before the first test builds its surroundings, so
    // that a run does not touch the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void editRight_data();
    void editRight();
    void shortcutTable_data();
    void shortcutTable();
    void shortcutKeyText_data();
    void shortcutKeyText();
    void wordCount_data();
    void wordCount();
    void skeletonExcerpt_data();
    void skeletonExcerpt();
    void skeleton_largeDocumentShowsExcerpt();
    void skeleton_loadingBarMovesOnlyWhereItShows_data();
    void skeleton_loadingBarMovesOnlyWhereItShows();

    void shortcuts_actOnlyInFocusedEditor_beforeMenuShortcuts();
    void shortcuts_readOnlyDocumentPassesKeysOn();
    void shortcuts_spellCheckAndHighlight();
    void keyMonitor_typingPassesWithoutLookingAtTheScreen();
    void documentSwitch_inOneScreen();
    void twoScreens_typingAtOnce_keepTheirOwnContent();
    void typing_reachesAutosaveWithWordCount();
    void metaChange_trashesThroughManager_keepingDeletedAt();
    void metaChange_restoreOfLocallyTrashedIsIgnored();
    void readyTimeout_showsErrorText();
    void toggleSpellCheck_flipsOnceWithTwoScreens();
    void toggleSpellCheck_withNoScreenOpen_theNextScreenFollows_data();
    void toggleSpellCheck_withNoScreenOpen_theNextScreenFollows();
    void insertPromptSnippet_goesToFocusedEditableEditorOnly();
    void taskToggles_reachOnlyTheirDocument();
    void taskText_goesToOneReadyEditorOfItsDocument();
    void colorScheme_resendsStylesheetOnceReady();
    void menus_favoriteAndPin_savedAndSent();
    void menus_shareItemHidden_labelsFollowFlags();
    void toolbar_keepsClearOfTheMenuButtons_data();
    void toolbar_keepsClearOfTheMenuButtons();
    void viewOnlyBadge_andPlaceholderText();
    void collaborationHostSilent_savedCopyWithStatus_data();
    void collaborationHostSilent_savedCopyWithStatus();
    void closing_parksPageInCache();
    void handOver_changePostedAfterThePageWasTakenAway_reachesItsDocument_data();
    void handOver_changePostedAfterThePageWasTakenAway_reachesItsDocument();
    void handOver_pageThatDoesNotAnswer_isGivenUpOnAfterItsTimeLimit();
    void handOver_asksForTheKeysSent_keysNeverSeenAreNotWaitedForAgain();
    void handOver_screenGoesAfterAccessEnded_pageIsLetGoWithItsDocument();
    void spelling_dictionaryChangeReachesOpenAndParkedPages();
    void spelling_answeredByTheGivenCheckerOnly_data();
    void spelling_answeredByTheGivenCheckerOnly();
};

// ---- edit right ----

void ScreenTest::editRight_data()
{
    // The rows follow the order in which the rules decide: nobody signed in or no owner, then the
    // owner's own id, then the member record of an owning team, then a grant. Several rows set two
    // of these against each other to pin down which one wins.
    QTest::addColumn<std::optional<QString>>("user");
    QTest::addColumn<std::optional<QString>>("ownerId");
    QTest::addColumn<QString>("ownerType");
    QTest::addColumn<QString>("memberRole"); // empty: no member record
    QTest::addColumn<QString>("grantRole");  // empty: no grant
    QTest::addColumn<int>("failFetchOf");    // 0 none, 1 team members, 2 grants
    QTest::addColumn<bool>("canEdit");

    const QString team = core::uuidText(core::newUuid());
    // Team ids are read as UUIDs, so their letter case does not matter, and the admin row uses
    // this form to show it. User ids are compared as text, where case does matter.
    const QString teamLower = team.toLower();
    const std::optional<QString> none;
    const auto user = std::optional<QString>(kUser);
    const auto other = std::optional<QString>(kOther);
    const QString org = QStringLiteral("organization");
    const QString usr = QStringLiteral("user");

    // With no user there is no right to check against, so the answer is yes even when the document
    // names an owner, or when a guest record exists for the team.
    QTest::newRow("signed out, someone else's document") << none << other << usr << "" << "" << 0 << true;
    QTest::newRow("signed out, team document") << none << std::optional<QString>(team) << org << "guest" << "" << 0 << true;
    QTest::newRow("no owner") << user << none << usr << "" << "" << 0 << true;
    QTest::newRow("owner") << user << user << usr << "" << "" << 0 << true;
    // "USER-1" is not "user-1", so this user is not the owner and gets no right from the id. The
    // next row adds an editor grant, which then decides as it would for a visitor.
    QTest::newRow("owner id in other case, no grant")
        << user << std::optional<QString>(kUser.toUpper()) << usr << "" << "" << 0 << false;
    QTest::newRow("owner id in other case, editor grant")
        << user << std::optional<QString>(kUser.toUpper()) << usr << "" << "editor" << 0 << true;
    QTest::newRow("team owner") << user << std::optional<QString>(team) << org << "owner" << "" << 0 << true;
    QTest::newRow("team admin") << user << std::optional<QString>(teamLower) << org << "admin" << "" << 0 << true;
    QTest::newRow("team member") << user << std::optional<QString>(team) << org << "member" << "" << 0 << true;
    // A member record that is found has the last word: a guest stays without edit right although
    // the editor grant alone would give it. The next row shows the same for a role the program
    // does not know.
    QTest::newRow("team guest with editor grant") << user << std::optional<QString>(team) << org << "guest" << "editor" << 0 << false;
    QTest::newRow("team unknown role") << user << std::optional<QString>(team) << org << "boss" << "admin" << 0 << false;
    // Without a record of this user in the team the question passes on to the grants.
    QTest::newRow("team without member record, editor grant")
        << user << std::optional<QString>(team) << org << "" << "editor" << 0 << true;
    QTest::newRow("team owner id not a UUID, admin grant")
        << user << std::optional<QString>(QStringLiteral("team-x")) << org << "" << "admin" << 0 << true;
    // The owner type chooses the path. Under "user" the member record is not used even though the
    // owner id is that of a real team, and with no grant the answer is no.
    QTest::newRow("team id under user owner type, member record ignored")
        << user << std::optional<QString>(team) << usr << "member" << "" << 0 << false;
    QTest::newRow("grant editor") << user << other << usr << "" << "editor" << 0 << true;
    QTest::newRow("grant admin") << user << other << usr << "" << "admin" << 0 << true;
    QTest::newRow("grant commenter") << user << other << usr << "" << "commenter" << 0 << false;
    QTest::newRow("grant viewer") << user << other << usr << "" << "viewer" << 0 << false;
    // "owner" is a team role but not a grant role, so it is taken as the weakest one and gives no
    // edit right.
    QTest::newRow("grant with unknown role counts as viewer") << user << other << usr << "" << "owner" << 0 << false;
    QTest::newRow("no grant") << user << other << usr << "" << "" << 0 << false;
    // Makes two grants for the same user and document, in this order. Looking at the first one
    // found would give "viewer" and the wrong answer.
    QTest::newRow("workspace's viewer grant, then its own editor grant")
        << user << other << usr << "" << "viewer,editor" << 0 << true;
    // A failed read of the members counts like having no record, so the editor grant gives the
    // right.
    QTest::newRow("member fetch fails, grant decides")
        << user << std::optional<QString>(team) << org << "member" << "editor" << 1 << true;
    // The editor grant exists but cannot be read, and the answer is no: a failed read must not
    // open a document for editing.
    QTest::newRow("grant fetch fails") << user << other << usr << "" << "editor" << 2 << false;
}

void ScreenTest::editRight()
{
    QFETCH(std::optional<QString>, user);
    QFETCH(std::optional<QString>, ownerId);
    QFETCH(QString, ownerType);
    QFETCH(QString, memberRole);
    QFETCH(QString, grantRole);
    QFETCH(int, failFetchOf);
    QFETCH(bool, canEdit);

    Surroundings s;
    model::Document *document = s.addDocument(QStringLiteral("Plan"));
    document->setOwnerId(ownerId);
    document->setOwnerType(ownerType);
    if (!memberRole.isEmpty() && ownerId) {
        // Reading the id as a UUID also covers the row that spells it in small letters. In the
        // present table each row with a member role has a UUID here, so the fallback is not
        // reached.
        const QUuid team = core::parseUuid(*ownerId).value_or(core::newUuid());
        s.context.insert(new model::TeamMember(team, kUser, QStringLiteral("a@b.c"), std::nullopt, model::TeamRole::member));
        // The role is set afterwards as text because the constructor takes an enum, which could
        // not express "boss". Taking the last record relies on the one above being the newest, so
        // this has to come before the other member is inserted.
        s.context.all<model::TeamMember>().last()->setRole(memberRole);
        // A record of someone else in the same team never decides.
        s.context.insert(new model::TeamMember(team, kOther, QStringLiteral("o@b.c"), std::nullopt, model::TeamRole::owner));
    }
    // "viewer,editor" becomes two grants in that order, and an empty text becomes none because
    // empty parts are skipped.
    for (const QString &role : grantRole.split(u',', Qt::SkipEmptyParts))
        s.context.insert(new model::AccessGrant(document->id(), QStringLiteral("document"), kUser, QStringLiteral("user"),
                                                role, kOther));
    // Set once the records are in place, because the set-up above reads team members itself and
    // the failure is meant for the read inside canEditDocument().
    if (failFetchOf == 1)
        s.context.failFetch(model::TeamMember::staticSchema().index, 1);
    if (failFetchOf == 2)
        s.context.failFetch(model::AccessGrant::staticSchema().index, 1);

    QCOMPARE(editor::ui::canEditDocument(document, user, &s.context), canEdit);
}

// ---- shortcut table ----

void ScreenTest::shortcutTable_data()
{
    // Which group a shortcut belongs to follows from the modifiers, and the key is looked up
    // within it. So "b" is bold with Control and a block quote with Shift added, and "e" and "i"
    // change their meaning in the same way.
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind"); // -1: passes on
    QTest::addColumn<QString>("text");

    const int script = int(ShortcutEffect::Kind::Script);
    const int log = int(ShortcutEffect::Kind::LogLine);
    auto row = [](const char *name, bool c, bool s, bool a, const char *key, int kind, const QString &text) {
        QTest::newRow(name) << c << s << a << QString::fromLatin1(key) << kind << text;
    };
    // The scripts are spelled out here instead of being taken from PageFunctions, so a change in
    // the text sent to the page shows up in this table.
    row("Ctrl+1", true, false, false, "1", script, u"editorBridge.toggleHeading(1)"_s);
    row("Ctrl+2", true, false, false, "2", script, u"editorBridge.toggleHeading(2)"_s);
    row("Ctrl+0", true, false, false, "0", script, u"editorBridge.toggleHeading(0)"_s);
    row("Ctrl+B", true, false, false, "b", script, u"editorBridge.toggleBold()"_s);
    row("Ctrl+I", true, false, false, "i", script, u"editorBridge.toggleItalic()"_s);
    row("Ctrl+U", true, false, false, "u", script, u"editorBridge.toggleUnderline()"_s);
    row("Ctrl+E", true, false, false, "e", script, u"editorBridge.toggleCode()"_s);
    row("Ctrl+K", true, false, false, "k", log, u"Show link dialog"_s);
    row("Ctrl+;", true, false, false, ";", int(ShortcutEffect::Kind::ToggleSpellCheck), u""_s);
    row("Ctrl+Shift+X", true, true, false, "x", script, u"editorBridge.toggleStrike()"_s);
    // The one shortcut with two effects: it runs the script and also switches the highlight
    // colours, which is why it has a kind of its own.
    row("Ctrl+Shift+H", true, true, false, "h", int(ShortcutEffect::Kind::ScriptThenToggleHighlightColors),
        u"editorBridge.toggleHighlight()"_s);
    row("Ctrl+Shift+7", true, true, false, "7", script, u"editorBridge.toggleOrderedList()"_s);
    row("Ctrl+Shift+8", true, true, false, "8", script, u"editorBridge.toggleBulletList()"_s);
    row("Ctrl+Shift+9", true, true, false, "9", script, u"editorBridge.toggleTaskList()"_s);
    row("Ctrl+Shift+T", true, true, false, "t", script, u"editorBridge.insertTaskCard()"_s);
    row("Ctrl+Shift+P", true, true, false, "p", script, u"editorBridge.insertPromptSnippet()"_s);
    row("Ctrl+Shift+B is the block quote", true, true, false, "b", script,
        u"editorBridge.toggleBlockquote()"_s);
    row("Ctrl+Shift+L", true, true, false, "l", script, u"editorBridge.setTextAlign('left')"_s);
    row("Ctrl+Shift+E is centre alignment", true, true, false, "e", script,
        u"editorBridge.setTextAlign('center')"_s);
    row("Ctrl+Shift+R", true, true, false, "r", script, u"editorBridge.setTextAlign('right')"_s);
    row("Ctrl+Shift+J", true, true, false, "j", script, u"editorBridge.setTextAlign('justify')"_s);
    row("Ctrl+Shift+I", true, true, false, "i", log, u"Show image picker"_s);
    row("Ctrl+Alt+C", true, false, true, "c", script, u"editorBridge.toggleCodeBlock()"_s);
    // Control with both other modifiers gives no effect, although Ctrl+Alt+C does. Loosening that
    // check would take keys away from the menus.
    row("Ctrl+Alt+Shift+C passes", true, true, true, "c", -1, u""_s);
    row("Ctrl+C passes", true, false, false, "c", -1, u""_s);
    row("Ctrl+V passes", true, false, false, "v", -1, u""_s);
    row("Ctrl+Z passes", true, false, false, "z", -1, u""_s);
    row("Ctrl+A passes", true, false, false, "a", -1, u""_s);
    row("Ctrl+S passes", true, false, false, "s", -1, u""_s);
    row("B without Ctrl passes", false, false, false, "b", -1, u""_s);
    row("Alt+B passes", false, false, true, "b", -1, u""_s);
    row("Ctrl+Alt+B passes", true, false, true, "b", -1, u""_s);
    // A modifier pressed alone has an empty key text, as shortcutKeyText() returns for it, and
    // must not match an entry.
    row("modifier alone passes", true, false, false, "", -1, u""_s);
}

void ScreenTest::shortcutTable()
{
    QFETCH(bool, control);
    QFETCH(bool, shift);
    QFETCH(bool, alt);
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(QString, text);

    // Either step may turn the key down: the modifiers may form no group, or the group may have no
    // entry for the key. Both leave the effect empty, and the key passes on.
    const auto group = editor::ui::shortcutGroup(control, shift, alt);
    const auto effect = group ? editor::ui::shortcutEffect(*group, key) : std::nullopt;
    if (kind < 0) {
        QVERIFY(!effect);
        return;
    }
    QVERIFY(effect);
    QCOMPARE(int(effect->kind), kind);
    QCOMPARE(effect->text, text);
}

void ScreenTest::shortcutKeyText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<QString>("keyText");

    QTest::newRow("letter") << int(Qt::Key_B) << 56u << "b";
    QTest::newRow("digit") << int(Qt::Key_7) << 16u << "7";
    // With Shift held the layout reports the sign above the digit, so the key's position decides
    // instead. Code 16 gives "7" whether the layout says ampersand or slash, and code 19 gives
    // "0". Without this Ctrl+Shift+7 would work on some layouts and not on others.
    QTest::newRow("Shift+7 on a US layout") << int(Qt::Key_Ampersand) << 16u << "7";
    QTest::newRow("Shift+7 on a German layout") << int(Qt::Key_Slash) << 16u << "7";
    QTest::newRow("Shift+0 on a US layout") << int(Qt::Key_ParenRight) << 19u << "0";
    // With no code there is no position to go by, and the sign itself is the answer. Such a text
    // matches no list shortcut.
    QTest::newRow("ampersand without a key code") << int(Qt::Key_Ampersand) << 0u << "&";
    QTest::newRow("semicolon") << int(Qt::Key_Semicolon) << 47u << ";";
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << 50u << "";
}

void ScreenTest::shortcutKeyText()
{
    QFETCH(int, key);
    QFETCH(quint32, scanCode);
    QFETCH(QString, keyText);
    // The third argument is empty in each row, so the result has to come from the key and its
    // code.
    QCOMPARE(editor::ui::shortcutKeyText(key, scanCode, QString()), keyText);
}

void ScreenTest::wordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    // Two spaces in a row do not count as an empty word between them: three words, not four.
    QTest::newRow("one and two spaces") << "one two  three" << 3;
    QTest::newRow("leading and trailing spaces") << " word " << 1;
    QTest::newRow("line break separates") << "first\nsecond" << 2;
    QTest::newRow("tab separates") << "first\tsecond" << 2;
    // A no-break space parts words like an ordinary one, so splitting at plain spaces would count
    // one word here instead of two.
    QTest::newRow("no-break space separates") << QStringLiteral("a\u00A0b") << 2;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("white space only") << " \n\t " << 0;
}

void ScreenTest::wordCount()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    QCOMPARE(editor::ui::countWords(text), words);
}

void ScreenTest::skeletonExcerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("excerpt");
    QTest::newRow("short text whole") << "one two" << 10 << "one two";
    // Ten characters fit a limit of ten, so nothing is cut and no ellipsis is added.
    QTest::newRow("exactly the length") << "0123456789" << 10 << "0123456789";
    // The first 15 characters are "first line", the break and "seco". The cut goes back to the
    // break at index 10, so no half word is shown.
    QTest::newRow("cut at the last line break") << "first line\nsecond line" << 15 << QStringLiteral("first line…");
    // Within the first 14 characters, "aaaa bbbbbb cc", the last space is at index 11, and what
    // stands before it is kept.
    QTest::newRow("cut at the last space") << "aaaa bbbbbb cccc" << 14 << QStringLiteral("aaaa bbbbbb…");
    // There is no place to break, so the text is cut at the limit. The ellipsis comes on top of
    // it: a limit of 5 gives 6 characters.
    QTest::newRow("one long word cut at the length") << "abcdefghijkl" << 5 << QStringLiteral("abcde…");
    // The emoji takes two UTF-16 units, at index 4 and 5. A cut at 5 would leave half of it, which
    // is no valid character, so the excerpt ends at 4.
    QTest::newRow("surrogate pair kept whole") << QStringLiteral("abcd\U0001F600xyz") << 5 << QStringLiteral("abcd…");
}

void ScreenTest::skeletonExcerpt()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, excerpt);
    QCOMPARE(editor::ui::skeletonExcerpt(text, maxLength), excerpt);
}

void ScreenTest::skeleton_largeDocumentShowsExcerpt()
{
    // Three megabytes of text: the placeholder shows its start and does not lay out the rest.
    QString text;
    const QString paragraph = QStringLiteral("A line of a very long document that keeps going.\n");
    while (text.size() < 3 * 1024 * 1024)
        text += paragraph;
    // Built without a theme, which the skeleton has to cope with.
    editor::ui::EditorSkeletonView skeleton(nullptr);
    skeleton.resize(800, 600);
    skeleton.setContent(text, core::ColorScheme::Light);
    skeleton.show();
    // Allows 4000 characters of text and the ellipsis. The next check takes the ellipsis off and
    // requires the rest to be the exact start of the document.
    QVERIFY(skeleton.shownText().size() <= 4001);
    QVERIFY(text.startsWith(skeleton.shownText().chopped(1)));
    QVERIFY(skeleton.shownText().endsWith(QStringLiteral("…")));
}

void ScreenTest::skeleton_loadingBarMovesOnlyWhereItShows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("moves");
    // White at 3 % on white changes no pixel: moving the bar would only repaint the window.
    QTest::newRow("light on white") << false << QColor(Qt::white) << false;
    // White at 3 % over this grey changes a channel by 0.03 × (255 − 224), a little under one
    // step. That is enough to count as visible, so the bar has to move.
    QTest::newRow("light on grey") << false << QColor(0xe0, 0xe0, 0xe0) << true;
    QTest::newRow("dark") << true << QColor(0x1e, 0x1e, 0x1e) << true;
}

void ScreenTest::skeleton_loadingBarMovesOnlyWhereItShows()
{
    QFETCH(bool, dark);
    QFETCH(QColor, background);
    QFETCH(bool, moves);
    screenfixture::Surroundings s;
    if (dark)
        s.theme.setEditorBackgroundColorDark(background);
    else
        s.theme.setEditorBackgroundColorLight(background);
    editor::ui::EditorSkeletonView skeleton(&s.theme);
    skeleton.resize(1000, 600);
    skeleton.setContent(QStringLiteral("Some words"), dark ? core::ColorScheme::Dark : core::ColorScheme::Light);
    skeleton.show();
    // Holds for the white row too: the animation runs in each case, and what differs is whether it
    // moves the bar.
    QVERIFY(skeleton.isAnimating());
    auto *bar = skeleton.findChild<QWidget *>(QStringLiteral("loadingBar"));
    auto *sweep = skeleton.findChild<QVariantAnimation *>();
    QVERIFY(bar && sweep);

    // The sweep's start and its middle, as its timer would reach them.
    sweep->setCurrentTime(0);
    const int start = bar->x();
    // Sets the animation's time directly, so the test neither waits nor depends on how fast the
    // machine is.
    sweep->setCurrentTime(sweep->duration() / 2);
    QCOMPARE(bar->x() != start, moves);
}

// ---- shortcuts on a screen ----

void ScreenTest::shortcuts_actOnlyInFocusedEditor_beforeMenuShortcuts()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    auto [window, view, page] = b.open(document);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // A menu shortcut of the editor's window and one of another window.
    QAction editorWindowBold(QStringLiteral("Bold"), window.get());
    // The action has to be added to the window as well, or its shortcut would not be live and the
    // later zero would prove nothing.
    editorWindowBold.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    window->addAction(&editorWindowBold);
    QSignalSpy editorWindowAction(&editorWindowBold, &QAction::triggered);

    QWidget other;
    auto *field = new QLineEdit(&other);
    QAction otherBold(QStringLiteral("Bold"), &other);
    // Both windows have an action for the same keys. A shortcut of this kind acts in its own
    // active window, so there is no clash, and the counts tell which window took the key.
    otherBold.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    other.addAction(&otherBold);
    QSignalSpy otherAction(&otherBold, &QAction::triggered);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    // Typed in another window's text field: no document changes.
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    // Two things are checked: the editor did nothing, and the other window's action did run. An
    // editor that merely swallowed the key would pass the first and fail the second.
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleBold()")), 0);
    QCOMPARE(otherAction.count(), 1);

    // In the editor: the editor's shortcut wins over its window's menu shortcut.
    focusInside(view);
    // keyClick() offers the key to the shortcuts before it delivers it, as a real key press does.
    // The untouched menu action therefore shows that the editor claimed the key in time.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleBold()")), 1);
    QCOMPARE(editorWindowAction.count(), 0);

    // Keys without a shortcut pass on to the menus.
    QAction copy(QStringLiteral("Copy"), window.get());
    copy.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    window->addAction(&copy);
    QSignalSpy copied(&copy, &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(copied.count(), 1);

    // A key sent to an object outside the screen, of a class without type information (as the web engine's
    // own objects are), passes by untouched.
    QObject owner;
    QObject *bare = testsupport::newObjectWithoutTypeInfo(&owner);
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_B, Qt::ControlModifier);
    // A key event starts out accepted. Without this the check below would find it accepted even if
    // nobody had touched it.
    shortcut.ignore();
    QCoreApplication::sendEvent(bare, &shortcut);
    QVERIFY(!shortcut.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    // A false result means that neither a filter nor the object itself took the event.
    QVERIFY(!QCoreApplication::sendEvent(bare, &press));
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleBold()")), 1);
}

// Every key of the application passes the monitor: a key without Control is let through before the
// screen is asked for anything; a shortcut reaches the screen from a widget nested inside it only.
void ScreenTest::keyMonitor_typingPassesWithoutLookingAtTheScreen()
{
    // Stands in for a screen: it holds an open, editable document and writes down what the monitor
    // asks of it.
    struct Target final : editor::ui::EditorShortcutTarget
    {
        QUuid id = QUuid::createUuid();
        QWidget *scope = nullptr;
        // Counts how often the monitor asks for the screen's widget, the step that must not be
        // taken for plain typing. It is mutable because the function that counts is const.
        mutable int scopeAsked = 0;
        QStringList scripts;
        std::optional<QUuid> shortcutDocumentId() const override { return id; }
        bool canEdit() const override { return true; }
        bool hasEditorWebView() const override { return true; }
        void runEditorScript(const QString &script) override { scripts.append(script); }
        void toggleSpellCheckPreference() override {}
        void toggleHighlightColors() override {}
        QWidget *shortcutScope() const override
        {
            ++scopeAsked;
            return scope;
        }
    };
    QWidget screen;
    // One widget lies between the screen and the field, so a monitor that looked only at the
    // direct parent would miss the shortcut.
    auto *inner = new QWidget(&screen);
    auto *field = new QLineEdit(inner);
    QWidget outside;
    auto *otherField = new QLineEdit(&outside);
    Target target;
    target.scope = &screen;
    // Declared after the target, so it is gone before the target it points to.
    editor::ui::EditorKeyMonitor monitor(&target, target.id);

    // Plain b, Shift+B and Return: typing with and without Shift, and a key that writes no letter.
    // None of them carries Control.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_B, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_B, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{Qt::Key_Return, Qt::KeyboardModifiers()}}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("b"));
        QCoreApplication::sendEvent(field, &press);
    }
    // Zero, not just "no script": the modifiers are checked before the screen is asked, so each
    // typed letter costs next to nothing.
    QCOMPARE(target.scopeAsked, 0);
    QVERIFY(target.scripts.isEmpty());

    QKeyEvent elsewhere(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    // The field belongs to another window. The monitor has to look at where the key went, because
    // it sees the keys of the whole application.
    QCoreApplication::sendEvent(otherField, &elsewhere);
    QVERIFY(target.scripts.isEmpty());
    QKeyEvent bold(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    QCoreApplication::sendEvent(field, &bold);
    QCOMPARE(target.scripts, QStringList{editor::PageFunctions::toggleBold()});
}

void ScreenTest::shortcuts_readOnlyDocumentPassesKeysOn()
{
    Bench b;
    b.s.auth.userId = kUser;
    model::Document *document = b.s.addDocument(QStringLiteral("Shared"));
    // Signed in as another user and without a grant, so the screen gives no edit right. The set-up
    // is otherwise like that of the test above, and the right alone makes the difference.
    document->setOwnerId(kOther);
    document->setOwnerType(QStringLiteral("user"));
    auto [window, view, page] = b.open(document);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QAction bold(QStringLiteral("Bold"), window.get());
    bold.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    window->addAction(&bold);
    QSignalSpy triggered(&bold, &QAction::triggered);

    focusInside(view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleBold()")), 0);
    // The key must not be lost in a document that cannot be edited: the window's own action gets
    // it.
    QCOMPARE(triggered.count(), 1);
}

void ScreenTest::shortcuts_spellCheckAndHighlight()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    auto [window, view, page] = b.open(document);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy highlightToggles(&b.s.commands, &core::Commands::toggleHighlightColors);
    focusInside(view);
    QWidget *focus = QApplication::focusWidget();

    QTest::keyClick(focus, Qt::Key_Semicolon, Qt::ControlModifier);
    // The default passed in is the opposite of the expected value, here and two lines further on.
    // A setting that was not written at all would therefore fail the check instead of passing by
    // chance.
    QCOMPARE(b.s.settings.boolean(QStringLiteral("spellCheckEnabled"), true), false);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.disableSpellCheck()")), 1);
    QTest::keyClick(focus, Qt::Key_Semicolon, Qt::ControlModifier);
    QCOMPARE(b.s.settings.boolean(QStringLiteral("spellCheckEnabled"), false), true);

    // One key press has two effects, and both are checked: the script in the page and the command
    // that switches the colours.
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleHighlight()")), 1);
    QCOMPARE(highlightToggles.count(), 1);

    // Shift+7 as a US layout reports it, without a key code here: the digit key decides elsewhere.
    QTest::keyClick(focus, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.toggleOrderedList()")), 1);

    core::LogCapture log;
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(log.contains(QStringLiteral("Show link dialog")));
}

// ---- documents, typing and autosave ----

void ScreenTest::documentSwitch_inOneScreen()
{
    Bench b;
    model::Document *first = b.s.addDocument(QStringLiteral("First"), QStringLiteral("one two"));
    // Five words, so that the word count after the switch cannot be left over from the first
    // document, which has two.
    model::Document *second = b.s.addDocument(QStringLiteral("Second"), QStringLiteral("a b c d e"));
    auto [window, view, page] = b.open(first);
    QVERIFY(b.s.autosave.isEditing(first->id()));
    // Puts the screen into a state that belongs to the first document. After the switch it must be
    // gone, or the toolbar would show bold for a text that is not.
    b.post(page, QStringLiteral("selectionChange"), first->id(),
           QJsonObject{{u"state"_s, QJsonObject{{u"isBold"_s, true}}}});
    QVERIFY(view->editorState().isBold);

    core::LogCapture log;
    view->setDocumentId(second->id());
    // The first is let go once the page has handed over its change: a page with nothing to hand
    // over answers on the next turn.
    QVERIFY(b.s.autosave.isEditing(first->id()));
    // Delivers the page's answer, and that answer ends the editing of the first document. Letting
    // it go already in setDocumentId() would lose a change the page still held.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!b.s.autosave.isEditing(first->id()));
    QVERIFY(b.s.autosave.isEditing(second->id()));
    QVERIFY(log.contains(QStringLiteral("📝 Stopped editing: First")));
    QVERIFY(!view->editorState().isBold);
    QCOMPARE(view->wordCount(), 5);
    QCOMPARE(view->currentDocumentId(), std::optional<QUuid>(second->id()));
    QVERIFY(view->keyMonitor());
    QCOMPARE(view->keyMonitor()->documentId(), second->id());
    // No second "ready" was posted: the page had loaded already, so the screen may use it at once
    // for the new document.
    QVERIFY(view->isEditorReady());
    QCOMPARE(view->title(), QStringLiteral("Second"));
    // The same page opens the new document.
    QCOMPARE(b.pageOf(view), page);
    // Opening the new document is the last thing asked of the page, after the hand-over of the old
    // one.
    QVERIFY(page->calls.last().startsWith(QStringLiteral("initDocument('") + core::uuidText(second->id())));
    QCOMPARE(b.pages.made.size(), 1);
}

void ScreenTest::twoScreens_typingAtOnce_keepTheirOwnContent()
{
    Bench b;
    model::Document *a = b.s.addDocument(QStringLiteral("A"));
    model::Document *c = b.s.addDocument(QStringLiteral("C"));
    DocumentDetailView *viewA = nullptr;
    DocumentDetailView *viewC = nullptr;
    // Two windows are open at once, each with a page of its own. State shared between the screens
    // would show up here as text in the wrong document.
    auto windowA = b.window(viewA, a);
    auto windowC = b.window(viewC, c);
    FakeEditorPage *pageA = b.pageOf(viewA);
    FakeEditorPage *pageC = b.pageOf(viewC);
    QVERIFY(pageA != pageC);

    const QStringList textsA{QStringLiteral("A"), QStringLiteral("A first"), QStringLiteral("A first words here")};
    const QStringList textsC{QStringLiteral("C"), QStringLiteral("C second"), QStringLiteral("C second text")};
    // The posts take turns, with a little time between rounds, so each screen gets a change while
    // the other one is in the middle of its own typing.
    for (int i = 0; i < textsA.size(); ++i) {
        b.type(pageA, a->id(), textsA[i]);
        b.type(pageC, c->id(), textsC[i]);
        b.scheduler.advance(300);
    }
    QCOMPARE(a->plainText(), textsA.last());
    QCOMPARE(c->plainText(), textsC.last());
    // "A first words here" has four words and "C second text" three. The different counts would
    // reveal a mix-up even where the texts are not compared.
    QCOMPARE(viewA->wordCount(), 4);
    QCOMPARE(viewC->wordCount(), 3);
    b.scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
    QVERIFY(!b.s.autosave.hasPendingSave(a->id()));
    QCOMPARE(a->wordCount(), 4);
    QCOMPARE(c->wordCount(), 3);
    // The stored JSON is looked at as well as the plain text, since the two are separate fields
    // and could go wrong separately.
    QVERIFY(a->content()->contains("A first words here"));
    QVERIFY(!a->content()->contains("C second"));
    QVERIFY(c->content()->contains("C second text"));
}

void ScreenTest::typing_reachesAutosaveWithWordCount()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Notes"));
    auto [window, view, page] = b.open(document);
    b.type(page, document->id(), QStringLiteral("Notes"));
    // Words across lines and tabs are counted apart.
    const QString text = QStringLiteral("Notes\nfirst\tsecond  third");
    b.type(page, document->id(), text);
    // The count and the text are in the document at once, before any time has passed. What waits
    // for the delay is the save, so a pending one is expected until the scheduler is advanced.
    QCOMPARE(view->wordCount(), 4);
    QCOMPARE(document->wordCount(), 4);
    QCOMPARE(document->plainText(), text);
    QVERIFY(b.s.autosave.hasPendingSave(document->id()));
    b.scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
    QVERIFY(!b.s.autosave.hasPendingSave(document->id()));

    // A change that names another document never reaches this one.
    b.type(page, core::newUuid(), QStringLiteral("stray words"));
    QCOMPARE(document->plainText(), text);
    QCOMPARE(view->wordCount(), 4);
}

void ScreenTest::metaChange_trashesThroughManager_keepingDeletedAt()
{
    Bench b;
    model::Document *kept = b.s.addDocument(QStringLiteral("Kept"));
    model::Document *now = b.s.addDocument(QStringLiteral("Now"));
    auto [window, view, page] = b.open(kept);
    // The page sends the date as milliseconds since the epoch. The document has to keep this date
    // instead of the moment the message arrived.
    const QDateTime deletedAt = QDateTime::fromMSecsSinceEpoch(1'690'000'000'000, Qt::UTC);
    // The title and the favourite flag are sent along on purpose. The checks below require that
    // both are ignored and that the trash state alone is taken over.
    b.post(page, QStringLiteral("metaChange"), kept->id(),
           QJsonObject{{u"meta"_s, QJsonObject{{u"isDeleted"_s, true},
                                               {u"deletedAt"_s, deletedAt.toMSecsSinceEpoch()},
                                               {u"title"_s, u"Other"_s},
                                               {u"isFavorite"_s, true}}}});
    QCoreApplication::processEvents();
    QVERIFY(kept->isTrashed());
    QCOMPARE(kept->trashedAt(), std::optional<QDateTime>(deletedAt));
    QCOMPARE(kept->title(), QStringLiteral("Kept"));
    QVERIFY(!kept->isFavorite());
    QVERIFY(!b.s.coordinator.argumentsOf<QUuid>(QStringLiteral("documentUpdated")).isEmpty());

    view->setDocumentId(now->id());
    // This message carries no date, so the date comes from the clock. The clock is manual and
    // stands still, which allows an exact comparison.
    b.post(b.pageOf(view), QStringLiteral("metaChange"), now->id(),
           QJsonObject{{u"meta"_s, QJsonObject{{u"isDeleted"_s, true}}}});
    QCoreApplication::processEvents();
    QVERIFY(now->isTrashed());
    QCOMPARE(now->trashedAt(), std::optional<QDateTime>(b.clock.now()));
}

void ScreenTest::metaChange_restoreOfLocallyTrashedIsIgnored()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Gone"));
    auto [window, view, page] = b.open(document);
    // Trashed here first and not by the page. This makes the page's "not deleted" a stale message
    // and not the user's wish.
    b.s.documentManager.moveToTrash(document);
    // Kept for the end of the test, where a page that names another date must not move it. Taking
    // over the 5 sent there would put the date 5 ms after the epoch.
    const auto trashedAt = document->trashedAt();
    core::LogCapture log;
    b.post(page, QStringLiteral("metaChange"), document->id(),
           QJsonObject{{u"meta"_s, QJsonObject{{u"isDeleted"_s, false}}}});
    QCoreApplication::processEvents();
    QVERIFY(document->isTrashed());
    QVERIFY(log.contains(QStringLiteral("⚠️ Ignoring Yjs restore for locally-trashed document: Gone")));
    // Deleted again while already trashed: the date stays.
    b.post(page, QStringLiteral("metaChange"), document->id(),
           QJsonObject{{u"meta"_s, QJsonObject{{u"isDeleted"_s, true}, {u"deletedAt"_s, 5}}}});
    QCoreApplication::processEvents();
    QCOMPARE(document->trashedAt(), trashedAt);
}

void ScreenTest::readyTimeout_showsErrorText()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Slow"), QStringLiteral("Some stored words"));
    // Opened without the ready messages, so the screen stays in its waiting state with the stored
    // text as a placeholder.
    auto [window, view, page] = b.open(document, false);
    QVERIFY(view->host()->isSkeletonShown());
    QCOMPARE(view->host()->skeleton()->shownText(), QStringLiteral("Some stored words"));
    // One millisecond short of the limit, and then the last one: together they pin the time-out to
    // its exact value.
    b.scheduler.advance(editor::ui::EditorHostView::readyTimeoutMs - 1);
    QVERIFY(!view->host()->hasLoadFailed());
    b.scheduler.advance(1);
    QVERIFY(view->host()->hasLoadFailed());
    QVERIFY(!view->host()->isSkeletonShown());
    QVERIFY(!view->host()->skeleton()->isVisible());

    // A page that answers late still takes over.
    b.makeReady(view);
    // The error is not final. Giving up on the page for good would leave a slow machine with an
    // error text although the editor had come up.
    QVERIFY(!view->host()->hasLoadFailed());
}

// ---- commands and task toggles ----

void ScreenTest::toggleSpellCheck_flipsOnceWithTwoScreens()
{
    Bench b;
    DocumentDetailView *one = nullptr;
    DocumentDetailView *two = nullptr;
    auto w1 = b.window(one, b.s.addDocument(QStringLiteral("One")));
    auto w2 = b.window(two, b.s.addDocument(QStringLiteral("Two")));
    // Each screen hears this command. If each one flipped the setting, two screens would bring it
    // back to where it began, so "off" here means that it was flipped once while both pages were
    // told.
    emit b.s.commands.toggleSpellCheck();
    QCOMPARE(b.s.settings.boolean(QStringLiteral("spellCheckEnabled"), true), false);
    QCOMPARE(countCalls(b.pageOf(one), QStringLiteral("editorBridge.disableSpellCheck()")), 1);
    QCOMPARE(countCalls(b.pageOf(two), QStringLiteral("editorBridge.disableSpellCheck()")), 1);
    emit b.s.commands.toggleSpellCheck();
    QCOMPARE(b.s.settings.boolean(QStringLiteral("spellCheckEnabled"), false), true);
    // The script for switching on depends on the language, so it is built by the functions of the
    // editor from the same settings, not spelled out.
    const QString enable = editor::spellCheckSettingScript(true, editor::resolvedSpellCheckLanguage(&b.s.settings));
    QCOMPARE(countCalls(b.pageOf(one), enable), 2); // once when ready, once now
}

void ScreenTest::toggleSpellCheck_withNoScreenOpen_theNextScreenFollows_data()
{
    QTest::addColumn<bool>("startsOn");
    QTest::newRow("on, toggled off") << true;
    QTest::newRow("off, toggled on") << false;
}

void ScreenTest::toggleSpellCheck_withNoScreenOpen_theNextScreenFollows()
{
    QFETCH(bool, startsOn);
    Bench b;
    // Written before the first screen opens, so that each row begins from a known state.
    b.s.settings.setValue(editor::SpellCheckKeys::enabled, startsOn);
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    // A document was open and is closed again: no screen is open.
    b.open(document).window.reset();
    // No screen is there to react, so the setting has to be changed by something that outlives the
    // screens.
    emit b.s.commands.toggleSpellCheck();
    QCOMPARE(b.s.settings.boolean(editor::SpellCheckKeys::enabled, startsOn), !startsOn);

    // The next screen's page starts as the setting now says.
    auto [window, view, page] = b.open(document);
    const QString enable = editor::spellCheckSettingScript(true, editor::resolvedSpellCheckLanguage(&b.s.settings));
    const QString disable = editor::spellCheckSettingScript(false, QString());
    // Started on, the setting is now off, and the new page is asked neither to switch on nor to
    // switch off: a page begins without checking. Started off, it is now on, and the page gets the
    // script once.
    QCOMPARE(countCalls(page, enable), startsOn ? 0 : 1);
    QCOMPARE(countCalls(page, disable), 0);
    // And follows the next toggle.
    emit b.s.commands.toggleSpellCheck();
    QCOMPARE(b.s.settings.boolean(editor::SpellCheckKeys::enabled, !startsOn), startsOn);
    // Started on, this toggle switches on again and gives the first such call. Started off, the
    // page was switched on when it opened, and now gets its first call to switch off.
    QCOMPARE(countCalls(page, startsOn ? enable : disable), 1);
}

void ScreenTest::insertPromptSnippet_goesToFocusedEditableEditorOnly()
{
    Bench b;
    b.s.auth.userId = kUser;
    DocumentDetailView *mine = nullptr;
    DocumentDetailView *theirs = nullptr;
    auto w1 = b.window(mine, b.s.addDocument(QStringLiteral("Mine")));
    model::Document *shared = b.s.addDocument(QStringLiteral("Theirs"));
    // The other user owns it and there is no grant, so this screen is open but cannot be edited.
    shared->setOwnerId(kOther);
    auto w2 = b.window(theirs, shared);
    QVERIFY(QTest::qWaitForWindowExposed(w1.get()));
    QVERIFY(QTest::qWaitForWindowExposed(w2.get()));
    const QString call = QStringLiteral("editorBridge.insertPromptSnippet()");

    focusInside(mine);
    emit b.s.commands.insertPromptSnippet();
    QCOMPARE(countCalls(b.pageOf(mine), call), 1);
    QCOMPARE(countCalls(b.pageOf(theirs), call), 0);

    // With the focus in the read-only editor neither count changes. The snippet must not go to the
    // other, editable window instead, where the user is not looking.
    focusInside(theirs);
    emit b.s.commands.insertPromptSnippet();
    QCOMPARE(countCalls(b.pageOf(mine), call), 1);
    QCOMPARE(countCalls(b.pageOf(theirs), call), 0);
}

void ScreenTest::taskToggles_reachOnlyTheirDocument()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Tasks"));
    auto [window, view, page] = b.open(document);
    const QUuid task = QUuid(QStringLiteral("{0a0b0c0d-0000-4000-8000-00000000abcd}"));
    core::LogCapture log;
    lifecycle::TaskReconciler &reconciler = b.s.reconciler;
    // Two toggles are for this document and two for ids that belong to none. The strays carry
    // other values, true instead of false and 3 instead of 2, so one that got through would be
    // seen under its own script.
    emit reconciler.taskToggledById(lifecycle::TaskToggleByIdInfo{document->id(), task, false});
    emit reconciler.taskToggledById(lifecycle::TaskToggleByIdInfo{core::newUuid(), task, true});
    emit reconciler.taskToggled(lifecycle::TaskToggleInfo{document->id(), 2, true});
    emit reconciler.taskToggled(lifecycle::TaskToggleInfo{core::newUuid(), 3, false});
    // The id was made from small letters and reaches the page in capitals, the form that
    // core::uuidText gives.
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.setTaskCheckedById('0A0B0C0D-0000-4000-8000-00000000ABCD', false)")), 1);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.setTaskCheckedById('0A0B0C0D-0000-4000-8000-00000000ABCD', true)")), 0);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.setTaskChecked(2, true)")), 1);
    QCOMPARE(countCalls(page, QStringLiteral("editorBridge.setTaskChecked(3, false)")), 0);
    QVERIFY(log.contains(QStringLiteral("✅ Synced task toggle by ID to editor: 0A0B0C0D-0000-4000-8000-00000000ABCD")));
    QVERIFY(log.contains(QStringLiteral("✅ Synced task toggle to editor")));
}

void ScreenTest::taskText_goesToOneReadyEditorOfItsDocument()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Tasks"));
    // Opened first and not ready. Choosing simply the earliest screen of the document would pick
    // this one, and the text would be lost.
    auto loading = b.open(document, false);
    auto first = b.open(document);
    auto second = b.open(document);
    auto other = b.open(b.s.addDocument(QStringLiteral("Other")));
    const QUuid task = QUuid(QStringLiteral("{0a0b0c0d-0000-4000-8000-00000000abcd}"));
    core::LogCapture log;
    bool applied = false;
    // The flag is set while the signal is being sent: a screen that writes the text marks it, and
    // the next one sees the mark and stays out. This works because the screens are called
    // directly, one after another, not through the event queue.
    emit b.s.reconciler.taskTextChangedById(
        lifecycle::TaskTextByIdInfo{document->id(), task, QStringLiteral("Buy 'oat' milk"), QStringLiteral("two\nlines"),
                                    QStringLiteral("Buy milk"), QString()},
        &applied);
    QVERIFY(applied);
    // With the texts the change was made from.
    const QString call = QStringLiteral(
        "editorBridge.setTaskTextById('0A0B0C0D-0000-4000-8000-00000000ABCD', 'Buy \\'oat\\' milk', 'two\\nlines', "
        "'Buy milk', '')");
    QCOMPARE(countCalls(loading.page, call), 0);
    // Which of the two ready screens writes is left open; what counts is that one does and the
    // other does not. Written twice, the change would enter the document twice.
    QCOMPARE(countCalls(first.page, call) + countCalls(second.page, call), 1);
    QVERIFY(other.page);
    QCOMPARE(other.page->calls.filter(QStringLiteral("setTaskTextById")).size(), 0);
    QVERIFY(log.contains(QStringLiteral("✅ Synced task text to editor: 0A0B0C0D-0000-4000-8000-00000000ABCD")));

    // Already written by another editor: nobody writes it again.
    emit b.s.reconciler.taskTextChangedById(
        lifecycle::TaskTextByIdInfo{document->id(), task, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        &applied);
    // What a change without texts looks like: a missing title becomes null, missing notes become
    // an empty string, and the two earlier texts are left out. In the first call an earlier text
    // that was present but empty was still sent as ''.
    const QString keepTitle =
        QStringLiteral("editorBridge.setTaskTextById('0A0B0C0D-0000-4000-8000-00000000ABCD', null, '')");
    QCOMPARE(countCalls(first.page, keepTitle) + countCalls(second.page, keepTitle), 0);
    // The same signal with the flag cleared is now written once. This shows that the zero above
    // came from the flag and not from the missing texts.
    applied = false;
    emit b.s.reconciler.taskTextChangedById(
        lifecycle::TaskTextByIdInfo{document->id(), task, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        &applied);
    QCOMPARE(countCalls(first.page, keepTitle) + countCalls(second.page, keepTitle), 1);
}

void ScreenTest::colorScheme_resendsStylesheetOnceReady()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    auto [window, view, page] = b.open(document, false);
    // The view takes its scheme from the palette it inherits, so changing the window colour of the
    // surrounding window is enough to switch it to dark.
    QPalette dark = view->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    window->setPalette(dark);
    QCoreApplication::processEvents();
    QCOMPARE(view->colorScheme(), core::ColorScheme::Dark);
    const QString darkCall = editor::PageFunctions::setThemeCSS(b.s.theme.generateEditorCSS(core::ColorScheme::Dark));
    // The page is not ready and could not use a stylesheet yet, so none may have been sent.
    QCOMPARE(countCalls(page, darkCall), 0);

    b.makeReady(view);
    const int atReady = countCalls(page, darkCall);
    QCOMPARE(atReady, 1); // the bridge hands the latest stylesheet over at "ready"
    QPalette light = dark;
    light.setColor(QPalette::Window, QColor(250, 250, 250));
    window->setPalette(light);
    QCoreApplication::processEvents();
    const QString lightCall = editor::PageFunctions::setThemeCSS(b.s.theme.generateEditorCSS(core::ColorScheme::Light));
    // The number of calls is left open here. The next line checks what matters: the stylesheet
    // sent last is the light one.
    QVERIFY(countCalls(page, lightCall) >= 1);
    QCOMPARE(page->calls.last(), lightCall);
}

// ---- menus ----

void ScreenTest::menus_favoriteAndPin_savedAndSent()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    auto [window, view, page] = b.open(document);
    QSignalSpy saved(&b.s.context, &model::ModelContext::saved);

    view->menus()->updateDocumentView(editor::ui::DocumentMenus::favoriteFlag);
    QVERIFY(document->isFavorite());
    // One change of a flag makes one save and one message. The spy was set up after the screen had
    // opened, so saves made before do not count.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(b.s.registry.sent().size(), 1);
    // Compared as a whole object: the message names the document and the flag that changed, and
    // carries no other flag that could overwrite a newer value elsewhere.
    const QJsonObject expected{
        {u"type"_s, u"updateDocumentView"_s},
        {u"view"_s, QJsonObject{{u"documentId"_s, core::uuidText(document->id())}, {u"isFavorite"_s, true}}}};
    QCOMPARE(b.s.registry.sent().first(), expected);

    // Without a registry there is nobody to send to. The flag still has to be set and saved, so
    // the saves go up to 2 while the messages stay at 1.
    b.s.coordinator.registry = nullptr;
    view->menus()->updateDocumentView(editor::ui::DocumentMenus::pinnedFlag);
    QVERIFY(document->isPinned());
    QCOMPARE(saved.count(), 2);
    QCOMPARE(b.s.registry.sent().size(), 1);

    // Stored: another context on the same file reads the flags back.
    model::ModelContext reread;
    QVERIFY(reread.open(b.s.context.path()));
    model::Document *again = reread.firstWithId<model::Document>(document->id());
    QVERIFY(again);
    QVERIFY(again->isFavorite());
    QVERIFY(again->isPinned());
}

void ScreenTest::menus_shareItemHidden_labelsFollowFlags()
{
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"));
    // Set before the menu is built, so its entry has to read "Unpin", while the favourite entry
    // shows the label for a flag that is not set.
    document->setIsPinned(true);
    auto [window, view, page] = b.open(document);
    editor::ui::DocumentMenus *menus = view->menus();
    menus->rebuildShareMenu();
    QStringList share;
    for (QAction *a : menus->shareMenu()->actions())
        share << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(share, (QStringList{u"Export to Google Docs"_s, u"Export to Confluence"_s, u"-"_s,
                                 u"Export as PDF"_s, u"Export as Word"_s, u"-"_s, u"Copy Link"_s}));
    // Exports and the link wait for their features: listed, not offered.
    for (QAction *a : menus->shareMenu()->actions())
        QVERIFY2(a->isSeparator() || !a->isEnabled(), qPrintable(a->text()));

    menus->rebuildMoreMenu();
    QStringList more;
    for (QAction *a : menus->moreMenu()->actions())
        more << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(more, (QStringList{u"Add to Favorites"_s, u"Unpin"_s, u"-"_s, u"Document Info"_s,
                                u"Version History"_s, u"-"_s, u"Cleanup"_s, u"-"_s, u"Move to Trash"_s}));
    // Separators count as entries too, at 2, 5 and 7. That puts the usable ones at 0, 1, 6 and 8,
    // the indexes checked below.
    const QList<QAction *> moreItems = menus->moreMenu()->actions();
    QVERIFY(!moreItems.at(3)->isEnabled()); // Document Info
    QVERIFY(!moreItems.at(4)->isEnabled()); // Version History
    for (int i : {0, 1, 6, 8})
        QVERIFY2(moreItems.at(i)->isEnabled(), qPrintable(moreItems.at(i)->text()));
    menus->moreMenu()->actions().at(1)->trigger();
    QVERIFY(!document->isPinned());
    // The labels are made when the menu is built, so the changed flag shows up after a rebuild.
    // The entries are also fetched again instead of being kept from before.
    menus->rebuildMoreMenu();
    QCOMPARE(menus->moreMenu()->actions().at(1)->text(), QStringLiteral("Pin to Top"));

    // "Move to Trash" trashes the document, stores it and tells the screen's window.
    QSignalSpy trashed(view, &DocumentDetailView::movedToTrash);
    menus->rebuildMoreMenu();
    menus->moreMenu()->actions().last()->trigger();
    QVERIFY(document->isTrashed());
    QVERIFY(document->trashedAt().has_value());
    QCOMPARE(trashed.count(), 1);
    QCOMPARE(trashed.first().first().toUuid(), document->id());
    model::ModelContext reread;
    QVERIFY(reread.open(b.s.context.path()));
    // Read through another context, so the trash state is known to be in the store and not just in
    // memory.
    QVERIFY(reread.firstWithId<model::Document>(document->id())->isTrashed());
    // Once in the trash there is nothing more to move.
    menus->rebuildMoreMenu();
    QVERIFY(!menus->moreMenu()->actions().last()->isEnabled());
}

void ScreenTest::toolbar_keepsClearOfTheMenuButtons_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1000;
    QTest::newRow("detail column of a wide window") << 600;
    QTest::newRow("detail column at the window's minimum width") << 310;
    QTest::newRow("narrower still") << 240;
}

void ScreenTest::toolbar_keepsClearOfTheMenuButtons()
{
    QFETCH(int, width);
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Doc"), QStringLiteral("Text"));
    auto [window, view, page] = b.open(document);
    // The width wanted is that of the view, so the space that the window's layout takes around it
    // is added. If an 800 wide window leaves 782 for the view, a view of 600 needs 600 + 800 − 782
    // = 618.
    window->resize(width + window->width() - view->width(), 600);
    QCoreApplication::processEvents();
    QCOMPARE(view->width(), width);

    QToolButton *share = nullptr;
    // The button is found by its tool tip among the view's direct children, so a button of the
    // same name deeper inside does not count.
    for (QToolButton *button : view->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->toolTip() == QStringLiteral("Share"))
            share = button;
    }
    QVERIFY(share && share->isVisible());
    editor::ui::EditorToolbar *toolbar = view->host()->toolbar();
    QVERIFY(toolbar->isVisible());
    QList<QRect> drawn;
    // The toolbar itself may be wider than what it shows, so its visible parts are measured. They
    // are mapped into the view because the share button's position is given there.
    for (QWidget *capsule : toolbar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (capsule->isVisible())
            drawn.append(QRect(capsule->mapTo(view, QPoint()), capsule->size()));
    }
    QVERIFY(!drawn.isEmpty());
    // findChildren() does not go by position, and the check for overlap compares neighbours from
    // left to right.
    std::sort(drawn.begin(), drawn.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    for (int i = 0; i < drawn.size(); ++i) {
        QVERIFY2(drawn.at(i).left() >= 0, qPrintable(QString::number(drawn.at(i).left())));
        // right() is the last column inside a rectangle, so a part may end directly beside the
        // button but must not share a column with it.
        QVERIFY2(drawn.at(i).right() < share->x(), qPrintable(QString::number(drawn.at(i).right())));
        if (i > 0)
            QVERIFY(drawn.at(i).left() > drawn.at(i - 1).right());
    }
    // With room to spare the toolbar stays centred on the screen.
    if (toolbar->sizeHint().width() + 2 * (view->width() - share->x()) <= view->width())
        QCOMPARE(toolbar->geometry().center().x(), view->host()->rect().center().x());
    // Whatever does not fit is in the overflow menu: the default layout always has one.
    QVERIFY(toolbar->findChild<QToolButton *>(QStringLiteral("overflowMenu"))->isVisible());
}

void ScreenTest::viewOnlyBadge_andPlaceholderText()
{
    Bench b;
    b.s.auth.userId = kUser;
    model::Document *document = b.s.addDocument(QStringLiteral("Empty"));
    document->setOwnerId(kOther);
    auto [window, view, page] = b.open(document, false);
    QVERIFY(view->host()->isViewOnlyBadgeShown());
    QVERIFY(!view->host()->isToolbarShown());
    // The document has no text, so a hint takes the place of the excerpt.
    QCOMPARE(view->host()->skeleton()->shownText(), QStringLiteral("Start writing..."));

    // A grant arrives with a save of the store: the toolbar replaces the badge.
    b.s.context.insert(new model::AccessGrant(document->id(), QStringLiteral("document"), kUser, QStringLiteral("user"),
                                              QStringLiteral("editor"), kOther));
    // The save is what makes the screen look at its right again. No message from the page is
    // involved, and the page is not even ready.
    QVERIFY(b.s.context.save());
    QVERIFY(view->host()->isToolbarShown());
    QVERIFY(!view->host()->isViewOnlyBadgeShown());
}

void ScreenTest::collaborationHostSilent_savedCopyWithStatus_data()
{
    // The last two columns differ: "asked" is whether the screen asks the page to show the saved
    // copy, "pageShowsCopy" is what the page answers. The copy counts as shown when both are true,
    // as in the first row.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("connectedFirst");
    QTest::addColumn<bool>("pageShowsCopy");
    QTest::addColumn<bool>("asked");
    QTest::newRow("no answer: saved copy") << QStringLiteral("127.0.0.1:9") << false << true << true;
    QTest::newRow("room answered meanwhile") << QStringLiteral("127.0.0.1:9") << false << false << true;
    QTest::newRow("connected in time") << QStringLiteral("127.0.0.1:9") << true << true << false;
    QTest::newRow("no collaboration host") << QString() << false << true << false;
}

void ScreenTest::collaborationHostSilent_savedCopyWithStatus()
{
    QFETCH(QString, host);
    QFETCH(bool, connectedFirst);
    QFETCH(bool, pageShowsCopy);
    QFETCH(bool, asked);
    if (!host.isEmpty())
        qputenv(editor::CollabServerAPI::hostEnvironmentVariable, host.toUtf8());
    // Runs on each way out, also when a failed check returns early. Otherwise the host would stay
    // set for the tests that follow.
    const auto unsetHost = qScopeGuard([] { qunsetenv(editor::CollabServerAPI::hostEnvironmentVariable); });
    Bench b;
    model::Document *document = b.s.addDocument(QStringLiteral("Saved"));
    auto [window, view, page] = b.open(document, false);
    // The answer varies for the request for the saved copy alone; other scripts succeed. An answer
    // of false stands for a room that replied just before the request.
    page->answer = [pageShowsCopy](const QString &script) {
        const bool copy = script.startsWith(u"editorBridge.showSavedCopy(");
        return editor::PageCallResult{copy ? pageShowsCopy : true, std::nullopt};
    };
    // The page has loaded but does not report "ready", which is the state in which the screen
    // waits for the collaboration server.
    page->post(R"({"type":"editorLoaded"})");
    if (connectedFirst)
        b.post(page, QStringLiteral("connectionStatus"), document->id(),
               QJsonObject{{u"status"_s, u"connected"_s}});
    editor::ui::EditorHostView *hostView = view->host();
    // Nothing may be asked one millisecond before the delay ends. The next step reaches it
    // exactly.
    b.scheduler.advance(editor::ui::EditorHostView::savedCopyDelayMs - 1);
    QCOMPARE(countCalls(page, editor::PageFunctions::showSavedCopy(document->id())), 0);
    b.scheduler.advance(1);
    QCOMPARE(countCalls(page, editor::PageFunctions::showSavedCopy(document->id())), asked ? 1 : 0);
    const bool shown = asked && pageShowsCopy;
    QCOMPARE(hostView->isShowingSavedCopy(), shown);
    QCOMPARE(hostView->connectionStatusBadge()->isVisible(), shown);
    // The toolbar and the badge exclude each other: a saved copy is there to be read, so the
    // editing tools are hidden while it is shown.
    QCOMPARE(hostView->isToolbarShown(), !shown);
    if (!shown)
        return;
    QCOMPARE(hostView->connectionStatusBadge()->text(),
             QStringLiteral("Can't reach the collaboration server; showing the saved copy"));
    // Still trying: nothing changes until the room answers.
    b.post(page, QStringLiteral("connectionStatus"), document->id(),
           QJsonObject{{u"status"_s, u"disconnected"_s}});
    QVERIFY(hostView->isShowingSavedCopy());
    b.post(page, QStringLiteral("connectionStatus"), document->id(),
           QJsonObject{{u"status"_s, u"connected"_s}});
    // The room's answer ends the saved copy without a reload: the badge goes and the toolbar
    // returns.
    QVERIFY(!hostView->isShowingSavedCopy());
    QVERIFY(!hostView->connectionStatusBadge()->isVisible());
    QVERIFY(hostView->isToolbarShown());
}

void ScreenTest::spelling_answeredByTheGivenCheckerOnly_data()
{
    QTest::addColumn<bool>("given");
    QTest::newRow("checker given") << true;
    QTest::newRow("no checker: spelling absent") << false;
}

void ScreenTest::spelling_answeredByTheGivenCheckerOnly()
{
    QFETCH(bool, given);
    // The checker checks the page's words on a worker, run here by hand.
    core::ManualExecutor worker;
    // Put in place before the bench and the checker are built, so their work lands on an executor
    // that runs when the test says so.
    core::ScopedExecutor scopedWorker(&worker);
    Bench b;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("custom-dictionary.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file has to be written and closed before the dictionary is made from it, so that the
    // dictionary starts with one word.
    file.write("fjord");
    file.close();
    editor::CustomDictionaryManager dictionary(path);
    editor::SpellChecker checker(&dictionary, QStringLiteral("en_US"), {});
    editor::ui::EditorEnvironment env = b.environment();
    // The environment still has its autosave manager, so window() uses it as it is, and the
    // missing checker is not replaced by the bench's own.
    env.spellChecker = given ? &checker : nullptr;
    model::Document *document = b.s.addDocument(QStringLiteral("Spelling"));
    DocumentDetailView *view = nullptr;
    auto window = b.window(view, document, true, env);
    FakeEditorPage *page = b.pageOf(view);
    QVERIFY(page);

    // Once the editor is ready the custom words are taught to this checker, and only to it.
    QCOMPARE(checker.hasLearnedWord(QStringLiteral("fjord")), given);
    // The migration of the words is marked as done only where a checker took part. Marked without
    // one, it would not be made up for later.
    QCOMPARE(b.s.settings.boolean(editor::SpellCheckKeys::migrated, false), given);

    // The word is added before it is checked, in the order in which a user would cause it.
    b.post(page, QStringLiteral("addToDictionary"), document->id(), QJsonObject{{u"word"_s, u"hygge"_s}});
    b.post(page, QStringLiteral("checkSpelling"), document->id(),
           QJsonObject{{u"words"_s, QJsonArray{u"hygge"_s}}});
    // Three steps bring the answer to the page: the scheduler starts what waits with no delay, the
    // worker checks the words, and the event queue carries the result back.
    b.scheduler.advance(0);
    worker.runAll();
    QCoreApplication::processEvents();
    QCOMPARE(checker.hasLearnedWord(QStringLiteral("hygge")), given);
    QCOMPARE(dictionary.appWords().contains(QStringLiteral("hygge")), given);
    const bool answered = std::any_of(page->calls.cbegin(), page->calls.cend(), [](const QString &call) {
        return call.contains(QLatin1String("nativeSpellCheckResults"));
    });
    // Without a checker the page gets no answer at all, not an empty one, which it could take for
    // "no mistakes".
    QCOMPARE(answered, given);
}

void ScreenTest::closing_parksPageInCache()
{
    Bench b;
    editor::webengine::EditorWebViewCache cache(b.pages.source());
    model::Document *document = b.s.addDocument(QStringLiteral("Parked"));
    editor::ui::EditorEnvironment env = b.environment();
    env.editorWebViewCache = &cache;
    DocumentDetailView *view = nullptr;
    auto window = b.window(view, document, false, env);
    // The cache had a page ready and gave it to the screen, so it has none left at this point.
    QVERIFY(!cache.webView()); // the pre-warmed page was taken
    editor::EditorWebPage *page = view->webView();
    QVERIFY(page);
    // Deletes the screen and leaves its window, as happens when a window shows something else. A
    // deleted child takes itself out of its parent, so the window does not delete it again.
    delete view;
    QCOMPARE(cache.parkedWebView(), page);
    QCOMPARE(cache.parkedDocumentId(), std::optional<QUuid>(document->id()));
    // The page answers its hand-over on the next turn. Until then the document still counts as
    // being edited, even though the screen has gone.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!b.s.autosave.isEditing(document->id()));
}

void ScreenTest::handOver_changePostedAfterThePageWasTakenAway_reachesItsDocument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asBlocks");
    // Four ways of losing the page, each with both forms of posting, give eight rows.
    for (const bool asBlocks : {false, true}) {
        const char *form = asBlocks ? ", posted as blocks" : "";
        QTest::addRow("another document in the screen%s", form) << u"switch"_s << asBlocks;
        QTest::addRow("the screen goes, its page to the cache%s", form) << u"park"_s << asBlocks;
        QTest::addRow("the screen goes, its page taken by the next screen at once%s", form)
            << u"park and restore"_s << asBlocks;
        QTest::addRow("the screen goes in a window without a cache%s", form) << u"release"_s << asBlocks;
    }
}

// The page is asked for the change it holds as the path takes it: what it posts before its answer is
// stored in the document it names (not another one), then the document is let go.
void ScreenTest::handOver_changePostedAfterThePageWasTakenAway_reachesItsDocument()
{
    QFETCH(QString, path);
    QFETCH(bool, asBlocks);
    Bench b;
    b.s.autosave.configure(&b.s.documentManager, nullptr);
    editor::webengine::EditorWebViewCache cache(b.pages.source());
    model::Document *first = b.s.addDocument(QStringLiteral("First"), QStringLiteral("one"));
    model::Document *second = b.s.addDocument(QStringLiteral("Second"), QStringLiteral("two"));
    editor::ui::EditorEnvironment env = b.environment();
    if (path != u"release")
        env.editorWebViewCache = &cache;
    DocumentDetailView *view = nullptr;
    auto window = b.window(view, first, true, env);
    FakeEditorPage *page = b.pageOf(view);
    // Names the first document each time, whatever the screen shows by then. This is how a late
    // change looks that was typed before the page was taken away.
    const auto type = [&](const QString &text) {
        if (asBlocks)
            b.typeBlocks(page, first->id(), text);
        else
            b.type(page, first->id(), text);
    };
    type(QStringLiteral("one"));
    type(QStringLiteral("one two"));
    QCOMPARE(first->plainText(), QStringLiteral("one two"));
    // From here the fake page does not answer by itself, so the test can put the late change
    // between the request and the answer.
    page->handsOver = false;

    // The page may be deleted along the way, and this pointer turns null when that happens.
    QPointer<FakeEditorPage> watched(page);
    // Lives outside the branch, so that the next screen stays open until the end of the test.
    std::unique_ptr<QWidget> next;
    if (path == u"switch") {
        view->setDocumentId(second->id());
    } else {
        delete view;
        if (path == u"park and restore") {
            DocumentDetailView *nextView = nullptr;
            next = b.window(nextView, second, false, env);
            QCOMPARE(b.pageOf(nextView), page);
        }
    }
    // The page's held change of the first document, then its answer.
    QVERIFY(watched);
    QCoreApplication::sendPostedEvents();
    // Still being edited, since the page has not answered. Letting go now would leave the change
    // posted below without a place to go.
    QVERIFY(b.s.autosave.isEditing(first->id()));
    const QStringList asked = page->calls.filter(QStringLiteral("editorBridge.handOver("));
    QCOMPARE(asked.size(), 1);
    // The request begins with "editorBridge.handOver(", which is 22 characters long, and the token
    // runs from there to the first comma. For "editorBridge.handOver(7, 0)" that gives 7.
    const qint64 token = asked.first().mid(22).section(QLatin1Char(','), 0, 0).toLongLong();
    type(QStringLiteral("one two three"));
    // The answer repeats the token of the request, so it can be matched to this hand-over and not
    // to another one.
    page->post(QJsonObject{{u"type"_s, u"handedOver"_s}, {u"token"_s, token}});
    QCoreApplication::sendPostedEvents();
    QVERIFY(!b.s.autosave.isEditing(first->id()));
    QCOMPARE(first->plainText(), QStringLiteral("one two three"));
    // The scheduler has not been advanced since the late change, so the autosave delay cannot have
    // saved it: letting the document go does.
    QVERIFY(!b.s.autosave.hasPendingSave(first->id()));
    QCOMPARE(storedPlainText(b.s, first->id()), QStringLiteral("one two three"));
    QCOMPARE(second->plainText(), QStringLiteral("two"));
    // Without a cache the page goes once it has answered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(watched.isNull(), path == u"release");
}

// The cache keeps no page of a document whose access ended: the screen's page goes as the screen
// does, its hand-over ends unanswered, and the document is let go.
void ScreenTest::handOver_screenGoesAfterAccessEnded_pageIsLetGoWithItsDocument()
{
    Bench b;
    b.s.autosave.configure(&b.s.documentManager, nullptr);
    editor::webengine::EditorWebViewCache cache(b.pages.source());
    editor::EndedAccess ended;
    // The cache and the screen get the same record of ended access, so both refuse the document
    // from the same moment.
    cache.setEndedAccess(&ended);
    model::Document *first = b.s.addDocument(QStringLiteral("First"), QStringLiteral("one"));
    editor::ui::EditorEnvironment env = b.environment();
    env.editorWebViewCache = &cache;
    env.endedAccess = &ended;
    DocumentDetailView *view = nullptr;
    auto window = b.window(view, first, true, env);
    FakeEditorPage *page = b.pageOf(view);
    b.type(page, first->id(), QStringLiteral("one"));
    QVERIFY(b.s.autosave.isEditing(first->id()));
    QPointer<FakeEditorPage> watched(page);
    ended.end({first->id()});
    delete view;
    // Checked before any events are processed: the page goes together with the screen, not later.
    QVERIFY(!watched);
    QVERIFY(!cache.parkedWebView());
    QCoreApplication::sendPostedEvents();
    QVERIFY(!b.s.autosave.isEditing(first->id()));
}

void ScreenTest::handOver_pageThatDoesNotAnswer_isGivenUpOnAfterItsTimeLimit()
{
    Bench b;
    b.s.autosave.configure(&b.s.documentManager, nullptr);
    model::Document *first = b.s.addDocument(QStringLiteral("First"), QStringLiteral("one"));
    model::Document *second = b.s.addDocument(QStringLiteral("Second"), QStringLiteral("two"));
    auto [window, view, page] = b.open(first);
    b.type(page, first->id(), QStringLiteral("one"));
    b.type(page, first->id(), QStringLiteral("one posted"));
    page->handsOver = false;
    core::LogCapture log;
    view->setDocumentId(second->id());
    // The time limit is reached in two steps, as in the tests above. After the first the document
    // is still held, since the answer could yet come.
    b.scheduler.advance(editor::EditorWebPage::handOverTimeoutMs - 1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(b.s.autosave.isEditing(first->id()));
    b.scheduler.advance(1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!b.s.autosave.isEditing(first->id()));
    // The log names the document by the first eight characters of its id, which is what left(8)
    // cuts out here.
    QVERIFY(log.contains(QStringLiteral("⚠️ The editor page of document ") + core::uuidText(first->id()).left(8) +
                         QStringLiteral(" did not hand over its last change; what it posted last stays")));
    // What it posted last is stored.
    QCOMPARE(first->plainText(), QStringLiteral("one posted"));
    QCOMPARE(storedPlainText(b.s, first->id()), QStringLiteral("one posted"));
}

void ScreenTest::handOver_asksForTheKeysSent_keysNeverSeenAreNotWaitedForAgain()
{
    Bench b;
    b.s.autosave.configure(&b.s.documentManager, nullptr);
    model::Document *first = b.s.addDocument(QStringLiteral("First"), QStringLiteral("one"));
    model::Document *second = b.s.addDocument(QStringLiteral("Second"), QStringLiteral("two"));
    auto [window, view, page] = b.open(first);
    // Three keys passed on; the page saw two of them when it answered.
    page->keySent();
    page->keySent();
    page->keySent();
    // One key less than was sent, as when a key is lost on its way into the page.
    page->keysSeen = 2;
    page->calls.clear();
    core::LogCapture log;
    view->setDocumentId(second->id());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(page->calls.filter(QStringLiteral("editorBridge.handOver(")).size(), 1);
    // The request ends with the number of keys passed on, so the page can tell whether typing is
    // still on its way before it answers.
    QVERIFY(page->calls.filter(QStringLiteral("editorBridge.handOver(")).constFirst().endsWith(QStringLiteral(", 3)")));
    QVERIFY(!b.s.autosave.isEditing(first->id()));
    QVERIFY(log.contains(QStringLiteral("⌨️ The editor page of document ") + core::uuidText(first->id()).left(8) +
                         QStringLiteral(" handed over having seen 2 of the 3 keys passed to it")));
    // The key it never saw is not waited for at the next hand-over; a key sent since is.
    QCOMPARE(page->keysSent(), 2);
    page->keySent();
    page->keysSeen = 3;
    page->calls.clear();
    view->setDocumentId(first->id());
    QCoreApplication::sendPostedEvents();
    QVERIFY(page->calls.filter(QStringLiteral("editorBridge.handOver(")).constFirst().endsWith(QStringLiteral(", 3)")));
    QCOMPARE(page->keysSent(), 3);
}

void ScreenTest::spelling_dictionaryChangeReachesOpenAndParkedPages()
{
    core::ManualExecutor worker;
    core::ScopedExecutor scopedWorker(&worker);
    Bench b;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("custom-dictionary.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("fjord");
    file.close();
    editor::CustomDictionaryManager dictionary(path);
    editor::SpellChecker checker(&dictionary, QStringLiteral("en_US"), {});
    editor::webengine::EditorWebViewCache cache(b.pages.source());
    editor::ui::EditorEnvironment env = b.environment();
    env.spellChecker = &checker;
    env.editorWebViewCache = &cache;
    model::Document *document = b.s.addDocument(QStringLiteral("Spelling"));
    DocumentDetailView *view = nullptr;
    auto window = b.window(view, document, true, env);
    FakeEditorPage *page = b.pageOf(view);
    QVERIFY(page);
    // Counts the answers that concern one word, by looking for the name of the result function and
    // the word in the same script.
    const auto answersFor = [&](const QString &word) {
        return int(std::count_if(page->calls.cbegin(), page->calls.cend(), [&](const QString &call) {
            return call.contains(QLatin1String("nativeSpellCheckResults")) && call.contains(word);
        }));
    };
    // Runs one full round of checking. Each step depends on the one before, so the order must
    // stay.
    const auto runWorker = [&] {
        b.scheduler.advance(0);
        worker.runAll();
        QCoreApplication::processEvents();
    };
    b.post(page, QStringLiteral("checkSpelling"), document->id(), QJsonObject{{u"words"_s, QJsonArray{u"fjord"_s}}});
    runWorker();
    QCOMPARE(answersFor(u"fjord"_s), 1);

    // Taken out of the dictionary while the page is open: the page gets a new answer at once.
    dictionary.removeWord(QStringLiteral("fjord"));
    runWorker();
    // The page did not ask again. The dictionary's change sends it the new verdict, so the second
    // answer comes by itself.
    QCOMPARE(answersFor(u"fjord"_s), 2);

    // Parked, it hears nothing; shown again, it gets the answers of every word changed meanwhile.
    delete view;
    QCOMPARE(cache.parkedWebView(), page);
    dictionary.addWord(QStringLiteral("hygge"));
    runWorker();
    // Zero although the worker has run: a parked page is not bothered with answers.
    QCOMPARE(answersFor(u"hygge"_s), 0);
    DocumentDetailView *again = nullptr;
    // Opened without the ready messages, because the page comes loaded from the cache. The check
    // on the next line but one confirms that it is the same page.
    auto second = b.window(again, document, false, env);
    QCOMPARE(again->webView(), page);
    runWorker();
    // One answer for the word added while the page was parked, so a stale mark under it can go.
    QCOMPARE(answersFor(u"hygge"_s), 1);
}

// Creates the QApplication that the widgets need before the first test runs.
QTEST_MAIN(ScreenTest)
#include "tst_screen.moc"
