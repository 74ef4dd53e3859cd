#include "settings.h"

#include <cmath>

namespace tolvu::core {

namespace {
Settings *g_instance = nullptr;
} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(QStringLiteral("Tolvu"), QStringLiteral("Tolvu")))
{
}

Settings::Settings(const QString &iniFile, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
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
