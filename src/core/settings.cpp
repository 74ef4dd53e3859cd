#include "settings.h"

#include "log.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>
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
// Whether an INI value holds an element QSettings would rebuild with QDataStream ("@Variant(",
// "@DateTime("). Tolvu never writes such values; read from a damaged or foreign file, their claimed
// sizes can make Qt try to allocate gigabytes. Elements start the value or follow an unquoted comma,
// optionally after spaces and an opening quote.
bool holdsStreamedSettingsValue(QByteArrayView value)
{
    bool inQuotes = false;
    bool atElementStart = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (atElementStart) {
            if (c == ' ' || c == '\t')
                continue;
            if (c == '"' && !inQuotes) {
                inQuotes = true;
                continue;
            }
            const QByteArrayView rest = value.sliced(i);
            if (rest.startsWith("@Variant(") || rest.startsWith("@DateTime("))
                return true;
            atElementStart = false;
        }
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ',' && !inQuotes) {
            atElementStart = true;
        }
    }
    return false;
}

// Drops the lines of such values (with their continuation lines) before QSettings reads the file,
// writing the file again only when there was one.
void dropStreamedSettingsValues(const QString &settingsFile)
{
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    if (!text.contains("@Variant(") && !text.contains("@DateTime("))
        return;
    QList<QByteArray> kept;
    QStringList dropped;
    bool dropping = false;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArrayView content = line.endsWith('\r') ? QByteArrayView(line).chopped(1) : QByteArrayView(line);
        qsizetype backslashes = 0;
        while (backslashes < content.size() && content.at(content.size() - 1 - backslashes) == '\\')
            ++backslashes;
        const bool continues = backslashes % 2 == 1; // an odd one out escapes the line's end
        if (dropping) {
            dropping = continues;
            continue;
        }
        const qsizetype equals = content.indexOf('=');
        const bool isValue = equals > 0 && !content.startsWith('[') && !content.startsWith(';');
        if (isValue && holdsStreamedSettingsValue(content.sliced(equals + 1))) {
            dropped.append(QString::fromUtf8(content.first(equals)).trimmed());
            dropping = continues;
            continue;
        }
        kept.append(line);
    }
    if (dropped.isEmpty())
        return;
    const QByteArray rest = kept.join('\n');
    QSaveFile out(settingsFile);
    if (out.open(QIODevice::WriteOnly) && out.write(rest) == rest.size() && out.commit())
        Log::write(QStringLiteral("⚠️ [Settings] Dropped values Tolvu cannot read: ") + dropped.join(QStringLiteral(", ")));
    else
        Log::write(QStringLiteral("❌ [Settings] Could not drop unreadable values from ") + settingsFile);
}

} // namespace

Settings::Settings(QObject *parent) : QObject(parent)
{
    // Opening reads the file's sections without reading their values; the path is all it is for.
    const QString fileName = QSettings(QStringLiteral("Tolvu"), QStringLiteral("Tolvu")).fileName();
    removeOwnerlessSettingsLock(fileName);
    dropStreamedSettingsValues(fileName);
    m_settings = std::make_unique<QSettings>(QStringLiteral("Tolvu"), QStringLiteral("Tolvu"));
}

Settings::Settings(const QString &iniFile, QObject *parent) : QObject(parent)
{
    removeOwnerlessSettingsLock(iniFile);
    dropStreamedSettingsValues(iniFile);
    m_settings = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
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
