// Palette codes set a stroke's meaning by hand, and the engine's candidates are weighed against it.
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InterpPayloads.h"

#include "InkTestSupport.h"

#include <cstring>
#include <memory>

namespace {

class HandSetItems : public InkTest
{
protected:
    CInkBar* bar = nullptr;

    void SetUp() override
    {
        InkTest::SetUp();
        resetInterpretation();
        MakeParts(1, 2);
        bar = TrackModel.tracks[0].currentBar;
        CurrentRecognition().bar = bar;
    }
    void TearDown() override
    {
        resetInterpretation();
        InkTest::TearDown();
    }
    CInkStroke* Stroke(int32_t x, int32_t y, uint16_t flags = 0)
    {
        CInkStroke* s = AddStroke(bar, {{x, y}, {x + 20, y + 12}});
        s->flags |= flags;
        return s;
    }
    // A stroke given a palette code by hand, as the palette does for one stroke.
    CInkStroke* HandSet(int32_t x, int32_t y, int32_t code)
    {
        CInkStroke* s = Stroke(x, y);
        applyPaletteCodeToStroke(bar, s, code, 0, false, -1);
        return s;
    }
};

} // namespace

TEST_F(HandSetItems, AnAccidentalCodeReplacesAHeadAndStaysThroughRecognition)
{
    CInkStroke* s = HandSet(300, 200, 1);
    ASSERT_EQ(s->itemCount, 1);
    ASSERT_EQ(s->items[0]->kind, ItemHeadFilled);
    s->flags |= StrokeSelected;
    applyPaletteCodeToSelection(33, false);
    ASSERT_EQ(s->itemCount, 1);
    const CInterpItem* item = s->items[0];
    EXPECT_EQ(item->kind, ItemAccidental);
    EXPECT_EQ(static_cast<const MarkPayload*>(item->payload)->bytes[0], 3);
    EXPECT_TRUE(s->flags & StrokeSetByHand);
    EXPECT_TRUE(s->flags & StrokeRecognised);
    // A run of the engine that names no result on it leaves it as it is.
    matchResultsToStrokes(nullptr);
    ASSERT_EQ(s->itemCount, 1);
    EXPECT_EQ(s->items[0]->kind, ItemAccidental);
    EXPECT_TRUE(s->flags & StrokeSetByHand);
}

TEST_F(HandSetItems, ACodeOnAShapeStrokeChangesItsItemInPlace)
{
    CInkStroke* s = HandSet(300, 200, 1);
    s->flags |= StrokeSelected | StrokeTapSelectable;
    const CInterpItem* before = s->items[0];
    const void* payload = before->payload;
    applyPaletteCodeToSelection(28, false);
    ASSERT_EQ(s->itemCount, 1);
    EXPECT_EQ(s->items[0], before);
    EXPECT_EQ(s->items[0]->kind, ItemHead28);
    EXPECT_EQ(s->items[0]->payload, payload);
    EXPECT_EQ(static_cast<const HeadPayload*>(payload)->bytes[0], 16);
}

TEST_F(HandSetItems, KindsAreInterchangeableWithinTheirFamilies)
{
    struct Case {
        int32_t a, b;
        bool same;
    } cases[] = {{1, 28, true}, {2, 30, true}, {6, 33, true}, {7, 44, true}, {8, 45, true}, {4, 5, true},
                 {13, 23, true}, {12, 26, true}, {51, 58, true}, {10, 51, false}, {1, 6, false}, {3, 3, true},
                 {3, 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(areKindsInterchangeable(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(HandSetItems, TheCallbackAnswersRestsAgainstTheValueSetByHand)
{
    CInkStroke* rest = HandSet(300, 200, 54);   // rest value 3
    struct Case {
        int32_t candidate, answer;
    } cases[] = {{3, 100}, {2, 80}, {4, 0}};
    for (const Case& c : cases) {
        THNPRest r{};
        r.episode = rest->id;
        r.durationIndex = c.candidate;
        EXPECT_EQ(engineAgreementCallback(5, &r), c.answer) << c.candidate;
    }
    THNPRest elsewhere{};
    elsewhere.episode = Stroke(500, 200)->id;   // nothing set by hand there
    elsewhere.durationIndex = 4;
    EXPECT_EQ(engineAgreementCallback(5, &elsewhere), 100);
}

TEST_F(HandSetItems, TheCallbackWithNothingSetByHand)
{
    CInkStroke* a = Stroke(100, 200);
    CInkStroke* b = Stroke(140, 200);
    THNPClef clef{};
    EXPECT_EQ(engineAgreementCallback(0, &clef), 50);
    EXPECT_EQ(engineAgreementCallback(1, &clef), 100);
    THNPKeySig key{};
    key.tail.count = 2;
    key.parts[0].episode = a->id;
    key.parts[1].episode = b->id;
    EXPECT_EQ(engineAgreementCallback(2, &key), 100);   // a drawn key signature can be recognised
    auto chord = std::make_unique<THNPChord>();
    std::memset(chord.get(), 0, sizeof(THNPChord));
    chord->episode = a->id;
    chord->duration = 5;
    chord->headCount = 1;
    chord->heads[0].episode = b->id;
    EXPECT_EQ(engineAgreementCallback(6, chord.get()), 100);
    chord->hasAttachmentB = 1;
    chord->attachmentB.value = 4;
    EXPECT_LT(engineAgreementCallback(6, chord.get()), 100);
    // Without a bar being recognised everything is welcome.
    CurrentRecognition().bar = nullptr;
    EXPECT_EQ(engineAgreementCallback(0, &clef), 100);
}

TEST_F(HandSetItems, AKeySignatureFallsWhenAnAccidentalStrokeIsSetToSomethingElse)
{
    CInkStroke* a = Stroke(100, 200);
    CInkStroke* head = HandSet(140, 200, 1);
    THNPKeySig key{};
    key.tail.count = 2;
    key.parts[0].episode = a->id;
    key.parts[1].episode = head->id;
    EXPECT_EQ(engineAgreementCallback(2, &key), 0);
    CInkStroke* clefStroke = HandSet(60, 200, 2);
    THNPClef clef{};
    clef.episode = clefStroke->id;
    EXPECT_EQ(engineAgreementCallback(1, &clef), 0);
}

TEST_F(HandSetItems, AChordMustFitTheHeadsSetByHand)
{
    CInkStroke* stem = Stroke(200, 100);
    CInkStroke* open = HandSet(180, 170, 2);
    static_cast<HeadPayload*>(open->items[0]->payload)->bytes[1] = 32;
    auto chord = std::make_unique<THNPChord>();
    std::memset(chord.get(), 0, sizeof(THNPChord));
    chord->episode = stem->id;
    chord->duration = 6;
    chord->headCount = 1;
    chord->heads[0].episode = open->id;
    chord->heads[0].position = 32;
    struct Case {
        uint8_t headType, position;
        int32_t answer;
    } cases[] = {{1, 32, 100}, {0, 32, 0}, {1, 30, 0}};
    for (const Case& c : cases) {
        chord->headBit = c.headType;
        chord->heads[0].position = c.position;
        EXPECT_EQ(engineAgreementCallback(6, chord.get()), c.answer) << int(c.headType) << " " << int(c.position);
    }
}
