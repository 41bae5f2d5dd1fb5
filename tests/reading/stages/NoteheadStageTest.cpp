/*
 * Runs the notehead stage and its matcher on small pages drawn in memory, where the place and kind
 * of each head are known beforehand. Stage tests draw staves, heads, stems or typeset pixel
 * pictures on a NoteheadPage, run one stave through FindNoteheads and check the records it
 * appends. Matcher tests call MatchNoteheadAt directly, one column and one window of rows at a
 * time, and read the slots it fills. The engine's part is played by hooks: a process-wide call
 * table for the stage and a pointer in the run for the matcher. Both, like the stave scale,
 * outlive a single call, so the fixtures set them before use, scale first, and put the call table
 * back afterwards.
 */
#include "NoteheadPage.h"

#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

// Fixture for whole-stage runs. GoogleTest builds a new one for each test, so `run` starts fresh
// per test, but it carries over between several Run calls inside one test. The engine call table
// and the stop flag are global and have to be put back by hand.
class NoteheadStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body is not run, so a build without the
        // resource reports skipped tests rather than failing ones. TearDown still runs after a
        // skip.
        if (!NoteheadPage::LoadNotation())
            GTEST_SKIP() << "no Notation in the build's resources";
        // The engine gives no heads; the stems are measured as in a reading.
        NoteheadEngine() = EngineRecordCalls();
        // A null hook means no engine heads enter the records, so whatever a test counts was found
        // by the stage's own scan. Tests that need engine heads put their own hook here before
        // calling Run.
        NoteheadEngine().addEngineNoteCandidates = nullptr;
        ReadingRun.UseHandwritingEngine = 0;
        PollReadCancel(0);
    }
    void TearDown() override
    {
        // Both are process-wide. A hook or a raised stop flag left behind by one test would reach
        // the next one, and a raised flag alone makes FindNoteheads answer false.
        NoteheadEngine() = EngineRecordCalls();
        ReadStopFlag = false;
    }
    // Reads one stave of the page into p.notes. Width in words and height go in as last indices,
    // one less than the counts. noteCount is both input and output, so new records are appended
    // after those already there; each case below therefore builds a page of its own.
    bool Run(NoteheadPage& p, int32_t stave)
    {
        return FindNoteheads(run, p.page.bytes(), p.page.wordsLess1, p.page.height - 1, p.staves, &p.count, stave,
                             p.notes.data(), &p.noteCount, 0, 0);
    }
    // Holds what the stage learns and keeps during a run, such as the head width estimate that two
    // tests read back after Run.
    NoteheadRun run;
};

// Covers both kinds of head on lines and in spaces, from the second ledger line below the stave to
// the second above it. Even positions are lines: 12 is the bottom line and 20 the top one, so 8
// and 24 lie two ledger lines outside.
TEST_F(NoteheadStage, FindsEachDrawnHeadOnceAtItsPosition)
{
    NoteheadPage p(1400, 500, 20, 2);
    p.addStave(40, 1360, 200);
    std::vector<DrawnHead> heads;
    int32_t x = 100;
    // Seventeen heads, 70 columns apart and so well clear of each other, the last at column 1220.
    // Positions divisible by three (9, 12, 15, 18, 21, 24) are drawn open and the other eleven
    // filled, which puts open heads on lines as well as in spaces.
    for (int32_t position = 8; position <= 24; ++position, x += 70)
        heads.push_back(DrawnHead{x, position, position % 3 != 0});
    for (const DrawnHead& h : heads)
        p.head(0, h);
    EXPECT_TRUE(Run(p, 0));
    for (const DrawnHead& h : heads) {
        int32_t n = 0;
        for (int32_t i = 0; i < p.noteCount; ++i) {
            const TNoteCandidate& c = p.notes[i];
            // x + 10 lies near the middle of the drawn head, so a reading that only touches its
            // edge does not count. With the heads 70 columns apart, a box of normal width can hold
            // the middle of one head only.
            if (c.left <= h.x + 10 && c.right >= h.x + 10)
                n += c.position == h.position && (c.headCode == kHeadWhite) == !h.filled;
        }
        if (n != 1)
            ADD_FAILURE() << "head at " << h.x << " position " << h.position << (h.filled ? " black" : " white")
                          << " found " << n << " times";
    }
    // The loop above looks only at the heads' own columns. The total also catches readings on bare
    // stave between them.
    EXPECT_EQ(p.noteCount, int32_t(heads.size()));
}

}  // namespace

namespace {

// Counts the records at a position whatever their column, head code or source, so it suits pages
// where a position is drawn once.
int32_t CountAt(const NoteheadPage& p, int32_t position)
{
    int32_t n = 0;
    for (int32_t i = 0; i < p.noteCount; ++i)
        n += p.notes[size_t(i)].position == position;
    return n;
}

// Two cases in which no head may come out: a stave of a kind that is not scanned although a head
// is drawn on it, and a normal stave with nothing on it. Both still answer true, since finding
// nothing is not a failure.
TEST_F(NoteheadStage, StaveKindsAndEmptyStaves)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.staves[0].kind = 1;   // TAB
    p.head(0, DrawnHead{200, 14, true});
    EXPECT_TRUE(Run(p, 0));
    EXPECT_EQ(p.noteCount, 0);
    p.staves[0].kind = 0;   // a stave with no heads: the main sweep expects one space
    NoteheadPage q(600, 300, 20, 2);
    q.addStave(40, 560, 100);
    EXPECT_TRUE(Run(q, 0));
    EXPECT_EQ(q.noteCount, 0);
    // With no head to measure, the estimate falls back to the stave's line distance, 20 pixels
    // here. The next test has the other side, a drawn head that lifts the estimate above 20.
    EXPECT_EQ(run.HeadWidthEstimate, 20);
}

// One head is met by the trial sweep that measures the width and again by the main sweep. A count
// of one shows that the trial's record does not stay beside the main one.
TEST_F(NoteheadStage, TrialSweepRecordsAreDroppedAndTheWidthMeasured)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.head(0, DrawnHead{200, 15, true});
    EXPECT_TRUE(Run(p, 0));
    EXPECT_EQ(p.noteCount, 1);
    EXPECT_GT(run.HeadWidthEstimate, 20);   // from the trial's sure head, not one space
}

