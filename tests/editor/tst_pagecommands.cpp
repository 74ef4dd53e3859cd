// Commands on the real editor page: Prompt Snippet and Task Card pressed over a selection keep every
// selected character (in the new block) in the page and in the stored document; a word taken out of
// or put into the custom dictionary is checked again in the open page.
#include "realpage.h"
#include "screenfixture.h"

#include <core/uuid.h>
#include <editor/customdictionarymanager.h>
#include <editor/spellchecker.h>
#include <editor/ui/documentdetailview.h>
#include <editor/webengine/webengineeditorpage.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace Qt::StringLiterals;
using realpage::evaluate;
using realpage::waitReady;

namespace {

QByteArray paragraphsDoc(const QStringList &paragraphs)
{
    QJsonArray content;
    for (const QString &text : paragraphs) {
        const QJsonObject textNode{{u"type"_s, u"text"_s}, {u"text"_s, text}};
        content.append(QJsonObject{{u"type"_s, u"paragraph"_s}, {u"content"_s, QJsonArray{textNode}}});
    }
    return QJsonDocument(QJsonObject{{u"type"_s, u"doc"_s}, {u"content"_s, content}}).toJson(QJsonDocument::Compact);
}

// The characters of a stored node, as the task extractor reads them: texts joined with nothing.
QString textOf(const QJsonObject &node)
{
    if (node.value(u"type"_s).toString() == u"text")
        return node.value(u"text"_s).toString();
    QString text;
    for (const QJsonValue &child : node.value(u"content"_s).toArray())
        text += textOf(child.toObject());
    return text;
}

QJsonObject firstNode(const QJsonObject &node, const QString &type)
{
    if (node.value(u"type"_s).toString() == type)
        return node;
    for (const QJsonValue &child : node.value(u"content"_s).toArray()) {
        const QJsonObject found = firstNode(child.toObject(), type);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// One editor screen on the real page, in a window of its own, with the store and timers of its own.
struct Screen
{
    core::ManualClock clock;
    core::ScopedClock scopedClock{&clock};
    core::ManualScheduler scheduler{&clock};
    core::ScopedScheduler scopedScheduler{&scheduler};
    screenfixture::Surroundings s;
    QWidget window;
    editor::ui::DocumentDetailView *detail = nullptr;
    model::Document *document = nullptr;

    bool open(const QStringList &paragraphs, editor::SpellChecker *spelling)
    {
        s.autosave.configure(&s.documentManager, nullptr);
        document = add(paragraphs);
        editor::ui::EditorEnvironment env = s.environment();
        env.spellChecker = spelling;
        window.resize(900, 600);
        detail = new editor::ui::DocumentDetailView(env, document->id(), &window);
        detail->resize(900, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !waitReady(scheduler, detail))
            return false;
        return QTest::qWaitFor([&] { return realpage::visibleText(page()).contains(paragraphs.constFirst()); },
                               20000);
    }

    // Another document on the same screen and page, as picking it in the list does.
    bool switchTo(const QStringList &paragraphs)
    {
        document = add(paragraphs);
        detail->setDocumentId(document->id());
        const QString id = core::uuidText(document->id());
        return QTest::qWaitFor(
            [&] {
                scheduler.advance(0);
                const QVariantMap shown = evaluate(page(), u"editorBridge.debugDocument()"_s).toMap();
                return shown.value(u"documentId"_s).toString().compare(id, Qt::CaseInsensitive) == 0
                    && shown.value(u"loaded"_s).toBool()
                    && realpage::visibleText(page()).contains(paragraphs.constFirst());
            },
            20000);
    }

    model::Document *add(const QStringList &paragraphs)
    {
        return s.addDocument(paragraphs.join(u' '), paragraphs.join(u' '), paragraphsDoc(paragraphs));
    }

    editor::EditorWebPage *page() const { return detail->webView(); }

    // Runs the page's pending work and the saves it leads to until `done`.
    bool settle(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(
            [&] {
                scheduler.advance(600);
                return done() && !s.autosave.hasPendingSave(document->id());
            },
            30000);
    }

    QJsonObject storedDoc() const
    {
        return document->content() ? QJsonDocument::fromJson(*document->content()).object() : QJsonObject();
    }
};

} // namespace

class PageCommandsTest final : public QObject
{
    Q_OBJECT

private slots:
    void insertOverSelection_keepsEverySelectedCharacter_data();
    void insertOverSelection_keepsEverySelectedCharacter();
    void customDictionaryChange_isCheckedAgainInTheOpenPage_data();
    void customDictionaryChange_isCheckedAgainInTheOpenPage();
    void spelling_checksOnlyWhatChanged_andGuessesOnlyWhatIsShown();
    void longDocument_keysLandAtTheCaret_farBlocksUnpainted();
    void cleanupTestCase() { m_screen.reset(); }

private:
    // One screen and page for the rows of a test, each row on a document of its own.
    std::unique_ptr<Screen> m_screen;
    editor::SpellChecker m_noSpelling{nullptr, u"en_US"_s, {}};
};

void PageCommandsTest::insertOverSelection_keepsEverySelectedCharacter_data()
{
    QTest::addColumn<QString>("command");
    // The selection: from (paragraph, offset) to (paragraph, offset).
    QTest::addColumn<QList<int>>("range");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    const struct {
        const char *name;
        QList<int> range;
        const char *title;
        const char *description;
    } selections[] = {
        {"no selection", {0, 5, 0, 5}, "", ""},
        {"a word", {0, 6, 0, 11}, "world", ""},
        {"a whole paragraph", {0, 0, 0, 11}, "Hello world", ""},
        {"across two paragraphs", {0, 6, 1, 6}, "world", "Second"},
    };
    for (const auto &selection : selections) {
        QTest::addRow("Prompt Snippet, %s", selection.name)
            << u"snippet"_s << selection.range
            << (QString::fromUtf8(selection.title)
                + (*selection.description ? u"\n"_s + QString::fromUtf8(selection.description) : QString()))
            << QString();
        QTest::addRow("Task Card, %s", selection.name) << u"card"_s << selection.range
                                                       << QString::fromUtf8(selection.title)
                                                       << QString::fromUtf8(selection.description);
    }
}

void PageCommandsTest::insertOverSelection_keepsEverySelectedCharacter()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, range);
    QFETCH(QString, title);
    QFETCH(QString, description);
    const QStringList paragraphs{u"Hello world"_s, u"Second line"_s};
    if (!m_screen) {
        m_screen = std::make_unique<Screen>();
        QVERIFY(m_screen->open(paragraphs, &m_noSpelling));
    } else {
        QVERIFY(m_screen->switchTo(paragraphs));
    }
    Screen &screen = *m_screen;
    editor::EditorWebPage *page = screen.page();

