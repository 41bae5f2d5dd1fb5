/*
 * Ties slurs, lyrics, dynamics, flow controls, floating symbols and texts to chords by writing bar
 * and item indexes into them, with -1 where no chord was found. The target is mostly the chord
 * whose head column is nearest, or the first at or right of a column, among those that
 * ChordQualifies accepts for the symbol's kind. AttachSymbolsToChords runs the passes over the
 * whole score, one kind of symbol after another. Slurs need their own order: ends are attached,
 * parts are linked across system breaks, and ties are decided last. AttachSlursOfSystem repeats
 * that order for one system and renews its links with both neighbours.
 */
#include "Quenz/Attach.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/config.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// Serves both as the start value of the minimum searches and as the answer for a candidate that
// does not count. The searches compare with a strict less-than, so a candidate at this distance
// cannot be picked.
constexpr int32_t kInfinite = INT32_MAX;

// The whole string is compared, so a list that names NIFF beside another format does not match,
// and a null list gives false.
bool UntimedTargetsAllowed() {
  const char* list = GetOutputFormats();
  return list && std::strcmp(list, "NIFF") == 0;
}

bool Usable(const MscriptChord& c) {
  if (UntimedTargetsAllowed()) return true;
  // A grace chord needs a voice but no start time; an ordinary chord needs both.
  if (IsGraceChord(c)) return c.voice >= 0;
  return c.voice >= 0 && !IsRationalUnset(c.starttime);
}

// Keeps a stored count outside 0 to kMaxChordNotes from carrying the note loops past that range.
int32_t NoteCount(const MscriptChord& c) { return std::clamp(c.noteCount, 0, kMaxChordNotes); }

// Scans bars and items in order and replaces the best chord on a strictly smaller distance, so the
// earlier chord wins a tie: for column 100, heads at 90 and 110 are both 10 away and the first one
// met is kept. A stave with no fitting chord returns the default reference of -1, -1.
template <class Pick>
ChordRef FindChord(const MscriptStave& stave, int32_t kind, Pick&& distance) {
  ChordRef best;
  int32_t bestD = kInfinite;
  for (int32_t b = 0; b < stave.barCount; ++b) {
    const MscriptBar& bar = stave.bars[b];
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      const MscriptBarItem& it = bar.items[i];
      if (it.tag != TagChord || !ChordQualifies(it.chord, kind)) continue;
      const int32_t d = distance(GetChordHeadColumn(it.chord));
      if (d < bestD) {
        bestD = d;
        best = ChordRef{b, i};
      }
    }
  }
  return best;
}

}  // namespace

// The kinds differ in whether rests and grace chords may be targets. KindLyricSplit skips the
// Usable test, so it takes chords that have no voice or start time yet; an unknown kind accepts
// nothing.
bool ChordQualifies(const MscriptChord& c, int32_t kind) {
  switch (kind) {
    case KindLyric:
    case KindDynamic: return Usable(c) && !IsRestChord(c) && !IsGraceChord(c);
    case KindText:
    case KindAny: return Usable(c) && !IsGraceChord(c);
    case KindFlowControl:
    case KindFloatingSymbol: return Usable(c);
    case KindSlur: return Usable(c) && !IsRestChord(c);
    case KindLyricSplit: return !IsRestChord(c) && !IsGraceChord(c);
    default: return false;
  }
}

ChordRef FindNearestChord(const MscriptStave& stave, int32_t column, int32_t kind) {
  return FindChord(stave, kind, [&](int32_t head) { return std::abs(head - column); });
}

// Chords left of the column are refused however near they are: for column 100 with heads at 95 and
// 130, the result is the chord at 130.
ChordRef FindChordAtOrRight(const MscriptStave& stave, int32_t column, int32_t kind) {
  return FindChord(stave, kind, [&](int32_t head) { return head >= column ? head - column : kInfinite; });
}

