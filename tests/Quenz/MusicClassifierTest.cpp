// The learned references and the music-symbol classifier: the file layouts, the loader's checks,
// the classifier's rules on references made from small bitmaps, the brace test, and the accuracy
// of the references the build renders on the share of renders kept out of their fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Classcodes.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/config.h"
#include "Quenz/mclassif.h"

namespace {

namespace fs = std::filesystem;

const std::string kLearned = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned";

void PutLE(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

struct Bitmap {
  int32_t w, h;
  std::vector<uint8_t> v;
};

// A reference that matches the bitmap exactly (spread 0) over a size window of +-10 hundredths.
std::vector<uint8_t> RecordFor(int32_t code, const Bitmap& b, int32_t interlinePx) {
  uint8_t f[quenz::kSymbolFeatureBytes];
  quenz::ComputeSymbolFeatures(f, b.v.data(), b.w, b.h, interlinePx * 1024);
  std::vector<uint8_t> r;
  PutLE(r, 11);
  PutLE(r, 22);
  char name[32] = {};
  std::snprintf(name, sizeof name, "c%d", code);
  r.insert(r.end(), name, name + 32);
  PutLE(r, code | 0x70000);  // only the low 16 bits count
  for (int i = 0; i < 94; ++i) {
    r.push_back(f[i]);
    r.push_back(0);
  }
  int32_t w = b.w * 100 / interlinePx, h = b.h * 100 / interlinePx;
  for (int32_t v : {w - 10, w + 10, h - 10, h + 10}) PutLE(r, v);
  r.resize(248);
  return r;
}

std::vector<uint8_t> HeadFile(std::initializer_list<int32_t> shapes) {
  std::vector<uint8_t> out;
  PutLE(out, int32_t(shapes.size()));
  for (int32_t s : shapes) {
    PutLE(out, s | 0x100);  // only the low byte counts
    PutLE(out, s == 4 ? 3 : 0);
    for (int k = 0; k < 4; ++k) PutLE(out, 0);
    for (int k = 0; k < 180; ++k) out.push_back(uint8_t(k));
  }
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class LearnedRefs : public EngineTest {
 protected:
  std::string dir;
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    ASSERT_EQ(quenz::BuildMathTables(), nullptr);
    ASSERT_EQ(quenz::BuildEdgeFeatureTables(), nullptr);
    dir = (fs::temp_directory_path() / ("vt-learned-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
  }
  void TearDown() override {
    quenz::FreeLearnedReferences();
    fs::remove_all(dir);
    EngineTest::TearDown();
  }
  // References from (class, bitmap) pairs at one interline; a head file with every shape.
  void Install(const std::vector<std::pair<int32_t, const Bitmap*>>& refs, int32_t interlinePx) {
    std::vector<uint8_t> music;
    PutLE(music, int32_t(refs.size()));
    for (const auto& [code, b] : refs) {
      auto r = RecordFor(code, *b, interlinePx);
      music.insert(music.end(), r.begin(), r.end());
    }
    WriteBytes(dir + "/fss", music);
    WriteBytes(dir + "/nh", HeadFile({0, 1, 2, 4}));
    ASSERT_EQ(quenz::LoadLearnedReferencesFrom((dir + "/fss").c_str(), (dir + "/nh").c_str()), nullptr);
  }
  const char* Load() { return quenz::LoadLearnedReferencesFrom((dir + "/fss").c_str(), (dir + "/nh").c_str()); }
};

Bitmap Box(int32_t w, int32_t h, int32_t frame) {
  Bitmap b{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 0)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (x < frame || y < frame || x >= w - frame || y >= h - frame) b.v[size_t(y) * size_t(w) + size_t(x)] = 1;
  return b;
}

// Parallel strokes falling to the right: a flag with that many hooks, one interline apart.
Bitmap Hooks(int32_t count, int32_t interlinePx) {
  int32_t w = 2 * interlinePx, h = count * interlinePx + interlinePx;
  Bitmap b{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 0)};
  for (int32_t k = 0; k < count; ++k)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t t = 0; t < 3; ++t) {
        int32_t y = k * interlinePx + int32_t(std::lround(0.64 * x)) + t;
        if (y < h) b.v[size_t(y) * size_t(w) + size_t(x)] = 1;
      }
  return b;
}

TEST_F(LearnedRefs, RecordOffsetsAreThoseOfTheFile) {
  Bitmap box = Box(20, 30, 3);
  Install({{404, &box}}, 20);
  ASSERT_EQ(quenz::GetMusicRefCount(), 1);
  auto bytes = RecordFor(404, box, 20);
  const quenz::MusicReference& r = quenz::GetMusicRef(0);
  EXPECT_EQ(r.value0, 11);
  EXPECT_EQ(r.value1, 22);
  EXPECT_STREQ(r.name, "c404");
  EXPECT_EQ(quenz::GetMusicRefClass(0), 404);
  // 90 edge features fill the 45 words at 44-223, the four shape features the two at 224-231.
  EXPECT_EQ(std::memcmp(r.edgeWords, bytes.data() + 44, 180), 0);
  EXPECT_EQ(std::memcmp(r.shapeWords, bytes.data() + 224, 8), 0);
  EXPECT_EQ(r.minWidth, 90);
  EXPECT_EQ(r.maxHeight, 160);
  const quenz::HeadReference& h = quenz::GetHeadRef(3);
  EXPECT_EQ(h.shape, 4);
  EXPECT_EQ(h.category, 3);
  EXPECT_EQ(h.edgeWords[179], 179);
  EXPECT_TRUE(quenz::MusicRefSizeFits(20, 30, 20 * 1024, 0));
  EXPECT_FALSE(quenz::MusicRefSizeFits(23, 30, 20 * 1024, 0));
}

TEST_F(LearnedRefs, BadFilesAreRefusedAndNothingIsKept) {
  Bitmap box = Box(20, 30, 3);
  auto record = RecordFor(90, box, 20);
  std::vector<uint8_t> music;
  PutLE(music, 1);
  music.insert(music.end(), record.begin(), record.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> music, heads;
  };
  std::vector<uint8_t> shortMusic(music.begin(), music.end() - 1), longMusic = music;
  longMusic.push_back(0);
  std::vector<uint8_t> twoCounted = music;
  twoCounted[0] = 2;
  const Case cases[] = {
      {"music file one byte short", shortMusic, HeadFile({0, 1, 2, 4})},
      {"music file one byte long", longMusic, HeadFile({0, 1, 2, 4})},
      {"count above the records", twoCounted, HeadFile({0, 1, 2, 4})},
      {"no grace head", music, HeadFile({0, 1, 2, 2})},
      {"no whole head", music, HeadFile({0, 1, 4})},
      {"empty head file", music, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir + "/fss", c.music);
    WriteBytes(dir + "/nh", c.heads);
    EXPECT_STREQ(Load(), "Xrdomrdat");
    EXPECT_EQ(quenz::GetMusicRefCount(), 0);
    EXPECT_EQ(quenz::GetHeadRefCount(), 0);
  }
  WriteBytes(dir + "/nh", HeadFile({0, 1, 2, 4}));
  EXPECT_STREQ(quenz::LoadLearnedReferencesFrom((dir + "/none").c_str(), (dir + "/nh").c_str()), "Xrdomrdat");
}

TEST_F(LearnedRefs, EngineStartFailsWithoutTheFiles) {
  ASSERT_EQ(quenz::SetEngineDataRoot(dir.c_str()), 0);
  EXPECT_STREQ(quenz::LoadEngineTables(), "Xrdomrdat");
  fs::create_directories(dir + "/Learned");
  fs::copy_file(kLearned + "/fssOLD", dir + "/Learned/fssOLD");
  EXPECT_STREQ(quenz::LoadEngineTables(), "Xrdomrdat");
  fs::copy_file(kLearned + "/nhOLD", dir + "/Learned/nhOLD");
  EXPECT_EQ(quenz::LoadEngineTables(), nullptr);
  EXPECT_GT(quenz::GetMusicRefCount(), 100);
}

// The reference maker draws its variations from one seeded sequence, so that what it writes is
// the same whichever compiler built it: two draws among one call's arguments, which gcc and clang
// evaluate in opposite orders, once gave a clang build other references and with them other
// reads of the same pages. The figures are those of the maker as it stands, on Debian 12's fonts
// and FreeType; a change to the maker meant to change its output brings new ones, taken from a gcc
// build and seen to be the same in a clang build.
TEST_F(LearnedRefs, TheSameReferencesFromEveryCompiler) {
  struct Made {
    std::string path;
    uintmax_t size;
    uint64_t hash;
  };
  const Made made[] = {
      {kLearned + "/fssOLD", 274788, 0x9101b2994b5724c6u},
      {kLearned + "/nhOLD", 157288, 0x8fcd6ec850fb7826u},
      {std::string(VT_RESOURCE_DIR) + "/../testdata/Quenz/learned-share.bin", 2269736, 0xa6d97dd91cc6f570u},
  };
  for (const Made& m : made) {
    std::ifstream in(m.path, std::ios::binary);
    ASSERT_TRUE(in) << m.path;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (char c : bytes) hash = (hash ^ uint8_t(c)) * 0x100000001b3u;
    EXPECT_EQ(bytes.size(), m.size) << m.path;
    EXPECT_EQ(hash, m.hash) << m.path;
  }
}

TEST_F(LearnedRefs, ReferencesOutliveTheEndOfARun) {
  Bitmap box = Box(20, 30, 3);
  Install({{90, &box}}, 20);  // one small record: it must not sit in the pool a run's end empties
  quenz::HeapReset(0);
  EXPECT_EQ(quenz::GetMusicRefClass(0), 90);
  EXPECT_STREQ(quenz::MusicClassName(90), "c90");
}

TEST_F(LearnedRefs, ClassifierRules) {
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  Bitmap small = Box(20, 30, 3), wide = Box(40, 20, 4), near = Box(20, 30, 4);
  Install({{91, &near}, {90, &small}, {90, &near}, {300, &wide}}, 20);
  quenz::CandidateList out;
  quenz::ClassifyBitmap(small.v.data(), small.w, small.h, 0, out);
  ASSERT_GE(out.count, 1);
  EXPECT_EQ(out.items[0].classCode, 90);
  EXPECT_EQ(out.items[0].cost, 0);
  int32_t sharps = 0;
  for (int32_t i = 0; i < out.count; ++i) sharps += out.items[i].classCode == 90;
  EXPECT_EQ(sharps, 1);
  // Outside every size window: nothing.
  Bitmap tall = Box(20, 80, 3);
  quenz::ClassifyBitmap(tall.v.data(), tall.w, tall.h, 0, out);
  EXPECT_EQ(out.count, 0);
  // Sides the feature code cannot sample answer no candidate instead of stopping the engine.
  std::vector<uint8_t> big(size_t(500) * 30, 1);
  quenz::ClassifyBitmap(big.data(), 500, 30, 0, out);
  EXPECT_EQ(out.count, 0);
  quenz::ClassifyBitmap(big.data(), 30, 500, 0, out);
  EXPECT_EQ(out.count, 0);
  quenz::ClassifyBitmap(big.data(), 499, 30, 0, out);
  EXPECT_EQ(out.count, 0);
}

TEST_F(LearnedRefs, FlagHooksRenameTheFlag) {
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  EXPECT_EQ(quenz::CountFlagHooks(Hooks(3, 20).v.data(), 40, 80, 0, true), 3);
  EXPECT_EQ(quenz::CountFlagHooks(Hooks(1, 20).v.data(), 40, 40, 0, true), 1);
  std::vector<uint8_t> white(40 * 40, 0);
  EXPECT_EQ(quenz::CountFlagHooks(white.data(), 40, 40, 0, true), 0);
  Bitmap three = Hooks(3, 20);
  Install({{62, &three}}, 20);
  uint8_t f[quenz::kSymbolFeatureBytes];
  quenz::ComputeSymbolFeatures(f, three.v.data(), three.w, three.h, 20 * 1024);
  const int32_t d = quenz::MusicRefDistance(f, 0);
  quenz::CandidateList out;
  quenz::ClassifyBitmap(three.v.data(), three.w, three.h, 0, out);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.items[0].classCode, 63);
  EXPECT_EQ(out.items[0].cost, quenz::DistanceToCost(63, d));  // three hooks are not two: no reward
}

// A box of page bytes with a 4 over a 4; the stave's lines at rows 100-180 (interline 20).
TEST_F(LearnedRefs, TimeSignatureOfTwoNumbers) {
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  Bitmap four = Box(24, 40, 5);  // each number fills half the stave
  Install({{404, &four}}, 20);
  const int32_t width = 30, top = 100, height = 81;
  std::vector<uint8_t> box(size_t(width) * height, 0);
  for (int32_t half : {0, 40})
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 24; ++x) box[size_t(half + y) * width + size_t(3 + x)] = four.v[size_t(y) * 24 + size_t(x)];
  quenz::CandidateList out;
  ASSERT_TRUE(quenz::ClassifyTimeSignature(box.data(), width, height, top, 0, 50, out));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.items[0].classCode, 1042);
  EXPECT_EQ(out.items[0].cost, 0);
  std::vector<uint8_t> blank(box.size(), 0);
  EXPECT_FALSE(quenz::ClassifyTimeSignature(blank.data(), width, height, top, 0, 50, out));
}