    // The selection made in the page as a pointer or the keyboard makes it, and taken by the editor.
    evaluate(page, u"(() => { const e = document.querySelector('.tiptap'); e.focus();"
                   " const p = e.querySelectorAll('p'); const r = document.createRange();"
                   " r.setStart(p[%1].firstChild, %2); r.setEnd(p[%3].firstChild, %4);"
                   " const s = window.getSelection(); s.removeAllRanges(); s.addRange(r); })()"_s
                       .arg(range[0])
                       .arg(range[1])
                       .arg(range[2])
                       .arg(range[3]));
    const QString selected = range[0] == range[2]
        ? paragraphs[range[0]].mid(range[1], range[3] - range[1])
        : paragraphs[range[0]].mid(range[1]) + u"\n"_s + paragraphs[range[2]].left(range[3]);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return evaluate(page, u"(() => { const s = document.querySelector('.tiptap').editor.state;"
                                  " return s.doc.textBetween(s.selection.from, s.selection.to, '\\n'); })()"_s)
                       .toString()
                == selected;
        },
        20000));

    // Pressed as the person presses it: the screen's shortcut runs the command in the page.
    screen.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen.window));
    page->widget()->setFocus();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && screen.detail->isAncestorOf(focus));
    QTest::keyClick(focus, command == u"card" ? Qt::Key_T : Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    const QString type = command == u"card" ? u"taskCard"_s : u"promptSnippet"_s;
    QVERIFY(screen.settle([&] { return !firstNode(screen.storedDoc(), type).isEmpty(); }));

    // Every character is still there, in order: in the page and in the stored document.
    const QString all = paragraphs.join(QString());
    const QJsonObject stored = screen.storedDoc();
    QCOMPARE(textOf(stored).remove(u'\n'), all);
    QCOMPARE(realpage::visibleText(page).remove(u'\n').remove(u' '), QString(all).remove(u' '));
    const QJsonObject block = firstNode(stored, type);
    if (command == u"card") {
        QCOMPARE(textOf(firstNode(block, u"taskCardTitle"_s)), title);
        QCOMPARE(textOf(firstNode(block, u"taskCardDescription"_s)), description);
    } else {
        QCOMPARE(textOf(block), title);
    }
}

