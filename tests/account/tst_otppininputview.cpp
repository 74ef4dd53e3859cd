/*
 * Checks the one-time-code field, from the codeDigits() filter to the widget's edits, focus and
 * cell animation. The view pairs a line edit, reached through input(), with cells that mirror its
 * text. Tests act on the line edit as a user would and then compare the code, the cells and the
 * completed and codeChanged signals. User edits raise signals, whereas setCode() is silent. The
 * fill animation runs on the manual scheduler from init(), but focus needs a real active window
 * and event loop.
 */
#include <account/ui/otppininputview.h>

#include <core/clock.h>
#include <core/scheduler.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tolvu;
using namespace tolvu::account::ui;
using namespace Qt::StringLiterals;

namespace {

// How a data row makes its change; edit() turns the value into key events, a clipboard paste or a
// backspace.
enum class Edit { type, paste, backspace };

// Types each character as the keyboard would, whatever its script.
void typeText(QLineEdit *input, const QString &text)
{
    for (const QChar character : text) {
        // Qt's key codes for ASCII letters equal the upper-case character, so 'a' becomes 0x41.
        // Other scripts have no such code here, and the line edit takes the character from the
        // event's text.
        const int key = character.unicode() < 0x80 ? int(character.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(input, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(input, &release);
    }
}

} // namespace

// Needed for a test data column of this type, and placed outside the namespace because the macro
// specialises a Qt template at global scope.
Q_DECLARE_METATYPE(Edit)

class OTPPinInputViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeDigits_keepsNumbersOnly_data();
    void codeDigits_keepsNumbersOnly();
    void edit_data();
    void edit();
    void deletingLastDigit_emptiesItsCellAndMovesTheCursor();
    void outsideChange_neverCompletes();
    void focus_followsTheField();
    void fullCode_hasNoCurrentCell();
    void zeroDigits_completesEveryEdit();

private:
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
};

void OTPPinInputViewTest::init()
{
    // The clock comes first because the scheduler and its scope are given pointers to it;
    // cleanup() goes the other way round.
    m_clock = std::make_unique<core::ManualClock>();
    m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
}

void OTPPinInputViewTest::cleanup()
{
    m_scopedScheduler.reset();
    m_scopedClock.reset();
    m_scheduler.reset();
    m_clock.reset();
}

void OTPPinInputViewTest::codeDigits_keepsNumbersOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digitCount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << u"123456"_s << 6 << u"123456"_s;
    QTest::newRow("letters and spaces dropped") << u"a1 b2"_s << 6 << u"12"_s;
    QTest::newRow("hyphen dropped") << u"123-456"_s << 6 << u"123456"_s;
    QTest::newRow("first six of eight") << u"code 12345678 now"_s << 6 << u"123456"_s;
    // Digits of other scripts are kept as they are, not converted to ASCII.
    QTest::newRow("thai digits") << u"๑๒๓๔"_s << 6 << u"๑๒๓๔"_s;
    // Seven digits go in and six come out, so the length limit holds for other scripts too.
    QTest::newRow("arabic-indic digits") << u"٠١٢٣٤٥٦"_s << 6 << u"٠١٢٣٤٥"_s;
    // These two are numbers in Unicode but not decimal digits, so the filter is wider than
    // QChar::isDigit().
    QTest::newRow("vulgar fraction and circled number") << u"x½①"_s << 6 << u"½①"_s;
    QTest::newRow("zero digits") << u"123"_s << 0 << QString();
}

void OTPPinInputViewTest::codeDigits_keepsNumbersOnly()
{
    QFETCH(QString, text);
    QFETCH(int, digitCount);
    QFETCH(QString, expected);
    QCOMPARE(codeDigits(text, digitCount), expected);
}

void OTPPinInputViewTest::edit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("completions");
    QTest::newRow("letter disappears") << u"12"_s << 2 << Edit::type << u"a"_s << u"12"_s << 0;
    QTest::newRow("space disappears") << u"12"_s << 2 << Edit::type << u" "_s << u"12"_s << 0;
    QTest::newRow("paste with hyphen") << QString() << 0 << Edit::paste << u"123-456"_s << u"123456"_s << 1;
    QTest::newRow("paste eight digits among words")
        << QString() << 0 << Edit::paste << u"Your code is 12345678."_s << u"123456"_s << 1;
    // The extra digit is cut off and the code stays the same, yet the edit leaves a full code and
    // so completes again.
    QTest::newRow("seventh digit at the end") << u"123456"_s << 6 << Edit::type << u"7"_s << u"123456"_s << 1;
    // Inserting 9 after "12" gives "1293456". The first six characters remain, which pushes out
    // the old last digit.
    QTest::newRow("digit in the middle") << u"123456"_s << 2 << Edit::type << u"9"_s << u"129345"_s << 1;
    QTest::newRow("last digit deleted") << u"123456"_s << 6 << Edit::backspace << QString() << u"12345"_s << 0;
    QTest::newRow("thai digits typed") << QString() << 0 << Edit::type << u"๑๒๓"_s << u"๑๒๓"_s << 0;
    QTest::newRow("arabic-indic digits typed")
        << QString() << 0 << Edit::type << u"١٢٣٤٥٦"_s << u"١٢٣٤٥٦"_s << 1;
    // Six separate edits but one completion, since the code is full just after the sixth.
    QTest::newRow("each digit typed") << QString() << 0 << Edit::type << u"123456"_s << u"123456"_s << 1;
}

