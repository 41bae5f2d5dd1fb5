// The engine text reader's letter references, classifier, candidate cache and position and scale,
// on small reference files written here and on the trainer's own file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "text/Candlist.h"
#include "text/LetterClassifier.h"
#include "text/Posnscal.h"
#include "text/Textlref.h"

namespace {

// A filled box with a notch, so that its edges have directions to describe.
std::vector<uint8_t> BlockImage(int w, int h) {
  // Clears the middle third of the right half: at 20 x 30 that is rows 10 to 19 of columns 10 to
  // 19.
  std::vector<uint8_t> image(size_t(w) * size_t(h), 1);
  for (int y = h / 3; y < 2 * h / 3; ++y)
    for (int x = w / 2; x < w; ++x) image[size_t(y) * size_t(w) + size_t(x)] = 0;
  return image;
}

// One byte per feature. The reference patterns hold two bytes per feature, so their arrays are
// twice as long.
struct Features {
  uint8_t main[96], fast[40], veryFast[12];
};
Features FeaturesOf(const std::vector<uint8_t>& image, int w, int h) {
  Features f{};
  ComputeCharFeatures(f.main, f.fast, f.veryFast, image.data(), w, h);
  return f;
}
// Reference features that expect exactly these values with the narrowest spread.
void Expect(uint8_t* reference, const uint8_t* features, int n) {
  for (int i = 0; i < n; ++i) {
    // Even bytes hold the expected value and odd bytes the spread, so the reference needs 2 * n
    // bytes: 192 for the 96 main features.
    reference[2 * i] = features[i];
    reference[2 * i + 1] = 0;
  }
}

// A class record the loader accepts: the spreads are above 0, since a file with a flat angle or
// ink spread is refused. The position models are the same for all letters, so tests see
// differences only from what they change themselves.
LetterClassRecord ClassFor(char code) {
  LetterClassRecord r{};
  r.code = int8_t(code);
  for (LetterClassModel* m : {&r.baseline, &r.middleLine, &r.topLine, &r.height, &r.width})
    *m = LetterClassModel{0, 100, 0, 100};
  r.height = LetterClassModel{1024, 50, 804, 100};  // the line's height is the cell's
  r.width = LetterClassModel{1024, 50, 804, 100};
  r.firstInkMean = r.secondInkMean = 100;
  r.firstInkSpread = r.secondInkSpread = 20;
  return r;
}

// A reference file held as its four tables. Very-fast patterns point at a range of fast patterns,
// and those at a range of main patterns. Tests copy a good file, alter one entry and serialise the
// result with Bytes.
struct RefFile {
  std::vector<LetterClassRecord> classes;
  std::vector<MainRefPattern> mains;
  std::vector<FastRefPattern> fasts;
  std::vector<VeryFastRefPattern> veryFasts;

  // One very-fast and one fast pattern over all main patterns, each expecting the features.
  static RefFile OverMains(const Features& f, const std::vector<std::pair<char, uint32_t>>& mains) {
    RefFile file;
    for (auto [code, flags] : mains) {
      // A letter gets one class however many patterns it has: {'a', 1}, {'a', 2}, {'b', 4} makes
      // three main patterns but two classes.
      bool known = false;
      for (const LetterClassRecord& c : file.classes) known = known || c.code == code;
      if (!known) file.classes.push_back(ClassFor(code));
      MainRefPattern m{};
      m.code = int8_t(code);
      m.styleFlags = flags;
      Expect(m.features, f.main, 96);
      file.mains.push_back(m);
    }
    FastRefPattern fast{};
    fast.first = 0;
    // Ranges exclude their end, so 0 to size covers the whole main table.
    fast.end = int32_t(file.mains.size());
    fast.cutoffBase = 100000;
    Expect(fast.features, f.fast, 40);
    file.fasts.push_back(fast);
    VeryFastRefPattern vf{};
    vf.first = 0;
    vf.end = 1;
    vf.cutoffBase = 100000;
    Expect(vf.features, f.veryFast, 12);
    file.veryFasts.push_back(vf);
    return file;
  }

