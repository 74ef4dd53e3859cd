/*
 * Shows one calendar event in a window-modal sheet and lets the user edit its title, location and
 * description. The edits live in three strings beside the untouched event; the fields write into
 * them, and closing compares them with the event and sends the changed ones to the calendar
 * service once. build creates the whole widget tree from the event, the edits and one resolved
 * style, asking a builder for each section and leaving out those that return null. A change of
 * theme or palette throws the widgets away and builds them again, which keeps the edits. Links
 * from the event pass webUrl before they become buttons and openURL when clicked.
 */
#include "googlecalendareventdetailview.h"

#include "externaleventblock.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <core/platformcolors.h>
#include <tasks/taskcardpainter.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::planner {

using calendar::GoogleCalendarEvent;

namespace {

// A card of the sheet: a rounded fill with a faint gradient ring.
class EventSheetCard final : public QFrame
{
public:
    EventSheetCard(const QColor &fill, bool dark, double radius, QWidget *parent)
        : QFrame(parent), m_fill(fill), m_dark(dark), m_radius(radius)
    {
    }

protected:
    // Draws the whole card itself; QFrame's own painting is not called, so a frame shape set on
    // the card would not show.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a unit in on each side, so that the ring, 1 wide and centred on the path, stays
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, m_radius, m_radius);
        painter.fillPath(shape, m_fill);
        // White ink on a dark appearance and black on a light one; the ring fades from 8 % at the
        // top left to 2 % at the bottom right.
        const QColor ink = m_dark ? QColor(Qt::white) : QColor(Qt::black);
        QLinearGradient ring(box.topLeft(), box.bottomRight());
        ring.setColorAt(0, tasks::withAlpha(ink, 0.08));
        ring.setColorAt(1, tasks::withAlpha(ink, 0.02));
        painter.strokePath(shape, QPen(QBrush(ring), 1));
    }

private:
    QColor m_fill;
    bool m_dark;
    double m_radius;
};

