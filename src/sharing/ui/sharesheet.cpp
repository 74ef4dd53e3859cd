/*
 * Modal dialog that invites people by e-mail to a document or workspace and lists who has access
 * to it. Showing it connects the sharing service to the resource's access room, and hiding it
 * disconnects again. The service's signals drive two refreshes: updateState() for the form and its
 * notes, rebuildPeople() for the list. Sending has two stages: the service's reply ends the
 * loading state and shows the success note, then the sheet waits for the new invitation to turn up
 * in the service's list. Until that happens, the connection drops or a timer runs out, no further
 * invitation can be sent.
 */
#include "sharesheet.h"

#include <core/clock.h>
#include <core/relativedate.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/invitation.h>
#include <model/workspace.h>
#include <sharing/sharingerror.h>
#include <sharing/sharingservice.h>
#include <theme/ui/motion.h>
#include <theme/ui/symbolicon.h>

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::sharing::ui {

namespace {

// A role's position here is also its index in the role picker, so the picker must be filled from
// this list in this order. Admin is left out and therefore cannot be chosen in the sheet.
const QList<model::AccessRole> shareOfferedRoles{model::AccessRole::viewer, model::AccessRole::commenter,
                                                 model::AccessRole::editor};

// There is no default branch, so a compiler that checks switches over enums can point out a role
// added later. The return after the switch serves values outside the listed ones.
QString shareRoleWord(model::AccessRole role)
{
    switch (role) {
    case model::AccessRole::viewer:
        return QStringLiteral("Viewer");
    case model::AccessRole::commenter:
        return QStringLiteral("Commenter");
    case model::AccessRole::editor:
        return QStringLiteral("Editor");
    case model::AccessRole::admin:
        return QStringLiteral("Admin");
    }
    return QString();
}

QString shareRoleDescription(model::AccessRole role)
{
    switch (role) {
    case model::AccessRole::viewer:
        return QStringLiteral("Can view only");
    case model::AccessRole::commenter:
        return QStringLiteral("Can view and comment");
    case model::AccessRole::editor:
        return QStringLiteral("Can view, comment, and edit");
    case model::AccessRole::admin:
        return QStringLiteral("Full access including sharing");
    }
    return QString();
}

// The colour is pasted into a style sheet, so both "#D70015" and "palette(placeholder-text)" work.
QLabel *shareCaption(const QString &text, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(u"color: " + color + u"; font-size: 11px;");
    return label;
}

QFrame *shareDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// One line that gives up its width to the row and ends in "…" when the text does not fit.
class ShareElidedLabel final : public QLabel
{
public:
    // The Ignored policy makes the layout disregard the width of the text, so a long title cannot
    // push the controls out of the row. Plain text keeps characters such as "<" literal, and the
    // tooltip still holds the whole title.
    ShareElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_fullText(text)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        setText(text);
    }

protected:
    // Shortens from the stored full text, not from what is on show, so a wider label gets its lost
    // characters back. Setting text during a resize does not feed back into the width, because the
    // size policy ignores the text's width.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width()));
    }

private:
    QString m_fullText;
};

} // namespace

