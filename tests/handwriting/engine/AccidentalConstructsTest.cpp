// Accidental candidates linked to the heads they stand before: the link's confidence, the rival
// accidental of a head, double flats, an unlinked candidate kept, the bounds and a full vector.
#include "StaffParseFixture.h"

#include "engine/AccidentalConstructs.h"
#include "engine/ConstructKinds.h"
#include "engine/KeySignatures.h"

#include <gtest/gtest.h>

namespace {

class AccidentalConstructsTest : public StaffParseTest
{
protected:
    void SetUp() override
    {
        StaffParseTest::SetUp();
        MakeParse({EvenStave(40, 0, 300)}, false, 1, 300, 140);
    }
    TContiguousRegion* Region(const TSRect& r)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        return map->AddRegion(r, nullptr, label, false);
    }
    // A stem at x with one head left of it on the staff position; the head's region its own, a
    // head's size unless reaching further left, right, up and down.
    THeadConstruct* HeadAt(int32_t x, int16_t position, int32_t left = 5, int32_t right = 5, int32_t halfHeight = 4)
    {
        auto& c = dispatcher->GetConstructs();
        // Positions beyond the staff (-2 .. 10) lie on the staff's own step, extended.
        const int32_t y0 = Staff(0).GetPositionY(x - 5, 0), y8 = Staff(0).GetPositionY(x - 5, 8);
        const TSPoint p{x - 5, y0 + (y8 - y0) * position / 8};
        THeadConstruct* h = c.heads.Add(Region(TSRect{p.x - left, p.y - halfHeight, p.x + right, p.y + halfHeight}), p, position);
        h->SetStaffId(0);
        TStemConstruct* stem = c.stems.Add(Region(TSRect{x - 1, p.y - 35, x + 1, p.y}), nullptr);
        stem->x = x;
        stem->heads.push_back(h);
        h->SetParent(stem);
        return h;
    }
    // A candidate of the type centred at (x, y) on a region of its own.
    TAccidentalConstruct Candidate(int32_t x, int32_t y, uint8_t type)
    {
        return TAccidentalConstruct(Region(TSRect{x - 4, y - 9, x + 4, y + 9}), TSPoint{x, y}, 0, type, 0);
    }
    TAccidentalConstruct* Keep(TAccidentalConstruct& a, int16_t confidence = 60, uint32_t mode = 3)
    {
        TAccidentalConstruct* p = &a;
        bool linked = false;
        EXPECT_TRUE(RegisterAccidental(*dispatcher, a.GetRegion()->GetBounds(), confidence, p, linked, mode));
        return p;
    }
    auto& Accidentals() { return dispatcher->GetConstructs().accidentals; }
    static int32_t Reach() // a one-head stem's reach
    {
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        return m.gAccidentalMetric11 + m.gAccidentalMetric2 / 2;
    }
};

// The link weight w caps the share of the reach left: 40 % of it counts fully under a weight of 32,
// and 80 % under 50; a level accidental gets the whole vertical share (30).
TEST_F(AccidentalConstructsTest, LinkConfidenceByHeadPosition)
{
    struct Case { int16_t position; uint32_t headFlags; int32_t weight; };
    const Case cases[] = {
        {4, 0, 50}, {3, 0, 50}, {0, 0, 50}, {8, 0, 50},
        {9, 0, 32}, {-1, 0, 32}, {-2, 0, 32},  // off the staff, a negative step as unsigned
        {4, 1, 37},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        dispatcher->GetConstructs().DestroyPassConstructs();
        const int32_t reach = Reach(), x = 150;
        THeadConstruct* h = HeadAt(x, c.position);
        h->headFlags = c.headFlags;
        const int32_t dx = reach * 60 / 100;
        TAccidentalConstruct a = Candidate(h->GetAnchor().x - dx, h->GetAnchor().y, 2);
        TSPoint displaced;
        ASSERT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, false), kAccidentalLinked);
        EXPECT_EQ(a.head, h);
        EXPECT_EQ(a.staffStep, c.position);
        EXPECT_EQ(a.range.x, dx);
        EXPECT_EQ(a.range.y, 0);
        EXPECT_TRUE(a.linkFlags & TAccidentalConstruct::kLevelWithHead);
        const int32_t share = PercentOfShort(reach - dx, reach);
        const int32_t horizontal = share > c.weight ? 100 : share * 100 / c.weight;
        EXPECT_EQ(a.StoredConfidence(), 30 + horizontal / 5 + 30);
    }
}

