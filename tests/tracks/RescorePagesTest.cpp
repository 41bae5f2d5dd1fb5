// Typeset pages read end to end by the page reader tool, then rescored onto A4 by the rescore's two
// steps (the score's staves into tracks, the tracks laid out into pages): every bar keeps its
// notes, rests, clefs, keys and time signatures, and the rescored score's MusicXML is valid.
#include "TrackTestSupport.h"

#include "../platform/Canvas.h"
#include "../render/PictureCompare.h"

#include "export/MusicXMLExport.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"
#include "render/BraceGroups.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreTextDrawing.h"
#include "render/ScoreView.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "handwriting/input/StaffSelectionRescore.h"
#include "tracks/RescoreStaves.h"
#include "tracks/ScoreConversion.h"
#include "tracks/ScoreFromTracks.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one bar of a staff holds: its notes and rests in order, and the clef, key and time
// signature in force at its end. A bar of rests only is one "rest bar" however the rest is
// written, as a bar of a multi-bar rest is.
struct BarContent {
    std::string events;
    int clef = 0, clefOctave = 0, key = 0, timeNumerator = 0, timeDenominator = 0;
    bool restOnly = true;
    std::string Text() const
    {
        return events + "| clef " + std::to_string(clef) + "/" + std::to_string(clefOctave) + " key " +
               std::to_string(key) + " time " + std::to_string(timeNumerator) + "/" + std::to_string(timeDenominator);
    }
    bool operator==(const BarContent& o) const
    {
        return (restOnly && o.restOnly ? true : events == o.events) && clef == o.clef && clefOctave == o.clefOctave &&
               key == o.key && timeNumerator == o.timeNumerator && timeDenominator == o.timeDenominator;
    }
};
using StaffBars = std::vector<BarContent>;

// The bars of every staff of the main score that has any, slot 1 on, in score order.
std::vector<StaffBars> ScoreBars()
{
    std::vector<StaffBars> staves;
    for (int slot = 1; slot < UsedStreamSlots; ++slot) {
        const uint8_t* data = StaveStreamTable.data[slot];
        const int32_t length = StaveStreamTable.lengths[slot];
        if (!data || length <= 0) continue;
        StaffBars bars;
        BarContent bar;
        bool any = false;
        const auto close = [&] {
            if (!any) return;
            bars.push_back(bar);
            bar.events.clear();
            bar.restOnly = true;
            any = false;
        };
        for (StreamWalk w(data, length); w.More(); w.Next()) {
            const uint8_t* item = w.Item();
            switch (StreamItemClassOf(item[0])) {
            case 0:
                // A system or page ends its last bar whether or not a bar line was read there.
                if (IsBarLineItem(item[0]) || item[0] == SystemBreakItem || item[0] == PageBreakItem) close();
                break;
            case 1: {
                ClefItem c;
                if (DecodeClef(item, c)) bar.clef = c.kind, bar.clefOctave = c.OctaveCode();
                break;
            }
            case 2: {
                KeySignatureItem k;
                if (DecodeKeySignature(item, k)) bar.key = k.KeyNumber();
                break;
            }
            case 3: {
                TimeSignatureItem t;
                if (IsRealTimeSignature(item) && DecodeTimeSignature(item, t))
                    bar.timeNumerator = t.numerator, bar.timeDenominator = t.Denominator();
                break;
            }
            case 4: {
                NoteItem n;
                if (!DecodeNote(item, n)) break;
                bar.events += "n" + std::to_string(n.durationCode) + "." + std::to_string(n.dots) + (n.cue ? "c" : "");
                for (int h = 0; h < n.headCount && h < MaxChordHeads; ++h)
                    bar.events += "," + std::to_string(n.heads[h]);
                bar.events += " ";
                bar.restOnly = false;
                any = true;
                break;
            }
            case 5: {
                RestItem r;
                if (!DecodeRest(item, r)) break;
                if (r.multiBar) {
                    // Each bar of a multi-bar rest is a rest bar of its own.
                    for (int b = 0; b < r.barCount; ++b) {
                        any = true;
                        if (b + 1 < r.barCount) close();
                    }
                } else {
                    bar.events += "r" + std::to_string(r.durationCode) + "." + std::to_string(r.dots) + " ";
                    any = true;
                }
                break;
            }
            default:
                break;
            }
        }
        close();
        if (!bars.empty()) staves.push_back(std::move(bars));
    }
    return staves;
}

