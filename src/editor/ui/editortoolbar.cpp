#include "editortoolbar.h"

#include <editor/highlightpalette.h>
#include <editor/pagefunctions.h>
#include <editor/toolbarconfiguration.h>

#include <core/commands.h>
#include <theme/color.h>
#include <theme/thememanager.h>
#include <theme/ui/colorswatch.h>
#include <theme/ui/symbolicon.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tolvu::editor::ui {

namespace {

const char *activeProperty = "tolvuActive";

// The tool buttons' look, set on the capsules and the overflow button rather than on the toolbar: a
// widget with a style sheet keeps the palette it had when the sheet was applied, and the toolbar
// and its overflow menu must follow the theme.
void styleToolButtons(QWidget *widget)
{
    widget->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; border-radius: 16px; padding: 0px; }"
        "QToolButton:hover { background: rgba(128, 128, 128, 38); }"
        "QToolButton:pressed { background: rgba(128, 128, 128, 70); }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
}

} // namespace

std::optional<QString> toolScript(EditorTool tool)
{
    using T = EditorTool;
    using F = PageFunctions;
    switch (tool) {
    case T::Title:
        return F::toggleHeading(1);
    case T::Heading:
        return F::toggleHeading(2);
    case T::Body:
        return F::toggleHeading(0);
    case T::Bold:
        return F::toggleBold();
    case T::Italic:
        return F::toggleItalic();
    case T::Underline:
        return F::toggleUnderline();
    case T::Strikethrough:
        return F::toggleStrike();
    case T::Code:
        return F::toggleCode();
    case T::Highlight:
        return F::toggleHighlight();
    case T::Subscript:
        return F::toggleSubscript();
    case T::Superscript:
        return F::toggleSuperscript();
    case T::AlignLeft:
        return F::setTextAlign(QStringLiteral("left"));
    case T::AlignCenter:
        return F::setTextAlign(QStringLiteral("center"));
    case T::AlignRight:
        return F::setTextAlign(QStringLiteral("right"));
    case T::AlignJustify:
        return F::setTextAlign(QStringLiteral("justify"));
    case T::BulletList:
        return F::toggleBulletList();
    case T::NumberedList:
        return F::toggleOrderedList();
    case T::TaskList:
        return F::toggleTaskList();
    case T::TaskCard:
        return F::insertTaskCard();
    case T::Quote:
        return F::toggleBlockquote();
    case T::CodeBlock:
        return F::toggleCodeBlock();
    case T::Divider:
        return F::setHorizontalRule();
    case T::Table:
        return F::insertTable();
    case T::PromptSnippet:
        return F::insertPromptSnippet();
    case T::Image:
    case T::Link:
    case T::TextColor:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isToolActive(EditorTool tool, const EditorState &state)
{
    using T = EditorTool;
    switch (tool) {
    case T::Title:
        return state.headingLevel == 1;
    case T::Heading:
        return state.headingLevel == 2;
    case T::Body:
        return state.headingLevel == 0;
    case T::Bold:
        return state.isBold;
    case T::Italic:
        return state.isItalic;
    case T::Underline:
        return state.isUnderline;
    case T::Strikethrough:
        return state.isStrike;
    case T::Code:
        return state.isCode;
    case T::Highlight:
        return state.isHighlight;
    case T::Subscript:
        return state.isSubscript;
    case T::Superscript:
        return state.isSuperscript;
    case T::AlignLeft:
        return state.textAlign == QStringLiteral("left");
    case T::AlignCenter:
        return state.textAlign == QStringLiteral("center");
    case T::AlignRight:
        return state.textAlign == QStringLiteral("right");
    case T::AlignJustify:
        return state.textAlign == QStringLiteral("justify");
    case T::BulletList:
        return state.isBulletList;
    case T::NumberedList:
        return state.isOrderedList;
    case T::TaskList:
        return state.isTaskList;
    case T::TaskCard:
        return state.isTaskCard;
    case T::Quote:
        return state.isBlockquote;
    case T::CodeBlock:
        return state.isCodeBlock;
    case T::Link:
        return state.isLink;
    case T::Divider:
    case T::Image:
    case T::Table:
    case T::PromptSnippet:
    case T::TextColor:
        return false;
    }
    return false;
}

std::optional<QString> highlightColorScript(const QColor &color)
{
    return PageFunctions::setHighlightColor(theme::Color::hexString(color));
}

bool isHighlightColorSelected(const QColor &color, const std::optional<QString> &highlightColor)
{
    const std::optional<QString> hex = theme::Color::hexString(color);
    if (!hex || !highlightColor)
        return !hex && !highlightColor;
    return hex->toLower() == highlightColor->toLower();
}

ToolbarOffsets toolbarOffsets(int groupCount, std::optional<int> highlightGroupIndex, int visibleColorCount)
{
    const bool paletteCounts = highlightGroupIndex && visibleColorCount > 0;
    ToolbarOffsets offsets;
    for (int i = 0; i < groupCount; ++i) {
        const int extra = paletteCounts && *highlightGroupIndex < i ? 1 : 0;
        offsets.groups.append((i + extra) * EditorToolbar::mergeOffset);
    }
    if (highlightGroupIndex)
        offsets.palette = (*highlightGroupIndex + 1) * EditorToolbar::mergeOffset;
    offsets.overflow = (groupCount + (paletteCounts ? 1 : 0)) * EditorToolbar::mergeOffset;
    return offsets;
}

EditorToolbar::EditorToolbar(ToolbarConfiguration *configuration, theme::ThemeManager *theme,
                             const EditorState &initialState, core::Commands *commands, QWidget *parent)
    : QWidget(parent),
      m_configuration(configuration),
      m_theme(theme),
      m_palette(new HighlightPalette(this)),
      m_state(initialState)
{
    setObjectName(QStringLiteral("editorToolbar"));
    setAttribute(Qt::WA_TranslucentBackground);

    if (m_configuration)
        connect(m_configuration, &ToolbarConfiguration::visibleItemsChanged, this, &EditorToolbar::rebuild);
    if (m_theme) {
        connect(m_theme, &theme::ThemeManager::useSystemAccentChanged, this, &EditorToolbar::refreshLook);
        connect(m_theme, &theme::ThemeManager::customAccentColorChanged, this, &EditorToolbar::refreshLook);
    }
    connect(m_palette, &HighlightPalette::changed, this, &EditorToolbar::paletteChanged);
    if (commands)
        connect(commands, &core::Commands::toggleHighlightColors, this, &EditorToolbar::toggleHighlightPalette);
    rebuild();
}

EditorToolbar::~EditorToolbar() = default;

void EditorToolbar::setScriptRunner(ScriptRunner runner, std::function<bool()> hasWebView)
{
    m_runner = std::move(runner);
    m_hasWebView = std::move(hasWebView);
}

bool EditorToolbar::hasWebView() const
{
    if (!m_runner)
        return false;
    return m_hasWebView ? m_hasWebView() : true;
}

void EditorToolbar::setEditorState(const EditorState &state)
{
    const bool highlightChanged = state.isHighlight != m_state.isHighlight;
    m_state = state;
    refreshLook();
    if (highlightChanged)
        updateHighlightPalette(state.isHighlight);
}

std::optional<int> EditorToolbar::highlightGroupIndex() const
{
    if (!m_configuration)
        return std::nullopt;
    const QList<QList<EditorTool>> groups = m_configuration->groupedTools();
    for (int i = 0; i < groups.size(); ++i) {
        if (groups.at(i).contains(EditorTool::Highlight))
            return i;
    }
    return std::nullopt;
}

ToolbarOffsets EditorToolbar::currentOffsets() const
{
    // A folded highlight group takes its palette along.
    std::optional<int> highlightIndex = highlightGroupIndex();
    if (highlightIndex && *highlightIndex >= m_shownGroupCount)
        highlightIndex = std::nullopt;
    return toolbarOffsets(m_shownGroupCount, highlightIndex, m_palette->visibleColorCount());
}

void EditorToolbar::perform(EditorTool tool)
{
    if (!hasWebView())
        return;
    switch (tool) {
    case EditorTool::Image:
        emit showImagePickerRequested();
        return;
    case EditorTool::Link:
        emit showLinkDialogRequested();
        return;
    case EditorTool::TextColor:
        emit showColorPickerRequested();
        return;
    default:
        break;
    }
    if (const std::optional<QString> script = toolScript(tool))
        runScript(*script);
    if (tool == EditorTool::Highlight)
        toggleHighlightPalette();
}

void EditorToolbar::toggleHighlightPalette()
{
    m_palette->toggle();
}

void EditorToolbar::updateHighlightPalette(bool wanted)
{
    m_palette->update(wanted);
}

void EditorToolbar::setHighlightColor(const QColor &color)
{
    const std::optional<QString> script = highlightColorScript(color);
    if (!script || !hasWebView())
        return;
    runScript(*script);
}

void EditorToolbar::runScript(const QString &script)
{
    if (m_runner)
        m_runner(script);
}

QSize EditorToolbar::sizeHint() const
{
    const bool hasHiddenTools = m_configuration && !m_configuration->hiddenTools().isEmpty();
    return {rowWidth(int(m_groupCapsules.size()), hasHiddenTools) + 2 * 16, buttonSize + 2 * 10};
}

QSize EditorToolbar::minimumSizeHint() const
{
    return {rowWidth(0, true) + 2 * 16, buttonSize + 2 * 10};
}

int EditorToolbar::rowWidth(int groupCount, bool withOverflow) const
{
    const std::optional<int> highlightIndex = highlightGroupIndex();
    const bool paletteShown = m_paletteCapsule && m_palette->showColorPicker();
    int width = 0;
    int count = 0;
    for (int i = 0; i < groupCount && i < m_groupCapsules.size(); ++i) {
        width += m_groupCapsules.at(i)->width();
        ++count;
        if (paletteShown && highlightIndex == i) {
            width += m_paletteCapsule->width();
            ++count;
        }
    }
    if (withOverflow) {
        width += buttonSize;
        ++count;
    }
    return width + glassSpacing * std::max(count - 1, 0);
}

int EditorToolbar::groupsThatFit() const
{
    const int available = width() - 2 * 16;
    const int groupCount = int(m_groupCapsules.size());
    const bool hasHiddenTools = m_configuration && !m_configuration->hiddenTools().isEmpty();
    for (int shown = groupCount; shown > 0; --shown) {
        if (rowWidth(shown, hasHiddenTools || shown < groupCount) <= available)
            return shown;
    }
    return 0;
}

void EditorToolbar::rebuild()
{
    qDeleteAll(m_groupCapsules);
    m_groupCapsules.clear();
    m_toolButtons.clear();
    delete m_paletteCapsule;
    m_paletteCapsule = nullptr;
    m_swatches.clear();
    delete m_overflowButton;
    m_overflowButton = nullptr;
    delete m_overflowMenu;
    m_overflowMenu = nullptr;
    if (!m_configuration)
        return;

    const QList<QList<EditorTool>> groups = m_configuration->groupedTools();
    for (const QList<EditorTool> &group : groups) {
        auto *capsule = new QWidget(this);
        capsule->setObjectName(QStringLiteral("toolGroup"));
        styleToolButtons(capsule);
        auto *row = new QHBoxLayout(capsule);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (EditorTool tool : group) {
            QToolButton *button = makeToolButton(tool, capsule);
            row->addWidget(button, 0, Qt::AlignVCenter);
            m_toolButtons.append({tool, button});
        }
        capsule->setFixedSize(row->sizeHint().width(), buttonSize);
        capsule->show();
        m_groupCapsules.append(capsule);
    }

    if (highlightGroupIndex()) {
        m_paletteCapsule = new QWidget(this);
        m_paletteCapsule->setObjectName(QStringLiteral("highlightPalette"));
        const QList<HighlightColor> &colors = HighlightPalette::colors();
        for (int i = 0; i < colors.size(); ++i) {
            // One palette colour: a filled circle, an accent ring when selected, a faint white rim.
            auto *swatch = new theme::ui::ColorSwatch(theme::ui::ColorSwatch::Ring::Accent,
                                                      HighlightPalette::swatchSize, m_paletteCapsule);
            swatch->setColor(HighlightPalette::color(colors.at(i), isDark() ? core::ColorScheme::Dark
                                                                            : core::ColorScheme::Light));
            swatch->setCursor(Qt::PointingHandCursor);
            swatch->setFocusPolicy(Qt::NoFocus);
            swatch->setObjectName(QStringLiteral("swatch-") + colors.at(i).name);
            swatch->setToolTip(colors.at(i).name);
            swatch->move(HighlightPalette::horizontalPadding +
                             i * (HighlightPalette::swatchSize + HighlightPalette::swatchSpacing),
                         HighlightPalette::verticalPadding);
            connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { setHighlightColor(swatch->color()); });
            m_swatches.append(swatch);
        }
    }

    m_shownGroupCount = int(m_groupCapsules.size());
    updateOverflow();

    for (auto &[tool, button] : m_toolButtons)
        button->setProperty(activeProperty, QVariant());
    refreshLook();
    paletteChanged();
}

QToolButton *EditorToolbar::makeToolButton(EditorTool tool, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("tool-") + rawValue(tool));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QString help = title(tool);
    if (const std::optional<QString> keys = shortcut(tool))
        help += QStringLiteral(" (") + *keys + u')';
    button->setToolTip(help);
    if (const std::optional<QString> label = textLabel(tool)) {
        button->setText(*label);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(iconSize, iconSize));
        button->setFixedSize(buttonSize, buttonSize);
    }
    connect(button, &QToolButton::clicked, this, [this, tool] { perform(tool); });
    return button;
}

