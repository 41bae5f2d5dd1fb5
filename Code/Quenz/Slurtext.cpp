/*
 * Assigns each slur, text line, dynamic, hairpin, flow control and floating symbol to a page stave
 * and adds it to the result score through the Mscript calls. Each Place function reads its items
 * through the table in ResultSources, asks a Choose function or the nearby note heads for a stave,
 * and skips the item when the answer is -1. Distances are scaled by the page interline through H,
 * so staves, heads and interline must be known before these steps run. Nothing is kept here
 * between steps. Two packings meet in this code: symbol and word boxes hold the row in the high
 * half, while slur, stem and text line corners hold the column there.
 */
#include "Quenz/Slurtext.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/Onebpp.h"
#include "Quenz/ResultSources.h"
#include "Quenz/StandIns.h"
#include "Quenz/config.h"

namespace quenz {
namespace {

// Selectors for the kind of end point FindEndPoints looks up; they have to agree with its
// numbering.
constexpr int32_t kHeadLeftEnd = 4;
constexpr int32_t kHeadRightEnd = 5;
constexpr int32_t kSlurLeftEnd = 10;

// Hundredths of the page interline in whole pixels, at least 1.
int32_t H(int32_t k) {
  // The interline is in 1/1024 pixel, hence 1024 x 100 as divisor, and 51200 is half of it, for
  // rounding. An interline of 10000 (about 9.77 pixels) with k = 100 gives 1051200 / 102400 = 10.
  // The 64-bit product keeps large k from overflowing.
  int64_t v = (int64_t(GetPageInterline()) * k + 51200) / 102400;
  return int32_t(v < 1 ? 1 : v);
}

int32_t HeadStave(int32_t head) { return PointHigh(GetHeadStavePosition(head, nullptr)); }
// Valid for boxes packed row high; a text line's corners have the halves the other way round.
int32_t BoxMiddleRow(const Box& b) { return (PointHigh(b.min) + PointHigh(b.max)) / 2; }
int32_t BoxMiddleColumn(const Box& b) { return (PointLow(b.min) + PointLow(b.max)) / 2; }

// The live symbols of one family of the fixed-size list with their boxes and the family's class
// codes turned into types; a class outside the family stops the run.
std::vector<PlacedMark> ListMarks(bool (*predicate)(int32_t), int32_t (*typeOf)(int32_t)) {
  const ResultScoreSources& src = GetResultScoreSources();
  int32_t* indices = nullptr;
  int32_t n = src.ListFixedSizeSymbols(predicate, &indices);
  std::vector<PlacedMark> marks;
  for (int32_t i = 0; i < n; ++i)
    marks.push_back(PlacedMark{src.GetFixedSizeSymbolBox(indices[i]),
                               uint8_t(typeOf(src.GetFixedSizeSymbolClass(indices[i]))), 0});
  // The list call hands over a heap array, which is released here once the marks hold their own
  // copies of the boxes.
  HeapFree(indices);
  return marks;
}

// Maps 300..316 onto types 2..18.
int32_t DynamicTypeOfClass(int32_t c) {
  QZ_CHECK(c >= 300 && c <= 316);
  return c - 298;
}
int32_t FlowControlTypeOfClass(int32_t c) {
  QZ_CHECK(c >= 130 && c <= 135);
  return c - 130;
}
// Closes the gap between two class ranges: 160..162 become 0..2 and 170..174 become 3..7.
int32_t FloatingSymbolTypeOfClass(int32_t c) {
  if (c >= 160 && c <= 162) return c - 160;
  QZ_CHECK(c >= 170 && c <= 174);
  return c - 167;
}

// The compound a dynamic makes with the one right of it, or -1.
int32_t CombinedDynamic(int32_t a, int32_t b) {
  // Rows read left mark, right mark, result, so order matters: DynF then DynP gives DynFP, but
  // DynP then DynF has no row and stays apart. Longer marks build up in steps, DynP + DynP = DynPP
  // and then DynPP + DynP = DynPPP.
  static const uint8_t table[][3] = {
      {DynPPP, DynP, DynPPPP}, {DynPP, DynPP, DynPPPP}, {DynPP, DynP, DynPPP},  {DynP, DynPPP, DynPPPP},
      {DynP, DynPP, DynPPP},   {DynP, DynP, DynPP},     {DynF, DynP, DynFP},    {DynF, DynF, DynFF},
      {DynF, DynFF, DynFFF},   {DynF, DynFFF, DynFFFF}, {DynFF, DynF, DynFFF},  {DynFF, DynFF, DynFFFF},
      {DynFFF, DynF, DynFFFF}, {DynSF, DynPP, DynSFPP}, {DynSF, DynP, DynSFP},  {DynSF, DynFZ, DynSFFZ},
      {DynSFP, DynP, DynSFPP},
  };
  for (const auto& row : table)
    if (row[0] == a && row[1] == b) return row[2];
  return -1;
}

std::string WordText(const char* (*get)(int32_t), int32_t id) {
  // A missing getter and a null text both come out as an empty string, so callers need just one
  // test.
  const char* t = get ? get(id) : nullptr;
  return t ? std::string(t) : std::string();
}

}  // namespace

void ReleasePlacement() {}

int32_t FindHeadNearSlurEnd(int32_t row, int32_t column, bool leftEnd, bool side) {
  EngineYield();
  // The window reaches eight interlines from the slur end, downwards when side is set and upwards
  // otherwise. Across, it reaches five interlines outwards from the slur and one inwards.
  int32_t r0 = side ? row : row - H(800), r1 = side ? row + H(800) : row;
  int32_t c0 = leftEnd ? column - H(500) : column - H(100), c1 = leftEnd ? column + H(100) : column + H(500);
  int32_t* heads = nullptr;
  int32_t n = FindEndPoints(leftEnd ? kHeadLeftEnd : kHeadRightEnd, PackPoint(r0, c0), PackPoint(r1 + 1, c1 + 1), &heads);
  int32_t best = -1;
  int64_t bestScore = INT64_MAX;
  for (int32_t i = 0; i < n; ++i) {
    int32_t h = heads[i];
    // Row distance weighs four times column distance. A head 10 rows and 5 columns away scores 45
    // and loses to one 2 rows and 30 columns away, which scores 38. On a tie the head listed first
    // stays.
    int64_t score = 4 * int64_t(std::abs(GetHeadCentreY(h) - row)) +
                    std::abs((GetHeadLeft(h) + GetHeadRight(h)) / 2 - column);
    if (score < bestScore) {
      bestScore = score;
      best = h;
    }
  }
  HeapFree(heads);
  return best;
}

void PlaceSlurs() {
  const ResultScoreSources& src = GetResultScoreSources();
  int32_t* slurs = nullptr;
  int32_t n = FindEndPoints(kSlurLeftEnd, PackPoint(0, 0), PackPoint(PageBitmapHeight, PageBitmapWidth), &slurs);
  for (int32_t i = 0; i < n; ++i) {
    int32_t slur = slurs[i];
    PackedPoint left = src.GetSlurLeftEnd(slur), right = src.GetSlurRightEnd(slur);
    int32_t radius = src.GetSlurRadius(slur);
    bool side = src.GetSlurSide(slur) != 0;
    // Slur ends are packed column high, so the low half is passed as the row.
    int32_t headLeft = FindHeadNearSlurEnd(PointLow(left), PointHigh(left), true, side);
    int32_t headRight = FindHeadNearSlurEnd(PointLow(right), PointHigh(right), false, side);
    int32_t staveLeft = headLeft >= 0 ? HeadStave(headLeft) : -1;
    int32_t staveRight = headRight >= 0 ? HeadStave(headRight) : -1;
    // Ends on two different staves contradict each other and the slur is dropped; a head at just
    // one end is enough to settle the stave.
    if (staveLeft >= 0 && staveRight >= 0 && staveLeft != staveRight) continue;
    int32_t stave = staveLeft >= 0 ? staveLeft : staveRight;
    if (stave < 0) continue;
    // The side travels in the sign: radius 300 with side set is stored as -300.
    MscriptAddSlur(stave, left, right, side ? -radius : radius);
  }
  HeapFree(slurs);
}

bool IsSeparatorWord(const char* text) {
  const ResultScoreSources& src = GetResultScoreSources();
  // Without a separator test installed no word counts as a separator, so lyric words are then
  // never joined by a hyphen.
  if (!text || !text[0] || !src.IsSeparatorChar) return false;
  // The cast through uint8_t passes bytes from 128 up as 128..255 instead of negative numbers
  // where char is signed.
  for (const char* c = text; *c; ++c)
    if (!src.IsSeparatorChar(int32_t(uint8_t(*c)))) return false;
  return true;
}

void PlaceLyricLines() {
  const ResultScoreSources& src = GetResultScoreSources();
  // Just the count getter is tested for null. A reader that supplies it must supply the other
  // lyric line getters too, as they are called unchecked.
  int32_t lines = src.GetLyricLineCount ? src.GetLyricLineCount() : 0;
  for (int32_t line = 0; line < lines; ++line) {
    PackedPoint topLeft = src.GetLyricLineTopLeft(line), bottomRight = src.GetLyricLineBottomRight(line);
    int32_t row = (PointLow(topLeft) + PointLow(bottomRight)) / 2;
    int32_t column = (PointHigh(topLeft) + PointHigh(bottomRight)) / 2;
    int32_t stave = FindStaveAbove(row, column);
    // With choice 1 the lyrics belong to the stave below them. Lyrics above the first stave go to
    // stave 0, and lyrics under the last stave get -1 and are dropped.
    if (GetLyricStaveChoice() == 1) {
      if (stave < 0)
        stave = GetStaveCount() > 0 ? 0 : -1;
      else
        stave = stave + 1 < GetStaveCount() ? stave + 1 : -1;
    }
    int32_t words = src.GetLyricLineWordCount(line);
    // Looks for text before adding the line, so that a line of empty words leaves no entry in the
    // score.
    bool anyText = false;
    for (int32_t w = 0; w < words && !anyText; ++w)
      anyText = !WordText(src.GetLyricWordText, MakeTextWordId(line, w)).empty();
    if (!anyText || stave < 0) continue;
    // The call's result is one more than the index that the elements added below must refer to.
    int32_t index = MscriptAddLyricLine(stave, topLeft, bottomRight, src.GetLyricLineHeight(line),
                                        src.GetLyricLineStyle(line)) -
                    1;
    // Each word swallows the separator words that follow it. For "A", "-", "men" the first round
    // finds next = 2 and adds "A" with hyphen set, and the second round starts at "men".
    for (int32_t g = 0; g < words;) {
      int32_t id = MakeTextWordId(line, g);
      bool hyphen = false;
      int32_t next = g + 1;
      while (next < words && IsSeparatorWord(WordText(src.GetLyricWordText, MakeTextWordId(line, next)).c_str())) {
        hyphen = true;
        ++next;
      }
      std::string text = WordText(src.GetLyricWordText, id);
      if (!text.empty()) {
        int32_t middle = src.GetLyricWordMiddleColumn(id);
        Box box = src.GetLyricWordBox(id);
        MscriptAddLyricElement(stave, index, false, middle, middle, text.c_str(), hyphen, middle, box.min, box.max);
      }
      g = next;
    }
  }
}

void PlaceTextLines() {
  const ResultScoreSources& src = GetResultScoreSources();
  int32_t lines = src.GetTextLineCount ? src.GetTextLineCount() : 0;
  for (int32_t line = 0; line < lines; ++line) {
    int32_t words = src.GetTextLineWordCount(line);
    std::string joined;
    int32_t first = -1, last = -1;
    for (int32_t w = 0; w < words; ++w) {
      std::string text = WordText(src.GetTextWordText, MakeTextWordId(line, w));
      // A word that does not fit is skipped, yet a later shorter one may still go in. With a limit
      // of 10 and "abcd " (5) already joined, "efghi" needs 11 and is left out, while "xy" needs 8
      // and is taken. Dropping the trailing space afterwards leaves room for a terminator.
      if (text.empty() || joined.size() + text.size() + 1 > size_t(kTextChars)) continue;
      joined += text;
      joined += ' ';
      if (first < 0) first = w;
      last = w;
    }
    if (joined.empty()) continue;
    joined.pop_back();
    PackedPoint topLeft = src.GetTextLineTopLeft(line), bottomRight = src.GetTextLineBottomRight(line);
    // When words at either end were left out, the span shrinks to the kept words so that it
    // matches the joined text. Word boxes are row high, so their column is the low half, unlike
    // the line corners.
    int32_t left = first != 0 ? PointLow(src.GetTextWordBox(MakeTextWordId(line, first)).min) : PointHigh(topLeft);
    int32_t right =
        last != words - 1 ? PointLow(src.GetTextWordBox(MakeTextWordId(line, last)).max) : PointHigh(bottomRight);
    int32_t top = PointLow(topLeft), bottom = PointLow(bottomRight), middle = (top + bottom) / 2;
    int32_t height = src.GetTextLineHeight(line), type = src.GetTextLineType(line);
    int32_t stave = ChooseTextStave(PackPoint(left, top), PackPoint(right, bottom), height, type);
    if (stave < 0) continue;
    // The stave was chosen with the full box, but the score gets both ends on the middle row.
    MscriptAddText(stave, PackPoint(left, middle), PackPoint(right, middle), height, src.GetTextLineStyle(line), type,
                   joined.c_str());
  }
}

// Demands a real overlap in columns and allows at most ten interlines of overhang on either side.
// With a 20-pixel interline and a stave from 100 to 1000, text from 950 to 1190 passes and text
// from 950 to 1250 fails, being beyond 1200.
bool TextOverlapsStave(PackedPoint topLeft, PackedPoint bottomRight, int32_t stave) {
  int32_t left = PointHigh(topLeft), right = PointHigh(bottomRight);
  int32_t first = GetStaveLeft(stave), end = GetStaveRight(stave);
  return right > first && left < end && left >= first - H(1000) && right <= end + H(1000);
}

int32_t ChooseTextStave(PackedPoint topLeft, PackedPoint bottomRight, int32_t height, int32_t type) {
  int32_t left = PointHigh(topLeft), right = PointHigh(bottomRight);
  // Height is in 1/1024 pixel, so dividing by 3072 gives a third of it in pixels. Rows 100 to 130
  // with height 30720 give 115 - 10 = 105 as the reference row.
  int32_t c = (PointLow(topLeft) + PointLow(bottomRight)) / 2 - height / 3072;
  int32_t column = (left + right) / 2;
  int32_t raw = FindStaveAbove(c, column);
  int32_t above = raw >= 0 && TextOverlapsStave(topLeft, bottomRight, raw) ? raw : -1;
  // Above the first stave raw is -1, which makes stave 0 the candidate below.
  int32_t below = raw + 1 < GetStaveCount() && TextOverlapsStave(topLeft, bottomRight, raw + 1) ? raw + 1 : -1;
  if (type == 1) {
    // A forced choice returns its candidate even if that is -1; neither the other stave nor the
    // distance limit is considered.
    if (GetTextStaveChoice() == 1) return below;
    if (GetTextStaveChoice() == -1) return above;
  }
  // A missing candidate gets INT_MAX, so it loses the comparison and fails the limit below.
  int64_t dA = above >= 0 ? std::abs(c - GetStaveBottomLineY(above, column)) : INT_MAX;
  int64_t dB = below >= 0 ? std::abs(c - GetStaveTopLineY(below, column)) : INT_MAX;
  int32_t* heads = nullptr;
  int32_t n = FindEndPoints(kHeadLeftEnd, PackPoint(c - H(1000), left - H(500)), PackPoint(c + H(1000), right + H(500)),
                            &heads);
  for (int32_t i = 0; i < n; ++i) {
    int32_t h = heads[i];
    int32_t middle = (GetHeadLeft(h) + GetHeadRight(h)) / 2;
    // Heads can stick out far from their stave, so a head closer to the text than the stave line
    // shortens that stave's distance. With text over columns 100 to 200, a head centred at column
    // 90 and 20 rows away counts 10 + 20 = 30.
    int64_t gap = middle < left ? left - middle : middle > right ? middle - right : 0;
    int64_t distance = gap + std::abs(c - GetHeadCentreY(h));
    int32_t stave = HeadStave(h);
    if (stave == above && above >= 0 && distance <= dA) dA = distance;
    if (stave == below && below >= 0 && distance <= dB) dB = distance;
  }
  HeapFree(heads);
  if (dA > H(1000) && dB > H(1000)) return -1;
  // On equal distances the stave above wins.
  return dB < dA ? below : above;
}

void MergeDynamics(PlacedMark* marks, int32_t count) {
  for (int32_t a = 0; a < count; ++a) {
    PlacedMark& A = marks[a];
    if (A.done) continue;
    for (int32_t b = 0; b < count; ++b) {
      PlacedMark& B = marks[b];
      if (b == a || B.done) continue;
      // Read afresh for each pair, because a merge enlarges A's box and may bring the next mark
      // within reach.
      int32_t aTop = PointHigh(A.box.min), aLeft = PointLow(A.box.min);
      int32_t aBottom = PointHigh(A.box.max), aRight = PointLow(A.box.max);
      int32_t bTop = PointHigh(B.box.min), bLeft = PointLow(B.box.min);
      int32_t bBottom = PointHigh(B.box.max), bRight = PointLow(B.box.max);
      // Compares doubled middles to avoid rounding; A must be the left one, as the compound table
      // depends on order.
      if (aLeft + aRight >= bLeft + bRight) continue;
      if (std::min(bBottom - aTop, aBottom - bTop) <= 0) continue;
      // A negative value is the gap between the boxes, which must stay under one interline. With a
      // 20-pixel interline, A ending at 50 and B starting at 65 give -15 and may join; B starting
      // at 70 gives -20 and may not.
      if (std::min(bRight - aLeft, aRight - bLeft) <= -H(100)) continue;
      int32_t combined = CombinedDynamic(A.type, B.type);
      if (combined < 0) continue;
      A.box = BoxUnion(A.box.min, A.box.max, B.box.min, B.box.max);
      A.type = uint8_t(combined);
      // The absorbed mark stays in the array, so whoever walks the list afterwards has to skip
      // entries with done set.
      B.done = 1;
    }
  }
}

int32_t ChooseMarkStave(int32_t row, int32_t column) {
  int32_t count = GetStaveCount();
  int32_t above = FindStaveAbove(row, column);
  // Above the whole page's staves just the first one can qualify, within six interlines of its top
  // line.
  if (above < 0) return count > 0 && std::abs(row - GetStaveTopLineY(0, column)) <= H(600) ? 0 : -1;
  int32_t below = above + 1 < count ? above + 1 : -1;
  int32_t dA = std::abs(row - GetStaveBottomLineY(above, column));
  // Reach is uneven: up to twelve interlines below a stave, but just six above one.
  if (dA > H(1200)) above = -1;
  int32_t dB = below >= 0 ? std::abs(row - GetStaveTopLineY(below, column)) : INT_MAX;
  if (dB > H(600)) below = -1;
  if (above < 0 || below < 0) return above >= 0 ? above : below;
  // The stave below opens a new system, so the mark lies between systems and the nearer stave
  // takes it, the upper one on a tie.
  if (GetStaveIndexInSystem(below) == 0) {
    if (dA < H(1200) && dA <= dB) return above;
    if (dB < dA && dB < H(1200)) return below;
    return -1;
  }
  // Inside a system the upper stave is favoured. With a 20-pixel interline, distances 90 and 30
  // still give the upper stave, as 90 <= 3 x 30; 100 and 30 give the lower one, since 30 is under
  // three interlines (60); 200 and 65 go back to the upper.
  if (dA <= 3 * int64_t(dB)) return above;
  return dB < H(300) ? below : above;
}

void PlaceDynamics() {
  const ResultScoreSources& src = GetResultScoreSources();
  std::vector<PlacedMark> marks = ListMarks(src.IsLiveDynamicSymbol, DynamicTypeOfClass);
  // One pass can miss a join because of list order. Three p marks listed as first, third, second:
  // the first cannot reach the third, then joins the second to pp, and the third is picked up just
  // in the next pass.
  for (int32_t pass = 0; pass < 3; ++pass) MergeDynamics(marks.data(), int32_t(marks.size()));
  for (const PlacedMark& m : marks) {
    if (m.done) continue;
    int32_t stave = ChooseMarkStave(BoxMiddleRow(m.box), BoxMiddleColumn(m.box));
    if (stave >= 0) MscriptAddDynamic(stave, m.type, m.box.min, m.box.max);
  }
  int32_t hairpins = src.GetHairpinCount();
  for (int32_t i = 0; i < hairpins; ++i) {
    // Packed row high like the symbol boxes, so the same middle helpers and stave choice work for
    // hairpins.
    Box box{PackPoint(src.GetHairpinTopRow(i), src.GetHairpinLeftColumn(i)),
            PackPoint(src.GetHairpinBottomRow(i), src.GetHairpinRightColumn(i))};
    int32_t stave = ChooseMarkStave(BoxMiddleRow(box), BoxMiddleColumn(box));
    if (stave >= 0) MscriptAddDynamic(stave, src.GetHairpinKind(i) ? HairpinCres : HairpinDim, box.min, box.max);
  }
}

int32_t ChooseFlowControlStave(int32_t row, int32_t column, int32_t type) {
  // Flow controls belong to the stave below them; with no stave above, -1 + 1 gives stave 0.
  int32_t stave = FindStaveAbove(row, column) + 1;
  if (stave >= GetStaveCount()) return -1;
  int32_t d = std::abs(row - GetStaveTopLineY(stave, column));
  bool ending = type >= FlowEnding1;
  // Ending numbers face tighter limits than other signs: at least four interlines right of the
  // stave's start and at most four from its top line.
  if (ending && (column < GetStaveLeft(stave) + H(400) || d > H(400))) return -1;
  return d > H(1200) ? -1 : stave;
}

void PlaceFlowControls() {
  const ResultScoreSources& src = GetResultScoreSources();
  std::vector<PlacedMark> marks = ListMarks(src.IsLiveFlowControlSymbol, FlowControlTypeOfClass);
  for (const PlacedMark& m : marks) {
    int32_t stave = ChooseFlowControlStave(BoxMiddleRow(m.box), BoxMiddleColumn(m.box), m.type);
    if (stave < 0) continue;
    if (m.type >= FlowEnding1) {
      // An ending needs its vertical line: a stem across the number, just left of it.
      int32_t top = PointHigh(m.box.min), bottom = PointHigh(m.box.max), left = PointLow(m.box.min);
      int32_t height = GetStaveBottomLineY(stave, left) - GetStaveTopLineY(stave, left);
      bool line = false;
      for (int32_t s = 0, n = src.GetStemCount(); s < n && !line; ++s) {
        PackedPoint upper = src.GetStemTopEnd(s), lower = src.GetStemBottomEnd(s);
        int32_t column = PointHigh(upper);
        // The stem must run past the number at both top and bottom and stand less than a stave
        // height to its left. For a number at rows 50 to 70 with left edge 200 and a stave height
        // of 80, a stem at column 190 over rows 45 to 90 counts; one at column 120 does not, as 80
        // is not below 80.
        line = PointLow(upper) < top && PointLow(lower) > bottom && column < left && left - column < height;
      }
      if (!line) continue;
    }
    MscriptAddFlowControl(stave, m.type, m.box.min, m.box.max);
  }
}

int32_t ChooseFloatingSymbolStave(int32_t row, int32_t column, int32_t type) {
  int32_t above = FindStaveAbove(row, column);
  int32_t stave, d;
  // Types up to PedalVariable hang under a stave and are measured from its bottom line; later
  // types stand over a stave and are measured from its top line.
  if (type <= PedalVariable) {
    if (above < 0) return -1;
    stave = above;
    d = std::abs(row - GetStaveBottomLineY(stave, column));
  } else {
    stave = above + 1;
    if (stave >= GetStaveCount()) return -1;
    d = std::abs(row - GetStaveTopLineY(stave, column));
  }
  return d > H(1200) ? -1 : stave;
}

void PlaceFloatingSymbols() {
  const ResultScoreSources& src = GetResultScoreSources();
  std::vector<PlacedMark> marks = ListMarks(src.IsLiveFloatingSymbol, FloatingSymbolTypeOfClass);
  for (const PlacedMark& m : marks) {
    int32_t row = BoxMiddleRow(m.box), column = BoxMiddleColumn(m.box);
    int32_t stave = ChooseFloatingSymbolStave(row, column, m.type);
    if (stave < 0) continue;
    // A pedal sign stands below its stave; one read between the stave's lines is a black head the
    // symbol classifier took for a pedal release (on an old engraving, a tilted head on a line).
    if (m.type <= PedalVariable && row < GetStaveBottomLineY(stave, column)) continue;
    MscriptAddFloatingSymbol(stave, m.type, m.box.min, m.box.max);
  }
}

}  // namespace quenz
