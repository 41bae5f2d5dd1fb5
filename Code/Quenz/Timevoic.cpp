/*
 * Gives each chord of a score a start time, voice and column, and each bar a nominal length and a
 * completeness mark. A run first settles the nominal lengths of the whole score, from its time
 * signatures or from a tally of measured bars. It then takes bars one at a time: old results are
 * cleared, one length is fixed for all staves, and each stave or joined pair is copied into timing
 * lists, solved and written back. Grace chords, clefs and signatures are placed afterwards from
 * the solved chords. The working lists and the run's settings sit in one file-wide state, so runs
 * must not overlap.
 */
#include "Quenz/Timevoic.h"

#include <algorithm>
#include <array>
#include <climits>

#include "Quenz/EngineAbort.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Timesolv.h"
#include "Quenz/config.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// A joined pair is passed this same figure, which the solver counts as twice over both lists, so
// up to eight voices there.
constexpr int32_t kVoiceLimit = 4;
// Once this many different lengths are held, a new one is ignored, while known ones go on being
// counted.
constexpr int32_t kTallyCandidates = 10;

struct RunState {
  DefaultTimeSignature defaults{4, 4, false};
  bool triplets = false;
  int32_t mode = 0;
  TimingSwitches switches{};
  // List 0 holds a single stave or the upper one of a pair, list 1 the lower. Both are overwritten
  // by the next LoadList, so results must be written back before that.
  std::array<TimingEntry, kTimingListEntries> entries[2];
  // The item index of each entry's chord.
  std::array<int32_t, kTimingListEntries> items[2];
  TimingList lists[2];
};

RunState gRun;

bool IsMultiBarRestChord(const MscriptChord& c) { return c.noteCount > 0 && c.notes[0].shape == ShapeMultiBarRest; }

// Relies on each bar's last item being its barline, and checks it.
const MscriptBarline& Closing(const MscriptBar& bar) {
  QZ_CHECK(bar.itemCount > 0 && bar.items && bar.items[bar.itemCount - 1].tag == TagBarline);
  return bar.items[bar.itemCount - 1].barline;
}

bool EndsPlain(const MscriptBar& bar) {
  const MscriptBarline& b = Closing(bar);
  return b.type == BarSingle && !b.invented;
}

MscriptBar& BarOfStave(MscriptSystem& system, int32_t k, int32_t b) {
  QZ_CHECK(k >= 0 && k < system.staveCount);
  MscriptStave& st = system.staves[k];
  QZ_CHECK(b >= 0 && b < st.barCount && st.bars);
  return st.bars[b];
}

// A multi-bar rest is scaled by the bar's nominal length: a written duration of 3 in a 3/4 bar
// becomes 9/4. While the nominal length is unset, as during inference, the factor is left out.
Rational WrittenDuration(const MscriptChord& c, const MscriptBar& bar) {
  Rational d = GetChordWrittenDuration(c);
  if (IsMultiBarRestChord(c) && !IsRationalUnset(bar.timesiglength)) d = RationalMultiply(d, bar.timesiglength);
  return d;
}

// Mode 2 discards written ratios of 2/3 so that the solver can look for triplets afresh; other
// ratios are kept.
bool DropsTuplet(const MscriptChord& c, int32_t mode) {
  if (mode != 2 || IsRationalUnset(c.tuplettransform)) return false;
  Rational r = NormaliseRational(c.tuplettransform);
  return RationalNumerator(r) == 2 && RationalDenominator(r) == 3;
}

// The time signature's length, when it has a usable one.
bool TimeSignatureLength(const MscriptTimeSignature& t, Rational& length) {
  if (t.bottom <= 0 || t.top <= 0 || t.top > 32767 || t.bottom > 32767) return false;
  length = ReduceRational(t.top, t.bottom);
  return true;
}

