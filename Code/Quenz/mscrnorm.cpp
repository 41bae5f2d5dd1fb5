/*
 * Brings a result score into the regular shape that later steps count on, then has times, voices
 * and symbol attachments worked out for export. Systems are first squared to one stave count;
 * chords spanning staves are then split, time signatures agreed across staves, lyrics cut at
 * hyphens, and staves linked and numbered into chains. The order matters, because later steps
 * index staves and bars on the strength of earlier ones. Functions that can fail return false or a
 * message key, and null means success. Changes are made in place, so a failure leaves the score
 * partly changed.
 */
#include "Quenz/mscrnorm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "Quenz/Attach.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Timevoic.h"
#include "Quenz/config.h"
#include "Quenz/exptutil.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// Largest staveoffset that is handed out to another stave; it also sizes the counts array in
// DistributeChordToStaves, with one slot for each offset from 0 to 5.
constexpr int32_t kMaxStaveOffset = 5;

template <class Fn>
void ForEachSystem(MscriptScore& score, Fn&& fn) {
  // The walk can't be stopped from inside fn, which is why callers that can fail test their own ok
  // flag in the callback.
  for (ScorePos at = FirstSystemPosition(score); at.page >= 0; at = NextSystemPosition(score, at)) fn(at, SystemAt(score, at));
}

bool HasSystems(const MscriptScore& score) {
  // Pages without systems don't count: one system anywhere is enough.
  if (!score.pages || score.pageCount <= 0) return false;
  for (int32_t p = 0; p < score.pageCount; ++p)
    if (score.pages[p].systemCount > 0) return true;
  return false;
}

// ---- 1. Squaring the systems ----

bool PadSystemWithInventedStaves(MscriptSystem& s, int32_t n) {
  // Adds staves below the existing ones until there are n, each with as many bars as the top stave
  // and only a closing barline in each bar.
  const int32_t a = s.staveCount;
  if (a >= n) return true;
  bool ok = a == 0 ? HeapAllocZeroed(s.staves, n * int32_t(sizeof(MscriptStave)))
                   : HeapResizeArray(s.staves, int32_t(sizeof(MscriptStave)), a, n);
  // The pointer to the last real stave is taken only after this point, since resizing may move the
  // array.
  if (!ok) return false;
  // A system without staves takes its new ones from its own top and has no bars to copy.
  const MscriptStave* above = a > 0 ? &s.staves[a - 1] : nullptr;
  const int32_t bars = a > 0 ? s.staves[0].barCount : 0;
  for (int32_t j = a; j < n; ++j) {
    MscriptStave& st = s.staves[j];
    InitStave(st);
    st.invented = 1;
    st.left = s.left;
    st.width = s.width;
    // New staves follow at steps of 192. Below a last stave at 300 they come to 492 and 684; in a
    // system without staves the first lands on the system's own top.
    st.top = (above ? above->top : s.top - 192) + (j - a + 1) * 192;
    // The count grows one stave at a time, after InitStave, so a failed allocation further on
    // leaves no uninitialised stave inside the count. barCount is raised in the same way below.
    s.staveCount = j + 1;
    if (bars <= 0) continue;
    if (!HeapAllocZeroed(st.bars, bars * int32_t(sizeof(MscriptBar)))) return false;
    st.barCapacity = bars;
    for (int32_t b = 0; b < bars; ++b) {
      MscriptBar& bar = st.bars[b];
      InitBar(bar);
      st.barCount = b + 1;
      // The bar count came from the top stave, so the stave used as model must have at least as
      // many bars.
      QZ_CHECK(b < above->barCount);
      const MscriptBar& model = above->bars[b];
      QZ_CHECK(model.itemCount > 0 && model.items[model.itemCount - 1].tag == TagBarline);
      if (!HeapAlloc(bar.items, int32_t(sizeof(MscriptBarItem)))) return false;
      // Copying the closing barline gives the new bar the same kind of line as the bar above it,
      // and meets the rule that a bar ends with a barline.
      bar.items[0] = model.items[model.itemCount - 1];
      bar.itemCount = bar.itemCapacity = 1;
    }
  }
  // The height runs from the system's top to 64 below the top of its new last stave.
  s.height = s.staves[n - 1].top - s.top + 64;
  return true;
}