// Lines at rows 100-180 (interline 20): the position filter of the separate-symbol pass.
TEST_F(LearnedRefs, CandidatesFilteredByTheirPlaceOnTheStave) {
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  struct Case {
    int32_t classCode, top, bottom;  // bottom: the box's last row
    bool kept;
  } const cases[] = {
      {42, 130, 140, true},    // a half rest on the middle line
      {42, 130, 144, false},   // its bottom 0.2 interline off every line
      {42, 127, 137, true},    // 0.15 interline is still on the line
      {41, 120, 130, true},    // a whole rest hanging from the second line
      {41, 130, 140, false},   // ... standing on the middle one
      {41, 120, 124, false},   // too flat to hang from a line
      {40, 120, 140, true},    // a breve rest filling a space
      {40, 120, 132, false},
      {140, 125, 135, true},   // a repeat dot in the space above the middle line
      {140, 145, 155, true},   // ... and below it
      {140, 135, 145, false},  // on the middle line
      {404, 100, 140, false},  // a time-signature digit never stands alone
      {416, 140, 180, false},
      {90, 135, 145, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classCode * 1000 + c.top);
    quenz::CandidateList list;
    list.count = 3;
    list.items[0] = {c.classCode, 10};
    list.items[1] = {92, 20};
    list.items[2] = {c.classCode == 90 ? 93 : 90, 30};
    quenz::FilterCandidates(list, quenz::PackPoint(c.top, 50), quenz::PackPoint(c.bottom + 1, 70));
    ASSERT_EQ(list.count, c.kept ? 3 : 2);
    EXPECT_EQ(list.items[0].classCode, c.kept ? c.classCode : 92);
    EXPECT_EQ(list.items[c.kept ? 1 : 0].cost, 20);  // the others keep their order
    EXPECT_EQ(list.items[list.count - 1].cost, 30);
  }
}