// Builds every section once; later changes only show, hide or refill them. The room is not joined
// here but in showEvent(). The service's signals are connected last because their handlers use the
// widgets made before.
ShareSheet::ShareSheet(const QUuid &resourceId, model::ResourceType resourceType, const QString &resourceTitle,
                       SharingService *sharingService, lifecycle::DocumentManager *documentManager, QWidget *parent)
    : QDialog(parent), m_sharingService(sharingService), m_documentManager(documentManager), m_resourceId(resourceId),
      m_resourceType(resourceType), m_resourceTitle(resourceTitle)
{
    setModal(true);
    setFixedSize(sheetWidth, sheetHeight);
    setWindowTitle(QStringLiteral("Share"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *headline = new QLabel(u"Share \"" + resourceTitle + u'"', header);
    headline->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
    headline->setObjectName(QStringLiteral("shareHeadline"));
    titles->addWidget(headline);
    titles->addWidget(shareCaption(resourceType == model::ResourceType::workspace ? QStringLiteral("Workspace")
                                                                                   : QStringLiteral("Document"),
                                   QStringLiteral("palette(placeholder-text)"), header));
    headerLayout->addLayout(titles);
    headerLayout->addStretch();
    auto *close = new QToolButton(header);
    close->setIcon(theme::ui::iconForSymbol(QStringLiteral("xmark.circle.fill")));
    close->setAutoRaise(true);
    close->setIconSize(QSize(20, 20));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerLayout->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(shareDivider(this));

    auto *scroll = new QScrollArea(this);
    // The content takes the width of the viewport. With the horizontal bar off, this is what gives
    // the labels in the rows a bounded width to shorten to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(24);
    scroll->setWidget(content);
    layout->addWidget(scroll);

    m_connectingLabel = shareCaption(QStringLiteral("⏳ Connecting to sharing service..."),
                                     QStringLiteral("palette(placeholder-text)"), content);
    stack->addWidget(m_connectingLabel);
    m_signedOutLabel = shareCaption(u"⚠ " + description(SharingError::notAuthenticated),
                                    QStringLiteral("palette(placeholder-text)"), content);
    m_signedOutLabel->setObjectName(QStringLiteral("signedOutNote"));
    m_signedOutLabel->hide();
    stack->addWidget(m_signedOutLabel);

    m_inviteRow = new QWidget(content);
    auto *invite = new QVBoxLayout(m_inviteRow);
    invite->setContentsMargins(0, 0, 0, 0);
    invite->setSpacing(12);
    auto *inviteTitle = new QLabel(QStringLiteral("Invite people"), m_inviteRow);
    inviteTitle->setStyleSheet(QStringLiteral("font-weight: 500;"));
    invite->addWidget(inviteTitle);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_emailField = new QLineEdit(m_inviteRow);
    m_emailField->setPlaceholderText(QStringLiteral("Enter email address"));
    connect(m_emailField, &QLineEdit::textChanged, this, &ShareSheet::updateState);
    // Return calls sendInvitation() directly, even while the button is disabled, so that method
    // has to test its conditions itself.
    connect(m_emailField, &QLineEdit::returnPressed, this, &ShareSheet::sendInvitation);
    row->addWidget(m_emailField, 1);
    m_rolePicker = new QComboBox(m_inviteRow);
    m_rolePicker->setAccessibleName(QStringLiteral("Role"));
    m_rolePicker->setFixedWidth(110);
    for (model::AccessRole role : shareOfferedRoles)
        m_rolePicker->addItem(shareRoleWord(role));
    // The picker is filled and set before its signal is connected. Both steps can change the
    // current index, and the handler would then run updateState() while the send button and the
    // labels below do not exist yet.
    m_rolePicker->setCurrentIndex(int(shareOfferedRoles.indexOf(m_selectedRole)));
    connect(m_rolePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the picker has no current entry.
        if (index >= 0 && index < shareOfferedRoles.size())
            setSelectedRole(shareOfferedRoles.at(index));
    });
    row->addWidget(m_rolePicker);
    m_sendButton = new QPushButton(m_inviteRow);
    m_sendButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("paperplane.fill")));
    m_sendButton->setDefault(false);
    // Push buttons in a dialog are auto-default unless told otherwise. Return in the e-mail field
    // would then click this button as well as emit returnPressed, and so ask for two sends.
    m_sendButton->setAutoDefault(false);
    connect(m_sendButton, &QPushButton::clicked, this, &ShareSheet::sendInvitation);
    row->addWidget(m_sendButton);
    invite->addLayout(row);
    m_roleDescription = shareCaption(QString(), QStringLiteral("palette(placeholder-text)"), m_inviteRow);
    invite->addWidget(m_roleDescription);
    m_errorLabel = shareCaption(QString(), QStringLiteral("#D70015"), m_inviteRow);
    m_errorLabel->setWordWrap(true);
    invite->addWidget(m_errorLabel);
    m_successLabel = shareCaption(QStringLiteral("✓ Invitation sent!"), QStringLiteral("#248A3D"), m_inviteRow);
    invite->addWidget(m_successLabel);
    m_successFade = new theme::ui::Motion(m_successLabel, QStringLiteral("successNoteFade"));
    stack->addWidget(m_inviteRow);

    m_peopleSection = new QWidget(content);
    auto *people = new QVBoxLayout(m_peopleSection);
    people->setContentsMargins(0, 0, 0, 0);
    people->setSpacing(12);
    auto *peopleTitle = new QLabel(QStringLiteral("People with access"), m_peopleSection);
    peopleTitle->setStyleSheet(QStringLiteral("font-weight: 500;"));
    people->addWidget(peopleTitle);
    auto *list = new QFrame(m_peopleSection);
    list->setObjectName(QStringLiteral("sharePeopleList"));
    list->setStyleSheet(QStringLiteral("#sharePeopleList { background: palette(alternate-base); border-radius: 8px; }"));
    m_peopleList = new QVBoxLayout(list);
    m_peopleList->setContentsMargins(0, 0, 0, 0);
    m_peopleList->setSpacing(0);
    people->addWidget(list);
    stack->addWidget(m_peopleSection);
    stack->addStretch();

    if (m_sharingService) {
        connect(m_sharingService, &SharingService::connectionStatusChanged, this, [this] {
            // A room that went away will not confirm what was sent into it.
            if (!isConnected())
                endAwaitingConfirmation();
            updateState();
        });
        connect(m_sharingService, &SharingService::currentGrantsChanged, this, &ShareSheet::rebuildPeople);
        // A changed list may contain the invitation the sheet is waiting for, so the wait is
        // checked as well as the rows rebuilt.
        connect(m_sharingService, &SharingService::currentInvitationsChanged, this, [this] {
            checkConfirmation();
            rebuildPeople();
        });
    }
    updateState();
    rebuildPeople();
}

