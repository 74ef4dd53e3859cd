/*
 * Turns the state of the authentication manager and the sync coordinator into a small popup.
 * syncStatusContent() makes the decisions without touching a widget, and refresh() puts its result
 * into labels the constructor built once. Refreshes come from the constructor, showFor(), the show
 * event, a palette change and the coordinator's syncStatusChanged signal, so an open popup follows
 * the connection without polling. The reconnect button only asks the coordinator to connect; the
 * new state comes back through that signal.
 */
#include "syncstatuspopover.h"

#include <core/clock.h>
#include <core/platformcolors.h>
#include <core/relativedate.h>
#include <model/authmanagerinterface.h>
#include <model/synccoordinatorinterface.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvu::sidebar {

namespace {

// Shared by the header's cloud and the status symbol, so both are drawn at the same size.
constexpr int kSyncIconSize = 16;

QFrame *syncDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Works on plain values and takes the time as an argument, so a given state and time decide the
// result. Signed out with a stored sync date, for example, gives notSignedIn, a filled lastSync
// and a disabled button.
SyncStatusContent syncStatusContent(const model::AuthManagerInterface *authManager,
                                    const model::SyncCoordinatorInterface *coordinator, const QDateTime &now)
{
    SyncStatusContent content;
    const bool signedIn = authManager && authManager->authState() == model::AuthState::authenticated;
    // Read once, so the connection and the date below come from the same answer. A null
    // coordinator is treated like one that has no registry status.
    const std::optional<model::RegistrySyncStatus> registry =
        coordinator ? coordinator->registrySyncStatus() : std::nullopt;
    // Sign-in is tested first: a registry that still reports a connection while nobody is signed
    // in shows as notSignedIn, not as connected.
    if (!signedIn)
        content.status = SyncStatusContent::Status::notSignedIn;
    else if (registry && registry->isConnected)
        content.status = SyncStatusContent::Status::connected;
    else
        content.status = SyncStatusContent::Status::disconnected;
    if (registry && registry->lastSyncDate)
        content.lastSync = core::relativeDateText(*registry->lastSyncDate, now, core::RelativeStyle::Named);
    // Follows sign-in alone, so the button stays enabled while the registry is connected.
    content.reconnectEnabled = signedIn;
    return content;
}

QString syncStatusText(SyncStatusContent::Status status)
{
    switch (status) {
    case SyncStatusContent::Status::notSignedIn:
        return u"Not signed in"_s;
    case SyncStatusContent::Status::connected:
        return u"Connected"_s;
    // Leaves the switch for the return at the end, which also gives the function a result on every
    // path.
    case SyncStatusContent::Status::disconnected:
        break;
    }
    return u"Disconnected"_s;
}

// Qt::Popup makes this a top-level window that closes on a click outside it, even though it has a
// parent. The parent still owns it.
SyncStatusPopover::SyncStatusPopover(model::AuthManagerInterface *authManager,
                                     model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_authManager(authManager), m_coordinator(coordinator)
{
    setObjectName(u"syncStatusPopover"_s);
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(240);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(16, 16, 16, 16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_headerIcon = new QLabel(this);
    header->addWidget(m_headerIcon);
    auto *title = theme::ui::styledLabel(u"Sync Status"_s, theme::ui::TextStyle::Headline, {}, this);
    title->setObjectName(u"syncStatusTitle"_s);
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(syncDivider(this));

    auto *section = new QVBoxLayout;
    section->setSpacing(12);
    const QFont subheadline = theme::ui::textStyleFont(theme::ui::TextStyle::Subheadline);
    auto *statusRow = new QHBoxLayout;
    m_statusCaption = new QLabel(u"Status:"_s, this);
    m_statusCaption->setFont(subheadline);
    statusRow->addWidget(m_statusCaption);
    statusRow->addStretch(1);
    m_statusIcon = new QLabel(this);
    statusRow->addWidget(m_statusIcon);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(u"syncStatusLabel"_s);
    m_statusText->setFont(subheadline);
    statusRow->addWidget(m_statusText);
    section->addLayout(statusRow);

    // A widget of its own instead of a bare layout like the status row, because refresh() hides
    // caption and value together and a layout cannot be hidden.
    m_lastSyncRow = new QWidget(this);
    auto *lastSyncRow = new QHBoxLayout(m_lastSyncRow);
    lastSyncRow->setContentsMargins(0, 0, 0, 0);
    m_lastSyncCaption = new QLabel(u"Last sync:"_s, m_lastSyncRow);
    m_lastSyncCaption->setFont(subheadline);
    lastSyncRow->addWidget(m_lastSyncCaption);
    lastSyncRow->addStretch(1);
    m_lastSyncText = new QLabel(m_lastSyncRow);
    m_lastSyncText->setObjectName(u"syncLastSyncLabel"_s);
    m_lastSyncText->setFont(subheadline);
    lastSyncRow->addWidget(m_lastSyncText);
    section->addWidget(m_lastSyncRow);
    column->addLayout(section);
    column->addWidget(syncDivider(this));

    auto *actions = new QHBoxLayout;
    m_reconnect = new QPushButton(u"Reconnect"_s, this);
    m_reconnect->setObjectName(u"syncReconnectButton"_s);
    m_reconnect->setDefault(true);
    m_reconnect->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Callout));
    actions->addWidget(m_reconnect);
    actions->addStretch(1);
    column->addLayout(actions);

    // The pointer is tested at the click, since the button exists even when no coordinator was
    // given.
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        if (m_coordinator)
            m_coordinator->connect();
    });
    // Both the coordinator and its signal object may be null; the popup then updates only on its
    // other triggers. With this as the receiver, the connection ends when the popover is
    // destroyed.
    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::syncStatusChanged, this,
                &SyncStatusPopover::refresh);
    // Has to come last: refresh() uses the labels, the last-sync row and the button without null
    // checks.
    refresh();
}

