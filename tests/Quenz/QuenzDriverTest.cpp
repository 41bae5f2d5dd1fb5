/*
 * Runs the engine's entry points through start, page reading, failure and release, and checks what
 * they leave behind in the heap, the page bitmap and the abort state. The fixture installs a host
 * whose callbacks, like the progress and question functions handed to the readers, write to
 * globals that SetUp clears before each test. An engine abort travels as an EngineAbortError,
 * which GuardEngineEntry turns into the caller's fallback result.
 */
#include "Quenz/EngineDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "Quenz/vertsegs.h"

using namespace quenz;

namespace {

std::vector<int32_t> gProgress;
int32_t gQuestions = 0;
int32_t gStopAt = 0;  // 0: never stop

void Record(int32_t p) { gProgress.push_back(p); }
// Answers 1 to go on and 0 to stop. From question number gStopAt onwards the answer stays 0, so a
// reader that kept asking would still be told to stop.
int32_t Ask(int32_t arg) {
  EXPECT_EQ(arg, 1);
  ++gQuestions;
  return gStopAt != 0 && gQuestions >= gStopAt ? 0 : 1;
}

// The reading task as the engine sees it.
std::atomic<bool> gReadingRun{false};
std::atomic<int> gEventsPosted{0};
std::atomic<int> gLastEvent{-1};
// Reads and clears the flag in one step. The old value tells the engine whether a reading run was
// cut short, and so whether an event is to be posted.
bool ClearFlags() { return gReadingRun.exchange(false); }
void Post(int kind) {
  gLastEvent = kind;
  ++gEventsPosted;
}
// The build tree holds the resources the engine loads at start-up (its learned references).
const char* Root() { return VT_RESOURCE_DIR "/../"; }

class Driver : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EngineHost host;
    host.clearReadingFlags = ClearFlags;
    host.postReaderEvent = Post;
    host.programRoot = Root;
    InstallEngineHost(host);
    gProgress.clear();
    gQuestions = 0;
    gStopAt = 0;
    gReadingRun = false;
    gEventsPosted = 0;
    gLastEvent = -1;
  }
  void TearDown() override {
    EngineTest::TearDown();
    InstallEngineHost(EngineHost{});
  }
  void StartWithPage() {
    ASSERT_EQ(EngineInit(), 0);
    SetBlankPage(100, 80);
  }
};

// Progress reported by step (1-based) of the recognition pipeline, before its question.
const std::vector<std::pair<int32_t, std::vector<int32_t>>> kProgressByStep = {
    {1, {30}}, {6, {34}}, {7, {37}}, {11, {44}}, {13, {58, 74}}, {17, {84}}, {23, {90}}, {25, {97}}};

// Gives the reports due once the question of the given step has been asked: 12 steps give 30, 34,
// 37 and 44, and step 13 adds both 58 and 74. Scaling cuts off the fraction, so 37 at 0.8 becomes
// 29.
std::vector<int32_t> ExpectedProgress(int32_t steps, float scale) {
  std::vector<int32_t> out;
  for (const auto& [step, values] : kProgressByStep)
    if (step <= steps)
      for (int32_t v : values) out.push_back(int32_t(float(v) * scale));
  return out;
}

}  // namespace

TEST_F(Driver, InitAndFullReleaseCycleWithoutLeftovers) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(EngineInit(), 0);
    EXPECT_TRUE(HeapHasPool());
    SetBlankPage(64, 64);
    EXPECT_EQ(std::string(GetEngineDataRootPath()), std::string(Root()) + "Resources/Quenz");
    EXPECT_EQ(EngineRelease(1), 0);
    EXPECT_FALSE(HeapHasPool());
    EXPECT_EQ(PageBitmapPixels, nullptr);
    EXPECT_EQ(HeapOutsideBlocks(), 0);
  }
  EXPECT_EQ(EngineRelease(0), 0);
  ASSERT_EQ(EngineInit(), 0);
  SetBlankPage(64, 64);
  EXPECT_EQ(EngineRelease(0), 0);  // page results only: the pool stays, emptied
  EXPECT_TRUE(HeapHasPool());
  EXPECT_EQ(HeapUsedBytes(), 0);
  EXPECT_EQ(PageBitmapPixels, nullptr);
}

