// The stave strip with its lines erased where no symbol crosses them, the page's staff metrics
// (unit scales, the least height of a normal staff per line count, the score's staff heights) and
// a small cluster statistic the stages share.
#pragma once

#include "reading/interpretation/StaffGeometry.h"

#include <cstdint>

struct PageData;

constexpr int32_t kStaveStripNotMade = 0x10000;

// image: the page image (1-bit, rows of wordsLess1 + 1 words); target: the image the lines are
// erased in when strip is null (the page image itself); grey: optional 8-bit companion of the
// strip's rows (rows of greyWordsLess1 + 1 words). With strip, *strip receives a new buffer
// (Block_Free frees it; an old one is freed first) holding the strip's rows. *height receives the
// strip's height, or the page height without a strip. Answers the strip's first page row (0
// without a strip) or kStaveStripNotMade when its buffer could not be had.
int32_t CopyStaveStrip(const uint32_t* image, uint32_t* target, uint8_t* grey, int32_t wordsLess1,
                       int32_t greyWordsLess1, uint32_t** strip, const TStaveRecord* staves, int32_t count,
                       int32_t n, int32_t* height);

// Sets the scales, NormalStaffMinHeight and the page's staff heights of this thread's record from
// a page's resolution and staff table.
void ComputePageStaffMetrics(const PageData& page);
void ComputeStaffTableMetrics(int32_t resolution, const StaffEntry* entries, int32_t count);
// Main thread: the staff heights last computed become the score's (ScoreStaffHeight and the
// tallest staff, ScoreStaffWidth); values not set leave the score's as they are.
void StoreStaffHeightsInScore();

int32_t MeanOfLargestCluster(const int32_t* values, int32_t count, int32_t tolerance);

// Installs the strip copy, the line-shape building and the page metrics into the reading task and
// the score's services.
void InstallStaffGeometry();
