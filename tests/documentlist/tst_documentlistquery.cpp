// Document list query: every selection, the smart filters, search, the three orders, titles and
// the selection rules of clicks with modifiers.
#include "documentlistfixture.h"

#include <documentlist/documentlistquery.h>

#include <QTest>

#include <memory>
#include <vector>

using namespace tolvu;
using namespace doclisttest;
using namespace Qt::StringLiterals;
using documentlist::DocumentListQuery;
using documentlist::DocumentSelection;
using model::Document;
using sidebar::SidebarItemType;
using sidebar::SmartFilterType;

namespace {

// The image node sits inside a blockquote that is the second child of the root, so finding it
// needs a walk into children and not just a look at the first node.
const QByteArray kImageContent =
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]},)"
    R"({"type":"blockquote","content":[{"type":"image","attrs":{"src":"a.png"}}]}]})";
// Here "image" is the text of a paragraph and not the type of a node. A plain search of the bytes
// for the word would match both constants, so the pair tells a real node check from a text search.
const QByteArray kWordImageContent =
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"image"}]}]})";

} // namespace

// A test table column stores its values through Qt's metatype system, which has to know this type
// before addColumn and QFETCH can use it. The macro has to stand at global scope, hence its place
// after the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<SidebarItemType>)

class TestDocumentListQuery final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each row of a table, not just once per
    // function, so a row starts with new documents and can change them freely.
    void init();
    void cleanup();

    void listedDocuments_data();
    void listedDocuments();
    void listTitle_data();
    void listTitle();
    void sortOrder_rawValues();
    void sortOrder_preferenceDefaultsAndStores();
    void containsImage_onlyImageNodes_data();
    void containsImage_onlyImageNodes();
    void search_storedAndUnsavedText_followTheSameRule_data();
    void search_storedAndUnsavedText_followTheSameRule();
    void search_title_followsTheSameRule_data();
    void search_title_followsTheSameRule();
    void withImages_storedAndUnsavedContent_followTheSameRule_data();
    void withImages_storedAndUnsavedContent_followTheSameRule();
    void withImages_followsSavedContent();
    void afterClick_modifiers_data();
    void afterClick_modifiers();
    void documentViewMessage_exactPayload();
    void columnsRead_data();
    void columnsRead();
    void dateOrders_matchTheDatesOwnOrder_data();
    void dateOrders_matchTheDatesOwnOrder();

private:
    // Turns a result into a line such as "alpha gamma", so that one string comparison checks both
    // membership and order.
    QString names(const QList<Document *> &documents) const;

    // The raw pointers below come from this environment and must not be used after it is reset.
    std::unique_ptr<Environment> m_env;
    // Keyed by short names and not by titles, because two fixture documents are both titled
    // "Untitled" and one has an empty title.
    QHash<QString, Document *> m_docs;
    // The documents in the order the store gives them, which is the input order of
    // listedDocuments().
    QList<Document *> m_store;
    model::Workspace *m_w1 = nullptr;
    model::Workspace *m_w1child = nullptr;
    model::Workspace *m_w2 = nullptr;
    QUuid m_team;
};