// ---- 2. Chords that span staves ----

int32_t FindCrossStaveBeamId(const MscriptBar& bar) {
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord) continue;
    // One note with a positive offset marks its whole beam group for splitting; -1 tells the
    // caller that the bar has none left.
    for (int32_t n = 0; n < std::clamp(it.chord.noteCount, 0, kMaxChordNotes); ++n)
      if (it.chord.notes[n].staveoffset > 0) return it.chord.beamId;
  }
  return -1;
}

void SetSingleChordFlagRow(MscriptChord& c) {
  // Virtual stems keep their flag place, and without notes there would be no outer note to measure
  // from.
  if (c.virtualstem || c.noteCount <= 0) return;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t n = 0; n < c.noteCount; ++n) {
    lo = std::min(lo, c.notes[n].p);
    hi = std::max(hi, c.notes[n].p);
  }
  // The stem ends seven offsets beyond the outer note but always reaches at least the centre line,
  // row 32. Upward from offset 0 gives -24; upward from offset 10 would give 56 and is held at 32.
  const int32_t row = c.stemup ? std::min(8 * (lo - 7) + 32, 32) : std::max(8 * (hi + 7) + 32, 32);
  c.flagposn = MakeStavePoint(row, StavePointHorizontal(c.flagposn));
}

MscriptChord KeepNotesOfStaveOffset(int32_t k, const MscriptChord& from) {
  MscriptChord c = from;
  c.nofnodes = 1;
  // The beams become flags; an unbeamed chord keeps the flags it has.
  c.nflags = std::max({from.nflags, from.nofleft, from.nofright});
  c.nofleft = c.nofright = 0;
  int32_t kept = 0;
  // Notes are read from the untouched source and packed to the front of the copy. Their offset
  // becomes 0 because they will belong to the stave they are moved to.
  for (int32_t n = 0; n < std::clamp(from.noteCount, 0, kMaxChordNotes); ++n)
    if (from.notes[n].staveoffset == k) {
      c.notes[kept] = from.notes[n];
      c.notes[kept].staveoffset = 0;
      ++kept;
    }
  c.noteCount = kept;
  // Needs the reduced notes and count, so it comes after them.
  c.headend = GetChordOuterNoteOffset(c);
  SetSingleChordFlagRow(c);
  return c;
}

bool DistributeChordToStaves(MscriptSystem& s, int32_t k, int32_t b, const MscriptChord& chord) {
  int32_t counts[kMaxStaveOffset + 1] = {};
  for (int32_t n = 0; n < std::clamp(chord.noteCount, 0, kMaxChordNotes); ++n) {
    const int32_t o = chord.notes[n].staveoffset;
    if (o >= 0 && o <= kMaxStaveOffset) ++counts[o];
  }
  for (int32_t o = 0; o <= kMaxStaveOffset; ++o) {
    // Offsets without notes would produce empty chords and are skipped, as is a share that would
    // fall below the system's last stave.
    if (counts[o] == 0 || k + o >= s.staveCount) continue;
    MscriptStave& st = s.staves[k + o];
    QZ_CHECK(b < st.barCount);
    // Offset 0 is handled like the others, so the notes that stay are put back on their own stave
    // as a separate chord.
    if (!InsertUnbeamedChord(st.bars[b], KeepNotesOfStaveOffset(o, chord))) return false;
  }
  return true;
}

