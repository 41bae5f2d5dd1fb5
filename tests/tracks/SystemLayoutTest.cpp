// Tracks laid out into systems and pages of the score: small scores written as stave streams,
// turned into tracks, laid out on A4, and the records each page handed to the score assembly.
#include "TrackTestSupport.h"

#include "pages/OutputHousekeeping.h"
#include "platform/Folders.h"
#include "platform/ShellBridges.h"

#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "tracks/ScoreConversion.h"
#include "tracks/ScoreFromTracks.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/StaffSymbols.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Note(int voice, int exponent, int step = 14, bool withPrevious = false)
{
    return {static_cast<uint8_t>(1 << 3 | 4), static_cast<uint8_t>(exponent << 2 | (withPrevious ? 1 : 0)), 0, 0,
            static_cast<uint8_t>(voice << 3), static_cast<uint8_t>(step)};
}
Bytes MultiRest(int voice, int bars)
{
    return {static_cast<uint8_t>((bars & 15) << 4 | 8 | 5), static_cast<uint8_t>(voice << 6 | (bars >> 4))};
}
Bytes Time(int numerator, int exponent) { return {static_cast<uint8_t>(numerator << 3 | 3), static_cast<uint8_t>(exponent)}; }
Bytes Bar(int kind = 0) { return {static_cast<uint8_t>(kind << 3)}; }
const Bytes kTreble = {0x01, 0x00};

void Append(Bytes& s, const Bytes& b) { s.insert(s.end(), b.begin(), b.end()); }

// Bars of four quarters each, the bar lines of the kinds given (0 normal) after each.
Bytes QuarterBars(int bars, std::map<int, int> kinds = {}, int step = 14)
{
    Bytes s = kTreble;
    Append(s, Time(4, 5));
    for (int b = 0; b < bars; ++b) {
        for (int q = 0; q < 4; ++q) Append(s, Note(0, 5, step + (q % 3)));
        Append(s, Bar(kinds.count(b) ? kinds[b] : (b + 1 == bars ? 7 : 0)));
    }
    return s;
}

class SystemLayout : public TrackTestBase {
protected:
    std::vector<int32_t> codes = std::vector<int32_t>(kBarLineSlots, 0);
    std::vector<Bytes> sources;

    void SetUp() override
    {
        TrackTestBase::SetUp();
        ResetMainScore();
        codes.assign(kBarLineSlots, 0);
    }
    void TearDown() override
    {
        ResetMainScore();
        TrackTestBase::TearDown();
    }
    // The staves (slot 1 on) become one track each with their first voice.
    void Convert(std::vector<Bytes> staves)
    {
        sources = std::move(staves);
        std::vector<uint8_t*> streams(sources.size() + 1, nullptr);
        std::vector<int32_t> lengths(sources.size() + 1, 0);
        std::vector<RescoreRow> rows(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            streams[i + 1] = sources[i].data();
            lengths[i + 1] = static_cast<int32_t>(sources[i].size());
            rows[i].stave = static_cast<int32_t>(i + 1);
            rows[i].chosenVoices = 0b0011;
        }
        auto page = std::make_unique<PageData>();
        page->staffCount = static_cast<int32_t>(sources.size() + 1);
        page->resolution = 300;
        int32_t barIndex = 0;
        convertScoreToTracks(streams.data(), lengths.data(), rows.data(), static_cast<int32_t>(rows.size()), codes.data(),
                             barIndex, nullptr, page.get(), false, 0, 5, false, false, false);
    }
    void Layout() { makeScoreFromTracks(1, nullptr, true, nullptr, codes.data(), nullptr, nullptr, false); }

    // The symbols of the last page of one code, in page order of a staff.
    static std::vector<TRecognisedSymbol> Symbols(int code, int staff = -1)
    {
        std::vector<TRecognisedSymbol> out;
        for (const TRecognisedSymbol& s : LastEmittedPage().symbols)
            if (s.code == code && (staff < 0 || s.staffNumber == staff)) out.push_back(s);
        return out;
    }
    // The first stave record of each system of the last page.
    static std::vector<TStaveRecord> SystemStarts()
    {
        std::vector<TStaveRecord> out;
        for (const TStaveRecord& r : LastEmittedPage().staves)
            if (out.empty() || out.back().system != r.system) out.push_back(r);
        return out;
    }
};

