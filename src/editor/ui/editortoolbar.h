// The floating formatting toolbar over the editor page: the user's tool groups as translucent
// capsules, an overflow menu of the hidden tools, and the highlight palette. Groups that do not fit
// the toolbar's width fold, last first, into the overflow menu; while the palette is present it has
// its room and the group that holds the highlight tool folds last. Tools keep their buttons across
// layout changes: an added or removed tool, or a change in the number of groups, moves the capsules
// with a spring while new buttons appear and removed ones fade; the palette enters and leaves
// fading and scaling, and its width, swatches and the shift of the capsules after it follow its
// colour count with springs.
#pragma once

#include <editor/editorstate.h>
#include <editor/editortool.h>

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QToolButton;

namespace tolvu::core {
class Commands;
}
namespace tolvu::theme {
class ThemeManager;
}
namespace tolvu::theme::ui {
class AnimatedValue;
class ColorSwatch;
class Motion;
struct AnimationCurve;
} // namespace tolvu::theme::ui

namespace tolvu::editor {
class HighlightPalette;
class ToolbarConfiguration;
} // namespace tolvu::editor

namespace tolvu::editor::ui {

// The page command of a tool; absent for the tools that run a host callback (image, link, text colour).
std::optional<QString> toolScript(EditorTool tool);
// Whether the tool's button shows as active for the page's formatting state.
bool isToolActive(EditorTool tool, const EditorState &state);
// Whether the tool can be chosen: the image, link and text colour tools stand for an image picker, a link
// dialog and a colour picker that Tolvu does not have, and are shown disabled.
bool isToolAvailable(EditorTool tool);
// "editorBridge.setHighlightColor('#RRGGBB')"; absent for a colour without a hexadecimal form.
std::optional<QString> highlightColorScript(const QColor &color);
// Whether a palette colour matches the page's highlight colour (case-insensitive; both absent match).
bool isHighlightColorSelected(const QColor &color, const std::optional<QString> &highlightColor);

// Horizontal shifts, in points, of the capsules: one per group, the palette's (when a group holds
// the highlight tool) and the overflow capsule's.
struct ToolbarOffsets
{
    QList<int> groups;
    std::optional<int> palette;
    int overflow = 0;
};
ToolbarOffsets toolbarOffsets(int groupCount, std::optional<int> highlightGroupIndex, int visibleColorCount);

class EditorToolbar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorToolbar)

public:
    static constexpr int glassSpacing = 16;
    static constexpr int mergeOffset = -10;
    static constexpr int buttonSize = 32;
    static constexpr int iconSize = 14;
    static constexpr int textButtonPadding = 12;

    // Runs a script in the editor's web view.
    using ScriptRunner = std::function<void(const QString &script)>;

    // Without a configuration the toolbar holds no tools; without a theme it uses the platform accent;
    // null `commands` never toggle the highlight palette.
    explicit EditorToolbar(ToolbarConfiguration *configuration = nullptr, theme::ThemeManager *theme = nullptr,
                           const EditorState &initialState = {}, core::Commands *commands = nullptr,
                           QWidget *parent = nullptr);
    ~EditorToolbar() override;

    // Without a runner there is no web view and the toolbar sends and does nothing. `hasWebView`, when
    // given, is asked before every command instead.
    void setScriptRunner(ScriptRunner runner, std::function<bool()> hasWebView = {});
    bool hasWebView() const;

    EditorState editorState() const { return m_state; }
    // A change of `isHighlight` reveals or collapses the palette.
    void setEditorState(const EditorState &state);

    HighlightPalette *highlightPalette() const { return m_palette; }
    // The index of the first group holding the highlight tool.
    std::optional<int> highlightGroupIndex() const;
    ToolbarOffsets currentOffsets() const;

    void perform(EditorTool tool);
    void toggleHighlightPalette();
    void updateHighlightPalette(bool wanted);
    void setHighlightColor(const QColor &color);

    // The width that shows every group, with the whole palette while it is present; the minimum
    // shows the overflow capsule alone.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width the host can give the toolbar, which decides what folds; without one, the toolbar's own.
    void setAvailableWidth(int width);
    // The groups shown, by index in order; the others are in the overflow menu.
    const QList<int> &shownGroups() const { return m_shownGroups; }
    int shownGroupCount() const { return int(m_shownGroups.size()); }

    // The spring of layout changes: response 0.35 s, damping fraction 0.75.
    static theme::ui::AnimationCurve layoutCurve();
    // Moves the capsules and tools after a change of the layout.
    theme::ui::Motion *layoutMotion() const { return m_layoutMotion; }
    // What the palette paints now, on the way to what its state says.
    struct PaletteLook
    {
        double presence = 0; // fade and scale of the capsule, 0 to 1
        double width = 0; // nothing while absent
        double shift = 0; // how far the capsules after it are shifted one more step, 0 to 1
        QList<double> swatches; // each swatch's reveal, 0 to 1
    };
    PaletteLook paletteLook() const;

