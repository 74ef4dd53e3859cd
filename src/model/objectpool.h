// Memory for the many small blocks of a library: model objects and their texts.
#pragma once

#include <cstddef>
#include <memory>

namespace tolvu::model {

// A library holds a million objects, and on this machine the first write to each fresh 4 KiB page costs
// more than the object made on it: the pool carves blocks out of regions aligned to 2 MiB, which the
// kernel may back with huge pages, and gives a freed block to the next request of its size class (16
// bytes wide). Larger requests go to the ordinary heap. Any thread may allocate and free; a region is
// never given back.
class ObjectPool final
{
public:
    static constexpr std::size_t kLargest = 1024;

    static void *allocate(std::size_t size);
    // `size` is what was asked of allocate().
    static void deallocate(void *block, std::size_t size) noexcept;

    // For tests: whether the block lies in one of the pool's regions.
    static bool holds(const void *block);

    // Blocks of kLargeFrom bytes or more (the arrays sized to every task) are mapped apart, aligned and
    // advised for huge pages, and unmapped when freed.
    static constexpr std::size_t kLargeFrom = std::size_t(1) << 20;
    static void *allocateLarge(std::size_t size);
    static void deallocateLarge(void *block, std::size_t size) noexcept;
};

// An allocator for containers sized to the library: large blocks as ObjectPool::allocateLarge makes
// them, small ones from the heap.
template <typename T>
struct LargeAllocator
{
    using value_type = T;

    LargeAllocator() noexcept = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U> &) noexcept // NOLINT(google-explicit-constructor): as std::allocator
    {
    }

    T *allocate(std::size_t count)
    {
        if (count * sizeof(T) < ObjectPool::kLargeFrom)
            return std::allocator<T>().allocate(count);
        return static_cast<T *>(ObjectPool::allocateLarge(count * sizeof(T)));
    }
    void deallocate(T *block, std::size_t count) noexcept
    {
        if (count * sizeof(T) < ObjectPool::kLargeFrom)
            std::allocator<T>().deallocate(block, count);
        else
            ObjectPool::deallocateLarge(block, count * sizeof(T));
    }
    template <typename U>
    bool operator==(const LargeAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace tolvu::model
