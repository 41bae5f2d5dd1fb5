// Notes without a stem line (whole notes, breves): head-sized regions wrapped in a stem of their own
// and searched for open heads, and the window search that finds open heads as holes of the ink
// next to any stem.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>

class TParseDispatcher;
struct TStaffInfo;
class TContiguousDrawnRegion;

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
// was kept. The window's labels are all given back, but for the pixels a head claimed. With
// `bridgeStaffLines` short gaps on the rows of the stem's stave lines count as ink for the search;
// `headSizedHoles` gets the number of holes large enough for a head.
bool FindHoleHeads(TParseDispatcher& d, TStemConstruct& stem, const TSRect& window, uint32_t flags,
                   uint32_t positionMask, TSRect& extent, TContiguousDrawnRegion& region, uint16_t extra,
                   bool bridgeStaffLines = false, int32_t* headSizedHoles = nullptr);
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
