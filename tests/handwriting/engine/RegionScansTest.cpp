/*
 * Checks the measuring methods of regions, maps and rectangles on small pictures whose expected
 * values can be counted by hand. Most tests draw a LabelledPicture, overwrite a few pixels with
 * another label and query its region; the larger ones fill a blank map and build the dispatcher
 * and region themselves. Rows count upwards from the picture's last line, and the far limits of
 * rectangles are exclusive. Some of the methods write to the map or to their arguments, so the
 * order of calls matters within those tests.
 */
#include "EngineFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"

constexpr uint16_t kLabel = LabelledPicture::kLabel;

using RegionScans = HandwritingEngineTest;

TEST_F(RegionScans, RectangleValues)
{
    // A width of zero gives this fixed value instead of a division by zero.
    EXPECT_EQ((TSRect{5, 0, 5, 10}).AspectPercent(true), 32766);
    EXPECT_EQ((TSRect{0, 0, 10, 20}).AspectPercent(true), 200);
    // The flag chooses which side is divided: 20 x 100 / 10 = 200 with true, 10 x 100 / 20 = 50
    // with false.
    EXPECT_EQ((TSRect{0, 0, 10, 20}).AspectPercent(false), 50);
    EXPECT_EQ((TSRect{0, 0, 10, 10}).GapTo(TSRect{2, 2, 8, 8}), 0);
    // The gap is the overhang past this rectangle, 15 - 10 = 5; a rectangle lying inside has none.
    EXPECT_EQ((TSRect{0, 0, 10, 10}).GapTo(TSRect{2, 2, 15, 8}), 5);
}

TEST_F(RegionScans, WidestRowMeasuresGapsTwice)
{
    // The bottom row holds columns 2 and 5 only: 5 - 2 + 1 + 1 = 5, as much as three in a row, so it
    // wins by coming first and the run of equal rows above it extends it.
    LabelledPicture s({"###.....", "###.....", "..#..#.."});
    int32_t column = -1;
    // Rows 0..2 measure the same, so the middle one, row 1, is the answer. The column is taken
    // from row 0: (2 + 5) / 2 = 3.
    EXPECT_EQ(s.region->WidestRow(&column, 50, -7), 1);
    EXPECT_EQ(column, 3);
    // No row reaches a minimum of 200, so the last argument comes back.
    EXPECT_EQ(s.region->WidestRow(&column, 200, -7), -7);
}