// The page leaves room on both sides: position 34 is at row 260 and position -2 at row 620 of 900.
// The outer heads are thus turned away by the ledger line limit and not by the page's edge.
TEST_F(NoteheadStage, AtMostFiveLedgerLinesEachWay)
{
    NoteheadPage p(900, 900, 20, 2);
    p.addStave(40, 860, 400);
    // Heads on the fifth and the seventh ledger line above and below.
    p.head(0, DrawnHead{150, 30, true});
    p.head(0, DrawnHead{300, 34, true});
    p.head(0, DrawnHead{450, 2, true});
    p.head(0, DrawnHead{600, -2, true});
    EXPECT_TRUE(Run(p, 0));
    EXPECT_EQ(CountAt(p, 30), 1);
    EXPECT_EQ(CountAt(p, 2), 1);
    for (int32_t i = 0; i < p.noteCount; ++i) {
        // The fifth ledger line is position 30 above (20 + 2 * 5) and 2 below (12 - 2 * 5). One
        // more step on each side, the space just outside that line, is still allowed, which gives
        // 31 and 1.
        EXPECT_LE(p.notes[size_t(i)].position, 31);
        EXPECT_GE(p.notes[size_t(i)].position, 1);
    }
}

// Both heads are within the five ledger lines the stage would otherwise follow, so only the upper
// stave can rule out the second one. Its bottom line is at row 180 and the limit at row 210 lies
// one and a half spaces below that.
TEST_F(NoteheadStage, LedgerLinesStopAtTheNeighbourStaves)
{
    NoteheadPage p(700, 700, 20, 2);
    p.addStave(40, 660, 100);
    p.addStave(40, 660, 300);   // 120 rows below the first one's bottom line: the limit is row 210
    p.head(1, DrawnHead{200, 28, true});   // fourth ledger line above, row 221
    p.head(1, DrawnHead{400, 30, true});   // fifth, row 201: past the limit
    // Only the lower stave is read. The upper one takes part as a neighbour through the stave
    // array and the count.
    EXPECT_TRUE(Run(p, 1));
    EXPECT_EQ(CountAt(p, 28), 1);
    EXPECT_EQ(CountAt(p, 30), 0);
}

// The engine's records are added before the own scan, so a stop costs only the scan's readings.
// The false answer tells the caller that the stave was not read to its end.
TEST_F(NoteheadStage, AStopKeepsTheEngineHeadsAndAnswersFalse)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.head(0, DrawnHead{200, 15, true});
    // The hook appends one record at columns 400 to 420, far from the head drawn at 200, so the
    // record that survives cannot be mistaken for a reading of the drawn head.
    NoteheadEngine().addEngineNoteCandidates = [](const TStaveRecord*, int32_t, int32_t, TNoteCandidate* c, int32_t* n,
                                                  int32_t staff, int32_t) {
        TNoteCandidate* r = AppendNoteCandidate(c, n);
        r->source = kSourceEngine;
        r->staffNumber = int16_t(staff);
        r->left = 400, r->right = 420, r->position = 16, r->headCode = kHeadBlack;
        return true;
    };
    // Raised before the run starts, so the stop is already pending when the scan would begin.
    // TearDown lowers it again.
    ReadStopFlag = true;
    EXPECT_FALSE(Run(p, 0));
    // Has to hold before notes[0] is read: with no record the next check would look at an unused
    // slot.
    ASSERT_EQ(p.noteCount, 1);
    EXPECT_EQ(p.notes[0].source, kSourceEngine);
}

// For stave kind 2 the stage passes the engine hook's answer on. The hook here answers false and
// adds nothing; the drawn head stays unread, which shows that the own scan does not step in.
TEST_F(NoteheadStage, PercussionStavesTakeTheEngineAnswerOnly)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.staves[0].kind = 2;
    p.head(0, DrawnHead{200, 15, true});
    NoteheadEngine().addEngineNoteCandidates = [](const TStaveRecord*, int32_t, int32_t, TNoteCandidate*, int32_t*,
                                                  int32_t, int32_t) { return false; };
    EXPECT_FALSE(Run(p, 0));
    EXPECT_EQ(p.noteCount, 0);
}

// Geometry at the limits, where rows and columns derived from the stave can fall outside the
// bitmap. The run has to end with true and without a crowd of readings; which heads it finds is
// left open.
TEST_F(NoteheadStage, StavesAtThePageEdgeAndOddGapsDoNotCrash)
{
    struct Case { int32_t width, height, gap, top; };
    // The first stave starts at row 2, the second ends at row 116 of 120. In the third the lines
    // are 3 pixels apart, in the fourth 2, which at a thickness of 2 leaves no white between them.
    // The last has spaces 150 pixels high.
    const Case cases[] = {{300, 120, 20, 2}, {300, 120, 20, 36}, {200, 60, 3, 5}, {400, 200, 2, 50},
                          {800, 800, 150, 20}};
    for (const Case& c : cases) {
        NoteheadPage p(c.width, c.height, c.gap, 2);
        p.addStave(0, c.width, c.top);
        // Position 22 is one space above the top line. For the first case that is row 2 - 20 =
        // -18, so the head's centre lies off the page; position 8, two spaces below the bottom
        // line, gives row 82 + 40 = 122 of 120.
        p.head(0, DrawnHead{c.gap, 22, true});
        p.head(0, DrawnHead{c.width - 2 * c.gap, 8, false});
        EXPECT_TRUE(Run(p, 0)) << c.gap;
        EXPECT_LE(p.noteCount, 4) << c.gap;
    }
}

