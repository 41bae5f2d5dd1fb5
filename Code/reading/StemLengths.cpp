// Placeholder bodies: filled in by the following changes.
#include "reading/StemLengths.h"

void MeasureStemLengths(const BitImageView&, TNoteCandidate*, int32_t, int32_t, const TStaveRecord*, float, int32_t, int32_t) {  }
// The two int16_t outputs are not written, so they hold what the caller put there.
void MeasureStem(const BitImageView&, int32_t, int32_t, int32_t, int32_t, int16_t*, int16_t*, const TNoteCandidate*, int32_t, const TStaveRecord*, int32_t, int32_t, int32_t, bool, int32_t, int32_t) {  }
int32_t ScanStemColumns(const BitImageView&, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, bool, bool) { return 0; }
// Answers -1 rather than 0 and writes neither output integer, so a caller must test the answer
// before reading them.
int32_t NoteHeadsInBox(const TNoteCandidate*, int32_t, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*) { return -1; }
