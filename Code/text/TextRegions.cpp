/*
 * Finds lines of lyrics and other text among the page's connected components and keeps them in two
 * tables, which the engine reads by index through the callbacks installed at the end.
 * FindTextRegions groups and reads the text-sized components once to weigh the page's rows, runs
 * the lyric search, then groups and reads the components still unused as text lines. Reading
 * happens in deskewed rows, and the results are skewed back to page positions when stored. The
 * tables own their word arrays and must be released with FreeTextRegions before another run.
 */
#include "text/TextRegions.h"
#include "Quenz/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Quenz/Bitstrea.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Intmath.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/concmpts.h"
#include "text/Badwords.h"
#include "text/BaselineLyricLines.h"
#include "text/Candlist.h"
#include "text/CutPoints.h"
#include "text/Posnscal.h"
#include "text/SegmentPaths.h"
#include "text/Textlref.h"
#include "text/Userdict.h"
#include "text/Spell.h"
#include "text/SpellCost.h"

namespace enginetext {

using quenz::Box;
using quenz::PackedPoint;
using quenz::PackPoint;
using quenz::PointHigh;
using quenz::PointLow;

namespace {

// Capacity is a fixed limit set before filling, not the vector's own. The allocated flag tells a
// table that was set up but got no lines from one never set up.
struct LineTable {
  std::vector<TextLineRecord> lines;
  int32_t capacity = 0;
  bool allocated = false;
};

LineTable gLyrics, gTexts;
// One byte per component, indexed by component number; a nonzero byte keeps that component out of
// grouping.
std::vector<uint8_t> gUsed;
int32_t gComponentCount = 0;

using Group = std::vector<int32_t>;
std::vector<Group> gGroups;
std::vector<CandidateLine> gCandidates;

TextLineRecord& LineOf(LineTable& table, int32_t i) {
  QZ_CHECK(i >= 0 && i < int32_t(table.lines.size()));
  return table.lines[size_t(i)];
}

TextWordRecord& WordOf(LineTable& table, int32_t id) {
  int32_t line, word;
  SplitTextWordId(id, line, word);
  TextLineRecord& record = LineOf(table, line);
  QZ_CHECK(word >= 0 && word < record.wordCount);
  return record.words[word];
}

Box WordBox(const TextWordRecord& w) { return {PackPoint(w.top, w.left), PackPoint(w.bottom, w.right)}; }

void ClearTable(LineTable& table) {
  // The word arrays are raw allocations, so they must go before the records that point to them are
  // dropped.
  for (TextLineRecord& r : table.lines) FreeLineRecord(r);
  table.lines.clear();
  table.capacity = 0;
  table.allocated = false;
}

bool Append(LineTable& table, const TextLineRecord& record) {
  if (int32_t(table.lines.size()) >= table.capacity) return false;
  // This copy still shares the caller's word array until the next line gives it its own. The
  // caller therefore keeps ownership of its record and must free it; a full table returns earlier,
  // with nothing allocated.
  TextLineRecord copy = record;
  copy.words = record.wordCount > 0 ? new TextWordRecord[size_t(record.wordCount)] : nullptr;
  if (record.wordCount > 0) std::copy(record.words, record.words + record.wordCount, copy.words);
  table.lines.push_back(copy);
  return true;
}


}  // namespace

int32_t H(int32_t hundredths) { return quenz::PageHundredthsToPixels(hundredths); }

// The skew moves a box up or down as a whole, by the shift of its top-left corner.
Box DeskewBoxRows(Box box) {
  const int32_t row = PointHigh(box.min), column = PointLow(box.min);
  // The skew functions take the column in the high half and the row in the low half, the reverse
  // of a box corner. If row 100 moves to 103, a box of rows 100 to 140 becomes 103 to 143 with its
  // columns unchanged.
  const int32_t shift = PointLow(quenz::DeskewPoint(PackPoint(column, row))) - row;
  return {PackPoint(row + shift, column), PackPoint(PointHigh(box.max) + shift, PointLow(box.max))};
}

Box ReskewBoxRows(Box box) {
  const int32_t row = PointHigh(box.min), column = PointLow(box.min);
  const int32_t shift = PointLow(quenz::ReskewPoint(PackPoint(column, row))) - row;
  return {PackPoint(row + shift, column), PackPoint(PointHigh(box.max) + shift, PointLow(box.max))};
}

int32_t SkewCorrectedPageRows() {
  const Box page = DeskewBoxRows({PackPoint(0, 0), PackPoint(quenz::PageBitmapHeight, quenz::PageBitmapWidth)});
  return std::max(0, PointHigh(page.max));
}

bool IsTextSizedComponent(Box box) {
  const int32_t width = PointLow(box.max) - PointLow(box.min), height = PointHigh(box.max) - PointHigh(box.min);
  // The last test limits long, low shapes. In hundredths, a piece 15 high may be about 3 * 15 + 50
  // = 95 wide.
  return width >= 2 && height >= 2 && H(15) <= width && width < H(600) && H(15) <= height && height < H(400) &&
         width <= 3 * height + H(50);
}

void ConvertEngineText(const char* in, char out[32]) {
  int32_t n = 0;
  // Stops at 31 characters to leave room for the terminator. Ligatures make the output longer than
  // the input, so one that starts at the last place keeps only its 'f', and the two buffers must
  // not overlap.
  auto put = [&](char c) {
    if (n < 31) out[n++] = c;
  };
  // Read as unsigned, since with a signed char the codes from 0x80 up would be negative and match
  // none of the cases.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != 0; ++p) {
    switch (*p) {
      case 0x87: put('#'); break;
      case 0x88: put('b'); break;
      case 0x8F: break;
      case 0x90: case 0x91: put('\''); break;
      case 0x94: case 0x95: put('"'); break;
      case 0x9E: put('f'), put('i'); break;
      case 0x9F: put('f'), put('l'); break;
      default: put(char(*p));
    }
  }
  out[n] = 0;
}

