// The synthetic page the graph benchmarks share: a 300 dpi A4 page with about 6,000 objects, 12
// staves, each with 84 two-note chords on an up- and a down-stem, beams over pairs of chords,
// ledger lines and one symbol per chord.
#pragma once
#include <vector>

#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Onebpp.h"
#include "Quenz/StandIns.h"
#include "Quenz/mocgraph.h"

namespace graphbench {
using namespace quenz;

// Fills the engine's tables directly, with no recognition run, so that graph code starts from
// objects of known number and place. SetUpPage resets the engine, loads a blank bitmap, and adds
// each stave before the objects that name it by index. It keeps the symbols' indices in gSymbols,
// from which AddSymbolNodes makes graph nodes, so SetUpPage has to run first.
inline constexpr int32_t kWidth = 2480, kHeight = 3508, kInterline = 24, kStaves = 12, kChords = 84;

inline PackedPoint At(int32_t row, int32_t column) { return PackPoint(column, row); }

inline void AddStraightStave(int32_t top) {
  int32_t i = StaveTable.count;
  StaveRecord& s = StaveTable.records[i];
  s = StaveRecord{};
  s.lineCount = 5;
  s.left = 40;
  s.right = kWidth - 40;
  s.interline = kInterline * 1024;
  AllocStaveArrays(s, kWidth);
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t x = 0; x < kWidth; ++x) s.lineRows[k][x] = (top + k * kInterline) * 1024;
  // The old count is the new stave's index, so it goes up only once the record is filled.
  StaveTable.count += 1;
}

inline std::vector<int32_t> gSymbols;

inline void SetUpPage() {
  EngineResetAll();
  HeapInit();
  std::vector<uint32_t> blank(size_t((kWidth + 31) / 32) * kHeight, 0);
  SetPageBitmap(blank.data(), kWidth, kHeight, 0);
  SetPageInterline(kInterline * 1024);
  InitEndPoints();
  gSymbols.clear();
  const int32_t symbolClasses[] = {150, 90, 61, 43, 91, 100};
  for (int32_t s = 0; s < kStaves; ++s) {
    int32_t top = 150 + s * 280;
    AddStraightStave(top);
    // Positions count half interlines from the middle line: 0 gives top + 48, -4 the top line, and
    // -6 gives top - 24, where a ledger line goes.
    auto row = [&](int32_t position) { return top + (position + 4) * kInterline / 2; };
    for (int32_t c = 0; c < kChords; ++c) {
      int32_t x = 80 + c * 28;
      AddHead(x, x + 28, row(0), s, 0, kHeadFilled, 300);
      AddHead(x, x + 28, row(2), s, 2, kHeadFilled, 300);
      AddStem(At(row(0), x + 27), At(row(0) + 3 * kInterline + 10, x + 27), 2048, 200);
      AddStem(At(row(0) - 3 * kInterline - 10, x), At(row(2), x), 2048, 200);
      if (c % 2 == 0) {
        // The next chord stands 28 columns on, so an even chord's beam ends on the up-stem of the
        // odd chord after it.
        AddBeam(At(row(0) - 3 * kInterline - 10, x), At(row(0) - 3 * kInterline - 10, x + 28), 8 * 1024, 200);
        AddLedgerLine(LedgerRecord{row(-6), x - 4, x + 32, 0, s, -6});
      }
      int32_t k = symbolClasses[c % 6];
      int32_t r = row(c % 5 - 2);
      gSymbols.push_back(AddFixedSizeSymbol(PackPoint(r - 10, x - 14), PackPoint(r + 10, x - 4), k, 300, r));
    }
  }
}

inline void AddSymbolNodes() {
  for (int32_t i : gSymbols) MocgAddNode(MakeMocgKey(i, GetFixedSizeSymbolClass(i)));
}

}  // namespace graphbench
