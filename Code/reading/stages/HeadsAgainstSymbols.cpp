/*
 * Settles which of a head and a recognised symbol goes when both claim the same place on a stave,
 * and holds separate small tests on heads, symbols and ink. The main pass takes the symbols in
 * turn, weighs them against heads with the same staff number, and edits both arrays and their
 * counts in place. A head's weight is its doubt less the backing of heads it pairs with, a
 * symbol's its doubt less the installed context score; the higher weight loses. Removals take
 * effect at once, so earlier symbols change what later ones meet.
 */
#include "reading/stages/HeadsAgainstSymbols.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/stages/NoteheadStage.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cstring>

SymbolContextScoreFunction& SymbolContextScore()
{
    // The pointer is handed out by reference, so a scorer is installed by assigning to the call's
    // result; callers must test it for null.
    static SymbolContextScoreFunction function = nullptr;
    return function;
}

namespace {

// Five codes drop out whatever their prior, while 16, 17 and 72 stay in even at 100 or more.
bool PassedOver(const TRecognisedSymbol& s)
{
    if (s.code == 48 || s.code == 70 || s.code == 71 || s.code == 73 || s.code == 74)
        return true;
    return s.prior >= 100 && s.code != 16 && s.code != 17 && s.code != 72;
}

}  // namespace

int32_t ChordContextScore(const TNoteCandidate* c, int32_t count, int32_t index, const TStaveRecord* staves,
                          int32_t staveCount, int32_t groupFirst)
{
    if (index < 0 || index >= count || c[index].headCode == kHeadWhole)
        return 0;
    // The head's own source starts the sum and partners add 1, 2, 4 and so on: source 3 with three
    // partners gives 3 + 1 + 2 + 4 = 10.
    int32_t score = c[index].source, add = 1;
    for (int32_t j = 0; j < count; ++j) {
        if (j == index || !Counts(c[j]) || c[j].staffNumber != c[index].staffNumber ||
            c[j].headCode != c[index].headCode || ClassifyHeadPair(c, staves, staveCount, groupFirst, index, j) < 2)
            continue;
        score += add;
        // The cap keeps the doubling inside int32_t; from the 25th partner on, each adds 16777216.
        add = std::min(add * 2, 1 << 24);
    }
    return score;
}

void CheckHeadsAgainstSymbols(TNoteCandidate* c, int32_t* count, TRecognisedSymbol* symbols, int32_t* symbolCount,
                              const TStaveRecord* staves, int32_t staveCount, int32_t groupFirst)
{
    if (!c || !symbols || !count || !symbolCount || *count <= 0 || *symbolCount <= 0)
        return;
    const int32_t T = Interpretation().StaffUnit;
    // Neither loop steps its index after a removal, because the next record has moved into the
    // freed place.
    for (int32_t s = 0; s < *symbolCount;) {
        const TRecognisedSymbol S = symbols[s];
        const int32_t stave = FindStaffInSystem(staves, staveCount, groupFirst, S.staffNumber);
        if (PassedOver(S) || stave < 0) {
            ++s;
            continue;
        }
        const double W = GetStaffSpaceHeight(staves, staveCount, stave);
        const int32_t Wr = GetStaffSpaceHeightRounded(staves, staveCount, stave);
        const int32_t sTop = GetStaffStepY(staves, staveCount, stave, S.xLeft, S.topStep);
        const int32_t sBottom = GetStaffStepY(staves, staveCount, stave, S.xLeft, S.bottomStep);
        const bool strong = S.doubt != 6 && !(S.code >= 70 && S.code <= 74);
        // A symbol that is not strong never reaches the comparison with u, though the code 69 test
        // can still remove it.
        const int32_t u = strong ? S.doubt - (SymbolContextScore() ? SymbolContextScore()(symbols, *symbolCount, s) : 0)
                                 : 0;
        bool symbolGone = false;
        for (int32_t h = 0; h < *count && !symbolGone;) {
            const TNoteCandidate& H = c[h];
            // Heads from kSourceEngine up neither lose to a symbol nor remove one.
            if (!Counts(H) || H.source >= kSourceEngine || H.staffNumber != S.staffNumber) {
                ++h;
                continue;
            }
            const int32_t hBottom = H.top + Wr;
            if (S.code == 69 && !H.isSmallHead) {
                if (H.headCode > kHeadWhite) {
                    if (H.top < sBottom && sTop < hBottom && H.left < S.xRight && S.xLeft < H.right)
                        symbolGone = true;
                } else {
                    const int32_t place = (H.stemDown ? 2 : 0) + (H.stemOnRight ? 1 : 0);
                    const int32_t L = H.stemLength[place], reach = H.stemOffset[place] & 0xFF;
                    if (L > 0) {
                        // The offset runs inward from 4 * T outside the head: right 50, T 2 and
                        // reach 6 put the stem at column 50 + 8 - 6 = 52. A left stem mirrors
                        // this.
                        const int32_t column = H.stemOnRight ? H.right + 4 * T - reach : H.left + reach - 4 * T;
                        // Beyond the head the stem side gains half a space plus L spaces: top 100,
                        // W 10 and L 3 with the stem up start at row 100 - 5 - 30 = 65.
                        const int32_t r0 = H.stemDown ? H.top : int32_t(H.top - W / 2 - L * W);
                        const int32_t r1 = H.stemDown ? int32_t(hBottom + W / 2 + L * W) : hBottom;
                        if (r0 <= sBottom && sTop <= r1 && column >= S.xLeft && column <= S.xRight)
                            symbolGone = true;
                    }
                }
                if (symbolGone)
                    break;
            }
            if (S.code >= 32 && S.code <= 41 && S.doubt < -63) {
                ++h;
                continue;
            }
            if (H.left > S.xRight || H.right < S.xLeft || !(sBottom >= H.top && hBottom >= sTop) || !strong) {
                ++h;
                continue;
            }
            // A tie goes against the head: doubt 5 less a score of 3 is 2, so a symbol with u 2
            // removes it. Heads removed here stay gone even if a later head removes the symbol.
            if (H.isSmallHead || H.doubt - ChordContextScore(c, *count, h, staves, staveCount, groupFirst) >= u) {
                RemoveNoteCandidate(c, count, h);
                continue;
            }
            if (S.code >= 64 && S.code <= 72)
                symbolGone = true;
            else
                ++h;
        }
        if (symbolGone)
            *symbolCount = removeSymbolRecord(symbols, *symbolCount, s);
        else
            ++s;
    }
}