bool SplitCrossStaveBeamGroup(MscriptSystem& s, int32_t k, int32_t b, int32_t id) {
  MscriptBar& bar = s.staves[k].bars[b];
  // The group is copied out before anything is removed or inserted, because both change the item
  // positions in this bar.
  std::vector<MscriptChord> group;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    MscriptBarItem& it = bar.items[i];
    if (it.tag != TagChord || it.chord.beamId != id) continue;
    group.push_back(it.chord);
    // Zero notes serves as the removal mark for the loop below.
    it.chord.noteCount = 0;
  }
  // Runs backward so that a removal doesn't shift the items still to be visited.
  for (int32_t i = bar.itemCount - 1; i >= 0; --i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.noteCount == 0) RemoveBarItem(bar, i);
  // The whole group is dissolved, including chords that lay on one stave. Every note put back has
  // offset 0, so the next search doesn't find this group again.
  for (const MscriptChord& c : group)
    if (!DistributeChordToStaves(s, k, b, c)) return false;
  return true;
}

// ---- 3. One time signature per bar and system ----

struct TimeSigRef {
  // Indices rather than pointers. They stay valid while the signatures are unified, since items
  // are added and sorted only on staves that have no entry in the list.
  int32_t stave, item;
};

// Compares the two numbers alone; signatures that differ in place or in showasalpha still count as
// equal.
bool SameKey(const MscriptTimeSignature& a, const MscriptTimeSignature& b) { return a.top == b.top && a.bottom == b.bottom; }

bool UnifyBarTimeSignature(MscriptSystem& s, int32_t b) {
  std::vector<TimeSigRef> list;
  for (int32_t k = 0; k < s.staveCount; ++k) {
    QZ_CHECK(b < s.staves[k].barCount);
    const MscriptBar& bar = s.staves[k].bars[b];
    int32_t found = 0;
    for (int32_t i = 0; i < bar.itemCount; ++i)
      if (bar.items[i].tag == TagTimeSignature) {
        // A stave may have at most one time signature in a bar; a second one aborts.
        QZ_CHECK(++found == 1);
        list.push_back(TimeSigRef{k, i});
      }
  }
  // A bar without a time signature on any stave stays as it is.
  if (list.empty()) return true;
  auto sig = [&](const TimeSigRef& r) -> MscriptTimeSignature& {
    return s.staves[r.stave].bars[b].items[r.item].timeSignature;
  };
  // The vote is between the first signature met and the first that differs from it. A third kind
  // gets no votes, though its column still enters the average.
  MscriptTimeSignature a = sig(list[0]), bSig{};
  int32_t countA = 0, countB = 0;
  int64_t columns = 0;
  for (const TimeSigRef& r : list) {
    const MscriptTimeSignature& t = sig(r);
    columns += StavePointHorizontal(t.centre);
    if (SameKey(t, a)) {
      // Keeps the latest equal signature, so place and appearance come from the lowest stave that
      // agrees.
      a = t;
      ++countA;
    } else if (countB == 0 || SameKey(t, bSig)) {
      bSig = t;
      ++countB;
    }
  }
  // The second kind needs a strict majority over the first: 4/4, 3/4, 3/4 gives 3/4, while one of
  // each keeps the upper stave's.
  MscriptTimeSignature chosen = countB > countA ? bSig : a;
  // All staves get the average column so that the signatures line up: columns 40, 44 and 48 give
  // 44.
  chosen.centre = MakeStavePoint(StavePointVertical(chosen.centre), int32_t(columns / int64_t(list.size())));
  for (int32_t k = 0; k < s.staveCount; ++k) {
    auto at = std::find_if(list.begin(), list.end(), [&](const TimeSigRef& r) { return r.stave == k; });
    if (at != list.end()) {
      MscriptTimeSignature& t = sig(*at);
      t.showasalpha = chosen.showasalpha;
      t.top = chosen.top;
      t.bottom = chosen.bottom;
      t.row = chosen.row;
      t.column = chosen.column;
      t.centre = chosen.centre;
      t.timeslice = chosen.timeslice;
      continue;
    }
    MscriptBar& bar = s.staves[k].bars[b];
    if (!AppendBarItem(bar)) return false;
    MscriptBarItem& it = bar.items[bar.itemCount - 1];
    it.tag = TagTimeSignature;
    it.timeSignature = chosen;
    // The new item was appended behind the closing barline, which has to be the last item again.
    SortBarItems(bar);
  }
  return true;
}

