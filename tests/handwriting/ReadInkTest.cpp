// readink run as the user runs it: generated bars written as stroke files (bar by bar and as one
// list cut by drawn bar lines, on a page of staves and on a blank page) come back as MusicXML that
// passes the DTD, that MuseScore imports with the source's notes and as a MIDI file mido reads; a
// cut or out-of-range file and a bar of only dots end as the tool's status says.
#include "../OutsideTools.h"
#include "../Quenz/XmlValidate.h"
#include "InkStrokeFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace readinktest {

namespace fs = std::filesystem;
using inkbars::Bar;
using inkbars::Form;
using inkbars::StrokeFile;
using inkbars::kPenRadius;

// The notes of a MusicXML file, in order: "C4 quarter" (a chord's further notes marked "+").
std::vector<std::string> NotesOf(const std::string& xml)
{
    std::vector<std::string> notes;
    static const std::regex note("<note[ >]([\\s\\S]*?)</note>");
    static const std::regex step("<step>(\\w)</step>"), octave("<octave>(\\d)</octave>"), alter("<alter>(-?\\d)</alter>"),
        type("<type>(\\w+)</type>");
    for (std::sregex_iterator i(xml.begin(), xml.end(), note), end; i != end; ++i) {
        const std::string body = (*i)[1];
        std::smatch m;
        if (body.find("<rest") != std::string::npos || !std::regex_search(body, m, step)) continue;
        std::string n = m[1];
        if (std::regex_search(body, m, alter)) n += m[1] == "1" ? "#" : m[1] == "-1" ? "b" : "?";
        if (std::regex_search(body, m, octave)) n += m[1];
        if (std::regex_search(body, m, type)) n += " " + m[1].str();
        notes.push_back((body.find("<chord") != std::string::npos ? "+" : "") + n);
    }
    return notes;
}

// The source's notes as MusicXML names them (the treble staff: position 0 is E4).
std::vector<std::string> SourceNotes(const std::vector<Bar>& bars)
{
    static const char* const types[] = {"", "", "", "16th", "eighth", "quarter", "half", "whole"};
    std::vector<std::string> notes;
    for (const Bar& bar : bars)
        for (const inkbars::NoteTruth& t : bar.notes) {
            bool first = true;
            for (int16_t p : t.positions) {
                const int diatonic = 2 + 4 * 7 + p;   // E4 counted from C0
                std::string n(1, "CDEFGAB"[diatonic % 7]);
                if (first && t.accidental) n += t.accidental == 2 ? "#" : t.accidental == 3 ? "b" : "";
                n += std::to_string(diatonic / 7) + " " + types[t.duration];
                notes.push_back((first ? "" : "+") + n);
                first = false;
            }
        }
    return notes;
}

// The file against the MusicXML 2.0 XSD as well (ExpectValidXml checks the DTD), as the export's
// own tests check it; skipped visibly without the schemas or xmllint, a failure under CI.
void ExpectValidAgainstXsd(const std::string& xml)
{
    const char* dir = std::getenv("VT_SCHEMA_DIR");
    const std::string schemas = dir ? std::string(dir) : std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas";
    if (!std::ifstream(schemas + "/musicxml-2.0/musicxml.xsd") || std::system("command -v xmllint > /dev/null 2>&1") != 0) {
        if (InCi()) ADD_FAILURE() << "no XSD check: the schemas or xmllint are missing";
        else std::fprintf(stderr, "[ SKIPPED ] XSD check: the schemas or xmllint are missing\n");
        return;
    }
    const std::string log = xml + ".xsd.log";
    const std::string command = "XML_CATALOG_FILES='" + schemas + "/catalog.xml' xmllint --nonet --noout --schema '" +
                                schemas + "/musicxml-2.0/musicxml.xsd' '" + xml + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(log);
    std::remove(log.c_str());
}

