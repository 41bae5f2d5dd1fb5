// Whole notes and breves: head-sized regions become stemless chords through the hole search, which
// gives the map back as it found it but for the pixels a head claimed.
#include "StaffStemFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/StemlessHeads.h"

#include <vector>

namespace {

class StemlessHeadsTest : public StaffStemTest
{
protected:
    static constexpr uint16_t kLabel = 0x200;
    TContiguousRegion* note = nullptr;

    void Paint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t label)
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) *map->GetPixelAddress(x, y) = label;
    }
    // A ring of ink `w` x `h` at (x, y) (its lower left), walls `t` thick, with a line primitive
    // through it; holes are cut by the caller.
    // `below` rows of the left wall run on under the ring; `bounds`, when given, are the region's
    // (ink painted around the ring beforehand).
    TContiguousRegion* Ring(int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, int32_t below = 0,
                            const TSRect* bounds = nullptr)
    {
        Paint(x, y, x + w, y + h, kLabel);
        Paint(x + t, y + t, x + w - t, y + h - t, kNoLabel);
        Paint(x, y - below, x + t, y, kLabel);
        note = map->AddRegion(bounds ? *bounds : TSRect{x, y - below, x + w, y + h}, nullptr, kLabel, false);
        note->GetLinePrimitives().push_back(
            new TLinePrimitive(TSPoint{x + 1, y}, TSPoint{x + w / 3, y + h - 1}, note, nullptr));
        return note;
    }
    // A whole note 1.2 S wide and S high centred on the space of position `p`.
    TContiguousRegion* WholeNote(int32_t x, int32_t p, int32_t w = kS * 12 / 10)
    {
        return Ring(x, Y(p) - kS / 2, w, kS, 5);
    }
    std::vector<uint32_t> Snapshot() const
    {
        std::vector<uint32_t> all;
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 300; ++x) all.push_back(*map->GetPixelAddress(x, y));
        return all;
    }
    // Pixels changed since the snapshot but for those a head claimed (label bit 2).
    size_t UnclaimedChanges(const std::vector<uint32_t>& before) const
    {
        const std::vector<uint32_t> after = Snapshot();
        size_t differ = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i] && !(uint16_t(after[i]) & 4)) ++differ;
        return differ;
    }
    TStemConstruct WorkStem(TContiguousRegion& r)
    {
        TStemConstruct s(&r, nullptr);
        s.role = kStemless, s.x = r.GetCentre().x;
        s.SetStaffId(0);
        return s;
    }
    TSRect Extent()
    {
        TSRect e;
        e.ResetForUnion();
        return e;
    }
};

TEST_F(StemlessHeadsTest, AWholeNoteIsStoredWithOneOpenHead)
{
    WholeNote(100, 3);
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    const std::vector<uint32_t> before = Snapshot();
    EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchOwnStoreLearn);
    TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
    ASSERT_EQ(stems.size(), 1u);
    const TStemConstruct& s = stems[0];
    EXPECT_EQ(s.role, kStemless);
    ASSERT_EQ(s.heads.size(), 1u);
    EXPECT_EQ(s.heads[0]->GetStaffPosition(), 3);
    EXPECT_EQ(s.heads[0]->GetParent(), &s);
    EXPECT_LE(s.dotCount, 3);
    ASSERT_FALSE(note->GetConstructInfos().empty());
    EXPECT_EQ(note->GetConstructInfos().back(), &s);
    EXPECT_EQ(Snapshot(), before);
    // The chord's spot lines are the parse's, freed with the pass's stems.
    ASSERT_NE(s.spotLines, nullptr);
    EXPECT_EQ(dispatcher->GetSpotLines().size(), 1u);
    dispatcher->Reset(true);
    EXPECT_EQ(dispatcher->GetSpotLines().size(), 0u);
}