  // Lays the file out as the loader reads it: a zeroed header with the counts at bytes 4, 12, 16
  // and 20 and the name at 24, then classes, main, fast and very-fast patterns back to back. The
  // counts come from the tables, so tests that want a mismatch must edit the bytes or the ranges.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(kLetterRefsHeaderBytes, 0);
    auto put = [&out](int at, int32_t v) { std::memcpy(&out[size_t(at)], &v, 4); };
    put(4, int32_t(classes.size()));
    put(12, int32_t(mains.size()));
    put(16, int32_t(fasts.size()));
    put(20, int32_t(veryFasts.size()));
    // 13 is the twelve characters and the terminating zero.
    std::memcpy(&out[24], "test letters", 13);
    auto append = [&out](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      out.insert(out.end(), b, b + n);
    };
    append(classes.data(), classes.size() * sizeof(LetterClassRecord));
    append(mains.data(), mains.size() * sizeof(MainRefPattern));
    append(fasts.data(), fasts.size() * sizeof(FastRefPattern));
    append(veryFasts.data(), veryFasts.size() * sizeof(VeryFastRefPattern));
    return out;
  }
};

std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  // The process id keeps test processes running side by side from overwriting each other's files.
  std::string path = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before a
  // caller loads the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

class LetterReader : public ::testing::Test {
 protected:
  void SetUp() override {
    quenz::HeapInit();
    quenz::BuildMathTables();
    quenz::BuildEdgeFeatureTables();
    quenz::ResetEngineConfig();
    InitGaussianTable();
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    // Comes after FreeCharCache, which leaves the scale at 0; with that scale candidate costs
    // would come out as 0.
    SetCandidateCostScale(9);
  }
  void TearDown() override {
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    SetCellRenderer(nullptr);
    for (const std::string& p : paths_) std::remove(p.c_str());
  }
  const char* Load(const RefFile& file, const std::string& name = "letters") { return LoadBytes(file.Bytes(), name); }
  // Remembers the path for TearDown to delete. Reusing a name overwrites the file and lists it
  // twice; the second removal then fails and is ignored.
  const char* LoadBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    paths_.push_back(WriteBytes(bytes, "vt-" + name));
    return LoadLetterRefsFrom(paths_.back().c_str());
  }
  std::vector<std::string> paths_;
};

