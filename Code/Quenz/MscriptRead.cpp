/*
 * Reads the result score for code that must not walk its arrays unguarded, and puts parts of it in
 * order. Range tests work from page down to stave: count getters turn a failed test into 0, while
 * record getters run it through QZ_CHECK. Records come back as pointers into the score, as copies,
 * or as lists gathered by tag from a bar's mixed items. Further functions turn object keys into
 * image boxes and costs by asking the head finder, the stave finder and the result sources. The
 * chord and bar functions derive durations and columns from the stored fields, and the sorting and
 * renumbering ones change the score in place.
 */
#include "Quenz/MscriptRead.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findstav.h"
#include "Quenz/ResultSources.h"

namespace quenz {
namespace {

// The range tests build on each other: the outer index is proved before it is used to reach the
// inner count, so the order of the && terms matters.
bool PageInRange(int32_t p) { return ResultScore.pages && p >= 0 && p < ResultScore.pageCount; }
bool SystemInRange(int32_t p, int32_t s) { return PageInRange(p) && s >= 0 && s < ResultScore.pages[p].systemCount; }
bool StaveInRange(int32_t p, int32_t s, int32_t k) {
  return SystemInRange(p, s) && k >= 0 && k < ResultScore.pages[p].systems[s].staveCount;
}

// The reference points straight into the score's heap array. Adding a record may resize that array
// and move it, so a reference must not be kept across an adder call.
MscriptSystem& CheckedSystem(int32_t p, int32_t s) {
  QZ_CHECK(SystemInRange(p, s));
  return ResultScore.pages[p].systems[s];
}
MscriptStave& CheckedStave(int32_t p, int32_t s, int32_t k) {
  QZ_CHECK(StaveInRange(p, s, k));
  return ResultScore.pages[p].systems[s].staves[k];
}
MscriptBar& CheckedBar(int32_t p, int32_t s, int32_t k, int32_t b) {
  MscriptStave& stave = CheckedStave(p, s, k);
  QZ_CHECK(b >= 0 && b < stave.barCount);
  return stave.bars[b];
}

// Copies one record by plain assignment, so pointers inside it still lead to the score's own
// arrays. A null output or an index outside 0..count-1 fails the check before anything is read.
template <class T>
void CopyChecked(T* out, const T* array, int32_t count, int32_t i) {
  QZ_CHECK(out != nullptr && i >= 0 && i < count);
  *out = array[i];
}

// Copies the payloads of every item with the tag, in item order, into the accessor's buffer.
template <class T>
const T* CollectItems(std::vector<T>& buffer, const MscriptBar& bar, uint8_t tag, T MscriptBarItem::*payload,
                      int32_t* count) {
  // The buffer is reused, so a new call replaces the previous list.
  buffer.clear();
  // The tag decides which union member is valid, so the payload may be read only after the tag has
  // matched.
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == tag) buffer.push_back(bar.items[i].*payload);
  if (count) *count = int32_t(buffer.size());
  // With no matching item the pointer may be null or stale, so callers must go by the count.
  return buffer.data();
}

// A bar used here must be closed: its last item has to be the bar line. SortBarItems keeps to this
// by ordering bar lines behind the other items.
const MscriptBarItem& LastItemBarline(const MscriptBar* bar) {
  QZ_CHECK(bar != nullptr && bar->itemCount > 0 && bar->items[bar->itemCount - 1].tag == TagBarline);
  return bar->items[bar->itemCount - 1];
}

// Marks "no box" by setting both corners to the lowest integer in row and column, which callers
// can tell from a real place on the page.
Box EmptyBox() { return Box{PackPoint(INT32_MIN, INT32_MIN), PackPoint(INT32_MIN, INT32_MIN)}; }

// An object key holds the object's number in its high 32 bits and its kind in the low 32. The cast
// through uint32_t keeps the bit pattern, so a high half of all ones comes back as -1.
int32_t KeyNumber(MocgKey key) { return int32_t(uint32_t(key >> 32)); }
int32_t KeyKind(MocgKey key) { return int32_t(uint32_t(key)); }

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// The first key names a live accidental of the fixed-size list.
bool IsLiveAccidentalKey(MocgKey key) {
  // The kind and the number are tested before the source is asked, so it sees only numbers inside
  // its list.
  const ResultScoreSources& src = GetResultScoreSources();
  int32_t kind = KeyKind(key), number = KeyNumber(key);
  if (!InRange(kind, 90, 96) || number < 0 || number >= src.GetFixedSizeSymbolCount()) return false;
  return src.IsLiveAccidentalSymbol(number);
}

}  // namespace

