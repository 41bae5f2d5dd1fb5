// Palette codes set a stroke's meaning by hand, and the engine's candidates are weighed against it.
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InterpPayloads.h"

#include "InkTestSupport.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The strokes of these tests go into the current bar of a one-part score, and that bar is also
// made the one being recognised, so that engineAgreementCallback weighs candidates against it. The
// interpretation is reset before and after each test because its state is shared between them.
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
        // Must be set for the callback tests: with no bar here the callback answers 100 to
        // whatever it is asked, and the refusals could not be seen.
        CurrentRecognition().bar = bar;
    }
    void TearDown() override
    {
        resetInterpretation();
        InkTest::TearDown();
    }
    // Makes a stroke of two points, 20 wide and 12 high, and adds the given flags to those
    // AddStroke has set.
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
    // The selection call finds its strokes by this flag, whereas HandSet passes the stroke
    // directly.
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
    // The item and payload pointers are kept so that the comparison after the call can tell an
    // item changed in place from a new one of the same kind. Only the contents may differ: the
    // payload's first byte becomes 16 for code 28.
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
    // Closeness of the numbers means nothing: 4 and 5 go together, 3 and 4 do not. A kind always
    // matches itself, as 3 and 3 show.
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
    // The scale is not symmetric around the hand-set value 3: an equal candidate gets 100, one
    // step lower still gets 80, and one step higher is refused with 0.
    struct Case {
        int32_t candidate, answer;
    } cases[] = {{3, 100}, {2, 80}, {4, 0}};
    for (const Case& c : cases) {
        THNPRest r{};
        // The episode carries the stroke's id, and this is how the callback finds the stroke a
        // candidate is about.
        r.episode = rest->id;
        r.durationIndex = c.candidate;
        EXPECT_EQ(engineAgreementCallback(5, &r), c.answer) << c.candidate;
    }
    THNPRest elsewhere{};
    elsewhere.episode = Stroke(500, 200)->id;   // nothing set by hand there
    // The same value 4 was refused on the hand-set rest, so the 100 here comes from the stroke
    // having no item.
    elsewhere.durationIndex = 4;
    EXPECT_EQ(engineAgreementCallback(5, &elsewhere), 100);
}

