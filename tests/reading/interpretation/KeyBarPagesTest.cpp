// The bar-line and key-signature readers on typeset pages: a page of keys of one to four flats and
// sharps with double, repeat and final bars, and the piano page. The bar lines each stave reads
// against its truth, and the keys the big-symbol stage appends through the key reader; the shares
// are printed.
#include "reading/interpretation/BarlineReader.h"
#include "reading/stages/BigSymbolStage.h"
#include "reading/interpretation/KeySignatureReader.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/stages/SymbolCodes.h"

#include "TruthPageReading.h"
#include "TruthWords.h"

#include "pages/SmallHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// Both tests take one path: LoadData brings in the classifier data, Read runs the readers over a
// page and tallies them against the truth, and the test sets bounds on the tallies. The readers
// work through global state, so SetUp and TearDown reset it around each test, also when a test
// skips half way.
class KeyBarPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTracedTruthPageReading();
        ResetClassifierData();
        ReadStopFlag = false;
        ReadingRun.ProgressSuppressed = 1;
    }
    void TearDown() override
    {
        // Undoes SetUp and also clears what Read leaves behind: ReadingActive is set there and
        // nowhere lowered, and the page pixels are locals of Read that are gone by now, so the
        // next test starts with an empty image view.
        StopTracedTruthPageReading();
        ResetClassifierData();
        ReadingRun.ProgressSuppressed = 0;
        ReadingActive = false;
        Interpretation().readImage = BitImageView{};
    }

    // Totals over the staves of one page. The wanted counts come from the truth and the read
    // counts from the readers, so a surplus shows as read above wanted even when everything wanted
    // was found.
    struct Shares {
        int32_t otherBarsWrong = 0, barsRight = 0, barsWanted = 0, barsRead = 0, keysRight = 0, keysWanted = 0, keysRead = 0;
    };

    // Reads every stave of the page; bars and keys hold the truth per stave.
    Shares Read(const std::string& name, std::vector<std::vector<std::string>> bars,
                std::vector<std::vector<std::string>> keys, bool* made)
    {
        Shares shares;
        PageTruth truth;
        PagePixels page;
        BitImageView view;
        TStaveRecord staves[kStaveRecordSlots];
        int32_t count = 0;
        *made = LoadTracedTruthPage(kTruths, kMade, name, truth, page, view, staves, count);
        // Without a page the shares stay all zero, which would satisfy comparisons such as right
        // equal to wanted. The caller therefore has to look at made before it judges them.
        if (!*made)
            return shares;
        EXPECT_EQ(count, int32_t(truth.lines.size()));
        ReadingActive = true;
        // Numbers the staves within their systems, counting from 1. With system sizes 2 and 2 the
        // four staves get system and index 0/1, 0/2, 1/1 and 1/2. The size check keeps the lookup
        // inside the list when more staves are found than the truth has.
        for (int32_t i = 0, system = 0, k = 0; i < count; ++i) {
            staves[i].system = int16_t(system);
            staves[i].systemIndex = int16_t(++k);
            if (size_t(system) < truth.systemSizes.size() && k == truth.systemSizes[size_t(system)])
                ++system, k = 0;
        }
        // The stages read the working image, each stave's lines erased from it.
        const int32_t wordsLess1 = int32_t(page.rowBytes / 4) - 1;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(page.data);
        // The strips are read from the untouched page words and written to this copy, so work on
        // one stave never feeds on the result of another. A row of 320 bytes is 80 words, and the
        // calls take that width as 79.
        std::vector<uint32_t> work(words, words + size_t(page.rowBytes / 4) * size_t(page.height));
        for (int32_t s = 0; s < count; ++s) {
            int32_t height = 0;
            CopyStaveStrip(words, work.data(), nullptr, wordsLess1, 0, nullptr, staves, count, s, &height);
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(work.data());
        const BitImage image{bytes, wordsLess1, page.width, page.height};
        std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
        std::vector<TNoteCandidate> notes(8);
        // The loop is bounded by the bars list alone, while keys is indexed with the same stave,
        // so a caller must pass at least as many key lists as bar lists.
        for (int32_t s = 0; s < count && size_t(s) < bars.size(); ++s) {
            int32_t symbolCount = 0;
            EXPECT_TRUE(FindStaffBarlines(bytes, page.rowBytes, staves, count, s, symbols.data(), &symbolCount, s,
                                          false));
            const double sp = GetStaffSpaceHeight(staves, count, s);
            std::vector<std::string> readBars, readKeys;
            // Anything starting within one staff space of the stave's left edge is left out of the
            // tally. The codes become text because the truth lists hold words.
            for (int32_t k = 0; k < symbolCount; ++k)
                if (symbols[size_t(k)].xLeft > staves[s].left + sp)
                    readBars.push_back(std::to_string(symbols[size_t(k)].code));
            // The key reader after the stage's clefs and the bar lines read here (the stage keeps
            // only those the engine confirms); the stage's own key records are left out.
            std::vector<TRecognisedSymbol> anchors(symbols.begin(), symbols.begin() + symbolCount);
            // The big-symbol stage fills the same buffer from its start, which is why the bar
            // lines were copied to anchors first.
            symbolCount = 0;
            int32_t noteCount = 0;
            EXPECT_TRUE(FindBigSymbols(image, staves, count, s, symbols.data(), &symbolCount, s, notes.data(),
                                       &noteCount, s));
            for (int32_t k = 0; k < symbolCount; ++k)
                if (symbols[size_t(k)].code != SymbolCode::KeyFlats && symbols[size_t(k)].code != SymbolCode::KeySharps)
                    anchors.push_back(symbols[size_t(k)]);
            std::copy(anchors.begin(), anchors.end(), symbols.begin());
            symbolCount = int32_t(anchors.size());
            // The merged list holds all bar lines first and the stage's symbols after them, so it
            // has to be sorted before the key reader looks for its anchors.
            SortSymbolRecords(symbols.data(), symbolCount);
            ReadKeySignature(bytes, page.rowBytes, staves, count, symbols.data(), s, s, symbols.data(), 0, &symbolCount);
            for (int32_t k = 0; k < symbolCount; ++k) {
                const TRecognisedSymbol& r = symbols[size_t(k)];
                // Kind and count go into one word, so a key of three flats read as two flats does
                // not match. Records with a value of 0 or less are not counted as keys.
                if ((r.code == SymbolCode::KeyFlats || r.code == SymbolCode::KeySharps) && r.value > 0)
                    readKeys.push_back(std::to_string(r.code) + ":" + std::to_string(r.value));
            }
            shares.barsRight += InOrder(readBars, bars[size_t(s)]);
            // Stems standing through the stave read as single lines here, where no engine result
            // masks them; every other kind read must be one of the truth's.
            auto unlike48 = [](std::vector<std::string> v) {
                v.erase(std::remove(v.begin(), v.end(), "48"), v.end());
                return v;
            };
            // Whatever is left after the matches is wrong. Reading 48, 48, 49 against a truth of
            // 48, 49 leaves 49 on both sides once the 48s are dropped, so a match there gives 1 -
            // 1 = 0 wrong bars.
            shares.otherBarsWrong += int32_t(unlike48(readBars).size()) - InOrder(unlike48(readBars), unlike48(bars[size_t(s)]));
            shares.barsWanted += int32_t(bars[size_t(s)].size());
            shares.barsRead += int32_t(readBars.size());
            shares.keysRight += InOrder(readKeys, keys[size_t(s)]);
            shares.keysWanted += int32_t(keys[size_t(s)].size());
            shares.keysRead += int32_t(readKeys.size());
            std::printf("%s stave %d bars:%s (want%s) keys:%s (want%s)\n", name.c_str(), s, Joined(readBars).c_str(),
                        Joined(bars[size_t(s)]).c_str(), Joined(readKeys).c_str(), Joined(keys[size_t(s)]).c_str());
        }
        std::printf("%s: bar lines %d of %d right, %d read; keys %d of %d right, %d read\n", name.c_str(),
                    shares.barsRight, shares.barsWanted, shares.barsRead, shares.keysRight, shares.keysWanted,
                    shares.keysRead);
        return shares;
    }

    // The folder is tested first, so no load is tried when it does not exist. Either way false
    // makes the test skip instead of fail.
    bool LoadData()
    {
        const fs::path resources = VT_RESOURCE_DIR;
        return fs::exists(resources / "Xxxdata") && LoadClassifierDataFrom(resources.u16string().c_str());
    }
};

