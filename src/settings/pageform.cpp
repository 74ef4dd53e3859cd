/*
 * Wraps a settings form so that a page can be filled section by section and row by row. A caller
 * makes one for its page, adds sections, adds rows to the panels it gets back, and calls finish
 * last. The colour helpers read the palette of the widget they are given.
 */
#include "pageform.h"

#include "settingsform.h"

#include <core/platformcolors.h>
#include <theme/ui/viewstyle.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvu::settings {

namespace {

core::ColorScheme pageScheme(const QWidget *widget)
{
    return theme::ui::schemeOf(widget->palette());
}

} // namespace

// The page owns the form and the layout, so this object can be a short-lived local.
PageForm::PageForm(QWidget *page) : m_form(new SettingsForm(page))
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_form);
}

QFrame *PageForm::addSection(const QString &header)
{
    QFrame *panel = m_form->addSection(header);
    // Rows bring their own spacing and the hairlines between them.
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(0);
    return panel;
}

QHBoxLayout *PageForm::addRow(QFrame *section, const QString &text)
{
    // The section must come from addSection: its layout is used as a vertical box without a check.
    auto *rows = qobject_cast<QVBoxLayout *>(section->layout());
    // The line goes before a row, not after it, so three rows get two lines and none trails.
    if (rows->count() > 0)
        rows->addWidget(pageSeparator(section));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    // Without a text there is no stretch either, so the caller's widgets can take the full width.
    if (!text.isEmpty()) {
        QLabel *label = theme::ui::styledLabel(text, theme::ui::TextStyle::Body, {}, section);
        row->addWidget(label);
        row->addStretch(1);
    }
    rows->addLayout(row);
    return row;
}

QFrame *pageSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The colour is worked out once, from the parent's palette at this moment.
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(theme::ui::cssRgba(core::PlatformColors::color(core::SystemColor::Separator,
                                                                                pageScheme(parent)))));
    return line;
}

void PageForm::finish()
{
    m_form->finish();
}

QColor pageSecondaryColor(const QWidget *widget)
{
    return theme::ui::secondaryColor(widget->palette());
}

QColor pageTertiaryColor(const QWidget *widget)
{
    return theme::ui::tertiaryColor(widget->palette());
}

QColor pageRedColor(const QWidget *widget)
{
    return theme::ui::destructiveText(widget->palette());
}

QColor pageGreenColor(const QWidget *widget)
{
    return core::PlatformColors::color(core::SystemColor::Green, pageScheme(widget));
}

} // namespace tolvu::settings
