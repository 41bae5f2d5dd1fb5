// Bars and chords of the result score: the bar lines of each system grouped, matched across its
// staves and typed into bar columns, and each bar of each stave filled with its chords (heads,
// stems, beams, flags, rests, dots, articulations, tuplets) and its clefs, keys and times.
#pragma once
#include <cstdint>

#include "Mocgkey.h"
#include "Mscript.h"

namespace quenz {

constexpr int32_t kMaxGroupLines = 4;
constexpr int32_t kMaxSystemStaves = 65;
constexpr int32_t kMaxBarHeads = 1000;
constexpr int32_t kMaxBarStems = 200;
constexpr int32_t kMaxBarBeams = 500;
constexpr int32_t kMaxBarChords = 100;

// One to four bar lines close together on one stave.
struct BarlineGroup {
  int32_t count;
  int32_t column[kMaxGroupLines];  // where each line crosses the stave's centre row
  int32_t width[kMaxGroupLines];   // 1/1024 pixel
  uint8_t thick[kMaxGroupLines];
};

// A bar line as one stave sees it: its crossing column (-1 when it does not cross the stave).
struct BarlineCrossing {
  int32_t column;
  int32_t width;
  uint8_t thick;
};

// A chord of the bar being assembled, with what the assembly keeps beside the result record.
struct BarChord {
  MscriptChord chord;
  int32_t column;                   // the stem's middle column, or the virtual stem's
  int32_t noteRows[kMaxChordNotes];  // each note's head centre row
  int32_t dotSum;
};

void BuildBarsAndChords();
void ReleaseBarsAndChords();

// The bar half, each step on its own.
int32_t CollectBarlineGroups(const BarlineCrossing* lines, int32_t count, int32_t staveLeft, BarlineGroup* out);
int32_t ClassifyBarlineGroup(const BarlineGroup& group, bool dotsLeft, bool dotsRight);
// counts[t] of the staves saying type t (0-5).
int32_t VoteBarlineType(const int32_t counts[6]);
// The reference stave among the group counts of a system's staves.
int32_t ChooseReferenceStave(const int32_t* groupCounts, int32_t staves);
bool NeedsClosingBar(int32_t columns, int32_t lastLineRelative, int32_t meanStaveWidth);

// The chord half.
void AttachAccidentalsToHeads();
void AttachArticulationsToHeads();
void AttachDotsToHeadsAndRests();
void ResetBarCounters();
void AssembleBarChords(int32_t system, int32_t k, int32_t firstColumn, int32_t endColumn);
// Finishing of a bar's chords (articulation flags, dots, shapes, stems, shared heads, beam ends);
// answers the new count.
int32_t FinishBarChords(BarChord* chords, int32_t count);
// 0 when the number and the summed duration make no tuplet.
Rational TupletRatio(int32_t number, Rational summedDuration);
// Applies the ratio to the chords (at least two) and answers whether it did.
bool ApplyTuplet(BarChord** chords, int32_t count, Rational ratio, int32_t tupletId);
bool ChordsFitTuplet(const BarChord& left, const BarChord& right);
bool ChordStemUp(const BarChord& chord);

}  // namespace quenz
