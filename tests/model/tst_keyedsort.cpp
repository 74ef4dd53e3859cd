/*
 * Runs the sorts of keyedsort.h on generated keys and compares each result with what
 * std::stable_sort or std::sort makes of a copy of the same input. The _data slots list the rows,
 * and the slot of the same name builds its input from the row's values. The generators are seeded
 * from those values or from a constant, so a failing row gets the same keys on the next run. Where
 * ties matter, elements carry their identity or original place, so swapped equals show up as a
 * difference.
 */
#include <model/keyedsort.h>

#include <QtTest>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

using namespace tolvu::model;

namespace {

struct Item
{
    qint64 key = 0;
    int at = 0; // the place before the sort: ties must keep it
};

// Patterns of keys for made(): wide spread, heavy ties, runs already in or against the order, and
// values at the ends of qint64.
enum class Keys { Random, FewDistinct, Sorted, Reversed, Extremes, Equal };

std::vector<Item> made(Keys kind, int count)
{
    std::mt19937_64 random(quint64(kind) * 7919 + quint64(count));
    std::vector<Item> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        qint64 key = 0;
        switch (kind) {
        // The shift leaves 44 bits, so keys run from -2^42 to 3 * 2^42 - 1 and have both signs.
        case Keys::Random: key = qint64(random() >> 20) - (qint64(1) << 42); break;
        // Five values from 0 to 4'000'000'028, the largest of them past the signed 32-bit range.
        case Keys::FewDistinct: key = qint64(random() % 5) * 1'000'000'007; break;
        case Keys::Sorted: key = i / 3; break;
        // Division truncates towards zero: 0, 0, -1, -1, -2, so each step down has a tie.
        case Keys::Reversed: key = -i / 2; break;
        // The difference of two keys from opposite ends overflows qint64, so an order found by
        // subtraction would fail here.
        case Keys::Extremes: key = (random() & 1) ? LLONG_MIN + qint64(random() % 3) : LLONG_MAX - qint64(random() % 3); break;
        case Keys::Equal: key = 42; break;
        }
        items[size_t(i)] = {key, i};
    }
    return items;
}

} // namespace

class TestKeyedSort : public QObject
{
    Q_OBJECT

private slots:
    void stableSortByKey_ordersAsStableSortDoes_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("descending");
        const QList<std::pair<const char *, Keys>> kinds{{"random", Keys::Random},     {"few distinct", Keys::FewDistinct},
                                                         {"sorted", Keys::Sorted},     {"reversed", Keys::Reversed},
                                                         {"extremes", Keys::Extremes}, {"equal", Keys::Equal}};
        for (const auto &[name, kind] : kinds) {
            for (const int count : {0, 1, 100, 50'000}) {
                for (const bool descending : {false, true})
                    QTest::addRow("%s, %d, %s", name, count, descending ? "descending" : "ascending")
                        << kind << count << descending;
            }
        }
    }

    // Short lists take std::stable_sort, long ones the radix passes: both give its order, ties kept.
    void stableSortByKey_ordersAsStableSortDoes()
    {
        QFETCH(Keys, keys);
        QFETCH(int, count);
        QFETCH(bool, descending);
        std::vector<Item> items = made(keys, count);
        QList<Item *> sorted;
        for (Item &item : items)
            sorted.append(&item);
        QList<Item *> expected = sorted;
        const auto keyOf = [](const Item *item) { return item->key; };
        if (descending) {
            // A strict > keeps equal items in their first order; reversing an ascending result
            // would turn the ties round.
            std::stable_sort(expected.begin(), expected.end(), [](const Item *a, const Item *b) { return a->key > b->key; });
            stableSortByKeyDescending(sorted, keyOf);
        } else {
            std::stable_sort(expected.begin(), expected.end(), [](const Item *a, const Item *b) { return a->key < b->key; });
            stableSortByKey(sorted, keyOf);
        }
        // Pointers are compared, not keys, so two items with equal keys in the wrong order fail.
        QVERIFY(sorted == expected);
    }

    // Keys of other integral types: a narrow signed key, and an unsigned one past the signed range.
    void stableSortPairsByIntegralKey_otherWidths()
    {
        std::mt19937 random(7);
        std::vector<std::pair<int, int>> small;
        std::vector<std::pair<quint64, int>> wide;
        for (int i = 0; i < 20'000; ++i) {
            small.emplace_back(int(random() % 2001) - 1000, i);
            // About half of these keys have the top bit set; read as signed they would come out
            // before the others.
            wide.emplace_back((quint64(random()) << 32) | random(), i);
        }
        auto smallExpected = small;
        auto wideExpected = wide;
        const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::stable_sort(smallExpected.begin(), smallExpected.end(), byKey);
        std::stable_sort(wideExpected.begin(), wideExpected.end(), byKey);
        stableSortPairsByIntegralKey(small);
        stableSortPairsByIntegralKey(wide);
        // The pairs' second member is the insertion index, so this checks the order of ties too.
        QVERIFY(small == smallExpected);
        QVERIFY(wide == wideExpected);
    }

    void sortUnsignedKeys_ordersAsSortDoes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bits");
        // 4095 and 4096 lie on the two sides of the length where the stepwise sort goes from one
        // step to several.
        for (const int count : {0, 3, 4095, 4096, 70'000}) {
            for (const int bits : {1, 20, 33, 64})
                QTest::addRow("%d keys of %d bits", count, bits) << count << bits;
        }
    }

    void sortUnsignedKeys_ordersAsSortDoes()
    {
        QFETCH(int, count);
        QFETCH(int, bits);
        std::mt19937_64 random(quint64(count) * 31 + quint64(bits));
        std::vector<quint64> keys(static_cast<size_t>(count));
        // 64 bits is a case of its own, because shifting a 64-bit value by 64 is undefined.
        for (quint64 &key : keys)
            key = bits == 64 ? random() : random() & ((quint64(1) << bits) - 1);
        std::vector<quint64> expected = keys;
        std::sort(expected.begin(), expected.end());
        sortUnsignedKeys(keys);
        QVERIFY(keys == expected);
    }

    // A pass a step: the order of the whole sort, in a step more than the passes over 11-bit digits.
    void unsignedKeySort_inSteps_ordersAsSortDoes_data() { sortUnsignedKeys_ordersAsSortDoes_data(); }
    void unsignedKeySort_inSteps_ordersAsSortDoes()
    {
        QFETCH(int, count);
        QFETCH(int, bits);
        std::mt19937_64 random(quint64(count) * 17 + quint64(bits));
        std::vector<quint64> keys(static_cast<size_t>(count));
        for (quint64 &key : keys)
            key = bits == 64 ? random() : random() & ((quint64(1) << bits) - 1);
        std::vector<quint64> expected = keys;
        std::sort(expected.begin(), expected.end());
        UnsignedKeySort sort(keys);
        // Starts at 1 because the call that returns true ends the loop without being counted.
        int steps = 1;
        while (!sort.step())
            ++steps;
        QVERIFY(keys == expected);
        QVERIFY(sort.step()); // done stays done
        // Rounded up, 20 bits need 2 digits and so 3 steps, 33 bits 4 steps, and 64 bits 6 digits
        // and 7 steps.
        QCOMPARE(steps, count < 4096 ? 1 : 1 + (bits + 10) / 11);
    }
};

QTEST_GUILESS_MAIN(TestKeyedSort)
#include "tst_keyedsort.moc"
