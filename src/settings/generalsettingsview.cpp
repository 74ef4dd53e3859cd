/*
 * Builds a page of mode buttons, accent cells and sidebar check boxes and keeps it in step with
 * the objects that hold the values. A click goes to the theme manager or to the sidebar
 * preferences, and their change signals run the follow methods, which read the values back into
 * the widgets. Each build step ends by calling its own follow methods, so the page starts out
 * right without waiting for a signal. The accent cells sit in a hand-placed grid that works from
 * their size hints, so a cell's hint and its painting have to agree.
 */
#include "generalsettingsview.h"

#include "colorwell.h"
#include "settingsform.h"

#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/ui/accentcolorcard.h>
#include <theme/ui/viewstyle.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tolvu::settings {

namespace {

constexpr int generalSwatch = 32;
constexpr int generalStackSpacing = 8;
constexpr int generalPadV = 8;
constexpr int generalPadH = 4;
constexpr qreal generalCorner = 12;
constexpr qreal generalRing = 2;

using Entry = sidebar::SidebarPreferences::Entry;

// Ties a sidebar entry to its text. The label is read with fromLatin1, so it must stay within
// Latin-1.
struct GeneralToggle
{
    Entry entry;
    const char *label;
};

// The order here is the order of the check boxes on the page.
constexpr GeneralToggle generalToggles[] = {
    {Entry::Tasks, "Tasks"},         {Entry::Planner, "Planner"}, {Entry::Favourites, "Favourites"},
    {Entry::Recents, "Recents"},     {Entry::Trash, "Trash"},
};

// Keeps the family of the base font and replaces size and weight. The token size is cut to whole
// pixels, since setPixelSize takes an int.
QFont generalCaptionFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(int(theme::TypographyTokens::standard().caption2.size));
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// --- AccentGrid

AccentGrid::AccentGrid(QWidget *parent) : QWidget(parent)
{
    // The flag tells layouts that the wanted height depends on the width, in line with
    // heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the parent, so a cell made without one is deleted with the grid. The list holds
// plain pointers, so a cell must not be deleted earlier. Nothing here shows the cell: one added
// while the grid is already visible needs its own show().
void AccentGrid::addCell(QWidget *cell)
{
    cell->setParent(this);
    m_cells.append(cell);
    // No resize follows an added cell, so it is placed by hand; updateGeometry then tells the
    // parent layout that the hints have changed.
    place();
    updateGeometry();
}

int AccentGrid::columnCount(int width)
{
    // n columns need n * 52 + (n - 1) * 8. Adding one gap to both sides turns that into a plain
    // division: width 300 gives 308 / 60 = 5 columns, which need 292. A width too small for one
    // column still gives 1, which also keeps the divisions by this number valid.
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

// The tallest cell sets the height of all rows; without cells it is 0.
int AccentGrid::rowHeight() const
{
    int height = 0;
    for (const QWidget *cell : m_cells)
        height = std::max(height, cell->sizeHint().height());
    return height;
}

int AccentGrid::heightForWidth(int width) const
{
    // With no cells the row count would be 0 and the last term below would subtract a gap.
    if (m_cells.isEmpty())
        return 2 * padding;
    const int columns = columnCount(width);
    // Rounds up, so a part-filled last row counts: 12 cells in 5 columns give 16 / 5 = 3 rows.
    const int rows = int((m_cells.size() + columns - 1) / columns);
    return 2 * padding + rows * rowHeight() + (rows - 1) * spacing;
}

QSize AccentGrid::sizeHint() const
{
    // Wide enough for all cells side by side at their widest, so the preferred shape is a single
    // row.
    const int width = int(m_cells.size()) * (maximumColumn + spacing);
    return {width, heightForWidth(width)};
}

QSize AccentGrid::minimumSizeHint() const
{
    // The height comes from heightForWidth; the minimum only keeps one column.
    return {maximumColumn, 2 * padding + rowHeight()};
}

void AccentGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AccentGrid::place()
{
    const int columns = columnCount(width());
    // Shares the width left after the gaps among the columns. At width 300 with 5 columns that is
    // (300 - 32) / 5 = 53. The lower bound applies when not even one column fits; the upper one
    // when few columns have much room, as at width 100, where the one column stays at 70.
    const int column = std::clamp((width() - (columns - 1) * spacing) / columns, minimumColumn, maximumColumn);
    const int used = columns * column + (columns - 1) * spacing;
    // Centres the block of columns. When the grid is narrower than one column the difference is
    // negative, and 0 keeps the left edge in view.
    const int left = std::max(0, (width() - used) / 2);
    const int rowH = rowHeight();
    for (int i = 0; i < m_cells.size(); ++i) {
        QWidget *cell = m_cells.at(i);
        const QSize hint = cell->sizeHint();
        // A cell keeps its hinted size and is centred in its slot; one wider than the column
        // sticks out on both sides. The last row fills from the left like the others.
        const int x = left + (i % columns) * (column + spacing) + (column - hint.width()) / 2;
        const int y = padding + (i / columns) * (rowH + spacing) + (rowH - hint.height()) / 2;
        cell->setGeometry(x, y, hint.width(), hint.height());
    }
}

// --- CustomAccentCell

CustomAccentCell::CustomAccentCell(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(generalPadH, generalPadV, generalPadH, generalPadV);
    stack->setSpacing(generalStackSpacing);
    m_well = new ColorWell(QSize(generalSwatch, generalSwatch), this);
    m_well->setToolTip(QString());
    stack->addWidget(m_well, 0, Qt::AlignHCenter);
    m_label = new QLabel(QStringLiteral("Custom"), this);
    m_label->setFont(generalCaptionFont(font()));
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setTextFormat(Qt::PlainText);
    stack->addWidget(m_label, 0, Qt::AlignHCenter);
    // The ring takes its colour from the well, so a pick has to repaint this cell as well.
    connect(m_well, &ColorWell::colorPicked, this, [this] { update(); });
}

void CustomAccentCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QColor CustomAccentCell::ringColor() const
{
    return m_selected ? m_well->color() : QColor(Qt::transparent);
}

// Worked out from the constants and the label's font, so it must match the margins and spacing set
// in the constructor. The content width is held between 52 and 70 before the padding is added: a
// label 44 wide gives 52 + 8 = 60.
QSize CustomAccentCell::sizeHint() const
{
    const QFontMetrics metrics(m_label->font());
    const int stackWidth = std::clamp(std::max(generalSwatch, metrics.horizontalAdvance(m_label->text())),
                                      AccentGrid::minimumColumn, AccentGrid::maximumColumn);
    const int stackHeight = generalSwatch + generalStackSpacing + metrics.height();
    return {stackWidth + 2 * generalPadH, stackHeight + 2 * generalPadV};
}

void CustomAccentCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = theme::ui::schemeOf(palette()) == theme::ColorScheme::Dark;
    // A pen is centred on its path, so half its width would fall outside the widget. Insetting by
    // 1 keeps the whole 2 wide ring inside.
    const QRectF bounds =
        QRectF(rect()).adjusted(generalRing / 2, generalRing / 2, -generalRing / 2, -generalRing / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, generalCorner, generalCorner);
    painter.fillPath(shape, dark ? QColor(255, 255, 255, 20) : QColor(255, 255, 255, 150));
    // The outline is drawn in either state; an unselected cell simply uses a transparent pen.
    painter.setPen(QPen(ringColor(), generalRing));
    painter.drawPath(shape);
}

// --- GeneralSettingsView

GeneralSettingsView::GeneralSettingsView(theme::ThemeManager *themeManager, core::Settings *settings, QWidget *parent)
    : QWidget(parent), m_themeManager(themeManager),
      m_preferences(new sidebar::SidebarPreferences(settings, this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(this);
    outer->addWidget(form);
    // Without a theme manager this section is left out: modeButton and accentCard then return
    // null, and so does customCell.
    if (m_themeManager)
        buildAppearance(form);
    buildSidebar(form);
    form->finish();
}

GeneralSettingsView::~GeneralSettingsView() = default;

// Needs a live theme manager, because it is the sender of the connections made at the end.
void GeneralSettingsView::buildAppearance(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Appearance"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);

    // The mode picker: three segments in one exclusive group.
    auto *segments = new QWidget(panel);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    segments->setObjectName(QStringLiteral("themeModePicker"));
    // The style draws the segments: their edges, and the checked one filled with the accent and
    // labelled in the ink that reads on it.
    auto *group = new QButtonGroup(segments);
    group->setExclusive(true);
    const QList<theme::ThemeMode> modes = theme::allThemeModes();
    for (int i = 0; i < modes.size(); ++i) {
        const theme::ThemeMode mode = modes.at(i);
        auto *button = new QPushButton(theme::rawValue(mode), segments);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("themeMode") + theme::rawValue(mode));
        button->setMinimumWidth(72);
        group->addButton(button);
        segmentLayout->addWidget(button);
        m_modeButtons.insert(int(mode), button);
        // Only a click writes: showing the current mode checks a segment without writing it.
        connect(button, &QPushButton::clicked, this, [this, mode] {
            if (m_themeManager)
                m_themeManager->setMode(mode);
            // The group has already checked the clicked segment. Reading the mode back moves the
            // check if the manager holds a different one.
            followMode();
        });
    }
    rows->addWidget(settingsFormRow(QStringLiteral("Theme"), segments, panel));

    auto *grid = new AccentGrid(panel);
    grid->setObjectName(QStringLiteral("accentGrid"));
    for (theme::AccentColorOption option : theme::allAccentColorOptions()) {
        if (option == theme::AccentColorOption::Custom) {
            m_customCell = new CustomAccentCell(grid);
            grid->addCell(m_customCell);
            connect(m_customCell->well(), &ColorWell::colorPicked, this, [this](const QColor &color) {
                if (!m_themeManager)
                    return;
                // The colour goes first, so whatever reacts to Custom being selected already finds
                // the new colour.
                m_themeManager->setCustomAccentColor(color);
                m_themeManager->selectAccentOption(theme::AccentColorOption::Custom);
            });
            continue;
        }
        // Made without a parent; addCell takes it over. The callback only asks for the option, and
        // the selected look comes back through followAccent.
        auto *card = new theme::ui::AccentColorCard(option, false, [this, option] {
            if (m_themeManager)
                m_themeManager->selectAccentOption(option);
        });
        grid->addCell(card);
        m_cards.insert(int(option), card);
    }
    rows->addWidget(grid);

    connect(m_themeManager, &theme::ThemeManager::modeChanged, this, &GeneralSettingsView::followMode);
    connect(m_themeManager, &theme::ThemeManager::selectedAccentOptionChanged, this,
            &GeneralSettingsView::followAccent);
    // The colour can change while Custom stays selected, so the selection signal alone would leave
    // the well outdated.
    connect(m_themeManager, &theme::ThemeManager::customAccentColorChanged, this, &GeneralSettingsView::followAccent);
    followMode();
    followAccent();
}

void GeneralSettingsView::buildSidebar(SettingsForm *form)
{
    QFrame *panel = form->addSection(QStringLiteral("Sidebar"));
    QVBoxLayout *rows = SettingsForm::panelLayout(panel);
    for (const GeneralToggle &toggle : generalToggles) {
        auto *box = new QCheckBox(QString::fromLatin1(toggle.label), panel);
        // The preference key doubles as the object name.
        box->setObjectName(sidebar::SidebarPreferences::key(toggle.entry));
        rows->addWidget(box);
        m_toggles.insert(int(toggle.entry), box);
        const Entry entry = toggle.entry;
        // `clicked` comes from the user only, so showing a value never writes it back.
        connect(box, &QCheckBox::clicked, this, [this, entry](bool checked) { m_preferences->setShown(entry, checked); });
    }
    connect(m_preferences, &sidebar::SidebarPreferences::changed, this, &GeneralSettingsView::followSidebar);
    followSidebar();
}

void GeneralSettingsView::followMode()
{
    if (!m_themeManager)
        return;
    // Checking one button is enough, as the exclusive group unchecks the others. A mode without a
    // button gives null and leaves the check where it is.
    if (QAbstractButton *button = m_modeButtons.value(int(m_themeManager->mode())))
        button->setChecked(true);
}

// Uses the custom cell without a check, so the option list has to contain Custom whenever a
// manager is present.
void GeneralSettingsView::followAccent()
{
    if (!m_themeManager)
        return;
    const theme::AccentColorOption selected = m_themeManager->selectedAccentOption();
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setSelected(it.value()->option() == selected);
    m_customCell->well()->setColor(m_themeManager->customAccentColor());
    m_customCell->setSelected(selected == theme::AccentColorOption::Custom);
    // setSelected returns early when the flag stays the same, so a change of colour alone needs
    // this repaint of the ring.
    m_customCell->update();
}

void GeneralSettingsView::followSidebar()
{
    // One change signal refreshes all the boxes; the int keys are cast back to the entries they
    // were made from.
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(m_preferences->isShown(Entry(it.key())));
    }
}

QAbstractButton *GeneralSettingsView::modeButton(theme::ThemeMode mode) const
{
    return m_modeButtons.value(int(mode));
}

theme::ui::AccentColorCard *GeneralSettingsView::accentCard(theme::AccentColorOption option) const
{
    return m_cards.value(int(option));
}

QCheckBox *GeneralSettingsView::sidebarToggle(sidebar::SidebarPreferences::Entry entry) const
{
    return m_toggles.value(int(entry));
}

} // namespace tolvu::settings