struct Kept {
    int bars = 0, kept = 0;
};
Kept CompareBars(const std::vector<StaffBars>& source, const std::vector<StaffBars>& rescored, std::string& report)
{
    Kept k;
    std::ostringstream out;
    for (std::size_t s = 0; s < source.size(); ++s) {
        for (std::size_t b = 0; b < source[s].size(); ++b) {
            ++k.bars;
            const bool same = s < rescored.size() && b < rescored[s].size() && source[s][b] == rescored[s][b];
            k.kept += same;
            if (!same)
                out << "staff " << s + 1 << " bar " << b + 1 << ": " << source[s][b].Text() << " || "
                    << (s < rescored.size() && b < rescored[s].size() ? rescored[s][b].Text() : std::string("none"))
                    << "\n";
        }
        if (s < rescored.size() && rescored[s].size() > source[s].size())
            out << "staff " << s + 1 << ": " << rescored[s].size() - source[s].size() << " bars more\n";
    }
    report = out.str();
    return k;
}

// The output of a command, with its exit status.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        status = pclose(p);
    } else {
        status = -1;
    }
    return out;
}

// Empty when the file passes the MusicXML 2.0 DTD and XSD; "skip: ..." without xmllint or the
// schemas (which stand beside the repository, or in VT_SCHEMA_DIR).
std::string ValidateMusicXml(const fs::path& file)
{
    const char* dir = std::getenv("VT_SCHEMA_DIR");
    const std::string schemas = dir ? std::string(dir) : std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas";
    if (!fs::exists(schemas + "/catalog.xml")) return "skip: no schema catalog in " + schemas;
    int status = 0;
    RunCommand("command -v xmllint", status);
    if (status != 0) return "skip: xmllint is not installed";
    const std::string env = "XML_CATALOG_FILES='" + schemas + "/catalog.xml' xmllint --nonet --noout ";
    std::string out = RunCommand(env + "--valid '" + file.string() + "'", status);
    if (status != 0) return out;
    out = RunCommand(env + "--schema '" + schemas + "/musicxml-2.0/musicxml.xsd' '" + file.string() + "'", status);
    return status == 0 ? std::string() : out;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct RescorePage {
    const char* name;
    const char* image;   // under the fixtures folder
};

fs::path PageImage(const RescorePage& page)
{
    return fs::path(VT_FIXTURES_DIR) / page.image;
}

class RescorePages : public TrackTestBase, public ::testing::WithParamInterface<RescorePage> {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        ResetMainScore();
        AttachPageStreamTables();
    }
    void TearDown() override
    {
        ResetMainScore();
        TrackTestBase::TearDown();
    }
    fs::path Folder() const { return fs::path(TestLibraryFolder()); }
    // The page read by the page reader tool into a score file, and the file opened as the score.
    void ReadIntoScore(const RescorePage& page)
    {
        const fs::path read = Folder() / (std::string(page.name) + ".opt");
        const std::string command = std::string(VT_READPAGE) + " '" + PageImage(page).string() + "' --opt '" +
                                    read.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(ReadScoreFile(Utf8ToWide(read.c_str()).c_str(), true, false));
    }
};