// A stem with a bowl at its foot: a flat's row is the bowl's, a sharp's the centre of its ink.
TEST_F(LearnedRefs, SymbolBoxesAndTheirReferenceRows) {
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  Bitmap flat{10, 30, std::vector<uint8_t>(300, 0)};
  for (int32_t y = 0; y < 30; ++y) flat.v[size_t(y) * 10] = 1;
  for (int32_t y = 24; y < 28; ++y)
    for (int32_t x = 1; x < 10; ++x) flat.v[size_t(y) * 10 + size_t(x)] = 1;
  const auto first = quenz::PackPoint(110, 300), second = quenz::PackPoint(140, 310);
  struct Case {
    int32_t classCode, row;
  } const cases[] = {{91, 110 + 26}, {94, 110 + 26}, {90, 110 + 21}, {92, 110 + 21}, {300, (110 + 139) / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classCode);
    Install({{c.classCode, &flat}}, 20);
    quenz::CandidateList out;
    int32_t row = -1;
    quenz::ClassifySymbol(flat.v.data(), first, second, out, &row);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.items[0].classCode, c.classCode);
    EXPECT_EQ(row, c.row);
    quenz::FreeLearnedReferences();
  }
  // No ink where a bowl would be: 0.7 interline above the bottom.
  std::vector<uint8_t> white(300, 0);
  EXPECT_EQ(quenz::BowlRow(white.data(), first, second), 139 - 14);
  EXPECT_EQ(quenz::CentroidRow(white.data(), first, second), (110 + 139) / 2);
  // A box that spans the stave is read as a time signature; the same box off the stave is not.
  Bitmap four = Box(24, 40, 5);
  Install({{404, &four}}, 20);
  const int32_t width = 30, height = 81;
  std::vector<uint8_t> box(size_t(width) * height, 0);
  for (int32_t half : {0, 40})
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 24; ++x) box[size_t(half + y) * width + size_t(3 + x)] = four.v[size_t(y) * 24 + size_t(x)];
  quenz::CandidateList out;
  int32_t row = -1;
  quenz::ClassifySymbol(box.data(), quenz::PackPoint(100, 40), quenz::PackPoint(181, 70), out, &row);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.items[0].classCode, 1042);
  EXPECT_EQ(row, 140);
  quenz::ClassifySymbol(box.data(), quenz::PackPoint(90, 40), quenz::PackPoint(171, 70), out, &row);
  EXPECT_EQ(out.count, 0);  // no reference as tall as both numbers
}

