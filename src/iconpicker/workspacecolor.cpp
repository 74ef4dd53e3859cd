/*
 * Turns a stored colour name into a dynamic colour and resolves it for a palette. Named system
 * colours are looked up without regard to case, and other text goes to the hex reader. The light
 * or dark scheme is derived from the palette itself.
 */
#include "workspacecolor.h"

#include <utility>

namespace tolvu::iconpicker {

using namespace Qt::StringLiterals;
using theme::SystemColor;

theme::DynamicColor colorForName(const QString &name)
{
    static const std::pair<QString, SystemColor> systemNames[] = {
        {u"systemblue"_s, SystemColor::Blue},     {u"systemred"_s, SystemColor::Red},
        {u"systemgreen"_s, SystemColor::Green},   {u"systemorange"_s, SystemColor::Orange},
        {u"systempurple"_s, SystemColor::Purple}, {u"systemyellow"_s, SystemColor::Yellow},
        {u"systempink"_s, SystemColor::Pink},     {u"systemteal"_s, SystemColor::Teal},
        {u"systemindigo"_s, SystemColor::Indigo},
    };
    const QString lower = name.toLower();
    for (const auto &[systemName, color] : systemNames) {
        if (lower == systemName)
            return theme::DynamicColor::system(color);
    }
    // Reached by an empty name too; the text is passed on as given, not lower-cased.
    return theme::DynamicColor::fixed(theme::Color::fromHexLenient(name));
}

theme::ColorScheme colorSchemeOf(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128 ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
}

QColor resolvedColorForName(const QString &name, const QPalette &palette)
{
    return colorForName(name).resolve(colorSchemeOf(palette), palette.color(QPalette::Highlight));
}

} // namespace tolvu::iconpicker
