// Placeholder bodies: filled in by the following changes.
#include "reading/CandidatePairTests.h"

bool HeadsOnOneStem(const TNoteCandidate*, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t) { return false; }
// Answers class 0 for any pair of heads, in step with HeadsOnOneStem, which accepts none.
int32_t ClassifyHeadPair(const TNoteCandidate*, const TStaveRecord*, int32_t, int32_t, int32_t, int32_t) { return 0; }
bool StemEndInBox(const TNoteCandidate*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool) { return false; }
void InitSlantTables() {  }
// InitSlantTables writes to neither table, so both keep their static initial contents.
StemSlant StemSlantTable[kStemSlants];
SteepSlant SteepSlantTable[kSteepSlants];
