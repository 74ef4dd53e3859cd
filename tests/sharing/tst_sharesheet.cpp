// The share sheet against the test backend's access rooms: what it shows while connecting, filled, after
// a failed and a sent invitation and to a viewer; the send button's enabling; the grant menus; a move
// between shared workspaces while it is open; and one invitation at a time. With TOLVU_SCREENSHOT_DIR
// set, the sheet is saved there in each state.
#include "sharingfixture.h"

#include <backend/testbackend.h>
#include <model/workspace.h>
#include <sharing/ui/sharesheet.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace tolvu;
using tolvu::sharing::ui::ShareSheet;
using tolvu::testsupport::TestBackend;

// QObject has to be the first base for moc. The fixture brings the service, the manager and the
// scheduler, and each test opens the sheet itself once the backend is in the state it needs.
class ShareSheetTest final : public QObject, public testsupport::SharingFixture
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    // The sheet is given raw pointers to the service and the manager, so cleanup() destroys it
    // before stopFixture() takes those away.
    std::unique_ptr<ShareSheet> m_sheet;
    QString m_alice;
    QString m_bob;
    QString m_token;

    void startAs(const QString &userId)
    {
        m_token = m_state->issueToken(userId);
        QVERIFY(startFixture(userId));
        m_tokens.fallback = m_token;
        // The service's HTTP calls have to reach the test backend as well. This is set apart from
        // the room's host, which comes from the environment variable in init().
        m_service->setBaseUrl(m_backend->httpUrl(u"/api"_s).toString());
        // Connects the manager to the service; the test that moves a document relies on this for
        // the change to reach the rooms.
        m_manager->setSharingService(m_service.get());
    }

    model::Workspace *addWorkspace(const QString &name, const std::optional<QString> &ownerId)
    {
        auto *workspace = new model::Workspace(name, u"folder"_s, u"systemBlue"_s, nullptr);
        workspace->setOwnerId(ownerId);
        m_context->insert(workspace);
        (void)m_context->save();
        return workspace;
    }

    // Writes only the local row; the backend learns nothing of it. Tests use that on purpose,
    // either together with grantAccess() or alone, to make the two sides disagree.
    void addLocalGrant(const QUuid &resourceId, const QString &type, const QString &userId, const QString &role)
    {
        m_context->insert(new model::AccessGrant(resourceId, type, userId, u"user"_s, role, m_alice));
        (void)m_context->save();
    }

    // Waits until the window is really on screen, because isVisible() is false for a child as long
    // as its window is not shown, and most checks here ask for visibility.
    void openSheet(const QUuid &id, model::ResourceType type, const QString &title)
    {
        m_sheet = std::make_unique<ShareSheet>(id, type, title, m_service.get(), m_manager.get());
        m_sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    }

    // Asks for both the connection and the hidden connecting row, so that the sheet has also
    // redrawn itself before a test goes on.
    bool waitConnected() const
    {
        return QTest::qWaitFor([&] { return m_sheet->isConnected() && !m_sheet->connectingRow()->isVisible(); }, 10000);
    }

    // With TOLVU_SCREENSHOT_DIR set, the sheet is saved there under the name.
    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("TOLVU_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // A short wait in real time lets pending layout and painting finish before the picture is
        // taken. It costs nothing in a normal run, which has returned above.
        QTest::qWait(200);
        m_sheet->grab().save(QDir(dir).filePath(name + u".png"_s));
    }

    // There is one such button for each grant row, so the count also tells when the rows have been
    // built. The lookup goes by object name, which therefore has to stay the same in the sheet.
    QList<QToolButton *> grantMenus() const
    {
        return m_sheet->peopleSection()->findChildren<QToolButton *>(u"grantRoleMenu"_s);
    }

    // Separators are left out, so the expected lists name only what a user can choose.
    static QStringList menuTexts(const QToolButton *button)
    {
        QStringList texts;
        for (const QAction *action : button->menu()->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        return texts;
    }

    // Looks only at visible labels. The text may be part of a label, so "Expires in" matches
    // whatever time follows it, while a tool tip has to match in full.
    bool labelShown(const QString &text) const
    {
        const QList<QLabel *> labels = m_sheet->findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [&](const QLabel *l) {
                               // A long name is shortened on screen and given whole as its tool tip.
                               return l->isVisible() && (l->text().contains(text) || l->toolTip() == text);
                           });
    }

    // A document of Alice's that the backend knows, with one grant and one open invitation.
    model::Document *sharedDocument()
    {
        // The owner, the grant and the invitation are set up only at the backend, so what the
        // sheet shows of the grant and the invitation has to come through the room.
        model::Document *document = addDocument(u"Quarterly plan"_s, m_alice);
        const QString id = core::uuidText(document->id());
        m_state->setOwner(id, u"document"_s, m_alice);
        m_state->grantAccess(id, m_bob, u"user"_s, u"editor"_s, m_alice);
        m_state->createInvitation(id, core::uuidText(core::newUuid()), u"carol@example.com"_s, u"viewer"_s, m_alice);
        return document;
    }

