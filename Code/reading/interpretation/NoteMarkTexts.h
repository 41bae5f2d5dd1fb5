// The classifiers that give a text to one note of a stave: expression marks (dynamics and
// expression words), technique words, tempo words and metronome marks, and other short texts. Each
// finds the stave and the note or rest the text belongs to, attaches a mark carrying the text's item
// number and rewrites the text into its normal form. Also the small stave and note searches the
// other text classifiers share.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kChordSymbolMark = 16;
constexpr int16_t kExpressionMark = 20;
constexpr int16_t kTechniqueMark = 21;
constexpr int16_t kTempoMark = 22;
constexpr int16_t kMiscellaneousMark = 24;
constexpr int32_t kLongItemBase = 4096;
constexpr int32_t kMarkTextUnits = 256;

// The switches of "Read text type %d" the classifiers ask.
enum ScoreTextSwitch : int32_t { SwitchExpression = 5, SwitchTechnique = 6, SwitchTempo = 7, SwitchMiscellaneous = 8,
                                 SwitchChordSymbol = 9, SwitchLyrics = 12, SwitchInstrumentNames = 13 };
bool ReadsTextSwitch(int32_t which);
// Set while handwritten input is converted: the classifiers take only texts whose hint names them.
bool HandwritingConversion();

int32_t StaveMiddle(const TStaveRecord& s);
// The stave whose middle row is nearest y, the later of equals; skip is left out; -1 without staves.
int32_t NearestStaveByMiddle(const TStaveRecord* staves, int32_t count, int32_t y, int32_t skip = -1);
// At or after firstStave and in its system.
bool StaveInGroup(const TStaveRecord* staves, int32_t count, int32_t stave, int32_t firstStave);
// Whether a record's 0-based staff index refers to the stave.
bool OnStave(int16_t staffNumber, const TStaveRecord& stave);
bool IsRestSymbol(const TRecognisedSymbol& s);

// A note (or a rest symbol) a text mark goes to; both -1 when none.
struct MarkTarget {
    int32_t note = -1, symbol = -1;
    int32_t distance = 0;
    bool Found() const { return note >= 0 || symbol >= 0; }
};
// The nearest head candidate of the stave with room for a mark, by |its left (centre) - x|, the
// first of equals; penalty is added to every distance. Only replaces best when strictly nearer.
void NearestHead(const TNoteCandidate* notes, int32_t noteCount, const TStaveRecord& stave, int32_t x, bool byCentre,
                 int32_t penalty, MarkTarget& best);
void NearestRest(const TRecognisedSymbol* symbols, int32_t symbolCount, const TStaveRecord& stave, int32_t x,
                 bool byCentre, int32_t penalty, MarkTarget& best);
// Writes the mark (code, item number) into the target's list; false when it is full.
bool AttachTextMark(const MarkTarget& target, TNoteCandidate* notes, TRecognisedSymbol* symbols, int16_t code,
                    int32_t itemNumber);
// The text cut to the item's room.
template <int32_t Units>
void WriteItemText(TextItemRecord<Units>& item, const TCHAR* text)
{
    int32_t n = 0;
    for (; text[n] && n < Units - 1; ++n)
        item.text[n] = text[n];
    item.text[n] = 0;
}

// Calls take on the short or the long text item that itemNumber names (long items count from
// kLongItemBase); false when it names none.
template <typename Take>
bool WithTextItem(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount, bool isLong,
                  int32_t itemNumber, Take take)
{
    if (isLong) {
        const int32_t i = itemNumber - kLongItemBase;
        return longTexts && i >= 0 && i < longCount && take(longTexts[i]);
    }
    return texts && itemNumber >= 0 && itemNumber < textCount && take(texts[itemNumber]);
}

// Whether an engine-read text (flag bit 0) gives way to another reading of its region, asked in the
// region check's mode; such a text is dropped by its classifier.
bool EngineTextGivesWay(const TCHAR* text, uint8_t flags, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        int32_t mode);
template <int Units>
bool EngineTextGivesWay(const TextItemRecord<Units>& item, TTextItem* texts, int32_t textCount,
                        TLongTextItem* longTexts, int32_t longCount, int32_t mode)
{
    return EngineTextGivesWay(item.text, item.flags, item.left, item.top, item.right, item.bottom, texts, textCount,
                              longTexts, longCount, mode);
}

// True for a technique (tempo or metronome) mark; out (kMarkTextUnits) gets the normalised text.
// The tempo test turns a crotchet read as "j" in text into the note code 4.
bool IsTechniqueText(const TCHAR* text, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out);
bool IsTempoText(TCHAR* text, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out);

// The item is texts[itemNumber] or, with isLong, longTexts[itemNumber - 4096]. True when taken
// (which ends the item's chain even when its kind stays).
bool ClassifyExpressionText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                            bool isLong, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                            int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                            int32_t itemNumber);
template <int32_t Units>
bool ClassifyTempoText(TextItemRecord<Units>& item, bool isLong, const TStaveRecord* staves, int32_t staveCount,
                       TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                       int32_t firstStave, int32_t itemNumber);
template <int32_t Units>
bool ClassifyTechniqueText(TextItemRecord<Units>& item, bool isLong, const TStaveRecord* staves, int32_t staveCount,
                           TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols,
                           int32_t symbolCount, int32_t firstStave, int32_t itemNumber);
template <int32_t Units>
bool ClassifyMiscellaneousText(TextItemRecord<Units>& item, bool isLong, const TStaveRecord* staves,
                               int32_t staveCount, TNoteCandidate* notes, int32_t noteCount, int32_t firstStave,
                               int32_t itemNumber);
