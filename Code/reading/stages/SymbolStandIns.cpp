/*
 * Tests a box against a rectangle beside each eligible note's head, over the rows stageWord1 to
 * stageWord2, and stops at the first overlap. A null note list gives false.
 */
#include "reading/stages/SymbolStandIns.h"

#include "reading/interpretation/StaffGeometry.h"

#include "pages/SmallHelpers.h"

#include <algorithm>

bool OverlapsNoteStemArea(const TNoteCandidate* notes, int32_t noteCount, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t e, bool)
{
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        const TNoteCandidate& n = notes[i];
        if (!Counts(n) || n.headCode > 5 - e)
            continue;
        const int32_t s = n.spaceHeight;
        int32_t x0, x1;
        if (n.stemOnRight) {
            // With valueBySecondCount the rectangle has no width here, so only a box reaching past
            // the edge on both sides overlaps.
            x0 = n.valueBySecondCount ? n.right : n.right - 4 * s;
            x1 = n.right;
        } else if (n.valueBySecondCount) {
            x0 = n.left;
            x1 = n.left + 4 * s;
        } else {
            x0 = n.left - 3 * s;
            x1 = n.left;
        }
        if (left < x1 && right > x0 && top < n.stageWord2 && bottom > n.stageWord1)
            return true;
    }
    return false;
}
