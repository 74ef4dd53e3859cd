// The user's appearance settings, kept under the "theme." keys, and the design tokens in force.
#pragma once

#include <theme/appearance.h>
#include <theme/designtokens.h>

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace tolvu::core {
class Settings;
}

namespace tolvu::theme {

// One group of preset values: two colours (light, dark) and the group's spacings in order.
struct PresetStyle
{
    QColor colorLight;
    QColor colorDark;
    QList<double> spacings;
};

// Every assignment of a stored property runs its follow-up and saves all twenty-six keys, also when
// the value is unchanged; the property's change signal is emitted only when the value differs, after
// the follow-up. `tokensChanged` is emitted on every assignment of the tokens.
class ThemeManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeManager)

public:
    // Reads the stored settings; null means the process-wide settings.
    explicit ThemeManager(core::Settings *settings = nullptr, QObject *parent = nullptr);
    ~ThemeManager() override;

    qint64 editorSettingsVersion() const { return m_editorSettingsVersion; }
    bool isLoadingSettings() const { return m_isLoadingSettings; }
    ThemeMode mode() const { return m_mode; }
    ThemePreset preset() const { return m_preset; }
    const DesignTokens &tokens() const { return m_tokens; }
    QString editorFontFamily() const { return m_editorFontFamily; }
    double editorFontSize() const { return m_editorFontSize; }
    double editorLineHeight() const { return m_editorLineHeight; }
    double paragraphSpacingBefore() const { return m_paragraphSpacingBefore; }
    double paragraphSpacingAfter() const { return m_paragraphSpacingAfter; }
    double h1SpacingBefore() const { return m_h1SpacingBefore; }
    double h1SpacingAfter() const { return m_h1SpacingAfter; }
    double h2SpacingBefore() const { return m_h2SpacingBefore; }
    double h2SpacingAfter() const { return m_h2SpacingAfter; }
    double h3SpacingBefore() const { return m_h3SpacingBefore; }
    double h3SpacingAfter() const { return m_h3SpacingAfter; }
    QColor editorBackgroundColorLight() const { return m_editorBackgroundColorLight; }
    QColor editorBackgroundColorDark() const { return m_editorBackgroundColorDark; }
    QColor titleTextColorLight() const { return m_titleTextColorLight; }
    QColor titleTextColorDark() const { return m_titleTextColorDark; }
    QColor headingTextColorLight() const { return m_headingTextColorLight; }
    QColor headingTextColorDark() const { return m_headingTextColorDark; }
    QColor bodyTextColorLight() const { return m_bodyTextColorLight; }
    QColor bodyTextColorDark() const { return m_bodyTextColorDark; }
    double editorContentWidth() const { return m_editorContentWidth; }
    double editorPadding() const { return m_editorPadding; }
    bool useSystemAccent() const { return m_useSystemAccent; }
    QColor customAccentColor() const { return m_customAccentColor; }
    AccentColorOption selectedAccentOption() const { return m_selectedAccentOption; }

    void setMode(ThemeMode value);
    void setPreset(ThemePreset value);
    void setTokens(const DesignTokens &value);
    void setEditorFontFamily(const QString &value);
    void setEditorFontSize(double value);
    void setEditorLineHeight(double value);
    void setParagraphSpacingBefore(double value);
    void setParagraphSpacingAfter(double value);
    void setH1SpacingBefore(double value);
    void setH1SpacingAfter(double value);
    void setH2SpacingBefore(double value);
    void setH2SpacingAfter(double value);
    void setH3SpacingBefore(double value);
    void setH3SpacingAfter(double value);
    void setEditorBackgroundColorLight(const QColor &value);
    void setEditorBackgroundColorDark(const QColor &value);
    void setTitleTextColorLight(const QColor &value);
    void setTitleTextColorDark(const QColor &value);
    void setHeadingTextColorLight(const QColor &value);
    void setHeadingTextColorDark(const QColor &value);
    void setBodyTextColorLight(const QColor &value);
    void setBodyTextColorDark(const QColor &value);
    void setEditorContentWidth(double value);
    void setEditorPadding(double value);
    void setUseSystemAccent(bool value);
    void setCustomAccentColor(const QColor &value);
    void setSelectedAccentOption(AccentColorOption value);

    // Counts the save and writes all keys; does nothing while the stored settings are read.
    void saveSettings();
    // Assigns the values of the preset in force (nothing for Custom).
    void applyPreset();
    PresetStyle presetTitleStyle() const;
    PresetStyle presetHeadingStyle() const;
    PresetStyle presetBodyStyle() const;
    void resetTitleStyle();
    void resetHeadingStyle();
    void resetBodyStyle();
    // Rebuilds the editor family and body style of `tokens` from the editor typography.
    void updateTypographyTokens();
    // Sets the option and, by it, the system-accent flag and the custom colour; ignored while loading.
    void selectAccentOption(AccentColorOption option);

    // The accent in force for a scheme: the platform accent or the custom colour.
    QColor accentColor(ColorScheme scheme) const;
    QString generateEditorCSS(ColorScheme scheme) const;

