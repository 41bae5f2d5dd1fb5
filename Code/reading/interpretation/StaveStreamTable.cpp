#include "reading/interpretation/StaveStreamTable.h"

#include "platform/Messages.h"

#include <cstdlib>
#include <cstring>

StreamTable StaveStreamTable;
StreamTable ReadingStreamTable;

namespace {

int32_t BlockSize(Handle h) { return GetHandleSize(h); }
uint8_t* BlockBytes(Handle h) { return h ? reinterpret_cast<uint8_t*>(*h) : nullptr; }

void DisposeBlock(Handle h)
{
    if (!h)
        return;
    HUnlock(h);
    DisposeHandle(h);
}

// "MGS_memtask" as an error text; off the main thread nothing is shown. The reading table also
// compacts memory after the report.
void ReportNoMemory(bool compact)
{
    TCHAR text[256];
    getMessage("MGS_memtask", text, 256);
    reportErrorText(nullptr, text);
    if (compact)
        CompactMemory();
}

bool Grow(StreamTable& t, int n, int32_t bytes, bool compactAfterReport)
{
    if (n < 0 || n >= StreamSlotCount)
        return false;
    Handle& h = t.handles[n];
    if (!h || !t.data[n]) {
        // Nothing to shrink in an empty slot.
        if (bytes < 0)
            return true;
        // A slot with a handle but no data pointer gets a new handle; the old one is released
        // rather than lost.
        DisposeBlock(h);
        h = NewHandle(bytes);
        if (!h) {
            t.data[n] = nullptr;
            ReportNoMemory(compactAfterReport);
            return false;
        }
        HLock(h);
        t.data[n] = BlockBytes(h);
        if (t.lengths[n] > bytes)
            t.lengths[n] = bytes;
        return true;
    }
    const int64_t size = BlockSize(h);
    if (bytes < 0) {
        int64_t newSize = size + bytes;
        if (newSize < 0)
            newSize = 0;
        HUnlock(h);
        const bool shrunk = SetHandleSize(h, int32_t(newSize));
        HLock(h);
        t.data[n] = BlockBytes(h);
        if (!shrunk) {
            ReportNoMemory(compactAfterReport);
            return false;
        }
        // A shrink below the stream's length cuts the length to the block.
        if (t.lengths[n] > newSize)
            t.lengths[n] = int32_t(newSize);
        t.data[n] = BlockBytes(h);
        return true;
    }
    const int64_t wanted = int64_t(t.lengths[n]) + bytes + 4;
    const int64_t need = wanted - 4 - size;
    if (need >= -3) {
        bool grown = false;
        if (wanted <= INT32_MAX) {
            HUnlock(h);
            grown = SetHandleSize(h, int32_t(wanted)) && GetHandleSize(h) >= wanted;
            HLock(h);
        }
        if (!grown) {
            t.data[n] = BlockBytes(h);
            ReportNoMemory(compactAfterReport);
            return false;
        }
    }
    t.data[n] = BlockBytes(h);
    return true;
}

void Free(StreamTable& t, int n)
{
    if (n < 0 || n >= StreamSlotCount)
        return;
    if (t.handles[n] && t.data[n]) {
        DisposeBlock(t.handles[n]);
        t.handles[n] = nullptr;
        t.data[n] = nullptr;
    }
}

bool Append(StreamTable& t, int n, const uint8_t* bytes, int32_t count, bool reading)
{
    if (count < 0)
        return false;
    if (!(reading ? GrowReadStream(n, count) : GrowScoreStream(n, count)))
        return false;
    if (count > 0)   // an empty append may come with no bytes at all
        std::memcpy(t.data[n] + t.lengths[n], bytes, count);
    t.lengths[n] += count;
    return true;
}

} // namespace

bool GrowScoreStream(int n, int32_t bytes) { return Grow(StaveStreamTable, n, bytes, false); }
bool GrowReadStream(int n, int32_t bytes) { return Grow(ReadingStreamTable, n, bytes, true); }

void FreeScoreStream(int n) { Free(StaveStreamTable, n); }
void FreeStaffReadBuffer(int n) { Free(ReadingStreamTable, n); }

void EmptyReadingStreams()
{
    for (int n = 0; n < UsedStreamSlots; ++n) {
        FreeStaffReadBuffer(n);
        ReadingStreamTable.lengths[n] = 0;
    }
}

void ResetStreamTable(StreamTable& table)
{
    for (int n = 0; n < StreamSlotCount; ++n) {
        // A handle without a data pointer is released as well, so that nothing leaks.
        DisposeBlock(table.handles[n]);
        table.handles[n] = nullptr;
        table.data[n] = nullptr;
        table.lengths[n] = 0;
    }
}

int32_t StreamBlockSize(const StreamTable& table, int n)
{
    if (n < 0 || n >= StreamSlotCount)
        return 0;
    return BlockSize(table.handles[n]);
}

bool AppendToScoreStream(int n, const uint8_t* bytes, int32_t count)
{
    return Append(StaveStreamTable, n, bytes, count, false);
}

bool AppendToReadStream(int n, const uint8_t* bytes, int32_t count)
{
    return Append(ReadingStreamTable, n, bytes, count, true);
}
