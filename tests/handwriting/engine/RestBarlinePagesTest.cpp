// Typeset pages through the facade, their staff lines removed as the reading task removes them, with
// the rest and bar-line stages alone (the note stages before them take minutes on a page): the share
// of the truth's rests whose record has the truth's class, duration index and dots, and of its bar
// lines that give one record on their staff, a double one (two lines close together) marked.
#include "EngineFixture.h"
#include "TruthPageFixture.h"
#include "ScannedPage.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ResultRecords.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"
#include "reading/task/StaveStrips.h"

#include "../../reading/TruthPageReading.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

struct TruthRest
{
    int staff, left, top, right, bottom;
    int durationIndex = -1, dots = 0;  // -1: a multi-bar rest, no rest record of this engine
};

struct TruthBar
{
    int staff, left, right, lines = 1;
};

// A fraction "n/d" or "n".
double Fraction(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

struct ScoreTruth
{
    std::vector<TruthRest> rests;
    std::vector<TruthBar> bars;
    int32_t gap = 0;
};

ScoreTruth ReadTruth(const std::string& name)
{
    ScoreTruth t;
    std::ifstream in(kScoreTruths + name + ".truth");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind;
        if (!(f >> kind)) continue;
        if (kind == "staff" && !t.gap)
        {
            int index, system, left, right, top, bottom;
            if (f >> index >> system >> left >> right >> top >> bottom) t.gap = (bottom - top) / 4;
        }
        else if (kind == "rest")
        {
            TruthRest r{};
            std::string onset, duration;
            if (!(f >> r.staff >> r.left >> r.top >> r.right >> r.bottom >> onset >> duration)) continue;
            const double d = Fraction(duration);
            const int32_t height = r.bottom - r.top;
            if (r.right - r.left < t.gap / 2)
            {
                r.durationIndex = -1;  // the bar of a multi-bar rest
                t.rests.push_back(r);
                continue;
            }
            // A value of 1 / 2^k, perhaps dotted: 3/2 of it (a block of 3/4 is a dotted half rest).
            for (int dots = 0; dots <= 1 && r.durationIndex < 0; ++dots)
            {
                const double base = dots ? d * 2 / 3 : d, k = -std::log2(base);
                if (std::fabs(k - std::round(k)) < 1e-9 && k >= 0 && k <= 6) r.durationIndex = 7 - int(std::round(k)), r.dots = dots;
            }
            // Any other block is a whole bar's rest, drawn as a whole rest.
            if (r.durationIndex < 0 && height < t.gap && r.right - r.left > t.gap) r.durationIndex = 7;
            t.rests.push_back(r);
        }
        else if (kind == "barline")
        {
            TruthBar b{};
            int top, bottom;
            if (!(f >> b.staff >> b.left >> top >> b.right >> bottom)) continue;
            // The lines of one double, final or repeat bar lie within a space of each other.
            bool joined = false;
            for (TruthBar& o : t.bars)
                if (o.staff == b.staff && b.left <= o.right + t.gap && b.right >= o.left - t.gap)
                    o.left = std::min(o.left, b.left), o.right = std::max(o.right, b.right), ++o.lines, joined = true;
            if (!joined) t.bars.push_back(b);
        }
    }
    return t;
}

struct Page
{
    const char* name;
    bool made;        // a made test page, else one of the engine's finder pages
    bool everyStage;  // the whole parse with the reading task's options, else the rest and bar-line stages alone
};

std::string PageRunName(const ::testing::TestParamInfo<Page>& info)
{
    return PageParamName(info) + (info.param.everyStage ? "WholeParse" : "");
}

// A made page as the engine reads a scanned one (its rows padded to 32 bits); empty when it was not
// made.
scanned::PageRows MadePage(const std::string& name)
{
    PageTruth truth;
    return LoadTruthPage(kTruths, kMade, name, truth) ? scanned::LoadedPageRows() : scanned::PageRows();
}

// The page as the reading task hands it to this engine: every stave's lines taken out by the strip
// preparation of a page read as handwritten music, the staves' line shapes those the finder traced.
void RemoveStaffLines(scanned::PageRows& page, const TStaveRecord* records, int32_t count)
{
    ReadingRun.HandwrittenPage = 0;
    ReadingPageData.resolution = 300;
    ReadingPageData.imageWidth = page.width, ReadingPageData.imageHeight = page.height;
    std::memcpy(ReadingPageData.shapesValid, OutputPageData.shapesValid, sizeof ReadingPageData.shapesValid);
    std::memcpy(ReadingPageData.lineShapes, OutputPageData.lineShapes, sizeof ReadingPageData.lineShapes);
    const int32_t wordsLess1 = int32_t(OneBitRowBytes(page.width) / 4) - 1;
    auto* words = reinterpret_cast<uint32_t*>(page.bytes.data());
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t rows = 0;
        FitStaveAndCopyStrip(words, words, wordsLess1, nullptr, records, count, i, &rows);
    }
}

// The options the reading task hands the engine with a page.
constexpr uint64_t kReadingTaskOptions = 2046;

class RestBarlinePages : public TruthPageEngineTest, public ::testing::WithParamInterface<Page>
{
};