// Covers a sheet destroyed while still visible: by the time the base destructor hides the window,
// hideEvent() of this class is no longer called. After a normal hide m_joined is false and nothing
// is done twice.
ShareSheet::~ShareSheet()
{
    if (m_joined && m_sharingService)
        m_sharingService->disconnect();
}

// The whole text must match and nothing is trimmed, so a leading space fails. The domain needs a
// dot followed by at least two ASCII letters at the end: ".co" passes, ".c" does not. The pattern
// is static and so is built only once.
bool ShareSheet::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(text).hasMatch();
}

QString ShareSheet::emailInput() const
{
    return m_emailField->text();
}

void ShareSheet::setEmailInput(const QString &text)
{
    m_emailField->setText(text);
}

// Keeps the member and the picker in step from either side. Going from viewer to editor, the index
// 2 differs from 0, so the picker is set; its signal calls this method again, where 2 equals 2 and
// the recursion stops. A role that is not offered is stored without moving the picker.
void ShareSheet::setSelectedRole(model::AccessRole role)
{
    m_selectedRole = role;
    const int index = int(shareOfferedRoles.indexOf(role));
    if (index >= 0 && m_rolePicker->currentIndex() != index)
        m_rolePicker->setCurrentIndex(index);
    updateState();
}

bool ShareSheet::isConnected() const
{
    return m_sharingService && m_sharingService->connectionStatus() == AccessConnectionStatus::connected();
}

// Asked anew on each call and not cached, so a refresh picks up rights that have changed since the
// last one.
bool ShareSheet::canManage() const
{
    return m_sharingService && m_sharingService->canShare(m_resourceId);
}

void ShareSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // One join for each showing: a further show event without a hide in between must not connect
    // again.
    if (m_joined)
        return;
    m_joined = true;
    if (m_sharingService)
        m_sharingService->connectToAccessRoom(m_resourceId);
    if (m_documentManager) {
        const QString idText = core::uuidText(m_resourceId);
        std::optional<QString> owner;
        // Kept apart from the owner because the two can differ. An item that is found but has no
        // owner gives "Owner", while one that is not found leaves m_ownerName as it was. The name
        // shown is the stored owner id.
        bool found = false;
        if (m_resourceType == model::ResourceType::workspace) {
            if (const model::Workspace *workspace = m_documentManager->workspaceWithId(idText)) {
                found = true;
                owner = workspace->ownerId();
            }
        } else if (const model::Document *document = m_documentManager->documentWithId(idText)) {
            found = true;
            owner = document->ownerId();
        }
        if (found)
            m_ownerName = owner.value_or(QStringLiteral("Owner"));
    }
    // The constructor filled the list before the owner was looked up, so the owner's row has to be
    // made again.
    rebuildPeople();
}

// Counterpart of showEvent(). Clearing the flag lets the next showing connect again.
void ShareSheet::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (m_joined && m_sharingService)
        m_sharingService->disconnect();
    m_joined = false;
}

