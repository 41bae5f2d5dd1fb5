// The handwriting engine's words, numbers, chord symbols, tempo marks, coda and segno signs, endings,
// pedal marks and ornaments as text items, each with the kind that says what it is.
#pragma once

#include "reading/interpretation/EngineRecords.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int32_t kHandTextUnits = 256;

// A handwritten text object; coda, segno, pedal and ornament objects carry a marker character and
// their keyword. Only the low 16 bits of the box are used.
struct HandTextRecord {
    TCHAR text[kHandTextUnits] = {};
    HandBox box;
};

struct HandChordRecord {
    uint8_t root = 0, quality = 0, bass = 0;
    HandBox box;
};

// What the adders ask of the handwriting layer, which installs it; left null, a tempo number keeps
// its written text.
struct HandwrittenTextServices {
    // Replaces buffer (room for kHandTextUnits) with the metronome mark of value in the beat of the
    // time signature (4/4 when either is 0).
    void (*formatMetronomeMark)(int32_t value, TCHAR* buffer, int32_t numerator, int32_t denominator) = nullptr;
};
HandwrittenTextServices& HandwrittenTextHooks();

// The numbers read over the staves of the system of firstStave, from it on, as short items of kind
// 16; false (with what was added kept) when a number cannot be read.
bool AddHandwrittenNumberTexts(const TStaveRecord* staves, int32_t staveCount, int32_t firstStave,
                               const TextItemLists& items);

// Always true.
bool AddHandwrittenText(const HandTextRecord& record, const TextItemLists& items);
bool AddHandwrittenExpressionText(const HandTextRecord& record, const TextItemLists& items);
bool AddHandwrittenTechniqueText(const HandTextRecord& record, const TextItemLists& items);
bool AddHandwrittenTempoText(const HandTextRecord& record, const TextItemLists& items, int32_t numerator,
                             int32_t denominator);
bool AddHandwrittenChordSymbol(const HandChordRecord& record, const TextItemLists& items);
// barCount: the bars back to the one that starts the ending, kept as the item's style.
bool AddHandwrittenEnding(const HandTextRecord& record, int32_t barCount, const TextItemLists& items);
// False, and nothing added, when the keyword is not one of theirs.
bool AddHandwrittenCodaSegno(const HandTextRecord& record, const TextItemLists& items);
bool AddHandwrittenOrnamentText(const HandTextRecord& record, const TextItemLists& items);

// Installs the number adder into the stave-group pass of handwritten pages;
// false when the pass has no step of its name.
bool InstallHandwrittenTexts();