TEST_F(StemlessHeadsTest, APrintedBreveStandsBetweenTwoBarsLongerThanItsHead)
{
    // A whole note's ring on its ledger line with an upright bar a fifth of a space off either
    // side: bars a quarter of a space longer than the head each way make it a breve; bars as tall
    // as the head, or a bar on one side only, leave it a whole note. Bars half a space longer reach
    // the staff's lowest line, whose line ends refuse a whole note there: a breve's bars are its
    // own, and a breve is stored all the same; its hole half a head wide or less, it is not.
    struct Case
    {
        const char* what;
        int32_t reach;  // how far the bars run past the head above and below
        bool left, right;
        int32_t holeInset;  // the ring's walls
        bool stored, breve;
    };
    const Case cases[] = {{"no bars", 0, false, false, 5, true, false},
                          {"bars past the head", kS / 4, true, true, 5, true, true},
                          {"bars as tall as the head", 0, true, true, 5, true, false},
                          {"one bar", kS / 4, false, true, 5, true, false},
                          {"bars to the staff's line", kS / 2, true, true, 5, true, true},
                          {"one bar to the staff's line", kS / 2, false, true, 5, false, false},
                          {"bars to the staff's line round a narrow hole", kS / 2, true, true, 12, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown(), SetUp();
        for (int i = 0; i < 8; ++i) dispatcher->GetStatistics().unbeamedThicknessH.Add(2.0);
        // On its ledger line, as the page's breves below the staff stand.
        const int32_t x = 100, w = kS * 12 / 10, line = Y(-2), y = line - kS / 2;
        const TSRect bounds{x - 10, y - c.reach, x + w + 10, y + kS + c.reach};
        if (c.left) Paint(x - 10, y - c.reach, x - 6, y + kS + c.reach, kLabel);
        if (c.right) Paint(x + w + 6, y - c.reach, x + w + 10, y + kS + c.reach, kLabel);
        TContiguousRegion& r = *Ring(x, y, w, kS, 5, 0, &bounds);
        if (c.holeInset > 5)
        {
            Paint(x + 5, y + 5, x + c.holeInset, y + kS - 5, kLabel);
            Paint(x + w - c.holeInset, y + 5, x + w - 5, y + kS - 5, kLabel);
        }
        Paint(x - 10, line - 1, x + w + 10, line + 1, kLabel);
        TLinePrimitive ledger(TSPoint{x - 10, line}, TSPoint{x + w + 9, line}, &r, nullptr);
        dispatcher->GetPrimitives().push_back(&ledger);
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        EXPECT_EQ(stems.size(), c.stored ? 1u : 0u);
        if (stems.size() == 1)
        {
            EXPECT_EQ((stems[0].flags & 0x100) != 0, c.breve);
        }
        dispatcher->Reset(true);
        std::erase(dispatcher->GetPrimitives(), &ledger);
    }
}

TEST_F(StemlessHeadsTest, AWholeNoteWithThickSidesIsStored)
{
    // A typeset whole note two stave sizes wide in a space of the staff, its sides thicker than
    // the line-end check's side tolerance: one ring, its hole centred, it is stored; the same ring
    // with a narrow hole pushed to one side, or with ink running on under it, is left to the check.
    struct Case
    {
        const char* what;
        int32_t leftWall, rightWall, below;
        bool stored;
    };
    const Case cases[] = {{"centred", 18, 18, 0, true},
                          {"a narrow hole off centre", 16, 32, 0, false},
                          {"ink running on under it", 18, 18, kS, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown(), SetUp();
        const int32_t x = 100, w = 2 * kS, y = Y(3) - kS / 2;
        Ring(x, y, w, kS, 5, c.below);
        Paint(x + 5, y + 5, x + c.leftWall, y + kS - 5, kLabel);
        Paint(x + w - c.rightWall, y + 5, x + w - 5, y + kS - 5, kLabel);
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().stems.size(), c.stored ? 1u : 0u);
        dispatcher->Reset(true);
    }
}

// Whole notes off the staff, typeset on their ledger line or hanging under it, the line running
// half a stave past the head on either side: the stem's spot lines find the ledger line, and the
// region's line ends are checked as a ledger head's, so the note is stored with its head at its
// position.
TEST_F(StemlessHeadsTest, AWholeNoteOnALedgerLineIsStored)
{
    for (int32_t p : {-2, -3})
    {
        SCOPED_TRACE(p);
        TearDown(), SetUp();
        for (int i = 0; i < 8; ++i) dispatcher->GetStatistics().unbeamedThicknessH.Add(2.0);  // 2-pixel strokes learned
        const int32_t x = 100, w = kS * 12 / 10, line = Y(-2), y = Y(p) - kS / 2, over = kS / 2;
        Paint(x - over, line - 1, x + w + over, line + 1, kLabel);
        const TSRect bounds{x - over, MinInt(y, line - 1), x + w + over, MaxInt(y + kS, line + 1)};
        TContiguousRegion& r = *Ring(x, y, w, kS, 5, 0, &bounds);
        TLinePrimitive* ledger = new TLinePrimitive(TSPoint{x - over, line}, TSPoint{x + w + over - 1, line}, &r, nullptr);
        r.GetLinePrimitives().push_back(ledger);
        dispatcher->GetPrimitives().push_back(ledger);
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        ASSERT_EQ(stems.size(), 1u);
        const TStemConstruct& s = stems[0];
        EXPECT_EQ(s.role, kStemless);
        ASSERT_NE(s.spotLines, nullptr);
        EXPECT_EQ(s.spotLines->GetLedgerCountLow(), 1);
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0]->GetStaffPosition(), p);
        std::erase(dispatcher->GetPrimitives(), ledger);
    }
}

