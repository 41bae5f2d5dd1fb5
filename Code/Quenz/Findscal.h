// The page's scale and skew: interlines, lengths in hundredths of an interline turned into
// pixels, the page skew from the staves, the skew-corrected frame and the keystone measure.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

void SetPageInterline(int32_t v);
int32_t GetPageInterline();
void SetLargestInterline(int32_t v);
int32_t GetLargestInterline();
void SetPageSkew(int32_t v);
int32_t GetPageSkew();
int32_t GetPageSkewFor(int32_t any);

int32_t ScaleHundredths(int32_t h, int32_t interline);
int32_t PageHundredthsToPixels(int32_t h);
int32_t StaveHundredthsToPixels(int32_t stave, int32_t h);
int32_t PointHundredthsToPixels(int32_t row, int32_t column, int32_t h);
int32_t LargestHundredthsToPixels(int32_t h);
int32_t PageHundredthsToFine(int32_t h);
double PageHundredthsToReal(int32_t h);

void MeasurePageSkew();
void MeasureKeystone();
int32_t GetKeystoneDirection();
// The widest stave's first column and the column after its last.
void GetKeystoneExtent(int32_t* left, int32_t* right);

int32_t SkewRowOffset();
int32_t SkewColumnOffset();
// Points packed with the column in the high and the row in the low half.
PackedPoint DeskewPoint(PackedPoint point);
PackedPoint ReskewPoint(PackedPoint point);

// Back to a page without scale (the tests' reset).
void ResetPageScale();

}  // namespace quenz
