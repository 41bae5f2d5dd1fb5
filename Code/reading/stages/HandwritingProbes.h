// Small pixel probes of the handwriting engine's label bitmap: a region's pixel test, 2 x 2
// majority tests, scans for the next change between ink and background, diagonal neighbours, and
// whether a pixel lies on a clean horizontal stroke. Built into the handwriting library, whose
// region and dispatcher types they take.
#pragma once
#include <cstdint>

class TBitmapRegion;
class TParseDispatcher;
struct TSPoint;

// A start coordinate with this bit skips the first phase of a scan.
inline constexpr int32_t kRunStartFlag = 0x8000000;

bool TestRegionPixel(const TBitmapRegion* region, int32_t x, int32_t y);
bool TakeRunStartFlag(int32_t* coordinate);
bool IsPaperAt2x2(const TBitmapRegion* region, int32_t x, int32_t y, bool exact);
bool IsInkAt2x2(const TBitmapRegion* region, int32_t x, int32_t y, bool exact);
// The scans return the coordinate found (a hit at 0 reported as 1), or 0 for nothing.
int32_t FindNextRunEdge(const TParseDispatcher* dispatcher, const TBitmapRegion* region, int32_t startX, int32_t endX,
                        int32_t y, bool exact, bool toInk);
int32_t FindPrevRunEdge(const TParseDispatcher* dispatcher, const TBitmapRegion* region, int32_t startX,
                        int32_t limitX, int32_t y, bool toInk);
int32_t FindNextRunEdgeDown(const TParseDispatcher* dispatcher, const TBitmapRegion* region, int32_t x,
                            int32_t startY, int32_t endY, bool toInk);
int32_t CountDiagonalNeighbours(const TBitmapRegion* region, const TSPoint& point);
bool IsRunInSolidArea(const TParseDispatcher* dispatcher, int32_t x, int32_t y);