std::vector<uint8_t>& ComponentUsedFlags() { return gUsed; }

// Clearing the pointer and count makes a second call on the same record do nothing.
void FreeLineRecord(TextLineRecord& record) {
  delete[] record.words;
  record.words = nullptr;
  record.wordCount = 0;
}

void AllocateLyricTable(int32_t capacity) {
  ClearTable(gLyrics);
  // A negative capacity becomes 0, and each append is then refused.
  gLyrics.capacity = std::max(capacity, 0);
  gLyrics.allocated = true;
}
bool AppendLyricLine(const TextLineRecord& record) { return Append(gLyrics, record); }
bool AppendTextLine(const TextLineRecord& record) { return Append(gTexts, record); }
TextLineRecord& LyricLineAt(int32_t i) { return LineOf(gLyrics, i); }

// Draws the members into one bitmap, each moved by its own deskew shift so that a tilted line
// comes out level, and has it read. Word positions in the result are relative to the line's top
// and left, which are in deskewed page rows. An empty member list or box gives a line without
// words.
CandidateLine ReadComponentsAsLine(const std::vector<int32_t>& members, uint8_t mode) {
  CandidateLine line;
  if (members.empty()) return line;
  int32_t top = INT32_MAX, left = INT32_MAX, bottom = INT32_MIN, right = INT32_MIN;
  std::vector<Box> boxes;
  for (int32_t m : members) {
    const Box b = DeskewBoxRows(quenz::GetComponentBox(m));
    boxes.push_back(b);
    top = std::min(top, PointHigh(b.min)), left = std::min(left, PointLow(b.min));
    bottom = std::max(bottom, PointHigh(b.max)), right = std::max(right, PointLow(b.max));
  }
  const int32_t width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) return line;
  // Rows are padded to whole 32-bit words: a width of 33 takes two.
  const int32_t words = (width + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * size_t(height), 0);
  int32_t copied = 0;
  for (size_t k = 0; k < members.size(); ++k) {
    const int32_t w = PointLow(boxes[k].max) - PointLow(boxes[k].min);
    const int32_t h = PointHigh(boxes[k].max) - PointHigh(boxes[k].min);
    // A piece no higher than H(25) makes the right-hand side zero or less, so length alone decides
    // for it; thicker pieces must be 20 times as wide as their excess height. Skipped pieces still
    // count in the line's box.
    if (w >= H(200) && w >= 20 * (h - H(25))) continue;  // a flat rule, not a letter
    quenz::ComponentRecord record;
    quenz::GetComponent(members[k], &record);
    const int32_t dr = PointHigh(boxes[k].min) - top, dc = PointLow(boxes[k].min) - left;
    for (int32_t r = 0; r < record.matrix.rows; ++r)
      for (int32_t c = 0; c < record.matrix.columns; ++c)
        if (quenz::GetBitMatrixBit(&record.matrix, r, c)) {
          // Pixels outside the joint box are dropped, as they would write past the bitmap. Column
          // 33 lands in word 1, bit 1, counting from the lowest bit.
          const int32_t x = c + dc, y = r + dr;
          if (x >= 0 && x < width && y >= 0 && y < height) bits[size_t(y) * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
        }
    ++copied;
  }
  // Half is rounded down, so 2 of 5 members suffice; a single member gives 0, which is why at
  // least one copy is also required.
  if (copied >= 1 && copied >= int32_t(members.size()) / 2) {
    const ReadLineResult result = GetTextLineReader()({width, height, words, bits.data()}, mode);
    line.letterHeight = result.letterHeight;
    if (result.wordCount > 0 && result.words != nullptr) line.words.assign(result.words, result.words + result.wordCount);
  }
  line.top = top;
  line.left = left;
  return line;
}

