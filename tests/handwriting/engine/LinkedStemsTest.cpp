// Linked stems of pen input: twin heads across stems of opposite roles, linking, shared dots, and
// the heads shared out between the two stems.
#include "ParserFixture.h"

#include "engine/LinkedStems.h"

#include <vector>

namespace {

class LinkedStemsTest : public ParserTest
{
protected:
    TStemConstruct* RoleStem(int32_t x, uint32_t role)
    {
        TStemConstruct* s = Stem(x);  // its line runs from row 40 to row 79
        s->role = role;
        return s;
    }
    THeadConstruct* Head(TStemConstruct* s, TSPoint anchor, int16_t position, uint32_t headFlags = 0)
    {
        TContiguousRegion* r = Region(TSRect{anchor.x - 1, anchor.y - 1, anchor.x + 1, anchor.y + 1});
        THeadConstruct* h = Store().heads.Add(r, anchor, position);
        h->headFlags = headFlags;
        h->SetParent(s);
        r->GetConstructInfos().push_back(h);
        s->heads.push_back(h);
        return h;
    }
    static bool Linked(const TStemConstruct* s) { return s->flags & TStemConstruct::kStemLinked; }
};

}  // namespace

TEST_F(LinkedStemsTest, TwinsNeedOppositeRolesAndNearAnchors)
{
    struct Case
    {
        uint32_t secondRole;
        int32_t dx;  // between the two heads' anchors; the stave size is 10, the limit 3
        bool linked;
    };
    const Case cases[] = {
        {kStemHeadsAtLowerEnd, 0, true},
        {kStemHeadsAtLowerEnd, 2, true},
        {kStemHeadsAtLowerEnd, 3, false},
        {kStemHeadsAtUpperEnd, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.secondRole << " " << c.dx);
        Make(true);
        TStemConstruct* s = RoleStem(50, kStemHeadsAtUpperEnd);
        TStemConstruct* u = RoleStem(60, c.secondRole);
        THeadConstruct* own = Head(s, {55, 60}, 2);
        Head(s, {55, 70}, 4);
        THeadConstruct* twin = Head(u, {55 + c.dx, 60}, 2);
        Store().dots.Add(twin->GetRegion(), nullptr);
        twin->dots.push_back(&Store().dots[0]);
        const auto merged = LinkStemHeads({s, u});
        EXPECT_EQ(merged.size(), c.linked ? 1u : 0u);
        EXPECT_EQ(Linked(s), c.linked);
        EXPECT_EQ(Linked(u), c.linked);
        EXPECT_EQ(s->nextLinked, c.linked ? u : nullptr);
        // Each head's number is its place on its own stem, and twins share the dots.
        EXPECT_EQ(own->GetLinkNumber(), 1);
        EXPECT_EQ(twin->GetLinkNumber(), 1);
        EXPECT_EQ(own->dots.size(), c.linked ? 1u : 0u);
    }
}

TEST_F(LinkedStemsTest, OneHeadEachAtOnePositionLinksButKeepsItsHeads)
{
    TStemConstruct* s = RoleStem(50, kStemHeadsAtUpperEnd);
    TStemConstruct* u = RoleStem(60, kStemHeadsAtLowerEnd);
    THeadConstruct* h = Head(s, {55, 60}, 2);
    THeadConstruct* t = Head(u, {55, 60}, 2);
    EXPECT_EQ(LinkStemHeads({s, u}).size(), 1u);
    EXPECT_TRUE(Linked(s));
    EXPECT_EQ(s->heads, std::vector<THeadConstruct*>{h});
    EXPECT_EQ(u->heads, std::vector<THeadConstruct*>{t});
    EXPECT_EQ(h->GetParent(), s);
}

TEST_F(LinkedStemsTest, DoubtfulHeadGoesOnlyWhenItsStemWasNotLinkedYet)
{
    struct Case
    {
        int16_t doubtfulPosition;  // below the twin: seen before the stem is linked; above: after
        bool kept;
    };
    const Case cases[] = {{0, false}, {4, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.doubtfulPosition);
        Make(true);
        // B: heads at its lower end (row 40); A: at its upper end (row 79).
        TStemConstruct* b = RoleStem(50, kStemHeadsAtLowerEnd);
        TStemConstruct* a = RoleStem(60, kStemHeadsAtUpperEnd);
        THeadConstruct* doubtful = nullptr;
        if (c.doubtfulPosition == 0) doubtful = Head(b, {55, 55}, 0, kHeadDoubtful);
        THeadConstruct* shared = Head(b, {55, 60}, 2);
        if (c.doubtfulPosition == 4) doubtful = Head(b, {55, 65}, 4, kHeadDoubtful);
        Head(a, {55, 60}, 2);
        Head(a, {55, 70}, 6);
        TContiguousRegion* region = static_cast<TContiguousRegion*>(doubtful->GetRegion());
        LinkStemHeads({b, a});
        const bool onB = std::find(b->heads.begin(), b->heads.end(), doubtful) != b->heads.end();
        EXPECT_EQ(onB, c.kept);
        EXPECT_EQ(doubtful->GetParent(), c.kept ? b : nullptr);
        EXPECT_EQ(region->GetConstructInfos().size(), c.kept ? 1u : 0u);
        EXPECT_NE(std::find(b->heads.begin(), b->heads.end(), shared), b->heads.end());
    }
}