private slots:
    void init()
    {
        m_state = std::make_unique<testsupport::BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        QVERIFY(m_backend->start());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s, u"Bob"_s);
        qputenv("TOLVU_COLLAB_HOST", m_backend->host().toUtf8());
    }

    void cleanup()
    {
        m_sheet.reset();
        if (m_log) {
            // Unlike in the other tests, the failure message leaves out the line itself, so it
            // does not repeat the token in the test output.
            for (const QString &line : m_log->lines())
                QVERIFY2(!line.contains(m_token), "a log line holds the session token");
        }
        stopFixture();
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        m_backend.reset();
        m_state.reset();
    }

    void connecting_thenFailedInvitationShowsItsError()
    {
        startAs(m_alice);
        model::Document *document = addDocument(u"Draft"_s, m_alice);
        // The upgrade has to hang before the sheet opens, as opening it starts the join; this
        // keeps the sheet in its connecting state for as long as the test needs.
        m_backend->hangUpgrades(u"/parties/access/"_s);
        openSheet(document->id(), model::ResourceType::document, u"Draft"_s);
        QVERIFY(m_sheet->connectingRow()->isVisible());
        QVERIFY(m_sheet->inviteRow()->isVisible());
        QVERIFY(!m_sheet->peopleSection()->isVisible());
        m_sheet->setEmailInput(u"dana@example.com"_s);
        // The address is valid, so it is the missing connection alone that disables the button.
        QVERIFY(!m_sheet->sendButton()->isEnabled());
        screenshot(u"sharesheet-connecting"_s);

        // Return sends whatever the button shows; the room never answers, so the wait ends in an error.
        QTest::keyClick(m_sheet->emailField(), Qt::Key_Return);
        // The field's Return key is a separate way to send, one that starts an invitation even
        // while the button is disabled. It then waits for the connection.
        QVERIFY(m_sheet->isLoading());
        // Ends that wait on the injected scheduler, so the test does not spend the five seconds.
        m_scheduler.advance(5000);
        QVERIFY(QTest::qWaitFor([&] { return m_sheet->error().has_value(); }, 10000));
        QCOMPARE(*m_sheet->error(), u"Failed to get authentication token"_s);
        QVERIFY(!m_sheet->isLoading());
        // The address stays in the field after a failure, so the user can try again without typing
        // it once more.
        QCOMPARE(m_sheet->emailInput(), u"dana@example.com"_s);
        QVERIFY(labelShown(u"Failed to get authentication token"_s));
        screenshot(u"sharesheet-error"_s);
    }

    void signedOut_saysSharingNeedsASignIn()
    {
        startAs(m_alice);
        // The fixture starts with a user, who is then removed, and the token source is told to
        // answer that nobody is signed in.
        m_auth.userId.reset();
        m_tokens.answers = {account::AuthError::notAuthenticated()};
        model::Document *document = addDocument(u"Notes"_s, std::nullopt);
        openSheet(document->id(), model::ResourceType::document, u"Notes"_s);
        // The join fails at once for want of a session; the sheet says so instead of "Connecting…".
        QVERIFY(QTest::qWaitFor(
            [&] { return m_service->connectionStatus().kind() == sharing::AccessConnectionStatus::Kind::error; },
            10000));
        QVERIFY(!m_sheet->connectingRow()->isVisible());
        QVERIFY(m_sheet->signedOutNote()->isVisible());
        QVERIFY(labelShown(u"You must be signed in to share"_s));
        QVERIFY(!m_sheet->inviteRow()->isVisible());
        // Signed out, the whole managing part is gone: no invite row, no people, and a disabled
        // button behind the hidden row.
        QVERIFY(!m_sheet->sendButton()->isEnabled());
        QVERIFY(!m_sheet->peopleSection()->isVisible());
        screenshot(u"sharesheet-signedout"_s);

        // Signed in, the same sheet waits for its room as before.
        m_sheet.reset();
        m_auth.userId = m_alice;
        m_backend->hangUpgrades(u"/parties/access/"_s);
        // A new sheet for the same document shows that the note depends on the sign-in and not on
        // the document. The hanging upgrade holds it in the connecting state for the two checks.
        openSheet(document->id(), model::ResourceType::document, u"Notes"_s);
        QVERIFY(m_sheet->connectingRow()->isVisible());
        QVERIFY(!m_sheet->signedOutNote()->isVisible());
    }

    void filled_listsOwnerGrantsAndOpenInvitations()
    {
        startAs(m_alice);
        model::Document *document = sharedDocument();
        openSheet(document->id(), model::ResourceType::document, document->displayTitle());
        QVERIFY(waitConnected());
        QVERIFY(QTest::qWaitFor([&] {
            return m_service->currentGrants().size() == 1 && m_service->currentInvitations().size() == 1;
        }, 10000));
        // The service's lists may be filled before the sheet has built its rows, so the widgets
        // are waited for separately.
        QVERIFY(QTest::qWaitFor([&] { return grantMenus().size() == 1; }, 10000));
        QVERIFY(m_sheet->peopleSection()->isVisible());
        // The owner appears here by user id, and so does Bob below; the names given to addUser()
        // are not used.
        QCOMPARE(m_sheet->ownerName(), m_alice);
        QVERIFY(QTest::qWaitFor([&] { return labelShown(m_bob) && labelShown(u"carol@example.com"_s); }, 10000));
        QVERIFY(labelShown(u"Expires in"_s));
        QCOMPARE(m_sheet->peopleSection()->findChildren<QToolButton *>(u"cancelInvitation"_s).size(), 1);
        // The comparison covers the order as well: roles from the weakest to the strongest, then
        // the removal.
        QCOMPARE(menuTexts(grantMenus().first()), (QStringList{u"Viewer"_s, u"Commenter"_s, u"Editor"_s, u"Remove access"_s}));
        screenshot(u"sharesheet-filled"_s);
    }

    void grantMenu_roleItemsDisabled()
    {
        startAs(m_alice);
        model::Document *document = sharedDocument();
        openSheet(document->id(), model::ResourceType::document, document->displayTitle());
        // Waiting for the button also means the grant has arrived, so the menu can be opened and
        // read directly.
        QVERIFY(QTest::qWaitFor([&] { return grantMenus().size() == 1; }, 10000));
        const QList<QAction *> actions = grantMenus().first()->menu()->actions();
        int roles = 0;
        for (const QAction *action : actions) {
            if (action->isSeparator())
                continue;
            // Removal is the one change offered for an existing grant; the role items only show
            // the possible roles.
            if (action->text() == u"Remove access"_s) {
                QVERIFY(action->isEnabled());
            } else {
                ++roles;
                QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
            }
        }
        // Without this count the loop would also pass on a menu that has no role items at all.
        QCOMPARE(roles, 3);
        QCOMPARE(m_service->currentGrants().first()->role(), u"editor"_s);
    }

    // The address is judged exactly as typed: a space at either end makes it invalid and is not
    // trimmed away. A top level of one letter is too short. The last row repeats the valid address
    // of the first without a connection, which shows that both conditions have to hold.
    void sendButton_enablingRule_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("valid, connected") << u"dana@example.com"_s << true << true;
        QTest::newRow("plus address") << u"dana+x@mail.example.org"_s << true << true;
        QTest::newRow("empty") << QString() << true << false;
        QTest::newRow("no domain dot") << u"dana@example"_s << true << false;
        QTest::newRow("short top level") << u"dana@example.c"_s << true << false;
        QTest::newRow("leading space") << u" dana@example.com"_s << true << false;
        QTest::newRow("trailing space") << u"dana@example.com "_s << true << false;
        QTest::newRow("two at signs") << u"dana@@example.com"_s << true << false;
        QTest::newRow("valid, not connected") << u"dana@example.com"_s << false << false;
    }

    void sendButton_enablingRule()
    {
        QFETCH(QString, email);
        QFETCH(bool, connected);
        QFETCH(bool, enabled);
        startAs(m_alice);
        model::Document *document = addDocument(u"Draft"_s, m_alice);
        // Has to happen before the sheet opens, or the join could succeed first.
        if (!connected)
            m_backend->hangUpgrades(u"/parties/access/"_s);
        openSheet(document->id(), model::ResourceType::document, u"Draft"_s);
        if (connected)
            QVERIFY(waitConnected());
        m_sheet->setEmailInput(email);
        // Compared at once, without a wait: the button has to follow the text within the same
        // call.
        QCOMPARE(m_sheet->sendButton()->isEnabled(), enabled);
        QCOMPARE(m_sheet->isConnected(), connected);
        // The field and the picker stay usable in every state.
        QVERIFY(m_sheet->emailField()->isEnabled());
    }

    void sent_noteShownForTwoSecondsOnTheScheduler_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("fades out") << false;
        QTest::newRow("reduced motion: goes at once") << true;
    }

    void sent_noteShownForTwoSecondsOnTheScheduler()
    {
        QFETCH(bool, reduced);
        startAs(m_alice);
        model::Document *document = sharedDocument();
        openSheet(document->id(), model::ResourceType::document, document->displayTitle());
        QVERIFY(waitConnected());
        // A role is chosen explicitly so that the check after sending can show that it is kept,
        // while the address is cleared.
        m_sheet->setSelectedRole(model::AccessRole::viewer);
        m_sheet->setEmailInput(u"erin@example.com"_s);
        QVERIFY(m_sheet->sendButton()->isEnabled());
        QTest::mouseClick(m_sheet->sendButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return m_sheet->showingSuccess(); }, 10000));
        QVERIFY(m_sheet->emailInput().isEmpty());
        QCOMPARE(m_sheet->selectedRole(), model::AccessRole::viewer);
        QVERIFY(!m_sheet->error());
        // This label comes from the room's report of the new invitation, not from the sheet's own
        // input, which is empty by now.
        QVERIFY(QTest::qWaitFor([&] { return labelShown(u"erin@example.com"_s); }, 10000));
        QVERIFY(labelShown(u"Invitation sent!"_s));
        screenshot(u"sharesheet-sent"_s);

        // Once the room has reported it, the next one may go.
        QVERIFY(!m_sheet->isAwaitingConfirmation());
        m_sheet->setEmailInput(u"fred@example.com"_s);
        QVERIFY(m_sheet->sendButton()->isEnabled());

        // One millisecond before the end the note is still up; the next one takes it down. The
        // time runs on the scheduler, so a slow machine does not change the result.
        m_scheduler.advance(ShareSheet::successVisibleMs - 1);
        QVERIFY(m_sheet->showingSuccess());
        // Both objects work for as long as they are in scope, so they are created just before the
        // step under test; the probe then records only the animation which that step starts.
        const theme::ui::ReducedMotionOverride motion(reduced);
        const theme::ui::MotionProbe probe;
        m_scheduler.advance(1);
        // The flag drops as soon as the time is up, even though the label may still be fading. The
        // two are checked apart for that reason.
        QVERIFY(!m_sheet->showingSuccess());
        if (!reduced) {
            // The default curve, while the note stays in place.
            QCOMPARE(probe.names(), QStringList{u"successNoteFade"_s});
            QCOMPARE(probe.started().first().durationMs, 350);
            QCOMPARE(probe.started().first().curve.kind, theme::ui::AnimationCurve::Kind::easeInOut);
            QVERIFY(labelShown(u"Invitation sent!"_s));
            // Moves the animation to its end by hand, 350 being its full duration, so the label
            // goes without waiting in real time.
            probe.started().first().motion->animation()->setCurrentTime(350);
        } else {
            QVERIFY(probe.started().isEmpty());
        }
        QVERIFY(!labelShown(u"Invitation sent!"_s));
    }

    void nonManager_seesNoInviteRowNorRemove_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("viewer") << u"viewer"_s;
        QTest::newRow("editor") << u"editor"_s;
    }

    // Neither role may manage, so an editor sees the same reduced sheet as a viewer.
    void nonManager_seesNoInviteRowNorRemove()
    {
        QFETCH(QString, role);
        startAs(m_bob);
        model::Document *document = addDocument(u"Quarterly plan"_s, m_alice);
        document->setIsShared(true);
        // The grant is entered on both sides with the same role: locally, and at the backend,
        // whose room sends the list.
        addLocalGrant(document->id(), u"document"_s, m_bob, role);
        const QString id = core::uuidText(document->id());
        m_state->setOwner(id, u"document"_s, m_alice);
        m_state->grantAccess(id, m_bob, u"user"_s, role, m_alice);
        // An open invitation has to exist, otherwise the missing cancel button would prove
        // nothing.
        m_state->createInvitation(id, core::uuidText(core::newUuid()), u"carol@example.com"_s, u"viewer"_s, m_alice);
        openSheet(document->id(), model::ResourceType::document, document->displayTitle());
        QVERIFY(waitConnected());
        QVERIFY(QTest::qWaitFor([&] { return grantMenus().size() == 1; }, 10000));
        QVERIFY(!m_sheet->canManage());
        QVERIFY(!m_sheet->inviteRow()->isVisible());
        // The menu button itself is still there for the grant; only the removal is missing from
        // it.
        QVERIFY(!menuTexts(grantMenus().first()).contains(u"Remove access"_s));
        QVERIFY(m_sheet->peopleSection()->findChildren<QToolButton *>(u"cancelInvitation"_s).isEmpty());
        // Return in a hidden field sends nothing either.
        m_sheet->setEmailInput(u"dana@example.com"_s);
        // Called directly because the field is hidden and could not receive a key. The method has
        // to check the right to manage by itself.
        m_sheet->sendInvitation();
        QVERIFY(!m_sheet->isLoading());
        if (role == u"viewer"_s)
            screenshot(u"sharesheet-viewer"_s);
    }

    // The three ways in which the wait for a confirmation can end: the room reports the
    // invitation, the time runs out, or the room is left.
    void secondInvitation_waitsForTheFirstsConfirmation_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("confirmed") << u"confirmed"_s;
        QTest::newRow("wait over") << u"wait over"_s;
        QTest::newRow("room left") << u"room left"_s;
    }

    // The room refuses changes by someone it does not know as a manager, so nothing confirms the
    // invitation unless the test reports it.
    void secondInvitation_waitsForTheFirstsConfirmation()
    {
        QFETCH(QString, ending);
        startAs(m_alice);
        model::Document *document = addDocument(u"Notes"_s, m_bob);
        // Alice is an admin only in the local store. The sheet therefore lets her manage, while
        // the backend, which has no such grant, never confirms what she sends. That keeps the
        // first invitation open for as long as the test wants.
        addLocalGrant(document->id(), u"document"_s, m_alice, u"admin"_s);
        const QString id = core::uuidText(document->id());
        m_state->setOwner(id, u"document"_s, m_bob);
        openSheet(document->id(), model::ResourceType::document, u"Notes"_s);
        QVERIFY(waitConnected());
        QVERIFY(m_sheet->canManage());

        m_sheet->setEmailInput(u"gina@example.com"_s);
        QTest::mouseClick(m_sheet->sendButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return m_sheet->showingSuccess(); }, 10000));
        // The success note and the confirmation are two different things: the note appears once
        // the invitation has been sent, while the sheet still waits for the room to report it.
        QVERIFY(m_sheet->isAwaitingConfirmation());
        m_sheet->setEmailInput(u"hank@example.com"_s);
        QVERIFY(!m_sheet->sendButton()->isEnabled());
        // Return has to respect the wait just as the button does, and the second address must stay
        // in the field for later.
        QTest::keyClick(m_sheet->emailField(), Qt::Key_Return);
        QVERIFY(!m_sheet->isLoading());
        QCOMPARE(m_sheet->emailInput(), u"hank@example.com"_s);
        // Counts the createInvitation frames that reached the backend, which shows what was really
        // sent whatever the sheet says about itself.
        const auto sentInvitations = [&] {
            const auto frames = m_backend->log(TestBackend::LogEntry::Kind::FrameIn);
            return std::count_if(frames.cbegin(), frames.cend(), [](const TestBackend::LogEntry &e) {
                return e.data.contains("\"createInvitation\"");
            });
        };
        QVERIFY(QTest::qWaitFor([&] { return sentInvitations() == 1; }, 10000));

        if (ending == u"confirmed"_s) {
            // The reported address is written "Gina@" although "gina@" was sent. It still has to
            // count as the confirmation, so the two are compared without regard to case.
            const QJsonObject invitation{{u"id"_s, core::uuidText(core::newUuid())}, {u"resourceId"_s, id},
                                         {u"resourceType"_s, u"document"_s}, {u"invitedEmail"_s, u"Gina@example.com"_s},
                                         {u"role"_s, u"editor"_s}, {u"invitedBy"_s, m_alice},
                                         {u"invitedAt"_s, 1.7e12}, {u"status"_s, u"pending"_s}};
            // Hands the message to the service as if the room had sent it, in place of the report
            // the backend does not give.
            m_service->handleMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
                {u"type"_s, u"invitationCreated"_s}, {u"invitation"_s, invitation}}).toJson(QJsonDocument::Compact)));
        } else if (ending == u"wait over"_s) {
            // The same edge check as for the note: the sheet is still waiting one millisecond
            // before the limit and free again at the limit.
            m_scheduler.advance(ShareSheet::confirmationWaitMs - 1);
            QVERIFY(m_sheet->isAwaitingConfirmation());
            m_scheduler.advance(1);
        } else {
            m_service->disconnect();
        }
        QVERIFY(!m_sheet->isAwaitingConfirmation());
        // Leaving the room ends the wait too, but the button stays disabled then, because sending
        // also needs a connection.
        QCOMPARE(m_sheet->sendButton()->isEnabled(), ending != u"room left"_s);
        if (ending != u"room left"_s) {
            QTest::keyClick(m_sheet->emailField(), Qt::Key_Return);
            // The second frame proves that the address kept in the field really goes out once the
            // wait is over.
            QVERIFY(QTest::qWaitFor([&] { return sentInvitations() == 2; }, 10000));
        }
    }

    void movedBetweenSharedWorkspaces_sheetKeepsItsRoom()
    {
        startAs(m_alice);
        model::Workspace *from = addWorkspace(u"Design"_s, m_alice);
        model::Workspace *to = addWorkspace(u"Launch"_s, m_alice);
        model::Document *document = addDocument(u"Brief"_s, m_alice);
        document->setWorkspace(from);
        (void)m_context->save();
        const QString fromId = core::uuidText(from->id());
        const QString toId = core::uuidText(to->id());
        const QString documentId = core::uuidText(document->id());
        // Both workspaces are shared with Bob on both sides, so the move has to be reported to two
        // rooms, of which the sheet has only the first one open.
        for (const model::Workspace *workspace : {from, to}) {
            const QString id = core::uuidText(workspace->id());
            m_state->setOwner(id, u"workspace"_s, m_alice);
            m_state->grantAccess(id, m_bob, u"user"_s, u"viewer"_s, m_alice);
            addLocalGrant(workspace->id(), u"workspace"_s, m_bob, u"viewer"_s);
        }
        // The old workspace's room has to list the document beforehand, otherwise its absence
        // after the move would say nothing.
        m_state->setChildren(fromId, {{documentId, QJsonObject{{u"id"_s, documentId}, {u"title"_s, u"Brief"_s}}}});

        openSheet(from->id(), model::ResourceType::workspace, u"Design"_s);
        QVERIFY(waitConnected());
        QVERIFY(QTest::qWaitFor([&] { return grantMenus().size() == 1; }, 10000));

        m_manager->moveDocument(document, to);
        // The move is complete only when the backend has changed both rooms: the child is gone
        // from one and present in the other.
        QVERIFY(QTest::qWaitFor([&] {
            return !m_state->resource(fromId)->children.contains(documentId)
                   && m_state->resource(toId)->children.contains(documentId);
        }, 10000));
        // The sheet's room stays joined and its list stays whole.
        QVERIFY(QTest::qWaitFor([&] { return m_sheet->isConnected(); }, 10000));
        // Although the other workspace's room had to be told as well, the service still has to
        // name the sheet's own room as the current one.
        QCOMPARE(m_service->currentResourceId(), std::optional<QUuid>(from->id()));
        QVERIFY(!m_sheet->connectingRow()->isVisible());
        // One menu and one grant, as before the move. The next check makes sure that the grant
        // belongs to the sheet's workspace; Bob has one in each, so the count alone could not tell
        // them apart.
        QCOMPARE(grantMenus().size(), 1);
        QCOMPARE(m_service->currentGrants().size(), 1);
        QCOMPARE(m_service->currentGrants().first()->resourceId(), from->id());
        QVERIFY(m_sheet->inviteRow()->isVisible());
    }
};

// The sheet is a widget, so this needs the main function that creates a QApplication, unlike a
// test of a service alone.
QTEST_MAIN(ShareSheetTest)
#include "tst_sharesheet.moc"
