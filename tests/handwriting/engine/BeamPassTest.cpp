// Beams, beam groups and the beam pass: the stem range of a line, the fit of a stack, a stored
// group's stems and removal, its spacing rating, the stacking of parallel lines, which lines are
// beamed stems, a line with two stems made a group, and the statistics pass storing nothing.
#include "StemFixture.h"

#include "engine/BeamConstructs.h"
#include "engine/BeamPass.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParsePasses.h"
#include "engine/StemJoining.h"
#include "engine/StemVectors.h"

namespace {

class BeamPassTest : public StemParseTest
{
protected:
    std::deque<THeadConstruct> searched;

    void SetUp() override
    {
        StemParseTest::SetUp();
        dispatcher->UpdateMetricsFromStatistics(0, true);
        // Every stem finds one head a quarter stave inside its head end.
        MetricControl::StemHeadSearch() = [this](TParseDispatcher&, TMetricControl*, int32_t, TStemConstruct& s) {
            THeadConstruct& h = searched.emplace_back(s.GetRegion(), TSPoint{s.GetX() + 4, s.headEndY}, int16_t(4));
            h.headFlags = 0x1, h.width = 12;
            TpHeadConstructVector heads(s);
            heads.Insert(&h, false);
            h.SetParent(&s);
            return true;
        };
    }
    void TearDown() override
    {
        MetricControl::StemHeadSearch() = nullptr;
        StemParseTest::TearDown();
        searched.clear();
    }
    // A horizontal beam line on a region of its own, `thick` rows of ink.
    TLinePrimitive* Beam(int32_t x0, int32_t x1, int32_t y, int32_t thick = 3)
    {
        TContiguousRegion* r = Region({TSRect{x0, y - thick / 2, x1, y + thick / 2}});
        return Line({x0, y}, {x1, y}, r);
    }
    // A vertical line from y0 to y1 on its own region.
    TLinePrimitive* Upright(int32_t x, int32_t y0, int32_t y1)
    {
        TContiguousRegion* r = Region({TSRect{x, y0, x + 1, y1}});
        return Line({x, y0}, {x, y1}, r);
    }
    TBeamConstructVector Stack(TLinePrimitive* main)
    {
        TBeamConstructVector v(4);
        v.AddLine(main, TBeamConstruct(main->GetStart(), main->GetEnd(), main->GetAnchorPoint()->y, true));
        v.SetStemRange(main->GetStart().x, main->GetEnd().x);
        return v;
    }
};

TEST_F(BeamPassTest, TheStemRangeMarginIsHeldToItsLimits)
{
    // S = 10: 15 % of the length, at least 9 and at most 15.
    struct Case
    {
        int32_t length, margin;
    };
    const Case cases[] = {{20, 9}, {60, 9}, {80, 12}, {100, 15}, {400, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        TBeamConstruct b(TSPoint{50, 170}, TSPoint{50 + c.length, 170}, 170, true);
        int32_t low = 0, high = 0;
        b.GetStemRange(low, high);
        EXPECT_EQ(low, 50 - c.margin);
        EXPECT_EQ(high, 50 + c.length + c.margin);
    }
}

TEST_F(BeamPassTest, MeanFitOfNoMeasurableLineIsOneHundred)
{
    TStemConstructVector stems(nullptr, 4);
    TBeamConstructVector none(4);
    EXPECT_EQ(none.MeanFit(stems), 100);
    // A line over stems it does not span is left out of the mean.
    TBeamConstructVector one = Stack(Beam(50, 110, 170));
    EXPECT_EQ(one.MeanFit(stems), 100);
    stems.Append(*Stem(kStemHeadsAtLowerEnd, 50, 110, 170));
    stems.Append(*Stem(kStemHeadsAtLowerEnd, 110, 110, 170));
    EXPECT_EQ(one.MeanFit(stems), 0) << "a line ending on both stems fits them exactly";
}

TEST_F(BeamPassTest, ABeamRunningOnPastTheFirstStemStillSpansIt)
{
    // Stems at 50 and 110; a line 60 long has a stem range margin of 9.
    struct Case
    {
        int32_t start;
        int16_t fit;
    };
    const Case cases[] = {{50, 0}, {47, 5}, {42, 13}, {41, 0x7fff}};
    TStemConstructVector stems(nullptr, 4);
    stems.Append(*Stem(kStemHeadsAtLowerEnd, 50, 110, 170));
    stems.Append(*Stem(kStemHeadsAtLowerEnd, 110, 110, 170));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        TBeamConstructVector one = Stack(Beam(c.start, c.start + 60, 170));
        EXPECT_EQ(BeamConstructs::FitPercent(one[0], stems), c.fit);
    }
}

TEST_F(BeamPassTest, AGroupLeftOfItsStaffIsStoredWithItsStemsDeleted)
{
    // The staff's offset lies gStaffMetric2 right of its left edge.
    const int32_t a = Staff()->OffsetX(0);
    struct Case
    {
        int32_t lastX, headX;
        bool kept;
    };
    const Case cases[] = {{a, a, true}, {a - 30, a - 10, true}, {a - 30, a - 11, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.headX - a);
        TBeamGroupConstruct group(nullptr, nullptr);
        group.Reset(true);
        group.SetStaffId(0);
        TStemConstructVector stems(&group, 4);
        TBeamConstructVector beams = Stack(Beam(c.lastX - 40, c.lastX, 170));
        stems.Append(*Stem(kStemHeadsAtLowerEnd, c.lastX - 40, 110, 170));
        TStemConstruct* last = stems.Append(*Stem(kStemHeadsAtLowerEnd, c.lastX, 110, 170));
        THeadConstruct& h = heads.emplace_back(last->GetRegion(), TSPoint{c.headX, 110}, int16_t(4));
        last->heads.push_back(&h);
        TBeamGroupConstruct* stored = BeamConstructs::StoreBeamGroup(*dispatcher, group, beams, stems);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->stems.size(), 2u);
        ASSERT_EQ(stored->beams.size(), 1u);
        EXPECT_EQ(stored->GetSerial(), group.GetSerial());
        for (const TStemConstruct* s : stored->stems)
        {
            EXPECT_EQ(s->IsDeleted(), !c.kept);
            EXPECT_EQ(s->GetParent(), stored);
        }
        EXPECT_EQ(stored->beams[0]->GetParent(), stored);
        EXPECT_EQ(h.GetParent(), stored->stems[1]);
    }
}

