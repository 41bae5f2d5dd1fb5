// The construct stage that turns long vertical lines into note stems with heads: each candidate
// line is fitted as a stem, its free end decided, its heads searched under a metric control, its
// dots counted, and a stem that holds is stored in the dispatcher's stem pool.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;

namespace StemsFromLines {

// The dispatcher's lines that may be stems: from 150 % (135 % on pen input) to 930 % of S long,
// grouped by region (regions by the start x of their longest line, largest first), longest first.
std::vector<TLinePrimitive*> CandidateLines(TParseDispatcher& d);
// False when the caller asked to stop; the primitive filter is back as it was either way.
bool BuildStemsFromLines(TParseDispatcher& d, uint32_t filter);
// Both ends tried, then once more the end the first try named; true when a stem was stored.
bool TryLineAsStem(TParseDispatcher& d, TLinePrimitive& line, uint32_t filter);
// An alternative stem replaces the first when it rates at least 5 higher (30 less with tails).
bool PrefersAlternative(int16_t first, int16_t alternative, bool alternativeHasTails);
// Whether the line's end for the role (4: its smaller-y end, 8: its larger-y end) can be a free
// stem end; the width there and the free end's y limit go out.
bool TestFreeEnd(TParseDispatcher& d, const TLinePrimitive& line, uint32_t role, int32_t* width, int32_t* yLimit);

}  // namespace StemsFromLines
