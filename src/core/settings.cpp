#include "settings.h"

#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cmath>
#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace tolvu::core {

namespace {
Settings *g_instance = nullptr;

// A lock file whose owner is gone was left by a process killed while writing, taking or clearing
// the lock. QSettings waits for such a lock to age (30 s) on every write, and forever when it was
// killed while clearing one (the ".rmlock" beside it stays), so both are cleared at start.
bool settingsLockOwnerIsGone(const QString &lockPath)
{
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!lock.getLockInfo(&pid, &hostName, &appName))
        return true;
#ifdef Q_OS_UNIX
    return hostName == QSysInfo::machineHostName() && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    return false;
#endif
}

void removeOwnerlessSettingsLock(const QString &settingsFile)
{
    const QString lockPath = settingsFile + QStringLiteral(".lock");
    if (QFile::exists(lockPath) && !settingsLockOwnerIsGone(lockPath))
        return;
    QFile::remove(lockPath);
    QFile::remove(lockPath + QStringLiteral(".rmlock"));
}
} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(QStringLiteral("Tolvu"), QStringLiteral("Tolvu")))
{
    removeOwnerlessSettingsLock(m_settings->fileName());
}

Settings::Settings(const QString &iniFile, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
    removeOwnerlessSettingsLock(m_settings->fileName());
}

Settings *Settings::instance()
{
    if (!g_instance) {
        static Settings defaults;
        g_instance = &defaults;
    }
    return g_instance;
}

void Settings::setInstance(Settings *settings) { g_instance = settings; }

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings->value(key, defaultValue);
}

bool Settings::contains(const QString &key) const { return m_settings->contains(key); }

void Settings::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    emit valueChanged(key);
}

void Settings::remove(const QString &key)
{
    m_settings->remove(key);
    emit valueChanged(key);
}

QString Settings::string(const QString &key, const QString &defaultValue) const
{
    const QVariant v = m_settings->value(key);
    return v.isValid() ? v.toString() : defaultValue;
}

bool Settings::boolean(const QString &key, bool defaultValue) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return defaultValue;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == u"true" || s == u"1")
            return true;
        if (s == u"false" || s == u"0")
            return false;
        return defaultValue;
    }
    return v.toBool();
}

double Settings::number(const QString &key, double defaultValue) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // "nan" and "inf" parse as numbers but are no usable setting.
    return ok && std::isfinite(d) ? d : defaultValue;
}

int Settings::integer(const QString &key, int defaultValue) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const int i = v.toInt(&ok);
    return ok ? i : defaultValue;
}

void Settings::sync() { m_settings->sync(); }

} // namespace tolvu::core