// The last time signature item of the bar with a usable length.
bool BarTimeSignature(const MscriptBar& bar, MscriptTimeSignature& out) {
  // The last time signature decides alone: if it is unusable, an earlier usable one does not stand
  // in. The output may be written even when the answer is false.
  bool found = false;
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == TagTimeSignature) {
      out = bar.items[i].timeSignature;
      found = true;
    }
  Rational unused;
  return found && TimeSignatureLength(out, unused);
}

// E: loads the timed chords of a bar into list li; false when the bar holds more than the list.
bool LoadList(int32_t li, const MscriptBar& bar, int32_t mode) {
  TimingList& list = gRun.lists[li];
  list.entries = gRun.entries[li].data();
  list.count = 0;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || IsGraceChord(it.chord)) continue;
    if (list.count >= kTimingListEntries) {
      // A bar beyond the solver's lists stays untimed: the solver refuses the list.
      list.count = -1;
      return false;
    }
    const MscriptChord& c = it.chord;
    TimingEntry& e = gRun.entries[li][size_t(list.count)];
    // The arrays are reused from bar to bar, so the entry is cleared of what the last chord left
    // in it.
    e = TimingEntry{};
    e.rest = IsRestChord(c) ? 1 : 0;
    e.x = StavePointHorizontal(c.flagposn);
    // Offsets count downward from the middle line and heights upward from the bottom line: offset
    // 0 gives height 4, offset -4 gives 8, the top line. Note positions below are turned the same
    // way.
    e.tipHeight = 4 - FineUnitsToStaveOffset(StavePointVertical(c.flagposn));
    e.beam = c.beamId;
    // A virtual stem is passed as 0, which leaves its direction to the solver; WriteBack then
    // takes over the choice.
    e.stem = c.virtualstem ? 0 : c.stemup ? 1 : -1;
    e.duration = WrittenDuration(c, bar);
    if (DropsTuplet(c, mode)) {
      e.tupletRatio = MakeRational(1, 1);
      e.tupletId = -1;
    } else {
      e.tupletRatio = IsRationalUnset(c.tuplettransform) ? MakeRational(1, 1) : c.tuplettransform;
      e.tupletId = c.tupletID;
    }
    // Notes past the sixth are not shown to the solver.
    e.noteCount = std::clamp(c.noteCount, 0, kTimingNotes);
    for (int32_t n = 0; n < e.noteCount; ++n) e.heights[n] = 4 - c.notes[n].p;
    e.start = UnsetRational();
    e.voice = -1;
    e.column = -1;
    // Grace chords and other items are skipped, so entry and item numbers differ; WriteBack needs
    // this map to find the chord again.
    gRun.items[li][size_t(list.count)] = i;
    ++list.count;
  }
  return true;
}

// ---- C and B: the default time signature and the nominal lengths ----