// A scanned breve whose bars a stem stage read as stems, its head on one of them: the region is
// still tried as a stemless chord, and the construct map chooses between the two readings.
TEST_F(StemlessHeadsTest, AScannedRegionHoldingAStemsHeadIsStillTried)
{
    TContiguousRegion& r = *WholeNote(100, 3);
    TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
    TStemConstruct* bar = stems.Add(WorkStem(r));
    ASSERT_NE(bar, nullptr);
    bar->role = kStemHeadsAtLowerEnd;
    THeadConstruct head(&r, r.GetCentre(), 3);
    bar->heads.push_back(&head);
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[1].role, kStemless);
    ASSERT_EQ(stems[1].heads.size(), 1u);
    EXPECT_EQ(stems[1].heads[0]->GetStaffPosition(), 3);
    bar->heads.clear();
}

// A breve written with a pen: its loop between two upright bars, each reaching a quarter of a space
// past the loop above and below, against the loop (one region) or drawn apart from it (strokes of
// their own). The stem stage reads the bars as stems, a piece of the loop their head; the region
// holding such a head is still tried, as a breve only, and stored with the breve's flag. A loop
// with no bars, a bar on one side only, or bars running on as far as stems, holding a stem's head,
// is left to the stems; holding none, it is a whole note.
TEST_F(StemlessHeadsTest, APenBreveHoldingItsBarsStemHeadsIsStoredAsABreve)
{
    struct Case
    {
        const char* what;
        int32_t reach;  // how far the bars run past the loop above and below
        bool left, right, apart, held;
        bool stored, breve;
    };
    const Case cases[] = {{"bars against the loop", kS / 4, true, true, false, true, true, true},
                          {"bars apart from the loop", kS / 4, true, true, true, true, true, true},
                          {"no bars", 0, false, false, false, true, false, false},
                          {"one bar", kS / 4, false, true, false, true, false, false},
                          {"bars as long as stems", 3 * kS / 2, true, true, false, true, false, false},
                          {"bars, no stem's head", kS / 4, true, true, true, false, true, true},
                          {"no bars, no stem's head", 0, false, false, false, false, true, false},
                          {"stem-long bars apart, no stem's head", 3 * kS / 2, true, true, true, false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown(), SetUp();
        // The same staff read from pen strokes.
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), kS, false);
        const uint8_t clef = 128;
        dispatcher->SetStaves(&record, &shapes, 1, &clef);
        dispatcher->BuildStaffInfos();
        RunParseStep(*dispatcher, kS);
        dispatcher->UpdateMetricsFromStatistics(0, true);
        ASSERT_TRUE(HNPIsInkInput());
        const int32_t x = 100, w = kS * 12 / 10, y = Y(3) - kS / 2, gap = c.apart ? 3 : 0;
        const uint16_t bars = c.apart ? 0x300 : kLabel;
        if (c.left) Paint(x - gap - 4, y - c.reach, x - gap, y + kS + c.reach, bars);
        if (c.right) Paint(x + w + gap, y - c.reach, x + w + gap + 4, y + kS + c.reach, bars);
        const TSRect bounds = c.apart ? TSRect{x, y, x + w, y + kS} : TSRect{x - 4, y - c.reach, x + w + 4, y + kS + c.reach};
        TContiguousRegion& r = *Ring(x, y, w, kS, 5, 0, &bounds);
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        THeadConstruct head(&r, TSPoint{x + 8, y + 5}, 2);
        if (c.held)
        {
            TStemConstruct* bar = stems.Add(WorkStem(r));
            ASSERT_NE(bar, nullptr);
            bar->role = kStemHeadsAtUpperEnd;
            bar->heads.push_back(&head);
        }
        const size_t before = stems.size();
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        ASSERT_EQ(stems.size() - before, c.stored ? 1u : 0u);
        if (c.stored)
        {
            const TStemConstruct& s = stems[before];
            EXPECT_EQ(s.role, kStemless);
            ASSERT_EQ(s.heads.size(), 1u);
            EXPECT_EQ(s.heads[0]->GetStaffPosition(), 3);
            EXPECT_EQ((s.flags & 0x100) != 0, c.breve);
        }
        if (c.held) stems[0].heads.clear();
    }
}

