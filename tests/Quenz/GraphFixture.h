// Shared helpers of the object-graph tests: a blank page with one or two staves, the registry
// ready, and synthetic objects put into the finders' tables (with their ends registered) and
// symbols into the symbol list with their graph nodes.
#pragma once
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/StandIns.h"
#include "Quenz/findbarl.h"
#include "Quenz/mocgraph.h"

class GraphTest : public EngineTest {
 protected:
  // Interline in pixels; the first stave's top line at row kTop.
  static constexpr int32_t kTop = 200;
  int32_t il = 20;
  int32_t width = 800, height = 600;
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
  }
  // A white page with one 5-line stave (or two of one system), the interline set, the registry
  // empty.
  void Page(int32_t interline = 20, int32_t staves = 1, int32_t w = 800, int32_t h = 600) {
    il = interline, width = w, height = h;
    // Each page starts from an engine without objects, as a new page does.
    quenz::EngineFreeAll(false);
    ASSERT_TRUE(quenz::HeapInit());
    SetBlankPage(w, h);
    quenz::SetPageInterline(il * 1024);
    for (int32_t s = 0; s < staves; ++s) AddStave(5, 10, w - 10, kTop + s * 8 * il, il, 0, 0, w);
    quenz::InitEndPoints();
  }
  // Rows of stave positions of the first stave (position 0 the middle line, downwards positive).
  int32_t RowOf(int32_t position, int32_t stave = 0) const { return kTop + stave * 8 * il + (position + 4) * il / 2; }

  static quenz::PackedPoint At(int32_t row, int32_t column) { return quenz::PackPoint(column, row); }
  int32_t Head(int32_t left, int32_t right, int32_t row, int32_t shape = quenz::kHeadFilled, int32_t position = 0) {
    return quenz::AddHead(left, right, row, 0, position, shape, 300);
  }
  static int32_t Stem(int32_t topRow, int32_t bottomRow, int32_t column, int32_t width = 2048) {
    return quenz::AddStem(At(topRow, column), At(bottomRow, column), width, 200);
  }
  // A symbol with its node; the reference row is the box's middle unless given.
  static int32_t Symbol(int32_t symbolClass, int32_t top, int32_t left, int32_t bottom, int32_t right,
                        int32_t cost = 300, int32_t row = -1) {
    int32_t i = quenz::AddFixedSizeSymbol(quenz::PackPoint(top, left), quenz::PackPoint(bottom, right), symbolClass,
                                          cost, row < 0 ? (top + bottom) / 2 : row);
    quenz::MocgAddNode(quenz::MakeMocgKey(i, symbolClass));
    return i;
  }
  static quenz::MocgKey SymbolKey(int32_t i) { return quenz::MakeMocgKey(i, quenz::GetFixedSizeSymbolClass(i)); }
  // Draws a filled rectangle of ink, rows and columns from the first inclusive to the second exclusive.
  static void Ink(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    for (int32_t r = top; r < bottom; ++r)
      for (int32_t c = left; c < right; ++c) quenz::SetPagePixel(r, c, 1);
  }
};
