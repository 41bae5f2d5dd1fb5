// Stem lengths at noteheads measured on drawn heads and stems.
#include "reading/interpretation/StemLengths.h"

#include "DrawnPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

enum { UpLeft, UpRight, DownLeft, DownRight };

struct StemLengths : ::testing::Test {
    DrawnPage page{400, 400};
    TStaveRecord stave;
    int32_t unit = 1;
    void SetUp() override
    {
        ResetInterpretationScale();
        stave.left = 0, stave.right = 400, stave.top = 100, stave.bottom = 180, stave.systemIndex = 1;
        SetStaffScaleMetrics(&stave, 0);
        unit = Interpretation().StaffUnit;
    }
    // A black head of 22 x 18 pixels at (200, 150).
    TNoteCandidate Head()
    {
        page.box(200, 150, 222, 168);
        TNoteCandidate c{};
        c.left = 200, c.right = 222, c.top = 150, c.bottom = 168;
        c.headCode = kHeadBlack;
        c.confidence = 80;
        c.spaceHeight = 20;
        return c;
    }
    TNoteCandidate Measure(TNoteCandidate c)
    {
        BitImageView view{page.bytes(), page.rowBytes(), page.width, page.height};
        MeasureStemLengths(view, &c, 1, 0, &stave, 10.0f, 1, 0);
        return c;
    }
};

TEST_F(StemLengths, StemsInEachPlace)
{
    const struct { int32_t x0, y0, x1, y1, place, length; } cases[] = {
        // Lengths count from half a space above the head's top (up) or below it (down).
        {220, 80, 222, 160, UpRight, 3},
        {220, 90, 222, 160, UpRight, 2},    // the trace stops where the walk did
        {200, 80, 202, 160, UpLeft, 3},
        {200, 158, 202, 230, DownLeft, 3},
        {220, 158, 222, 250, DownRight, 4},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        TNoteCandidate c = Head();
        page.box(k.x0, k.y0, k.x1, k.y1);
        c = Measure(c);
        for (int32_t p = 0; p < 4; ++p)
            EXPECT_EQ(c.stemLength[p], p == k.place ? k.length : 0) << k.x0 << "," << k.y0 << " place " << p;
        EXPECT_GE(c.stemOffset[k.place] & 0xff, 2 * unit);
    }
}

TEST_F(StemLengths, StemsOutsideTheHeadOrTooShortCountNot)
{
    TNoteCandidate c = Head();
    page.box(222 + 3 * unit, 80, 224 + 3 * unit, 160);   // three units right of the edge
    c = Measure(c);
    EXPECT_EQ(c.stemLength[UpRight], 0);

    page = DrawnPage(400, 400);
    c = Head();
    page.box(220, 135, 222, 160);   // about one space
    c = Measure(c);
    EXPECT_EQ(c.stemLength[UpRight], 0);

    page = DrawnPage(400, 400);
    c = Head();
    c.confidence = 100;   // sure heads keep what they have
    c.stemLength[UpRight] = 9;
    page.box(220, 80, 222, 160);
    EXPECT_EQ(Measure(c).stemLength[UpRight], 9);
}

TEST_F(StemLengths, AShortenedStemBesideAnEngineHeadCountsOneSpace)
{
    // The typesetter shortens a stem beside ledger lines to under two spaces: the walk finds one
    // space of it and the trace, which stops where the walk did, has fewer rows than it asks for.
    // Beside a head the engine read such a stem counts one space; the own scan's heads, which
    // find heads in the white between beams, gain none.
    const struct { const char* name; int16_t source; int32_t length; } cases[] = {
        {"engine head", kSourceEngine, 1},
        {"own scan's head", kSourceOwnScan, 0},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        TNoteCandidate c = Head();
        c.source = k.source;
        page.box(220, 115, 222, 160);   // a space and three quarters above the head's top
        EXPECT_EQ(Measure(c).stemLength[UpRight], k.length) << k.name;
    }
}