// ---- 4. Hyphenated lyrics ----

void MoveLeadingHyphens(MscriptLyricLine& line) {
  // Turns "foo" and "-bar" into "foo-" and "bar". The first element has nothing before it and
  // keeps its hyphen.
  for (int32_t i = 1; i < line.elementCount; ++i) {
    MscriptLyricElement& prev = line.elements[i - 1];
    MscriptLyricElement& e = line.elements[i];
    // The length limit leaves room for the added hyphen; with a longer neighbour both texts stay
    // unchanged.
    if (e.text[0] != '-' || std::strlen(prev.text) > 30) continue;
    std::strcat(prev.text, "-");
    // Moves the rest one place left; the old length is just enough to include the terminating
    // zero.
    std::memmove(e.text, e.text + 1, std::strlen(e.text));
    prev.midc += 8;
    prev.c0 = prev.c1 = prev.midc;
    e.midc += 8;
    e.c0 = e.c1 = e.midc;
  }
}

bool AttachedTo(const MscriptLyricElement& e, const ChordRef& c) { return e.bar == c.bar && e.item == c.item; }

void SplitHyphenatedElement(MscriptStave& st, MscriptLyricLine& line, int32_t e) {
  // A copy, because appending an element later may move the array.
  const MscriptLyricElement whole = line.elements[e];
  const char* hyphen = std::strchr(whole.text, '-');
  if (!hyphen) return;
  MscriptLyricElement first = whole, second = whole;
  // The hyphen stays with the first half: "Glo-ria" becomes "Glo-" and "ria".
  const size_t cut = size_t(hyphen - whole.text) + 1;
  std::memset(first.text, 0, sizeof first.text);
  std::memcpy(first.text, whole.text, cut);
  std::memset(second.text, 0, sizeof second.text);
  std::strncpy(second.text, whole.text + cut, kLyricTextChars);
  // Each half needs two characters, so a text that merely ends in a hyphen isn't split.
  if (std::strlen(first.text) < 2 || std::strlen(second.text) < 2) return;
  // Each half moves away from the old centre by half the width of the other. For "Glo-ria" centred
  // on 100 the widths are 72 and 48, which puts the halves at 76 and 136.
  first.midc = whole.midc - EstimateTextWidth(second.text) / 2;
  first.c0 = first.c1 = first.midc;
  second.midc = whole.midc + EstimateTextWidth(first.text) / 2;
  second.c0 = second.c1 = second.midc;
  const ChordRef a = FindNearestChord(st, first.midc, KindLyricSplit);
  const ChordRef b = FindNearestChord(st, second.midc, KindLyricSplit);
  // The split is made only if the halves find two different chords; otherwise the text stays
  // whole.
  if (a.bar < 0 || b.bar < 0 || (a.bar == b.bar && a.item == b.item)) return;
  for (int32_t i = 0; i < line.elementCount; ++i) {
    if (i == e || (i == 0 && e == 0)) continue;
    // A chord that already has another syllable of this line can't take a half, so the split is
    // dropped.
    if (AttachedTo(line.elements[i], a) || AttachedTo(line.elements[i], b)) return;
  }
  // The append comes before the element is overwritten, so on failure the line keeps its whole
  // text.
  if (!AppendLyricElement(line)) return;
  line.elements[e] = first;
  line.elements[line.elementCount - 1] = second;
  SortLyricElements(line);
}

}  // namespace

int32_t EstimateTextWidth(const char* text) {
  double w = 0;
  // Capitals count 0.6 and other characters 0.4 of a 40-unit size. The cast is needed because
  // isupper is undefined for negative char values.
  for (const char* c = text; *c; ++c) w += std::isupper(static_cast<unsigned char>(*c)) ? 0.6 : 0.4;
  return int32_t(40 * w + 0.5);
}

bool SquareSystems(MscriptScore& score) {
  int32_t n = 0;
  // The target is the largest stave count in the whole score, so this pass has to finish before
  // any system is padded.
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) { n = std::max(n, s.staveCount); });
  bool ok = true;
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    if (ok && s.staveCount < n) ok = PadSystemWithInventedStaves(s, n);
  });
  return ok;
}