// Checks that each head the scan finds gets its stem measured on the correct side, for filled and
// open heads, on lines and in spaces, with stems both ways. Heads stand 150 columns apart so that
// no stem lies near a neighbour.
TEST_F(NoteheadStage, OwnHeadsGetTheirStemsWhateverTheirScore)
{
    // Heads with stems three and a half spaces long, up at the right or down at the left edge.
    struct Case { int32_t position; bool filled, up; };
    const Case cases[] = {{14, true, true}, {17, true, false}, {15, false, true}, {16, false, false}, {19, true, false}, {13, true, true}, {14, true, false}};
    NoteheadPage p(1200, 400, 20, 2);
    p.addStave(40, 1160, 150);
    int32_t x = 120;
    for (const Case& c : cases) {
        p.head(0, DrawnHead{x, c.position, c.filled});
        // The box calls leave out the end row and column, so each stem is two columns wide: at x +
        // 23 and x + 24 for an up stem, at x and x + 1 for a down stem. It reaches 70 rows away
        // from the head's centre, three and a half spaces of 20.
        const int32_t y = int32_t(p.rowOf(0, c.position));
        if (c.up)
            p.page.box(x + 23, y - 70, x + 25, y + 2);
        else
            p.page.box(x, y, x + 2, y + 70);
        x += 150;
    }
    EXPECT_TRUE(Run(p, 0));
    bool perfect = false;
    x = 120;
    for (const Case& c : cases) {
        const TNoteCandidate* head = nullptr;
        // Takes the record whose box holds column x + 12, about the middle of the drawn head. If
        // several do, the last one is kept; a doubled reading is not what this test looks for.
        for (int32_t i = 0; i < p.noteCount; ++i)
            if (p.notes[size_t(i)].left <= x + 12 && p.notes[size_t(i)].right >= x + 12)
                head = &p.notes[size_t(i)];
        x += 150;
        ASSERT_NE(head, nullptr) << c.position;
        EXPECT_EQ(head->position, c.position);
        // One head with full score is enough. It makes sure that the stem checks below were also
        // made on a head the matcher was entirely sure of.
        perfect = perfect || head->confidence == 100;
        // Index into stemLength and stemOffset. The opposite index has to stay 0, so a stem booked
        // on both sides fails as well.
        const int32_t place = c.up ? 1 : 2;   // up-right, down-left
        EXPECT_GE(head->stemLength[place], 2) << c.position;   // up: measured from half a space above the head
        EXPECT_GE(head->stemOffset[place] & 0xff, 2 * Interpretation().StaffUnit) << c.position;
        EXPECT_EQ(head->stemLength[c.up ? 2 : 1], 0) << c.position;
    }
    EXPECT_TRUE(perfect);   // the measurement leaves the matcher's score as it was
}

// The upper head starts at column 223, where the lower one ends, and the stem's two columns stand
// at the same place. Each head must be read once at its own position, and no third one may appear
// over the join.
TEST_F(NoteheadStage, BothHeadsOfASecondOnOneStem)
{
    // Half notes a second apart on one up stem, the lower one left of the stem, the upper one right
    // of it, touching: the lower head ends at the stem.
    struct Case { int32_t lower; };
    // The lower head is in a space for 13 and 15 and on a line for 14 and 16, and the upper one
    // the other way round. Both orders matter because a stave line crosses only one of the two
    // heads.
    const Case cases[] = {{13}, {14}, {15}, {16}};
    for (const Case& c : cases) {
        NoteheadPage p(600, 400, 20, 2);
        p.addStave(40, 560, 150);
        p.head(0, DrawnHead{200, c.lower, false});
        p.head(0, DrawnHead{223, c.lower + 1, false});
        const int32_t y = int32_t(p.rowOf(0, c.lower));
        p.page.box(223, y - 75, 225, y + 2);
        EXPECT_TRUE(Run(p, 0));
        EXPECT_EQ(CountAt(p, c.lower), 1) << c.lower;
        EXPECT_EQ(CountAt(p, c.lower + 1), 1) << c.lower;
        EXPECT_EQ(p.noteCount, 2) << c.lower;
    }
}

// Any record at all is a failure here, since the picture holds no head. Beams, stems and the line
// together enclose white patches about as high as a space.
TEST_F(NoteheadStage, NoOpenHeadInTheWhiteBetweenBeamsAndALine)
{
    // Two sixteenth beams rising across a stave's bottom line below three stems, as typeset at
    // 300 dpi: the white between the beams, the line and a stem is no open head.
    const char* const ink[] = {
        ".......#######################...............###....................................###.............",
        "......#######################................###....................................###.............",
        "......######################.................###....................................###.............",
        "......#####################..................###....................................###.............",
        "......###################....................###....................................###.............",
        "......##################.....................###....................................###.............",
        "......####..#########........................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###.............",
        "####################################################################################################",
        "####################################################################################################",
        "####################################################################################################",
        "......####...................................###....................................###.............",
        "......####...................................###....................................###......#######",
        "......####...................................###....................................################",
        "......####...................................###...............................#####################",
        "......####...................................###........................############################",
        "......####...................................###.................###################################",
        "......####...................................###..........##########################################",
        "......####...................................###...#################################################",
        "......####..................................########################################################",
        "......####...........................###############################################################",
        "......####....................######################################################################",
        "......####.............#########################################################################....",
        "......####......#########################################################################...........",
        "......############################################################################..###.............",
        "......#####################################################################.........###.............",
        "......##############################################################................###.............",
        "......#######################################################.......................###.............",
        "......#################################################.............................###...........##",
        "####################################################################################################",
        "####################################################################################################",
        "......############################...........###.............................#######################",
        "......####################...................###.......................#############################",
        "......#############..........................###................####################################",
        "......######.................................###.........###########################################",
        "......####...................................###..##################################################",
        "......####.................................#########################################################",
        "......####..........................################################################################",
        "......####...................#######################################################################",
        "......####............########################################################################......",
        "......####.....########################################################################.............",
        "......###########################################################################...................",
        "......####################################################################..........................",
        "......#############################################################.................................",
        "......######################################################........................................",
        "......###############################################...............................................",
        "......########################################......................................................",
        "......#################################.............................................................",
        "......##########################....................................................................",
        "......###################...........................................................................",
        "......############..................................................................................",
        ".......####.........................................................................................",
    };
    NoteheadPage p(600, 600, 21, 2);
    // With a line distance of 21 the lines fall on rows 337, 358, 379, 400 and 421. The picture is
    // laid down from row 384, so its full rows 16 and 37 meet the last two of these.
    p.addStave(40, 560, 337);   // the fourth and fifth lines at rows 400 and 421, as in the picture
    const int32_t left = 200, top = 384;
    // Only ink is copied and dots change nothing, so the stave drawn before shows through and runs
    // on to both sides of the picture. The picture's lines are at least as thick as the drawn ones
    // and cover them.
    for (int32_t r = 0; r < int32_t(std::size(ink)); ++r)
        for (int32_t c = 0; ink[r][c]; ++c)
            if (ink[r][c] == '#')
                p.page.set(left + c, top + r);
    EXPECT_TRUE(Run(p, 0));
    // Reports each false head with its place and code instead of a bare count, which tells the
    // maintainer which patch of white was taken for one.
    for (int32_t i = 0; i < p.noteCount; ++i)
        ADD_FAILURE() << "a head at " << p.notes[size_t(i)].left << "-" << p.notes[size_t(i)].right << " position "
                      << p.notes[size_t(i)].position << " code " << p.notes[size_t(i)].headCode;
}

