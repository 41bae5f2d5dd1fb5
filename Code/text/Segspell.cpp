// Word scoring: a k-best merge of the cells' candidate lists into the cheapest plausible texts,
// the spelling cost to choose among them, and the word's costs.
#include "text/Segspell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "text/Candlist.h"
#include "text/CutPoints.h"
#include "text/Spell.h"
#include "text/SpellCost.h"

namespace {

// Spelling cost of a word with an unknown character: three cells give 3 * 5120 + 61440 = 76800.
constexpr int32_t kEmptyCellSpellPerCell = 5120;
constexpr int32_t kEmptyCellSpellBase = 61440;

WordSegment LineTableSegment(int32_t index) {
  QZ_CHECK(index >= 0 && index < enginetext::GetLineSegmentCount());
  const enginetext::LineSegment& s = enginetext::GetLineSegments()[index];
  return {s.top, s.bottom, s.left, s.right, s.linkValue, s.gapValue};
}
WordSegmentSource gSegmentSource = LineTableSegment;

// The two beams alternate between cells; each has room for the end mark after a full beam.
WordBeamEntry gBeams[2][kBeamCapacity + 1];

// Leaves bias out, like the sort key of SortCellCandidates, so sorted lists reach MergeCell in the
// order it expects.
int32_t CandidateCost(const CharCandidateList* list, int32_t k) { return list->matchCost[k] + list->fitCost[k]; }

// Builds the next beam from the previous one and the candidates of one cell; answers its count.
int32_t MergeCell(const WordBeamEntry* previous, const CharCandidateList* list, int32_t beamWidth,
                  WordBeamEntry* next) {
  // Needs at least one candidate, sorted by CandidateCost, and a previous beam sorted by cost and
  // closed by its end mark. pointer[k] is the text that candidate k extends next, and order keeps
  // the candidates by the cost of that extension. Previous costs 100 and 130 with candidates 10
  // and 50 come out as 110, 140, 150 and 180.
  int32_t n = list->count;
  int32_t pointer[kMaxCharCandidates] = {};
  int32_t order[kMaxCharCandidates];
  int64_t nextCost[kMaxCharCandidates];
  for (int32_t k = 0; k < n; ++k) {
    order[k] = k;
    nextCost[k] = int64_t(previous[0].cost) + CandidateCost(list, k);
  }
  int32_t count = 0;
  while (count < beamWidth) {
    int32_t k = order[0];
    const WordBeamEntry& from = previous[pointer[k]];
    // The cheapest candidate left has reached the end mark, so the previous beam is used up.
    if (from.cost == kBeamEndCost) break;
    WordBeamEntry& entry = next[count];
    size_t length = std::strlen(from.text);
    std::memcpy(entry.text, from.text, length);
    entry.text[length] = char(list->code[k]);
    entry.text[length + 1] = 0;
    entry.cost = from.cost + CandidateCost(list, k);
    pointer[k] += 1;
    nextCost[k] = int64_t(previous[pointer[k]].cost) + CandidateCost(list, k);
    // Back into the order before the first candidate whose next cost is at least k's.
    int32_t at = 1;
    while (at < n && nextCost[order[at]] < nextCost[k]) ++at;
    // Candidates that are now cheaper than k move up one place, and k takes the gap behind them.
    std::memmove(order, order + 1, size_t(at - 1) * sizeof order[0]);
    order[at - 1] = k;
    // An implausible text is overwritten by the next one, as count stays put. The first is kept
    // whatever its shape, so the beam cannot end up empty.
    if (count == 0 || IsPlausibleWordShape(entry.text)) ++count;
  }
  next[count].cost = kBeamEndCost;
  return count;
}

bool IsUnreadable(const CharCandidateList* list) { return !list || list->count == 0; }

}  // namespace

// A null source restores the line's own segment table.
void SetWordSegmentSource(WordSegmentSource source) { gSegmentSource = source ? source : LineTableSegment; }
WordSegment GetWordSegment(int32_t index) { return gSegmentSource(index); }

