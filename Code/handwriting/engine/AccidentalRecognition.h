// Finding accidentals among the regions: which regions are searched and which tests a region's
// height sends it to, and the circle probed round a candidate's centre, whose crossings with the
// region's strokes (one per 45-degree sector) the classification reads.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TParseDispatcher;
class TContiguousDrawnRegion;

struct TAccidentalSpoke
{
    int32_t x = 0, y = 0;  // where the circle enters the stroke
    int32_t run = 0;       // steps along the circle on the stroke
    bool present = false;
};

// Entries 0 to 7 are the sectors counted from +x towards increasing angle (upwards on the map);
// entry 8 takes a crossing that finds its sector and every later one taken.
struct TAccidentalSpokes
{
    static constexpr int kSectors = 8;
    TAccidentalSpoke spokes[kSectors + 1];

    void Clear() { *this = TAccidentalSpokes{}; }
    bool Has(int i) const { return spokes[i].present; }
    // The radius from the region's largest hole, its width and the stroke through the centre.
    static int32_t ProbeRadius(TParseDispatcher& dispatcher, const TContiguousDrawnRegion& region, const TSPoint& centre);
    // Crossings of the circle of radius r with the region's ink: their number when more than two,
    // else 0, or 2 with spokes 5 and 6 set when 1, 2, 5 and 6 stayed empty and two strokes lie left
    // of the main line. A circle that would leave the bitmap has no crossings. `square` gets the
    // probe square of half-size r.
    int16_t ProbeCircle(TParseDispatcher& dispatcher, const TContiguousDrawnRegion& region, const TSPoint& centre,
                        int32_t r, int32_t leftStrokes, TSRect& square);
    // A scanned page's printed sharp: the circle runs along its two thick bars, right and left of
    // the centre, and meets nothing else.
    bool BarsAlongCircle(const TParseDispatcher& dispatcher, int32_t r) const;
    // 100 when no spoke is as thin as a stroke (150 % of the stroke thickness); else what the
    // thick ones add, at most 90. Thick spokes are cleared.
    int16_t SpokeRunScore(double strokeThickness);
};

// The region sizes the stage searches: width [40 % S, 5 S), height [60 % S, 6 S).
bool IsAccidentalSearchSize(int32_t width, int32_t height);
// What a region's height sends it to: the double-sharp test below one height (unless the
// region's hole bits 3 or 5 rule it out), the sharp, flat and natural tests from another; on ink
// the two overlap.
struct TAccidentalRoute
{
    bool doubleSharp = false, accidental = false;
};
TAccidentalRoute AccidentalRouteForHeight(int32_t height, uint32_t regionFlags);

// The classification's decision among the sharp (A), flat (B) and natural (C) scores: a sharp
// wins a tie with a natural, and so does a flat; `confidence` gets 60 % of the winning score.
uint8_t DecideAccidentalType(int32_t sharp, int32_t flat, int32_t natural, int16_t& confidence);
// A candidate from its densest row: its shape rating, how far inside the head's reach and how
// level with the head it stands, a third each, at 85 %; a sharp, flat or natural narrower than its
// type's aspect limit (natural 25, sharp 35, flat 30) loses up to all of it by 8.
int16_t InkCentreConfidence(uint8_t type, int16_t shapeRating, int32_t limit, int32_t distance, int32_t vertical,
                            int16_t aspectPercent);
// A region too wide (over 160 % of S) or too high (over 435 % of S) for the densest-row search;
// only its holes can make it an accidental.
bool FitsDensestRowSearch(int32_t width, int32_t height);
// The densest row (its ink and the extent of its ink counted) and the middle of its ink, as an
// offset from the region's top left; half the height when no row stands out by 120 % of the mean
// or the region is about as wide as high. `aspectRule` off leaves the width out.
TSPoint DensestRowCentre(const TContiguousDrawnRegion& region, bool aspectRule, bool* found = nullptr);
// A fresh candidate's shape rating of its classification confidence: its largest hole against
// the type's expected hole (`hasHole` the region's hole flag, `holeUnreliable` its bit 4) and its
// stem height t against the type's M beyond 37 % of M. Ink whose region is marked doubtful
// (`inkDoubtful`) keeps a quarter.
int16_t AccidentalShapeRating(bool hasHole, bool holeUnreliable, int32_t hole, int32_t expectedHole, int32_t t,
                              int32_t expectedHeight, int16_t confidence, bool inkDoubtful);
// How the region ends below its centre: the length of the single thin stroke at its bottom (walked
// up from the last row in steps of 6 % of S until a run wider than two ink gaps or a second run),
// and what that length says for a sharp (a short tail), a flat (a long one) and a natural (a tail
// like its upper single-run length `upperRun`, both about a fifth to a third of the height).
struct TAccidentalTails
{
    int32_t tail = 0;
    int16_t sharp = 0, flat = 0, natural = 0;
};
TAccidentalTails LowerTailScores(const TContiguousDrawnRegion& region, const TSPoint& centre, int32_t inkGap,
                                 int32_t upperRun);
TAccidentalTails TailScoresOf(int32_t tail, int32_t height, int32_t upperRun);
