// The holes (closures) a drawn region's ink encloses, found by flood-filling the background inside
// the region's rectangle: each hole's rectangle and pixel count, and the questions the head,
// accidental and clef constructs ask of them.
#pragma once
#include "engine/ValueTypes.h"

#include <vector>

class TBitmapRegion;

class TEpisodeRegion;

struct TClosure
{
    TClosure(TBitmapRegion* o, const TSRect& r, int32_t n) : owner(o), rectangle(r), size(n) {}
    virtual ~TClosure() = default;
    TClosure(const TClosure&) = default;
    TClosure& operator=(const TClosure&) = default;

    // The first stroke round the hole (within 160 % of the stave of its centre) whose bit misses
    // the excluded bits; null for none (Closures.cpp).
    TEpisodeRegion* FindEpisodeNear(uint32_t excluded) const;

    TBitmapRegion* owner;
    TSRect rectangle;  // right and bottom one past the hole
    int32_t size;      // pixels
};

// Temporary labels of the analysis; they never remain in the map.
inline constexpr uint16_t kClosureRingLabel = 242, kClosureOutsideLabel = 61442, kClosureCandidateLabel = 3842;

class TClosureVector : public std::vector<TClosure>, public THNPObject
{
public:
    TClosureVector() { reserve(5); }

    // With the check, a hole whose rectangle has the centre of one already present is not added.
    bool Add(const TClosure& hole, bool checkDuplicates);
    bool UniteBounds(TSRect& r) const;
    bool HasNthInside(const TSRect& r, int32_t n, int32_t minimumSize) const;
    const TSRect* NearestClosure(const TSPoint& p, int32_t minimumSize) const;
    void NearestClosureCentre(TSPoint& out, const TSPoint& p, int32_t minimumSize) const;
    bool GetSizeRange(int16_t* smallest, int16_t* largest) const;
    void PickCentre(TSPoint& out, const TSPoint& p, bool* flag) const;
    // Whether the segment a-b runs through a hole; false for ends of equal x.
    bool SegmentCrossesClosure(const TSPoint& a, const TSPoint& b, bool checkStacking) const;
};
