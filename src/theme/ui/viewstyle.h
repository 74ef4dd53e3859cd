// Small drawing helpers the views share: the platform's text styles as fonts, scaled fonts, the label
// hierarchy colours and tinted symbol labels.
#pragma once

#include <theme/color.h>

#include <QColor>
#include <QLabel>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace tolvu::theme::ui {

enum class TextStyle { LargeTitle, Title, Title2, Title3, Headline, Body, Callout, Subheadline, Footnote, Caption, Caption2 };

// The desktop sizes of the text styles; a weight of -1 keeps the style's own.
QFont textStyleFont(TextStyle style, int weight = -1);
// A font at a factor of another's point size, in a weight.
QFont scaledFont(const QFont &base, double factor, QFont::Weight weight = QFont::Normal);

theme::ColorScheme schemeOf(const QPalette &palette);
// The palette a widget inherits: its parent's, or the application's for a window. A view that sets
// its own background colour reads the scheme from this one, never from the colour it set itself.
QPalette inheritedPalette(const QWidget *widget);
// A dynamic colour for a palette; the palette's highlight stands for the accent.
QColor resolvedColor(const theme::DynamicColor &color, const QPalette &palette);
QColor secondaryColor(const QPalette &palette);
// The placeholder-text colour the sidebar and the trash draw their secondary text in.
QColor secondaryText(const QPalette &palette);
QColor tertiaryColor(const QPalette &palette);
QColor quaternaryColor(const QPalette &palette);
// The faint fill behind chips and placeholders.
QColor quaternaryFill(const QPalette &palette);
// A colour of its own (the accent, a status's, a category's) as text or a symbol on the palette's
// window or base: the colour where it reads on both, else the nearest shade of it that does.
QColor readableInk(const QColor &color, const QPalette &palette);
// The red of a destructive action's text, readable on a button, the window and the base.
QColor destructiveText(const QPalette &palette);

// A label showing a symbol at a square logical size.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent = nullptr);
// A label with text in a style and colour (no colour keeps the palette's text colour).
QLabel *styledLabel(const QString &text, TextStyle style, const QColor &color = {}, QWidget *parent = nullptr,
                    int weight = -1);
// Gives a label made elsewhere the font and colour styledLabel would. A secondary, tertiary or
// quaternary label colour is kept as that colour of the scheme the label is shown in.
void applyTextStyle(QLabel *label, TextStyle style, const QColor &color = {}, int weight = -1);
// A word-wrapped label of at most a number of lines; the last shown line ends in an ellipsis.
class LineLimitedLabel final : public QLabel
{
public:
    LineLimitedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);
    QString fullText() const { return m_text; }
    void setFullText(const QString &text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The lines the text takes at a width, cut to the limit.
    QStringList linesFor(int width) const;

    QString m_text;
    int m_maxLines = 1;
};

// A one-line label that gives way: narrower than its text it draws the text cut with an ellipsis,
// down to the ellipsis alone. text() stays whole.
class ElidedLabel final : public QLabel
{
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "rgba(...)" for style sheets.
QString cssRgba(const QColor &color);

// A style sheet for a slim scroll bar: the thumb in `thumb` (a label colour) on a clear track, so
// that it stands out from whatever the view is drawn on, with no arrow buttons.
QString scrollBarStyleSheet(Qt::Orientation orientation, const QColor &thumb, const QColor &pressed);

} // namespace tolvu::theme::ui
