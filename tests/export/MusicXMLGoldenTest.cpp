// Small exported MusicXML documents kept as golden files (tests/fixtures/export), checked against
// what the export writes now and read by two outside programs: musicxml2ly (LilyPond) must take
// each one, and MuseScore 3 must play each with the keys the score shows. With VT_WRITE_FIXTURES
// set the golden files are written anew. The outside checks skip, saying why, when a program is
// missing; MuseScore starts once for all files (its job file).
#include "ExportStreams.h"
#include "MidiFileReader.h"

#include "export/MusicXMLExport.h"
#include "platform/Messages.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

struct Golden {
    const char* name;
    std::vector<Bytes> staves;
    std::vector<int> keys; // the MIDI keys of the notes, in order
};

std::vector<Golden> Goldens()
{
    ChordSpec b;
    std::vector<Bytes> accidentals;
    Bytes bar = Join({Clef(1), Time(4, 4)});
    for (int code = 1; code <= 4; ++code) {
        b.heads = {{4, code}};
        bar = Join({bar, Chord(b)});
    }
    b.heads = {{4, 5}};
    const Bytes staff = Join({bar, Bar(), Chord(b), Rest(5), Rest(6), Bar(7), SystemBreak(), End()});
    // Five beats in a 4/4 bar, a coda gap, and a bar after it.
    const Bytes overfull = Join({Clef(1), Time(4, 4), Note(5, 0), Note(5, 1), Note(5, 2), Note(5, 3), Note(5, 4),
                                 Bar(), Bar(9), Note(7, 2), Bar(7), SystemBreak(), End()});
    return {{"accidentals", {staff}, {71, 72, 70, 73, 69}}, {"overfull", {overfull}, {64, 65, 67, 69, 71, 67}}};
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasProgram(const char* name) { return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0; }

class MusicXMLGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
        ScoreStaffHeight = 70;
        ScorePageHeight = 2970;
        ScorePageWidth = 2100;
        folder = fs::temp_directory_path() / ("vt-mxml-golden-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        ClearScore();
        fs::remove_all(folder);
    }
    static fs::path GoldenPath(const Golden& g) { return fs::path(VT_FIXTURES_DIR) / "export" / (std::string(g.name) + ".musicxml"); }
    fs::path folder;
};

TEST_F(MusicXMLGolden, ExportWritesTheGoldenFiles)
{
    for (const Golden& g : Goldens()) {
        InstallStaves(g.staves);
        std::string xml;
        ASSERT_TRUE(BuildMusicXMLDocument(xml)) << g.name;
        if (std::getenv("VT_WRITE_FIXTURES"))
            std::ofstream(GoldenPath(g), std::ios::binary) << xml;
        EXPECT_EQ(xml, ReadAll(GoldenPath(g))) << g.name;
    }
}

TEST_F(MusicXMLGolden, LilyPondImportsEveryGoldenFile)
{
    if (!HasProgram("musicxml2ly"))
        GTEST_SKIP() << "musicxml2ly is not installed (package lilypond)";
    for (const Golden& g : Goldens()) {
        const fs::path ly = folder / (std::string(g.name) + ".ly");
        const std::string command = "musicxml2ly --no-beaming -o '" + ly.string() + "' '" + GoldenPath(g).string() +
                                    "' > '" + (folder / "log").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << g.name << ": " << ReadAll(folder / "log");
        EXPECT_NE(ReadAll(ly).find("\\score"), std::string::npos) << g.name;
    }
}

// Slow: MuseScore takes a few seconds to start. CI runs it once, by the name MusicXMLGolden.MuseScore*.
TEST_F(MusicXMLGolden, MuseScorePlaysTheKeysTheScoreShows)
{
    const char* program = HasProgram("mscore3") ? "mscore3" : HasProgram("musescore3") ? "musescore3" : nullptr;
    if (!program)
        GTEST_SKIP() << "MuseScore 3 is not installed (package musescore3)";
    std::string job = "[";
    for (const Golden& g : Goldens())
        job += std::string(job.size() > 1 ? "," : "") + "{\"in\":\"" + GoldenPath(g).string() + "\",\"out\":\"" +
               (folder / (std::string(g.name) + ".mid")).string() + "\"}";
    std::ofstream(folder / "job.json") << job << "]";
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen timeout 300 ") + program + " -j '" +
                                (folder / "job.json").string() + "' > '" + (folder / "log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(folder / "log");
    for (const Golden& g : Goldens()) {
        const std::string bytes = ReadAll(folder / (std::string(g.name) + ".mid"));
        const MidiFileContents midi = ParseMidiFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(midi.ok) << g.name;
        std::vector<int> keys;
        for (const MidiFileTrack& t : midi.tracks)
            for (const MidiFileEvent& e : t.events)
                if (e.IsNoteOn())
                    keys.push_back(e.data[0]);
        EXPECT_EQ(keys, g.keys) << g.name;
    }
}

} // namespace