MscriptScore* GetMscriptScore() { return &ResultScore; }
int32_t GetMscriptPageCount() { return ResultScore.pageCount; }
MscriptPage* GetMscriptPage(int32_t p) {
  QZ_CHECK(PageInRange(p));
  return &ResultScore.pages[p];
}
// An index outside the score gives 0 instead of a failed check, so a loop over the count simply
// does not run. The other count getters with indices do the same.
int32_t GetMscriptSystemCount(int32_t p) { return PageInRange(p) ? ResultScore.pages[p].systemCount : 0; }
MscriptSystem* GetMscriptSystem(int32_t p, int32_t s) { return &CheckedSystem(p, s); }
int32_t GetMscriptSlurCount(int32_t p, int32_t s) {
  return SystemInRange(p, s) ? ResultScore.pages[p].systems[s].slurCount : 0;
}
void GetMscriptSlur(MscriptSlur* out, int32_t p, int32_t s, int32_t i) {
  const MscriptSystem& system = CheckedSystem(p, s);
  CopyChecked(out, system.slurs, system.slurCount, i);
}
int32_t GetMscriptStaveCount(int32_t p, int32_t s) {
  return SystemInRange(p, s) ? ResultScore.pages[p].systems[s].staveCount : 0;
}
MscriptStave* GetMscriptStave(int32_t p, int32_t s, int32_t k) { return &CheckedStave(p, s, k); }
int32_t GetMscriptBarCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].barCount : 0;
}
MscriptBar* GetMscriptBar(int32_t p, int32_t s, int32_t k, int32_t b) { return &CheckedBar(p, s, k, b); }

// The list lies in a static buffer owned by this function. It stays valid until the next call of
// the same function, even one for another bar, and changes to the score do not reach it. The clef
// and key signature getters below work alike, each with its own buffer.
const MscriptChord* GetMscriptBarChords(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count) {
  static std::vector<MscriptChord> buffer;
  return CollectItems(buffer, CheckedBar(p, s, k, b), TagChord, &MscriptBarItem::chord, count);
}
const MscriptClef* GetMscriptBarClefs(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count) {
  static std::vector<MscriptClef> buffer;
  return CollectItems(buffer, CheckedBar(p, s, k, b), TagClef, &MscriptBarItem::clef, count);
}
const MscriptKeySignature* GetMscriptBarKeySignatures(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count) {
  static std::vector<MscriptKeySignature> buffer;
  return CollectItems(buffer, CheckedBar(p, s, k, b), TagKeySignature, &MscriptBarItem::keySignature, count);
}

// Takes the first time signature in item order and ignores later ones. The output is zeroed
// beforehand, so without one the caller gets an all-zero record and found false.
void GetMscriptBarTimeSignature(MscriptTimeSignature* out, int32_t p, int32_t s, int32_t k, int32_t b, bool* found) {
  const MscriptBar& bar = CheckedBar(p, s, k, b);
  QZ_CHECK(out != nullptr);
  std::memset(out, 0, sizeof *out);
  if (found) *found = false;
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == TagTimeSignature) {
      *out = bar.items[i].timeSignature;
      if (found) *found = true;
      return;
    }
}

