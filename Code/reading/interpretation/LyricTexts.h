// The lyric step of the score-text classifier: a text under a stave becomes a syllable of the note
// (or rest) above it, and after each system's classification the syllables are gathered into lines
// that share one baseline and one set of style marks.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kLyricSyllableMark = 19;
constexpr int32_t kMaxLyricLines = 128;

// Set while the whole handwritten score is converted into the main score: a syllable then moves
// to the left edge of its note.
extern bool WholeScoreConversionFlag;

// The item is texts[itemNumber] or, with isLong, longTexts[itemNumber - 4096]; itemNumber is what
// the syllable mark stores. symbols may be null (rests are then not looked for). True when taken.
bool ClassifyLyricText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount, bool isLong,
                       const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t noteCount,
                       TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave, int32_t itemNumber);

// The pieces of one word that the OCR lines cut at its hyphens ("Mo-", "nat") come with the whole
// word's box each; gives each piece its share of that box, left to right in the order the pieces
// stand in the list, by the characters each holds, so that each finds its own note.
void ShareCutWordBoxes(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount);

// Splits the words that the OCR read as one over two notes of a stave above them: two syllables
// printed without a hyphen between them (the typesetter leaves it out where the gap is too narrow
// for it, "Slow ly", "schö nen"). A word is split only when its box spans exactly two head columns
// and each part, centred under its own head, would hold a vowel and at least two letters; the first
// part ends in a hyphen as a cut syllable does, the second is appended to the word's own array
// (while it has room), each with its own share of the box. Only unclassified texts read by the OCR
// under the staves of the system that starts at firstStave are looked at.
void SplitJoinedSyllables(TTextItem* texts, int32_t& textCount, TLongTextItem* longTexts, int32_t& longCount,
                          const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* notes,
                          int32_t noteCount, int32_t firstStave);

// Drops the syllables that neither the engine's lyric finder put on a line nor any word stands
// beside: fragments of the music a reader turned into letters (a mordent, a beam's corner).
void DropLoneSyllables(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount);

// Gives the syllables of each line of lyrics one baseline (at most 128 lines a run), takes
// miscellaneous texts on a line into the lyrics and spreads the line's style marks.
void AlignLyricLines(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                     const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t noteCount,
                     int32_t firstStave);
