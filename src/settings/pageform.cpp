#include "pageform.h"

#include <core/platformcolors.h>
#include <theme/ui/viewstyle.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvu::settings {

namespace {

core::ColorScheme pageScheme(const QWidget *widget)
{
    return theme::ui::schemeOf(widget->palette());
}

} // namespace

PageForm::PageForm(QWidget *page) : m_page(page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_content->setBackgroundRole(QPalette::AlternateBase);
    m_form = new QVBoxLayout(m_content);
    m_form->setContentsMargins(20, 20, 20, 20);
    m_form->setSpacing(6);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);
}

QFrame *PageForm::addSection(const QString &header)
{
    if (!header.isEmpty()) {
        QLabel *title = theme::ui::styledLabel(header, theme::ui::TextStyle::Footnote,
                                               pageSecondaryColor(m_page), m_content, QFont::DemiBold);
        title->setContentsMargins(12, 0, 0, 0);
        m_form->addWidget(title);
    }
    auto *panel = new QFrame(m_content);
    panel->setObjectName(QStringLiteral("pageFormSection"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#pageFormSection { background: palette(base); border-radius: 8px; }"));
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(0);
    m_form->addWidget(panel);
    m_form->addSpacing(14);
    return panel;
}

QHBoxLayout *PageForm::addRow(QFrame *section, const QString &text)
{
    auto *rows = qobject_cast<QVBoxLayout *>(section->layout());
    if (rows->count() > 0)
        rows->addWidget(pageSeparator(section));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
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
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(theme::ui::cssRgba(core::PlatformColors::color(core::SystemColor::Separator,
                                                                                pageScheme(parent)))));
    return line;
}

void PageForm::finish()
{
    m_form->addStretch(1);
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
    return core::PlatformColors::color(core::SystemColor::Red, pageScheme(widget));
}

QColor pageGreenColor(const QWidget *widget)
{
    return core::PlatformColors::color(core::SystemColor::Green, pageScheme(widget));
}

} // namespace tolvu::settings
