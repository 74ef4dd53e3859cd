/*
 * Checks how an external calendar event is turned into a block for the planner grid and into a
 * detail sheet that can be edited. The block tests build a value, change its fields and read back
 * its height, opacity and texts. The sheet tests drive a real dialog through its setters, keys and
 * buttons, then look up child widgets by object name, collect the links passed to a callback, or
 * read the calls recorded by a FakeCalendar. Table tests come in pairs, where a _data slot fills
 * the rows and the slot of the same name runs once per row.
 */
#include "../support/fakecalendar.h"

#include <core/platformcolors.h>
#include <planner/externaleventblock.h>
#include <planner/googlecalendareventdetailview.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using namespace tolvu;
using namespace tolvu::planner;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;
using calendar::GoogleCalendarEvent;
using Sheet = GoogleCalendarEventDetailView;

namespace {

// Built in the system time zone so that its local date is May 16 wherever the tests run;
// longDateHasNoWeekday compares against that day.
const QDateTime kEventViewsStart(QDate(2024, 5, 16), QTime(14, 0), QTimeZone::systemTimeZone());

// The end is the start plus elapsed seconds, so 90 minutes lasts 5400 seconds, and a negative
// count puts the end before the start, which some rows want. The id "e1" is the one the drag
// states and the recorded calls are matched with. Optional texts such as the calendar name and
// location stay unset, so a test fills in just what it is about.
GoogleCalendarEvent minutesEvent(int minutes)
{
    GoogleCalendarEvent event;
    event.id = u"e1"_s;
    event.title = u"Dentist"_s;
    event.startDate = kEventViewsStart;
    event.endDate = kEventViewsStart.addSecs(qint64(minutes) * 60);
    return event;
}

// The search goes through the whole widget tree and includes hidden labels. Callers only ask
// whether a text is present, so they do not depend on the order or on duplicates.
QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

} // namespace

// Keeps no state between slots: each test builds its own event, sheet and fake calendar, so the
// slots can run in any order or alone.
class CalendarEventViewsTest final : public QObject
{
    Q_OBJECT

private:
    // Filters the recorded calls by name and keeps their order, so other calls made on the fake do
    // not disturb the counts in the save tests.
    QList<Call> detailCalls(const FakeCalendar &calendar) const
    {
        QList<Call> found;
        for (const Call &call : calendar.calls()) {
            if (call.name == u"updateEventDetails")
                found.append(call);
        }
        return found;
    }

private slots:
    void eventColor_data()
    {
        // The text is read as one hexadecimal number, not as pairs of digits, and its low 24 bits
        // become red, green and blue. So "FFF" is 0x000FFF, giving 0, 15, 255, and "80112233"
        // loses its top byte 0x80. Reading stops at the first character that is no hex digit:
        // "12zz" is 0x12, which lands in blue. Without a leading hex digit, as in "green" or "zz",
        // the fallback is used.
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("expected");
        const QColor blue(1, 2, 3); // stands for the system blue
        QTest::newRow("google blue") << u"#039be5"_s << QColor(3, 155, 229);
        QTest::newRow("blanks and upper case") << u"  039BE5\n"_s << QColor(3, 155, 229);
        QTest::newRow("two number signs") << u"##039be5"_s << QColor(3, 155, 229);
        QTest::newRow("short form not expanded") << u"FFF"_s << QColor(0, 15, 255);
        QTest::newRow("eight digits keep the low 24 bits") << u"80112233"_s << QColor(0x11, 0x22, 0x33);
        QTest::newRow("leading digits only") << u"12zz"_s << QColor(0, 0, 0x12);
        QTest::newRow("word") << u"green"_s << blue;
        QTest::newRow("zz") << u"zz"_s << blue;
        QTest::newRow("empty") << QString() << blue;
    }

