// The in-process notification bus: named notifications with an object and a user-info map.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace tolvu::core {

namespace Notifications {
inline const QString createNewDocument = QStringLiteral("createNewDocument");
inline const QString createNewWorkspace = QStringLiteral("createNewWorkspace");
inline const QString openDocumentInNewWindow = QStringLiteral("openDocumentInNewWindow");
inline const QString deepLinkReceived = QStringLiteral("deepLinkReceived");
inline const QString taskToggledById = QStringLiteral("taskToggledById");
inline const QString taskToggled = QStringLiteral("taskToggled");
inline const QString toggleSpellCheck = QStringLiteral("ToggleSpellCheck");
inline const QString insertPromptSnippet = QStringLiteral("InsertPromptSnippet");
inline const QString toggleHighlightColors = QStringLiteral("ToggleHighlightColors");
inline const QString documentDidSave = QStringLiteral("DocumentDidSave");
inline const QString workspaceDidChange = QStringLiteral("WorkspaceDidChange");
inline const QString documentManagerDidRefresh = QStringLiteral("DocumentManagerDidRefresh");
} // namespace Notifications

struct Notification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

class NotificationCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenter)

public:
    explicit NotificationCenter(QObject *parent = nullptr);
    static NotificationCenter *defaultCenter();

    // Delivers at once, on the calling thread, to every observer of the name.
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

    // Calls fn for every notification of that name while receiver lives.
    QMetaObject::Connection observe(const QString &name, const QObject *receiver,
                                    std::function<void(const Notification &)> fn);

signals:
    void posted(const tolvu::core::Notification &notification);
};

} // namespace tolvu::core

Q_DECLARE_METATYPE(tolvu::core::Notification)