void EditorToolbar::updateOverflow()
{
    const bool needed = m_configuration && (!m_configuration->hiddenTools().isEmpty() ||
                                            m_shownGroupCount < m_groupCapsules.size());
    if (!needed) {
        delete m_overflowButton;
        m_overflowButton = nullptr;
        delete m_overflowMenu;
        m_overflowMenu = nullptr;
        return;
    }
    if (!m_overflowButton) {
        m_overflowButton = new QToolButton(this);
        m_overflowButton->setObjectName(QStringLiteral("overflowMenu"));
        m_overflowButton->setFixedSize(buttonSize, buttonSize);
        m_overflowButton->setIconSize(QSize(iconSize, iconSize));
        m_overflowButton->setToolTip(QStringLiteral("More formatting options"));
        m_overflowButton->setPopupMode(QToolButton::InstantPopup);
        m_overflowButton->setFocusPolicy(Qt::NoFocus);
        m_overflowButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("plus"), primaryText()));
        styleToolButtons(m_overflowButton);
        // Not the button's child: the menu would take the button's style sheet and keep its palette.
        m_overflowMenu = new QMenu(this);
        m_overflowButton->setMenu(m_overflowMenu);
        m_overflowButton->show();
    }
    m_overflowMenu->clear();
    fillOverflowMenu();
}

