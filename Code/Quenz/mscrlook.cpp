/*
 * Answers musical questions about a score held as pages, systems, staves, bars and tagged items,
 * and makes a few edits to its clefs, keys and two-note chords. The functions keep no state of
 * their own: what they need comes in as a score, a bar or a position. Questions that cross a
 * system break first find the neighbouring system or the linked stave, then read its items.
 * Vertical places come as stave offsets, with 0 on the centre line and growing downward, or as
 * rows, where row = 8 * offset + 32. Bar and tie questions rely on bar and chord times that were
 * set beforehand.
 */
#include "Quenz/mscrlook.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/MscriptRead.h"

namespace quenz {

namespace {

// The closing barline must be the bar's last item. An empty bar, or one that ends with another
// item, aborts here, so code that appends items has to restore that order before these queries
// run.
const MscriptBarline& ClosingBarline(const MscriptBar& bar) {
  QZ_CHECK(bar.itemCount > 0 && bar.items && bar.items[bar.itemCount - 1].tag == TagBarline);
  return bar.items[bar.itemCount - 1].barline;
}

const MscriptBar& BarOf(const MscriptSystem& system, int32_t k, int32_t b) {
  QZ_CHECK(k >= 0 && k < system.staveCount);
  const MscriptStave& st = system.staves[k];
  QZ_CHECK(b >= 0 && b < st.barCount);
  return st.bars[b];
}

// Clamped so that a bad count cannot lead a loop outside the fixed notes array.
int32_t NoteCount(const MscriptChord& c) { return std::clamp(c.noteCount, 0, kMaxChordNotes); }

}  // namespace

// ---- Clefs and keys ----

int32_t GetClefCode(const MscriptClef& clef) {
  // Inverse of MakeClefFromCode for codes 0 to 10. An unknown shape, or a C clef on a position
  // outside the five listed, falls back to 0, so it can't be told apart from a plain treble clef.
  switch (clef.shape) {
    case ClefTreble: return 0;
    case ClefTrebleUp8: return 1;
    case ClefTrebleDown8: return 2;
    case ClefBass: return 3;
    case ClefBassUp8: return 4;
    case ClefBassDown8: return 5;
    case ClefAlto:
      switch (clef.pitchposn) {
        case 0: return 6;
        case -2: return 7;
        case 2: return 8;
        case 4: return 9;
        case -4: return 10;
        default: return 0;
      }
    default: return 0;
  }
}

// Only the ClefAlto shape moves with its position: position 2 gives row 48 and -4 gives row 0. The
// other shapes stay on row 32 whatever position is passed.
int32_t ClefCentreRow(uint8_t shape, int32_t pitchposn) { return shape == ClefAlto ? 8 * pitchposn + 32 : 32; }

MscriptClef MakeClefFromCode(int32_t code) {
  static const uint8_t kShapes[11] = {ClefTreble, ClefTrebleUp8, ClefTrebleDown8, ClefBass, ClefBassUp8, ClefBassDown8,
                                      ClefAlto,   ClefAlto,      ClefAlto,        ClefAlto, ClefAlto};
  // Parallel to kShapes and indexed by the same code; the last five entries must agree with the
  // ClefAlto cases in GetClefCode.
  static const int32_t kPositions[11] = {2, 2, 2, -2, -2, -2, 0, -2, 2, 4, -4};
  MscriptClef clef;
  // Clears the fields that are not set below, so the result doesn't carry stack contents.
  std::memset(&clef, 0, sizeof clef);
  // A code out of range becomes treble, the same fallback as GetClefCode uses.
  if (code < 0 || code > 10) code = 0;
  clef.shape = kShapes[code];
  clef.pitchposn = kPositions[code];
  clef.centre = MakeStavePoint(ClefCentreRow(clef.shape, clef.pitchposn), 0);
  return clef;
}

namespace {

int32_t FindFirstItem(const MscriptBar& bar, uint8_t tag) {
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == tag) return i;
  return -1;
}

// The last clef (or key) of the stave of the previous system linked to k, skipping invented empty
// bars: whether one was found, and its code (or key).
bool LastOnLinkedStave(const MscriptScore& score, ScorePos system, int32_t k, uint8_t tag, int32_t& value) {
  // Returns false with value untouched when there is no linked stave, and also when that stave
  // holds no such item, so the caller's starting value acts as the default.
  ScorePos prev = FindLinkedStaveInPreviousSystem(score, system, k);
  if (prev.page < 0) return false;
  const MscriptSystem& s = score.pages[prev.page].systems[prev.system];
  const MscriptStave& st = s.staves[prev.stave];
  bool found = false;
  for (int32_t b = 0; b < st.barCount; ++b) {
    if (IsInventedEmptyBar(s, b)) continue;
    const MscriptBar& bar = st.bars[b];
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      if (bar.items[i].tag != tag) continue;
      found = true;
      // Overwritten at each match, so the last clef or key in bar and item order wins.
      value = tag == TagClef ? GetClefCode(bar.items[i].clef) : bar.items[i].keySignature.key;
    }
  }
  return found;
}

}  // namespace

