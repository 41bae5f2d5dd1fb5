// Positions and relations of graph objects: the centre of any object, a head's stem, a stem's
// flags, beams and heads, a symbol's stave position and a clef's line.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "Mocgkey.h"

namespace quenz {

// Packed with the column in the high half, as the finders' accessors give points.
PackedPoint GetObjectCentre(MocgKey key);
// The best joined note head or rest of an augmentation dot; all bits set when none.
MocgKey MocgBestHeadOrRest(MocgKey dot);
int32_t GetStemFlagCount(int32_t stem);
// Side 0: the stem at the head's left edge, 1 at its right edge; -1 when none.
int32_t GetHeadStem(int32_t head, int32_t side);
int32_t ListStemBeams(int32_t stem, int32_t* out);  // room for 10
int32_t ListBeamStems(int32_t beam, int32_t* out);  // room for 40
int32_t ListStemHeads(int32_t stem, int32_t* out);  // room for 10
// Position in the high, stave in the low half; stave -1 and position 10 off every stave.
int64_t GetSymbolStavePosition(int32_t symbol);
// The same for a clef's line.
int64_t GetClefLine(int32_t symbol);

}  // namespace quenz