QLabel *eventSheetText(const QString &text, int size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Event texts come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(tasks::taskViewFont(size, weight));
    // The colour goes into a copy of the label's palette, so the other roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The default frame of 20 gives symbols of different sizes the same column, so that the texts
// beside them line up. Pass 0 to keep the symbol's own width. The parent must not be null, because
// its pixel ratio is read for a sharp pixmap.
QLabel *eventSheetSymbol(const QString &symbol, int size, const QColor &tint, QWidget *parent, int frameWidth = 20)
{
    auto *label = new QLabel(parent);
    label->setPixmap(theme::ui::SymbolIcon::pixmap(symbol, QSize(size, size), tint, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    if (frameWidth > 0)
        label->setFixedWidth(frameWidth);
    return label;
}

// The suffix applies below one hour: with " min", 45 gives "45 min", 60 gives "1h" and 90 gives
// "1h 30m". Negative minutes stay in the first branch, so -5 reads "-5 min".
QString eventSheetMinutesText(qint64 minutes, const QString &shortSuffix)
{
    if (minutes <= 59)
        return QString::number(minutes) + shortSuffix;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(minutes / 60) + QLatin1Char('h');
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

// A capsule behind a short text.
QLabel *eventSheetCapsule(const QString &text, int size, QFont::Weight weight, const QColor &textColor,
                          const QColor &fill, int insetH, int insetV, QWidget *parent)
{
    QLabel *label = eventSheetText(text, size, weight, textColor, parent);
    label->setAutoFillBackground(false);
    // The radius is half the full height, which makes the ends round: a font 12 high with insetV 2
    // is 16 high and gets 8. HexArgb keeps the fill's alpha, which a plain name() would drop,
    // turning a faint tint solid.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: %3px %4px; }")
                             .arg(fill.name(QColor::HexArgb))
                             .arg((label->fontMetrics().height() + 2 * insetV) / 2)
                             .arg(insetV)
                             .arg(insetH));
    return label;
}

} // namespace

// The edits start as copies of the event's texts, with an absent description or location as an
// empty string; hasChanges reads absence the same way. Theme manager, service and openUrl may each
// be missing: standard tokens, no saving and the desktop's URL handler take their place.
GoogleCalendarEventDetailView::GoogleCalendarEventDetailView(const GoogleCalendarEvent &event,
                                                             theme::ThemeManager *themeManager,
                                                             calendar::GoogleCalendarServiceInterface *calendarService,
                                                             std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QDialog(parent), m_event(event), m_themeManager(themeManager), m_calendarService(calendarService),
      m_openUrl(std::move(openUrl)), m_editTitle(event.title), m_editDescription(event.description.value_or(QString())),
      m_editLocation(event.location.value_or(QString()))
{
    setObjectName(QStringLiteral("googleCalendarEventDetailView"));
    setWindowTitle(QStringLiteral("Event"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    // build fills the fields from the edit strings and takes colours from the theme manager, so it
    // has to come after the members are set.
    build();
    // Colours and spacing are fixed in the widgets when they are built, so new tokens need a
    // rebuild and not just a repaint.
    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &GoogleCalendarEventDetailView::rebuild);
}

// After a close that has already sent the edits, m_didSave makes the call below do nothing.
GoogleCalendarEventDetailView::~GoogleCalendarEventDetailView()
{
    // Taken away without closing (its presenter went): the edits are saved all the same.
    saveChanges();
}

// While the title field is empty the header falls back to the event's own title, so it does not go
// blank as the user clears the field to type a new one.
QString GoogleCalendarEventDetailView::headerTitle() const
{
    return m_editTitle.isEmpty() ? m_event.title : m_editTitle;
}

// An absent description or location counts as equal to an empty field, so opening and closing the
// sheet without typing is no change.
bool GoogleCalendarEventDetailView::hasChanges() const
{
    return m_editTitle != m_event.title || m_editDescription != m_event.description.value_or(QString())
        || m_editLocation != m_event.location.value_or(QString());
}

// Called by the title field as the user types and usable from code as well. Both ways end with the
// edit, the field and the header showing the same text.
void GoogleCalendarEventDetailView::setEditTitle(const QString &text)
{
    m_editTitle = text;
    // During typing the field already holds the text; setting it again would move the cursor to
    // the end. setText does not emit textEdited, so this cannot call back into the method.
    if (m_titleField && m_titleField->text() != text)
        m_titleField->setText(text);
    if (m_headerTitle)
        m_headerTitle->setText(headerTitle());
}

void GoogleCalendarEventDetailView::setEditDescription(const QString &text)
{
    m_editDescription = text;
    // setPlainText resets the cursor and the undo history, hence the comparison. Unlike the line
    // edits, this field does signal a change made from code: the handler in buildDescription then
    // refits the height and stores the field's text.
    if (m_descriptionField && m_descriptionField->toPlainText() != text)
        m_descriptionField->setPlainText(text);
}

void GoogleCalendarEventDetailView::setEditLocation(const QString &text)
{
    m_editLocation = text;
    // The same guard as for the title: it spares the cursor while the user types.
    if (m_locationField && m_locationField->text() != text)
        m_locationField->setText(text);
}

// Reached from closeAndSave, done and the destructor, often more than once for one closing, and
// sends the edits at most once.
void GoogleCalendarEventDetailView::saveChanges()
{
    // A call that finds no changes leaves m_didSave unset, so edits made afterwards can still be
    // saved.
    if (m_didSave || !hasChanges())
        return;
    // Set before the service is called, so that a second call arriving during or after it sends
    // nothing.
    m_didSave = true;
    // nullopt means unchanged, while an empty string means the user cleared the text. With "Room
    // 1" stored and an empty field the result is an empty string; with nothing stored and an empty
    // field it is nullopt.
    const auto changed = [](const QString &edited, const std::optional<QString> &stored) {
        return edited != stored.value_or(QString()) ? std::optional<QString>(edited) : std::nullopt;
    };
    // The event's title is a plain string and not an optional, so it is compared directly.
    const std::optional<QString> title = m_editTitle != m_event.title ? std::optional<QString>(m_editTitle) : std::nullopt;
    const std::optional<QString> description = changed(m_editDescription, m_event.description);
    const std::optional<QString> location = changed(m_editLocation, m_event.location);
    if (!m_calendarService)
        return;
    // The three values stand for changes, not for the event's full texts: an untouched field goes
    // along as nullopt.
    m_calendarService->updateEventDetails(m_event.id, title, description, location);
}

// The close button's path. accept leads to done, which calls saveChanges again; by then the edits
// are sent or there were none, so the second call does nothing.
void GoogleCalendarEventDetailView::closeAndSave()
{
    m_focusedField.reset();
    // Focus is taken from the field before the edits are compared, so that whatever the field does
    // on losing it comes first.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    saveChanges();
    accept();
}

// QDialog routes both accept and reject through here, so pressing Escape saves as well and the
// sheet has no way to discard edits.
void GoogleCalendarEventDetailView::done(int result)
{
    // Saved before the base class hides the dialog and emits its signals, so that a receiver finds
    // the edits already handed over.
    saveChanges();
    QDialog::done(result);
}

// The scheme is checked here again, so the rule also holds for a caller that did not get its
// address from webUrl. Other schemes are dropped without a message.
void GoogleCalendarEventDetailView::openURL(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // A handler given to the constructor replaces the desktop's browser.
    if (m_openUrl)
        m_openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

// Whole minutes cut toward zero: 45 min 30 s read "45 min", and 90 min read "1h 30m".
QString GoogleCalendarEventDetailView::durationLabel(const GoogleCalendarEvent &event)
{
    return eventSheetMinutesText(event.startDate.msecsTo(event.endDate) / 1000 / 60, QStringLiteral(" min"));
}

// The symbol at the end of an attendee's row. An absent status compares unequal to each of the
// words, so it ends at the plain circle together with unknown ones.
GoogleCalendarEventDetailView::ResponseStyle GoogleCalendarEventDetailView::responseStyle(const std::optional<QString> &status)
{
    if (status == QLatin1String("accepted"))
        return {QStringLiteral("checkmark.circle.fill"), Tone::green};
    if (status == QLatin1String("declined"))
        return {QStringLiteral("xmark.circle.fill"), Tone::red};
    if (status == QLatin1String("tentative"))
        return {QStringLiteral("questionmark.circle.fill"), Tone::orange};
    return {QStringLiteral("circle"), Tone::tertiary};
}

// The worded form for rooms. buildRooms asks for it when a room has a status, and a word not
// listed here reads "Pending".
GoogleCalendarEventDetailView::ResponseBadge GoogleCalendarEventDetailView::responseBadge(const QString &status)
{
    if (status == QLatin1String("accepted"))
        return {QStringLiteral("Accepted"), Tone::green};
    if (status == QLatin1String("declined"))
        return {QStringLiteral("Declined"), Tone::red};
    if (status == QLatin1String("tentative"))
        return {QStringLiteral("Tentative"), Tone::orange};
    return {QStringLiteral("Pending"), Tone::tertiary};
}

QString GoogleCalendarEventDetailView::capitalized(const QString &text)
{
    // Lower case first, so that "PRIVATE" becomes "Private" and not "PRIVATE" again.
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            // A space or a hyphen starts a new word, other punctuation does not: "out-of office"
            // becomes "Out-Of Office", while "don't" becomes "Don't".
            wordStart = c.isSpace() || c == QLatin1Char('-');
        }
    }
    return result;
}

// These types need names of their own because capitalized sees no word boundary inside them:
// "focusTime" would come out as "Focustime". "Birthday" and unlisted single words read the same
// either way.
QString GoogleCalendarEventDetailView::eventTypeName(const QString &eventType)
{
    if (eventType == QLatin1String("focusTime"))
        return QStringLiteral("Focus Time");
    if (eventType == QLatin1String("outOfOffice"))
        return QStringLiteral("Out of Office");
    if (eventType == QLatin1String("workingLocation"))
        return QStringLiteral("Working Location");
    if (eventType == QLatin1String("birthday"))
        return QStringLiteral("Birthday");
    return capitalized(eventType);
}

// The locale's long date without its weekday. The weekday is cut from the format and not from the
// finished text, so the order and the month names stay those of the locale.
QString GoogleCalendarEventDetailView::longDateText(const QDateTime &date, const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and the separators that hang on it.
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*d{4}[,\\s]*"));
    // In "dddd, MMMM d, yyyy" the match is "dddd, ", which leaves "MMMM d, yyyy". The single d of
    // the day number is not touched, since the pattern needs four in a row.
    const QRegularExpressionMatch found = weekday.match(format);
    if (found.hasMatch()) {
        const bool atStart = found.capturedStart() == 0;
        const bool atEnd = found.capturedEnd() == format.size();
        // A weekday in the middle takes the separators on both sides with it, so one blank goes in
        // to keep its neighbours apart: "yyyy, dddd d MMMM" becomes "yyyy d MMMM".
        format.replace(found.capturedStart(), found.capturedLength(), atStart || atEnd ? QString() : QStringLiteral(" "));
    }
    // Converted to local time before the date is taken: an event late in the evening in UTC may
    // fall on the next day here.
    return locale.toString(date.toLocalTime().date(), format.trimmed());
}

QString GoogleCalendarEventDetailView::attendeeName(const calendar::EventAttendee &attendee)
{
    // Display name first, then the address, then a fixed word, so that a row has a name even when
    // the event gives neither.
    return attendee.displayName.value_or(attendee.email.value_or(QStringLiteral("Unknown")));
}

bool GoogleCalendarEventDetailView::showsEmailLine(const calendar::EventAttendee &attendee)
{
    return attendee.email && attendee.email != attendee.displayName;
}

QString GoogleCalendarEventDetailView::roomName(const calendar::EventRoom &room)
{
    return room.displayName.value_or(room.email.value_or(QStringLiteral("Unknown Room")));
}

// Builds the rows as plain data in display order; buildDetails turns them into widgets. Status is
// added without a condition, so the list has at least one row.
QList<GoogleCalendarEventDetailView::DetailRow> GoogleCalendarEventDetailView::detailRows(const GoogleCalendarEvent &event)
{
    QList<DetailRow> rows;
    if (event.organizer)
        rows.append({QStringLiteral("person.fill"), QStringLiteral("Organizer"),
                     event.organizer->displayName.value_or(event.organizer->email.value_or(QStringLiteral("Unknown")))});
    if (event.calendarName)
        rows.append({QStringLiteral("calendar"), QStringLiteral("Calendar"), *event.calendarName});
    // An ordinary event gets no type row; the same rule drops the default visibility below.
    if (event.eventType != QLatin1String("default"))
        rows.append({QStringLiteral("tag"), QStringLiteral("Type"), eventTypeName(event.eventType)});
    rows.append({QStringLiteral("circle.fill"), QStringLiteral("Status"),
                 event.isBusy ? QStringLiteral("Busy") : QStringLiteral("Free")});
    if (event.visibility != QLatin1String("default"))
        rows.append({QStringLiteral("eye"), QStringLiteral("Visibility"), capitalized(event.visibility)});
    return rows;
}

// Decides whether a text from the event may become a button. It must parse strictly, use http or
// https and name a host: "http:page" parses but has no host and is refused.
std::optional<QUrl> GoogleCalendarEventDetailView::webUrl(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Green, red and orange come from the platform for the current appearance; the tertiary tone
// leaves the switch and is taken from the theme's tokens.
QColor GoogleCalendarEventDetailView::toneColor(Tone tone) const
{
    const theme::ColorScheme scheme = theme::ui::schemeOf(palette());
    switch (tone) {
    case Tone::green:
        return core::PlatformColors::color(core::SystemColor::Green, scheme);
    case Tone::red:
        return core::PlatformColors::color(core::SystemColor::Red, scheme);
    case Tone::orange:
        return core::PlatformColors::color(core::SystemColor::Orange, scheme);
    case Tone::tertiary:
        break;
    }
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    return theme::ui::resolvedColor(tokens.colors.textTertiary, palette());
}

// Fills the window with the theme's background in place of the dialog's own painting. The colour
// is resolved at each paint, not kept.
void GoogleCalendarEventDetailView::paintEvent(QPaintEvent *)
{
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    QPainter painter(this);
    painter.fillRect(rect(), theme::ui::resolvedColor(tokens.colors.backgroundPrimary, palette()));
}

void GoogleCalendarEventDetailView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Resolved colours sit in style sheets, pixmaps and label palettes, so a new palette means
    // building again. The flag stops a palette change that arrives during build from tearing down
    // the half-made layout.
    if (event->type() == QEvent::PaletteChange && !m_building)
        rebuild();
}

// The edits survive because build fills the new fields from the edit strings and points the field
// members at the new widgets.
void GoogleCalendarEventDetailView::rebuild()
{
    if (QLayout *old = layout()) {
        // takeAt hands the item over to the caller, so it is deleted here. The root layout holds
        // three widgets, the header, the divider and the scroll area, and everything else goes
        // with them as their children.
        while (QLayoutItem *item = old->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        // Has to go before build: a widget keeps its existing layout, and Qt refuses to install a
        // second one.
        delete old;
    }
    build();
}

// Wraps content in a card under a small upper-case heading and returns the host to place in the
// sheet. content must already have a parent, in which the host is created, and is then moved into
// the card.
QWidget *GoogleCalendarEventDetailView::section(const QString &header, QWidget *content, int insetH, int insetV,
                                                bool fullWidth, int minHeight)
{
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    const QPalette pal = palette();
    auto *host = new QWidget(content->parentWidget());
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(tokens.spacing.xs));
    column->addWidget(eventSheetText(header.toUpper(), 11, QFont::DemiBold,
                                     theme::ui::resolvedColor(tokens.colors.textTertiary, pal), host));
    auto *card = new EventSheetCard(theme::ui::resolvedColor(tokens.colors.surfaceSecondary, pal),
                                    theme::ui::schemeOf(pal) == theme::ColorScheme::Dark, tokens.card.cornerRadius, host);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(insetH, insetV, insetH, insetV);
    content->setParent(card);
    inner->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    // A full-width section may grow to the card's width. The others keep their own size at the top
    // left, which is why the title and description fields set a minimum width.
    if (fullWidth)
        content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    // Replaces the alignment given to addWidget: an empty alignment lets the content fill its
    // cell, where top left would shrink it to its size hint.
    inner->setAlignment(content, fullWidth ? Qt::Alignment() : (Qt::AlignLeft | Qt::AlignTop));
    if (minHeight > 0)
        card->setMinimumHeight(minHeight);
    column->addWidget(card);
    return host;
}

// What every part of the sheet is drawn with, resolved once per build.
struct GoogleCalendarEventDetailView::SheetStyle {
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor accentPrimary;
    // The colour of the event, used for the header's bar, most section symbols, the Join button
    // and the avatars.
    QColor eventColor;
    QColor border;
    QColor surfaceSecondary;
    QColor background;
    // The theme's spacing steps cut to whole numbers, as layouts take integers.
    int xs = 0;
    int sm = 0;
    int md = 0;
    int lg = 0;
    int xl = 0;
    // Declarations without a selector: each field puts them between the braces of its own rule.
    QString plainField;
};

// Resolves everything against the dialog's current palette, so the result is good for one build
// and must not be kept across a palette change.
GoogleCalendarEventDetailView::SheetStyle GoogleCalendarEventDetailView::sheetStyle() const
{
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    const QPalette pal = palette();
    const auto token = [&](const theme::DynamicColor &color) { return theme::ui::resolvedColor(color, pal); };
    SheetStyle style;
    style.textPrimary = token(tokens.colors.textPrimary);
    style.textSecondary = token(tokens.colors.textSecondary);
    style.textTertiary = token(tokens.colors.textTertiary);
    // With a theme the accent follows the accent setting in force; without one it is resolved from
    // the palette.
    style.accentPrimary = m_themeManager
        ? tokens.colors.accentPrimary.resolve(theme::ui::schemeOf(pal), m_themeManager->accentColor(theme::ui::schemeOf(pal)))
        : token(tokens.colors.accentPrimary);
    // The same rule as for the event's block in the grid, so block and sheet show one colour.
    style.eventColor = ExternalEventBlock::eventColor(
        m_event.colorHex, core::PlatformColors::color(core::SystemColor::Blue, theme::ui::schemeOf(pal)));
    style.border = token(tokens.colors.borderLight);
    style.surfaceSecondary = token(tokens.colors.surfaceSecondary);
    style.background = token(tokens.colors.backgroundPrimary);
    style.xs = int(tokens.spacing.xs);
    style.sm = int(tokens.spacing.sm);
    style.md = int(tokens.spacing.md);
    style.lg = int(tokens.spacing.lg);
    style.xl = int(tokens.spacing.xl);
    style.plainField = QStringLiteral("background: transparent; border: none; color: %1;").arg(style.textPrimary.name());
    return style;
}

// Sits above the scroll area, so the title and the close button stay in view while the sections
// scroll.
QWidget *GoogleCalendarEventDetailView::buildHeader(const SheetStyle &s)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("eventSheetHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(s.xl, s.lg, s.xl, s.lg);
    headerRow->setSpacing(10);
    auto *bar = new QFrame(header);
    bar->setFixedSize(4, 24);
    bar->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 3px; }").arg(s.eventColor.name()));
    headerRow->addWidget(bar);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(1);
    // Kept as a member because setEditTitle changes this text while the user types.
    m_headerTitle = eventSheetText(headerTitle(), 16, QFont::DemiBold, s.textPrimary, header);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_headerTitle->setWordWrap(true);
    // Limits the wrapped title to two lines: with a line spacing of 20 the label is at most 42
    // high.
    m_headerTitle->setMaximumHeight(m_headerTitle->fontMetrics().lineSpacing() * 2 + 2);
    titleColumn->addWidget(m_headerTitle);
    if (m_event.isRecurring) {
        auto *recurring = new QHBoxLayout;
        recurring->setSpacing(3);
        // Width 0 leaves the small symbol unframed, so it stands close to its text.
        recurring->addWidget(eventSheetSymbol(QStringLiteral("repeat"), 9, s.textTertiary, header, 0));
        QLabel *text = eventSheetText(QStringLiteral("Recurring event"), 11, QFont::Normal, s.textTertiary, header);
        text->setObjectName(QStringLiteral("recurringLabel"));
        recurring->addWidget(text);
        recurring->addStretch(1);
        titleColumn->addLayout(recurring);
    }
    headerRow->addLayout(titleColumn, 1);
    const auto plainButton = [&](const QString &name, const QString &symbol, int size) {
        auto *button = new QToolButton(header);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(theme::ui::iconForSymbol(symbol, s.textTertiary));
        button->setIconSize(QSize(size, size));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        return button;
    };
    // A missing or refused link leaves the button out instead of showing one that does nothing.
    if (const std::optional<QUrl> link = webUrl(m_event.htmlLink)) {
        QToolButton *open = plainButton(QStringLiteral("openInCalendarButton"), QStringLiteral("arrow.up.right.square"), 14);
        open->setToolTip(QStringLiteral("Open in Google Calendar"));
        // The address is copied into the lambda, so it does not depend on the optional of this
        // block.
        connect(open, &QToolButton::clicked, this, [this, url = *link] { openURL(url); });
        headerRow->addWidget(open);
    }
    QToolButton *close = plainButton(QStringLiteral("closeButton"), QStringLiteral("xmark.circle.fill"), 18);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &GoogleCalendarEventDetailView::closeAndSave);
    headerRow->addWidget(close);
    return header;
}

// The title is edited here and repeated in the header; setEditTitle keeps the two together.
QWidget *GoogleCalendarEventDetailView::buildTitle(QWidget *parent, const SheetStyle &s)
{
    m_titleField = new QLineEdit(parent);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setPlaceholderText(QStringLiteral("Event title"));
    m_titleField->setFont(tasks::taskViewFont(16, QFont::Medium));
    m_titleField->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(s.plainField));
    m_titleField->setText(m_editTitle);
    // The sheet's width less the outer margins, the card's insets and 20 more, in a sheet whose
    // vertical scroll bar is on at all times. Without it the field would shrink to its size hint,
    // as this section is not full width.
    m_titleField->setMinimumWidth(kWidth - 2 * s.xl - 2 * s.sm - 20);
    // textEdited fires for the user's typing and not for setText, so filling the field above is
    // not taken for an edit.
    connect(m_titleField, &QLineEdit::textEdited, this, &GoogleCalendarEventDetailView::setEditTitle);
    return section(QStringLiteral("Title"), m_titleField, s.sm, s.sm, false);
}