int32_t FindFirstClefItem(const MscriptBar& bar) { return FindFirstItem(bar, TagClef); }
int32_t FindFirstKeyItem(const MscriptBar& bar) { return FindFirstItem(bar, TagKeySignature); }

bool LinkedStaveLastClefIs(const MscriptScore& score, ScorePos system, int32_t k, int32_t code) {
  // Unlike the key question below, a stave without a clef matches no code, because found must also
  // be true.
  int32_t found = -1;
  return LastOnLinkedStave(score, system, k, TagClef, found) && found == code;
}

bool LinkedStaveLastKeyIs(const MscriptScore& score, ScorePos system, int32_t k, int32_t key) {
  // Separates "no previous system", which matches no key, from "previous system without a key
  // signature", which counts as key 0.
  if (PreviousSystemPosition(score, system).page < 0) return false;
  int32_t found = 0;
  // The result is ignored on purpose: when nothing is found, found stays 0, so asking for key 0
  // answers true.
  LastOnLinkedStave(score, system, k, TagKeySignature, found);
  return found == key;
}

bool SetStaveStartClef(MscriptStave& stave, uint8_t shape, int32_t pitchposn) {
  QZ_CHECK(stave.barCount > 0);
  MscriptBar& bar = stave.bars[0];
  // The first clef item of the first bar is taken as the start clef and rewritten in place; a new
  // one is added only if the bar has none. False can therefore come only from a failed addition.
  int32_t i = FindFirstClefItem(bar);
  if (i >= 0) {
    MscriptClef& c = bar.items[i].clef;
    c.shape = shape;
    c.row = c.column = 0;
    // The row follows the new shape and position, while the old horizontal place is kept.
    c.centre = MakeStavePoint(ClefCentreRow(shape, pitchposn), StavePointHorizontal(c.centre));
    c.timeslice = UnsetRational();
    c.pitchposn = pitchposn;
    return true;
  }
  return AddClefItem(bar, shape, nullptr, MakeStavePoint(ClefCentreRow(shape, pitchposn), 24), UnsetRational(),
                     pitchposn);
}

bool SetStaveStartKey(MscriptStave& stave, int32_t key) {
  QZ_CHECK(stave.barCount > 0);
  MscriptBar& bar = stave.bars[0];
  bool any = false;
  // Every key signature in the first bar gets the new key, not just the first, so a later one in
  // that bar can't contradict it.
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == TagKeySignature) {
      bar.items[i].keySignature.key = key;
      any = true;
    }
  if (any) return true;
  int32_t clef = FindFirstClefItem(bar);
  // The place grows with the number of accidentals. With the clef at column 24 and a key of 3 or
  // -3, base is 40 and the signature is centred on 64; without a clef it would be 72.
  int32_t base = clef >= 0 ? GetBarItemColumn(bar.items[clef]) + 16 : 48;
  return AddKeySignatureItem(bar, key, nullptr, MakeStavePoint(32, 8 * std::abs(key) + base), UnsetRational());
}

