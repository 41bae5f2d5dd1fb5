// Cutting a stem out of its region: on a page its line and head take the fill label and every
// other pixel keeps its own; with pen input its stroke goes and the head's stroke stays; the
// force flag, the head-mean flag, and the ledger lines above and below the staff.
#include "StemFixture.h"

#include "StrokeRasteriser.h"
#include "engine/EpisodeRegions.h"

#include <map>

using StemCuttingTest = StemParseTest;

namespace {

// Every pixel's word, to compare a map with what it was.
std::vector<uint32_t> MapWords(const TRegionMap& map)
{
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetStride(); ++x) words.push_back(*map.GetPixelAddress(x, y));
    return words;
}

}  // namespace

TEST_F(StemCuttingTest, ScannedStemAndHeadTakeTheFillLabelAndNothingElse)
{
    // One region: a 2-pixel stem (rows 40..100), a head at its upper end and a bar far from both;
    // a second region touches the stem's side.
    const TSRect stemInk{100, 40, 101, 100}, headInk{102, 94, 107, 99}, bar{40, 20, 70, 21};
    TContiguousRegion* region = Region({stemInk, headInk, bar});
    TContiguousRegion* neighbour = Region({TSRect{102, 50, 104, 60}});
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100, region);
    Head(stem, {105, 96}, 4);
    const std::vector<uint32_t> before = MapWords(*map);
    ASSERT_TRUE(stem->Refine(0x2 | 0x10, 0));
    const uint16_t fill = dispatcher->GetFillLabel();
    const auto inside = [](const TSRect& r, int32_t x, int32_t y) {
        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    int32_t cut = 0;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
        {
            const uint32_t was = before[size_t(y * kSize + x)];
            const bool stemPixel = inside(stemInk, x, y) || inside(headInk, x, y);
            const uint32_t expected = stemPixel ? ((was & 0xffff0000) | fill) : was;
            ASSERT_EQ(*map->GetPixelAddress(x, y), expected) << x << "," << y;
            cut += stemPixel;
        }
    EXPECT_EQ(cut, 2 * 61 + 6 * 6);
    EXPECT_EQ(LabelAt(103, 55), neighbour->GetLabel());
}

TEST_F(StemCuttingTest, FlagsDecideWhetherItCuts)
{
    struct Case
    {
        uint32_t stemFlags;
        int32_t mode;
        bool cuts;
    };
    // The stem and head make up the whole region: only the force flag cuts it; a chord rated by
    // its heads alone is never cut.
    const Case cases[] = {
        {0, 0x2, false},
        {0, 0x2 | 0x10, true},
        {TStemConstruct::kStemHeadMeanOnly, 0x2 | 0x10, false},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TContiguousRegion* region = Region({TSRect{100, 40, 101, 100}, TSRect{95, 92, 107, 99}});
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100, region);
        Head(stem, {101, 96}, 4);
        stem->flags = c.stemFlags;
        const std::vector<uint32_t> before = MapWords(*map);
        EXPECT_EQ(stem->Refine(c.mode, 0), c.cuts) << c.mode << " " << c.stemFlags;
        EXPECT_EQ(MapWords(*map) != before, c.cuts) << c.mode << " " << c.stemFlags;
    }
}

TEST_F(StemCuttingTest, OnlyTheLedgerLinesAboveGoWhenBothSidesHaveThem)
{
    TContiguousRegion* region = Region({TSRect{100, 70, 101, 170}});
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 70, 170, region);
    Head(stem, {96, 74}, -4);
    TLinePrimitive* below = Ledger(kMinY - 12, 92, 108);
    TLinePrimitive* above = Ledger(kMaxY + 12, 92, 108);
    TSpotLines* s = Spot(stem);
    ASSERT_EQ(s->GetLedgerCountLow(), 1);
    ASSERT_EQ(s->GetLedgerCountHigh(), 1);
    ASSERT_TRUE(stem->Refine(0x2 | 0x10, 0));
    const uint16_t fill = dispatcher->GetFillLabel();
    for (int32_t x = 92; x <= 108; ++x)
    {
        EXPECT_EQ(LabelAt(x, kMinY - 12), below->GetRegion()->GetLabel()) << x;
        const bool nearStem = x >= 95 && x <= 105;
        EXPECT_EQ(LabelAt(x, kMaxY + 12), nearStem ? fill : above->GetRegion()->GetLabel()) << x;
    }
}

