// Slurs, ties, tuplets and hairpins of the staff walk, the slur curve and the shared tuplet
// length decoder.
#include "WalkFixture.h"
#include "render/SpannerDrawing.h"
#include "render/StaffWalkState.h"
#include "render/TupletLength.h"

#include <gtest/gtest.h>

namespace {

using Spanners = WalkFixture;

int CountText(int code)
{
    int n = 0;
    for (const RecordedCall& c : RecordedCalls()) n += c.name == "Text" && c.args[2] == code;
    return n;
}

TEST(TupletLength, DecodesTheItemAndTheRealLength)
{
    SpannerItem s;
    s.kind = 0;
    s.span = 0x1234 & 0x3FFF;
    s.byte3 = 0x83;
    s.byte4 = 15;
    std::uint8_t item[8];
    ASSERT_EQ(EncodeSpanner(s, item), 5);
    EXPECT_EQ(SpannerLengthOf(item), 0x1234);
    EXPECT_EQ(TupletLengthOf(item), 0x1234 * 8);
    EXPECT_EQ(TupletNumberOf(item), 3);
    EXPECT_TRUE(TupletHasBracket(item));
    EXPECT_EQ(TupletWrittenLengthOf(item), 3 * 8 * 16);   // a triplet of quavers: 384
    struct Case {
        int n, written, real;
    };
    for (const Case& c : {Case{3, 384, 256}, Case{2, 256, 384}, Case{5, 320, 256}, Case{7, 448, 256}, Case{6, 384, 256}})
        EXPECT_EQ(TupletRealLength(c.n, c.written), c.real) << c.n;
}

TEST(SlurCurve, NarrowSlursWidenAndHighOnesFlatten)
{
    ResetScorePrimitives();
    ResetScoreView();
    OutputZoom = 1.0;
    InstallRecordingLayer();
    int minY = 0, maxY = 0;
    DrawSlurCurve(64, 0x80 | 10, 100, 104, -50, -50, minY, maxY, 10000000);
    ASSERT_EQ(RecordedCalls().size(), 1u);
    EXPECT_EQ(RecordedCalls()[0].args[0], 96);
    EXPECT_EQ(RecordedCalls()[0].args[4], 107);
    RecordedCalls().clear();
    DrawSlurCurve(64, 0x80 | 127, 0, 300, -50, -50, minY, maxY, 10000000);
    EXPECT_EQ(maxY, -50 + 28);
    EXPECT_EQ(minY, -50);
    EXPECT_EQ(RecordedCalls()[0].args[6], 2);   // the band bulges upwards
    ResetScoreDrawingLayer();
}

TEST_F(Spanners, TieEndsAtTheNextNoteOfItsVoice)
{
    StreamBuilder b;
    b.Spanner(2, 500, 0, 64, 0).Note(Note({13})).Note(Note({13}));
    b.Note(Note({13}));
    Walk(b);
    EXPECT_EQ(Count("CurvedBand"), 1);
    StreamBuilder chords;
    chords.Spanner(2, 32, 0, 64, 0).Note(Note({12, 16})).Note(Note({13, 17}));
    Walk(chords);
    EXPECT_EQ(Count("CurvedBand"), 2);   // no shared head: every head of the first chord is tied
}

// The tie key puts a tie in front of a chord whatever the pitches of the next one; the drawing
// then ties the heads the next chord shares, and every head when it shares none (a B4 before a C5
// keeps its tie). A shared head is tied at its own height.
TEST_F(Spanners, ATieJoinsTheHeadsTheNextChordShares)
{
    const auto startY = [] {
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "CurvedBand") return c.args[1];
        return -1;
    };
    StreamBuilder single;
    single.Spanner(2, 32, 0, 64, 0).Note(Note({12})).Note(Note({12}));
    Walk(single);
    const int lowerHead = startY();
    struct Case {
        std::vector<int> first, next;
        int curves;
        bool atTheLowerHead;   // the only curve at the height of the head at position 12
    } const cases[] = {
        {{12}, {13}, 1, true},        // different pitches: the one head is tied all the same
        {{12, 16}, {12, 17}, 1, true},  // only the shared head
        {{12, 16}, {12, 16}, 2, false},
        {{12, 16}, {13, 17}, 2, false}, // none shared: every head
    };
    for (const Case& c : cases) {
        StreamBuilder b;
        b.Spanner(2, 32, 0, 64, 0).Note(Note(c.first)).Note(Note(c.next));
        Walk(b);
        EXPECT_EQ(Count("CurvedBand"), c.curves) << c.first.size() << " heads to " << c.next[0];
        if (c.atTheLowerHead) {
            EXPECT_EQ(startY(), lowerHead) << c.first.size() << " heads to " << c.next[0];
        }
    }
}