// Builds six documents whose values lie on both sides of the limits the filters use. Changing an
// age, tag, owner or word count here shifts the expected lists in listedDocuments_data().
void TestDocumentListQuery::init()
{
    m_env = std::make_unique<Environment>();
    Environment &env = *m_env;
    m_w1 = env.workspace(QStringLiteral("Work"));
    m_w1child = env.workspace(QStringLiteral("Work child"), m_w1);
    m_w2 = env.workspace(QStringLiteral("Other"));
    // The id contains hex letters, so its upper-case and lower-case spellings differ as text. The
    // team row depends on that.
    m_team = QUuid::fromString(QStringLiteral("{6f1c2e9a-8b3d-4c5e-9f10-aabbccddeeff}"));
    const QString teamLower = core::uuidTextLower(m_team);

    // The second argument is the age of the last modification in seconds, counted back from kNow.
    Document *alpha = env.document(QStringLiteral("Alpha"), 1 * kHour, m_w1);
    // The document modified last is the one created first, so sorting by the wrong date shows up
    // at once.
    alpha->setCreatedAt(kNow.addSecs(-30 * kDay));
    alpha->setIsFavorite(true);
    // "Plan" here and "plan" on beta differ only in case, which lets the tag rows prove an exact
    // comparison.
    alpha->setTags({QStringLiteral("work"), QStringLiteral("Plan")});
    alpha->setLastOpenedAt(kNow.addSecs(-2 * kHour));
    // One word above the limit of the long document filter, while beta has exactly 1000 and must
    // stay out.
    alpha->setWordCount(1001);
    alpha->setContent(kImageContent);

    // Placed in the child workspace, so it shows whether selecting "Work" wrongly takes in its
    // sub-workspaces.
    Document *beta = env.document(QStringLiteral("beta notes"), 2 * kHour, m_w1child);
    beta->setCreatedAt(kNow.addSecs(-2 * kDay));
    beta->setTags({QStringLiteral("plan")});
    beta->setPlainText(QStringLiteral("contains Needle here"));
    beta->setWordCount(1000);

    Document *gamma = env.document(QStringLiteral("Gamma"), 3 * kHour);
    // Created exactly seven days ago, which is the cut-off itself and therefore not recent.
    gamma->setCreatedAt(kNow.addSecs(-7 * kDay));
    // The single space matters: it is what the search for " " finds in this document, whose title
    // has none.
    gamma->setPlainText(QStringLiteral("a b"));
    gamma->setOwnerType(QStringLiteral("organization"));
    gamma->setOwnerId(teamLower);
    gamma->setLastOpenedAt(kNow.addSecs(-1 * kHour));

    // Modified exactly seven days ago, so it falls just outside the recently edited filter. It
    // belongs to the team too, but lies in a workspace and so is not one of the team's top-level
    // documents.
    Document *delta = env.document(QString(), 7 * kDay, m_w2);
    delta->setCreatedAt(kNow.addSecs(-10 * kDay));
    delta->setOwnerType(QStringLiteral("organization"));
    delta->setOwnerId(teamLower);
    delta->setContent(kWordImageContent);

    // One second younger than the seven-day cut-off, so it counts as recently edited where delta
    // does not.
    Document *epsilon = env.document(QStringLiteral("Untitled"), 7 * kDay - 1);
    epsilon->setCreatedAt(kNow.addSecs(-20 * kDay));
    epsilon->setOwnerType(QStringLiteral("organization"));
    // Written with uuidText() where gamma and delta use uuidTextLower(). The team row expects this
    // document to be missing, although it has the right owner type and no workspace.
    epsilon->setOwnerId(core::uuidText(m_team));
    epsilon->setLastOpenedAt(kNow.addSecs(-2 * kHour));

    Document *zeta = env.document(QStringLiteral("Untitled"), 8 * kDay);
    // Pinned, yet the expected lists leave it at its ordinary place, last by modification and last
    // by title. Pinning must not affect these orders.
    zeta->setIsPinned(true);
    // Opened later than epsilon, which has the same title. This reverses the two in the recent
    // list compared with their store order.
    zeta->setLastOpenedAt(kNow.addSecs(-30 * 60));

    // The store's list is read only after this save and refresh, so that it includes the new
    // documents.
    env.saveAndRefresh();
    m_docs = {{QStringLiteral("alpha"), alpha}, {QStringLiteral("beta"), beta},   {QStringLiteral("gamma"), gamma},
              {QStringLiteral("delta"), delta}, {QStringLiteral("epsilon"), epsilon}, {QStringLiteral("zeta"), zeta}};
    m_store = env.store->documents();
    // Checks the starting order itself, because the title row relies on epsilon standing before
    // zeta in the store. If this fails, Qt Test does not run the test function for that row.
    QCOMPARE(names(m_store), QStringLiteral("alpha beta gamma epsilon delta zeta"));
}

void TestDocumentListQuery::cleanup()
{
    // The borrowed pointers are dropped before the environment goes, so none of them is left
    // dangling between rows.
    m_docs.clear();
    m_store.clear();
    m_env.reset();
}

QString TestDocumentListQuery::names(const QList<Document *> &documents) const
{
    QStringList result;
    // QHash::key() looks up a name by its value, and the cast is there only because the hash holds
    // non-const pointers. A document outside the fixture prints as "?", so it makes the comparison
    // fail instead of vanishing from the text.
    for (const Document *document : documents)
        result.append(m_docs.key(const_cast<Document *>(document), QStringLiteral("?")));
    return result.join(u' ');
}