TEST_F(StemCuttingTest, PenStemLosesItsStrokeAndKeepsItsHeadAndTheRest)
{
    // Pen input: the stem, its head and a bar are three strokes of one drawn region.
    auto* bitmap = new TBitmap(kSize, kSize, 32, 0, 300);
    bitmap->Load(nullptr, 0);
    auto pen = std::make_unique<TRegionMap>(bitmap, 0, 0);
    pen->SetEpisodeList(new TpEpisodeRegionVector(pen.get(), true));
    auto parse = std::make_unique<TParseDispatcher>(pen.get(), kS, false);
    RunParseStep(*parse, kS);
    std::vector<strokes::Stroke> drawn;
    drawn.reserve(4);
    const auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        strokes::Stroke& s = drawn.emplace_back();
        const int32_t bits = x1 - x0 + 1, words = (bits + 31) / 32;
        s.mask.assign(size_t(y1 - y0 + 1) * size_t(words), 0);
        for (int32_t k = 0; k <= y1 - y0; ++k)
            for (int32_t j = 0; j < bits; ++j) s.mask[size_t(k * words + j / 32)] |= 1u << (j % 32);
        s.record.strokeIndex = int32_t(drawn.size()) - 1;
        s.record.penType = 8;
        s.record.rect[0] = kSize - 2 - y1, s.record.rect[1] = x0, s.record.rect[2] = kSize - y0, s.record.rect[3] = x1 + 1;
        s.record.mask = s.mask.data();
        s.record.maskWords = int32_t(s.mask.size());
        EXPECT_TRUE(pen->AddStroke(s.record));
        return pen->GetEpisodeList()->back();
    };
    TEpisodeRegion* stemStroke = box(100, 40, 101, 100);
    TEpisodeRegion* headStroke = box(102, 94, 107, 99);
    TEpisodeRegion* barStroke = box(40, 20, 70, 21);
    TContiguousRegion region(pen.get(), TSRect{30, 10, 120, 110}, nullptr, 0x48);
    for (TEpisodeRegion* e : {stemStroke, headStroke, barStroke}) e->SetDrawnRegion(&region);
    TLinePrimitive stemLine({100, 40}, {100, 100}, &region, stemStroke);
    TLinePrimitive headLine({102, 96}, {107, 96}, &region, headStroke);
    TStemConstruct stem(&region, nullptr);
    stem.SetPrimitive(&stemLine);
    stem.role = kStemHeadsAtUpperEnd, stem.x = 100;
    THeadConstruct head(&region, {105, 96}, 4);
    head.SetPrimitive(&headLine);
    stem.heads.push_back(&head);

    const std::vector<uint32_t> before = MapWords(*pen);
    ASSERT_TRUE(stem.Refine(0x2 | 0x10, 0));
    EXPECT_TRUE(stemStroke->IsErased());
    EXPECT_FALSE(headStroke->IsErased());
    EXPECT_FALSE(barStroke->IsErased());
    int32_t changed = 0;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
        {
            const bool stemPixel = x >= 100 && x <= 101 && y >= 40 && y <= 100;
            const uint32_t was = before[size_t(y * kSize + x)], now = *pen->GetPixelAddress(x, y);
            if (!stemPixel) ASSERT_EQ(now, was) << x << "," << y;
            else ASSERT_EQ(now & kEpisodeField, 0u) << x << "," << y;
            changed += now != was;
        }
    EXPECT_EQ(changed, 2 * 61);
}