// Each case breaks one thing in a file that otherwise loads. A refusal must leave nothing loaded,
// or the following case would be turned away with "Xnewldocr" before its own content was looked
// at.
TEST_F(LetterReader, RefusesShortAndInconsistentFiles) {
  std::vector<uint8_t> image = BlockImage(20, 30);
  RefFile good = RefFile::OverMains(FeaturesOf(image, 20, 30), {{'a', 1}, {'b', 2}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> b = good.Bytes();
  cases.push_back({"truncated", std::vector<uint8_t>(b.begin(), b.end() - 5)});
  cases.push_back({"only the header", std::vector<uint8_t>(b.begin(), b.begin() + 60)});
  std::vector<uint8_t> longer = b;
  longer.push_back(0);
  cases.push_back({"longer than its counts", longer});
  RefFile fastPast = good;
  // The file has two main patterns, so 2 is the largest end allowed.
  fastPast.fasts[0].end = 3;
  cases.push_back({"fast range past the main table", fastPast.Bytes()});
  RefFile veryFastPast = good;
  veryFastPast.veryFasts[0].end = 2;
  cases.push_back({"very-fast range past the fast table", veryFastPast.Bytes()});
  RefFile backwards = good;
  // Both numbers lie within the table of two, so the order alone is wrong.
  backwards.fasts[0].first = 2;
  backwards.fasts[0].end = 1;
  cases.push_back({"range ending before it starts", backwards.Bytes()});
  RefFile flatAngle = good;
  flatAngle.classes[1].topLine.angleSpread = 0;
  cases.push_back({"angle spread 0", flatAngle.Bytes()});
  RefFile flatInk = good;
  flatInk.classes[0].secondInkSpread = -3;
  cases.push_back({"ink spread below 0", flatInk.Bytes()});
  RefFile classless = good;
  // Only 'a' and 'b' have class records, so this pattern's letter cannot be looked up.
  classless.mains[1].code = 'z';
  cases.push_back({"a pattern's letter without a class", classless.Bytes()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(LoadBytes(c.bytes, "bad"), "Xrdocrdat");
    EXPECT_FALSE(AreLetterRefsLoaded());
    EXPECT_EQ(GetMainPatternCount(), 0);
  }
  // The unaltered file loads, which shows that the refusals came from the edits.
  EXPECT_EQ(Load(good), nullptr);
  EXPECT_EQ(GetMainPatternCount(), 2);
  EXPECT_STREQ(GetLetterRefsHeader().name, "test letters");
  EXPECT_STREQ(Load(good, "again"), "Xnewldocr");
  EXPECT_EQ(GetMainPatternCount(), 2);
  // While references are held the path does not matter. Once they are freed, the same missing file
  // gives the read error instead.
  EXPECT_STREQ(LoadLetterRefsFrom("/nonexistent/Learned/Text"), "Xnewldocr");
  FreeLetterRefs();
  EXPECT_STREQ(LoadLetterRefsFrom("/nonexistent/Learned/Text"), "Xreaddat");
}

TEST_F(LetterReader, CodesMapToTheLaterClassAndDisallowedPatternsAreNeverCompared) {
  std::vector<uint8_t> image = BlockImage(20, 30);
  Features f = FeaturesOf(image, 20, 30);
  RefFile file = RefFile::OverMains(f, {{'a', 1}, {'%', 1}});
  // The classes are now 'a', '%', 'a' at 0, 1 and 2, and the code must map to the last of the two.
  file.classes.push_back(ClassFor('a'));
  ASSERT_EQ(Load(file), nullptr);
  EXPECT_EQ(CodeToClass('a'), 2);
  EXPECT_EQ(ClassCode(1), '%');
  // One past the last class answers 0, whereas a negative class stops the engine.
  EXPECT_EQ(ClassCode(3), 0);
  EXPECT_THROW(ClassCode(-1), quenz::EngineAbortError);
  // '%' is outside the engine's default set: only 'a' can come back.
  EXPECT_TRUE(IsMainPatternAllowed(0));
  EXPECT_FALSE(IsMainPatternAllowed(1));
  CharCandidateList list{};
  ClassifyCharImage(&list, image.data(), 20, 30);
  // Both patterns expect the same features, so '%' would tie with 'a' if it were compared at all.
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.code[0], 'a');
}

// With no class table to index, even class 0 must abort rather than return a model.
TEST_F(LetterReader, ClassModelsWithoutReferencesStopTheEngine) {
  FreeLetterRefs();
  LetterClassModel model{};
  const ShapeMeasure measures[5]{};
  EXPECT_THROW(GetClassHeightModel(0, model), quenz::EngineAbortError);
  EXPECT_THROW(ShapeFitCost(0, measures), quenz::EngineAbortError);
}

TEST_F(LetterReader, NoVeryFastPatternsGiveEmptyLists) {
  std::vector<uint8_t> image = BlockImage(20, 30);
  RefFile file = RefFile::OverMains(FeaturesOf(image, 20, 30), {{'a', 1}});
  file.veryFasts.clear();
  ASSERT_EQ(Load(file), nullptr);
  CharCandidateList list{};
  // A stale count, to show that the classifier resets the list even when it finds nothing. The ink
  // level is still measured.
  list.count = 7;
  ClassifyCharImage(&list, image.data(), 20, 30);
  EXPECT_EQ(list.count, 0);
  EXPECT_GT(list.inkLevel, 0);
}

// 100 x 80 is the largest image that is classified; one more column or row gives no candidates.
TEST_F(LetterReader, ImageSizeLimits) {
  struct Case {
    int w, h, count;
  } cases[] = {{100, 80, 1}, {101, 80, 0}, {100, 81, 0}, {0, 10, 0}};
  std::vector<uint8_t> big = BlockImage(100, 80);
  RefFile file = RefFile::OverMains(FeaturesOf(big, 100, 80), {{'a', 1}});
  // Wide cut-offs: every image reaches the letter.
  file.mains[0].bias = 0;
  ASSERT_EQ(Load(file), nullptr);
  SetCandidateCostScale(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // A width of 0 would make an empty vector, so the image is drawn one column wide while the
    // classifier is still told 0.
    std::vector<uint8_t> image = BlockImage(c.w > 0 ? c.w : 1, c.h);
    CharCandidateList list{};
    list.inkLevel = -5;
    ClassifyCharImage(&list, image.data(), c.w, c.h);
    EXPECT_EQ(list.count > 0 ? 1 : 0, c.count);
    // An oversized image is turned down before the list is written, so the marker of -5 survives.
    // For the empty image nothing is claimed about the ink level.
    if (c.w > 100 || c.h > 80) {
      EXPECT_EQ(list.inkLevel, -5);  // nothing else touched
    }
  }
}

TEST_F(LetterReader, CandidatesFromTheMainPatterns) {
  std::vector<uint8_t> image = BlockImage(24, 30);
  Features f = FeaturesOf(image, 24, 30);
  // Same raw distance for all: the apostrophe and the double quote rank 400 behind, the two
  // patterns of 'a' give one candidate with both style flags.
  RefFile file = RefFile::OverMains(f, {{'\'', 4}, {'a', 1}, {'"', 8}, {'a', 2}, {'b', 16}});
  ASSERT_EQ(Load(file), nullptr);
  CharCandidateList list{};
  ClassifyCharImage(&list, image.data(), 24, 30);
  // Five patterns give four candidates, because the two of 'a' merge and their flags combine to 1
  // | 2 = 3.
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.code[0], 'a');
  EXPECT_EQ(list.styleFlags[0], 3u);
  // 'b' ties with 'a' and comes second, as its pattern is later in the file.
  EXPECT_EQ(list.code[1], 'b');
  EXPECT_EQ(list.matchCost[1], list.matchCost[0]);
  EXPECT_EQ(list.matchCost[2], list.matchCost[0] + 400);
  EXPECT_EQ(list.matchCost[3], list.matchCost[0] + 400);
  // The fit cost depends on a line estimate, and none has been made here.
  for (int k = 0; k < list.count; ++k) EXPECT_EQ(list.fitCost[k], 0);
  EXPECT_EQ(list.inkLevel, ImageInkLevel(image.data(), 24, 30));
}

TEST_F(LetterReader, TenDistinctLettersStopTheWalk) {
  std::vector<uint8_t> image = BlockImage(24, 30);
  std::vector<std::pair<char, uint32_t>> mains;
  // Twelve equally good letters, 'a' to 'l', two more than a list takes.
  for (char c = 'a'; c <= 'l'; ++c) mains.push_back({c, 1});
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(image, 24, 30), mains)), nullptr);
  CharCandidateList list{};
  ClassifyCharImage(&list, image.data(), 24, 30);
  EXPECT_EQ(list.count, 10);
}

