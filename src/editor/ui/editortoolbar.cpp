/*
 * Shows the editor's formatting tools as groups of buttons on glass capsules, with a highlight
 * palette and a menu for tools that are hidden or do not fit. rebuild makes the widgets,
 * refreshLook tints and measures them, updateFolds picks the groups that fit, layoutCapsules
 * places everything and paintEvent draws the glass. m_groups, m_groupCapsules and m_groupWidths
 * run parallel by group index, and m_shownGroups holds indices into them. A layout motion and the
 * palette's animated values both work by calling layoutCapsules again. Clicks go through perform,
 * which hands the page a script.
 */
#include "editortoolbar.h"

#include <editor/highlightpalette.h>
#include <editor/pagefunctions.h>
#include <editor/toolbarconfiguration.h>

#include <core/commands.h>
#include <theme/color.h>
#include <theme/contrast.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/animatedvalue.h>
#include <theme/ui/colorswatch.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/symbolicon.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tolvu::editor::ui {

namespace {

// Holds the active state a button was last styled for. An invalid value means "not styled yet" and
// makes refreshLook style the button again.
const char *activeProperty = "tolvuActive";

// The toolbar's translucent glass, laid over the page below it.
QColor glassColor(bool dark)
{
    return dark ? QColor(44, 44, 48, 205) : QColor(252, 252, 253, 200);
}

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

// Paints a widget faded and scaled about its centre.
class FadeScaleEffect final : public QGraphicsEffect
{
public:
    explicit FadeScaleEffect(QObject *parent) : QGraphicsEffect(parent) {}

    void setLook(double opacity, double scale)
    {
        // Motions set the look on every step; an unchanged look asks for no repaint.
        if (opacity == m_opacity && scale == m_scale)
            return;
        m_opacity = opacity;
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        // Besides being invisible, a scale of 0 would give the painter a transform that cannot be
        // inverted.
        if (m_opacity <= 0 || m_scale <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        // Multiplied, so that an opacity already set on the painter is kept.
        painter->setOpacity(painter->opacity() * m_opacity);
        // The size has to be in logical units: on a 2x screen a 32-point widget has a 64-pixel
        // pixmap, and its centre is at 16, not 32.
        const QPointF centre = QRectF(QPointF(offset), pixmap.deviceIndependentSize()).center();
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_scale = 1;
};

} // namespace

// The page script behind a tool. The tools without one, Image, Link and TextColor, are answered by
// perform with a signal instead. The switch has no default, so a compiler can point out a tool
// added to the enum but not here.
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

bool isToolAvailable(EditorTool tool)
{
    // The same three tools for which toolScript has no script; their buttons and menu entries are
    // made disabled.
    return tool != EditorTool::Image && tool != EditorTool::Link && tool != EditorTool::TextColor;
}

// Whether a tool is shown as switched on for the state the page reported. Title, Heading and Body
// exclude each other, since they test one heading level for 1, 2 and 0; at level 3 none of them is
// lit.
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
    // These have no state that is looked at here, so their buttons stay in the plain look.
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
    // hexString can come back without a value, and so can this result; setHighlightColor tests for
    // that before running anything.
    return PageFunctions::setHighlightColor(theme::Color::hexString(color));
}

bool isHighlightColorSelected(const QColor &color, const std::optional<QString> &highlightColor)
{
    const std::optional<QString> hex = theme::Color::hexString(color);
    // With either side absent they match only if both are: a colour without a hex text stands for
    // "no highlight colour".
    if (!hex || !highlightColor)
        return !hex && !highlightColor;
    // The case of the hex digits is ignored, so "#FFCC00" and "#ffcc00" are the same colour.
    return hex->toLower() == highlightColor->toLower();
}

// How far each capsule is shifted from its plain place, in steps of mergeOffset by its position in
// the row. With 3 groups, the highlight in group 1 and colours showing, the groups get 0, 1 and 3
// steps, the palette 2 and the overflow button 4. With no colours showing, the groups get 0, 1 and
// 2 and the overflow button 3.
ToolbarOffsets toolbarOffsets(int groupCount, std::optional<int> highlightGroupIndex, int visibleColorCount)
{
    // The test is for an index being there, not for its value: currentOffsets passes -1 for a
    // palette that stands before all groups, and then every group moves one step on.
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
    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("toolbarRow"));
    styleToolButtons(m_row);
    m_layoutMotion = new theme::ui::Motion(this, QStringLiteral("toolbarLayout"));
    // Shared by all the palette's animated values: a step of any of them applies the whole look
    // again, which ends in layoutCapsules.
    const auto relayout = [this] { applyPaletteLook(); };
    m_palettePresence = std::make_unique<theme::ui::AnimatedValue>(this, 0.0, relayout);
    m_paletteWidth = std::make_unique<theme::ui::AnimatedValue>(this, 0.0, relayout);
    m_paletteShift = std::make_unique<theme::ui::AnimatedValue>(this, 0.0, relayout);
    // There is one value per palette colour, made here even if no palette capsule exists yet, so
    // paletteLook can read them at any time.
    for (int i = 0; i < HighlightPalette::colorCount; ++i)
        m_swatchReveals.push_back(std::make_unique<theme::ui::AnimatedValue>(this, 0.0, relayout));

    if (m_configuration)
        connect(m_configuration, &ToolbarConfiguration::visibleItemsChanged, this, &EditorToolbar::rebuild);
    if (m_theme) {
        connect(m_theme, &theme::ThemeManager::useSystemAccentChanged, this, &EditorToolbar::refreshLook);
        connect(m_theme, &theme::ThemeManager::customAccentColorChanged, this, &EditorToolbar::refreshLook);
    }
    m_palette->setReducesMotion([] { return theme::ui::reducesMotion(); });
    connect(m_palette, &HighlightPalette::changed, this, &EditorToolbar::paletteChanged);
    if (commands)
        connect(commands, &core::Commands::toggleHighlightColors, this, &EditorToolbar::toggleHighlightPalette);
    // This comes last because it uses the motion, the animated values and the palette model set up
    // above.
    rebuild();
}

