// Clefs, key and time signatures, rests and bar lines of the staff walk through the recording
// layer, and the small symbol operations they use.
#include "WalkFixture.h"
#include "render/StaffWalkState.h"
#include "render/SymbolGlyphs.h"

#include <gtest/gtest.h>

namespace {

using ItemDrawing = WalkFixture;

// Box widths stand in for the drawn size: 21 units is a full clef and 14 the cue size, two thirds
// of it. Index 0 of the box table is the staff record, so index 1 is the stream's first item and
// index 4 its fourth, here the late clef in both streams.
TEST_F(ItemDrawing, ClefFarIntoTheStaffIsCueSizedUnlessACodaGapCameFirst)
{
    StreamBuilder b;
    b.Clef(1);                                        // at the staff's start (cursor 48)
    b.Note(Note({16})).Note(Note({16}));              // cursor 48 + 28 + 36 = 112 > 40 + 36
    b.Clef(7);
    Walk(b);
    EXPECT_EQ(ScreenItemTable[1].x2 - ScreenItemTable[1].x1, 21);
    EXPECT_EQ(ScreenItemTable[4].x2 - ScreenItemTable[4].x1, 14);
    StreamBuilder c;
    // Bar kind 9 is the coda gap. The clef after it comes as late in the stream as the cue-sized
    // one above, yet keeps the full 21 units.
    c.Note(Note({16})).Note(Note({16})).Bar(9).Clef(7);
    Walk(c);
    EXPECT_EQ(ScreenItemTable[4].x2 - ScreenItemTable[4].x1, 21);
    // Codes 11-15 draw nothing and add no box.
    StreamBuilder d;
    d.Clef(12).Note(Note({16}));
    Walk(d);
    EXPECT_EQ(ScreenItemCount, 1 + 1 + 1);   // staff record, note, system break
    EXPECT_TRUE(GlyphsOf(93).empty());
}

TEST_F(ItemDrawing, ClefsSitOnTheirLines)
{
    struct Case {
        int clef, code;
        double y;
    };
    // Staff lines are 6 units apart, so Top + 18 is the fourth line from the top. Clef 0 has the
    // same glyph as clef 1 but stands one line lower, at Top + 24.
    for (const Case& c : {Case{1, 93, Top + 18}, Case{0, 93, Top + 24}, Case{7, 91, Top + 6}, Case{4, 92, Top + 12}}) {
        StreamBuilder b;
        b.Clef(c.clef);
        Walk(b);
        std::vector<Glyph> g = GlyphsOf(c.code);
        ASSERT_EQ(g.size(), 1u) << c.clef;
        EXPECT_DOUBLE_EQ(g[0].y, c.y) << c.clef;
    }
}

TEST_F(ItemDrawing, KeySignaturesAndTheirCancellation)
{
    {
        StreamBuilder b;
        // The second key cancels the two flats of the first, so the naturals must stand where
        // those flats stood. Clef 0 lies a line lower than the plain treble clef, which moves B
        // from Top + 12 to Top + 18 and E from Top + 3 to Top + 9.
        b.Clef(0).Key(2, false).Key(0, false);
        Walk(b);
        std::vector<Glyph> naturals = GlyphsOf(39);
        ASSERT_EQ(naturals.size(), 2u);
        EXPECT_DOUBLE_EQ(naturals[0].y, Top + (9 - 3) * 3);
        EXPECT_DOUBLE_EQ(naturals[1].y, Top + (9 - 6) * 3);
        EXPECT_DOUBLE_EQ(naturals[1].x - naturals[0].x, 7);
    }
    {
        // Treble clef (code 1): F sharp on the top line, C sharp in the third space.
        StreamBuilder b;
        b.Key(2, true);
        Walk(b);
        std::vector<Glyph> sharps = GlyphsOf(35);
        ASSERT_EQ(sharps.size(), 2u);
        EXPECT_DOUBLE_EQ(sharps[0].y, Top);
        EXPECT_DOUBLE_EQ(sharps[1].y, Top + 9);
    }
    // A key of no accidentals with nothing to cancel still draws one natural as a sign that the
    // item is there; performance mode leaves it out.
    for (bool performance : {false, true}) {
        options.performanceMode = performance;
        StreamBuilder b;
        b.Key(0, false);
        Walk(b);
        EXPECT_EQ(GlyphsOf(39).size(), performance ? 0u : 1u);
    }
    options.performanceMode = false;
    // A negative initial key counts flats. It is in force before the stream's first item, so the
    // empty key signature has three accidentals to cancel although the stream never sets them.
    options.initialKey = -3;   // three flats in force on every staff
    StreamBuilder c;
    c.Key(0, false);
    Walk(c);
    EXPECT_EQ(GlyphsOf(39).size(), 3u);
}

// What follows a key signature starts 10 behind its last accidental's 7 units, so a time
// signature stands after the accidentals, not over the last of them.
TEST_F(ItemDrawing, TimeSignatureStandsAfterTheKeySignature)
{
    struct Case {
        int count;
        bool sharps;
        int code;
    } cases[] = {{1, true, 35}, {2, true, 35}, {3, false, 36}, {7, true, 35}};
    for (const Case& c : cases) {
        StreamBuilder b;
        // The second argument of Time is a note-value code: 3 is a sixteenth, 4 an eighth, 5 a
        // quarter and 6 a half. Time(4, 5) is therefore 4/4 and gives two glyphs of code 58, which
        // is 54 + 4.
        b.Key(c.count, c.sharps).Time(4, 5);
        Walk(b);
        const std::vector<Glyph> accidentals = GlyphsOf(c.code), four = GlyphsOf(58);
        ASSERT_EQ(int(accidentals.size()), c.count);
        ASSERT_EQ(four.size(), 2u);
        EXPECT_DOUBLE_EQ(four[0].x - accidentals.back().x, 7 + 10) << c.count;
        // The box ends with the last accidental's 7 units and leaves out the gap of 10: seven
        // sharps from 48 end at 97.
        EXPECT_EQ(ScreenItemTable[1].x2, 48 + 7 * c.count) << c.count;   // the key's box
    }
    // With nothing to cancel, the lone grey natural keeps the old 10-unit step.
    StreamBuilder b;
    b.Key(0, true).Time(4, 5);
    Walk(b);
    ASSERT_EQ(GlyphsOf(39).size(), 1u);
    EXPECT_DOUBLE_EQ(GlyphsOf(58)[0].x - GlyphsOf(39)[0].x, 10);
}

TEST_F(ItemDrawing, TimeSignatureDigitsAndTheirColumns)
{
    {
        StreamBuilder b;
        b.Time(12, 4);   // 12/8
        Walk(b);
        std::vector<Glyph> one = GlyphsOf(55), two = GlyphsOf(56), eight = GlyphsOf(62);
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(two.size(), 1u);
        ASSERT_EQ(eight.size(), 1u);
        // The digits of a number stand 10 apart, and the shorter number is centred on the longer
        // one, so the 8 is half a step, 5 units, right of the 1.
        EXPECT_DOUBLE_EQ(two[0].x - one[0].x, 10);
        EXPECT_DOUBLE_EQ(eight[0].x - one[0].x, 5);
        EXPECT_DOUBLE_EQ(one[0].y, Top + 12);
        EXPECT_DOUBLE_EQ(eight[0].y, Top + 24);
    }
    {
        StreamBuilder b;
        b.Time(3, 3, 0x10).Note(Note({16}, 5, true));   // 3/16 with an additive sign
        Walk(b);
        std::vector<Glyph> head = GlyphsOf(65);
        ASSERT_EQ(head.size(), 1u);
        // The sum is 99. The last 9 leads from the note's column, at 90, to its stem, where a
        // stem-down head has its x; the terms before it are the room taken up to that column.
        EXPECT_DOUBLE_EQ(head[0].x, 48 + 10 + 13 - 9 + 28 + 9);
    }
    {
        StreamBuilder b;
        // Three styles in one stream: two signatures drawn as a single sign, then a placeholder,
        // which still gets a box table entry so that the indices keep matching the items.
        b.Time(4, 5, 0x20).Time(2, 6, 0x20).Time(3, 5, 0x80);
        Walk(b);
        EXPECT_EQ(GlyphsOf(80).size(), 1u);
        EXPECT_EQ(GlyphsOf(81).size(), 1u);
        EXPECT_EQ(ScreenItemTable[3].x1, -100);   // the placeholder's box lies left of the page
    }
}

// The common-time and cut-time signs mean 4/4 and 2/2. A signature of other terms that carries the
// sign's flag (the inferred 2/4 of a page read without a signature) keeps its numbers.
TEST_F(ItemDrawing, TimeSignatureSignsOnlyForCommonAndCutTime)
{
    struct Case {
        const char* name;
        int numerator, q, style;
        std::vector<int> codes;   // glyph codes drawn, in order
    } cases[] = {
        {"common time", 4, 5, 0x20, {80}},
        {"cut time", 2, 6, 0x20, {81}},
        {"inferred common time", 4, 5, 0x60, {80}},
        {"inferred 2/4", 2, 5, 0x60, {56, 58}},
        {"2/4 with the sign's flag", 2, 5, 0x20, {56, 58}},
        {"4/2 with the sign's flag", 4, 6, 0x20, {58, 56}},
        {"3/4 with the sign's flag", 3, 5, 0x20, {57, 58}},
    };
    // The codes are compared as a whole list, so a sign drawn in addition to the digits fails as
    // well, as does a denominator drawn before its numerator.
    for (const Case& c : cases) {
        StreamBuilder b;
        b.Time(c.numerator, c.q, c.style);
        Walk(b);
        std::vector<int> codes;
        for (const Glyph& g : Glyphs()) codes.push_back(g.code);
        EXPECT_EQ(codes, c.codes) << c.name;
    }
}

TEST_F(ItemDrawing, RestsHiddenRestsAndMultiBarRests)
{
    {
        StreamBuilder b;
        b.Rest(5).Rest(5, 0, 0, 0x20);   // a crotchet rest and a hidden one
        // Both the walk's option and the global print flag are set for printing, and both are put
        // back because the next block walks for the screen again.
        options.forPrint = true;
        PrintPass = true;
        Walk(b);
        PrintPass = false;
        options.forPrint = false;
        EXPECT_EQ(GlyphsOf(48).size(), 1u);
        // Staff record, two rests and system break: the hidden rest is not inked on paper but
        // keeps its box.
        EXPECT_EQ(ScreenItemCount, 4);
    }
    {
        StreamBuilder b;
        b.MultiBarRest(12).MultiBarRest(1);
        Walk(b);
        // Glyphs are recorded as "Text" calls too, with their code in args[2]. The bar count is
        // told apart by its string, which holds the whole number in one call.
        EXPECT_EQ(std::count_if(RecordedCalls().begin(), RecordedCalls().end(),
                                [](const RecordedCall& c) { return c.name == "Text" && c.text == u"12"; }),
                  1);   // "12" over the bar
        EXPECT_EQ(GlyphsOf(45).size(), 1u);   // one bar: a whole-bar rest
    }
}

TEST_F(ItemDrawing, BarLinesByKind)
{
    options.finalPass = false;
    struct Case {
        int kind;
        int strokes;
        int dots;
        bool boxed;
    };
    // The repeat kinds 2 and 3 have dots on one side, hence two, and kind 4 has them on both
    // sides, hence four. Kinds 5 and 12 draw nothing and add no box, which leaves the staff record
    // and the system break.
    for (const Case& c : {Case{0, 1, 0, true}, Case{2, 2, 2, true}, Case{3, 2, 2, true}, Case{4, 3, 4, true},
                          Case{7, 2, 0, true}, Case{8, 2, 0, true}, Case{1, 2, 0, true}, Case{5, 0, 0, false},
                          Case{12, 0, 0, false}}) {
        StreamBuilder b;
        b.Bar(c.kind);
        Walk(b);
        int strokes = 0;
        for (const RecordedCall& r : RecordedCalls()) strokes += r.name == "FilledRect";
        EXPECT_EQ(strokes, c.strokes) << c.kind;
        EXPECT_EQ(int(GlyphsOf(46).size()), c.dots) << c.kind;
        EXPECT_EQ(ScreenItemCount, c.boxed ? 3 : 2) << c.kind;
    }
}

TEST_F(ItemDrawing, OneLineStaffBarLineReachesTwoLinesEachWay)
{
    options.finalPass = false;
    // The fixture's stream is staff 1, so this is the entry to change. With a single line the
    // staff has no height of its own to give the bar line its length.
    StaffLineCount[1] = 1;
    StreamBuilder b;
    b.Bar();
    Walk(b);
    const RecordedCall* stroke = nullptr;
    for (const RecordedCall& r : RecordedCalls())
        if (r.name == "FilledRect") stroke = &r;
    ASSERT_NE(stroke, nullptr);
    // Recorded coordinates are in output pixels, two to a unit, with y growing upwards, hence the
    // sign change and the halving. The height of about 24 units equals that of a five-line staff.
    EXPECT_EQ(-stroke->args[1] / 2, Top - 12);   // 2L above the line
    EXPECT_NEAR(-stroke->args[3] / 2.0, 24.5, 1);   // down to 2L below it
}

TEST(SymbolGlyphs, ClefGlyphsOffsetsAndDigits)
{
    struct Case {
        int clef;
        const char* name;
        int line, offset;
    };
    // The offset counts lines upwards from the clef's usual line: clef 0 is one line below clef 1,
    // and clefs 2 and 5 lie two below and one above the alto position. Code 9 gives the plain
    // treble clef.
    for (const Case& c : {Case{0, "tclef", 4, -1}, Case{1, "tclef", 4, 0}, Case{2, "aclef", 3, -2}, Case{5, "aclef", 3, 1},
                          Case{6, "bclef", 2, -1}, Case{7, "bclef", 2, 0}, Case{9, "tclef", 4, 0}}) {
        const ClefGlyphInfo g = GetClefGlyph(c.clef, 10, -20, -60, 6, false);
        EXPECT_STREQ(g.name, c.name);
        EXPECT_EQ(g.line, c.line);
        EXPECT_EQ(g.lineOffset, c.offset);
    }
    const ClefGlyphInfo t = GetClefGlyph(1, 10, -20, -60, 6, false);
    // Here y grows upwards, so the upper limit is 1.6 spaces above -20, at -10.4, and the lower
    // one 1.55 spaces below -60, at -69.3.
    EXPECT_DOUBLE_EQ(t.upperY, -20 + 1.6 * 6);
    EXPECT_DOUBLE_EQ(t.lowerY, -60 - 1.55 * 6);
    EXPECT_EQ(GetAccidentalWidth(5), 13);
    EXPECT_EQ(GetAccidentalWidth(0), 0);
    EXPECT_EQ(GetAccidentalWidth(8), 0);
    int ex = 0, ey = 0;
    ResetScorePrimitives();
    // In the measuring pass the call reports the mark's extent through ex and ey. The same
    // variables are passed each time without being cleared, which shows that a call overwrites
    // what the last one left: ey falls from 10 to 0, and ex from 9 to 0 for a clef without a mark.
    MeasuringPass = true;
    DrawClefOctaveMark(1, ex, ey, false, 0, 0, 0, 0);
    EXPECT_EQ(ey, 10);
    DrawClefOctaveMark(2, ex, ey, false, 0, 0, 0, 0);
    EXPECT_EQ(ex, 9);
    EXPECT_EQ(ey, 0);
    DrawClefOctaveMark(7, ex, ey, false, 0, 0, 0, 0);
    EXPECT_EQ(ex + ey, 0);
    // A plain TEST has no fixture to restore this global, and later tests would otherwise run in
    // the measuring pass.
    MeasuringPass = false;
}

TEST_F(ItemDrawing, TimeSignatureDigitsStandTenApartSixOnASmallStaff)
{
    DrawTimeSigDigits(20, -50, 12);
    std::vector<Glyph> g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_DOUBLE_EQ(g[1].x - g[0].x, 10);
    // These calls do not go through Walk, which starts a new recording, so the first pair of
    // digits has to be dropped by hand.
    RecordedCalls().clear();
    SmallStaffFlags[2] = 1;
    SetCurrentStaff(0, 2);
    DrawTimeSigDigits(20, -50, 12);
    g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_DOUBLE_EQ(g[1].x - g[0].x, 6);
}

} // namespace

