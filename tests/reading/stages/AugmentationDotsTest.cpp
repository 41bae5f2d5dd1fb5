// The dot pass of the appendage stage on a drawn stave: dots behind a head, the count a head brings
// in, the ten-mark limit, the dot test's window edge, and the chord rule.
#include "DrawnStaves.h"

#include "reading/stages/Accidentals.h"
#include "reading/stages/AugmentationDots.h"

#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct DotPage {
    DrawnStaves page{600, 300};
    TStaveRecord stave = DrawnStave(20, 580, 100, 20, 2);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(8);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(4);
    int32_t noteCount = 0, symbolCount = 0;

    DotPage()
    {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
        for (int32_t j = 0; j < 5; ++j)
            page.line(20, 580, [j](int32_t) { return 100 + 20 * j; }, 2);
        // A black head on the middle line.
        page.box(300, 131, 323, 149);
    }
    ~DotPage() { ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0; }
    TNoteCandidate& Head(int16_t dots = 0)
    {
        TNoteCandidate& n = notes[size_t(noteCount++)];
        n = {};
        n.left = 300;
        n.right = 324;
        n.top = 130;
        n.bottom = 150;
        n.position = 16;
        n.headCode = kHeadBlack;
        n.dotCount = dots;
        n.confidence = 100;
        n.headWidth = 24;
        n.spaceHeight = 20;
        n.source = kSourceOwnScan;
        return n;
    }
    void Dot(int32_t x) { page.box(x, 125, x + 6, 131); }   // in the space above the middle line
    BitImage Image() { return BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}; }
    bool Read() { return FindDots(Image(), &stave, 1, notes.data(), noteCount, symbols.data(), symbolCount, 0); }
};

TEST(AugmentationDots, TheCountComesFromTheDotsAndWhatTheHeadBroughtIn)
{
    struct Case {
        int16_t broughtIn;
        int32_t dots;
        int16_t count;
    };
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {3, 1, 1}, {2, 2, 2}, {1, 2, 1}, {0, 2, 2}, {0, 3, 3}};
    for (const Case& k : cases) {
        DotPage p;
        p.Head(k.broughtIn);
        for (int32_t d = 0; d < k.dots; ++d)
            p.Dot(330 + 20 * d);
        ASSERT_TRUE(p.Read());
        const TNoteCandidate& n = p.notes[0];
        EXPECT_EQ(n.dotCount, k.count) << k.broughtIn << " " << k.dots;
        ASSERT_EQ(n.markCount, k.dots > 0 ? 1 : 0) << k.broughtIn << " " << k.dots;
        if (k.dots > 0) {
            // Always a dot mark, never the fingering link below it.
            EXPECT_EQ(n.marks[0].code, 31 + k.count);
            EXPECT_EQ(n.marks[0].doubt, -5);
            EXPECT_LE(n.marks[0].left, 330);
            EXPECT_GE(n.marks[0].right, 330 + 20 * (k.dots - 1) + 6);
        }
    }
}

TEST(AugmentationDots, AHeadWithTenMarksKeepsThemAndGetsItsCount)
{
    DotPage p;
    TNoteCandidate& n = p.Head();
    for (int16_t k = 0; k < kMaxAttachedMarks; ++k)
        n.marks[k] = TAttachedMark{0, 4, 0, 4, int16_t(144 + k), 0, 0, 0, 0};
    n.markCount = kMaxAttachedMarks;
    p.Dot(330);
    ASSERT_TRUE(p.Read());
    EXPECT_EQ(p.notes[0].dotCount, 1);
    EXPECT_EQ(p.notes[0].markCount, kMaxAttachedMarks);
    EXPECT_EQ(p.notes[0].marks[9].code, 153);
}

TEST(AugmentationDots, AStoppedReadingAndOtherStavesLeaveTheCounts)
{
    DotPage p;
    p.Head(2);
    p.Dot(330);
    ReadStopFlag = true;
    EXPECT_FALSE(p.Read());
    ReadStopFlag = false;
    EXPECT_EQ(p.notes[0].dotCount, 2);
    p.stave.kind = 1;   // tablature: not examined
    EXPECT_TRUE(p.Read());
    EXPECT_EQ(p.notes[0].dotCount, 2);
}

TEST(AugmentationDots, ABlobCutByTheWindowsRightColumnIsNoDot)
{
    // The end of a ledger line reaching into the window looks like a dot the window cuts off; the
    // dot itself is found from a probe that holds it whole.
    DotPage p;
    p.page.box(371, 128, 400, 131);
    p.Dot(340);
    int32_t minX = 0, maxX = 0;
    const BitImage image = p.Image();
    EXPECT_FALSE(FindDotBlob(image, 355, 118, 372, 142, 15, 17, 2, &minX, &maxX));
    EXPECT_TRUE(FindDotBlob(image, 337, 118, 352, 142, 15, 17, 2, &minX, &maxX));
    EXPECT_EQ(minX, 340);
    EXPECT_EQ(maxX, 346);
    EXPECT_FALSE(FindDotBlob(image, 337, 118, 344, 142, 15, 17, 2, &minX, &maxX));
}

