// Typed access to the user's preferences (QSettings "Tolvu"/"Tolvu") with a change signal.
#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>
#include <memory>

namespace tolvu::core {

class Settings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Settings)

public:
    // The user's settings; tests pass an INI file of their own.
    explicit Settings(QObject *parent = nullptr);
    explicit Settings(const QString &iniFile, QObject *parent = nullptr);

    static Settings *instance();
    static void setInstance(Settings *settings);

    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    QString string(const QString &key, const QString &defaultValue = {}) const;
    bool boolean(const QString &key, bool defaultValue) const;
    // Numbers come back as text from INI files; unreadable values give the default.
    double number(const QString &key, double defaultValue) const;
    int integer(const QString &key, int defaultValue) const;

    void sync();

signals:
    void valueChanged(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace tolvu::core
