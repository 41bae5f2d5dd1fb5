// Bringing a page into reading position: inverting a negative page, the on-side test, quarter and
// half turns of the working image with its grey companion, skew measurement and the deskew rotation.
#pragma once

#include "reading/task/PagePixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Inverts the loaded image (SourceImage) when the histogram shows a negative page, then rebuilds
// the histogram in place.
void InvertPageImageIfNeeded(double* histogram, int32_t levels);

// Whether the page in the area lies on its side: long vertical runs of ink outweigh horizontal ones.
bool IsPageOnSide(SpriteArea* area, int32_t levels, int32_t greyThreshold);
// The two run scores the on-side test weighs for one least run length, before each is scaled by the
// page's other side: the summed lengths of the runs of ink at least minRun long along every fourth
// row and along every fourth column inside the page's margins.
struct PageRunScores {
    int64_t alongRows = 0, alongColumns = 0;
};
PageRunScores OnSideRunScores(SpriteArea* area, int32_t levels, int32_t greyThreshold, int32_t minRun);
// The on-side test on the working image, and a quarter turn anticlockwise when it answers yes.
void TurnPageIfOnSide();
// A quarter turn of the working image and the grey companion; clockwise when the argument is 1.
bool RotatePageImage90(int clockwise);
// A half turn of the working image and the grey companion, in place.
void FlipPageImageUpsideDown();

// The skew angle of the loaded image in degrees.
double MeasurePageImageSkew(int32_t levels, int32_t greyThreshold);

// A 1-bit page's pixels column by column, made once for a measurement's passes.
struct PageColumns;

// One measurement's scores by angle in twentieths of a degree (-1 = not scored yet).
constexpr int SkewCacheEntries = 7296;
using SkewScoreCache = std::vector<double>;
// The best angle of one pass over centre - range .. centre + range in steps.
double SearchSkewAngle(SkewScoreCache& cache, const PagePixels& page, int32_t levels, double centre,
                       double range, double step, const PageColumns* columns = nullptr);
// The scores of n angles in degrees, each the sum over its line pairs of the square of the
// difference between the two lines' ink. The page's columns, when given, are those of the page;
// without them a 1-bit page's are made for the call where they serve.
void ScoreSkewAngles(const PagePixels& page, int32_t levels, const double* degrees, double* scores, size_t n,
                     const PageColumns* columns = nullptr);
// The distance between scored line pairs for a resolution: resolution / 100, kept within 1 to 4.
int32_t SkewLineStep(int32_t resolution);

// Rotates the 1-bit source into a new image in the destination by the angle in degrees; at angle 0
// the source block moves unchanged. False when the new image cannot be allocated (nothing changes).
bool RotatePageImageBySkew(SpriteArea*& source, SpriteArea*& destination, double degrees);
// Rotates an 8-bit grey page the same way, in its anchor (the old area freed), the corners it turns
// in white. False when the new image cannot be allocated or the area is not 8-bit (nothing changes).
bool RotateGreyPageBySkew(SpriteArea*& grey, double degrees);

uint8_t MirrorByte(uint8_t byte);