signals:
    void editorSettingsVersionChanged();
    void isLoadingSettingsChanged();
    void modeChanged();
    void presetChanged();
    void tokensChanged();
    void editorFontFamilyChanged();
    void editorFontSizeChanged();
    void editorLineHeightChanged();
    void paragraphSpacingBeforeChanged();
    void paragraphSpacingAfterChanged();
    void h1SpacingBeforeChanged();
    void h1SpacingAfterChanged();
    void h2SpacingBeforeChanged();
    void h2SpacingAfterChanged();
    void h3SpacingBeforeChanged();
    void h3SpacingAfterChanged();
    void editorBackgroundColorLightChanged();
    void editorBackgroundColorDarkChanged();
    void titleTextColorLightChanged();
    void titleTextColorDarkChanged();
    void headingTextColorLightChanged();
    void headingTextColorDarkChanged();
    void bodyTextColorLightChanged();
    void bodyTextColorDarkChanged();
    void editorContentWidthChanged();
    void editorPaddingChanged();
    void useSystemAccentChanged();
    void customAccentColorChanged();
    void selectedAccentOptionChanged();

private:
    enum class FollowUp { Save, Typography, Preset };
    template <typename T>
    void assign(T &field, const T &value, void (ThemeManager::*changed)(), FollowUp followUp);
    void setLoading(bool loading);
    void loadSettings();
    void loadBackground(const QString &key, const QString &defaultText, const QString &which,
                        const QString &defaultName, void (ThemeManager::*setter)(const QColor &));

    core::Settings *m_settings = nullptr;
    qint64 m_editorSettingsVersion = 0;
    bool m_isLoadingSettings = false;
    ThemeMode m_mode = ThemeMode::System;
    ThemePreset m_preset = ThemePreset::Apple;
    DesignTokens m_tokens = DesignTokens::standard();
    QString m_editorFontFamily = QStringLiteral(".AppleSystemUIFont");
    double m_editorFontSize = 16;
    double m_editorLineHeight = 1.4;
    double m_paragraphSpacingBefore = 0;
    double m_paragraphSpacingAfter = 0.3;
    double m_h1SpacingBefore = 1.5;
    double m_h1SpacingAfter = 0;
    double m_h2SpacingBefore = 1.2;
    double m_h2SpacingAfter = 0;
    double m_h3SpacingBefore = 1.0;
    double m_h3SpacingAfter = 0;
    QColor m_editorBackgroundColorLight;
    QColor m_editorBackgroundColorDark;
    QColor m_titleTextColorLight;
    QColor m_titleTextColorDark;
    QColor m_headingTextColorLight;
    QColor m_headingTextColorDark;
    QColor m_bodyTextColorLight;
    QColor m_bodyTextColorDark;
    double m_editorContentWidth = 720;
    double m_editorPadding = 32;
    bool m_useSystemAccent = false;
    QColor m_customAccentColor;
    AccentColorOption m_selectedAccentOption = AccentColorOption::Orange;
};

// The stored keys, in the order of writing and reading.
QStringList themeSettingsKeys();

} // namespace tolvu::theme
