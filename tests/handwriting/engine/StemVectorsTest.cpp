// The stems of a candidate beam group: erasing keeps the order, the droppable stem, the majority
// role, beams cut back at an erased end stem, one chord seen twice, and the beam fit.
#include "StemFixture.h"

#include "engine/StemVectors.h"

class StemVectorTest : public StemParseTest
{
protected:
    TStemConstructVector group{nullptr, 8};
    void TearDown() override
    {
        group.Clear();
        StemParseTest::TearDown();
    }
    // Stems of the roles at x 40, 80, 120, ... with one head each at their head end.
    void Fill(std::initializer_list<uint32_t> roles)
    {
        int32_t x = 40;
        for (uint32_t role : roles)
        {
            TStemConstruct* s = Stem(role, x, 40, 100);
            Head(s, {x + 4, role == kStemHeadsAtUpperEnd ? 96 : 44}, int16_t(x / 10));
            ASSERT_NE(group.Append(*s), nullptr);
            x += 40;
        }
    }
    std::vector<int32_t> Xs()
    {
        std::vector<int32_t> xs;
        for (size_t i = 0; i < group.size(); ++i) xs.push_back(group[i].GetX());
        return xs;
    }
};

TEST_F(StemVectorTest, ErasingKeepsTheOrderAndTheHeadsFollow)
{
    Fill({kStemHeadsAtUpperEnd, kStemHeadsAtLowerEnd, kStemHeadsAtUpperEnd});
    group.EraseAt(0);
    EXPECT_EQ(Xs(), (std::vector<int32_t>{80, 120}));
    EXPECT_EQ(group[0].role, kStemHeadsAtLowerEnd);
    for (size_t i = 0; i < group.size(); ++i) EXPECT_EQ(group[i].heads.front()->GetParent(), &group[i]);
    EXPECT_EQ(group.FindByX(120), &group[1]);
    EXPECT_EQ(group.FindByX(40), nullptr);

    TStemConstructVector one(nullptr, 1);
    EXPECT_NE(one.Append(group[0]), nullptr);
    EXPECT_EQ(one.Append(group[1]), nullptr) << "no room, no copy";
    EXPECT_EQ(one.size(), 1u);

    // A template given a line of another region: the copy stands on that line and region.
    TContiguousRegion* other = Region({TSRect{200, 40, 201, 100}});
    TLinePrimitive* line = Line({200, 40}, {200, 100}, other);
    TStemConstruct templ(nullptr, nullptr);
    TStemConstructVector two(nullptr, 2);
    TStemConstruct* copy = two.AppendStem(line, templ);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRegion(), other);
    EXPECT_EQ(copy->GetLinePrimitive(), line);
    EXPECT_EQ(one.AppendStem(line, templ), nullptr) << "no room, no copy";
}

TEST_F(StemVectorTest, DropSingleFlagged)
{
    struct Case
    {
        int stems;
        std::vector<size_t> flagged;
        int16_t fit;
        bool drops;
    };
    const Case cases[] = {
        {2, {1}, 80, false}, {3, {1}, 80, true}, {3, {1}, 60, false}, {3, {0, 2}, 80, false}, {4, {}, 80, false},
    };
    for (const Case& c : cases)
    {
        group.Clear();
        for (int i = 0; i < c.stems; ++i) Fill({kStemHeadsAtUpperEnd});
        for (size_t i : c.flagged) group[i].flags |= 0x800, group[i].beamFit = c.fit;
        const size_t before = group.size();
        EXPECT_EQ(group.DropSingleFlagged(), c.drops) << c.stems << " " << c.fit;
        EXPECT_EQ(group.size(), before - (c.drops ? 1 : 0));
    }
}

TEST_F(StemVectorTest, MajorityRoleAndReassigning)
{
    Fill({kStemHeadsAtUpperEnd, kStemHeadsAtLowerEnd, kStemHeadsAtUpperEnd});
    TBeamRecordList beams;
    beams.beams.push_back(TBeamRecord{40, 120, 1, 30});
    bool same = true;
    EXPECT_EQ(group.MajorityRole(beams, nullptr, &same, false), kStemHeadsAtUpperEnd);
    EXPECT_FALSE(same);
    EXPECT_EQ(group.size(), 3u);
    EXPECT_EQ(group.MajorityRole(beams, nullptr, &same, true), kStemHeadsAtUpperEnd);
    EXPECT_EQ(Xs(), (std::vector<int32_t>{40, 120}));
}

