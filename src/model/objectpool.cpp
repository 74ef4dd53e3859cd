#include "objectpool.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace tolvu::model {

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Address space taken at a time; pages are only made when written.
constexpr std::size_t kRegion = std::size_t(64) << 20;
// Pages made ahead of the blocks handed out, on a thread of their own: zeroing a fresh page otherwise
// falls on the thread that writes first, a third of reading a large library.
constexpr std::size_t kAhead = std::size_t(4) << 20;

// Makes the pages of address ranges without writing them (the blocks there may already be in use).
class Populator
{
public:
    void request(char *begin, char *end)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ranges.emplace_back(begin, end);
            if (!m_started) {
                m_started = true;
                // Never joined: the pool lives until the process ends.
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::pair<char *, char *> range;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_ranges.empty(); });
                range = m_ranges.front();
                m_ranges.pop_front();
            }
            // Advice only: a kernel without it leaves the pages to the first write.
            (void)madvise(range.first, std::size_t(range.second - range.first), MADV_POPULATE_WRITE);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<char *, char *>> m_ranges;
    bool m_started = false;
};

struct FreeBlock
{
    FreeBlock *next;
};

struct Pool
{
    std::mutex mutex;
    std::array<FreeBlock *, ObjectPool::kLargest / kGrain + 1> freed{};
    char *next = nullptr;
    char *end = nullptr;
    char *populated = nullptr; // pages up to here are made or asked for
    Populator populator;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions; // [begin, end), in the order made

    bool holdsLocked(const void *block) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        // The latest region first: most blocks freed are recent ones.
        return std::any_of(regions.crbegin(), regions.crend(),
                           [at](const auto &region) { return at >= region.first && at < region.second; });
    }

    bool grow()
    {
        void *mapped = mmap(nullptr, kRegion + kHugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        const auto begin = (reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
        // Advice only: without huge pages the region works with small ones.
        (void)madvise(reinterpret_cast<void *>(begin), kRegion, MADV_HUGEPAGE);
        next = reinterpret_cast<char *>(begin);
        end = next + kRegion;
        populated = next;
        regions.emplace_back(begin, begin + kRegion);
        return true;
    }
};

Pool &pool()
{
    // Never destroyed: objects may be freed by destructors of statics after main.
    static Pool *const instance = new Pool;
    return *instance;
}

std::size_t classOf(std::size_t size) { return (std::max<std::size_t>(size, 1) + kGrain - 1) / kGrain; }

} // namespace

void *ObjectPool::allocate(std::size_t size)
{
    if (size > kLargest)
        return ::operator new(size);
    const std::size_t sizeClass = classOf(size);
    Pool &p = pool();
    {
        const std::lock_guard lock(p.mutex);
        if (FreeBlock *block = p.freed[sizeClass]) {
            p.freed[sizeClass] = block->next;
            return block;
        }
        const std::size_t bytes = sizeClass * kGrain;
        if (std::size_t(p.end - p.next) >= bytes || p.grow()) {
            void *block = p.next;
            p.next += bytes;
            const auto at = reinterpret_cast<std::uintptr_t>(p.next);
            if (p.populated < p.end && reinterpret_cast<std::uintptr_t>(p.populated) < at + kAhead / 2) {
                char *const from = std::max(p.populated, reinterpret_cast<char *>(at & ~(kHugePage - 1)));
                p.populated = std::min(from + kAhead, p.end);
                p.populator.request(from, p.populated);
            }
            return block;
        }
    }
    return ::operator new(size); // no address space left for a region: too large for a pool slot anyway
}

void ObjectPool::deallocate(void *block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size > kLargest) {
        ::operator delete(block);
        return;
    }
    Pool &p = pool();
    std::unique_lock lock(p.mutex);
    if (!p.holdsLocked(block)) {
        lock.unlock();
        ::operator delete(block);
        return;
    }
    auto *freed = static_cast<FreeBlock *>(block);
    const std::size_t sizeClass = classOf(size);
    freed->next = p.freed[sizeClass];
    p.freed[sizeClass] = freed;
}

bool ObjectPool::holds(const void *block)
{
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    return p.holdsLocked(block);
}

void *ObjectPool::allocateLarge(std::size_t size)
{
    const std::size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
    void *mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    // Only the aligned part is kept, so that the block is unmapped by its own address and length.
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    if (begin > at)
        munmap(mapped, begin - at);
    if (const std::size_t after = at + length + kHugePage - (begin + length); after > 0)
        munmap(reinterpret_cast<void *>(begin + length), after);
    (void)madvise(reinterpret_cast<void *>(begin), length, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(begin);
}

void ObjectPool::deallocateLarge(void *block, std::size_t size) noexcept
{
    if (block)
        munmap(block, (size + kHugePage - 1) & ~(kHugePage - 1));
}

} // namespace tolvu::model