// Open heads on the first and second ledger line, above with stems down and below with stems up.
// The check on the left edge and the check on the stem belong together: a box that starts too far
// left also loses the stem.
TEST_F(NoteheadStage, AHalfNoteOnAThickLedgerLineStartsAtItsRimAndKeepsItsStem)
{
    // Ledger lines are drawn thicker than the stave's lines and reach out beside the head; the
    // head's box must not start on the bare line, or its stem stands outside the measurement.
    struct Case { int32_t position; bool down; };
    const Case cases[] = {{22, true}, {10, false}, {24, true}, {8, false}};
    for (const Case& c : cases) {
        NoteheadPage p(600, 600, 20, 2);
        p.addStave(40, 560, 250);
        const int32_t x = 200;
        p.head(0, DrawnHead{x, c.position, false});
        // Draws every ledger line from the one next to the stave out to the head. For position 24
        // that is 22 and then 24, for position 8 it is 10 and then 8.
        for (int32_t q = c.position > 20 ? 22 : 10; c.position > 20 ? q <= c.position : q >= c.position;
             q += c.position > 20 ? 2 : -2) {
            const int32_t y = int32_t(std::lround(p.rowOf(0, q)));
            // The line starts seven columns left of the head and ends at x + 32, about ten columns
            // past it. Those seven columns of bare line are what could draw the box too far left.
            p.page.box(x - 7, y - 2, x + 33, y + 2);   // four rows, the stave's two
        }
        // The stem starts at the head's middle row and runs 68 rows outward from there, three
        // columns wide: from x for a down stem, from x + 23 for an up stem.
        const int32_t y = int32_t(p.rowOf(0, c.position));
        if (c.down)
            p.page.box(x, y, x + 3, y + 68);
        else
            p.page.box(x + 23, y - 68, x + 26, y);
        EXPECT_TRUE(Run(p, 0));
        const TNoteCandidate* head = nullptr;
        for (int32_t i = 0; i < p.noteCount; ++i)
            if (p.notes[size_t(i)].position == c.position && p.notes[size_t(i)].headCode == kHeadWhite)
                head = &p.notes[size_t(i)];
        ASSERT_NE(head, nullptr) << c.position;
        // Two columns of play are allowed. A box that began with the ledger line would start at x
        // - 7 and fail.
        EXPECT_GE(head->left, x - 2) << c.position;
        EXPECT_GE(head->stemLength[c.down ? 2 : 1], 2) << c.position;
    }
}

// Fixture that calls the matcher without the stage around it, so a test chooses column, window,
// step and head width itself. It owns the slots and work buffers the stage would otherwise supply,
// and it inherits the engine reset and the run from NoteheadStage.
class HeadMatcher : public NoteheadStage {
protected:
    // The run as the stage sets it for the page's stave; 23 is the width the trial sweep measures
    // these heads at.
    void Prepare(NoteheadPage& p, int32_t headWidth = 23)
    {
        // Has to come first: StaffUnit on the next line and StaffHalfUnit in Call are read from
        // the scale this sets for stave 0.
        SetStaffScaleMetrics(p.staves, 0);
        run.unit = Interpretation().StaffUnit;
        run.pageWidth = p.page.width;
        run.pageHeight = p.page.height;
        run.HeadWidthEstimate = headWidth;
        // Clears the hook, so no engine object keeps the matcher away. A test that wants one has
        // to set it after Prepare and before Call.
        run.engineObjectInBox = nullptr;
    }
    // Makes one matcher call with the run as it stands. The line distance of 20 and thickness of 2
    // are fixed here, so it fits only pages built with these two values; other scales have to call
    // MatchNoteheadAt themselves. StaffHalfUnit goes in as the distance between samples.
    bool Call(NoteheadPage& p, int32_t x, int32_t top, int32_t bottom, int32_t step, bool small = false)
    {
        return MatchNoteheadAt(run, p.page.bytes(), x, top, bottom, 20, int32_t(p.page.rowBytes()), 2, step, false,
                               Interpretation().StaffHalfUnit, slots, w1.data(), w2.data(), w3.data(), p.staves,
                               p.count, 0, small, false);
    }
    // Prepare and Call in one, for the full pass at the default head width. It does not clear the
    // slots: a match from an earlier call stays and is weighed against the new one unless the test
    // resets them.
    bool Match(NoteheadPage& p, int32_t x, int32_t top, int32_t bottom, int32_t step)
    {
        Prepare(p);
        return Call(p, x, top, bottom, step);
    }
    // Input and output of the matcher. Zeroed once per test; the sweeps below clear them again
    // before every call so that each result stands alone.
    NoteheadMatch slots[kNoteheadSlots] = {};
    // The order of declaration counts: w2 is copied from w1, which must therefore be built before
    // it. The third buffer has a size of its own.
    std::vector<uint8_t> w1 = std::vector<uint8_t>(kNotationWorkBytes), w2 = w1,
                         w3 = std::vector<uint8_t>(kNotationWideWorkBytes);
};

