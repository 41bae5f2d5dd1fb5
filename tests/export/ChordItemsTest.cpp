// Chord-symbol and diagram fields, and TAB chords rewritten inside their staff's stream.
#include <gtest/gtest.h>

#include <vector>

#include "export/ChordItems.h"
#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/StaveStreams.h"

namespace {

// A kind-14 text item of the given format version, header bytes h[0..6].
std::vector<uint8_t> ChordItem(int version, std::initializer_list<uint8_t> h) {
  std::vector<uint8_t> item{0x77, 7};
  // From version 3 on, one more byte precedes the header, so h[0] sits at index 3 instead of 2.
  if (version >= 3) item.push_back(0);
  item.insert(item.end(), h);
  return item;
}

// Sets the global format version for one scope. The destructor resets it even when a failed ASSERT
// leaves the test early, so the version does not leak into later tests.
struct VersionGuard {
  explicit VersionGuard(int v) { FileFormatVersion = static_cast<uint8_t>(v); }
  ~VersionGuard() { ResetFileFormatVersion(); }
};

}  // namespace

TEST(ChordItems, SymbolCodesInBothVersions) {
  for (int version : {2, 5}) {
    VersionGuard guard(version);
    // root 8 (F#), quality 0b101011, bass 9 (Gb)
    auto item = ChordItem(version, {0, 0, 0, 0, 0, uint8_t(8 | (0b011 << 5)), uint8_t(0b101 | (9 << 3))});
    int32_t root, bass, quality;
    // The quality is split over two bytes. h[5] is 8 + 3 * 32 = 104: its low five bits give root
    // 8, its top three give 3. h[6] is 5 + 9 * 8 = 77: its low three bits give 5 and the rest bass
    // 9. The quality is then 5 * 8 + 3 = 43, or 0b101011.
    DecodeChordSymbol(item.data(), root, bass, quality);
    EXPECT_EQ(root, 8);
    EXPECT_EQ(bass, 9);
    EXPECT_EQ(quality, 0b101011);
    int32_t rl, ra, bl, ba;
    ChordSymbolLetters(item.data(), rl, ra, bl, ba, quality);
    // Letters count from C as 0, with the alteration apart, so codes 8 and 9 are two spellings of
    // one pitch.
    EXPECT_EQ(rl, 3);  // F sharp
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(bl, 4);  // G flat
    EXPECT_EQ(ba, -1);
    EncodeChordSymbol(item.data(), 16, 0, 5);
    DecodeChordSymbol(item.data(), root, bass, quality);
    EXPECT_EQ(root, 16);
    EXPECT_EQ(bass, 0);
    EXPECT_EQ(quality, 5);
    // The five-bit root field could hold 17, but 16 is the highest code accepted.
    EXPECT_THROW(EncodeChordSymbol(item.data(), 17, 0, 0), CNiffWriterError);
    auto bad = ChordItem(version, {0, 0, 0, 0, 0, 20, 0});
    EXPECT_THROW(ChordSymbolLetters(bad.data(), rl, ra, bl, ba, quality), CNiffWriterError);
  }
}

