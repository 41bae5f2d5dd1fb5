// The score's stave stream table and the reading stream table of the page being read: per slot a
// memory handle, its locked data pointer and the stream length; growth, shrinking and freeing.
#pragma once

#include "platform/MemoryBlocks.h"

#include <cstdint>

constexpr int StreamSlotCount = 68; // slot 0 the page texts, 1-64 the staves, 65-67 scratch
constexpr int UsedStreamSlots = 65;

// Growth steps of the writers: every staff stream gets 16 KB at the start of a stave group and again
// once it has grown by 1784 bytes since, which leaves room for the largest item group one symbol or
// chord produces; a stream that only receives its system break gets 32 bytes; the page-text stream
// gets 80 bytes per short and 600 per long text.
constexpr int32_t StaffStreamGrowth = 0x4000;
constexpr int32_t StaffStreamRegrowAfter = 1784;
constexpr int32_t SystemBreakOnlyGrowth = 32;
constexpr int32_t PageTextShortGrowth = 80;
constexpr int32_t PageTextLongGrowth = 600;

struct StreamTable {
    Handle handles[StreamSlotCount] = {};
    uint8_t* data[StreamSlotCount] = {};
    int32_t lengths[StreamSlotCount] = {};
};

extern StreamTable StaveStreamTable;
extern StreamTable ReadingStreamTable;

// Make room for `bytes` more bytes in stream n (0-67): allocate a block of exactly `bytes` when the
// slot has none, shrink the block by -bytes when negative, otherwise resize it to length + bytes + 4
// when fewer than 4 spare bytes would remain. The caller appends at data + length and adds to the
// length itself. On a failure "MGS_memtask" is reported and the slot keeps its old block.
bool GrowScoreStream(int n, int32_t bytes);
bool GrowReadStream(int n, int32_t bytes);

// Unlock and dispose of the slot's handle and clear its handle and data pointer; the length is left
// to the caller.
void FreeScoreStream(int n);
void FreeStaffReadBuffer(int n);

// Frees slots 0-64 of the reading table and sets their lengths to 0 (before a page is read).
void EmptyReadingStreams();
// Frees every slot of a table and clears its lengths (tests and emptying the score).
void ResetStreamTable(StreamTable& table);

// Size in bytes of the block that holds a slot's stream; 0 when the slot has none.
int32_t StreamBlockSize(const StreamTable& table, int n);

// Appends bytes to a slot after growing it; false (nothing appended) when the growth failed.
bool AppendToScoreStream(int n, const uint8_t* bytes, int32_t count);
bool AppendToReadStream(int n, const uint8_t* bytes, int32_t count);
