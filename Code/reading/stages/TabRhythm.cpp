/*
 * Durations reach TAB staves from the other staves of their system in two steps that share the
 * note and symbol arrays. The first rewrites fret-number candidates in place; the second appends
 * rest records and raises the caller's symbol count. That order matters because a TAB stave can
 * lie directly under another, whose fret numbers need ordinary head codes before rests are derived
 * from them. Horizontal overlap of boxes decides what belongs together.
 */
#include "reading/stages/TabRhythm.h"

#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/stages/SymbolCodes.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace SymbolCode;

bool Counts(int16_t doubt) { return doubt <= kLastCountingDoubt; }

// A negative index means the staff was not found and gives false. There is no upper check, so the
// index must be below the stave count.
bool IsTab(const TStaveRecord* staves, int32_t index) { return index >= 0 && staves[index].kind == 1; }

// Right ends are excluded: 10 to 20 and 20 to 30 do not overlap.
bool Overlap(int32_t aLeft, int32_t aRight, int32_t bLeft, int32_t bRight) { return aLeft < bRight && bLeft < aRight; }

bool IsCountingRest(const TRecognisedSymbol& s) { return IsRest(s.code) && Counts(s.doubt); }

// A rest of stave b moved onto stave c.
void PlaceOnStave(TRecognisedSymbol& s, const TStaveRecord* staves, int32_t count, int32_t c)
{
    s.staffNumber = int16_t(staves[c].systemIndex - 1);
    s.refY = int16_t(staves[c].top + Interpretation().StaffUnit);
    s.gap = int16_t(GetStaffSpaceHeightRounded(staves, count, c));
}

}  // namespace

void CopyTabRhythm(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                   int32_t candidateCount, int32_t firstStave)
{
    for (int32_t i = 0; i < candidateCount; ++i) {
        TNoteCandidate& t = candidates[i];
        const int32_t ts = FindStaffInSystem(staves, staveCount, firstStave, t.staffNumber);
        if (!Counts(t.doubt) || !IsTab(staves, ts) || t.headCode != kHeadFretNumber)
            continue;
        // Defaults for a number that finds no note; its dotCount and stemOnRight then stay as they
        // were.
        t.headCode = 4;
        t.stemDown = 0;
        t.valueByBeams = 0;
        t.valueBySecondCount = 1;
        const int32_t tCentre = t.left + t.right;   // doubled centres: only compared
        int32_t chosenDistance = -1, chosenCentre = 0;
        for (int32_t k = 0; k < candidateCount; ++k) {
            const TNoteCandidate& p = candidates[k];
            if (!Counts(p.doubt) || p.headCode == kHeadFretNumber || p.staffNumber == t.staffNumber)
                continue;
            const int32_t ps = FindStaffInSystem(staves, staveCount, firstStave, p.staffNumber);
            // Numbers handled earlier in the outer loop have lost the fret head code, so only the
            // TAB test keeps them from serving as sources here.
            if (ps < 0 || IsTab(staves, ps) || !Overlap(p.left, p.right, t.left, t.right))
                continue;
            const int32_t distance = std::abs(ps - ts), centre = std::abs(p.left + p.right - tCentre);
            const bool nearer = chosenDistance < 0 || distance < chosenDistance;
            // At equal distance only a stave above can replace the choice, and only with a closer
            // centre. For a number at 100 to 110, a note above at 102 to 112 scores 4 and one at
            // 100 to 112 scores 2, so the latter wins.
            const bool aboveAndCloser = distance == chosenDistance && ps < ts && centre < chosenCentre;
            if (!nearer && !aboveAndCloser)
                continue;
            chosenDistance = distance;
            chosenCentre = centre;
            t.headCode = p.headCode;
            t.stemOnRight = p.stemOnRight;
            t.valueByBeams = p.valueByBeams;
            t.valueBySecondCount = p.valueBySecondCount;
            t.dotCount = p.dotCount;
            t.stemDown = 0;
        }
    }
}