// The rescore's two steps on the score as it stands, onto an upright A4 page.
void Rescore()
{
    AttachPageStreamTables();
    std::vector<RescoreRow> rows(RescoreRowCapacity);
    int32_t count = 0;
    nameRescoreStaves(StaveStreamTable.data, StaveStreamTable.lengths, rows.data(), &count, &OutputPageData);
    std::vector<int32_t> codes(kBarLineSlots, 0);
    int32_t bar = 0;
    SavedScoreSource source;
    convertScoreToTracks(StaveStreamTable.data, StaveStreamTable.lengths, rows.data(), count, codes.data(), bar, &source,
                         &OutputPageData, false, 0, 5, false, false, false);
    LayoutPageSetup setup;
    setup.items = source.firstStream.data();
    setup.length = static_cast<int32_t>(source.firstStream.size());
    setup.width = source.pageWidth;
    setup.height = source.pageHeight;
    const float a4[2] = {210 / 25.4f, 297 / 25.4f};
    makeScoreFromTracks(1, a4, true, nullptr, codes.data(), source.firstStream.empty() ? nullptr : &setup, nullptr,
                        false);
}

TEST_P(RescorePages, EveryBarKeepsItsNotesRestsAndSignatures)
{
    const RescorePage page = GetParam();
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(page));
    const std::vector<StaffBars> source = ScoreBars();
    ASSERT_FALSE(source.empty());

    Rescore();
    ASSERT_GE(ScorePageCount, 1);
    const std::vector<StaffBars> rescored = ScoreBars();
    std::string differences;
    const Kept kept = CompareBars(source, rescored, differences);
    std::printf("%s: %d of %d bars kept (%.1f %%) on %d page(s)\n", page.name, kept.kept, kept.bars,
                kept.bars ? 100.0 * kept.kept / kept.bars : 0.0, static_cast<int>(ScorePageCount));
    RecordProperty("bars", kept.bars);
    RecordProperty("barsKept", kept.kept);
    EXPECT_EQ(rescored.size(), source.size());
    EXPECT_EQ(kept.kept, kept.bars) << differences;

    // The rescored score's MusicXML is valid and has the source's measures in every part, and the
    // notation program reads it with as many.
    const fs::path xml = Folder() / (std::string(page.name) + ".musicxml");
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(xml.c_str()).c_str()));
    const std::string text = ReadAll(xml);
    const int parts = CountOf(text, "<part ");
    EXPECT_EQ(parts, static_cast<int>(source.size()));
    EXPECT_EQ(CountOf(text, "<measure "), parts * static_cast<int>(source[0].size())) << text;
    const std::string valid = ValidateMusicXml(xml);
    if (valid.rfind("skip:", 0) == 0)
        std::fprintf(stderr, "[ SKIPPED ] validation: %s\n", valid.c_str());
    else
        EXPECT_EQ(valid, "") << xml;
    int status = 0;
    RunCommand("command -v mscore3", status);
    if (status != 0) {
        std::fprintf(stderr, "[ SKIPPED ] import: mscore3 is not installed\n");
        return;
    }
    const fs::path imported = Folder() / (std::string(page.name) + ".mscx");
    const std::string log =
        RunCommand("QT_QPA_PLATFORM=offscreen timeout 60 mscore3 -o '" + imported.string() + "' '" + xml.string() + "'", status);
    ASSERT_EQ(status, 0) << log;
    const std::string mscx = ReadAll(imported);
    EXPECT_EQ(CountOf(mscx, "<Measure"), parts * static_cast<int>(source[0].size())) << log;
}

