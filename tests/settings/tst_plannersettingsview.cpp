/*
 * Tests the planner's settings page against a real settings file in a temporary folder.
 * PlannerPageEnv stores some values, then opens the settings, the planner settings and the page
 * over that file, and the tests drive the page's controls or change the values behind it. Two
 * kinds of evidence are used: a spy on the settings' valueChanged signal counts writes, and the
 * bytes of the file before and after show that displaying a value left it alone. A second
 * PlannerSettings on the same store plays another open view, and a fake calendar takes the place
 * of the calendar service.
 */
#include "../support/fakecalendar.h"

#include <core/settings.h>
#include <planner/plannersettings.h>
#include <settings/plannersettingsview.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace tolvu::settings;
using namespace Qt::StringLiterals;

namespace {

// A settings file of its own with some stored values, and a page over it.
struct PlannerPageEnv
{
    // The order of the members matters. The path is made from the folder, so the folder has to
    // come first, and destruction runs backwards: the page goes before the planner settings, those
    // before the settings, and the folder is removed last.
    QTemporaryDir dir;
    QString path = dir.filePath(u"settings.ini"_s);
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<planner::PlannerSettings> planner;
    std::unique_ptr<PlannerSettingsView> page;

    explicit PlannerPageEnv(const QVariantMap &stored = {})
    {
        {
            // The values are written through an object of their own, which is gone at the end of
            // the inner block. The settings opened afterwards therefore read from the file, as
            // they would at a program start.
            core::Settings writer(path);
            // This key belongs to no control. It gives the file some content even when a test
            // stores nothing, so comparing its bytes means something, and it would show if the
            // page dropped a foreign key.
            writer.setValue(u"unrelated"_s, u"kept"_s);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                writer.setValue(it.key(), it.value());
            // Puts the values on disk before the second object opens the same path.
            writer.sync();
        }
        settings = std::make_unique<core::Settings>(path);
        planner = std::make_unique<planner::PlannerSettings>(settings.get());
        page = std::make_unique<PlannerSettingsView>(planner.get());
    }

    QByteArray fileBytes() const
    {
        QFile file(path);
        // A file that can't be opened gives the same empty result as an empty file. Comparisons
        // rely on the key written in the constructor to tell the two apart from a good read.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QStringList pickerTexts(const QComboBox *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.append(picker->itemText(i));
    return texts;
}

// The text a picker shows: its option, or its placeholder without one.
QString shownText(const QComboBox *picker)
{
    // An index of -1 means that the stored value isn't among the options. The page then puts its
    // text in the placeholder, so a stored start hour of 16 reads "4:00 PM" with nothing selected.
    return picker->currentIndex() >= 0 ? picker->currentText() : picker->placeholderText();
}

} // namespace

class TestPlannerSettingsView : public QObject
{
    Q_OBJECT

private slots:
    void hourLabel_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("text");
        // Hours 0 and 24 are both midnight on the clock. The suffix on 24 keeps the end of the day
        // apart from its start, which matters when both pickers show their defaults.
        QTest::newRow("midnight") << 0 << u"12:00 AM"_s;
        QTest::newRow("end of day") << 24 << u"12:00 AM (end of day)"_s;
        QTest::newRow("noon") << 12 << u"12:00 PM"_s;
        QTest::newRow("morning") << 8 << u"8:00 AM"_s;
        QTest::newRow("before noon") << 11 << u"11:00 AM"_s;
        QTest::newRow("afternoon") << 13 << u"1:00 PM"_s;
        QTest::newRow("late") << 23 << u"11:00 PM"_s;
        // Hours outside the day are neither wrapped nor clamped. The number is printed as it is
        // and marked AM, so -1 gives "-1:00 AM", and 30 gives "30:00 AM" and not 6 in the morning.
        QTest::newRow("negative") << -1 << u"-1:00 AM"_s;
        QTest::newRow("beyond the day") << 30 << u"30:00 AM"_s;
    }

    void hourLabel()
    {
        QFETCH(int, hour);
        QFETCH(QString, text);
        QCOMPARE(settings::hourLabel(hour), text);
    }