namespace {

// ---- Pass 1: slurs ----

struct EndScore {
  int32_t score = kInfinite;
  MscriptNoteRef ref{-1, -1, -1, -1};
};

// The score of one end against a chord, and the note it would take.
int32_t ScoreSlurEnd(const MscriptSystem& system, int32_t k, const MscriptChord& c, bool left, PackedPoint end,
                     int32_t radius, int32_t& note) {
  const int32_t head = GetChordHeadColumn(c);
  const int32_t column = StavePointHorizontal(end);
  int32_t horizontal;
  // The best head for a left end lies 10 columns to its left, and one more than 10 to its right is
  // refused. With the end at 200, a head at 190 costs 0 and one at 196 costs 12. The right end
  // mirrors this.
  if (left) {
    if (head > column + 10) return kInfinite;
    horizontal = 2 * std::abs(column - 10 - head);
  } else {
    if (head < column - 10) return kInfinite;
    horizontal = 2 * std::abs(column + 10 - head);
  }
  const MscriptStave& st = system.staves[k];
  // Slur points count from the system's top, so the stave's own offset is taken out before the end
  // is compared with note rows.
  const int32_t t = StavePointVertical(end) - (st.top - system.top);
  int32_t best = kInfinite;
  note = -1;
  for (int32_t n = 0; n < NoteCount(c); ++n) {
    // For a stave size of 64 a note with p 0 lies at row 32 and each step of p adds 8 rows; other
    // sizes scale in proportion.
    const int32_t row = RoundHalfAway(double(st.size) * (8 * c.notes[n].p + 32) / 64.0);
    int32_t v;
    // A positive radius takes notes above the end and a negative one notes below it, with 8 rows
    // of tolerance. For t 50 and a positive radius, row 42 costs 0, row 58 costs 16 and row 60 is
    // refused. A radius of 0 matches no note.
    if (radius > 0 && row <= t + 8) v = std::abs(t - 8 - row);
    else if (radius < 0 && row >= t - 8) v = std::abs(t + 8 - row);
    else continue;
    if (v < best) {
      best = v;
      note = n;
    }
  }
  return best == kInfinite ? kInfinite : horizontal + best;
}

void AttachSlurEnds(MscriptSystem& system, MscriptSlur& slur) {
  // Reset before anything else, so an end that finds no note now does not keep an earlier
  // attachment.
  slur.leftAttach = slur.rightAttach = MscriptNoteRef{-1, -1, -1, -1};
  if (system.staveCount == 0) return;
  const int32_t m = (StavePointVertical(slur.leftpt) + StavePointVertical(slur.rightpt)) / 2;
  // Finds the first stave whose top is at or below the slur's middle and tries it together with
  // the one above, as a slur between two staves may belong to either. With tops at 0, 200 and 400
  // and a middle of 250, staves 1 and 2 are tried. Below the last top, the last stave alone is
  // tried.
  int32_t first = -1;
  for (int32_t k = 0; k < system.staveCount && first < 0; ++k)
    if (system.staves[k].top - system.top >= m) first = k;
  int32_t lo, hi;
  if (first < 0) lo = hi = system.staveCount - 1;
  else lo = std::max(first - 1, 0), hi = first;
  const int32_t l = StavePointHorizontal(slur.leftpt), r = StavePointHorizontal(slur.rightpt);
  EndScore ends[2];
  for (int32_t k = lo; k <= hi; ++k) {
    const MscriptStave& st = system.staves[k];
    for (int32_t b = 0; b < st.barCount; ++b)
      for (int32_t i = 0; i < st.bars[b].itemCount; ++i) {
        const MscriptBarItem& it = st.bars[b].items[i];
        if (it.tag != TagChord) continue;
        const int32_t head = GetChordHeadColumn(it.chord);
        if (head < l - 64 || head > r + 64 || !ChordQualifies(it.chord, KindSlur)) continue;
        for (int32_t side = 0; side < 2; ++side) {
          int32_t note = -1;
          const int32_t s =
              ScoreSlurEnd(system, k, it.chord, side == 0, side == 0 ? slur.leftpt : slur.rightpt, slur.radius, note);
          // The two ends are scored independently, so one chord may win both. Equal scores keep
          // the chord met first.
          if (s < ends[side].score) ends[side] = EndScore{s, MscriptNoteRef{k, b, i, note}};
        }
      }
  }
  // The limit covers twice the column error plus the row error: 20 columns and 80 rows give 120
  // and attach, while 30 columns and 80 rows give 140 and leave the end open.
  if (ends[0].score <= 128) slur.leftAttach = ends[0].ref;
  if (ends[1].score <= 128) slur.rightAttach = ends[1].ref;
}

// The head column of the stave's last (first) chord; false when it has none.
bool EdgeChordColumn(const MscriptStave& st, bool last, int32_t& column) {
  // Only the tag is tested, so rests and grace chords count as edge chords too. The column is not
  // written when the answer is false, so callers must test the result before using it.
  if (last) {
    for (int32_t b = st.barCount - 1; b >= 0; --b)
      for (int32_t i = st.bars[b].itemCount - 1; i >= 0; --i)
        if (st.bars[b].items[i].tag == TagChord) {
          column = GetChordHeadColumn(st.bars[b].items[i].chord);
          return true;
        }
  } else {
    for (int32_t b = 0; b < st.barCount; ++b)
      for (int32_t i = 0; i < st.bars[b].itemCount; ++i)
        if (st.bars[b].items[i].tag == TagChord) {
          column = GetChordHeadColumn(st.bars[b].items[i].chord);
          return true;
        }
  }
  return false;
}

// Joins a slur that runs open past the last chord of its stave in A to the slur in B that starts
// open before the first chord of the same stave, taking the nearest height.
void LinkSlursAcrossBreak(MscriptSystem& A, MscriptSystem& B) {
  for (int32_t i = 0; i < A.slurCount; ++i) {
    MscriptSlur& a = A.slurs[i];
    const int32_t s = a.leftAttach.stave;
    if (s < 0 || s >= A.staveCount || s >= B.staveCount || A.staves[s].stavelink != s) continue;
    if (a.rightAttach.stave >= 0) continue;
    int32_t lastColumn;
    if (!EdgeChordColumn(A.staves[s], true, lastColumn) || StavePointHorizontal(a.rightpt) <= lastColumn) continue;
    int32_t firstColumn;
    const bool hasFirst = EdgeChordColumn(B.staves[s], false, firstColumn);
    // Heights are measured from the stave's own top, since the same stave may lie at different
    // depths in the two systems.
    const int32_t ar = StavePointVertical(a.rightpt) - (A.staves[s].top - A.top);
    int32_t pick = -1, bestD = kInfinite;
    for (int32_t j = 0; j < B.slurCount; ++j) {
      const MscriptSlur& b = B.slurs[j];
      if (b.leftAttach.stave >= 0 || b.rightAttach.stave != s) continue;
      if (!hasFirst || StavePointHorizontal(b.leftpt) >= firstColumn) continue;
      const int32_t d = std::abs(ar - (StavePointVertical(b.leftpt) - (B.staves[s].top - B.top)));
      if (d < bestD) {
        bestD = d;
        pick = j;
      }
    }
    // Links stay one to one. If the nearest candidate already has a partner, the slur is left
    // unlinked and the next nearest is not tried.
    if (pick < 0 || a.nextPart >= 0 || B.slurs[pick].previousPart >= 0) continue;
    a.nextPart = pick;
    B.slurs[pick].previousPart = i;
  }
}

bool SameNote(ScorePos a, ScorePos b) {
  return a.page == b.page && a.system == b.system && a.stave == b.stave && a.bar == b.bar && a.item == b.item &&
         a.note == b.note;
}

// Leaves the flag as it stands when either end cannot be resolved, or when another slur of the
// system already marked as a tie starts or stops on the same note.
void DecideTie(MscriptScore& score, int32_t page, int32_t system, int32_t i) {
  MscriptSystem& s = SystemAt(score, ScorePos{page, system});
  MscriptSlur& slur = s.slurs[i];
  const ScorePos l = ResolveSlurLeftEnd(score, page, system, slur);
  const ScorePos r = ResolveSlurRightEnd(score, page, system, slur);
  if (l.page < 0 || r.page < 0) return;
  for (int32_t j = 0; j < s.slurCount; ++j) {
    if (j == i || !s.slurs[j].tie) continue;
    const ScorePos ol = ResolveSlurLeftEnd(score, page, system, s.slurs[j]);
    const ScorePos orr = ResolveSlurRightEnd(score, page, system, s.slurs[j]);
    if ((ol.page >= 0 && SameNote(ol, l)) || (orr.page >= 0 && SameNote(orr, r))) return;
  }
  const uint8_t tie = IsNoteTiePossible(score, l, r) ? 1 : 0;
  s.slurs[i].tie = tie;
  // The part on the other side of a system break gets the same flag, so both halves agree.
  if (MscriptSlur* other = GetSlurContinuation(score, page, system, i)) other->tie = tie;
}

struct SlurState {
  MscriptNoteRef left, right;
  uint8_t tie;
};

bool SameRef(const MscriptNoteRef& a, const MscriptNoteRef& b) {
  return a.stave == b.stave && a.bar == b.bar && a.item == b.item && a.note == b.note;
}

template <class Fn>
void ForEachSystem(MscriptScore& score, Fn&& fn) {
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) fn(at, SystemAt(score, at));
}

