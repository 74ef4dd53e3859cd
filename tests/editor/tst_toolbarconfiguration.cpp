// The tool catalogue, toolbar entries and the stored layout under "toolbar.configuration.v3".
#include <editor/editortool.h>
#include <editor/toolbarconfiguration.h>

#include <core/settings.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;

namespace {

using T = EditorTool;

ToolbarEntry tool(T t)
{
    return ToolbarEntry::tool(t);
}

// Each call makes a new separator with an id of its own, yet any two compare equal, so layouts
// built here can be compared by value.
ToolbarEntry sep()
{
    return ToolbarEntry::separator();
}

QStringList raws(const QList<EditorTool> &tools)
{
    QStringList result;
    for (EditorTool t : tools)
        result.append(rawValue(t));
    return result;
}

// "title heading | bold" style text of a layout, for readable comparisons.
QString describe(const QList<ToolbarEntry> &items)
{
    QStringList parts;
    for (const ToolbarEntry &entry : items)
        parts.append(entry.isSeparator() ? QStringLiteral("|") : rawValue(*entry.editorTool()));
    return parts.join(u' ');
}

// Brackets mark the group borders: {bold}, {italic} becomes "[bold] [italic]". An empty group
// would print as "[]", so a run that should have been skipped shows up as a mismatch.
QString describe(const QList<QList<EditorTool>> &groups)
{
    QStringList parts;
    for (const QList<EditorTool> &group : groups)
        parts.append(u'[' + raws(group).join(u',') + u']');
    return parts.join(u' ');
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data ones. A slot
// named like a test plus "_data" supplies its rows, and the test body then runs once for each row.
// The names and types given to QFETCH must match those given to addColumn.
class TestToolbarConfiguration final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each data row, so every case starts with an empty settings
    // file in a new folder. Tests that check that nothing was stored depend on this.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<core::Settings>(m_dir->filePath(QStringLiteral("settings.ini")));
    }

