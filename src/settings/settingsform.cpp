/*
 * Builds a scrolling column of panels. The constructor sets up one content widget with a vertical
 * layout, and every addSection call appends its optional header, a panel, its optional footer and
 * a gap to that layout. The caller fills the returned panel through panelLayout. Sections stand in
 * the order of the calls, so finish has to come after the last one, where its stretch takes up the
 * space left below.
 */
#include "settingsform.h"

#include <theme/ui/viewstyle.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvu::settings {

SettingsForm::SettingsForm(QWidget *parent) : QScrollArea(parent)
{
    // The content follows the viewport's width, which lets long footers wrap and makes a
    // horizontal scroll bar unnecessary.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_content->setBackgroundRole(QPalette::AlternateBase);
    m_form = new QVBoxLayout(m_content);
    m_form->setContentsMargins(20, 20, 20, 20);
    m_form->setSpacing(6);
    // The scroll area owns the content from here on. The layout is already installed, as
    // QScrollArea expects when it is given a widget.
    setWidget(m_content);
}

QFrame *SettingsForm::addSection(const QString &header, const QString &footer)
{
    if (!header.isEmpty()) {
        QLabel *title = theme::ui::styledLabel(header, theme::ui::TextStyle::Footnote,
                                               theme::ui::secondaryColor(palette()), m_content, QFont::DemiBold);
        title->setContentsMargins(12, 0, 0, 0);
        m_form->addWidget(title);
    }
    return addPanel(footer);
}

QFrame *SettingsForm::addSection(QWidget *header, const QString &footer)
{
    header->setParent(m_content);
    header->setContentsMargins(12, 0, 12, 0);
    m_form->addWidget(header);
    return addPanel(footer);
}

QFrame *SettingsForm::addPanel(const QString &footer)
{
    auto *panel = new QFrame(m_content);
    panel->setObjectName(QStringLiteral("settingsFormPanel"));
    // The object name in the selector keeps the background and rounded corners on the panel
    // itself; a bare rule would also reach the controls inside it.
    panel->setStyleSheet(QStringLiteral("QFrame#settingsFormPanel { background: palette(base); border-radius: 8px; }"));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->setSpacing(8);
    m_form->addWidget(panel);
    if (!footer.isEmpty()) {
        QLabel *note = settingsSecondaryText(footer, m_content);
        note->setWordWrap(true);
        note->setContentsMargins(12, 0, 12, 0);
        m_form->addWidget(note);
    }
    m_form->addSpacing(14);
    return panel;
}

void SettingsForm::finish()
{
    m_form->addStretch(1);
}

QVBoxLayout *SettingsForm::panelLayout(QFrame *panel)
{
    // Null for a frame whose layout is of another kind or missing; panels made by addPanel have
    // the right one.
    return qobject_cast<QVBoxLayout *>(panel->layout());
}

QWidget *settingsFormRow(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch(1);
    // The control may arrive with another parent or none; the row owns it from here.
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

QLabel *settingsSecondaryText(const QString &text, QWidget *parent)
{
    QLabel *label = theme::ui::styledLabel(text, theme::ui::TextStyle::Footnote,
                                           theme::ui::secondaryColor(parent ? parent->palette() : QPalette()), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace tolvu::settings