bool ApplyClefOrKeyToStaves(MscriptScore& score, bool wholeSystems, bool onward, ScorePos pos) {
  // A copy, not a reference: apply rewrites or adds items in the first bar of a stave, which may
  // be the very bar this item lives in.
  const MscriptBarItem item = GetItemAtPosition(score, pos);
  QZ_CHECK(item.tag == TagClef || item.tag == TagKeySignature);
  // For a key only the key value is passed on, and for a clef its shape and position; columns are
  // decided stave by stave.
  auto apply = [&](MscriptStave& st) {
    return item.tag == TagClef ? SetStaveStartClef(st, item.clef.shape, item.clef.pitchposn)
                               : SetStaveStartKey(st, item.keySignature.key);
  };
  bool ok = true;
  // This branch follows one stave chain, whose index may change at each system, so k is taken
  // afresh from the followed position. The walk ends at the last system or where the chain has no
  // stave.
  if (!wholeSystems) {
    ScorePos at = pos;
    int32_t k = pos.stave;
    while (at.page >= 0) {
      MscriptSystem& s = SystemAt(score, at);
      if (k < 0 || k >= s.staveCount) break;
      // apply stands before ok so that it still runs after an earlier failure; the remaining
      // staves are changed even though the result is already false.
      ok = apply(s.staves[k]) && ok;
      if (!onward) break;
      ScorePos next = FollowStaveToNextSystem(score, at, k);
      k = next.stave;
      at = next;
    }
    return ok;
  }
  // Here stave links don't matter: each stave of the system is changed, and with onward those of
  // the later systems too.
  for (ScorePos at = pos; at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    for (int32_t k = 0; k < s.staveCount; ++k) ok = apply(s.staves[k]) && ok;
    if (!onward) break;
  }
  return ok;
}

// ---- Bars ----

bool IsBarEmptyInSystem(const MscriptSystem& system, int32_t b) {
  // The closing barline's time stands for the bar's length, so the answer depends on bar times and
  // not on which items the bar holds. One stave with a nonzero time is enough for false, and a
  // system without staves gives true.
  for (int32_t k = 0; k < system.staveCount; ++k)
    if (RationalNumerator(ClosingBarline(BarOf(system, k, b)).timeslice) != 0) return false;
  return true;
}

bool IsBarLineInvented(const MscriptBar& bar) { return ClosingBarline(bar).invented != 0; }

bool IsInventedEmptyBar(const MscriptSystem& system, int32_t b) {
  // Only the top stave is asked whether its barline is invented. The staveCount test must come
  // before BarOf, which aborts when stave 0 doesn't exist.
  return IsBarEmptyInSystem(system, b) && system.staveCount > 0 && IsBarLineInvented(BarOf(system, 0, b));
}

int32_t GetBarMultiRestCount(const MscriptSystem& system, int32_t b) {
  int32_t count = 0;
  for (int32_t k = 0; k < system.staveCount; ++k) {
    const MscriptStave& st = system.staves[k];
    // Staves with fewer bars are passed over, where BarOf would abort. If several staves carry a
    // multi-bar rest, the lowest one decides; without any the count is 0.
    if (b < 0 || b >= st.barCount) continue;
    const MscriptBar& bar = st.bars[b];
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      const MscriptBarItem& it = bar.items[i];
      if (it.tag == TagChord && it.chord.noteCount > 0 && it.chord.notes[0].shape == ShapeMultiBarRest)
        count = it.chord.nofmmrestbars;
    }
  }
  return count;
}

Rational GetBarLengthAt(MscriptScore& score, ScorePos pos) { return GetBarDuration(&BarAt(score, pos)); }

bool IsBarOfZeroLength(MscriptScore& score, ScorePos pos) {
  Rational r = GetBarLengthAt(score, pos);
  // An unset length means the time isn't known, which must not be taken for zero: ChordsFollow
  // skips zero-length bars.
  return !IsRationalUnset(r) && RationalNumerator(r) == 0;
}

// ---- Chords ----