// Looks at the last item alone, and treats an invented bar line as none. A zeroed record reads as
// type BarSingle, so only found tells a missing bar line from a real single one.
void GetMscriptBarBarline(MscriptBarline* out, int32_t p, int32_t s, int32_t k, int32_t b, bool* found) {
  const MscriptBar& bar = CheckedBar(p, s, k, b);
  QZ_CHECK(out != nullptr);
  std::memset(out, 0, sizeof *out);
  if (found) *found = false;
  if (bar.itemCount == 0) return;
  const MscriptBarItem& last = bar.items[bar.itemCount - 1];
  if (last.tag != TagBarline || last.barline.invented) return;
  *out = last.barline;
  if (found) *found = true;
}

int32_t GetMscriptDynamicCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].dynamicCount : 0;
}
void GetMscriptDynamic(MscriptDynamic* out, int32_t p, int32_t s, int32_t k, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  CopyChecked(out, stave.dynamics, stave.dynamicCount, i);
}
int32_t GetMscriptFlowControlCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].flowControlCount : 0;
}
void GetMscriptFlowControl(MscriptFlowControl* out, int32_t p, int32_t s, int32_t k, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  CopyChecked(out, stave.flowControls, stave.flowControlCount, i);
}
int32_t GetMscriptFloatingSymbolCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].floatingSymbolCount : 0;
}
void GetMscriptFloatingSymbol(MscriptFloatingSymbol* out, int32_t p, int32_t s, int32_t k, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  CopyChecked(out, stave.floatingSymbols, stave.floatingSymbolCount, i);
}
int32_t GetMscriptLyricLineCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].lyricLineCount : 0;
}
// The copied line's elements pointer still refers to the score's array, so the copy must not free
// it or outlive it.
void GetMscriptLyricLine(MscriptLyricLine* out, int32_t p, int32_t s, int32_t k, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  CopyChecked(out, stave.lyricLines, stave.lyricLineCount, i);
}
int32_t GetMscriptLyricElementCount(int32_t p, int32_t s, int32_t k, int32_t line) {
  if (!StaveInRange(p, s, k)) return 0;
  const MscriptStave& stave = ResultScore.pages[p].systems[s].staves[k];
  return line >= 0 && line < stave.lyricLineCount ? stave.lyricLines[line].elementCount : 0;
}
void GetMscriptLyricElement(MscriptLyricElement* out, int32_t p, int32_t s, int32_t k, int32_t line, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  // The line index needs its own check, because CopyChecked covers only the element index within
  // that line.
  QZ_CHECK(line >= 0 && line < stave.lyricLineCount);
  CopyChecked(out, stave.lyricLines[line].elements, stave.lyricLines[line].elementCount, i);
}
int32_t GetMscriptTextCount(int32_t p, int32_t s, int32_t k) {
  return StaveInRange(p, s, k) ? ResultScore.pages[p].systems[s].staves[k].textCount : 0;
}
void GetMscriptText(MscriptText* out, int32_t p, int32_t s, int32_t k, int32_t i) {
  const MscriptStave& stave = CheckedStave(p, s, k);
  CopyChecked(out, stave.texts, stave.textCount, i);
}

// Tells whether a key's number is an index into the fixed-size symbol list. The box and cost
// lookups ask this first, so a kind added here is no longer handled by their own cases.
bool IsFixedSizeObjectKind(int32_t kind) {
  return InRange(kind, 500, 507) || InRange(kind, 510, 517) || InRange(kind, 90, 96) || InRange(kind, 61, 64) ||
         InRange(kind, 71, 74) || kind == 490 || kind == 491 || InRange(kind, 1001, 1999) || InRange(kind, 80, 82) ||
         InRange(kind, 100, 110) || InRange(kind, 120, 122) || InRange(kind, 40, 46) || InRange(kind, 700, 706) ||
         InRange(kind, 710, 716) || InRange(kind, 720, 726);
}

