// The note branch of the staff walk through the recording drawing layer: heads, ledger lines,
// seconds, dots, stems, flags, beams and articulations at the numbers the layout rules give.
#include "WalkFixture.h"
#include "render/BeamDrawing.h"
#include "render/GlyphTable.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/StaffWalkState.h"
#include "score/ItemTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using NoteDrawing = WalkFixture;

TEST_F(NoteDrawing, LedgerLinesOnFiveLineStavesOnly)
{
    struct Case {
        int lines, position;
        std::vector<double> ledgers;
    };
    for (const Case& c : {Case{5, 25, {Y(22), Y(24)}}, Case{5, 9, {Y(10)}}, Case{5, 22, {Y(22)}}, Case{5, 21, {}},
                          Case{1, 25, {}}, Case{1, 4, {}}}) {
        StaffLineCount[1] = c.lines;
        StreamBuilder b;
        b.Note(Note({c.position}));
        Walk(b);
        const std::vector<double> ys = LedgerYs();
        EXPECT_EQ(ys.size(), c.ledgers.size()) << c.lines << " " << c.position;
        for (std::size_t i = 0; i < std::min(ys.size(), c.ledgers.size()); ++i) EXPECT_DOUBLE_EQ(ys[i], c.ledgers[i]);
    }
}

TEST_F(NoteDrawing, HeadsSitAtTheStemWithTheirFormAndDottedCrotchetAdvances22)
{
    StreamBuilder b;
    NoteSpec dotted = Note({16}, 5, true);
    dotted.dots = 1;
    b.Note(dotted).Note(Note({16}, 5, true)).Note(Note({16}, 5, false));
    Walk(b);
    std::vector<Glyph> heads = GlyphsOf(65), up = GlyphsOf(66);
    ASSERT_EQ(heads.size(), 2u);
    ASSERT_EQ(up.size(), 1u);
    // Cursor 48 after the staff record; stem x = column + 5 + 4.
    EXPECT_DOUBLE_EQ(heads[0].x, 48 + 9);
    EXPECT_DOUBLE_EQ(heads[0].y, Y(16));
    EXPECT_DOUBLE_EQ(heads[1].x - heads[0].x, 22);   // 3s + h + 1
    EXPECT_DOUBLE_EQ(up[0].x - heads[1].x, 18 - 1);   // a single stem-up head moves 1 left
    std::vector<Glyph> dots = GlyphsOf(46);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_DOUBLE_EQ(dots[0].y, Y(17));   // a head on a line has its dot in the space above
    EXPECT_DOUBLE_EQ(dots[0].x, 48 + 5 + 7 + 9);
}

// A dot stands as far past its head for a head left of the stem (stem up) or without a stem as
// for a head right of it: two spaces past a stem-up head it fell on the next note's head where a
// read page's spacing keeps the notes (a beamed dotted quaver and its semiquaver), and the screen
// box counted the dots twice, so that it covered the next note as well.
TEST_F(NoteDrawing, DotsStandJustPastTheirHeadWhateverTheStem)
{
    struct Case {
        int duration;
        bool down;
        int glyph;             // the head drawn
        double headRight;      // of the head, from the glyph's x
        double rightmost;      // of the head, stem or flag, from the glyph's x
    };
    for (const Case& c : {Case{5, true, 65, 8, 8}, Case{5, false, 66, 0, 0}, Case{4, false, 66, 0, 8},
                          Case{6, false, 68, 0, 0}, Case{7, false, 69, 10, 10}}) {
        NoteSpec n = Note({16}, c.duration, c.down);
        n.dots = 1;
        StreamBuilder b;
        b.Note(n);
        Walk(b);
        const std::vector<Glyph> heads = GlyphsOf(c.glyph), dots = GlyphsOf(46);
        ASSERT_EQ(heads.size(), 1u) << c.duration << " " << c.down;
        ASSERT_EQ(dots.size(), 1u) << c.duration << " " << c.down;
        EXPECT_NEAR(dots[0].x - (heads[0].x + c.headRight), 4, 1e-9) << c.duration << " " << c.down;
        ASSERT_GE(ScreenItemCount, 2);
        // The box takes the dots once: the rightmost head or stem and one dot's room (h + 2).
        EXPECT_LE(ScreenItemTable[1].x2, std::ceil(heads[0].x + c.rightmost + 5)) << c.duration << " " << c.down;
    }
}

