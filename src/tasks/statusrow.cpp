/*
 * Builds one line for a status: move arrows, a colour dot, the label, a badge if the status counts
 * as completed, and buttons to edit and delete. The constructor reads the status and the palette
 * and derives the colours from them. Clicks are only passed on as the row's signals; acting on
 * them is left to whoever is connected.
 */
#include "statusrow.h"

#include <core/platformcolors.h>
#include <model/statusdefinition.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::tasks {

namespace {

// Opacity of an arrow that cannot be used, a quarter of the normal one.
constexpr double kStatusArrowDimmed = 0.25;

QColor statusRowSystemColor(core::SystemColor color, const QPalette &palette)
{
    return core::PlatformColors::color(color, theme::ui::schemeOf(palette));
}

// An unknown colour name shows in the secondary colour of the current palette, so it stays visible
// in dark mode.
QColor statusRowDotColor(const model::StatusDefinition *status, const QPalette &palette)
{
    // Names are compared exactly, and the first match wins.
    for (const model::StatusDefinition::ColorOption &option : model::StatusDefinition::availableColors()) {
        if (option.name == status->color())
            return option.color;
    }
    return theme::ui::secondaryColor(palette);
}

QPixmap statusDot(const QColor &color, qreal ratio)
{
    // The dot is 10 x 10 logical pixels: at ratio 2 the pixmap has 20 x 20 device pixels. Since
    // the ratio is set before the painter is opened, the ellipse is drawn in logical coordinates.
    QPixmap dot(QSize(10, 10) * ratio);
    dot.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so the corners around the circle must be cleared first.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 10, 10));
    return dot;
}

} // namespace

// The status must not be null, as its label and colour are read here. In a list with a single
// status both flags are true and both arrows are disabled.
StatusRow::StatusRow(model::StatusDefinition *status, bool isFirst, bool isLast, QWidget *parent)
    : QWidget(parent), m_status(status), m_isFirst(isFirst), m_isLast(isLast)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);

    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->setContentsMargins(0, 0, 0, 0);
    m_up = arrowButton(QStringLiteral("chevron.up"), isFirst);
    m_down = arrowButton(QStringLiteral("chevron.down"), isLast);
    connect(m_up, &QToolButton::clicked, this, &StatusRow::moveUpRequested);
    connect(m_down, &QToolButton::clicked, this, &StatusRow::moveDownRequested);
    arrows->addWidget(m_up, 0, Qt::AlignHCenter);
    arrows->addWidget(m_down, 0, Qt::AlignHCenter);
    row->addLayout(arrows);

    auto *dot = new QLabel(this);
    dot->setFixedSize(10, 10);
    // Rendered at the row's pixel ratio at this moment, so that the dot is sharp on a scaled
    // screen.
    dot->setPixmap(statusDot(statusRowDotColor(status, palette()), devicePixelRatioF()));
    row->addWidget(dot, 0, Qt::AlignVCenter);

    m_label = theme::ui::styledLabel(status->label(), theme::ui::TextStyle::Body, {}, this);
    // Keeps a label that contains markup, such as "<b>", from being interpreted: it shows as
    // typed.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label, 0, Qt::AlignVCenter);

    if (status->isCompleted()) {
        QColor green = statusRowSystemColor(core::SystemColor::Green, palette());
        QColor fill = green;
        // At 12 percent the fill is mostly background, so the contrast is judged against the fill
        // laid over the base colour, not against the fill itself.
        fill.setAlphaF(0.12f);
        // The green tint stays; the word takes a shade of green that reads on it.
        green = theme::ui::readableText(green, theme::ThemePalette::over(fill, palette().color(QPalette::Base)),
                                        theme::ui::textStyleFont(theme::ui::TextStyle::Caption2, QFont::Medium));
        m_badge = theme::ui::styledLabel(tr("Completed"), theme::ui::TextStyle::Caption2, green, this,
                                         QFont::Medium);
        // Must match the selector in the style sheet below, or the badge loses its colours and
        // padding.
        m_badge->setObjectName(QStringLiteral("completedBadge"));
        // The 4 stands for the 2px padding above and below. The hint is taken before the style
        // sheet adds that padding, so it counts once: a hint of 14 gives 18 and a radius of 9,
        // which rounds the ends fully.
        const int height = m_badge->sizeHint().height() + 4;
        m_badge->setStyleSheet(QStringLiteral("QLabel#completedBadge { color: %1; background: %2; padding: 2px 6px;"
                                              " border-radius: %3px; }")
                                   .arg(theme::ui::cssRgba(green), theme::ui::cssRgba(fill))
                                   .arg(height / 2));
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, which pushes the edit and delete buttons to the far edge.
    row->addStretch(1);

    m_edit = plainButton(QStringLiteral("pencil"), theme::ui::secondaryColor(palette()), tr("Edit status"));
    QColor red = statusRowSystemColor(core::SystemColor::Red, palette());
    red.setAlphaF(0.7f);
    // The softened red may be too faint on the base colour, so it is passed through the contrast
    // helper with the limit for controls.
    red = theme::readableOn(red, palette().color(QPalette::Base), theme::kControlContrast);
    m_delete = plainButton(QStringLiteral("trash"), red, tr("Delete status"));
    connect(m_edit, &QToolButton::clicked, this, &StatusRow::editRequested);
    connect(m_delete, &QToolButton::clicked, this, &StatusRow::deleteRequested);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
}

// Reads back what arrowButton() set: 0.25 for a disabled arrow, 1 for one without an effect.
double StatusRow::arrowOpacity(const QToolButton *arrow)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(arrow->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QToolButton *StatusRow::arrowButton(const QString &symbol, bool disabled)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    // Clicking an arrow leaves the keyboard focus where it is, and Tab skips the arrows.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 12);
    button->setIconSize(QSize(9, 9));
    button->setIcon(theme::ui::iconForSymbol(symbol, theme::ui::secondaryColor(palette())));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    button->setEnabled(!disabled);
    if (disabled) {
        auto *dimmed = new QGraphicsOpacityEffect(button);
        dimmed->setOpacity(kStatusArrowDimmed);
        // The button takes ownership of the effect. Enabled arrows get none, which arrowOpacity()
        // relies on.
        button->setGraphicsEffect(dimmed);
    }
    return button;
}

// The button shows only an icon, so the help text also serves as its name for screen readers.
QToolButton *StatusRow::plainButton(const QString &symbol, const QColor &tint, const QString &help)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIconSize(QSize(12, 12));
    button->setIcon(theme::ui::iconForSymbol(symbol, tint));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    return button;
}

} // namespace tolvu::tasks
