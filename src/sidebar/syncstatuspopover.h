// The sync status: whether the registry connection is up, when the last full state arrived, and a
// "Reconnect" button. Reads the authentication manager and the coordinator; owns no state.
#pragma once

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace tolvu::model {
class AuthManagerInterface;
class SyncCoordinatorInterface;
} // namespace tolvu::model

namespace tolvu::sidebar {

// What the popover shows, decided from what it reads.
struct SyncStatusContent
{
    enum class Status { notSignedIn, connected, disconnected };
    Status status = Status::notSignedIn;
    // "Last sync:" row; none: no row.
    std::optional<QString> lastSync;
    bool reconnectEnabled = false;
};

// Signed out first, then the registry's connection; the last-sync row does not depend on sign-in.
SyncStatusContent syncStatusContent(const model::AuthManagerInterface *authManager,
                                    const model::SyncCoordinatorInterface *coordinator, const QDateTime &now);
QString syncStatusText(SyncStatusContent::Status status);

class SyncStatusPopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncStatusPopover)

public:
    // Either may be null; both must outlive the popover or be null.
    SyncStatusPopover(model::AuthManagerInterface *authManager, model::SyncCoordinatorInterface *coordinator,
                      QWidget *parent = nullptr);

    // Reads everything again and redraws.
    void refresh();
    // Opens as a popup under (or above, near the screen's bottom) the anchor.
    void showFor(QWidget *anchor);

    const SyncStatusContent &content() const { return m_content; }
    QPushButton *reconnectButton() const { return m_reconnect; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    model::AuthManagerInterface *m_authManager;
    model::SyncCoordinatorInterface *m_coordinator;
    SyncStatusContent m_content;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_lastSyncRow = nullptr;
    QLabel *m_lastSyncText = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_statusCaption = nullptr;
    QLabel *m_lastSyncCaption = nullptr;
    QPushButton *m_reconnect = nullptr;
};

} // namespace tolvu::sidebar
