// The result records: a stem's chord (duration, tails, heads), a beam group's chords and beams, bar
// lines over several staffs and merged at one x, an arc's tuplet, a rest without a rectangle,
// withdrawing, and the accidental attachment.
#include "ParserFixture.h"

#include <cstring>

namespace {

using ObjectAccumulatorTest = ParserTest;

THNPChord ChordAt(TObjectAccumulator& a, int16_t staff, int n)
{
    THNPChord c;
    std::memset(&c, 0xee, sizeof c);
    EXPECT_TRUE(a.GetChord(staff, n, &c));
    return c;
}

}  // namespace

TEST_F(ObjectAccumulatorTest, ChordDurationFromTailsAndHeadVectorBit)
{
    struct Case
    {
        int tails;
        uint32_t headBit;
        uint32_t role;
        uint32_t flags;
        int duration;
        int byte64;
    };
    const Case cases[] = {
        {0, 0, kStemHeadsAtUpperEnd, 0, 5, 0}, {0, 1, kStemHeadsAtUpperEnd, 0, 6, 1},
        {1, 0, kStemHeadsAtUpperEnd, 0, 4, 0}, {3, 0, kStemHeadsAtLowerEnd, 0, 2, 0},
        {5, 1, kStemHeadsAtUpperEnd, 0, 0, 1}, {0, 0, kStemless, 0, 7, 0},
        {0, 0, kStemless, 0x100, 8, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        TStemConstruct* stem = Stem(10 + 12 * n);
        stem->role = c.role;
        stem->flags = c.flags;
        stem->headVectorFlags = c.headBit;
        for (int t = 0; t < c.tails; ++t)
        {
            TTailConstruct* tail = Store().tails.Add(Region(TSRect{12 + 12 * n, 60 + 3 * t, 18 + 12 * n, 62 + 3 * t}), stem);
            tail->SetPrimitive(Line({12 + 12 * n, 60 + 3 * t}, {17 + 12 * n, 61 + 3 * t}));
            stem->tails.push_back(tail);
        }
        EXPECT_EQ(Acc().Accumulate(stem), stem->GetSerial());
        const THNPChord chord = ChordAt(Acc(), 0, n);
        EXPECT_EQ(chord.duration, c.duration);
        EXPECT_EQ(chord.headBit, c.byte64);
        EXPECT_EQ(chord.strokeCount, c.tails);
        EXPECT_EQ(chord.stemCount, 1);
        EXPECT_EQ(chord.notNoteStem, c.role != kStemHeadsAtUpperEnd);
        // Words no rule fills read 0; the flipped start of the first tail.
        EXPECT_EQ(chord.unused8[0], 0);
        if (c.tails > 0)
        {
            EXPECT_EQ(chord.strokes[0].start[0], 12 + 12 * n);
            EXPECT_EQ(chord.strokes[0].start[1], kRows - 1 - 60);
        }
        EXPECT_TRUE(stem->IsAccumulated(false));
        ++n;
    }
}

TEST_F(ObjectAccumulatorTest, HeadEntriesAndOneHeadMark)
{
    TStemConstruct* stem = Stem(50, 1);
    for (int j = 0; j < 34; ++j)
    {
        THeadConstruct* h = Store().heads.Add(Region(TSRect{52, 2 * j, 56, 2 * j + 1}), stem);
        h->staffPosition = int16_t(j % 9);
        h->SetStaffId(int16_t(j == 0 ? 0 : 1));
        h->shapeFlags = j == 1 ? 0x10 : 0;
        stem->heads.push_back(h);
    }
    Acc().Accumulate(stem);
    const THNPChord chord = ChordAt(Acc(), 1, 0);
    EXPECT_EQ(chord.headCount, 32);  // a 33rd head has no room
    EXPECT_EQ(chord.heads[0].staffRelation, -1);
    EXPECT_EQ(chord.heads[2].staffRelation, 0);
    EXPECT_EQ(chord.heads[3].position, 3 + 28);
    EXPECT_EQ(chord.heads[1].side, 3);
    EXPECT_EQ(chord.heads[2].side, 2);
    EXPECT_EQ(chord.heads[0].episode, -1);
    EXPECT_EQ(stem->heads[5]->entry, &stem->chord->heads[5]);

    // One head with head flag 8 and the option's bit gives mark 3.
    dispatcher->SetOptions(1ull << 17);
    TStemConstruct* single = Stem(90, 1);
    THeadConstruct* h = Store().heads.Add(Region(TSRect{92, 10, 96, 14}), single);
    h->headFlags = 8;
    single->heads.push_back(h);
    Acc().Accumulate(single);
    EXPECT_EQ(ChordAt(Acc(), 1, 1).headBit, 3);
}

TEST_F(ObjectAccumulatorTest, BeamGroupOfFourGivesOneStemCountAndOneSerial)
{
    TBeamGroupConstruct* group = Store().beamGroups.Add(Region(TSRect{0, 90, 100, 100}), nullptr);
    group->SetStaffId(2);
    for (int i = 0; i < 4; ++i)
    {
        TStemConstruct* s = Stem(10 + 20 * i, 0);
        s->SetParent(group);
        s->flags = 1;
        s->tails.push_back(Store().tails.Add(Region(TSRect{12 + 20 * i, 41, 14 + 20 * i, 44}), s));
        group->stems.push_back(s);
    }
    auto beam = [&](int32_t x0, int32_t x1) {
        TBeamConstruct* b = Store().beams.Add(Region(TSRect{x0, 85 + x0 / 10, x1, 86 + x0 / 10}), group);
        b->SetPrimitive(Line({x0, 85}, {x1, 85}));
        group->beams.push_back(b);
    };
    beam(10, 70);  // stems 0 and 3
    beam(30, 50);  // stems 1 and 2
    EXPECT_EQ(Acc().Accumulate(group), -1);
    int32_t counts[9];
    Acc().GetSymbolCounts(2, counts);
    ASSERT_EQ(counts[5], 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const THNPChord c = ChordAt(Acc(), 2, i);
        EXPECT_EQ(c.stemCount, i == 0 ? 4 : 1);
        EXPECT_EQ(c.groupSerial, group->GetSerial());
        EXPECT_EQ(c.duration, 4);  // the tail's count, though no tail entry is written
        EXPECT_EQ(c.strokeCount, i < 2 ? 1 : 0);
        EXPECT_EQ(c.beamed, 1);
    }
    EXPECT_EQ(ChordAt(Acc(), 2, 0).strokes[0].end[0], 70);
    EXPECT_TRUE(group->IsAccumulated(false));
}

TEST_F(ObjectAccumulatorTest, BarlinesPerStaffAndMergedAtOneX)
{
    TBarlineConstruct* tall = Store().barlines.Add(Region(TSRect{100, 10, 102, 190}), nullptr);
    tall->firstStaff = 0, tall->lastStaff = 2, tall->anchorX = 101, tall->joinDistance = 5;
    tall->SetPrimitive(Line({101, 10}, {101, 189}));
    EXPECT_EQ(Acc().Accumulate(tall), tall->GetSerial());
    int32_t counts[9];
    for (int16_t s = 0; s < 3; ++s)
    {
        Acc().GetSymbolCounts(s, counts);
        EXPECT_EQ(counts[3], 1) << s;
    }

    auto bar = [&](int32_t x, int16_t staff) {
        TBarlineConstruct* b = Store().barlines.Add(Region(TSRect{x, 10, x + 2, 50}), nullptr);
        b->firstStaff = b->lastStaff = staff, b->anchorX = x + 1, b->joinDistance = 5, b->lineMark = 1;
        b->span = TSRect{x, 10, x + 2, 50};
        b->SetPrimitive(Line({x + 1, 10}, {x + 1, 49}));
        return b;
    };
    TBarlineConstruct* first = bar(40, 5);
    TBarlineConstruct* second = bar(40, 5);
    Acc().Accumulate(first), Acc().Accumulate(second);
    Acc().GetSymbolCounts(5, counts);
    ASSERT_EQ(counts[3], 1);
    THNPBarline b;
    ASSERT_TRUE(Acc().GetBarline(5, 0, &b));
    EXPECT_EQ(b.lineMark, 2);
    EXPECT_EQ(b.rect[1], 41);  // the line's bounds, left

    // Paired by the stage (a double bar): two records.
    TBarlineConstruct* third = bar(140, 6);
    TBarlineConstruct* fourth = bar(140, 6);
    fourth->pairedWith = third;
    Acc().Accumulate(third), Acc().Accumulate(fourth);
    Acc().GetSymbolCounts(6, counts);
    EXPECT_EQ(counts[3], 2);
}

TEST_F(ObjectAccumulatorTest, ArcTupletRestAndOtherRecords)
{
    TArcConstruct* arc = Store().arcs.Add(Region(TSRect{10, 100, 60, 120}), nullptr);
    arc->SetStaffId(0);
    arc->tupletCode = 256, arc->arcKind = 2;
    arc->start = {10, 100}, arc->middle = {35, 119}, arc->end = {59, 101};
    Acc().Accumulate(arc);
    int32_t counts[9];
    Acc().GetSymbolCounts(0, counts);
    EXPECT_EQ(counts[6], 1);
    ASSERT_EQ(counts[7], 1);
    THNPTuplet t;
    ASSERT_TRUE(Acc().GetTuplet(0, 0, &t));
    EXPECT_EQ(t.ratio[0], 3);
    EXPECT_EQ(t.ratio[1], 2);
    THNPArc a;
    ASSERT_TRUE(Acc().GetArc(0, 0, &a));
    EXPECT_EQ(a.lowY, kRows - 119);
    EXPECT_EQ(a.highY, kRows - 100);
    EXPECT_EQ(a.middle[1], kRows - 1 - 119);

    TRestConstruct* hidden = Store().rests.Add(Region(TSRect{70, 100, 80, 110}), nullptr);
    hidden->hasOutputRect = false;
    hidden->durationCode = 4;
    EXPECT_EQ(Acc().Accumulate(hidden), hidden->GetSerial());
    EXPECT_TRUE(hidden->IsAccumulated(false));
    TRestConstruct* shown = Store().rests.Add(Region(TSRect{90, 100, 100, 110}), nullptr);
    shown->durationCode = 32;
    shown->SetStaffId(0);
    shown->dotRegions = {Region(TSRect{101, 100, 103, 102})};
    Acc().Accumulate(shown);
    Acc().GetSymbolCounts(0, counts);
    ASSERT_EQ(counts[4], 1);
    THNPRest r;
    ASSERT_TRUE(Acc().GetRest(0, 0, &r));
    EXPECT_EQ(r.restClass, 3);
    EXPECT_EQ(r.durationIndex, 5);
    EXPECT_EQ(r.dotCount, 1);
    EXPECT_EQ(r.rect[0], kRows - 110);
    EXPECT_EQ(r.rect[1], 90);

    TClefConstruct* clef = Store().clefs.Add(Region(TSRect{0, 0, 8, 30}), nullptr);
    clef->clefCode = 7;
    Acc().Accumulate(clef);
    THNPClef c;
    ASSERT_TRUE(Acc().GetClef(-1, 0, &c));
    EXPECT_EQ(c.code, 7);
    EXPECT_EQ(c.episode, -1);
    EXPECT_EQ(c.minusOne, -1);

    TKeySignatureConstruct* key = Store().keySignatures.Add(Region(TSRect{20, 0, 40, 30}), nullptr);
    key->accidentalType = 2;
    for (int i = 0; i < 9; ++i)
    {
        TAccidentalConstruct* m = Store().accidentals.Add(nullptr, nullptr);
        m->staffStep = int16_t(i);
        m->centre = {22 + 2 * i, 10}, m->halfSize = {1, 3};
        key->members.push_back(m);
    }
    Acc().Accumulate(key);
    THNPKeySig k;
    ASSERT_TRUE(Acc().GetKeySig(-1, 0, &k));
    EXPECT_EQ(k.type, 1);
    EXPECT_EQ(k.tail.count, 8);
    EXPECT_EQ(k.parts[7].staffStep, 7 + 28);
    EXPECT_EQ(k.parts[7].rect[1], 35);

    EXPECT_FALSE(Acc().GetResult(kHNPTimeSigs, 0, 0, &c));
    EXPECT_EQ(counts[1], 0);
}

TEST_F(ObjectAccumulatorTest, WithdrawingOneChordLeavesTheOthersInPlace)
{
    TStemConstruct* stems[3] = {Stem(10), Stem(30), Stem(50)};
    for (TStemConstruct* s : stems) Acc().Accumulate(s);
    THNPChord* third = stems[2]->chord;
    EXPECT_TRUE(stems[1]->Withdraw());
    EXPECT_FALSE(stems[1]->IsAccumulated(false));
    EXPECT_FALSE(stems[1]->Withdraw());  // no record left
    int32_t counts[9];
    Acc().GetSymbolCounts(0, counts);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(ChordAt(Acc(), 0, 1).rect[1], 50);  // the third is now index 1
    EXPECT_EQ(stems[2]->chord, third);
    EXPECT_TRUE(Acc().MarkChordWithdrawn(stems[0]));
    EXPECT_EQ(ChordAt(Acc(), 0, 0).withdrawn, 3);

    // A rest is taken back only while accumulated.
    TRestConstruct* rest = Store().rests.Add(Region(TSRect{70, 100, 80, 110}), nullptr);
    rest->durationCode = 8;
    EXPECT_FALSE(rest->Withdraw());
    Acc().Accumulate(rest);
    EXPECT_TRUE(rest->Withdraw());
    Acc().GetSymbolCounts(-1, counts);
    EXPECT_EQ(counts[4], 0);
}

TEST_F(ObjectAccumulatorTest, AccidentalsReachTheNearestHeadUnlessAChordLiesBetween)
{
    HandwritingEngine.metrics.SetFromStaveSize(10, true);
    auto chordWithHead = [&](int32_t x, int16_t position) {
        TStemConstruct* s = Stem(x + 6);
        THeadConstruct* h = Store().heads.Add(Region(TSRect{x, 44, x + 6, 50}), s);
        h->staffPosition = position;
        s->heads.push_back(h);
        Acc().Accumulate(s);
        return h;
    };
    auto accidental = [&](int32_t x, int16_t step, uint8_t type) {
        TAccidentalConstruct* a = Store().accidentals.Add(Region(TSRect{x - 2, 44, x + 2, 52}), nullptr);
        a->centre = a->position = {x, 47};
        a->halfSize = {2, 4};
        a->staffStep = step, a->type = type;
        a->SetStaffId(0);
        a->SetAccumulated(true, false);
        return a;
    };
    THeadConstruct* near = chordWithHead(20, 3);
    THeadConstruct* far = chordWithHead(60, 3);
    THeadConstruct* neighbour = chordWithHead(120, 5);
    accidental(12, 3, 2);   // a sharp before the near head
    accidental(112, 4, 1);  // a natural one step off the third head
    Acc().AttachAccidentals();
    EXPECT_EQ(int32_t(near->entry->accidental.code), 2);
    EXPECT_EQ(int32_t(near->entry->accidental.x), 12);
    EXPECT_EQ(int32_t(far->entry->accidental.code), 0);
    EXPECT_EQ(int32_t(neighbour->entry->accidental.code), 1);

    // Two flats close together before one head: the right one becomes a double flat.
    THeadConstruct* flatHead = chordWithHead(170, 2);
    accidental(156, 2, 3);
    accidental(163, 2, 3);
    Acc().AttachAccidentals();
    EXPECT_EQ(int32_t(flatHead->entry->accidental.code), 5);
    EXPECT_EQ(int32_t(flatHead->entry->accidental.x), 163);
}

TEST_F(ObjectAccumulatorTest, TheReachToANeighbouringHeadFollowsTheEngineMetrics)
{
    struct Case
    {
        int32_t headWidth, accidentalReach;  // the engine metrics; 0 before a parse step
        bool reached;
    };
    // The head's anchor lies 11 pixels right of the accidental, one staff step off.
    const Case cases[] = {
        {0, 0, true},     // from the stave size: 5 + 35
        {10, 6, true},    // 5 + 6 reaches it exactly
        {10, 5, false},
        {4, 9, true},
        {0, 5, false},    // the head width from the stave size, the learned reach short
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.headWidth << " " << c.accidentalReach);
        Make(true);
        HandwritingEngine.metrics.SetFromStaveSize(10, true);
        HandwritingEngine.engineMetrics.gHeadMetric31 = c.headWidth;
        HandwritingEngine.engineMetrics.gAccidentalMetric11 = c.accidentalReach;
        TStemConstruct* s = Stem(126);
        THeadConstruct* h = Store().heads.Add(Region(TSRect{120, 44, 126, 50}), s);
        h->staffPosition = 5;
        s->heads.push_back(h);
        Acc().Accumulate(s);
        TAccidentalConstruct* a = Store().accidentals.Add(Region(TSRect{110, 44, 114, 52}), nullptr);
        a->centre = a->position = {112, 47};
        a->halfSize = {2, 4};
        a->staffStep = 4, a->type = 1;
        a->SetStaffId(0);
        a->SetAccumulated(true, false);
        Acc().AttachAccidentals();
        EXPECT_EQ(int32_t(h->entry->accidental.code), c.reached ? 1 : 0);
    }
}

