// Notes, rests and marks written as synthetic ink: stem directions of a group, stem lengths, heads
// on both sides of a stem, ledger lines squeezed towards a near staff, flags and stubs, whole-bar
// rests and marks stacked outwards from the notes.
#include "SynthesisTestSupport.h"

#include "handwriting/InkNoteSynthesis.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InterpPayloads.h"

#include <vector>

namespace {

class InkNoteSynthesisTest : public SynthesisTest
{
protected:
    static InkChord Chord(std::initializer_list<int> positions, uint8_t value, int32_t x = 100, uint8_t dir = 8)
    {
        return TestChord(positions, value, x, dir);
    }
    // The strokes of the bar whose first item has the kind.
    static std::vector<const CInkStroke*> OfKind(uint8_t kind, const CInkBar* bar = Bar())
    {
        std::vector<const CInkStroke*> out;
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->itemCount && s->items[0]->kind == kind)
                out.push_back(s);
        return out;
    }
    static const CInterpItem* FirstItemOfKind(uint8_t kind)
    {
        for (const CInkStroke* s = Bar()->firstStroke; s; s = s->next)
            for (int i = 0; i < s->itemCount; ++i)
                if (s->items[i]->kind == kind)
                    return s->items[i];
        return nullptr;
    }
};

TEST_F(InkNoteSynthesisTest, AnUndecidedGroupGoesByItsMeanPosition)
{
    struct Case {
        std::vector<int> positions;
        bool up;
    };
    // Two eighths beamed: mean 31.5 stems up, mean 32 down.
    const Case cases[] = {{{31, 32}, true}, {{32, 32}, false}, {{30, 34}, false}, {{26, 36}, true}};
    for (const Case& c : cases) {
        clearBarStrokes(Bar());
        Writer.pendingChords[0] = {Chord({c.positions[0]}, 4, 100), Chord({c.positions[1]}, 4, 160)};
        ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
        EXPECT_TRUE(Writer.pendingChords[0].empty());
        const auto stems = OfKind(ItemStem);
        ASSERT_EQ(stems.size(), 2u);
        for (const CInkStroke* s : stems) {
            const auto* p = static_cast<const StemPayload*>(s->items[0]->payload);
            EXPECT_EQ(p->bytes[1], c.up ? 1 : 0) << c.positions[0] << "," << c.positions[1];
            // The beam bits: one beam; bit 5 for a downward stem.
            EXPECT_EQ(s->items[0]->label & 0x3C, c.up ? 0x04 : 0x24);
        }
    }
}

TEST_F(InkNoteSynthesisTest, StemLengthsByValueReachTheMiddleLine)
{
    struct Case {
        int position;
        uint8_t value, dir;
        int length;   // of the stem stroke, staff spacing 10
    };
    const Case cases[] = {
        {36, 6, 0, 32},   // a half note on the top line: 3.4 - 0.16 spacings down
        {28, 6, 1, 33},   // on the bottom line: 3.4 - 0.12 up
        {44, 6, 0, 60},   // four ledger lines up: lengthened to the middle line (y 120)
        {30, 2, 1, 49},   // an unbeamed 32nd: 3 x 5/6 + 2.5 - 0.12
    };
    for (const Case& c : cases) {
        clearBarStrokes(Bar());
        Writer.pendingChords[0] = {Chord({c.position}, c.value, 100, c.dir)};
        ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
        const auto stems = OfKind(ItemStem);
        ASSERT_EQ(stems.size(), 1u);
        const CInkStroke* s = stems[0];
        ASSERT_EQ(s->pointCount, 2u);
        EXPECT_LT(s->points[0].y, s->points[1].y);   // the top first
        EXPECT_EQ(s->points[1].y - s->points[0].y, c.length) << c.position << " value " << int(c.value);
    }
}

TEST_F(InkNoteSynthesisTest, AWholeNoteHasAStemlessItemAndNoStemStroke)
{
    Writer.pendingChords[0] = {Chord({32}, 7)};
    ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
    int lines = 0, stemItems = 0;
    for (const CInkStroke* s = Bar()->firstStroke; s; s = s->next) {
        lines += s->pointCount == 2;
        for (int i = 0; i < s->itemCount; ++i)
            if (s->items[i]->kind == ItemStem) {
                ++stemItems;
                EXPECT_EQ(static_cast<const StemPayload*>(s->items[i]->payload)->bytes[0], 7);
                EXPECT_EQ(s->items[0]->kind, ItemHeadOpen);   // it rides on the head
            }
    }
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(stemItems, 1);
}