TEST_F(LetterReader, WorkingListsStopAppendingWhenFull) {
  std::vector<uint8_t> image = BlockImage(24, 30);
  RefFile file = RefFile::OverMains(FeaturesOf(image, 24, 30), {{'a', 1}});
  // Each copy leads to the same fast pattern and passes as the first does, so the very-fast stage
  // has 300 more hits than its list can hold.
  file.veryFasts.assign(kClassifierListCapacity + 300, file.veryFasts[0]);
  ASSERT_EQ(Load(file), nullptr);
  CharCandidateList list{};
  ClassifyCharImage(&list, image.data(), 24, 30);
  EXPECT_EQ(LastClassifierStageCounts().veryFast, kClassifierListCapacity);
  // The repeated hits all end at one letter, which is still listed once.
  EXPECT_EQ(list.count, 1);
}

// Match and fit are added, the sum is held to 3072, the bias lowers it and the scale multiplies
// it: (100 + 50 - 20) * 9 = 1170. The scale itself is kept within 6 to 25, so 3 acts as 6 and 40
// as 25. A large bias can make the cost negative.
TEST_F(LetterReader, CandidateCostIsCappedAndScaled) {
  struct Case {
    int32_t factor, match, fit, bias, cost;
  } cases[] = {
      {9, 100, 50, 20, 9 * 130}, {9, 5000, 0, 0, 9 * 3072}, {25, 3000, 3000, 0, 25 * 3072},
      {9, 100, 0, 400, -9 * 300}, {3, 10, 0, 0, 6 * 10},   {40, 10, 0, 0, 25 * 10},
  };
  for (const Case& c : cases) {
    SetCandidateCostScale(c.factor);
    CharCandidateList list{};
    list.count = 1;
    list.matchCost[0] = c.match;
    list.fitCost[0] = c.fit;
    list.bias[0] = c.bias;
    EXPECT_EQ(GetCandidateCost(&list, 0), c.cost) << c.match << " " << c.fit << " " << c.bias;
    EXPECT_LE(GetCandidateCost(&list, 0), ScaleCandidateCost(3072));
  }
  // Freeing the cache also clears the scale, so any cost scales to 0 until it is set again.
  FreeCharCache();
  EXPECT_EQ(ScaleCandidateCost(1000), 0);
}