void FindDefaultTimeSignature(MscriptScore& score) {
  // A usable time signature in the first bar of the first system settles the matter, the topmost
  // stave that has one winning. Otherwise the commonest measured bar length is taken.
  MscriptSystem& first = SystemAt(score, FirstSystemPosition(score));
  for (int32_t k = 0; k < first.staveCount; ++k) {
    if (first.staves[k].barCount == 0) continue;
    MscriptTimeSignature t;
    if (BarTimeSignature(first.staves[k].bars[0], t)) {
      gRun.defaults = DefaultTimeSignature{t.top, t.bottom, true};
      return;
    }
  }
  Rational lengths[kTallyCandidates];
  int32_t counts[kTallyCandidates];
  int32_t n = 0;
  // The tally ends before the first bar with a time signature on any stave, since the bars from
  // there on may follow another metre.
  bool stop = false;
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0 && !stop; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    if (s.staveCount == 0) continue;
    for (int32_t b = 0; b < s.staves[0].barCount && !stop; ++b) {
      for (int32_t k = 0; k < s.staveCount && !stop; ++k) {
        const MscriptBar& bar = BarOfStave(s, k, b);
        for (int32_t i = 0; i < bar.itemCount; ++i) stop = stop || bar.items[i].tag == TagTimeSignature;
      }
      if (stop) break;
      for (int32_t k = 0; k < s.staveCount; ++k) {
        // Every stave's bar casts its own vote, measured with its written tuplets intact (mode 0).
        // Bars that overfill the list or are refused cast none.
        if (!LoadList(0, BarOfStave(s, k, b), 0)) continue;
        Rational len;
        if (EstimateUnmeteredLength(&gRun.lists[0], &len) != 0) continue;
        if (IsRationalUnset(len) || RationalCompare(len, MakeRational(1, 16)) < 0) continue;
        len = NormaliseRational(len);
        const int32_t d = RationalDenominator(len);
        // Lengths that make no plausible metre are passed over: 5/12, say, left by an incomplete
        // triplet.
        if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 32) continue;
        int32_t c = 0;
        while (c < n && !SameTime(lengths[c], len)) ++c;
        if (c < n) ++counts[c];
        else if (n < kTallyCandidates) lengths[n] = len, counts[n++] = 1;
      }
    }
  }
  Rational pick = MakeRational(1, 1);
  if (n > 0) {
    // The strict comparison lets the length met first win a tie.
    int32_t best = 0;
    for (int32_t c = 1; c < n; ++c)
      if (counts[c] > counts[best]) best = c;
    pick = lengths[best];
  }
  int32_t top = RationalNumerator(pick), bottom = RationalDenominator(pick);
  // A whole-note length of 1/1 becomes 2/2 here and then 4/4 on the next line; 2/1 becomes 4/2,
  // and 3/4 stays as it is. With no votes at all the result is therefore 4/4.
  if (bottom == 1) top *= 2, bottom = 2;
  if (top == 2 && bottom == 2) top = 4, bottom = 4;
  gRun.defaults = DefaultTimeSignature{top, bottom, false};
}

void SetNominalLengths(MscriptScore& score) {
  // The inference measures bars before any nominal length is known, on a re-run as on the first.
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    for (int32_t k = 0; k < s.staveCount; ++k)
      for (int32_t b = 0; b < s.staves[k].barCount; ++b) s.staves[k].bars[b].timesiglength = UnsetRational();
  }
  FindDefaultTimeSignature(score);
  // The running length carries over from system to system until a usable time signature replaces
  // it.
  Rational running = ReduceRational(gRun.defaults.top, gRun.defaults.bottom);
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    if (s.staveCount == 0) continue;
    for (int32_t b = 0; b < s.staves[0].barCount; ++b) {
      // All staves are searched before any is given its length, so a signature on one stave holds
      // for the whole system from that same bar. If staves disagree, the lowest one wins.
      for (int32_t k = 0; k < s.staveCount; ++k) {
        MscriptTimeSignature t;
        Rational len;
        if (BarTimeSignature(BarOfStave(s, k, b), t) && TimeSignatureLength(t, len)) running = len;
      }
      for (int32_t k = 0; k < s.staveCount; ++k) BarOfStave(s, k, b).timesiglength = running;
    }
  }
}

// ---- D: one bar ----

void ResetBar(MscriptBar& bar, int32_t mode) {
  // Whatever the solver later refuses keeps these values: no start, voice -1. The durations depend
  // on the nominal length, which must already be set. In mode 2 the 2/3 ratios are removed from
  // the score's own chords, not just from the lists.
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    MscriptBarItem& it = bar.items[i];
    switch (it.tag) {
      case TagChord: {
        MscriptChord& c = it.chord;
        c.starttime = UnsetRational();
        c.voice = c.column = -1;
        c.timeflag = 0;
        c.duration = WrittenDuration(c, bar);
        if (DropsTuplet(c, mode)) {
          c.tuplettransform = MakeRational(1, 1);
          c.tupletID = -1;
        }
        break;
      }
      case TagClef: it.clef.timeslice = UnsetRational(); break;
      case TagKeySignature: it.keySignature.timeslice = UnsetRational(); break;
      case TagTimeSignature: it.timeSignature.timeslice = UnsetRational(); break;
      case TagBarline: it.barline.timeslice = UnsetRational(); break;
      default: EngineAbort(__FILE__, __LINE__);
    }
  }
}

