// The repeat step of the score-text classifier: coda, segno and ending signs and dal segno texts
// leave a repeat mark on the note or rest they belong to, with the words that go with them ("to
// coda", "al fine") gathered into the sign's text. Also the search for the note or rest nearest a
// sign, which the ornament step shares.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kCodaMark = 25;
constexpr int16_t kSegnoMark = 26;
constexpr int16_t kEndingMark = 27;

// item is one of texts or longTexts (isLong says which) and itemNumber its number (a long item's
// index plus 4096), which the mark stores. True when taken; a taken item may keep kind 0 ("coda"
// words wait for their sign).
template <int32_t Units>
bool ClassifyRepeatText(TextItemRecord<Units>& item, bool isLong, const TStaveRecord* staves, int32_t staveCount,
                        TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                        TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        int32_t firstStave, int32_t itemNumber);

// The record a sign's mark goes to: a counting head of the staff (staff number from 0) with room
// for a mark whose x centre is nearest x (the first of equals), unless a counting symbol of the
// staff with room, for which takesSymbol says yes, is strictly nearer. Both null when none.
struct MarkCarrier {
    TNoteCandidate* note = nullptr;
    TRecognisedSymbol* symbol = nullptr;
    bool found() const { return note || symbol; }
    bool Add(const TAttachedMark& mark) const;
};
MarkCarrier FindNearestMarkCarrier(TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols,
                                   int32_t symbolCount, int32_t staffNumber, int32_t x,
                                   bool (*takesSymbol)(uint16_t code));
// Rests: codes 64-74.
bool IsRestCode(uint16_t code);
// The kinds of sign items: coda, segno or dal segno, ending, ornament and pedal signs (50-99).
bool IsSignTextKind(uint8_t kind);

// Drops the coda and segno signs that lie inside the box of a word of letters at least twice their
// width, or of a chord name of one root letter with other chord names in its row: the sign finder's
// answer to a letter of that word ("G" of "Green", "d" of a title, the "C" over a bar), which would
// otherwise drop the word the sign overlaps.
void DropSignsInsideWords(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount);