// Qt Test calls this function before init() runs for the first row, so the workspaces and
// documents do not exist yet. That is why the rows hold plain names.
void TestDocumentListQuery::listedDocuments_data()
{
    // Selections that need ids of the fixture are made in the test from these names.
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("search");
    // Holds the order as the raw text that settings store, so rows can also pass text that matches
    // no order.
    QTest::addColumn<QString>("sortOrder");
    QTest::addColumn<QString>("expected");

    const QString modified = QStringLiteral("Date Modified");
    QTest::newRow("none lists all") << "none" << "" << modified << "alpha beta gamma epsilon delta zeta";
    QTest::newRow("all documents") << "all" << "" << modified << "alpha beta gamma epsilon delta zeta";
    QTest::newRow("favorites read the document's own flag") << "favorites" << "" << modified << "alpha";
    QTest::newRow("recent lists opened documents") << "recent" << "" << modified << "alpha gamma epsilon zeta";
    QTest::newRow("recent under title: opening time breaks title ties")
        << "recent" << "" << "Title" << "alpha gamma zeta epsilon";
    // Only beta carries "plan"; alpha's tag is "Plan".
    QTest::newRow("tag is case-sensitive (lower)") << "tag:plan" << "" << modified << "beta";
    QTest::newRow("tag is case-sensitive (upper)") << "tag:Plan" << "" << modified << "alpha";
    // beta is in "Work child" and therefore missing here.
    QTest::newRow("workspace leaves out sub-workspaces") << "workspace" << "" << modified << "alpha";
    QTest::newRow("shared workspace like workspace") << "sharedWorkspace" << "" << modified << "alpha";
    QTest::newRow("shared document is that one") << "sharedDocument" << "" << modified << "gamma";
    // Three documents have the organization as owner. delta drops out because it is in a workspace
    // and epsilon because of the spelling of its owner id, which leaves gamma.
    QTest::newRow("team: own top-level documents, lower-case owner id") << "team" << "" << modified << "gamma";
    QTest::newRow("recently edited: strictly after the cut-off")
        << "smart:Recently Edited" << "" << modified << "alpha beta gamma epsilon";
    QTest::newRow("recently created: exactly seven days is out")
        << "smart:Recently Created" << "" << modified << "beta";
    QTest::newRow("long documents: more than 1000 words") << "smart:Long Documents" << "" << modified << "alpha";
    QTest::newRow("with images: an image node, not the word") << "smart:With Images" << "" << modified << "alpha";
    // An empty expected text means an empty list. Tasks and planner give no documents at all,
    // whereas trash, shared with me and community below pass every document through.
    QTest::newRow("tasks list nothing") << "tasks" << "" << modified << "";
    QTest::newRow("planner lists nothing") << "planner" << "" << modified << "";
    QTest::newRow("trash has no filter of its own") << "trash" << "" << modified << "alpha beta gamma epsilon delta zeta";
    QTest::newRow("shared with me has no filter") << "sharedWithMe" << "" << modified << "alpha beta gamma epsilon delta zeta";
    QTest::newRow("community has no filter") << "community" << "" << modified << "alpha beta gamma epsilon delta zeta";
    QTest::newRow("search finds plain text, any case") << "all" << "NEEDLE" << modified << "beta";
    QTest::newRow("search finds title, any case") << "all" << "gAm" << modified << "gamma";
    // beta matches through "beta notes" and gamma through its text "a b". Trimming the search
    // would leave it empty and list all six documents.
    QTest::newRow("search of one space is not trimmed") << "all" << " " << modified << "beta gamma";
    // The needle is in beta, which is not a favorite, so search and selection together leave
    // nothing.
    QTest::newRow("search narrows a selection") << "favorites" << "needle" << modified << "";
    // The ages set in init() are 2 days for beta, 7 for gamma, 10 for delta, 20 for epsilon and 30
    // for alpha. zeta gets no creation date there and is expected between gamma and delta.
    QTest::newRow("date created, newest first") << "all" << "" << "Date Created" << "beta gamma zeta delta epsilon alpha";
    // "beta notes" comes between "Alpha" and "Gamma" although it starts with a small letter, so
    // case does not decide the order.
    QTest::newRow("title: empty first, equal titles keep store order")
        << "all" << "" << "Title" << "delta alpha beta gamma epsilon zeta";
    // The raw value is "Title" with a capital, so "title" counts as unknown.
    QTest::newRow("unknown stored order sorts by modification") << "all" << "" << "title"
                                                                << "alpha beta gamma epsilon delta zeta";
}

void TestDocumentListQuery::listedDocuments()
{
    QFETCH(QString, selection);
    QFETCH(QString, search);
    QFETCH(QString, sortOrder);
    QFETCH(QString, expected);

    // Stays empty for "none", which stands for no selection. The last branch of the chain below
    // fails on any other unknown name, so a misspelt row cannot pass as "none".
    std::optional<SidebarItemType> type;
    // The prefixed names carry their argument: mid(4) cuts off "tag:" and mid(6) cuts off
    // "smart:". The smart filter's raw value must be a known one, since the optional is
    // dereferenced without a check.
    if (selection == u"all")
        type = SidebarItemType::allDocuments();
    else if (selection == u"favorites")
        type = SidebarItemType::favorites();
    else if (selection == u"recent")
        type = SidebarItemType::recent();
    else if (selection.startsWith(u"tag:"))
        type = SidebarItemType::tag(selection.mid(4));
    else if (selection == u"workspace")
        type = SidebarItemType::workspace(m_w1->id());
    else if (selection == u"sharedWorkspace")
        type = SidebarItemType::sharedWorkspace(m_w1->id());
    else if (selection == u"sharedDocument")
        type = SidebarItemType::sharedDocument(m_docs.value(QStringLiteral("gamma"))->id());
    else if (selection == u"team")
        type = SidebarItemType::team(m_team);
    else if (selection.startsWith(u"smart:"))
        type = SidebarItemType::smartFilter(*sidebar::smartFilterFromRawValue(selection.mid(6)));
    else if (selection == u"tasks")
        type = SidebarItemType::tasks();
    else if (selection == u"planner")
        type = SidebarItemType::planner();
    else if (selection == u"trash")
        type = SidebarItemType::trash();
    else if (selection == u"sharedWithMe")
        type = SidebarItemType::sharedWithMe();
    else if (selection == u"community")
        type = SidebarItemType::openCommunity();
    else
        QCOMPARE(selection, QStringLiteral("none"));

    // Runs the whole chain of selection, search and order in a single call, so a row can combine
    // all three.
    QCOMPARE(names(DocumentListQuery::displayedDocuments(type, m_store, search, sortOrder)), expected);
}