    // The settings write their file when they go: they go before their folder, or they make it again.
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    void catalogue_describesEveryTool_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("category");
        // The stored raw value doubles as the row's tag, so a failure names the tool concerned.
        // Only the shortcut is passed as a QString, which lets a row give QString() for a tool
        // without one; an empty label stands for a tool with no text label.
        const auto row = [](const char *raw, const char *title, const char *image, const QString &keys,
                            const char *label, const char *category) {
            QTest::newRow(raw) << QString::fromUtf8(raw) << QString::fromUtf8(title) << QString::fromUtf8(image)
                               << keys << QString::fromUtf8(label) << QString::fromUtf8(category);
        };
        row("title", "Title", "textformat.size.larger", QStringLiteral("⌘1"), "H1", "Text Styles");
        row("heading", "Heading", "textformat.size", QStringLiteral("⌘2"), "H2", "Text Styles");
        row("body", "Body", "textformat", QStringLiteral("⌘0"), "Body", "Text Styles");
        row("bold", "Bold", "bold", QStringLiteral("⌘B"), "", "Formatting");
        row("italic", "Italic", "italic", QStringLiteral("⌘I"), "", "Formatting");
        row("underline", "Underline", "underline", QStringLiteral("⌘U"), "", "Formatting");
        row("strikethrough", "Strikethrough", "strikethrough", QStringLiteral("⌘⇧X"), "", "Formatting");
        row("code", "Code", "chevron.left.forwardslash.chevron.right", QStringLiteral("⌘E"), "", "Formatting");
        row("highlight", "Highlight", "highlighter", QStringLiteral("⌘⇧H"), "", "Formatting");
        // The raw values of subscript_ and superscript_ end in an underscore, while their titles
        // do not. The raw value is what gets stored, so dropping the underscore would make saved
        // layouts unreadable.
        row("subscript_", "Subscript", "textformat.subscript", QString(), "", "Formatting");
        row("superscript_", "Superscript", "textformat.superscript", QString(), "", "Formatting");
        row("alignLeft", "Align Left", "text.alignleft", QStringLiteral("⌘⇧L"), "", "Alignment");
        row("alignCenter", "Align Center", "text.aligncenter", QStringLiteral("⌘⇧E"), "", "Alignment");
        row("alignRight", "Align Right", "text.alignright", QStringLiteral("⌘⇧R"), "", "Alignment");
        row("alignJustify", "Align Justify", "text.justify", QStringLiteral("⌘⇧J"), "", "Alignment");
        row("bulletList", "Bullets", "list.bullet", QStringLiteral("⌘⇧8"), "", "Lists");
        row("numberedList", "Numbers", "list.number", QStringLiteral("⌘⇧7"), "", "Lists");
        row("taskList", "Tasks", "checklist", QStringLiteral("⌘⇧9"), "", "Lists");
        row("taskCard", "Task Card", "checklist.unchecked", QStringLiteral("⌘⇧T"), "", "Lists");
        row("quote", "Quote", "text.quote", QStringLiteral("⌘⇧B"), "", "Blocks");
        row("codeBlock", "Code Block", "curlybraces", QStringLiteral("⌘⌥C"), "", "Blocks");
        row("divider", "Divider", "minus", QString(), "", "Blocks");
        row("image", "Image", "photo", QStringLiteral("⌘⇧I"), "", "Media");
        row("link", "Link", "link", QStringLiteral("⌘K"), "", "Media");
        row("table", "Table", "tablecells", QString(), "", "Media");
        row("promptSnippet", "Prompt Snippet", "sparkles", QStringLiteral("⌘⇧P"), "", "Media");
        // Comes last although it belongs to Formatting, matching its place at the end of the
        // catalogue.
        row("textColor", "Text Color", "paintpalette", QString(), "", "Formatting");
    }

    void catalogue_describesEveryTool()
    {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, image);
        QFETCH(QString, shortcut);
        QFETCH(QString, label);
        QFETCH(QString, category);
        const std::optional<EditorTool> t = editorToolFromRaw(raw);
        // Stops the row here when the raw value is unknown, because the lines below dereference
        // the optional.
        QVERIFY(t);
        QCOMPARE(rawValue(*t), raw);
        // The qualifier is needed: QFETCH has declared a local called title that hides the
        // function of the same name. The same goes for shortcut and category below.
        QCOMPARE(editor::title(*t), title);
        QCOMPARE(systemImage(*t), image);
        // Two checks on one optional: value_or turns a missing shortcut into an empty string for
        // the comparison, then has_value must be false for such a tool. An optional holding an
        // empty string would pass the first and fail the second.
        QCOMPARE(editor::shortcut(*t).value_or(QString()), shortcut);
        QCOMPARE(editor::shortcut(*t).has_value(), !shortcut.isEmpty());
        QCOMPARE(textLabel(*t).value_or(QString()), label);
        QCOMPARE(rawValue(editor::category(*t)), category);
    }

    void catalogue_caseOrderAndCategories()
    {
        // The data rows only prove that the listed tools exist. This count catches a tool added to
        // the catalogue without a row there: 3 text styles, 9 formatting, 4 alignment, 4 lists, 3
        // blocks and 4 media make 27.
        QCOMPARE(allEditorTools().size(), 27);
        QCOMPARE(allEditorTools().last(), T::TextColor);
        QVERIFY(!editorToolFromRaw(QStringLiteral("subscript")));
        QStringList categories;
        for (ToolCategory c : allToolCategories())
            categories.append(rawValue(c));
        QCOMPARE(categories, (QStringList{u"Text Styles"_s, u"Formatting"_s, u"Alignment"_s, u"Lists"_s,
                                          u"Blocks"_s, u"Media"_s}));
        // Tools of one category keep catalogue order, so textColor follows superscript_ even
        // though other categories lie between them in the full list.
        QCOMPARE(raws(tools(ToolCategory::Formatting)),
                 (QStringList{u"bold"_s, u"italic"_s, u"underline"_s, u"strikethrough"_s, u"code"_s,
                              u"highlight"_s, u"subscript_"_s, u"superscript_"_s, u"textColor"_s}));
    }

    void entry_identityEqualityAndCoding()
    {
        QCOMPARE(tool(T::Subscript).id(), QStringLiteral("tool-subscript_"));
        QVERIFY(sep().id().startsWith(QStringLiteral("separator-")));
        // Ids tell separators apart while equality ignores them: two separators differ in id but
        // are equal in value. A tool's id, by contrast, is derived from its raw value.
        QVERIFY(sep().id() != sep().id());
        QVERIFY(sep() == sep());
        QVERIFY(tool(T::Bold) == tool(T::Bold));
        QVERIFY(!(tool(T::Bold) == sep()));
        QVERIFY(!(tool(T::Bold) == tool(T::Italic)));
        // Equal entries must hash alike, so the unique separator id must not feed the hash.
        // Otherwise equal separators could be treated as different in a QSet or QHash.
        QCOMPARE(qHash(sep()), qHash(sep()));
        QCOMPARE(tool(T::Bold).toJson(), (QJsonObject{{u"type"_s, u"tool"_s}, {u"tool"_s, u"bold"_s}}));
        QCOMPARE(sep().toJson(), (QJsonObject{{u"type"_s, u"separator"_s}}));
    }

    void defaults_withNothingStored()
    {
        ToolbarConfiguration config(m_settings.get());
        QCOMPARE(describe(config.visibleItems()),
                 QStringLiteral("title heading body | bold italic | bulletList taskCard table promptSnippet"));
        // Separators are left out, so the 11 entries of the default layout yield 9 tools, in
        // toolbar order.
        QCOMPARE(raws(config.visibleTools()),
                 (QStringList{u"title"_s, u"heading"_s, u"body"_s, u"bold"_s, u"italic"_s, u"bulletList"_s,
                              u"taskCard"_s, u"table"_s, u"promptSnippet"_s}));
        // The hidden tools are the catalogue minus the visible ones, in catalogue order: 27 - 9 =
        // 18.
        QCOMPARE(raws(config.hiddenTools()),
                 (QStringList{u"underline"_s, u"strikethrough"_s, u"code"_s, u"highlight"_s, u"subscript_"_s,
                              u"superscript_"_s, u"alignLeft"_s, u"alignCenter"_s, u"alignRight"_s,
                              u"alignJustify"_s, u"numberedList"_s, u"taskList"_s, u"quote"_s, u"codeBlock"_s,
                              u"divider"_s, u"image"_s, u"link"_s, u"textColor"_s}));
        // Falling back to the defaults must not write them. The key stays absent until something
        // is saved.
        QVERIFY(!m_settings->contains(ToolbarConfiguration::settingsKey));
    }

    void groupedTools_skipsEmptyRuns_data()
    {
        QTest::addColumn<QList<ToolbarEntry>>("items");
        QTest::addColumn<QString>("groups");
        QTest::newRow("default") << ToolbarConfiguration::defaultLayout()
                                 << QStringLiteral("[title,heading,body] [bold,italic] "
                                                   "[bulletList,taskCard,table,promptSnippet]");
        QTest::newRow("two separators") << QList<ToolbarEntry>{sep(), sep()} << QString();
        // Separators only end a group and never produce one. Here bold is closed by the first
        // separator, the second closes nothing, italic forms the next group and the trailing
        // separator adds none, leaving two groups.
        QTest::newRow("separators at the edges and in a row")
            << QList<ToolbarEntry>{tool(T::Bold), sep(), sep(), tool(T::Italic), sep()}
            << QStringLiteral("[bold] [italic]");
        QTest::newRow("leading separator") << QList<ToolbarEntry>{sep(), tool(T::Code)} << QStringLiteral("[code]");
        QTest::newRow("empty") << QList<ToolbarEntry>{} << QString();
        // Grouping does not remove duplicates, so both entries appear.
        QTest::newRow("duplicate tool") << QList<ToolbarEntry>{tool(T::Bold), tool(T::Bold)}
                                        << QStringLiteral("[bold,bold]");
    }

    void groupedTools_skipsEmptyRuns()
    {
        QFETCH(QList<ToolbarEntry>, items);
        QFETCH(QString, groups);
        ToolbarConfiguration config(m_settings.get());
        config.setVisibleItems(items);
        QCOMPARE(describe(config.groupedTools()), groups);
    }

    void load_acceptsOnlyWholeValidLists_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("layout");
        const QString defaults =
            QStringLiteral("title heading body | bold italic | bulletList taskCard table promptSnippet");
        // The second object has its keys in the other order, since reading does not depend on key
        // order.
        QTest::newRow("valid") << QByteArray(R"([{"type":"tool","tool":"code"},{"type":"separator"},)"
                                             R"({"tool":"subscript_","type":"tool"}])")
                               << QStringLiteral("code | subscript_");
        // One bad entry rejects the whole list: bold is valid here, but the unknown "subscript"
        // brings back the full default layout rather than a toolbar with bold alone.
        QTest::newRow("raw value without underscore")
            << QByteArray(R"([{"type":"tool","tool":"bold"},{"type":"tool","tool":"subscript"}])") << defaults;
        // The type decides first, so the extra tool key is ignored.
        QTest::newRow("separator with a tool") << QByteArray(R"([{"type":"separator","tool":"bold"}])")
                                               << QStringLiteral("|");
        // Any type text other than "separator" is read as a tool here, but the type must be
        // present and be text, as the next two rows show.
        QTest::newRow("other type reads the tool") << QByteArray(R"([{"type":"button","tool":"bold"}])")
                                                   << QStringLiteral("bold");
        QTest::newRow("missing type") << QByteArray(R"([{"tool":"bold"}])") << defaults;
        QTest::newRow("type not text") << QByteArray(R"([{"type":1,"tool":"bold"}])") << defaults;
        QTest::newRow("tool missing") << QByteArray(R"([{"type":"tool"}])") << defaults;
        QTest::newRow("not an array") << QByteArray(R"({"type":"separator"})") << defaults;
        QTest::newRow("not JSON") << QByteArray("toolbar") << defaults;
        // An empty array is a valid layout, not a failed read: a toolbar emptied on purpose stays
        // empty instead of returning to the defaults.
        QTest::newRow("empty array") << QByteArray("[]") << QString();
        QTest::newRow("same tool twice") << QByteArray(R"([{"type":"tool","tool":"bold"},{"type":"tool","tool":"bold"}])")
                                         << QStringLiteral("bold bold");
    }

    void load_acceptsOnlyWholeValidLists()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, layout);
        // The bytes go in before the configuration is built, so that they are there when it reads
        // its layout.
        m_settings->setValue(ToolbarConfiguration::settingsKey, stored);
        ToolbarConfiguration config(m_settings.get());
        QCOMPARE(describe(config.visibleItems()), layout);
        // Stored bytes survive a failed read until the next save.
        QCOMPARE(m_settings->value(ToolbarConfiguration::settingsKey).toByteArray(), stored);
    }

    void load_duplicateToolIsVisibleTwiceAndNotHidden()
    {
        m_settings->setValue(ToolbarConfiguration::settingsKey,
                             QByteArray(R"([{"type":"tool","tool":"bold"},{"type":"tool","tool":"bold"}])"));
        ToolbarConfiguration config(m_settings.get());
        QCOMPARE(raws(config.visibleTools()), (QStringList{u"bold"_s, u"bold"_s}));
        QVERIFY(!config.hiddenTools().contains(T::Bold));
        // Bold is listed twice but is one tool, so 27 - 1 = 26 remain hidden. Subtracting the
        // number of visible entries would give 25.
        QCOMPARE(config.hiddenTools().size(), 26);
    }

    void save_writesCompactArrayThatLoadsBack()
    {
        ToolbarConfiguration config(m_settings.get());
        config.setVisibleItems({tool(T::Bold), sep(), tool(T::Superscript)});
        // An explicit save is needed because setVisibleItems changes the layout in memory only.
        config.save();
        // The comparison is byte for byte: no whitespace, and "tool" before "type" because
        // QJsonObject keeps its keys sorted. A separator carries no tool key.
        QCOMPARE(m_settings->value(ToolbarConfiguration::settingsKey).toByteArray(),
                 QByteArray(R"([{"tool":"bold","type":"tool"},{"type":"separator"},)"
                            R"({"tool":"superscript_","type":"tool"}])"));
        ToolbarConfiguration reloaded(m_settings.get());
        QCOMPARE(describe(reloaded.visibleItems()), QStringLiteral("bold | superscript_"));
    }

    // The destination is a gap in the list as it was before the move, from 0 to the size, 5 here.
    // Moved entries that stood before that gap shift the insertion point back by one each.
    void moveItems_followsListReorderingRule_data()
    {
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("layout");
        // Start: bold italic | code quote
        QTest::newRow("first to end") << QList<int>{0} << 5 << QStringLiteral("italic | code quote bold");
        QTest::newRow("last to front") << QList<int>{4} << 0 << QStringLiteral("quote bold italic | code");
        // With 0 and 3 taken out, "italic | quote" is left; both stood before gap 5, so they go in
        // at 5 - 2 = 3. Bold stays ahead of code because it came first in the list, whatever order
        // the set yields.
        QTest::newRow("two keep their order") << QList<int>{0, 3} << 5 << QStringLiteral("italic | quote bold code");
        QTest::newRow("onto itself") << QList<int>{1} << 1 << QStringLiteral("bold italic | code quote");
        // Gaps 1 and 2 both border the entry at index 1, so either one leaves it in place: here 2
        // - 1 = 1.
        QTest::newRow("just after itself") << QList<int>{1} << 2 << QStringLiteral("bold italic | code quote");
        QTest::newRow("separator forward") << QList<int>{2} << 4 << QStringLiteral("bold italic code | quote");
    }

    void moveItems_followsListReorderingRule()
    {
        QFETCH(QList<int>, offsets);
        QFETCH(int, destination);
        QFETCH(QString, layout);
        ToolbarConfiguration config(m_settings.get());
        config.setVisibleItems({tool(T::Bold), tool(T::Italic), sep(), tool(T::Code), tool(T::Quote)});
        // Attached after the starting layout is set, so that change is not counted.
        QSignalSpy changed(&config, &ToolbarConfiguration::visibleItemsChanged);
        config.moveItems(QSet<int>(offsets.cbegin(), offsets.cend()), destination);
        QCOMPARE(describe(config.visibleItems()), layout);
        QCOMPARE(changed.count(), 1); // also when nothing moved
        // The move stores the layout itself; the setup above did not, so the key can only come
        // from moveItems.
        QVERIFY(m_settings->contains(ToolbarConfiguration::settingsKey));
    }

    void edits_saveOnlyWhenTheyChangeTheList()
    {
        ToolbarConfiguration config(m_settings.get());
        QSignalSpy changed(&config, &ToolbarConfiguration::visibleItemsChanged);

        config.addTool(T::Bold); // already visible
        // The size is one past the last index, so this and -1 test both ends of the range.
        // Out-of-range removals are ignored without a signal or a save.
        config.removeItem(int(config.visibleItems().size()));
        config.removeItem(-1);
        // Setting an equal layout counts as no change, so no signal is sent.
        config.setVisibleItems(ToolbarConfiguration::defaultLayout());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!m_settings->contains(ToolbarConfiguration::settingsKey));

        // Unlike tools, separators may repeat: each call appends one and signals, even next to
        // another separator.
        config.addSeparator();
        config.addSeparator();
        QCOMPARE(changed.count(), 2);
        QVERIFY(describe(config.visibleItems()).endsWith(QStringLiteral("promptSnippet | |")));

        config.addTool(T::Highlight);
        QCOMPARE(config.visibleItems().last(), tool(T::Highlight));
        config.removeItem(0);
        // Two separators, one added tool and one removal make four signals, one for each real
        // change.
        QCOMPARE(changed.count(), 4);
        // No save() was called, so a second configuration on the same settings shows that the
        // edits stored themselves, including the last removal.
        ToolbarConfiguration reloaded(m_settings.get());
        QCOMPARE(describe(reloaded.visibleItems()), describe(config.visibleItems()));
    }

    // Replacing the whole list signals but leaves storing to a later save(), unlike the add,
    // remove and move calls.
    void setVisibleItems_changesWithoutSaving()
    {
        ToolbarConfiguration config(m_settings.get());
        QSignalSpy changed(&config, &ToolbarConfiguration::visibleItemsChanged);
        config.setVisibleItems({tool(T::Bold)});
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_settings->contains(ToolbarConfiguration::settingsKey));
    }

private:
    // The folder is declared before the settings on purpose: members are destroyed in reverse
    // order, which matches the order cleanup() keeps.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
};

// Starts a QCoreApplication without a GUI, enough for these tests. The .moc include below must
// stay, as the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestToolbarConfiguration)
#include "tst_toolbarconfiguration.moc"