    void eventColor()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, expected);
        // Must equal the colour in the data function, because the fallback rows there expect
        // exactly this value back.
        const QColor blue(1, 2, 3);
        QCOMPARE(ExternalEventBlock::eventColor(hex, blue), expected);
        QCOMPARE(ExternalEventBlock::eventColor(std::nullopt, blue), blue);
    }

    void blockShape_data()
    {
        // The height is minutes / 15 * 16 with a floor of one slot of 16, so 45 minutes gives 48.
        // It is not rounded to whole slots: 20 minutes gives about 21.33. A block is compact at 20
        // minutes and no longer at 30, while the calendar name is still missing at 30 and present
        // at 45.
        QTest::addColumn<int>("minutes");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("calendarName");
        QTest::addColumn<QString>("duration");
        QTest::newRow("zero") << 0 << 16.0 << true << false << u"0m"_s;
        QTest::newRow("five") << 5 << 16.0 << true << false << u"5m"_s;
        QTest::newRow("twenty") << 20 << 16.0 * 20 / 15 << true << false << u"20m"_s;
        QTest::newRow("thirty") << 30 << 32.0 << false << false << u"30m"_s;
        QTest::newRow("forty-five") << 45 << 48.0 << false << true << u"45m"_s;
        QTest::newRow("fifty-nine") << 59 << 16.0 * 59 / 15 << false << true << u"59m"_s;
        QTest::newRow("sixty") << 60 << 64.0 << false << true << u"1h"_s;
        QTest::newRow("sixty-one") << 61 << 16.0 * 61 / 15 << false << true << u"1h 1m"_s;
        QTest::newRow("one fifty") << 150 << 160.0 << false << true << u"2h 30m"_s;
        // The height is held at one slot, but the text keeps the sign, so a reversed event can
        // still be recognised by its duration.
        QTest::newRow("ends before it starts") << -5 << 16.0 << true << false << u"-5m"_s;
    }

    void blockShape()
    {
        QFETCH(int, minutes);
        QFETCH(double, height);
        QFETCH(bool, compact);
        QFETCH(bool, calendarName);
        QFETCH(QString, duration);
        GoogleCalendarEvent event = minutesEvent(minutes);
        // Set for every row, so that a row without the calendar name is explained by the block's
        // height and not by a missing name.
        event.calendarName = u"Work"_s;
        const ExternalEventBlock block{event, 16, std::nullopt, false};
        QCOMPARE(block.displayHeight(), height);
        QCOMPARE(block.isCompact(), compact);
        QCOMPARE(block.showsDuration(), !compact);
        QCOMPARE(block.showsCalendarName(), calendarName);
        QCOMPARE(ExternalEventBlock::durationText(event), duration);
    }

    // Walks one block through rest, hover, resizing and moving. Hovering and resizing both raise
    // the fill from 0.1 to 0.18, while moving leaves the fill alone and fades the block as a
    // whole.
    void blockDragStates()
    {
        const GoogleCalendarEvent event = minutesEvent(45);
        ExternalEventBlock block{event, 16, std::nullopt, false};
        QCOMPARE(block.fillOpacity(), 0.1);
        QCOMPARE(block.strokeOpacity(), 0.25);
        QCOMPARE(block.opacity(), 1.0);
        block.isHovering = true;
        QCOMPARE(block.fillOpacity(), 0.18);
        QCOMPARE(block.strokeOpacity(), 0.5);
        // Hover is switched off first, so the stronger fill checked during the resize can come
        // only from the drag.
        block.isHovering = false;
        // The last number is the slot count under the pointer, and it replaces the stored length
        // for drawing: 5 * 16 = 80, where the event's 45 minutes would give 48.
        block.activeDragMode = ExternalEventDragMode(ExternalEventDragResizing{u"e1"_s, 3, 5});
        QCOMPARE(block.displayHeight(), 80.0);
        QCOMPARE(block.fillOpacity(), 0.18);
        QCOMPARE(ExternalEventBlock::durationText(block.event), u"45m"_s); // stored duration until the commit
        // Dragging the end above the start gives a negative slot count; the drawn height then
        // stops at one slot instead of turning negative.
        block.activeDragMode = ExternalEventDragMode(ExternalEventDragResizing{u"e1"_s, 3, -2});
        QCOMPARE(block.displayHeight(), 16.0);
        block.activeDragMode = ExternalEventDragMode(ExternalEventDragMoving{u"e1"_s, 3, 0, 1, 64});
        QCOMPARE(block.opacity(), 0.3);
        QCOMPARE(block.fillOpacity(), 0.1);
    }

    // The help text passes the title on unchanged, markup included, and adds the calendar name in
    // parentheses when there is one. The link is absent both when the event has none and when its
    // scheme is not a web one, as with the file address.
    void blockHelpTextAndLink()
    {
        GoogleCalendarEvent event = minutesEvent(30);
        event.title = u"<b>Dentist</b>"_s;
        QCOMPARE(ExternalEventBlock::helpText(event), u"<b>Dentist</b>"_s);
        event.calendarName = u"Work"_s;
        QCOMPARE(ExternalEventBlock::helpText(event), u"<b>Dentist</b> (Work)"_s);
        QCOMPARE(ExternalEventBlock::webLink(event), std::nullopt);
        event.htmlLink = u"https://calendar.example.com/e?id=1"_s;
        QCOMPARE(ExternalEventBlock::webLink(event), std::optional<QUrl>(QUrl(u"https://calendar.example.com/e?id=1"_s)));
        event.htmlLink = u"file:///etc/passwd"_s;
        QCOMPARE(ExternalEventBlock::webLink(event), std::nullopt);
    }

    void durationLabel_data()
    {
        // The sheet words durations differently from the block: 45 minutes is "45 min" here and
        // "45m" there. From 60 on, hours and the remainder are split, so 125 = 2 * 60 + 5 gives
        // "2h 5m", and a zero remainder is left out. Negative lengths lie below 60 and so keep the
        // minute form with their sign.
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("45") << 45 << u"45 min"_s;
        QTest::newRow("59") << 59 << u"59 min"_s;
        QTest::newRow("60") << 60 << u"1h"_s;
        QTest::newRow("61") << 61 << u"1h 1m"_s;
        QTest::newRow("90") << 90 << u"1h 30m"_s;
        QTest::newRow("125") << 125 << u"2h 5m"_s;
        QTest::newRow("150") << 150 << u"2h 30m"_s;
        QTest::newRow("negative") << -10 << u"-10 min"_s;
    }

    void durationLabel()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QCOMPARE(Sheet::durationLabel(minutesEvent(minutes)), label);
    }

    // Covers the sheet's text and symbol helpers without opening a dialog. Response statuses are
    // matched exactly, so "Accepted" with a capital gets the same plain circle as a missing
    // status.
    void sheetTexts()
    {
        QCOMPARE(Sheet::responseStyle(u"accepted"_s), (Sheet::ResponseStyle{u"checkmark.circle.fill"_s, Sheet::Tone::green}));
        QCOMPARE(Sheet::responseStyle(u"declined"_s), (Sheet::ResponseStyle{u"xmark.circle.fill"_s, Sheet::Tone::red}));
        QCOMPARE(Sheet::responseStyle(u"tentative"_s).tone, Sheet::Tone::orange);
        QCOMPARE(Sheet::responseStyle(u"needsAction"_s), (Sheet::ResponseStyle{u"circle"_s, Sheet::Tone::tertiary}));
        QCOMPARE(Sheet::responseStyle(std::nullopt).symbol, u"circle"_s);
        QCOMPARE(Sheet::responseStyle(u"Accepted"_s).symbol, u"circle"_s);
        QCOMPARE(Sheet::responseBadge(u"needsAction"_s), (Sheet::ResponseBadge{u"Pending"_s, Sheet::Tone::tertiary}));
        QCOMPARE(Sheet::responseBadge(u"tentative"_s), (Sheet::ResponseBadge{u"Tentative"_s, Sheet::Tone::orange}));
        // This type has no wording of its own, so it is merely capitalized, which also lowers the
        // later letters: "fromGmail" becomes "Fromgmail".
        QCOMPARE(Sheet::eventTypeName(u"fromGmail"_s), u"Fromgmail"_s);
        QCOMPARE(Sheet::eventTypeName(u"outOfOffice"_s), u"Out of Office"_s);
        QCOMPARE(Sheet::eventTypeName(u"focusTime"_s), u"Focus Time"_s);
        QCOMPARE(Sheet::capitalized(u"private"_s), u"Private"_s);
        // Without a display name the email address stands in as the name, and the email line is
        // shown all the same. The line is dropped when the display name itself equals the address,
        // as for the third attendee below, and when there is no address at all.
        calendar::EventAttendee mailOnly;
        mailOnly.email = u"bo@example.com"_s;
        QCOMPARE(Sheet::attendeeName(mailOnly), u"bo@example.com"_s);
        QVERIFY(Sheet::showsEmailLine(mailOnly));
        calendar::EventAttendee nobody;
        QCOMPARE(Sheet::attendeeName(nobody), u"Unknown"_s);
        QVERIFY(!Sheet::showsEmailLine(nobody));
        calendar::EventAttendee same;
        same.email = u"x@y"_s;
        same.displayName = u"x@y"_s;
        QVERIFY(!Sheet::showsEmailLine(same));
        calendar::EventRoom room;
        QCOMPARE(Sheet::roomName(room), u"Unknown Room"_s);
        // This parses as a URL, so the refusal has to come from a check of the scheme and not from
        // a parse error.
        QCOMPARE(Sheet::webUrl(u"javascript:alert(1)"_s), std::nullopt);
        QCOMPARE(Sheet::webUrl(QString()), std::nullopt);
        QVERIFY(Sheet::webUrl(u"https://meet.example.com/abc"_s).has_value());
    }

    // The locales are passed in, so the result does not hang on the machine's settings. Qt's own
    // long format would put the weekday, here Thursday, in front; the sheet's text must leave it
    // out and still keep each language's order of day and month.
    void longDateHasNoWeekday()
    {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(Sheet::longDateText(kEventViewsStart, us), u"May 16, 2024"_s);
        const QLocale de(QLocale::German, QLocale::Germany);
        QCOMPARE(Sheet::longDateText(kEventViewsStart, de), u"16. Mai 2024"_s);
    }

    void detailRows_data()
    {
        // The expected values also fix the row order: event type, then busy or free, then
        // visibility. The word "default" produces no row for type or visibility, whereas the busy
        // state has a row in each case here.
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("defaults") << u"default"_s << u"default"_s << true << QStringList{u"Busy"_s};
        QTest::newRow("private and free") << u"default"_s << u"private"_s << false << QStringList{u"Free"_s, u"Private"_s};
        QTest::newRow("from gmail") << u"fromGmail"_s << u"default"_s << true << QStringList{u"Fromgmail"_s, u"Busy"_s};
    }

    void detailRows()
    {
        QFETCH(QString, eventType);
        QFETCH(QString, visibility);
        QFETCH(bool, busy);
        QFETCH(QStringList, values);
        GoogleCalendarEvent event = minutesEvent(30);
        event.eventType = eventType;
        event.visibility = visibility;
        event.isBusy = busy;
        QStringList shown;
        for (const Sheet::DetailRow &row : Sheet::detailRows(event))
            shown.append(row.value);
        QCOMPARE(shown, values);
        // Filled in only after the first comparison, because organizer and calendar go in front of
        // the other rows and would shift them. An organizer known just by an address is shown by
        // that address.
        event.organizer = calendar::EventPerson{u"o@x"_s, std::nullopt, false};
        event.calendarName = u"Work"_s;
        QCOMPARE(Sheet::detailRows(event).at(0), (Sheet::DetailRow{u"person.fill"_s, u"Organizer"_s, u"o@x"_s}));
        QCOMPARE(Sheet::detailRows(event).at(1), (Sheet::DetailRow{u"calendar"_s, u"Calendar"_s, u"Work"_s}));
    }

    void saveRule_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariantList>("sent"); // title, description, location; invalid = absent
        // Has to match the event built in saveRule. A row gives the full content of all three
        // fields, and a field counts as unchanged when it equals this event.
        const GoogleCalendarEvent base = [] {
            GoogleCalendarEvent e = minutesEvent(30);
            e.location = u"Room 1"_s;
            return e;
        }();
        QTest::newRow("nothing typed") << base.title << QString() << u"Room 1"_s << QVariantList();
        QTest::newRow("only the location") << base.title << QString() << u"Room 2"_s
                                           << QVariantList{QVariant(), QVariant(), u"Room 2"_s};
        // The cleared location is a valid variant holding an empty string, which means "erase it",
        // while an invalid variant means the field is not sent.
        QTest::newRow("all three") << u"New"_s << u"Notes"_s << QString()
                                   << QVariantList{u"New"_s, u"Notes"_s, QString()};
        // Descriptions are compared and sent untrimmed, so a single space is a change.
        QTest::newRow("a space as description") << base.title << u" "_s << u"Room 1"_s
                                                << QVariantList{QVariant(), u" "_s, QVariant()};
        QTest::newRow("emptied title") << QString() << QString() << u"Room 1"_s
                                       << QVariantList{QString(), QVariant(), QVariant()};
    }

    // Fills the three fields, closes the sheet and compares the one recorded call with the row. A
    // row with an empty list expects no call at all.
    void saveRule()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, location);
        QFETCH(QVariantList, sent);
        GoogleCalendarEvent event = minutesEvent(30);
        event.location = u"Room 1"_s;
        FakeCalendar calendar;
        {
            // The inner scope destroys the sheet before the calls are counted, so a repeated save
            // during destruction would show up as a second call.
            Sheet sheet(event, nullptr, &calendar);
            // Typing something and back changes nothing.
            sheet.setEditTitle(u"temporary"_s);
            sheet.setEditTitle(title);
            sheet.setEditDescription(description);
            sheet.setEditLocation(location);
            // While the title field is empty the header falls back to the stored title, even
            // though the empty title is what gets sent.
            if (title.isEmpty())
                QCOMPARE(sheet.findChild<QLabel *>(u"headerTitle"_s)->text(), event.title);
            sheet.open();
            sheet.closeAndSave();
            QCOMPARE(sheet.didSave(), !sent.isEmpty());
        } // the disappearance after the close button saves no second time
        const QList<Call> calls = detailCalls(calendar);
        // Leaves early because the list has no elements to index in the loop below.
        if (sent.isEmpty()) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        const QVariantList arguments = calls.constFirst().arguments;
        QCOMPARE(arguments.at(0).toString(), u"e1"_s);
        // Argument 0 is the event id, so field i sits at i + 1. Validity is compared before the
        // text, since an invalid variant and an empty string both read as "" and an erased field
        // would otherwise pass for an untouched one.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(arguments.at(i + 1).isValid(), sent.at(i).isValid());
            if (sent.at(i).isValid())
                QCOMPARE(arguments.at(i + 1).toString(), sent.at(i).toString());
        }
        QVERIFY(!arguments.at(4).isValid());
        QVERIFY(!arguments.at(5).isValid());
    }

    void saveRule_dismissalSavesOnceAndNoServiceSendsNothing()
    {
        FakeCalendar calendar;
        // Created on the heap so that the test decides when it is destroyed, between the rejection
        // and the count.
        auto *sheet = new Sheet(minutesEvent(30), nullptr, &calendar);
        sheet->open();
        sheet->findChild<QLineEdit *>(u"titleField"_s)->setFocus();
        // The result "Dentist 2" also shows that opening leaves the cursor at the end with nothing
        // selected; a selected title would have been replaced by the typed text.
        QTest::keyClicks(sheet->findChild<QLineEdit *>(u"titleField"_s), u" 2"_s);
        QCOMPARE(sheet->editTitle(), u"Dentist 2"_s);
        // Return in a dialog can trigger a default button, so this makes sure that it neither
        // closes nor saves the sheet.
        QTest::keyClick(sheet->findChild<QLineEdit *>(u"titleField"_s), Qt::Key_Return);
        QVERIFY(detailCalls(calendar).isEmpty());
        sheet->reject(); // the presenter clearing its selection
        delete sheet;
        QCOMPARE(detailCalls(calendar).size(), 1);

        // With no calendar to call, didSave still turns true: it tells that a save with changes
        // was carried out, not that a service received it.
        Sheet orphan(minutesEvent(30), nullptr, nullptr);
        orphan.setEditTitle(u"x"_s);
        orphan.saveChanges();
        QVERIFY(orphan.didSave());
    }

    // Builds one event with nearly every section filled and checks the widgets made from it. The
    // three attendees differ on purpose: one has an address, one a name, one neither, which leads
    // to the avatars B, C and U, the last from "Unknown".
    void sheetLayout()
    {
        GoogleCalendarEvent event = minutesEvent(90);
        event.title = u"<i>Plan</i>"_s;
        event.timeZone = u"Europe/Berlin"_s;
        event.isRecurring = true;
        event.htmlLink = u"https://calendar.example.com/e1"_s;
        calendar::EventAttendee a;
        a.email = u"bo@example.com"_s;
        a.responseStatus = u"accepted"_s;
        calendar::EventAttendee b;
        b.displayName = u"Cy"_s;
        b.isOrganizer = true;
        calendar::EventAttendee c;
        c.responseStatus = u"needsAction"_s;
        event.attendees = {a, b, c};
        calendar::EventRoom room;
        room.displayName = u"Aurora"_s;
        room.responseStatus = u"needsAction"_s;
        calendar::EventRoom bare;
        bare.email = u"r2@example.com"_s;
        event.rooms = {room, bare};
        calendar::EventConferencing conferencing;
        conferencing.videoUri = u"https://meet.example.com/abc"_s;
        conferencing.phoneUri = u"tel:+1-555"_s;
        event.conferencing = conferencing;
        calendar::EventAttachment linked;
        linked.title = u"Agenda"_s;
        linked.fileUrl = u"https://files.example.com/a"_s;
        calendar::EventAttachment local;
        local.title = u"Secrets"_s;
        local.fileUrl = u"file:///home/x/secrets"_s;
        event.attachments = {linked, local};
        // Declared before the sheet because the callback holds a reference to it and must not
        // outlive it. The callback takes the place of opening a browser.
        QList<QUrl> opened;
        Sheet sheet(event, nullptr, nullptr, [&](const QUrl &url) { opened.append(url); });
        QCOMPARE(sheet.size(), QSize(480, 560));
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        const QStringList texts = labelTexts(&sheet);
        QVERIFY(texts.contains(u"ATTENDEES (3)"_s));
        QVERIFY(texts.contains(u"Recurring event"_s));
        QVERIFY(texts.contains(u"Europe/Berlin"_s));
        QVERIFY(texts.contains(u"1h 30m"_s));
        QVERIFY(texts.contains(u"Unknown"_s));
        QVERIFY(texts.contains(u"Pending"_s));
        QVERIFY(texts.contains(u"Video Call"_s));
        QVERIFY(texts.contains(u"Secrets"_s)); // a file link shows as plain text
        // Two rooms but one badge: the room without a response status gets none.
        QCOMPARE(sheet.findChildren<QLabel *>(u"roomBadge"_s).size(), 1);
        // Dividers stand between attendees, so three of them need two.
        QCOMPARE(sheet.findChildren<QFrame *>(u"attendeeDivider"_s).size(), 2);
        QStringList avatars;
        for (const QLabel *avatar : sheet.findChildren<QLabel *>(u"avatar"_s))
            avatars.append(avatar->text());
        QCOMPARE(avatars, (QStringList{u"B"_s, u"C"_s, u"U"_s}));
        QStringList symbols;
        // The symbol name is read from a property on the label. A label without that property
        // would yield an empty string and fail the comparison.
        for (const QLabel *icon : sheet.findChildren<QLabel *>(u"responseIcon"_s))
            symbols.append(icon->property("symbol").toString());
        QCOMPARE(symbols, (QStringList{u"checkmark.circle.fill"_s, u"circle"_s, u"circle"_s}));
        // Event texts are plain.
        for (const QLabel *label : sheet.findChildren<QLabel *>()) {
            // Labels without text are skipped, as they have nothing to interpret. Qt's default
            // format guesses, and would show the title's tags as italics.
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(sheet.findChild<QLabel *>(u"headerTitle"_s)->text(), u"<i>Plan</i>"_s);
        sheet.open();
        // The clicks come in the same order as the expected list. The attachment button found is
        // the one for the web file, since the local file has no button.
        sheet.findChild<QToolButton *>(u"joinButton"_s)->click();
        sheet.findChild<QToolButton *>(u"attachmentButton"_s)->click();
        sheet.findChild<QToolButton *>(u"openInCalendarButton"_s)->click();
        QCOMPARE(opened, (QList<QUrl>{QUrl(u"https://meet.example.com/abc"_s), QUrl(u"https://files.example.com/a"_s),
                                      QUrl(u"https://calendar.example.com/e1"_s)}));
        QVERIFY(sheet.isVisible()); // links do not close it
    }

    void sheetAllDayAndLinkless()
    {
        GoogleCalendarEvent event = minutesEvent(24 * 60);
        event.isAllDay = true;
        event.htmlLink = u"file:///etc/passwd"_s;
        // Conferencing is present but has no addresses: the section heading still appears, without
        // a button to join.
        event.conferencing = calendar::EventConferencing{};
        Sheet sheet(event, nullptr, nullptr);
        QVERIFY(!sheet.findChild<QLabel *>(u"timeRangeLabel"_s));
        QVERIFY(!sheet.findChild<QLabel *>(u"durationLabel"_s));
        QVERIFY(!sheet.findChild<QToolButton *>(u"openInCalendarButton"_s));
        QVERIFY(labelTexts(&sheet).contains(u"CONFERENCING"_s));
        QVERIFY(!sheet.findChild<QToolButton *>(u"joinButton"_s));
    }
};

// Creates the application object that the widgets need. The include after it is required because a
// Q_OBJECT class declared in a .cpp file has to pull in its own moc output.
QTEST_MAIN(CalendarEventViewsTest)
#include "tst_calendareventviews.moc"
