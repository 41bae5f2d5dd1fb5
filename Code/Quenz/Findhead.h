// The note-head finder: filled, hollow, whole-note and grace heads found along the stave positions
// and the ledger lines from the edges of the page's horizontal runs, scored against the learned
// note-head references, adapted to the page's head widths and kept in the head table.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "Muslref.h"
#include "StandIns.h"

namespace quenz {

// Shape codes.
constexpr int32_t kHeadFilled = 0;
constexpr int32_t kHeadHollow = 1;
constexpr int32_t kHeadWhole = 2;
constexpr int32_t kHeadBreve = 3;
constexpr int32_t kHeadGrace = 4;

struct EraseOutline;

struct HeadRecord {
  int32_t left;
  int32_t right;
  int32_t centreRow;
  int32_t stave;
  int32_t position;
  int32_t shape;
  int32_t cost;
  uint8_t accidental;  // 0 none, 1 sharp, 2 flat, 3 natural, 4 double sharp, 5 double flat,
                       // 6 natural-sharp, 7 natural-flat
  int32_t accidentalOffset;
  MocgKey accidentalKeys[2];
  uint8_t dotsAbove;
  uint8_t dotsBelow;
  uint8_t dotCount;
  int32_t articulationCount;
  MocgKey articulations[6];
  uint8_t used;
};

void FindNoteHeads();
int32_t GetHeadCount();
int32_t GetHeadLeft(int32_t i);
int32_t GetHeadRight(int32_t i);
int32_t GetHeadCentreY(int32_t i);
// The stave in the high and the centre row in the low half; the position as the second result.
int64_t GetHeadStavePosition(int32_t i, int32_t* position);
int32_t GetHeadShape(int32_t i);
// The resolution reads a stemless hollow head that has its bar to itself as a whole note.
void SetHeadShape(int32_t i, int32_t shape);
// 0 best ... 1024 and beyond, normalised by the shape's cost bounds.
int32_t GetHeadCost(int32_t i);
int32_t GetHeadAccidental(int32_t i, int32_t* offset);
MocgKey GetHeadAccidentalKey(int32_t i);
MocgKey GetHeadSecondAccidentalKey(int32_t i);
int32_t GetHeadDotCount(int32_t i);
int32_t GetHeadArticulations(int32_t i, MocgKey keys[6]);
bool IsHeadUsed(int32_t i);
void MarkHeadUsed(int32_t i);
void AttachHeadAccidental(int32_t i, MocgKey key, int32_t accidental, int32_t offset);
void AttachHeadDot(int32_t i, int32_t row);
void AttachHeadArticulation(int32_t i, MocgKey key);
void RemoveHeadEndPoints(int32_t i);
// Registers the two ends of a head again, after RemoveHeadEndPoints.
void RestoreHeadEndPoints(int32_t i);
void GetHeadEraseOutline(int32_t i, EraseOutline* outline);
// Class 50 (breve) or 51 (whole note), its box with the row in the high halves.
void AddHeadFromSymbol(int32_t symbolClass, Box box, int32_t cost);
// Appends a head found elsewhere and registers its two ends; answers its number.
int32_t AddHead(int32_t left, int32_t right, int32_t centreRow, int32_t stave, int32_t position, int32_t shape,
                int32_t cost);
void ReleaseHeads();
int32_t GetHeadOutlinePointCount();

// The small-head search (off unless switched on).
void SetSmallHeadSearch(bool on);
int32_t HeadAcceptThreshold(int32_t shape);
// Whether a learned head reference may measure a candidate on a stave of this interline (1/1024
// pixel). A reference's first two reserved values, when the second is above 0, are the interlines
// (1/1024 pixel, from and below) of the renders it was fitted on; grace references are held to them.
// A grace box is small and cut close, so what it holds is drawn to a small blob: a grace reference
// fitted on the coarse renders of small interlines, broad in its spreads, also takes stroke
// crossings of clefs and stems at beams on a finer page. So it is used only on staves within a
// factor of 1.4 of its interlines (about one band of the fitting either way); the larger heads'
// references hold their shapes at every size. Inline, so the reference maker chooses its
// references by the same rule.
inline bool HeadRefFitsInterline(const HeadReference& ref, double interline) {
  if ((ref.shape & 0xFF) != kHeadGrace || ref.reserved[1] <= 0) return true;
  constexpr double kReach = 1.4;
  return interline >= ref.reserved[0] / kReach && interline < ref.reserved[1] * kReach;
}

// Whether the candidate box [left, right) at the row has on each side, within its outer quarter, a
// vertical black run through the row at least `length` rows long: the two bars of a double bar or
// a repeat sign. A head's sides are its own outline, no taller than the head, and its stem stands on
// one side only, so no head has such strokes on both; hollow and whole candidates with them (2.5
// interlines long) are refused.
bool StrokesOnBothSides(int32_t row, int32_t left, int32_t right, int32_t length);

// Whether two candidates of one shape at one stave position, over columns [leftA, rightA) and
// [leftB, rightB), are one head found twice: they overlap by more than half the narrower one. Two
// heads of one shape at one position never overlap so: voices in unison share a head or set theirs
// side by side.
bool HeadTwins(int32_t leftA, int32_t rightA, int32_t leftB, int32_t rightB);

// The pairing of edge responses, for the tests: candidates of one shape from the left and the
// right responses over columns 0 ... n - 1, as (left, right) column pairs.
int32_t PairEdgeResponses(const int32_t* left, const int32_t* right, int32_t n, int32_t minWidth, int32_t maxWidth,
                          int32_t* pairs, int32_t room);
// The width adaptation's peak measure of a histogram of bins 0 ... 95: the weight (0 without a
// clear peak) and the typical width.
void HeadWidthPeak(const int32_t histogram[96], int32_t* weight, int32_t* typical);

}  // namespace quenz