Box GetObjectImageBox(MocgKey key) {
  int32_t kind = KeyKind(key), number = KeyNumber(key);
  if (IsFixedSizeObjectKind(kind)) return GetResultScoreSources().GetFixedSizeSymbolBox(number);
  // Of the kinds outside the fixed-size list, just kind 2 has a box worked out here. Kinds 1, 3
  // and 5 have a cost below but get the empty box.
  if (kind != 2) return EmptyBox();
  int32_t left = GetHeadLeft(number), right = GetHeadRight(number), position = 0;
  int32_t stave = PointHigh(GetHeadStavePosition(number, &position));
  // The stave position is taken at the head's middle column, so the row follows the stave there.
  // Values carry 10 fraction bits; adding 512 before the shift rounds to the nearest pixel.
  int32_t row = (GetStavePositionY(stave, position, (left + right) / 2) + 512) >> 10;
  // Half the interline reaches up and down from the centre row. An interline of 20480 is 20
  // pixels, so g is 10 and a head at row 300 gets rows 290 to 310.
  int32_t g = ((GetStaveInterline(stave) + 512) >> 10) / 2;
  return Box{PackPoint(row - g, left), PackPoint(row + g, right)};
}

int32_t GetObjectCost(MocgKey key) {
  const ResultScoreSources& src = GetResultScoreSources();
  int32_t kind = KeyKind(key), number = KeyNumber(key);
  if (IsFixedSizeObjectKind(kind)) return src.GetFixedSizeSymbolCost(number);
  switch (kind) {
    case 1: return src.GetStemCost(number);
    case 2: return GetHeadCost(number);
    case 3: return src.GetBeamCost(number);
    case 5: return src.GetSlurCost(number);
    default: return 0;
  }
}

// Joins the boxes of an accidental written with one or two symbols. The first key decides whether
// the group counts; a second key must name a symbol of the same list, as its number goes straight
// to the lookup.
Box GetSymbolGroupImageBox(const MocgKey* keys, int32_t n) {
  QZ_CHECK(keys != nullptr && n > 0);
  if (!IsLiveAccidentalKey(keys[0])) return EmptyBox();
  // The size is checked only after the first key has passed, so longer groups of other objects get
  // the empty box and not a failed check.
  QZ_CHECK(n <= 2);
  const ResultScoreSources& src = GetResultScoreSources();
  Box box = src.GetFixedSizeSymbolBox(KeyNumber(keys[0]));
  if (n == 2) {
    Box second = src.GetFixedSizeSymbolBox(KeyNumber(keys[1]));
    box = BoxUnion(box.min, box.max, second.min, second.max);
  }
  return box;
}

int32_t GetSymbolGroupCost(const MocgKey* keys, int32_t n) {
  QZ_CHECK(keys != nullptr && n > 0);
  if (!IsLiveAccidentalKey(keys[0])) return 0;
  QZ_CHECK(n <= 2);
  const ResultScoreSources& src = GetResultScoreSources();
  // The sum is 64 bits wide so that two large costs cannot overflow it. The mean drops its
  // fraction: costs 7 and 10 give 8.
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += src.GetFixedSizeSymbolCost(KeyNumber(keys[i]));
  return int32_t(sum / n);
}

// Estimates the head's column from the stem's flag point. An upward stem stands right of its head
// and a downward one left, so the column moves 10 units back: 200 becomes 190 with the stem up,
// 210 with it down. A virtual stem needs no shift.
int32_t GetChordHeadColumn(const MscriptChord& chord) {
  int32_t h = StavePointHorizontal(chord.flagposn);
  if (chord.virtualstem) return h;
  return chord.stemup ? h - 10 : h + 10;
}

// Judges by the first note and relies on the enum order from ShapeBreveRest to ShapeMultiBarRest.
// ShapeInvisibleRest lies behind that range and is not counted as a rest.
bool IsRestChord(const MscriptChord& chord) {
  return chord.noteCount > 0 && InRange(chord.notes[0].shape, ShapeBreveRest, ShapeMultiBarRest);
}

// One note of another shape is enough to say no. A chord without notes passes as a grace chord.
bool IsGraceChord(const MscriptChord& chord) {
  int32_t n = std::clamp(chord.noteCount, 0, kMaxChordNotes);
  for (int32_t i = 0; i < n; ++i)
    if (chord.notes[i].shape != ShapeGrace) return false;
  return true;
}