TEST_F(Driver, SecondInitKeepsThePool) {
  ASSERT_EQ(EngineInit(), 0);
  void* p = nullptr;
  ASSERT_TRUE(HeapAllocRaw(p, 16));
  static_cast<char*>(p)[0] = 'k';
  ASSERT_EQ(EngineInit(), 0);
  EXPECT_TRUE(HeapInPool(p));
  EXPECT_EQ(static_cast<char*>(p)[0], 'k');
}

TEST_F(Driver, RecognisePageReportsItsStepsAtTheReadersScale) {
  StartWithPage();
  EXPECT_EQ(RecognisePage(Record, Ask, 0.8f), 0);
  // The closing 80 is 100 at this scale. It follows the last of the 39 questions, which is why a
  // stop at question 39 does not report it and kProgressByStep has no entry for it.
  std::vector<int32_t> expected = {24, 27, 29, 35, 46, 59, 67, 72, 77, 80};
  EXPECT_EQ(gProgress, expected);
  EXPECT_EQ(gQuestions, 39);
}

TEST_F(Driver, RecognisePageStopsAfterTheStepWhoseQuestionSaysStop) {
  StartWithPage();
  for (int32_t stopAt = 1; stopAt <= 39; ++stopAt) {
    gProgress.clear();
    gQuestions = 0;
    gStopAt = stopAt;
    EXPECT_EQ(RecognisePage(Record, Ask, 1.0f), 1) << stopAt;
    EXPECT_EQ(gQuestions, stopAt);
    EXPECT_EQ(gProgress, ExpectedProgress(stopAt, 1.0f)) << stopAt;
    // A stop between saving and restoring the page leaves the copy for the release to free.
    if (SavedPageBitmap) {
      // No release comes between the rounds, so the copy is put back here before the next run
      // starts.
      RestorePageBitmap();
    }
  }
}

TEST_F(Driver, StaveFindingReportsItsProgress) {
  // The quick finder reports an extra 95 when its first argument is 1. The closing 100 is reported
  // even though the run fails.
  struct Case {
    const char* name;
    int32_t (*run)();
    std::vector<int32_t> progress;
  } cases[] = {
      {"full", [] { return FindStaves(Record, Ask); }, {0, 10, 25, 50, 60, 65, 65, 70, 75, 90, 100}},
      {"quick", [] { return FindStavesQuick(0, Record, Ask); }, {0, 10, 25, 75, 85, 100}},
      {"quick six", [] { return FindStavesQuick(1, Record, Ask); }, {0, 10, 25, 75, 85, 95, 100}},
  };
  for (const Case& c : cases) {
    StartWithPage();
    gProgress.clear();
    // The stand-in finders find no staves: the run fails as a page without staves does.
    EXPECT_EQ(c.run(), kStavesFailed) << c.name;
    EXPECT_EQ(gProgress, c.progress) << c.name;
    EngineRelease(1);
  }
}

TEST_F(Driver, StaveFindingStopsWhenAsked) {
  StartWithPage();
  // The 0 is reported before the first question, so it is the sole report of a run stopped there.
  gStopAt = 1;
  EXPECT_EQ(FindStaves(Record, Ask), kStavesStopped);
  EXPECT_EQ(gProgress, (std::vector<int32_t>{0}));
}

TEST_F(Driver, CostToConfidence) {
  struct Case {
    int32_t cost, confidence;
  } cases[] = {{0, 100}, {100, 99}, {500, 97}, {1000, 95}, {1477, 94}, {3000, 91}, {5000, 90}, {100000, 90}};
  for (const Case& c : cases) EXPECT_EQ(CostToConfidence(c.cost), c.confidence) << c.cost;
  for (int32_t cost = 0; cost < 20000; cost += 37) ASSERT_GE(CostToConfidence(cost), 90);
}