// The bar before bar b of the system's first stave (null when there is none).
const MscriptBar* BarBefore(MscriptScore& score, ScorePos system, int32_t b) {
  // For the first bar of a system this reaches back to the last bar of the previous system, across
  // pages if need be.
  MscriptSystem& s = SystemAt(score, system);
  if (b > 0) return &BarOfStave(s, 0, b - 1);
  ScorePos prev = PreviousSystemPosition(score, system);
  if (prev.page < 0) return nullptr;
  MscriptSystem& p = SystemAt(score, prev);
  QZ_CHECK(p.staveCount > 0 && p.staves[0].barCount > 0);
  return &p.staves[0].bars[p.staves[0].barCount - 1];
}

// The stave groups of a system: a stave joined to the one below forms a pair with it.
template <class Fn>
void ForEachGroup(const MscriptSystem& s, Fn&& fn) {
  // A lower stave's own join flag is not consulted once it is in a pair: three staves joined
  // throughout give a pair and a single stave. A join flag on the last stave has no effect.
  for (int32_t k = 0; k < s.staveCount;) {
    const bool pair = s.staves[k].joinedtobelow && k + 1 < s.staveCount;
    fn(k, pair);
    k += pair ? 2 : 1;
  }
}

// The result is the longest group's estimate, but at most the nominal length N. In 4/4, an opening
// bar whose groups measure 1/8 and 1/4 gets 1/4, while one measuring 5/4 gets 1. A multi-bar rest
// instead gets its count times N, so 4 bars of 3/4 give 3.
Rational BarLength(MscriptScore& score, ScorePos system, int32_t b, int32_t mode, bool& multiRest) {
  MscriptSystem& s = SystemAt(score, system);
  const Rational N = BarOfStave(s, 0, b).timesiglength;
  multiRest = false;
  const int32_t n = GetBarMultiRestCount(s, b);
  if (n > 0) {
    multiRest = true;
    return RationalMultiply(RationalFromInt(n), N);
  }
  const MscriptBar* before = BarBefore(score, system, b);
  const bool beforeIrregular = !before || !EndsPlain(*before);
  Rational c = MakeRational(0, 1);
  ForEachGroup(s, [&](int32_t k, bool pair) {
    // Notes are measured only next to a barline that is not a plain single one, or at the start of
    // the score, where short bars are expected. Elsewhere the nominal length stands, however the
    // chords add up.
    const bool measured = beforeIrregular || !EndsPlain(BarOfStave(s, k, b));
    if (!measured) {
      c = N;
      return;
    }
    // A bar that overfills the list or is refused by the solver counts as its nominal length.
    Rational est = N;
    bool ok = LoadList(0, BarOfStave(s, k, b), mode);
    if (pair) ok = LoadList(1, BarOfStave(s, k + 1, b), mode) && ok;
    if (ok) {
      int32_t refused = pair ? EstimatePairLength(&gRun.lists[0], &gRun.lists[1], N, &est)
                             : EstimateBarLength(&gRun.lists[0], N, &est);
      if (refused) est = N;
    }
    if (RationalCompare(c, est) < 0) c = est;
  });
  return RationalCompare(c, N) < 0 ? c : N;
}

