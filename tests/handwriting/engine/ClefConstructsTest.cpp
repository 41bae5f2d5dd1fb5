// The clef stage on staves and regions placed by hand: the start x of a system from its bar
// lines, the search range at a staff's start, and the C clef's notch against the staff's lines.
#include "StaffParseFixture.h"

#include "engine/ClefConstructs.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int16_t kGap = kStaffGap;

class ClefConstructsTest : public StaffParseTest
{
protected:
    // `count` staves of one system, 70 rows apart from row 20 (top-down).
    void Make(bool scanned, int count = 1)
    {
        std::vector<TStaveRecord> records;
        for (int i = 0; i < count; ++i) records.push_back(EvenStave(int16_t(20 + 70 * i), 0, 300));
        MakeParse(records, scanned, 128, 300, 200);
        dispatcher->SetOptions(1ull << 7);
    }
    // A filled C clef 40 rows high whose right edge steps in to a notch at row 20 of the region
    // and out again; its lowest row at `top` (map rows grow upward).
    TContiguousRegion* CClef(int32_t left, int32_t top)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        for (int32_t r = 0; r < 40; ++r)
        {
            const int32_t right = std::min(6 + std::abs(r - 20) * 13 / 12, 19);
            for (int32_t x = 0; x <= right; ++x) *map->GetPixelAddress(left + x, top + r) = label;
        }
        return map->AddRegion(TSRect{left, top, left + 20, top + 40}, nullptr, label, false);
    }
    TBarlineConstruct* Bar(int16_t staff, int32_t x)
    {
        TBarlineConstruct* b = dispatcher->GetConstructs().barlines.Add(nullptr, nullptr);
        b->firstStaff = b->lastStaff = staff, b->anchorX = x;
        return b;
    }
};

TEST_F(ClefConstructsTest, CClefOnTheMiddleOrTheFourthLine)
{
    Make(true);
    const int32_t maxY = Staff(0).GetMaxY(), minY = Staff(0).GetMinY();
    struct Case
    {
        int32_t notchBelowTop;  // rows from the top line down to the notch
        uint8_t code;
    } cases[] = {{2 * kGap, kClefAltoC}, {kGap, kClefTenorC}, {kGap + 4, kClefTenorC}, {2 * kGap + 6, kClefAltoC},
                 {2 * kGap + 7, kClefNone}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.notchBelowTop);
        TContiguousRegion* r = CClef(40 + 30 * int32_t(&c - cases), maxY - c.notchBelowTop - 20);
        bool middle = false;
        const int16_t score = CClefScore(*r, *dispatcher, minY, maxY, &middle);
        int16_t classified = 0;
        EXPECT_EQ(ClassifyClef(*dispatcher, *r, classified, minY, maxY), c.code);
        if (c.code == kClefNone)
        {
            EXPECT_EQ(score, 0);
            continue;
        }
        EXPECT_EQ(middle, c.code == kClefAltoC);
        EXPECT_EQ(classified, score);
        EXPECT_GT(score, 50);
    }
    // Exactly on the line: ends 13 and 11 deep, two apart over a width of 14 beyond the notch.
    bool middle = false;
    EXPECT_EQ(CClefScore(*CClef(200, maxY - 2 * kGap - 20), *dispatcher, minY, maxY, &middle), 96);
    // Without option bit 7 no C clef is looked for.
    dispatcher->SetOptions(1ull << 6);
    int16_t score = 0;
    EXPECT_EQ(ClassifyClef(*dispatcher, *CClef(230, maxY - 2 * kGap - 20), score, minY, maxY), kClefNone);
}

TEST_F(ClefConstructsTest, FoundClefSetsTheStaffRecord)
{
    Make(true);
    TContiguousRegion* r = CClef(20, Staff(0).GetMaxY() - 2 * kGap - 20);
    ASSERT_TRUE(BuildClefs(*dispatcher, TStageRun{8, 0, 0}));
    ASSERT_EQ(dispatcher->GetConstructs().clefs.size(), 1u);
    const TClefConstruct& clef = dispatcher->GetConstructs().clefs[0];
    EXPECT_EQ(clef.clefCode, kClefAltoC);
    EXPECT_EQ(clef.GetRegion(), r);
    EXPECT_EQ(Staff(0).GetClefCode(), kClefAltoC);
    EXPECT_EQ(Staff(0).clefSearchEndX, r->GetBounds().right);
    EXPECT_EQ(Staff(0).GetKnownClefEndX(), r->GetBounds().right);
}

