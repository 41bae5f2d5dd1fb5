// The engine's NIFF writer on prepared hand-made scores, read back by a small chunk walker of our
// own and by tools/niffdump: the form and list lengths, the chunk length table, units, parts,
// bar lines, chords with accidentals and flags, a slur over a system break, failed writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OutputChainFixture.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/exptniff.h"
#include "../platform/SaveTestSupport.h"
#include "Quenz/mscrnorm.h"

namespace {

using namespace quenz;
using namespace oc;
namespace fs = std::filesystem;

// One chunk as the walk found it. A list keeps its type and an empty body, because its content
// follows in the vector as chunks one level deeper; other chunks keep their bytes and an empty
// type.
struct Chunk {
  std::string id, type;  // type for the form and lists
  int32_t depth = 0;
  std::vector<uint8_t> body;
};

// Holds the chunks by value, and the pointers Named returns point into this vector, so the object
// has to outlive them and must not gain chunks meanwhile. The flag ok stays false unless both the
// header checks and the whole walk succeed.
struct NiffFile {
  bool ok = false;
  uint32_t formLength = 0;
  size_t size = 0;
  std::vector<Chunk> chunks;  // depth first, in file order
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t p) {
  return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
}
// Goes through int16_t so that the sign survives: the bytes FF FE read as -2, which the grace note
// offsets and dynamic offsets depend on.
int32_t Be16(const std::vector<uint8_t>& b, size_t p) { return int16_t(uint16_t(b[p] << 8 | b[p + 1])); }

// Walks [p, end) as chunks; false when a length runs past its container.
bool Walk(const std::vector<uint8_t>& b, size_t p, size_t end, int32_t depth, std::vector<Chunk>& out) {
  while (p < end) {
    // A chunk needs its four id bytes and four length bytes inside the container before either may
    // be read.
    if (p + 8 > end) return false;
    Chunk c;
    c.id.assign(b.begin() + long(p), b.begin() + long(p) + 4);
    c.depth = depth;
    const size_t n = Be32(b, p + 4);
    // The stated length leaves out the eight header bytes, so the body ends at p + 8 + n. Testing
    // this before copying keeps the reads below inside the container.
    if (p + 8 + n > end) return false;
    if (c.id == "LIST") {
      c.type.assign(b.begin() + long(p) + 8, b.begin() + long(p) + 12);
      // The list goes in ahead of its children, which gives the depth-first file order that the
      // order checks rely on.
      out.push_back(c);
      // The four type bytes count towards the list's length, so the children start at p + 12 while
      // the end is still p + 8 + n.
      if (!Walk(b, p + 12, p + 8 + n, depth + 1, out)) return false;
    } else {
      c.body.assign(b.begin() + long(p) + 8, b.begin() + long(p + 8 + n));
      out.push_back(c);
    }
    // Chunks are padded to an even size and the pad byte is not part of the length: a body of 5
    // bytes moves p on by 14.
    p += 8 + n + (n % 2);
  }
  // A last chunk of odd length whose pad byte is missing leaves p one past the end, and the walk
  // then fails too.
  return p == end;
}

// Each early return leaves ok false, but size, and formLength once it has been read, are still
// filled in for the caller. The 12 header bytes are the form id, its length and the form type, so
// the chunks start at offset 12.
NiffFile ReadNiff(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  NiffFile f;
  f.size = b.size();
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFX" || std::string(b.begin() + 8, b.begin() + 12) != "NIFF")
    return f;
  f.formLength = Be32(b, 4);
  // The length field counts neither itself nor the form id, hence the 8.
  if (f.formLength + 8 != b.size()) return f;
  f.ok = Walk(b, 12, b.size(), 0, f.chunks);
  return f;
}

// The tags after a chunk's fixed part: number and value.
struct Tag {
  int32_t number;
  std::vector<uint8_t> value;
};
// The caller passes the size of the fixed part, since it differs by chunk: 0 for stems, staff
// headers and slurs, 1 for dynamics, 6 for notes. A wrong size would make value bytes read as tag
// numbers.
std::vector<Tag> Tags(const Chunk& c, size_t fixed) {
  std::vector<Tag> out;
  size_t p = fixed;
  while (p + 2 <= c.body.size()) {
    Tag t{c.body[p], {}};
    const size_t n = c.body[p + 1];
    t.value.assign(c.body.begin() + long(p) + 2, c.body.begin() + long(p + 2 + n));
    out.push_back(t);
    // The value is padded to an even size, with the pad left out of its length byte: a value of
    // one byte takes four bytes in all, number, length, value and pad.
    p += 2 + n + n % 2;
  }
  return out;
}
// The result points into the caller's vector, so that vector must be a named variable that lives
// as long as the pointer is used. With duplicate numbers the first tag wins.
const Tag* FindTag(const std::vector<Tag>& tags, int32_t number) {
  for (const Tag& t : tags)
    if (t.number == number) return &t;
  return nullptr;
}

// Matches the chunk id and not the list type, so a list can only be found here as "LIST".
std::vector<const Chunk*> Named(const NiffFile& f, const std::string& id) {
  std::vector<const Chunk*> out;
  for (const Chunk& c : f.chunks)
    if (c.id == id) out.push_back(&c);
  return out;
}

// The ids of the chunks inside staves, in order, without the time-slices.
std::vector<std::string> StaffObjects(const NiffFile& f) {
  std::vector<std::string> out;
  bool inStaff = false;
  for (const Chunk& c : f.chunks) {
    // Each list header resets the state, whatever its depth, so objects count from a staff list up
    // to the next list of another type.
    if (c.id == "LIST") inStaff = c.type == "staf";
    else if (inStaff && c.id != "tmsl" && c.id != "sthd") out.push_back(c.id);
  }
  return out;
}

class NiffTest : public OutputChainTest {
 protected:
  // The process id keeps test processes running side by side from sharing a file. Each path is
  // noted so that TearDown removes it, even when an assertion has ended the test early.
  std::string PathFor(const char* name) {
    const std::string path = testing::TempDir() + "/engine-" + std::to_string(::getpid()) + "-" + name + ".nif";
    paths_.push_back(path);
    return path;
  }
  // Pass false when the test has already run the preparation itself in order to add slurs, lyrics
  // or dynamics to the prepared score; the preparation then does not run a second time over those
  // records.
  NiffFile Write(bool prepare = true) {
    if (prepare) {
      EXPECT_EQ(RunEngineOutputPreparationOn(score), nullptr);
    }
    const std::string path = PathFor("w");
    EXPECT_EQ(WriteEngineNiffFile(score, path.c_str()), nullptr);
    EXPECT_EQ(SaveTemporariesOf(path), 0);
    last_ = path;
    return ReadNiff(path);
  }
  void TearDown() override {
    for (const std::string& p : paths_) std::remove(p.c_str());
    OutputChainTest::TearDown();
  }
  std::vector<std::string> paths_;
  std::string last_;
};

TEST_F(NiffTest, TheFormAndEveryListHoldTheirStatedLengthsAndTheDumpWalksTheFile) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, 0), Note(200, 2), Barline(300)});
  Bar(st, {Note(400, -1, ShapeMinim), Barline(500)});
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok) << "walk failed";
  EXPECT_EQ(f.formLength, f.size - 8);
  ASSERT_EQ(Named(f, "clt ").size(), 1u);
  EXPECT_EQ(Named(f, "clt ")[0]->body.size(), 584u);
  ASSERT_EQ(Named(f, "nnfo").size(), 1u);
  const Chunk& nnfo = *Named(f, "nnfo")[0];
  EXPECT_EQ(std::string(nnfo.body.begin(), nnfo.body.begin() + 2), "6b");
  EXPECT_EQ(Be16(nnfo.body, 10), 720);
  EXPECT_EQ(Named(f, "note").size(), 3u);
  EXPECT_EQ(Named(f, "clef").size(), 1u);
  EXPECT_EQ(Named(f, "keys").size(), 1u);  // the key 0 after the first clef of a bar without one
  EXPECT_EQ(Named(f, "time").size(), 1u);
  // Each bar starts with a measure-start time-slice, and the staff ends with one.
  int32_t measureStarts = 0;
  for (const Chunk* c : Named(f, "tmsl")) measureStarts += c->body[0] == 1;
  // Two bars give two, and the closing one at the end of the staff makes three.
  EXPECT_EQ(measureStarts, 3);
  const std::string stbl(Named(f, "stbl")[0]->body.begin(), Named(f, "stbl")[0]->body.end());
  // The length 4 is given because the string ends in a zero byte, which a plain C string would
  // drop from the comparison.
  EXPECT_EQ(stbl.substr(0, 4), std::string("?*?\0", 4));
  EXPECT_NE(stbl.find("Times New Roman"), std::string::npos);

  const char* dump = VT_NIFFDUMP;
  if (!fs::exists(dump)) {
    // A missing dump tool fails the test on CI but only skips the rest elsewhere; the checks above
    // have run by then in both cases.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "niffdump is missing";
    GTEST_SKIP() << "niffdump is not built";
  }
  const std::string out = last_ + ".txt";
  paths_.push_back(out);
  EXPECT_EQ(std::system(("'" + std::string(dump) + "' '" + last_ + "' > '" + out + "'").c_str()), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("'stem'"), std::string::npos) << text;
  EXPECT_NE(text.find("'ISFT' 10"), std::string::npos) << text;
}

