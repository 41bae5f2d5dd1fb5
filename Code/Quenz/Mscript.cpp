/*
 * Builds the score of one page in ResultScore, turning pixel positions into score units, sixteen
 * to an interline. MscriptInit gives back the previous result and MscriptAddPage lays out the
 * systems and staves. After that each bar of a stave is opened by MscriptNewBar, filled, and
 * settled by MscriptCloseBar before the next one is opened, because items go to the stave's last
 * bar. Lyrics, texts and marks hang on the stave and slurs on the system, so they need the page
 * but no bar. The score owns its arrays; MscriptFree and MscriptDeleteSystem give them back.
 */
#include "Quenz/Mscript.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Onebpp.h"

namespace quenz {

// Static storage starts zeroed, so the MscriptFree inside the first MscriptInit finds no pages.
MscriptScore ResultScore;

namespace {

MscriptPage& CurrentPage() {
  // MscriptInit allocates the page but leaves pageCount at 0, so this check passes only after
  // MscriptAddPage has raised it to 1.
  QZ_CHECK(ResultScore.pages != nullptr && ResultScore.pageCount == 1);
  return ResultScore.pages[0];
}

MscriptStave& StaveAt(int32_t system, int32_t k) {
  MscriptPage& page = CurrentPage();
  QZ_CHECK(system >= 0 && system < page.systemCount);
  MscriptSystem& s = page.systems[system];
  QZ_CHECK(k >= 0 && k < s.staveCount);
  return s.staves[k];
}

// The stave record of a page stave index.
MscriptStave& PageStave(int32_t stave) {
  return StaveAt(GetStaveSystem(stave), GetStaveIndexInSystem(stave));
}

// Stops the engine when no bar has been opened on the stave. The reference is good until the next
// MscriptNewBar, which may move the bars.
MscriptBar& LastBar(int32_t system, int32_t k) {
  MscriptStave& stave = StaveAt(system, k);
  QZ_CHECK(stave.barCount > 0);
  return stave.bars[stave.barCount - 1];
}

// The answered reference must not be kept over another append to the same bar, since growing may
// move the items.
MscriptBarItem& AppendItem(MscriptBar& bar) {
  GrowScoreArray(bar.items, bar.itemCount, bar.itemCapacity, 2);
  MscriptBarItem& item = bar.items[bar.itemCount++];
  std::memset(&item, 0, sizeof item);
  return item;
}

// Grows an array by one element and answers the new element, zeroed.
template <class T>
T& AppendOne(T*& array, int32_t& count) {
  // These arrays store no capacity, so the count is passed as one: the array counts as full and is
  // grown on each call.
  int32_t capacity = count;
  GrowScoreArray(array, count, capacity, 1);
  T& element = array[count++];
  std::memset(&element, 0, sizeof element);
  return element;
}

// A height in 1/1024 pixel in score units, rounded half away from zero.
int32_t HeightUnits(int32_t height) {
  int64_t interline = GetPageInterline();
  if (interline <= 0) return 0;
  int64_t half = interline / 2;
  // Half the divisor is added with the sign of the height, because integer division cuts toward
  // zero. With an interline of 20480 (20 pixels), a height of 30720 gives (491520 + 10240) / 20480
  // = 24 units, one and a half interlines; -30720 gives -24.
  int64_t v = 16 * int64_t(height) + (height < 0 ? -half : half);
  return int32_t(v / interline);
}

// Dynamics and flow controls: the box centre as a stave point, the corners' columns.
void FillMark(MscriptDynamic& mark, int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1) {
  // The defaults come first, as InitDynamic clears the whole record and sets a type of its own.
  InitDynamic(mark);
  mark.type = uint8_t(type);
  // These corners carry the row in the high half and the column in the low half, the reverse of
  // the points StavePointUnits takes. Swapping them would still compile and misplace the mark.
  int32_t row = (PointHigh(corner0) + PointHigh(corner1)) / 2;
  int32_t column = (PointLow(corner0) + PointLow(corner1)) / 2;
  mark.r = StaveUnitsY(stave, row, column);
  mark.c = HorizontalUnits(stave, column);
  mark.c0 = HorizontalUnits(stave, PointLow(corner0));
  mark.c1 = HorizontalUnits(stave, PointLow(corner1));
  mark.corners[0] = corner0;
  mark.corners[1] = corner1;
}

void FreeStaveArrays(MscriptStave& stave) {
  // The items go before the bars that point to them; the lyric elements below go before their
  // lines for the same reason.
  for (int32_t b = 0; b < stave.barCount; ++b) HeapFree(stave.bars[b].items);
  HeapFree(stave.bars);
  for (int32_t i = 0; i < stave.lyricLineCount; ++i) HeapFree(stave.lyricLines[i].elements);
  HeapFree(stave.lyricLines);
  HeapFree(stave.texts);
  HeapFree(stave.dynamics);
  HeapFree(stave.flowControls);
  HeapFree(stave.floatingSymbols);
}

void FreeSystem(MscriptSystem& system) {
  // MscriptAddSystem sets staveCount before it allocates the staves, so the count alone does not
  // prove that the array exists.
  if (system.staves)
    for (int32_t k = 0; k < system.staveCount; ++k) FreeStaveArrays(system.staves[k]);
  HeapFree(system.staves);
  HeapFree(system.slurs);
}

void FreePageArrays(MscriptPage& page) {
  if (page.systems)
    for (int32_t s = 0; s < page.systemCount; ++s) FreeSystem(page.systems[s]);
  HeapFree(page.systems);
}

// A run of flagged staves keeps the flag only on its last stave; a system's last stave joins
// nothing below it.
void SettleJoinFlagsInSystem(MscriptSystem& system) {
  // The walk must go upward, so that stave k + 1 still has its original flag when k is judged.
  // Flags 1, 1, 1, 0 become 0, 0, 1, 0; a downward walk would leave 1, 0, 1, 0.
  for (int32_t k = 0; k + 1 < system.staveCount; ++k)
    if (system.staves[k].joinedtobelow && system.staves[k + 1].joinedtobelow) system.staves[k].joinedtobelow = 0;
  if (system.staveCount > 0) system.staves[system.staveCount - 1].joinedtobelow = 0;
}

// The leading systems of system 0's stave count vote per stave: a flag held by at most half of
// them is dropped everywhere, one held by more is given to all.
void VoteJoinFlags(MscriptPage& page) {
  if (page.systemCount == 0) return;
  // System 0 sets the pattern. Counting stops at the first system with another number of staves,
  // and from there on the flags stay as they are, even if a later system matches again.
  int32_t staves = page.systems[0].staveCount;
  int32_t run = 0;
  while (run < page.systemCount && page.systems[run].staveCount == staves) ++run;
  for (int32_t k = 0; k < staves; ++k) {
    int32_t count = 0;
    for (int32_t s = 0; s < run; ++s) count += page.systems[s].staves[k].joinedtobelow != 0;
    // With four systems in the run, two flags are dropped and three are spread to all four.
    if (2 * count <= run) count = 0;
    for (int32_t s = 0; s < run; ++s) page.systems[s].staves[k].joinedtobelow = count > 0;
  }
}

int32_t ItemsWithTag(const MscriptBar& bar, uint8_t tag) {
  int32_t n = 0;
  for (int32_t i = 0; i < bar.itemCount; ++i) n += bar.items[i].tag == tag;
  return n;
}

}  // namespace

// Overwrites the pointers without freeing them, so a score that still owns pages must go through
// MscriptFree first.
void ResetScore(MscriptScore& score) {
  std::memset(&score, 0, sizeof score);
  score.miditempo = 120;
  score.midivelocity = 64;
}

void InitSystem(MscriptSystem& system) { std::memset(&system, 0, sizeof system); }

void InitStave(MscriptStave& stave) {
  std::memset(&stave, 0, sizeof stave);
  stave.stavelink = -1;
  stave.chainstave = -1;
  // Four interlines of 16 units, the height of a five-line stave at page scale. MscriptAddStave
  // replaces it with the measured size.
  stave.size = 64;
}

void InitBar(MscriptBar& bar) {
  std::memset(&bar, 0, sizeof bar);
  bar.duration = UnsetRational();
}

void InitLyricLine(MscriptLyricLine& line) {
  std::memset(&line, 0, sizeof line);
  line.height = 60;
  line.style = 4;
}

void InitText(MscriptText& text) {
  std::memset(&text, 0, sizeof text);
  text.style = 5;
}

void InitSlur(MscriptSlur& slur) {
  std::memset(&slur, 0, sizeof slur);
  // Index 0 is a valid place in the score, so an end that is not attached is marked with -1 in
  // each part.
  slur.leftAttach = slur.rightAttach = MscriptNoteRef{-1, -1, -1, -1};
  slur.previousPart = slur.nextPart = -1;
}

// The default is a single solid note with its stem up and no accidental; times stay unset, and the
// tuplet factor is 1/1 so that it changes nothing.
void InitChord(MscriptChord& chord) {
  std::memset(&chord, 0, sizeof chord);
  chord.starttime = chord.duration = UnsetRational();
  chord.tuplettransform = MakeRational(1, 1);
  chord.tupletID = -1;
  chord.noteCount = 1;
  chord.notes[0].accid = AccidNone;
  chord.notes[0].shape = ShapeSolid;
  chord.notes[0].normalside = 1;
  chord.nofnodes = 1;
  chord.stemup = 1;
  chord.links[0] = chord.links[1] = -1;
  chord.voice = chord.column = -1;
}

void InitDynamic(MscriptDynamic& dynamic) {
  std::memset(&dynamic, 0, sizeof dynamic);
  dynamic.type = DynF;
  dynamic.startBar = dynamic.startItem = dynamic.endBar = dynamic.endItem = -1;
}

void InitFlowControl(MscriptFlowControl& flowControl) {
  // Flow controls share the record layout of dynamics, which is why FillMark can serve both; only
  // the default type differs.
  InitDynamic(flowControl);
  flowControl.type = FlowCoda;
}

void InitFloatingSymbol(MscriptFloatingSymbol& symbol) {
  std::memset(&symbol, 0, sizeof symbol);
  symbol.bar = symbol.item = -1;
}

// Copies at most maxChars bytes and then a terminator, so out needs room for maxChars + 1. A null
// text gives an empty string. The buffers must not overlap.
void CopyCutText(char* out, const char* text, int32_t maxChars) {
  const auto* t = reinterpret_cast<const unsigned char*>(text ? text : "");
  int32_t n = 0;
  while (n < maxChars && t[n]) ++n;
  // A UTF-8 text keeps whole characters: the cut moves back to the start of a sequence. Any other
  // text is one byte per character.
  bool utf8 = true;
  // A sequence broken by the terminator stops the scan there: stepping over its length would read
  // past the end of the text.
  for (int32_t i = 0; utf8 && t[i];) {
    // The length comes from the lead byte's top bits: 110 means two bytes, 1110 three, 11110 four.
    // A stray continuation byte gives 0 and makes the whole text count as single-byte. The scan
    // covers the full text, not only the part that is kept.
    int32_t len = t[i] < 0x80 ? 1 : (t[i] >> 5) == 6 ? 2 : (t[i] >> 4) == 14 ? 3 : (t[i] >> 3) == 30 ? 4 : 0;
    if (len == 0) utf8 = false;
    for (int32_t j = 1; j < len && utf8; ++j)
      if ((t[i + j] & 0xC0) != 0x80) utf8 = false;
    if (utf8) i += len;
  }
  // When the first byte left out is a continuation byte, the cut has split a character. For the
  // bytes 61 C3 A9 and a limit of 2, n goes from 2 to 1 and only the 61 is kept.
  if (utf8)
    while (n > 0 && t[n] && (t[n] & 0xC0) == 0x80) --n;
  std::memcpy(out, t, size_t(n));
  out[n] = 0;
}

int32_t PixelsToUnits(int32_t d) {
  QZ_CHECK(d > -131071 && d < 131071);
  // A page without a scale (no staves found) has no units to give.
  int64_t interline = GetPageInterline();
  if (interline <= 0) return 0;
  // A pixel is 1024 * 16 = 16384 parts of the interline scale. Dividing by twice the interline and
  // doubling the result rounds to an even number of units: at an interline of 20480, 30 pixels
  // give 512000 / 40960 = 12, so 24 units, and 31 pixels also give 24.
  int64_t v = int64_t(d) * 16384 + (d >= 0 ? interline : -interline);
  return int32_t(v / (2 * interline)) * 2;
}

int32_t HorizontalUnits(int32_t stave, int32_t column) {
  // Columns left of the stave are pulled to its left edge, so the result is not negative.
  int32_t d = column - GetStaveLeft(stave);
  return PixelsToUnits(d < 0 ? 0 : d);
}

int32_t StaveUnitsY(int32_t stave, int32_t row, int32_t column) {
  int32_t top = GetStaveTopLineY(stave, column), bottom = GetStaveBottomLineY(stave, column);
  int32_t interline = StaveHundredthsToPixels(stave, 100);
  QZ_CHECK(interline > 0);
  // The upper half is measured from the top line and the lower half from the bottom line, so an
  // error in the interline does not add up over the whole stave. With lines at 100 and 180, five
  // lines and an interline of 20, row 110 gives 170 / 20 = 8, and row 170 gives -170 / 20 = -8,
  // plus 64, so 56.
  int32_t d = row < (top + bottom) / 2 ? row - top : row - bottom;
  int32_t e = d < 0 ? -(interline / 2) : interline / 2;
  int32_t v = (16 * d + e) / interline;
  if (row >= (top + bottom) / 2) v += 16 * (GetStaveLineCount(stave) - 1);
  return v;
}

PackedPoint StavePointUnits(int32_t stave, PackedPoint point) {
  // Takes the column in the high half and the row in the low half, but answers vertical first.
  int32_t column = PointHigh(point), row = PointLow(point);
  return MakeStavePoint(StaveUnitsY(stave, row, column), HorizontalUnits(stave, column));
}

PackedPoint PagePointUnits(PackedPoint point) {
  PackedPoint p = DeskewPoint(point);
  // Straightening the page can push a point past the top or left edge; such coordinates become 0.
  int32_t column = std::max(0, PointHigh(p)), row = std::max(0, PointLow(p));
  return MakeStavePoint(PixelsToUnits(row), PixelsToUnits(column));
}

PackedPoint SystemPointUnits(int32_t system, int32_t stave, PackedPoint point) {
  PackedPoint p = StavePointUnits(stave, point);
  int32_t first = GetSystemStaveIndex(system, 0);
  // Each stave's top line is taken at its own left end. The drop moves the vertical origin from
  // this stave to the first stave of the system, so that all slurs of a system share one origin.
  int32_t drop = GetStaveTopLineY(stave, GetStaveLeft(stave)) - GetStaveTopLineY(first, GetStaveLeft(first));
  return MakeStavePoint(StavePointVertical(p) + PixelsToUnits(drop), StavePointHorizontal(p));
}

void MscriptInit(const char* title) {
  MscriptScore& score = ResultScore;
  // Whatever a stopped run left is given back first.
  MscriptFree(score);
  ResetScore(score);
  // The score has just been cleared, so title must not point into ResultScore itself.
  CopyCutText(score.title, title, kTitleChars);
  QZ_ALLOC(HeapAllocZeroed(score.pages, int32_t(sizeof(MscriptPage))));
  score.pageCount = 0;
  score.preedit = 1;
}

void MscriptAddPage(const char* imagePath) {
  MscriptScore& score = ResultScore;
  // One page per MscriptInit: a second call stops here, because only one page record was
  // allocated.
  QZ_CHECK(score.pageCount == 0 && score.pages != nullptr);
  MscriptPage& page = score.pages[0];
  std::memset(&page, 0, sizeof page);
  page.origwidth = PageBitmapWidth;
  page.origheight = PageBitmapHeight;
  PackedPoint corner = PagePointUnits(PackPoint(page.origwidth, page.origheight));
  page.width = StavePointHorizontal(corner);
  page.height = StavePointVertical(corner);
  page.skewangle = GetPageSkew();
  page.rowoffset = SkewRowOffset();
  page.coloffset = SkewColumnOffset();
  page.spacing = GetPageInterline();
  // Without staves there is no scale and no system to ask for; the page then stays valid but
  // empty.
  page.systemCount = GetStaveCount() > 0 ? GetSystemCount() : 0;
  CopyCutText(page.imagefpath, imagePath, kImagePathChars);
  if (page.systemCount > 0)
    QZ_ALLOC(HeapAllocZeroed(page.systems, page.systemCount * int32_t(sizeof(MscriptSystem))));
  // This must come before the loop, as MscriptAddSystem and MscriptAddStave reach the page through
  // CurrentPage, which insists on a count of 1.
  score.pageCount = 1;
  for (int32_t s = 0; s < page.systemCount; ++s) {
    int32_t corners[8];
    GetSystemCorners(corners, s);
    int32_t staves = GetSystemStaveCount(s);
    MscriptAddSystem(s, staves, corners);
    for (int32_t k = 0; k < staves; ++k) {
      int32_t stave = GetSystemStaveIndex(s, k);
      int32_t staveCorners[8];
      GetStaveCorners(staveCorners, s, k);
      // Corners come row first while PackPoint takes the column first, hence the swapped indices.
      MscriptAddStave(s, k, GetStaveInterline(stave), GetStaveJoinedToBelow(stave),
                      PackPoint(staveCorners[1], staveCorners[0]));
    }
    SettleJoinFlagsInSystem(page.systems[s]);
  }
  // The vote needs the settled flags of all systems, so it waits until the loop is done.
  VoteJoinFlags(page);
}

void MscriptAddSystem(int32_t system, int32_t staveCount, const int32_t corners[8]) {
  MscriptPage& page = CurrentPage();
  QZ_CHECK(system >= 0 && system < page.systemCount && staveCount >= 0);
  MscriptSystem& s = page.systems[system];
  InitSystem(s);
  // Corners as (row, column): top-left, bottom-left, top-right, bottom-right.
  PackedPoint topLeft = PagePointUnits(PackPoint(corners[1], corners[0]));
  PackedPoint bottomLeft = PagePointUnits(PackPoint(corners[3], corners[2]));
  PackedPoint topRight = PagePointUnits(PackPoint(corners[5], corners[4]));
  s.top = StavePointVertical(topLeft);
  s.left = StavePointHorizontal(topLeft);
  // The width is taken along the top edge and the height along the left edge; the bottom-right
  // corner is not used.
  s.width = StavePointHorizontal(topRight) - s.left;
  s.height = StavePointVertical(bottomLeft) - s.top;
  s.staveCount = staveCount;
  if (staveCount > 0) QZ_ALLOC(HeapAllocZeroed(s.staves, staveCount * int32_t(sizeof(MscriptStave))));
}

void MscriptAddStave(int32_t system, int32_t k, int32_t interline, int32_t joinFlag, PackedPoint topLeft) {
  MscriptStave& stave = StaveAt(system, k);
  const MscriptSystem& s = CurrentPage().systems[system];
  InitStave(stave);
  stave.top = StavePointVertical(PagePointUnits(topLeft));
  // Left and width are those of the system, so MscriptAddSystem must have filled it before.
  stave.left = s.left;
  stave.width = s.width;
  // The interline is in 1/1024 pixel: 20480 * 4 + 512, shifted by 10, is 80 pixels, which is 64
  // units when the page interline is also 20480.
  stave.size = PixelsToUnits((interline * 4 + 512) >> 10);
  stave.joinedtobelow = joinFlag != 0;
}

void MscriptNewBar(int32_t system, int32_t k) {
  MscriptStave& stave = StaveAt(system, k);
  GrowScoreArray(stave.bars, stave.barCount, stave.barCapacity, 100);
  InitBar(stave.bars[stave.barCount++]);
}

void MscriptAddChords(int32_t system, int32_t k, const MscriptChord* chords, int32_t count) {
  int32_t stave = GetSystemStaveIndex(system, k);
  // The bar can be held through the loop because adding chords grows its items, not the stave's
  // bars.
  MscriptBar& bar = LastBar(system, k);
  EngineYield();
  for (int32_t i = 0; i < count; ++i) {
    EngineYield();
    MscriptAddChord(bar, chords[i], stave);
  }
}

void MscriptAddChord(MscriptBar& bar, const MscriptChord& chord, int32_t stave) {
  QZ_CHECK(chord.noteCount >= 0 && chord.noteCount <= kMaxChordNotes);
  MscriptBarItem& item = AppendItem(bar);
  item.tag = TagChord;
  // Work goes on in the copy, so the caller's chord keeps its pixel values. The input must not lie
  // in this bar's own items, which the append may have moved.
  item.chord = chord;
  MscriptChord& c = item.chord;
  int32_t upperColumn = PointHigh(c.stemUpperEnd), lowerColumn = PointHigh(c.stemLowerEnd);
  int32_t column = (upperColumn + lowerColumn) / 2;
  // A rest has no stem side to choose, so its position is the middle of the two ends, and the note
  // steps below are left out.
  if (IsRestChord(c)) {
    int32_t row = (PointLow(c.stemUpperEnd) + PointLow(c.stemLowerEnd)) / 2;
    c.flagposn = MakeStavePoint(StaveUnitsY(stave, row, column), HorizontalUnits(stave, column));
    return;
  }
  SortChordNotes(c);
  // The flag sits at the free end of the stem: the upper end when the stem points up, else the
  // lower.
  int32_t row = c.stemup ? PointLow(c.stemUpperEnd) : PointLow(c.stemLowerEnd);
  c.flagposn = MakeStavePoint(StaveUnitsY(stave, row, column), HorizontalUnits(stave, column));
  c.headend = GetChordOuterNoteOffset(c);
  // The accidental offsets arrive in pixels and are turned into units here once; a chord already
  // stored must not be passed in again.
  for (int32_t n = 0; n < c.noteCount; ++n) c.notes[n].accid_dc = PixelsToUnits(c.notes[n].accid_dc);
}

void MscriptAddClef(int32_t system, int32_t k, const MscriptClefInput& in) {
  int32_t stave = GetSystemStaveIndex(system, k);
  MscriptBarItem item;
  // Cleared first so that whatever is not set below is copied into the bar as zero.
  std::memset(&item, 0, sizeof item);
  item.tag = TagClef;
  MscriptClef& c = item.clef;
  c.shape = in.shape;
  c.row = in.row;
  c.column = in.column;
  c.classCode = in.classCode;
  c.symbolIndex = in.symbolIndex;
  c.centre = StavePointUnits(stave, PackPoint(in.column, in.row));
  c.timeslice = UnsetRational();
  c.pitchposn = in.pitchposn;
  MscriptAddBarItem(system, k, item);
}

void MscriptAddKeySignature(int32_t system, int32_t k, const MscriptKeySignatureInput& in) {
  int32_t stave = GetSystemStaveIndex(system, k);
  MscriptBarItem item;
  std::memset(&item, 0, sizeof item);
  item.tag = TagKeySignature;
  MscriptKeySignature& key = item.keySignature;
  key.key = in.key;
  key.row = in.row;
  key.column = in.column;
  key.classCode = in.classCode;
  key.symbolIndex = in.symbolIndex;
  key.centre = StavePointUnits(stave, PackPoint(in.column, in.row));
  key.timeslice = UnsetRational();
  // The signature is only provisional: MscriptCloseBar may take it out again once the rest of the
  // bar is known.
  MscriptAddBarItem(system, k, item);
}

void MscriptAddTimeSignature(int32_t system, int32_t k, const MscriptTimeSignatureInput& in) {
  int32_t stave = GetSystemStaveIndex(system, k);
  MscriptBarItem item;
  std::memset(&item, 0, sizeof item);
  item.tag = TagTimeSignature;
  MscriptTimeSignature& t = item.timeSignature;
  t.showasalpha = in.showasalpha;
  t.top = in.top;
  t.bottom = in.bottom;
  t.row = in.row;
  t.column = in.column;
  t.classCode = in.classCode;
  t.symbolIndex = in.symbolIndex;
  t.centre = StavePointUnits(stave, PackPoint(in.column, in.row));
  t.timeslice = UnsetRational();
  MscriptAddBarItem(system, k, item);
}

void MscriptAddBarItem(int32_t system, int32_t k, const MscriptBarItem& item) {
  QZ_CHECK(item.tag >= TagClef && item.tag <= TagBarline);
  MscriptBar& bar = LastBar(system, k);
  AppendItem(bar) = item;
}

void MscriptAddBarline(int32_t system, int32_t k, const MscriptBarlineInput& in, int32_t firstLine,
                       int32_t secondLine) {
  int32_t stave = GetSystemStaveIndex(system, k);
  MscriptBarItem item;
  std::memset(&item, 0, sizeof item);
  item.tag = TagBarline;
  MscriptBarline& b = item.barline;
  b.type = in.type;
  // The row is not taken from the input but from the stave's centre at that column, so it follows
  // a sloping stave.
  b.origRow = GetStaveCentreY(stave, in.column);
  b.origColumn = in.column;
  b.firstLineObject = firstLine;
  b.secondLineObject = secondLine;
  b.leftlinex = PixelsToUnits(in.leftLine);
  b.rightlinex = PixelsToUnits(in.rightLine);
  b.timeslice = UnsetRational();
  b.invented = in.invented;
  MscriptAddBarItem(system, k, item);
}

void MscriptCloseBar(int32_t system, int32_t k) {
  MscriptStave& stave = StaveAt(system, k);
  QZ_CHECK(stave.barCount > 0);
  MscriptBar& bar = stave.bars[stave.barCount - 1];
  bool afterSingle = false;
  if (stave.barCount > 1) {
    const MscriptBar& previous = stave.bars[stave.barCount - 2];
    // Each bar must have received its bar line before the next bar is closed, and that line must
    // be the last item after sorting.
    QZ_CHECK(previous.itemCount > 0 && previous.items[previous.itemCount - 1].tag == TagBarline);
    afterSingle = previous.items[previous.itemCount - 1].barline.type == BarSingle;
  }
  // A key change stands at the start of a stave, after a bar line that is not single, or with a
  // clef.
  if (afterSingle && ItemsWithTag(bar, TagChord) > 0 && ItemsWithTag(bar, TagClef) == 0) {
    for (int32_t i = 0; i < bar.itemCount;) {
      if (bar.items[i].tag != TagKeySignature) {
        ++i;
        continue;
      }
      // The last item takes the place of the removed one, so i stays put to test it. This upsets
      // the order, which the sort below restores; the removal must therefore come before the sort.
      std::swap(bar.items[i], bar.items[bar.itemCount - 1]);
      --bar.itemCount;
    }
  }
  SortBarItems(bar);
  // The ids are expected to run from 0 to groups - 1 with at least one chord each; a gap stops the
  // engine at the check below.
  int32_t groups = RenumberBeamIds(bar);
  for (int32_t g = 0; g < groups; ++g) {
    MscriptChord* first = nullptr;
    MscriptChord* last = nullptr;
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      if (bar.items[i].tag != TagChord || bar.items[i].chord.beamId != g) continue;
      MscriptChord& c = bar.items[i].chord;
      // Within a group each chord gets at least one beam on both sides, then the outer sides are
      // cleared. Left and right counts of 0/0, 2/0 and 1/1 become 0/1, 2/1 and 1/0. First and last
      // follow the item order, so the bar must already be sorted.
      c.nofleft = std::max(c.nofleft, 1);
      c.nofright = std::max(c.nofright, 1);
      if (!first) first = &c;
      last = &c;
    }
    QZ_CHECK(first != nullptr);
    first->nofleft = 0;
    last->nofright = 0;
  }
}

