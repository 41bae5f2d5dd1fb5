// Pixel erasing: an object's outline (filled triangles and one-pixel vertical segments) cleared
// from the page, cut out into a small bitmap of its own, or counted against a byte image; and the
// pipeline steps that label the page into components for the text and hairpin finders.
#pragma once
#include <cstdint>

#include "Bitstrea.h"
#include "StandIns.h"

namespace quenz {

struct OutlineSegment {
  int32_t column;
  int32_t firstRow;
  int32_t endRow;  // the first row after the segment
  int32_t spare;
};
struct OutlinePoint {
  int32_t row;
  int32_t column;
};
struct OutlineTriangle {
  OutlinePoint points[3];
};
// Both arrays are engine heap blocks; the operations below that take an object key free them.
struct EraseOutline {
  int32_t segmentCount;
  OutlineSegment* segments;
  int32_t triangleCount;
  OutlineTriangle* triangles;
};

struct ObjectCutOut {
  BitMatrix matrix;  // bits null when nothing was kept
  MocgKey key;
};

void GetObjectOutline(MocgKey key, EraseOutline* outline);
void FreeOutline(EraseOutline* outline);
void EraseObject(MocgKey key);
void EraseOutlinePixels(const EraseOutline* outline);
void CutOutObject(ObjectCutOut* cutOut, MocgKey key);
// Low half: the outline's pixels; high half: those on a non-zero byte of the image, whose corners
// are packed with the row in the high half (the second exclusive).
int64_t CountObjectPixels(MocgKey key, const uint8_t* bytes, int64_t topLeft, int64_t bottomRight);
void ClearPagePixel(int32_t row, int32_t column);
void ReleasePixelErasing();

// The component table of the text and hairpin finders: built after the note heads, freed after
// the hairpins.
void PrepareTextComponents();
void ReleaseTextComponents();

}  // namespace quenz
