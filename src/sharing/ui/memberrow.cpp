/*
 * Lays out the rows used for teams and turns clicks in them into service calls. A team row only
 * reports a tap through its callback, and its open or closed state is fixed when it is built. A
 * member row builds its menu once from the rights passed in, then sends role changes and removals
 * to the organization service. It disables the menu button for the length of a request, and the
 * reply, which may come after the row is gone, enables it again. A reply brings the ticks in the
 * role menu up to date, but not the name lines or the badge.
 */
#include "memberrow.h"

#include <core/log.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <sharing/organizationservice.h>
#include <sharing/teampermissions.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::sharing::ui {

// Without a parent the colours come from a default palette. They are written into the style sheet
// here, so a later palette change does not reach an existing badge.
QLabel *makeRoleBadge(model::TeamRole role, QWidget *parent)
{
    auto *badge = theme::ui::styledLabel(teamRoleLabel(role), theme::ui::TextStyle::Caption,
                                         theme::ui::secondaryColor(parent ? parent->palette() : QPalette()), parent);
    const QPalette palette = parent ? parent->palette() : QPalette();
    badge->setStyleSheet(u"QLabel { padding: 2px 8px; border-radius: 8px; background: " +
                         theme::ui::cssRgba(theme::ui::quaternaryFill(palette)) + u"; }");
    // Fixed in both directions, so a layout with room to spare does not stretch the capsule.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// --- TeamRow ---

TeamRow::TeamRow(model::Organization *org, bool isSelected, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_org(org), m_isSelected(isSelected), m_onTap(std::move(onTap))
{
    // A QFrame takes no focus by default; without this, Tab would not reach the row and the keys
    // handled in keyPressEvent would not arrive.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto *symbol = theme::ui::symbolLabel(QStringLiteral("person.3.fill"), 20, QColor(0x00, 0x7A, 0xFF), this);
    symbol->setFixedWidth(32);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both labels are created even when org is null, with empty text, so nameText() and
    // createdText() can read them without a check.
    m_name = theme::ui::styledLabel(org ? org->name() : QString(), theme::ui::TextStyle::Headline, {}, this);
    m_created = theme::ui::styledLabel(org ? createdLine(org->createdAt()) : QString(), theme::ui::TextStyle::Caption,
                                       theme::ui::secondaryColor(palette()), this);
    texts->addWidget(m_name);
    texts->addWidget(m_created);
    layout->addLayout(texts);
    layout->addStretch();
    layout->addWidget(theme::ui::symbolLabel(chevronSymbol(), 12, theme::ui::tertiaryColor(palette()), this));
}

// The time is made local before its date is taken: 23:30 UTC on March 4 reads "Mar 5" in a zone
// two hours ahead. The month name follows the default locale, while the order of month, day and
// year is fixed by the pattern.
QString TeamRow::createdLine(const QDateTime &createdAt)
{
    return u"Created " + QLocale().toString(createdAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString TeamRow::nameText() const
{
    return m_name->text();
}

QString TeamRow::createdText() const
{
    return m_created->text();
}

QString TeamRow::chevronSymbol() const
{
    return m_isSelected ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

// Shared end of the mouse and keyboard paths. An empty std::function throws when called, hence the
// test.
void TeamRow::tap()
{
    if (m_onTap)
        m_onTap();
}

// Acts on release and only inside the row, so pressing, dragging off and letting go cancels the
// tap.
void TeamRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    else
        QFrame::mouseReleaseEvent(event);
}

// Key_Return is the main key and Key_Enter the one on the keypad. Other keys go to the base class,
// which leaves them unaccepted so that a parent can handle them.
void TeamRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        tap();
    else
        QFrame::keyPressEvent(event);
}

// --- MemberRow ---

MemberRow::MemberRow(model::TeamMember *member, const QUuid &orgId, bool canManage, bool isOwnerViewing,
                     OrganizationService *orgService, QWidget *parent)
    : QFrame(parent), m_member(member), m_orgId(orgId), m_canManage(canManage), m_isOwnerViewing(isOwnerViewing),
      m_orgService(orgService)
{
    // The member must not be null here, because its name, address and role are read at once; the
    // later methods test the pointer themselves.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(theme::ui::symbolLabel(QStringLiteral("person.circle.fill"), 22, theme::ui::tertiaryColor(palette()), this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Long names and addresses end in an ellipsis, so the role badge and the menu stay in view.
    const std::optional<QString> displayName = member->displayName();
    const QString first = displayName ? *displayName : member->email();
    m_first = new theme::ui::LineLimitedLabel(first, 1, this);
    theme::ui::applyTextStyle(m_first, theme::ui::TextStyle::Subheadline, {}, QFont::Medium);
    m_first->setToolTip(first);
    texts->addWidget(m_first);
    // Without a display name the address already fills the first line, and m_second stays null,
    // which secondLine() tests.
    if (displayName) {
        m_second = new theme::ui::LineLimitedLabel(member->email(), 1, this);
        theme::ui::applyTextStyle(m_second, theme::ui::TextStyle::Caption, theme::ui::secondaryColor(palette()));
        m_second->setToolTip(member->email());
        texts->addWidget(m_second);
    }
    layout->addLayout(texts, 1);
    const model::TeamRole role = member->teamRole();
    m_badge = makeRoleBadge(role, this);
    layout->addWidget(m_badge);
    // An owner's row gets no menu, whoever is looking. The button, menu and role group then stay
    // null, so code that uses them has to test first.
    if (canManage && role != model::TeamRole::owner) {
        m_menuButton = new QToolButton(this);
        m_menuButton->setAutoRaise(true);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("ellipsis.circle"), theme::ui::secondaryColor(palette())));
        m_menuButton->setToolTip(QStringLiteral("Manage member"));
        m_menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        m_menu = new QMenu(m_menuButton);
        // A manager who is not the owner gets a menu with "Remove" alone.
        if (isOwnerViewing) {
            // One role is ticked at a time; a refused change ticks the member's role again.
            m_roleChoices = new QActionGroup(m_menu);
            for (model::TeamRole choice : assignableTeamRoles()) {
                QAction *action = m_menu->addAction(teamRoleLabel(choice));
                m_roleChoices->addAction(action);
                // The raw role value is the key by which tickMemberRole() finds the entry again.
                action->setObjectName(model::rawValue(choice));
                action->setCheckable(true);
                action->setChecked(role == choice);
                // Uses triggered, not toggled: setChecked() emits only the latter, so resetting
                // the ticks after a reply does not send another request.
                connect(action, &QAction::triggered, this, [this, choice] { changeRole(choice); });
            }
            m_menu->addSeparator();
        }
        QAction *remove = m_menu->addAction(theme::ui::iconForSymbol(QStringLiteral("person.badge.minus")),
                                            QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("remove"));
        connect(remove, &QAction::triggered, this, &MemberRow::confirmRemove);
        m_menuButton->setMenu(m_menu);
        layout->addWidget(m_menuButton);
    }
}

QString MemberRow::firstLine() const
{
    return m_first->fullText();
}

QString MemberRow::secondLine() const
{
    return m_second ? m_second->fullText() : QString();
}

QString MemberRow::badgeText() const
{
    return m_badge->text();
}

// The flag is recorded even for a row without a menu. A disabled button cannot open the menu,
// which holds back a second request from there.
void MemberRow::setProcessing(bool processing)
{
    m_isProcessing = processing;
    if (m_menuButton)
        m_menuButton->setEnabled(!processing);
}

void MemberRow::changeRole(model::TeamRole role)
{
    if (!m_member)
        return;
    setProcessing(true);
    if (!m_orgService) {
        setProcessing(false);
        return;
    }
    // The row may be destroyed before the reply, so the callback holds a guarded pointer instead
    // of "this". A failure is logged before that test and is recorded either way.
    QPointer<MemberRow> row(this);
    m_orgService->updateMemberRole(m_orgId, m_member->userId(), role, m_orgService, [row](const OrganizationStatus &failure) {
        if (failure)
            core::Log::write(u"Failed to change role: " + failure->text());
        if (!row)
            return;
        row->setProcessing(false);
        row->tickMemberRole();
    });
}

// Follows the member's role, not the entry last clicked. If no entry matches, none stays ticked.
void MemberRow::tickMemberRole()
{
    if (!m_member || !m_roleChoices)
        return;
    const QString current = model::rawValue(m_member->teamRole());
    for (QAction *action : m_roleChoices->actions())
        action->setChecked(action->objectName() == current);
}

void MemberRow::confirmRemove()
{
    if (!m_member)
        return;
    const std::optional<QString> displayName = m_member->displayName();
    m_removeConfirm = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove Member?"),
                                      u"Remove " + (displayName ? *displayName : m_member->email()) + u" from this team?",
                                      QMessageBox::NoButton, this);
    // Closing deletes the box, after which the guarded pointer, and with it removeConfirmation(),
    // is null.
    m_removeConfirm->setAttribute(Qt::WA_DeleteOnClose);
    m_removeConfirm->addButton(QMessageBox::Cancel);
    QPushButton *remove = m_removeConfirm->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    connect(remove, &QPushButton::clicked, this, &MemberRow::removeFromTeam);
    // open() returns at once, so the answer arrives through the button's signal. Cancel has no
    // handler and merely closes the box.
    m_removeConfirm->open();
}

// Success does not take the row out of the list; the reply only ends the processing state.
void MemberRow::removeFromTeam()
{
    if (!m_member)
        return;
    setProcessing(true);
    if (!m_orgService) {
        setProcessing(false);
        return;
    }
    QPointer<MemberRow> row(this);
    m_orgService->removeMember(m_orgId, m_member->userId(), m_orgService, [row](const OrganizationStatus &failure) {
        if (failure)
            core::Log::write(u"Failed to remove member: " + failure->text());
        if (row)
            row->setProcessing(false);
    });
}

} // namespace tolvu::sharing::ui