// Two rules on one filled head: once it matches with full score no second reading is left in slot
// 1, and asking again where it was found answers false and leaves the slots as they were.
TEST_F(HeadMatcher, APerfectBlackHeadHidesTheWhiteAndRepeatsChangeNothing)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.head(0, DrawnHead{200, 15, true});   // the space between steps 15 and 17
    // Window rows are taken from the stave at column 202, inside the drawn head. A window spans
    // two steps, one space high, so for step 15 it runs over the space the head fills.
    const int32_t top = GetStaffStepYExtended(p.staves, p.count, 0, 202, 15);
    const int32_t bottom = GetStaffStepYExtended(p.staves, p.count, 0, 202, 17);
    bool found = false;
    // The column that gives the full score is not fixed in advance. The sweep tries every second
    // column around the head's left edge at 200 and stops at the first perfect match, which leaves
    // that match in the slots.
    for (int32_t x = 198; x <= 206 && !found; x += 2)
        found = Match(p, x, top, bottom, 15) && slots[0].score == 100;
    ASSERT_TRUE(found) << slots[0].score << " " << slots[0].left << " " << slots[1].score;
    EXPECT_EQ(slots[1].score, 0);
    NoteheadMatch before[kNoteheadSlots];
    std::copy(slots, slots + kNoteheadSlots, before);
    // The slots are deliberately not cleared here, since the match already in them is what the
    // repeat has to meet. The byte comparison then covers every slot and field at once.
    EXPECT_FALSE(Match(p, slots[0].left, top, bottom, 15));
    EXPECT_EQ(std::memcmp(before, slots, sizeof slots), 0);
}

// The engine's stem runs through the middle of a heavy engraving's stem, well inside the heads of
// its chord, where a head it missed begins: on a stave whose lines are a quarter of a space thick
// (5 pixels in 20) the own scan tries the head there, past the engine's stem; on lines of 2 or 4
// pixels the stem keeps it away as before, and an engine head there does on any stave.
TEST_F(HeadMatcher, AHeavyEngravingsStemsDoNotKeepTheOwnScanAway)
{
    const struct { const char* what; int16_t thickness; bool head, matched; } cases[] = {
        {"a stem beside heavy lines", 5, false, true},
        {"a stem beside lines of a fifth of a space", 4, false, false},
        {"a stem beside plain lines", 2, false, false},
        {"an engine head beside heavy lines", 5, true, false},
    };
    for (const auto& k : cases) {
        NoteheadPage p(600, 300, 20, 2);
        p.addStave(40, 560, 100);
        p.head(0, DrawnHead{200, 15, true});
        // Only the stave record says that the lines are heavy; the page itself is drawn with lines
        // of 2 pixels in all four cases. The cases thus differ in the recorded thickness and the
        // hook's answer, not in the ink.
        p.staves[0].thickness = k.thickness;
        const int32_t top = GetStaffStepYExtended(p.staves, p.count, 0, 202, 15);
        const int32_t bottom = GetStaffStepYExtended(p.staves, p.count, 0, 202, 17);
        // Static because the hook below is a lambda without captures and could not reach an
        // ordinary local variable.
        static bool engineHead;
        engineHead = k.head;
        bool found = false;
        for (int32_t x = 198; x <= 206 && !found; x += 2) {
            SetStaffScaleMetrics(p.staves, 0);
            run.unit = Interpretation().StaffUnit;
            run.pageWidth = p.page.width;
            run.pageHeight = p.page.height;
            run.HeadWidthEstimate = 23;
            // The engine's stem (or head) stands in every window tried.
            run.engineObjectInBox = [](const TStaveRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t exclude, int32_t) {
                // -1 means nothing was met, any other value a hit. With a stem in the window the
                // hook answers -1 only if the matcher asked it to leave stems out, so a match in
                // the first case shows that it did so at a thickness of 5. With an engine head it
                // reports a hit whatever is left out.
                return engineHead || !(exclude & kExcludeStems) ? 0 : -1;
            };
            found = MatchNoteheadAt(run, p.page.bytes(), x, top, bottom, 20, int32_t(p.page.rowBytes()), 2, 15,
                                    false, Interpretation().StaffHalfUnit, slots, w1.data(), w2.data(), w3.data(),
                                    p.staves, p.count, 0, false, false) &&
                    slots[0].score == 100;
        }
        EXPECT_EQ(found, k.matched) << k.what;
    }
}

