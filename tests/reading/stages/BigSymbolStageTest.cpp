// The big-symbol stage: its entry tests, a drawn symbol read near the start and in the middle of
// a stave, and its closing passes on small tables of records.
#include "DrawnStaves.h"

#include "reading/stages/BigSymbolStage.h"
#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"
#include "reading/stages/SymbolStandIns.h"

#include "pages/SmallHelpers.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vector>

namespace {

constexpr int16_t kLeft = 50, kRight = 1150, kTop = 100, kGap = 20;

struct StagePage {
    DrawnStaves page{1200, 400};
    TStaveRecord stave = DrawnStave(kLeft, kRight, kTop, kGap, 2);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(8);
    int32_t count = 0, noteCount = 0;

    StagePage()
    {
        // Lines are laid evenly: no traced shapes of another test stay behind.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(kLeft, kRight, [j](int32_t) { return kTop + kGap * j; }, 2);
    }
    BitImage image() { return BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}; }
    bool Read() { return FindBigSymbols(image(), &stave, 1, 0, symbols.data(), &count, 0, notes.data(), &noteCount, 0); }
};

// One template group for code: every entry the all-ink grid, tried in every band.
void InstallSolidTemplate(uint8_t code)
{
    TemplateSet& set = ClassifierData.sets[Templates8x16];
    set.columns = 8;
    set.rows = 16;
    set.count = 16;
    set.entries.assign(size_t(set.count) * size_t(set.entryBytes()), 0);
    for (int32_t e = 8; e < 16; ++e) {
        uint8_t* t = set.entries.data() + size_t(e) * size_t(set.entryBytes());
        t[0] = code;
        t[1] = 15;
        t[3] = 8;   // one template alone
        std::fill(t + 8, t + 72, uint8_t(0xFF));
    }
    set.entries[0] = 200;   // the first group is never tried
}

class BigSymbolStage : public ::testing::Test {
protected:
    void SetUp() override { ResetClassifierData(); }
    void TearDown() override { ResetClassifierData(); }
};

TEST_F(BigSymbolStage, StavesItDoesNotReadGiveNothingAndTrue)
{
    InstallSolidTemplate(SymbolCode::ClefTreble);
    struct Case { int16_t lines; uint16_t kind; } cases[] = {{7, 0}, {5, 3}, {5, 4}};
    for (const Case& c : cases) {
        StagePage p;
        p.page.box(80, 98, 124, 142);
        p.stave.lineCount = c.lines;
        p.stave.kind = c.kind;
        EXPECT_TRUE(p.Read());
        EXPECT_EQ(p.count, 0) << c.lines << " lines, kind " << c.kind;
    }
}

TEST_F(BigSymbolStage, ClefsNearTheStartAndInTheMiddleLeaveUnderTheirOwnCodes)
{
    struct Case { uint8_t templ; int32_t x; int32_t expected; } cases[] = {
        {2, 80, 2},    // within 12 gaps of the stave's start
        {81, 600, 2},  // the mid-stave form leaves as its clef
        {81, 80, 0},   // the mid-stave form is not tried near the start
        {2, 600, 0},   // nor the start form in the middle
        {8, 80, 8},
        {87, 700, 8},
    };
    for (const Case& c : cases) {
        InstallSolidTemplate(c.templ);
        StagePage p;
        p.page.box(c.x, 98, c.x + 44, 142);
        ASSERT_TRUE(p.Read());
        int32_t found = 0;
        for (int32_t i = 0; i < p.count; ++i) {
            EXPECT_FALSE(p.symbols[i].code >= 80 && p.symbols[i].code <= 87);
            if (p.symbols[i].code == c.expected) {
                ++found;
                EXPECT_LE(p.symbols[i].xLeft, c.x + 44);
                EXPECT_GE(p.symbols[i].xRight, c.x);
                EXPECT_LE(p.symbols[i].doubt, 5);
            }
        }
        EXPECT_EQ(found, c.expected ? 1 : 0) << int(c.templ) << " at " << c.x;
        if (!c.expected) {
            EXPECT_EQ(p.count, 0);
        }
    }
}

TEST_F(BigSymbolStage, WithoutTemplatesNothingIsTriedButTheStageSucceeds)
{
    StagePage p;
    p.page.box(80, 98, 124, 142);
    EXPECT_TRUE(p.Read());
    EXPECT_EQ(p.count, 0);
}