TEST_F(ClefConstructsTest, SearchRangeWithoutAClef)
{
    // Columns from start x + S/2 over 325 % of S + 2 S; the ink search doubles the end x, as it
    // always has.
    for (bool scanned : {true, false})
    {
        SCOPED_TRACE(scanned);
        Make(scanned);
        dispatcher->SetOptions(1ull << 7 | 1ull << 11);
        ASSERT_TRUE(BuildClefs(*dispatcher, TStageRun{8, 0, 0}));
        const int32_t x1 = Staff(0).GetStartX() + kGap / 2 + kGap * 325 / 100 + 2 * kGap;
        EXPECT_EQ(Staff(0).clefSearchEndX, scanned ? x1 : 2 * x1);
        EXPECT_EQ(Staff(0).GetClefCode(), kClefNone);
        FreeParse();
    }
    // No clef option: the stage leaves the staves alone.
    Make(true);
    dispatcher->SetOptions(0);
    Staff(0).clefSearchEndX = -5;
    ASSERT_TRUE(BuildClefs(*dispatcher, TStageRun{8, 0, 0}));
    EXPECT_EQ(Staff(0).clefSearchEndX, -5);
}

TEST_F(ClefConstructsTest, StartXFromTheBarLinesOfHalfTheStaves)
{
    struct Case
    {
        const char* name;
        int32_t bar0, bar1;  // x of each staff's bar line, 0 for none
        int32_t startX;      // 0: the staves' left x
    } cases[] = {
        {"HalfTheStaves", 30, 0, 30},
        {"BothTakeTheLarger", 30, 40, 40},
        {"TooFarIn", 5 * kGap + 1, 0, 0},
        {"None", 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Make(true, 2);
        const int32_t left = std::max(Staff(0).GetLeftX(), Staff(1).GetLeftX());
        if (c.bar0) Bar(0, left + c.bar0);
        if (c.bar1) Bar(1, left + c.bar1);
        ASSERT_TRUE(SetStaffStartsAndFindClefs(*dispatcher, 0));
        EXPECT_EQ(Staff(0).GetStartX(), left + c.startX);
        EXPECT_EQ(Staff(1).GetStartX(), left + c.startX);
        FreeParse();
    }
}

}  // namespace

namespace {

class BassClefTest : public ClefConstructsTest
{
protected:
    uint16_t Paint(const TSRect& r, uint16_t label)
    {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) *map->GetPixelAddress(x, y) = label;
        return label;
    }
    uint16_t NewLabel()
    {
        const uint16_t l = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        return l;
    }
    // An F clef's body: a stroke 4 wide whose right edge peaks at `left` + 24 on the fourth line,
    // falls back steeply beside it and slowly below, from above the top line down to 3.5 spaces
    // below it. Dots: 1 the upper space's dot touches the body, 2 both stand apart, 0 none.
    TContiguousRegion* BassClef(int32_t left, int dots)
    {
        const int32_t maxY = Staff(0).GetMaxY();
        const uint16_t label = NewLabel();
        const int32_t bottom = maxY - 35, top = maxY + 3;
        for (int32_t y = bottom; y < top; ++y)
        {
            const int32_t d = std::abs(y - (maxY - kGap));
            const int32_t in = y >= maxY - kGap || d <= 2 ? 2 * d : 4 + (d - 2) * 12 / 23;
            const int32_t right = left + std::max(24 - in, 3);
            Paint(TSRect{right - 3, y, right + 1, y + 1}, label);
        }
        if (dots == 1) Paint(TSRect{left + 20, maxY - 7, left + 25, maxY - 3}, label);
        TContiguousRegion* body = map->AddRegion(TSRect{left, bottom, left + 25, top}, nullptr, label, false);
        for (int32_t y : {maxY - kGap / 2, maxY - 3 * kGap / 2})
        {
            if (dots == 0 || (dots == 1 && y > maxY - kGap)) continue;
            const TSRect r{left + 27, y - 2, left + 31, y + 2};
            map->AddRegion(r, nullptr, Paint(r, NewLabel()), false);
        }
        return body;
    }
};

