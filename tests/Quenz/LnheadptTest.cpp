// The end-point registry: box searches through the grid, removal by kind and number, growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GraphFixture.h"

namespace {

using quenz::PackPoint;

// The search hands back an array on the engine's heap, so it is copied into a vector and then
// freed. Sorting the copy lets the cases compare contents without depending on the order in which
// the search yields them.
std::vector<int32_t> Find(int32_t kind, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  int32_t* found = nullptr;
  int32_t n = quenz::FindEndPoints(kind, PackPoint(top, left), PackPoint(bottom, right), &found);
  std::vector<int32_t> out(found, found + n);
  quenz::HeapFree(found);
  std::sort(out.begin(), out.end());
  return out;
}

class Registry : public GraphTest {};

TEST_F(Registry, SearchesFindTheEndsOfOneKindInsideTheBox) {
  Page();
  EXPECT_EQ(Find(6, 0, 0, height, width), std::vector<int32_t>{}) << "empty registry";
  quenz::AddEndPoint(6, 0, 100, 100);   // stem 0 top
  quenz::AddEndPoint(7, 0, 160, 100);   // stem 0 bottom
  quenz::AddEndPoint(6, 1, 0, 0);       // page corner
  quenz::AddEndPoint(6, 2, 599, 799);   // opposite corner
  quenz::AddEndPoint(4, 3, 120, 110);   // a head edge: another kind
  // Rows come before columns in both corners. The first corner belongs to the box and the second
  // does not: the point at (100, 100) is found by the box (100, 100) to (101, 101) but missed by
  // (90, 90) to (100, 100).
  struct Case {
    const char* name;
    int32_t kind, top, left, bottom, right;
    std::vector<int32_t> found;
  } cases[] = {
      {"both stem ends in the box: the stem once", 6, 90, 90, 170, 110, {0}},
      {"bottom end kind", 7, 90, 90, 170, 110, {0}},
      {"first corner inclusive", 6, 100, 100, 101, 101, {0}},
      {"second corner exclusive", 6, 90, 90, 100, 100, {}},
      {"box reaching off the page is clipped", 6, -50, -50, 10, 10, {1}},
      {"clipped at the far side", 6, 590, 790, 900, 900, {2}},
      {"box wholly off the page", 6, 700, 900, 800, 1000, {}},
      {"inverted box", 6, 170, 110, 90, 90, {}},
      {"head kind", 4, 0, 0, height, width, {3}},
      {"whole page", 6, 0, 0, height, width, {0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.kind, c.top, c.left, c.bottom, c.right), c.found) << c.name;
}

TEST_F(Registry, RemovalMarksTheEntryOnceAndOnlyTheNamedOne) {
  Page();
  quenz::AddEndPoint(8, 5, 50, 60);
  quenz::AddEndPoint(9, 5, 90, 60);
  quenz::AddEndPoint(8, 6, 50, 70);
  // Kind and number must both match an entry; a miss returns null and leaves the count at 3.
  EXPECT_EQ(quenz::RemoveEndPoint(8, 7), nullptr) << "never registered";
  EXPECT_EQ(quenz::RemoveEndPoint(3, 5), nullptr) << "other kind";
  EXPECT_EQ(quenz::GetEndPointCount(), 3);
  quenz::EndPointEntry* e = quenz::RemoveEndPoint(8, 5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->row, quenz::kEndPointRemoved);
  EXPECT_EQ(e->column, quenz::kEndPointRemoved);
  // The removed entry keeps its place in the table and can still be found by kind and number. The
  // count must therefore drop once, from 3 to 2, and not once per call.
  EXPECT_EQ(quenz::RemoveEndPoint(8, 5), e) << "a second removal finds the same entry";
  EXPECT_EQ(quenz::GetEndPointCount(), 2);
  EXPECT_EQ(Find(8, 0, 0, height, width), std::vector<int32_t>{6});
  EXPECT_EQ(Find(9, 0, 0, height, width), std::vector<int32_t>{5});
  // An insertion after removals drops the sorted index; the next removal rebuilds it.
  quenz::AddEndPoint(8, 1, 10, 10);
  ASSERT_NE(quenz::RemoveEndPoint(8, 6), nullptr);
  EXPECT_EQ(Find(8, 0, 0, height, width), std::vector<int32_t>{1});
}

TEST_F(Registry, GrowsBy2000AndKeepsEveryEntryInPlace) {
  Page();
  // Exactly 2000 entries fill the first block, with kinds 0 to 11 in turn, so the next insertion
  // is the one that must grow the table.
  for (int32_t i = 0; i < 2000; ++i) quenz::AddEndPoint(i % 12, i, i % height, i % width);
  EXPECT_EQ(quenz::GetEndPointCapacity(), 2000);
  // Held as a copy and not as a pointer, since the growth below may move the table.
  const quenz::EndPointEntry before = *quenz::GetEndPointEntry(1234);
  quenz::AddEndPoint(6, 2000, 5, 5);
  EXPECT_EQ(quenz::GetEndPointCapacity(), 4000);
  EXPECT_EQ(quenz::GetEndPointTableCount(), 2001);
  const quenz::EndPointEntry* after = quenz::GetEndPointEntry(1234);
  EXPECT_EQ(after->kind, before.kind);
  EXPECT_EQ(after->number, before.number);
  EXPECT_EQ(after->row, before.row);
  EXPECT_EQ(after->column, before.column);
  EXPECT_EQ(quenz::GetEndPointEntry(2000)->number, 2000);
  // Entry 5 lies on the same pixel but has kind 5, so a search for kind 6 must return the new
  // entry alone.
  EXPECT_EQ(Find(6, 5, 5, 6, 6), std::vector<int32_t>{2000});
}

TEST_F(Registry, PointsOffThePageStopTheEngine) {
  Page();
  // Rows run from 0 to height - 1 and columns from 0 to width - 1; each of these four calls breaks
  // one limit while its other coordinate is valid.
  EXPECT_ENGINE_ABORT(quenz::AddEndPoint(6, 0, -1, 10));
  EXPECT_ENGINE_ABORT(quenz::AddEndPoint(6, 0, 10, -1));
  EXPECT_ENGINE_ABORT(quenz::AddEndPoint(6, 0, height, 10));
  EXPECT_ENGINE_ABORT(quenz::AddEndPoint(6, 0, 10, width));
  EXPECT_ENGINE_ABORT(quenz::EndKindToObjectKind(12));
  EXPECT_EQ(quenz::EndKindToObjectKind(11), 5);
  EXPECT_EQ(quenz::EndKindToObjectKind(0), 3);
}

TEST_F(Registry, ASortedIndexLeftFromTheLastPageStopsANewPage) {
  Page();
  quenz::AddEndPoint(6, 0, 10, 10);
  // The removal builds the sorted index, and InitEndPoints then stops the engine until
  // FreeEndPoints has dropped that index.
  ASSERT_NE(quenz::RemoveEndPoint(6, 0), nullptr);
  EXPECT_ENGINE_ABORT(quenz::InitEndPoints());
  quenz::FreeEndPoints();
  quenz::InitEndPoints();
  EXPECT_EQ(quenz::GetEndPointTableCount(), 0);
}

TEST_F(Registry, TheEngineCleanUpFreesIt) {
  Page();
  quenz::AddEndPoint(6, 0, 10, 10);
  quenz::EngineFreeAll(false);
  EXPECT_EQ(quenz::GetEndPointTableCount(), 0);
  EXPECT_EQ(quenz::GetEndPointCapacity(), 0);
  EXPECT_EQ(quenz::HeapOutsideBlocks(), 0);
}

}  // namespace