// A read note's stored box begins where the reading saw its leftmost head or its accidental: the
// note is drawn there whatever its stem direction, so that a stem-down note's head does not land
// on the next note's (a 32nd run changing direction, a shared head and its dot).
TEST_F(NoteDrawing, AReadNoteIsDrawnWhereItsStoredBoxBegins)
{
    struct Case {
        bool down;
        int accidental;   // 0 none, 2 sharp
        int storedWidth;  // a box holding the sign is wider than the head
        int drawnLeft;    // of the note's screen box, for a stored left of 200
    };
    for (const Case& c : {Case{false, 0, 8, 200}, Case{true, 0, 8, 200}, Case{false, 2, 18, 200},
                          Case{true, 2, 18, 200}, Case{false, 2, 8, 191}}) {
        NoteSpec n = Note({16}, 5, c.down);
        if (c.accidental) n.accidentals = {c.accidental};
        StreamBuilder b;
        b.Note(n);
        Walk(b, {{200, 200 + c.storedWidth, 0, 0}});
        ASSERT_GE(ScreenItemCount, 2) << c.down << " " << c.accidental;
        EXPECT_NEAR(ScreenItemTable[1].x1, c.drawnLeft, 1) << c.down << " " << c.accidental << " " << c.storedWidth;
    }
}

TEST_F(NoteDrawing, SecondsPutOneHeadOnTheOtherSideOfTheStem)
{
    {
        StreamBuilder b;
        b.Note(Note({16, 17}, 5, false));
        Walk(b);
        std::vector<Glyph> heads = GlyphsOf(66);
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_DOUBLE_EQ(heads[0].y, Y(16));
        EXPECT_DOUBLE_EQ(heads[1].x - heads[0].x, 8);   // the upper head right of the stem
    }
    {
        StreamBuilder b;
        b.Note(Note({16, 17}, 5, true));
        Walk(b);
        std::vector<Glyph> heads = GlyphsOf(65);
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_DOUBLE_EQ(heads[1].x, 48 + 8 + 9);       // the column moved 8 right
        EXPECT_DOUBLE_EQ(heads[0].x, heads[1].x - 8);   // the lower head left of the stem
    }
}

TEST_F(NoteDrawing, StemsAndFlags)
{
    struct Case {
        NoteSpec note;
        int stems;
        int flagCode;   // 0 none
    };
    NoteSpec semibreveDown = Note({16}, 7, true);
    NoteSpec quaverUp = Note({14}, 4, false);
    NoteSpec semiDown = Note({18}, 3, true);
    NoteSpec noFlag = Note({16}, 5, false);
    for (const Case& c : {Case{semibreveDown, 0, 0}, Case{quaverUp, 1, 98}, Case{semiDown, 1, 99}, Case{noFlag, 1, 0}}) {
        StreamBuilder b;
        b.Note(c.note);
        Walk(b);
        EXPECT_EQ(Count("LineTo"), c.stems);
        int flags = 0;
        for (const Glyph& g : Glyphs()) flags += g.code >= 97 && g.code <= 106;
        EXPECT_EQ(flags, c.flagCode ? 1 : 0);
        if (c.flagCode) {
            EXPECT_EQ(GlyphsOf(c.flagCode).size(), 1u);
        }
    }
}

TEST_F(NoteDrawing, StemReachesTheMiddleLine)
{
    StreamBuilder b;
    b.Note(Note({26}, 5, true));   // high above the staff, stem down
    Walk(b);
    const auto& calls = RecordedCalls();
    auto it = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.name == "LineTo"; });
    ASSERT_NE(it, calls.end());
    EXPECT_EQ(-it->args[1] / 2, Top + 12);
}

TEST_F(NoteDrawing, BeamQueueHoldsAThousandAndTwentyFourStems)
{
    StreamBuilder b;
    std::vector<int> many(1025, 14);
    bool first = true;
    for (int p : many) {
        NoteSpec n = Note({p}, 4);
        n.beamed = true;
        n.newGroup = first;
        first = false;
        b.Note(n);
    }
    Walk(b);
    EXPECT_EQ(GlyphsOf(98).size(), 1u);   // the 1025th draws its own flag
    EXPECT_EQ(Count("FilledQuad"), 1023);
}

TEST_F(NoteDrawing, GraceNotesBeamApartFromTheirVoice)
{
    StreamBuilder b;
    NoteSpec q1 = Note({14}, 4), grace = Note({18}, 4), q2 = Note({15}, 4);
    q1.beamed = q2.beamed = grace.beamed = true;
    q1.newGroup = grace.newGroup = true;
    grace.grace = true;
    b.Note(q1).Note(grace).Note(q2);
    Walk(b);
    EXPECT_EQ(Count("FilledQuad"), 2);   // the pair's beam and the grace note's stub
}

