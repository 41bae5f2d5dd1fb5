// Augmentation dots of a chord: dots per head, the size test, the first window of 2.4 S, the second
// pass a stave size farther, a third dot at the first two's step, a chord of two heads with one dot,
// and a dot given back.
#include "StemHeadsFixture.h"

#include "engine/AugmentationDots.h"
#include "engine/NoteHeads.h"

namespace {

// S = 10: dots within 24 pixels of a head's right side, 10 more in the second pass.
class AugmentationDotsTest : public StemHeadsTest
{
protected:
    int32_t StemXAt() const override { return 50; }
    uint32_t StemRole() const override { return kStemHeadsAtLowerEnd; }
    // A solid head right of the stem, its ink from x 53 to 62.
    THeadConstruct* Head(int32_t y)
    {
        THeadConstruct* h = Store().heads.Add(Region(TSRect{53, y - 3, 63, y + 3}), TSPoint{58, y}, int16_t(3));
        h->SetParent(stem);
        h->width = 10, h->headFlags = kHeadSize;
        stem->heads.push_back(h);
        return h;
    }
    void Dot(int32_t left, int32_t y, int32_t size = 4) { Region(TSRect{left, y - size / 2, left + size, y + size / 2}); }
    int16_t Find() { return AugmentationDots::FindForChord(*dispatcher, *stem, nullptr); }
};

}  // namespace

TEST_F(AugmentationDotsTest, DotsPerHeadRounded)
{
    struct Case
    {
        int heads, dots, count;
    };
    const Case cases[] = {{0, 0, 0}, {0, 3, 0}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {2, 4, 2}, {3, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heads * 10 + c.dots);
        stem->heads.clear();
        for (int i = 0; i < c.heads; ++i) Head(45 + 8 * i);
        EXPECT_EQ(AugmentationDots::ChordDotCount(*stem, c.dots), c.count);
    }
}

TEST(AugmentationDotsSizes, ADotIsSmallerThanAStaveSize)
{
    struct Case
    {
        TDim<int> size;
        bool fits;
    };
    // Limits (S, 70 % of S) for S = 10.
    const Case cases[] = {{{4, 4}, true}, {{9, 6}, true}, {{10, 4}, false}, {{4, 10}, false}, {{9, 9}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size.width * 100 + c.size.height);
        EXPECT_EQ(AugmentationDots::DotSizeFits(c.size, {10, 7}), c.fits);
    }
    EXPECT_TRUE(AugmentationDots::DotSizeExceeds({12, 11}, {10, 7}));
    EXPECT_FALSE(AugmentationDots::DotSizeExceeds({12, 9}, {10, 11}));
}

TEST_F(AugmentationDotsTest, WindowsOfTheTwoPasses)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> dotLefts;
        int count;
    };
    // The head's right side lies at x 63; the first pass looks up to 63 + 24, the second 10 more.
    const Case cases[] = {
        {"one dot", {68}, 1},
        {"a dot just inside the first window", {83}, 1},
        {"beyond the first window no dot is found", {88}, 0},
        {"a second dot in the second pass", {68, 80}, 2},
        {"a second dot only the second pass reaches", {68, 89}, 2},
        {"a dot as wide as the stave size is none", {}, 0},
        // A triple dot runs past both windows; the third keeps the first two's spacing and row.
        {"a third dot a step after two", {68, 80, 92}, 3},
        {"a region off the two dots' step is no third dot", {68, 80, 98}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        THeadConstruct* h = Head(60);
        for (int32_t left : c.dotLefts) Dot(left, 60);
        if (c.dotLefts.empty()) Dot(70, 60, 10);
        EXPECT_EQ(Find(), c.count);
        EXPECT_EQ(h->dotCount, c.count);
        EXPECT_EQ(int(h->dots.size()), c.count);
        // The marks of the search are gone again.
        for (TBitmapRegion* r : map->GetRegions())
            EXPECT_EQ(static_cast<TContiguousRegion*>(r)->GetFlags() & 1u, 0u);
    }
}

TEST_F(AugmentationDotsTest, OneDotForTwoHeadsAndDetaching)
{
    THeadConstruct* upper = Head(68);
    THeadConstruct* lower = Head(52);
    Dot(70, 53);
    EXPECT_EQ(Find(), 1);
    EXPECT_EQ(lower->dotCount, 1);
    EXPECT_EQ(upper->dotCount, 0);
    ASSERT_NE(lower->newestDot, nullptr);
    TDotConstruct* dot = lower->newestDot;
    EXPECT_EQ(dot->GetParent(), lower);
    EXPECT_EQ(dot->GetConfidence(), 0);
    stem->dotCount = 1;
    EXPECT_TRUE(dot->Detach());
    EXPECT_EQ(lower->dotCount, 0);
    EXPECT_EQ(lower->newestDot, nullptr);
    EXPECT_EQ(stem->dotCount, 0);
    // At count 0 there is nothing to give back.
    EXPECT_FALSE(dot->Detach());
    TDotConstruct loose(nullptr, upper);
    EXPECT_FALSE(loose.Detach());
}

TEST_F(AugmentationDotsTest, ADotPastAnotherNotesStemIsThatNotes)
{
    // On a scanned page the next note's stem may not be built yet while this one's dots are
    // sought: its ink standing upright between the head and a dot in the window leaves the dot to
    // that note. A stroke that ends more than a space below the rows of both stands in no dot's way.
    struct Case
    {
        const char* name;
        int32_t strokeTop, strokeBottom;  // the stroke at x 76-77; none when both are 0
        int count;
    };
    const Case cases[] = {
        {"no stroke between", 0, 0, 1},
        {"another note's stem between", 40, 80, 0},
        {"a stroke ending a space below the head", 20, 48, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        THeadConstruct* h = Head(60);
        if (c.strokeBottom > c.strokeTop) Region(TSRect{76, c.strokeTop, 78, c.strokeBottom});
        Dot(80, 60);
        EXPECT_EQ(Find(), c.count);
        EXPECT_EQ(h->dotCount, c.count);
    }
}