TEST_F(NiffTest, AStaveOfSixtyFourUnitsOnAFourPixelSpacingIsThirtyEightUnitsHigh) {
  MscriptPage& page = AddPage(score);
  page.spacing = 4096;
  MscriptStave& st = AddSystem(score, 1).staves[0];
  st.size = 64;
  Bar(st, {Note(100, 0), Barline(300)});
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(Named(f, "sthd").size(), 1u);
  const std::vector<Tag> tags = Tags(*Named(f, "sthd")[0], 0);
  const Tag* height = FindTag(tags, 17);
  ASSERT_NE(height, nullptr);
  // A spacing of 4096 is 4 pixels in 1024ths. The four spaces of a stave make 16 pixels, and at
  // 300 pixels and 720 units to the inch that is 38.4, rounded to 38.
  EXPECT_EQ(Be16(height->value, 0), 38);
  EXPECT_EQ(Named(f, "sthd")[0]->body.size(), 24u);
}

TEST_F(NiffTest, AJoinedPairIsOnePartOfTwoStavesAndASplitStaveTwoParts) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 3);
  sys.staves[0].joinedtobelow = 1;
  sys.staves[2].voicessplit = 1;
  for (int32_t k = 0; k < 3; ++k) Bar(sys.staves[k], {Note(100, 0), Barline(300)});
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok);
  const auto parts = Named(f, "part");
  // Staves 0 and 1 are joined into one part of two staves, and the split stave 2 gives two parts
  // of one stave each: 2, 1, 1 in byte 10.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->body[10], 2);
  EXPECT_EQ(parts[1]->body[10], 1);
  EXPECT_EQ(parts[2]->body[10], 1);
  for (const Chunk* p : parts) EXPECT_EQ(p->body.size(), 14u);
}

