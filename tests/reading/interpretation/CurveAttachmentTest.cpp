// Curves tied to the notes of a staff: slurs between two heads, ties that run on from one head, and
// the limits of the neighbouring stave and of full mark lists.
#include "reading/interpretation/CurveAttachment.h"
#include "reading/stages/CurveTracer.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs single curves past small sets of heads and compares the marks that the heads end up with.
// SetUp fills the global page data and two staves, at rows 400 to 440 and 480 to 520, and TearDown
// clears the page data so that it does not carry over to other tests. The static builders make
// heads and curves, and Classify hands one curve to ClassifyCurveCandidates, which writes the
// marks into the notes in place.
class CurveAttachment : public ::testing::Test {
protected:
    TStaveRecord staves[2];
    void SetUp() override
    {
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2000;
        ReadingPageData.imageHeight = 2000;
        for (int i = 0; i < 2; ++i) {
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
    static TNoteCandidate WithHead(TNoteCandidate c, int32_t headCode, int16_t doubt = 0)
    {
        c.headCode = headCode;
        c.doubt = doubt;
        return c;
    }
    // Both ends lie at row 435, just below heads that span 420 to 430, and 63 puts the apex in the
    // middle. The height is in 127ths of the chord: over a chord of 100, height 10 drops about 8
    // rows to 443 and height 100 about 79 rows to 514, past the next stave's top at 480.
    static TCurveCandidate Hanging(int16_t x1, int16_t x2, uint8_t height)
    {
        return TCurveCandidate{x1, 435, x2, 435, 63, height};
    }
    void Classify(std::vector<TNoteCandidate>& notes, const TCurveCandidate& curve)
    {
        ClassifyCurveCandidates(notes.data(), int32_t(notes.size()), &curve, 0, 1, 0, 5.0, staves, 2, 0);
    }
};

TEST_F(CurveAttachment, CurvesBecomeSlursTiesOrNothing)
{
    const struct {
        const char* what;
        std::vector<TNoteCandidate> notes;
        TCurveCandidate curve;
        // There must be one list for each note, and an empty list demands that the head gets no
        // mark at all.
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
        {"a tie between two half notes", {WithHead(Head(100, 420), 6), WithHead(Head(200, 420), 6)},
         Hanging(106, 206, 10), {{kCurveStartMark}, {kCurveEndMark}}},
        {"a tie between two whole notes", {WithHead(Head(100, 420), 7), WithHead(Head(200, 420), 7)},
         Hanging(106, 206, 10), {{kCurveStartMark}, {kCurveEndMark}}},
        {"a hidden candidate is passed over", {Head(100, 420), WithHead(Head(200, 420), 4, 6)},
         Hanging(106, 206, 10), {{kCurveOneNoteMark}, {}}},
        {"a dropped curve", {Head(100, 420), Head(200, 420)}, TCurveCandidate{106, 435, 206, 435, 255, 10},
         {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TNoteCandidate> notes = c.notes;
        // Heads from the table start on stave 0, and this case is picked out by its name, so
        // rewording the name would leave its third head there. On stave 1 that head's top at 441
        // becomes the limit, and the apex near 443 lies below it.
        if (std::string(c.what).find("next stave under") != std::string::npos)
            notes[2].staffNumber = 1;
        Classify(notes, c.curve);
        for (size_t i = 0; i < notes.size(); ++i) {
            // The count is asserted first because the loop below indexes the marks by the expected
            // length. A failure ends the whole test, and the trace names the case.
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
    EXPECT_LT(CurveApexOf(Hanging(106, 206, 10)).y, staves[1].top);
    EXPECT_GT(CurveApexOf(Hanging(106, 206, 100)).y, staves[1].top);
}

TEST_F(CurveAttachment, FullMarkListsAndRepeatsGetNoMore)
{
    std::vector<TNoteCandidate> notes = {Head(100, 420), Head(200, 420)};
    const TCurveCandidate curve = Hanging(106, 206, 10);
    Classify(notes, curve);
    // The same curve a second time must add nothing, so both counts stay at 1.
    Classify(notes, curve);
    EXPECT_EQ(notes[0].markCount, 1);
    EXPECT_EQ(notes[1].markCount, 1);
    notes = {Head(100, 420), Head(200, 420)};
    // With no room left at the end note, the start note must go unmarked as well, so that no slur
    // is left with a start alone.
    notes[1].markCount = kMaxAttachedMarks;
    Classify(notes, curve);
    EXPECT_EQ(notes[0].markCount, 0);
}

}  // namespace