TEST_F(StemVectorTest, ErasingAnEndStemCutsTheBeamsBack)
{
    Fill({kStemHeadsAtUpperEnd, kStemHeadsAtUpperEnd, kStemHeadsAtUpperEnd});
    TBeamRecordList beams;
    beams.leftLimit = 40, beams.rightLimit = 120;
    beams.beams = {TBeamRecord{40, 120, 1, 30}, TBeamRecord{75, 120, 2, 36}, TBeamRecord{100, 120, 4, 42}};
    ASSERT_TRUE(group.EraseStem(beams, 2));
    EXPECT_EQ(Xs(), (std::vector<int32_t>{40, 80}));
    ASSERT_EQ(beams.beams.size(), 1u) << "the short beams left spanned less than a stave size";
    EXPECT_EQ(beams.beams[0].rightX, 80);
    EXPECT_EQ(beams.rightLimit, 80);

    // Cut at the next stem the only beam spans less than a stave size: no beam, the stem stays.
    TBeamRecordList stub;
    stub.beams = {TBeamRecord{75, 85, 1, 30}};
    EXPECT_FALSE(group.EraseStem(stub, 0));
    EXPECT_EQ(group.size(), 2u);
}

TEST_F(StemVectorTest, OneChordSeenTwiceIsNoGroup)
{
    struct Case
    {
        int32_t dx;
        int16_t secondPosition;
        bool stands;
    };
    // Stems 10 apart (a stave size, less than a head and a tenth) are too close for two beamed notes.
    const Case cases[] = {{19, 4, false}, {0, 4, false}, {25, 4, true}, {25, 5, true}, {10, 5, false}};
    for (const Case& c : cases)
    {
        group.Clear();
        for (int32_t x : {60, 60 + c.dx})
        {
            TStemConstruct* s = Stem(kStemHeadsAtUpperEnd, x, 40, 100);
            Head(s, {x + 4, 96}, x == 60 ? int16_t(4) : c.secondPosition);
            group.Append(*s);
        }
        TBeamRecordList beams;
        beams.beams = {TBeamRecord{60, 60 + c.dx, 1, 30}};
        const TBeamRecord* main = nullptr;
        EXPECT_EQ(group.PruneGroupStems(beams, &main), c.stands) << c.dx;
        // Stems too close whose one beam an erase would cut away stay as they are.
        EXPECT_EQ(group.size(), c.stands || c.secondPosition != 4 ? 2u : 0u) << c.dx;
        if (c.stands)
        {
            EXPECT_EQ(main, &beams.beams[0]);
        }
    }
}

TEST_F(StemVectorTest, OfTwoNeighboursTooCloseForBeamedNotesOneGoes)
{
    // Stems at 40, 80 and 80 + dx under one beam, heads a stave size apart in height; the middle
    // and the last carry the confidences given, the first 50. Closer than the spacing of beamed
    // stems (a head and a tenth here, 13 for heads 12 wide) the less confident of the pair goes;
    // confidences within 20 of each other leave the choice to the place: the last stem's partner
    // goes unless the last lies nearer the beams' right end.
    struct Case
    {
        const char* what;
        int32_t dx;
        int16_t middle, last;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"far enough apart", 20, 70, 20, {40, 80, 100}},
        {"close, the last weaker", 6, 70, 20, {40, 80}},
        {"close, the middle weaker", 6, 20, 70, {40, 86}},
    };
    for (const Case& c : cases)
    {
        group.Clear();
        const int32_t xs[3] = {40, 80, 80 + c.dx};
        const int16_t confidences[3] = {50, c.middle, c.last};
        for (int i = 0; i < 3; ++i)
        {
            TStemConstruct* s = Stem(kStemHeadsAtUpperEnd, xs[i], 40, 100);
            Head(s, {xs[i] + 4, 96 - 10 * i}, int16_t(4 + 2 * i));
            s->SetConfidence(confidences[i]);
            ASSERT_NE(group.Append(*s), nullptr);
        }
        TBeamRecordList beams;
        beams.leftLimit = 40, beams.rightLimit = 80 + c.dx;
        beams.beams = {TBeamRecord{40, 80 + c.dx, 1, 30}};
        const TBeamRecord* main = nullptr;
        EXPECT_TRUE(group.PruneGroupStems(beams, &main)) << c.what;
        EXPECT_EQ(Xs(), c.left) << c.what;
        if (c.left.back() != 80 + c.dx)
        {
            EXPECT_TRUE(group.GetFlags() & TStemConstructVector::kReplacedLast) << c.what;
        }
    }
}

