// The code entry: one painted cell per digit over a 1 × 1 line edit that takes the typing and pasting.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace tolvu::account::ui {

// The characters of text whose first code point has a numeric type, cut to digitCount characters.
QString codeDigits(const QString &text, int digitCount);
// User-perceived characters.
int characterCount(const QString &text);

// One cell: 44 × 52, rounded, the digit or the blinking cursor.
class DigitBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DigitBox)

public:
    explicit DigitBox(QWidget *parent = nullptr);

    QString digit() const { return m_digit; }
    bool isCurrent() const { return m_isCurrent; }
    bool isFilled() const { return !m_digit.isEmpty(); }
    // 1 filled, 0 empty, in between while the 0.15 s change runs.
    double filledAmount() const { return m_filled.value(); }
    bool cursorVisible() const { return m_cursorVisible; }

    void setState(const QString &digit, bool isCurrent);

    QSize sizeHint() const override { return {44, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void blink();

    QString m_digit;
    // The digit that is fading out after the cell emptied.
    QString m_shownDigit;
    bool m_isCurrent = false;
    bool m_cursorVisible = true;
    theme::ui::AnimatedValue m_filled;
    theme::ui::AnimatedValue m_cursorOpacity;
};

class OTPPinInputView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OTPPinInputView)

public:
    explicit OTPPinInputView(int digitCount = 6, QWidget *parent = nullptr);

    QString code() const { return m_code; }
    // A change from outside: the cells follow, completed() is not emitted.
    void setCode(const QString &code);
    int digitCount() const { return m_digitCount; }
    bool isFocused() const { return m_isFocused; }
    // Asks for the keyboard, as a click on the row does.
    void setFocused(bool focused);

    DigitBox *cell(int index) const;
    QLineEdit *input() const { return m_input; }

    QSize sizeHint() const override;

signals:
    // An edit in the field changed the code (the binding's write).
    void codeChanged(const QString &code);
    // Each edit that leaves exactly digitCount characters, changed or not.
    void completed();

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEdited(const QString &text);
    void updateCells();
    void requestFocus();
    void layoutCells();

    int m_digitCount;
    QString m_code;
    bool m_isFocused = false;
    QLineEdit *m_input = nullptr;
    QList<DigitBox *> m_cells;
};

} // namespace tolvu::account::ui
