// The clef stage: where each system's music begins, one clef at the start of every staff
// (treble, bass, or a C clef on the middle or the fourth line), its code and right edge kept in the
// staff's record; with ink input a further search for clefs right of the one found.
#pragma once
#include <cstdint>

class TParseDispatcher;
class TBitmapRegion;
class TClefConstruct;
struct TStageRun;
struct TStaffInfo;

inline constexpr uint8_t kClefTreble = 1, kClefBass = 7, kClefAltoC = 4, kClefTenorC = 5, kClefNone = 128;

bool BuildClefs(TParseDispatcher& dispatcher, const TStageRun& run);
// The start x of every staff of each system, then one clef a staff.
bool SetStaffStartsAndFindClefs(TParseDispatcher& dispatcher, int16_t firstSystem);
TClefConstruct* FindClefOnStaff(TParseDispatcher& dispatcher, TStaffInfo& staff);
// The clef code of the region between the staff's bottom and top line rows, 128 for none.
uint8_t ClassifyClef(TParseDispatcher& dispatcher, const TBitmapRegion& region, int16_t& score, int32_t minY,
                     int32_t maxY);
// The code the three scores give: bass over treble and over a C clef on ties; a best score of 2 or
// less is no clef.
uint8_t DecideClef(int16_t treble, int16_t bass, int16_t cClef, bool middleLine, int16_t& score);
// Whether a clef found at this confidence fixes the staff's known clef end: above 49, or above 25
// while no other construct is committed on its region.
bool ClefSetsKnownEnd(int16_t confidence, bool regionCommitted);
int16_t TrebleClefScore(TBitmapRegion& region, TParseDispatcher& dispatcher, int32_t minY, int32_t maxY);
int16_t BassClefScore(const TBitmapRegion& region, TParseDispatcher& dispatcher, int32_t minY, int32_t maxY);
// `middleLine` tells whether the C clef's notch lies on the middle line.
int16_t CClefScore(const TBitmapRegion& region, TParseDispatcher& dispatcher, int32_t minY, int32_t maxY,
                   bool* middleLine);
