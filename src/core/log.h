// The one sink for the program's console lines; tests capture it.
#pragma once

#include <QString>
#include <QStringList>

namespace tolvu::core {

class Log final
{
public:
    static void write(const QString &line);
};

// Collects every line written while it lives (and keeps them off the console).
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    bool containsPrefix(const QString &prefix) const;
    int count(const QString &line) const { return int(m_lines.count(line)); }
    void clear() { m_lines.clear(); }

private:
    friend class Log;
    QStringList m_lines;
    LogCapture *m_previous = nullptr;
};

} // namespace tolvu::core
