// Placeholder bodies: filled in by the following changes.
#include "reading/StaveGroupSteps.h"

// Both counts come in by pointer and stay as they are, so a caller goes on with its old totals.
void MoveRestsToSymbols(const TStaveRecord*, int32_t, int32_t, TNoteCandidate*, int32_t*, TRecognisedSymbol*, int32_t*) {  }
void MarkChordExtremeHeads(TNoteCandidate*, int32_t, int32_t) {  }
int32_t ResolveRestNoteOverlaps(const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t, const TNoteCandidate*, int32_t) { return 0; }
// None of the four output integers is written, in this form or the next; a caller that reads them
// afterwards must set them before the call.
void GetRecordExtent(const TNoteCandidate*, const TRecognisedSymbol*, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) {  }
void GetRecordExtent(const TNoteCandidate*, int32_t, const TRecognisedSymbol*, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) {  }
void ReadMultiBarRestCounts(const TStaveRecord*, int32_t, int32_t, TRecognisedSymbol*, int32_t, TTextItem*, int32_t) {  }
int32_t MultiBarRestCountOfText(const TCHAR*, int32_t) { return 0; }
// Answers 0 and takes nothing out, so the records keep their indexes.
int32_t removeSymbolRecord(TRecognisedSymbol*, int32_t, int32_t) { return 0; }
void SortSymbolRecords(TRecognisedSymbol*, int32_t) {  }
void SortSymbolRecordsByXFrom(TRecognisedSymbol*, int32_t, int32_t) {  }
// False, with the count unchanged, tells the caller that no record was added.
bool AddMultiBarRestSymbol(TRecognisedSymbol*, int32_t*, int32_t, int32_t, int32_t, int32_t, double, int32_t, int32_t, const TStaveRecord*, int32_t, uint8_t) { return false; }
bool HasNoteCandidateInRange(const TNoteCandidate*, int32_t, int32_t, int32_t, int32_t) { return false; }
void RemoveStaveRecord(TStaveRecord*, int32_t*, int32_t) {  }
bool AddPageRectangle(PageData*, int32_t, int32_t, int32_t, int32_t) { return false; }
