/*
 * Checks the predicates and search calls that pick map nodes, line primitives and regions, using
 * small hand-made shapes whose answers can be worked out on paper. A predicate is either called
 * directly with a line and a search handle, or passed to the dispatcher, which walks its list and
 * returns the next line the predicate takes. The handle carries the walk's place as well as its
 * limits, so the order of calls on one handle matters. Rectangles are written left, lower y,
 * right, upper y, with y growing upward. Tests that claim a region do so after checking
 * acceptance, since the claim turns the answers round.
 */
#include "EngineFixture.h"

#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/SearchPredicates.h"

using SearchPredicates = HandwritingEngineTest;

TEST_F(SearchPredicates, RegionMapPredicates)
{
    // The key counts as overlapping when it just reaches the node's low side, but not when it
    // starts on the high side. The third case shows the same for y: a key ending at 10 meets a
    // node starting at 10.
    TRegionMapNodeOverlapCallback overlap;
    const TSRect node{10, 10, 20, 20};
    EXPECT_TRUE(overlap(node, TSRect{0, 12, 10, 14}));    // the key's right side on the node's left side
    EXPECT_FALSE(overlap(node, TSRect{20, 12, 30, 14}));  // the key's left side on the node's right side
    EXPECT_TRUE(overlap(node, TSRect{12, 0, 14, 10}));
    // The result is the percentage of the node that the key covers: 5 x 10 of 10 x 10 is 50.
    TRegionMapNodePCOverlapCallback cover;
    EXPECT_EQ(cover(TSRect{0, 0, 10, 10}, TSRect{0, 0, 5, 10}), 50);
    EXPECT_EQ(cover(TSRect{0, 0, 10, 10}, TSRect{20, 20, 30, 30}), 0);
    // The second rectangle is a size range rather than a place: widths from 3 up to 10 and heights
    // from 4 up to 12. A 3 x 4 node sits on both lower limits and is taken; a width of 10 is
    // already too wide.
    TRegionMapNodeSizeRangeCallback size;
    EXPECT_TRUE(size(TSRect{0, 0, 3, 4}, TSRect{3, 4, 10, 12}));
    EXPECT_FALSE(size(TSRect{0, 0, 10, 4}, TSRect{3, 4, 10, 12}));
    // The two are mirror images with the node as first argument: enclosed asks whether the node
    // lies in the key, encloses whether the key lies in the node.
    TRegionMapNodeEnclosedCallback enclosed;
    TRegionMapNodeEnclosesCallback encloses;
    EXPECT_TRUE(enclosed(TSRect{2, 2, 4, 4}, TSRect{0, 0, 10, 10}));
    EXPECT_TRUE(encloses(TSRect{0, 0, 10, 10}, TSRect{2, 2, 4, 4}));
}

TEST_F(SearchPredicates, OriginOptionsAndLiveness)
{
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);
    TContiguousRegion region(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x48);
    TLinePrimitive line(TSPoint{10, 10}, TSPoint{40, 12}, &region, nullptr);
    TLinePrimitive reverse(TSPoint{10, 10}, TSPoint{40, 12}, &region, nullptr);
    // Refitting the line with its own bounds, ends, slope and extent leaves its geometry alone, so
    // the kind with the reverse-traced bit is what sets it apart from the plain line.
    reverse.SetFit(&region, *reverse.GetBounds(), uint16_t(kKindHorizontalLine | kKindReverseTraced),
                   *reverse.GetStartPoint(), *reverse.GetEndPoint(), reverse.GetSlope(), reverse.GetExtent(), nullptr);
    // The first window holds the shared start point (10, 10), the second the end point (40, 12);
    // neither holds both.
    TLineSearchHandle atLeft(nullptr, TSRect{5, 5, 15, 15}), atRight(nullptr, TSRect{35, 5, 45, 15});
    const struct
    {
        uint8_t option;
        bool plain, reversed;
    } cases[] = {{0, true, false}, {1, true, false}, {2, true, false}, {3, true, true}};
    // Options 0 to 2 take the plain line and refuse the reversed one; option 3 takes both. The
    // origin must also lie in the window, so the left predicate refuses the window around the
    // right end.
    for (const auto& c : cases)
    {
        TLinePrimitiveLineLOriginCallback left(&dispatcher, c.option);
        TLinePrimitiveLineROriginCallback right(&dispatcher, c.option);
        EXPECT_EQ(left(&line, atLeft), c.plain) << int(c.option);
        EXPECT_EQ(left(&reverse, atLeft), c.reversed) << int(c.option);
        EXPECT_FALSE(left(&line, atRight)) << int(c.option);
        EXPECT_EQ(right(&line, atRight), c.plain) << int(c.option);
        EXPECT_EQ(right(&reverse, atRight), c.reversed) << int(c.option);
        EXPECT_FALSE(right(&line, atLeft)) << int(c.option);  // judged by its right end only
    }
    TLinePrimitiveIntersectCallback intersect(&dispatcher);
    EXPECT_TRUE(intersect(&line, atLeft));
    region.MarkClaimed(false);
    // Option 3 took this same line in this window above, so the refusal now comes from the claimed
    // region and not from the line's direction or place.
    TLinePrimitiveLineLOriginCallback any(&dispatcher, 3);
    TLinePrimitive2HIntersectCallback crossing(&dispatcher);
    EXPECT_FALSE(any(&line, atLeft));
    EXPECT_FALSE(crossing(&line, atLeft));
}