void CopyWordCuts(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word) {
  // n cells have n + 1 cuts, hence the strict limit and the inclusive loop below.
  QZ_CHECK(first >= 0 && end <= cutList.count && end - first < kWordCutSlots);
  for (int32_t k = 0; k <= end - first; ++k) word.cuts[k] = cutList.cuts[first + k];
}

// text needs room for end - first characters and the terminator. '~' marks a cell without
// candidates, which CountUnknownChars looks for.
void GetWordTopString(const CharCutList& cutList, int32_t first, int32_t end, char* text) {
  int32_t n = 0;
  for (int32_t i = first; i < end; ++i) {
    const CharCandidateList* list = GetCellCandidates(cutList, i);
    text[n++] = IsUnreadable(list) ? '~' : char(list->code[0]);
  }
  text[n] = 0;
}

int32_t CountUnknownChars(const char* text) {
  int32_t n = 0;
  for (const char* p = text; *p; ++p) n += *p == '~';
  return n;
}

// A small state machine in which 7 rejects and ends the scan. State 0 waits for the first deciding
// character; 1 and 3 are inside a word, before and after a lowercase letter; 2 is inside a number;
// 4 to 6 follow a character that cannot stand inside either. Texts that never leave state 0, the
// empty one included, are accepted.
bool IsPlausibleWordShape(const char* text) {
  int state = 0;
  for (const char* p = text; *p && state != 7; ++p) {
    uint8_t c = uint8_t(*p);
    bool word = IsMustBeWordChar(c), number = IsMustBeNumberChar(c);
    bool lower = IsLowercaseChar(c), upper = IsUppercaseChar(c);
    switch (state) {
      case 0:
        state = c == '~' ? 7 : number ? 2 : word && lower ? 3 : word ? 1 : 0;
        break;
      case 1:
        state = !IsWordMiddleChar(c) ? 5 : lower ? 3 : number ? 7 : 1;
        break;
      case 2:
        state = !IsNumberMiddleChar(c) ? 4 : word ? 7 : 2;
        break;
      case 3:
        state = !IsWordMiddleChar(c) ? 6 : number || upper ? 7 : 3;
        break;
      case 4:
        state = !number || word ? 7 : 4;
        break;
      case 5:
        state = lower ? 6 : !number || word ? 7 : 5;
        break;
      case 6:
        state = upper || !number || word ? 7 : 6;
        break;
    }
  }
  return state != 7;
}

void PickBestSpelling(const WordBeamEntry* beam, int32_t count, SegmentedWord& word, int32_t mode) {
  if (count <= 0) return;
  // Long texts skip the spelling check: the cheapest beam entry is cut to kWordMaxCells and
  // spellCost stays as the caller set it.
  if (std::strlen(beam[0].text) >= 32) {
    std::memcpy(word.text, beam[0].text, kWordMaxCells);
    word.text[kWordMaxCells] = 0;
    return;
  }
  int32_t best = -1;
  int64_t bestTotal = 0;
  int32_t bestSpell = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t s = SpellingCost(beam[i].text, mode);
    int64_t total = int64_t(ScaleCandidateCost(beam[i].cost)) + s;
    // The beam runs from cheap to dear, so the strict comparison gives a tie to the cheaper
    // reading.
    if (best < 0 || total < bestTotal) {
      best = i;
      bestTotal = total;
      bestSpell = s;
    }
  }
  std::strcpy(word.text, beam[best].text);
  word.spellCost = bestSpell;
}

int32_t WordCostOf(double c, double e) {
  // Clamping keeps the division and the logarithm finite when a probability reaches 0 or 1.
  c = std::clamp(c, 0.00001, 0.99999);
  e = std::clamp(e, 0.00001, 0.99999);
  // The cost falls as either value rises: c = e = 0.5 gives 1024 * ln 2 = 710, and c = e = 0.9
  // gives 108.
  return int32_t(std::round(1024.0 * std::log(1.0 + std::sqrt((1.0 - c) * (1.0 - e) / (c * e)))));
}