TEST_F(StemVectorTest, CueNotesCloserThanTheLearnedHeadWidthStandWhenTheirHeadsFit)
{
    // Stems at 40, 80 and 91 under one beam (or the last two alone), 11 apart where the learned
    // head width asks 13; their heads a stave size apart in height, `width` wide and `offset`
    // right of their stems. On print a group of small heads keeps both stems when every head ends
    // before the next stem, the beam's ink joins the pair and the group has more than the pair;
    // otherwise the weaker of the pair goes, and a pair alone is no group (its one beam, cut back
    // to one stem, would be shorter than a stave size).
    struct Case
    {
        const char* what;
        bool scanned, oneRegion, alone;
        int32_t width, offset;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"small heads clear of the next stem", true, true, false, 8, 5, {40, 80, 91}},
        {"the same on ink", false, true, false, 8, 5, {40, 80}},
        {"a head reaching the next stem", true, true, false, 10, 6, {40, 80}},
        {"stems on regions of their own", true, false, false, 8, 5, {40, 80}},
        {"heads of no measured width", true, true, false, 0, 5, {40, 80}},
        {"the pair alone", true, true, true, 8, 5, {80, 91}},
    };
    for (const Case& c : cases)
    {
        Make(c.scanned);
        group.Clear();
        const int32_t xs[3] = {40, 80, 91};
        const int16_t confidences[3] = {50, 70, 20};
        TContiguousRegion* beam = c.oneRegion ? Region({TSRect{40, 38, 91, 39}, TSRect{40, 40, 41, 100},
                                                         TSRect{80, 40, 81, 100}, TSRect{91, 40, 92, 100}})
                                              : nullptr;
        for (int i = c.alone ? 1 : 0; i < 3; ++i)
        {
            TStemConstruct* s = Stem(kStemHeadsAtUpperEnd, xs[i], 40, 100, beam);
            Head(s, {xs[i] + c.offset, 96 - 10 * i}, int16_t(4 + 2 * i))->width = c.width;
            s->SetConfidence(confidences[i]);
            ASSERT_NE(group.Append(*s), nullptr);
        }
        TBeamRecordList beams;
        beams.leftLimit = c.alone ? 80 : 40, beams.rightLimit = 91;
        beams.beams = {TBeamRecord{c.alone ? 80 : 40, 91, 1, 38}};
        const TBeamRecord* main = nullptr;
        EXPECT_EQ(group.PruneGroupStems(beams, &main), !c.alone) << c.what;
        EXPECT_EQ(Xs(), c.left) << c.what;
    }
}

TEST_F(StemVectorTest, BeamFit)
{
    // Heads at the lower end, lines 40 .. 100: a beam 5 rows under the line's top leaves 5 of 55.
    Fill({kStemHeadsAtLowerEnd, kStemHeadsAtLowerEnd});
    TBeamRecordList beams;
    beams.beams = {TBeamRecord{40, 60, 1, 95}, TBeamRecord{70, 90, 1, 100}};
    EXPECT_EQ(group.RateBeamFit(beams), 4);
    EXPECT_EQ(group[0].beamFit, 9);
    EXPECT_EQ(group[1].beamFit, 0);
    EXPECT_EQ(group[0].topBeamPoint, (TSPoint{40, 95}));
    beams.beams.pop_back();
    EXPECT_EQ(group.RateBeamFit(beams), 100) << "a stem without a beam";
    TStemConstructVector empty(nullptr, 1);
    EXPECT_EQ(empty.RateBeamFit(beams), 0);
}

