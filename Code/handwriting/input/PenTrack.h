// The pen track (the pen's positions while it is down) and its segmentation into ink: redundant
// points dropped, the track cut at its sharp corners, one committed stroke per piece in the current
// bar; straight strokes classified; the line fits and geometry these steps use.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

constexpr uint32_t kPenTrackCapacity = 65536;

extern InkPoint PenTrack[kPenTrackCapacity];
extern uint32_t PenTrackCount;
// The most recent stroke made by segmentation.
extern CInkStroke* LastSegmentedStroke;

// Adds a point unless it repeats the last one; when full, the last slot is overwritten.
void appendPenTrackPoint(int32_t x, int32_t y);
void clearPenTrack();
void offsetPenTrack(int32_t dx, int32_t dy);

// A stroke that views the pen track, with the selected tool's bits and pen width.
void initCaptureStroke(CInkStroke* out);
void simplifyPenTrack(CInkStroke* stroke);
// A corner value per point (-1 none, else the turn in radians); the caller frees it with delete[].
float* findCornerPoints(const CInkStroke* stroke);
bool segmentPenTrack(CInkStroke** firstOut, CInkStroke** lastOut);
void classifyStraightStroke(CInkStroke* stroke);

bool fitLine(const CInkStroke* stroke, uint32_t first, uint32_t last, double* slopeOut, double* interceptOut,
             bool xOfY);
bool pointsNearLine(const CInkStroke* stroke, uint32_t first, uint32_t last, bool degenerateYOfX, bool degenerateXOfY,
                    int32_t length, double slopeA, double interceptA, double slopeB, double interceptB,
                    double* deviationOut);
double slopeAngle(bool vertical, double slope);
double segmentDistanceSquared(InkPoint p, InkPoint a, InkPoint b, bool clampToBox);
bool isMonotoneStroke(const CInkStroke* stroke, bool requireInStaff);
// A height in the area (penYInArea) off the rows; in the strip modes with the object tool also on
// one of its palette bands, unless ignoreToolBand.
bool isPointOutsideInkArea(int32_t y, bool ignoreToolBand);
