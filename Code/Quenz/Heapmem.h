// The engine heap: small blocks carved from one zeroed 32 MB pool that is emptied as a whole at the
// end of a run, larger blocks from the general allocator; and the named-block layer over it.
#pragma once
#include <cstdint>

namespace quenz {

constexpr int32_t kHeapPoolBytes = 0x2000000;
constexpr int32_t kHeapMaxPoolBlock = 512;
constexpr int32_t kHeapMaxBlocks = 0x100000;

using HeapFailureHook = void (*)();

bool HeapInit();
void HeapReset(int32_t full);

bool HeapAllocRaw(void*& p, int32_t size);
bool HeapAllocZeroedRaw(void*& p, int32_t size);
void HeapFreeRaw(void*& p);
bool HeapReallocRaw(void*& p, int32_t size);
bool HeapResizeArrayRaw(void*& p, int32_t elementSize, int32_t oldCount, int32_t newCount);

void HeapSetFailureHook(HeapFailureHook fn);
void SetBlockFailureHook(HeapFailureHook fn);
HeapFailureHook GetHeapFailureHook();
HeapFailureHook GetBlockFailureHook();

// What the tests and the benchmark look at.
bool HeapHasPool();
int32_t HeapUsedBytes();
int32_t HeapBlockCount();
bool HeapInPool(const void* p);
// Capacity and size of a pool block (-1 for a block outside the pool).
int32_t HeapBlockCapacity(const void* p);
int32_t HeapBlockSize(const void* p);
// Blocks from the general allocator not yet given back (for leak checks in the tests).
int32_t HeapOutsideBlocks();

// Typed forms: the block belongs to the variable whose address is passed.
template <class T>
bool HeapAlloc(T*& p, int32_t size) {
  void* v = nullptr;
  bool ok = HeapAllocRaw(v, size);
  p = static_cast<T*>(v);
  return ok;
}
template <class T>
bool HeapAllocZeroed(T*& p, int32_t size) {
  void* v = nullptr;
  bool ok = HeapAllocZeroedRaw(v, size);
  p = static_cast<T*>(v);
  return ok;
}
template <class T>
void HeapFree(T*& p) {
  void* v = const_cast<void*>(static_cast<const void*>(p));
  HeapFreeRaw(v);
  p = nullptr;
}
template <class T>
bool HeapRealloc(T*& p, int32_t size) {
  void* v = p;
  bool ok = HeapReallocRaw(v, size);
  p = static_cast<T*>(v);
  return ok;
}
template <class T>
bool HeapResizeArray(T*& p, int32_t elementSize, int32_t oldCount, int32_t newCount) {
  void* v = p;
  bool ok = HeapResizeArrayRaw(v, elementSize, oldCount, newCount);
  p = static_cast<T*>(v);
  return ok;
}

// Named blocks: the name labels the table in the code; it is not stored.
template <class T>
bool HeapBlockAlloc(T*& p, int32_t size, const char* /*name*/) {
  return HeapAlloc(p, size);
}
template <class T>
bool HeapBlockRealloc(T*& p, int32_t size) {
  return HeapRealloc(p, size);
}
template <class T>
void HeapBlockFree(T*& p) {
  HeapFree(p);
}

}  // namespace quenz
