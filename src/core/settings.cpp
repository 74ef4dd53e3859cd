#include "settings.h"

#include "filereplace.h"
#include "log.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>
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
// Values QSettings would rebuild with QDataStream ("@Variant(…)", "@DateTime(…)") trust the sizes
// they claim: read from a damaged or foreign file they can make Qt try to allocate gigabytes, and
// the process aborts on every start. Tolvu never writes such values, so their lines are dropped
// before QSettings reads the file. The lines are found as QSettings finds them: a line ends at '\n',
// '\r' or an unquoted ';' (a comment follows), quotes may span lines, a backslash escapes the next
// character (a line end too), and the first unquoted '=' ends the key.
bool isIniSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct IniLine
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1;
};

// The next line from `pos` (moved past it); false at the end of the text.
bool nextIniLine(QByteArrayView data, qsizetype &pos, IniLine &line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = pos;
    while (line.start < size && isIniSpace(data.at(line.start)))
        ++line.start;
    qsizetype i = line.start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size)
                ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == line.start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isIniSpace(data.at(i)))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.end = i;
    return line.end > line.start;
}

// Whether an element of the value (the value is a list split at unquoted commas; spaces and quotes
// before an element are not part of it) starts as a streamed value. QSettings reads the type name after
// undoing escapes and quotes, so an escape or quote in it counts (QSettings never writes one there), and
// so does an element starting with an escape that could spell the '@' (\x.. or octal; QSettings writes
// that only for text starting with a control character, which no value of Tolvu does).
bool holdsStreamedSettingsValue(QByteArrayView value)
{
    bool inQuotes = false;
    bool atElementStart = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (atElementStart) {
            if (c == ' ' || c == '\t')
                continue;
            if (c == '"') {
                inQuotes = !inQuotes;
                continue;
            }
            const bool typed = c == '@' && !value.sliced(i).startsWith("@@");
            const bool spellsAt = c == '\\' && i + 1 < value.size()
                                  && (value.at(i + 1) == 'x' || (value.at(i + 1) >= '0' && value.at(i + 1) <= '7'));
            if (spellsAt)
                return true;
            if (typed) {
                qsizetype j = i + 1;
                while (j < value.size() && value.at(j) != '(') {
                    if (value.at(j) == '\\' || value.at(j) == '"')
                        return true;
                    ++j;
                }
                const QByteArrayView name = value.sliced(i, j - i);
                if (j < value.size() && (name == "@Variant" || name == "@DateTime"))
                    return true;
            }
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

void dropStreamedSettingsValues(const QString &settingsFile)
{
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    if (!text.contains('@') && !text.contains('\\'))
        return;
    QByteArray kept;
    kept.reserve(text.size());
    QStringList dropped;
    qsizetype copied = 0;
    qsizetype pos = 0;
    IniLine line;
    while (nextIniLine(text, pos, line)) {
        if (line.equals < 0 || text.at(line.start) == '['
            || !holdsStreamedSettingsValue(QByteArrayView(text).sliced(line.equals + 1, line.end - line.equals - 1)))
            continue;
        dropped.append(QString::fromUtf8(QByteArrayView(text).sliced(line.start, line.equals - line.start)).trimmed());
        kept.append(QByteArrayView(text).sliced(copied, line.start - copied));
        // The line goes with its line end.
        qsizetype after = line.end;
        if (after < text.size() && (text.at(after) == '\n' || text.at(after) == '\r')) {
            const char first = text.at(after++);
            if (after < text.size() && (text.at(after) == '\n' || text.at(after) == '\r') && text.at(after) != first)
                ++after;
        }
        copied = after;
        pos = std::max(pos, after);
    }
    if (dropped.isEmpty())
        return;
    kept.append(QByteArrayView(text).sliced(copied));
    QSaveFile out(settingsFile);
    if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size() && commitSaveFile(out))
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

void Settings::sync()
{
    // QSettings writes the file whole (synced, then renamed over the old one) when it has changes.
    replaceFile(m_settings->fileName(), [this] {
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    });
}

} // namespace tolvu::core