TEST_F(BeamPassTest, RemovingBothBeamsRemovesTheGroupThenItsStems)
{
    TBeamGroupConstruct group(nullptr, nullptr);
    group.Reset(true);
    group.SetStaffId(0);
    TStemConstructVector stems(&group, 4);
    TBeamConstructVector beams = Stack(Beam(50, 110, 170));
    beams.AddLine(Beam(50, 110, 160), TBeamConstruct({50, 160}, {110, 160}, 160, false));
    for (int32_t x : {50, 80, 110}) stems.Append(*Stem(kStemHeadsAtLowerEnd, x, 110, 170));
    TBeamGroupConstruct* stored = BeamConstructs::StoreBeamGroup(*dispatcher, group, beams, stems);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->beams.size(), 2u);
    stored->beams[0]->Remove();
    EXPECT_FALSE(stored->IsDeleted()) << "one beam left keeps the group";
    for (const TStemConstruct* s : stored->stems) EXPECT_FALSE(s->IsDeleted());
    stored->beams[1]->Remove();
    EXPECT_TRUE(stored->IsDeleted());
    for (const TStemConstruct* s : stored->stems) EXPECT_TRUE(s->IsDeleted());
}

TEST_F(BeamPassTest, StemsNoWiderApartThanTheBeamedSpacingRateZero)
{
    int32_t m = 0, q = 0;
    BeamConstructs::GetBeamedStemSpacing(*dispatcher, &m, &q);
    ASSERT_GT(m, 0);
    struct Case
    {
        int32_t spacing;
        int16_t confidence;
    };
    // Stems of confidence 60, the stack inside the staff, no misfit: spacing up to m costs all,
    // beyond 130 % of m nothing.
    const Case cases[] = {{m, 0}, {m * 130 / 100 + 1, 60}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spacing);
        TBeamGroupConstruct group(nullptr, nullptr);
        group.Reset(true);
        group.SetStaffId(0);
        group.beamMisfit = group.stemMisfit = 0;
        for (int32_t x : {60, 60 + c.spacing})
        {
            TStemConstruct* s = Stem(kStemHeadsAtLowerEnd, x, 110, 130);
            s->SetConfidence(60);
            group.stems.push_back(s);
        }
        EXPECT_EQ(group.GetConfidence(), c.confidence);
    }
}

