// The stems-from-lines stage: which lines are tried and in which order, when an alternative stem
// replaces the first, and a line with a head and a dot at its upper end stored as a stem.
#include "StaffStemFixture.h"

#include "engine/StemsFromLines.h"

namespace {

using StemsFromLinesTest = StaffStemTest;

}  // namespace

TEST_F(StemsFromLinesTest, LinesFromOneAndAHalfToNinePointThreeStaveSizes)
{
    // S = 30: lines of 45 to 279 pixels are stems' lines.
    Build({}, 286, false);
    struct Case
    {
        int32_t length;
        bool tried;
    };
    const Case cases[] = {{44, false}, {45, true}, {279, true}, {280, false}};
    std::vector<std::unique_ptr<TLinePrimitive>> owned;
    for (const Case& c : cases)
    {
        owned.push_back(std::make_unique<TLinePrimitive>(TSPoint{20, 5}, TSPoint{20, 5 + c.length}, region, nullptr));
        dispatcher->AddLinePrimitive(owned.back().get());
    }
    const std::vector<TLinePrimitive*> lines = StemsFromLines::CandidateLines(*dispatcher);
    for (size_t i = 0; i < owned.size(); ++i)
    {
        SCOPED_TRACE(cases[i].length);
        EXPECT_EQ(owned[i]->GetLength(), cases[i].length);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), owned[i].get()) == 1, cases[i].tried);
    }
    // Of one region the longest first.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->GetLength(), 279);
}

TEST_F(StemsFromLinesTest, RegionsByTheStartXOfTheirLongestLine)
{
    const uint16_t labels[] = {0x200, 0x208};
    std::vector<std::unique_ptr<TLinePrimitive>> owned;
    TContiguousRegion* left = map->AddRegion(TSRect{40, 10, 60, 200}, nullptr, labels[0], false);
    TContiguousRegion* right = map->AddRegion(TSRect{200, 10, 220, 200}, nullptr, labels[1], false);
    struct Line
    {
        TContiguousRegion* region;
        int32_t x, length;
    };
    for (const Line& l : {Line{left, 41, 60}, Line{right, 201, 50}, Line{left, 45, 90}, Line{right, 210, 70}})
    {
        owned.push_back(std::make_unique<TLinePrimitive>(TSPoint{l.x, 10}, TSPoint{l.x, 10 + l.length}, l.region, nullptr));
        dispatcher->AddLinePrimitive(owned.back().get());
    }
    std::vector<int32_t> order;
    for (const TLinePrimitive* l : StemsFromLines::CandidateLines(*dispatcher)) order.push_back(l->GetLength());
    EXPECT_EQ(order, (std::vector<int32_t>{70, 50, 90, 60}));
}

TEST(StemsFromLinesChoice, AnAlternativeMustRateFiveHigher)
{
    struct Case
    {
        int16_t first, alternative;
        bool tails, taken;
    };
    const Case cases[] = {{60, 64, false, false}, {60, 65, false, true}, {60, 94, true, false}, {60, 95, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alternative);
        EXPECT_EQ(StemsFromLines::PrefersAlternative(c.first, c.alternative, c.tails), c.taken);
    }
}

TEST_F(StemsFromLinesTest, AQuarterNoteWithADotBecomesAStoredStem)
{
    // The stem's line from y 100 to 199 with a solid head at position 5 beside its upper end and a
    // dot right of that head.
    Build({{5, 5, 26}}, 200, false);
    const int32_t y = Y(5);
    const uint16_t dotLabel = 0x300;
    for (int32_t yy = y - 4; yy < y + 4; ++yy)
        for (int32_t x = 190; x < 198; ++x) *map->GetPixelAddress(x, yy) = dotLabel;
    map->AddRegion(TSRect{190, y - 4, 198, y + 4}, nullptr, dotLabel, false);
    dispatcher->AddLinePrimitive(line.get());
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchOwnStoreLearn);
    TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
    ASSERT_EQ(stems.size(), 1u);
    const TStemConstruct& s = stems[0];
    EXPECT_EQ(s.role, kStemHeadsAtUpperEnd);
    ASSERT_EQ(s.heads.size(), 1u);
    EXPECT_EQ(s.heads[0]->GetStaffPosition(), 5);
    EXPECT_EQ(s.heads[0]->GetParent(), &s);
    EXPECT_EQ(s.dotCount, 1);
    EXPECT_EQ(s.heads[0]->dotCount, 1);
    // Stored, it is a candidate of its region for the construct map.
    ASSERT_FALSE(region->GetConstructInfos().empty());
    EXPECT_EQ(region->GetConstructInfos().back(), &s);
}
