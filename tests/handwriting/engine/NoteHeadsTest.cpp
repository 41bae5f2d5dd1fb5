// Heads kept on a stem: the confidence floor of a free position, rivals at one position (ties,
// sides), neighbours and the stemless chord, the high-position mark, a dot on the head's region, the
// full pool, and the head vector's run limit and largest head.
#include "StemHeadsFixture.h"

#include "engine/AugmentationDots.h"
#include "engine/NoteHeads.h"

namespace {

class NoteHeadsTest : public StemHeadsTest
{
protected:
    // A blob-size head (its rating is its size as a share of S = 10: size 5 rates 50).
    THeadCandidate Blob(int16_t position, double size, bool side, int32_t dx = 6)
    {
        THeadCandidate k;
        k.region = Region(TSRect{100 + (side ? dx - 3 : -dx - 3), 40 + 5 * position, 100 + (side ? dx + 3 : -dx + 3),
                                 44 + 5 * position});
        k.position = position;
        k.anchor = TSPoint{100 + (side ? dx : -dx), 42 + 5 * position};
        k.size = size, k.side = side, k.headFlags = kHeadSize, k.kindByte = 1, k.width = 6;
        return k;
    }
    bool Try(const THeadCandidate& k)
    {
        TpHeadConstructVector heads(*stem);
        return NoteHeads::TryCandidate(*stem, heads, k);
    }
};

}  // namespace