TEST_F(LinkedStemsTest, FirstHeadOfAAndLastHeadOfBStay)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<TSPoint, int16_t>> aHeads, bHeads;
    };
    // A (heads at row 79) and B (heads at row 40). First: A's head at or below B's end drops its
    // twin on B, which is B's last head. Second: B's head at or above A's end drops its twin on
    // A, which is A's first head.
    const Case cases[] = {
        {"B's last", {{{55, 38}, 0}, {{55, 45}, 2}}, {{{55, 38}, 0}}},
        {"A's first", {{{55, 80}, 6}}, {{{55, 60}, 4}, {{55, 80}, 6}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Make(true);
        TStemConstruct* a = RoleStem(60, kStemHeadsAtUpperEnd);
        TStemConstruct* b = RoleStem(50, kStemHeadsAtLowerEnd);
        for (const auto& [p, pos] : c.aHeads) Head(a, p, pos);
        for (const auto& [p, pos] : c.bHeads) Head(b, p, pos);
        THeadConstruct* aFirst = a->heads.front();
        THeadConstruct* bLast = b->heads.back();
        MergeLinkedHeads(*a, *b);
        EXPECT_EQ(a->heads.size(), c.aHeads.size());
        EXPECT_EQ(b->heads.size(), c.bHeads.size());
        EXPECT_EQ(a->heads.front(), aFirst);
        EXPECT_EQ(b->heads.back(), bLast);
        EXPECT_EQ(aFirst->shapeFlags & kHeadToDrop, 0u);
        EXPECT_EQ(bLast->shapeFlags & kHeadToDrop, 0u);
    }
}

TEST_F(LinkedStemsTest, HeadsBeyondTheOtherEndMoveToTheOtherStem)
{
    // B's head below both ends goes to A; A's head above both ends goes to B.
    TStemConstruct* a = RoleStem(60, kStemHeadsAtUpperEnd);
    TStemConstruct* b = RoleStem(50, kStemHeadsAtLowerEnd);
    Head(a, {55, 60}, 2);
    THeadConstruct* high = Head(a, {55, 90}, 8);
    THeadConstruct* low = Head(b, {55, 30}, -2);
    Head(b, {55, 60}, 2);
    MergeLinkedHeads(*a, *b);
    EXPECT_EQ(a->heads.front(), low);
    EXPECT_EQ(low->GetParent(), a);
    EXPECT_EQ(b->heads.back(), high);
    EXPECT_EQ(high->GetParent(), b);
}

// After the last pass the accumulator links the stems of its chords and writes both chord records
// again: each record holds the heads its stem keeps, with a twin's dots; a withdrawn chord takes no
// part.
TEST_F(LinkedStemsTest, TheAccumulatorRewritesBothChordsOfALinkedPair)
{
    struct Case
    {
        const char* name;
        bool withdrawB;  // B's chord was taken back before the pass
        std::vector<int> aPositions, bPositions;  // the records' head entries afterwards
        int sharedDots;
    };
    // A: heads at its upper end (row 79); B: at its lower end (row 40). B's head at row 30 lies
    // below both ends and moves to A; the twins at position 2 stay on both.
    const Case cases[] = {{"linked", false, {-2, 2, 6}, {2}, 1}, {"B withdrawn", true, {2, 6}, {-2, 2}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Make(false);
        TStemConstruct* a = RoleStem(60, kStemHeadsAtUpperEnd);
        TStemConstruct* b = RoleStem(50, kStemHeadsAtLowerEnd);
        Head(a, {55, 60}, 2);
        Head(a, {55, 70}, 6);
        Head(b, {55, 30}, -2);
        THeadConstruct* twin = Head(b, {55, 60}, 2);
        Store().dots.Add(twin->GetRegion(), nullptr);
        twin->dots.push_back(&Store().dots[0]);
        THNPChord* chordA = Acc().AccumulateStem(a, 0);
        THNPChord* chordB = Acc().AccumulateStem(b, 0);
        if (c.withdrawB) Acc().WithdrawChord(b);
        EXPECT_TRUE(Acc().LinkStems());
        EXPECT_EQ(Linked(a), !c.withdrawB);
        auto positions = [](const THNPChord* k) {
            std::vector<int> p;
            for (int h = 0; h < k->headCount; ++h) p.push_back(k->heads[h].position - 28);
            return p;
        };
        EXPECT_EQ(positions(chordA), c.aPositions);
        EXPECT_EQ(positions(chordB), c.bPositions);
        for (int h = 0; h < chordA->headCount; ++h)
            if (chordA->heads[h].position - 28 == 2)
            {
                EXPECT_EQ(int(chordA->heads[h].dotCount), c.sharedDots);
            }
        // The records are packed: their words are read by value.
        const int32_t stems = chordA->stemCount;
        EXPECT_EQ(stems, 1);
    }
}