TEST_F(NiffTest, BarLinesWriteTheirChunksInOrder) {
  struct Case {
    uint8_t type;
    std::vector<std::string> chunks;
  } cases[] = {
      {BarSingle, {"barl"}},
      {BarDouble, {"barl", "barl"}},
      {BarBackToBackRepeat, {"rept", "barl", "barl", "barl", "rept"}},
      {BarRightRepeat, {"barl", "barl", "rept"}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty score; otherwise the bar lines of the previous cases would be
    // written and counted again.
    MscriptFree(score);
    ResetScore(score);
    AddPage(score);
    MscriptStave& st = AddSystem(score, 1).staves[0];
    Bar(st, {Rest(100, ShapeCrotchetRest), Barline(300, c.type)});
    const NiffFile f = Write();
    ASSERT_TRUE(f.ok);
    std::vector<std::string> got;
    for (const std::string& id : StaffObjects(f))
      if (id == "barl" || id == "rept") got.push_back(id);
    EXPECT_EQ(got, c.chunks) << int(c.type);
  }
}

TEST_F(NiffTest, AThreeNoteChordWithASharpOnItsMiddleNote) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  MscriptBar& bar = Bar(st, {Note(100, 0), Barline(300)});
  MscriptChord& c = ChordAt(bar, 0);
  c.noteCount = 3;
  c.notes[1] = c.notes[0];
  c.notes[1].p = 2;
  c.notes[1].accid = AccidSharp;
  c.notes[2] = c.notes[0];
  // Copied from the first note and not the second, so the sharp stays on the middle note alone.
  c.notes[2].p = 4;
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok);
  std::vector<std::string> objects;
  for (const std::string& id : StaffObjects(f))
    if (id == "stem" || id == "note" || id == "acdl") objects.push_back(id);
  // The accidental directly follows the note it belongs to, ahead of the chord's third note.
  EXPECT_EQ(objects, (std::vector<std::string>{"stem", "note", "note", "acdl", "note"}));
  ASSERT_EQ(Named(f, "acdl").size(), 1u);
  EXPECT_EQ(Named(f, "acdl")[0]->body[0], 4);
}

