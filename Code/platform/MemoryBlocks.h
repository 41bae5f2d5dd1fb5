// Memory blocks held in anchors (a pointer variable that owns its block), relocatable memory
// handles for the stave streams, and the callback-style allocation interface.
#pragma once

#include <cstdint>

// ---- Anchored blocks ----------------------------------------------------------------------------
// A block never moves once allocated: it can grow only inside the room its allocation already has,
// so a growth that does not fit fails and the block keeps its old size. Sizes are bytes.

bool Block_Alloc(void*& anchor, int32_t size);        // previous block of the anchor is not freed
int32_t Block_Size(void* const& anchor);              // 0 for an empty anchor
bool Block_Extend(void*& anchor, int32_t n);
bool Block_Resize(void*& anchor, int32_t size);
bool Block_Insert(void*& anchor, int32_t position, int32_t n);
void Block_Transfer(void*& source, void*& destination);
void Block_Free(void*& anchor);

// The same for anchors of any pointer type (uint8_t* buffer; Block_Alloc(buffer, 100)).
template <class T> bool Block_Alloc(T*& anchor, int32_t size)
{
    void* p = anchor;
    bool ok = Block_Alloc(p, size);
    anchor = static_cast<T*>(p);
    return ok;
}
template <class T> int32_t Block_Size(T* const& anchor)
{
    void* const p = const_cast<void*>(static_cast<const void*>(anchor));
    return Block_Size(p);
}
template <class T> bool Block_Extend(T*& anchor, int32_t n)
{
    void* p = anchor;
    return Block_Extend(p, n);
}
template <class T> bool Block_Resize(T*& anchor, int32_t size)
{
    void* p = anchor;
    return Block_Resize(p, size);
}
template <class T> bool Block_Insert(T*& anchor, int32_t position, int32_t n)
{
    void* p = anchor;
    return Block_Insert(p, position, n);
}
template <class T> void Block_Transfer(T*& source, T*& destination)
{
    void* s = source;
    void* d = destination;
    Block_Transfer(s, d);
    source = static_cast<T*>(s);
    destination = static_cast<T*>(d);
}
template <class T> void Block_Free(T*& anchor)
{
    void* p = anchor;
    Block_Free(p);
    anchor = nullptr;
}

// Called after blocks were freed or an allocation failed; nothing to do on this platform.
void CompactMemory();

// ---- Relocatable handles --------------------------------------------------------------------------
// A handle points at a master pointer: *handle is the data, which may move when the size changes,
// so callers read it again after every SetHandleSize. Locking only records the state.
typedef char** Handle;

Handle NewHandle(int32_t size);                       // zero-filled; null when memory is short
void DisposeHandle(Handle handle);                    // nothing for null
int32_t GetHandleSize(Handle handle);                 // 0 for null
bool SetHandleSize(Handle handle, int32_t size);      // false (size unchanged) when memory is short
void HLock(Handle handle);
void HUnlock(Handle handle);
bool HIsLocked(Handle handle);
Handle HandToHand(Handle source);                     // a new handle holding a copy, or null
// Tests of running out of memory: when set to n > 0, the n-th growth from now (a new handle or a
// handle made larger) fails, and the count goes back to -1 (no failure).
extern int32_t HandleGrowthsBeforeFailure;

// Moves a stave stream from one handle anchor into another (the destination's previous handle is not
// disposed): the destination receives a locked copy and the source is disposed and cleared. When memory
// is too short for the copy, the handle itself is handed over instead and "ER_insuffmem" is reported,
// so no data is lost and nothing is disposed twice. An absent or empty source changes nothing.
void Block_CopyHandle(Handle* source, Handle* destination);

// ---- Callback-style interface (the first two arguments are ignored) -------------------------------
constexpr int kMemZeroFill = 8;
void* Mem_Alloc(void* context, void* owner, int kind, int32_t size);   // zero-filled when kind is 8
bool Mem_Free(void* context, void* owner, void* block);
int32_t Mem_Size(void* context, void* owner, void* block);
void* Mem_Resize(void* context, void* owner, void* block, int32_t size); // null leaves the block as it was

// ---- The sprite block ----------------------------------------------------------------------------
// Holds the resource file "Sprites" after LoadSpriteFile: bytes 0-3 its length (little-endian),
// then the file. True when the file was loaded.
extern void* SpriteBlock;
bool LoadSpriteFile();
