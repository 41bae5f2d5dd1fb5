/*
 * Turns short numeric texts into marks on note candidates. Both templates work in the same order:
 * they check flags and length, clean a copy of the text and test its number, pick the stave by the
 * height of the text's middle, and then choose the candidate that carries the mark. Only after the
 * last test do they touch anything: Link adds the mark, WriteBack stores the cleaned number and
 * textClass is set. A false return therefore leaves both item and candidates as they were, and
 * another test can still be tried on the item.
 */
#include "reading/interpretation/NumberLinks.h"

#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "reading/interpretation/ScoreTextTests.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/TextCharacters.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFingeringSetting = 15;

int32_t Middle(const TStaveRecord& s) { return (s.top + s.bottom) / 2; }

// The stave whose middle is nearest y (the later of equally near ones), skipping one stave.
int32_t NearestStave(const TStaveRecord* staves, int32_t n, int32_t y, int32_t skip = -1)
{
    int32_t best = -1, distance = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i == skip)
            continue;
        const int32_t d = std::abs(Middle(staves[i]) - y);
        if (best < 0 || d <= distance)
            best = i, distance = d;
    }
    return best;
}

// Reads staves[firstStave], so firstStave must be a valid index; both callers refuse firstStave >=
// n before they get here.
bool InGroup(const TStaveRecord* staves, int32_t f, int32_t firstStave)
{
    return f >= firstStave && staves[f].system == staves[firstStave].system;
}

// staffNumber counts from 0 and systemIndex from 1: a candidate with staffNumber 2 is on the stave
// whose systemIndex is 3.
bool OnStave(int16_t staffNumber, const TStaveRecord* staves, int32_t, int32_t f)
{
    return staffNumber + 1 == staves[f].systemIndex;
}

// Besides limiting the doubt, this makes sure the candidate has room for one more mark. Link does
// not look at the outcome of AddAttachedMark, so a carrier must have passed this test.
bool Visible(const TNoteCandidate& c) { return c.doubt <= 5 && c.markCount < kMaxAttachedMarks; }

void Link(TNoteCandidate& carrier, int16_t code, int32_t link)
{
    TAttachedMark mark{};
    mark.code = code;
    mark.work = link;
    AddAttachedMark(carrier.marks, &carrier.markCount, mark);
}

template <int32_t Units>
void WriteBack(TextItemRecord<Units>& item, const std::u16string& t)
{
    const size_t n = std::min(t.size(), size_t(Units - 1));
    std::copy(t.begin(), t.begin() + n, item.text);
    item.text[n] = 0;
}

// The buffer has one unit more than the text for the terminator and is then cut at its first zero.
// Without the cut, trailing zeros would count as characters and fail the digits-only test in
// AttachFingering.
std::u16string Stripped(const TCHAR* text)
{
    std::u16string t(TCharLength(text) + 1, 0);
    StripControlChars(text, t.data());
    t.resize(TCharLength(t.c_str()));
    return t;
}

}  // namespace

template <int32_t Units>
bool AttachNumberAboveStave(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n,
                            TNoteCandidate* candidates, int32_t candidateCount, int32_t firstStave, int32_t link,
                            const TRecognisedSymbol* symbols, int32_t symbolCount)
{
    if (ScoreTextTestRefuses(item.flags) || TCharLength(item.text) > 15 || n <= 0 || firstStave >= n)
        return false;
    std::u16string t = Stripped(item.text);
    ReplaceDigitLookalikes(t.data());
    const int32_t v = ReadTextNumber(t.c_str());
    if (v == 0 || v > 9999)
        return false;
    // The text has to end above the stave's top edge, with its middle at most 60/100 of the page
    // resolution from the stave's middle: at a resolution of 300 that is 180.
    const int32_t y = (item.top + item.bottom) / 2;
    const int32_t f = NearestStave(staves, n, y);
    const int32_t r = GetPageResolution();
    if (f < 0 || !InGroup(staves, f, firstStave) || item.bottom > staves[f].top ||
        std::abs(y - Middle(staves[f])) > r * 60 / 100)
        return false;
    // A number starting within half the resolution of the stave's left edge is accepted as it is.
    // Farther along it needs support from a symbol of codes 48 to 57 on the same stave, centred
    // within the same half resolution of the number. At 300, a number 400 from the edge needs such
    // a symbol, one 120 from it does not.
    if (std::abs(item.left - staves[f].left) > r / 2) {
        const int32_t x = (item.left + item.right) / 2;
        bool confirmed = false;
        for (int32_t i = 0; i < symbolCount && !confirmed; ++i) {
            const TRecognisedSymbol& s = symbols[i];
            confirmed = s.code >= 48 && s.code <= 57 && OnStave(s.staffNumber, staves, n, f) &&
                        std::abs((s.xLeft + s.xRight) / 2 - x) <= r / 2;
        }
        if (!confirmed)
            return false;
    }
    // The carrier is the last candidate starting left of the number, or the stave's leftmost one
    // when none does. With candidates at 100, 220 and 340, a number at 300 goes to 220 and a
    // number at 80 goes to 100.
    int32_t carrier = -1, leftmost = -1;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (!Visible(c) || !OnStave(c.staffNumber, staves, n, f))
            continue;
        if (leftmost < 0 || c.left < candidates[leftmost].left)
            leftmost = i;
        if (c.left < item.left && (carrier < 0 || c.left > candidates[carrier].left))
            carrier = i;
    }
    if (carrier < 0)
        carrier = leftmost;
    if (carrier < 0)
        return false;
    Link(candidates[carrier], kNumberAboveStaveMark, link);
    WriteBack(item, t);
    item.textClass = TextTypeDropped;
    return true;
}