bool SplitMultiStaveChords(MscriptScore& score) {
  bool ok = true;
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    // The search starts again after each split, since splitting rearranges the bar's items and may
    // leave a further group that spans staves.
    for (int32_t k = 0; k < s.staveCount && ok; ++k)
      for (int32_t b = 0; b < s.staves[k].barCount && ok; ++b)
        for (int32_t id = FindCrossStaveBeamId(s.staves[k].bars[b]); id >= 0 && ok;
             id = FindCrossStaveBeamId(s.staves[k].bars[b]))
          ok = SplitCrossStaveBeamGroup(s, k, b, id);
  });
  return ok;
}

bool UnifyTimeSignatures(MscriptScore& score) {
  bool ok = true;
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    // The bar count is read from stave 0, and the other staves must have at least as many bars or
    // UnifyBarTimeSignature aborts.
    if (s.staveCount == 0) return;
    for (int32_t b = 0; b < s.staves[0].barCount && ok; ++b) ok = UnifyBarTimeSignature(s, b);
  });
  return ok;
}

void SplitHyphenatedLyrics(MscriptScore& score) {
  if (!score.preedit) return;
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) {
      MscriptStave& st = s.staves[k];
      // Leading hyphens are moved first, for all lines of the stave, so that they end the previous
      // syllable before elements are cut.
      for (int32_t l = 0; l < st.lyricLineCount; ++l) MoveLeadingHyphens(st.lyricLines[l]);
      // The element count is read again at each step, so an added second half can be visited and
      // cut at its next hyphen. A first half ends in its hyphen and isn't cut again.
      for (int32_t l = 0; l < st.lyricLineCount; ++l)
        for (int32_t e = 0; e < st.lyricLines[l].elementCount; ++e) SplitHyphenatedElement(st, st.lyricLines[l], e);
    }
  });
}

void DefaultStaveLinks(MscriptScore& score) {
  ScorePos last = kNoPos;
  ForEachSystem(score, [&](ScorePos at, MscriptSystem& s) {
    last = at;
    for (int32_t k = 0; k < s.staveCount; ++k) {
      int32_t& link = s.staves[k].stavelink;
      // A link past the next system's staves (squared, they are as many) is no link either.
      if (link < 0 || link >= s.staveCount) link = k;
    }
  });
  if (last.page < 0) return;
  // The last system has no next one to link to; its links are set to the stave's own index
  // whatever they held.
  MscriptSystem& s = SystemAt(score, last);
  for (int32_t k = 0; k < s.staveCount; ++k) s.staves[k].stavelink = k;
}

void NumberStaveChains(MscriptScore& score) {
  std::vector<ScorePos> order;
  ForEachSystem(score, [&](ScorePos at, MscriptSystem&) { order.push_back(at); });
  if (order.empty()) return;
  // The reference is the first system without invented staves, or the first system of all if each
  // one has some. Chains are numbered by its staves and then traced both ways.
  size_t ref = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const MscriptSystem& s = SystemAt(score, order[i]);
    bool invented = false;
    for (int32_t k = 0; k < s.staveCount; ++k) invented = invented || s.staves[k].invented;
    if (!invented) {
      ref = i;
      break;
    }
  }
  MscriptSystem& r = SystemAt(score, order[ref]);
  const int32_t n = r.staveCount;
  for (int32_t k = 0; k < n; ++k) r.staves[k].chainstave = k;
  for (size_t i = ref + 1; i < order.size(); ++i) {
    const MscriptSystem& P = SystemAt(score, order[i - 1]);
    MscriptSystem& S = SystemAt(score, order[i]);
    for (int32_t k = 0; k < n && k < S.staveCount; ++k) {
      // Slot k of a system holds the stave on which chain k runs there. If the reference links its
      // staves 0 and 1 to 1 and 0, the next system's slots 0 and 1 hold 1 and 0.
      const int32_t j = P.staves[k].chainstave;
      QZ_CHECK(j >= 0 && j < P.staveCount);
      S.staves[k].chainstave = P.staves[j].stavelink;
    }
  }
  // Backward there is no direct link, so the stave that links to the chain's place in the
  // following system is searched for. If several do, the lowest on the page wins; if none does,
  // the slot keeps its old value.
  for (size_t i = ref; i-- > 0;) {
    MscriptSystem& E = SystemAt(score, order[i]);
    const MscriptSystem& L = SystemAt(score, order[i + 1]);
    for (int32_t k = 0; k < n && k < E.staveCount; ++k) {
      const int32_t d = L.staves[k].chainstave;
      for (int32_t j = E.staveCount - 1; j >= 0; --j)
        if (E.staves[j].stavelink == d) {
          E.staves[k].chainstave = j;
          break;
        }
    }
  }
}

