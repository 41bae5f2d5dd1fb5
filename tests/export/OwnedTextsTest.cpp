// Owned texts and the characters and positions of text items in both stream formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/OwnedTexts.h"
#include "reading/interpretation/StaveStreamItems.h"

namespace {

// Checks how item texts are filtered, measured and placed, and who owns the copies. The stream
// readers consult the global FileFormatVersion: the tests use 2 for 8-bit characters and 5 for
// 16-bit ones. Each block therefore holds a VersionGuard, which sets the version and resets it at
// the closing brace.
struct VersionGuard {
  explicit VersionGuard(int v) { FileFormatVersion = static_cast<uint8_t>(v); }
  ~VersionGuard() { ResetFileFormatVersion(); }
};

// Returns a copy, because the entry frees its text on leaving. A null text reads as "<null>", to
// tell it from an empty one.
std::u16string Read(const std::vector<uint8_t>& chars, int count, bool filter) {
  NiffStringEntry e;
  ReadItemCharacters(chars.data(), count, e, filter);
  return e.text ? std::u16string(e.text) : u"<null>";
}

// Low byte first, so 0x0113 becomes 13 01.
std::vector<uint8_t> Wide(std::initializer_list<uint16_t> units) {
  std::vector<uint8_t> b;
  for (uint16_t u : units) {
    b.push_back(u & 0xFF);
    b.push_back(u >> 8);
  }
  return b;
}

}  // namespace

TEST(OwnedTexts, FilteringInBothVersions) {
  {
    VersionGuard v(2);
    const std::vector<uint8_t> mf{'m', 'f', 0x13, 'b', 'o', 'l', 'd', 0x14};
    // The codes 0x13 and 0x14 go together with the text between them.
    EXPECT_EQ(Read(mf, 8, false), u"mf");  // 8-bit texts are always filtered
    const std::vector<uint8_t> roman{'c', 0x8E, 0x0A, 0x7F, 'x', 0, 'y'};
    EXPECT_EQ(Read(roman, 7, true), u"c\u00E9x");  // Mac Roman e acute, line feed dropped, NUL ends
    // Without an output buffer the call only counts: "mf" and the null make 3.
    EXPECT_EQ(FilterItemText8(mf.data(), 8, nullptr), 3);  // count with the terminator
  }
  {
    VersionGuard v(5);
    const auto lf = Wide({'a', 0x0A, 'b', 0x0113, 0x15, 'z', 0x16, 'c'});
    EXPECT_EQ(Read(lf, 8, true), u"ab\u0113c");  // a high byte makes 0x0113 a letter
    EXPECT_EQ(Read(lf, 8, false), std::u16string(u"a\nb\u0113\u0015z\u0016c"));
    // The count is in characters, so 2 covers four bytes.
    EXPECT_EQ(Read(lf, 2, false), u"a\n");
    EXPECT_EQ(Read(lf, 0, true), u"");
    EXPECT_EQ(Read(lf, -3, true), u"");
  }
}

TEST(OwnedTexts, ItemLayoutAndPositions) {
  {
    VersionGuard v(2);
    // kind 0, length 5: dx -3 (0x83), dy 4, then "abc"
    const uint8_t item[] = {0x07, 5, 0x83, 0x04, 'a', 'b', 'c'};
    EXPECT_EQ(ItemTextLengthField(item), 5);
    // The two offset bytes count towards the length field: 5 - 2 = 3.
    EXPECT_EQ(RelativeItemTextLength(item), 3);
    EXPECT_EQ(RelativeItemTextStart(item), item + 4);
    int32_t x, y;
    ReadRelativeOffset(item, x, y);
    // 0x83 is a sign bit and 3, and offsets are scaled by five: -15.
    EXPECT_EQ(x, -15);
    EXPECT_EQ(y, 20);
    const uint8_t tiny[] = {0x07, 1, 0};
    // A length too short for the offsets gives 0, not a negative count.
    EXPECT_EQ(RelativeItemTextLength(tiny), 0);
    EXPECT_EQ(AbsoluteItemTextLength(tiny), 0);
  }
  {
    VersionGuard v(5);
    // length 8: x 300, y -2 (0xFFFE), then two 16-bit characters
    const uint8_t item[] = {0x2F, 8, 0, 0x2C, 0x01, 0xFE, 0xFF, 'h', 0, 'i', 0};
    EXPECT_EQ(ItemTextLengthField(item), 8);
    EXPECT_EQ(ItemCharSize(), 2);
    // 8 bytes less 4 of position leave two 16-bit characters.
    EXPECT_EQ(AbsoluteItemTextLength(item), 2);
    EXPECT_EQ(AbsoluteItemTextStart(item), item + 7);
    int32_t x, y;
    ReadAbsolutePosition(item, x, y);
    // Absolute positions are doubled: 300 gives 600.
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, -4);
  }
}

TEST(OwnedTexts, EntryOwnership) {
  NiffStringEntry* original = new NiffStringEntry(CopyOwnedText(u"Allegro"), 12);
  NiffStringEntry copy(*original);
  delete original;  // the copy keeps its own text
  EXPECT_EQ(std::u16string(copy.text), u"Allegro");
  EXPECT_EQ(copy.offset, 12);
  NiffStringEntry other(CopyOwnedText(u"x"), 3);
  other = copy;
  EXPECT_EQ(std::u16string(other.text), u"Allegro");
  EXPECT_NE(other.text, copy.text);
  EXPECT_TRUE(other == copy);
  // The offsets are equal, so the text alone makes the difference.
  EXPECT_TRUE(other != NiffStringEntry(CopyOwnedText(u"Adagio"), 12));
  EXPECT_TRUE(NiffStringEntry() == NiffStringEntry(CopyOwnedText(u""), 0));
  // Release hands the text to the caller, who must free it with delete[].
  TCHAR* released = other.Release();
  EXPECT_EQ(other.text, nullptr);
  delete[] released;
  char* narrow = CopyToSystemText(u"caf\u00E9");
  EXPECT_STREQ(narrow, "caf\xC3\xA9");
  delete[] narrow;
  EXPECT_EQ(CopyToSystemText(nullptr), nullptr);
}