// A scanned region holding a stored stem's head but narrower than four fifths of a head (1.3 S
// until one is learned) is a sign, a sharp whose upright was read as a stem and the box between its
// strokes as the head: it is left to the accidental stage. A region that wide holding no stem's
// head is still tried, as is one a head wide holding one.
TEST_F(StemlessHeadsTest, ASignNarrowerThanAHeadHoldingAStemsHeadIsNotTried)
{
    struct Case
    {
        int32_t width;
        bool holdsHead;
        size_t stored;  // stemless chords stored
    };
    const Case cases[] = {{kS * 95 / 100, true, 0}, {kS * 95 / 100, false, 1}, {kS * 11 / 10, true, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << (c.holdsHead ? " holding a stem's head" : ""));
        TearDown(), SetUp();
        TContiguousRegion& r = *WholeNote(100, 3, c.width);
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        THeadConstruct head(&r, r.GetCentre(), 3);
        if (c.holdsHead)
        {
            TStemConstruct* upright = stems.Add(WorkStem(r));
            ASSERT_NE(upright, nullptr);
            upright->role = kStemHeadsAtLowerEnd;
            upright->heads.push_back(&head);
        }
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        size_t stemless = 0;
        for (size_t i = 0; i < stems.size(); ++i) stemless += stems[i].role == kStemless;
        EXPECT_EQ(stemless, c.stored);
        if (c.holdsHead) stems[0].heads.clear();
    }
}

TEST_F(StemlessHeadsTest, RegionSizesTheStageTries)
{
    struct Case
    {
        int32_t width;
        size_t stored;
    };
    // 88 % to 407 % of S wide; 4.5 S is above the limit and never tried.
    const Case cases[] = {{36, 1}, {kS * 45 / 10, 0}, {kS * 8 / 10, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        TearDown(), SetUp();
        WholeNote(60, 3, c.width);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().stems.size(), c.stored);
    }
}

// A breve: the whole-note head between two upright bars a side, the inner ones against the head,
// all a quarter of a space taller than it above and below. The gaps between the bars open to the
// window's edge, so the head's hole is the only one: the search keeps one open head on its position.
TEST_F(StemlessHeadsTest, TheHoleSearchFindsABrevesHead)
{
    for (int32_t p : {3, 5})
    {
        SCOPED_TRACE(p);
        TearDown(), SetUp();
        const int32_t x = 100, w = kS * 12 / 10, y = Y(p) - kS / 2, bar = 3, apart = 5, over = kS / 4;
        for (int32_t left : {x - 2 * bar - apart, x - bar, x + w, x + w + bar + apart})
            Paint(left, y - over, left + bar, y + kS + over, kLabel);
        const TSRect bounds{x - 2 * bar - apart, y - over, x + w + 2 * bar + apart, y + kS + over};
        TContiguousRegion& r = *Ring(x, y, w, kS, 5, 0, &bounds);
        const std::vector<uint32_t> before = Snapshot();
        TStemConstruct s = WorkStem(r);
        TSRect extent = Extent();
        EXPECT_TRUE(StemlessHeads::FindHoleHeads(*dispatcher, s, r.GetBounds(), 0x110, ~0u, extent, r, 0xff81));
        EXPECT_EQ(r.GetFlags() & (StemlessHeads::kHolesPresent | StemlessHeads::kHolesSeveral), StemlessHeads::kHolesPresent);
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0]->GetStaffPosition(), p);
        EXPECT_EQ(UnclaimedChanges(before), 0u);
        TpHeadConstructVector(s).Clear();
    }
}