// Each step covers the whole score before the next begins. Linking needs the attachments of two
// systems at once, and clearing links during the linking walk would erase the previousPart just
// set by the system before.
void AttachSlurs(MscriptScore& score) {
  if (!score.pages || score.pageCount <= 0) return;
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t i = 0; i < s.slurCount; ++i) AttachSlurEnds(s, s.slurs[i]);
  });
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t i = 0; i < s.slurCount; ++i) s.slurs[i].previousPart = s.slurs[i].nextPart = -1;
  });
  ForEachSystem(score, [&](ScorePos at, MscriptSystem& s) {
    ScorePos next = NextSystemPosition(score, at);
    if (next.page >= 0) LinkSlursAcrossBreak(s, SystemAt(score, next));
  });
  ForEachSystem(score, [&](ScorePos at, MscriptSystem& s) {
    for (int32_t i = 0; i < s.slurCount; ++i) DecideTie(score, at.page, at.system, i);
  });
}

// ---- Pass 2: lyrics ----

int32_t LyricKey(const MscriptChord& c) {
  int32_t p = INT32_MIN;
  for (int32_t n = 0; n < NoteCount(c); ++n) p = std::max(p, c.notes[n].p);
  // The stem direction outweighs pitch: a note with p 4 on an up-stem gives -96 and one with p 2
  // on a down-stem gives 102, so the down-stem chord takes the syllable.
  if (!c.virtualstem) p += c.stemup ? -100 : 100;
  return p;
}

