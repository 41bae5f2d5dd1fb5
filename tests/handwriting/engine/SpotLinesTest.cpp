// Spotting the ledger lines of a stem: the slot layout of one ledger, at most five a side, the
// counts inferred from the stem's reach, and the high side at the top of the bitmap.
#include "StemFixture.h"

using SpotLinesTest = StemParseTest;

TEST_F(SpotLinesTest, NothingWithinTheStaff)
{
    // A stem line that stays in the staff, and a stemless chord whose region does.
    TSpotLines* line = Spot(Stem(kStemHeadsAtLowerEnd, 100, kMinY + 5, kMaxY - 5));
    TStemConstruct* chord = Stem(kStemless, 150, kMinY + 10, kMaxY - 10);
    chord->SetPrimitive(nullptr);
    chord->GetPrimitives().clear();
    TSpotLines* stemless = Spot(chord);
    for (const TSpotLines* s : {line, stemless})
    {
        EXPECT_EQ(s->lowCount, 0);
        EXPECT_EQ(s->highCount, 0);
        EXPECT_EQ(s->GetFirstLedgerCount(), 0);
        EXPECT_FALSE(s->HasLedgerLines(false));
        EXPECT_EQ(s->PositionAtY(kMinY - 30, nullptr, false), -1);
        EXPECT_EQ(s->PositionAtY(kMaxY + 30, nullptr, true), 0x7fff);
    }
}

TEST_F(SpotLinesTest, OneLedgerBelowTakesItsSlots)
{
    // 1.2 S under the bottom line, 1.6 S wide, crossing a stem that reaches down past it.
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, kMinY - 15, kMaxY - 10);
    TLinePrimitive* ledger = Ledger(kMinY - 12, 92, 108);
    const TSpotLines* s = Spot(stem);
    EXPECT_EQ(s->lowCount, 5);
    EXPECT_EQ(s->GetLedgerCountLow(), 1);
    EXPECT_EQ(s->GetLedgerCountHigh(), 0);
    EXPECT_EQ(s->GetInferredFlags(), 0);
    EXPECT_TRUE(s->HasLedgerLines(true));
    EXPECT_EQ(s->GetLedgerLine(-2), ledger);
    EXPECT_TRUE(ledger->GetStateFlags() & kLedgerTaken);
    struct Slot
    {
        int32_t position, y;
    };
    // The ledger, the space between it and the staff, the space S/2 beyond, then 125 % steps.
    const Slot slots[] = {{0, kMinY}, {-1, 93}, {-2, 87}, {-3, 82}, {-4, 70}, {-5, 58}};
    for (const Slot& sl : slots) EXPECT_EQ(s->GetSlot(sl.position).y, sl.y) << sl.position;
    EXPECT_EQ(s->GetSlot(-1).line, nullptr);
    EXPECT_EQ(s->GetLowerBound(), kMinY - 12);
    EXPECT_EQ(s->GetUpperBound(), kMaxY);
    int32_t y = 0;
    EXPECT_EQ(s->PositionAtY(87, &y, false), -2);
    EXPECT_EQ(y, 87);
    EXPECT_EQ(s->PositionAtY(20, nullptr, false), -3) << "beyond the last slot: the space outside it";
}

TEST_F(SpotLinesTest, AtMostFiveLedgersASide)
{
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 30, kMaxY - 10);
    std::vector<TLinePrimitive*> ledgers;
    for (int i = 0; i < 6; ++i) ledgers.push_back(Ledger(kMinY - 10 - 10 * i, 92, 108));
    const TSpotLines* s = Spot(stem);
    EXPECT_EQ(s->GetLedgerCountLow(), 5);
    EXPECT_EQ(s->lowCount, 13);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s->GetLedgerLine(-2 - 2 * i), ledgers[size_t(i)]) << i;
    EXPECT_FALSE(ledgers[5]->GetStateFlags() & kLedgerTaken);
    EXPECT_EQ(s->GetLedgerLine(-12), nullptr);
}

