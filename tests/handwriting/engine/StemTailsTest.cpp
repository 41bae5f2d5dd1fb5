// The tails of a stem's free end, drawn on a stem with its heads at the lower end (stem up) whose
// line runs from row 40 to row 100 at x 100: from the line primitives, from the column walk, and
// which regions may carry a tail.
#include "DrawnScannedPage.h"
#include "StemFixture.h"

class StemTailTest : public StemParseTest
{
protected:
    static constexpr uint32_t kSide = kStemHeadsAtLowerEnd;  // the end at the region's largest y
    const TSRect search{95, 70, 125, 110};

    // The pixels of a flag falling from (x0, y0) by one row a column to x1, two rows thick.
    static std::vector<TSRect> Flag(int32_t x0, int32_t y0, int32_t x1)
    {
        std::vector<TSRect> parts;
        for (int32_t x = x0; x <= x1; ++x) parts.push_back(TSRect{x, y0 - (x - x0) - 1, x, y0 - (x - x0)});
        return parts;
    }
    static std::vector<TSRect> With(std::vector<TSRect> a, const std::vector<TSRect>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    const TSRect stemInk{100, 40, 101, 100};

    // The stem with one or two flags at its free end drawn in one piece with it.
    TStemConstruct* FlaggedStem(int flags)
    {
        Make(true);
        std::vector<TSRect> ink = With({stemInk}, Flag(102, 99, 112));
        if (flags == 2) ink = With(ink, Flag(102, 91, 112));
        return Stem(kStemHeadsAtLowerEnd, 100, 40, 100, Region(ink));
    }
};

TEST_F(StemTailTest, LineSearch)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<TSPoint, TSPoint>> lines;
        int16_t answer;
    };
    const Case cases[] = {
        {"too short", {{{102, 99}, {105, 96}}}, 0},
        {"long enough", {{{102, 99}, {108, 93}}}, 1},
        {"rising", {{{102, 89}, {112, 99}}}, 0},
        {"crossing", {{{102, 99}, {113, 86}}, {{102, 95}, {113, 91}}}, 1},
        {"two", {{{102, 99}, {112, 89}}, {{102, 93}, {112, 83}}}, 2},
        {"five", {{{102, 99}, {112, 89}}, {{102, 95}, {112, 85}}, {{102, 91}, {112, 81}}, {{102, 87}, {112, 77}}, {{102, 83}, {112, 73}}}, -2},
        // A scanned stem traced once more from its free end to its head's far side (row 40 the head
        // end): a flag stops short of that end by more than half a space.
        {"ending short of the head end", {{{102, 99}, {110, 46}}}, 1},
        {"running on to the head end", {{{102, 99}, {110, 45}}}, 0},
        {"past the head end", {{{102, 99}, {112, 36}}}, 0},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TContiguousRegion* region = Region({stemInk});
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
        for (const auto& [p, q] : c.lines) Line(p, q, region);
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTailLines(stem->GetLinePrimitive(), search, kSide, &limit), c.answer) << c.what;
    }
}

TEST_F(StemTailTest, ColumnWalkStopsAtABeam)
{
    struct Case
    {
        int32_t barRight;
        int16_t answer;
    };
    // A horizontal run of 82 % of S (8 pixels) or more is a beam; 7 pixels is a stroke crossed.
    const Case cases[] = {{111, -2}, {110, -2}, {109, 1}};
    for (const Case& c : cases)
    {
        Make(true);
        TContiguousRegion* region = Region({stemInk, TSRect{103, 91, c.barRight, 93}});
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
        std::vector<uint16_t> labels;
        int32_t stop = 0;
        EXPECT_EQ(stem->CountTailCrossings(kSide, 71, 104, 101, labels, 0.0, &stop), c.answer) << c.barRight;
        if (c.answer == 1)
        {
            EXPECT_EQ(labels, (std::vector<uint16_t>{region->GetLabel()}));
        }
    }
}

TEST_F(StemTailTest, WhichRegionsCarryATail)
{
    struct Case
    {
        const char* what;
        bool ownStroke, bigRegion;
        int16_t tails;
        uint32_t stemBits;
        int32_t tailFlags;
    };
    const Case cases[] = {
        {"drawn with the stem", true, false, 1, 0x400000, 0},
        {"a small region of its own", false, false, 1, 0x200000, 0x40},
        {"a large region", false, true, 0, 0x200000, 0},
    };
    for (const Case& c : cases)
    {
        Make(true);
        const std::vector<TSRect> flag = Flag(102, 99, 112);
        TContiguousRegion* region = Region(c.ownStroke ? With({stemInk}, flag) : std::vector<TSRect>{stemInk});
        TContiguousRegion* tailRegion = region;
        if (!c.ownStroke) tailRegion = Region(c.bigRegion ? With(flag, {TSRect{103, 62, 132, 70}}) : flag);
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
        Line({102, 99}, {112, 89}, tailRegion);
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), c.tails) << c.what;
        EXPECT_EQ(int32_t(stem->tails.size()), c.tails) << c.what;
        EXPECT_EQ(stem->flags & 0x600000, c.stemBits) << c.what;
        if (!stem->tails.empty())
        {
            EXPECT_EQ(stem->tails.front()->tailFlags, c.tailFlags) << c.what;
        }
    }
}