void PageCommandsTest::customDictionaryChange_isCheckedAgainInTheOpenPage_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("word removed in Settings: marked") << true;
    QTest::newRow("word added elsewhere: unmarked") << false;
}

void PageCommandsTest::customDictionaryChange_isCheckedAgainInTheOpenPage()
{
    QFETCH(bool, removed);
    // A screen of its own, with settings of its own.
    m_screen.reset();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"custom-dictionary.txt"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("zorblax\n");
    }
    editor::CustomDictionaryManager dictionary(path);
    editor::SpellChecker spelling(&dictionary, u"tv_TV"_s, {QStringLiteral(TOLVU_SPELLING_FIXTURES)});
    Screen screen;
    screen.s.settings.setValue(editor::SpellCheckKeys::language, u"tv_TV"_s);
    QVERIFY(screen.open({u"hello zorblax world qwzz"_s}, &spelling));
    editor::EditorWebPage *page = screen.page();
    const auto marked = [&] {
        return evaluate(page, u"[...document.querySelectorAll('.spell-error')].map(e => e.dataset.word).sort().join(' ')"_s)
            .toString();
    };
    // Checked once: the unknown word is marked, the custom one is not.
    QVERIFY(QTest::qWaitFor([&] { return marked() == u"qwzz"_s; }, 20000));

    if (removed)
        dictionary.removeWord(u"zorblax"_s);
    else
        dictionary.addWord(u"qwzz"_s);
    const QString expected = removed ? u"qwzz zorblax"_s : QString();
    QVERIFY2(QTest::qWaitFor([&] { return marked() == expected; }, 20000), qPrintable(marked()));
}

// A page with hundreds of misspelled words: each distinct word is asked about and looked up once,
// none guessed; a change asks about the new word only; a word's guesses are made when its menu opens.
void PageCommandsTest::spelling_checksOnlyWhatChanged_andGuessesOnlyWhatIsShown()
{
    m_screen.reset();
    QTemporaryDir dir;
    editor::CustomDictionaryManager dictionary(dir.filePath(u"custom-dictionary.txt"_s));
    editor::SpellChecker spelling(&dictionary, u"tv_TV"_s, {QStringLiteral(TOLVU_SPELLING_FIXTURES)});
    Screen screen;
    screen.s.settings.setValue(editor::SpellCheckKeys::language, u"tv_TV"_s);
    // 20 paragraphs, each the same known words around 15 misspelled ones of its own.
    QStringList paragraphs;
    QStringList misspelled{u"zat"_s};
    for (int p = 0; p < 20; ++p) {
        QStringList words{u"hello zat world"_s};
        for (int w = 0; w < 15; ++w) {
            const int n = p * 15 + w;
            const QString word = u"zq"_s + QChar(u'a' + n / 26) + QChar(u'a' + n % 26);
            words << word << u"cat"_s;
            misspelled << word;
        }
        paragraphs << words.join(u' ');
    }
    misspelled.sort();
    const int distinct = int(misspelled.size()) + 3; // and hello, world, cat
    QVERIFY(screen.open(paragraphs, &spelling));
    editor::EditorWebPage *page = screen.page();
    const auto marked = [&] {
        return evaluate(page, u"[...new Set([...document.querySelectorAll('.spell-error')].map(e => e.dataset.word))]"
                              ".sort().join(' ')"_s)
            .toString();
    };
    QVERIFY2(QTest::qWaitFor([&] { return marked() == misspelled.join(u' '); }, 20000), qPrintable(marked()));
    QVERIFY(QTest::qWaitFor([&] { return spelling.pendingRequestCount() == 0; }, 20000));
    QCOMPARE(spelling.wordsAsked(), distinct);
    QCOMPARE(spelling.wordsLookedUp(), distinct);
    QCOMPARE(spelling.wordsGuessed(), 0);

    // One word typed: that word is asked about, nothing else.
    evaluate(page, u"(() => { const e = document.querySelector('.tiptap').editor;"
                   " e.chain().focus('end').insertContent(' zzyzx').run(); })()"_s);
    misspelled << u"zzyzx"_s;
    QVERIFY2(QTest::qWaitFor([&] { return marked() == misspelled.join(u' '); }, 20000), qPrintable(marked()));
    QVERIFY(QTest::qWaitFor([&] { return spelling.pendingRequestCount() == 0; }, 20000));
    QCOMPARE(spelling.wordsAsked(), distinct + 1);
    QCOMPARE(spelling.wordsLookedUp(), distinct + 1);
    QCOMPARE(spelling.wordsGuessed(), 0);

    // The menu of a marked word: its guesses, made for it alone.
    const auto menu = [&] {
        return evaluate(page, u"[...document.querySelectorAll('.spell-menu button')].map(b => b.textContent).join(',')"_s)
            .toString();
    };
    evaluate(page, u"(() => { const e = document.querySelector('.spell-error[data-word=\"zat\"]');"
                   " const r = e.getBoundingClientRect();"
                   " e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,"
                   " clientX: r.left + 2, clientY: r.top + 2 })); })()"_s);
    const QString expected = (spelling.guesses(u"zat"_s).mid(0, 5) << u"Add to Dictionary"_s).join(u',');
    QVERIFY2(QTest::qWaitFor([&] { return menu() == expected; }, 20000), qPrintable(menu()));
    QCOMPARE(spelling.wordsGuessed(), 1);
    QCOMPARE(spelling.wordsLookedUp(), distinct + 1);
}

