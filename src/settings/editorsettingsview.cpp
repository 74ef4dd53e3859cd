/*
 * Builds the editor settings page: pickers, sliders and colour wells for the editor theme, a drawn
 * text sample, and the spell check section with the custom words. Data runs in a loop: a user's
 * edit goes to a setter on the theme manager or into the settings, the change signal comes back,
 * and a follow method or a bound row shows the new value. The build methods run once, from the
 * constructor, and where one calls a follow method it has created the widgets first. The theme
 * sections need a theme manager; the spelling section is built without one too.
 */
#include "editorsettingsview.h"

#include "colorwell.h"
#include "settingsform.h"
#include "sliderrow.h"

#include <core/settings.h>
#include <editor/customdictionarymanager.h>
#include <editor/spellchecker.h>
#include <theme/appearance.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolvu::settings {

namespace {

// Stands for the system font entry. builtInFontOptions keeps it without looking it up among the
// installed fonts, and editorPageDisplayFamily swaps it for a real family before drawing.
const QString editorPageSystemFamily = QStringLiteral(".AppleSystemUIFont");
constexpr int editorPageOtherFontLimit = 50;
// Applied on all four sides. heightForWidth and paintEvent must both use it, or the sample would
// wrap at one width when measured and at another when drawn.
constexpr int editorPagePreviewPadding = 12;

const QList<FontEntry> &editorPageBuiltInFonts()
{
    static const QList<FontEntry> entries = {
        {editorPageSystemFamily, QStringLiteral("System (SF Pro)")},
        {QStringLiteral("New York"), QStringLiteral("New York (Serif)")},
        {QStringLiteral("SF Mono"), QStringLiteral("SF Mono (Monospace)")},
        {QStringLiteral("Georgia"), QStringLiteral("Georgia (Serif)")},
        {QStringLiteral("Times"), QStringLiteral("Times (Serif)")},
        {QStringLiteral("Helvetica"), QStringLiteral("Helvetica (Sans)")},
        {QStringLiteral("Arial"), QStringLiteral("Arial (Sans)")},
        {QStringLiteral("Courier"), QStringLiteral("Courier (Monospace)")},
    };
    return entries;
}

struct EditorPageLanguage
{
    const char *label;
    const char *value;
};

constexpr EditorPageLanguage editorPageLanguages[] = {
    {"English (US)", "en_US"},
    {"English (UK)", "en_GB"},
    {"English (AU)", "en_AU"},
};

QString editorPageRegion()
{
    const QLocale locale = QLocale::system();
    return locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
}

// The family the sample is drawn in: the system entry stands for the desktop's own font.
QString editorPageDisplayFamily(const QString &family)
{
    return family == editorPageSystemFamily ? QApplication::font().family() : family;
}

QToolButton *editorPageResetButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(theme::ui::iconForSymbol(QStringLiteral("arrow.counterclockwise")));
    button->setIconSize(QSize(12, 12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Filters the built-in table in its own order. The names must match exactly, so with only Arial
// and Helvetica Neue installed the result is the system entry and Arial, without Helvetica.
QList<FontEntry> builtInFontOptions(const QStringList &installedFamilies)
{
    QList<FontEntry> out;
    for (const FontEntry &entry : editorPageBuiltInFonts()) {
        if (entry.family == editorPageSystemFamily || installedFamilies.contains(entry.family))
            out.append(entry);
    }
    return out;
}

// Takes families in the order given, so the list should come in sorted. The limit of 50 counts
// families added: a built-in one met on the way is skipped without using up a place.
QStringList otherFontFamilies(const QStringList &sortedFamilies, const QList<FontEntry> &builtIns)
{
    QStringList out;
    for (const QString &family : sortedFamilies) {
        if (out.size() == editorPageOtherFontLimit)
            break;
        const bool builtIn = std::any_of(builtIns.cbegin(), builtIns.cend(),
                                         [&family](const FontEntry &entry) { return entry.family == family; });
        if (!builtIn)
            out.append(family);
    }
    return out;
}

// Works on its own copy, so the caller's list keeps its order. The comparison goes by character
// code, which puts Zapfino before apple.
QStringList sortedFontFamilies(QStringList families)
{
    std::sort(families.begin(), families.end());
    return families;
}

// Gives the short tag shown beside the automatic entry. A resolved language other than en_AU or
// en_GB is shown as US.
QString automaticSpellingVariant(const QString &region)
{
    const QString language = editor::resolvedSpellCheckLanguage(QStringLiteral("auto"), region);
    if (language == QStringLiteral("en_AU"))
        return QStringLiteral("AU");
    if (language == QStringLiteral("en_GB"))
        return QStringLiteral("UK");
    return QStringLiteral("US");
}

// --- EditorSamplePreview

EditorSamplePreview::EditorSamplePreview(QWidget *parent) : QWidget(parent)
{
    // The height depends on how the text wraps, and layouts call heightForWidth only when the size
    // policy announces it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A size of 15.6 gives a 16-pixel font. A size that is not finite falls back to 16, and the result
// is at least 1 because Qt rejects a pixel size of zero.
void EditorSamplePreview::setStyle(const QString &family, double size, double lineHeight)
{
    QFont font(editorPageDisplayFamily(family));
    font.setPixelSize(std::max(1, int(std::lround(std::isfinite(size) ? size : 16))));
    m_font = font;
    // Extra space between lines, taken from the unrounded size: size 16 with line height 1.5 gives
    // (1.5 - 1.0) * 16 = 8 pixels. A line height below 1 gives a negative gap and moves the lines
    // together.
    m_lineGap = std::isfinite(lineHeight) && std::isfinite(size) ? (lineHeight - 1.0) * size : 0;
    // A new font or gap changes the height for the same width, so the parent layout has to ask
    // again; update alone would repaint in the old space.
    updateGeometry();
    update();
}

int EditorSamplePreview::layoutSample(QTextLayout &layout, int textWidth) const
{
    layout.beginLayout();
    qreal y = 0;
    for (int lines = 0;; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // In a widget no wider than its two paddings the width passed in is zero or negative; one
        // pixel is then used.
        line.setLineWidth(std::max(1, textWidth));
        // The gap goes above each line but the first, so there is none before the text or after
        // it.
        if (lines > 0)
            y += m_lineGap;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

int EditorSamplePreview::heightForWidth(int width) const
{
    QTextLayout layout(sampleText(), m_font);
    // The padding comes off the width before wrapping and is added to the height afterwards. A
    // width of 300 leaves 276 for text, and a text height of 73 makes a widget height of 97.
    return layoutSample(layout, width - 2 * editorPagePreviewPadding) + 2 * editorPagePreviewPadding;
}

QSize EditorSamplePreview::sizeHint() const
{
    return {300, heightForWidth(300)};
}

void EditorSamplePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, theme::ui::quaternaryFill(palette()));

    QTextLayout layout(sampleText(), m_font);
    layoutSample(layout, width() - 2 * editorPagePreviewPadding);
    painter.setPen(palette().color(QPalette::Text));
    layout.draw(&painter, QPointF(editorPagePreviewPadding, editorPagePreviewPadding));
}

// --- EditorSettingsView

EditorSettingsView::EditorSettingsView(theme::ThemeManager *themeManager, editor::CustomDictionaryManager *dictionary,
                                       core::Settings *settings, QWidget *parent)
    : EditorSettingsView(themeManager, dictionary, settings, QFontDatabase::families(), parent)
{
}

// A null settings pointer is replaced by the shared instance. The font list is sorted while the
// members are initialised, since buildTypography reads it from m_availableFonts and lists only a
// limited number of its families.
EditorSettingsView::EditorSettingsView(theme::ThemeManager *themeManager, editor::CustomDictionaryManager *dictionary,
                                       core::Settings *settings, const QStringList &installedFamilies,
                                       QWidget *parent)
    : QWidget(parent), m_themeManager(themeManager), m_dictionary(dictionary),
      m_settings(settings ? settings : core::Settings::instance()),
      m_availableFonts(sortedFontFamilies(installedFamilies))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    outer->addWidget(form);
    // The theme sections use the manager while they are built, and their follow methods do so
    // without a check. Those methods are connected only from within this branch, so without a
    // manager no signal reaches them.
    if (m_themeManager) {
        buildPreset(form);
        buildTypography(form);
        buildColors(form);
        buildTextStyles(form);
        buildLayout(form);
        buildPreview(form);
    }
    buildSpelling(form);
    form->finish();
}

EditorSettingsView::~EditorSettingsView() = default;

// Lists the presets with the enum number as item data. That number carries the choice both ways:
// the handler casts it back to a preset, and followPreset looks it up with findData.
void EditorSettingsView::buildPreset(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Preset"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);
    m_presetPicker = new QComboBox(panel);
    m_presetPicker->setObjectName(QStringLiteral("preset"));
    for (theme::ThemePreset preset : theme::allThemePresets())
        m_presetPicker->addItem(theme::rawValue(preset), int(preset));
    rows->addWidget(settingsFormRow(QStringLiteral("Theme Preset"), m_presetPicker, panel));
    QLabel *note = settingsSecondaryText(QStringLiteral("Presets provide starting points for typography, colors, and "
                                                        "spacing. Customize settings below."),
                                         panel);
    note->setWordWrap(true);
    rows->addWidget(note);
    // `activated` also reports the entry already shown: choosing it again applies the preset again.
    connect(m_presetPicker, &QComboBox::activated, this, [this](int index) {
        if (m_themeManager && index >= 0)
            m_themeManager->setPreset(theme::ThemePreset(m_presetPicker->itemData(index).toInt()));
    });
    connect(m_themeManager, &theme::ThemeManager::presetChanged, this, &EditorSettingsView::followPreset);
    followPreset();
}

void EditorSettingsView::buildTypography(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Typography"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);
    m_fontPicker = new QComboBox(panel);
    m_fontPicker->setObjectName(QStringLiteral("editorFontFamily"));
    m_fontPicker->setMaxVisibleItems(20);
    const QList<FontEntry> builtIns = builtInFontOptions(m_availableFonts);
    for (const FontEntry &entry : builtIns)
        m_fontPicker->addItem(entry.label, entry.family);
    if (!m_availableFonts.isEmpty())
        m_fontPicker->insertSeparator(m_fontPicker->count());
    for (const QString &family : otherFontFamilies(m_availableFonts, builtIns))
        m_fontPicker->addItem(family, family);
    rows->addWidget(settingsFormRow(QStringLiteral("Font"), m_fontPicker, panel));
    connect(m_fontPicker, &QComboBox::activated, this, [this](int index) {
        // The separator carries no data, so an index that points to it gives an invalid variant
        // and sets nothing.
        const QVariant family = m_fontPicker->itemData(index);
        if (m_themeManager && family.isValid())
            m_themeManager->setEditorFontFamily(family.toString());
    });
    connect(m_themeManager, &theme::ThemeManager::editorFontFamilyChanged, this, &EditorSettingsView::followFont);
    followFont();

    rows->addWidget(bindSlider(new SliderRow(QStringLiteral("Font Size"), 12, 24, 1, pointsText, 40, panel),
                               QStringLiteral("editorFontSize"), &theme::ThemeManager::editorFontSize,
                               &theme::ThemeManager::setEditorFontSize, &theme::ThemeManager::editorFontSizeChanged));
    rows->addWidget(bindSlider(new SliderRow(QStringLiteral("Line Height"), 1.0, 2.0, 0.1, oneDecimalText, 40, panel),
                               QStringLiteral("editorLineHeight"), &theme::ThemeManager::editorLineHeight,
                               &theme::ThemeManager::setEditorLineHeight,
                               &theme::ThemeManager::editorLineHeightChanged));
}

void EditorSettingsView::buildColors(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Background Colors"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);
    rows->addWidget(colorRow(QStringLiteral("Light Mode"), QStringLiteral("editorBackgroundColorLight"),
                             &theme::ThemeManager::editorBackgroundColorLight,
                             &theme::ThemeManager::setEditorBackgroundColorLight,
                             &theme::ThemeManager::editorBackgroundColorLightChanged, panel));
    rows->addWidget(colorRow(QStringLiteral("Dark Mode"), QStringLiteral("editorBackgroundColorDark"),
                             &theme::ThemeManager::editorBackgroundColorDark,
                             &theme::ThemeManager::setEditorBackgroundColorDark,
                             &theme::ThemeManager::editorBackgroundColorDarkChanged, panel));
}

// Builds the title, heading and body sections from one table, because they differ only in texts
// and in the ThemeManager members that colorRow, bindSlider and the reset button call.
void EditorSettingsView::buildTextStyles(SettingsForm *form)
{
    using TM = theme::ThemeManager;
    struct TextStyleSection
    {
        QString header;
        QString prefix;      // colour properties
        QString spacing;     // spacing properties
        QString reset;
        // A getter, setter and change signal must belong to the same property. The compiler cannot
        // tell light from dark or before from after, as their types are the same, so a swapped
        // pointer would build and edit the wrong value.
        QColor (TM::*lightGet)() const;
        void (TM::*lightSet)(const QColor &);
        void (TM::*lightChanged)();
        QColor (TM::*darkGet)() const;
        void (TM::*darkSet)(const QColor &);
        void (TM::*darkChanged)();
        double (TM::*beforeGet)() const;
        void (TM::*beforeSet)(double);
        void (TM::*beforeChanged)();
        double (TM::*afterGet)() const;
        void (TM::*afterSet)(double);
        void (TM::*afterChanged)();
        void (TM::*resetCall)();
    };
    const TextStyleSection sections[] = {
        {QStringLiteral("Title Style"), QStringLiteral("titleTextColor"), QStringLiteral("h1Spacing"),
         QStringLiteral("resetTitleStyle"), &TM::titleTextColorLight, &TM::setTitleTextColorLight,
         &TM::titleTextColorLightChanged, &TM::titleTextColorDark, &TM::setTitleTextColorDark,
         &TM::titleTextColorDarkChanged, &TM::h1SpacingBefore, &TM::setH1SpacingBefore, &TM::h1SpacingBeforeChanged,
         &TM::h1SpacingAfter, &TM::setH1SpacingAfter, &TM::h1SpacingAfterChanged, &TM::resetTitleStyle},
        {QStringLiteral("Heading Style"), QStringLiteral("headingTextColor"), QStringLiteral("h2Spacing"),
         QStringLiteral("resetHeadingStyle"), &TM::headingTextColorLight, &TM::setHeadingTextColorLight,
         &TM::headingTextColorLightChanged, &TM::headingTextColorDark, &TM::setHeadingTextColorDark,
         &TM::headingTextColorDarkChanged, &TM::h2SpacingBefore, &TM::setH2SpacingBefore, &TM::h2SpacingBeforeChanged,
         &TM::h2SpacingAfter, &TM::setH2SpacingAfter, &TM::h2SpacingAfterChanged, &TM::resetHeadingStyle},
        {QStringLiteral("Body Style"), QStringLiteral("bodyTextColor"), QStringLiteral("paragraphSpacing"),
         QStringLiteral("resetBodyStyle"), &TM::bodyTextColorLight, &TM::setBodyTextColorLight,
         &TM::bodyTextColorLightChanged, &TM::bodyTextColorDark, &TM::setBodyTextColorDark,
         &TM::bodyTextColorDarkChanged, &TM::paragraphSpacingBefore, &TM::setParagraphSpacingBefore,
         &TM::paragraphSpacingBeforeChanged, &TM::paragraphSpacingAfter, &TM::setParagraphSpacingAfter,
         &TM::paragraphSpacingAfterChanged, &TM::resetBodyStyle},
    };
    for (const TextStyleSection &section : sections) {
        auto *header = new QWidget;
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        QLabel *title = theme::ui::styledLabel(section.header, theme::ui::TextStyle::Footnote,
                                               theme::ui::secondaryColor(palette()), header, QFont::DemiBold);
        headerLayout->addWidget(title);
        headerLayout->addStretch(1);
        QToolButton *reset = editorPageResetButton(section.reset, header);
        headerLayout->addWidget(reset);
        // A copy, because sections is local and gone by the time the button is clicked; a
        // reference to the entry captured in the handler would dangle.
        const auto resetCall = section.resetCall;
        connect(reset, &QToolButton::clicked, this, [this, resetCall] {
            if (m_themeManager)
                (m_themeManager->*resetCall)();
        });

        QFrame *panel = form->addSection(header);
        QVBoxLayout *rows = SettingsForm::panelLayout(panel);
        // Object names are put together from the entry: titleTextColor and Light give
        // titleTextColorLight, h1Spacing and Before give h1SpacingBefore.
        rows->addWidget(colorRow(QStringLiteral("Light Mode Color"), section.prefix + QStringLiteral("Light"),
                                 section.lightGet, section.lightSet, section.lightChanged, panel));
        rows->addWidget(colorRow(QStringLiteral("Dark Mode Color"), section.prefix + QStringLiteral("Dark"),
                                 section.darkGet, section.darkSet, section.darkChanged, panel));
        rows->addWidget(bindSlider(new SpacingRow(QStringLiteral("Space Before"), panel),
                                   section.spacing + QStringLiteral("Before"), section.beforeGet, section.beforeSet,
                                   section.beforeChanged));
        rows->addWidget(bindSlider(new SpacingRow(QStringLiteral("Space After"), panel),
                                   section.spacing + QStringLiteral("After"), section.afterGet, section.afterSet,
                                   section.afterChanged));
    }
}

// Content width is bound like the other sliders but does not act on the preview, which follows
// only font, size and line height.
void EditorSettingsView::buildLayout(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Layout"));
    SettingsForm::panelLayout(panel)->addWidget(
        bindSlider(new SliderRow(QStringLiteral("Content Width"), 500, 900, 20, pixelsText, 50, panel),
                   QStringLiteral("editorContentWidth"), &theme::ThemeManager::editorContentWidth,
                   &theme::ThemeManager::setEditorContentWidth, &theme::ThemeManager::editorContentWidthChanged));
}

void EditorSettingsView::buildPreview(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Preview"));
    m_preview = new EditorSamplePreview(panel);
    SettingsForm::panelLayout(panel)->addWidget(m_preview);
    // Any of the three signals reloads all three values, because setStyle takes them together and
    // the line gap depends on size and line height at once.
    connect(m_themeManager, &theme::ThemeManager::editorFontFamilyChanged, this, &EditorSettingsView::followPreview);
    connect(m_themeManager, &theme::ThemeManager::editorFontSizeChanged, this, &EditorSettingsView::followPreview);
    connect(m_themeManager, &theme::ThemeManager::editorLineHeightChanged, this, &EditorSettingsView::followPreview);
    followPreview();
}

// Builds the spelling controls, which store their values in m_settings and not in the theme
// manager. The two follow calls come last because they use widgets made throughout this method
// without checking them.
void EditorSettingsView::buildSpelling(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Spell Check"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);

    m_spellToggle = new QCheckBox(QStringLiteral("Enable spell checking"), panel);
    m_spellToggle->setObjectName(editor::SpellCheckKeys::enabled);
    rows->addWidget(m_spellToggle);
    // clicked reports the user's own action. When followSpelling sets the box from the stored
    // value, this signal stays quiet and nothing is written back.
    connect(m_spellToggle, &QCheckBox::clicked, this,
            [this](bool checked) { m_settings->setValue(editor::SpellCheckKeys::enabled, checked); });

    m_languagePicker = new QComboBox(panel);
    m_languagePicker->setObjectName(editor::SpellCheckKeys::language);
    // The variant in brackets is worked out once, when the page is built. The stored value stays
    // auto, so the choice is not tied to the variant named here.
    m_languagePicker->addItem(QStringLiteral("Automatic (") + automaticSpellingVariant(editorPageRegion()) +
                                  QStringLiteral(")"),
                              QStringLiteral("auto"));
    m_languagePicker->insertSeparator(1);
    for (const EditorPageLanguage &language : editorPageLanguages)
        m_languagePicker->addItem(QString::fromLatin1(language.label), QString::fromLatin1(language.value));
    rows->addWidget(settingsFormRow(QStringLiteral("Language"), m_languagePicker, panel));
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_languagePicker->itemData(index);
        if (value.isValid())
            m_settings->setValue(editor::SpellCheckKeys::language, value.toString());
    });

    // The custom words: a collapsible group, collapsed when shown.
    m_dictionaryGroup = new QWidget(panel);
    auto *group = new QVBoxLayout(m_dictionaryGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    auto *label = new QWidget(m_dictionaryGroup);
    auto *labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    m_dictionaryDisclosure = new QToolButton(label);
    m_dictionaryDisclosure->setObjectName(QStringLiteral("customDictionary"));
    m_dictionaryDisclosure->setText(QStringLiteral("Custom Dictionary"));
    m_dictionaryDisclosure->setCheckable(true);
    m_dictionaryDisclosure->setChecked(false);
    m_dictionaryDisclosure->setAutoRaise(true);
    m_dictionaryDisclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dictionaryDisclosure->setArrowType(Qt::RightArrow);
    m_dictionaryDisclosure->setStyleSheet(
        QStringLiteral("QToolButton#customDictionary { border: none; background: transparent; }"));
    labelLayout->addWidget(m_dictionaryDisclosure);
    labelLayout->addStretch(1);
    m_dictionaryCount = theme::ui::styledLabel({}, theme::ui::TextStyle::Caption, theme::ui::secondaryColor(palette()),
                                               label);
    labelLayout->addWidget(m_dictionaryCount);
    group->addWidget(label);
    m_dictionaryContent = new QWidget(m_dictionaryGroup);
    m_wordsLayout = new QVBoxLayout(m_dictionaryContent);
    m_wordsLayout->setContentsMargins(20, 0, 0, 0);
    m_wordsLayout->setSpacing(2);
    // toggled fires only on a change, so the collapsed start has to be set by hand: button
    // unchecked, arrow to the right, content hidden.
    m_dictionaryContent->hide();
    group->addWidget(m_dictionaryContent);
    rows->addWidget(m_dictionaryGroup);
    connect(m_dictionaryDisclosure, &QToolButton::toggled, this, [this](bool open) {
        m_dictionaryDisclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_dictionaryContent->setVisible(open);
    });

    // This row hangs on the panel and not on m_dictionaryGroup, so switching spell checking off
    // leaves it enabled. followWords decides from the number of system words whether it is
    // visible.
    m_systemRow = new QWidget(panel);
    auto *systemLayout = new QHBoxLayout(m_systemRow);
    systemLayout->setContentsMargins(0, 0, 0, 0);
    systemLayout->addWidget(theme::ui::styledLabel(QStringLiteral("System Dictionary"), theme::ui::TextStyle::Body,
                                                   theme::ui::secondaryColor(palette()), m_systemRow));
    systemLayout->addStretch(1);
    m_systemCount = theme::ui::styledLabel({}, theme::ui::TextStyle::Caption, theme::ui::secondaryColor(palette()),
                                           m_systemRow);
    systemLayout->addWidget(m_systemCount);
    rows->addWidget(m_systemRow);

    // The controls above only write their values. It is through this signal that clearing the box
    // disables the language picker and the word list.
    connect(m_settings, &core::Settings::valueChanged, this, [this](const QString &key) {
        if (key == editor::SpellCheckKeys::enabled || key == editor::SpellCheckKeys::language)
            followSpelling();
    });
    if (m_dictionary) {
        connect(m_dictionary, &editor::CustomDictionaryManager::appWordsChanged, this, &EditorSettingsView::followWords);
        connect(m_dictionary, &editor::CustomDictionaryManager::systemWordsChanged, this,
                &EditorSettingsView::followWords);
    }
    followWords();
    followSpelling();
}

// Ties a slider row to one theme property in both directions and returns it, ready to go into a
// layout. User edits reach the setter through valueEdited; the changed signal brings the manager's
// value back through the getter. The manager must exist, since the first value is read without a
// check.
SliderRow *EditorSettingsView::bindSlider(SliderRow *row, const QString &property,
                                          double (theme::ThemeManager::*get)() const,
                                          void (theme::ThemeManager::*set)(double),
                                          void (theme::ThemeManager::*changed)())
{
    row->setObjectName(property);
    row->setValue((m_themeManager->*get)());
    connect(row, &SliderRow::valueEdited, this, [this, set](double value) {
        if (m_themeManager)
            (m_themeManager->*set)(value);
    });
    // The row is the context object, so the connection ends with the row and the handler cannot
    // touch a deleted one.
    connect(m_themeManager, changed, row, [this, row, get] { row->setValue((m_themeManager->*get)()); });
    return row;
}

// The colour counterpart of bindSlider, returning the labelled row instead of the control.
// ColorWell::setColor emits nothing, so neither the first fill nor a later refresh calls the
// setter; that happens only after choose has run.
QWidget *EditorSettingsView::colorRow(const QString &label, const QString &property,
                                      QColor (theme::ThemeManager::*get)() const,
                                      void (theme::ThemeManager::*set)(const QColor &),
                                      void (theme::ThemeManager::*changed)(), QWidget *parent)
{
    auto *well = new ColorWell(QSize(44, 24));
    well->setObjectName(property);
    well->setColor((m_themeManager->*get)());
    connect(well, &ColorWell::colorPicked, this, [this, set](const QColor &color) {
        if (m_themeManager)
            (m_themeManager->*set)(color);
    });
    connect(m_themeManager, changed, well, [this, well, get] { well->setColor((m_themeManager->*get)()); });
    return settingsFormRow(label, well, parent);
}

void EditorSettingsView::followPreset()
{
    // setCurrentIndex does not emit activated, the signal the picker's handler uses, so the preset
    // is not applied again. The blocker also holds back currentIndexChanged.
    const QSignalBlocker blocker(m_presetPicker);
    m_presetPicker->setCurrentIndex(m_presetPicker->findData(int(m_themeManager->preset())));
}

void EditorSettingsView::followFont()
{
    // A family that is not among the entries leaves the picker without a shown selection.
    const QSignalBlocker blocker(m_fontPicker);
    // The search goes by item data, not label. It returns -1 when nothing matches, for example for
    // a family beyond the limit of 50, and index -1 clears the selection.
    m_fontPicker->setCurrentIndex(m_fontPicker->findData(m_themeManager->editorFontFamily()));
}

void EditorSettingsView::followPreview()
{
    m_preview->setStyle(m_themeManager->editorFontFamily(), m_themeManager->editorFontSize(),
                        m_themeManager->editorLineHeight());
}

// Shows the stored values at the start and after either key changes. With checking off, the
// language picker and word list are disabled, while the box stays usable so that checking can be
// turned on again.
void EditorSettingsView::followSpelling()
{
    const bool enabled = editor::storedSpellCheckEnabled(m_settings);
    {
        const QSignalBlocker blocker(m_spellToggle);
        m_spellToggle->setChecked(enabled);
    }
    {
        const QSignalBlocker blocker(m_languagePicker);
        const QString language = editor::storedSpellCheckLanguage(m_settings);
        // A stored code with no entry in the picker gives -1 and leaves no language shown.
        m_languagePicker->setCurrentIndex(m_languagePicker->findData(language));
    }
    m_languagePicker->setEnabled(enabled);
    m_dictionaryGroup->setEnabled(enabled);
}

// Rebuilds the word rows and both counts on each call, with no attempt to match old rows to new
// ones. A missing dictionary counts as empty: zero words, the placeholder text, and no system row.
void EditorSettingsView::followWords()
{
    // Reading the counts loads both lists once per process; the load announces the lists again,
    // so it comes before the rows are rebuilt.
    const int customCount = m_dictionary ? m_dictionary->customWordCount() : 0;
    const int systemCount = m_dictionary ? m_dictionary->systemWordCount() : 0;
    // A row's own remove button may be what called: rows go once the event loop is back.
    while (QLayoutItem *item = m_wordsLayout->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // Taking an item out of the layout leaves its widget a child of m_dictionaryContent.
            // Hiding it at once keeps it from showing among the new rows while its deletion is
            // pending.
            row->hide();
            row->deleteLater();
        }
        // takeAt passes ownership of the item to the caller, and deleting it leaves the widget
        // alone.
        delete item;
    }
    m_dictionaryCount->setText(QString::number(customCount) + QStringLiteral(" words"));
    QStringList words = m_dictionary ? m_dictionary->appWords() : QStringList();
    // unique drops only neighbouring duplicates, so the sort has to come first: beta, alpha, beta
    // becomes alpha, beta, beta and then alpha, beta. Case counts, so Word and word keep separate
    // rows.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    if (words.isEmpty()) {
        // The placeholder is not given the object name word, which is how listedWords tells it
        // from a real row. The next rebuild removes it in the same loop as the rows.
        m_wordsLayout->addWidget(theme::ui::styledLabel(QStringLiteral("No custom words added yet"),
                                                        theme::ui::TextStyle::Caption,
                                                        theme::ui::secondaryColor(palette()), m_dictionaryContent));
    }
    for (const QString &word : std::as_const(words)) {
        auto *row = new QWidget(m_dictionaryContent);
        row->setObjectName(QStringLiteral("word"));
        row->setProperty("word", word);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(word, row);
        // QLabel would otherwise guess the format, and a word with tags in it could be shown as
        // rich text instead of as written.
        text->setTextFormat(Qt::PlainText);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(text);
        layout->addStretch(1);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeWord"));
        remove->setAutoRaise(true);
        remove->setIcon(theme::ui::iconForSymbol(QStringLiteral("xmark.circle.fill"),
                                                 theme::ui::secondaryColor(palette())));
        remove->setToolTip(QStringLiteral("Remove from dictionary"));
        layout->addWidget(remove);
        // The word is captured by value, since the list it comes from ends with this method. The
        // handler changes only the dictionary; the row goes when appWordsChanged brings
        // followWords round again.
        connect(remove, &QToolButton::clicked, this, [this, word] {
            if (m_dictionary)
                m_dictionary->removeWord(word);
        });
        m_wordsLayout->addWidget(row);
    }
    m_systemRow->setVisible(systemCount >= 1);
    m_systemCount->setText(QString::number(systemCount) + QStringLiteral(" words"));
}

// Reads the words back from the rows in the order shown. Old rows that still await deletion are
// left out, as followWords has already taken them from the layout, and the result is empty while
// the placeholder is up.
QStringList EditorSettingsView::listedWords() const
{
    QStringList out;
    for (int i = 0; i < m_wordsLayout->count(); ++i) {
        if (QWidget *row = m_wordsLayout->itemAt(i)->widget(); row && row->objectName() == QStringLiteral("word"))
            out.append(row->property("word").toString());
    }
    return out;
}

} // namespace tolvu::settings
