// The editor page's stylesheet, built from the theme settings for one colour scheme.
#pragma once

#include <theme/designtokens.h>

#include <QColor>
#include <QString>

namespace tolvu::theme {

struct EditorStylesheetInputs
{
    ColorTokens colors;
    TypographyTokens typography;
    QColor accent; // the accent in force, resolved for the scheme
    QString editorFontFamily;
    double editorFontSize = 16;
    double editorLineHeight = 1.4;
    double paragraphSpacingBefore = 0;
    double paragraphSpacingAfter = 0.3;
    double h1SpacingBefore = 1.5;
    double h1SpacingAfter = 0;
    double h2SpacingBefore = 1.2;
    double h2SpacingAfter = 0;
    double h3SpacingBefore = 1.0;
    double h3SpacingAfter = 0;
    // The scheme's editor colours.
    QColor background;
    QColor titleText;
    QColor headingText;
    QColor bodyText;
    double editorContentWidth = 720;
    double editorPadding = 32;
};

class EditorStylesheet final
{
public:
    // Same inputs, same text. Lines end with a line feed; the text ends with the last "}".
    static QString generate(const EditorStylesheetInputs &inputs, ColorScheme scheme);
    // A length truncated toward zero; NaN gives 0 and values beyond 64 bits are clamped.
    static qint64 whole(double value);
};

} // namespace tolvu::theme