int32_t GetChordNoteType(const MscriptChord& c) {
  // The result is the denominator of the note value, 1 for a semibreve up to 256 for six flags,
  // with 0 for a breve and -1 when the value can't be told.
  if (c.noteCount <= 0) return -1;
  switch (c.notes[0].shape) {
    case ShapeSBreve: case ShapeSBreveRest: return 1;
    case ShapeMinim: case ShapeMinimRest: return 2;
    case ShapeCrotchetRest: return 4;
    case ShapeQuaverRest: return 8;
    case ShapeSQuaverRest: return 16;
    case ShapeDSQuaverRest: return 32;
    case ShapeHDSQuaverRest: return 64;
    case ShapeBreve: case ShapeBreveRest: return 0;
    case ShapeSolid:
    case ShapeGrace: {
      // A chord in a beam of two or more takes the larger of its beam counts on either side; a
      // lone one takes its flags. One beam on the left and two on the right give 4 << 2 = 16.
      int32_t n = c.nofnodes < 2 ? c.nflags : std::max(c.nofleft, c.nofright);
      return n >= 0 && n <= 6 ? 4 << n : -1;
    }
    default: return -1;
  }
}

int32_t GetTupletNormalType(const MscriptBar& bar, int32_t tupletId) {
  // Adds up the durations of the tuplet's chords and divides by the numerator of its transform to
  // get the value of one normal note. A sum of 1/4 with numerator 2 gives 1/8, so the result is 8.
  Rational sum = UnsetRational();
  int32_t num = 0;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || it.chord.tupletID != tupletId) continue;
    // One member without a time makes the sum meaningless, so the whole tuplet is given up.
    if (IsRationalUnset(it.chord.duration) || IsRationalUnset(it.chord.tuplettransform)) return -1;
    Rational d = GetChordDuration(it.chord);
    sum = IsRationalUnset(sum) ? d : RationalAdd(sum, d);
    num = RationalNumerator(it.chord.tuplettransform);
  }
  if (IsRationalUnset(sum) || num <= 0) return -1;
  // Widened to 64 bits before multiplying, since the product of denominator and numerator could
  // overflow 32.
  Rational q = ReduceRational(RationalNumerator(sum), int64_t(RationalDenominator(sum)) * num);
  // A result such as 3/16 isn't a single plain note value and yields -1, as does a denominator
  // that is no power of two up to 128.
  if (RationalNumerator(q) != 1) return -1;
  int32_t d = RationalDenominator(q);
  for (int32_t t = 1; t <= 128; t *= 2)
    if (d == t) return d;
  return -1;
}

int32_t ListBeamGroup(const MscriptBar& bar, int32_t beamId, int32_t* out, int32_t capacity) {
  int32_t n = 0;
  // Stops silently when out is full, so a return value equal to capacity may mean that members
  // were left out.
  for (int32_t i = 0; i < bar.itemCount && n < capacity; ++i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.beamId == beamId) out[n++] = i;
  return n;
}

int32_t GetBeamGroupLine(const MscriptBar& bar, int32_t beamId, int32_t forcedSide) {
  // Gathers the stem directions, the deepest beam count and the highest and lowest note of the
  // group in one pass; the row returned lies beyond the outermost note by two offsets per beam
  // plus two.
  int32_t up = 0, members = 0, depth = 0;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  bool allPlain = true;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || it.chord.beamId != beamId) continue;
    const MscriptChord& c = it.chord;
    ++members;
    up += c.stemup ? 1 : 0;
    if (c.virtualstem) allPlain = false;
    else depth = std::max({depth, c.nflags, c.nofleft, c.nofright});
    for (int32_t n = 0; n < NoteCount(c); ++n) {
      lo = std::min(lo, c.notes[n].p);
      hi = std::max(hi, c.notes[n].p);
    }
  }
  // The bounds are still crossed when no member had a note; INT32_MIN tells the caller there is no
  // line.
  if (lo > hi) return INT32_MIN;
  bool above;
  if (forcedSide != 0) {
    above = forcedSide > 0;
  } else if (2 * up != members) {
    above = 2 * up > members;
  } else {
    // With equally many stems each way the notes decide, and that choice is allowed only for a
    // group without virtual stems.
    QZ_CHECK(allPlain);
    if (hi <= 0) above = true;
    else if (lo < 0) above = hi > -lo;
    else above = false;
  }
  // lo is the highest note because offsets grow downward. With one beam, lo = -3 gives row 8 * (-3
  // - 2 - 2) + 32 = -24 above, and hi = 3 gives row 88 below.
  return above ? 8 * (lo - 2 * depth - 2) + 32 : 8 * (hi + 2 * depth + 2) + 32;
}

