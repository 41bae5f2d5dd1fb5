// Hand-set strokes placed by geometry on the staff row of a one-staff part, and the grouping of
// recognised strokes near a changed one.
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InterpPayloads.h"

#include "InkTestSupport.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace {

class Placement : public InkTest
{
protected:
    CInkBar* bar = nullptr;
    double sp = 0;
    int32_t top = 0;

    void SetUp() override
    {
        InkTest::SetUp();
        resetInterpretation();
        MakeParts(1, 2);
        bar = TrackModel.tracks[0].currentBar;
        sp = staffLineSpacing(0, 1);
        top = staffTopY(0, 1);
    }
    void TearDown() override
    {
        resetInterpretation();
        InkTest::TearDown();
    }
    int32_t Sp(double f) const { return static_cast<int32_t>(std::lround(sp * f)); }

    // A stroke over the rectangle (a diagonal), holding one item of the kind.
    CInterpItem* Item(InkRect r, uint8_t kind, int32_t id, int32_t parent, uint16_t flags, CInkStroke** out = nullptr)
    {
        CInkStroke* s = AddStroke(bar, {{r.left, r.top}, {r.right, r.bottom}});
        s->flags |= flags;
        s->inkTotal = 100;
        CInterpItem* item = newInterpItem();
        item->kind = kind;
        item->id = id;
        item->parentId = parent;
        item->rect = strokeBoundsOf(s);
        item->coverage = 100;
        if (ensureItemPayload(item)) {
            if (kind == ItemStem)
                static_cast<StemPayload*>(item->payload)->rect = item->rect;
            else if (item->payloadSize >= sizeof(HeadPayload))  // a dot's payload is smaller
                static_cast<HeadPayload*>(item->payload)->rect = item->rect;
        }
        appendStrokeItem(s, item);
        if (out)
            *out = s;
        return item;
    }
    CInterpItem* Stem(int32_t cx, int32_t cy, bool up, uint8_t code, int32_t id, CInkStroke** out = nullptr)
    {
        CInterpItem* stem = Item(InkRect{cy - Sp(1.5), cx - 1, cy + Sp(1.5), cx + 1}, ItemStem, id, 0, StrokeRecognised, out);
        auto* p = static_cast<StemPayload*>(stem->payload);
        p->bytes[0] = code;
        p->bytes[1] = up ? 1 : 0;
        return stem;
    }
    // Two hand-set beams from the stem's tip, the second the given spacings lower; the first returned.
    CInkStroke* Beams(int32_t x, int32_t tip, double secondBelow)
    {
        CInkStroke* first = nullptr;
        for (double below : {0.0, secondBelow}) {
            CInkStroke* s = AddStroke(bar, {{x, tip + Sp(below)}, {x + Sp(2), tip + Sp(below) + 4}});
            s->flags |= StrokeSetByHand;
            CInterpItem* beam = newInterpItem();
            beam->kind = ItemBeam;
            beam->rect = strokeBoundsOf(s);
            appendStrokeItem(s, beam);
            first = first ? first : s;
        }
        return first;
    }
    // Every stroke's flags and every item's links, for comparing a bar before and after.
    std::vector<std::tuple<uint16_t, int32_t, int32_t, int32_t>> State() const
    {
        std::vector<std::tuple<uint16_t, int32_t, int32_t, int32_t>> all;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (int32_t i = 0; i < s->itemCount; ++i)
                all.emplace_back(s->flags, s->items[i]->kind, s->items[i]->id, s->items[i]->parentId);
        return all;
    }
};

} // namespace