TEST_F(StemCuttingTest, AStemAtTheBitmapsCornerIsCutInsideIt)
{
    // The line box and the ink followed sideways reach past the right edge and the top row.
    TContiguousRegion* region = Region({TSRect{238, 180, 239, 239}, TSRect{232, 230, 239, 239}});
    TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 238, 180, 239, region);
    Head(stem, {236, 236}, 12);
    ASSERT_TRUE(stem->Refine(0x2 | 0x10, 0));
    const uint16_t fill = dispatcher->GetFillLabel();
    for (int32_t y = 180; y < kSize; ++y) EXPECT_EQ(LabelAt(239, y), fill) << y;
    EXPECT_EQ(LabelAt(232, 239), fill);
}

TEST_F(StemCuttingTest, TailBoxTakenWiderWhenNothingElseLiesOnItsRow)
{
    // A 20-pixel stem with its heads at the upper end; its tail box columns 102 .. 107, rows
    // 50 .. 59. The wider box reaches column 111 and row 61, the row looked along for other ink;
    // ink at columns 108 .. 111 shows which box went.
    struct Case
    {
        const char* what;
        std::vector<TSRect> extra;
        bool wideErased;
    };
    const Case cases[] = {
        {"other ink on the wider box's row", {TSRect{118, 61, 119, 61}}, false},
        {"the region reaches past the wider box", {TSRect{118, 30, 119, 30}}, false},
        {"the wider box reaches the region's end", {}, true},
    };
    for (const Case& c : cases)
    {
        Make(true);
        std::vector<TSRect> parts = {TSRect{100, 40, 101, 100}, TSRect{102, 50, 107, 59}, TSRect{108, 51, 111, 59}};
        parts.insert(parts.end(), c.extra.begin(), c.extra.end());
        TContiguousRegion* region = Region(parts);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100, region);
        stem->tailBox = TSRect{102, 50, 108, 60};
        stem->expectedLength = 20;
        const uint16_t fill = dispatcher->GetFillLabel(), own = region->GetLabel();
        stem->EraseTailBox(102, fill);
        EXPECT_EQ(LabelAt(104, 55), fill) << c.what;
        EXPECT_EQ(LabelAt(110, 55), c.wideErased ? fill : own) << c.what;
        EXPECT_EQ(LabelAt(100, 55), own) << c.what << ": the line is not the tail's";
    }
}

TEST_F(StemCuttingTest, HeadsOnRegionsOfTheirOwnCutWhereTheHeadBoxCoversTooLittle)
{
    // The head's region: columns 110 .. 119, rows 90 .. 99. A head box to column 114 covers half.
    struct Case
    {
        const char* what;
        int32_t boxRight;
        int32_t mode;
        uint32_t shape;
        bool cuts;
        bool cutInside, cutBeyond;  // columns 112 and 117 take the fill label
    };
    const Case cases[] = {
        {"half covered", 114, 0x2, 0x4000, true, true, false},
        {"wholly covered", 125, 0x2, 0x4000, false, false, false},
        {"wholly covered, forced", 125, 0x2 | 0x10, 0x4000, true, true, true},
        {"no erase asked", 114, 0, 0x4000, false, false, false},
        {"a head on the stem's region", 114, 0x2, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = Stem(kStemHeadsAtUpperEnd, 100, 40, 100);
        TContiguousRegion* own = Region({TSRect{110, 90, 119, 99}});
        Head(stem, {114, 95}, 4, own)->shapeFlags = c.shape;
        const uint16_t fill = dispatcher->GetFillLabel(), label = own->GetLabel();
        EXPECT_EQ(stem->CutHeadRegions(TSRect{100, 90, c.boxRight, 99}, c.mode), c.cuts) << c.what;
        EXPECT_EQ(LabelAt(112, 95), c.cutInside ? fill : label) << c.what;
        EXPECT_EQ(LabelAt(117, 95), c.cutBeyond ? fill : label) << c.what;
    }
}