EditorToolbar::~EditorToolbar()
{
    // The motion's end touches the widgets; it ends before they go.
    delete m_layoutMotion;
    m_layoutMotion = nullptr;
}

theme::ui::AnimationCurve EditorToolbar::layoutCurve()
{
    return theme::ui::AnimationCurve::spring(0.35, 0.75);
}

void EditorToolbar::setScriptRunner(ScriptRunner runner, std::function<bool()> hasWebView)
{
    m_runner = std::move(runner);
    m_hasWebView = std::move(hasWebView);
}

bool EditorToolbar::hasWebView() const
{
    // Without a runner there is nothing to act on. With a runner but no test function, the page is
    // taken to be there.
    if (!m_runner)
        return false;
    return m_hasWebView ? m_hasWebView() : true;
}

void EditorToolbar::setEditorState(const EditorState &state)
{
    // Compared before the state is overwritten. The palette is told about a change of the
    // highlight state and not about each new state, so one opened by hand is not closed by every
    // cursor move outside a highlight.
    const bool highlightChanged = state.isHighlight != m_state.isHighlight;
    m_state = state;
    refreshLook();
    if (highlightChanged)
        updateHighlightPalette(state.isHighlight);
}

std::optional<int> EditorToolbar::highlightGroupIndex() const
{
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).contains(EditorTool::Highlight))
            return i;
    }
    // Happens when the highlight tool is not in any group, in which case rebuild also takes the
    // palette capsule away.
    return std::nullopt;
}

ToolbarOffsets EditorToolbar::currentOffsets() const
{
    // The palette stands after shown group slot − 1; a slot of 0 puts it first.
    const std::optional<int> slot = paletteSlot();
    // paletteSlot counts the groups before the palette, while toolbarOffsets wants the index of
    // the group it follows, hence one less.
    return toolbarOffsets(shownGroupCount(), slot ? std::optional<int>(*slot - 1) : std::nullopt,
                          m_palette->visibleColorCount());
}

// The palette's place in the row, given as the number of shown groups that stand before it, or
// none when it has no place.
std::optional<int> EditorToolbar::paletteSlot() const
{
    const std::optional<int> highlightIndex = highlightGroupIndex();
    if (!highlightIndex || !m_paletteCapsule)
        return std::nullopt;
    // Counting shown groups rather than using the index matters once earlier groups have folded:
    // with the highlight in group 1 and group 0 folded, the count is 0 and the palette gets slot
    // 1, right after its group.
    const auto before = std::count_if(m_shownGroups.cbegin(), m_shownGroups.cend(),
                                      [&](int group) { return group < *highlightIndex; });
    if (m_shownGroups.contains(*highlightIndex))
        return int(before) + 1;
    // Folded with its group only where the group and the palette do not fit side by side: the palette
    // still opens, beside the overflow menu that holds the group. A closed one goes with its group.
    return palettePresent() ? std::optional<int>(int(before)) : std::nullopt;
}

EditorToolbar::PaletteLook EditorToolbar::paletteLook() const
{
    // Takes the values as they are at this moment of their animations, not their targets. Springs
    // can carry them slightly outside 0 to 1, so users clamp where that matters.
    PaletteLook look;
    look.presence = m_palettePresence->value();
    look.width = m_paletteWidth->value();
    look.shift = m_paletteShift->value();
    for (const auto &reveal : m_swatchReveals)
        look.swatches.append(reveal->value());
    return look;
}

// The common path for a click on a button and for a choice in the overflow menu.
void EditorToolbar::perform(EditorTool tool)
{
    // Without a page nothing happens at all; the highlight palette does not open either.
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
    // Highlight does two things: the script changes the text and the palette opens or closes
    // beside the tool.
    if (tool == EditorTool::Highlight)
        toggleHighlightPalette();
}

