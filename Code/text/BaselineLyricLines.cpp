/*
 * Finds the rows on which text stands and reads the components around each one as a chord line and
 * as a lyric line, keeping the better accepted reading. Black pixels are counted by row, and sharp
 * drops in the count become baselines if already read candidate lines lend them enough weight. The
 * row arrays are shared by all steps, so AllocateBaselineRows comes first, then AddRowTextWeights,
 * then FindLyricLines; FreeBaselineRows ends the pass. Accepted lyrics are stored as whole lines,
 * chords as one line for each word.
 */
#include "text/BaselineLyricLines.h"
#include "Quenz/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/concmpts.h"
#include "Quenz/config.h"
#include "text/Spell.h"
#include "text/SpellCost.h"

namespace enginetext {

using quenz::Box;
using quenz::PackedPoint;
using quenz::PackPoint;
using quenz::PointHigh;
using quenz::PointLow;

namespace {

int32_t gRows = 0;
// gP holds black counts by row and later their drop to the next row, gQ the peaks of that drop, gW
// the text weights, each with gRows entries. gL lists the accepted baseline rows from top to
// bottom.
std::vector<int32_t> gP, gQ, gW, gL;

int32_t TextLength(const char* text) { return int32_t(strnlen(text, 31)); }

// Measures from a point H(60) above the baseline to the farther of the box's top and bottom edges.
// With H(60) = 12, baseline 500 and a box from 470 to 502, that is max(18, 14) = 18. An index
// outside the list gives a large distance, so the first and last baselines have no rival on their
// open side.
int32_t DistanceToBaseline(int32_t k, Box box) {
  if (k < 0 || k >= int32_t(gL.size())) return H(1000);
  const int32_t c = gL[size_t(k)] - H(60);
  return std::max(std::abs(c - PointHigh(box.min)), std::abs(c - PointHigh(box.max)));
}

PackedPoint BaselineMidpoint(const CandidateLine& line) {
  PackedPoint start, end;
  LineBaselineEnds(line, start, end);
  return quenz::Midpoint(start, end);
}

// At least three chord names are needed, so one or two words that happen to look like chords do
// not make a chord line.
bool IsChordLine(const CandidateLine& line) {
  int32_t chords = 0;
  for (const ReadLineWord& w : line.words) chords += IsChordName(w.text) ? 1 : 0;
  return chords > 2 && !LineOverlapsStaves(line, false);
}

bool IsLyricLine(const CandidateLine& line) {
  int32_t wordy = 0, hyphens = 0, chars = 0, wordChars = 0;
  for (const ReadLineWord& w : line.words) {
    const int32_t n = TextLength(w.text);
    int32_t must = 0;
    for (int32_t i = 0; i < n; ++i) must += IsMustBeWordChar(uint8_t(w.text[i])) ? 1 : 0;
    if (n >= 2 && must > n / 2.0) ++wordy;
    if (std::strcmp(w.text, "-") == 0) ++hyphens;
    chars += n;
    wordChars += must;
  }
  const int32_t words = int32_t(line.words.size());
  // Lone hyphens separate syllables, so they are taken out of both totals. With 8 words, 2 of them
  // hyphens, and 30 characters, the line needs at least 2 wordy words and more than 14 word
  // characters.
  if (wordy <= 1 || wordy <= (words - hyphens) / 4 || wordChars <= (chars - hyphens) / 2) return false;
  const PackedPoint mid = BaselineMidpoint(line);
  // Baseline points hold the column in the high half and the row in the low half, the reverse of
  // component boxes, whose high half is the row. Mixing them up compiles without complaint.
  const int32_t row = PointLow(mid), column = PointHigh(mid);
  const int32_t above = quenz::FindStaveAbove(row, column);
  const int32_t staves = quenz::GetStaveCount();
  // With choice 1 the lyrics belong to the stave below, which must exist and start within H(1000).
  // Otherwise a line under the last stave is accepted only if a lyric line has already been
  // stored.
  if (quenz::GetLyricStaveChoice() == 1) {
    if (above + 1 >= staves || quenz::GetStaveTopLineY(above + 1, column) > row + H(1000)) return false;
  } else if (above >= 0 && above == staves - 1 && GetLyricLineCount() == 0) {
    return false;
  }
  return !LineOverlapsStaves(line, false);
}

// A rejected line leaves an empty record, and its word count of 0 is what the caller tests for
// rejection.
void RecordOf(TextLineRecord& record, const CandidateLine& line, uint8_t kind, bool keep) {
  record = TextLineRecord{};
  if (keep) FillLineRecord(record, line, kind);
}

void ReadBaselineRow(int32_t m, bool wantLyrics, bool wantTexts) {
  const int32_t b = gL[size_t(m)];
  const int32_t staves = quenz::GetStaveCount();
  // The column is half the page height, as the layout this reads was tuned with; the stave
  // accessors clamp it into each stave, so the stave is found all the same.
  const int32_t above = staves > 0 ? quenz::FindStaveAbove(b, quenz::PageBitmapHeight / 2) : -1;
  const int32_t below = above < 0 ? (staves > 0 ? 0 : -1) : (above + 1 < staves ? above + 1 : -1);
  const int32_t lyricStave = quenz::GetLyricStaveChoice() == 1 ? below : above;
  const int32_t textChoice = quenz::GetTextStaveChoice();
  // Choice 1 insists on the stave below and -1 on the one above; any other value prefers the one
  // below and falls back to the one above.
  const int32_t textStave = textChoice == 1 || (textChoice != -1 && below >= 0) ? below : above;
  const bool readLyrics = wantLyrics && lyricStave >= 0, readTexts = wantTexts && textStave >= 0;
  if (!readLyrics && !readTexts) return;
  int32_t left = 15000, right = 0;
  if (readLyrics) left = quenz::GetStaveLeft(lyricStave), right = quenz::GetStaveRight(lyricStave);
  if (readTexts) {
    // The span widens to cover both staves when lyrics and texts are wanted, as both readings use
    // the same members.
    left = std::min(left, quenz::GetStaveLeft(textStave));
    right = std::max(right, quenz::GetStaveRight(textStave));
  }
  std::vector<int32_t> members;
  const int32_t count = quenz::GetComponentCount();
  for (int32_t i = 0; i < count; ++i) {
    const Box raw = quenz::GetComponentBox(i);
    if (!IsTextSizedComponent(raw)) continue;
    const Box box = DeskewBoxRows(raw);
    const int32_t top = PointHigh(box.min), bottom = PointHigh(box.max);
    // Top and bottom edges have separate limits, leaving room for tall letters and descenders but
    // shutting out marks that lie wholly above or below the text.
    if (top < b - H(220) || bottom < b - H(150) || top > b + H(50) || bottom > b + H(110)) continue;
    if (PointLow(box.min) < left || PointLow(box.max) > right) continue;
    const int32_t d = DistanceToBaseline(m, box);
    // A component must be strictly nearer to this baseline than to both neighbours; at equal
    // distance it is not taken here.
    if (d >= DistanceToBaseline(m - 1, box) || d >= DistanceToBaseline(m + 1, box)) continue;
    members.push_back(i);
  }
  if (members.empty()) return;
  TextLineRecord chord{}, lyric{};
  if (readTexts) {
    const CandidateLine line = ReadComponentsAsLine(members, kLineChords);
    RecordOf(chord, line, kTextLineChord, IsChordLine(line));
  }
  if (readLyrics) {
    const CandidateLine line = ReadComponentsAsLine(members, kLineSyllables);
    RecordOf(lyric, line, kTextLineLyric, IsLyricLine(line));
  }
  if (chord.wordCount > 0 || lyric.wordCount > 0) {
    if (LyricBeatsChords(lyric, chord))
      AppendLyricLine(lyric);
    else
      SplitChordLine(chord);
    std::vector<uint8_t>& used = ComponentUsedFlags();
    // Components are marked as used only when a reading was accepted, so those of a rejected line
    // keep their flags unchanged.
    for (int32_t i : members) {
      QZ_CHECK(i >= 0 && i < int32_t(used.size()));
      used[size_t(i)] = 1;
    }
  }
  FreeLineRecord(chord);
  FreeLineRecord(lyric);
}

}  // namespace

// The zero fill matters: FindLyricLines and AddRowTextWeights add to gP and gW without clearing
// them. A negative count becomes 0, which turns both into no-ops.
void AllocateBaselineRows(int32_t rows) {
  gRows = std::max(rows, 0);
  gP.assign(size_t(gRows), 0);
  gQ.assign(size_t(gRows), 0);
  gW.assign(size_t(gRows), 0);
  gL.clear();
}

void FreeBaselineRows() {
  gRows = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<int32_t>().swap(gP);
  std::vector<int32_t>().swap(gQ);
  std::vector<int32_t>().swap(gW);
  std::vector<int32_t>().swap(gL);
}

// Refers to the live list, which the next FindLyricLines refills and FreeBaselineRows empties.
const std::vector<int32_t>& GetBaselineRows() { return gL; }

void GaussianSmooth(int32_t* values, int32_t count, double width) {
  QZ_CHECK(width < 256.0);
  if (count <= 0 || !(width > 0.0)) return;
  const int32_t radius = std::max(1, int32_t(std::ceil(3.0 * width)));
  std::vector<double> kernel(size_t(radius) + 1);
  for (int32_t k = 0; k <= radius; ++k) kernel[size_t(k)] = std::exp(-0.5 * (k / width) * (k / width));
  // The results overwrite values, so the sums must read from a copy.
  std::vector<int32_t> in(values, values + count);
  for (int32_t i = 0; i < count; ++i) {
    double sum = 0, weight = 0;
    for (int32_t k = -radius; k <= radius; ++k) {
      if (i + k < 0 || i + k >= count) continue;
      sum += kernel[size_t(std::abs(k))] * in[size_t(i + k)];
      weight += kernel[size_t(std::abs(k))];
    }
    // Dividing by the weight actually used keeps rows near the ends, where part of the kernel
    // falls outside, from being pulled towards zero.
    values[i] = quenz::RoundHalfAway(sum / weight);
  }
}

void AddRowTextWeights(const std::vector<CandidateLine>& candidates) {
  for (const CandidateLine& line : candidates) {
    if (line.words.empty() || line.letterHeight <= 0) continue;
    int64_t a = 0, b = 0;
    for (const ReadLineWord& w : line.words) {
      const int32_t n = TextLength(w.text);
      a += n;
      for (int32_t i = 0; i < n; ++i) b += IsMustBeWordChar(uint8_t(w.text[i])) ? 1 : 0;
    }
    // Word characters count for and the others against, plus 2: 7 of 10 give 14 - 10 + 2 = 6.
    // Without any word character the line has no weight.
    const int64_t c = b >= 1 ? 2 * b - a + 2 : 0;
    if (c <= 0 || a <= 0) continue;
    const double r = double(line.letterHeight) / H(125), r2 = std::max(r, 1.0 / r);
    // Letter heights within a factor of 1.5 of H(125), larger or smaller, get the full 100. Beyond
    // that the factor falls steeply: 25 at 1.75 and nothing from about 1.84.
    const int64_t e = int64_t(100.0 - 300.0 * std::max(0.0, r2 - 1.5));
    if (e <= 0) continue;
    for (const ReadLineWord& w : line.words) {
      const int32_t row = line.top + w.baseline;
      if (row < 0 || row >= gRows) continue;
      // Shares the line's weight c * e among its words by length, rounded: with c = 6, e = 100 and
      // a = 10, a word of 4 characters adds 240 to its own baseline row.
      gW[size_t(row)] += int32_t((c * e * TextLength(w.text) + a / 2) / a);
    }
  }
}

void FindLyricLines(bool wantLyrics, bool wantTexts) {
  const int32_t hd = gRows;
  if (hd <= 0) return;
  const int32_t count = quenz::GetComponentCount();
  for (int32_t i = 0; i < count; ++i) {
    const Box raw = quenz::GetComponentBox(i);
    const int32_t w = PointLow(raw.max) - PointLow(raw.min), h = PointHigh(raw.max) - PointHigh(raw.min);
    // Leaves out components too large to be letters and thin upright strokes such as stems or bar
    // lines, which would blur the row counts.
    if (h > H(400) || w > H(500) || h > 12 * w) continue;
    const int32_t top = PointHigh(DeskewBoxRows(raw).min);
    quenz::ComponentRecord record;
    quenz::GetComponent(i, &record);
    for (int32_t k = 0; k < record.matrix.rows; ++k) {
      const int32_t row = top + k;
      if (row < 0 || row >= hd) continue;
      int32_t black = 0;
      for (int32_t c = 0; c < record.matrix.columns; ++c) black += quenz::GetBitMatrixBit(&record.matrix, k, c);
      gP[size_t(row)] += black;
    }
  }
  GaussianSmooth(gP.data(), hd, H(100) / 12.0);
  // The difference is largest where black ends abruptly going down, at the feet of the letters:
  // counts 40, 38, 12, 10 give 2, 26, 2. Going upwards in i is essential, as the next row must
  // still hold its count.
  for (int32_t i = 0; i + 1 < hd; ++i) gP[size_t(i)] -= gP[size_t(i) + 1];
  quenz::KeepLocalMaxima(gQ.data(), gP.data(), hd, H(125));
  for (int32_t i = 0; i < hd; ++i) {
    if (gQ[size_t(i)] <= 0) continue;
    int64_t sum = 0;
    for (int32_t k = -H(75); k <= H(75); ++k)
      if (i + k >= 0 && i + k < hd) sum += gW[size_t(i + k)];
    // A peak needs text weight nearby. A line of full-size letters with c = 6 brings about 600 and
    // fails on its own; c = 7 brings about 700 and passes.
    if (sum <= 665) gQ[size_t(i)] = 0;
  }
  gL.clear();
  // The last row has no successor and still holds a plain count, so it is kept out of the
  // baselines.
  for (int32_t i = 1; i + 1 < hd; ++i)
    if (gQ[size_t(i)] > H(25) + 8) gL.push_back(i);
  // The table must exist before any row is read, and one slot for each baseline suffices, as a row
  // stores at most one lyric line. The list is complete by now because each row is compared with
  // its neighbours.
  AllocateLyricTable(int32_t(gL.size()));
  for (int32_t m = 0; m < int32_t(gL.size()); ++m) ReadBaselineRow(m, wantLyrics, wantTexts);

  int64_t words = 0, weighted = 0;
  for (int32_t i = 0; i < GetLyricLineCount(); ++i) {
    words += LyricLineAt(i).wordCount;
    weighted += int64_t(LyricLineAt(i).wordCount) * LyricLineAt(i).letterHeight;
  }
  if (words > 0) {
    // All lyric lines get one letter height, weighted by words: 10 words at 20 and 5 at 26 give
    // 330 / 15 = 22.
    const int32_t mean = quenz::RoundHalfAway(double(weighted) / double(words));
    for (int32_t i = 0; i < GetLyricLineCount(); ++i) LyricLineAt(i).letterHeight = mean;
  }
}

bool LyricBeatsChords(const TextLineRecord& lyric, const TextLineRecord& chord) {
  if (chord.wordCount == 0) return true;
  if (lyric.wordCount == 0) return false;
  int64_t lyricSum = 0, chordSum = 0;
  for (int32_t i = 0; i < lyric.wordCount; ++i) lyricSum += lyric.words[i].score;
  for (int32_t i = 0; i < chord.wordCount; ++i) chordSum += chord.words[i].score;
  // Compares mean word scores, lower being better, by cross-multiplying instead of dividing: 800
  // over 4 words beats 1200 over 5, as 4000 < 4800. A tie goes to the chords.
  return lyricSum * chord.wordCount < int64_t(lyric.wordCount) * chordSum;
}

void SplitChordLine(const TextLineRecord& record) {
  const int32_t r0 = PointLow(record.start), c0 = PointHigh(record.start);
  const int32_t r1 = PointLow(record.end), c1 = PointHigh(record.end);
  // A baseline of one column has no slope (and must not divide by zero).
  const double slope = c1 != c0 ? double(r1 - r0) / double(c1 - c0) : 0.0;
  for (int32_t i = 0; i < record.wordCount; ++i) {
    const TextWordRecord& w = record.words[i];
    TextLineRecord line{};
    line.kind = kTextLineChord;
    line.letterHeight = record.letterHeight;
    line.style = record.style;
    // Each word's ends are placed on the slanted baseline of the whole line: from column 100, row
    // 500 to column 900, row 508, a word starting at column 300 gets row 502.
    line.start = PackPoint(w.left, r0 + int32_t((w.left - c0) * slope));
    line.end = PackPoint(w.right, r0 + int32_t((w.right - c0) * slope));
    line.wordCount = 1;
    // The one-word line only borrows the word, which still belongs to record, so it must not be
    // freed here.
    line.words = const_cast<TextWordRecord*>(&w);
    if (!AppendTextLine(line)) break;
  }
}

// True as soon as one word reaches into the stave above or below the line's midpoint. With
// checkLeft, a word ending left of the stave's start does not count.
bool LineOverlapsStaves(const CandidateLine& line, bool checkLeft) {
  if (line.words.empty()) return false;
  const PackedPoint mid = BaselineMidpoint(line);
  const int32_t staves = quenz::GetStaveCount();
  const int32_t s = staves > 0 ? quenz::FindStaveAbove(PointLow(mid), PointHigh(mid)) : -1;
  for (const ReadLineWord& w : line.words) {
    // Word positions are relative to the line's left and top, so both are added before comparing
    // with the staves.
    const int32_t c = (w.left + w.right) / 2 + line.left;
    const int32_t right = w.right + line.left;
    const int32_t b = PointLow(quenz::ReskewPoint(PackPoint(c, line.top + w.baseline)));
    const int32_t t = PointLow(quenz::ReskewPoint(PackPoint(c, line.top + w.baseline - line.letterHeight)));
    if (s >= 0 && t < quenz::GetStaveBottomLineY(s, c) && (!checkLeft || quenz::GetStaveLeft(s) < right)) return true;
    if (s + 1 < staves && quenz::GetStaveTopLineY(s + 1, c) < b && (!checkLeft || quenz::GetStaveLeft(s + 1) < right))
      return true;
  }
  return false;
}

}  // namespace enginetext