TEST_F(StemTailTest, BothSearchesFailingGiveNoTails)
{
    // Five lines make the line search fail; a beam across the walk's columns makes the walk fail.
    TContiguousRegion* region = Region({stemInk, TSRect{100, 92, 130, 94}});
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
    for (int i = 0; i < 5; ++i) Line({102, 99 - 4 * i}, {112, 89 - 4 * i}, region);
    int32_t limit = 0;
    EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), 0);
    EXPECT_TRUE(stem->tails.empty());

    // Without the beam the walk decides alone: one stroke crossed.
    Make(true);
    TContiguousRegion* plain = Region(With({stemInk}, Flag(102, 99, 112)));
    TStemConstruct* alone = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, plain);
    for (int i = 0; i < 5; ++i) Line({102, 99 - 4 * i}, {112, 89 - 4 * i}, plain);
    EXPECT_EQ(alone->FindTails(alone->GetLinePrimitive(), search, kSide, &limit), 1);
    EXPECT_TRUE(alone->flags & 0x1000000) << "the two counts disagreed";
}

TEST_F(StemTailTest, CopiesShareTheirTails)
{
    TContiguousRegion* region = Region(With({stemInk}, Flag(102, 99, 112)));
    TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
    Line({102, 99}, {112, 89}, region);
    int32_t limit = 0;
    ASSERT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), 1);
    TTailConstruct* tail = stem->tails.front();
    {
        TStemConstruct copy(*stem);
        EXPECT_EQ(tail->refCount, 2);
        EXPECT_EQ(copy.tails.front(), tail);
    }
    EXPECT_EQ(tail->refCount, 1);
    TSRect out{};
    ASSERT_TRUE(tail->GetOutputRect(out));
    EXPECT_EQ(out, (TSRect{kSize - 99, 102, kSize - 89, 112}));
}

TEST_F(StemTailTest, EveryFlagOfTheFreeEndIsATailWhicheverWayTheLineRuns)
{
    // Two flags drawn in one piece with the stem: the walk crosses both, the lines found only the
    // upper one. Each line's tail accounts for one stroke the walk crossed, and the free end is the
    // end at the largest y whether the line was traced from it or towards it.
    struct Case
    {
        const char* what;
        bool tracedDown;
        int flags;
        size_t tails;
        int32_t lowX = 100;  // the line's x at its smaller-y end
    };
    const Case cases[] = {
        {"one flag", false, 1, 1},
        {"two flags", false, 2, 2},
        {"two flags, the line traced from its top", true, 2, 2},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = FlaggedStem(c.flags);
        TBitmapRegion* region = stem->GetRegion();
        if (c.tracedDown) stem->SetPrimitive(Line({100, 100}, {c.lowX, 40}, region));
        Line({102, 99}, {112, 89}, region);
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), int16_t(c.tails)) << c.what;
        EXPECT_EQ(stem->tails.size(), c.tails) << c.what;
    }
}

TEST_F(StemTailTest, UprightFlagsAreCountedOnALeaningLine)
{
    // Flags drawn upright at an upright stem's free end, the stem's line traced leaning (as a
    // scanned stem traced on to its head's far side is): the walk along the line's slope drifts
    // off the lower flag; the upright walk counts every flag, and no more than there are.
    struct Case
    {
        const char* what;
        int flags;
        int32_t lowX;  // the line's x at its smaller-y end (100: upright)
        int16_t tails;
    };
    const Case cases[] = {
        {"two flags, upright line", 2, 100, 2},
        {"two flags, line leaning left", 2, 88, 2},
        {"two flags, line leaning right", 2, 112, 2},
        {"one flag, line leaning left", 1, 88, 1},
    };
    for (const Case& c : cases)
    {
        TStemConstruct* stem = FlaggedStem(c.flags);
        stem->SetPrimitive(Line({c.lowX, 40}, {100, 100}, stem->GetRegion()));
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), c.tails) << c.what;
    }
}

TEST_F(StemTailTest, ALineAlongTheStemIsNoTailAndTakesNoFlagFromTheWalk)
{
    // Two flags drawn with the stem, whose line is traced leaning on towards its head end (a pen
    // stem traced together with its head); besides the upper flag's line, the stem is traced once
    // more beside that line. That second line keeps to the stem's column: it is no tail, and the
    // stroke the walk crossed for the lower flag stays that flag's.
    for (bool scanned : {false, true})
    {
        Make(scanned);
        TContiguousRegion* region = Region(With(With({stemInk}, Flag(102, 99, 112)), Flag(102, 91, 112)));
        TStemConstruct* stem = Stem(kStemHeadsAtLowerEnd, 100, 40, 100, region);
        stem->SetPrimitive(Line({115, 52}, {100, 100}, region));
        Line({102, 99}, {112, 89}, region);
        const TLinePrimitive* along = Line({100, 100}, {116, 50}, region);
        // The box over the free end, as the stem stage gives it.
        const TSRect box{90, 97, 114, 104};
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), box, kSide, &limit), 2) << scanned;
        ASSERT_EQ(stem->tails.size(), 2u) << scanned;
        for (const TTailConstruct* t : stem->tails) EXPECT_NE(t->GetLinePrimitive(), along) << scanned;
    }
}

