/*
 * Prepares a result score for export and answers what an exporter asks about it. Preparation
 * spells the notes one stave chain at a time, storing a clef code and alterations in the chords,
 * then adds up bar durations into bar starts. GetNotePitch relies on those stored values, so it
 * belongs after preparation. BuildPartSlots fills the shared table gSlots from the first system;
 * the slot lookups read it, so it must run before them and again for another score. The page
 * measures stand apart and use page, system and stave geometry only.
 */
#include "Quenz/exptutil.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Quenz/Attach.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Intmath.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Timevoic.h"
#include "Quenz/config.h"
#include "Quenz/mscrlook.h"

namespace quenz {

namespace {

// Indexed by clef code: the stave position whose step and octave are both 0. Pitch falls as the
// position number grows, so it is found as base minus position.
constexpr int32_t kClefBase[11] = {41, 48, 34, 29, 36, 22, 35, 33, 37, 39, 31};
constexpr int32_t kAccidAlter[8] = {0, 1, -1, 0, 2, -2, 1, -1};
// Ten octaves of seven steps. PitchIndex caps the octave at 9, which makes 9 * 7 + 6 = 69 the
// highest index.
constexpr int32_t kPitches = 70;

// The running state along one stave chain. An accidental is held per step and octave, so it alters
// its own octave only, while the key's alteration of a step reaches every octave.
struct PitchState {
  int32_t clef = 0;
  int32_t key[7] = {};
  int32_t alter[kPitches] = {};