int32_t MscriptAddLyricLine(int32_t stave, PackedPoint topLeft, PackedPoint bottomRight, int32_t height,
                            int32_t style) {
  MscriptStave& s = PageStave(stave);
  MscriptLyricLine& line = AppendOne(s.lyricLines, s.lyricLineCount);
  InitLyricLine(line);
  line.abot = StavePointVertical(StavePointUnits(stave, Midpoint(topLeft, bottomRight)));
  line.height = HeightUnits(height);
  line.style = style;
  line.corners[0] = topLeft;
  line.corners[1] = bottomRight;
  // Answers the new count, which is one more than the index MscriptAddLyricElement takes for this
  // line.
  return s.lyricLineCount;
}

void MscriptAddLyricElement(int32_t stave, int32_t line, bool extender, int32_t column0, int32_t column1,
                            const char* text, bool hyphen, int32_t midColumn, PackedPoint corner0,
                            PackedPoint corner1) {
  MscriptStave& s = PageStave(stave);
  QZ_CHECK(line >= 0 && line < s.lyricLineCount);
  MscriptLyricLine& l = s.lyricLines[line];
  MscriptLyricElement& e = AppendOne(l.elements, l.elementCount);
  e.extender = extender;
  e.c0 = HorizontalUnits(stave, column0);
  e.c1 = HorizontalUnits(stave, column1);
  e.midc = HorizontalUnits(stave, midColumn);
  CopyCutText(e.text, text, kLyricTextChars);
  size_t n = std::strlen(e.text);
  // The hyphen needs one free character before the terminator. A text that already fills
  // kLyricTextChars is kept whole and gets no hyphen.
  if (hyphen && n <= size_t(kLyricTextChars - 1)) {
    e.text[n] = '-';
    e.text[n + 1] = 0;
  }
  e.corners[0] = corner0;
  e.corners[1] = corner1;
}