QWidget *GoogleCalendarEventDetailView::buildWhen(QWidget *parent, const SheetStyle &s)
{
    auto *when = new QWidget(parent);
    auto *whenRow = new QHBoxLayout(when);
    whenRow->setContentsMargins(0, 0, 0, 0);
    whenRow->setSpacing(8);
    whenRow->addWidget(eventSheetSymbol(QStringLiteral("clock"), 13, s.eventColor, when), 0, Qt::AlignVCenter);
    auto *whenColumn = new QVBoxLayout;
    whenColumn->setSpacing(2);
    const QLocale locale;
    QLabel *date = eventSheetText(longDateText(m_event.startDate, locale), 13, QFont::Medium, s.textPrimary, when);
    date->setObjectName(QStringLiteral("dateLabel"));
    whenColumn->addWidget(date);
    // An all-day event has no times worth showing, so both the range and the duration are left
    // out.
    if (!m_event.isAllDay) {
        // Start and end are given in the computer's local time; the event's own zone appears below
        // as text.
        const QString range = locale.toString(m_event.startDate.toLocalTime().time(), QLocale::ShortFormat)
            + QStringLiteral(" – ") + locale.toString(m_event.endDate.toLocalTime().time(), QLocale::ShortFormat);
        QLabel *times = eventSheetText(range, 12, QFont::Normal, s.textSecondary, when);
        times->setObjectName(QStringLiteral("timeRangeLabel"));
        whenColumn->addWidget(times);
        QLabel *duration = eventSheetText(durationLabel(m_event), 11, QFont::Normal, s.textTertiary, when);
        duration->setObjectName(QStringLiteral("durationLabel"));
        whenColumn->addWidget(duration);
    }
    if (m_event.timeZone) {
        QLabel *zone = eventSheetText(*m_event.timeZone, 11, QFont::Normal, s.textTertiary, when);
        zone->setObjectName(QStringLiteral("timeZoneLabel"));
        whenColumn->addWidget(zone);
    }
    whenRow->addLayout(whenColumn, 1);
    return section(QStringLiteral("When"), when, s.md, s.md, true);
}

