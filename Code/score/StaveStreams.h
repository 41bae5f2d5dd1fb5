// The score's streams as the score model keeps them: the per-staff tables, the page index
// (PageStartTable, built by BuildPageIndex) and a checked walk over one slot's stream.
#pragma once

#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"

#include <cstdint>

constexpr int MaxScorePages = 400;
constexpr int PageStartColumns = 67;
constexpr int MaxScoreStaves = 65;

// Per-staff tables, indexed by staff number (slot).
extern uint16_t StaffSpareA[72], StaffSpareB[72], StaffSpareC[72];
extern int32_t StaffLineCount[68];
extern uint16_t StaffIsSmall[72];
extern uint16_t StaffIsTextStaff[72];
extern uint16_t StaffIsTab[72];

// Row p - 1 holds, per slot, the offset at which page p begins in that slot's stream.
extern int32_t PageStartTable[MaxScorePages][PageStartColumns];
extern int32_t ScorePageCount;
// The current page of the output score, from 1; 0 when there is none.
extern int32_t CurrentScorePage;

// Clears the per-staff tables, the page index and the page counters.
void ResetScoreStreamState();

// Rebuilds PageStartTable (emptied first) and ScorePageCount from slots 0-64 of the score's
// streams. False with "ER_pgovld" when a slot starts a 401st page, and false when a stream is
// damaged (an item runs past the stream's end; LastStreamDamage says where); the rows built so far
// stay.
bool BuildPageIndex();

// A walk over one stream that refuses to step past its end. Use:
//   for (StreamWalk w(data, length, from); w.More(); w.Next()) { ... w.Item() ... }
// After the loop, Damaged() tells whether it stopped at an item that runs past the end.
class StreamWalk {
public:
    // `version` -1 walks by the current FileFormatVersion.
    StreamWalk(const uint8_t* data, int32_t length, int32_t from = 0, int slot = -1, int version = -1);
    bool More() const { return itemLength_ > 0; }
    void Next();
    const uint8_t* Item() const { return data_ + offset_; }
    uint8_t First() const { return data_[offset_]; }
    // The byte after the item, or -1 at the stream's end.
    int After() const;
    int32_t Offset() const { return offset_; }
    int ItemLength() const { return itemLength_; }
    bool Damaged() const { return damaged_; }

private:
    void Measure();
    const uint8_t* data_;
    int32_t length_;
    int32_t offset_;
    int itemLength_ = 0;
    int slot_;
    int version_;
    bool damaged_ = false;
};
