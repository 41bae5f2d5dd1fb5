// The vertical-run table: every vertical run of black pixels of the page, by column, then top row.
#pragma once
#include <cstdint>
#include <vector>

#include "EngineDriver.h"

namespace quenz {

struct VerticalRun {
  int32_t column;
  int32_t top;
  int32_t end;  // the first white row below the run
  uint8_t topOnLine;
  uint8_t bottomOnLine;
  uint8_t onLine;
  uint8_t fill;
};
static_assert(sizeof(VerticalRun) == 16);

constexpr int32_t kVerticalRunFirstCapacity = 0x40000;

// The stave finder reads these directly.
extern VerticalRun* VerticalRuns;
extern int32_t VerticalRunCount;

int32_t FindVerticalRuns(EngineCancel cancel);
int32_t CollectColumnRuns(VerticalRun* runs, int32_t capacity, EngineCancel cancel, bool* cancelled);
int32_t FindRunAt(int32_t row, int32_t column);
void MarkRunOnLine(int32_t i);
void MarkRunTopOnLine(int32_t i);
void MarkRunBottomOnLine(int32_t i);
void ClearRunMarks();
void FreeVerticalRuns();
// The page's run table with its column starts, taken out of the engine's hands (which then hold
// none) and given back whole, so that a page handed to the engine again keeps the runs found on it.
struct VerticalRunTable {
  VerticalRun* runs = nullptr;
  int32_t count = 0;
  std::vector<int32_t> columnStarts;
};
VerticalRunTable TakeVerticalRuns();
// The engine's runs are freed first; the table given is emptied.
void PutVerticalRuns(VerticalRunTable& table);
// Changes whenever the engine's run table is made anew or given back.
uint64_t VerticalRunTableNumber();
// How many collections the last FindVerticalRuns made (1, or 2 when the first block was too small).
int32_t VerticalRunPasses();

}  // namespace quenz
