// The settings form filling a page, with rows of a text on the left and controls on the right
// separated by hairlines.
#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QHBoxLayout;
class QWidget;

namespace tolvu::settings {

class SettingsForm;

class PageForm final
{
public:
    // Fills the page with a scroll area holding the form.
    explicit PageForm(QWidget *page);

    // A section under an optional header; rows go into its panel.
    QFrame *addSection(const QString &header = {});
    // A row in a section: the text on the left (none without one), a flexible space, then the
    // controls the caller adds to the returned layout.
    QHBoxLayout *addRow(QFrame *section, const QString &text = {});
    // Ends the form with a flexible space.
    void finish();

private:
    SettingsForm *m_form = nullptr;
};

// The hairline between two rows of a section.
QFrame *pageSeparator(QWidget *parent);

// Colours of the page's texts for a widget's palette.
QColor pageSecondaryColor(const QWidget *widget);
QColor pageTertiaryColor(const QWidget *widget);
QColor pageRedColor(const QWidget *widget);
QColor pageGreenColor(const QWidget *widget);

} // namespace tolvu::settings