TEST_F(BeamPassTest, AGroupsBoundsAreThoseOfItsPartsNotOfItsRegion)
{
    // A beam under the staff (rows 99-139), two stems rising from it with their heads at the top
    // end: the group's bounds reach from the beam's ink to the stems' tops, and what lies beyond
    // the staff costs nothing up to three quarters of that height. Stems that stay under the
    // staff with their beam do cost.
    struct Case
    {
        int32_t top;
        bool free;
    };
    const Case cases[] = {{125, true}, {90, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.top);
        TBeamGroupConstruct group(nullptr, nullptr);
        group.Reset(true);
        group.SetStaffId(0);
        TStemConstructVector stems(&group, 4);
        TBeamConstructVector beams = Stack(Beam(50, 110, 70));
        for (int32_t x : {50, 110})
        {
            TStemConstruct* s = Stem(kStemHeadsAtUpperEnd, x, 70, c.top);
            Head(s, {x + 4, c.top - 3}, int16_t((c.top - 3 - 99) / 5));
            s = stems.Append(*s);
            s->SetConfidence(60);
        }
        TBeamGroupConstruct* stored = BeamConstructs::StoreBeamGroup(*dispatcher, group, beams, stems);
        ASSERT_NE(stored, nullptr);
        stored->SetRegion(BeamConstructs::CollectParts(*stored, nullptr));
        stored->beamMisfit = stored->stemMisfit = 0;
        ASSERT_EQ(stored->GetRegion(), stored->beams[0]->GetRegion()) << "the beam's region has the most pixels";
        const TSRect beam = stored->beams[0]->GetBounds();
        const TSRect b = stored->GetBounds();
        EXPECT_LE(b.left, 50);
        EXPECT_GE(b.right, 110);
        EXPECT_EQ(b.top, beam.top);
        EXPECT_GE(b.bottom, c.top);
        EXPECT_GE(stored->GetFullBounds().bottom, c.top);
        EXPECT_EQ(stored->GetConfidence() == 60, c.free);
    }
}

TEST_F(BeamPassTest, AStemRatesAGroupByTheMemberOnItsLine)
{
    // A group of two stems hanging from one beam, all on one region: a stem on a member's line
    // rates 3 x (1 component + 0) - 50; one beside a member, within half a stave, the distance less
    // half a stave; one of the other direction, or on another region, 0.
    TContiguousRegion* r = Region({TSRect{50, 110, 90, 170}});
    TBeamGroupConstruct group(nullptr, nullptr);
    group.Reset(true);
    TStemConstruct* first = Stem(kStemHeadsAtLowerEnd, 50, 110, 170, r);
    TStemConstruct* second = Stem(kStemHeadsAtLowerEnd, 90, 110, 170, r);
    group.stems = {first, second};
    TBeamConstruct beam({50, 170}, {90, 170}, 170, true);
    beam.Reinit(r);
    group.beams = {&beam};
    struct Case
    {
        TStemConstruct* stem;
        int16_t rating;
    };
    TStemConstruct same(r, nullptr);
    same.SetPrimitive(first->GetLinePrimitive());
    same.role = kStemHeadsAtLowerEnd;
    const Case cases[] = {{&same, -47},
                          {Stem(kStemHeadsAtLowerEnd, 87, 110, 170, r), -2},
                          {Stem(kStemHeadsAtLowerEnd, 70, 110, 170, r), 0},
                          {Stem(kStemHeadsAtUpperEnd, 88, 110, 170, r), 0},
                          {Stem(kStemHeadsAtLowerEnd, 88, 110, 170), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stem->GetLinePrimitive()->GetAnchorPoint()->x);
        EXPECT_EQ(c.stem->RateRelation(&group), c.rating);
    }
    TStemConstruct stemless(r, nullptr);
    stemless.role = kStemless;
    EXPECT_EQ(stemless.RateRelation(&group), 0);
}