bool SplitTwoNoteChord(MscriptScore& score, ScorePos pos) {
  MscriptBarItem& item = GetItemAtPosition(score, pos);
  if (item.tag != TagChord) return false;
  MscriptChord& c = item.chord;
  // Rests and chords of one or of three and more notes are left alone with false, which also makes
  // a second pass over split halves harmless.
  if (IsRestChord(c) || c.noteCount != 2) return false;
  const bool beamed = c.nofnodes > 1;
  // The original chord keeps its stem, beam and tuplet; a real upward stem keeps the first note,
  // otherwise the second stays. The other note moves to the copy.
  const bool keepFirst = c.stemup && !c.virtualstem;
  MscriptChord other = c;
  // The copy must take its note before c.notes[0] is overwritten two lines further on.
  other.notes[0] = c.notes[keepFirst ? 1 : 0];
  other.noteCount = 1;
  c.notes[0] = c.notes[keepFirst ? 0 : 1];
  c.noteCount = 1;
  c.headend = GetChordOuterNoteOffset(c);
  other.nofnodes = 1;
  // Outside the beam the copy needs flags to keep its note value, so the larger beam count becomes
  // its flag count.
  if (beamed) other.nflags = std::max(other.nofleft, other.nofright);
  other.nofleft = other.nofright = 0;
  other.tupletID = -1;
  if (!other.virtualstem) {
    // Uses the old stem direction, so it has to come before the flip: a former upward stem moves
    // 20 columns left, a downward one 20 right.
    int32_t column = StavePointHorizontal(other.flagposn) + (other.stemup ? -20 : 20);
    other.stemup = other.stemup ? 0 : 1;
    other.headend = GetChordOuterNoteOffset(other);
    // The new stem is 48 fine units, or six stave offsets, long, measured from the outer note
    // found for the flipped direction.
    int32_t row = StaveOffsetToFineUnits(other.headend) + (other.stemup ? -48 : 48);
    other.flagposn = MakeStavePoint(row, column);
  }
  // The insertion may move the bar's items: nothing of item is used after it.
  return InsertUnbeamedChord(BarAt(score, pos), other);
}

void SplitTwoNoteChordsOfStave(MscriptScore& score, int32_t page, int32_t system, int32_t stave) {
  ScorePos pos{page, system, stave, 0, 0, 0};
  MscriptStave& st = StaveAt(score, pos);
  // Both counts are read again at each step because a split adds an item to the bar. A half met
  // later in the walk has one note and is refused.
  for (pos.bar = 0; pos.bar < st.barCount; ++pos.bar)
    for (pos.item = 0; pos.item < st.bars[pos.bar].itemCount; ++pos.item) SplitTwoNoteChord(score, pos);
}

int32_t GetChordTopPosition(const MscriptChord& c) {
  // Offsets grow downward, so the topmost point is the smallest value and each std::min below
  // picks the higher place.
  int32_t b = FineUnitsToStaveOffset(StavePointVertical(c.flagposn));
  int32_t top;
  if (IsRestChord(c)) {
    top = b - 1;
    uint8_t shape = c.notes[0].shape;
    // These taller rests reach three offsets further up: one at offset -2 gives -3 - 3 = -6.
    if (shape >= ShapeCrotchetRest && shape <= ShapeHDSQuaverRest) top -= 3;
  } else if (c.accent || c.staccato || c.staccatissimo || c.tenuto) {
    // An articulation mark gets two more offsets of room above the head than a bare note.
    top = std::min(b, c.headend - 4);
  } else {
    top = std::min(b, c.headend - 2);
  }
  // The result is never lower on the page than -5, so a crotchet rest at offset 0, which comes to
  // -4, still gives -5.
  return std::min(top, -5);
}

// ---- Slurs and ties ----

