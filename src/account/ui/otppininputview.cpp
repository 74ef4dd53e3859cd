/*
 * Shows a numeric code as a row of painted cells while a hidden line edit does the actual text
 * input. Each user edit is filtered to numeric characters, stored as the code, spread over the
 * cells and then announced by signals; setCode() enters the same path after the filter and emits
 * nothing. The cells hold no input logic: updateCells() derives their digit and cursor from the
 * code and the focus flag, so it must run after either changes. Text is counted in grapheme
 * clusters throughout, not in UTF-16 units.
 */
#include "otppininputview.h"

#include <theme/ui/controlstyle.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace tolvu::account::ui {

namespace {

constexpr int kDigitSpacing = 8;
constexpr QSize kDigitBoxSize{44, 52};

// Numeric type Decimal, Digit or Numeric.
bool hasNumericType(char32_t codePoint)
{
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Visits the grapheme clusters in order until visit returns false; empty text gives no visit. A
// letter with a combining accent is one visit of two units. The view points into text and must not
// be kept longer than it.
template<typename Visit>
void forEachCharacter(const QString &text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (!visit(QStringView(text).sliced(start, end - start)))
            return;
        start = end;
    }
}

// Scales the alpha the colour already has instead of replacing it, so a half-transparent colour at
// 0.5 ends at 0.25.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Linear in each channel, alpha included: 0 gives from, 1 gives to.
QColor blended(const QColor &from, const QColor &to, double amount)
{
    const auto mix = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

} // namespace

// Other characters are skipped without using up a place: "12a34" with a digitCount of 3 gives
// "123". A kept character is copied whole, with any combining marks after its first code point.
QString codeDigits(const QString &text, int digitCount)
{
    QString result;
    int kept = 0;
    forEachCharacter(text, [&](QStringView character) {
        if (kept >= digitCount)
            return false;
        const QList<uint> codePoints = character.toUcs4();
        if (!codePoints.isEmpty() && hasNumericType(char32_t(codePoints.first()))) {
            result += character;
            ++kept;
        }
        return true;
    });
    return result;
}

int characterCount(const QString &text)
{
    int count = 0;
    forEachCharacter(text, [&count](QStringView) {
        ++count;
        return true;
    });
    return count;
}

DigitBox::DigitBox(QWidget *parent)
    : QWidget(parent), m_filled(this, 0, [this] { update(); }), m_cursorOpacity(this, 1, [this] { update(); })
{
    setFixedSize(kDigitBoxSize);
    // Clicks pass through to the row, whose mousePressEvent() asks for the keyboard.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DigitBox::setState(const QString &digit, bool isCurrent)
{
    // The old state is read before the fields are overwritten, as the animations below start only
    // on a change. Swapping one digit for another just repaints, and a cell that keeps its cursor
    // keeps its blink phase.
    const bool wasFilled = isFilled();
    const bool hadCursor = m_isCurrent && !wasFilled;
    m_digit = digit;
    m_isCurrent = isCurrent;
    // Not cleared on an empty digit, so paintEvent() still has something to draw while the cell
    // fades out.
    if (!digit.isEmpty())
        m_shownDigit = digit;
    if (wasFilled != isFilled())
        m_filled.animateTo(isFilled() ? 1 : 0, theme::ui::AnimationCurve::easeInOut(0.15));
    const bool hasCursor = m_isCurrent && !isFilled();
    if (hasCursor && !hadCursor) {
        // The cursor comes on fully visible, then fades out and in without end.
        m_cursorVisible = true;
        m_cursorOpacity.set(1);
        blink();
    } else if (!hasCursor && hadCursor) {
        m_cursorOpacity.set(1);
        m_cursorVisible = true;
    }
    update();
}

void DigitBox::blink()
{
    // With motion reduced the cursor stays, without blinking.
    if (theme::ui::reducesMotion()) {
        m_cursorVisible = true;
        m_cursorOpacity.set(1);
        return;
    }
    m_cursorVisible = !m_cursorVisible;
    // Each half of the blink takes 0.5 s and starts the next when it ends. The loop stops by
    // itself once the cell is filled or no longer current.
    m_cursorOpacity.animateTo(m_cursorVisible ? 1 : 0, theme::ui::AnimationCurve::easeInOut(0.5), 0, [this] {
        if (m_isCurrent && !isFilled())
            blink();
    });
}

void DigitBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const double filled = m_filled.value();

    QPainterPath shape;
    // Inset by 1 because a stroke is centred on its path: the 2-wide border of the current cell
    // then just reaches the widget's edge without being clipped.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    shape.addRoundedRect(frame, 10, 10);
    painter.fillPath(shape, blended(theme::ui::quaternaryFill(pal), withOpacity(accent, 0.06), filled));

    // A control's edge, readable on the sheet: the accent's once the cell holds a digit.
    QColor border = blended(theme::ui::ControlStyle::edgeColor(pal), theme::ui::ControlStyle::checkedFill(pal), filled);
    double lineWidth = 1;
    if (m_isCurrent) {
        border = theme::ui::ControlStyle::checkedFill(pal);
        lineWidth = 2;
    }
    painter.strokePath(shape, QPen(border, lineWidth));

    // The digit grows and fades in together, at half size and half opacity when filled is 0.5.
    // After a deletion the cursor waits until the old digit has faded out completely.
    if (filled > 0 && !m_shownDigit.isEmpty()) {
        painter.save();
        painter.setOpacity(filled);
        painter.translate(rect().center());
        // The lower bound keeps the transform invertible, which a scale of zero would not be.
        painter.scale(std::max(filled, 0.00001), std::max(filled, 0.00001));
        QFont font = theme::ui::textStyleFont(theme::ui::TextStyle::Title2, QFont::Medium);
        painter.setFont(font);
        painter.setPen(pal.color(QPalette::Text));
        const QRectF box(-width() / 2.0, -height() / 2.0, width(), height());
        painter.drawText(box, Qt::AlignCenter, m_shownDigit);
        painter.restore();
    } else if (m_isCurrent) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(width() / 2.0 - 1, height() / 2.0 - 11, 2, 22), 1, 1);
        painter.fillPath(bar, withOpacity(accent, m_cursorOpacity.value()));
    }
}