TEST_F(SpotLinesTest, CountsInferredFromTheStemsReach)
{
    // Pen input, nothing drawn beyond the staff: 2.5 spacings make five half steps (two ledger
    // lines), three spacings six, which is too many.
    struct Case
    {
        int32_t reach;
        int16_t high;
        int16_t ledgers;
    };
    const Case cases[] = {{25, 7, 2}, {30, 0, 0}, {5, 0, 0}};
    for (const Case& c : cases)
    {
        Make(false);
        const TSpotLines* s = Spot(Stem(kStemHeadsAtUpperEnd, 100, kMinY + 5, kMaxY + c.reach));
        EXPECT_EQ(s->highCount, c.high) << c.reach;
        EXPECT_EQ(s->GetLedgerCountHigh(), c.ledgers) << c.reach;
        EXPECT_EQ(s->GetInferredFlags(), c.ledgers ? 1 : 0) << c.reach;
        EXPECT_EQ(s->HasLedgerLines(false), c.ledgers != 0) << c.reach;
        EXPECT_FALSE(s->HasLedgerLines(true)) << c.reach;
    }
    Make(false);
    const TSpotLines* s = Spot(Stem(kStemHeadsAtUpperEnd, 100, kMinY + 5, kMaxY + 25));
    for (int p = 8; p <= 13; ++p) EXPECT_EQ(s->GetSlot(p).y, kMaxY + (p - 8) * 5) << p;
    EXPECT_EQ(s->GetSlot(14).y, kMaxY + 25 + 12);
    EXPECT_EQ(s->GetSlot(10).line, nullptr);
}

TEST_F(SpotLinesTest, HighSideAtTheTopOfTheBitmap)
{
    // The staff's top line 20 rows under the top: the space beyond the ledger lies within
    // 4 + 125 % of the top row, so the count stands and nothing beyond it is written.
    Make(true, 20);
    const int32_t maxY = Staff()->GetMaxY();
    ASSERT_EQ(maxY, 219);
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, maxY - 34, 235);
    Ledger(maxY + 12, 92, 108);
    const TSpotLines* s = Spot(stem);
    EXPECT_EQ(s->highCount, 5);
    EXPECT_EQ(s->GetLedgerCountHigh(), 1);
    EXPECT_EQ(s->GetSlot(10).y, maxY + 12);
    EXPECT_EQ(s->GetSlot(11).y, 0);
    EXPECT_EQ(s->GetSlot(12).y, 0);
}

TEST_F(SpotLinesTest, LowSideAtTheBottomOfTheBitmapIsDropped)
{
    // The bottom line 20 rows over row 0: the space beyond the ledger falls within 125 % + 4 of it.
    // The stem reaches too little below the staff for ledger lines to be inferred instead.
    Make(true, int16_t(kSize - 1 - 20 - 4 * kS));
    const int32_t minY = Staff()->GetMinY();
    ASSERT_EQ(minY, 20);
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 12, minY + 30);
    Ledger(minY - 12, 92, 108);
    const TSpotLines* s = Spot(stem);
    EXPECT_EQ(s->lowCount, 0);
    EXPECT_EQ(s->GetLedgerCountLow(), 0);
}

TEST_F(SpotLinesTest, ListOwnsWhatStemsShare)
{
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, kMinY - 15, kMaxY - 10);
    Ledger(kMinY - 12, 92, 108);
    TSpotLines* s = Spot(stem);
    TStemConstruct copy(*stem);
    EXPECT_EQ(copy.spotLines, s) << "a copy points at the same spot lines";
    EXPECT_EQ(spotLists.size(), 1u);
    s->ReleaseLines();
    EXPECT_TRUE(s->GetLedgerLine(-2)->GetStateFlags() & kLedgerTaken);
    EXPECT_FALSE(s->GetLedgerLine(-2)->GetStateFlags() & kLedgerKept);
}

