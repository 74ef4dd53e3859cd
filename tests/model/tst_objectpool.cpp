/*
 * Checks the pool's static allocate, deallocate and holds calls, then model types that live in the
 * pool and the vector allocator that stays apart from it. The slots share one process-wide pool,
 * so a block freed by one can be handed out in a later one. Their order counts too: the check of
 * pages made ahead comes first, while the first region still has room after the block. holds is
 * what tells the pool's blocks from those of the heap and of the large allocator.
 */
#include <model/objectpool.h>
#include <model/storedtext.h>
#include <model/tolvutask.h>

#include <QtTest>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvu::model;

class TestObjectPool : public QObject
{
    Q_OBJECT

private slots:
    // First: the pool's first region has room after the block.
    void allocate_pagesAheadAreMadeBeforeTheyAreWritten()
    {
        constexpr std::size_t kHugePage = std::size_t(2) << 20;
        void *scratch = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(scratch != MAP_FAILED);
        // Probes on a page of its own whether the kernel knows this advice; one that does not
        // refuses it with an error, and the test is skipped instead of failing.
        const bool populates = madvise(scratch, 4096, 23 /* MADV_POPULATE_WRITE */) == 0;
        munmap(scratch, 4096);
        if (!populates)
            QSKIP("the kernel cannot make pages ahead");
        // The address checked is the next 2 MiB boundary: a block at 0x7f0000201040 gives
        // 0x7f0000400000. A block that sits on a boundary itself gives the one after it, so its
        // own huge page is never the one checked.
        void *block = ObjectPool::allocate(64);
        // The next huge page, which nothing has written.
        const auto next = (reinterpret_cast<std::uintptr_t>(block) + kHugePage) & ~(kHugePage - 1);
        std::vector<unsigned char> resident(kHugePage / 4096);
        // mincore fills one byte for each 4096-byte page, 512 here, and only the lowest bit has a
        // defined meaning. It fails if part of the range is not mapped, which counts as not
        // resident.
        const auto allResident = [&] {
            if (mincore(reinterpret_cast<void *>(next), kHugePage, resident.data()) != 0)
                return false;
            return std::all_of(resident.cbegin(), resident.cend(), [](unsigned char r) { return (r & 1) != 0; });
        };
        // Polls, because the pages may become resident some time after allocate has returned.
        QTRY_VERIFY(allResident());
        ObjectPool::deallocate(block, 64);
    }
    void allocate_blocksAreAlignedAndApart_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("16 bytes") << 16;
        QTest::newRow("between grains") << 200;
        QTest::newRow("largest pooled") << int(ObjectPool::kLargest);
    }
    void allocate_blocksAreAlignedAndApart()
    {
        QFETCH(int, size);
        std::vector<char *> blocks;
        // All 100 blocks are held at once, each filled with its own number, so an overlap shows as
        // a foreign byte.
        for (int i = 0; i < 100; ++i) {
            auto *block = static_cast<char *>(ObjectPool::allocate(size_t(size)));
            QVERIFY(ObjectPool::holds(block));
            QCOMPARE(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            std::memset(block, i, size_t(size));
            blocks.push_back(block);
        }
        // No block ran into another.
        for (int i = 0; i < 100; ++i) {
            for (int at = 0; at < size; ++at)
                QCOMPARE(blocks[size_t(i)][at], char(i));
        }
        for (char *block : blocks)
            ObjectPool::deallocate(block, size_t(size));
    }

    void deallocate_blockGoesToTheNextRequestOfItsSize()
    {
        void *first = ObjectPool::allocate(200);
        // 200 rounds up to 13 grains of 16 bytes, 208, and so does 193; 240 is 15 grains and
        // cannot be given this block.
        ObjectPool::deallocate(first, 200);
        // 193 to 208 bytes share a size class.
        void *again = ObjectPool::allocate(193);
        QCOMPARE(again, first);
        ObjectPool::deallocate(again, 193);
        void *other = ObjectPool::allocate(240);
        QVERIFY(other != first);
        ObjectPool::deallocate(other, 240);
    }

    void allocate_largeRequest_comesFromTheHeap()
    {
        void *block = ObjectPool::allocate(ObjectPool::kLargest + 1);
        QVERIFY(!ObjectPool::holds(block));
        ObjectPool::deallocate(block, ObjectPool::kLargest + 1);
    }

    void deallocate_blockOfTheHeap_isFreedThere()
    {
        // A block the pool did not make, of a pooled size, goes back to the heap, not to a free list.
        void *heap = ::operator new(64);
        // The size alone would send this block to a free list, so deallocate has to tell from the
        // address whose it is.
        ObjectPool::deallocate(heap, 64);
        void *next = ObjectPool::allocate(64);
        QVERIFY(next != heap);
        QVERIFY(ObjectPool::holds(next));
        ObjectPool::deallocate(next, 64);
    }

    void modelObjectsAndTexts_liveInThePool()
    {
        auto task = std::make_unique<TolvuTask>(TolvuTask::Values{.title = QStringLiteral("A title read from a store")});
        QVERIFY(ObjectPool::holds(task.get()));
        QCOMPARE(task->title(), QStringLiteral("A title read from a store"));
        const PackedText text = PackedText::fromUtf8("Ein Titel, der länger ist als ein Zeiger");
        QCOMPARE(text.toString(), QStringLiteral("Ein Titel, der länger ist als ein Zeiger"));
    }

    void largeAllocator_growsPastTheLargeSize_keepsValuesOnAlignedBlocks()
    {
        std::vector<quint32, LargeAllocator<quint32>> values;
        // Enough elements for about three times kLargeFrom bytes, so the vector grows from small
        // blocks across the limit and moves its values on the way.
        const size_t count = ObjectPool::kLargeFrom / sizeof(quint32) * 3;
        for (size_t i = 0; i < count; ++i)
            values.push_back(quint32(i * 7));
        QCOMPARE(reinterpret_cast<std::uintptr_t>(values.data()) % (2u << 20), 0u);
        QVERIFY(!ObjectPool::holds(values.data())); // apart from the pool's regions
        for (size_t i = 0; i < count; ++i) {
            if (values[i] != quint32(i * 7))
                QFAIL(qPrintable(QStringLiteral("value %1 lost").arg(i)));
        }
        std::vector<quint32, LargeAllocator<quint32>> copy = values;
        // Emptied before the copy is read, which must therefore hold its elements in storage of
        // its own.
        values = {};
        QCOMPARE(copy.size(), count);
        QCOMPARE(copy.back(), quint32((count - 1) * 7));
    }

    void threads_allocateAndFreeAtOnce()
    {
        constexpr int kThreads = 4;
        constexpr int kBlocks = 20000;
        std::vector<std::thread> threads;
        // The workers only note a clash; the Qt Test check runs on the main thread, after the
        // joins.
        std::atomic<bool> clashed = false;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &clashed] {
                std::vector<unsigned char *> mine;
                mine.reserve(kBlocks);
                for (int i = 0; i < kBlocks; ++i) {
                    auto *block = static_cast<unsigned char *>(ObjectPool::allocate(48));
                    // The fill is 1 to 4, so zeroed memory does not pass for any thread's block.
                    std::memset(block, t + 1, 48);
                    mine.push_back(block);
                    if (i % 3 == 0) { // some freed at once, for the others to take again
                        ObjectPool::deallocate(mine.back(), 48);
                        mine.pop_back();
                    }
                }
                for (unsigned char *block : mine) {
                    for (int at = 0; at < 48; ++at) {
                        if (block[at] != t + 1)
                            clashed = true;
                    }
                    ObjectPool::deallocate(block, 48);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY(!clashed);
    }
};

QTEST_GUILESS_MAIN(TestObjectPool)
#include "tst_objectpool.moc"