TEST_F(BeamPassTest, AHairpinsStrokesAreNoBeamPair)
{
    // Two lines over x 40-160, the first at y 180: the second's rows at its two ends.
    struct Case
    {
        int32_t left, right;
        bool wedge = false;
    };
    const Case cases[] = {{184, 194, true}, {176, 186}, {187, 187}, {186, 190}, {181, 192, true}, {190, 184, true},
                          {194, 187, true}, {182, 188}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right));
        TBeamConstructVector beams = Stack(Line({40, 180}, {160, 180}, nullptr));
        beams.AddLine(Line({40, c.left}, {160, c.right}, nullptr), TBeamConstruct({40, c.left}, {160, c.right}, c.left, false));
        EXPECT_EQ(BeamPass::HasWedgePair(beams), c.wedge);
    }
    // A short line between the two strokes of a hairpin leaves them a wedge.
    TBeamConstructVector beams = Stack(Line({40, 180}, {160, 180}, nullptr));
    beams.AddLine(Line({150, 187}, {160, 187}, nullptr), TBeamConstruct({150, 187}, {160, 187}, 187, false));
    beams.AddLine(Line({40, 184}, {160, 194}, nullptr), TBeamConstruct({40, 184}, {160, 194}, 184, false));
    EXPECT_TRUE(BeamPass::HasWedgePair(beams));
}

TEST_F(BeamPassTest, LinesOneHundredAndTwentyPercentApartAreNotStacked)
{
    MetricFieldsOf(*dispatcher).parallelLineLimit = kS * 120 / 100;
    struct Case
    {
        int32_t apart;
        bool stacked;
    };
    const Case cases[] = {{12, false}, {11, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.apart);
        dispatcher->GetPrimitives().clear();
        TLinePrimitive* main = Beam(40, 160, 180);
        TLinePrimitive* other = Beam(40, 160, 180 - c.apart);
        int32_t offset = -1;
        TLinePrimitive* found = BeamPass::FindParallelBeamLine(*dispatcher, *main, offset);
        EXPECT_EQ(found == other, c.stacked);
        if (c.stacked)
        {
            EXPECT_EQ(offset, -c.apart);
        }
    }
}

