/*
 * Decides whether one text item is a chord symbol and, if so, ties it to a note or rest. The text
 * is first mended into a local buffer, then a stave is chosen by vertical distance, and then the
 * nearest head or rest on that stave is sought. The item is rewritten, marked and classed only
 * after these tests pass, so a refused item keeps its text. During handwriting conversion the
 * item's kind replaces the reading and distance tests.
 */
#include "reading/interpretation/ChordSymbolTexts.h"

#include "reading/interpretation/ChordSymbolParsers.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool Is(const TCHAR* text, TCHAR c) { return text[0] == c && text[1] == 0; }

bool HoldsLetterO(const TCHAR* text)
{
    for (; *text; ++text)
        if (*text == u'O' || *text == u'o')
            return true;
    return false;
}

bool ClosesSystemAsTab(const TStaveRecord* staves, int32_t n, int32_t i)
{
    return staves[i].kind == 1 && (i == n - 1 || staves[i + 1].system != staves[i].system);
}

// The stave the chord belongs to, with its distance; -1 when none competes.
template <int32_t Units>
int32_t ChordStave(const TextItemRecord<Units>& item, const TCHAR* chord, const TStaveRecord* staves, int32_t n,
                   int32_t* plainChoice, int32_t* distance)
{
    const int32_t r = GetPageResolution();
    int32_t plain = -1, plainDistance = 0, chosen = -1, best = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TStaveRecord& s = staves[i];
        const bool laterInSystem = i > 0 && staves[i - 1].system == s.system;
        // A lone "A", or a "D" that may be a mended "O", is weak evidence of a chord, so it can
        // only belong to the first stave of a system. The O is looked for in the item's own text,
        // which is still unmended here.
        if (laterInSystem && (Is(chord, u'A') || (Is(chord, u'D') && HoldsLetterO(item.text))))
            continue;
        const int32_t below = s.top - item.top;
        // With item.top 500 and stave tops 300, 620 and 900, the second stave wins at distance
        // 120; the first lies above the text.
        if (below > 0 && (plain < 0 || below <= plainDistance))
            plain = i, plainDistance = below;
        // Text starting just under a tablature stave may belong to that stave, so the stave below
        // it becomes the plain choice but not the chosen one.
        const bool underTab = i > 0 && staves[i - 1].kind == 1 && staves[i - 1].bottom <= item.top &&
                              item.top - staves[i - 1].bottom < r / 6;
        if (!underTab && below > 0 && (chosen < 0 || below <= best))
            chosen = i, best = below;
        if (ClosesSystemAsTab(staves, n, i) && s.bottom < item.bottom) {
            const int32_t fromBottom = std::abs(item.top - s.bottom);
            if (fromBottom < r / 6 && (chosen < 0 || item.bottom - s.bottom <= best))
                chosen = i, best = fromBottom;
        }
    }
    *plainChoice = plain;
    *distance = best;
    return chosen;
}

template <int32_t Units>
bool ChordOf(TextItemRecord<Units>& item, TTextItem* texts, int32_t textCount, TLongTextItem* longTexts,
             int32_t longCount, const TStaveRecord* staves, int32_t n, TNoteCandidate* notes, int32_t noteCount,
             TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave, int32_t itemNumber)
{
    const bool converting = HandwritingConversion();
    if (!ReadsTextSwitch(SwitchChordSymbol) || (converting && item.kind != TextTypeChordSymbol))
        return false;
    if (n <= 0 || firstStave < 0 || firstStave >= n)
        return false;
    TCHAR chord[32] = {};
    int32_t corrections = 0;
    if (!converting) {
        const int32_t gap = GetStaffSpaceHeightRounded(staves, n, firstStave);
        if (item.left - staves[firstStave].left < 2 * gap || TCharLength(item.text) > 15)
            return false;
        corrections = ReadChordSymbolText(item.text, chord);
        if (corrections < 0)
            return false;
    } else {
        const int32_t length = int32_t(std::min<size_t>(TCharLength(item.text), 15));
        std::copy(item.text, item.text + length, chord);
    }
    // One mended character is tolerated in any item, but two or more refuse an item whose lowest
    // flag bit is set.
    if (corrections >= 2 && (item.flags & 1))
        return false;
    int32_t plain = -1, distance = 0;
    const int32_t stave = ChordStave(item, chord, staves, n, &plain, &distance);
    if (stave < 0)
        return false;
    if (!converting && (distance > GetPageResolution() || item.right < staves[stave].left))
        return false;
    // A choice that differs from the plain one stands only if its stave starts no lower than the
    // text, as with a tablature stave above it.
    if (stave != plain && staves[stave].top > item.top)
        return false;
    // A chord for a stave outside the group counts as taken, yet nothing is written or attached.
    if (!StaveInGroup(staves, n, stave, firstStave))
        return true;
    MarkTarget target;
    NearestHead(notes, noteCount, staves[stave], item.left, false, 0, target);
    NearestRest(symbols, symbolCount, staves[stave], item.left, false, 0, target);
    if (!target.Found())
        return false;
    WriteItemText(item, chord);
    AttachTextMark(target, notes, symbols, kChordSymbolMark, itemNumber);
    // The mark is already attached at this point; if the item gives way it is classed as dropped,
    // and the result is still true.
    const bool replaced = EngineTextGivesWay(item, texts, textCount, longTexts, longCount, TextTypeChordSymbol);
    item.textClass = replaced ? TextTypeDropped : TextTypeChordSymbol;
    return true;
}

}  // namespace

bool ClassifyChordSymbolText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                             bool isLong, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                             int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                             int32_t itemNumber)
{
    return WithTextItem(texts, textCount, longTexts, longCount, isLong, itemNumber, [&](auto& item) {
        return ChordOf(item, texts, textCount, longTexts, longCount, staves, staveCount, notes, noteCount, symbols,
                       symbolCount, firstStave, itemNumber);
    });
}
