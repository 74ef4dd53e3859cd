// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal, a closed terminal) as a
// signal of the event loop, so that the application ends through its one quit path instead of at once.
#pragma once

#include <QObject>
#include <QList>

class QSocketNotifier;

namespace tolvu::app {

class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    // The signals caught, in this order.
    static QList<int> caught();

    // Catches the signals while it lives (one at a time in a process); the handlers before are put
    // back when it goes. The handler only writes the signal's number to a pipe that the event loop
    // reads.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isCatching() const { return m_notifier != nullptr; }

signals:
    // On the event loop's thread, once per signal delivered.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tolvu::app
