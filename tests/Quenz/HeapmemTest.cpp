/*
 * Tests a heap that serves small requests from a pool and larger ones from general memory outside
 * it. The fixture sets the pool up before each test, and the tests follow its byte and block
 * counters, the addresses it returns and the contents of its blocks through requests, frees,
 * resizes and resets. The byte counter keeps growing from request to request, so exact figures are
 * checked on a fresh or newly reset pool.
 */
#include "Quenz/Heapmem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EngineFixture.h"

using namespace quenz;

namespace {
class Heap : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
  }
};
}  // namespace

TEST_F(Heap, RequestSizesDecideWhereABlockComesFrom) {
  struct Case {
    int32_t size;
    bool inPool;
    int32_t capacity;
    // A pool block takes its size rounded up to 4, 4 bytes in front of it, and 4 bytes of padding
    // where the address would otherwise miss a multiple of 8. From an empty pool a request of 5
    // uses 4 + 4 + 8 = 16 bytes.
    int32_t used;  // pool bytes after the request
  } cases[] = {{512, true, 512, 520}, {513, false, -1, 0}, {0, true, 4, 12}, {-7, true, 4, 12}, {5, true, 8, 16}};
  for (const Case& c : cases) {
    HeapReset(0);
    void* p = nullptr;
    ASSERT_TRUE(HeapAllocRaw(p, c.size)) << c.size;
    EXPECT_EQ(HeapInPool(p), c.inPool) << c.size;
    EXPECT_EQ(HeapBlockCapacity(p), c.capacity) << c.size;
    EXPECT_EQ(HeapUsedBytes(), c.used) << c.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.size;
    HeapFreeRaw(p);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

TEST_F(Heap, FreedPoolBlocksAreNotReusedBeforeAReset) {
  uint8_t *a = nullptr, *b = nullptr;
  ASSERT_TRUE(HeapAlloc(a, 10));
  uint8_t* first = a;
  HeapFree(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(HeapUsedBytes(), 20);
  ASSERT_TRUE(HeapAlloc(b, 10));
  // The first block's data runs from byte 8 to 20 of the pool. With 4 bytes in front, the next
  // data starts at 24, 16 bytes further on.
  EXPECT_EQ(b, first + 16);
  HeapReset(0);
  EXPECT_EQ(HeapUsedBytes(), 0);
  EXPECT_EQ(HeapBlockCount(), 0);
  EXPECT_TRUE(HeapHasPool());
}

TEST_F(Heap, PoolBlocksArriveZeroedAfterAReset) {
  uint8_t* a = nullptr;
  ASSERT_TRUE(HeapAlloc(a, 100));
  std::memset(a, 0xAB, 100);
  HeapReset(0);
  ASSERT_TRUE(HeapAlloc(a, 100));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
}

TEST_F(Heap, GrowingAPoolBlock) {
  uint8_t* p = nullptr;
  ASSERT_TRUE(HeapAlloc(p, 5));
  std::memcpy(p, "abcde", 5);
  uint8_t* at = p;
  ASSERT_TRUE(HeapRealloc(p, 8));
  EXPECT_EQ(p, at);  // capacity 8: in place
  EXPECT_EQ(HeapBlockSize(p), 8);
  p[5] = p[6] = p[7] = 'x';
  ASSERT_TRUE(HeapRealloc(p, 5));
  // Nine bytes exceed the capacity of 8, so the block moves. Only the 5 bytes of the shrunken size
  // are carried over; the old x's must not reappear behind them.
  ASSERT_TRUE(HeapRealloc(p, 9));
  EXPECT_NE(p, at);
  EXPECT_EQ(std::memcmp(p, "abcde", 5), 0);
  for (int i = 5; i < 9; ++i) EXPECT_EQ(p[i], 0) << i;
  ASSERT_TRUE(HeapRealloc(p, 600));
  EXPECT_FALSE(HeapInPool(p));
  EXPECT_EQ(std::memcmp(p, "abcde", 5), 0);
  HeapFree(p);
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}

TEST_F(Heap, ResizeArrayCopiesAndZeroes) {
  int32_t* a = nullptr;
  ASSERT_TRUE(HeapAlloc(a, 3 * 4));
  a[0] = 1, a[1] = 2, a[2] = 3;
  ASSERT_TRUE(HeapResizeArray(a, 4, 3, 200));
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 3);
  for (int i = 3; i < 200; ++i) ASSERT_EQ(a[i], 0);
  ASSERT_TRUE(HeapResizeArray(a, 4, 200, 2));
  EXPECT_EQ(a[1], 2);
  int32_t* none = nullptr;
  EXPECT_ENGINE_ABORT(HeapResizeArray(none, 4, 0, 1));
}

TEST_F(Heap, AFullPoolHandsOutGeneralBlocks) {
  void* p = nullptr;
  for (int32_t i = 0; i < kHeapMaxBlocks; ++i) ASSERT_TRUE(HeapAllocRaw(p, 1));
  EXPECT_TRUE(HeapInPool(p));
  ASSERT_TRUE(HeapAllocRaw(p, 1));
  EXPECT_FALSE(HeapInPool(p));
  HeapFreeRaw(p);
  HeapReset(0);
  // By bytes: once a request does not fit, it comes from outside, and a smaller one that fits
  // still comes from the pool.
  do {
    HeapFreeRaw(p);
    ASSERT_TRUE(HeapAllocRaw(p, kHeapMaxPoolBlock));
  } while (HeapInPool(p));
  int32_t left = kHeapPoolBytes - HeapUsedBytes();
  EXPECT_GE(left, 0);
  EXPECT_LT(left, 524);
  HeapFreeRaw(p);
  int32_t pad = (HeapUsedBytes() + 4) % 8 ? 4 : 0;
  // The largest size that still fits. With 100 bytes left and a pad of 4 it is 92; a request of 93
  // rounds up to 96 and would need 104.
  int32_t fits = (left - pad - 4) & ~3;
  if (fits <= 0) return;
  ASSERT_TRUE(HeapAllocRaw(p, fits + 1));
  EXPECT_FALSE(HeapInPool(p));
  HeapFreeRaw(p);
  ASSERT_TRUE(HeapAllocRaw(p, fits));
  EXPECT_TRUE(HeapInPool(p));
}

TEST_F(Heap, InitTwiceKeepsThePoolAndAFullResetDropsIt) {
  void* p = nullptr;
  ASSERT_TRUE(HeapAllocRaw(p, 10));
  EXPECT_TRUE(HeapInit());
  EXPECT_EQ(HeapBlockCount(), 1);
  HeapReset(1);
  EXPECT_FALSE(HeapHasPool());
  ASSERT_TRUE(HeapAllocRaw(p, 10));
  EXPECT_FALSE(HeapInPool(p));
  HeapFreeRaw(p);
  EXPECT_EQ(HeapOutsideBlocks(), 0);
}