// The matcher on a stave of seeded black, open and cue heads of several sizes, run together in
// places, on lines, in spaces and beyond the stave, the page speckled and struck with blots: every
// column and window of the sweeps, for three head widths, in the full and the cue pass, against the
// digest of what it matched when it read each sample of its row tests one call at a time; the same
// with the column measures kept from call to call, as the stage keeps them over a stave's sweeps.
TEST_F(HeadMatcher, SeededHeadsGiveTheMatchesOfThePixelByPixelTests)
{
    // The page is random in look but fixed by its seed. Seed, order of drawing, number of draws
    // and loop bounds are all part of what the digest below stands for; changing one of them
    // changes the expected figures without any change in the matcher.
    NoteheadPage p(640, 300, 20, 2);
    p.addStave(40, 600, 100);
    uint32_t seed = 5;
    // A linear congruential generator on unsigned 32-bit numbers. Overflow wraps by definition, so
    // the sequence is the same on every platform, unlike the standard library's distributions. The
    // shift keeps the upper 16 bits.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // Heads start 8 to 27 columns apart while one of normal size is about 23 wide, so many of them
    // overlap.
    for (int32_t x = 60; x < 570; x += 8 + int32_t(next() % 20)) {
        const double scales[] = {0.6, 0.8, 1.0, 1.2};
        // The calls to next() stand inside braces, where the language fixes evaluation from left
        // to right. In plain function arguments the order would be open and the page could differ
        // between compilers.
        p.head(0, DrawnHead{x, 7 + int32_t(next() % 17), next() % 3 != 0, scales[next() % 4]});
    }
    for (int32_t k = 0; k < 40; ++k) {
        const int32_t x0 = 60 + int32_t(next() % 520), y0 = 60 + int32_t(next() % 180);
        // Drawn one after the other, so that every compiler draws the same page.
        const int32_t rows = 1 + int32_t(next() % 6), columns = 1 + int32_t(next() % 14);
        p.page.box(x0, y0, x0 + columns, y0 + rows);
    }
    for (int32_t k = 0; k < 3000; ++k) {
        const int32_t x = 50 + int32_t(next() % 550), y = 50 + int32_t(next() % 200);
        // Turns the pixel over, so specks appear on paper and holes in ink. A pixel drawn twice
        // returns to its former state.
        p.page.set(x, y, !p.page.at(x, y));
    }
    for (const bool keep : {false, true}) {
        // One entry per page column when measures are kept, none otherwise. The store is refilled
        // with empty entries before the sweeps, so nothing measured for another page or pass can
        // be used.
        run.keptColumns.assign(keep ? size_t(p.page.width) : 0, NoteheadRun::KeptColumn{});
        run.columnsKept = keep;
        uint64_t digest = 0;
        int32_t matched = 0;
        for (const int32_t width : {16, 23, 28})
            for (const bool small : {false, true})
                for (int32_t step = 7; step <= 23; ++step) {
                    // The rows are taken once, at column 320, and serve every column of the sweep.
                    // That holds because the drawn stave is level.
                    const int32_t top = GetStaffStepYExtended(p.staves, p.count, 0, 320, step);
                    const int32_t bottom = GetStaffStepYExtended(p.staves, p.count, 0, 320, step + 2);
                    // 541 columns, 17 steps, two passes and three widths make 55182 calls for each
                    // value of `keep`.
                    for (int32_t x = 50; x <= 590; ++x) {
                        // Without this a match from the column before would stay in the slots and
                        // enter the digest again, and could also turn away the next one.
                        std::fill(std::begin(slots), std::end(slots), NoteheadMatch{});
                        Prepare(p, width);
                        matched += Call(p, x, top, bottom, step, small);
                        // Each field has its own factor and the running value is multiplied before
                        // each slot is added, so the same matches in another order, or two fields
                        // exchanged, give another digest. All of it is unsigned, so overflow wraps
                        // in a defined way.
                        for (const NoteheadMatch& m : slots)
                            digest = digest * 1000003u + uint64_t(m.score) * 7919u + uint64_t(m.top) * 131u +
                                     uint64_t(m.bottom) * 31u + uint64_t(m.left) * 17u + uint64_t(m.right) + m.isSmall;
                    }
                }
        // Both rounds are held to the same figures, so keeping the columns may not change one
        // match. The count of matched calls beside the digest gives a readable hint when the
        // digest alone says only that something differs.
        EXPECT_EQ(digest, 17867674808684915946u) << keep;
        EXPECT_EQ(matched, 569) << keep;
        // Later calls with this run must not go on using measures taken in this round.
        run.columnsKept = false;
    }
}

// The same at a small and a large scale, where the sample step is one and three pixels and the
// heads are a dozen and three dozen pixels wide: every column and window of the sweeps against the
// digest of what the matcher matched when it walked each sample of a head's columns and rows one
// pixel at a time. The right edge's columns are read without the row's words.
TEST_F(HeadMatcher, SeededHeadsAtOtherScalesGiveTheMatchesOfThePixelWalks)
{
    struct Case {
        int32_t gap, thickness, width, height;
        uint64_t digest;
        int32_t matched;
    };
    const Case cases[] = {
        {12, 1, 420, 200, 14495626088621629583u, 352},
        {32, 3, 900, 420, 2025220018096139843u, 830},
    };
    for (const Case& k : cases) {
        NoteheadPage p(k.width, k.height, k.gap, k.thickness);
        // A third of the height leaves room for the outermost heads on both sides. For the small
        // page the stave runs from row 66 to row 114, and the heads' centres from row 48 (position
        // 23) to row 144 (position 7) of 200.
        const int32_t top = k.height / 3;
        p.addStave(k.gap * 2, k.width - k.gap * 2, top);
        uint32_t seed = 11;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        // The distance grows with the scale: 6 to 17 columns for a gap of 12, 16 to 47 for a gap
        // of 32. Heads overlap at both sizes as they do in the test before.
        for (int32_t x = 3 * k.gap; x < k.width - 4 * k.gap; x += k.gap / 2 + int32_t(next() % uint32_t(k.gap))) {
            const double scales[] = {0.6, 0.8, 1.0, 1.2};
            p.head(0, DrawnHead{x, 7 + int32_t(next() % 17), next() % 3 != 0, scales[next() % 4]});
        }
        // The number of specks follows the page width: 315 on the small page, 675 on the large
        // one.
        for (int32_t n = 0; n < 3 * k.width / 4; ++n) {
            const int32_t x = k.gap + int32_t(next() % uint32_t(k.width - 2 * k.gap)),
                          y = k.gap + int32_t(next() % uint32_t(k.height - 2 * k.gap));
            p.page.set(x, y, !p.page.at(x, y));
        }
        // The scale left by the case before is still in place at this point and has to be replaced
        // before StaffHalfUnit is read for the call below.
        SetStaffScaleMetrics(p.staves, 0);
        const int32_t t2 = Interpretation().StaffHalfUnit;
        // Pins the precondition of the test. If the scale gave another sample step, the digests
        // would no longer speak for steps of one and three pixels.
        EXPECT_EQ(t2, k.gap == 12 ? 1 : 3);
        for (const bool keep : {false, true}) {
            run.keptColumns.assign(keep ? size_t(p.page.width) : 0, NoteheadRun::KeptColumn{});
            run.columnsKept = keep;
            uint64_t digest = 0;
            int32_t matched = 0;
            // Narrow, normal and wide head widths in proportion to the gap, rounded down: 9, 14
            // and 18 pixels for a gap of 12, and 25, 38 and 48 for a gap of 32.
            for (const int32_t width : {k.gap * 4 / 5, k.gap * 6 / 5, k.gap * 3 / 2})
                for (const bool small : {false, true})
                    for (int32_t step = 7; step <= 23; ++step) {
                        const int32_t mid = k.width / 2;
                        const int32_t wTop = GetStaffStepYExtended(p.staves, p.count, 0, mid, step);
                        const int32_t wBottom = GetStaffStepYExtended(p.staves, p.count, 0, mid, step + 2);
                        for (int32_t x = 2 * k.gap; x <= k.width - 2 * k.gap; ++x) {
                            std::fill(std::begin(slots), std::end(slots), NoteheadMatch{});
                            Prepare(p, width);
                            // Called directly because Call is fixed to a gap of 20 and a thickness
                            // of 2.
                            matched += MatchNoteheadAt(run, p.page.bytes(), x, wTop, wBottom, k.gap,
                                                       int32_t(p.page.rowBytes()), k.thickness, step, false, t2, slots,
                                                       w1.data(), w2.data(), w3.data(), p.staves, p.count, 0, small,
                                                       false);
                            for (const NoteheadMatch& m : slots)
                                digest = digest * 1000003u + uint64_t(m.score) * 7919u + uint64_t(m.top) * 131u +
                                         uint64_t(m.bottom) * 31u + uint64_t(m.left) * 17u + uint64_t(m.right) +
                                         m.isSmall;
                        }
                    }
            EXPECT_EQ(digest, k.digest) << k.gap << " " << keep;
            EXPECT_EQ(matched, k.matched) << k.gap << " " << keep;
            run.columnsKept = false;
        }
    }
}

