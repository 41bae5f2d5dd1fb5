// The big-symbol stage on a typeset page of clefs, key and time signatures and rests, with the
// classifier data the build renders: per stave the codes read against the codes the truth file
// expects, and the shares per class of symbol.
#include "reading/stages/BigSymbolStage.h"
#include "reading/stages/ClassifierData.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveFinding.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/stages/SymbolCodes.h"

#include "reading/interpretation/EngineResultView.h"

#include "EngineForTests.h"
#include "Quenz/Findstav.h"
#include "PageTruth.h"
#include "TestPages.h"
#include "TruthPageReading.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// The "expect" lines of a truth file: per stave the codes in any order.
std::vector<std::vector<int32_t>> ExpectedCodes(const std::string& path)
{
    std::vector<std::vector<int32_t>> staves;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        int32_t stave;
        if (!(words >> key) || key != "expect" || !(words >> stave) || stave < 0 || stave > 63)
            continue;
        if (staves.size() <= size_t(stave))
            staves.resize(size_t(stave) + 1);
        for (int32_t code; words >> code;)
            staves[size_t(stave)].push_back(code);
    }
    return staves;
}

// The boxes of the clefs, keys, time signatures and rests of a score truth file by staff (see
// make-score-truth.py), with their class as ClassOf names it.
struct TruthSymbol {
    std::string kind;
    int32_t left, right;
};
std::vector<std::vector<TruthSymbol>> TruthSymbols(const std::string& path)
{
    static const std::map<std::string, std::string> kinds = {
        {"clef", "clefs"}, {"key", "key accidentals"}, {"time", "time signatures"}, {"rest", "rests"}};
    std::vector<std::vector<TruthSymbol>> staves;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        int32_t staff, left, top, right, bottom;
        if (!(words >> kind >> staff >> left >> top >> right >> bottom) || !kinds.count(kind) || staff < 0 ||
            staff > 63)
            continue;
        if (staves.size() <= size_t(staff))
            staves.resize(size_t(staff) + 1);
        staves[size_t(staff)].push_back(TruthSymbol{kinds.at(kind), left, right});
    }
    return staves;
}

const char* ClassOf(int32_t code)
{
    if (code >= 1 && code <= 15)
        return "clefs";
    if (code == 16 || code == 17 || code == 18)
        return "key accidentals";
    if (code >= 32 && code <= 43)
        return "time signatures";
    if (code >= 64 && code <= 74)
        return "rests";
    return "other";
}

class BigSymbolPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTruthPageReading();
        ReadStopFlag = false;
        ReadingRun.ProgressSuppressed = 1;
        ResetClassifierData();
    }
    void TearDown() override
    {
        ResetClassifierData();
        Interpretation().readImage = BitImageView{};
        ReadingActive = false;
        ReadingRun.ProgressSuppressed = 0;
        StopEngineForTests();
        ReleaseTruthPage();
    }
};

// The page read stave by stave, the engine's recognition first when withEngine; the shares of
// the classes as records of the right code on their stave, the extra records and the records read.
struct PageShares {
    std::map<std::string, std::pair<int32_t, int32_t>> shares;   // class: right, expected
    int32_t found = 0, extra = 0;
    int32_t placed = 0, drawn = 0;   // the truth's symbols with a record of their class there
};