// Derives the form from the current members and the service, and changes none of that state, so it
// can be called after any change and repeatedly. The error and success labels are children of the
// invite row and vanish with it when the person may not share.
void ShareSheet::updateState()
{
    const bool connected = isConnected();
    const bool manager = canManage();
    // Without a signed-in person no room will ever answer: the sheet says why instead of waiting.
    const bool signedOut = m_sharingService && !m_sharingService->isSignedIn();
    m_connectingLabel->setVisible(!connected && !signedOut);
    m_signedOutLabel->setVisible(signedOut);
    m_inviteRow->setVisible(manager);
    const QString email = emailInput();
    // The button is off in both stages of sending, but the hourglass appears only in the first,
    // while the service has not replied.
    m_sendButton->setEnabled(!email.isEmpty() && !m_isLoading && !isAwaitingConfirmation() && isValidEmail(email)
                             && connected);
    m_sendButton->setIcon(theme::ui::iconForSymbol(m_isLoading ? QStringLiteral("hourglass")
                                                               : QStringLiteral("paperplane.fill")));
    m_roleDescription->setText(shareRoleDescription(m_selectedRole));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error ? u"⚠ " + *m_error : QString());
    // During the fade m_showingSuccess is already false; the second flag keeps the label visible
    // until the fade has ended.
    m_successLabel->setVisible(m_showingSuccess || m_successFading);
}

void ShareSheet::sendInvitation()
{
    const QString email = emailInput();
    // One invitation at a time: the room confirms them one by one.
    if (email.isEmpty() || !isValidEmail(email) || !m_sharingService || !canManage() || m_isLoading
        || isAwaitingConfirmation())
        return;
    m_error.reset();
    m_isLoading = true;
    // Remembers what was listed before the request, so an older invitation to the same address is
    // not taken for the new one. If 1 and 2 are listed and 2 has the same address, only a further
    // id such as 3 ends the wait. This has to come before the request, since the list could change
    // before the reply.
    m_invitationsBeforeSend.clear();
    for (const model::Invitation *invitation : m_sharingService->currentInvitations())
        m_invitationsBeforeSend.insert(invitation->id());
    updateState();
    // The sheet may be closed and destroyed before the reply, so the callback tests a guarded
    // pointer.
    QPointer<ShareSheet> self(this);
    m_sharingService->createInvitation(m_resourceId, m_resourceType, email, m_selectedRole, this,
                                       [self](const SharingOutcome &outcome) {
                                           if (!self)
                                               return;
                                           if (outcome) {
                                               // On failure the address stays in the field for
                                               // another try, and no wait for a confirmation
                                               // begins.
                                               self->m_isLoading = false;
                                               self->m_error = outcome->localizedDescription();
                                               self->updateState();
                                               return;
                                           }
                                           self->showInvitationSent();
                                       });
}

// Second stage of sending, entered once the service has accepted the request. It starts the wait
// for the room and the timed success note, which run independently of each other.
void ShareSheet::showInvitationSent()
{
    m_isLoading = false;
    m_showingSuccess = true;
    // Has to be read before the field is cleared. Setting it is also what starts the wait.
    m_awaitedEmail = m_emailField->text();
    m_emailField->clear();
    // The invitation may have been listed before the reply came, when no address was awaited and
    // the signal's check did nothing. Checking here ends the wait at once, and no timer is needed.
    checkConfirmation();
    if (isAwaitingConfirmation()) {
        // Each wait has its own number, so an old timer cannot end a newer wait. If the first send
        // takes 5, its confirmation raises the counter to 6 and the next send takes 7; the first
        // timer still holds 5 and does nothing.
        const quint64 wait = ++m_confirmationWait;
        core::Scheduler::current()->schedule(confirmationWaitMs, false, this, [this, wait] {
            if (wait == m_confirmationWait)
                endAwaitingConfirmation();
        });
    }
    updateState();
    // Keeps a fade left over from an earlier invitation from carrying on into this note.
    m_successFade->finish();
    core::Scheduler::current()->schedule(successVisibleMs, false, this, [this] {
        m_showingSuccess = false;
        m_successFade->finish();
        // The note fades out with the default curve; the state is already final.
        auto *effect = new QGraphicsOpacityEffect(m_successLabel);
        // The label owns the effect and deletes it when it is replaced or cleared. The fade's
        // callback holds a bare pointer to it, so the effect must stay in place until the last
        // progress step.
        m_successLabel->setGraphicsEffect(effect);
        m_successFading = true;
        // Opacity runs against progress: at 0.25 the label is still 0.75 opaque.
        m_successFade->start(
            theme::ui::defaultAnimationCurve(), [effect](double progress) { effect->setOpacity(1 - progress); },
            [this] {
                // The flag must be cleared before updateState(), or the label would stay visible.
                // Removing the effect makes the next note opaque again.
                m_successFading = false;
                m_successLabel->setGraphicsEffect(nullptr);
                updateState();
            });
    });
}

