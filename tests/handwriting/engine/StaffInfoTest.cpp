// Staff records built from the caller's stave table: extents, systems, band rows and positions.
#include "EngineFixture.h"

#include "engine/LinePrimitives.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

namespace {

// A stave record in image rows, which count downwards, reaching across the whole 256 columns of
// the map. The bottom line lies four spacings under the top one, so Stave(40, 10) runs from 40 to
// 80. top + 4 * s has to fit 16 bits.
TStaveRecord Stave(int16_t top, int16_t s, int16_t system = 0, int16_t thickness = 2)
{
    TStaveRecord r;
    r.left = 0, r.right = 256, r.top = top, r.bottom = int16_t(top + 4 * s), r.thickness = thickness;
    r.system = system;
    return r;
}

// Runs the staff set-up of a parse on a blank map and keeps everything it was given alive. Tests
// give staves in image rows counted from the top, while the engine's y counts from the bottom: on
// a page of height H, image row t is map row H - 1 - t. That is where the 199, 299 and 399 in the
// tests come from.
struct StaffParse
{
    // Declared before the dispatcher, which is given its bare pointer, so the map is destroyed
    // after it.
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    // Must stay declared before shapes: shapes takes its size from this member, as the
    // constructor's argument has already been moved from by then.
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
    int32_t staveSize = 0;

    // For pen input, scanned = false, no line shapes are handed over. Clef codes may be fewer than
    // the staves; the rest are filled up.
    StaffParse(std::vector<TStaveRecord> records, int32_t height, bool scanned = true,
               std::vector<uint8_t> clefs = {})
        : staves(std::move(records)), shapes(staves.size())
    {
        map = BlankMap(256, height);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 0, scanned);
        for (size_t i = 0; i < staves.size(); ++i)
        {
            const int16_t s = int16_t((staves[i].bottom - staves[i].top) / 4);
            for (int l = 0; l < kStaffShapeLines; ++l)
                for (int j = 0; j < kStaffShapeSamples; ++j) shapes[i].lines[l][j] = int16_t(l * s);
        }
        // Staves without a code of their own get 128, and the array then has one entry for each
        // stave, as the call below needs.
        clefs.resize(staves.size(), 128);
        // The staves have to be set before BuildStaffInfos, which builds the records from them and
        // returns the stave size, one line spacing.
        dispatcher->SetStaves(staves.data(), scanned ? shapes.data() : nullptr, int32_t(staves.size()), clefs.data());
        staveSize = dispatcher->BuildStaffInfos();
    }
};

}  // namespace

using StaffInfoTest = HandwritingEngineTest;

