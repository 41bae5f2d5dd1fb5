// Beams across stem groups from their stems' beam bits, partial beams as stubs, slurs bent clear of
// the notes at their ends, and the duration columns of the re-spacing.
#include "SynthesisTestSupport.h"

#include "handwriting/InkBeamsAndSlurs.h"
#include "handwriting/InkNoteSynthesis.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InterpPayloads.h"

#include <vector>

namespace {

class InkBeamsTest : public SynthesisTest
{
protected:
    // A stem stroke (top first) with its group's parent, beam count and direction.
    static CInkStroke* Stem(int32_t x, int32_t top, int32_t bottom, int32_t beams, bool down, int32_t parent = 7)
    {
        CInkStroke* s = AddStroke(Bar(), {{x, top}, {x, bottom}});
        CInterpItem* it = AddItem(s, ItemStem, 0, parent, x, x);
        it->label = (beams << 2) | (down ? 0x20 : 0);
        return s;
    }
    static std::vector<const CInkStroke*> Beams()
    {
        std::vector<const CInkStroke*> out;
        for (const CInkStroke* s = Bar()->firstStroke; s; s = s->next)
            if (s->itemCount && s->items[0]->kind == ItemBeam)
                out.push_back(s);
        return out;
    }
};

TEST_F(InkBeamsTest, TwoDownEighthsShareOneBeamThroughTheirEnds)
{
    CInkStroke* a = Stem(50, 60, 100, 1, true);
    CInkStroke* b = Stem(90, 64, 104, 1, true);
    rebeamBarInk(Bar());
    const auto beams = Beams();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0]->points[0].x, 50);
    EXPECT_EQ(beams[0]->points[0].y, 100);
    EXPECT_EQ(beams[0]->points[1].x, 90);
    EXPECT_EQ(beams[0]->points[1].y, 104);
    EXPECT_EQ(a->points[1].y, 100);
    EXPECT_EQ(b->points[1].y, 104);
    EXPECT_EQ(a->items[0]->label & 0x1C, 0);   // the beam bits are used up
    EXPECT_EQ(beams[0]->items[0]->parentId, 7);
    // Rebeaming draws nothing more.
    rebeamBarInk(Bar());
    EXPECT_EQ(Beams().size(), 1u);
}

TEST_F(InkBeamsTest, StemEndsMoveOntoTheLineAwayFromTheHeads)
{
    // Up stems whose ends are uneven: the line moves up so that no end lies above it.
    CInkStroke* a = Stem(50, 60, 100, 1, false);
    CInkStroke* b = Stem(90, 70, 104, 1, false);
    CInkStroke* c = Stem(130, 62, 100, 1, false);
    rebeamBarInk(Bar());
    for (const CInkStroke* s : {a, b, c})
        EXPECT_LE(s->points[0].y, 62) << s->points[0].x;
    EXPECT_EQ(a->points[1].y, 100);   // the head ends stay
    EXPECT_EQ(Beams().size(), 2u);
}

TEST_F(InkBeamsTest, PartialBeamsBecomeStubsTowardsANeighbour)
{
    struct Case {
        std::vector<int> beams;
        std::vector<int> xs;
        int full;
        std::vector<int> stubs;   // each stub's signed length
    };
    const Case cases[] = {
        {{1, 2}, {50, 80}, 1, {-12}},        // an eighth and a sixteenth: 1.2 spacings left
        {{1, 2}, {50, 65}, 1, {-10}},        // closer: 2/3 of the gap
        {{2, 1}, {50, 80}, 1, {12}},         // the first stem's stub points right
        {{1, 3, 1}, {50, 80, 110}, 2, {-12, -12}},
        {{1, 1, 3}, {50, 80, 110}, 2, {-12, -12}},
        {{1, 3, 2}, {50, 80, 110}, 3, {12}},   // fewer on the left by two: right
    };
    for (const Case& c : cases) {
        clearBarStrokes(Bar());
        for (size_t i = 0; i < c.beams.size(); ++i)
            Stem(c.xs[i], 60, 100, c.beams[i], true);
        rebeamBarInk(Bar());
        int full = 0;
        std::vector<int> stubs;
        for (const CInkStroke* s : Beams()) {
            const int dx = s->points[1].x - s->points[0].x;
            bool between = false;
            for (size_t i = 1; i < c.xs.size(); ++i)
                between |= s->points[0].x == c.xs[i - 1] && s->points[1].x == c.xs[i];
            if (between)
                ++full;
            else
                stubs.push_back(dx);
        }
        EXPECT_EQ(full, c.full) << c.beams.size() << " stems, " << c.beams[1];
        EXPECT_EQ(stubs, c.stubs) << c.beams.size() << " stems, " << c.beams[1];
    }
    // A second beam lies 0.75 spacings nearer the heads of down stems.
    clearBarStrokes(Bar());
    Stem(50, 60, 100, 2, true);
    Stem(80, 60, 100, 2, true);
    rebeamBarInk(Bar());
    const auto beams = Beams();
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0]->points[0].y - beams[1]->points[0].y, 8);   // 100 - 7.5, truncated
}

