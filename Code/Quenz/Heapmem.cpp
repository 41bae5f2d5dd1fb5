/*
 * Serves small requests by advancing a mark through one pool, and larger ones, or those the pool
 * cannot take, through malloc. Each pool block is preceded by its number, which indexes its
 * capacity and size in two side tables. Freeing a pool block only clears the pointer; the space
 * comes back at HeapReset, after which earlier pool pointers must not be used. Blocks from malloc
 * are untouched by a reset and have to be freed one by one. Until HeapInit succeeds, every request
 * goes to malloc.
 */
#include "Quenz/Heapmem.h"

#include <cstdlib>
#include <cstring>

#include "Quenz/EngineAbort.h"

namespace quenz {
namespace {

struct HeapState {
  uint8_t* pool = nullptr;
  uint8_t* poolLast = nullptr;
  int32_t used = 0;
  int32_t blocks = 0;
  uint16_t* capacity = nullptr;
  uint16_t* sizes = nullptr;
  HeapFailureHook heapHook = nullptr;
  HeapFailureHook blockHook = nullptr;
  int32_t outside = 0;
};
HeapState gHeap;

int32_t Round4(int32_t n) { return (n + 3) & ~3; }

bool InPool(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return gHeap.pool && b >= gHeap.pool && b <= gHeap.poolLast;
}

// Valid only for the start of a pool block, where the four bytes before it hold the number.
uint32_t BlockNumber(const void* p) {
  uint32_t k;
  std::memcpy(&k, static_cast<const uint8_t*>(p) - 4, 4);
  return k;
}

void FreeTables() {
  std::free(gHeap.pool);
  std::free(gHeap.capacity);
  std::free(gHeap.sizes);
  gHeap.pool = gHeap.poolLast = nullptr;
  gHeap.capacity = gHeap.sizes = nullptr;
}

}  // namespace

bool HeapInit() {
  if (gHeap.pool) return true;
  gHeap.pool = static_cast<uint8_t*>(std::calloc(kHeapPoolBytes, 1));
  gHeap.capacity = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHeapMaxBlocks));
  gHeap.sizes = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHeapMaxBlocks));
  if (!gHeap.pool || !gHeap.capacity || !gHeap.sizes) {
    FreeTables();
    return false;
  }
  gHeap.poolLast = gHeap.pool + kHeapPoolBytes - 1;
  gHeap.used = 0;
  gHeap.blocks = 0;
  return true;
}

void HeapReset(int32_t full) {
  if (full) FreeTables();
  // Clearing the used part restores the zeroed state that HeapAllocZeroedRaw relies on.
  if (gHeap.pool) std::memset(gHeap.pool, 0, gHeap.used > 0 ? gHeap.used : 0);
  gHeap.used = 0;
  gHeap.blocks = 0;
}

bool HeapAllocRaw(void*& p, int32_t size) {
  int32_t n = size > 0 ? size : 1;
  // Blocks hold pointers and 64-bit values: their bytes start on 8-byte boundaries, the 4-byte
  // header just before them (padding, when needed, counts as used).
  int32_t pad = (gHeap.used + 4) % 8 ? 4 : 0;
  // With used at 0, pad is 4, the number goes at offset 4 and the block at 8; a request for 10
  // bytes takes 12, leaving used at 20. The next block needs no pad and starts at 24.
  if (n <= kHeapMaxPoolBlock && gHeap.pool && gHeap.blocks <= kHeapMaxBlocks - 1 &&
      int64_t(gHeap.used) + pad + Round4(n) + 4 <= kHeapPoolBytes) {
    uint32_t k = uint32_t(gHeap.blocks);
    std::memcpy(gHeap.pool + gHeap.used + pad, &k, 4);
    p = gHeap.pool + gHeap.used + pad + 4;
    gHeap.capacity[k] = uint16_t(Round4(n));
    gHeap.sizes[k] = uint16_t(n);
    gHeap.used += pad + Round4(n) + 4;
    gHeap.blocks += 1;
    return true;
  }
  p = std::malloc(size_t(n));
  if (p) gHeap.outside += 1;
  return p != nullptr;
}

bool HeapAllocZeroedRaw(void*& p, int32_t size) {
  if (!HeapAllocRaw(p, size)) return false;
  // Pool bytes are handed out once between resets, so a new pool block is still zero; memory from
  // malloc is not.
  if (!InPool(p)) std::memset(p, 0, size_t(size > 0 ? size : 1));
  return true;
}

void HeapFreeRaw(void*& p) {
  if (!p) return;
  if (!InPool(p)) {
    std::free(p);
    gHeap.outside -= 1;
  }
  p = nullptr;
}

// On failure p still holds the old block. A null p is refused, not treated as a new allocation.
bool HeapReallocRaw(void*& p, int32_t size) {
  if (!p) return false;
  int32_t n = size > 0 ? size : 1;
  if (!InPool(p)) {
    void* q = std::realloc(p, size_t(n));
    if (!q) return false;  // the old block stays with its owner
    p = q;
    return true;
  }
  uint32_t k = BlockNumber(p);
  // Rounding up leaves a little room to grow in place: a block of 10 bytes can become 12.
  if (gHeap.capacity[k] >= n) {
    gHeap.sizes[k] = uint16_t(n);
    return true;
  }
  void* q = nullptr;
  if (!HeapAllocRaw(q, n)) return false;
  int32_t old = gHeap.sizes[k];
  std::memcpy(q, p, size_t(old < n ? old : n));
  // Only this move out of a pool block clears the gained bytes; growth in place or through realloc
  // leaves them as they are.
  if (n > old) std::memset(static_cast<uint8_t*>(q) + old, 0, size_t(n - old));
  HeapFreeRaw(p);
  p = q;
  return true;
}

// Takes a new block even when shrinking, so pointers into the old array go stale. Added elements
// are zero, and on failure the old array stays in p.
bool HeapResizeArrayRaw(void*& p, int32_t elementSize, int32_t oldCount, int32_t newCount) {
  QZ_CHECK(p != nullptr);
  QZ_CHECK(elementSize >= 0 && oldCount >= 0 && newCount >= 0);
  int64_t bytes = int64_t(elementSize) * newCount;
  QZ_CHECK(bytes <= INT32_MAX);
  void* q = nullptr;
  if (!HeapAllocRaw(q, int32_t(bytes))) return false;
  int64_t keep = int64_t(elementSize) * (oldCount < newCount ? oldCount : newCount);
  std::memcpy(q, p, size_t(keep));
  std::memset(static_cast<uint8_t*>(q) + keep, 0, size_t(bytes - keep));
  HeapFreeRaw(p);
  p = q;
  return true;
}

void HeapSetFailureHook(HeapFailureHook fn) { gHeap.heapHook = fn; }
void SetBlockFailureHook(HeapFailureHook fn) { gHeap.blockHook = fn; }
HeapFailureHook GetHeapFailureHook() { return gHeap.heapHook; }
HeapFailureHook GetBlockFailureHook() { return gHeap.blockHook; }

bool HeapHasPool() { return gHeap.pool != nullptr; }
int32_t HeapUsedBytes() { return gHeap.used; }
int32_t HeapBlockCount() { return gHeap.blocks; }
bool HeapInPool(const void* p) { return p && InPool(p); }
int32_t HeapBlockCapacity(const void* p) { return HeapInPool(p) ? gHeap.capacity[BlockNumber(p)] : -1; }
int32_t HeapBlockSize(const void* p) { return HeapInPool(p) ? gHeap.sizes[BlockNumber(p)] : -1; }
int32_t HeapOutsideBlocks() { return gHeap.outside; }

}  // namespace quenz