// Each line predicate, given a line it takes, refuses it once the line's region is consumed.
TEST_F(SearchPredicates, EveryLinePredicateRefusesLinesOfConsumedRegions)
{
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);
    TContiguousRegion region(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x48);
    // One line is nearly level, 30 across and 2 up, the other nearly upright, 1 across and 50 up,
    // so that each predicate can be given a line of a slope it accepts.
    TLinePrimitive across(TSPoint{10, 40}, TSPoint{40, 42}, &region, nullptr);
    TLinePrimitive down(TSPoint{60, 10}, TSPoint{61, 60}, &region, nullptr);
    // The window spans the whole map, so position is no reason for a refusal.
    TLineSearchHandle all(nullptr, TSRect{0, 0, 100, 100});
    TLinePrimitiveHCallback horizontal(&dispatcher, TSRect{0, 0, 100, 100});
    TLinePrimitiveHBCallback beam(&dispatcher);
    TLinePrimitiveVerticalCallback vertical(&dispatcher);
    TLinePrimitiveVerticalRHCallback verticalRH(&dispatcher);
    TLinePrimitiveVerticalRectCallback verticalRect(&dispatcher);
    TLinePrimitiveContigCallback contig(&dispatcher);
    TLinePrimitiveIntersectCallback intersect(&dispatcher);
    TLinePrimitive2HIntersectCallback crossing(&dispatcher);
    TLinePrimitiveLineEndsCallback ends(&dispatcher);
    THLinePrimitiveLineLOriginCallback hLeft(&dispatcher);
    THLinePrimitiveLineROriginCallback hRight(&dispatcher);
    TLinePrimitiveLineLOriginCallback left(&dispatcher, 1);
    TLinePrimitiveLineROriginCallback right(&dispatcher, 3);
    const struct
    {
        const char* name;
        TLinePrimitiveSearchCallback& predicate;
        TLinePrimitive* line;
    } cases[] = {{"horizontal", horizontal, &across}, {"beam", beam, &across},
                 {"vertical", vertical, &down},        {"vertical in range", verticalRH, &down},
                 {"vertical in rect", verticalRect, &down}, {"inside", contig, &across},
                 {"intersect", intersect, &across},    {"crossing", crossing, &down},
                 {"either end", ends, &down},          {"horizontal left origin", hLeft, &across},
                 {"horizontal right origin", hRight, &across}, {"left origin", left, &across},
                 {"right origin", right, &down}};
    // This pass has to come before the claim: a predicate that refused its line from the start
    // would make the second pass meaningless.
    for (const auto& c : cases) EXPECT_TRUE(c.predicate(c.line, all)) << c.name;
    region.MarkClaimed(0);
    for (const auto& c : cases) EXPECT_FALSE(c.predicate(c.line, all)) << c.name;
}