void EditorToolbar::toggleHighlightPalette()
{
    // The toolbar's widgets are not touched here; they follow through the palette's changed signal
    // in paletteChanged.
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

// The width for all groups side by side, whatever is folded at the moment. If it followed the
// folded row, a host sizing the toolbar by this hint would not give it the room to unfold again.
QSize EditorToolbar::sizeHint() const
{
    const bool hasHiddenTools = m_configuration && !m_configuration->hiddenTools().isEmpty();
    QList<int> all;
    for (int i = 0; i < m_groupCapsules.size(); ++i)
        all.append(i);
    return {rowWidth(all, hasHiddenTools) + 2 * 16, buttonSize + 2 * 10};
}

QSize EditorToolbar::minimumSizeHint() const
{
    // Everything folded: what is left is the overflow button, and the palette while it is present.
    return {rowWidth({}, true) + 2 * 16, buttonSize + 2 * 10};
}

void EditorToolbar::setAvailableWidth(int width)
{
    // An unchanged width does no work, so a host may pass it on each of its own layouts.
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    layoutCapsules();
}

bool EditorToolbar::palettePresent() const
{
    // This is the palette's wanted state, not its animated one: it changes at once, while the
    // drawn presence follows over time.
    return m_paletteCapsule && m_palette->showColorPicker();
}

// The settled width of a row with the given groups, free of any animation, so that folding is
// decided by where things will end up. Groups of 100 and 60 with the overflow button take 160 +
// buttonSize + 2 * glassSpacing.
int EditorToolbar::rowWidth(const QList<int> &groups, bool withOverflow) const
{
    int width = 0;
    int count = 0;
    for (int group : groups) {
        width += m_groupWidths.value(group);
        ++count;
    }
    // The palette's whole width from the start of its reveal to the end of its collapse, so that
    // nothing folds or unfolds while its colours come and go.
    if (palettePresent()) {
        width += HighlightPalette::width(HighlightPalette::colorCount);
        ++count;
    }
    if (withOverflow) {
        width += buttonSize;
        ++count;
    }
    // There is one gap fewer than there are items, and none for an empty row.
    return width + glassSpacing * std::max(count - 1, 0);
}

// Removes groups one after another until the row fits. With four groups, the highlight in group 1
// and the palette present, they go in the order 3, 2, 0, 1.
QList<int> EditorToolbar::groupsThatFit() const
{
    // Until the host has set an available width, the toolbar's own width counts. The 2 * 16 are
    // the side margins also used by sizeHint and layoutCapsules.
    const int available = (m_availableWidth > 0 ? m_availableWidth : width()) - 2 * 16;
    const int groupCount = int(m_groupCapsules.size());
    const bool hasHiddenTools = m_configuration && !m_configuration->hiddenTools().isEmpty();
    // Last first; the palette's own group last of all while the palette is present.
    QList<int> foldOrder;
    for (int i = groupCount - 1; i >= 0; --i)
        foldOrder.append(i);
    if (const std::optional<int> highlightIndex = highlightGroupIndex(); highlightIndex && palettePresent()) {
        foldOrder.removeOne(*highlightIndex);
        foldOrder.append(*highlightIndex);
    }
    QList<int> shown;
    for (int i = 0; i < groupCount; ++i)
        shown.append(i);
    for (int folded = 0; folded < groupCount; ++folded) {
        // From the first folded group on, the overflow button needs room too, even if the
        // configuration hides no tool.
        if (rowWidth(shown, hasHiddenTools || folded > 0) <= available)
            return shown;
        shown.removeOne(foldOrder.at(folded));
    }
    // Reached with an empty list, when there are no groups or not even a single one fits.
    return shown;
}

QHash<QWidget *, QRect> EditorToolbar::shownGeometries() const
{
    QHash<QWidget *, QRect> shown;
    const auto remember = [&shown](QWidget *widget) {
        // Asks for the widget's own hidden flag; isVisible would be false for all of them while
        // the toolbar itself is not on screen.
        if (widget && !widget->isHidden())
            shown.insert(widget, widget->geometry());
    };
    for (QWidget *capsule : std::as_const(m_groupCapsules))
        remember(capsule);
    for (QToolButton *button : std::as_const(m_buttonsByTool))
        remember(button);
    remember(m_overflowButton);
    remember(m_paletteCapsule);
    return shown;
}

// Brings the shown groups in line with the room there is, either at once or with a motion.
// layoutCapsules calls it without animation on every pass and paletteChanged with it.
void EditorToolbar::updateFolds(bool animate)
{
    const QList<int> shown = groupsThatFit();
    // The usual case. It also lets layoutCapsules call this during a running motion without
    // disturbing that motion.
    if (shown == m_shownGroups)
        return;
    if (!animate || !isVisible() || m_layoutMotion->isRunning() || !m_layoutMotion->willAnimate()) {
        m_shownGroups = shown;
        updateOverflow();
        return;
    }
    // The capsules that stay move to their new places, those that come out of the menu fade in, and
    // those that fold fade where they stood.
    const QHash<QWidget *, QRect> before = shownGeometries();
    // The old list is kept to tell which groups come and which go; updateOverflow already needs
    // the new one to fill the menu.
    const QList<int> previous = std::exchange(m_shownGroups, shown);
    const bool hadOverflow = m_overflowButton;
    updateOverflow();

    // Widgets found here glide from these rectangles to their new ones; a widget that is missing
    // is put at its target directly.
    m_layoutFrom = before;
    m_arriving.clear();
    m_leaving.clear();
    const auto groupWidgets = [this](int group) {
        QList<QWidget *> widgets{m_groupCapsules.at(group)};
        for (EditorTool tool : m_groups.at(group))
            widgets.append(m_buttonsByTool.value(tool));
        return widgets;
    };
    for (int group = 0; group < m_groups.size(); ++group) {
        const bool was = previous.contains(group);
        const bool is = shown.contains(group);
        if (is && !was) {
            for (QWidget *widget : groupWidgets(group)) {
                // Without a start place it fades in where it belongs instead of sliding there.
                m_layoutFrom.remove(widget);
                m_arriving.append(widget);
                setFade(widget, 0);
            }
        } else if (was && !is) {
            for (QWidget *widget : groupWidgets(group)) {
                // A button on its way out must not be clicked. The motion's end gives tool buttons
                // their clicks back; capsules ignore the mouse for good.
                widget->setAttribute(Qt::WA_TransparentForMouseEvents);
                // Under the capsules that move over it.
                widget->lower();
                // The rectangle is stored because the row closes up meanwhile, and layoutCapsules
                // puts the widget back here on each step.
                m_leaving.append({widget, before.value(widget, widget->geometry())});
                setFade(widget, 1);
            }
        }
    }
    // A palette that comes with the change starts beside where its group stood, and moves with it.
    const std::optional<int> highlightIndex = highlightGroupIndex();
    if (m_paletteCapsule && !before.contains(m_paletteCapsule) && highlightIndex) {
        // QRect::right() is the last column inside, hence the + 1: a group at x 100 with width 60
        // has right() 159, and the palette starts from 160 plus spacing and merge offset, with no
        // width.
        if (const auto group = before.constFind(m_groupCapsules.at(*highlightIndex)); group != before.cend())
            m_layoutFrom.insert(m_paletteCapsule, QRect(group->right() + 1 + glassSpacing + mergeOffset, group->y(), 0,
                                                        group->height()));
    }
    if (m_overflowButton && !hadOverflow) {
        m_arriving.append(m_overflowButton);
        setFade(m_overflowButton, 0);
    }
    // Set before the motion starts, so a layout that comes in between already uses the start
    // places.
    m_layoutProgress = 0;
    startLayoutMotion();
}

void EditorToolbar::notifySizeHint()
{
    const QSize hint = sizeHint();
    if (hint == m_notifiedSizeHint)
        return;
    // Stored before the signal goes out, so a layout set off by the signal does not announce the
    // same hint again.
    m_notifiedSizeHint = hint;
    updateGeometry();
    emit sizeHintChanged();
}

// Brings the widgets in line with the configured groups, keeping those that can stay. Widgets that
// go are deleted or, in a motion, fade out first; afterwards the look, the widths, the folds and
// the palette are all worked out afresh.
void EditorToolbar::rebuild()
{
    // A change during a layout motion shows at once; so does the motion's own end.
    const bool interrupting = m_layoutMotion->isRunning();
    m_layoutMotion->finish();
    const QList<QList<EditorTool>> groups = m_configuration ? m_configuration->groupedTools()
                                                            : QList<QList<EditorTool>>();
    // A plain set of the tools, to tell a real change from a mere reordering: moving a tool within
    // the same number of groups shows at once, without a motion.
    QSet<EditorTool> tools;
    for (const QList<EditorTool> &group : groups) {
        for (EditorTool tool : group)
            tools.insert(tool);
    }
    const QList<EditorTool> oldTools = m_buttonsByTool.keys();
    const bool toolsChanged = QSet<EditorTool>(oldTools.cbegin(), oldTools.cend()) != tools;
    const bool animate = !interrupting && (toolsChanged || groups.size() != m_groups.size()) &&
                         m_layoutMotion->willAnimate();

    // Taken before any widget is removed or added, since these are the places the motion starts
    // from.
    const QHash<QWidget *, QRect> before = shownGeometries();

    QList<QWidget *> arriving;
    QList<QPair<QPointer<QWidget>, QRect>> leaving;
    // Takes a widget out of use. The caller drops its own pointer to it, since without a motion
    // the widget is deleted right here.
    const auto retire = [&](QWidget *widget) {
        if (animate && before.contains(widget)) {
            // It fades where it stood, under no name and taking no clicks, and goes at the end.
            widget->setObjectName(QStringLiteral("leaving"));
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            leaving.append({widget, before.value(widget)});
        } else {
            delete widget;
        }
    };

    // Buttons are kept per tool; capsules per position.
    for (auto it = m_buttonsByTool.begin(); it != m_buttonsByTool.end();) {
        if (tools.contains(it.key())) {
            ++it;
            continue;
        }
        retire(it.value());
        it = m_buttonsByTool.erase(it);
    }
    // This list follows the order of the groups and is made anew; m_buttonsByTool is what keeps
    // the buttons between rebuilds.
    m_toolButtons.clear();
    for (const QList<EditorTool> &group : groups) {
        for (EditorTool tool : group) {
            QToolButton *button = m_buttonsByTool.value(tool);
            if (!button) {
                button = makeToolButton(tool, m_row);
                m_buttonsByTool.insert(tool, button);
                // A child added to a parent that is already on screen stays hidden until it is
                // shown.
                button->show();
                arriving.append(button);
            }
            m_toolButtons.append({tool, button});
        }
    }
    // Capsules carry nothing of their tools, so it does not matter which ones go; the surplus is
    // taken from the end.
    while (m_groupCapsules.size() > groups.size())
        retire(m_groupCapsules.takeLast());
    while (m_groupCapsules.size() < groups.size()) {
        auto *capsule = new QWidget(m_row);
        capsule->setObjectName(QStringLiteral("toolGroup"));
        // Capsules are siblings of the buttons and can lie above them, so they have to let clicks
        // through to the buttons.
        capsule->setAttribute(Qt::WA_TransparentForMouseEvents);
        capsule->show();
        m_groupCapsules.append(capsule);
        arriving.append(capsule);
    }
    // Must be set before highlightGroupIndex is asked, which searches this list.
    m_groups = groups;

    const bool highlightShown = highlightGroupIndex().has_value();
    if (!highlightShown && m_paletteCapsule) {
        // The fading swatches lose their names, so a search by name does not find them beside
        // those of a new palette.
        for (theme::ui::ColorSwatch *swatch : std::as_const(m_swatches))
            swatch->setObjectName(QString());
        retire(m_paletteCapsule);
        m_paletteCapsule = nullptr;
        // The swatches are children of the capsule and go with it, so the pointers must not stay
        // in the list.
        m_swatches.clear();
    }
    if (highlightShown && !m_paletteCapsule) {
        m_paletteCapsule = new QWidget(m_row);
        m_paletteCapsule->setObjectName(QStringLiteral("highlightPalette"));
        // layoutCapsules shows it as soon as its presence is above zero.
        m_paletteCapsule->setVisible(false);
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
            // The colour is read at the click, so it is the one for the current scheme even after
            // refreshLook has changed it.
            connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { setHighlightColor(swatch->color()); });
            m_swatches.append(swatch);
        }
    }

    // Starts with every group shown; once refreshLook has measured the groups, its layout folds
    // those that do not fit.
    m_shownGroups.clear();
    for (int i = 0; i < m_groupCapsules.size(); ++i)
        m_shownGroups.append(i);
    const bool hadOverflow = m_overflowButton;
    QWidget *oldOverflow = m_overflowButton;
    updateOverflow();
    if (m_overflowButton && !hadOverflow)
        arriving.append(m_overflowButton);
    Q_UNUSED(oldOverflow);

    // New and kept buttons alike are styled again by refreshLook below.
    for (auto &[tool, button] : m_toolButtons)
        button->setProperty(activeProperty, QVariant());

    // Left empty when nothing is animated, which is how layoutMoving tells that everything stands
    // at its target.
    m_layoutFrom.clear();
    m_arriving.clear();
    m_leaving.clear();
    if (animate) {
        m_layoutFrom = before;
        for (QWidget *widget : std::as_const(arriving))
            m_arriving.append(widget);
        m_leaving = leaving;
        m_layoutProgress = 0;
        for (QWidget *widget : std::as_const(arriving))
            setFade(widget, 0);
        for (const auto &[widget, rect] : std::as_const(leaving)) {
            // Retired widgets fade out above the row, unlike folding groups, which updateFolds
            // puts below it.
            widget->raise();
            setFade(widget, 1);
        }
    }
    // The order matters: refreshLook measures the groups, and paletteChanged needs those widths to
    // decide what folds.
    refreshLook();
    paletteChanged();
    if (animate)
        startLayoutMotion();
}