void MscriptAddText(int32_t stave, PackedPoint corner0, PackedPoint corner1, int32_t height, int32_t style,
                    int32_t type, const char* text) {
  MscriptStave& s = PageStave(stave);
  MscriptText& t = AppendOne(s.texts, s.textCount);
  InitText(t);
  t.abot = StavePointVertical(StavePointUnits(stave, corner0));
  // The column is in the high half here, unlike the corners of marks. HorizontalUnits is not used,
  // so a text that begins left of the stave keeps a negative position.
  t.c0 = t.c1 = PixelsToUnits(PointHigh(corner0) - GetStaveLeft(stave));
  t.height = HeightUnits(height);
  t.corners[0] = corner0;
  t.corners[1] = corner1;
  t.style = style;
  t.type = uint8_t(type);
  CopyCutText(t.text, text, kTextChars);
}

void MscriptAddDynamic(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1) {
  MscriptStave& s = PageStave(stave);
  FillMark(AppendOne(s.dynamics, s.dynamicCount), stave, type, corner0, corner1);
}

void MscriptAddFlowControl(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1) {
  MscriptStave& s = PageStave(stave);
  FillMark(AppendOne(s.flowControls, s.flowControlCount), stave, type, corner0, corner1);
}

void MscriptAddFloatingSymbol(int32_t stave, int32_t type, PackedPoint corner0, PackedPoint corner1) {
  MscriptStave& s = PageStave(stave);
  MscriptFloatingSymbol& f = AppendOne(s.floatingSymbols, s.floatingSymbolCount);
  InitFloatingSymbol(f);
  f.type = uint8_t(type);
  // The row is in the high half, as in FillMark, but only the centre is turned into units; the
  // corners stay in pixels.
  int32_t row = (PointHigh(corner0) + PointHigh(corner1)) / 2;
  int32_t column = (PointLow(corner0) + PointLow(corner1)) / 2;
  f.r = StaveUnitsY(stave, row, column);
  f.c = HorizontalUnits(stave, column);
  f.corners[0] = corner0;
  f.corners[1] = corner1;
}