MscriptSlur* GetSlurContinuation(MscriptScore& score, int32_t page, int32_t system, int32_t i) {
  ScorePos here{page, system};
  MscriptSystem& s = SystemAt(score, here);
  QZ_CHECK(i >= 0 && i < s.slurCount);
  const MscriptSlur& slur = s.slurs[i];
  // The earlier part is preferred: a slur linked both ways returns its previous part, and the next
  // one only when there is no previous. The pointer goes straight into the score's slur array, so
  // it doesn't outlive a change to that array.
  if (slur.previousPart >= 0) {
    ScorePos prev = PreviousSystemPosition(score, here);
    QZ_CHECK(prev.page >= 0);
    MscriptSystem& p = SystemAt(score, prev);
    QZ_CHECK(slur.previousPart < p.slurCount);
    return &p.slurs[slur.previousPart];
  }
  if (slur.nextPart >= 0) {
    ScorePos next = NextSystemPosition(score, here);
    QZ_CHECK(next.page >= 0);
    MscriptSystem& n = SystemAt(score, next);
    QZ_CHECK(slur.nextPart < n.slurCount);
    return &n.slurs[slur.nextPart];
  }
  return nullptr;
}

namespace {

ScorePos NoteAt(ScorePos system, const MscriptNoteRef& ref) {
  // A negative stave marks an end without a note; its other fields are then not used.
  if (ref.stave < 0) return kNoPos;
  return ScorePos{system.page, system.system, ref.stave, ref.bar, ref.item, ref.note};
}

}  // namespace

namespace {

// An end of the slur: its own attachment, else that of its part in the neighbouring system.
ScorePos ResolveSlurEnd(const MscriptScore& score, int32_t page, int32_t system, const MscriptSlur& slur, bool left) {
  const ScorePos here{page, system};
  const MscriptNoteRef& own = left ? slur.leftAttach : slur.rightAttach;
  // Looks at most one system away. If the neighbouring part has no attachment at that end either,
  // NoteAt turns it into kNoPos.
  if (own.stave >= 0) return NoteAt(here, own);
  const int32_t part = left ? slur.previousPart : slur.nextPart;
  if (part < 0) return kNoPos;
  const ScorePos there = left ? PreviousSystemPosition(score, here) : NextSystemPosition(score, here);
  QZ_CHECK(there.page >= 0);
  const MscriptSystem& s = score.pages[there.page].systems[there.system];
  QZ_CHECK(part < s.slurCount);
  return NoteAt(there, left ? s.slurs[part].leftAttach : s.slurs[part].rightAttach);
}

}  // namespace

ScorePos ResolveSlurLeftEnd(const MscriptScore& score, int32_t page, int32_t system, const MscriptSlur& slur) {
  return ResolveSlurEnd(score, page, system, slur, true);
}

ScorePos ResolveSlurRightEnd(const MscriptScore& score, int32_t page, int32_t system, const MscriptSlur& slur) {
  return ResolveSlurEnd(score, page, system, slur, false);
}

void SlurControlPoints(SlurPoint out[4], SlurPoint left, SlurPoint right, int32_t radius) {
  const double a = left.row, b = left.column, c = right.row, d = right.column;
  // Equal columns would divide by zero in the slope below, so the left end must lie strictly to
  // the left.
  QZ_CHECK(b < d);
  // Horizontal reach of the handles, which nears 32 for long slurs and shrinks for short ones; 96
  // columns give about 20.
  const double f = 32.0 * (1.0 - std::exp(-std::fabs(d - b) / 96.0));
  // The row change of the straight line between the ends over f columns, so the handles follow a
  // sloping slur.
  const double s = (c - a) * f / (d - b);
  const double r = std::abs(double(radius));
  // Half the distance between the ends, capped at the radius so that the root below stays real
  // when the ends are too far apart for the circle.
  const double h = std::min(r, std::hypot(c - a, d - b) / 2.0);
  // The height of the circular arc, times 1.3. For radius 100 and level ends 96 columns apart, h
  // is 48 and l about 15.9, so the handles lie 15 rows down at columns 20 and 76.
  double l = 1.3 * (r - std::sqrt(std::max(0.0, r * r - h * h)));
  // A positive radius bends the curve toward larger rows, down the page, and a negative one up.
  if (radius < 0) l = -l;
  out[0] = left;
  out[1] = SlurPoint{left.row + int32_t(s + l), left.column + int32_t(f)};
  out[2] = SlurPoint{right.row + int32_t(l - s), right.column - int32_t(f)};
  out[3] = right;
}