void EditorToolbar::fillOverflowMenu()
{
    QList<EditorTool> hidden = m_configuration->hiddenTools();
    const QList<QList<EditorTool>> groups = m_configuration->groupedTools();
    for (int i = m_shownGroupCount; i < groups.size(); ++i)
        hidden.append(groups.at(i));
    const QColor text = primaryText();
    for (ToolCategory category : allToolCategories()) {
        QList<EditorTool> tools;
        for (EditorTool tool : editor::tools(category)) {
            if (hidden.contains(tool))
                tools.append(tool);
        }
        if (tools.isEmpty())
            continue;
        m_overflowMenu->addSection(rawValue(category));
        for (EditorTool tool : std::as_const(tools)) {
            QAction *action = m_overflowMenu->addAction(theme::ui::iconForSymbol(systemImage(tool), text), title(tool));
            action->setObjectName(QStringLiteral("tool-") + rawValue(tool));
            connect(action, &QAction::triggered, this, [this, tool] { perform(tool); });
        }
    }
}

void EditorToolbar::refreshLook()
{
    const QColor accentColor = accent();
    const QColor text = primaryText();
    for (auto &[tool, button] : m_toolButtons) {
        const bool active = isToolActive(tool, m_state);
        const QVariant shown = button->property(activeProperty);
        if (shown.isValid() && shown.toBool() == active && button->property("tolvuTint") == QVariant(accentColor) &&
            button->property("tolvuText") == QVariant(text))
            continue;
        button->setProperty(activeProperty, active);
        button->setProperty("tolvuTint", accentColor);
        button->setProperty("tolvuText", text);
        const QColor colour = active ? accentColor : text;
        if (const std::optional<QString> label = textLabel(tool)) {
            QFont font = QApplication::font();
            font.setPixelSize(12);
            font.setWeight(active ? QFont::DemiBold : QFont::Medium);
            button->setFont(font);
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, colour);
            palette.setColor(QPalette::WindowText, colour);
            button->setPalette(palette);
            const int width = QFontMetrics(font).horizontalAdvance(*label) + 2 * textButtonPadding;
            button->setFixedSize(width, buttonSize);
        } else {
            button->setIcon(theme::ui::iconForSymbol(systemImage(tool), colour));
        }
    }
    for (QWidget *capsule : std::as_const(m_groupCapsules)) {
        if (QLayout *row = capsule->layout())
            capsule->setFixedSize(row->sizeHint().width(), buttonSize);
    }
    if (m_overflowButton)
        m_overflowButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("plus"), text));
    const core::ColorScheme scheme = isDark() ? core::ColorScheme::Dark : core::ColorScheme::Light;
    const QList<HighlightColor> &colors = HighlightPalette::colors();
    for (int i = 0; i < m_swatches.size() && i < colors.size(); ++i) {
        theme::ui::ColorSwatch *swatch = m_swatches.at(i);
        swatch->setColor(HighlightPalette::color(colors.at(i), scheme));
        swatch->setSelected(isHighlightColorSelected(swatch->color(), m_state.highlightColor), accentColor);
    }
    layoutCapsules();
}

