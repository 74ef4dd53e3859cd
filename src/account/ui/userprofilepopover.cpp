/*
 * Shows the signed-in user in a popup that keeps itself in step with the identity client. The
 * constructor builds the widgets once, without user data, and then calls follow(), which fills
 * them and runs again on each currentUserChanged. popUp() places the finished popover and shows
 * it. A click on the button goes through signOut() to the auth manager, whose answer closes the
 * popover on success and leaves it open on an error.
 */
#include "userprofilepopover.h"

#include "avatarimage.h"

#include <account/authmanager.h>
#include <core/log.h>
#include <theme/ui/viewstyle.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvu::account::ui {

UserProfilePopover::UserProfilePopover(IdentityClient *identityClient, AuthManager *authManager, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_identityClient(identityClient), m_authManager(authManager)
{
    // Closing destroys the popover, so it must live on the heap, and a plain pointer kept to it
    // dangles afterwards; signOut() holds a QPointer for that reason.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    // The palette is read at each call, so the circle takes the highlight colour in force at that
    // moment, with its alpha set to 0.2.
    m_avatar = new AvatarImage(60, [this](QPainter &painter, const QRectF &circle) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.2f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
    });
    auto *avatarRow = new QHBoxLayout;
    avatarRow->addStretch();
    avatarRow->addWidget(m_avatar);
    avatarRow->addStretch();
    header->addLayout(avatarRow);
    // Long names and addresses end in an ellipsis within the popover's width.
    m_name = new theme::ui::LineLimitedLabel(QString(), 2);
    theme::ui::applyTextStyle(m_name, theme::ui::TextStyle::Headline);
    // Account data is shown literally: under Qt's automatic format a name containing tags could be
    // rendered as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_email = new theme::ui::LineLimitedLabel(QString(), 1);
    theme::ui::applyTextStyle(m_email, theme::ui::TextStyle::Caption, theme::ui::secondaryColor(palette()));
    m_email->setTextFormat(Qt::PlainText);
    m_email->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    header->addWidget(m_name);
    header->addWidget(m_email);
    column->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_signOut = new QPushButton(tr("Sign Out"));
    column->addWidget(m_signOut);
    outer->addWidget(m_content);

    // Each click starts another sign-out, as the button stays enabled.
    connect(m_signOut, &QPushButton::clicked, this, &UserProfilePopover::signOut);
    connect(m_identityClient, &IdentityClient::currentUserChanged, this, &UserProfilePopover::follow);
    follow();
}

QString UserProfilePopover::displayName(const IdentityUser &user)
{
    QStringList names;
    if (user.firstName)
        names.append(*user.firstName);
    if (user.lastName)
        names.append(*user.lastName);
    if (!names.isEmpty())
        return names.join(u' ');
    if (user.primaryEmailAddress)
        return *user.primaryEmailAddress;
    return tr("User");
}

void UserProfilePopover::follow()
{
    const std::optional<IdentityUser> user = m_identityClient->currentUser();
    // Without a user the column is empty.
    m_content->setVisible(user.has_value());
    if (!user) {
        adjustSize();
        return;
    }
    const QUrl url(user->imageUrl, QUrl::StrictMode);
    const bool withAvatar = !user->imageUrl.isEmpty() && url.isValid();
    m_avatar->setVisible(withAvatar);
    // An empty URL replaces the previous user's, so the hidden avatar is not left pointing at an
    // old picture.
    m_avatar->setUrl(withAvatar ? url : QUrl());
    m_name->setFullText(displayName(*user));
    m_email->setVisible(user->primaryEmailAddress.has_value());
    m_email->setFullText(user->primaryEmailAddress.value_or(QString()));
    adjustSize();
}

void UserProfilePopover::popUp(const QPoint &below)
{
    adjustSize();
    QPoint topLeft(below.x() - width() / 2, below.y() + 4);
    if (const QScreen *screen = QGuiApplication::screenAt(below)) {
        const QRect area = screen->availableGeometry();
        // Centred on the point, then kept within the screen's width: with an area from 0 to 1919
        // and a point at x 1900, 1775 becomes 1669. The inner max keeps the upper bound from
        // falling below the lower, which std::clamp requires; on an area narrower than the popover
        // the left edges meet.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(topLeft);
    show();
}

void UserProfilePopover::signOut()
{
    // The QPointer reads null once the manager is destroyed, and a click then does nothing.
    if (!m_authManager)
        return;
    // The sign-out keeps going when the popover closes meanwhile.
    QPointer<UserProfilePopover> popover(this);
    m_authManager->signOut(m_authManager, [popover](const std::optional<AuthError> &error) {
        if (error) {
            core::Log::write(QStringLiteral("Sign out error: ") + error->description());
            return;
        }
        if (popover)
            popover->close();
    });
}

} // namespace tolvu::account::ui
