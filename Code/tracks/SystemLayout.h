// One system of the score layout: from a layout state at a bar start, every voice of the visible
// tracks walked column by column, its events placed, bar lines drawn, until the bar that no longer
// fits the line or the end of the music; and the vertical room each staff of the system needs.
// The same pass measures (trial, justify) and emits records, so the positions found are emitted.
#pragma once

#include "tracks/LayoutRecords.h"
#include "tracks/LayoutState.h"

#include <cstdint>

// Per track and staff: the vertical room a staff takes in the system and its top line's offset
// inside that room, in pixels.
struct StaffRooms {
    int16_t heights[kMaxTracks][kLayoutStaves] = {};
    int16_t tops[kMaxTracks][kLayoutStaves] = {};
};

struct SystemPass {
    LayoutState* state = nullptr;   // left at the first bar of the next system
    const uint32_t* skipped = nullptr;
    bool* pickupFlag = nullptr;
    LayoutRecords* records = nullptr;   // emit mode only
    StaffRooms* rooms = nullptr;
    double width = 0;          // layout units
    double spacing = 2.0;      // handed to every event placement
    double slack = 0;          // out: the room left at the right end of the line
    bool emitRecords = false;
    int32_t mode = 0;          // 0 the trial (it decides which staves show), 2 justify and emit
    int32_t pageIndex = 0;     // within the current layout try
};

// True when the end of all tracks was reached in this system.
bool MakeVantorelle(SystemPass& pass);

// The staves of the visible tracks.
int32_t VisibleStaffCount();
