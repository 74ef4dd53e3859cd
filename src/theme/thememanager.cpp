/*
 * Holds the editor's appearance settings, keeps them in the settings store and turns them into
 * editor CSS. Property setters go through assign, which stores the value, runs a follow-up, saves
 * and then signals. A preset is a bundle of such assignments, and the typography properties are
 * also mirrored into the design tokens. The loading flag is shared by these paths: while it is
 * set, values flow from the store into the members and nothing is written back. Accent and mode
 * are independent of the preset.
 */
#include "thememanager.h"

#include "editorstylesheet.h"

#include <core/log.h>
#include <core/observable.h>
#include <core/settings.h>

#include <cmath>

namespace tolvu::theme {

using namespace Qt::StringLiterals;

namespace {

const QString kMode = u"theme.mode"_s;
const QString kPreset = u"theme.preset"_s;
const QString kFontFamily = u"theme.editorFontFamily"_s;
const QString kFontSize = u"theme.editorFontSize"_s;
const QString kLineHeight = u"theme.editorLineHeight"_s;
const QString kParagraphBefore = u"theme.paragraphSpacingBefore"_s;
const QString kParagraphAfter = u"theme.paragraphSpacingAfter"_s;
const QString kH1Before = u"theme.h1SpacingBefore"_s;
const QString kH1After = u"theme.h1SpacingAfter"_s;
const QString kH2Before = u"theme.h2SpacingBefore"_s;
const QString kH2After = u"theme.h2SpacingAfter"_s;
const QString kH3Before = u"theme.h3SpacingBefore"_s;
const QString kH3After = u"theme.h3SpacingAfter"_s;
const QString kBackgroundLight = u"theme.editorBackgroundColorLight"_s;
const QString kBackgroundDark = u"theme.editorBackgroundColorDark"_s;
const QString kTitleLight = u"theme.titleTextColorLight"_s;
const QString kTitleDark = u"theme.titleTextColorDark"_s;
const QString kHeadingLight = u"theme.headingTextColorLight"_s;
const QString kHeadingDark = u"theme.headingTextColorDark"_s;
const QString kBodyLight = u"theme.bodyTextColorLight"_s;
const QString kBodyDark = u"theme.bodyTextColorDark"_s;
const QString kContentWidth = u"theme.editorContentWidth"_s;
const QString kPadding = u"theme.editorPadding"_s;
const QString kUseSystemAccent = u"theme.useSystemAccent"_s;
const QString kAccentOption = u"theme.accentColorOption"_s;
const QString kCustomAccent = u"theme.customAccentColorHex"_s;

// Stands for "no explicit family" in updateTypographyTokens. The same text appears in kApple and
// as the initial value of m_editorFontFamily in the header, so the three must change together.
const QString kSystemFont = u".AppleSystemUIFont"_s;

// For literals known to parse: the optional is dereferenced directly, so text that Color::fromHex
// rejects must not be passed here. Stored text takes the checked route in loadSettings.
QColor hex(const char *text)
{
    return *Color::fromHex(QLatin1StringView(text));
}

// Values of one preset; the spacings, size, line height, width and padding are shared.
struct PresetValues
{
    // Decoded as UTF-8 when applied. The colour texts that follow go through hex and so must be
    // parseable.
    const char *family;
    const char *backgroundLight;
    const char *backgroundDark;
    const char *titleLight;
    const char *titleDark;
    const char *headingLight;
    const char *headingDark;
    const char *bodyLight;
    const char *bodyDark;
};

constexpr PresetValues kApple{".AppleSystemUIFont",
                              "#ffffff",
                              "#1e1e1e",
                              "#000000",
                              "#ffffff",
                              "#1a1a1a",
                              "#f0f0f0",
                              "#1a1a1a",
                              "#e6e6e6"};
constexpr PresetValues kWarmCosy{"Arial Rounded MT Bold",
                                 "#F9F7F5",
                                 "#262422",
                                 "#220000",
                                 "#f5e6e6",
                                 "#7F1A03",
                                 "#e8a090",
                                 "#1a1a1a",
                                 "#e6e6e6"};
constexpr PresetValues kSoft{"Avenir",  "#F9F7FA", "#262422", "#575757", "#d0d0d0",
                             "#929292", "#b8b8b8", "#2F2F2F", "#e0e0e0"};

// A null result means Custom, which has no values of its own: applyPreset then does nothing, and
// the preset style getters return the current members instead.
const PresetValues *presetValues(ThemePreset preset)
{
    switch (preset) {
    case ThemePreset::Apple:
        return &kApple;
    case ThemePreset::WarmCosy:
        return &kWarmCosy;
    case ThemePreset::Soft:
        return &kSoft;
    case ThemePreset::Custom:
        return nullptr;
    }
    // Reached only by a value outside the enumerators; it is treated like Custom.
    return nullptr;
}

// Shared by applyPreset and the preset style getters, so a reset gives the same numbers as
// choosing the preset. The member initialisers in the header repeat these values and need to stay
// in step.
constexpr double kFontSize16 = 16;
constexpr double kLineHeight14 = 1.4;
constexpr double kParagraphBeforeValue = 0;
constexpr double kParagraphAfterValue = 0.3;
constexpr double kH1BeforeValue = 1.5;
constexpr double kH2BeforeValue = 1.2;
constexpr double kH3BeforeValue = 1.0;
constexpr double kContentWidthValue = 720;
constexpr double kPaddingValue = 32;

// Sizes must be positive and small enough that the stylesheet's arithmetic (twice the size, the
// padding plus 52) stays within 64-bit integers.
bool acceptableSize(double value)
{
    // The bound is exclusive because twice 2^62 is 2^63, one past the largest signed 64-bit
    // integer. The largest double below it is 2^62 - 512, whose double, 2^63 - 1024, still fits.
    constexpr double limit = 4611686018427387904.0; // 2^62
    return std::isfinite(value) && value > 0 && value < limit;
}

} // namespace

QStringList themeSettingsKeys()
{
    // A new stored property needs an entry here, a write in saveSettings and a read in
    // loadSettings, at the same place in the order.
    return {kMode,           kPreset,          kFontFamily,     kFontSize,     kLineHeight, kParagraphBefore,
            kParagraphAfter, kH1Before,        kH1After,        kH2Before,     kH2After,    kH3Before,
            kH3After,        kBackgroundLight, kBackgroundDark, kTitleLight,   kTitleDark,  kHeadingLight,
            kHeadingDark,    kBodyLight,       kBodyDark,       kContentWidth, kPadding,    kUseSystemAccent,
            kAccentOption,   kCustomAccent};
}

// The colours start from the Apple preset, so a stored title, heading or body colour that is
// missing or unreadable leaves a usable value in place.
ThemeManager::ThemeManager(core::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : core::Settings::instance()),
      m_editorBackgroundColorLight(hex(kApple.backgroundLight)),
      m_editorBackgroundColorDark(hex(kApple.backgroundDark)), m_titleTextColorLight(hex(kApple.titleLight)),
      m_titleTextColorDark(hex(kApple.titleDark)), m_headingTextColorLight(hex(kApple.headingLight)),
      m_headingTextColorDark(hex(kApple.headingDark)), m_bodyTextColorLight(hex(kApple.bodyLight)),
      m_bodyTextColorDark(hex(kApple.bodyDark)), m_customAccentColor(*theme::color(AccentColorOption::Orange))
{
    // The flag must be set before the first setter runs; loadSettings explains what a save in the
    // middle of reading would do.
    setLoading(true);
    loadSettings();
    setLoading(false);
    const QVariant storedPreset = m_settings->value(kPreset);
    // Without a stored preset the initial one, Apple, is applied after loading. This replaces the
    // typography, spacing, size and colour values just read and writes them out; mode and accent
    // settings keep what was loaded. A stored but unrecognised preset text does not come here:
    // m_preset stays Apple and the individually stored values remain.
    if (!storedPreset.isValid() || !storedPreset.canConvert<QString>())
        applyPreset();
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::setLoading(bool loading)
{
    core::assignIfChanged(this, m_isLoadingSettings, loading, &ThemeManager::isLoadingSettingsChanged);
}

// The common path of the stored properties. The order matters: the field is set before the
// follow-up, because applyPreset reads m_preset and updateTypographyTokens reads the editor
// fields, and saving comes after it, so that the last write contains the results. The property's
// own signal is emitted last, when the members and the store already agree.
template <typename T>
void ThemeManager::assign(T &field, const T &value, void (ThemeManager::*changed)(), FollowUp followUp)
{
    // Compared before the store below, which would make the two equal.
    const bool differs = !(field == value);
    field = value;
    switch (followUp) {
    case FollowUp::Save:
        break;
    case FollowUp::Typography:
        // Runs during loading too, so the tokens follow the stored font without a separate step
        // afterwards.
        updateTypographyTokens();
        break;
    case FollowUp::Preset:
        // While loading, the preset is just recorded; the stored values read after it are the ones
        // that count, including edits made on top of the preset.
        if (!m_isLoadingSettings)
            applyPreset();
        break;
    }
    saveSettings();
    if (differs)
        emit(this->*changed)();
}

void ThemeManager::setMode(ThemeMode v)
{
    assign(m_mode, v, &ThemeManager::modeChanged, FollowUp::Save);
}
// Choosing a preset other than Custom makes 21 assignments in applyPreset, each of which saves,
// plus the save of the preset itself: the version rises by 22. Custom raises it by one. Choosing
// the preset already in force applies it again and so discards individual edits.
void ThemeManager::setPreset(ThemePreset v)
{
    assign(m_preset, v, &ThemeManager::presetChanged, FollowUp::Preset);
}
// Tokens are not stored and do not go through assign, so a direct call neither saves nor raises
// the settings version.
void ThemeManager::setTokens(const DesignTokens &value)
{
    // Token sets have no equality: every assignment is a change.
    m_tokens = value;
    emit tokensChanged();
}
void ThemeManager::setEditorFontFamily(const QString &v)
{
    assign(m_editorFontFamily, v, &ThemeManager::editorFontFamilyChanged, FollowUp::Typography);
}
void ThemeManager::setEditorFontSize(double v)
{
    assign(m_editorFontSize, v, &ThemeManager::editorFontSizeChanged, FollowUp::Typography);
}
void ThemeManager::setEditorLineHeight(double v)
{
    assign(m_editorLineHeight, v, &ThemeManager::editorLineHeightChanged, FollowUp::Typography);
}
// Spacings are not part of the typography tokens; they reach the editor through generateEditorCSS,
// so saving is the sole follow-up.
void ThemeManager::setParagraphSpacingBefore(double v)
{
    assign(m_paragraphSpacingBefore, v, &ThemeManager::paragraphSpacingBeforeChanged, FollowUp::Save);
}
void ThemeManager::setParagraphSpacingAfter(double v)
{
    assign(m_paragraphSpacingAfter, v, &ThemeManager::paragraphSpacingAfterChanged, FollowUp::Save);
}
void ThemeManager::setH1SpacingBefore(double v)
{
    assign(m_h1SpacingBefore, v, &ThemeManager::h1SpacingBeforeChanged, FollowUp::Save);
}
void ThemeManager::setH1SpacingAfter(double v)
{
    assign(m_h1SpacingAfter, v, &ThemeManager::h1SpacingAfterChanged, FollowUp::Save);
}
void ThemeManager::setH2SpacingBefore(double v)
{
    assign(m_h2SpacingBefore, v, &ThemeManager::h2SpacingBeforeChanged, FollowUp::Save);
}
void ThemeManager::setH2SpacingAfter(double v)
{
    assign(m_h2SpacingAfter, v, &ThemeManager::h2SpacingAfterChanged, FollowUp::Save);
}
void ThemeManager::setH3SpacingBefore(double v)
{
    assign(m_h3SpacingBefore, v, &ThemeManager::h3SpacingBeforeChanged, FollowUp::Save);
}
void ThemeManager::setH3SpacingAfter(double v)
{
    assign(m_h3SpacingAfter, v, &ThemeManager::h3SpacingAfterChanged, FollowUp::Save);
}
void ThemeManager::setEditorBackgroundColorLight(const QColor &v)
{
    assign(m_editorBackgroundColorLight, v, &ThemeManager::editorBackgroundColorLightChanged, FollowUp::Save);
}
void ThemeManager::setEditorBackgroundColorDark(const QColor &v)
{
    assign(m_editorBackgroundColorDark, v, &ThemeManager::editorBackgroundColorDarkChanged, FollowUp::Save);
}
void ThemeManager::setTitleTextColorLight(const QColor &v)
{
    assign(m_titleTextColorLight, v, &ThemeManager::titleTextColorLightChanged, FollowUp::Save);
}
void ThemeManager::setTitleTextColorDark(const QColor &v)
{
    assign(m_titleTextColorDark, v, &ThemeManager::titleTextColorDarkChanged, FollowUp::Save);
}
void ThemeManager::setHeadingTextColorLight(const QColor &v)
{
    assign(m_headingTextColorLight, v, &ThemeManager::headingTextColorLightChanged, FollowUp::Save);
}
void ThemeManager::setHeadingTextColorDark(const QColor &v)
{
    assign(m_headingTextColorDark, v, &ThemeManager::headingTextColorDarkChanged, FollowUp::Save);
}
void ThemeManager::setBodyTextColorLight(const QColor &v)
{
    assign(m_bodyTextColorLight, v, &ThemeManager::bodyTextColorLightChanged, FollowUp::Save);
}
void ThemeManager::setBodyTextColorDark(const QColor &v)
{
    assign(m_bodyTextColorDark, v, &ThemeManager::bodyTextColorDarkChanged, FollowUp::Save);
}
void ThemeManager::setEditorContentWidth(double v)
{
    assign(m_editorContentWidth, v, &ThemeManager::editorContentWidthChanged, FollowUp::Save);
}
void ThemeManager::setEditorPadding(double v)
{
    assign(m_editorPadding, v, &ThemeManager::editorPaddingChanged, FollowUp::Save);
}
// Changes just the flag. selectAccentOption is the call that keeps the flag, the option and the
// custom colour consistent.
void ThemeManager::setUseSystemAccent(bool v)
{
    assign(m_useSystemAccent, v, &ThemeManager::useSystemAccentChanged, FollowUp::Save);
}
void ThemeManager::setCustomAccentColor(const QColor &v)
{
    assign(m_customAccentColor, v, &ThemeManager::customAccentColorChanged, FollowUp::Save);
}
// Records the choice without any effect on the accent drawn, since accentColor does not read it.
void ThemeManager::setSelectedAccentOption(AccentColorOption v)
{
    assign(m_selectedAccentOption, v, &ThemeManager::selectedAccentOptionChanged, FollowUp::Save);
}

void ThemeManager::saveSettings()
{
    // Keeps half-loaded members from being written over stored values that have not been read yet.
    if (m_isLoadingSettings)
        return;
    ++m_editorSettingsVersion;
    // Emitted before the writes below, so a directly connected listener should read the new values
    // from this object; the store still holds the old ones.
    emit editorSettingsVersionChanged();

    // The fallback is written when hexString gives no text for a colour. For the editor colours it
    // is the Apple value, whichever preset is in force.
    auto color = [](const QColor &c, const char *fallback) {
        return Color::hexString(c).value_or(QLatin1StringView(fallback));
    };
    core::Settings &s = *m_settings;
    // Enumerations are stored as their raw texts, which loadSettings turns back with the matching
    // FromRaw functions.
    s.setValue(kMode, rawValue(m_mode));
    s.setValue(kPreset, rawValue(m_preset));
    s.setValue(kFontFamily, m_editorFontFamily);
    s.setValue(kFontSize, m_editorFontSize);
    s.setValue(kLineHeight, m_editorLineHeight);
    s.setValue(kParagraphBefore, m_paragraphSpacingBefore);
    s.setValue(kParagraphAfter, m_paragraphSpacingAfter);
    s.setValue(kH1Before, m_h1SpacingBefore);
    s.setValue(kH1After, m_h1SpacingAfter);
    s.setValue(kH2Before, m_h2SpacingBefore);
    s.setValue(kH2After, m_h2SpacingAfter);
    s.setValue(kH3Before, m_h3SpacingBefore);
    s.setValue(kH3After, m_h3SpacingAfter);
    s.setValue(kBackgroundLight, color(m_editorBackgroundColorLight, "#ffffff"));
    s.setValue(kBackgroundDark, color(m_editorBackgroundColorDark, "#1e1e1e"));
    s.setValue(kTitleLight, color(m_titleTextColorLight, "#000000"));
    s.setValue(kTitleDark, color(m_titleTextColorDark, "#ffffff"));
    s.setValue(kHeadingLight, color(m_headingTextColorLight, "#1a1a1a"));
    s.setValue(kHeadingDark, color(m_headingTextColorDark, "#f0f0f0"));
    s.setValue(kBodyLight, color(m_bodyTextColorLight, "#1a1a1a"));
    s.setValue(kBodyDark, color(m_bodyTextColorDark, "#e6e6e6"));
    s.setValue(kContentWidth, m_editorContentWidth);
    s.setValue(kPadding, m_editorPadding);
    s.setValue(kUseSystemAccent, m_useSystemAccent);
    s.setValue(kAccentOption, rawValue(m_selectedAccentOption));
    s.setValue(kCustomAccent, color(m_customAccentColor, "#007AFF"));
}

// Must run with the loading flag set, because values are assigned through the ordinary setters.
// Otherwise the first one, setMode, would save all keys from the initial members: a stored font
// size of 20 would be overwritten with 16 before it was read.
void ThemeManager::loadSettings()
{
    core::Settings &s = *m_settings;
    // Absent and unconvertible values look the same to the callers, which then keep the current
    // member. An empty string counts as present.
    auto text = [&](const QString &key) -> std::optional<QString> {
        const QVariant v = s.value(key);
        if (!v.isValid() || !v.canConvert<QString>())
            return std::nullopt;
        return v.toString();
    };
    // A missing key needs no test of its own: the fallback 0 passed here is not positive, so
    // acceptableSize rejects it and the member keeps its value.
    auto size = [&](const QString &key, void (ThemeManager::*setter)(double)) {
        const double value = s.number(key, 0);
        if (acceptableSize(value))
            (this->*setter)(value);
    };
    auto spacing = [&](const QString &key, void (ThemeManager::*setter)(double)) {
        // Zero is a legitimate spacing, so unlike a size it cannot double as the sign of a missing
        // key. Negative spacings are accepted as well; just infinities and NaN are dropped.
        if (!s.contains(key))
            return;
        const double value = s.number(key, 0);
        if (std::isfinite(value))
            (this->*setter)(value);
    };
    // Text that does not parse is skipped without a log entry, unlike the backgrounds in
    // loadBackground.
    auto color = [&](const QString &key, void (ThemeManager::*setter)(const QColor &)) {
        if (const std::optional<QString> t = text(key)) {
            if (const std::optional<QColor> c = Color::fromHex(*t))
                (this->*setter)(*c);
        }
    };

    if (const auto t = text(kMode)) {
        if (const auto mode = themeModeFromRaw(*t))
            setMode(*mode);
    }
    if (const auto t = text(kPreset)) {
        if (const auto preset = themePresetFromRaw(*t))
            setPreset(*preset);
    }
    if (const auto t = text(kFontFamily))
        setEditorFontFamily(*t);
    // Together with the family above, these two rebuild the editor body style of the tokens as
    // they are assigned.
    size(kFontSize, &ThemeManager::setEditorFontSize);
    size(kLineHeight, &ThemeManager::setEditorLineHeight);
    spacing(kParagraphBefore, &ThemeManager::setParagraphSpacingBefore);
    spacing(kParagraphAfter, &ThemeManager::setParagraphSpacingAfter);
    spacing(kH1Before, &ThemeManager::setH1SpacingBefore);
    spacing(kH1After, &ThemeManager::setH1SpacingAfter);
    spacing(kH2Before, &ThemeManager::setH2SpacingBefore);
    spacing(kH2After, &ThemeManager::setH2SpacingAfter);
    spacing(kH3Before, &ThemeManager::setH3SpacingBefore);
    spacing(kH3After, &ThemeManager::setH3SpacingAfter);
    loadBackground(kBackgroundLight, u"#ffffff"_s, u"light"_s, u"white"_s,
                   &ThemeManager::setEditorBackgroundColorLight);
    loadBackground(kBackgroundDark, u"#1e1e1e"_s, u"dark"_s, u"dark gray"_s,
                   &ThemeManager::setEditorBackgroundColorDark);
    color(kTitleLight, &ThemeManager::setTitleTextColorLight);
    color(kTitleDark, &ThemeManager::setTitleTextColorDark);
    color(kHeadingLight, &ThemeManager::setHeadingTextColorLight);
    color(kHeadingDark, &ThemeManager::setHeadingTextColorDark);
    color(kBodyLight, &ThemeManager::setBodyTextColorLight);
    color(kBodyDark, &ThemeManager::setBodyTextColorDark);
    size(kContentWidth, &ThemeManager::setEditorContentWidth);
    size(kPadding, &ThemeManager::setEditorPadding);
    if (s.contains(kUseSystemAccent))
        setUseSystemAccent(s.boolean(kUseSystemAccent, false));
    if (const auto t = text(kAccentOption)) {
        // Uses the plain setter: selectAccentOption returns at once while loading, and outside
        // loading it would replace the custom colour that is read next.
        if (const auto option = accentColorOptionFromRaw(*t))
            setSelectedAccentOption(*option);
    }
    color(kCustomAccent, &ThemeManager::setCustomAccentColor);
}

// Calls the setter in every case, with the stored colour or the default. An empty stored text
// takes the default silently, while unreadable text is logged first; `which` and `defaultName`
// serve just that message. `defaultText` has to parse, as its result is dereferenced.
void ThemeManager::loadBackground(const QString &key, const QString &defaultText, const QString &which,
                                  const QString &defaultName, void (ThemeManager::*setter)(const QColor &))
{
    const QString stored = m_settings->string(key);
    QColor color;
    if (stored.isEmpty()) {
        color = *Color::fromHex(defaultText);
    } else if (const std::optional<QColor> parsed = Color::fromHex(stored)) {
        color = *parsed;
    } else {
        core::Log::write(u"⚠️ Failed to parse "_s + which + u" background color: "_s + stored +
                         u", using default "_s + defaultName);
        color = *Color::fromHex(defaultText);
    }
    (this->*setter)(color);
}

// Overwrites individual edits to the properties assigned below. Mode, accent option, accent flag
// and custom accent colour are left alone.
void ThemeManager::applyPreset()
{
    const PresetValues *values = presetValues(m_preset);
    if (!values)
        return;
    // Has to come before the font setters: they patch the editor family and body style into the
    // current tokens, and a later reset to the standard set would wipe that out.
    setTokens(DesignTokens::standard());
    // The three typography setters each rebuild the tokens, so listeners see steps in between.
    // Going from a size of 20 to Soft, tokensChanged first reports the standard set, then Avenir
    // at 20, then Avenir at 16, and a fourth time after the line height.
    setEditorFontFamily(QString::fromUtf8(values->family));
    setEditorFontSize(kFontSize16);
    setEditorLineHeight(kLineHeight14);
    setParagraphSpacingBefore(kParagraphBeforeValue);
    setParagraphSpacingAfter(kParagraphAfterValue);
    setH1SpacingBefore(kH1BeforeValue);
    setH1SpacingAfter(0);
    setH2SpacingBefore(kH2BeforeValue);
    setH2SpacingAfter(0);
    setH3SpacingBefore(kH3BeforeValue);
    setH3SpacingAfter(0);
    setEditorContentWidth(kContentWidthValue);
    setEditorPadding(kPaddingValue);
    setEditorBackgroundColorLight(hex(values->backgroundLight));
    setEditorBackgroundColorDark(hex(values->backgroundDark));
    setTitleTextColorLight(hex(values->titleLight));
    setTitleTextColorDark(hex(values->titleDark));
    setHeadingTextColorLight(hex(values->headingLight));
    setHeadingTextColorDark(hex(values->headingDark));
    setBodyTextColorLight(hex(values->bodyLight));
    setBodyTextColorDark(hex(values->bodyDark));
}

// Gives what a title reset returns to, not necessarily what is shown now. Editing a colour or
// spacing leaves m_preset unchanged, so under WarmCosy this still yields #220000, #f5e6e6 and the
// spacings 1.5 and 0. Under Custom it yields the current values.
PresetStyle ThemeManager::presetTitleStyle() const
{
    if (const PresetValues *v = presetValues(m_preset))
        return {hex(v->titleLight), hex(v->titleDark), {kH1BeforeValue, 0}};
    return {m_titleTextColorLight, m_titleTextColorDark, {m_h1SpacingBefore, m_h1SpacingAfter}};
}

// The spacings are ordered H2 before, H2 after, H3 before, H3 after; resetHeadingStyle picks them
// by index, so both must change together. The presets give 1.2, 0, 1.0, 0.
PresetStyle ThemeManager::presetHeadingStyle() const
{
    if (const PresetValues *v = presetValues(m_preset))
        return {hex(v->headingLight), hex(v->headingDark), {kH2BeforeValue, 0, kH3BeforeValue, 0}};
    return {m_headingTextColorLight,
            m_headingTextColorDark,
            {m_h2SpacingBefore, m_h2SpacingAfter, m_h3SpacingBefore, m_h3SpacingAfter}};
}

// The spacings are paragraph before, then after: 0 and 0.3 for a preset.
PresetStyle ThemeManager::presetBodyStyle() const
{
    if (const PresetValues *v = presetValues(m_preset))
        return {hex(v->bodyLight), hex(v->bodyDark), {kParagraphBeforeValue, kParagraphAfterValue}};
    return {m_bodyTextColorLight, m_bodyTextColorDark, {m_paragraphSpacingBefore, m_paragraphSpacingAfter}};
}

// Goes through the setters, so it saves four times, once per property. Under Custom the values
// stay the same, yet those saves and version steps still happen.
void ThemeManager::resetTitleStyle()
{
    const PresetStyle s = presetTitleStyle();
    setTitleTextColorLight(s.colorLight);
    setTitleTextColorDark(s.colorDark);
    setH1SpacingBefore(s.spacings.at(0));
    setH1SpacingAfter(s.spacings.at(1));
}

// Covers both heading levels, which share one colour pair but have separate spacings.
void ThemeManager::resetHeadingStyle()
{
    const PresetStyle s = presetHeadingStyle();
    setHeadingTextColorLight(s.colorLight);
    setHeadingTextColorDark(s.colorDark);
    setH2SpacingBefore(s.spacings.at(0));
    setH2SpacingAfter(s.spacings.at(1));
    setH3SpacingBefore(s.spacings.at(2));
    setH3SpacingAfter(s.spacings.at(3));
}

// Restores body colours and paragraph spacing; font family, size and line height are not part of
// the body style and stay as they are.
void ThemeManager::resetBodyStyle()
{
    const PresetStyle s = presetBodyStyle();
    setBodyTextColorLight(s.colorLight);
    setBodyTextColorDark(s.colorDark);
    setParagraphSpacingBefore(s.spacings.at(0));
    setParagraphSpacingAfter(s.spacings.at(1));
}

void ThemeManager::updateTypographyTokens()
{
    // Works on a copy and hands it to setTokens, so the other tokens are preserved and listeners
    // are told once per rebuild.
    DesignTokens tokens = m_tokens;
    std::optional<QString> bodyFamily;
    // For the system font the body style carries no family, while editorFamily still receives the
    // name.
    if (m_editorFontFamily != kSystemFont)
        bodyFamily = m_editorFontFamily;
    tokens.typography.editorFamily = m_editorFontFamily;
    tokens.typography.editorBody =
        TextStyle{m_editorFontSize, FontWeight::Regular, m_editorLineHeight, 0, bodyFamily};
    setTokens(tokens);
}

void ThemeManager::selectAccentOption(AccentColorOption option)
{
    if (m_isLoadingSettings)
        return;
    // The option is saved first, then the flag and possibly the colour, so one selection makes two
    // saves for Custom or System and three for a named colour.
    setSelectedAccentOption(option);
    switch (option) {
    case AccentColorOption::Custom:
        // The custom colour is not touched: it is still the last one set, which may come from a
        // named option chosen earlier.
        setUseSystemAccent(false);
        break;
    case AccentColorOption::System:
        setUseSystemAccent(true);
        break;
    default:
        setUseSystemAccent(false);
        // A named option overwrites the custom colour, from which accentColor then reads. The
        // lookup is dereferenced, so an option without a fixed colour needs a case of its own
        // above.
        setCustomAccentColor(*theme::color(option));
        break;
    }
}

// The platform accent may differ between schemes; the custom colour is the same for both.
QColor ThemeManager::accentColor(ColorScheme scheme) const
{
    return m_useSystemAccent ? PlatformColors::accent(scheme) : m_customAccentColor;
}

// Takes a definite scheme; m_mode is not consulted, so the caller resolves "System" beforehand.
// The result depends on the tokens as well as the stored properties, and a caller that caches it
// needs to watch tokensChanged besides the settings version.
QString ThemeManager::generateEditorCSS(ColorScheme scheme) const
{
    const bool dark = scheme == ColorScheme::Dark;
    EditorStylesheetInputs in;
    in.colors = m_tokens.colors;
    in.typography = m_tokens.typography;
    in.accent = accentColor(scheme);
    in.editorFontFamily = m_editorFontFamily;
    in.editorFontSize = m_editorFontSize;
    in.editorLineHeight = m_editorLineHeight;
    in.paragraphSpacingBefore = m_paragraphSpacingBefore;
    in.paragraphSpacingAfter = m_paragraphSpacingAfter;
    in.h1SpacingBefore = m_h1SpacingBefore;
    in.h1SpacingAfter = m_h1SpacingAfter;
    in.h2SpacingBefore = m_h2SpacingBefore;
    in.h2SpacingAfter = m_h2SpacingAfter;
    in.h3SpacingBefore = m_h3SpacingBefore;
    in.h3SpacingAfter = m_h3SpacingAfter;
    // Background and the three text colours exist as light and dark pairs; the rest of the inputs
    // copied from members are the same for both schemes.
    in.background = dark ? m_editorBackgroundColorDark : m_editorBackgroundColorLight;
    in.titleText = dark ? m_titleTextColorDark : m_titleTextColorLight;
    in.headingText = dark ? m_headingTextColorDark : m_headingTextColorLight;
    in.bodyText = dark ? m_bodyTextColorDark : m_bodyTextColorLight;
    in.editorContentWidth = m_editorContentWidth;
    in.editorPadding = m_editorPadding;
    return EditorStylesheet::generate(in, scheme);
}

} // namespace tolvu::theme
