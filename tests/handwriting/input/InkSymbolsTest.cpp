// Symbol records: the staff a symbol belongs to, its order among its kind, shared symbols removed
// from every part, clef snapping and the words that tell a typed text's kind.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbols.h"

namespace {

using InkSymbolsTest = InkTest;

// The staff is chosen by the distance from the middle of the symbol to the staff centres. From 456
// to 556 the middle is 506, 206 from either centre, and the tie goes to the upper staff. From 458
// it is 507, one nearer to the lower.
TEST_F(InkSymbolsTest, ASymbolHalfWayBetweenTwoStavesBelongsToTheUpperOne)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    bar->staffCount = 2;
    // Staff centres 300 and 712: 506 lies half-way.
    struct Case {
        int32_t top, bottom, staff;
    } cases[] = {{456, 556, 0}, {458, 556, 1}, {250, 350, 0}, {700, 720, 1}};
    for (const Case& c : cases) {
        CInkStroke* s = AddStroke(bar, {{10, c.top}, {20, c.bottom}});
        AddSymbol<InkClefPayload>(s, InkSymbolClef, false);
        placeSymbol(bar, s, true);
        EXPECT_EQ(s->symbol->staff, c.staff) << c.top << "-" << c.bottom;
    }
    // A barline keeps staff 0 wherever it is moved.
    CInkStroke* barline = AddStroke(bar, {{400, 700}, {400, 787}});
    // The middle of this stroke, 743.5, is much nearer to the lower staff, so distance alone would
    // have given staff 1.
    AddSymbol<InkBarlinePayload>(barline, InkSymbolBarline, false);
    placeSymbol(bar, barline, true);
    EXPECT_EQ(barline->symbol->staff, 0);
    EXPECT_EQ(getSymbolRect(barline->symbol).top, 700);
}

// The ordinal counts symbols of the same kind whose left edge is strictly smaller. The second and
// third strokes both start at 40, so neither counts the other and both get 1.
TEST_F(InkSymbolsTest, OrdinalsCountTheSameKindStrictlyToTheLeft)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* a = AddStroke(bar, {{10, 250}, {30, 350}});
    CInkStroke* b = AddStroke(bar, {{40, 250}, {60, 350}});
    CInkStroke* c = AddStroke(bar, {{40, 250}, {70, 350}});
    for (CInkStroke* s : {a, b, c})
        AddSymbol<InkTimeSigPayload>(s, InkSymbolTimeSignature, false);
    EXPECT_EQ(symbolOrdinal(bar, a), 0);
    EXPECT_EQ(symbolOrdinal(bar, b), 1);
    EXPECT_EQ(symbolOrdinal(bar, c), 1);
    // Two strokes have ordinal 1 here, and the search returns the one that comes first in the bar.
    EXPECT_EQ(findSymbolStroke(bar, InkSymbolTimeSignature, 0, 1), b);
    EXPECT_EQ(findSymbolStroke(bar, InkSymbolKeySignature, -1, -1), nullptr);
}

// Each part gets the same key signature and a plain stroke in its middle bar. Removing the key
// from part 0 must take it out of all three, leave the plain strokes, and mark only the middle
// bars for recognition.
TEST_F(InkSymbolsTest, RemovingASharedSymbolRemovesItsTwinsInEveryPart)
{
    MakeParts(3, 3);
    for (int32_t p = 0; p < 3; ++p) {
        CInkBar* bar = barAtIndex(p, 1);
        AddSymbol<InkKeySigPayload>(AddStroke(bar, {{10, 250}, {30, 350}}), InkSymbolKeySignature, false);
        AddStroke(bar, {{100, 250}, {130, 350}});
    }
    CInkBar* bar = barAtIndex(0, 1);
    EXPECT_TRUE(barHasKeySignatureInAnyPart(barAtIndex(2, 1)));
    CInkStroke* key = bar->firstStroke;
    removeStroke(bar, &key, true, false, false);
    for (int32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(StrokeCount(barAtIndex(p, 1)), 1);
        EXPECT_TRUE(barAtIndex(p, 1)->barFlags & BarNeedsRecognition);
        // A key is read in the bar that writes it: the bars after it keep their notes.
        EXPECT_FALSE(barAtIndex(p, 2)->barFlags & BarNeedsRecognition);
        EXPECT_FALSE(barAtIndex(p, 0)->barFlags & BarNeedsRecognition);
    }
    EXPECT_FALSE(barHasKeySignatureInAnyPart(bar));
}

