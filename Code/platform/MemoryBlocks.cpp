// Anchored blocks and handles over malloc: each block carries a small header with its size and the
// room its allocation really has, so that growing in place is possible without ever moving it.
#include "platform/MemoryBlocks.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct alignas(16) BlockHeader {
    int64_t size;
    int64_t capacity;
};

BlockHeader* HeaderOf(void* data)
{
    return static_cast<BlockHeader*>(data) - 1;
}

// Every block gets some room to grow in place: 64 bytes, or a quarter of its size for large blocks,
// whose untouched pages cost address space only.
size_t RoomFor(int32_t size)
{
    size_t s = static_cast<size_t>(size);
    return sizeof(BlockHeader) + s + std::max<size_t>(64, s / 4);
}

void* NewBlock(int32_t size, bool zero)
{
    if (size < 0)
        return nullptr;
    void* raw = zero ? std::calloc(1, RoomFor(size)) : std::malloc(RoomFor(size));
    if (!raw)
        return nullptr;
    auto* h = static_cast<BlockHeader*>(raw);
    h->size = size;
    h->capacity = static_cast<int64_t>(malloc_usable_size(raw)) - static_cast<int64_t>(sizeof(BlockHeader));
    return h + 1;
}

void FreeBlock(void* data)
{
    if (data)
        std::free(HeaderOf(data));
}

int32_t SizeOf(void* data)
{
    return data ? static_cast<int32_t>(HeaderOf(data)->size) : 0;
}

// Sets the size without moving the block; false when the block's room is too small.
bool ResizeInPlace(void* data, int64_t size)
{
    if (!data || size < 0 || size > INT32_MAX)
        return false;
    BlockHeader* h = HeaderOf(data);
    if (size > h->capacity)
        return false;
    h->size = size;
    return true;
}

// The master record of a handle: the data pointer must be the first field, since a Handle points at it.
struct HandleRecord {
    char* data;
    int32_t size;
    bool locked;
};

} // namespace

bool Block_Alloc(void*& anchor, int32_t size)
{
    anchor = NewBlock(size, false);
    return anchor != nullptr;
}

int32_t Block_Size(void* const& anchor)
{
    return SizeOf(anchor);
}

bool Block_Extend(void*& anchor, int32_t n)
{
    return anchor && ResizeInPlace(anchor, static_cast<int64_t>(SizeOf(anchor)) + n);
}

bool Block_Resize(void*& anchor, int32_t size)
{
    return anchor && ResizeInPlace(anchor, size);
}

bool Block_Insert(void*& anchor, int32_t position, int32_t n)
{
    if (!anchor || n < 0 || position < 0)
        return false;
    int32_t s = SizeOf(anchor);
    if (!ResizeInPlace(anchor, static_cast<int64_t>(s) + n))
        return false;
    if (position < s) {
        char* bytes = static_cast<char*>(anchor);
        std::memmove(bytes + position + n, bytes + position, static_cast<size_t>(s - position));
    }
    return true;
}

void Block_Transfer(void*& source, void*& destination)
{
    if (!source)
        return;
    destination = source;
    source = nullptr;
}

void Block_Free(void*& anchor)
{
    FreeBlock(anchor);
    anchor = nullptr;
}

void CompactMemory() {}

int32_t HandleGrowthsBeforeFailure = -1;

static bool GrowthRefused()
{
    if (HandleGrowthsBeforeFailure <= 0 || --HandleGrowthsBeforeFailure > 0)
        return false;
    HandleGrowthsBeforeFailure = -1;
    return true;
}

Handle NewHandle(int32_t size)
{
    if (size < 0 || GrowthRefused())
        return nullptr;
    auto* record = new (std::nothrow) HandleRecord{nullptr, size, false};
    if (!record)
        return nullptr;
    // One byte at least, so that an empty handle still has a data pointer.
    record->data = static_cast<char*>(std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1));
    if (!record->data) {
        delete record;
        return nullptr;
    }
    return &record->data;
}

static HandleRecord* RecordOf(Handle handle)
{
    return reinterpret_cast<HandleRecord*>(handle);
}

void DisposeHandle(Handle handle)
{
    if (!handle)
        return;
    HandleRecord* record = RecordOf(handle);
    std::free(record->data);
    delete record;
}

int32_t GetHandleSize(Handle handle)
{
    return handle ? RecordOf(handle)->size : 0;
}

bool SetHandleSize(Handle handle, int32_t size)
{
    if (!handle || size < 0)
        return false;
    HandleRecord* record = RecordOf(handle);
    if (size > record->size && GrowthRefused())
        return false;
    char* grown = static_cast<char*>(std::realloc(record->data, size > 0 ? static_cast<size_t>(size) : 1));
    if (!grown)
        return false;
    if (size > record->size)
        std::memset(grown + record->size, 0, static_cast<size_t>(size - record->size));
    record->data = grown;
    record->size = size;
    return true;
}

void HLock(Handle handle)
{
    if (handle)
        RecordOf(handle)->locked = true;
}

void HUnlock(Handle handle)
{
    if (handle)
        RecordOf(handle)->locked = false;
}

bool HIsLocked(Handle handle)
{
    return handle && RecordOf(handle)->locked;
}

Handle HandToHand(Handle source)
{
    if (!source)
        return nullptr;
    Handle copy = NewHandle(GetHandleSize(source));
    if (copy && GetHandleSize(source) > 0)
        std::memcpy(*copy, *source, static_cast<size_t>(GetHandleSize(source)));
    return copy;
}

void Block_CopyHandle(Handle* source, Handle* destination)
{
    if (!source || !*source || !destination)
        return;
    Handle copy = HandToHand(*source);
    if (copy) {
        HLock(copy);
        *destination = copy;
        HUnlock(*source);
        DisposeHandle(*source);
        *source = nullptr;
        return;
    }
    // No room for a copy: hand the handle itself over, so that the destination can be used and the
    // source is not disposed (nor disposed twice later).
    *destination = *source;
    HLock(*destination);
    *source = nullptr;
    reportMessage(nullptr, "ER_insuffmem");
}

void* Mem_Alloc(void*, void*, int kind, int32_t size)
{
    return NewBlock(size, kind == kMemZeroFill);
}

bool Mem_Free(void*, void*, void* block)
{
    FreeBlock(block);
    return true;
}

int32_t Mem_Size(void*, void*, void* block)
{
    return SizeOf(block);
}

void* Mem_Resize(void*, void*, void* block, int32_t size)
{
    if (!block)
        return NewBlock(size, false);
    if (ResizeInPlace(block, size))
        return block;
    void* fresh = NewBlock(size, false);
    if (!fresh)
        return nullptr;
    int32_t old = SizeOf(block);
    std::memcpy(fresh, block, static_cast<size_t>(old < size ? old : size));
    FreeBlock(block);
    return fresh;
}

void* SpriteBlock = nullptr;

bool LoadSpriteFile()
{
    TCHAR path[kFolderPathUnits];
    GetResourcePath(path, u"Sprites");
    std::FILE* probe = OpenCFile(path, u"rb");
    if (!probe)
        return false;
    int32_t length = File_Length(probe);
    std::fclose(probe);
    if (length < 0 || length > INT32_MAX - 4)
        return false;
    void* block = nullptr;
    if (!Block_Alloc(block, length + 4))
        return false;
    auto* bytes = static_cast<unsigned char*>(block);
    int32_t loaded = 0;
    if (File_LoadWhole(path, bytes + 4, &loaded, length) || loaded != length) {
        Block_Free(block);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
    Block_Free(SpriteBlock);
    SpriteBlock = block;
    return true;
}