TEST_F(InkBeamsTest, AGroupHoldsSixteenStemsAndASeventeenthStartsAnother)
{
    std::vector<CInkStroke*> stems;
    for (int i = 0; i < 17; ++i)
        stems.push_back(Stem(20 + 20 * i, 60, 100, 1, true));
    rebeamBarInk(Bar());
    // Fifteen beams join the first sixteen; the seventeenth stands alone, its bits used up too.
    EXPECT_EQ(Beams().size(), 15u);
    for (const CInkStroke* s : stems)
        EXPECT_EQ(s->items[0]->label & 0x1C, 0);
}

TEST_F(InkBeamsTest, ASlurIsLiftedClearOfHighNotesAtItsEnds)
{
    CInkStroke* h1 = AddStroke(Bar(), {{50, 60}, {62, 68}});
    AddItem(h1, ItemHeadFilled, 1, 0, 50, 62)->rect = InkRect{60, 50, 68, 62};
    CInkStroke* h2 = AddStroke(Bar(), {{140, 70}, {152, 78}});
    AddItem(h2, ItemHeadFilled, 2, 0, 140, 152)->rect = InkRect{70, 140, 78, 152};
    CInkStroke* slur = AddStroke(Bar(), {{50, 100}, {100, 93}, {150, 100}});
    CInterpItem* it = AddItem(slur, ItemArc23, 3, 0, 50, 150);
    auto* arc = static_cast<ArcPayload*>(ensureItemPayload(it));
    arc->points[0] = slur->points[0], arc->points[1] = slur->points[1], arc->points[2] = slur->points[2];
    refitSlursInBar(Bar());
    // One spacing above each end's note, the middle following the line between them.
    EXPECT_EQ(slur->points[0].y, 50);
    EXPECT_EQ(slur->points[1].y, 48);
    EXPECT_EQ(slur->points[2].y, 60);
    EXPECT_EQ(arc->points[1].y, 48);
    EXPECT_EQ(it->rect.top, 48);
    EXPECT_EQ(it->rect.bottom, 60);
    // A slur without notes near it is left alone.
    CInkStroke* lone = AddStroke(Bar(), {{300, 100}, {350, 93}, {400, 100}});
    ensureItemPayload(AddItem(lone, ItemArc23, 4, 0, 300, 400));
    refitSlursInBar(Bar());
    EXPECT_EQ(lone->points[1].y, 93);
}

TEST_F(InkBeamsTest, NoteKindsAndColumnWidths)
{
    struct Kind {
        uint8_t kind;
        bool note;
    };
    for (Kind k : {Kind{29, true}, Kind{3, false}, Kind{1, true}, Kind{30, true}, Kind{31, false}, Kind{10, false}})
        EXPECT_EQ(isNoteItemKind(k.kind), k.note) << int(k.kind);
    struct Width {
        int d;
        double w;
    };
    for (Width w : {Width{4096, 12}, Width{2048, 12}, Width{1024, 8.4}, Width{512, 5.88}, Width{768, 7.14},
                    Width{128, 2.8812}, Width{32, 1.5}})
        EXPECT_NEAR(columnWidthForDuration(w.d), w.w, 1e-9) << w.d;
    InkColumn table[4] = {{0, 100, 100, 0}, {512, 300, 300, 0}};
    int32_t count = 2;
    EXPECT_EQ(interpolateColumnX(table, &count, 512, 7), 300);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(interpolateColumnX(table, &count, 256, 7), 200);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(interpolateColumnX(table, &count, 700, 7), 7);   // nothing beyond
    EXPECT_EQ(findColumnNear(240, table, count), 2);
    EXPECT_EQ(findColumnNear(0, table, 0), -1);
}

TEST_F(InkBeamsTest, TidyingLeavesABarAloneForNoPartAndRespacingRuns)
{
    Stem(50, 60, 100, 1, true);
    Stem(90, 64, 104, 1, true);
    tidyBarInk(Bar(), -1);
    EXPECT_TRUE(Beams().empty());
    tidyBarInk(Bar(), 0);
    EXPECT_EQ(Beams().size(), 1u);
    // The re-spacing nothing calls: notes written, spaced out, still beamed once.
    clearBarStrokes(Bar());
    InkChord a, b;
    a.valueCode = b.valueCode = 4;
    a.noteCount = b.noteCount = 1;
    a.notes[0].position = b.notes[0].position = 30;
    a.x = 100, b.x = 140, b.position = 128;
    Writer.pendingChords[0] = {a, b};
    ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
    respaceBarColumns();
    EXPECT_EQ(Beams().size(), 1u);
    EXPECT_GE(Bar()->width, 450);
}

} // namespace