TEST_F(Placement, HandSetHeadsTakeTheirStaffPositionFromGeometry)
{
    const int32_t lines = staffLineCount(0, 1);
    ASSERT_EQ(lines, 5);
    const int32_t middle = top + Sp(2);
    struct Case {
        int32_t centre;
        bool ledger;
        uint8_t position;
    } cases[] = {
        {top - Sp(1), true, 38},    // on a ledger line drawn a spacing above the top line
        {top - Sp(0.5), false, 37}, // in the space above the top line
        {middle, false, 32},
        {top + Sp(4) + Sp(1), true, 26},   // on a ledger line below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        clearBarStrokes(bar);
        if (c.ledger)
            AddStroke(bar, {{500 - Sp(0.6), c.centre}, {520 + Sp(0.6), c.centre}});
        CInkStroke* head = nullptr;
        CInterpItem* item = Item(InkRect{c.centre - 6, 500, c.centre + 6, 520}, ItemHeadFilled, 1, 0, StrokeSetByHand, &head);
        placeStrokesOnStaff(2, bar, head);
        EXPECT_EQ(static_cast<HeadPayload*>(item->payload)->bytes[1], c.position);
    }
}

TEST_F(Placement, AHeadBetweenStemsTakesTheNearerAtHalfVerticalWeight)
{
    // Up stem A is a fifth of a spacing away across and 0.6 along, down stem B 0.4 across only:
    // counted whole, B is nearer; at half weight, A.
    struct Case {
        double aAcross, aAlong;
        bool takesA;
    } cases[] = {{0.2, 0.6, true}, {0.2, 1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aAlong);
        clearBarStrokes(bar);
        const int32_t hx = 700, hy = top + Sp(2);
        CInterpItem* a = Stem(hx + Sp(c.aAcross), hy - Sp(c.aAlong), true, 5, 11);
        CInterpItem* b = Stem(hx - Sp(0.4), hy, false, 5, 12);
        CInkStroke* head = nullptr;
        CInterpItem* item = Item(InkRect{hy - 6, hx - Sp(0.2), hy + 6, hx + Sp(0.2)}, ItemHeadFilled, 13, 0,
                                 StrokeSetByHand, &head);
        placeStrokesOnStaff(3, bar, head);
        EXPECT_EQ(item->parentId, c.takesA ? a->id : b->id);
    }
}

TEST_F(Placement, ParallelBeamsCountOnce)
{
    struct Case {
        double secondBelow;
        uint8_t code;
    } cases[] = {{0.1, 4}, {0.6, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondBelow);
        clearBarStrokes(bar);
        const int32_t x = 600, y = top + Sp(2);
        CInterpItem* stem = Stem(x, y, true, 5, 1);
        const int32_t tip = stem->rect.top;
        CInkStroke* first = Beams(x, tip, c.secondBelow);
        placeStrokesOnStaff(2, bar, first);
        const auto* p = static_cast<const StemPayload*>(stem->payload);
        EXPECT_EQ(p->bytes[0], c.code);
        EXPECT_EQ(p->bytes[2], 1);
    }
}

TEST_F(Placement, AStrokeBehindAThirdIsNotGrouped)
{
    for (bool third : {false, true}) {
        SCOPED_TRACE(third);
        clearBarStrokes(bar);
        CInkStroke* note = nullptr;
        Item(InkRect{130, 400, 170, 430}, ItemHeadFilled, 5, 0, StrokeRecognised, &note);
        if (third)
            Item(InkRect{134, 380, 137, 450}, 50, 6, 0, StrokeRecognised);
        CInkStroke* fresh = AddStroke(bar, {{400, 100}, {430, 140}});
        placeStrokesOnStaff(0, bar, fresh);
        // Released strokes lose their recognised state; marked ones keep it.
        EXPECT_EQ((note->flags & StrokeRecognised) != 0, third);
    }
}

TEST_F(Placement, ModeNineWithoutHandSetStrokesMendsOnlyDanglingLinks)
{
    CInterpItem* stem = Stem(300, top + Sp(2), true, 5, 1);
    CInterpItem* head = Item(InkRect{top + Sp(3), 280, top + Sp(3) + 12, 299}, ItemHeadFilled, 2, 1, StrokeRecognised);
    CInkStroke* orphanStroke = nullptr;
    CInterpItem* orphan = Item(InkRect{top, 500, top + 12, 520}, ItemDot, 3, 77, StrokeRecognised, &orphanStroke);
    (void)stem;
    (void)head;
    auto before = State();
    placeStrokesOnStaff(9, bar, bar->firstStroke);
    auto after = State();
    EXPECT_EQ(orphan->parentId, 0);
    EXPECT_EQ(orphan->id, 0);
    EXPECT_FALSE(orphanStroke->flags & StrokeRecognised);
    before.pop_back();
    after.pop_back();
    EXPECT_EQ(after, before);
}