TEST_F(NoteHeadsTest, FreePositionKeepsCandidatesRatedThreeOrMore)
{
    struct Case
    {
        double size;
        bool kept;
    };
    const Case cases[] = {{0.2, false}, {0.3, true}, {5.0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        stem->heads.clear();
        EXPECT_EQ(Try(Blob(3, c.size, true)), c.kept);
        ASSERT_EQ(stem->heads.size(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            EXPECT_EQ(stem->heads[0]->GetParent(), stem);
            EXPECT_EQ(stem->heads[0]->GetStaffPosition(), 3);
            EXPECT_TRUE(stem->heads[0]->shapeFlags & kShapeSide);
            // Its own short line through the anchor, on its region.
            ASSERT_NE(stem->heads[0]->ownLine, nullptr);
            EXPECT_EQ(stem->heads[0]->ownLine->GetStart().x, 105);
            EXPECT_EQ(stem->heads[0]->ownLine->GetEnd().x, 107);
        }
    }
}

TEST_F(NoteHeadsTest, RivalsAtOnePosition)
{
    // Role 4 (heads at the stem's upper end): side 1 is the usual side, side 0 the unusual one.
    struct Case
    {
        const char* name;
        double holderSize;
        bool holderSide;
        double candidateSize;
        bool candidateSide;
        bool candidateKept;
        bool holderMarked;  // shape flag 0x20: lost to the other side
    };
    const Case cases[] = {
        {"an equal rival takes the place", 5, true, 5, true, true, false},
        {"a weaker rival on the same side is refused", 5, true, 4, true, false, false},
        {"the usual side beats the unusual one", 5, false, 5, true, true, true},
        {"a candidate on the unusual side loses; the holder stays unmarked", 5, true, 5, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stem->heads.clear();
        ASSERT_TRUE(Try(Blob(4, c.holderSize, c.holderSide)));
        THeadConstruct* holder = stem->heads[0];
        EXPECT_EQ(Try(Blob(4, c.candidateSize, c.candidateSide)), c.candidateKept);
        ASSERT_EQ(stem->heads.size(), 1u);
        EXPECT_EQ(stem->heads[0] != holder, c.candidateKept);
        EXPECT_EQ(holder->GetParent() == nullptr, c.candidateKept);
        EXPECT_EQ((holder->shapeFlags & kShapeLostOtherSide) != 0, c.holderMarked);
    }
}

TEST_F(NoteHeadsTest, HolderRefusalsAndTheStemlessChord)
{
    // A candidate that never replaces, or a region head against a head of the run search.
    struct Refusal
    {
        uint32_t holderFlags, candidateFlags;
        bool kept;
    };
    const Refusal refusals[] = {{kHeadSize, kHeadSize | kHeadNoMeasure, false},
                                {kHeadSize, kHeadSize | 0x400000, false},
                                {kHeadSize | kHeadRunSearch, kHeadSize | kHeadRegion, false},
                                {kHeadSize, kHeadSize | kHeadRegion, true}};
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.candidateFlags);
        stem->heads.clear();
        THeadCandidate holder = Blob(2, 5, true);
        holder.headFlags = r.holderFlags;
        ASSERT_TRUE(Try(holder));
        THeadCandidate k = Blob(2, 6, true);
        k.headFlags = r.candidateFlags;
        EXPECT_EQ(Try(k), r.kept);
    }
    // A strong neighbour refuses a weak candidate next to it, except on a stemless chord.
    struct Case
    {
        uint32_t role;
        size_t heads;
    };
    for (const Case& c : {Case{kStemHeadsAtUpperEnd, 1}, Case{kStemless, 2}})
    {
        SCOPED_TRACE(c.role);
        stem->heads.clear();
        stem->role = c.role;
        ASSERT_TRUE(Try(Blob(4, 9, true)));
        Try(Blob(5, 2.5, true, 4));
        EXPECT_EQ(stem->heads.size(), c.heads);
    }
}

TEST_F(NoteHeadsTest, PositionTenAndBeyondAreMarkedHigh)
{
    for (int16_t p : {8, 9, 10, 11})
    {
        SCOPED_TRACE(p);
        stem->heads.clear();
        ASSERT_TRUE(Try(Blob(p, 5, true)));
        EXPECT_EQ((stem->heads[0]->shapeFlags & kShapeHighPosition) != 0, p >= 10);
    }
}

TEST_F(NoteHeadsTest, HeadOnADotsRegionDetachesTheDot)
{
    // A dot of another chord on the region the new head takes.
    TStemConstruct* other = Stem(150);
    other->role = kStemHeadsAtUpperEnd;
    THeadConstruct* owner = Store().heads.Add(Region(TSRect{152, 60, 158, 64}), other);
    other->heads.push_back(owner);
    THeadCandidate k = Blob(3, 5, true);
    TDotConstruct* dot = Store().dots.Add(k.region, owner);
    owner->dotCount = 1, owner->newestDot = dot, owner->dots.push_back(dot);
    other->dotCount = 1;
    auto* region = static_cast<TContiguousRegion*>(k.region);
    region->GetConstructInfos().push_back(dot);
    ASSERT_TRUE(Try(k));
    EXPECT_EQ(owner->dotCount, 0);
    EXPECT_EQ(owner->newestDot, nullptr);
    EXPECT_TRUE(owner->dots.empty());
    EXPECT_EQ(other->dotCount, 0);
    EXPECT_EQ(dot->GetParent(), nullptr);
    EXPECT_TRUE(region->GetConstructInfos().empty());
    // Taken back once, the dot has nothing more to give back.
    EXPECT_FALSE(dot->Detach());
}

TEST_F(NoteHeadsTest, FullPoolRefusesCandidates)
{
    TContiguousRegion* r = Region(TSRect{10, 10, 12, 12});
    while (Store().heads.HasRoom()) Store().heads.Add(r, nullptr);
    EXPECT_EQ(Store().heads.size(), NoteHeads::kHeadPoolSize);
    EXPECT_FALSE(Try(Blob(3, 5, true)));
    EXPECT_TRUE(stem->heads.empty());
}

TEST_F(NoteHeadsTest, RunLimitAndLargestHead)
{
    for (int16_t p = 0; p < 4; ++p) ASSERT_TRUE(Try(Blob(int16_t(2 * p), 5 + p, true)));
    TpHeadConstructVector heads(*stem);
    struct Case
    {
        int16_t level;
        bool kept;
    };
    for (const Case& c : {Case{7, true}, Case{8, false}})
    {
        SCOPED_TRACE(c.level);
        TpHeadConstructVector copy(heads);
        copy.Fields().level = c.level;
        copy.Fields().collectedFlags |= 0x2;
        EXPECT_EQ(copy.KeepLimit(7), c.kept);
        EXPECT_EQ(copy.size(), c.kept ? 4u : 0u);
        EXPECT_EQ((copy.GetFlags() & 0x2) != 0, c.kept);
    }
    // No positive size: nothing to choose, the vector stays.
    for (size_t i = 0; i < heads.size(); ++i) heads[i]->size = 0;
    heads.KeepLargest();
    EXPECT_EQ(heads.size(), 4u);
    heads[2]->size = 3, heads[3]->size = 3;
    heads.KeepLargest();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0]->GetStaffPosition(), 4);
}