TEST_F(AccidentalConstructsTest, WithoutAHeadItIsKeptUnlinkedAtHalfConfidence)
{
    TAccidentalConstruct a = Candidate(60, 80, 2);
    TAccidentalConstruct* kept = Keep(a, 60);
    ASSERT_EQ(Accidentals().size(), 1u);
    EXPECT_EQ(kept, &Accidentals()[0]);
    EXPECT_EQ(kept->index, 0);
    EXPECT_FALSE(kept->linkFlags & TAccidentalConstruct::kLinked);
    EXPECT_EQ(kept->head, nullptr);
    EXPECT_EQ(kept->StoredConfidence(), 60);
    EXPECT_EQ(kept->GetConfidence(), 30);
    // Without its head the right edge stays; the left keeps within S of the centre.
    const TSRect given{40, 70, 64, 90};
    kept->rect = given;
    const TSRect b = kept->GetBounds();
    EXPECT_EQ(b.right, 64);
    EXPECT_EQ(b.left, 60 - kStaffGap);
}

TEST_F(AccidentalConstructsTest, HeadsOutOfReachOrLeftOfTheCentre)
{
    THeadConstruct* h = HeadAt(200, 4);
    const TSPoint p = h->GetAnchor();
    struct Case { int32_t dx; int32_t dy; bool linked; };
    const Case cases[] = {
        {Reach() * 60 / 100, 0, true},
        {Reach() * 60 / 100, 3, true},
        {Reach() * 60 / 100, 12, false},  // beyond the head's rows and their margin
        {-kStaffGap / 2, 0, false},       // the head lies left of the accidental
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx * 100 + c.dy);
        TAccidentalConstruct a = Candidate(p.x - c.dx, p.y + c.dy, 2);
        TSPoint displaced;
        EXPECT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, false) == kAccidentalLinked, c.linked);
    }
}

TEST_F(AccidentalConstructsTest, WithItsHeadTheBoundsEndBeforeTheHead)
{
    THeadConstruct* h = HeadAt(150, 4);
    dispatcher->SetNominalHeadWidth(10);
    TAccidentalConstruct a = Candidate(h->GetAnchor().x - 14, h->GetAnchor().y, 2);
    TAccidentalConstruct* kept = Keep(a);
    ASSERT_EQ(kept->head, h);
    EXPECT_EQ(h->accidental, kept);
    kept->rect = TSRect{kept->centre.x - 6, kept->centre.y - 9, kept->centre.x + 20, kept->centre.y + 9};
    EXPECT_EQ(kept->GetBounds().right, h->GetAnchor().x - 5);
}

// A head's accidental meets a second candidate left of it.
TEST_F(AccidentalConstructsTest, RivalForAHead)
{
    struct Case { uint8_t first, second; bool evaluate; int8_t result; bool taken; };
    const Case cases[] = {
        {2, 2, false, kAccidentalNotLinked, false},
        {3, 2, false, kAccidentalNotLinked, false},
        {3, 3, false, kAccidentalDisplacedRival, true},
        {3, 3, true, kAccidentalLinked, false},
        {2, 2, true, kAccidentalNotLinked, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.first) * 10 + c.second);
        dispatcher->GetConstructs().DestroyPassConstructs();
        THeadConstruct* h = HeadAt(150, 4);
        const TSPoint p = h->GetAnchor();
        TAccidentalConstruct first = Candidate(p.x - 12, p.y, c.first);
        TAccidentalConstruct* rival = Keep(first);
        ASSERT_EQ(h->accidental, rival);
        TAccidentalConstruct second = Candidate(p.x - 22, p.y, c.second);
        TSPoint displaced;
        EXPECT_EQ(AttachAccidentalToHead(*dispatcher, second, displaced, 60, nullptr, c.evaluate), c.result);
        if (c.result == kAccidentalDisplacedRival)
        {
            EXPECT_EQ(displaced, (TSPoint{rival->centre.x, dispatcher->GetBitmapHeight() - 1 - rival->centre.y}));
        }
        // Registered for good, the displaced rival no longer counts as linked.
        if (c.taken)
        {
            TAccidentalConstruct again = Candidate(p.x - 22, p.y, c.second);
            TAccidentalConstruct* kept = Keep(again);
            EXPECT_EQ(h->accidental, kept);
            EXPECT_TRUE(kept->linkFlags & TAccidentalConstruct::kLinked);
            EXPECT_FALSE(rival->linkFlags & TAccidentalConstruct::kLinked);
        }
        else if (!c.evaluate)
        {
            EXPECT_EQ(h->accidental, rival);
        }
    }
}