// Valid only while list li still holds this bar. Durations stay as ResetBar set them, except for
// chords whose first note is a ShapeSBreveRest, whose length the solver may fit to the bar.
// Written stems are left alone; just virtual ones on non-rests take the solver's direction.
void WriteBack(MscriptBar& bar, int32_t li) {
  const TimingList& list = gRun.lists[li];
  for (int32_t i = 0; i < list.count; ++i) {
    const TimingEntry& e = list.entries[i];
    MscriptChord& c = bar.items[gRun.items[li][size_t(i)]].chord;
    c.starttime = e.start;
    c.voice = e.voice;
    c.column = e.column;
    c.tupletID = e.tupletId;
    c.tuplettransform = e.tupletRatio;
    if (c.virtualstem && !IsRestChord(c) && e.stem != 0) c.stemup = e.stem > 0 ? 1 : 0;
    if (c.noteCount > 0 && c.notes[0].shape == ShapeSBreveRest) c.duration = e.duration;
  }
}

// A pair is written back whole or not at all: if either stave fails to load or the solver refuses,
// both keep the cleared values from ResetBar.
void SolveGroup(MscriptSystem& s, int32_t k, bool pair, int32_t b, Rational L) {
  MscriptBar& upper = BarOfStave(s, k, b);
  bool ok = LoadList(0, upper, gRun.mode);
  if (!pair) {
    if (ok && SolveVoices(&gRun.lists[0], L, kVoiceLimit, gRun.switches) == 0) WriteBack(upper, 0);
    return;
  }
  MscriptBar& lower = BarOfStave(s, k + 1, b);
  ok = LoadList(1, lower, gRun.mode) && ok;
  if (ok && SolvePairVoices(&gRun.lists[0], &gRun.lists[1], L, kVoiceLimit, gRun.switches) == 0) {
    WriteBack(upper, 0);
    WriteBack(lower, 1);
  }
}

bool HasTime(const MscriptChord& c) { return c.voice >= 0 && !IsRationalUnset(c.starttime); }

// A grace chord takes the voice of the next timed, non-rest chord in item order, or failing that
// the nearest one before it; with neither it gets -1. It needs the solved voices and stem
// directions, so it runs after WriteBack.
void VoiceGraceChords(MscriptBar& bar) {
  for (int32_t k = 0; k < bar.itemCount; ++k) {
    MscriptBarItem& it = bar.items[k];
    if (it.tag != TagChord || !IsGraceChord(it.chord)) continue;
    auto usable = [&](int32_t i) {
      const MscriptBarItem& o = bar.items[i];
      return o.tag == TagChord && !IsGraceChord(o.chord) && !IsRestChord(o.chord) && HasTime(o.chord);
    };
    int32_t cand = -1, alt = -1;
    for (int32_t i = k + 1; i < bar.itemCount; ++i) {
      if (!usable(i)) continue;
      // The first later chord is the candidate; the next one starting at the same time is the
      // alternative. An up-stemmed grace before a down-stemmed candidate and an up-stemmed
      // alternative goes with the alternative.
      if (cand < 0) cand = i;
      else if (SameTime(bar.items[i].chord.starttime, bar.items[cand].chord.starttime)) {
        alt = i;
        break;
      }
    }
    if (cand < 0)
      for (int32_t i = k - 1; i >= 0 && cand < 0; --i)
        if (usable(i)) cand = i;
    if (cand < 0) {
      it.chord.voice = -1;
      continue;
    }
    int32_t take = cand;
    if (alt >= 0 && it.chord.stemup != bar.items[cand].chord.stemup && it.chord.stemup == bar.items[alt].chord.stemup)
      take = alt;
    it.chord.voice = bar.items[take].chord.voice;
  }
}

// The start must be set; both callers test for that first.
Rational ChordEnd(const MscriptChord& c) { return RationalAdd(c.starttime, GetChordDuration(c)); }