TEST_F(BeamPassTest, BeamedStemLengthsAndTheLongBit)
{
    // Stems hanging from a beam at y 170 with their heads at smaller y: at least S long, longer
    // than 175 % of S long.
    struct Case
    {
        int32_t length;
        bool stem, longBit;
    };
    const Case cases[] = {{9, false, false}, {10, true, false}, {17, true, false}, {18, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        dispatcher->GetPrimitives().clear();
        TBeamConstructVector beams = Stack(Beam(50, 110, 170));
        TLinePrimitive* v = Upright(80, 170 - c.length, 170);
        TStemConstruct s(v->GetRegion(), nullptr);
        const TStemConstruct* built = BeamPass::BuildBeamedStem(*dispatcher, beams, beams[0], *v, s, nullptr, nullptr);
        EXPECT_EQ(built != nullptr, c.stem);
        if (!built) continue;
        EXPECT_EQ(s.role, kStemHeadsAtLowerEnd);
        EXPECT_EQ(s.beamGap, 0);
        EXPECT_TRUE(s.flags & TStemConstruct::kStemBeamed);
        EXPECT_EQ((s.flags & BeamPass::kLongStem) != 0, c.longBit);
    }
}

// A breve's bar is no beamed stem: an upright whose region holds an open head's hole beside it,
// clear of both its ends, is refused; a hole at its beam end, or one running on wider than a
// space (the hole between two beams and two stems), leaves it a stem.
TEST_F(BeamPassTest, ABarBesideAnOpenHeadsHoleIsNoBeamedStem)
{
    struct Case
    {
        const char* what;
        bool ring;
        int32_t bottom, right;  // the ring's lower row and right column (inclusive)
        bool stem;
    };
    const Case cases[] = {{"no hole", false, 0, 0, true},
                          {"a head's hole beside it", true, 153, 93, false},
                          {"the hole at its beam end", true, 158, 93, true},
                          {"a hole wider than a space", true, 153, 100, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown(), SetUp();
        TBeamConstructVector beams = Stack(Beam(50, 110, 170));
        std::vector<TSRect> parts{TSRect{80, 150, 80, 170}};
        if (c.ring)
        {
            const int32_t top = c.bottom + 13;
            parts.push_back(TSRect{81, c.bottom, c.right, c.bottom + 1});
            parts.push_back(TSRect{81, top - 1, c.right, top});
            parts.push_back(TSRect{81, c.bottom, 82, top});
            parts.push_back(TSRect{c.right - 1, c.bottom, c.right, top});
        }
        TContiguousRegion* r = Region(parts);
        TLinePrimitive* v = Line({80, 150}, {80, 170}, r);
        TStemConstruct s(r, nullptr);
        EXPECT_EQ(BeamPass::BuildBeamedStem(*dispatcher, beams, beams[0], *v, s, nullptr, nullptr) != nullptr, c.stem);
    }
}

TEST_F(BeamPassTest, OneLineWithTwoStemsIsAGroupOfOneLine)
{
    Beam(50, 110, 170);
    Upright(50, 110, 170);
    Upright(110, 110, 170);
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    EXPECT_TRUE(BeamPass::RunBeamPass(*dispatcher, 0, 100, kSearchOwnStoreLearn));
    TConstructStore& store = dispatcher->GetConstructs();
    ASSERT_EQ(store.beamGroups.size(), 1u);
    const TBeamGroupConstruct& g = store.beamGroups[0];
    EXPECT_EQ(g.beams.size(), 1u);
    ASSERT_EQ(g.stems.size(), 2u);
    for (const TStemConstruct* s : g.stems)
    {
        EXPECT_EQ(s->role, kStemHeadsAtLowerEnd);
        EXPECT_EQ(s->tailCount, 1) << "one beam crosses each stem";
        EXPECT_EQ(s->heads.size(), 1u);
        EXPECT_FALSE(s->IsDeleted());
    }
    EXPECT_TRUE(g.stems[0]->flags & BeamPass::kFirstOfGroup);
    EXPECT_TRUE(g.beams[0]->GetLine()->GetStateFlags() & kLineAcceptedBeam);
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchOwnStoreLearn);
}

TEST_F(BeamPassTest, APrintedGroupsLongestLineJoinsItsOuterStems)
{
    // Two stems at x 50 and 90 under one line from x 50: on a scanned page the line must reach
    // within a quarter stave (2) of the second stem; a pen's line need not.
    struct Case
    {
        int32_t end;
        bool scanned, stored;
    };
    const Case cases[] = {{90, true, true}, {88, true, true}, {87, true, false}, {84, true, false}, {84, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.end) + (c.scanned ? " scanned" : " pen"));
        TearDown(), SetUp();
        if (!c.scanned) Make(false), dispatcher->UpdateMetricsFromStatistics(0, true);
        Beam(50, c.end, 170);
        Upright(50, 110, 170);
        Upright(90, 110, 170);
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(BeamPass::RunBeamPass(*dispatcher, 0, 100, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().beamGroups.size(), c.stored ? 1u : 0u);
    }
}

TEST_F(BeamPassTest, TheStatisticsPassStoresNothing)
{
    Beam(50, 110, 170);
    Upright(50, 110, 170);
    Upright(110, 110, 170);
    dispatcher->GetStatistics().SetLearningQuota(8, 10, 15, 20);
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    EXPECT_TRUE(BeamPass::RunBeamPass(*dispatcher, 0, 100, kSearchLearn));
    TConstructStore& store = dispatcher->GetConstructs();
    EXPECT_EQ(store.beamGroups.size(), 0u);
    EXPECT_EQ(store.stems.size(), 0u);
    EXPECT_EQ(store.beams.size(), 0u);
    EXPECT_EQ(dispatcher->GetStatistics().quotaGroups, 7) << "the group was learned from";
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchOwnStoreLearn) << "the stage code is put back";
    for (const auto& l : lines) EXPECT_FALSE(l->GetStateFlags() & kLineAcceptedBeam) << "the lines are given back";
}

