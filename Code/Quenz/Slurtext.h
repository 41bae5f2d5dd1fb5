// Placing what the finders and the text reader found on the page into the result score: slurs by
// the heads at their ends, lyric and text lines by their staves, dynamics (merged into compound
// marks) and hairpins, flow controls and floating symbols.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

// The page steps, in the order the pipeline runs them.
void PlaceSlurs();
void PlaceLyricLines();
void PlaceTextLines();
void PlaceDynamics();
void PlaceFlowControls();
void PlaceFloatingSymbols();
// The clean-up hook run when the engine frees its page results: nothing is kept between steps.
void ReleasePlacement();

// A note-head number, or -1.
int32_t FindHeadNearSlurEnd(int32_t row, int32_t column, bool leftEnd, bool side);
bool IsSeparatorWord(const char* text);
// Corners packed column high; height in 1/1024 pixel. A page stave index, or -1.
int32_t ChooseTextStave(PackedPoint topLeft, PackedPoint bottomRight, int32_t height, int32_t type);
bool TextOverlapsStave(PackedPoint topLeft, PackedPoint bottomRight, int32_t stave);

// One entry of the working list of dynamics, flow controls or floating symbols.
struct PlacedMark {
  Box box;  // row high
  uint8_t type;
  uint8_t done;
};
void MergeDynamics(PlacedMark* marks, int32_t count);
int32_t ChooseMarkStave(int32_t row, int32_t column);
int32_t ChooseFlowControlStave(int32_t row, int32_t column, int32_t type);
int32_t ChooseFloatingSymbolStave(int32_t row, int32_t column, int32_t type);

}  // namespace quenz