void TestDocumentListQuery::listTitle_data()
{
    QTest::addColumn<std::optional<SidebarItemType>>("selection");
    QTest::addColumn<bool>("withService");
    QTest::addColumn<QString>("expected");

    // The same id that listTitle() gives its organization, so the "team by service" row can find a
    // name.
    const QUuid known = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    const QUuid unknown = QUuid::fromString(QStringLiteral("{99999999-2222-4333-8444-555555555555}"));
    QTest::newRow("none") << std::optional<SidebarItemType>() << true << "Documents";
    QTest::newRow("all") << std::optional(SidebarItemType::allDocuments()) << true << "All Documents";
    QTest::newRow("favorites") << std::optional(SidebarItemType::favorites()) << true << "Favorites";
    QTest::newRow("recent") << std::optional(SidebarItemType::recent()) << true << "Recent";
    QTest::newRow("trash") << std::optional(SidebarItemType::trash()) << true << "Trash";
    QTest::newRow("shared with me") << std::optional(SidebarItemType::sharedWithMe()) << true << "Shared with Me";
    QTest::newRow("tasks") << std::optional(SidebarItemType::tasks()) << true << "Tasks";
    QTest::newRow("planner") << std::optional(SidebarItemType::planner()) << true << "Planner";
    // Community has no title of its own and shares the one used when nothing is selected.
    QTest::newRow("community") << std::optional(SidebarItemType::openCommunity()) << true << "Documents";
    QTest::newRow("shared document") << std::optional(SidebarItemType::sharedDocument(known)) << true
                                     << "Shared Document";
    // An id that matches no row falls back to the name of its kind instead of giving an empty
    // title.
    QTest::newRow("unknown workspace") << std::optional(SidebarItemType::workspace(unknown)) << true << "Workspace";
    QTest::newRow("unknown shared workspace") << std::optional(SidebarItemType::sharedWorkspace(unknown)) << true
                                              << "Shared Workspace";
    QTest::newRow("tag") << std::optional(SidebarItemType::tag(QStringLiteral("ideas"))) << true << "#ideas";
    QTest::newRow("smart filter") << std::optional(SidebarItemType::smartFilter(SmartFilterType::HasImages)) << true
                                  << "With Images";
    QTest::newRow("team by service") << std::optional(SidebarItemType::team(known)) << true << "Design Team";
    QTest::newRow("unknown team") << std::optional(SidebarItemType::team(unknown)) << true << "Team";
    // The id is known, but without a list of organizations there is nothing to look it up in, so
    // the general title is expected.
    QTest::newRow("team without service") << std::optional(SidebarItemType::team(known)) << false << "Team";
}

void TestDocumentListQuery::listTitle()
{
    QFETCH(std::optional<SidebarItemType>, selection);
    QFETCH(bool, withService);
    QFETCH(QString, expected);

    model::Organization team(QStringLiteral("Design Team"), QStringLiteral("u1"));
    team.setId(QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}")));
    // An empty optional stands for a missing service, which is different from a service that has
    // an empty list.
    std::optional<QList<model::Organization *>> organizations;
    // The list only points to the organization on the stack, which outlives the call below.
    if (withService)
        organizations = QList<model::Organization *>{&team};
    QCOMPARE(DocumentListQuery::listTitle(selection, m_env->context->all<model::Workspace>(), organizations), expected);
}

void TestDocumentListQuery::sortOrder_rawValues()
{
    using documentlist::DocumentSortOrder;
    QStringList raw;
    for (DocumentSortOrder order : documentlist::allDocumentSortOrders())
        raw.append(documentlist::documentSortOrderRawValue(order));
    // Compares order as well as spelling. The raw values are what settings store, so changing one
    // would make a stored choice unknown.
    QCOMPARE(raw, QStringList({u"Date Modified"_s, u"Date Created"_s, u"Title"_s}));
    QVERIFY(documentlist::documentSortOrderFromRawValue(QStringLiteral("Title")) == DocumentSortOrder::Title);
    // Reading a raw value is strict and gives nothing for a wrong case. The fallback to
    // modification date belongs to effectiveSortOrder(), checked next.
    QVERIFY(!documentlist::documentSortOrderFromRawValue(QStringLiteral("title")));
    QVERIFY(documentlist::effectiveSortOrder(QStringLiteral("bogus")) == DocumentSortOrder::DateModified);

    // A workspace title comes from every stored row.
    QCOMPARE(DocumentListQuery::listTitle(SidebarItemType::workspace(m_w1child->id()),
                                          m_env->context->all<model::Workspace>(), std::nullopt),
             QStringLiteral("Work child"));
}

void TestDocumentListQuery::sortOrder_preferenceDefaultsAndStores()
{
    // Has to come before the setValue() below, because it checks the default that applies while
    // nothing is stored.
    QCOMPARE(documentlist::storedSortOrderRawValue(), QStringLiteral("Date Modified"));
    core::Settings::instance()->setValue(documentlist::kDocumentSortOrderKey, QStringLiteral("Newest"));
    // Not corrected on reading.
    QCOMPARE(documentlist::storedSortOrderRawValue(), QStringLiteral("Newest"));
    documentlist::storeSortOrder(documentlist::DocumentSortOrder::DateCreated);
    // Reads with the key spelled out and not through the constant, so a change of the constant,
    // which would lose stored choices, makes the test fail.
    QCOMPARE(core::Settings::instance()->string(QStringLiteral("documentSortOrder")), QStringLiteral("Date Created"));
}

