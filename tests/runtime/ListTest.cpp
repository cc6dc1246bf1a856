/*
 * Checks the storage rules of list: capacity grows in steps of eight, assignment reuses storage
 * that is large enough, clear() keeps it and a move hands it over. Comparing data() pointers shows
 * whether storage was kept or newly allocated.
 */
#include "runtime/List.h"

#include <gtest/gtest.h>

using namespace ORVA;

TEST(List, CapacityGrowsToNextMultipleOfEightAboveCount)
{
    list l;
    EXPECT_EQ(l.capacity(), 0u);
    EXPECT_EQ(l.data(), nullptr);

    // A count that is itself a multiple of eight gets no spare room: 8 items fit in 8, and only
    // the ninth raises the capacity to 16.
    const std::pair<int, Index> expected[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}, {25, 32}};
    int pushed = 0;
    for (auto [count, capacity] : expected)
    {
        while (pushed < count)
            l.push(static_cast<double>(pushed++));
        EXPECT_EQ(l.capacity(), capacity) << "count " << count;
    }
    for (int i = 0; i < pushed; ++i)
        ASSERT_EQ(l[static_cast<Index>(i)], static_cast<double>(i));
}

TEST(List, CopiesGetRoundedCapacityAndEmptyCopiesNoStorage)
{
    list source;
    for (int i = 0; i < 9; ++i)
        source.push(i * 0.5);

    list copy(source);
    EXPECT_EQ(copy.size(), 9u);
    EXPECT_EQ(copy.capacity(), 16u);
    EXPECT_NE(copy.data(), source.data());
    EXPECT_EQ(copy[8], 4.0);

    list empty;
    list emptyCopy(empty);
    EXPECT_EQ(emptyCopy.capacity(), 0u);
    EXPECT_EQ(emptyCopy.data(), nullptr);
}

TEST(List, AssignmentKeepsLargeEnoughStorageAndSelfAssignmentChangesNothing)
{
    list big;
    for (int i = 0; i < 20; ++i)
        big.push(i);
    // Twenty items need a capacity of 24. The pointer and that capacity must both survive the
    // assignment of a single item.
    const double* storage = big.data();

    list small;
    small.push(3.0);
    big = small;
    EXPECT_EQ(big.size(), 1u);
    EXPECT_EQ(big.data(), storage);
    EXPECT_EQ(big.capacity(), 24u);
    EXPECT_EQ(big[0], 3.0);

    small = big; // capacity 8 suffices
    list& alias = big;
    big = alias;
    EXPECT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0], 3.0);

    list grown;
    grown.push(1.0);
    list source;
    for (int i = 0; i < 10; ++i)
        source.push(i);
    grown = source;
    EXPECT_EQ(grown.capacity(), 16u);
    EXPECT_EQ(grown[9], 9.0);
}

TEST(List, ClearKeepsStorageAndMoveTakesIt)
{
    list l;
    for (int i = 0; i < 3; ++i)
        l.push(i);
    const double* storage = l.data();
    l.clear();
    EXPECT_EQ(l.size(), 0u);
    EXPECT_EQ(l.capacity(), 8u);
    // Writing after clear() must land in the old storage, not in a new allocation.
    l.push(5);
    EXPECT_EQ(l.data(), storage);

    list moved(std::move(l));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.size(), 0u);
}