namespace {

// The two chords follow each other directly in time on one stave chain.
bool ChordsFollow(MscriptScore& score, ScorePos p1, ScorePos p2) {
  // Reads both items as timed chords, so callers must pass TimedNoteChord for both positions
  // first.
  const MscriptChord& c1 = GetItemAtPosition(score, p1).chord;
  const MscriptChord& c2 = GetItemAtPosition(score, p2).chord;
  Rational end1 = RationalAdd(c1.starttime, GetChordDuration(c1));
  auto sameBar = [](ScorePos a, ScorePos b) {
    return a.page == b.page && a.system == b.system && a.stave == b.stave && a.bar == b.bar;
  };
  if (sameBar(p1, p2)) return SameTime(end1, c2.starttime);
  // In different bars the second must lie in the next bar of the chain that has a length;
  // zero-length bars between them are skipped.
  ScorePos next = NextBarOnChain(score, p1);
  while (next.page >= 0 && IsBarOfZeroLength(score, next)) next = NextBarOnChain(score, next);
  if (next.page < 0 || !sameBar(next, p2)) return false;
  // The first chord has to end exactly with its bar and the second to start at 0, since chord
  // times count from the start of their bar.
  return SameTime(end1, GetBarLengthAt(score, p1)) && RationalNumerator(c2.starttime) == 0;
}

bool TimedNoteChord(MscriptScore& score, ScorePos p) {
  const MscriptBarItem& it = GetItemAtPosition(score, p);
  // The tag comes first because the chord member is only meaningful for a chord item.
  return it.tag == TagChord && !IsRestChord(it.chord) && !IsGraceChord(it.chord) &&
         !IsRationalUnset(it.chord.starttime) && !IsRationalUnset(it.chord.duration);
}

bool NotesTie(const MscriptChord& c1, int32_t n1, const MscriptChord& c2, int32_t n2) {
  const MscriptNote& a = c1.notes[n1];
  const MscriptNote& b = c2.notes[n2];
  if (a.p != b.p) return false;
  // A staccato or tenuto mark on both chords speaks for separately played notes, so no tie is
  // offered; a mark on one side alone doesn't prevent it.
  if ((c1.staccato || c1.tenuto) && (c2.staccato || c2.tenuto)) return false;
  // The second note may repeat the accidental or leave it out: sharp then none ties, none then
  // sharp doesn't.
  return b.accid == AccidNone || b.accid == a.accid;
}

}  // namespace

bool IsTiePossible(MscriptScore& score, ScorePos p1, ScorePos p2) {
  // The order of these tests matters: ChordsFollow may run only once both positions are known to
  // be timed note chords.
  if (!TimedNoteChord(score, p1) || !TimedNoteChord(score, p2) || !ChordsFollow(score, p1, p2)) return false;
  const MscriptChord& c1 = GetItemAtPosition(score, p1).chord;
  const MscriptChord& c2 = GetItemAtPosition(score, p2).chord;
  // One matching pair of notes is enough, whatever the other notes of the chords do.
  for (int32_t i = 0; i < NoteCount(c1); ++i)
    for (int32_t j = 0; j < NoteCount(c2); ++j)
      if (NotesTie(c1, i, c2, j)) return true;
  return false;
}

bool IsNoteTiePossible(MscriptScore& score, ScorePos p1, ScorePos p2) {
  if (!TimedNoteChord(score, p1) || !TimedNoteChord(score, p2) || !ChordsFollow(score, p1, p2)) return false;
  const MscriptChord& c1 = GetItemAtPosition(score, p1).chord;
  const MscriptChord& c2 = GetItemAtPosition(score, p2).chord;
  // The chord tests above don't look at the note indices, so they are checked here before NotesTie
  // uses them on the arrays.
  if (p1.note < 0 || p1.note >= NoteCount(c1) || p2.note < 0 || p2.note >= NoteCount(c2)) return false;
  return NotesTie(c1, p1.note, c2, p2.note);
}

}  // namespace quenz
