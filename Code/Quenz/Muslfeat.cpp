// The symbol feature vector: edge features of the bitmap and its shape in interlines.
#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"

namespace quenz {

namespace {
// Gives log(size in interlines + 1/4), offset, scaled down and clamped to a byte. The interline is
// in 1/1024 pixel, so both logs carry the same factor, and the quarter keeps a size of 0 finite.
uint8_t SizeByte(int32_t pixels, int32_t interline) {
  int32_t v = (FixedLog(uint32_t(pixels) * (1u << 20) + uint32_t(interline) * 256u) - FixedLog(uint32_t(interline) << 10) +
               1453635) >> 14;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
}  // namespace

void ComputeShapeFeatures(uint8_t out[3], int32_t width, int32_t height, int32_t interline) {
  QZ_CHECK(interline > 0 && width >= 0 && height >= 0 && width < kEdgeFeatureLimit && height < kEdgeFeatureLimit);
  // A quarter turn fills the byte: (9000 * 29 + 512) >> 10 is 255.
  out[0] = uint8_t((FixedAtan2Centidegrees(width, height) * 29 + 512) >> 10);
  out[1] = SizeByte(width, interline);
  out[2] = SizeByte(height, interline);
}

void ComputeSymbolFeatures(uint8_t out[kSymbolFeatureBytes], const uint8_t* bitmap, int32_t width, int32_t height,
                           int32_t interline) {
  ComputeEdgeFeatures(out, nullptr, nullptr, bitmap, width, height);
  ComputeShapeFeatures(out + 90, width, height, interline);
  // Pads the shape bytes to the four that MusicRefDistance compares.
  out[93] = 0;
}

}  // namespace quenz