namespace {

// Calls the bar duration marking directly, without a staff walk, and so prepares the globals, the
// glyph table and the recording layer itself. Results are read back from the recorded calls: glyph
// codes from "Text" and the voice from the colour index, 56 for voice 0 and 57 for voice 1.
class BarDuration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;
        OutputZoom = 2;
        BuildGlyphTable();
        InstallRecordingLayer();
        ShowBadTiming = true;
    }
    void TearDown() override
    {
        ShowBadTiming = false;
        ResetScoreDrawingLayer();
        ResetScorePrimitives();
        FreeGlyphTable();
    }
    static int Count(int code)
    {
        int n = 0;
        for (const RecordedCall& c : RecordedCalls()) n += c.name == "Text" && c.args[2] == code;
        return n;
    }
    static bool Coloured(int index)
    {
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Colour" && c.args[0] == index) return true;
        return false;
    }
};

TEST_F(BarDuration, MissingAndExtraTimeAsNoteValues)
{
    struct Case {
        int total, numerator, power;
        bool countEmpty;
        std::vector<int> codes;   // glyph codes expected once each
        int dots;
    };
    // A quarter note is 256 units. 3/4 is 768, so 512 lacks one quarter, code 85. 928 lacks 96 of
    // 1024, which is 64 + 32, codes 87 and 88; a numerator of -1 measures against 1024 too. 1284
    // is 260 over 4/4: one quarter, with 4 units left and one dot expected.
    for (const Case& c : {Case{512, 3, 5, true, {85}, 0}, Case{1024 - 96, -1, 5, true, {87, 88}, 0},
                          Case{1024 + 260, 4, 5, true, {85}, 1}}) {
        RecordedCalls().clear();
        int totals[4] = {c.total, 0, 0, 0};
        unsigned char tolerances[4] = {};
        DrawBarDurationError(totals, c.numerator, c.power, 200, -50, tolerances, c.countEmpty, 100, 24, false);
        for (int code : c.codes) EXPECT_EQ(Count(code), 1) << c.total << " " << code;
        EXPECT_EQ(Count(46), c.dots) << c.total;
        EXPECT_TRUE(Coloured(56)) << c.total;
        // The call clears the totals it is given, ready for the next bar, so a caller that still
        // needs them must copy them first.
        for (int v = 0; v < 4; ++v) EXPECT_EQ(totals[v], 0);
    }
}

