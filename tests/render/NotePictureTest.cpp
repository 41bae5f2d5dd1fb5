// A staff of notes drawn offscreen through the real symbol font: the picture is compared with its
// committed reference, and the heads are measured against the staff's lines and spaces.
#include "RenderTestState.h"   // before Qt's headers, whose macros clash with our names
#include "Canvas.h"
#include "StreamBuilder.h"
#include "render/GlyphTable.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr double Zoom = 2.0;
constexpr int StaffTop = 40;   // page units

class NotePicture : public render_test::FontTest {
protected:
    NotePicture() : FontTest(Zoom) {}
    void Draw(Canvas& canvas, TestPage& page, bool withStaffLines = true)
    {
        CurrentDrawContext = canvas.context;
        Wimp_SetPaletteColour(7);
        std::int32_t names = 0;
        bool changed = false;
        StaffWalkCall call;
        call.page = &page.page;
        call.nameCount = &names;
        call.namesChanged = &changed;
        call.finalPass = !withStaffLines;
        DrawScoreStaves(call);
        canvas.Finish();
        CurrentDrawContext = nullptr;
    }
};

StreamBuilder NotationSample()
{
    StreamBuilder b;
    b.StaffRecord(10, StaffTop);
    b.Clef(1).Key(2, true).Time(3, 5);
    auto note = [&](std::vector<int> p, int d, bool down = false) -> NoteSpec {
        NoteSpec n;
        n.positions = std::move(p);
        n.duration = d;
        n.down = down;
        return n;
    };
    // Crotchet, quaver, semiquaver, minim, semibreve, with stems both ways.
    b.Note(note({14}, 5)).Note(note({18}, 5, true)).Note(note({12}, 4)).Note(note({19}, 4, true));
    b.Note(note({15}, 3)).Note(note({20}, 3, true)).Bar();
    b.Note(note({13}, 6)).Note(note({21}, 6, true)).Note(note({16}, 7)).Bar();
    // Rests, a key change with its cancellation, a common-time sign and a repeat.
    b.Rest(5).Rest(4).Rest(3).Rest(6).Rest(7).Rest(5, 1).Bar(3);
    b.Key(0, false).Key(3, false).Time(4, 5, 0x20).Bar(2);
    // Chords with seconds, accidentals, a dotted note and ledger lines.
    NoteSpec chord = note({12, 13, 16}, 5);
    chord.accidentals = {2, 0, 3};
    b.Note(chord);
    NoteSpec chordDown = note({15, 16, 19}, 5, true);
    b.Note(chordDown);
    NoteSpec dotted = note({17}, 5);
    dotted.dots = 1;
    b.Note(dotted).Note(note({24}, 5, true)).Note(note({8}, 5)).Bar();
    // Beamed groups, up and down, quavers and semiquavers.
    b.Beamed({12, 14, 16, 18}).Bar();
    b.Beamed({22, 20, 19, 17}, 4, true).Bar();
    b.Beamed({13, 15, 14, 16}, 3).Bar();
    // Staccato, accent and fermata.
    NoteSpec staccato = note({14}, 5);
    staccato.articulation = 5;
    NoteSpec accent = note({18}, 5, true);
    accent.marks = 1;
    NoteSpec fermata = note({16}, 6);
    fermata.articulation = 1;
    b.Note(staccato).Note(accent).Note(fermata).Bar();
    // A tie, a slur over three notes, a bracketed triplet of quavers and a crescendo.
    b.Spanner(2, 32, 0, 64, 0).Note(note({13}, 5)).Note(note({13}, 5));
    b.Spanner(1, 64, 0, 64, 0x80 | 20).Note(note({14}, 5)).Note(note({16}, 5)).Note(note({18}, 5)).Bar();
    b.Spanner(0, 32, 0, 0x80 | 3, 15);
    b.Beamed({14, 15, 16});
    b.Hairpin(18, 0, 22, 60, 22, 4);
    b.Note(note({17}, 5, true)).Note(note({16}, 6, true)).Bar(7);
    b.SystemBreak();
    return b;
}

TEST_F(NotePicture, StaffOfNotesMatchesTheReference)
{
    TestPage page({StreamBuilder{}, NotationSample()}, 1300);
    Canvas canvas(2560, 200);
    Draw(canvas, page);
    render_test::ExpectMatchesReference(canvas.image, "staff-notes.png", 120);
}

// Semibreves (no stems) on every line and space, drawn without staff lines: each head's ink is
// centred on its line or space.
TEST_F(NotePicture, HeadsLandOnTheirLinesAndSpaces)
{
    StreamBuilder b;
    b.StaffRecord(10, StaffTop);
    for (int p = 12; p <= 20; ++p) {
        NoteSpec n;
        n.positions = {p};
        n.duration = 7;
        b.Note(n);
    }
    b.SystemBreak();
    TestPage page({StreamBuilder{}, b}, 640);
    Canvas canvas(640, 200);
    Draw(canvas, page, false);
    ASSERT_GE(ScreenItemCount, 10);
    for (int i = 0; i < 9; ++i) {
        const int p = 12 + i;
        const ScreenItemBox& box = ScreenItemTable[1 + i];
        int top = 1 << 20, bottom = -1;
        for (int x = int(box.x1 * Zoom); x < int(box.x2 * Zoom); ++x)
            for (int y = 0; y < canvas.image.height(); ++y)
                if (canvas.Inked(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        ASSERT_GE(bottom, top) << p;
        const double expected = (StaffTop + (5 + 15 - p) * 3) * Zoom;
        EXPECT_NEAR((top + bottom + 1) / 2.0, expected, 1.0) << p;
        EXPECT_NEAR(bottom - top + 1, 6 * Zoom, 2.0) << p;   // one staff space tall
    }
}

// An octave mark below a treble clef ("8", "15") stands right under the clef's tail: below its
// lowest ink, less than a staff space away.
TEST_F(NotePicture, OctaveMarkBelowATrebleClefStandsRightUnderItsTail)
{
    auto drawn = [&](int octave) {
        StreamBuilder b;
        b.StaffRecord(10, StaffTop);
        b.Clef(1, octave).SystemBreak();
        TestPage page({StreamBuilder{}, b}, 200);
        auto canvas = std::make_unique<Canvas>(400, 240);
        Draw(*canvas, page, false);
        return canvas;
    };
    const auto plain = drawn(0);
    int clefBottom = -1;
    for (int y = 0; y < plain->image.height(); ++y)
        for (int x = 0; x < plain->image.width(); ++x)
            if (plain->Inked(x, y)) clefBottom = y;
    ASSERT_GT(clefBottom, 0);
    for (int octave : {1, 3}) {
        const auto marked = drawn(octave);
        int markTop = 1 << 20;
        for (int y = 0; y < marked->image.height(); ++y)
            for (int x = 0; x < marked->image.width(); ++x)
                if (marked->Inked(x, y) && !plain->Inked(x, y)) markTop = std::min(markTop, y);
        ASSERT_LT(markTop, marked->image.height()) << octave;
        EXPECT_GT(markTop, clefBottom) << octave;
        EXPECT_LE(markTop - clefBottom, 6 * Zoom) << octave;
    }
}

} // namespace