TEST_F(BigSymbolStage, StavesAtThePageEdgesOrEmptyAreReadWithoutLeavingThePage)
{
    InstallSolidTemplate(SymbolCode::RestFirst);
    struct Case { int16_t left, right, top; bool ink; } cases[] = {
        {0, 1199, 2, true},      // against the top left corner
        {0, 1300, 310, true},    // past the right edge and the bottom
        {50, 1150, 100, false},  // no ink at all
    };
    for (const Case& c : cases) {
        StagePage p;
        p.page = DrawnStaves(1200, 400);
        p.stave = DrawnStave(c.left, c.right, c.top, kGap, 2);
        if (c.ink) {
            p.page.box(0, 0, 1199, 399);
        }
        EXPECT_TRUE(p.Read());
        for (int32_t i = 0; i < p.count; ++i) {
            EXPECT_GE(p.symbols[size_t(i)].xLeft, 0);
            EXPECT_LT(p.symbols[size_t(i)].xLeft, 1200);
        }
    }
}

TEST_F(BigSymbolStage, AStoppedReadingEndsTheStageWithFalse)
{
    InstallSolidTemplate(SymbolCode::ClefTreble);
    StagePage p;
    p.page.box(80, 98, 124, 142);
    ReadStopFlag = true;
    EXPECT_FALSE(p.Read());
    ReadStopFlag = false;
}

TEST(BigSymbolHelpers, TheTemplateRecordIsMadeFromItsHeaderUntil1024Records)
{
    std::vector<TRecognisedSymbol> s(kSymbolRecordSlots);
    const uint8_t header[8] = {17, 0x1F, 0, 2, 0, 0x3A, 4, 5};
    int32_t count = 1023;
    ASSERT_TRUE(AddSymbolFromTemplate(s.data(), &count, header, 100, 40, 6, 10.4f, 3, 95, 93, 91, 120));
    EXPECT_EQ(count, 1024);
    const TRecognisedSymbol& r = s[1023];
    EXPECT_EQ(r.code, 17);
    EXPECT_EQ(r.doubt, -5);
    EXPECT_EQ(r.xLeft, 100);
    EXPECT_EQ(r.xRight, 140);
    EXPECT_EQ(r.topStep, 6);
    EXPECT_EQ(r.bottomStep, 10);
    EXPECT_EQ(r.variant, 1);
    EXPECT_EQ(r.templateFlag, 1);
    EXPECT_EQ(r.prior, 0x0A);
    EXPECT_EQ(r.variantWeight, 3);
    EXPECT_EQ(r.leftRules, 4);
    EXPECT_EQ(r.rightRules, 5);
    EXPECT_EQ(r.staffNumber, 3);
    EXPECT_EQ(r.refY, 120);
    EXPECT_EQ(r.gap, 20);
    // The 1,025th record is not made.
    EXPECT_FALSE(AddSymbolFromTemplate(s.data(), &count, header, 200, 40, 6, 10, 3, 95, 93, 91, 120));
    EXPECT_EQ(count, 1024);
}

TEST(BigSymbolHelpers, KeepBestKeepsOneRecordPerSlotAndTheIndicesRight)
{
    std::vector<TRecognisedSymbol> s(8);
    int32_t count = 0;
    SymbolKeeper keeper;
    const float h = 10;
    auto make = [&](int32_t code, int32_t variant, int32_t x, int32_t sim) {
        if (!KeepBestAtPosition(keeper, code, variant, x, sim, h, s.data(), &count))
            return false;
        TRecognisedSymbol& r = s[size_t(count++)];
        r = {};
        r.code = uint16_t(code);
        r.variant = int16_t(variant);
        r.xLeft = int16_t(x);
        r.similarity = int16_t(sim);
        return true;
    };
    EXPECT_TRUE(make(64, 0, 100, 92));
    EXPECT_TRUE(make(66, 1, 101, 95));   // another slot, after it in the array
    EXPECT_FALSE(make(64, 0, 110, 91));  // within 1.5h and weaker: nothing
    EXPECT_TRUE(make(64, 0, 112, 97));   // within 1.5h and stronger: replaces the first
    ASSERT_EQ(count, 2);
    EXPECT_EQ(s[0].code, 66);
    EXPECT_EQ(s[1].code, 64);
    EXPECT_EQ(s[1].similarity, 97);
    // The other slot's stored index followed its record down.
    EXPECT_TRUE(make(66, 1, 105, 99));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(s[0].code, 64);
    EXPECT_EQ(s[1].code, 66);
    EXPECT_EQ(s[1].similarity, 99);
    EXPECT_TRUE(make(64, 0, 128, 91));   // more than 1.5h on: a record of its own
    EXPECT_EQ(count, 3);
}