TEST_F(BassClefTest, DotsApartTouchingOrMissing)
{
    Make(true);
    dispatcher->SetVerticalStrokeThickness(4);
    dispatcher->SetOptions(1ull << 6);
    const int32_t minY = Staff(0).GetMinY(), maxY = Staff(0).GetMaxY();
    TContiguousRegion* apartClef = BassClef(20, 2);
    const int16_t apart = BassClefScore(*apartClef, *dispatcher, minY, maxY);
    // The touching dot counts without a search; the lower dot is still found apart.
    const int16_t touching = BassClefScore(*BassClef(80, 1), *dispatcher, minY, maxY);
    // Both dots missing: each search answers the full penalty.
    const int16_t none = BassClefScore(*BassClef(140, 0), *dispatcher, minY, maxY);
    EXPECT_GT(apart, 80);
    EXPECT_GT(touching, 80);
    EXPECT_LT(none, 30);
    dispatcher->SetOptions(1ull << 5 | 1ull << 6 | 1ull << 7);
    int16_t score = 0;
    EXPECT_EQ(ClassifyClef(*dispatcher, *apartClef, score, minY, maxY), kClefBass);
    EXPECT_EQ(score, apart);
}

}  // namespace

// The decision among the three scores and what a found clef's confidence fixes.
// symbols-300's alto clef: its curls hold holes the size of open heads and a stemless chord of
// three heads is read on them, rated above the clef. On a scanned page the clef outranks a stemless
// chord whose heads all lie on its own region; a chord with a head elsewhere, a stem of another
// role and pen ink are rated as before.
TEST_F(ClefConstructsTest, AClefOutranksTheStemlessChordReadOnItsCurls)
{
    struct Case { const char* what; bool scanned, stemless, headElsewhere; int16_t rating; };
    const Case cases[] = {
        {"heads on the clef's curls", true, true, false, 100},
        {"a head on another region", true, true, true, 0},
        {"a stem with its heads at its lower end", true, false, false, 0},
        {"pen ink", false, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Make(c.scanned);
        {
            TContiguousRegion* region = CClef(40, 60);
            TClefConstruct clef(region, nullptr);
            clef.clefCode = kClefAltoC;
            auto& constructs = dispatcher->GetConstructs();
            TStemConstruct* stem = constructs.stems.Add(region, nullptr);
            stem->role = c.stemless ? kStemless : kStemHeadsAtLowerEnd;
            for (int i = 0; i < 3; ++i)
            {
                TContiguousRegion* own = c.headElsewhere && i == 2 ? CClef(120, 60) : region;
                THeadConstruct* h = constructs.heads.Add(own, TSPoint{50, 70 + 10 * i}, int16_t(2 + 2 * i));
                h->SetParent(stem);
                stem->heads.push_back(h);
            }
            EXPECT_EQ(clef.RateRelation(stem), c.rating);
        }
        FreeParse();
    }
}

TEST(ClefDecision, TiesGoToTheBassClefAndTwoIsNoClef)
{
    struct Case { int16_t treble, bass, c; bool middle; uint8_t code; int16_t score; };
    const Case cases[] = {
        {60, 60, 0, false, kClefBass, 60},    // treble and bass tie: bass
        {0, 60, 60, true, kClefBass, 60},     // bass and C tie: bass
        {61, 60, 0, false, kClefTreble, 61},
        {0, 60, 61, true, kClefAltoC, 61},    // C on the middle line
        {0, 60, 61, false, kClefTenorC, 61},  // C on the fourth line
        {61, 60, 61, false, kClefTenorC, 61}, // treble must beat the C clef's score, not the bass one
        {2, 1, 0, false, kClefNone, 2},       // a best score of 2 is no clef
        {3, 1, 0, false, kClefTreble, 3},
    };
    for (const Case& c : cases)
    {
        int16_t score = 0;
        EXPECT_EQ(DecideClef(c.treble, c.bass, c.c, c.middle, score), c.code) << c.treble << " " << c.bass << " " << c.c;
        EXPECT_EQ(score, c.score);
    }
}

TEST(ClefDecision, ConfidenceThatFixesTheKnownClefEnd)
{
    struct Case { int16_t confidence; bool committed, sets; };
    const Case cases[] = {
        {50, true, true}, {49, false, true}, {49, true, false}, {26, false, true}, {26, true, false}, {25, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClefSetsKnownEnd(c.confidence, c.committed), c.sets) << c.confidence << (c.committed ? " committed" : "");
}