// Kinds 2 to 5 form one group whose result depends only on the line: 4 less the shift. Kind 3 at
// shift 2 becomes 2, and kind 2 at shift 0 becomes 4. For 0 and 1 it is 1 less the shift, and 7 at
// 30 / 37, rounded to 1, becomes 6. Kind 9 stays although its shift would be 5.
TEST_F(InkSymbolsTest, ClefsSnapToTheLineTheyStandOn)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    struct Case {
        uint8_t kind;
        int32_t top;   // template offset 0: the line shift is (top - 225) / 37 rounded
        uint8_t want;
    } cases[] = {{3, 225 + 74, 2}, {3, 225 + 37, 3}, {2, 225, 4}, {4, 225 - 37, 5},
                 {1, 225 + 37, 0}, {0, 225 + 10, 1}, {7, 225 + 30, 6}, {9, 400, 9}};
    for (const Case& c : cases) {
        CInkStroke* s = AddStroke(bar, {{10, c.top}, {20, c.top + 200}});
        auto* clef = AddSymbol<InkClefPayload>(s, InkSymbolClef, false);
        clef->kind = c.kind;
        snapClefToStaffLine(bar, s);
        EXPECT_EQ(clef->kind, c.want) << int(c.kind) << " at " << c.top;
    }
}

TEST_F(InkSymbolsTest, TheWordsOfATextTellItsKind)
{
    // The second value mostly follows from the first: 9 and 7 stay, 8 becomes 7, and 0 becomes 5.
    // The exception is a bare number such as 120, which has no keyword but still gives 9, while 19
    // and 1000 do not.
    struct Case {
        const char16_t* text;
        uint8_t keyword, aboveStaff;
    } cases[] = {
        {u"Allegro", 9, 9},        {u"legato", 8, 7},     {u"120", 0, 9},       {u"1000", 0, 5},
        {u"19", 0, 5},             {u"pppp", 7, 7},       {u"pppa", 7, 7},      {u"pa", 0, 5},
        {u"p", 7, 7},              {u"PP", 7, 7},         {u"mp f", 7, 7},      {u"poco a poco cresc.", 7, 7},
        {u"Meno mosso", 9, 9},     {u"meno", 0, 5},       {u"(Allegro)", 9, 9}, {u"Notes in\u00e9gales", 8, 7},
        {u"words", 0, 5},          {u"", 0, 5},
    };
    for (const Case& c : cases) {
        std::u16string t(c.text);
        // Each character is cut to one byte, which garbles the accented letter, but the result is
        // only a label for failures.
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        EXPECT_EQ(classifyTextByKeywords(c.text), c.keyword);
        EXPECT_EQ(textTypeAboveStaff(c.text), c.aboveStaff);
    }
}

// Goes through payload types 1 to 11, since a copy has to build the payload of the right type. Two
// records sharing a payload would free it twice.
TEST_F(InkSymbolsTest, EveryPayloadIsCopiedByTypeAndNoneIsShared)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    for (uint8_t type = 1; type <= 11; ++type) {
        SCOPED_TRACE(int(type));
        CInkStroke* s = AddStroke(bar, {{10, 10}, {20, 20}});
        // The new record goes to the stroke just added, the bar's last. The 1 and the 7 are the
        // staff and the template offset, which the copy must carry over.
        CInkSymbol* symbol = newSymbolRecord(bar, 1, 7);
        ASSERT_EQ(symbol, s->symbol);
        EXPECT_EQ(symbol->headerFlag, 1);
        symbol->type = type;
        symbol->payload = newSymbolPayload(type);
        ASSERT_NE(symbol->payload, nullptr);
        CInkStroke copy;
        ASSERT_TRUE(copySymbolRecord(&copy, s));
        ASSERT_NE(copy.symbol, nullptr);
        EXPECT_NE(copy.symbol->payload, symbol->payload);
        EXPECT_EQ(copy.symbol->staff, 1);
        EXPECT_EQ(copy.symbol->templateOffset, 7);
        // The copy is a local stroke outside the bar, so its record has to be freed here. The
        // original stays with its stroke in the bar.
        freeSymbolRecord(&copy);
        EXPECT_EQ(copy.symbol, nullptr);
    }
}

} // namespace