// A head's bounds are a head's width and height round its anchor, held inside the bitmap: not its
// region's, which a beamed note's head shares with its whole group.
TEST_F(ObjectAccumulatorTest, HeadBoundsAreAHeadRoundItsAnchor)
{
    HandwritingEngine.engineMetrics.gHeadMetric31 = 10;
    HandwritingEngine.engineMetrics.gHeadMetric32 = 8;
    struct Case { TSPoint anchor; TSRect bounds; };
    const Case cases[] = {
        {{25, 35}, {20, 31, 30, 39}},
        {{2, kRows - 2}, {0, kRows - 6, 7, kRows - 1}},  // held to the bitmap's first column and last row
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.anchor.x);
        THeadConstruct* h = Store().heads.Add(Region(TSRect{100, 100, 160, 140}), nullptr);
        h->anchor = c.anchor;
        EXPECT_EQ(h->GetBounds(), c.bounds);
    }
}

// A head entry's rectangle: a region that is the head alone gives its box; a region the head
// shares with other heads (head flag 0x80) or with more than a head's ink (0x20) gives a head's
// square about the anchor inside the region, or the square itself off it; a head found along its
// stem gives a head's height about its anchor and its own width. Output form: rows in the first
// and third words, columns in the second and fourth.
TEST_F(ObjectAccumulatorTest, HeadRectanglesOfRegionHeadsAndHeadsAlongTheStem)
{
    HandwritingEngine.engineMetrics.gHeadMetric31 = 10;
    HandwritingEngine.engineMetrics.gHeadMetric32 = 8;
    struct Case { const char* what; uint32_t flags; TSPoint anchor; int32_t width; int32_t rect[4]; };
    const Case cases[] = {
        {"a region head alone", 0x42, {25, 35}, 0, {kRows - 50, 20, kRows - 30, 40}},
        {"a region head sharing its region", 0xc2, {25, 35}, 0, {kRows - 40, 20, kRows - 30, 30}},
        {"a region head on a tall region, at its corner", 0x62, {22, 32}, 0, {kRows - 37, 20, kRows - 30, 27}},
        {"a shared region head whose square misses the region", 0xc2, {60, 70}, 0, {kRows - 75, 55, kRows - 65, 65}},
        {"a head along the stem", 0x12, {25, 35}, 9, {kRows - 35 - 4, 20, kRows - 35 + 4, 30}},
        {"a head of no search flag", 0, {31, 44}, 4, {kRows - 44 - 4, 28, kRows - 44 + 4, 34}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TStemConstruct* stem = Stem(60 + 12 * n);
        THeadConstruct* h = Store().heads.Add(Region(TSRect{20 + 100 * (n % 2), 30, 40 + 100 * (n % 2), 50}), stem);
        // The region of every second case moved right by 100 pixels: the anchors follow.
        h->anchor = TSPoint{c.anchor.x + 100 * (n % 2), c.anchor.y};
        h->headFlags = c.flags;
        h->width = c.width;
        stem->heads.push_back(h);
        Acc().Accumulate(stem);
        const THNPChord chord = ChordAt(Acc(), 0, n);
        ASSERT_EQ(chord.headCount, 1);
        const int32_t shift[4] = {0, 100 * (n % 2), 0, 100 * (n % 2)};
        for (int w = 0; w < 4; ++w) EXPECT_EQ(chord.heads[0].rect[w], c.rect[w] + shift[w]) << w;
        ++n;
    }
}

// The heads of a chord a third apart on one side of their stem touch on print: towards such a
// neighbour a head's record ends a quarter space from its anchor (a head's height of 8 rows, S 10:
// 2 rows), so that the rows where the heads meet lie in one record only. Heads a second apart, on
// the other side of the stem or read from ink keep their full height.
TEST_F(ObjectAccumulatorTest, HeadRectanglesOfAPrintedChordOfThirdsStopShortOfTheTouch)
{
    HandwritingEngine.engineMetrics.gHeadMetric32 = 8;
    struct Head { int16_t position; int32_t y; bool side; int32_t rows[2]; };
    struct Case { const char* what; bool scanned; std::vector<Head> heads; };
    const int32_t q = 2, r = 4;
    const Case cases[] = {
        {"a printed chord of thirds", true,
         {{4, 40, false, {kRows - 40 - q, kRows - 40 + r}},
          {6, 50, false, {kRows - 50 - q, kRows - 50 + q}},
          {8, 60, false, {kRows - 60 - r, kRows - 60 + q}}}},
        {"the same from ink", false,
         {{4, 40, false, {kRows - 40 - r, kRows - 40 + r}}, {6, 50, false, {kRows - 50 - r, kRows - 50 + r}}}},
        {"a second", true,
         {{4, 40, false, {kRows - 40 - r, kRows - 40 + r}}, {5, 45, true, {kRows - 45 - r, kRows - 45 + r}}}},
        {"a third across the stem", true,
         {{4, 40, false, {kRows - 40 - r, kRows - 40 + r}}, {6, 50, true, {kRows - 50 - r, kRows - 50 + r}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Make(c.scanned);
        ASSERT_EQ(HandwritingEngine.metrics.quarterStave, q);
        TStemConstruct* stem = Stem(60);
        for (const Head& k : c.heads)
        {
            THeadConstruct* h = Store().heads.Add(Region(TSRect{40, k.y - 4, 58, k.y + 4}), stem);
            h->anchor = TSPoint{50, k.y};
            h->headFlags = 0x12;
            h->shapeFlags = k.side ? 0x10 : 0;
            h->staffPosition = k.position;
            h->width = 9;
            stem->heads.push_back(h);
        }
        Acc().Accumulate(stem);
        const THNPChord chord = ChordAt(Acc(), 0, 0);
        ASSERT_EQ(chord.headCount, int(c.heads.size()));
        for (const Head& k : c.heads)
        {
            const THNPHeadEntry* e = nullptr;
            for (int i = 0; i < chord.headCount; ++i)
                if (chord.heads[i].position == uint8_t(k.position + 28)) e = &chord.heads[i];
            ASSERT_NE(e, nullptr) << k.position;
            EXPECT_EQ(e->rect[0], k.rows[0]) << k.position;
            EXPECT_EQ(e->rect[2], k.rows[1]) << k.position;
        }
    }
}