void MscriptAddSlur(int32_t stave, PackedPoint leftEnd, PackedPoint rightEnd, int32_t radius) {
  int32_t system = GetStaveSystem(stave);
  PackedPoint left = SystemPointUnits(system, stave, leftEnd);
  PackedPoint right = SystemPointUnits(system, stave, rightEnd);
  // A slur that is reversed or at most 8 units wide, half an interline, is dropped without a
  // record.
  if (StavePointHorizontal(right) <= StavePointHorizontal(left) + 8) return;
  MscriptPage& page = CurrentPage();
  QZ_CHECK(system >= 0 && system < page.systemCount);
  MscriptSystem& s = page.systems[system];
  GrowScoreArray(s.slurs, s.slurCount, s.slurCapacity, 20);
  MscriptSlur& slur = s.slurs[s.slurCount++];
  InitSlur(slur);
  slur.leftpt = left;
  slur.rightpt = right;
  slur.leftEnd = leftEnd;
  slur.rightEnd = rightEnd;
  slur.pixelRadius = radius;
  int32_t units = PixelsToUnits(radius);
  // Half the sum of both distances, rounded up, is never less than half the straight distance
  // between the ends, so a circle of this radius can reach both.
  int32_t b = (std::abs(StavePointHorizontal(right) - StavePointHorizontal(left)) +
               std::abs(StavePointVertical(right) - StavePointVertical(left)) + 1) /
              2;
  // The sign is kept while the size is raised to at least b. For ends 40 and 10 units apart b is
  // 25: a radius of 12 becomes 25, -12 becomes -25 and 30 stays. Zero takes the negative branch
  // and gives -25.
  slur.radius = units <= 0 ? std::min(units, -b) : std::max(units, b);
  slur.tie = 0;
}

