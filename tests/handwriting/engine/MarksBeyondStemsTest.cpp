// Marks drawn beside quarter notes on a scanned page, read through the whole parse: a mark
// beyond the head and one just beyond the stem's free end become the chord's attachment.
#include "DrawnScannedPage.h"

namespace marksbeyondstems {

using drawnpage::kSpace;
using drawnpage::LineRow;

using MarksBeyondStems = drawnpage::DrawnPageTest;

TEST_F(MarksBeyondStems, AMarkBeyondTheHeadOrTheStemsEndIsTheChordsAttachment)
{
    enum Mark { kDot, kStroke };
    struct Case
    {
        bool stemUp;
        bool atStemEnd;  // else beyond the head
        Mark mark;
        const char* why;
    };
    const Case cases[] = {
        {false, false, kDot, "a dot above a stem-down note's head"},
        {false, true, kDot, "a dot below a stem-down note's stem"},
        {true, true, kDot, "a dot above a stem-up note's stem"},
        {true, false, kDot, "a dot below a stem-up note's head"},
        {false, true, kStroke, "a short stroke below a stem-down note's stem"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        drawnpage::Page page;
        // A solid head in the second space from the top, its stem 3.5 spaces long at its right (up)
        // or left (down) side; every mark then stands in a space or off the stave.
        const double hx = 300, hy = LineRow(1) + kSpace / 2, a = 0.65 * kSpace, b = 0.5 * kSpace;
        page.Blob(hx, hy, a, b);
        const auto stemX = int32_t(c.stemUp ? hx + a - 3 : hx - a);
        const auto tip = int32_t(c.stemUp ? hy - 3.5 * kSpace : hy + 3.5 * kSpace);
        page.Box(stemX, c.stemUp ? tip : int32_t(hy), stemX + 3, c.stemUp ? int32_t(hy) : tip);
        // The mark half a space beyond the stem's end, or beyond the head's edge, on the note's axis.
        const double beyond = c.atStemEnd ? (c.stemUp ? tip - 0.5 * kSpace : tip + 0.5 * kSpace)
                                          : (c.stemUp ? hy + b + 0.5 * kSpace : hy - b - 0.5 * kSpace);
        const double mx = c.atStemEnd ? stemX + 1.5 : hx;
        if (c.mark == kDot)
            page.Blob(mx, beyond, 4, 4);
        else
            page.Box(int32_t(mx - 3), int32_t(beyond - 5), int32_t(mx + 1), int32_t(beyond + 5));
        const auto chords = Read<THNPChord>(page, kHNPChords);
        ASSERT_EQ(chords.size(), 1u);
        // A dot is the first attachment (5), a short stroke also (6).
        EXPECT_EQ(chords[0].attachmentA.value, c.mark == kDot ? 5 : 6);
    }
}

}  // namespace marksbeyondstems