// Bar lines may miss a tenth of the truth: with 20 wanted, 18 pass (1800 against 1800) and 17
// fail. Surplus 48s are tolerated, but a surplus of any other kind is not, and keys must agree
// both in number and in content.
TEST_F(KeyBarPages, KeysAndBarLinesOfThePageOfKeys)
{
    if (!LoadData())
        GTEST_SKIP() << "the build has not rendered Xxxdata (tools/classdata)";
    const size_t staves = 8;
    bool made = false;
    const Shares s = Read("keys-300", TruthLists(kTruths + "keys-300.txt", "bars", staves),
                          TruthLists(kTruths + "keys-300.txt", "keys", staves), &made);
    if (!made)
        GTEST_SKIP() << "keys-300 was not made (lilypond or ImageMagick missing)";
    EXPECT_GE(s.barsRight * 100, s.barsWanted * 90);
    EXPECT_EQ(s.otherBarsWrong, 0);
    // Every key is found with its kind and count.
    EXPECT_EQ(s.keysRead, s.keysWanted);
    EXPECT_EQ(s.keysRight, s.keysWanted);
}

// Each of the four staves wants two bar lines of code 48 and no key. Surplus bar lines are not
// checked because stems can read as 48, whereas a single key read anywhere fails the test.
TEST_F(KeyBarPages, BarLinesOfThePianoPage)
{
    if (!LoadData())
        GTEST_SKIP() << "the build has not rendered Xxxdata (tools/classdata)";
    bool made = false;
    const std::vector<std::vector<std::string>> bars(4, {"48", "48"});
    const Shares s = Read("piano-300", bars, std::vector<std::vector<std::string>>(4), &made);
    if (!made)
        GTEST_SKIP() << "piano-300 was not made (lilypond or ImageMagick missing)";
    EXPECT_EQ(s.barsRight, s.barsWanted);
    EXPECT_EQ(s.keysRead, 0);
}

}  // namespace
