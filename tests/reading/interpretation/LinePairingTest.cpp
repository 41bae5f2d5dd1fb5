// Hairpins from line candidates: broken pieces merged, two lines meeting at one end paired into a
// wedge, and the wedge anchored at a head of its stave by a mark.
#include "reading/interpretation/CurveAttachment.h"
#include "reading/interpretation/LinePairing.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kA = 2;  // the tracer's half step at 300 dpi

// The ends are given left to right with y growing downward. The three fields after them start at
// 0, so values found there after pairing were put there by the code under test.
TLineCandidate Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { return TLineCandidate{x1, y1, x2, y2, 0, 0, 0}; }

// A head 12 wide and 10 high, centred on its stave. Staff 0 gives 415 to 425 in the stave 400 to
// 440, and staff 1 gives 615 to 625 in the stave 600 to 640, so the middles are 420 and 620, the
// same heights the wedge cases expect as referenceY.
TNoteCandidate Head(int16_t left, int16_t staff = 0)
{
    TNoteCandidate c{};
    c.left = left, c.right = int16_t(left + 12), c.top = int16_t(415 + 200 * staff), c.bottom = int16_t(c.top + 10);
    c.headCode = 4;
    c.staffNumber = staff;
    return c;
}

struct Mark {
    int16_t code;
    int32_t value;
};

// The three staves are 40 high, with tops at 400, 600 and 800. Staves 0 and 1 form system 0 and
// stave 2 belongs to system 1, which lets a case place a wedge outside the system being paired.
class LinePairing : public ::testing::Test {
protected:
    TStaveRecord staves[3];
    void SetUp() override
    {
        ResetInterpretationScale();
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2000;
        ReadingPageData.imageHeight = 2000;
        for (int i = 0; i < 3; ++i) {
            staves[i].left = 50, staves[i].right = 1900;
            staves[i].top = int16_t(400 + 200 * i), staves[i].bottom = int16_t(440 + 200 * i);
            staves[i].system = int16_t(i / 2);
        }
    }
    void TearDown() override
    {
        ReadingPageData = PageData{};
        ResetInterpretationScale();
    }
    // Lines before firstOwn count as given by the engine and the rest as the reader's own. The
    // default of 0 makes every line an own line. Results come back in place, in the lines and in
    // the marks of the notes.
    void Pair(std::vector<TLineCandidate>& lines, std::vector<TNoteCandidate>& notes, int32_t firstOwn = 0)
    {
        PairLineCandidates(lines.data(), 0, firstOwn, int32_t(lines.size()), kA, notes.data(), int32_t(notes.size()),
                           staves, 3, 0);
    }
};