TEST_F(StemTailTest, AScannedWalkDownTheStemReachesASpacePastEachFlag)
{
    // A short scanned stem (rows 76 to 100) whose lower flags cross the walk's columns below half
    // the region's height: the walk down from the top reaches a space past each stroke it
    // crosses, so every flag of a stack counts; a stroke further down than that does not.
    struct Case
    {
        const char* what;
        std::vector<int32_t> flagRows;  // where each flag leaves the stem
        int16_t tails;
    };
    const Case cases[] = {
        {"second flag below half the region", {99, 92}, 2},
        {"three flags, each within a space of the one above", {99, 92, 86}, 3},
        {"a stroke more than a space below the first flag", {99, 86}, 1},
    };
    for (const Case& c : cases)
    {
        Make(true);
        std::vector<TSRect> ink{TSRect{100, 76, 101, 100}};
        for (int32_t y : c.flagRows) ink = With(ink, Flag(102, y, 112));
        TStemConstruct* stem = Stem(kSide, 100, 76, 100, Region(ink));
        int32_t limit = 0;
        EXPECT_EQ(stem->FindTails(stem->GetLinePrimitive(), search, kSide, &limit), c.tails) << c.what;
    }
}

TEST_F(StemTailTest, AStrokeCrossingAStaveLinesRowsIsNoBeam)
{
    // A scanned page's stave lines are removed before the parse, and where a flag crossed a line
    // the removal leaves a run wider than the flag (here 13 pixels, more than 82 % of a space).
    // On the line's rows (the staff's line at row 129) that run is the flag's; off them it is a
    // beam, which ends the walk.
    struct Case
    {
        const char* what;
        int32_t wideRow;
        int16_t crossings;
    };
    const Case cases[] = {
        {"on a stave line's row", 129, 1},
        {"between the lines", 124, -2},
    };
    for (const Case& c : cases)
    {
        Make(true);
        TStemConstruct* stem = Stem(kSide, 100, 100, 140,
                                    Region({TSRect{100, 100, 101, 140}, TSRect{104, c.wideRow - 3, 106, c.wideRow},
                                            TSRect{100, c.wideRow, 112, c.wideRow}}));
        std::vector<uint16_t> labels;
        int32_t stop = 0;
        EXPECT_EQ(stem->CountTailCrossings(kSide, 100, 104, 140, labels, 0.0, &stop), c.crossings) << c.what;
    }
}

namespace drawnflags {

using drawnpage::kSpace;
using drawnpage::LineRow;

using TypesetFlags = drawnpage::DrawnPageTest;

// A pen line `w` pixels across from (x0, y0) to (x1, y1), top-down rows, steep or not.
void Pen(drawnpage::Page& page, double x0, double y0, double x1, double y1, int32_t w)
{
    const int steps = 4 * int(std::ceil(std::hypot(x1 - x0, y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        const auto l = int32_t(std::lround(x - w / 2.0)), t = int32_t(std::lround(y - w / 2.0));
        page.Box(l, t, l + w, t + w);
    }
}

TEST_F(TypesetFlags, StemsUpWithTwoAndThreeFlagsKeepEveryFlag)
{
    // Printed sixteenths and thirty-seconds, stems up, their flags hanging from the stem's top
    // across the stave lines. Each stem's line is traced on into its head and names both ends;
    // the flags lie at the top end, not the first one counted.
    struct Case
    {
        int flags;
        uint8_t duration;
    };
    for (const Case& c : {Case{2, 3}, Case{3, 2}})
    {
        drawnpage::Page page;
        const double a = 0.65 * kSpace, b = 0.45 * kSpace;
        for (int n = 0; n < 4; ++n)
        {
            const double hx = 200 + 180 * n, hy = LineRow(3) - kSpace / 2.0 + (n % 2) * kSpace / 2.0;
            page.Blob(hx, hy, a, b);
            const auto stemX = int32_t(hx + a - 3);
            const auto top = int32_t(hy - 3.3 * kSpace);
            page.Box(stemX, top, stemX + 3, int32_t(hy));
            for (int f = 0; f < c.flags; ++f)
            {
                const double y0 = top + f * 0.85 * kSpace;
                Pen(page, stemX + 2, y0 + 1.5, stemX + 12, y0 + 0.8 * kSpace, 3);
                Pen(page, stemX + 12, y0 + 0.8 * kSpace, stemX + 14, y0 + 1.9 * kSpace, 2);
            }
        }
        const auto chords = Read<THNPChord>(page, kHNPChords);
        int right = 0;
        for (const THNPChord& chord : chords)
            right += chord.headCount == 1 && chord.duration == c.duration && chord.strokeCount == c.flags;
        EXPECT_EQ(right, 4) << c.flags << " flags, " << chords.size() << " chord records";
    }
}

}  // namespace drawnflags