TEST_F(LetterReader, CostTables) {
  struct Case {
    int32_t cost, negLogProb, weight;
  } cases[] = {{0, 10, 1014}, {1500, 28, 996}, {9000, 710, 512}, {72000, 58289, 0}, {96000, 58289, 0}};
  // The two tables agree with each other: the weight is 1024 x exp(-negLogProb / 1024), so 710
  // gives about 1024 x 0.5 = 512. Costs beyond 72000 get the same values as 72000.
  for (const Case& c : cases) {
    EXPECT_EQ(CostToNegLogProb(c.cost), c.negLogProb) << c.cost;
    EXPECT_EQ(CostToCandidateWeight(c.cost), c.weight) << c.cost;
  }
  EXPECT_THROW(CostToNegLogProb(-1), quenz::EngineAbortError);
}

// The cache's cells: every cell is the test's block image, its box placed along a line.
const std::vector<uint8_t>& CellBlock() {
  // Static because a cell image carries just a pointer to the pixels, which must stay valid after
  // the renderer returns.
  static std::vector<uint8_t> image = BlockImage(20, 30);
  return image;
}
// Places the cell by its cut number, not its index in the list: cut 2 covers columns 50 to 70,
// leaving 5 px to the next.
void DrawBlockCell(const CharCutList& cutList, int32_t i, CellImage& out) {
  int32_t left = 25 * cutList.cuts[i];
  out.box[0] = 100;
  out.box[1] = 130;
  out.box[2] = left;
  out.box[3] = left + 20;
  out.image = CellBlock().data();
}

