// The engine's results of one stave as the stages' own records: its note heads as note candidates,
// its clefs, time signatures, rests and bar lines as symbol records, with their marks; and two
// queries of the engine's objects near a stave.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// A box as the handwriting layer hands it over: top, left, bottom, right.
struct HandBox {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

struct EngineChord;

// Appends a candidate for every accepted head of engine stave staveInSystem of stave n's system (at
// most 4096 candidates in all); false when the result score has no such system or stave.
bool AddEngineNoteCandidates(const TStaveRecord* staves, int32_t staveInSystem, int32_t staveCount,
                             TNoteCandidate* candidates, int32_t* countInOut, int32_t staffNumber, int32_t n);
// Appends the stave's clefs, time signatures, rests and bar lines, bar by bar (at most 1024 records;
// time-signature digits may use the array's spare slots); false when the stave does not exist.
bool AddEngineStaveSymbols(const TStaveRecord* staves, int32_t staveInSystem, TRecognisedSymbol* symbols,
                           int32_t* countInOut, int32_t staffNumber, int32_t n);
// Clears symbols[count] and fills the fields common to every engine record; object may be
// kNoEngineKey. n is the engine stave.
void InitEngineSymbolRecord(TRecognisedSymbol* symbols, int32_t count, uint64_t object, int32_t staffNumber,
                            int32_t engineStave);

// Marks. Codes 144-159 only; the chord's next mark object gives the box.
bool AttachEngineMarkToSymbol(int32_t code, TRecognisedSymbol* symbols, int32_t index, const EngineChord& chord);
bool AttachEngineMarkToCandidate(int32_t code, TNoteCandidate* candidates, int32_t index, uint64_t object);
bool AttachBoxMarkToSymbol(int32_t code, TRecognisedSymbol* symbols, int32_t index, const HandBox& box);
bool AttachBoxMarkToCandidate(int32_t code, TNoteCandidate* candidates, int32_t index, const HandBox& box);

// Whether one of stave n's engine bar lines (not omitted) has x0 <= xTo and xFrom < x1.
bool HasEngineBarlineInRange(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t xTo);

// Object families left out by the exclude bits.
constexpr int32_t kExcludeHeads = 0x1;
constexpr int32_t kExcludeRests = 0x2;
constexpr int32_t kExcludeClefs = 0x4;
constexpr int32_t kExcludeKeySignatures = 0x8;
constexpr int32_t kExcludeBarlines = 0x10;
constexpr int32_t kExcludeTimeSignatures = 0x20;
constexpr int32_t kExcludeDynamics = 0x40;
constexpr int32_t kExcludeLyrics = 0x100;
constexpr int32_t kExcludeFlowControls = 0x200;
constexpr int32_t kExcludeFloatingSymbols = 0x400;
constexpr int32_t kExcludeStems = 0x800;
constexpr int32_t kExcludeHeadAttachments = 0x1000;
constexpr int32_t kExcludeChordMarks = 0x2000;
constexpr int32_t kIncludeSmallNoteStemEnds = 0x4000;

// The right edge x1 (at least 0) of the first engine object near stave n that overlaps the box, or -1.
int32_t FindEngineObjectInBox(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t yFrom,
                              int32_t xTo, int32_t yTo, int32_t exclude, int32_t margin);
// While one lives on a thread, FindEngineObjectInBox answers there from the boxes of each stave and
// query kind gathered once (the same answers); the engine's results must not change meanwhile.
class EngineObjectIndexScope {
public:
    EngineObjectIndexScope();
    ~EngineObjectIndexScope();
    EngineObjectIndexScope(const EngineObjectIndexScope&) = delete;
    EngineObjectIndexScope& operator=(const EngineObjectIndexScope&) = delete;
};
// Sets columns[x] = 1 for every page column covered by an engine object near stave n (clipped to the
// width of the page being read; columns holds that many entries).
void MarkEngineObjectColumns(uint8_t* columns, const TStaveRecord* staves, int32_t count, int32_t n, int32_t exclude,
                             int32_t margin);