bool SureHeadsShareColumns(const TNoteCandidate* c, int32_t count, int32_t index)
{
    if (index < 0 || index >= count || c[index].headCode > kHeadWhite)
        return false;
    const TNoteCandidate& h = c[index];
    int32_t n = 0;
    // The head itself counts if it meets these tests, and then two others are enough.
    for (int32_t i = 0; i < count; ++i)
        n += c[i].doubt <= 0 && c[i].staffNumber == h.staffNumber && c[i].position >= 10 && c[i].position <= 18 &&
             c[i].left <= h.right && c[i].right >= h.left;
    return n > 2;
}

bool ExtentsClose(int32_t x, int32_t other, int32_t width, int32_t third)
{
    // The test is one-sided: with other 100 and width 10, x passes from 80 up for third 2 and from
    // 90 up for third 3.
    return !(x < other - (third < 3 ? 2 * width : width));
}

int32_t SureSymbolEdge(const TRecognisedSymbol* symbols, int32_t count, int32_t staffNumber, int32_t x0, int32_t x1)
{
    for (int32_t i = 0; i < count; ++i) {
        const TRecognisedSymbol& s = symbols[i];
        if (s.staffNumber != staffNumber || s.doubt > 0 || s.templateFlag != 0)
            continue;
        // For 0 to 40 against a symbol at 30 to 50 the quarter is 20 / 4 = 5; the overlap of 10
        // exceeds it, so the answer is 45.
        const int32_t quarter = std::min(x1 - x0, s.xRight - s.xLeft) / 4;
        if (std::min<int32_t>(x1, s.xRight) - std::max<int32_t>(x0, s.xLeft) > quarter)
            return s.xRight - quarter;
    }
    return x0;
}

int32_t DropAfterLargestGap(int32_t* indices, int32_t n, TNoteCandidate* candidates, int32_t* count)
{
    if (n < 2)
        return n;
    int32_t cut = 1;
    // Indices 2, 3, 4, 9, 10 give cut 3. The first of equal gaps wins, so evenly spaced indices
    // keep just the first.
    for (int32_t i = 2; i < n; ++i)
        if (indices[i] - indices[i - 1] > indices[cut] - indices[cut - 1])
            cut = i;
    // Going from the highest index down keeps the lower ones valid while candidates are removed.
    for (int32_t i = n - 1; i >= cut; --i)
        RemoveNoteCandidate(candidates, count, indices[i]);
    return cut;
}

bool BandMostlyInked(const uint8_t* image, int32_t wordsPerRowLessOne, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    const BitImageView view{image, 4 * (int64_t(wordsPerRowLessOne) + 1), std::max(0, GetReadImageWidth()),
                            std::max(0, GetReadImageHeight())};
    if (view.empty() || x1 < x0 || y1 < y0)
        return false;
    const int32_t columns = x1 - x0 + 1, rows = y1 - y0 + 1;
    int32_t thin = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t n = 0;
        for (int32_t x = x0; x <= x1; ++x)
            n += view.ink(x, y);
        // Of 16 columns, 2 inked ones still make a thin row. In a band of under 8 rows a single
        // thin row makes the answer false.
        thin += n * 8 <= columns;
    }
    return thin * 8 <= rows;
}

namespace {

int32_t LevelOfShare(int32_t percent) { return percent >= 90 ? 3 : percent >= 50 ? 2 : percent >= 10 ? 1 : 0; }

}  // namespace

int32_t RaiseLevelBySize(int32_t level, int32_t size, int32_t percent)
{
    if (size < 17 || size > 83)
        return level;
    return std::max(level, LevelOfShare(percent));
}

int32_t RaiseLevelBySizeAndShares(int32_t level, int32_t size, int32_t first, int32_t second)
{
    if (size < 17 || size > 83)
        return level;
    // The weaker share decides: 95 and 40 give levels 3 and 1, so the level rises to 1 at most.
    return std::max(level, std::min(LevelOfShare(first), LevelOfShare(second)));
}