void EditorToolbar::paletteChanged()
{
    if (m_paletteCapsule) {
        const int count = m_palette->visibleColorCount();
        m_paletteCapsule->setVisible(m_palette->showColorPicker());
        m_paletteCapsule->setFixedSize(HighlightPalette::width(count), buttonSize);
        for (int i = 0; i < m_swatches.size(); ++i)
            m_swatches.at(i)->setVisible(i < count);
    }
    layoutCapsules();
    updateGeometry();
}

void EditorToolbar::layoutCapsules()
{
    struct Item
    {
        QWidget *widget;
        int offset;
    };
    const int shown = groupsThatFit();
    if (shown != m_shownGroupCount) {
        m_shownGroupCount = shown;
        updateOverflow();
    }
    for (int i = 0; i < m_groupCapsules.size(); ++i)
        m_groupCapsules.at(i)->setVisible(i < m_shownGroupCount);
    const std::optional<int> highlightIndex = highlightGroupIndex();
    if (m_paletteCapsule)
        m_paletteCapsule->setVisible(m_palette->showColorPicker() && highlightIndex &&
                                     *highlightIndex < m_shownGroupCount);

    const ToolbarOffsets offsets = currentOffsets();
    QList<Item> items;
    for (int i = 0; i < m_shownGroupCount; ++i) {
        items.append({m_groupCapsules.at(i), offsets.groups.value(i)});
        if (highlightIndex == i && m_paletteCapsule && m_palette->showColorPicker())
            items.append({m_paletteCapsule, offsets.palette.value_or(0)});
    }
    if (m_overflowButton)
        items.append({m_overflowButton, offsets.overflow});

    int total = 0;
    for (const Item &item : std::as_const(items))
        total += item.widget->width();
    total += glassSpacing * std::max(int(items.size()) - 1, 0);
    int x = 16 + std::max(0, (width() - 2 * 16 - total) / 2);
    const int y = (height() - buttonSize) / 2;
    for (const Item &item : std::as_const(items)) {
        item.widget->move(x + item.offset, y);
        x += item.widget->width() + glassSpacing;
    }
    update();
}

