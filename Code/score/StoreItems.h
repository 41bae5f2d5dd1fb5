// Storing the edit record into a staff's stream on the current output page — inserting, replacing,
// carrying bar lines, time signatures, multi-bar rests and key signatures into every staff, and
// deleting them from every staff — with the stream lengths, page starts, drawn items, rectangles
// and staff rows kept in step.
#pragma once

#include <cstdint>

void WriteEditRecordToStream(bool replace, uint8_t setVoice, uint8_t withUndo, uint8_t reattachSymbols,
                             uint8_t noPropagation);
// False when nothing was inserted (a full table, or a stream that could not grow: "ER_memao").
bool InsertItemAt(int32_t offset, int32_t staff, int32_t tableIndex, int32_t left, int32_t right, int32_t top,
                  int32_t bottom, bool atSystemEnd);
bool ReplaceItemAt(int32_t offset, int32_t staff, int32_t left, int32_t right, int32_t top, int32_t bottom);
void PropagateEditToAllStaves(bool replace);
void DeleteFromAllStaves();
bool IsItemSelected(int32_t staff, int32_t offset);
void CompactSelectedItemList();
void SwapInts(int32_t* a, int32_t* b);
void SwapShorts(int16_t* a, int16_t* b);

// The position of an item in the bar structure of its staff on the current page: system, bar
// within the system, and ordinal among the items of the same kind in that bar (from 1).
struct BarAddress {
    int32_t system = 0, bar = 0, ordinal = 0;
};
// Items "of the same kind" as the given item for the bar addresses (selection-aware for rests when
// `forPropagation` is set).
bool SameKindForAddress(const uint8_t* reference, const uint8_t* item, int32_t staff, int32_t offset,
                        bool forPropagation);
bool ComputeBarAddress(int32_t staff, int32_t offset, bool forPropagation, BarAddress& out);
// Offset of the item at that address on a staff, of the kind of `reference`; -1 when none.
int32_t FindItemAtBarAddress(int32_t staff, const BarAddress& address, const uint8_t* reference, bool forPropagation);