// Reads word.text, cellCount and spellCost, so the spelling must have been picked before.
void ComputeWordCost(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word, int32_t mode) {
  int64_t a = 0;
  for (int32_t i = first; i < end; ++i) a += GetCharNegLogProbInCell(cutList, i, uint8_t(word.text[i - first]));
  // The summed negative logs, in units of 1/1024, turn back into the product of the characters'
  // probabilities.
  double c = std::exp(-double(a) / 1024.0);
  int32_t cells = word.cellCount;
  // Each further cell lowers e by a tenth: one cell gives 0.9^3 = 0.729.
  double e = cells <= kWordMaxCells ? std::pow(0.9, cells + 2) : 0.0;
  if (mode == kReadLyrics && cells > 0)
    e *= std::pow(0.25, std::max(0.0, (double(word.spellCost) / cells - 3000.0) / 1000.0));
  word.wordCost = WordCostOf(c, e);
}

void ComputeWeightedCharCost(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word) {
  int64_t weighted = 0, widths = 0, plain = 0;
  for (int32_t i = first; i < end; ++i) {
    WordSegment a = GetWordSegment(cutList.cuts[i]);
    // A cut is the index of a cell's first segment, so the cell's last one sits just before the
    // next cut.
    WordSegment b = GetWordSegment(cutList.cuts[i + 1] - 1);
    int64_t w = std::max(a.right, b.right) - std::min(a.left, b.left);
    int64_t h = GetCharCostInCell(cutList, i, uint8_t(word.text[i - first]));
    weighted += w * h;
    widths += w;
    plain += h;
  }
  int32_t cells = end - first;
  // Cells without width would divide by nothing: their plain mean stands in.
  if (widths > 0) word.charCost = int32_t(weighted / widths * cells);
  else word.charCost = cells > 0 ? int32_t(plain / cells * cells) : 0;
}

// Fills word from the cells first to end - 1. The beams are shared static storage, so calls must
// not overlap.
void ScoreSegmentedWord(const CharCutList& cutList, int32_t pathCost, int32_t first, int32_t end, int32_t beamWidth,
                        SegmentedWord& word, int32_t mode) {
  QZ_CHECK(first >= 0 && first <= end && end <= cutList.count);
  // A longer word is scored on its first kWordMaxCells cells.
  end = std::min(end, first + kWordMaxCells);
  beamWidth = std::clamp(beamWidth, 1, kBeamCapacity);
  std::memset(&word, 0, sizeof word);
  CopyWordCuts(cutList, first, end, word);
  word.pathCost = pathCost;
  word.cellCount = end - first;
  if (word.cellCount == 0) {
    word.wordCost = kEmptyCellWordCost;
    return;
  }
  GetWordTopString(cutList, first, end, word.text);
  // One unknown character rules out the beam search; the word keeps its top string and fixed
  // costs, and only charCost is computed.
  if (CountUnknownChars(word.text) > 0) {
    word.spellCost = word.cellCount * kEmptyCellSpellPerCell + kEmptyCellSpellBase;
    word.wordCost = kEmptyCellWordCost;
    ComputeWeightedCharCost(cutList, first, end, word);
    return;
  }
  const CharCandidateList* list = GetCellCandidates(cutList, first);
  WordBeamEntry* beam = gBeams[0];
  int32_t count = 0;
  // The first beam takes every candidate of the first cell, unlimited by beamWidth and without a
  // shape test.
  for (int32_t k = 0; k < list->count; ++k) {
    beam[count].text[0] = char(list->code[k]);
    beam[count].text[1] = 0;
    beam[count].cost = CandidateCost(list, k);
    ++count;
  }
  beam[count].cost = kBeamEndCost;
  for (int32_t i = first + 1; i < end; ++i) {
    // The first cell filled beam 0, so odd offsets write beam 1 and even ones beam 0, never the
    // beam being read.
    WordBeamEntry* next = gBeams[(i - first) % 2];
    count = MergeCell(beam, GetCellCandidates(cutList, i), beamWidth, next);
    beam = next;
  }
  // Replaces the top string with the chosen text, which both cost functions below then read.
  PickBestSpelling(beam, count, word, mode);
  ComputeWordCost(cutList, first, end, word, mode);
  ComputeWeightedCharCost(cutList, first, end, word);
}
