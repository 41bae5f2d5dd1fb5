// The run search along a stem on a staff of S = 30: heads where the ink beside the stem is wide
// enough, all lost at eight consecutive positions, disagreeing widths searched again, a weak head
// at the head end of a page that gives nothing else, and the side of a run.
#include "StaffStemFixture.h"

namespace {

class HeadsOnStemsTest : public StaffStemTest
{
protected:
    bool Run(TMetricControl* control = nullptr)
    {
        TpHeadConstructVector heads(*stem);
        return HeadsOnStems::BuildRunHeads(*dispatcher, control, heads, *dispatcher->GetStaff(0), *stem, *region, 0, 11,
                                           TSPoint{kStemX + 1, 0}, 0);
    }
    std::vector<int32_t> Widths() const
    {
        std::vector<int32_t> w;
        for (const THeadConstruct* h : stem->heads) w.push_back(h->width);
        return w;
    }
};

}  // namespace

TEST_F(HeadsOnStemsTest, HeadsWhereTheRunIsWideEnough)
{
    // The minimum width of S = 30 with nothing learned: the stroke's 5 pixels and 35 % of the
    // rest of a 39-pixel head, 16.
    ASSERT_EQ(MetricFieldsOf(*dispatcher).headOffset, 16);
    Build({{3, 3, 26}, {6, 6, 16}});
    EXPECT_TRUE(Run());
    ASSERT_EQ(stem->heads.size(), 1u);
    const THeadConstruct& h = *stem->heads[0];
    EXPECT_EQ(h.GetStaffPosition(), 3);
    EXPECT_EQ(h.width, 26);
    EXPECT_EQ(h.headFlags & 0x12u, 0x12u);
    EXPECT_TRUE(h.shapeFlags & kShapeSide);
}

TEST_F(HeadsOnStemsTest, EightConsecutivePositionsLoseEveryHead)
{
    struct Case
    {
        int32_t to;
        bool kept;
    };
    for (const Case& c : {Case{8, true}, Case{9, false}})
    {
        SCOPED_TRACE(c.to);
        TearDown();
        SetUp();
        Build({{2, c.to, 26}});
        EXPECT_EQ(Run(), c.kept);
        EXPECT_EQ(stem->heads.empty(), !c.kept);
    }
}

TEST_F(HeadsOnStemsTest, DisagreeingWidthsAreSearchedAgain)
{
    struct Case
    {
        int32_t narrow;
        std::vector<int32_t> widths;
    };
    // 20 and 30: half the narrower (10) is not below the spread (10), both stay. 18 and 30: the
    // narrower is searched again with the raised minimum of 22 and goes.
    const Case cases[] = {{20, {20, 30}}, {18, {30}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.narrow);
        TearDown();
        SetUp();
        Build({{2, 2, c.narrow}, {6, 6, 30}});
        EXPECT_TRUE(Run());
        EXPECT_EQ(Widths(), c.widths);
    }
}

TEST_F(HeadsOnStemsTest, WeakHeadAtTheHeadEnd)
{
    struct Case
    {
        int32_t position, width;
        bool weak;
    };
    // Role 4: the head end is the last two positions searched (9 and 10). A run of exactly the
    // minimum width is refused as a head but kept as the weak one.
    const Case cases[] = {{10, 16, true}, {9, 16, true}, {5, 16, false}, {10, 12, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position * 100 + c.width);
        TearDown();
        SetUp();
        Build({{c.position, c.position, c.width}});
        EXPECT_EQ(Run(), c.weak);
        ASSERT_EQ(stem->heads.size(), c.weak ? 1u : 0u);
        if (!c.weak) continue;
        EXPECT_EQ(stem->heads[0]->headFlags, 0x8012u);
        EXPECT_EQ(stem->heads[0]->GetStaffPosition(), c.position);
        EXPECT_EQ(stem->headFields.collectedFlags & 0x108012u, 0x108012u);
    }
}

TEST_F(HeadsOnStemsTest, RetryLowersTheMinimumOnce)
{
    // A run of 15 pixels is narrower than the minimum of 16; the retry lowers it by 15 %.
    Build({{4, 4, 15}});
    EXPECT_FALSE(Run());
    TMetricControl control(15);
    control.SetRetry();
    EXPECT_TRUE(Run(&control));
    ASSERT_EQ(stem->heads.size(), 1u);
    EXPECT_EQ(stem->heads[0]->width, 15);
}

TEST_F(HeadsOnStemsTest, SideOfARun)
{
    Build({});
    struct Case
    {
        uint32_t role;
        int32_t start, end, answer;
    };
    const Case cases[] = {{kStemHeadsAtUpperEnd, 151, 170, 2}, {kStemHeadsAtUpperEnd, 130, 152, 1},
                          {kStemHeadsAtLowerEnd, 130, 152, 1}, {kStemHeadsAtLowerEnd, 151, 170, 2},
                          {kStemHeadsAtLowerEnd, 140, 162, 4097}, {kStemHeadsAtUpperEnd, 140, 162, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        stem->role = c.role;
        int32_t centre = 0;
        EXPECT_EQ(HeadsOnStems::ClassifyRun(*stem, 151, c.start, c.end, &centre), c.answer);
        EXPECT_GE(centre, c.start);
        EXPECT_LE(centre, c.end);
    }
}