TEST_F(SystemLayout, AShortScoreIsOnePageEndingInAFinalBarLine)
{
    Convert({QuarterBars(4)});
    Layout();
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(LastEmittedPage().systems, 1);
    EXPECT_EQ(LastEmittedPage().notes.size(), 16u);
    EXPECT_EQ(Symbols(kBarNormal).size(), 3u);
    ASSERT_EQ(Symbols(kBarFinal).size(), 1u);
    // The final line stands right of every note.
    for (const TNoteCandidate& n : LastEmittedPage().notes) EXPECT_LT(n.left, Symbols(kBarFinal)[0].xLeft);
    // The page went into the score's stave stream: its clef and time signature (written as digits
    // the score assembly pairs by the steps they span) and its notes among its items.
    EXPECT_GT(StaveStreamTable.lengths[1], 16 * 6);
    const std::vector<uint8_t> stream(StaveStreamTable.data[1], StaveStreamTable.data[1] + StaveStreamTable.lengths[1]);
    const Bytes fourFour = {0x23, 0x05};
    EXPECT_NE(std::search(stream.begin(), stream.end(), fourFour.begin(), fourFour.end()), stream.end());
    EXPECT_NE(std::search(stream.begin(), stream.end(), kTreble.begin(), kTreble.end()), stream.end());
}

// A rescore replaces the score it was made from, saved or not: the pages laid out before are gone,
// not kept in front of the new ones.
TEST_F(SystemLayout, TheLayoutReplacesASavedScore)
{
    Convert({QuarterBars(4)});
    Layout();
    ASSERT_EQ(ScorePageCount, 1);
    const std::vector<uint8_t> first(StaveStreamTable.data[1], StaveStreamTable.data[1] + StaveStreamTable.lengths[1]);
    ScoreModified = false;
    Layout();
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(StaveStreamTable.data[1], StaveStreamTable.data[1] + StaveStreamTable.lengths[1]), first);
}

TEST_F(SystemLayout, JustifiedSystemsFillTheLineAndTheLastEndsTheMusic)
{
    Convert({QuarterBars(40)});
    Layout();
    ASSERT_EQ(ScorePageCount, 1);
    const std::vector<TStaveRecord> starts = SystemStarts();
    ASSERT_GE(starts.size(), 3u);
    // Every system but the last ends at the line's end with its closing bar line.
    std::vector<TRecognisedSymbol> bars = Symbols(kBarNormal);
    const int32_t right = starts[0].right;
    int lineEnds = 0;
    for (const TRecognisedSymbol& b : bars) lineEnds += b.xRight >= right - 40;
    EXPECT_EQ(lineEnds, static_cast<int>(starts.size()) - 1);
    EXPECT_EQ(LastEmittedPage().notes.size(), 160u);
    EXPECT_EQ(Symbols(kBarFinal).size(), 1u);
}

TEST_F(SystemLayout, ThreeBarsOfRestBecomeOneMultiBarRest)
{
    Bytes s = kTreble;
    Append(s, Time(4, 5));
    Append(s, Note(0, 7));
    Append(s, Bar());
    for (int b = 0; b < 3; ++b) {
        Append(s, MultiRest(0, 1));
        Append(s, Bar());
    }
    Append(s, Note(0, 7));
    Append(s, Bar(7));
    Convert({s});
    Layout();
    const std::vector<TRecognisedSymbol> rests = Symbols(74);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0].value, 3);
    // Bars 1 | rest of 3 | 5: two bar lines inside, one final.
    EXPECT_EQ(Symbols(kBarNormal).size(), 2u);
    EXPECT_EQ(Symbols(kBarFinal).size(), 1u);
}