// A match needs both a new id and the awaited address, compared without regard to case because the
// listed spelling may differ from the typed one.
void ShareSheet::checkConfirmation()
{
    if (!m_awaitedEmail || !m_sharingService)
        return;
    for (const model::Invitation *invitation : m_sharingService->currentInvitations()) {
        if (!m_invitationsBeforeSend.contains(invitation->id())
            && invitation->invitedEmail().compare(*m_awaitedEmail, Qt::CaseInsensitive) == 0) {
            // Ending the wait empties m_awaitedEmail, which the loop condition reads, so the loop
            // must be left right here.
            endAwaitingConfirmation();
            return;
        }
    }
}

// Common end for a confirmation, a lost connection and a timeout. It does nothing when no wait is
// running, so callers need not ask first. Raising the counter turns a timer that is still pending
// into a stale one.
void ShareSheet::endAwaitingConfirmation()
{
    if (!m_awaitedEmail)
        return;
    m_awaitedEmail.reset();
    ++m_confirmationWait;
    updateState();
}

// Takes over the controls by making the row their parent, so callers may create them without one;
// null means no controls. The title is shown literally, but the subtitle is read as rich text, so
// whatever is passed there is interpreted as markup.
QWidget *ShareSheet::personRow(const QString &avatarColor, const QString &avatarText, const QString &title,
                               const QString &subtitle, QWidget *controls)
{
    auto *row = new QWidget(m_peopleSection);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto *avatar = new QLabel(avatarText, row);
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    // A radius of 16 is half of the fixed 32, which makes the avatar a circle. darker(130) divides
    // the brightness by 1.3, so a value of 255 at the top ends near 196 at the bottom.
    avatar->setStyleSheet(u"border-radius: 16px; color: white; font-size: 14px; font-weight: 500; background: "
                          u"qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 " + avatarColor + u", stop:1 "
                          + QColor(avatarColor).darker(130).name() + u");");
    layout->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ShareElidedLabel(title, row);
    name->setStyleSheet(QStringLiteral("font-weight: 500;"));
    texts->addWidget(name);
    auto *sub = new QLabel(subtitle, row);
    sub->setTextFormat(Qt::RichText);
    sub->setStyleSheet(QStringLiteral("font-size: 11px; color: palette(placeholder-text);"));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    if (controls) {
        controls->setParent(row);
        layout->addWidget(controls);
    }
    return row;
}

