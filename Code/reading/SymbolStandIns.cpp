/*
 * Appends symbol records built from a template header and tests boxes against the stem areas of
 * notes; the bar-line and key-signature readers add no records. AddSymbolFromTemplate fills the
 * slot at *count and raises the count last, so a refused call leaves the list as it was.
 */
#include "reading/SymbolStandIns.h"

#include "reading/StaffGeometry.h"

#include "pages/SmallHelpers.h"

#include <algorithm>

bool AddSymbolFromTemplate(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* tmpl, int32_t x,
                           int32_t width, int32_t step, float halfSpace, int32_t staffIndex, int32_t score,
                           int32_t goodScore, int32_t badScore, int32_t topY)
{
    if (!symbols || !count || !tmpl || *count >= kMaxSymbolRecords || *count < 0)
        return false;
    TRecognisedSymbol& s = symbols[*count];
    FillSymbolFromTemplate(s, tmpl, score);
    // At least 1, so equal scores do not divide by zero. With goodScore 80 and badScore 60, a
    // score of 70 gives doubt 2 and 90 gives -2.
    const int32_t range = std::max(1, goodScore - badScore);
    s.doubt = int16_t(score < goodScore ? (goodScore - score) * 5 / range : -((score - goodScore) * 5 / range));
    s.xLeft = int16_t(x + ((tmpl[2] & 8) ? width / 8 : 0));
    // The edge moves in eighths of the width: at width 16, high bits of 1 add 2 and low bits of 2
    // take off 4, so the record ends at x + 14.
    s.xRight = int16_t(x + width + width * (tmpl[3] >> 6) / 8 - width * (tmpl[2] & 7) / 8);
    // A non-zero byte packs both steps, the top one in its low half; 0 takes the caller's step and
    // spans four.
    if (tmpl[4]) {
        s.topStep = int16_t(tmpl[4] & 15);
        s.bottomStep = int16_t(tmpl[4] >> 4);
    } else {
        s.topStep = int16_t(step);
        s.bottomStep = int16_t(step + 4);
    }
    s.staffNumber = int16_t(staffIndex);
    s.refY = int16_t(topY);
    s.gap = int16_t(2 * halfSpace);
    ++*count;
    return true;
}

bool FindStaffBarlines(const uint8_t*, int64_t, const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t*,
                       int32_t, bool)
{
    return PollReadCancel(1) != 0;
}

void ReadKeySignature(const uint8_t*, int64_t, const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t*,
                      int32_t)
{
}

bool OverlapsNoteStemArea(const TNoteCandidate* notes, int32_t noteCount, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t e, bool)
{
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        const TNoteCandidate& n = notes[i];
        // Raising e lowers the highest head code that is looked at: 4 at e = 1.
        if (!Counts(n) || n.headCode > 5 - e)
            continue;
        const int32_t s = n.spaceHeight;
        int32_t x0, x1;
        if (n.stemOnRight) {
            x0 = n.valueBySecondCount ? n.right : n.right - 4 * s;
            x1 = n.right;
        } else if (n.valueBySecondCount) {
            x0 = n.left;
            x1 = n.left + 4 * s;
        } else {
            x0 = n.left - 3 * s;
            x1 = n.left;
        }
        // Touching is not overlapping: a left stem with left 100, spaceHeight 10 and no
        // valueBySecondCount covers 70 to 100, and a box ending at 70 misses it.
        if (left < x1 && right > x0 && top < n.stageWord2 && bottom > n.stageWord1)
            return true;
    }
    return false;
}