signals:
    // The host lays the toolbar out again: the palette came or went, or the groups changed.
    void sizeHintChanged();
    void showImagePickerRequested();
    void showLinkDialogRequested();
    void showColorPickerRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void refreshLook();
    void layoutCapsules();
    void paletteChanged();
    void applyPaletteLook();
    void moveValue(theme::ui::AnimatedValue &value, double target, const theme::ui::AnimationCurve &curve);
    void setFade(QWidget *widget, double opacity, double scale = 1) const;
    // Whether the layout is on its way from an earlier one.
    bool layoutMoving() const;
    bool isLeaving(const QWidget *widget) const;
    double capsuleOpacity(const QWidget *capsule) const;
    void runScript(const QString &script);
    QColor accent() const;
    QColor primaryText() const;
    bool isDark() const;
    QToolButton *makeToolButton(EditorTool tool, QWidget *parent);
    // Row width of the groups with, while it is present, the whole palette and, when `withOverflow`,
    // the overflow capsule; spacing included, padding not.
    int rowWidth(const QList<int> &groups, bool withOverflow) const;
    bool palettePresent() const;
    QList<int> groupsThatFit() const;
    // How many shown groups stand before the palette; none while no palette is drawn.
    std::optional<int> paletteSlot() const;
    // Where every shown capsule, button, overflow and palette stands now.
    QHash<QWidget *, QRect> shownGeometries() const;
    // Folds and unfolds groups for the width; `animate` moves the capsules to their new places.
    void updateFolds(bool animate);
    void startLayoutMotion();
    void notifySizeHint();
    void updateOverflow();
    void fillOverflowMenu();

    QPointer<ToolbarConfiguration> m_configuration;
    QPointer<theme::ThemeManager> m_theme;
    HighlightPalette *m_palette = nullptr;
    EditorState m_state;
    ScriptRunner m_runner;
    std::function<bool()> m_hasWebView;

    // Holds the capsules, buttons and menu under the buttons' style sheet.
    QWidget *m_row = nullptr;
    QList<QWidget *> m_groupCapsules;
    QList<int> m_groupWidths;
    QList<QList<EditorTool>> m_groups;
    QList<QPair<EditorTool, QToolButton *>> m_toolButtons;
    QMap<EditorTool, QToolButton *> m_buttonsByTool;
    QWidget *m_paletteCapsule = nullptr;
    QList<theme::ui::ColorSwatch *> m_swatches;
    QToolButton *m_overflowButton = nullptr;
    QMenu *m_overflowMenu = nullptr;
    QList<int> m_shownGroups;
    int m_availableWidth = 0;
    QSize m_notifiedSizeHint;
    bool m_refreshingLook = false;

    // The layout motion: where the kept widgets come from, which arrive and which leave (removed
    // ones, named "leaving", and those of groups folding into the menu).
    theme::ui::Motion *m_layoutMotion = nullptr;
    double m_layoutProgress = 1;
    QHash<QWidget *, QRect> m_layoutFrom;
    QList<QPointer<QWidget>> m_arriving;
    QList<QPair<QPointer<QWidget>, QRect>> m_leaving;

    std::unique_ptr<theme::ui::AnimatedValue> m_palettePresence;
    std::unique_ptr<theme::ui::AnimatedValue> m_paletteWidth;
    std::unique_ptr<theme::ui::AnimatedValue> m_paletteShift;
    std::vector<std::unique_ptr<theme::ui::AnimatedValue>> m_swatchReveals;
};

} // namespace tolvu::editor::ui
