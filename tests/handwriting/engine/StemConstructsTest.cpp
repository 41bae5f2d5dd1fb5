// The stem construct: its boxes for both head ends, the regions it uses, the copy for another
// region, its length allowance, staff positions along it with ledger lines, the beam attach y,
// its confidence and its relation to a stemless chord.
#include "StemFixture.h"

#include "engine/BitmapRegions.h"

using StemConstructTest = StemParseTest;

TEST_F(StemConstructTest, BoxesAndOutputRectForEitherHeadEnd)
{
    // A 2-pixel line from row 40 to row 100 at x 100; the head is taken a stave size wide round its
    // anchor while no head extent is known.
    struct Case
    {
        uint32_t role;
        TSPoint anchor;
        TSRect bounds, lineBox, headBox, output;
    };
    const Case cases[] = {
        {kStemHeadsAtUpperEnd, {105, 95}, {99, 40, 110, 100}, {100, 40, 101, 100}, {99, 90, 110, 100}, {140, 100, 200, 101}},
        {kStemHeadsAtLowerEnd, {95, 45}, {90, 40, 101, 100}, {100, 40, 101, 100}, {90, 40, 101, 50}, {140, 100, 200, 101}},
    };
    for (const Case& c : cases)
    {
        TContiguousRegion* region = Region({TSRect{88, 39, 111, 101}});
        TStemConstruct* stem = Stem(c.role, 100, 40, 100, region);
        EXPECT_EQ(stem->ComputeGeometry(nullptr, nullptr), nullptr) << "no heads, no bounds";
        Head(stem, c.anchor, 4);
        TSRect line{}, head{}, out{};
        const TSRect* bounds = stem->ComputeGeometry(&line, &head);
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(*bounds, c.bounds) << c.role;
        EXPECT_EQ(line, c.lineBox) << c.role;
        EXPECT_EQ(head, c.headBox) << c.role;
        ASSERT_TRUE(stem->GetOutputRect(out));
        EXPECT_EQ(out, c.output) << c.role;
        EXPECT_EQ(stem->GetKind(), kConstructStem);
        EXPECT_EQ(stem->IsStem(), c.role == kStemHeadsAtUpperEnd);
    }
}

TEST_F(StemConstructTest, ComponentsAndCopiesForAnotherRegion)
{
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    Head(stem, {104, 96}, 4)->SetPair(true);
    Head(stem, {104, 86}, 2)->SetPair(true);
    std::vector<TComponentContiguousRegion> own;
    stem->CollectComponents(own);
    EXPECT_EQ(own.size(), 1u) << "every part on the stem's own region";

    EXPECT_EQ(stem->SplitForRegion(stem->GetRegion(), dispatcher->GetConstructs().stems), nullptr);
    TContiguousRegion* other = Region({TSRect{120, 80, 126, 86}});
    TStemConstruct* single = Stem(kStemHeadsAtUpperEnd, 140, 40, 100);
    Head(single, {123, 83}, 3, other)->SetPair(true);
    EXPECT_EQ(single->SplitForRegion(other, dispatcher->GetConstructs().stems), nullptr) << "one head";

    THeadConstruct* away = Head(stem, {123, 83}, 3, other);
    away->SetPair(true);
    away->headFlags |= 0x20;
    std::vector<TComponentContiguousRegion> parts;
    stem->CollectComponents(parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].region, other);
    EXPECT_EQ(parts[1].flags, 3);

    TConstructVector<TStemConstruct>& vector = dispatcher->GetConstructs().stems;
    TStemConstruct* copy = stem->SplitForRegion(other, vector);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(vector.size(), 1u);
    EXPECT_EQ(copy->GetHeadCount(), 2);
    EXPECT_EQ(stem->GetHeadCount(), 3) << "the stem keeps its heads";
    for (THeadConstruct* h : copy->heads) EXPECT_EQ(h->GetParent(), copy);

    TConstructVector<TStemConstruct> full(0);
    EXPECT_EQ(stem->SplitForRegion(other, full), nullptr) << "no room, no copy";
}