void AttachLyricsOfStave(MscriptStave& st) {
  for (int32_t li = 0; li < st.lyricLineCount; ++li) {
    MscriptLyricLine& line = st.lyricLines[li];
    for (int32_t e = 0; e < line.elementCount; ++e) {
      MscriptLyricElement& el = line.elements[e];
      el.bar = el.item = -1;
      if (el.text[0] == 0) continue;
      const ChordRef K = FindNearestChord(st, el.midc, KindLyric);
      if (K.bar < 0) continue;
      const MscriptBar& bar = st.bars[K.bar];
      const int32_t column = bar.items[K.item].chord.column;
      // Chords of several voices may share the column, so the highest LyricKey among them decides
      // which one gets the syllable, not the search order.
      int32_t win = -1, bestKey = INT32_MIN;
      for (int32_t i = 0; i < bar.itemCount; ++i) {
        const MscriptBarItem& it = bar.items[i];
        if (it.tag != TagChord || !ChordQualifies(it.chord, KindLyric) || it.chord.column != column) continue;
        const int32_t key = LyricKey(it.chord);
        if (win < 0 || key > bestKey) {
          win = i;
          bestKey = key;
        }
      }
      // Holds because the chord found as nearest qualifies itself and stands in its own column.
      QZ_CHECK(win >= 0);
      const int32_t d = std::abs(GetChordHeadColumn(bar.items[win].chord) - el.midc);
      const int32_t L = int32_t(std::strlen(el.text));
      // The reach depends on the text's length L in bytes. Beyond 8 * L the excess counts three
      // times: for L 4 a distance of 42 gives 126 - 64 = 62 and holds, while 43 gives 65 and is
      // too far. Both formulas agree at exactly 8 * L.
      const bool tooFar = d <= 8 * L ? d > 64 : 3 * d - 16 * L > 64;
      if (tooFar) continue;
      el.bar = K.bar;
      el.item = win;
    }
    // One syllable a chord: the nearest keeps it (the first on a tie).
    std::vector<bool> drop(size_t(line.elementCount), false);
    for (int32_t e = 0; e < line.elementCount; ++e) {
      const MscriptLyricElement& el = line.elements[e];
      if (el.bar < 0) continue;
      QZ_CHECK(el.bar < st.barCount && el.item < st.bars[el.bar].itemCount);
      const MscriptBarItem& it = st.bars[el.bar].items[el.item];
      QZ_CHECK(it.tag == TagChord);
      const int32_t head = GetChordHeadColumn(it.chord);
      int32_t keep = -1, bestD = kInfinite;
      for (int32_t f = 0; f < line.elementCount; ++f) {
        const MscriptLyricElement& o = line.elements[f];
        if (o.bar != el.bar || o.item != el.item) continue;
        const int32_t d = std::abs(o.midc - head);
        if (d < bestD) {
          bestD = d;
          keep = f;
        }
      }
      drop[size_t(e)] = keep != e;
    }
    // Losers are cleared after the marking loop, so each comparison there sees the full set of
    // claimants.
    for (int32_t e = 0; e < line.elementCount; ++e)
      if (drop[size_t(e)]) line.elements[e].bar = line.elements[e].item = -1;
  }
}

