// Joint costs: for a pair of found objects, whether they belong together (a head on a stem, a beam
// ending on a stem, a dot after a note) and how well, or whether they exclude each other, as one
// joint word: the label at the first object in bits 0-15, at the second in 16-31, the cost above.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

using JointWord = int64_t;
constexpr JointWord kNoJoint = JointWord(1024) << 32;
constexpr JointWord kConflict = -1;
JointWord MakeJoint(int32_t cost, int32_t labelFirst, int32_t labelSecond);
inline int32_t JointCost(JointWord w) { return int32_t(w >> 32); }
inline int32_t JointFirstLabel(JointWord w) { return int16_t(uint16_t(uint64_t(w))); }
inline int32_t JointSecondLabel(JointWord w) { return int16_t(uint16_t(uint64_t(w) >> 16)); }

// n hundredths of the page interline in whole pixels, at least 1.
int32_t PageIL(int32_t n);
// The page interline in pixels.
double PageILReal();

// Stem ends are packed with the column in the high half, as the stem finder gives them.
JointWord HeadStemJoint(int32_t head, PackedPoint top, PackedPoint bottom);
JointWord HeadStemJointByStem(int32_t head, int32_t stem);
JointWord BeamStemJoint(int32_t beam, PackedPoint top, PackedPoint bottom);
JointWord BeamStemJointByStem(int32_t beam, int32_t stem);
JointWord LedgerLedgerJoint(int32_t a, int32_t b);
JointWord LedgerHeadJoint(int32_t ledger, int32_t head);
JointWord DotHeadJoint(int32_t dot, int32_t head);
JointWord DotRestJoint(int32_t dot, int32_t rest);
JointWord AccidentalHeadJoint(int32_t accidental, int32_t head);
JointWord MarkHeadJoint(int32_t mark, int32_t head);
JointWord MarkStemJoint(int32_t mark, int32_t stem);
JointWord RepeatDotPairJoint(int32_t a, int32_t b);
JointWord RepeatDotBarJoint(int32_t dot, int32_t bar);
JointWord FlagStemJoint(int32_t flag, int32_t stem);
JointWord KeySignatureClefJoint(int32_t keySignature, int32_t clef);
JointWord StemCrossesSegment(int32_t row, int32_t left, int32_t right, int32_t stem);
JointWord BarCrossesSegment(int32_t row, int32_t left, int32_t right, int32_t bar);

// Real costs become whole ones as c x 924 + 100, halves away from zero.
int32_t RoundCost(double c);
int32_t ToleranceCost(int32_t dy, int32_t ty, int32_t dx, int32_t tx);
// Points packed with the column in the high half.
double GapCost(PackedPoint p, PackedPoint q, int32_t columnWeight);
int32_t StemEndLabel(int32_t top, int32_t bottom, int32_t row, int32_t stave);
int32_t OffsetFromStem(PackedPoint point, PackedPoint top, PackedPoint bottom);
PackedPoint StemPointAtRow(int32_t row, PackedPoint top, PackedPoint bottom);
PackedPoint StemPointNearRow(int32_t row, PackedPoint top, PackedPoint bottom);
int32_t StemTouchCost(PackedPoint edge, int32_t side, PackedPoint top, PackedPoint bottom);
int32_t BeamEndCost(PackedPoint point, bool crossing, int32_t side, PackedPoint top, PackedPoint bottom);
int32_t FlagStemCost(PackedPoint corner, int32_t stem);
bool KeySignatureFitsClef(int32_t clef, int32_t clefLine, int32_t keySignature, int32_t position);

// The first black row above the white start pixel, searching up to the limit row (the limit when
// there is none); a black start pixel stops the engine.
int32_t FindPixelUp(int32_t row, int32_t column, int32_t limitRow);

}  // namespace quenz