TEST_F(NiffTest, AChordOfOneBeamNodeWritesItsFlagsAndNoBeam) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {Note(100, 0, ShapeSolid, true, 2), Barline(300)});
  // A beam group of a single chord has nothing to join to, so its two beams have to come out as a
  // flag count of 2 on the stem.
  ChordAt(st.bars[0], 0).nofnodes = 1;
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(Named(f, "beam").empty());
  ASSERT_EQ(Named(f, "stem").size(), 1u);
  const std::vector<Tag> tags = Tags(*Named(f, "stem")[0], 0);
  const Tag* flags = FindTag(tags, 27);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->value[0], 2);
}

// A slur cut by a system break: its start chord, the first system's last bar line, the next
// system's first event and its end chord, all with one id.
TEST_F(NiffTest, ASlurOverASystemBreakIsWrittenInFourPiecesWithOneId) {
  AddPage(score);
  MscriptSystem& a = AddSystem(score, 1, 100);
  Bar(a.staves[0], {Note(100, 0), Note(200, 0), Barline(300)});
  MscriptSystem& b = AddSystem(score, 1, 600);
  Bar(b.staves[0], {Note(100, 0), Note(200, 0), Barline(300)});
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  // The systems are looked up again through the score after the preparation, instead of using the
  // references taken while building it.
  MscriptSystem* sys[2] = {&score.pages[0].systems[0], &score.pages[0].systems[1]};
  for (int32_t s = 0; s < 2; ++s) {
    MscriptSystem& x = *sys[s];
    x.slurCount = 0;
    ASSERT_TRUE(HeapAllocZeroed(x.slurs, int32_t(sizeof(MscriptSlur))));
    x.slurCount = x.slurCapacity = 1;
    InitSlur(x.slurs[0]);
    MscriptSlur& sl = x.slurs[0];
    sl.leftpt = MakeStavePoint(20, s == 0 ? 110 : 0);
    sl.rightpt = MakeStavePoint(20, s == 0 ? 300 : 190);
    sl.radius = 40;
    sl.tie = 0;
    // An attachment of all -1 marks the end that is cut by the system break. The first half is
    // attached only on its left and the second only on its right.
    sl.leftAttach = s == 0 ? MscriptNoteRef{0, 0, 1, 0} : MscriptNoteRef{-1, -1, -1, -1};
    sl.rightAttach = s == 0 ? MscriptNoteRef{-1, -1, -1, -1} : MscriptNoteRef{0, 0, 0, 0};
    // The halves refer to each other by slur index: each system has one slur, so the index is 0,
    // and -1 means there is no further part on that side.
    sl.nextPart = s == 0 ? 0 : -1;
    sl.previousPart = s == 0 ? -1 : 0;
  }
  const NiffFile f = Write(false);
  ASSERT_TRUE(f.ok);
  const auto slurs = Named(f, "slur");
  ASSERT_EQ(slurs.size(), 4u);
  std::vector<std::vector<Tag>> tags;
  for (const Chunk* c : slurs) tags.push_back(Tags(*c, 0));
  for (const auto& t : tags) {
    ASSERT_NE(FindTag(t, 18), nullptr);
    EXPECT_EQ(Be16(FindTag(t, 18)->value, 0), Be16(FindTag(tags[0], 18)->value, 0));
  }
  ASSERT_NE(FindTag(tags[0], 28), nullptr);
  // Only the first piece is checked for the count, which covers all four pieces.
  EXPECT_EQ(Be16(FindTag(tags[0], 28)->value, 0), 4);
  EXPECT_NE(FindTag(tags[0], 44), nullptr);
  EXPECT_NE(FindTag(tags[1], 25), nullptr);
  EXPECT_NE(FindTag(tags[1], 3), nullptr);
  EXPECT_NE(FindTag(tags[2], 26), nullptr);
  EXPECT_NE(FindTag(tags[2], 3), nullptr);
  EXPECT_EQ(FindTag(tags[3], 25), nullptr);
  EXPECT_EQ(FindTag(tags[3], 26), nullptr);
}

