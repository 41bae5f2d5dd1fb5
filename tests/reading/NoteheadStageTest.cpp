/*
 * Draws noteheads on a blank stave in memory and checks that FindNoteheads reports them at the
 * right steps and with the right head kind. The fixture clears the engine calls, turns the
 * handwriting engine off and resets the cancel poll before each test, as these are shared state
 * outside it. Run passes the page's bits, staves and note list to the search, which fills the
 * candidates the test then compares.
 */
#include "NoteheadPage.h"

#include "reading/NoteheadStage.h"
#include "reading/ReadingOptions.h"
#include "reading/ReadingTask.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class NoteheadStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NoteheadPage::LoadNotation())
            GTEST_SKIP() << "no Notation in the build's resources";
        NoteheadEngine() = NoteheadEngineCalls();
        ReadingRun.UseHandwritingEngine = 0;
        PollReadCancel(0);
    }
    bool Run(NoteheadPage& p, int32_t stave)
    {
        return FindNoteheads(run, p.page.bytes(), p.page.wordsLess1, p.page.height - 1, p.staves, &p.count, stave,
                             p.notes.data(), &p.noteCount, 0, 0);
    }
    NoteheadRun run;
};

TEST_F(NoteheadStage, FindsEachDrawnHeadOnceAtItsPosition)
{
    NoteheadPage p(1400, 500, 20, 2);
    p.addStave(40, 1360, 200);
    std::vector<DrawnHead> heads;
    int32_t x = 100;
    // Seventeen heads from x 100 to 1220; positions divisible by 3 are white, the others black.
    for (int32_t position = 8; position <= 24; ++position, x += 70)
        heads.push_back(DrawnHead{x, position, position % 3 != 0});
    for (const DrawnHead& h : heads)
        p.head(0, h);
    EXPECT_TRUE(Run(p, 0));
    int32_t found = 0;
    for (const DrawnHead& h : heads) {
        int32_t n = 0;
        for (int32_t i = 0; i < p.noteCount; ++i) {
            const TNoteCandidate& c = p.notes[i];
            if (c.left <= h.x + 10 && c.right >= h.x + 10)
                n += c.position == h.position && (c.headCode == kHeadWhite) == !h.filled;
        }
        found += n == 1;
        if (n != 1)
            ADD_FAILURE() << "head at " << h.x << " position " << h.position << (h.filled ? " black" : " white")
                          << " found " << n << " times";
    }
    // Catches candidates that cover none of the drawn heads, which the loop above passes over.
    EXPECT_EQ(p.noteCount, int32_t(heads.size()));
}

}  // namespace
