// Hairpins drawn as a typesetter draws them, two straight strokes two or three pixels thick under
// a stave, read through the facade with the arc stage alone: a long, narrow wedge whose strokes
// meet at under 7 degrees (the line merging keeps one of them) and strokes whose traced lines run
// along their edge are still hairpins, with the right opening.
#include "DrawnScannedPage.h"

#include <algorithm>
#include <cstdlib>

namespace hairpinstrokes {

using drawnpage::kSpace;
using drawnpage::kStaveTop;

// A hairpin under the stave: its point at one end, open `opening` rows at the other.
void Hairpin(drawnpage::Page& page, int32_t left, int32_t right, int32_t opening, bool crescendo, int32_t thickness)
{
    const double middle = kStaveTop + 7 * kSpace;
    const int32_t point = crescendo ? left : right, open = crescendo ? right : left;
    for (double side : {-0.5, 0.5})
    {
        const double y = middle + side * opening;
        if (point < open)
            page.Stroke(point, middle, open, y, thickness);
        else
            page.Stroke(open, y, point, middle, thickness);
    }
}

using HairpinStrokes = drawnpage::DrawnPageTest;

TEST_F(HairpinStrokes, LongNarrowWedgesAndThinStrokesAreHairpins)
{
    struct Case
    {
        int32_t left, right, opening;
        bool crescendo;
        int32_t thickness;
        const char* why;
    };
    const Case cases[] = {
        {240, 504, 30, true, 2, "13 spaces long, 6.5 degrees open: the merging keeps one stroke"},
        {240, 564, 30, false, 2, "16 spaces long, 5.3 degrees open"},
        {240, 504, 30, true, 3, "the same, three pixels thick"},
        {636, 779, 30, false, 2, "7 spaces long, 12 degrees open, two pixels thick"},
        {296, 440, 30, true, 2, "the same as a crescendo"},
        {500, 700, 40, true, 3, "10 spaces long, 11.4 degrees open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        drawnpage::Page page;
        Hairpin(page, c.left, c.right, c.opening, c.crescendo, c.thickness);
        const auto found = Read<THNPHairpin>(page, kHNPHairpins, {kStageArcsAndHairpins});
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) continue;
        // Opening 0 widens to the right (a crescendo), 1 to the left; points are (row, column).
        EXPECT_EQ(found[0].opening, c.crescendo ? 0 : 1);
        int32_t lo = drawnpage::kWidth, hi = 0;
        for (const auto& p : found[0].points) lo = std::min(lo, p[1]), hi = std::max(hi, p[1]);
        EXPECT_LE(std::abs(lo - c.left), 3);
        EXPECT_LE(std::abs(hi - c.right), 3);
    }
}

}  // namespace hairpinstrokes