TEST_F(HandSetItems, TheCallbackWithNothingSetByHand)
{
    CInkStroke* a = Stroke(100, 200);
    CInkStroke* b = Stroke(140, 200);
    THNPClef clef{};
    // The first argument says which question is asked, and it changes the answer even for one
    // record: the same empty clef gets 50 for query 0 and 100 for query 1.
    EXPECT_EQ(engineAgreementCallback(0, &clef), 50);
    EXPECT_EQ(engineAgreementCallback(1, &clef), 100);
    THNPKeySig key{};
    key.tail.count = 2;
    key.parts[0].episode = a->id;
    key.parts[1].episode = b->id;
    EXPECT_EQ(engineAgreementCallback(2, &key), 100);   // a drawn key signature can be recognised
    auto chord = std::make_unique<THNPChord>();
    // With all bytes zero, only the heads and attachments filled in below count towards the
    // answer.
    std::memset(chord.get(), 0, sizeof(THNPChord));
    chord->episode = a->id;
    chord->duration = 5;
    chord->headCount = 1;
    chord->heads[0].episode = b->id;
    EXPECT_EQ(engineAgreementCallback(6, chord.get()), 100);
    // Nothing else in the chord changes, so the drop below 100 is due to this attachment alone.
    // Only the direction is checked, not the amount.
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
    // One contradicting stroke is enough: the first accidental's stroke has nothing set, yet the
    // head on the second brings the whole signature to 0.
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
    // The position is written straight into the payload so that it is known: the callback compares
    // this byte with the position of the candidate's head.
    static_cast<HeadPayload*>(open->items[0]->payload)->bytes[1] = 32;
    auto chord = std::make_unique<THNPChord>();
    std::memset(chord.get(), 0, sizeof(THNPChord));
    chord->episode = stem->id;
    chord->duration = 6;
    chord->headCount = 1;
    chord->heads[0].episode = open->id;
    chord->heads[0].position = 32;
    // Head type and position must both agree with the head set by code 2. Type 1 at 32 fits; a
    // wrong type at the right position, or position 30 with the right type, gives 0.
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

TEST_F(HandSetItems, PaletteCodesComeBackFromTheirItems)
{
    // Codes whose kinds are interchangeable, such as 1 and 28, must still come back as themselves
    // and not as one code for the family.
    for (int32_t code : {1, 2, 27, 28, 25, 26, 31, 37, 38, 41, 44, 45, 50, 51, 58, 18}) {
        CInkStroke* s = HandSet(300, 200, code);
        ASSERT_EQ(s->itemCount, 1) << code;
        EXPECT_EQ(interpItemPaletteCode(s->items[0]), code);
    }
}

TEST_F(HandSetItems, TheKindAtAPointIsThatOfTheMostCoveringItem)
{
    CInkStroke* s = Stroke(100, 100);   // points (100, 100) and (120, 112)
    // At point 0 the stem, beam and dot boxes all hold (100, 100), and the beam wins with 9 over 5
    // and 0. The flag has the highest coverage, 50, but its box starts at 101. At point 1 the
    // dot's box does hold (120, 112), but a coverage of 0 is not enough to be chosen.
    struct Spec {
        uint8_t kind;
        InkRect rect;
        uint32_t coverage;
    } items[] = {{ItemStem, {90, 90, 110, 110}, 5}, {ItemBeam, {90, 90, 110, 110}, 9},
                 {ItemDot, {90, 90, 130, 130}, 0}, {ItemFlag, {101, 101, 112, 120}, 50}};
    for (const Spec& i : items) {
        CInterpItem* item = newInterpItem();
        item->kind = i.kind, item->rect = i.rect, item->coverage = i.coverage;
        appendStrokeItem(s, item);
    }
    EXPECT_EQ(itemKindAtPoint(s, 0), ItemBeam);
    EXPECT_EQ(itemKindAtPoint(s, 1), 0);   // right and bottom edges are outside every box
    // The stroke has two points, so index 5 is past its end and gives 0 like a point that no item
    // covers.
    EXPECT_EQ(itemKindAtPoint(s, 5), 0);
}

TEST_F(HandSetItems, CopiedItemsTakeNewIdsAndKeepTheirSymbolsWhole)
{
    // A symbol of two strokes sharing id 4 (as a key signature's accidentals do) and a head with
    // a dot hanging on it.
    CInkStroke* a = HandSet(100, 200, 13);
    CInkStroke* b = HandSet(130, 200, 13);
    // Ids are forced to known values, 4 shared by two strokes and then 5 and 6, so that the new
    // numbers can be checked against them.
    a->items[0]->id = b->items[0]->id = 4;
    CInkStroke* head = HandSet(300, 200, 1);
    CInkStroke* dot = HandSet(330, 200, 9);
    head->items[0]->id = 5;
    dot->items[0]->id = 6;
    dot->items[0]->parentId = 5;
    std::vector<CInkStroke*> copies;
    for (CInkStroke* s : {a, b, head, dot}) {
        CInkStroke* c = AddStroke(bar, {{s->points[0].x + 500, 200}, {s->points[1].x + 500, 212}});
        c->flags = s->flags;
        ASSERT_TRUE(copyStrokeItems(c, s, -1, true));
        // Until the renumbering, a copy still has its original's ids and parent ids, so the lists
        // compare equal. Afterwards the dot's copy differs from the dot, since its ids have
        // changed.
        EXPECT_TRUE(itemListsEqual(c, s));
        copies.push_back(c);
    }
    // Both copies that shared id 4 must get one common new id, or the symbol would fall apart into
    // two. New ids lie above 6, the highest in use, and the copied dot's parent id follows the
    // copied head, not the original.
    renumberCopiedItems(bar, true);
    EXPECT_EQ(copies[0]->items[0]->id, copies[1]->items[0]->id);
    EXPECT_NE(copies[0]->items[0]->id, 4);
    EXPECT_GT(copies[2]->items[0]->id, 6);
    EXPECT_EQ(copies[3]->items[0]->parentId, copies[2]->items[0]->id);
    EXPECT_EQ(dot->items[0]->parentId, 5);   // the originals keep theirs
    EXPECT_FALSE(itemListsEqual(copies[3], dot));
    for (CInkStroke* c : copies)
        EXPECT_FALSE(c->flags & StrokeCopied);
}

// The engine asks about an accidental candidate with the accidental's own entry (query 10), not with
// a head: the answer comes from that entry alone.
TEST_F(HandSetItems, AnAccidentalQueryIsAnsweredFromTheAccidentalsEntry)
{
    CInkStroke* flat = HandSet(100, 200, 33);   // a flat set by hand (type 3)
    // Agreement is not plain equality: against the hand-set 3, candidates 2 and 0 are accepted as
    // fully as 3, and only 4 is refused.
    struct Case {
        uint8_t candidate;
        int32_t answer;
    } cases[] = {{3, 100}, {2, 100}, {4, 0}, {0, 100}};
    for (const Case& c : cases) {
        auto entry = std::make_unique<THNPAccidentalEntry>();
        std::memset(entry.get(), 0, sizeof(THNPAccidentalEntry));
        entry->episode = flat->id;
        entry->code = c.candidate;
        EXPECT_EQ(engineAgreementCallback(10, entry.get()), c.answer) << int(c.candidate);
    }
}