TEST_F(LetterReader, CacheClassifiesEachCellOnceAndHoldsEightHundred) {
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(CellBlock(), 20, 30), {{'a', 1}, {'b', 1}})), nullptr);
  SetCellRenderer(DrawBlockCell);
  ResetCharCache();
  // 802 cuts bound 801 cells, one more than the cache holds.
  std::vector<int16_t> cuts(802);
  for (size_t i = 0; i < cuts.size(); ++i) cuts[i] = int16_t(i);
  CharCutList line{801, cuts.data()};
  EXPECT_EQ(ClassifyCharCell(line, 0), 1);
  // 1 means newly classified, 0 already cached and -1 that the cache is full.
  EXPECT_EQ(ClassifyCharCell(line, 0), 0);
  EXPECT_EQ(GetCharCacheCount(), 1);
  const CharCandidateList* first = GetCellCandidates(line, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->cellKey, CharCellKey(0, 1));
  EXPECT_EQ(first->box[3], 20);
  EXPECT_EQ(first->count, 2);
  EXPECT_EQ(FindCachedCandidates(0, 1), first);
  // The two cuts are an ordered pair; swapped they name no cell.
  EXPECT_EQ(FindCachedCandidates(1, 0), nullptr);
  // A cell in the list but not yet classified gives null, while an index past the list aborts.
  EXPECT_EQ(GetCellCandidates(line, 1), nullptr);
  EXPECT_THROW(GetCellCandidates(line, 801), quenz::EngineAbortError);
  EXPECT_EQ(GetBestNegLogProb(1, 2), -1);
  // 'b' is candidate 1, since it ties with 'a' and its pattern comes second.
  EXPECT_EQ(GetCharCostInCell(line, 0, 'b'), GetCandidateCost(first, 1));
  // Asking for a letter the cell did not propose aborts, as does asking about a cell not yet
  // classified.
  EXPECT_THROW(GetCharCostInCell(line, 0, 'q'), quenz::EngineAbortError);
  EXPECT_THROW(GetCharCostInCell(line, 1, 'a'), quenz::EngineAbortError);
  for (int32_t i = 1; i < 800; ++i) ASSERT_EQ(ClassifyCharCell(line, i), 1) << i;
  EXPECT_EQ(ClassifyCharCell(line, 800), -1);
  // Once the cache is full even a cell it holds answers -1, so callers cannot take -1 to mean that
  // the cell is absent.
  EXPECT_EQ(ClassifyCharCell(line, 0), -1);
  EXPECT_EQ(GetCharCacheCount(), 800);
  for (int32_t i = 0; i < 800; i += 97) EXPECT_EQ(GetCellCandidates(line, i)->cellKey, CharCellKey(i, i + 1));
  FreeCharCache();
  EXPECT_EQ(GetCharCacheCount(), 0);
  EXPECT_EQ(FindCachedCandidates(0, 1), nullptr);
}

TEST_F(LetterReader, EmptyCellsAnswerTheHighestCosts) {
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(CellBlock(), 20, 30), {{'a', 1}})), nullptr);
  SetCellRenderer([](const CharCutList&, int32_t, CellImage& out) {
    out.box[0] = 0;
    out.box[1] = 30;
    out.box[2] = 0;
    out.box[3] = 101;  // too wide to classify
    out.image = nullptr;
  });
  int16_t cuts[2] = {3, 4};
  CharCutList line{1, cuts};
  EXPECT_EQ(ClassifyCharCell(line, 0), 1);
  EXPECT_EQ(GetCellCandidates(line, 0)->count, 0);
  // An empty list answers with the cap, unlike a list with candidates that lacks the letter, which
  // aborts.
  EXPECT_EQ(GetCharCostInCell(line, 0, 'a'), ScaleCandidateCost(3072));
  EXPECT_EQ(GetCharNegLogProbInCell(line, 0, 'a'), 58289);
  // The cell lies between cuts 3 and 4, and those numbers are its key, not its index 0.
  EXPECT_EQ(GetBestNegLogProb(3, 4), 58289);
}

TEST_F(LetterReader, GaussianBumps) {
  int32_t hist[20] = {};
  AddGaussianBump(hist, 10, 1, 1023, 20);
  int touched = 0;
  for (int j = 0; j < 20; ++j) touched += hist[j] != 0;
  EXPECT_LE(touched, 7);  // k = 0 to 3 on both sides
  // Column 6 is four spreads from the centre at 10, beyond the three that are drawn.
  EXPECT_EQ(hist[6], 0);
  EXPECT_EQ(hist[9], hist[11]);
  EXPECT_GT(hist[10], hist[11]);
  int64_t mass = 0;
  for (int32_t v : hist) mass += v;
  // The bump is scaled so that its columns add up to the weight x 1024, here within 5 % because of
  // rounding and the cut tails.
  EXPECT_NEAR(double(mass), 1023.0 * 1024, 1023.0 * 1024 * 0.05);
  int32_t edge[5] = {};
  AddGaussianBump(edge, 0, 2, 500, 5);  // the left half falls outside and is dropped
  EXPECT_GT(edge[0], edge[1]);
  // The spread must be at least 1 and the weight at most 1023.
  EXPECT_THROW(AddGaussianBump(hist, 3, 0, 10, 20), quenz::EngineAbortError);
  EXPECT_THROW(AddGaussianBump(hist, 3, 1, 1024, 20), quenz::EngineAbortError);
}