TEST_F(Spanners, SlurStartsThreeRightOfItsFirstNote)
{
    StreamBuilder b;
    b.Spanner(1, 32, 0, 64, 0).Note(Note({16}, 5, true)).Note(Note({16}, 5, true));
    Walk(b);
    ASSERT_EQ(Count("CurvedBand"), 1);
    for (const RecordedCall& c : RecordedCalls())
        if (c.name == "CurvedBand") {
            EXPECT_EQ(c.args[0], (48 + 3) * 2);
        }
}

// A read slur runs across its stored box, from its left to its right, its ends on the edge away
// from its bend (both ends had been taken from the box's left: a dot at the start).
TEST_F(Spanners, AReadSlurRunsAcrossItsStoredBox)
{
    for (const bool above : {false, true}) {
        StreamBuilder b;
        b.Spanner(1, 32, 0, 64, above ? 0x80 | 20 : 20).Note(Note({16}, 5, true)).Note(Note({16}, 5, true));
        Walk(b, {{100, 160, 80, 90}, {100, 108, 0, 0}, {150, 158, 0, 0}});
        ASSERT_EQ(Count("CurvedBand"), 1) << above;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "CurvedBand") {
                EXPECT_EQ(c.args[0], 100 * 2) << above;   // the start x
                EXPECT_EQ(c.args[4], 160 * 2) << above;   // the end x
                EXPECT_EQ(c.args[1], c.args[5]) << above;  // both ends at one height
                EXPECT_EQ(c.args[1], (above ? -90 : -80) * 2) << above;
            }
    }
}

TEST_F(Spanners, NinthOpenSlurOfAVoiceIsOnlyBoxed)
{
    StreamBuilder b;
    for (int i = 0; i < 9; ++i) b.Spanner(1, 64, 0, 64, 0);
    b.Note(Note({16})).Note(Note({16})).Note(Note({16}));
    Walk(b);
    EXPECT_EQ(Count("CurvedBand"), 8);
    EXPECT_EQ(ScreenItemCount, 1 + 9 + 3 + 1);
}

TEST_F(Spanners, TripletClosesAfterItsThirdNoteOrAtABarLine)
{
    StreamBuilder b;
    b.Spanner(0, 32, 0, 3, 15).Note(Note({16}, 4)).Note(Note({16}, 4));
    Walk(b);
    EXPECT_EQ(CountText('3'), 1);   // closed by the system break, with its end flag
    StreamBuilder full;
    full.Spanner(0, 32, 0, 3, 15).Note(Note({16}, 4)).Note(Note({16}, 4)).Note(Note({16}, 4)).Note(Note({16}, 4));
    Walk(full);
    EXPECT_EQ(CountText('3'), 1);
    StreamBuilder early;
    early.Spanner(0, 32, 0, 3, 15).Note(Note({16}, 4)).Note(Note({16}, 4)).Bar().Note(Note({16}, 4));
    Walk(early);
    EXPECT_EQ(CountText('3'), 1);
}