void OTPPinInputViewTest::edit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(Edit, edit);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, completions);

    OTPPinInputView view(6);
    view.setCode(before);
    view.input()->setCursorPosition(cursor);
    // The spies are attached after the starting code is set, so they record the edit alone.
    QSignalSpy completed(&view, &OTPPinInputView::completed);
    QSignalSpy changed(&view, &OTPPinInputView::codeChanged);
    switch (edit) {
    case Edit::type:
        typeText(view.input(), text);
        break;
    case Edit::paste:
        QGuiApplication::clipboard()->setText(text);
        // Reads the text back because some platforms give tests no working clipboard; the row is
        // then skipped instead of failing.
        if (QGuiApplication::clipboard()->text() != text)
            QSKIP("no clipboard on this platform");
        view.input()->paste();
        break;
    case Edit::backspace:
        QTest::keyClick(view.input(), Qt::Key_Backspace);
        break;
    }

    QCOMPARE(view.code(), expected);
    QCOMPARE(view.input()->text(), expected);
    QCOMPARE(completed.count(), completions);
    // Even an edit that is filtered away must report: typing "a" after "12" ends in codeChanged
    // with "12".
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().first().toString(), expected);
    const int length = characterCount(expected);
    for (int index = 0; index < 6; ++index) {
        // With "12", cells 0 and 1 are filled and cells 2 to 5 are empty.
        QCOMPARE(view.cell(index)->isFilled(), index < length);
        if (index < length)
            QVERIFY(!view.cell(index)->digit().isEmpty());
    }
}

void OTPPinInputViewTest::deletingLastDigit_emptiesItsCellAndMovesTheCursor()
{
    QWidget window;
    auto *view = new OTPPinInputView(6, &window);
    window.resize(400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Gives queued focus work two rounds of the event loop before focus is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(view->isFocused());
    typeText(view->input(), u"123456"_s);
    // Lets the sixth cell's fill animation finish, so the later decrease starts from 1.0.
    m_scheduler->advance(500);
    QCOMPARE(view->cell(5)->filledAmount(), 1.0);

    QSignalSpy completed(view, &OTPPinInputView::completed);
    QTest::keyClick(view->input(), Qt::Key_Backspace);
    QCOMPARE(view->code(), u"12345"_s);
    QVERIFY(view->cell(5)->isCurrent());
    // isFilled() flips at once while filledAmount() follows over time: it is between 0 and 1 after
    // 64 ms and 0 by 214 ms.
    QVERIFY(!view->cell(5)->isFilled());
    m_scheduler->advance(64);
    QVERIFY(view->cell(5)->filledAmount() > 0.0);
    QVERIFY(view->cell(5)->filledAmount() < 1.0);
    m_scheduler->advance(150);
    QCOMPARE(view->cell(5)->filledAmount(), 0.0);
    QCOMPARE(completed.count(), 0);
}

void OTPPinInputViewTest::outsideChange_neverCompletes()
{
    OTPPinInputView view(6);
    QSignalSpy completed(&view, &OTPPinInputView::completed);
    QSignalSpy changed(&view, &OTPPinInputView::codeChanged);
    // The field and cells follow a code set by the program, but no signal fires, so an owner that
    // writes back the code it was sent does not start a loop.
    view.setCode(u"123456"_s);
    QCOMPARE(view.input()->text(), u"123456"_s);
    QVERIFY(view.cell(5)->isFilled());
    view.setCode(QString());
    QCOMPARE(view.input()->text(), QString());
    QVERIFY(!view.cell(0)->isFilled());
    QCOMPARE(completed.count(), 0);
    QCOMPARE(changed.count(), 0);
}

void OTPPinInputViewTest::focus_followsTheField()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new OTPPinInputView(6);
    auto *other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Nothing here calls setFocus(); the input must hold focus once the window is active.
    QVERIFY(view->input()->hasFocus());
    QVERIFY(view->isFocused());
    typeText(view->input(), u"12"_s);
    QVERIFY(view->cell(2)->isCurrent());

    other->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(!view->isFocused());
    // The code still has free cells, but without focus none of them is marked as current.
    for (int index = 0; index < 6; ++index)
        QVERIFY(!view->cell(index)->isCurrent());

    // Clicks near the right edge, away from the two digits. Focus returns to the input and the
    // marker goes to the next free cell, index 2, not to the place clicked.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() / 2));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(view->input()->hasFocus());
    QVERIFY(view->cell(2)->isCurrent());
}

void OTPPinInputViewTest::fullCode_hasNoCurrentCell()
{
    OTPPinInputView view(6);
    // Sets the focus state directly, so the marking can be tested without showing a window.
    view.setFocused(true);
    view.setCode(u"123456"_s);
    for (int index = 0; index < 6; ++index)
        QVERIFY(!view.cell(index)->isCurrent());
    // With six digits the next position would be 6, which has no cell; going back to five makes
    // cell 5 current again.
    view.setCode(u"12345"_s);
    QVERIFY(view.cell(5)->isCurrent());
}

void OTPPinInputViewTest::zeroDigits_completesEveryEdit()
{
    OTPPinInputView view(0);
    // A view of no digits has no cells, and asking for one gives a null pointer.
    QCOMPARE(view.cell(0), nullptr);
    QSignalSpy completed(&view, &OTPPinInputView::completed);
    typeText(view.input(), u"12"_s);
    QCOMPARE(view.code(), QString());
    // An empty code already has the required length of 0, so both keystrokes count as completing
    // it.
    QCOMPARE(completed.count(), 2);
}

QTEST_MAIN(OTPPinInputViewTest)
#include "tst_otppininputview.moc"
