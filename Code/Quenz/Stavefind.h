// The stave finder: line thickness and skew from the page's vertical runs, stave candidates of one
// line count, stave records with their line profiles and refinement, and the final selection of
// staves with the page interline, true ends, systems and braces.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineDriver.h"

namespace quenz {

// The set bits of a word, added up in the word itself: the build targets processors without a
// bit-count instruction, where std::popcount becomes a library call.
inline int32_t CountBits(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int32_t((v * 0x0101010101010101ull) >> 56);
}

struct SliceLine {
  int32_t top;
  int32_t end;  // exclusive
  uint8_t missing;
  uint8_t fill[3];
};
struct StaveSlice {
  int32_t lineCount;
  uint8_t removed;
  uint8_t fill[3];
  int32_t column;
  SliceLine lines[6];
};
static_assert(sizeof(StaveSlice) == 84);
struct StaveFragment {
  StaveSlice first;
  StaveSlice last;
  int32_t slices;
  int32_t missingSlices;
};
static_assert(sizeof(StaveFragment) == 176);

// The line statistics of the page, kept from MeasureLineThickness until FreeStaves.
struct StaveFinderState {
  int32_t lineThickness;  // 0 while no line run has been measured
  int32_t lineThicknessSpread;
  int32_t provisionalInterline;
  int32_t skew;
  double averageSliceSpacing;
  int32_t thicknessHistogram[16];
  int32_t spacingVotes[70];
};
extern StaveFinderState StaveFinder;
void ResetStaveFinder();

// Line thickness and skew, and the candidates of one pass.
int32_t MeasureLineThickness(EngineCancel cancel);
// Whether the page's vertical runs are too many for staves and music: in most columns black runs
// follow one another closer than every sixteenth row and cover a fifth of the column, as on a page
// of noise. Music at 150 dpi and finer stays below one run in 30 rows; a page packed with small
// staves has its runs that close, but their ink is a tenth of the column.
bool RunsTooDenseForStaves();
// Its first step: the page's vertical runs chained along the rows. next[i] becomes the run that
// follows run i in its chain (-1 at a chain's end). Each run links to at most one run of the next
// column and is linked from at most one; links are made cheapest first (cost |dtop| + |dend|, below
// 4), and among equal costs the upper run of the left column first, then the upper of the right.
void ChainRunsAlongRows(std::vector<int32_t>& next);
void FindStaveCandidates(int32_t lines);
// The runs of lengths minRun..maxRun of the page's run table that the passes gather, per column in
// run order, each 1 when it lies off every found stave as the passes of 4 lines and fewer list them.
std::vector<std::vector<uint8_t>> LineRunsOffFoundStaves(int32_t minRun, int32_t maxRun);
double SliceSpacing(const StaveSlice& slice);
// Penalty of a column for lines at the given rows (1/1024 pixel).
int32_t GapColumnPenalty(const int32_t* rows, int32_t lineCount, int32_t column);
// The same for lines whose first tested row is given in whole pixels.
int32_t GapPenaltyAtRows(const int32_t* firstRows, int32_t lineCount, int32_t column);
int32_t FragmentGapCost(const StaveFragment& left, const StaveFragment& right, int32_t k);
// A cost that FragmentGapCost never falls below, without reading the gap's pixels.
int32_t FragmentGapCostAtLeast(const StaveFragment& left, const StaveFragment& right, int32_t k);

// Stave records and their refinement.
void BuildStaveRecords(int32_t lines);
void RefineStaves(int32_t lines);
void FitStaveProfiles(int32_t stave, bool keepEnds, double factor);
void TrimStaveEnds(int32_t stave, int32_t low, int32_t high);
void ExtendProfiles(int32_t stave);
void FillProfileGaps(int32_t stave);
void ClearProfiles(int32_t stave);
void ComputeInterlines(int32_t lines);
bool RunTopFitsLine(int32_t stave, int32_t top, int32_t row, int32_t tol);
bool RunEndFitsLine(int32_t stave, int32_t end, int32_t row, int32_t tol);
bool RunFitsLine(int32_t stave, int32_t top, int32_t end, int32_t row, int32_t tol);

// Selection, interline, ends and systems.
void EstimateProvisionalInterline();
// Without markRuns the runs are left unmarked: for a search whose marks are dropped with its page.
const char* FinishStaves(bool markRuns = true);
int32_t EstimatePageInterline();
void ScoreStave(int32_t stave);
void SortAndPruneStaves();
void FindStaveEnds();
void SelectStaves();
void GroupStavesIntoSystems();
bool StavesLinked(int32_t stave);
void FindJoinedStaves();
void MarkStaveLineRuns();
// The room of the marking's step table, kept from one marking of the page to the next and freed
// with the staves and after the given staves are marked; taken and given back with a page kept
// for the engine.
std::unique_ptr<int32_t[]> TakeStepTableRoom();
void PutStepTableRoom(std::unique_ptr<int32_t[]> room);
void FreeStepTableRoom();
bool HoldsStepTableRoom();
void AlignSystemEnds();
int32_t AlignedStaveCount(int32_t stave);

// A stave of the program's own stave table as the reading task hands it over.
struct GivenStave {
  int16_t left;
  int16_t right;
  int16_t baseRow;  // the top line's row
  int16_t lineCount;
  int16_t system;
  int16_t rest[19];
};
static_assert(sizeof(GivenStave) == 48);
// Per given stave, 6 lines of 1,024 row offsets from the base row.
using GivenLineShapes = int16_t[6][1024];
int32_t FindStavesInRegion(const GivenStave* staves, const GivenLineShapes* shapes, int32_t count,
                           EngineProgress progress, EngineCancel cancel);
void InstallGivenStaves(const GivenStave* staves, const GivenLineShapes* shapes, int32_t count);

}  // namespace quenz