TEST_F(SpotLinesTest, ALedgerThatWouldWidenTheRangeBeyondNineSpacesKeepsIt)
{
    // The first ledger spans 45 .. 105; the second would make the range 45 .. 150, wider than 9 S.
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, kMinY - 25, kMaxY - 10);
    Ledger(kMinY - 12, 45, 105);
    Ledger(kMinY - 22, 95, 150);
    const TSpotLines* s = Spot(stem);
    ASSERT_EQ(s->GetLedgerCountLow(), 2);
    EXPECT_EQ(s->GetLedgerMinX(), 45);
    EXPECT_EQ(s->GetLedgerMaxX(), 105);
    EXPECT_EQ(s->GetSlot(-4).x, 100) << "the stem's x for the second";
}

TEST_F(SpotLinesTest, SlotsAsTheHeadSearchReadsThem)
{
    // One ledger 1.2 S under the staff: slots 99 (position 0), 93, 87 (the ledger), 82, 70, 58.
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, kMinY - 15, kMaxY - 10);
    TLinePrimitive* ledger = Ledger(kMinY - 12, 92, 108);
    const TSpotLines* s = Spot(stem);
    ASSERT_EQ(s->lowCount, 5);
    TStaffInfo* staff = nullptr;
    int32_t offset = 7;
    const TSpotSlot slot = s->GetPositionSlot(-2, &offset, &staff);
    EXPECT_EQ(slot.line, ledger);
    EXPECT_EQ(slot.y, 87);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(staff, Staff());
    EXPECT_EQ(s->GetPositionY(-1), 93) << "halfway between the ledger and the bottom line";
    EXPECT_EQ(s->GetPositionY(4), Staff()->GetPositionY(100, 4));
    EXPECT_EQ(s->GetPositionSlot(9, &offset, nullptr).y, Staff()->GetPositionY(100, 9));
    EXPECT_EQ(offset, kS / 2) << "no ledgers above: the outer space is offset";

    struct Band
    {
        int32_t position, y, low, high, midY, midLow, midHigh;
    };
    // The outermost space has no neighbour beyond it: 80 % of the one distance it has, and no
    // mid band.
    const Band bands[] = {{-2, 87, 83, 91, 87, 84, 90}, {-3, 82, 78, 86, 0, 0, 0}};
    for (const Band& b : bands)
    {
        int32_t low = 0, high = 0;
        EXPECT_EQ(s->GetPositionBand(b.position, &low, &high), b.y) << b.position;
        EXPECT_EQ(low, b.low) << b.position;
        EXPECT_EQ(high, b.high) << b.position;
        low = high = 0;
        EXPECT_EQ(s->GetPositionMidBand(b.position, &low, &high), b.midY) << b.position;
        EXPECT_EQ(low, b.midLow) << b.position;
        EXPECT_EQ(high, b.midHigh) << b.position;
    }
    EXPECT_EQ(s->GetPositionBand(-6, nullptr, nullptr), 0) << "beyond the slots";
    int32_t distance = 0;
    EXPECT_EQ(&s->NearestSlotAtY(85, &distance), &s->GetSlot(-2));
    EXPECT_EQ(distance, 2);
    EXPECT_EQ(s->StaffIfLedgerLow(), Staff());
    EXPECT_EQ(s->StaffIfLedgerHigh(), nullptr);
    EXPECT_EQ(s->GetHeadReach(), 16);
    EXPECT_EQ(s->OuterLedgerReach(-2), 0) << "not beyond the outermost ledger";

    Make(true);
    const TSpotLines* none = Spot(Stem(kStemHeadsAtLowerEnd, 100, kMinY + 5, kMaxY - 5));
    EXPECT_EQ(&none->NearestSlotAtY(85, &distance), &none->GetSlot(4));
    EXPECT_EQ(distance, 0x40000000);
}

