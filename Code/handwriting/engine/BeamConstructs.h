// Beams and beam groups: the lines of a candidate stack by value while the beam pass works, the
// geometry stems and bar lines ask of a stack, how well the lines fit their stems, the beamed stem
// spacing, and an accepted group stored in the parse with its stems and beams.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <vector>

class TParseDispatcher;
class TStemConstructVector;
struct TBeamRecordList;

// Line flag bits the beam pass keeps on a line primitive's state word.
enum : uint32_t
{
    kLineBeamInUse = 0x1,       // taken by the stack being gathered
    kLineAcceptedBeam = 0x1000,  // the line of an accepted beam
    kLineBeamMark = 0x4000,      // the line services' mark that the beam rules read
};

// The lines of one candidate group, from smaller to larger y.
class TBeamConstructVector
{
public:
    // The capacity is the engine's line count of a stack; a stack may gather more while it is built.
    explicit TBeamConstructVector(size_t capacity) : m_capacity(capacity) {}
    size_t Capacity() const { return m_capacity; }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    TBeamConstruct& operator[](size_t i) { return *std::next(m_items.begin(), std::ptrdiff_t(i)); }
    const TBeamConstruct& operator[](size_t i) const { return *std::next(m_items.begin(), std::ptrdiff_t(i)); }
    // The line becomes the construct's only primitive (its region the construct's), and a copy is
    // appended or put before `position`.
    void AddLine(TLinePrimitive* line, const TBeamConstruct& beam);
    void InsertLine(size_t position, TLinePrimitive* line, const TBeamConstruct& beam);
    TBeamConstruct* GetMain();
    // The marked main line, else the longest (the first of equal lengths), then marked; null when empty.
    TBeamConstruct* ElectMain();
    void ReleaseLines();
    void ClearLineMarks(size_t from, size_t to);
    void EraseRange(size_t from, size_t to);
    // The lines keep their marks: an accepted stack's lines stay marked as beams.
    void Clear() { m_items.clear(); }
    const TBeamConstruct* FindOtherOnRegion(const TBitmapRegion* region, const TBeamConstruct* beam) const;
    // The mean fit of the lines that span stems; 100 when none does.
    int16_t MeanFit(TStemConstructVector& stems) const;
    // The least gap percent of the stem to any line, from 100.
    int16_t MinStemGap(const TStemConstruct& stem, bool bothSides) const;
    // Where the stem's line meets the stack's first (top: smallest y) or last line whose stem range
    // holds it, else the main line when the stem lies in the stack's range; (0x7fffffff,
    // 0x7fffffff) otherwise. `otherRegion` tells whether that line lies on another region.
    TSPoint TopIntersection(const TLinePrimitive& stemLine, bool* otherRegion) const;
    TSPoint BottomIntersection(const TLinePrimitive& stemLine, bool* otherRegion) const;
    // Moves a side of the stem range S further out when the stems leave 2 S and the margin free
    // there; once per candidate (pass flag bit 1).
    bool ExtendStemRange(TStemConstructVector& stems, uint8_t& passFlags);
    bool IsNeededForSpan(const TBeamConstruct& beam, TStemConstructVector& stems) const;
    // The stack's stem range from its x extent.
    void SetStemRange(int32_t lo, int32_t hi);
    // The stack as the stem vector's rules see it.
    TBeamRecordList Records() const;

    TSRect bounds{0, 0, 0, 0};
    int32_t margin = 0;
    int32_t stemLow = 0x7fffffff, stemHigh = 0x7fffffff;
    TStemConstruct* previousStem = nullptr;
    TStemConstruct* nextStem = nullptr;

private:
    TSPoint Intersection(const TLinePrimitive& stemLine, bool fromTop, bool* otherRegion) const;
    // A list: beams are constructs, which are copied but never assigned.
    std::list<TBeamConstruct> m_items;
    size_t m_capacity;
};

namespace BeamConstructs {

// The 15 % margin of an x length held to 90 %..150 % of S.
int32_t StemRangeMargin(int32_t xLength);
// The two stems (indices) a beam's start and end x fall between, the nearer of each bracketing
// pair (the right one on a tie); false with fewer than two stems or the start outside them.
bool FindSpannedStems(const TBeamConstruct& beam, TStemConstructVector& stems, size_t* first, size_t* second);
// How far the beam's ends miss the spanned stems, in percent of a stem interval; 0x7fff when it
// spans none.
int16_t FitPercent(const TBeamConstruct& beam, TStemConstructVector& stems);
// The least stem spacing a group may have (`minimum`) and a quarter measure, from the learned
// beamed stem separation and head width, else from S. A `headWidth` above 0 stands for the
// learned head width.
void GetBeamedStemSpacing(TParseDispatcher& d, int32_t* minimum, int32_t* quarter, int32_t headWidth = 0);
// The region of the group with most pixels that is no head's (the first when all are); with
// `beamsAndStemsOnly` the along-stem heads' regions are left out.
TBitmapRegion* CollectParts(TBeamGroupConstruct& group, std::vector<TBitmapRegion*>* regions,
                            bool beamsAndStemsOnly = false);
// The group, its stems and beams copied into the parse and committed; a group whose last stem lies
// left of its staff's start (no head within S of it) keeps its stems deleted. Null when a vector
// of the parse is full: nothing of the group is then stored.
TBeamGroupConstruct* StoreBeamGroup(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams,
                                    TStemConstructVector& stems);

}  // namespace BeamConstructs
