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

// articulation-300's last fermata: printed above the stave over a whole note on the ledger line
// below it, three spaces and more beyond the head. The whole note's window reaches as far beyond
// the stave's top line; a fermata a space and a half above that line is no longer the note's.
TEST_F(MarksBeyondStems, AFermataAboveTheStaveIsTheMarkOfAWholeNoteBelowIt)
{
    struct Case { double above; bool attached; const char* why; };
    const Case cases[] = {
        {0.4 * kSpace, true, "just above the top line"},
        {2.5 * kSpace, false, "two and a half spaces above it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        drawnpage::Page page;
        // The whole note on the first ledger line below the stave: a ring with its ledger line.
        const double hx = 500, hy = LineRow(5), a = 0.95 * kSpace, b = 0.55 * kSpace;
        for (auto y = int32_t(hy - b) - 1; y <= int32_t(hy + b) + 1; ++y)
            for (auto x = int32_t(hx - a) - 1; x <= int32_t(hx + a) + 1; ++x)
            {
                const double dx = (x + 0.5 - hx) / a, dy = (y + 0.5 - hy) / b;
                const double r = dx * dx + dy * dy, inner = dx * dx * 2.2 + dy * dy * 1.6;
                if (r <= 1 && inner > 1) page.Set(x, y);
            }
        page.Box(int32_t(hx - 1.5 * kSpace), int32_t(hy), int32_t(hx + 1.5 * kSpace), int32_t(hy) + 2);
        // The fermata: a half ring three pixels thick and a dot under its middle.
        const double fy = LineRow(0) - c.above, radius = 0.7 * kSpace;
        for (auto y = int32_t(fy - radius) - 2; y <= int32_t(fy); ++y)
            for (auto x = int32_t(hx - radius) - 2; x <= int32_t(hx + radius) + 2; ++x)
            {
                const double d = std::hypot(x + 0.5 - hx, y + 0.5 - fy);
                if (d <= radius && d >= radius - 3) page.Set(x, y);
            }
        page.Blob(hx, fy - 3, 3, 3);
        const auto chords = Read<THNPChord>(page, kHNPChords);
        ASSERT_EQ(chords.size(), 1u);
        EXPECT_EQ(chords[0].attachmentA.value != 0 || chords[0].hasAttachmentB, c.attached)
            << chords[0].attachmentA.value << " " << int(chords[0].hasAttachmentB);
    }
}

}  // namespace marksbeyondstems