TEST_F(SearchPredicates, BeamLinesKeepHalfAStaveFromTheEdges)
{
    auto map = BlankMap(200, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);  // half a stave: 5
    // At y 3 this line is closer to the map's edge than the 5 allowed, while the one at y 30 is
    // well clear. Neither has a region, which does not stop the predicate from taking the second.
    TLinePrimitive nearTop(TSPoint{20, 3}, TSPoint{60, 3}, nullptr, nullptr);
    TLinePrimitive inside(TSPoint{20, 30}, TSPoint{60, 30}, nullptr, nullptr);
    TLineSearchHandle handle(nullptr, TSRect{0, 0, 1000, 0});  // extents 0..999
    TLinePrimitiveHBCallback beam(&dispatcher);
    EXPECT_FALSE(beam(&nearTop, handle));
    EXPECT_TRUE(beam(&inside, handle));
    // The same line was taken just before, so the state flag alone causes the refusal.
    inside.SetStateFlags(0x1);
    EXPECT_FALSE(beam(&inside, handle));
}

TEST_F(SearchPredicates, HandlesFlagsAndProgress)
{
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    // The vector owns the lines and the dispatcher gets plain pointers. Each line is allocated on
    // its own, so the pointers stay good when the vector grows.
    for (uint32_t flags : {0x80u, 0x100u, 0x10u, 0u, 0u})
    {
        lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{0, 0}, TSPoint{0, 20}, nullptr, nullptr));
        lines.back()->SetStateFlags(flags);
        dispatcher.AddLinePrimitive(lines.back().get());
    }
    TLinePrimitiveVerticalCallback vertical(&dispatcher);
    // The last argument is a flag mask. The walk returns the line flagged 0x80, passes over those
    // flagged 0x100 and 0x10, and goes on to the first unflagged line at index 3.
    TLineSearchHandle handle(int16_t(1), nullptr, 0, 100, 0, 100, 0x80);
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, vertical), lines[0].get());
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, vertical), lines[3].get());
    EXPECT_EQ(GetProgress(handle, dispatcher.GetPrimitives()), 100);  // after the fourth of five: 4 x 100 / 4
    // Progress follows the handle's position over the list length less one: 3 x 100 / 4 is 75.
    handle.position = 3;
    EXPECT_EQ(GetProgress(handle, dispatcher.GetPrimitives()), 75);
    TPrimitiveList one{lines[0].get()};
    // For a list of a single line the length less one is 0, and progress is expected to be 0
    // there.
    TLineSearchHandle single(int16_t(0), &one, 0, 0, 0, 0, 0);
    EXPECT_EQ(GetProgress(single, dispatcher.GetPrimitives()), 0);
    // Bits 8 and 16 change places and the others stay: 14 is 8 + 4 + 2 and becomes 16 + 4 + 2 =
    // 22, while 18 is 16 + 2 and becomes 8 + 2 = 10.
    EXPECT_EQ(SwapLineOrientation(14), 22);
    EXPECT_EQ(SwapLineOrientation(18), 10);
}

TEST_F(SearchPredicates, RegionSearchesOverTheMap)
{
    // A 2 x 2 region at the top left (bounds 0, 4, 2, 6) and a 3 x 3 one (6, 2, 9, 5).
    auto map = PictureMap({"##........", "##....###.", "......###.", "......###.", "..........", ".........."});
    TParseDispatcher dispatcher(map.get(), 4, true);
    // Labelling must come first, as it makes the regions that the searches below look through.
    ASSERT_EQ(map->LabelComponents(), 2);
    TBitmapRegion *small = nullptr, *large = nullptr;
    for (TBitmapRegion* r : map->GetRegions()) (r->GetBounds().left == 0 ? small : large) = r;
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // The first column after the name is a region to leave out of the count. The last key runs
    // from x 2, where the small region ends, to x 5, short of the large one at 6, so it meets
    // neither.
    const struct
    {
        const char* name;
        const TBitmapRegion* other;
        TSRect key;
        int32_t count;
        TBitmapRegion* found;
    } counts[] = {
        {"both but the one given", small, TSRect{0, 0, 10, 6}, 1, large},
        {"a key touching the left side", nullptr, TSRect{-3, 4, 0, 5}, 1, small},
        {"a key from the right side on", nullptr, TSRect{2, 4, 5, 5}, 0, nullptr},
    };
    for (const auto& c : counts)
    {
        // Starting from a region rather than null shows that a search without a hit resets the
        // pointer.
        TBitmapRegion* found = small;
        EXPECT_EQ(dispatcher.CountOverlappingRegions(c.other, c.key, &found), c.count) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
    TBitmapRegion* found = nullptr;
    // The limits are given as x from 0 to 10 and y from 0 to 6, the whole picture. The return
    // value counts the overlapping regions and the pointer receives the largest; leaving out the 3
    // x 3 region makes the 2 x 2 one the answer.
    EXPECT_EQ(dispatcher.LargestOverlappingRegion(0, 10, 0, 6, &found, nullptr), 2);
    EXPECT_EQ(found, large);
    EXPECT_EQ(dispatcher.LargestOverlappingRegion(0, 10, 0, 6, &found, large), 1);
    EXPECT_EQ(found, small);
}

TEST_F(SearchPredicates, LinesAddedDuringAWalkLeaveItsPlace)
{
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    // The handle is dereferenced only when keeping is true, so the lines added before the walk can
    // pass null.
    auto add = [&](bool keeping, TLineSearchHandle* handle) {
        lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{0, 0}, TSPoint{0, 20}, nullptr, nullptr));
        if (keeping)
            dispatcher.AddLinePrimitiveKeeping(lines.back().get(), *handle);
        else
            dispatcher.AddLinePrimitive(lines.back().get());
    };
    add(false, nullptr);
    add(false, nullptr);
    TLinePrimitiveVerticalCallback vertical(&dispatcher);
    TLineSearchHandle handle(nullptr, TSRect{});
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, vertical), lines[0].get());
    // Enough lines to move the list's storage.
    for (int i = 0; i < 200; ++i) add(true, &handle);
    // The walk resumes at the second of the old lines, then reaches the first one added meanwhile:
    // nothing is repeated or skipped.
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, vertical), lines[1].get());
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, vertical), lines[2].get());
    EXPECT_EQ(dispatcher.GetPrimitives().size(), 202u);
}