void AddTabRests(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates, int32_t candidateCount,
                 TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t firstStave)
{
    if (firstStave < 0 || firstStave >= staveCount)
        return;
    const int32_t T = Interpretation().StaffUnit;
    // Starting one past the first stave guarantees that c - 1 exists in the same system; a
    // system's staves must therefore be contiguous.
    for (int32_t c = firstStave + 1; c < staveCount && staves[c].system == staves[firstStave].system; ++c) {
        if (!IsTab(staves, c))
            continue;
        const int32_t b = c - 1;
        const int16_t staffB = int16_t(staves[b].systemIndex - 1), staffC = int16_t(staves[c].systemIndex - 1);
        // Doubtful rests count here too: one of them is enough to leave the whole stave alone.
        bool hasRest = false;
        for (int32_t s = 0; s < *symbolCount && !hasRest; ++s)
            hasRest = IsRest(symbols[s].code) && symbols[s].staffNumber == staffC;
        if (hasRest)
            continue;
        auto candidateOfC = [&](int32_t from, int32_t to, int32_t except) {
            for (int32_t k = 0; k < candidateCount; ++k) {
                const TNoteCandidate& n = candidates[k];
                if (k != except && n.staffNumber == staffC && Counts(n.doubt) && Overlap(n.left, n.right, from, to))
                    return true;
            }
            return false;
        };
        // Rests of the stave above, where no fret number stands under them.
        const int32_t existing = *symbolCount;
        for (int32_t s = 0; s < existing; ++s) {
            const TRecognisedSymbol& r = symbols[s];
            if (!IsCountingRest(r) || r.staffNumber != staffB)
                continue;
            if (candidateCount > 0 && candidateOfC(r.xLeft - T, r.xRight + T, -1))
                continue;
            // A full list ends only the copying; the note loop below still runs for its marking.
            if (*symbolCount >= kMaxSymbolRecords)
                break;
            TRecognisedSymbol& copy = symbols[(*symbolCount)++];
            copy = r;
            PlaceOnStave(copy, staves, staveCount, c);
        }
        // Notes of the stave above without a fret number under them.
        for (int32_t k = 0; k < candidateCount; ++k) {
            const TNoteCandidate& n = candidates[k];
            if (n.staffNumber != staffB || !Counts(n.doubt) || n.isSmallHead)
                continue;
            const int32_t x1 = n.left, x2 = n.right;
            // The searched span grows by one head width towards a stem on the unusual side. A head
            // at 100 to 112 with its stem up on the left gives 88 to 112, and a positive
            // stemLength[0] or [2] moves the left end on to 76.
            int32_t g = x1, f = x2;
            if (!n.stemDown && !n.stemOnRight)
                g = 2 * x1 - x2;
            else if (n.stemDown && n.stemOnRight)
                f = 2 * x2 - x1;
            if (n.stemLength[0] > 0 || n.stemLength[2] > 0)
                g -= x2 - x1;
            if (candidateOfC(g, f, k))
                continue;
            // This also sees rests added for earlier notes, so stacked heads of one chord yield a
            // single rest.
            bool restThere = false;
            for (int32_t s = 0; s < *symbolCount && !restThere; ++s)
                restThere = IsRest(symbols[s].code) && symbols[s].staffNumber == staffC &&
                            Overlap(symbols[s].xLeft, symbols[s].xRight, g, f);
            if (restThere)
                continue;
            // A head without a rest of its own value gets no rest; its fret number is still marked.
            if (n.headCode <= kHeadBreve && *symbolCount < kMaxSymbolRecords) {
                TRecognisedSymbol& r = symbols[(*symbolCount)++];
                std::memset(&r, 0, sizeof r);
                // Relies on the rest codes following the same order as the head codes up to
                // kHeadBreve.
                r.code = uint16_t(RestFirst + n.headCode);
                r.value = n.dotCount;
                r.topStep = 6;   // the lowest step first, as every rest record has it
                r.bottomStep = 10;
                r.xLeft = n.left;
                r.xRight = n.right;
                r.doubt = -5;
                r.similarity = 100;
                PlaceOnStave(r, staves, staveCount, c);
            }
            // Finds the leftmost full-size number starting at or after the note's right edge; on a
            // tie the earlier candidate stays.
            int32_t next = -1;
            for (int32_t m = 0; m < candidateCount; ++m) {
                const TNoteCandidate& q = candidates[m];
                if (m == k || q.staffNumber != staffC || q.isSmallHead || !Counts(q.doubt) || q.left < n.right)
                    continue;
                if (next < 0 || q.left < candidates[next].left)
                    next = m;
            }
            if (next >= 0 && candidates[next].valueBySecondCount == 0)
                candidates[next].valueBySecondCount = 1;
        }
    }
    // Sorting waits until here because the loops above address records by index while appending.
    SortSymbolRecords(symbols, *symbolCount);
}

bool InstallTabRhythm()
{
    return InstallStaveGroupStep("CopyTabRhythm, AddTabRests", [](StaveGroup& g) {
        CopyTabRhythm(g.staves, *g.staveCount, g.notes, *g.noteCount, g.first);
        AddTabRests(g.staves, *g.staveCount, g.notes, *g.noteCount, g.symbols, g.symbolCount, g.first);
        return true;
    });
}
