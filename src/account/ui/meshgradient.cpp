/*
 * Draws a 4 × 4 mesh of coloured control points into a premultiplied image, and softens images
 * with a repeated box blur. The colours and the points come as two arrays in the same row-by-row
 * order, and renderMeshGradient pairs them by index, so a change of order in one must be made in
 * the other. Rendering samples position and colour across the 3 × 3 patches with the same spline,
 * then fills the small quads between the samples. Nothing is kept between calls: the time is an
 * argument, so the same input gives the same image.
 */
#include "meshgradient.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace tolvu::account::ui {

namespace {

// Steps along one side of a patch. Three patches a side give 3 * 10 + 1 = 31 samples a side and 30
// * 30 = 900 quads per image, so the cost grows with the square of this number.
constexpr int kMeshSubdivisions = 10;

QColor srgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

// Catmull-Rom through the four values around a segment, so the colours run smoothly across patches.
double smoothInterpolate(double previous, double from, double to, double next, double t)
{
    // The result is exactly "from" at t = 0 and "to" at t = 1, so neighbouring patches meet
    // without a gap. In between it can overshoot: the values 0, 1, 1, 0 give 1.125 at t = 0.5.
    const double t2 = t * t;
    const double t3 = t2 * t;
    return 0.5 * (2 * from + (to - previous) * t + (2 * previous - 5 * from + 4 * to - next) * t2
                  + (3 * from - previous - 3 * to + next) * t3);
}

// One sampled point of the mesh, in image pixels. The colour is weighted by its alpha, so that in
// an average a nearly transparent corner adds little of its own hue.
struct Sample
{
    QPointF point;
    std::array<double, 4> color; // premultiplied red, green, blue, alpha
};

} // namespace

MeshColors meshGradientColors(theme::ColorScheme scheme)
{
    // Only this base colour depends on the scheme; the twelve points around the edge have the same
    // colours in both.
    const QColor base = scheme == theme::ColorScheme::Dark ? QColor::fromRgbF(0.05f, 0.04f, 0.08f, 0.05f)
                                                           : QColor::fromRgbF(1, 1, 1, 0.05f);
    return {srgb(0.45, 0.10, 0.65), srgb(0.20, 0.15, 0.70), srgb(0.10, 0.35, 0.70), srgb(0.10, 0.50, 0.55),
            srgb(0.55, 0.15, 0.50), base,                   base,                   srgb(0.10, 0.55, 0.50),
            srgb(0.65, 0.25, 0.10), base,                   base,                   srgb(0.15, 0.40, 0.60),
            srgb(0.70, 0.35, 0.08), srgb(0.55, 0.20, 0.30), srgb(0.35, 0.10, 0.55), srgb(0.15, 0.20, 0.55)};
}

MeshPoints meshGradientPoints(float gradientTime, bool reduceMotion)
{
    if (reduceMotion) {
        MeshPoints grid;
        const float steps[] = {0.0f, 0.33f, 0.66f, 1.0f};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                grid[size_t(row * 4 + column)] = QPointF(steps[column], steps[row]);
        return grid;
    }
    // With the factors below, from 0.15 to 0.34, a point swings at 0.45 to 1.02 radians per
    // second, so one cycle takes roughly 6 to 14 seconds.
    const float u = 3.0f * gradientTime;
    const auto s = [u](float factor) { return std::sin(factor * u); };
    const auto c = [u](float factor) { return std::cos(factor * u); };
    const auto p = [](float x, float y) { return QPointF(x, y); };
    // The corners stay fixed. The other edge points move up to 0.18 along their edge and up to
    // 0.072 across it, and the inner ones up to 0.1 each way. At time 0 the second point is at
    // (0.33, 0.072).
    return {
        p(0, 0),
        p(0.33f + 0.18f * s(0.23f), 0.072f * c(0.19f)),
        p(0.66f + 0.18f * c(0.17f), 0.072f * s(0.29f)),
        p(1, 0),
        p(0.072f * s(0.21f), 0.33f + 0.18f * c(0.18f)),
        p(0.33f + 0.1f * s(0.31f), 0.33f + 0.1f * c(0.22f)),
        p(0.66f + 0.1f * c(0.26f), 0.33f + 0.1f * s(0.34f)),
        p(1 - 0.072f * c(0.24f), 0.33f + 0.18f * s(0.15f)),
        p(0.072f * c(0.19f), 0.66f + 0.18f * s(0.27f)),
        p(0.33f + 0.1f * c(0.28f), 0.66f + 0.1f * s(0.2f)),
        p(0.66f + 0.1f * s(0.33f), 0.66f + 0.1f * c(0.16f)),
        p(1 - 0.072f * s(0.22f), 0.66f + 0.18f * c(0.3f)),
        p(0, 1),
        p(0.33f + 0.18f * c(0.25f), 1 - 0.072f * s(0.21f)),
        p(0.66f + 0.18f * s(0.18f), 1 - 0.072f * c(0.27f)),
        p(1, 1),
    };
}