TEST_F(InkNoteSynthesisTest, ASecondOnADownStemSitsOnBothSides)
{
    Writer.pendingChords[0] = {Chord({33, 34}, 5, 100, 0), Chord({33, 34}, 5, 200, 1)};
    Writer.pendingChords[0][1].entryVoice = 0;
    ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
    const auto heads = OfKind(ItemHeadFilled);
    ASSERT_EQ(heads.size(), 4u);
    const InkRect a = strokeBoundsOf(heads[0]), b = strokeBoundsOf(heads[1]);
    // Down: the lower head left of the stem (at the moved anchor 100 + 14), the upper one right.
    EXPECT_LT(a.right, b.left + 2);
    EXPECT_EQ(b.left, 114);
    const auto stems = OfKind(ItemStem);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[0]->points[0].x, 114);
    // Up: the lower head left of the stem, the upper one right of it.
    const InkRect c = strokeBoundsOf(heads[2]), d = strokeBoundsOf(heads[3]);
    EXPECT_EQ(c.left, 200);
    EXPECT_EQ(d.left, 213);
    EXPECT_EQ(stems[1]->points[0].x, 213);
}

TEST_F(InkNoteSynthesisTest, LedgerLinesAreSqueezedTowardsANearStaff)
{
    // A two-staff part whose lower staff begins 3 spacings below the upper one.
    Bar(0)->staffCount = 2;
    StaffRowTemplates[2].staffCount = 2;
    auto ledgerYs = [&](int lowerTop) {
        StaffRowTemplates[2].staves[1].top = static_cast<int16_t>(lowerTop);
        StaffRowTemplates[2].staves[1].bottom = static_cast<int16_t>(lowerTop + 40);
        clearBarStrokes(Bar());
        Writer.pendingChords[0] = {Chord({22}, 5, 100, 1)};
        EXPECT_TRUE(writeNoteGroupInk(&Writer, 0));
        std::vector<int> ys;
        for (const CInkStroke* s : OfKind(ItemMark18))
            ys.push_back(s->points[0].y);
        return ys;
    };
    // Six positions under the staff: three ledger lines, a spacing apart when there is room, and
    // 30 / 4 apart when the next staff is 3 spacings away.
    EXPECT_EQ(ledgerYs(300), (std::vector<int>{170, 160, 150}));
    EXPECT_EQ(ledgerYs(170), (std::vector<int>{163, 155, 148}));
}

TEST_F(InkNoteSynthesisTest, SingleChordsGetFlagsOrBeamStubs)
{
    struct Case {
        uint8_t value, beamFlag, side;
        int flags, stubs, stubEnd;
    };
    const Case cases[] = {
        {4, 0, 0, 1, 0, 0},      // an eighth: one flag
        {3, 0, 0, 2, 0, 0},
        {4, 1, 0, 0, 1, 12},     // the beam flag: a 1.2-spacing stub to the right of the stem
        {3, 1, 2, 0, 2, -12},    // two stubs to the left
        {5, 1, 0, 0, 0, 0},      // a quarter has neither
    };
    for (const Case& c : cases) {
        clearBarStrokes(Bar());
        InkChord chord = Chord({30}, c.value, 100, 1);
        chord.beamFlag = c.beamFlag, chord.beamSide = c.side;
        Writer.pendingChords[0] = {chord};
        ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
        EXPECT_EQ(OfKind(ItemFlag).size(), size_t(c.flags)) << int(c.value);
        const auto stubs = OfKind(ItemBeam);
        ASSERT_EQ(stubs.size(), size_t(c.stubs)) << int(c.value);
        const CInkStroke* stem = OfKind(ItemStem)[0];
        for (size_t j = 0; j < stubs.size(); ++j) {
            EXPECT_EQ(stubs[j]->points[1].x - stubs[j]->points[0].x, c.stubEnd);
            // At the stem's top, each further one 0.75 spacings towards the head.
            EXPECT_EQ(stubs[j]->points[0].y, stem->points[0].y + int(7.5 * j + 0.5));
        }
    }
}

