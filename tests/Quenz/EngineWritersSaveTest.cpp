// The engine's own writers (result file, NIFF, MusicXML, MIDI) save through the platform's safe
// save: a link is written through, a file beside the target is not theirs to touch, a failed write
// keeps the old file, and no temporary stays behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../platform/SaveTestSupport.h"
#include "OutputChainFixture.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/exptmidi.h"
#include "Quenz/exptmxml.h"
#include "Quenz/exptniff.h"
#include "Quenz/mscrnorm.h"

namespace {

using namespace quenz;
using namespace oc;
namespace fs = std::filesystem;

// Both tests loop over the rows of this table, so a new writer needs just a row to get the same
// checks. Each writer gets the one score that SetUp has already prepared, and answers null on
// success or a short key text on failure.
struct EngineWriter {
  const char* name;
  const char* (*write)(MscriptScore&, const char*);
  const char* writeKey;   // a write that failed part way
};

// Lambdas without captures turn into the plain function pointers of the struct; the MIDI row also
// uses its lambda to fix that writer's two further arguments.
const EngineWriter kWriters[] = {
    {"result.mro", [](MscriptScore& s, const char* p) { return MscriptWriteFile(s, p); }, "Xmswrite"},
    {"score.nif", [](MscriptScore& s, const char* p) { return WriteEngineNiffFile(s, p); }, "Xwritniff"},
    {"score.xml", [](MscriptScore& s, const char* p) { return WriteEngineMusicXML(s, p); }, "Xwritexml"},
    {"score.mid", [](MscriptScore& s, const char* p) { return WriteEngineMidiFile(s, p, false, nullptr); }, "Xwritmidi"},
};

std::string ReadWrittenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EngineWritersSave : public OutputChainTest {
 protected:
  // The base fixture comes first, since the lines below build on its score. The process id keeps
  // test processes running side by side out of each other's folders, and remove_all clears what an
  // earlier run with the same id left. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    OutputChainTest::SetUp();
    dir_ = fs::path(::testing::TempDir()) / ("engine-saves-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "elsewhere");
    AddPage(score);
    Bar(AddSystem(score, 1).staves[0], {Note(100, 0), Note(150, 2), Barline(200)});
    ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    OutputChainTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// The first write gives the bytes that the two later writes, over an existing file and through a
// link, must repeat exactly, so the writers' output must not vary from run to run.
TEST_F(EngineWritersSave, AFileBesideTheTargetStaysAndALinkIsWrittenThrough) {
  for (const EngineWriter& w : kWriters) {
    const std::string path = Path(w.name);
    ASSERT_EQ(w.write(score, path.c_str()), nullptr) << w.name;
    const std::string written = ReadWrittenFile(path);
    // Without this check, empty files would pass the equality checks below.
    ASSERT_FALSE(written.empty()) << w.name;
    // A file of the user's that happens to bear a temporary's name.
    { std::ofstream(path + ".tmp") << "mine"; }
    ASSERT_EQ(w.write(score, path.c_str()), nullptr) << w.name;
    EXPECT_EQ(ReadWrittenFile(path + ".tmp"), "mine") << w.name;
    EXPECT_EQ(ReadWrittenFile(path), written) << w.name;
    fs::remove(path + ".tmp");

    // The link and its target lie in different folders, so a temporary left beside either one is
    // looked for separately.
    const std::string linked = Path(std::string("elsewhere/") + w.name);
    { std::ofstream(linked) << "old"; }
    const std::string link = Path(std::string("link-") + w.name);
    fs::create_symlink(linked, link);
    ASSERT_EQ(w.write(score, link.c_str()), nullptr) << w.name;
    // A save that renamed its temporary onto the link would turn it into a regular file and leave
    // the target at "old".
    EXPECT_TRUE(fs::is_symlink(link)) << w.name;
    EXPECT_EQ(ReadWrittenFile(linked), written) << w.name;
    EXPECT_EQ(SaveTemporariesOf(path), 0) << w.name;
    EXPECT_EQ(SaveTemporariesOf(link), 0) << w.name;
    EXPECT_EQ(SaveTemporariesOf(linked), 0) << w.name;
  }
}

TEST_F(EngineWritersSave, AWriteCutShortKeepsTheOldFileAndLeavesNoTemporary) {
  for (const EngineWriter& w : kWriters) {
    const std::string path = Path(w.name);
    { std::ofstream(path) << "old"; }
    {
      // The old file is written before the limit exists, and the inner block confines the limit to
      // the one write.
      FileSizeLimit limit(8);
      // STREQ compares the text of the keys, not their addresses.
      EXPECT_STREQ(w.write(score, path.c_str()), w.writeKey) << w.name;
    }
    EXPECT_EQ(ReadWrittenFile(path), "old") << w.name;
    EXPECT_EQ(SaveTemporariesOf(path), 0) << w.name;
  }
}

}  // namespace
