// The arc stage: note stems claim the curved regions that start or end at their heads; a long
// flat region of two straight strokes opening like a wedge becomes a hairpin, a region joining two
// stems of one staff a slur or tie, which looks for a tuplet digit beyond it.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TParseDispatcher;
class TContiguousRegion;
class TStemConstruct;
class TLinePrimitive;
class THairpinConstruct;
struct TStageRun;

bool BuildArcsAndHairpins(TParseDispatcher& dispatcher, const TStageRun& run);

// Which test a region of the stage goes to by its size: none (too narrow or too tall), the
// hairpin test first, or the arc test alone.
enum class TArcRoute { None, Hairpin, Arc };
TArcRoute ArcRouteFor(int32_t width, int32_t height);

// The two straight strokes of a hairpin, each by its start and end: from the region's own flat
// lines, a partner stroke S above or below the only one, or the region's own ink beside it; false
// when they do not make a wedge.
struct THairpinLines
{
    TSPoint lines[2][2]{};
    TContiguousRegion* other = nullptr;
    uint8_t opening = 0;
    int16_t confidence = 0;
    int16_t staffId = -1;
};
bool TryHairpin(TParseDispatcher& dispatcher, TContiguousRegion& region, THairpinLines& out);
// The wedge rule on two line lengths, their slopes and spans: both long enough (or long together),
// neither under half the other, opposite slopes, overlapping by 60 % of the shorter and at most 4 S
// apart.
bool IsHairpinPair(const TSRect& a, double slopeA, int32_t lengthA, const TSRect& b, double slopeB, int32_t lengthB);

// An arc's rating against a beam group from the group's base (75 with one beam, 80 with more, 5
// more over several regions), the tall-region allowance (20 for a beam region of 3 S or more, else
// 0), whether a beam's line is the arc's own, and the nearest beam's distance at the arc's middle
// (kEmptyValue when no beam lies along it): the own line -2000 / (base - allowance); a beam within
// S from -100 % at no distance towards 0 at S; else 0.
int16_t ArcBeamRating(int32_t base, int32_t allowance, bool ownLine, int32_t distance, int32_t s);
