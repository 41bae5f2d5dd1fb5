// The stem construct: its boxes for both head ends, the regions it uses, the copy for another
// region, its length allowance, staff positions along it with ledger lines, the beam attach y,
// its confidence with its line score, and its relations to rival constructs.
#include "StemFixture.h"

#include "engine/ArticulatedLines.h"
#include "engine/BitmapRegions.h"
#include "engine/ObjectAccumulator.h"

// A line whose trace ran from its lower end up, as a pen stroke's may.
struct TReversedLine : TLinePrimitive
{
    using TLinePrimitive::TLinePrimitive;
    TSPoint GetStart() const override { return TLinePrimitive::GetEnd(); }
    TSPoint GetEnd() const override { return TLinePrimitive::GetStart(); }
};

class StemConstructTest : public StemParseTest
{
protected:
    // A stem of the parse's own vector: a line from row 40 to row 80 at x.
    TStemConstruct* ParseStem(TContiguousRegion* region, int32_t x, int16_t staff)
    {
        TStemConstruct* s = dispatcher->GetConstructs().stems.Add(region, nullptr);
        s->SetPrimitive(Line({x, 40}, {x, 80}, region));
        s->role = kStemHeadsAtLowerEnd, s->x = x;
        s->SetStaffId(staff);
        return s;
    }
};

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
    for (const bool scanned : {true, false})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(scanned ? "scanned" : "pen");
            Make(scanned);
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
}

TEST_F(StemConstructTest, ComponentsAndCopiesForAnotherRegion)
{
    for (const bool scanned : {true, false})
    {
        SCOPED_TRACE(scanned ? "scanned" : "pen");
        Make(scanned);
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

    // One short ledger on each side, as printed under a single head (1.6 S): a point on it is on
    // that ledger line, above the staff and below it (it had been given the space towards the staff,
    // a step off its pitch).
    struct ShortLedger
    {
        bool above;
        int32_t ledgerY, pointY;
        int16_t position;
    };
    const ShortLedger shortLedgers[] = {{true, 151, 151, 10}, {true, 151, 153, 10}, {false, 87, 87, -2}, {false, 87, 85, -2}};
    for (const ShortLedger& c : shortLedgers)
    {
        Make(true);
        TStemConstruct* stem = c.above ? Stem(kStemHeadsAtUpperEnd, 100, 110, 160) : Stem(kStemHeadsAtLowerEnd, 100, 80, 130);
        Ledger(c.ledgerY, 92, 108);
        TSpotLines* lines = Spot(stem);
        ASSERT_EQ(c.above ? lines->GetLedgerCountHigh() : lines->GetLedgerCountLow(), 1) << c.pointY;
        EXPECT_EQ(stem->PositionOfPoint({100, c.pointY}, false, false, nullptr), c.position) << c.pointY;
    }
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

TEST_F(StemConstructTest, CrossingPenaltyOfALongLineAtTheHeadEnd)
{
    // S = 10, heads at the upper end of a line from row 40 to row 100 at x 100: the box runs a
    // stave size beyond the line's lower end. A horizontal line longer than 16 (160 % of S) within
    // it costs 100 less its distance from that end as a share of 16.
    struct Case
    {
        const char* what;
        int32_t y, left, right;
        int16_t penalty;
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0},           {"4 rows past the end", 36, 90, 110, 75}, {"8 rows past", 32, 90, 110, 50},
        {"on the end", 40, 90, 110, 100}, {"too short", 36, 92, 106, 0},          {"beyond the box", 28, 90, 110, 0},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        Head(stem, {104, 96}, 4);
        if (c.right > c.left) Line({c.left, c.y}, {c.right, c.y}, nullptr);
        EXPECT_EQ(stem->CrossingPenalty(), c.penalty) << c.what;
    }
}

TEST_F(StemConstructTest, LineScoreOfAnUnbeamedStem)
{
    // A 2-pixel stem from row 40 to row 100 with one head at its upper end, alone on its region,
    // against the same stem broken by a gap, crossed near its free end by a long line, and with a
    // second tall line of its region beside it (four fifths of the score). The confidence takes the
    // line score and the head.
    const auto score = [&](const char* what) {
        Make(true);
        std::vector<TSRect> parts = {TSRect{100, 40, 101, 100}, TSRect{102, 92, 109, 99}};
        if (std::string(what) == "broken") parts = {TSRect{100, 40, 101, 60}, TSRect{100, 75, 101, 100}, TSRect{102, 92, 109, 99}};
        if (std::string(what) == "beside") parts.push_back(TSRect{112, 44, 113, 96});
        TContiguousRegion* region = Region(parts);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100, region);
        stem->expectedLength = 60;
        THeadConstruct* head = Head(stem, {105, 96}, 4);
        head->SetConfidence(80);
        if (std::string(what) == "crossed") Line({90, 36}, {110, 36}, nullptr);
        // The region owns the lines it lists.
        if (std::string(what) == "beside") region->GetLinePrimitives().push_back(new TLinePrimitive({112, 44}, {112, 96}, region, nullptr));
        // A pen stroke traced from its lower end: the line's own start is its bottom.
        TReversedLine reversed({100, 40}, {100, 100}, region, nullptr);
        if (std::string(what) == "traced upwards") stem->SetPrimitive(&reversed);
        const int16_t line = stem->LineScore(0);
        EXPECT_GE(line, 3) << what;
        EXPECT_LE(line, 100) << what;
        EXPECT_EQ(stem->ComputeConfidence(0), line > 10 ? (line + 80) / 2 : line) << what;
        return line;
    };
    const int16_t plain = score("plain");
    EXPECT_GT(plain, score("broken"));
    EXPECT_EQ(score("crossed"), plain * 55 / 100) << "a penalty of 75 takes 60 % of it";
    EXPECT_EQ(score("beside"), plain * 80 / 100);
    EXPECT_EQ(score("traced upwards"), plain);

    // A chord rated by its heads alone takes their mean whatever its line.
    Make(true);
    TStemConstruct* chord = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    chord->flags = TStemConstruct::kStemHeadMeanOnly;
    Head(chord, {104, 96}, 4)->SetConfidence(30);
    Head(chord, {104, 86}, 2)->SetConfidence(50);
    EXPECT_EQ(chord->ComputeConfidence(0), 40);
}