// A long document takes the blocks far from the screen out of layout, keeping the space they took; keys
// typed at its end and, after Ctrl+Home, at its start land there, in the page and in the stored document.
void PageCommandsTest::longDocument_keysLandAtTheCaret_farBlocksUnpainted()
{
    m_screen.reset();
    Screen screen;
    QStringList paragraphs;
    for (int i = 0; i < 1500; ++i) {
        // Paragraphs of one to four lines.
        QString text = u"Paragraph %1 of a long document, written out at some length so that the document weighs what long ones do."_s.arg(i);
        paragraphs << text.repeated(1 + i % 4);
    }
    QVERIFY(screen.open(paragraphs, &m_noSpelling));
    editor::EditorWebPage *page = screen.page();
    // The display of the block `index` from the start (or from the end, when negative).
    const auto display = [&](int index) {
        return evaluate(page, u"(() => { const c = document.querySelector('.tiptap').children;"
                              " return getComputedStyle(c[%1 < 0 ? c.length + %1 : %1]).display; })()"_s.arg(index))
            .toString();
    };
    // Where the blocks laid out are, against where they are with every block laid out: the same.
    const auto moved = [&] {
        return evaluate(page, u"(() => { const c = [...document.querySelector('.tiptap').children];"
                              " const sheet = [...document.querySelectorAll('style')].find(s => s.textContent.includes('data-blocks'));"
                              " const tops = () => c.map(e => e.offsetHeight > 0 ? e.getBoundingClientRect().top + scrollY : null);"
                              " const height = () => document.scrollingElement.scrollHeight;"
                              " const a = tops(); const ha = height(); sheet.disabled = true;"
                              " const b = tops(); const hb = height(); sheet.disabled = false;"
                              " const off = a.map((t, i) => t === null ? 0 : Math.abs(t - b[i])).reduce((x, y) => Math.max(x, y), 0);"
                              " const laid = a.filter(t => t !== null).length;"
                              " return off < 1 && ha === hb && laid < c.length / 2 ? 'kept'"
                              " : `${laid} laid out, moved ${off}, height ${ha} against ${hb}`; })()"_s)
            .toString();
    };
    evaluate(page, u"document.querySelector('.tiptap').editor.commands.focus('end')"_s);
    screen.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen.window));
    page->widget()->setFocus();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && screen.detail->isAncestorOf(focus));
    QVERIFY2(QTest::qWaitFor([&] { return display(2) == u"none"; }, 20000), qPrintable(display(2)));
    QCOMPARE(display(-1), u"block"_s);
    QCOMPARE(display(0), u"block"_s);
    QCOMPARE(moved(), u"kept"_s);

    QTest::keyClicks(focus, u" End"_s);
    QTest::keyClick(focus, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(focus, u"Start "_s);
    const auto block = [&](qsizetype index) {
        const QJsonArray content = screen.storedDoc().value(u"content"_s).toArray();
        return content.size() == paragraphs.size() ? textOf(content.at(index).toObject()) : QString();
    };
    QVERIFY(screen.settle([&] { return block(0) == u"Start "_s + paragraphs.constFirst(); }));
    QCOMPARE(block(paragraphs.size() - 1), paragraphs.constLast() + u" End"_s);
    QVERIFY(QTest::qWaitFor([&] { return display(2) == u"block"_s; }, 20000));
    QVERIFY2(QTest::qWaitFor([&] { return display(-3) == u"none"_s; }, 20000), qPrintable(display(-3)));
    QCOMPARE(moved(), u"kept"_s);
}

QTEST_MAIN(PageCommandsTest)
#include "tst_pagecommands.moc"
