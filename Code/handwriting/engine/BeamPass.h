// The beam pass, first construct stage of every pass: each long horizontal line is tried as the
// main line of a stack of near-parallel lines within 3 S, the vertical lines around the stack as
// beamed stems with heads, and a stack with at least two stems that fit it becomes a beam group,
// stored, learned from, or both as the stage code says.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;
class TBeamConstructVector;
class TStemConstructVector;
struct TStageRun;

namespace BeamPass {

// Stem flag bits of a beamed stem.
enum : uint32_t
{
    kFirstOfGroup = 0x2,
    kWellInside = 0x4,
    kLongStem = 0x8,
    kHeadsFound = 0x10,
    kHeadsFoundWide = 0x20,
    kBeamOnOtherRegion = 0x200,
    kJoinedPastStack = 0x100000,
};

// The gap a beamed stem may leave short of its beam: the stack's stem window, widened to 210 % of
// the gaps learned so far.
int32_t BeamStemGap(TParseDispatcher& d);
// What the statistics take from an accepted group (the stem spacing, the gaps of stems that met
// their beam on another region); true when they have enough groups.
bool LearnFromGroup(TParseDispatcher& d, TStemConstructVector& stems);

// With mode bit 0 the pass as it stands; otherwise under the stage code `mode`, put back after a
// pass that ran through. False when the caller asked to stop.
bool RunBeamPass(TParseDispatcher& d, int32_t progressFrom, int32_t progressTo, uint32_t mode);
bool BuildBeamGroups(TParseDispatcher& d, int32_t progressFrom, int32_t progressTo);
// The stage table's entry.
bool RunBeamStage(TParseDispatcher& d, const TStageRun& run);
// The next line parallel to `main` beyond `offset` (-1 on the first call towards smaller y, +1
// towards larger y), nearer than the parallel-line limit; the offset moves to it. Null when none.
TLinePrimitive* FindParallelBeamLine(TParseDispatcher& d, const TLinePrimitive& main, int32_t& offset);
// The same in two steps, for a stack that asks for line after line: the beam-wide lines with
// their parallel offsets from `main` in list order, and the next of them beyond `offset` among
// those still beam-wide (a line taken into the stack since is not).
struct TParallelLine
{
    TLinePrimitive* line;
    int32_t offset;
};
std::vector<TParallelLine> ParallelLines(TParseDispatcher& d, const TLinePrimitive& main);
TLinePrimitive* NextParallelLine(TParseDispatcher& d, const std::vector<TParallelLine>& lines, int32_t& offset);
// The line fitted as a stem of the stack: direction, beam gap, length, staff, flags. Null when the
// line cannot be one.
TStemConstruct* BuildBeamedStem(TParseDispatcher& d, TBeamConstructVector& beams, const TBeamConstruct& main,
                                 TLinePrimitive& line, TStemConstruct& stem, TStemConstruct* previous,
                                 TStemConstruct* next);
// The stem with its heads appended to `stems`; false when it has none.
bool TryBeamedStem(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams,
                   TStemConstructVector& stems, const TBeamConstruct& main, TLinePrimitive& line,
                   TStemConstruct* previous, TStemConstruct* next);
// The rating of a beamed stem, 0..100, from its angle, bend, beam gap, length and how its heads
// reach along it.
int16_t RateBeamedStem(const TStemConstruct& stem);
// Whether the stem on the fitted line replaces the one on the raw line.
bool IsBetterFitted(const TStemConstruct& fitted, const TStemConstruct& raw);
// The lines cut back against the stems; the number left (0: the candidate fails).
int16_t TrimAgainstStems(TParseDispatcher& d, TBeamConstructVector& beams, TStemConstructVector& stems,
                         uint32_t direction);
// Whether the stack's longest line runs from the first stem to the last, missing neither by more
// than a quarter stave: a printed group's outer beam joins all its stems.
bool LongestBeamReachesOuterStems(const TBeamConstructVector& beams, TStemConstructVector& stems);
// Two neighbouring lines of the stack that come together at one end and open out to the other, a
// hairpin's strokes: a stave size apart or more at the open end and at least twice as far as at
// the point.
bool HasWedgePair(const TBeamConstructVector& beams);
// The group's staff by the stems' votes; every stem takes it and every line is marked accepted.
void AssignStaff(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams,
                 TStemConstructVector& stems);

}  // namespace BeamPass