TEST(BigSymbolHelpers, TimeSignatureDigitsLoneDoubtfulStackedNearCertain)
{
    auto digit = [](int16_t x, int16_t top, int16_t doubt) {
        TRecognisedSymbol r{};
        r.code = 36;
        r.xLeft = x;
        r.xRight = int16_t(x + 20);
        r.topStep = top;
        r.bottomStep = int16_t(top + 4);
        r.doubt = doubt;
        r.gap = 20;
        return r;
    };
    std::vector<TRecognisedSymbol> s = {digit(100, 4, 0), digit(102, 8, 2), digit(400, 4, 0), digit(700, 4, -70)};
    PairTimeSignatureDigits(s.data(), int32_t(s.size()), 0);
    EXPECT_EQ(s[0].doubt, 0 + 10 - 79);
    EXPECT_EQ(s[1].doubt, 2 + 10 - 79);
    EXPECT_EQ(s[2].doubt, 10);        // alone
    EXPECT_EQ(s[3].doubt, -60);       // alone: only the lone rise
}

TEST(BigSymbolHelpers, FlaggedRestsGainTheirLookAlikes)
{
    struct Case { uint16_t code; int16_t variant, top; std::vector<std::pair<int, int>> added; } cases[] = {
        {68, 0, 8, {{67, 0}, {66, 0}}},
        {68, 0, 6, {}},
        {67, 1, 6, {{68, 0}, {66, 1}}},
        {67, 0, 6, {}},
        {66, 1, 4, {{68, 0}, {67, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<TRecognisedSymbol> s(kSymbolRecordSlots);
        s[0].code = c.code;
        s[0].variant = c.variant;
        s[0].topStep = c.top;
        s[0].markCount = 3;
        int32_t count = 1;
        AddFlaggedRestAlternatives(s.data(), &count, 0);
        ASSERT_EQ(count, 1 + int32_t(c.added.size())) << c.code;
        for (size_t k = 0; k < c.added.size(); ++k) {
            EXPECT_EQ(s[1 + k].code, c.added[k].first);
            EXPECT_EQ(s[1 + k].variant, c.added[k].second);
            EXPECT_EQ(s[1 + k].markCount, 0);
        }
    }
    // No room: while the count is at most 1,021 only.
    std::vector<TRecognisedSymbol> s(kSymbolRecordSlots);
    int32_t count = 1022;
    s[1021].code = 68;
    s[1021].topStep = 8;
    AddFlaggedRestAlternatives(s.data(), &count, 1021);
    EXPECT_EQ(count, 1022);
}

TEST(BigSymbolHelpers, MidStaveClefCodesBecomeClefs)
{
    std::vector<TRecognisedSymbol> s(10);
    for (int32_t i = 0; i < 10; ++i)
        s[size_t(i)].code = uint16_t(79 + i);   // 79 .. 88
    RestoreMidStaveClefCodes(s.data(), 10, 0);
    EXPECT_EQ(s[0].code, 79);
    for (int32_t i = 1; i <= 8; ++i)
        EXPECT_EQ(s[size_t(i)].code, i);
    EXPECT_EQ(s[9].code, 88);
}

TEST(BigSymbolHelpers, MergedPartsWithoutWeightTakeThePlainMean)
{
    ResetClassifierData();
    ClassifierData.VariantCount[64] = 1;
    std::vector<TRecognisedSymbol> s(4);
    for (int32_t v = 0; v < 2; ++v) {
        s[size_t(v)].code = 64;
        s[size_t(v)].variant = int16_t(v);
        s[size_t(v)].xLeft = int16_t(100 + 2 * v);
        s[size_t(v)].xRight = int16_t(120 + 2 * v);
        s[size_t(v)].similarity = int16_t(95 - 2 * v);
        s[size_t(v)].variantWeight = 0;
    }
    int32_t count = 2;
    MergeSymbolParts(s.data(), &count, 0, 10, 50, 20);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(s[0].similarity, 94);
    EXPECT_EQ(s[0].xRight, 122);
    ResetClassifierData();
}

TEST(BigSymbolHelpers, OverlapsLoseTheWeakerReading)
{
    ResetClassifierData();
    TStaveRecord stave = DrawnStave(kLeft, kRight, kTop, kGap, 2);
    auto rec = [](uint16_t code, int16_t x, int16_t doubt, int16_t prior) {
        TRecognisedSymbol r{};
        r.code = code;
        r.xLeft = x;
        r.xRight = int16_t(x + 20);
        r.topStep = 4;
        r.bottomStep = 8;
        r.doubt = doubt;
        r.prior = prior;
        r.gap = 20;
        return r;
    };
    struct Case { TRecognisedSymbol a, b; uint16_t kept; int32_t left; } cases[] = {
        {rec(69, 100, 2, 0), rec(66, 110, -3, 0), 66, 1},
        {rec(69, 100, -3, 0), rec(66, 110, 2, 0), 69, 1},
        {rec(69, 100, 2, 8), rec(66, 110, 4, 0), 69, 1},   // the class bonus counts
        // A rest in the ink of a sure digit goes, however sure the rest; a clef over a sure
        // digit is left alone.
        {rec(66, 100, -9, 8), rec(33, 110, -70, 0), 33, 1},
        {rec(33, 100, -70, 0), rec(67, 110, -9, 8), 33, 1},
        {rec(5, 100, -5, 0), rec(33, 110, -70, 0), 5, 2},
    };
    for (const Case& c : cases) {
        std::vector<TRecognisedSymbol> s = {c.a, c.b};
        int32_t count = 2;
        ResolveSymbolOverlaps(s.data(), &count, 0, &stave, 1, 0, 3);
        ASSERT_EQ(count, c.left);
        EXPECT_EQ(s[0].code, c.kept);
    }
}

TEST(BigSymbolHelpers, ThickBarsAndFourBarBlocksOnTheMiddleLine)
{
    StagePage p;
    p.page.box(300, 132, 420, 148);   // a thick bar across the middle line
    p.page.box(700, 121, 714, 159);   // a block two spaces tall, under a space wide
    // A stroke as narrow and as tall through the middle line, but running on beyond the three
    // half spaces looked at above it (a digit's stem, a bar line), is no block.
    p.page.box(900, 95, 910, 145);
    p.page.box(1000, 98, 1012, 182);
    SetStaffScaleMetrics(&p.stave, 0);
    FindMultiBarRests(p.image(), &p.stave, 1, 0, p.symbols.data(), &p.count, 0);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.symbols[0].code, SymbolCode::MultiBarRest);
    EXPECT_EQ(p.symbols[0].value, 1000);
    EXPECT_EQ(p.symbols[0].topStep, 6);
    EXPECT_EQ(p.symbols[0].bottomStep, 10);
    EXPECT_NEAR(p.symbols[0].xLeft, 300, 3);
    EXPECT_NEAR(p.symbols[0].xRight, 420, 3);
    EXPECT_EQ(p.symbols[1].code, SymbolCode::RestFourBars);
    EXPECT_EQ(p.symbols[1].value, 4);
}

TEST(BigSymbolHelpers, ReadingsThatOtherRecordsExplainAreDropped)
{
    auto rec = [](uint16_t code, int16_t x0, int16_t x1, int16_t staff, int32_t value = 0) {
        TRecognisedSymbol r{};
        r.code = code;
        r.xLeft = x0;
        r.xRight = x1;
        r.staffNumber = staff;
        r.value = value;
        r.gap = 20;
        return r;
    };
    // Digits inside a clef's x range of their staff go; beside it, or under another staff's
    // clef, they stay.
    std::vector<TRecognisedSymbol> s = {rec(5, 100, 140, 0), rec(41, 110, 125, 0), rec(33, 150, 165, 0),
                                        rec(36, 110, 125, 1)};
    int32_t count = 4;
    DropDigitsInsideClefs(s.data(), &count, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(s[1].code, 33);
    EXPECT_EQ(s[2].code, 36);

    // Single key signs under the key reader's record (from index 4) or just left of it go; one
    // further on, another staff's, and the key records themselves stay.
    s = {rec(18, 190, 215, 0), rec(16, 223, 243, 0), rec(18, 400, 420, 0), rec(17, 223, 243, 1),
         rec(16, 217, 270, 0, 3)};
    count = 5;
    DropKeySignsUnderKeys(s.data(), &count, 0, 4);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(s[0].xLeft, 400);
    EXPECT_EQ(s[1].staffNumber, 1);
    EXPECT_EQ(s[2].value, 3);

    // A key sign read over a multi-bar rest of its staff is the rest's bar count: it goes; one
    // beside the rest, or over another staff's, stays, and so does the rest.
    s = {rec(74, 300, 700, 0, 4), rec(18, 490, 507, 0), rec(18, 720, 737, 0), rec(18, 490, 507, 1)};
    count = 4;
    DropKeySignsOverMultiBarRests(s.data(), &count, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(s[0].code, 74);
    EXPECT_EQ(s[1].xLeft, 720);
    EXPECT_EQ(s[2].staffNumber, 1);
}

TEST(BigSymbolHelpers, TheLowerFlagsOfALongerRestAreNoRestOfTheirOwn)
{
    auto rest = [](uint16_t code, int16_t top, int16_t bottom, int16_t x) {
        TRecognisedSymbol r{};
        r.code = code;
        r.topStep = top;
        r.bottomStep = bottom;
        r.xLeft = x;
        r.xRight = int16_t(x + 22);
        return r;
    };
    // Ink in the space above a 16th rest's top (steps 4-6) and a 32nd (66) read from there: the
    // 16th is the 32nd's lower part. Without that ink, or without the longer reading (an eighth,
    // 68, has fewer flags), it stays. A 32nd read from the top of a 64th (65) that was read whole,
    // down to step 14, is the 64th's top and goes without ink above it; beside a 64th read only
    // as deep as itself it stays.
    struct Case {
        bool inkAbove;
        uint16_t code;
        int16_t top;
        uint16_t longer;
        int16_t longerTop, longerBottom;
        int32_t left;
    } cases[] = {
        {true, 67, 6, 66, 4, 8, 1},  {false, 67, 6, 66, 4, 8, 2}, {true, 67, 6, 68, 8, 12, 2},
        {false, 66, 4, 65, 4, 14, 1}, {false, 66, 4, 65, 4, 8, 2},
    };
    for (const Case& c : cases) {
        StagePage p;
        if (c.inkAbove)
            p.page.box(305, 104, 310, 116);
        SetStaffScaleMetrics(&p.stave, 0);
        std::vector<TRecognisedSymbol> s = {rest(c.code, c.top, int16_t(c.top + 4), 300),
                                            rest(c.longer, c.longerTop, c.longerBottom, 298)};
        int32_t count = 2;
        DropFlaggedRestParts(p.image(), &p.stave, 1, 0, s.data(), &count, 0, 2);
        ASSERT_EQ(count, c.left) << c.code << " beside " << c.longer;
        EXPECT_EQ(s[0].code, c.left == 1 ? c.longer : c.code);
    }
}

TEST(BigSymbolHelpers, AFourBarRestTemplateOnABarLineGoes)
{
    StagePage p;
    p.page.box(700, 121, 714, 159);    // a four-bar rest between the second and fourth lines
    p.page.box(1000, 98, 1012, 182);   // a thick bar line across the stave
    SetStaffScaleMetrics(&p.stave, 0);
    auto rest = [](int16_t x, int32_t value) {
        TRecognisedSymbol r{};
        r.code = SymbolCode::RestFourBars;
        r.value = value;
        r.xLeft = x;
        r.xRight = int16_t(x + 14);
        return r;
    };
    // Template readings (value 0) on the block and on the bar line; the detector's own record
    // (value 4) is not tested again.
    std::vector<TRecognisedSymbol> s = {rest(700, 0), rest(999, 0), rest(999, 4)};
    int32_t count = 3;
    DropFourBarRestsOnStrokes(p.image(), &p.stave, 1, 0, s.data(), &count, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(s[0].xLeft, 700);
    EXPECT_EQ(s[1].value, 4);
}

TEST(BigSymbolHelpers, StrayFlaggedRestsAwayFromNotesAreDropped)
{
    std::vector<TRecognisedSymbol> s(4);
    auto rest = [](uint16_t code, int16_t top, int16_t doubt, int16_t x) {
        TRecognisedSymbol r{};
        r.code = code;
        r.topStep = top;
        r.doubt = doubt;
        r.xLeft = x;
        r.xRight = int16_t(x + 10);
        return r;
    };
    s = {rest(68, 8, 0, 100), rest(69, 6, 0, 200), rest(69, 8, -1, 300), rest(68, 8, 0, 400)};
    TNoteCandidate note{};
    note.left = 405;
    note.right = 420;
    int32_t count = 4;
    DropStrayFlaggedRests(s.data(), &count, &note, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(s[0].xLeft, 200);
    EXPECT_EQ(s[1].xLeft, 300);
    EXPECT_EQ(s[2].xLeft, 400);
}

}  // namespace

namespace {

// The band objects of staves whose lines lie closer than the reach of the sample rows' moves, so
// that a row lies within reach of two lines (the first listed moves it), with seeded marks on and
// between the lines; the objects are those the scan found when it walked the line list at every
// sample row (their count, and a digest of their list: band, start-end / top,bottom).
TEST(BandSegmentation, ObjectsOfStavesWhoseLinesShareTheirRowsReach)
{
    std::string found;
    int32_t objects = 0;
    for (const int16_t gap : {int16_t(8), int16_t(13), int16_t(21)}) {
        DrawnStaves page{900, 300};
        TStaveRecord stave = DrawnStave(40, 860, 100, gap, 2);
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(40, 860, [j, gap](int32_t) { return 100 + gap * j; }, 2);
        uint32_t seed = 99u + uint32_t(gap);
        for (int32_t k = 0; k < 160; ++k) {
            seed = seed * 1103515245u + 12345u;
            const int32_t x = 40 + int32_t((seed >> 8) % 800), y = 60 + int32_t((seed >> 20) % 150);
            page.box(x, y, x + 1 + int32_t(seed % 9), y + 1 + int32_t((seed >> 4) % 11));
        }
        SetStaffScaleMetrics(&stave, 0);
        static StaveBands bands;
        SegmentStaveBands(BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}, &stave, 1, 0, bands);
        for (int32_t b = 0; b <= (bands.last - bands.first) / 2; ++b)
            for (int32_t k = 0; k < bands.count[b]; ++k) {
                const BandObject& o = bands.objects[b][k];
                ++objects;
                found += std::to_string(b) + ":" + std::to_string(o.start) + "-" + std::to_string(o.end) + "/" +
                         std::to_string(o.top) + "," + std::to_string(o.bottom) + " ";
            }
        found += "| ";
    }
    uint64_t digest = 0xcbf29ce484222325ull;
    for (const char c : found)
        digest = (digest ^ uint8_t(c)) * 0x100000001b3ull;
    EXPECT_EQ(objects, 170);
    EXPECT_EQ(digest, 0xda7fbc753c864c29ull) << found;
}

// The same on sloped and bowed staves, whose lines move a row every few columns, so that the
// sample rows of neighbouring columns differ; pinned to the objects of the scan that walked the
// lines at every column's every sample row.
TEST(BandSegmentation, ObjectsOfSlopedAndBowedStaves)
{
    std::string found;
    int32_t objects = 0;
    const struct { int16_t gap, mid, right; } cases[] = {{13, 7, 14}, {21, -9, -18}, {13, 9, 0}, {16, -6, 3}};
    for (const auto& k : cases) {
        DrawnStaves page{900, 320};
        TStaveRecord stave = DrawnStave(40, 860, 110, k.gap, 2);
        stave.midY = int16_t(stave.top + k.mid);
        stave.rightY = int16_t(stave.top + k.right);
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(40, 860, [&stave, j](int32_t x) { return stave.top + GetStaffLineYRounded(&stave, 0, j, x); }, 2);
        uint32_t seed = 7u + uint32_t(k.gap) + uint32_t(k.mid * 31);
        for (int32_t m = 0; m < 160; ++m) {
            seed = seed * 1103515245u + 12345u;
            const int32_t x = 40 + int32_t((seed >> 8) % 800), y = 60 + int32_t((seed >> 20) % 170);
            page.box(x, y, x + 1 + int32_t(seed % 9), y + 1 + int32_t((seed >> 4) % 11));
        }
        SetStaffScaleMetrics(&stave, 0);
        static StaveBands bands;
        SegmentStaveBands(BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}, &stave, 1, 0, bands);
        for (int32_t b = 0; b <= (bands.last - bands.first) / 2; ++b)
            for (int32_t i = 0; i < bands.count[b]; ++i) {
                const BandObject& o = bands.objects[b][i];
                ++objects;
                found += std::to_string(b) + ":" + std::to_string(o.start) + "-" + std::to_string(o.end) + "/" +
                         std::to_string(o.top) + "," + std::to_string(o.bottom) + " ";
            }
        found += "| ";
    }
    uint64_t digest = 0xcbf29ce484222325ull;
    for (const char c : found)
        digest = (digest ^ uint8_t(c)) * 0x100000001b3ull;
    EXPECT_EQ(objects, 320);
    EXPECT_EQ(digest, 0xd408d2f4c4c9ede6ull) << found;
}

}  // namespace