QImage renderMeshGradient(const QSize &size, const MeshPoints &points, const MeshColors &colors)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty size gives a null image, which must not reach the painter below.
    if (size.isEmpty())
        return image;

    // The grid of control values, with mirrored values beyond its edges for the smoothing.
    const auto at = [&](int row, int column, int channel) {
        // Beyond the grid the nearest edge value is repeated: row -1 reads row 0 and row 4 reads
        // row 3. The spline can so ask for a neighbour on both sides of any patch.
        row = std::clamp(row, 0, 3);
        column = std::clamp(column, 0, 3);
        const size_t index = size_t(row * 4 + column);
        const QColor &color = colors[index];
        // Channels 0 and 1 are the position, 2 to 4 the colour times its alpha, and the rest the
        // alpha itself. The sampling loop relies on this order when it adds 2 to its colour
        // channel.
        switch (channel) {
        case 0:
            return points[index].x();
        case 1:
            return points[index].y();
        case 2:
            return double(color.redF() * color.alphaF());
        case 3:
            return double(color.greenF() * color.alphaF());
        case 4:
            return double(color.blueF() * color.alphaF());
        default:
            return double(color.alphaF());
        }
    };
    // A value inside patch (row, column) at local (s, t): smooth across columns, then across rows.
    const auto valueAt = [&](int row, int column, double s, double t, int channel) {
        double across[4];
        for (int r = 0; r < 4; ++r) {
            // Four rows take part, from the one above the patch to the second one below its top:
            // patch row 1 uses rows 0 to 3.
            const int gridRow = row - 1 + r;
            across[r] = smoothInterpolate(at(gridRow, column - 1, channel), at(gridRow, column, channel),
                                          at(gridRow, column + 1, channel), at(gridRow, column + 2, channel), s);
        }
        return smoothInterpolate(across[0], across[1], across[2], across[3], t);
    };

    const int samples = 3 * kMeshSubdivisions + 1;
    std::vector<Sample> grid(size_t(samples * samples));
    for (int y = 0; y < samples; ++y) {
        for (int x = 0; x < samples; ++x) {
            // The last sample, 30, would fall into a fourth patch that does not exist. It becomes
            // the end of patch 2 instead, with t = (30 - 20) / 10 = 1, while sample 10 starts
            // patch 1 with t = 0.
            const int row = std::min(y / kMeshSubdivisions, 2);
            const int column = std::min(x / kMeshSubdivisions, 2);
            const double t = double(y - row * kMeshSubdivisions) / kMeshSubdivisions;
            const double s = double(x - column * kMeshSubdivisions) / kMeshSubdivisions;
            Sample &sample = grid[size_t(y * samples + x)];
            sample.point = QPointF(valueAt(row, column, s, t, 0) * size.width(),
                                   valueAt(row, column, s, t, 1) * size.height());
            // The spline's overshoot is cut off here, as a colour channel outside 0 to 1 is not
            // valid. Positions are left as they come and may lie outside the image.
            for (int channel = 0; channel < 4; ++channel)
                sample.color[size_t(channel)] = std::clamp(valueAt(row, column, s, t, channel + 2), 0.0, 1.0);
        }
    }

    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    for (int y = 0; y + 1 < samples; ++y) {
        for (int x = 0; x + 1 < samples; ++x) {
            // The corners go round the quad; taken row by row they would make a polygon that
            // crosses itself.
            const Sample *corners[] = {&grid[size_t(y * samples + x)], &grid[size_t(y * samples + x + 1)],
                                       &grid[size_t((y + 1) * samples + x + 1)],
                                       &grid[size_t((y + 1) * samples + x)]};
            std::array<double, 4> mean{};
            QPolygonF quad;
            for (const Sample *corner : corners) {
                quad << corner->point;
                for (size_t channel = 0; channel < 4; ++channel)
                    mean[channel] += corner->color[channel] / 4;
            }
            const double alpha = mean[3];
            // QColor expects colours not multiplied by alpha, so the mean is divided by it: 0.025
            // at alpha 0.05 becomes 0.5. A fully transparent quad gives 0 instead of a division by
            // zero.
            const auto straight = [alpha](double value) { return alpha > 0 ? std::clamp(value / alpha, 0.0, 1.0) : 0.0; };
            painter.setBrush(QColor::fromRgbF(float(straight(mean[0])), float(straight(mean[1])),
                                              float(straight(mean[2])), float(alpha)));
            painter.drawPolygon(quad);
        }
    }
    painter.end();
    return image;
}