// A scanned whole note on a ledger line below the staff: the line cuts its hole in two, one above
// the other, and the two halves are one head, on the ledger's position (head flag 0x800, a joined
// hole), not two heads a position apart.
TEST_F(StemlessHeadsTest, AHoleALedgerLineCutsInTwoIsOneHead)
{
    for (int i = 0; i < 8; ++i) dispatcher->GetStatistics().unbeamedThicknessH.Add(2.0);  // 2-pixel strokes learned
    const int32_t x = 100, w = kS * 12 / 10, line = Y(-2), y = line - kS / 2;
    TContiguousRegion& r = *Ring(x, y, w, kS, 5);
    Paint(x - 10, line - 1, x + w + 10, line + 1, kLabel);
    TLinePrimitive ledger(TSPoint{x - 10, line}, TSPoint{x + w + 9, line}, &r, nullptr);
    dispatcher->GetPrimitives().push_back(&ledger);
    const std::vector<uint32_t> before = Snapshot();
    TStemConstruct s = WorkStem(r);
    s.flags |= TStemConstruct::kStemHeadMeanOnly;
    s.SetPrimitive(r.GetLinePrimitives().front());
    s.spotLines = dispatcher->GetSpotLines().Add(dispatcher->GetStaff(0), nullptr, r.GetCentre().x, &s, uint8_t(1));
    s.spotLines->FollowStem(nullptr);
    ASSERT_EQ(s.spotLines->GetLedgerCountLow(), 1);
    TSRect extent = Extent();
    EXPECT_TRUE(StemlessHeads::FindHoleHeads(*dispatcher, s, r.GetBounds(), 0x110, ~0u, extent, r, 0xff81));
    ASSERT_EQ(s.heads.size(), 1u);
    EXPECT_EQ(s.heads[0]->GetStaffPosition(), -2);
    EXPECT_EQ(s.heads[0]->headFlags & 0x800, 0x800u);
    EXPECT_EQ(UnclaimedChanges(before), 0u);
    TpHeadConstructVector(s).Clear();
    std::erase(dispatcher->GetPrimitives(), &ledger);
}

TEST_F(StemlessHeadsTest, TheHalvesOfALeaningHoleAStaveLineCutsAreOneHead)
{
    // A typeset open head on the middle line (position 4), its hole leaning: the line left two
    // halves, the upper one shifted right, their centres further apart than a quarter of their
    // widths. Sharing a third of their columns they are one head's hole, joined; halves side by
    // side are not (the lower one is the head).
    struct Case
    {
        const char* what;
        int32_t upperLeft;  // the upper half's first column right of the ring's
        bool joined;
    };
    const Case cases[] = {{"leaning", 13, true}, {"side by side", 21, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown(), SetUp();
        for (int i = 0; i < 8; ++i) dispatcher->GetStatistics().unbeamedThicknessH.Add(2.0);
        const int32_t x = 100, line = Y(4), w = kS * 12 / 10;
        TContiguousRegion& r = *Ring(x, line - kS / 2, w, kS, 5);
        Paint(x + 5, line - kS / 2 + 5, x + w - 5, line + kS / 2 - 5, kLabel);
        Paint(x + 5, line - 9, x + 19, line - 1, kNoLabel);
        Paint(x + c.upperLeft, line + 2, x + c.upperLeft + 9, line + 10, kNoLabel);
        TStemConstruct s = WorkStem(r);
        s.SetPrimitive(r.GetLinePrimitives().front());
        s.spotLines = dispatcher->GetSpotLines().Add(dispatcher->GetStaff(0), nullptr, r.GetCentre().x, &s, uint8_t(1));
        s.spotLines->FollowStem(nullptr);
        TSRect extent = Extent();
        EXPECT_TRUE(StemlessHeads::FindHoleHeads(*dispatcher, s, r.GetBounds(), 0x110, ~0u, extent, r, 0xff81));
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0]->GetStaffPosition(), 4);
        EXPECT_EQ((s.heads[0]->headFlags & 0x800) != 0, c.joined);
        if (c.joined)
        {
            EXPECT_EQ(s.heads[0]->extent, (TSRect{x + 5, line - 9, x + c.upperLeft + 9, line + 10}));
        }
        TpHeadConstructVector(s).Clear();
    }
}

TEST_F(StemlessHeadsTest, WithoutTheStoreBitNothingIsStored)
{
    WholeNote(100, 3);
    EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchLearn));
    EXPECT_EQ(dispatcher->GetConstructs().stems.size(), 0u);
}