template <int32_t Units>
bool AttachFingering(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n,
                     TNoteCandidate* candidates, int32_t candidateCount, int32_t firstStave, int32_t link)
{
    const InterpretationScale& mode = Interpretation();
    if ((item.flags & 1) && !EngineTextSources().texts)
        return false;
    if (!ReadOptions().readTextTypes[kFingeringSetting] || n <= 0 || firstStave >= n)
        return false;
    // During handwriting conversion only items hinted as fingering or lyrics get through. The
    // lyrics case is held to stricter rules: its digits are not repaired from lookalikes, its
    // range is 2 to 10 instead of 1 to 9, and its position is tested again at the end.
    const bool handwrittenWord = mode.HandwritingBarActive && item.kind == TextTypeLyrics;
    if (mode.HandwritingBarActive && item.kind != TextTypeFingering && !handwrittenWord)
        return false;
    if (TCharLength(item.text) >= 16)
        return false;
    std::u16string t = Stripped(item.text);
    if (handwrittenWord) {
        const int32_t v = ReadTextNumber(t.c_str());
        if (v < 2 || v > 10)
            return false;
    } else {
        // Accidentals are removed before the digit test, so "b3" passes as 3 and is also written
        // back as "3".
        std::erase_if(t, [](TCHAR c) { return c == u'b' || c == u'#'; });
        ReplaceDigitLookalikes(t.data());
        // The empty test is needed because all_of is true for an empty range, as when the text was
        // only "#".
        if (t.empty() || !std::all_of(t.begin(), t.end(), [](TCHAR c) { return c >= u'0' && c <= u'9'; }))
            return false;
        const int32_t v = ReadTextNumber(t.c_str());
        if (v < 1 || v > 9)
            return false;
    }
    const int32_t y = (item.top + item.bottom) / 2;
    const int32_t r = GetPageResolution();
    const int32_t g = NearestStave(staves, n, y);
    if (g < 0 || !InGroup(staves, g, firstStave))
        return false;
    if (!mode.HandwrittenMusicActive && std::abs(y - Middle(staves[g])) > r * 60 / 100)
        return false;
    if (item.right < staves[g].left)
        return false;
    // A text between two staves may belong to either, so the second nearest stave is allowed too
    // if the text is at least as near the halfway line as the middle of g. With g at 300 to 340
    // and the other at 200 to 240, halfway is 270; a text at 275 is 5 from it and 45 from g's
    // middle, so both staves stay open.
    int32_t alternative = NearestStave(staves, n, y, g);
    if (alternative >= 0) {
        const TStaveRecord& a = staves[alternative];
        const int32_t halfway = (staves[g].top + a.bottom) / 2;
        const bool usable = InGroup(staves, alternative, firstStave) &&
                            std::abs(y - halfway) <= std::abs(y - Middle(staves[g])) &&
                            std::abs(Middle(a) - y) <= r * 60 / 100 && item.right >= a.left;
        if (!usable)
            alternative = -1;
    }
    const int32_t space = GetStaffSpaceHeightRounded(staves, n, g);
    const int32_t x = (item.left + item.right) / 2;
    int32_t carrier = -1, best = 0, leftmost = -1;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const TNoteCandidate& c = candidates[i];
        const bool onG = OnStave(c.staffNumber, staves, n, g);
        const bool onAlternative = alternative >= 0 && OnStave(c.staffNumber, staves, n, alternative);
        if (!Visible(c) || !(onG || onAlternative))
            continue;
        if (onG && (leftmost < 0 || c.left < candidates[leftmost].left))
            leftmost = i;
        // Outside handwritten music the candidate and the text must overlap horizontally; merely
        // touching edges do not count.
        if (!mode.HandwrittenMusicActive && !(c.left < item.right && item.left < c.right))
            continue;
        // A candidate on the other stave is charged one staff space. With a space of 20, one at
        // distance 5 counts as 25 and loses to one at 22 on the nearest stave.
        const int32_t d = std::abs((c.left + c.right) / 2 - x) + (onG ? 0 : space);
        if (carrier < 0 || d < best)
            carrier = i, best = d;
    }
    if (carrier < 0)
        return false;
    // A handwritten word that begins before the first candidate of the stave, and would go to that
    // candidate, is refused. Other texts are refused outside handwriting conversion when taller
    // than four staff spaces.
    if (handwrittenWord) {
        if (leftmost >= 0 && item.left < candidates[leftmost].left && carrier == leftmost)
            return false;
    } else if (!mode.HandwritingBarActive && item.bottom - item.top > 4 * space) {
        return false;
    }
    Link(candidates[carrier], kFingeringMark, link);
    WriteBack(item, t);
    item.textClass = TextTypeFingering;
    return true;
}

// The template bodies are visible only in this source file, so both item sizes must be
// instantiated here for other callers to link.
#define VT_NUMBER_LINKS(U)                                                                                      \
    template bool AttachNumberAboveStave(TextItemRecord<U>&, const TStaveRecord*, int32_t, TNoteCandidate*,     \
                                         int32_t, int32_t, int32_t, const TRecognisedSymbol*, int32_t);         \
    template bool AttachFingering(TextItemRecord<U>&, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t, \
                                  int32_t, int32_t);
VT_NUMBER_LINKS(kShortTextUnits)
VT_NUMBER_LINKS(kLongTextUnits)
