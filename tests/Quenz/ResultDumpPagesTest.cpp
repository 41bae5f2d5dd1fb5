// The engine's answer for typeset test pages, pinned as the result-score text file: stave finding
// and recognition run on the page and the dump is compared with the one committed beside the page.
// VT_RECORD_RESULT_DUMPS=1 writes the dumps anew (only after a change meant to alter the results).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineFixture.h"
#include "PageImage.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Mscript.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Muslref.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultDumpPages : public EngineTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    quenz::FreeLearnedReferences();
    EngineTest::TearDown();
  }
};

TEST_P(ResultDumpPages, MatchTheCommittedDump) {
  const std::string name = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartEngineWithReferences());
  LoadPageImage(std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + name + ".png");
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  ASSERT_EQ(quenz::RecognisePage(nullptr, nullptr, 1.0f), 0);
  ASSERT_EQ(quenz::GetMscriptPageCount(), 1);
  EXPECT_EQ(quenz::GetMscriptSystemCount(0), quenz::GetSystemCount());
  std::string written = ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid()) + ".mro";
  ASSERT_EQ(quenz::MscriptWriteFile(quenz::ResultScore, written.c_str()), nullptr);
  std::string dump = ReadAll(written);
  std::remove(written.c_str());
  std::string golden = std::string(VT_FIXTURES_DIR) + "/Quenz/results/" + name + ".mro";
  if (std::getenv("VT_RECORD_RESULT_DUMPS")) {
    std::ofstream(golden, std::ios::binary) << dump;
    GTEST_SKIP() << "recorded " << golden;
  }
  std::ifstream in(golden);
  ASSERT_TRUE(in) << golden;
  EXPECT_EQ(dump, ReadAll(golden));
  // The dump reads back into the same score.
  quenz::MscriptScore back{};
  ASSERT_EQ(quenz::MscriptReadFile(back, golden.c_str()), nullptr);
  EXPECT_EQ(back.pages[0].systemCount, quenz::GetMscriptSystemCount(0));
  quenz::MscriptFree(back);
}

INSTANTIATE_TEST_SUITE_P(Typeset, ResultDumpPages, ::testing::Values("piano-300", "coda-300", "tab-400"), PageParamName());

}  // namespace