// From the second page of five staves or more a staff shows only where it has notes; a system in
// which every staff rests shows them all rather than none, and the score goes on to its end. The
// bars of rest stand between double lines, so that they are not joined into one.
TEST_F(SystemLayout, ASystemWhereEveryStaffRestsKeepsItsStaves)
{
    for (int staves : {4, 5, 6}) {
        SCOPED_TRACE(staves);
        TearDown();
        SetUp();
        Bytes s = kTreble;
        Append(s, Time(4, 5));
        for (int b = 0; b < 30; ++b) {
            for (int q = 0; q < 4; ++q) Append(s, Note(0, 5, 14 + q % 3));
            Append(s, Bar());
        }
        for (int b = 0; b < 40; ++b) {
            Append(s, MultiRest(0, 1));
            Append(s, Bar(b + 1 == 40 ? 7 : 6));
        }
        Convert(std::vector<Bytes>(staves, s));
        ClearReports();
        Layout();
        EXPECT_EQ(LastMessageKey(), "");
        ASSERT_GE(ScorePageCount, 2);
        const std::vector<TStaveRecord> starts = SystemStarts();
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(LastEmittedPage().staves.size(), starts.size() * staves);
        EXPECT_EQ(Symbols(kBarFinal).size(), static_cast<std::size_t>(staves));
    }
}

TEST_F(SystemLayout, TheEndOfTheMusicKeepsAnEndRepeatOrADoubleLine)
{
    const struct {
        int kind, code;
    } rows[] = {{0, kBarFinal}, {3, kBarEndRepeat}, {6, kBarDouble}};
    for (const auto& row : rows) {
        TearDown();
        SetUp();
        Convert({QuarterBars(2, {{1, row.kind}})});
        Layout();
        EXPECT_EQ(Symbols(row.code).size(), 1u) << row.kind;
    }
}

TEST_F(SystemLayout, AStartRepeatAtALineEndOpensTheNextSystem)
{
    Convert({QuarterBars(40)});
    Layout();
    const std::vector<TStaveRecord> starts = SystemStarts();
    ASSERT_GE(starts.size(), 2u);
    // The bar that ends the first system, found from its line-end bar line.
    const int32_t right = starts[0].right;
    int firstSystemBars = 0;
    for (const TRecognisedSymbol& b : Symbols(kBarNormal)) {
        ++firstSystemBars;
        if (b.xRight >= right - 40) break;
    }
    TearDown();
    SetUp();
    Convert({QuarterBars(40, {{firstSystemBars - 1, 2}})});
    Layout();
    // No start repeat at the line's end: a normal line there, the repeat opens the next system.
    const std::vector<TRecognisedSymbol> repeats = Symbols(kBarStartRepeat);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_LT(repeats[0].xLeft, starts[0].left + 300);
    EXPECT_EQ(SystemStarts().size(), starts.size());
}

TEST_F(SystemLayout, ACodaGapStartsANewSystemIndentedByFifteen)
{
    Convert({QuarterBars(6, {{2, 9}})});
    Layout();
    const std::vector<TStaveRecord> starts = SystemStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].left - starts[0].left, CodaGapIndent(6, 300));
    EXPECT_EQ(CodaGapIndent(6, 300), 133);   // 15 eighths of 6 mm at 300 dpi
    EXPECT_EQ(Symbols(kBarCodaGap).size(), 1u);
}

TEST_F(SystemLayout, AFirstBarWiderThanTheLineBreaksInsideIt)
{
    Bytes s = kTreble;
    Append(s, Time(31, 5));   // 31 quarters a bar: wider than an A4 line
    for (int q = 0; q < 31; ++q) Append(s, Note(0, 5, 12 + q % 8));
    Append(s, Bar(7));
    Convert({s});
    Layout();
    ASSERT_GE(ScorePageCount, 1);
    const std::vector<TStaveRecord> starts = SystemStarts();
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(LastEmittedPage().notes.size(), 31u);
    // No note passes the line's end.
    for (const TNoteCandidate& n : LastEmittedPage().notes) EXPECT_LE(n.right, starts[0].right);
}

TEST_F(SystemLayout, TheLowerOfTwoVoicesAStepApartMovesRight)
{
    Bytes s = kTreble;
    Append(s, Time(4, 5));
    Append(s, Note(0, 7, 15));
    Append(s, Note(1, 7, 14, true));
    Append(s, Bar(7));
    Convert({s});
    Layout();
    ASSERT_EQ(LastEmittedPage().notes.size(), 2u);
    const TNoteCandidate* upper = nullptr;
    const TNoteCandidate* lower = nullptr;
    for (const TNoteCandidate& n : LastEmittedPage().notes) (n.position == 15 ? upper : lower) = &n;
    ASSERT_TRUE(upper && lower);
    // 2.55 eighths of 6 mm at 300 dpi, within a pixel of rounding.
    EXPECT_NEAR(lower->left - upper->left, 2.55 * 0.75 * 300 / 25.4, 1.0);
}

