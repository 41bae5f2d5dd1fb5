// A head's rating on its stem (the unmeasured head, the accidental lift, the halved end head, the
// band beside the stem) and the stem line's fit to its heads, which never falls below 3.
#include "StemHeadsFixture.h"

#include "engine/HeadRating.h"
#include "engine/NoteHeads.h"

namespace {

class HeadRatingTest : public StemHeadsTest
{
protected:
    THeadConstruct* Head(int32_t x, int32_t y, uint32_t headFlags, double size, uint32_t shape = kShapeSide)
    {
        THeadConstruct* h = Store().heads.Add(Region(TSRect{x - 3, y - 2, x + 3, y + 2}), TSPoint{x, y}, int16_t(3));
        h->SetParent(stem);
        h->headFlags = headFlags, h->size = size, h->shapeFlags = shape, h->ratedOnStem = true;
        stem->heads.push_back(h);
        return h;
    }
};

}  // namespace

TEST_F(HeadRatingTest, BranchesAndTheCommonTail)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        double size;
        bool accidental;
        int expected;
    };
    const Case cases[] = {
        {"no measure", kHeadNoMeasure, 0, false, 100},
        {"size 1 of S 10", kHeadSize, 1, false, 10},
        {"an accidental lifts 10 to 75", kHeadSize, 1, true, 75},
        {"an accidental lifts 90 to 100", kHeadSize, 9, true, 100},
        {"a size above S caps at 100", kHeadSize, 14, false, 100},
    };
    TAccidentalConstruct sharp(nullptr, TSPoint{90, 50}, 3, 2, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stem->heads.clear();
        THeadConstruct* h = Head(106, 50, c.flags, c.size);
        h->accidental = c.accidental ? &sharp : nullptr;
        EXPECT_EQ(HeadRating::RateOnStem(*h, *stem, true, nullptr), c.expected);
        // The rating is kept for this stem until the heads change.
        EXPECT_EQ(h->ratedFor, stem);
        EXPECT_EQ(h->GetConfidence(), c.expected);
    }
}

TEST_F(HeadRatingTest, EndHeadBelowFifteenIsHalved)
{
    struct Case
    {
        double size;
        int end, inner;
    };
    for (const Case& c : {Case{1.4, 7, 14}, Case{1.5, 15, 15}})
    {
        SCOPED_TRACE(c.size);
        stem->heads.clear();
        // Role 4: the end head is the one with the largest y.
        THeadConstruct* inner = Head(106, 45, kHeadSize, c.size);
        THeadConstruct* end = Head(106, 60, kHeadSize, c.size);
        EXPECT_EQ(HeadRating::RateOnStem(*end, *stem, true, nullptr), c.end);
        EXPECT_EQ(HeadRating::RateOnStem(*inner, *stem, true, nullptr), c.inner);
    }
}

TEST_F(HeadRatingTest, AlongTheStemTheBandBesideItDecides)
{
    // S = 10, the stem at x 100: a side-1 head belongs between x 104 and 109; the rating falls to 0
    // a stave size beyond either end of that band. A region without line ends caps a full rating at
    // 82.
    struct Case
    {
        int32_t x;
        int expected;
    };
    const Case cases[] = {{104, 82}, {109, 82}, {94, 0}, {99, 50}, {114, 50}, {119, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        stem->heads.clear();
        THeadConstruct* h = Head(c.x, 50, kHeadAlongStem, 0);
        EXPECT_EQ(HeadRating::RateOnStem(*h, *stem, false, nullptr), c.expected);
    }
}

TEST_F(HeadRatingTest, StemFitNeverBelowThree)
{
    // Free lengths of the line above its chord (the line from y 40 to 79, role 4 heads at the top).
    struct Case
    {
        int32_t lineStart, headY;
        bool floor;
    };
    const Case cases[] = {{40, 75, false}, {-70, 75, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lineStart);
        stem->heads.clear();
        stem->SetPrimitive(Line({100, c.lineStart}, {100, 79}, stem->GetRegion()));
        Head(106, c.headY, kHeadSize, 5);
        TpHeadConstructVector heads(*stem);
        int32_t far = 0;
        const int16_t r = HeadRating::RateStemFit(heads, *stem, &far, nullptr);
        EXPECT_GE(r, 3);
        EXPECT_EQ(r == 3, c.floor);
        EXPECT_EQ(far, c.headY);
    }
    // Nothing to judge rates the floor too.
    stem->heads.clear();
    TpHeadConstructVector none(*stem);
    EXPECT_EQ(HeadRating::RateStemFit(none, *stem, nullptr, nullptr), 3);
}

TEST(HeadRatingValues, LogRatioOfNothingMeasuredIsZero)
{
    EXPECT_EQ(HeadRating::LogRatioPercent(0, 150), 0);
    EXPECT_EQ(HeadRating::LogRatioPercent(150, 0), 0);
    EXPECT_EQ(HeadRating::LogRatioPercent(1500, 150), 100);
    EXPECT_EQ(HeadRating::LogRatioPercent(15, 150), 100);
}