TEST_F(BarDuration, EmptyAndNearlyEmptyVoicesAreNotMarked)
{
    // Voice 1 has 4 of 1024 units and goes unmarked although its tolerance entry is 0, while voice
    // 0, half a bar short, is marked in the same call.
    int totals[4] = {512, 4, 0, 0};   // voice 1 holds less than its tolerance
    unsigned char tolerances[4] = {};
    DrawBarDurationError(totals, 4, 5, 200, -50, tolerances, true, 100, 24, false);
    EXPECT_FALSE(Coloured(57));
    EXPECT_TRUE(Coloured(56));
    // Without this the colour 56 recorded by the first call would still be found and the last
    // check would fail.
    RecordedCalls().clear();
    int lone[4] = {512, 0, 0, 0};   // without counting empty voices the second voice fills the bar
    DrawBarDurationError(lone, 4, 5, 200, -50, tolerances, false, 100, 24, false);
    EXPECT_FALSE(Coloured(56));
}

} // namespace

namespace {

using BarNumbers = WalkFixture;

TEST_F(BarNumbers, SecondSystemShowsTheNumberOfItsFirstBar)
{
    options.finalPass = false;
    StreamBuilder b;
    // Four bars fill the first system, so the next one begins with bar 5. The new staff record
    // after the system break starts that system.
    b.Note(Note({16})).Bar().Note(Note({16})).Bar().Note(Note({16})).Bar().Note(Note({16})).Bar();
    b.SystemBreak().StaffRecord(40, 200).Note(Note({16}));
    Walk(b);
    int fives = 0;
    for (const RecordedCall& c : RecordedCalls())
        if (c.name == "Text" && c.args[2] == '5') {
            ++fives;
            // 80 is the staff's left x of 40 in output pixels, two to a unit.
            EXPECT_EQ(c.args[0], 80);   // at the staff's left x
        }
    EXPECT_EQ(fives, 1);
}

} // namespace