TEST_F(LetterReader, SortKeepsTiesInOrderAndPrunes) {
  SetCandidateCostScale(9);
  CharCandidateList list{};
  list.count = 4;
  // The sums are 300, 150, 150 and 3000, which at scale 9 cost 2700, 1350, 1350 and 27000.
  const int32_t match[4] = {300, 100, 100, 3000}, fit[4] = {0, 50, 50, 0};
  const uint8_t codes[4] = {'x', 'p', 'q', 'z'};
  for (int k = 0; k < 4; ++k) {
    list.matchCost[k] = match[k];
    list.fitCost[k] = fit[k];
    list.code[k] = codes[k];
  }
  SortCellCandidates(&list);
  ASSERT_EQ(list.count, 3);  // 'z' costs 27000 > 25000
  EXPECT_EQ(list.code[0], 'p');
  EXPECT_EQ(list.code[1], 'q');
  EXPECT_EQ(list.code[2], 'x');
  // The 0 belongs to 'x', which shows that the fit cost moved along with its code.
  EXPECT_EQ(list.fitCost[2], 0);
}

TEST_F(LetterReader, ShapeFit) {
  std::vector<uint8_t> image = BlockImage(20, 30);
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(image, 20, 30), {{'a', 1}})), nullptr);
  // The second number is the weight of a measure; at weight 0 it adds nothing however far off it
  // is.
  ShapeMeasure none[5] = {{500, 0}, {500, 0}, {500, 0}, {500, 0}, {500, 0}};
  EXPECT_EQ(ShapeFitCost(0, none), 0);
  // The baseline's angle model has mean 0, spread 100: six spreads and more count 35156 x weight.
  ShapeMeasure far[5] = {{900, 1000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  // Follows the whole-number steps: 35156 * 1000 / 1024 = 34332, then 34332 * 40 / 1024 = 1341.
  EXPECT_EQ(ShapeFitCost(0, far), int32_t((int64_t(35156) * 1000 / 1024) * 40 / 1024));
  // 50 spreads off on the other side costs the same as 9, since the distance is capped and its
  // sign does not count.
  ShapeMeasure farther[5] = {{-5000, 1000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  EXPECT_EQ(ShapeFitCost(0, farther), ShapeFitCost(0, far));
  uint32_t out1 = 0, out2 = 0;
  InkFitCost(140, 0, out1, out2);  // two spreads off: 2048 x 2048 / 1024
  EXPECT_EQ(out1, 4096u);
  EXPECT_EQ(out2, 4096u);
  // Scaling this distance by 1024 would not fit 32 bits; a wrapped result could look like a good
  // match.
  InkFitCost(1 << 30, 0, out1, out2);  // far off stays far off
  EXPECT_GT(out1, 16000u);
}

// A line of cells 30 high with their bottoms at 130 but for the last few, 600 px long: the
// baseline at either end is that of the first or last cell.
TEST_F(LetterReader, LineEstimatesAndTheBaselineAtTheEnds) {
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(CellBlock(), 20, 30), {{'a', 1}})), nullptr);
  SetCellRenderer([](const CharCutList& cutList, int32_t i, CellImage& out) {
    int32_t left = 25 * cutList.cuts[i];
    // Cuts 21 to 23 start at 525 px and later, so the last three of the 24 cells sit 6 px lower.
    int32_t drop = left > 500 ? 6 : 0;
    out.box[0] = 100 + drop;
    out.box[1] = 130 + drop;
    out.box[2] = left;
    out.box[3] = left + 20;
    out.image = CellBlock().data();
  });
  std::vector<int16_t> cuts(25);
  for (size_t i = 0; i < cuts.size(); ++i) cuts[i] = int16_t(i);
  CharCutList line{24, cuts.data()};
  ResetCharCache();
  for (int32_t i = 0; i < line.count; ++i) ASSERT_EQ(ClassifyCharCell(line, i), 1);
  // The line's measures can be asked for only once an estimate exists.
  EXPECT_THROW(GetLineCharHeight(), quenz::EngineAbortError);
  EstimatePositionAndScale(line, 40);
  ASSERT_TRUE(IsPosnScaleReady());
  // The class says the line's height and width are the cell's: 30 and 20.
  EXPECT_NEAR(GetLineCharHeight(), 30, 1);
  EXPECT_NEAR(GetLineCharWidth(), 20, 1);
  int32_t first = GetCellLineInfo(0)->baseline, last = GetCellLineInfo(23)->baseline;
  // Positions beyond the line take the baseline of the nearest end cell instead of being
  // extrapolated.
  EXPECT_EQ(GetBaselineAt(-1000), first);
  EXPECT_EQ(GetBaselineAt(100000), last);
  EXPECT_NEAR(first, 130, 2);
  EXPECT_GT(last, first);
  // A cell classified after the estimate gets its fit at once.
  int16_t late[2] = {30, 31};
  ASSERT_EQ(ClassifyCharCell(CharCutList{1, late}, 0), 1);
  const CharCandidateList* rescored = FindCachedCandidates(30, 31);
  ASSERT_EQ(rescored->count, 1);
  EXPECT_GT(rescored->fitCost[0], 0);
  FreePosnScale();
  EXPECT_FALSE(IsPosnScaleReady());
  EXPECT_THROW(GetBaselineAt(0), quenz::EngineAbortError);
}