// The same syllable under two staves is one string; the dynamics take their codes and offsets.
TEST_F(NiffTest, ASyllableIsStoredOnceAndDynamicsTakeTheirCodes) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  for (int32_t k = 0; k < 2; ++k) Bar(sys.staves[k], {Note(100, 0), Note(200, 0), Barline(300)});
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  for (int32_t k = 0; k < 2; ++k) {
    MscriptStave& st = score.pages[0].systems[0].staves[k];
    st.lyricLines = Records<MscriptLyricLine>(1);
    st.lyricLineCount = 1;
    InitLyricLine(st.lyricLines[0]);
    st.lyricLines[0].elements = Records<MscriptLyricElement>(1);
    st.lyricLines[0].elementCount = 1;
    MscriptLyricElement& el = st.lyricLines[0].elements[0];
    std::strcpy(el.text, "la");
    el.bar = 0, el.item = 0;
  }
  struct Case {
    uint8_t type;
    int32_t code, offset;
  } cases[] = {{DynSFP, 15, -24}, {DynP, 4, -8}, {DynSFZ, 13, -24}};
  MscriptStave& first = score.pages[0].systems[0].staves[0];
  first.dynamics = Records<MscriptDynamic>(3);
  first.dynamicCount = 3;
  for (int32_t i = 0; i < 3; ++i) {
    InitDynamic(first.dynamics[i]);
    first.dynamics[i].type = cases[i].type;
    first.dynamics[i].startBar = 0, first.dynamics[i].startItem = 1;
  }
  const NiffFile f = Write(false);
  ASSERT_TRUE(f.ok);
  const std::string stbl(Named(f, "stbl")[0]->body.begin(), Named(f, "stbl")[0]->body.end());
  // The first and last match coincide only if there is no second copy of the syllable. The zero
  // byte in the pattern ties it to the end of a string.
  EXPECT_EQ(stbl.find(std::string("la\0", 3)), stbl.rfind(std::string("la\0", 3)));
  const auto lyrics = Named(f, "lyrc");
  ASSERT_EQ(lyrics.size(), 2u);
  EXPECT_EQ(Be32(lyrics[0]->body, 0), Be32(lyrics[1]->body, 0));
  const auto dynamics = Named(f, "dynm");
  ASSERT_EQ(dynamics.size(), 3u);
  const double spacing = score.pages[0].spacing;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dynamics[i]->body[0], cases[i].code);
    const std::vector<Tag> tags = Tags(*dynamics[i], 1);
    ASSERT_NE(FindTag(tags, 1), nullptr);
    // The items stand at the time-slice's x, so the offset is the dynamic's whole x.
    EXPECT_EQ(Be16(FindTag(tags, 1)->value, 0),
              int32_t(std::lround(cases[i].offset * 0.0625 * spacing / 1024.0 / 300 * 720)));
  }
}

