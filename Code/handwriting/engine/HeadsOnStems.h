// The run search for heads along one stem: at each staff position the ink run beside the stem
// becomes a head candidate when its width fits; widths that disagree are searched again with a
// raised minimum, a stem accepted at too many consecutive positions loses all of them, and a page
// that gives nothing may still give one weak head at the stem's head end.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>

class TMetricControl;
class TParseDispatcher;
class TpHeadConstructVector;
struct TStaffInfo;

// What one search measures with: the stem's reference point, how far a run may reach either side,
// the width limits and the search flags (0x20 pass into head flags, 0x40 region heads only).
struct TRunSearch
{
    TStaffInfo* staff = nullptr;
    TBitmapRegion* region = nullptr;
    TSPoint reference{0, 0};
    int32_t reachA = 0, reachB = 0;
    int32_t minWidth = 0, maxWidth = 0;
    bool runMode = true;
    uint32_t flags = 0;
    int32_t lastPosition = 0x7fff, consecutive = 0;
    // Episode bits of pen strokes already taken as heads: their ink is no run of a later head.
    uint32_t searchMask = 0;
};

namespace HeadsOnStems {

// Heads along the stem between the positions first and end - 1 (the stem's region searched around
// `reference`); true when heads were kept.
bool BuildRunHeads(TParseDispatcher& d, TMetricControl* control, TpHeadConstructVector& heads, TStaffInfo& staff,
                   TStemConstruct& stem, TBitmapRegion& region, int32_t first, int32_t end, const TSPoint& reference,
                   uint32_t flags);
bool SearchRunHeads(TParseDispatcher& d, TMetricControl* control, TpHeadConstructVector& heads, TStaffInfo& staff,
                    TStemConstruct& stem, TBitmapRegion& region, int32_t first, int32_t end,
                    const TSPoint& reference, uint32_t flags, int32_t minWidth, int32_t* smallest, int32_t* largest);
// Which side of the stem x a run [start, end) lies on: 1 side 0, 2 side 1, 4097 side 0 across the
// stem; `centre` gets where its head is taken to lie.
int32_t ClassifyRun(const TStemConstruct& stem, int32_t x, int32_t start, int32_t end, int32_t* centre);
// The map row of a staff position at x, beyond the staff half a space a step.
int32_t PositionY(const TStaffInfo& staff, int32_t x, int32_t position);
// Pen input: the y at which the stem's own pen stroke ends at its heads, where the traced line
// runs on more than three quarters of a space and at most a space and a half past it (down the
// side of a head touching the stem's own); otherwise the line's end at the heads.
int32_t OwnStrokeHeadEndY(TParseDispatcher& d, const TStemConstruct& stem);

}  // namespace HeadsOnStems
