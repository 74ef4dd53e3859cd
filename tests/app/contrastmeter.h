// Reads contrast off a rendered window: every text its widgets draw against the pixels behind it,
// the edges of its controls against what surrounds them, and the states of check boxes and segments.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QSlider;

namespace contrastmeter {

double ratio(const QColor &a, const QColor &b);
// The colour that covers most of a region: what a text or a control there is drawn on.
QColor dominant(const QImage &image, const QRect &region);
// A translucent colour laid over an opaque one.
QColor over(const QColor &foreground, const QColor &background);

// One run of text as a widget painted it: where it landed in the window, in what colour and size.
struct DrawnText
{
    QPointer<QWidget> widget; // the widget that painted it
    QString text;
    QRect place; // in the window's pixels, clipped to what was visible
    QColor ink;  // the pen, with the painter's opacity
    double pixelSize = 0;
    bool bold = false;
    // 18 pt, or 14 pt bold: the size at which 3:1 is enough.
    bool isLarge() const { return pixelSize >= 24.0 || (bold && pixelSize >= 18.66); }
};

// Paints the window once more through a recording device and lists the texts of its widgets.
QList<DrawnText> recordTexts(QWidget *window, qreal devicePixelRatio);

// A place measured and what it needs.
struct Measure
{
    QString where;
    double ratio = 0;
    double needed = 0;
    QColor ink;
    QColor fill;
};

class Meter
{
public:
    // Text needs 4.5:1 (3:1 when large); edges of controls and states 3:1.
    static constexpr double bodyText = 4.5;
    static constexpr double largeText = 3.0;
    static constexpr double controls = 3.0;

    // Measures every visible, enabled widget of the window as it is drawn now.
    void measure(QWidget *window, const QString &name);

    // Each place measured, in walk order; a name measured again gets its count.
    const QList<Measure> &measures() const { return m_measures; }
    // The grab of each window measured, by name.
    const QList<std::pair<QString, QImage>> &images() const { return m_images; }

private:
    void measureTexts(QWidget *window, const QImage &image, const QString &name);
    void measureControls(QWidget *window, const QImage &image, const QString &name);
    void measureSlider(QSlider *slider, QWidget *window, const QImage &image, const QString &where);
    void add(const QString &where, double ratio, double needed, const QColor &ink, const QColor &fill);

    QList<Measure> m_measures;
    QHash<QString, int> m_seen;
    QList<std::pair<QString, QImage>> m_images;
};

} // namespace contrastmeter