OTPPinInputView::OTPPinInputView(int digitCount, QWidget *parent)
    : QWidget(parent), m_digitCount(std::max(digitCount, 0))
{
    // The row itself never takes the keyboard; the line edit inside it does.
    setFocusPolicy(Qt::NoFocus);
    m_input = new QLineEdit(this);
    m_input->setFrame(false);
    m_input->setFixedSize(1, 1);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: transparent; border: none; }"));
    QFont tiny = m_input->font();
    tiny.setPixelSize(1);
    m_input->setFont(tiny);
    m_input->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    m_input->installEventFilter(this);
    // textEdited fires for user edits only, not for setText(), so the corrections in textEdited()
    // and setCode() do not call back into the handler.
    connect(m_input, &QLineEdit::textEdited, this, &OTPPinInputView::textEdited);

    for (int index = 0; index < m_digitCount; ++index)
        m_cells.append(new DigitBox(this));
    updateCells();
}

DigitBox *OTPPinInputView::cell(int index) const
{
    return index >= 0 && index < m_cells.size() ? m_cells.at(index) : nullptr;
}

QSize OTPPinInputView::sizeHint() const
{
    // The formula below would give a width of -8 for no cells. For six it gives 6 × 44 + 5 × 8 =
    // 304.
    if (m_digitCount == 0)
        return {1, kDigitBoxSize.height()};
    return {m_digitCount * kDigitBoxSize.width() + (m_digitCount - 1) * kDigitSpacing, kDigitBoxSize.height()};
}

void OTPPinInputView::setCode(const QString &code)
{
    m_code = code;
    // setText() moves the cursor to the end, so it is skipped when an owner merely writes back the
    // code it was just told.
    if (m_input->text() != code)
        m_input->setText(code);
    updateCells();
}

void OTPPinInputView::setFocused(bool focused)
{
    // The flag is set at once, so the cursor shows before the queued focus request runs. Passing
    // false only changes the flag and the cells; the line edit keeps the keyboard.
    m_isFocused = focused;
    updateCells();
    if (focused)
        requestFocus();
}

void OTPPinInputView::textEdited(const QString &text)
{
    // An insertion into a full code pushes out the last digit: 9 typed after the 2 of "123456"
    // gives "129345".
    const QString result = codeDigits(text, m_digitCount);
    if (result != text) {
        // setText() would send the cursor to the end, so its place is kept, limited to the shorter
        // text: "12a" with the cursor at 3 becomes "12" with it at 2.
        const int cursor = std::min(m_input->cursorPosition(), int(result.size()));
        m_input->setText(result);
        m_input->setCursorPosition(cursor);
    }
    m_code = result;
    updateCells();
    // Sent after field, code and cells agree, and before completed(), so a listener has the full
    // code by the time it is told of completion.
    emit codeChanged(result);
    if (characterCount(result) == m_digitCount)
        emit completed();
}

void OTPPinInputView::updateCells()
{
    QStringList characters;
    forEachCharacter(m_code, [&characters](QStringView character) {
        characters.append(character.toString());
        return true;
    });
    // The cursor sits in the first empty cell, whatever the line edit's own cursor position: with
    // "12" that is index 2. A full code matches no index, so no cell shows a cursor.
    const int length = int(characters.size());
    for (int index = 0; index < m_cells.size(); ++index)
        m_cells.at(index)->setState(index < length ? characters.at(index) : QString(),
                                    index == length && m_isFocused);
}

void OTPPinInputView::requestFocus()
{
    // Asked on a later turn, as the field can only take the keyboard once it is in a shown window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the queued call runs, since the view may have been hidden or the field
            // focused in the meantime.
            if (!m_input->window() || !m_input->isVisible() || m_input->hasFocus())
                return;
            m_input->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void OTPPinInputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocused(true);
}

void OTPPinInputView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setFocused(true);
    QWidget::mousePressEvent(event);
}

void OTPPinInputView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void OTPPinInputView::layoutCells()
{
    const QSize row = sizeHint();
    // Centres the row: at a width of 344 the cells start at 20, 72, 124 and so on.
    const int left = (width() - row.width()) / 2;
    const int top = (height() - kDigitBoxSize.height()) / 2;
    for (int index = 0; index < m_cells.size(); ++index)
        m_cells.at(index)->move(left + index * (kDigitBoxSize.width() + kDigitSpacing), top);
    m_input->move(width() / 2, height() / 2);
    // Keeps the line edit beneath the cells in stacking order.
    m_input->lower();
}

bool OTPPinInputView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        // Queued so the cells change after the focus switch has finished. The value is captured
        // now, and queued calls run in order, so the latest focus event decides.
        QMetaObject::invokeMethod(
            this,
            [this, focused] {
                m_isFocused = focused;
                updateCells();
            },
            Qt::QueuedConnection);
    }
    // The event is only observed; the line edit still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace tolvu::account::ui