// Discards all rows and builds them again from the service's lists, in the order owner, grants,
// open invitations. No row is updated in place, so pointers to its widgets must not be kept across
// a call.
void ShareSheet::rebuildPeople()
{
    while (QLayoutItem *item = m_peopleList->takeAt(0)) {
        // Deletion is deferred because a rebuild can be set off from a click on a button inside
        // one of these rows, whose handler may still be running. The layout item is not a QObject,
        // and takeAt() hands it over, so it is deleted by hand.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QList<model::AccessGrant *> grants = m_sharingService ? m_sharingService->currentGrants() : QList<model::AccessGrant *>();
    QList<model::Invitation *> invitations;
    if (m_sharingService) {
        for (model::Invitation *invitation : m_sharingService->currentInvitations()) {
            const QString status = invitation->status();
            // Only the three closed states are dropped; any other status text counts as still open
            // and is listed as pending.
            if (status != u"accepted" && status != u"declined" && status != u"expired")
                invitations.append(invitation);
        }
    }
    // The owner alone does not make a list: with neither grants nor open invitations the whole
    // section is hidden.
    m_peopleSection->setVisible(!grants.isEmpty() || !invitations.isEmpty());
    if (grants.isEmpty() && invitations.isEmpty())
        return;
    const bool manager = canManage();

    auto *badge = new QLabel(QStringLiteral("Owner"));
    badge->setStyleSheet(QStringLiteral("font-size: 11px; color: palette(placeholder-text); padding: 4px 8px; "
                                        "background: palette(button); border-radius: 9px;"));
    m_peopleList->addWidget(personRow(QStringLiteral("#007AFF"), m_ownerName.left(1).toUpper(), m_ownerName,
                                      QStringLiteral("Owner"), badge));
    m_peopleList->addWidget(shareDivider(m_peopleSection));

    // Taken once, so that all grants are dated against the same moment.
    const QDateTime now = core::Clock::currentTime();
    for (model::AccessGrant *grant : grants) {
        auto *menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("grantRoleMenu"));
        menuButton->setText(shareRoleWord(grant->accessRole()) + QStringLiteral(" ▾"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton { font-size: 11px; color: palette(placeholder-text); "
                                                 "padding: 4px 8px; background: palette(button); border-radius: 9px; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
        auto *menu = new QMenu(menuButton);
        for (model::AccessRole role : shareOfferedRoles) {
            QAction *item = menu->addAction(shareRoleWord(role));
            // A grant whose role text is "admin" gets no tick, whatever accessRole() returns.
            if (role == grant->accessRole() && grant->role() != u"admin")
                item->setIcon(theme::ui::iconForSymbol(QStringLiteral("checkmark")));
            // The room has no message for a role change: a role is changed by a new invitation.
            item->setEnabled(false);
        }
        menu->addSeparator();
        if (manager) {
            QAction *remove = menu->addAction(theme::ui::iconForSymbol(QStringLiteral("person.badge.minus")),
                                              QStringLiteral("Remove access"));
            // The id is copied instead of keeping the grant's pointer, since the menu may be used
            // long after this loop and the grant could be gone by then. The service is guarded for
            // the same reason.
            const QUuid grantId = grant->id();
            QPointer<SharingService> service = m_sharingService;
            // The row is not removed here; it goes when the service reports changed grants and the
            // list is rebuilt.
            connect(remove, &QAction::triggered, this, [service, grantId] {
                if (service)
                    service->revokeAccess(grantId, nullptr, {});
            });
        }
        menuButton->setMenu(menu);
        m_peopleList->addWidget(personRow(QStringLiteral("#34C759"), grant->grantedToId().left(1).toUpper(),
                                          grant->grantedToId(),
                                          u"Granted " + core::relativeDateText(grant->grantedAt(), now, core::RelativeStyle::Named),
                                          menuButton));
        m_peopleList->addWidget(shareDivider(m_peopleSection));
    }
    for (qsizetype i = 0; i < invitations.size(); ++i) {
        model::Invitation *invitation = invitations.at(i);
        auto *controls = new QWidget;
        auto *controlsLayout = new QHBoxLayout(controls);
        controlsLayout->setContentsMargins(0, 0, 0, 0);
        controlsLayout->setSpacing(8);
        controlsLayout->addWidget(shareCaption(shareRoleWord(invitation->accessRole()),
                                               QStringLiteral("palette(placeholder-text)"), controls));
        // Someone who may not share still sees the role, but gets no button to cancel.
        if (manager) {
            auto *cancel = new QToolButton(controls);
            cancel->setObjectName(QStringLiteral("cancelInvitation"));
            cancel->setIcon(theme::ui::iconForSymbol(QStringLiteral("xmark")));
            cancel->setAutoRaise(true);
            cancel->setToolTip(QStringLiteral("Cancel invitation"));
            const QUuid invitationId = invitation->id();
            QPointer<SharingService> service = m_sharingService;
            connect(cancel, &QToolButton::clicked, this, [service, invitationId] {
                if (service)
                    service->cancelInvitation(invitationId);
            });
            controlsLayout->addWidget(cancel);
        }
        // This markup is why personRow() treats subtitles as rich text.
        QString subtitle = QStringLiteral("<span style=\"color:#FF9500\">Pending</span>");
        // An invitation without an expiry shows only "Pending". Days already past are raised to
        // zero: -2 reads "0 days", while 1 reads "1 day".
        if (const std::optional<int> days = invitation->daysUntilExpiry()) {
            const int n = std::max(0, *days);
            subtitle += u" • Expires in " + QString::number(n) + (n == 1 ? u" day" : u" days");
        }
        m_peopleList->addWidget(personRow(QStringLiteral("#FF9500"), QStringLiteral("✉"),
                                          invitation->invitedEmail(), subtitle, controls));
        // Dividers go between invitations only: with three of them, after i = 0 and i = 1 but not
        // after the last.
        if (i + 1 < invitations.size())
            m_peopleList->addWidget(shareDivider(m_peopleSection));
    }
}

} // namespace tolvu::sharing::ui