QImage blurredImage(const QImage &source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || image.isNull())
        return image;
    // A pass needs a separate target, since writing in place would feed already blurred pixels
    // into the next sums.
    QImage buffer(image.size(), QImage::Format_ARGB32_Premultiplied);
    // One horizontal and one vertical pass, twice, come close to a Gaussian.
    const auto pass = [radius](const QImage &from, QImage &to, bool horizontal) {
        const int length = horizontal ? from.width() : from.height();
        const int lines = horizontal ? from.height() : from.width();
        for (int line = 0; line < lines; ++line) {
            for (int i = 0; i < length; ++i) {
                int sum[4] = {0, 0, 0, 0};
                int count = 0;
                // The window shrinks at the ends and the divisor with it, so the borders do not
                // darken: with radius 2, pixel 0 averages 3 pixels and an inner one 5. Every pixel
                // sums its whole window, so the time grows with the radius.
                for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k) {
                    const QRgb pixel = horizontal ? reinterpret_cast<const QRgb *>(from.constScanLine(line))[k]
                                                  : reinterpret_cast<const QRgb *>(from.constScanLine(k))[line];
                    sum[0] += qRed(pixel);
                    sum[1] += qGreen(pixel);
                    sum[2] += qBlue(pixel);
                    sum[3] += qAlpha(pixel);
                    ++count;
                }
                // No premultiplied colour sum exceeds the alpha sum, so the averaged pixel is
                // still a valid premultiplied one. The division rounds down.
                const QRgb result = qRgba(sum[0] / count, sum[1] / count, sum[2] / count, sum[3] / count);
                if (horizontal)
                    reinterpret_cast<QRgb *>(to.scanLine(line))[i] = result;
                else
                    reinterpret_cast<QRgb *>(to.scanLine(i))[line] = result;
            }
        }
    };
    // Each round goes into the buffer and back, so the result ends in image. Two rounds carry a
    // pixel's colour up to twice the radius away.
    for (int round = 0; round < 2; ++round) {
        pass(image, buffer, true);
        pass(buffer, image, false);
    }
    return image;
}

} // namespace tolvu::account::ui