void LineBaselineEnds(const CandidateLine& line, PackedPoint& start, PackedPoint& end) {
  // Returns the column in the high half and the row in the low half, unlike box corners. Only the
  // row is skewed back; the column stays.
  auto back = [](int32_t column, int32_t row) {
    return PackPoint(column, PointLow(quenz::ReskewPoint(PackPoint(column, row))));
  };
  if (line.words.empty()) {
    start = end = back(line.left, line.top);
    return;
  }
  const ReadLineWord& first = line.words.front();
  const ReadLineWord& last = line.words.back();
  start = back(line.left + first.left, line.top + first.baseline);
  end = back(line.left + last.right, line.top + last.baseline);
}

void FillLineRecord(TextLineRecord& record, const CandidateLine& line, uint8_t kind) {
  // Overwrites the record without freeing it, so it must not own words on entry. Afterwards the
  // caller owns the new array.
  record = TextLineRecord{};
  record.kind = kind;
  record.letterHeight = line.letterHeight;
  LineBaselineEnds(line, record.start, record.end);
  record.wordCount = int32_t(line.words.size());
  record.words = record.wordCount > 0 ? new TextWordRecord[size_t(record.wordCount)] : nullptr;
  for (int32_t i = 0; i < record.wordCount; ++i) {
    const ReadLineWord& w = line.words[size_t(i)];
    TextWordRecord& out = record.words[i];
    const Box box = ReskewBoxRows({PackPoint(w.top + line.top, w.left + line.left),
                                   PackPoint(w.bottom + line.top, w.right + line.left)});
    out.top = PointHigh(box.min), out.left = PointLow(box.min);
    out.bottom = PointHigh(box.max), out.right = PointLow(box.max);
    char text[32];
    std::memcpy(text, w.text, 32);
    text[31] = 0;
    ConvertEngineText(text, out.text);
    int32_t n = 0;
    for (const char* p = out.text; *p; ++p)
      if (IsMustBeWordChar(uint8_t(*p)) || IsMustBeNumberChar(uint8_t(*p))) ++n;
    // The score is handed to the engine as a word cost, and more letters and digits lower it: with
    // 8 of them 100 becomes 53, with one it stays 100. A word with none has its score doubled.
    out.score = int32_t(n == 0 ? w.score * 2.0 : w.score * std::pow(double(n), -0.3));
  }
}

