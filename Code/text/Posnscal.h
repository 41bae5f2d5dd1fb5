// Position and scale of the characters of a text line: from the candidates of all its cells, the
// line's character height and width and its baseline, middle and top lines zone by zone, each a
// vote of Gaussian bumps; then every candidate's fit to them, and the sort and prune of the lists.
#pragma once
#include <cstdint>

#include "text/Candlist.h"

struct CellLineInfo {
  int32_t baseline, baselineConfidence;
  int32_t middleLine, middleLineConfidence;
  int32_t topLine, topLineConfidence;
  int32_t centreX, width;
};

void EstimatePositionAndScale(const CharCutList& cutList, int32_t e);
bool IsPosnScaleReady();
void RescoreCellCandidates(CharCandidateList* list);
int32_t GetLineCharHeight();
int32_t GetLineCharWidth();
int32_t GetLineCharHeightConfidence();
int32_t GetLineCharWidthConfidence();
int32_t GetBaselineAt(int32_t x);
const CellLineInfo* GetCellLineInfo(int32_t i);  // null before an estimate or out of range
void FreePosnScale();
void FreePosnScaleAll();
void SortCellCandidates(CharCandidateList* list);

// The sampled Gaussian the votes are drawn with.
const char* InitGaussianTable();
bool IsGaussianTableBuilt();
void AddGaussianBump(int32_t* hist, int32_t centre, int32_t sigma, int32_t weight, int32_t n);
void AddUniformWeight(int32_t* hist, int32_t weight, int32_t n);
int32_t PeakConfidence(const int32_t* normalised, int32_t count, int32_t p);

int32_t RelativeAngle(int32_t edge, int32_t line, int32_t size);
int32_t SizeRatioAngle(int32_t cellSize, int32_t lineSize);
int32_t RelativeOffsetRatio(int32_t edge, int32_t line, int32_t size);
int32_t SizeRatio(int32_t cellSize, int32_t lineSize);