TEST_F(StemlessHeadsTest, HolesOfTheSearchAndTheRegionFlags)
{
    struct Case
    {
        const char* name;
        int32_t holes;        // 1 or 2 large holes, or 0 for one small hole only
        bool atEdge;          // the small hole opens on the window's second column
        uint32_t flags;       // region flags 2 to 5 afterwards
        size_t closures;
    };
    const uint32_t all = StemlessHeads::kHolesAnalysed | StemlessHeads::kHolesPresent | StemlessHeads::kHolesSeveral |
                         StemlessHeads::kHolesLargestGrew;
    const Case cases[] = {
        {"one hole", 1, false, StemlessHeads::kHolesAnalysed | StemlessHeads::kHolesPresent | StemlessHeads::kHolesLargestGrew, 1},
        {"two holes", 2, false, all, 2},
        {"a small hole", 0, false, StemlessHeads::kHolesAnalysed, 1},
        {"a small hole at the edge", 0, true, StemlessHeads::kHolesAnalysed, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown(), SetUp();
        const int32_t x = 100, y = Y(3) - kS / 2;
        TContiguousRegion& r = *Ring(x, y, 40, kS, 4);
        if (c.holes == 2) Paint(x + 18, y, x + 22, y + kS, kLabel);
        if (c.holes == 0)
        {
            Paint(x, y, x + 40, y + kS, kLabel);
            // 3 x 3 pixels: below the minimum closure size.
            const int32_t hx = c.atEdge ? x + 1 : x + 18;
            Paint(hx, y + 12, hx + 3, y + 15, kNoLabel);
        }
        const std::vector<uint32_t> before = Snapshot();
        TStemConstruct s = WorkStem(r);
        TSRect extent = Extent();
        StemlessHeads::FindHoleHeads(*dispatcher, s, r.GetBounds(), 0x110, ~0u, extent, r, 0xff81);
        EXPECT_EQ(r.GetFlags() & 0x3c, c.flags);
        EXPECT_EQ(r.GetClosures().size(), c.closures);
        // Unclaimed pixels are all back; the small hole became ink only while the search ran.
        EXPECT_EQ(UnclaimedChanges(before), 0u);
        TpHeadConstructVector(s).Clear();
    }
}

TEST_F(StemlessHeadsTest, TheWindowIsClampedToTheMap)
{
    // A ring against the map's corner, searched with a window reaching past it.
    TContiguousRegion& r = *Ring(0, 0, 40, kS, 4);
    const std::vector<uint32_t> before = Snapshot();
    TStemConstruct s = WorkStem(r);
    TSRect extent = Extent();
    StemlessHeads::FindHoleHeads(*dispatcher, s, TSRect{-20, -20, 45, kS + 5}, 0x110, ~0u, extent, r, 0xff81);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(r.GetFlags() & StemlessHeads::kHolesPresent, StemlessHeads::kHolesPresent);
    TpHeadConstructVector(s).Clear();
}

TEST_F(StemlessHeadsTest, TheExtentIsTheSearchsOwn)
{
    // An extent left holding another window's hole: a search that finds a head gives the extent of
    // its own holes, one whose window is too small gives it empty.
    struct Case
    {
        int32_t width;  // of the window, from the region's left
        bool found;
    };
    const Case cases[] = {{0, true}, {kS / 2 - 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        TearDown(), SetUp();
        TContiguousRegion& r = *WholeNote(100, 3);
        TStemConstruct s = WorkStem(r);
        TSRect extent{2, 2, 6, 6};
        TSRect w = r.GetBounds();
        if (c.width) w.right = w.left + c.width;
        EXPECT_EQ(StemlessHeads::FindHoleHeads(*dispatcher, s, w, 0x110, ~0u, extent, r, 0xff81), c.found);
        if (c.found)
        {
            TSRect inside = extent;
            EXPECT_TRUE(inside.Intersect(r.GetBounds()) && inside == extent) << "the extent lies inside the region";
        }
        else
            EXPECT_TRUE(extent.IsUnset());
        TpHeadConstructVector(s).Clear();
    }
}

TEST_F(StemlessHeadsTest, AWindowBelowHalfAStaveFindsNothing)
{
    TContiguousRegion& r = *WholeNote(100, 3);
    TStemConstruct s = WorkStem(r);
    TSRect extent = Extent();
    const TSRect& b = r.GetBounds();
    EXPECT_FALSE(StemlessHeads::FindHoleHeads(*dispatcher, s, TSRect{b.left, b.top, b.left + kS / 2 - 1, b.bottom},
                                              0x110, ~0u, extent, r, 0xff81));
    EXPECT_EQ(r.GetClosures().size(), 0u);
}

TEST_F(StemlessHeadsTest, InkMetricsOnlyAndNoStrokeHeadGiveFalse)
{
    TContiguousRegion& r = *WholeNote(100, 3);
    struct Case
    {
        bool ink;
        uint64_t options;
        bool found;
    };
    const Case cases[] = {{false, 0, true}, {true, uint64_t(1) << 18, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ink);
        HandwritingEngine.metrics.scannedInput = !c.ink;
        dispatcher->SetOptions(c.options);
        TStemConstruct s = WorkStem(r);
        TSRect extent = Extent();
        EXPECT_EQ(StemlessHeads::FindHeadsInWindow(*dispatcher, s, r.GetBounds(), 0x110, ~0u, extent, r, 0xff81), c.found);
        TpHeadConstructVector(s).Clear();
    }
    HandwritingEngine.metrics.scannedInput = true;
}

TEST_F(StemlessHeadsTest, AMapOfManyRegionsIsGivenBackAfterEverySearch)
{
    // 306 rings of three wall thicknesses, every fifth broken open, each searched with a window
    // reaching into its neighbours.
    std::vector<TContiguousRegion*> rings;
    for (int32_t row = 0; row < 17; ++row)
        for (int32_t column = 0; column < 18; ++column)
        {
            const int32_t x = 4 + column * 16, y = 4 + row * 17, t = 2 + (row + column) % 3;
            const uint16_t label = uint16_t(0x100 + 8 * rings.size());
            Paint(x, y, x + 12, y + 12, label);
            Paint(x + t, y + t, x + 12 - t, y + 12 - t, kNoLabel);
            if (rings.size() % 5 == 0) Paint(x, y + 5, x + t, y + 7, kNoLabel);
            rings.push_back(map->AddRegion(TSRect{x, y, x + 12, y + 12}, nullptr, label, false));
        }
    ASSERT_GT(rings.size(), 300u);
    size_t searched = 0;
    for (TContiguousRegion* r : rings)
    {
        const std::vector<uint32_t> before = Snapshot();
        TStemConstruct s = WorkStem(*r);
        TSRect extent = Extent();
        const TSRect& b = r->GetBounds();
        StemlessHeads::FindHoleHeads(*dispatcher, s, TSRect{b.left - 3, b.top - 3, b.right + 3, b.bottom + 3}, 0x110, ~0u,
                                     extent, *r, 0xff81);
        searched += (r->GetFlags() & StemlessHeads::kHolesAnalysed) != 0;
        const std::vector<uint32_t> after = Snapshot();
        for (size_t i = 0; i < after.size(); ++i)
            if (!(uint16_t(after[i]) & 4))
            {
                ASSERT_EQ(after[i], before[i]) << "pixel " << i;
            }
        TpHeadConstructVector(s).Clear();
    }
    EXPECT_EQ(searched, rings.size());
}

TEST_F(StemlessHeadsTest, AStaffLineCutIsBridgedUnlessTheRowIsForeign)
{
    struct Case
    {
        int32_t foreign;
        bool bridged;
    };
    // The head sits on a staff line (position 2, its row foreign ink) that took its bottom wall
    // but for a stub below the line; the row just above the line is open.
    const Case cases[] = {{0, true}, {kS + 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.foreign);
        TearDown(), SetUp();
        const int32_t y = Y(2), x = 100;
        TContiguousRegion& r = *Ring(x, y + 1, 40, kS, 4, 3);
        Paint(x + 4, y + 1, x + 36, y + 5, kNoLabel);
        Paint(x - 5, y, x + 45, y + 1, 0x400);
        for (int32_t i = 0; i < c.foreign; ++i) *map->GetPixelAddress(x + i, y + 1) = 0x400;
        const std::vector<uint32_t> before = Snapshot();
        TStemConstruct s = WorkStem(r);
        EXPECT_EQ(StemlessHeads::BridgeStaffLineGap(*dispatcher, *dispatcher->GetStaff(0), s, r, 2, 6), c.bridged);
        EXPECT_EQ(s.heads.size(), c.bridged ? 1u : 0u);
        // Only a second search, over the bridged row, finds the enclosed hole.
        EXPECT_EQ(!r.GetClosures().empty(), c.bridged);
        const std::vector<uint32_t> after = Snapshot();
        for (size_t i = 0; i < after.size(); ++i)
            if (!(uint16_t(after[i]) & 4))
            {
                ASSERT_EQ(after[i], before[i]) << "pixel " << i;
            }
        TpHeadConstructVector(s).Clear();
    }
}

// A scanned whole note in a space, its rims on the lines above and below: the stave-line removal
// takes a rim where it is no thicker than the line, and the hole runs out through the gap. One
// gap leaves one open region, both cut the ring into its left and right halves, two regions each
// too narrow for a head. Either is stored as one chord with one head at the note's position,
// once the gaps on the line rows are bridged and the halves joined. Not when the gap lies off the
// lines, nor when the halves stand too far apart to be one ring; then the map is as it was.
TEST_F(StemlessHeadsTest, AWholeNoteTheLineRemovalOpenedOrCutInTwoIsStored)
{
    struct Case
    {
        const char* name;
        bool halves;        // both rims cut (else the top rim only)
        int32_t cut;        // the gap's width
        bool offTheLines;   // the gap cut in a side at mid-height instead
        bool stored;
        bool held = false;  // each half holds a stored stem's head (a breve's bar read as a stem)
        int32_t hole = 22, bar = 0;  // a breve: a wider ring, with an upright bar against each side
    };
    const Case cases[] = {
        {"one rim taken", false, 6, false, true},
        {"cut in two", true, 4, false, true},
        {"a gap off the lines", false, 6, true, false},
        {"halves too far apart", true, 14, false, false},
        {"cut in two, each half a stem's head", true, 4, false, true, true},
        {"a breve cut in two, each half its bar with it", true, 4, false, true, false, 36, 6},
    };
    constexpr uint16_t kRight = 0x208;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown(), SetUp();
        const int32_t p = 3, x = 100, y = Y(p) - kS / 2, h = kS + 1, rim = 3;
        // Cut in two: sides as thick as a typeset whole note's against its narrow hole.
        const int32_t side = c.halves ? 18 : 5, hole = c.halves ? c.hole : 26, w = 2 * side + hole;
        Paint(x, y, x + w, y + h, kLabel);
        const int32_t reach = c.bar ? kS / 4 : 0;
        Paint(x + side, y + rim, x + side + hole, y + h - rim, kNoLabel);
        const int32_t mid = x + w / 2, g0 = mid - c.cut / 2, g1 = g0 + c.cut;
        if (c.offTheLines)
            Paint(x, y + h / 2 - 2, x + side, y + h / 2 + 2, kNoLabel);
        else
            Paint(g0, y, g1, y + rim, kNoLabel);
        if (c.halves)
        {
            Paint(g0, y + h - rim, g1, y + h, kNoLabel);
            Paint(g1, y, x + w, y + h, kNoLabel);
            for (int32_t row = y; row < y + h; ++row)
                for (int32_t col = g1; col < x + w; ++col)
                    if (col >= x + side + hole || row < y + rim || row >= y + h - rim) *map->GetPixelAddress(col, row) = kRight;
        }
        if (c.bar)
        {
            Paint(x - c.bar, y - reach, x, y + h + reach, kLabel);
            Paint(x + w, y - reach, x + w + c.bar, y + h + reach, kRight);
        }
        note = map->AddRegion(TSRect{x - c.bar, y - reach, c.halves ? g0 : x + w, y + h + reach}, nullptr, kLabel, false);
        note->GetLinePrimitives().push_back(new TLinePrimitive(TSPoint{x + 1, y}, TSPoint{x + 2, y + h - 1}, note, nullptr));
        TContiguousRegion* right = nullptr;
        if (c.halves)
        {
            right = map->AddRegion(TSRect{g1, y - reach, x + w + c.bar, y + h + reach}, nullptr, kRight, false);
            right->GetLinePrimitives().push_back(
                new TLinePrimitive(TSPoint{x + w - 2, y}, TSPoint{x + w - 3, y + h - 1}, right, nullptr));
        }
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        THeadConstruct leftHead(note, TSPoint{x + side / 2, y + h / 2}, p), rightHead(right, TSPoint{x + w - side / 2, y + h / 2}, p);
        if (c.held)
            for (THeadConstruct* head : {&leftHead, &rightHead})
            {
                TStemConstruct* bar = stems.Add(WorkStem(*static_cast<TContiguousRegion*>(head->GetRegion())));
                ASSERT_NE(bar, nullptr);
                bar->role = kStemHeadsAtLowerEnd;
                bar->heads.push_back(head);
            }
        const size_t held = stems.size();
        const std::vector<uint32_t> before = Snapshot();
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemlessHeads::BuildStemlessHeads(*dispatcher, kSearchOwnStoreLearn));
        if (!c.stored)
        {
            EXPECT_EQ(stems.size(), held);
            EXPECT_EQ(Snapshot(), before);
            continue;
        }
        ASSERT_EQ(stems.size(), held + 1);
        const TStemConstruct& s = stems[held];
        EXPECT_EQ(s.role, kStemless);
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0]->GetStaffPosition(), p);
        EXPECT_EQ(s.GetRegion(), note);
        EXPECT_TRUE(!right || right->IsConsumed());
        EXPECT_EQ((s.flags & 0x100) != 0, c.bar > 0);
        for (size_t k = 0; k < held; ++k) stems[k].heads.clear();
    }
}

}  // namespace
