/*
 * Drives the palette's reveal and collapse as timed steps over two values, the shown flag and the
 * colour count. toggle() and update() choose between reveal() and collapse(), which queue their
 * steps through after(). Each step ends in set(), which emits changed() only when one of the two
 * values really changes.
 */
#include "highlightpalette.h"

#include <core/scheduler.h>
#include <theme/color.h>

namespace tolvu::editor {

HighlightPalette::HighlightPalette(QObject *parent) : QObject(parent) {}

const QList<HighlightColor> &HighlightPalette::colors()
{
    using S = core::SystemColor;
    static const QList<HighlightColor> list{
        {QStringLiteral("Yellow"), QStringLiteral("#fef08a"), S::Yellow},
        {QStringLiteral("Green"), QStringLiteral("#86efac"), S::Green},
        {QStringLiteral("Blue"), QStringLiteral("#93c5fd"), S::Blue},
        {QStringLiteral("Pink"), QStringLiteral("#f9a8d4"), S::Pink},
        {QStringLiteral("Orange"), QStringLiteral("#fdba74"), S::Orange},
        {QStringLiteral("Purple"), QStringLiteral("#c4b5fd"), S::Purple},
    };
    return list;
}

QColor HighlightPalette::color(const HighlightColor &entry, core::ColorScheme scheme)
{
    if (const std::optional<QColor> parsed = theme::Color::fromHex(entry.hex))
        return *parsed;
    return core::PlatformColors::color(entry.fallback, scheme);
}

int HighlightPalette::width(int visibleColorCount)
{
    // Clamped, so a negative count gives the bare padding: −1 and 0 both give 16, and 3 gives 60 +
    // 8 + 16 = 84.
    const int n = std::max(visibleColorCount, 0);
    return swatchSize * n + swatchSpacing * std::max(n - 1, 0) + 2 * horizontalPadding;
}

void HighlightPalette::toggle()
{
    if (m_showColorPicker)
        collapse();
    else
        reveal();
}

void HighlightPalette::update(bool wanted)
{
    if (wanted && !m_showColorPicker)
        reveal();
    else if (!wanted && m_showColorPicker)
        collapse();
}

void HighlightPalette::reveal()
{
    if (m_showColorPicker)
        return;
    if (motionReduced()) {
        set(true, colorCount);
        return;
    }
    set(true, 0);
    for (int k = 0; k < colorCount; ++k) {
        // Counts 1 to 6 are due at 0, 40, … 200 ms. A step that finds the palette hidden does
        // nothing, so a late one cannot bring it back.
        after(40 * k, [this, k] {
            if (m_showColorPicker)
                set(true, k + 1);
        });
    }
}

void HighlightPalette::collapse()
{
    if (!m_showColorPicker)
        return;
    if (motionReduced()) {
        set(false, 0);
        return;
    }
    // Counts 5 down to 0 are due at 0 to 100 ms, and the palette is hidden at 270 ms. Passing the
    // current flag on keeps a late step from showing it again.
    for (int k = 0; k < colorCount; ++k)
        after(20 * k, [this, k] { set(m_showColorPicker, colorCount - 1 - k); });
    after(120 + 150, [this] { set(false, 0); });
}

void HighlightPalette::set(bool show, int count)
{
    if (show == m_showColorPicker && count == m_visibleColorCount)
        return;
    m_showColorPicker = show;
    m_visibleColorCount = count;
    emit changed();
}

void HighlightPalette::after(qint64 ms, std::function<void()> step)
{
    core::Scheduler::current()->schedule(ms, false, this, std::move(step));
}

} // namespace tolvu::editor
