// Curves tied to the notes of a staff: slurs between two heads, ties that run on from one head, and
// the limits of the neighbouring stave and of full mark lists.
#include "reading/CurveAttachment.h"
#include "reading/CurveTracer.h"
#include "reading/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how curves and hairpins become marks on note heads. The fixture sets up the global page
// data and two staves; the tests build heads and a curve or a wedge of two lines, run
// ClassifyCurveCandidates or AnchorHairpin, and read the marks written back into the heads. For
// hairpins they also read the flags and reference row left in the lines. Since the calls change
// their arguments, a test that calls twice must decide whether to keep or rebuild them.
class CurveAttachment : public ::testing::Test {
protected:
    TStaveRecord staves[2];
    void SetUp() override
    {
        // The page data is global, so it is set from blank here and cleared again in TearDown to
        // keep one test's page out of the next.
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2000;
        ReadingPageData.imageHeight = 2000;
        for (int i = 0; i < 2; ++i) {
            // The staves cover rows 400 to 440 and 480 to 520, leaving a gap whose middle is row
            // 460. The rows in the case tables below depend on these numbers.
            staves[i].left = 50, staves[i].right = 1900, staves[i].systemIndex = int16_t(i + 1);
            staves[i].top = int16_t(400 + 80 * i), staves[i].bottom = int16_t(440 + 80 * i);
        }
    }
    void TearDown() override { ReadingPageData = PageData{}; }
    static TNoteCandidate Head(int16_t left, int16_t top, uint8_t stemDown = 0)
    {
        TNoteCandidate c{};
        c.left = left, c.right = int16_t(left + 12), c.top = top, c.bottom = int16_t(top + 10);
        c.headCode = 4;
        c.stemDown = stemDown;
        return c;
    }
    static TCurveCandidate Hanging(int16_t x1, int16_t x2, uint8_t height)
    {
        // Both ends lie on row 435, just under a head with its top at 420 (bottom 430); height
        // alone moves the apex.
        return TCurveCandidate{x1, 435, x2, 435, 63, height};
    }
    // Marks are added to the notes passed in, so calling this again with the same vector tests a
    // repeat.
    void Classify(std::vector<TNoteCandidate>& notes, const TCurveCandidate& curve)
    {
        ClassifyCurveCandidates(notes.data(), int32_t(notes.size()), &curve, 0, 1, 0, 5.0, staves, 2, 0);
    }
};