// The dialog's choice of staves on the piano page (two staves): the new score holds the chosen
// staves in the rows' order, each with its own bars; with none chosen the score stays as it was.
TEST_F(RescorePages, AChoiceOfStavesKeepsTheChosenOnesInTheRowsOrder)
{
    const RescorePage page{"piano", "Quenz/pages/piano-300.png"};
    struct Case {
        const char* what;
        bool swap;                  // the lower stave moved to the top
        uint8_t keep[2];            // keep the row's voices (1) or leave the row out (0)
        std::vector<int> staves;    // the source staves of the new score, 0-based; empty: refused
    };
    const Case cases[] = {
        {"the upper stave left out", false, {0, 1}, {1}},
        {"the lower stave left out", false, {1, 0}, {0}},
        {"the lower stave moved up", true, {1, 1}, {1, 0}},
        {"the lower stave moved up, the upper left out", true, {1, 0}, {1}},
        {"every stave left out", false, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMainScore();
        ASSERT_NO_FATAL_FAILURE(ReadIntoScore(page));
        const std::vector<StaffBars> source = ScoreBars();
        ASSERT_EQ(source.size(), 2u);
        AttachPageStreamTables();
        std::vector<RescoreRow> rows(RescoreRowCapacity);
        int32_t count = 0;
        nameRescoreStaves(StaveStreamTable.data, StaveStreamTable.lengths, rows.data(), &count, &OutputPageData);
        ASSERT_EQ(count, 2);
        if (c.swap) std::swap(rows[0], rows[1]);
        for (int r = 0; r < 2; ++r)
            if (!c.keep[r]) rows[r].chosenVoices = 0;
        const float a4[2] = {210 / 25.4f, 297 / 25.4f};
        const bool done = rescoreWithStaffSelection(rows.data(), count, a4, true);
        const std::vector<StaffBars> now = ScoreBars();
        if (c.staves.empty()) {
            EXPECT_FALSE(done);
            EXPECT_EQ(now.size(), source.size());
            continue;
        }
        EXPECT_TRUE(done);
        ASSERT_EQ(now.size(), c.staves.size());
        for (size_t k = 0; k < now.size(); ++k) {
            std::string differences;
            const Kept kept = CompareBars({source[c.staves[k]]}, {now[k]}, differences);
            EXPECT_EQ(kept.kept, kept.bars) << "stave " << k << ": " << differences;
        }
    }
}

// A voice left out of a stave takes its notes out of the stave's stream, and only them.
TEST_F(RescorePages, TheVoiceFilterTakesOutTheNotesOfTheVoicesLeftOut)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(RescorePage{"piano", "Quenz/pages/piano-300.png"}));
    AttachPageStreamTables();
    const auto notesOfVoice = [](int stave, int voice) {
        int n = 0;
        for (StreamWalk w(StaveStreamTable.data[stave], StaveStreamTable.lengths[stave], 0, stave); w.More(); w.Next())
            if ((w.First() & 7) == ItemClassNote && ((w.Item()[4] >> 3) & 3) == voice) ++n;
        return n;
    };
    const int voiceOne = notesOfVoice(1, 0), lowerStave = notesOfVoice(2, 0);
    ASSERT_GT(voiceOne, 0);
    EXPECT_EQ(filterStaffVoices(1, 0, 0x1), 0);   // voice 1 kept: nothing to take out
    EXPECT_EQ(filterStaffVoices(1, 0, 0xE), voiceOne);
    EXPECT_EQ(notesOfVoice(1, 0), 0);
    EXPECT_EQ(notesOfVoice(2, 0), lowerStave);
    EXPECT_EQ(filterStaffVoices(0, 0, 0), 0);   // no such stave
    EXPECT_EQ(filterStaffVoices(UsedStreamSlots, 0, 0), 0);
}

