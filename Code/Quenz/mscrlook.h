// The musical questions the engine's exporters ask of the result score: the clef and key a stave
// chain carries into a system, invented empty bars and multi-bar rests, note and tuplet types,
// beam lines, slur ends across system breaks and their curves, whether two notes can be tied; and
// the few edits built on them (start clefs and keys, splitting two-note chords).
#pragma once
#include <cstdint>

#include "Mscript.h"
#include "mscrutil.h"

namespace quenz {

// Clefs: 0 treble, 1 treble 8va, 2 treble 8vb, 3 bass, 4 bass 8va, 5 bass 8vb, 6-10 C clefs on
// positions 0, -2, 2, 4, -4.
int32_t GetClefCode(const MscriptClef& clef);
MscriptClef MakeClefFromCode(int32_t code);
int32_t ClefCentreRow(uint8_t shape, int32_t pitchposn);
int32_t FindFirstClefItem(const MscriptBar& bar);
int32_t FindFirstKeyItem(const MscriptBar& bar);
bool LinkedStaveLastClefIs(const MscriptScore& score, ScorePos system, int32_t k, int32_t code);
bool LinkedStaveLastKeyIs(const MscriptScore& score, ScorePos system, int32_t k, int32_t key);
bool SetStaveStartClef(MscriptStave& stave, uint8_t shape, int32_t pitchposn);
bool SetStaveStartKey(MscriptStave& stave, int32_t key);
bool ApplyClefOrKeyToStaves(MscriptScore& score, bool wholeSystems, bool onward, ScorePos item);

// Bars.
bool IsBarEmptyInSystem(const MscriptSystem& system, int32_t bar);
bool IsBarLineInvented(const MscriptBar& bar);
bool IsInventedEmptyBar(const MscriptSystem& system, int32_t bar);
int32_t GetBarMultiRestCount(const MscriptSystem& system, int32_t bar);
Rational GetBarLengthAt(MscriptScore& score, ScorePos bar);
bool IsBarOfZeroLength(MscriptScore& score, ScorePos bar);

// Chords.
int32_t GetChordNoteType(const MscriptChord& chord);
int32_t GetTupletNormalType(const MscriptBar& bar, int32_t tupletId);
int32_t ListBeamGroup(const MscriptBar& bar, int32_t beamId, int32_t* out, int32_t capacity);
// forcedSide: +1 above, -1 below, 0 chosen from the members.
int32_t GetBeamGroupLine(const MscriptBar& bar, int32_t beamId, int32_t forcedSide);
bool SplitTwoNoteChord(MscriptScore& score, ScorePos item);
void SplitTwoNoteChordsOfStave(MscriptScore& score, int32_t page, int32_t system, int32_t stave);
int32_t GetChordTopPosition(const MscriptChord& chord);

// Slurs and ties. Rows first, then columns.
struct SlurPoint {
  int32_t row, column;
};
MscriptSlur* GetSlurContinuation(MscriptScore& score, int32_t page, int32_t system, int32_t slur);
ScorePos ResolveSlurLeftEnd(const MscriptScore& score, int32_t page, int32_t system, const MscriptSlur& slur);
ScorePos ResolveSlurRightEnd(const MscriptScore& score, int32_t page, int32_t system, const MscriptSlur& slur);
void SlurControlPoints(SlurPoint out[4], SlurPoint left, SlurPoint right, int32_t radius);
bool IsTiePossible(MscriptScore& score, ScorePos chord1, ScorePos chord2);
bool IsNoteTiePossible(MscriptScore& score, ScorePos note1, ScorePos note2);

}  // namespace quenz