// Like the title, the field writes each keystroke to its edit string through textEdited. The
// stretch lets it take the width beside the symbol.
QWidget *GoogleCalendarEventDetailView::buildLocation(QWidget *parent, const SheetStyle &s)
{
    auto *where = new QWidget(parent);
    auto *whereRow = new QHBoxLayout(where);
    whereRow->setContentsMargins(0, 0, 0, 0);
    whereRow->setSpacing(8);
    whereRow->addWidget(eventSheetSymbol(QStringLiteral("mappin.and.ellipse"), 13, s.eventColor, where));
    m_locationField = new QLineEdit(where);
    m_locationField->setObjectName(QStringLiteral("locationField"));
    m_locationField->setPlaceholderText(QStringLiteral("Add location"));
    m_locationField->setFont(tasks::taskViewFont(13));
    m_locationField->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(s.plainField));
    m_locationField->setText(m_editLocation);
    connect(m_locationField, &QLineEdit::textEdited, this, &GoogleCalendarEventDetailView::setEditLocation);
    whereRow->addWidget(m_locationField, 1);
    return section(QStringLiteral("Location"), where, s.md, s.md, true);
}

// Returns null without conferencing data, and build then leaves the section out. The video link
// has three outcomes: a row with a Join button when webUrl accepts it, plain text when it is
// present but refused, and no row when absent.
QWidget *GoogleCalendarEventDetailView::buildConferencing(QWidget *parent, const SheetStyle &s)
{
    const std::optional<calendar::EventConferencing> &conferencing = m_event.conferencing;
    if (!conferencing)
        return nullptr;
    auto *rows = new QWidget(parent);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(s.sm);
    if (const std::optional<QUrl> video = webUrl(conferencing->videoUri)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(QStringLiteral("video.fill"), 12, s.eventColor, rows));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(eventSheetText(conferencing->solutionName.value_or(QStringLiteral("Video Call")), 13,
                                        QFont::Medium, s.textPrimary, rows));
        // The address is read even when a label exists, since value_or evaluates its argument
        // first; here webUrl has already shown that it is present.
        QLabel *label = eventSheetText(conferencing->videoLabel.value_or(*conferencing->videoUri), 11, QFont::Normal,
                                       s.accentPrimary, rows);
        label->setMaximumWidth(260);
        // Shortened with the label's own font to the same 260 that bounds its width, so a long
        // address ends in an ellipsis instead of being cut off.
        label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, 260));
        texts->addWidget(label);
        row->addLayout(texts);
        row->addStretch(1);
        auto *join = new QToolButton(rows);
        join->setObjectName(QStringLiteral("joinButton"));
        join->setText(QStringLiteral("Join"));
        join->setCursor(Qt::PointingHandCursor);
        join->setFont(tasks::taskViewFont(11, QFont::DemiBold));
        join->setStyleSheet(QStringLiteral("QToolButton { color: white; background: %1; border: none; border-radius: 11px; "
                                           "padding: 5px 12px; }")
                                .arg(s.eventColor.name()));
        // The click uses the parsed address, not the label, which may be a different or shortened
        // text.
        connect(join, &QToolButton::clicked, this, [this, url = *video] { openURL(url); });
        row->addWidget(join);
        rowsColumn->addLayout(row);
    } else if (conferencing->videoUri) {
        // A link in a scheme the sheet does not open still shows as text.
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(QStringLiteral("video.fill"), 12, s.eventColor, rows));
        row->addWidget(eventSheetText(conferencing->videoLabel.value_or(*conferencing->videoUri), 12, QFont::Normal,
                                      s.textSecondary, rows), 1);
        rowsColumn->addLayout(row);
    }
    if (conferencing->phoneUri) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(QStringLiteral("phone.fill"), 12, s.eventColor, rows));
        QLabel *phone = eventSheetText(conferencing->phoneLabel.value_or(*conferencing->phoneUri), 12, QFont::Normal,
                                       s.textSecondary, rows);
        phone->setObjectName(QStringLiteral("phoneLabel"));
        // The number is text and not a link, so selecting it with the mouse is the way to copy it.
        phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(phone, 1);
        rowsColumn->addLayout(row);
    }
    if (conferencing->notes && !conferencing->notes->isEmpty()) {
        QLabel *notes = eventSheetText(*conferencing->notes, 11, QFont::Normal, s.textTertiary, rows);
        notes->setWordWrap(true);
        // 28 is the symbol frame of 20 plus the row spacing of 8, so the notes start under the
        // texts of the rows above.
        notes->setContentsMargins(28, 0, 0, 0);
        rowsColumn->addWidget(notes);
    }
    return section(QStringLiteral("Conferencing"), rows, s.md, s.md, true);
}

