// The window-modal sheet of one calendar event over the planner: its time, place, conferencing,
// rooms, attendees, description, attachments and details. Title, description and location are
// edited in place and handed to the calendar service once, when the sheet goes.
#pragma once

#include <calendar/googlecalendarevent.h>

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::planner {

class GoogleCalendarEventDetailView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoogleCalendarEventDetailView)

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 560;

    enum class EditableField { title, description, location };
    enum class Tone { green, red, orange, tertiary };

    struct ResponseStyle
    {
        QString symbol;
        Tone tone;
        friend bool operator==(const ResponseStyle &, const ResponseStyle &) = default;
    };
    struct ResponseBadge
    {
        QString label;
        Tone tone;
        friend bool operator==(const ResponseBadge &, const ResponseBadge &) = default;
    };
    struct DetailRow
    {
        QString symbol;
        QString label;
        QString value;
        friend bool operator==(const DetailRow &, const DetailRow &) = default;
    };

    // Without a service the edits are dropped; without an opener links go to the desktop's handler.
    GoogleCalendarEventDetailView(const calendar::GoogleCalendarEvent &event, theme::ThemeManager *themeManager,
                                  calendar::GoogleCalendarServiceInterface *calendarService,
                                  std::function<void(const QUrl &)> openUrl = {}, QWidget *parent = nullptr);
    ~GoogleCalendarEventDetailView() override;

    const calendar::GoogleCalendarEvent &event() const { return m_event; }
    QString editTitle() const { return m_editTitle; }
    QString editDescription() const { return m_editDescription; }
    QString editLocation() const { return m_editLocation; }
    bool didSave() const { return m_didSave; }
    // editTitle when it is not empty, else the event's title.
    QString headerTitle() const;
    bool hasChanges() const;

    void setEditTitle(const QString &text);
    void setEditDescription(const QString &text);
    void setEditLocation(const QString &text);
    // Hands the changed texts, and only those, to the service once per sheet.
    void saveChanges();
    // The close button: ends editing, saves and closes.
    void closeAndSave();
    // Opens http and https links only.
    void openURL(const QUrl &url) const;

    // Pure rules of the sheet's texts.
    static QString durationLabel(const calendar::GoogleCalendarEvent &event);
    static ResponseStyle responseStyle(const std::optional<QString> &status);
    static ResponseBadge responseBadge(const QString &status);
    static QString eventTypeName(const QString &eventType);
    // Each word's first letter upper-case, the rest lower-case.
    static QString capitalized(const QString &text);
    // The locale's long date without the weekday.
    static QString longDateText(const QDateTime &date, const QLocale &locale = QLocale());
    static QString attendeeName(const calendar::EventAttendee &attendee);
    static bool showsEmailLine(const calendar::EventAttendee &attendee);
    static QString roomName(const calendar::EventRoom &room);
    static QList<DetailRow> detailRows(const calendar::GoogleCalendarEvent &event);
    // The text as a link when it is an http or https URL.
    static std::optional<QUrl> webUrl(const std::optional<QString> &text);

    void done(int result) override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct SheetStyle;
    SheetStyle sheetStyle() const;
    void build();
    void rebuild();
    // One builder per part of the sheet; a part the event does not have gives none.
    QWidget *buildHeader(const SheetStyle &s);
    QWidget *buildTitle(QWidget *parent, const SheetStyle &s);
    QWidget *buildWhen(QWidget *parent, const SheetStyle &s);
    QWidget *buildLocation(QWidget *parent, const SheetStyle &s);
    QWidget *buildConferencing(QWidget *parent, const SheetStyle &s);
    QWidget *buildRooms(QWidget *parent, const SheetStyle &s);
    QWidget *buildAttendees(QWidget *parent, const SheetStyle &s);
    QWidget *buildDescription(QWidget *parent, const SheetStyle &s);
    QWidget *buildAttachments(QWidget *parent, const SheetStyle &s);
    QWidget *buildDetails(QWidget *parent, const SheetStyle &s);
    QWidget *section(const QString &header, QWidget *content, int insetH, int insetV, bool fullWidth,
                     int minHeight = 0);
    QColor toneColor(Tone tone) const;

    calendar::GoogleCalendarEvent m_event;
    QPointer<theme::ThemeManager> m_themeManager;
    QPointer<calendar::GoogleCalendarServiceInterface> m_calendarService;
    std::function<void(const QUrl &)> m_openUrl;
    QString m_editTitle;
    QString m_editDescription;
    QString m_editLocation;
    std::optional<EditableField> m_focusedField;
    bool m_didSave = false;
    bool m_building = false;

    QLabel *m_headerTitle = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLineEdit *m_locationField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
};

} // namespace tolvu::planner