// Runs the motion that rebuild or updateFolds has prepared in m_layoutFrom, m_arriving and
// m_leaving. Every step sets the fades and lays the row out again, so a target that changes on the
// way is followed; the end clears the three lists.
void EditorToolbar::startLayoutMotion()
{
    m_layoutMotion->start(
        layoutCurve(),
        [this](double progress) {
            m_layoutProgress = progress;
            // A spring can run past 1 before it settles, and an opacity must not.
            const double shown = std::clamp(progress, 0.0, 1.0);
            for (const QPointer<QWidget> &widget : std::as_const(m_arriving))
                setFade(widget, shown);
            for (const auto &[widget, rect] : std::as_const(m_leaving))
                setFade(widget, 1 - shown);
            layoutCapsules();
        },
        [this] {
            m_layoutProgress = 1;
            for (const QPointer<QWidget> &widget : std::as_const(m_arriving))
                setFade(widget, 1);
            for (const auto &[widget, rect] : std::as_const(m_leaving)) {
                // The lists hold guarded pointers, because a widget can be deleted while the
                // motion runs.
                if (!widget)
                    continue;
                // The name given by rebuild tells retired widgets, which are deleted now, from
                // those of a folded group, which are kept.
                if (widget->objectName() == QStringLiteral("leaving")) {
                    widget->hide();
                    widget->deleteLater();
                    continue;
                }
                // A folded group's widgets stay for when it comes back out of the menu.
                widget->hide();
                // Hidden already, so taking the fade off is not seen; the widget is at full
                // opacity when it is next shown.
                setFade(widget, 1);
                if (qobject_cast<QToolButton *>(widget))
                    widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            }
            // Cleared before the last layout, so that it puts everything exactly at its target.
            m_layoutFrom.clear();
            m_arriving.clear();
            m_leaving.clear();
            layoutCapsules();
        });
}