void TestDocumentListQuery::containsImage_onlyImageNodes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nested image node") << kImageContent << true;
    QTest::newRow("top-level image") << QByteArray(R"({"type":"doc","content":[{"type":"image"}]})") << true;
    QTest::newRow("the word only") << kWordImageContent << false;
    // The value "image" belongs to the key "kind", and only the key "type" makes a node an image.
    QTest::newRow("image as an attribute value")
        << QByteArray(R"({"type":"doc","content":[{"type":"paragraph","attrs":{"kind":"image"}}]})") << false;
    // The closing brace is missing, so this is not valid JSON. It counts as having no image,
    // although the bytes contain the type.
    QTest::newRow("unreadable") << QByteArray("{\"type\":\"image\"") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDocumentListQuery::containsImage_onlyImageNodes()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);
    // Built directly and not through the environment, so the check works on content held in
    // memory.
    Document document(QStringLiteral("x"), QString(), content, QString(), nullptr);
    QCOMPARE(DocumentListQuery::containsImage(&document), expected);
}

void TestDocumentListQuery::search_storedAndUnsavedText_followTheSameRule_data()
{
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ascii, other case") << "Meeting Notes" << "NOTES" << true;
    QTest::newRow("ascii, absent") << "Meeting Notes" << "minutes" << false;
    QTest::newRow("accented capitals") << "École d'été" << "ÉCOLE D'ÉTÉ" << true;
    // U+212A is the Kelvin sign, a character of its own that case folding maps to the plain letter
    // k.
    QTest::newRow("kelvin sign folds to k") << "Kelvin" << QStringLiteral("\u212Aelvin") << true;
    QTest::newRow("long s folds to s") << QStringLiteral("mi\u017F\u017Fion") << "MISSION" << true;
    // The text is in capitals and ends in capital sigma, while the search ends in the final form
    // of the small letter. Both fold to the same ordinary sigma.
    QTest::newRow("final sigma") << QStringLiteral("\u039F\u0394\u039F\u03A3") << QStringLiteral("\u03BF\u03C2")
                                 << true;
    // Folding replaces one character with one character here, so the sharp s is not widened to two
    // letters.
    QTest::newRow("sharp s is not ss") << "Straße" << "STRASSE" << false;
    QTest::newRow("cyrillic") << "Привет мир" << "МИР" << true;
    QTest::newRow("emoji") << "launch 🚀 now" << "🚀 NOW" << true;
    // The match runs over the line break, so the text must be searched as a whole and not line by
    // line.
    QTest::newRow("across a line break") << "first\nsecond" << "T\nS" << true;
    QTest::newRow("empty text") << "" << "a" << false;
}

void TestDocumentListQuery::search_storedAndUnsavedText_followTheSameRule()
{
    QFETCH(QString, plainText);
    QFETCH(QString, search);
    QFETCH(bool, expected);
    // Checks the table itself first: the expected value has to agree with Qt's own
    // case-insensitive search, which is the rule both documents below must follow.
    QCOMPARE(plainText.contains(search, Qt::CaseInsensitive), expected);

    // Titles that no search of the table finds.
    Document *stored = m_env->document(QStringLiteral("#1"), kHour);
    stored->setPlainText(plainText);
    Document *unsaved = m_env->document(QStringLiteral("#2"), kHour);
    m_env->saveAndRefresh();
    unsaved->setPlainText(plainText); // after the save: held in memory only
    // After the save this document no longer holds its text in memory, while the other one does.
    // Without these two checks both could take the same path and the test would compare nothing.
    QVERIFY(!stored->holdsValue(Document::PlainTextColumn));
    QVERIFY(unsaved->holdsValue(Document::PlainTextColumn));

    const QList<Document *> both{stored, unsaved};
    const QList<Document *> found =
        DocumentListQuery::filteredDocuments(SidebarItemType::allDocuments(), both, search);
    // Both documents are found or neither is, and a match keeps the order in which they were
    // passed in.
    QCOMPARE(found, expected ? both : QList<Document *>());
}

void TestDocumentListQuery::search_title_followsTheSameRule_data()
{
    // Takes over every row of the text search, so titles and plain text are held to the same
    // expectations. The rows added below are run for titles only.
    search_storedAndUnsavedText_followTheSameRule_data();
    QTest::newRow("ascii, at the end") << "Meeting Notes" << "tes" << true;
    QTest::newRow("ascii, longer than the title") << "Notes" << "Notes and more" << false;
    QTest::newRow("ascii, punctuation kept") << "Q3 [draft]" << "3 [DRAFT]" << true;
    // An accented letter does not fold to its plain one, so "é" does not match "E".
    QTest::newRow("ascii search, accented title") << "Café notes" << "CAFE" << false;
    // The search is pure ASCII but the title is not, so a comparison of ASCII letters alone would
    // miss this match.
    QTest::newRow("ascii search, kelvin sign in the title") << QStringLiteral("\u212Aelvin") << "kel" << true;
}

