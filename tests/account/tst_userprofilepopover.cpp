/*
 * Checks a popover that shows the signed-in user and offers sign-out, by building it over a fake
 * identity client and a real AuthManager. Each case fills in the fake's user first, then
 * constructs the manager and the popover from it, and reads the result off the child widgets. The
 * display cases never show the popover, while the long-name case needs a real layout and the
 * sign-out cases need an open window. Those last two also load the session into the manager before
 * the click, then deliver queued events by hand.
 */
#include <account/ui/avatarimage.h>
#include <account/ui/userprofilepopover.h>

#include <account/authmanager.h>
#include <core/log.h>

#include "../support/fakeidentityclient.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace tolvu::account;
using namespace tolvu::account::ui;
using tolvu::theme::ui::LineLimitedLabel;
using namespace Qt::StringLiterals;
using testsupport::FakeIdentityClient;

class UserProfilePopoverTest final : public QObject
{
    Q_OBJECT

private slots:
    void displayName_data();
    void displayName();
    void avatar_data();
    void avatar();
    void noUser_emptyColumn();
    void longName_staysWithinThePopover();
    void signOut_closesOnSuccess();
    void signOut_failureLogsAndStaysOpen();

private:
    // Delivers queued events without running an event loop. One handler can post the event that
    // the next step waits for, so the queue is flushed 20 times to let such chains finish.
    static void drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }
};

namespace {

// An empty optional means the field is missing, which differs from a present but empty string. The
// id is the same for every user, so no case can tell users apart by it.
IdentityUser popoverUser(std::optional<QString> first, std::optional<QString> last, std::optional<QString> email)
{
    IdentityUser user;
    user.id = u"user_1"_s;
    user.firstName = std::move(first);
    user.lastName = std::move(last);
    user.primaryEmailAddress = std::move(email);
    return user;
}

} // namespace

// The columns hold std::optional<QString>, and QFETCH must name exactly that type. That is why a
// missing value is streamed as the typed none and not as a bare std::nullopt.
void UserProfilePopoverTest::displayName_data()
{
    QTest::addColumn<std::optional<QString>>("first");
    QTest::addColumn<std::optional<QString>>("last");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<QString>("shown");
    const std::optional<QString> none;
    QTest::newRow("both names") << std::optional(u"Ada"_s) << std::optional(u"Lovelace"_s) << std::optional(u"a@x.io"_s)
                                << u"Ada Lovelace"_s;
    QTest::newRow("first name only") << std::optional(u"Ada"_s) << none << std::optional(u"a@x.io"_s) << u"Ada"_s;
    QTest::newRow("last name only") << none << std::optional(u"Lovelace"_s) << none << u"Lovelace"_s;
    // A present but empty first name is still joined with the space, so the result is " Lovelace"
    // with a leading blank. The row above has no first name at all and gives "Lovelace" without
    // one.
    QTest::newRow("empty first name") << std::optional(QString()) << std::optional(u"Lovelace"_s) << none
                                      << u" Lovelace"_s;
    QTest::newRow("no names, an address") << none << none << std::optional(u"a@x.io"_s) << u"a@x.io"_s;
    // With no name and no address the fixed word "User" is the last fallback.
    QTest::newRow("nothing") << none << none << none << u"User"_s;
}

void UserProfilePopoverTest::displayName()
{
    QFETCH(std::optional<QString>, first);
    QFETCH(std::optional<QString>, last);
    QFETCH(std::optional<QString>, email);
    const IdentityUser user = popoverUser(first, last, email);
    // The expected text is checked twice: here on the static function alone, and below on the
    // label of a popover built for the same user.
    QTEST(UserProfilePopover::displayName(user), "shown");

    FakeIdentityClient identity;
    identity.user = user;
    AuthManager auth(&identity);
    UserProfilePopover popover(&identity, &auth);
    QTEST(popover.nameLabel()->fullText(), "shown");
    // The popover is never shown here, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the label would appear once its parent does.
    QCOMPARE(popover.emailLabel()->isVisibleTo(&popover), email.has_value());
    QCOMPARE(popover.emailLabel()->fullText(), email.value_or(QString()));
    QCOMPARE(popover.width(), 250);
}

// "shown" and "fetched" are separate because a valid address can make the avatar visible without
// being loaded. The file and data rows expect exactly that: visible, yet no request.
void UserProfilePopoverTest::avatar_data()
{
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("no image") << QString() << false << false;
    // The space in the host makes this an invalid QUrl, so the avatar is expected to stay hidden
    // as it does with no address.
    QTest::newRow("not an address") << u"http://exa mple.com/a b.png"_s << false << false;
    QTest::newRow("https") << u"https://127.0.0.1:1/avatar.png"_s << true << true;
    QTest::newRow("a local file: placeholder only") << u"file:///etc/passwd"_s << true << false;
    QTest::newRow("data address: placeholder only") << u"data:image/png;base64,AAAA"_s << true << false;
}