TEST_F(AccidentalConstructsTest, SecondFlatBeforeAHeadWithAFlatMakesDoubleFlats)
{
    THeadConstruct* h = HeadAt(150, 4);
    const TSPoint p = h->GetAnchor();
    auto* headRegion = dynamic_cast<TContiguousRegion*>(h->GetRegion());
    // The first flat drawn on the head's own region, committed there.
    TAccidentalConstruct first(headRegion, TSPoint{p.x - 8, p.y}, 0, 3, 0);
    first.episodeIndex = 7;
    TAccidentalConstruct* one = Keep(first);
    ASSERT_EQ(one->head, h);
    headRegion->GetConstructInfos().push_back(one);
    TAccidentalConstruct second = Candidate(p.x - 18, p.y, 3);
    TAccidentalConstruct* two = Keep(second);
    EXPECT_EQ(two->type, TAccidentalConstruct::kDoubleFlat);
    EXPECT_EQ(one->type, TAccidentalConstruct::kDoubleFlat);
    EXPECT_EQ(two->partnerEpisode, 7);
    EXPECT_EQ(h->accidental, two);
    // A sharp there instead stays a sharp and leaves the flat alone.
    one->type = 3;
    TAccidentalConstruct sharp = Candidate(p.x - 18, p.y, 2);
    TSPoint displaced;
    AttachAccidentalToHead(*dispatcher, sharp, displaced, 60, nullptr, true);
    EXPECT_EQ(sharp.type, 2);
    EXPECT_EQ(one->type, 3);
}

// A key's flat whose bowl the stem stage read as a head on its upright: the flats left of it are
// no accidentals of that head, or the key signature loses them to a note that is not there. A
// flat drawn in one with its own head still leaves the head to a second flat.
TEST_F(AccidentalConstructsTest, AHeadReadIntoAnotherAccidentalsInkTakesNone)
{
    enum Owner { kNone, kAccidentalOfAnotherHead, kAccidentalOfThisHead };
    struct Case { const char* what; Owner owner; bool linked; };
    const Case cases[] = {
        {"a region nobody owns", kNone, true},
        {"a committed flat standing before a note further right", kAccidentalOfAnotherHead, false},
        {"a committed flat standing before this very head", kAccidentalOfThisHead, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dispatcher->GetConstructs().DestroyPassConstructs();
        THeadConstruct* note = HeadAt(290, 2);
        THeadConstruct* bowl = HeadAt(150, 4);
        auto* region = dynamic_cast<TContiguousRegion*>(bowl->GetRegion());
        ASSERT_NE(region, nullptr);
        TAccidentalConstruct flat(region, bowl->GetAnchor(), 0, 3, 0);
        flat.head = c.owner == kAccidentalOfThisHead ? bowl : note;
        region->SetOwner(c.owner == kNone ? nullptr : &flat);
        TAccidentalConstruct a = Candidate(bowl->GetAnchor().x - Reach() * 60 / 100, bowl->GetAnchor().y, 3);
        TSPoint displaced;
        EXPECT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, false) == kAccidentalLinked, c.linked);
        EXPECT_EQ(a.head, c.linked ? bowl : nullptr);
        EXPECT_EQ((a.linkFlags & TAccidentalConstruct::kLevelWithHead) != 0, c.linked);
        region->SetOwner(nullptr);
    }
}

// A beamed note's head shares one region with its group's stems and beam: to an accidental
// standing left of that region the head offers a head's height round its anchor, not the whole
// group's rows. One standing inside the region's rectangle (ink read as a sign among two touching
// voices) still meets the region's rows.
TEST_F(AccidentalConstructsTest, AHeadOnAWideRegionOffersItsOwnRows)
{
    struct Case { bool inside; int32_t dy; bool linked; };
    const Case cases[] = {{false, 0, true},  {false, kStaffGap / 2, true},  {false, -kStaffGap / 2, true},
                          {false, 3 * kStaffGap, false}, {false, -3 * kStaffGap, false}, {true, 3 * kStaffGap, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dy + (c.inside ? 1000 : 0));
        dispatcher->GetConstructs().DestroyPassConstructs();
        const int32_t dx = Reach() * 60 / 100;
        // The head's region is the group's: four spaces above and below the head, and on to the right.
        THeadConstruct* h = HeadAt(150, 4, c.inside ? dx + 5 : 5, 40, 4 * kStaffGap);
        const TSPoint p = h->GetAnchor();
        TAccidentalConstruct a = Candidate(p.x - dx, p.y + c.dy, 2);
        TSPoint displaced;
        EXPECT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, false) == kAccidentalLinked, c.linked);
    }
}

TEST_F(AccidentalConstructsTest, AFullVectorRefusesTheCandidate)
{
    auto& all = Accidentals();
    TAccidentalConstruct filler = Candidate(60, 80, 2);
    while (all.HasRoom()) all.Add(filler);
    TAccidentalConstruct* first = &all[0];
    TAccidentalConstruct a = Candidate(80, 80, 2);
    TAccidentalConstruct* p = &a;
    bool linked = true;
    EXPECT_FALSE(RegisterAccidental(*dispatcher, a.GetRegion()->GetBounds(), 50, p, linked, 3));
    EXPECT_EQ(p, &a);
    EXPECT_FALSE(linked);
    EXPECT_EQ(&all[0], first);  // nothing moved
}