TEST_F(StemLengths, AnEngineHeadKeepsItsStemWhereTheWalkFindsNone)
{
    // An old print's hairline stem broken half a space below the end of its heavy beam, a space and
    // three quarters above the head's top, with a stave line on the head: the walk, from half a
    // space above the head a space at a time, finds no stem, and the follower of dotted stems
    // reaches the beam one space up. The engine joined the stem to the head, two spaces up at its
    // right edge; that stem stands where the walk finds none anywhere, when it stands at the head
    // and its column holds ink. The own scan's heads bring no stem of the engine's.
    // A stem three units right of the head is another's (the engine's reach counts from four units
    // outside the head's edge).
    const struct {
        const char* name;
        int16_t source;
        bool stem, beam, stemDown;
        int32_t reach, upRight, downLeft;
    } cases[] = {
        {"engine head", kSourceEngine, true, true, false, 4, 2, 0},
        {"own scan's head", kSourceOwnScan, true, true, false, 4, 1, 0},
        {"engine stem over paper", kSourceEngine, false, false, false, 4, 0, 0},
        {"engine stem three units outside the head", kSourceEngine, true, true, false, 1, 0, 0},
        {"a stem the walk finds down", kSourceEngine, true, true, true, 4, 0, 3},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        TNoteCandidate c = Head();
        c.source = k.source;
        c.stemLength[UpRight] = 2;
        c.stemOffset[UpRight] = int16_t(k.reach * unit);
        const int32_t x = 221 + (4 - k.reach) * unit;
        if (k.beam)
            page.box(150, 115, x + 1, 131);
        if (k.stem)
            page.box(x, 131, x + 1, 133), page.box(x, 143, x + 1, 148);
        page.box(0, 148, 400, 150);   // a stave line on the head's top
        if (k.stemDown)
            page.box(200, 158, 202, 230);
        c = Measure(c);
        EXPECT_EQ(c.stemLength[UpRight], k.upRight) << k.name;
        EXPECT_EQ(c.stemLength[DownLeft], k.downLeft) << k.name;
        EXPECT_EQ(c.stemLength[UpLeft], 0) << k.name;
    }
}

TEST_F(StemLengths, StemCrossingABeamIsFollowed)
{
    TNoteCandidate c = Head();
    page.box(220, 60, 222, 160);
    page.box(180, 100, 260, 106);   // a beam across the stem
    c = Measure(c);
    EXPECT_GE(c.stemLength[UpRight], 4);
    EXPECT_LE(c.stemLength[UpRight], 5);
}

TEST_F(StemLengths, AStemBrokenOnceWithinASpaceIsFollowed)
{
    // 20-pixel spaces: the stem of the head at rows 150-167 runs up from row 80 across a stave line
    // at rows 119-120; the walk takes a space at a time from row 140 up. A break of seven rows up to
    // the stave line is worn ink in the column where the walk found a black head's stem thin below
    // it; nine rows are more than a break (the stem ends two spaces up, under the white), seven
    // white rows where the walk's first space ends keep the limit of before, and an open head (or a
    // flat's loop) beside such a broken stroke is not carried over it. White inside the column where
    // the walk found no thin stem is no break: two blocks of ink 16 pixels wide seven rows apart (a
    // sharp's bars, the heads of a chord) are not joined, nor a stroke broken before the walk found it.
    const struct { const char* name; int32_t gapTop, gapRows, code, width, length; } cases[] = {
        {"unbroken", 0, 0, kHeadBlack, 2, 3},
        {"a break of seven rows up to the stave line", 112, 7, kHeadBlack, 2, 3},
        {"a break of seven rows before the walk found the stem", 121, 7, kHeadBlack, 2, 0},
        {"a gap of nine rows", 110, 9, kHeadBlack, 2, 2},
        {"seven white rows at the end of the first space", 133, 7, kHeadBlack, 2, 0},
        {"an open head beside a stroke broken for seven rows", 112, 7, kHeadWhite, 2, 2},
        {"blocks of ink seven rows apart", 112, 7, kHeadBlack, 16, 2},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        TNoteCandidate c = Head();
        c.headCode = k.code;
        page.box(0, 119, 400, 121);
        page.box(220, 80, 220 + k.width, 160);
        for (int32_t y = k.gapTop; y < k.gapTop + k.gapRows; ++y)
            for (int32_t x = 220; x < 220 + k.width; ++x)
                page.set(x, y, false);
        EXPECT_EQ(Measure(c).stemLength[UpRight], k.length) << k.name;
    }
}

