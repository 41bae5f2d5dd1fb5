/*
 * Gives a sign item its mark code from its name, finds the stave it stands at and adds the mark to
 * the nearest note or rest there. Items whose kind already names a sign count as handwritten and
 * skip the overlap and distance tests that others must pass. A true result does not always mean a
 * mark was added: a sign covered by another text is dropped, and one at a stave outside
 * firstStave's system is taken without being changed.
 */
#include "reading/interpretation/OrnamentSigns.h"

#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/RepeatTexts.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

constexpr int16_t kPedalReleaseMark = 209;
constexpr int32_t kOverlapMode = 90;   // the region check that answers for a text of more than three characters

// Depends on the text types from pedal engage to inverted turn being consecutive.
bool IsHandwrittenHint(uint8_t hint) { return hint >= TextTypePedalEngage && hint <= TextTypeTurnInverted; }
bool IsPedal(int16_t code) { return code >= kPedalEngageMark && code <= kPedalVariableMark; }

// For a release: the rests and the symbols of codes 1 and 2 (the pedal marks' own positions on
// the staff); for every other sign the rests only.
bool TakesForRelease(uint16_t code) { return IsRestCode(code) || code == 1 || code == 2; }

// The stave of a sign and its distance, the later of equals: a handwritten sign by the nearer of
// the two edges, a pedal mark (below its stave) by the tops, an ornament (above) by the bottoms.
int32_t SignStave(const TStaveRecord* staves, int32_t n, int32_t top, int32_t bottom, bool handwritten, bool pedal,
                  int32_t* distance)
{
    int32_t best = -1;
    *distance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const TStaveRecord& s = staves[i];
        int32_t d = 0;
        // A handwritten sign may stand on either side of its stave, so no stave is ruled out and
        // the nearer pair of edges decides.
        if (handwritten)
            d = std::min(std::abs(s.bottom - bottom), std::abs(s.top - top));
        else if (pedal) {
            // Only staves whose top is above the sign's top qualify. With tops at 100 and 300, a
            // pedal mark at 380 is 280 and 80 away and goes to the second.
            if (s.top >= top)
                continue;
            d = top - s.top;
        } else {
            // The mirror case: with stave bottoms at 140 and 340, an ornament ending at 280 skips
            // the first and is 60 from the second.
            if (s.bottom <= bottom)
                continue;
            d = s.bottom - bottom;
        }
        if (d <= *distance)
            best = i, *distance = d;
    }
    return best;
}

}  // namespace

int16_t OrnamentSignCode(const TCHAR* name)
{
    // The position in this table is the offset from kPedalEngageMark, so the order must stay:
    // TRILL at index 3 gives 211 and TURNINVERTED at 7 gives 215.
    static const char16_t* const names[] = {u"PEDALENGAGE", u"PEDALRELEASE", u"PEDALVARIABLE", u"TRILL",
                                            u"MORDENTUPPER", u"MORDENTLOWER", u"TURN", u"TURNINVERTED"};
    for (int16_t k = 0; name && k < int16_t(std::size(names)); ++k)
        if (std::u16string_view(name) == names[k])
            return int16_t(kPedalEngageMark + k);
    return kPedalEngageMark;
}

template <int32_t Units>
bool ClassifyOrnamentSign(TextItemRecord<Units>& item, bool, const TStaveRecord* staves, int32_t staveCount,
                          TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                          TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                          int32_t firstStave, int32_t itemNumber)
{
    const bool handwritten = IsHandwrittenHint(item.kind);
    if (Interpretation().HandwritingBarActive && !handwritten)
        return false;
    // Skips the marker character, but does not step past the terminator of an empty text.
    const int16_t code = OrnamentSignCode(item.text[0] ? item.text + 1 : item.text);
    if (!handwritten) {
        // The sign itself never counts as the reading at its place.
        const uint8_t flags = item.flags;
        item.flags |= 1;
        TCHAR reference[Units];
        std::copy(item.text, item.text + Units, reference);
        const bool covered = FindTextInRegion(texts, textCount, longTexts, longCount, item.left, item.top, item.right,
                                              item.bottom, reference, Units, kOverlapMode);
        // The borrowed flag is put back before either outcome, so only the region search sees it.
        item.flags = flags;
        if (covered) {
            item.textClass = TextTypeDropped;
            return true;
        }
    }
    // firstStave is used as an index below, hence the check at both ends.
    if (!staves || staveCount <= 0 || firstStave < 0 || firstStave >= staveCount)
        return false;
    int32_t distance = 0;
    const int32_t f = SignStave(staves, staveCount, item.top, item.bottom, handwritten, IsPedal(code), &distance);
    if (f < 0)
        return false;
    const TStaveRecord& stave = staves[f];
    // Refuses a sign too far from its stave, one ending left of it, and one lying within it, give
    // or take a third of the sign's height. For a stave at 100 to 140 and a sign 30 high the
    // margin is 10: a sign at 95 to 125 is refused, one at 75 to 105 passes.
    if (!handwritten) {
        const int32_t third = (item.bottom - item.top) / 3;
        if (distance > GetPageResolution() || item.right < stave.left ||
            (stave.top - third <= item.top && item.bottom <= stave.bottom + third))
            return false;
    }
    if (f < firstStave || stave.system != staves[firstStave].system)
        return true;
    // systemIndex counts from 1, the staff number wanted here from 0.
    const MarkCarrier target =
        FindNearestMarkCarrier(notes, noteCount, symbols, symbolCount, stave.systemIndex - 1,
                               (item.left + item.right) / 2, code == kPedalReleaseMark ? TakesForRelease : IsRestCode);
    // A release can find a symbol of code 1 or 2 as its nearest carrier. Only a handwritten
    // release may use it; otherwise the sign is refused rather than moved to a farther note.
    if (!target.found() || (target.symbol && !IsRestCode(target.symbol->code) && !handwritten))
        return false;
    TAttachedMark mark{};
    mark.left = item.left, mark.right = item.right, mark.top = item.top, mark.bottom = item.bottom;
    mark.code = code;
    mark.work = itemNumber;
    target.Add(mark);
    // The mark now carries the meaning, so the text is emptied. The class follows from the code:
    // 208 becomes 50, a trill's 211 becomes 53 and 215 becomes 57.
    item.text[0] = 0;
    item.textClass = uint8_t(code - 158);
    return true;
}

template bool ClassifyOrnamentSign(TTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                   TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                   int32_t);
template bool ClassifyOrnamentSign(TLongTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                   TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                   int32_t);