void EditorToolbar::paintEvent(QPaintEvent *)
{
    QList<QRectF> shapes;
    const auto add = [&shapes](const QWidget *capsule) {
        if (capsule && capsule->isVisible())
            shapes.append(QRectF(capsule->geometry()));
    };
    for (const QWidget *capsule : std::as_const(m_groupCapsules))
        add(capsule);
    add(m_paletteCapsule);
    add(m_overflowButton);
    if (shapes.isEmpty())
        return;
    std::sort(shapes.begin(), shapes.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });

    // Capsules closer than the glass spacing blend into one body through a waist between them.
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    for (const QRectF &shape : std::as_const(shapes))
        body.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    for (int i = 1; i < shapes.size(); ++i) {
        const QRectF &left = shapes.at(i - 1);
        const QRectF &right = shapes.at(i);
        const qreal gap = right.left() - left.right();
        if (gap >= glassSpacing)
            continue;
        const qreal radius = std::min(left.height(), right.height()) / 2;
        const qreal waist = radius * (0.55 + 0.45 * (1 - std::max<qreal>(gap, 0) / glassSpacing));
        QRectF bridge(left.right() - radius, left.center().y() - waist, gap + 2 * radius, 2 * waist);
        body.addRect(bridge);
    }
    body = body.simplified();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, dark ? 70 : 28));
    painter.drawPath(body.translated(0, 1.5));
    painter.setBrush(dark ? QColor(44, 44, 48, 205) : QColor(252, 252, 253, 200));
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 26), 1));
    painter.drawPath(body);
}

void EditorToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCapsules();
}

void EditorToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_refreshingLook) {
        m_refreshingLook = true;
        for (auto &[tool, button] : m_toolButtons)
            button->setProperty(activeProperty, QVariant());
        refreshLook();
        m_refreshingLook = false;
    }
}

QColor EditorToolbar::accent() const
{
    const core::ColorScheme scheme = isDark() ? core::ColorScheme::Dark : core::ColorScheme::Light;
    return m_theme ? m_theme->accentColor(scheme) : core::PlatformColors::accent(scheme);
}

QColor EditorToolbar::primaryText() const
{
    return palette().color(QPalette::WindowText);
}

bool EditorToolbar::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tolvu::editor::ui