TEST_F(StemLengths, AStemWornToDotsIsFollowedUpToItsBeam)
{
    // 20-pixel spaces, stave lines at rows 99-100 to 179-180. An old print's hairline stem from the
    // head's top at row 150 up to a beam at rows 52-59 is worn to dots of some rows (every ten rows
    // from row 60): no space of the walk finds it, the dots and the beam do (from half a space
    // above the head to the beam's top, 4.4 spaces); with a second beam at rows 40-47, the white
    // between the two crossed by the stem alone, to the outer beam's top (5 spaces); so too with
    // dots of two rows in twelve, as worn as the old engraving's. Without a beam there, with a space
    // of white among the dots, with too few dots, with a head's width of ink at
    // the end instead of a beam, beside an open head, or four columns past the head's edge, no stem
    // is taken; two columns past it the stem stands.
    const struct { const char* name; int32_t every, rows, code, endWidth; bool second; int32_t column, length; } cases[] = {
        {"dots up to a beam", 10, 3, kHeadBlack, 80, false, 221, 4},
        {"dots up to two beams", 10, 3, kHeadBlack, 80, true, 221, 5},
        {"dots and no beam", 10, 3, kHeadBlack, 0, false, 221, 0},
        {"a space of white among the dots", 25, 3, kHeadBlack, 80, false, 221, 0},
        {"two rows of ink in twelve", 12, 2, kHeadBlack, 80, false, 221, 4},
        {"one row of ink in ten", 10, 1, kHeadBlack, 80, false, 221, 0},
        {"a head's width at the end", 10, 3, kHeadBlack, 20, false, 221, 0},
        {"an open head", 10, 3, kHeadWhite, 80, false, 221, 0},
        {"dots two columns past the edge", 10, 3, kHeadBlack, 80, false, 224, 4},
        {"dots four columns past the edge", 10, 3, kHeadBlack, 80, false, 226, 0},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        TNoteCandidate c = Head();
        c.headCode = k.code;
        for (int32_t line = 99; line < 190; line += 20)
            page.box(0, line, 400, line + 2);
        for (int32_t y = 60; y < 150; ++y)
            if ((y - 60) % k.every < k.rows)
                page.box(k.column, y, k.column + (k.column == 221 ? 2 : 1), y + 1);
        if (k.endWidth > 0)
            page.box(222 - k.endWidth / 2, 52, 222 + k.endWidth / 2, 60);
        if (k.second) {
            page.box(222 - k.endWidth / 2, 40, 222 + k.endWidth / 2, 48);
            page.box(k.column, 48, k.column + 2, 52);
        }
        c = Measure(c);
        EXPECT_EQ(c.stemLength[UpRight], k.length) << k.name;
        EXPECT_EQ(c.stemLength[DownLeft], 0) << k.name;
        if (k.length > 0) {
            EXPECT_EQ(c.stemOffset[UpRight] >> 8, k.length + 1) << k.name;
        }
    }
}

