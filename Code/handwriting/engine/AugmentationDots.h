// Augmentation dots of a chord: small round regions right of its heads, each given to the head
// nearest in y; the chord's count is dots per head, rounded.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <vector>

class TParseDispatcher;
class TContiguousDrawnRegion;

namespace AugmentationDots {

// Dots per head, rounded; 0 for a chord without heads.
int16_t ChordDotCount(const TStemConstruct& stem, int32_t dots);
// Smaller than a in both directions and than b in one; the mirror test for larger symbols.
bool DotSizeFits(const TDim<int>& size, const TDim<int>& limits);
bool DotSizeExceeds(const TDim<int>& size, const TDim<int>& limits);
// The chord's dot count; the stem's line (when given) is kept clear of.
int16_t FindForChord(TParseDispatcher& d, TStemConstruct& stem, TLinePrimitive* line);
// The dot candidates of one pass (0 within 2.4 S of the heads, 1 a stave size farther), given to
// their heads; `components` gets every region taken.
int16_t FindChordDots(TParseDispatcher& d, TStemConstruct& stem, TLinePrimitive* line,
                      std::vector<TBitmapRegion*>& components, const TDim<int>& limits, int32_t pass,
                      const TSPoint& limitPoint);
// Third dots: a head with two dots takes a region that keeps their spacing along their row; the
// number of dots added.
int16_t FindThirdDots(TParseDispatcher& d, TStemConstruct& stem, std::vector<TBitmapRegion*>& components,
                      const TDim<int>& limits);
// The marks of taken regions cleared.
void ClearMarks(std::vector<TBitmapRegion*>& components);

}  // namespace AugmentationDots