void MscriptFree(MscriptScore& score) {
  if (!score.pages) return;
  for (int32_t p = 0; p < score.pageCount; ++p) FreePageArrays(score.pages[p]);
  HeapFree(score.pages);
  // Leaves zeros, not the defaults of ResetScore, and makes a second call return at once.
  std::memset(&score, 0, sizeof score);
}

void MscriptDeleteSystem(MscriptScore& score, int32_t page, int32_t system) {
  if (!score.pages || score.pageCount == 0) return;
  // The only system of a one-page score is kept, so a deletion cannot leave the score without
  // pages.
  if (score.pageCount == 1 && score.pages[0].systemCount < 2) return;
  QZ_CHECK(page >= 0 && page < score.pageCount);
  MscriptPage& pg = score.pages[page];
  QZ_CHECK(system >= 0 && system < pg.systemCount);
  // The arrays are freed before the records behind move down, because the move overwrites their
  // pointers. The moved records take their arrays along.
  FreeSystem(pg.systems[system]);
  std::memmove(&pg.systems[system], &pg.systems[system + 1],
               size_t(pg.systemCount - system - 1) * sizeof(MscriptSystem));
  --pg.systemCount;
  if (pg.systemCount > 0) return;
  // A page that lost its last system goes too, and later pages move down by one, so page indices
  // held by the caller may no longer fit.
  FreePageArrays(pg);
  std::memmove(&score.pages[page], &score.pages[page + 1], size_t(score.pageCount - page - 1) * sizeof(MscriptPage));
  --score.pageCount;
}

}  // namespace quenz
