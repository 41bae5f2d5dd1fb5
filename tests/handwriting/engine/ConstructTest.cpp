// The construct base: defaults and serials, reinitialising, clamped confidence, parent chains and
// the kinds a region's committed list gives up; the fixed-capacity vector refuses when full.
#include "EngineFixture.h"

#include "engine/Construct.h"
#include "engine/EngineFacade.h"

namespace {

struct KindConstruct : TConstruct
{
    uint32_t kind;
    int16_t answer = 0;
    bool fixed = false;
    KindConstruct(uint32_t k, TConstruct* parent = nullptr) : TConstruct(nullptr, parent), kind(k) {}
    uint32_t GetKind() const override { return kind; }
    int16_t GetConfidence() const override { return fixed ? answer : TConstruct::GetConfidence(); }
};

class ConstructTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
    }
    void TearDown() override
    {
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

}  // namespace

TEST_F(ConstructTest, DefaultsSerialsAndReinit)
{
    KindConstruct a(4), b(16);
    EXPECT_EQ(a.GetConfidence(), 50);
    EXPECT_EQ(a.GetFlags(), 0x40);
    EXPECT_EQ(a.GetStaffId(), -1);
    EXPECT_EQ(a.GetLinkNumber(), -1);
    EXPECT_EQ(a.GetSerial(), 1);
    EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
    a.SetMarked(true), a.SetLinkNumber(3), a.SetParent(&b);
    a.Reinit(nullptr);
    EXPECT_EQ(a.GetConfidence(), TConstruct::kConfidenceUnset);
    EXPECT_EQ(a.GetSerial(), 3);
    EXPECT_EQ(a.GetFlags(), 0x40);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetLinkNumber(), -1);
    // Assign keeps the target's confidence and serial.
    b.SetConfidence(77);
    b.Assign(a);
    EXPECT_EQ(b.GetConfidence(), 77);
    EXPECT_EQ(b.GetSerial(), 2);
    // A copy keeps the serial.
    const TConstruct copy(b);
    EXPECT_EQ(copy.GetSerial(), 2);
}

TEST_F(ConstructTest, ClampedConfidence)
{
    const struct
    {
        int16_t answer, clamped;
    } cases[] = {{0x7fff, 100}, {3, 10}, {55, 55}, {-4, 10}, {100, 100}};
    for (const auto& c : cases)
    {
        KindConstruct k(4);
        k.fixed = true, k.answer = c.answer;
        EXPECT_EQ(k.ClampedConfidence(), c.clamped) << c.answer;
    }
}

TEST_F(ConstructTest, AccumulatedOnTheRootOfTheChain)
{
    KindConstruct group(1), stem(4, &group), head(16, &stem);
    head.SetAccumulated(true, true);
    EXPECT_TRUE(group.IsAccumulated(false));
    EXPECT_FALSE(stem.IsAccumulated(false));
    EXPECT_FALSE(head.IsAccumulated(false));
    EXPECT_TRUE(head.IsAccumulated(true));
    head.Remove();
    EXPECT_TRUE(head.IsDeleted());
    EXPECT_TRUE(head.IsStandalone());
}

TEST_F(ConstructTest, RemoveKindsTakesTheFirstOfEachKind)
{
    KindConstruct stem1(4), head1(16), stem2(4), head2(16), beam(2);
    const struct
    {
        uint32_t mask;
        int16_t removed;
        size_t left;
    } cases[] = {{0x14, 2, 3}, {0x12, 2, 3}, {0x6, 2, 3}, {0, 0, 5}, {0x8, 0, 5}};
    for (const auto& c : cases)
    {
        TConstructInfoVector v;
        for (TConstruct* k : {(TConstruct*)&stem1, (TConstruct*)&head1, (TConstruct*)&stem2, (TConstruct*)&head2,
                              (TConstruct*)&beam})
            v.Add(k);
        EXPECT_EQ(v.RemoveKinds(c.mask), c.removed) << c.mask;
        EXPECT_EQ(v.size(), c.left) << c.mask;
        // 0x12 is beam and head: both stems stay.
        if (c.mask == 0x12)
        {
            EXPECT_EQ(v.FindKind(4), &stem1);
        }
    }
    TConstructInfoVector v;
    v.Add(&stem1), v.Add(&stem2);
    v.RemoveKinds(4);
    EXPECT_EQ(v.FindKind(4), &stem2);
}

TEST_F(ConstructTest, AFullVectorRefusesAndNeverMoves)
{
    TConstructVector<KindConstruct> v(3);
    KindConstruct* first = v.Add(4u);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(v.Add(4u), nullptr);
    EXPECT_NE(v.Add(4u), nullptr);
    EXPECT_EQ(v.Add(4u), nullptr);
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(v.capacity(), 3u);
}