TEST_F(Placement, LinksFromAFileMayRunInACircle)
{
    CInkStroke* a = nullptr;
    Item(InkRect{100, 100, 120, 120}, ItemHeadFilled, 1, 2, StrokeRecognised, &a);
    Item(InkRect{100, 200, 120, 220}, ItemHeadFilled, 2, 1, StrokeRecognised);
    releaseChildren(bar, 1);
    EXPECT_FALSE(a->flags & StrokeRecognised);
    EXPECT_FALSE(markLinkedGroup(bar, 1));   // nothing left to mark, and it ends
}

TEST_F(Placement, SegmentsAreCollinearWithinTheTolerance)
{
    struct Case {
        InkPoint a1, a2, b1, b2;
        int32_t tolerance;
        bool same;
    } cases[] = {
        {{0, 0}, {100, 10}, {20, 3}, {80, 8}, 4, true},
        {{0, 0}, {100, 10}, {20, 9}, {80, 14}, 4, false},
        {{0, 0}, {100, 0}, {200, 0}, {300, 0}, 4, false},      // no overlap along x
        {{100, 0}, {0, 0}, {20, 0}, {80, 0}, 4, false},        // right to left
        {{0, 0}, {2000000, 0}, {10, 0}, {1999990, 1}, 4, true}, // far apart ends stay exact
    };
    for (const Case& c : cases)
        EXPECT_EQ(areSegmentsCollinear(c.a1, c.a2, c.b1, c.b2, c.tolerance), c.same);
}

TEST_F(Placement, ANewStrokeBesideANoteMarksItsStemGroup)
{
    CInkStroke* stemStroke = nullptr;
    CInkStroke* headStroke = nullptr;
    CInkStroke* farStroke = nullptr;
    const int32_t y = top + Sp(2);
    Stem(300, y - Sp(1), true, 5, 1, &stemStroke);
    Item(InkRect{y - 6, 280, y + 6, 299}, ItemHeadFilled, 2, 1, StrokeRecognised, &headStroke);
    Item(InkRect{y - 6, 900, y + 6, 920}, ItemHeadFilled, 3, 0, StrokeRecognised, &farStroke);
    CInkStroke* fresh = AddStroke(bar, {{262, y - 4}, {274, y + 4}});   // an accidental drawn before the head
    placeStrokesOnStaff(0, bar, fresh);
    // Due for recognition: marked (kept items) or released (recognised state dropped).
    auto due = [](const CInkStroke* s) { return !(s->flags & StrokeRecognised) || (s->flags & StrokeRecogniseAgain); };
    EXPECT_TRUE(due(stemStroke));
    EXPECT_TRUE(due(headStroke));
    EXPECT_FALSE(due(farStroke));
}

TEST_F(Placement, ABeamDraggedAwayGivesItsStemBackAValue)
{
    struct Case {
        bool secondOnSameLine;
        uint8_t code;
    } cases[] = {{false, 4}, {true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondOnSameLine);
        clearBarStrokes(bar);
        const int32_t x = 600, y = top + Sp(2);
        CInterpItem* stem = Stem(x, y, true, 3, 1);   // two beams counted
        static_cast<StemPayload*>(stem->payload)->bytes[2] = 1;
        const int32_t tip = stem->rect.top;
        CInkStroke* moved = Beams(x, tip, c.secondOnSameLine ? 0.05 : 0.6);
        // The first beam was dragged: mode 1 counts it off its stem.
        moved->flags |= StrokeSelected;
        placeStrokesOnStaff(1, bar, moved);
        EXPECT_EQ(static_cast<const StemPayload*>(stem->payload)->bytes[0], c.code);
    }
}