TEST_F(LearnedRefs, PianoBracePassesAndABareLineDoesNot) {
  ASSERT_EQ(quenz::LoadLearnedReferencesFrom((kLearned + "/fssOLD").c_str(), (kLearned + "/nhOLD").c_str()), nullptr);
  LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/piano-300.png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  ASSERT_EQ(quenz::GetStaveCount(), 4);
  EXPECT_EQ(quenz::GetStaveJoinedToBelow(0), 1);
  EXPECT_EQ(quenz::GetStaveJoinedToBelow(2), 1);
  // A bar as wide as a brace and as tall as the system.
  const int32_t il = quenz::GetPageInterline() / 1024, w = il * 3 / 4, h = 14 * il;
  std::vector<uint8_t> bar(size_t(w) * size_t(h), 1);
  EXPECT_FALSE(quenz::MatchesRejectClass(bar.data(), w, h));
  EXPECT_FALSE(quenz::MatchesRejectClass(bar.data(), 251, 20));
  EXPECT_FALSE(quenz::MatchesRejectClass(bar.data(), 2, 7));
}

// ---- accuracy on the test share ----
// kind 0: a symbol; 1: a head-finder box (extra: the head's width); 2: a breve, whole or half
// rest placed on a stave (extra: its top below the line it hangs from or sits on, 1/1024 pixel).
struct ShareItem {
  int32_t kind, label, interline, extra;
  Bitmap image;
};