TEST_F(LinePairing, WedgesBecomeHairpinsAtTheirHead)
{
    // The opening is half the distance between the far ends: 460 and 484 are 24 apart, which gives
    // 12, and 463 and 477 give 7. Most rejected wedges keep an opening of 0, but the one in the
    // next system is paired, gets its 12 and then finds no head, so its lines stay unconsumed.
    const struct {
        const char* what;
        std::vector<TLineCandidate> lines;
        bool handwritten;
        std::vector<std::vector<Mark>> marks;  // per head of {Head(90), Head(250), Head(90, 1)}
        std::vector<uint8_t> consumed;
        int opening;                            // of line 0 afterwards
        int referenceY;
    } cases[] = {
        {"a crescendo below the stave", {Line(100, 470, 300, 460), Line(100, 472, 300, 484)}, false,
         {{{kHairpinOpensMark, 0}}, {}, {}}, {1, 1}, 12, 420},
        {"a diminuendo below the stave", {Line(100, 460, 300, 470), Line(100, 484, 300, 472)}, false,
         {{{kHairpinClosesMark, 0}}, {}, {}}, {1, 1}, 12, 420},
        {"the partner listed first", {Line(100, 472, 300, 484), Line(100, 470, 300, 460)}, false,
         {{{kHairpinOpensMark, 0}}, {}, {}}, {1, 1}, 12, 420},
        {"a crescendo below the second stave anchors there", {Line(100, 670, 300, 660), Line(100, 672, 300, 684)},
         false, {{}, {}, {{kHairpinOpensMark, 0}}}, {1, 1}, 12, 620},
        {"left ends 14 apart", {Line(100, 470, 300, 460), Line(100, 484, 300, 494)}, false, {{}, {}, {}}, {0, 0}, 0, 0},
        {"right ends 81 apart", {Line(100, 470, 300, 430), Line(100, 472, 300, 511)}, false, {{}, {}, {}}, {0, 0}, 0, 0},
        {"an opening of 5 at 300 dpi", {Line(100, 470, 300, 465), Line(100, 470, 300, 475)}, false, {{}, {}, {}},
         {0, 0}, 0, 0},
        {"far ends apart in x", {Line(100, 470, 300, 463), Line(100, 470, 250, 477)}, false, {{}, {}, {}},
         {0, 0}, 0, 0},
        {"far ends apart in x in handwriting", {Line(100, 470, 300, 463), Line(100, 470, 250, 477)}, true,
         {{{kHairpinOpensMark, 0}}, {}, {}}, {1, 1}, 7, 420},
        {"a wedge steeper than its proportion", {Line(100, 470, 120, 470), Line(100, 472, 120, 500)}, false,
         {{}, {}, {}}, {0, 0}, 0, 0},
        {"a wedge in the next system's stave", {Line(100, 870, 300, 860), Line(100, 872, 300, 884)}, false,
         {{}, {}, {}}, {0, 0}, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This switch is global and is not reset by the fixture. The last case of the table sets
        // it to false, so the tests after this one run without it; a handwritten case added at the
        // end would change that.
        Interpretation().HandwrittenMusicActive = c.handwritten;
        std::vector<TLineCandidate> lines = c.lines;
        std::vector<TNoteCandidate> notes = {Head(90), Head(250), Head(90, 1)};
        Pair(lines, notes);
        for (size_t n = 0; n < notes.size(); ++n) {
            // An assertion rather than an expectation, because the loop below reads as many marks
            // as the case lists and must not go past those the note really has.
            ASSERT_EQ(size_t(notes[n].markCount), c.marks[n].size()) << n;
            for (size_t m = 0; m < c.marks[n].size(); ++m) {
                EXPECT_EQ(notes[n].marks[m].code, c.marks[n][m].code);
                // The mark's work value is the index of the wedge's line. It is 0 in each case
                // here, also when the partner is listed first, because both lines pair into the
                // one with the lower index.
                EXPECT_EQ(notes[n].marks[m].work, c.marks[n][m].value);
            }
        }
        for (size_t l = 0; l < lines.size(); ++l)
            EXPECT_EQ(lines[l].flags & kLineConsumed, c.consumed[l]) << l;
        EXPECT_EQ(lines[0].opening, c.opening);
        EXPECT_EQ(lines[0].referenceY, c.referenceY);
    }
}

// The lines are those of the first crescendo case, which is known to pair, so a missing mark can
// only come from the kind of the head.
TEST_F(LinePairing, AnyHeadAnchorsButNotAnotherEntry)
{
    const struct {
        const char* what;
        uint8_t headCode, entryKind;
        bool anchored;
    } cases[] = {
        {"a black head", kHeadBlack, 0, true},
        {"a white head", kHeadWhite, 0, true},
        {"a whole note", kHeadWhole, 0, true},
        {"an entry that is no head", kHeadBlack, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TLineCandidate> lines = {Line(100, 470, 300, 460), Line(100, 472, 300, 484)};
        std::vector<TNoteCandidate> notes = {Head(90)};
        notes[0].headCode = c.headCode, notes[0].entryKind = c.entryKind;
        Pair(lines, notes);
        EXPECT_EQ(notes[0].markCount, c.anchored ? 1 : 0);
    }
}

TEST_F(LinePairing, BrokenPiecesMergeIntoOneLine)
{
    const struct {
        const char* what;
        std::vector<TLineCandidate> lines;
        TLineCandidate merged;  // line 0 afterwards
        std::vector<uint8_t> consumed;
    } cases[] = {
        {"collinear pieces 3a apart", {Line(100, 470, 200, 470), Line(206, 470, 300, 470)}, Line(100, 470, 300, 470),
         {0, 1}},
        {"collinear pieces 5a apart stay apart", {Line(100, 470, 200, 470), Line(210, 470, 300, 470)},
         Line(100, 470, 200, 470), {0, 0}},
        {"a piece continuing to the left", {Line(206, 470, 300, 470), Line(100, 471, 200, 471)},
         Line(100, 471, 300, 470), {0, 1}},
        {"a piece 4a lower does not continue", {Line(100, 470, 200, 470), Line(204, 478, 300, 478)},
         Line(100, 470, 200, 470), {0, 0}},
        {"overlapping falling pieces take the outermost ends", {Line(100, 460, 200, 470), Line(150, 465, 300, 480)},
         Line(100, 460, 300, 480), {0, 1}},
        {"a rising piece does not join a falling line", {Line(100, 460, 200, 470), Line(204, 470, 300, 466)},
         Line(100, 460, 200, 470), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TLineCandidate> lines = c.lines;
        // With no heads there is nothing to anchor to, so a consumed flag in these cases can come
        // from merging alone.
        std::vector<TNoteCandidate> notes;
        Pair(lines, notes);
        EXPECT_EQ(lines[0].x1, c.merged.x1);
        EXPECT_EQ(lines[0].y1, c.merged.y1);
        EXPECT_EQ(lines[0].x2, c.merged.x2);
        EXPECT_EQ(lines[0].y2, c.merged.y2);
        for (size_t l = 0; l < lines.size(); ++l)
            EXPECT_EQ(lines[l].flags & kLineConsumed, c.consumed[l]) << l;
    }
}

TEST_F(LinePairing, AFullMarkListTakesNoHairpin)
{
    std::vector<TLineCandidate> lines = {Line(100, 470, 300, 460), Line(100, 472, 300, 484)};
    std::vector<TNoteCandidate> notes = {Head(90), Head(250)};
    // Only the count is raised; the mark entries themselves stay zero. That is enough to make the
    // head at 90 full and send the hairpin to the head at 250.
    notes[0].markCount = kMaxAttachedMarks;
    Pair(lines, notes);
    EXPECT_EQ(notes[0].markCount, kMaxAttachedMarks);
    ASSERT_EQ(notes[1].markCount, 1);  // the next nearest head that has room
    EXPECT_EQ(notes[1].marks[0].code, kHairpinOpensMark);
}

TEST_F(LinePairing, AWedgeWithoutAHeadKeepsItsOpeningAndStaysFree)
{
    std::vector<TLineCandidate> lines = {Line(100, 470, 300, 460), Line(100, 472, 300, 484)};
    std::vector<TNoteCandidate> notes = {Head(90, 1)};
    notes[0].staffNumber = 5;  // no head on the wedge's stave
    Pair(lines, notes);
    EXPECT_EQ(notes[0].markCount, 0);
    EXPECT_EQ(lines[0].opening, 12);
    // The first line's far end has moved from 460 to the middle of the opening, (460 + 484) / 2 =
    // 472. Pairing therefore changes the line even when no head takes the wedge, and only the
    // consumed flags tell that it is still free.
    EXPECT_EQ(lines[0].y2, 472);
    EXPECT_EQ(lines[0].flags & kLineConsumed, 0);
    EXPECT_EQ(lines[1].flags & kLineConsumed, 0);
}

// The second head is moved to 200 to 212, with its stem on the right. There the upper line passes
// at about y 464, between the beam lines at 455 and 475, and the lower one at about 479. With
// firstOwn at 1 only the lower line is an own line, and that alone is enough to prevent the pair;
// with 2 neither is, and the wedge is anchored.
TEST_F(LinePairing, OwnLinesThroughABeamedStemEndPairWithNothing)
{
    TNoteCandidate beamed = Head(600);
    beamed.headCode = 3, beamed.valueByBeams = 1, beamed.stemOnRight = 1, beamed.spaceHeight = 10;
    beamed.stageWord1 = 455, beamed.stageWord2 = 475;  // the beam lines at the stem's end
    for (int32_t firstOwn : {0, 1, 2}) {
        SCOPED_TRACE(firstOwn);
        std::vector<TLineCandidate> lines = {Line(100, 470, 300, 460), Line(100, 472, 300, 484)};
        std::vector<TNoteCandidate> notes = {Head(90), beamed};
        notes[1].left = 200, notes[1].right = 212;
        Pair(lines, notes, firstOwn);
        // Lines given by the engine (before the first own line) are not asked about stems.
        EXPECT_EQ(notes[0].markCount, firstOwn == 2 ? 1 : 0);
    }
}

}  // namespace