void ReadSymbolsPage(bool withEngine, PageShares& out)
{
    PageTruth truth;
    if (!LoadTruthPage(kTruths, kMade, "symbols-300", truth))
        GTEST_SKIP() << truth.image << " was not made (lilypond or ImageMagick missing)";
    const fs::path resources = VT_RESOURCE_DIR;
    if (!fs::exists(resources / "Xxxdata"))
        GTEST_SKIP() << "the build has not rendered Xxxdata (tools/classdata)";
    ASSERT_TRUE(LoadClassifierDataFrom(resources.u16string().c_str()));
    const std::vector<std::vector<int32_t>> expected = ExpectedCodes(kTruths + "symbols-300.txt");
    ASSERT_FALSE(expected.empty());
    const std::vector<std::vector<TruthSymbol>> drawn = TruthSymbols(kScoreTruths + "symbols-300.truth");
    ASSERT_FALSE(drawn.empty());

    const PagePixels page = PixelsOf(CurrentPageImage.load());
    OutputPageData.imageWidth = page.width;
    OutputPageData.imageHeight = page.height;
    TStaveRecord staves[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(FindPageStaves(reinterpret_cast<const uint32_t*>(page.data), int32_t(page.rowBytes / 4) - 1,
                               page.height - 1, staves, &count, &OutputPageData));
    ASSERT_EQ(count, int32_t(expected.size()));
    ReadingPageData = OutputPageData;
    ReadingPageData.resolution = truth.resolution;
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    // The lines traced on the page from each stave's record, as for a stored stave table, and
    // read from those shapes as during a reading run.
    ReadingActive = true;
    Interpretation().readImage = BitImageView{page.data, page.rowBytes, page.width, page.height};
    for (int32_t i = 0; i < count; ++i) {
        staves[i].systemIndex = 1;
        BuildStaffLineShapes(staves[i], i, &ReadingPageData, true);
    }

    // The engine reads the page first, as in a reading run: the stage passes over what it explains
    // and takes its clefs, time signatures and rests as records (common time is the engine's).
    InstallEngineResults(nullptr);
    if (withEngine) {
        ASSERT_EQ(RecogniseTruthPage(page), 0);
        ASSERT_EQ(quenz::GetStaveCount(), count) << "the engine's staves are the stave records";
    }

    const BitImage image{page.data, int32_t(page.rowBytes / 4) - 1, page.width, page.height};
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes(8);
    auto& shares = out.shares;
    int32_t& found = out.found;
    int32_t& extra = out.extra;
    for (int32_t s = 0; s < count; ++s) {
        int32_t symbolCount = 0, noteCount = 0;
        ASSERT_TRUE(FindBigSymbols(image, staves, count, s, symbols.data(), &symbolCount, 0, notes.data(),
                                   &noteCount, s));
        if (s == 2 || s == 5) {
            bool multiBar = false;
            for (int32_t k = 0; k < symbolCount; ++k)
                multiBar = multiBar || symbols[size_t(k)].code == SymbolCode::MultiBarRest;
            EXPECT_TRUE(multiBar) << "stave " << s;
        }
        std::map<int32_t, int32_t> read, want;
        std::string codes;
        for (int32_t k = 0; k < symbolCount; ++k)
            if (symbols[size_t(k)].doubt <= kLastCountingDoubt && !SymbolCode::IsBarLine(symbols[size_t(k)].code)) {
                const TRecognisedSymbol& r = symbols[size_t(k)];
                // The key reader's record stands for its value's accidentals.
                const bool key = SymbolCode::IsKeySignature(r.code);
                read[r.code] += key && r.value > 0 ? r.value : 1;
                codes += " " + std::to_string(r.code) + (key && r.value > 0 ? "x" + std::to_string(r.value) : "") +
                         "@" + std::to_string(r.xLeft) + "/" + std::to_string(r.topStep);
            }
        for (int32_t c : expected[size_t(s)])
            ++want[c];
        for (const auto& [code, n] : want) {
            const int32_t right = std::min(n, read[code]);
            shares[ClassOf(code)].first += right;
            shares[ClassOf(code)].second += n;
        }
        for (const auto& [code, n] : read) {
            found += n;
            extra += std::max(0, n - want[code]);
        }
        std::printf("stave %d read:%s\n", s, codes.c_str());
        // Each drawn symbol has a record of its class over it (within half a space).
        const int32_t slack = int32_t(GetStaffSpaceHeight(staves, count, s) / 2);
        for (const TruthSymbol& t : size_t(s) < drawn.size() ? drawn[size_t(s)] : std::vector<TruthSymbol>{}) {
            bool there = false;
            for (int32_t k = 0; k < symbolCount && !there; ++k) {
                const TRecognisedSymbol& r = symbols[size_t(k)];
                there = r.doubt <= kLastCountingDoubt && t.kind == ClassOf(r.code) && r.xLeft <= t.right + slack &&
                        r.xRight >= t.left - slack;
            }
            ++out.drawn;
            out.placed += there;
            if (!there)
                std::printf("  no %s over %d-%d\n", t.kind.c_str(), t.left, t.right);
        }
    }
    std::printf("%s the engine:\n", withEngine ? "with" : "without");
    for (const auto& [name, share] : shares)
        std::printf("%-16s %3d of %3d right (%d %%)\n", name.c_str(), share.first, share.second,
                    share.second ? share.first * 100 / share.second : 0);
    std::printf("extra records: %d of %d read; %d of %d drawn symbols with a record of their class there\n", extra,
                found, out.placed, out.drawn);
}

TEST_F(BigSymbolPages, ClefsKeysTimeSignaturesAndRestsOfATypesetPage)
{
    // The stage's own readings, with no engine result to pass over: every clef, key accidental
    // (the key-signature reader's) and rest, and every time-signature sign but common time (no
    // class the stage tries) and the "1" of 12/8 (every window over it reaches into the "2"; the
    // engine reads it), with no extra record.
    PageShares page;
    ReadSymbolsPage(false, page);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto& shares = page.shares;
    EXPECT_EQ(shares["clefs"].first, shares["clefs"].second);
    EXPECT_EQ(shares["key accidentals"].first, shares["key accidentals"].second);
    EXPECT_EQ(shares["rests"].first, shares["rests"].second);
    EXPECT_GE(shares["time signatures"].first + 2, shares["time signatures"].second);
    EXPECT_EQ(page.extra, 0);
    EXPECT_EQ(page.placed, page.drawn);
}

TEST_F(BigSymbolPages, CommonAndCutTimeComeFromTheEnginesReading)
{
    // After the engine's recognition, as in a reading run: its time signatures (common and cut
    // time among them), clefs and rests become the stage's records, and the key reader reads the
    // keys after the engine's clefs. Every symbol of the page, and no extra record.
    PageShares page;
    ReadSymbolsPage(true, page);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const auto& [name, share] : page.shares)
        EXPECT_EQ(share.first, share.second) << name;
    EXPECT_EQ(page.extra, 0);
    EXPECT_EQ(page.placed, page.drawn);
}

}  // namespace
