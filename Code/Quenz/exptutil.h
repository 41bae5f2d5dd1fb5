// What the engine's exporters share on the prepared result score: the last preparation step
// (spelling every note along its stave chain and giving every bar its start), the part table that
// turns stave chains into parts, pitches from stave positions, the ties and slurs at a note, small
// tests on dynamics and flow controls, and the page measures in millimetres.
#pragma once
#include <cstdint>

#include "Mscript.h"
#include "mscrutil.h"

namespace quenz {

// Spells the notes and sets the bar starts; the score's total length.
Rational PrepareExportTimes(MscriptScore& score);
// The preparation of a score read from a file, without the normalisation.
void PrepareReadScoreForExport(MscriptScore& score);

struct PitchStep {
  int32_t step;    // 0 C ... 6 B
  int32_t octave;  // 12 x octave + semitone is the MIDI note
};
PitchStep GetPitchStep(int32_t p, int32_t clefCode);
int32_t GetPitchOctave(int32_t p, int32_t clefCode);
struct NotePitch {
  int32_t step, octave, alter;
};
NotePitch GetNotePitch(const MscriptChord& chord, int32_t note);

// The part table, one slot per stave chain of the first system.
struct PartRange {
  int32_t first, end;
};
void BuildPartSlots(const MscriptScore& score);
int32_t CountExportParts(const MscriptScore& score);
int32_t GetPartSlot(int32_t part, bool* twoSlots);
PartRange GetSlotPartRange(int32_t slot);
int32_t GetPartSlotCount();

bool SlurEndsValid(const MscriptScore& score, int32_t page, int32_t system, int32_t slur);
// The tie slurs ending and starting at the note (-1 none).
void FindTiesAtNote(const MscriptScore& score, int32_t* ending, int32_t* starting, ScorePos note);
constexpr int32_t kMaxSlursAtNote = 10;
int32_t ListSlursStartingAt(const MscriptScore& score, int32_t* out, ScorePos note);
int32_t ListSlursEndingAt(const MscriptScore& score, int32_t* out, ScorePos note);

bool IsHairpin(const MscriptDynamic& d);
bool HasBothEnds(const MscriptDynamic& d);
bool IsEnding(const MscriptFlowControl& f);
bool HasStartAndEndBar(const MscriptFlowControl& f);
bool TupletHasMixedStems(MscriptBar& bar);

struct UnitScale {
  double mmPerUnit;
  int32_t resolution;
};
UnitScale MmPerUnit(const MscriptScore& score, int32_t page);
struct PageMeasures {
  double staveSize, secondStaveSize;
  double pageWidth, pageHeight;
  double leftMargin, rightMargin, topMargin, bottomMargin;
  double topSystemDistance;
};
void MeasurePageLayout(PageMeasures& out, const MscriptScore& score);

}  // namespace quenz