TEST_F(SpotLinesTest, OfTwoTiltedCandidatesOnOneRowTheNarrowerGoes)
{
    // Both rise a quarter of their width (angle 0.245): weak, and their anchors share a row.
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, kMinY - 15, kMaxY - 10);
    TLinePrimitive* wide = Line({90, 85}, {110, 90}, Region({TSRect{90, 85, 110, 90}}));
    TLinePrimitive* narrow = Line({92, 85}, {108, 89}, Region({TSRect{92, 85, 108, 89}}));
    const TSpotLines* s = Spot(stem);
    EXPECT_TRUE(wide->GetStateFlags() & kLedgerWeak);
    EXPECT_FALSE(s->ContainsPrimitive(narrow));
    EXPECT_TRUE(s->ContainsPrimitive(wide));
    EXPECT_EQ(s->GetLedgerLine(-2), wide);
    EXPECT_EQ(s->GetLedgerCountLow(), 1);
}

TEST_F(SpotLinesTest, RememberedHeadStartsEmptyAndClearsToEmpty)
{
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 130);
    TSpotLines* spot = Spot(stem);
    EXPECT_EQ(spot->rememberedPosition, uint32_t(TSpotLines::kNoRememberedPosition));
    EXPECT_EQ(spot->rememberedScore, 0.0);
    EXPECT_EQ(spot->GetRememberedHead().GetRegion(), nullptr);

    spot->GetRememberedHead().staffPosition = -3;
    spot->GetRememberedHead().headFlags = 0x200;
    spot->rememberedPosition = 5, spot->rememberedScore = 0.75;
    spot->ClearRememberedHead();
    EXPECT_EQ(spot->rememberedScore, 0.0);
    EXPECT_EQ(spot->GetRememberedHead().staffPosition, 0);
    EXPECT_EQ(spot->GetRememberedHead().headFlags, 0u);
    EXPECT_EQ(spot->rememberedPosition, 5u) << "the position is the search's to reset";
}

TEST_F(SpotLinesTest, LedgerRangeEndsBeforeTheGroupsLastStem)
{
    // A ledger 1.2 S under the staff from x 92 to 125; stems at x 100 and 120 beamed together,
    // reaching down past it. The range of the first stem's ledgers ends 63 % S (role 8) or S/2
    // (role 4) before the last stem when both have one role.
    struct Case
    {
        const char* what;
        uint32_t role, lastRole;
        bool grouped, spotLast;
        int32_t cutTo;  // 0: the range as without a group
    };
    const Case cases[] = {
        {"heads at the lower end", kStemHeadsAtLowerEnd, kStemHeadsAtLowerEnd, true, false, 120 - 6},
        {"heads at the upper end", kStemHeadsAtUpperEnd, kStemHeadsAtUpperEnd, true, false, 120 - 5},
        {"roles differ", kStemHeadsAtLowerEnd, kStemHeadsAtUpperEnd, true, false, 0},
        {"spotted for the last stem itself", kStemHeadsAtLowerEnd, kStemHeadsAtLowerEnd, true, true, 0},
        {"no group", kStemHeadsAtLowerEnd, kStemHeadsAtLowerEnd, false, false, 0},
    };
    auto stemAt = [&](uint32_t role, int32_t x) {
        return role == kStemHeadsAtLowerEnd ? Stem(role, x, kMinY - 15, kMaxY - 10) : Stem(role, x, 60, 95);
    };
    for (const Case& c : cases)
    {
        Make(true);
        Ledger(kMinY - 12, 92, 125);
        TStemConstruct* first = stemAt(c.role, 100);
        TStemConstruct* last = stemAt(c.lastRole, 120);
        TBeamGroupConstruct group(nullptr, nullptr);
        if (c.grouped)
        {
            group.stems = {first, last};
            first->SetParent(&group), last->SetParent(&group);
        }
        TSpotLines* s = Spot(c.spotLast ? last : first);
        EXPECT_EQ(s->GetLedgerCountLow(), 1) << c.what;
        if (c.cutTo) EXPECT_EQ(s->GetLedgerMaxX(), c.cutTo) << c.what;
        else EXPECT_GT(s->GetLedgerMaxX(), 120) << c.what;
        first->SetParent(nullptr), last->SetParent(nullptr);
    }
}
