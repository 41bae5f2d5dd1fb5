// The recognised symbol record: one clef, key-signature sign, time-signature digit or sign, bar
// line, rest or multi-bar rest of the page being read, with the marks attached to it.
#pragma once

#include "reading/stages/NoteCandidate.h"

#include <cstdint>

constexpr int32_t kSymbolRecordSlots = 1040;   // the last 16 take the flagged-rest alternatives
constexpr int32_t kMaxSymbolRecords = 1024;

struct TRecognisedSymbol {
    uint16_t code;              // SymbolCodes.h
    int32_t value;
    int16_t topStep, bottomStep;
    int16_t xLeft, xRight;
    int16_t doubt;
    uint8_t templateFlag;
    int16_t variant;            // 0-3
    int16_t workWord;
    uint8_t tagged;
    int16_t staffNumber;        // from 0
    int16_t similarity;         // 0-100
    int16_t variantWeight;
    int16_t prior;
    int16_t leftRules, rightRules;
    int16_t refY;
    int16_t gap;
    TAttachedMark marks[kMaxAttachedMarks];
    int16_t markCount;
    uint32_t reserved;
    uint8_t fromRestCandidate;
    // The last flag byte: on a rest, that it is written invisible, holding the time of a note of its
    // voice drawn on another stave; on a time signature's digits, its style (bit 0 the pickup mark
    // of a fitted signature, drawn on screen only and not taken as the bar's length).
    uint8_t holdsTime;
};

// The doubt of a template match of similarity s: (93 - s) x 5 / 2 below 93, else its negative
// counterpart, in whole numbers (91 gives 5, 92 gives 2, 95 gives -5).
int16_t DoubtFromSimilarity(int32_t similarity);
// The doubt of a handwritten symbol: 95 less the similarity above 90, else 5.
int16_t HandwrittenSymbolDoubt(int32_t similarity);

// A cleared record at the end of the array, the count raised; null (nothing changed) once the
// count has reached limit.
TRecognisedSymbol* AppendSymbolRecord(TRecognisedSymbol* symbols, int32_t* count, int32_t limit = kMaxSymbolRecords);

// The record of a template match: code and header fields from the template's 8 header bytes, the
// similarity and its doubt; the caller fills the box, steps and stave values.
void FillSymbolFromTemplate(TRecognisedSymbol& symbol, const uint8_t* header, int32_t similarity);