TEST_F(LetterReader, WordStyleScores) {
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(CellBlock(), 20, 30), {{'a', 1}, {'a', 2}, {'b', 4}})), nullptr);
  SetCellRenderer(DrawBlockCell);
  int16_t cuts[3] = {0, 1, 2};
  CharCutList line{2, cuts};
  ASSERT_EQ(ClassifyCharCell(line, 0), 1);
  ASSERT_EQ(ClassifyCharCell(line, 1), 1);
  int16_t scores[12];
  ComputeWordStyleScores(cuts, 2, "ab", scores);
  for (int16_t v : scores) EXPECT_EQ(v, 0);  // no character is a style indicator
  // Makes 'a' the one letter that tells about style, so the cell of 'b' adds nothing to the
  // scores.
  SetLetterCharTypeTests([](uint8_t c) { return c == 'a'; }, nullptr);
  ComputeWordStyleScores(cuts, 2, "ab", scores);
  const CharCandidateList* a = GetCellCandidates(line, 0);
  ASSERT_EQ(a->code[0], 'a');
  ASSERT_EQ(a->styleFlags[0], 3u);
  int32_t own = GetCandidateCost(a, 0) / 32;
  // The flags 3 cover styles 0 and 1, which are both charged the candidate's own cost / 32. The
  // other styles are charged 500, hence the difference of 500 - own.
  EXPECT_EQ(scores[1] - scores[0], 0);
  EXPECT_EQ(scores[2] - scores[0], 500 - own);
  EXPECT_EQ(scores[11], scores[2]);
  ComputeWordStyleScores(cuts, 0, "", scores);
  for (int16_t v : scores) EXPECT_EQ(v, 0);
  // The fixture does not reset these tests, so they would carry over into later ones.
  SetLetterCharTypeTests(nullptr, nullptr);
}

TEST_F(LetterReader, AllDoubtGivesTheDefaultHeight) {
  ASSERT_EQ(Load(RefFile::OverMains(FeaturesOf(CellBlock(), 20, 30), {{'a', 1}})), nullptr);
  SetCellRenderer(DrawBlockCell);
  int16_t cuts[4] = {0, 1, 2, 3};
  CharCutList line{3, cuts};
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(ClassifyCharCell(line, i), 1);
  // With e = 200 the class's height of 30 px is class 12, outside 20 to 79: every vote is doubt.
  EstimatePositionAndScale(line, 200);
  // A confidence of 0 tells the caller that 110 is the default and not a measured height.
  EXPECT_EQ(GetLineCharHeightConfidence(), 0);
  EXPECT_EQ(GetLineCharHeight(), 110);
}

}  // namespace
