// Bars, systems and positions across pages: bar numbers at stream offsets (pickups, start repeats,
// multi-bar rests, systems borrowed from another staff), bar positions, the pages of bars, and the
// time signature in force when a page starts.
#pragma once

#include "score/PageData.h"

#include <cstdint>

// The staff order of the current page as the renderer lays it out; installed by the renderer at
// start-up. Without it the rows are the staves 1 .. staff count - 1 in order, none continuing
// another's instrument.
struct ScoreLayoutServices {
    int (*staffOrderCount)() = nullptr;
    int (*staffOrderAt)(int row) = nullptr;
    bool (*staffContinuesInstrument)(int row, const PageData* pageData) = nullptr;
};
void InstallScoreLayoutServices(const ScoreLayoutServices& services);
const ScoreLayoutServices& InstalledScoreLayoutServices();

// The time signature in force at the start of the current page; -1 when none is known.
extern int32_t PrevailingTimeNumerator;
extern int32_t PrevailingTimeDenominatorCode;

// True when another staff (never staff 0) has content in the system that holds `position` on
// `staff`; then outStaff is that staff and outPosition the offset just behind that system's start.
// The tables default to the page data's; minimumPositions (per slot) raises outPosition.
bool FindSystemOnOtherStaff(const PageData* pageData, int staff, int32_t position, int* outStaff,
                            int32_t* outPosition, const int32_t* minimumPositions = nullptr,
                            uint8_t* const* dataTable = nullptr, const int32_t* lengthTable = nullptr);

// From the start of page `page` (0-based) up to and including the item at `position`: the system
// breaks and the bars since the last of them.
bool CountBarsToPosition(int page, int staff, int32_t position, int* outBars, int* outSystems,
                         const PageData* pageData);

// Number (from 1) of the bar that holds `position` of a staff.
int GetBarNumberAt(int staff, int32_t position, const PageData* pageData, bool ignorePickups);

// First and last bar numbers of the current page, counted from 0.
void GetPageBarRange(int* outFirst, int* outLast);

// Offset at which bar `bar` (from 1) of a staff ends; the stream length when it has fewer bars; 0
// for a bar below 1 or an empty stream.
int32_t GetBarPosition(int bar, int staff, const PageData* pageData);

// The 0-based page whose part of the staff's stream holds the offset.
int GetPageIndexOfPosition(int32_t position, int staff);

// The page (from 1, at most the page count) that holds bar `bar` of staff 1.
int GetPageOfBar(int bar);

// Sets PrevailingTimeNumerator and PrevailingTimeDenominatorCode for the current page.
void findPrevailingTimeSignature();

// True when the staff of that row of the page's staff order has only structural items before the
// page and occurs in no earlier row; the page is the one laid out (LaidOutScorePage).
bool StaffHasNoEarlierContent(int row);
// The same for the row and every neighbouring row above and below that continues its instrument.
bool StaffGroupHasNoEarlierContent(int row, const PageData* pageData);