  void ResetToKey() {
    for (int32_t i = 0; i < kPitches; ++i) alter[i] = key[i % 7];
  }
  void ClearKey() {
    std::fill(std::begin(key), std::end(key), 0);
    ResetToKey();
  }
  // Positive counts are sharps and negative ones flats: 2 raises F and C, -3 lowers B, E and A.
  // Counts beyond seven stop at seven.
  void SetKey(int32_t k) {
    std::fill(std::begin(key), std::end(key), 0);
    static const int32_t kSharps[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static const int32_t kFlats[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    for (int32_t i = 0; i < std::min(k, 7); ++i) key[kSharps[i]] = 1;
    for (int32_t i = 0; i < std::min(-k, 7); ++i) key[kFlats[i]] = -1;
    ResetToKey();
  }
};

std::vector<PartRange> gSlots;

int32_t PitchIndex(int32_t p, int32_t clef) {
  const PitchStep s = GetPitchStep(p, clef);
  return std::min(s.octave, 9) * 7 + s.step;
}

// Gives a note without a printed accidental the alteration of the note it is tied from. The left
// note must be spelled already, which the walk along the chain provides. PitchState is left alone,
// so a tied F sharp crossing a barline stays sharp while the next F in the new bar follows the key
// again.
void CarryTiedAlteration(MscriptScore& score, ScorePos note) {
  MscriptChord& c = GetItemAtPosition(score, note).chord;
  if (c.notes[note.note].accid != AccidNone || IsRationalUnset(c.starttime)) return;
  int32_t ending = -1, starting = -1;
  FindTiesAtNote(score, &ending, &starting, note);
  if (ending < 0) return;
  const MscriptSlur& slur = score.pages[note.page].systems[note.system].slurs[ending];
  const ScorePos from = ResolveSlurLeftEnd(score, note.page, note.system, slur);
  // FindTiesAtNote only reports ties that passed SlurEndsValid, so this left end has resolved once
  // before. It may lie in an earlier system than the note.
  QZ_CHECK(from.page >= 0);
  const MscriptChord& fc = GetItemAtPosition(score, from).chord;
  QZ_CHECK(from.note >= 0 && from.note < std::clamp(fc.noteCount, 0, kMaxChordNotes));
  c.notes[note.note].alter = fc.notes[from.note].alter;
}

// Spells one chain in reading order. A printed accidental sets the alteration for its pitch; a
// note without one takes what is in force there, and a tie may then override that for the single
// note.
void SpellChain(MscriptScore& score, int32_t k) {
  PitchState state;
  ForEachChainStave(score, k, [&](ScorePos pos, MscriptStave& st) {
    // The key starts empty on each stave of the chain and comes from the key signature items found
    // there. The clef is kept from the stave before until a clef item replaces it.
    state.ClearKey();
    for (pos.bar = 0; pos.bar < st.barCount; ++pos.bar) {
      MscriptBar& bar = st.bars[pos.bar];
      for (pos.item = 0; pos.item < bar.itemCount; ++pos.item) {
        MscriptBarItem& it = bar.items[pos.item];
        switch (it.tag) {
          case TagChord: {
            MscriptChord& c = it.chord;
            // Stored for rests too, before they are skipped. Later pitch lookups need this code to
            // read the stave position without walking the chain again.
            c.clefcode = state.clef;
            if (IsRestChord(c)) break;
            const int32_t n = std::clamp(c.noteCount, 0, kMaxChordNotes);
            for (pos.note = 0; pos.note < n; ++pos.note) {
              MscriptNote& note = c.notes[pos.note];
              const int32_t pi = PitchIndex(note.p, state.clef);
              if (note.accid == AccidNone) {
                note.alter = state.alter[pi];
              } else {
                QZ_CHECK(note.accid < 8);
                note.alter = kAccidAlter[note.accid];
                state.alter[pi] = note.alter;
              }
              CarryTiedAlteration(score, pos);
            }
            pos.note = 0;
            break;
          }
          case TagClef:
            state.clef = GetClefCode(it.clef);
            state.ResetToKey();
            break;
          // Accidentals lapse at a barline item, not at the end of a bar record.
          case TagBarline: state.ResetToKey(); break;
          case TagKeySignature: state.SetKey(it.keySignature.key); break;
          default: break;
        }
      }
    }
  });
}

// A bar the timing could not reach (read without it) lasts nothing.
Rational LengthOf(const MscriptBar& bar) {
  const Rational r = GetBarDuration(&bar);
  return IsRationalUnset(r) ? MakeRational(0, 1) : r;
}

// Sets every bar's start from the durations and returns the total length. The first stave decides
// how long a system lasts: with two bars of 3/4 there, they start at 0 and 3/4 and the next system
// at 3/2.
Rational SetBarStarts(MscriptScore& score) {
  Rational t = MakeRational(0, 1);
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) {
    MscriptSystem& s = SystemAt(score, at);
    if (s.staveCount == 0) continue;
    Rational length = MakeRational(0, 1);
    for (int32_t b = 0; b < s.staves[0].barCount; ++b) length = RationalAdd(length, LengthOf(s.staves[0].bars[b]));
    for (int32_t k = 0; k < s.staveCount; ++k) {
      // Each stave starts afresh from the system's start, so a stave whose bars add up differently
      // cannot shift the systems after it.
      Rational run = t;
      for (int32_t b = 0; b < s.staves[k].barCount; ++b) {
        s.staves[k].bars[b].barstart = run;
        run = RationalAdd(run, LengthOf(s.staves[k].bars[b]));
      }
    }
    t = RationalAdd(t, length);
  }
  return t;
}

bool Timeable(const MscriptScore& score) { return score.pages && score.pageCount > 0; }

// A stave joined to the one below, when there is one below.
bool JoinsBelow(const MscriptSystem& s, int32_t k) { return s.staves[k].joinedtobelow && k + 1 < s.staveCount; }


}  // namespace

// An empty score yields length 0 and is left untouched. The chains are counted on the first
// system.
Rational PrepareExportTimes(MscriptScore& score) {
  if (!Timeable(score)) return MakeRational(0, 1);
  if (const MscriptSystem* first = FirstSystemRecord(score))
    for (int32_t k = 0; k < first->staveCount; ++k) SpellChain(score, k);
  return SetBarStarts(score);
}

void PrepareReadScoreForExport(MscriptScore& score) {
  // Timing has to come first: the tie spelling skips chords with no start time, and bar starts are
  // sums of bar durations.
  AssignBarTimesAndVoices(score, score.preedit);
  AttachSymbolsToChords(score);
  PrepareExportTimes(score);
}

// Splits the distance from the clef's base into step and octave. With clef code 0 and position 6,
// 41 - 6 = 35 gives step 0 and octave 5, MIDI note 60. Positions past the base are held at step 0,
// octave 0. The octave is not capped here; GetPitchOctave does that.
PitchStep GetPitchStep(int32_t p, int32_t clefCode) {
  QZ_CHECK(clefCode >= 0 && clefCode <= 10);
  const int32_t v = std::max(kClefBase[clefCode] - p, 0);
  return PitchStep{v % 7, v / 7};
}

int32_t GetPitchOctave(int32_t p, int32_t clefCode) { return std::min(GetPitchStep(p, clefCode).octave, 9); }

NotePitch GetNotePitch(const MscriptChord& chord, int32_t note) {
  QZ_CHECK(note >= 0 && note < std::clamp(chord.noteCount, 0, kMaxChordNotes));
  const MscriptNote& n = chord.notes[note];
  return NotePitch{GetPitchStep(n.p, chord.clefcode).step, GetPitchOctave(n.p, chord.clefcode), n.alter};
}

// The upper stave of a joined pair adds nothing and the lower adds one part; an unjoined stave
// adds one, or two when its voices are split. With staves 0 and 1 joined and stave 2 split, the
// count is 0 + 1 + 2 = 3.
int32_t CountExportParts(const MscriptScore& score) {
  const MscriptSystem* s = FirstSystemRecord(score);
  if (!s) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < s->staveCount; ++k) {
    if (JoinsBelow(*s, k)) continue;
    // The lower stave of a joined pair is one part with it, whatever its voices.
    const bool lowerOfPair = k > 0 && JoinsBelow(*s, k - 1);
    n += lowerOfPair ? 1 : 1 + (s->staves[k].voicessplit ? 1 : 0);
  }
  return n;
}

// Numbers the parts slot by slot. Both slots of a joined pair hold the same range, so for a joined
// pair followed by a split stave the ranges are 0-1, 0-1 and 1-3, the end being exclusive.
void BuildPartSlots(const MscriptScore& score) {
  gSlots.clear();
  const MscriptSystem* s = FirstSystemRecord(score);
  if (!s) return;
  gSlots.resize(size_t(s->staveCount));
  int32_t n = 0;
  for (int32_t k = 0; k < s->staveCount;) {
    const int32_t st = ChainStaveOf(*s, k);
    if (JoinsBelow(*s, st) && k + 1 < s->staveCount) {
      gSlots[size_t(k)] = gSlots[size_t(k + 1)] = PartRange{n, n + 1};
      n += 1;
      k += 2;
    } else {
      const int32_t parts = 1 + (s->staves[st].voicessplit ? 1 : 0);
      gSlots[size_t(k)] = PartRange{n, n + parts};
      n += parts;
      k += 1;
    }
  }
  // The two functions walk the staves separately, so a change to the counting rule must be made in
  // both.
  QZ_CHECK(n == CountExportParts(score));
}

int32_t GetPartSlotCount() { return int32_t(gSlots.size()); }

// Returns the first slot holding the part; twoSlots, which may be null, tells whether a later slot
// holds it too, as with a joined pair. A part outside the table aborts the engine.
int32_t GetPartSlot(int32_t part, bool* twoSlots) {
  for (size_t k = 0; k < gSlots.size(); ++k)
    if (part >= gSlots[k].first && part < gSlots[k].end) {
      bool two = false;
      for (size_t j = k + 1; j < gSlots.size() && !two; ++j) two = part >= gSlots[j].first && part < gSlots[j].end;
      if (twoSlots) *twoSlots = two;
      return int32_t(k);
    }
  EngineAbort(__FILE__, __LINE__);
}

PartRange GetSlotPartRange(int32_t slot) {
  QZ_CHECK(slot >= 0 && slot < int32_t(gSlots.size()));
  return gSlots[size_t(slot)];
}

// A slur counts only when both ends resolve and lie on different items, so one between two notes
// of the same chord is refused.
bool SlurEndsValid(const MscriptScore& score, int32_t page, int32_t system, int32_t i) {
  const MscriptSystem& s = score.pages[page].systems[system];
  QZ_CHECK(i >= 0 && i < s.slurCount);
  const ScorePos l = ResolveSlurLeftEnd(score, page, system, s.slurs[i]);
  const ScorePos r = ResolveSlurRightEnd(score, page, system, s.slurs[i]);
  if (l.page < 0 || r.page < 0) return false;
  if (l.page == r.page && l.system == r.system && l.stave == r.stave && l.bar == r.bar && l.item == r.item) return false;
  MscriptScore& m = const_cast<MscriptScore&>(score);
  // On a stave with split voices the stem direction stands for the voice, and a slur has to stay
  // within one voice.
  if (StaveAt(m, l).voicessplit)
    return GetItemAtPosition(m, l).chord.stemup == GetItemAtPosition(m, r).chord.stemup;
  return true;
}

namespace {

// Compares no page or system: the reference is taken to lie in the system whose slur list is being
// searched.
bool IsNote(const MscriptNoteRef& ref, ScorePos note) {
  return ref.stave == note.stave && ref.bar == note.bar && ref.item == note.item && ref.note == note.note;
}

bool IsResolvedNote(ScorePos end, ScorePos note) {
  return end.page == note.page && end.system == note.system && end.stave == note.stave && end.bar == note.bar &&
         end.item == note.item && end.note == note.note;
}

// Writes indices into the slur list of the note's own system, ties left out. The caller's array
// needs room for kMaxSlursAtNote entries; further slurs are dropped.
int32_t ListSlursAt(const MscriptScore& score, int32_t* out, ScorePos note, bool starting) {
  const MscriptSystem& s = score.pages[note.page].systems[note.system];
  int32_t n = 0;
  for (int32_t i = 0; i < s.slurCount && n < kMaxSlursAtNote; ++i) {
    if (s.slurs[i].tie || !SlurEndsValid(score, note.page, note.system, i)) continue;
    const ScorePos end = starting ? ResolveSlurLeftEnd(score, note.page, note.system, s.slurs[i])
                                  : ResolveSlurRightEnd(score, note.page, note.system, s.slurs[i]);
    if (IsResolvedNote(end, note)) out[n++] = i;
  }
  return n;
}

}  // namespace

// Compares the stored attachments, not the resolved ends as ListSlursAt does. If several ties
// match, the last one in the list wins.
void FindTiesAtNote(const MscriptScore& score, int32_t* ending, int32_t* starting, ScorePos note) {
  *ending = *starting = -1;
  const MscriptSystem& s = score.pages[note.page].systems[note.system];
  for (int32_t i = 0; i < s.slurCount; ++i) {
    if (!s.slurs[i].tie || !SlurEndsValid(score, note.page, note.system, i)) continue;
    if (IsNote(s.slurs[i].leftAttach, note)) *starting = i;
    if (IsNote(s.slurs[i].rightAttach, note)) *ending = i;
  }
}

int32_t ListSlursStartingAt(const MscriptScore& score, int32_t* out, ScorePos note) {
  return ListSlursAt(score, out, note, true);
}
int32_t ListSlursEndingAt(const MscriptScore& score, int32_t* out, ScorePos note) {
  return ListSlursAt(score, out, note, false);
}

bool IsHairpin(const MscriptDynamic& d) { return d.type < 2; }
bool HasBothEnds(const MscriptDynamic& d) {
  return d.startBar >= 0 && d.startItem >= 0 && d.endBar >= 0 && d.endItem >= 0;
}
bool IsEnding(const MscriptFlowControl& f) { return f.type >= FlowEnding1 && f.type <= FlowEnding4; }
bool HasStartAndEndBar(const MscriptFlowControl& f) { return f.startBar >= 0 && f.endBar >= 0; }

// Renumbers the bar's tuplet ids first, which is why the bar is not const, then checks ids 0 to n
// - 1 one at a time.
bool TupletHasMixedStems(MscriptBar& bar) {
  const int32_t n = RenumberTupletIds(bar);
  for (int32_t id = 0; id < n; ++id) {
    bool up = false, down = false;
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      const MscriptBarItem& it = bar.items[i];
      if (it.tag != TagChord || it.chord.tupletID != id) continue;
      (it.chord.stemup ? up : down) = true;
    }
    if (up && down) return true;
  }
  return false;
}