int32_t GetChordOuterNoteOffset(const MscriptChord& chord) {
  int32_t n = std::clamp(chord.noteCount, 0, kMaxChordNotes);
  if (n == 0) return 0;
  int32_t v = chord.notes[0].p;
  // Stem up takes the greatest p, stem down the least. The notes are scanned, so they need not be
  // sorted first.
  for (int32_t i = 1; i < n; ++i) v = chord.stemup ? std::max(v, chord.notes[i].p) : std::min(v, chord.notes[i].p);
  return v;
}

// Works out the length from shape, beams or flags, and dots, leaving tuplets out. A solid head
// with beam counts 1 and 2 takes the larger, so 1/4 becomes 1/16, and one dot makes it 3/32. The
// chord needs at least one note.
Rational GetChordWrittenDuration(const MscriptChord& chord) {
  int32_t n = std::clamp(chord.noteCount, 0, kMaxChordNotes);
  QZ_CHECK(n > 0);
  // The chord's shape: its first note that is not a grace note, or the first when all are.
  int32_t shape = chord.notes[0].shape;
  for (int32_t i = 0; i < n; ++i)
    if (chord.notes[i].shape != ShapeGrace) {
      shape = chord.notes[i].shape;
      break;
    }
  int32_t num = 0, den = 0;
  switch (shape) {
    case ShapeBreve: case ShapeBreveRest: num = 2, den = 1; break;
    case ShapeSBreve: case ShapeSBreveRest: num = 1, den = 1; break;
    case ShapeMinim: case ShapeMinimRest: num = 1, den = 2; break;
    case ShapeSolid: case ShapeCrotchetRest: num = 1, den = 4; break;
    case ShapeGrace: num = 0, den = 1; break;
    case ShapeQuaverRest: num = 1, den = 8; break;
    case ShapeSQuaverRest: num = 1, den = 16; break;
    case ShapeDSQuaverRest: num = 1, den = 32; break;
    case ShapeHDSQuaverRest: num = 1, den = 64; break;
    // Each rested bar counts as one whole note, so four bars give 4/1 whatever the time signature.
    case ShapeMultiBarRest: num = chord.nofmmrestbars & 0xFFFF, den = 1; break;
    default: EngineAbort(__FILE__, __LINE__);
  }
  if (shape == ShapeMinim || shape == ShapeSolid) {
    int32_t e = 0;
    // Beams take precedence over flags: once the chord shares a beam, nflags is ignored.
    if (chord.nofnodes > 1) {
      e = std::max(chord.nofleft, chord.nofright);
      // A hollow head under a beam is valued as a solid one, so one beam gives 1/8.
      if (shape == ShapeMinim) num = 1, den = 4;
    } else if (shape == ShapeSolid) {
      e = chord.nflags;
    }
    if (e > 0) den <<= std::min(e, 14);
  }
  // Dots scale by 3/2, 7/4 or 15/8; other counts leave the value as it is.
  switch (chord.naugdots) {
    case 1: num *= 3, den *= 2; break;
    case 2: num *= 7, den *= 4; break;
    case 3: num *= 15, den *= 8; break;
    default: break;
  }
  // The denominator goes into the high 16 bits and the numerator into the low 16. The fraction is
  // not reduced beforehand: a dotted breve is packed as 6/2.
  return Rational((uint32_t(den & 0xFFFF) << 16) | uint32_t(num & 0xFFFF));
}

// Unlike the written duration, this uses the stored duration and applies the tuplet factor: 1/8
// with a factor of 2/3 amounts to 1/12.
Rational GetChordDuration(const MscriptChord& chord) { return RationalMultiply(chord.duration, chord.tuplettransform); }

// Reads the length from the time position of the closing bar line, not from the bar's own duration
// field.
Rational GetBarDuration(const MscriptBar* bar) { return LastItemBarline(bar).barline.timeslice; }

