// A read page written into handwriting (as Notes > Create Handwriting Score writes it), its bars
// read back and the main score made of the handwriting score again: the page reader tool's
// --handwriting road, measured with the truth of the page as the tool's MIDI file plays it; and the
// same road with the written ink read by the handwriting engine (--read-ink).
#include "../OutsideTools.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ThroughPage {
    const char* name;
    const char* notes;   // the measure's line for the page
};

// Each page read by the tool with its options, its MIDI file measured against the page's truth.
void MeasurePagesThroughHandwriting(const char* options, std::initializer_list<ThroughPage> pages)
{
    if (OutsideToolMissing("/usr/bin/python3 -c 'import mido'", "python3-mido")) {
        std::fprintf(stderr, "[ SKIPPED ] python3-mido is not installed\n");
        return;
    }
    std::string templ = "/tmp/vt-through-handwriting-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    const fs::path folder = templ;
    const fs::path fixtures = VT_FIXTURES_DIR;
    const fs::path script = fixtures / "../../tools/readpage/truth-notes.py";
    for (const ThroughPage& page : pages) {
        SCOPED_TRACE(page.name);
        const fs::path midi = folder / (std::string(page.name) + ".mid"), log = folder / "log.txt";
        const std::string read = std::string(VT_READPAGE) + " '" + (fixtures / "Quenz/pages" / (std::string(page.name) + ".png")).string() +
                                 "' " + options + " --midi '" + midi.string() + "' > /dev/null 2> '" + log.string() + "'";
        const int rc = std::system(read.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << ReadAll(log);
        const std::string measure = "/usr/bin/python3 '" + script.string() + "' '" +
                                    (fixtures / "reading/truth" / (std::string(page.name) + ".truth")).string() + "' '" +
                                    midi.string() + "' > '" + log.string() + "' 2>&1";
        ASSERT_EQ(std::system(measure.c_str()), 0) << ReadAll(log);
        EXPECT_EQ(ReadAll(log), page.notes);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// clefchange-300 is a piano page of two systems: its second system lost notes into chords while
// the output page data kept the boxes of the page read before the layout (72 of 75).
TEST(ScoreThroughHandwriting, EveryTruthNoteOfTheTestPagesSurvives)
{
    MeasurePagesThroughHandwriting("--handwriting", {{"single-300", "notes 22 of 22, with their lengths 22 of 22\n"},
                                                     {"piano-300", "notes 20 of 20, with their lengths 20 of 20\n"},
                                                     {"clefchange-300", "notes 75 of 75, with their lengths 75 of 75\n"}});
}

// The same road with the written ink itself read by the handwriting engine, as if written with the
// pen: what the engine reads of the synthetic ink is what the main score gets.
TEST(ScoreThroughHandwriting, TheEngineReadsEveryTruthNoteBackFromTheWrittenInk)
{
    MeasurePagesThroughHandwriting("--handwriting --read-ink",
                                   {{"single-300", "notes 22 of 22, with their lengths 22 of 22\n"},
                                    {"piano-300", "notes 20 of 20, with their lengths 20 of 20\n"}});
}

// The beams of a page come back from handwriting as the page's own reading gives them: the same
// "<beam>" lines in the same order in both MusicXML files (the written stems had carried no beam
// bits, so the bars read back from the ink were unbeamed and the export had no beam at all).
TEST(ScoreThroughHandwriting, ThePagesBeamsComeBackFromTheWrittenInk)
{
    std::string templ = "/tmp/vt-through-handwriting-beams-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    const fs::path folder = templ;
    const fs::path page = fs::path(VT_FIXTURES_DIR) / "Quenz/pages/clefchange-300.png", log = folder / "log.txt";
    std::string beams[2];
    for (int through = 0; through < 2; ++through) {
        const fs::path xml = folder / (through ? "through.musicxml" : "read.musicxml");
        const std::string read = std::string(VT_READPAGE) + " '" + page.string() + "'" + (through ? " --handwriting" : "") +
                                 " --musicxml '" + xml.string() + "' > /dev/null 2> '" + log.string() + "'";
        const int rc = std::system(read.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << ReadAll(log);
        std::istringstream lines(ReadAll(xml));
        for (std::string line; std::getline(lines, line);)
            if (line.find("<beam ") != std::string::npos)
                beams[through] += line.substr(line.find("<beam ")) + "\n";
    }
    EXPECT_FALSE(beams[0].empty());
    EXPECT_EQ(beams[1], beams[0]);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
