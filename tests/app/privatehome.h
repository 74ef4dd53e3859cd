// A fresh home for a program under test: its own XDG folders and a runtime folder for a private session
// bus with the keychain, all hosts pointed at the test backend.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace tolvu::testsupport {

class PrivateHome
{
public:
    // Whether the tools of the private session (bus and keychain daemon) are installed.
    static bool sessionToolsInstalled()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
    }

    // Makes the runtime folder, readable by its owner only as the bus wants it.
    bool prepare()
    {
        const QString run = m_dir.filePath(QStringLiteral("run"));
        return m_dir.isValid() && QDir().mkpath(run)
            && QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The system's environment without display or session bus, with the home's folders and the hosts.
    QProcessEnvironment environment(const QString &backendHost, const QString &publishableKey,
                                    const QString &socketPrefix) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_dir.path();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("TOLVU_IDENTITY_HOST"), backendHost);
        env.insert(QStringLiteral("TOLVU_API_HOST"), backendHost);
        env.insert(QStringLiteral("TOLVU_COLLAB_HOST"), backendHost);
        env.insert(QStringLiteral("TOLVU_IDENTITY_PUBLISHABLE_KEY"), publishableKey);
        // A path, not a name: the socket lives in the home and goes with it, also when the program is killed.
        env.insert(QStringLiteral("TOLVU_INSTANCE_SOCKET"), root + u'/' + socketPrefix + QStringLiteral("instance"));
        return env;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tolvu::testsupport
