// The toolbar's highlight palette: six colours revealed one by one and folded away again.
#pragma once

#include <core/platformcolors.h>

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace tolvu::editor {

struct HighlightColor
{
    QString name;
    QString hex;                // as written in the palette (lower case)
    core::SystemColor fallback; // used when the text cannot be read
};

// Palette phases through two values: hidden (false, 0), revealing (true, 0→6), shown (true, 6),
// collapsing (true, 6→0, then hidden). Steps run on the injectable scheduler and are never
// cancelled, so sequences started close together interleave and the last write wins. With motion
// reduced the palette is shown or hidden whole, at once.
class HighlightPalette final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HighlightPalette)

public:
    static constexpr int colorCount = 6;
    static constexpr int swatchSize = 20;
    static constexpr int swatchSpacing = 4;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 6;

    explicit HighlightPalette(QObject *parent = nullptr);

    // Asked at each reveal and collapse: whether the desktop wants fewer animations.
    void setReducesMotion(std::function<bool()> reducesMotion) { m_reducesMotion = std::move(reducesMotion); }

    // Yellow, Green, Blue, Pink, Orange, Purple.
    static const QList<HighlightColor> &colors();
    static QColor color(const HighlightColor &entry, core::ColorScheme scheme);
    // 20 × n + 4 × max(n − 1, 0) + 16 for n revealed colours.
    static int width(int visibleColorCount);

    bool showColorPicker() const { return m_showColorPicker; }
    int visibleColorCount() const { return m_visibleColorCount; }

    // Collapses when the palette is present (revealing and collapsing count as present), else reveals.
    void toggle();
    // Reveals for true while absent, collapses for false while present; otherwise nothing.
    void update(bool wanted);
    void reveal();
    void collapse();

signals:
    void changed();

private:
    void set(bool show, int count);
    void after(qint64 ms, std::function<void()> step);

    bool motionReduced() const { return m_reducesMotion && m_reducesMotion(); }

    std::function<bool()> m_reducesMotion;
    bool m_showColorPicker = false;
    int m_visibleColorCount = 0;
};

} // namespace tolvu::editor