TEST_F(StemConstructTest, IsolatedFromParallelInkOfItsRegion)
{
    // S = 10: a stem from row 40 to row 100 (or 100 to 150 in the staff) at x 100 with its head at
    // its upper end, on the left.
    // A stroke of its region running beside the line a stave size (less an eighth) to its right
    // fails the strict test, though not where it crosses only as staff lines; beyond its head on
    // the left, beside the upper half, it marks flag bit 6.
    struct Case
    {
        const char* what;
        uint32_t role;
        std::vector<TSRect> beside;
        bool strict, isolated, leftMarked;
    };
    const Case cases[] = {
        {"clear", kStemHeadsAtUpperEnd, {}, true, true, false},
        {"ink on the right", kStemHeadsAtUpperEnd, {TSRect{109, 40, 110, 100}}, true, false, false},
        {"ink on the right, not strict", kStemHeadsAtUpperEnd, {TSRect{109, 40, 110, 100}}, false, true, false},
        {"ink on the left", kStemHeadsAtUpperEnd, {TSRect{70, 70, 86, 100}}, true, true, true},
        {"heads at the lower end", kStemHeadsAtLowerEnd, {TSRect{109, 40, 110, 100}}, true, true, false},
        // From row 100 to 150: the upper half crosses two staff lines of its region two rows thick.
        {"staff lines on the right", kStemHeadsAtUpperEnd, {TSRect{102, 129, 125, 130}, TSRect{102, 139, 125, 140}}, true, true,
         false},
        {"a stroke on the right beside the staff", kStemHeadsAtUpperEnd, {TSRect{109, 120, 110, 150}}, true, false, false},
    };
    for (const Case& c : cases)
    {
        Make(true);
        const bool inStaff = !c.beside.empty() && c.beside.back().bottom >= 120;
        const int32_t bottom = inStaff ? 100 : 40, top = inStaff ? 150 : 100;
        std::vector<TSRect> parts = {TSRect{100, bottom, 101, top}};
        parts.insert(parts.end(), c.beside.begin(), c.beside.end());
        TStemConstruct* stem = Stem(c.role, 100, bottom, top, Region(parts));
        Head(stem, {95, c.role == kStemHeadsAtUpperEnd ? top - 4 : 44}, 4);
        stem->flags = 0x40;
        EXPECT_EQ(stem->IsIsolated(c.strict), c.isolated) << c.what;
        EXPECT_EQ((stem->flags & 0x40) != 0, c.leftMarked || c.role != kStemHeadsAtUpperEnd) << c.what;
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

TEST_F(StemConstructTest, RelationToABarLine)
{
    // S = 10: a bar line shorter than 13 spaces yields to a stem with tails (50) or a found head
    // (25), else 14; a longer one costs 10 for each staff it spans (at most 4) and, spread over the
    // heads, 10 for each head marked on bar-line ink. A chord of halved heads loses 15 % of their share.
    struct Case
    {
        const char* what;
        int32_t barHeight;
        int16_t lastStaff;
        bool tails;
        uint32_t headFlags, secondHeadFlags, secondShape;
        int16_t score;
    };
    const Case cases[] = {
        {"short, with tails", 60, 0, true, 0x1, 0x1, 0, 50},
        {"short, a found head", 60, 0, false, 0x1, 0x1, 0, 25},
        {"short, no found head", 60, 0, false, 0, 0, 0, 14},
        {"short, one head of two halved", 60, 0, false, 0x1, 0x1, 0x10000, 18},
        {"long, two staves", 150, 1, false, 0x1, 0x1, 0, -20},
        {"long, one head of two on bar-line ink", 150, 1, false, 0x1, 0x400000, 0, -25},
        {"long, six staves count four", 150, 5, false, 0x1, 0x1, 0, -40},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        Head(stem, {104, 96}, 4)->headFlags = c.headFlags;
        THeadConstruct* second = Head(stem, {104, 86}, 2);
        second->headFlags = c.secondHeadFlags, second->shapeFlags = c.secondShape;
        if (c.tails) stem->tailCount = 1;
        TBarlineConstruct bar(nullptr, nullptr);
        bar.SetPrimitive(Line({160, 20}, {160, 20 + c.barHeight}, nullptr));
        bar.firstStaff = 0, bar.lastStaff = c.lastStaff;
        EXPECT_EQ(stem->RateRelation(&bar), c.score) << c.what;
    }
}

TEST_F(StemConstructTest, RelationToAQuarterRest)
{
    // S = 10: a chord within the staff scores 0 against a narrow rest (at most 17 wide), 5 with a
    // found head against a wider one and -5 without; a chord reaching two positions beyond the
    // staff's outer spaces 16 a step. Crossings the chord's parts (heads, tails and 2) do not
    // explain cost 16 each.
    struct Case
    {
        const char* what;
        uint32_t duration;
        int16_t position;
        uint32_t headFlags;
        int32_t restWidth;
        int16_t crossings;
        int16_t score;
    };
    const Case cases[] = {
        {"in the staff, a narrow rest", 32, 4, 0x1, 10, 3, 0},
        {"in the staff, a wide rest, a found head", 32, 4, 0x1, 25, 3, 5},
        {"in the staff, a wide rest, no found head", 32, 4, 0, 25, 3, -5},
        {"crossed twice more than explained", 32, 4, 0x1, 25, 5, -27},
        {"two steps below the staff", 32, -4, 0x1, 10, 0, 32},
        {"another rest", 16, -4, 0x1, 10, 0, 0},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        Head(stem, {104, 96}, c.position)->headFlags = c.headFlags;
        TRestConstruct rest(Region({TSRect{150, 100, 150 + c.restWidth - 1, 130}}), nullptr);
        rest.durationCode = c.duration, rest.mostCrossings = c.crossings;
        EXPECT_EQ(stem->RateRelation(&rest), c.score) << c.what;
    }
}

TEST_F(StemConstructTest, RelationToATailedRest)
{
    // The rest's stroke upright (1.571 rad, 0.41 from a tailed rest's 1.158: e = -5) or leaning like
    // one (slope 0.4, 1.190 rad: e = 22). A stem with a found head scores -e; one without loses 40
    // more when its heads lie at its upper end, found along it, and its x stands right of 60 % of
    // its region, and another 40 when they are region heads; a loss is forgiven in a region holding
    // more than two lines of the rest's size.
    struct Case
    {
        const char* what;
        bool leaning;
        uint32_t headFlags, shape;
        int32_t stemX;
        bool manyLines;
        int16_t score;
    };
    const Case cases[] = {
        {"upright, a found head", false, 0x1, 0, 100, false, 5},
        {"leaning, a found head", true, 0x1, 0, 100, false, -22},
        {"leaning, no found head", true, 0x10, 0, 80, false, -22},
        {"leaning, heads along it right in its region", true, 0x10, 0, 100, false, -62},
        {"leaning, region heads along it right in its region", true, 0x10, 0x40, 100, false, -102},
        {"leaning, no found head, a region of lines", true, 0x10, 0, 100, true, 0},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TContiguousRegion* region = Region({TSRect{70, 40, 101, 100}});
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, c.stemX, 40, 100, region);
        THeadConstruct* head = Head(stem, {c.stemX + 4, 96}, 4);
        head->headFlags = c.headFlags, head->shapeFlags = c.shape;
        if (c.manyLines)
            for (int i = 0; i < 3; ++i) Line({74 + 8 * i, 50}, {74 + 8 * i, 80}, region);
        TTailedRestConstruct rest(region, nullptr);
        rest.SetPrimitive(c.leaning ? Line({140, 40}, {164, 100}, nullptr) : Line({150, 40}, {150, 100}, nullptr));
        EXPECT_EQ(stem->RateRelation(&rest), c.score) << c.what;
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

TEST_F(StemConstructTest, HoleEndingAtTheLeftSideMovesTheBounds)
{
    // A stem with its head at the lower end, bounds from x 90 (the head taken a stave size wide round
    // x 95); a ring drawn on the stem's region, its hole's last column given. A hole ending at the
    // bounds' left side or up to a quarter space inside it is not the stem's.
    struct Case
    {
        int32_t holeLastX;
        uint32_t flags;
        int32_t left;
    };
    const Case cases[] = {
        {87, 0, 90},                 // ends two columns left of the bounds: kept
        {88, 0, 91},                 // its right side one pixel left of them
        {90, 0, 93},                 // inside by a column
        {91, 0, 90},                 // a quarter space inside: the stem's own
        {88, TStemConstruct::kStemStemlessFlag, 90},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.holeLastX);
        Make(true);
        const int32_t l = c.holeLastX - 4, r = c.holeLastX + 1;  // a 4-pixel hole in a 1-pixel ring
        TContiguousRegion* region = Region({TSRect{100, 40, 101, 100}, TSRect{l - 1, 60, r, 60}, TSRect{l - 1, 65, r, 65},
                                            TSRect{l - 1, 60, l - 1, 65}, TSRect{r, 60, r, 65}, TSRect{80, 100, 80, 100}});
        ASSERT_TRUE(region->AnalyseClosures(nullptr));
        ASSERT_EQ(region->GetFlags() & 0x8, 0x8u);
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
        stem->flags = c.flags;
        Head(stem, {95, 45}, 4);
        ASSERT_NE(stem->ComputeGeometry(nullptr, nullptr), nullptr);
        EXPECT_EQ(stem->GetBounds().left, c.left);
    }
}


TEST_F(StemConstructTest, WithdrawRemovesThisStemNotAnotherAtItsX)
{
    // Another staff's stem at the same x, and a copy made for another region (same serial id),
    // stand before the withdrawn stem in the parse's vector; only the withdrawn one goes.
    TObjectAccumulator& acc = dispatcher->GetAccumulator();
    TStemConstruct* other = ParseStem(Region({TSRect{100, 40, 101, 80}}), 100, 1);
    TStemConstruct* stem = ParseStem(Region({TSRect{100, 140, 101, 180}}), 100, 0);
    TStemConstruct* copy = dispatcher->GetConstructs().stems.Add(*stem);
    ASSERT_EQ(copy->GetSerial(), stem->GetSerial());
    acc.Accumulate(other), acc.Accumulate(stem);
    EXPECT_TRUE(stem->Withdraw());
    EXPECT_TRUE(stem->IsDeleted());
    EXPECT_FALSE(other->IsDeleted()) << "another staff's stem at the same x";
    EXPECT_FALSE(copy->IsDeleted()) << "the copy is another stem";
    EXPECT_TRUE(other->IsAccumulated(false));

    // A stem outside the vector (a by-value copy held elsewhere) takes its vector twin with it.
    TStemConstruct outside(*other);
    EXPECT_TRUE(outside.Withdraw());
    EXPECT_TRUE(other->IsDeleted());
    EXPECT_FALSE(outside.Withdraw()) << "no record left: nothing removed";
}

TEST_F(StemConstructTest, WithdrawFromABeamGroup)
{
    struct Case
    {
        size_t members, withdrawn;
        bool answer;
        size_t listAfter;
        bool recordAfter[3];  // a live chord record
        int marked;           // the member whose record is marked withdrawn, -1 none
    };
    const Case cases[] = {
        {1, 0, false, 1, {true}, -1},               // no group of one: nothing withdrawn
        {2, 0, true, 2, {false, false}, -1},        // two stems go together
        {3, 0, true, 2, {false, true, true}, 1},    // the first leaves; the next is marked
        {3, 1, true, 2, {true, false, true}, -1},   // a later one only leaves
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.members << " " << c.withdrawn);
        Make(true);
        TObjectAccumulator& acc = dispatcher->GetAccumulator();
        TBeamGroupConstruct* group = dispatcher->GetConstructs().beamGroups.Add(Region({TSRect{0, 90, 100, 95}}), nullptr);
        group->SetStaffId(0);
        std::vector<TStemConstruct*> members;
        for (size_t i = 0; i < c.members; ++i)
        {
            const int32_t x = 10 + 20 * int32_t(i);
            TStemConstruct* s = ParseStem(Region({TSRect{x, 40, x + 1, 80}}), x, 0);
            s->SetParent(group);
            s->flags = TStemConstruct::kStemBeamed;
            group->stems.push_back(s);
            members.push_back(s);
        }
        acc.Accumulate(group);
        for (TStemConstruct* s : members) ASSERT_TRUE(s->IsAccumulated(false));
        EXPECT_EQ(members[c.withdrawn]->Withdraw(), c.answer);
        EXPECT_EQ(group->stems.size(), c.listAfter);
        EXPECT_EQ(members[c.withdrawn]->IsDeleted(), c.answer);
        for (size_t i = 0; i < c.members; ++i)
        {
            THNPChord* chord = nullptr;
            EXPECT_EQ(acc.FindChord(members[i], &chord), c.recordAfter[i]) << i;
            if (chord)
            {
                EXPECT_EQ(chord->withdrawn == 3, int(i) == c.marked) << i;
            }
        }
        if (c.members == 3 && c.withdrawn == 0)
        {
            EXPECT_EQ(members[0]->GetParent(), nullptr);
        }
    }
}

TEST_F(StemConstructTest, RemovingTheLastButOneStemRemovesTheBeamGroup)
{
    struct Case
    {
        int members, removed;
        bool groupGone;
    };
    const Case cases[] = {{2, 1, true}, {3, 1, false}, {3, 2, true}, {1, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.members << " " << c.removed);
        Make(true);
        TBeamGroupConstruct* group = dispatcher->GetConstructs().beamGroups.Add(Region({TSRect{0, 90, 100, 95}}), nullptr);
        for (int i = 0; i < c.members; ++i)
        {
            TStemConstruct* s = ParseStem(Region({TSRect{10 + 20 * i, 40, 11 + 20 * i, 80}}), 10 + 20 * i, 0);
            s->SetParent(group);
            group->stems.push_back(s);
        }
        for (int i = 0; i < c.removed; ++i) EXPECT_TRUE(group->stems[size_t(i)]->Remove());
        EXPECT_EQ(group->IsDeleted(), c.groupGone);
    }
}

TEST_F(StemConstructTest, ReinitMakesTheStemNewForAnotherRegion)
{
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    Head(stem, {104, 96}, 4);
    Spot(stem);
    TTailConstruct* tail = TTailConstruct::Make(Region({TSRect{102, 80, 110, 84}}), stem);
    tail->Retain();  // another holder keeps it alive
    stem->tails.push_back(tail), stem->countedTails = true;
    stem->tailCount = 1, stem->tailLength = 20, stem->dotCount = 1, stem->angle = 2.0;
    stem->beamLeftX = 3, stem->beamAttachY = 50, stem->topBeamPoint = {1, 2};
    const int32_t serial = stem->GetSerial();
    TContiguousRegion* other = Region({TSRect{150, 40, 151, 100}});

    stem->Reinit(other, 0x20000);
    EXPECT_EQ(stem->GetRegion(), other);
    EXPECT_NE(stem->GetSerial(), serial);
    EXPECT_EQ(stem->role, kStemUndecided);
    EXPECT_EQ(stem->flags, 0x20000u);
    EXPECT_EQ(stem->angle, 1000.0);
    EXPECT_EQ(stem->x, kEmptyValue);
    EXPECT_EQ(stem->headEndY, kEmptyValue);
    EXPECT_EQ(stem->beamAttachY, kEmptyValue);
    EXPECT_EQ(stem->beamLeftX, 0);
    EXPECT_EQ(stem->tailCount, 0);
    EXPECT_EQ(stem->tailLength, 0);
    EXPECT_EQ(stem->dotCount, 0);
    EXPECT_TRUE(stem->topBeamPoint.IsEmpty());
    EXPECT_EQ(stem->spotLines, nullptr);
    EXPECT_EQ(stem->GetHeadCount(), 0);
    EXPECT_TRUE(stem->tails.empty());
    EXPECT_EQ(tail->refCount, 1) << "released once, the other holder's count left";
    EXPECT_EQ(stem->ComputeGeometry(nullptr, nullptr), nullptr);
    tail->Release();
}

TEST_F(StemConstructTest, FullBoundsCutAtTheHeadsApart)
{
    // Heads at the upper end of a line from 40 to 100: one found along the stem at y 96, one at
    // y 80; each on a 5 x 5 region of its own beside the line. A tail reaches x 130.
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    TContiguousRegion* r1 = Region({TSRect{102, 94, 106, 98}});
    TContiguousRegion* r2 = Region({TSRect{102, 78, 106, 82}});
    Head(stem, {104, 96}, 4, r1)->headFlags = 0x10;
    Head(stem, {104, 80}, 1, r2);
    TTailConstruct tail(Region({TSRect{102, 60, 129, 62}}), stem);
    tail.tailRect = tail.GetRegion()->GetBounds();
    stem->tails.push_back(&tail);
    const TSRect bounds = stem->GetBounds();

    struct Case
    {
        const char* what;
        TSRect arg;
        bool withArg;
        int32_t bottom;
    };
    const Case cases[] = {
        {"no rectangle: the head along the stem cuts", {}, false, 96 - 5},
        {"each head a quarter of the rectangle: none cuts", {102, 78, 107, 99}, true, bounds.bottom},
        {"the whole map: both cut", {0, 0, kSize, kSize}, true, 80 - 5},
    };
    for (const Case& c : cases)
    {
        const TSRect& full = stem->GetFullBoundsFor(c.withArg ? &c.arg : nullptr);
        EXPECT_EQ(full.bottom, c.bottom) << c.what;
        EXPECT_EQ(full.right, 130) << c.what;
        EXPECT_LE(full.left, 100) << c.what;
    }
    stem->role = kStemless;
    EXPECT_EQ(stem->GetFullBounds(), stem->GetRegion()->GetBounds());
}

TEST_F(StemConstructTest, CommitMakesTheStemParentAndOwner)
{
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    TContiguousRegion* apart = Region({TSRect{102, 94, 106, 98}});
    THeadConstruct* own = Head(stem, {104, 86}, 2);
    THeadConstruct* away = Head(stem, {104, 96}, 4, apart);
    away->SetPair(true);
    own->SetParent(nullptr), away->SetParent(nullptr);
    TContiguousRegion* tailRegion = Region({TSRect{102, 60, 120, 62}});
    TTailConstruct tail(tailRegion, nullptr);
    stem->tails.push_back(&tail);
    auto* region = static_cast<TContiguousRegion*>(stem->GetRegion());

    ASSERT_TRUE(stem->Commit(region));
    EXPECT_EQ(own->GetParent(), stem);
    EXPECT_EQ(away->GetParent(), stem);
    EXPECT_EQ(tail.GetParent(), stem);
    EXPECT_EQ(apart->GetFlags() & 0x8, 0x8u) << "a head on a region of its own";
    auto holds = [](TContiguousRegion* r, const TConstruct* c) {
        return std::find(r->GetConstructInfos().begin(), r->GetConstructInfos().end(), c) != r->GetConstructInfos().end();
    };
    EXPECT_TRUE(holds(apart, away));
    EXPECT_TRUE(holds(region, own));
    EXPECT_TRUE(holds(tailRegion, &tail));
    EXPECT_TRUE(holds(region, stem));
    EXPECT_EQ(region->GetOwner(), stem) << "the stem commits after its heads";
    EXPECT_EQ(apart->GetOwner(), away);
}

TEST_F(StemConstructTest, EpisodeOfAScannedStem)
{
    // Scanned input has no strokes: no episode, with heads or without.
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    EXPECT_EQ(stem->GetEpisode(), nullptr);
    Head(stem, {104, 96}, 4);
    EXPECT_EQ(stem->GetEpisode(), nullptr);
}

TEST_F(StemConstructTest, TheParseOwnsItsSpotLinesUntilItsReset)
{
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
    stem->spotLines = dispatcher->GetSpotLines().Add(Staff(), stem->GetLinePrimitive(), stem->x, stem, uint8_t(0));
    TStemConstruct copy(*stem);
    EXPECT_EQ(copy.spotLines, stem->spotLines) << "copies point at the same spot lines";
    EXPECT_EQ(dispatcher->GetSpotLines().size(), 1u);
    stem->spotLines = copy.spotLines = nullptr;
    dispatcher->Reset(true);
    EXPECT_EQ(dispatcher->GetSpotLines().size(), 0u);
}

TEST_F(StemConstructTest, LedgerLinesMarkedByTheHeadsBeyondTheStaff)
{
    // Ledger lines at positions -2 and -4 (rows 89, 79) or 10 (row 149); the head's position
    // marks the line under it, or the one nearer the staff for a head in a space.
    struct Case
    {
        bool below;
        int16_t position;
        int16_t marked;  // the ledger position marked, 0 none
        uint32_t bit;
    };
    const Case cases[] = {
        {true, -2, -2, 0x100000}, {true, -3, -2, 0x200000}, {true, -4, -4, 0x100000},
        {true, -5, -4, 0x200000}, {true, -1, 0, 0},          {false, 10, 10, 0x100000},
        {false, 11, 10, 0x200000}, {false, 9, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        Make(true);
        std::vector<TLinePrimitive*> ledgers;
        if (c.below) ledgers = {Ledger(89, 92, 112), Ledger(79, 92, 112)};
        else ledgers = {Ledger(149, 92, 112)};
        TStemConstruct* stem = c.below ? Stem(kStemHeadsAtLowerEnd, 100, 75, 130) : Stem(kStemHeadsAtUpperEnd, 100, 110, 155);
        EXPECT_FALSE(stem->MarkLedgerHeads()) << "no spot lines";
        Head(stem, {104, 90}, c.position);
        TSpotLines* spot = Spot(stem);
        ASSERT_EQ(c.below ? spot->GetLedgerCountLow() : spot->GetLedgerCountHigh(), c.below ? 2 : 1);
        std::vector<uint32_t> before;
        for (TLinePrimitive* l : ledgers) before.push_back(l->GetStateFlags());
        EXPECT_TRUE(stem->MarkLedgerHeads());
        for (size_t i = 0; i < ledgers.size(); ++i)
        {
            const int16_t at = c.below ? int16_t(-2 - 2 * int16_t(i)) : int16_t(10);
            const uint32_t added = ledgers[i]->GetStateFlags() & ~before[i];
            EXPECT_EQ(added, at == c.marked ? c.bit : 0u) << at;
        }
    }
}

TEST_F(StemConstructTest, HeadBoxesCutByALedgerLine)
{
    // One ledger line below the staff at row 89; the stem at x 100. Boxes are (left, low y,
    // right, high y); S = 10 gives thin boxes under 5 rows with a gap under 5, small ones under 6
    // rows with a gap under 2.
    struct Case
    {
        const char* what;
        TSRect lower, upper;
        uint32_t flags;
        bool one;
    };
    const Case cases[] = {
        {"a thin head cut at the ledger", {95, 85, 105, 89}, {95, 90, 105, 94}, 0, true},
        {"apart in x", {95, 85, 105, 89}, {110, 90, 120, 94}, 0, false},
        {"the stem left in one, right in the other", {93, 85, 113, 89}, {87, 90, 107, 94}, 0, false},
        {"the same with the heads' rating alone", {93, 85, 113, 89}, {87, 90, 107, 94}, 0x1000, true},
        {"small boxes with a one-row gap", {95, 84, 105, 89}, {95, 90, 105, 95}, 0, true},
        {"small boxes with a three-row gap", {95, 84, 105, 88}, {95, 91, 105, 96}, 0, false},
        {"boxes too tall", {95, 82, 105, 89}, {95, 90, 105, 97}, 0, false},
        {"no ledger at the gap", {95, 65, 105, 69}, {95, 70, 105, 74}, 0, false},
    };
    for (int i = 0; i < 8; ++i) dispatcher->GetStatistics().unbeamedThicknessH.Add(2.0);  // 2-pixel strokes learned
    ASSERT_EQ(dispatcher->GetStatistics().GetStrokeThickness(kStatHorizontal, kStatEither), 2);
    Ledger(89, 92, 112);
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 85, 130);
    Head(stem, {104, 88}, -2);
    EXPECT_FALSE(stem->AreHeadBoxesOne(cases[0].lower, cases[0].upper)) << "no spot lines";
    ASSERT_EQ(Spot(stem)->GetLedgerCountLow(), 1);
    for (const Case& c : cases)
    {
        stem->flags = c.flags;
        EXPECT_EQ(stem->AreHeadBoxesOne(c.lower, c.upper), c.one) << c.what;
    }
}

TEST_F(StemConstructTest, OverhangBendOfTheFreeEnd)
{
    // An articulated line from row 40 up to row 100 at x 100 with its head at the upper end; the
    // free end's lowest rows may lean right by up to `lean` pixels.
    struct Case
    {
        int32_t lean, headY, bend;
    };
    const Case cases[] = {
        {0, 96, 0},   // straight
        {5, 96, 5},   // bent at the free end
        {5, 55, 0},   // the free stretch shorter than 2 S
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lean << " " << c.headY);
        Make(true);
        TContiguousRegion* region = Region({TSRect{100, 40, 106, 100}});
        TStemConstruct& stem = stems.emplace_back(region, nullptr);
        auto line = std::make_unique<TArticulatedLinePrimitive>(region, TArticulatedLinePrimitive::kVerticalTrace);
        auto columnAt = [&](int32_t row) { return row < c.lean ? c.lean - row : 0; };  // region coordinates
        line->GetOrigin() = TArticulate(TSPoint{columnAt(0), 0}, columnAt(0), 0, 0);
        for (int32_t row = 0; row <= 60; ++row) line->AddArticulate(TArticulate(TSPoint{columnAt(row), row}, columnAt(row), row, 0));
        line->SetEnds(TSPoint{100, 40}, TSPoint{100, 100}, nullptr);
        stem.SetPrimitive(line.get());
        stem.role = kStemHeadsAtUpperEnd, stem.x = 100;
        Head(&stem, {104, c.headY}, 4);
        EXPECT_EQ(stem.MeasureOverhangBend(), c.bend);
        EXPECT_EQ(stem.bend, c.bend) << "kept";
        lines.push_back(std::move(line));
    }
    TStemConstruct* plain = Stem(kStemHeadsAtUpperEnd, 150, 40, 100);
    Head(plain, {154, 96}, 4);
    EXPECT_EQ(plain->MeasureOverhangBend(), 0) << "not an articulated line";
}