// Recomputes everything on each call and keeps nothing from the previous one, so it can be called
// at any time after construction and in any order with the other triggers.
void SyncStatusPopover::refresh()
{
    m_content = syncStatusContent(m_authManager, m_coordinator, core::Clock::currentTime());
    const QPalette colors = palette();
    // Icons are rendered to pixmaps in fixed colours, so they do not follow a palette change by
    // themselves. That is why changeEvent() runs this method again.
    const core::ColorScheme scheme = theme::ui::schemeOf(colors);
    const QColor secondary = theme::ui::secondaryColor(colors);
    const int iconSize = kSyncIconSize;

    m_headerIcon->setPixmap(theme::ui::iconForSymbol(
                                u"cloud.fill"_s, core::PlatformColors::color(core::SystemColor::Blue, scheme))
                                .pixmap(iconSize, iconSize));
    QString symbol;
    QColor tint;
    switch (m_content.status) {
    case SyncStatusContent::Status::notSignedIn:
        symbol = u"person.slash"_s;
        tint = secondary;
        break;
    case SyncStatusContent::Status::connected:
        symbol = u"checkmark.circle.fill"_s;
        tint = core::PlatformColors::color(core::SystemColor::Green, scheme);
        break;
    case SyncStatusContent::Status::disconnected:
        symbol = u"xmark.circle"_s;
        tint = secondary;
        break;
    }
    m_statusIcon->setPixmap(theme::ui::iconForSymbol(symbol, tint).pixmap(iconSize, iconSize));
    m_statusText->setText(syncStatusText(m_content.status));
    // The palette is set on the child label and not on the popover, so the change is not delivered
    // to the popover's changeEvent() and does not start another refresh.
    QPalette statusColors = m_statusText->palette();
    statusColors.setColor(QPalette::WindowText, tint);
    m_statusText->setPalette(statusColors);
    for (QLabel *caption : {m_statusCaption, m_lastSyncCaption}) {
        QPalette captionColors = caption->palette();
        captionColors.setColor(QPalette::WindowText, secondary);
        caption->setPalette(captionColors);
    }

    // value_or() below supplies an empty text for the hidden row, so no old date stays in the
    // label.
    m_lastSyncRow->setVisible(m_content.lastSync.has_value());
    m_lastSyncText->setText(m_content.lastSync.value_or(QString()));
    m_reconnect->setEnabled(m_content.reconnectEnabled);
    // Showing or hiding the last-sync row changes the height needed. While the popup is closed
    // this is skipped, because showFor() sizes it before placing it.
    if (isVisible())
        adjustSize();
}

// The anchor must not be null. Content and size are settled first, because the placement below
// calculates with width() and height().
void SyncStatusPopover::showFor(QWidget *anchor)
{
    refresh();
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // With the screen's bottom at 1079, an anchor from 1040 to 1064 and a popup 150 high, 1064
        // + 150 passes the bottom, so the popup moves to 1040 - 150 = 890 and ends at the anchor's
        // top.
        if (at.y() + height() > available.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
        // Keeps the popup within the screen's sides: from left 0 to right 1919, a popup 240 wide
        // starts at 1679 at most. The inner max covers a popup wider than the screen, since
        // std::clamp needs a lower bound no greater than the upper one.
        at.setX(
            std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - width())));
    }
    move(at);
    show();
}

void SyncStatusPopover::showEvent(QShowEvent *event)
{
    // Covers a plain show() that does not go through showFor(), so the popup never opens with
    // content from an earlier time.
    refresh();
    QFrame::showEvent(event);
}

void SyncStatusPopover::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QFrame::changeEvent(event);
}

} // namespace tolvu::sidebar