TEST_F(Driver, AbortInAWorkerEndsOnlyThatRunAndPostsKind5) {
  gReadingRun = true;
  int32_t result = -1;
  std::thread worker([&] {
    // GetStaveLeft aborts before the lambda can return 0, so the guard hands back its second
    // argument. By the time the worker is joined, the reading flag has been cleared, one event
    // posted, and the pool and page released.
    result = GuardEngineEntry(
        [] {
          EngineInit();
          SetBlankPage(40, 40);
          GetStaveCount();
          GetStaveLeft(3);  // no such stave
          return 0;
        },
        kStavesFailed);
  });
  worker.join();
  EXPECT_EQ(result, kStavesFailed);
  EXPECT_FALSE(gReadingRun);
  EXPECT_EQ(gEventsPosted, 1);
  EXPECT_EQ(gLastEvent, kReaderEventEngineStopped);
  EXPECT_FALSE(HeapHasPool());  // released
  EXPECT_EQ(PageBitmapPixels, nullptr);
}

TEST_F(Driver, AbortOnTheMainThreadLeavesTheProgramRunning) {
  int32_t result = GuardEngineEntry(
      [] {
        EngineInit();
        RationalFromInt(-1);
        return 0;
      },
      kStavesFailed);
  EXPECT_EQ(result, kStavesFailed);
  EXPECT_EQ(gEventsPosted, 0);  // no reading run was going on
  ASSERT_EQ(EngineInit(), 0);
  EXPECT_TRUE(HeapHasPool());
}

TEST_F(Driver, InitAfterAnUnguardedAbortStartsClean) {
  ASSERT_EQ(EngineInit(), 0);
  SetBlankPage(50, 50);
  try {
    GetStaveLineCount(0);
  } catch (const EngineAbortError&) {
  }
  EXPECT_TRUE(EngineAbortPending());
  // Unlike a second start of a healthy engine, which keeps the pool's contents, a start with an
  // abort pending drops the page and every heap block.
  ASSERT_EQ(EngineInit(), 0);
  EXPECT_FALSE(EngineAbortPending());
  EXPECT_EQ(PageBitmapPixels, nullptr);
  EXPECT_EQ(HeapBlockCount(), 0);
}

TEST_F(Driver, AllocationFailureHooksStopTheRunWithAMemoryKey) {
  ASSERT_EQ(EngineInit(), 0);
  ASSERT_NE(GetHeapFailureHook(), nullptr);
  try {
    // Calls the hook that EngineInit installed instead of using up memory. The hook has to throw:
    // a plain return would reach FAIL.
    GetHeapFailureHook()();
    FAIL();
  } catch (const EngineAbortError& e) {
    EXPECT_STREQ(e.key, "Xheapmem");
  }
  try {
    GetBlockFailureHook()();
    FAIL();
  } catch (const EngineAbortError& e) {
    EXPECT_STREQ(e.key, "Xsheapmem");
  }
}

TEST_F(Driver, TooLongADataRootStopsTheEngine) {
  EngineHost host;
  host.programRoot = [] {
    // Static because the lambda returns a bare pointer, and the string must outlive the call. It
    // is 262 characters long before the engine's own folder is added.
    static std::string longRoot = "/" + std::string(260, 'a') + "/";
    return longRoot.c_str();
  };
  InstallEngineHost(host);
  EXPECT_ENGINE_ABORT(EngineInit());
}

TEST_F(Driver, TheDefaultDataRootEndsWithTheEnginesFolder) {
  InstallEngineHost(EngineHost{});
  char root[kEngineRootBytes];
  GetEngineDataRoot(root, sizeof root);
  std::string s(root);
  EXPECT_EQ(s.substr(s.size() - 16), "/Resources/Quenz");
}

TEST_F(Driver, ErrorFileReportsNameNoKey) {
  auto path = std::string(::testing::TempDir()) + "quenz_errors.txt";
  // The writer appends, as the doubled text expected below shows, so a file left by an earlier run
  // would spoil the comparison.
  std::remove(path.c_str());
  WriteEngineErrorFile(path.c_str());
  WriteEngineErrorFile(path.c_str());
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[128] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, n), "error number -2147483648\n\nerror number -2147483648\n\n");
  ReportEngineError("Xnostaves");  // no error file is configured: nothing happens
}
