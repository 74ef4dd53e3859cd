/*
 * Joins a label, a slider and a value text in one row, where the slider counts whole steps from
 * the minimum. A move by the user is turned into a value by valueAt, stored, shown and reported
 * through valueEdited. setValue goes the other way and reports nothing. The text functions at the
 * end turn a value into what the row displays.
 */
#include "sliderrow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

namespace tolvu::settings {

SliderRow::SliderRow(const QString &label, double minimum, double maximum, double step, Format format,
                     int textWidth, QWidget *parent)
    : QWidget(parent), m_label(label), m_minimum(minimum), m_maximum(maximum), m_step(step),
      m_format(std::move(format)), m_value(minimum)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *text = new QLabel(label, this);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch(1);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setFixedWidth(150);
    // From 0 to 2.0 in steps of 0.1 gives positions 0 to 20. Rounding keeps the last step when the
    // division lands just below a whole number; the step must not be zero.
    m_slider->setRange(0, int(std::lround((maximum - minimum) / step)));
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    layout->addWidget(m_slider);
    m_valueText = new QLabel(this);
    m_valueText->setFixedWidth(textWidth);
    m_valueText->setAlignment(Qt::AlignCenter);
    QFont digits = m_valueText->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::TypeWriter);
    m_valueText->setFont(digits);
    layout->addWidget(m_valueText);
    setValue(minimum);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_value = valueAt(position);
        m_valueText->setText(m_format(m_value));
        emit valueEdited(m_value);
    });
}

double SliderRow::valueAt(int position) const
{
    // Whole steps from the minimum, so 1.0 + 4 * 0.1 is 1.4 and not 1.4000000000000001.
    const double raw = m_minimum + position * m_step;
    // Six decimals are kept, so a step finer than that would be lost.
    return std::round(raw * 1e6) / 1e6;
}

void SliderRow::setValue(double value)
{
    // The value is kept and shown as given, even off the steps or out of range; only the slider is
    // fitted. In a SpacingRow, 3.0 reads "3.0" with the slider at its end, 20.
    m_value = value;
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    // Without the blocker the slider's handler would overwrite m_value with the stepped value and
    // emit valueEdited for a change the user did not make.
    const QSignalBlocker blocker(m_slider);
    // Infinities are already clamped to an end of the range, but NaN passes through the clamp and
    // puts the slider at 0.
    m_slider->setValue(std::isfinite(clamped) ? int(std::lround((clamped - m_minimum) / m_step)) : 0);
    m_valueText->setText(m_format(value));
}

SpacingRow::SpacingRow(const QString &label, QWidget *parent)
    : SliderRow(label, 0, 2.0, 0.1, oneDecimalText, 40, parent)
{
}

namespace {
qint64 sliderWhole(double value)
{
    // Cuts towards zero, so 16.9 gives 16. The clamp keeps huge values within what qint64 can
    // hold, and NaN or infinity gives 0.
    return std::isfinite(value) ? qint64(std::trunc(std::clamp(value, -1e15, 1e15))) : 0;
}
} // namespace

QString pointsText(double value)
{
    return QString::number(sliderWhole(value)) + QStringLiteral("pt");
}

QString oneDecimalText(double value)
{
    // Rounds where the whole-number texts cut: 1.26 reads "1.3".
    return QString::asprintf("%.1f", value);
}

QString pixelsText(double value)
{
    return QString::number(sliderWhole(value)) + QStringLiteral("px");
}

} // namespace tolvu::settings