QToolButton *EditorToolbar::makeToolButton(EditorTool tool, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("tool-") + rawValue(tool));
    button->setAutoRaise(true);
    // A click on a tool must not take the keyboard focus away from the text being edited.
    button->setFocusPolicy(Qt::NoFocus);
    QString help = title(tool);
    if (const std::optional<QString> keys = shortcutText(tool))
        help += QStringLiteral(" (") + *keys + u')';
    button->setToolTip(help);
    button->setEnabled(isToolAvailable(tool));
    // A text button has no size yet: its width depends on the font and weight, which refreshLook
    // sets. Icon buttons are square from the start.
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

// Makes, refills or removes the overflow button and its menu. It is needed when the configuration
// hides tools or when groups are folded, so it has to run after each change of m_shownGroups.
void EditorToolbar::updateOverflow()
{
    const bool needed = m_configuration && (!m_configuration->hiddenTools().isEmpty() ||
                                            m_shownGroups.size() < m_groupCapsules.size());
    if (!needed) {
        delete m_overflowButton;
        m_overflowButton = nullptr;
        // The menu is a child of the toolbar, not of the button, and so has to be deleted
        // separately.
        delete m_overflowMenu;
        m_overflowMenu = nullptr;
        return;
    }
    if (!m_overflowButton) {
        m_overflowButton = new QToolButton(m_row);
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
    // Refilled from scratch, because folding changes which tools belong in it; clear also deletes
    // the old actions that the menu owns.
    m_overflowMenu->clear();
    fillOverflowMenu();
}

void EditorToolbar::fillOverflowMenu()
{
    QList<EditorTool> hidden = m_configuration->hiddenTools();
    // The tools of folded groups join the hidden ones, so a tool that has left the row can still
    // be reached.
    for (int i = 0; i < m_groups.size(); ++i) {
        if (!m_shownGroups.contains(i))
            hidden.append(m_groups.at(i));
    }
    const QColor text = primaryText();
    // Entries follow the order of the categories, not the order in which groups folded, so a tool
    // keeps its place among its neighbours in the menu.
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
            action->setEnabled(isToolAvailable(tool));
            connect(action, &QAction::triggered, this, [this, tool] { perform(tool); });
        }
    }
}