// Key members are averaged as rated: an unlinked member's half confidence is the candidate's view.
TEST_F(AccidentalConstructsTest, KeyRatingReadsTheStoredConfidence)
{
    TKeySignatureConstruct key(nullptr, nullptr);
    TAccidentalConstruct a = Candidate(60, 80, 2), b = Candidate(70, 80, 2);
    a.SetConfidence(50), b.SetConfidence(50);
    key.members = {&b, &a};
    EXPECT_EQ(a.GetConfidence(), 25);
    EXPECT_EQ(key.GetConfidence(), 50 - 20 + 40);
}

// A stem with heads read into the accidental's own ink (a natural's uprights and the holes between
// them): the natural is rated well ahead of it, the sharp and the flat some 50 points less; the
// stem that carries the accidental's own head is never its rival.
TEST_F(AccidentalConstructsTest, ANaturalOutranksAStemReadIntoIt)
{
    int16_t rating[4] = {};
    for (uint8_t type : {1, 2, 3})
    {
        SCOPED_TRACE(int(type));
        dispatcher->GetConstructs().DestroyPassConstructs();
        THeadConstruct* h = HeadAt(150, 4);
        const TSPoint p = h->GetAnchor();
        TAccidentalConstruct a = Candidate(p.x - 20, p.y, type);
        TSPoint displaced;
        ASSERT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, true), kAccidentalLinked);
        ASSERT_EQ(a.head, h);
        // The false chord: a stem on the accidental's region with two heads inside it.
        TStemConstruct* inside = dispatcher->GetConstructs().stems.Add(a.GetRegion(), nullptr);
        inside->x = a.centre.x + 3;
        inside->role = kStemHeadsAtLowerEnd;
        for (int dy : {-4, 4})
        {
            THeadConstruct* fake = dispatcher->GetConstructs().heads.Add(a.GetRegion(), TSPoint{a.centre.x, a.centre.y + dy}, 3);
            fake->SetParent(inside);
            inside->heads.push_back(fake);
        }
        rating[type] = a.RateRelation(inside);
        EXPECT_EQ(a.RateRelation(h->GetParent()), -100);
    }
    EXPECT_GE(rating[1], 80);
    EXPECT_GE(rating[1] - rating[2], 40);
    EXPECT_GE(rating[1] - rating[3], 40);
}

}  // namespace

namespace {

// On a scanned page a beamed note's stem is read both ways up, the second time with a "head" at its
// beamed end; both heads share the group's region, so a sign inside that region's rectangle meets
// either. The head level with the sign keeps it, whichever reading of the column comes later; a
// second stem on another column is no such reading and is weighed as before.
TEST_F(AccidentalConstructsTest, OneColumnReadBothWaysLeavesTheSignOnTheHeadLevelWithIt)
{
    struct Case { int16_t falsePosition; int32_t falseColumn; bool levelKeeps; };
    const Case cases[] = {{-3, 0, true}, {11, 0, true}, {-3, 6, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.falsePosition * 100 + c.falseColumn);
        dispatcher->GetConstructs().DestroyPassConstructs();
        const int32_t dx = Reach() * 60 / 100;
        // The group's region reaches left past the sign and over both ends of the stem.
        THeadConstruct* h = HeadAt(150, 4, dx + 5, 40, 5 * kStaffGap);
        auto& k = dispatcher->GetConstructs();
        const int32_t y0 = Staff(0).GetPositionY(145, 0), y8 = Staff(0).GetPositionY(145, 8);
        const TSPoint q{145 - c.falseColumn, y0 + (y8 - y0) * c.falsePosition / 8};
        THeadConstruct* beamEnd = k.heads.Add(h->GetRegion(), q, c.falsePosition);
        beamEnd->SetStaffId(0);
        TStemConstruct* again = k.stems.Add(Region(TSRect{149 - c.falseColumn, q.y, 151 - c.falseColumn, h->GetAnchor().y}), nullptr);
        again->x = 150 - c.falseColumn;
        again->heads.push_back(beamEnd);
        beamEnd->SetParent(again);
        const TSPoint p = h->GetAnchor();
        TAccidentalConstruct a = Candidate(p.x - dx, p.y, 3);
        TSPoint displaced;
        ASSERT_EQ(AttachAccidentalToHead(*dispatcher, a, displaced, 60, nullptr, false), kAccidentalLinked);
        EXPECT_EQ(a.head == h, c.levelKeeps);
    }
}

}  // namespace