TEST_F(SystemLayout, AnEmptyStaffOnTheSecondPageOfFiveIsLeftOut)
{
    // Five staves over enough bars for two pages; the third rests after its first twenty bars.
    std::vector<Bytes> staves;
    for (int k = 0; k < 5; ++k) {
        if (k != 2) {
            staves.push_back(QuarterBars(120));
            continue;
        }
        Bytes s = kTreble;
        Append(s, Time(4, 5));
        for (int b = 0; b < 120; ++b) {
            if (b < 20)
                for (int q = 0; q < 4; ++q) Append(s, Note(0, 5));
            else
                Append(s, MultiRest(0, 1));
            Append(s, Bar(b + 1 == 120 ? 7 : 0));
        }
        staves.push_back(s);
    }
    Convert(staves);
    Layout();
    ASSERT_GE(ScorePageCount, 2);
    // The last page's systems show four staves: the resting one is left out.
    const EmittedPageDump& page = LastEmittedPage();
    ASSERT_GT(page.systems, 0);
    EXPECT_EQ(static_cast<int>(page.staves.size()), 4 * page.systems);
    for (const TStaveRecord& r : page.staves) EXPECT_NE(r.systemIndex, 3);
}

TEST_F(SystemLayout, StavesThatCannotFitAreReported)
{
    // Fifty staves: even at the smallest size the estimate of one system is taller than the page.
    std::vector<Bytes> staves(50, QuarterBars(2));
    Convert(staves);
    Layout();
    EXPECT_EQ(LastMessageKey(), "ER_QXnofitnotes");
    EXPECT_EQ(ScorePageCount, 0);
}

// Tracks with no note or rest in them: the layout says so and keeps the score it would have
// replaced. It emptied the score first, and the score was lost with nothing put in its place.
TEST_F(SystemLayout, TracksWithNothingToLayOutLeaveTheScore)
{
    Convert({QuarterBars(2)});
    Layout();
    ASSERT_GE(ScorePageCount, 1);
    const int32_t pages = ScorePageCount;
    const Bytes stave(StaveStreamTable.data[1], StaveStreamTable.data[1] + StaveStreamTable.lengths[1]);
    ResetAllTracks(false, false);
    Convert({Bytes{}});
    Layout();
    EXPECT_EQ(LastMessageKey(), "ER_QXnonotes");
    EXPECT_EQ(ScorePageCount, pages);
    EXPECT_EQ(Bytes(StaveStreamTable.data[1], StaveStreamTable.data[1] + StaveStreamTable.lengths[1]), stave);
}

TEST_F(SystemLayout, StavesSetAtAFixedDistanceAreReported)
{
    // Notes far above and below every staff: spaced by their contents no system fits, at a fixed
    // distance they do.
    std::vector<Bytes> staves;
    for (int k = 0; k < 40; ++k) staves.push_back(QuarterBars(2, {}, k % 2 ? 1 : 29));
    Convert(staves);
    Layout();
    EXPECT_EQ(LastMessageKey(), "ER_QXnofitsystem");
    EXPECT_GE(ScorePageCount, 1);
}

// A layout the user asked for ends saved, with its backup written, on page 1 with nothing
// selected.
TEST_F(SystemLayout, ALayoutOfTheUserIsSavedBackedUpAndShownFromPageOne)
{
    Convert({QuarterBars(160)});
    OutputView.highlightIndex = 3;
    TCHAR backup[kFolderPathUnits];
    GetBackupFilePath(backup);
    std::filesystem::remove(WideToUtf8(backup));
    makeScoreFromTracks(0, nullptr, true, nullptr, codes.data(), nullptr, nullptr, false);
    ASSERT_GE(ScorePageCount, 2);
    EXPECT_FALSE(ScoreModified);
    EXPECT_EQ(CurrentScorePage, 1);
    EXPECT_EQ(OutputView.highlightIndex, -1);
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(backup)));
    ResetOutputHousekeeping();
}