bool IsPlainBarline(const MscriptBar* bar) {
  const MscriptBarline& b = LastItemBarline(bar).barline;
  return b.type == BarSingle && !b.invented;
}

// Chords are placed by their head and not their stem, so the stem's direction does not alter their
// order among the other items.
int32_t GetBarItemColumn(const MscriptBarItem& item) {
  switch (item.tag) {
    case TagChord: return GetChordHeadColumn(item.chord);
    case TagClef: return StavePointHorizontal(item.clef.centre);
    case TagKeySignature: return StavePointHorizontal(item.keySignature.centre);
    case TagTimeSignature: return StavePointHorizontal(item.timeSignature.centre);
    case TagBarline: return item.barline.leftlinex;
    default: EngineAbort(__FILE__, __LINE__);
  }
}

int32_t CompareBarItems(const MscriptBarItem& a, const MscriptBarItem& b) {
  int32_t ca = GetBarItemColumn(a), cb = GetBarItemColumn(b);
  bool la = a.tag == TagBarline, lb = b.tag == TagBarline;
  // A bar line goes behind any other item whatever the columns say: one at 100 still follows a
  // chord at 120. Columns decide only between items of the same sort.
  if (la != lb) return la ? 1 : -1;
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}

// Items in equal columns keep their order. Slurs, lyrics, texts, dynamics and floating symbols
// refer to items by index, so sorting after they are attached would leave those indices on the
// wrong items.
void SortBarItems(MscriptBar& bar) {
  if (bar.itemCount < 2) return;
  std::stable_sort(bar.items, bar.items + bar.itemCount,
                   [](const MscriptBarItem& a, const MscriptBarItem& b) { return CompareBarItems(a, b) < 0; });
}

int32_t CompareLyricElements(const MscriptLyricElement& a, const MscriptLyricElement& b) {
  // An extender is placed by the middle of its span, a syllable by its stored middle column.
  auto key = [](const MscriptLyricElement& e) { return e.extender ? (e.c0 + e.c1) / 2 : e.midc; };
  int32_t ka = key(a), kb = key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

void SortLyricElements(MscriptLyricLine& line) {
  if (line.elementCount < 2) return;
  std::stable_sort(line.elements, line.elements + line.elementCount,
                   [](const MscriptLyricElement& a, const MscriptLyricElement& b) {
                     return CompareLyricElements(a, b) < 0;
                   });
}

// Replaces the beam ids of a bar's chords by 0, 1, 2 and so on in order of first appearance, and
// returns how many differ. Ids 7, 7, 3, 7 become 0, 0, 1, 0 with result 2.
int32_t RenumberBeamIds(MscriptBar& bar) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    if (bar.items[i].tag != TagChord) continue;
    int32_t& id = bar.items[i].chord.beamId;
    // The search uses the old id, which is overwritten only afterwards; the list keeps old values,
    // so new numbers cannot be confused with them.
    auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) at = ids.insert(ids.end(), id);
    id = int32_t(at - ids.begin());
  }
  return int32_t(ids.size());
}

// Orders the notes by rising p, keeping equal ones as they were. Note indices held elsewhere, such
// as slur ends, no longer fit once notes move.
void SortChordNotes(MscriptChord& chord) {
  int32_t n = std::clamp(chord.noteCount, 0, kMaxChordNotes);
  std::stable_sort(chord.notes, chord.notes + n, [](const MscriptNote& a, const MscriptNote& b) { return a.p < b.p; });
}

int32_t StaveOffsetToFineUnits(int32_t offset) { return 8 * offset + 32; }
// Inverse of the function above, rounding to the nearest offset: 29 to 35 give 0 and 36 gives 1.
// Division truncates towards zero, so values below 32 are first lowered by 8; this makes 24 come
// back as -1.
int32_t FineUnitsToStaveOffset(int32_t value) { return ((value < 32 ? value - 8 : value) - 28) / 8; }

}  // namespace quenz