// A measure, not a unit test: a page takes the engine some seconds. Run it with
// --gtest_also_run_disabled_tests --gtest_filter='*RestBarlinePages*'.
TEST_P(RestBarlinePages, DISABLED_RestsAndBarLinesOfTheTruth)
{
    const Page& p = GetParam();
    scanned::PageRows page = p.made ? MadePage(p.name) : scanned::ReadPage(scanned::kPages + p.name + ".png");
    if (page.width == 0) GTEST_SKIP() << p.name << " was not made";
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(scanned::FindStaves(page, records, count));
    RemoveStaffLines(page, records, count);
    const ScoreTruth truth = ReadTruth(p.name);

    ASSERT_TRUE(HNPCreate());
    THNPParameterBlock block;
    const bool all = p.everyStage;
    block.options = all ? kReadingTaskOptions : kOptionBarlines;
    ASSERT_TRUE(HNPSetup(page.bytes.data(), nullptr, page.width, page.height, block));
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    ASSERT_TRUE(HNPPrepareParse(records, shapes, count));
    ParseStageHooks().onlyTheseStages = !all;
    if (!all)
        for (TParseStage stage : {kStageTailedRests, kStageBarlines, kStageBlockRests, kStageRests})
            ParseStageHooks().stages[stage] = [](TParseDispatcher& d, TParseStage s, uint32_t code) {
                return ProgramStage(s)(d, TStageRun{code, 0, 0});
            };
    ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));

    std::vector<std::vector<THNPRest>> rests{size_t(count)};
    std::vector<std::vector<THNPBarline>> bars{size_t(count)};
    for (int16_t s = 0; s < count; ++s)
    {
        THNPRest r{};
        for (int16_t n = 0; HNPGetResult(kHNPRests, s, n, &r); ++n) rests[size_t(s)].push_back(r);
        THNPBarline b{};
        for (int16_t n = 0; HNPGetResult(kHNPBarlines, s, n, &b); ++n) bars[size_t(s)].push_back(b);
    }
    int restCount = 0, restsFound = 0, restsRight = 0, restRecords = 0;
    for (const TruthRest& t : truth.rests)
    {
        if (t.durationIndex < 0 || t.staff >= count) continue;
        ++restCount;
        const THNPRest* match = nullptr;
        for (const THNPRest& r : rests[size_t(t.staff)])
            if (r.rect[1] <= t.right && r.rect[3] >= t.left) match = &r;
        if (!match)
        {
            std::printf("  rest on staff %d x %d-%d: no record\n", t.staff, t.left, t.right);
            continue;
        }
        ++restsFound;
        const int cls = t.durationIndex <= 4 ? 4 : t.durationIndex == 5 ? 3 : 5;
        const bool right = match->restClass == cls && match->durationIndex == t.durationIndex && match->dotCount == t.dots;
        restsRight += right;
        if (!right)
            std::printf("  rest on staff %d x %d-%d: class %d duration %d dots %d, read %d %d %d\n", t.staff, t.left,
                        t.right, cls, t.durationIndex, t.dots, match->restClass, match->durationIndex, match->dotCount);
    }
    int falseRests = 0;  // records over no rest of the truth (multi-bar rests included)
    for (int16_t s = 0; s < count; ++s)
        for (const THNPRest& r : rests[size_t(s)])
        {
            ++restRecords;
            bool over = false;
            for (const TruthRest& t : truth.rests) over |= t.staff == s && r.rect[1] <= t.right && r.rect[3] >= t.left;
            falseRests += !over;
            if (!over)
                std::printf("  false rest on staff %d x %d-%d y %d-%d: class %d duration %d\n", s, r.rect[1], r.rect[3],
                            r.rect[0], r.rect[2], r.restClass, r.durationIndex);
        }
    int barCount = 0, barsFound = 0, barsRight = 0, barRecords = 0;
    for (const TruthBar& t : truth.bars)
    {
        if (t.staff >= count) continue;
        ++barCount;
        int n = 0, marked = 0;
        for (const THNPBarline& b : bars[size_t(t.staff)])
            if (b.rect[1] <= t.right + truth.gap / 2 && b.rect[3] >= t.left - truth.gap / 2) ++n, marked += b.lineMark == 2;
        barsFound += n > 0;
        const bool right = n == 1 && (marked == 1) == (t.lines > 1);
        barsRight += right;
        if (!right)
            std::printf("  staff %d x %d-%d, %d line(s): %d records, %d marked\n", t.staff, t.left, t.right, t.lines, n, marked);
    }
    for (const auto& staff : bars) barRecords += int(staff.size());
    std::printf("%s: rests %d of %d right (%d found, %d records, %d over no rest); bar lines %d of %d right (%d found, %d records)\n",
                p.name, restsRight, restCount, restsFound, restRecords, falseRests, barsRight, barCount, barsFound, barRecords);
    RecordProperty("rests", std::to_string(restsRight) + "/" + std::to_string(restCount));
    RecordProperty("bar lines", std::to_string(barsRight) + "/" + std::to_string(barCount));
}

INSTANTIATE_TEST_SUITE_P(Pages, RestBarlinePages,
                         ::testing::Values(Page{"symbols-300", true, false}, Page{"keys-300", true, false},
                                           Page{"pianokeys-300", true, false}, Page{"marks-300", false, false},
                                           Page{"symbols-300", true, true}, Page{"keys-300", true, true},
                                           Page{"pianokeys-300", true, true}, Page{"marks-300", false, true}),
                         PageRunName);

}  // namespace