const char* PropagateStaveFlags(MscriptScore& score) {
  std::vector<ScorePos> order;
  ForEachSystem(score, [&](ScorePos at, MscriptSystem&) { order.push_back(at); });
  bool bad = false;
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const MscriptSystem& P = SystemAt(score, order[i]);
    MscriptSystem& S = SystemAt(score, order[i + 1]);
    for (int32_t k = 0; k < P.staveCount; ++k) {
      const int32_t L = P.staves[k].stavelink;
      // A join must survive the step to the next system: it needs a stave below, and that one must
      // link to the place right after L.
      if (P.staves[k].joinedtobelow && (k == P.staveCount - 1 || P.staves[k + 1].stavelink != L + 1)) bad = true;
      QZ_CHECK(L >= 0 && L < S.staveCount);
      // Each system passes its flags on before it serves as source for the one after, so the flags
      // of the first system run down its chains and replace what later systems held.
      S.staves[L].joinedtobelow = P.staves[k].joinedtobelow;
      S.staves[L].voicessplit = P.staves[k].voicessplit;
    }
  }
  // A join on a system's last stave has nothing to join.
  if (!order.empty()) {
    const MscriptSystem& last = SystemAt(score, order.back());
    if (last.staveCount > 0 && last.staves[last.staveCount - 1].joinedtobelow) bad = true;
  }
  if (!bad) return nullptr;
  // One bad join clears the joins of the whole score, since the flags have already been spread
  // along the chains. voicessplit is kept.
  ForEachSystem(score, [&](ScorePos, MscriptSystem& s) {
    for (int32_t k = 0; k < s.staveCount; ++k) s.staves[k].joinedtobelow = 0;
  });
  return "Xbadstvjoin";
}

const char* NormaliseResultScore(MscriptScore& score) {
  // Squaring comes first: the steps after it rely on equal stave counts when they follow links,
  // and on every stave having its bars. Default links must also be set before chains are numbered,
  // which aborts on a chain stave out of range.
  if (!SquareSystems(score)) return "Xmsmakesq";
  if (!SplitMultiStaveChords(score)) return "Xmsmultstv";
  if (!UnifyTimeSignatures(score)) return "Xmsfixtsig";
  SplitHyphenatedLyrics(score);
  DefaultStaveLinks(score);
  NumberStaveChains(score);
  return PropagateStaveFlags(score);
}

const char* RunEngineOutputPreparationOn(MscriptScore& score) {
  if (!HasSystems(score)) return "Xmsnoscore";
  // Any key, including the one for a bad join, ends the preparation before times are assigned.
  if (const char* key = NormaliseResultScore(score)) return key;
  // Runs on the normalised score, so split chords and added time signatures are already in place
  // when times and voices are worked out; symbols are attached and export times prepared after
  // that.
  AssignBarTimesAndVoices(score, GetWriterTimingPass() ? 1 : 0);
  AttachSymbolsToChords(score);
  PrepareExportTimes(score);
  return nullptr;
}

// Works on the shared ResultScore, so that score must be filled before the call.
const char* RunEngineOutputPreparation() { return RunEngineOutputPreparationOn(ResultScore); }

}  // namespace quenz