void UserProfilePopoverTest::avatar()
{
    QFETCH(QString, imageUrl);
    FakeIdentityClient identity;
    IdentityUser user = popoverUser(u"Ada"_s, std::nullopt, std::nullopt);
    user.imageUrl = imageUrl;
    identity.user = user;
    AuthManager auth(&identity);
    UserProfilePopover popover(&identity, &auth);
    QTEST(popover.avatar()->isVisibleTo(&popover), "shown");
    // Read straight after construction, before any event is processed, so the https row is still
    // loading and no server has to answer.
    QTEST(popover.avatar()->isLoading(), "fetched");
    QVERIFY(!popover.avatar()->hasImage());
    // Ties the static check to what the widget did: for each row, loading has started exactly when
    // isLoadableUrl() accepts the address.
    QCOMPARE(AvatarImage::isLoadableUrl(QUrl(imageUrl)), popover.avatar()->isLoading());
}

void UserProfilePopoverTest::noUser_emptyColumn()
{
    FakeIdentityClient identity;
    identity.user = popoverUser(u"Ada"_s, std::nullopt, std::nullopt);
    AuthManager auth(&identity);
    UserProfilePopover popover(&identity, &auth);
    QVERIFY(popover.signOutButton()->isVisibleTo(&popover));
    // The user goes away while the popover exists, so this covers the update path and not
    // construction. The check before it proves that the button was there to be hidden.
    identity.setCurrentUser(std::nullopt);
    QVERIFY(!popover.signOutButton()->isVisibleTo(&popover));
    QVERIFY(!popover.nameLabel()->isVisibleTo(&popover));
}

void UserProfilePopoverTest::longName_staysWithinThePopover()
{
    // 197 characters with no place to break, and a long address.
    const QString name = QString(u"Bartholomew"_s).repeated(17) + u"Aloysius"_s.left(10);
    FakeIdentityClient identity;
    identity.user = popoverUser(name, std::nullopt, u"bartholomew.aloysius.longname@example.com"_s.repeated(2));
    AuthManager auth(&identity);
    UserProfilePopover popover(&identity, &auth);
    popover.show();
    // Label sizes and line breaks are only meaningful after the window has been laid out, so the
    // geometry checks wait for it to be exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QCOMPARE(popover.width(), 250);
    QCOMPARE(popover.nameLabel()->fullText(), name);
    for (const LineLimitedLabel *label : {popover.nameLabel(), popover.emailLabel()}) {
        const QRect inPopover(label->mapTo(&popover, QPoint()), label->size());
        QVERIFY(popover.rect().contains(inPopover));
        // The displayed text must differ from the full text, which shows that the label really had
        // to break or shorten it. Each displayed line is then measured in the label's own font
        // against its width.
        QVERIFY(label->text() != label->fullText());
        for (const QString &line : label->text().split(u'\n'))
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
    }
}

void UserProfilePopoverTest::signOut_closesOnSuccess()
{
    FakeIdentityClient identity;
    identity.setCurrentUser(popoverUser(u"Ada"_s, std::nullopt, std::nullopt));
    AuthManager auth(&identity);
    auth.updateFromSession();
    // Allocated on the heap because a successful sign-out is expected to delete the popover. The
    // QPointer turns null when that happens, which the test checks below.
    QPointer<UserProfilePopover> popover = new UserProfilePopover(&identity, &auth);
    popover->popUp(QPoint(200, 200));
    QVERIFY(popover->isVisible());
    QTest::mouseClick(popover->signOutButton(), Qt::LeftButton);
    drain();
    QCOMPARE(identity.callNames().count(u"signOut"_s), 1);
    // Objects released with deleteLater() normally wait for an event loop, and none runs here.
    // Asking for DeferredDelete events by type carries the deletion out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!popover);
    QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
}

void UserProfilePopoverTest::signOut_failureLogsAndStaysOpen()
{
    // Declared first so that it is capturing before anything else is built and outlives the
    // popover and the manager.
    core::LogCapture log;
    FakeIdentityClient identity;
    identity.setCurrentUser(popoverUser(u"Ada"_s, std::nullopt, std::nullopt));
    // Makes the fake answer the sign-out request with an error. It has to be set before the click.
    identity.signOutAnswer = IdentityError{u"network_error"_s, u"offline"_s, u"offline"_s, 0};
    AuthManager auth(&identity);
    auth.updateFromSession();
    UserProfilePopover popover(&identity, &auth);
    popover.popUp(QPoint(200, 200));
    QTest::mouseClick(popover.signOutButton(), Qt::LeftButton);
    drain();
    QVERIFY(popover.isVisible());
    QCOMPARE(log.lines().filter(u"Sign out error: "_s).size(), 1);
    // filter() also matches the text in the middle of a line, so this checks that the line begins
    // with it.
    QVERIFY(log.lines().filter(u"Sign out error: "_s).constFirst().startsWith(u"Sign out error: "_s));
    // A failed sign-out leaves the manager in the error state, not in unauthenticated as after
    // success.
    QCOMPARE(auth.authState(), model::AuthState::error);
}

QTEST_MAIN(UserProfilePopoverTest)
#include "tst_userprofilepopover.moc"