// Brings buttons, measured widths, overflow icon and swatches in line with the state and the
// theme, then lays the row out. It runs for every state the page reports, so buttons whose look is
// unchanged are skipped.
void EditorToolbar::refreshLook()
{
    const QColor accentColor = accent();
    const QColor text = primaryText();
    // An active tool keeps the accent, in the shade of it that reads on the glass over the page.
    const QColor glass = glassColor(isDark());
    // The accent has to read on the glass over either background colour of the palette, so the
    // glass is blended with both.
    const QColor activeColor =
        theme::readableOn(accentColor, {theme::ThemePalette::over(glass, palette().color(QPalette::Base)),
                                        theme::ThemePalette::over(glass, palette().color(QPalette::Window))});
    for (auto &[tool, button] : m_toolButtons) {
        const bool active = isToolActive(tool, m_state);
        const QVariant shown = button->property(activeProperty);
        // Active state, accent and text colour must all match what was last applied; a property
        // that rebuild or changeEvent has cleared fails the first test.
        if (shown.isValid() && shown.toBool() == active && button->property("tolvuTint") == QVariant(accentColor) &&
            button->property("tolvuText") == QVariant(text))
            continue;
        button->setProperty(activeProperty, active);
        button->setProperty("tolvuTint", accentColor);
        button->setProperty("tolvuText", text);
        const QColor colour = active ? activeColor : text;
        if (const std::optional<QString> label = textLabel(tool)) {
            QFont font = QApplication::font();
            font.setPixelSize(12);
            // The heavier weight makes an active label wider, so the button's width is measured
            // with it and can change with the state.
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
    // Measured after the loop above, since text buttons may just have changed their width. A group
    // is as wide as its buttons together.
    m_groupWidths.clear();
    for (const QList<EditorTool> &group : std::as_const(m_groups)) {
        int width = 0;
        for (EditorTool tool : group)
            width += m_buttonsByTool.value(tool)->width();
        m_groupWidths.append(width);
    }
    if (m_overflowButton)
        m_overflowButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("plus"), text));
    const core::ColorScheme scheme = isDark() ? core::ColorScheme::Dark : core::ColorScheme::Light;
    const QList<HighlightColor> &colors = HighlightPalette::colors();
    for (int i = 0; i < m_swatches.size() && i < colors.size(); ++i) {
        theme::ui::ColorSwatch *swatch = m_swatches.at(i);
        swatch->setColor(HighlightPalette::color(colors.at(i), scheme));
        // Compared after the colour for the scheme is set, because the page's highlight colour is
        // matched against the swatch as shown.
        swatch->setSelected(isHighlightColorSelected(swatch->color(), m_state.highlightColor), accentColor);
    }
    layoutCapsules();
    notifySizeHint();
}

void EditorToolbar::moveValue(theme::ui::AnimatedValue &value, double target, const theme::ui::AnimationCurve &curve)
{
    // A value that is already there, or on its way there, is left alone, so repeated palette
    // changes do not restart its animation.
    if (value.target() == target && (value.isAnimating() || value.value() == target))
        return;
    // The palette's steps come quicker than its springs settle: a spring takes up from where it is.
    if (theme::ui::reducesMotion() || !isVisible())
        value.set(target);
    else
        value.animateTo(target, curve);
}

// Follows the palette model. The palette being open and the number of colours showing are two
// things: the capsule is present from the start of the reveal, while the colours come and go one
// by one.
void EditorToolbar::paletteChanged()
{
    const int count = m_palette->visibleColorCount();
    const bool shown = m_palette->showColorPicker();
    const theme::ui::AnimationCurve spring = theme::ui::AnimationCurve::spring(0.35, 0.75);
    // Room is made (or given back) before the palette's look moves, and before the host resizes.
    updateFolds(true);
    // Without a palette capsule nothing is drawn and nothing shifts.
    const bool drawn = m_paletteCapsule;
    moveValue(*m_palettePresence, drawn && shown ? 1 : 0, spring);
    // An absent palette takes no room: it grows from nothing as it enters and shrinks to nothing as it leaves.
    moveValue(*m_paletteWidth, drawn && shown ? HighlightPalette::width(count) : 0,
              theme::ui::AnimationCurve::spring(0.3, 0.7));
    // Depends on the colours, not on the palette being open: the capsules after it take their
    // extra merge step with the first colour, as in toolbarOffsets.
    moveValue(*m_paletteShift, drawn && count > 0 ? 1 : 0, spring);
    // With 3 colours visible, swatches 0 to 2 head for 1 and the rest for 0.
    for (int i = 0; i < int(m_swatchReveals.size()); ++i)
        moveValue(*m_swatchReveals.at(i), i < count ? 1 : 0, spring);
    // Applied here too, since moveValue may have found nothing to move while the capsule is new.
    applyPaletteLook();
    notifySizeHint();
}

void EditorToolbar::applyPaletteLook()
{
    if (m_paletteCapsule) {
        const PaletteLook look = paletteLook();
        for (int i = 0; i < m_swatches.size() && i < look.swatches.size(); ++i) {
            // Swatches fade, grow from 30 % and slide in from 30 points to the left.
            const double reveal = look.swatches.at(i);
            theme::ui::ColorSwatch *swatch = m_swatches.at(i);
            // At practically zero a swatch is hidden, so that an unseen one cannot be clicked.
            swatch->setVisible(reveal > 0.001);
            // Halfway through its reveal, at 0.5, a swatch stands 15 points left of its place and
            // has a scale of 0.3 + 0.35 = 0.65.
            swatch->move(int(std::lround(HighlightPalette::horizontalPadding +
                                         i * (HighlightPalette::swatchSize + HighlightPalette::swatchSpacing) -
                                         30 * (1 - reveal))),
                         HighlightPalette::verticalPadding);
            setFade(swatch, std::clamp(reveal, 0.0, 1.0), 0.3 + 0.7 * reveal);
        }
        // The capsule enters and leaves fading and scaling from and to 80 %.
        setFade(m_paletteCapsule, std::clamp(look.presence, 0.0, 1.0), 0.8 + 0.2 * look.presence);
    }
    layoutCapsules();
}

void EditorToolbar::setFade(QWidget *widget, double opacity, double scale) const
{
    if (!widget)
        return;
    // The effect class has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    auto *effect = dynamic_cast<FadeScaleEffect *>(widget->graphicsEffect());
    // A widget at its full look gets rid of the effect, because an effect paints it through a
    // pixmap. Setting null also deletes the old effect.
    if (opacity >= 1 && std::abs(scale - 1) < 1e-6) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new FadeScaleEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setLook(opacity, scale);
}

