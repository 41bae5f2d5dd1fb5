// tools/engineexport on the committed result files: all four formats written, valid, walked and
// read back, and imported by MuseScore; a broken result file and an unwritable folder leave no
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineExportTool.h"

namespace {

namespace fs = std::filesystem;

std::string ResultFile(const std::string& name) {
  return std::string(VT_FIXTURES_DIR) + "/Quenz/results/" + name + ".mro";
}

class EngineExportTool : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "/engineexport-" + std::to_string(::getpid());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST_F(EngineExportTool, WritesTheFourFormatsOfEachCommittedResultFile) {
  if (!ToolPresent(VT_ENGINEEXPORT, "engineexport")) return;
  // Measures as MuseScore counts them: its own MusicXML written back holds as many as ours.
  std::vector<std::string> xml;
  for (const char* name : {"coda-300", "piano-300", "tab-400"}) {
    SCOPED_TRACE(name);
    const std::string out = folder_ + "/" + name;
    const ToolRun run = RunEngineExport(ResultFile(name), out, kAllEngineFormats);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(fs::exists(out));
    ExpectEngineFormats(out);
    xml.push_back(out + ".xml");
    xml.push_back(out + ".v11.xml");
  }
  if (!ImportedWithMuseScore(xml, folder_ + "/job.json")) return;
  for (const std::string& f : xml)
    EXPECT_EQ(CountOf(ReadAll(f + ".mscore.xml"), "<measure "), CountOf(ReadAll(f), "<measure ")) << f;
}

// every-block holds one of every block of the file format, not a score the engine could have
// made: its staves of one system have bars of different counts, which stops the preparation.
TEST_F(EngineExportTool, AResultFileTheEngineCouldNotHaveMadeStopsItWithoutAFile) {
  if (!ToolPresent(VT_ENGINEEXPORT, "engineexport")) return;
  const std::string out = folder_ + "/every-block";
  const ToolRun run = RunEngineExport(ResultFile("every-block"), out, kAllEngineFormats);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("broken check"), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(EngineExportTool, AnUnwritableFolderAnswersTheFirstWritersKeyAndLeavesNoFile) {
  if (!ToolPresent(VT_ENGINEEXPORT, "engineexport")) return;
  struct Case {
    const char* formats;
    const char* key;
  } cases[] = {{kAllEngineFormats, "Xmsopenw"}, {"NIFF MIDI", "Xopenniff"}, {"MXML", "Xopenxml"},
               {"MXML11", "Xopenxml"},          {"MIDI", "Xopenmidi"}};
  const std::string out = folder_ + "/missing/out";
  for (const Case& c : cases) {
    const ToolRun run = RunEngineExport(ResultFile("piano-300"), out, c.formats);
    EXPECT_EQ(run.status, 1) << c.formats;
    EXPECT_EQ(run.errors, std::string("engineexport: ") + c.key + "\n") << c.formats;
  }
  EXPECT_FALSE(fs::exists(folder_ + "/missing"));
  // The reader's own key for a result file that is not there.
  const ToolRun missing = RunEngineExport(folder_ + "/none.mro", folder_ + "/out", "MIDI");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "engineexport: Xmsopenr\n");
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