TEST_F(StemVectorTest, BeamLevelsCrossingAStem)
{
    struct Case
    {
        const char* what;
        std::vector<TBeamRecord> beams;
        int16_t count;
    };
    // A stem at x 100 without neighbours: its window is its own x.
    const auto beam = [](int32_t l, int32_t r, int32_t y) { return TBeamRecord{l, r, 0, y}; };
    const Case cases[] = {
        {"one", {beam(60, 140, 90)}, 1},
        {"three stacked", {beam(60, 140, 90), beam(70, 140, 84), beam(80, 140, 78)}, 3},
        {"two in a row", {beam(60, 99, 90), beam(101, 140, 90)}, -2},
        {"none across", {beam(110, 140, 90)}, -2},
        {"five stacked", {beam(60, 140, 90), beam(62, 140, 84), beam(64, 140, 78), beam(66, 140, 72), beam(68, 140, 66)}, -2},
        {"four stacked", {beam(60, 140, 90), beam(62, 140, 84), beam(64, 140, 78), beam(66, 140, 72)}, 4},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100);
        std::vector<TBeamRecord> beams = c.beams;
        int32_t y = 0;
        EXPECT_EQ(stem->CountBeams(nullptr, nullptr, beams, &y), c.count) << c.what;
    }
    std::vector<TBeamRecord> stacked = cases[1].beams;
    int32_t y = 0;
    Stem(kStemHeadsAtLowerEnd, 100, 40, 100)->CountBeams(nullptr, nullptr, stacked, &y);
    EXPECT_EQ(stacked[0].level, 4);
    EXPECT_EQ(stacked[1].level, 2);
    EXPECT_EQ(stacked[2].level, 1);
}

TEST_F(StemVectorTest, MainBeamElection)
{
    struct Case
    {
        const char* what;
        std::vector<TBeamRecord> beams;
        int main;  // index, -1 none
    };
    TBeamRecord marked{60, 70, 2, 30};
    marked.beamFlags = TBeamRecordList::kMainBeam;
    const Case cases[] = {
        {"none", {}, -1},
        {"the widest", {TBeamRecord{60, 80, 1, 30}, TBeamRecord{40, 100, 2, 30}}, 1},
        {"the first of equal widths", {TBeamRecord{60, 100, 1, 30}, TBeamRecord{40, 80, 2, 30}}, 0},
        {"the one already main", {TBeamRecord{40, 100, 1, 30}, marked}, 1},
    };
    for (const Case& c : cases)
    {
        TBeamRecordList list;
        list.beams = c.beams;
        const TBeamRecord* main = list.ElectMain();
        EXPECT_EQ(main, c.main < 0 ? nullptr : &list.beams[size_t(c.main)]) << c.what;
        if (!main) continue;
        EXPECT_TRUE(main->beamFlags & TBeamRecordList::kMainBeam) << c.what;
        for (const TBeamRecord& b : list.beams)
            if (&b != main)
            {
                EXPECT_FALSE(b.beamFlags & TBeamRecordList::kMainBeam) << c.what;
            }
        EXPECT_EQ(list.ElectMain(), main) << c.what << ": elected again";
    }
}

TEST_F(StemVectorTest, TwoStemsWhoseFarHeadsInkJoinsAreNoGroup)
{
    // Stems at x 60 and 100; their heads on one region, a bar at rows 94 .. 98 from x 62 to 106,
    // broken or whole, at positions 4 and `second`.
    struct Case
    {
        const char* what;
        uint32_t secondRole;
        bool broken;
        int16_t second;
        uint32_t headFlags;
        bool stands;
    };
    const Case cases[] = {
        {"joined by ink", kStemHeadsAtUpperEnd, false, 5, 0, false},
        {"a gap between them", kStemHeadsAtUpperEnd, true, 5, 0, true},
        {"roles differ", kStemHeadsAtLowerEnd, false, 5, 0, true},
        {"one ledger head at one position", kStemHeadsAtUpperEnd, false, 4, 0x200, true},
        {"ledger heads at two positions", kStemHeadsAtUpperEnd, false, 5, 0x200, false},
    };
    for (const Case& c : cases)
    {
        Make(true);
        group.Clear();
        std::vector<TSRect> parts = {TSRect{62, 94, 106, 98}};
        if (c.broken) parts = {TSRect{62, 94, 80, 98}, TSRect{90, 94, 106, 98}};
        TContiguousRegion* heads = Region(parts);
        const uint32_t roles[2] = {kStemHeadsAtUpperEnd, c.secondRole};
        const int16_t positions[2] = {4, c.second};
        for (int i = 0; i < 2; ++i)
        {
            const int32_t x = 60 + 40 * i;
            TStemConstruct* s = Stem(roles[i], x, 40, 100);
            Head(s, {x + 4, 96}, positions[i], heads)->headFlags |= c.headFlags;
            group.Append(*s);
        }
        TBeamRecordList beams;
        beams.beams = {TBeamRecord{60, 100, 1, 30}};
        const TBeamRecord* main = nullptr;
        EXPECT_EQ(group.PruneGroupStems(beams, &main), c.stands) << c.what;
    }
}
