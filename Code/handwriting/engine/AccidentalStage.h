// The accidental stage: every region of an accidental's size is tried as a double sharp, as a
// sharp, flat or natural found from its holes, or from its densest row; what is found is linked
// to the head it stands before and kept in the parse's accidental vector.
#pragma once
#include <cstdint>

class TParseDispatcher;
class TContiguousRegion;
class TContiguousDrawnRegion;
class TLinePrimitive;
struct TSRect;
struct TStageRun;

// Builder results: bit 0 a candidate was kept (or, evaluating, classified), bit 1 it took a head.
inline constexpr uint8_t kAccidentalMade = 1, kAccidentalTookHead = 2;

bool BuildAccidentals(TParseDispatcher& dispatcher, const TStageRun& run);
// `mode` bit 0 keeps the candidate, bit 1 links it for good.
uint8_t TryDoubleSharp(TParseDispatcher& dispatcher, TContiguousRegion& region, uint32_t mode);
// The same within `bounds`, the part of the region the sign is taken to be.
uint8_t TryDoubleSharp(TParseDispatcher& dispatcher, TContiguousRegion& region, const TSRect& bounds, uint32_t mode);
// A printed sign between two stave lines keeps a strip of a line it touches once the lines are
// gone: the region without the rows along its upper and lower edges that are ink across nine
// tenths of its width (each side thinner than a quarter of the stave), when every hole of the
// region lies against them; empty (kEmptyValue) when there is no such strip.
TSRect WithoutLineStrips(const TContiguousRegion& region);
uint8_t TryAccidental(TParseDispatcher& dispatcher, TContiguousRegion& region, uint32_t mode);
uint8_t TryAccidentalAtHole(TParseDispatcher& dispatcher, TContiguousRegion& region, uint32_t mode);
uint8_t TryAccidentalAtInkCentre(TParseDispatcher& dispatcher, TContiguousRegion& region, uint32_t mode);
// A printed double flat is one region: its two flats run together on the stave line's remnant, and
// the classification reads the left one. Scanned input, a region read as a flat with a second
// upright a bowl's width right of its main line.
bool ReadsAsTwoFlats(const TParseDispatcher& dispatcher, const TContiguousDrawnRegion& region,
                     const TLinePrimitive* mainLine);
// A printed natural before a sharp (the sign a double sharp is cancelled to) runs together with it
// on the stave lines' strips, and the classification reads the natural. Scanned input, a region
// read as a natural, wider than one sign, with a sharp's two uprights right of the natural: the
// sign the head takes is the sharp.
bool ReadsAsNaturalBeforeSharp(const TParseDispatcher& dispatcher, const TContiguousDrawnRegion& region,
                               const TLinePrimitive* mainLine);
// How much a region looks like two strokes crossing in its middle: the deepest bay from each side
// near the middle, 0 or 33..100 (margin and tolerance in percent of the sides).
int16_t CrossingLoopScore(const TContiguousRegion& region, int32_t marginPercent, int32_t tolerancePercent);
int16_t CrossingLoopScore(const TContiguousRegion& region, const TSRect& bounds, int32_t marginPercent,
                          int32_t tolerancePercent);
