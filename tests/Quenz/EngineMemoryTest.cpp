// Allocations that really fail: in a child process whose address space is capped just above what
// it uses, stave finding on a very wide page runs out of memory for a stave's line arrays. The
// run must stop with the memory abort (no stave may vanish quietly) and the guard must release it.
#include <gtest/gtest.h>
#include "../SanitizerBuild.h"
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/mocgraph.h"
#include "Quenz/vertsegs.h"

namespace {

// The stave's line arrays span the page width: 72 bytes a column, 7.2 MB on this page.
constexpr int32_t kWidth = 100000, kHeight = 140;

void SetWidePage() {
  std::vector<std::string> rows(size_t(kHeight), std::string(size_t(kWidth), '.'));
  for (int k = 0; k < 5; ++k)
    for (int t = 0; t < 2; ++t)
      for (int x = 20; x < 620; ++x) rows[size_t(30 + 16 * k + t)][size_t(x)] = '#';
  SetPage(rows);
}

rlim_t AddressSpaceInUse() {
  unsigned long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// Caps the address space a few megabytes above what is in use (true), or lifts the cap (false).
void CapAddressSpace(bool cap) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = cap ? AddressSpaceInUse() + (4u << 20) : limit.rlim_max;
  setrlimit(RLIMIT_AS, &limit);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Each run has a child process of its own: memory freed by one run would still count as in use.
[[noreturn]] void FindStavesWithoutMemory(bool guarded) {
  quenz::EngineResetAll();
  if (!quenz::HeapInit()) Fail("no heap pool");
  SetWidePage();
  CapAddressSpace(true);
  if (!guarded) {
    // Which stop it is.
    try {
      quenz::FindStaves(nullptr, nullptr);
      Fail("stave finding went on without memory; staves found: " + std::to_string(quenz::GetStaveCount()));
    } catch (const quenz::EngineAbortError& e) {
      if (!e.key || std::strcmp(e.key, "Xheapmem") != 0) Fail("stopped without the memory key");
      if (!std::strstr(e.sourceFile, "Findstav")) Fail(std::string("stopped elsewhere: ") + e.sourceFile);
    } catch (const std::bad_alloc&) {
      Fail("a work list ran out before the stave arrays: the cap is too tight");
    }
    _exit(0);
  }
  // As every engine entry runs: the run answers its failure and leaves nothing behind.
  int32_t result = quenz::GuardEngineEntry([] { return quenz::FindStaves(nullptr, nullptr); }, quenz::kStavesFailed);
  CapAddressSpace(false);
  if (result != quenz::kStavesFailed) Fail("the guard answered " + std::to_string(result));
  if (quenz::HeapHasPool() || quenz::PageBitmapPixels || quenz::VerticalRuns || quenz::GetStaveCount() != 0)
    Fail("the stopped run's state was not released");
  if (quenz::HeapOutsideBlocks() != 0) Fail("general blocks left: " + std::to_string(quenz::HeapOutsideBlocks()));
  _exit(0);
}

TEST(EngineMemory, StaveArraysThatCannotBeAllocatedStopTheRun) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
  // A child that starts afresh: memory the earlier tests freed would still count as in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FindStavesWithoutMemory(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FindStavesWithoutMemory(true), ::testing::ExitedWithCode(0), "");
}

// The graph's nodes, the end-point registry and the symbol list grow until the cap refuses them:
// each stops the run with a memory key, never writing through a block it did not get.
[[noreturn]] void GrowWithoutMemory(int which) {
  quenz::EngineResetAll();
  if (!quenz::HeapInit()) Fail("no heap pool");
  SetBlankPage(64, 64);
  quenz::InitEndPoints();
  CapAddressSpace(true);
  try {
    for (int32_t i = 0; i < 100000000; ++i) {
      if (which == 0) quenz::MocgAddNode(quenz::MakeMocgKey(i, 1));
      if (which == 1) quenz::AddEndPoint(6, i, i % 64, i % 64);
      if (which == 2) quenz::AddFixedSizeSymbol(0, 0, 90, 0, 0);
    }
    Fail("grew without running out");
  } catch (const quenz::EngineAbortError& e) {
    if (!e.key || (std::strcmp(e.key, "Xheapmem") != 0 && std::strcmp(e.key, "Xsheapmem") != 0))
      Fail("stopped without a memory key");
  } catch (const std::bad_alloc&) {
    Fail("the growth was not checked");
  }
  _exit(0);
}

TEST(EngineMemory, GraphRegistryAndSymbolListStopTheRunWhenTheyCannotGrow) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int which = 0; which < 3; ++which) EXPECT_EXIT(GrowWithoutMemory(which), ::testing::ExitedWithCode(0), "") << which;
}

TEST(EngineMemory, TheGuardTakesAFailedWorkListAsTheMemoryStop) {
  quenz::EngineResetAll();
  ASSERT_TRUE(quenz::HeapInit());
  int32_t result = quenz::GuardEngineEntry(
      []() -> int32_t {
        SetBlankPage(64, 64);
        // What a work list that cannot grow throws; thrown here, since the address sanitizer
        // aborts on an allocation too large to make instead of throwing.
        throw std::bad_alloc();
      },
      quenz::kStavesFailed);
  EXPECT_EQ(result, quenz::kStavesFailed);
  EXPECT_FALSE(quenz::HeapHasPool());
  EXPECT_EQ(quenz::PageBitmapPixels, nullptr);
}

}  // namespace
