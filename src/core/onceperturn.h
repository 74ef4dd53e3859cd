// Runs an action on the next turn of the event loop, however often it is asked for before then.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace tolvu::core {

class OncePerTurn
{
public:
    // The action runs in the owner's thread and never after the owner is gone.
    OncePerTurn(QObject *owner, std::function<void()> action) : m_owner(owner), m_action(std::move(action)) {}
    OncePerTurn(const OncePerTurn &) = delete;
    OncePerTurn &operator=(const OncePerTurn &) = delete;

    void schedule()
    {
        if (m_queued)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            m_owner,
            [this] {
                m_queued = false;
                m_action();
            },
            Qt::QueuedConnection);
    }
    bool isQueued() const { return m_queued; }

private:
    QObject *m_owner;
    std::function<void()> m_action;
    bool m_queued = false;
};

} // namespace tolvu::core