TEST_F(Spanners, HairpinIsDrawnAtTheNextNoteOnly)
{
    StreamBuilder none;
    none.Hairpin(18, 0, 20, 40, 20, 4);
    Walk(none);
    EXPECT_EQ(Count("LineTo"), 0);
    EXPECT_EQ(ScreenItemTable[1].staff, -1);   // never drawn: a placeholder
    StreamBuilder b;
    b.Hairpin(19, 0, 20, 40, 20, 4).Note(Note({16}, 7));
    Walk(b);
    EXPECT_EQ(Count("LineTo"), 2);
    const ScreenItemBox& box = ScreenItemTable[1];
    EXPECT_EQ(box.x2 - box.x1, 40);
    EXPECT_EQ(box.staff, 1);   // drawn, it names its staff for the editor
}

// A tie between two notes of one stem direction; the next may be a chord with a second.
struct TieCase {
    const char* name;
    std::vector<int> first, next;
    bool down;
    StreamBuilder Stream() const
    {
        StreamBuilder b;
        b.Spanner(2, 32, 0, 64, 0).Note(Note(first, 5, down)).Note(Note(next, 5, down));
        return b;
    }
};
const TieCase TieCases[] = {
    {"single notes, stem up", {16}, {16}, false},
    {"single notes, stem down", {16}, {16}, true},
    {"into a chord with a second, stem up", {12, 16}, {15, 16}, false},
    {"into a chord with a second, stem down", {12, 16}, {15, 16}, true},
};

// On a read page a tie stands where its notes were drawn, at their stored columns, as it stands
// beside the notes of a page laid out here (it had taken the walk's cursor, where the note before
// had left it: the tie began left of its note and ended short of the next).
TEST_F(Spanners, AReadTieStandsAtItsNotesAsDrawn)
{
    struct Ends {
        double start, end;   // the tie's ends, each from the first head glyph of its note
    };
    const auto ends = [](std::size_t headsPerNote) {
        std::vector<double> bands, heads;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "CurvedBand") bands = {c.args[0] / 2.0, c.args[4] / 2.0};
        for (const Glyph& g : Glyphs()) heads.push_back(g.x);
        EXPECT_EQ(bands.size(), 2u);
        EXPECT_EQ(heads.size(), 2 * headsPerNote);
        if (bands.size() != 2 || heads.size() != 2 * headsPerNote) return Ends{0, 0};
        return Ends{bands[0] - heads[0], bands[1] - heads[headsPerNote]};
    };
    for (const TieCase& c : TieCases) {
        SCOPED_TRACE(c.name);
        Walk(c.Stream());
        const Ends laidOut = ends(c.first.size());
        Walk(c.Stream(), {{100, 101, 0, 0}, {110, 120, 0, 0}, {150, 160, 0, 0}});
        const Ends read = ends(c.first.size());
        EXPECT_EQ(read.start, laidOut.start);
        EXPECT_EQ(read.end, laidOut.end);
    }
}

// A tie ends just short of the leftmost head of the note it ties to, whichever side of the stem its
// heads stand on (at the column it stopped a head's width short of a stem-down note, and further
// short of a stem-down chord with a second, which stands 8 further right).
TEST_F(Spanners, ATieEndsJustShortOfTheNextNotesHeads)
{
    for (const TieCase& c : TieCases) {
        SCOPED_TRACE(c.name);
        Walk(c.Stream());
        double end = -1;
        for (const RecordedCall& r : RecordedCalls())
            if (r.name == "CurvedBand") end = r.args[4] / 2.0;
        // The next note's heads are the glyphs after the first note's; a stem-up head (the
        // glyph's second form, 66) lies left of its anchor, a stem-down one (65) right of it.
        const std::vector<Glyph> heads = Glyphs();
        ASSERT_EQ(heads.size(), c.first.size() + c.next.size());
        double nextLeft = 1e9;
        for (std::size_t i = c.first.size(); i < heads.size(); ++i)
            nextLeft = std::min(nextLeft, heads[i].x - (heads[i].code == 66 ? 8 : 0));
        EXPECT_GE(end, nextLeft - 2);
        EXPECT_LE(end, nextLeft);
    }
}

} // namespace