TEST_F(SearchPredicates, SidesOfPointsAndHeadSearches)
{
    TLinePrimitive diagonal(TSPoint{0, 0}, TSPoint{10, 10}, nullptr, nullptr);
    // On this diagonal x equals y. The vertical test compares y at the point's own x, so (5, 8) is
    // above the line's 5; the other compares x at the point's own y, so (8, 5) is right of it. A
    // point on the line gives 256 in both.
    const struct
    {
        const char* name;
        int16_t side, expected;
    } sides[] = {
        {"above the line", VerticalSideOfPoint(diagonal, TSPoint{5, 8}), 32},
        {"below the line", VerticalSideOfPoint(diagonal, TSPoint{5, 2}), 16},
        {"on the line", VerticalSideOfPoint(diagonal, TSPoint{5, 5}), 256},
        {"right of the line", SideOfPoint(diagonal, TSPoint{8, 5}), 2},
        {"left of the line", SideOfPoint(diagonal, TSPoint{2, 5}), 1},
        {"on it, across", SideOfPoint(diagonal, TSPoint{7, 7}), 256},
    };
    for (const auto& c : sides) EXPECT_EQ(c.side, c.expected) << c.name;

    // Heads: primitives of a region other than the reference's, live, with bounds inside the key.
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 10, true);
    // The three regions share the same bounds, so only which region a line belongs to, and whether
    // it is claimed, can tell the candidates apart.
    TContiguousRegion stem(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x48);
    TContiguousRegion other(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x50);
    TContiguousRegion consumed(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x58);
    consumed.MarkClaimed(0);
    TLinePrimitive reference(TSPoint{30, 10}, TSPoint{30, 60}, &stem, nullptr);
    TLinePrimitive sameRegion(TSPoint{20, 20}, TSPoint{28, 22}, &stem, nullptr);
    TLinePrimitive head(TSPoint{20, 30}, TSPoint{28, 32}, &other, nullptr);
    TLinePrimitive partly(TSPoint{5, 30}, TSPoint{28, 32}, &other, nullptr);
    TLinePrimitive gone(TSPoint{20, 40}, TSPoint{28, 42}, &consumed, nullptr);
    for (TLinePrimitive* p : {&reference, &sameRegion, &head, &partly, &gone}) dispatcher.AddLinePrimitive(p);
    TPrimitiveHeadCallback heads;
    TSearchHandle handle;
    // Only head qualifies: sameRegion belongs to the reference's own region, partly begins at x 5,
    // left of the key's 10, and gone lies in the claimed region.
    handle.rectangle = TSRect{10, 0, 40, 100};
    handle.reference = &reference;
    EXPECT_EQ(dispatcher.NextPrimitive(handle, heads), &head);
    // Once no further primitive fits, the search returns null.
    EXPECT_EQ(dispatcher.NextPrimitive(handle, heads), nullptr);
}