TEST_F(StemLengths, AHairlineStemWornAwayIsReadFromItsDashesOrTheLinesItCrosses)
{
    // 20-pixel spaces, stave lines of one row at rows 100 to 180. A worn copy of a hairline
    // engraving keeps the stem up from the head's top at row 150 as dashes of two rows with twelve
    // rows of white between them (to row 80: 3 spaces from half a space above the head), or only as
    // the pixel below each line it crosses (to row 100's line: 2 spaces; to row 120's: 1). With lines
    // a tenth of a space thick or less nothing else is left of the stem for the walk; on a page of
    // heavier lines, with one line crossed, with the lines alone or a space of white among the
    // dashes, no stem is taken.
    // The own scan's box may sit inside the printed head: dashes three columns past its edge are
    // its stem, four columns past are not.
    enum Marks { Dashes, Crossings, TwoCrossings, OneCrossing, Nothing, DashesAndASpace };
    const struct { const char* name; Marks marks; int32_t thickness, length, column = 221; } cases[] = {
        {"dashes", Dashes, 1, 3},
        {"the pixels below three lines", Crossings, 1, 2},
        {"the pixels below two lines", TwoCrossings, 1, 1},
        {"two-pixel lines in 20-pixel spaces", Crossings, 2, 2},
        {"dashes beside three-pixel lines", Dashes, 3, 0},
        {"the pixel below one line", OneCrossing, 1, 0},
        {"the lines alone", Nothing, 1, 0},
        {"a space of white among the dashes", DashesAndASpace, 1, 0},
        {"dashes three columns past the edge", Dashes, 1, 3, 225},
        {"the pixels below three lines four columns past", Crossings, 1, 0, 226},
    };
    for (const auto& k : cases) {
        page = DrawnPage(400, 400);
        stave.thickness = int16_t(k.thickness);
        TNoteCandidate c = Head();
        for (int32_t line = 100; line <= 180; line += 20)
            page.box(0, line, 400, line + 1);
        if (k.marks == Dashes)
            for (int32_t y = 80; y < 150; y += 14)
                page.box(k.column, y, k.column + 1, y + 2);
        if (k.marks == DashesAndASpace)
            for (int32_t y : {80, 130, 144})
                page.box(k.column, y, k.column + 1, y + 4);
        for (int32_t line = 100; line <= 140; line += 20)
            if (k.marks == Crossings || (k.marks == TwoCrossings && line >= 120) ||
                (k.marks == OneCrossing && line == 140))
                page.set(k.column, line + 1);
        c = Measure(c);
        EXPECT_EQ(c.stemLength[UpRight], k.length) << k.name;
        for (int32_t p : {UpLeft, DownLeft, DownRight})
            EXPECT_EQ(c.stemLength[p], 0) << k.name << " place " << p;
        if (k.length > 0) {
            EXPECT_EQ(c.stemOffset[UpRight] >> 8, k.length + 1) << k.name;
        }
    }
}