namespace {

// What the merger's callbacks see of a group: its chain of members.
struct MergerGroupView {
  quenz::MergerGroup* head;
};

// Walks the whole chain on each call and uses the boxes as they lie on the page, without the
// deskewing that DeskewedUnion applies.
Box GroupBox(const MergerGroupView& group) {
  Box box{PackPoint(INT32_MAX, INT32_MAX), PackPoint(INT32_MIN, INT32_MIN)};
  for (quenz::MergerGroup* g = group.head; g != nullptr; g = g->next) {
    const Box b = quenz::GetComponentBox(*static_cast<int32_t*>(g->item));
    box = quenz::BoxUnion(box.min, box.max, b.min, b.max);
  }
  return box;
}

int32_t Top(Box b) { return PointHigh(b.min); }
int32_t Bottom(Box b) { return PointHigh(b.max); }
int32_t Left(Box b) { return PointLow(b.min); }
int32_t Right(Box b) { return PointLow(b.max); }

int32_t JoinCost(quenz::MergerGroup* ga, quenz::MergerGroup* gb) {
  const Box a = GroupBox({ga}), b = GroupBox({gb});
  // 1025 is one above the 1024 given to MergerMergeItems and marks a pair that must not join. Here
  // a must be the left group, so a pair is priced in one order only unless the left edges are
  // equal.
  if (Left(b) < Left(a)) return 1025;
  if (std::max(Bottom(a), Bottom(b)) - std::min(Top(a), Top(b)) > H(400)) return 1025;
  const int64_t d1 = int64_t(Bottom(b)) - Top(a), d2 = int64_t(Bottom(a)) - Top(b);
  const int64_t m = std::min(d1, d2), s = d1 + d2;
  if (m <= 0 || s <= 0) return 1025;
  const int64_t gap = std::max<int64_t>(0, int64_t(Left(b)) - Right(a));
  // Adds a cost for uneven rows to one for the gap. Rows 100 to 140 and 110 to 150 give d1 = 50
  // and d2 = 30, so 1024 * 20 / 80 = 256; a gap of half H(200) adds 512, making 768.
  return quenz::RoundHalfAway(1024.0 * double(s - 2 * m) / double(s)) +
         quenz::RoundHalfAway(1024.0 * double(gap) / double(H(200)));
}

PackedPoint GroupAnchor(quenz::MergerGroup* g) {
  const Box b = GroupBox({g});
  return PackPoint((Top(b) + Bottom(b)) / 2, Left(b));
}

Box GroupSearchBox(quenz::MergerGroup* g) {
  const Box b = GroupBox({g});
  // Reaches right but not left, because JoinCost refuses a partner whose left edge lies before
  // this group's.
  return {PackPoint(std::max(0, Top(b) - H(200)), std::max(0, Left(b))),
          PackPoint(Bottom(b) + H(200), Right(b) + H(400))};
}

// Nothing needs updating on a join, since GroupBox works from the member chain each time.
void NoJoin(quenz::MergerGroup*, quenz::MergerGroup*) {}

// Copies the component numbers out, because GroupTextComponents frees the merger's items right
// after.
void CollectGroup(quenz::MergerGroup* g) {
  Group members;
  for (; g != nullptr; g = g->next) members.push_back(*static_cast<int32_t*>(g->item));
  gGroups.push_back(std::move(members));
}

void GroupTextComponents() {
  gGroups.clear();
  // The used flags are indexed by component number, so the component list must not have changed
  // since FindTextRegions sized them.
  QZ_CHECK(quenz::GetComponentCount() == gComponentCount);
  quenz::MergerInit();
  int32_t items = 0;
  for (int32_t i = 0; i < gComponentCount; ++i) {
    if (gUsed[size_t(i)] || !IsTextSizedComponent(quenz::GetComponentBox(i))) continue;
    *static_cast<int32_t*>(quenz::MergerNewItem(4)) = i;
    ++items;
  }
  if (items > 0) {
    quenz::MergerMergeItems(JoinCost, NoJoin, GroupAnchor, GroupSearchBox, nullptr, 32, 32, 1024);
    quenz::MergerForEachGroup(CollectGroup);
  }
  quenz::MergerFree();
}

Box DeskewedUnion(const Group& group) {
  Box box{PackPoint(INT32_MAX, INT32_MAX), PackPoint(INT32_MIN, INT32_MIN)};
  for (int32_t m : group) {
    const Box b = DeskewBoxRows(quenz::GetComponentBox(m));
    box = quenz::BoxUnion(box.min, box.max, b.min, b.max);
  }
  return box;
}

// Accents and dots that grouped apart above the line join it again.
bool MergeGroupsAbove(size_t index, Box box, int32_t reach) {
  bool absorbed = false;
  for (size_t k = 0; k < gGroups.size(); ++k) {
    if (k == index || gGroups[k].empty()) continue;
    const Box b = DeskewedUnion(gGroups[k]);
    // Takes only groups within the line's left and right edges, not below its bottom, and at most
    // reach above its top: with top 200 and reach 15, a group starting at 185 joins and one at 184
    // does not. The box stays fixed while groups join, so the reach does not creep upwards.
    if (Left(b) < Left(box) || Right(b) > Right(box) || Bottom(b) > Bottom(box) || Top(b) < Top(box) - reach) continue;
    gGroups[index].insert(gGroups[index].end(), gGroups[k].begin(), gGroups[k].end());
    // The emptied group keeps its place so that the indexes of the others hold; ReadCandidateLine
    // skips it.
    gGroups[k].clear();
    absorbed = true;
  }
  return absorbed;
}

void ReadCandidateLine(size_t index, uint8_t mode) {
  if (gGroups[index].empty()) return;
  const Box box = DeskewedUnion(gGroups[index]);
  const int32_t height = Bottom(box) - Top(box), width = Right(box) - Left(box);
  if (height < H(70) || height > H(400) || width < H(70) || width < height / 2) return;
  CandidateLine line = ReadComponentsAsLine(gGroups[index], mode);
  if (line.words.empty() || line.letterHeight < H(100) || line.letterHeight > H(300)) return;
  // Baselines count from the top of the line's bitmap. A baseline at 18 with letters 20 high means
  // the letters would begin 2 rows above it, so parts of them probably lie in another group.
  const bool cutAtTop = std::any_of(line.words.begin(), line.words.end(),
                                    [&](const ReadLineWord& w) { return w.baseline < line.letterHeight; });
  // The second reading is kept without repeating the size tests and may have no words, so users of
  // the candidates must allow for an empty list.
  if (cutAtTop && MergeGroupsAbove(index, box, line.letterHeight / 2)) line = ReadComponentsAsLine(gGroups[index], kLinePlain);
  gCandidates.push_back(std::move(line));
}

void ReadAllGroups(uint8_t mode) {
  gCandidates.clear();
  for (size_t i = 0; i < gGroups.size(); ++i) {
    ReadCandidateLine(i, mode);
    quenz::EngineYield();
  }
}

bool IsSingleChordName(const CandidateLine& line) {
  return line.words.size() == 1 && IsChordName(line.words[0].text);
}

// Apart from a lone chord name, a line needs two neighbouring characters of the same class within
// one word: "12" is enough, while "a1" is not. The index test keeps the look-ahead inside the
// 32-byte text.
bool IsTextLineAccepted(const CandidateLine& line) {
  if (line.words.empty() || LineOverlapsStaves(line, true)) return false;
  if (IsSingleChordName(line)) return true;
  for (const ReadLineWord& w : line.words)
    for (int32_t i = 0; i + 1 < 32 && w.text[i] && w.text[i + 1]; ++i) {
      const uint8_t a = uint8_t(w.text[i]), b = uint8_t(w.text[i + 1]);
      if ((IsMustBeWordChar(a) && IsMustBeWordChar(b)) || (IsMustBeNumberChar(a) && IsMustBeNumberChar(b))) return true;
    }
  return false;
}

}  // namespace

