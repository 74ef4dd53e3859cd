#include "emptydetailview.h"

#include <theme/ui/viewstyle.h>

#include <theme/thememanager.h>

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvu::app {

using namespace theme::ui;

EmptyDetailView::EmptyDetailView(theme::ThemeManager *themeManager, QWidget *parent)
    : QWidget(parent), m_themeManager(themeManager)
{
    setObjectName(QStringLiteral("emptyDetail"));
    setAutoFillBackground(true);
    const QPalette pal = palette();
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);
    QColor iconColor = pal.color(QPalette::Text);
    iconColor.setAlphaF(0.18f);
    layout->addWidget(symbolLabel(QStringLiteral("doc.text"), 64, iconColor, this), 0, Qt::AlignHCenter);
    layout->addWidget(styledLabel(titleText(), TextStyle::Title2, secondaryColor(pal), this), 0, Qt::AlignHCenter);
    auto *message = styledLabel(messageText(), TextStyle::Body, tertiaryColor(pal), this);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    // At most 300 wide, centred; narrower it wraps to the width there is. Unaligned, so that the
    // column gives it the height its lines take at that width.
    message->setMaximumWidth(300);
    layout->addWidget(message);
    layout->addStretch(1);
    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &EmptyDetailView::applyColors);
    applyColors();
}

void EmptyDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyColors();
}

void EmptyDetailView::applyColors()
{
    if (!m_themeManager)
        return;
    m_applying = true;
    QPalette pal = palette();
    // The scheme comes from what the view inherits: its own window colour is the one set here.
    pal.setColor(QPalette::Window, resolvedColor(m_themeManager->tokens().colors.editorBackground,
                                                 theme::ui::inheritedPalette(this)));
    setPalette(pal);
    m_applying = false;
}

} // namespace tolvu::app
