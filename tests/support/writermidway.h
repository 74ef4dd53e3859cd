// Runs the save a context handed to its writer on a thread of the test's, stopped after the save's first
// statement until the context's thread waits for it: the context's thread then meets a save under way.
#pragma once

#include <core/executor.h>
#include <model/modelcontext.h>

#include <semaphore>
#include <thread>

namespace tolvu::testsupport {

class WriterMidway final
{
public:
    // The writer's save is the oldest job of `writer`; returns once the save is midway.
    WriterMidway(core::ManualExecutor &writer, model::ModelContext &context)
    {
        context.pauseWriterMidway([this, &context] {
            m_reached.release();
            while (!context.waitsForWriter())
                std::this_thread::yield();
        });
        m_thread = std::thread([&writer] { writer.run(0); });
        m_reached.acquire();
    }
    ~WriterMidway() { m_thread.join(); }
    WriterMidway(const WriterMidway &) = delete;
    WriterMidway &operator=(const WriterMidway &) = delete;

private:
    std::binary_semaphore m_reached{0};
    std::thread m_thread;
};

} // namespace tolvu::testsupport
