// The floating toolbar: each tool's script and active state, capsule offsets, the overflow menu,
// and the highlight palette's steps on an injected scheduler.
#include <editor/highlightpalette.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/editorshortcuts.h>
#include <editor/ui/editortoolbar.h>

#include <core/clock.h>
#include <core/commands.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <theme/thememanager.h>
#include <theme/ui/animatedvalue.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;
using namespace tolvu::editor::ui;

namespace {

using T = EditorTool;

EditorState stateFrom(const QJsonObject &json)
{
    return EditorState::fromJson(json);
}

// Puts a separator between groups by testing whether items were already added, not by counting
// groups. {{Bold}, {Quote}} becomes Bold, separator, Quote; an empty leading group adds no
// separator.
QList<ToolbarEntry> layoutOf(const QList<QList<EditorTool>> &groups)
{
    QList<ToolbarEntry> items;
    for (const QList<EditorTool> &group : groups) {
        if (!items.isEmpty())
            items.append(ToolbarEntry::separator());
        for (EditorTool tool : group)
            items.append(ToolbarEntry::tool(tool));
    }
    return items;
}

} // namespace

// Each test gets new settings, theme, configuration, clock and scheduler. Time has two sources:
// the palette's steps and springs run on the manual scheduler and move by m_scheduler->advance(),
// while the layout motion is an animation that a MotionProbe records and the test sets to a chosen
// time. Scripts sent by an attached toolbar collect in m_sent, so a test reads what the toolbar
// asked of the page without having a page.
class TestEditorToolbar final : public QObject
{
    Q_OBJECT

private slots:
    // The order follows the raw pointers: theme and configuration take the settings, the scheduler
    // takes the clock, and both scoped objects take what they install. Toolbars and palettes must
    // be created after this, so that they run on the manual clock and scheduler.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<core::Settings>(m_dir->filePath(QStringLiteral("settings.ini")));
        m_theme = std::make_unique<theme::ThemeManager>(m_settings.get());
        m_config = std::make_unique<ToolbarConfiguration>(m_settings.get());
        m_clock = std::make_unique<core::ManualClock>();
        m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
        m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
        m_scoped = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
        m_sent.clear();
    }

    // The settings write their file when they go: they go before their folder, or they make it again.
    void cleanup()
    {
        // Runs init backwards: the scoped objects go before the scheduler and clock they point to,
        // and the configuration and theme before the settings they were given.
        m_scoped.reset();
        m_scheduler.reset();
        m_scopedClock.reset();
        m_clock.reset();
        m_config.reset();
        m_theme.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // An empty script marks a tool that sends none, and an empty state marks a tool that is not
    // shown as active by any state. The two are independent: link has no script but does have an
    // active state.
    void tools_scriptAndActiveState_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QJsonObject>("activeWhen");
        const auto row = [](const char *raw, const char *script, const QJsonObject &state) {
            QTest::newRow(raw) << QString::fromUtf8(raw) << QString::fromUtf8(script) << state;
        };
        // The three text styles share one key and differ by its value. Body is level 0, so it
        // counts as active when the text has no heading, and its script asks for level 0.
        row("title", "editorBridge.toggleHeading(1)", {{u"headingLevel"_s, 1}});
        row("heading", "editorBridge.toggleHeading(2)", {{u"headingLevel"_s, 2}});
        row("body", "editorBridge.toggleHeading(0)", {{u"headingLevel"_s, 0}});
        row("bold", "editorBridge.toggleBold()", {{u"isBold"_s, true}});
        row("italic", "editorBridge.toggleItalic()", {{u"isItalic"_s, true}});
        row("underline", "editorBridge.toggleUnderline()", {{u"isUnderline"_s, true}});
        row("strikethrough", "editorBridge.toggleStrike()", {{u"isStrikethrough"_s, true}});
        row("code", "editorBridge.toggleCode()", {{u"isCode"_s, true}});
        row("highlight", "editorBridge.toggleHighlight()", {{u"isHighlight"_s, true}});
        row("subscript_", "editorBridge.toggleSubscript()", {{u"isSubscript"_s, true}});
        row("superscript_", "editorBridge.toggleSuperscript()", {{u"isSuperscript"_s, true}});
        row("alignLeft", "editorBridge.setTextAlign('left')", {{u"textAlign"_s, u"left"_s}});
        row("alignCenter", "editorBridge.setTextAlign('center')", {{u"textAlign"_s, u"center"_s}});
        row("alignRight", "editorBridge.setTextAlign('right')", {{u"textAlign"_s, u"right"_s}});
        row("alignJustify", "editorBridge.setTextAlign('justify')", {{u"textAlign"_s, u"justify"_s}});
        row("bulletList", "editorBridge.toggleBulletList()", {{u"isBulletList"_s, true}});
        row("numberedList", "editorBridge.toggleOrderedList()", {{u"isOrderedList"_s, true}});
        row("taskList", "editorBridge.toggleTaskList()", {{u"isTaskList"_s, true}});
        row("taskCard", "editorBridge.insertTaskCard()", {{u"isTaskCard"_s, true}});
        row("quote", "editorBridge.toggleBlockquote()", {{u"isBlockquote"_s, true}});
        row("codeBlock", "editorBridge.toggleCodeBlock()", {{u"isCodeBlock"_s, true}});
        row("divider", "editorBridge.setHorizontalRule()", {});
        row("image", "", {});
        row("link", "", {{u"isLink"_s, true}});
        row("table", "editorBridge.insertTable()", {});
        row("promptSnippet", "editorBridge.insertPromptSnippet()", {});
        row("textColor", "", {});
    }

    void tools_scriptAndActiveState()
    {
        QFETCH(QString, raw);
        QFETCH(QString, script);
        QFETCH(QJsonObject, activeWhen);
        // The optional is dereferenced unchecked, so each raw name in the rows must be one that
        // editorToolFromRaw knows. Below, a missing script is compared as an empty string, which
        // is how the rows write it.
        const EditorTool tool = *editorToolFromRaw(raw);
        QCOMPARE(toolScript(tool).value_or(QString()), script);

        // Active only with its own state; the tools without one never are (everything set at once).
        const QJsonObject everything{
            {u"isBold"_s, true},        {u"isItalic"_s, true},      {u"isUnderline"_s, true},
            {u"isStrike"_s, true},      {u"isCode"_s, true},        {u"isHighlight"_s, true},
            {u"isSubscript"_s, true},   {u"isSuperscript"_s, true}, {u"isBulletList"_s, true},
            {u"isOrderedList"_s, true}, {u"isTaskList"_s, true},    {u"isTaskCard"_s, true},
            {u"isBlockquote"_s, true},  {u"isCodeBlock"_s, true},   {u"isLink"_s, true}};
        if (activeWhen.isEmpty()) {
            QVERIFY(!isToolActive(tool, stateFrom(everything)));
            return;
        }
        QVERIFY(isToolActive(tool, stateFrom(activeWhen)));
        // Neither value belongs to a tool: no heading tool has level 3, and "Left" with a capital
        // is not "left", since the alignment is compared with case. The on/off keys are missing,
        // which must read as off.
        QJsonObject other{{u"headingLevel"_s, 3}, {u"textAlign"_s, u"Left"_s}};
        QVERIFY(!isToolActive(tool, stateFrom(other)));
    }

    // The state may name the same formatting under either of two keys, and one of them is enough.
    void strikethrough_followsEitherReportedKey()
    {
        QVERIFY(isToolActive(T::Strikethrough, stateFrom({{u"isStrike"_s, true}})));
        QVERIFY(isToolActive(T::Strikethrough, stateFrom({{u"isStrikethrough"_s, true}})));
        QVERIFY(!isToolActive(T::AlignLeft, stateFrom({{u"textAlign"_s, u"Left"_s}})));
    }

    void perform_sendsScriptsAndRunsCallbacks()
    {
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        QSignalSpy image(&toolbar, &EditorToolbar::showImagePickerRequested);
        QSignalSpy link(&toolbar, &EditorToolbar::showLinkDialogRequested);
        QSignalSpy colour(&toolbar, &EditorToolbar::showColorPickerRequested);
        // 27 tools give 24 scripts, because image, link and text colour emit their signal instead.
        // The scripts arrive in the order of allEditorTools(), where bold comes fourth, hence
        // index 3 below.
        for (EditorTool tool : allEditorTools())
            toolbar.perform(tool);
        QCOMPARE(image.count(), 1);
        QCOMPARE(link.count(), 1);
        QCOMPARE(colour.count(), 1);
        QCOMPARE(m_sent.size(), 24);
        QCOMPARE(m_sent.at(3), QStringLiteral("editorBridge.toggleBold()"));
        QVERIFY(toolbar.highlightPalette()->showColorPicker()); // the highlight tool toggles the palette
    }

    void perform_withoutWebViewDoesNothing()
    {
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        bool present = false;
        // The second function is asked when a tool is performed, not when the runner is set. Since
        // it reads the local flag by reference, switching the flag below is enough to bring the
        // tools to life.
        toolbar.setScriptRunner([this](const QString &script) { m_sent.append(script); }, [&present] { return present; });
        QSignalSpy image(&toolbar, &EditorToolbar::showImagePickerRequested);
        for (EditorTool tool : allEditorTools())
            toolbar.perform(tool);
        // Choosing a colour goes through the same check as a tool. While the view is absent there
        // is no script, no signal and no change to the palette, so the toolbar cannot drift away
        // from a page that heard nothing.
        toolbar.setHighlightColor(QColor(0xfe, 0xf0, 0x8a));
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(image.count(), 0);
        QVERIFY(!toolbar.highlightPalette()->showColorPicker());

        present = true;
        toolbar.perform(T::Italic);
        QCOMPARE(m_sent, QStringList{u"editorBridge.toggleItalic()"_s});
    }

    // Each capsule is drawn 10 further left than the one before it, and the palette takes a place
    // in that count after its own group. With three groups and a palette of six colours after
    // group 1, the groups get 0, -10 and -30, the palette -20 and the overflow capsule -40.
    void offsets_countPaletteOnlyWhileItHasColours_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("highlightIndex"); // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("groupOffsets");
        QTest::addColumn<int>("paletteOffset"); // 1: none
        QTest::addColumn<int>("overflowOffset");
        QTest::newRow("default layout") << 3 << -1 << 0 << QList<int>{0, -10, -20} << 1 << -30;
        QTest::newRow("palette revealed in group 1")
            << 3 << 1 << 6 << QList<int>{0, -10, -30} << -20 << -40;
        // With no colour shown yet, the palette already has its own offset of -20, but the
        // capsules after it keep the values they have without it. They shift when the count
        // reaches 1, as the next row shows.
        QTest::newRow("reveal just started") << 3 << 1 << 0 << QList<int>{0, -10, -20} << -20 << -30;
        QTest::newRow("first colour shown") << 3 << 1 << 1 << QList<int>{0, -10, -30} << -20 << -40;
        QTest::newRow("palette in last group") << 2 << 1 << 6 << QList<int>{0, -10} << -20 << -30;
        // With nothing before it, the overflow capsule stays at 0.
        QTest::newRow("no groups") << 0 << -1 << 0 << QList<int>{} << 1 << 0;
    }

    void offsets_countPaletteOnlyWhileItHasColours()
    {
        QFETCH(int, groups);
        QFETCH(int, highlightIndex);
        QFETCH(int, count);
        QFETCH(QList<int>, groupOffsets);
        QFETCH(int, paletteOffset);
        QFETCH(int, overflowOffset);
        // Turns the -1 of the rows into an absent index. On the way back, 1 stands for an absent
        // palette offset; it cannot be mistaken for a real one, because the real offsets in the
        // rows are zero or less.
        const ToolbarOffsets offsets = toolbarOffsets(
            groups, highlightIndex < 0 ? std::nullopt : std::optional<int>(highlightIndex), count);
        QCOMPARE(offsets.groups, groupOffsets);
        QCOMPARE(offsets.palette.value_or(1), paletteOffset);
        QCOMPARE(offsets.overflow, overflowOffset);
    }

    // The first colour takes the width from 16 to 36 and each further one adds 24: 36, 60 and so
    // on up to 156 for six. The empty palette does not follow that line, which would give 12, so
    // it needs its own row.
    void paletteWidth_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::newRow("none") << 0 << 16;
        QTest::newRow("one") << 1 << 36;
        QTest::newRow("two") << 2 << 60;
        QTest::newRow("six") << 6 << 156;
    }

    void paletteWidth()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QCOMPARE(HighlightPalette::width(count), width);
    }

    void defaultLayout_groupsOverflowAndNoPalette()
    {
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        // The width is ample for the three default groups, so what the overflow menu holds here
        // comes from the layout and not from folding.
        toolbar.resize(900, 52);
        QCOMPARE(toolbar.findChildren<QWidget *>(QStringLiteral("toolGroup")).size(), 3);
        QVERIFY(!toolbar.findChild<QWidget *>(QStringLiteral("highlightPalette")));
        QCOMPARE(toolbar.currentOffsets().groups, (QList<int>{0, -10, -20}));
        QCOMPARE(toolbar.currentOffsets().overflow, -30);

        auto *overflow = toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu"));
        QVERIFY(overflow);
        QCOMPARE(overflow->toolTip(), QStringLiteral("More formatting options"));
        // The menu lists the tools the layout leaves out, under their section titles. These are 18
        // of the 27; the other nine stand on the capsules. A section lists what is left of it, so
        // Lists has lost its bullet list and holds Numbers and Tasks.
        QCOMPARE(
            sections(overflow->menu()),
            (QStringList{
                u"Formatting: Underline, Strikethrough, Code, Highlight, Subscript, Superscript, Text Color"_s,
                u"Alignment: Align Left, Align Center, Align Right, Align Justify"_s,
                u"Lists: Numbers, Tasks"_s, u"Blocks: Quote, Code Block, Divider"_s,
                u"Media: Image, Link"_s}));

        // Capsules keep 16 points between them in the layout and are drawn shifted by the offsets.
        const QList<QWidget *> groups = toolbar.findChildren<QWidget *>(QStringLiteral("toolGroup"));
        // QRect::right() is the last pixel inside the rectangle, so the extra 1 is needed to get
        // the true gap. The spacing of 16 less the shift of 10 leaves 6 between neighbours.
        QCOMPARE(groups.at(1)->x() - groups.at(0)->geometry().right() - 1, 16 - 10);
        QCOMPARE(overflow->x() - groups.at(2)->geometry().right() - 1, 16 - 10);

        QCOMPARE(toolbar.findChild<QToolButton *>(QStringLiteral("tool-bold"))->toolTip(), QStringLiteral("Bold (Ctrl+B)"));
        QCOMPARE(toolbar.findChild<QToolButton *>(QStringLiteral("tool-title"))->text(), QStringLiteral("H1"));
        QCOMPARE(toolbar.findChild<QToolButton *>(QStringLiteral("tool-title"))->height(), 32);
        QCOMPARE(toolbar.findChild<QToolButton *>(QStringLiteral("tool-table"))->size(), QSize(32, 32));
    }

    // Takes the shown text the whole way back: text to key sequence, to shortcut group, to key
    // text, to effect. The effect must carry the very script the toolbar button sends, so a
    // changed shortcut has to be changed on both sides.
    void shortcutText_namesTheKeysThatRunTheTool()
    {
        // What the tooltips and the settings page show is what the keyboard handling carries out.
        for (EditorTool tool : allEditorTools()) {
            const std::optional<QString> text = shortcutText(tool);
            QCOMPARE(text.has_value(), shortcut(tool).has_value());
            if (!text)
                continue;
            // These are macOS key symbols; the text must spell its modifiers in words such as Ctrl
            // and Shift.
            QVERIFY2(!text->contains(u'⌘') && !text->contains(u'⇧') && !text->contains(u'⌥'), qPrintable(*text));
            const QKeySequence keys = QKeySequence::fromString(*text, QKeySequence::NativeText);
            // A text that fails to parse gives a count of 0, and a sequence of several chords
            // gives more than 1. Both stop here, before keys[0] is read.
            QCOMPARE(keys.count(), 1);
            const QKeyCombination combination = keys[0];
            const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
            const std::optional<ShortcutGroup> group = shortcutGroup(modifiers.testFlag(Qt::ControlModifier),
                                                                     modifiers.testFlag(Qt::ShiftModifier),
                                                                     modifiers.testFlag(Qt::AltModifier));
            QVERIFY2(group, qPrintable(*text));
            const int key = int(combination.key());
            // Rebuilds the text a key press would bring. Ctrl+Alt+C has key code 0x43, which is
            // below 0x80, so "c" is passed. Codes from 0x80 up include Qt's special keys, which
            // have no character, so an empty text is passed.
            const QString keyText = shortcutKeyText(key, 0, key < 0x80 ? QString(QChar(key)).toLower() : QString());
            const std::optional<ShortcutEffect> effect = shortcutEffect(*group, keyText);
            QVERIFY2(effect, qPrintable(*text));
            // A tool may have a shortcut but no script. Its effect must still exist, but there is
            // nothing to compare it with.
            if (const std::optional<QString> script = toolScript(tool))
                QCOMPARE(effect->text, *script);
        }
        QCOMPARE(shortcutText(T::BulletList), std::optional<QString>(u"Ctrl+Shift+8"_s));
        QCOMPARE(shortcutText(T::CodeBlock), std::optional<QString>(u"Ctrl+Alt+C"_s));
        QCOMPARE(shortcutText(T::Table), std::nullopt);
    }

    void theme_followsTheApplicationPaletteAtOnce_data()
    {
        QTest::addColumn<bool>("startsDark");
        QTest::newRow("dark to light") << true;
        QTest::newRow("light to dark") << false;
    }

    void theme_followsTheApplicationPaletteAtOnce()
    {
        QFETCH(bool, startsDark);
        const QPalette original = QApplication::palette();
        // The application palette is shared by the tests that follow, so it is put back even when
        // a failed check returns early. The guard is declared before the screen, so the screen is
        // already gone when the palette changes back.
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        const auto scheme = [](bool dark) {
            QPalette palette(dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf6, 0xf6, 0xf6));
            palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff));
            palette.setColor(QPalette::WindowText, dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a));
            palette.setColor(QPalette::ButtonText, dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a));
            return palette;
        };
        QApplication::setPalette(scheme(startsDark));

        // As over the editor: a screen holding the toolbar, shown before the theme changes.
        QWidget screen;
        screen.resize(900, 100);
        // The screen owns the toolbar as its child and deletes it, so there is no delete here.
        auto *toolbar = new EditorToolbar(m_config.get(), m_theme.get(), {}, nullptr, &screen);
        toolbar->setGeometry(0, 0, 900, 52);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *overflow = toolbar->findChild<QToolButton *>(QStringLiteral("overflowMenu"));
        QVERIFY(overflow && overflow->menu());
        // A failed QCOMPARE inside a lambda returns from the lambda alone. That is why each call
        // is followed by a check of currentTestFailed(), which then ends the test.
        const auto looksDark = [&](bool dark) {
            // The capsule's body, beside its first button; the text of a labelled tool; the overflow menu.
            const QWidget *capsule = toolbar->findChildren<QWidget *>(QStringLiteral("toolGroup")).constFirst();
            const QImage image = toolbar->grab().toImage();
            // Samples a pixel 4 to the right of the capsule's left edge at half its height, from a
            // picture of the drawn toolbar. Palette values alone would not show that the capsule
            // was painted again.
            const QColor body = image.pixelColor(capsule->geometry().left() + 4, capsule->geometry().center().y());
            QCOMPARE(body.lightness() < 128, dark);
            auto *title = toolbar->findChild<QToolButton *>(QStringLiteral("tool-title"));
            QCOMPARE(title->palette().color(QPalette::ButtonText).lightness() > 128, dark);
            QCOMPARE(overflow->menu()->palette().color(QPalette::Window).lightness() < 128, dark);
        };
        looksDark(startsDark);
        if (QTest::currentTestFailed())
            return;
        // Changes the palette and then back again, so each row covers both directions. A colour
        // kept from the first drawing would fail on the second look or the third.
        QApplication::setPalette(scheme(!startsDark));
        QCoreApplication::processEvents();
        looksDark(!startsDark);
        if (QTest::currentTestFailed())
            return;
        QApplication::setPalette(scheme(startsDark));
        QCoreApplication::processEvents();
        looksDark(startsDark);
    }

    void overflowItem_performsTool()
    {
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        QMenu *menu = toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu"))->menu();
        // Triggering the action directly runs the same signal as a click on the item, without
        // opening the menu, whose own event loop would hold up the test.
        menu->findChild<QAction *>(QStringLiteral("tool-codeBlock"))->trigger();
        QCOMPARE(m_sent, QStringList{u"editorBridge.toggleCodeBlock()"_s});
    }

    // The tools that stand for a picker or dialog Tolvu does not have are shown disabled, as buttons and
    // as overflow items; every other tool can be chosen.
    void toolsWithoutTheirDialog_areDisabled()
    {
        QList<ToolbarEntry> layout;
        // Bold is there as the counterpart: it must stay enabled beside the three tools that are
        // not.
        for (EditorTool tool : {T::Bold, T::Image, T::Link, T::TextColor})
            layout.append(ToolbarEntry::tool(tool));
        m_config->setVisibleItems(layout);
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        // Every tool in the overflow menu of a toolbar with an empty layout.
        ToolbarConfiguration empty(m_settings.get());
        empty.setVisibleItems({});
        EditorToolbar folded(&empty, m_theme.get());
        attach(folded);
        QMenu *menu = folded.findChild<QToolButton *>(QStringLiteral("overflowMenu"))->menu();
        QStringList disabled;
        for (EditorTool tool : allEditorTools()) {
            const QString name = u"tool-"_s + rawValue(tool);
            QAction *item = menu->findChild<QAction *>(name);
            QVERIFY2(item, qPrintable(name));
            // Ties the look to the rule: an item is enabled exactly when isToolAvailable says so.
            // The first toolbar has buttons for four tools, so for the others the lookup below
            // returns null and the comparison is skipped.
            QCOMPARE(isToolAvailable(tool), item->isEnabled());
            if (!item->isEnabled())
                disabled.append(rawValue(tool));
            if (auto *button = toolbar.findChild<QToolButton *>(name))
                QCOMPARE(button->isEnabled(), item->isEnabled());
        }
        QCOMPARE(disabled, (QStringList{u"image"_s, u"link"_s, u"textColor"_s}));
        QVERIFY(toolbar.findChild<QToolButton *>(u"tool-bold"_s)->isEnabled());
        QSignalSpy image(&toolbar, &EditorToolbar::showImagePickerRequested);
        QSignalSpy link(&toolbar, &EditorToolbar::showLinkDialogRequested);
        QSignalSpy colour(&toolbar, &EditorToolbar::showColorPickerRequested);
        // Qt does not turn mouse presses on a disabled button into clicks. Sending real presses
        // shows that the tool cannot be reached by the mouse, not merely that it looks grey.
        for (const char *name : {"tool-image", "tool-link", "tool-textColor"}) {
            QToolButton *button = toolbar.findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(image.count() + link.count() + colour.count(), 0);
        QVERIFY(m_sent.isEmpty());
    }

    // Both pointers may be null. The toolbar then has no capsules, and its overflow button is
    // either missing or not visible.
    void withoutConfiguration_holdsNoTools()
    {
        EditorToolbar toolbar(nullptr, nullptr);
        attach(toolbar);
        QCOMPARE(toolbar.findChildren<QWidget *>(QStringLiteral("toolGroup")).size(), 0);
        QToolButton *overflow = toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu"));
        QVERIFY(!overflow || !overflow->isVisible());
    }

    void emptyAndFullLayouts()
    {
        m_config->setVisibleItems({});
        EditorToolbar empty(m_config.get(), m_theme.get());
        QCOMPARE(empty.findChildren<QWidget *>(QStringLiteral("toolGroup")).size(), 0);
        QMenu *menu = empty.findChild<QToolButton *>(QStringLiteral("overflowMenu"))->menu();
        int items = 0;
        // Section titles are separators in this menu, so leaving them out counts the tools. With
        // an empty layout that is all 27.
        for (QAction *action : menu->actions())
            items += action->isSeparator() ? 0 : 1;
        QCOMPARE(items, 27);
        QCOMPARE(empty.currentOffsets().overflow, 0);

        // The list holds no separators, so the tools form a single group. With each of them in the
        // layout and room to show them, nothing is left for the overflow menu, and its button is
        // gone rather than empty.
        QList<ToolbarEntry> all;
        for (EditorTool tool : allEditorTools())
            all.append(ToolbarEntry::tool(tool));
        empty.show();                   // the shown width decides what folds
        m_config->setVisibleItems(all); // the toolbar follows the layout
        empty.resize(empty.sizeHint()); // room for every tool
        QVERIFY(!empty.findChild<QToolButton *>(QStringLiteral("overflowMenu")));
        QCOMPARE(empty.findChildren<QWidget *>(QStringLiteral("toolGroup")).size(), 1);
    }

    void narrowWidth_foldsLastGroupsIntoOverflow_data()
    {
        // Room beyond the row that shows `shown` groups; below zero, short of the row with one more.
        QTest::addColumn<int>("spareWidth");
        QTest::addColumn<int>("shown");
        QTest::newRow("every group") << 0 << 3;
        // Starts from the exact width for three groups and takes away 1, so the last group no
        // longer fits and two remain. Together with the row above, it pins the limit to the pixel.
        QTest::newRow("one point short of every group") << -1 << 2;
        QTest::newRow("two groups") << 0 << 2;
        QTest::newRow("one group") << 0 << 1;
        QTest::newRow("only the overflow capsule") << 0 << 0;
    }

    void narrowWidth_foldsLastGroupsIntoOverflow()
    {
        QFETCH(int, spareWidth);
        QFETCH(int, shown);
        // The default layout: [title, heading, body], [bold, italic], [bulletList, taskCard, table, …].
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        toolbar.show();
        const QList<QWidget *> groups = toolbar.findChildren<QWidget *>(QStringLiteral("toolGroup"));
        QCOMPARE(groups.size(), 3);
        // A negative spare width is measured from the row with one more group. For -1 and 2 shown
        // groups the row is built for three, and the 1 is then taken off.
        const int wanted = spareWidth < 0 ? shown + 1 : shown;
        int row = EditorToolbar::buttonSize; // the overflow capsule: the layout hides tools already
        for (int i = 0; i < wanted; ++i)
            row += groups.at(i)->width() + EditorToolbar::glassSpacing;
        // The 2 * 16 is the margin on both sides of the row. The overflow capsule is part of the
        // sum even when all groups fit, because the default layout leaves tools for its menu.
        toolbar.resize(row + 2 * 16 + spareWidth, 52);

        QCOMPARE(toolbar.shownGroupCount(), shown);
        for (int i = 0; i < groups.size(); ++i)
            QCOMPARE(groups.at(i)->isVisibleTo(&toolbar), i < shown);
        QCOMPARE(toolbar.currentOffsets().groups.size(), shown);
        // Groups that are folded away no longer count for the shift: with two shown, the overflow
        // capsule is at 2 * -10 = -20.
        QCOMPARE(toolbar.currentOffsets().overflow, shown * EditorToolbar::mergeOffset);
        // The hint stays at the width for all groups even while some are folded. If it shrank with
        // them, a host that follows the hint would never give back the room needed to unfold.
        QCOMPARE(toolbar.sizeHint().width(), [&] {
            int full = EditorToolbar::buttonSize + 2 * 16;
            for (QWidget *group : groups)
                full += group->width() + EditorToolbar::glassSpacing;
            return full;
        }());

        // Every tool stays reachable: on a shown capsule or in the overflow menu, in one place only.
        auto *overflow = toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu"));
        QVERIFY(overflow);
        // Collects names from visible buttons and from menu items. The plain count shows that no
        // tool is missing, and the same count taken as a set shows that none is in both places.
        QStringList reachable;
        for (QToolButton *button : toolbar.findChildren<QToolButton *>()) {
            if (button->objectName().startsWith(u"tool-"_s) && button->isVisibleTo(&toolbar)) {
                // A shown tool stands on a shown capsule.
                QVERIFY(std::any_of(groups.cbegin(), groups.cend(), [button, &toolbar](QWidget *group) {
                    return group->isVisibleTo(&toolbar) && group->geometry().contains(button->geometry());
                }));
                reachable.append(button->objectName());
            }
        }
        for (QAction *action : overflow->menu()->actions()) {
            if (!action->isSeparator())
                reachable.append(action->objectName());
        }
        QCOMPARE(reachable.size(), allEditorTools().size());
        QCOMPARE(QSet<QString>(reachable.cbegin(), reachable.cend()).size(), allEditorTools().size());
        // Table belongs to the last default group, which is the first to fold, so it is in the
        // menu whenever fewer than three groups are shown. Its item must still run the tool.
        if (shown < 3) {
            QAction *table = overflow->menu()->findChild<QAction *>(QStringLiteral("tool-table"));
            QVERIFY(table);
            table->trigger();
            QCOMPARE(m_sent, QStringList{u"editorBridge.insertTable()"_s});
        }

        // Drawn capsules stay inside the toolbar and apart from each other.
        QList<QRect> drawn;
        for (QWidget *child : toolbar.findChildren<QWidget *>()) {
            const QString name = child->objectName();
            if ((name == u"toolGroup"_s || name == u"overflowMenu"_s) && child->isVisibleTo(&toolbar))
                drawn.append(child->geometry());
        }
        // findChildren returns widgets in the order of the object tree, not from left to right.
        // Comparing neighbours for overlap needs them sorted by position first.
        std::sort(drawn.begin(), drawn.end(),
                  [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        for (int i = 0; i < drawn.size(); ++i) {
            QVERIFY(drawn.at(i).left() >= 0);
            QVERIFY(drawn.at(i).right() < toolbar.width());
            if (i > 0)
                QVERIFY(drawn.at(i).left() > drawn.at(i - 1).right());
        }

        // Room again: the groups come back out of the menu.
        toolbar.resize(toolbar.sizeHint().width(), 52);
        QCOMPARE(toolbar.shownGroupCount(), 3);
    }

    void palette_takesRoomFromOtherGroupsAndGivesItBack_data()
    {
        // [title, heading, body], [bold, italic], [bulletList, taskCard, table, promptSnippet, highlight]
        // and the overflow capsule; the room beyond the widths below decides what folds.
        QTest::addColumn<QString>("room");
        QTest::addColumn<QList<int>>("shownClosed");
        QTest::addColumn<QList<int>>("shownOpen");
        QTest::newRow("room for all and the palette") << u"all+palette"_s << QList<int>{0, 1, 2} << QList<int>{0, 1, 2};
        QTest::newRow("room for the outer two and the palette: the middle group makes room")
            << u"outer+palette"_s << QList<int>{0, 1, 2} << QList<int>{0, 2};
        // The open palette is served first, then the group holding the highlight tool, then the
        // others. Here the room that held three groups has to give up the palette's 156 and one
        // spacing, and the first two groups fold for it.
        QTest::newRow("room for all: the first two make room") << u"all"_s << QList<int>{0, 1, 2} << QList<int>{2};
        QTest::newRow("room for two: the palette's group comes out of the menu")
            << u"first two"_s << QList<int>{0, 1} << QList<int>{2};
        // The room counted for the palette is wide enough for the first group while the palette is
        // closed. Once open, the palette takes that room itself and stands next to the overflow
        // capsule with no group shown.
        QTest::newRow("room for the palette alone: beside the menu") << u"palette"_s << QList<int>{0} << QList<int>{};
    }

    void palette_takesRoomFromOtherGroupsAndGivesItBack()
    {
        QFETCH(QString, room);
        QFETCH(QList<int>, shownClosed);
        QFETCH(QList<int>, shownOpen);
        m_config->setVisibleItems(layoutOf({{T::Title, T::Heading, T::Body},
                                            {T::Bold, T::Italic},
                                            {T::BulletList, T::TaskCard, T::Table, T::PromptSnippet, T::Highlight}}));
        // As over the editor: the host gives the toolbar its room and follows its size.
        QWidget host;
        host.resize(1400, 60);
        auto *toolbar = new EditorToolbar(m_config.get(), m_theme.get(), {}, nullptr, &host);
        attach(*toolbar);
        const QList<QWidget *> groups = capsulesOf(*toolbar);
        // The three text styles carry labels, so their width depends on the font and is measured
        // from the buttons. The other tools are squares of buttonSize, two in the middle group and
        // five in the last.
        const QList<int> widths{toolsWidth(*toolbar, {T::Title, T::Heading, T::Body}), 2 * EditorToolbar::buttonSize,
                                5 * EditorToolbar::buttonSize};
        // Uses the width at six colours, the fully open palette, because room must be kept for the
        // end of the reveal and not for its first step.
        const int palette = HighlightPalette::width(6) + EditorToolbar::glassSpacing;
        const auto groupRoom = [&](int group) { return widths.at(group) + EditorToolbar::glassSpacing; };
        int width = 2 * 16 + EditorToolbar::buttonSize;
        if (room == u"all+palette"_s || room == u"all"_s)
            width += groupRoom(0) + groupRoom(1) + groupRoom(2);
        else if (room == u"outer+palette"_s)
            width += groupRoom(0) + groupRoom(2);
        else if (room == u"first two"_s)
            width += groupRoom(0) + groupRoom(1);
        if (room != u"all"_s)
            width += palette;
        // Plays the host's part. It first tells the toolbar how much room there is, then gives it
        // the smaller of that room and its size hint. The order matters, since the toolbar decides
        // from the available width what to fold and the hint is read after that.
        const auto layOut = [&] {
            toolbar->setAvailableWidth(width);
            toolbar->setGeometry(0, 0, std::min(width, toolbar->sizeHint().width()), 52);
        };
        // Opening the palette changes the hint, so the layout has to run again, just as a host
        // that follows the toolbar's size would do.
        connect(toolbar, &EditorToolbar::sizeHintChanged, toolbar, layOut);
        layOut();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(toolbar->shownGroups(), shownClosed);

        // Made after the first layout has settled, so it records the motions of the palette change
        // alone.
        const theme::ui::MotionProbe probe;
        toolbar->perform(T::Highlight);
        QCOMPARE(toolbar->shownGroups(), shownOpen);
        auto *capsule = toolbar->findChild<QWidget *>(u"highlightPalette"_s);
        m_scheduler->advance(1000);
        // The scheduler brought the palette to six colours, but the layout motion is an animation
        // with its own time. Setting it to its full duration ends it without waiting, and the
        // final geometry can be read.
        for (const auto &started : probe.started())
            started.motion->animation()->setCurrentTime(started.durationMs);
        QVERIFY(capsule->isVisible());
        QCOMPARE(capsule->width(), HighlightPalette::width(6));
        QVERIFY(toolbar->geometry().right() < width);
        QVERIFY(toolbar->rect().contains(capsule->geometry()));
        // Beside the group that holds the highlight tool where that group is shown.
        auto *highlight = toolbar->findChild<QToolButton *>(u"tool-highlight"_s);
        QCOMPARE(highlight->isVisible(), shownOpen.contains(2));
        // The palette starts one spacing after its group, moved left by the merge offset, so the
        // gap is 6, the same as between two groups. The + 1 makes up for QRect::right() being the
        // last pixel inside.
        if (highlight->isVisible())
            QCOMPARE(capsule->geometry().left(), groups.at(2)->geometry().right() + 1 + EditorToolbar::glassSpacing +
                                                      EditorToolbar::mergeOffset);
        // Folding and unfolding moves the capsules over frames of the layout's motion.
        QCOMPARE(probe.names().contains(u"toolbarLayout"_s), shownOpen != shownClosed);

        // Folded away, the palette gives its room back: the groups come out of the menu again.
        toolbar->toggleHighlightPalette();
        // 270 ms is the full length of a collapse: the count falls to 0 by 100 ms and the palette
        // counts as gone 170 ms later. The groups are expected back at that moment, before their
        // motion has run.
        m_scheduler->advance(270);
        QVERIFY(!toolbar->highlightPalette()->showColorPicker());
        QCOMPARE(toolbar->shownGroups(), shownClosed);
        for (const auto &started : probe.started())
            started.motion->animation()->setCurrentTime(started.durationMs);
        m_scheduler->advance(1000);
        // Read after the animations were set to their end, because a capsule that is folding stays
        // visible until its fade is over.
        for (int group = 0; group < groups.size(); ++group)
            QCOMPARE(groups.at(group)->isVisible(), shownClosed.contains(group));
    }

    void paletteFold_movesTheCapsulesOverFrames()
    {
        m_config->setVisibleItems(layoutOf({{T::Title, T::Heading, T::Body},
                                            {T::Bold, T::Italic},
                                            {T::BulletList, T::Highlight}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        // The hint is taken while the palette is closed, so the width fits the three groups
        // exactly. Opening the palette must therefore fold some of them.
        toolbar.resize(toolbar.sizeHint().width(), 52); // no room for the palette
        const QList<QWidget *> groups = capsulesOf(toolbar);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QCOMPARE(toolbar.shownGroupCount(), 3);
        const QRect lastBefore = groups.at(2)->geometry();
        auto *italic = toolbar.findChild<QToolButton *>(u"tool-italic"_s);

        const theme::ui::MotionProbe probe;
        toolbar.perform(T::Highlight);
        // The list of shown groups is final at once; the widgets get there over the frames of the
        // motion. Anything that asks which groups are shown must not read it from widget
        // visibility.
        QCOMPARE(toolbar.shownGroups(), QList<int>{2});
        QCOMPARE(probe.names(), QStringList{u"toolbarLayout"_s});
        QVariantAnimation *animation = probe.started().first().motion->animation();
        m_scheduler->advance(1000); // the palette's own steps and springs
        // A quarter of the way: the last group on its way left, the folding one fading where it stood, untouchable.
        animation->setCurrentTime(probe.started().first().durationMs / 4);
        QVERIFY(groups.at(1)->isVisible());
        QVERIFY(italic->isVisible());
        QVERIFY(italic->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(italic->graphicsEffect());
        const int midX = groups.at(2)->x();
        animation->setCurrentTime(probe.started().first().durationMs);
        QVERIFY(!toolbar.layoutMotion()->isRunning());
        const int endX = groups.at(2)->x();
        QVERIFY(endX < lastBefore.x());
        // Strictly between both ends: a capsule that jumped to its place or had not moved yet
        // fails here. On failure the message gives the start, middle and end positions.
        QVERIFY2(midX < lastBefore.x() && midX > endX, qPrintable(u"%1 %2 %3"_s.arg(lastBefore.x()).arg(midX).arg(endX)));
        QVERIFY(!groups.at(1)->isVisible());
        QVERIFY(!italic->isVisible());
        // The button is kept for the time when its group returns, so the block on mouse events
        // must be lifted again, or the tool would stay dead after unfolding.
        QVERIFY(!italic->testAttribute(Qt::WA_TransparentForMouseEvents));
        QMenu *menu = toolbar.findChild<QToolButton *>(u"overflowMenu"_s)->menu();
        QVERIFY(menu->findChild<QAction *>(u"tool-italic"_s));
    }

    void fullLayout_narrow_gainsAnOverflowMenu()
    {
        QList<ToolbarEntry> all;
        for (EditorTool tool : allEditorTools())
            all.append(ToolbarEntry::tool(tool));
        // Starts with four tools in two groups, so the overflow button exists first. The same
        // toolbar then loses it when the layout holds every tool, and gains it again when it
        // becomes too narrow, so the button is made and removed as needed.
        m_config->setVisibleItems(layoutOf({{T::Bold, T::Italic}, {T::Quote, T::Table}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        toolbar.show();
        toolbar.resize(toolbar.sizeHint());
        QCOMPARE(toolbar.shownGroupCount(), 2);
        QVERIFY(toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu")));
        m_config->setVisibleItems(all);
        toolbar.resize(toolbar.sizeHint());
        QVERIFY(!toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu")));
        // At the minimum width no group fits. The single group folds as a whole, so all 27 tools
        // move into the menu, as with an empty layout.
        toolbar.resize(toolbar.minimumSizeHint());
        QCOMPARE(toolbar.shownGroupCount(), 0);
        auto *overflow = toolbar.findChild<QToolButton *>(QStringLiteral("overflowMenu"));
        QVERIFY(overflow && overflow->isVisibleTo(&toolbar));
        int items = 0;
        for (QAction *action : overflow->menu()->actions())
            items += action->isSeparator() ? 0 : 1;
        QCOMPARE(items, 27);
    }

    void reveal_stepsEvery40ms()
    {
        m_config->setVisibleItems(layoutOf({{T::Bold}, {T::Highlight, T::Code}, {T::Quote}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        toolbar.resize(900, 52);
        attach(toolbar);
        toolbar.perform(T::Highlight);
        QCOMPARE(m_sent, QStringList{u"editorBridge.toggleHighlight()"_s});
        auto *palette = toolbar.findChild<QWidget *>(QStringLiteral("highlightPalette"));
        QVERIFY(palette && !palette->isHidden());
        // Right after the click the palette is present but holds no colour. Its width is the 16 of
        // an empty palette, and the offsets of the groups are still those without it.
        QCOMPARE(palette->width(), 16);
        QCOMPARE(toolbar.currentOffsets().groups, (QList<int>{0, -10, -20}));

        // Pairs of time to advance and colours then shown. Advancing by 0 runs the step that is
        // already due and gives the first colour; five more steps of 40 ms give the sixth at 200
        // ms. The last pair shows that the count stops there.
        const QList<std::pair<qint64, int>> steps{{0, 1}, {40, 2}, {40, 3}, {40, 4}, {40, 5}, {40, 6}, {500, 6}};
        for (const auto &[ms, count] : steps) {
            m_scheduler->advance(ms);
            QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), count);
            QCOMPARE(palette->width(), HighlightPalette::width(count));
        }
        QCOMPARE(toolbar.currentOffsets().groups, (QList<int>{0, -10, -30}));
        QCOMPARE(toolbar.currentOffsets().palette, -20);
        QCOMPARE(toolbar.currentOffsets().overflow, -40);
        QCOMPARE(palette->width(), 156);
    }

    void collapse_fallsEvery20msThenHidesAt270()
    {
        HighlightPalette palette;
        palette.reveal();
        m_scheduler->advance(1000);
        palette.collapse();
        QVERIFY(palette.showColorPicker());
        // The first colour goes at once and the others every 20 ms, so the count reaches 0 at 100
        // ms. The palette still counts as present throughout, which keeps its capsule in place
        // while it empties.
        const QList<std::pair<qint64, int>> steps{{0, 5}, {20, 4}, {20, 3}, {20, 2}, {20, 1}, {20, 0}};
        for (const auto &[ms, count] : steps) {
            m_scheduler->advance(ms);
            QCOMPARE(palette.visibleColorCount(), count);
            QVERIFY(palette.showColorPicker());
        }
        // 100 + 169 = 269 ms, one short of the end; the next millisecond hides the palette.
        m_scheduler->advance(169);
        QVERIFY(palette.showColorPicker());
        m_scheduler->advance(1);
        QVERIFY(!palette.showColorPicker());
    }

    void toggleDuringCollapse_collapsesAgain()
    {
        HighlightPalette palette;
        palette.reveal();
        m_scheduler->advance(1000);
        // toggle() decides by whether the palette is present, not by its count. After 100 ms the
        // count is 0 but the palette is still present, so the second call starts another collapse
        // and not a reveal. 300 ms later that one is over as well.
        palette.toggle();
        m_scheduler->advance(100);
        palette.toggle(); // still present: another collapse
        m_scheduler->advance(300);
        QVERIFY(!palette.showColorPicker());
        QCOMPARE(palette.visibleColorCount(), 0);
    }

    void revealThenCollapse_interleaveAndEndHidden()
    {
        HighlightPalette palette;
        palette.reveal();
        m_scheduler->advance(100); // counts 1, 2, 3
        QCOMPARE(palette.visibleColorCount(), 3);
        palette.collapse();
        // A collapse sets the count by step and does not count down from the current value, so 3
        // goes up to 5 before it falls. The reveal's remaining steps fall 20, 60 and 100 ms after
        // the collapse began, together with steps of the collapse, and at those moments the
        // collapse's value must be the one that stands.
        const QList<std::pair<qint64, int>> steps{{0, 5}, {20, 4}, {20, 3}, {20, 2}, {20, 1}, {20, 0}};
        for (const auto &[ms, count] : steps) {
            m_scheduler->advance(ms);
            QCOMPARE(palette.visibleColorCount(), count);
        }
        QVERIFY(palette.showColorPicker());
        m_scheduler->advance(170);
        QVERIFY(!palette.showColorPicker());
    }

    void highlightState_revealsAndCollapses()
    {
        m_config->setVisibleItems(layoutOf({{T::Highlight}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get(), stateFrom({{u"isHighlight"_s, true}}));
        QVERIFY(!toolbar.highlightPalette()->showColorPicker()); // the first value does not count
        // The palette reacts to a change of the highlight state, not to its value. The toolbar was
        // built with the state on, so switching it off finds nothing to close, and the next change
        // to on opens the palette.
        toolbar.setEditorState(stateFrom({{u"isHighlight"_s, false}}));
        QVERIFY(!toolbar.highlightPalette()->showColorPicker());
        toolbar.setEditorState(stateFrom({{u"isHighlight"_s, true}}));
        QVERIFY(toolbar.highlightPalette()->showColorPicker());
        // Another part of the state changes while highlight stays on. That must neither restart
        // the reveal nor close the palette, which has all six colours 300 ms after opening.
        toolbar.setEditorState(stateFrom({{u"isHighlight"_s, true}, {u"isBold"_s, true}}));
        m_scheduler->advance(300);
        QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), 6);
        toolbar.setEditorState(stateFrom({{u"isHighlight"_s, false}}));
        m_scheduler->advance(300);
        QVERIFY(!toolbar.highlightPalette()->showColorPicker());
    }

    // The default layout has no highlight tool, so there is no capsule to draw the palette in. The
    // palette's own state still follows the command, and because no group holds it, the overflow
    // offset stays at -30.
    void command_togglesEvenWithoutPaletteGroup()
    {
        core::Commands commands;
        EditorToolbar toolbar(m_config.get(), m_theme.get(), {}, &commands); // default layout: highlight hidden
        emit commands.toggleHighlightColors();
        QVERIFY(toolbar.highlightPalette()->showColorPicker());
        m_scheduler->advance(300);
        QCOMPARE(toolbar.currentOffsets().overflow, -30); // nothing drawn, nothing shifted
        QVERIFY(!toolbar.findChild<QWidget *>(QStringLiteral("highlightPalette")));
        emit commands.toggleHighlightColors();
        m_scheduler->advance(300);
        QVERIFY(!toolbar.highlightPalette()->showColorPicker());
    }

    void swatch_sendsUpperCaseHexAndShowsSelection()
    {
        m_config->setVisibleItems(layoutOf({{T::Highlight}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        toolbar.toggleHighlightPalette();
        m_scheduler->advance(300);
        auto *yellow = toolbar.findChild<QAbstractButton *>(QStringLiteral("swatch-Yellow"));
        // The toolbar is not shown in this test, so the swatch cannot be visible either. Comparing
        // the two keeps the check true with or without a window.
        QVERIFY(yellow && yellow->isVisible() == toolbar.isVisible());
        QCOMPARE(yellow->toolTip(), QStringLiteral("Yellow"));
        yellow->click();
        // The colour is sent as upper-case hex: 0xfe, 0xf0 and 0x8a become #FEF08A. The state may
        // report it in either case, so the comparison below ignores case, and a missing colour
        // selects no swatch.
        QCOMPARE(m_sent, QStringList{u"editorBridge.setHighlightColor('#FEF08A')"_s});
        QVERIFY(toolbar.highlightPalette()->showColorPicker()); // the palette stays open

        QVERIFY(isHighlightColorSelected(QColor(0xfe, 0xf0, 0x8a), QStringLiteral("#FEF08A")));
        QVERIFY(isHighlightColorSelected(QColor(0xfe, 0xf0, 0x8a), QStringLiteral("#fef08a")));
        QVERIFY(!isHighlightColorSelected(QColor(0xfe, 0xf0, 0x8a), std::nullopt));
        QVERIFY(!isHighlightColorSelected(QColor(0x86, 0xef, 0xac), QStringLiteral("#fef08a")));
        QCOMPARE(HighlightPalette::color(HighlightPalette::colors().at(5), core::ColorScheme::Light),
                 QColor(0xc4, 0xb5, 0xfd));
    }

    // A change is a verb followed by its arguments, parted by spaces. Indexes count the separators
    // too: the default layout starts title, heading, body, separator, so "remove 3" joins the
    // first two groups, while "remove 1" takes out heading.
    void changes_moveTheToolbarWithTheirMotion_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("animates");
        QTest::newRow("tool added to the last group: capsules spring, it appears") << u"add underline"_s << false << true;
        QTest::newRow("tool removed: it fades, the others spring") << u"remove 1"_s << false << true;
        QTest::newRow("separator splits a group: one capsule more") << u"separator 1"_s << false << true;
        QTest::newRow("separator removed: two capsules become one") << u"remove 3"_s << false << true;
        QTest::newRow("tools reordered in their groups: at once") << u"move 0 2"_s << false << false;
        QTest::newRow("tool added, reduced motion: at once") << u"add underline"_s << true << false;
        QTest::newRow("separator removed, reduced motion: at once") << u"remove 3"_s << true << false;
        QTest::newRow("highlight pressed: the palette's springs follow its count") << u"highlight"_s << false << true;
        QTest::newRow("highlight pressed, reduced motion: at once") << u"highlight"_s << true << false;
    }

    void changes_moveTheToolbarWithTheirMotion()
    {
        QFETCH(QString, change);
        QFETCH(bool, reduced);
        QFETCH(bool, animates);
        const theme::ui::ReducedMotionOverride motion(reduced);
        if (change == u"highlight"_s)
            m_config->setVisibleItems(layoutOf({{T::Bold}, {T::Highlight, T::Code}, {T::Quote}}));
        EditorToolbar toolbar(m_config.get(), m_theme.get());
        attach(toolbar);
        // Wide enough to show all groups before and after each change, so no folding mixes with
        // the motion under test.
        toolbar.resize(1100, 52);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        // The palette moves with springs of its own on the scheduler and not with the layout
        // motion, so these rows have their own checks.
        if (change == u"highlight"_s) {
            paletteMotion(toolbar, animates);
            return;
        }
        // Read before the change, because the kept tools must start their motion from exactly
        // these places.
        QHash<QString, QRect> before;
        for (QToolButton *button : toolbar.findChildren<QToolButton *>())
            before.insert(button->objectName(), button->geometry());

        const theme::ui::MotionProbe probe;
        // Inserting a separator rebuilds the list around the index: "separator 1" keeps title,
        // adds the separator and then appends the rest, so title stands alone in its group. As the
        // branches show, "add" takes a tool's raw name and the other verbs take numbers.
        const QStringList words = change.split(u' ');
        if (words.first() == u"add"_s)
            m_config->addTool(*editorToolFromRaw(words.at(1)));
        else if (words.first() == u"remove"_s)
            m_config->removeItem(words.at(1).toInt());
        else if (words.first() == u"separator"_s)
            m_config->setVisibleItems(m_config->visibleItems().mid(0, words.at(1).toInt()) +
                                      QList<ToolbarEntry>{ToolbarEntry::separator()} +
                                      m_config->visibleItems().mid(words.at(1).toInt()));
        else if (words.first() == u"move"_s)
            m_config->moveItems({words.at(1).toInt()}, words.at(2).toInt());

        // The layout the toolbar ends with, as one made after the change draws it.
        auto reference = std::make_unique<EditorToolbar>(m_config.get(), m_theme.get());
        reference->resize(1100, 52);
        reference->show();
        const auto geometryOf = [](const EditorToolbar &bar) {
            QHash<QString, QRect> out;
            for (QToolButton *button : bar.findChildren<QToolButton *>())
                out.insert(button->objectName(), button->geometry());
            // The capsules share one object name, so they are keyed by their order, as "group 0"
            // and so on; by name alone they would overwrite each other in the hash.
            int i = 0;
            for (QWidget *group : bar.findChildren<QWidget *>(u"toolGroup"_s))
                out.insert(u"group %1"_s.arg(i++), group->geometry());
            return out;
        };
        const QHash<QString, QRect> final = geometryOf(*reference);
        // The toolbar's data is final at once: its tools, groups and offsets.
        QCOMPARE(toolbar.findChildren<QWidget *>(u"toolGroup"_s).size(),
                 reference->findChildren<QWidget *>(u"toolGroup"_s).size());
        QCOMPARE(toolbar.currentOffsets().groups, reference->currentOffsets().groups);
        QCOMPARE(toolbar.currentOffsets().overflow, reference->currentOffsets().overflow);
        // It follows the same configuration. Left alive, it would react to the changes at the end
        // of the test and add motions of its own to the probe.
        reference.reset();
        QStringList tools;
        for (QToolButton *button : toolbar.findChildren<QToolButton *>())
            tools.append(button->objectName());
        QStringList referenceTools = final.keys().filter(u"tool-"_s) + QStringList{u"overflowMenu"_s};
        tools.sort();
        referenceTools.sort();
        // Compared as sorted lists and not as sets, so a tool that had two buttons during the
        // motion would show up. The filter drops buttons with other names, such as the one on its
        // way out.
        QCOMPARE(tools.filter(QRegularExpression(u"^(tool-|overflowMenu)"_s)), referenceTools);

        if (!animates) {
            QVERIFY(probe.started().isEmpty());
            QCOMPARE(geometryOf(toolbar), final);
            QVERIFY(toolbar.findChildren<QWidget *>(u"leaving"_s).isEmpty());
            return;
        }
        QCOMPARE(probe.names(), QStringList{u"toolbarLayout"_s});
        const theme::ui::MotionProbe::Started &started = probe.started().first();
        QCOMPARE(started.curve.kind, theme::ui::AnimationCurve::Kind::spring);
        QCOMPARE(started.curve.duration, 0.35);
        QCOMPARE(started.curve.dampingFraction, 0.75);
        // The spring has no fixed end, so the animation runs for the curve's settling time, turned
        // from seconds into whole milliseconds.
        QCOMPARE(started.durationMs, int(std::lround(EditorToolbar::layoutCurve().settlingTime() * 1000)));

        // At the start the kept tools stand where they stood; arriving ones are invisible, leaving ones whole.
        QStringList moved;
        for (auto it = final.cbegin(); it != final.cend(); ++it) {
            if (!it.key().startsWith(u"tool-"_s))
                continue;
            auto *button = toolbar.findChild<QToolButton *>(it.key());
            QVERIFY(button);
            // An arriving tool has no earlier place to be compared with. It must carry a graphics
            // effect instead, which is what lets it fade in.
            if (!before.contains(it.key())) {
                QVERIFY(button->graphicsEffect());
                continue;
            }
            QCOMPARE(button->geometry(), before.value(it.key()));
            if (before.value(it.key()).x() != it.value().x())
                moved.append(it.key());
        }
        // Without this the loop over the moved tools below could pass with nothing in it.
        QVERIFY(!moved.isEmpty());
        const bool removes = words.first() == u"remove"_s;
        QCOMPARE(!toolbar.findChildren<QWidget *>(u"leaving"_s).isEmpty(), removes);
        QVariantAnimation *animation = started.motion->animation();
        // 120 ms is early in the motion. The spring is damped below 1 and can run past its end
        // before it settles, so the strict check for a place between start and end would not hold
        // at any later time.
        animation->setCurrentTime(120);
        for (const QString &name : std::as_const(moved)) {
            const int x = toolbar.findChild<QToolButton *>(name)->x();
            QVERIFY2(x > std::min(before.value(name).x(), final.value(name).x()) &&
                         x < std::max(before.value(name).x(), final.value(name).x()),
                     qPrintable(name));
        }
        animation->setCurrentTime(started.durationMs);
        QVERIFY(!toolbar.layoutMotion()->isRunning());
        // Widgets that were handed to deleteLater() go when their event is delivered. The test
        // does not return to the event loop here, so it delivers those events itself before it
        // looks for leftovers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(toolbar.findChildren<QWidget *>(u"leaving"_s).isEmpty());
        QCOMPARE(geometryOf(toolbar), final);
        for (QToolButton *button : toolbar.findChildren<QToolButton *>())
            QVERIFY(!button->graphicsEffect());

        // A change while the capsules move shows at once.
        m_config->addTool(T::Quote);
        m_config->addTool(T::Code);
        QCOMPARE(probe.started().size(), 2);
        QVERIFY(!toolbar.layoutMotion()->isRunning());
        QVERIFY(toolbar.findChildren<QWidget *>(u"leaving"_s).isEmpty());
    }

private:
    // The palette's look follows its stepped count: each value takes up from where it is, with the
    // springs of the capsule, its width and its swatches; reduced motion shows each step at once.
    void paletteMotion(EditorToolbar &toolbar, bool animates)
    {
        const theme::ui::MotionProbe probe;
        toolbar.perform(T::Highlight);
        auto *palette = toolbar.findChild<QWidget *>(u"highlightPalette"_s);
        QVERIFY(palette);
        QVERIFY(toolbar.highlightPalette()->showColorPicker());
        EditorToolbar::PaletteLook look = toolbar.paletteLook();
        if (!animates) {
            // Every colour at once, with no step on the clock: no colour-by-colour reveal.
            QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), HighlightPalette::colorCount);
            QCOMPARE(look.presence, 1.0);
            QCOMPARE(look.width, double(HighlightPalette::width(HighlightPalette::colorCount)));
            QCOMPARE(look.shift, 1.0);
            QCOMPARE(look.swatches, QList<double>(HighlightPalette::colorCount, 1.0));
            QCOMPARE(palette->width(), HighlightPalette::width(HighlightPalette::colorCount));
            QVERIFY(palette->isVisible());
            toolbar.toggleHighlightPalette();
            QVERIFY(!toolbar.highlightPalette()->showColorPicker());
            QCOMPARE(toolbar.paletteLook().presence, 0.0);
            QVERIFY(!palette->isVisible());
            toolbar.toggleHighlightPalette();
            QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), HighlightPalette::colorCount);
            QVERIFY(probe.started().isEmpty());
            return;
        }
        // Runs the step that is due at once. The count is 1 and the groups after the palette have
        // their new offsets, but the springs have had no time, so the drawn look is still at 0.
        // Data and look are separate here as well.
        m_scheduler->advance(0); // the first colour
        QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), 1);
        QCOMPARE(toolbar.currentOffsets().groups, (QList<int>{0, -10, -30}));
        look = toolbar.paletteLook();
        QCOMPARE(look.presence, 0.0);
        QCOMPARE(look.swatches.first(), 0.0);
        // The second colour came at 40 ms, so at 60 ms its spring has run for 20 ms and that of
        // the first for 60. This is why the first swatch must be further along, while the third
        // has not started.
        m_scheduler->advance(60);
        look = toolbar.paletteLook();
        QCOMPARE(toolbar.highlightPalette()->visibleColorCount(), 2);
        QVERIFY(look.presence > 0 && look.presence < 1);
        QVERIFY(look.width > 0 && look.width < HighlightPalette::width(2)); // it grows from nothing
        QVERIFY(look.shift > 0 && look.shift < 1);
        QVERIFY(look.swatches.at(0) > look.swatches.at(1));
        QVERIFY(look.swatches.at(1) > 0 && look.swatches.at(1) < 1);
        QCOMPARE(look.swatches.at(2), 0.0);
        QVERIFY(palette->isVisible());
        // The look keeps its width as a fraction; the widget gets it rounded to whole pixels.
        QCOMPARE(palette->width(), int(std::lround(look.width)));
        m_scheduler->advance(1000);
        look = toolbar.paletteLook();
        QCOMPARE(look.presence, 1.0);
        QCOMPARE(look.width, 156.0);
        QCOMPARE(look.shift, 1.0);
        QCOMPARE(look.swatches, QList<double>(6, 1.0));
        QCOMPARE(palette->width(), 156);

        // Folding away: the capsule fades and shrinks towards 80 % once its colours are gone, then goes.
        toolbar.toggleHighlightPalette();
        // At 270 ms the count is 0 and the palette is reported as gone, yet its capsule is still
        // fully present. The fade begins at this moment, so visibility must be read from the look
        // and not from showColorPicker().
        m_scheduler->advance(270);
        QVERIFY(!toolbar.highlightPalette()->showColorPicker());
        look = toolbar.paletteLook();
        QCOMPARE(look.presence, 1.0);
        QVERIFY(palette->isVisible());
        m_scheduler->advance(1000);
        QCOMPARE(toolbar.paletteLook().presence, 0.0);
        QVERIFY(!palette->isVisible());
        QCOMPARE(toolbar.currentOffsets().groups, (QList<int>{0, -10, -20}));
        // The palette's springs are not the layout's motion.
        QVERIFY(probe.started().isEmpty());
    }

    // The group capsules in the order of the groups: the order they were made in.
    static QList<QWidget *> capsulesOf(EditorToolbar &toolbar)
    {
        return toolbar.findChildren<QWidget *>(u"toolGroup"_s);
    }

    // Adds up the real button widths, with no spacing between them. Each tool must have a button
    // on this toolbar, because the result of the lookup is used unchecked.
    static int toolsWidth(EditorToolbar &toolbar, const QList<EditorTool> &tools)
    {
        int width = 0;
        for (EditorTool tool : tools)
            width += toolbar.findChild<QToolButton *>(u"tool-"_s + rawValue(tool))->width();
        return width;
    }

    // Sets the runner without the function that reports a view, and the tools then act as if one
    // were there. The lambda writes to this test's list, which init() empties before each test.
    void attach(EditorToolbar &toolbar)
    {
        toolbar.setScriptRunner([this](const QString &script) { m_sent.append(script); });
    }

    // Turns the menu into one line per section. A separator carries the section's title and closes
    // the section before it, so a separator "Media" followed by Image and Link becomes "Media:
    // Image, Link".
    static QStringList sections(QMenu *menu)
    {
        QStringList result;
        QString current;
        QStringList items;
        const auto flush = [&] {
            // Before the first separator there is no title, so the first call adds nothing; items
            // ahead of the first title would be dropped.
            if (!current.isEmpty())
                result.append(current + QStringLiteral(": ") + items.join(QStringLiteral(", ")));
            items.clear();
        };
        for (QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                flush();
                current = action->text();
            } else {
                items.append(action->text());
            }
        }
        // No separator follows the last section, so it has to be closed here or it would be
        // missing from the result.
        flush();
        return result;
    }

    // Declared in the order init() creates them, so the members are also destroyed in the right
    // order if cleanup() did not run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<theme::ThemeManager> m_theme;
    std::unique_ptr<ToolbarConfiguration> m_config;
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scoped;
    // Scripts in the order they were sent. Toolbars attached in the same test share this list.
    QStringList m_sent;
};

QTEST_MAIN(TestEditorToolbar)
#include "tst_editortoolbar.moc"