// The stage keeps the matcher's column measures over one stave's sweeps: matches asked in the
// sweeps' order (each window's columns in turn, every window twice, the rows of one window met again
// after another's) find what a matcher measuring every column afresh finds.
TEST_F(HeadMatcher, KeptColumnMeasuresFindWhatFreshOnesFind)
{
    // Filled and open heads on neighbouring positions and one at 0.6 of the normal size, so the
    // kept measures are tried on different shapes and not on one alone.
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.head(0, DrawnHead{200, 15, true});
    p.head(0, DrawnHead{260, 14, false});
    p.head(0, DrawnHead{320, 17, true});
    p.head(0, DrawnHead{380, 13, false, 0.6});
    std::vector<std::vector<NoteheadMatch>> fresh, kept;
    for (const bool keep : {false, true}) {
        // The store is set up once per round and not between windows or passes. Measures taken for
        // one window are thus still there when the next one asks about the same columns, and the
        // matcher must tell by itself which of them still apply.
        run.keptColumns.assign(keep ? size_t(p.page.width) : 0, NoteheadRun::KeptColumn{});
        run.columnsKept = keep;
        auto& found = keep ? kept : fresh;
        // The second pass asks the same questions again with the store already filled, so it tests
        // the reuse of measures, while the first tests mainly their making.
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t step = 12; step <= 17; ++step)
                for (const int32_t reach : {2, 3}) {   // windows with one top and two bottoms
                    const int32_t top = GetStaffStepYExtended(p.staves, p.count, 0, 300, step);
                    const int32_t bottom = GetStaffStepYExtended(p.staves, p.count, 0, 300, step + reach);
                    for (int32_t x = 190; x <= 400; x += 2) {
                        std::fill(std::begin(slots), std::end(slots), NoteheadMatch{});
                        Match(p, x, top, bottom, step);
                        // Keeps all slots of every call, found or not: two passes, six steps, two
                        // window heights and 106 columns give 2544 entries per round, in the same
                        // order in both.
                        found.emplace_back(std::begin(slots), std::end(slots));
                    }
                }
        run.columnsKept = false;
    }
    // The comparison walks both lists with one index, so their lengths must agree first.
    ASSERT_EQ(kept.size(), fresh.size());
    int32_t heads = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
        for (int32_t k = 0; k < kNoteheadSlots; ++k) {
            const NoteheadMatch &a = fresh[i][size_t(k)], &b = kept[i][size_t(k)];
            heads += a.score > 0;
            EXPECT_TRUE(a.score == b.score && a.top == b.top && a.bottom == b.bottom && a.left == b.left &&
                        a.right == b.right && a.isSmall == b.isSmall)
                << "match " << i << " slot " << k << ": " << a.score << " against " << b.score;
        }
    EXPECT_GE(heads, 10);   // the heads are found, kept or not
}

// An engine object met by one query stands in the queries after it over the same rows, up to its
// right edge: with the columns kept the matcher asks the engine less and matches what it matched
// asking at every column. The objects cover a head, part of another and paper between them.
TEST_F(HeadMatcher, AnEngineObjectMetStandsInTheQueriesUpToItsRightEdge)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    for (const int32_t x : {200, 260, 320, 380})
        p.head(0, DrawnHead{x, 15, true});
    // Counts the hook's calls. It is static because the hook has no captures, and it is set back
    // to zero for each round.
    static int32_t asked;
    const auto objects = [](const TStaveRecord*, int32_t, int32_t, int32_t xFrom, int32_t yFrom, int32_t xTo,
                            int32_t yTo, int32_t, int32_t) {
        ++asked;
        struct Box { int32_t x0, y0, x1, y1; };
        // Heads are centred on row 150. The first box covers the head at 260, the second lies on
        // paper above the head at 320, and the third takes in the right part of the head at 380.
        for (const Box& b : {Box{250, 120, 290, 160}, Box{330, 100, 345, 125}, Box{395, 150, 420, 170}})
            if (b.x0 <= xTo && xFrom < b.x1 && b.y0 <= yTo && yFrom < b.y1)
                return b.x1;
        // A hit is answered with the object's right edge, nothing met with -1. A query over
        // columns 280 to 303 and rows 140 to 160 meets the first box, since 280 < 290 and 250 <=
        // 303, and gets 290: until the sweep reaches that column the same object still stands in
        // the window.
        return -1;
    };
    std::vector<std::vector<NoteheadMatch>> found[2];
    int32_t queries[2] = {};
    for (const bool keep : {false, true}) {
        run.keptColumns.assign(keep ? size_t(p.page.width) : 0, NoteheadRun::KeptColumn{});
        run.columnsKept = keep;
        // A hit remembered from the round before would answer queries of this one, spoiling the
        // count and possibly the matches.
        run.engineHit = NoteheadRun::EngineHit{};
        asked = 0;
        for (int32_t step = 12; step <= 17; ++step) {
            const int32_t top = GetStaffStepYExtended(p.staves, p.count, 0, 300, step);
            const int32_t bottom = GetStaffStepYExtended(p.staves, p.count, 0, 300, step + 2);
            // Every column is tried, not every second one, and the sweep goes on past the last
            // object's right edge at 420. Neighbouring queries over the same rows are where a
            // remembered hit saves a call.
            for (int32_t x = 190; x <= 440; ++x) {
                std::fill(std::begin(slots), std::end(slots), NoteheadMatch{});
                Prepare(p);
                // Set on each turn, after Prepare, which clears it.
                run.engineObjectInBox = objects;
                Call(p, x, top, bottom, step);
                found[keep].emplace_back(std::begin(slots), std::end(slots));
            }
        }
        queries[keep] = asked;
        run.columnsKept = false;
    }
    ASSERT_EQ(found[0].size(), found[1].size());
    int32_t heads = 0;
    for (size_t i = 0; i < found[0].size(); ++i)
        for (int32_t k = 0; k < kNoteheadSlots; ++k) {
            const NoteheadMatch &a = found[0][i][size_t(k)], &b = found[1][i][size_t(k)];
            heads += a.score > 0;
            EXPECT_TRUE(a.score == b.score && a.top == b.top && a.bottom == b.bottom && a.left == b.left &&
                        a.right == b.right)
                << "match " << i << " slot " << k << ": " << a.score << " against " << b.score;
        }
    // Guards against an empty success: two rounds that matched nothing would also agree.
    EXPECT_GE(heads, 3);
    // Equal matches alone would hold even if no hit were ever reused. Fewer queries show that the
    // matcher did make use of them.
    EXPECT_LT(queries[1], queries[0]);
}

