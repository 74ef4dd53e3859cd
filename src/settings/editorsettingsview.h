// The Editor page: preset, typography, colours and spacings of the editor theme, the content width,
// a sample text, and spell checking with the custom words. Controls write their owner at once.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QTextLayout;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tolvu::core {
class Settings;
}
namespace tolvu::theme {
class ThemeManager;
}
namespace tolvu::editor {
class CustomDictionaryManager;
}

namespace tolvu::settings {

class SettingsForm;
class SliderRow;

// One entry of the font picker: the family it selects and the text it shows.
struct FontEntry
{
    QString family;
    QString label;
    friend bool operator==(const FontEntry &, const FontEntry &) = default;
};

// The built-in entries present: the system entry always, each other one only when installed.
QList<FontEntry> builtInFontOptions(const QStringList &installedFamilies);
// The other families after the built-ins: sorted input, built-in values dropped, at most 50.
QStringList otherFontFamilies(const QStringList &sortedFamilies, const QList<FontEntry> &builtIns);
// Families sorted by plain, case-sensitive comparison.
QStringList sortedFontFamilies(QStringList families);
// "AU", "UK" or "US" for the region code of a locale (empty: none).
QString automaticSpellingVariant(const QString &region);

// The sample of the chosen font, size and line height.
class EditorSamplePreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorSamplePreview)

public:
    static QString sampleText() { return QStringLiteral("The quick brown fox jumps over the lazy dog."); }

    explicit EditorSamplePreview(QWidget *parent = nullptr);
    void setStyle(const QString &family, double size, double lineHeight);

    QFont sampleFont() const { return m_font; }
    // Extra space between lines: (line height - 1) x size.
    double lineGap() const { return m_lineGap; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the sample out in lines of a width, the line gap between them; returns the height.
    int layoutSample(QTextLayout &layout, int textWidth) const;

    QFont m_font;
    double m_lineGap = 0;
};

class EditorSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorSettingsView)

public:
    // The installed families come from the font database; settings null: the process-wide ones.
    EditorSettingsView(theme::ThemeManager *themeManager, editor::CustomDictionaryManager *dictionary,
                       core::Settings *settings, QWidget *parent = nullptr);
    EditorSettingsView(theme::ThemeManager *themeManager, editor::CustomDictionaryManager *dictionary,
                       core::Settings *settings, const QStringList &installedFamilies, QWidget *parent = nullptr);
    ~EditorSettingsView() override;

    // The installed families as read when the page was made, sorted.
    QStringList availableFonts() const { return m_availableFonts; }

    // What is on screen, for tests. Slider rows, colour wells and reset buttons are also found by the
    // theme property's name ("editorFontSize", "titleTextColorLight", "resetTitleStyle").
    QComboBox *presetPicker() const { return m_presetPicker; }
    QComboBox *fontPicker() const { return m_fontPicker; }
    EditorSamplePreview *preview() const { return m_preview; }
    QCheckBox *spellCheckToggle() const { return m_spellToggle; }
    QComboBox *languagePicker() const { return m_languagePicker; }
    QToolButton *dictionaryDisclosure() const { return m_dictionaryDisclosure; }
    QLabel *dictionaryCount() const { return m_dictionaryCount; }
    QWidget *dictionaryContent() const { return m_dictionaryContent; }
    // The words listed, in order.
    QStringList listedWords() const;
    QWidget *systemDictionaryRow() const { return m_systemRow; }
    QLabel *systemDictionaryCount() const { return m_systemCount; }

private:
    void buildPreset(SettingsForm *form);
    void buildTypography(SettingsForm *form);
    void buildColors(SettingsForm *form);
    void buildTextStyles(SettingsForm *form);
    void buildLayout(SettingsForm *form);
    void buildPreview(SettingsForm *form);
    void buildSpelling(SettingsForm *form);

    SliderRow *bindSlider(SliderRow *row, const QString &property, double (theme::ThemeManager::*get)() const,
                          void (theme::ThemeManager::*set)(double), void (theme::ThemeManager::*changed)());
    QWidget *colorRow(const QString &label, const QString &property, QColor (theme::ThemeManager::*get)() const,
                      void (theme::ThemeManager::*set)(const QColor &), void (theme::ThemeManager::*changed)(),
                      QWidget *parent);

    void followPreset();
    void followFont();
    void followPreview();
    void followSpelling();
    void followWords();

    QPointer<theme::ThemeManager> m_themeManager;
    QPointer<editor::CustomDictionaryManager> m_dictionary;
    core::Settings *m_settings = nullptr;
    QStringList m_availableFonts;

    QComboBox *m_presetPicker = nullptr;
    QComboBox *m_fontPicker = nullptr;
    EditorSamplePreview *m_preview = nullptr;
    QCheckBox *m_spellToggle = nullptr;
    QComboBox *m_languagePicker = nullptr;
    QToolButton *m_dictionaryDisclosure = nullptr;
    QWidget *m_dictionaryGroup = nullptr;
    QLabel *m_dictionaryCount = nullptr;
    QWidget *m_dictionaryContent = nullptr;
    QVBoxLayout *m_wordsLayout = nullptr;
    QWidget *m_systemRow = nullptr;
    QLabel *m_systemCount = nullptr;
};

} // namespace tolvu::settings