void TestDocumentListQuery::search_title_followsTheSameRule()
{
    QFETCH(QString, plainText);
    QFETCH(QString, search);
    QFETCH(bool, expected);
    QCOMPARE(plainText.contains(search, Qt::CaseInsensitive), expected);

    // The table's text as the title, saved and held as it is read from the store, or just typed.
    Document *stored = m_env->document(plainText, kHour);
    m_env->saveAndRefresh();
    // Created after the save and then retitled, so its title is a value set in memory and not one
    // read back from the store.
    Document *typed = m_env->document(QStringLiteral("#2"), kHour);
    typed->setTitle(plainText);
    for (const Document *document : {stored, typed}) {
        QCOMPARE(document->title(), plainText);
        QCOMPARE(documentlist::DocumentSearch(search).titleHolds(document), expected);
        // Neither document is given any plain text here, so the overall match has to come out the
        // same as the title check above.
        QCOMPARE(DocumentListQuery::matchesSearch(document, search), expected);
    }
}

void TestDocumentListQuery::withImages_storedAndUnsavedContent_followTheSameRule_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");
    // Wraps one image node in the given number of arrays: nested(2) gives [[{"type":"image"}]].
    // The call to fill() also sets the length of the byte array.
    const auto nested = [](int depth) {
        QByteArray json;
        json.fill('[', depth);
        json.append(R"({"type":"image"})");
        json.append(QByteArray().fill(']', depth));
        return json;
    };
    QTest::newRow("nested image node") << kImageContent << true;
    QTest::newRow("the word only") << kWordImageContent << false;
    QTest::newRow("unreadable") << QByteArray("{\"type\":\"image\"") << false;
    // A complete image object followed by extra text is invalid as a whole, so the part that could
    // be read does not count.
    QTest::newRow("trailing garbage") << QByteArray(R"({"type":"image"} x)") << false;
    // When a key is repeated the last value stands, so this node ends up as text. The next row
    // swaps the two values and is an image.
    QTest::newRow("a later duplicate key wins") << QByteArray(R"({"type":"image","type":"text"})") << false;
    QTest::newRow("a later duplicate key wins (image)") << QByteArray(R"({"type":"text","type":"image"})") << true;
    // The second "a" replaces the first one together with the image inside it. A scan that reports
    // an image as soon as it meets one would get this wrong.
    QTest::newRow("a replaced child is not searched")
        << QByteArray(R"({"a":{"type":"image"},"a":1,"type":"doc"})") << false;
    QTest::newRow("type that is not a string") << QByteArray(R"({"type":["image"]})") << false;
    QTest::newRow("a bare string") << QByteArray(R"("image")") << false;
    QTest::newRow("escaped word") << QByteArray(R"({"type":"im\u0061ge","x":"image"})") << true;
    // An image inside 256 arrays is still found, and with one more array around it the content
    // counts as having none.
    QTest::newRow("image at the depth limit") << nested(256) << true;
    QTest::newRow("image below the depth limit") << nested(257) << false;
}

void TestDocumentListQuery::withImages_storedAndUnsavedContent_followTheSameRule()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);
    Document *stored = m_env->document(QStringLiteral("stored"), kHour);
    stored->setContent(content);
    Document *unsaved = m_env->document(QStringLiteral("unsaved"), kHour);
    m_env->saveAndRefresh();
    unsaved->setContent(content);
    // Makes sure the two documents really differ: the saved content has left memory and the other
    // is still held there.
    QVERIFY(!stored->holdsValue(Document::ContentColumn));
    QVERIFY(unsaved->holdsValue(Document::ContentColumn));

    const QList<Document *> both{stored, unsaved};
    const QList<Document *> found = DocumentListQuery::applySmartFilter(SmartFilterType::HasImages, both);
    QCOMPARE(found, expected ? both : QList<Document *>());
    // The check of a single document must agree with the list filter, also for content that is no
    // longer held in memory.
    QCOMPARE(DocumentListQuery::containsImage(stored), expected);
}

void TestDocumentListQuery::withImages_followsSavedContent()
{
    Document *document = m_env->document(QStringLiteral("#1"), kHour);
    document->setContent(kWordImageContent);
    m_env->saveAndRefresh();
    const QList<Document *> one{document};
    // Runs the filter anew on each call, so the same document can be checked after every change.
    const auto filtered = [&] { return DocumentListQuery::applySmartFilter(SmartFilterType::HasImages, one); };
    QCOMPARE(filtered(), QList<Document *>());

    document->setContent(kImageContent);
    QCOMPARE(filtered(), one); // unsaved
    m_env->saveAndRefresh();
    QVERIFY(!document->holdsValue(Document::ContentColumn));
    // The image was added after an earlier check had found none, so an answer kept from the old
    // content would fail here.
    QCOMPARE(filtered(), one);

    document->setContent(kWordImageContent);
    m_env->saveAndRefresh();
    // The opposite change, from image to no image. The call is then repeated to show that asking a
    // second time gives the same answer.
    QCOMPARE(filtered(), QList<Document *>());
    QCOMPARE(filtered(), QList<Document *>());
}