TEST_F(InkNoteSynthesisTest, RestsLongerThanTheBarBecomeWholeBarRests)
{
    struct Case {
        uint16_t numerator;
        int value, duration, bars;
        uint8_t multi;
        int payloadValue;
    };
    const Case cases[] = {
        {3, 7, 1536, 0, 1, 2},   // a whole rest over two 3/4 bars: a rest of 2 bars
        {3, 7, 768, 0, 0, 7},    // over one: a whole rest
        {4, 7, 1024, 0, 0, 7},   // fits the bar
        {4, 5, 256, 0, 0, 5},
        {4, 7, 4096, 4, 1, 4},   // given as four bars
    };
    for (const Case& c : cases) {
        clearBarStrokes(Bar());
        Writer.numerator = c.numerator;
        ASSERT_TRUE(writeRestInk(&Writer, 0, 0, c.value, c.duration, 0, c.bars, 0, nullptr));
        const auto rests = OfKind(ItemRest);
        ASSERT_EQ(rests.size(), 1u);
        const auto* p = static_cast<const RestPayload*>(rests[0]->items[0]->payload);
        EXPECT_EQ(p->kind, c.multi) << c.duration;
        EXPECT_EQ(p->value, c.payloadValue) << c.duration;
    }
    EXPECT_FALSE(writeRestInk(&Writer, 0, 0, 8, 0, 0, 0, 0, nullptr));
    // A dotted quarter rest: its dot right of it, parented to it.
    clearBarStrokes(Bar());
    Writer.numerator = 4;
    ASSERT_TRUE(writeRestInk(&Writer, 0, 0, 5, 384, 1, 0, 0, nullptr));
    const CInterpItem* rest = FirstItemOfKind(ItemRest);
    const CInterpItem* dot = FirstItemOfKind(ItemDot);
    ASSERT_TRUE(rest && dot);
    EXPECT_EQ(dot->parentId, rest->id);
    // 0.8 spacings past the rest's width of 0.8.
    EXPECT_EQ(OfKind(ItemDot)[0]->points[0].x, strokeBoundsOf(OfKind(ItemRest)[0]).left + 16);
}

TEST_F(InkNoteSynthesisTest, ASecondTenutoGoesOneSpacingFurtherOut)
{
    // A quarter in the lowest space, stem down: both tenutos go above it inside the staff.
    InkChord chord = Chord({29}, 5, 100, 0);
    chord.articulations[0] = chord.articulations[1] = 4;
    chord.articulationCount = 2;
    Writer.pendingChords[0] = {chord};
    ASSERT_TRUE(writeNoteGroupInk(&Writer, 0));
    const auto marks = OfKind(ItemArticulation);
    ASSERT_EQ(marks.size(), 2u);
    const int first = marks[0]->points[0].y, second = marks[1]->points[0].y;
    EXPECT_EQ(first - second, 10);
    EXPECT_GT(second, 100);   // still inside the staff
    EXPECT_LT(first, strokeBoundsOf(OfKind(ItemHeadFilled)[0]).top);
    // An accent in voice 1 goes below: under the notes, outside the staff.
    clearBarStrokes(Bar());
    chord.articulations[0] = 1;
    chord.articulationCount = 1;
    Writer.pendingChords[1] = {chord};
    ASSERT_TRUE(writeNoteGroupInk(&Writer, 1));
    const auto accents = OfKind(ItemArticulation);
    ASSERT_EQ(accents.size(), 1u);
    EXPECT_GT(strokeBoundsOf(accents[0]).top, 140);
}

TEST_F(InkNoteSynthesisTest, StaffPositionsInsideAboveAndBelowTheStaff)
{
    struct Case {
        int p;
        double a, b, g;
        int y;
    };
    const Case cases[] = {
        {36, 10, 10, 0, 0},  {28, 10, 10, 0, 40},   {32, 10, 10, -0.5, 15},
        {40, 10, 10, 0, -20}, {40, 5, 10, 0, -10},  {24, 10, 5, 0, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staffPositionY(c.p, 36, 28, 10, c.a, c.b, c.g), c.y) << c.p;
}

TEST_F(InkNoteSynthesisTest, AGroupWithoutABarWritesNothing)
{
    Writer.targets[0].bar = nullptr;
    Writer.pendingChords[0] = {Chord({30}, 5)};
    EXPECT_FALSE(writeNoteGroupInk(&Writer, 0));
    EXPECT_TRUE(Writer.pendingChords[0].empty());
    EXPECT_FALSE(writeNoteGroupInk(&Writer, 0));   // empty
    EXPECT_EQ(StrokeCount(Bar()), 0);
}

} // namespace