void FreeTextRegions() {
  ClearTable(gLyrics);
  ClearTable(gTexts);
  // Swapping with an empty vector gives the memory back, where clear() would keep it reserved.
  std::vector<uint8_t>().swap(gUsed);
  std::vector<Group>().swap(gGroups);
  std::vector<CandidateLine>().swap(gCandidates);
  FreeBaselineRows();
  gComponentCount = 0;
}

void FindTextRegions(bool wantLyrics, bool wantTexts) {
  // A run starts from released tables; leftovers of an earlier run stop it here.
  QZ_CHECK(!gLyrics.allocated && !gTexts.allocated && gLyrics.lines.empty() && gTexts.lines.empty());
  if (!wantLyrics && !wantTexts) return;
  gComponentCount = quenz::GetComponentCount();
  gUsed.assign(size_t(gComponentCount), 0);
  AllocateBaselineRows(SkewCorrectedPageRows());

  GroupTextComponents();
  ReadAllGroups(kLineSyllables);
  // The first reading only supplies row weights and this limit; its lines are not stored. With 40
  // candidates the table takes up to 140 text lines.
  gTexts.capacity = int32_t(gCandidates.size()) + 100;
  gTexts.allocated = true;
  AddRowTextWeights(gCandidates);
  gGroups.clear();
  gCandidates.clear();
  quenz::EngineYield();

  // Must run between the two groupings: it needs the row weights added above, and components
  // flagged as used when it returns are left out of the second one.
  FindLyricLines(wantLyrics, wantTexts);
  quenz::EngineYield();

  if (wantTexts) {
    GroupTextComponents();
    ReadAllGroups(kLineTexts);
    for (const CandidateLine& line : gCandidates) {
      if (int32_t(gTexts.lines.size()) >= gTexts.capacity) break;
      if (!IsTextLineAccepted(line)) continue;
      TextLineRecord record;
      FillLineRecord(record, line, IsSingleChordName(line) ? kTextLineChord : kTextLineOrdinary);
      AppendTextLine(record);
      // AppendTextLine stored its own copy of the words, so this array is freed on each pass.
      FreeLineRecord(record);
    }
    gGroups.clear();
    gCandidates.clear();
  }
  FreeTextReader();
}