// The rescored piano page drawn as the output window shows it, against its committed picture.
TEST_F(RescorePages, TheRescoredPianoPageIsDrawnAsItsPicture)
{
    const RescorePage page{"piano", "Quenz/pages/piano-300.png"};
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(page));
    Rescore();
    ASSERT_EQ(ScorePageCount, 1);
    LoadPageData(false, false, &OutputPageData);
    CurrentScorePage = 1;

    ResetScorePrimitives();
    ResetScoreView();
    ClearColumnExtents();
    ResetBraceGroups();
    OutputZoom = 0.6;   // the whole A4 page, its notes still legible
    InstallScoreViewServices();
    InstallGlyphServices();
    InitScoreFontSet();
    struct Undo {
        ~Undo()
        {
            FreeScoreFontSet();
            FreeGlyphTable();
            TheDrawingServices = DrawingServices{};
            CurrentDrawContext = nullptr;
            ResetScorePrimitives();
            ResetScoreView();
            OutputZoom = 1.0;
            ResetPageDrawing();
            ResetScoreTextDrawing();
        }
    } undo;
    Canvas canvas(1270, 1790);
    CurrentDrawContext = canvas.context;
    // View offsets 1, 1 put the page's corner on the view's.
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    canvas.Finish();
    CurrentDrawContext = nullptr;
    canvas.image.save(QString::fromUtf8("piano-300-rescored.png"));   // beside the test run, to look at
    ExpectPictureMatches(canvas.image, std::string(VT_FIXTURES_DIR) + "/tracks/piano-300-rescored.png", 300);
}

// The slurs and ties of a MusicXML file, each as "part: slur|tie first -> last" with the notes
// counted from 0 in document order within its part (a chord's notes count one each).
std::vector<std::string> CurvesOf(const std::string& xml)
{
    std::vector<std::string> curves;
    int part = -1, note = -1;
    std::vector<std::pair<std::string, int>> open;   // (kind and number, first note)
    for (std::size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
        const std::size_t close = xml.find('>', at);
        if (close == std::string::npos) break;
        const std::string tag = xml.substr(at + 1, close - at - 1);
        const auto attribute = [&tag](const std::string& name) {
            const std::size_t a = tag.find(name + "=\"");
            if (a == std::string::npos) return std::string();
            const std::size_t b = a + name.size() + 2;
            return tag.substr(b, tag.find('"', b) - b);
        };
        const bool slur = tag.rfind("slur ", 0) == 0, tie = tag.rfind("tied ", 0) == 0;
        if (tag.rfind("part ", 0) == 0) {
            ++part;
            note = -1;
            open.clear();
        } else if (tag.rfind("note", 0) == 0 && (tag.size() == 4 || tag[4] == ' ')) {
            ++note;
        } else if (slur || tie) {
            const std::string key = std::string(slur ? "slur " : "tie ") + attribute("number");
            const std::string type = attribute("type");
            if (type == "start") {
                open.emplace_back(key, note);
            } else if (type == "stop") {
                for (auto it = open.begin(); it != open.end(); ++it)
                    if (it->first == key) {
                        curves.push_back(std::to_string(part) + ": " + (slur ? "slur " : "tie ") +
                                         std::to_string(it->second) + " -> " + std::to_string(note));
                        open.erase(it);
                        break;
                    }
            }
        }
    }
    return curves;
}

std::string Listed(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The duet page's slurs and ties start and stop on the same notes after the rescore as before it:
// a slur's span read from the page is taken over by the layout without a note more or less.
TEST_F(RescorePages, SlursAndTiesKeepTheirNotes)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(RescorePage{"duet", "Quenz/pages/duet-300.png"}));
    const fs::path before = Folder() / "duet-before.musicxml", after = Folder() / "duet-after.musicxml";
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(before.c_str()).c_str()));
    Rescore();
    ASSERT_GE(ScorePageCount, 1);
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(after.c_str()).c_str()));
    const std::vector<std::string> read = CurvesOf(ReadAll(before)), rescored = CurvesOf(ReadAll(after));
    ASSERT_GE(CountOf(Listed(read), "slur"), 2) << Listed(read);
    EXPECT_EQ(Listed(rescored), Listed(read));
}

INSTANTIATE_TEST_SUITE_P(Pages, RescorePages,
                         ::testing::Values(RescorePage{"single", "Quenz/pages/single-300.png"},
                                           RescorePage{"piano", "Quenz/pages/piano-300.png"},
                                           RescorePage{"coda", "Quenz/pages/coda-300.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
