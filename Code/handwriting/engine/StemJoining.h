// How a stem joins what lies around it: which of two stems that claim the same heads survives, and
// which of two head sets a stem keeps.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>

class TpHeadConstructVector;

namespace StemJoining {

// A head set's weight on its stem: its line fit, twice its mean rating and 90 a head (16-bit), so
// that one head more outweighs anything but a much better fit.
int16_t HeadSetScore(int16_t fit, int16_t meanRating, int32_t count);
// The set the stem keeps: an empty set loses (null when both are); else A when it scores above B,
// otherwise B, and with `markShared` every head of B at a position A also holds gets head flag 4.
TpHeadConstructVector* ChooseHeads(TStemConstruct& stem, TpHeadConstructVector* a, TpHeadConstructVector* b,
                                   bool markShared);
// Of two stems claiming the same heads, the one kept: a stem withdrawn (flag 0x2000) or whose
// ledgers were only inferred is out; else the higher score, the first on a tie; null when both are out.
TStemConstruct* PreferStem(TStemConstruct* a, TStemConstruct* b);

}  // namespace StemJoining

class TBeamConstructVector;

namespace StemJoining {

// The request kind MergeLine answers.
inline constexpr uint32_t kMergeBeamStub = 1024;
// Whether a short line at a beamed stem is a beam stub the stem accepts: the stem, or null when
// the kind is another or the line is a stub that reaches less than half way to a neighbouring
// stem next to its stack's outer line. Without lines, or for a line the line services did not
// mark (state bit 0x10), the stem.
TStemConstruct* MergeLine(TStemConstruct& stem, uint32_t kind, const TBeamConstructVector* lines, const TLinePrimitive& line);

}  // namespace StemJoining
