// Placeholder bodies: filled in by the following changes.
#include "reading/EngineRecords.h"

// Answers false without writing through either pointer, so a caller's list and count stay valid as
// they were.
bool AddEngineNoteCandidates(const TStaveRecord*, int32_t, int32_t, TNoteCandidate*, int32_t*, int32_t, int32_t) { return false; }
bool AddEngineStaveSymbols(const TStaveRecord*, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
// Writes nothing to the record; its fields hold whatever the caller put there.
void InitEngineSymbolRecord(TRecognisedSymbol*, int32_t, uint64_t, int32_t, int32_t) {  }
bool AttachEngineMarkToSymbol(int32_t, TRecognisedSymbol*, int32_t, const EngineChord&) { return false; }
bool AttachEngineMarkToCandidate(int32_t, TNoteCandidate*, int32_t, uint64_t) { return false; }
bool AttachBoxMarkToSymbol(int32_t, TRecognisedSymbol*, int32_t, const HandBox&) { return false; }
bool AttachBoxMarkToCandidate(int32_t, TNoteCandidate*, int32_t, const HandBox&) { return false; }
bool HasEngineBarlineInRange(const TStaveRecord*, int32_t, int32_t, int32_t, int32_t) { return false; }
// The answer is -1, not 0, whatever the box: test for a negative value, since a plain nonzero test
// would take it for a hit.
int32_t FindEngineObjectInBox(const TStaveRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }
void MarkEngineObjectColumns(uint8_t*, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t) {  }