// Grace chords count back in thirty-seconds from the last of their group, each stem side of a
// stave of two parts on its own: negative offsets, which the engine's Rational cannot hold (their
// making stopped the engine on every page with a grace note).
TEST_F(NiffTest, GraceChordsCarryTheirNegativeOffsetsOnStemAndNotes) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  st.voicessplit = 1;
  MscriptBar& b = Bar(st, {TimeSig(40, 1, 4), Note(70, -3, ShapeGrace, true, 1, 11),
                           Note(80, 3, ShapeGrace, false, 1, 12), Note(90, -2, ShapeGrace, true, 1, 13),
                           Note(100, -1, ShapeSolid, true, 0, 1), Note(100, 4, ShapeSolid, false, 0, 2), Barline(200)});
  // The time signature is item 0, so item 3 is the grace note at x 90.
  b.items[3].chord.stemslash = 1;
  const NiffFile f = Write();
  ASSERT_TRUE(f.ok);
  std::vector<std::pair<int32_t, int32_t>> stems, notes;
  int32_t slashes = 0;
  for (const Chunk* c : Named(f, "stem")) {
    const std::vector<Tag> tags = Tags(*c, 0);
    if (const Tag* t = FindTag(tags, 14)) stems.emplace_back(Be16(t->value, 0), Be16(t->value, 2));
    slashes += FindTag(tags, 37) != nullptr;
  }
  for (const Chunk* c : Named(f, "note")) {
    const std::vector<Tag> tags = Tags(*c, 6);
    if (const Tag* t = FindTag(tags, 14)) {
      notes.emplace_back(Be16(t->value, 0), Be16(t->value, 2));
      EXPECT_EQ(c->body.size(), 22u);
    }
  }
  // The stem-up graces at 70 and 90 count back as -2 and -1, and the single stem-down one at 80 as
  // -1. Counted as one group they would give -3, -2, -1. The main chords must carry no such tag,
  // or the lists would be longer.
  const std::vector<std::pair<int32_t, int32_t>> want = {{-2, 32}, {-1, 32}, {-1, 32}};
  EXPECT_EQ(stems, want);
  EXPECT_EQ(notes, want);
  EXPECT_EQ(slashes, 1);
}

TEST_F(NiffTest, AnUnwritableFolderAnswersTheKeyAndAFailedWriteKeepsTheOldFile) {
  AddPage(score);
  Bar(AddSystem(score, 1).staves[0], {Note(100, 0), Barline(200)});
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  EXPECT_STREQ(WriteEngineNiffFile(score, "/nonexistent-folder/out.nif"), "Xopenniff");
  EXPECT_FALSE(fs::exists("/nonexistent-folder/out.nif"));
  // A write that cannot be completed (a file-size limit): the file in place stays.
  const std::string dir = testing::TempDir() + "/niff-full-" + std::to_string(::getpid());
  fs::create_directories(dir);
  const std::string path = dir + "/out.nif";
  { std::ofstream(path) << "old"; }
  {
    // The limit of 64 bytes lies far below any file written here, whose chunk length table alone
    // has 584 bytes. The block lifts the limit again before the old file is read back.
    FileSizeLimit limit(64);
    EXPECT_STREQ(WriteEngineNiffFile(score, path.c_str()), "Xwritniff");
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
  EXPECT_EQ(SaveTemporariesOf(path), 0);
  fs::remove_all(dir);
}

// The parameter comes in through WithParamInterface because NiffTest already brings the gtest base
// class; TestWithParam would add a second one.
class NiffOfResultFiles : public NiffTest, public ::testing::WithParamInterface<const char*> {};

// The committed result files of recognised pages go through the whole chain into NIFF.
TEST_P(NiffOfResultFiles, WalkToTheEnd) {
  const std::string source = std::string(VT_FIXTURES_DIR) + "/Quenz/results/" + GetParam() + ".mro";
  ASSERT_EQ(MscriptReadFile(ResultScore, source.c_str()), nullptr);
  SetOutputFormats("NIFF");
  const std::string path = PathFor(GetParam());
  // Runs the output chain on ResultScore with NIFF as the chosen format, so unlike Write it
  // neither prepares the score nor calls the NIFF writer directly.
  ASSERT_EQ(WriteEngineOutputs(path.c_str()), nullptr);
  const NiffFile f = ReadNiff(path);
  ASSERT_TRUE(f.ok);
  // "staf" is the type of a list and must never turn up as a chunk id.
  EXPECT_EQ(Named(f, "staf").size(), 0u);
  size_t staves = 0;
  for (const Chunk& c : f.chunks) staves += c.id == "LIST" && c.type == "staf";
  size_t expected = 0;
  for (int32_t p = 0; p < ResultScore.pageCount; ++p)
    for (int32_t s = 0; s < ResultScore.pages[p].systemCount; ++s) expected += size_t(ResultScore.pages[p].systems[s].staveCount);
  EXPECT_EQ(staves, expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, NiffOfResultFiles, ::testing::Values("coda-300", "piano-300", "tab-400"),
                         [](const auto& info) {
                           // Test names may not contain a hyphen, so "coda-300" becomes "coda".
                           // The part before the hyphen must therefore be unique among the listed
                           // files.
                           std::string n = info.param;
                           return n.substr(0, n.find('-'));
                         });

}  // namespace