// One row for each room, and no section without rooms.
QWidget *GoogleCalendarEventDetailView::buildRooms(QWidget *parent, const SheetStyle &s)
{
    if (m_event.rooms.isEmpty())
        return nullptr;
    auto *rows = new QWidget(parent);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(s.sm);
    for (const calendar::EventRoom &room : std::as_const(m_event.rooms)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(QStringLiteral("door.left.hand.open"), 12, s.eventColor, rows));
        row->addWidget(eventSheetText(roomName(room), 13, QFont::Normal, s.textPrimary, rows));
        row->addStretch(1);
        // A room without a status gets no badge, which keeps it apart from one whose status reads
        // "Pending".
        if (room.responseStatus) {
            const ResponseBadge badge = responseBadge(*room.responseStatus);
            const QColor tone = toneColor(badge.tone);
            // Text and fill share one tone, the fill at 12 %, so the badge follows the status in
            // both.
            QLabel *label = eventSheetCapsule(badge.label, 10, QFont::Medium, tone, tasks::withAlpha(tone, 0.12), 6, 2, rows);
            label->setObjectName(QStringLiteral("roomBadge"));
            row->addWidget(label);
        }
        rowsColumn->addLayout(row);
    }
    return section(QStringLiteral("Rooms"), rows, s.md, s.md, true);
}