// ---- Pass 3: dynamics and hairpins ----

struct Gathered {
  MscriptDynamic mark;
  int32_t stave;
};

// Works on copies of all marks of the system, because a mark may change stave; the stave arrays
// are then rebuilt from the copies.
void AttachDynamicsOfSystem(MscriptSystem& s) {
  std::vector<Gathered> list;
  for (int32_t k = 0; k < s.staveCount; ++k)
    for (int32_t i = 0; i < s.staves[k].dynamicCount; ++i) list.push_back(Gathered{s.staves[k].dynamics[i], k});
  if (list.empty()) return;
  for (Gathered& g : list) {
    MscriptDynamic& d = g.mark;
    const int32_t k = g.stave;
    // A mark with r below 32 may fall back to the stave above, any other to the stave below.
    const int32_t nb = d.r < 32 ? k - 1 : k + 1;
    const bool hasNeighbour = nb >= 0 && nb < s.staveCount;
    auto move = [&]() {
      // Keeps the mark at the same height on the page: with tops at 100 and 300, a mark at r -20
      // on the lower stave gets r 180 on the upper one.
      d.r += s.staves[k].top - s.staves[nb].top;
      g.stave = nb;
    };
    if (d.type >= DynPPPP) {
      d.endBar = d.endItem = -1;
      ChordRef at = FindNearestChord(s.staves[k], d.c, KindDynamic);
      if (at.bar < 0 && hasNeighbour) {
        at = FindNearestChord(s.staves[nb], d.c, KindDynamic);
        if (at.bar >= 0) move();
      }
      d.startBar = at.bar;
      d.startItem = at.item;
    } else {
      ChordRef a = FindNearestChord(s.staves[k], d.c0, KindDynamic);
      ChordRef b = FindNearestChord(s.staves[k], d.c1, KindDynamic);
      if ((a.bar < 0 || b.bar < 0) && hasNeighbour) {
        ChordRef a2 = FindNearestChord(s.staves[nb], d.c0, KindDynamic);
        ChordRef b2 = FindNearestChord(s.staves[nb], d.c1, KindDynamic);
        // A mark with two ends moves only if the neighbour has chords for both; otherwise it stays
        // and keeps whatever end its own stave offered.
        if (a2.bar >= 0 && b2.bar >= 0) {
          a = a2;
          b = b2;
          move();
        }
      }
      d.startBar = a.bar;
      d.startItem = a.item;
      d.endBar = b.bar;
      d.endItem = b.item;
    }
  }
  // Given back stave by stave; every new array is made before any old one goes.
  std::vector<int32_t> counts(size_t(s.staveCount), 0);
  for (const Gathered& g : list) ++counts[size_t(g.stave)];
  std::vector<MscriptDynamic*> arrays(size_t(s.staveCount), nullptr);
  for (int32_t k = 0; k < s.staveCount; ++k) {
    if (counts[size_t(k)] == 0) continue;
    if (!HeapAlloc(arrays[size_t(k)], counts[size_t(k)] * int32_t(sizeof(MscriptDynamic)))) {
      // On failure the new arrays go and the staves keep their old ones, so the marks stay as they
      // were before this pass.
      for (MscriptDynamic*& a : arrays) HeapFree(a);
      return;
    }
  }
  std::vector<int32_t> filled(size_t(s.staveCount), 0);
  for (const Gathered& g : list) arrays[size_t(g.stave)][filled[size_t(g.stave)]++] = g.mark;
  for (int32_t k = 0; k < s.staveCount; ++k) {
    QZ_CHECK(filled[size_t(k)] == counts[size_t(k)]);
    HeapFree(s.staves[k].dynamics);
    // A stave whose marks all moved away gets a null array and a count of 0.
    s.staves[k].dynamics = arrays[size_t(k)];
    s.staves[k].dynamicCount = counts[size_t(k)];
  }
}

// ---- Passes 4 to 6 ----