// An item is placed at the latest end of the timed chords to its left or the earliest start of
// those to its right, whichever is sooner. A clef after a half note from 0 and before a chord at
// 1/4 gets 1/4, not 1/2. With nothing to the left it gets 0; with nothing to the right the nominal
// length is the limit.
void TimeOtherItems(MscriptBar& bar, Rational L) {
  const Rational cap = IsRationalUnset(bar.timesiglength) ? L : bar.timesiglength;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    MscriptBarItem& it = bar.items[i];
    const bool grace = it.tag == TagChord && IsGraceChord(it.chord);
    if (it.tag == TagChord && !grace) continue;
    if (it.tag == TagBarline) continue;
    const int32_t X = GetBarItemColumn(it);
    Rational before = MakeRational(0, 1), after = cap;
    for (int32_t j = 0; j < bar.itemCount; ++j) {
      const MscriptBarItem& o = bar.items[j];
      // Grace chords are left out as reference points, so the times given to them in this loop
      // cannot influence later items.
      if (o.tag != TagChord || IsGraceChord(o.chord) || IsRationalUnset(o.chord.starttime)) continue;
      const int32_t h = GetChordHeadColumn(o.chord);
      if (h < X) {
        Rational e = ChordEnd(o.chord);
        if (RationalCompare(before, e) < 0) before = e;
      } else if (h > X && RationalCompare(o.chord.starttime, after) < 0) {
        after = o.chord.starttime;
      }
    }
    const Rational t = RationalCompare(before, after) <= 0 ? before : after;
    switch (it.tag) {
      case TagChord: it.chord.starttime = t; break;
      case TagClef: it.clef.timeslice = t; break;
      case TagKeySignature: it.keySignature.timeslice = t; break;
      case TagTimeSignature: it.timeSignature.timeslice = t; break;
      default: break;
    }
  }
  MscriptBarItem& last = bar.items[bar.itemCount - 1];
  QZ_CHECK(last.tag == TagBarline);
  // The closing barline stands at the bar's solved length, which may be shorter than the nominal
  // one.
  last.barline.timeslice = L;
}

// Whether every timed chord has a voice, and the latest chord end.
void Fill(const MscriptBar& bar, bool& voiced, Rational& latest) {
  // A bar without timed chords counts as voiced with a latest end of 0.
  voiced = true;
  latest = MakeRational(0, 1);
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || IsGraceChord(it.chord)) continue;
    if (it.chord.voice < 0) voiced = false;
    if (!IsRationalUnset(it.chord.starttime)) {
      Rational e = ChordEnd(it.chord);
      if (RationalCompare(latest, e) < 0) latest = e;
    }
  }
}

// In a bar of full length each stave is judged alone: all chords voiced and the latest end
// reaching L. A shortened bar must convince on every stave: if L is 1/4 and one stave ends at 1/8,
// the whole system's bar is marked incomplete. Invented staves are exempt from that agreement.
void SetCompleteness(MscriptSystem& s, int32_t b, Rational L, bool multiRest) {
  if (multiRest) {
    for (int32_t k = 0; k < s.staveCount; ++k) BarOfStave(s, k, b).complete = 1;
    return;
  }
  bool shorter = false;
  for (int32_t k = 0; k < s.staveCount; ++k) {
    const Rational N = BarOfStave(s, k, b).timesiglength;
    shorter = shorter || (!IsRationalUnset(N) && RationalCompare(N, L) > 0);
  }
  bool mismatch = false;
  for (int32_t k = 0; k < s.staveCount; ++k) {
    MscriptBar& bar = BarOfStave(s, k, b);
    bool voiced;
    Rational latest;
    Fill(bar, voiced, latest);
    if (shorter) {
      bar.complete = voiced ? 1 : 0;
      if (!s.staves[k].invented && !SameTime(latest, L)) mismatch = true;
    } else {
      bar.complete = voiced && RationalCompare(latest, L) >= 0 ? 1 : 0;
    }
  }
  if (shorter && mismatch)
    for (int32_t k = 0; k < s.staveCount; ++k) BarOfStave(s, k, b).complete = 0;
}