TEST_F(StemConstructTest, LengthAllowance)
{
    struct Case
    {
        int32_t length;
        bool beamed;
        int16_t farPosition;
        int32_t allowance;
    };
    // S = 10: unbeamed a quarter of the length within S .. 125 % of S, one eighth more for a chord
    // far below the staff; beamed a quarter within S/2 .. 125 %.
    const Case cases[] = {
        {0, false, 4, 10}, {0, false, -4, 11}, {0, false, -2, 10}, {48, false, 4, 12},
        {100, false, 4, 12}, {100, false, -4, 13}, {0, true, 4, 5}, {40, true, 4, 10}, {100, true, -4, 12},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        Head(stem, {104, 96}, c.farPosition);
        EXPECT_EQ(stem->LengthAllowance(c.length, c.beamed), c.allowance)
            << c.length << " " << c.beamed << " " << c.farPosition;
    }
}

TEST_F(StemConstructTest, PositionOfPointWithAndWithoutLedgers)
{
    const TStaffInfo* staff = Staff();
    TStemConstruct* plain = Stem(kStemHeadsAtLowerEnd, 100, 110, 130);
    EXPECT_EQ(plain->PositionOfPoint({100, staff->GetPositionY(100, 3)}, false, false, nullptr), 3);
    EXPECT_EQ(plain->PositionOfPoint({100, staff->GetPositionY(100, 8)}, false, false, nullptr), 8);

    // Two ledger lines inferred on each side from a reach of 2.5 spacings: position 12 (and -4
    // below) lies on a ledger line that has no line primitive.
    TStemConstruct* up = Stem(kStemHeadsAtUpperEnd, 100, 110, kMaxY + 25);
    TSpotLines* high = Spot(up);
    ASSERT_EQ(high->GetLedgerCountHigh(), 2);
    EXPECT_EQ(up->PositionOfPoint({100, high->GetSlot(12).y}, false, false, nullptr), 11);
    EXPECT_EQ(up->PositionOfPoint({100, high->GetSlot(12).y}, false, true, nullptr), 12) << "no adjusting";
    EXPECT_EQ(up->TopLedgerPosition(), 12);
    TStemConstruct* down = Stem(kStemHeadsAtLowerEnd, 140, kMinY - 25, 130);
    TSpotLines* low = Spot(down);
    ASSERT_EQ(low->GetLedgerCountLow(), 2);
    EXPECT_EQ(down->PositionOfPoint({140, low->GetSlot(-4).y}, false, false, nullptr), -3);
    EXPECT_EQ(down->BottomLedgerPosition(), -4);

    // One short ledger on each side: a point on it takes the space beside it, towards the staff.
    Make(true);
    TStemConstruct* upper = Stem(kStemHeadsAtUpperEnd, 100, 110, 160);
    Ledger(151, 92, 108);
    ASSERT_EQ(Spot(upper)->GetLedgerCountHigh(), 1);
    EXPECT_EQ(upper->PositionOfPoint({100, 151}, false, false, nullptr), 9);
    Make(true);
    TStemConstruct* lower = Stem(kStemHeadsAtLowerEnd, 100, 80, 130);
    Ledger(87, 92, 108);
    ASSERT_EQ(Spot(lower)->GetLedgerCountLow(), 1);
    EXPECT_EQ(lower->PositionOfPoint({100, 87}, false, false, nullptr), -1);
}

TEST_F(StemConstructTest, PositionOfPointAgainstLongLedgers)
{
    // Ledgers 2.4 S wide: a point within a quarter stave size of the line is on it, one farther
    // off takes the space on its side, below the staff as above it.
    struct Case
    {
        bool above;
        int32_t y;
        int16_t position;
    };
    const Case cases[] = {
        {true, 148, 9}, {true, 149, 10}, {true, 151, 10}, {true, 153, 10},
        {false, 89, -2}, {false, 87, -2}, {false, 85, -2}, {false, 90, -1},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = c.above ? Stem(kStemHeadsAtUpperEnd, 100, 110, 160) : Stem(kStemHeadsAtLowerEnd, 100, 80, 130);
        Ledger(c.above ? 151 : 87, 88, 112);
        TSpotLines* lines = Spot(stem);
        ASSERT_TRUE(lines->HasLedgerLines(true)) << c.y;
        EXPECT_EQ(stem->PositionOfPoint({100, c.y}, false, false, nullptr), c.position) << c.y;
    }
}