TEST_F(NoteDrawing, ArticulationSidesFollowStemAndVoice)
{
    struct Case {
        NoteSpec note;
        bool shared;   // another voice in the same column
        int code;
        bool above;
    };
    NoteSpec accentUp = Note({16}, 5, false);
    accentUp.marks = 1;
    NoteSpec marcatoV1 = Note({16}, 4, true);
    marcatoV1.marks = 2;
    marcatoV1.voice = 1;
    NoteSpec marcatoV0 = marcatoV1;
    marcatoV0.voice = 0;
    NoteSpec fermataV1 = Note({16}, 5, false);
    fermataV1.articulation = 1;
    fermataV1.voice = 1;
    for (const Case& c : {Case{accentUp, false, 116, false}, Case{accentUp, true, 116, true},
                          Case{marcatoV1, false, 112, false}, Case{marcatoV0, false, 113, true},
                          Case{fermataV1, false, 117, false}}) {
        StreamBuilder b;
        b.Note(c.note);
        if (c.shared) {
            NoteSpec other = Note({10}, 5, true);
            other.sameColumn = true;
            other.voice = 1;
            b.Note(other);
        }
        Walk(b);
        std::vector<Glyph> marks = GlyphsOf(c.code);
        ASSERT_EQ(marks.size(), 1u) << c.code;
        EXPECT_EQ(marks[0].y < Y(16), c.above) << c.code << " " << marks[0].y;
    }
}

TEST_F(NoteDrawing, MarksStandOverTheirHeadAndClearOfIt)
{
    struct Case {
        int position;
        bool down;
        int articulation, marks, code;
        double y;   // the mark's y
    };
    // A dot stands a space from a head in a space and a space and a half from a head on a line;
    // marks of a stem-down note stand over its head, right of the stem.
    for (const Case& c : {Case{14, false, 5, 0, 46, Y(11)}, Case{15, false, 5, 0, 46, Y(13)},
                          Case{18, true, 5, 0, 46, Y(21)}, Case{19, true, 5, 0, 46, Y(21)},
                          Case{18, true, 0, 1, 116, 0}, Case{14, false, 0, 1, 116, 0}}) {
        StreamBuilder b;
        NoteSpec n = Note({c.position}, 5, c.down);
        n.articulation = c.articulation;
        n.marks = c.marks;
        b.Note(n);
        Walk(b);
        const std::vector<Glyph> heads = GlyphsOf(c.down ? 65 : 66), marks = GlyphsOf(c.code);
        ASSERT_EQ(heads.size(), 1u);
        ASSERT_EQ(marks.size(), 1u) << c.code;
        const double headCentre = heads[0].x + (c.down ? 4 : -4);
        const double markCentre = marks[0].x + (c.code == 46 ? 0 : 3);
        EXPECT_NEAR(markCentre, headCentre, 1) << c.position << " " << c.down;
        if (c.y != 0) EXPECT_DOUBLE_EQ(marks[0].y, c.y) << c.position << " " << c.down;
        else EXPECT_GE(std::abs(marks[0].y - heads[0].y), 8) << c.position;
    }
}

TEST_F(NoteDrawing, MarksStackOutwards)
{
    StreamBuilder b;
    NoteSpec n = Note({16}, 5, true);   // stem down, voice 0: above
    n.articulation = 5;
    n.marks = 4 | 32 | 64 | 8 | 16;
    b.Note(n);
    Walk(b);
    std::vector<double> ys;
    for (int code : {46, 120, 111, 119, 122, 121}) {
        std::vector<Glyph> g = GlyphsOf(code);
        ASSERT_EQ(g.size(), 1u) << code;
        ys.push_back(g[0].y);
    }
    for (std::size_t i = 1; i < ys.size(); ++i) EXPECT_LT(ys[i], ys[i - 1]) << i;   // each further out
    EXPECT_GE(ys[0] - ys[1], 5);
}

TEST_F(NoteDrawing, BeamSideMarksWaitForTheBeam)
{
    StreamBuilder b;
    NoteSpec a = Note({14}, 4), c = Note({16}, 4);
    a.beamed = c.beamed = true;
    a.newGroup = true;
    a.marks = c.marks = 32;   // harmonic: always above, the beam's side of a stem-up group
    b.Note(a).Note(c).Bar();
    Walk(b);
    const auto& calls = RecordedCalls();
    auto lastHead = std::find_if(calls.rbegin(), calls.rend(),
                                 [](const RecordedCall& r) { return r.name == "Text" && r.args[2] == 66; });
    auto mark = std::find_if(calls.begin(), calls.end(),
                             [](const RecordedCall& r) { return r.name == "Text" && r.args[2] == 111; });
    ASSERT_NE(lastHead, calls.rend());
    ASSERT_NE(mark, calls.end());
    EXPECT_GT(mark - lastHead.base(), 0);   // drawn with the group, once the beam's height is known
    EXPECT_EQ(Count("FilledQuad"), 1);
    EXPECT_EQ(GlyphsOf(111).size(), 2u);
}