TEST_F(StaffInfoTest, OneStaffCoversThePage)
{
    StaffParse p({Stave(40, 10)}, 200);
    EXPECT_EQ(p.staveSize, 10);
    const TStaffInfo* s = p.dispatcher->GetStaff(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(p.dispatcher->GetStaff(1), nullptr);
    EXPECT_EQ(p.dispatcher->GetStaff(-1), nullptr);
    EXPECT_EQ(s->upperBoundary, 0);
    // Boundaries are image rows, and the lower one is exclusive: 200 is the row after the last.
    EXPECT_EQ(s->lowerBoundary, 200);
    // Bit 1 marks the first staff of the page and bit 2 the last; a lone staff is both.
    EXPECT_EQ(s->GetEdgeFlags(), 3);
    EXPECT_EQ(s->GetSystemStaffCount(), 1);
    EXPECT_EQ(s->GetMaxY(), 199 - 40);  // top line
    EXPECT_EQ(s->GetMinY(), 199 - 80);  // bottom line
    // With a single staff even the page's outermost rows, far from its lines, belong to it.
    EXPECT_EQ(p.dispatcher->FindStaffAtY(0), s);
    EXPECT_EQ(p.dispatcher->FindStaffAtY(199), s);
}

TEST_F(StaffInfoTest, SystemsBoundariesAndBandRows)
{
    // Lines at 20..52, 100..132, 180..212, 260..292 and 340..372, in systems of two, two and one.
    StaffParse p({Stave(20, 8, 0), Stave(100, 8, 0), Stave(180, 8, 1), Stave(260, 8, 1), Stave(340, 8, 2)}, 400);
    const int16_t counts[] = {2, 2, 2, 2, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.dispatcher->GetStaff(i)->GetSystemStaffCount(), counts[i]) << i;
    // Halfway between staff 0's bottom line (52) and staff 1's top line (100).
    EXPECT_EQ(p.dispatcher->GetStaff(0)->lowerBoundary, 76);
    // Neighbours share one boundary number. It is exclusive for the upper staff and inclusive for
    // the lower, so image row 75 goes to staff 0 and row 76 to staff 1.
    EXPECT_EQ(p.dispatcher->GetStaff(1)->upperBoundary, 76);
    EXPECT_EQ(p.dispatcher->FindStaffAtY(399 - 75), p.dispatcher->GetStaff(0));
    EXPECT_EQ(p.dispatcher->FindStaffAtY(399 - 76), p.dispatcher->GetStaff(1));
    EXPECT_EQ(p.dispatcher->GetStaff(4)->lowerBoundary, 400);
    EXPECT_EQ(p.dispatcher->GetStaff(0)->GetEdgeFlags(), 1);
    EXPECT_EQ(p.dispatcher->GetStaff(4)->GetEdgeFlags(), 2);
    // Each line marks its row and one either side (thickness below 4) in every band.
    const uint8_t* band = p.dispatcher->GetBandRowMap(200);
    // The top line of staff 0, map row 379; rows 378 to 380 are marked and 377 and 381 are not.
    const int32_t line = 399 - 20;
    EXPECT_EQ(band[line - 2], 0);
    EXPECT_EQ(band[line - 1], 1);
    EXPECT_EQ(band[line], 1);
    EXPECT_EQ(band[line + 1], 1);
    EXPECT_EQ(band[line + 2], 0);
}

TEST_F(StaffInfoTest, PositionsAndTheirRows)
{
    StaffParse p({Stave(40, 10)}, 200);
    const TStaffInfo& s = *p.dispatcher->GetStaff(0);
    struct Case
    {
        int32_t position, y;
    };
    // Positions count half spacings up from the bottom line, so 0 is that line, 8 the top line and
    // odd numbers are spaces. With spacing 10 a step is 5 rows: position 9 is 119 + 45 = 164, or
    // 199 - 35. Only -1 to 9 have a row; beyond them a marker value comes back.
    const Case cases[] = {
        {-2, kPositionBelow}, {-1, 199 - 85}, {0, 199 - 80}, {1, 199 - 75}, {8, 199 - 40},
        {9, 199 - 35},        {10, kPositionAbove},
    };
    for (const Case& c : cases) EXPECT_EQ(s.GetPositionY(100, c.position), c.y) << c.position;
    // Row and position are inverse to each other over the whole valid range.
    for (int32_t p9 = -1; p9 <= 9; ++p9) EXPECT_EQ(s.PositionAtY(100, s.GetPositionY(100, p9)), p9) << p9;
    EXPECT_EQ(s.PositionAtY(100, 199 - 100), kPositionBelowRange);
    EXPECT_EQ(s.PositionAtY(100, 199 - 20), kPositionAboveRange);
    // Flag 1 turns "below the range" into position -1, and flag 2 turns "above the range" into 9.
    // The last argument may be null when the nominal row is not wanted.
    EXPECT_EQ(s.PositionAtYClamped(100, 199 - 100, 1, nullptr), -1);
    EXPECT_EQ(s.PositionAtYClamped(100, 199 - 20, 2, nullptr), 9);
}

TEST_F(StaffInfoTest, InkStaffOfHeightForty)
{
    StaffParse p({Stave(30, 10)}, 150, false, {1});
    EXPECT_EQ(p.staveSize, 10);
    const TStaffInfo& s = *p.dispatcher->GetStaff(0);
    EXPECT_EQ(s.GetClefCode(), 1);
    EXPECT_EQ(s.GetKnownClefEndX(), 65);
    EXPECT_EQ(s.GetMaxY(), 149 - 30);
    EXPECT_EQ(s.GetMinY(), 149 - 70);
    // Without line shapes the staff is level: its bottom line at the first column and its top line
    // at the last lie on the record's own rows.
    EXPECT_EQ(s.GetPositionY(0, 0), 149 - 70);
    EXPECT_EQ(s.GetPositionY(255, 8), 149 - 30);
    // The pointers themselves are compared: with pen input the two columns, 200 apart, share one
    // band row map.
    EXPECT_EQ(p.dispatcher->GetBandRowMap(200), p.dispatcher->GetBandRowMap(0));
}

TEST_F(StaffInfoTest, NearerStaffTakesTheLongerPartAndTheLowerOnATie)
{
    // Boundaries (top-down) at 76 between staves 0 and 1, 156 between 1 and 2.
    StaffParse p({Stave(20, 8), Stave(100, 8), Stave(180, 8), Stave(260, 8)}, 400);
    // The cases are written in image rows; this turns them into the map rows the engine takes.
    auto y = [](int32_t t) { return 399 - t; };
    struct Case
    {
        int32_t t1, t2;
        int want, other;  // staff indices, -1 null
    };
    // Parts are measured from the boundaries. 60..86 has 16 rows over boundary 76 and 10 under it,
    // so staff 0 wins. 70..170 has 6 rows over 76 and 14 under 156: staff 1 between them is the
    // answer, and the longer end makes staff 2 the other. 30..300 touches four staves and gets
    // none.
    const Case cases[] = {
        {30, 40, 0, -1},  // one staff
        {66, 86, 1, 0},   // equal parts: the lower
        {60, 86, 0, 1},   // the upper part longer
        {86, 60, 0, 1},   // either order
        {70, 90, 1, 0},   // the lower part longer
        {70, 170, 1, 2},  // one staff between; more below than above
        {60, 160, 1, 0},
        {30, 300, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.t1 << "-" << c.t2);
        // A pointer that is neither null nor a staff, so a null found afterwards must have been
        // written by the call. It is only compared, never followed.
        TStaffInfo* other = reinterpret_cast<TStaffInfo*>(1);
        TStaffInfo* got = p.dispatcher->NearerStaff(y(c.t1), y(c.t2), &other);
        EXPECT_EQ(got, c.want < 0 ? nullptr : p.dispatcher->GetStaff(c.want));
        EXPECT_EQ(other, c.other < 0 ? nullptr : p.dispatcher->GetStaff(c.other));
    }
}

TEST_F(StaffInfoTest, ThreeStavesOfTwoSystems)
{
    // The system numbers start at 1 here; only equal or different numbers matter for the counts.
    StaffParse p({Stave(20, 8, 1), Stave(100, 8, 1), Stave(180, 8, 2)}, 300);
    const int16_t counts[] = {2, 2, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.dispatcher->GetStaff(i)->GetSystemStaffCount(), counts[i]) << i;
    // A y on a lower boundary (top-down 76) belongs to the staff below it.
    EXPECT_EQ(p.dispatcher->FindStaffAtY(299 - 76), p.dispatcher->GetStaff(1));
    EXPECT_EQ(p.dispatcher->FindStaffAtY(299 - 75), p.dispatcher->GetStaff(0));
    EXPECT_EQ(p.dispatcher->FindStaffAtYOrEnd(299 - 76), 1);
    // Past the last staff the index is the number of staves, 3, for which GetStaff returns null.
    EXPECT_EQ(p.dispatcher->FindStaffAtYOrEnd(-5), 3);  // below the page
    EXPECT_EQ(p.dispatcher->GetStaff(3), nullptr);
    EXPECT_EQ(p.dispatcher->GetStaff(-1), nullptr);
    const TStaffInfo& s = *p.dispatcher->GetStaff(0);
    EXPECT_EQ(s.OffsetX(12), 12);
    // An offset to the left of the staff is cut to its left edge, column 0.
    EXPECT_EQ(s.OffsetX(-3), 0);
    // The right edge, 256, less 6.
    EXPECT_EQ(s.InsetFromRightX(6), 250);
}

TEST_F(StaffInfoTest, ClampedPositionsReachThreeQuartersUnderTheStaff)
{
    // Spacing 16: a quarter spacing is 4, the bottom line at 199 - 104 = 95, position -1 at 87.
    StaffParse p({Stave(40, 16)}, 200);
    const TStaffInfo& s = *p.dispatcher->GetStaff(0);
    struct Case
    {
        int32_t y;
        uint32_t flags;
        int16_t position;
        // The row reported beside the position. It is set even when the position is out of range:
        // 83, the limit itself, below the staff, but 167, the row of position 9, above it.
        int32_t nominal;
    };
    // Position 9 is at 159 + 8 = 167 and reaches a quarter spacing further, to 171, so 170 still
    // belongs to it and 175 does not. At the bottom the same quarter takes position -1 from 87
    // down to 83.
    const Case cases[] = {
        {83, 0, -1, 87},                   // at three quarters under the bottom line
        {82, 0, kPositionBelowRange, 83},  // below it
        {82, 1, -1, 83},
        {96, 0, 0, 95},
        {170, 0, 9, 167},                  // within a quarter spacing over position 9
        {175, 0, kPositionAboveRange, 167},
        {175, 2, 9, 167},
    };
    for (const Case& c : cases)
    {
        int32_t nominal = 0;
        EXPECT_EQ(s.PositionAtYClamped(100, c.y, c.flags, &nominal), c.position) << c.y;
        EXPECT_EQ(nominal, c.nominal) << c.y;
    }
}

TEST_F(StaffInfoTest, AVerticalLineBetweenTwoStaves)
{
    // Staff 0 on map rows 147..179, staff 1 on 67..99, their boundary at row 123; S = 8.
    StaffParse p({Stave(20, 8), Stave(100, 8)}, 200);
    // The engine's measures are shared state outside the parse, so they are set here to match the
    // staves' spacing of 8.
    HandwritingEngine.metrics.SetFromStaveSize(p.staveSize, true);
    TContiguousRegion region(p.map.get(), p.map->GetFullRect(), nullptr, 0x48);
    struct Case
    {
        const char* what;
        int32_t startY, endY;
        // 4 for heads up, 8 for heads down, 0 for undecided.
        uint32_t side;
        bool strict;
        TSPoint ink;  // the corner of a labelled 3 x 3 block, x < 0 for none
        int want;
    };
    // Each block covers columns 49 to 51, with the line's column 50 in its middle. "under" fills
    // rows 139 to 141, between the upper staff's bottom line and the boundary; "over" fills 104 to
    // 106, between the boundary and the lower staff's top line.
    const TSPoint none{-1, 0}, under{49, 139}, over{49, 104};
    // The start at 100 is 1 row over the lower staff's top line, 110 is 11 rows over it; the end
    // at 140 is 7 rows under the upper staff, 130 is 17. In the undecided case 27 rows lie over
    // the boundary at 123 and 23 under it, so the upper staff wins.
    const Case cases[] = {
        {"one staff", 150, 170, 4, true, none, 0},
        {"strict, heads up, nothing under the upper staff", 100, 150, 4, true, none, 1},
        {"strict, heads up, the start far above the lower staff", 110, 150, 4, true, none, 0},
        {"strict, heads up, ink under the upper staff", 100, 150, 4, true, under, 0},
        {"strict, heads down, nothing over the lower staff", 90, 140, 8, true, none, 0},
        {"strict, heads down, the end far under the upper staff", 90, 130, 8, true, none, 1},
        {"strict, heads down, ink over the lower staff", 90, 140, 8, true, over, 1},
        {"heads up, the start over the lower staff", 100, 150, 4, false, none, 0},
        {"heads up, more ink over the lower staff", 90, 150, 4, false, over, 1},
        {"heads up, no more ink over it", 90, 150, 4, false, none, 0},
        {"heads down, the end under the upper staff", 90, 140, 8, false, none, 1},
        {"heads down, more ink under the upper staff", 90, 160, 8, false, under, 0},
        {"heads down, no more ink under it", 90, 160, 8, false, none, 1},
        {"undecided: the longer part", 100, 150, 0, false, none, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases share one map, so the block left by the case before has to be wiped first.
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 256; ++x) *p.map->GetPixelAddress(x, y) = 0xffff;
        // The test of ink.x in the loop condition skips the drawing for "none".
        for (int32_t dy = 0; c.ink.x >= 0 && dy < 3; ++dy)
            for (int32_t dx = 0; dx < 3; ++dx) *p.map->GetPixelAddress(c.ink.x + dx, c.ink.y + dy) = 0x48;
        const TLinePrimitive line(TSPoint{50, c.startY}, TSPoint{50, c.endY}, &region, nullptr);
        EXPECT_EQ(p.dispatcher->StaffForVerticalLine(line, c.side, c.strict), p.dispatcher->GetStaff(c.want));
    }
}

TEST_F(StaffInfoTest, LedgerReachBeyondTheOuterSpaces)
{
    // Bottom line at map row 119, position -1 at 114; top line at 159, position 9 at 164.
    StaffParse p({Stave(40, 10)}, 200);
    TEngineMetricTable& e = HandwritingEngine.engineMetrics;
    // Three different numbers, so each limit shows which metric made it. Under position -1, at
    // 114, the last row inside is 107 without flags (7), 106 with flag 1 (8) and 104 with flag
    // 0x100 (10).
    e.gStaffMetric6 = 10, e.gStemBuildMetric1 = 8, e.gStaffMetric7 = 7;
    const TStaffInfo* s = p.dispatcher->GetStaff(0);
    struct Case
    {
        int32_t y;
        uint32_t flags;
        int16_t low, high;  // raw slot counts: 5 is one ledger line
        bool outside;
    };
    // With both flags, 0x101, the wider limit holds: 104 would be outside under flag 1 alone. A
    // ledger line lifts the limit on its own side only: at 106 a low count of 5 does so and a high
    // count of 5 does not. Rows inside the staff, such as 140, are not outside.
    const Case cases[] = {
        {106, 0, 0, 0, true},       {107, 0, 0, 0, false},      {106, 0, 5, 0, false},  {106, 0, 0, 5, true},
        {106, 1, 0, 0, false},      {105, 1, 0, 0, true},       {104, 0x101, 0, 0, false},
        {103, 0x100, 0, 0, true},   {172, 0, 0, 0, true},       {171, 0, 0, 0, false},
        {172, 0, 0, 5, false},      {172, 0, 5, 0, true},       {140, 0x100, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        TSpotLines lines;
        lines.lowCount = c.low, lines.highCount = c.high;
        EXPECT_EQ(s->IsOutsideLedgerReach(lines, c.flags, TSPoint{100, c.y}), c.outside)
            << c.y << " " << c.flags << " " << c.low << " " << c.high;
    }
}

TEST_F(StaffInfoTest, LedgerCountsOfTheSlotCounts)
{
    // From 3 slots up the ledger count is (slots - 3) / 2, so 7 gives 2 and 13 gives 5. With no
    // slots it is 0, not the -1 the formula would give.
    const int16_t raw[] = {0, 3, 5, 7, 13};
    const int16_t ledgers[] = {0, 0, 1, 2, 5};
    for (int i = 0; i < 5; ++i)
    {
        TSpotLines lines;
        lines.lowCount = lines.highCount = raw[i];
        EXPECT_EQ(lines.GetLedgerCountLow(), ledgers[i]) << raw[i];
        EXPECT_EQ(lines.GetLedgerCountHigh(), ledgers[i]) << raw[i];
    }
}

TEST_F(StaffInfoTest, PositionBandsAndLimitsOfNeighbouringStaves)
{
    // Staves at top-down 20..60 and 100..140 of a 200-row page: map rows 179..139 and 99..59.
    StaffParse p({Stave(20, 10), Stave(100, 10)}, 200);
    // The units of the expected values below: a stave size of 10 rows and half of it, 5.
    HandwritingEngine.metrics.staveSize = 10, HandwritingEngine.metrics.halfStave = 5;
    const TStaffInfo* upper = p.dispatcher->GetStaff(0);
    const TStaffInfo* lower = p.dispatcher->GetStaff(1);
    int32_t low = 0, high = 0;
    ASSERT_TRUE(upper->PositionBand(0, 4, &low, &high));  // middle line, a quarter spacing (2.5, rounded down) round
    EXPECT_EQ(low, 159 - 2);
    EXPECT_EQ(high, 159 + 2);
    // Positions -2 and 10 are just past the ends of the valid range and have no band, while 9, the
    // last valid one, has.
    EXPECT_FALSE(upper->PositionBand(0, -2, &low, &high));
    EXPECT_FALSE(upper->PositionBand(0, 10, &low, &high));
    // Both outputs may be null when only the answer matters.
    EXPECT_TRUE(upper->PositionBand(0, 9, nullptr, nullptr));
    // Towards a neighbour the limit stops one stave size short of its nearest line: 99 + 10 = 109
    // here, and 139 - 10 = 129 for the lower staff's upper limit.
    EXPECT_EQ(upper->GetLowerLimit(), lower->GetMaxY() + 10);
    EXPECT_EQ(lower->GetUpperLimit(), upper->GetMinY() - 10);
    // At the page's ends eight stave sizes, within the page by half a stave size.
    EXPECT_EQ(upper->GetUpperLimit(), 200 - 5);
    // Eight stave sizes under the bottom line would be 59 - 80 = -21, so the margin of 5 decides;
    // at the top, 179 + 80 = 259 is cut to 195 in the same way.
    EXPECT_EQ(lower->GetLowerLimit(), 5);
}