class ReadInk : public ::testing::Test
{
protected:
    fs::path folder;
    void SetUp() override
    {
        std::string templ = "/tmp/vt-readink-XXXXXX";
        ASSERT_TRUE(mkdtemp(templ.data()));
        folder = templ;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The tool's exit status and standard error.
    int Run(const std::string& arguments, std::string* errors = nullptr)
    {
        const std::string log = (folder / "stderr.txt").string();
        const int rc = std::system((std::string(VT_READINK) + " " + arguments + " 2> '" + log + "'").c_str());
        if (errors) *errors = ReadAll(log);
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    fs::path Write(const char* name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
};

// Bars the engine reads whole from clean ink in every form of the file: whole notes and dotted
// quarters.
std::vector<Bar> CleanBars()
{
    std::vector<Bar> bars;
    for (uint64_t seed : {1, 3}) {
        bars.push_back(inkbars::MakeBar(inkbars::Kind::Whole, seed, false));
        bars.push_back(inkbars::MakeBar(inkbars::Kind::DottedQuarter, seed, false));
    }
    return bars;
}

TEST_F(ReadInk, EachFormOfTheFileIsReadIntoTheSourcesNotes)
{
    const std::vector<Bar> bars = CleanBars();
    const Form forms[] = {{"grouped-staves", true, true}, {"strokes-staves", false, true},
                          {"grouped-blank", true, false}, {"strokes-blank", false, false}};
    std::vector<std::string> written;
    for (const Form& f : forms) {
        const fs::path in = Write((std::string(f.name) + ".json").c_str(), StrokeFile(bars, f));
        const std::string xml = (folder / (std::string(f.name) + ".musicxml")).string();
        const std::string mid = (folder / (std::string(f.name) + ".mid")).string();
        std::string errors;
        EXPECT_EQ(Run("'" + in.string() + "' --musicxml '" + xml + "' --midi '" + mid + "'", &errors), 0) << f.name << errors;
        EXPECT_EQ(NotesOf(ReadAll(xml)), SourceNotes(bars)) << f.name;
        ExpectValidXml(xml);
        ExpectValidAgainstXsd(xml);
        written.push_back(xml);
    }
    if (ImportedWithMuseScore(written, (folder / "job.json").string())) {
        for (const std::string& xml : written)
            EXPECT_EQ(NotesOf(ReadAll(xml + ".mscore.xml")), NotesOf(ReadAll(xml))) << xml;
    }
    if (OutsideToolMissing("/usr/bin/python3 -c 'import mido'", "python3-mido")) {
        std::fprintf(stderr, "[ SKIPPED ] mido: python3-mido is not installed\n");
        return;
    }
    const std::string log = (folder / "mido.txt").string();
    const std::string command = "/usr/bin/python3 -c 'import sys, mido; m = mido.MidiFile(sys.argv[1]); "
                                "print(sum(1 for t in m.tracks for e in t if e.type == \"note_on\" and e.velocity))' '" +
                                (folder / "grouped-staves.mid").string() + "' > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(log);
    EXPECT_EQ(ReadAll(log), std::to_string(SourceNotes(bars).size()) + "\n");
}

// A wedge drawn under the staff reaches the score as its hairpin.
TEST_F(ReadInk, AWedgeReachesTheScore)
{
    const Bar bar = inkbars::MakeBar(inkbars::Kind::Hairpins, 1, false);
    ASSERT_EQ(bar.hairpin, 2);   // a diminuendo
    const fs::path in = Write("wedge.json", StrokeFile({bar}, {"grouped", true, true}));
    const std::string xml = (folder / "wedge.musicxml").string();
    EXPECT_EQ(Run("'" + in.string() + "' --musicxml '" + xml + "'"), 0);
    EXPECT_EQ(CountOf(ReadAll(xml), "<wedge type=\"diminuendo\""), 1);
    EXPECT_EQ(NotesOf(ReadAll(xml)), SourceNotes({bar}));
}

// The measure of the stroke files (about a minute; run by hand): 200 generated bars of ten kinds
// (notes, beams, accidentals in 4/4), twenty seeds each, in each form of the file, read by readink;
// its exit status and the share of the source's notes its MusicXML gives in their place, bar by bar.
TEST_F(ReadInk, DISABLED_TwoHundredGeneratedBarsInEachForm)
{
    using inkbars::Kind;
    static const Kind kinds[] = {Kind::Quarter,  Kind::DottedQuarter, Kind::Half,       Kind::Whole,   Kind::Eighth,
                                 Kind::Sixteenth, Kind::LedgerHeads,  Kind::Beamed8,    Kind::Beamed16, Kind::Accidentals};
    std::vector<Bar> bars;
    for (Kind k : kinds)
        for (uint64_t seed = 1; seed <= 20; ++seed) bars.push_back(inkbars::MakeBar(k, seed, false));
    const Form forms[] = {{"grouped-staves", true, true}, {"strokes-staves", false, true},
                          {"grouped-blank", true, false}, {"strokes-blank", false, false}};
    static const std::regex measure("<measure [^>]*>([\\s\\S]*?)</measure>");
    for (const Form& f : forms) {
        const fs::path in = Write("bars.json", StrokeFile(bars, f));
        const std::string xml = (folder / "bars.musicxml").string();
        std::string errors;
        const int status = Run("'" + in.string() + "' --musicxml '" + xml + "'", &errors);
        const std::string text = ReadAll(xml);
        std::vector<std::vector<std::string>> heard;
        for (std::sregex_iterator i(text.begin(), text.end(), measure), end; i != end; ++i) heard.push_back(NotesOf((*i)[1]));
        int notes = 0, right = 0, whole = 0;
        for (size_t b = 0; b < bars.size(); ++b) {
            const std::vector<std::string> truth = SourceNotes({bars[b]});
            int here = 0;
            for (size_t n = 0; n < truth.size(); ++n) here += b < heard.size() && n < heard[b].size() && heard[b][n] == truth[n];
            notes += int(truth.size()), right += here;
            whole += here == int(truth.size()) && b < heard.size() && heard[b].size() == truth.size();
        }
        std::printf("%-15s exit %d, %zu measures, notes right %d of %d (%.1f %%), bars right %d of %zu, %d bars gave none\n",
                    f.name, status, heard.size(), right, notes, 100.0 * right / notes, whole, bars.size(),
                    int(CountOf(errors, "no music was read")));
    }
}

// A file the tool cannot take ends with 2 and leaves the named outputs as they were (none made,
// none changed); a bar of only dots is named, ends with 1 and the rest is written.
TEST_F(ReadInk, AFileItCannotTakeChangesNothingAndABarOfDotsIsReported)
{
    const std::vector<Bar> bars = CleanBars();
    const std::string whole = StrokeFile(bars, {"grouped", true, true});
    const std::string xml = (folder / "out.musicxml").string(), kept = (folder / "kept.mid").string();
    Write("kept.mid", "the user's own file");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut", whole.substr(0, whole.size() * 2 / 3)},
        {"empty", ""},
        {"off the page", std::regex_replace(whole, std::regex("\\[\\[([0-9.]+), "), "[[$1, 900, ", std::regex_constants::format_first_only)},
        {"time back", std::regex_replace(whole, std::regex(", 8\\]"), ", 9999999]", std::regex_constants::format_first_only)},
        {"no staff lines", std::regex_replace(whole, std::regex("\"lines\": \\[[^\\]]*\\]"), "\"lines\": [70, 86]")},
        {"not a page", "[1, 2, 3]"},
        {"nested past the limit", std::string(100000, '[')},
        {"a string cut in its escape", "{\"width\\"},
        {"a number past a double", std::regex_replace(whole, std::regex("\"width\": [0-9.]+"), "\"width\": 1e999")},
    };
    for (const Case& c : cases) {
        const fs::path in = Write("bad.json", c.text);
        std::string errors;
        EXPECT_EQ(Run("'" + in.string() + "' --musicxml '" + xml + "' --midi '" + kept + "'", &errors), 2) << c.name;
        EXPECT_NE(errors.find("readink: "), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(xml)) << c.name;
        EXPECT_EQ(ReadAll(kept), "the user's own file") << c.name;
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bad.json", "kept.mid", "stderr.txt"}));

    // Three dots where a bar of notes would be: that bar gives none, the others are written.
    std::vector<Bar> dotted = {bars[0], Bar{}, bars[1]};
    for (int d = 0; d < 3; ++d) {
        const double x = 90 + 90 * d, y = inkbars::PositionY(3 + d);
        dotted[1].paths.push_back({{x, y}, {x + 1, y}});
        dotted[1].radii.push_back(kPenRadius);
    }
    const fs::path in = Write("dots.json", StrokeFile(dotted, {"grouped", true, true}));
    std::string errors;
    EXPECT_EQ(Run("'" + in.string() + "' --musicxml '" + xml + "'", &errors), 1);
    EXPECT_NE(errors.find("part 1, bar 2: no music was read"), std::string::npos) << errors;
    EXPECT_EQ(NotesOf(ReadAll(xml)), SourceNotes({bars[0], bars[1]}));
}

}  // namespace readinktest