// One row for each attendee with the initial, name, optional marks and response symbol, in the
// event's own order.
QWidget *GoogleCalendarEventDetailView::buildAttendees(QWidget *parent, const SheetStyle &s)
{
    if (m_event.attendees.isEmpty())
        return nullptr;
    auto *rows = new QWidget(parent);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    for (qsizetype i = 0; i < m_event.attendees.size(); ++i) {
        const calendar::EventAttendee &attendee = m_event.attendees[i];
        const QString name = attendeeName(attendee);
        auto *rowHost = new QWidget(rows);
        rowHost->setObjectName(QStringLiteral("attendeeRow"));
        auto *row = new QHBoxLayout(rowHost);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(8);
        QLabel *avatar = eventSheetText(name.left(1).toUpper(), 11, QFont::DemiBold, s.eventColor, rowHost);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFixedSize(24, 24);
        avatar->setAlignment(Qt::AlignCenter);
        // The radius of 12 is half of the fixed 24, which makes the square label a circle.
        avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }")
                                  .arg(tasks::withAlpha(s.eventColor, 0.15).name(QColor::HexArgb)));
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *nameLine = new QHBoxLayout;
        nameLine->setSpacing(4);
        nameLine->addWidget(eventSheetText(name, 12, QFont::Medium, s.textPrimary, rowHost));
        if (attendee.isOrganizer)
            nameLine->addWidget(eventSheetCapsule(QStringLiteral("Organizer"), 9, QFont::DemiBold, s.eventColor,
                                                  tasks::withAlpha(s.eventColor, 0.12), 5, 1, rowHost));
        if (attendee.isOptional)
            nameLine->addWidget(eventSheetCapsule(QStringLiteral("Optional"), 9, QFont::Normal, s.textTertiary,
                                                  s.surfaceSecondary, 5, 1, rowHost));
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        // showsEmailLine is true only when there is an address, so the dereference below it holds.
        if (showsEmailLine(attendee))
            texts->addWidget(eventSheetText(*attendee.email, 10, QFont::Normal, s.textTertiary, rowHost));
        row->addLayout(texts, 1);
        const ResponseStyle response = responseStyle(attendee.responseStatus);
        QLabel *icon = eventSheetSymbol(response.symbol, 14, toneColor(response.tone), rowHost, 0);
        icon->setObjectName(QStringLiteral("responseIcon"));
        // A pixmap does not tell which symbol it was made from, so the name is kept on the label
        // as a property.
        icon->setProperty("symbol", response.symbol);
        row->addWidget(icon);
        rowsColumn->addWidget(rowHost);
        // Lines go between rows and not after the last: three attendees get two.
        if (i + 1 < m_event.attendees.size()) {
            auto *line = new QFrame(rows);
            line->setObjectName(QStringLiteral("attendeeDivider"));
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("QFrame { background: %1; margin-left: 36px; }")
                                    .arg(s.border.name(QColor::HexArgb)));
            rowsColumn->addWidget(line);
        }
    }
    // The vertical inset is the small step because each row already brings 6 above and below.
    return section(QStringLiteral("Attendees (%1)").arg(m_event.attendees.size()), rows, s.md, s.xs, true);
}