void TestDocumentListQuery::afterClick_modifiers_data()
{
    // Rows r1..r7 in display order; "x" is selected but not listed.
    QTest::addColumn<QString>("before");
    // Row numbers count from 1, as do the labels in "before" and "after".
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    // Whether the click lists the rows in order: only a range needs them.
    QTest::addColumn<bool>("readsRows");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("plain click leaves only that row") << "2 5" << 3 << none << "3" << false;
    QTest::newRow("ctrl-click adds") << "2" << 4 << ctrl << "2 4" << false;
    // Toggling off the last selected row may leave an empty selection; the row is not kept
    // selected.
    QTest::newRow("ctrl-click on the only selected row empties") << "3" << 3 << ctrl << "" << false;
    // With nothing selected there is no row to extend from, so the answer is known without listing
    // the rows.
    QTest::newRow("shift-click with nothing selected selects it") << "" << 4 << shift << "4" << false;
    // The range starts at row 2, the topmost selected one, and not at row 5, although 5 is nearer
    // to the click.
    QTest::newRow("shift-click extends from the topmost selected") << "2 5" << 7 << shift << "2 3 4 5 6 7" << true;
    // Rows 1 to 2 form the range. Row 5 lies outside it and stays selected, so a range adds to the
    // selection and does not replace it.
    QTest::newRow("shift-click above the anchor") << "2 5" << 1 << shift << "1 2 5" << true;
    // Control takes precedence over shift: rows 3 and 4 are not added.
    QTest::newRow("ctrl-shift toggles, no range") << "2" << 5 << (ctrl | shift) << "2 5" << false;
    QTest::newRow("shift keeps selected ids outside the list") << "x 3" << 5 << shift << "3 4 5 x" << true;
    // The rows are listed, but no selected id is among them, so there is no start for a range. The
    // click then acts like a plain one and drops "x", which the row above keeps.
    QTest::newRow("shift with only unlisted ids selects the row") << "x" << 5 << shift << "5" << true;
    QTest::newRow("alt-click is a plain click") << "2 5" << 6 << int(Qt::AltModifier) << "6" << false;
}