TEST(ChordItems, DiagramRoundTrip) {
  VersionGuard guard(5);
  auto item = ChordItem(5, {0x81, 0x00, 0x03, 0, 0, 0, 0});  // diagram and symbol bits set
  // The last string is marked absent, so its 99 is not range-checked; it is stored as 7 and
  // decodes to 0.
  const int32_t values[6] = {0, 2, 2, 1, 0, 99};
  const bool present[6] = {true, true, true, true, true, false};
  EncodeDiagram(item.data(), values, present, 3);
  int32_t v[6];
  bool p[6];
  int32_t base = -1;
  DecodeDiagram(item.data(), v, p, base);
  EXPECT_EQ(base, 3);
  for (int s = 0; s < 5; ++s) {
    EXPECT_TRUE(p[s]);
    EXPECT_EQ(v[s], values[s]);
  }
  EXPECT_FALSE(p[5]);
  EXPECT_EQ(v[5], 0);
  EXPECT_EQ(item[3 + 2] & 3, 3);  // flag bits kept
  EXPECT_EQ(item[3 + 0], 0x81);   // offsets untouched
  // s5 = h4 >> 5 = 7, s3 = ((h4 & 3) << 1) | (h3 >> 7) = 1
  EXPECT_EQ(item[3 + 4] >> 5, 7);
  // A string's field has three bits, and 8 does not fit.
  const int32_t tooBig[6] = {8, 0, 0, 0, 0, 0};
  EXPECT_THROW(EncodeDiagram(item.data(), tooBig, present, 0), CNiffWriterError);
  // Bit 0 of h[2], the diagram bit, is clear here, so there is no diagram to write into.
  auto noGrid = ChordItem(5, {0, 0, 0x02, 0, 0, 0, 0});
  EXPECT_THROW(EncodeDiagram(noGrid.data(), values, present, 0), CNiffWriterError);
}

// Puts one small stream into the global tables for staff 2, and clears them afterwards. The first
// chord starts at offset 2 and takes 8 bytes: five fixed ones, then one for each head, with the
// string in the top three bits and the fret in the low five. The bar line is at 10, the second
// page at 13 and the end item at 19, 20 bytes in all.
class TabChordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStreamTable(StaveStreamTable);
    // Staff 2: a rest, a three-note TAB chord, a bar line, a page break and one more chord.
    const uint8_t bytes[] = {0x55, 0x00,
                             0x1C, 0x14, 0x00, 0x00, 0x00, 0x00, 0x22, 0x43,
                             0x00, 0x80, 0x88,
                             0x0C, 0x14, 0x00, 0x00, 0x00, 0x05,
                             0x90};
    ASSERT_TRUE(AppendToScoreStream(2, bytes, sizeof bytes));
    ScorePageCount = 2;
    PageStartTable[0][2] = 0;
    // The offset of the second page's first item in staff 2's stream; it must follow when bytes
    // before it are added or removed.
    PageStartTable[1][2] = 13;
    PageStartTable[1][3] = 99;  // another staff's start stays
  }
  void TearDown() override {
    ResetStreamTable(StaveStreamTable);
    ScorePageCount = 0;
    PageStartTable[1][2] = PageStartTable[1][3] = 0;
  }
};

TEST_F(TabChordTest, DecodesStringsAndFrets) {
  int32_t frets[6] = {}, style = 9;
  bool present[6];
  DecodeTabChord(StaveStreamTable.data[2] + 2, frets, present, 6, style);
  EXPECT_TRUE(present[0] && present[1] && present[2]);
  EXPECT_FALSE(present[3] || present[4] || present[5]);
  // Head byte 0x22 is string 1, fret 2, and 0x43 is string 2, fret 3.
  EXPECT_EQ(frets[1], 2);
  EXPECT_EQ(frets[2], 3);
  // The chord's style bits are 0, so the caller's 9 is left alone.
  EXPECT_EQ(style, 9);
  EXPECT_THROW(DecodeTabChord(StaveStreamTable.data[2] + 2, frets, present, 5, style), CNiffWriterError);
  uint8_t five[10] = {0x2C, 0x14, 0, 0, 0x01, 0, 0x20, 0x40, 0x60, 0x80};
  EXPECT_THROW(DecodeTabChord(five, frets, present, 4, style), CNiffWriterError);  // five heads
  // Bits 3 to 5 of the first byte hold the number of heads, so 0x1C cuts the chord to three and
  // index 7 becomes its last head. 0xA0 there names string 5; 0x40, string 2, is valid.
  five[0] = 0x1C;
  five[7] = 0xA0;  // string 5 of a four-string staff
  EXPECT_THROW(DecodeTabChord(five, frets, present, 4, style), CNiffWriterError);
  five[7] = 0x40;
  DecodeTabChord(five, frets, present, 4, style);
  EXPECT_EQ(style, 0);  // notehead style 1
}