bool EditorToolbar::layoutMoving() const
{
    // Judged by the lists and not by the motion running: they are filled before the motion starts,
    // and layouts in between must already use the start places.
    return !m_layoutFrom.isEmpty() || !m_arriving.isEmpty() || !m_leaving.isEmpty();
}

bool EditorToolbar::isLeaving(const QWidget *widget) const
{
    return std::any_of(m_leaving.cbegin(), m_leaving.cend(), [widget](const auto &leaving) {
        return leaving.first == widget;
    });
}

// How strongly the glass under a capsule is painted. The toolbar paints the glass itself, so the
// fade effect on the capsule widget does not reach it and the same progress is applied here.
double EditorToolbar::capsuleOpacity(const QWidget *capsule) const
{
    if (!layoutMoving())
        return 1;
    const double shown = std::clamp(m_layoutProgress, 0.0, 1.0);
    for (const QPointer<QWidget> &widget : m_arriving) {
        if (widget == capsule)
            return shown;
    }
    for (const auto &[widget, rect] : m_leaving) {
        if (widget == capsule)
            return 1 - shown;
    }
    return 1;
}

// Places every widget of the row. It works out the targets first, and during a layout motion puts
// widgets between their start places and those targets.
void EditorToolbar::layoutCapsules()
{
    struct Item
    {
        QWidget *widget;
        double offset;
        double width;
        // How far the next item moves on. It is kept apart from the width because the palette's
        // gap opens and closes along with it.
        double advance;
    };
    // The row covers the whole toolbar, so the geometries of its children can be used as toolbar
    // coordinates in paintEvent.
    m_row->setGeometry(rect());
    // Folding can change the shown groups, and with them the palette's slot, so it has to be
    // settled before either is read.
    updateFolds(false);
    const std::optional<int> slot = paletteSlot();
    const PaletteLook look = paletteLook();
    const bool paletteDrawn = slot && look.presence > 0.001;
    if (m_paletteCapsule)
        m_paletteCapsule->setVisible(paletteDrawn);

    // The offsets as painted: the palette counts for the capsules after it as far as its shift has come.
    const double shift = slot ? look.shift : 0;
    const int shownCount = shownGroupCount();
    QList<Item> items;
    // Runs one position past the last group, because the palette may stand after it: with 2 groups
    // the slot can be 2.
    for (int position = 0; position <= shownCount; ++position) {
        if (paletteDrawn && *slot == position) {
            // Entering and leaving, the palette's place in the row opens and closes with it.
            const double presence = std::clamp(look.presence, 0.0, 1.0);
            // A spring can swing below zero as the palette closes, and a width must not.
            const double width = std::max(0.0, look.width);
            items.append({m_paletteCapsule, double(position * mergeOffset), width, width + glassSpacing * presence});
        }
        if (position == shownCount)
            break;
        const int group = m_shownGroups.at(position);
        // The animated counterpart of toolbarOffsets: groups at or after the slot get the part of
        // the extra step that the shift has reached.
        const double extra = slot && *slot <= position ? shift : 0;
        const double width = m_groupWidths.value(group);
        items.append({m_groupCapsules.at(group), (position + extra) * mergeOffset, width, width + glassSpacing});
    }
    if (m_overflowButton)
        items.append({m_overflowButton, (shownCount + shift) * mergeOffset, double(buttonSize),
                      double(buttonSize + glassSpacing)});

    double total = 0;
    for (const Item &item : std::as_const(items))
        total += item.advance;
    // The last item's advance includes a gap that nothing follows.
    if (!items.isEmpty())
        total -= glassSpacing;
    const int y = (height() - buttonSize) / 2;
    const double progress = layoutMoving() ? m_layoutProgress : 1;
    const auto place = [this, progress](QWidget *widget, const QRect &target) {
        const auto from = m_layoutFrom.constFind(widget);
        // Widgets without a start place, and all widgets once the motion has arrived, go straight
        // to their target.
        if (from == m_layoutFrom.cend() || progress >= 1) {
            widget->setGeometry(target);
            return;
        }
        // From 100 to 160 at a progress of 0.25 gives 115.
        const auto lerp = [progress](int a, int b) { return int(std::lround(a + (b - a) * progress)); };
        widget->setGeometry(lerp(from->x(), target.x()), lerp(from->y(), target.y()),
                            std::max(0, lerp(from->width(), target.width())), target.height());
    };
    // Centres the row between the margins: a toolbar 400 wide with a row of 300 starts at 16 +
    // (368 - 300) / 2 = 50. A row that is too wide starts at the left margin.
    double x = 16 + std::max(0.0, (width() - 2 * 16 - total) / 2);
    QHash<const QWidget *, int> lefts;
    for (const Item &item : std::as_const(items)) {
        const int left = int(std::lround(x + item.offset));
        // Targets are remembered, not the places reached so far, since the buttons below do their
        // own gliding towards theirs.
        lefts.insert(item.widget, left);
        place(item.widget, QRect(left, y, int(std::lround(item.width)), buttonSize));
        x += item.advance;
    }
    // Tools stand side by side from where their capsule ends up; those of folded groups are hidden,
    // once they have faded where they stood.
    for (int i = 0; i < m_groups.size(); ++i) {
        const bool groupShown = m_shownGroups.contains(i);
        // Still fading out: it stays visible and is placed by the loop over m_leaving.
        if (!groupShown && isLeaving(m_groupCapsules.at(i)))
            continue;
        m_groupCapsules.at(i)->setVisible(groupShown);
        int left = lefts.value(m_groupCapsules.at(i));
        for (EditorTool tool : m_groups.at(i)) {
            QToolButton *button = m_buttonsByTool.value(tool);
            button->setVisible(groupShown);
            place(button, QRect(QPoint(left, y), button->size()));
            left += button->width();
        }
    }
    for (const auto &[widget, rect] : std::as_const(m_leaving)) {
        if (widget)
            widget->setGeometry(rect);
    }
    // The glass is painted by the toolbar, so moving the capsules alone would leave it behind at
    // the old places.
    update();
}

