#include "saveerrorbanner.h"

#include <theme/ui/viewstyle.h>

#include <model/modelcontext.h>
#include <theme/designtokens.h>
#include <theme/ui/symbolicon.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tolvu::app {

using namespace theme::ui;

namespace {

constexpr int kIconSize = 16;

} // namespace

SaveErrorBanner::SaveErrorBanner(model::ModelContext *context, QWidget *parent)
    : QFrame(parent), m_context(context)
{
    setObjectName(QStringLiteral("saveErrorBanner"));
    setAccessibleName(QStringLiteral("Save error"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("saveErrorText"));
    m_text->setTextFormat(Qt::PlainText);
    // One line that never widens the window; the whole text is in the tool tip.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(textStyleFont(TextStyle::Callout));
    layout->addWidget(m_text, 1);
    applyColors();

    if (m_context)
        connect(m_context, &model::ModelContext::saveErrorChanged, this, &SaveErrorBanner::follow);
    follow();
}

SaveErrorBanner::~SaveErrorBanner() = default;

QString SaveErrorBanner::text() const { return m_text->text(); }

void SaveErrorBanner::follow()
{
    const std::optional<QString> error = m_context ? m_context->saveError() : std::nullopt;
    m_text->setText(error ? QStringLiteral("Changes can't be saved: ") + *error : QString());
    m_text->setToolTip(m_text->text());
    setVisible(error.has_value());
}

void SaveErrorBanner::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SaveErrorBanner::applyColors()
{
    // The style sheet below sets this frame's own background: the appearance is read off the window.
    const QPalette &windowPalette = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor error = resolvedColor(theme::ColorTokens::standard().error, windowPalette);
    QColor fill = error;
    fill.setAlphaF(0.14);
    const QString sheet = QStringLiteral("#saveErrorBanner { background: %1; border-bottom: 1px solid %2; }")
                              .arg(cssRgba(fill), cssRgba(error));
    // Applying a style sheet can itself change the palette; only a new colour is applied.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    QSize(kIconSize, kIconSize), error, devicePixelRatioF()));
}

} // namespace tolvu::app