// The one field of several lines. It grows with its text between two bounds, and the sheet scrolls
// around it.
QWidget *GoogleCalendarEventDetailView::buildDescription(QWidget *parent, const SheetStyle &s)
{
    m_descriptionField = new QPlainTextEdit(parent);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setPlaceholderText(QStringLiteral("Add description"));
    // Tab moves on to the next control, as in the line edits, instead of entering a tab character.
    m_descriptionField->setTabChangesFocus(true);
    m_descriptionField->setFont(tasks::taskViewFont(12));
    m_descriptionField->setFrameShape(QFrame::NoFrame);
    m_descriptionField->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(s.plainField));
    // Together with the transparent style this lets the card's fill show through the text area.
    m_descriptionField->viewport()->setAutoFillBackground(false);
    m_descriptionField->setPlainText(m_editDescription);
    m_descriptionField->setMinimumWidth(kWidth - 2 * s.xl - 2 * s.sm - 20);
    const auto fitDescription = [field = m_descriptionField] {
        // The document of a QPlainTextEdit gives its height in lines, not pixels. With a line
        // spacing of 16, one line is raised to 3 and gives 56, five give 88, and twenty are held
        // at 8 and give 136.
        const int lines = std::clamp(int(field->document()->size().height()), 3, 8);
        field->setFixedHeight(lines * field->fontMetrics().lineSpacing() + 8);
    };
    // The text was set before the connection below exists, so the first fit has to be called by
    // hand.
    fitDescription();
    // textChanged also fires for changes made from code, so the flag keeps a change during build
    // from being taken for an edit. The height is refitted in either case.
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this, [this, fitDescription] {
        fitDescription();
        if (!m_building)
            m_editDescription = m_descriptionField->toPlainText();
    });
    return section(QStringLiteral("Description"), m_descriptionField, s.sm, s.sm, false, 80);
}