// A unit is a sixteenth of the page's spacing, which is held in 1024ths of a pixel. At 300 dots
// per inch a spacing of 25600 is 25 pixels, so a unit is 25 / 16 / 300 * 25.4, about 0.132 mm.
UnitScale MmPerUnit(const MscriptScore& score, int32_t page) {
  QZ_CHECK(page >= 0 && page < score.pageCount);
  const int32_t resolution = GetImageResolution();
  return UnitScale{score.pages[page].spacing / 1024.0 / 16.0 / resolution * 25.4, resolution};
}

void MeasurePageLayout(PageMeasures& out, const MscriptScore& score) {
  out = PageMeasures{};
  if (!score.pages || score.pageCount <= 0) return;
  // Stave sizes: the two strongest peaks of a 0.1 mm histogram.
  int32_t hist[300] = {};
  for (int32_t p = 0; p < score.pageCount; ++p) {
    const double u = MmPerUnit(score, p).mmPerUnit;
    const MscriptPage& page = score.pages[p];
    for (int32_t s = 0; s < page.systemCount; ++s)
      for (int32_t k = 0; k < page.systems[s].staveCount; ++k) {
        const MscriptStave& st = page.systems[s].staves[k];
        if (st.invented) continue;
        const int32_t bin = RoundHalfAway(st.size * u * 10.0);
        // A stave of 7.0 mm lands in bin 70; sizes of 30 mm and more are left out.
        if (bin >= 0 && bin < 300) ++hist[bin];
      }
  }
  int32_t smooth[300] = {}, peaks[300] = {};
  static const int32_t kWeights[5] = {2, 3, 8, 3, 2};
  // Spreads each count over its neighbours so that slightly varying sizes form one peak: five
  // staves in bin 70 give 40 there, 15 in bins 69 and 71, and 10 in 68 and 72. Peaks below 3 mm
  // are not considered.
  for (int32_t b = 30; b < 300; ++b)
    for (int32_t w = -2; w <= 2; ++w)
      if (b + w >= 0 && b + w < 300) smooth[b] += kWeights[w + 2] * hist[b + w];
  KeepLocalMaxima(peaks, smooth, 300, 5);
  int32_t first = -1, second = -1;
  for (int32_t b = 0; b < 300; ++b) {
    if (peaks[b] <= 0) continue;
    if (first < 0 || peaks[b] >= peaks[first]) {
      second = first;
      first = b;
    } else if (second < 0 || peaks[b] >= peaks[second]) {
      second = b;
    }
  }
  if (first >= 0) {
    const int32_t v1 = peaks[first], v2 = second >= 0 ? peaks[second] : 0;
    // The second size counts only if its peak exceeds a quarter of the first: 120 against 40 keeps
    // both, 200 against 40 keeps one. When both stay, the larger size becomes staveSize, even if
    // it is the rarer.
    if (second >= 0 && v1 < 4 * v2) {
      out.staveSize = std::max(first, second) * 0.1;
      out.secondStaveSize = std::min(first, second) * 0.1;
    } else {
      out.staveSize = first * 0.1;
      out.secondStaveSize = 0;
    }
  }
  // Page, margins and system distance.
  double top = 1e300, bottom = 1e300, sumL = 0, sumR = 0;
  std::vector<double> widths;
  double u = 0;
  for (int32_t p = 0; p < score.pageCount; ++p) {
    u = MmPerUnit(score, p).mmPerUnit;
    const MscriptPage& page = score.pages[p];
    out.pageWidth = std::max(out.pageWidth, page.width * u);
    out.pageHeight = std::max(out.pageHeight, page.height * u);
    if (page.systemCount > 0) {
      const MscriptSystem& last = page.systems[page.systemCount - 1];
      top = std::min(top, page.systems[0].top * u);
      bottom = std::min(bottom, (page.height - last.top - last.height) * u);
    }
    for (int32_t s = 0; s < page.systemCount && widths.size() < 10000; ++s) {
      const MscriptSystem& sys = page.systems[s];
      sumL += sys.left * u;
      sumR += (page.width - sys.width - sys.left) * u;
      widths.push_back(sys.width);
    }
  }
  if (widths.empty()) return;
  const double L = sumL / double(widths.size()), R = sumR / double(widths.size());
  const double w = widths[widths.size() * 7 / 8];
  // What the mean margins and the chosen width leave over is split evenly. For a 210 mm page with
  // margins 15 and 17 and width 170, spare is 4, and 19 + 21 + 170 makes 210 again.
  const double spare = (out.pageWidth - L - R - w * u) / 2;
  out.leftMargin = L + spare;
  out.rightMargin = R + spare;
  if (out.leftMargin < 0) {
    out.rightMargin += -out.leftMargin;
    out.leftMargin = 0;
  }
  if (out.rightMargin < 0) {
    out.leftMargin += -out.rightMargin;
    out.rightMargin = 0;
  }
  const double h = 2.5 * out.staveSize;
  // At most 2.5 stave sizes of the space above count as system distance and the rest is margin.
  // With 7 mm staves the limit is 17.5: a top of 40 gives distance 17.5 and margin 22.5, a top of
  // 12 gives 12 and 0.
  out.topSystemDistance = std::min(top, h);
  out.topMargin = top - out.topSystemDistance;
  out.bottomMargin = std::max(bottom - h, 0.0);
}

}  // namespace quenz