TEST_F(BeamPassTest, TheDirectionOfMostStemsAndFourOnATie)
{
    // All stems on the group's one staff: the direction of most of them, 4 when as many go each way.
    struct Case
    {
        uint32_t roles[4];
        uint32_t role;
    };
    const Case cases[] = {
        {{kStemHeadsAtUpperEnd, kStemHeadsAtLowerEnd, kStemHeadsAtUpperEnd, kStemHeadsAtLowerEnd}, kStemHeadsAtUpperEnd},
        {{kStemHeadsAtLowerEnd, kStemHeadsAtLowerEnd, kStemHeadsAtUpperEnd, kStemHeadsAtLowerEnd}, kStemHeadsAtLowerEnd},
    };
    for (const Case& c : cases)
    {
        TStemConstructVector stems(nullptr, 4);
        for (int i = 0; i < 4; ++i) stems.Append(*Stem(c.roles[i], 50 + 30 * i, 100, 130));
        TBeamRecordList beams;
        beams.beams.push_back(TBeamRecord{50, 140, 1, 135});
        bool same = true;
        EXPECT_EQ(stems.MajorityRole(beams, nullptr, &same, false), c.role);
        EXPECT_FALSE(same);
    }
}

TEST_F(BeamPassTest, MergeLineKindsAndTheStubAtTheFirstBeamLine)
{
    TStemConstruct* s = Stem(kStemHeadsAtUpperEnd, 80, 110, 170);
    TLinePrimitive* stub = Beam(78, 84, 112);
    TBeamConstructVector none(4);
    // Only the stub request is answered; without lines or for an unmarked line the stem accepts.
    EXPECT_EQ(StemJoining::MergeLine(*s, 1, &none, *stub), nullptr);
    EXPECT_EQ(StemJoining::MergeLine(*s, StemJoining::kMergeBeamStub, nullptr, *stub), s);
    EXPECT_EQ(StemJoining::MergeLine(*s, StemJoining::kMergeBeamStub, &none, *stub), s);
    // Two lines; a stub near the first (smallest y) of a stem with its heads at larger y has no
    // neighbour towards them and is refused; one lines up with the second and its short ink too.
    TBeamConstructVector two(4);
    two.AddLine(Beam(40, 80, 110), TBeamConstruct({40, 110}, {80, 110}, 110, true));
    two.AddLine(Beam(40, 80, 116), TBeamConstruct({40, 116}, {80, 116}, 116, false));
    TStemConstruct left(*s);
    left.x = 40;
    two.previousStem = &left;
    stub->SetStateFlags(stub->GetStateFlags() | 0x10);
    EXPECT_EQ(StemJoining::MergeLine(*s, StemJoining::kMergeBeamStub, &two, *stub), nullptr);
}