// The order matters: all staves are reset before BarLength reads them, the one length L is then
// shared by every group, and completeness is judged once all staves have their times.
void SolveBar(MscriptScore& score, ScorePos system, int32_t b) {
  MscriptSystem& s = SystemAt(score, system);
  for (int32_t k = 0; k < s.staveCount; ++k) ResetBar(BarOfStave(s, k, b), gRun.mode);
  bool multiRest = false;
  const Rational L = BarLength(score, system, b, gRun.mode, multiRest);
  ForEachGroup(s, [&](int32_t k, bool pair) {
    SolveGroup(s, k, pair, b, L);
    for (int32_t j = k; j <= k + (pair ? 1 : 0); ++j) {
      VoiceGraceChords(BarOfStave(s, j, b));
      TimeOtherItems(BarOfStave(s, j, b), L);
    }
  });
  SetCompleteness(s, b, L, multiRest);
}

// The score holds a system and every system a stave (pages without systems are passed over).
bool Timeable(const MscriptScore& score) {
  // Later code takes the first system, and stave 0 of each system, without testing for them, so
  // every entry point that solves bars asks this first.
  if (FirstSystemPosition(score).page < 0) return false;
  for (int32_t p = 0; p < score.pageCount; ++p)
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s)
      if (score.pages[p].systems[s].staveCount <= 0) return false;
  return true;
}

// Even when a single bar is to be solved, the nominal lengths and the default time signature are
// worked out again for the whole score. The timing flags are read once here and hold for the run.
void StartRun(MscriptScore& score, int32_t mode, bool triplets) {
  SetNominalLengths(score);
  gRun.mode = mode;
  gRun.triplets = triplets;
  gRun.switches = TimingSwitches{triplets, GetTimingFlag1(), GetTimingFlag2(), GetTimingFlag3()};
}

}  // namespace

// Modes 1 and 2 both let the solver find triplets; mode 2 also drops the written 2/3 ratios first.
// A score that is not timeable is left untouched.
void AssignBarTimesAndVoices(MscriptScore& score, int32_t mode) {
  if (!Timeable(score)) return;
  StartRun(score, mode, mode == 1 || mode == 2);
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    for (int32_t b = 0; b < s.staves[0].barCount; ++b) SolveBar(score, at, b);
  }
}

// Answers for the latest run, or 4/4 before any. The flag is true when the signature was read from
// the score's first bar, false when it was inferred.
DefaultTimeSignature GetDefaultTimeSignature() { return gRun.defaults; }

// Solves with mode 0, so written tuplets are kept and no triplets are sought. Other bars keep
// their times.
void ResolveBarTimes(MscriptScore& score, int32_t page, int32_t system, int32_t bar) {
  if (!Timeable(score)) return;
  StartRun(score, 0, false);
  SolveBar(score, ScorePos{page, system}, bar);
}

void ResolveBarTimesFrom(MscriptScore& score, int32_t page, int32_t system, int32_t bar, int32_t mode) {
  if (!Timeable(score)) return;
  StartRun(score, mode, mode == 1 || mode == 2);
  for (ScorePos at{page, system}; at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    // The starting bar applies to the first system alone; later systems begin at bar 0.
    const int32_t from = at.page == page && at.system == system ? bar : 0;
    for (int32_t b = std::max(from, 0); b < s.staves[0].barCount; ++b) SolveBar(score, at, b);
  }
}

// Applies BarLength's barline test to the first stave alone. It reads just the barlines, so no run
// is needed beforehand.
bool MayBeIrregularBar(MscriptScore& score, int32_t page, int32_t system, int32_t bar) {
  ScorePos at{page, system};
  MscriptSystem& s = SystemAt(score, at);
  if (!EndsPlain(BarOfStave(s, 0, bar))) return true;
  const MscriptBar* before = BarBefore(score, at, bar);
  return !before || !EndsPlain(*before);
}

}  // namespace quenz