std::vector<ShareItem> ReadShare() {
  std::vector<ShareItem> items;
  std::ifstream in(std::string(VT_RESOURCE_DIR) + "/../testdata/Quenz/learned-share.bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "VTLS", 4) != 0) return items;
  size_t p = 8;
  auto value = [&]() {
    int32_t v = int32_t(uint32_t(bytes[p]) | uint32_t(bytes[p + 1]) << 8 | uint32_t(bytes[p + 2]) << 16 |
                        uint32_t(bytes[p + 3]) << 24);
    p += 4;
    return v;
  };
  while (p + 24 <= bytes.size()) {
    ShareItem it;
    it.kind = value();
    it.label = value();
    it.interline = value();
    it.extra = value();
    it.image.w = value();
    it.image.h = value();
    size_t n = size_t(it.image.w) * size_t(it.image.h);
    if (p + (n + 7) / 8 > bytes.size()) break;
    it.image.v.resize(n);
    for (size_t k = 0; k < n; ++k) it.image.v[k] = (bytes[p + k / 8] >> (k % 8)) & 1;
    p += (n + 7) / 8;
    items.push_back(std::move(it));
  }
  return items;
}

// The stave of the accuracy test at a share item's interline (1/1024 pixel): lines from row 100 down.
void SetStaveScale(int32_t interline) {
  quenz::StaveRecord& s = quenz::StaveTable.records[0];
  s.interline = interline;
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t x = 0; x < 600; ++x) s.lineRows[k][x] = 100 * 1024 + k * interline;
}

// The dots read the same: a staccato, a repeat and an augmentation dot count as one class.
int32_t Group(int32_t code) { return code == 101 || code == 140 ? 150 : code; }

// Whether a head of that width (pixels) is among the finder's candidates of the shape.
bool HeadWidthFits(int32_t shape, int32_t width, int32_t interline) {
  static const int32_t kRange[5][2] = {{90, 200}, {100, 190}, {130, 250}, {0, 0}, {60, 110}};
  auto px = [&](int32_t h) { return int32_t((int64_t(h) * interline + 51200) / 102400); };
  return width >= px(kRange[shape][0]) - 1 && width < px(kRange[shape][1]) + 1;
}

int32_t HeadThreshold(int32_t shape, int32_t interline) {
  if (shape == 0) return interline < 5632 ? 3280 : 3440;
  if (shape == 1) return interline < 12800 ? 3390 : 3280;
  return 3000;
}

