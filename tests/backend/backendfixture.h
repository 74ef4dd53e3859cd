// What each backend test starts from: a manual clock and scheduler, fresh state and a started backend.
#pragma once

#include <backend/testbackend.h>

#include <core/clock.h>
#include <core/scheduler.h>

#include <QObject>
#include <memory>

namespace tolvu::testsupport {

class BackendFixture : public QObject
{
protected:
    // Fresh state and a backend listening on it; false when it could not listen.
    bool startBackend()
    {
        m_state = std::make_unique<BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        return m_backend->start();
    }

    void stopBackend()
    {
        m_backend.reset();
        m_state.reset();
    }

    core::ManualClock m_clock;
    core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
};

} // namespace tolvu::testsupport