// What the progress display was given.
struct ProgressSeen {
    std::vector<int32_t> percents;
    int texts = 0, ends = 0;
    bool correctionOnAtText = true;
    int32_t clock = 0;
};
ProgressSeen Seen;

// A layout that runs for more than half a second shows its progress from the first page that
// leaves at least half of the notes to place, passes on the share placed after every page, and
// ends the display; the rhythm correction of read pages is off meanwhile and back after.
TEST_F(SystemLayout, ALongLayoutShowsItsProgressWithTheCorrectionOff)
{
    Seen = ProgressSeen{};
    ProgressHooks hooks;
    hooks.text = [](const TCHAR*) {
        ++Seen.texts;
        Seen.correctionOnAtText = ReadOptions().advancedCorrection;
    };
    hooks.percent = [](int32_t percent) { Seen.percents.push_back(percent); };
    hooks.end = [] { ++Seen.ends; };
    InstallProgressHooks(hooks);
    InstallLayoutClock([] { return Seen.clock += 60; });   // a page takes 0.6 s
    struct Undo {
        ~Undo()
        {
            InstallProgressHooks(ProgressHooks{});
            InstallLayoutClock(nullptr);
            ResetReadingOptions();
        }
    } undo;
    ReadOptions().advancedCorrection = true;
    Convert({QuarterBars(160)});
    Layout();
    ASSERT_GE(ScorePageCount, 3);
    EXPECT_EQ(Seen.texts, 1);
    EXPECT_FALSE(Seen.correctionOnAtText);
    EXPECT_EQ(Seen.ends, 1);
    ASSERT_EQ(Seen.percents.size(), static_cast<std::size_t>(ScorePageCount));
    EXPECT_LE(Seen.percents.front(), 50);
    EXPECT_TRUE(std::is_sorted(Seen.percents.begin(), Seen.percents.end()));
    EXPECT_EQ(Seen.percents.back(), 100);
    EXPECT_TRUE(ReadOptions().advancedCorrection);

    // A layout that is over within half a second shows nothing.
    Seen = ProgressSeen{};
    InstallLayoutClock([] { return Seen.clock += 1; });
    ScoreModified = false;
    Layout();
    EXPECT_EQ(Seen.texts, 0);
    EXPECT_TRUE(Seen.percents.empty());
    EXPECT_EQ(Seen.ends, 0);
}

// The records of a small score, as the score assembly got them, against their dump in the
// fixtures (VT_UPDATE_GOLDEN=1 writes it afresh): two voices, a chord, a bar of rest in both,
// a pair of eighths and the final bar line.
TEST_F(SystemLayout, TheRecordsOfASmallScoreAreTheGoldenOnes)
{
    Bytes s = kTreble;
    Append(s, Time(3, 5));
    Append(s, Note(0, 6, 16));
    Append(s, Note(1, 6, 12, true));
    Append(s, Note(0, 5, 17));
    Append(s, Note(1, 5, 11, true));
    Append(s, Bar());
    Append(s, MultiRest(0, 1));
    Append(s, Bar());
    for (int i = 0; i < 6; ++i) Append(s, Note(0, 4, 12 + i));
    Append(s, Bar(7));
    Convert({s});
    Layout();
    std::ostringstream dump;
    for (const TStaveRecord& r : LastEmittedPage().staves)
        dump << "stave " << r.left << ' ' << r.right << ' ' << r.top << ' ' << r.bottom << ' ' << r.system << '\n';
    for (const TRecognisedSymbol& r : LastEmittedPage().symbols)
        dump << "symbol " << r.code << ' ' << r.value << ' ' << r.xLeft << ' ' << r.xRight << ' ' << r.staffNumber << ' '
             << r.variant << '\n';
    for (const TNoteCandidate& n : LastEmittedPage().notes)
        dump << "note " << n.position << ' ' << n.headCode << ' ' << n.left << ' ' << n.right << ' ' << n.stageWord1 << ' '
             << int(n.stemDown) << '\n';
    const std::string path = std::string(VT_FIXTURES_DIR) + "/tracks/layout-small-score.txt";
    if (std::getenv("VT_UPDATE_GOLDEN")) std::ofstream(path) << dump.str();
    std::ifstream golden(path);
    ASSERT_TRUE(golden) << path;
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(dump.str(), expected.str());
}

} // namespace
