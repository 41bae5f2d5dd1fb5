// The beam finder: vertical runs of a beam's thickness chained into horizontal segments, segments
// chained into candidates, each fitted with a straight line, extended along it, scored and stored
// (a short beam may be stored twice: once as short, once not); both ends registered (kinds 0, 1).
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct BeamRecord {
  int32_t left;      // first column
  int32_t right;     // first column after the beam
  int32_t leftRow;   // centre line one column left of the beam
  int32_t rightRow;  // centre line at the right column
  int32_t thickness;  // 1/1024 pixel
  int32_t cost;
  uint8_t isShort;
  uint8_t spare[3];
};
static_assert(sizeof(BeamRecord) == 28);

void FindBeams();
int32_t GetBeamCount();
const BeamRecord& GetBeam(int32_t i);
// Column in the high and row in the low half.
PackedPoint GetBeamLeftEnd(int32_t i);
PackedPoint GetBeamRightEnd(int32_t i);
int32_t GetBeamThickness(int32_t i);
int32_t IsShortBeam(int32_t i);
int32_t GetBeamCost(int32_t i);
void RemoveBeamEndPoints(int32_t i);
// A beam given by its ends (column in the high half), appended and registered as the finder does:
// for the later stages' tests.
int32_t AddBeam(PackedPoint left, PackedPoint right, int32_t thickness, int32_t cost);
void EraseBeam(int32_t i);
// Marks a stored beam as short, as the finder marks one: for the later stages' tests.
void MarkBeamShort(int32_t i);
void ReleaseBeams();

// The parts the tests look at on their own.
// The expected thickness of a beam in 1/1024 pixel.
int32_t BeamThickness();
// How many merge items a vertical run of the given length gives (0 to 3).
int32_t BeamItemsOfRun(int32_t top, int32_t end, bool onLine, bool topOnLine, bool bottomOnLine);
// Stores the fitted beam by its cost and span as the finder does; answers the records added.
int32_t StoreBeam(const BeamRecord& beam);
// Makes room for the given number of records (the finder's count of long candidates, doubled).
void ReserveBeams(int32_t records);
// A gap between two segments, hor columns wide, costs 100 hor white / bandMost (rounded) for the
// white of its band of at most bandMost rows: the least white, from 1, whose cost reaches need
// (4 bandMost + 5 when none up to 4 bandMost + 4 does; 1 when there is no band or nothing is
// needed).
int64_t BeamGapLeastWhite(int64_t need, int32_t hor, int64_t bandMost);

}  // namespace quenz
