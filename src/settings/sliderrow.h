// A labelled slider row of the settings pages: the label, flexible space, a 150-wide slider in
// fixed steps and the value text in a fixed-width frame. Only the user's moves are reported.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace tolvu::settings {

class SliderRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SliderRow)

public:
    using Format = std::function<QString(double)>;

    SliderRow(const QString &label, double minimum, double maximum, double step, Format format, int textWidth,
              QWidget *parent = nullptr);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    // The value shown; the slider stands at the nearest step inside the range.
    double value() const { return m_value; }
    void setValue(double value);

    QSlider *slider() const { return m_slider; }
    QLabel *valueText() const { return m_valueText; }
    QString label() const { return m_label; }

signals:
    // The slider was moved to a step by the user.
    void valueEdited(double value);

private:
    double valueAt(int position) const;

    QString m_label;
    double m_minimum = 0;
    double m_maximum = 1;
    double m_step = 1;
    Format m_format;
    double m_value = 0;
    QSlider *m_slider = nullptr;
    QLabel *m_valueText = nullptr;
};

// The spacing row: 0 to 2.0 in steps of 0.1, one decimal.
class SpacingRow final : public SliderRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpacingRow)

public:
    explicit SpacingRow(const QString &label, QWidget *parent = nullptr);
};

// Value texts: "16pt" (truncated toward zero), "1.4", "720px" (truncated toward zero).
QString pointsText(double value);
QString oneDecimalText(double value);
QString pixelsText(double value);

} // namespace tolvu::settings