// Draws the glass under the capsules, which paint nothing themselves. Capsules at full opacity are
// joined into one outline, and fading ones are drawn singly on top.
void EditorToolbar::paintEvent(QPaintEvent *)
{
    struct Shape
    {
        QRectF rect;
        double opacity = 1;
    };
    QList<Shape> shapes;
    const auto add = [this, &shapes](const QWidget *capsule, double opacity, double scale) {
        if (!capsule || !capsule->isVisible() || opacity <= 0)
            return;
        QRectF rect(capsule->geometry());
        // Scaled about the centre like FadeScaleEffect, so the palette's glass and its swatches
        // grow together.
        if (std::abs(scale - 1) > 1e-6) {
            const QPointF centre = rect.center();
            rect.setSize(rect.size() * scale);
            rect.moveCenter(centre);
        }
        shapes.append({rect, opacity});
        Q_UNUSED(this);
    };
    for (const QWidget *capsule : std::as_const(m_groupCapsules))
        add(capsule, capsuleOpacity(capsule), 1);
    for (const auto &[widget, rect] : std::as_const(m_leaving)) {
        // Folding capsules are still in m_groupCapsules and were added above. What is left are
        // retired ones, and buttons have no glass of their own.
        if (widget && widget->objectName() == QStringLiteral("leaving") && !qobject_cast<QToolButton *>(widget))
            add(widget, capsuleOpacity(widget), 1);
    }
    if (m_paletteCapsule) {
        const double presence = m_palettePresence->value();
        add(m_paletteCapsule, std::clamp(presence, 0.0, 1.0), 0.8 + 0.2 * presence);
    }
    add(m_overflowButton, capsuleOpacity(m_overflowButton), 1);
    if (shapes.isEmpty())
        return;
    // Sorted from left to right because the waists below are built between neighbours in the list.
    std::sort(shapes.begin(), shapes.end(), [](const Shape &a, const Shape &b) { return a.rect.left() < b.rect.left(); });

    // Capsules closer than the glass spacing blend into one body through a waist between them; one
    // that is coming or going is drawn alone, faded.
    QList<QRectF> solid;
    QList<Shape> faded;
    for (const Shape &shape : std::as_const(shapes)) {
        if (shape.opacity >= 1)
            solid.append(shape.rect);
        else
            faded.append(shape);
    }
    QPainterPath body;
    // With the odd-even rule, overlapping capsules and necks would cut holes into each other.
    body.setFillRule(Qt::WindingFill);
    for (const QRectF &shape : std::as_const(solid))
        body.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    for (int i = 1; i < solid.size(); ++i) {
        const QRectF &left = solid.at(i - 1);
        const QRectF &right = solid.at(i);
        const qreal gap = right.left() - left.right();
        if (gap >= glassSpacing)
            continue;
        const qreal radius = std::min(left.height(), right.height()) / 2;
        // The closer two capsules are, the thicker the waist: touching ones get the full radius,
        // half the spacing gives 0.775 of it, and just under the full spacing about 0.55.
        const qreal waist = radius * (0.55 + 0.45 * (1 - std::max<qreal>(gap, 0) / glassSpacing));
        // Reaches one radius into both capsules, past their rounded ends, so no notch shows where
        // the neck meets them.
        QRectF neck(left.right() - radius, left.center().y() - waist, gap + 2 * radius, 2 * waist);
        body.addRect(neck);
    }
    // Joins the parts into a single outline; otherwise the border would also be drawn along the
    // edges inside the body.
    body = body.simplified();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark();
    const auto drawGlass = [&painter, dark](const QPainterPath &path) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, dark ? 70 : 28));
        // The shadow goes first, a little lower, so that the glass and its border lie over it.
        painter.drawPath(path.translated(0, 1.5));
        painter.setBrush(glassColor(dark));
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 26), 1));
        painter.drawPath(path);
    };
    drawGlass(body);
    for (const Shape &shape : std::as_const(faded)) {
        QPainterPath path;
        path.addRoundedRect(shape.rect, shape.rect.height() / 2, shape.rect.height() / 2);
        painter.setOpacity(shape.opacity);
        drawGlass(path);
    }
}

void EditorToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCapsules();
}

void EditorToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The flag keeps a palette change that comes up during refreshLook from starting it again.
    if (event->type() == QEvent::PaletteChange && !m_refreshingLook) {
        m_refreshingLook = true;
        // refreshLook compares the accent and text colours but not the background colours that the
        // active shade also depends on, so every button is marked for a new look.
        for (auto &[tool, button] : m_toolButtons)
            button->setProperty(activeProperty, QVariant());
        refreshLook();
        m_refreshingLook = false;
    }
}

QColor EditorToolbar::accent() const
{
    const core::ColorScheme scheme = isDark() ? core::ColorScheme::Dark : core::ColorScheme::Light;
    // Without a theme manager the platform's accent colour is used.
    return m_theme ? m_theme->accentColor(scheme) : core::PlatformColors::accent(scheme);
}

QColor EditorToolbar::primaryText() const
{
    return palette().color(QPalette::WindowText);
}

bool EditorToolbar::isDark() const
{
    // Judged by the toolbar's own palette, so it follows a palette set on the widget: a window
    // lightness of 30 counts as dark, 240 as light.
    return palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tolvu::editor::ui
