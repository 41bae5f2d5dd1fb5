// What the engine's output chain shares on the result score: positions and the walks through
// systems and along stave chains, a deep copy, appending a result file's pages, and the edits of a
// bar's items (adding, removing and re-sorting them, repairing beam groups, renumbering ids).
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// A place in the score, as deep as the caller needs: a system position uses page and system, a
// stave position adds the stave, and so on down to a note. Page -1 means no such place.
struct ScorePos {
  int32_t page = -1, system = 0, stave = 0, bar = 0, item = 0, note = 0;
};
constexpr ScorePos kNoPos{};

// Systems in score order: the pages in order, the systems of a page top to bottom. The first
// system is the first of the first page that has one (page -1 in a score without systems).
ScorePos FirstSystemPosition(const MscriptScore& score);
// That system's record, null without one.
const MscriptSystem* FirstSystemRecord(const MscriptScore& score);
ScorePos NextSystemPosition(const MscriptScore& score, ScorePos pos);
ScorePos PreviousSystemPosition(const MscriptScore& score, ScorePos pos);
bool IsLastSystem(const MscriptScore& score, int32_t page, int32_t system);
MscriptSystem& SystemAt(MscriptScore& score, ScorePos pos);
MscriptStave& StaveAt(MscriptScore& score, ScorePos pos);
MscriptBar& BarAt(MscriptScore& score, ScorePos pos);
// The stave that carries chain k in the system: the chain table's entry, or stave k itself in a
// system the chain numbering has not reached.
int32_t ChainStaveOf(const MscriptSystem& system, int32_t k);

// Calls fn(position, stave) for the stave that carries chain k in every system, in score order;
// the position names the stave. Systems with fewer staves are passed over.
template <class Fn>
void ForEachChainStave(MscriptScore& score, int32_t k, Fn&& fn) {
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    if (k >= s.staveCount) continue;
    at.stave = ChainStaveOf(s, k);
    fn(at, s.staves[at.stave]);
    at.stave = 0;
  }
}

// The stave of the previous system linked to stave k: its position (page -1 when there is no
// previous system) with the stave index in `stave`.
ScorePos FindLinkedStaveInPreviousSystem(const MscriptScore& score, ScorePos system, int32_t k);
// The next system and the stave stave k links to there (page -1 after the last system).
ScorePos FollowStaveToNextSystem(const MscriptScore& score, ScorePos system, int32_t k);
// The next (previous) bar of the stave chain; page -1 at its end.
ScorePos NextBarOnChain(const MscriptScore& score, ScorePos bar);
ScorePos PreviousBarOnChain(const MscriptScore& score, ScorePos bar);
void CheckItemPosition(const MscriptScore& score, ScorePos pos);
MscriptBarItem& GetItemAtPosition(MscriptScore& score, ScorePos pos);
bool ChainTableIsOrdered(const MscriptScore& score);

// Copying and loading. A copy shares the staves' flow controls and floating symbols with its
// source (the score's free leaves them to the heap's reset); everything else is new.
bool MscriptCopyScore(MscriptScore& to, const MscriptScore& from);
bool MscriptCopyPage(MscriptPage& to, const MscriptPage& from);
bool MscriptCopySystem(MscriptSystem& to, const MscriptSystem& from);
bool MscriptCopyStave(MscriptStave& to, const MscriptStave& from);
bool MscriptCopyBar(MscriptBar& to, const MscriptBar& from);
bool MscriptCopyLyricLine(MscriptLyricLine& to, const MscriptLyricLine& from);
// Appends the pages of the result file at path; null, the reader's key (the score unchanged) or
// "Xmsrdmem".
const char* MscriptAppendFile(MscriptScore& score, const char* path, uint8_t* preedit);

// Editing a bar. The adders answer false when the heap cannot grow the bar.
bool AppendBarItem(MscriptBar& bar);
bool AddBarItemSorted(MscriptBar& bar, const MscriptBarItem& item);
bool AddClefItem(MscriptBar& bar, uint8_t shape, const PackedPoint box[2], PackedPoint centre, Rational timeslice,
                 int32_t pitchposn);
bool AddKeySignatureItem(MscriptBar& bar, int32_t key, const PackedPoint box[2], PackedPoint centre,
                         Rational timeslice);
int32_t ResortBarItem(MscriptBar& bar, int32_t index);
// Removes an item, repairs the beam group it left and renumbers beam and tuplet ids; the number of
// tuplets.
int32_t RemoveBarItem(MscriptBar& bar, int32_t index);
bool IsBeamedChordItem(const MscriptBarItem& item);
void RebuildBeamGroup(MscriptBar& bar, int32_t beamId);
int32_t RenumberTupletIds(MscriptBar& bar);
int32_t FindFreeBeamId(const MscriptBar& bar);
int32_t FindFreeTupletId(const MscriptBar& bar);
bool InsertUnbeamedChord(MscriptBar& bar, const MscriptChord& chord);
bool AppendLyricElement(MscriptLyricLine& line);
int32_t ResortLyricElement(MscriptLyricLine& line, int32_t index);

// An item's time in its bar: a chord's start, any other item's time-slice.
Rational GetBarItemTime(const MscriptBarItem& item);
// Times: true when both are set and equal.
bool SameTime(Rational a, Rational b);

}  // namespace quenz
