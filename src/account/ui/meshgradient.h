// The onboarding background: a 4 × 4 mesh of coloured points that drift slowly, rendered small.
#pragma once

#include <theme/color.h>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <array>

namespace tolvu::account::ui {

using MeshColors = std::array<QColor, 16>;
using MeshPoints = std::array<QPointF, 16>;

// Row by row from the top; the four inner points are the almost transparent base colour.
MeshColors meshGradientColors(theme::ColorScheme scheme);
// Unit coordinates, y downwards, at a clock time in seconds; fixed on the regular grid with reduced motion.
MeshPoints meshGradientPoints(float gradientTime, bool reduceMotion);
// The mesh drawn into an image of the size, premultiplied, smoothed between the points.
QImage renderMeshGradient(const QSize &size, const MeshPoints &points, const MeshColors &colors);
// A small box blur of a premultiplied image, radius in pixels.
QImage blurredImage(const QImage &image, int radius);

} // namespace tolvu::account::ui