void AttachFlowControlsOfStave(MscriptStave& st) {
  for (int32_t i = 0; i < st.flowControlCount; ++i) {
    MscriptFlowControl& f = st.flowControls[i];
    // Endings span columns and take the first chord at or after each side; the other types have
    // one column and take the nearest chord.
    if (f.type >= FlowEnding1 && f.type <= FlowEnding4) {
      const ChordRef a = FindChordAtOrRight(st, f.c0, KindFlowControl);
      const ChordRef b = FindChordAtOrRight(st, f.c1, KindFlowControl);
      f.startBar = a.bar;
      f.startItem = a.item;
      f.endBar = b.bar;
      f.endItem = b.item;
    } else {
      const ChordRef a = FindNearestChord(st, f.c, KindFlowControl);
      f.startBar = a.bar;
      f.startItem = a.item;
      f.endBar = f.endItem = -1;
    }
  }
}

void AttachFloatingSymbolsOfStave(MscriptStave& st) {
  for (int32_t i = 0; i < st.floatingSymbolCount; ++i) {
    MscriptFloatingSymbol& f = st.floatingSymbols[i];
    // Types after OrnamentInvertedTurn are passed over, with their bar and item untouched.
    if (f.type > OrnamentInvertedTurn) continue;
    const ChordRef a = FindChordAtOrRight(st, f.c, KindFloatingSymbol);
    f.bar = a.bar;
    f.item = a.item;
  }
}

void AttachTextsOfStave(MscriptStave& st) {
  for (int32_t i = 0; i < st.textCount; ++i) {
    MscriptText& t = st.texts[i];
    int32_t column = t.c0;
    // For type 1 the search starts at the estimated middle of the text, taking a character as half
    // the height wide: 4 characters of height 20 are 40 wide, so the column moves by 20.
    if (t.type == 1) column = t.c0 + (int32_t(std::strlen(t.text)) * t.height / 2) / 2;
    const ChordRef a = FindNearestChord(st, column, KindText);
    t.bar = a.bar;
    t.item = a.item;
  }
}

}  // namespace

void AttachSlursOfSystem(MscriptScore& score, int32_t page, int32_t system, SlurChangeCallback changed) {
  const ScorePos at{page, system};
  MscriptSystem& s = SystemAt(score, at);
  std::vector<SlurState> before;
  for (int32_t i = 0; i < s.slurCount; ++i) before.push_back(SlurState{s.slurs[i].leftAttach, s.slurs[i].rightAttach, s.slurs[i].tie});
  for (int32_t i = 0; i < s.slurCount; ++i) AttachSlurEnds(s, s.slurs[i]);
  // Clearing this system's links also clears those of its neighbours that pointed here.
  const ScorePos prev = PreviousSystemPosition(score, at), next = NextSystemPosition(score, at);
  for (int32_t i = 0; i < s.slurCount; ++i) {
    MscriptSlur& sl = s.slurs[i];
    // The range tests matter because a stored link may point past the neighbour's present slur
    // count.
    if (prev.page >= 0 && sl.previousPart >= 0 && sl.previousPart < SystemAt(score, prev).slurCount)
      SystemAt(score, prev).slurs[sl.previousPart].nextPart = -1;
    if (next.page >= 0 && sl.nextPart >= 0 && sl.nextPart < SystemAt(score, next).slurCount)
      SystemAt(score, next).slurs[sl.nextPart].previousPart = -1;
    sl.previousPart = sl.nextPart = -1;
  }
  // Runs after the clearing above, since the linker refuses any slur that still has a partner.
  if (prev.page >= 0) LinkSlursAcrossBreak(SystemAt(score, prev), s);
  if (next.page >= 0) LinkSlursAcrossBreak(s, SystemAt(score, next));
  for (int32_t i = 0; i < s.slurCount; ++i) DecideTie(score, page, system, i);
  if (!changed) return;
  for (int32_t i = 0; i < s.slurCount; ++i) {
    const MscriptSlur& sl = s.slurs[i];
    // Compares with the state saved on entry. A change in the links alone is not reported, nor is
    // one to a neighbour's slur.
    if (!SameRef(sl.leftAttach, before[size_t(i)].left) || !SameRef(sl.rightAttach, before[size_t(i)].right) ||
        sl.tie != before[size_t(i)].tie)
      changed(page, system, i);
  }
}

void AttachSymbolsToChords(MscriptScore& score) {
  if (!score.pages || score.pageCount <= 0) return;
  AttachSlurs(score);
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) AttachLyricsOfStave(s.staves[k]);
  });
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) { AttachDynamicsOfSystem(s); });
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) AttachFlowControlsOfStave(s.staves[k]);
  });
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) AttachFloatingSymbolsOfStave(s.staves[k]);
  });
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) AttachTextsOfStave(s.staves[k]);
  });
}

}  // namespace quenz