TEST_F(BeamPassTest, AGroupClaimsTheRegionsOfItsBeamsAndStemsEachOnce)
{
    // The beam and the first stem on one region, the second stem on its own, an along-stem head on
    // a third: the group's components are the two regions of its beams and stems, the head's left
    // out, each region once and wholly claimed.
    TContiguousRegion* shared = Region({TSRect{50, 110, 90, 170}});
    TContiguousRegion* head = Region({TSRect{84, 104, 94, 110}});
    TBeamGroupConstruct group(nullptr, nullptr);
    group.Reset(true);
    TStemConstruct* first = Stem(kStemHeadsAtLowerEnd, 50, 110, 170, shared);
    TStemConstruct* second = Stem(kStemHeadsAtLowerEnd, 90, 110, 170);
    Head(second, {89, 107}, 2, head)->headFlags = 0x10;
    group.stems = {first, second};
    TBeamConstruct beam({50, 170}, {90, 170}, 170, true);
    beam.Reinit(shared);
    group.beams = {&beam};
    std::vector<TComponentContiguousRegion> parts;
    EXPECT_TRUE(group.CollectComponents(parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].region, shared);
    EXPECT_EQ(parts[1].region, second->GetRegion());
    for (const TComponentContiguousRegion& p : parts) EXPECT_EQ(p.flags, 0) << "claimed and required";
    // The region the beam shares with a stem is marked shared; the stem's own is not.
    EXPECT_EQ(shared->GetFlags() & 0xc0u, 0xc0u);
    EXPECT_EQ(static_cast<TContiguousRegion*>(second->GetRegion())->GetFlags() & 0xc0u, 0x40u);
}

TEST_F(BeamPassTest, GapsOfStemsMeetingTheirBeamOnAnotherRegionWidenTheStemGap)
{
    // S = 10: the stem window is 24 until twelve gaps are learned, then 210 % of their mean when
    // that is more. Only a stem that met its beam on another region is learned from.
    struct Case
    {
        int32_t gap;
        bool otherRegion;
        int32_t allowed;
    };
    const Case cases[] = {{15, true, 31}, {5, true, 24}, {15, false, 24}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gap);
        dispatcher->GetStatistics().Reset();
        for (int group = 0; group < 6; ++group)
        {
            EXPECT_EQ(BeamPass::BeamStemGap(*dispatcher), 24) << "fewer than twelve gaps";
            TStemConstructVector stems(nullptr, 4);
            for (int32_t x : {50, 90})
            {
                TStemConstruct* s = stems.Append(*Stem(kStemHeadsAtLowerEnd, x, 110, 170));
                s->beamGap = c.gap;
                if (c.otherRegion) s->flags |= BeamPass::kBeamOnOtherRegion;
            }
            BeamPass::LearnFromGroup(*dispatcher, stems);
        }
        EXPECT_EQ(BeamPass::BeamStemGap(*dispatcher), c.allowed);
    }
}

TEST_F(BeamPassTest, AGroupWhoseInkRunsAStaveBeyondItsSpannedStemsIsInvalid)
{
    // Stems at 50 and 90 under a beam: ink ending 9 past the last stem is valid, 10 past it not
    // (the region's right side lies one past its last column).
    for (int32_t end : {98, 99})
    {
        SCOPED_TRACE(end);
        TContiguousRegion* r = Region({TSRect{50, 168, end, 172}});
        TBeamGroupConstruct group(nullptr, nullptr);
        group.Reset(true);
        group.stems = {Stem(kStemHeadsAtLowerEnd, 50, 110, 170), Stem(kStemHeadsAtLowerEnd, 90, 110, 170)};
        TBeamConstruct beam({50, 170}, {end, 170}, 170, true);
        beam.Reinit(r);
        group.beams = {&beam};
        EXPECT_EQ(group.IsValid(), end < 99);
    }
}

}  // namespace