TEST_F(RegionScans, RunsAndColumns)
{
    LabelledPicture s({"..#.....", "..#..#..", "..#..#..", "........"});
    // RunBelow and RunAbove answer with the row where the walk ends, not with a length. Column 2
    // is ink in rows 3, 2 and 1, so the walk ends at row 0.
    EXPECT_EQ(s.region->RunBelow(2, 3, 3), 0);
    EXPECT_EQ(s.region->RunBelow(5, 3, 3), 3);  // the pixel at y fails
    // Column 5 is ink in rows 1 and 2 and breaks at row 3.
    EXPECT_EQ(s.region->RunAbove(5, 1, 3), 3);
    EXPECT_EQ(s.region->RunBelow(2, 3, 0), 3);
    // The search goes left from the point: column 5 has ink and column 4 is clear.
    EXPECT_EQ(s.region->FindClearColumn(TSPoint{5, 2}, 4), 4);
    EXPECT_EQ(s.region->FindClearColumn(TSPoint{2, 2}, 4), 1);
    EXPECT_EQ(s.region->FirstInklessColumn(2, 6, 1, 3), 3);
    // The end column is exclusive, so only the inked column 2 is looked at and nothing is found.
    EXPECT_EQ(s.region->FirstInklessColumn(2, 3, 0, 4), kEmptyValue);
    // The run is measured between the clear rows 4 and 0 around it, so three pixels of ink give 4.
    EXPECT_EQ(s.region->VerticalInkRun(2, 2, 2, true), 4 - 0);
    EXPECT_EQ(s.region->RunLengthAt(2, 2, false), 1);
    std::vector<int32_t> profile;
    // Row 0 (the bottom row) has nothing: type 1 stops there with the rest left 0.
    LabelledPicture t({"..#.....", "........", "..#....."});
    EXPECT_TRUE(t.region->RowProfile(profile, 2, 3, 1));
    // The picture's last line is row 0, whose pixel in column 2 gives the first entry, 2. Blank
    // row 1 then ends the scan with false. A failing call still fills the profile, which is what
    // the next line reads.
    EXPECT_FALSE(t.region->RowProfile(profile, 0, 3, 1));
    EXPECT_EQ(profile, (std::vector<int32_t>{2, 0, 0}));
    EXPECT_FALSE(t.region->RowProfile(profile, 1, 3, 2));
    EXPECT_EQ(profile, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(RegionScans, CountsAndLabels)
{
    LabelledPicture s({"#########", "#########", "#########"});
    // Ink counted in 32 bits and by mode: label mode leaves out pixels with bit 29.
    *s.map->GetPixelAddress(0, 0) |= 0x20000000;
    // 8 of the 9 pixels count, and 88.9 is cut to 88.
    EXPECT_EQ(s.map->InkPercentInRect(TSRect{0, 0, 9, 1}, false, true), 88);
    EXPECT_EQ(s.map->InkPercentInRect(TSRect{0, 0, 9, 1}, false, false), 100);
    EXPECT_FALSE(s.region->IsSparseInRect(TSRect{0, 0, 9, 3}, 0));
    *s.map->GetPixelAddress(4, 1) = 0x50;
    // The pixel at (4, 1) just written is the centre of this rectangle.
    EXPECT_EQ(s.region->FindForeignLabel(TSRect{3, 0, 6, 3}, kLabel, 256), 0x50);
    EXPECT_EQ(s.region->FindForeignLabel(TSRect{0, 0, 3, 3}, kLabel, 256), 0);  // only the centre probed
    EXPECT_EQ(s.region->CountForeignPixels(TSRect{0, 0, 9, 3}), 1);
    // 27 pixels less the foreign one; the pixel with bit 29 still counts as the region's own here.
    EXPECT_EQ(s.region->CountContainedPixels(TSRect{0, 0, 9, 3}), 26);
}

TEST_F(RegionScans, CountsBeyondSixteenBits)
{
    auto map = BlankMap(400, 200);
    TParseDispatcher dispatcher(map.get(), 8, true);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 400; ++x) *map->GetPixelAddress(x, y) = kLabel;
    TContiguousRegion region(map.get(), map->GetFullRect(), nullptr, kLabel);
    // 400 x 200 = 80,000 is more than 65,535, so a 16-bit counter would wrap.
    EXPECT_EQ(region.CountPixelsInRect(map->GetFullRect()), 80000);
    EXPECT_EQ(region.PercentContainedInRect(map->GetFullRect()), 100);
    EXPECT_EQ(map->InkPercentInRect(map->GetFullRect(), false, true), 100);
    // The limit is inclusive: a completely filled rectangle still passes at 100.
    EXPECT_TRUE(region.IsSparseInRect(map->GetFullRect(), 100));
}

TEST_F(RegionScans, SolidRunsAreStepped)
{
    // A staff line over rows 10..12 across the map, marked in the band rows; a head of another label
    // sits on it at columns 40..55, rows 6..16.
    constexpr uint16_t kHead = 0x50;
    auto map = BlankMap(80, 30);
    for (int32_t x = 0; x < 80; ++x)
        for (int32_t y = 10; y <= 12; ++y) *map->GetPixelAddress(x, y) = kLabel;
    // The head is painted after the line, so that at columns 40..55 its label replaces the line's.
    for (int32_t x = 40; x < 56; ++x)
        for (int32_t y = 6; y <= 16; ++y) *map->GetPixelAddress(x, y) = kHead;
    TParseDispatcher dispatcher(map.get(), 12, true);  // an eighth of the stave: 1
    dispatcher.SetVerticalStrokeThickness(3);
    // Marks exactly the three rows of the line; the cases below ask at row 11, the middle one.
    for (int32_t y = 10; y <= 12; ++y) dispatcher.GetBandRowMap(0)[y] = 1;
    TContiguousRegion head(map.get(), TSRect{40, 6, 56, 17}, nullptr, kHead);
    const struct
    {
        const char* name;
        int32_t x;
        bool solid;
        int32_t run;
    } cases[] = {
        {"from the line into the head: its width", 20, true, 16},
        {"inside the head", 48, true, 16},
        {"not solid: the tested pixels, a row from column 0 counted one short", 20, false, 79},
        {"a solid line to the map's edge", 60, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(head.RunLengthAt(c.x, 11, c.solid), c.run) << c.name;
}

TEST_F(RegionScans, ClearColumnsOverTheBandsRows)
{
    // Own pixels at (5, 5), (4, 1) and (0..2, 0); the first line is map row 7.
    LabelledPicture s({"........", "........", ".....#..", "........", "........", "........", "....#...", "###....."});
    const struct
    {
        const char* name;
        TSPoint point;
        // A band of 4 reaches two rows to each side of the point. The answer 0 means that no
        // column down to 1 was clear, not that column 0 is: for the point (2, 2) column 0 has ink
        // in row 0 as well. A negative band tests no row, so the point's own column is returned
        // although it has ink at (5, 5).
        int32_t band, column;
    } cases[] = {
        {"rows 1..5: both ends of the band block", TSPoint{5, 3}, 4, 3},
        {"rows 2..6: the pixel at row 1 is outside", TSPoint{5, 4}, 4, 4},
        {"the point's own column first", TSPoint{3, 3}, 4, 3},
        {"every column down to 1 blocked", TSPoint{2, 2}, 4, 0},
        {"a point at column 0", TSPoint{0, 3}, 4, 0},
        {"a negative band", TSPoint{5, 5}, -1, 5},
        {"a band of one row", TSPoint{5, 4}, 1, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(s.region->FindClearColumn(c.point, c.band), c.column) << c.name;
}

TEST_F(RegionScans, RowSpansAndSteps)
{
    // Row 2: own pixels at columns 1, 2 and 5, another label's at 6; row 1: own at 3.
    LabelledPicture s({"........", ".##..##.", "...#....", "........"});
    s.Set(6, 2, 0x50);
    const TBitmapRegion& r = *s.region;
    int32_t first = -1, last = -1;
    // The order of these entries matters. Braced initialisers are evaluated from first to last, so
    // the first ContainedColumnRange call has filled both variables before the entries after it
    // read them, and the two failing calls must come before the check that 1 and 5 were kept.
    // Spans are differences of columns, not pixel counts: the own label runs from 1 to 5, which
    // gives 4, and the label at column 6 makes it 5.
    const struct
    {
        const char* name;
        int32_t value, expected;
    } cases[] = {
        {"first contained", r.FirstContainedColumn(2), 1},
        {"last contained", r.LastContainedColumn(2), 5},
        {"first contained of an empty row", r.FirstContainedColumn(0), kEmptyValue},
        {"tested span: any label", r.TestedRowSpan(2), 5},
        {"span of the own label", r.RunSpanOnRow(TSRect{0, 2, 8, 3}, 0xff81), 4},
        {"span with a second label", r.RunSpanOnRow(TSRect{0, 2, 8, 3}, 0x50), 5},
        {"column range of rows 1..2", r.ContainedColumnRange(&first, &last, 1, 3), true},
        {"its first column", first, 1},
        {"its last column", last, 5},
        {"one column is no range", r.ContainedColumnRange(&first, &last, 1, 2), false},
        {"no column is no range", r.ContainedColumnRange(&first, &last, 0, 1), false},
        {"outs kept when false", first * 10 + last, 15},
        {"a step onto ink", r.StepIntoNeighbour(TSPoint{1, 2}, TSPoint{5, 2}, 0), true},
        {"a step onto paper", r.StepIntoNeighbour(TSPoint{1, 2}, TSPoint{5, 5}, 0), false},
        {"from paper", r.StepIntoNeighbour(TSPoint{0, 2}, TSPoint{5, 2}, 0), false},
        {"pen bits asked, none there", r.StepIntoNeighbour(TSPoint{1, 2}, TSPoint{5, 2}, 0x20), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST_F(RegionScans, SegmentCrossings)
{
    // Row 1 is ink but for columns 4..6; column 8 carries another label.
    LabelledPicture s({"..........", "####...###", ".........."});
    s.Set(8, 1, 0x50);
    TBitmapRegion& r = *s.region;
    TLinePrimitive line(TSPoint{0, 1}, TSPoint{10, 1}, &r, nullptr);
    uint8_t marks[3] = {0, 1, 0};
    // The segment has ten steps: three are background (30 %), six more are the region's own (90
    // %), and column 8 is foreign. Label 0 only counts and writes nothing, which is why the later
    // labelling call finds 90 again. Down column 2 only row 1 has ink, so 2 of 3 rows are gaps (66
    // %), and the mark on row 1 makes it all three. The line's 30 % passes only below the minimum,
    // so 31 succeeds and 30 fails.
    const struct
    {
        const char* name;
        int32_t value, expected;
    } cases[] = {
        {"background steps", r.CountInkOnSegment(TSPoint{0, 1}, TSPoint{10, 1}), 30},
        {"background or own steps", r.CountAndLabelSegment(TSPoint{0, 1}, TSPoint{10, 1}, 0), 90},
        {"rows without ink", r.CountSegmentGaps(TSPoint{2, 0}, TSPoint{2, 3}, nullptr), 66},
        {"marked rows count as gaps", r.CountSegmentGaps(TSPoint{2, 0}, TSPoint{2, 3}, marks), 100},
        {"no rows", r.CountSegmentGaps(TSPoint{2, 3}, TSPoint{2, 3}, marks), 0},
        {"the line's own row under the minimum", r.LineCoverageBelow(line, 31), true},
        {"no row under it", r.LineCoverageBelow(line, 30), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    // Labelling writes every step, whatever it held, and keeps the high bits.
    s.Set(2, 1, 0x10000u | kLabel);
    // The share is that found before writing. The pixel with a high bit still counts as own, since
    // only its low 16 bits are compared.
    EXPECT_EQ(r.CountAndLabelSegment(TSPoint{0, 1}, TSPoint{10, 1}, 0x90), 90);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint16_t(s.map->ReadPixel(x, 1)), 0x90) << x;
    EXPECT_EQ(s.map->ReadPixel(2, 1), 0x10000u | 0x90);
}

TEST_F(RegionScans, ValleyColumns)
{
    // Own pixels per column over rows 0..9: column 2 six, 3 four, 4 one, 5 none, 6 three.
    LabelledPicture s({"..........", "..........", "..........", "..........", "..#.......", "..#.......",
                       "..##......", "..##..#...", "..##..#...", "..###.#..."});
    const struct
    {
        const char* name;
        int32_t limit, column, movedTo;
    } cases[] = {
        {"the rise after the valley stops the search", 9, 5, 7},
        {"the limit comes first", 5, 0, 5},
    };
    for (const auto& c : cases)
    {
        // The search moves both end points along with it, so each case needs fresh ones at column
        // 2.
        TSPoint a{2, 0}, b{2, 10};
        // With limit 9 the search passes the empty column 5, sees the rise to three pixels at
        // column 6 and leaves the points at 7. With limit 5 it ends before any rise is seen, so
        // the answer is 0 for no valley, yet the points have still moved to 5.
        EXPECT_EQ(s.region->FindValleyColumn(a, b, c.limit), c.column) << c.name;
        EXPECT_EQ(a.x, c.movedTo) << c.name;
        EXPECT_EQ(b.x, c.movedTo) << c.name;
    }
}
