// The staves of a parse as the engine sees them: one record per stave with its extent between its
// neighbours, its line table (traced lines of a page, or evenly spaced lines of pen input), its
// system, and the staff positions (lines and spaces counted up from the bottom line) at an x.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

struct TStaveRecord;
class TSpotLines;

inline constexpr int kStaffShapeLines = 6;
inline constexpr int kStaffShapeSamples = 1024;
inline constexpr int kMaxParseStaves = 65;

// Traced lines of one stave: 6 lines of 1,024 top-down offsets from the stave's top row.
struct TStaffLineShapes
{
    int16_t lines[kStaffShapeLines][kStaffShapeSamples];
};

inline constexpr int32_t kPositionBelow = int32_t(0xc0000000);
inline constexpr int32_t kPositionAbove = 0x40000000;
inline constexpr int16_t kPositionBelowRange = -1002;
inline constexpr int16_t kPositionAboveRange = -1001;

struct TStaffInfo : public THNPObject
{
    int32_t lowerBoundary = 0;  // top-down row where the stave's extent ends
    int32_t upperBoundary = 0;  // top-down row where it begins
    const int16_t* lineTable = nullptr;  // line l at lineTable[l * 1,024], its first `samples` used
    const TStaveRecord* record = nullptr;
    int16_t width = 0;
    int16_t system = 0;
    int16_t index = 0;
    int16_t systemStaffCount = 0;
    int32_t minY = 0, maxY = 0;  // map rows of the bottom and top lines
    uint8_t edgeFlags = 0;       // bit 0 first stave, bit 1 last
    int16_t ownLines[kStaffShapeLines][kStaffShapeSamples] = {};
    int32_t startX = 0;
    int32_t knownClefEndX = 0;
    int32_t voteCounter = 0;
    int32_t clefSearchEndX = 0;
    uint8_t clefCode = 128;

    int16_t GetId() const { return index; }
    int32_t GetMinY() const { return minY; }
    int32_t GetMaxY() const { return maxY; }
    int32_t GetLeftX() const;
    int32_t GetRightX() const;
    int32_t GetStartX() const { return startX; }
    int32_t GetLineThickness() const;
    int16_t GetSystemStaffCount() const { return systemStaffCount; }
    uint8_t GetEdgeFlags() const { return edgeFlags; }
    uint8_t GetClefCode() const { return clefCode; }
    int32_t GetKnownClefEndX() const { return knownClefEndX; }
    int32_t* GetVoteCounter() { return &voteCounter; }

    int16_t SampleIndex(int32_t x) const;
    // Map row of a staff position at x; kPositionBelow under -1, kPositionAbove over 9.
    int32_t GetPositionY(int32_t x, int32_t position) const;
    int16_t PositionAtY(int32_t x, int32_t y) const;
    int16_t PositionAtPoint(const TSPoint& p) const { return PositionAtY(p.x, p.y); }
    int16_t PositionAtYClamped(int32_t x, int32_t y, uint32_t flags, int32_t* nominalY) const;
    bool ContainsPoint(const TSPoint& p, int32_t margin) const;
    // The rows a quarter spacing either side of a position's nominal y; false out of range.
    bool PositionBand(int32_t x, int32_t position, int32_t* low, int32_t* high) const;
    // How far below and above the staff its constructs may reach: a stave size into the
    // neighbouring staff, eight stave sizes at the page's ends.
    int32_t GetLowerLimit() const;
    int32_t GetUpperLimit() const;
    // A point farther than the reach beyond the outer spaces on a side where the spot lines saw no
    // ledger line. The reach: a stave size with 0x100 in `flags`, else 80 % with bit 0, else 70 %.
    bool IsOutsideLedgerReach(const TSpotLines& spotLines, uint32_t flags, const TSPoint& point) const;
    // x left plus a (at least the staff metric's offset, 0 for every input); x right less a.
    int32_t OffsetX(int32_t a) const;
    int32_t InsetFromRightX(int32_t a) const { return GetRightX() - a; }

private:
    int32_t Line(int line, int16_t j) const;
};
