// Placeholder bodies: filled in by the following changes.
#include "reading/HandwritingRecords.h"

// The adders that return bool answer false and leave array and count alone, so what other sources
// put in the list is kept.
bool AddHandwrittenNoteCandidates(const TStaveRecord*, int32_t, TNoteCandidate*, int32_t*, int32_t, int32_t) { return false; }
bool AddHandwrittenSymbols(const TStaveRecord*, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
// The record is not written, so the caller must not read fields it has not set itself.
void InitHandwrittenSymbolRecord(const TStaveRecord*, TRecognisedSymbol*, int32_t, const HandBox&, int32_t, int32_t, int32_t) {  }
void AddHandwrittenSymbol(const HandClef&, const TStaveRecord*, TRecognisedSymbol*, int32_t*, int32_t, int32_t) {  }
void AddHandwrittenKeySignature(const HandKeySignature&, const TStaveRecord*, TRecognisedSymbol*, int32_t*, int32_t, int32_t) {  }
bool AddHandwrittenRests(const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
bool AddHandwrittenBarline(const HandBarline&, const TStaveRecord*, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
bool AddHandwrittenBarlines(const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
void AddHandwrittenTimeSignature(const HandTimeSignature&, const TStaveRecord*, TRecognisedSymbol*, int32_t*, int32_t, int32_t) {  }
bool AddHandwrittenTimeSignatures(const TStaveRecord*, int32_t, TRecognisedSymbol*, int32_t*, int32_t, int32_t) { return false; }
// Answers code 0 without touching the pointer, so null is accepted; the variant with context does
// the same for its list.
int32_t HandwrittenBarlineCode(const HandBarline*) { return 0; }
int32_t HandwrittenBarlineCodeInContext(const HandBarline*, const HandBarline* const*, int32_t) { return 0; }
// Nothing is stored through the pointer: a caller that reads the hint must give it a value
// beforehand.
void GetHandwrittenStaveHint(int32_t, int32_t, int32_t*) {  }
void AttachHandwrittenAccidentalMark(const HandHead&, TNoteCandidate*, int32_t) {  }
// Neither argument is used and no tally changes.
void ScanHandwrittenNoteTallies(int32_t, int32_t) {  }