    void rowHeightText_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << 16.0 << u"16pt"_s;
        // The fraction is cut and not rounded: 17.9 shows as 17pt. The next row shows that the
        // text isn't limited to the slider's range either, whose top is 32.
        QTest::newRow("cut toward zero") << 17.9 << u"17pt"_s;
        QTest::newRow("outside the slider") << 40.0 << u"40pt"_s;
    }

    void rowHeightText()
    {
        QFETCH(double, height);
        QFETCH(QString, text);
        QCOMPARE(PlannerSettingsView::rowHeightText(height), text);
    }

    void defaults_shownWithoutWriting()
    {
        PlannerPageEnv env;
        // The page already exists at this point. The spy therefore counts what comes later, while
        // the comparison of bytes at the end also takes in whatever the sync brings to disk.
        const QByteArray before = env.fileBytes();
        QSignalSpy writes(env.settings.get(), &core::Settings::valueChanged);
        const PlannerSettingsView *page = env.page.get();
        // No calendar service has been set, and the page treats that like being signed out.
        QCOMPARE(page->calendarHint()->text(), u"Sign in to connect Google Calendar"_s);
        QCOMPARE(shownText(page->startHourPicker()), u"12:00 AM"_s);
        // The end hour is checked by its data as well as by its text, because the value behind the
        // label has to be 24 and not 0.
        QCOMPARE(page->endHourPicker()->currentData().toInt(), 24);
        QCOMPARE(shownText(page->endHourPicker()), u"12:00 AM (end of day)"_s);
        QVERIFY(shownText(page->endHourPicker()) != shownText(page->startHourPicker()));
        QCOMPARE(shownText(page->defaultViewStartPicker()), u"8:00 AM"_s);
        // The slider holds half the row height, so one step is 2pt and odd heights have no
        // position: the default of 16pt sits at 8.
        QCOMPARE(page->rowHeightSlider()->value() * 2, 16);
        QCOMPARE(page->rowHeightLabel()->text(), u"16pt"_s);
        QCOMPARE(shownText(page->weekStartPicker()), u"Monday"_s);
        QVERIFY(!page->hideWeekendsToggle()->isChecked());

        // The start and end pickers offer half a day each, 13 entries with both ends counted. The
        // end picker begins at 12, so its index is the hour less 12, while in the view start
        // picker index and hour agree up to 23.
        QCOMPARE(page->startHourPicker()->count(), 13);
        QCOMPARE(page->endHourPicker()->count(), 13);
        QCOMPARE(page->defaultViewStartPicker()->count(), 24);
        QCOMPARE(page->endHourPicker()->itemData(0).toInt(), 12);
        QCOMPARE(page->endHourPicker()->itemText(0), u"12:00 PM"_s);
        QCOMPARE(page->defaultViewStartPicker()->itemData(23).toInt(), 23);
        QCOMPARE(pickerTexts(page->weekStartPicker()),
                 (QStringList{u"Sunday"_s, u"Monday"_s, u"Saturday"_s}));

        // The page is destroyed before the check, so that a write made while closing would be
        // caught too. The sync then has to come before the file is read again.
        env.page.reset();
        env.settings->sync();
        QCOMPARE(writes.count(), 0);
        QCOMPARE(env.fileBytes(), before);
    }

    void storedOutsideControls_shownAsStored_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("viewStart");
        QTest::addColumn<QString>("rowHeight");
        QTest::addColumn<int>("weekIndex");
        // The week picker offers three days, and 4 is none of them, so the index is -1. The other
        // rows expect 1, the default Monday, except the last, where 7 is Saturday at index 2.
        QTest::newRow("week start 4") << QVariantMap{{u"plannerWeekStartsOn"_s, 4}} << u"12:00 AM"_s
                                      << u"12:00 AM (end of day)"_s << u"8:00 AM"_s << u"16pt"_s << -1;
        QTest::newRow("row height 40") << QVariantMap{{u"plannerSlotHeight"_s, 40.0}} << u"12:00 AM"_s
                                       << u"12:00 AM (end of day)"_s << u"8:00 AM"_s << u"40pt"_s << 1;
        QTest::newRow("start after noon") << QVariantMap{{u"plannerStartHour"_s, 16}} << u"4:00 PM"_s
                                          << u"12:00 AM (end of day)"_s << u"8:00 AM"_s << u"16pt"_s << 1;
        // Equal hours make an empty day, yet the page shows them as stored. It doesn't move one of
        // them to repair the pair, since that would be a write.
        QTest::newRow("equal start and end")
            << QVariantMap{{u"plannerStartHour"_s, 12}, {u"plannerEndHour"_s, 12}} << u"12:00 PM"_s
            << u"12:00 PM"_s << u"8:00 AM"_s << u"16pt"_s << 1;
        QTest::newRow("all set") << QVariantMap{{u"plannerStartHour"_s, 6},
                                                {u"plannerEndHour"_s, 20},
                                                {u"plannerDefaultViewStart"_s, 7},
                                                {u"plannerSlotHeight"_s, 22.0},
                                                {u"plannerWeekStartsOn"_s, 7}}
                                 << u"6:00 AM"_s << u"8:00 PM"_s << u"7:00 AM"_s << u"22pt"_s << 2;
    }

    void storedOutsideControls_shownAsStored()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, viewStart);
        QFETCH(QString, rowHeight);
        QFETCH(int, weekIndex);
        // The values are in the file before the page is built, so this goes through the page's
        // first load and not through a change signal.
        PlannerPageEnv env(stored);
        const QByteArray before = env.fileBytes();
        QSignalSpy writes(env.settings.get(), &core::Settings::valueChanged);
        QCOMPARE(shownText(env.page->startHourPicker()), start);
        QCOMPARE(shownText(env.page->endHourPicker()), end);
        QCOMPARE(shownText(env.page->defaultViewStartPicker()), viewStart);
        QCOMPARE(env.page->rowHeightLabel()->text(), rowHeight);
        QCOMPARE(env.page->weekStartPicker()->currentIndex(), weekIndex);
        env.page.reset();
        env.settings->sync();
        QCOMPARE(writes.count(), 0);
        QCOMPARE(env.fileBytes(), before);
    }

    void eachControl_writesItsKeyOnce_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The expected values are one key press away from the defaults: the start goes from 0 to
        // 1, the end from 24 to 23, the scroll hour from 8 to 9 and the height from 16 to 18. For
        // the week, Monday is followed by Saturday, stored as 7.
        QTest::newRow("start hour") << 0 << u"plannerStartHour"_s << QVariant(1);
        QTest::newRow("end hour") << 1 << u"plannerEndHour"_s << QVariant(23);
        QTest::newRow("scroll to") << 2 << u"plannerDefaultViewStart"_s << QVariant(9);
        QTest::newRow("row height") << 3 << u"plannerSlotHeight"_s << QVariant(18.0);
        QTest::newRow("week start") << 4 << u"plannerWeekStartsOn"_s << QVariant(7);
        QTest::newRow("hide weekends") << 5 << u"plannerHideWeekends"_s << QVariant(true);
    }

    void eachControl_writesItsKeyOnce()
    {
        QFETCH(int, control);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        PlannerPageEnv env;
        // An open planner view follows through its own settings object on the same store.
        planner::PlannerSettings other(env.settings.get());
        // The spies sit on two levels. One counts raw writes to the store, and the other shows
        // that a second planner settings object passes the change on exactly once and under the
        // same key.
        QSignalSpy followed(&other, &planner::PlannerSettings::changed);
        QSignalSpy writes(env.settings.get(), &core::Settings::valueChanged);
        PlannerSettingsView *page = env.page.get();
        switch (control) {
        case 0:
            // An arrow key on a closed picker moves its index by one without opening the list, so
            // this is a user's change and not a call to a setter.
            QTest::keyClick(page->startHourPicker(), Qt::Key_Down);
            break;
        case 1:
            // The hours ascend down the list and the default 24 is the last entry, so the one way
            // to move is up.
            QTest::keyClick(page->endHourPicker(), Qt::Key_Up);
            break;
        case 2:
            QTest::keyClick(page->defaultViewStartPicker(), Qt::Key_Down);
            break;
        case 3:
            QTest::keyClick(page->rowHeightSlider(), Qt::Key_Right);
            break;
        case 4:
            QTest::keyClick(page->weekStartPicker(), Qt::Key_Down);
            break;
        case 5:
            page->hideWeekendsToggle()->click();
            break;
        }
        QCOMPARE(writes.count(), 1);
        QCOMPARE(writes.at(0).at(0).toString(), key);
        // Both sides are compared as text, so it doesn't matter in which type the store keeps the
        // number: 18.0 becomes "18" either way.
        QCOMPARE(env.settings->value(key).toString(), value.toString());
        QCOMPARE(followed.count(), 1);
        QCOMPARE(followed.at(0).at(0).toString(), key);
    }

    void slider_writesOnlyEvenHeights()
    {
        // The stored height of 15 is odd and falls between two positions of the slider. It must
        // never come back as a written value once the slider moves.
        PlannerPageEnv env({{u"plannerSlotHeight"_s, 15.0}});
        QSignalSpy writes(env.settings.get(), &core::Settings::valueChanged);
        QList<double> written;
        // The value is read inside the signal, so the list holds what was stored at each step and
        // not just the final height.
        connect(env.settings.get(), &core::Settings::valueChanged, this,
                [&](const QString &key) { written.append(env.settings->number(key, 0)); });
        QSlider *slider = env.page->rowHeightSlider();
        // End goes to position 16, or 32pt. Fifteen steps left would lead to 1, but the slider
        // stops at 5, or 10pt, after eleven of them and the rest change nothing.
        QTest::keyClick(slider, Qt::Key_End);
        for (int i = 0; i < 15; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        // One step up from the bottom goes from 5 to 6, which is why the last height written is
        // 12.
        QTest::keyClick(slider, Qt::Key_Right);
        QVERIFY(!written.isEmpty());
        for (double height : std::as_const(written)) {
            QVERIFY2(int(height) % 2 == 0 && height >= 10 && height <= 32,
                     qPrintable(QString::number(height)));
        }
        QCOMPARE(written.first(), 32.0);
        QCOMPARE(written.last(), 12.0);
        QCOMPARE(env.page->rowHeightLabel()->text(), u"12pt"_s);
    }

    void changeElsewhere_isShownWithoutWriting()
    {
        // The week start begins at a day the picker doesn't offer, so the change to 7 also has to
        // bring it back from no selection to a real entry.
        PlannerPageEnv env({{u"plannerWeekStartsOn"_s, 4}});
        planner::PlannerSettings other(env.settings.get());
        QSignalSpy writes(env.settings.get(), &core::Settings::valueChanged);
        other.setWeekStartsOn(7);
        other.setSlotHeight(24);
        other.setHideWeekends(true);
        other.setStartHour(16);
        // Four setters, four writes. The page hears of every change through its own planner
        // settings, and if it stored what it then shows, the count could go beyond four.
        QCOMPARE(writes.count(), 4);
        QCOMPARE(env.page->weekStartPicker()->currentText(), u"Saturday"_s);
        QCOMPARE(env.page->rowHeightSlider()->value() * 2, 24);
        QCOMPARE(env.page->rowHeightLabel()->text(), u"24pt"_s);
        QVERIFY(env.page->hideWeekendsToggle()->isChecked());
        // The start hour goes the other way from the week start: 16 isn't offered, so the picker
        // has to give up its selection and fall back to the placeholder.
        QCOMPARE(shownText(env.page->startHourPicker()), u"4:00 PM"_s);
        QCOMPARE(env.page->startHourPicker()->currentIndex(), -1);
    }

    void calendarRows_followTheService_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("row");
        QTest::newRow("no service") << false << false << false << QString() << u"hint"_s;
        // Being signed out outranks everything else. The service reports a connection and an error
        // here, but the hint is shown alone and the error line stays hidden.
        QTest::newRow("signed out, error kept away") << true << false << true << u"E"_s << u"hint"_s;
        QTest::newRow("not connected") << true << true << false << QString() << u"connect"_s;
        QTest::newRow("not connected with an error") << true << true << false << u"Server error: x"_s << u"connect"_s;
        QTest::newRow("connected") << true << true << true << QString() << u"disconnect"_s;
    }

    void calendarRows_followTheService()
    {
        QFETCH(bool, service);
        QFETCH(bool, signedIn);
        QFETCH(bool, connected);
        QFETCH(QString, error);
        QFETCH(QString, row);
        PlannerPageEnv env;
        testsupport::FakeCalendar calendar;
        // isVisible() is true just for widgets whose window is shown, so the rows couldn't be told
        // apart on a page that was never opened.
        env.page->show();
        if (service)
            env.page->setCalendarService(&calendar);
        // Changes after the service arrived show at once.
        calendar.setSignedIn(signedIn);
        calendar.setConnected(connected);
        // A null text in the table stands for no error and is passed on as an empty optional. The
        // checks below use isNull() for the same distinction.
        calendar.setError(error.isNull() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(env.page->calendarHintRow()->isVisible(), row == u"hint");
        QCOMPARE(env.page->calendarNotConnectedRow()->isVisible(), row == u"connect");
        QCOMPARE(env.page->calendarConnectedRow()->isVisible(), row == u"disconnect");
        const bool errorShown = row != u"hint" && !error.isNull();
        QCOMPARE(env.page->calendarErrorLine()->isVisible(), errorShown);
        if (errorShown)
            QCOMPARE(env.page->calendarErrorLine()->text(), error);
        // Each click has to reach the service, so the button stays usable after the first one. The
        // fake keeps its state when called, which leaves the row in place for the second click.
        if (row == u"connect") {
            QCOMPARE(env.page->connectButton()->text(), u"Connect Google Calendar"_s);
            QTest::mouseClick(env.page->connectButton(), Qt::LeftButton);
            QTest::mouseClick(env.page->connectButton(), Qt::LeftButton);
            QCOMPARE(calendar.names(), (QStringList{u"connectAccount"_s, u"connectAccount"_s}));
        }
        if (row == u"disconnect") {
            QCOMPARE(env.page->disconnectButton()->text(), u"Disconnect"_s);
            QTest::mouseClick(env.page->disconnectButton(), Qt::LeftButton);
            QCOMPARE(calendar.names(), QStringList{u"disconnectAccount"_s});
        }
    }
};

// The test class is defined in this source file, so its moc output is included below, where the
// class is already known.
QTEST_MAIN(TestPlannerSettingsView)
#include "tst_plannersettingsview.moc"