int32_t GetLyricLineCount() { return int32_t(gLyrics.lines.size()); }
int32_t GetTextLineCount() { return int32_t(gTexts.lines.size()); }
PackedPoint GetLyricLineStart(int32_t i) { return LineOf(gLyrics, i).start; }
PackedPoint GetTextLineStart(int32_t i) { return LineOf(gTexts, i).start; }
PackedPoint GetLyricLineEnd(int32_t i) { return LineOf(gLyrics, i).end; }
PackedPoint GetTextLineEnd(int32_t i) { return LineOf(gTexts, i).end; }
int32_t GetLyricLineTextSize(int32_t i) { return LineOf(gLyrics, i).letterHeight * 1741; }
int32_t GetTextLineTextSize(int32_t i) { return LineOf(gTexts, i).letterHeight * 1741; }
int32_t GetLyricLineStyle(int32_t i) { return LineOf(gLyrics, i).style; }
int32_t GetTextLineStyle(int32_t i) { return LineOf(gTexts, i).style; }
uint8_t GetTextLineKind(int32_t i) { return LineOf(gTexts, i).kind; }
int32_t GetLyricLineWordCount(int32_t i) { return LineOf(gLyrics, i).wordCount; }
int32_t GetTextLineWordCount(int32_t i) { return LineOf(gTexts, i).wordCount; }
// The pointer leads into the table's own word array and is valid until that table is cleared.
const char* GetLyricWordText(int32_t id) { return WordOf(gLyrics, id).text; }
const char* GetTextWordText(int32_t id) { return WordOf(gTexts, id).text; }
int32_t GetLyricWordCentreX(int32_t id) { return (WordOf(gLyrics, id).left + WordOf(gLyrics, id).right) / 2; }
int32_t GetTextWordCentreX(int32_t id) { return (WordOf(gTexts, id).left + WordOf(gTexts, id).right) / 2; }
Box GetLyricWordBox(int32_t id) { return WordBox(WordOf(gLyrics, id)); }
Box GetTextWordBox(int32_t id) { return WordBox(WordOf(gTexts, id)); }
int32_t GetLyricWordScore(int32_t id) { return WordOf(gLyrics, id).score; }
int32_t GetTextWordScore(int32_t id) { return WordOf(gTexts, id).score; }
// Only the text is blanked. The word keeps its place, box and score, so word ids and counts held
// by the caller stay valid.
void EraseLyricWordText(int32_t id) { WordOf(gLyrics, id).text[0] = 0; }
void EraseTextWordText(int32_t id) { WordOf(gTexts, id).text[0] = 0; }

}  // namespace enginetext

namespace enginetext {

namespace {
// Lets the engine free one part of the text reader at a time. TextLines is the case that empties
// this file's tables and so allows another FindTextRegions; values without a case are ignored.
void ReleaseTextReader(quenz::TextReaderRelease what) {
  using R = quenz::TextReaderRelease;
  switch (what) {
    case R::Cuts: FreeCutPoints(); break;
    case R::BadWords: ResetBadWordSearch(); break;
    case R::TextLines: FreeTextRegions(); break;
    case R::PathSegmenter: FreeSegmentPathTables(); break;
    case R::FullTables: FreeTextReader(); break;
    case R::LetterReferences: FreeLetterRefs(); break;
    case R::CandidateLists: FreeCharCache(); break;
    case R::PositionScale: FreePosnScaleAll(); break;
    case R::Spelling: FreeSpelling(); break;
    case R::UserDictionary: FreeUserDict(); break;
    default: break;
  }
}
}  // namespace

void InstallEngineTextRegions() {
  quenz::EngineTextReader reader;
  reader.initTextReader = InitTextReader;
  reader.findTextRegions = FindTextRegions;
  reader.release = ReleaseTextReader;
  reader.lyricLineCount = GetLyricLineCount;
  reader.textLineCount = GetTextLineCount;
  reader.lyricLineWordCount = GetLyricLineWordCount;
  reader.textLineWordCount = GetTextLineWordCount;
  reader.lyricWordBox = GetLyricWordBox;
  reader.textWordBox = GetTextWordBox;
  reader.markLyricWordUnused = EraseLyricWordText;
  reader.markTextWordUnused = EraseTextWordText;
  reader.lyricWordCost = GetLyricWordScore;
  reader.textWordCost = GetTextWordScore;
  quenz::InstallEngineTextReader(reader);
}

}  // namespace enginetext
