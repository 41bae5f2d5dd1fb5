/*
 * Exercises three ways of holding memory: blocks reached through an anchor pointer that the
 * functions set and clear, handles whose data is read through a second pointer, and a
 * callback-style interface of plain pointers. Blocks grow where they stand or not at all, while
 * the other two may move their data, so callers there must read the address again after a resize.
 * A null anchor or handle stands for "nothing allocated", and a refused request leaves the old
 * content and size usable.
 */
#include "platform/MemoryBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemoryBlocks, EmptyAnchorsHaveNoSizeAndFreeNothing)
{
    char* anchor = nullptr;
    EXPECT_EQ(Block_Size(anchor), 0);
    Block_Free(anchor);
    EXPECT_EQ(anchor, nullptr);
    // Growing needs an existing block: with a null anchor both calls fail and allocate nothing.
    EXPECT_FALSE(Block_Extend(anchor, 4));
    EXPECT_FALSE(Block_Insert(anchor, 0, 4));
}

TEST(MemoryBlocks, AllocAndFreeClearTheAnchor)
{
    char* anchor = nullptr;
    ASSERT_TRUE(Block_Alloc(anchor, 100));
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Block_Size(anchor), 100);
    std::memset(anchor, 7, 100);
    Block_Free(anchor);
    EXPECT_EQ(anchor, nullptr);
    EXPECT_FALSE(Block_Alloc(anchor, -1));
    EXPECT_EQ(anchor, nullptr);
}

TEST(MemoryBlocks, InsertOpensAGapInPlace)
{
    char* anchor = nullptr;
    ASSERT_TRUE(Block_Alloc(anchor, 6));
    std::memcpy(anchor, "abcdef", 6);
    char* before = anchor;
    // Four bytes open at offset 2, so the size goes from 6 to 10 and "cdef" moves from offset 2 to
    // 6. What bytes 2 to 5 hold is not checked.
    ASSERT_TRUE(Block_Insert(anchor, 2, 4));
    EXPECT_EQ(anchor, before);   // the block never moves
    EXPECT_EQ(Block_Size(anchor), 10);
    EXPECT_EQ(std::memcmp(anchor, "ab", 2), 0);
    EXPECT_EQ(std::memcmp(anchor + 6, "cdef", 4), 0);
    Block_Free(anchor);
}

TEST(MemoryBlocks, InsertAtOrPastTheEndOnlyGrows)
{
    char* anchor = nullptr;
    ASSERT_TRUE(Block_Alloc(anchor, 6));
    std::memcpy(anchor, "abcdef", 6);
    ASSERT_TRUE(Block_Insert(anchor, 6, 2));
    EXPECT_EQ(std::memcmp(anchor, "abcdef", 6), 0);
    // The offset does not count towards the size: inserting 1 byte at 50 in a block of 8 gives 9,
    // not 51.
    ASSERT_TRUE(Block_Insert(anchor, 50, 1));
    EXPECT_EQ(Block_Size(anchor), 9);
    EXPECT_EQ(std::memcmp(anchor, "abcdef", 6), 0);
    Block_Free(anchor);
}

TEST(MemoryBlocks, GrowthThatDoesNotFitInPlaceFailsAndKeepsTheBlock)
{
    char* anchor = nullptr;
    ASSERT_TRUE(Block_Alloc(anchor, 16));
    EXPECT_FALSE(Block_Extend(anchor, 1 << 30));
    EXPECT_FALSE(Block_Insert(anchor, 0, 1 << 30));
    EXPECT_EQ(Block_Size(anchor), 16);
    // Block_Resize takes the new total, where Block_Insert takes the number of bytes to add.
    EXPECT_TRUE(Block_Resize(anchor, 4));
    EXPECT_EQ(Block_Size(anchor), 4);
    Block_Free(anchor);
}

TEST(MemoryBlocks, TransferMovesOwnership)
{
    char* source = nullptr;
    char* destination = nullptr;
    Block_Transfer(source, destination);   // an empty source changes nothing
    EXPECT_EQ(destination, nullptr);
    ASSERT_TRUE(Block_Alloc(source, 8));
    char* block = source;
    Block_Transfer(source, destination);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, block);
    // Only the destination is freed, because the transfer left it as the single owner.
    Block_Free(destination);
}

TEST(MemoryBlocks, CopyHandleMovesAStreamAndSwapsThroughATemporary)
{
    Handle empty = nullptr;
    Handle untouched = nullptr;
    Block_CopyHandle(&empty, &untouched);
    Block_CopyHandle(nullptr, &untouched);
    EXPECT_EQ(untouched, nullptr);

    Handle a = NewHandle(3);
    Handle b = NewHandle(2);
    std::memcpy(*a, "AAA", 3);
    std::memcpy(*b, "BB", 2);
    Handle temporary = nullptr;
    // The swap runs a to temporary, b to a, temporary to b, so each step fills a handle that holds
    // nothing at that moment.
    Block_CopyHandle(&a, &temporary);
    EXPECT_EQ(a, nullptr);
    Block_CopyHandle(&b, &a);
    Block_CopyHandle(&temporary, &b);
    EXPECT_EQ(temporary, nullptr);
    ASSERT_EQ(GetHandleSize(a), 2);
    ASSERT_EQ(GetHandleSize(b), 3);
    EXPECT_EQ(std::memcmp(*a, "BB", 2), 0);
    EXPECT_EQ(std::memcmp(*b, "AAA", 3), 0);
    // The test never calls HLock, yet the moved handle has to be locked.
    EXPECT_TRUE(HIsLocked(a));
    DisposeHandle(a);
    DisposeHandle(b);
}

TEST(MemoryBlocks, HandlesKeepTheirContentAcrossResizes)
{
    Handle h = NewHandle(4);
    std::memcpy(*h, "wxyz", 4);
    HLock(h);
    ASSERT_TRUE(SetHandleSize(h, 100000));   // the data may move: read it again
    EXPECT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ(std::memcmp(*h, "wxyz", 4), 0);
    // The last added byte reads as zero, though nothing wrote to it.
    EXPECT_EQ((*h)[99999], 0);
    EXPECT_FALSE(SetHandleSize(h, -1));
    EXPECT_EQ(GetHandleSize(h), 100000);
    HUnlock(h);
    EXPECT_FALSE(HIsLocked(h));
    DisposeHandle(h);
    DisposeHandle(nullptr);
}

TEST(MemoryBlocks, CallbackInterfaceZeroFillsAndResizes)
{
    auto* block = static_cast<unsigned char*>(Mem_Alloc(nullptr, nullptr, kMemZeroFill, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    EXPECT_EQ(Mem_Size(nullptr, nullptr, block), 64);
    std::memcpy(block, "keep", 4);
    // From here on only the returned pointer is used and freed, since growing from 64 bytes to 1
    // MiB may move the block.
    auto* grown = static_cast<unsigned char*>(Mem_Resize(nullptr, nullptr, block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(Mem_Size(nullptr, nullptr, grown), 1 << 20);
    EXPECT_EQ(std::memcmp(grown, "keep", 4), 0);
    EXPECT_TRUE(Mem_Free(nullptr, nullptr, grown));
    EXPECT_TRUE(Mem_Free(nullptr, nullptr, nullptr));
}