TEST_F(StemLengths, AHairlineChordsHeadsStandOnTheStemItsEndHeadFound)
{
    // 20-pixel spaces. A chord's end head (22 x 18, its top at row 150, position 14) has the stem
    // the walk found beyond it, 3 spaces down at its left edge or up at its right; a head of its
    // column a third further along (position 16 or 12, the white between as given) has none. On
    // stave lines a tenth of a space thick it stands on that stem, a space longer; then a third
    // head a fourth further along stands on it too.
    const struct { const char* name; int32_t slot, thickness, white, shift, length, third; } cases[] = {
        {"down, heads touching", DownLeft, 1, 0, 0, 4, 6},
        {"down, eight rows of white", DownLeft, 1, 8, 0, 4, 6},
        {"down, two pixels to the left", DownLeft, 2, 8, -2, 4, 6},
        {"down, four pixels to the right", DownLeft, 1, 8, 4, 4, 6},
        {"up, heads touching", UpRight, 1, 0, 0, 4, 6},
        {"down, a space of white", DownLeft, 1, 20, 0, 0, 0},
        {"down, beside the column", DownLeft, 1, 0, 6, 0, 0},
        {"down, three-pixel lines", DownLeft, 3, 0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        stave.thickness = int16_t(k.thickness);
        const bool down = k.slot == DownLeft;
        std::vector<TNoteCandidate> v(3, Head());
        v[0].position = 14;
        v[0].stemLength[k.slot] = 3;
        v[0].stemOffset[k.slot] = int16_t(4 * unit + 256 * 4);
        const int32_t dy = down ? -(18 + k.white) : 18 + k.white;
        v[1].position = int16_t(down ? 16 : 12);
        v[1].top = int16_t(150 + dy), v[1].bottom = int16_t(v[1].top + 18);
        v[1].left = int16_t(200 + k.shift), v[1].right = int16_t(222 + k.shift);
        v[2].position = int16_t(down ? 19 : 9);
        v[2].top = int16_t(v[1].top + (down ? -26 : 26)), v[2].bottom = int16_t(v[2].top + 18);
        v[2].left = v[1].left, v[2].right = v[1].right;
        StandHairlineChordHeadsOnTheirStem(v.data(), 3, 0, &stave, 1, 1, 20);
        for (int32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(v[1].stemLength[p], p == k.slot ? k.length : 0) << k.name << " place " << p;
            EXPECT_EQ(v[2].stemLength[p], p == k.slot ? k.third : 0) << k.name << " place " << p;
        }
        if (k.length > 0) {
            EXPECT_EQ(v[1].stemOffset[k.slot], int16_t(4 * unit + (down ? -k.shift : k.shift) + 256 * (k.length + 1)))
                << k.name;
        }
        EXPECT_EQ(v[0].stemLength[k.slot], 3) << k.name;
    }
}

TEST_F(StemLengths, AStemEndingAtTheFarHeadOfItsColumnIsTheChordsInk)
{
    // 20-pixel spaces; heads 22 x 18. A chord of three heads in one column, its middle head at rows
    // 150-168 (position 14), one a third above (rows 129-147, 16) and one a fourth below (rows
    // 181-199, 11). A stem from an end head over the others that ends within half a space of the
    // far head's edge is their ink and goes; a stem past it stays, and so does any stem of a head
    // alone in its column.
    const struct { const char* name; int32_t head, slot, length; bool alone, kept; } cases[] = {
        {"up from the lowest head to the top head", 2, UpLeft, 2, false, false},
        {"up from the lowest head, a space further", 2, UpLeft, 3, false, true},
        {"down from the top head to the lowest", 1, DownRight, 2, false, false},
        {"down from the top head past the lowest", 1, DownLeft, 4, false, true},
        {"up from the middle head to the top head", 0, UpRight, 1, false, false},
        {"up from a head alone", 0, UpLeft, 1, true, true},
    };
    for (const auto& k : cases) {
        std::vector<TNoteCandidate> v(3, Head());
        v[0].position = 14;
        v[1].position = 16, v[1].top = 129, v[1].bottom = 147;
        v[2].position = 11, v[2].top = 181, v[2].bottom = 199;
        if (k.alone)
            v[1].left = v[2].left = 300, v[1].right = v[2].right = 322;
        v[size_t(k.head)].stemLength[k.slot] = int16_t(k.length);
        DropStemsOverOwnChord(v.data(), 3, k.head, 20, 10);
        EXPECT_EQ(v[size_t(k.head)].stemLength[k.slot], k.kept ? k.length : 0) << k.name;
    }
}

TEST_F(StemLengths, NoteHeadsInBox)
{
    std::vector<TNoteCandidate> v(3);
    for (int32_t i = 0; i < 3; ++i) {
        v[size_t(i)].left = int16_t(100 + 30 * i), v[size_t(i)].right = int16_t(120 + 30 * i);
        v[size_t(i)].top = 150, v[size_t(i)].bottom = 168;
        v[size_t(i)].headCode = 5 + i;
        v[size_t(i)].stemLength[2] = int16_t(i);
    }
    int32_t stem = -1, chord = 0;
    EXPECT_EQ(NoteHeadsInBox(v.data(), 3, &stave, 1, 0, 0, 400, 0, 400, -1, &stem, &chord), 5);
    EXPECT_EQ(stem, 2);
    EXPECT_EQ(chord, 1);
    EXPECT_EQ(NoteHeadsInBox(v.data(), 3, &stave, 1, 0, 0, 400, 0, 400, 0, nullptr, nullptr), 6);
    EXPECT_EQ(NoteHeadsInBox(v.data(), 3, &stave, 1, 0, 121, 125, 0, 400, -1, nullptr, nullptr), -1);
    EXPECT_EQ(NoteHeadsInBox(v.data(), 3, &stave, 1, 0, 0, 400, 200, 400, -1, nullptr, nullptr), -1);
    v[0].isSmallHead = 1;
    v[1].doubt = 6;
    EXPECT_EQ(NoteHeadsInBox(v.data(), 3, &stave, 1, 0, 0, 400, 0, 400, -1, nullptr, nullptr), 7);
}

}  // namespace