TEST_F(NoteDrawing, SelectedNoteTakesTheSelectionColourAndItsPitchGrid)
{
    StreamBuilder b;
    b.Note(Note({16}));
    options.finalPass = false;
    options.selectedItem = 1;   // the note after the staff record
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 1);
    ShowVoiceNumbers = true;
    Walk(b);
    EXPECT_EQ(GlyphColours(), (std::vector<int>{56}));
    EXPECT_TRUE(SelectedNotePitchGrid.valid);
    EXPECT_DOUBLE_EQ(SelectedNotePitchGrid.positionY[0], Top + 6 - 4 + 20 * 3);
}

// A chord picked with only some heads selected is not the selected item: only those heads (and
// their accidentals) take the selection colour of the voice.
TEST_F(NoteDrawing, PartlySelectedChordColoursOnlyItsSelectedHeads)
{
    NoteSpec chord = Note({12, 16, 19});
    chord.accidentals = {0, 2, 0};
    chord.voice = 1;
    StreamBuilder b;
    b.Note(chord);
    options.selectedItem = 1;
    NoteSelectionFlags[1] = 1;
    Walk(b);
    // Heads first, then the accidental of the middle head.
    EXPECT_EQ(GlyphColours(), (std::vector<int>{7, 57, 7, 57}));
    EXPECT_FALSE(SelectedNotePitchGrid.valid);

    // Every head selected: the chord is the selected item.
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 1);
    Walk(b);
    EXPECT_EQ(GlyphColours(), (std::vector<int>{56, 56, 56, 56}));
    EXPECT_TRUE(SelectedNotePitchGrid.valid);

    // In the list of further selected items it is selected whatever its heads say.
    std::fill(std::begin(NoteSelectionFlags), std::end(NoteSelectionFlags), 0);
    const std::int16_t further[1] = {1};
    options.furtherSelected = further;
    options.furtherSelectedCount = 1;
    Walk(b);
    EXPECT_EQ(GlyphColours(), (std::vector<int>{56, 56, 56, 56}));
}

TEST_F(NoteDrawing, InvisibleNotesKeepTheirPlaceButArePrintedWithoutInk)
{
    // A dotted quaver above the staff with a sharp: heads, ledger lines, sign, dot, stem and flag.
    NoteSpec hidden = Note({24}, 4);
    hidden.accidentals = {2};
    hidden.dots = 1;
    hidden.hidden = true;
    NoteSpec seen = hidden;
    seen.hidden = false;
    struct Case {
        const char* name;
        NoteSpec note;
        bool print;
        bool inked;
    };
    const Case cases[] = {{"on screen", hidden, false, true}, {"printed", hidden, true, false},
                          {"visible, printed", seen, true, true}};
    for (const Case& c : cases) {
        StreamBuilder b;
        b.Note(Note({16})).Note(c.note).Note(Note({16}));
        options.forPrint = PrintPass = c.print;
        Walk(b);
        PrintPass = false;
        options.forPrint = false;
        EXPECT_EQ(Glyphs().size(), c.inked ? 2u + 4u : 2u) << c.name;   // the neighbours' heads
        EXPECT_EQ(LedgerYs().size(), c.inked ? 2u : 0u) << c.name;
        EXPECT_EQ(Count("LineTo") + Count("LineBy"), c.inked ? 2 + 2 + 1 : 2) << c.name;   // ledgers, stems
        EXPECT_EQ(ScreenItemCount, 5) << c.name;   // still boxed, so still found by the pointer
    }
    // The same spacing on paper as on screen: the note after it stands where it did.
    std::int32_t at[2] = {};
    for (int print = 0; print < 2; ++print) {
        StreamBuilder b;
        b.Note(hidden).Note(Note({16}));
        options.forPrint = PrintPass = print;
        Walk(b);
        PrintPass = false;
        options.forPrint = false;
        at[print] = ScreenItemTable[2].x1;   // the following note's box
    }
    EXPECT_EQ(at[0], at[1]);
}

TEST_F(NoteDrawing, AnInvisibleNoteLeavesTheBeamOfItsNeighbours)
{
    struct Case {
        bool print;
        int stems;
    };
    for (const Case& c : {Case{false, 3}, Case{true, 2}}) {
        StreamBuilder b;
        NoteSpec q[3] = {Note({14}, 4), Note({15}, 4), Note({16}, 4)};
        for (NoteSpec& n : q) n.beamed = true;
        q[0].newGroup = true;
        q[1].hidden = true;
        b.Note(q[0]).Note(q[1]).Note(q[2]).Bar();
        options.forPrint = PrintPass = c.print;
        Walk(b);
        PrintPass = false;
        options.forPrint = false;
        // Each stem is drawn, then met by the beam; the beam runs in one piece from stem to stem.
        EXPECT_EQ(Count("LineTo") + Count("LineBy"), 2 * c.stems) << c.print;
        EXPECT_EQ(Count("FilledQuad"), c.stems - 1) << c.print;
        EXPECT_EQ(Glyphs().size(), size_t(c.stems)) << c.print;   // heads only, no flags
    }
}

} // namespace
