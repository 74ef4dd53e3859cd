// The grouped form the settings pages are laid out in: sections of rows on rounded panels, with
// optional header and footer texts, in a scroll area of the page's own.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace tolvu::settings {

class SettingsForm final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsForm)

public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A panel whose layout is a QVBoxLayout; an empty header or footer is left out.
    QFrame *addSection(const QString &header, const QString &footer = {});
    // A panel under a header row of the caller's own.
    QFrame *addSection(QWidget *header, const QString &footer = {});
    // Ends the form: the sections keep to the top.
    void finish();

    static QVBoxLayout *panelLayout(QFrame *panel);

private:
    QFrame *addPanel(const QString &footer);

    QWidget *m_content = nullptr;
    QVBoxLayout *m_form = nullptr;
};

// A row of a panel: the label text, flexible space, then the control.
QWidget *settingsFormRow(const QString &label, QWidget *control, QWidget *parent);
// A footnote-sized text in the secondary colour.
QLabel *settingsSecondaryText(const QString &text, QWidget *parent);

} // namespace tolvu::settings
