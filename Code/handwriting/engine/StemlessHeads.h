// Notes without a stem line (whole notes, breves): head-sized regions wrapped in a stem of their own
// and searched for open heads, and the window search that finds open heads as holes of the ink
// next to any stem.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TParseDispatcher;
struct TStaffInfo;
class TContiguousDrawnRegion;
class TEpisodeRegion;
class TBitmapRegion;

namespace StemlessHeads {

// Search flags of the window search (F).
enum : uint32_t
{
    kSearchHeadSize = 0x100,       // the search of heads of a region's size: wider limits, re-spotting
    kSearchMarkRegion = 0x400000,  // a found head marks its region (flag bit 25)
    kSearchPenType = 0xc00000,
    kSearchNoClosures = 0x1000000,  // holes are counted, never recorded
};
// Region flags the hole search sets.
enum : uint32_t
{
    kHolesAnalysed = 0x4,
    kHolesPresent = 0x8,
    kHolesSeveral = 0x10,
    kHolesLargestGrew = 0x20,
    kHolesCountedOnly = 0x100,
    kHoleHeadMarked = 0x2000000,
};

// The smallest hole that may be an open head, from what the parse learned of open-head holes
// (stemmed or not); stored nowhere, every search asks afresh.
int32_t MinimumClosureSize(TParseDispatcher& d, bool stemmed);

// The holes of the region's ink (and of label `extra`) inside the window (half-open, clamped to
// the map) tried as open heads of the stem; `extent` grows to each hole tried. True when a head
// was kept. The window's labels are all given back, but for the pixels a head claimed.
bool FindHoleHeads(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                   uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra);
// The loop test of a pen stroke: whether it goes round paper near its middle (13 or more of the
// closure survey's 16 rays meet it) and whether it closes round it (14 or more); the hole as the
// box of the rays' hits in map coordinates, and the survey's longest chord, from the stroke's corner.
enum : uint32_t
{
    kLoopAroundPaper = 0x1,
    kLoopClosed = 0x2,
};
inline constexpr int32_t kClosedLoopScore = 12;
uint32_t AnalyseLoop(TEpisodeRegion& stroke, int32_t tolerance, TSRect& hole, TSPoint& a, TSPoint& b);
// Pen input: the pen strokes of the region inside the window that close into a loop, tried as open
// heads of the stem. True when a head was kept.
bool FindStrokeHeads(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags, TSRect& extent,
                     TContiguousDrawnRegion& region);
// FindHoleHeads without clearing the region's hole flags first.
bool FindHoleHeadsDirect(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                         uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra);
// One ring probe's answer: its centre, how many rays met the region and the widest opening
// between neighbouring hits.
struct TRingEntry
{
    int32_t x = 0, y = 0, hits = 0, opening = 0;
};
static_assert(sizeof(TRingEntry) == 16);
// A retried ray turns on by half the first sweep's step (2 pi / 27): forwards for the positions
// below 11, backwards from there.
inline constexpr double kRingStartAngles[2] = {0.1164, -0.1164};
inline constexpr size_t kRingListCapacity = 64, kRingListReserve = 30;
// Rays from the centre out to the radius all round, `step` apart: the number that met the region,
// 0 when the ring stays open (a ray and its retry at `startAngle` further both miss) or the step
// is below 0.103, -2 when the centre is no paper inside paper (fewer than 3 diagonal neighbours of
// paper). A ring whose hits leave an opening of half a stave or more is probed again with half the step.
int32_t ProbeRing(const TBitmapRegion& region, const TSPoint& centre, TRingEntry& entry, double startAngle, double radius,
                  double step);
// The ring probes along a stem between two rows, one at each staff position's band from the
// spot lines, centred in the paper that follows the first ink along the row; the rings that close.
int32_t CollectHoleCandidates(TParseDispatcher& d, const TStemConstruct& stem, int32_t lowY, int32_t highY,
                              const TContiguousDrawnRegion& region, std::vector<TRingEntry>& list, size_t capacity);
// Pen input: when a ring closes along the stem, the hole search once more without recording
// closures, every position allowed, pen-type neighbours vetoing.
bool FindHeadsWithMaskedLines(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                              TSRect& extent, TContiguousDrawnRegion& region);
// The head search of a window beside a stem; false without a search when pen input asked for the
// ink metrics only and no pen stroke made a head.
bool FindHeadsInWindow(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                       uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra);
// A scanned head cut by a staff line at its bottom (top) edge: the row just inside the line is
// given the region's label for a second search, then restored. True when a second search kept a head.
bool BridgeStaffLineGap(TParseDispatcher& d, TStaffInfo& staff, TStemConstruct& stem, TContiguousDrawnRegion& region,
                        int16_t bottomPosition, int16_t topPosition);
// The stage: false only when the caller asked to stop.
bool BuildStemlessHeads(TParseDispatcher& d, uint32_t code);

}  // namespace StemlessHeads