TEST_F(TabChordTest, GrowingMovesLaterBytesAndPageStarts) {
  const int32_t frets[6] = {0, 2, 3, 5, 0, 0};
  const bool present[6] = {true, true, true, true, false, false};
  // The last three arguments are the number of strings, the number of sounding strings and the
  // staff. A fourth head adds one byte, so the stream grows from 20 to 21 and the second page
  // starts at 14, while the chord itself keeps its address.
  uint8_t* item = EncodeTabChord(StaveStreamTable.data[2] + 2, frets, present, 6, 4, 2);
  ASSERT_EQ(item, StaveStreamTable.data[2] + 2);
  EXPECT_EQ(StaveStreamTable.lengths[2], 21);
  const uint8_t* d = StaveStreamTable.data[2];
  EXPECT_EQ(d[2], 0x24);  // four heads
  EXPECT_EQ(d[10], 0x60 | 5);
  EXPECT_EQ(d[11], 0x00);  // bar line moved one byte on
  EXPECT_EQ(d[20], 0x90);
  EXPECT_EQ(PageStartTable[0][2], 0);
  EXPECT_EQ(PageStartTable[1][2], 14);
  EXPECT_EQ(PageStartTable[1][3], 99);
}

TEST_F(TabChordTest, ShrinkingAndSilentChords) {
  const int32_t frets[6] = {7, 0, 0, 0, 0, 0};
  const bool present[6] = {true, false, false, false, false, false};
  // Going from three heads to one removes two bytes: 20 becomes 18, and the page start 13 becomes
  // 11. The bar line then begins at offset 8, right after the one head at 7.
  EncodeTabChord(StaveStreamTable.data[2] + 2, frets, present, 6, 1, 2);
  EXPECT_EQ(StaveStreamTable.lengths[2], 18);
  const uint8_t* d = StaveStreamTable.data[2];
  EXPECT_EQ(d[2], 0x0C);
  EXPECT_EQ(d[7], 0x07);
  EXPECT_EQ(d[8], 0x00);
  EXPECT_EQ(d[17], 0x90);
  EXPECT_EQ(PageStartTable[1][2], 11);
  // No sounding strings: the noteheads stay and the style becomes 1.
  const bool none[6] = {};
  // With no string sounding the head count is not reduced to zero, so the length stays 18 and the
  // style bits mark the chord.
  EncodeTabChord(StaveStreamTable.data[2] + 2, frets, none, 6, 0, 2);
  EXPECT_EQ(StaveStreamTable.lengths[2], 18);
  EXPECT_EQ(d[2 + 4] & 3, 1);
}

TEST_F(TabChordTest, RefusesBadRequests) {
  uint8_t* item = StaveStreamTable.data[2] + 2;
  // A fret has five bits, so 31 is the highest that fits; 32 would run into the string number and
  // read as string 1, fret 0.
  const int32_t frets[6] = {32, 0, 0, 0, 0, 0};
  const bool one[6] = {true};
  EXPECT_THROW(EncodeTabChord(item, frets, one, 6, 1, 2), CNiffWriterError);       // fret 32
  const int32_t ok[6] = {};
  EXPECT_THROW(EncodeTabChord(item, ok, one, 6, 2, 2), CNiffWriterError);          // count mismatch
  EXPECT_THROW(EncodeTabChord(item, ok, one, 5, 1, 2), CNiffWriterError);          // strings
  EXPECT_THROW(EncodeTabChord(item, ok, one, 6, 1, 3), CNiffWriterError);          // other staff
  // A well-formed one-head chord, refused because its address is not inside staff 2's stream.
  uint8_t outside[6] = {0x0C, 0x14, 0, 0, 0, 0};
  EXPECT_THROW(EncodeTabChord(outside, ok, one, 6, 1, 2), CNiffWriterError);       // not in the stream
  // The refused calls must leave the stream at its full 20 bytes, not partly moved.
  EXPECT_EQ(StaveStreamTable.lengths[2], 20);
}