TEST_F(StemConstructTest, BeamAttachY)
{
    struct Case
    {
        uint32_t role;
        int32_t beamY;
        int32_t attach;
    };
    // Line 40 .. 100, anchor row 70, S = 10.
    const Case cases[] = {
        {kStemHeadsAtUpperEnd, 100, 100},  // at the line's end: S/2 past the beam, never past the end
        {kStemHeadsAtUpperEnd, 40, 54},    // a stave size past the beam, 40 % more below the anchor
        {kStemHeadsAtLowerEnd, 40, 40},
        {kStemHeadsAtLowerEnd, 100, 86},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = Stem(c.role, 100, 40, 100);
        TLinePrimitive* beam = Line({80, c.beamY}, {120, c.beamY}, nullptr);
        EXPECT_EQ(stem->ComputeBeamAttachY({beam}), c.attach) << c.role << " " << c.beamY;
        EXPECT_EQ(stem->beamAttachY, c.attach);
    }
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    EXPECT_EQ(stem->ComputeBeamAttachY({Line({120, 60}, {160, 60}, nullptr)}), kEmptyValue) << "no beam over the stem";
}

TEST_F(StemConstructTest, ConfidenceFromLineAndHeads)
{
    struct Case
    {
        int16_t line, head;
        uint32_t flags;
        int16_t confidence;
    };
    const Case cases[] = {
        {30, 12, 0, 21}, {30, 10, 0, 10}, {8, 90, 0, 8}, {100, 40, TStemConstruct::kStemBeamed, 70},
        {30, 12, TStemConstruct::kStemHeadMeanOnly, 12}, {100, 40, TStemConstruct::kStemHeadMeanOnly, 40},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        stem->flags = c.flags;
        Head(stem, {104, 96}, 4)->SetConfidence(int16_t(c.head - 6));
        Head(stem, {104, 86}, 2)->SetConfidence(int16_t(c.head + 6));
        EXPECT_EQ(stem->ComputeConfidenceFrom(c.line), c.confidence) << c.line << "/" << c.head;
        EXPECT_EQ(stem->GetConfidence(), c.confidence);
    }
}

TEST_F(StemConstructTest, RelationToStemlessChordsAndRivals)
{
    TContiguousRegion* chordRegion = Region({TSRect{60, 60, 70, 68}});
    TStemConstruct* chord = Stem(kStemless, 65, 60, 68, chordRegion);
    chord->flags = TStemConstruct::kStemHeadMeanOnly | TStemConstruct::kStemStemlessFlag;
    Head(chord, {65, 64}, 3);

    TStemConstruct* oneHead = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    Head(oneHead, {104, 96}, 4)->headFlags = 0x10;
    TStemConstruct* twoHeads = Stem(kStemHeadsAtUpperEnd, 140, 40, 100);
    Head(twoHeads, {144, 96}, 4)->headFlags = 0x10;
    Head(twoHeads, {144, 86}, 2)->headFlags = 0x10;
    TStemConstruct* alongside =
        Stem(kStemHeadsAtUpperEnd, 140, 40, 70, static_cast<TContiguousRegion*>(twoHeads->GetRegion()));

    EXPECT_EQ(chord->RateRelation(oneHead), 0) << "a stemless chord rates nothing";
    EXPECT_EQ(oneHead->RateRelation(chord), -1000);
    EXPECT_EQ(twoHeads->RateRelation(chord), 0);
    EXPECT_EQ(twoHeads->RateRelation(alongside), 50) << "the longer line of one region";
    EXPECT_EQ(alongside->RateRelation(twoHeads), -50);
    EXPECT_EQ(oneHead->RateRelation(twoHeads), 0);
}

TEST_F(StemConstructTest, RelationToAKeySignature)
{
    struct Case
    {
        int members;
        uint8_t type;
        uint32_t role;
        int32_t headY;
        int16_t score;
    };
    // Line 40 .. 100 at x 100, confidence 60; one head with head flag 0x1.
    const Case cases[] = {
        {3, 3, kStemHeadsAtUpperEnd, 70, -40},  // 60 / 3 - 60
        {2, 2, kStemHeadsAtLowerEnd, 70, -30},
        {1, 3, kStemHeadsAtUpperEnd, 70, -14},  // -(100 - 70) * 14 / (70 - 40)
        {1, 3, kStemHeadsAtUpperEnd, 40, 0},    // the head level with the stem's start: nothing to divide by
        {1, 3, kStemHeadsAtLowerEnd, 44, -20},  // the line at its region's left side
        {1, 2, kStemHeadsAtUpperEnd, 70, 0},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = Stem(c.role, 100, 40, 100);
        stem->SetConfidence(60);
        Head(stem, {104, c.headY}, 4);
        TKeySignatureConstruct key(nullptr, nullptr);
        key.accidentalType = c.type;
        std::vector<TAccidentalConstruct> accidentals(size_t(c.members), TAccidentalConstruct(nullptr, nullptr));
        for (TAccidentalConstruct& a : accidentals) key.members.push_back(&a);
        EXPECT_EQ(stem->RateRelation(&key), c.score) << c.members << " " << int(c.type) << " " << c.headY;
    }
}

