// Marks beside a note: when a stem's chord is recorded, a window beyond its outermost head, then
// one just beyond the stem's free end, is searched for a small separate region, which the symbol
// matrix classifies (accents, staccato dots, short strokes, tuplet digits); a mark found becomes
// the stem's attachment. A mark another note took goes to the nearer head.
#pragma once
#include <cstdint>

class TParseDispatcher;
class TStemConstruct;
class TBitmapRegion;
class TConstruct;
class TSymbolMatrix;

// The full classification of a mark beside a stem: thin strokes, short strokes and dots by their
// size and aspect, then the cell patterns under the enable mask (0 for every mark but the bracket
// digits' own ones); 0 when the region is no mark.
int32_t ClassifyMark(const TSymbolMatrix& matrix, const TBitmapRegion& region, int16_t& confidence, uint32_t enable);
// Runs the search on the stem when option bit 8 (default mode) or bit 4 (strict mode) is set;
// the stem's attachment, or null.
TConstruct* FindArticulation(TParseDispatcher& dispatcher, TStemConstruct& stem);
