// tools/engineexport on the committed result files: all four formats written, valid, walked and
// read back, the hand-made scores' MusicXML as their goldens, and imported by MuseScore; a broken
// result file and an unwritable folder leave no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The hand-made scores of the MusicXML goldens, committed as result files beside the recognised
// pages': through the tool's whole chain they give their goldens again.
std::vector<std::string> HandMadeResults() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(std::string(VT_FIXTURES_DIR) + "/../Quenz/golden")) {
    const std::string file = entry.path().filename().string();
    const size_t at = file.find(".v11.xml");
    if (at != std::string::npos) names.push_back(file.substr(0, at));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(EngineExportTool, WritesTheFourFormatsOfEachCommittedResultFile) {
  if (!ToolPresent(VT_ENGINEEXPORT, "engineexport")) return;
  std::vector<std::string> names = {"coda-300", "piano-300", "tab-400"};
  const std::vector<std::string> handMade = HandMadeResults();
  ASSERT_GE(handMade.size(), 8u);
  names.insert(names.end(), handMade.begin(), handMade.end());
  std::vector<std::string> xml;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string out = folder_ + "/" + name;
    const ToolRun run = RunEngineExport(ResultFile(name), out, kAllEngineFormats);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(fs::exists(out));
    xml.push_back(out + ".xml");
    xml.push_back(out + ".v11.xml");
    if (std::find(handMade.begin(), handMade.end(), name) == handMade.end()) {
      ExpectEngineFormats(out);
      continue;
    }
    // The goldens are validated by the writers' own tests; the NIFF and MIDI files by theirs.
    for (const char* extension : kEngineExtensions) EXPECT_TRUE(fs::exists(out + extension)) << extension;
    const std::string golden = std::string(VT_FIXTURES_DIR) + "/../Quenz/golden/" + name;
    EXPECT_EQ(FirstDifference(ReadAll(out + ".xml"), ReadAll(golden + ".xml")), "");
    EXPECT_EQ(FirstDifference(ReadAll(out + ".v11.xml"), ReadAll(golden + ".v11.xml")), "");
  }
  // Measures and pitched notes as MuseScore counts them: its own MusicXML written back holds as
  // many as ours.
  if (!ImportedWithMuseScore(xml, folder_ + "/job.json")) return;
  for (const std::string& f : xml) {
    const std::string ours = ReadAll(f), read = ReadAll(f + ".mscore.xml");
    EXPECT_EQ(CountOf(read, "<measure "), CountOf(ours, "<measure ")) << f;
    EXPECT_EQ(CountOf(read, "<pitch>"), CountOf(ours, "<pitch>")) << f;
  }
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