// A titled attachment becomes a link when webUrl accepts its address and plain text otherwise, so
// the title shows in both cases.
QWidget *GoogleCalendarEventDetailView::buildAttachments(QWidget *parent, const SheetStyle &s)
{
    if (m_event.attachments.isEmpty())
        return nullptr;
    auto *rows = new QWidget(parent);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(s.sm);
    for (const calendar::EventAttachment &attachment : std::as_const(m_event.attachments)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(QStringLiteral("paperclip"), 12, s.textTertiary, rows));
        if (attachment.title) {
            if (const std::optional<QUrl> file = webUrl(attachment.fileUrl)) {
                auto *link = new QToolButton(rows);
                link->setObjectName(QStringLiteral("attachmentButton"));
                link->setText(*attachment.title);
                link->setCursor(Qt::PointingHandCursor);
                link->setFont(tasks::taskViewFont(12));
                link->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }")
                                        .arg(s.accentPrimary.name()));
                // Each button holds a copy of its own address; the loop's variables are gone when
                // the click comes.
                connect(link, &QToolButton::clicked, this, [this, url = *file] { openURL(url); });
                row->addWidget(link);
            } else {
                QLabel *title = eventSheetText(*attachment.title, 12, QFont::Normal, s.textPrimary, rows);
                title->setObjectName(QStringLiteral("attachmentTitle"));
                row->addWidget(title);
            }
        }
        row->addStretch(1);
        rowsColumn->addLayout(row);
    }
    return section(QStringLiteral("Attachments"), rows, s.md, s.md, true);
}

// detailRows yields at least the status, so this builder, unlike those for optional data, has no
// null return.
QWidget *GoogleCalendarEventDetailView::buildDetails(QWidget *parent, const SheetStyle &s)
{
    auto *details = new QWidget(parent);
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(s.sm);
    for (const DetailRow &detail : detailRows(m_event)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(eventSheetSymbol(detail.symbol, 11, s.textTertiary, details));
        QLabel *label = eventSheetText(detail.label, 12, QFont::Normal, s.textTertiary, details);
        // A fixed width for the labels lines the values up in one column.
        label->setFixedWidth(80);
        row->addWidget(label);
        QLabel *value = eventSheetText(detail.value, 12, QFont::Normal, s.textPrimary, details);
        value->setObjectName(QStringLiteral("detailValue"));
        row->addWidget(value, 1);
        detailsColumn->addLayout(row);
    }
    return section(QStringLiteral("Details"), details, s.md, s.md, true);
}

// Runs from the constructor and from rebuild. The dialog must have no layout at this point, and
// the members for the header title and the three fields point at the new widgets afterwards.
void GoogleCalendarEventDetailView::build()
{
    // Set for the whole run: changeEvent and the description's handler check it.
    m_building = true;
    // Lives until the end of build and is lent to each builder by reference; what a builder needs
    // later it must copy.
    const SheetStyle s = sheetStyle();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader(s));

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(s.border.name(QColor::HexArgb)));
    root->addWidget(divider);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("eventSheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is on at all times keeps the width for the sections the same, so growing text
    // does not shift them sideways.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("eventSheetBody"));
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(s.xl, s.xl, s.xl, s.xl);
    sections->setSpacing(s.xl);
    using Builder = QWidget *(GoogleCalendarEventDetailView::*)(QWidget *, const SheetStyle &);
    // The order of this list is the order on the sheet. A new section needs a builder of this
    // signature that returns null when it has nothing to show.
    for (Builder builder : {&GoogleCalendarEventDetailView::buildTitle, &GoogleCalendarEventDetailView::buildWhen,
                            &GoogleCalendarEventDetailView::buildLocation, &GoogleCalendarEventDetailView::buildConferencing,
                            &GoogleCalendarEventDetailView::buildRooms, &GoogleCalendarEventDetailView::buildAttendees,
                            &GoogleCalendarEventDetailView::buildDescription,
                            &GoogleCalendarEventDetailView::buildAttachments, &GoogleCalendarEventDetailView::buildDetails}) {
        // Skipping null parts also avoids the spacing an empty section would leave behind.
        if (QWidget *part = (this->*builder)(body, s))
            sections->addWidget(part);
    }
    // Takes the spare height when the sections are short, so they stay together at the top.
    sections->addStretch(1);

    // Handed over after its layout is filled, since QScrollArea expects a widget that already has
    // its layout.
    scroll->setWidget(body);
    QPalette bodyPalette = body->palette();
    // The same token as in paintEvent, so the scrolled part and the header show one background.
    bodyPalette.setColor(QPalette::Window, s.background);
    body->setPalette(bodyPalette);
    body->setAutoFillBackground(true);
    root->addWidget(scroll, 1);
    m_building = false;
}

} // namespace tolvu::planner