TEST_F(StemConstructTest, SmallRulesOfTheLine)
{
    // Line 110 .. 160 at x 100 with its heads at the upper end; S = 10.
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 110, 160);
    THeadConstruct* head = Head(stem, {104, 156}, 10);
    const TStaffInfo& staff = *Staff();
    EXPECT_FALSE(stem->IsBelowStaff(staff));
    EXPECT_FALSE(stem->IsAboveStaff(staff));
    EXPECT_TRUE(Stem(kStemHeadsAtUpperEnd, 60, 150, 190)->IsAboveStaff(staff));
    EXPECT_TRUE(Stem(kStemHeadsAtLowerEnd, 60, 40, 90)->IsBelowStaff(staff));
    EXPECT_FALSE(TStemConstruct::LineOutsideStaff(*stem->GetLinePrimitive(), staff, 29));
    EXPECT_TRUE(TStemConstruct::LineOutsideStaff(*stem->GetLinePrimitive(), staff, 30)) << "start 110 above 139 - 30";

    // Past the highest head by at least half a space.
    EXPECT_EQ(stem->HeadToEndLength(), 161 - 110);
    EXPECT_EQ(stem->LineLengthAllowance(nullptr, false), 12) << "a quarter of 50, within S .. 125 %";

    struct Search
    {
        uint32_t shape;
        int32_t y, low, high;
    };
    const Search searches[] = {{0x10, kEmptyValue, 164, 169}, {0, kEmptyValue, 151, 156}, {0, 120, 111, 116}};
    for (const Search& c : searches)
    {
        head->shapeFlags = c.shape;
        EXPECT_EQ(stem->HeadSearchLow(*head, c.y), c.low) << c.shape << " " << c.y;
        EXPECT_EQ(stem->HeadSearchHigh(*head, c.y), c.high) << c.shape << " " << c.y;
    }
    TSPoint p{};
    ASSERT_TRUE(stem->PointAtQuarter(p));
    EXPECT_EQ(p, (TSPoint{100, 148}));
    ASSERT_TRUE(stem->BeamAnchorPoint(p, kEmptyValue));
    EXPECT_EQ(p, (TSPoint{102, 165}));

    EXPECT_TRUE(stem->ReachesX(100));
    EXPECT_TRUE(stem->ReachesX(114)) << "the head at 104 reaches a stave size on";
    EXPECT_FALSE(stem->ReachesX(115));
    EXPECT_EQ(stem->CountHeadsWithout(0x2), 1);
    EXPECT_EQ(stem->CountHeadsWithout(0x1), 0);
    TAccidentalConstruct sharp(nullptr, nullptr), other(nullptr, nullptr);
    head->accidental = &sharp;
    EXPECT_TRUE(stem->HasAccidental(&sharp));
    EXPECT_FALSE(stem->HasAccidental(&other));

    stem->flags = 0x2030 | 0x1;
    EXPECT_FALSE(stem->IsLengthExempt(false));
    stem->flags |= 0x400;
    EXPECT_TRUE(stem->IsLengthExempt(false));
    EXPECT_FALSE(stem->IsLengthExempt(true)) << "beamed: bit 11 decides";
    stem->flags |= 0x80;
    EXPECT_FALSE(stem->IsLengthExempt(false)) << "a stemless chord: bit 11 decides";
    stem->EmptyHeads();
    EXPECT_EQ(stem->GetHeadCount(), 0);
    EXPECT_EQ(stem->flags, 0x401u);

    EXPECT_EQ(stem->PositionInStaff(staff.GetPositionY(100, 5), false), 5);
    EXPECT_EQ(stem->PositionInStaff(kMaxY + 30, false), kPositionAboveRange);
    EXPECT_EQ(stem->PositionInStaff(kMaxY + 30, true), kPositionAboveRange) << "flags 0: not clamped";
}
