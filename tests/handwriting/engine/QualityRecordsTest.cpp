// Merging qualities: the pairwise rule, the aggregate in any order, and the mask forms over a
// construct map's candidates.
#include "ParserFixture.h"

#include "engine/ConstructMap.h"
#include "engine/QualityRecords.h"

// The rows follow one rule, whatever the order of the two values. The higher value is the base. A
// lower value of 50 or more adds (lower - 50) % of what the base lacks to 100: 80 with 60 gains 10
// % of 20, giving 82. Below 50 it takes (50 - lower) % off the base: 80 with 40 loses 8, giving
// 72.
TEST(QualityRecordsTest, PairwiseCombination)
{
    const int cases[][3] = {
        {80, 60, 82}, {80, 40, 72}, {30, 20, 21}, {49, 100, 99}, {0, 90, 45}, {100, 70, 100}, {50, 73, 73}, {60, 80, 82},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQMCombine(TQMRecord(c[0]), TQMRecord(c[1])).Get(), c[2]) << c[0] << ", " << c[1];
}

TEST(QualityRecordsTest, AggregateIgnoresTheOrderOfAdding)
{
    const std::vector<std::vector<int>> orders = {{40, 90, 70}, {70, 40, 90}, {90, 70, 40}};
    for (const auto& order : orders)
    {
        TQMAggregate a;
        for (int q : order) a.Add(q);
        // This is the result of going from highest to lowest: 90 with 70 gives 92, and 40 takes 10
        // % off. Pairing 90 with 40 first would end above 83.
        EXPECT_EQ(a.GetCombined().Get(), 83);
    }
    // With nothing added the result is 0x7fff, which keeps it apart from a real quality of 0.
    EXPECT_EQ(TQMAggregate().GetCombined().Get(), 0x7fff);
}

namespace {

// A construct with fixed confidence and relation, so the mask results can be worked out by hand.
struct Rated : TRestConstruct
{
    int16_t confidence;
    int16_t relation = 0;
    Rated(TBitmapRegion* r, int16_t c) : TRestConstruct(r, nullptr), confidence(c) {}
    int16_t GetConfidence() const override { return confidence; }
    int16_t RateRelation(TConstruct*) override { return relation; }
};

using QualityMaskTest = ParserTest;

}  // namespace

TEST_F(QualityMaskTest, MaskFormsOverTheCandidates)
{
    TContiguousRegion* a = Region(TSRect{10, 10, 20, 20});
    TContiguousRegion* b = Region(TSRect{30, 10, 40, 20});
    Rated first(a, 80), second(a, 60), third(b, 40);
    first.relation = 30;
    for (Rated* c : {&first, &second}) a->GetConstructInfos().push_back(c);
    b->GetConstructInfos().push_back(&third);
    TConstructMap map(&Acc(), a);
    ASSERT_TRUE(map.AddRegion(a));
    ASSERT_TRUE(map.AddRegion(b));
    ASSERT_EQ(map.GetCandidateCount(), 3);
    EXPECT_EQ(TQMQualityOfMask(map, 0b010), 60);     // one bit: no combination
    EXPECT_EQ(TQMQualityOfMask(map, 0b011), 82);     // 80 with 60
    EXPECT_EQ(TQMQualityOfMask(map, 0b111), 74);     // 82, then 40 takes 10 % of it
    TConstructMapEntry& e = map.Entry(0);
    // Entry 1 shares the claimed region: with relations 30 against 0 it counts (100 - 30) % of 60.
    EXPECT_EQ(TQMQualityOfMaskWith(map, e, 0b001, 0b011), TQMCombine(TQMRecord(80), TQMRecord(42)).Get());
    first.relation = 0;
    EXPECT_EQ(TQMQualityOfMaskWith(map, e, 0, 0b110), TQMCombine(TQMRecord(60), TQMRecord(40)).Get());
    first.relation = 130;  // a difference over 100 turns the share negative
    // 100 - 130 is -30, and -30 % of 60 is -18; the result is not held at 0.
    EXPECT_EQ(TQMQualityOfMaskWith(map, e, 0, 0b010), -18);
    for (TContiguousRegion* r : {a, b}) r->SetIndex(-1);
    for (Rated* c : {&first, &second, &third}) c->SetLinkNumber(-1);
}