TEST_F(LearnedRefs, AccuracyOnTheShareKeptOutOfFitting) {
  ASSERT_EQ(quenz::LoadLearnedReferencesFrom((kLearned + "/fssOLD").c_str(), (kLearned + "/nhOLD").c_str()), nullptr);
  std::vector<ShareItem> items = ReadShare();
  ASSERT_GT(items.size(), 1000u);
  AddStave(5, 0, 400, 100, 20, 0, 0, 600);
  std::map<int32_t, std::pair<int32_t, int32_t>> perClass;  // right, total
  int32_t right = 0, total = 0, rawRight = 0, headsIn = 0, heads = 0, othersIn = 0, others = 0, crossIn = 0, crossTried = 0;
  for (const ShareItem& it : items) {
    if (it.kind == 0 || it.kind == 2) {
      SetStaveScale(it.interline);
      quenz::CandidateList out;
      quenz::ClassifyBitmap(it.image.v.data(), it.image.w, it.image.h, 0, out);
      rawRight += out.count > 0 && Group(out.items[0].classCode) == Group(it.label);
      if (it.kind == 2) {
        // A breve and a whole rest hang from the second line, a half rest sits on the middle one.
        const int32_t line = it.label == 42 ? 2 : 1, left = 200;
        const int32_t top = (quenz::StaveTable.records[0].lineRows[line][left] + it.extra + 512) >> 10;
        quenz::FilterCandidates(out, quenz::PackPoint(top, left), quenz::PackPoint(top + it.image.h, left + it.image.w));
      }
      bool ok = out.count > 0 && Group(out.items[0].classCode) == Group(it.label);
      auto& c = perClass[Group(it.label)];
      c.first += ok;
      c.second += 1;
      right += ok;
      total += 1;
      continue;
    }
    uint8_t f[90];
    quenz::ComputeEdgeFeaturesWide(f, it.image.v.data(), it.image.w, it.image.h);
    int32_t best[5] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    for (int32_t i = 0; i < quenz::GetHeadRefCount(); ++i) {
      const quenz::HeadReference& r = quenz::GetHeadRef(i);
      best[r.shape] = std::min(best[r.shape], quenz::EdgeFeatureDistance(f, r.edgeWords, 90));
    }
    // As in the head finder, a box is compared with the shapes whose width range holds the head,
    // and a grace box, cut closer than the others, only with the grace references (a grace head
    // as wide as the narrowest filled ones is measured in a filled box of its own there).
    for (int32_t s : {0, 1, 2, 4})
      if (!HeadWidthFits(s, it.extra, it.interline) || (it.label == 4 && s != 4)) best[s] = INT32_MAX;
    int32_t nearest = 0;
    for (int32_t s : {1, 2, 4})
      if (best[s] < best[nearest]) nearest = s;
    if (it.label >= 0) {
      heads += 1;
      bool hin = nearest == it.label && best[it.label] < HeadThreshold(it.label, it.interline);
      headsIn += hin;
      // The head finder matches each shape's list against that shape's references alone: a head
      // another shape's references accept is stored twice.
      for (int32_t s : {0, 1, 2})
        if (s != it.label && it.label != 4 && best[s] != INT32_MAX) {
          crossTried += 1;
          crossIn += best[s] < HeadThreshold(s, it.interline);
        }
    } else {
      others += 1;
      bool in = false;
      for (int32_t s : {0, 1, 2, 4}) in = in || (best[s] != INT32_MAX && best[s] < HeadThreshold(s, it.interline));
      othersIn += in;
    }
  }
  std::printf("class    name      right/total\n");
  int32_t worst = 100;
  for (const auto& [code, c] : perClass) {
    int32_t pct = 100 * c.first / c.second;
    worst = std::min(worst, pct);
    std::printf("%5d    %-8s  %4d/%-4d %3d%%\n", code, quenz::ClassCodeName(code), c.first, c.second, pct);
  }
  std::printf("symbols: %d/%d right (%.1f%%), worst class %d%%; without the rests' place on the stave %.1f%%\n",
              right, total, 100.0 * right / total, worst, 100.0 * rawRight / total);
  std::printf("heads under their threshold, right shape nearest: %d/%d (%.1f%%)\n", headsIn, heads, 100.0 * headsIn / heads);
  std::printf("other crops under a head threshold: %d/%d (%.1f%%)\n", othersIn, others, 100.0 * othersIn / others);
  std::printf("heads under another shape's threshold: %d/%d (%.1f%%)\n", crossIn, crossTried, 100.0 * crossIn / crossTried);
  RecordProperty("symbol_accuracy_permille", 1000 * right / total);
  EXPECT_GE(100 * headsIn, 97 * heads);
  EXPECT_LE(100 * othersIn, 3 * others);
  EXPECT_LE(100 * crossIn, crossTried);
  EXPECT_GE(worst, 85);
  EXPECT_GE(100 * right, 95 * total);
}


}  // namespace