// The page is all ink, so these windows are not turned down for want of ink. What they share is
// their place or shape: close to one of the four edges of the page, or a single row high.
TEST_F(HeadMatcher, WindowsNearThePageEdgeOrTooFlatFindNothing)
{
    NoteheadPage p(600, 300, 20, 2);
    p.addStave(40, 560, 100);
    p.page.box(0, 0, 600, 300);   // all ink
    struct Case { int32_t x, top, bottom; };
    // In order: near the top, near the bottom of 300 rows, near the left edge, near the right edge
    // of 600 columns, and a window from row 150 to 151 in the middle of the page.
    const Case cases[] = {{200, 10, 30}, {200, 270, 290}, {30, 150, 170}, {570, 150, 170}, {200, 150, 151}};
    for (const Case& c : cases) {
        // A marker value no call has written. A refused window must answer false and also leave
        // the slots alone, so that an earlier match there survives.
        slots[0].score = 7;
        EXPECT_FALSE(Match(p, c.x, c.top, c.bottom, 15)) << c.x << " " << c.top;
        EXPECT_EQ(slots[0].score, 7);
    }
}

}  // namespace

namespace {

TEST_F(NoteheadStage, WholeNotesStackedInAChordAreNoBreves)
{
    // The last chord of a LilyPond page at 300 dpi, G3 B3 D4 in the bass stave's top space and the
    // two spaces above it: each hollow head fills its space and meets the lines above and below, so
    // down the chord's left and right edges the ink runs unbroken through all three heads, as a
    // breve's bars would beside one.
    const char* ink[] = {
        ".......................................................",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        "............#########.........#############............",
        "...........#########............############...........",
        ".........###########.............############..........",
        ".........##########...............############.........",
        "........###########...............#############........",
        ".......############................############........",
        ".......############................#############.......",
        ".......############................#############.......",
        ".......############.................############.......",
        ".......#############................############.......",
        ".......#############................###########........",
        "........############................###########........",
        ".........############..............###########.........",
        ".........#############.............##########..........",
        "...........############............#########...........",
        "............############..........#########............",
        ".............##############.....#########..............",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        "............#########.........#############............",
        "...........#########............############...........",
        ".........###########.............############..........",
        ".........##########...............############.........",
        "........###########...............#############........",
        ".......############................############........",
        ".......############................#############.......",
        ".......############................#############.......",
        ".......############.................############.......",
        ".......#############................############.......",
        ".......#############................###########........",
        "........############................###########........",
        ".........############..............###########.........",
        ".........#############.............##########..........",
        "...........############............#########...........",
        "............############..........#########............",
        "..............#############......########..............",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        "..............########......#############..............",
        "............#########.........#############............",
        "...........#########............############...........",
        ".........###########.............############..........",
        ".........##########...............############.........",
        "........###########...............#############........",
        ".......############................############........",
        ".......############................#############.......",
        ".......############................#############.......",
        ".......############.................############.......",
        ".......#############................############.......",
        ".......#############................###########........",
        "........############................###########........",
        ".........############..............###########.........",
        ".........#############.............##########..........",
        "...........############............#########...........",
        "............############..........#########............",
        "..............#############......########..............",
        "#######################################################",
        "#######################################################",
        "#######################################################",
        ".......................................................",
    };
    NoteheadPage p(600, 600, 21, 3);
    // Picture row 43 is the first row of the stave's top line, and the picture is laid down from
    // row 403: 403 + 43 = 446. The two lines above it in the picture are ledger lines at positions
    // 22 and 24.
    p.addStave(40, 560, 446);   // the top line at picture row 43, as on the page
    const int32_t left = 200, top = 403;
    for (int32_t r = 0; r < int32_t(std::size(ink)); ++r)
        for (int32_t c = 0; ink[r][c]; ++c)
            if (ink[r][c] == '#')
                p.page.set(left + c, top + r);
    EXPECT_TRUE(Run(p, 0));
    // The top line is position 20, so the space below it is 19 and the two spaces above it are 21
    // and 23.
    for (const int32_t position : {19, 21, 23}) {
        int32_t whole = 0;
        for (int32_t i = 0; i < p.noteCount; ++i) {
            const TNoteCandidate& c = p.notes[size_t(i)];
            // Only records that Counts accepts are judged; others may remain in the list at the
            // same position.
            if (!Counts(c) || c.position != position)
                continue;
            whole += c.headCode == kHeadWhole;
            EXPECT_NE(c.headCode, kHeadBreve) << "position " << position;
        }
        // Exactly one whole note per position. This catches a head that was missed or read twice,
        // which the check against breves alone would let pass.
        EXPECT_EQ(whole, 1) << "position " << position;
    }
}

}  // namespace