// The column scan on seeded strokes and blots, bands reaching every edge of the page and rows
// running off its foot, against the digest of what the scan answered when it read each pixel and
// its neighbours one call at a time.
TEST(StemColumnScan, SeededPagesGiveTheResultsOfThePixelByPixelScan)
{
    ResetInterpretationScale();
    DrawnPage page(203, 120);
    uint32_t seed = 11;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t k = 0; k < 90; ++k) {
        const int32_t x0 = int32_t(next() % 203), y0 = int32_t(next() % 120);
        if (k % 3 == 0) {   // upright strokes, some broken
            const int32_t length = int32_t(next() % 70), thick = 1 + int32_t(next() % 3);
            for (int32_t i = 0; i < length; ++i)
                if (next() % 9)
                    page.box(x0, y0 + i, x0 + thick, y0 + i + 1);
        } else {
            // Drawn one after the other, so that every compiler draws the same page.
            const int32_t rows = 1 + int32_t(next() % 4), columns = 1 + int32_t(next() % 25);
            page.box(x0, y0, x0 + columns, y0 + rows);
        }
    }
    const BitImageView view{page.bytes(), page.rowBytes(), page.width, page.height};
    const struct { int32_t unit; uint64_t digest; int32_t found; } pinned[] = {
        {1, 4323178159348364612u, 5240},
        {3, 15992110281801452814u, 3260},
    };
    for (const auto& p : pinned) {
        Interpretation().StaffUnit = p.unit;
        uint64_t digest = 0;
        int32_t found = 0;
        for (int32_t left = -2; left < 203; left += 5)
            for (int32_t top = 0; top < 120; top += 7)
                for (const int32_t width : {6, 13})
                    for (const int32_t rows : {9, 20})
                        for (int32_t mode = 0; mode < 16; ++mode) {
                            int32_t column = -7;
                            const int32_t expected = mode & 1 ? -1 : 4 + (mode & 2);
                            const int32_t r = ScanStemColumns(view, left, top, width, rows, &column, expected,
                                                              (mode >> 2) & 1, (mode >> 3) & 1, mode & 2, mode & 4);
                            found += r > 0;
                            digest = digest * 1000003u + uint64_t(r + 2) * 131u + uint64_t(column + 8);
                        }
        EXPECT_EQ(digest, p.digest) << "unit " << p.unit;
        EXPECT_EQ(found, p.found) << "unit " << p.unit;
    }
    ResetInterpretationScale();
}

// The walk up a worn stem to its beam on seeded pages: dotted stems, beams of every width up to the
// page's edges, stave lines across and specks, walked from every kind of column (the page's edges,
// the stems', paper) both ways at three spaces. The lengths are those the walk gave when the ink
// beside each row was counted a pixel at a time, pinned as the count of stems found and a digest.
TEST(StemLengthsSeeded, WornStemsWalkedOnSeededPagesGiveThePinnedLengths)
{
    struct Draws {
        uint32_t state;
        int32_t Next(int32_t below)
        {
            state = state * 1664525u + 1013904223u;
            return int32_t((state >> 8) % uint32_t(below));
        }
    };
    int32_t found = 0;
    uint64_t digest = 1469598103934665603ull;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        DrawnPage page(203, 260);   // rows of 28 bytes, the last column in the 26th
        Draws d{seed};
        for (int32_t line = 30; line < 250; line += 20)
            page.box(0, line, 203, line + 2);
        for (int32_t n = 0; n < 24; ++n) {
            const int32_t x = d.Next(215) - 6, top = d.Next(200), width = d.Next(130) + 4, thick = d.Next(10) + 2;
            page.box(std::max(x, 0), top, std::min(x + width, 203), top + thick);   // a beam
            const int32_t stem = d.Next(203), every = d.Next(12) + 2, rows = d.Next(3) + 1;
            for (int32_t y = top + thick; y < std::min(top + thick + 120, 260); ++y)
                if ((y - top) % every < rows)
                    page.box(stem, y, std::min(stem + 2, 203), y + 1);
            page.set(d.Next(203), d.Next(260));
        }
        // Ink in the rows' bytes past the last column, which is off the page.
        for (int32_t y = 0; y < 260; ++y) {
            uint8_t* row = page.bytes() + page.rowBytes() * y;
            row[25] = uint8_t(row[25] | 0xF8), row[26] = row[27] = 0xFF;
        }
        const BitImageView view{page.bytes(), page.rowBytes(), page.width, page.height};
        for (int32_t x = 0; x < 203; x += (x < 6 || x > 196) ? 1 : 7)
            for (int32_t y = 5; y < 260; y += 11)
                for (const int32_t direction : {0, 1})
                    for (const int32_t space : {8, 12, 20}) {
                        const int32_t length = FollowDottedStemToBeam(view, x, y, direction, space);
                        found += length > 0;
                        digest = (digest ^ uint64_t(uint32_t(length))) * 1099511628211ull;
                    }
    }
    EXPECT_EQ(found, 335);
    EXPECT_EQ(digest, 7232743473394701674ull);
}