TEST_F(CurveAttachment, CurvesBecomeSlursTiesOrNothing)
{
    // A head at left 100 ends at x 112. The curve from 106 to 206 therefore starts under the first
    // head and ends under the second, the one from 108 to 140 runs on past its head, and the one
    // from 100 to 110 never gets beyond it. The dropped curve differs from the first case only in
    // its fifth field, 255 in place of 63.
    const struct {
        const char* what;
        std::vector<TNoteCandidate> notes;
        TCurveCandidate curve;
        std::vector<std::vector<int16_t>> marks;  // codes per note
    } cases[] = {
        {"a slur between two heads", {Head(100, 420), Head(200, 420)}, Hanging(106, 206, 10),
         {{kCurveStartMark}, {kCurveEndMark}}},
        {"a tie from a chord column with nothing after it", {Head(100, 420), Head(101, 428), Head(300, 420, 1)},
         Hanging(108, 140, 10), {{}, {kCurveOneNoteMark}, {}}},
        {"a one-note curve followed by a head of the same stem", {Head(100, 420), Head(300, 420)},
         Hanging(108, 140, 10), {{}, {}}},
        {"a one-note curve that does not reach past its head", {Head(100, 420)}, Hanging(100, 110, 10), {{}}},
        {"an apex below the next stave's top line", {Head(100, 420), Head(200, 420)}, Hanging(106, 206, 100),
         {{}, {}}},
        {"a head of the next stave under the curve lowers the limit",
         {Head(100, 420), Head(200, 420), Head(150, 441)}, Hanging(106, 206, 10), {{}, {}, {}}},
        {"a dropped curve", {Head(100, 420), Head(200, 420)}, TCurveCandidate{106, 435, 206, 435, 255, 10},
         {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Head() sets no staff number, so the next-stave case is recognised by words in its label.
        // Rewording that label would leave its third head on staff 0.
        std::vector<TNoteCandidate> notes = c.notes;
        if (std::string(c.what).find("next stave under") != std::string::npos)
            notes[2].staffNumber = 1;
        Classify(notes, c.curve);
        for (size_t i = 0; i < notes.size(); ++i) {
            // Stops the test on a wrong count, so that the loop below compares only marks that
            // were really written.
            ASSERT_EQ(size_t(notes[i].markCount), c.marks[i].size()) << i;
            for (size_t m = 0; m < c.marks[i].size(); ++m) {
                EXPECT_EQ(notes[i].marks[m].code, c.marks[i][m]);
                EXPECT_EQ(notes[i].marks[m].work, 0);
            }
        }
    }
}

TEST_F(CurveAttachment, TheApexTestSeesTheNextStave)
{
    // Confirms the premise of the table above: with the lower stave's top at 480, height 10 keeps
    // the apex above it and height 100 puts it below.
    EXPECT_LT(CurveApexOf(Hanging(106, 206, 10)).y, staves[1].top);
    EXPECT_GT(CurveApexOf(Hanging(106, 206, 100)).y, staves[1].top);
}

TEST_F(CurveAttachment, FullMarkListsAndRepeatsGetNoMore)
{
    std::vector<TNoteCandidate> notes = {Head(100, 420), Head(200, 420)};
    const TCurveCandidate curve = Hanging(106, 206, 10);
    Classify(notes, curve);
    // The second pass finds the slur's marks already there and must leave each count at 1.
    Classify(notes, curve);
    EXPECT_EQ(notes[0].markCount, 1);
    EXPECT_EQ(notes[1].markCount, 1);
    notes = {Head(100, 420), Head(200, 420)};
    // Only the end head is full, yet the start head must stay unmarked too: a slur gets both its
    // marks or neither.
    notes[1].markCount = kMaxAttachedMarks;
    Classify(notes, curve);
    EXPECT_EQ(notes[0].markCount, 0);
}

// A wedge of two lines from x1 to x2 around row y; the first line carries the hairpin.
std::vector<TLineCandidate> Wedge(int16_t x1, int16_t x2, int16_t y)
{
    // Both lines start at (x1, y) and are 12 rows apart at x2. The shape is the same for a
    // decrescendo; only the meetsLeft argument tells the two apart.
    return {TLineCandidate{x1, y, x2, int16_t(y - 6), 0, 0, 0}, TLineCandidate{x1, y, x2, int16_t(y + 6), 0, 0, 0}};
}

TEST_F(CurveAttachment, HairpinsAreAnchoredAtTheHeadNearestTheirStart)
{
    // A head is 12 wide, so a hairpin from 100 to 123 (23) is too short for it and one from 100 to
    // 124 (24) just passes. Row 462 is 22 below the upper stave and 18 above the lower, and the
    // upper head near the start still wins; at row 470 the distances are 30 and 10, and only the
    // lower stave's head counts.
    const struct {
        const char* what;
        std::vector<TNoteCandidate> notes;
        std::vector<int16_t> staffs;      // staff number per note
        int16_t x1, x2, y;
        bool meetsLeft;
        int anchored;                     // note index, -1 none
        int32_t referenceY;
    } cases[] = {
        {"below the first stave, the head nearest the left end", {Head(100, 420), Head(180, 420), Head(260, 420)},
         {0, 0, 0}, 170, 330, 452, true, 1, 420},
        {"a decrescendo", {Head(100, 420), Head(180, 420)}, {0, 0}, 110, 330, 452, false, 0, 420},
        {"the head is more than half as wide as the hairpin", {Head(100, 420)}, {0, 0}, 100, 123, 452, true, -1, 0},
        {"half as wide exactly", {Head(100, 420)}, {0}, 100, 124, 452, true, 0, 420},
        {"between the staves: the upper stave's head is nearer the start",
         {Head(150, 420), Head(300, 500)}, {0, 1}, 160, 330, 462, true, 0, 420},
        {"nearer the lower stave: only its heads", {Head(150, 420), Head(300, 500)}, {0, 1}, 160, 330, 470, true, 1, 500},
        {"no head on the nearest stave", {Head(150, 420)}, {0}, 160, 330, 490, true, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TNoteCandidate> notes = c.notes;
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i].staffNumber = c.staffs[i];
        std::vector<TLineCandidate> lines = Wedge(c.x1, c.x2, c.y);
        lines.insert(lines.begin(), TLineCandidate{});  // the hairpin's index is 1
        const bool anchored = AnchorHairpin(lines.data(), 1, 2, c.meetsLeft, notes.data(), int32_t(notes.size()),
                                            staves, 2, 0);
        ASSERT_EQ(anchored, c.anchored >= 0);
        for (size_t i = 0; i < notes.size(); ++i) {
            ASSERT_EQ(notes[i].markCount, int(i) == c.anchored ? 1 : 0) << i;
            if (int(i) != c.anchored)
                continue;
            EXPECT_EQ(notes[i].marks[0].code, c.meetsLeft ? kHairpinOpensMark : kHairpinClosesMark);
            EXPECT_EQ(notes[i].marks[0].work, 1);
        }
        // On success this is the top row of the anchoring head; otherwise it keeps the 0 given by
        // Wedge.
        EXPECT_EQ(lines[1].referenceY, c.referenceY);
        EXPECT_EQ(lines[1].flags, anchored ? kLineConsumed : 0);
        EXPECT_EQ(lines[2].flags, anchored ? kLineConsumed : 0);
        EXPECT_EQ(lines[0].flags, 0);
    }
}

TEST_F(CurveAttachment, AHairpinPassesOverFullHeadsAndOtherSystems)
{
    std::vector<TNoteCandidate> notes = {Head(170, 420), Head(260, 420)};
    // This head starts exactly where the hairpin does and would be the nearest, so the mark can
    // reach the head at 260 only by passing over it.
    notes[0].markCount = kMaxAttachedMarks;
    std::vector<TLineCandidate> lines = Wedge(170, 330, 452);
    ASSERT_TRUE(AnchorHairpin(lines.data(), 0, 1, true, notes.data(), 2, staves, 2, 0));
    EXPECT_EQ(notes[0].markCount, kMaxAttachedMarks);
    EXPECT_EQ(notes[1].markCount, 1);
    notes[1].markCount = kMaxAttachedMarks;
    // The first call flagged both lines as consumed, so a new wedge leaves the full heads as the
    // only reason to refuse.
    lines = Wedge(170, 330, 452);
    EXPECT_FALSE(AnchorHairpin(lines.data(), 0, 1, true, notes.data(), 2, staves, 2, 0));
    // The nearest stave belongs to another system: the group's heads are not taken.
    notes = {Head(170, 500)};
    notes[0].staffNumber = 0;
    // Row 500 lies within the lower stave, now in system 1, while the head there is numbered to
    // staff 0. The test framework builds a new fixture for each test, so this change does not
    // carry over.
    staves[1].system = 1;
    staves[1].systemIndex = 1;
    lines = Wedge(170, 330, 500);
    EXPECT_FALSE(AnchorHairpin(lines.data(), 0, 1, true, notes.data(), 1, staves, 2, 0));
    EXPECT_EQ(notes[0].markCount, 0);
}

}  // namespace