void TestDocumentListQuery::afterClick_modifiers()
{
    QFETCH(QString, before);
    QFETCH(int, clicked);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    QFETCH(bool, readsRows);

    QList<Document *> rows;
    // Owns the documents for the whole test, since the rows list holds only raw pointers to them.
    std::vector<std::unique_ptr<Document>> owned;
    QHash<QUuid, QString> label;
    for (int i = 1; i <= 7; ++i) {
        owned.push_back(std::make_unique<Document>(QString::number(i), QString(), std::nullopt, QString(), nullptr));
        rows.append(owned.back().get());
        label.insert(rows.last()->id(), QString::number(i));
    }
    const QUuid unlisted = QUuid::createUuid();
    label.insert(unlisted, QStringLiteral("x"));
    QSet<QUuid> selection;
    // Skipping empty parts makes an empty "before" give an empty selection. Otherwise the empty
    // text would convert to 0 and ask for row -1.
    for (const QString &item : before.split(u' ', Qt::SkipEmptyParts))
        selection.insert(item == u"x" ? unlisted : rows.at(item.toInt() - 1)->id());

    int listings = 0;
    // The rows are passed as a function, so a click that needs no range avoids the cost of listing
    // them. The counter shows whether the function was called.
    const QSet<QUuid> result = DocumentSelection::afterClick(
        selection,
        [&] {
            ++listings;
            return rows;
        },
        rows.at(clicked - 1), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(listings, readsRows ? 1 : 0);
    QStringList names;
    for (const QUuid &id : result)
        names.append(label.value(id));
    // A QSet has no fixed order, so the labels are sorted before comparing. They are single
    // characters, with "x" after the digits, which is the order the table uses.
    names.sort();
    QCOMPARE(names.join(u' '), after);
}

void TestDocumentListQuery::documentViewMessage_exactPayload()
{
    // Given in small letters with braces, while the payload must carry the id in capitals and
    // without braces.
    const QUuid id = QUuid::fromString(QStringLiteral("{abcdef01-2345-4678-9abc-def012345678}"));
    const QJsonObject message = documentlist::documentViewMessage(id, QStringLiteral("isPinned"), false);
    // Comparing the whole object also catches additional keys. The value false has to be present
    // and must not be left out as if it were a default.
    QCOMPARE(message, QJsonObject({{u"type"_s, u"updateDocumentView"_s},
                                   {u"view"_s,
                                    QJsonObject({{u"documentId"_s, u"ABCDEF01-2345-4678-9ABC-DEF012345678"_s},
                                                 {u"isPinned"_s, false}})}}));
}

void TestDocumentListQuery::columnsRead_data()
{
    QTest::addColumn<std::optional<SidebarItemType>>("selection");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("sort");
    // The comparison includes order: columns of the selection come first, then those of the
    // search, then the one of the sort order.
    QTest::addColumn<QList<int>>("columns");
    // A random id is enough, because the columns depend on the kind of selection and not on which
    // item is selected.
    const QUuid id = QUuid::createUuid();
    QTest::newRow("all documents by date modified") << std::optional(SidebarItemType::allDocuments()) << ""
                                                   << "Date Modified" << QList<int>{Document::UpdatedAtColumn};
    // "Size" is not a known order, so the modification date is the column needed.
    QTest::newRow("no selection, an unknown order") << std::optional<SidebarItemType>() << "" << "Size"
                                                    << QList<int>{Document::UpdatedAtColumn};
    QTest::newRow("favourites by title") << std::optional(SidebarItemType::favorites()) << "" << "Title"
                                         << QList<int>{Document::IsFavoriteColumn, Document::TitleColumn};
    QTest::newRow("workspace, searched, by creation")
        << std::optional(SidebarItemType::workspace(id)) << "x" << "Date Created"
        << QList<int>{Document::WorkspaceColumn, Document::TitleColumn, Document::PlainTextColumn,
                      Document::CreatedAtColumn};
    // The workspace column is needed besides the two owner columns because a team lists only
    // documents outside workspaces.
    QTest::newRow("team") << std::optional(SidebarItemType::team(id)) << "" << "Title"
                          << QList<int>{Document::OwnerTypeColumn, Document::OwnerIdColumn, Document::WorkspaceColumn,
                                        Document::TitleColumn};
    QTest::newRow("recent") << std::optional(SidebarItemType::recent()) << "" << "Title"
                            << QList<int>{Document::LastOpenedAtColumn, Document::TitleColumn};
    QTest::newRow("images") << std::optional(SidebarItemType::smartFilter(SmartFilterType::HasImages)) << ""
                            << "Title" << QList<int>{Document::ContentColumn, Document::TitleColumn};
    QTest::newRow("long documents") << std::optional(SidebarItemType::smartFilter(SmartFilterType::LongDocuments))
                                    << "" << "Title" << QList<int>{Document::WordCountColumn, Document::TitleColumn};
}

void TestDocumentListQuery::columnsRead()
{
    QFETCH(std::optional<SidebarItemType>, selection);
    QFETCH(QString, search);
    QFETCH(QString, sort);
    QFETCH(QList<int>, columns);
    QCOMPARE(DocumentListQuery::columnsRead(selection, search, sort), columns);
}

void TestDocumentListQuery::dateOrders_matchTheDatesOwnOrder_data()
{
    // Minutes after a fixed time; -1 is an invalid date.
    QTest::addColumn<QList<int>>("minutes");
    QTest::newRow("distinct") << QList<int>{3, 1, 4, 2, 5};
    // The expected positions are 1, 3, 0, 2, 4: first both sevens, then the three twos, each group
    // in its incoming order.
    QTest::newRow("ties keep the incoming order") << QList<int>{2, 7, 2, 7, 2};
    // The valid dates come out as 9, 5, 0, followed by the invalid ones from positions 0, 2 and 5.
    QTest::newRow("invalid dates last, in incoming order") << QList<int>{-1, 5, -1, 0, 9, -1};
    QTest::newRow("all invalid") << QList<int>{-1, -1, -1};
    // The first date lies over a thousand years before the base, so its count from 1970 is
    // negative. It must still come before the invalid date, which therefore cannot simply be
    // treated as zero.
    QTest::newRow("before 1970") << QList<int>{-600'000'000, 0, -1, 1};
}

void TestDocumentListQuery::dateOrders_matchTheDatesOwnOrder()
{
    QFETCH(QList<int>, minutes);
    // A fixed UTC time keeps the result independent of the clock and the local time zone.
    const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::vector<std::unique_ptr<Document>> owned;
    QList<Document *> documents;
    for (int i = 0; i < minutes.size(); ++i) {
        owned.push_back(std::make_unique<Document>(QString::number(i), QString(), std::nullopt, QString(), nullptr));
        // The value is widened before multiplying, because -600,000,000 minutes are
        // -36,000,000,000 seconds and do not fit in 32 bits.
        const QDateTime date = minutes.at(i) == -1 ? QDateTime() : base.addSecs(qint64(minutes.at(i)) * 60);
        // Both dates get the same value, so a single expected list serves both date orders.
        owned.back()->setUpdatedAt(date);
        owned.back()->setCreatedAt(date);
        documents.append(owned.back().get());
    }
    QList<Document *> expected = documents;
    // The reference compares the dates directly. QDateTime puts an invalid date before any valid
    // one, so newest first moves it to the end, and the stable sort keeps ties in incoming order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Document *a, const Document *b) { return a->updatedAt() > b->updatedAt(); });
    QCOMPARE(DocumentListQuery::sortedDocuments(documents, QStringLiteral("Date Modified")), expected);
    QCOMPARE(DocumentListQuery::sortedDocuments(documents, QStringLiteral("Date Created")), expected);
}

// Runs the tests without a GUI application. The class is defined in this source file, so the moc
// output has to be included below for its slots to be found.
QTEST_GUILESS_MAIN(TestDocumentListQuery)
#include "tst_documentlistquery.moc"