// The dot test over seeded blots, stems and lines: windows at every third column of the page, from
// off its left edge to past its right one, narrow and wider than a word, against the digest of what
// it found when it read its rows a byte at a time.
TEST(AugmentationDots, SeededWindowsFindTheDotsOfTheByteReads)
{
    DotPage p;
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t k = 0; k < 160; ++k) {
        const int32_t x = int32_t(next() % 600), y = 90 + int32_t(next() % 100);
        // Drawn one after the other, so that every compiler draws the same page.
        const int32_t w = 1 + int32_t(next() % 12);
        const uint32_t tallest = next() % 4 == 0 ? 30 : 9;
        const int32_t h = 1 + int32_t(next() % tallest);
        p.page.box(x, y, std::min(599, x + w), std::min(299, y + h));
    }
    const BitImage image = p.Image();
    uint64_t digest = 0;
    int32_t dots = 0;
    for (const int32_t span : {7, 14, 21, 56, 57, 70})
        for (const int32_t widest : {6, 15})
            for (int32_t top = 96; top < 170; top += 11)
                for (int32_t x = -10; x < 600; x += 3) {
                    int32_t minX = -1, maxX = -1;
                    const bool dot =
                        FindDotBlob(image, x, top, x + span, top + 24, widest, widest + 2, 2, &minX, &maxX);
                    dots += dot;
                    digest = digest * 1000003u + uint64_t(dot) * 7919u + uint64_t(minX + 1) * 131u + uint64_t(maxX + 1);
                }
    EXPECT_EQ(digest, 9128498929798914914u);
    EXPECT_EQ(dots, 1076);
}

TEST(AugmentationDots, AStemEndStandingOnAStaveLineIsNoDot)
{
    // Ink in the space above the middle line, the window from the line above to the line below.
    struct Case {
        const char* what;
        int32_t x0, y0, x1, y1;
        bool dot;
    };
    const Case cases[] = {
        {"a round dot", 350, 125, 356, 131, true},
        {"a dot as tall as twice its width", 350, 125, 353, 131, true},
        {"a stem end down to the line", 350, 126, 352, 138, false},
    };
    for (const Case& k : cases) {
        DotPage p;
        p.page.box(k.x0, k.y0, k.x1, k.y1);
        int32_t minX = 0, maxX = 0;
        EXPECT_EQ(FindDotBlob(p.Image(), 347, 118, 362, 142, 15, 17, 2, &minX, &maxX), k.dot) << k.what;
    }
}

TEST(AugmentationDots, ADotTouchingTheWindowsLeftColumnIsNotFound)
{
    DotPage p;
    p.Dot(330);
    int32_t minX = 0, maxX = 0;
    const BitImage image = p.Image();
    EXPECT_TRUE(FindDotBlob(image, 327, 118, 345, 142, 15, 17, 2, &minX, &maxX));
    EXPECT_EQ(minX, 330);
    EXPECT_EQ(maxX, 336);
    EXPECT_FALSE(FindDotBlob(image, 330, 118, 345, 142, 15, 17, 2, &minX, &maxX));
    // A blob wider than the largest dot is no dot.
    EXPECT_FALSE(FindDotBlob(image, 327, 118, 345, 142, 4, 17, 2, &minX, &maxX));
}

TEST(AugmentationDots, ChordHeadsShareTheRoundedMeanOfTheirCounts)
{
    struct Case {
        std::vector<int16_t> counts;
        int16_t result;
    };
    const Case cases[] = {{{1, 1, 0}, 1}, {{2, 2, 1}, 2}, {{1, 0, 0}, 0}, {{3, 3, 2}, 3}, {{0, 0, 1, 1}, 1}};
    for (const Case& k : cases) {
        DotPage p;
        for (size_t i = 0; i < k.counts.size(); ++i) {
            TNoteCandidate& n = p.Head(k.counts[i]);
            n.top = int16_t(130 - 20 * i);
            n.bottom = int16_t(150 - 20 * i);
            n.position = int16_t(16 + 2 * i);
            n.stemLength[1] = 3;   // up, at the right: one stem
            n.stemOnRight = 1;
        }
        HarmoniseChordDots(p.notes.data(), &p.noteCount, &p.stave, 1, 0);
        for (size_t i = 0; i < k.counts.size(); ++i)
            EXPECT_EQ(p.notes[i].dotCount, k.result) << i;
    }
    // A head of another code is no part of the chord.
    DotPage p;
    p.Head(2).stemLength[1] = 3;
    TNoteCandidate& white = p.Head(0);
    white.headCode = kHeadWhite;
    white.stemLength[1] = 3;
    HarmoniseChordDots(p.notes.data(), &p.noteCount, &p.stave, 1, 0);
    EXPECT_EQ(p.notes[0].dotCount, 2);
    EXPECT_EQ(p.notes[1].dotCount, 0);
}

} // namespace

namespace {

// One head shared by a stem-down and a stem-up voice is two records of one box; the dot printed
// beside it lengthens the longer note only (a dotted quarter under beamed sixteenths), while two
// notes of one value keep it both and heads of other boxes are left alone.
TEST(AugmentationDots, ASharedHeadsDotGoesToTheLongerNote)
{
    struct Case {
        const char* what;
        int32_t downKind, upKind, upShift;
        int16_t downDots, upDots;
    };
    const Case cases[] = {
        {"quarter down, sixteenth up", kHeadBlack, 3, 0, 1, 0},
        {"sixteenth down, quarter up", 3, kHeadBlack, 0, 0, 1},
        {"eighths both ways", 4, 4, 0, 1, 1},
        {"another box", kHeadBlack, 3, 30, 1, 1},
    };
    for (const Case& k : cases) {
        DotPage p;
        TNoteCandidate& down = p.Head(1);
        down.headCode = k.downKind;
        down.stemDown = 1;
        down.stemLength[2] = 3;
        TNoteCandidate& up = p.Head(1);
        up.headCode = k.upKind;
        up.stemLength[1] = 3;
        up.stemOnRight = 1;
        up.left = int16_t(up.left + k.upShift);
        up.right = int16_t(up.right + k.upShift);
        HarmoniseChordDots(p.notes.data(), &p.noteCount, &p.stave, 1, 0);
        EXPECT_EQ(p.notes[0].dotCount, k.downDots) << k.what;
        EXPECT_EQ(p.notes[1].dotCount, k.upDots) << k.what;
    }
}

} // namespace
